// State every part of the shell suite shares (the desktop folder and PIDL,
// the platform flags) and free routines over PIDLs and paths.
#pragma once

#include <memory>

#include "platform/base/lists.h"
#include "platform/shell/shlobj.h"

// The special folders of the suite, numbered as the suite stores them.
enum TNsShellFolder {
  SF_FILESYSTEMFOLDER, SF_BITBUCKET, SF_CONTROLS, SF_DESKTOP, SF_DESKTOPDIRECTORY, SF_DRIVES,
  SF_FONTS, SF_NETHOOD, SF_NETWORK, SF_PERSONAL, SF_PRINTERS, SF_PROGRAMS, SF_RECENT, SF_SENDTO,
  SF_STARTMENU, SF_STARTUP, SF_TEMPLATES, SF_FAVORITES, SF_COMMON_STARTMENU, SF_COMMON_STARTUP,
  SF_COMMON_DESKTOPDIRECTORY, SF_APPDATA, SF_PRINTHOOD, SF_COMMON_FAVORITES, SF_INTERNET_CACHE,
  SF_COOKIES, SF_HISTORY, SF_COMMON_PROGRAMS, SF_ALTSTARTUP, SF_COMMON_APPDATA, SF_COMMON_DOCUMENTS,
  SF_INTERNET, SF_LOCAL_APPDATA, SF_MYPICTURES, SF_PROGRAM_FILES, SF_SYSTEM, SF_PROGRAM_FILES_COMMON,
  SF_WINDOWS
};
constexpr Integer SF_COUNT = 38;
// A set of special folders, one bit per value.
using TNsShellFolders = uint64_t;
constexpr TNsShellFolders NsFolderBit(TNsShellFolder F) { return TNsShellFolders(1) << F; }
// The CSIDL of a special folder (-1 for SF_FILESYSTEMFOLDER).
Integer NsFolderCsidl(TNsShellFolder Folder);

// The desktop folder every absolute PIDL is parsed, compared and bound through.
const IShellFolder& DesktopFolder();
// The empty list standing for the desktop (not to be freed).
PCItemIDList DesktopPidl();
// Platform flags, fixed on this platform.
constexpr bool IsNTPlatform = true;
constexpr bool IsVistaOrLater = true;
constexpr bool IsWin9x = false;
// The root of the system's volume, with its trailing "/".
WideString SystemDriveRoot();

// Special folders; PIDLs returned belong to the caller (CoTaskMemFree).
PItemIDList GetSpecialFolderPidl(TNsShellFolder Folder);
WideString GetSpecialFolderPath(TNsShellFolder Folder);
TNsShellFolder FindSpecialFolder(PCItemIDList Pidl);
// Only the members of Folders, when it is not empty.
TNsShellFolder FindSpecialFolderIn(PCItemIDList Pidl, TNsShellFolders Folders);
// The file-system path of an absolute PIDL; empty for nullptr and virtual folders.
WideString PidlToPath(PCItemIDList Pidl);
PItemIDList LastItemOf(PCItemIDList Pidl);
bool IsInNetwork(PCItemIDList Pidl);

// Paths. A "drive root" is a listed mount point; a "drive path" an absolute
// path; there are no UNC paths. Path identity is byte for byte.
bool IsDriveRoot(const WideString& Path);
bool IsDriveAccessible(const WideString& Path);
// The mount point holding a path ("" for a relative path).
WideString ExtractFileDrive(const WideString& Path);
bool IsDrivePath(const WideString& Path);
bool IsUncPath(const WideString& Path);
bool IsLocalOrUncPath(const WideString& Path);
// On a file system of another machine (NFS, CIFS, SSHFS ...).
bool IsNetworkPath(const WideString& Path);
// Extension test ignoring letter case; Ext with or without its dot.
bool HasFileExt(const WideString& Path, const WideString& Ext);
// The same path: byte for byte once trailing delimiters are dropped.
bool SamePath(const WideString& A, const WideString& B);
// Prefix test ignoring letter case (user-facing text).
bool StartsWithText(const WideString& S, const WideString& Prefix);
// Path lies below Root (byte for byte); Root's delimiter is added here, so
// "/ab" is not inside "/a".
bool IsInsidePath(const WideString& Root, const WideString& Path);
// Name order for people: runs of digits by value, the rest ignoring case.
int CompareLogical(const WideString& A, const WideString& B);
int64_t FindDataSize(const WIN32_FIND_DATAW& FindData);
// The size of the first entry the long-path find gives; -1 when none.
int64_t FileSizeOf(const WideString& Path);
bool PathExists(const WideString& Path);
// The target of a symbolic link as a path (a relative target is taken from
// the link's folder); empty for other names.
WideString GetLinkTarget(const WideString& Path);
bool IsDotEntry(const WideString& Name);

class IDataObject;
// The file names a data object offers; nullptr for nullptr, an empty list
// when it offers none. The caller frees the list.
TStringList* GetFilenamesFromDataObject(IDataObject* DataObject);
