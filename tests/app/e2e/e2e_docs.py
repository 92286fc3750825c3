#!/usr/bin/python3
"""End-to-end checks of documents and their files: Save after a Save As
writes the document's own file in its own format; a window opened for a
file that cannot be read goes with the error box, and one such a file left
empty can be closed; printing a picture with a text object prints what Save
As writes. Run through e2e_checks.sh like the checks of e2e_check.py."""
import os
import subprocess
import time

import pyatspi
from PIL import Image, ImageChops, ImageStat

from e2e_check import (desktop_extents, button, ENGLISH, Program, check, click, colour_box, document, find, menu_item, named, settle,
                       settle_until, set_values, size_of, titles, wait_for, window_gone, window_shown, visible_windows)


def shots(name, img=None):
    path = os.path.join(os.environ.get("GT_E2E_SHOTS", os.environ["HOME"]), name)
    (img or settle()).save(path)
    return path


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "40"] + list(names))


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout.strip()


def active_is(ids, seconds=15):
    return wait_for(lambda: run("xdotool", "getactivewindow") in ids, seconds) is not None


def enabled(node):
    return node is not None and node.getState().contains(pyatspi.STATE_ENABLED)


def command(app, menu, name, seconds=20):
    """Clicks the menu's item once it is enabled (a picture still loading or
    a document just activated leaves the commands off for a moment)."""
    end = time.time() + seconds
    node = None
    while time.time() < end:
        node = menu_item(app, menu, lambda n: n.name.split("\t")[0].replace("&", "") == name)
        if enabled(node):
            click(node)
            return True
        if node is not None:
            keys("Escape")
        time.sleep(0.5)
    return check(False, "the %s menu holds %s, enabled (%s)" % (menu, name, "missing" if node is None else "off"))


def menu_state(app, menu, name):
    """Whether the menu's item is enabled, read with the menu open; None when it is not there."""
    node = menu_item(app, menu, lambda n: n.name.split("\t")[0].replace("&", "") == name)
    state = None if node is None else enabled(node)
    keys("Escape")
    time.sleep(0.3)
    return state


def settings(exe, values):
    """A first run writes the settings, which then get values."""
    first = Program(exe)
    check(first.window() is not None and first.close() == 0, "a first run writes the settings")
    set_values(os.environ["GT_REGISTRY_FILE"], values)


# ---- Save after Save As

def identify(path):
    return run("identify", "-format", "%m %w %h;", path)


def exif_make(path):
    return run("exiftool", "-s3", "-Make", path)


def mean_difference(a, b):
    """The mean of the channels' absolute differences of two pictures of one size."""
    diff = ImageChops.difference(Image.open(a).convert("RGB"), Image.open(b).convert("RGB"))
    return sum(ImageStat.Stat(diff).mean) / 3


def save_as_dialog(name):
    """Types name into the save dialog the command just opened and saves."""
    ids = window_shown("^Save As$", 15)
    if not check(ids is not None and active_is(ids), "the save dialog shows and has the keyboard"):
        return False
    time.sleep(0.5)
    keys("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "30", name])
    keys("Return")
    return check(window_gone("^Save As$", 15) is not None, "the save dialog closes after %s" % name)


def properties_text(app):
    """The Image Properties window's text, the window closed again."""
    if not command(app, "Image", "Image Properties"):
        return ""
    ids = window_shown("^Image Properties$", 15)
    memo = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                                 and n.getState().contains(pyatspi.STATE_SHOWING)
                                 and "File type" in n.queryText().getText(0, -1), max_depth=20), 15)
    text = memo.queryText().getText(0, -1) if memo is not None else ""
    if ids:
        active_is(ids, 5)
    keys("Escape")
    window_gone("^Image Properties$", 10)
    return text


# (file made by ImageMagick, its own format as identify names it, a word of
# its type in Image Properties, whether it carries EXIF, the Save As name and
# the format identify names for it)
PAIRS = {
    0: [("photo.jpg", "JPEG", "JPEG", True, "copy.bmp", "BMP"),
        ("scan.tif", "TIFF", "TIFF", False, "scan copy.gif", "GIF")],
    2: [("photo.jpg", "JPEG", "JPEG", True, "s.ico", "ICO"),
        ("plain.png", "PNG", "PNG", False, "plain copy.jpg", "JPEG")],
}


