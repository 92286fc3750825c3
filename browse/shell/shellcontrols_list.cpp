// The shell file list: properties, filling, columns, sorting, the selected
// names, and icons filled in as rows show.
#include "browse/shell/shellcontrols_list.h"

#include <algorithm>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/windows/forms.h"

namespace {

constexpr Cardinal kGhosted = 0x8000;  // SFGAO_GHOSTED

}  // namespace

using nsshell::IsRecycleBinName;
using nsshell::TBusyCursor;

// The navigator is one shared cursor. Enumeration, name lookup and FillItem each move it to an
// object and then ask about that object, so a caller must set the object again after calling a
// method that moves it.
TNsShellList::TNsShellList(TComponent* AOwner)
    : TCustomListView(AOwner),
      FNavigator(std::make_unique<TShellNavigator>(nullptr)),
      FSmallImagesList(std::make_unique<TNsSystemImageList>(nullptr)),
      FLargeImagesList(std::make_unique<TNsSystemImageList>(nullptr)),
      FHistory(std::make_unique<TPidlHistory>()),
      FNotifier(std::make_unique<TNsShellChangeNotifier>(nullptr)),
      FRefreshTimer(std::make_unique<TTimer>(nullptr)),
      FTypedItems(Items()),
      FThumbnailImageList(std::make_unique<TImageList>(96, 96, nullptr)),
      FColumnWidthMemory(size_t(SF_COUNT)) {
  for (auto& kind : FColumnWidthMemory) kind.fill(0);
  FLargeImagesList->SetSize(si_large);
  FThumbnailImageList->SetMasked(false);
  FBackgroundImage->OnChange = [this](TObject*) { ApplyBackgroundImage(); };
  TNsSystemImageList::MakeImageList32Bit(FThumbnailImageList.get());
  FNavigator->SetLoaded();
  FNavigator->ShowErrorMessages = false;
  SetViewStyle(vsReport);
  SetMultiSelect(true);
  SetAllocBy(32);
  SetAutoArrange(true);
  SetLargeImages(FLargeImagesList.get());

  // The notifier is set up while it is off, and SetAutomaticRefresh switches it on at the end,
  // once its callback and the timer's are in place.
  FNotifier->SetEnabledValue(false);
  FNotifier->SetRecursive(false);
  FNotifier->SetEventFilter(NeBit(neFileChange) | NeBit(neFileCreate) | NeBit(neFileDelete) | NeBit(neFileRename) |
                            NeBit(neDriveAdd) | NeBit(neDriveRemove) | NeBit(neShellDriveAdd) |
                            NeBit(neMediaInsert) | NeBit(neMediaRemove) | NeBit(neFolderCreate) |
                            NeBit(neFolderDelete) | NeBit(neFolderRename) | NeBit(neFolderUpdate) |
                            NeBit(neNetShare) | NeBit(neNetUnShare));
  FNotifier->OnChangePidl = [this](TObject* Sender, TNotificationEvent Event, PCItemIDList P1, PCItemIDList P2) {
    AutoRefreshChanged(Sender, Event, P1, P2);
  };
  FRefreshTimer->SetEnabled(false);
  FRefreshTimer->SetInterval(300);
  FRefreshTimer->OnTimer = [this](TObject* Sender) { DelayedRefresh(Sender); };
  SetAutomaticRefresh(true);
}

// Teardown runs from the outside in: queued work, drag state, drop target and shell link go first,
// then the items, and only then the image lists they draw from.
TNsShellList::~TNsShellList() {
  CancelQueuedWork();
  ReleaseDragState();
  if (FDropRegistered && HandleAllocated()) RevokeDragDrop(Handle());
  FDropRegistered = false;
  if (FShellLink) FShellLink->UnregisterControl(this);
  FShellLink = nullptr;
  // Removing selected items can report changes. With this flag set, Change skips its own work and
  // leaves the selected names and the shell link alone.
  FSuppressChange = true;
  FRefreshTimer->SetEnabled(false);
  FNotifier->SetEnabledValue(false);
  // The items go while the image lists and the navigator still exist.
  Items()->Clear();
  // The base control is detached from the image lists here because the members that own them are
  // destroyed before the base class is.
  SetSmallImages(nullptr);
  SetLargeImages(nullptr);
  if (FCheckImages && StateImages() == FCheckImages.get()) SetStateImages(nullptr);
  CoTaskMemFree(FFolderPidlCache);
}

