// Start-up load of options.ini: first run, reads with defaults, garbage and unwritable files.
#include "core/Settings.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace framework;

namespace {

// Each test starts from wrong values in the store and an empty folder. path is built from dir, so
// it must stay declared below it.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies that are wrong on purpose, so a load that skips one shows.
        store.SetLangType(42);
        store.SetSearchType(true);
        store.SetComNumber(42);
        store.SetLogicNumber(42);
        store.SetDoNotAsk(true);
        store.SetSpeedType(42);
        store.SetSoundOn(42);
    }
    core::SettingsStore store;
    TempDir dir;
    std::string path = core::SettingsFilePath(dir.path());
};

TEST_F(SettingsTest, FirstRunCreatesTheFileWithTheSevenValuesInOrder) {
    // Nothing exists at the path yet, which is what makes this load a first run.
    TIniFile ini(path);
    store.LoadSettings(ini);
    // The bytes are compared whole, so the order of the sections, the spacing and the line ends
    // are fixed along with the values.
    EXPECT_EQ(ReadBytes(path), "[Lang]\nType=1\n[Search]\nType=0\n[COM]\nNumber=0\n[Address]\n"
                               "Number=0\n[DoNotAsk]\nType=0\n[Speed]\nType=0\n[Sound]\nType=0\n");
    EXPECT_EQ(store.LangType(), 1);
    EXPECT_FALSE(store.SearchType());
    EXPECT_EQ(store.ComNumber(), 0);
    EXPECT_EQ(store.LogicNumber(), 0);
    EXPECT_FALSE(store.DoNotAsk());
    EXPECT_EQ(store.SpeedType(), 0);
    EXPECT_EQ(store.SoundOn(), 0);
}

