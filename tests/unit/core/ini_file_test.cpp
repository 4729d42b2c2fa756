// Settings file: content kept, lookup rules, value parsing, atomic and refused writes.
#include "framework/IniFile.h"

#include "support/TempDir.h"

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace framework;

namespace {

using namespace std::string_literals;

// Exercises the settings file on a real file system: a test puts exact bytes at a path, reads or
// writes keys through TIniFile, and compares the bytes on disk afterwards. A write has to change
// the addressed key and leave the rest alone, whatever the encoding, line ending or garbage around
// it. A refused write must leave the file as it was. The last tests fork child processes to
// compete for the lock file that sits beside the settings file. Every test gets its own folder, so
// none sees another's files.
class IniFileTest : public ::testing::Test {
protected:
    // Must stay ahead of path, whose initialiser calls it; members are built in the order they are
    // declared.
    TempDir dir;
    // Only a name so far. No file exists until a test writes one, which the tests for missing
    // files depend on.
    std::string path = dir.file("options.ini");
};

TEST_F(IniFileTest, ChangingAKeyKeepsEverythingElseByteForByte) {
    const std::string before = "; written by hand\r\n"
                               "\r\n"
                               "[Unknown]\r\n"
                               "Colour = blue\r\n"
                               "\r\n"
                               "[Lang]\r\n"
                               "  Type = 2   \r\n"
                               "Extra=x\r\n"
                               "# trailing comment\r\n";
    WriteBytes(path, before);
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 3));
    std::string expected = before;
    // The 13 characters are the whole line without its ending. The indent and the spaces around
    // '=' stay, and the three blanks behind the old value go.
    expected.replace(expected.find("  Type = 2   "), 13, "  Type = 3");
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 3);
}

TEST_F(IniFileTest, MissingKeyEndsItsSectionAndMissingSectionEndsTheFile) {
    WriteBytes(path, "[Lang]\nType=1\n\n[COM]\nNumber=4");
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("Lang", "Extra", 9));
    ASSERT_TRUE(ini.WriteInteger("Sound", "Type", 1));
    // The new key lands behind the last key of [Lang], ahead of the blank line. The file had no
    // final newline, so one is added before [Sound]; otherwise the header would run into
    // "Number=4".
    EXPECT_EQ(ReadBytes(path), "[Lang]\nType=1\nExtra=9\n\n[COM]\nNumber=4\n[Sound]\nType=1\n");
}

TEST_F(IniFileTest, AddedLinesFollowTheFileLineEnding) {
    WriteBytes(path, "[Lang]\r\nType=1\r\n");
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("Speed", "Type", 2));
    // Both the new header and the new key take \r\n from the lines already there.
    EXPECT_EQ(ReadBytes(path), "[Lang]\r\nType=1\r\n[Speed]\r\nType=2\r\n");
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCase) {
    WriteBytes(path, "[lang]\ntYpE=4\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 4);
    ASSERT_TRUE(ini.WriteInteger("LANG", "TYPE", 5));
    // The spelling in the file wins: only the value changes, and LANG and TYPE are not written.
    EXPECT_EQ(ReadBytes(path), "[lang]\ntYpE=5\n");
}

TEST_F(IniFileTest, RepeatedNamesUseTheFirstOccurrence) {
    WriteBytes(path, "[A]\nx=1\n[A]\nk=2\nk=3\n");
    TIniFile ini(path);
    // The first [A] has no k, so the search goes on into the second one and takes the first k
    // there.
    EXPECT_EQ(ini.ReadInteger("A", "k", 0), 2);
    ASSERT_TRUE(ini.WriteInteger("A", "k", 7));
    ASSERT_TRUE(ini.WriteInteger("A", "new", 8));
    // An existing key is changed where it was found, in the second [A], while a new key is added
    // to the end of the first.
    EXPECT_EQ(ReadBytes(path), "[A]\nx=1\nnew=8\n[A]\nk=7\nk=3\n");
}

TEST_F(IniFileTest, ValuesReadAsDecimalIntegersOrTheDefault) {
    struct Case {
        const char* value;
        int expected;
    };
    // Differs from every number in the table, so a default cannot pass for a parsed value.
    const int def = 77;
    // Blanks, tabs, a single sign and leading zeros are fine. The int limits are accepted and one
    // past the upper one gives the default, as do hex, exponents, trailing text and an empty
    // value: nothing is clamped or read halfway.
    const Case cases[] = {
        {"5", 5},
        {" 5 ", 5},
        {"\t7\t", 7},
        {"+5", 5},
        {"-12", -12},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", def},
        {"99999999999999999999", def},
        {"0x10", def},
        {"$10", def},
        {"5abc", def},
        {"1 2", def},
        {"+-5", def},
        {"--5", def},
        {"-", def},
        {"", def},
        {"1e3", def},
    };
    // One handle serves the whole table although the file is rewritten under it, which works
    // because each read goes back to the file.
    TIniFile ini(path);
    for (const Case& c : cases) {
        WriteBytes(path, std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", def), c.expected) << "value '" << c.value << "'";
    }
}

TEST_F(IniFileTest, GarbageReadsAsDefaultsAndSurvivesAWrite) {
    static const char head[] = "\xEF\xBB\xBF\x00\xFF[S\x00]\n[[x]=\r\r\n=\n\x01\x02\x03";
    // The length comes from the array, less its terminator, because the text holds zero bytes at
    // which a plain C string would end.
    std::string garbage(head, sizeof head - 1);
    garbage += std::string(60000, 'A'); // one very long line, within the size limit
    // No newline at the end, so the value 3 is the very last byte and the expected result is the
    // old content with that byte exchanged.
    garbage += "\n[Lang]\nType=3";
    WriteBytes(path, garbage);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "K", -1), -1);
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 3);
    ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 2));
    EXPECT_EQ(ReadBytes(path), garbage.substr(0, garbage.size() - 1) + "2");
}