void TNsShellList::CancelQueuedWork() { GlobalWorkerPool()->CancelWorkItems(nullptr, this, nullptr); }

// Properties.

WideString TNsShellList::Path() { return Loading() ? FStoredPath : FNavigator->Folder(); }

// During loading the path is only remembered, and Loaded applies it later through this same
// method. Afterwards the navigator moves first, because FullRefresh lists whatever folder the
// navigator stands on.
void TNsShellList::SetPath(const WideString& Value) {
  if (Loading()) {
    FStoredPath = Value;
    Items()->Clear();
    return;
  }
  // The same path is ignored only when the list holds at least two items. With none or one, which
  // may be just the " .. " entry, setting it again refills the list.
  if (SamePath(Value, Path()) && Items()->Count() > 1) return;
  FNavigator->SetFolder(Value);
  NotifyFolderChanged();
  FullRefresh();
}

TNsShellFolder TNsShellList::SpecialFolder() {
  const TNsShellFolder f = FNavigator->SpecialFolder();
  // SF_DRIVES together with a non-empty path is reported as an ordinary file system folder.
  return f == SF_DRIVES && !Path().empty() ? SF_FILESYSTEMFOLDER : f;
}

void TNsShellList::SetSpecialFolder(TNsShellFolder Value) {
  // SF_FILESYSTEMFOLDER names no particular place, so the navigator stays where it is and the list
  // is just filled again. For other values the stored path is dropped, or Loaded would later go
  // there instead.
  if (Value != SF_FILESYSTEMFOLDER) {
    FNavigator->SetSpecialFolder(Value);
    FStoredPath.clear();
  }
  NotifyFolderChanged();
  FullRefresh();
}

void TNsShellList::SetFilter(const WideString& Value) {
  if (Value == FNavigator->Filter()) return;
  HandleNeeded();
  FNavigator->SetFilter(Value);
  FullRefresh();
}

void TNsShellList::SetFileSystemOnly(bool Value) {
  FNavigator->FileSystemOnly = Value;
  FullRefresh();
}

void TNsShellList::SetAutomaticRefresh(bool Value) {
  FNotifier->SetEnabledValue(Value);
  FAutomaticRefresh = Value;
  // A delayed refresh that is already pending is stopped too, not just new notifications.
  if (!Value) FRefreshTimer->SetEnabled(false);
}

void TNsShellList::SetDetails(bool Value) {
  if (FDetails == Value) return;
  FDetails = Value;
  FullRefresh();
}

void TNsShellList::SetShowFolders(bool Value) {
  if (FShowFolders == Value) return;
  FShowFolders = Value;
  FullRefresh();
}

void TNsShellList::SetShowParentFolder(bool Value) {
  if (FShowParentFolder == Value) return;
  FShowParentFolder = Value;
  FullRefresh();
}

void TNsShellList::SetShowOverlayIcons(bool Value) {
  if (FShowOverlayIcons == Value) return;
  FShowOverlayIcons = Value;
  FullRefresh();
}

void TNsShellList::SetOption(TOption O, bool Value) {
  // Option O is bit O of the word: for O = 3 the mask is 0x0008, set with "or" and cleared with
  // its complement. SetOptions then decides whether anything changed.
  SetOptions(Value ? Word(FOptions | (1u << O)) : Word(FOptions & ~(1u << O)));
}

