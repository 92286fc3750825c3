#!/usr/bin/python3
"""End-to-end checks of the main window and its documents: starts with
settings that cannot be written or that are damaged, the tool bar's zoom
buttons and tooltips, the page keys of a multi-page file among neighbours,
the click sounds, the window commands, the keyboard after closing every
document, a folder named on the command line, the hand-over kept to its
display, and what saving writes."""
import json
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

import pyatspi
from PIL import Image

from e2e_check import (desktop_extents, button, ENGLISH, GERMAN, Program, check, child_named, choose_language, click, colour_box, document,
                       find, menu_bar, menu_command, menu_item, named, screenshot, settle, size_of, titles, wait_for, settle_until,
                       visible_windows)

LIME, RED, BLUE, YELLOW, MAGENTA = (0, 255, 0), (255, 0, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255)
INFO_BACKGROUND = (255, 255, 225)  # the hint window's colour


def shots_dir():
    return os.environ.get("GT_E2E_SHOTS", os.environ["HOME"])


def make(path, *args):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert"] + list(args) + [path], check=True)
    return path


def quad_picture(path):
    return make(path, "-size", "200x100", "xc:red", "-fill", "lime", "-draw", "rectangle 100,0 199,49",
                "-fill", "blue", "-draw", "rectangle 0,50 99,99", "-fill", "yellow",
                "-draw", "rectangle 100,50 199,99")


def label_with(app, text, seconds=15):
    """A showing node of the application whose name or text is text."""
    def named_so(n):
        if not n.getState().contains(pyatspi.STATE_SHOWING):
            return False
        if n.name == text:
            return True
        try:
            t = n.queryText()
            return t.getText(0, t.characterCount) == text
        except NotImplementedError:
            return False
    return wait_for(lambda: find(app, named_so, max_depth=20), seconds)


def push_button(app, name, seconds=60):
    return button(app, name, seconds)


def enabled(node):
    return node is not None and node.getState().contains(pyatspi.STATE_ENABLED)


def tool_button(app, name):
    return named(app, name, pyatspi.ROLE_PUSH_BUTTON)


def registry_key(registry):
    with open(registry) as f:
        data = json.load(f)
    return data, data["roots"]["HKEY_CURRENT_USER"]["keys"]["Software"]["keys"]["Brenhold"]["keys"]["Gimro-Tal"][
        "keys"]["3.0"]["values"]


# ---- starts that must not end


def unwritable_settings(exe):
    """The settings file cannot be made (its folder is a file): the program
    starts, says which file it cannot write, opens the picture it was given
    and closes with status 0."""
    home = os.environ["HOME"]
    blocker = os.path.join(home, "not-a-folder")
    open(blocker, "w").close()
    registry = os.path.join(blocker, "registry.json")
    picture = quad_picture(os.path.join(home, "pics", "quad.png"))
    p = Program(exe, [picture], env=dict(os.environ, GT_REGISTRY_FILE=registry))
    app = p.app()
    if not check(app is not None, "the program starts and is on the accessibility bus"):
        return
    # The box's text is drawn, not a control: the box is found as a second
    # window captioned "Gimro-Tal" with an OK button (the unit test reads the text).
    boxes = wait_for(lambda: len(visible_windows("--name", "^Gimro-Tal$")) >= 2, 15)
    screenshot(os.path.join(shots_dir(), "unwritable.png"))
    check(boxes is not None, "a message box shows over the main window")
    ok = push_button(app, "OK")
    if check(ok is not None, "the message has OK"):
        click(ok)
    check(document(app, "quad.png") is not None, "the picture given on the command line opens")
    img = settle_until(lambda i: size_of(colour_box(i, LIME)) == (100, 50))
    check(size_of(colour_box(img, LIME)) == (100, 50), "it shows at 100 %")
    check(p.close() == 0, "the program closes with status 0")


