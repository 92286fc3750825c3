#!/usr/bin/python3
"""One end-to-end check of the real program, named on the command line, on the
X display and session bus the caller made: the program is driven with the
mouse where the accessibility bus says its items are, and what it shows is
read from the bus and from regions of screenshots. Exit code 0 when all hold."""
import io
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi
from gi.repository import GLib
from PIL import Image, ImageChops, ImageGrab

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import atspi_checks  # noqa: E402
from atspi_checks import check, failures, find, passes, wait_for  # noqa: E402

WM_READY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "wm-ready.sh")
ENGLISH = ["File", "Edit", "Image", "Capture", "Selection", "View", "Window", "Help"]
GERMAN = ["Datei", "Bearbeiten", "Bild", "Erfassen", "Auswahl", "Ansicht", "Fenster", "Hilfe"]
RUSSIAN = ["Файл", "Редактирование", "Изображение", "Захват", "Выделение", "Вид", "Окно", "Справка"]


def visible_windows(*criteria, env=None):
    """The ids of the visible windows that xdotool's search finds by the
    criteria (--name, --pid, ...). The search walks the whole window tree and
    ends with an X error, and no ids, when a window goes away under it (a
    progress form or a menu closing meanwhile); that search is made again, so
    that no ids means that none is shown."""
    for _ in range(50):
        r = subprocess.run(["xdotool", "search", "--onlyvisible"] + list(criteria), capture_output=True, text=True,
                           env=env)
        if "X Error" not in r.stderr:
            break
    return r.stdout.split()


class Program:
    def __init__(self, exe, args=(), env=None):
        self.proc = subprocess.Popen([exe] + list(args), stdout=subprocess.PIPE, text=True, env=env)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def app(self):
        desktop = pyatspi.Registry.getDesktop(0)

        def the_app():
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == self.proc.pid:
                    return a
            return None

        return wait_for(the_app, 60)

    # The bounds of these waits leave room for a start or an end on two
    # loaded cores; they cost nothing while the program is quick.
    def window(self):
        out = wait_for(lambda: visible_windows("--pid", str(self.proc.pid), "--name", "^Gimro-Tal$"),
                       60)
        if not out:
            print("     no main window of the program on the screen after 60 s (%s)"
                  % ("running" if self.proc.poll() is None else "ended, status %s" % self.proc.poll()), flush=True)
        return out[0] if out else None

    def shown(self):
        """The program's visible windows now, without waiting."""
        return visible_windows("--pid", str(self.proc.pid))

    def say_where(self):
        """What the program is doing: its threads' stacks and what it said.
        A close that went unanswered on a busy machine happens once in many
        runs, and only this tells where the program was."""
        if self.lines:
            print("     the program said: %s" % " | ".join(self.lines[-10:]), flush=True)
        try:
            r = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt 30"],
                               capture_output=True, text=True, timeout=120)
        except (OSError, subprocess.TimeoutExpired) as e:
            print("     no stacks of the program: %s" % e, flush=True)
            return
        for line in r.stdout.splitlines():
            if line.startswith(("Thread ", "#")):
                print("     | " + line, flush=True)

    def close(self, hold=0):
        """Alt+F4 as a person presses it, on the program's active window: a
        window of its own open over the main one (the open/browse window, a
        question) closes first, then the main window gets it. The main window
        is activated only when none of the program's windows is active: a
        synchronous activation of a window that a modal one blocks waits out
        xdotool's own 15 s, and the key then went to the modal window anyway.
        With hold, the program is stopped for that many seconds from just
        before the last key, as a busy machine starves it."""
        win = self.window()

        def active():
            return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        now, before, held = None, [], None
        for _ in range(4):
            shown = self.shown() if win and self.proc.poll() is None else []
            if not shown:
                break
            if active() not in shown:
                subprocess.run(["xdotool", "windowactivate", win], capture_output=True)
                wait_for(lambda: active() in self.shown(), 30)
            now, before = active(), self.shown()
            last = now == win or now not in shown
            if last and hold:
                self.proc.send_signal(signal.SIGSTOP)
                held = threading.Timer(hold, self.proc.send_signal, (signal.SIGCONT,))
                held.start()
            subprocess.run(["xdotool", "key", "alt+F4"])
            if last:
                break
            if not wait_for(lambda: self.proc.poll() is not None or now not in self.shown(), 30):
                break
        # Its windows gone, the program still writes its settings and frees
        # its documents, which a busy disk can make last many seconds. A
        # window of its own that the key brought up (a question) or that
        # took the key and stays means it is not ending; the windows it
        # showed anyway (the main one, a floating tool bar) still shown can
        # be a starved program that has not yet handled the key.
        status, pressed, others = None, time.time(), []
        while status is None and not others and time.time() < pressed + 60:
            try:
                status = self.proc.wait(2)
            except subprocess.TimeoutExpired:
                others = [w for w in self.shown() if w != win and (w not in before or w == now)]
        if status is None:
            if others:
                print("     the program asks before it ends (windows that came or stayed after Alt+F4: %s); it is stopped"
                      % others, flush=True)
            else:
                print("     the program had not ended %d s after Alt+F4 (the key went to %r), its windows shown: %s"
                      % (time.time() - pressed, now, self.shown() or "none"), flush=True)
                self.say_where()
            if held:
                held.cancel()
            self.proc.kill()
            return None
        if status != 0:
            print("     the program ended with status %s" % status)
        return status


def menu_bar(app):
    return wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_BAR,
                                 prune=lambda n: n.getRole() in ITEM_VIEWS), 30)


def titles(app):
    bar = menu_bar(app)
    return [bar.getChildAtIndex(i).name for i in range(bar.childCount)] if bar else []


def desktop_extents(node, seconds=120, missing=False):
    """node's place on the screen. On a busy machine the program, starved,
    can outlast the bus's timeout on the question (a GLib error); it is asked
    again, for a while: a program that stopped answering still fails. With
    missing, no component interface is asked again too: the question for the
    node's interfaces went unanswered, for a node the caller knows is there
    (without it, that means the node is gone, which waits may be for)."""
    retried = (GLib.Error, NotImplementedError) if missing else GLib.Error
    end = time.time() + seconds
    while True:
        try:
            return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except retried:
            if time.time() >= end:
                raise
            time.sleep(1)