void TNsShellList::SetOptions(Word Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  FNavigator->ShowErrorMessages = ShowErrorMessages();
  // With NoFillOnStartup the list stays empty until its window has been created once, so setting
  // options before that does not fill it. The designer is exempt.
  if (!(NoFillOnStartup() && !FWindowCreated && !ComponentState().Contains(csDesigning))) FullRefresh();
}

void TNsShellList::SetShellLink(TNsShellLink* Link) {
  if (Link == FShellLink) return;
  // The old link lets go before the new one takes over, so switching links does not leave the list
  // registered with both.
  if (FShellLink) FShellLink->UnregisterControl(this);
  FShellLink = Link;
  if (FShellLink) FShellLink->RegisterControl(this);
}

// Paths and names.

PCItemIDList TNsShellList::FolderPidl() {
  // Built on first use and kept until FullRefresh frees it. Callers borrow the pointer and must
  // not free it or hold it across a refresh.
  if (!FFolderPidlCache) FFolderPidlCache = FNavigator->CopyFolderIDList();
  return FFolderPidlCache;
}

// Items hold PIDLs relative to the folder, so the folder's PIDL is put in front before the path is
// asked for, and the answer is cached in the item. The parent entry has no PIDL and gives an empty
// path.
WideString TNsShellList::GetItemPath(TNsShellListItem* Item) {
  if (!Item) return {};
  if (Item->FPath.empty() && Item->Pidl()) {
    TPidlGuard abs(ConcatPidls(FolderPidl(), Item->Pidl()));
    Item->FPath = PidlToPath(abs.P);
  }
  return Item->FPath;
}

WideString TNsShellList::GetItemPathByIndex(Integer Index) { return GetItemPath(GetItems()->GetItem(Index)); }

// The names are collected on demand: a non-empty list counts as current, because Change empties it
// when the selection changes. The list stays owned by the control, and editing it selects the
// named items through ResetSelectedNames.
TStringList* TNsShellList::GetSelectedFiles() {
  if (!FSelectedNames) {
    FSelectedNames = std::make_unique<TStringList>();
    FSelectedNames->OnChange = [this](TObject* Sender) { ResetSelectedNames(Sender); };
  }
  if (SelCount() > 0 && FSelectedNames->Count() == 0) {
    const TNotifyEvent keep = FSelectedNames->OnChange;
    // Each Add would otherwise run ResetSelectedNames, which clears the very selection this loop
    // is reading. The handler is put back on the error path as well.
    FSelectedNames->OnChange = nullptr;
    try {
      for (Integer i = 0; i < Items()->Count(); ++i) {
        TNsShellListItem* item = GetItems()->GetItem(i);
        if (!item->Selected() || item->IsParentFolder()) continue;
        FNavigator->SetObjectIDList(item->Pidl());
        WideString name = FNavigator->ObjectName();
        // An object without an object name is listed under its display name.
        if (name.empty()) name = FNavigator->GetDisplayName();
        FSelectedNames->Add(name);
      }
    } catch (...) {
      FSelectedNames->OnChange = keep;
      throw;
    }
    FSelectedNames->OnChange = keep;
  } else if (SelCount() == 0 && FSelectedNames->Count() > 0) {
    FSelectedNames->Clear();
  }
  return FSelectedNames.get();
}

void TNsShellList::ResetSelectedNames(TObject*) {
  if (FSuppressChange) return;
  // Selecting items calls Change, which would empty FSelectedNames in the middle of this loop.
  // Both exits lower the flag again.
  FSuppressChange = true;
  try {
    ClearSelection();
    for (Integer i = 0; FSelectedNames && i < FSelectedNames->Count(); ++i) {
      try {
        FNavigator->SetObjectName(FSelectedNames->Strings(i));
      } catch (const EShellNavigatorError&) {
        // A name the navigator can't resolve, such as that of a file deleted meanwhile, is skipped
        // and the remaining names are still selected.
        continue;
      }
      SelectByPidl(FNavigator->ObjectPidl());
    }
  } catch (...) {
    FSuppressChange = false;
    throw;
  }
  FSuppressChange = false;
}

