// English texts of the report's language lines, for language files older than the lines.
#include "report/ReportTexts.h"

#include <map>
#include <optional>

namespace report {

namespace {
// Resolves a report line in two stages: the language file comes first, then a fixed table built
// once on first use and keyed by line number. Text chooses the source for a whole line. TextPart
// cuts one part out of what Text returned and goes back to the table when that part is absent.
// Parts are addressed by position, so a translation must keep them in the table's order.
const std::map<int, const char*>& English() {
    static const std::map<int, const char*> texts = {
        {kTextWalkTest, "Walk test"},
        {kTextCrossingsPerZone, "Crossings per zone"},
        {kTextWalking, "Walking"},
        {kTextPaused, "Paused"},
        {kTextZone, "Zone"},
        {kTextCrossings, "Crossings"},
        {kTextWeakestPeak, "Weakest peak"},
        {kTextMeanPeak, "Mean peak"},
        {kTextMargin, "Margin"},
        {kTextVerdicts,
         "passed|failed|never alarmed|margin under 10 % of the threshold|not finished"},
        {kTextNuisances, "Alarms while paused (possible nuisance sources)"},
        {kTextReportTitle, "Commissioning report"},
        {kTextSite, "Site"},
        {kTextLocation, "Location"},
        {kTextTechnician, "Technician"},
        {kTextDateTime, "Date and time"},
        {kTextModel, "Model"},
        {kTextEnabled, "Enabled"},
        {kTextYesNo, "yes|no"},
        {kTextJournal, "Journal since the connect"},
        {kTextBackupFile, "Backup file %1 (read by restore and verify)"},
        {kTextPage, "Page %1 of %2"},
        {kTextVerify, "Verify"},
        {kTextReport, "Report"},
        {kTextVerifyResults,
         "The detector holds what the file says.|Differences from the file:|The detector could "
         "not be read."},
    };
    return texts;
}
} // namespace

std::string Text(const core::TextTable& texts, TextLine line) {
    const auto it = English().find(line);
    // Lines shared with the window, such as kTextComPort, have no entry in the table, so they get
    // no English fallback here.
    if (it == English().end()) return texts.LangLine(line);
    return texts.LangLineOr(line, it->second);
}

namespace {
// Part k of a text split at '|', if it has one.
std::optional<std::string> PartOf(const std::string& all, int k) {
    // With "yes|no" and k = 1 the bar is found at 3, start becomes 4 and the result is "no"; k = 2
    // finds no second bar and gives nullopt.
    size_t start = 0;
    for (int i = 0; i < k; ++i) {
        const size_t bar = all.find('|', start);
        if (bar == std::string::npos) return std::nullopt;
        start = bar + 1;
    }
    // For the last part find returns npos, and the huge count left after the subtraction makes
    // substr run to the end.
    return all.substr(start, all.find('|', start) - start);
}
} // namespace

std::string TextPart(const core::TextTable& texts, TextLine line, int k) {
    // A translation with fewer parts than the English text takes the missing ones from it.
    if (auto part = PartOf(Text(texts, line), k)) return *part;
    const auto it = English().find(line);
    if (it != English().end())
        if (auto part = PartOf(it->second, k)) return *part;
    // Neither source has part k, so the caller gets an empty string.
    return {};
}

} // namespace report
