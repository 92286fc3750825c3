#!/usr/bin/python3
"""End-to-end check of a metafile that paints no background of its own (the
transparent background mode, black text and a black rectangle), taken out of
the program every way that drops its alpha: Edit > Copy as another program
reads the clipboard, File > Wallpaper > Center, File > Print to a file, and
File > Save As a BMP and a JPEG. Its unpainted pixels are everywhere the
colour the picture shows on screen, the view's background, and the ink stays
black (they came out (15, 0, 0), the code of the background's system colour
split into bytes, on which the text vanished). Saved as PNG it keeps its
transparency."""
import os
import struct
import time

from PIL import Image

from e2e_check import Program, check, document, settle_until, wait_for
from e2e_commands import at_once, clear_clipboard, clipboard_png, newest_wallpaper
from e2e_docs import command, printed_page, save_as_dialog, shots

# The drawing: 200 x 100 pixels, a black rectangle (10, 10)-(90, 90) and
# "Ink" from (110, 30) in a bold font 40 pixels high.
WIDTH, HEIGHT = 200, 100
UNPAINTED = [(190, 8), (190, 92), (100, 50), (50, 96)]
INK = (50, 50)


def wmf_record(func, *words):
    return struct.pack("<IH", 3 + len(words), func) + b"".join(struct.pack("<h", w) for w in words)


def ink_wmf():
    body = (wmf_record(0x0102, 1)                                     # transparent background mode
            + wmf_record(0x02FC, 0, 0, 0, 0) + wmf_record(0x012D, 0)  # a solid black brush
            + wmf_record(0x041B, 90, 90, 10, 10)                      # rectangle: bottom, right, top, left
            + wmf_record(0x02FB, -40, 0, 0, 0, 700, 0, 0, 0, 0, 0x6153, 0x736E, 0)  # bold "Sans"
            + wmf_record(0x012D, 1)
            + wmf_record(0x0521, 3, 0x6E49, 0x006B, 30, 110)          # "Ink" at y 30, x 110
            + wmf_record(0x0000))
    largest, at = 0, 0
    while at < len(body):
        words = struct.unpack_from("<I", body, at)[0]
        largest, at = max(largest, words), at + 2 * words
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, WIDTH, HEIGHT, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", head):
        checksum ^= word
    return head + struct.pack("<H", checksum) + struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 2,
                                                            largest, 0) + body


def picture_on_screen(img):
    """The top left corner of the picture on the screen, ten pixels up and
    left of its black rectangle: the first run of 80 black pixels that is
    the rectangle's top (black 79 rows below too); None when none shows."""
    rgb = img.convert("RGB")
    data, width = rgb.tobytes(), rgb.width
    run = b"\0" * 240
    for y in range(rgb.height - 80):
        row = data[y * width * 3:(y + 1) * width * 3]
        at = row.find(run)
        while at >= 0:
            x = at // 3
            if at % 3 == 0 and rgb.getpixel((x, y + 79)) == (0, 0, 0) and rgb.getpixel((x + 79, y + 79)) == (0, 0, 0):
                return x - 10, y - 10
            at = row.find(run, at + 1)
    return None


def near(a, b, slack):
    return all(abs(p - q) <= slack for p, q in zip(a, b))


def looks_right(what, at, background, slack=0):
    """Checks a flattened picture, read through at(x, y) at the drawing's own
    coordinates: unpainted pixels the background, the rectangle black."""
    for x, y in UNPAINTED:
        got = at(x, y)
        check(near(got, background, slack), "%s: unpainted (%d, %d) is %s, the view's background %s"
              % (what, x, y, got, background))
    check(near(at(*INK), (0, 0, 0), slack), "%s: the rectangle is black, %s" % (what, at(*INK)))


def from_image(img, scale_x=1.0, scale_y=1.0, left=0, top=0):
    return lambda x, y: img.getpixel((int(left + (x + 0.5) * scale_x), int(top + (y + 0.5) * scale_y)))[:3]


def metafile_flattened(exe):
    home = os.environ["HOME"]
    pics, prints = os.path.join(home, "pics"), os.path.join(home, "prints")
    os.makedirs(pics)
    os.makedirs(prints)
    wmf = os.path.join(pics, "ink.wmf")
    with open(wmf, "wb") as f:
        f.write(ink_wmf())
    p = Program(exe, [wmf], env=dict(os.environ, GT_PRINT_TO_FILE=prints))
    app = p.app()
    if not check(app is not None and document(app, "ink.wmf") is not None, "the program opens ink.wmf"):
        p.close()
        return
    img = settle_until(lambda i: picture_on_screen(i) is not None)
    shots("metafile-on-screen.png", img)
    corner = picture_on_screen(img)
    if not check(corner is not None, "the drawing shows on the screen"):
        p.close()
        return
    # What the picture shows where it paints nothing: the view's background.
    background = img.getpixel((corner[0] + 100, corner[1] + 50))[:3]
    check(not near(background, (15, 0, 0), 8), "the picture shows on the view's background %s" % (background,))

    clear_clipboard()
    at_once("ctrl+c")
    copied = clipboard_png()
    if check(copied is not None and copied.size == (WIDTH, HEIGHT), "Edit > Copy puts the picture on the clipboard"):
        looks_right("Edit > Copy", from_image(copied), background)

    since = time.time()
    at_once("alt+f", "w", "c")
    wallpaper = wait_for(lambda: newest_wallpaper(home, since), 15)
    if check(wallpaper is not None, "File > Wallpaper > Center writes its picture"):
        time.sleep(0.5)
        looks_right("File > Wallpaper > Center", from_image(Image.open(wallpaper).convert("RGB")), background)

    page = printed_page(app, prints, home, 1)
    if page is not None:
        # The picture is what is not white on the page, stretched or not.
        box = page.convert("L").point(lambda v: 255 if v < 250 else 0).getbbox()
        if check(box is not None, "the page holds the picture"):
            shots("metafile-printed.png", page)
            looks_right("File > Print", from_image(page, (box[2] - box[0]) / WIDTH, (box[3] - box[1]) / HEIGHT,
                                                   box[0], box[1]), background, 3)

    # A PNG keeps the picture's transparency (saved before the BMP: once
    # saved as a BMP, the document is that file).
    path = os.path.join(pics, "saved.png")
    if command(app, "File", "Save As...") and save_as_dialog("saved.png") \
            and check(wait_for(lambda: os.path.exists(path), 15) is not None, "Save As writes saved.png"):
        time.sleep(0.5)
        png = Image.open(path).convert("RGBA")
        check([png.getpixel(xy)[3] for xy in UNPAINTED] == [0] * len(UNPAINTED) and png.getpixel(INK)[3] == 255,
              "saved.png is transparent where nothing is painted, opaque on the ink: %s"
              % [png.getpixel(xy)[3] for xy in UNPAINTED + [INK]])
    for name, slack in (("saved.bmp", 0), ("saved.jpg", 8)):
        path = os.path.join(pics, name)
        if command(app, "File", "Save As...") and save_as_dialog(name):
            if check(wait_for(lambda: os.path.exists(path), 15) is not None, "Save As writes %s" % name):
                time.sleep(0.5)
                looks_right("File > Save As " + name, from_image(Image.open(path).convert("RGB")), background, slack)
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"metafile_flattened": metafile_flattened}
