#!/usr/bin/python3
"""End-to-end check of a TIFF whose extra sample is named "unspecified data":
the picture shows, as its grey samples say, rather than fully transparent
because its unspecified sample happens to hold zeros."""
import os

import numpy as np
import tifffile
from PIL import Image, ImageChops

from e2e_check import Program, check, document, settle_until, size_of

GREY = 37  # a level the window's own colours do not use


def grey_box(img):
    """The bounding box of the pixels of exactly GREY in all three channels,
    or None (a channel one level off, as in the edges of drawn text, is not)."""
    r, g, b = ImageChops.difference(img.convert("RGB"), Image.new("RGB", img.size, (GREY,) * 3)).split()
    return ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v == 0 else 0).getbbox()


def tiff_unspecified_extra(exe):
    home = os.environ["HOME"]
    picture = os.path.join(home, "unspecified.tif")
    samples = np.zeros((90, 160, 2), np.uint8)
    samples[..., 0] = GREY
    tifffile.imwrite(picture, samples, photometric="minisblack", planarconfig="contig", extrasamples=[0])
    p = Program(exe, [picture])
    app = p.app()
    if not check(app is not None, "the program starts with the picture"):
        return
    check(document(app, "unspecified.tif") is not None, "the picture opens as a document")
    img = settle_until(lambda i: size_of(grey_box(i)) == (160, 90))
    img.save(os.path.join(os.environ.get("GT_E2E_SHOTS", home), "tiff_unspecified_extra.png"))
    box = size_of(grey_box(img))
    check(box == (160, 90), "the picture shows opaque at 100 %%, a 160 x 90 box of its grey: %s" % (box,))
    check(p.close() == 0, "the program closes with status 0")


CHECKS = {"tiff_unspecified_extra": tiff_unspecified_extra}
