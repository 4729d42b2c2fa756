#!/usr/bin/env python3
"""The real program under Xvfb on a bus across the network: a real ser2net serves the simulated
bus's pseudo-terminal over RFC 2217 on 127.0.0.1, and a port map entry COM9 (a regular file whose
first line is the address) gives it a COM number.

The manual search for COM9 / logic number 1 finds the detector, Next connects and the bars move;
ser2net is killed: the window shows the lost link; ser2net starts again: the bars move again.
Screenshots go to the folder given by --shots.
"""

import os
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "road"))
from e2elib import Failure, arguments, missing_tool, run  # noqa: E402
from road_e2e import RoadTest  # noqa: E402

SER2NET = "/usr/sbin/ser2net"
NO_LINK_GREY = "#A0A0A4"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    """Whether something listens at 127.0.0.1:port, from the kernel's table (a test connection
    would make ser2net open the device)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                return True
    return False


class NetworkTest(RoadTest):
    def start_server(self, device, port):
        config = os.path.join(self.tmp, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &bus\n"
                    "    accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,%d\n"
                    "    connector: serialdev,%s,1200n81,local\n"
                    "    options:\n      kickolduser: true\n      chardelay: false\n"
                    % (port, device))
        server = self.start("ser2net", [SER2NET, "-n", "-u", "-c", config, "-P",
                                        os.path.join(self.tmp, "ser2net.pid")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for(lambda: listening(port), 10, "ser2net to listen")
        return server

    def road(self):
        print("scenario: manual search and polling through ser2net, the server lost and back")
        sim, port_map = self.start_bus("net", ["1:7"])
        device = os.path.realpath(os.path.join(port_map, "COM3"))
        port = free_port()
        server = self.start_server(device, port)
        with open(os.path.join(port_map, "COM9"), "w") as entry:
            entry.write("rfc2217://127.0.0.1:%d\n" % port)

        app, _ = self.start_program("net", port_map)
        self.click("imManual")
        self.click("imNext")
        self.click("cbManualCOMPort", dx=8)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "9")
        self.click("edManualLogicNumber")
        self.xdotool("type", "1")
        self.click("imFind")
        self.wait_for(lambda: "01 05 FB" in self.bus_log(sim), 10, "the identification")
        time.sleep(0.5)
        self.shot("n01-network-manual-found")
        self.next_to_working_screen(sim, 14, "n02-network-working", "n03-network-working-later")

        server.kill()
        server.wait()
        time.sleep(2.5)
        lost = self.shot("n04-network-server-lost")
        self.check(self.pixel(lost, "shState", dx=20) == NO_LINK_GREY,
                   "a lost server shows the lost link, as an unplugged adapter does")

        seen = len(self.bus_log(sim))
        self.start_server(device, port)
        self.wait_for(lambda: len(self.bus_log(sim)) >= seen + 8, 15, "polling after the restart")
        time.sleep(1.0)
        a = self.shot("n05-network-recovered")
        time.sleep(1.0)
        b = self.shot("n06-network-recovered-later")
        self.check(self.bars_differ(a, b), "after the restart the bars move again")
        self.check(self.pixel(b, "shState", dx=20) != NO_LINK_GREY, "the lamp is lit again")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)


def main():
    args = arguments(__doc__, ["vemra", "sim", "probe", "runtime", "shots"])
    if missing_tool("network_e2e", ("Xvfb", "xdotool", "import", "compare", "convert", SER2NET)):
        return 77  # skipped

    def body(test):
        test.probe_layout()
        test.start_xvfb()
        test.road()

    return run("network_e2e", lambda: NetworkTest(args), body)


if __name__ == "__main__":
    sys.exit(main())
