// The list view: the items, columns and notifications of the control; its
// window's widget (listview_host.cpp) shows and draws them.
#include "platform/ui/itemviews/listview.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "platform/base/strutils.h"
#include "platform/ui/itemviews/private/itemviews.h"
#include "platform/ui/itemviews/private/listviewhost.h"
#include "platform/ui/windows/private/native.h"

using namespace gtui;

namespace {
COLORREF Rgb(TColor C) { return static_cast<COLORREF>(ColorToRGB(C)); }
}  // namespace

// Access from the items to the host of their list's window.
struct TListViewAccess {
  // Answers null once the list's destructor has set FDestroying, so item and column code that
  // still runs during teardown finds no widget to update. Callers must therefore test the answer
  // each time, even where the window was there a moment ago.
  static TListViewHost* Host(const TCustomListView* LV) {
    return LV && !LV->FDestroying ? NativeOf<TListViewHost>(LV->FHandle) : nullptr;
  }
};

namespace {
TListViewHost* HostOf(const TCustomListView* LV) { return TListViewAccess::Host(LV); }
}  // namespace

// ---------------------------------------------------------------- TListColumn(s)

TListColumn::TListColumn(TListColumns* AOwner) : FOwner(AOwner) {}

void TListColumn::SetCaption(const WideString& Value) {
  FCaption = Value;
  FOwner->Changed();
}

Integer TListColumn::Width() const { return FWidth; }

// A negative width is stored as 0. There is no test for an equal value, so setting the same width
// again still reports a change.
void TListColumn::SetWidth(Integer Value) {
  FWidth = std::max(0, Value);
  FOwner->Changed();
}

void TListColumn::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  FOwner->Changed();
}

