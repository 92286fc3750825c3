// Views and their viewers: the viewer list kept in step with the item tree,
// the priority list, hints and what a viewer knows about its item.
#include "controls/toolbar/tbview.h"

#include <algorithm>

#include "controls/toolbar/tbacc.h"
#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbitemaction.h"
#include "platform/ui/windows/controls.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/menus/menus.h"

namespace {

const char* const IndexError = "Toolbar item index out of range";
const char* const ViewerNotFound = "An item viewer associated the specified item could not be found";

// Method tags of the view's two change listeners.
constexpr uintptr_t ItemChangedTag = 1;
constexpr uintptr_t ParentItemChangedTag = 2;

// Embedded groups nest down to this level; deeper sub-items get no viewers.
constexpr Integer MaxGroupLevel = 10;

// Arrow part of a split button in toolbar style.
constexpr Integer ToolbarComboArrowWidth = 11;

bool IsSeparator(const TTBItemViewer* V) { return V->Item()->ItemStyle().Contains(tisSeparator); }

}  // namespace

// ---------------------------------------------------------------- item kinds' viewers

TTBItemViewer* TTBCustomItem::CreateViewer(TTBView* View, Integer GroupLevel) {
  return new TTBItemViewer(View, this, GroupLevel);
}

TTBItemViewer* TTBSeparatorItem::CreateViewer(TTBView* View, Integer GroupLevel) {
  return new TTBSeparatorItemViewer(View, this, GroupLevel);
}

// ---------------------------------------------------------------- viewers

TTBItemViewer::TTBItemViewer(TTBView* AView, TTBCustomItem* AItem, Integer AGroupLevel)
    : FView(AView), FItem(AItem), FGroupLevel(AGroupLevel) {
  TBAddLiveObject();
}

// Clients may hold the accessibility object longer than the viewer lives, so it is cut loose here.
// Queued actions are cancelled before the viewer's memory goes, as they refer to it by pointer.
TTBItemViewer::~TTBItemViewer() {
  TBCancelQueuedViewerActions(this);
  DetachAccObjectOf(this);
  TBReleaseLiveObject();
}

// Nothing of the item runs here: the click is only noted on the root view as the way the menu loop
// ends. Returning true lets Execute raise the viewer's priority.
bool TTBItemViewer::DoExecute() {
  FView->EndModalWithClick(this);
  return true;
}

bool TTBItemViewer::Execute(bool GivePriority) {
  const bool Done = DoExecute();
  if (Done && GivePriority) FView->GivePriority(this);
  return Done;
}

void TTBItemViewer::Entering() {
  if (FItem->OnSelect) FItem->OnSelect(FItem, this, true);
}

void TTBItemViewer::Leaving() {
  if (FItem->OnSelect) FItem->OnSelect(FItem, this, false);
}

// Keeps the text before the first tab, so "Open\tCtrl+O" gives "Open". Without a tab, find returns
// npos and substr keeps the whole caption.
WideString TTBItemViewer::CaptionText() const {
  const WideString& C = FItem->Caption();
  return C.substr(0, C.find(u'\t'));
}

// X counts from the viewer's left edge. A plain item is all button and a pure submenu item has no
// button part. A toolbar-style combo 60 wide has an 11 wide arrow, so X = 48 is in the button part
// and X = 49 is not.
bool TTBItemViewer::InButtonPart(Integer X, Integer) {
  if (!FItem->ItemStyle().Contains(tisCombo)) return !FItem->ItemStyle().Contains(tisSubmenu);
  const Integer Arrow = IsToolbarStyle() ? ToolbarComboArrowWidth : GetSystemMetrics(SM_CXMENUCHECK);
  return X < BoundsRect.Width() - Arrow;
}

void TTBItemViewer::LosingCapture() { FView->InvalidateViewer(this); }

