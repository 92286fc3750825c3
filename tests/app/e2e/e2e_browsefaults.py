"""End-to-end checks of the open/browse window's folder handling and of its
information row: a folder typed into File Name is browsed with the box emptied,
a typed path does not wait in the box for the next showing, a folder handed to
the running program shows though a picture of another folder is active, and
the information row tells a picture turned by its EXIF orientation at its
turned size and nothing for a file that cannot be read."""
import os
import subprocess
import time

from e2e_browse import (browsing, find_edits, info_rows, make, open_window, pictures_folder, shot_path, shows,
                        window_closed)
from e2e_check import desktop_extents, Program, check, colour_box, settle, settle_until, titles, wait_for, ENGLISH, visible_windows


def name_box(app):
    return wait_for(lambda: next(iter(find_edits(app)), None), 10)


def box_text(box):
    text = box.queryText()
    return text.getText(0, text.characterCount)


def type_into(box, words):
    """A click into the file-name box, the words typed as a person types them, Enter."""
    e = desktop_extents(box)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "1"])
    time.sleep(0.3)
    subprocess.run(["xdotool", "type", "--delay", "20", words])
    subprocess.run(["xdotool", "key", "Return"])


def window_open():
    return visible_windows("--name", "^Open$")


def typed_folder(exe):
    """A folder's path typed into File Name, then Enter, shows that folder and
    leaves the window up with the box empty. A missing file typed there closes
    the window with the program's message; at the next showing the box is
    empty, so that a folder typed after a click into it is browsed."""
    here, there = (250, 20, 20), (20, 20, 240)
    make(os.path.join(pictures_folder(), "here.png"), here)
    other = os.path.join(os.environ["HOME"], "other folder")
    os.makedirs(other)
    make(os.path.join(other, "there.png"), there)
    p, app = browsing(exe)
    if not p:
        return
    check(colour_box(shows([here]), here) is not None, "the window shows the pictures folder")
    box = name_box(app)
    if not check(box is not None, "the window has its file-name box"):
        p.close()
        return
    type_into(box, other)
    img = settle_until(lambda i: colour_box(i, there) is not None and colour_box(i, here) is None)
    img.save(shot_path("browsefaults_typed_folder.png"))
    check(window_open() != [], "the window stays up")
    check(colour_box(img, there) is not None and colour_box(img, here) is None, "it shows the typed folder's picture")
    check(wait_for(lambda: box_text(box) == "", 5) is not None, "the box is empty: %r" % box_text(box))
    type_into(box, os.path.join(other, "missing.png"))
    check(window_closed(), "a missing file typed there closes the window")
    subprocess.run(["xdotool", "key", "Return"])  # the program's "does not exist" box
    settle()
    if not check(open_window() is not None, "Ctrl+O shows the window again"):
        p.close()
        return
    box = name_box(app)
    check(box is not None and wait_for(lambda: box_text(box) == "", 5) is not None,
          "the box does not hold the path typed before: %r" % (box_text(box) if box else None))
    if box:
        type_into(box, pictures_folder())
        img = settle_until(lambda i: colour_box(i, here) is not None and colour_box(i, there) is None)
        img.save(shot_path("browsefaults_typed_again.png"))
        check(colour_box(img, here) is not None and window_open() != [],
              "a folder typed after a click into the box is browsed")
    p.close()


def handover_folder(exe):
    """gimro-tal FOLDER started while the program runs with a picture of
    another folder shows FOLDER in the open/browse window."""
    here, there = (250, 20, 20), (20, 20, 240)
    picture = os.path.join(pictures_folder(), "here.png")
    make(picture, here, "200x150")
    folder = os.path.join(os.environ["HOME"], "handed")
    os.makedirs(folder)
    make(os.path.join(folder, "there.png"), there)
    first = Program(exe, [picture])
    app = first.app()
    if not check(app is not None and wait_for(lambda: titles(app) == ENGLISH) is not None, "the first instance runs"):
        first.close()
        return
    check(colour_box(settle_until(lambda i: colour_box(i, here) is not None), here) is not None,
          "the picture shows in its document")
    second = subprocess.run([exe, folder], timeout=20)
    check(second.returncode == 0, "the second start ends with status 0")
    check(wait_for(lambda: window_open(), 15) is not None, "the open/browse window shows")
    img = settle_until(lambda i: colour_box(i, there) is not None)
    img.save(shot_path("browsefaults_handover.png"))
    check(colour_box(img, there) is not None, "it shows the handed folder's picture")
    first.close()


def info_row(exe):
    """The information row under a JPEG whose EXIF orientation turns it by a
    quarter reads as that under a picture as tall as the turned one; a file
    that cannot be read has no row."""
    pictures = pictures_folder()
    red = os.path.join(pictures, "a.jpg")
    subprocess.run(["convert", "-size", "64x48", "xc:rgb(240,20,20)", red], check=True)
    turned = os.path.join(pictures, "b.jpg")
    subprocess.run(["cp", red, turned], check=True)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Orientation#=6", turned], check=True)
    subprocess.run(["convert", "-size", "48x64", "xc:rgb(20,20,240)", "PNG24:" + os.path.join(pictures, "c.png")],
                   check=True)
    with open(os.path.join(pictures, "d.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
    p, found = info_rows(exe, 3, "browsefaults_info.png")
    if not p:
        return
    if check(len(found) == 3, "three information rows show, none for the file that cannot be read: %s"
             % [r[:2] for r in found]):
        plain, turned_row, tall = found
        check(turned_row[2] == tall[2], "the turned JPEG's row reads as the tall picture's")
        check(plain[2] != turned_row[2], "and not as the same JPEG unturned")
    p.close()


CHECKS = {"browsefaults_typed_folder": typed_folder, "browsefaults_handover": handover_folder,
          "browsefaults_info": info_row}
