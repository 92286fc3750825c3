// The item model: sub-item lists, change delivery, options, radio groups and
// the item kinds.
#include "controls/toolbar/tbitem.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/base/strutils.h"
#include "platform/graphics/colors.h"
#include "platform/ui/itemviews/imglist.h"

namespace {

const char* const IndexError = "Toolbar item index out of range";
const char* const AlreadyInserted = "Toolbar item already inserted";

// Option changes that alter how an item is measured or drawn; the others
// (hint options) need no repaint.
constexpr TTBItemOptions LayoutOptions{tboDefault,    tboDropdownArrow, tboImageAboveCaption, tboNoRotation,
                                      tboSameWidth,  tboToolbarStyle,  tboToolbarSize};

// Toolbar sizing only applies to toolbar-style items.
TTBItemOptions FixOptions(TTBItemOptions Value) {
  // Without tboToolbarStyle the size flag is dropped, so {tboToolbarSize, tboShowHint} becomes
  // {tboShowHint}; with the style present the set passes unchanged.
  if (!Value.Contains(tboToolbarStyle)) Value.Exclude(tboToolbarSize);
  return Value;
}

// C must not be null: typeid reads the object to find its run-time class. __cxa_demangle returns a
// malloc'ed buffer, hence std::free, which also accepts the null it returns on failure; the
// mangled name is then used instead.
WideString ClassNameOf(const TComponent* C) {
  int Status = 0;
  const char* Mangled = typeid(*C).name();
  char* Plain = abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status);
  WideString Name = Utf8ToWide(Status == 0 && Plain ? Plain : Mangled);
  std::free(Plain);
  return Name;
}

// Counted per thread, so an object has to be released on the thread that added it. The handler
// pointers below are shared by all threads, and setting one replaces the previous one.
thread_local Integer LiveObjects = 0;
void (*LastLiveObjectHandler)() = nullptr;
void (*CancelQueuedClicksHandler)(TTBCustomItem*) = nullptr;
void (*CancelQueuedViewerActionsHandler)(TTBItemViewer*) = nullptr;

}  // namespace

// The listener list of one item. It outlives the item while a delivery is
// running, so that a listener may unregister itself or others, or free the
// item, in the middle of it: entries removed then are only marked (count 0)
// and freed when the outermost delivery ends.
struct TTBCustomItem::TListeners {
  std::vector<std::unique_ptr<TItemChangedNotificationData>> List;
  // Deliveries now running over this list. It goes above 1 when a listener causes another
  // broadcast from the same item.
  Integer Delivering = 0;
  bool ItemGone = false;

  // Erasing shifts the entries, so this may run only while Delivering is 0; otherwise a loop in
  // Deliver would skip or repeat listeners.
  void Purge() {
    List.erase(std::remove_if(List.begin(), List.end(), [](const auto& E) { return E->RefCount <= 0; }), List.end());
  }
};

bool TTBCustomItem::Gone(const std::shared_ptr<TListeners>& L) { return L->ItemGone; }

// ---------------------------------------------------------------- live count

Integer TBLiveItemCount() { return LiveObjects; }
void TBAddLiveObject() { ++LiveObjects; }
// The handler runs each time the thread's count returns to 0, not just once, so it must cope with
// objects being made again afterwards.
void TBReleaseLiveObject() {
  if (--LiveObjects == 0 && LastLiveObjectHandler) LastLiveObjectHandler();
}
void TBSetLastLiveObjectHandler(void (*Handler)()) { LastLiveObjectHandler = Handler; }
void TBSetCancelQueuedClicksHandler(void (*Handler)(TTBCustomItem* Item)) { CancelQueuedClicksHandler = Handler; }
void TBCancelQueuedClicksOf(TTBCustomItem* Item) {
  if (CancelQueuedClicksHandler) CancelQueuedClicksHandler(Item);
}
void TBSetCancelQueuedViewerActionsHandler(void (*Handler)(TTBItemViewer* Viewer)) {
  CancelQueuedViewerActionsHandler = Handler;
}
void TBCancelQueuedViewerActions(TTBItemViewer* Viewer) {
  if (CancelQueuedViewerActionsHandler) CancelQueuedViewerActionsHandler(Viewer);
}

// ---------------------------------------------------------------- item containers

