"""The selection form under Xvfb: a simulated bus where two detectors share number 4, the form's
scan after a manual connect; the picture goes to the shots folder and the marks are checked.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2elib import FIRST_RUN, Failure, Harness, arguments, missing_tool, run  # noqa: E402


def main():
    args = arguments(__doc__, ["shot", "runtime", "shots"])
    if missing_tool("shared_number_e2e", ("Xvfb",)):
        return 77

    def body(h):
        h.start_xvfb()
        folder = os.path.join(h.tmp, "runtime")
        shutil.copytree(args.runtime, folder, ignore=FIRST_RUN)
        out = subprocess.run([args.shot, args.shots], cwd=folder, env=h.x_env(),
                             capture_output=True, text=True, timeout=180)
        if out.returncode != 0:
            raise Failure("shared_number_shot failed: %s" % out.stderr[-2000:])
        marked = [int(line.split()[1]) for line in out.stdout.splitlines()
                  if line.startswith("marked ")]
        h.check(marked == [4], "number 4 and no other is marked: %s" % marked)
        remedy = [line for line in out.stdout.splitlines() if line.startswith("remedy ")]
        h.check(len(remedy) == 1 and "probably two detectors" in remedy[0],
                "the remedy is shown: %s" % remedy)
        h.check(os.path.getsize(os.path.join(args.shots, "select-shared-number.png")) > 10000,
                "the picture was saved")

    return run("shared_number_e2e", lambda: Harness(args), body)


if __name__ == "__main__":
    sys.exit(main())
