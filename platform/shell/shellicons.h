// System icons: one process-wide pair of image lists (16 and 32 pixels)
// whose indexes stand for icon names of the desktop's icon theme. Names are
// found on any thread; the pictures are made on the main thread only.
#pragma once

#include "platform/shell/shlobj.h"
#include "platform/ui/itemviews/imglist.h"

enum : UINT {
  SHGFI_LARGEICON = 0x0,
  SHGFI_SMALLICON = 0x1,
  SHGFI_OPENICON = 0x2,
  SHGFI_PIDL = 0x8,
  SHGFI_USEFILEATTRIBUTES = 0x10,
  SHGFI_DISPLAYNAME = 0x200,
  SHGFI_TYPENAME = 0x400,
  SHGFI_SYSICONINDEX = 0x4000,
};

struct SHFILEINFOW {
  Integer iIcon = -1;
  Cardinal dwAttributes = 0;
  WideString szDisplayName;
  WideString szTypeName;
};

// With SHGFI_SYSICONINDEX: the icon index in Info.iIcon, and the system image
// list (small or large) as the result. Path is a path, or with SHGFI_PIDL an
// absolute PIDL (PidlOrPath). With SHGFI_USEFILEATTRIBUTES the file need not
// exist: FileAttributes (FILE_ATTRIBUTE_DIRECTORY or not) and the name
// decide. 0 when nothing is found.
uintptr_t SHGetFileInfoW(const WideString& Path, PCItemIDList Pidl, Cardinal FileAttributes, SHFILEINFOW& Info,
                         UINT Flags);

// The icon name for an object: a folder ("folder", "folder-open"), a place
// ("user-home", "computer", "drive-harddisk", "user-trash", "user-desktop",
// "network-workgroup") or the MIME type's icon of a file.
std::string GtIconNameOf(PCItemIDList Pidl, bool Open);
std::string GtIconNameOfFile(const std::string& NativePath, bool IsFolder, bool MustExist, bool Open);
// The index of an icon name (made on first use, the same for both sizes).
Integer GtIconIndex(const std::string& IconName);
// The image lists; the pictures of every index handed out so far are made
// first (main thread).
HIMAGELIST GtSystemImageList(bool Large);
// The overlay index of symbolic links.
constexpr Integer GT_LINK_OVERLAY = 1;
