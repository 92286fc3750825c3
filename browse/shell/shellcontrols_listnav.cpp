// The shell file list's navigation, history and refresh after changes on
// disk: deletions act at once, everything else waits for a burst to end.
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/dateutils.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

namespace {

std::string PidlKey(PCItemIDList Pidl) {
  return std::string(reinterpret_cast<const char*>(Pidl), PidlSize(Pidl));
}

}  // namespace

void TNsShellList::NotifyFolderChanged() {
  ClearSelection();
  if (FDroppedNames) FDroppedNames->Clear();
  if (!FNavigatingHistory && FNavigator->FolderPidl()) FHistory->Add(FNavigator->CopyFolderIDList());
  if (FShellLink && !Loading()) {
    TPidlGuard folder(FNavigator->CopyFolderIDList());
    FShellLink->BroadcastFolderChanged(this, folder.P);
  }
}

void TNsShellList::FolderChanged(PCItemIDList Pidl) {
  if (!Pidl) return;
  // The folder left is kept (a repeat of the current entry is ignored), and
  // so is the folder the link shows now: the current entry must be the
  // folder on screen, as after the list's own moves, or Back would skip the
  // folder just left and show the one before it.
  if (!FNavigatingHistory && FNavigator->FolderPidl()) FHistory->Add(FNavigator->CopyFolderIDList());
  try {
    FNavigator->SetFolderIDList(Pidl);
    if (!FNavigatingHistory) FHistory->Add(FNavigator->CopyFolderIDList());
    ClearSelection();
    FullRefresh();
  } catch (const Exception&) {
    Items()->Clear();
  }
}

void TNsShellList::ItemChanged(PCItemIDList Folder, PCItemIDList ItemPidl) {
  FolderChanged(Folder);
  SelectByPidl(ItemPidl);
}

bool TNsShellList::GoUp() {
  FNavigator->FolderAsObject();
  NotifyFolderChanged();
  FullRefresh();
  return true;
}

void TNsShellList::NavigateHistory(Integer N) {
  FNavigatingHistory = true;
  try {
    if (N < 0)
      FHistory->Back(-N);
    else
      FHistory->Forward(N);
    if (PCItemIDList current = FHistory->Current()) {
      TPidlGuard copy(CopyPidl(current));
      FNavigator->SetFolderIDList(copy.P);
      NotifyFolderChanged();
      FullRefresh();
    }
  } catch (...) {
    FNavigatingHistory = false;
    throw;
  }
  FNavigatingHistory = false;
}

void TNsShellList::RestartRefreshTimer() {
  FRefreshTimer->SetEnabled(false);
  FRefreshTimer->SetEnabled(true);
}

void TNsShellList::AutoRefreshChanged(TObject*, TNotificationEvent Event, PCItemIDList Pidl1, PCItemIDList) {
  if (FSuppressChange) return;
  switch (Event) {
    case neDriveRemove:
    case neMediaRemove:
    case neNetShare:
    case neNetUnShare:
      FRefreshTimer->SetEnabled(false);
      FullRefresh();
      return;
    case neFileDelete:
    case neFolderDelete: {
      // Only a child of the shown folder leaves at once: the folder's own
      // deletion is the timer's to handle, and an item of the same name in
      // another folder is not this one.
      // A deletion that names nothing the namespace can place (the shown
      // folder itself, gone with its parent's view of it) is the timer's too.
      const IShellFolder& desktop = DesktopFolder();
      const Integer n = PidlItemCount(Pidl1);
      if (n == 0 || desktop->CompareIDs(0, Pidl1, FolderPidl()) == 0) {
        RestartRefreshTimer();
        return;
      }
      TPidlGuard parent(PidlFirstItems(Pidl1, n - 1));
      if (!parent.P || desktop->CompareIDs(0, parent.P, FolderPidl()) != 0) return;
      TPidlGuard last(LastItemOf(Pidl1));
      if (TNsShellListItem* item = FindItemByPidl(last.P)) {
        // A file cut here and moved away by another program leaves now: it
        // is reported as the incremental refresh reports the others.
        std::unique_ptr<TStringList> gone;
        if (item->Cut()) {
          gone = std::make_unique<TStringList>();
          gone->Add(GetItemPath(item));
        }
        item->Delete();
        if (gone) DoOperation(sopCut | sopRemove, gone.release(), u"");
      }
      return;
    }
    case neFileChange:
      if (FThumbnails && Pidl1 && WideCompareText(ExtractFileName(PidlToPath(Pidl1)), u"Thumbs.db") == 0)
        return;
      break;
    case neFolderUpdate:
      if (!SamePath(PidlToPath(Pidl1), Path())) return;
      break;
    default: break;
  }
  RestartRefreshTimer();
}

