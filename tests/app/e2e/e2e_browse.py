"""End-to-end checks of the open/browse window: a path typed into its file-name
box opens that file, its grid follows the folder on disk between two showings
(files made meanwhile, files the program deleted), and the information row
under each thumbnail tells the file's own bits per pixel."""
import os
import subprocess
import time

from e2e_check import (desktop_extents, ENGLISH, Program, check, colour_box, set_values, settle, settle_until, titles,
                       wait_for, visible_windows)

SHOTS = "GT_E2E_SHOTS"


def shot_path(name):
    return os.path.join(os.environ.get(SHOTS, os.environ["HOME"]), name)


def make(path, colour, size="64x48", fmt=""):
    subprocess.run(["convert", "-size", size, "xc:rgb(%d,%d,%d)" % colour, fmt + path], check=True)


def pictures_folder():
    home = os.environ["HOME"]
    pictures = os.path.join(home, "Pictures")
    os.makedirs(pictures, exist_ok=True)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')
    return pictures


def start(exe, values=None):
    """The program after a first run wrote its settings (with values set), on the bus."""
    first = Program(exe)
    check(first.window() is not None and first.close() == 0, "a first run writes the settings")
    if values:
        set_values(os.environ["GT_REGISTRY_FILE"], values)
    p = Program(exe)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        p.close()
        return None, None
    wait_for(lambda: titles(app) == ENGLISH)
    settle()
    return p, app


def browsing(exe, values=None):
    """start, then Ctrl+O: the program with the open/browse window shown, or
    (None, None) with the program closed."""
    p, app = start(exe, values)
    if p and not check(open_window() is not None, "Ctrl+O shows the open/browse window"):
        p.close()
        return None, None
    return p, app


def open_window():
    """Ctrl+O and the open/browse window's X id, or None."""
    subprocess.run(["xdotool", "key", "ctrl+o"])
    found = wait_for(lambda: visible_windows("--name", "^Open$"), 15)
    return found[0] if found else None


def window_closed():
    return wait_for(lambda: not visible_windows("--name", "^Open$"), 15) is not None


def focused_name():
    """The name of the window that has the X keyboard focus ('' for none)."""
    return subprocess.run("xdotool getwindowfocus getwindowname", shell=True, capture_output=True,
                          text=True).stdout.strip()


def shows(colours, seconds=30):
    """The settled screen once every colour of colours shows, else the last one."""
    return settle_until(lambda i: all(colour_box(i, c) for c in colours), seconds)


def browse_typed(exe):
    """A full path of another folder typed into File Name, then Enter, opens
    that file, not the thumbnail that is selected."""
    pictures = pictures_folder()
    here, there = (250, 20, 20), (20, 20, 240)
    make(os.path.join(pictures, "here.png"), here)
    other = os.path.join(os.environ["HOME"], "elsewhere")
    os.makedirs(other)
    target = os.path.join(other, "there.png")
    make(target, there)
    p, app = browsing(exe)
    if not p:
        return
    img = shows([here])
    box = colour_box(img, here)
    if check(box is not None, "the grid shows the folder's picture"):
        x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
        time.sleep(0.5)
    # The file-name box takes the focus with a click on it: it is the edit
    # right of the "File name:" label at the window's bottom.
    # A walk of the window's nodes (its folder tree among them) over a loaded
    # bus can take longer than the old bound of 10 s by itself.
    # The box's place is read in the same try as the box is found: a node
    # found can go away before it is asked (seen once in a loaded run).
    def box_place():
        edit = next(iter(find_edits(app)), None)
        if edit is None:
            return None
        e = desktop_extents(edit)
        return (e.x + e.width // 2, e.y + e.height // 2) if e.width > 0 else None
    place = wait_for(box_place, 60)
    if check(place is not None, "the window has its file-name box"):
        subprocess.run(["xdotool", "mousemove", str(place[0]), str(place[1]), "click", "1"])
        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"])
        subprocess.run(["xdotool", "type", "--delay", "20", target])
        subprocess.run(["xdotool", "key", "Return"])
    check(window_closed(), "Enter closes the window")
    img = settle_until(lambda i: colour_box(i, there) is not None)
    img.save(shot_path("browse_typed.png"))
    check(colour_box(img, there) is not None, "the typed file opens: its colour shows")
    check(colour_box(img, here) is None, "the selected thumbnail's picture does not open")
    p.close()


def find_edits(app):
    import pyatspi
    out = []

    def walk(node, depth=0):
        if node is None or depth > 30:
            return
        try:
            role, state = node.getRole(), node.getState()
        except Exception:
            return
        if role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and state.contains(pyatspi.STATE_SHOWING) \
                and state.contains(pyatspi.STATE_EDITABLE):
            out.append(node)
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)

    walk(app)
    return out


