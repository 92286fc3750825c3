#!/usr/bin/python3
"""End-to-end checks of what a user found left over in the main window: the
menu keys while the active document is minimised, moving a text object with
the mouse, undoing a merge of text, the resolution lines of a file that
states none, and a 48-bit TIFF saved again."""
import os
import subprocess
import time

import pyatspi
from PIL import Image, ImageChops

from e2e_check import (ENGLISH, Program, check, click, colour_box, document, find_shown, menu_command,
                       menu_item, named, settle, titles, wait_for, settle_until)
from e2e_main import make, push_button, shots_dir


def other_box(img, rgb, region):
    """The bounding box of the pixels of region that are not of this colour, or None."""
    part = img.crop(region).convert("RGB")
    diff = ImageChops.difference(part, Image.new("RGB", part.size, rgb)).split()
    box = ImageChops.lighter(ImageChops.lighter(diff[0], diff[1]), diff[2]).point(lambda v: 255 if v else 0).getbbox()
    return (box[0] + region[0], box[1] + region[1], box[2] + region[0], box[3] + region[1]) if box else None


def size_of(box):
    return (box[2] - box[0], box[3] - box[1]) if box else None


def close_discarding(p, app):
    """Closes the program and answers No when it asks to save; its status."""
    win = p.window()
    if win:
        subprocess.run(["xdotool", "windowactivate", "--sync", win], capture_output=True)
        subprocess.run(["xdotool", "key", "alt+F4"])
    no = push_button(app, "No", 10)
    if no is not None:
        click(no)
    try:
        return p.proc.wait(20)
    except subprocess.TimeoutExpired:
        p.proc.kill()
        return None


def showing_item(app, pred, seconds=20):
    """A showing menu item; an open menu is the program's newest window, and
    a walk of the whole tree ran past 5 s on two loaded cores while the menu
    was on the screen."""
    return wait_for(lambda: find_shown(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                                       and pred(n.name.replace("&", ""))), seconds)


# ---- the menu keys

GREEN = (40, 160, 90)


def menu_keys_minimised(exe):
    """With the active document minimised, Right in an open menu opens the
    next menu and Down moves in it, as with the document shown."""
    home = os.environ["HOME"]
    picture = make(os.path.join(home, "pics", "pic.png"), "-size", "120x80", "xc:rgb%s" % (GREEN,))
    p = Program(exe, [picture])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    check(document(app, "pic.png") is not None, "the picture opens")
    if not menu_command(app, "Window", "Minimize All"):
        p.close()
        return
    # A minimised document shows its title alone: its picture is not seen.
    img = settle_until(lambda i: colour_box(i, GREEN) is None, 15)
    check(colour_box(img, GREEN) is None, "the document is minimised")
    time.sleep(0.5)
    opened = menu_item(app, "File", lambda n: n.name.split("\t")[0] == "Exit")
    if not check(opened is not None, "the File menu opens"):
        p.close()
        return
    subprocess.run(["xdotool", "key", "Right"])
    cut = showing_item(app, lambda n: n.split("\t")[0] == "Cut")
    subprocess.run(["import", "-window", "root", os.path.join(shots_dir(), "menu-right-minimised.png")])
    check(cut is not None, "Right opens the Edit menu")
    exit_item = showing_item(app, lambda n: n.split("\t")[0] == "Exit", 1)
    check(exit_item is None, "the File menu is closed")
    subprocess.run(["xdotool", "key", "Right"])
    check(showing_item(app, lambda n: n == "Adjust...") is not None, "Right again opens the Image menu")
    subprocess.run(["xdotool", "key", "Left"])
    check(showing_item(app, lambda n: n.split("\t")[0] == "Cut") is not None, "Left goes back to the Edit menu")
    subprocess.run(["xdotool", "key", "Escape"])
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Escape"])
    time.sleep(0.3)
    check(p.close() == 0, "the program closes with status 0")


# ---- text objects

SKY = (200, 230, 250)


def start_text(exe, name="sky.png", size="500x300"):
    """The program with a plain picture and a text object made by the text
    tool; (program, app, the picture's box on the screen) or Nones."""
    home = os.environ["HOME"]
    picture = make(os.path.join(home, "pics", name), "-size", size, "xc:rgb%s" % (SKY,))
    p = Program(exe, [picture])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return None, None, None
    wait_for(lambda: titles(app) == ENGLISH)
    w, h = (int(v) for v in size.split("x"))
    img = settle_until(lambda i: colour_box(i, SKY) is not None and
                        size_of(colour_box(i, SKY)) == (w, h))
    pic = colour_box(img, SKY)
    if not check(size_of(pic) == (w, h), "the picture shows at 100 %%: %s" % (pic,)):
        p.close()
        return None, None, None
    tool = named(app, "btnText", pyatspi.ROLE_PUSH_BUTTON)
    if not check(tool is not None, "the tool bar holds the text tool"):
        p.close()
        return None, None, None
    click(tool)
    img = settle_until(lambda i: other_box(i, SKY, pic) is not None)
    text = other_box(img, SKY, pic)
    if not check(text is not None, "the text tool puts a text object on the picture: %s" % (text,)):
        p.close()
        return None, None, None
    return p, app, pic


def clear_point(img, box, rgb, margin=3):
    """A point of box, nearest its middle row, whose neighbours within margin
    are all of this colour and that has other pixels left and right of it on
    its row (a gap between two letters); None when there is none."""
    px = img.load()
    mid = (box[1] + box[3]) // 2
    for dy in range(0, (box[3] - box[1]) // 2):
        for y in (mid - dy, mid + dy):
            for x in range(box[0] + margin, box[2] - margin):
                if all(px[x + i, y + j] == rgb for i in range(-margin, margin + 1) for j in range(-margin, margin + 1)) \
                        and any(px[u, y] != rgb for u in range(box[0], x)) \
                        and any(px[u, y] != rgb for u in range(x, box[2])):
                    return x, y
    return None


def drag_text(exe):
    """A text object dragged by the mouse from between its letters moves by
    the drag and stays there."""
    p, app, pic = start_text(exe)
    if p is None:
        return
    img = settle()
    before = other_box(img, SKY, pic)
    img.crop(pic).save(os.path.join(shots_dir(), "text-before.png"))
    # A point of the object's box between its letters, where the picture
    # shows through: the letters' strokes are too thin to aim at.
    point = clear_point(img, before, SKY)
    if not check(point is not None, "the object's box has a gap between letters"):
        close_discarding(p, app)
        return
    x, y = point
    dx, dy = 150, 100
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.3", "mousedown", "1", "sleep", "0.3"])
    for step in range(1, 6):
        subprocess.run(["xdotool", "mousemove", str(x + dx * step // 5), str(y + dy * step // 5), "sleep", "0.2"])
    subprocess.run(["xdotool", "mouseup", "1"])
    img = settle_until(lambda i: other_box(i, SKY, pic) is not None and other_box(i, SKY, pic)[0] > before[0] + 50)
    after = other_box(img, SKY, pic)
    img.crop(pic).save(os.path.join(shots_dir(), "text-after.png"))
    check(after is not None and abs(after[0] - before[0] - dx) <= 2 and abs(after[1] - before[1] - dy) <= 2,
          "the object moved by (%d, %d): from %s to %s" % (dx, dy, before, after))
    check(close_discarding(p, app) == 0, "the program closes with status 0")


CHECKS = {"menu_keys_minimised": menu_keys_minimised, "drag_text": drag_text}
