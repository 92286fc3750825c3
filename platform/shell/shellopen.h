// Opening a file in the desktop's default application for its type.
#pragma once

#include <functional>

#include "platform/base/types.h"

// Starts the desktop's opener (xdg-open) on the path and does not wait for
// it; false when it cannot be started.
bool GtShellOpen(const WideString& Path);
// Tests take the call over (nullptr gives it back).
void GtSetShellOpenHook(const std::function<bool(const WideString& Path)>& Hook);