TTBCustomItem* ItemContainerOf(TComponent* Component) {
  // Both casts give nullptr for a null Component, so the caller gets nullptr rather than a
  // failure. The second is a cross-cast, as the container interface is not derived from
  // TComponent.
  if (auto* Item = dynamic_cast<TTBCustomItem*>(Component)) return Item;
  if (auto* Container = dynamic_cast<ITBItemContainer*>(Component)) return Container->GetRootItem();
  return nullptr;
}

// ---------------------------------------------------------------- life cycle

TTBCustomItem::TTBCustomItem(TComponent* AOwner) : TComponent(AOwner), FListeners(std::make_shared<TListeners>()) {
  // The selection colours of the flat scheme follow the hue that dominates
  // the system's caption colour.
  const COLORREF C = GetSysColor(COLOR_ACTIVECAPTION);
  // A COLORREF holds red in the low byte, then green, then blue. For 0xD1B499 this gives R = 153,
  // G = 180, B = 209, so the blue pair is chosen. The comparisons are strict: a grey, or a tie for
  // the highest value, keeps the defaults from the class declaration.
  const Integer R = C & 255, G = (C / 256) & 255, B = (C / 65536) & 255;
  if (B > R && B > G) {
    FXPItemSelBkgrCol = static_cast<TColor>(0xEFD3C6);
    FXPItemOutlineCol = static_cast<TColor>(0x800000);
  } else if (G > R && G > B) {
    FXPItemSelBkgrCol = static_cast<TColor>(0xCCFFCC);
    FXPItemOutlineCol = static_cast<TColor>(0x008800);
  } else if (R > G && R > B) {
    FXPItemSelBkgrCol = static_cast<TColor>(0xAEAEFF);
    FXPItemOutlineCol = static_cast<TColor>(0x000088);
  }
  TBAddLiveObject();
}

// The order matters. Sub-items go first, each calling Remove on this item, which still has its
// listeners; then the item leaves its own parent. Parts added by derived classes are already gone
// by now, so listeners that receive icDeleting from here can use the item only as a TTBCustomItem.
TTBCustomItem::~TTBCustomItem() {
  Destroying();
  TBCancelQueuedClicksOf(this);
  while (!FItems.empty()) delete FItems.back();  // each one leaves this list as it goes
  if (FParent) FParent->Remove(this);
  FreeActionLink();
  ChangeImages(FImages, FImagesChangeLink, nullptr);
  ChangeImages(FSubMenuImages, FSubMenuImagesChangeLink, nullptr);
  // Unlinked by hand, since SetLinkSubitems would also broadcast icSubitemsChanged from the item
  // being freed.
  if (FLinkSubitems) {
    auto& L = FLinkSubitems->FLinkParents;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
    FLinkSubitems->RemoveFreeNotification(this);
    FLinkSubitems = nullptr;
  }
  // Items that showed this one's sub-items fall back to their own, and tell
  // their views while this item can still be unregistered from.
  while (!FLinkParents.empty()) FLinkParents.back()->SetLinkSubitems(nullptr);
  // A delivery running further up the stack holds the list and stops when it
  // sees the item gone.
  FListeners->ItemGone = true;
  // From here on, adding, removing or counting listeners and delivering changes return at once,
  // because each tests FListeners first.
  FListeners.reset();
  TBReleaseLiveObject();
}

// ---------------------------------------------------------------- sub-items

TTBCustomItem* TTBCustomItem::Items(Integer Index) const {
  // With three sub-items 0 to 2 are accepted. Delete and Move rely on this throw to reject a bad
  // index before they change anything.
  if (Index < 0 || Index >= Count()) throw ETBItemError(IndexError);
  return FItems[static_cast<size_t>(Index)];
}

void TTBCustomItem::Add(TTBCustomItem* AItem) { Insert(Count(), AItem); }

// Both checks come before the first change, so a rejected call leaves the list as it was. Index
// may equal Count(), which appends. An item has at most one parent and must be removed from it
// before it is inserted elsewhere.
void TTBCustomItem::Insert(Integer Index, TTBCustomItem* AItem) {
  if (AItem->FParent) throw ETBItemError(AlreadyInserted);
  if (Index < 0 || Index > Count()) throw ETBItemError(IndexError);
  FItems.insert(FItems.begin() + Index, AItem);
  AItem->FParent = this;
  BeginSubitemUpdate();
  try {
    // Listeners already find the item in the list with its parent set. Options are recalculated
    // afterwards because the inherited part is read from the new parent. If a listener throws, the
    // item stays inserted and only the update bracket is closed.
    BroadcastChange(icInserted, Index, AItem);
    AItem->RecalcOptions();
  } catch (...) {
    EndSubitemUpdate();
    throw;
  }
  EndSubitemUpdate();
}

