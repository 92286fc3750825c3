"""End-to-end check of dragging pictures in the open/browse window: a
thumbnail pressed in the grid and dragged out of it onto a folder of the tree
is copied into that folder."""
import filecmp
import os
import subprocess

import pyatspi

from e2e_check import check, colour_box, find, screenshot, settle_until, wait_for
from e2e_popups import BLUE, HIGHLIGHT, RED, centre, extents, make, mouse, open_browse, shot_path, start, tidy, tree_box

PLACE = "/var/tmp/gt-e2e-dragthumbs-%d" % os.getpid()
# The folder tree of the open/browse window shows the folders these checks
# make in /var/tmp, and a row clicked or dragged to moves when another of them
# makes or removes one above it: they run one after another.
TOGETHER = "var-tmp-tree"


def held_shot(name):
    """A screenshot with the pointer drawn in it, as a person sees the screen."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "1", "-i",
                    os.environ["DISPLAY"], "-frames:v", "1", shot_path(name)])


def drag_thumb_to_tree(exe):
    """a.png pressed in the grid and dragged with the button held onto the
    folder Target beside the pictures' folder in the tree: the grid starts
    its drag as the pointer leaves it, and the drop copies the file there."""
    pictures = os.path.join(PLACE, "Pictures")
    make(os.path.join(pictures, "a.png"), RED)
    make(os.path.join(pictures, "b.png"), BLUE)
    target = os.path.join(PLACE, "Target")
    os.makedirs(target)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="%s"\n' % pictures)
    p, app = start(exe, [os.path.join(pictures, "a.png")])
    if not p:
        return
    if not check(open_browse(p, app) is not None, "Ctrl+O shows the open/browse window"):
        p.close()
        return
    folder = wait_for(lambda: find(app, lambda n: n.name == "Target" and n.getRole() == pyatspi.ROLE_TABLE_CELL
                                   and n.getState().contains(pyatspi.STATE_SHOWING), max_depth=25), 10)
    tree = tree_box(app)
    # The grid beside the tree; the preview under the tree shows a.png too.
    grid = (tree[2] + 8, tree[1], tree[2] + 600, tree[1] + 300) if tree else None
    img = settle_until(lambda i: colour_box(i.crop(grid), RED) is not None, 15) if grid else None
    thumb = img and colour_box(img.crop(grid), RED)
    if not check(folder is not None and thumb, "the tree shows Target and the grid a.png"):
        p.close()
        return
    x, y = centre(thumb)
    x, y = x + grid[0], y + grid[1]
    # Target's row is read from the bus whenever it is used: the tree follows
    # /var/tmp, where other programs (other checks among them) make and remove
    # folders, and its rows move when they do, during the drag too.
    tx, ty = centre(extents(folder))
    mouse(x, y, "sleep", "0.3", "mousedown", "1", "sleep", "0.3")
    for step in range(1, 7):
        mouse(x + (tx - x) * step // 6, y + (ty - y) * step // 6, "sleep", "0.15")

    def target_lit(img):
        return colour_box(img.crop(extents(folder)), HIGHLIGHT) is not None

    def over_target():
        """The pointer moved onto Target's row where it is now; whether the
        row shows the drop look, as the folder under a drag does."""
        tx, ty = centre(extents(folder))
        mouse(tx + 2, ty + 1, "sleep", "0.15")
        mouse(tx, ty)
        return target_lit(screenshot())
    check(wait_for(over_target, 10) is not None, "Target is lit while the picture is held over it")
    held_shot("drag_thumb_held.png")
    wait_for(over_target, 10)
    subprocess.run(["xdotool", "mouseup", "1"])
    copied = os.path.join(target, "a.png")
    check(wait_for(lambda: os.path.exists(copied), 10) is not None,
          "a.png dropped on Target is copied there: %s" % sorted(os.listdir(target)))
    check(os.path.exists(os.path.join(pictures, "a.png")) and sorted(os.listdir(target)) == ["a.png"]
          and filecmp.cmp(copied, os.path.join(pictures, "a.png"), shallow=False),
          "a copy of a.png alone, the file staying where it was")
    img = settle_until(lambda i: not target_lit(i), 10)
    img.save(shot_path("drag_thumb_dropped.png"))
    check(not target_lit(img), "the drop look goes with the drag")
    p.close()


CHECKS = {"drag_thumb_to_tree": tidy(drag_thumb_to_tree, PLACE)}