def click(node):
    e = desktop_extents(node, missing=True)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2), "click", "1"])


def child_named(node, name, seconds=20):
    return wait_for(lambda: find(node, lambda n: n.name == name and n.getRole() == pyatspi.ROLE_MENU_ITEM
                                 and n.getState().contains(pyatspi.STATE_SHOWING)), seconds)


def extents(node):
    e = desktop_extents(node)
    return (e.x, e.y, e.width, e.height)


def steady(node, seconds=10):
    """node's place once two readings 0.2 s apart agree: a window coming back
    from being minimised is placed by the window manager in several steps."""
    last = [None]

    def same():
        now = extents(node)
        agree = now == last[0] and now[2] > 0
        last[0] = now
        time.sleep(0.2)
        return agree
    return wait_for(same, seconds)


def menu_item(app, menu, matches):
    """Opens the menu bar's menu and returns its showing item that matches,
    or None with the menu closed. A click the window takes before it is ready
    to open menus is lost on a busy machine (or just after the window comes
    back from being minimised): the click waits until the title stays put,
    and the menu is opened again until its item shows. When it never shows,
    what the bus and the screen showed is printed and kept."""
    bar = menu_bar(app)
    seen = []
    for attempt in range(3):
        title = child_named(bar, menu) if bar else None
        if title is not None:
            steady(title)
            seen.append(extents(title))
            click(title)
            # One walk of a big window's nodes over a loaded bus can take
            # seconds of its own.
            item = wait_for(lambda: find_shown(app, lambda n: matches(n) and n.getRole() == pyatspi.ROLE_MENU_ITEM), 20)
            if item is not None:
                return item
        else:
            seen.append(None)
        if attempt == 2:
            shot = "/tmp/gt-e2e-menu-%s-%d.png" % (menu, os.getpid())
            screenshot(shot)
            active = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                                    text=True).stdout.strip()
            print("     the %s menu did not open: title at %s, active window %r, screen in %s"
                  % (menu, seen, active, shot), flush=True)
        subprocess.run(["xdotool", "key", "Escape"])
    return None


def choose_language(app, edit, select, language):
    item = menu_item(app, edit, lambda n: n.name == select)
    if not check(item is not None, "the Edit menu holds %s" % select):
        return False
    click(item)
    lang = child_named(app, language)
    if not check(lang is not None, "the language menu holds %s" % language):
        return False
    click(lang)
    return True


def document(app, name, seconds=30):
    """The document window of that caption, as the bus shows it. A loaded
    bus can take seconds over one walk of a big window, so the time given
    to a window that should be there is generous; the checks that a window
    is gone pass their own short time."""
    return wait_for(lambda: find(app, lambda n: n.name == name and n.getRole() == pyatspi.ROLE_FRAME,
                                 prune=lambda n: n.getRole() in ITEM_VIEWS), seconds)


def find_shown(app, pred, prune=None):
    """The first showing node that pred accepts, sought in the program's
    windows newest first (a dialog or a menu is usually the newest; a walk of
    the whole main window first outlasted the checks' bounds on a loaded
    bus), never below a node that prune accepts. A hidden container is not
    skipped: with that skip the slideshow dialog's buttons went unfound for
    60 s in two of four runs while the dialog showed, as if the bus still
    held a part of it hidden."""
    for i in reversed(range(app.childCount)):
        # A window whose tree changes while it is read (a list filling, a
        # window going) must not keep the search from the windows after it:
        # it is read again at the next try.
        try:
            hit = find(app.getChildAtIndex(i), lambda n: n.getState().contains(pyatspi.STATE_SHOWING) and pred(n),
                       prune=prune)
        except Exception:
            continue
        if hit is not None:
            return hit
    # The bus's copy of the program's tree, kept in this process, can go
    # stale on a loaded bus: a dialog on the screen for a minute was sought
    # in vain among no windows at all. The next try reads it afresh.
    app.clearCache()
    return None


def windows_on_bus(app):
    """The program's windows as the accessibility bus holds them, newest
    first, for a failure to say what the search saw."""
    seen = []
    try:
        for i in reversed(range(app.childCount)):
            w = app.getChildAtIndex(i)
            seen.append("%r %s%s" % (w.name, w.getRoleName(),
                                     " showing" if w.getState().contains(pyatspi.STATE_SHOWING) else ""))
    except Exception as e:  # the tree changed under the reading
        seen.append("(%s)" % e)
    # What the desktop holds: the program may be there anew, under another
    # name on the bus, with its windows.
    apps = []
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            apps.append("%r pid %s, %d windows%s" % (a.name, a.get_process_id(), a.childCount,
                                                     " (the one searched)" if a == app else ""))
    except Exception as e:
        apps.append("(%s)" % e)
    return "%s; the desktop's programs: %s" % ("; ".join(seen) or "none", "; ".join(apps))


def named(app, name, role, seconds=30):
    return wait_for(lambda: find_shown(app, lambda n: n.name == name and n.getRole() == role), seconds)


def screenshot(path=None):
    """The screen, read from the X server in this process (a program started
    for each one, writing and reading a PNG, cost more processor time than the
    program under test in the checks that wait for the screen to settle);
    saved to path when one is given, for a person to look at."""
    img = ImageGrab.grab()
    if path:
        img.save(path)
    return img


def settle():
    prev = None
    for _ in range(40):
        img = screenshot()
        if prev is not None and ImageChops.difference(prev, img).getbbox() is None:
            return img
        prev = img
        time.sleep(0.25)
    return prev


def settle_until(ready, seconds=30):
    """The settled screen once ready accepts it, else the last one after the
    time: on a busy machine the old screen can stay the same over two
    screenshots before the program has drawn what the check waits for."""
    end = time.time() + seconds
    while True:
        img = settle()
        try:
            if ready(img):
                return img
        except Exception:  # a region not there yet
            pass
        if time.time() >= end:
            return img
        time.sleep(0.25)