TEST_F(IniFileTest, ByteOrderMarkIsSkippedAndKept) {
    // The mark sits directly before the bracket. Unless it is skipped, the first line does not
    // start with '[' and the section is not found.
    WriteBytes(path, "\xEF\xBB\xBF[Lang]\nType=3\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 3);
    ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 1));
    EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBF[Lang]\nType=1\n");
}

// UTF-16 of an ASCII text, mark first.
std::string Utf16(std::string_view ascii, bool bigEndian) {
    // The byte order mark: FE FF when the high byte comes first, FF FE when the low byte does.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each ASCII character becomes two bytes, one of them zero: 'A' is 00 41 in big endian and 41
    // 00 in little endian.
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

TEST_F(IniFileTest, Utf16FileIsReadAndWrittenBackInItsOwnEncoding) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        WriteBytes(path, Utf16("; note\r\n[Lang]\r\nType=3\r\n", bigEndian));
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 3);
        ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 2));
        // An added section has to be encoded like the rest; single-byte text here would break the
        // file for any UTF-16 reader.
        ASSERT_TRUE(ini.WriteInteger("COM", "Number", 7));
        EXPECT_EQ(ReadBytes(path),
                  Utf16("; note\r\n[Lang]\r\nType=2\r\n[COM]\r\nNumber=7\r\n", bigEndian));
        EXPECT_EQ(TIniFile(path).ReadInteger("COM", "Number", 0), 7);
    }
    // Characters beyond ASCII, a surrogate pair among them, survive the rewrite.
    const std::string text = "\xFF\xFE;\0\xFC\0\x3D\xD8\x00\xDE\n\0[\0S\0]\0\n\0K\0=\0\x31\0"s;
    WriteBytes(path, text);
    ASSERT_TRUE(TIniFile(path).WriteInteger("S", "K", 2));
    // The value is the last unit of the file, two bytes, so exactly those are replaced.
    EXPECT_EQ(ReadBytes(path), text.substr(0, text.size() - 2) + "2\0"s);
}

TEST_F(IniFileTest, Utf16FileWithoutAMarkIsRecognisedAndKeptWithoutOne) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        // Cuts off the two bytes of the mark, leaving only the pattern of zero bytes to reveal the
        // encoding.
        const std::string text = Utf16("[Lang]\r\nType=3\r\n", bigEndian).substr(2);
        WriteBytes(path, text);
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 3);
        ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 2));
        ASSERT_TRUE(ini.WriteInteger("COM", "Number", 7));
        EXPECT_EQ(ReadBytes(path),
                  Utf16("[Lang]\r\nType=2\r\n[COM]\r\nNumber=7\r\n", bigEndian).substr(2));
    }
    // Zero bytes that do not alternate make no UTF-16: the file is kept as bytes.
    WriteBytes(path, "[Lang]\nType=3\n;\0\0x\n"s);
    ASSERT_TRUE(TIniFile(path).WriteInteger("Lang", "Type", 4));
    EXPECT_EQ(ReadBytes(path), "[Lang]\nType=4\n;\0\0x\n"s);
    // Nor do a unit cut at the end, or a file of bytes that looks like it only once a line has
    // been added: whatever they are taken for, a written key reads back.
    for (const std::string& bytes : {"\x8A\0\x03"s, "\0\xC1\0"s, "\0\xF2\0\x96\0\n\0"s}) {
        WriteBytes(path, bytes);
        TIniFile ini(path);
        ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 5));
        ASSERT_TRUE(ini.WriteInteger("COM", "Number", 6));
        // Only the values are checked here, not the bytes, since the encoding chosen for such
        // files is left open.
        EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 5);
        EXPECT_EQ(ini.ReadInteger("COM", "Number", 0), 6);
    }
}

