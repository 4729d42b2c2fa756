#!/usr/bin/env python3
"""The real program under Xvfb against the simulated bus: the places a new user could get stuck.

Scenarios:
  switch   another detector chosen in the selection form (by keys), the adapter unplugged and
           plugged back in: the chosen detector is polled again within 3 s; then Disconnect and a
           manual search for a detector on another port connects it.
  wizard   the setup wizard on a detector that puts its stored values back when it leaves settings
           mode without storing: a step-1 handle step (one still inside its 400 ms at Next) is
           what Save stores; a later enter and cancel, which brings the stored values back, shows
           them on the bus.
  refuse   a detector that refuses mode writes: Save leaves the settings layout up and says so;
           a detector whose answer to the enter never comes: closing the window asks with worded
           buttons and takes it out of settings mode.
  keys     a first start to a connected detector on COM3, logic number 1, with Tab, typing,
           arrow and Return only; a screenshot after each step shows the focus.

Screenshots go to the folder given by --shots. Every process started here is stopped, and every
temporary folder removed, on every way out.
"""

import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2elib  # noqa: E402
from e2elib import FIRST_RUN, Failure, Harness, arguments, missing_tool, run  # noqa: E402

# The controls this script clicks besides the ones every script probes.
EXTRA_CONTROLS = ["imSelect", "imDisconnect", "imSetupWizzard", "imWizzardNext", "imCancel",
                  "lbModeNotice", "pnZones"]


