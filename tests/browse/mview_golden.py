#!/usr/bin/python3
"""Independent drawing of a thumbnail grid's cells with Pillow, compared with
the grid's own painting. Usage: mview_golden.py params.json ours.ppm

The parameters name the layout (client size, colours, cell size and border,
gaps, the captions' text heights and font, the pictures); this script draws
what the cells must look like from them: area background, cell fills, the
solid bands around the picture, the fitted and centred picture, the 3D frames,
cell border rings, the internal border and the selection frame. Pixels are
compared exactly, except the antialiased selection frame and the corners of
frames (checked by their colour), pictures' edges (1 pixel of rounding) and
captions, whose letters are compared by their bounding box against the same
text drawn with Liberation Sans. Prints each difference; exits 1 on any."""
import json
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"

p = json.load(open(sys.argv[1]))
ours = Image.open(sys.argv[2]).convert("RGB")
W, H = p["cell"]
cw, ch = p["client"]
border = p["border"]
up, bottom, info_h, h2 = p["upper"], p["bottom"], p.get("info_h", 0), p.get("h2", 0)
acd = p["style"] == "acd"
font = ImageFont.truetype(FONT, p.get("font_px", 12))
errors = []
if ours.size != (cw, ch):
    print("size", ours.size, "expected", (cw, ch))
    sys.exit(1)

want = Image.new("RGB", (cw, ch), tuple(p["background"]))
d = ImageDraw.Draw(want)
care = Image.new("L", (cw, ch), 255)  # 0 where pixels are checked another way
dc = ImageDraw.Draw(care)
# Pictures drawn through their alpha channel blend by alpha / 256, so an
# opaque pixel may land one level short of its colour.
loose = Image.new("L", (cw, ch), 0)
checks = []  # (name, box, predicate over our pixels in box)


def fill(box, colour):
    x0, y0, x1, y1 = box
    if x1 > x0 and y1 > y0:
        d.rectangle((x0, y0, x1 - 1, y1 - 1), fill=tuple(colour))


def ignore(box):
    x0, y0, x1, y1 = box
    if x1 > x0 and y1 > y0:
        dc.rectangle((x0, y0, x1 - 1, y1 - 1), fill=0)


def frame(x0, y0, x1, y1, colour):
    """A 1-pixel outline of the rectangle x0..x1-1, y0..y1-1."""
    d.rectangle((x0, y0, x1 - 1, y1 - 1), outline=tuple(colour))


def ink_box(img, box):
    """Bounding box of the dark (letter) pixels in box, less its outer columns
    and its last row, where the 3D frames run."""
    x0, y0, x1, y1 = box
    pts = [(x, y) for y in range(max(y0, 0), min(y1 - 1, ch)) for x in range(max(x0 + 2, 0), min(x1 - 2, cw))
           if max(img.getpixel((x, y))) < 110]
    if not pts:
        return None
    xs, ys = [q[0] for q in pts], [q[1] for q in pts]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