TEST_F(IniFileTest, FileOverTheSizeLimitIsUnreadableAndNeverOverwritten) {
    // Sparse, so the test costs no disk: a file that is read at all would take seconds.
    WriteBytes(path, "[Lang]\nType=3\n");
    // Growing the file keeps its start, so Type=3 is still there. Getting the default 1 below
    // shows that the content was not used.
    ASSERT_EQ(::truncate(path.c_str(), 300L * 1024 * 1024), 0);
    TIniFile ini(path);
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 1), 1);
    EXPECT_FALSE(ini.WriteInteger("Lang", "Type", 2));
    EXPECT_EQ(std::filesystem::file_size(path), 300ull * 1024 * 1024);

    // Up to the limit a file is read; a write that would cross it is refused.
    std::string full = "[Lang]\nType=3\n";
    // Fills up to exactly the limit with one long comment line, which leaves no room for a single
    // further byte.
    full += std::string(kMaxIniFileBytes - full.size(), ';');
    WriteBytes(path, full);
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 1), 3);
    EXPECT_FALSE(ini.WriteInteger("COM", "Number", 5));
    EXPECT_EQ(ReadBytes(path), full);
    // One digit replaces another, so the file stays at the limit and the write is allowed.
    EXPECT_TRUE(ini.WriteInteger("Lang", "Type", 2)); // the same size
}

TEST_F(IniFileTest, HandlesNeverDisagreeBecauseNothingIsCached) {
    TIniFile a(path), b(path);
    EXPECT_FALSE(a.Exists());
    // With no file at all a read gives the default, and the write that follows creates the file.
    EXPECT_EQ(a.ReadInteger("COM", "Number", 5), 5);
    ASSERT_TRUE(a.WriteInteger("COM", "Number", 3));
    EXPECT_TRUE(b.Exists());
    EXPECT_EQ(b.ReadInteger("COM", "Number", 0), 3);
    ASSERT_TRUE(b.WriteInteger("COM", "Number", 4));
    EXPECT_EQ(a.ReadInteger("COM", "Number", 0), 4);
    WriteBytes(path, "[COM]\nNumber=9\n"); // an edit by hand
    EXPECT_EQ(a.ReadInteger("COM", "Number", 0), 9);
}

TEST_F(IniFileTest, WriteIsAtomicAndKeepsPermissions) {
    WriteBytes(path, "[Lang]\nType=1\n");
    // Set with chmod because the umask could alter a mode given at creation. 0640 also differs
    // from the 0644 a new file commonly gets, so a mode that was not carried over would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 2));
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The mask strips the file type, leaving the permission bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Replacing means a second file is complete before it takes the name. Both exist for a moment,
    // so their inode numbers cannot be equal.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was rewritten in place, not replaced";
    // Beside the file only the lock file that every writer shares.
    EXPECT_EQ(FilesIn(dir.path()), 2) << "a temporary file was left behind";
    EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
}

TEST_F(IniFileTest, ReadOnlyFileRefusesTheWriteAndStaysUnchanged) {
    const std::string content = "[Lang]\nType=1\n";
    WriteBytes(path, content);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TIniFile ini(path);
    // Replacing a file needs write permission on the folder only, so the file's own read-only mode
    // has to be respected by a check of its own.
    EXPECT_FALSE(ini.WriteInteger("Lang", "Type", 2));
    EXPECT_FALSE(ini.WriteInteger("New", "Key", 2));
    EXPECT_EQ(ReadBytes(path), content);
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 1);
    // Not even a lock file appears: the refusal comes before anything is created.
    EXPECT_EQ(FilesIn(dir.path()), 1);
}

TEST_F(IniFileTest, ReadOnlyFolderRefusesTheWrite) {
    const std::string content = "[Lang]\nType=1\n";
    WriteBytes(path, content);
    std::string other = dir.file("other.ini");
    // The folder can still be listed and entered, but nothing in it can be created, renamed or
    // removed.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    TIniFile existing(path), missing(other);
    EXPECT_FALSE(existing.WriteInteger("Lang", "Type", 2));
    EXPECT_FALSE(missing.WriteInteger("Lang", "Type", 2));
    // Write permission has to come back, or the files in the folder could not be deleted
    // afterwards. The checks above do not stop the test, so this line is reached even when one
    // fails.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(ReadBytes(path), content);
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(FilesIn(dir.path()), 1);
}