def make_source(home, name):
    path = os.path.join(home, "pics", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", "240x160", "-seed", "5", "plasma:fractal", "-depth", "8", "-type", "TrueColor",
                    path], check=True)
    if name.endswith(".jpg"):
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=Gimro Test Camera",
                        "-DateTimeOriginal=2021:05:06 07:08:09", path], check=True)
    return path


def save_after_save_as(exe):
    """With "After Save as" set to "do not open" (0) and to "open in a new
    window" (2): a picture saved as another type, then changed (Negative) and
    saved with Ctrl+S in its own window, stays a file of its own format with
    its EXIF block and the negated pixels; Image Properties names that type."""
    home = os.environ["HOME"]
    for choice, pairs in PAIRS.items():
        for f in os.listdir(home + "/pics") if os.path.isdir(home + "/pics") else []:
            os.remove(os.path.join(home, "pics", f))
        settings(exe, {"OpenASave": choice})
        sources = [make_source(home, pair[0]) for pair in pairs]
        originals = []
        for s in sources:
            keep = s + ".orig.png"
            subprocess.run(["convert", s, keep], check=True)
            originals.append(keep)
        p = Program(exe, [sources[0]])
        app = p.app()
        if not check(app is not None, "the program starts (After Save as %d)" % choice):
            p.close()
            continue
        wait_for(lambda: titles(app) == ENGLISH)
        for (name, fmt, word, exif, target, target_fmt), source, original in zip(pairs, sources, originals):
            what = "%s saved as %s, After Save as %d" % (name, target, choice)
            if source != sources[0]:
                subprocess.run([exe, source], timeout=30)
            if not check(document(app, name, 30) is not None, "%s is open" % name):
                continue
            if not command(app, "File", "Save As...") or not save_as_dialog(target):
                continue
            copy = os.path.join(home, "pics", target)
            check(wait_for(lambda: os.path.exists(copy) and identify(copy).startswith(target_fmt), 15) is not None,
                  "%s is written as %s: %s" % (target, target_fmt, identify(copy) if os.path.exists(copy) else "none"))
            if choice == 2:
                check(document(app, target, 20) is not None, "%s opens in a new window" % target)
                # Back to the picture's own window through the Window menu.
                entry = menu_item(app, "Window", lambda n: n.name.replace("&", "").endswith(" " + name))
                if not check(entry is not None, "the Window menu lists %s" % name):
                    continue
                click(entry)
                time.sleep(1.0)
            if not command(app, "Image", "Negative"):
                continue
            check(document(app, name + "*", 15) is not None, "%s is changed" % name)
            keys("ctrl+s")
            check(document(app, name, 15) is not None, "Ctrl+S saves %s (no sign left)" % name)
            time.sleep(1.0)
            shots("save-after-save-as-%d-%s.png" % (choice, name.split(".")[0]))
            info = identify(source)
            check(info == "%s 240 160;" % fmt, "%s: %s is still %s 240 x 160: %s" % (what, name, fmt, info))
            if exif:
                check(exif_make(source) == "Gimro Test Camera", "%s: its EXIF block is kept: %r"
                      % (what, exif_make(source)))
            negated = os.path.join(home, "negated.png")
            subprocess.run(["convert", original, "-negate", negated], check=True)
            now = os.path.join(home, "now.png")
            read = subprocess.run(["convert", source, now], capture_output=True).returncode == 0
            whole = read and identify(now).endswith("240 160;")
            d = mean_difference(now, negated) if whole else 255
            before = mean_difference(now, original) if whole else 0
            # A JPEG written again differs a little from ImageMagick's
            # negation; the picture before the change differs by far more.
            check(d < (10 if fmt == "JPEG" else 0.01) and before > 50,
                  "%s: it holds the negated picture (mean difference %.2f, %.2f from the picture before)"
                  % (what, d, before))
            text = properties_text(app)
            line = next((l for l in text.splitlines() if l.startswith("File type")), "")
            check(word in line and target_fmt not in line.replace(word, ""),
                  "%s: Image Properties names its own type: %r" % (what, line))
        check(p.close() == 0, "the program closes with status 0")


