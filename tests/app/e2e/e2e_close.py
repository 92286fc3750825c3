#!/usr/bin/python3
"""The checks' own way of closing the program (Program.close), against a
stand-in that ends slowly: on two busy cores the program can still show its
main window many seconds after Alt+F4 while it handles the key, and a close
that gave up then killed a program that was ending and failed its check."""
import time

from e2e_check import Program, check

# A window named and classed as the program's main window. Alt+F4 (the window
# manager's close request) keeps it busy for the seconds given with the window
# on the screen, then it ends with status 0. Tk sets no _NET_WM_PID, by which
# the checks find the program's windows, so the stand-in sets its own.
STAND_IN = r'''
import os, subprocess, sys, time, tkinter
root = tkinter.Tk(className="gimro-tal")
root.title("Gimro-Tal")
root.geometry("320x200+60+60")
def closing():
    time.sleep(float(sys.argv[1]))
    root.destroy()
root.protocol("WM_DELETE_WINDOW", closing)
root.wait_visibility()
# The window the window manager manages is the parent Tk wraps its own in.
tree = subprocess.run(["xwininfo", "-children", "-id", str(root.winfo_id())], capture_output=True, text=True).stdout
wrapper = tree.split("Parent window id: ")[1].split()[0]
subprocess.run(["xprop", "-id", wrapper, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", str(os.getpid())])
root.mainloop()
'''
SLOW_END = 15


def close_slow_end(exe):
    p = Program("/usr/bin/python3", ["-c", STAND_IN, str(SLOW_END)])
    if not check(p.window() is not None, "the stand-in shows its window"):
        p.proc.kill()
        return
    pressed = time.time()
    status = p.close()
    check(status == 0, "closing waits for a program that ends %d s after Alt+F4: status %s after %.0f s"
          % (SLOW_END, status, time.time() - pressed))


CHECKS = {"close_slow_end": close_slow_end}
