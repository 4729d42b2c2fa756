#!/usr/bin/env python3
"""The screens a user meets when something is wrong, under Xvfb with and without a compositor.

Runs the screens program (the real forms, driven through their handlers) once on a bare X server
and once with xcompmgr compositing, keeps every picture, and checks that the two runs show the same
pixels: the dimming mask and the rest of the window must not depend on a compositor.
"""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2elib import FIRST_RUN, Failure, Harness, arguments, missing_tool, run  # noqa: E402


def run_screens(h, prefix):
    folder = os.path.join(h.tmp, prefix)
    shutil.copytree(h.args.runtime, folder, ignore=FIRST_RUN)
    out = subprocess.run([h.args.screens, h.args.shots, prefix], cwd=folder, env=h.x_env(),
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise Failure("screens %s failed: %s" % (prefix, out.stderr[-2000:]))
    return [line for line in out.stdout.splitlines() if line.endswith(".png")]


# Where the screens program puts the main window (its client area): the desktop around it is the
# compositor's to paint.
WINDOW = "1092x614+40+40"


def differing_pixels(a, b):
    r = subprocess.run(["compare", "-metric", "AE", "(", a, "-crop", WINDOW, ")",
                        "(", b, "-crop", WINDOW, ")", "null:"], capture_output=True, text=True,
                       timeout=60)
    try:
        return float(r.stderr.split()[0])
    except (IndexError, ValueError):
        raise Failure("compare failed: " + r.stderr)


def main():
    args = arguments(__doc__, ["screens", "runtime", "shots"])
    if missing_tool("screens_e2e", ("Xvfb", "xcompmgr", "import", "compare")):
        return 77  # skipped

    def body(h):
        h.start_xvfb()
        plain = run_screens(h, "plain")
        compositor = h.start("xcompmgr", ["xcompmgr"], env=h.x_env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        h.check(compositor.poll() is None, "xcompmgr runs")
        composited = run_screens(h, "composited")
        h.check(len(plain) == len(composited) and plain, "both runs took every picture")
        for a, b in zip(plain, composited):
            # The failure screens name a pseudo-terminal and a process id that differ between
            # the runs, and the wizard shows live levels that move; the dimmed screens are the
            # ones a compositor could change.
            if "-manual-" in a or "-wizard-" in a:
                continue
            h.check(differing_pixels(a, b) == 0,
                    "%s looks the same with a compositor" % os.path.basename(a))

    return run("screens_e2e", lambda: Harness(args), body)


if __name__ == "__main__":
    sys.exit(main())
