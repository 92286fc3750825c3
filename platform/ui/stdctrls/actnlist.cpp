// Actions and their links.
#include "platform/ui/stdctrls/actnlist.h"

#include <algorithm>

TBasicAction::TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}

TBasicAction::~TBasicAction() {
  // Without this the component would keep a freed action on its notification list.
  if (FActionComponent) FActionComponent->RemoveFreeNotification(this);
  // The links stay with their clients; they only forget the action. The
  // clients hear of it through TComponent's free notification afterwards.
  for (TBasicActionLink* L : FClients) L->FAction = nullptr;
  FClients.clear();
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  // A handler may replace OnExecute while it runs; call a copy.
  TNotifyEvent Handler = OnExecute;
  Handler(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  TNotifyEvent Handler = OnUpdate;
  Handler(this);
  return true;
}

void TBasicAction::SetActionComponent(TComponent* Value) {
  if (FActionComponent == Value) return;
  if (FActionComponent) FActionComponent->RemoveFreeNotification(this);
  FActionComponent = Value;
  // The notification lets the action drop the pointer if the component is freed while it is still
  // set.
  if (FActionComponent) FActionComponent->FreeNotification(this);
}

void TBasicAction::RegisterChanges(TBasicActionLink* Value) {
  // Registering twice keeps one entry, so a change reaches the link once. A link bound to another
  // action must leave that one first, as TBasicActionLink::SetAction does.
  if (std::find(FClients.begin(), FClients.end(), Value) == FClients.end()) FClients.push_back(Value);
  Value->FAction = this;
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* Value) {
  auto It = std::find(FClients.begin(), FClients.end(), Value);
  // A link that is not registered here is left alone, so its binding to another action survives.
  if (It == FClients.end()) return;
  FClients.erase(It);
  Value->FAction = nullptr;
}

void TBasicAction::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FActionComponent) FActionComponent = nullptr;
}

void TBasicAction::Change() {
  if (OnChange) OnChange(this);
}

TBasicActionLink::~TBasicActionLink() {
  // Takes the link off the action's list, which would otherwise keep a dangling pointer. If the
  // action died first, FAction is already null.
  if (FAction) FAction->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* Value) {
  if (Value == FAction) return;
  // UnRegisterChanges also clears FAction, so a null Value leaves the link unbound.
  if (FAction) FAction->UnRegisterChanges(this);
  if (Value) Value->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent* AComponent) {
  if (!FAction) return false;
  // The handler may rebind the link or free the action, so the action this call started with is
  // remembered apart from FAction.
  TBasicAction* A = FAction;
  A->SetActionComponent(AComponent);
  struct TReset {
    TBasicActionLink* Link;
    TBasicAction* Action;
    // The action may have been freed by its own handler; the link then no
    // longer points at it and there is nothing to reset.
    ~TReset() {
      // Runs once Execute has returned or thrown. It reads Link, so the link itself must outlive
      // the call.
      if (Link->FAction == Action) Action->SetActionComponent(nullptr);
    }
  } Reset{this, A};
  return A->Execute();
}

bool TBasicActionLink::Update() { return FAction && FAction->Update(); }

void TBasicActionLink::Change() {
  if (OnChange) OnChange(FAction);
}

TCustomAction::TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}

// The links are visited over a copy: a client may drop its link while it is told.
template <class F>
void TCustomAction::ForEachLink(F Fn) {
  std::vector<TBasicActionLink*> Links = Clients();
  for (TBasicActionLink* L : Links) {
    const auto& Now = Clients();
    // A link dropped since the copy was made may be freed, so it is looked up by address before it
    // is touched. Links added meanwhile are not visited.
    if (std::find(Now.begin(), Now.end(), L) == Now.end()) continue;
    if (auto* AL = dynamic_cast<TActionLink*>(L)) Fn(AL);
  }
}

void TCustomAction::SetCaption(const WideString& Value) {
  if (Value == FCaption) return;
  // The links are told before FCaption changes because a derived link may compare its client with
  // the action's old value. With "Open" on both sides, storing "Save" first would make the client
  // look unlinked and it would keep "Open". The property setters below keep the same order.
  ForEachLink([&](TActionLink* L) { L->SetCaption(Value); });
  FCaption = Value;
  Change();
}

void TCustomAction::SetChecked(bool Value) {
  if (Value == FChecked) return;
  ForEachLink([&](TActionLink* L) { L->SetChecked(Value); });
  FChecked = Value;
  Change();
}

void TCustomAction::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  ForEachLink([&](TActionLink* L) { L->SetEnabled(Value); });
  FEnabled = Value;
  Change();
}

void TCustomAction::SetHelpContext(Integer Value) {
  if (Value == FHelpContext) return;
  ForEachLink([&](TActionLink* L) { L->SetHelpContext(Value); });
  FHelpContext = Value;
  Change();
}

void TCustomAction::SetHint(const WideString& Value) {
  if (Value == FHint) return;
  ForEachLink([&](TActionLink* L) { L->SetHint(Value); });
  FHint = Value;
  Change();
}

void TCustomAction::SetImageIndex(Integer Value) {
  if (Value == FImageIndex) return;
  ForEachLink([&](TActionLink* L) { L->SetImageIndex(Value); });
  FImageIndex = Value;
  Change();
}

void TCustomAction::SetShortCut(TShortCut Value) {
  if (Value == FShortCut) return;
  ForEachLink([&](TActionLink* L) { L->SetShortCut(Value); });
  FShortCut = Value;
  Change();
}

void TCustomAction::SetVisible(bool Value) {
  if (Value == FVisible) return;
  ForEachLink([&](TActionLink* L) { L->SetVisible(Value); });
  FVisible = Value;
  Change();
}

void TCustomAction::SetAutoCheck(bool Value) {
  if (Value == FAutoCheck) return;
  ForEachLink([&](TActionLink* L) { L->SetAutoCheck(Value); });
  FAutoCheck = Value;
  Change();
}

void TCustomAction::SetOnExecute(const TNotifyEvent& Value) {
  // There is no test for an equal value here, so each call reaches the links and fires OnChange.
  ForEachLink([&](TActionLink* L) { L->SetOnExecute(Value); });
  OnExecute = Value;
  Change();
}

bool TCustomAction::Execute() {
  // OnUpdate runs first so that it can still enable or disable the action before the test below.
  Update();
  if (!FEnabled) return false;
  // The toggle comes before the handler, which therefore sees the new Checked state. It happens
  // even when OnExecute is unassigned and the answer is false.
  if (FAutoCheck) SetChecked(!FChecked);
  return TBasicAction::Execute();
}

bool TCustomAction::DoHint(WideString& HintStr) {
  // Without an OnHint handler the hint is allowed and its text stays as passed in.
  bool CanShow = true;
  if (OnHint) OnHint(HintStr, CanShow);
  return CanShow;
}
