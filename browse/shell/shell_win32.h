// Helpers over item identifier lists (PIDLs), name masks, dropped-file
// lists and links, on top of the platform's shell namespace.
#pragma once

#include "platform/base/classes.h"
#include "platform/base/lists.h"
#include "platform/shell/shlobj.h"

class TStringList;

// Frees a PIDL when it goes out of scope.
struct TPidlGuard {
  PItemIDList P;
  explicit TPidlGuard(PItemIDList Pidl) : P(Pidl) {}
  ~TPidlGuard() { CoTaskMemFree(P); }
  TPidlGuard(const TPidlGuard&) = delete;
  TPidlGuard& operator=(const TPidlGuard&) = delete;
};

// The system's message for an errno value, trimmed.
WideString SystemErrorText(Integer ErrorCode);

// A zero-filled task-allocator block of Size bytes; nullptr when allocation fails.
PItemIDList AllocPidl(Cardinal Size);
// The sum of the item counts plus 2; 0 for nullptr and for a malformed list
// (a count below 3, or a walk that leaves the block before its terminator).
Cardinal PidlSize(PCItemIDList Pidl);
// The number of items; 0 for nullptr, an empty list and a malformed one.
Integer PidlItemCount(PCItemIDList Pidl);
// A new copy; nullptr for nullptr and for a malformed list.
PItemIDList CopyPidl(PCItemIDList Pidl);
// The items of the first followed by those of the second; either may be
// nullptr. nullptr when a given list is malformed or allocation fails.
PItemIDList ConcatPidls(PCItemIDList Pidl1, PCItemIDList Pidl2);
// A one-item list of item n; the empty list when n equals the item count;
// nullptr beyond it (and for a malformed list).
PItemIDList PidlItemAt(PCItemIDList Pidl, Integer Index);
// A copy cut after the first n items (n = 0: the empty list).
PItemIDList PidlFirstItems(PCItemIDList Pidl, Integer Count);

// A text parsed relative to Folder (the desktop when nullptr); the empty text
// gives the Computer folder. nullptr when the text does not parse.
PItemIDList PathToPidl(const IShellFolder& Folder, const WideString& Text);
// The remote name of a network item: always empty here (the Network folder holds nothing).
WideString PidlNetworkName(const IShellFolder& Folder, PCItemIDList Pidl);
// One entry per dropped file, in the handle's order; nullptr for a null
// handle or one without files. Reading stops at the first name that fails.
// The caller frees the list.
TStringList* DropListToStrings(void* DropHandle);
// The target a symbolic link stores, as stored (also when it no longer
// exists); empty for a name that is not a link.
WideString ShellLinkTarget(const WideString& LinkFile);
// Name masks: "*" and "?" wildcards, ";"-separated alternatives, letter case
// ignored. "*.*" matches every name; a trailing ".*" also matches a name
// without an extension; "*." matches the names without a dot.
bool MatchesFileMask(const WideString& FileName, const WideString& Mask);
// The folder for temporary files, with a trailing "/".
WideString TempDirectory();
bool IsReparsePointAttr(Cardinal Attr);
