// Language file loading, the text table and the model-name lookup.
#include "core/Language.h"

#include "core/Locations.h"
#include "framework/TextFile.h"

#include <algorithm>
#include <utility>

namespace core {

using namespace framework;

// One pass from left to right: "%2 of %1" with the arguments "a" and "b" gives "b of a". A marker
// has one digit, so "%12" is the first argument followed by "2".
std::string FillIn(const std::string& text, const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Without a digit from 1 to 9 the index becomes args.size(), which fails the test below,
        // so the character is copied as it stands. "%3" with two arguments gives index 2 and stays
        // too.
        const size_t index = next >= '1' && next <= '9' ? size_t(next - '1') : args.size();
        if (text[i] == '%' && index < args.size()) {
            out += args[index];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* const kWindowTitle = "Config VEMRA sensors";
const char* const kWindowTitleVersion = " v2.04";

std::string LanguageFilePath(int langType) {
    switch (langType) {
    case 2:
        return RuntimePath("Lang/de.txt");
    case 3:
        return RuntimePath("Lang/fr.txt");
    default:
        return RuntimePath("Lang/eng.txt");
    }
}

std::string FrameworkLanguage(int langType) {
    switch (langType) {
    case 2:
        return "de";
    case 3:
        return "fr";
    default:
        return "";
    }
}

TextTable::TextTable() : langText_(kLanguageLineCount) {}

const std::string& TextTable::LangLine(int line) const {
    // The result is a reference, so the empty text for a line outside the table must outlive the
    // call.
    static const std::string none;
    return line >= 0 && static_cast<size_t>(line) < langText_.size() ? langText_[size_t(line)]
                                                                     : none;
}

std::string TextTable::LangLineOr(int line, const std::string& builtIn) const {
    const std::string& text = LangLine(line);
    return text.empty() ? builtIn : text;
}

void TextTable::SetLine(int line, std::string text) {
    if (line >= 0 && static_cast<size_t>(line) < langText_.size())
        langText_[size_t(line)] = std::move(text);
}

void TextTable::SetLines(std::vector<std::string> lines) {
    // Only ever lengthens the list. modelName indexes the table without a check and relies on it
    // having at least kLanguageLineCount entries.
    if (lines.size() < size_t(kLanguageLineCount)) lines.resize(kLanguageLineCount);
    langText_ = std::move(lines);
}

bool TextTable::LoadLanguage(int langType, std::string* notice) {
    if (notice) notice->clear();
    TStringList lines;
    std::string path = LanguageFilePath(langType);
    const std::string english = LanguageFilePath(1);
    if (!lines.LoadFromFile(path, kMaxLanguageFileBytes)) {
        // English is not tried twice when it was the file asked for. The table has not been
        // touched yet, so a return here leaves the earlier texts in place.
        if (path == english || !lines.LoadFromFile(english, kMaxLanguageFileBytes)) return false;
        path = english;
    }
    size_t count = std::max<size_t>(kLanguageLineCount, size_t(lines.Count()));
    std::vector<std::string> texts(count);
    for (int i = 0; i < lines.Count(); ++i)
        texts[size_t(i)] = lines[i];

    // A file of 100 lines fills entries 0 to 99, and entries 100 to 117 come from English as far
    // as it has them.
    if (lines.Count() < kEnglishFallbackLines) {
        TStringList fallback;
        // When the short file is the English one, fallback stays empty, last is 0 and the copy
        // loop does not run.
        if (path != english) fallback.LoadFromFile(english, kMaxLanguageFileBytes);
        const int last = std::min(kEnglishFallbackLines, fallback.Count());
        for (int i = lines.Count(); i < last; ++i)
            texts[size_t(i)] = fallback[i];
        if (notice)
            *notice = "The language file " + path + " has " + std::to_string(lines.Count()) +
                      " of its " + std::to_string(kEnglishFallbackLines) + " lines; " +
                      (last > lines.Count() ? "the missing ones are taken from " + english + "."
                                            : "the missing ones stay empty.");
    }
    // The new table is built aside and swapped in whole. References handed out by LangLine before
    // this point are no longer valid.
    langText_ = std::move(texts);
    return true;
}

int TextTable::ModelNameLine(int typeCode) {
    int t = typeCode & 0xFF;
    if (t <= 32) return t + 15;
    if (t <= 37) return 53 - (t - 33); // 33..37 run backwards through 53..49
    if (t <= 45) return t + 16;
    if (t <= 254) return 62;
    return -1;
}

std::string TextTable::modelName(int typeCode) const {
    int line = ModelNameLine(typeCode);
    if (line < 0) return std::string();
    // The highest line ModelNameLine returns is 62, well inside the smallest table of 118 entries.
    const std::string& text = langText_[size_t(line)];
    int t = typeCode & 0xFF;
    return (t >= 46) ? " " + text : text;
}

const std::vector<CaptionLine> captionLoadOrder{
    {1, "lbSearchForm"},
    {3, "lbAuto"},
    {4, "lbManual"},
    {5, "lbNext"},
    {6, "lbManualBack"},
    {6, "lbAutoBack"},
    {7, "lbManualFind"},
    {8, "lbSetupWizzard"},
    {9, "lbManualCOMPort"},
    {10, "lbManualLogicNumber"},
    {13, "lbAutoStop"},
    {8, "lbAutoSetupWizzard"},
    {12, "lbAutoFound"},
    // lines 14 to 70 are texts only
    {72, "lbSetting"},
    {73, "btSave"},
    {74, "btDefault"},
    {75, "lbSite"},
    {6, "btGeneralBack"},
    // 76, 77 texts only
    {78, "lbDoNotAsk"},
    // 79, 80 texts only
    {81, "lbLogicNumber"},
    // 82 to 89 texts only
    {90, "lbManualNext"},
    {90, "lbAutoNext"},
    {91, "lbSelect"},
    {92, "lbOptions"},
    {93, "lbCancel"},
    {94, "lbSaveSetting"},
    {95, "lbNewNumber"},
    {96, "lbDefault"},
    // 97 to 111 texts only
    {112, "lbTres13"},
    {113, "lbSens13"},
    {114, "lbPercent13"},
    // 115 to 117 texts only
};

} // namespace core