def start_wm():
    """openbox, once it shows a window mapped now (scripts/wm-ready.sh). A
    window mapped while the window manager is still starting can be left
    unmapped for good (a bare Qt main window too), and on a busy machine
    openbox takes seconds to start."""
    # On a loaded machine openbox now and then ends at once with status 1 and
    # no word, on a display that answers; it is started again, and each
    # such end is said.
    for _ in range(3):
        # The mark of one that has ended must not pass for the next one's.
        subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], capture_output=True)
        said = tempfile.TemporaryFile("w+")
        wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=said)
        managing = wait_for(lambda: wm.poll() is not None or "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, 60)
        if managing and wm.poll() is None and subprocess.run(["bash", WM_READY, "60"]).returncode == 0:
            return wm
        how = "ended as it started (status %s)" % wm.poll() if wm.poll() is not None else "showed no window"
        wm.kill()
        said.seek(0)
        print("openbox %s: %r" % (how, said.read().strip()[-300:]), flush=True)
    raise SystemExit("openbox did not start (status %s)" % wm.poll())


def startup(exe):
    p = Program(exe)
    win = p.window()
    check(win is not None, "the main window is mapped")
    if win:
        state = subprocess.run(["xprop", "-id", win, "_NET_WM_STATE"], capture_output=True, text=True).stdout
        check("_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
              "the main window is maximised: %s" % state.strip())
    app = p.app()
    check(app is not None, "the program is on the accessibility bus")
    if app:
        names = wait_for(lambda: titles(app) == ENGLISH and titles(app))
        check(names == ENGLISH, "the menu bar reads %s" % titles(app))
    img = settle_until(lambda i: len(set(i.crop((0, 0, i.width, 60)).getdata())) > 4)
    top = img.crop((0, 0, img.width, 60))
    colours = len(set(top.getdata()))
    check(colours > 4, "the first 60 rows hold the menu bar (%d colours)" % colours)
    check(p.close() == 0, "the program closes with status 0")


def language(exe):
    p = Program(exe)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    bar = menu_bar(app)

    # The bar where it is on the screen at each screenshot: the window manager
    # places the window in steps after it shows, and a place read before the
    # last step crops a still part of the window, which never changes.
    def bar_region(img, place):
        x, y, w, h = place
        return img.crop((x + 2, y + 2, x + w - 2, y + h - 2))

    def bar_changed(img):
        now = bar_region(img, extents(bar))
        return now.size != before.size or ImageChops.difference(before, now).getbbox() is not None
    p.window()
    for _ in range(5):
        steady(bar)
        place = extents(bar)
        before = bar_region(settle(), place)
        if extents(bar) == place:
            break
    if choose_language(app, "Edit", "Select language", "German"):
        names = wait_for(lambda: titles(app) == GERMAN and titles(app), 30)
        check(names == GERMAN, "the menu bar reads %s" % titles(app))
        check(bar_changed(settle_until(bar_changed)), "the menu bar region changed")
    check(p.close() == 0, "the program closes with status 0")


def restart(exe):
    p = Program(exe)
    app = p.app()
    if check(app is not None, "the program is on the accessibility bus"):
        wait_for(lambda: titles(app) == ENGLISH)
        choose_language(app, "Edit", "Select language", "German")
        wait_for(lambda: titles(app) == GERMAN, 30)
    check(p.close() == 0, "the program closes with status 0")
    q = Program(exe)
    app = q.app()
    if check(app is not None, "the restarted program is on the accessibility bus"):
        names = wait_for(lambda: titles(app) == GERMAN and titles(app))
        check(names == GERMAN, "after a restart the menu bar reads %s" % titles(app))
    q.close()


def russian(exe):
    env = dict(os.environ, LANG="ru_RU.UTF-8", LC_ALL="")
    p = Program(exe, env=env)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    if choose_language(app, "Edit", "Select language", "Russian"):
        names = wait_for(lambda: titles(app) == RUSSIAN and titles(app), 30)
        check(names == RUSSIAN, "the menu bar reads %s" % titles(app))
    p.close()


def handover(exe):
    home = os.environ["HOME"]
    picture = os.path.join(home, "pics", "hand over.png")
    os.makedirs(os.path.dirname(picture))
    subprocess.run(["convert", "-size", "32x24", "xc:#20a040", picture], check=True)
    first = Program(exe)
    win = first.window()
    app = first.app()
    check(win is not None and app is not None, "the first instance runs")
    wait_for(lambda: titles(app) == ENGLISH)
    other = subprocess.Popen(["xmessage", "-geometry", "400x300+100+100", "cover"])
    time.sleep(1.0)
    second = subprocess.run([exe, "pics/hand over.png"], cwd=home, timeout=20)
    check(second.returncode == 0, "the second start ends with status 0")
    got = wait_for(lambda: ("Gimro-Tal: open " + picture) in first.lines, 10)
    check(got is not None, "the first instance received %s: %s" % (picture, first.lines))
    check(document(app, "hand over.png") is not None, "the first window opened the picture in a document")

    def stacking():
        stack = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
        return stack, [int(x.strip().rstrip(","), 16) for x in stack.split("#")[-1].split(",") if x.strip()]
    # The window manager restacks in its own time: wait for the raise, then
    # check that the focus stayed where it was.
    wait_for(lambda: win is not None and stacking()[1][-1:] == [int(win)], 10)
    stack, ids = stacking()
    check(bool(ids) and win is not None and ids[-1] == int(win), "the first window is on top: %s" % stack.strip())
    active = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    check(win is not None and int(active.split("#")[-1].strip().split(",")[0], 16) != int(win),
          "the first window was raised without taking the focus: %s" % active.strip())
    other.kill()
    first.close()


def xdg_default(mime):
    return subprocess.run(["xdg-mime", "query", "default", mime], capture_output=True, text=True).stdout.strip()


def showing(node, name, role):
    return wait_for(lambda: find(node, lambda n: n.name == name and n.getRole() == role
                                 and n.getState().contains(pyatspi.STATE_SHOWING), max_depth=20), 10)


def toggle_jpeg(app):
    """Opens the options dialog, turns the JPEG box over on its extensions page and presses OK."""
    item = menu_item(app, "Edit", lambda n: n.name == "Preferences and Settings...")
    if not check(item is not None, "the Edit menu holds the options"):
        return False
    click(item)
    tab = showing(app, "Extensions", pyatspi.ROLE_PAGE_TAB)
    if not check(tab is not None, "the options dialog shows its extensions tab"):
        return False
    click(tab)
    box = showing(app, "JPG, JPEG", pyatspi.ROLE_CHECK_BOX)
    if not check(box is not None, "the extensions page shows the JPEG box"):
        return False
    click(box)
    ok = showing(app, "OK", pyatspi.ROLE_PUSH_BUTTON)
    check(ok is not None, "the options dialog has OK")
    if ok:
        click(ok)
    return ok is not None


def assoc(exe):
    home = os.environ["HOME"]
    apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(apps)
    with open(os.path.join(apps, "viewer.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/jpeg;\n")
    subprocess.run(["xdg-mime", "default", "viewer.desktop", "image/jpeg"], check=True)
    picture = os.path.join(home, "pics", "from the file manager.jpg")
    os.makedirs(os.path.dirname(picture))
    subprocess.run(["convert", "-size", "40x30", "xc:#2050c0", picture], check=True)
    first = Program(exe)
    app = first.app()
    check(app is not None and wait_for(lambda: titles(app) == ENGLISH) is not None, "the first instance runs")
    if app and toggle_jpeg(app):
        got = wait_for(lambda: xdg_default("image/jpeg") == "gimro-tal.desktop", 10)
        check(got is not None, "xdg-mime names the program for JPEG: %s" % xdg_default("image/jpeg"))
        valid = subprocess.run(["desktop-file-validate", os.path.join(apps, "gimro-tal.desktop")],
                               capture_output=True, text=True)
        check(valid.returncode == 0 and not valid.stdout.strip(), "the desktop entry is valid: %s" % valid.stdout)
        opened = subprocess.run(["xdg-open", picture], cwd=home, timeout=30)
        check(opened.returncode == 0, "xdg-open ends with status 0")
        line = "Gimro-Tal: open " + picture
        check(wait_for(lambda: line in first.lines, 10) is not None, "the running instance got the file: %s" % first.lines)
        time.sleep(1.0)
        check(first.lines.count(line) == 1, "it got it once: %s" % first.lines)
        if toggle_jpeg(app):
            back = wait_for(lambda: xdg_default("image/jpeg") == "viewer.desktop", 10)
            check(back is not None, "unchecked, JPEG goes back to the viewer: %s" % xdg_default("image/jpeg"))
    first.close()


def colour_box(img, rgb):
    """The bounding box of the pixels of exactly this colour, or None."""
    plain = Image.new("RGB", img.size, rgb)
    return ImageChops.difference(img, plain).convert("L").point(lambda v: 255 if v == 0 else 0).getbbox()


def size_of(box):
    return (box[2] - box[0], box[3] - box[1]) if box else None


RED, LIME, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)


def quad(exe):
    home = os.environ["HOME"]
    picture = os.path.join(home, "quad.png")
    subprocess.run(["convert", "-size", "200x100", "xc:red", "-fill", "lime", "-draw", "rectangle 100,0 199,49",
                    "-fill", "blue", "-draw", "rectangle 0,50 99,99", "-fill", "yellow",
                    "-draw", "rectangle 100,50 199,99", picture], check=True)
    p = Program(exe, [picture])
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    # The lime quadrant's colour appears nowhere else on the screen: it
    # anchors the picture, whose region must then equal the file.
    quad_img = Image.open(picture).convert("RGB")
    img = settle_until(lambda i: size_of(colour_box(i, LIME)) == (100, 50))
    g = colour_box(img, LIME)
    check(size_of(g) == (100, 50), "at 100 %% the lime quadrant shows 100 x 50: %s" % (size_of(g),))
    if g is None:
        p.close()
        return
    shown = img.crop((g[0] - 100, g[1], g[0] + 100, g[1] + 100))
    check(ImageChops.difference(shown, quad_img).getbbox() is None, "the quadrants stand in their places")
    subprocess.run(["xdotool", "mousemove", str(g[0] - 80), str(g[1] + 20), "click", "1"])
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "KP_Add"])
    img = settle_until(lambda i: size_of(colour_box(i, LIME))[0] == 200)
    g = colour_box(img, LIME)
    # The zoom filter may blend the row where lime meets yellow.
    check(g is not None and size_of(g)[0] == 200 and 98 <= size_of(g)[1] <= 100,
          "keypad + shows the lime quadrant at 200 x 100: %s" % (size_of(g),))
    if g:
        insides = {"red": (g[0] - 198, g[1] + 2, g[0] - 2, g[1] + 98, RED),
                   "blue": (g[0] - 198, g[1] + 102, g[0] - 2, g[1] + 198, BLUE),
                   "yellow": (g[0] + 2, g[1] + 102, g[0] + 198, g[1] + 198, YELLOW)}
        for name, (x0, y0, x1, y1, rgb) in insides.items():
            region = img.crop((x0, y0, x1, y1))
            check(set(region.getdata()) == {rgb}, "at 200 %% the %s quadrant's inside is %s" % (name, name))
    turn = named(app, "btn90clock", pyatspi.ROLE_PUSH_BUTTON)
    if check(turn is not None, "the tool bar holds btn90clock"):
        click(turn)
    img = settle_until(lambda i: size_of(colour_box(i, LIME)) == (50, 100))
    turned = os.path.join(home, "turned.png")
    subprocess.run(["convert", picture, "-rotate", "90", turned], check=True)
    g = colour_box(img, LIME)
    ok = size_of(g) == (50, 100)
    if ok:
        shown = img.crop((g[0] - 50, g[1] - 100, g[0] + 50, g[1] + 100))
        ok = ImageChops.difference(shown, Image.open(turned).convert("RGB")).getbbox() is None
    check(ok, "turned clockwise and refitted, the window shows the turned picture (lime %s)" % (g,))
    save_as = menu_item(app, "File", lambda n: n.name == "Save As...")
    if check(save_as is not None, "the File menu holds Save As"):
        click(save_as)
        dialog = wait_for(lambda: visible_windows("--name", "^Save As$"), 10)
        if check(dialog is not None, "the save dialog shows"):
            # The keys go to the active window: wait until that is the dialog.
            wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                            text=True).stdout.strip() in dialog, 10)
            time.sleep(0.5)
            # The name, then the first type (BMP) in the type list, then Save.
            subprocess.run(["xdotool", "key", "ctrl+a"])
            subprocess.run(["xdotool", "type", "out"])
            subprocess.run(["xdotool", "key", "Tab", "Home", "shift+Tab", "Return"])
            out = os.path.join(home, "out.bmp")
            check(wait_for(lambda: os.path.exists(out) and os.path.getsize(out) > 0, 10) is not None,
                  "out.bmp is written")
            ae = subprocess.run(["compare", "-metric", "AE", out, turned, "null:"], capture_output=True, text=True)
            check(ae.stderr.strip() == "0", "out.bmp equals the picture turned by ImageMagick (AE %s)"
                  % ae.stderr.strip())
            check(document(app, "out.bmp") is not None, "out.bmp opens in a second document")
            check(document(app, "quad.png") is not None, "quad.png stays open beside it")
    p.close()


