// The shell namespace over the file system: item identifier lists (PIDLs),
// the desktop and its folders, attributes, display names, detail columns,
// special folders and the long-path find.
//
// A PIDL is a block from CoTaskMemAlloc holding items, each a 16-bit
// little-endian byte count that includes itself, then a kind byte, a flags
// byte and the item's name as raw file-name bytes; a count of 0 ends it.
// The allocator remembers each block's size, so every walk is bounded by it.
#pragma once

struct stat;

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/types.h"
#include "platform/ui/exchange/hresult.h"

// The result for a name or path that is not there (Windows error 3 in a result).
constexpr HRESULT HRESULT_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);

struct ITEMIDLIST {
  Byte abID[1];
};
using PItemIDList = ITEMIDLIST*;
using PCItemIDList = const ITEMIDLIST*;

// The task allocator. Blocks are zero-filled; CoTaskMemSize gives a block's
// usable size (0 for nullptr and for memory the allocator did not hand out).
void* CoTaskMemAlloc(size_t Size);
void CoTaskMemFree(const void* Block);
size_t CoTaskMemSize(const void* Block);

// What an item stands for.
enum TGtItemKind : Byte {
  ikHome = 1,      // the user's home folder
  ikComputer = 2,  // the list of volumes
  ikVolume = 3,    // a mount point; its name is the absolute mount path
  ikEntry = 4,     // a file or folder inside its parent
  ikTrash = 5,     // the user's trash
  ikNetwork = 6,   // the network (always empty here)
};
// Flags byte of an item.
constexpr Byte GT_ITEM_FOLDER = 0x01;

// The smallest item: its count, kind and flags.
constexpr Word GT_ITEM_HEADER = 4;

// A new PIDL of one item (kind, flags, raw name bytes); nullptr when the name
// does not fit an item.
PItemIDList GtMakeItem(TGtItemKind Kind, Byte Flags, const std::string& Name);
// The items of a PIDL when its every count is at least 3 and the walk ends on a
// terminator inside its block; false for nullptr and for a malformed list.
bool GtPidlItems(PCItemIDList Pidl, std::vector<PCItemIDList>* Items = nullptr);
// The number of items of a PIDL that GtPidlItems accepts, else -1.
int GtPidlItemCount(PCItemIDList Pidl);
// The same, with the size of its items (without the terminator) and its last
// item (nullptr for an empty list), each when asked for.
int GtPidlWalk(PCItemIDList Pidl, size_t* Bytes, PCItemIDList* Last);
Word GtItemCount(PCItemIDList Item);
TGtItemKind GtItemKind(PCItemIDList Item);
Byte GtItemFlags(PCItemIDList Item);
std::string GtItemName(PCItemIDList Item);
// A new PIDL holding copies of the given items and a terminator.
PItemIDList GtJoinItems(const std::vector<PCItemIDList>& Items);

// The native path of an absolute PIDL ("" for the desktop, Computer, Network,
// Trash and malformed lists).
std::string GtPidlToNativePath(PCItemIDList Pidl);

