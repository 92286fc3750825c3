#!/usr/bin/python3
"""End-to-end checks of the main window's menus and saving: commands chosen
by their keys leave no menu behind and the next shortcut reaches the picture.
Run through e2e_checks.sh like the checks of e2e_check.py."""
import os
import subprocess
import time

import pyatspi
from gi.repository import GLib
from PIL import Image, ImageChops, ImageGrab

from e2e_check import (ENGLISH, LIME, Program, button, check, click, colour_box, document, extents, find, menu_command,
                       menu_item, named, set_values, size_of, titles, wait_for, visible_windows)

QUAD = ["-size", "200x100", "xc:red", "-fill", "lime", "-draw", "rectangle 100,0 199,49", "-fill", "blue",
        "-draw", "rectangle 0,50 99,99", "-fill", "yellow", "-draw", "rectangle 100,50 199,99"]


def shots(name, img):
    img.save(os.path.join(os.environ.get("GT_E2E_SHOTS", os.environ["HOME"]), name))


def screen_when(ready=lambda img: True, seconds=10, still=0.1):
    """The screen once it has stayed the same for still seconds and ready
    accepts it, else the last grab after the time. Grabs in process: a
    screenshot program takes four times as long, and this check grabs a
    hundred times."""
    end = time.time() + seconds
    last = ImageGrab.grab()
    since = time.time()
    while True:
        time.sleep(0.1)
        img = ImageGrab.grab()
        if ImageChops.difference(last, img).getbbox() is not None:
            since = time.time()
        elif time.time() - since >= still and ready(img):
            return img
        if time.time() >= end:
            return img
        last = img


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "40"] + list(names))


def open_menu_items(app, seconds=120):
    """The names of the menu items that show outside the menu bar: the items
    of an open menu. The walk asks the program hundreds of questions over
    the bus; on a busy machine one of them can outlast the bus's timeout
    while the program is starved, and the walk is then made again, for a
    while: a program that stopped answering still fails the check."""
    found = []

    def walk(node, depth=0):
        if node is None or depth > 14:
            return
        if (node.getRole() == pyatspi.ROLE_MENU_ITEM and node.getState().contains(pyatspi.STATE_SHOWING)
                and node.parent is not None and node.parent.getRole() != pyatspi.ROLE_MENU_BAR):
            found.append(node.name)
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    end = time.time() + seconds
    while True:
        found.clear()
        try:
            walk(app)
            return found
        except GLib.Error:
            if time.time() >= end:
                raise
            time.sleep(1)


def quad_at(img, lime):
    """The 200 x 100 region where the quad picture stands, its lime quadrant at lime."""
    return img.crop((lime[0] - 100, lime[1], lime[0] + 100, lime[1] + 100))


