// Items driven by actions, the click decision, and the shortcut search and
// execution of item trees.
#include "controls/toolbar/tbitemaction.h"

#include "platform/ui/windows/forms.h"
#include "platform/ui/menus/menus.h"

namespace {

// The handler an item takes over from an action.
TNotifyEvent ExecuteHandlerOf(const TBasicAction* Action) {
  // An empty result, not a wrapper around nothing, keeps OnClick testable as unset for an action
  // without a handler.
  if (!Action || !Action->OnExecute) return TNotifyEvent();
  // The wrapper records which action the handler came from. IsActionExecuteHandler needs that
  // later, as two handlers cannot be compared by value.
  return TTBActionExecute{Action, Action->OnExecute};
}

// Restarts of the shortcut walk when handlers keep changing the tree.
constexpr Integer MaxShortCutRestarts = 8;
// Steps through LinkSubitems along one path of the shortcut search.
constexpr Integer MaxLinkSteps = 25;

}  // namespace

// Decides whether a handler counts as taken over from Action. Empty matches empty: no handler fits
// a null action or one without OnExecute. A set handler fits when it is a TTBActionExecute made
// for this same action and the action still has an OnExecute; a plain handler never does.
bool IsActionExecuteHandler(const TNotifyEvent& Handler, const TBasicAction* Action) {
  if (!Handler) return !Action || !Action->OnExecute;
  const TTBActionExecute* Own = Handler.target<TTBActionExecute>();
  return Own && Action && Own->Action == Action && Action->OnExecute;
}

// ---------------------------------------------------------------- the link

bool TTBCustomItemActionLink::IsCaptionLinked() {
  // The link holds as long as both sides show the same value. Once the item's caption is changed
  // on its own, the comparison fails and SetCaption below stops passing on the action's changes.
  // The other properties follow the same rule.
  return TActionLink::IsCaptionLinked() && FClient->Caption() == CustomAction()->Caption();
}
bool TTBCustomItemActionLink::IsCheckedLinked() {
  return TActionLink::IsCheckedLinked() && FClient->Checked() == CustomAction()->Checked();
}
bool TTBCustomItemActionLink::IsEnabledLinked() {
  return TActionLink::IsEnabledLinked() && FClient->Enabled() == CustomAction()->Enabled();
}
bool TTBCustomItemActionLink::IsHelpContextLinked() {
  return TActionLink::IsHelpContextLinked() && FClient->HelpContext() == CustomAction()->HelpContext();
}
bool TTBCustomItemActionLink::IsHintLinked() {
  return TActionLink::IsHintLinked() && FClient->Hint() == CustomAction()->Hint();
}
bool TTBCustomItemActionLink::IsImageIndexLinked() {
  return TActionLink::IsImageIndexLinked() && FClient->ImageIndex() == CustomAction()->ImageIndex();
}
bool TTBCustomItemActionLink::IsShortCutLinked() {
  return TActionLink::IsShortCutLinked() && FClient->ShortCut() == CustomAction()->ShortCut();
}
bool TTBCustomItemActionLink::IsVisibleLinked() {
  return TActionLink::IsVisibleLinked() && FClient->Visible() == CustomAction()->Visible();
}
bool TTBCustomItemActionLink::IsOnExecuteLinked() {
  return TActionLink::IsOnExecuteLinked() && IsActionExecuteHandler(FClient->OnClick, Action());
}
bool TTBCustomItemActionLink::IsAutoCheckLinked() {
  // The null test comes first because, unlike its neighbours, this check has no inherited one in
  // front of it.
  return CustomAction() && CustomAction()->AutoCheck() == FClient->AutoCheck();
}