// A column keeps no stored position, unlike a list item, so deleting a column needs no
// renumbering. The price is a linear search, and -1 for a column its owner does not hold.
Integer TListColumn::Index() const {
  for (Integer i = 0; i < FOwner->Count(); ++i)
    if (FOwner->FItems[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

TListColumns::~TListColumns() = default;

// The column is already in FItems when the owner hears of the change. The pointer returned stays
// valid as the vector grows, because the vector holds the columns through unique_ptr.
TListColumn* TListColumns::Add() {
  FItems.push_back(std::make_unique<TListColumn>(this));
  Changed();
  return FItems.back().get();
}

TListColumn* TListColumns::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

void TListColumns::Delete(Integer Index) {
  // Called only for its range check: it throws EListError before erase could be given an iterator
  // outside the vector.
  Items(Index);
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TListColumns::Clear() {
  FItems.clear();
  Changed();
}

// A call without a matching BeginUpdate is ignored. Three Add calls inside one bracket lead to a
// single ColumnsChanged here, and a bracket in which nothing changed leads to none.
void TListColumns::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) {
    FChanged = false;
    FOwner->ColumnsChanged();
  }
}

void TListColumns::Changed() {
  if (FUpdateCount > 0) {
    FChanged = true;
    return;
  }
  FOwner->ColumnsChanged();
}

// ---------------------------------------------------------------- TListItem

TListItem::TListItem(TListItems* AOwner) : FOwner(AOwner) {}

TListItem::~TListItem() = default;

TCustomListView* TListItem::ListView() const { return FOwner->Owner(); }

// FIndex is written by TListItems::Renumber, so this costs no search. It is -1 once the item has
// been taken out of the list.
Integer TListItem::Index() const { return FIndex; }

// After the notification only LV is used, not the item, since the change handler is free to do
// things to the list. The sort comes last because it can give this item another index, and the
// notification identifies the item by index.
void TListItem::SetCaption(const WideString& Value) {
  if (FCaption == Value) return;
  TCustomListView* LV = ListView();
  FCaption = Value;
  LV->ItemChanged(this, LVIF_TEXT, FState);
  if (LV->FSortType == stText || LV->FSortType == stBoth) LV->AlphaSort();
}

// The list of texts is made on first use, so even reading the sub-items creates it. It belongs to
// the item, and its OnChange captures the item's address without outliving it.
TStrings* TListItem::SubItems() {
  if (!FSubItems) {
    FSubItems = std::make_unique<TStringList>();
    FSubItems->OnChange = [this](TObject*) { SubItemsChanged(); };
  }
  return FSubItems.get();
}

// A changed sub-item only repaints the row. No LVN_ITEMCHANGED goes out, so OnChange does not run
// as it does for the caption.
void TListItem::SubItemsChanged() { ListView()->RepaintItem(this); }

// Unlike the overlay and state indexes below, which only repaint, this one is also reported as
// LVIF_IMAGE and reaches OnChange as ctImage.
void TListItem::SetImageIndex(TImageIndex Value) {
  if (FImageIndex == Value) return;
  FImageIndex = Value;
  ListView()->ItemChanged(this, LVIF_IMAGE, FState);
}

void TListItem::SetOverlayIndex(TImageIndex Value) {
  if (FOverlayIndex == Value) return;
  FOverlayIndex = Value;
  ListView()->RepaintItem(this);
}

void TListItem::SetStateIndex(TImageIndex Value) {
  if (FStateIndex == Value) return;
  FStateIndex = Value;
  ListView()->RepaintItem(this);
}

void TListItem::SetSelected(bool Value) { SetState(LVIS_SELECTED, Value); }
void TListItem::SetFocused(bool Value) { SetState(LVIS_FOCUSED, Value); }
void TListItem::SetCut(bool Value) { SetState(LVIS_CUT, Value); }
void TListItem::SetDropTarget(bool Value) { SetState(LVIS_DROPHILITED, Value); }

// Works out the wanted state and leaves storing it to ItemStateChanging, which first asks the
// handlers. Selected() can therefore still be false after SetSelected(true), if the change was
// refused. An item outside the list (FIndex below 0) ignores the call.
void TListItem::SetState(UINT Mask, bool Value) {
  const UINT New = Value ? (FState | Mask) : (FState & ~Mask);
  if (New == FState || FIndex < 0) return;
  ListView()->ItemStateChanging(this, New);
}

// Sends no notification and does not repaint. With a data-dependent sort type each call sorts the
// whole list, even for an unchanged value, so filling many items is cheaper with sorting off.
void TListItem::SetData(void* Value) {
  FData = Value;
  TCustomListView* LV = ListView();
  if (LV->FSortType == stData || LV->FSortType == stBoth) LV->AlphaSort();
}

void TListItem::Delete() { FOwner->Delete(Index()); }

// The test against Model->Rows matters inside an update bracket: items added there have an index,
// but the model gets its rows only when the bracket ends. With PartialOK, any overlap with the
// viewport counts as visible and nothing scrolls.
void TListItem::MakeVisible(bool PartialOK) {
  TListViewHost* H = HostOf(ListView());
  if (!H || !H->View || FIndex >= H->Model->Rows) return;
  const QModelIndex I = H->Model->index(FIndex, 0, {});
  const QRect R = H->View->visualRect(I);
  if (PartialOK && R.intersects(H->View->viewport()->rect())) return;
  H->View->scrollTo(I, QAbstractItemView::EnsureVisible);
}

// QRect::right() and bottom() name the last pixel inside, while TRect ends one past it. A part
// starting at 10 and 5 wide has right() 14 and becomes Left 10, Right 15. A part that does not
// exist gives an empty TRect.
TRect TListItem::DisplayRect(TDisplayCode Code) const {
  TListViewHost* H = HostOf(ListView());
  if (!H) return TRect();
  const TListViewHost::TParts P = H->PartsOf(FIndex);
  QRect R = Code == drIcon ? P.Icon : Code == drLabel ? P.Label : Code == drSelectBounds ? P.SelectBounds : P.Bounds;
  if (R.isNull()) return TRect();
  return TRect(R.left(), R.top(), R.right() + 1, R.bottom() + 1);
}

// Creates the window if there is none, scrolls the row fully into view and gives the view the
// keyboard before starting the edit. Success is read back from EditingRow, so a start that did not
// take hold answers false.
bool TListItem::EditCaption() {
  TCustomListView* LV = ListView();
  LV->HandleNeeded();
  TListViewHost* H = HostOf(LV);
  if (!H || !H->View || FIndex >= H->Model->Rows) return false;
  MakeVisible(false);
  H->View->setFocus();
  const QModelIndex I = H->Model->index(FIndex, 0, {});
  if (H->ReportView) H->ReportView->StartEdit(I);
  if (H->IconView) H->IconView->StartEdit(I);
  return H->EditingRow == FIndex;
}

void TListItem::CancelEdit() {
  TListViewHost* H = HostOf(ListView());
  if (!H || H->EditingRow != FIndex) return;
  if (H->ReportView) H->ReportView->CancelEditing();
  if (H->IconView) H->IconView->CancelEditing();
}

void TListItem::Update() { ListView()->RepaintItem(this); }

// ---------------------------------------------------------------- TListItems

TListItems::~TListItems() {
  // Items still present here are deleted without ItemRemoving, so OnDeletion does not run for
  // them. A program that frees Data in that handler has to clear the list earlier.
  for (TListItem* I : FItems) delete I;
}

TListItem* TListItems::Add() { return Insert(Count()); }

// The index is clamped, so 99 in a list of three items inserts at 3. The item is numbered before
// ItemInserted, which passes FIndex to the model and the notification. OnInsert runs before the
// caller has the item, so it sees an empty caption.
TListItem* TListItems::Insert(Integer Index) {
  Index = std::clamp<Integer>(Index, 0, Count());
  TListItem* Item = FOwner->CreateListItem();
  FItems.insert(FItems.begin() + Index, Item);
  Renumber(static_cast<size_t>(Index));
  FOwner->ItemInserted(Item);
  return Item;
}

TListItem* TListItems::Item(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

// Answers from the stored index, without a search. Null and items of another list give -1.
Integer TListItems::IndexOf(const TListItem* Value) const {
  return Value && Value->FOwner == this ? Value->FIndex : -1;
}

// Deletion handlers run first, while the item is still in its place and can be looked up by index.
// Only after that is the row taken out, the rest renumbered and the item freed.
void TListItems::Delete(Integer Index) {
  TListItem* Item = this->Item(Index);
  FOwner->ItemRemoving(Item);
  Index = Item->FIndex;  // a deletion handler may have moved things
  if (Index < 0 || Index >= Count() || FItems[static_cast<size_t>(Index)] != Item) return;
  // Inside an update bracket the model is not told row by row. FStructureChanged makes EndUpdate
  // reset it as a whole instead.
  TListViewHost* H = FUpdateCount > 0 ? nullptr : HostOf(FOwner);
  if (FUpdateCount > 0) FStructureChanged = true;
  // Qt item models need a removal announced before the data changes and closed after it, so the
  // erase and the renumbering stay between these two calls.
  if (H) H->Model->BeginRemoveRow(Index);
  FItems.erase(FItems.begin() + Index);
  Renumber(static_cast<size_t>(Index));
  if (H) H->Model->EndRemoveRow();
  // With the index at -1, a state or caption change made by a derived item's destructor is no
  // longer reported to the list.
  Item->FIndex = -1;
  delete Item;
}

// Deletes from the end, so no remaining item has to be renumbered, and the bracket turns all
// removals into one model reset. Each item still sends its own deletion notification. A handler
// that throws must not leave the update count raised, hence the catch.
void TListItems::Clear() {
  BeginUpdate();
  try {
    while (Count() > 0) Delete(Count() - 1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TListItems::BeginUpdate() { ++FUpdateCount; }

// Brackets nest: after two BeginUpdate calls the first EndUpdate takes the count from 2 to 1 and
// returns, and the second reaches 0 and resets the model if items were added, removed or sorted. A
// surplus call is ignored.
void TListItems::EndUpdate() {
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (FStructureChanged) {
    FStructureChanged = false;
    FOwner->StructureChanged();
  }
}

// Keeps the rule that FItems[i]->FIndex equals i. Code that inserts, erases or sorts must call
// this from the first place that moved, before anything looks an item up by its index.
void TListItems::Renumber(size_t From) {
  for (size_t i = From; i < FItems.size(); ++i) FItems[i]->FIndex = static_cast<Integer>(i);
}

// ---------------------------------------------------------------- TCustomListView

TCustomListView::TCustomListView(TComponent* AOwner)
    : TWinControl(AOwner),
      FItems(std::make_unique<TListItems>(this)),
      FColumns(std::make_unique<TListColumns>(this)),
      FCanvas(std::make_unique<TCanvas>()) {
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csOpaque};
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  SetBounds(0, 0, 250, 150);
  // Each image slot has its own link, so one image list can serve two slots and leave one of them
  // while still reporting changes for the other.
  for (auto& Link : FImageLinks) {
    Link = std::make_unique<TChangeLink>();
    Link->OnChange = [this](TObject*) { ImageListChanged(); };
  }
}

TCustomListView::~TCustomListView() {
  // Must come first: from here HostOf answers null and state changes are stored without
  // notifications. The next line has to use NativeOf directly for the same reason.
  FDestroying = true;
  if (TListViewHost* H = NativeOf<TListViewHost>(FHandle)) H->LV = nullptr;
  if (FHeaderHandle) DestroyWindow(std::exchange(FHeaderHandle, nullptr));
  // The image lists keep plain pointers to this object's links, so each link is withdrawn while it
  // still exists.
  ChangeImages(FSmallImages, nullptr, LVSIL_SMALL);
  ChangeImages(FLargeImages, nullptr, LVSIL_NORMAL);
  ChangeImages(FStateImages, nullptr, LVSIL_STATE);
}

// Field is the member itself, passed by reference, so Used already sees the new value. If one list
// fills the small and large slots and the small one is cleared, the small link is withdrawn but
// the free notification stays, because FLargeImages still names the list.
void TCustomListView::ChangeImages(TCustomImageList*& Field, TCustomImageList* Value, UINT Slot) {
  if (Field == Value) return;
  TCustomImageList* Old = Field;
  Field = Value;
  FImageHandles[Slot] = Value ? Value->Handle() : nullptr;
  auto Used = [this](TCustomImageList* L) { return L == FSmallImages || L == FLargeImages || L == FStateImages; };
  // A list in two slots stays linked until it leaves both.
  TChangeLink* Link = FImageLinks[Slot].get();
  if (Old) {
    Old->UnRegisterChanges(Link);
    if (!Used(Old)) Old->RemoveFreeNotification(this);
  }
  if (Value) {
    Value->RegisterChanges(Link);
    Value->FreeNotification(this);
  }
}

void TCustomListView::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // An image list that goes away leaves the list without it, never with a dangling one.
  bool Changed = false;
  // The order must follow the slot numbers LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE, because the
  // loop uses one index for this array and for FImageHandles. It does not stop at the first match,
  // as one list may fill several slots.
  TCustomImageList** Fields[] = {&FLargeImages, &FSmallImages, &FStateImages};
  for (UINT Slot = 0; Slot <= LVSIL_STATE; ++Slot)
    if (*Fields[Slot] && *Fields[Slot] == AComponent) {
      *Fields[Slot] = nullptr;
      FImageHandles[Slot] = nullptr;
      Changed = true;
    }
  if (Changed && !FDestroying) ImageListChanged();
}

HIMAGELIST TCustomListView::ImageListFor(UINT Kind) const { return Kind <= LVSIL_STATE ? FImageHandles[Kind] : nullptr; }

// The handler may supply a function that makes a derived item. Left empty, it gives a plain
// TListItem. The item is not in the list yet and has no valid index until Insert numbers it.
TListItem* TCustomListView::CreateListItem() {
  TListItemClass Class;
  if (OnCreateItemClass) OnCreateItemClass(this, Class);
  return Class ? Class(FItems.get()) : new TListItem(FItems.get());
}

// Sent through the window, so a procedure that subclasses it sees the notification before CNNotify
// does. The result carries the handlers' answer; for LVN_ITEMCHANGING nonzero means refused.
LRESULT TCustomListView::Notify(NMHDR& Header) {
  Header.hwndFrom = FHandle;
  if (!FHandle) {
    // Without a window the notification still reaches the control's own handling.
    TMessage M{CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Header), 0};
    WindowProc(M);
    return M.Result;
  }
  return SendMessage(FHandle, CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Header));
}

// Every change of selection, focus, cut or drop state passes here: ask the handlers, clear the
// state from other items where only one may have it, store the bits, bring the Qt view into line,
// then report. Handlers can run at several of these points, so the item is checked again after
// them.
void TCustomListView::ItemStateChanging(TListItem* Item, UINT NewState) {
  if (FDestroying) {
    Item->FState = NewState;
    return;
  }
  const UINT Old = Item->FState;
  const Integer Index = Item->FIndex;
  // Compares addresses only and never reads through Item, which a handler may have deleted. An
  // item that moved to another index also counts as gone, and the change is dropped.
  auto Alive = [&] { return Index < FItems->Count() && FItems->FItems[static_cast<size_t>(Index)] == Item; };
  NMLISTVIEW N;
  N.hdr.code = LVN_ITEMCHANGING;
  N.iItem = Item->FIndex;
  N.uOldState = Old;
  N.uNewState = NewState;
  N.uChanged = LVIF_STATE;
  N.lParam = reinterpret_cast<LPARAM>(Item);
  if (Notify(N.hdr) != 0) {
    // Refused: the view shows the item as it was.
    if (TListViewHost* H = HostOf(this); H && Alive()) H->SyncItemToQt(Index);
    return;
  }
  if (!Alive()) return;
  // A single-selection list keeps one selected and one focused item.
  if ((NewState & ~Old & LVIS_SELECTED) && !FMultiSelect && FSelCount > 0)
    for (TListItem* Other : FItems->FItems)
      if (Other != Item && Other->Selected()) Other->SetSelected(false);
  // Focus stays unique even in a multi-selection list. The previous item loses it through the same
  // path, with its own notifications.
  if (NewState & ~Old & LVIS_FOCUSED)
    if (TListItem* F = ItemFocused(); F && F != Item) F->SetFocused(false);
  if (!Alive()) return;
  // Only the bits this call set out to change are written. With Old 0 and NewState 2 (selected), a
  // handler that meanwhile set 1 (focused) makes Now 1; the changed bit is 2, so the state becomes
  // 3 and the focus survives.
  const UINT Now = Item->FState;
  Item->FState = (Now & ~(Old ^ NewState)) | (NewState & (Old ^ NewState));
  // Compared with Now and not with Old, so a selection already made by a handler is not counted
  // twice. Selected() and ClearSelection rely on this count.
  if ((Item->FState ^ Now) & LVIS_SELECTED) FSelCount += Item->Selected() ? 1 : -1;
  if (TListViewHost* H = HostOf(this)) {
    H->SyncItemToQt(Item->FIndex);
    H->Model->RowChanged(Item->FIndex);
  }
  ItemChanged(Item, LVIF_STATE, Now);
}

// A pure state change skips the repaint, as ItemStateChanging has already told the model. Items
// outside the list are not reported.
void TCustomListView::ItemChanged(TListItem* Item, UINT Changed, UINT OldState) {
  if (FDestroying || Item->FIndex < 0) return;
  if (Changed != LVIF_STATE) RepaintItem(Item);
  NMLISTVIEW N;
  N.hdr.code = LVN_ITEMCHANGED;
  N.iItem = Item->FIndex;
  N.uOldState = OldState;
  N.uNewState = Item->FState;
  N.uChanged = Changed;
  N.lParam = reinterpret_cast<LPARAM>(Item);
  Notify(N.hdr);
}

// The PaintingRow test stops a handler that alters an item while its row is being drawn from
// asking for that row again. During an update bracket nothing is sent, since the model's rows may
// not match the items.
void TCustomListView::RepaintItem(const TListItem* Item) {
  TListViewHost* H = HostOf(this);
  if (!H || !Item || Item->FIndex < 0 || H->PaintingRow == Item->FIndex) return;
  if (FItems->FUpdateCount > 0) return;
  H->Model->RowChanged(Item->FIndex);
}

void TCustomListView::ItemInserted(TListItem* Item) {
  if (FItems->FUpdateCount > 0) {
    FItems->FStructureChanged = true;
  } else if (TListViewHost* H = HostOf(this)) {
    H->Model->InsertRow(Item->FIndex);
  }
  NMLISTVIEW N;
  N.hdr.code = LVN_FIRST - 2;  // LVN_INSERTITEM
  N.iItem = Item->FIndex;
  N.lParam = reinterpret_cast<LPARAM>(Item);
  Notify(N.hdr);
}

// The item is still in the list here, so handlers can read it. The edit has to be cancelled before
// EditingRow is reset, because CancelEdit acts only while that row equals the item's index.
void TCustomListView::ItemRemoving(TListItem* Item) {
  if (Item->Selected()) --FSelCount;
  if (TListViewHost* H = HostOf(this); H && H->EditingRow == Item->FIndex) {
    Item->CancelEdit();
    H->EditingRow = -1;
  }
  if (FDestroying) return;
  NMLISTVIEW N;
  N.hdr.code = LVN_DELETEITEM;
  N.iItem = Item->FIndex;
  N.lParam = reinterpret_cast<LPARAM>(Item);
  Notify(N.hdr);
}

// Resetting a model makes Qt drop its selection, so the selection is sent again from the items,
// which hold the real state.
void TCustomListView::StructureChanged() {
  if (TListViewHost* H = HostOf(this)) {
    H->Model->Reset();
    H->SyncSelectionToQt();
  }
}

void TCustomListView::ColumnsChanged() {
  if (TListViewHost* H = HostOf(this)) H->SyncColumns();
}

// Reads the handles again, because an image list may have been given another one. A slot without
// an image list object keeps the handle LVM_SETIMAGELIST put there. The layout is redone since the
// image size may differ.
void TCustomListView::ImageListChanged() {
  if (FSmallImages) FImageHandles[LVSIL_SMALL] = FSmallImages->Handle();
  if (FLargeImages) FImageHandles[LVSIL_NORMAL] = FLargeImages->Handle();
  if (FStateImages) FImageHandles[LVSIL_STATE] = FStateImages->Handle();
  if (TListViewHost* H = HostOf(this)) {
    H->ApplyOptions();
    if (H->View) {
      H->View->doItemsLayout();
      H->View->viewport()->update();
    }
  }
}

void TCustomListView::SetSmallImages(TCustomImageList* Value) {
  ChangeImages(FSmallImages, Value, LVSIL_SMALL);
  ImageListChanged();
}

void TCustomListView::SetLargeImages(TCustomImageList* Value) {
  ChangeImages(FLargeImages, Value, LVSIL_NORMAL);
  ImageListChanged();
}

void TCustomListView::SetStateImages(TCustomImageList* Value) {
  ChangeImages(FStateImages, Value, LVSIL_STATE);
  ImageListChanged();
}

void TCustomListView::SetViewStyle(TViewStyle Value) {
  if (FViewStyle == Value) return;
  FViewStyle = Value;
  if (TListViewHost* H = HostOf(this)) H->MakeView();
}

void TCustomListView::SetMultiSelect(bool Value) {
  FMultiSelect = Value;
  if (TListViewHost* H = HostOf(this)) H->ApplyOptions();
}

// FRowSelect and the LVS_EX_FULLROWSELECT bit say the same thing and must change together;
// LVM_SETEXTENDEDLISTVIEWSTYLE keeps them in step from the other side.
void TCustomListView::SetRowSelect(bool Value) {
  FRowSelect = Value;
  FExStyle = Value ? (FExStyle | LVS_EX_FULLROWSELECT) : (FExStyle & ~LVS_EX_FULLROWSELECT);
  Invalidate();
}

void TCustomListView::SetReadOnly(bool Value) {
  FReadOnly = Value;
  if (TListViewHost* H = HostOf(this)) H->ApplyOptions();
}

void TCustomListView::SetHideSelection(bool Value) {
  FHideSelection = Value;
  Invalidate();
}

void TCustomListView::SetShowColumnHeaders(bool Value) {
  FShowColumnHeaders = Value;
  if (TListViewHost* H = HostOf(this)) H->ApplyOptions();
}

void TCustomListView::SetSortType(TSortType Value) {
  if (FSortType == Value) return;
  FSortType = Value;
  if (Value != stNone) AlphaSort();
}

TListItem* TCustomListView::Selected() const {
  if (FSelCount <= 0) return nullptr;
  for (TListItem* I : FItems->FItems)
    if (I->Selected()) return I;
  return nullptr;
}

// Clears first, also in a multi-selection list, so an already selected item is deselected and
// selected again, with handlers hearing both.
void TCustomListView::SetSelected(TListItem* Value) {
  ClearSelection();
  if (Value) Value->SetSelected(true);
}

TListItem* TCustomListView::ItemFocused() const {
  for (TListItem* I : FItems->FItems)
    if (I->Focused()) return I;
  return nullptr;
}

void TCustomListView::SetItemFocused(TListItem* Value) {
  if (Value) {
    Value->SetFocused(true);
  } else if (TListItem* F = ItemFocused()) {
    F->SetFocused(false);
  }
}

// Walks a copy, because handlers run by SetSelected may insert or sort items and so disturb a walk
// over the list's own vector. A refused change leaves its item selected.
void TCustomListView::ClearSelection() {
  for (TListItem* I : std::vector<TListItem*>(FItems->FItems)) {
    if (FSelCount <= 0) break;
    if (I->FIndex >= 0 && I->Selected()) I->SetSelected(false);
  }
}

void TCustomListView::SelectAll() {
  if (!FMultiSelect) return;
  for (TListItem* I : std::vector<TListItem*>(FItems->FItems))
    if (I->FIndex >= 0) I->SetSelected(true);
}

// Searches forward without wrapping, whatever direction is given. An item at index 4 starts the
// search at 5, null starts it at 0. All requested states must be present, so an empty set matches
// the very next item.
TListItem* TCustomListView::GetNextItem(TListItem* StartItem, TSearchDirection, TItemStates States) const {
  UINT Mask = 0;
  if (States.Contains(isCut)) Mask |= LVIS_CUT;
  if (States.Contains(isDropHilited)) Mask |= LVIS_DROPHILITED;
  if (States.Contains(isFocused)) Mask |= LVIS_FOCUSED;
  if (States.Contains(isSelected)) Mask |= LVIS_SELECTED;
  const Integer Start = StartItem ? StartItem->FIndex + 1 : 0;
  for (Integer i = std::max<Integer>(0, Start); i < FItems->Count(); ++i) {
    TListItem* I = FItems->FItems[static_cast<size_t>(i)];
    if ((I->FState & Mask) == Mask) return I;
  }
  return nullptr;
}

TListItem* TCustomListView::GetItemAt(Integer X, Integer Y) {
  int Row = -1;
  TListViewHost* H = HostOf(this);
  if (!H || !(H->HitTest(QPoint(X, Y), Row) & LVHT_ONITEM)) return nullptr;
  return Row >= 0 && Row < FItems->Count() ? FItems->Item(Row) : nullptr;
}

// Asks through the window message, so a subclassing procedure can take part in the hit test.
THitTests TCustomListView::GetHitTestInfoAt(Integer X, Integer Y) {
  LVHITTESTINFO Info;
  Info.pt = TPoint(X, Y);
  Perform(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Info));
  THitTests R;
  const UINT F = Info.flags;
  if (F & LVHT_NOWHERE) R.Include(htNowhere);
  if (F & LVHT_ONITEMICON) R.Include(htOnIcon);
  if (F & LVHT_ONITEMLABEL) R.Include(htOnLabel);
  // The same bit means "above" when no item was hit.
  if (F & LVHT_ONITEMSTATEICON) R.Include(Info.iItem >= 0 ? htOnStateIcon : htAbove);
  if (F & LVHT_ONITEM && Info.iItem >= 0) R.Include(htOnItem);
  if (F & LVHT_BELOW) R.Include(htBelow);
  if (F & LVHT_TORIGHT) R.Include(htToRight);
  if (F & LVHT_TOLEFT) R.Include(htToLeft);
  return R;
}

TListItem* TCustomListView::TopItem() {
  const LRESULT I = Perform(LVM_GETTOPINDEX, 0, 0);
  return I >= 0 && I < FItems->Count() ? FItems->Item(static_cast<Integer>(I)) : nullptr;
}

Integer TCustomListView::VisibleRowCount() { return static_cast<Integer>(Perform(LVM_GETCOUNTPERPAGE, 0, 0)); }

// DX and DY are added to the scroll bars' values, in the units each bar uses. Qt limits the result
// to the bar's range, so too large a step stops at the end.
void TCustomListView::Scroll(Integer DX, Integer DY) {
  TListViewHost* H = HostOf(this);
  if (!H || !H->View) return;
  if (DX) H->View->horizontalScrollBar()->setValue(H->View->horizontalScrollBar()->value() + DX);
  if (DY) H->View->verticalScrollBar()->setValue(H->View->verticalScrollBar()->value() + DY);
}

void TCustomListView::Arrange(TListArrangement) {
  if (TListViewHost* H = HostOf(this); H && H->View) H->View->doItemsLayout();
}

// Both ends are limited to existing items: -3 to 100 in a list of five repaints rows 0 to 4.
void TCustomListView::UpdateItems(Integer FirstIndex, Integer LastIndex) {
  TListViewHost* H = HostOf(this);
  if (!H) return;
  for (Integer i = std::max(0, FirstIndex); i <= LastIndex && i < FItems->Count(); ++i) H->Model->RowChanged(i);
}

bool TCustomListView::AlphaSort() { return CustomSort(nullptr, 0); }

// A negative result puts A before B. R starts at 0, so an OnCompare handler that leaves it alone
// declares the two equal; without a handler the captions are compared by WideCompareText.
bool TCustomListView::CustomSort(const TLVCompare& SortProc, LPARAM Data) {
  if (SortProc) {
    SortWith([&](TListItem* A, TListItem* B) { return SortProc(A, B, Data); });
  } else {
    SortWith([&](TListItem* A, TListItem* B) {
      Integer R = 0;
      if (OnCompare)
        OnCompare(this, A, B, static_cast<Integer>(Data), R);
      else
        R = WideCompareText(A->Caption(), B->Caption());
      return R;
    });
  }
  return true;
}

// Equal items keep their order. Compare runs while the list's own vector is being sorted, so it
// must not add, remove or move items, and its answers must be consistent. Indexes are renewed
// before the view hears of the new order, as the selection is passed on by row.
void TCustomListView::SortWith(const std::function<Integer(TListItem*, TListItem*)>& Compare) {
  std::vector<TListItem*>& V = FItems->FItems;
  std::stable_sort(V.begin(), V.end(), [&](TListItem* A, TListItem* B) { return Compare(A, B) < 0; });
  FItems->Renumber(0);
  if (FItems->FUpdateCount > 0) {
    FItems->FStructureChanged = true;
    return;
  }
  if (TListViewHost* H = HostOf(this)) {
    H->Model->Reordered();
    H->SyncSelectionToQt();
  }
}

bool TCustomListView::IsEditing() const {
  TListViewHost* H = HostOf(this);
  return H && H->EditingRow >= 0;
}

bool TCustomListView::CanChange(TListItem* Item, Integer Change) {
  bool Allow = true;
  if (OnChanging) OnChanging(this, Item, static_cast<TItemChange>(Change), Allow);
  return Allow;
}

void TCustomListView::Change(TListItem* Item, Integer Change) {
  if (OnChange) OnChange(this, Item, static_cast<TItemChange>(Change));
}

// Read-only wins: OnEditing is not asked then and cannot allow the edit.
bool TCustomListView::CanEdit(TListItem* Item) {
  bool Allow = !FReadOnly;
  if (Allow && OnEditing) OnEditing(this, Item, Allow);
  return Allow;
}

// No text means the edit was given up, and the caption stays. OnEdited receives a copy it may
// alter, and the altered text becomes the caption.
void TCustomListView::Edit(const LVITEMW& Item) {
  if (!Item.pszText || Item.iItem < 0 || Item.iItem >= FItems->Count()) return;
  TListItem* It = FItems->Item(Item.iItem);
  WideString S(Item.pszText);
  if (OnEdited) OnEdited(this, It, S);
  if (It->FIndex >= 0) It->SetCaption(S);
}

void TCustomListView::ColClick(TListColumn* Column) {
  if (OnColumnClick) OnColumnClick(this, Column);
}

void TCustomListView::Delete(TListItem* Item) {
  if (OnDeletion) OnDeletion(this, Item);
}

void TCustomListView::InsertItem(TListItem* Item) {
  if (OnInsert) OnInsert(this, Item);
}

void TCustomListView::GetImageIndex(TListItem* Item) {
  if (OnGetImageIndex) OnGetImageIndex(this, Item);
}

bool TCustomListView::IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage) {
  return Target == dtItem && Stage == cdPrePaint && static_cast<bool>(OnCustomDrawItem);
}