// Takes the item out of the list without freeing it; the caller is then responsible for it.
// Listeners are told first, while the item is still in its place and Index still points to it.
void TTBCustomItem::Delete(Integer Index) {
  TTBCustomItem* AItem = Items(Index);
  BroadcastChange(icDeleting, Index, AItem);
  AItem->FParent = nullptr;
  // A listener may have moved things; remove the item wherever it is now.
  auto It = std::find(FItems.begin(), FItems.end(), AItem);
  if (It != FItems.end()) FItems.erase(It);
}

Integer TTBCustomItem::IndexOf(TTBCustomItem* AItem) const {
  auto It = std::find(FItems.begin(), FItems.end(), AItem);
  return It == FItems.end() ? -1 : static_cast<Integer>(It - FItems.begin());
}

void TTBCustomItem::Remove(TTBCustomItem* AItem) {
  const Integer I = IndexOf(AItem);
  if (I >= 0) Delete(I);
}

// Unlike Delete, this frees the sub-items, last one first.
void TTBCustomItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

// NewIndex is the position after the item has been taken out. With A, B, C, D, Move(0, 2) first
// leaves B, C, D and then gives B, C, A, D. That is why NewIndex must be below Count(): the
// shortened list accepts 0 to Count() - 1 for insertion.
void TTBCustomItem::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= Count()) throw ETBItemError(IndexError);
  TTBCustomItem* AItem = Items(CurIndex);
  // Insert sends its own begin and end inside this pair, so listeners must count the brackets
  // rather than treat the first icEndUpdate as the last.
  BeginSubitemUpdate();
  try {
    Delete(CurIndex);
    Insert(NewIndex, AItem);
  } catch (...) {
    EndSubitemUpdate();
    throw;
  }
  EndSubitemUpdate();
}

// ---------------------------------------------------------------- change notification

void TTBCustomItem::AddChangeListener(const TTBItemChangeProc& Proc) {
  if (!FListeners) return;  // the item is being freed
  // Registering the same listener again only raises its count: it is still called once per change,
  // but needs as many removals as registrations. An entry already marked with 0 is not revived; a
  // new one is appended.
  for (auto& E : FListeners->List)
    if (E->RefCount > 0 && E->Proc.SameAs(Proc)) {
      ++E->RefCount;
      return;
    }
  auto E = std::make_unique<TItemChangedNotificationData>();
  E->Proc = Proc;
  E->RefCount = 1;
  FListeners->List.push_back(std::move(E));
}

// Undoes one registration; a listener that is not registered is ignored. While a delivery is
// running the entry stays in the list with count 0, and Deliver purges it later.
void TTBCustomItem::RemoveChangeListener(const TTBItemChangeProc& Proc) {
  if (!FListeners) return;  // the item is being freed
  for (auto& E : FListeners->List)
    if (E->RefCount > 0 && E->Proc.SameAs(Proc)) {
      if (--E->RefCount == 0 && FListeners->Delivering == 0) FListeners->Purge();
      return;
    }
}

Integer TTBCustomItem::ChangeListenerCount() const {
  if (!FListeners) return 0;
  return static_cast<Integer>(std::count_if(FListeners->List.begin(), FListeners->List.end(),
                                            [](const auto& E) { return E->RefCount > 0; }));
}

void TTBCustomItem::BroadcastChange(TTBItemChange Change, Integer Index, TTBCustomItem* AItem) {
  Deliver(this, Change, Index, AItem, 0);
}

void TTBCustomItem::BeginSubitemUpdate() { BroadcastChange(icBeginUpdate, -1, nullptr); }
void TTBCustomItem::EndSubitemUpdate() { BroadcastChange(icEndUpdate, -1, nullptr); }

