#!/usr/bin/python3
"""End-to-end checks of commands chained as a user chains them: the commands
that take the picture as a whole (wallpaper, copy, full screen) take what
Save As writes, with a text object current and with the picture current; a
move to another file of the folder cancelled at the save question leaves the
place, page and status as they were, in the window and in full screen; Save
As with "After Save as" = Reopen opens the copy in the window saved while
another picture was handed over during the dialog; and Save after a rename
to another extension writes the type of the new name. Keys are typed at once
(one xdotool call) and one by one. Run through e2e_checks.sh like the checks
of e2e_check.py."""
import glob
import hashlib
import io
import json
import os
import subprocess
import time

import pyatspi
from PIL import Image, ImageChops, ImageStat

from e2e_check import (desktop_extents, ENGLISH, LIME, Program, check, click, colour_box, document, find, named, settle,
                       settle_until, size_of, titles, wait_for, window_gone, window_shown)
from e2e_docs import active_is, command, identify, settings
from e2e_focus import question_shown, title_click
from e2e_menukeys import menus, typed_ahead


def at_once(*names):
    """The keys in one xdotool call, about 12 ms apart, as fast typing gives them."""
    subprocess.run(["xdotool", "key"] + list(names))


def one_by_one(*names):
    """The keys at a person's pace."""
    subprocess.run(["xdotool", "key", "--delay", "350"] + list(names))


def shot(name, img=None):
    (img or settle()).save(os.path.join(os.environ.get("GT_E2E_SHOTS", os.environ["HOME"]), name))


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def make(path, *args):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert"] + list(args) + [path], check=True)
    return path


def same(got, want):
    """'' when the two pictures have one size and the same pixels, else how they differ."""
    if got is None:
        return "no picture"
    want = want.convert("RGB")
    if got.size != want.size:
        return "size %s, wanted %s" % (got.size, want.size)
    box = ImageChops.difference(got.convert("RGB"), want).getbbox()
    return "" if box is None else "pixels differ in %s" % (box,)


def close_discarding(p, app):
    """Closes the program, answering No to each question about unsaved
    changes; its exit status."""
    win = p.window()
    if win:
        subprocess.run(["xdotool", "windowactivate", "--sync", win], capture_output=True)
        at_once("alt+F4")
    for _ in range(4):
        no = wait_for(lambda: p.proc.poll() is None and find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                                            and n.name.replace("&", "") == "No"
                                                            and n.getState().contains(pyatspi.STATE_SHOWING),
                                                            max_depth=20), 5)
        if no is None:
            break
        click(no)
        time.sleep(0.5)
    try:
        return p.proc.wait(20)
    except subprocess.TimeoutExpired:
        p.proc.kill()
        return None


def start(exe, args, what):
    p = Program(exe, args)
    app = p.app()
    if not check(app is not None, "the program starts with %s" % what):
        p.close()
        return None, None
    wait_for(lambda: titles(app) == ENGLISH)
    return p, app


def dialog_has_keys(title, seconds=15):
    ids = window_shown("^%s$" % title, seconds)
    return check(ids is not None and active_is(ids), "the %s dialog shows and has the keyboard" % title)


def name_keys(name):
    """The xdotool key names that type name."""
    names = {".": "period", "-": "minus", " ": "space", "_": "underscore"}
    return [names.get(c, c) for c in name]


# ---- the picture as a whole

SKY = ["-size", "300x200", "gradient:#2060a0-#e0c080", "-depth", "8", "-type", "TrueColor"]


def clipboard_targets():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"], capture_output=True,
                          timeout=10).stdout


