// Shared state, special folders and path routines of the shell suite.
#include "browse/shell/shellnavigator_globals.h"

#include <sys/statvfs.h>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

namespace {

// Maps the suite's special folders to shell PIDLs and paths, and answers questions about paths
// from the mount list, the file finds and the text alone. A folder value indexes this table, so
// its order must follow TNsShellFolder entry by entry; the shell then turns the CSIDL into a PIDL.
// The way back compares a PIDL with one special folder after another. The desktop folder and its
// empty PIDL are made on first use and shared from then on.
constexpr Integer kCsidl[SF_COUNT] = {
    -1,   0x0A, 0x03, 0x00, 0x10, 0x11, 0x14, 0x13, 0x12, 0x05, 0x04, 0x02, 0x08,
    0x09, 0x0B, 0x07, 0x15, 0x06, 0x16, 0x18, 0x19, 0x1A, 0x1B, 0x1F, 0x20, 0x21,
    0x22, 0x17, 0x1D, 0x23, 0x2E, 0x01, 0x1C, 0x27, 0x26, 0x25, 0x2B, 0x24};

std::string Native(const WideString& S) { return NativeFileName(S); }

// Keeps a lone "/", so the root can still be matched as a mount point: "/mnt//" becomes "/mnt",
// "/" stays "/".
std::string NoTrailing(std::string P) {
  while (P.size() > 1 && P.back() == '/') P.pop_back();
  return P;
}

}  // namespace

Integer NsFolderCsidl(TNsShellFolder Folder) {
  return Folder >= 0 && Folder < SF_COUNT ? kCsidl[Folder] : -1;
}

const IShellFolder& DesktopFolder() {
  static const IShellFolder desktop = SHGetDesktopFolder();
  return desktop;
}

PCItemIDList DesktopPidl() {
  static const PItemIDList empty = AllocPidl(2);
  return empty;
}

WideString SystemDriveRoot() { return u"/"; }

PItemIDList GetSpecialFolderPidl(TNsShellFolder Folder) {
  // The desktop's own list is shared, so the caller gets a copy it can free like any other result.
  if (Folder == SF_DESKTOP) return CopyPidl(DesktopPidl());
  const Integer csidl = NsFolderCsidl(Folder);
  if (csidl < 0) return nullptr;
  PItemIDList p = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(csidl, p))) return nullptr;
  return p;
}

// A folder without a PIDL ends as an empty path: PidlToPath takes nullptr, and so does
// CoTaskMemFree.
WideString GetSpecialFolderPath(TNsShellFolder Folder) {
  PItemIDList p = GetSpecialFolderPidl(Folder);
  WideString s = PidlToPath(p);
  CoTaskMemFree(p);
  return s;
}

// Starts at 1 because value 0, SF_FILESYSTEMFOLDER, is the answer for no match. When several
// special folders compare equal to Pidl, the lowest enum value wins.
TNsShellFolder FindSpecialFolderIn(PCItemIDList Pidl, TNsShellFolders Folders) {
  for (Integer f = 1; f < SF_COUNT; ++f) {
    if (Folders && !(Folders & NsFolderBit(TNsShellFolder(f)))) continue;
    PItemIDList sp = GetSpecialFolderPidl(TNsShellFolder(f));
    if (!sp) continue;
    const bool same = DesktopFolder()->CompareIDs(0, Pidl, sp) == 0;
    CoTaskMemFree(sp);
    if (same) return TNsShellFolder(f);
  }
  return SF_FILESYSTEMFOLDER;
}

TNsShellFolder FindSpecialFolder(PCItemIDList Pidl) { return FindSpecialFolderIn(Pidl, 0); }

WideString PidlToPath(PCItemIDList Pidl) {
  if (!Pidl) return {};
  return WideFileName(GtPidlToNativePath(Pidl));
}

PItemIDList LastItemOf(PCItemIDList Pidl) {
  const Integer n = PidlItemCount(Pidl);
  return n > 0 ? PidlItemAt(Pidl, n - 1) : nullptr;
}

bool IsInNetwork(PCItemIDList Pidl) { return GtPidlItemCount(Pidl) > 0 && GtItemKind(Pidl) == ikNetwork; }

bool IsDriveRoot(const WideString& Path) {
  if (Path.empty()) return false;
  return GtIsMountPoint(NoTrailing(Native(Path)));
}

bool IsDriveAccessible(const WideString& Path) {
  const WideString drive = ExtractFileDrive(Path);
  struct statvfs vfs;
  return !drive.empty() && statvfs(Native(drive).c_str(), &vfs) == 0;
}

WideString ExtractFileDrive(const WideString& Path) {
  if (!IsDrivePath(Path)) return {};
  return WideFileName(GtMountOf(NoTrailing(Native(Path))));
}

bool IsDrivePath(const WideString& Path) { return !Path.empty() && Path[0] == u'/'; }
bool IsUncPath(const WideString&) { return false; }
bool IsLocalOrUncPath(const WideString& Path) { return IsDrivePath(Path) || IsUncPath(Path); }

// Finds the mount point holding the path, then judges by that mount's file-system type. A relative
// path has no mount point and counts as not on a network.
bool IsNetworkPath(const WideString& Path) {
  const std::string mount = Native(ExtractFileDrive(Path));
  if (mount.empty()) return false;
  for (const auto& m : GtListMounts())
    if (m.Target == mount) return GtIsNetworkFsType(m.FsType);
  return false;
}