bool TCustomListView::CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage) {
  bool DefaultDraw = true;
  if (Stage == cdPrePaint && OnCustomDrawItem) OnCustomDrawItem(this, Item, State, DefaultDraw);
  return DefaultDraw;
}

// The control's end of Notify: turns each notification into a virtual method and its event. Items
// are looked up by index with a range check, so an index that fits no item leaves the result at 0.
void TCustomListView::CNNotify(TMessage& M) {
  auto* H = reinterpret_cast<NMHDR*>(M.LParam);
  M.Result = 0;
  if (!H) return;
  auto ItemAt = [this](Integer I) { return I >= 0 && I < FItems->Count() ? FItems->Item(I) : nullptr; };
  switch (H->code) {
    case LVN_ITEMCHANGING: {
      auto* N = reinterpret_cast<NMLISTVIEW*>(H);
      if (TListItem* I = ItemAt(N->iItem))
        M.Result = CanChange(I, N->uChanged == LVIF_TEXT ? ctText : N->uChanged == LVIF_IMAGE ? ctImage : ctState) ? 0 : 1;
      break;
    }
    case LVN_ITEMCHANGED: {
      auto* N = reinterpret_cast<NMLISTVIEW*>(H);
      TListItem* I = ItemAt(N->iItem);
      if (!I) break;
      Change(I, N->uChanged == LVIF_TEXT ? ctText : N->uChanged == LVIF_IMAGE ? ctImage : ctState);
      // A handler may have deleted the item.
      if (ItemAt(N->iItem) != I) break;
      // Runs only when the selected bit itself flipped. States 1 and 3 differ in bit 2, so gaining
      // selection on a focused item counts, while a mere change of focus does not.
      if (N->uChanged == LVIF_STATE && ((N->uOldState ^ N->uNewState) & LVIS_SELECTED) && OnSelectItem)
        OnSelectItem(this, I, (N->uNewState & LVIS_SELECTED) != 0);
      break;
    }
    case LVN_FIRST - 2: {  // LVN_INSERTITEM
      if (TListItem* I = ItemAt(reinterpret_cast<NMLISTVIEW*>(H)->iItem)) InsertItem(I);
      break;
    }
    case LVN_DELETEITEM: {
      if (TListItem* I = ItemAt(reinterpret_cast<NMLISTVIEW*>(H)->iItem)) Delete(I);
      break;
    }
    case LVN_COLUMNCLICK: {
      const Integer C = reinterpret_cast<NMLISTVIEW*>(H)->iSubItem;
      if (C >= 0 && C < FColumns->Count()) ColClick(FColumns->Items(C));
      break;
    }
    case LVN_GETDISPINFOW: {
      auto* D = reinterpret_cast<NMLVDISPINFOW*>(H);
      if (TListItem* I = ItemAt(D->item.iItem); I && (D->item.mask & LVIF_IMAGE)) {
        // The handler runs first because it answers by setting the item's ImageIndex, which is
        // then read back for the drawing code.
        GetImageIndex(I);
        D->item.iImage = I->FIndex >= 0 ? I->ImageIndex() : -1;
      }
      break;
    }
    case LVN_BEGINLABELEDITW: {
      TListItem* I = ItemAt(reinterpret_cast<NMLVDISPINFOW*>(H)->item.iItem);
      M.Result = I && CanEdit(I) ? 0 : 1;
      break;
    }
    case LVN_ENDLABELEDITW: Edit(reinterpret_cast<NMLVDISPINFOW*>(H)->item); break;
    case NM_CUSTOMDRAW: {
      auto* CD = reinterpret_cast<NMLVCUSTOMDRAW*>(H);
      // Drawing starts with one question for the whole list. Only if a handler is set does the
      // answer ask for a further notification per item, which arrives in the branch below.
      if (CD->nmcd.dwDrawStage == CDDS_PREPAINT) {
        M.Result = IsCustomDrawn(dtItem, cdPrePaint) ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
      } else if (CD->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        TListItem* I = ItemAt(static_cast<Integer>(CD->nmcd.dwItemSpec));
        if (!I) break;
        TCustomDrawState S;
        if (CD->nmcd.uItemState & CDIS_SELECTED) S.Include(cdsSelected);
        if (CD->nmcd.uItemState & CDIS_FOCUS) S.Include(cdsFocused);
        // A colour is passed on only if the handler changed it. Otherwise the colours already in
        // the structure stand, such as those chosen for a selected row.
        const TColor FontBefore = FCanvas->Font()->Color(), BrushBefore = FCanvas->Brush()->Color();
        if (!CustomDrawItem(I, S, cdPrePaint)) {
          M.Result = CDRF_SKIPDEFAULT;
        } else {
          if (FCanvas->Font()->Color() != FontBefore) CD->clrText = Rgb(FCanvas->Font()->Color());
          if (FCanvas->Brush()->Color() != BrushBefore) CD->clrTextBk = Rgb(FCanvas->Brush()->Color());
          M.Result = CDRF_NEWFONT;
        }
      }
      break;
    }
    default: break;
  }
}

