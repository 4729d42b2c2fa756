// Port discovery: the COM name constants and the port map folder standing for the registry.
#include "support/PtyPair.h"

#include "link/Dev.h"
#include "link/PortMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace buslink;

namespace fs = std::filesystem;

namespace {

// Both edges of the range are tried from each side: 1 and 100 keep their own number, while 0, 101
// and -3 all end as COM5.
TEST(SetPortName, NumbersOneToHundredAndTheCom5Fallback) {
    const std::pair<int, const char*> cases[] = {
        {1, "\\\\.\\COM1"}, {3, "\\\\.\\COM3"},   {12, "\\\\.\\COM12"}, {100, "\\\\.\\COM100"},
        {0, "\\\\.\\COM5"}, {101, "\\\\.\\COM5"}, {-3, "\\\\.\\COM5"},
    };
    for (const auto& [number, expected] : cases) {
        PortSettings settings;
        SetPortName(number, settings);
        ASSERT_NE(settings.name, nullptr);
        EXPECT_STREQ(settings.name, expected) << number;
    }
    // The record keeps only the pointer, so it must point at a constant that outlives the call.
    PortSettings a, b;
    SetPortName(12, a);
    SetPortName(12, b);
    // EXPECT_EQ on two char pointers compares addresses, not text, so equal strings in two
    // separate buffers would fail here.
    EXPECT_EQ(a.name, b.name);
}

// Saves an environment variable and puts it back when the test ends.
class ScopedEnv {
public:
    // The value is copied because a later setenv may invalidate the pointer getenv returned. An
    // unset variable leaves saved_ without a value, which the destructor tells apart from one set
    // to an empty string.
    explicit ScopedEnv(const char* variable) : variable_(variable) {
        if (const char* v = std::getenv(variable)) saved_ = v;
    }
    ~ScopedEnv() {
        if (saved_)
            setenv(variable_, saved_->c_str(), 1);
        else
            unsetenv(variable_);
    }
    // Null removes the variable, while "" leaves it set but empty; the folder cases need both.
    void Set(const char* value) {
        if (value)
            setenv(variable_, value, 1);
        else
            unsetenv(variable_);
    }

private:
    // Just the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* variable_;
    std::optional<std::string> saved_;
};

TEST(PortMapFolder, EnvironmentOrder) {
    ScopedEnv map("VEMRA_PORT_MAP"), xdg("XDG_CONFIG_HOME"), home("HOME");
    struct Case {
        const char* map;
        const char* xdg;
        const char* home;
        std::string folder;
    };
    // The first usable variable wins. An empty map variable counts as unset, and a relative XDG
    // path is passed over, so "relative" with home "/h" gives "/h/.config/vemra/ports". With
    // nothing set the folder is an empty string.
    const Case cases[] = {
        {"/tmp/m", "/x", "/h", "/tmp/m"},
        {nullptr, "/x", "/h", "/x/vemra/ports"},
        {"", "/x", "/h", "/x/vemra/ports"},
        {nullptr, nullptr, "/h", "/h/.config/vemra/ports"},
        {nullptr, "relative", "/h", "/h/.config/vemra/ports"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        map.Set(c.map);
        xdg.Set(c.xdg);
        home.Set(c.home);
        EXPECT_EQ(PortMapFolder(), c.folder);
    }
}

// Each test gets a fresh folder of links with two live lines, COM3 and COM7, beside entries that
// must not show up as ports. The env member puts the variable back when the fixture is destroyed,
// after TearDown.
class PortMapFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vemra-portmap-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        env.Set(folder.c_str());
        ASSERT_TRUE(pty3.ok() && pty7.ok());
        Link("COM7", pty7.slaveName());
        Link("COM3", pty3.slaveName());
        Link("COM9", "/dev/no-such-adapter"); // an unplugged pinned adapter
        Link("COM03", pty3.slaveName());      // not a name the map knows
        Link("COM101", pty3.slaveName());
        std::ofstream(folder + "/notes.txt") << "ignored\n";
    }
    // remove_all deletes the links themselves and does not follow them, so the devices they point
    // at stay untouched.
    void TearDown() override { fs::remove_all(folder); }

    void Link(const std::string& entry, const std::string& target) {
        fs::create_symlink(target, folder + "/" + entry);
    }
    // The file is empty: its presence alone makes the map exclusive, which keeps the machine's own
    // ports out.
    void MakeExclusive() { std::ofstream(folder + "/exclusive") << ""; }

    ScopedEnv env{"VEMRA_PORT_MAP"};
    std::string folder;
    PtyPair pty3, pty7;
};

TEST_F(PortMapFolderTest, ExclusiveMapListsExactlyItsLiveEntriesInOrder) {
    MakeExclusive();
    // Starts with stale names to show that the call replaces the list's contents and does not
    // append to them.
    std::vector<std::string> list = {"COM99", "old"};
    ReadSerialPorts(list);
    EXPECT_EQ(list, (std::vector<std::string>{"COM3", "COM7"}));

    const std::vector<PortInfo> ports = ListPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 3);
    // The listing gives the device behind the link, whereas ResolvePortDevice gives the path of
    // the link in the folder.
    EXPECT_EQ(ports[0].device, fs::canonical(pty3.slaveName()).string());
    EXPECT_EQ(ports[0].byId, "");
    EXPECT_EQ(ports[1].number, 7);
}