MAGENTA = (255, 0, 255)


def merge(exe):
    """A second start hands a picture over; Merge lays it over the first with
    its white left out; the user's clipboard keeps what it held."""
    home = os.environ["HOME"]
    quad_png = os.path.join(home, "quad.png")
    subprocess.run(["convert", "-size", "200x100", "xc:red", "-fill", "lime", "-draw", "rectangle 100,0 199,49",
                    "-fill", "blue", "-draw", "rectangle 0,50 99,99", "-fill", "yellow",
                    "-draw", "rectangle 100,50 199,99", quad_png], check=True)
    small = os.path.join(home, "ring.png")
    subprocess.run(["convert", "-size", "80x60", "xc:white", "-fill", "magenta", "-draw", "rectangle 20,10 59,49",
                    small], check=True)
    p = Program(exe, [quad_png])
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    check(document(app, "quad.png") is not None, "quad.png is open")
    subprocess.run([exe, small], timeout=20)
    check(document(app, "ring.png") is not None, "a second start opened ring.png in the first window")
    words = "the user's own words"
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=words, text=True, check=True)
    # quad.png comes to the front: a click on its title.
    frame = document(app, "quad.png")
    e = desktop_extents(frame)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width - 80), str(e.y + 8), "click", "1"])
    time.sleep(0.5)
    item = menu_item(app, "File", lambda n: n.name == "Merge...")
    if not check(item is not None, "the File menu holds Merge"):
        p.close()
        return
    click(item)
    box = named(app, "Use transparent color", pyatspi.ROLE_CHECK_BOX)
    if not check(box is not None, "the merge dialog shows"):
        p.close()
        return
    click(box)
    click(named(app, "OK", pyatspi.ROLE_PUSH_BUTTON))
    img = settle_until(lambda i: colour_box(i, LIME) is not None and colour_box(i, MAGENTA) is not None)
    g = colour_box(img, LIME)
    if not check(g is not None, "quad.png shows"):
        p.close()
        return
    x0, y0 = g[0] - 100, g[1]  # the picture's corner on the screen
    m = colour_box(img, MAGENTA)
    check(m is not None and (m[0] - x0, m[1] - y0) == (20, 10), "the floating picture waits at the corner: %s" % (m,))
    # Placed by a click beside it.
    subprocess.run(["xdotool", "mousemove", str(x0 + 150), str(y0 + 80), "click", "1"])
    want = Image.open(quad_png).convert("RGB")
    want.paste(MAGENTA, (20, 10, 60, 50))
    img = settle_until(lambda i: ImageChops.difference(i.crop((x0, y0, x0 + 200, y0 + 100)), want).getbbox() is None)
    shown = img.crop((x0, y0, x0 + 200, y0 + 100))
    diff = ImageChops.difference(shown, want).getbbox()
    check(diff is None, "the square lies on the quadrants, the white left out (differences in %s)" % (diff,))
    got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout
    check(got == words, "the clipboard still holds the user's words: %r" % got)
    p.close()


