#!/usr/bin/env python3
"""Draws the album's nine navigation pictures (24 x 24, four colours).

Entry 1 of the global colour table is the arrow (the album's headline colour),
entry 2 the button face (the album's cell colour); the album recolours those
two in first, prev, next, last and index. The disabled pictures draw the
arrow in grey and are copied as they are. Writes them into GIFs/ beside it."""
import os
import struct

SIZE = 24
PALETTE = [(255, 255, 255), (0, 0, 0), (192, 192, 192), (150, 150, 150)]


def shapes(name):
    """The arrow's pixels of a picture, as a set of (x, y)."""
    pts = set()

    def triangle(tip_x, base_x):
        # A triangle pointing from base_x to tip_x, centred vertically.
        span = abs(tip_x - base_x)
        for x in range(min(tip_x, base_x), max(tip_x, base_x) + 1):
            half = (abs(x - tip_x) * 7) // max(span, 1)
            for y in range(12 - half, 12 + half + 1):
                pts.add((x, y))

    def bar(x0):
        for x in range(x0, x0 + 2):
            for y in range(5, 20):
                pts.add((x, y))

    if name == "first":
        bar(6)
        triangle(8, 17)
    elif name == "prev":
        triangle(7, 16)
    elif name == "next":
        triangle(16, 7)
    elif name == "last":
        triangle(15, 6)
        bar(16)
    elif name == "index":
        for cx in (6, 13):
            for cy in (6, 13):
                for x in range(cx, cx + 5):
                    for y in range(cy, cy + 5):
                        pts.add((x, y))
    return pts


def pixels(name, disabled):
    arrow = shapes(name)
    out = []
    for y in range(SIZE):
        for x in range(SIZE):
            edge = x in (0, SIZE - 1) or y in (0, SIZE - 1)
            if edge:
                out.append(0)
            elif (x, y) in arrow:
                out.append(3 if disabled else 1)
            else:
                out.append(2)
    return out


def lzw(data):
    # Eight-bit codes with a clear code before the table would grow past them.
    min_size = 7
    clear, end = 1 << min_size, (1 << min_size) + 1
    codes = []
    for i, p in enumerate(data):
        if i % 100 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    raw = bytes(codes)
    blocks = b"".join(bytes([len(raw[i:i + 255])]) + raw[i:i + 255] for i in range(0, len(raw), 255))
    return bytes([min_size]) + blocks + b"\x00"


def gif(data):
    head = b"GIF89a" + struct.pack("<HHBBB", SIZE, SIZE, 0xF1, 0, 0)
    table = b"".join(bytes(c) for c in PALETTE)
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
    return head + table + image + lzw(data) + b"\x3b"


os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "GIFs"))
for name in ("first", "prev", "next", "last", "index"):
    with open(name + ".gif", "wb") as f:
        f.write(gif(pixels(name, False)))
for name in ("first", "prev", "next", "last"):
    with open(name + "_d.gif", "wb") as f:
        f.write(gif(pixels(name, True)))
