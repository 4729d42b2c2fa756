// The report's language lines with their English fall-back, and the backup's name beside a PDF.
#include "report/ReportData.h"
#include "report/ReportTexts.h"

#include <gtest/gtest.h>

using namespace report;

// Fall-back works at two levels: an empty line takes the whole English line, and a line with too
// few parts, split at the bar, takes just the missing part from English.
TEST(ReportTexts, EmptyLinesAndMissingPartsFallBackToEnglish) {
    core::TextTable texts;
    // The size must exceed both indices written below, since operator[] does no bounds check.
    std::vector<std::string> lines(190);
    lines[kTextWalkTest] = "Gehtest";
    lines[kTextVerdicts] = "bestanden|nicht bestanden"; // an older translation: two parts only
    texts.SetLines(lines);
    EXPECT_EQ(Text(texts, kTextWalkTest), "Gehtest");
    EXPECT_EQ(Text(texts, kTextReportTitle), "Commissioning report");
    EXPECT_EQ(TextPart(texts, kTextVerdicts, 0), "bestanden");
    EXPECT_EQ(TextPart(texts, kTextVerdicts, 1), "nicht bestanden");
    EXPECT_EQ(TextPart(texts, kTextVerdicts, 2), "never alarmed");
    EXPECT_EQ(TextPart(texts, kTextYesNo, 1), "no");
    // An index past the English parts as well gives an empty string.
    EXPECT_EQ(TextPart(texts, kTextYesNo, 5), "");
}

// The ending is matched in either case and replaced; a name without it gets .json appended.
TEST(ReportTexts, TheBackupIsThePdfsNameWithJson) {
    EXPECT_EQ(BackupPathFor("/site/hall-7.pdf"), "/site/hall-7.json");
    EXPECT_EQ(BackupPathFor("/site/HALL.PDF"), "/site/HALL.json");
    EXPECT_EQ(BackupPathFor("/site/hall"), "/site/hall.json");
    // With nothing in front of the ending, .pdf counts as the name itself, so it is kept.
    EXPECT_EQ(BackupPathFor(".pdf"), ".pdf.json");
}
