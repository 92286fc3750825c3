// Drag and drop of shell items: the data object of a folder's items and the
// drop target of a file-system folder, which copies, moves or links what is
// dropped on it through the file operation.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/exchange/dragdrop.h"

// The Alt key in a drag's key state.
constexpr DWORD MK_ALT = 0x20;

// The effect a drop of Sources into Folder takes, of the Allowed ones: Ctrl
// and Shift together or Alt link, Ctrl copies, Shift moves; without keys a
// move within one volume and a copy across volumes. A key's effect that is
// not allowed falls back to the first allowed of copy, move and link. A
// move or copy onto a source itself or into a source's own tree, and a move
// into the folder the sources are already in, take none.
DWORD GtFolderDropEffect(const WideString& Folder, const std::vector<WideString>& Sources, DWORD KeyState,
                         DWORD Allowed);

// The drop target of a file-system folder (reference count 1); nullptr for
// anything else. Drop runs the effect of GtFolderDropEffect: the file
// operation copies or moves (asking before it replaces), a link becomes a
// symbolic link to the source under a free name. Its answer is the effect
// that ran, or none with E_FAIL when nothing ran.
IDropTarget* GtCreateFolderDropTarget(const WideString& Folder);

// The shell's drop target of the object an absolute PIDL names (a folder of
// the file system) and the data object of a folder's children (their paths
// as CF_HDROP); E_FAIL and nullptr where there is none.
HRESULT GtGetDropTargetOf(PCItemIDList AbsPidl, IDropTarget** Target);
HRESULT GtGetDataObjectOf(const IShellFolder& Folder, const std::vector<PCItemIDList>& Items, IDataObject** Data);
