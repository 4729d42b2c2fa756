#!/usr/bin/env python3
"""The tool as someone who installs it meets it.

  install   `cmake --install` into a scratch prefix; the three programs answer --help, --version
            and a wrong option without a display; the installed desktop entry and metainfo pass
            their validators.
  start     the installed vemra started from / under Xvfb with HOME and XDG_CONFIG_HOME on empty
            folders: the main window with its pictures and no error box, options.ini created in
            the config folder and nowhere else, the window icon set, nothing written into the
            installed tree.
  lost      the program file alone, without any runtime folder: one message naming the folders
            searched, exit status 1.
  package   `cpack -G DEB`: the package's contents, its size and dependencies, and lintian.

Screenshots go to the folder given by --shots.
"""

import configparser
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2elib import Failure, Harness, arguments, missing_tool, run, send_delete_window  # noqa: E402

PROGRAMS = ["vemra", "vemra-cli", "vemra-sim", "vemra-gateway"]
RUNTIME_FILES = ["image/background2.jpg", "image/btActive.jpg", "Lang/eng.txt", "Lang/de.txt",
                 "Lang/fr.txt", "Sound/Alarm.wav", "Pasport/60.pdf", "Pasport/42(24).pdf"]
ICON_FILES = ["48x48/apps/vemra.png", "128x128/apps/vemra.png", "256x256/apps/vemra.png",
              "scalable/apps/vemra.svg"]


def installed_files(app_id):
    """Paths below the prefix that the install and the package must both hold."""
    files = ["bin/" + p for p in PROGRAMS]
    files += ["share/vemra/" + f for f in RUNTIME_FILES]
    files += ["share/icons/hicolor/" + f for f in ICON_FILES]
    files += ["share/applications/%s.desktop" % app_id, "share/metainfo/%s.metainfo.xml" % app_id]
    files += ["share/man/man1/%s.1.gz" % p for p in PROGRAMS]
    files += ["lib/systemd/system/vemra-gateway.service", "share/doc/vemra/examples/gateway.ini"]
    return files


# What each program must answer without a display: (arguments, exit status, pattern of the
# first line of its output, which stream).
ANSWERS = {
    "vemra": [(["--help"], 0, r"^usage: vemra", "out"), (["--version"], 0, r"^vemra \d", "out"),
              (["--bogus"], 2, r"^vemra: unknown option --bogus", "err")],
    "vemra-sim": [(["--help"], 0, r"^usage: vemra-sim", "out"),
                  (["--version"], 0, r"^vemra-sim \d", "out"),
                  (["--bogus"], 2, r"^vemra-sim: unknown option --bogus", "err")],
    "vemra-cli": [(["--help"], 0, r"^usage: vemra-cli", "out"),
                  (["--version"], 0, r"^vemra-cli \d", "out"),
                  (["--bogus"], 2, r"^vemra-cli: unknown option --bogus", "err")],
    # The gateway does not echo a wrong argument: it might be a password put where none belongs.
    "vemra-gateway": [(["--help"], 0, r"^usage: vemra-gateway", "out"),
                      (["--version"], 0, r"^vemra-gateway \d", "out"),
                      (["--bogus"], 2, r"^vemra-gateway: unknown argument 1$", "err")],
}


def tree(folder):
    """Every path below a folder, relative to it."""
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


