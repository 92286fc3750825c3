// Work items of the shell suite that run on the worker pool: the total size
// and the file and folder counts below a path.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "browse/shell/threadpool.h"
#include "platform/base/types.h"

class TNsFolderSizeWorkItem : public TBasicWorkItem {
 public:
  TNsFolderSizeWorkItem(const WideString& Path, bool WalkSubfolders, bool EnterJunctions);
  void RunWork() override;

  Integer Sign = 1;
  WideString StartPath;
  int64_t ByteTotal = 0;
  Integer Files = 0;
  Integer Folders = 0;
  bool WalkSubfolders;
  bool EnterJunctions;

 private:
  void Walk(const WideString& Folder, bool ParentIsLink);
  // A folder met twice (through links) is counted once.
  bool FirstVisit(const WideString& Folder);
  std::vector<std::pair<uint64_t, uint64_t>> FVisited;
  WideString FStartReal;  // the start with its links resolved
};
