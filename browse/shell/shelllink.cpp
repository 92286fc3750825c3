// The link between the shell controls of one window.
#include "browse/shell/shelllink.h"

#include <algorithm>

#include "browse/shell/nsselectionlist.h"

TNsShellLink::TNsShellLink(TComponent* AOwner)
    : TNsBaseComponent(AOwner), FSelectionList(new TNsSelectionList(this)) {
  SetEnabledValue(true);
}

TNsShellLink::~TNsShellLink() {
  // Every control forgets the link, the last registered first; a control
  // unregisters itself from inside SetShellLink, so work on a copy.
  const std::vector<INsShellControl*> controls = FControls;
  for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    if (std::find(FControls.begin(), FControls.end(), *it) != FControls.end()) (*it)->SetShellLink(nullptr);
  FControls.clear();
  // Freed now, while the link is still whole: its changes reach nobody.
  delete FSelectionList;
  FSelectionList = nullptr;
}

void TNsShellLink::RegisterControl(INsShellControl* Control) {
  if (Control && std::find(FControls.begin(), FControls.end(), Control) == FControls.end())
    FControls.push_back(Control);
}

void TNsShellLink::UnregisterControl(INsShellControl* Control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
}

template <class F>
void TNsShellLink::Each(INsShellControl* Sender, F Call) {
  // A control may leave the link while it is called: walk a copy and skip
  // the ones that are gone.
  const std::vector<INsShellControl*> controls = FControls;
  for (INsShellControl* c : controls)
    if (c != Sender && std::find(FControls.begin(), FControls.end(), c) != FControls.end()) Call(c);
}

template <class F>
void TNsShellLink::Switched(INsShellControl* Sender, F Call) {
  if (!Enabled()) return;
  SetEnabledValue(false);
  try {
    Each(Sender, Call);
  } catch (...) {
    SetEnabledValue(true);
    throw;
  }
  SetEnabledValue(true);
  if (OnChange) OnChange(this);
}

void TNsShellLink::BroadcastFolderChanged(INsShellControl* Sender, PCItemIDList FolderPidl) {
  Switched(Sender, [&](INsShellControl* c) { c->FolderChanged(FolderPidl); });
}

void TNsShellLink::BroadcastItemChanged(INsShellControl* Sender, PCItemIDList FolderPidl, PCItemIDList ItemPidl) {
  Switched(Sender, [&](INsShellControl* c) { c->ItemChanged(FolderPidl, ItemPidl); });
}

void TNsShellLink::BroadcastSelectAll(INsShellControl* Sender) {
  if (Enabled()) Each(Sender, [](INsShellControl* c) { c->SelectAll(); });
}

void TNsShellLink::BroadcastFullRefresh(INsShellControl* Sender) {
  if (Enabled()) Each(Sender, [](INsShellControl* c) { c->FullRefresh(); });
}

void TNsShellLink::BroadcastRefreshIncremental(INsShellControl* Sender) {
  if (Enabled()) Each(Sender, [](INsShellControl* c) { c->RefreshIncremental(); });
}