bool TTBItemViewer::UsesSameWidth() {
  const TTBItemOptions O = FItem->EffectiveOptions();
  return O.Contains(tboImageAboveCaption) && O.Contains(tboSameWidth) && IsToolbarSize();
}

// Outside toolbar size any non-empty caption shows. At toolbar size it needs a missing image or a
// display mode that asks for text. With tboImageAboveCaption the answer is true even for an empty
// caption.
bool TTBItemViewer::CaptionShown() {
  if (!CaptionText().empty() &&
      (!IsToolbarSize() || FItem->ImageIndex() < 0 || FItem->DisplayMode() == nbdmTextOnly ||
       FItem->DisplayMode() == nbdmImageAndText))
    return true;
  return FItem->EffectiveOptions().Contains(tboImageAboveCaption);
}

bool TTBItemViewer::ImageShown() {
  if (FItem->ImageIndex() < 0) return false;
  const TTBItemDisplayMode M = FItem->DisplayMode();
  return M == nbdmDefault || M == nbdmImageAndText || (M == nbdmTextOnlyInMenus && IsToolbarStyle());
}

bool TTBItemViewer::IsToolbarStyle() const {
  return FView->IsToolbar() || FItem->EffectiveOptions().Contains(tboToolbarStyle);
}

bool TTBItemViewer::IsToolbarSize() const {
  return FView->IsToolbar() || FItem->EffectiveOptions().Contains(tboToolbarSize);
}

bool TTBItemViewer::IsRotated() const {
  const TTBItemOptions O = FItem->EffectiveOptions();
  return FView->Orientation() == tbvoVertical && !O.Contains(tboNoRotation) && !O.Contains(tboImageAboveCaption);
}

// The order of the tests decides: a separator in a popup must be caught before the menu item test,
// and a submenu item on a menu bar is a menu item, not a button menu.
Integer TTBItemViewer::AccessibleRole() {
  if (dynamic_cast<TTBControlItem*>(FItem)) return 10;         // client
  if (IsSeparator(this)) return 21;                            // separator
  if (FView->IsPopup() || FView->Style().Contains(vstMenuBar)) return 12;  // menu item
  if (FItem->ItemStyle().Contains(tisSubmenu)) return 57;      // button menu
  return 43;                                                   // push button
}

bool TTBItemViewer::AccessibleValue(WideString&) { return false; }

// Goes from screen to client to viewer coordinates: client point (50, 12) with bounds starting at
// (40, 4) gives (10, 8). Without a window handle the first step is skipped and P is taken as
// client coordinates.
TPoint TTBItemViewer::ScreenToViewer(const TPoint& P) const {
  TPoint C = P;
  if (FView->Window() && FView->Window()->HandleAllocated()) ScreenToClient(FView->Window()->Handle(), &C);
  return TPoint(C.X - BoundsRect.Left, C.Y - BoundsRect.Top);
}

// ---------------------------------------------------------------- view life cycle

TTBView::TTBView(TComponent* AOwner, TTBView* AParentView, TTBCustomItem* AParentItem, TWinControl* AWindow,
                 bool AIsToolbar, bool ACustomizing, bool AUsePriorityList)
    : TComponent(AOwner),
      FCustomizing(ACustomizing),
      FIsPopup(!AIsToolbar),
      FIsToolbar(AIsToolbar),
      FParentView(AParentView),
      FParentItem(AParentItem),
      FUsePriorityList(AUsePriorityList),
      FWindow(AWindow) {
  if (FIsPopup) FState.Include(vsModal);
  if (FParentItem) {
    FParentItem->AddChangeListener(ParentItemChangedProc());
    FParentItem->FreeNotification(this);
  }
  // Builds the first viewers if there is a parent item. While this constructor runs, the virtual
  // ChevronItem, MDIButtonsItem and MDISystemMenuItem resolve to the versions of this class, which
  // return null, so a derived view gets viewers for its own internal items only from a later
  // rebuild.
  UpdateSourceItem();
}

