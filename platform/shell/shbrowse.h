// The folder picker over item identifier lists: the picker of the window
// layer (which works on paths) with the root, the preselection and the
// selection reported as PIDLs. It lists file-system folders only, never
// above its root; the desktop and Computer as roots stand for "/".
#pragma once

#include "platform/shell/shlobj.h"
#include "platform/ui/dialogs/filedialogs.h"

struct BROWSEINFOW {
  HWND hwndOwner = nullptr;
  PCItemIDList pidlRoot = nullptr;  // nullptr: the desktop
  WideString* pszDisplayName = nullptr;
  WideString lpszTitle;
  UINT ulFlags = 0;
  // BFFM_SELCHANGED's lParam is the selected folder's absolute PIDL (the
  // picker's); BFFM_SETSELECTIONW takes a PIDL with wParam FALSE, a const
  // WideString* path with TRUE.
  BFFCALLBACK lpfn;
  LPARAM lParam = 0;
};

// The chosen folder's absolute PIDL (the caller frees it), nullptr when
// cancelled. BIF_BROWSEINCLUDEFILES and BIF_BROWSEFORCOMPUTER are accepted
// and change nothing.
PItemIDList SHBrowseForFolderW(const BROWSEINFOW& Info);
