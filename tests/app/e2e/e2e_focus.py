#!/usr/bin/python3
"""End-to-end checks of where the keyboard and the questions go: the keys of a
document left active when another closes, or chosen from the Window menu or
by a click on its title; and a file operation's question, asked while its
progress window runs, on top of everything and answerable with the mouse.
Run through e2e_checks.sh like the checks of e2e_check.py."""
import hashlib
import os
import re
import subprocess
import time

import pyatspi

from e2e_check import (desktop_extents, ENGLISH, Program, button, check, click, colour_box, document, find, menu_item, named,
                       settle, settle_until, size_of, titles, wait_for, window_gone, window_shown)
from e2e_leftover import close_discarding
from e2e_main import make, push_button, shots_dir

A_COLOUR, B_COLOUR, C_COLOUR = (30, 140, 200), (200, 90, 30), (90, 30, 200)


def keys(*names):
    subprocess.run(["xdotool", "key"] + list(names))


def shot(name):
    path = os.path.join(shots_dir(), re.sub(r"[^\w.]+", "-", name))
    settle().save(path)
    return path


def box_of(colour):
    return colour_box(settle(), colour)


def question_shown(app, seconds=10):
    """The save question's Cancel button, or None: its text is drawn, not on
    the bus, and the screenshots kept show it."""
    def shown():
        buttons = [push_button(app, b, 0.1) for b in ("Yes", "No", "Cancel")]
        return all(buttons) and buttons[2]
    return wait_for(shown, seconds)


def zooms_a(when):
    """Keypad + zooms a.png* in and keypad - back."""
    before = size_of(box_of(A_COLOUR))
    if not check(before is not None, "%s: a.png* shows" % when):
        return
    keys("KP_Add")
    img = settle_until(lambda i: size_of(colour_box(i, A_COLOUR))[0] >= 2 * before[0] - 2, 10)
    after = size_of(colour_box(img, A_COLOUR))
    check(after is not None and after[0] >= 2 * before[0] - 2,
          "%s: keypad + zooms a.png* in (%s, then %s)" % (when, before, after))
    keys("KP_Subtract")
    img = settle_until(lambda i: size_of(colour_box(i, A_COLOUR)) == before, 10)
    check(size_of(colour_box(img, A_COLOUR)) == before, "%s: keypad - zooms it back" % when)


def keys_reach_a(app, when):
    """The keypad zooms a.png*, and Escape asks to save it; the question is
    cancelled, and the keys still reach a.png* afterwards."""
    zooms_a(when)
    keys("Escape")
    cancel = question_shown(app)
    shot("focus-question-%s.png" % when)
    if not check(cancel is not None, "%s: Escape on the changed a.png* asks to save it" % when):
        return
    click(cancel)
    check(wait_for(lambda: question_shown(app, 0.2) is None, 10) is not None,
          "%s: Cancel closes the question" % when)
    check(document(app, "a.png*") is not None, "%s: a.png* stays open" % when)
    zooms_a(when + ", the question cancelled")


def hand_over(exe, app, path):
    subprocess.run([exe, path], timeout=30)
    name = os.path.basename(path)
    ok = document(app, name) is not None
    # The picture is drawn once it is loaded: only then do the keys go to a
    # document that can take them.
    colour = {"b.png": B_COLOUR, "c.png": C_COLOUR}[name]
    ok = ok and settle_until(lambda i: colour_box(i, colour) is not None, 15) is not None
    check(ok, "%s is handed over and shown" % name)
    return ok


def gone(app, name):
    return wait_for(lambda: document(app, name, 0.2) is None, 10) is not None


def title_click(app, name):
    """A click on the right part of the document's title bar."""
    frame = document(app, name)
    if frame is None:
        return False
    e = desktop_extents(frame)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width - 90), str(e.y + 8), "click", "1"])
    time.sleep(0.5)
    return True


def menu_entry(app, menu, name):
    item = menu_item(app, menu, lambda n: n.name.replace("&", "").split("\t")[0] == name)
    if not check(item is not None, "the %s menu holds %s" % (menu, name)):
        return False
    click(item)
    time.sleep(0.5)
    return True


def window_entry(app, name):
    item = menu_item(app, "Window", lambda n: n.name.replace("&", "").split(" ", 1)[-1] == name)
    if not check(item is not None, "the Window menu lists %s" % name):
        return False
    click(item)
    time.sleep(0.5)
    return True