TTBView::~TTBView() {
  // Must come first: deleting a child popup destroys its view, and that destructor still calls
  // into this one through FParentView.
  CloseChildPopups();
  DetachAccObjectOf(this);
  if (FParentView && FParentView->IsToolbar()) {
    TTBViewState S = FParentView->State();
    FParentView->SetState(S.Include(vsNoAnimation));
    // CloseChildPopups clears the parent's FOpenViewer before it deletes the window, so this
    // repaint serves a popup that goes some other way.
    if (FParentView->FOpenViewer) FParentView->InvalidateViewer(FParentView->FOpenViewer);
  }
  // Both listeners hold a plain pointer to this view, so they must be gone before it is, or the
  // next item change would call into freed memory.
  if (FCurrentSource) FCurrentSource->RemoveChangeListener(ItemChangedProc());
  if (FParentItem) FParentItem->RemoveChangeListener(ParentItemChangedProc());
  FreeViewers();
  if (FParentView) FParentView->ReportFocus();
}

// Each call builds a new lambda, so adding and removing never pass the same one. What both calls
// have in common is the view pointer and the tag, and the tag keeps this listener apart from the
// parent item's when both sit on one item.
TTBItemChangeProc TTBView::ItemChangedProc() {
  return {this, ItemChangedTag, [this](TTBCustomItem* S, bool R, TTBItemChange C, Integer I, TTBCustomItem* It) {
            ItemChanged(S, R, C, I, It);
          }};
}

TTBItemChangeProc TTBView::ParentItemChangedProc() {
  return {this, ParentItemChangedTag,
          [this](TTBCustomItem* S, bool R, TTBItemChange C, Integer I, TTBCustomItem* It) {
            ParentItemChanged(S, R, C, I, It);
          }};
}

void TTBView::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FParentItem) {
    // Cleared first so that UpdateSourceItem computes a null source, drops the listener on the old
    // source and rebuilds without its items.
    FParentItem = nullptr;
    UpdateSourceItem();
    if (FParentView) FParentView->CloseChildPopups();
  }
  // The three fields describe one popup and are cleared together, whichever part goes first. The
  // extra null test keeps a null component from matching an FOpenPopupWindow that is not set.
  if (AComponent == FOpenViewerView || (AComponent && AComponent == FOpenPopupWindow)) {
    FOpenViewer = nullptr;
    FOpenViewerView = nullptr;
    FOpenPopupWindow = nullptr;
  }
  if (AComponent == FChevronParentView) FChevronParentView = nullptr;
}

void TTBView::SetChevronParentView(TTBView* Value) {
  if (FChevronParentView == Value) return;
  if (FChevronParentView) FChevronParentView->RemoveFreeNotification(this);
  FChevronParentView = Value;
  if (Value) Value->FreeNotification(this);
}

// Closes from the innermost popup outwards. The window is kept in a local and the fields are
// cleared before the delete, so code that runs during the destruction finds no open popup here and
// cannot delete it a second time.
void TTBView::CloseChildPopups() {
  if (FOpenViewerView) FOpenViewerView->CloseChildPopups();
  StopTimer(1);
  TWinControl* Window = FOpenPopupWindow;
  FOpenViewer = nullptr;
  FOpenViewerView = nullptr;
  FOpenPopupWindow = nullptr;
  if (Window) {
    Window->RemoveFreeNotification(this);
    delete Window;  // frees its view as well
  }
}

void TTBView::SetOpenPopup(TWinControl* Window, TTBView* ItsView, TTBItemViewer* Viewer) {
  if (Window) Window->FreeNotification(this);
  FOpenPopupWindow = Window;
  FOpenViewerView = ItsView;
  FOpenViewer = Viewer;
}

