"""End-to-end checks of the menus and questions that the program opens from
inside its own windows: the context menus of the open/browse window's folder
tree and file list (shown modally over the main window, as Ctrl+O shows it),
of the folder picker, of the slideshow dialog's file list and of a document's
floating picture take the mouse and the keys until they close, and the window
beneath takes the next click; a question stays above the main window when a
second start hands a picture over."""
import os
import shutil
import subprocess
import time

import pyatspi

from e2e_check import (desktop_extents, button, ENGLISH, Program, check, click, colour_box, document, find, menu_item, named, screenshot,
                       set_values, settle, settle_until, titles, wait_for, visible_windows)

SHOTS = "GT_E2E_SHOTS"
PLACE = "/var/tmp/gt-e2e-popups-%d" % os.getpid()
# The folder tree of the open/browse window shows the folders these checks
# make in /var/tmp, and a row clicked or dragged to moves when another of them
# makes or removes one above it: they run one after another.
TOGETHER = "var-tmp-tree"
HIGHLIGHT = (10, 36, 106)  # a selected row, a menu's lit entry
RED, BLUE, GREEN = (250, 20, 20), (20, 20, 240), (20, 200, 20)


def shot_path(name):
    """Where a screenshot of the check is kept: the HOME of a check goes with it."""
    folder = os.environ.get(SHOTS, "/tmp/gt-e2e-shots")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def make(path, colour, size="64x48"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", size, "xc:rgb(%d,%d,%d)" % colour, path], check=True)


def pictures_folder():
    """A pictures folder with a.png (red) and b.png (blue), named as the
    user's, so that the open/browse window starts there. It lies outside the
    shared temporary folder, where the HOME of a check is: the folders that
    other programs make and remove there would move the tree's rows under the
    pointer."""
    pictures = os.path.join(PLACE, "Pictures")
    make(os.path.join(pictures, "a.png"), RED)
    make(os.path.join(pictures, "b.png"), BLUE)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="%s"\n' % pictures)
    return pictures


def start(exe, args=(), values=None):
    """The program after a first run wrote its settings (with values set), on
    the bus with its menu bar read, or (None, None)."""
    if values:
        first = Program(exe)
        check(first.window() is not None and first.close() == 0, "a first run writes the settings")
        set_values(os.environ["GT_REGISTRY_FILE"], values)
    p = Program(exe, list(args))
    app = p.app()
    if not check(app is not None and wait_for(lambda: titles(app) == ENGLISH) is not None,
                 "the program runs with its menu bar"):
        p.close()
        return None, None
    settle()
    return p, app


def open_browse(p, app):
    """Ctrl+O over the main window with its picture: the open/browse window
    is shown modally, as the program shows it. Its X id, or None."""
    document(app, "a.png")
    subprocess.run(["xdotool", "key", "ctrl+o"])
    found = wait_for(lambda: visible_windows("--name", "^Open$"), 15)
    return found[0] if found else None


def geometry(win):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def popups(p):
    """The program's visible windows without a title of their own (menus,
    lists, hints): (id, x, y, width, height) each."""
    ids = visible_windows("--pid", str(p.proc.pid), "--name", "^gimro-tal$")
    out = []
    for w in ids:
        # The search ignores case: the main window, "Gimro-Tal", is not one.
        name = subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
        try:
            if name == "gimro-tal":
                out.append((w,) + geometry(w))
        except (KeyError, ValueError):
            pass  # gone meanwhile
    return out


def menu_near(p, x, y, seconds=10):
    """The popup that opened by the point that asked for it (on whichever
    side of it the menu fits)."""
    def near():
        for m in popups(p):
            _, mx, my, w, h = m
            if h > 40 and mx - 300 <= x <= mx + w + 300 and my - 40 <= y <= my + h + 40:
                return m
        return None
    return wait_for(near, seconds)


def gone(p, menu, seconds=20):
    """Whether the menu has closed. Each look starts several xdotool
    processes; on a machine loaded by a whole CI run a menu was still seen
    at the end of the 5 s once given, and never in 30 runs since."""
    return wait_for(lambda: all(m[0] != menu[0] for m in popups(p)), seconds) is not None


def rows(menu):
    """The centres of a menu's entries: entries of 19 pixels in a frame of 3
    (the context menus here have no separators)."""
    _, x, y, w, h = menu
    return [(x + w // 2, y + 3 + 19 * i + 9) for i in range((h - 6) // 19)]


def lit(menu, row):
    """Whether the screen shows the menu's entry at row lit."""
    img = screenshot()
    _, x, _, w, _ = menu
    return colour_box(img.crop((x + 4, row[1] - 4, x + w - 4, row[1] + 4)), HIGHLIGHT) is not None


def tree_box(app):
    """The folder tree's place on the screen."""
    tree = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TREE
                                 and n.getState().contains(pyatspi.STATE_SHOWING), max_depth=25), 10)
    if tree is None:
        return None
    e = desktop_extents(tree)
    return (e.x, e.y, e.x + e.width, e.y + e.height)


def selected_row(area):
    """The box of the selected row inside the screen area, on screen."""
    img = screenshot()
    box = colour_box(img.crop(area), HIGHLIGHT)
    return (box[0] + area[0], box[1] + area[1], box[2] + area[0], box[3] + area[1]) if box else None


def centre(box):
    return ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)