// Attribute bits (SFGAO_*).
enum : Cardinal {
  SFGAO_CANCOPY = 0x1,
  SFGAO_CANMOVE = 0x2,
  SFGAO_CANLINK = 0x4,
  SFGAO_CANRENAME = 0x10,
  SFGAO_CANDELETE = 0x20,
  SFGAO_HASPROPSHEET = 0x40,
  SFGAO_DROPTARGET = 0x100,
  SFGAO_ENCRYPTED = 0x2000,
  SFGAO_LINK = 0x10000,
  SFGAO_SHARE = 0x20000,
  SFGAO_READONLY = 0x40000,
  SFGAO_HIDDEN = 0x80000,
  SFGAO_FILESYSANCESTOR = 0x10000000,
  SFGAO_FOLDER = 0x20000000,
  SFGAO_FILESYSTEM = 0x40000000,
  SFGAO_HASSUBFOLDER = 0x80000000,
  SFGAO_COMPRESSED = 0x4000000,
};
// Enumeration flags (SHCONTF_*).
enum : Cardinal { SHCONTF_FOLDERS = 0x20, SHCONTF_NONFOLDERS = 0x40, SHCONTF_INCLUDEHIDDEN = 0x80 };
// Display-name flags (SHGDN_*).
enum : Cardinal { SHGDN_NORMAL = 0, SHGDN_INFOLDER = 1, SHGDN_FORPARSING = 0x8000 };
// Column formats and states.
enum : Integer { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
enum : Cardinal { SHCOLSTATE_ONBYDEFAULT = 0x10, SHCOLSTATE_HIDDEN = 0x100 };

// File attributes of find data.
enum : Cardinal {
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
  FILE_ATTRIBUTE_COMPRESSED = 0x800,
  FILE_ATTRIBUTE_ENCRYPTED = 0x4000,
  INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

// 100-nanosecond intervals since 1601-01-01 UTC, split as Windows keeps it.
struct FILETIME {
  Cardinal dwLowDateTime = 0;
  Cardinal dwHighDateTime = 0;
};
struct WIN32_FIND_DATAW {
  Cardinal dwFileAttributes = 0;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  Cardinal nFileSizeHigh = 0;
  Cardinal nFileSizeLow = 0;
  WideString cFileName;
  // The item's file type bits (st_mode) and, for a symbolic link, whether the
  // link's target is a folder: kept for the namespace's own attribute tests.
  Cardinal Mode = 0;
};
// Fills FindData from lstat of a native path (Name becomes cFileName); false
// when the name does not exist.
bool GtFindDataOf(const std::string& NativePath, const WideString& Name, WIN32_FIND_DATAW& FindData);
// The same from a status the caller has read already (lstat of NativePath),
// with the entry's native name.
bool GtFindDataOfStat(const std::string& NativePath, const struct stat& St, std::string_view Name,
                      WIN32_FIND_DATAW& FindData);

// The long-path find. Path is a name, or a folder followed by "/" and a mask
// of "*" and "?" in its last part. Returns a search handle, or nullptr
// (INVALID_HANDLE_VALUE) when nothing matches; FindClose frees it.
struct TGtFindState;
using HANDLE_FIND = TGtFindState*;
HANDLE_FIND FindFirstFileW(const WideString& Path, WIN32_FIND_DATAW& FindData);
bool FindNextFileW(HANDLE_FIND Handle, WIN32_FIND_DATAW& FindData);
void FindClose(HANDLE_FIND Handle);

// One detail text and its format (header or item).
struct SHELLDETAILS {
  Integer fmt = LVCFMT_LEFT;
  Integer cxChar = 0;
  WideString str;
};

class TShellFolder;
using IShellFolder = std::shared_ptr<TShellFolder>;

// The enumeration of a folder (EnumObjects): one relative PIDL per call.
class IEnumIDList {
 public:
  virtual ~IEnumIDList() = default;
  // S_OK with a new one-item PIDL the caller frees, S_FALSE at the end.
  virtual HRESULT Next(PItemIDList& Item) = 0;
};

// A folder of the namespace: the desktop, Home, Computer, a volume, a folder
// on disk, the Trash or the Network. Relative PIDLs name its children.
class TShellFolder {
 public:
  explicit TShellFolder(PCItemIDList AbsPidl);
  ~TShellFolder();
  TShellFolder(const TShellFolder&) = delete;
  TShellFolder& operator=(const TShellFolder&) = delete;

  PCItemIDList AbsolutePidl() const { return FPidl; }
  // The folder's native path ("" for the virtual folders).
  std::string NativePath() const;