TEST_F(SettingsTest, ExistingFileIsReadWithNonZeroMeaningTrue) {
    // Search 2 and DoNotAsk 5 become true in the store, but the file must keep the 2 and the 5:
    // loading may not rewrite them as 1.
    const std::string content = "[Lang]\nType=3\n[Search]\nType=2\n[COM]\nNumber=7\n[Address]\n"
                                "Number=31\n[DoNotAsk]\nType=5\n[Speed]\nType=4\n[Sound]\nType=1\n";
    WriteBytes(path, content);
    TIniFile ini(path);
    store.LoadSettings(ini);
    EXPECT_EQ(store.LangType(), 3);
    EXPECT_TRUE(store.SearchType());
    EXPECT_EQ(store.ComNumber(), 7);
    EXPECT_EQ(store.LogicNumber(), 31);
    EXPECT_TRUE(store.DoNotAsk());
    EXPECT_EQ(store.SpeedType(), 4);
    EXPECT_EQ(store.SoundOn(), 1);
    EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(SettingsTest, MissingKeysTakeReadDefaultsAndAreNotWrittenBack) {
    // One key is enough to make the file an existing one. The missing six get their defaults in
    // memory only, so the file still has its two lines afterwards.
    const std::string content = "[COM]\nNumber=3\n";
    WriteBytes(path, content);
    TIniFile ini(path);
    store.LoadSettings(ini);
    EXPECT_EQ(store.LangType(), 1);
    EXPECT_FALSE(store.SearchType());
    EXPECT_EQ(store.ComNumber(), 3);
    EXPECT_EQ(store.LogicNumber(), 0);
    EXPECT_FALSE(store.DoNotAsk());
    EXPECT_EQ(store.SpeedType(), 0);
    EXPECT_EQ(store.SoundOn(), 0);
    EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(SettingsTest, ValuesOutOfRangeCountAsNotSetAndStayInTheFile) {
    struct Case {
        const char* com;
        const char* speed;
        int wantCom, wantSpeed;
    };
    // COM numbers 1 to 100 and speeds 0 to 4 are accepted. The rows 0 with 5 and 101 with -1 step
    // just outside on both sides and give 0 for both values. The last two rows are the limits of a
    // 32-bit int.
    const Case cases[] = {
        {"1", "0", 1, 0},
        {"100", "4", 100, 4},
        {"0", "5", 0, 0},
        {"101", "-1", 0, 0},
        {"-5", "200", 0, 0},
        {"2147483647", "2147483647", 0, 0},
        {"-2147483648", "-2147483648", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("COM ") + c.com + ", Speed " + c.speed);
        const std::string content =
            std::string("[COM]\nNumber=") + c.com + "\n[Speed]\nType=" + c.speed + "\n";
        WriteBytes(path, content);
        // No row expects 42, so a load that leaves a rejected value alone, instead of setting it
        // to 0, fails here.
        store.SetComNumber(42);
        store.SetSpeedType(42);
        TIniFile ini(path);
        store.LoadSettings(ini);
        EXPECT_EQ(store.ComNumber(), c.wantCom);
        EXPECT_EQ(store.SpeedType(), c.wantSpeed);
        // The rejected number stays on disk: it is ignored, not corrected.
        EXPECT_EQ(ReadBytes(path), content);
    }
}

TEST_F(SettingsTest, GarbageFileGivesDefaultsAndIsNotTouched) {
    // The first byte is zero, so the length is passed explicitly; a string built from the bare
    // pointer would end up empty. One is subtracted to drop the terminator that the compiler adds
    // to the literal.
    static const char bytes[] = "\x00\xFF\xFE[Lang\nType=\x01\r\n[Speed]\nType=fast\n";
    const std::string garbage(bytes, sizeof bytes - 1);
    WriteBytes(path, garbage);
    TIniFile ini(path);
    store.LoadSettings(ini);
    EXPECT_EQ(store.LangType(), 1);
    // "fast" sits under a valid section and key but is no number, so the default takes its place.
    EXPECT_EQ(store.SpeedType(), 0);
    EXPECT_EQ(ReadBytes(path), garbage);
}

TEST_F(SettingsTest, UnreadableFileCountsAsExistingAndIsLeftAlone) {
    // A folder at the path of the file exists but cannot be read as a file. It must not pass for a
    // first run, which would try to write there.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    TIniFile ini(path);
    store.LoadSettings(ini);
    EXPECT_EQ(store.LangType(), 1);
    EXPECT_FALSE(store.SearchType());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(SettingsTest, FirstRunInAReadOnlyFolderRunsOnTheFirstRunValues) {
    // With mode 0555 no file can be created in the folder. The load must still put the first-run
    // values into the store, and the final check confirms that nothing was written.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    TIniFile ini(path);
    store.LoadSettings(ini);
    EXPECT_EQ(store.LangType(), 1);
    EXPECT_EQ(store.SoundOn(), 0);
    EXPECT_FALSE(ini.Exists());
}

// The store keeps two separate handles on one file. A write through one must show in a read
// through the other, so neither may go on serving values it read earlier.
TEST_F(SettingsTest, BothHandlesArePlacedOnTheFolderFile) {
    store.CreateSettingsFiles(dir.path());
    ASSERT_EQ(store.OptionsIniFile().FileName(), path);
    EXPECT_NE(&store.IniFile(), &store.OptionsIniFile());
    EXPECT_EQ(store.IniFile().FileName(), path);
    store.LoadSettings();
    ASSERT_TRUE(store.OptionsIniFile().WriteInteger("Lang", "Type", 2));
    // The default 0 differs from both the first-run value 1 and the written 2, so only a real read
    // of the new value passes.
    EXPECT_EQ(store.IniFile().ReadInteger("Lang", "Type", 0), 2);
}

} // namespace

namespace {

// A first start's language follows the locale variables in their order of precedence.
TEST(LanguageOfLocaleTest, GermanAndFrenchLocalesGetTheirFileAnythingElseEnglish) {
    // A null pointer stands for a variable that is not set, which is not the same input as an
    // empty one.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int expected;
    };
    // The first variable with a non-empty value decides, and its language prefix picks the file.
    // Empty counts as unset: "", de_AT, fr_FR gives 2. A value that is neither German nor French
    // still decides: C, de_DE, fr_FR gives 1, without a look at the later two.
    for (Case c : {Case{nullptr, nullptr, "de_DE.UTF-8", 2}, Case{nullptr, nullptr, "fr_CA", 3},
                   Case{nullptr, nullptr, "de", 2}, Case{nullptr, nullptr, "en_GB.UTF-8", 1},
                   Case{nullptr, nullptr, "C.UTF-8", 1}, Case{nullptr, nullptr, "ru_RU", 1},
                   Case{nullptr, nullptr, nullptr, 1}, Case{"", "", "", 1},
                   Case{"fr_FR", nullptr, "de_DE", 3}, Case{"", "de_AT", "fr_FR", 2},
                   Case{"C", "de_DE", "fr_FR", 1}, Case{nullptr, "", "fr_BE", 3}}) {
        // A null pointer must not be made into a std::string, so the trace shows "-" for it.
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " +
                     (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(core::LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

} // namespace
