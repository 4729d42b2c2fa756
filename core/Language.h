// The language texts: which file is loaded, the text table, the caption order and model names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace core {

// Lines a complete language file has (the highest line the program uses is 117).
constexpr int kLanguageLineCount = 118;

// Lines 0..117 are the ones every language file has always had. A file that lacks some of them
// takes those from the English file. Lines added to the files later each come with a built-in
// text of their own that their user shows when the line is empty, so older files keep working
// without any of them being taken from English.
constexpr int kEnglishFallbackLines = 118;

// Larger language files count as unreadable (the shipped ones are a few kilobytes).
constexpr size_t kMaxLanguageFileBytes = 1024 * 1024;

// The text with %1 .. %9 replaced by the arguments in order (a marker without an argument stays).
// The values are not searched again, so a "%2" inside an argument stays as it is.
std::string FillIn(const std::string& text, const std::vector<std::string>& args);

// The main window's caption after a successful load: kWindowTitle + kWindowTitleVersion.
extern const char* const kWindowTitle;        // "Config VEMRA sensors"
extern const char* const kWindowTitleVersion; // " v2.04"

// "Lang/eng.txt" for 1 and every code other than 2 and 3, "Lang/de.txt" for 2, "Lang/fr.txt"
// for 3; inside the runtime folder (RuntimePath).
std::string LanguageFilePath(int langType);

// The language code of Qt's own texts for a language code: "de" for 2, "fr" for 3, "" (English)
// for every other.
std::string FrameworkLanguage(int langType);

// One caption of the main window that a load sets: the line and the control's name.
struct CaptionLine {
    int line;
    const char* control;
};
// Every caption of the main window in the order the load assigns them (the window applies them in
// this order after LoadLanguage).
extern const std::vector<CaptionLine> captionLoadOrder;

// The texts of the loaded language file by line index (langText), UTF-8, and the model names built
// from them. One per program, read on the UI thread.
class TextTable {
public:
    // kLanguageLineCount empty entries until the first load.
    TextTable();
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // Reads the language file of the code into the table. When that file cannot be read, the
    // English file is read instead, so that a missing translation still gives a usable window.
    // Every entry is set anew. A file with fewer than kEnglishFallbackLines lines takes the
    // missing ones from the English file as far as that has them; the rest become empty, also
    // when an earlier load had them. Returns whether a file was read; when none could be, the
    // table is left as it was. notice (if given) is set to one message naming a file that lacked
    // lines, else cleared.
    bool LoadLanguage(int langType, std::string* notice = nullptr);

    // The text of a line, empty for a line the table does not have.
    const std::string& LangLine(int line) const;
    // The text of a line added after the first 118, or the built-in text when the loaded file is
    // older and has no such line (or leaves it empty): older language files keep working.
    std::string LangLineOr(int line, const std::string& builtIn) const;

    // The model name of a device type code (taken as its low byte): line t+15 for 0..32, lines 53
    // down to 49 for 33..37, line t+16 for 38..45, a space and line 62 for 46..254, "" for 255.
    std::string modelName(int typeCode) const;
    // The language line a type code's name comes from, or -1 for 255. The name of 46..254 is a
    // space followed by this line.
    static int ModelNameLine(int typeCode);

    // Every entry: at least kLanguageLineCount, and a longer file's extra lines too.
    const std::vector<std::string>& LangText() const { return langText_; }
    // Changes the text of a line the table has (a text its user rewrites for showing); a line
    // outside the table is ignored.
    void SetLine(int line, std::string text);
    // Replaces every entry, with empty ones added up to kLanguageLineCount (a table filled from
    // elsewhere than LoadLanguage).
    void SetLines(std::vector<std::string> lines);

private:
    std::vector<std::string> langText_;
};

} // namespace core