// The source can differ from the parent item, because SubitemSource may name another item whose
// sub-items are shown. The listener moves to the new source before the rebuild, and an unchanged
// source costs nothing.
void TTBView::UpdateSourceItem() {
  TTBCustomItem* New = FParentItem ? FParentItem->SubitemSource() : nullptr;
  if (New == FCurrentSource) return;
  CloseChildPopups();
  if (FCurrentSource) FCurrentSource->RemoveChangeListener(ItemChangedProc());
  FCurrentSource = New;
  if (New) New->AddChangeListener(ItemChangedProc());
  RebuildViewers();
  if (New && !ComponentState().Contains(csDesigning)) RefreshActions();
}

void TTBView::RefreshActions() {
  // An item's refresh may rebuild its own sub-items and so free viewers
  // further on in the copy; those are skipped.
  const std::vector<TTBItemViewer*> Copy = FViewers;
  // A pointer from the copy is only compared, not followed, until it is found in the live list.
  for (TTBItemViewer* V : Copy)
    if (std::find(FViewers.begin(), FViewers.end(), V) != FViewers.end()) V->Item()->RefreshFromAction();
}

// ---------------------------------------------------------------- viewer list

void TTBView::FreeViewers() {
  // The lists are emptied before any viewer is deleted, so code reached from a viewer's destructor
  // cannot find a half-freed list.
  FPriorityList.clear();
  std::vector<TTBItemViewer*> Old;
  Old.swap(FViewers);
  for (TTBItemViewer* V : Old) delete V;
}

// Popup, selection and layout are dropped before the viewers they refer to are freed. The order is
// system menu, source items, MDI buttons, chevron, and only source items enter the priority list.
// With a system menu, 7 source viewers, 3 buttons and a chevron there are 12 viewers, 1 counted at
// the front and 4 at the end.
void TTBView::RebuildViewers() {
  CloseChildPopups();
  FSelected = nullptr;
  InvalidateLayout();
  FreeViewers();
  FInternalViewersAtEnd = 0;
  FInternalViewersAtFront = 0;
  if (TTBCustomItem* M = MDISystemMenuItem())
    FInternalViewersAtFront += InsertViewers(ViewerCount(), M, false, false, 0);
  if (FCurrentSource)
    for (Integer I = 0; I < FCurrentSource->Count(); ++I)
      InsertViewers(ViewerCount(), FCurrentSource->Items(I), false, true, 0);
  if (TTBCustomItem* B = MDIButtonsItem())
    for (Integer I = 0; I < B->Count(); ++I) FInternalViewersAtEnd += InsertViewers(ViewerCount(), B->Items(I), false, false, 0);
  if (TTBCustomItem* C = ChevronItem()) FInternalViewersAtEnd += InsertViewers(ViewerCount(), C, false, false, 0);
}

// Inserts the viewer and, for an embedded group, those of its sub-items right behind it, and
// returns how many were added. A group with items A and B put at index 4 takes 4, 5 and 6 and
// returns 3. Index must lie between 0 and ViewerCount().
Integer TTBView::InsertViewers(Integer Index, TTBCustomItem* AItem, bool ToFront, bool IntoPriorityList,
                               Integer GroupLevel) {
  // Levels 0 to 10 get viewers. The limit also ends the recursion should the sources of embedded
  // groups lead back to one another.
  if (GroupLevel > MaxGroupLevel) return 0;
  TTBItemViewer* V = AItem->CreateViewer(this, GroupLevel);
  FViewers.insert(FViewers.begin() + Index, V);
  if (IntoPriorityList && FUsePriorityList) {
    if (ToFront)
      FPriorityList.insert(FPriorityList.begin(), V);
    else
      FPriorityList.push_back(V);
  }
  Integer Inserted = 1;
  // While customizing, a group stays a single viewer and its sub-items are not spread out.
  if (!FCustomizing && AItem->ItemStyle().Contains(tisEmbeddedGroup)) {
    TTBCustomItem* Source = AItem->SubitemSource();
    for (Integer I = 0; I < Source->Count(); ++I)
      Inserted += InsertViewers(Index + Inserted, Source->Items(I), ToFront, IntoPriorityList, GroupLevel + 1);
  }
  return Inserted;
}