def browse_current(exe):
    """The grid follows the folder between two showings of the window: a file
    made while the program runs appears, one the program deleted is gone."""
    pictures = pictures_folder()
    first, second, made = (250, 20, 20), (20, 220, 20), (20, 20, 240)
    make(os.path.join(pictures, "a.png"), first)
    make(os.path.join(pictures, "b.png"), second)
    p, app = browsing(exe)
    if not p:
        return
    img = shows([first, second])
    check(colour_box(img, first) and colour_box(img, second), "the grid shows both pictures")
    subprocess.run(["xdotool", "key", "Escape"])
    check(window_closed(), "Escape closes the window")
    make(os.path.join(pictures, "c.png"), made)
    if not check(open_window() is not None, "Ctrl+O shows the window again"):
        p.close()
        return
    img = shows([first, second, made])
    img.save(shot_path("browse_made.png"))
    check(colour_box(img, made) is not None, "the file made meanwhile shows in the grid")
    # Open the first picture and delete it from the main window.
    box = colour_box(img, first)
    if box:
        subprocess.run(["xdotool", "mousemove", str((box[0] + box[2]) // 2), str((box[1] + box[3]) // 2),
                        "click", "--repeat", "2", "--delay", "80", "1"])
    check(window_closed(), "a double click opens the picture and closes the window")
    settle_until(lambda i: colour_box(i, first) is not None)
    subprocess.run(["xdotool", "key", "Delete"])
    from e2e_check import button, click
    yes = button(app, "Yes")
    if check(yes is not None, "Delete asks before moving the file to the trash"):
        click(yes)
    check(wait_for(lambda: not os.path.exists(os.path.join(pictures, "a.png")), 30) is not None,
          "the program deleted the first picture")
    # The question and the deletion's progress form each hand the keyboard
    # back through the window manager, which holds it meanwhile: a key typed
    # then never reaches the program. The user types once the main window
    # has it again.
    check(wait_for(lambda: focused_name() == "Gimro-Tal", 30) is not None,
          "the main window has the keyboard again: %r" % focused_name())
    settle()
    subprocess.run(["xdotool", "key", "ctrl+o"])
    img = settle_until(lambda i: colour_box(i, made) is not None and colour_box(i, second) is not None
                       and colour_box(i, first) is None)
    img.save(shot_path("browse_deleted.png"))
    check(colour_box(img, first) is None, "the deleted picture's thumbnail is gone")
    check(colour_box(img, second) is not None and colour_box(img, made) is not None,
          "the others stay: %s and %s" % (colour_box(img, second), colour_box(img, made)))
    p.close()


def browse_bits(exe):
    """The information row under each thumbnail tells the file's own depth: a
    1-bit PBM, an 8-bit GIF and a 32-bit icon read 1, 8 and 32, not the 24
    bits of the grid's reduced copies."""
    pictures = pictures_folder()
    make(os.path.join(pictures, "a.pbm"), (0, 0, 0), "30x20")
    # 256 greys: as many colours as a GIF holds, 8 bits per pixel ("16x16x8bit"
    # is as long as "30x20x1bit").
    subprocess.run(["convert", "-size", "16x16", "xc:", "-fx", "(i+j*16)/255", os.path.join(pictures, "b.gif")],
                   check=True)
    subprocess.run(["convert", "-size", "30x20", "xc:rgba(20,20,240,0.5)", "-define", "icon:auto-resize=",
                    "PNG32:" + os.path.join(pictures, "c.png")], check=True)
    subprocess.run(["convert", os.path.join(pictures, "c.png"), "-define", "icon:format=bmp",
                    os.path.join(pictures, "c.ico")], check=True)
    os.remove(os.path.join(pictures, "c.png"))
    p, found = info_rows(exe, 3, "browse_bits.png")
    if not p:
        return
    if check(len(found) == 3, "three information rows show: %s" % [r[:2] for r in found]):
        pbm, gif, ico = found
        check(pbm[2] != gif[2], "the 1-bit and the 8-bit file's rows read differently")
        check(pbm[1] - pbm[0] == gif[1] - gif[0], "their rows are as wide (one digit each): %s %s"
              % (pbm[:2], gif[:2]))
        check(ico[1] - ico[0] > gif[1] - gif[0], "the 32-bit file's row is wider (two digits): %s %s"
              % (ico[:2], gif[:2]))
    p.close()


INFO = (255, 0, 255)


def info_rows(exe, count, shot):
    """The program with the open/browse window shown on the pictures folder,
    the information rows drawn in INFO on white cells, and the rows once count
    of them show (else those that did), the screen saved as shot; (None, [])
    when the window did not show."""
    p, app = browsing(exe, {"ShowTRow2": 1, "ThInfoCol": 0xFF00FF, "ThCellCol": 0xFFFFFF})
    if not p:
        return None, []
    img = settle_until(lambda i: len(rows(i, INFO)) == count)
    img.save(shot_path(shot))
    return p, rows(img, INFO)


def rows(img, colour):
    """The runs of columns holding text in colour (its full red and blue, its
    green well below: the glyphs are smoothed on the cells' white), left to
    right, as (first column, last column, the pattern of those pixels)."""
    w, h = img.size
    px = img.load()
    cols = {}
    for y in range(h):
        for x in range(w):
            r, g, b = px[x, y]
            if abs(r - colour[0]) <= 8 and abs(b - colour[2]) <= 8 and g <= colour[1] + 160:
                cols.setdefault(x, []).append(y)
    out = []
    for x in sorted(cols):
        if out and x - out[-1][1] <= 12:
            out[-1][1] = x
        else:
            out.append([x, x])
    return [(a, b, tuple((x - a, tuple(cols.get(x, ()))) for x in range(a, b + 1))) for a, b in out]


CHECKS = {"browse_typed": browse_typed, "browse_current": browse_current, "browse_bits": browse_bits}