def damaged_recent(exe):
    """A recent file stored as a number: the program starts, opens its picture
    and lists it among the recent files."""
    home = os.environ["HOME"]
    registry = os.environ["GT_REGISTRY_FILE"]
    first = Program(exe)
    check(first.window() is not None and first.close() == 0, "a first run writes the settings")
    data, values = registry_key(registry)
    values["MRUD1"] = {"integer": 7}
    values["MRUD2"] = {"string": "/nowhere/old.png"}
    with open(registry, "w") as f:
        json.dump(data, f)
    picture = quad_picture(os.path.join(home, "pics", "quad.png"))
    p = Program(exe, [picture])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    check(document(app, "quad.png") is not None, "the picture opens")
    recent = menu_item(app, "File", lambda n: n.name.split("\t")[0] == "Recent Files")
    if check(recent is not None, "the File menu holds the recent files"):
        click(recent)
        item = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                                     and n.name.replace("&", "").endswith(picture)
                                     and n.getState().contains(pyatspi.STATE_SHOWING)), 10)
        check(item is not None, "the picture is the newest recent file")
        subprocess.run(["xdotool", "key", "Escape", "Escape"])
    check(p.close() == 0, "the program closes with status 0")


# ---- the tool bar


def zoom_buttons(exe):
    """The tool bar's zoom in, zoom out and 100 % buttons, clicked."""
    home = os.environ["HOME"]
    picture = quad_picture(os.path.join(home, "quad.png"))
    p = Program(exe, [picture])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    img = settle_until(lambda i: size_of(colour_box(i, LIME)) == (100, 50))
    check(size_of(colour_box(img, LIME)) == (100, 50), "the picture opens at 100 %")
    buttons = {n: tool_button(app, n) for n in ("btnZoomIn", "btnZoomOut", "btnZoom100")}
    for n, b in buttons.items():
        check(b is not None, "the tool bar holds %s" % n)
    if not all(buttons.values()):
        p.close()
        return
    check(not enabled(buttons["btnZoom100"]), "at 100 % the 100 % button is off")
    e = desktop_extents(buttons["btnZoomIn"])
    img.crop((max(e.x - 200, 0), max(e.y - 6, 0), e.x + 200, e.y + e.height + 6)).save(
        os.path.join(shots_dir(), "zoom-buttons.png"))
    steps = [("btnZoomIn", (200, 100)), ("btnZoomOut", (100, 50)), ("btnZoomOut", (75, 38)),
             ("btnZoom100", (100, 50))]
    for name, want in steps:
        click(buttons[name])
        # The zoom filter may blend the rows where two quadrants meet.
        img = settle_until(lambda i: colour_box(i, LIME) is not None
                            and abs(size_of(colour_box(i, LIME))[0] - want[0]) <= 1
                            and abs(size_of(colour_box(i, LIME))[1] - want[1]) <= 2)
        got = size_of(colour_box(img, LIME))
        check(got is not None and abs(got[0] - want[0]) <= 1 and abs(got[1] - want[1]) <= 2,
              "%s: the lime quadrant shows %s: %s" % (name, want, got))
    check(not enabled(buttons["btnZoom100"]), "back at 100 % the 100 % button is off again")
    check(p.close() == 0, "the program closes with status 0")