BROWSE_COLOURS = [(250, 20, 20), (20, 220, 20), (20, 20, 240), (230, 230, 20), (20, 230, 230)]


def set_values(registry, values):
    """Writes settings into the registry file of a closed program."""
    import json
    with open(registry) as f:
        data = json.load(f)
    key = data["roots"]["HKEY_CURRENT_USER"]["keys"]["Software"]["keys"]["Brenhold"]["keys"]["Gimro-Tal"]
    for name, value in values.items():
        key["keys"]["3.0"]["values"][name] = {"string": value} if isinstance(value, str) else {"integer": value}
    with open(registry, "w") as f:
        json.dump(data, f)


def button(app, name, seconds=60):
    # A dialog that has just opened reaches the accessibility bus late on a
    # busy machine (a whole walk of the program's tree takes seconds there):
    # the bound leaves room for that, and costs nothing while it is quick.
    # No button lies inside a tree, table or list: the walk leaves their rows
    # alone (the open window's folder tree holds hundreds, which other
    # programs' folders change under the walk).
    found = wait_for(lambda: find_shown(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                        and n.name.replace("&", "") == name,
                                        prune=lambda n: n.getRole() in ITEM_VIEWS), seconds)
    if found is None and seconds >= 30:
        print("     no %r button; the windows on the bus: %s" % (name, windows_on_bus(app)), flush=True)
    return found


ITEM_VIEWS = (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST)


def centre(box):
    return ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)


