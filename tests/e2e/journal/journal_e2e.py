#!/usr/bin/env python3
"""The window's journal on the real program under Xvfb against the simulated bus.

Scenarios:
  road   connect by the manual search, raise an alarm on zone 3 and clear it, cut the bus and
         restore it, change zone 3's sensitivity and save: vemra-cli journal --json, run in the
         same folder, lists the connect, the alarm (zone, start, end, peak, threshold) with the
         20 s of levels around it, link lost and back, the write with old and new values and the
         save, in order. Ctrl+J opens the journal screen with the alarm's plot (screenshot).
  kill   kill -9 of the program while it journals an alarm every second over a line with random
         faults: the file passes PRAGMA integrity_check and holds the alarms of that time.

Screenshots go to the folder given by --shots.
"""

import json
import os
import sqlite3
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "road"))
from e2elib import Failure, arguments, missing_tool, run  # noqa: E402
from road_e2e import RoadTest  # noqa: E402


class JournalTest(RoadTest):
    def send(self, sim, *commands):
        sim.stdin.write("".join(c + "\n" for c in commands))
        sim.stdin.flush()

    def journal(self, folder):
        """vemra-cli journal --json as a user runs it in the program's folder."""
        out = subprocess.run([self.args.cli, "journal", "--json"], cwd=folder, env=self.x_env(),
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise Failure("vemra-cli journal failed: " + out.stdout + out.stderr)
        return json.loads(out.stdout)["events"]

    def road(self):
        print("scenario: alarm, cut bus, edit and save, read back with the companion")
        sim, app, folder = self.connect_manually("journal")
        # The levels before the alarm reach back 10 s only when polling ran that long.
        time.sleep(11)
        self.send(sim, "level 1 3 110", "alarm 1 3 on")
        time.sleep(1.5)
        self.send(sim, "level 1 3 120")
        time.sleep(1.0)
        self.send(sim, "alarm 1 3 off", "level 1 3 auto")
        time.sleep(1.0)
        self.send(sim, "fault 1 silent on")
        time.sleep(2.0)
        self.send(sim, "fault 1 silent off")
        time.sleep(2.0)
        self.click("imSetting")
        self.wait_frames(sim, "01 03 22", 2, "the settings-mode request")
        time.sleep(0.5)
        self.click("shZone3_1", dy=5)  # near the frame's top: a step up
        self.wait_frames(sim, "01 03 1A", 1, "the sensitivity write")
        self.click("imSaveSetting")
        self.wait_frames(sim, "01 03 22", 3, "the save")
        time.sleep(6)  # the read-back after the save, and the 10 s after the alarm's start

        events = self.journal(folder)
        kinds = [e["kind"] for e in events]
        print("  journal:", " ".join(kinds))
        writes = [e["details"] for e in events if e["kind"] == "write"]
        order = [kinds.index("connect"), kinds.index("alarm"), kinds.index("link-lost"),
                 kinds.index("link-back")]
        self.check(order == sorted(order), "connect, alarm, link lost and link back in order")
        alarm = events[kinds.index("alarm")]
        a = alarm["alarm"]
        self.check(a["zone"] == 3 and a["end"] is not None and a["peak"] == 120 and
                   a["threshold"] > 0, "the alarm: zone 3, an end, peak 120, threshold %s"
                   % a["threshold"])
        levels = alarm["levels"]
        span = (levels[-1]["timeMs"] - levels[0]["timeMs"]) / 1000.0
        before = (alarm["timeMs"] - levels[0]["timeMs"]) / 1000.0
        self.check(span >= 19.0 and 9.0 <= before <= 10.0,
                   "%d level samples over %.1f s, %.1f s of them before the start"
                   % (len(levels), span, before))
        whats = [w["what"] for w in writes]
        self.check(whats[:4] == ["settings-mode", "sensitivity", "save", "verified-save"],
                   "the writes in order: " + ", ".join(whats))
        sens = writes[1]
        self.check(sens["zones"] == [1, 2, 3, 4] and sens["old"][2] != sens["new"][2] and
                   sens["confirmed"], "zone 3's sensitivity %s -> %s, confirmed"
                   % (sens["old"][2], sens["new"][2]))
        self.check(kinds.index("link-back") < kinds.index("write"), "the writes after link back")

        self.shot("journal-working-screen")
        # The pointer gives the focus (no window manager runs); the keys go to the window under it.
        self.click("shState")
        self.xdotool("key", "ctrl+j")
        screen = self.wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name",
                                                    "^Journal$").split(), 10, "the journal screen")
        time.sleep(1.0)
        self.shot("journal-screen")
        self.check(bool(screen), "Ctrl+J opened the journal screen")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)

    def kill(self):
        print("scenario: kill -9 during heavy journaling")
        sim, app, folder = self.connect_manually("kill")
        self.send(sim, "random-faults on")
        started = time.time()
        for i in range(6):
            self.send(sim, "alarm 1 %d on" % (1 + i % 12))
            time.sleep(0.5)
            self.send(sim, "alarm 1 %d off" % (1 + i % 12))
            time.sleep(0.5)
        app.kill()
        app.wait(10)
        self.send(sim, "random-faults off")
        path = os.path.join(folder, "journal.sqlite")
        db = sqlite3.connect(path)
        check = db.execute("PRAGMA integrity_check").fetchone()[0]
        alarms = db.execute("SELECT e.time_ms, a.zone FROM events e JOIN alarms a "
                            "ON a.event_id = e.id WHERE e.time_ms >= ?",
                            (int(started * 1000),)).fetchall()
        db.close()
        self.check(check == "ok", "PRAGMA integrity_check says " + check)
        # Random faults may hide an alarm's first reading from the window, never all of them.
        self.check(len(alarms) >= 4, "%d of the 6 alarms are in the journal" % len(alarms))
        for name, q in list(self.processes):
            if q is app:
                self.processes.remove((name, q))
        self.stop(sim)


def main():
    args = arguments(__doc__, ["vemra", "sim", "cli", "probe", "runtime", "shots"],
                     scenarios=["road", "kill"])
    if missing_tool("journal_e2e", ("Xvfb", "xdotool", "import")):
        return 77  # skipped

    def body(test):
        test.probe_layout()
        test.start_xvfb()
        runs = {"road": test.road, "kill": test.kill}
        for name in args.scenarios:
            runs[name]()

    return run("journal_e2e", lambda: JournalTest(args), body)


if __name__ == "__main__":
    sys.exit(main())