class RecoveryTest(Harness):
    # ---- processes ------------------------------------------------------------------------------
    def start_bus(self, port_map, com, detectors):
        os.makedirs(port_map, exist_ok=True)
        argv = [self.args.sim, "--com", str(com), "--map", port_map, "--exclusive"]
        for d in detectors:
            argv += ["--detector", d]
        sim = self.start("vemra-sim", argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, bufsize=1)
        sim.lines = queue.Queue()
        threading.Thread(target=lambda: [sim.lines.put(l) for l in sim.stdout], daemon=True).start()
        sim.com = com
        banner = self.read_line(sim, 10)
        if not banner.startswith("vemra-sim: COM%d" % com):
            raise Failure("the simulator did not start: " + banner)
        return sim

    @staticmethod
    def read_line(p, timeout):
        try:
            return p.lines.get(timeout=timeout).rstrip("\n")
        except queue.Empty:
            raise Failure("no output from the simulator")

    def command(self, sim, text):
        sim.stdin.write(text + "\n")
        sim.stdin.flush()

    def requests(self, sim):
        """The requests the bus received, without checksums, in order."""
        self.command(sim, "log")
        self.command(sim, "status")
        out = []
        while True:
            line = self.read_line(sim, 10)
            if line.startswith("COM%d " % sim.com):
                break
            m = re.search(r"bit/s  request  ((?:[0-9A-F]{2} ?)+?)(?:  |$)", line)
            if m:
                out.append(" ".join(m.group(1).split()[:-1]))
        self.drain(sim)
        return out

    def status(self, sim):
        self.command(sim, "status")
        lines = [self.read_line(sim, 10)]
        lines += self.drain(sim)
        return lines

    @staticmethod
    def drain(sim):
        rest = []
        while True:
            try:
                rest.append(sim.lines.get(timeout=0.3).rstrip("\n"))
            except queue.Empty:
                return rest

    def sensitivities(self, sim):
        for line in self.status(sim):
            if line.strip().startswith("sensitivities"):
                return [int(v) for v in line.split()[1:]]
        raise Failure("the simulator's status has no sensitivities")

    def settings_mode_on(self, sim):
        return any("settings mode on" in l for l in self.status(sim))

    def start_program(self, name, port_map):
        folder = os.path.join(self.tmp, name + "-run")
        shutil.copytree(self.args.runtime, folder, ignore=FIRST_RUN)
        self.program_log = os.path.join(self.tmp, name + "-vemra.log")
        with open(self.program_log, "w") as log:
            app = self.start("vemra", [self.args.vemra], cwd=folder,
                             env=self.x_env({"VEMRA_PORT_MAP": port_map, "LANG": "C.UTF-8"}),
                             stdout=log, stderr=subprocess.STDOUT)
        self.window = self.wait_for(self.main_windows, 20, "the main window")[0]
        self.origin = self.window_origin(self.window)
        time.sleep(0.5)
        return app, folder

    # ---- input ----------------------------------------------------------------------------------
    def centre(self, control, dx=None, dy=None):
        left, top, width, height = self.layout[control]
        x = left + (dx if dx is not None else width // 2)
        y = top + (dy if dy is not None else height // 2)
        return self.origin[0] + x, self.origin[1] + y

    def click(self, control, dx=None, dy=None):
        x, y = self.centre(control, dx, dy)
        self.xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.1)
        self.xdotool("click", "1")
        time.sleep(0.3)

    def keys(self, *names, pause=0.3):
        for name in names:
            self.xdotool("key", name)
            time.sleep(pause)

    def type(self, text):
        self.xdotool("type", text)
        time.sleep(0.3)

    def wait_request(self, sim, predicate, what, timeout=15, after=0):
        return self.wait_for(lambda: any(predicate(r) for r in self.requests(sim)[after:]),
                             timeout, what)

    def manual_search(self, com, address, sim):
        """From the search-type panel: the manual search for a COM port and logic number."""
        self.click("imManual")
        self.click("imNext")
        self.click("cbManualCOMPort", dx=8)
        self.keys("ctrl+a")
        self.type(str(com))
        self.click("edManualLogicNumber")
        self.type(str(address))
        seen = len(self.requests(sim))
        self.click("imFind")
        self.wait_request(sim, lambda r: r == "%02X 05" % address, "the identification",
                          after=seen)
        time.sleep(0.5)

    def crop_differs(self, first, second, control, box=None):
        """Whether two screenshots differ inside a control (or a box inside it: left, top,
        width, height relative to the control)."""
        left, top, width, height = self.layout[control]
        if box:
            left, top, width, height = left + box[0], top + box[1], box[2], box[3]
        crop = "%dx%d+%d+%d" % (width, height, self.origin[0] + left, self.origin[1] + top)
        r = subprocess.run(["compare", "-metric", "AE", "(", first, "-crop", crop, ")",
                            "(", second, "-crop", crop, ")", "null:"],
                           capture_output=True, text=True, timeout=60)
        try:
            return float(r.stderr.split()[0]) > 0
        except (IndexError, ValueError):
            raise Failure("compare failed: " + r.stderr)

    def pointer_away(self):
        """The pointer over the state strip, where it makes no button show its hover picture."""
        self.xdotool("mousemove", "--sync", str(self.origin[0] + 300), str(self.origin[1] + 20))
        time.sleep(0.3)

    def close_and_answer(self, app, leave):
        """Closes the window; the question box that comes is answered by keys: Tab from its
        default button (keep working) to the other one, then Space."""
        self.close_window()
        box = self.wait_for(lambda: [w for w in self.main_windows() if w != self.window], 10,
                            "the close question")[0]
        time.sleep(0.5)
        self.xdotool("windowfocus", "--sync", box)
        self.shot("r05-close-question")
        if leave:
            self.keys("Tab", "space")
        else:
            self.keys("space")

    # ---- scenarios ------------------------------------------------------------------------------
    def switch_and_way_back(self):
        print("scenario: a switch, the adapter unplugged and back, Disconnect, another port")
        port_map = os.path.join(self.tmp, "switch-map")
        sim = self.start_bus(port_map, 3, ["1:7", "4:8"])
        other = self.start_bus(port_map, 5, ["6:7"])
        app, folder = self.start_program("switch", port_map)
        self.manual_search(3, 1, sim)
        self.click("imManualNext")
        self.wait_request(sim, lambda r: r == "01 04", "polling of detector 1")
        self.click("imSelect")
        time.sleep(0.5)
        # The selection form has the keyboard on its scan button: Return scans the bus.
        self.keys("Return")
        self.wait_for(lambda: "1E 05" in self.requests(sim), 60, "the end of the scan")
        time.sleep(1.0)
        self.shot("w01-select-form-scanned")
        # Round to the close button, then the first address; the arrows reach address 4.
        self.keys("Tab", "Tab", "Right", "Right", "Right", "Right")
        self.shot("w02-select-form-address-4-focus")
        self.keys("Return", pause=2.5)
        self.wait_request(sim, lambda r: r == "04 04", "polling of detector 4")
        self.shot("w03-switched-to-4")

        self.command(sim, "unplug")
        time.sleep(2.5)  # the error timer restarts polling on a port that is gone
        self.shot("w04-unplugged-no-link")
        self.command(sim, "clear-log")
        self.command(sim, "replug")
        replugged = time.monotonic()
        self.wait_for(lambda: "04 04" in self.requests(sim), 3.0,
                      "polling of detector 4 within 3 s of the replug")
        self.check(True, "detector 4 polled again %.1f s after the replug"
                   % (time.monotonic() - replugged))
        time.sleep(1.0)
        self.shot("w05-replugged-polling")
        self.check(all(not r.startswith("01 ") for r in self.requests(sim)),
                   "nothing went to the detector connected before the switch")

        self.click("imDisconnect")
        time.sleep(1.0)
        self.shot("w06-disconnected-search-type")
        self.command(sim, "clear-log")
        time.sleep(0.5)
        self.check(self.requests(sim) == [], "after Disconnect nothing is polled")
        self.manual_search(5, 6, other)
        self.shot("w07-found-on-com5")
        self.click("imManualNext")
        self.wait_request(other, lambda r: r == "06 04", "polling of detector 6 on COM5")
        time.sleep(1.0)
        self.shot("w08-connected-on-com5")
        with open(os.path.join(folder, "options.ini")) as ini:
            text = ini.read()
        self.check("[COM]\nNumber=5" in text.replace("\r", ""), "options.ini holds COM 5")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(other)
        self.stop(sim)

    def wizard_keeps_step_one(self):
        print("scenario: the wizard on a detector that restores its stored values on a leave")
        port_map = os.path.join(self.tmp, "wizard-map")
        sim = self.start_bus(port_map, 3, ["1:7"])
        app, _ = self.start_program("wizard", port_map)
        self.manual_search(3, 1, sim)
        self.click("imSetupWizzard")
        self.wait_request(sim, lambda r: r == "01 03 22 00 A0 00 00", "the wizard's enter")
        time.sleep(0.8)
        self.shot("z01-wizard-step-1")
        # Two steps up on zone 3 go out; a third is still inside its 400 ms when Next is clicked.
        # The clicks are apart in time and place, so none of them counts as a double click.
        self.click("shZone3_1", dx=4, dy=5)
        time.sleep(0.5)
        self.click("shZone3_1", dx=10, dy=5)
        self.wait_request(sim, lambda r: r.startswith("01 03 1A"), "the step-1 write")
        time.sleep(0.8)
        sent = [r for r in self.requests(sim) if r.startswith("01 03 1A")]
        before_next = int(sent[-1].split()[5], 16)
        before = len(self.requests(sim))
        self.click("shZone3_1", dx=16, dy=5)
        self.xdotool("mousemove", "--sync", *map(str, self.centre("imWizzardNext")))
        self.xdotool("click", "1")
        self.wait_request(sim, lambda r: r == "01 03 22 00 80 00 00", "the wizard's leave",
                          after=before)
        time.sleep(2.0)
        self.shot("z02-wizard-step-2")
        log = self.requests(sim)
        writes = [r for r in log if r.startswith("01 03 1A")]
        chosen = [int(v, 16) for v in writes[-1].split()[3:7]]
        self.check(chosen[2] > before_next > 64,
                   "zone 3 was set above its stored 64 (%d before Next), and the step inside its "
                   "400 ms at Next went out too: %s" % (before_next, chosen))
        leave = max(i for i, r in enumerate(log) if r == "01 03 22 00 80 00 00")
        self.check(any(r == "01 02 1A 00 00 00 00" for r in log[leave:]),
                   "the wizard read the sensitivities back after the leave")
        self.check(self.sensitivities(sim)[:4] == chosen,
                   "the detector holds step 1's values again: %s" % self.sensitivities(sim)[:4])
        self.click("imWizzardNext")
        time.sleep(0.5)
        self.shot("z03-wizard-step-3")
        self.click("imSaveSetting")
        self.wait_request(sim, lambda r: r == "01 03 22 00 90 00 00", "the save")
        time.sleep(1.0)
        self.shot("z04-wizard-saved")
        # A plain enter and cancel brings the stored values back into force: they are the user's.
        self.click("imSetting")
        self.wait_for(lambda: self.settings_mode_on(sim), 10, "settings mode")
        time.sleep(0.5)
        self.click("imCancel")
        self.wait_for(lambda: not self.settings_mode_on(sim), 10, "settings mode left")
        time.sleep(0.5)
        self.check(self.sensitivities(sim)[:4] == chosen,
                   "after Save the detector's stored values are what the user set: %s"
                   % self.sensitivities(sim)[:4])
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)

    def refused_and_unanswered(self):
        print("scenario: a detector that refuses mode writes, one whose answer never comes")
        port_map = os.path.join(self.tmp, "refuse-map")
        sim = self.start_bus(port_map, 3, ["1:7"])
        app, _ = self.start_program("refuse", port_map)
        self.manual_search(3, 1, sim)
        self.click("imManualNext")
        self.wait_request(sim, lambda r: r == "01 04", "polling")
        self.click("imSetting")
        self.wait_for(lambda: self.settings_mode_on(sim), 10, "settings mode")
        time.sleep(0.8)
        self.pointer_away()
        settings = self.shot("r01-settings-mode")
        self.command(sim, "fault 1 refusewrites on")
        seen = len(self.requests(sim))
        self.click("imSaveSetting")
        self.wait_request(sim, lambda r: r == "01 03 22 00 B0 00 00", "the save", after=seen)
        time.sleep(1.0)
        self.pointer_away()
        refused = self.shot("r02-save-refused")
        self.check(self.settings_mode_on(sim), "the detector stayed in settings mode")
        self.check(self.crop_differs(settings, refused, "pnZones", (0, 0, 600, 26)),
                   "the zone panel's top line says the save was refused")
        self.check(not self.crop_differs(settings, refused, "imSaveSetting"),
                   "the settings layout (Save) stays; the monitoring layout is not shown")
        # The detector takes writes again; Cancel leaves settings mode.
        self.command(sim, "fault 1 refusewrites off")
        self.click("imCancel")
        self.wait_for(lambda: not self.settings_mode_on(sim), 10, "settings mode left")
        time.sleep(0.8)
        self.shot("r03-cancelled")

        # Now the enter's answer never comes: the detector is in settings mode, the screen
        # cannot know.
        self.command(sim, "hold-writes 1 on")
        self.click("imSetting")
        self.wait_for(lambda: self.settings_mode_on(sim), 10, "the detector in settings mode")
        time.sleep(0.5)
        self.shot("r04-enter-unanswered")
        self.close_and_answer(app, leave=True)
        status = self.wait_exit(app, 15)
        self.check(status == 0, "the program ended with status %d" % status)
        self.check(not self.settings_mode_on(sim),
                   "closing with the enter unanswered took the detector out of settings mode")
        self.stop(sim)

    def keyboard_first_start(self):
        print("scenario: a first start to a connected detector with keys only")
        port_map = os.path.join(self.tmp, "keys-map")
        sim = self.start_bus(port_map, 3, ["1:7"])
        app, folder = self.start_program("keys", port_map)
        self.xdotool("windowfocus", "--sync", self.window)
        # The search-type panel: Next has the focus; the two radio pictures are one tab stop.
        self.keys("shift+Tab")
        self.shot("y01-search-type-check-focus")
        self.keys("shift+Tab")
        self.shot("y02-search-type-radio-focus")
        self.keys("Down")
        self.shot("y03-manual-chosen")
        self.keys("Tab")
        self.shot("y04-do-not-ask-focus")
        self.keys("Tab")
        self.shot("y05-next-focus")
        self.keys("Return", pause=0.6)
        self.shot("y06-manual-search-com-focus")
        self.type("3")
        self.shot("y07-com-typed")
        self.keys("Tab")
        self.shot("y08-logic-number-focus")
        self.type("1")
        self.shot("y09-logic-number-typed")
        self.keys("Return")
        self.wait_request(sim, lambda r: r == "01 05", "the identification")
        time.sleep(0.6)
        self.shot("y10-found-next-focus")
        self.keys("Return")
        self.wait_request(sim, lambda r: r == "01 04", "polling")
        time.sleep(1.0)
        self.shot("y11-connected-settings-focus")
        log = self.requests(sim)
        self.check(log[0] == "01 05" and "01 04" in log,
                   "Find and Next reached detector 1 on COM3 and it is polled")
        with open(os.path.join(folder, "options.ini")) as ini:
            text = ini.read().replace("\r", "")
        self.check("[COM]\nNumber=3" in text and "[Address]\nNumber=1" in text,
                   "options.ini holds COM 3 and logic number 1")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)


def main():
    args = arguments(__doc__, ["vemra", "sim", "probe", "runtime", "shots"],
                     scenarios=["switch", "wizard", "refuse", "keys"])
    if missing_tool("recovery_e2e", ("Xvfb", "xdotool", "import", "compare")):
        return 77  # skipped
    e2elib.CONTROLS = e2elib.CONTROLS[:-5] + EXTRA_CONTROLS + e2elib.CONTROLS[-5:]

    def body(test):
        test.probe_layout()
        test.start_xvfb()
        runs = {"switch": test.switch_and_way_back, "wizard": test.wizard_keeps_step_one,
                "refuse": test.refused_and_unanswered, "keys": test.keyboard_first_start}
        for name in args.scenarios:
            runs[name]()

    return run("recovery_e2e", lambda: RecoveryTest(args), body)


if __name__ == "__main__":
    sys.exit(main())
