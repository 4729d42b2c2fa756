// vemra-gateway --check: what is wrong with a settings file, said plainly, with exit status 2.
#include "GatewayProcess.h"

#include <gtest/gtest.h>

TEST(GatewayCheck, BadPortMissingBrokerAndReadablePasswordAreThreeMessages) {
    TempDir dir("vemra-gwcheck");
    const std::string path = dir.file("gateway.ini");
    // Each fault yields one message: COM101 in the port list, the absent host, and a password in a
    // file that the 0644 below opens to other users.
    WriteBytes(path, "[site]\nid = north-gate\n[bus]\nports = 3, COM101\n[broker]\nuser = gate\n"
                     "password = hunter2\n");
    ::chmod(path.c_str(), 0644);
    const GatewayRun run = RunGateway({"--check", "--config", path});
    EXPECT_EQ(run.status, 2);
    // Counts line ends, so a fourth message or one broken over two lines fails too.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    EXPECT_NE(run.err.find("'COM101' is not a port"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[broker] host is missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("can be read by every user"), std::string::npos) << run.err;
    // The complaint about the password must not repeat its value.
    EXPECT_EQ(run.err.find("hunter2"), std::string::npos);
}

TEST(GatewayCheck, AGoodFileIsReportedReady) {
    TempDir dir("vemra-gwcheck");
    const std::string path = dir.file("gateway.ini");
    WriteBytes(path, "[site]\nid = north-gate\n[bus]\nports = 3, 4\n[broker]\nhost = 127.0.0.1\n"
                     "port = 1883\n");
    // The joined --config=path form; the other tests pass the path as a separate argument.
    const GatewayRun run = RunGateway({"--check", "--config=" + path});
    EXPECT_EQ(run.status, 0) << run.err;
    // The list \"3, 4\" counts as 2 ports, and the report goes to standard output.
    EXPECT_NE(run.out.find("ready for site north-gate, 2 port(s)"), std::string::npos) << run.out;
}

TEST(GatewayCheck, NoPasswordOnTheCommandLine) {
    const GatewayRun run = RunGateway({"--password", "hunter2"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
    // Status 2 also shows the program ran, since RunGateway gives 127 when exec fails and -1 on a
    // signal.
    const GatewayRun missing = RunGateway({"--check", "--config", "/nonexistent/gateway.ini"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/gateway.ini: cannot be read"), std::string::npos);
}
