// Change notification: inotify watches on the registered folders and a
// watch of the mount table, read on the main thread and sent to the
// registering window as its message, with the event code in LParam and the
// two absolute PIDLs behind WParam.
#pragma once

#include "platform/shell/shlobj.h"
#include "platform/ui/windows/winuser.h"

enum : LONG {
  SHCNE_RENAMEITEM = 0x00000001,
  SHCNE_CREATE = 0x00000002,
  SHCNE_DELETE = 0x00000004,
  SHCNE_MKDIR = 0x00000008,
  SHCNE_RMDIR = 0x00000010,
  SHCNE_MEDIAINSERTED = 0x00000020,
  SHCNE_MEDIAREMOVED = 0x00000040,
  SHCNE_DRIVEREMOVED = 0x00000080,
  SHCNE_DRIVEADD = 0x00000100,
  SHCNE_NETSHARE = 0x00000200,
  SHCNE_NETUNSHARE = 0x00000400,
  SHCNE_ATTRIBUTES = 0x00000800,
  SHCNE_UPDATEDIR = 0x00001000,
  SHCNE_UPDATEITEM = 0x00002000,
  SHCNE_SERVERDISCONNECT = 0x00004000,
  SHCNE_UPDATEIMAGE = 0x00008000,
  SHCNE_DRIVEADDGUI = 0x00010000,
  SHCNE_RENAMEFOLDER = 0x00020000,
  SHCNE_FREESPACE = 0x00040000,
  SHCNE_ASSOCCHANGED = 0x08000000,
  SHCNE_ALLEVENTS = 0x7FFFFFFF,
};
enum : Integer { SHCNRF_InterruptLevel = 0x1, SHCNRF_ShellLevel = 0x2, SHCNRF_RecursiveInterrupt = 0x1000 };

struct SHChangeNotifyEntry {
  PCItemIDList pidl = nullptr;
  BOOL fRecursive = false;
};
// What WParam of a notification points to, valid while the message is handled.
struct TGtNotifyPidls {
  PItemIDList Pidl[2] = {nullptr, nullptr};
};

// Folders watched below a recursive registration, at most (the rest are not watched).
constexpr Integer GT_NOTIFY_MAX_RECURSIVE_WATCHES = 8192;

// Registers the entries (one is used) for Window; 0 when it cannot. Main thread.
Cardinal SHChangeNotifyRegister(HWND Window, Integer Sources, LONG Events, UINT Msg, Integer Count,
                             const SHChangeNotifyEntry* Entries);
BOOL SHChangeNotifyDeregister(Cardinal Id);
// How many inotify watches the process holds now (for tests).
Integer GtNotifyWatchCount();
// Folders below the registration's recursive root that are not watched:
// past GT_NOTIFY_MAX_RECURSIVE_WATCHES, or past the system's limit
// (fs.inotify.max_user_watches). The first is reported on standard error.
Integer GtNotifyUnwatchedFolders(Cardinal Id);
// Reads what is pending at once, without waiting for the main loop (tests).
void GtNotifyPoll();
// The inotify descriptor, -1 before the first registration (for tests).
int GtNotifyDescriptor();