# ---- a file that cannot be read

def message_box(seconds=30):
    """The ids of a shown message box (a small window captioned Gimro-Tal)."""
    def small():
        out = []
        for w in visible_windows("--name", "^Gimro-Tal$"):
            geo = run("xdotool", "getwindowgeometry", w)
            size = [l for l in geo.splitlines() if "Geometry:" in l]
            if size and int(size[0].split()[-1].split("x")[0]) < 700:
                out.append(w)
        return out
    return wait_for(small, seconds)


def documents(app):
    """The captions of the open document windows."""
    found = []

    def walk(node, depth=0):
        if node is None or depth > 12:
            return
        if node.getRole() == pyatspi.ROLE_FRAME and node.name and node.name != "Gimro-Tal" \
                and node.getState().contains(pyatspi.STATE_SHOWING):
            found.append(node.name)
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    walk(app)
    return sorted(found)


def dismiss_box(name, shot):
    """Waits for the message box about name, keeps a screenshot (its text is
    not on the accessibility bus) and presses Return, as the user does, on
    its OK: the box has the keyboard, and no other box stays."""
    box = message_box()
    if not check(box is not None, "a message box shows for %s" % name):
        return False
    shots(shot)
    check(active_is(box, 5), "the box has the keyboard")
    keys("Return")
    check(wait_for(lambda: not message_box_now(), 10) is not None, "Return closes the box")
    time.sleep(1.0)
    return True


def message_box_now():
    return message_box(0.5)


def cut_tiffs(home, folder):
    """The first 5,000 bytes of two three-page 800 x 600 TIFFs: of an
    uncompressed one, its directory and two rows (an incomplete picture that
    opens), "begun.tif"; of an LZW one, whose directory follows the first
    page's strips, no directory at all (the file cannot be read), "cut.tif"."""
    pages = [Image.new("RGB", (800, 600), c) for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255))]
    made = []
    for name, options in (("begun.tif", {}), ("cut.tif", {"compression": "tiff_lzw"})):
        whole = os.path.join(home, "whole-" + name)
        pages[0].save(whole, save_all=True, append_images=pages[1:], **options)
        with open(whole, "rb") as f:
            data = f.read(5000)
        made.append(os.path.join(folder, name))
        with open(made[-1], "wb") as f:
            f.write(data)
    return made


def boxes_are(count, seconds=10):
    """Waits until that many message boxes show; true when they do."""
    return wait_for(lambda: len(message_box(0.3) or []) == count, seconds) is not None