// Here "this" is the item delivering the change, and Relayer is either that item or one linked to
// its sub-items. If group P in toolbar T shows the sub-items of S, a change in S reaches T's
// listeners with P as sender, since T does not contain S. Further up, the sender no longer equals
// "this" and is kept.
void TTBCustomItem::RelayFrom(TTBCustomItem* Relayer, TTBCustomItem* Origin, TTBItemChange Change, Integer Index,
                              TTBCustomItem* AItem, Integer Depth) {
  // Embedded groups show their sub-items in their parent's view, so their
  // changes concern the parent's listeners too; the depth bound stops cycles.
  if (Depth > 10 || !Relayer->FItemStyle.Contains(tisEmbeddedGroup) || !Relayer->FParent) return;
  Relayer->FParent->Deliver(Origin == this ? Relayer : Origin, Change, Index, AItem, Depth + 1);
}

// Outer listeners hear a change before the item's own: first through the parent, then through the
// link parents, then this list. Listeners reached by a relay may free this item, so ItemGone is
// tested through L after each one, before any member is touched again.
void TTBCustomItem::Deliver(TTBCustomItem* Origin, TTBItemChange Change, Integer Index, TTBCustomItem* AItem,
                            Integer Depth) {
  if (!FListeners) return;  // the item is being freed
  std::shared_ptr<TListeners> L = FListeners;  // survives the item for this delivery
  RelayFrom(this, Origin, Change, Index, AItem, Depth);
  if (L->ItemGone) return;
  const std::vector<TTBCustomItem*> LinkParents = FLinkParents;
  for (TTBCustomItem* P : LinkParents) {
    if (P == FParent) continue;
    RelayFrom(P, Origin, Change, Index, AItem, Depth);
    if (L->ItemGone) return;
  }
  ++L->Delivering;
  const bool Relayed = Origin != this;
  try {
    // Indexes stay valid: entries are only marked while delivering, and
    // listeners added meanwhile are appended and called too.
    for (size_t I = 0; I < L->List.size() && !L->ItemGone; ++I) {
      TItemChangedNotificationData* E = L->List[I].get();
      if (E->RefCount <= 0) continue;
      // Copying the function keeps it alive while it runs, even if the entry that held it is
      // purged.
      const TTBItemChangeProc::TCall Call = E->Proc.Call;  // the entry may be unregistered by the call
      if (Call) Call(Origin, Relayed, Change, Index, AItem);
    }
  } catch (...) {
    // An exception must lower the count too; otherwise it would never return to 0 and marked
    // entries would stay in the list for good.
    if (--L->Delivering == 0) L->Purge();
    throw;
  }
  if (--L->Delivering == 0) L->Purge();
}

// ---------------------------------------------------------------- virtual operations

void TTBCustomItem::Changed(bool NeedsResize) {
  // The notice goes out from the parent, with this item as the subject, because views listen to
  // the item whose sub-items they show. An item without a parent, such as a root, tells nobody.
  if (FParent) FParent->BroadcastChange(NeedsResize ? icInvalidateAndResize : icInvalidate, -1, this);
}

void TTBCustomItem::PopupOpening(TTBCustomItem* Sender, bool FromLink) {
  if (OnPopup) OnPopup(Sender, FromLink);
  // Opening a submenu is also a click of its item, except for split buttons
  // whose button part clicks on its own.
  if (!FItemStyle.Contains(tisCombo)) Click();
}

void TTBCustomItem::EnabledChanged() { Changed(false); }

// ---------------------------------------------------------------- properties

void TTBCustomItem::SetCaption(const WideString& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  Changed(true);
}

// The new item is checked before its siblings are cleared, so listeners can briefly see two
// checked items in a group. The nested SetChecked(false) calls go no further, and unchecking the
// checked item leaves the group with none.
void TTBCustomItem::SetChecked(bool Value) {
  if (FChecked == Value) return;
  FChecked = Value;
  Changed(false);
  if (Value) UncheckGroupSiblings();
}

void TTBCustomItem::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  EnabledChanged();
}

void TTBCustomItem::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  Changed(true);
}

void TTBCustomItem::SetDisplayMode(TTBItemDisplayMode Value) {
  if (FDisplayMode == Value) return;
  FDisplayMode = Value;
  Changed(true);
}

// A checked item that joins a group wins: the siblings checked there are cleared, not this one.
void TTBCustomItem::SetGroupIndex(Integer Value) {
  if (FGroupIndex == Value) return;
  FGroupIndex = Value;
  if (FChecked) UncheckGroupSiblings();
}

