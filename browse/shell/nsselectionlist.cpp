// Long-path find.
#include "browse/shell/nsselectionlist.h"

#include "browse/shell/shellnavigator_globals.h"
#include <memory>

#include "platform/base/fileutils.h"

WideString ToLongPathForm(const WideString& Path) { return Path; }

HANDLE_FIND LongFindFirst(const WideString& Path, WIN32_FIND_DATAW& FindData) {
  return FindFirstFileW(ToLongPathForm(Path), FindData);
}

bool FileExistsLong(const WideString& Path) {
  WIN32_FIND_DATAW fd;
  HANDLE_FIND h = LongFindFirst(Path, fd);
  if (!h) return false;
  FindClose(h);
  return !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExistsLong(const WideString& Path) {
  if (IsDriveRoot(Path)) return true;
  WIN32_FIND_DATAW fd;
  HANDLE_FIND h = LongFindFirst(ExcludeTrailingPathDelimiter(Path), fd);
  if (!h) return false;
  FindClose(h);
  return fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
}

WideString ParentDir(const WideString& Path) { return ExtractFilePath(ExcludeTrailingPathDelimiter(Path)); }

namespace {
struct TGlobalPool {
  std::unique_ptr<TWorkerThreadPool> Pool = std::make_unique<TWorkerThreadPool>(true);
};
}  // namespace

TWorkerThreadPool* GlobalWorkerPool() {
  static TGlobalPool global;
  return global.Pool.get();
}
