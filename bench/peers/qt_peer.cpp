// A bus program written the usual blocking QSerialPort way (write, wait for the bytes to leave,
// wait for ready-read until the reply is in), as a peer of the side-by-side exchange benchmark.
#include "bench/peers/PeerProtocol.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Turns the command line into a port and a list of parsed requests, then gives peers::Serve a
// callback that runs one exchange per request index. No event loop runs, so the blocking waits in
// the callback drive all port traffic.
int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DEVICE BITRATE REPLY-LENGTH REQUEST-HEX...\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int bitRate = std::atoi(argv[2]);
    const qsizetype replyLength = std::atoi(argv[3]);
    std::vector<std::vector<uint8_t>> requests;
    for (int i = 4; i < argc; ++i)
        requests.push_back(peers::ParseHex(argv[i]));

    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    // Settings made before open() are applied by it, so the line is configured once for all
    // exchanges.
    port.setBaudRate(bitRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "qt peer: %s: %s\n", argv[1], qPrintable(port.errorString()));
        return 1;
    }
    constexpr int kTimeoutMs = 1000;
    return peers::Serve(requests.size(), [&](size_t index) {
        const std::vector<uint8_t>& request = requests[index];
        port.write(reinterpret_cast<const char*>(request.data()),
                   static_cast<qint64>(request.size()));
        // write() only queues the bytes; this wait pushes them out.
        if (!port.waitForBytesWritten(kTimeoutMs)) return false;
        QByteArray reply;
        // The time-out restarts with each wait: an 8-byte reply arriving as 5 then 3 bytes takes
        // two rounds of up to 1000 ms each. A time-out leaves the reply short, and ReplyValid gets
        // both lengths.
        while (reply.size() < replyLength && port.waitForReadyRead(kTimeoutMs))
            reply += port.readAll();
        return peers::ReplyValid(reinterpret_cast<const uint8_t*>(reply.constData()),
                                 static_cast<size_t>(reply.size()),
                                 static_cast<size_t>(replyLength));
    });
}
