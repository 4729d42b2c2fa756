// vemra-gateway over TLS: certificates made with openssl for each test, a real mosquitto with a
// TLS listener beside its plain one (the subscribers use the plain one), and the real program.
#include "Broker.h"
#include "GatewayProcess.h"

#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int k19200 = 4;

// A CA and the certificates it signs, made in a folder of their own. EC keys: quick to make.
class Certificates {
public:
    Certificates() {
        // The CA comes first because the signing steps need its key and certificate, and the chain
        // stops at the first step that fails. "server" names the address the gateway connects to,
        // "elsewhere" has the same signer but another name, and "other-ca" signs none of them.
        ok_ = Ca("ca") &&
              Signed("server", "ca", "127.0.0.1",
                     "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") &&
              Signed("elsewhere", "ca", "elsewhere.example",
                     "subjectAltName=DNS:elsewhere.example\nextendedKeyUsage=serverAuth\n") &&
              Signed("client", "ca", "vemra-gateway", "extendedKeyUsage=clientAuth\n") &&
              Ca("other-ca");
    }
    // Has to be asked before the files are used: File builds a path whether or not openssl made
    // the file.
    bool Ok() const { return ok_; }
    std::string File(const std::string& name) const { return dir_.file(name); }
    std::string Log() const { return ReadBytes(dir_.file("openssl.log")); }

private:
    TempDir dir_{"vemra-certs"};
    bool ok_ = false;

    bool Run(const std::string& args) const {
        // Changing into the folder first lets the commands use bare file names. Output is
        // appended, so the log keeps the messages of all steps and not just the last.
        const std::string command =
            "cd '" + dir_.path() + "' && openssl " + args + " >>openssl.log 2>&1";
        // Zero needs both the cd and openssl to succeed, since && passes on the failure of either.
        return std::system(command.c_str()) == 0;
    }
    bool Ca(const std::string& name) const {
        // With -x509 the request signs itself, and -nodes leaves the key without a passphrase,
        // which would otherwise be prompted for. CA:TRUE and keyCertSign are what allow it to
        // vouch for other certificates.
        return Run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                   "-keyout " +
                   name + ".key -out " + name + ".crt -subj '/CN=" + name +
                   " of a test' -addext basicConstraints=critical,CA:TRUE "
                   "-addext keyUsage=critical,keyCertSign,cRLSign");
    }
    bool Signed(const std::string& name, const std::string& ca, const std::string& cn,
                const std::string& extensions) const {
        // The extensions go in a file for the second command, as x509 -req does not take them from
        // the request by default.
        WriteBytes(dir_.file(name + ".ext"), extensions);
        // Two steps: a key with its request, then the CA's signature on that request.
        // Signed("client", "ca", ...) leaves client.key, client.csr and client.crt beside
        // client.ext. -CAcreateserial makes the CA's serial file when there is none yet.
        return Run("req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
                   ".key -out " + name + ".csr -subj '/CN=" + cn + "'") &&
               Run("x509 -req -in " + name + ".csr -CA " + ca + ".crt -CAkey " + ca +
                   ".key -CAcreateserial -days 2 -out " + name + ".crt -extfile " + name + ".ext");
    }
};

// The broker's plain listener for the test's subscribers, and a TLS one for the gateway.
struct TlsBroker {
    // The server name picks a certificate and its key as a pair. The broker checks client
    // certificates against ca.crt, and insists on one just when requireCertificate is set.
    TlsBroker(const Certificates& certs, bool requireCertificate,
              const std::string& server = "server")
        : tlsPort(FreeTcpPort()),
          broker(false, "listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " +
                            certs.File("ca.crt") + "\ncertfile " + certs.File(server + ".crt") +
                            "\nkeyfile " + certs.File(server + ".key") + "\n" +
                            (requireCertificate ? "require_certificate true\n" : "")) {}
    std::string Log() const { return ReadBytes(broker.Dir() + "/mosquitto.log"); }
    // Must stay declared before broker: members are initialised in this order, and the broker's
    // settings contain the port.
    int tlsPort;
    Broker broker;
};

// The broker text continues the [broker] section, so callers pass bare keys. The host is the
// address that the "server" certificate names, and the two have to stay the same.
std::string Ini(int brokerPort, const std::string& broker) {
    return "[site]\nid = tls-site\n[bus]\nports = 3\nspeed = 19200\ntimeout_ms = 100\n"
           "detectors = 1\n[broker]\nhost = 127.0.0.1\nport = " +
           std::to_string(brokerPort) + "\nreconnect_max_s = 1\n" + broker;
}

class GatewayTlsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so missing certificates show up as
    // openssl's own log and not as a puzzling TLS error.
    void SetUp() override { ASSERT_TRUE(certs.Ok()) << certs.Log(); }
    TestBus bus;
    Certificates certs;
};

} // namespace

TEST_F(GatewayTlsTest, PublishesOverTlsWithTheCaFile) {
    bus.Start({Detector(1, 7, k19200)}, 3);
    TlsBroker tls(certs, false);
    ASSERT_TRUE(tls.broker.Start());
    Subscriber sub(tls.broker.Port(), {"vemra/#"});
    // The user and password are set so that the last check of this test has something to look for
    // in the log.
    GatewayProcess gw(Ini(tls.tlsPort, "user = gate\npassword = s3cret-pw\nca_file = " +
                                           certs.File("ca.crt") + "\n"));
    gw.Start();
    // The gateway is given the TLS port alone, so a status that reaches the subscriber on the
    // plain port has passed through the TLS listener.
    ASSERT_TRUE(sub.WaitFor("vemra/tls-site/status", "online")) << gw.Log() << tls.Log();
    EXPECT_TRUE(sub.WaitFor("vemra/tls-site/COM3/1/state")) << gw.Log();
    EXPECT_TRUE(sub.WaitFor("vemra/tls-site/COM3/1/availability", "online")) << gw.Log();
    // The broker saw it come in on the TLS listener.
    EXPECT_NE(tls.Log().find("New client connected from 127.0.0.1:"), std::string::npos);
    // The port number is what tells the gateway's connection from the subscriber's, which uses the
    // plain port.
    EXPECT_NE(tls.Log().find("on port " + std::to_string(tls.tlsPort)), std::string::npos)
        << tls.Log();
    EXPECT_EQ(gw.Log().find("s3cret-pw"), std::string::npos) << gw.Log();
}

TEST_F(GatewayTlsTest, AClientCertificateIsWhatABrokerRequiringOneLetsIn) {
    bus.Start({Detector(1, 7, k19200)}, 3);
    TlsBroker tls(certs, true);
    ASSERT_TRUE(tls.broker.Start());
    Subscriber sub(tls.broker.Port(), {"vemra/#"});

    // Without a certificate of its own the gateway is turned away at the handshake, and says so.
    {
        GatewayProcess gw(Ini(tls.tlsPort, "ca_file = " + certs.File("ca.crt") + "\n"));
        gw.Start();
        // The gateway keeps running after a failed attempt, so its log is polled for the message
        // instead of waiting for an exit.
        ASSERT_TRUE(WaitUntil([&] { return gw.Log().find("not reached") != std::string::npos; },
                              std::chrono::seconds(5)))
            << gw.Log();
        EXPECT_NE(gw.Log().find("certificate required"), std::string::npos) << gw.Log();
        EXPECT_NE(gw.Log().find("asks for a client certificate: cert_file and key_file"),
                  std::string::npos)
            << gw.Log();
        // Besides proving the refusal, an empty topic here matters for the end of the test: the
        // gateways share one site id, and an earlier status would be taken for the last one's.
        EXPECT_TRUE(sub.On("vemra/tls-site/status").empty());
    }
    // A certificate with a key that is not its own: the client stops before the handshake.
    {
        // Both files are valid and come from the same CA, so the pairing is the one thing wrong.
        GatewayProcess gw(Ini(tls.tlsPort, "ca_file = " + certs.File("ca.crt") +
                                               "\ncert_file = " + certs.File("client.crt") +
                                               "\nkey_file = " + certs.File("server.key") + "\n"));
        gw.Start();
        ASSERT_TRUE(WaitUntil([&] { return gw.Log().find("not reached") != std::string::npos; },
                              std::chrono::seconds(5)))
            << gw.Log();
        EXPECT_NE(gw.Log().find("client key file \"" + certs.File("server.key")), std::string::npos)
            << gw.Log();
        EXPECT_NE(gw.Log().find("key values mismatch"), std::string::npos) << gw.Log();
        EXPECT_TRUE(sub.On("vemra/tls-site/status").empty());
    }

    // The same settings with the matching key. Since the status topic was empty until now, the
    // "online" awaited below comes from this gateway.
    GatewayProcess gw(Ini(tls.tlsPort, "ca_file = " + certs.File("ca.crt") +
                                           "\ncert_file = " + certs.File("client.crt") +
                                           "\nkey_file = " + certs.File("client.key") + "\n"));
    gw.Start();
    ASSERT_TRUE(sub.WaitFor("vemra/tls-site/status", "online")) << gw.Log() << tls.Log();
    EXPECT_TRUE(sub.WaitFor("vemra/tls-site/COM3/1/state")) << gw.Log();
    // Not a word of the private key in the log.
    const std::string key = ReadBytes(certs.File("client.key"));
    // Skips the BEGIN line and takes 40 characters of the key data. A PEM line holds 64, so the
    // piece has no line break that could hide a match.
    const std::string keyLine = key.substr(key.find('\n') + 1, 40);
    EXPECT_EQ(gw.Log().find(keyLine), std::string::npos) << gw.Log();
    // Looks for the PEM header, which the piece of key data above leaves out.
    EXPECT_EQ(gw.Log().find("PRIVATE KEY"), std::string::npos) << gw.Log();
}

