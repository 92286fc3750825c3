"""End-to-end check of the keys around menus, as a quick typist meets them:
keys typed ahead of the key that closes a menu reach the window that has the
keyboard (a shortcut after Alt+F and two Escapes, a letter that selects a
file of the open/browse window's list after Escape closed its menu), and
Shift+F10 opens the same context menu as the Menu key, which Escape closes.
Typing ahead is made sure of by stopping the program while the keys are sent:
they all wait in its queue when it goes on."""
import os
import signal
import subprocess
import time

import pyatspi

from e2e_check import check, document, find, screenshot, settle, wait_for, visible_windows
from e2e_popups import (centre, extents, gone, list_cell, list_view, mouse, pictures_folder, popups, select_file,
                        shot_path, start, text_showing, tidy)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "0"] + list(names))


def typed_ahead(p, *names):
    """The keys sent while the program is stopped: it takes them all at once."""
    os.kill(p.proc.pid, signal.SIGSTOP)
    try:
        keys(*names)
        time.sleep(0.3)
    finally:
        os.kill(p.proc.pid, signal.SIGCONT)


def open_entry(app):
    """The File menu's entry Open... showing on the bus (its name ends with
    its shortcut, after a tab)."""
    return find(app, lambda n: n.name.split("\t")[0] == "Open..." and n.getRole() == pyatspi.ROLE_MENU_ITEM
                and n.getState().contains(pyatspi.STATE_SHOWING))


def opened(p, before, seconds=10):
    """The one menu that opened since `before` (the popups then), or None."""
    def new():
        now = [m for m in menus(p) if m[0] not in before]
        return now[0] if len(now) == 1 else None
    return wait_for(new, seconds)


def menus(p):
    return [m for m in popups(p) if m[4] > 40]


def same_menu(p, where, shot):
    """The Menu key and then Shift+F10 on the focused control each open one
    menu, in the same place and of the same size, and Escape closes it; no
    other opens after it (a second request had opened it again, unseen)."""
    places = []
    for key in ("Menu", "shift+F10"):
        keys(key)
        menu = opened(p, [])
        if not check(menu is not None, "%s opens a menu on %s: %s" % (key, where, popups(p))):
            return
        places.append(menu[1:])
        if key == "shift+F10":
            screenshot(shot_path(shot))
        keys("Escape")
        check(gone(p, menu), "Escape closes the menu %s opened on %s" % (key, where))
        time.sleep(1.0)
        check(not menus(p), "no menu shows after the one %s opened on %s: %s" % (key, where, menus(p)))
    check(places[0] == places[1], "Shift+F10 opens the Menu key's menu on %s: %s" % (where, places))


def keyboard_menus(exe):
    pictures = pictures_folder()
    p, app = start(exe, [os.path.join(pictures, "a.png")])
    if not p:
        return
    # Alt+F opens the File menu; Escape closes it, a second Escape leaves
    # the menu bar, and Ctrl+O typed ahead of them shows the open/browse
    # window (the shortcut went to the picture as a bare key, unseen).
    if not check(document(app, "a.png") is not None, "a.png is open"):
        p.close()
        return
    settle()
    keys("alt+f")
    if not check(wait_for(lambda: open_entry(app), 10) is not None, "Alt+F opens the File menu"):
        p.close()
        return
    typed_ahead(p, "Escape", "Escape", "ctrl+o")

    def browsing():
        return visible_windows("--name", "^Open$")
    if not check(wait_for(browsing, 15) is not None,
                 "Ctrl+O typed ahead of the Escapes that close the File menu shows the open/browse window"):
        # The rest of the sequence still shows what it shows.
        keys("ctrl+o")
        if not wait_for(browsing, 15):
            p.close()
            return
    if not list_view(app):
        p.close()
        return
    cell = select_file(app, "b.png")
    box = text_showing(app, "b.png")  # the file-name box
    same_menu(p, "the file b.png", "menukeys_list.png")
    # Escape closes the menu of b.png and `a`, typed ahead of it, selects
    # a.png in the list: the file-name box names it.
    before = [m[0] for m in popups(p)]
    mouse(*centre(cell), "click", "3")
    menu = opened(p, before)
    if check(menu is not None, "a right-click on b.png opens its menu"):
        typed_ahead(p, "Escape", "a")
        check(gone(p, menu), "Escape closes the menu")
        check(text_showing(app, "a.png") is not None, "a, typed ahead of the Escape, selects a.png in the list")
        screenshot(shot_path("menukeys_typed_ahead.png"))
    # The file-name box: its own menu, for Shift+F10 as for the Menu key.
    if check(box is not None, "the file-name box shows"):
        mouse(*centre(extents(box)), "click", "1")
        time.sleep(0.5)
        same_menu(p, "the file-name box", "menukeys_edit.png")
        check(list_cell(app, "a.png") is not None, "the open/browse window is still open")
    p.close()


CHECKS = {"keyboard_menus": tidy(keyboard_menus)}
