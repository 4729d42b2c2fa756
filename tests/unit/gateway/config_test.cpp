// The gateway's settings file: what it accepts, and the message for each thing it refuses.
#include "gateway/Config.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using gateway::Config;
using gateway::ParseConfig;
using gateway::Problems;

namespace {

// Ends inside [broker], so text appended without a section header of its own adds keys to that
// section. Several tests below rely on this.
const char* kMinimal = "[site]\nid = north-gate\n[bus]\nports = 3, 4\n[broker]\nhost = "
                       "127.0.0.1\nport = 1883\n";

// Puts all messages into one string, for the output of a failed check and for searching without
// regard to their order.
std::string Joined(const Problems& problems) {
    std::string all;
    for (const std::string& p : problems)
        all += p + "\n";
    return all;
}

} // namespace

TEST(GatewayConfig, TheMinimalFileIsEnough) {
    Problems problems;
    // The third argument says whether every user can read the file. It matters only when a
    // password is present, so true causes no complaint here.
    const Config c = ParseConfig(kMinimal, "gateway.ini", true, problems);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    EXPECT_EQ(c.siteId, "north-gate");
    ASSERT_EQ(c.ports.size(), 2u);
    EXPECT_EQ(c.ports[0].comNumber, 3);
    EXPECT_EQ(c.ports[0].topicName, "COM3");
    EXPECT_EQ(c.ports[1].topicName, "COM4");
    EXPECT_EQ(c.brokerHost, "127.0.0.1");
    EXPECT_EQ(c.brokerPort, 1883);
    // Without a client_id the name is made from a fixed prefix and the site id.
    EXPECT_EQ(c.ClientId(), "vemra-gateway-north-gate");
    // Writing stays off unless the file turns it on.
    EXPECT_FALSE(c.allowWrites);
}

TEST(GatewayConfig, EveryKeyIsRead) {
    Problems problems;
    // The first keys continue the [broker] section of the minimal file. The empty second [bus]
    // shows that a section may be opened again, and the file counts as not readable by everyone
    // because it holds a password.
    const Config c = ParseConfig(std::string(kMinimal) +
                                     "client_id = gw1\nuser = gate\npassword = s;e#cret\n"
                                     "keepalive_s = 15\nreconnect_max_s = 4\n"
                                     "[bus]\n"
                                     "[gateway]\nallow_writes = yes\nlevel_interval_ms = 250\n"
                                     "metrics_port = 9105\n"
                                     "[journal]\npath = /tmp/j.db\nretention_days = 7\n",
                                 "g.ini", false, problems);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    EXPECT_EQ(c.password, "s;e#cret"); // no comment inside a value
    // A client_id in the file replaces the name made from the site id.
    EXPECT_EQ(c.ClientId(), "gw1");
    EXPECT_TRUE(c.allowWrites);
    EXPECT_EQ(c.levelIntervalMs, 250);
    EXPECT_EQ(c.metricsPort, 9105);
    EXPECT_EQ(c.reconnectMaxS, 4);
    EXPECT_EQ(c.journalPath, "/tmp/j.db");
    EXPECT_EQ(c.retentionDays, 7);
}

// Plain and COM numbers run from 1 to 100 in either case of letters and give the same form of
// topic name. A device needs a path under /dev/ and is named by its last part. A network port
// needs a host and a valid port number.
TEST(GatewayConfig, PortsAreComNumbersOrDevices) {
    struct Case {
        const char* item;
        bool ok;
        const char* topic;
    };
    // Characters with a meaning in topics are replaced: usb-FTDI+A#1 becomes usb-FTDI_A_1. An IPv6
    // address loses its brackets, and its colons become underscores, so [fd00::7]:4001 ends as
    // fd00__7-4001.
    const Case cases[] = {
        {"3", true, "COM3"},
        {"COM12", true, "COM12"},
        {"com100", true, "COM100"},
        {"/dev/ttyUSB0", true, "ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI+A#1", true, "usb-FTDI_A_1"},
        {"0", false, ""},
        {"101", false, ""},
        {"COMx", false, ""},
        {"ttyUSB0", false, ""},
        {"/dev/", false, ""},
        {"rfc2217://gatehouse.local:2217", true, "rfc2217-gatehouse.local-2217"},
        {"rfc2217://[fd00::7]:4001", true, "rfc2217-fd00__7-4001"},
        {"rfc2217://gatehouse.local", false, ""},
        {"rfc2217://gatehouse.local:70000", false, ""},
    };
    for (const Case& c : cases) {
        const auto port = gateway::ParsePort(c.item);
        EXPECT_EQ(port.has_value(), c.ok) << c.item;
        // A refused item has no port to look into, and its empty topic in the table is not
        // compared.
        if (port) {
            EXPECT_EQ(port->topicName, c.topic) << c.item;
        }
    }
}