captions = []  # (area, text position, text, ground)
for n, cell in enumerate(p["cells"]):
    x = border + n * (W + border)
    y = border
    cell_colour = cell.get("cell_colour", p["cell_colour"])
    info_h = p.get("info_h", 0) if cell.get("info") else 0  # each cell measures its own
    A = H - bottom - up - info_h
    fill((x, y, x + W, y + H), cell_colour)
    pic = cell.get("picture")
    if pic:
        src = Image.open(pic).convert("RGBA")
        iw, ih = src.size
        f = min(W / iw, A / ih)
        w, h = max(int(iw * f), 1), max(int(ih * f), 1)
        px, py = x + abs(W - w) // 2, y + up + abs(A - h) // 2
        scaled = src.resize((w, h), Image.NEAREST)
        if cell.get("checker"):
            # Transparent pixels show the cell's style: checked apart.
            alpha = scaled.getchannel("A")
            for yy in range(h):
                for xx in range(w):
                    if alpha.getpixel((xx, yy)) < 255:
                        dc.point((px + xx, py + yy), fill=0)
            checks.append(("chessboard", (px, py, px + w, py + h), alpha, cell["checker"]))
            ImageDraw.Draw(loose).rectangle((px, py, px + w - 1, py + h - 1), fill=1)
        want.paste(scaled.convert("RGB"), (px, py), scaled.getchannel("A"))
        # One pixel of rounding at the picture's edges.
        for e in ((px - 1, py - 1, px + w + 1, py + 1), (px - 1, py + h - 1, px + w + 1, py + h + 1),
                  (px - 1, py - 1, px + 1, py + h + 1), (px + w - 1, py - 1, px + w + 1, py + h + 1)):
            ignore(e)
        if p.get("internal_border"):
            frame(px, py, px + w, py + h, p["internal_border"])
    # The top and info captions: in iemsFlat their band is filled; in iemsACD
    # only the letters' own cell (checked with the letters) is.
    if cell.get("top"):
        if not acd:
            fill((x, y, x + W, y + p["top_h"]), p["caption_bg"])
        captions.append(((x, y, x + W, y + up), "top", cell["top"], x, y, W))
    if cell.get("info"):
        if not acd:
            fill((x, y + H - bottom - info_h, x + W, y + H - bottom), p["caption_bg"])
        captions.append(((x, y + H - bottom - info_h, x + W, y + H - bottom), "info", cell["info"], x, y, W))
    b = 0
    if cell.get("bottom_text"):
        b = h2 + 3
        top = y + H - h2 - (2 if acd else 1)
        fill((x, top, x + W, y + H), p["caption_bg"])
        captions.append(((x, top, x + W, y + H), "bottom", cell["bottom_text"], x, y, W))
    if acd:
        def frame3d(x1, y1, x2, y2):
            d.line((x1, y1, x1, y2), fill=(255, 255, 255))
            d.line((x1, y1, x2, y1), fill=(255, 255, 255))
            d.line((x1, y2, x2, y2), fill=(0, 0, 0))
            d.line((x2, y1, x2, y2), fill=(0, 0, 0))
            for cx, cy in ((x1, y1), (x2, y1), (x1, y2), (x2, y2)):
                ignore((cx - 1, cy - 1, cx + 2, cy + 2))
        if up + bottom > 0 or cell.get("info"):
            frame3d(x, y, x + W - 1, y + H - 1 - b)
        if cell.get("bottom_text"):
            frame3d(x, y + H - b, x + W - 1, y + H - 1)
    for i in range(1, p.get("rings", 0) + 1):
        frame(x - i, y - i, x + W + i, y + H + i, p["ring_colour"])
    if cell.get("selected"):
        sw = p["selection_width"]
        # The antialiased rounded frame: its band is checked by colour.
        ignore((x - sw, y - sw, x + W + sw, y + sw + 1))
        ignore((x - sw, y + H - sw - 1, x + W + sw, y + H + sw))
        ignore((x - sw, y - sw, x + sw + 1, y + H + sw))
        ignore((x + W - sw - 1, y - sw, x + W + sw, y + H + sw))
        sel = tuple(p["selection_colour"])
        for name, pt in (("top", (x + W // 2, y)), ("bottom", (x + W // 2, y + H - 1)),
                         ("left", (x, y + H // 2)), ("right", (x + W - 1, y + H // 2))):
            got = ours.getpixel(pt)
            if max(abs(a - b2) for a, b2 in zip(got, sel)) > 40:
                errors.append(f"cell {n}: selection frame's {name} edge at {pt} is {got}, not {sel}")

# Captions: the ground of the area is compared, the letters by their box.
for area, kind, text, x, y, cellw in captions:
    ground = tuple(p["caption_bg"])
    ref = Image.new("RGB", (cw, ch), ground)
    rd = ImageDraw.Draw(ref)
    tw = int(font.getlength(text))
    asc, desc = font.getmetrics()
    x0, y0, x1, y1 = area
    if kind == "bottom":
        tx, ty = x + 1 + (cellw - tw - 2) // 2, y0
    else:
        tx, ty = x + (cellw - tw) // 2, y0
    rd.text((tx, ty), text, font=font, fill=(0, 0, 0))
    expected = ink_box(ref, area)
    got = ink_box(ours, area)
    if expected is None or got is None or max(abs(a - b) for a, b in zip(expected, got)) > 2:
        errors.append(f"{kind} caption {text!r}: letters at {got}, expected about {expected}")
    # Under the letters the caption's solid ground; around them, in iemsACD,
    # the top and info captions leave the cell's own colour.
    if expected:
        ignore((expected[0] - 3, expected[1] - 3, expected[2] + 3, expected[3] + 3))
    if got:
        ignore((got[0] - 1, got[1] - 1, got[2] + 1, got[3] + 1))
    if kind != "bottom":
        text_cell = (tx - 2, ty, tx + tw + 2, ty + (y1 - y0))
        for xx in range(x0, x1):
            for yy in range(y0, y1):
                if text_cell[0] <= xx < text_cell[2] or not care.getpixel((xx, yy)):
                    continue
                if ours.getpixel((xx, yy)) != want.getpixel((xx, yy)):
                    errors.append(f"{kind} caption band at {(xx, yy)}: {ours.getpixel((xx, yy))} "
                                  f"where {want.getpixel((xx, yy))} belongs")
                    break
        ignore(area)

for name, box, alpha, size in checks:
    x0, y0, x1, y1 = box
    colours = set()
    bad = 0
    for yy in range(y0 + 1, y1 - 1):
        for xx in range(x0 + 1, x1 - 1):
            if alpha.getpixel((xx - x0, yy - y0)) != 0:
                continue
            c = ours.getpixel((xx, yy))
            colours.add(c)
            # A chessboard of squares of the given size: period 2 x size both ways.
            for dx, dy in ((2 * size, 0), (0, 2 * size)):
                if xx + dx < x1 - 1 and yy + dy < y1 - 1 and alpha.getpixel((xx + dx - x0, yy + dy - y0)) == 0:
                    if ours.getpixel((xx + dx, yy + dy)) != c:
                        bad += 1
    if len(colours) != 2 or bad:
        errors.append(f"{name}: {len(colours)} colours under the transparent pixels, {bad} off the squares")

diff = 0
first = None
for yy in range(ch):
    for xx in range(cw):
        if care.getpixel((xx, yy)) and max(abs(a - b) for a, b in zip(ours.getpixel((xx, yy)), want.getpixel(
                (xx, yy)))) > loose.getpixel((xx, yy)):
            diff += 1
            if first is None:
                first = (xx, yy, ours.getpixel((xx, yy)), want.getpixel((xx, yy)))
if diff:
    errors.append(f"{diff} pixels differ; the first at {first[:2]}: ours {first[2]}, expected {first[3]}")
for e in errors[:20]:
    print(e)
sys.exit(1 if errors else 0)