bool HasFileExt(const WideString& Path, const WideString& Ext) {
  // "jpg" and ".jpg" both become ".jpg", which matches "/a/Photo.JPG" and also "/a/Photo.JPG/".
  WideString e = Ext;
  if (e.empty() || e[0] != u'.') e = u"." + e;
  return WideCompareText(ExtractFileExt(ExcludeTrailingPathDelimiter(Path)), e) == 0;
}

bool SamePath(const WideString& A, const WideString& B) {
  return ExcludeTrailingPathDelimiter(A) == ExcludeTrailingPathDelimiter(B);
}

bool StartsWithText(const WideString& S, const WideString& Prefix) {
  const WideString s = WideUpperCase(S), p = WideUpperCase(Prefix);
  // compare clips the range to the length of s, so an S shorter than Prefix yields false instead
  // of raising; an empty Prefix matches any text.
  return s.compare(0, p.size(), p) == 0;
}

bool IsInsidePath(const WideString& Root, const WideString& Path) {
  if (Path.empty() || Root.empty()) return false;
  const WideString root = IncludeTrailingPathDelimiter(Root);
  const WideString path = IncludeTrailingPathDelimiter(Path);
  // Both sides carry a delimiter, so "/a/" is found at the start of "/a/b/". Root would match
  // itself this way, hence the SamePath test.
  return path.compare(0, root.size(), root) == 0 && !SamePath(Path, Root);
}

// Walks both names run by run, digits against digits and text against text: "file10" against
// "file9" ties on "file", then two digits beat one and the result is 1. Leading zeros don't count,
// so "a01" and "a1" give 0; a result of 0 does not mean the strings are identical.
int CompareLogical(const WideString& A, const WideString& B) {
  auto digit = [](WideChar c) { return c >= u'0' && c <= u'9'; };
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (digit(A[i]) && digit(B[j])) {
      size_t i0 = i, j0 = j;
      while (i0 < A.size() && A[i0] == u'0') ++i0;
      while (j0 < B.size() && B[j0] == u'0') ++j0;
      size_t i1 = i0, j1 = j0;
      while (i1 < A.size() && digit(A[i1])) ++i1;
      while (j1 < B.size() && digit(B[j1])) ++j1;
      // More significant digits is the larger number; else digit by digit.
      if (i1 - i0 != j1 - j0) return i1 - i0 < j1 - j0 ? -1 : 1;
      // The runs have equal length here, so character order is numeric order. Nothing is converted
      // to an integer, and long runs cannot overflow.
      const int r = A.compare(i0, i1 - i0, B, j0, j1 - j0);
      if (r != 0) return r < 0 ? -1 : 1;
      i = i1;
      j = j1;
      continue;
    }
    // If one side stands on a digit, its text run is empty and therefore the shorter, which sorts
    // digits before text: "1" comes before "a". Both runs are never empty together, so the loop
    // always advances.
    size_t i1 = i, j1 = j;
    while (i1 < A.size() && !digit(A[i1])) ++i1;
    while (j1 < B.size() && !digit(B[j1])) ++j1;
    const WideString ta = A.substr(i, i1 - i), tb = B.substr(j, j1 - j);
    // A text run that is a prefix of the other ends first.
    const size_t n = std::min(ta.size(), tb.size());
    const int r = WideCompareText(ta.substr(0, n), tb.substr(0, n));
    if (r != 0) return r < 0 ? -1 : 1;
    if (ta.size() != tb.size()) {
      // The shorter run meets a digit or the end where the longer one goes on.
      return ta.size() < tb.size() ? -1 : 1;
    }
    i = i1;
    j = j1;
  }
  // All compared runs were equal; the name with something left sorts later, as "file1" after
  // "file".
  if (i < A.size()) return 1;
  if (j < B.size()) return -1;
  return 0;
}

int64_t FindDataSize(const WIN32_FIND_DATAW& FindData) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 0 give 4294967296.
  return int64_t((uint64_t(FindData.nFileSizeHigh) << 32) | FindData.nFileSizeLow);
}

int64_t FileSizeOf(const WideString& Path) {
  WIN32_FIND_DATAW fd;
  HANDLE_FIND h = LongFindFirst(Path, fd);
  if (!h) return -1;
  FindClose(h);
  return FindDataSize(fd);
}

bool PathExists(const WideString& Path) {
  if (Path.empty()) return false;
  WIN32_FIND_DATAW fd;
  HANDLE_FIND h = IsDriveRoot(Path) ? LongFindFirst(IncludeTrailingPathDelimiter(Path) + u"*", fd)
                                    : LongFindFirst(ExcludeTrailingPathDelimiter(Path), fd);
  if (h) {
    FindClose(h);
    return true;
  }
  // An empty mount point has no first entry, yet it is there.
  return IsDriveRoot(Path) && DirectoryExists(Path);
}

WideString GetLinkTarget(const WideString& Path) {
  WideString t = ShellLinkTarget(ExcludeTrailingPathDelimiter(Path));
  if (t.empty() || t[0] == u'/') return t;
  // For a link "/home/u/docs" with the target "../shared", "/home/u/../shared" is expanded to
  // "/home/shared".
  return ExpandFileName(ExtractFilePath(ExcludeTrailingPathDelimiter(Path)) + t);
}

bool IsDotEntry(const WideString& Name) { return Name == u"." || Name == u".."; }

