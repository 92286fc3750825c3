// Small helpers the shell controls share: verb names, the clipboard's
// files, the recycle-bin names, and the busy cursor.
#pragma once

#include <memory>

#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/shell/shellverbs.h"
#include "platform/ui/exchange/dragdrop.h"
#include "platform/ui/windows/forms.h"

namespace nsshell {

inline bool IsVerb(const WideString& Verb, const char16_t* Name) { return WideCompareText(Verb, Name) == 0; }

// The files on the clipboard; an empty list when it holds none.
inline std::unique_ptr<TStringList> ClipboardFileList() {
  auto list = std::make_unique<TStringList>();
  for (const std::string& p : GtClipboardFiles()) list->Add(WideFileName(p));
  return list;
}

// A paste moved the files when the first one is no longer where it was.
inline bool FirstFileMoved(TStringList* Files) { return Files->Count() > 0 && !PathExists(Files->Strings(0)); }

// The recycle bins a file system may hold: the other system's folders and,
// here, the per-volume trash folders of the desktop.
inline bool IsRecycleBinName(const WideString& Name) {
  if (Name == u".Trash" || Name.rfind(u".Trash-", 0) == 0) return true;
  size_t i = 0;
  while (i < Name.size() && Name[i] == u'.') ++i;
  return StartsWithText(Name.substr(i), u"RECYCL");
}

// The hourglass for a scope; the previous cursor comes back at its end.
struct TBusyCursor {
  TCursor Old;
  TBusyCursor() : Old(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
  ~TBusyCursor() { Screen->SetCursor(Old); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Renames the navigator's object with its error messages on for the call
// (Restore afterwards, also when it raises).
inline bool RenameShowingErrors(TShellNavigator* Navigator, WideString& Name, bool Restore) {
  Navigator->ShowErrorMessages = true;
  try {
    const bool ok = Navigator->RenameObject(Name);
    Navigator->ShowErrorMessages = Restore;
    return ok;
  } catch (...) {
    Navigator->ShowErrorMessages = Restore;
    throw;
  }
}

// Releases a drop target and forgets it.
inline void FreeTarget(IDropTarget*& T) {
  if (T) T->Release();
  T = nullptr;
}

// Registers or revokes Control's window as the drop target Target as Want
// says; a registration that fails turns Want off. The drag mode stays
// manual: the item views report a drag start by themselves, and an
// automatic mode would start the control's own drag at every press.
inline void RegisterAsDropTarget(TWinControl* Control, IDropTarget* Target, bool& Want, bool& Registered) {
  if (!Control->HandleAllocated() || Control->ComponentState().Contains(csDesigning)) return;
  if (Want && !Registered) {
    Registered = RegisterDragDrop(Control->Handle(), Target) == S_OK;
    if (!Registered) Want = false;
  } else if (!Want && Registered) {
    RevokeDragDrop(Control->Handle());
    Registered = false;
  }
}

// Scrolls a line towards the edge a dragging pointer is near: 25 pixels at
// the sides, 20 at the top and bottom, where the bar has a range.
inline void DragAutoScroll(TWinControl* Control, const TPoint& Client) {
  const TRect r = Control->ClientRect();
  const HWND wnd = Control->Handle();
  auto hasRange = [wnd](Integer Bar) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    return GetScrollInfo(wnd, Bar, &si) && si.nMax - si.nMin + 1 > Integer(si.nPage);
  };
  if (Client.X < r.Left + 25 && hasRange(SB_HORZ)) SendMessage(wnd, WM_HSCROLL, SB_LINELEFT, 0);
  if (Client.X > r.Right - 25 && hasRange(SB_HORZ)) SendMessage(wnd, WM_HSCROLL, SB_LINERIGHT, 0);
  if (Client.Y < r.Top + 20 && hasRange(SB_VERT)) SendMessage(wnd, WM_VSCROLL, SB_LINEUP, 0);
  if (Client.Y > r.Bottom - 20 && hasRange(SB_VERT)) SendMessage(wnd, WM_VSCROLL, SB_LINEDOWN, 0);
}

}  // namespace nsshell
