// The report's parts the companion and the window build alike.
#pragma once

#include "cli/Verify.h"
#include "core/Language.h"
#include "journal/Journal.h"
#include "report/ReportData.h"

#include <optional>
#include <string>

namespace cli {

// A report's detector part from a read-only reading: model, logic number, port, bit rate, the
// configuration and its backup text; the head, walk test and journal are the caller's.
report::ReportData ReportDataOf(const DetectorReading& reading, const std::string& port,
                                int bitRate, const std::string& backupPath);

// The journal's part of a report, for data's port and logic number: the events since `since`, or
// since the detector's latest connect when none is given; with walkTestFromJournal also the walk
// test rebuilt from the crossings journalled in that time.
void AddJournalPart(const journal::Journal& journal, report::ReportData& data,
                    std::optional<int64_t> since, bool walkTestFromJournal);

} // namespace cli