TEST_F(GatewayTlsTest, ABrokerCertificateNotTrustedIsRefusedWithNoPlainFallback) {
    bus.Start({Detector(1, 7, k19200)}, 3);
    struct Case {
        const char* what;
        std::string caFile;
        const char* serverCertificate;
    };
    // Each case breaks one half of the check. In the first the certificate names the right host
    // but the gateway is given another CA; in the second the CA is right and the name is not.
    const Case cases[] = {
        {"signed by another CA", certs.File("other-ca.crt"), "server"},
        {"made out to another host", certs.File("ca.crt"), "elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new broker for each case, so its log holds nothing of the case before. It asks for no
        // client certificate, which leaves the gateway as the side that refuses.
        TlsBroker tls(certs, false, c.serverCertificate);
        ASSERT_TRUE(tls.broker.Start());
        Subscriber sub(tls.broker.Port(), {"vemra/#"});
        GatewayProcess gw(Ini(tls.tlsPort, "ca_file = " + c.caFile + "\n"));
        gw.Start();
        // Two attempts (a second apart), both refused for the certificate.
        ASSERT_TRUE(WaitUntil(
            [&] {
                // One copy of the log serves both searches. The second starts one character after
                // the first hit: found at 100, it goes on from 101 and so cannot find the same
                // text again.
                const std::string log = gw.Log();
                const size_t first = log.find("certificate verify failed");
                return first != std::string::npos &&
                       log.find("certificate verify failed", first + 1) != std::string::npos;
            },
            std::chrono::seconds(5)))
            << gw.Log();
        EXPECT_NE(gw.Log().find("broker 127.0.0.1:" + std::to_string(tls.tlsPort) + " not reached"),
                  std::string::npos)
            << gw.Log();
        // One message covers both causes, so the same text is expected in both cases.
        EXPECT_NE(gw.Log().find("not signed by the CA of ca_file '" + c.caFile +
                                "', or does not name 127.0.0.1"),
                  std::string::npos)
            << gw.Log();
        // The absence of a connection is checked from three sides: the gateway's log, the topics
        // on the plain listener, and the broker's log, where the client id would end in the site
        // id.
        EXPECT_EQ(gw.Log().find("connected to broker"), std::string::npos) << gw.Log();
        EXPECT_TRUE(sub.On("vemra/tls-site/status").empty());
        EXPECT_EQ(tls.Log().find("as vemra-gateway-tls-site"), std::string::npos) << tls.Log();
    }
}

TEST(GatewayTlsCheck, MissingOrUnreadableTlsFilesAreNamed) {
    TempDir dir("vemra-gwcheck");
    const std::string path = dir.file("gateway.ini");
    const std::string folder = dir.file("certs"); // a folder, not a file it could read
    std::filesystem::create_directory(folder);
    WriteBytes(dir.file("client.crt"), "-----BEGIN CERTIFICATE-----\n"); // readable: passes
    WriteBytes(path, "[site]\nid = north-gate\n[bus]\nports = 3\n[broker]\nhost = 127.0.0.1\n"
                     "ca_file = " +
                         dir.file("missing-ca.crt") + "\ncert_file = " + dir.file("client.crt") +
                         "\nkey_file = " + folder + "\n");
    // The check needs neither a bus nor a broker, so none is started.
    const GatewayRun run = RunGateway({"--check", "--config", path});
    EXPECT_EQ(run.status, 2);
    // One line for each bad file, the missing CA and the folder given as a key. A third line would
    // mean that the readable certificate was reported too.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_NE(run.err.find("[broker] ca_file: cannot read the file '" + dir.file("missing-ca.crt")),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("[broker] key_file: cannot read the file '" + folder), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("cert_file"), std::string::npos) << run.err;
}