void TNsShellList::DelayedRefresh(TObject*) {
  FRefreshTimer->SetEnabled(false);
  if (SpecialFolder() == SF_FILESYSTEMFOLDER && !Path().empty() && !PathExists(Path()))
    SetSpecialFolder(SF_DRIVES);
  else
    RefreshIncremental();
}

void TNsShellList::RefreshIncremental() {
  if (Loading() || !Enabled() || FFilling) return;
  if (Items()->Count() > 500) {
    if (!IsEditing()) FullRefresh();
    return;
  }
  std::unordered_map<std::string, TNsShellListItem*> byPidl;
  for (Integer i = 0; i < Items()->Count(); ++i) {
    TNsShellListItem* item = GetItems()->GetItem(i);
    if (item->IsParentFolder()) continue;
    item->Seen = 0;
    byPidl.emplace(PidlKey(item->Pidl()), item);
  }
  FNavigator->SetFolderIDList(FNavigator->FolderPidl());
  // Pictures written in the last moments (17.28 s) get their thumbnails
  // again; they are filled after the enumeration, which filling would move.
  std::vector<TNsShellListItem*> rewritten;
  const TDateTime now = Now();
  bool added = false;
  Items()->BeginUpdate();
  try {
    while (FNavigator->NextObject()) {
      if (!AcceptsTreeObject()) continue;
      auto it = byPidl.find(PidlKey(FNavigator->ObjectPidl()));
      TNsShellListItem* item = it != byPidl.end() ? it->second : FindItemByPidl(FNavigator->ObjectPidl());
      if (item) {
        item->Seen = 1;
        if (FThumbnails && std::abs(now - FNavigator->ObjectTime()) <= 0.0002) rewritten.push_back(item);
      } else {
        // The list's filter may turn the object away.
        const Integer before = Items()->Count();
        AddCurrentObject(FDetails);
        added = added || Items()->Count() > before;
      }
    }
    for (TNsShellListItem* item : rewritten) FillItem(item);
  } catch (...) {
    Items()->EndUpdate();
    throw;
  }
  // Items shown cut that left the folder were pasted elsewhere: their paths
  // come from their PIDLs, read before the items go.
  auto gone = std::make_unique<TStringList>();
  for (Integer i = Items()->Count() - 1; i >= 0; --i) {
    TNsShellListItem* item = GetItems()->GetItem(i);
    if (item->IsParentFolder()) continue;
    if (item->Seen) {
      // Checks made elsewhere (the tree, another list) show here too.
      if (FCheckboxes && FShellLink) {
        TPidlGuard abs(ConcatPidls(FolderPidl(), item->Pidl()));
        UpdateCheckState(item, abs.P);
      }
      continue;
    }
    if (item->Cut()) gone->Insert(0, GetItemPath(item));
    item->Delete();
  }
  Items()->EndUpdate();
  // What arrived takes its place in the order the header shows, not the
  // end of the list; not under a caption being edited, whose box would be
  // left over another file.
  if (added && !IsEditing()) SortItems();
  if (gone->Count() > 0) DoOperation(sopCut | sopRemove, gone.release(), u"");
}

void TNsShellList::DoOperation(TNsShellOperations Ops, TStringList* Files, const WideString& Destination) {
  std::unique_ptr<TStringList> files(Files);
  if (Ops & sopDelete) {
    // Only what went: a delete the trash refused in part leaves the rest.
    Items()->BeginUpdate();
    for (Integer i = Items()->Count() - 1; i >= 0; --i) {
      TNsShellListItem* item = GetItems()->GetItem(i);
      if (item->Selected() && !item->IsParentFolder() && !PathExists(GetItemPath(item))) Items()->Delete(i);
    }
    Items()->EndUpdate();
    if (files)
      for (Integer i = files->Count() - 1; i >= 0; --i)
        if (PathExists(files->Strings(i))) files->Delete(i);
  }
  // A checked entry follows its file (or folder) to the new name.
  if ((Ops & sopRename) && FShellLink && FShellLink->SelectionList() && files && files->Count() > 0)
    FShellLink->SelectionList()->RenamePath(files->Strings(0), Destination);
  if (files && files->Count() > 0 && OnOperation) OnOperation(this, Ops, files.get(), Destination);
  files.reset();
  if ((Ops & (sopMove | sopDelete | sopRemove | sopRename)) && FShellLink) FShellLink->BroadcastRefreshIncremental(this);
}