// The new viewer takes over the old one's index, group level and place in the priority list. Both
// lists are switched before the old viewer is deleted, so neither ever holds a dangling pointer.
void TTBView::RecreateViewer(Integer Index) {
  TTBItemViewer* Old = Viewers(Index);
  TTBItemViewer* New = Old->Item()->CreateViewer(this, Old->GroupLevel());
  FViewers[static_cast<size_t>(Index)] = New;
  std::replace(FPriorityList.begin(), FPriorityList.end(), Old, New);
  ViewerDeleting(Old);
  delete Old;
}

// Has to run before a viewer is deleted, as it drops the view's links to it. The selection is
// cleared without calling Leaving.
void TTBView::ViewerDeleting(TTBItemViewer* Viewer) {
  if (FSelected == Viewer) FSelected = nullptr;
  if (FOpenViewer == Viewer) CloseChildPopups();
}

TTBItemViewer* TTBView::Viewers(Integer Index) const {
  if (Index < 0 || Index >= ViewerCount()) throw ETBItemError(IndexError);
  return FViewers[static_cast<size_t>(Index)];
}

Integer TTBView::IndexOfViewer(TTBItemViewer* Viewer) const {
  if (!Viewer) return -1;
  auto It = std::find(FViewers.begin(), FViewers.end(), Viewer);
  return It == FViewers.end() ? -1 : static_cast<Integer>(It - FViewers.begin());
}

// Returns the first match, though an item may have several viewers when its group is shown more
// than once. It throws instead of returning null, so callers must expect the item to be shown.
TTBItemViewer* TTBView::FindViewer(TTBCustomItem* AItem) const {
  for (TTBItemViewer* V : FViewers)
    if (V->Item() == AItem) return V;
  throw ETBItemError(ViewerNotFound);
}

TTBItemViewer* TTBView::ViewerAt(const TPoint& P) {
  EnsureLayout();
  for (TTBItemViewer* V : FViewers) {
    const TRect& R = V->BoundsRect;
    // Right and bottom edges are exclusive: bounds from 10 to 30 cover 10 to 29, so viewers that
    // share an edge never both match.
    if (V->Show && P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom) return V;
  }
  return nullptr;
}

void TTBView::CollectControls(std::vector<TControl*>& List) {
  for (TTBItemViewer* V : FViewers)
    if (auto* C = dynamic_cast<TTBControlItem*>(V->Item()))
      if (V->OffEdge && C->Control() && dynamic_cast<TWinControl*>(C->Control())) List.push_back(C->Control());
}

TTBView* TTBView::RootView() {
  TTBView* V = this;
  while (V->FParentView) V = V->FParentView;
  return V;
}

TTBView* TTBView::ToolbarAncestor() {
  for (TTBView* V = this; V; V = V->FParentView)
    if (V->FIsToolbar) return V;
  return nullptr;
}

TTBItemViewer* TTBView::TopPriorityViewer() {
  EnsureLayout();
  // Without a priority list, display order stands in for it.
  const std::vector<TTBItemViewer*>& Order = FUsePriorityList ? FPriorityList : FViewers;
  for (TTBItemViewer* V : Order)
    if (V->Show && !IsSeparator(V)) return V;
  return nullptr;
}

void TTBView::GivePriority(TTBItemViewer* Viewer) {
  if (FChevronParentView) {
    // A chevron popup shows the hidden items of its toolbar: the toolbar's
    // viewer of the same item is the one that moves up.
    const Integer I = IndexOfViewer(Viewer) + FChevronParentView->FInternalViewersAtFront;
    if (I >= 0 && I < FChevronParentView->ViewerCount()) FChevronParentView->GivePriority(FChevronParentView->FViewers[I]);
    return;
  }
  // A view without a priority list finds nothing here and goes straight to its parent. Raising an
  // item deep in a menu thus climbs the chain and raises the toolbar item from which the menu was
  // opened.
  auto It = std::find(FPriorityList.begin(), FPriorityList.end(), Viewer);
  if (It != FPriorityList.end()) {
    FPriorityList.erase(It);
    FPriorityList.insert(FPriorityList.begin(), Viewer);
    // A viewer already in place needs no new layout; its higher rank counts the next time space
    // runs short.
    if (!FValidated || Viewer->OffEdge) {
      InvalidateLayout();
      EnsureLayout();
    }
  }
  if (FParentView && FParentView->FOpenViewer) FParentView->GivePriority(FParentView->FOpenViewer);
}