// Pidl must be relative to the list's folder. The shell compares it with each item in turn, since
// equal objects need not have identical bytes. The parent entry has no PIDL and is passed over;
// null means no match.
TNsShellListItem* TNsShellList::FindItemByPidl(PCItemIDList Pidl) {
  if (!Pidl) return nullptr;
  const IShellFolder& folder = FNavigator->ShellFolder();
  if (!folder) return nullptr;
  for (Integer i = 0; i < Items()->Count(); ++i) {
    TNsShellListItem* item = GetItems()->GetItem(i);
    if (item->Pidl() && folder->CompareIDs(0, Pidl, item->Pidl()) == 0) return item;
  }
  return nullptr;
}

// Adds to the selection without clearing it, so after several calls the last item found has the
// focus. An unknown PIDL changes nothing.
void TNsShellList::SelectByPidl(PCItemIDList Pidl) {
  TNsShellListItem* item = FindItemByPidl(Pidl);
  if (!item) return;
  item->SetSelected(true);
  item->SetFocused(true);
  item->MakeVisible(false);
}

void TNsShellList::SelectAll() { TCustomListView::SelectAll(); }

void TNsShellList::Change(TListItem* Item, Integer AChange) {
  if (!FSuppressChange) {
    if (FSelectedNames && FSelectedNames->Count() > 0) {
      // Clearing the names fires their OnChange. Without the flag ResetSelectedNames would answer
      // by clearing the selection the user has just made.
      FSuppressChange = true;
      FSelectedNames->Clear();
      FSuppressChange = false;
    }
    auto* item = static_cast<TNsShellListItem*>(Item);
    // The link hears only of a single selected object: the count must be one and the item itself
    // selected, which leaves out the report for an item losing its selection. The parent entry and
    // caption changes are not passed on.
    if (FShellLink && item->Selected() && SelCount() == 1 && !Loading() && !item->IsParentFolder() &&
        AChange != ctText)
      FShellLink->BroadcastItemChanged(this, FolderPidl(), item->Pidl());
  }
  TCustomListView::Change(Item, AChange);
}

TListItem* TNsShellList::CreateListItem() {
  TListItemClass cls;
  if (OnCreateItemClass) OnCreateItemClass(this, cls);
  if (!cls) return new TNsShellListItem(Items());
  TListItem* item = cls(Items());
  // The other methods cast items statically to TNsShellListItem, so a class from the handler that
  // does not derive from it is refused here, before it can enter the list.
  if (!dynamic_cast<TNsShellListItem*>(item)) {
    delete item;
    throw EInvalidArgument(
        u"Internal Error: TNsShellList.OnCreateNodeClass.ItemClass must inherit from TNsShellListItem.");
  }
  return item;
}

// Window and loading.

void TNsShellList::CreateWnd() {
  TCustomListView::CreateWnd();
  // The registration belonged to the previous window handle, so the flag is reset before the new
  // window registers. Otherwise RegisterAsDropTarget's test would take it as done.
  FDropRegistered = false;
  RegisterDropTarget();
  ApplyBackgroundImage();
  // The first window normally leaves filling to Loaded; only the designer fills here. A window
  // created again rejoins the link and is refilled, and FWindowCreated lets Loaded fill even with
  // NoFillOnStartup.
  if (!FWindowCreated) {
    SetSmallImages(FSmallImagesList.get());
    if (ComponentState().Contains(csDesigning)) FullRefresh();
    FWindowCreated = true;
  } else {
    if (FShellLink) FShellLink->RegisterControl(this);
    Loaded();
    FullRefresh();
  }
}