  // A text relative to this folder: a child's name; on the desktop also an
  // absolute path, which parses through its longest listed mount point.
  HRESULT ParseDisplayName(const WideString& Text, PItemIDList& Pidl) const;
  HRESULT EnumObjects(Cardinal Flags, std::unique_ptr<IEnumIDList>& Enum) const;
  // The folder a relative PIDL of one or more items stands for.
  HRESULT BindToObject(PCItemIDList Pidl, IShellFolder& Folder) const;
  // Order of two relative PIDLs by a column (0 name, 1 size, 2 type,
  // 3 date modified): negative, 0 or positive. Names compare byte for byte,
  // and two lists naming the same file-system path are equal.
  int CompareIDs(Integer Column, PCItemIDList Pidl1, PCItemIDList Pidl2) const;
  // The attributes of Mask that the child has.
  Cardinal GetAttributesOf(PCItemIDList Pidl, Cardinal Mask) const;
  WideString GetDisplayNameOf(PCItemIDList Pidl, Cardinal Flags) const;
  // Renames a file-system child (never over an existing name); the new
  // relative PIDL when NewPidl is given.
  HRESULT SetNameOf(PCItemIDList Pidl, const WideString& Name, PItemIDList* NewPidl) const;
  // Find data of a file-system child; false for virtual items.
  bool GetFindData(PCItemIDList Pidl, WIN32_FIND_DATAW& FindData) const;
  // Column texts (Name, Size, Type, Date modified); Pidl nullptr gives the
  // headers. E_FAIL past the last column.
  HRESULT GetDetailsOf(PCItemIDList Pidl, Integer Column, SHELLDETAILS& Details) const;
  HRESULT GetDefaultColumnState(Integer Column, Cardinal& State) const;
  // The target of a symbolic link child, as stored; "" for other items.
  std::string LinkTargetOf(PCItemIDList Pidl) const;
  // The native path of a child ("" for virtual items).
  std::string ChildPath(PCItemIDList Pidl) const;

 private:
  // The lstat of a child for its columns (Fresh: the Size column) or for its
  // find data, with the child's path; false when it has none or is gone.
  bool ColumnLstat(PCItemIDList Pidl, bool Fresh, struct stat& St, const std::string*& Path) const;
  bool FindDataLstat(PCItemIDList Pidl, struct stat& St, const std::string*& Path) const;

  PItemIDList FPidl;
  std::string FPath;
  // Tells this folder object from any other, also one made later at the same address.
  uint64_t FSerial;
  TGtItemKind FKind;  // kind of the folder's last item; 0 for the desktop
};

IShellFolder SHGetDesktopFolder();
// The absolute PIDL of a file-system path (parsed through the desktop).
PItemIDList GtPathToPidl(const WideString& Path);

// Special folders (CSIDL_*).
enum : Integer {
  CSIDL_DESKTOP = 0x00,
  CSIDL_PROGRAMS = 0x02,
  CSIDL_PERSONAL = 0x05,
  CSIDL_STARTUP = 0x07,
  CSIDL_BITBUCKET = 0x0A,
  CSIDL_STARTMENU = 0x0B,
  CSIDL_DESKTOPDIRECTORY = 0x10,
  CSIDL_DRIVES = 0x11,
  CSIDL_NETWORK = 0x12,
  CSIDL_FONTS = 0x14,
  CSIDL_TEMPLATES = 0x15,
  CSIDL_APPDATA = 0x1A,
  CSIDL_LOCAL_APPDATA = 0x1C,
  CSIDL_INTERNET_CACHE = 0x20,
  CSIDL_MYPICTURES = 0x27,
  CSIDL_PROFILE = 0x28,
};
// The PIDL of a special folder, or nullptr (folders with no Linux meaning).
HRESULT SHGetSpecialFolderLocation(Integer Csidl, PItemIDList& Pidl);

// The listed mount points of /proc/self/mountinfo (real file systems only),
// each with its file-system type, in the file's order.
struct TGtMount {
  std::string Target;
  std::string FsType;
};
std::vector<TGtMount> GtListMounts();
// The same from a mountinfo text (for tests).
std::vector<TGtMount> GtParseMountInfo(const std::string& Text);
// The longest listed mount point that holds an absolute native path.
std::string GtMountOf(const std::string& NativePath);
bool GtIsMountPoint(const std::string& NativePath);
// File-system types that hold data on another machine.
bool GtIsNetworkFsType(const std::string& FsType);