void TTBView::SetUsePriorityList(bool Value) {
  if (FUsePriorityList == Value) return;
  FUsePriorityList = Value;
  // The priority list is filled only while viewers are inserted, so a changed setting needs a full
  // rebuild.
  RebuildViewers();
}

// ---------------------------------------------------------------- change listeners

void TTBView::ItemChanged(TTBCustomItem* Sender, bool Relayed, TTBItemChange Change, Integer Index,
                          TTBCustomItem* AItem) {
  switch (Change) {
    case icInserted:
      InvalidateLayout();
      InsertItemViewers(Sender, Index, AItem);
      break;
    case icDeleting:
      InvalidateLayout();
      DeleteItemViewers(AItem);
      break;
    case icSubitemsChanged:
      // A notice that was not relayed is left alone here; when the source is also the parent item,
      // ParentItemChanged answers it through UpdateSourceItem.
      if (Relayed) RebuildViewers();
      break;
    case icBeginUpdate:
      BeginUpdate();
      break;
    case icEndUpdate:
      EndUpdate();
      break;
    case icInvalidate:
      for (TTBItemViewer* V : FViewers)
        if (V->Item() == AItem) InvalidateViewer(V);
      break;
    case icInvalidateAndResize:
      InvalidateLayout();
      break;
    case icSubmenuImagesChanged:
      ImagesChanged();
      break;
    case icNameChanged:
      // A name does not affect the layout, so the step after the switch is skipped.
      return;
  }
  // Between icBeginUpdate and icEndUpdate this does nothing, since FUpdating is not zero; a batch
  // of changes is laid out once at its end.
  TryEnsureLayout();
}

// The source test keeps images from being handled twice: when parent and source are the same item,
// ItemChanged has received the same notice.
void TTBView::ParentItemChanged(TTBCustomItem*, bool, TTBItemChange Change, Integer, TTBCustomItem*) {
  if (Change == icSubitemsChanged)
    UpdateSourceItem();
  else if (Change == icSubmenuImagesChanged && FParentItem != FCurrentSource)
    ImagesChanged();
}

