#!/usr/bin/python3
"""End-to-end checks of pictures from other programs as a user opens them: a
JPEG cut short shows the part that arrived and says in the status bar that it
is incomplete; the whole file says "OK". A placeable metafile that sets a
viewport and a transparent background mode shows its polygon in its brush's
full colour, and an 8-bit PCX whose header overstates its height shows its
rows in their palette's colours with the note that its data ended early."""
import os
import struct
import subprocess

from PIL import Image

from e2e_check import Program, check, colour_box, document, settle_until, size_of

BRUSH = (32, 192, 64)


def status_text_end(img):
    """How far the text of the first status pane runs: the rightmost dark
    pixel in the bottom left corner of the maximised main window, where the
    pane's drawn text ("OK", or a load's note) stands; 0 when there is none."""
    h = img.height
    box = img.crop((4, h - 24, 156, h - 2)).convert("L")
    right = 0
    for y in range(box.height):
        for x in range(box.width):
            if box.getpixel((x, y)) < 80:
                right = max(right, x)
    return right


def cut_jpeg_status(exe):
    """ImageMagick's JPEG cut at six tenths: it opens, and the first status
    pane reads "incomplete picture: cut after row ..."; the whole file,
    opened by another start, reads "OK"."""
    home = os.environ["HOME"]
    whole, cut = os.path.join(home, "whole.jpg"), os.path.join(home, "cut.jpg")
    subprocess.run(["convert", "-size", "320x240", "-seed", "7", "plasma:fractal", "-quality", "92", whole], check=True)
    with open(whole, "rb") as f:
        data = f.read()
    with open(cut, "wb") as f:
        f.write(data[:len(data) * 6 // 10])
    p = Program(exe, [cut])
    app = p.app()
    if not check(app is not None, "the program starts with the cut file"):
        return
    check(document(app, "cut.jpg") is not None, "the cut file opens as a document")
    shots = os.environ.get("GT_E2E_SHOTS", home)
    # The note fills the pane ("incomplete picture: cut after row ..."),
    # where "OK" takes a few letters.
    img = settle_until(lambda i: status_text_end(i) > 90)
    img.save(os.path.join(shots, "cut_jpeg.png"))
    check(status_text_end(img) > 90, "the status pane holds the cut's note (text to x %d)" % status_text_end(img))
    check(p.close() == 0, "the program closes with status 0")
    p = Program(exe, [whole])
    app = p.app()
    if check(app is not None, "the program starts with the whole file"):
        check(document(app, "whole.jpg") is not None, "the whole file opens")
        img = settle_until(lambda i: 0 < status_text_end(i) < 40)
        img.save(os.path.join(shots, "whole_jpeg.png"))
        check(0 < status_text_end(img) < 40, "its status pane reads a short OK (text to x %d)" % status_text_end(img))
    check(p.close() == 0, "the program closes with status 0")


def wmf_record(func, *words):
    return struct.pack("<IH", 3 + len(words), func) + b"".join(struct.pack("<h", w) for w in words)


def placeable_wmf(setup):
    """A placeable metafile of 1000 x 1000 units at 1000 to the inch (96 x 96
    pixels): the records setup, then a solid brush of BRUSH (a colour that is
    no SVG colour name) filling the square (100, 100) to (900, 900)."""
    body = (setup + struct.pack("<IHHIH", 7, 0x02FC, 0, BRUSH[0] | BRUSH[1] << 8 | BRUSH[2] << 16, 0)
            + wmf_record(0x012D, 0) + wmf_record(0x0324, 4, 100, 100, 900, 100, 900, 900, 100, 900)
            + wmf_record(0x0000))
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 1000, 1000, 1000, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", head):
        checksum ^= word
    return head + struct.pack("<H", checksum) + struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 1, 12,
                                                            0) + body


def viewport_wmf():
    """In the anisotropic mode, its window of 1000 x 1000 units set on a
    viewport of 200 x 200, the background mode transparent."""
    return placeable_wmf(wmf_record(0x0103, 8) + wmf_record(0x020B, 0, 0) + wmf_record(0x020C, 1000, 1000)
                         + wmf_record(0x020D, 0, 0) + wmf_record(0x020E, 200, 200) + wmf_record(0x0102, 1))


def open_metafile(exe, wmf, shots):
    """Starts the program with a metafile whose drawing is a shape of about
    77 pixels in BRUSH and checks that it shows in that colour; the program
    and its bus node (None when it did not start)."""
    name = os.path.basename(wmf)
    p = Program(exe, [wmf])
    app = p.app()
    if check(app is not None, "the program starts with the metafile"):
        check(document(app, name) is not None, "the metafile opens as a document")
        img = settle_until(lambda i: colour_box(i, BRUSH) is not None)
        img.save(os.path.join(shots, name.replace(".", "_") + ".png"))
        w, h = size_of(colour_box(img, BRUSH)) or (0, 0)
        check(70 <= w <= 80 and 70 <= h <= 80, "%s shows its shape in its brush's colour, %d x %d" % (name, w, h))
    return p, app


def metafile_and_tall_pcx(exe):
    """The metafile opens (it was refused as drawing nothing) with its square
    in the brush's own colour (it was half as strong), about 77 pixels wide;
    then an 8-bit PCX from ImageMagick whose Ymax is 16 more than its rows,
    handed to the running program by a second start, shows its block of one
    colour in that colour (it showed grey levels) and the note of its early
    end in the status bar."""
    home = os.environ["HOME"]
    shots = os.environ.get("GT_E2E_SHOTS", home)
    wmf = os.path.join(home, "viewport.wmf")
    with open(wmf, "wb") as f:
        f.write(viewport_wmf())
    whole, tall = os.path.join(home, "whole.pcx"), os.path.join(home, "tall.pcx")
    subprocess.run(["convert", "-size", "120x160", "-seed", "4", "plasma:fractal", "-fill", "rgb(200,40,160)", "-draw",
                    "rectangle 10,10 80,80", "-colors", "200", "-type", "Palette", "PCX:" + whole], check=True)
    with open(whole, "rb") as f:
        data = bytearray(f.read())
    struct.pack_into("<H", data, 10, struct.unpack_from("<H", data, 10)[0] + 16)
    with open(tall, "wb") as f:
        f.write(data)
    with Image.open(whole) as im:
        block = im.convert("RGB").getpixel((45, 45))
    p, app = open_metafile(exe, wmf, shots)
    if app is not None:
        subprocess.run([exe, tall], timeout=30)
        check(document(app, "tall.pcx") is not None, "the PCX opens in the running program")
        img = settle_until(lambda i: colour_box(i, block) is not None and status_text_end(i) > 90)
        img.save(os.path.join(shots, "tall_pcx.png"))
        w, h = size_of(colour_box(img, block)) or (0, 0)
        check(w >= 60 and h >= 60, "the block shows in its palette colour %s, %d x %d" % (block, w, h))
        check(status_text_end(img) > 90, "the status pane holds the note (text to x %d)" % status_text_end(img))
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"cut_jpeg_status": cut_jpeg_status, "metafile_and_tall_pcx": metafile_and_tall_pcx}
