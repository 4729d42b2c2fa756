#!/usr/bin/env python3
"""The real program under Xvfb against the simulated bus, driven with xdotool.

Scenarios:
  manual   the typical road: manual search for COM3 / logic number 1, Find, Next, polling; the
           bus must have seen exactly the identify, the connect's reads and then poll passes, the
           bars must move, and options.ini must hold the port and address.
  auto     the automatic search over a bus with two supported detectors and an unsupported one.
  close    closing the window during the automatic search ends the program at once and cleanly.
  term     SIGTERM in settings mode: the detector is taken out of settings mode first, no
           question is asked, and the status is 0.
  termsave SIGTERM while the detector holds back its reply to Save: the program ends with status
           0 within three exchange time-outs, the detector out of settings mode, nothing asked.
  termenter SIGTERM while the reply to the settings-mode request is held: the leave still goes out.
  termbox  SIGTERM while the start-up error box (no language file) is open: status 0.
  keys     the editing road twice: with the mouse (manual search, Find, Next, Settings, one step up
           on zone 3, Save, Options, German, close) and with keys only (Tab, Enter, Space, the
           arrows, Esc); the bus must see the same frames both times. Screenshots show the
           focus on every screen of the key road.
  speed    bus speed 9600 chosen in the options dialog, quit, a new start with the same
           options.ini: Find and Next reach the detector, which kept its speed, and it is polled
           at 9600 bit/s.

Screenshots go to the folder given by --shots. Every process started here is stopped, and every
temporary folder removed, on every way out (also on SIGTERM from ctest's timeout).
"""

import configparser
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2elib import (FIRST_RUN, Failure, Harness, arguments, missing_tool, run,  # noqa: E402
                    send_delete_window)

# Poll passes: state, levels of zones 1-4, 5-8, 9-12 (without their checksums).
POLL_REQUESTS = {"01 04", "01 02 10 00 00 00 00", "01 02 11 00 00 00 00", "01 02 12 00 00 00 00"}


