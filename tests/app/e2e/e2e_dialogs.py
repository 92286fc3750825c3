#!/usr/bin/python3
"""End-to-end checks of the dialogs as a user meets them: what the user did in
a modal dialog survives one of its own sub-windows (a file, colour, message
or printer-setup window), and F1 in the options dialog opens the help of the
page shown. Run through e2e_checks.sh like the checks of e2e_check.py."""
import os
import struct
import subprocess
import time

import pyatspi
from PIL import Image, ImageChops

from e2e_check import (desktop_extents, BROWSE_COLOURS, ENGLISH, LIME, MAGENTA, Program, button, centre, check,
                       click, colour_box, document, find, menu_item, named, settle, settle_until, titles, wait_for,
                       window_gone, window_shown)

QUAD = ["-size", "200x100", "xc:red", "-fill", "lime", "-draw", "rectangle 100,0 199,49", "-fill", "blue",
        "-draw", "rectangle 0,50 99,99", "-fill", "yellow", "-draw", "rectangle 100,50 199,99"]
RED, BLUE, YELLOW = (255, 0, 0), (0, 0, 255), (255, 255, 0)


def shots(home, name, img=None):
    """Keeps a screenshot where the caller asked (GT_E2E_SHOTS) or in the home."""
    path = os.path.join(os.environ.get("GT_E2E_SHOTS", home), name)
    (img or settle()).save(path)
    return path


def convert(*args):
    subprocess.run(["convert"] + list(args), check=True)


def keys(*names):
    subprocess.run(["xdotool", "key"] + list(names))


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text])


def active_window_is(name, seconds=15):
    """Waits until the window of that title has the keyboard."""
    ids = window_shown("^%s$" % name, seconds)
    if not ids:
        return False
    return wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                           text=True).stdout.strip() in ids, seconds) is not None


def start(exe, pictures, env=None):
    p = Program(exe, [pictures[0]], env=env)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return p, None
    wait_for(lambda: titles(app) == ENGLISH)
    for extra in pictures[1:]:
        subprocess.run([exe, extra], timeout=30, env=env)
        check(document(app, os.path.basename(extra)) is not None, "%s opened" % os.path.basename(extra))
    return p, app


def open_menu_item(app, menu, item, matches=None):
    """Clicks the menu's item once it is enabled (a picture still loading
    leaves the document commands disabled for a moment). matches, when
    given, tells the item's node instead of its name being item."""
    node = None
    for _ in range(20):
        node = menu_item(app, menu, matches or (lambda n: n.name.split("\t")[0] == item))
        if node is not None and node.getState().contains(pyatspi.STATE_ENABLED):
            click(node)
            return check(True, "the %s menu holds %s" % (menu, item))
        if node is not None:
            keys("Escape")
        time.sleep(1.0)
    return check(False, "the %s menu holds %s, enabled (%s)" % (menu, item, "not found" if node is None else "disabled"))


def previews_filter(exe):
    """A user filter loaded with Load in the effects previews stays on its page
    after the file dialog closes, and OK applies exactly it."""
    home = os.environ["HOME"]
    quad = os.path.join(home, "quad.png")
    convert(*QUAD, quad)
    flt = os.path.join(home, "black.flt")
    with open(flt, "wb") as f:  # every weight 0, divisor 1: the result is black
        f.write(b"\x01\x03\x03" + struct.pack("<10i", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1))
    p, app = start(exe, [quad])
    if app is None:
        return
    def quadrant(img):
        """The picture's lime quadrant at 100 %, before anything covers it."""
        g = colour_box(img, LIME)
        return g if g is not None and (g[2] - g[0], g[3] - g[1]) == (100, 50) else None
    # A still screen is no shown picture: a busy machine can hold the program
    # back before it draws the picture it loaded.
    g = quadrant(settle_until(quadrant))
    if not check(g is not None, "quad.png shows at 100 %%: %s" % (colour_box(settle(), LIME),)):
        p.close()
        return
    if not open_menu_item(app, "Image", "Filters..."):
        p.close()
        return
    tab = named(app, "User filter", pyatspi.ROLE_PAGE_TAB)
    if not check(tab is not None, "the previews show the user filter's tab"):
        p.close()
        return
    click(tab)
    load = button(app, "Load")
    if not check(load is not None, "the user filter page has Load"):
        p.close()
        return
    click(load)
    if check(active_window_is("Load filter"), "Load shows the file dialog"):
        time.sleep(0.5)
        keys("ctrl+a")
        type_text(flt)
        keys("Return")
    check(window_gone("^Load filter$") is not None, "the file dialog closed")
    time.sleep(1.0)
    shots(home, "previews-loaded.png")
    # Still on the user filter's page, which holds the loaded divisor's 1.
    load_again = button(app, "Load")
    check(load_again is not None, "after the file dialog the user filter's page still shows")
    ok = button(app, "OK")
    if check(ok is not None, "the previews have OK"):
        click(ok)
    img = settle_until(lambda i: colour_box(i, LIME) is None)
    picture = img.crop((g[0] - 100, g[1], g[0] + 100, g[1] + 100))
    check(set(picture.getdata()) == {(0, 0, 0)}, "OK applied the loaded filter: the picture is black (%d colours)"
          % len(set(picture.getdata())))
    shots(home, "previews-applied.png", img)
    p.close()