void TTBCustomItemActionLink::SetAutoCheck(bool Value) {
  // Written straight to the field, as are help context, hint and shortcut; the other properties go
  // through the item's setters.
  if (IsAutoCheckLinked()) FClient->FAutoCheck = Value;
}
void TTBCustomItemActionLink::SetCaption(const WideString& Value) {
  if (IsCaptionLinked()) FClient->SetCaption(Value);
}
void TTBCustomItemActionLink::SetChecked(bool Value) {
  if (IsCheckedLinked()) FClient->SetChecked(Value);
}
void TTBCustomItemActionLink::SetEnabled(bool Value) {
  if (IsEnabledLinked()) FClient->SetEnabled(Value);
}
void TTBCustomItemActionLink::SetHelpContext(Integer Value) {
  if (IsHelpContextLinked()) FClient->FHelpContext = Value;
}
void TTBCustomItemActionLink::SetHint(const WideString& Value) {
  if (IsHintLinked()) FClient->FHint = Value;
}
void TTBCustomItemActionLink::SetImageIndex(Integer Value) {
  if (IsImageIndexLinked()) FClient->SetImageIndex(Value);
}
void TTBCustomItemActionLink::SetShortCut(TShortCut Value) {
  if (IsShortCutLinked()) FClient->FShortCut = Value;
}
void TTBCustomItemActionLink::SetVisible(bool Value) {
  if (IsVisibleLinked()) FClient->SetVisible(Value);
}
void TTBCustomItemActionLink::SetOnExecute(const TNotifyEvent& Value) {
  if (!IsOnExecuteLinked()) return;
  // The new handler is wrapped again so that the item still counts as linked at the next change.
  // An empty Value clears OnClick.
  FClient->OnClick = Value ? TNotifyEvent(TTBActionExecute{Action(), Value}) : TNotifyEvent();
}

// ---------------------------------------------------------------- the item's side

TBasicAction* TTBCustomItem::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

TTBCustomItemActionLink* TTBCustomItem::CreateActionLink() { return new TTBCustomItemActionLink(this); }

// Binds the item to an action, or unbinds it for null, in which case the item keeps the values it
// last took over. An existing link is reused for a new action.
void TTBCustomItem::SetAction(TBasicAction* Value) {
  if (!Value) {
    FreeActionLink();
    return;
  }
  if (!FActionLink) FActionLink = CreateActionLink();
  FActionLink->SetAction(Value);
  FActionLink->OnChange = [this](TObject* Sender) { ActionChanged(Sender); };
  // While either side is still loading, just the properties at their defaults are filled in, so
  // values already read for the item are not overwritten.
  ApplyAction(Value, Value->ComponentState().Contains(csLoading) || ComponentState().Contains(csLoading));
  // Asks to be told when the action is destroyed, so that the link does not keep a dangling
  // pointer; ActionNotification answers that notice.
  Value->FreeNotification(this);
}

void TTBCustomItem::FreeActionLink() {
  delete FActionLink;
  FActionLink = nullptr;
}

void TTBCustomItem::ActionNotification(TComponent* AComponent) {
  // The action may already have let go of the link when it tells us.
  if (FActionLink && (FActionLink->Action() == AComponent || !FActionLink->Action())) FreeActionLink();
}

void TTBCustomItem::ActionChanged(TObject* Sender) {
  // A null Sender is refused first, since it would otherwise equal the Action() of an item without
  // one. A real change copies all properties, defaults or not.
  if (Sender && Sender == Action()) ApplyAction(Action(), false);
}

// Copies the action's properties to the item. With CheckDefaults a property is taken over just
// when the item still has its default: a caption "Open" stays, an empty one becomes the action's.
// Enabled and Visible default to true, so there it is a false that survives.
void TTBCustomItem::ApplyAction(TBasicAction* AAction, bool CheckDefaults) {
  auto* A = dynamic_cast<TCustomAction*>(AAction);
  // An action that is no TCustomAction has none of these properties to give, and the item stays as
  // it is, OnClick included.
  if (!A) return;
  if (!CheckDefaults || !FAutoCheck) FAutoCheck = A->AutoCheck();
  if (!CheckDefaults || FCaption.empty()) SetCaption(A->Caption());
  if (!CheckDefaults || !FChecked) SetChecked(A->Checked());
  if (!CheckDefaults || FEnabled) SetEnabled(A->Enabled());
  if (!CheckDefaults || FHelpContext == 0) FHelpContext = A->HelpContext();
  if (!CheckDefaults || FHint.empty()) FHint = A->Hint();
  if (!CheckDefaults || FImageIndex == -1) SetImageIndex(A->ImageIndex());
  if (!CheckDefaults || FShortCut == 0) FShortCut = A->ShortCut();
  if (!CheckDefaults || FVisible) SetVisible(A->Visible());
  if (!CheckDefaults || !OnClick) OnClick = ExecuteHandlerOf(A);
}

