"""End-to-end checks of the keys of the program's dialogs, typed in one burst
(one xdotool call), while the program is stopped (SIGSTOP, so that they all
wait in its queue) and one by one: a full path typed as Save As or the
open/browse window opens goes where typed; after the save options' own
dialog the Save As dialog takes its keys again; Return in an effects box is
OK; Alt+Y and two Returns answer a copy's replace question, its message and
the open/browse window; a pasted "x9y" never enters a number box; a picture
opened as it arrives in a folder gets its place there; a rename that names
another folder says why it is refused. Run through e2e_checks.sh."""
import os
import subprocess
import time

import pyatspi

from e2e_check import (active_picture as copied_picture, button, centre, check, click, colour_box, document, find,
                       settle, settle_until, wait_for, window_gone, window_shown)
from e2e_menukeys import typed_ahead
from e2e_popups import boxes, start
from e2e_typing import keys, one_by_one, pixel, texts

NAMES = {".": "period", "/": "slash", "_": "underscore", "-": "minus", " ": "space"}


def chars(text):
    return [NAMES.get(c, c) for c in text]


def make(path, colour, size="64x48"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", size, colour, path], check=True)
    return path


def home(*parts):
    return os.path.join(os.environ["HOME"], *parts)


def active_picture(app):
    """The active picture, copied and read back; the clipboard first holds text,
    so that each copy is seen to come."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="text", text=True, check=True)
    return copied_picture(app)


# Each way sends a list of keys: in one call, in one call while the program
# is stopped, and one at a time with a person's pause (for dialogs that open
# on the way, until each window is up: the caller's wait).
def at_once(p, *names):
    keys(*names)


def stopped(p, *names):
    typed_ahead(p, *names)


WAYS = (("at once", at_once), ("while it is stopped", stopped))


def typed_paths(exe):
    """Alt+F A and a full path into another folder, then Return: the file is
    written there (the name box's completion on "/" took the letters after
    it into the window below); Ctrl+O, a full path and Return: that picture
    opens."""
    a = make(home("pics", "a.png"), "xc:rgb(250,20,20)")
    other = home("elsewhere")
    os.makedirs(other)
    p, app = start(exe, [a])
    if not p:
        return
    check(document(app, "a.png") is not None, "a.png is open")
    for i, (way, typed) in enumerate(WAYS + (("one by one", None),)):
        # A capital of the key that chose Save As: typed while the program is
        # stopped, it once came in as that key's small letter.
        target = os.path.join(other, "savedAs%d.png" % i)
        if typed:
            typed(p, "alt+f", "a", *chars(target), "Return")
        else:
            one_by_one("alt+f", "a")
            window_shown("^Save As$", 15)
            time.sleep(0.5)
            subprocess.run(["xdotool", "type", "--delay", "150", target])
            one_by_one("Return")
        check(wait_for(lambda: os.path.exists(target) and pixel(target) == (250, 20, 20), 20) is not None,
              "Save As and %s typed %s: the red picture is written there (%s; beside a.png: %s)"
              % (target, way, os.listdir(other), sorted(os.listdir(home("pics")))))
        check(window_gone("^Save As$", 15) is not None, "Save As closes (%s)" % way)
        check(document(app, "savedAs%d.png" % i, 20) is not None, "the saved file opens (%s)" % way)
        check(not boxes(p, p.window()), "no message box shows (%s)" % way)
    for i, (way, typed) in enumerate(WAYS):
        name = "open%d.png" % i
        path = make(os.path.join(other, name), "xc:rgb(20,20,240)", "50x40")
        typed(p, "ctrl+o", *chars(path), "Return")
        check(document(app, name, 20) is not None, "Ctrl+O, %s and Return typed %s: %s opens" % (path, way, name))
        check(window_gone("^Open$", 15) is not None, "the open/browse window closes (%s)" % way)
    p.close()


def advanced(exe):
    """Save As, a click on Advanced..., then Return (the options' OK), Return
    (the focused Advanced... again), Escape (its dialog) and Escape (Save As):
    both dialogs close, nothing is written and the picture stays open (the
    last Escape, had it gone to the picture's window, would close it)."""
    a = make(home("pics", "a.png"), "xc:rgb(250,20,20)")
    p, app = start(exe, [a])
    if not p:
        return
    for way, typed in WAYS + (("one by one", None),):
        keys("alt+f", "a")
        if not check(window_shown("^Save As$", 15) is not None, "Save As shows (%s)" % way):
            break
        more = button(app, "Advanced...", 30)
        if not check(more is not None, "Save As has Advanced... (%s)" % way):
            break
        click(more)
        if not check(window_shown("^Parameters Preview$", 15) is not None, "Advanced... shows the options (%s)" % way):
            break
        if typed:
            typed(p, "Return", "Return", "Escape", "Escape")
        else:
            for key, title, shown in (("Return", "Parameters Preview", False), ("Return", "Parameters Preview", True),
                                      ("Escape", "Parameters Preview", False), ("Escape", "Save As", False)):
                one_by_one(key)
                wait = window_shown if shown else window_gone
                check(wait("^%s$" % title, 15) is not None, "one by one: %s %s %s" % (
                    key, "shows" if shown else "closes", title))
        check(window_gone("^Save As$", 15) is not None and window_gone("^Parameters Preview$", 5) is not None,
              "typed %s, the keys close the options twice and Save As" % way)
        time.sleep(0.5)
        check(document(app, "a.png", 10) is not None, "typed %s, a.png stays open" % way)
        check(sorted(os.listdir(home("pics"))) == ["a.png"], "typed %s, nothing is written: %s"
              % (way, os.listdir(home("pics"))))
    p.close()


def box_showing(app, text, seconds=30):
    """The editable box of the dialog shown now that reads text."""
    def found():
        return find(app, lambda n: n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
                    and n.getState().contains(pyatspi.STATE_SHOWING) and n.getState().contains(pyatspi.STATE_EDITABLE)
                    and n.queryText().getText(0, -1) == text)
    return wait_for(found, seconds)


def number_return(exe):
    """Image > Adjust..., its Gamma box: 2 and Return applies the gamma; Image >
    Reduce Colors..., its Colors box: 2 and Return reduces the picture to two
    colours. Return is the dialog's OK, as in the other dialogs."""
    a = make(home("pics", "grey.png"), "gradient:rgb(40,40,40)-rgb(200,200,200)", "64x48")
    p, app = start(exe, [a])
    if not p:
        return
    for way, typed in WAYS + (("one by one", lambda p, *k: one_by_one(*k)),):
        before = active_picture(app)
        if before is None:
            break
        keys("alt+i", "a")
        gamma = box_showing(app, "1")
        if not check(window_shown("^Preview$", 15) is not None and gamma is not None,
                     "Image > Adjust... shows its Gamma box, 1 (%s)" % way):
            break
        click(gamma)
        typed(p, "ctrl+a", "2", "Return")
        check(window_gone("^Preview$", 15) is not None, "Return in the Gamma box closes the dialog (%s)" % way)
        after = active_picture(app)
        # Gamma 2 lifts every grey but black and white: the middle one by a third.
        mid = before.getpixel((32, 24))[0] if before else 0
        want = round(255 * (mid / 255) ** 0.5)
        got = after.getpixel((32, 24))[0] if after else None
        check(got is not None and abs(got - want) <= 2, "typed %s, gamma 2 turns %d into %s (want %d)"
              % (way, mid, got, want))
    for way, typed in WAYS + (("one by one", lambda p, *k: one_by_one(*k)),):
        # The picture of many greys again, the last reduction undone.
        keys("ctrl+z")
        before = active_picture(app)
        if not check(before is not None and len(set(before.getdata())) > 2, "the picture holds many greys (%s)" % way):
            break
        keys("alt+i", "d")
        colours = box_showing(app, "256")
        if not check(window_shown("^Preview$", 15) is not None and colours is not None,
                     "Image > Reduce Colors... shows its Colors box, 256 (%s)" % way):
            break
        click(colours)
        typed(p, "ctrl+a", "2", "Return")
        check(window_gone("^Preview$", 15) is not None, "Return in the Colors box closes the dialog (%s)" % way)
        after = active_picture(app)
        count = len(set(after.getdata())) if after else None
        check(count is not None and count <= 2, "typed %s, the picture holds two colours: %s" % (way, count))
    p.close()


C3 = (120, 90, 140)


def copy_answer(exe):
    """In the open/browse window c3.png chosen, F5 to a folder that has a
    c3.png: Alt+Y answers the replace question, Return the message that the
    file was copied and Return presses OK, which opens c3.png."""
    pictures = home("Pictures")
    target = home("Copies")
    names = [make(os.path.join(pictures, "c%d.png" % i), "xc:rgb(%d,%d,%d)" % rgb)
             for i, rgb in ((1, (40, 90, 140)), (2, (80, 90, 140)), (3, C3))]
    p, app = start(exe, [names[0]])
    if not p:
        return
    for way, typed in WAYS + (("one by one", None),):
        old = make(os.path.join(target, "c3.png"), "xc:yellow", "30x30")
        keys("ctrl+o")
        if not check(window_shown("^Open$", 15) is not None, "Ctrl+O shows the open/browse window (%s)" % way):
            break
        img = settle_until(lambda i: colour_box(i, C3) is not None, 30)
        if not check(colour_box(img, C3) is not None, "the grid shows c3.png (%s)" % way):
            break
        x, y = centre(colour_box(img, C3))
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
        time.sleep(0.5)
        keys("F5")
        if not check(wait_for(lambda: window_shown("^Browse for Folder$", 1), 15) is not None,
                     "F5 shows the folder picker (%s)" % way):
            break
        time.sleep(0.8)
        keys("ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "30", target])
        keys("Return")
        if not check(window_shown("^Confirmation$", 20) is not None, "the replace question shows (%s)" % way):
            break
        if typed:
            typed(p, "alt+y", "Return", "Return")
        else:
            one_by_one("alt+y")
            main = p.window()
            wait_for(lambda: boxes(p, main), 15)
            one_by_one("Return")
            wait_for(lambda: not boxes(p, main), 15)
            one_by_one("Return")
        check(wait_for(lambda: open(old, "rb").read() == open(names[2], "rb").read(), 15) is not None,
              "typed %s, Yes replaces the target's c3.png" % way)
        check(window_gone("^Open$", 20) is not None and document(app, "c3.png", 20) is not None,
              "typed %s, the last Return is OK: the window closes and c3.png opens" % way)
        check(not boxes(p, p.window()), "typed %s, no message box is left" % way)
        os.remove(old)
    p.close()


def paste_number(exe):
    """"x9y" on the clipboard, Ctrl+A, Ctrl+V and Shift+Insert in Resize's
    width box: the boxes keep 64 and 48; "80" pasted then and Return resize
    the picture to 80 x 60. File > New...'s width box keeps its 200 against
    the same pastes."""
    a = make(home("pics", "a.png"), "xc:rgb(250,20,20)")
    p, app = start(exe, [a])
    if not p:
        return

    def clipboard(text):
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True, check=True)
    for way, typed in WAYS:
        clipboard("x9y")
        typed(p, "alt+i", "z", "ctrl+a", "ctrl+v", "shift+Insert")
        if not check(window_shown("^Resample image$", 15) is not None, "Image > Resize... shows (%s)" % way):
            break
        settle()
        shown = sorted(texts(app))
        check([t for t in shown if t.isdigit()] == ["48", "64"] and not any("9" in t for t in shown),
              "typed %s, the pasted x9y is refused: the boxes read %s" % (way, shown))
        clipboard("80")
        typed(p, "ctrl+a", "shift+Insert", "Return")
        check(window_gone("^Resample image$", 15) is not None, "Return closes Resize (%s)" % way)
        got = active_picture(app)
        check(got is not None and got.size == (80, 60), "typed %s, the pasted 80 resizes to 80 x 60: %s"
              % (way, got.size if got else None))
        keys("ctrl+z")
        clipboard("x9y")
        typed(p, "alt+f", "Return", "ctrl+a", "ctrl+v", "shift+Insert")
        if not check(window_shown("^New Background$", 15) is not None, "File > New... shows (%s)" % way):
            break
        settle()
        check("200" in texts(app) and not any("9" in t for t in texts(app)),
              "typed %s, New's width keeps 200 against the paste: %s" % (way, texts(app)))
        keys("Escape")
        window_gone("^New Background$", 15)
    p.close()


def arrived_file(exe):
    """A picture copied into the folder of the open one and opened at once
    (a second start hands it over) has its place in its folder: Home goes
    to the folder's first picture, End back to it."""
    pics = home("pics")
    first = make(os.path.join(pics, "p1.png"), "xc:rgb(250,20,20)")
    make(os.path.join(pics, "p2.png"), "xc:rgb(20,200,20)")
    source = make(home("new.png"), "xc:rgb(20,20,240)")
    p, app = start(exe, [first])
    if not p:
        return
    check(document(app, "p1.png") is not None, "p1.png is open")
    settle()
    arrived = os.path.join(pics, "p3.png")
    subprocess.run("cp '%s' '%s' && '%s' '%s'" % (source, arrived, exe, arrived), shell=True, timeout=60)
    if check(document(app, "p3.png", 30) is not None, "p3.png, copied in and handed over at once, opens"):
        settle()
        keys("Home")
        check(document(app, "p1.png", 20) is not None and document(app, "p3.png", 2) is None,
              "Home in p3.png's window goes to p1.png, the folder's first picture")
        keys("End")
        check(document(app, "p3.png", 20) is not None, "End goes back to p3.png, the last")
    p.close()


def rename_refused(exe):
    """F7 (Rename...) with "new/x.png", a folder that does not exist, and Return:
    a message says why the name is refused, Return closes it, and the file
    keeps its name; typed at once and while the program is stopped."""
    a = make(home("pics", "a.png"), "xc:rgb(250,20,20)")
    p, app = start(exe, [a])
    if not p:
        return
    main = p.window()
    for way, typed in WAYS:
        typed(p, "F7", "ctrl+a", *chars("new/x.png"), "Return")
        told = wait_for(lambda: boxes(p, main), 20)
        check(told is not None, "typed %s, a message tells why new/x.png is refused" % way)
        if told:
            keys("Return")
            check(wait_for(lambda: not boxes(p, main), 15) is not None, "Return closes the message (%s)" % way)
        check(sorted(os.listdir(home("pics"))) == ["a.png"] and document(app, "a.png", 5) is not None,
              "typed %s, a.png keeps its name: %s" % (way, os.listdir(home("pics"))))
    p.close()


CHECKS = {"dialogkeys_typed_paths": typed_paths, "dialogkeys_advanced": advanced,
          "dialogkeys_number_return": number_return, "dialogkeys_copy_answer": copy_answer,
          "dialogkeys_paste": paste_number, "dialogkeys_arrived_file": arrived_file,
          "dialogkeys_rename_refused": rename_refused}