class RoadTest(Harness):
    # ---- one run of the program -----------------------------------------------------------------
    def start_bus(self, name, detectors):
        port_map = os.path.join(self.tmp, name + "-map")
        os.makedirs(port_map)
        argv = [self.args.sim, "--com", "3", "--map", port_map, "--exclusive"]
        for d in detectors:
            argv += ["--detector", d]
        sim = self.start("vemra-sim", argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, bufsize=1)
        # A reader thread, because select() cannot see lines already in the pipe's buffer.
        sim.lines = queue.Queue()
        threading.Thread(target=lambda: [sim.lines.put(l) for l in sim.stdout], daemon=True).start()
        banner = self.read_line(sim, 10)
        if not banner.startswith("vemra-sim: COM3"):
            raise Failure("the simulator did not start: " + banner)
        sim.port_map = port_map
        return sim, port_map

    @staticmethod
    def read_line(p, timeout):
        try:
            return p.lines.get(timeout=timeout).rstrip("\n")
        except queue.Empty:
            raise Failure("no output from the simulator")

    def bus_log(self, sim):
        """The requests the bus received, as hex texts with their checksum, in order."""
        return [frame for _, kind, frame in self.bus_entries(sim) if kind == "request"]

    def bus_entries(self, sim):
        """(bit rate, "request" or "garbage", hex text) of everything the bus received, in order;
        bytes sent at a rate no detector listens at are garbage."""
        sim.stdin.write("log\nstatus\n")
        sim.stdin.flush()
        requests = []
        while True:
            line = self.read_line(sim, 10)
            if line.startswith("COM3 "):  # the status that follows the log
                break
            m = re.search(r"(\d+) bit/s  (request|garbage)  ((?:[0-9A-F]{2} ?)+?)(?:  |$)", line)
            if m:
                requests.append((int(m.group(1)), m.group(2), m.group(3).strip()))
        while True:  # the rest of the status
            try:
                sim.lines.get(timeout=0.2)
            except queue.Empty:
                break
        return requests

    def start_program(self, name, port_map, folder=None):
        """Starts the program in a fresh copy of the runtime folder, or again in a given one."""
        if folder is None:
            folder = os.path.join(self.tmp, name + "-run")
            shutil.copytree(self.args.runtime, folder, ignore=FIRST_RUN)
        # Its messages go to a file: an unread pipe could fill up and stall the program.
        self.program_log = os.path.join(self.tmp, name + "-vemra.log")
        with open(self.program_log, "w") as log:
            app = self.start("vemra", [self.args.vemra], cwd=folder,
                             env=self.x_env({"VEMRA_PORT_MAP": port_map}),
                             stdout=log, stderr=subprocess.STDOUT)
        self.window = self.wait_for(self.main_windows, 20, "the main window")[0]
        self.origin = self.window_origin(self.window)
        time.sleep(0.5)  # first paint
        return app, folder

    def centre(self, control, dx=None):
        left, top, width, height = self.layout[control]
        x = left + (dx if dx is not None else width // 2)
        return self.origin[0] + x, self.origin[1] + top + height // 2

    def click(self, control, dx=None, dy=None, origin=None):
        if origin is None:
            x, y = self.centre(control, dx)
        else:  # a control of another window, whose origin on the screen is given
            left, top, width, height = self.layout[control]
            x = origin[0] + left + (dx if dx is not None else width // 2)
            y = origin[1] + top + height // 2
        if dy is not None:
            y = self.origin[1] + self.layout[control][1] + dy if origin is None else y
        self.xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.1)
        self.xdotool("click", "1")
        time.sleep(0.3)

    def bars_differ(self, first, second):
        left, top, _, height = self.layout["shZone1_1"]
        right = self.layout["shZone12_1"][0] + self.layout["shZone12_1"][2]
        crop = "%dx%d+%d+%d" % (right - left, height, self.origin[0] + left, self.origin[1] + top)
        r = subprocess.run(["compare", "-metric", "AE", "(", first, "-crop", crop, ")",
                            "(", second, "-crop", crop, ")", "null:"],
                           capture_output=True, text=True, timeout=60)
        try:
            return float(r.stderr.split()[0]) > 0
        except (IndexError, ValueError):
            raise Failure("compare failed: " + r.stderr)

    def next_to_working_screen(self, sim, requests, shot, later_shot):
        """Next on the search panel: polling starts and the bars move between two screenshots."""
        self.click("imManualNext")
        self.wait_for(lambda: len(self.bus_log(sim)) >= requests, 15, "polling")
        time.sleep(1.0)
        a = self.shot(shot)
        time.sleep(1.0)
        b = self.shot(later_shot)
        self.check(self.bars_differ(a, b), "the bars move between two screenshots a second apart")

    def focused_window_origin(self):
        """Where the window that has the keyboard lies on the screen."""
        return self.window_origin(self.xdotool("getwindowfocus").strip())

    def answer_confirmation(self):
        """Presses the action button of the question box that asks before hardware changes: Tab
        from its default button (Cancel) to the action, then Space."""
        box = self.wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name",
                                                 "^Confirmation$").split(), 10,
                            "the confirmation box")[0]
        time.sleep(0.4)
        self.xdotool("windowfocus", "--sync", box)
        self.shot("s01b-speed-confirmation")
        self.keys("Tab", "space")

    def keys(self, *names, pause=0.25):
        for name in names:
            self.xdotool("key", name)
            time.sleep(pause)

    def edit_frames(self, sim):
        """The bus requests other than poll passes, without checksums, in order."""
        stripped = [" ".join(r.split()[:-1]) for r in self.bus_log(sim)]
        return [r for r in stripped if r not in POLL_REQUESTS]

    def wait_frames(self, sim, prefix, count, what):
        self.wait_for(lambda: sum(r.startswith(prefix) for r in self.edit_frames(sim)) >= count,
                      15, what)


    # ---- scenarios ------------------------------------------------------------------------------
    def sim_status(self, sim):
        """The simulator's status lines."""
        sim.stdin.write("status\n")
        sim.stdin.flush()
        lines = [self.read_line(sim, 10)]
        while True:
            try:
                lines.append(sim.lines.get(timeout=0.3).rstrip("\n"))
            except queue.Empty:
                return lines

    def type_manual_address(self):
        """COM3 and logic number 1 typed into the manual search panel with the mouse and keys."""
        self.click("cbManualCOMPort", dx=8)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "3")
        self.click("edManualLogicNumber")  # selects the whole text
        self.xdotool("type", "1")

    def connect_manually(self, name):
        """Manual search for COM3 / logic number 1, Find and Next, with no screenshots."""
        sim, port_map = self.start_bus(name, ["1:7"])
        app, folder = self.start_program(name, port_map)
        self.click("imManual")
        self.click("imNext")
        self.type_manual_address()
        self.click("imFind")
        self.wait_for(lambda: "01 05 FB" in self.bus_log(sim), 10, "the identification")
        time.sleep(0.5)
        self.click("imManualNext")
        self.wait_for(lambda: len(self.bus_log(sim)) >= 14, 15, "polling")
        return sim, app, folder

    def terminate_in_settings_mode(self):
        print("scenario: SIGTERM while the detector is in settings mode")
        sim, app, _ = self.connect_manually("term")
        self.click("imSetting")
        enter, leave = "01 03 22 00 A0 00 00", "01 03 22 00 80 00 00"
        self.wait_for(lambda: any("settings mode on" in l for l in self.sim_status(sim)), 15,
                      "the detector in settings mode")
        time.sleep(0.5)
        self.shot("12-settings-mode-before-sigterm")
        before = [" ".join(r.split()[:-1]) for r in self.bus_log(sim)]
        app.send_signal(signal.SIGTERM)
        status = self.wait_exit(app, 10)
        self.check(status == 0, "the program ended with status %d on SIGTERM" % status)
        after = [" ".join(r.split()[:-1]) for r in self.bus_log(sim)]
        self.check(enter in before and leave in after[len(before):],
                   "the leave-settings-mode byte went out after the signal")
        self.check(any("settings mode off" in l for l in self.sim_status(sim)),
                   "the simulator reports settings mode left")
        self.stop(sim)

    def terminate_during_held_save(self):
        print("scenario: SIGTERM while the reply to Save is held back")
        sim, app, _ = self.connect_manually("termsave")
        self.click("imSetting")
        self.wait_for(lambda: any("settings mode on" in l for l in self.sim_status(sim)), 15,
                      "the detector in settings mode")
        time.sleep(0.5)
        sim.stdin.write("hold-writes 1 on\n")
        sim.stdin.flush()
        self.click("imSaveSetting")
        save = "01 03 22 00 B0 00 00"
        self.wait_for(lambda: save in [" ".join(r.split()[:-1]) for r in self.bus_log(sim)], 10,
                      "the save on the wire")
        started = time.monotonic()
        app.send_signal(signal.SIGTERM)
        # The save's exchange (600 ms), then the leave and its repetition (600 ms each).
        status = self.wait_exit(app, 5)
        took = time.monotonic() - started
        self.check(status == 0, "the program ended with status %d on SIGTERM" % status)
        print("  the stop took %.2f s" % took)
        frames = [" ".join(r.split()[:-1]) for r in self.bus_log(sim)]
        self.check(frames[-1] == "01 03 22 00 80 00 00", "the leave went out last: " + frames[-1])
        self.check(any("settings mode off" in l for l in self.sim_status(sim)),
                   "the simulator reports settings mode left")
        self.stop(sim)

    def terminate_during_held_enter(self):
        print("scenario: SIGTERM while the reply to the settings-mode request is held back")
        sim, app, _ = self.connect_manually("termenter")
        sim.stdin.write("hold-writes 1 on\n")
        sim.stdin.flush()
        self.click("imSetting")
        enter = "01 03 22 00 A0 00 00"
        self.wait_for(lambda: enter in [" ".join(r.split()[:-1]) for r in self.bus_log(sim)], 10,
                      "the enter on the wire")
        # The detector is in settings mode, the program has not heard so yet.
        self.check(any("settings mode on" in l for l in self.sim_status(sim)),
                   "the simulator took the enter")
        app.send_signal(signal.SIGTERM)
        status = self.wait_exit(app, 5)
        self.check(status == 0, "the program ended with status %d on SIGTERM" % status)
        frames = [" ".join(r.split()[:-1]) for r in self.bus_log(sim)]
        self.check(frames[-1] == "01 03 22 00 80 00 00", "the leave went out last: " + frames[-1])
        self.check(any("settings mode off" in l for l in self.sim_status(sim)),
                   "the simulator reports settings mode left")
        self.stop(sim)

    def terminate_at_start_up_box(self):
        print("scenario: SIGTERM at the start-up error box")
        sim, port_map = self.start_bus("termbox", ["1:7"])
        folder = os.path.join(self.tmp, "termbox-run")
        shutil.copytree(self.args.runtime, folder, ignore=FIRST_RUN)
        for name in os.listdir(os.path.join(folder, "Lang")):
            os.remove(os.path.join(folder, "Lang", name))
        self.program_log = os.path.join(self.tmp, "termbox-vemra.log")
        with open(self.program_log, "w") as log:
            app = self.start("vemra", [self.args.vemra], cwd=folder,
                             env=self.x_env({"VEMRA_PORT_MAP": port_map}),
                             stdout=log, stderr=subprocess.STDOUT)
        box = self.wait_for(lambda: [w for w in self.xdotool("search", "--onlyvisible", "--name",
                                                             ".").split()
                                     if w not in self.main_windows()], 20, "the error box")
        time.sleep(0.5)
        self.shot("termbox-error-box")
        self.check(bool(box), "a box is open at start-up")
        app.send_signal(signal.SIGTERM)
        status = self.wait_exit(app, 5)
        self.check(status == 0, "the program ended with status %d at the box" % status)
        self.stop(sim)

    def manual_road(self):
        print("scenario: manual search, Find, Next, polling")
        sim, port_map = self.start_bus("manual", ["1:7"])
        app, folder = self.start_program("manual", port_map)
        self.shot("01-search-type")
        self.click("imManual")
        self.click("imNext")
        self.shot("02-manual-search")
        self.click("imFind")  # a first run proposes COM 0
        time.sleep(0.3)
        self.shot("03-manual-com-below-1")
        self.type_manual_address()
        time.sleep(0.3)
        self.shot("04-manual-input")
        self.click("imFind")
        self.wait_for(lambda: "01 05 FB" in self.bus_log(sim), 10, "the identification")
        time.sleep(0.5)
        self.shot("05-manual-found")
        self.next_to_working_screen(sim, 14, "06-working-screen", "07-working-screen-later")

        log = self.bus_log(sim)
        connect = ["01 05", "01 03 22 00 80 00 00", "01 03 15 5A 5A 5A 5A", "01 03 16 5A 5A 5A 5A",
                   "01 03 17 5A 5A 5A 5A", "01 02 21 00 00 00 00", "01 02 1A 00 00 00 00",
                   "01 02 1B 00 00 00 00", "01 02 1C 00 00 00 00"]
        stripped = [" ".join(r.split()[:-1]) for r in log]
        self.check(log[0] == "01 05 FB", "the identification went out as 01 05 FB")
        self.check(stripped[:len(connect)] == connect,
                   "the connect's exchanges came in order: " + " | ".join(stripped[:len(connect)]))
        poll = ["01 04", "01 02 10 00 00 00 00", "01 02 11 00 00 00 00", "01 02 12 00 00 00 00"]
        rest = stripped[len(connect):]
        self.check(len(rest) >= 8 and all(r == poll[i % 4] for i, r in enumerate(rest)),
                   "then only poll passes (state, zones 1-4, 5-8, 9-12): %d requests" % len(rest))

        ini = configparser.ConfigParser()
        ini.read(os.path.join(folder, "options.ini"))
        self.check(ini.get("COM", "Number") == "3" and ini.get("Address", "Number") == "1",
                   "options.ini holds [COM] Number=3 and [Address] Number=1")
        self.check(ini.get("Search", "Type") == "1", "options.ini holds the manual search type")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)

    def auto_search(self):
        print("scenario: automatic search")
        sim, port_map = self.start_bus("auto", ["1:7", "2:24", "5:10"])
        app, folder = self.start_program("auto", port_map)
        self.click("imNext")  # the automatic search is the first run's choice
        self.wait_for(lambda: sum(r.startswith("03 05") or r.startswith("04 05")
                                  for r in self.bus_log(sim)) >= 1, 15, "the search under way")
        self.shot("08-auto-searching")
        self.wait_for(lambda: sum(r.split()[1] == "05" for r in self.bus_log(sim)) >= 32, 40,
                      "the end of the search")
        time.sleep(0.7)
        self.shot("09-auto-found")
        self.keys("Tab")  # from the found list, which has the focus, to Setup wizard
        self.shot("09b-auto-found-wizard-focus")
        self.keys("shift+Tab")
        probes = [r for r in self.bus_log(sim)]
        # Each supported detector's answer is followed by the duplicate check's level reads.
        expected = []
        for a in range(32):
            expected.append("%02X 05 %02X" % (a, crc8([a, 5])))
            if a in (1, 2):
                for sub in (0x10, 0x11, 0x12):
                    frame = [a, 2, sub, 0, 0, 0, 0]
                    expected.append(" ".join("%02X" % b for b in frame + [crc8(frame)]))
        self.check(probes == expected,
                   "every address 0 to 31 was probed once, in order, with the duplicate check")
        self.click("imAutoNext")
        searched = len(expected)
        self.wait_for(lambda: len(self.bus_log(sim)) >= searched + 10 + 4, 15,
                      "the connect and polling")
        after = [" ".join(r.split()[:-1]) for r in self.bus_log(sim)[searched:]]
        self.check(after[0] == "01 05" and after[1] == "01 03 22 00 80 00 00",
                   "Next probes and connects to the first entry, address 1")
        time.sleep(1.0)
        self.shot("10-auto-working-screen")
        ini = configparser.ConfigParser()
        ini.read(os.path.join(folder, "options.ini"))
        self.check(ini.get("COM", "Number") == "0" and ini.get("Address", "Number") == "0",
                   "the automatic search's Next writes no port or address")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)

    def pixel(self, shot, control, dx=None):
        """The colour (#RRGGBB) of a screenshot at the centre of a control."""
        x, y = self.centre(control, dx)
        r = subprocess.run(["convert", shot, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                           capture_output=True, text=True, timeout=60)
        m = re.search(r"#([0-9A-Fa-f]{6})", r.stdout)
        if not m:
            raise Failure("cannot read a pixel: " + r.stdout + r.stderr)
        return "#" + m.group(1).upper()

    def no_detector(self):
        print("scenario: the working screen before any detector answers")
        sim, port_map = self.start_bus("gone", ["1:7"])
        app, _ = self.start_program("gone", port_map)
        self.click("imNext")
        self.wait_for(lambda: sum(r.split()[1] == "05" for r in self.bus_log(sim)) >= 32, 40,
                      "the end of the search")
        time.sleep(0.5)
        sim.stdin.write("unplug\n")  # the adapter is pulled before Next
        sim.stdin.flush()
        time.sleep(0.5)
        self.click("imAutoNext")
        time.sleep(2.5)  # the connect runs on the closed port, then the first poll passes
        shot = self.shot("11-working-screen-no-detector")
        self.check(self.pixel(shot, "shState", dx=20) == "#A0A0A4",
                   "the working screen shows the lost link (grey lamp) with no detector")
        # The search's record has no off-line level (only a successful probe sets 127), so
        # no bar is drawn: the frames stay empty rather than green.
        self.check(self.pixel(shot, "shZone1_1") != "#31C831", "no zone shows a live bar")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)

    def close_during_search(self):
        print("scenario: closing the window during the automatic search")
        sim, port_map = self.start_bus("close", ["0:7"])
        app, _ = self.start_program("close", port_map)
        self.click("imNext")
        self.wait_for(lambda: len(self.bus_log(sim)) >= 2, 15, "the first find")
        self.close_window()
        started = time.monotonic()
        status = self.wait_exit(app, 10)
        self.check(status == 0, "the program ended cleanly, status %d, in %.1f s"
                   % (status, time.monotonic() - started))
        # Identifications only: the find at 0 is followed by the duplicate check's level reads.
        probes = sum(r.split()[1] == "05" for r in self.bus_log(sim))
        self.check(probes <= 4, "the search stopped probing (%d probes in all)" % probes)
        self.stop(sim)

    def mouse_edit_road(self):
        print("scenario: the editing road with the mouse")
        sim, port_map = self.start_bus("mouse-edit", ["1:7"])
        app, folder = self.start_program("mouse-edit", port_map)
        self.click("imManual")
        self.click("imNext")
        self.type_manual_address()
        self.click("imFind")
        self.wait_frames(sim, "01 05", 1, "the identification")
        time.sleep(0.3)
        self.click("imManualNext")
        self.wait_for(lambda: len(self.bus_log(sim)) >= 14, 15, "polling")
        self.click("imSetting")
        self.wait_frames(sim, "01 03 22", 2, "the settings-mode request")
        time.sleep(0.5)
        self.click("shZone3_1", dy=5)  # near the frame's top: a step up
        self.wait_frames(sim, "01 03 1A", 1, "the sensitivity write")
        self.click("imSaveSetting")
        self.wait_frames(sim, "01 03 22", 3, "the save")
        time.sleep(0.5)
        self.click("imOptions")
        time.sleep(0.5)
        self.click("options/lbLanguageCurrent", origin=self.focused_window_origin())
        time.sleep(0.3)
        self.click("options-lang/lbLangDE", origin=self.focused_window_origin())
        time.sleep(0.3)
        self.click("options/imClose", origin=self.focused_window_origin())
        time.sleep(0.3)
        frames = self.edit_frames(sim)
        ini = configparser.ConfigParser()
        ini.read(os.path.join(folder, "options.ini"))
        self.check(ini.get("Lang", "Type") == "2", "the mouse chose German")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)
        return frames

    def key_road(self):
        mouse_frames = self.mouse_edit_road()
        print("scenario: the same road with keys only")
        sim, port_map = self.start_bus("keys", ["1:7"])
        app, folder = self.start_program("keys", port_map)
        self.xdotool("windowfocus", "--sync", self.window)
        self.keys("Tab", "shift+Tab")  # the focus starts on Next and shows once a key is used
        self.shot("k01-search-type-next-focus")
        # The radio pair is one tab stop; the arrow chooses the manual search.
        self.keys("shift+Tab", "shift+Tab", "Down")
        self.shot("k02-search-type-manual-focus")
        self.keys("Tab", "Tab", "Return", pause=0.6)
        self.shot("k03-manual-com-focus")  # the COM port, its text selected
        self.xdotool("type", "3")
        self.keys("Tab")  # the logic number, selected
        self.xdotool("type", "1")
        self.keys("Tab")
        self.shot("k04-manual-input-find-focus")
        self.keys("Return")
        self.wait_frames(sim, "01 05", 1, "the identification")
        time.sleep(0.5)
        self.shot("k05-manual-found-next-focus")
        self.keys("Return")
        self.wait_for(lambda: len(self.bus_log(sim)) >= 14, 15, "polling")
        time.sleep(0.5)
        self.shot("k06-working-screen-settings-focus")
        self.keys("Return")
        self.wait_frames(sim, "01 03 22", 2, "the settings-mode request")
        time.sleep(0.5)
        self.shot("k07-settings-zone-focus")
        self.keys("Right", "Right", "Up")
        self.shot("k08-settings-zone3-stepped")
        self.wait_frames(sim, "01 03 1A", 1, "the sensitivity write")
        self.keys("Tab", "Tab")
        self.shot("k09-settings-save-focus")
        self.keys("Return")
        self.wait_frames(sim, "01 03 22", 3, "the save")
        time.sleep(0.5)
        self.keys("Tab", "Return", pause=0.6)
        self.shot("k10-options-focus")
        self.keys("Tab", "Tab", "Return")
        self.shot("k11-options-language-list")
        self.keys("Right", "Return")
        self.shot("k12-options-german-chosen")
        self.keys("Escape", pause=0.5)
        self.shot("k13-options-closed")
        self.keys("shift+Tab", "shift+Tab", "Return", pause=0.6)
        self.shot("k14-select-form-focus")
        self.keys("Tab", "Tab")  # round to the close button, then the first address
        self.shot("k15-select-form-address-focus")
        self.keys("Escape", pause=0.5)
        key_frames = self.edit_frames(sim)
        ini = configparser.ConfigParser()
        ini.read(os.path.join(folder, "options.ini"))
        self.check(ini.get("Lang", "Type") == "2", "the keys chose German")
        self.check(ini.get("COM", "Number") == "3" and ini.get("Address", "Number") == "1",
                   "the keys stored COM 3 and logic number 1")
        self.check(any(f.startswith("01 03 1A") for f in key_frames) and
                   sum(f.startswith("01 03 22") for f in key_frames) == 3,
                   "the keys sent a sensitivity write, settings mode and save")
        self.check(key_frames == mouse_frames,
                   "the key road sent the mouse road's frames: " + " | ".join(key_frames))
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)

    def stored_speed_after_restart(self):
        print("scenario: a bus speed chosen, quit, and a new start at the stored speed")
        sim, app, folder = self.connect_manually("speed")
        self.click("imOptions")
        time.sleep(0.5)
        self.click("options/lbSpeedCurrent", origin=self.focused_window_origin())
        time.sleep(0.3)
        self.shot("s01-options-speed-list")
        self.click("options-speed/lbSpeed9600", origin=self.focused_window_origin())
        self.answer_confirmation()
        time.sleep(0.3)
        self.shot("s02-options-9600-chosen")
        self.click("options/imClose", origin=self.focused_window_origin())
        self.wait_for(lambda: any(rate == 9600 and kind == "request" and
                                  " ".join(f.split()[:-1]) in POLL_REQUESTS
                                  for rate, kind, f in self.bus_entries(sim)), 15,
                      "polling at 9600 bit/s")
        self.check(any("at 9600 bit/s" in l for l in self.sim_status(sim)),
                   "the detector was switched to 9600 bit/s")
        ini = configparser.ConfigParser()
        ini.read(os.path.join(folder, "options.ini"))
        self.check(ini.get("Speed", "Type") == "3", "options.ini holds [Speed] Type=3")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")

        # The simulator runs on: its detector stays at 9600 bit/s while the tool starts again.
        sim.stdin.write("clear-log\n")
        sim.stdin.flush()
        app, _ = self.start_program("speed-again", sim.port_map, folder=folder)
        self.click("imManual")
        self.click("imNext")
        self.shot("s03-restart-manual-search")
        self.click("imFind")  # the port and logic number come from options.ini
        identify = (9600, "request", "01 05 FB")
        self.wait_for(lambda: identify in self.bus_entries(sim), 10,
                      "the identification at 9600 bit/s")
        time.sleep(0.5)
        self.shot("s04-restart-found")
        self.next_to_working_screen(sim, 16, "s05-restart-working-screen",
                                    "s06-restart-working-screen-later")
        log = self.bus_entries(sim)
        first = log.index(identify)
        self.check(log[:first] == [(1200, "garbage", "01 05 FB")],
                   "Find asked at 1200 bit/s first, unheard: " + repr(log[:first]))
        after = log[first + 1:]
        polls = [" ".join(f.split()[:-1]) for _, _, f in after]
        self.check(all(rate == 9600 and kind == "request" for rate, kind, _ in after) and
                   sum(p in POLL_REQUESTS for p in polls) >= 8,
                   "the connect and the poll passes ran at 9600 bit/s: %d requests" % len(after))
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        self.stop(sim)



def crc8(data):
    crc = 0
    for byte in data:
        for _ in range(8):
            mix = (crc ^ byte) & 1
            crc >>= 1
            if mix:
                crc ^= 0x8C
            byte >>= 1
    return crc



def main():
    args = arguments(__doc__, ["vemra", "sim", "probe", "runtime", "shots"],
                     scenarios=["manual", "auto", "gone", "close", "term", "termsave", "termenter", "termbox",
                                "keys", "speed"])
    if missing_tool("road_e2e", ("Xvfb", "xdotool", "import", "compare")):
        return 77  # skipped

    def body(test):
        test.probe_layout()
        test.start_xvfb()
        runs = {"manual": test.manual_road, "auto": test.auto_search, "gone": test.no_detector,
                "close": test.close_during_search, "term": test.terminate_in_settings_mode,
                "termsave": test.terminate_during_held_save,
                "termenter": test.terminate_during_held_enter,
                "termbox": test.terminate_at_start_up_box,
                "keys": test.key_road, "speed": test.stored_speed_after_restart}
        for name in args.scenarios:
            runs[name]()

    return run("road_e2e", lambda: RoadTest(args), body)


if __name__ == "__main__":
    sys.exit(main())