void TNsShellList::Loaded() {
  TCustomListView::Loaded();
  if (Items()->Count() == 0 && (!NoFillOnStartup() || ComponentState().Contains(csDesigning) || FWindowCreated)) {
    if (!FStoredPath.empty()) {
      // SetPath takes a reference, so the path is copied before the member is cleared; passing
      // FStoredPath itself would hand over an empty string.
      const WideString stored = FStoredPath;
      FStoredPath.clear();
      SetPath(stored);
    } else {
      FullRefresh();
    }
  }
  SetLargeImages(FThumbnails ? static_cast<TCustomImageList*>(FThumbnailImageList.get()) : FLargeImagesList.get());
}

// Filling.

bool TNsShellList::AcceptsTreeObject() {
  const Cardinal attr = FNavigator->GetAttributes(SFGAO_HIDDEN | SFGAO_FOLDER);
  const bool hidden = attr & SFGAO_HIDDEN;
  if (hidden && !ShowHidden()) return false;
  if (attr & SFGAO_FOLDER) {
    const TNsShellFolder kind = FindSpecialFolderIn(
        FNavigator->GetAbsoluteIDList(), NsFolderBit(SF_NETHOOD) | NsFolderBit(SF_NETWORK) | NsFolderBit(SF_BITBUCKET));
    if ((kind == SF_NETHOOD || kind == SF_NETWORK) && !ShowNethood()) return false;
    // A bin is known by its folder kind, or by its name if it is also hidden. A hidden
    // ".Trash-1000" is left out, while a visible folder of that name stays.
    if (!ShowRecycleBin() && (kind == SF_BITBUCKET || (hidden && IsRecycleBinName(FNavigator->ObjectName()))))
      return false;
  }
  return (attr & SFGAO_FOLDER) || ShowFiles();
}

void TNsShellList::AddCurrentObject(bool WithSubItems) {
  const bool folder = FNavigator->IsFolder();
  if (folder && !FShowFolders) return;
  if (!AcceptsTreeObject()) return;
  TNsShellListItem* item = GetItems()->Add();
  item->SetCaption(FNavigator->GetDisplayName());
  // The item takes over this copy and frees it in its destructor, so a later move of the navigator
  // does not affect it.
  item->SetPidl(FNavigator->CopyObjectIDList());
  item->SetFlag(0x02, folder);
  // Without a handler the column texts wait until FillItem needs them, which keeps filling a large
  // folder cheap. With one they are fetched now, so that the handler sees a complete row.
  if (!OnAddItem) return;
  if (WithSubItems) {
    // The list column's own shell column, also when some are not shown.
    for (Integer c = 1; c < FColumnCount && c < Integer(FShellColumnMap.size()); ++c) {
      WideString text;
      FNavigator->GetDetailsOf(FShellColumnMap[size_t(c)], false, text);
      item->SubItems()->Add(text);
    }
  }
  bool canAdd = true;
  OnAddItem(item, canAdd);
  // The handler's refusal comes after the item was added, so it is deleted again, and its PIDL
  // goes with it.
  if (!canAdd) item->Delete();
}

void TNsShellList::AddParentEntry() {
  if ((FShellLink && !FShellLink->AllowUp) || SpecialFolder() == SF_DESKTOP) return;
  TNsShellListItem* item = GetItems()->Add();
  item->SetCaption(u" .. ");
  // Flags 0x01 and 0x02 make it both parent entry and folder. It gets no PIDL, so code that uses
  // an item's PIDL has to test IsParentFolder or null first.
  item->SetFlag(0x01, true);
  item->SetFlag(0x02, true);
  // State image 1 is the unchecked, disabled box: the parent entry can't be checked.
  item->SetStateIndex(1);
  item->SetOverlayIndex(-1);
}

TAlignment TNsShellList::GetShellColumnInfo(Integer Column, Integer& Width) {
  return FNavigator->GetColumnInfo(Column, Width);
}