def maximise(app, name):
    """Double-clicks the document's caption until it fills the frame's client area."""
    doc = document(app, name)
    if doc is None:
        return False
    for _ in range(3):
        x, y, w, h = extents(doc)
        if w > 800:
            return True
        subprocess.run(["xdotool", "mousemove", str(x + w // 3), str(y + 10), "click", "--repeat", "2",
                        "--delay", "80", "1"])
        if wait_for(lambda: extents(doc)[2] > 800, 5):
            return True
    return False


# Commands of the File, Image and Selection menus with the keys that choose
# them (or the xdotool steps, for keys typed with Alt held down); a dialog a
# command shows is closed with Escape. "changes": the
# command changes the picture, which Ctrl+Z then takes back; otherwise Ctrl+A
# and Ctrl+X cut the whole picture and Ctrl+Z brings it back.
MENU_KEYS = [
    ("File > Reopen", ["alt+f", "r"], False, None),
    ("File > Save As... (dialog closed)", ["alt+f", "a"], False, "^Save As$"),
    ("File > Wallpaper > Center", ["alt+f", "w", "c"], False, None),
    ("File > Wallpaper > Tile", ["alt+f", "w", "t"], False, None),
    ("File > Wallpaper > Stretch", ["alt+f", "w", "s"], False, None),
    ("File > Wallpaper > Clear", ["alt+f", "w", "r"], False, None),
    ("File > Wallpaper > Previous", ["alt+f", "w", "p"], False, None),
    ("Image > Rotate > 90 Deg Clockwise", ["alt+i", "r", "c"], True, None),
    ("Image > Rotate > 90 Deg Anti-Clockwise", ["alt+i", "r", "t"], True, None),
    ("Image > Rotate > 180 Deg", ["alt+i", "r", "d"], True, None),
    ("Image > Flip", ["alt+i", "l"], True, None),
    ("Image > Mirror", ["alt+i", "m"], True, None),
    ("Image > Negative", ["alt+i", "n"], True, None),
    ("Image > Edge Detection", ["alt+i", "e"], True, None),
    ("Image > Auto White Balance", ["alt+i", "u"], True, None),
    ("Image > Convert to Grayscale", ["alt+i", "g"], True, None),
    ("Image > Convert to Black and White", ["alt+i", "w"], True, None),
    ("Image > Negative with Alt held down", ["keydown", "alt", "key", "i", "n", "keyup", "alt"], True, None),
    ("Image > Resize... (dialog closed)", ["alt+i", "z"], False, "^Resample image$"),
    ("Selection > Select All", ["alt+s", "s"], False, None),
    ("Selection > Invert Selection", ["ctrl+a", "alt+s", "i"], False, None),
    ("Selection > Deselect", ["ctrl+a", "alt+s", "d"], False, None),
]


def menu_keys(exe):
    """Each command of the File, Image and Selection menus chosen by its keys,
    with the document maximised (the keys then reach the frame's client area
    first), leaves no menu open, and the shortcuts typed next reach the
    picture: Ctrl+Z takes back what the command changed, or Ctrl+A and
    Ctrl+X cut the picture and Ctrl+Z brings it back."""
    home = os.environ["HOME"]
    quad = os.path.join(home, "quad.png")
    subprocess.run(["convert"] + QUAD + [quad], check=True)
    original = Image.open(quad).convert("RGB")
    p = Program(exe, [quad])
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    screen_when(lambda i: size_of(colour_box(i, LIME)) == (100, 50))
    if not check(maximise(app, "quad.png"), "the document is maximised"):
        p.close()
        return

    at = colour_box(screen_when(lambda i: size_of(colour_box(i, LIME)) == (100, 50)), LIME)

    def shows_quad(img):
        return ImageChops.difference(quad_at(img, at), original).getbbox() is None
    if not check(at is not None and shows_quad(screen_when()), "quad.png shows at 100 %%: %s" % (at,)):
        p.close()
        return

    def cleared(img):
        return len(set(quad_at(img, at).getdata())) == 1
    started = time.time()
    for what, typed, changes, dialog in MENU_KEYS:
        if typed[0] == "keydown":
            subprocess.run(["xdotool"] + typed)
        else:
            keys(*typed)
        if dialog:
            shown = wait_for(lambda: visible_windows("--name", dialog), 15)
            if check(shown is not None, "%s shows its dialog" % what):
                wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                                text=True).stdout.strip() in shown, 10)
                keys("Escape")
                wait_for(lambda: not visible_windows("--name", dialog), 10)
        # An opening (Reopen) handles the input that waits while it draws the
        # picture, before it empties the undo list, as a command that writes
        # or sets a file does while it shows its progress: a cut typed then
        # would be cut from a picture about to change, or lose its undo. So the
        # next keys wait until the screen has stayed still a while: the
        # command has ended.
        screen_when(still=0.6)
        # The command has run once what it changed, or the cut typed next,
        # shows: a menu it left open would show by then too.
        if changes:
            img = screen_when(lambda i: not shows_quad(i))
            check(not shows_quad(img), "%s changes the picture" % what)
        else:
            keys("ctrl+a", "ctrl+x")
            # A command that shows its progress (a wallpaper written and set)
            # ran past 10 s on two busy cores, and the cut waits for it.
            img = screen_when(cleared, 60)
            check(cleared(img), "after %s Ctrl+A and Ctrl+X cut the picture" % what)
        left_open = open_menu_items(app)
        if not check(not left_open, "%s leaves no menu open: %s" % (what, left_open[:3])):
            shots("menu-left-open.png", img)
        keys("ctrl+z")
        img = screen_when(shows_quad)
        if not check(shows_quad(img), "after %s Ctrl+Z brings the picture back" % what) or left_open:
            # The next command starts without a menu, on the picture as it was.
            keys("Escape", "Escape")
            if not shows_quad(screen_when()):
                keys("ctrl+z")
    print("     %d commands in %.0f s" % (len(MENU_KEYS), time.time() - started), flush=True)
    keys("alt+f", "r")  # Reopen drops the changes Ctrl+Z took back, so closing asks nothing
    check(p.close() == 0, "the program closes with status 0")


