// The long-path find, the start-up of the suite's worker pool, and the path
// selection list behind the shell controls' check boxes.
#pragma once

#include <memory>

#include "browse/shell/threadpool.h"
#include "platform/base/classes.h"
#include "platform/base/components.h"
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

// The check state of a path (scoped: the scroll styles of the control set
// have an ssNone of their own).
enum class TNsSelectionState : Byte { ssUnused, ssNone, ssChecked, ssUnChecked, ssGrayed };

class TNsBaseSelectionList : public TComponent {
 public:
  explicit TNsBaseSelectionList(TComponent* AOwner);
  ~TNsBaseSelectionList() override;
  TStringList* Paths() const { return FPaths.get(); }
  virtual void SetPaths(TStringList* List) = 0;
  // What is checked, summed by workers: bytes, files, folders.
  int64_t TotalBytes() const { return FTotalBytes; }
  Integer FileCount() const { return FFileCount; }
  Integer FolderCount() const { return FFolderCount; }
  virtual void Clear();

 protected:
  std::unique_ptr<TStringList> FPaths;
  int64_t FTotalBytes = 0;
  Integer FFileCount = 0, FFolderCount = 0;
};

// The checked paths: a file path checks the file, a folder path with "/*"
// the folder and everything below it. Every path's state derives from
// them; checking all children of a folder becomes the folder's entry, and
// unchecking one child of a checked folder becomes entries for its other
// children. Paths compare byte for byte, as the file system names them.
class TNsSelectionList : public TNsBaseSelectionList {
 public:
  explicit TNsSelectionList(TComponent* AOwner);
  ~TNsSelectionList() override;

  void Add(const WideString& Path);
  void Remove(const WideString& Path);
  void AddPidl(PCItemIDList Pidl);
  void RemovePidl(PCItemIDList Pidl);
  // ViaParent: the state comes from an ancestor's "/*" entry.
  TNsSelectionState GetState(const WideString& Path, bool& ViaParent);
  TNsSelectionState GetStateOf(const WideString& Path);
  // Computer reads grayed while anything is checked; the network none.
  TNsSelectionState GetStateOfPidl(PCItemIDList Pidl);
  // After a rename: the entry of Old and the entries below it follow.
  void RenamePath(const WideString& OldPath, const WideString& NewPath);
  void SetPaths(TStringList* List) override;
  void Assign(TPersistent* Source) override;
  WideString GetPath(Integer Index) const { return FPaths->Strings(Index); }
  void Clear() override;
  // Changes inside a batch tell the link once, at its end.
  void BeginBatch() { FInBatch = true; }
  void EndBatch();
  bool InBatch() const { return FInBatch; }
  void CancelCalculations();

  bool CountSizes = true;
  bool FollowJunctions = false;
  TNotifyEvent OnChange;
  TNotifyEvent OnCompletedCalculateFiles;

 private:
  // The entry form of a path: a file stays, a folder gets "/*"; false for
  // an empty path, "." and "..", and what does not exist.
  static bool Normalize(WideString& Path);
  TNsSelectionState RawState(const WideString& Entry, bool& ViaParent, WideString* Cover = nullptr) const;
  bool IsEntry(const WideString& Entry) const { return FPaths->IndexOf(Entry) >= 0; }
  // Whether something below the folder (entry form) is an entry.
  bool HasEntriesBelow(const WideString& FolderEntry) const;
  bool FullyChecked(const WideString& Folder) const;
  void RemoveChildren(const WideString& FolderEntry);
  void DeleteEntry(Integer Index, bool SizeChange);
  void QueueSize(const WideString& Path, Integer Sign);
  void SizeDelivered(TBasicWorkItem* Item);
  void Changed();
  bool FInBatch = false;
};