def browse(exe):
    home = os.environ["HOME"]
    pictures = os.path.join(home, "Pictures")
    os.makedirs(pictures)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')
    names = []
    for i, rgb in enumerate(BROWSE_COLOURS):
        names.append(os.path.join(pictures, "c%d.png" % (i + 1)))
        subprocess.run(["convert", "-size", "64x48", "xc:rgb(%d,%d,%d)" % rgb, names[-1]], check=True)
    # A first run writes the settings; the slideshow's file list starts in the pictures.
    # The show's own timer waits an hour (its longest delay): only the keys
    # move it on, so what a screenshot shows cannot change under the check
    # however long a busy machine takes between two steps.
    first = Program(exe)
    check(first.window() is not None and first.close() == 0, "a first run writes the settings")
    set_values(os.environ["GT_REGISTRY_FILE"], {"LastDirShow": pictures, "MEffect": 0, "SlideShowDelay": 3600})
    p = Program(exe)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    settle()
    subprocess.run(["xdotool", "key", "ctrl+o"])
    dialog = wait_for(lambda: visible_windows("--name", "^Open$"), 15)
    if not check(dialog is not None, "Ctrl+O shows the open/browse window"):
        p.close()
        return
    boxes = [None] * 5
    for _ in range(40):
        img = settle()
        boxes = [colour_box(img, rgb) for rgb in BROWSE_COLOURS]
        if all(boxes):
            break
        time.sleep(0.5)
    check(all(boxes), "the grid shows the five pictures' colours: %s" % boxes)
    img.save(os.path.join(os.environ.get("GT_E2E_SHOTS", home), "open.png"))
    tsize = 120
    check(all(b and max(size_of(b)) <= tsize for b in boxes), "each thumbnail fits the thumbnail size %d: %s"
          % (tsize, [size_of(b) for b in boxes]))
    if not boxes[2]:
        p.close()
        return
    x, y = centre(boxes[2])
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    time.sleep(0.5)
    ok = button(app, "OK")
    if check(ok is not None, "the window has its OK button"):
        click(ok)
    img = None
    for _ in range(20):
        img = settle()
        if colour_box(img, BROWSE_COLOURS[2]) and not colour_box(img, BROWSE_COLOURS[0]):
            break
        time.sleep(0.5)
    check(colour_box(img, BROWSE_COLOURS[2]) is not None and colour_box(img, BROWSE_COLOURS[0]) is None,
          "OK opens the third picture in the main window")
    subprocess.run(["xdotool", "key", "Return"])
    img = settle_until(lambda i: colour_box(i, BROWSE_COLOURS[3]) is not None
                       and colour_box(i, BROWSE_COLOURS[2]) is None)
    check(colour_box(img, BROWSE_COLOURS[3]) is not None and colour_box(img, BROWSE_COLOURS[2]) is None,
          "Enter shows the fourth picture in the same window")
    subprocess.run(["xdotool", "key", "Delete"])
    confirm = button(app, "Yes")
    if check(confirm is not None, "Delete asks before moving the file to the trash"):
        click(confirm)
    trashed = os.path.join(os.environ["XDG_DATA_HOME"], "Trash", "files", "c4.png")
    check(wait_for(lambda: os.path.exists(trashed), 30) is not None and not os.path.exists(names[3]),
          "the fourth picture is in the trash")
    img = settle_until(lambda i: colour_box(i, BROWSE_COLOURS[4]) is not None)
    check(colour_box(img, BROWSE_COLOURS[4]) is not None, "the next picture shows")
    slide = menu_item(app, "File", lambda n: n.name == "Slideshow...")
    if not check(slide is not None, "the File menu holds the slideshow"):
        p.close()
        return
    click(slide)
    add_all = button(app, "Add all >>")
    if check(add_all is not None, "the slideshow dialog shows"):
        wait_for(lambda: add_all.getState().contains(pyatspi.STATE_ENABLED), 30)
        click(add_all)
        # Start does nothing on an empty show: wait until the entries are in
        # (the dialog reads the folder's pictures, which a busy machine slows).
        remove_all = button(app, "Remove all")
        check(remove_all is not None and
              wait_for(lambda: remove_all.getState().contains(pyatspi.STATE_ENABLED), 45) is not None,
              "Add all fills the show")
        click(button(app, "Start"))
        img = None
        for _ in range(20):
            img = settle()
            if img.getpixel((img.width // 2, img.height // 2)) == BROWSE_COLOURS[0]:
                break
            time.sleep(0.5)
        check(img.getpixel((img.width // 2, img.height // 2)) == BROWSE_COLOURS[0],
              "Start shows the first picture at the screen's centre: %s" % (img.getpixel((img.width // 2, img.height // 2)),))
        corner = img.crop((0, 0, 120, 40))
        check((0, 255, 0) in set(corner.getdata()), "the information text is in the top left corner")
        screenshot(os.path.join(os.environ.get("GT_E2E_SHOTS", home), "slideshow.png"))
        subprocess.run(["xdotool", "key", "Pause"])
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "space"])
        img = settle_until(lambda i: i.getpixel((i.width // 2, i.height // 2)) == BROWSE_COLOURS[1])
        if not check(img.getpixel((img.width // 2, img.height // 2)) == BROWSE_COLOURS[1],
                     "Pause, then a key, shows the second picture: %s" % (img.getpixel((img.width // 2, img.height // 2)),)):
            # Another key tells keys that never reached the show from a show that does not move.
            subprocess.run(["xdotool", "key", "space"])
            img = settle_until(lambda i: i.getpixel((i.width // 2, i.height // 2)) != BROWSE_COLOURS[0], 10)
            print("     another key then shows %s" % (img.getpixel((img.width // 2, img.height // 2)),), flush=True)
        # The screen's centre holds neither picture of the show once it has gone.
        shown = BROWSE_COLOURS[:2]
        subprocess.run(["xdotool", "key", "Escape"])
        img = settle_until(lambda i: i.getpixel((i.width // 2, i.height // 2)) not in shown)
        if not check(img.getpixel((img.width // 2, img.height // 2)) not in shown,
                     "Esc leaves the full screen"):
            # A second Escape tells a key that never reached the show from a
            # show that does not close.
            subprocess.run(["xdotool", "key", "Escape"])
            img = settle_until(lambda i: i.getpixel((i.width // 2, i.height // 2)) not in shown, 10)
            print("     a second Escape %s the full screen" %
                  ("left" if img.getpixel((img.width // 2, img.height // 2)) not in shown else "did not leave"),
                  flush=True)
        subprocess.run(["xdotool", "key", "Escape"])
        time.sleep(0.5)
    p.close()


def clipboard_state():
    """What the clipboard offers and its text, as another program reads them."""
    def out(*args):
        return subprocess.run(["xclip", "-selection", "clipboard", "-o"] + list(args), capture_output=True,
                              timeout=10).stdout
    return out("-t", "TARGETS"), out()


def own_clipboard(words):
    """Another program (xclip) takes the clipboard with the user's words."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=words.encode(), check=True)
    state = wait_for(lambda: clipboard_state()[1] == words.encode() and clipboard_state(), 10)
    check(state is not None, "xclip holds %r" % words)
    return state


def pictures_open(app):
    """The captions of the documents made by a scan or a capture."""
    found = []

    def walk(node, depth=0):
        if node is None or depth > 14:
            return
        if node.getRole() == pyatspi.ROLE_FRAME and re.fullmatch(r"(scan|clipboard)-\d+\.bmp\*?", node.name or ""):
            found.append(node.name.rstrip("*"))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    walk(app)
    return sorted(found)


def menu_command(app, menu, item):
    # An item's name ends with its shortcut after a tab.
    node = menu_item(app, menu, lambda n: n.name.split("\t")[0] == item)
    if not check(node is not None, "the %s menu holds %s" % (menu, item)):
        return False
    click(node)
    return True


def active_picture(app):
    """The active document's picture: Edit > Copy, read back as PNG by another program."""
    before = clipboard_state()[0]
    if not menu_command(app, "Edit", "Copy"):
        return None
    targets = wait_for(lambda: clipboard_state()[0] != before and b"image/png" in clipboard_state()[0], 15)
    if not check(targets is not None, "Copy offers the picture as PNG"):
        return None
    png = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "image/png"], capture_output=True,
                         timeout=30).stdout
    return Image.open(io.BytesIO(png)).convert("RGB")


def same_picture(got, want):
    """'' when the two pictures have one size and the same pixels, else where they differ."""
    if got is None:
        return "no picture"
    if got.size != want.size:
        return "size %s, wanted %s" % (got.size, want.size)
    box = ImageChops.difference(got, want.convert("RGB")).getbbox()
    return "" if box is None else "pixels differ in %s" % (box,)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def window_shown(name, seconds=30):
    return wait_for(lambda: visible_windows("--name", name), seconds)


def window_gone(name, seconds=20):
    return wait_for(lambda: not visible_windows("--name", name), seconds)


def choose_source(app, source):
    item = named(app, source, pyatspi.ROLE_LIST_ITEM, 30)
    if not check(item is not None, "the source list holds %s" % source):
        return False
    click(item)
    click(button(app, "Select"))
    return True


def scan(exe):
    """File > Scan with SANE's test device: a cancelled choice of source and a
    cancelled source dialog open nothing; a scan opens scan-1.bmp with the
    pixels scanimage gives for the same settings; the clipboard stays the user's."""
    home = os.environ["HOME"]
    conf = os.path.join(home, "sane")
    os.makedirs(conf)
    # Debian ships the test backend switched off; its picture is set here, the
    # mode and resolution in the source's dialog.
    with open(os.path.join(conf, "dll.conf"), "w") as f:
        f.write("test\n")
    with open(os.path.join(conf, "test.conf"), "w") as f:
        f.write('resolution 50.0\ntest-picture "Color pattern"\n')
    env = dict(os.environ, SANE_CONFIG_DIR=conf)
    oracle = os.path.join(home, "oracle.pnm")
    with open(oracle, "wb") as f:
        subprocess.run(["scanimage", "-d", "test:0", "--mode", "Color", "--resolution", "75", "--test-picture",
                        "Color pattern", "--format=pnm"], stdout=f, env=env, check=True, timeout=60)
    p = Program(exe, env=env)
    app = p.app()
    if not check(app is not None, "the program is on the accessibility bus"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    words = "the user's own words"
    kept = own_clipboard(words)
    source = "Noname frontend-tester (test:0)"
    # Cancelled at the choice of source, then at the source's own dialog.
    for stage in ("Select Source", source):
        if not menu_command(app, "File", "Scan..."):
            p.close()
            return
        if stage == source and not choose_source(app, source):
            p.close()
            return
        if not check(window_shown("^%s$" % re.escape(stage)) is not None, "the dialog %s shows" % stage):
            p.close()
            return
        click(button(app, "Cancel"))
        check(window_gone("^%s$" % re.escape(stage)) is not None, "Cancel closes %s" % stage)
    if not menu_command(app, "File", "Scan...") or not choose_source(app, source):
        p.close()
        return
    mode = named(app, "Gray", pyatspi.ROLE_COMBO_BOX, 30)
    if not check(mode is not None, "the source's dialog shows its mode, Gray"):
        p.close()
        return
    # The next item of the list (Gray, Color) by the keyboard.
    click(mode)
    subprocess.run(["xdotool", "key", "Down"])
    check(named(app, "Color", pyatspi.ROLE_COMBO_BOX, 10) is not None, "the mode reads Color")
    # The edits have no names: the resolution is the one that shows the backend's 50.
    res = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT and text_of(n) == "50"), 10)
    if check(res is not None, "the resolution shows 50"):
        click(res)
        subprocess.run(["xdotool", "key", "ctrl+a"])
        subprocess.run(["xdotool", "type", "75"])
        check(wait_for(lambda: text_of(res) == "75", 10) is not None, "the resolution reads 75")
    click(button(app, "Scan"))
    check(window_gone("^%s$" % re.escape(source), 60) is not None, "Scan closes the source's dialog")
    check(wait_for(lambda: pictures_open(app), 60) is not None, "the scan opens a picture")
    check(clipboard_state() == kept, "the clipboard still offers and holds the user's words: %s" % (clipboard_state(),))
    problem = same_picture(active_picture(app), Image.open(oracle))
    check(problem == "", "it has scanimage's pixels for Color, 75 dpi, Color pattern %s" % problem)
    # Copy ran after the scan command ended: what is open now is all it opened.
    check(pictures_open(app) == ["scan-1.bmp"], "the scan, and only the scan, opened, as scan-1.bmp: %s"
          % pictures_open(app))
    p.close()


def xwd_root():
    """The root window as xwd dumps it. xwd walks the windows on the screen and
    ends with an X error when one goes away meanwhile: it is tried again."""
    for _ in range(300):
        dump = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
        if dump.returncode == 0:
            break
        time.sleep(0.1)
    dump.check_returncode()
    out = subprocess.run(["convert", "xwd:-", "png:-"], input=dump.stdout, capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(out)).convert("RGB")


def capture(exe):
    """The Capture menu over a fixed screen, the root window's pattern: the
    desktop equals xwd -root taken with the program minimised; an area dragged
    either way opens that part of it; a click without a drag opens nothing;
    the user's clipboard stays as it was after each."""
    home = os.environ["HOME"]
    pattern = os.path.join(home, "pattern.png")
    width, height = xwd_root().size
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "xc:", "-seed", "7", "+noise", "Random",
                    "-depth", "8", "-type", "TrueColor", pattern], check=True)
    # display sets the root's background and ends with status 1 all the same:
    # the screen below is what counts.
    subprocess.run(["display", "-window", "root", pattern], timeout=60)
    p = Program(exe)
    app = p.app()
    win = p.window()
    if not check(app is not None and win is not None, "the program runs"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    subprocess.run(["xdotool", "windowminimize", "--sync", win], check=True, timeout=30)
    # The window manager's frame still shrinks away once the window is gone.
    want = Image.open(pattern).convert("RGB")
    desk = wait_for(lambda: same_picture(xwd_root(), want) == "" and xwd_root(), 20)
    if not check(desk is not None, "with the program minimised the screen shows the root's pattern alone"):
        p.close()
        return
    subprocess.run(["xdotool", "windowactivate", "--sync", win], capture_output=True, timeout=30)
    opened = []
    last = None

    def captured(item, what, want=None, drag=None):
        """Capture > item with the user's words on the clipboard; on the area
        window a drag between two points, or a click where both are one.
        want: the picture it opens, or None when it opens nothing."""
        nonlocal last
        kept = own_clipboard("the user's words before %s" % what)
        if not check(p.window() is not None and menu_command(app, "Capture", item), "Capture > %s for %s" % (item, what)):
            return
        if drag:
            if not check(window_shown("^CaptureRectForm$") is not None, "the area window shows for %s" % what):
                return
            (x0, y0), (x1, y1) = drag
            if (x0, y0) == (x1, y1):
                steps = ["mousemove", x0, y0, "click", 1]
            else:
                steps = ["mousemove", x0, y0, "mousedown", 1, "mousemove", (x0 + x1) // 2, (y0 + y1) // 2,
                         "mousemove", x1, y1, "mouseup", 1]
            subprocess.run(["xdotool"] + [str(x) for x in steps], timeout=30)
            check(window_gone("^CaptureRectForm$") is not None, "the area window closes after %s" % what)
        # The program is back once the command has ended.
        back = p.window() is not None
        if want is not None:
            opened.append("clipboard-%d.bmp" % (len(opened) + 1))
            last = want
            check(wait_for(lambda: len(pictures_open(app)) == len(opened), 60) is not None, "%s opens a picture" % what)
        check(clipboard_state() == kept, "after %s the clipboard offers and holds the user's words" % what)
        problem = same_picture(active_picture(app) if back else None, last)
        check(problem == "", "the active picture is %s %s" % (what if want is not None else "still the last one", problem))
        # Copy ran after the command ended: what is open now is all it opened.
        check(pictures_open(app) == opened, "the pictures open are %s: %s" % (opened, pictures_open(app)))

    captured("Desktop", "the desktop", desk)
    captured("Area", "an area dragged from bottom right to top left", desk.crop((500, 450, 720, 610)),
             ((720, 610), (500, 450)))
    captured("Area", "an area dragged from top left to bottom right", desk.crop((100, 120, 260, 200)),
             ((100, 120), (260, 200)))
    captured("Area", "a click without a drag", None, ((400, 380), (400, 380)))
    p.close()

CHECKS = {"startup": startup, "language": language, "restart": restart, "russian": russian,
          "handover": handover, "quad": quad, "assoc": assoc, "merge": merge, "browse": browse,
          "scan": scan, "capture": capture}


def all_checks(together=None):
    """These checks and those of the modules e2e_*.py beside this file, each of
    which names its own in a dictionary CHECKS, so that a module of checks is
    added without touching this file or the script that runs them. A module
    whose checks must not run beside each other (they make folders where the
    others' windows show them) names a key TOGETHER; with a dictionary given,
    each such check's name maps there to its key."""
    import glob
    import importlib
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    checks = dict(CHECKS)
    for path in sorted(glob.glob(os.path.join(here, "e2e_*.py"))):
        if os.path.samefile(path, __file__):
            continue
        module = importlib.import_module(os.path.basename(path)[:-3])
        for name, fn in module.CHECKS.items():
            if name in checks:
                raise SystemExit("check %s is named twice" % name)
            checks[name] = fn
            if together is not None and getattr(module, "TOGETHER", None):
                together[name] = module.TOGETHER
    return checks


def shards(count):
    """The checks parted into count lists of about as many checks each, to
    run at once on displays of their own; the checks sharing a TOGETHER key
    go into one list, one after another, in their own order."""
    together = {}
    units = {}
    for name in all_checks(together):
        units.setdefault(together.get(name, name), []).append(name)
    parts = [[] for _ in range(count)]
    for unit in sorted(units.values(), key=len, reverse=True):
        min(parts, key=len).extend(unit)
    return parts


def main():
    if sys.argv[1] == "--list":
        print(" ".join(all_checks()))
        return
    if sys.argv[1] == "--shards":
        for part in shards(int(sys.argv[2])):
            print(" ".join(part))
        return
    name, exe = sys.argv[1], sys.argv[2]
    together = {}
    fn = all_checks(together)[name]
    if name in together:
        # Checks with one TOGETHER key make folders where the others' windows
        # show them; runs of these checks at once on one machine (other test
        # runs) would move a folder's row under a click or a drop. One at a
        # time on the machine: the lock goes with the process.
        import fcntl
        lock = open("/var/tmp/gt-e2e-%s.lock" % together[name], "a")
        fcntl.flock(lock, fcntl.LOCK_EX)

    def keep_screen(what):
        shot = "/tmp/gt-e2e-%s-%d-%d.png" % (name, os.getpid(), len(failures))
        try:
            screenshot(shot)
        except Exception as e:  # the display is gone
            shot = "none (%s)" % e
        def out(*args):
            return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True).stdout.strip()
        active = out("getactivewindow", "getwindowname")
        # Where the keys go (the X focus) can differ from what the window
        # manager calls active, and the program's mapped windows tell which
        # of them was still on the screen.
        focus = out("getwindowfocus", "getwindowname")
        def place(w):
            g = dict(line.split("=", 1) for line in out("getwindowgeometry", "--shell", w).split())
            return "%s,%s %sx%s" % (g.get("X"), g.get("Y"), g.get("WIDTH"), g.get("HEIGHT"))
        shown = ["%r at %s" % (out("getwindowname", w), place(w))
                 for w in visible_windows("--classname", "gimro-tal")]
        print("     active window %r, keyboard focus %r, screen in %s" % (active, focus, shot), flush=True)
        print("     the program's windows on the screen: %s" % "; ".join(shown), flush=True)
    atspi_checks.on_failure.append(keep_screen)
    wm = start_wm()
    try:
        fn(exe)
    finally:
        wm.kill()
    print("%s: %d passed, %d failed" % (name, len(passes), len(failures)), flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