void TTBCustomItem::Loaded() {
  TComponent::Loaded();
  // A second pass after loading, since the action's own properties may not have been read yet when
  // SetAction ran.
  if (TBasicAction* A = Action()) ApplyAction(A, true);
}

void TTBCustomItem::RefreshFromAction() {
  if (FActionLink) FActionLink->Update();
}

// A property needs storing when there is no link or when the item departs from its action; a
// linked value comes back through ApplyAction. The methods below repeat this for the other
// properties.
bool TTBCustomItem::IsCaptionStored() const { return !FActionLink || !FActionLink->IsCaptionLinked(); }
bool TTBCustomItem::IsCheckedStored() const { return !FActionLink || !FActionLink->IsCheckedLinked(); }
bool TTBCustomItem::IsEnabledStored() const { return !FActionLink || !FActionLink->IsEnabledLinked(); }
bool TTBCustomItem::IsHelpContextStored() const { return !FActionLink || !FActionLink->IsHelpContextLinked(); }
bool TTBCustomItem::IsHintStored() const { return !FActionLink || !FActionLink->IsHintLinked(); }
bool TTBCustomItem::IsImageIndexStored() const { return !FActionLink || !FActionLink->IsImageIndexLinked(); }
bool TTBCustomItem::IsShortCutStored() const { return !FActionLink || !FActionLink->IsShortCutLinked(); }
bool TTBCustomItem::IsVisibleStored() const { return !FActionLink || !FActionLink->IsVisibleLinked(); }
bool TTBCustomItem::IsAutoCheckStored() const { return !FActionLink || !FActionLink->IsAutoCheckLinked(); }
bool TTBCustomItem::IsOnClickStored() const { return !FActionLink || !FActionLink->IsOnExecuteLinked(); }

// The check is toggled before any handler runs, so handlers see the new state. After that exactly
// one route is taken: the item's own handler, the action, or whatever OnClick holds.
void TTBCustomItem::Click() {
  if (!FEnabled) return;
  // An action whose AutoCheck is linked toggles the check itself.
  if (FAutoCheck && (!FActionLink || !FActionLink->IsAutoCheckLinked())) SetChecked(!FChecked);
  TBasicAction* A = Action();
  // A handler that did not come from the action replaces it: the action is then not executed at
  // all.
  if (OnClick && A && !IsActionExecuteHandler(OnClick, A)) {
    const TNotifyEvent Handler = OnClick;  // the handler may free the item
    Handler(this);
    return;
  }
  // At design time the action is not executed through the link; control falls through to the
  // direct call of OnClick.
  if (!ComponentState().Contains(csDesigning) && FActionLink) {
    FActionLink->Execute(this);
    return;
  }
  if (OnClick) {
    const TNotifyEvent Handler = OnClick;
    Handler(this);
  }
}

// ---------------------------------------------------------------- shortcuts

WideString TTBCustomItem::ShortCutText() const {
  // Text after a tab in the caption wins over FShortCut: "Copy\tCtrl+C" gives "Ctrl+C" whatever
  // key is set.
  const size_t Tab = FCaption.find(u'\t');
  if (Tab != WideString::npos) return FCaption.substr(Tab + 1);
  return FShortCut ? ShortCutToText(FShortCut) : WideString();
}