// The id becomes one level of an MQTT topic, where a slash separates levels and plus and hash are
// wildcards. Empty ids and ids with white space are refused as well.
TEST(GatewayConfig, SiteIdsThatBreakTopicsAreRefused) {
    for (const char* id : {"a/b", "a+b", "a#", "", "two words", "tab\there"})
        EXPECT_FALSE(gateway::ValidSiteId(id)) << id;
    for (const char* id : {"north-gate", "site_7", "Nord.Tor"})
        EXPECT_TRUE(gateway::ValidSiteId(id)) << id;
    Problems problems;
    // The bad id is on the second line, which is the number the message has to carry after the
    // file name.
    ParseConfig("[site]\nid = a/b\n[bus]\nports=3\n[broker]\nhost=h\n", "g.ini", false, problems);
    ASSERT_EQ(problems.size(), 2u) << Joined(problems); // the id, and so no id at all
    EXPECT_NE(problems[0].find("g.ini:2: [site] id: 'a/b' cannot be part of a topic"),
              std::string::npos)
        << problems[0];
}

// The three mistakes --check is there for, each named with where it is.
TEST(GatewayConfig, BadPortMissingBrokerAndReadablePasswordAreThreeMessages) {
    Problems problems;
    ParseConfig("[site]\nid = north-gate\n[bus]\nports = 3, COM0\n[broker]\nuser = gate\n"
                "password = hunter2\n",
                "/etc/vemra/gateway.ini", true, problems);
    ASSERT_EQ(problems.size(), 3u) << Joined(problems);
    // Only the bad item of the list is named; the valid 3 beside it causes no message.
    EXPECT_NE(problems[0].find("/etc/vemra/gateway.ini:4: [bus] ports: 'COM0' is not a port"),
              std::string::npos)
        << problems[0];
    EXPECT_NE(problems[1].find("[broker] host is missing"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("holds a password but can be read by every user"), std::string::npos)
        << problems[2];
    // The messages are meant to be shown, so none of them may repeat the password.
    for (const std::string& p : problems)
        EXPECT_EQ(p.find("hunter2"), std::string::npos) << p;
}

// Each case adds one mistake to a file that is otherwise valid. The text is searched for among all
// messages, so a case may cause further ones without failing.
TEST(GatewayConfig, MistakesAreNamed) {
    struct Case {
        const char* extra;
        const char* message;
    };
    // The port case is reported as given twice, not as out of range, because the minimal file
    // already sets one. In the last case an empty user counts as no user.
    const Case cases[] = {
        {"[gateway]\nallow_writes = yes\n", "allow_writes = yes needs the gateway to log in"},
        {"[gateway]\nallow_writes = maybe\n", "'maybe' is neither yes nor no"},
        {"[broker]\nport = 70000\n", "[broker] port: given twice"},
        {"[gateway]\nmetrics_port = -1\n", "'-1' is not a whole number from 0 to 65535"},
        {"[bus]\nspeed = 14400\n", "'14400' is not a bit rate"},
        {"[bus]\ndetectors = 1, 32\n", "'32' is not a logic number 0..31"},
        {"[bus]\nprots = 3\n", "[bus] prots: unknown key"},
        {"[buss]\n", "unknown section [buss]"},
        {"[broker]\ncert_file = /nonexistent/c.pem\n", "cannot read the file"},
        {"[broker]\nhost\n", "expected key = value"},
        {"[broker]\nuser=\npassword = x\n", "password is given without a user"},
    };
    for (const Case& c : cases) {
        Problems problems;
        ParseConfig(std::string(kMinimal) + c.extra, "g.ini", false, problems);
        EXPECT_NE(Joined(problems).find(c.message), std::string::npos) << c.extra << "\ngot:\n"
                                                                       << Joined(problems);
    }
}

// The counterpart to the refused allow_writes above: the same switch is accepted once user and
// password are set. The added lines again continue [broker].
TEST(GatewayConfig, WritesWithTheGatewaysOwnLoginAreAllowed) {
    Problems problems;
    ParseConfig(std::string(kMinimal) + "user = gate\npassword = pw\n[gateway]\nallow_writes=yes\n",
                "g.ini", false, problems);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// Here the file is read from disk, so its real permissions decide. With 0644 other users can read
// the password and it is reported; with 0640 only owner and group can, which is accepted.
TEST(GatewayConfig, TheFilesModeDecidesAboutThePassword) {
    TempDir dir("vemra-gwcfg");
    const std::string path = dir.file("gateway.ini");
    WriteBytes(path, std::string(kMinimal) + "user = gate\npassword = pw\n");
    ::chmod(path.c_str(), 0644);
    Problems open;
    gateway::ReadConfig(path, open);
    ASSERT_EQ(open.size(), 1u) << Joined(open);
    // The message contains the command that cures the problem, complete with the path.
    EXPECT_NE(open[0].find("chmod o-rwx " + path), std::string::npos) << open[0];
    ::chmod(path.c_str(), 0640);
    Problems closed;
    gateway::ReadConfig(path, closed);
    EXPECT_TRUE(closed.empty()) << Joined(closed);
    Problems missing;
    gateway::ReadConfig(dir.file("none.ini"), missing);
    // A file that cannot be read gives just this one message, without a further list of missing
    // keys.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].find("cannot be read"), std::string::npos);
}