TEST_F(PortMapFolderTest, ResolutionFollowsTheSameRules) {
    MakeExclusive();
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM3"), folder + "/COM3");
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM7"), folder + "/COM7");
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM9"), "");
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM1"), ""); // the machine's own ports are out
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM03"), "");
    EXPECT_EQ(ResolvePortDevice("COM3"), "");
    EXPECT_EQ(ResolvePortDevice(nullptr), "");
}

TEST_F(PortMapFolderTest, MapEntriesComeFirstAndHideTheSystemDeviceOfTheirNumber) {
    std::vector<std::string> list;
    ReadSerialPorts(list);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], "COM3");
    EXPECT_EQ(list[1], "COM7");
    // The map is not exclusive here, so what follows depends on the machine and is checked by
    // rule. The system ports ascend among themselves, starting afresh after the map's: COM3, COM7,
    // COM1, COM2 would pass.
    int previous = 0;
    for (size_t i = 2; i < list.size(); ++i) {
        const int number = std::stoi(list[i].substr(3));
        EXPECT_NE(number, 3);
        EXPECT_NE(number, 7);
        EXPECT_NE(number, 9) << "a dangling pin must not fall back to the system device";
        EXPECT_GT(number, previous);
        previous = number;
    }
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM9"), "");
}

TEST_F(PortMapFolderTest, OpenThroughTheMapTalksToTheLinkedLine) {
    MakeExclusive();
    PortSettings settings;
    SetPortName(7, settings);
    settings.timeoutMs = 200;
    KELDComPort port;
    ASSERT_EQ(port.Open(settings), 0);
    const uint8_t data[3] = {1, 5, 0xFB};
    uint32_t count = 3;
    EXPECT_EQ(port.Write(data, count), 0);
    EXPECT_EQ(pty7.Read(3, 1s), Bytes(data, data + 3));
    // Silence on the other pair shows that the bytes went to COM7's line alone.
    EXPECT_TRUE(pty3.Drain().empty());

    KELDComPort other;
    SetPortName(9, settings);
    EXPECT_EQ(other.Open(settings), -1);
}

TEST(PortMapMissing, NoFolderMeansNoMapEntries) {
    ScopedEnv env("VEMRA_PORT_MAP");
    env.Set("/tmp/vemra-no-such-port-map-folder");
    std::vector<std::string> list = {"old"};
    ReadSerialPorts(list);
    // The machine's own ports may still be listed, so the list need not be empty; a leftover "old"
    // would fail the prefix check.
    for (const std::string& name : list)
        EXPECT_EQ(name.compare(0, 3, "COM"), 0) << name;
}

TEST_F(PortMapFolderTest, OnlyTerminalDevicesBehindMapEntriesArePorts) {
    MakeExclusive();
    Link("COM20", "/dev/null");
    Link("COM21", "/dev/zero");
    Link("COM22", "/dev/tty");
    std::vector<std::string> list;
    ReadSerialPorts(list);
    EXPECT_EQ(list, (std::vector<std::string>{"COM3", "COM7"}));
    for (const char* name : {"\\\\.\\COM20", "\\\\.\\COM21", "\\\\.\\COM22"}) {
        // Starts as the opposite of the expected answer, so the call itself must set it; the
        // dangling entry below starts from true for the same reason.
        bool notSerial = false;
        EXPECT_EQ(ResolvePortDevice(name, &notSerial), "") << name;
        EXPECT_TRUE(notSerial) << name;
    }
    bool notSerial = true;
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM9", &notSerial), "");
    EXPECT_FALSE(notSerial) << "a dangling entry is a missing port, not a wrong one";

    std::vector<std::pair<int, std::string>> rejected;
    for (const PortInfo& p : ListNonSerialMapEntries())
        rejected.emplace_back(p.number, p.device);
    // The vectors compare in order, so the rejected entries must also come sorted by number.
    EXPECT_EQ(rejected, (std::vector<std::pair<int, std::string>>{
                            {20, "/dev/null"}, {21, "/dev/zero"}, {22, "/dev/tty"}}));

    EXPECT_TRUE(IsSerialPortDevice(pty3.slaveName()));
    EXPECT_FALSE(IsSerialPortDevice("/dev/console"));
    EXPECT_FALSE(IsSerialPortDevice(folder)); // a directory
    // Depends on the machine: the check runs just where the kernel shows a device behind ttyS0 and
    // the node exists.
    if (fs::exists("/sys/class/tty/ttyS0/device") && fs::exists("/dev/ttyS0")) {
        EXPECT_TRUE(IsSerialPortDevice("/dev/ttyS0"));
    }
}

} // namespace