def tooltips(exe):
    """Resting the mouse on a tool-bar button shows its tooltip."""
    p = Program(exe)
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    settle()
    for name in ("btnOpen", "btnZoomIn"):
        b = tool_button(app, name)
        if not check(b is not None, "the tool bar holds %s" % name):
            continue
        x, y, w, h = desktop_extents(b)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)])
        img = settle_until(lambda i: colour_box(i, INFO_BACKGROUND) is not None, 10)
        box = colour_box(img, INFO_BACKGROUND)
        check(box is not None and abs(box[0] - (x + w // 2)) < 200 and box[1] > y,
              "%s shows a tooltip below it: %s" % (name, box))
        if box:
            img.crop((box[0] - 20, box[1] - 30, box[2] + 20, box[3] + 10)).save(
                os.path.join(shots_dir(), "tooltip-%s.png" % name))
        subprocess.run(["xdotool", "mousemove", "600", "600"])
        time.sleep(0.5)
    check(p.close() == 0, "the program closes with status 0")


# ---- documents


def page_keys(exe):
    """Page Up and Page Down page through a three-page TIFF whose folder holds
    other pictures: the keys stay within the file."""
    home = os.environ["HOME"]
    folder = os.path.join(home, "pics")
    # Colours the program's own bars and icons do not use.
    page = [(20, 200, 40), (30, 40, 210), (220, 210, 30)]
    first, last = (200, 30, 30), (200, 30, 200)
    make(os.path.join(folder, "a.png"), "-size", "80x60", "xc:rgb%s" % (first,))
    pages = make(os.path.join(folder, "pages.tif"), "-size", "80x60", *["xc:rgb%s" % (c,) for c in page])
    make(os.path.join(folder, "z.png"), "-size", "80x60", "xc:rgb%s" % (last,))
    p = Program(exe, [pages])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    img = settle_until(lambda i: colour_box(i, page[0]) is not None)
    g = colour_box(img, page[0])
    if not check(size_of(g) == (80, 60), "page 1 shows: %s" % (g,)):
        p.close()
        return
    subprocess.run(["xdotool", "mousemove", str(g[0] + 40), str(g[1] + 30), "click", "1"])
    time.sleep(0.3)
    for key, colour, what in (("Prior", page[1], "page 2"), ("Prior", page[2], "page 3"), ("Next", page[1], "page 2")):
        subprocess.run(["xdotool", "key", key])
        img = settle_until(lambda i: colour_box(i, colour) is not None)
        img.save(os.path.join(shots_dir(), "page-keys-%s.png" % what.replace(" ", "")))
        box = colour_box(img, colour)
        check(box is not None and size_of(box)[0] >= 70 and colour_box(img, first) is None
              and colour_box(img, last) is None, "%s shows %s, no neighbour: %s" % (key, what, box))
    check(document(app, "pages.tif") is not None, "the document is still pages.tif")
    check(p.close() == 0, "the program closes with status 0")


def start_null_sink(runtime):
    """A private PulseAudio with a null sink in runtime: its environment, or None."""
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"))
    daemon = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                               "--use-pid-file=no", "--system=false", "-L", "module-native-protocol-unix",
                               "-L", "module-null-sink sink_name=silence", "-L", "module-always-sink"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    up = wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 15)
    if up is None:
        daemon.kill()
        return None, None
    subprocess.run(["pactl", "set-default-sink", "silence"], env=env, capture_output=True)
    return daemon, env


def click_sounds(exe):
    """With "Sound" on, opening a picture plays ctclick.wav and closing its
    window escclick.wav: both reach a null sink, which records them."""
    home = os.environ["HOME"]
    for name in ("ctclick.wav", "escclick.wav"):
        check(os.path.isfile(os.path.join(os.path.dirname(exe), name)), "%s lies beside the program" % name)
    runtime = tempfile.mkdtemp(dir=home)
    os.chmod(runtime, 0o700)
    daemon, env = start_null_sink(runtime)
    if not check(daemon is not None, "a private PulseAudio with a null sink runs"):
        return
    raw = os.path.join(home, "heard.raw")
    recorder = subprocess.Popen(["parec", "-d", "silence.monitor", "--format=s16le", "--rate=22050", "--channels=1",
                                 "--latency-msec=20", raw], env=env)
    events = subprocess.Popen(["pactl", "subscribe"], env=env, stdout=subprocess.PIPE, text=True)
    heard = []

    def listen():
        for line in events.stdout:
            if "'new' on sink-input" in line:
                heard.append(time.time())
    import threading
    threading.Thread(target=listen, daemon=True).start()
    time.sleep(1.0)
    picture = quad_picture(os.path.join(home, "quad.png"))
    p = Program(exe, [picture], env=env)
    app = p.app()
    if not check(app is not None, "the program starts"):
        recorder.kill()
        events.kill()
        daemon.kill()
        return
    check(document(app, "quad.png") is not None, "the picture opens")
    check(wait_for(lambda: len(heard) >= 1, 10) is not None, "opening it played a sound: %s" % heard)
    if menu_command(app, "File", "Close"):
        check(wait_for(lambda: len(heard) >= 2, 10) is not None, "closing it played another: %s" % heard)
    time.sleep(1.0)
    p.close()
    recorder.terminate()
    recorder.wait(5)
    events.kill()
    daemon.terminate()
    daemon.wait(5)
    data = open(raw, "rb").read() if os.path.exists(raw) else b""
    import array
    samples = array.array("h", data[:len(data) // 2 * 2])
    loud = max((abs(s) for s in samples), default=0)
    check(loud > 3000, "the null sink's monitor recorded the clicks (peak %d of %d samples)" % (loud, len(samples)))


def open_pictures(exe, count, colours=None):
    """Starts the program and hands it count pictures (a second start each)."""
    home = os.environ["HOME"]
    names = []
    for i in range(count):
        names.append(make(os.path.join(home, "pics", "p%02d.png" % (i + 1)), "-size", "60x40",
                          "xc:" + (colours[i] if colours else "rgb(%d,%d,%d)" % (20 * i, 100, 200))))
    p = Program(exe, [names[0]])
    app = p.app()
    if app is None:
        return p, None, names
    document(app, "p01.png")
    for n in names[1:]:
        subprocess.run([exe, n], timeout=30)
        document(app, os.path.basename(n))
    return p, app, names


def close_all_keys(exe):
    """After Close All the keyboard still reaches the program (Ctrl+O opens
    the open window, Alt+F the File menu) and the picture commands are off."""
    p, app, names = open_pictures(exe, 2)
    if not check(app is not None, "the program starts with two pictures"):
        return
    check(document(app, "p02.png") is not None, "both pictures are open")
    if not menu_command(app, "File", "Close All"):
        p.close()
        return
    check(wait_for(lambda: document(app, "p01.png", 1) is None and document(app, "p02.png", 1) is None, 30)
          is not None, "Close All closes both")
    time.sleep(0.5)
    for name in ("btnPrint", "btnCut", "btnNext", "btn90clock", "btnZoomIn"):
        b = tool_button(app, name)
        check(b is not None and not enabled(b), "%s is off with nothing open" % name)
    screenshot(os.path.join(shots_dir(), "after-close-all.png"))
    subprocess.run(["xdotool", "key", "alt+f"])
    item = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name.startswith("Open")
                                 and n.getState().contains(pyatspi.STATE_SHOWING)), 5)
    check(item is not None, "Alt+F opens the File menu")
    subprocess.run(["xdotool", "key", "Escape"])
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Escape"])
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "ctrl+o"])
    dialog = wait_for(lambda: visible_windows("--name", "^Open$"), 10)
    check(dialog is not None, "Ctrl+O shows the open/browse window")
    subprocess.run(["xdotool", "key", "Escape"])
    time.sleep(0.5)
    check(p.close() == 0, "the program closes with status 0")


