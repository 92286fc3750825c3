#!/usr/bin/python3
"""End-to-end check of File > Scan on a machine without any scanner: SANE is
given a configuration that names no backend. The program says that no
scanner was found, opens nothing, and leaves no SANE helper process behind;
twice, as a user who tries again. Run through e2e_checks.sh like the checks
of e2e_check.py."""
import os
import subprocess

from e2e_check import (ENGLISH, Program, check, menu_command, pictures_open, screenshot, titles, visible_windows,
                       wait_for)
from e2e_main import push_button, shots_dir


def helpers(pid):
    """The program's child processes that run as its SANE helper."""
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    found = []
    for child in out:
        try:
            with open("/proc/%s/cmdline" % child, "rb") as f:
                if f.read().split(b"\0")[0] == b"gt-sane-helper":
                    found.append(child)
        except OSError:
            pass
    return found


def boxes(p):
    """The program's visible windows captioned as the main window: the main window and its message boxes."""
    return visible_windows("--pid", str(p.proc.pid), "--name", "^Gimro-Tal$")


def scan_no_scanner(exe):
    home = os.environ["HOME"]
    conf = os.path.join(home, "sane")
    os.makedirs(conf)
    with open(os.path.join(conf, "dll.conf"), "w") as f:
        f.write("# no backend: a machine without any scanner\n")
    p = Program(exe, env=dict(os.environ, SANE_CONFIG_DIR=conf))
    app = p.app()
    if not check(app is not None and p.window() is not None, "the program runs"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    for attempt in (1, 2):
        if not menu_command(app, "File", "Scan..."):
            break
        # The box's text is drawn, not a control: it is the second window
        # captioned "Gimro-Tal", with OK (the unit test reads its text).
        shown = wait_for(lambda: len(boxes(p)) >= 2, 30)
        screenshot(os.path.join(shots_dir(), "scan-no-scanner-%d.png" % attempt))
        if not check(shown is not None, "try %d: a message box says that no scanner was found" % attempt):
            break
        check(wait_for(lambda: not helpers(p.proc.pid), 10) is not None,
              "try %d: no SANE helper process stays: %s" % (attempt, helpers(p.proc.pid)))
        ok = push_button(app, "OK")
        if check(ok is not None, "try %d: the box has OK" % attempt):
            subprocess.run(["xdotool", "key", "Return"])
        check(wait_for(lambda: len(boxes(p)) == 1, 10) is not None, "try %d: OK closes the box" % attempt)
        check(pictures_open(app) == [], "try %d: nothing opened: %s" % (attempt, pictures_open(app)))
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"scan_no_scanner": scan_no_scanner}