class InstallTest(Harness):
    def __init__(self, args):
        super().__init__(args)
        self.prefix = os.path.join(self.tmp, "prefix")

    def run(self, argv, **kw):
        return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)

    def no_display_env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        return env

    # ---- install -------------------------------------------------------------------------------
    def install(self):
        print("scenario: install into a scratch prefix")
        r = self.run(["cmake", "--install", self.args.build, "--prefix", self.prefix])
        self.check(r.returncode == 0, "cmake --install succeeded " + r.stderr[-500:])
        missing = [f for f in installed_files(self.args.app_id)
                   if not os.path.isfile(os.path.join(self.prefix, f))]
        self.check(not missing, "the prefix holds programs, runtime files, desktop entry, icons, "
                   "metainfo and manual pages" + (" (missing %s)" % missing if missing else ""))
        self.check(not os.path.exists(os.path.join(self.prefix, "share/vemra/options.ini")),
                   "no options.ini is installed")

        for program, answers in ANSWERS.items():
            for argv, status, pattern, stream in answers:
                r = self.run([os.path.join(self.prefix, "bin", program), *argv],
                             env=self.no_display_env(), cwd="/")
                text = r.stdout if stream == "out" else r.stderr
                first = text.splitlines()[0] if text else ""
                self.check(r.returncode == status and re.match(pattern, first),
                           "%s %s: status %d, %r" % (program, " ".join(argv), r.returncode, first))
        r = self.run([os.path.join(self.prefix, "bin/vemra"), "--bogus"],
                     env=self.no_display_env())
        self.check(len(r.stderr.splitlines()) == 1, "a wrong option is one line of error")

        desktop = os.path.join(self.prefix, "share/applications/%s.desktop" % self.args.app_id)
        r = self.run(["desktop-file-validate", desktop])
        self.check(r.returncode == 0 and "error" not in r.stdout,
                   "desktop-file-validate passes" + (": " + r.stdout.strip() if r.stdout else ""))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        keys = entry["Desktop Entry"]
        self.check(all(k in keys for k in ("Name[de]", "Name[fr]", "Comment", "Comment[de]",
                                           "Comment[fr]")) and
                   keys.get("Categories") == "System;HardwareSettings;",
                   "the entry has its name and comment in three languages, System/HardwareSettings")
        metainfo = os.path.join(self.prefix, "share/metainfo/%s.metainfo.xml" % self.args.app_id)
        r = self.run(["appstreamcli", "validate", "--no-net", metainfo])
        self.check(r.returncode == 0, "appstreamcli validate --no-net passes: " +
                   " | ".join(l for l in r.stdout.splitlines() if l.strip()))

    # ---- start ---------------------------------------------------------------------------------
    def program_windows(self, app):
        return self.xdotool("search", "--onlyvisible", "--pid", str(app.pid)).split()

    def start_installed(self):
        print("scenario: the installed program started from / with an empty home")
        home = os.path.join(self.tmp, "home")
        config = os.path.join(self.tmp, "config")
        port_map = os.path.join(self.tmp, "ports")
        for folder in (home, config, port_map):
            os.makedirs(folder)
        open(os.path.join(port_map, "exclusive"), "w").close()
        before = tree(self.prefix)
        root_ini = os.path.exists("/options.ini")

        self.program_log = os.path.join(self.tmp, "installed-vemra.log")
        with open(self.program_log, "w") as log:
            app = self.start("vemra", [os.path.join(self.prefix, "bin/vemra")], cwd="/",
                             env=self.x_env({"HOME": home, "XDG_CONFIG_HOME": config,
                                             "VEMRA_PORT_MAP": port_map}),
                             stdout=log, stderr=subprocess.STDOUT)
        self.window = self.wait_for(self.main_windows, 20, "the main window")[0]
        time.sleep(1.0)  # first paint, and time for any error box to appear
        self.check(self.program_windows(app) == [self.window],
                   "the main window is the program's only window (no error box)")
        self.origin = self.window_origin(self.window)
        shot = self.shot("20-installed-from-root")

        # The Next tile's corner shows btActive.jpg of the installed folder (away from its caption).
        left, top, _, _ = self.layout["imNext"]
        x, y = self.origin[0] + left + 3, self.origin[1] + top + 3
        seen = self.colour(shot, x, y)
        expected = self.colour(os.path.join(self.prefix, "share/vemra/image/btActive.jpg"), 3, 3)
        self.check(max(abs(a - b) for a, b in zip(seen, expected)) <= 6,
                   "the Next button shows its picture from the installed folder: %s, file %s"
                   % (seen, expected))

        xprop = subprocess.run(["xprop", "-id", self.window, "_NET_WM_ICON"], env=self.x_env(),
                               capture_output=True, text=True, timeout=20).stdout
        sizes = sorted(set(int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", xprop)
                           if w == h))
        # Qt hands the window manager the sizes that fit its request size, not necessarily all.
        self.check(48 in sizes and set(sizes) <= {48, 128, 256},
                   "the window icon is set from the program's icon, sizes %s" % sizes)

        ini_path = os.path.join(config, "vemra", "options.ini")
        self.check(os.path.isfile(ini_path), "options.ini was created as " + ini_path)
        ini = configparser.ConfigParser()
        ini.read(ini_path)
        self.check(ini.get("Lang", "Type") == "1" and ini.get("Sound", "Type") == "0",
                   "it holds the first-run values")
        self.close_window()
        self.check(self.wait_exit(app, 10) == 0, "the program ends cleanly when closed")
        # The lock file the settings writers share stays beside it; nothing else may.
        self.check(tree(config) == {"vemra", "vemra/options.ini", "vemra/options.ini.lock"},
                   "the config folder holds options.ini and its lock file only: %s"
                   % sorted(tree(config)))
        self.check(tree(home) == set(), "nothing was written into HOME")
        self.check(os.path.exists("/options.ini") == root_ini, "no options.ini appeared in /")
        self.check(tree(self.prefix) == before, "nothing was written into the installed tree")

    def colour(self, image, x, y):
        r = subprocess.run(["convert", image, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                            "txt:-"], capture_output=True, text=True, timeout=60)
        m = re.search(r"#([0-9A-Fa-f]{6})", r.stdout)
        if not m:
            raise Failure("cannot read a pixel: " + r.stdout + r.stderr)
        return tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4))

    # ---- no runtime folder ---------------------------------------------------------------------
    def without_runtime_folder(self):
        print("scenario: the program file alone")
        lonely = os.path.join(self.tmp, "lonely")
        os.makedirs(os.path.join(lonely, "bin"))
        os.makedirs(os.path.join(lonely, "config"))
        program = os.path.join(lonely, "bin", "vemra")
        shutil.copy2(os.path.join(self.prefix, "bin/vemra"), program)
        errors = os.path.join(self.tmp, "lonely.log")
        with open(errors, "w") as log:
            app = self.start("vemra", [program], cwd=lonely,
                             env=self.x_env({"XDG_CONFIG_HOME": os.path.join(lonely, "config")}),
                             stdout=subprocess.DEVNULL, stderr=log)
        box = self.wait_for(lambda: self.program_windows(app), 20, "the message")
        time.sleep(0.5)
        self.check(len(self.program_windows(app)) == 1, "one message box and no other window")
        self.shot("21-no-runtime-folder")
        send_delete_window(self.display, int(box[0]))
        self.check(self.wait_exit(app, 10) == 1, "closing it ends the program with status 1")
        with open(errors) as log:
            text = log.read()
        searched = [lonely, os.path.join(lonely, "bin"), os.path.join(lonely, "runtime"),
                    os.path.join(lonely, "share", "vemra")]
        self.check(all(("\n  " + f + "\n") in text + "\n" for f in searched),
                   "the message names the folders searched:\n" + text.strip())
        self.check(tree(os.path.join(lonely, "config")) == set(),
                   "nothing was written without a runtime folder")
        r = self.run([program], cwd=lonely, env=self.no_display_env())
        self.check(r.returncode == 1 and "Searched:" in r.stderr,
                   "without a display the message goes to stderr alone, status %d" % r.returncode)

    # ---- package -------------------------------------------------------------------------------
    def package(self):
        print("scenario: the Debian package")
        out = os.path.join(self.tmp, "package")
        r = self.run(["cpack", "--config", os.path.join(self.args.build, "CPackConfig.cmake"),
                      "-G", "DEB", "-B", out])
        self.check(r.returncode == 0, "cpack -G DEB succeeded " + r.stderr[-800:])
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.check(len(debs) == 1 and re.match(r"^vemra_[\d.]+_\w+\.deb$", debs[0]),
                   "one package named vemra_<version>_<arch>.deb: %s" % debs)
        deb = os.path.join(out, debs[0])
        listing = self.run(["dpkg-deb", "--contents", deb]).stdout
        paths = set(re.findall(r"\s\./(\S.*?)(?: -> .*)?$", listing, re.M))
        missing = [f for f in installed_files(self.args.app_id) if "usr/" + f not in paths]
        self.check(not missing, "dpkg-deb --contents lists every installed file under /usr" +
                   (" (missing %s)" % missing if missing else ""))
        outside = sorted(p for p in paths if not p.startswith("usr/"))
        self.check(not outside, "nothing outside /usr: %s" % outside)
        depends = self.run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
        self.check("libqt6widgets6" in depends and "libc6" in depends,
                   "the dependencies come from the linked libraries")
        print("  package %s: %d bytes; Depends: %s" % (debs[0], os.path.getsize(deb), depends))
        print("  Installed-Size: %s KiB" % self.run(["dpkg-deb", "-f", deb,
                                                    "Installed-Size"]).stdout.strip())
        r = self.run(["lintian", "--no-tag-display-limit", deb])
        tags = [l for l in r.stdout.splitlines() if re.match(r"^[EWIPX]: ", l)]
        errors = [t for t in tags if t.startswith("E: ")]
        for t in tags:
            print("  lintian", t)
        self.check(not errors and r.returncode == 0, "lintian shows no errors (%d warnings)" % sum(t.startswith("W: ")
                                                                  for t in tags))


def main():
    args = arguments(__doc__, ["build", "probe", "runtime", "shots"], others=["app-id"],
                     scenarios=["install", "start", "lost", "package"])
    if missing_tool("install_e2e", ("Xvfb", "xdotool", "xprop", "import", "convert", "cpack",
                                    "dpkg-deb", "lintian", "desktop-file-validate",
                                    "appstreamcli"), " (scripts/deps.sh test)"):
        return 77  # skipped

    def body(test):
        runs = {"install": test.install, "start": test.start_installed,
                "lost": test.without_runtime_folder, "package": test.package}
        if "start" in args.scenarios or "lost" in args.scenarios:
            test.probe_layout()
            test.start_xvfb()
        if args.scenarios[0] != "install":
            test.install()
        for name in args.scenarios:
            runs[name]()

    return run("install_e2e", lambda: InstallTest(args), body)


if __name__ == "__main__":
    sys.exit(main())