def mouse(x, y, *actions):
    subprocess.run(["xdotool", "mousemove", str(x), str(y)] + list(actions))


def list_cell(app, name):
    return wait_for(lambda: find(app, lambda n: n.name == name and n.getRole() == pyatspi.ROLE_TABLE_CELL
                                 and n.getState().contains(pyatspi.STATE_SHOWING), max_depth=25), 10)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def extents(node):
    e = desktop_extents(node)
    return (e.x, e.y, e.x + e.width, e.y + e.height)


def escape_closes(p, menu, name):
    """Escape closes the menu; its screenshot is kept."""
    screenshot(shot_path(name))
    subprocess.run(["xdotool", "key", "Escape"])
    return check(gone(p, menu), "Escape closes the menu")


def right_click(p, x, y, what):
    """A right-click at (x, y): the menu it opened, or None."""
    mouse(x, y, "click", "3")
    menu = menu_near(p, x, y)
    check(menu is not None, "a right-click on %s opens its menu: %s" % (what, popups(p)))
    return menu


def text_showing(app, text):
    """A text box showing text, waited for."""
    return wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT and text_of(n) == text
                                 and n.getState().contains(pyatspi.STATE_SHOWING), max_depth=25), 10)


def boxes(p, main):
    """The program's windows titled as the main window but for it: its message boxes."""
    ids = visible_windows("--pid", str(p.proc.pid), "--name", "^Gimro-Tal$")
    return [w for w in ids if w != main and subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                                           text=True).stdout.strip() == "Gimro-Tal"]


def browsing(exe, as_list, folders=()):
    """The program with a.png open and the open/browse window over it
    (showing its file list when as_list): (program, bus node, pictures
    folder), or no program when it did not get that far."""
    pictures = pictures_folder()
    for folder in folders:
        os.makedirs(os.path.join(pictures, folder))
    p, app = start(exe, [os.path.join(pictures, "a.png")])
    if not p:
        return None, None, pictures
    if not check(open_browse(p, app) is not None, "Ctrl+O shows the open/browse window") or \
            (as_list and not list_view(app)):
        p.close()
        return None, None, pictures
    return p, app, pictures


def select_file(app, name):
    """A click on the file in the list; the file-name box then names it."""
    cell = extents(list_cell(app, name))
    mouse(*centre(cell), "click", "1")
    check(text_showing(app, name) is not None, "a click selects %s" % name)
    return cell


def list_view(app):
    """Turns Thumbnail preview off: the file list shows instead of the grid."""
    box = named(app, "Thumbnail preview", pyatspi.ROLE_CHECK_BOX)
    if not check(box is not None, "the window has its Thumbnail preview box"):
        return False
    click(box)
    return check(list_cell(app, "b.png") is not None, "the file list shows b.png")


