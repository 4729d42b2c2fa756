// Language table: file choice, fallback, full reloads, model names and the shipped files.
#include "core/Language.h"

#include "framework/TextFile.h"

#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using core::CaptionLine;
using core::captionLoadOrder;
using core::kEnglishFallbackLines;
using core::kLanguageLineCount;
using core::kMaxLanguageFileBytes;
using core::LanguageFilePath;

using namespace framework;

namespace {

// A language file whose line i reads "<tag> i".
std::string NumberedFile(const std::string& tag, int lines) {
    // The mark and the CR LF line ends send these files through byte-order-mark handling and line
    // splitting as well. With 10 lines the last text is "<tag> 9", and the closing line end adds
    // no empty line after it.
    std::string s = "\xEF\xBB\xBF";
    for (int i = 0; i < lines; ++i)
        s += tag + " " + std::to_string(i) + "\r\n";
    return s;
}

// The table opens relative paths such as Lang/de.txt, so each test runs with its own temporary
// folder as the current directory. cwd is built from dir.path(), so dir must stay declared above
// it; destruction runs in reverse and ends cwd first.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(dir.file("Lang")); }
    // Needs the Lang folder made by SetUp. Tests that put the same name twice rely on the second
    // content replacing the first.
    void Put(const std::string& name, const std::string& bytes) {
        WriteBytes(dir.file("Lang/" + name), bytes);
    }
    TempDir dir;
    ScopedChdir cwd{dir.path()};
    core::TextTable texts;
};

TEST_F(LanguageTest, FileChosenByLanguageCode) {
    struct Case {
        int code;
        const char* path;
    };
    // Codes 1, 2 and 3 have a file each. Zero, a code above the range and a negative one must all
    // land on English instead of giving an empty path.
    for (Case c : {Case{1, "Lang/eng.txt"}, Case{2, "Lang/de.txt"}, Case{3, "Lang/fr.txt"},
                   Case{0, "Lang/eng.txt"}, Case{7, "Lang/eng.txt"}, Case{-1, "Lang/eng.txt"}})
        EXPECT_EQ(LanguageFilePath(c.code), c.path) << c.code;

    Put("eng.txt", NumberedFile("eng", 118));
    Put("de.txt", NumberedFile("de", 118));
    Put("fr.txt", NumberedFile("fr", 118));
    // One table takes the five loads in turn, so the German and French texts have to overwrite
    // what the load before them left.
    for (auto [code, tag] : {std::pair{0, "eng"}, {7, "eng"}, {1, "eng"}, {2, "de"}, {3, "fr"}}) {
        ASSERT_TRUE(texts.LoadLanguage(code)) << code;
        EXPECT_EQ(texts.LangText()[117], std::string(tag) + " 117") << code;
    }
}

TEST_F(LanguageTest, MissingTranslationFallsBackToEnglish) {
    Put("eng.txt", NumberedFile("eng", 118));
    // Code 2 asks for de.txt, which does not exist here. The result is still true because English
    // was read in its place.
    ASSERT_TRUE(texts.LoadLanguage(2));
    EXPECT_EQ(texts.LangText()[1], "eng 1");
}

TEST_F(LanguageTest, NoFileAtAllReadsNothingAndKeepsTheTable) {
    // The marker goes in before the failed loads. Neither may clear or resize the table, so a
    // program without language files keeps the texts it already has.
    texts.SetLine(5, "kept");
    EXPECT_FALSE(texts.LoadLanguage(1));
    EXPECT_FALSE(texts.LoadLanguage(3));
    EXPECT_EQ(texts.LangText()[5], "kept");
    EXPECT_EQ(texts.LangText().size(), size_t(kLanguageLineCount));
}

