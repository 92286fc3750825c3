// Menu items, menus and the popup menu of the class library, over the menu
// handles of the window layer.
#include <algorithm>

#include "platform/ui/stdctrls/actnlist.h"
#include "platform/ui/menus/menus.h"

// The link of a menu item to its action: the action calls a setter before it
// takes the new value, so a property the item still shares with the action
// (equal to the action's old value) follows the change.
class TMenuActionLink : public TActionLink {
 public:
  // Each Is...Linked test compares the item's field with the action's current value, and each
  // setter below writes only when its test holds. With both captions "Open", a change of the
  // action to "Load" reaches the item; an item captioned "Open now" keeps its own text.
  explicit TMenuActionLink(TMenuItem* Client) : FClient(Client) {}
  bool IsCaptionLinked() override { return CA() && FClient->FCaption == CA()->Caption(); }
  bool IsCheckedLinked() override { return CA() && FClient->FChecked == CA()->Checked(); }
  bool IsEnabledLinked() override { return CA() && FClient->FEnabled == CA()->Enabled(); }
  bool IsHelpContextLinked() override { return CA() && FClient->FHelpContext == CA()->HelpContext(); }
  bool IsHintLinked() override { return CA() && FClient->FHint == CA()->Hint(); }
  bool IsImageIndexLinked() override { return CA() && FClient->FImageIndex == CA()->ImageIndex(); }
  bool IsShortCutLinked() override { return CA() && FClient->FShortCut == CA()->ShortCut(); }
  bool IsVisibleLinked() override { return CA() && FClient->FVisible == CA()->Visible(); }
  void SetCaption(const WideString& V) override {
    if (IsCaptionLinked()) FClient->FCaption = V;
  }
  void SetChecked(bool V) override {
    if (IsCheckedLinked()) FClient->FChecked = V;
  }
  void SetEnabled(bool V) override {
    if (IsEnabledLinked()) FClient->FEnabled = V;
  }
  void SetHelpContext(Integer V) override {
    if (IsHelpContextLinked()) FClient->FHelpContext = V;
  }
  void SetHint(const WideString& V) override {
    if (IsHintLinked()) FClient->FHint = V;
  }
  void SetImageIndex(Integer V) override {
    if (IsImageIndexLinked()) FClient->FImageIndex = V;
  }
  void SetShortCut(TShortCut V) override {
    if (IsShortCutLinked()) FClient->FShortCut = V;
  }
  void SetVisible(bool V) override {
    if (IsVisibleLinked()) FClient->FVisible = V;
  }

 private:
  // Null when the link has no custom action; the tests above check it first, so without one
  // nothing counts as linked and no setter writes.
  TCustomAction* CA() { return CustomAction(); }
  // The item that holds this link in FActionLink; not owned here.
  TMenuItem* FClient;
};

namespace {
// One counter serves the items of all menus, so ids are not numbered per menu.
UINT g_NextCommand = 1;
UINT NewCommand() {
  // Below the system commands (0xF000 and up) so that both can share a menu's ids.
  UINT C = g_NextCommand++;
  // Ids run from 1 to 0xEFFF: once 0xEFFF is handed out the counter reaches 0xF000 and goes back
  // to 1. Zero is left out because Popup reads it as "nothing chosen".
  if (g_NextCommand >= 0xF000) g_NextCommand = 1;
  return C;
}
}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FCommand(NewCommand()) {}

// An item owns its children and deletes them through Clear. It then leaves its parent's list, so
// that the parent keeps no pointer to a deleted item.
TMenuItem::~TMenuItem() {
  if (FHandle) DestroyMenu(FHandle);
  Clear();
  if (FParent) FParent->Remove(this);
  FActionLink.reset();
}

// The link compares the item's old value with the action's before the item
// takes the new one; the setters below only store.
void TMenuItem::SetCaption(const WideString& Value) { FCaption = Value; }
void TMenuItem::SetShortCut(TShortCut Value) { FShortCut = Value; }
void TMenuItem::SetChecked(bool Value) {
  if (FChecked == Value) return;
  // The other radio items are written through their fields, not through SetChecked. Checking one
  // item of group 1 clears the other radio items of group 1 under the same parent and leaves group
  // 2 alone.
  FChecked = Value;
  // A checked radio item unchecks the others of its group.
  if (Value && FRadioItem && FParent)
    for (TMenuItem* I : FParent->FItems)
      if (I != this && I->FRadioItem && I->FGroupIndex == FGroupIndex) I->FChecked = false;
}
void TMenuItem::SetEnabled(bool Value) { FEnabled = Value; }
void TMenuItem::SetHelpContext(Integer Value) { FHelpContext = Value; }
void TMenuItem::SetVisible(bool Value) { FVisible = Value; }
void TMenuItem::SetImageIndex(Integer Value) { FImageIndex = Value; }
void TMenuItem::SetHint(const WideString& Value) { FHint = Value; }