def window_commands(exe):
    """Window > Minimize All minimises every document; with eleven documents
    the Window menu lists nine and More Windows..., which reaches the others."""
    p, app, names = open_pictures(exe, 11)
    if not check(app is not None, "the program starts"):
        return
    check(document(app, "p11.png") is not None, "eleven pictures are open")
    colours = [(20 * i, 100, 200) for i in range(len(names))]
    if menu_command(app, "Window", "Minimize All"):
        # A minimised document shows its title alone: no picture is seen.
        img = settle_until(lambda i: not any(colour_box(i, c) for c in colours), 15)
        seen = [os.path.basename(n) for n, c in zip(names, colours) if colour_box(img, c) is not None]
        check(not seen, "every document is minimised (pictures still seen: %s)" % seen)
        screenshot(os.path.join(shots_dir(), "minimize-all.png"))
    listed = menu_item(app, "Window", lambda n: n.name.replace("&", "").startswith("9 "))
    if check(listed is not None, "the Window menu lists a ninth document"):
        more = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                                     and n.name.replace("&", "").startswith("More Windows")
                                     and n.getState().contains(pyatspi.STATE_SHOWING)), 5)
        tenth = find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                     and re.match(r"10 ", n.name.replace("&", "")) is not None
                     and n.getState().contains(pyatspi.STATE_SHOWING))
        check(tenth is None, "no tenth entry")
        if check(more is not None, "the menu offers More Windows..."):
            click(more)
            entry = wait_for(lambda: find(app, lambda n: n.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)
                                          and n.name == "p01.png" and n.getState().contains(pyatspi.STATE_SHOWING),
                                          max_depth=20), 10)
            if check(entry is not None, "More Windows... lists every document"):
                click(entry)
                ok = push_button(app, "OK")
                if check(ok is not None, "the list has OK"):
                    click(ok)
                img = settle_until(lambda i: colour_box(i, colours[0]) is not None, 15)
                check(colour_box(img, colours[0]) is not None, "the chosen document comes back and shows its picture")
    check(p.close() == 0, "the program closes with status 0")


def folder_argument(exe):
    """A folder named on the command line opens the open/browse window at
    it, instead of saying that it does not exist."""
    home = os.environ["HOME"]
    folder = os.path.join(home, "album")
    for i, c in enumerate(("red", "lime", "blue")):
        make(os.path.join(folder, "f%d.png" % i), "-size", "64x48", "xc:" + c)
    p = Program(exe, [folder])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    dialog = wait_for(lambda: visible_windows("--name", "^Open$"), 15)
    check(dialog is not None, "the open/browse window shows")
    boxes = visible_windows("--name", "^Gimro-Tal$")
    check(len(boxes) == 1, "no message box says the folder does not exist: %s" % boxes)
    img = settle_until(lambda i: all(colour_box(i, c) for c in (RED, LIME, BLUE)), 30)
    check(all(colour_box(img, c) for c in (RED, LIME, BLUE)), "it shows the folder's three pictures")
    screenshot(os.path.join(shots_dir(), "folder-argument.png"))
    subprocess.run(["xdotool", "key", "Escape"])
    time.sleep(0.5)
    check(p.close() == 0, "the program closes with status 0")


