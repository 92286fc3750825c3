"""End-to-end checks of keys typed at a person's speed and faster: keys typed
right after a menu command reach what the command opened, in the order typed
(a Save after a change, a name typed into Save As), the number boxes of New
and Resize take digits alone and open with their number selected, a path
typed as the open/browse window opens replaces the name it offers, More Windows... takes the arrow keys at
once, the arrow keys typed after a rename in the open/browse window's list
move from the renamed file, and the keys typed after a key's own command
(Home to the first file of the folder, F3 for full screen) wait for it and
answer the question it asks. Each sequence is typed at once (one xdotool call, its 12 ms between
keys) and one key at a time. Run through e2e_checks.sh."""
import hashlib
import os
import subprocess
import time

import pyatspi

from e2e_check import (check, click, colour_box, document, find, menu_item, named, settle, settle_until,
                       size_of, wait_for, window_gone, window_shown)
from e2e_menukeys import typed_ahead
from e2e_browse import find_edits
from e2e_popups import BLUE, PLACE, boxes, browsing, list_cell, make, select_file, start, text_of, tidy

RED = (250, 20, 20)
NEGATED = (5, 235, 235)


def keys(*names, delay=None):
    """One xdotool call: the keys 12 ms apart, or delay ms apart."""
    subprocess.run(["xdotool", "key"] + (["--delay", str(delay)] if delay else []) + list(names))


def one_by_one(*names):
    """Each key alone, with a person's pause after it."""
    for name in names:
        subprocess.run(["xdotool", "key", name])
        time.sleep(0.4)


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def pixel(path):
    out = subprocess.run(["convert", path, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                          "info:"], capture_output=True, text=True).stdout
    try:
        return tuple(int(v) for v in out.split(","))
    except ValueError:
        return None


def identify(path):
    return subprocess.run(["identify", "-format", "%m %wx%h", path], capture_output=True, text=True).stdout.strip()


def folder():
    home = os.path.join(os.environ["HOME"], "typing")
    os.makedirs(home, exist_ok=True)
    return home


def picture(name, colour=RED, size="64x48"):
    path = os.path.join(folder(), name)
    subprocess.run(["convert", "-size", size, "xc:rgb(%d,%d,%d)" % colour, path], check=True)
    return path


def texts(app):
    """The texts of the edit boxes showing now."""
    found = []
    for node in find_edits(app):
        try:
            found.append(text_of(node))
        except Exception:  # the tree changes while it is read
            pass
    return found


def with_a(exe):
    """The program with a.png (red, 64 x 48) open: (program, its bus node, the
    file's path), or (None, None, None)."""
    a = picture("a.png")
    p, app = start(exe, [a])
    if p and not check(document(app, "a.png") is not None, "a.png is open"):
        p.close()
        p = None
    return (p, app, a) if p else (None, None, None)


def saved_as(path, colour, what):
    """The file holds the picture in that colour, as another program reads it."""
    return check(wait_for(lambda: os.path.exists(path) and pixel(path) == colour, 15) is not None,
                 "%s: %s holds the picture in %s (%s, %s)" % (what, os.path.basename(path), colour,
                                                             os.path.exists(path) and identify(path),
                                                             os.path.exists(path) and pixel(path)))


def after_menu_command(exe):
    """Alt+I N Ctrl+S: the picture is negated and then saved, a.png holds the
    negative; Alt+F A and a name typed at once: Save As writes that name."""
    p, app, a = with_a(exe)
    if not p:
        return
    for way, typed in (("at once", keys), ("one by one", one_by_one)):
        before = md5(a)
        want = NEGATED if pixel(a) == RED else RED
        typed("alt+i", "n", "ctrl+s")
        saved_as(a, want, "Alt+I N Ctrl+S typed %s" % way)
        check(md5(a) != before and document(app, "a.png", 10) is not None,
              "typed %s, a.png is written and its window is marked unchanged" % way)
    for way, name in (("at once", "typedahead.png"), ("while it is busy", "busy.png"),
                      ("one by one", "onebyone.png")):
        want = pixel(a)
        before = sorted(os.listdir(folder()))
        if way == "at once":
            keys("alt+f", "a")
            subprocess.run(["xdotool", "type", name])
            keys("Return")
        elif way == "while it is busy":
            # Every key waits in the program's queue when it goes on.
            typed_ahead(p, "alt+f", "a", *[{".": "period"}.get(c, c) for c in name], "Return")
        else:
            one_by_one("alt+f", "a")
            window_shown("^Save As$", 15)
            time.sleep(0.5)
            subprocess.run(["xdotool", "type", "--delay", "150", name])
            one_by_one("Return")
        target = os.path.join(folder(), name)
        saved_as(target, want, "Alt+F A and %s typed %s" % (name, way))
        check(identify(target) == "PNG 64x48", "%s is a PNG of 64 x 48: %s" % (name, identify(target)))
        new = sorted(set(os.listdir(folder())) - set(before))
        check(new == [name], "typed %s, Save As wrote %s alone: %s" % (way, name, new))
        window_gone("^Save As$", 15)
    p.close()


