#!/usr/bin/env python3
"""The demo script as a user runs it: its terminal is a pseudo-terminal, its window is on Xvfb.

  quit    while the window is open the simulator's console answers; quit there ends the
          simulator and the tool.
  close   closing the window ends the tool and the simulator.

The script runs on a scratch build folder whose program folders link to the real build and whose
runtime folder is a fresh copy, so the build's own runtime folder is left alone.
"""

import os
import pty
import re
import select
import shutil
import signal
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2elib import (FIRST_RUN, Failure, Harness, arguments, missing_tool, run,  # noqa: E402
                    send_delete_window)


class DemoTest(Harness):
    def __init__(self, args):
        super().__init__(args)
        self.build = os.path.join(self.tmp, "build")
        os.makedirs(self.build)
        for folder in ("app", "sim", "cli"):
            os.symlink(os.path.join(args.build, folder), os.path.join(self.build, folder))
        shutil.copytree(os.path.join(args.build, "runtime"), os.path.join(self.build, "runtime"),
                        ignore=FIRST_RUN)
        self.script = None

    def spawn(self):
        pid, fd = pty.fork()
        if pid == 0:  # the script's process, its terminal the pseudo-terminal
            os.environ.update(self.x_env())
            os.execv(self.args.script, [self.args.script, self.build])
        self.script = (pid, fd)
        self.console = b""

    def read_console(self, pattern, timeout):
        """The first text of the console that matches, waiting for it; None when none came."""
        _, fd = self.script
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            match = re.search(pattern.encode(), self.console)
            if match:
                return match.group(0).decode()
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # the script ended and its terminal is gone
                    chunk = b""
                if not chunk and not re.search(pattern.encode(), self.console):
                    break
                self.console += chunk
        print("the console shows:\n" + self.console.decode(errors="replace")[-1500:])
        return None

    def type(self, line):
        os.write(self.script[1], line.encode() + b"\n")

    def script_status(self, timeout):
        pid, fd = self.script
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                try:
                    while select.select([fd], [], [], 0.1)[0]:
                        chunk = os.read(fd, 4096)
                        if not chunk:
                            break
                        self.console += chunk
                except OSError:
                    pass
                os.close(fd)
                self.script = None
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.1)
        raise Failure("the demo script did not end within %d s" % timeout)

    def start_demo(self, name):
        self.spawn()
        self.check(self.read_console(r"Type simulator commands here", 30) is not None,
                   "the script started the simulator and the tool")
        window = self.wait_for(self.main_windows, 20, "the demo's window")[0]
        tool = int(self.xdotool("getwindowpid", window).strip())
        time.sleep(0.5)
        self.type("status")
        port = self.read_console(r"COM3 -> /dev/pts/\d+", 10)
        self.check(port is not None, "the console answers while the window is open: %s" % port)
        self.shot("30-demo-" + name)
        return window, tool

    def ended(self, tool):
        try:
            os.kill(tool, 0)
            return False
        except ProcessLookupError:
            return True

    def after_both_ended(self, status):
        self.check(status == 0, "the demo script ended with status %d" % status)
        self.check(not self.main_windows(), "the window is gone")
        ports = os.listdir(os.path.join(self.build, "demo-ports"))
        self.check(ports == [], "the simulator removed its registration: %s" % ports)
        self.check("vemra-sim: stopped" in self.console.decode(errors="replace"),
                   "the simulator stopped in order")

    def quit_in_console(self):
        print("scenario: quit in the simulator's console")
        _, tool = self.start_demo("quit")
        self.type("quit")
        status = self.script_status(15)
        self.check(self.wait_for(lambda: self.ended(tool), 5, "the tool's end"),
                   "the tool ended with the simulator")
        self.after_both_ended(status)

    def close_window(self):
        print("scenario: closing the window")
        window, tool = self.start_demo("close")
        send_delete_window(self.display, int(window))
        status = self.script_status(15)
        self.check(self.ended(tool), "the tool ended")
        self.after_both_ended(status)

    def cleanup(self):
        if self.script:
            try:
                os.kill(self.script[0], signal.SIGTERM)
                os.waitpid(self.script[0], 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        super().cleanup()


def main():
    args = arguments(__doc__, ["script", "build", "shots"], scenarios=["quit", "close"])
    if missing_tool("demo_e2e", ("Xvfb", "xdotool", "import")):
        return 77  # skipped

    def body(test):
        test.start_xvfb()
        runs = {"quit": test.quit_in_console, "close": test.close_window}
        for name in args.scenarios:
            runs[name]()

    return run("demo_e2e", lambda: DemoTest(args), body)


if __name__ == "__main__":
    sys.exit(main())
