#!/usr/bin/python3
"""End-to-end checks of pictures from other programs as a user opens them: a
JPEG cut short shows the part that arrived and says in the status bar that it
is incomplete; the whole file says "OK"."""
import os
import subprocess

from e2e_check import Program, check, document, settle_until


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


CHECKS = {"cut_jpeg_status": cut_jpeg_status}