void TTBView::InsertItemViewers(TTBCustomItem* Sender, Integer Index, TTBCustomItem* AItem) {
  const Integer Count = ViewerCount();
  Integer Level = 0, SpanStart = 0, SpanEnd = Count;
  bool Found = Sender == FCurrentSource;
  // An item inserted into an embedded group goes after the group's viewer,
  // among the viewers one level deeper; the first showing of the group that
  // lacks it gets it.
  for (Integer G = 0; !Found && G < Count; ++G) {
    TTBItemViewer* V = FViewers[G];
    if (V->Item() != Sender || !Sender->ItemStyle().Contains(tisEmbeddedGroup)) continue;
    Level = V->GroupLevel() + 1;
    SpanStart = G + 1;
    // The group's span runs on while levels stay at or below it in depth. For levels 0, 0, 1, 2,
    // 1, 0 and a group at index 1, Level is 1 and the span is 2 up to, but not including, 5.
    SpanEnd = SpanStart;
    while (SpanEnd < Count && FViewers[SpanEnd]->GroupLevel() >= Level) ++SpanEnd;
    bool Present = false;
    for (Integer I = SpanStart; I < SpanEnd; ++I)
      if (FViewers[I]->Item() == AItem && FViewers[I]->GroupLevel() == Level) Present = true;
    Found = !Present;
  }
  if (!Found) return;
  // The chevron and MDI buttons stay last.
  if (SpanEnd == Count) SpanEnd = std::max(SpanStart, SpanEnd - FInternalViewersAtEnd);
  // The end of the span is the fallback. If the item that follows in the parent has a viewer at
  // this level, the new one goes right before it: with that viewer at 6, Pos becomes 6 and the old
  // viewer moves to 7.
  Integer Pos = SpanEnd;
  TTBCustomItem* Parent = AItem->Parent();
  if (Parent && Index + 1 < Parent->Count()) {
    TTBCustomItem* Next = Parent->Items(Index + 1);
    for (Integer I = SpanStart; I < SpanEnd; ++I)
      if (FViewers[I]->Item() == Next && FViewers[I]->GroupLevel() == Level) {
        Pos = I;
        break;
      }
  }
  // Items being loaded join the end of the priority list and so keep their loading order; later
  // additions may go to the front.
  const bool ToFront = !AItem->ComponentState().Contains(csLoading) && FNewViewersGetHighestPriority;
  InsertViewers(Pos, AItem, ToFront, true, Level);
}

// One item can have several viewers, so the whole list is searched. Sub-item viewers follow their
// group at a higher level and go with it: removing index 1 from levels 0, 0, 1, 1, 0 takes three
// viewers. The index stands still after a removal because the rest moves down.
void TTBView::DeleteItemViewers(TTBCustomItem* AItem) {
  auto RemoveAt = [this](Integer I) {
    TTBItemViewer* V = FViewers[I];
    ViewerDeleting(V);
    FPriorityList.erase(std::remove(FPriorityList.begin(), FPriorityList.end(), V), FPriorityList.end());
    FViewers.erase(FViewers.begin() + I);
    delete V;
  };
  for (Integer I = 0; I < ViewerCount();) {
    if (FViewers[I]->Item() != AItem) {
      ++I;
      continue;
    }
    const Integer Level = FViewers[I]->GroupLevel();
    RemoveAt(I);
    while (I < ViewerCount() && FViewers[I]->GroupLevel() > Level) RemoveAt(I);
  }
}

// ---------------------------------------------------------------- layout validity

void TTBView::InvalidateLayout() {
  // Once the layout is invalid, further calls return here, so a run of changes asks for one full
  // repaint only.
  if (!FValidated) return;
  FValidated = false;
  if (FWindow && FWindow->HandleAllocated()) InvalidateRect(FWindow->Handle(), nullptr, TRUE);
}

void TTBView::EnsureLayout() {
  if (FValidated) return;
  TPoint Size;
  Relayout(Size);
}

// Unlike EnsureLayout, this holds off during an update or while the parent item or its owner is
// loading, when the items may still be incomplete. The layout then stays invalid until a later
// call.
void TTBView::TryEnsureLayout() {
  if (FUpdating != 0) return;
  if (FParentItem) {
    if (FParentItem->ComponentState().Contains(csLoading)) return;
    if (FParentItem->Owner() && FParentItem->Owner()->ComponentState().Contains(csLoading)) return;
  }
  EnsureLayout();
}

void TTBView::EndUpdate() {
  if (--FUpdating == 0) TryEnsureLayout();
}

void TTBView::ImagesChanged() {
  InvalidateLayout();
  TryEnsureLayout();
  // Viewers can take their image list from a view further up the chain, so open popups must be
  // laid out again too.
  if (FOpenViewerView) FOpenViewerView->ImagesChanged();
}

void TTBView::InvalidateViewer(TTBItemViewer* Viewer) {
  // With an invalid layout the bounds are stale, and InvalidateLayout has already asked for the
  // whole window.
  if (!FValidated || !Viewer || !FWindow || !FWindow->HandleAllocated()) return;
  if (!Viewer->Show || IsRectEmpty(Viewer->BoundsRect) || dynamic_cast<TTBControlItem*>(Viewer->Item())) return;
  Viewer->State |= tbvsNeedsFullRepaint;
  InvalidateRect(FWindow->Handle(), &Viewer->BoundsRect, FALSE);
}

