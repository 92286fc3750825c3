// Disabling the program's other windows during a modal phase that is not a
// form's ShowModal (a scanner's dialog), and activating a window again.
#include <vector>

#include "platform/ui/windows/winuser.h"

struct TTaskWindowList {
  std::vector<HWND> Windows;
};

TTaskWindowList* DisableTaskWindows(HWND Active) {
  auto* list = new TTaskWindowList;
  EnumWindows(
      [&](HWND Wnd, LPARAM) {
        if (Wnd != Active && IsWindowVisible(Wnd) && IsWindowEnabled(Wnd)) {
          EnableWindow(Wnd, FALSE);
          list->Windows.push_back(Wnd);
        }
        return TRUE;
      },
      0);
  return list;
}

void EnableTaskWindows(TTaskWindowList* List) {
  if (!List) return;
  // A window destroyed meanwhile is no longer a live handle and is skipped.
  for (HWND w : List->Windows)
    if (IsWindow(w)) EnableWindow(w, TRUE);
  delete List;
}

HWND SetActiveWindow(HWND Wnd) {
  if (!Wnd || !IsWindow(Wnd)) return nullptr;
  const HWND before = GetActiveWindow();
  if (!SetForegroundWindow(GetAncestorWindow(Wnd))) return nullptr;
  return before;
}
