// Long-path find, the worker pool and the path selection list.
#include "browse/shell/nsselectionlist.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

#include "browse/shell/nsworkitems.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shelllink.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"

// Returns the path unchanged; LongFindFirst sends its paths through here, so a different long form
// would need changing only in this place.
WideString ToLongPathForm(const WideString& Path) { return Path; }

// The caller must close a handle that is not null with FindClose.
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

// The find looks for a name inside its parent, so a trailing delimiter is removed first, and a
// drive root is answered before the find.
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

// The pool is created by the first call and then shared by all selection lists, which is why their
// work items carry an owner key for cancelling.
TWorkerThreadPool* GlobalWorkerPool() {
  static TGlobalPool global;
  return global.Pool.get();
}

// ---------------------------------------------------------------------------
// The path selection list. Entries are compared byte for byte and an entry
// lies below a folder only when it begins with the folder's path and a
// delimiter, so "/t/photos/x" never makes "/home/photos" grayed.

namespace {

using SS = TNsSelectionState;
const WideString kAll = u"*";

bool IsFolderEntry(const WideString& E) { return E.size() >= 2 && E.back() == u'*' && E[E.size() - 2] == u'/'; }
// "/a/b/*" and "/a/b" give "/a/b".
WideString PathOf(const WideString& E) {
  WideString p = IsFolderEntry(E) ? E.substr(0, E.size() - 1) : E;
  return p.size() > 1 ? ExcludeTrailingPathDelimiter(p) : p;
}
// The folder holding an entry, with its trailing delimiter ("" above the root).
WideString FolderOf(const WideString& E) {
  const WideString p = PathOf(E);
  // The empty answer for the root ends the loops that climb with FolderOf(folder + kAll): "/a/b/"
  // gives "/a/", then "/", then "".
  if (p == u"/") return {};
  const size_t slash = p.rfind(u'/');
  return slash == WideString::npos ? WideString() : p.substr(0, slash + 1);
}
// compare shortens its range to the end of S, so an S shorter than the prefix simply compares
// unequal.
bool StartsWith(const WideString& S, const WideString& Prefix) { return S.compare(0, Prefix.size(), Prefix) == 0; }

// The names in a folder (with its trailing delimiter), folders marked.
std::vector<std::pair<WideString, bool>> Children(const WideString& Folder) {
  std::vector<std::pair<WideString, bool>> out;
  const std::string dir = NativeFileName(Folder);
  DIR* d = opendir(dir.c_str());
  // A folder that can't be opened looks the same as an empty one to the callers.
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // stat follows links, so a link to a folder is marked as a folder, while a broken link or any
    // other failed stat is marked as a file.
    const bool folder = stat((dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back({WideFileName(name), folder});
  }
  closedir(d);
  return out;
}

WideString EntryOf(const WideString& Folder, const std::pair<WideString, bool>& Child) {
  return Folder + Child.first + (Child.second ? u"/*" : u"");
}

}  // namespace

TNsBaseSelectionList::TNsBaseSelectionList(TComponent* AOwner)
    : TComponent(AOwner), FPaths(std::make_unique<TStringList>()) {
  // Names differing only in letter case are separate files here and need separate entries.
  FPaths->SetCaseSensitive(true);
}

TNsBaseSelectionList::~TNsBaseSelectionList() = default;

void TNsBaseSelectionList::Clear() {
  FPaths->Clear();
  FTotalBytes = 0;
  FFileCount = FFolderCount = 0;
}

TNsSelectionList::TNsSelectionList(TComponent* AOwner) : TNsBaseSelectionList(AOwner) {
  // Edits to the list are announced through its own change event, so BeginUpdate and EndUpdate
  // around a group of edits reduce them to one Changed.
  FPaths->OnChange = [this](TObject*) { Changed(); };
}

TNsSelectionList::~TNsSelectionList() {
  // Queued items hold a plain pointer to this object, so they are cancelled before it goes. The
  // handler is removed as well, because FPaths belongs to the base class and outlives this part of
  // the object.
  GlobalWorkerPool()->CancelWorkItems(this, nullptr, nullptr);
  FPaths->OnChange = nullptr;
}

bool TNsSelectionList::Normalize(WideString& Path) {
  if (Path.empty() || Path == u"." || Path == u"..") return false;
  if (Path.back() == u'*') Path.pop_back();
  if (Path.empty()) return false;
  if (FileExistsLong(Path)) {
    Path = PathOf(Path);
    return true;
  }
  if (DirectoryExistsLong(Path)) {
    Path = IncludeTrailingPathDelimiter(PathOf(Path)) + kAll;
    return true;
  }
  return false;
}

bool TNsSelectionList::HasEntriesBelow(const WideString& FolderEntry) const {
  const WideString prefix = IncludeTrailingPathDelimiter(PathOf(FolderEntry));
  for (Integer i = 0; i < FPaths->Count(); ++i) {
    const WideString& e = FPaths->Strings(i);
    if (e != FolderEntry && StartsWith(e, prefix)) return true;
  }
  return false;
}

TNsSelectionState TNsSelectionList::RawState(const WideString& Entry, bool& ViaParent, WideString* Cover) const {
  ViaParent = false;
  if (IsEntry(Entry)) return SS::ssChecked;
  for (WideString folder = FolderOf(Entry); !folder.empty(); folder = FolderOf(folder + kAll)) {
    if (IsEntry(folder + kAll)) {
      ViaParent = true;
      if (Cover) *Cover = folder + kAll;
      return SS::ssChecked;
    }
  }
  return IsFolderEntry(Entry) && HasEntriesBelow(Entry) ? SS::ssGrayed : SS::ssUnChecked;
}

TNsSelectionState TNsSelectionList::GetState(const WideString& Path, bool& ViaParent) {
  ViaParent = false;
  WideString entry = Path;
  if (!Normalize(entry)) return SS::ssNone;
  return RawState(entry, ViaParent);
}

TNsSelectionState TNsSelectionList::GetStateOf(const WideString& Path) {
  bool via = false;
  return GetState(Path, via);
}

TNsSelectionState TNsSelectionList::GetStateOfPidl(PCItemIDList Pidl) {
  const TNsShellFolder kind = FindSpecialFolderIn(Pidl, NsFolderBit(SF_DRIVES) | NsFolderBit(SF_NETWORK));
  const WideString path = PidlToPath(Pidl);
  // Computer has no path of its own, so it shows gray as soon as anything at all is selected.
  if (path.empty() && kind == SF_DRIVES) return FPaths->Count() > 0 ? SS::ssGrayed : SS::ssNone;
  if (path.empty()) return SS::ssNone;
  // A volume that is no longer mounted, or whose file system does not
  // answer, has no state: its mount folder is then another volume's.
  const Integer count = PidlItemCount(Pidl);
  // PidlItemAt hands over an item that must be freed, so its kind is read before that.
  PItemIDList last = count > 0 ? PidlItemAt(Pidl, count - 1) : nullptr;
  const bool volume = last && GtItemKind(last) == ikVolume;
  CoTaskMemFree(last);
  if (volume && (!IsDriveRoot(path) || !IsDriveAccessible(path))) return SS::ssNone;
  return GetStateOf(path);
}

// Reads the disk and descends into each subfolder that has no entry of its own, stopping at the
// first unchecked child. An empty or unreadable folder is not fully checked; otherwise adding a
// file beside it could select it by itself.
bool TNsSelectionList::FullyChecked(const WideString& Folder) const {
  if (IsEntry(Folder + kAll)) return true;
  const auto children = Children(Folder);
  if (children.empty()) return false;
  for (const auto& c : children) {
    if (c.second ? !FullyChecked(Folder + c.first + u"/") : !IsEntry(Folder + c.first)) return false;
  }
  return true;
}

// The folder is measured by the pool, and the totals change only when SizeDelivered runs. Sign is
// 1 for an entry that was added and -1 for one that was removed.
void TNsSelectionList::QueueSize(const WideString& Path, Integer Sign) {
  auto item = std::make_shared<TNsFolderSizeWorkItem>(PathOf(Path), true, FollowJunctions);
  item->Sign = Sign;
  item->OwnerKey = this;
  item->SetOnDelivered([this](TBasicWorkItem* Item) { SizeDelivered(Item); });
  GlobalWorkerPool()->AddWorkItem(item);
}

void TNsSelectionList::SizeDelivered(TBasicWorkItem* Item) {
  auto* item = static_cast<TNsFolderSizeWorkItem*>(Item);
  if (item->Cancelled) return;
  FTotalBytes += item->Sign * item->ByteTotal;
  FFileCount += item->Sign * item->Files;
  FFolderCount += item->Sign * item->Folders;
  if (OnCompletedCalculateFiles) OnCompletedCalculateFiles(this);
  // An empty list must total zero, but a folder that changed on disk between its adding and its
  // subtracting measurement would leave a remainder.
  if (FPaths->Count() == 0) {
    FTotalBytes = 0;
    FFileCount = FFolderCount = 0;
  }
}

void TNsSelectionList::DeleteEntry(Integer Index, bool SizeChange) {
  // The size is queued first, because the entry's text is gone after the delete.
  if (SizeChange && CountSizes) QueueSize(FPaths->Strings(Index), -1);
  FPaths->Delete(Index);
}

void TNsSelectionList::RemoveChildren(const WideString& FolderEntry) {
  const WideString prefix = IncludeTrailingPathDelimiter(PathOf(FolderEntry));
  // Runs from the end so that a delete does not shift the entries still to be visited.
  for (Integer i = FPaths->Count() - 1; i >= 0; --i) {
    const WideString& e = FPaths->Strings(i);
    if (e != FolderEntry && StartsWith(e, prefix)) DeleteEntry(i, true);
  }
}

void TNsSelectionList::Add(const WideString& Path) {
  WideString entry = Path;
  if (!Normalize(entry)) return;
  bool via = false;
  const TNsSelectionState state = RawState(entry, via);
  if (state == SS::ssChecked) return;
  FPaths->BeginUpdate();
  try {
    // The entries below are subtracted before the whole folder is counted, so their bytes do not
    // count twice.
    if (state == SS::ssGrayed) RemoveChildren(entry);
    if (CountSizes) {
      if (IsFolderEntry(entry)) {
        QueueSize(entry, 1);
      } else {
        FTotalBytes += FileSizeOf(entry);
        FFileCount += 1;
        if (OnCompletedCalculateFiles) OnCompletedCalculateFiles(this);
      }
    }
    FPaths->Add(entry);
    // The topmost folder whose children are now all checked takes their place.
    WideString top;
    // The climb stops at the first folder that is not fully checked, since no folder above it can
    // be full either.
    for (WideString folder = FolderOf(entry); !folder.empty() && FullyChecked(folder); folder = FolderOf(folder + kAll))
      top = folder + kAll;
    if (!top.empty() && top != entry) Add(top);
  } catch (...) {
    FPaths->EndUpdate();
    throw;
  }
  FPaths->EndUpdate();
}

void TNsSelectionList::Remove(const WideString& Path) {
  WideString entry = Path;
  if (!Normalize(entry)) return;
  bool via = false;
  WideString cover;
  const TNsSelectionState state = RawState(entry, via, &cover);
  if (state == SS::ssUnChecked) return;
  FPaths->BeginUpdate();
  try {
    if (state == SS::ssChecked && via) {
      // The covering folder gives way to entries for everything beside the
      // path, level by level up to it; each folder on the way loses its
      // checked state.
      WideString current = entry;
      Integer folders = 0;
      for (WideString folder = FolderOf(current); !folder.empty(); folder = FolderOf(current)) {
        for (const auto& c : Children(folder)) {
          const WideString e = EntryOf(folder, c);
          // Skipping current leaves out the removed path on the first level and the folder just
          // split on the next ones; adding that folder again would cover the removed path once
          // more.
          if (e != current && !IsEntry(e)) FPaths->Add(e);
        }
        ++folders;
        current = folder + kAll;
        if (current == cover) break;
      }
      FFolderCount -= folders;
      // Only the removed path is subtracted. The cover is then deleted without a size change,
      // because its other contents are still selected through the new entries.
      if (CountSizes) QueueSize(entry, -1);
      const Integer at = FPaths->IndexOf(cover);
      if (at >= 0) DeleteEntry(at, false);
    } else if (state == SS::ssChecked) {
      const WideString parent = FolderOf(entry);
      bool parentVia = false;
      if (!parent.empty() && RawState(parent + kAll, parentVia) == SS::ssChecked && !parentVia && CountSizes)
        QueueSize(parent, -1);
      DeleteEntry(FPaths->IndexOf(entry), true);
    } else if (state == SS::ssGrayed) {
      // A grayed folder has no entry of its own, so removing it means removing the entries below
      // it.
      RemoveChildren(entry);
    }
  } catch (...) {
    FPaths->EndUpdate();
    throw;
  }
  FPaths->EndUpdate();
}

// A PIDL without a path gives empty text, which Normalize rejects, so nothing is added.
void TNsSelectionList::AddPidl(PCItemIDList Pidl) { Add(PidlToPath(Pidl)); }
void TNsSelectionList::RemovePidl(PCItemIDList Pidl) { Remove(PidlToPath(Pidl)); }

void TNsSelectionList::RenamePath(const WideString& OldPath, const WideString& NewPath) {
  const WideString oldPath = PathOf(OldPath), newPath = PathOf(NewPath);
  const WideString prefix = IncludeTrailingPathDelimiter(oldPath);
  FPaths->BeginUpdate();
  for (Integer i = 0; i < FPaths->Count(); ++i) {
    // A copy, because SetStrings replaces the text that a reference would point to.
    const WideString e = FPaths->Strings(i);
    if (e == oldPath)
      FPaths->SetStrings(i, newPath);
    else if (StartsWith(e, prefix))
      FPaths->SetStrings(i, IncludeTrailingPathDelimiter(newPath) + e.substr(prefix.size()));
  }
  FPaths->EndUpdate();
}

// The totals are reset together with the queue, as a sum lacking its cancelled parts would mean
// nothing.
void TNsSelectionList::CancelCalculations() {
  GlobalWorkerPool()->CancelWorkItems(this, nullptr, nullptr);
  FTotalBytes = 0;
  FFileCount = FFolderCount = 0;
}

// Old measurements are cancelled first so they can't reach the new totals. Each path goes through
// Add, so missing ones are dropped and full folders merged; a null List just empties the
// selection.
void TNsSelectionList::SetPaths(TStringList* List) {
  CancelCalculations();
  FPaths->BeginUpdate();
  FPaths->Clear();
  for (Integer i = 0; List && i < List->Count(); ++i) Add(List->Strings(i));
  FPaths->EndUpdate();
}

// From another selection list only the paths are taken over; options and handlers stay, and sizes
// are measured anew if CountSizes is set.
void TNsSelectionList::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TNsSelectionList*>(Source)) {
    SetPaths(other->Paths());
    return;
  }
  TNsBaseSelectionList::Assign(Source);
}

void TNsSelectionList::Clear() {
  CancelCalculations();
  TNsBaseSelectionList::Clear();
}

// Sends the one refresh that stands for those held back during the batch.
void TNsSelectionList::EndBatch() {
  FInBatch = false;
  Changed();
}

// A batch holds back only the broadcast to the linked controls; OnChange still fires for each
// change.
void TNsSelectionList::Changed() {
  if (OnChange) OnChange(this);
  if (auto* link = dynamic_cast<TNsShellLink*>(Owner()); link && !FInBatch) link->BroadcastRefreshIncremental(nullptr);
}