def popup_tree(exe):
    """A right-click on a folder of the open/browse window's tree opens its
    menu, which lights the entry under the pointer; Escape closes it and the
    tree takes the next click."""
    # The row below the pictures' folder is an empty folder of the check's
    # own: the folders that follow it in the tree otherwise are other
    # programs', and one holding a red picture kept the grid red.
    quiet = os.path.join(PLACE, "Quiet")
    os.makedirs(quiet)
    p, app, _ = browsing(exe, False)
    if not p:
        return
    tree = tree_box(app)
    row = wait_for(lambda: tree and selected_row(tree), 15)
    if not check(row is not None, "the tree shows its folder selected"):
        p.close()
        return
    menu = right_click(p, *centre(row), "the folder")
    if menu:
        entries = rows(menu)
        mouse(*entries[2])
        check(wait_for(lambda: lit(menu, entries[2]), 5) is not None, "the entry under the pointer lights up")
        if escape_closes(p, menu, "popup_tree.png"):
            # The next folder down, Quiet, takes the click: the grid beside
            # the tree no longer shows the red and blue pictures.
            grid = (tree[2] + 8, tree[1], tree[2] + 600, tree[1] + 300)

            def shown(img):
                part = img.crop(grid)
                return [c for c in (RED, BLUE) if colour_box(part, c)]
            check(shown(settle_until(lambda i: shown(i) == [RED, BLUE], 15)) == [RED, BLUE],
                  "the grid shows the folder's two pictures")
            # Out over the grid and back onto the row below in one go, the
            # first click of all: the tree that heard its right button go
            # down before the menu took the rest of the press must not still
            # believe it held and let this click go by.
            mouse(grid[0] + 300, grid[3])
            now = wait_for(lambda: selected_row(tree), 30)
            img = None
            row = wait_for(lambda: find(app, lambda n: n.name == "Quiet" and n.getRole() == pyatspi.ROLE_TABLE_CELL
                                        and n.getState().contains(pyatspi.STATE_SHOWING), max_depth=25), 10)
            if check(now is not None and row is not None, "the tree still shows its folder selected, Quiet below"):
                # Quiet's row where it is now, its top part: at the foot of
                # the tree only that part may show.
                mouse(now[0] + 10, extents(row)[1] + 5, "click", "1")

                def on_quiet():
                    sel, box = selected_row(tree), extents(row)
                    return sel is not None and box[1] <= (sel[1] + sel[3]) // 2 <= box[3]
                check(wait_for(on_quiet, 10) is not None, "the click selects Quiet")
                img = settle_until(lambda i: not shown(i), 10)
                img.save(shot_path("popup_tree_click.png"))
            check(img is not None and not shown(img),
                  "the tree takes the next click: Quiet shows, the pictures gone (%s still seen)" % (img and shown(img)))
    p.close()


def popup_list_rename(exe):
    """With Thumbnail preview off, a right-click on a file of the list, then
    Rename chosen with the mouse, a name typed and Enter rename the file."""
    p, app, pictures = browsing(exe, True)
    if not p:
        return
    cell = extents(list_cell(app, "b.png"))
    menu = right_click(p, *centre(cell), "b.png")
    if menu:
        entries = rows(menu)
        # Open, Cut, Copy, Delete, Rename, Properties.
        check(len(entries) == 6, "the menu holds six entries: %s" % (menu,))
        rename = entries[-2]
        mouse(*rename)
        check(wait_for(lambda: lit(menu, rename), 5) is not None, "Rename lights up under the pointer")
        screenshot(shot_path("popup_list.png"))
        mouse(rename[0], rename[1], "click", "1")
        check(gone(p, menu), "the click on Rename closes the menu")
        # The editor opens once the menu's loop has ended (it is asked for by
        # a posted message): the name is typed a moment later.
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "ctrl+a"])
        subprocess.run(["xdotool", "type", "--delay", "30", "renamed.png"])
        subprocess.run(["xdotool", "key", "Return"])
        renamed = os.path.join(pictures, "renamed.png")
        check(wait_for(lambda: os.path.exists(renamed) and not os.path.exists(os.path.join(pictures, "b.png")), 10)
              is not None, "b.png is renamed renamed.png on disk: %s" % sorted(os.listdir(pictures)))
    p.close()


