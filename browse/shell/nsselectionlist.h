// The long-path find and the start-up of the suite's worker pool.
#pragma once

#include "browse/shell/threadpool.h"
#include "platform/shell/shlobj.h"

// Long names need no special form on this platform: the path itself.
WideString ToLongPathForm(const WideString& Path);
// The first entry a path (or a folder + "/" + mask) names; nullptr when none.
HANDLE_FIND LongFindFirst(const WideString& Path, WIN32_FIND_DATAW& FindData);
bool FileExistsLong(const WideString& Path);
// True for a mount point without a search.
bool DirectoryExistsLong(const WideString& Path);
// The parent folder with its trailing "/".
WideString ParentDir(const WideString& Path);

// The suite's one worker pool: made at the first use, shut down at exit.
TWorkerThreadPool* GlobalWorkerPool();