def merge_colour(exe):
    """In the merge dialog the second picture is chosen and a transparent colour
    picked in the colour dialog: both survive the colour dialog, and OK merges
    exactly that picture with exactly that colour left out."""
    home = os.environ["HOME"]
    quad = os.path.join(home, "quad.png")
    convert(*QUAD, quad)
    # The first in the list would bring its own orange; the chosen one is a
    # white picture with a magenta square, and the colour picked to be left
    # out is the magenta (its transparent colour was its white).
    first = os.path.join(home, "orange.png")
    convert("-size", "80x60", "xc:cyan", "-fill", "rgb(255,128,0)", "-draw", "rectangle 20,10 59,49", first)
    second = os.path.join(home, "ring.png")
    convert("-size", "80x60", "xc:white", "-fill", "magenta", "-draw", "rectangle 20,10 59,49", second)
    p, app = start(exe, [quad, second, first])
    if app is None:
        return
    # The Window menu numbers the documents in the order their windows came:
    # on a busy machine the pictures handed over can come before the one
    # the program was started with has loaded.
    if not check(open_menu_item(app, "Window", "quad.png", lambda n: n.name.replace("&", "").endswith(" quad.png")),
                 "quad.png comes to the front"):
        p.close()
        return
    time.sleep(0.5)
    if not open_menu_item(app, "File", "Merge..."):
        p.close()
        return
    item = named(app, "ring.png", pyatspi.ROLE_TABLE_CELL)
    if not check(item is not None, "the merge list holds ring.png"):
        p.close()
        return
    click(item)
    time.sleep(0.5)
    use = named(app, "Use transparent color", pyatspi.ROLE_CHECK_BOX)
    if check(use is not None, "the dialog has its transparent colour box"):
        click(use)
    # The swatch sits at the right end of the transparent colour's group.
    e = desktop_extents(use)
    img = settle()
    swatch = None
    for x in range(e.x + e.width, e.x + 400):
        if img.getpixel((x, e.y + e.height // 2)) == (255, 255, 255):  # ring.png's own colour: white
            swatch = (x + 5, e.y + e.height // 2)
            break
    if not check(swatch is not None, "the colour swatch shows ring.png's transparent colour"):
        p.close()
        return
    subprocess.run(["xdotool", "mousemove", str(swatch[0]), str(swatch[1]), "click", "1"])
    if check(active_window_is("Select Color"), "the swatch opens the colour dialog"):
        time.sleep(0.5)
        keys("alt+h", "ctrl+a")
        type_text("#ff00ff")
        keys("Return")
    check(window_gone("^Select Color$") is not None, "the colour dialog closed")
    time.sleep(1.0)
    shots(home, "merge-after-colour.png")
    chosen = named(app, "ring.png", pyatspi.ROLE_TABLE_CELL)
    check(chosen is not None and chosen.getState().contains(pyatspi.STATE_SELECTED),
          "ring.png is still the chosen picture after the colour dialog")
    click(named(app, "OK", pyatspi.ROLE_PUSH_BUTTON))
    img = settle()
    g = colour_box(img, LIME)
    if not check(g is not None, "quad.png shows"):
        p.close()
        return
    x0, y0 = g[0] - 100, g[1]
    original = Image.open(quad).convert("RGB")
    want = original.copy()
    want.paste((255, 255, 255), (0, 0, 80, 60))
    want.paste(original.crop((20, 10, 60, 50)), (20, 10))

    def differences(i):
        return ImageChops.difference(i.crop((x0, y0, x0 + 200, y0 + 100)), want).getbbox()
    subprocess.run(["xdotool", "mousemove", str(x0 + 150), str(y0 + 80), "click", "1"])
    # The merged picture once drawn whole: on a busy machine a still screen
    # came before the ring's middle was.
    img = settle_until(lambda i: differences(i) is None)
    shots(home, "merge-done.png", img)
    diff = differences(img)
    check(diff is None, "ring.png's white lies on the quadrants with its magenta left out (differences in %s)"
          % (diff,))
    check(colour_box(img, (255, 128, 0)) is None, "orange.png was not merged")
    p.close()


def print_margin(exe):
    """A margin typed in the print dialog survives Print Setup, and the page
    printed to a PDF file has the picture where that margin puts it."""
    home = os.environ["HOME"]
    quad = os.path.join(home, "quad.png")
    convert(*QUAD, quad)
    prints = os.path.join(home, "prints")
    os.makedirs(prints)
    env = dict(os.environ, GT_PRINT_TO_FILE=prints)
    p, app = start(exe, [quad], env)
    if app is None:
        return
    if not open_menu_item(app, "File", "Print..."):
        p.close()
        return
    if not check(window_shown("^Print$") is not None, "File > Print shows the print dialog"):
        shots(home, "print-missing.png")
        p.close()
        return
    time.sleep(1.0)
    # The four margins are the dialog's top edits, two rows of two: the left
    # margin is the first of the second row.
    edits = []

    def walk(node, depth=0):
        if node is None or depth > 20:
            return
        if node.getRole() == pyatspi.ROLE_TEXT and node.getState().contains(pyatspi.STATE_SHOWING):
            e = desktop_extents(node)
            edits.append((e.y, e.x, e.width, e.height, node))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    walk(app)
    edits.sort(key=lambda r: r[:4])
    if not check(len(edits) >= 4, "the print dialog shows its margins: %s" % [r[:4] for r in edits]):
        p.close()
        return
    y, x, w, h, left = sorted(edits[2:4], key=lambda r: r[1])[0]
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])
    time.sleep(0.3)
    keys("ctrl+a")
    type_text("3")
    keys("Tab")
    time.sleep(0.5)
    setup = button(app, "Print Setup...")
    if check(setup is not None, "the print dialog has Print Setup"):
        click(setup)
        if check(active_window_is("Print Setup"), "Print Setup shows"):
            keys("Return")
        check(window_gone("^Print Setup$") is not None, "Print Setup closed")
    time.sleep(1.0)
    shots(home, "print-after-setup.png")
    typed = left.queryText().getText(0, -1)
    check(typed == "3", "the left margin still reads 3 after Print Setup: %r" % typed)
    click(button(app, "OK"))
    pdf = wait_for(lambda: [f for f in os.listdir(prints) if f.endswith(".pdf")], 20)
    if check(pdf is not None, "OK printed to a PDF file: %s" % os.listdir(prints)):
        # A print file appears only once it is whole.
        path = os.path.join(prints, sorted(pdf)[0])
        subprocess.run(["pdftoppm", "-r", "20", "-png", "-singlefile", path, os.path.join(home, "page")], check=True)
        page = Image.open(os.path.join(home, "page.png")).convert("RGB")
        box = None
        px = page.load()
        xs = [x for x in range(page.width) for y in range(page.height)
              if px[x, y][0] > 200 and px[x, y][1] < 60 and px[x, y][2] < 60]
        box = min(xs) if xs else None
        # 20 dots an inch: a left margin of 3 inches puts the picture's left edge at 60.
        check(box is not None and abs(box - 60) <= 1, "the red quadrant starts 3 inches from the page's left: %s"
              % box)
    # OK prints without closing the dialog (the print dialog stays for more copies).
    check(window_shown("^Print$", 5) is not None, "the print dialog stays open after printing")
    keys("Escape")
    p.close()


def browse_copy(exe):
    """A picture copied from the open/browse window with F5 stays selected: the
    window does not jump back to the active document's file when the folder
    picker and the message box close."""
    home = os.environ["HOME"]
    pictures = os.path.join(home, "Pictures")
    target = os.path.join(home, "Copies")
    os.makedirs(pictures)
    os.makedirs(target)
    names = []
    for i, rgb in enumerate(BROWSE_COLOURS):
        names.append(os.path.join(pictures, "c%d.png" % (i + 1)))
        convert("-size", "64x48", "xc:rgb(%d,%d,%d)" % rgb, names[-1])
    p, app = start(exe, [names[0]])
    if app is None:
        return
    # The window opens at the active document's folder: Ctrl+O pressed while
    # the picture still loads opens it at the desktop.
    shown = settle_until(lambda i: colour_box(i, BROWSE_COLOURS[0]) is not None)
    if not check(colour_box(shown, BROWSE_COLOURS[0]) is not None, "c1.png shows"):
        p.close()
        return
    keys("ctrl+o")
    if not check(window_shown("^Open$", 15) is not None, "Ctrl+O shows the open/browse window"):
        p.close()
        return
    boxes = [None] * 5
    for _ in range(40):
        img = settle()
        boxes = [colour_box(img, rgb) for rgb in BROWSE_COLOURS]
        if all(boxes[1:]):
            break
        time.sleep(0.5)
    if not check(boxes[2] is not None, "the grid shows the third picture"):
        p.close()
        return
    x, y = centre(boxes[2])
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    time.sleep(0.5)
    keys("F5")
    picker = wait_for(lambda: subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                                             text=True).stdout.strip() not in ("Open", "Gimro-Tal", ""), 15)
    if check(picker is not None, "F5 shows the folder picker"):
        time.sleep(0.8)
        keys("ctrl+a")
        type_text(target)
        keys("Return")
    copied = os.path.join(target, "c3.png")
    check(wait_for(lambda: os.path.exists(copied), 15) is not None, "c3.png was copied: %s" % os.listdir(target))
    # The message that the file was copied, a small box over the window
    # named as the program, takes Enter. The copy's progress form is small
    # too: a Return typed while it showed, taken for the box, came as it
    # closed and went to the window below, before the box was up.
    def box_active():
        out = subprocess.run(["xdotool", "getactivewindow", "getwindowname", "getwindowgeometry"],
                             capture_output=True, text=True).stdout.splitlines()
        size = [l for l in out if "Geometry:" in l]
        return out and out[0] == "Gimro-Tal" and size and int(size[0].split()[-1].split("x")[0]) < 600
    check(wait_for(box_active, 10) is not None, "a message box tells of the copy")
    shots(home, "browse-after-copy.png")
    keys("Return")
    # OK is clicked once the box has gone and the open/browse window has the
    # keyboard again: on a busy machine the box was still up 1.5 s after the
    # Return, and the click it blocked went nowhere.
    active_window_is("Open", 30)
    ok = button(app, "OK")
    if check(ok is not None, "the open/browse window has OK"):
        click(ok)
    img = settle_until(lambda i: colour_box(i, BROWSE_COLOURS[2]) is not None and colour_box(i, BROWSE_COLOURS[1]) is None)
    check(colour_box(img, BROWSE_COLOURS[2]) is not None and colour_box(img, BROWSE_COLOURS[1]) is None,
          "OK opens the copied picture, still the selected one")
    p.close()


