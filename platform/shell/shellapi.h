// The shell's file operation: copy, move, delete (for good or into the
// trash) and rename over lists of paths, with confirmations and errors in
// message boxes.
#pragma once

#include <functional>

#include "platform/base/types.h"
#include "platform/ui/windows/winuser.h"

enum : UINT { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4 };
using FILEOP_FLAGS = Word;
enum : FILEOP_FLAGS {
  FOF_MULTIDESTFILES = 0x1,
  FOF_SILENT = 0x4,
  FOF_RENAMEONCOLLISION = 0x8,
  FOF_NOCONFIRMATION = 0x10,
  FOF_ALLOWUNDO = 0x40,
  FOF_FILESONLY = 0x80,
  FOF_SIMPLEPROGRESS = 0x100,
  FOF_NOCONFIRMMKDIR = 0x200,
  FOF_NOERRORUI = 0x400,
};
// Results besides the system's error numbers.
enum : Integer {
  DE_SAMEFILE = 0x71,
  DE_DESTSUBTREE = 0x76,
  DE_INVALIDFILES = 0x7C,
  ERROR_CANCELLED = 1223,
};

struct SHFILEOPSTRUCTW {
  HWND hwnd = nullptr;
  UINT wFunc = FO_COPY;
  // Paths, each ended by a zero, the list by one more zero.
  const WideChar* pFrom = nullptr;
  const WideChar* pTo = nullptr;
  FILEOP_FLAGS fFlags = 0;
  BOOL fAnyOperationsAborted = false;
  void* hNameMappings = nullptr;
  const WideChar* lpszProgressTitle = nullptr;
};

// Runs the operation; 0 when every source was handled, else the first
// failure's code (ERROR_CANCELLED when the user stopped it, with
// fAnyOperationsAborted set). The sources are taken in their order, each
// one: none is dropped for looking like another.
Integer SHFileOperationW(SHFILEOPSTRUCTW* Op);

// The name a copy takes when its own name is taken in Folder:
// "name - Copy.ext", then "name - Copy (2).ext" …
WideString GtCollisionName(const WideString& Folder, const WideString& Name);

// Opens File with the desktop's handler (the verb "open" only, through
// xdg-open, which returns at once); Parameters, Directory and ShowCmd are
// taken for the caller's sake. Above 32 when the opener started, else
// SE_ERR_NOASSOC (31) for another verb or a missing opener.
constexpr intptr_t SE_ERR_NOASSOC = 31;
intptr_t ShellExecuteW(HWND Wnd, const WideString& Operation, const WideString& File, const WideString& Parameters,
                       const WideString& Directory, Integer ShowCmd);
// While set, ShellExecuteW calls the hook with the verb and file instead of
// starting anything (tests); the hook answers the result. Null restores it.
void GtSetShellExecuteHook(const std::function<intptr_t(const WideString& Operation, const WideString& File)>& Hook);