def number_box(app, want, seconds=10):
    return wait_for(lambda: want in texts(app), seconds) is not None


def number_boxes(exe):
    """File > New...: "12ab-3" typed into the width gives 123, Escape there
    closes the dialog; Image > Resize...: "8x0" typed into the width of a 64
    x 48 picture gives 80, the height follows to 60, and OK resizes it. The
    width box opens with its number selected, so the digits replace it: at
    once they are typed in the same call as the menu keys, one by one once
    the dialog shows."""
    p, app, _ = with_a(exe)
    if not p:
        return

    def at_once(menu, chars):
        keys(*menu, *chars)

    def one_at_a_time(menu, chars):
        keys(*menu)
        window_shown("^(New Background|Resample image)$", 15)
        keys(*chars, delay=80)

    cases = (("at once", at_once, ["1", "2", "a", "b", "minus", "3"], "123"),
             ("one by one", one_at_a_time, ["4", "x", "5", "y", "6"], "456"))
    for way, typed, chars, want in cases:
        typed(["alt+f", "Return"], chars)
        if not check(window_shown("^New Background$", 15) is not None, "File > New... opens (%s)" % way):
            break
        check(number_box(app, want), "New: %s typed %s into the width shows %s: %s"
              % ("".join(chars), way, want, texts(app)))
        keys("Escape")
        check(window_gone("^New Background$", 15) is not None, "Escape in the width box closes New (%s)" % way)
    cases = (("at once", at_once, ["8", "x", "0"], "80", "60", (80, 60)),
             ("one by one", one_at_a_time, ["4", "q", "0"], "40", "30", (40, 30)))
    for way, typed, chars, width, height, size in cases:
        typed(["alt+i", "z"], chars)
        if not check(window_shown("^Resample image$", 15) is not None, "Image > Resize... opens (%s)" % way):
            break
        check(number_box(app, width) and number_box(app, height),
              "Resize: %s typed %s into the width shows %s, the height %s: %s"
              % ("".join(chars), way, width, height, texts(app)))
        keys("Return")
        check(window_gone("^Resample image$", 15) is not None, "Enter closes Resize (%s)" % way)
        img = settle_until(lambda i: size_of(colour_box(i, RED)) == size, 15)
        shown = size_of(colour_box(img, RED))
        check(shown == size, "the picture is resized to %s (%s): %s" % (size, way, shown))
    p.close()


def open_typed_path(exe):
    """Ctrl+O and the full path of a picture in another folder, typed as the
    open/browse window opens, and Enter: that picture opens. The window's
    name box opens with the current file's name selected, so the path
    replaces it (appended, "a.png/..." named no file)."""
    p, app, _ = with_a(exe)
    if not p:
        return
    main = p.window()
    other = os.path.join(os.environ["HOME"], "elsewhere")
    os.makedirs(other, exist_ok=True)
    names = {".": "period", "/": "slash", "_": "underscore", "-": "minus"}
    for way, name, colour in (("at once", "t1.png", (20, 20, 240)), ("while it is busy", "t2.png", (20, 200, 20)),
                              ("one by one", "t3.png", (200, 200, 20))):
        path = os.path.join(other, name)
        subprocess.run(["convert", "-size", "50x40", "xc:rgb(%d,%d,%d)" % colour, path], check=True)
        if way == "at once":
            keys("ctrl+o")
            subprocess.run(["xdotool", "type", path])
            keys("Return")
        elif way == "while it is busy":
            typed_ahead(p, "ctrl+o", *[names.get(c, c) for c in path], "Return")
        else:
            one_by_one("ctrl+o")
            window_shown("^Open$", 15)
            time.sleep(0.5)
            subprocess.run(["xdotool", "type", "--delay", "150", path])
            one_by_one("Return")
        check(document(app, name, 20) is not None, "Ctrl+O, %s and Enter typed %s: %s opens" % (path, way, name))
        check(window_gone("^Open$", 15) is not None, "the open/browse window closes (%s)" % way)
        if not check(not boxes(p, main), "no message box shows (%s)" % way):
            keys("Return")  # the next way starts from the main window
    p.close()


