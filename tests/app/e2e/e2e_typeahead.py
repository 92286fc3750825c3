"""End-to-end checks of commands typed ahead of a busy program, as a quick
typist types them: each key waits until the command typed before it has
opened what it opens, whichever key it is. Three Save As typed in one burst
save three copies of the picture, each opening in a window of its own and
the next Save As saving that copy; Save As and then Image > Negative and
Ctrl+S saves the negative; File > Scan on a machine without a scanner and
Return answers the message saying so, and the document stays where it was.
Each sequence is typed at once (one xdotool call), with the program stopped
while it is typed (all of it waits in the program's queue when it goes on),
and one key at a time. Run through e2e_checks.sh."""
import os
import subprocess
import time

from e2e_check import (ENGLISH, Program, check, document, pictures_open, screenshot, settle, titles, visible_windows,
                       wait_for, window_gone, window_shown)
from e2e_main import shots_dir
from e2e_menukeys import typed_ahead
from e2e_typing import keys, one_by_one, pixel

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
NEGATED = (0, 255, 255)
WAYS = ("at once", "while it is stopped", "one by one")


def typed(way, p, *names):
    if way == "at once":
        keys(*names)
    elif way == "while it is stopped":
        typed_ahead(p, *names)
    else:
        one_by_one(*names)


def folder(way):
    """A folder of its own for each way: a.png red, b.png green, c.png blue."""
    home = os.path.join(os.environ["HOME"], "typeahead-" + way.replace(" ", "-"))
    os.makedirs(home, exist_ok=True)
    for name, colour in (("a.png", RED), ("b.png", GREEN), ("c.png", BLUE)):
        subprocess.run(["convert", "-size", "64x48", "xc:rgb(%d,%d,%d)" % colour, os.path.join(home, name)],
                       check=True)
    return home


def with_a(exe, way, env=None):
    """The program started on the way's a.png, once it is drawn: (program,
    bus node, folder), or (None, None, folder)."""
    home = folder(way)
    p = Program(exe, [os.path.join(home, "a.png")], env=env)
    app = p.app()
    if not check(app is not None and wait_for(lambda: titles(app) == ENGLISH) is not None
                 and document(app, "a.png") is not None, "%s: the program runs with a.png open" % way):
        p.close()
        return None, None, home
    settle()
    return p, app, home


def holds(path, colour):
    return os.path.exists(path) and pixel(path) == colour


def saved(home, names, colour, what):
    """The files, all of them holding the picture in that colour, as another
    program reads them; and nothing else written."""
    paths = [os.path.join(home, n) for n in names]
    done = wait_for(lambda: all(holds(f, colour) for f in paths), 60)
    check(done is not None, "%s: %s hold the picture in %s: %s" % (
        what, ", ".join(names), colour, [(n, os.path.exists(f) and pixel(f)) for n, f in zip(names, paths)]))
    others = sorted(set(os.listdir(home)) - {"a.png", "b.png", "c.png"} - set(names))
    check(not others, "%s: nothing else is written: %s" % (what, others))


def save_as_burst(exe):
    """Alt+F A x1 Return, Alt+F A x2 Return, Alt+F A x3 Return over a.png
    (red): x1.png, x2.png and x3.png all red, each open in a window of its
    own, and a.png's window still on a.png. Commands that overtook each other
    wrote one file, or b.png's picture (a Return overtaking Save As is Next
    File in the document), or one file named x1fax2.png."""
    sequence = []
    for n in "123":
        sequence += ["alt+f", "a", "x", n, "Return"]
    for way in WAYS:
        p, app, home = with_a(exe, way)
        if not p:
            return
        typed(way, p, *sequence)
        what = "three Save As typed %s" % way
        saved(home, ["x1.png", "x2.png", "x3.png"], RED, what)
        window_gone("^Save As$", 30)
        for name in ("x1.png", "x2.png", "x3.png", "a.png"):
            check(document(app, name, 30) is not None, "%s: %s is open in a window of its own" % (what, name))
        check(document(app, "b.png", 1) is None, "%s: no window stepped on to b.png" % what)
        screenshot(os.path.join(shots_dir(), "typeahead-save-as-%s.png" % way.replace(" ", "-")))
        p.close()


def save_as_then_negative(exe):
    """Alt+F A x1 Return, Alt+I N, Ctrl+S over a.png (red): the copy x1.png
    opens and is negated and saved, cyan; a.png is untouched. The Negative and
    the save were lost, or went to a.png, when typed at once."""
    for way in WAYS:
        p, app, home = with_a(exe, way)
        if not p:
            return
        typed(way, p, "alt+f", "a", "x", "1", "Return", "alt+i", "n", "ctrl+s")
        what = "Save As, Negative and Save typed %s" % way
        saved(home, ["x1.png"], NEGATED, what)
        check(holds(os.path.join(home, "a.png"), RED), "%s: a.png is still red" % what)
        check(document(app, "x1.png", 30) is not None, "%s: x1.png is open and saved (not marked changed)" % what)
        p.close()


def main_windows(p):
    """The program's visible windows captioned as the main window: the main
    window and its message boxes."""
    return visible_windows("--pid", str(p.proc.pid), "--name", "^Gimro-Tal$")


def scan_return(exe):
    """File > Scan on a machine without a scanner and Return typed at once
    (also a tenth of a second later): the Return answers the message saying
    that no scanner was found, and the document stays on a.png. It reached
    the document first (Next File to b.png) and left the message open. Ctrl+O
    typed a second later shows the open/browse window once all that went
    before is done: a message left open would take it."""
    conf = os.path.join(os.environ["HOME"], "sane")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "dll.conf"), "w") as f:
        f.write("# no backend: a machine without any scanner\n")
    env = dict(os.environ, SANE_CONFIG_DIR=conf)
    for way in WAYS + ("with Return a tenth of a second later",):
        p, app, home = with_a(exe, way, env)
        if not p:
            return
        if way == "with Return a tenth of a second later":
            keys("alt+f", "n")
            time.sleep(0.1)
            keys("Return")
        else:
            typed(way, p, "alt+f", "n", "Return")
        time.sleep(1)
        keys("ctrl+o")
        what = "File > Scan and Return typed %s" % way
        opened = window_shown("^Open$", 60)
        screenshot(os.path.join(shots_dir(), "typeahead-scan-%s.png" % way.replace(" ", "-")))
        check(opened is not None, "%s: Ctrl+O typed after it opens the open/browse window" % what)
        if opened:
            keys("Escape")
            window_gone("^Open$", 30)
        check(len(main_windows(p)) == 1, "%s: Return answers the message, none stays open: %s" % (what, main_windows(p)))
        check(document(app, "a.png", 10) is not None and document(app, "b.png", 1) is None,
              "%s: the document stays on a.png" % what)
        check(pictures_open(app) == [], "%s: nothing is opened" % what)
        p.close()


CHECKS = {"typeahead_save_as": save_as_burst, "typeahead_negative": save_as_then_negative,
          "typeahead_scan": scan_return}
