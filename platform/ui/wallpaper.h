// The desktop's wallpaper: the picture the current desktop shows behind its
// windows, set through the desktop's own interface (GNOME, Cinnamon, MATE
// and Budgie settings, KDE Plasma scripting, XFCE settings) or, on a bare X
// server, as the root window's background.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/types.h"

enum TWallpaperPlacement { wpCenter, wpTile, wpStretch };

// Shows the picture file Path on the desktop, placed as asked; an empty Path
// removes the picture. False when no desktop interface took it.
bool GtApplyWallpaper(const WideString& Path, TWallpaperPlacement Placement);

// Applies what the current user's "Control Panel\Desktop" values say:
// "Wallpaper" (path, empty for none), "WallpaperStyle" ("2" stretches) and
// "TileWallpaper" ("1" tiles).
bool GtApplyDesktopWallpaper();

// Tests: while set, the desktop tools are not run; the hook gets each
// command line and answers whether it succeeded.
void GtSetWallpaperCommandHook(const std::function<bool(const std::vector<std::string>& Args)>& Hook);