void TNsShellList::CreateColumns() {
  Columns()->BeginUpdate();
  try {
    // The widths on screen belong to the folder kind shown until now, so they are saved under the
    // old FColumnKind before it changes.
    auto& saved = FColumnWidthMemory[size_t(FColumnKind)];
    for (Integer i = 0; i < Columns()->Count() && i < 255; ++i) saved[size_t(i)] = Columns()->Items(i)->Width();
    FColumnKind = FNavigator->SpecialFolder();
    const auto& remembered = FColumnWidthMemory[size_t(FColumnKind)];
    Columns()->Clear();
    FShellColumnMap.clear();
    WideString header;
    bool more = FNavigator->GetDetailsOf(0, true, header);
    for (Integer c = 0; more; ++c) {
      Integer width = 0;
      const TAlignment align = GetShellColumnInfo(c, width);
      // Columns of width 0 are left out, so list and shell columns can differ. Shell widths 100, 0
      // and 80 give two list columns and the map {0, 2}: list column 1 shows shell column 2.
      if (width > 0) {
        TListColumn* col = Columns()->Add();
        col->SetCaption(header);
        col->SetAlignment(align);
        const Integer index = col->Index();
        // A remembered 0 means that no width was saved for this position, and the shell's own
        // width is used.
        col->SetWidth(index < 255 && remembered[size_t(index)] >= 1 ? remembered[size_t(index)] : width);
        FShellColumnMap.push_back(c);
      }
      if (!FDetails) break;
      // The shell gives no column count, so the loop ends when a header can't be had or is empty.
      more = FNavigator->GetDetailsOf(c + 1, true, header) && !header.empty();
    }
  } catch (...) {
    Columns()->EndUpdate();
    throw;
  }
  Columns()->EndUpdate();
  FColumnCount = Columns()->Count();
  if (OnCreateColumns) OnCreateColumns(this);
}

void TNsShellList::FullRefresh() {
  if (Loading() || !Enabled()) return;
  TBusyCursor busy;
  // Notifications stay off while the list is rebuilt. Both exits restore them from
  // FAutomaticRefresh, not from the state found here.
  FNotifier->SetEnabledValue(false);
  // Queued work names items by pointer, so it is withdrawn before the items are cleared.
  CancelQueuedWork();
  // The slots of the items about to go are freed with them.
  if (FThumbnails) ImageList_Remove(FThumbnailImageList->Handle(), -1);
  if (OnBeforeFullRefresh) OnBeforeFullRefresh(this);
  FFilling = true;
  TStringList keep;
  try {
    // The selection is carried over by name, as the items and their PIDLs are about to go. The
    // call also creates FSelectedNames, which the lines after the fill use without a test.
    keep.Assign(GetSelectedFiles());
    Items()->BeginUpdate();
    try {
      Items()->Clear();
      // The cached PIDL may be that of the previous folder. It has to go before SortItems, which
      // can reach FillItem and would join new items to the old folder.
      CoTaskMemFree(FFolderPidlCache);
      FFolderPidlCache = nullptr;
      if (ViewStyle() != vsReport) {
        FColumnCount = 1;
        // Outside the report view there is one column, standing for shell column 0, so SortItems
        // can use the map in every view.
        FShellColumnMap.assign(1, 0);
      } else {
        CreateColumns();
      }
      // A fresh enumeration of the folder as it is now.
      FNavigator->SetFolderIDList(FNavigator->FolderPidl());
      while (FNavigator->NextObject()) AddCurrentObject(FDetails);
      if (FShowParentFolder) AddParentEntry();
      SortItems();
      UpdateSortArrows();
    } catch (...) {
      Items()->EndUpdate();
      throw;
    }
    Items()->EndUpdate();
    FSelectedNames->Clear();
    // Assigning fires ResetSelectedNames, which selects the items again by name. It comes after
    // the fill because it searches the new items.
    FSelectedNames->Assign(&keep);
    if (OnPopulated) OnPopulated(this);
    if (OnPathChanged) OnPathChanged(this);
    if (FAutomaticRefresh) FNotifier->WatchPidl(FolderPidl());
  } catch (...) {
    FFilling = false;
    FNotifier->SetEnabledValue(FAutomaticRefresh);
    throw;
  }
  FFilling = false;
  FNotifier->SetEnabledValue(FAutomaticRefresh);
}