def popup_list_keys(exe):
    """Shift+F10 in the file list opens the menu of the selected file; Down
    steps through its entries and Enter runs the one lit: Copy puts the file
    on the clipboard. The list then takes a right-click at once (the key
    passed on to the list's parents had opened the menu a second time,
    unseen, and that menu took the click)."""
    p, app, pictures = browsing(exe, True)
    if not p:
        return
    cell = select_file(app, "b.png")
    subprocess.run(["xdotool", "key", "shift+F10"])
    menu = menu_near(p, cell[2], cell[3])
    if check(menu is not None, "Shift+F10 opens the menu of b.png: %s" % (popups(p),)):
        # Open, Cut, Copy.
        for _ in range(3):
            subprocess.run(["xdotool", "key", "Down"])
        check(wait_for(lambda: lit(menu, rows(menu)[2]), 5) is not None, "Down, Down, Down light Copy")
        screenshot(shot_path("popup_list_keys.png"))
        subprocess.run(["xdotool", "key", "Return"])
        check(gone(p, menu), "Enter closes the menu")
        uri = "file://" + os.path.join(pictures, "b.png")

        def copied():
            out = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"],
                                 capture_output=True, text=True, timeout=10).stdout
            return uri in out and out
        check(wait_for(copied, 10) is not None, "Copy put b.png on the clipboard")
        menu = right_click(p, *centre(extents(list_cell(app, "a.png"))), "a.png after the keyboard's menu")
        if menu:
            escape_closes(p, menu, "popup_list_keys_right.png")
    p.close()


def popup_picker(exe):
    """F5 on a file of the list opens the folder picker from inside the key's
    handler; a right-click on one of its folders opens the picker's menu,
    Escape closes it, the picker takes the next click, and Choose copies the
    file into the folder clicked."""
    p, app, pictures = browsing(exe, True, ("inner", "other"))
    if not p:
        return
    main = p.window()
    select_file(app, "b.png")
    subprocess.run(["xdotool", "key", "F5"])
    inner = list_cell(app, "inner")
    if not check(inner is not None, "F5 shows the folder picker with the folder inner"):
        p.close()
        return
    menu = right_click(p, *centre(extents(inner)), "inner")
    if menu and escape_closes(p, menu, "popup_picker.png"):
        mouse(*centre(extents(list_cell(app, "other"))), "click", "1")
        choose = button(app, "Choose")
        if check(choose is not None, "the picker has Choose"):
            click(choose)
        copied = os.path.join(pictures, "other", "b.png")
        check(wait_for(lambda: os.path.exists(copied), 10) is not None,
              "the picker took the click on other: b.png is copied there")
        # The program says so in a message box, which Enter closes.
        if check(wait_for(lambda: boxes(p, main), 10) is not None, "a message box tells of the copy"):
            subprocess.run(["xdotool", "key", "Return"])
            check(wait_for(lambda: not boxes(p, main), 10) is not None, "Enter closes it")
    p.close()


def popup_slideshow(exe):
    """The slideshow dialog's file list: a right-click on a file opens its
    menu, Escape closes it and the list takes the next click."""
    pictures = pictures_folder()
    p, app = start(exe, [os.path.join(pictures, "a.png")], {"LastDirShow": pictures})
    if not p:
        return
    slide = menu_item(app, "File", lambda n: n.name == "Slideshow...")
    if not check(slide is not None, "the File menu holds the slideshow"):
        p.close()
        return
    click(slide)
    cell = list_cell(app, "b.png")
    if not check(cell is not None, "the slideshow dialog lists b.png"):
        p.close()
        return
    menu = right_click(p, *centre(extents(cell)), "b.png")
    if menu and escape_closes(p, menu, "popup_slideshow.png"):
        mouse(*centre(extents(list_cell(app, "a.png"))), "click", "1")
        # The file-name box under the list names the file selected.
        row = text_showing(app, "a.png")
        check(row is not None, "the list takes the next click: a.png is selected")
    p.close()


MAGENTA = (255, 0, 255)