// Finds the item for a key below this one. TopParent receives the direct subitem whose branch
// holds the match, or null when the match is itself a direct subitem; ExecuteShortCut uses it to
// go down one level at a time.
TTBCustomItem* TTBCustomItem::FindByShortCut(TShortCut AShortCut, TTBCustomItem*& TopParent) {
  TopParent = nullptr;
  if (AShortCut == 0) return nullptr;  // items without a shortcut are not a match for "no key"
  return FindShortCutIn(AShortCut, TopParent, 0);
}

TTBCustomItem* TTBCustomItem::FindShortCutIn(TShortCut AShortCut, TTBCustomItem*& TopParent, Integer LinkDepth) {
  TTBCustomItem* Source = SubitemSource();
  // LinkDepth is passed by value, so it counts along one path and not over the whole search. It
  // stops items that link to each other in a circle: the 26th step gives up.
  if (Source != this && ++LinkDepth > MaxLinkSteps) return nullptr;
  for (TTBCustomItem* Sub : Source->FItems) {
    if (Sub->FShortCut == AShortCut) return Sub;
    TTBCustomItem* Inner = nullptr;
    if (TTBCustomItem* Found = Sub->FindShortCutIn(AShortCut, Inner, LinkDepth)) {
      // Each level overwrites the parent found deeper down, so the outermost call ends with its
      // own direct subitem. For File > Recent > match, the root reports File.
      TopParent = Sub;
      return Found;
    }
  }
  return nullptr;
}

// Walks from this item down to the match as if each menu on the way were opened, then clicks it.
// Returns true once the click was made, even if its handler threw, and false if nothing matches or
// an item on the path is disabled.
bool TTBCustomItem::ExecuteShortCut(const TMessage& Message) {
  const TShortCut Key = ShortCutFromMessage(Message);
  // The shared pointer outlives the item, so it can still be asked about after a handler has freed
  // the item.
  const std::shared_ptr<TListeners> RootAlive = FListeners;
  auto Guarded = [&](const std::function<void()>& Fn) {
    try {
      Fn();
    } catch (...) {
      Application->HandleException(this, std::current_exception());
    }
  };
  for (Integer Restart = 0; Restart <= MaxShortCutRestarts; ++Restart) {
    TTBCustomItem* TopParent = nullptr;
    // Searching before anything is opened means that a key nobody uses runs no handlers.
    if (!FindByShortCut(Key, TopParent)) return false;
    TTBCustomItem* Current = this;
    bool StartOver = false;
    while (!StartOver) {
      if (!Current->FEnabled) return false;
      const std::shared_ptr<TListeners> CurrentAlive = Current->FListeners;
      TTBCustomItem* Source = Current->SubitemSource();
      if (!ComponentState().Contains(csDesigning)) {
        // Iterates over a copy, because an update handler may change the list.
        const std::vector<TTBCustomItem*> Subs = Source->FItems;
        for (TTBCustomItem* Sub : Subs) Sub->RefreshFromAction();
      }
      if (!Current->FItemStyle.Contains(tisEmbeddedGroup)) {
        // The same steps as opening the menu by hand: a handler may fill it now.
        if (Source != Current) Guarded([&] { Source->PopupOpening(Current, true); });
        if (!Gone(CurrentAlive)) Guarded([&] { Current->PopupOpening(Current, false); });
      }
      // The root is tested before Current: without it there is nothing to restart from, while a
      // lost Current just means a new walk.
      if (Gone(RootAlive)) return false;
      if (Gone(CurrentAlive)) {
        StartOver = true;
        break;
      }
      // Searched again because the handlers may have added, moved or removed items since the first
      // search.
      TTBCustomItem* Found = Current->FindByShortCut(Key, TopParent);
      if (!Found) {
        StartOver = true;  // the handlers changed the tree
        break;
      }
      if (TopParent) {
        Current = TopParent;
        continue;
      }
      // Found is a direct subitem here, so its enabled state was refreshed from its action a few
      // steps above.
      if (!Found->FEnabled) return false;
      Guarded([&] { Found->Click(); });
      return true;
    }
  }
  // Nine passes, the first and eight restarts, did not reach a stable tree; the key counts as not
  // handled.
  return false;
}
