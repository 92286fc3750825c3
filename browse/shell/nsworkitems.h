// Work items of the shell suite that run on the worker pool: icons and
// thumbnails of objects, and the total size and the file and folder counts
// below a path.
#pragma once

#include <atomic>
#include <set>
#include <utility>
#include <vector>

#include "browse/shell/threadpool.h"
#include "platform/base/types.h"
#include "platform/graphics/bitmap.h"
#include "platform/shell/shlobj.h"

// What a control implements to receive icons: the result for the object
// that OwnerKey stands for (Kind 0 normal, 1 overlay, 2 open).
class IIconViewer {
 public:
  virtual ~IIconViewer() = default;
  virtual void IconReady(Integer ImageIndex, Byte Kind, const void* OwnerKey) = 0;
};

// The system image-list index of an object, found on a worker.
class TIconWorkItem : public TBasicWorkItem {
 public:
  // Takes Pidl (the caller passes a copy).
  TIconWorkItem(PItemIDList Pidl, Byte Kind, IIconViewer* Viewer, const void* OwnerKey, const void* GroupKey);
  ~TIconWorkItem() override;
  void RunWork() override;

  Integer IconIndex = -1;
  PItemIDList Pidl;
  IIconViewer* Viewer;
  Byte Kind;

 protected:
  virtual void Deliver();
};

// What a control implements to receive thumbnails: Bitmap (possibly
// nullptr) becomes the viewer's; ImageIndex is the requester's own value.
class IThumbnailViewer {
 public:
  virtual ~IThumbnailViewer() = default;
  virtual void ThumbnailReady(TBitmap* Bitmap, Integer ImageIndex, const void* OwnerKey) = 0;
};

// The thumbnail of an object, made on a worker.
class TThumbnailWorkItem : public TBasicWorkItem {
 public:
  // Keeps a copy of Pidl.
  TThumbnailWorkItem(PCItemIDList Pidl, Integer Width, Integer Height, IThumbnailViewer* Viewer, Integer ImageIndex,
                     const void* OwnerKey, const void* GroupKey, bool IconFallback);
  ~TThumbnailWorkItem() override;
  void RunWork() override;

  Integer Width, Height;
  // The result, nullptr until RunWork made one; freed here unless delivered.
  TBitmap* Bitmap = nullptr;
  PItemIDList Pidl;
  IThumbnailViewer* Viewer;
  Integer ImageIndex;
  bool IconFallback;

 protected:
  virtual void Deliver();
};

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
  std::set<std::pair<uint64_t, uint64_t>> FVisited;
  WideString FStartReal;  // the start with its links resolved
};
