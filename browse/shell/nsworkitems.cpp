// The folder-size walk. Links are followed only when asked (or below a start
// that is itself a link), never into the measured folder or one that holds
// it, and every folder is walked once, so loops end.
#include "browse/shell/nsworkitems.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"

TNsFolderSizeWorkItem::TNsFolderSizeWorkItem(const WideString& Path, bool WalkSubfolders, bool EnterJunctions)
    : StartPath(Path), WalkSubfolders(WalkSubfolders), EnterJunctions(EnterJunctions) {}

bool TNsFolderSizeWorkItem::FirstVisit(const WideString& Folder) {
  struct stat st;
  if (stat(NativeFileName(Folder).c_str(), &st) != 0) return false;
  const std::pair<uint64_t, uint64_t> key{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return FVisited.insert(key).second;
}

void TNsFolderSizeWorkItem::RunWork() {
  WIN32_FIND_DATAW fd;
  const bool root = IsDriveRoot(StartPath);
  HANDLE_FIND h = root ? LongFindFirst(IncludeTrailingPathDelimiter(StartPath) + u"*", fd) : LongFindFirst(StartPath, fd);
  if (!h) return;
  FindClose(h);
  char* real = realpath(NativeFileName(StartPath).c_str(), nullptr);
  FStartReal = real ? WideFileName(real) : ExcludeTrailingPathDelimiter(StartPath);
  free(real);
  if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || root) {
    ++Folders;
    if (WalkSubfolders && FirstVisit(StartPath))
      Walk(IncludeTrailingPathDelimiter(StartPath), !root && IsReparsePointAttr(fd.dwFileAttributes));
  } else {
    ByteTotal += FindDataSize(fd);
    ++Files;
  }
}

void TNsFolderSizeWorkItem::Walk(const WideString& Folder, bool ParentIsLink) {
  WIN32_FIND_DATAW fd;
  HANDLE_FIND h = LongFindFirst(Folder + u"*", fd);
  if (!h) return;
  do {
    if (Cancelled) break;
    if (IsDotEntry(fd.cFileName)) continue;
    bool isDir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    int64_t size = FindDataSize(fd);
    const bool link = IsReparsePointAttr(fd.dwFileAttributes);
    if (!isDir && !link) {  // a plain file, most entries: no path needed
      ByteTotal += size;
      ++Files;
      continue;
    }
    const WideString path = Folder + fd.cFileName;
    if (link) {
      if (!EnterJunctions && !ParentIsLink) continue;
      // The folder the link leads to: never the measured one, inside it, or above it.
      const std::string real = [&] {
        char* r = realpath(NativeFileName(path).c_str(), nullptr);
        std::string s = r ? r : "";
        free(r);
        return s;
      }();
      if (real.empty()) continue;  // a link to nothing
      const WideString target = WideFileName(real);
      if (SamePath(target, FStartReal) || IsInsidePath(FStartReal, target) || IsInsidePath(target, FStartReal)) continue;
      struct stat st;
      if (stat(real.c_str(), &st) != 0) continue;
      isDir = S_ISDIR(st.st_mode);
      size = isDir ? 0 : int64_t(st.st_size);
    }
    if (isDir) {
      if (!FirstVisit(path)) continue;
      ++Folders;
      Walk(IncludeTrailingPathDelimiter(path), IsReparsePointAttr(fd.dwFileAttributes));
    } else {
      ByteTotal += size;
      ++Files;
    }
  } while (FindNextFileW(h, fd));
  FindClose(h);
}