// Sorting.

void TNsShellList::SortItems() {
  // The new folder may have fewer columns than the last one; sorting then falls back to the first.
  if (FSortColumn >= FColumnCount) FSortColumn = 0;
  const Integer dir = FSortDescending ? -1 : 1;
  // The shell's order is used only without an OnCompare handler. With one, the texts are compared
  // first and the handler receives that result.
  const bool shellOrder = FSortColumn < FColumnCount && !OnCompare;
  // The shell counts its own columns: with the map {0, 2}, sorting by list column 1 asks for shell
  // column 2.
  const Integer shellColumn =
      FSortColumn < Integer(FShellColumnMap.size()) ? FShellColumnMap[size_t(FSortColumn)] : FSortColumn;
  const IShellFolder folder = FNavigator->ShellFolder();
  const bool report = ViewStyle() == vsReport;
  const Integer column = FSortColumn;
  CustomSort(
      [&](TListItem* I1, TListItem* I2, LPARAM) -> Integer {
        auto* a = static_cast<TNsShellListItem*>(I1);
        auto* b = static_cast<TNsShellListItem*>(I2);
        // Returned before the direction is applied, so the parent entry stays on top in descending
        // order too.
        if (a->IsParentFolder()) return -1;
        if (b->IsParentFolder()) return 1;
        if (shellOrder) {
          if (!folder) return 0;
          // The low 16 bits of the answer, signed, as the shell's result word.
          const int r = folder->CompareIDs(shellColumn, a->Pidl(), b->Pidl());
          // An answer of 0xFFFF reads as -1, and descending order turns it into 1.
          return Integer(int16_t(uint16_t(r & 0xFFFF))) * dir;
        }
        Integer r = 0;
        if (report && column > 0) {
          // Rows not shown yet may have no texts, so they are filled here for the comparison.
          // Sorting by a text column can therefore fill the whole list.
          if (a->SubItems()->Count() == 0) FillItem(a);
          if (b->SubItems()->Count() == 0) FillItem(b);
          const WideString ta = column - 1 < a->SubItems()->Count() ? a->SubItems()->Strings(column - 1) : u"";
          const WideString tb = column - 1 < b->SubItems()->Count() ? b->SubItems()->Strings(column - 1) : u"";
          r = WideCompareText(ta, tb) * dir;
        } else {
          r = CompareLogical(a->Caption(), b->Caption()) * dir;
        }
        // The result handed to the handler already has the sort direction applied.
        if (OnCompare) OnCompare(this, a, b, column, r);
        return r;
      },
      0);
}

// Choosing the current column again reverses the order; another column starts ascending.
void TNsShellList::SetSortColumn(Integer Column) {
  if (Column == FSortColumn)
    FSortDescending = !FSortDescending;
  else
    FSortDescending = false;
  FSortColumn = Column;
  SortItems();
  UpdateSortArrows();
}

void TNsShellList::ColClick(TListColumn* Column) {
  SetSortColumn(Column->Index());
  TCustomListView::ColClick(Column);
}

// Icons.

void TNsShellList::GetImageIndex(TListItem* Item) {
  // A negative index marks a row not filled yet, as after Reset. Icons and texts are thus fetched
  // only for rows that are displayed or needed for sorting.
  if (Item->ImageIndex() < 0) FillItem(static_cast<TNsShellListItem*>(Item));
  TCustomListView::GetImageIndex(Item);
}