def documents(exe):
    """a.png is changed; other pictures are handed over and closed with
    Escape, or a.png* is chosen from the Window menu or by its title bar:
    each time keypad +/- zoom a.png* and Escape asks to save it."""
    home = os.environ["HOME"]
    pics = os.path.join(home, "pics")
    a = make(os.path.join(pics, "a.png"), "-size", "240x60", "xc:rgb%s" % (A_COLOUR,))
    b = make(os.path.join(pics, "b.png"), "-size", "100x80", "xc:rgb%s" % (B_COLOUR,))
    c = make(os.path.join(pics, "c.png"), "-size", "100x80", "xc:rgb%s" % (C_COLOUR,))
    p = Program(exe, [a])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    settle_until(lambda i: colour_box(i, A_COLOUR) is not None, 15)
    # Two turns change the picture and keep its shape.
    turn = named(app, "btn90clock", pyatspi.ROLE_PUSH_BUTTON)
    if check(turn is not None, "the tool bar holds btn90clock"):
        click(turn)
        time.sleep(0.5)
        click(turn)
    if not check(document(app, "a.png*") is not None, "a.png is changed"):
        p.close()
        return
    settle_until(lambda i: size_of(colour_box(i, A_COLOUR)) == (240, 60), 10)

    # The documents opened after it close with Escape, the last first.
    if hand_over(exe, app, b) and hand_over(exe, app, c):
        keys("Escape")
        check(gone(app, "c.png"), "Escape closes c.png")
        keys("Escape")
        check(gone(app, "b.png"), "then b.png, the document left active")
        keys_reach_a(app, "after the others closed")

    # Opened from the open/browse window instead of handed over.
    keys("ctrl+o")
    if check(window_shown("^Open$", 15) is not None, "Ctrl+O shows the open/browse window"):
        box = colour_box(settle_until(lambda i: colour_box(i, B_COLOUR) is not None, 30), B_COLOUR)
        ok = button(app, "OK")
        if check(box is not None and ok is not None, "the open/browse window shows b.png and OK"):
            subprocess.run(["xdotool", "mousemove", str((box[0] + box[2]) // 2), str((box[1] + box[3]) // 2),
                            "click", "1"])
            time.sleep(0.5)
            click(ok)
            shown = document(app, "b.png") is not None and window_gone("^Open$") is not None
            if check(shown, "OK opens b.png"):
                settle()
                keys("Escape")
                check(gone(app, "b.png"), "Escape closes b.png")
                keys_reach_a(app, "after b.png from the open/browse window closed")

    # From the Window menu, there and back.
    if hand_over(exe, app, b) and window_entry(app, "a.png*"):
        keys_reach_a(app, "after the Window menu")
        if window_entry(app, "b.png"):
            keys("Escape")
            check(gone(app, "b.png"), "b.png, chosen from the Window menu, closes with Escape")

    # By a click on the title bar, there and back, the two side by side.
    if hand_over(exe, app, b) and menu_entry(app, "Window", "Tile") and title_click(app, "a.png*"):
        keys_reach_a(app, "after a click on its title")
        if title_click(app, "b.png"):
            keys("Escape")
            check(gone(app, "b.png"), "b.png, clicked on its title, closes with Escape")
    check(close_discarding(p, app) == 0, "the program closes with status 0")


# ---- a file operation's question over its progress window

PIC_COLOURS = [(250, 20, 20), (20, 220, 20), (20, 20, 240)]
OLD_COLOUR = (120, 120, 120)


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def stacking():
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(x.strip().rstrip(","), 16) for x in out.split("#")[-1].split(",") if x.strip()]


def geometry(window):
    """x, y, width and height of the window on the screen, or None."""
    out = subprocess.run(["xdotool", "getwindowgeometry", str(window)], capture_output=True, text=True).stdout
    pos = [l.split()[1] for l in out.splitlines() if "Position:" in l]
    size = [l.split()[1] for l in out.splitlines() if "Geometry:" in l]
    if not pos or not size:
        return None
    x, y = (int(v) for v in pos[0].split(","))
    w, h = (int(v) for v in size[0].split("x"))
    return x, y, w, h


def active_name():
    return subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                          text=True).stdout.strip()