def failed_load(exe):
    """A file that cannot be read (the first 5,000 bytes of a three-page TIFF),
    at a fresh start and handed to a running program: the window opened for
    it goes with the error box, which takes the Return key, and with other
    documents open (an incomplete picture of the same kind among them) Close
    and Close All stay enabled. Loaded into a window that showed a picture
    (Return there moves on to the next picture of its folder), the window
    stays with the file's name and no picture, and File > Close, Close All
    and Escape close it; the same file handed over while that error box is
    up gives a box of its own over it, and no window."""
    home = os.environ["HOME"]
    pics = os.path.join(home, "pics")
    more = os.path.join(home, "more")
    os.makedirs(pics)
    os.makedirs(more)
    begun, cut = cut_tiffs(home, pics)
    good = os.path.join(more, "good.png")
    subprocess.run(["convert", "-size", "120x80", "xc:rgb(200,40,90)", good], check=True)
    second = os.path.join(more, "second.png")
    subprocess.run(["convert", "-size", "90x60", "xc:rgb(40,200,90)", second], check=True)

    p = Program(exe, [cut])
    app = p.app()
    if check(app is not None, "the program starts with cut.tif"):
        if dismiss_box("cut.tif", "failed-load-start-box.png"):
            shots("failed-load-start-after.png")
            check(documents(app) == [], "no document window stays after the box: %s" % documents(app))
            check(menu_state(app, "File", "Close All") is False, "Close All is off with nothing open")
    check(p.close() == 0, "the program closes with status 0")

    p = Program(exe, [good])
    app = p.app()
    if not check(app is not None, "the program starts with good.png"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    check(document(app, "good.png", 30) is not None, "good.png is open")
    subprocess.run([exe, second], timeout=30)
    check(document(app, "second.png", 30) is not None, "second.png is open")
    subprocess.run([exe, begun], timeout=30)
    check(document(app, "begun.tif", 30) is not None and not message_box(3), "begun.tif opens, without a box")
    subprocess.run([exe, cut], timeout=30)
    if dismiss_box("cut.tif", "failed-load-handed-box.png"):
        shots("failed-load-handed-after.png")
        check(documents(app) == ["begun.tif", "good.png", "second.png"],
              "no window stays for cut.tif: %s" % documents(app))
        for name in ("Close", "Close All", "Save As...", "Print..."):
            check(menu_state(app, "File", name) is True, "File > %s is enabled" % name)
    # Return in begun.tif's window goes to the next picture of its folder,
    # cut.tif; cut.tif handed over again while that box is up.
    doc = document(app, "begun.tif", 5)
    if not check(doc is not None, "begun.tif's window is there"):
        p.close()
        return
    x, y, w, h = desktop_extents(doc)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h - 10), "click", "1"])
    time.sleep(0.5)
    keys("Return")
    if check(boxes_are(1, 30), "Return in begun.tif's window shows one box"):
        subprocess.run([exe, cut], timeout=30)
        check(boxes_are(2, 30), "cut.tif handed over then shows a second box")
        shots("failed-load-navigated-box.png")
        for left in (1, 0):
            box = message_box(1)
            check(box is not None and active_is(box, 5), "a box has the keyboard")
            keys("Return")
            check(boxes_are(left), "Return closes a box, %d left" % left)
        time.sleep(1.0)
        shots("failed-load-navigated-after.png")
        check(documents(app) == ["cut.tif", "good.png", "second.png"], "begun.tif's window stays as cut.tif, "
              "no window for the one handed over: %s" % documents(app))
        check(menu_state(app, "File", "Close") is True, "File > Close is enabled for it")
        check(menu_state(app, "File", "Close All") is True, "File > Close All is enabled")
        doc = document(app, "cut.tif", 5)
        if doc is not None:
            x, y, w, h = desktop_extents(doc)
            subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h - 10), "click", "1"])
            time.sleep(0.5)
        keys("Escape")
        check(wait_for(lambda: documents(app) == ["good.png", "second.png"], 10) is not None,
              "Escape closes it: %s" % documents(app))
        check(menu_state(app, "File", "Close All") is True, "File > Close All is enabled with the others open")
    check(p.close() == 0, "the program closes with status 0")


# ---- printing a picture with a text object

SKY = (90, 160, 230)


def other_box(img, rgb, region):
    """The bounding box of the pixels of region that are not of this colour, or None."""
    part = img.crop(region).convert("RGB")
    diff = ImageChops.difference(part, Image.new("RGB", part.size, rgb)).split()
    box = ImageChops.lighter(ImageChops.lighter(diff[0], diff[1]), diff[2]).point(lambda v: 255 if v else 0).getbbox()
    return (box[0] + region[0], box[1] + region[1], box[2] + region[0], box[3] + region[1]) if box else None


def printed_page(app, prints, home, n):
    """File > Print..., OK and Cancel: the PDF written, rasterised at 72 dpi
    (a point a pixel, the picture's own resolution), or None."""
    before = set(os.listdir(prints))
    if not command(app, "File", "Print..."):
        return None
    if not check(window_shown("^Print$", 15) is not None, "the print dialog shows"):
        return None
    time.sleep(1.0)
    shots("print-dialog-%d.png" % n)
    ok = button(app, "OK")
    if not check(ok is not None, "the print dialog has OK"):
        return None
    click(ok)
    pdf = wait_for(lambda: [f for f in os.listdir(prints) if f.endswith(".pdf") and f not in before], 30)
    cancel = button(app, "Cancel", 20)
    if cancel is not None:
        click(cancel)
    window_gone("^Print$", 10)
    if not check(pdf is not None, "OK printed a PDF"):
        return None
    # A print file appears only once it is whole.
    root = os.path.join(home, "page%d" % n)
    subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", os.path.join(prints, pdf[0]), root], check=True)
    return Image.open(root + ".png").convert("RGB")