TEST_F(LanguageTest, EveryLoadSetsEveryLineSoShortFilesLeaveNoStaleTexts) {
    // Ten lines fill the indexes 0 to 9. From 10 up to the fixed line count the table must hold
    // empty texts, so callers can index any known line.
    Put("eng.txt", NumberedFile("eng", 10));
    ASSERT_TRUE(texts.LoadLanguage(1));
    EXPECT_EQ(texts.LangText()[9], "eng 9");
    for (int i = 10; i < kLanguageLineCount; ++i)
        EXPECT_EQ(texts.LangText()[size_t(i)], "") << i;

    // A file longer than the fixed line count makes the table grow: 130 lines give 130 entries,
    // none cut off.
    Put("de.txt", NumberedFile("de", 130));
    ASSERT_TRUE(texts.LoadLanguage(2));
    ASSERT_EQ(texts.LangText().size(), 130u);
    EXPECT_EQ(texts.LangText()[129], "de 129");

    // Indexes 10 to 129 still hold German texts at this point and must come out empty. The size is
    // only checked from below, so the table may stay at 130 or shrink. English has ten lines too,
    // so the fallback for short files has nothing to add here.
    Put("fr.txt", NumberedFile("fr", 10));
    ASSERT_TRUE(texts.LoadLanguage(3));
    EXPECT_EQ(texts.LangText()[9], "fr 9");
    ASSERT_GE(texts.LangText().size(), size_t(kLanguageLineCount));
    for (size_t i = 10; i < texts.LangText().size(); ++i)
        EXPECT_EQ(texts.LangText()[i], "") << i;
}

TEST_F(LanguageTest, ShortFileTakesTheOriginalLinesItLacksFromEnglishWithOneNotice) {
    Put("eng.txt", NumberedFile("eng", 125));
    Put("de.txt", NumberedFile("de", 100));
    // The load reports through this string: it names the short file and a line number. The German
    // file has 100 lines, and 100 is also the index of the first one it lacks, so the check fits
    // either wording.
    std::string notice;
    ASSERT_TRUE(texts.LoadLanguage(2, &notice));
    EXPECT_EQ(texts.LangText()[99], "de 99");
    EXPECT_EQ(texts.LangText()[100], "eng 100");
    EXPECT_EQ(texts.LangText()[117], "eng 117");
    // Later lines have built-in texts of their own; English ones would hide those.
    for (int i = kEnglishFallbackLines; i < 125; ++i)
        EXPECT_EQ(texts.LangLine(i), "") << i;
    EXPECT_NE(notice.find("Lang/de.txt"), std::string::npos) << notice;
    EXPECT_NE(notice.find("100"), std::string::npos) << notice;

    // A complete file, or a missing one replaced by English, gives no notice.
    Put("fr.txt", NumberedFile("fr", 118));
    // The string still holds the German notice, so an empty result also proves that a load clears
    // an old notice.
    ASSERT_TRUE(texts.LoadLanguage(3, &notice));
    EXPECT_EQ(notice, "");
    std::filesystem::remove(dir.file("Lang/de.txt"));
    ASSERT_TRUE(texts.LoadLanguage(2, &notice));
    EXPECT_EQ(texts.LangText()[120], "eng 120");
    EXPECT_EQ(notice, "");

    // A short English file has nowhere to take its lines from.
    Put("eng.txt", NumberedFile("eng", 50));
    ASSERT_TRUE(texts.LoadLanguage(1, &notice));
    EXPECT_EQ(texts.LangText()[50], "");
    EXPECT_NE(notice.find("Lang/eng.txt"), std::string::npos) << notice;
}

TEST_F(LanguageTest, OversizedFileCountsAsUnreadable) {
    Put("eng.txt", NumberedFile("eng", 118));
    Put("de.txt", NumberedFile("de", 118));
    // truncate lengthens the file to one byte over the limit and leaves its German lines in place
    // at the front. Getting "eng 1" therefore shows that the size alone refuses the file, with no
    // partial read.
    ASSERT_EQ(::truncate(dir.file("Lang/de.txt").c_str(), kMaxLanguageFileBytes + 1), 0);
    ASSERT_TRUE(texts.LoadLanguage(2));
    EXPECT_EQ(texts.LangText()[1], "eng 1");
}