def options_help(exe):
    """F1 on each page of the options dialog opens that page's help page."""
    home = os.environ["HOME"]
    opened = os.path.join(home, "opened.txt")
    browser = os.path.join(home, "browser.sh")
    with open(browser, "w") as f:
        f.write("#!/bin/sh\necho \"$1\" >> '%s'\n" % opened)
    os.chmod(browser, 0o755)
    env = dict(os.environ, GT_HELP_BROWSER=browser)
    p = Program(exe, env=env)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    if not open_menu_item(app, "Edit", "Preferences and Settings..."):
        p.close()
        return
    pages = [("Thumbnails", "options-thumbnails.html"), ("Extensions", "options-extensions.html"),
             ("Other", "options-others.html"), ("Full Screen", "options-fullscreen.html")]
    for tab_name, page in pages:
        tab = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_PAGE_TAB
                                    and (n.name or "").strip().replace("&", "") == tab_name
                                    and n.getState().contains(pyatspi.STATE_SHOWING)), 10)
        if not check(tab is not None, "the options dialog has the %s tab" % tab_name):
            continue
        click(tab)
        time.sleep(0.5)
        before = open(opened).read().count("\n") if os.path.exists(opened) else 0
        keys("F1")
        got = wait_for(lambda: os.path.exists(opened) and open(opened).read().count("\n") > before
                       and open(opened).read().splitlines()[-1], 10)
        check(got is not None and got.endswith("/" + page), "F1 on %s opens %s: %s" % (tab_name, page, got))
    keys("Escape")
    p.close()


CHECKS = {"previews_filter": previews_filter, "merge_colour": merge_colour, "print_margin": print_margin,
          "browse_copy": browse_copy, "options_help": options_help}
