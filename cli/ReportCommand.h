// The report's parts the companion and the window build alike.
#pragma once

#include "cli/Verify.h"
#include "core/Language.h"
#include "report/ReportData.h"

#include <string>

namespace cli {

// A report's detector part from a read-only reading: model, logic number, port, bit rate, the
// configuration and its backup text; the head, walk test and journal are the caller's.
report::ReportData ReportDataOf(const DetectorReading& reading, const std::string& port,
                                int bitRate, const std::string& backupPath);

} // namespace cli
