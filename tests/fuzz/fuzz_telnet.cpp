// libFuzzer target: arbitrary bytes from a server through the telnet layer of a network port, in
// pieces of any size: the decoder neither loops nor answers more than once per command it hears,
// and any frame bytes survive escaping and decoding unchanged.
#include "FuzzCheck.h"

#include "link/Telnet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace buslink;

namespace {

// Feeds bytes in pieces of 1 to 8 bytes, the sizes taken from the bytes themselves.
void FeedInPieces(telnet::Client& client, std::span<const uint8_t> bytes, uint8_t seed,
                  std::vector<uint8_t>& data) {
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t piece = std::min<size_t>(1 + (seed + at) % 8, bytes.size() - at);
        client.Feed(bytes.subspan(at, piece), data);
        at += piece;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> input(bytes, size);

    // As a server's stream: one answer of three bytes at most per three-byte command heard, and
    // never more data than bytes.
    size_t subnegotiations = 0;
    telnet::Client client([&](uint8_t, std::span<const uint8_t> payload) {
        ++subnegotiations;
        Check(payload.size() < size);
    });
    client.Start();
    const size_t offers = client.TakeOutput().size();
    std::vector<uint8_t> data;
    FeedInPieces(client, input, bytes[0], data);
    const size_t answers = client.TakeOutput().size();
    Check(offers == 9);
    Check(answers % 3 == 0 && answers <= size);
    Check(data.size() <= size);
    Check(subnegotiations <= size / 5);

    // As frame bytes: escaped and decoded again they are what they were, with nothing to answer.
    std::vector<uint8_t> wire;
    telnet::AppendEscaped(input, wire);
    Check(wire.size() == size + static_cast<size_t>(std::count(input.begin(), input.end(), 0xFF)));
    telnet::Client receiver(nullptr);
    std::vector<uint8_t> back;
    FeedInPieces(receiver, wire, bytes[size - 1], back);
    Check(std::ranges::equal(back, input));
    Check(receiver.TakeOutput().empty());

    // A peer that mirrors whatever the client says, after the input's own commands: the
    // negotiation ends, since a reply goes out only when an option's state changes.
    std::vector<uint8_t> echo = client.TakeOutput();
    for (int round = 0; round < 600 && !echo.empty(); ++round) {
        std::vector<uint8_t> ignored;
        client.Feed(echo, ignored);
        echo = client.TakeOutput();
    }
    Check(echo.empty());
    return 0;
}