TBasicAction* TMenuItem::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

// Null drops the link only; the caption, shortcut and other values copied from the earlier action
// stay in the item.
void TMenuItem::SetAction(TBasicAction* Value) {
  if (!Value) {
    FActionLink.reset();
    return;
  }
  if (!FActionLink) FActionLink = std::make_unique<TMenuActionLink>(this);
  FActionLink->SetAction(Value);
  // Asks the action to report its destruction, on which Notification drops the link before it can
  // point to a deleted action.
  Value->FreeNotification(this);
  if (auto* A = dynamic_cast<TCustomAction*>(Value)) {
    // Taking an action copies all it supplies.
    FCaption = A->Caption();
    FChecked = A->Checked();
    FEnabled = A->Enabled();
    FHelpContext = A->HelpContext();
    FHint = A->Hint();
    FImageIndex = A->ImageIndex();
    FShortCut = A->ShortCut();
    FVisible = A->Visible();
  }
}

void TMenuItem::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FActionLink && AComponent == FActionLink->Action()) FActionLink.reset();
}

TMenuItem* TMenuItem::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds");
  return FItems[static_cast<size_t>(Index)];
}

Integer TMenuItem::MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

// Takes over an item, which Clear later deletes. Null, the item itself or one of its ancestors is
// ignored, since a loop of parents would make the recursive walks endless.
void TMenuItem::Insert(Integer Index, TMenuItem* Item) {
  if (!Item || Item == this) return;
  for (TMenuItem* P = this; P; P = P->FParent)
    if (P == Item) return;  // an item cannot go inside itself
  if (Item->FParent) Item->FParent->Remove(Item);
  // Clamped only after the removal above, which shortens this list when the item was already here.
  // Adding the first of three children again asks for index 3, finds two left and inserts at 2,
  // the end.
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

// Detaches without deleting, so the caller then holds the item; one that is not a child here is
// ignored.
void TMenuItem::Remove(TMenuItem* Item) {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  if (It == FItems.end()) return;
  FItems.erase(It);
  Item->FParent = nullptr;
}

// Like Remove, this leaves the item alive. A bad index throws from Items.
void TMenuItem::Delete(Integer Index) { Remove(Items(Index)); }

void TMenuItem::Clear() {
  while (!FItems.empty()) {
    TMenuItem* I = FItems.back();
    // Detached before the delete, so the child's destructor finds no parent and does not search
    // this list again.
    Remove(I);
    delete I;
  }
}

Integer TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<Integer>(It - FItems.begin());
}

// The item's OnClick runs in place of the action only when the action has no OnExecute. Enabled is
// not tested here; IsShortCut does that before it calls.
void TMenuItem::Click() {
  if (FActionLink && FActionLink->Action()) {
    TBasicAction* A = FActionLink->Action();
    if (!A->OnExecute && OnClick) {
      OnClick(this);
      return;
    }
    FActionLink->Execute(this);
    return;
  }
  if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------- menus

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr)) {}

// The root item is never shown itself; deleting it deletes the whole tree of items below it.
TMenu::~TMenu() { delete FItems; }

void TMenu::SetImages(TCustomImageList* Value) { FImages = Value; }

void TMenu::Notification(TComponent* AComponent, TOperation Operation) { TComponent::Notification(AComponent, Operation); }

// Copies the visible children of Parent into Menu, calling itself for submenus. Submenus belong to
// the menu they are inserted in, so destroying the top handle frees them all.
static void Fill(HMENU Menu, const TMenuItem* Parent) {
  for (Integer i = 0; i < Parent->Count(); ++i) {
    const TMenuItem* I = Parent->Items(i);
    if (!I->Visible()) continue;
    MENUITEMINFOW Info;
    Info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA;
    WideString Text = I->Caption();
    if (I->IsLine()) {
      Info.fType = MFT_SEPARATOR;
    } else {
      if (I->RadioItem()) Info.fType |= MFT_RADIOCHECK;
      if (I->Break() == mbBreak) Info.fType |= MFT_MENUBREAK;
      if (I->Break() == mbBarBreak) Info.fType |= MFT_MENUBARBREAK;
      // The tab puts the shortcut in a column of its own: "Save" with 0x4053 (scCtrl plus the key
      // S) becomes "Save", a tab and "Ctrl+S".
      if (I->ShortCut()) Text += u"\t" + ShortCutToText(I->ShortCut());
    }
    if (!I->Enabled()) Info.fState |= MFS_GRAYED;
    if (I->Checked()) Info.fState |= MFS_CHECKED;
    if (I->Default()) Info.fState |= MFS_DEFAULT;
    Info.wID = I->Command();
    Info.dwItemData = reinterpret_cast<ULONG_PTR>(I);
    // Points into Text, which therefore has to live until InsertMenuItemW has returned.
    Info.dwTypeData = Text.data();
    if (I->Count() > 0) {
      Info.fMask |= MIIM_SUBMENU;
      Info.hSubMenu = CreatePopupMenu();
      Fill(Info.hSubMenu, I);
    }
    // Position 0xFFFFFFFF appends, which keeps the order of the items.
    InsertMenuItemW(Menu, 0xFFFFFFFF, TRUE, &Info);
  }
}