void TTBView::SetOrientation(Integer Value) {
  // Setting the same value again must not cost a new layout; the setters below keep to the same
  // rule.
  if (FOrientation == Value) return;
  FOrientation = Value;
  InvalidateLayout();
}
void TTBView::SetWrapOffset(Integer Value) {
  if (FWrapOffset == Value) return;
  FWrapOffset = Value;
  InvalidateLayout();
}
void TTBView::SetChevronOffset(Integer Value) {
  if (FChevronOffset == Value) return;
  FChevronOffset = Value;
  InvalidateLayout();
}
void TTBView::SetChevronSize(Integer Value) {
  if (FChevronSize == Value) return;
  FChevronSize = Value;
  InvalidateLayout();
}
void TTBView::SetMaxHeight(Integer Value) {
  if (FMaxHeight == Value) return;
  FMaxHeight = Value;
  InvalidateLayout();
}

// ---------------------------------------------------------------- done actions

void TTBView::EndModal() { RootView()->FDoneActionData.DoneAction = daCancel; }

void TTBView::EndModalWithClick(TTBItemViewer* Viewer) {
  TTBDoneActionData& D = RootView()->FDoneActionData;
  D.DoneAction = daClick;
  D.ClickItem = Viewer->Item();
  // Sound is set only for a click in a popup, not for one directly on a toolbar.
  D.Sound = Viewer->View()->IsPopup();
}

void TTBView::EndModalWithHelp(Integer AContextID) {
  TTBDoneActionData& D = RootView()->FDoneActionData;
  D.DoneAction = daHelp;
  D.ContextID = AContextID;
}

void TTBView::EndModalWithSystemMenu(HWND AWnd, Word AKey) {
  TTBDoneActionData& D = RootView()->FDoneActionData;
  D.DoneAction = daSysKeyMenu;
  D.Wnd = AWnd;
  D.Key = AKey;
}

bool TTBView::ModalEnding() { return RootView()->FDoneActionData.DoneAction != daNone; }

// ---------------------------------------------------------------- hints

WideString TTBView::ViewerHintText(TTBItemViewer* Viewer) {
  TTBCustomItem* Item = Viewer->Item();
  WideString S = GetShortHint(Item->Hint());
  const TTBItemStyle St = Item->ItemStyle();
  // The caption stands in for a missing hint, except for a pure submenu item whose caption is
  // already visible. A split button gets it either way.
  if (S.empty() && !Item->EffectiveOptions().Contains(tboNoAutoHint) &&
      (!St.Contains(tisSubmenu) || St.Contains(tisCombo) || !Viewer->CaptionShown()))
    S = StripAmpersands(TrimEllipsisOrColon(Viewer->CaptionText()));
  // The action may rewrite the text in place, and a false answer suppresses the hint. This runs
  // before the shortcut is appended, so an emptied hint does not come back as a bare shortcut.
  if (auto* A = dynamic_cast<TCustomAction*>(Item->Action()))
    if (!A->DoHint(S)) S.clear();
  if (!S.empty() && Application->HintShortCuts() && Item->ShortCut() != 0)
    S += u" (" + ShortCutToText(Item->ShortCut()) + u")";
  return S;
}

void TTBView::HandleHintShow(const TPoint& CursorPos, TRect& CursorRect, WideString& HintStr, void*& HintData) {
  HintStr.clear();
  TTBItemViewer* V = ViewerAt(CursorPos);
  // Off every viewer the text stays empty, and the rectangle and data are left as the caller
  // passed them.
  if (!V) return;
  CursorRect = V->BoundsRect;
  HintData = V;
  HintStr = ViewerHintText(V);
}
