// set-speed: the way back for detectors at an unknown bit rate.
#include "cli/Commands.h"

namespace cli {

int CommandSetSpeed(Session& s) {
    const int rate = *s.options.speedRate;
    const int code = BaudCodeOfRate(rate);
    cli::Json broadcastAt = cli::Json::array();

    // Each detector hears only its own rate, so the change goes out once at every rate they may
    // run at. One that has switched already hears the later broadcasts only at the new rate,
    // and then they tell it what it already does.
    for (int at : DetectorRates()) {
        if (const int opened = s.Open(BaudCodeOfRate(at)); opened != kOk) return opened;
        std::array<uint8_t, 8> buffer;
        // Nobody answers a broadcast; waiting out the reply time keeps the frame whole on the
        // wire before the port changes its rate.
        s.device.BusCommand(buslink::kBroadcastAddress, buslink::kBusSetSpeed,
                            static_cast<uint8_t>(code), buffer);
        s.Close();
        s.out.Text("speed change to " + std::to_string(rate) + " bit/s sent at " +
                   std::to_string(at) + " bit/s");
        broadcastAt.push_back(at);
        // The tool's own speed change closes, waits 100 ms and reopens; the detectors get the
        // same time to switch.
        PauseMs(100);
    }

    cli::Json devices = cli::Json::array();
    const search::ScanResult scan = ScanAtRates(s, {rate}, [&](const search::Found& d) {
        char line[64];
        std::snprintf(line, sizeof line, "%2d  type %3d  ", d.address, d.typeCode);
        s.out.Text(line + ModelText(s.texts, d.typeCode) +
                   (d.supported ? "" : "  (not a supported detector)"));
        devices.push_back(DeviceJson(s.texts, d.address, d.typeCode));
    });
    if (!scan.Opened()) return s.PortError(scan.rates.front().failure, scan.rates.front().error);
    const std::vector<search::Found>& found = scan.found;
    const int n = static_cast<int>(found.size());
    s.out.Text(std::to_string(n) + (n == 1 ? " device answers" : " devices answer") + " on " +
               s.Label() + " at " + std::to_string(rate) + " bit/s");
    cli::Json result = cli::Json::object();
    result["command"] = "set-speed";
    result["port"] = s.Label();
    result["rate"] = rate;
    result["broadcastAt"] = broadcastAt;
    result["devices"] = devices;
    result["found"] = n;
    if (found.empty())
        return s.out.Error(kNoReply, "no-reply",
                           "no device answers at " + std::to_string(rate) + " bit/s", result);
    s.out.Object(result);
    return kOk;
}

} // namespace cli