def mail_hidden(exe):
    """Nothing sends mail: the File menu does not offer Mail to..."""
    p = Program(exe)
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    opened = menu_item(app, "File", lambda n: n.name.split("\t")[0] == "Exit")
    check(opened is not None, "the File menu opens")
    mail = find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name.replace("&", "").startswith("Mail")
                and n.getState().contains(pyatspi.STATE_SHOWING))
    check(mail is None, "no Mail to... item")
    subprocess.run(["xdotool", "key", "Escape"])
    check(p.close() == 0, "the program closes with status 0")


def german_question(exe):
    """In German the save question's buttons are German too."""
    home = os.environ["HOME"]
    picture = quad_picture(os.path.join(home, "quad.png"))
    p = Program(exe, [picture])
    app = p.app()
    if not check(app is not None, "the program starts"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    if choose_language(app, "Edit", "Select language", "German"):
        wait_for(lambda: titles(app) == GERMAN, 10)
    # A turn by the tool bar leaves the picture changed.
    turn = tool_button(app, "btn90clock")
    if check(turn is not None, "the tool bar holds btn90clock"):
        click(turn)
    check(document(app, "quad.png*") is not None, "the picture is changed")
    close = menu_item(app, "Datei", lambda n: n.name.replace("&", "").split("\t")[0] == "Schließen")
    if check(close is not None, "the File menu holds Schließen"):
        click(close)
    buttons = [push_button(app, b) for b in ("Ja", "Nein", "Abbrechen")]
    check(all(buttons), "the question's buttons read Ja, Nein, Abbrechen: %s" % [b and b.name for b in buttons])
    screenshot(os.path.join(shots_dir(), "german-question.png"))
    if buttons[1]:
        click(buttons[1])
    check(p.close() == 0, "the program closes with status 0")


def other_display(exe):
    """A start on another X display neither hands its picture to the instance
    on the first display nor ends in its favour: it opens its own window."""
    home = os.environ["HOME"]
    picture = quad_picture(os.path.join(home, "quad.png"))
    first = Program(exe)
    app = first.app()
    if not check(app is not None, "the first instance runs"):
        return
    wait_for(lambda: titles(app) == ENGLISH)
    # The server picks a free display itself and names it once it listens: a
    # number chosen here could be the first display's, or another run's.
    ready, told = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-r", "-displayfd", str(told), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            pass_fds=(told,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(told)
    number = b""
    while select.select([ready], [], [], 30)[0]:
        part = os.read(ready, 16)
        number += part
        if not part or number.endswith(b"\n"):
            break
    os.close(ready)
    display = ":%s" % number.decode().strip()
    env = dict(os.environ, DISPLAY=display)
    try:
        if not check(number.strip().isdigit() and display != os.environ.get("DISPLAY"),
                     "a second X display runs (%s beside %s)" % (display, os.environ.get("DISPLAY"))):
            return
        second = subprocess.Popen([exe, picture], env=env, stdout=subprocess.PIPE, text=True)
        win = wait_for(lambda: visible_windows("--name", "^Gimro-Tal$", env=env), 20)
        check(win is not None and second.poll() is None, "the start on %s shows its own window" % display)
        time.sleep(1.0)
        check(document(app, "quad.png", 2) is None, "the first instance received nothing")
        second.kill()
        second.wait(10)
    finally:
        xvfb.kill()
        xvfb.wait(10)
    check(first.close() == 0, "the first instance closes with status 0")


CHECKS = {"unwritable_settings": unwritable_settings, "damaged_recent": damaged_recent, "zoom_buttons": zoom_buttons,
          "tooltips": tooltips, "page_keys": page_keys, "click_sounds": click_sounds,
          "close_all_keys": close_all_keys, "window_commands": window_commands, "folder_argument": folder_argument,
          "mail_hidden": mail_hidden, "german_question": german_question, "other_display": other_display}

