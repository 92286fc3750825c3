// What the display shows of the program's own windows, as opposed to what the
// program asked for: a window manager carries out minimising and mapping in
// its own time.
#pragma once

#include "platform/ui/windows/winuser.h"

// Whether the display shows the top-level window now: on X11 the server's
// own state of the window and of its window manager's frame (false once the
// window manager has taken both away), elsewhere the window's requested state.
bool GtWindowOnScreen(HWND Wnd);