// Index 0 means no group. A group covers only the direct sub-items of one parent, so equal indexes
// under different parents do not affect each other.
void TTBCustomItem::UncheckGroupSiblings() {
  if (FGroupIndex == 0 || !FParent) return;
  // A copy: unchecking notifies listeners, which may not change the list but could.
  const std::vector<TTBCustomItem*> Siblings = FParent->FItems;
  for (TTBCustomItem* S : Siblings)
    if (S != this && S->FGroupIndex == FGroupIndex) S->SetChecked(false);
}

void TTBCustomItem::SetImageIndex(Integer Value) {
  if (FImageIndex == Value) return;
  // An index of -1 means no image: going from -1 to 3 asks for a resize, from 3 to 7 only for a
  // repaint.
  const Integer Old = FImageIndex;
  FImageIndex = Value;
  // Gaining or losing the image changes the size; another image does not.
  Changed((Old == -1) != (Value == -1));
}

void TTBCustomItem::SetRadioItem(bool Value) {
  if (FRadioItem == Value) return;
  FRadioItem = Value;
  Changed(false);
}

void TTBCustomItem::SetOptions(TTBItemOptions Value) {
  // Adjusted before the comparison, so that setting an equivalent value again changes nothing.
  Value = FixOptions(Value);
  if (FOptions == Value) return;
  FOptions = Value;
  RecalcOptions();
}

void TTBCustomItem::SetMaskOptions(TTBItemOptions Value) {
  if (FMaskOptions == Value) return;
  FMaskOptions = Value;
  RecalcOptions();
}

void TTBCustomItem::SetInheritOptions(bool Value) {
  if (FInheritOptions == Value) return;
  FInheritOptions = Value;
  RecalcOptions();
}

// The mask removes inherited options only, and the item's own are added last. If the parent has
// {tboDefault, tboShowHint, tboToolbarStyle, tboToolbarSize}, the mask is {tboToolbarStyle} and
// the own set is {tboNoRotation}, the sum is {tboShowHint, tboToolbarSize, tboNoRotation};
// FixOptions then drops the size flag.
void TTBCustomItem::RecalcOptions() {
  TTBItemOptions Inherited;
  if (FInheritOptions && FParent) Inherited = FParent->FEffectiveOptions - TTBItemOptions{tboDefault};
  const TTBItemOptions New = FixOptions((Inherited - FMaskOptions) + FOptions);
  // Sub-items inherit from the effective set alone, so when it is unchanged the whole branch below
  // can be left as it is.
  if (New == FEffectiveOptions) return;
  const TTBItemOptions Old = FEffectiveOptions;
  // Must be stored before the loop below, since each sub-item reads its parent's effective set.
  FEffectiveOptions = New;
  // The two differences together are the options that were switched on or off. If only tboShowHint
  // changed, nothing is left after the intersection and no repaint is requested.
  if (!(((Old - New) + (New - Old)) * LayoutOptions).Empty()) Changed(true);
  const std::vector<TTBCustomItem*> Children = FItems;
  for (TTBCustomItem* C : Children)
    if (C->FInheritOptions) C->RecalcOptions();
}

// A link to the item itself counts as no link. The link is recorded on both sides, here and in the
// target's FLinkParents, and the two must change together.
void TTBCustomItem::SetLinkSubitems(TTBCustomItem* Value) {
  if (Value == this) Value = nullptr;
  if (Value == FLinkSubitems) return;
  if (FLinkSubitems) {
    auto& L = FLinkSubitems->FLinkParents;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
    FLinkSubitems->RemoveFreeNotification(this);
  }
  FLinkSubitems = Value;
  if (Value) {
    Value->FreeNotification(this);
    if (std::find(Value->FLinkParents.begin(), Value->FLinkParents.end(), this) == Value->FLinkParents.end())
      Value->FLinkParents.push_back(this);
  }
  // Sent after the switch, so that listeners calling SubitemSource() already get the new source.
  BroadcastChange(icSubitemsChanged, -1, nullptr);
}

// ---------------------------------------------------------------- component streaming

void TTBCustomItem::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent*) {
  for (TTBCustomItem* I : FItems) Proc(I);
}

// A child that is not an item, or not one of this item's, is ignored; for a real sub-item an Order
// out of range makes Move throw.
void TTBCustomItem::SetChildOrder(TComponent* Child, Integer Order) {
  const Integer I = IndexOf(dynamic_cast<TTBCustomItem*>(Child));
  if (I >= 0) Move(I, Order);
}