// Handled is assumed true and cleared only in the default case, where Dispatch goes on to the
// inherited handling. A case that answers 0 or FALSE has still dealt with its message.
LRESULT TCustomListView::HandleListMessage(TMessage& M, bool& Handled) {
  Handled = true;
  TListViewHost* H = HostOf(this);
  switch (M.Msg) {
    case LVM_SETBKCOLOR:
      if (static_cast<COLORREF>(M.LParam) != CLR_NONE) SetColor(static_cast<TColor>(M.LParam));
      return TRUE;
    case LVM_SETTEXTBKCOLOR:
      FTextBkColor = static_cast<COLORREF>(M.LParam);
      Invalidate();
      return TRUE;
    // Changes only the raw handle and answers the previous one. The image list object of the slot,
    // if any, stays set, and its next change puts its own handle back.
    case LVM_SETIMAGELIST: {
      if (M.WParam > LVSIL_STATE) return 0;
      HIMAGELIST Old = FImageHandles[M.WParam];
      FImageHandles[M.WParam] = reinterpret_cast<HIMAGELIST>(M.LParam);
      if (H) {
        H->ApplyOptions();
        if (H->View) H->View->doItemsLayout();
        Invalidate();
      }
      return reinterpret_cast<LRESULT>(Old);
    }
    case LVM_GETITEMCOUNT: return FItems->Count();
    case LVM_GETNEXTITEM: {
      const Integer Start = static_cast<Integer>(static_cast<intptr_t>(M.WParam));
      TItemStates S;
      if (M.LParam & LVNI_CUT) S.Include(isCut);
      if (M.LParam & LVNI_DROPHILITED) S.Include(isDropHilited);
      if (M.LParam & LVNI_FOCUSED) S.Include(isFocused);
      if (M.LParam & LVNI_SELECTED) S.Include(isSelected);
      TListItem* I = GetNextItem(Start >= 0 && Start < FItems->Count() ? FItems->Item(Start) : nullptr, TSearchDirection::sdAll, S);
      return I ? I->FIndex : -1;
    }
    case LVM_GETITEMRECT: {
      auto* R = reinterpret_cast<TRect*>(M.LParam);
      const Integer Index = static_cast<Integer>(M.WParam);
      if (!R || Index < 0 || Index >= FItems->Count()) return FALSE;
      // The caller passes the wanted part in Left of the same rectangle that receives the answer,
      // so it has to be read before the rectangle is overwritten.
      const Integer Code = R->Left;
      *R = FItems->Item(Index)->DisplayRect(Code == LVIR_ICON ? drIcon : Code == LVIR_LABEL ? drLabel
                                            : Code == LVIR_SELECTBOUNDS ? drSelectBounds : drBounds);
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* Info = reinterpret_cast<LVHITTESTINFO*>(M.LParam);
      if (!Info) return -1;
      int Row = -1;
      Info->flags = H ? H->HitTest(QPoint(Info->pt.X, Info->pt.Y), Row) : LVHT_NOWHERE;
      Info->iItem = Row;
      Info->iSubItem = 0;
      return Row;
    }
    case LVM_ENSUREVISIBLE: {
      const Integer Index = static_cast<Integer>(M.WParam);
      if (Index < 0 || Index >= FItems->Count()) return FALSE;
      FItems->Item(Index)->MakeVisible(M.LParam != 0);
      return TRUE;
    }
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(FHeaderHandle);
    case LVM_GETTOPINDEX: {
      if (!H || !H->View) return 0;
      // Probes a point just inside the viewport's corner. Where no item lies there the answer is
      // 0, which TopItem checks against the count.
      const QModelIndex I = H->View->indexAt(QPoint(2, 1));
      return I.isValid() ? I.row() : 0;
    }
    case LVM_GETCOUNTPERPAGE: {
      if (!H || !H->View) return 0;
      if (FViewStyle == vsIcon || FViewStyle == vsSmallIcon) return FItems->Count();
      // Counts whole rows: a viewport 205 high with rows of 20 gives 10. The inner limit prevents
      // a division by zero, the outer one gives at least one row.
      return std::max<Integer>(1, H->View->viewport()->height() / std::max<Integer>(1, H->RowHeight()));
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD Old = FExStyle;
      // A mask of 0 means all bits. With style 0x21, mask 0x20 and value 0 the new style is 0x01:
      // only bits in the mask change.
      const DWORD Mask = M.WParam ? static_cast<DWORD>(M.WParam) : 0xFFFFFFFFu;
      FExStyle = (FExStyle & ~Mask) | (static_cast<DWORD>(M.LParam) & Mask);
      FRowSelect = (FExStyle & LVS_EX_FULLROWSELECT) != 0;
      Invalidate();
      return Old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return FExStyle;
    case LVM_SETBKIMAGEW: {
      auto* B = reinterpret_cast<const LVBKIMAGEW*>(M.LParam);
      if (!B || !H) return FALSE;
      // The low two bits of the flags choose the source. An image that cannot be read returns
      // before Background is assigned, so the former picture and its placement stay.
      if ((B->ulFlags & 0x3) == LVBKIF_SOURCE_NONE) {
        H->Background = QImage();
      } else if ((B->ulFlags & 0x3) == LVBKIF_SOURCE_HBITMAP && B->hbm) {
        // A copy of the caller's bitmap: nothing passes through a file.
        QImage Img = ImageOfBitmap(B->hbm, 8192);
        if (Img.isNull()) return FALSE;
        H->Background = std::move(Img);
      } else if ((B->ulFlags & 0x3) == LVBKIF_SOURCE_URL && B->pszImage) {
        QImage Img(QString::fromUtf16(B->pszImage));
        if (Img.isNull()) return FALSE;
        H->Background = Img.convertToFormat(QImage::Format_RGB32);
      } else {
        return FALSE;
      }
      H->BackgroundFlags = B->ulFlags;
      H->BackgroundX = std::clamp(B->xOffsetPercent, 0, 100);
      H->BackgroundY = std::clamp(B->yOffsetPercent, 0, 100);
      if (H->View) H->View->viewport()->update();
      return TRUE;
    }
    default: Handled = false; return 0;
  }
}

void TCustomListView::Dispatch(TMessage& M) {
  // The window goes, also with its parent's and without DestroyWnd; its Qt
  // views may outlive this control until the next event pass: they must no
  // longer reach the control or its items.
  if (M.Msg == WM_NCDESTROY)
    if (TListViewHost* H = NativeOf<TListViewHost>(FHandle)) {
      H->EditingRow = -1;
      H->LV = nullptr;
    }
  if (M.Msg == CN_NOTIFY) {
    CNNotify(M);
    return;
  }
  if (M.Msg == WM_GETDLGCODE) {
    // While a caption is edited Enter and Escape end the editing only.
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (IsEditing() ? LRESULT(DLGC_WANTALLKEYS) : LRESULT(0));
    return;
  }
  // List messages are offered to HandleListMessage before the inherited handling. One it does not
  // know falls through, so M.Result is written only when it was handled.
  if ((M.Msg >= LVM_FIRST && M.Msg < LVM_FIRST + 0x100)) {
    bool Handled = false;
    LRESULT R = HandleListMessage(M, Handled);
    if (Handled) {
      M.Result = R;
      return;
    }
  }
  TWinControl::Dispatch(M);
}

// Answers header messages from the columns themselves, as the header window holds no data of its
// own. The result stays 0 for an index past the last column or a missing structure.
void TCustomListView::HeaderProc(TMessage& M) {
  M.Result = 0;
  auto Column = [this](WPARAM I) {
    return static_cast<Integer>(I) < FColumns->Count() ? FColumns->Items(static_cast<Integer>(I)) : nullptr;
  };
  switch (M.Msg) {
    case HDM_GETITEMCOUNT: M.Result = FColumns->Count(); return;
    case HDM_GETITEMW: {
      auto* Item = reinterpret_cast<HDITEMW*>(M.LParam);
      TListColumn* C = Column(M.WParam);
      if (!Item || !C) return;
      if (Item->mask & HDI_FORMAT)
        Item->fmt = HDF_STRING | C->FHeaderFormat |
                    (C->FAlignment == taRightJustify ? HDF_RIGHT : C->FAlignment == taCenter ? HDF_CENTER : HDF_LEFT);
      if (Item->mask & HDI_WIDTH) Item->cxy = C->Width();
      if (Item->mask & HDI_BITMAP) Item->hbm = C->FHeaderBitmap;
      if ((Item->mask & HDI_TEXT) && Item->pszText && Item->cchTextMax > 0) {
        // One place is kept for the closing zero. With cchTextMax 5 an eight-letter caption gives
        // N = 4: four letters and the zero at index 4.
        const size_t N = std::min(C->FCaption.size(), static_cast<size_t>(Item->cchTextMax - 1));
        std::copy_n(C->FCaption.begin(), N, Item->pszText);
        Item->pszText[N] = 0;
      }
      M.Result = TRUE;
      return;
    }
    case HDM_SETITEMW: {
      auto* Item = reinterpret_cast<const HDITEMW*>(M.LParam);
      TListColumn* C = Column(M.WParam);
      if (!Item || !C) return;
      if (Item->mask & HDI_FORMAT) {
        // Only the sort arrows and bitmap flags are kept as format. Alignment goes to FAlignment,
        // and HDM_GETITEMW puts the two together again.
        C->FHeaderFormat = Item->fmt & (HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
        const Integer J = Item->fmt & HDF_JUSTIFYMASK;
        C->FAlignment = J == HDF_RIGHT ? taRightJustify : J == HDF_CENTER ? taCenter : taLeftJustify;
      }
      if (Item->mask & HDI_BITMAP) C->FHeaderBitmap = Item->hbm;
      if (Item->mask & HDI_WIDTH) C->FWidth = std::max(0, Item->cxy);
      if ((Item->mask & HDI_TEXT) && Item->pszText) C->FCaption = Item->pszText;
      // The fields were written directly instead of through the setters, so the view is brought up
      // to date once here, however many values the message changed.
      if (TListViewHost* H = HostOf(this)) {
        if (Item->mask & (HDI_WIDTH | HDI_TEXT)) H->SyncColumns();
        H->SyncHeaderLook();
      }
      M.Result = TRUE;
      return;
    }
    case HDM_GETITEMRECT: {
      auto* R = reinterpret_cast<TRect*>(M.LParam);
      TListViewHost* H = HostOf(this);
      if (!R || !H || !H->ReportView || static_cast<Integer>(M.WParam) >= H->ReportView->header()->count()) return;
      // The section's viewport position includes horizontal scrolling, so Left can be negative for
      // a column scrolled partly out.
      QHeaderView* HV = H->ReportView->header();
      const int I = static_cast<int>(M.WParam);
      *R = TRect(HV->sectionViewportPosition(I), 0, HV->sectionViewportPosition(I) + HV->sectionSize(I), HV->height());
      M.Result = TRUE;
      return;
    }
    default: M.Result = DefWindowProc(FHeaderHandle, M.Msg, M.WParam, M.LParam); return;
  }
}

void TCustomListView::CreateWindowHandle(const TCreateParams& P) {
  // The order matters: the host becomes the native window and FHandle is set before MakeView runs,
  // and the header handle must exist before the parent notification carries it.
  auto* Host = new TListViewHost(this);
  Host->setFocusPolicy(Qt::StrongFocus);
  CreateNativeWindow(P, Host, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  Host->MakeView();
  // The header has a window of its own for its messages; the shell list
  // subclasses it when told of its creation.
  FHeaderHandle = AllocateHWnd([this](TMessage& M) { HeaderProc(M); });
  Perform(WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, 0), reinterpret_cast<LPARAM>(FHeaderHandle));
}

void TCustomListView::DestroyWnd() {
  // The host is cut off from the control before the inherited code destroys the window, so views
  // that live a little longer no longer reach its items.
  if (TListViewHost* H = NativeOf<TListViewHost>(FHandle)) {
    if (H->EditingRow >= 0) H->EditingRow = -1;
    H->LV = nullptr;
  }
  if (FHeaderHandle) {
    HWND Header = FHeaderHandle;
    // Cleared before DestroyWindow, so code run by messages during the destruction finds no header
    // handle.
    FHeaderHandle = nullptr;
    DestroyWindow(Header);
  }
  TWinControl::DestroyWnd();
}

// The host widget gets the font first, then the options and the layout are redone, because row
// heights may depend on it.
void TCustomListView::FontChanged() {
  TWinControl::FontChanged();
  if (TListViewHost* H = HostOf(this)) {
    H->setFont(ToQFont(FFont.get()));
    H->ApplyOptions();
    if (H->View) H->View->doItemsLayout();
  }
}

void TCustomListView::ColorChanged() {
  TWinControl::ColorChanged();
  if (TListViewHost* H = HostOf(this)) H->ApplyOptions();
}

// ---------------------------------------------------------------- subclassing

TWndMethod SubclassWindow(HWND Wnd, const TWndMethod& NewProc) {
  TWindow* W = Lookup(Wnd);
  // Null means nothing was replaced. Otherwise the caller keeps the returned procedure: the new
  // one has to pass on the messages it does not handle, and a second call with the old procedure
  // puts it back.
  if (!W || !NewProc) return nullptr;
  TWndMethod Old = W->Proc;
  W->Proc = NewProc;
  return Old;
}
