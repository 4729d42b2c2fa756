"""The bus overview under Xvfb: eight simulated detectors found by the automatic search, one of them
silent afterwards; the overview's picture goes to the shots folder and the tiles are checked.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2elib import FIRST_RUN, Failure, Harness, arguments, missing_tool, run  # noqa: E402

import shutil  # noqa: E402


def main():
    args = arguments(__doc__, ["shot", "runtime", "shots"])
    if missing_tool("overview_e2e", ("Xvfb",)):
        return 77

    def body(h):
        h.start_xvfb()
        folder = os.path.join(h.tmp, "runtime")
        shutil.copytree(args.runtime, folder, ignore=FIRST_RUN)
        out = subprocess.run([args.shot, args.shots], cwd=folder, env=h.x_env(),
                             capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise Failure("overview_shot failed: %s" % out.stderr[-2000:])
        tiles = [line.split() for line in out.stdout.splitlines() if line.startswith("tile ")]
        h.check(len(tiles) == 8, "eight tiles")
        for t in tiles:
            address, link, replies = int(t[1]), t[2], int(t[4])
            if address == 6:
                h.check(link == "no-link", "the silent detector shows no link")
            else:
                h.check(link == "link" and replies >= 4, "tile %d is live" % address)
        h.check(os.path.getsize(os.path.join(args.shots, "overview-8-one-silent.png")) > 10000,
                "the picture was saved")

    return run("overview_e2e", lambda: Harness(args), body)


if __name__ == "__main__":
    sys.exit(main())