void TNsShellList::FillItem(TNsShellListItem* Item) {
  // The parent entry has no PIDL to join, so abs stays null for it and both of its branches return
  // before abs is used.
  TPidlGuard abs(Item->IsParentFolder() ? nullptr : ConcatPidls(FolderPidl(), Item->Pidl()));
  const bool thumbnails = FThumbnails && ViewStyle() == vsIcon;
  if (Item->IsParentFolder() && thumbnails) {
    FillThumbnail(Item, nullptr);
    return;
  }
  if (Item->IsParentFolder()) {
    Item->SetImageIndex(TNsSystemImageList::GetFolderIconIndex(false));
    return;
  }
  FNavigator->SetObjectIDList(Item->Pidl());
  // Texts that AddCurrentObject or an earlier fill added are kept, not appended twice. Sub-item c
  // - 1 belongs to list column c, which is how SortItems reads them.
  if (ViewStyle() == vsReport && FDetails && Item->SubItems()->Count() == 0) {
    for (Integer c = 1; c < Columns()->Count() && c < Integer(FShellColumnMap.size()); ++c) {
      WideString text;
      FNavigator->GetDetailsOf(FShellColumnMap[size_t(c)], false, text);
      Item->SubItems()->Add(text);
    }
  }
  if (thumbnails) {
    FillThumbnail(Item, abs.P);
  } else {
    // A cheap placeholder now, the object's own icon from a worker.
    Item->SetImageIndex(Item->IsFolder() ? TNsSystemImageList::GetFolderIconIndex(false)
                                         : TNsSystemImageList::GetIconIndexOfExtension(
                                               ExtractFileExt(GetItemPath(Item)), si_small, false));
    // The work item gets its own copy of the PIDL, since abs ends with this call while the work
    // may still be waiting. Item is its key, by which the item's destructor withdraws it. The
    // number is the kind IconReady receives: 0 for the icon, 1 for the overlay.
    GlobalWorkerPool()->AddWorkItem(std::make_shared<TIconWorkItem>(CopyPidl(abs.P), 0, this, Item, this));
  }
  UpdateCheckState(Item, abs.P);
  if (FShowOverlayIcons) {
    GlobalWorkerPool()->AddWorkItem(std::make_shared<TIconWorkItem>(CopyPidl(abs.P), 1, this, Item, this));
    const Cardinal attr = FNavigator->GetAttributes(SFGAO_HIDDEN | kGhosted | SFGAO_COMPRESSED | SFGAO_ENCRYPTED);
    // Hidden objects show dimmed; a cut mark given before the item first
    // showed stays.
    if (attr & (SFGAO_HIDDEN | kGhosted)) Item->SetCut(true);
    // CustomDrawItem colours the name by these flags. They are recorded only when overlay icons
    // are shown and the matching colour option is on.
    Item->SetCompressed(ColorCompressed() && (attr & SFGAO_COMPRESSED));
    Item->SetEncrypted(ColorEncrypted() && (attr & SFGAO_ENCRYPTED));
  }
}

// Takes a worker's result for one item. OwnerKey is the item pointer given to the work item, and
// it can be used only because an item withdraws its work when destroyed. An Exception raised here
// is swallowed, so a failed update costs no more than one icon.
void TNsShellList::IconReady(Integer ImageIndex, Byte Kind, const void* OwnerKey) {
  // A result that arrives while the control has no window is dropped.
  if (!HandleAllocated()) return;
  try {
    ReselectDropped();
    auto* item = static_cast<TNsShellListItem*>(const_cast<void*>(OwnerKey));
    if (!item || ImageIndex < 0) return;
    // The index is set only if it differs, so a placeholder that was already right is not set
    // again.
    if (Kind == 0 && item->ImageIndex() != ImageIndex) item->SetImageIndex(ImageIndex);
    if (Kind == 1 && item->OverlayIndex() != ImageIndex) item->SetOverlayIndex(ImageIndex);
  } catch (const Exception&) {
  }
}
