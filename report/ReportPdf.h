// The commissioning report as a PDF, drawn with Qt's PDF writer (a QGuiApplication must exist;
// the offscreen platform will do).
#pragma once

#include "core/Language.h"
#include "report/ReportData.h"

#include <string>
#include <vector>

namespace report {

// One text the report placed in a column: its measured width and the width it was given, in
// points. Kept for the check that every text fits, in every language.
struct PlacedText {
    std::string text;
    double width = 0;
    double room = 0;
};

struct PdfResult {
    bool ok = false;
    std::string error;
    int pages = 0;
    std::vector<PlacedText> placed;
    double pageWidth = 0; // printable width, points
    double widestRow = 0; // the widest table row drawn, points
};

// Writes the report to path in the language of texts (its lines 165..189 and the window's lines
// it shares).
PdfResult WriteReportPdf(const ReportData& data, const core::TextTable& texts,
                         const std::string& path);

} // namespace report