def more_windows(exe):
    """Eleven documents, Window > More Windows..., Up and Enter typed at
    once: the document listed above the active one is active, and Escape
    closes that one."""
    names = ["d%02d.png" % i for i in range(1, 12)]
    paths = [picture(n, (20 * i, 90, 140), "40x30") for i, n in enumerate(names)]
    p, app = start(exe, [paths[0]])
    if not p:
        return
    for path, name in zip(paths[1:], names[1:]):
        subprocess.run([exe, path], timeout=30)
        if not check(document(app, name, 20) is not None, "%s is handed over" % name):
            p.close()
            return
    settle()
    item = menu_item(app, "Window", lambda n: n.name.replace("&", "").startswith("More Windows"))
    if not check(item is not None, "the Window menu holds More Windows..."):
        p.close()
        return
    click(item)
    if not check(window_shown("^Select Window$", 15) is not None, "More Windows... shows its list"):
        p.close()
        return
    keys("Up", "Return")
    check(window_gone("^Select Window$", 15) is not None, "Enter closes the list")
    keys("Escape")
    check(wait_for(lambda: document(app, "d10.png", 0.2) is None, 15) is not None,
          "Escape closes d10.png, listed above d11.png, which Up and Enter made active")
    check(document(app, "d11.png", 5) is not None, "d11.png stays open")
    p.close()


def list_rename(exe):
    """In the open/browse window's list, F2, a new name, Enter and two Down:
    the file is renamed and the selection moves two files on from it."""
    for n in "cdefgh":
        make(os.path.join(PLACE, "Pictures", n + ".png"), BLUE)
    p, app, pictures = browsing(exe, True)
    if not p:
        return
    list_cell(app, "h.png")
    for way, typed, start_name, new, want in (("at once", keys, "b.png", "bb.png", "d.png"),
                                              ("one by one", one_by_one, "d.png", "dd.png", "f.png")):
        select_file(app, start_name)
        typed("F2", "ctrl+a", *[{".": "period"}.get(c, c) for c in new], "Return", "Down", "Down")
        check(wait_for(lambda: os.path.exists(os.path.join(pictures, new)), 10) is not None,
              "typed %s, %s is renamed %s: %s" % (way, start_name, new, sorted(os.listdir(pictures))))
        wait_for(lambda: want in texts(app), 10)
        settle()
        check(want in texts(app), "typed %s, two Down after the rename select %s: %s" % (way, want, texts(app)))
    p.close()


def changed_b(exe):
    """The program with b.png of a.png, b.png and c.png open and turned (marked
    changed): (program, bus node, main window), or no program."""
    pictures = os.path.join(PLACE, "Pictures")
    for n in ("a.png", "b.png", "c.png"):
        make(os.path.join(pictures, n), BLUE)
    p, app = start(exe, [os.path.join(pictures, "b.png")])
    if not p:
        return None, None, None
    turn = named(app, "btn90clock", pyatspi.ROLE_PUSH_BUTTON)
    if check(turn is not None and document(app, "b.png") is not None, "b.png is open with its turn button"):
        click(turn)
        if check(document(app, "b.png*") is not None, "turned, b.png is marked changed"):
            settle()
            return p, app, p.window()
    p.close()
    return None, None, None


def after_key_command(exe):
    """Home and Escape: Home asks whether to save b.png before it moves to
    a.png, and Escape answers Cancel there; F3 and Home: full screen shows,
    then Home asks. Typed while the program is busy, the second key comes
    while the first one's command lets the window repaint."""
    ways = (("at once", lambda p, *k: keys(*k)), ("while it is busy", typed_ahead),
            ("one by one", lambda p, *k: one_by_one(*k)))
    for way, typed in ways:
        p, app, main = changed_b(exe)
        if not p:
            return
        typed(p, "Home", "Escape")
        settle()
        check(not boxes(p, main), "Home Escape typed %s: no question is left open" % way)
        check(document(app, "b.png*", 2) is not None and document(app, "a.png", 0.5) is None,
              "Home Escape typed %s: b.png stays open and changed, a.png is not opened" % way)
        p.close()
    for way, typed in ways:
        p, app, main = changed_b(exe)
        if not p:
            return
        typed(p, "F3", "Home")
        asked = wait_for(lambda: boxes(p, main), 15)
        # Full screen is black where the main window shows its grey workspace.
        corner = settle().getpixel((20, 600))[:3]
        check(asked is not None and corner == (0, 0, 0),
              "F3 Home typed %s: the save question shows over the full screen: %s, %s" % (way, asked, corner))
        p.close()


CHECKS = {"typing_after_menu": after_menu_command, "typing_number_boxes": number_boxes,
          "typing_open_path": open_typed_path,
          "typing_more_windows": more_windows, "typing_list_rename": tidy(list_rename),
          "typing_after_key_command": tidy(after_key_command)}
