#!/usr/bin/python3
"""End-to-end check of a metafile that paints no background of its own (the
transparent background mode, black text and a black rectangle), taken out of
the program every way that drops its alpha: Edit > Copy as another program
reads the clipboard, File > Wallpaper > Center, File > Print to a file, and
File > Save As a BMP and a JPEG. Its unpainted pixels are everywhere the
colour the picture shows on screen, the view's background, and the ink stays
black (they came out (15, 0, 0), the code of the background's system colour
split into bytes, on which the text vanished). Saved as PNG it keeps its
transparency.

And metafiles drawn as the platform draws them, as a user opens them: an
enhanced metafile's pen as wide as its record says (it was a line of one or
two pixels, antialiased), a Windows metafile of more colours than the
renderer has names with its text on its box and its hatch (both were lost),
and a Windows metafile's bitmap (never drawn), and the same mirrored (it was
drawn far off its place)."""
import os
import struct
import subprocess
import time

from PIL import Image

from e2e_check import Program, check, colour_box, document, settle_until, size_of, wait_for
from e2e_commands import at_once, clear_clipboard, clipboard_png, newest_wallpaper
from e2e_docs import command, printed_page, save_as_dialog, shots

# The drawing: 200 x 100 pixels, a black rectangle (10, 10)-(90, 90) and
# "Ink" from (110, 30) in a bold font 40 pixels high.
WIDTH, HEIGHT = 200, 100
UNPAINTED = [(190, 8), (190, 92), (100, 50), (50, 96)]
INK = (50, 50)


def wmf_record(func, *words):
    return struct.pack("<IH", 3 + len(words), func) + b"".join(struct.pack("<H", w & 0xFFFF) for w in words)


def placeable(width, height, body, objects):
    """The records body and the end record behind a placeable header of a
    frame of width x height pixels."""
    body += wmf_record(0x0000)
    largest, at = 0, 0
    while at < len(body):
        words = struct.unpack_from("<I", body, at)[0]
        largest, at = max(largest, words), at + 2 * words
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", head):
        checksum ^= word
    return head + struct.pack("<H", checksum) + struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, objects,
                                                            largest, 0) + body


def ink_wmf():
    return placeable(WIDTH, HEIGHT,
                     wmf_record(0x0102, 1)                                     # transparent background mode
                     + wmf_record(0x02FC, 0, 0, 0, 0) + wmf_record(0x012D, 0)  # a solid black brush
                     + wmf_record(0x041B, 90, 90, 10, 10)                      # rectangle: bottom, right, top, left
                     + wmf_record(0x02FB, -40, 0, 0, 0, 700, 0, 0, 0, 0, 0x6153, 0x736E, 0)  # bold "Sans"
                     + wmf_record(0x012D, 1)
                     + wmf_record(0x0521, 3, 0x6E49, 0x006B, 30, 110), 2)     # "Ink" at y 30, x 110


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


# Colours no colour name has, each the drawing's own: the pen, the text's
# box, the hatch's lines, and the bitmap's quarters. The screen shows
# levels above 200 one lower.
PEN, BOX, HATCH = (200, 40, 160), (190, 180, 60), (170, 30, 40)
QUARTERS = [(190, 30, 30), (30, 180, 40), (40, 30, 190), (180, 170, 20)]


def colour_ref(rgb):
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16


def emf_record(kind, *values):
    return struct.pack("<II", kind, 8 + 4 * len(values)) + b"".join(struct.pack("<i", v) for v in values)


def pen_emf():
    """An enhanced metafile of 200 x 100 pixels: a hollow rectangle (20, 20)
    to (180, 80) outlined by a simple pen 20 pixels wide in PEN."""
    body = (emf_record(37, -0x7FFFFFFB)                                 # the null brush
            + emf_record(38, 1, 0, 20, 0, colour_ref(PEN)) + emf_record(37, 1)
            + emf_record(43, 20, 20, 180, 80) + emf_record(14, 0, 16, 20))
    head = (struct.pack("<II4i4i", 1, 88, 0, 0, 199, 99, 0, 0, 5291, 2645)
            + struct.pack("<IIIIHH", 0x464D4520, 0x10000, 88 + len(body), 6, 2, 0)
            + struct.pack("<III4i", 0, 0, 0, 960, 960, 254, 254))
    return head + body


def colourful_wmf():
    """A Windows metafile of 400 x 300 pixels: 200 small rectangles along the
    top, each in a colour of its own, then "Hi" on its box of BOX in the
    opaque mode and a square hatched in crosses of HATCH over BOX."""
    body = wmf_record(0x02FA, 5, 0, 0, 0, 0) + wmf_record(0x012D, 0)      # a null pen
    for i in range(200):
        x, y = i % 100 * 4, i // 100 * 10
        body += (wmf_record(0x02FC, 0, (10 + i) | 100 << 8, 77, 0) + wmf_record(0x012D, 1)
                 + wmf_record(0x041B, y + 10, x + 4, y, x) + wmf_record(0x01F0, 1))
    body += (wmf_record(0x0201, BOX[0] | BOX[1] << 8, BOX[2])              # the background colour
             + wmf_record(0x02FB, -80, 0, 0, 0, 400, 0, 0, 0, 0, 0x7241, 0x6169, 0x6C, 0) + wmf_record(0x012D, 1)
             + wmf_record(0x0521, 2, 0x6948, 40, 20)                       # "Hi" at y 40, x 20
             + wmf_record(0x02FC, 2, HATCH[0] | HATCH[1] << 8, HATCH[2], 4) + wmf_record(0x012D, 2)
             + wmf_record(0x041B, 280, 380, 100, 200))
    return placeable(400, 300, body, 3)