def windows_named(pattern):
    return visible_windows("--name", pattern)


def md5(path):
    return subprocess.run(["md5sum", path], capture_output=True, text=True).stdout.split()[0]


def page_saved(exe):
    """A changed page of a three-page TIFF, saved through the question that
    the next page asks, with "After Save as: open in a new window": the
    saved page opens in a window of its own without a read error, and the
    three-page file stays as it was."""
    home = os.environ["HOME"]
    first = Program(exe)
    check(first.window() is not None and first.close() == 0, "a first run writes the settings")
    set_values(os.environ["GT_REGISTRY_FILE"], {"OpenASave": 2})
    page = [(20, 200, 40), (30, 40, 210), (220, 210, 30)]
    negative = tuple(255 - c for c in page[1])
    tif = os.path.join(home, "x.tif")
    subprocess.run(["convert", "-size", "80x60"] + ["xc:rgb%s" % (c,) for c in page] + [tif], check=True)
    before = md5(tif)
    p = Program(exe, [tif])
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    img = screen_when(lambda i: size_of(colour_box(i, page[0])) == (80, 60))
    g = colour_box(img, page[0])
    if not check(size_of(g) == (80, 60), "page 1 shows: %s" % (g,)):
        p.close()
        return
    subprocess.run(["xdotool", "mousemove", str(g[0] + 40), str(g[1] + 30), "click", "1"])
    keys("Prior")
    check(size_of(colour_box(screen_when(lambda i: colour_box(i, page[1]) is not None), page[1])) == (80, 60),
          "Page Up shows page 2")
    keys("alt+i", "n")
    check(colour_box(screen_when(lambda i: colour_box(i, negative) is not None), negative) is not None,
          "Image > Negative turns it into its negative")
    keys("Prior")
    yes = button(app, "Yes")
    if not check(yes is not None and len(windows_named("^Gimro-Tal$")) == 2, "Page Up asks whether to save x.tif"):
        p.close()
        return
    shots("page-saved-question.png", screen_when())
    click(yes)
    dialog = wait_for(lambda: windows_named("^Save As$"), 15)
    if not check(dialog is not None, "Yes shows the save dialog"):
        p.close()
        return
    wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                    text=True).stdout.strip() in dialog, 10)
    shots("page-saved-dialog.png", screen_when())
    keys("Return")  # the proposed name, x-Page2, as a TIFF
    saved = os.path.join(home, "x-Page2.tif")
    check(wait_for(lambda: os.path.exists(saved), 15) is not None, "x-Page2.tif is written")
    check(document(app, "x-Page2.tif") is not None, "x-Page2.tif opens in a window of its own")
    # The document goes on to the page asked for, in front of the saved one.
    img = screen_when(lambda i: size_of(colour_box(i, page[2])) == (80, 60))
    check(document(app, "x.tif") is not None and size_of(colour_box(img, page[2])) == (80, 60),
          "x.tif goes on to page 3")
    check(windows_named("^Gimro-Tal$") == windows_named("^Gimro-Tal$")[:1], "no message box shows: %s"
          % windows_named("^Gimro-Tal$"))
    entry = menu_item(app, "Window", lambda n: n.name.replace("&", "").endswith("x-Page2.tif"))
    if check(entry is not None, "the Window menu lists x-Page2.tif"):
        click(entry)
    img = screen_when(lambda i: size_of(colour_box(i, negative)) == (80, 60))
    shots("page-saved.png", img)
    check(size_of(colour_box(img, negative)) == (80, 60), "x-Page2.tif's window shows the saved page: %s"
          % (colour_box(img, negative),))
    info = subprocess.run(["identify", "-format", "%w %h %[pixel:p{0,0}];", saved], capture_output=True,
                          text=True).stdout
    check(info == "80 60 srgb(%d,%d,%d);" % negative, "x-Page2.tif is that page alone: %s" % info)
    check(md5(tif) == before, "x.tif is unchanged")
    check(p.close() == 0, "the program closes with status 0")