def pick_folder(folder, when):
    """Types the folder into the folder picker that the command shows."""
    picker = wait_for(lambda: active_name() not in ("Open", "Gimro-Tal", ""), 15)
    if not check(picker is not None, "%s: the folder picker shows" % when):
        return False
    time.sleep(0.8)
    keys("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "30", folder])
    keys("Return")
    return True


def question_on_top(app, when, answer):
    """The replace question shows on top of every window, its text drawn;
    answer is clicked on it."""
    ids = window_shown("^Confirmation$", 20)
    if not check(ids is not None, "%s: the replace question shows" % when):
        return False
    qid = int(ids[0])
    top = wait_for(lambda: stacking()[-1:] == [qid], 10)
    place = geometry(qid)

    # The question's text is drawn, not on the bus: its band right of the
    # icon, in the question's own place, holds the dark pixels of two lines.
    def dark(img):
        x, y, w, h = place
        band = img.crop((x + 50, y + 8, x + min(w, 420), y + 52)).convert("L")
        return sum(1 for v in band.getdata() if v < 80)
    # On a busy machine the screen can stay still over two screenshots before
    # the question has drawn its text: the screen is awaited with the text.
    img = settle_until(lambda i: dark(i) > 150) if place is not None else settle()
    img.save(os.path.join(shots_dir(), re.sub(r"[^\w.]+", "-", "focus-question-%s.png" % when)))
    progress = window_shown("^Copying\\.\\.\\.$", 1)
    check(top is not None, "%s: the question is the top of the stacking order (%s; question %x, progress %s)"
          % (when, ["%x" % w for w in stacking()[-4:]], qid, progress))
    if check(place is not None, "%s: the question's place is known" % when):
        drawn = dark(img)
        check(drawn > 150, "%s: its text shows in its place (%d dark pixels)" % (when, drawn))
    button = push_button(app, answer)
    if not check(button is not None, "%s: the question has %s" % (when, answer)):
        return False
    click(button)
    return True


def done_message():
    """The message that the copy was made, answered with Enter."""
    def box():
        out = subprocess.run(["xdotool", "getactivewindow", "getwindowgeometry"], capture_output=True,
                             text=True).stdout
        size = [l for l in out.splitlines() if "Geometry:" in l]
        return size and int(size[0].split()[-1].split("x")[0]) < 600 and active_name() == "Gimro-Tal"
    shown = wait_for(box, 10)
    if shown:
        keys("Return")
        time.sleep(0.5)
    return shown is not None


def file_question(exe):
    """F5 in the open/browse window (grid and list) and File > Copy to... onto
    a name the target folder already holds: the question shows over the
    progress window and takes No (the target stays) and Yes (replaced)."""
    home = os.environ["HOME"]
    pictures = os.path.join(home, "Pictures")
    target = os.path.join(home, "Copies")
    names = [make(os.path.join(pictures, "c%d.png" % (i + 1)), "-size", "64x48", "xc:rgb%s" % (rgb,))
             for i, rgb in enumerate(PIC_COLOURS)]
    olds = {n: make(os.path.join(target, n), "-size", "30x30", "xc:rgb%s" % (OLD_COLOUR,))
            for n in ("c1.png", "c3.png")}
    p = Program(exe, [names[0]])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    settle_until(lambda i: colour_box(i, PIC_COLOURS[0]) is not None, 15)
    c3 = olds["c3.png"]
    kept = md5(c3)

    keys("ctrl+o")
    if check(window_shown("^Open$", 15) is not None, "Ctrl+O shows the open/browse window"):
        img = settle_until(lambda i: colour_box(i, PIC_COLOURS[2]) is not None, 30)
        box = colour_box(img, PIC_COLOURS[2])
        if check(box is not None, "the grid shows c3.png"):
            subprocess.run(["xdotool", "mousemove", str((box[0] + box[2]) // 2), str((box[1] + box[3]) // 2),
                            "click", "1"])
            time.sleep(0.5)
            keys("F5")
            if pick_folder(target, "grid") and question_on_top(app, "grid", "No"):
                check(wait_for(lambda: window_shown("^Confirmation$", 0.2) is None, 10) is not None,
                      "grid: No closes the question")
                time.sleep(1.0)
                check(md5(c3) == kept, "grid: after No the target's c3.png is unchanged")
        # The list instead of the grid.
        grid = named(app, "Thumbnail preview", pyatspi.ROLE_CHECK_BOX)
        if check(grid is not None, "the open/browse window has Thumbnail preview"):
            click(grid)
            row = wait_for(lambda: find(app, lambda n: n.name == "c3.png" and n.getRole() in (
                pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL) and n.getState().contains(pyatspi.STATE_SHOWING),
                max_depth=20), 10)
            if check(row is not None, "the list shows c3.png"):
                click(row)
                time.sleep(0.5)
                keys("F5")
                if pick_folder(target, "list") and question_on_top(app, "list", "Yes"):
                    check(wait_for(lambda: md5(c3) == md5(names[2]), 10) is not None,
                          "list: after Yes the target's c3.png is replaced")
                    check(done_message(), "list: the copy is reported")
            # Back to the grid for the next start.
            click(grid)
        keys("Escape")
        check(wait_for(lambda: window_shown("^Open$", 0.2) is None, 10) is not None, "the open/browse window closes")

    # From the main window, onto c1.png: No, then Yes.
    c1 = olds["c1.png"]
    kept = md5(c1)
    for answer in ("No", "Yes"):
        when = "main window %s" % answer
        item = menu_item(app, "File", lambda n: n.name.split("\t")[0] == "Copy to...")
        if not check(item is not None, "the File menu holds Copy to..."):
            break
        click(item)
        if not (pick_folder(target, when) and question_on_top(app, when, answer)):
            break
        if answer == "No":
            check(wait_for(lambda: window_shown("^Confirmation$", 0.2) is None, 10) is not None,
                  "%s: the question closes" % when)
            time.sleep(1.0)
            check(md5(c1) == kept, "%s: the target's c1.png is unchanged" % when)
        else:
            check(wait_for(lambda: md5(c1) == md5(names[0]), 10) is not None,
                  "%s: the target's c1.png is replaced" % when)
            check(done_message(), "%s: the copy is reported" % when)
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"focus_documents": documents, "focus_file_question": file_question}