TEST_F(LanguageTest, ModelNamesFollowTheTypeCodeTable) {
    Put("eng.txt", NumberedFile("L", 118));
    ASSERT_TRUE(texts.LoadLanguage(1));
    struct Case {
        int code;
        std::string name;
    };
    const Case cases[] = {
        {0, "L 15"},   {7, "L 22"},    {32, "L 47"},   {33, "L 53"}, {34, "L 52"},
        {35, "L 51"},  {36, "L 50"},   {37, "L 49"},   {38, "L 54"}, {45, "L 61"},
        {46, " L 62"}, {100, " L 62"}, {254, " L 62"}, {255, ""},    {256 + 7, "L 22"},
        {-1, ""},      {511, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts.modelName(c.code), c.name) << "type code " << c.code;
    for (int t = 0; t < 256; ++t)
        EXPECT_NE(core::TextTable::ModelNameLine(t), 48) << "line 48 belongs to no type code";
}

TEST(CaptionOrderTest, ListsEveryMainWindowCaptionOnceInLoadOrder) {
    // insert reports false in second when the name is already in the set, which exposes a control
    // listed twice.
    std::set<std::string> controls;
    for (const CaptionLine& c : captionLoadOrder)
        EXPECT_TRUE(controls.insert(c.control).second) << c.control << " listed twice";
    EXPECT_EQ(captionLoadOrder.size(), 31u);
    const std::vector<std::pair<int, std::string>> some = {
        {1, "lbSearchForm"}, {6, "lbAutoBack"},    {13, "lbAutoStop"}, {8, "lbAutoSetupWizzard"},
        {12, "lbAutoFound"}, {6, "btGeneralBack"}, {78, "lbDoNotAsk"}, {114, "lbPercent13"}};
    size_t last = 0;
    for (const auto& [line, control] : some) {
        auto it = std::find_if(captionLoadOrder.begin(), captionLoadOrder.end(),
                               [&](const CaptionLine& c) { return c.control == control; });
        ASSERT_NE(it, captionLoadOrder.end()) << control;
        EXPECT_EQ(it->line, line) << control;
        size_t at = size_t(it - captionLoadOrder.begin());
        EXPECT_GE(at, last) << control << " out of order";
        last = at;
    }
}

// The language files shipped beside the program.
class ShippedLanguageFile : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedLanguageFile, IsCompleteAndKeepsTheFormatRules) {
    const std::string path = std::string(VEMRA_ASSETS_DIR) + "/Lang/" + GetParam();
    // The raw bytes are needed for the mark, because the line list read below has it removed
    // already.
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "UTF-8 byte-order mark";
    TStringList lines;
    ASSERT_TRUE(lines.LoadFromFile(path));
    ASSERT_GE(lines.Count(), kLanguageLineCount);

    // These lines may be empty. When the program starts to use one of them, take it out here so
    // that the shipped files are checked for it.
    const std::set<int> unused = {0, 2, 11, 48, 71, 76, 77};
    for (int i = 1; i < kLanguageLineCount; ++i) {
        if (!unused.count(i)) {
            EXPECT_FALSE(lines[i].empty()) << "line " << i << " is used but empty";
        }
    }

    // Model names must be identical in every language file, so they are compared exactly and not
    // just for being present.
    const std::pair<int, const char*> models[] = {
        {22, "VEMRA-60"},    {23, "VEMRA-30"},     {24, "VEMRA-60S"},    {26, "VEMRA-60/24"},
        {27, "VEMRA-30/24"}, {28, "VEMRA-60S/24"}, {39, "VEMRA-60M/24"}, {54, "VEMRA-42/24"}};
    for (auto [line, name] : models)
        EXPECT_EQ(lines[line], name) << "line " << line;

    EXPECT_EQ(lines[69].find('-'), std::string::npos) << "line 69 must not hold a hyphen";
    EXPECT_EQ(lines[75].find("://"), std::string::npos) << "the web address has no scheme";
    EXPECT_EQ(lines[108].find('9'), std::string::npos) << "step word";
    for (int i = 109; i <= 111; ++i) {
        long markers = std::count(lines[i].begin(), lines[i].end(), '9');
        EXPECT_GE(markers, 1) << "line " << i;
        EXPECT_LE(markers, 3) << "line " << i;
    }
}

TEST_P(ShippedLanguageFile, LoadsThroughTheLanguageTable) {
    ScopedChdir cwd(VEMRA_ASSETS_DIR);
    const std::string name = GetParam();
    // The file name is turned back into its language code. A new shipped language needs a case
    // here as well as its name in the list at the end, or it would be tested as English.
    int code = name == "de.txt" ? 2 : name == "fr.txt" ? 3 : 1;
    core::TextTable texts;
    ASSERT_TRUE(texts.LoadLanguage(code));
    EXPECT_EQ(texts.modelName(7), "VEMRA-60");
    EXPECT_EQ(texts.modelName(38), "VEMRA-42/24");
    EXPECT_EQ(texts.modelName(200).front(), ' ');
    EXPECT_GT(texts.modelName(200).size(), 1u);
}

// Both parameterised tests run once for each of these names.
INSTANTIATE_TEST_SUITE_P(AllLanguages, ShippedLanguageFile,
                         ::testing::Values("eng.txt", "de.txt", "fr.txt"));

} // namespace