def stacking():
    """The program's windows from the bottom to the top, as the window manager stacks them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
    return [int(x.strip().rstrip(","), 16) for x in out.split("#")[-1].split(",") if x.strip()]


def above(upper, lower):
    order = stacking()
    return int(upper) in order and int(lower) in order and order.index(int(upper)) > order.index(int(lower))


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


def text_window(exe):
    """The text layer window stays above the main window, also after a click
    there, and below each dialog opened after it: Save As, the slideshow and
    its list-file dialog, and the open/browse window show over it whole."""
    home = os.environ["HOME"]
    quad = os.path.join(home, "quad.png")
    subprocess.run(["convert"] + QUAD + [quad], check=True)
    p = Program(exe, [quad])
    app = p.app()
    main = p.window()
    if not check(app is not None and main is not None, "the program runs"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    menu_command(app, "Image", "Text Tool...")
    shown = wait_for(lambda: windows_named("^ Text $"), 15)
    if not check(shown is not None, "the text layer window shows"):
        p.close()
        return
    text = shown[0]
    subprocess.run(["xdotool", "mousemove", "600", "900", "click", "1"])  # the frame's empty client area
    # The text window was above before the click too: what the click did is
    # seen once the window manager has made the main window active.
    check(wait_for(lambda: active_window() == main and above(text, main), 5) is not None,
          "after a click on the main window the text window stays above it")

    def over_text(what, title=None, opened=None):
        """The dialog that opened (its title, or the new active window) stacks over the text window."""
        dialog = wait_for(lambda: windows_named(title), 15) if title else \
            wait_for(lambda: active_window() not in ("", opened) and [active_window()], 15)
        if not check(dialog is not None, "%s shows" % what):
            return None
        check(wait_for(lambda: above(dialog[0], text), 5) is not None, "%s stacks over the text window: %s"
              % (what, stacking()))
        return dialog[0]

    for menu, item, title in (("File", "Save As...", "^Save As$"), ("File", "Slideshow...", "^Slideshow$"),
                              ("File", "Open...", "^Open$")):
        if not menu_command(app, menu, item):
            continue
        dialog = over_text(item, title)
        if dialog is None:
            continue
        if item == "Slideshow...":
            shots("text-window-slideshow.png", screen_when())
            load = button(app, "Load from TXT file")
            if check(load is not None, "the slideshow has Load from TXT file"):
                click(load)
                if over_text("Load from TXT file's dialog", opened=dialog):
                    keys("Escape")
                    wait_for(lambda: active_window() == dialog, 10)
        wait_for(lambda: active_window() == dialog, 10)
        keys("Escape")
        check(wait_for(lambda: not windows_named(title), 10) is not None, "Escape closes %s" % item)
    check(windows_named("^ Text $") == [text], "the text window is still there")
    p.close()


def save_as_netpbm(exe):
    """Save As of a bilevel PNG: with the PXM type chosen and a name typed
    without an extension, Advanced... is off (the type has no options, and
    the PNG page the document's own type offered is not the chosen one);
    the name s.pgm then writes a grey netpbm file (P5) with the picture's
    pixels, as its name says."""
    home = os.environ["HOME"]
    png = os.path.join(home, "bw.png")
    subprocess.run(["convert", "-size", "40x30", "xc:white", "-fill", "black", "-draw", "rectangle 5,5 20,15",
                    "-monochrome", png], check=True)
    p = Program(exe, [png])
    app = p.app()
    if not check(app is not None and document(app, "bw.png") is not None, "bw.png opens"):
        return
    menu_command(app, "File", "Save As...")
    dialog = wait_for(lambda: windows_named("^Save As$"), 15)
    if not check(dialog is not None, "the save dialog shows"):
        p.close()
        return

    def showing(role, test):
        return wait_for(lambda: find(app, lambda n: n.getRole() == role and test(n.name or "")
                                     and n.getState().contains(pyatspi.STATE_SHOWING), max_depth=25), 10)
    types = showing(pyatspi.ROLE_COMBO_BOX, lambda name: name.startswith("PNG ("))
    if check(types is not None, "the dialog proposes the PNG type"):
        click(types)
        pxm = showing(pyatspi.ROLE_LIST_ITEM, lambda name: name.startswith("PXM ("))
        if check(pxm is not None, "the type list offers PXM"):
            click(pxm)
    wait_for(lambda: active_window() in dialog, 10)
    name = showing(pyatspi.ROLE_TEXT, lambda name: True)
    advanced = button(app, "Advanced...")
    if check(name is not None and advanced is not None, "the dialog has its name box and Advanced..."):
        click(name)
        keys("ctrl+a")
        subprocess.run(["xdotool", "type", "s"])
        check(wait_for(lambda: not advanced.getState().contains(pyatspi.STATE_ENABLED), 5) is not None,
              "with PXM chosen and the name s, Advanced... is off")
        shots("save-as-pxm.png", screen_when())
        keys("ctrl+a")
        subprocess.run(["xdotool", "type", "s.pgm"])
        keys("Return")
    saved = os.path.join(home, "s.pgm")
    check(wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 15) is not None, "s.pgm is written")
    with open(saved, "rb") as f:
        magic = f.read(2)
    check(magic == b"P5", "s.pgm is a grey netpbm file: %r" % magic)
    ae = subprocess.run(["compare", "-metric", "AE", png, saved, "null:"], capture_output=True, text=True)
    check(ae.stderr.strip() == "0", "with the picture's pixels (AE %s)" % ae.stderr.strip())
    p.close()


def exif_flash(exe):
    """The EXIF window of a photo whose flash value is 16 (off, did not fire,
    as exiftool reads it) says Flash: No."""
    home = os.environ["HOME"]
    jpg = os.path.join(home, "photo.jpg")
    subprocess.run(["convert", "-size", "64x48", "xc:gray", jpg], check=True)
    subprocess.run(["exiftool", "-q", "-n", "-overwrite_original", "-Make=Maker", "-EXIF:Flash=16", jpg], check=True)
    said = subprocess.run(["exiftool", "-s3", "-EXIF:Flash", jpg], capture_output=True, text=True).stdout.strip()
    check(said == "Off, Did not fire", "exiftool reads the flash as %r" % said)
    p = Program(exe, [jpg])
    app = p.app()
    if not check(app is not None and document(app, "photo.jpg") is not None, "photo.jpg opens"):
        return
    menu_command(app, "Image", "EXIF Information")

    def memo_text():
        memo = find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.getState().contains(pyatspi.STATE_SHOWING),
                    max_depth=25)
        text = memo.queryText() if memo else None
        return text.getText(0, text.characterCount) if text else ""
    lines = wait_for(lambda: "Camera Maker: Maker" in memo_text() and memo_text().splitlines(), 15) or []
    shots("exif-flash.png", screen_when())
    flash = [line for line in lines if line.startswith("Flash:")]
    check(flash == ["Flash: No"], "the EXIF window says %s" % flash)
    keys("Escape")
    check(wait_for(lambda: not windows_named("^EXIF Information$"), 10) is not None, "Escape closes it")
    check(p.close() == 0, "the program closes with status 0")


def geometry(window):
    """x, y, width, height of a window as X places it (its frame excluded)."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    v = dict(line.split("=") for line in out.split() if "=" in line)
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


def floating_toolbar(exe):
    """The main tool bar, made to float by a double click on its handle, has
    no close button in its caption (nothing would bring it back), and a click
    where the button would be leaves it up."""
    p = Program(exe)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    first = named(app, "btnOpen", pyatspi.ROLE_PUSH_BUTTON)
    if not check(first is not None, "the tool bar holds btnOpen"):
        p.close()
        return
    x, y, w, h = extents(first)
    subprocess.run(["xdotool", "mousemove", str(x - 8), str(y + h // 2), "click", "--repeat", "2", "--delay", "80",
                    "1"])
    tools = wait_for(lambda: windows_named("^Tools$"), 10)
    if not check(tools is not None, "a double click on its handle makes the tool bar float"):
        p.close()
        return
    left, top, width, _ = geometry(tools[0])
    # The caption's far end, where a close button would sit: caption colour alone.
    img = screen_when()
    shots("floating-toolbar.png", img.crop((left, top, left + width, top + 60)))
    end = img.crop((left + width - 18, top + 6, left + width - 7, top + 16))
    check(len(set(end.getdata())) == 1, "the caption's end holds no close button: %d colours" % len(set(end.getdata())))
    subprocess.run(["xdotool", "mousemove", str(left + width - 10), str(top + 8), "click", "1"])
    check(wait_for(lambda: not windows_named("^Tools$"), 2) is None, "a click there leaves the tool bar up")
    # The tool bar stays on the screen beside the main window while a starved
    # program has yet to take the key: that is no question keeping it open.
    check(p.close(hold=4) == 0, "the program, held as Alt+F4 comes, closes with status 0")


CHECKS = {"menu_keys": menu_keys, "page_saved": page_saved, "text_window": text_window,
          "save_as_netpbm": save_as_netpbm, "exif_flash": exif_flash, "floating_toolbar": floating_toolbar}