def popup_document(exe):
    """A document's floating picture (pasted onto it): a right-click opens
    its menu, Escape closes it, and from the next right-click's menu Down,
    Down and Enter choose Delete, which takes the floating picture away."""
    home = os.environ["HOME"]
    picture = os.path.join(home, "red.png")
    make(picture, RED, "240x180")
    small = os.path.join(home, "small.png")
    make(small, (255, 0, 255), "40x30")
    p, app = start(exe, [picture])
    if not p:
        return
    check(document(app, "red.png") is not None, "red.png is open")
    with open(small, "rb") as f:
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i"], stdin=f, check=True)
    paste = named(app, "btnPaste", pyatspi.ROLE_PUSH_BUTTON)
    if not check(paste is not None, "the tool bar holds btnPaste"):
        p.close()
        return
    click(paste)
    img = settle_until(lambda i: colour_box(i, MAGENTA) is not None)
    box = colour_box(img, MAGENTA)
    if not check(box is not None, "the pasted picture floats on the document"):
        p.close()
        return
    x, y = centre(box)
    menu = right_click(p, x, y, "the floating picture")
    if menu and escape_closes(p, menu, "popup_document.png"):
        check(colour_box(settle(), MAGENTA) is not None, "Escape leaves the floating picture")
        menu = right_click(p, x, y, "it again")
        if menu:
            subprocess.run(["xdotool", "key", "Down", "Down", "Return"])
            check(gone(p, menu), "Enter closes the menu")
            img = settle_until(lambda i: colour_box(i, MAGENTA) is None)
            check(colour_box(img, MAGENTA) is None, "Delete takes the floating picture away")
    p.close()


def stacking():
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(x.strip().rstrip(","), 16) for x in out.split("#")[-1].split(",") if x.strip()]


def steady_stacking():
    """The stacking order once two readings 0.3 s apart agree: the window
    manager restacks in its own time."""
    last = [None]

    def same():
        now = stacking()
        agree = now == last[0]
        last[0] = now
        time.sleep(0.3)
        return agree and now
    return wait_for(same, 10) or stacking()


def modal_handover(exe):
    """Escape on a changed picture asks whether to save it; a second start
    handing a picture over meanwhile opens it, and the question stays on top
    of the main window and answers the keyboard."""
    pictures = pictures_folder()
    p, app = start(exe, [os.path.join(pictures, "a.png")])
    if not p:
        return
    main = p.window()
    turn = named(app, "btn90clock", pyatspi.ROLE_PUSH_BUTTON)
    if not check(turn is not None and document(app, "a.png") is not None, "a.png is open with btn90clock"):
        p.close()
        return
    click(turn)
    check(document(app, "a.png*") is not None, "the picture is changed")
    subprocess.run(["xdotool", "key", "Escape"])

    def question():
        found = boxes(p, main)
        return found[0] if found else None
    asked = wait_for(question, 10)
    if not check(asked is not None and named(app, "Cancel", pyatspi.ROLE_PUSH_BUTTON) is not None,
                 "Escape asks whether to save the changes"):
        p.close()
        return
    second = subprocess.run([exe, os.path.join(pictures, "b.png")], timeout=30)
    check(second.returncode == 0, "the second start ends with status 0")
    check(document(app, "b.png") is not None, "the handed picture opens in a document")
    order = steady_stacking()
    screenshot(shot_path("modal_handover.png"))
    check(order[-1:] == [int(asked)], "the question is on top of the stacking order: %s, question %s, main %s"
          % ([hex(w) for w in order], asked, main))
    subprocess.run(["xdotool", "key", "Escape"])
    check(wait_for(lambda: question() is None, 10) is not None, "Escape answers the question (Cancel)")
    check(document(app, "a.png*") is not None, "the changed picture stays open")
    p.close()


def tidy(check_fn, place=PLACE):
    """The check, with its folder of pictures removed afterwards."""
    def run(exe):
        try:
            check_fn(exe)
        finally:
            shutil.rmtree(place, ignore_errors=True)
    return run


CHECKS = {name: tidy(fn) for name, fn in (
    ("popup_tree", popup_tree), ("popup_list_rename", popup_list_rename), ("popup_list_keys", popup_list_keys),
    ("popup_picker", popup_picker), ("popup_slideshow", popup_slideshow), ("popup_document", popup_document),
    ("modal_handover", modal_handover))}
