#!/usr/bin/python3
"""Start-up time to a drawn main window: the program against a peer viewer,
both started the same way on the same X display. A run ends when the
program's window is mapped and the first rows of its client area are drawn
(more than a handful of colours there, polled every 10 ms through the X
server's own image of the screen). Prints the median of each side."""
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import time

X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
X.XOpenDisplay.restype = ctypes.c_void_p
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
X.XGetPixel.restype = ctypes.c_ulong
X.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
X.XDestroyImage = None  # a macro in Xlib.h: the image's own destroy function is called below
X.XFree.argtypes = [ctypes.c_void_p]
DPY = X.XOpenDisplay(None)
ROOT = X.XDefaultRootWindow(DPY)


class XImageHead(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p)]


def colours(x, y, w, h):
    img = X.XGetImage(DPY, ROOT, x, y, w, h, 0xFFFFFFFF, 2)
    if not img:
        return 0
    seen = set()
    for yy in range(0, h, 2):
        for xx in range(0, w, 3):
            seen.add(X.XGetPixel(img, xx, yy))
    head = ctypes.cast(img, ctypes.POINTER(XImageHead)).contents
    X.XFree(ctypes.c_void_p(head.data))
    X.XFree(ctypes.c_void_p(img))
    return len(seen)


def window_of(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                         text=True).stdout.split()
    return out[-1] if out else None


def geometry(win):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True).stdout
    g = dict(line.split("=") for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def one_run(cmd):
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            win = window_of(p.pid)
            if win:
                break
            if time.monotonic() - t0 > 15:
                return None
            time.sleep(0.01)
        while time.monotonic() - t0 < 15:
            x, y, w, h = geometry(win)
            if w > 50 and colours(max(x, 0), max(y, 0), min(w, 600), min(h, 60)) > 6:
                return time.monotonic() - t0
            time.sleep(0.01)
        return None
    finally:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
        time.sleep(0.3)


def main():
    ours, peer, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    one_run([ours])  # the first start warms the caches for both sides
    one_run([peer])
    a = [t for t in (one_run([ours]) for _ in range(runs)) if t is not None]
    b = [t for t in (one_run([peer]) for _ in range(runs)) if t is not None]
    if not a or not b:
        print("a side never drew its window (ours %d runs, peer %d runs)" % (len(a), len(b)))
        sys.exit(1)
    ma, mb = statistics.median(a), statistics.median(b)
    print("%-28s %10s %10s %8s" % ("start to drawn window", "ours ms", "peer ms", "ratio"))
    print("%-28s %10.0f %10.0f %8.2f" % ("median of %d runs" % runs, ma * 1000, mb * 1000, ma / mb))


main()
