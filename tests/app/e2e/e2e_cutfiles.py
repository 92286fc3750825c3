#!/usr/bin/python3
"""End-to-end checks of files a user opens that used to mislead: a BMP cut
short opens with what arrived and says in the status bar where its data
ended; a placeable metafile in the anisotropic mapping mode without a
viewport shows its polygon in the brush's own colour instead of being refused."""
import os
import subprocess

from e2e_check import Program, check, document, settle_until
from e2e_realfiles import open_metafile, placeable_wmf, status_text_end, wmf_record


def anisotropic_wmf():
    """Window extent and mapping mode 8, no viewport extent."""
    return placeable_wmf(wmf_record(0x020C, 1000, 1000) + wmf_record(0x0103, 8))


def cut_files_status(exe):
    """ImageMagick's run-length BMP cut at half its length opens, the first
    status pane holding its note ("incomplete picture: cut after row ...");
    the metafile opens with its polygon in the brush's own colour, about 77
    pixels square."""
    home = os.environ["HOME"]
    shots = os.environ.get("GT_E2E_SHOTS", home)
    whole, cut = os.path.join(home, "whole.bmp"), os.path.join(home, "cut.bmp")
    subprocess.run(["convert", "-size", "160x120", "-seed", "7", "plasma:fractal", "-colors", "200", "-type", "Palette",
                    "-compress", "RLE", "BMP3:" + whole], check=True)
    with open(whole, "rb") as f:
        data = f.read()
    with open(cut, "wb") as f:
        f.write(data[:len(data) // 2])
    p = Program(exe, [cut])
    app = p.app()
    if check(app is not None, "the program starts with the cut BMP"):
        check(document(app, "cut.bmp") is not None, "the cut BMP opens as a document")
        img = settle_until(lambda i: status_text_end(i) > 90)
        img.save(os.path.join(shots, "cut_bmp.png"))
        check(status_text_end(img) > 90, "the status pane holds the cut's note (text to x %d)" % status_text_end(img))
    check(p.close() == 0, "the program closes with status 0")

    wmf = os.path.join(home, "anisotropic.wmf")
    with open(wmf, "wb") as f:
        f.write(anisotropic_wmf())
    p, _ = open_metafile(exe, wmf, shots)
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"cut_files_status": cut_files_status}