def bitmap_wmf(mirrored=False):
    """A Windows metafile of 100 x 100 pixels whose STRETCHDIB draws a bitmap
    of 40 x 40 pixels in QUARTERS into the square (10, 10) to (90, 90),
    mirrored across by a negative destination width when mirrored."""
    rows = b""
    for y in range(39, -1, -1):
        left, right = (QUARTERS[0], QUARTERS[1]) if y < 20 else (QUARTERS[2], QUARTERS[3])
        rows += b"".join(bytes((c[2], c[1], c[0])) * 20 for c in (left, right))
    bitmap = struct.pack("<IiiHHIIiiII", 40, 40, 40, 1, 24, 0, len(rows), 0, 0, 0, 0) + rows
    words = struct.unpack("<%dH" % (len(bitmap) // 2), bitmap)
    width, x = (-80, 90) if mirrored else (80, 10)
    return placeable(100, 100, wmf_record(0x0F43, 0x0020, 0x00CC, 0, 40, 40, 0, 0, 80, width, 10, x, *words), 0)


def metafile_drawn(exe):
    home = os.environ["HOME"]
    files = {"pen.emf": pen_emf(), "colourful.wmf": colourful_wmf(), "bitmap.wmf": bitmap_wmf(),
             "mirrored.wmf": bitmap_wmf(True)}
    for name, data in files.items():
        with open(os.path.join(home, name), "wb") as f:
            f.write(data)
    p = Program(exe, [os.path.join(home, "pen.emf")])
    app = p.app()
    if not check(app is not None and document(app, "pen.emf") is not None, "the program opens pen.emf"):
        p.close()
        return
    img = settle_until(lambda i: colour_box(i, PEN) is not None)
    shots("metafile-pen.png", img)
    box = colour_box(img, PEN)
    if check(box is not None, "the pen shows in its own colour"):
        # Its outline: 180 x 80 pixels, as thick as the pen across the top.
        middle = (box[0] + box[2]) // 2
        thick = sum(img.getpixel((middle, y))[:3] == PEN for y in range(box[1], box[1] + 40))
        check(abs(size_of(box)[0] - 180) <= 2 and abs(size_of(box)[1] - 80) <= 2, "the outline is %s" % (size_of(box),))
        check(abs(thick - 20) <= 1, "the pen is %d pixels wide, as its record says (20)" % thick)

    subprocess.run([exe, os.path.join(home, "colourful.wmf")], timeout=30)
    if check(document(app, "colourful.wmf") is not None, "colourful.wmf opens in the running program"):
        img = settle_until(lambda i: colour_box(i, BOX) is not None and colour_box(i, HATCH) is not None)
        shots("metafile-colourful.png", img)
        box, hatch = colour_box(img, BOX), colour_box(img, HATCH)
        check(box is not None, "the text stands on its box")
        if check(hatch is not None, "the hatch draws its lines"):
            inside = [img.getpixel((x, y))[:3]
                      for x in range(hatch[0] + 3, hatch[2] - 3) for y in range(hatch[1] + 3, hatch[3] - 3)]
            lines = sum(c == HATCH for c in inside)
            check(0.1 < lines / len(inside) < 0.3 and sum(c == BOX for c in inside) > len(inside) / 2,
                  "the hatch is lines of its colour over the background colour (%d of %d)" % (lines, len(inside)))
        if box is not None:
            text = {img.getpixel((x, y))[:3] for x in range(box[0], box[2]) for y in range(box[1], box[3])}
            check(len(text) > 8, "the text has smooth edges (%d colours)" % len(text))
        own = sum(colour_box(img, (10 + i, 100, 77)) is not None for i in range(0, 200, 20))
        check(own == 10, "the rectangles show in their own colours (%d of 10)" % own)

    subprocess.run([exe, os.path.join(home, "bitmap.wmf")], timeout=30)
    if check(document(app, "bitmap.wmf") is not None, "bitmap.wmf opens in the running program"):
        img = settle_until(lambda i: all(colour_box(i, q) is not None for q in QUARTERS))
        shots("metafile-bitmap.png", img)
        sizes = [size_of(colour_box(img, q)) for q in QUARTERS]
        check(all(s is not None and 36 <= s[0] <= 41 and 36 <= s[1] <= 41 for s in sizes),
              "the bitmap shows its quarters, 40 pixels each: %s" % sizes)

    # Mirrored across, in its square: the right quarters on the left, each
    # whole (the bitmap went far off its place), its pixels copied as they
    # are (not smoothed into each other).
    subprocess.run([exe, os.path.join(home, "mirrored.wmf")], timeout=30)
    if check(document(app, "mirrored.wmf") is not None, "mirrored.wmf opens in the running program"):
        img = settle_until(lambda i: all(colour_box(i, q) is not None for q in QUARTERS))
        shots("metafile-mirrored.png", img)
        boxes = [colour_box(img, q) for q in QUARTERS]
        if check(all(b is not None for b in boxes), "the mirrored bitmap shows its quarters"):
            check([size_of(b) for b in boxes] == [(40, 40)] * 4, "40 pixels each: %s" % [size_of(b) for b in boxes])
            check(boxes[1][2] <= boxes[0][0] and boxes[3][2] <= boxes[2][0] and boxes[0][3] <= boxes[2][1],
                  "mirrored across, the upper quarters above: %s" % boxes)
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"metafile_flattened": metafile_flattened, "metafile_drawn": metafile_drawn}
