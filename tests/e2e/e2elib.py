"""What the end-to-end scripts share: their processes, the X server, checks, screenshots, the
program's window and layout, and the way each script starts and ends.

Every process started through a Harness is stopped, and its temporary folder removed, on every way
out (also on SIGTERM from ctest's time-out; should the script be killed outright, its children get
SIGTERM from the kernel).
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINDOW_TITLE = "Config VEMRA sensors v2.04"
# The controls whose places the layout probe reports, as the tests click and look at them.
CONTROLS = [
    "imAuto", "imManual", "imNext", "cbManualCOMPort", "edManualLogicNumber", "imFind",
    "imManualNext", "lbAutoSpisok", "imAutoNext", "shZone1_1", "shZone12_1", "pnManualSearch",
    "pnAutoSearch", "shState", "imSetting", "imSaveSetting", "imOptions", "shZone3_1",
    # The options dialog's controls, relative to the dialog; last, since they open it.
    "options/lbLanguageCurrent", "options/lbSpeedCurrent", "options/imClose",
    "options-lang/lbLangDE", "options-speed/lbSpeed9600",
]


# A copy of the runtime folder for a first start: the demo (scripts/run.sh) keeps its settings in
# the build's runtime folder, and they must not leak into a test.
FIRST_RUN = shutil.ignore_patterns("options.ini")


class Failure(Exception):
    pass


# Children get SIGTERM should the harness itself be killed (ctest's time-out may use SIGKILL).
_prctl = ctypes.CDLL(None, use_errno=True).prctl
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _prctl(PR_SET_PDEATHSIG, signal.SIGTERM)



class Harness:
    def __init__(self, args):
        self.args = args
        self.processes = []  # (name, Popen), stopped in reverse order
        self.tmp = tempfile.mkdtemp(prefix="vemra-e2e-")
        self.display = None
        self.checks = 0
        os.makedirs(args.shots, exist_ok=True)

    # ---- processes ------------------------------------------------------------------------------
    def start(self, name, argv, **kw):
        p = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kw)
        self.processes.append((name, p))
        return p

    def stop(self, p, timeout=5):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for name, q in list(self.processes):
            if q is p:
                self.processes.remove((name, q))

    def cleanup(self):
        for _, p in reversed(list(self.processes)):
            try:
                self.stop(p)
            except Exception:  # keep cleaning up whatever happens
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- checks ---------------------------------------------------------------------------------
    def check(self, ok, what):
        self.checks += 1
        if not ok:
            raise Failure(what)
        print("  ok:", what)

    @staticmethod
    def wait_for(condition, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        raise Failure("timed out waiting for " + what)

    # ---- X server and xdotool -------------------------------------------------------------------
    def start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self.start("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                            "-nolisten", "tcp", "-noreset"],
                   pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        # Xvfb writes the number and the newline separately and stops when the pipe is gone
        # before the second write, so the pipe stays open until the whole line is in.
        answer = b""
        while not answer.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], 20)
            chunk = os.read(read_fd, 64) if ready else b""
            if not chunk:
                os.close(read_fd)
                raise Failure("Xvfb did not start")
            answer += chunk
        os.close(read_fd)
        number = answer.decode().strip()
        if not number.isdigit():
            raise Failure("Xvfb gave no display number")
        self.display = ":" + number

    def x_env(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra or {})
        return env

    def xdotool(self, *argv):
        r = subprocess.run(["xdotool", *argv], env=self.x_env(), capture_output=True, text=True,
                           timeout=20)
        return r.stdout

    def shot(self, name):
        path = os.path.join(self.args.shots, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.x_env(), check=True,
                       timeout=30, capture_output=True)
        print("  screenshot", path)
        return path

    # ---- the program's layout -------------------------------------------------------------------
    def probe_layout(self):
        folder = os.path.join(self.tmp, "probe")
        shutil.copytree(self.args.runtime, folder, ignore=FIRST_RUN)
        empty_map = os.path.join(self.tmp, "probe-map")
        os.makedirs(empty_map)
        open(os.path.join(empty_map, "exclusive"), "w").close()
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VEMRA_PORT_MAP=empty_map)
        out = subprocess.run([self.args.probe, *CONTROLS], cwd=folder, env=env, check=True,
                             capture_output=True, text=True, timeout=60).stdout
        self.layout = {}
        for line in out.splitlines():
            name, *numbers = line.split()
            self.layout[name] = tuple(int(n) for n in numbers)
        missing = set(CONTROLS) - set(self.layout)
        if missing:
            raise Failure("layout probe misses " + ", ".join(sorted(missing)))

    # ---- the program's main window --------------------------------------------------------------
    def main_windows(self):
        """The visible windows titled like the program's main window."""
        return self.xdotool("search", "--onlyvisible", "--name",
                            "^" + re.escape(WINDOW_TITLE) + "$").split()

    def window_origin(self, window):
        """Where a window's client area lies on the screen."""
        geometry = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in geometry.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def close_window(self):
        # No window manager runs: ask the window to close the way a title-bar button would.
        send_delete_window(self.display, int(self.window))

    def wait_exit(self, app, timeout):
        try:
            status = app.wait(timeout)
        except subprocess.TimeoutExpired:
            # What kept it: a question box or a dialog shows on the screen and in the window list.
            self.shot("failure-program-still-running")
            names = [self.xdotool("getwindowname", w).strip()
                     for w in self.xdotool("search", "--onlyvisible", "--name", ".").split()]
            raise Failure("the program did not end within %d s; visible windows: %s"
                          % (timeout, " | ".join(names)))
        for name, q in list(self.processes):
            if q is app:
                self.processes.remove((name, q))
        return status



def send_delete_window(display, window):
    """Sends the WM_DELETE_WINDOW client message through libX11 (ctypes, no extra packages)."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure("cannot open display " + display)
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)



def arguments(doc, paths, others=(), scenarios=None):
    """The command line: the --options given (paths made absolute), and the scenarios to run."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    for name in list(paths) + list(others):
        parser.add_argument("--" + name, required=True)
    if scenarios is not None:
        parser.add_argument("scenarios", nargs="*", default=scenarios)
    args = parser.parse_args()
    for name in paths:
        key = name.replace("-", "_")
        setattr(args, key, os.path.abspath(getattr(args, key)))
    return args


def missing_tool(script, tools, hint=""):
    """Says which of the programs a script needs is not installed; False when all are."""
    for tool in tools:
        if shutil.which(tool) is None:
            print("%s: %s is not installed%s" % (script, tool, hint))
            return True
    return False


def run(script, make_test, body):
    """Makes the test, runs body(test) and cleans up; the exit status for ctest. A failure prints
    the end of the program's messages when the test kept them in its program_log."""
    # ctest's time-out sends SIGTERM: leave through the clean-up like any other failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    test = make_test()
    try:
        body(test)
        print("%s: %d checks passed" % (script, test.checks))
        return 0
    except Failure as f:
        print("%s: FAILED:" % script, f)
        log = getattr(test, "program_log", None)
        if log and os.path.exists(log):
            with open(log) as messages:
                print("the program's messages:\n" + messages.read()[-4000:])
        return 1
    finally:
        test.cleanup()