def picture_on(page, size):
    """The region of that size from the top left corner of what is printed
    on the page (the rasteriser leaves the page's edge and the picture's last
    column not quite white); None when the page is blank."""
    box = page.convert("L").point(lambda v: 255 if v < 250 else 0).getbbox()
    return page.crop((box[0], box[1], box[0] + size[0], box[1] + size[1])) if box else None


def print_text_object(exe):
    """A picture with a text object made by the text tool and not merged,
    printed to a file with the text object current and with the picture's
    layer current: each page holds the picture with its text, as Save As
    then writes it; the text object stays an object."""
    home = os.environ["HOME"]
    pics = os.path.join(home, "pics")
    prints = os.path.join(home, "prints")
    os.makedirs(pics)
    os.makedirs(prints)
    # The picture at its own size in the middle of the page, on whole points.
    settings(exe, {"PrSize": 0, "PrPosition": 5, "PrMT": "0", "PrML": "0", "PrMR": "0", "PrMB": "0", "PrGamma": "1"})
    picture = os.path.join(pics, "sky.png")
    subprocess.run(["convert", "-size", "400x251", "xc:rgb%s" % (SKY,), "-units", "PixelsPerInch", "-density", "72",
                    picture], check=True)
    p = Program(exe, [picture], env=dict(os.environ, GT_PRINT_TO_FILE=prints))
    app = p.app()
    if not check(app is not None, "the program starts with sky.png"):
        p.close()
        return
    wait_for(lambda: titles(app) == ENGLISH)
    img = settle_until(lambda i: colour_box(i, SKY) is not None and size_of(colour_box(i, SKY)) == (400, 251))
    pic = colour_box(img, SKY)
    if not check(size_of(pic) == (400, 251), "the picture shows at 100 %%: %s" % (pic,)):
        p.close()
        return
    tool = named(app, "btnText", pyatspi.ROLE_PUSH_BUTTON)
    if check(tool is not None, "the tool bar holds the text tool"):
        click(tool)
    img = settle_until(lambda i: other_box(i, SKY, pic) is not None)
    text = other_box(img, SKY, pic)
    if not check(text is not None, "the text tool puts a text object on the picture: %s" % (text,)):
        p.close()
        return
    pages = [printed_page(app, prints, home, 1)]
    # A click on the picture away from the text makes the picture's layer current.
    x = pic[2] - 10 if text[2] < pic[2] - 20 else pic[0] + 10
    y = pic[3] - 10 if text[3] < pic[3] - 20 else pic[1] + 10
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    time.sleep(1.0)
    shots("print-picture-layer.png")
    pages.append(printed_page(app, prints, home, 2))
    saved = os.path.join(pics, "saved.png")
    if command(app, "File", "Save As...") and save_as_dialog("saved.png"):
        check(wait_for(lambda: os.path.exists(saved), 15) is not None, "Save As writes saved.png")
    if not os.path.exists(saved):
        p.close()
        return
    want = Image.open(saved).convert("RGB")
    # Where the text lies on the saved picture: a small part of it, so it is
    # compared on its own as well.
    letters = other_box(want, SKY, (0, 0, want.width, want.height))
    check(letters is not None, "the saved picture holds the text: %s" % (letters,))
    for n, page in enumerate(pages, 1):
        if page is not None:
            page.save(os.path.join(os.environ.get("GT_E2E_SHOTS", home), "printed-%d.png" % n))
        got = picture_on(page, want.size) if page is not None else None
        printed = page.convert("L").point(lambda v: 255 if v < 250 else 0).getbbox() if page else None
        diff = ImageChops.difference(got, want) if got else None
        d = sum(ImageStat.Stat(diff).mean) / 3 if diff else 255
        t = sum(ImageStat.Stat(diff.crop(letters)).mean) / 3 if diff and letters else 255
        check(size_of(printed) in (want.size, (want.width + 1, want.height), (want.width, want.height + 1))
              and d < 2 and t < 8, "page %d holds what Save As wrote: printed %s, saved %s, mean difference %.2f, "
              "%.2f where the text is" % (n, size_of(printed), want.size, d, t))
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"save_after_save_as": save_after_save_as, "failed_load": failed_load,
          "print_text_object": print_text_object}