def clear_clipboard():
    """Another program (xclip) takes the clipboard with a few words."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"words", check=True)
    wait_for(lambda: b"image/png" not in clipboard_targets(), 10)


def clipboard_png():
    """The picture Copy put on the clipboard, as another program reads it."""
    if wait_for(lambda: b"image/png" in clipboard_targets(), 15) is None:
        return None
    png = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "image/png"], capture_output=True,
                         timeout=30).stdout
    return Image.open(io.BytesIO(png)).convert("RGB")


def wallpapers(home, after):
    """The wallpaper files written since `after`, the oldest first."""
    files = [f for f in glob.glob(os.path.join(home, "**", "Gimro-Tal_Wallpaper*.bmp"), recursive=True)
             if os.path.getmtime(f) > after]
    return sorted(files, key=os.path.getmtime)


def newest_wallpaper(home, after):
    files = wallpapers(home, after)
    return files[-1] if files else None


def desktop_values():
    """The wallpaper values of the desktop key, as the program last wrote them."""
    with open(os.environ["GT_REGISTRY_FILE"]) as f:
        data = json.load(f)
    values = data["roots"]["HKEY_CURRENT_USER"]["keys"]["Control Panel"]["keys"]["Desktop"]["values"]
    got = {name: values.get(name, {}).get("string") for name in
           ("Wallpaper", "TileWallpaper", "PrevWallpaper", "PrevTileWallpaper")}
    for name in ("Wallpaper", "PrevWallpaper"):
        got[name] = got[name] and os.path.normpath(got[name])
    return got


def center_then_tile_in_one_call(p, home):
    """Center and Tile in one xdotool call while the program runs, the text
    object current, typed at once and one by one: Center is slow then, and
    the second Alt+F comes while it writes its file and shows its progress.
    It waits until Center is done, as it does when typed after Center:
    Center writes one file and Tile the other, and Tile's style is the one
    left, Center's the previous one. (Run inside Center, Tile wrote
    Center's file before Center had named it, and Center's style was left.)
    The pictures written, for the check against what Save As writes."""
    got = []
    for how, typing in (("typed at once", at_once), ("typed one by one", one_by_one)):
        since = time.time()
        typing("alt+f", "w", "c", "alt+f", "w", "t")
        written = wait_for(lambda: wallpapers(home, since) if len(wallpapers(home, since)) == 2 else None, 30)
        time.sleep(1.0)
        shot("whole-picture-center-tile-%s.png" % how.split()[1])
        check(not menus(p), "no menu stays open after Center and Tile %s: %s" % (how, menus(p)))
        if not check(written is not None, "File > Wallpaper > Center and Tile %s in one call, the text current, "
                     "write both wallpaper files: %s" % (how, wallpapers(home, since))):
            continue
        values = desktop_values()
        written = [os.path.normpath(path) for path in written]
        check(values == {"Wallpaper": written[1], "TileWallpaper": "1", "PrevWallpaper": written[0],
                         "PrevTileWallpaper": "0"},
              "%s: Tile's file and style are the wallpaper, Center's the previous one: %s" % (how, values))
        got += [("File > Wallpaper > %s %s in one call (%s)" % (what, how, identify(path)),
                 Image.open(path).convert("RGB")) for what, path in zip(("Center", "Tile"), written)]
    return got


def whole_picture(exe):
    """A picture with a text object made by the text tool and not merged:
    File > Wallpaper > Center and Tile, Edit > Copy (Ctrl+C) and full screen
    (F3), each with the text object current and with the picture current,
    give the picture as Save As then writes it, text and all; the text stays
    an object (the picture's layer current, a click on the text still takes
    it). Center and Tile typed ahead in one go, and typed in one call while
    the program runs, both run, one after the other, each writing its file,
    and leave no menu open."""
    home = os.environ["HOME"]
    picture = make(os.path.join(home, "pics", "sky.png"), *SKY)
    p, app = start(exe, [picture], "sky.png")
    if not p:
        return
    original = Image.open(picture).convert("RGB")
    img = settle_until(lambda i: colour_box(i, original.getpixel((150, 199))) is not None)
    bottom = colour_box(img, original.getpixel((150, 199)))
    if not check(bottom is not None and size_of(bottom)[0] == 300, "sky.png shows at 100 %%: %s" % (bottom,)):
        p.close()
        return
    # The picture's place on the screen: its last row is the bottom colour.
    left, top = bottom[0], bottom[3] - 200
    shown = lambda i: i.crop((left, top, left + 300, top + 200))  # noqa: E731
    tool = named(app, "btnText", pyatspi.ROLE_PUSH_BUTTON)
    if check(tool is not None, "the tool bar holds the text tool"):
        click(tool)
    if not check(settle_until(lambda i: same(shown(i), original) != "") is not None
                 and same(shown(settle()), original) != "", "the text tool puts a text object on the picture"):
        p.close()
        return
    # The keys go to the document: the layer window the text tool opened
    # has them now.
    title_click(app, "sky.png*")
    got = []
    for current in ("the text current", "the picture current"):
        if current == "the picture current":
            # A click on the picture away from the text.
            subprocess.run(["xdotool", "mousemove", str(left + 280), str(top + 180), "click", "1"])
            time.sleep(1.0)
        else:
            got += center_then_tile_in_one_call(p, home)
        for what, typed in (("File > Wallpaper > Center", ("alt+f", "w", "c")),
                            ("File > Wallpaper > Tile", ("alt+f", "w", "t"))):
            since = time.time()
            at_once(*typed)
            path = wait_for(lambda: newest_wallpaper(home, since), 15)
            if check(path is not None, "%s, %s, writes a wallpaper file" % (what, current)):
                time.sleep(0.5)
                got.append(("%s, %s (%s)" % (what, current, identify(path)), Image.open(path).convert("RGB")))
        clear_clipboard()
        at_once("ctrl+c")
        copied = clipboard_png()
        got.append(("Edit > Copy (Ctrl+C), %s" % current, copied))

        def full_screen(i):
            fs = colour_box(i, original.getpixel((150, 199)))
            return i.crop((fs[0], fs[3] - 200, fs[0] + 300, fs[3])) if fs and size_of(fs)[0] == 300 else None

        def drawn(i):
            # The full screen once it shows the copy's picture, the text on
            # it: on a busy machine a still screen came before the text.
            shown = full_screen(i)
            return shown is not None and (copied is None or same(shown, copied) == "")
        at_once("F3")
        img = settle_until(drawn, 15)
        fs = colour_box(img, original.getpixel((150, 199)))
        shot("whole-picture-full-screen-%s.png" % current.split()[1], img)
        got.append(("full screen (F3), %s" % current, full_screen(img)))
        at_once("Escape")
        settle_until(lambda i: colour_box(i, original.getpixel((150, 199))) == bottom, 15)
    # Center and Tile in one xdotool call, sent while the program is stopped
    # so that all of the keys come while the first menu runs: the second
    # Alt+F opens its menu once Center has run, and that menu reads the
    # letters typed after it. Each command writes its file (they take the
    # two names in turn) and no menu stays open.
    since = time.time()
    typed_ahead(p, "alt+f", "w", "c", "alt+f", "w", "t")
    written = wait_for(lambda: wallpapers(home, since) if len(wallpapers(home, since)) == 2 else None, 15)
    time.sleep(1.0)
    shot("whole-picture-center-tile-typed-ahead.png")
    if check(written is not None, "File > Wallpaper > Center and Tile typed ahead in one go write both wallpaper "
             "files: %s" % wallpapers(home, since)):
        got += [("File > Wallpaper > %s typed ahead (%s)" % (what, identify(path)), Image.open(path).convert("RGB"))
                for what, path in zip(("Center", "Tile"), written)]
    check(not menus(p), "no menu stays open after Center and Tile typed ahead: %s" % menus(p))
    shot("whole-picture-window.png")
    saved = os.path.join(home, "pics", "saved.png")
    at_once("alt+f", "a")
    if dialog_has_keys("Save As"):
        time.sleep(0.5)
        at_once("ctrl+a", *name_keys("saved.png"), "Return")
        check(window_gone("^Save As$", 15) is not None, "Return saves")
    if not check(wait_for(lambda: os.path.exists(saved), 15) is not None, "Save As writes saved.png"):
        p.close()
        return
    time.sleep(0.5)
    want = Image.open(saved).convert("RGB")
    check(same(want, original) != "", "saved.png holds the text")
    for what, picture in got:
        problem = same(picture, want)
        check(problem == "", "%s gives what Save As wrote %s" % (what, problem))
    check(p.close() == 0, "the program closes with status 0")


# ---- a move to another file cancelled at the save question

RED, BLUE, ORANGE, PURPLE, TEAL = (255, 0, 0), (0, 0, 255), (255, 140, 0), (128, 0, 160), (0, 128, 128)


def status_bar(img):
    """The status bar: the last rows of the maximised main window."""
    return img.crop((0, img.height - 28, img.width, img.height - 2))


def tool_states(app):
    return {n: named(app, n, pyatspi.ROLE_PUSH_BUTTON).getState().contains(pyatspi.STATE_ENABLED)
            for n in ("btnFirst", "btnPrev", "btnNext", "btnLast")}


def cancel_question(app, what):
    """The save question, answered Escape once it shows. (An Escape typed
    at once with the key that asks it reaches the document before the
    question shows.)"""
    cancel = question_shown(app)
    shot("nav-cancel-question-%s.png" % "-".join(what.split()[:3]).lower())
    if not check(cancel is not None, "%s asks to save the change" % what):
        return False
    at_once("Escape")
    return check(wait_for(lambda: question_shown(app, 0.2) is None, 10) is not None, "%s: Escape cancels it" % what)


def moves_cancelled(app, name, colour, base, states, moves):
    """Each move, up to the save question; Escape then cancels it, and
    everything is as it was."""
    for what, act, full_screen in moves:
        act()
        if not cancel_question(app, what):
            continue
        if full_screen:
            img = settle()
            check(colour_box(img, colour) is not None and same(status_bar(img), base) != "",
                  "%s: the picture stays in full screen" % what)
            at_once("Escape")
        img = settle_until(lambda i: same(status_bar(i), base) == "", 10)
        check(document(app, name + "*", 5) is not None, "%s: %s* stays" % (what, name))
        check(colour_box(img, colour) is not None, "%s: its picture shows" % what)
        problem = same(status_bar(img), base)
        if problem:
            shot("nav-cancel-status-%s.png" % "-".join(what.split()[:3]).lower(), img)
        check(problem == "", "%s: the status bar is as it was (place, page) %s" % (what, problem))
        check(tool_states(app) == states, "%s: First, Previous, Next and Last are as they were: %s"
              % (what, tool_states(app)))


def click_document(app, name):
    """A click in the middle of the document window of that caption (on its
    picture): it becomes the active one and takes the keys."""
    frame = document(app, name)
    if frame is None:
        return False
    e = desktop_extents(frame)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2 + 10), "click", "1"])
    time.sleep(0.5)
    return True


def click_on(colour):
    """A click on the picture of that colour: its document takes the keys."""
    box = colour_box(settle(), colour)
    if box:
        subprocess.run(["xdotool", "mousemove", str(box[0] + 5), str(box[1] + 5), "click", "1"])
        time.sleep(0.5)
    return box is not None


def in_full_screen(colour, key):
    """F3 in the picture's window, then, once the picture shows full screen,
    the key. (F3 and a key typed at once: the key arrives before full
    screen.)"""
    def act():
        click_on(colour)
        at_once("F3")
        settle_until(lambda i: colour_box(i, colour) is not None and colour_box(i, colour)[0] > 300, 15)
        at_once(key)
    return act


def changed_then(name, colour, *typed):
    """Negative (Image > Negative by its keys), then the keys typed at once:
    Ctrl+Z takes the change back, the picture stays marked changed."""
    def act():
        at_once("alt+i", "n")
        settle_until(lambda i: colour_box(i, tuple(255 - v for v in colour)) is not None, 15)
        at_once(*typed)
    return act


def nav_cancel(exe):
    """A folder of a.jpg, big.jpg, c.jpg: big.jpg, Negative, Undo (still
    changed); then Home, End, Backspace and Enter (Undo and the key typed at
    once, or the key alone), View > First File, the tool bar's First, and
    Home and End in full screen, each answered Cancel at the save question:
    big.jpg* stays with "File: 2/3" and every move still on. Page 2 of a
    three-page TIFF, Negative, End in full screen and First File cancelled:
    page 2 stays, the status says so, and Save As proposes the name of page
    2."""
    home = os.environ["HOME"]
    folder = os.path.join(home, "pics")
    for name, colour in (("a.jpg", "red"), ("big.jpg", "lime"), ("c.jpg", "blue")):
        make(os.path.join(folder, name), "-size", "120x80", "xc:" + colour)
    p, app = start(exe, [os.path.join(folder, "big.jpg")], "big.jpg")
    if not p:
        return
    check(document(app, "big.jpg", 30) is not None and settle_until(lambda i: colour_box(i, LIME) is not None)
          is not None, "big.jpg shows")
    click_on(LIME)
    changed_then("big.jpg", LIME, "ctrl+z")()
    base_img = settle_until(lambda i: colour_box(i, LIME) is not None, 15)
    check(colour_box(base_img, LIME) is not None and document(app, "big.jpg*", 5) is not None,
          "Negative, then Undo, shows the picture again, still marked changed")
    base, states = status_bar(base_img), tool_states(app)
    shot("nav-cancel-before.png", base_img)
    check(all(states.values()), "in the middle of the folder every move is on: %s" % states)
    first_button = named(app, "btnFirst", pyatspi.ROLE_PUSH_BUTTON)
    moves_cancelled(app, "big.jpg", LIME, base, states, [
        ("Negative, then Undo and Home typed at once", changed_then("big.jpg", LIME, "ctrl+z", "Home"), False),
        ("End alone", lambda: one_by_one("End"), False),
        ("Negative, then Undo and Backspace typed at once", changed_then("big.jpg", LIME, "ctrl+z", "BackSpace"),
         False),
        ("Return alone", lambda: one_by_one("Return"), False),
        ("View > First File", lambda: command(app, "View", "First File in the Directory"), False),
        ("The tool bar's First", lambda: click(first_button), False),
        ("Home in full screen", in_full_screen(LIME, "Home"), True),
        ("End in full screen", in_full_screen(LIME, "End"), True),
    ])

    # Page 2 of a three-page TIFF among other pictures.
    tiff = os.path.join(home, "pages", "pg.tif")
    make(tiff, "-size", "90x60", "xc:rgb%s" % (ORANGE,), "-size", "100x70", "xc:rgb%s" % (PURPLE,),
         "-size", "110x80", "xc:rgb%s" % (TEAL,))
    for name, colour in (("a.png", "red"), ("z.png", "blue")):
        make(os.path.join(home, "pages", name), "-size", "50x40", "xc:" + colour)
    subprocess.run([exe, tiff], timeout=30)
    if not check(document(app, "pg.tif", 30) is not None and
                 settle_until(lambda i: colour_box(i, ORANGE) is not None) is not None, "pg.tif shows its first page"):
        p.close()
        return
    click_on(ORANGE)
    at_once("Prior")
    img = settle_until(lambda i: size_of(colour_box(i, PURPLE)) == (100, 70))
    check(size_of(colour_box(img, PURPLE)) == (100, 70), "Page Up shows page 2")
    at_once("alt+i", "n")
    check(document(app, "pg.tif*", 15) is not None, "Negative changes page 2")
    negated = tuple(255 - c for c in PURPLE)
    base_img = settle_until(lambda i: size_of(colour_box(i, negated)) == (100, 70), 15)
    base, states = status_bar(base_img), tool_states(app)
    shot("nav-cancel-page-before.png", base_img)
    moves_cancelled(app, "pg.tif", negated, base, states, [
        ("End in full screen", in_full_screen(negated, "End"), True),
        ("View > First File", lambda: command(app, "View", "First File in the Directory"), False),
    ])
    at_once("alt+f", "a")
    if dialog_has_keys("Save As"):
        time.sleep(0.5)
        at_once("Return")
        window_gone("^Save As$", 15)
    page2 = os.path.join(home, "pages", "pg-Page2.tif")
    check(wait_for(lambda: os.path.exists(page2), 15) is not None,
          "Save As proposes pg-Page2 and writes it: %s" % sorted(os.listdir(os.path.join(home, "pages"))))
    if os.path.exists(page2):
        time.sleep(0.5)
        check(identify(page2) == "TIFF 100 70;", "pg-Page2.tif holds page 2: %s" % identify(page2))
    check(close_discarding(p, app) == 0, "the program closes, the changes discarded, with status 0")


# ---- Save As reopening in the window saved

def reopen_saved_window(exe):
    """"After Save as" = Reopen. A.png, Negative, File > Save As; while the
    dialog is open a second start hands B.jpg over (it opens under the
    dialog); a name, Return: A's window shows the copy, without "*", and
    B.jpg stays open as it was. Again from the copy's window with C.png,
    the name typed one by one."""
    home = os.environ["HOME"]
    settings(exe, {"OpenASave": 1})
    folder = os.path.join(home, "pics")
    a = make(os.path.join(folder, "A.png"), "-size", "60x40", "xc:red")
    b = make(os.path.join(folder, "B.jpg"), "-size", "70x50", "xc:rgb%s" % (BLUE,))
    c = make(os.path.join(folder, "C.png"), "-size", "80x30", "xc:rgb%s" % (TEAL,))
    sums = {b: md5(b), c: md5(c)}
    p, app = start(exe, [a], "A.png")
    if not p:
        return
    check(document(app, "A.png", 30) is not None and settle_until(lambda i: colour_box(i, RED) is not None)
          is not None, "A.png shows")
    rounds = [("A.png", RED, b, "copy1.bmp", at_once, "at once"),
              ("copy1.bmp", (0, 255, 255), c, "copy2.png", one_by_one, "one by one")]
    for name, colour, other, copy, typing, how in rounds:
        if not check(click_on(colour), "%s shows" % name):
            break
        at_once("alt+i", "n")
        if not check(document(app, name + "*", 15) is not None, "Negative changes %s" % name):
            break
        at_once("alt+f", "a")
        if not dialog_has_keys("Save As"):
            break
        subprocess.run([exe, other], timeout=30)
        other_name = os.path.basename(other)
        check(document(app, other_name, 30) is not None, "%s is handed over while the dialog is open" % other_name)
        shot("reopen-handed-over-%s.png" % other_name)
        if not dialog_has_keys("Save As"):
            break
        time.sleep(0.5)
        typing("ctrl+a", *name_keys(copy), "Return")
        check(window_gone("^Save As$", 15) is not None, "Return saves %s (typed %s)" % (copy, how))
        path = os.path.join(folder, copy)
        check(wait_for(lambda: os.path.exists(path), 15) is not None, "%s is written" % copy)
        settle_until(lambda i: document(app, copy, 0.2) is not None, 15)
        shot("reopen-after-%s.png" % copy)
        negated = tuple(255 - v for v in colour)
        check(document(app, copy, 15) is not None, "%s opens, without *" % copy)
        check(document(app, name, 0.5) is None and document(app, name + "*", 0.5) is None,
              "%s's window shows the copy instead" % name)
        check(document(app, other_name, 5) is not None, "%s stays open" % other_name)
        check(colour_box(settle(), negated) is not None, "the copy's window shows the changed picture")
        check(md5(other) == sums[other], "%s is unchanged on disk" % other_name)
        if os.path.exists(path):
            check(identify(path) == "%s %d %d;" % ("BMP3" if copy.endswith(".bmp") else "PNG", 60, 40),
                  "%s: %s" % (copy, identify(path)))
            pixel = Image.open(path).convert("RGB").getpixel((30, 20))
            check(pixel == negated, "%s holds the changed picture: %s" % (copy, pixel))
    check(p.close() == 0, "the program closes with status 0")


# ---- Save after a rename to another extension

def rename_save(exe):
    """ka.png renamed ka-renamed.jpg with File > Rename..., Negative, Ctrl+S:
    a JPEG is written (ImageMagick and exiftool read JPEG) with the negated
    picture. A PNG named kd.jpg, Negative, Ctrl+S: a JPEG too."""
    home = os.environ["HOME"]
    folder = os.path.join(home, "pics")
    ka = make(os.path.join(folder, "ka.png"), "-size", "120x80", "gradient:#102030-#f0d0b0", "-depth", "8",
              "-type", "TrueColor")
    kd = make(os.path.join(folder, "kd.jpg"), "-size", "120x80", "gradient:#f0d0b0-#102030", "-depth", "8",
              "-type", "TrueColor")
    os.rename(kd, kd + ".png")
    subprocess.run(["convert", kd + ".png", "png:" + kd], check=True)
    check(identify(kd) == "PNG 120 80;", "kd.jpg holds a PNG: %s" % identify(kd))
    p, app = start(exe, [ka], "ka.png")
    if not p:
        return
    check(document(app, "ka.png", 30) is not None, "ka.png shows")
    cases = [("ka.png", "ka-renamed.jpg", ka, at_once, "at once"), ("kd.jpg", None, kd, one_by_one, "one by one")]
    for name, renamed, source, typing, how in cases:
        if name == "kd.jpg":
            subprocess.run([exe, kd], timeout=30)
        if not check(document(app, name, 30) is not None, "%s is open" % name):
            continue
        click_document(app, name)
        original = os.path.join(home, name + ".orig.png")
        subprocess.run(["convert", source, original], check=True)
        path = source
        if renamed:
            if not command(app, "File", "Rename..."):
                continue
            if not dialog_has_keys("New name"):
                continue
            time.sleep(0.5)
            typing("ctrl+a", *name_keys(renamed), "Return")
            path = os.path.join(folder, renamed)
            check(document(app, renamed, 15) is not None and os.path.exists(path) and not os.path.exists(source),
                  "the file and its window are renamed %s (typed %s)" % (renamed, how))
            name = renamed
            check(identify(path) == "PNG 120 80;", "%s still holds the PNG: %s" % (renamed, identify(path)))
        typing("alt+i", "n")
        if not check(document(app, name + "*", 15) is not None, "Negative changes %s" % name):
            continue
        typing("ctrl+s")
        check(document(app, name, 15) is not None, "Ctrl+S saves %s" % name)
        time.sleep(0.5)
        kind = subprocess.run(["exiftool", "-s3", "-FileType", path], capture_output=True, text=True).stdout.strip()
        check(identify(path) == "JPEG 120 80;" and kind == "JPEG",
              "%s is written as a JPEG: %s, exiftool %s" % (name, identify(path), kind))
        negated = os.path.join(home, "negated.png")
        subprocess.run(["convert", original, "-negate", negated], check=True)
        now = os.path.join(home, "now.png")
        if subprocess.run(["convert", path, now], capture_output=True).returncode == 0:
            diff = ImageChops.difference(Image.open(now).convert("RGB"), Image.open(negated).convert("RGB"))
            d = sum(ImageStat.Stat(diff).mean) / 3
            check(d < 4, "%s holds the negated picture (mean difference %.2f)" % (name, d))
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"whole_picture": whole_picture, "nav_cancel": nav_cancel, "reopen_saved_window": reopen_saved_window,
          "rename_save": rename_save}
