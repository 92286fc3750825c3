#!/usr/bin/python3
"""One timed opening for bench/compare_open.sh: starts a viewer with a picture
on the current X display and returns when the picture shows fitted in its
window, then ends the viewer and waits for it to be gone. The picture carries
a block of pure magenta; it counts as shown when the screen (the X server's
own image of it, polled every 10 ms) holds more than 2000 magenta pixels and
the count has not changed since the poll before. The viewer's peak resident
set (VmHWM, kB) is appended to the file named by the third argument.
Usage: compare_open.py VIEWER PICTURE PEAKS-FILE"""
import ctypes
import ctypes.util
import subprocess
import sys
import time

import numpy as np

X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
X.XOpenDisplay.restype = ctypes.c_void_p
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
X.XFree.argtypes = [ctypes.c_void_p]
X.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


DPY = X.XOpenDisplay(None)
ROOT = X.XDefaultRootWindow(DPY)
W, H = X.XDisplayWidth(DPY, 0), X.XDisplayHeight(DPY, 0)


def magenta():
    """Pixels of the screen near pure magenta (32-bit BGRX rows)."""
    img = X.XGetImage(DPY, ROOT, 0, 0, W, H, 0xFFFFFFFF, 2)
    if not img:
        return 0
    head = ctypes.cast(img, ctypes.POINTER(XImage)).contents
    raw = ctypes.string_at(head.data, head.bytes_per_line * head.height)
    X.XFree(ctypes.c_void_p(head.data))
    X.XFree(ctypes.c_void_p(img))
    px = np.frombuffer(raw, np.uint8).reshape(H, head.bytes_per_line)[:, :W * 4].reshape(H, W, 4)
    return int(np.count_nonzero((px[..., 2] > 200) & (px[..., 1] < 60) & (px[..., 0] > 200)))


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    viewer, picture, peaks = sys.argv[1], sys.argv[2], sys.argv[3]
    if magenta() > 0:
        sys.exit("the screen already shows magenta: a viewer of the last run is still there")
    p = subprocess.Popen([viewer, picture], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t0 = time.monotonic()
    shown, last = False, -1
    try:
        while time.monotonic() - t0 < 60 and p.poll() is None:
            n = magenta()
            if n > 2000 and n == last:
                shown = True
                break
            last = n
            time.sleep(0.01)
        with open(peaks, "a") as f:
            f.write("%d\n" % peak_kb(p.pid))
    finally:
        p.terminate()
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        # Gone from the screen too, before the next run polls it.
        end = time.monotonic() + 10
        while magenta() > 0 and time.monotonic() < end:
            time.sleep(0.01)
    sys.exit(0 if shown else 1)


main()
