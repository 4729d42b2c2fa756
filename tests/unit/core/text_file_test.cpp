// Text files: encodings by byte-order mark and content, line splitting, unreadable files.
#include "framework/TextFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace framework;

namespace {

// Builds strings that may contain zero bytes, which a plain literal would be cut at. The values
// are ints so that 0x80 to 0xFF can be listed; the cast brings them down to one char.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

struct EncodingCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(TextFileTest, DecodesEachEncodingToUtf8Lines) {
    // Some literals are split because a hex escape takes in every hex digit after it: \xBC
    // followed directly by "ck" would swallow the c. The UTF-32 LE mark starts with the two bytes
    // of the UTF-16 LE mark, so the longer one has to be recognised first. The units D83D and DE00
    // join into one character, whose UTF-8 form is F0 9F 98 80.
    const EncodingCase cases[] = {
        {"UTF-8 with mark",
         "\xEF\xBB\xBF"
         "Zur\xC3\xBC"
         "ck\r\n\xE2\x82\xAC",
         {"Zur\xC3\xBC"
          "ck",
          "\xE2\x82\xAC"}},
        {"UTF-8 without mark",
         "Fran\xC3\xA7"
         "ais\n\xF0\x9F\x98\x80\n",
         {"Fran\xC3\xA7"
          "ais",
          "\xF0\x9F\x98\x80"}},
        {"UTF-16 LE with surrogate pair",
         Bytes({0xFF, 0xFE, 'A', 0, 0xFC, 0, '\r', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE}),
         {"A\xC3\xBC", "\xF0\x9F\x98\x80"}},
        {"UTF-16 BE with surrogate pair",
         Bytes({0xFE, 0xFF, 0, 'A', 0x20, 0xAC, 0, '\n', 0xD8, 0x3D, 0xDE, 0x00}),
         {"A\xE2\x82\xAC", "\xF0\x9F\x98\x80"}},
        {"UTF-16 unpaired surrogates and odd last byte",
         Bytes({0xFF, 0xFE, 0x00, 0xDC, 'x', 0, 0x00, 0xD8, 'y', 0, 'z'}),
         {"\xEF\xBF\xBDx\xEF\xBF\xBDy\xEF\xBF\xBD"}},
        {"UTF-32 LE and its surrogate, out-of-range and incomplete units",
         Bytes({0xFF, 0xFE, 0, 0,    'A',  0, 0, 0, 0x00, 0xF6, 0x01, 0,   '\n',
                0,    0,    0, 0x00, 0xD8, 0, 0, 0, 0,    0x11, 0,    'x', 0}),
         {"A\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"UTF-32 BE",
         Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0x20, 0xAC, 0, 0, 0, '\r', 0, 0, 0, 'b'}),
         {"\xE2\x82\xAC", "b"}},
        {"UTF-8 with a few stray Windows-1252 bytes",
         "Zur\xC3\xBC"
         "ck \xE9t\xE9 \x80 \xE2\x82\xAC",
         {"Zur\xC3\xBC"
          "ck \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE2\x82\xAC"}},
        {"invalid UTF-8 read as Windows-1252",
         Bytes({'5', 0x80, ' ', 0x9F, ' ', 0xE9, 0x81}),
         {"5\xE2\x82\xAC \xC5\xB8 \xC3\xA9\xC2\x81"}},
        {"invalid UTF-8 after a UTF-8 mark",
         "\xEF\xBB\xBF"
         "a\xC3"
         "b\xE2\x82",
         {"a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD"}},
        {"overlong and surrogate UTF-8 is not UTF-8",
         Bytes({0xC0, 0xAF, 0xED, 0xA0, 0x80}),
         {"\xC3\x80\xC2\xAF\xC3\xAD\xC2\xA0\xE2\x82\xAC"}},
    };
    // Broken input depends on the mark. After a UTF-8 mark, bad bytes become U+FFFD. Without a
    // mark, stray bytes among valid UTF-8 are read as Windows-1252 one by one, and text with no
    // valid sequences is read that way as a whole.
    for (const EncodingCase& c : cases) {
        TStringList list;
        list.LoadFromBytes(c.bytes);
        EXPECT_EQ(list.Lines(), c.lines) << c.name;
    }
}

TEST(TextFileTest, SplitsOnEveryLineEndingWithoutATrailingEmptyLine) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // CR LF is one line end, but LF CR is two, so "a\n\rb" has an empty line in the middle. In
    // "a\r\r\nb" the first CR stands alone and the second pairs with the LF. A zero byte is
    // ordinary content, hence the explicit lengths in the last row.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\n\n", {"", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << "text '" << c.text << "'";
}

TEST(TextFileTest, LoadsFilesAndReportsUnreadableOnes) {
    TempDir dir;
    WriteBytes(dir.file("t.txt"), "\xEF\xBB\xBFone\r\ntwo\r\n");
    TStringList list;
    ASSERT_TRUE(list.LoadFromFile(dir.file("t.txt")));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], "two");
    EXPECT_FALSE(list.LoadFromFile(dir.file("missing.txt")));
    // The list held two lines before this failure, so a failed load empties it and does not keep
    // the old content.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.LoadFromFile(dir.path())); // a folder
    // Opening a FIFO for reading normally blocks until a writer appears, so a load that does not
    // guard against it would hang this test.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    EXPECT_FALSE(list.LoadFromFile(dir.file("fifo"))); // and without waiting for a writer

    // A size limit refuses a larger file whole.
    WriteBytes(dir.file("big.txt"), std::string(1000, 'x'));
    // The limit itself is still allowed: 1000 bytes pass with 1000 and fail with 999. The failure
    // leaves no partial text behind.
    EXPECT_TRUE(list.LoadFromFile(dir.file("big.txt"), 1000));
    EXPECT_FALSE(list.LoadFromFile(dir.file("big.txt"), 999));
    EXPECT_EQ(list.Count(), 0);
}

TEST(TextFileTest, Utf16EncodingRoundTripsAndMendsInvalidUtf8) {
    const std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    for (bool bigEndian : {false, true}) {
        const std::string units = EncodeUtf16(text, bigEndian);
        // Seven units of two bytes: a, u with umlaut, the euro sign, two surrogates for the last
        // character, CR and LF. The count leaves no room for a byte-order mark, so a caller that
        // needs one must add it.
        EXPECT_EQ(units.size(), 2u * 7);
        EXPECT_EQ(DecodeUtf16(units, bigEndian), text);
    }
    EXPECT_EQ(EncodeUtf16("\xE9", false), Bytes({0xE9, 0})); // a stray byte as Windows-1252
}

} // namespace
