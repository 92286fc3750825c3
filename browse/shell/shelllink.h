// The base of the suite's non-visual components, and the link that keeps a
// folder tree and file lists on one window in step: a control that changes
// folder or selection tells the others through it.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/components.h"
#include "platform/shell/shlobj.h"

class TNsBaseComponent : public TComponent {
 public:
  explicit TNsBaseComponent(TComponent* AOwner) : TComponent(AOwner) {}
  bool Enabled() { return GetEnabled(); }
  void SetEnabledValue(bool Value) { SetEnabled(Value); }

 protected:
  virtual bool GetEnabled() { return FEnabled; }
  virtual void SetEnabled(bool Value) { FEnabled = Value; }

 private:
  bool FEnabled = false;
};

class TNsShellLink;
class TNsSelectionList;

// What a control implements to take part in a link. PIDLs passed in stay the
// caller's; an implementation copies what it keeps.
class INsShellControl {
 public:
  virtual ~INsShellControl() = default;
  virtual void SetShellLink(TNsShellLink* Link) = 0;
  virtual TNsShellLink* GetShellLink() = 0;
  // Show the folder with this absolute PIDL.
  virtual void FolderChanged(PCItemIDList FolderPidl) = 0;
  // Show the folder and select the item (relative to it).
  virtual void ItemChanged(PCItemIDList FolderPidl, PCItemIDList ItemPidl) = 0;
  virtual void SelectAll() = 0;
  virtual void FullRefresh() = 0;
  virtual void RefreshIncremental() = 0;
  virtual bool GoUp() = 0;
};

class TNsShellLink : public TNsBaseComponent {
 public:
  explicit TNsShellLink(TComponent* AOwner);
  ~TNsShellLink() override;

  // A control registered twice is called once.
  void RegisterControl(INsShellControl* Control);
  void UnregisterControl(INsShellControl* Control);
  Integer ControlCount() const { return Integer(FControls.size()); }

  // Folder and item broadcasts switch the link off while they run, so a
  // control that answers by broadcasting starts nothing; OnChange follows.
  void BroadcastFolderChanged(INsShellControl* Sender, PCItemIDList FolderPidl);
  void BroadcastItemChanged(INsShellControl* Sender, PCItemIDList FolderPidl, PCItemIDList ItemPidl);
  // Sender nullptr calls every control.
  void BroadcastSelectAll(INsShellControl* Sender);
  void BroadcastFullRefresh(INsShellControl* Sender);
  void BroadcastRefreshIncremental(INsShellControl* Sender);

  // The checked paths behind the controls' check boxes (the link's own).
  TNsSelectionList* SelectionList() const { return FSelectionList; }
  // Whether a list may offer its parent entry and go up on Backspace.
  bool AllowUp = true;
  TNotifyEvent OnChange;
  WideString Version() const { return u"TNsShellLink V6.4.0.500"; }
  void SetVersion(const WideString&) {}

 private:
  template <class F>
  void Each(INsShellControl* Sender, F Call);
  // Calls with the link switched off, then OnChange.
  template <class F>
  void Switched(INsShellControl* Sender, F Call);
  std::vector<INsShellControl*> FControls;
  TNsSelectionList* FSelectionList = nullptr;  // owned as a component
};