// Built on first use and kept while the system still knows the handle; it shows the items as they
// were when it was built. The destructor destroys it.
HMENU TMenuItem::Handle() {
  if (!IsMenu(FHandle)) {
    FHandle = CreatePopupMenu();
    Fill(FHandle, this);
  }
  return FHandle;
}

// Builds a new menu on each call, from the current state of the items; the caller destroys it.
HMENU TMenu::CreateMenuHandle() const {
  HMENU M = CreatePopupMenu();
  Fill(M, FItems);
  return M;
}

// Searches depth first, each item before its children. Parent itself is not tested, so the root is
// never found.
static TMenuItem* FindIn(TMenuItem* Parent, UINT Command) {
  for (Integer i = 0; i < Parent->Count(); ++i) {
    TMenuItem* I = Parent->Items(i);
    if (I->Command() == Command) return I;
    if (TMenuItem* In = FindIn(I, Command)) return In;
  }
  return nullptr;
}

TMenuItem* TMenu::FindItem(UINT Command) const { return FindIn(FItems, Command); }

// A hidden or disabled item shuts out its whole submenu. An item with children does not match by
// itself, but its children are still searched; the first match wins.
static TMenuItem* FindShortCut(TMenuItem* Parent, TShortCut S) {
  for (Integer i = 0; i < Parent->Count(); ++i) {
    TMenuItem* I = Parent->Items(i);
    if (!I->Visible() || !I->Enabled()) continue;
    if (I->ShortCut() == S && I->Count() == 0) return I;
    if (TMenuItem* In = FindShortCut(I, S)) return In;
  }
  return nullptr;
}

// True only when an item was clicked; otherwise the key is left to the caller.
bool TMenu::IsShortCut(TMessage& Message) {
  TShortCut S = ShortCutFromMessage(Message);
  if (S == 0) return false;
  TMenuItem* I = FindShortCut(FItems, S);
  if (!I) return false;
  // The action's own update decides whether it may run now.
  if (TBasicAction* A = I->Action()) A->Update();
  // Tested again because the update may have changed the item's enabled state through the link.
  if (!I->Enabled()) return false;
  I->Click();
  return true;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::SetPopupComponent(TComponent* Value) {
  FPopupComponent = Value;
  if (Value) Value->FreeNotification(this);
}

// Clears the pointer when the component goes away, as asked for by FreeNotification in
// SetPopupComponent.
void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

void TPopupMenu::DoPopup(TObject* Sender) {
  if (OnPopup) OnPopup(Sender);
}

void TPopupMenu::Popup(Integer X, Integer Y) {
  SetPopupPoint(TPoint(X, Y));
  // Runs before the handle is built, so that changes OnPopup makes to the items show in this menu.
  DoPopup(this);
  // Indexed by FAlignment, so the order here must match that of its enumeration.
  static const UINT Align[] = {TPM_LEFTALIGN, TPM_RIGHTALIGN, TPM_CENTERALIGN};
  UINT Flags = TPM_RETURNCMD | Align[FAlignment] | (FTrackButton == tbRightButton ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON);
  HMENU M = CreateMenuHandle();
  // A window of its own takes the menu's notifications.
  HWND Owner = AllocateHWnd([](TMessage& Msg) { Msg.Result = 0; });
  // Waits until the menu closes. With TPM_RETURNCMD the chosen id comes back as the result, 0 when
  // nothing was chosen, so the owner window has no command to handle.
  UINT Command = static_cast<UINT>(TrackPopupMenu(M, Flags, X, Y, 0, Owner, nullptr));
  DeallocateHWnd(Owner);
  DestroyMenu(M);
  // The click runs after the menu has gone.
  if (Command)
    if (TMenuItem* I = FindItem(Command)) I->Click();
}