// For an item directly below a root this answers the toolbar or popup menu owning the tree, not
// the root item. SetParentComponent goes the opposite way through ItemContainerOf.
TComponent* TTBCustomItem::GetParentComponent() const {
  if (FParent && FParent->FParentComponent) return FParent->FParentComponent;
  return FParent;
}

// The old parent is left first, as Insert refuses an item that still has one. Consequently an item
// given an unsuitable container ends up without a parent when the exception is thrown.
void TTBCustomItem::SetParentComponent(TComponent* Value) {
  if (FParent) FParent->Remove(this);
  if (!Value) return;
  TTBCustomItem* Container = ItemContainerOf(Value);
  if (!Container)
    throw ETBItemError(W("Toolbar item cannot be inserted into container of type ") + ClassNameOf(Value));
  Container->Add(this);
}

void TTBCustomItem::SetName(const WideString& NewName) {
  const WideString Old = Name();
  TComponent::SetName(NewName);
  // Compares the name the base class actually stored, not the one asked for.
  if (Name() != Old && FParent) FParent->BroadcastChange(icNameChanged, -1, this);
}

// Drops the references to a component that is being freed. AComponent is compared by address only.
// Overrides have to call this version, as TTBControlItem does.
void TTBCustomItem::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  auto& L = FLinkParents;
  L.erase(std::remove(L.begin(), L.end(), AComponent), L.end());
  if (AComponent == FLinkSubitems) SetLinkSubitems(nullptr);
  if (AComponent == FImages) SetImages(nullptr);
  if (AComponent == FSubMenuImages) SetSubMenuImages(nullptr);
  ActionNotification(AComponent);
}

// ---------------------------------------------------------------- item kinds

TTBSubmenuItem::TTBSubmenuItem(TComponent* AOwner) : TTBCustomItem(AOwner) {
  SetItemStyle(TTBItemStyle(ItemStyle()).Include(tisSubmenu));
}

// The tisCombo flag is the only storage for this property, and it also stops PopupOpening from
// calling Click. SetItemStyle notifies nobody, so Changed has to be called here.
void TTBSubmenuItem::SetDropdownCombo(bool Value) {
  if (DropdownCombo() == Value) return;
  TTBItemStyle S = ItemStyle();
  if (Value)
    S.Include(tisCombo);
  else
    S.Exclude(tisCombo);
  SetItemStyle(S);
  Changed(true);
}

TTBSeparatorItem::TTBSeparatorItem(TComponent* AOwner) : TTBCustomItem(AOwner) {
  TTBItemStyle S = ItemStyle();
  S.Exclude(tisSelectable).Exclude(tisRedrawOnSelChange).Exclude(tisRedrawOnMouseOverChange);
  S.Include(tisSeparator).Include(tisClicksTransparent);
  SetItemStyle(S);
}

void TTBSeparatorItem::SetBlank(bool Value) {
  if (FBlank == Value) return;
  FBlank = Value;
  Changed(false);
}

TTBControlItem::TTBControlItem(TComponent* AOwner) : TTBCustomItem(AOwner) {
  TTBItemStyle S = ItemStyle();
  S.Exclude(tisSelectable).Include(tisClicksTransparent);
  SetItemStyle(S);
}

// The item frees its control unless SetDontFreeControl(true) was called or the control's state
// contains csAncestor. The field is cleared before the delete, so nothing that runs during the
// control's destruction finds it here.
TTBControlItem::~TTBControlItem() {
  if (FControl && !FDontFreeControl && !FControl->ComponentState().Contains(csAncestor)) {
    TControl* C = FControl;
    FControl = nullptr;
    delete C;
  }
}

// The previous control is only let go, not freed; from then on the item's destructor no longer
// deals with it.
void TTBControlItem::SetControl(TControl* Value) {
  if (FControl == Value) return;
  if (FControl) FControl->RemoveFreeNotification(this);
  FControl = Value;
  if (Value) Value->FreeNotification(this);
  Changed(true);
}

void TTBControlItem::Notification(TComponent* AComponent, TOperation Operation) {
  TTBCustomItem::Notification(AComponent, Operation);
  // A control freed elsewhere is forgotten here, which keeps the destructor from freeing it a
  // second time.
  if (Operation == opRemove && AComponent == FControl) FControl = nullptr;
}