TEST_F(IniFileTest, SomethingUnreadableAtThePathExistsButGivesDefaults) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    TIniFile ini(path);
    // Exists tells whether anything is at the path, not whether it can be read as settings.
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 1), 1);
    EXPECT_FALSE(ini.WriteInteger("Lang", "Type", 2));
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // A FIFO would block a plain open until somebody writes to it.
    std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    TIniFile pipe(fifo);
    // If any of these three calls opened the pipe in blocking mode, the test would hang here
    // instead of failing.
    EXPECT_TRUE(pipe.Exists());
    EXPECT_EQ(pipe.ReadInteger("Lang", "Type", 1), 1);
    EXPECT_FALSE(pipe.WriteInteger("Lang", "Type", 2));
}

TEST_F(IniFileTest, WritesThroughASymbolicLink) {
    std::string real = dir.file("real.ini");
    WriteBytes(real, "[Lang]\nType=1\n");
    ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("Lang", "Type", 3));
    // Replacing the file under the link's own name would turn the link into a regular file and
    // leave the real one stale.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadBytes(real), "[Lang]\nType=3\n");
}

// Two programs writing at once: each one's read-modify-write runs whole, so no key is lost.
TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNoKey) {
    // Set before the fork so that both children inherit it; switched back on below for the tests
    // that run later in this process.
    SetIniFileSync(false);
    constexpr int kKeys = 100;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The read below ends only when every copy of the write end is closed, this child's
            // own included.
            close(start[1]);
            char go;
            // Both begin together, when the parent closes the pipe.
            (void)!read(start[0], &go, 1);
            TIniFile ini(path);
            bool all = true;
            // The call stands before "&& all", so later keys are still written after one failure,
            // and the exit status tells whether any failed.
            for (int k = 0; k < kKeys; ++k)
                all =
                    ini.WriteInteger("Writer" + std::to_string(c), "Key" + std::to_string(k), k) &&
                    all;
            // Leaves at once, without destructors or the rest of the test program; a normal return
            // would let the child clean up the shared folder and carry on as a second test run.
            _exit(all ? 0 : 1);
        }
    }
    close(start[0]);
    // The last write end goes, both reads return, and the children start.
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write reported failure";
    }
    SetIniFileSync(true);
    TIniFile ini(path);
    // Counts keys that are absent or wrong. The default -1 matches no k from 0 to 99, so a missing
    // key cannot pass as present.
    int lost = 0;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kKeys; ++k)
            lost +=
                ini.ReadInteger("Writer" + std::to_string(c), "Key" + std::to_string(k), -1) != k;
    EXPECT_EQ(lost, 0);
}

// A writer that holds the lock for good: the write fails once after the wait, as a busy file,
// the next one at once, and the file is not touched; once the lock is free, writes go through.
TEST_F(IniFileTest, ALockHeldElsewhereFailsTheWriteAfterTheWait) {
    WriteBytes(path, "[Lang]\nType=1\n");
    // One pipe tells the parent that the lock is taken, the other keeps the child alive until the
    // parent is finished.
    int holder[2], done[2];
    ASSERT_EQ(pipe(holder), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without this the child would hold the write end open itself and its read below would
        // never return.
        close(done[1]);
        // The lock file may not exist yet, so it is created here under the name the writers use.
        const int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        const bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
        (void)!write(holder[1], locked ? "1" : "0", 1);
        // Blocks until the parent closes its end. The lock lasts as long as this process keeps the
        // file open.
        char end;
        (void)!read(done[0], &end, 1);
        _exit(0);
    }
    close(done[0]);
    char locked = 0;
    // Waiting for this byte makes sure that the lock is held before the first write is tried.
    ASSERT_EQ(read(holder[0], &locked, 1), 1);
    ASSERT_EQ(locked, '1');
    std::vector<int> errors;
    // The handler refers to the local vector, so it has to be removed before the test returns, as
    // the last line does.
    SetIniWriteFailureHandler([&](const std::string&, int error) { errors.push_back(error); });
    TIniFile ini(path);
    // A steady clock, so a change of the system time cannot distort the measured wait.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(ini.WriteInteger("Lang", "Type", 2));
    EXPECT_GE(std::chrono::steady_clock::now() - before, kIniLockWait);
    EXPECT_FALSE(ini.WriteInteger("Lang", "Type", 3));
    // Both failures reach the handler, each as EBUSY, so a caller can tell a busy file from one it
    // may not write.
    EXPECT_EQ(errors, (std::vector<int>{EBUSY, EBUSY}));
    EXPECT_EQ(ReadBytes(path), "[Lang]\nType=1\n");
    // Ends the child's read. Its exit closes the file and so frees the lock, and waiting for that
    // exit makes the next write certain to find it free.
    close(done[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(ini.WriteInteger("Lang", "Type", 4));
    EXPECT_EQ(ini.ReadInteger("Lang", "Type", 0), 4);
    SetIniWriteFailureHandler(nullptr);
}

} // namespace
