// The runtime folder search, the settings folder rule and opens through the folder found.
#include "core/Locations.h"

#include "core/Language.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

using namespace core;

namespace fs = std::filesystem;

namespace {

// A scratch tree with a build tree, an installed prefix and a plain folder to start from.
class LocationsTest : public ::testing::Test {
protected:
    // The runtime folder is shared by the whole process. Without this reset a later test would
    // resolve its relative paths through a scratch tree of this one.
    void TearDown() override { SetRuntimeFolder(""); }

    // Starts again on an empty tree.
    void Fresh() { tree = std::make_unique<TempDir>(); }
    std::string Path(const std::string& relative) const { return tree->file(relative); }
    // Passing false for withLang leaves a folder that looks half right, which the search has to
    // reject.
    void MakeRuntime(const std::string& relative, bool withLang = true) const {
        fs::create_directories(Path(relative) + "/image");
        if (withLang) fs::create_directories(Path(relative) + "/Lang");
    }
    void MakeFolder(const std::string& relative) const { fs::create_directories(Path(relative)); }

    // Held by pointer so that Fresh can swap it. The new tree is made before the old one is
    // removed, so the two never share a path.
    std::unique_ptr<TempDir> tree = std::make_unique<TempDir>();
};

TEST_F(LocationsTest, FirstRuntimeFolderInSearchOrderAndWhereSettingsGo) {
    struct Case {
        const char* what;
        std::vector<std::string> runtimes; // folders given image/ and Lang/
        std::string cwd, program;
        std::string runtime; // expected, "" for none
        bool portable;
    };
    // The first row makes three candidates valid at once, and each later row drops the earlier
    // ones. A program in build/app finds build/runtime beside it, and one in usr/bin finds
    // usr/share/vemra. Starting inside the installed data folder finds the same folder but is not
    // portable, so settings must not be written there.
    const Case cases[] = {
        {"portable copy wins over everything",
         {"here", "usr/bin", "usr/share/vemra"},
         "here",
         "usr/bin",
         "here",
         true},
        {"program folder next",
         {"usr/bin", "usr/share/vemra"},
         "here",
         "usr/bin",
         "usr/bin",
         false},
        {"build tree's runtime folder",
         {"build/runtime"},
         "here",
         "build/app",
         "build/runtime",
         false},
        {"installed data folder", {"usr/share/vemra"}, "here", "usr/bin", "usr/share/vemra", false},
        {"started inside the installed folder",
         {"usr/share/vemra"},
         "usr/share/vemra",
         "usr/bin",
         "usr/share/vemra",
         false},
        {"nothing anywhere", {}, "here", "usr/bin", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs an empty tree, since a runtime folder left by the row before could win
        // the search.
        Fresh();
        for (const std::string& r : c.runtimes)
            MakeRuntime(r);
        MakeFolder(c.cwd);
        MakeFolder(c.program);
        // The settings folder is never created here; the search only passes its name on.
        const std::string config = Path("config/vemra");
        const std::optional<FileLocations> where =
            LocateFiles(Path(c.cwd), Path(c.program), config);
        // Without a runtime folder there is no value to look into, so the row ends here.
        if (c.runtime.empty()) {
            EXPECT_FALSE(where.has_value());
            continue;
        }
        ASSERT_TRUE(where.has_value());
        EXPECT_EQ(where->runtimeFolder, Path(c.runtime));
        EXPECT_EQ(where->portable, c.portable);
        // Only a portable copy keeps its settings in the current directory.
        EXPECT_EQ(where->settingsFolder, c.portable ? Path(c.cwd) : config);
    }
}

TEST_F(LocationsTest, AFolderNeedsBothImageAndLang) {
    // The current directory comes first in the search but has only image/, so it must be passed
    // over for the complete installed folder.
    MakeRuntime("here", false);
    MakeRuntime("usr/share/vemra");
    MakeFolder("usr/bin");
    EXPECT_FALSE(IsRuntimeFolder(Path("here")));
    const auto where = LocateFiles(Path("here"), Path("usr/bin"), Path("config/vemra"));
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->runtimeFolder, Path("usr/share/vemra"));
}

TEST_F(LocationsTest, WithoutAConfigFolderSettingsStayInTheCurrentDirectory) {
    MakeRuntime("usr/share/vemra");
    MakeFolder("here");
    // An empty settings folder means that none is known. The installed copy is not portable, yet
    // its settings then go to the current directory.
    const auto where = LocateFiles(Path("here"), Path("usr/bin"), "");
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(where->settingsFolder, Path("here"));
}

TEST_F(LocationsTest, TheMessageNamesEveryFolderSearched) {
    // These paths need not exist, as the list is built from the names alone: the parent of
    // /opt/vemra/bin supplies the last two entries.
    const std::vector<std::string> searched =
        RuntimeFolderCandidates("/home/u/work", "/opt/vemra/bin");
    EXPECT_EQ(searched, (std::vector<std::string>{"/home/u/work", "/opt/vemra/bin",
                                                  "/opt/vemra/runtime", "/opt/vemra/share/vemra"}));
    // Each folder must stand on a line of its own, indented by two spaces.
    const std::string message = NoRuntimeFolderMessage(searched);
    for (const std::string& folder : searched)
        EXPECT_NE(message.find("\n  " + folder), std::string::npos) << folder;
    // When the program folder is unknown, nothing can be derived from it and only the current
    // directory is left.
    EXPECT_EQ(RuntimeFolderCandidates("/w", ""), std::vector<std::string>{"/w"});
}

TEST_F(LocationsTest, OpensGoThroughTheFolderFound) {
    // Until a runtime folder is set, a path comes back unchanged and so stays relative to the
    // current directory.
    EXPECT_EQ(RuntimePath("image/btActive.jpg"), "image/btActive.jpg");
    MakeRuntime("usr/share/vemra");
    WriteBytes(Path("usr/share/vemra/Lang/de.txt"), "null\neins\nzwei\n");
    MakeFolder("elsewhere");
    ScopedChdir cwd(Path("elsewhere"));
    SetRuntimeFolder(Path("usr/share/vemra"));
    // No such sound file was made: the path is joined without looking at the disk.
    EXPECT_EQ(RuntimePath("Sound/Alarm.wav"), Path("usr/share/vemra/Sound/Alarm.wav"));
    EXPECT_EQ(LanguageFilePath(2), Path("usr/share/vemra/Lang/de.txt"));
    core::TextTable texts;
    ASSERT_TRUE(texts.LoadLanguage(2));
    EXPECT_EQ(texts.LangLine(2), "zwei");
}

} // namespace
