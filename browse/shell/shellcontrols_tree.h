// The shell folder tree: the namespace as folders below a root (the
// desktop, a known folder or a folder of the file system), read lazily as
// nodes expand, kept current by a change notifier of its own, with a
// history of the selected folders; it tells a linked file list which
// folder is selected.
#pragma once

#include <memory>

#include "browse/shell/nscontrols.h"
#include "browse/shell/nsworkitems.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_nodes.h"
#include "browse/shell/shelllink.h"
#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_icons.h"

using TOnAddNode = std::function<void(TNsShellTreeNode* Node, const WideString& Path, bool& CanAdd)>;
using TOnUpdatedFolder = std::function<void(TObject* Sender, TNsShellTreeNode* Node)>;

class TNsShellTree : public TCustomTreeView,
                     public INsShellControl,
                     public IIconViewer,
                     public IDropTarget,
                     public IDropSource {
 public:
  explicit TNsShellTree(TComponent* AOwner);
  ~TNsShellTree() override;

  TNsShellFolder RootedAt() const { return FRootedAt; }
  void SetRootedAt(TNsShellFolder Value);
  const WideString& RootedAtFileSystemFolder() const { return FRootedAtFileSystemFolder; }
  // Raises for a path that is neither a drive root nor a folder.
  void SetRootedAtFileSystemFolder(const WideString& Value);
  WideString SelectedFolder();
  void SetSelectedFolder(const WideString& Value);
  TNsShellFolder SpecialFolder();
  void SetSpecialFolder(TNsShellFolder Value);
  bool FileSystemOnly() const { return FNavigator->FileSystemOnly; }
  void SetFileSystemOnly(bool Value);
  WideString Filter() const;
  void SetFilter(const WideString& Value);
  TNsShellLink* ShellLink() const { return FShellLink; }
  bool AutomaticRefresh() { return FNotifier->Enabled(); }
  void SetAutomaticRefresh(bool Value) { FNotifier->SetEnabledValue(Value); }
  bool ShowOverlayIcons() const { return FShowOverlayIcons; }
  void SetShowOverlayIcons(bool Value);
  bool ExpandOnSelected = false;
  // Check boxes (shellcontrols_checks.cpp) mirror the link's selection
  // list; without a link at run time they stay off.
  bool CheckBoxes() const { return FCheckBoxes; }
  void SetCheckBoxes(bool Value);
  // State 1 (unchecked and disabled) stays; 2 unchecks; 3 and 4 check.
  void ToggleCheck(TNsShellTreeNode* Node);
  // The node's state and its ancestors' up to the root.
  void UpdateCheckStatesUp(TNsShellTreeNode* Node);
  // The node's state and, while it is expanded, its descendants'.
  void UpdateCheckStatesDown(TNsShellTreeNode* Node);
  // The state of the node at an absolute index (ssUnused for none).
  TNsSelectionState CheckState(Integer AbsoluteIndex) const;
  TOnCheckStateChanged OnCheckStateChanged;

  // The option word, bits as the list's.
  enum TOption {
    toShowNethood, toShowRecycleBin, toShowErrorMessages, toShowHidden, toShowFiles, toShowContextMenuOnTop,
    toColorCompressed, toColorEncrypted, toNoFillOnStartup
  };
  Word Options() const { return FOptions; }
  void SetOptions(Word Value);
  bool Option(TOption O) const { return FOptions & (1u << O); }
  void SetOption(TOption O, bool Value);
  bool ShowHidden() const { return Option(toShowHidden); }
  bool ShowFiles() const { return Option(toShowFiles); }
  bool ShowErrorMessages() const { return Option(toShowErrorMessages); }
  WideString Version() const { return u"TNsShellTree V6.4.0.500"; }

  // The file-system path of a node; empty for virtual folders and invalid nodes.
  WideString GetNodePath(TNsShellTreeNode* Node);
  TNsShellTreeNode* GetShellNodeAt(Integer X, Integer Y);
  TNsShellTreeNode* GetSelectedShellNode() const { return static_cast<TNsShellTreeNode*>(Selected()); }
  TNsShellTreeNode* GetRootNode() const { return static_cast<TNsShellTreeNode*>(Items()->GetFirstNode()); }
  bool IsValidNode(TNsShellTreeNode* Node);
  void RefreshFolders();
  void RefreshNode(TNsShellTreeNode* Node, bool Recursive, bool UpdateIcons);
  bool SelectPidl(PCItemIDList Pidl) { return LocatePidl(Pidl, 0); }
  // Modes: 0 select, 1 refresh the node, 2 refresh its parent, 3 delete it.
  bool LocatePidl(PCItemIDList Pidl, Integer Mode);
  void GoHistory(Integer Steps);
  bool SelectParent();
  TPidlHistory* History() const { return FHistory.get(); }
  TShellNavigator* Navigator() const { return FNavigator.get(); }
  TNsShellChangeNotifier* Notifier() const { return FNotifier.get(); }

  // INsShellControl.
  void SetShellLink(TNsShellLink* Link) override;
  TNsShellLink* GetShellLink() override { return FShellLink; }
  void FolderChanged(PCItemIDList FolderPidl) override;
  void ItemChanged(PCItemIDList FolderPidl, PCItemIDList ItemPidl) override;
  void SelectAll() override {}
  void FullRefresh() override { RefreshFolders(); }
  // Not while the tree's own check toggle ends its batch.
  void RefreshIncremental() override {
    if (!FCheckToggling) RefreshFolders();
  }
  bool GoUp() override { return SelectParent(); }
  // IIconViewer: OwnerKey is the node; kind 0 normal, 1 overlay, 2 open.
  void IconReady(Integer ImageIndex, Byte Kind, const void* OwnerKey) override;

  // Drag and drop (shellcontrols_treedrag.cpp): files dropped on a node go
  // into its folder; a dragged node carries its folder's path.
  bool OleDragDrop() const { return FOleDragDrop; }
  void SetOleDragDrop(bool Value);
  TNsCopyMode CopyMode() const { return FCopyMode; }
  // cmLink is stored instead while CreateLinkOnDrop is set.
  void SetCopyMode(TNsCopyMode Value) { FCopyMode = FCreateLinkOnDrop ? cmLink : Value; }
  bool CreateLinkOnDrop() const { return FCreateLinkOnDrop; }
  void SetCreateLinkOnDrop(bool Value);
  TOnBeforeShellDropEvent OnBeforeShellDrop;
  // IDropTarget and IDropSource; the counts do nothing (the window holds the tree).
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT DragEnter(IDataObject* Data, DWORD KeyState, TPoint Point, DWORD* Effect) override;
  HRESULT DragOver(DWORD KeyState, TPoint Point, DWORD* Effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* Data, DWORD KeyState, TPoint Point, DWORD* Effect) override;
  HRESULT QueryContinueDrag(BOOL EscapePressed, DWORD KeyState) override;
  HRESULT GiveFeedback(DWORD Effect) override;
  // Drags Node's folder out with button kind 0 left, 1 right, 2 middle.
  void StartShellDrag(TNsShellTreeNode* Node, Integer ButtonKind);
  TNsShellTreeNode* DropNode() const { return FDropNode; }

  // Commands (shellcontrols_treecmd.cpp).
  bool ExecuteCommand(const WideString& Verb);
  void PopupShellMenu(const TPoint& ScreenPoint, WideString& Command);
  bool ShellContextMenu = true;
  TOnOperation OnOperation;
  TTVExpandedEvent OnEditCanceled;
  TOnContextMenuSelectEvent& OnContextMenuSelect() { return FNavigator->OnContextMenuSelect; }

  TOnAddNode OnAddFolder;
  TOnUpdatedFolder OnUpdatedFolder;

 protected:
  void CreateWnd() override;
  void Loaded() override;
  TTreeNode* CreateNode() override;
  bool CanExpand(TTreeNode* Node) override;
  // The folders shown open are watched, each on its own: a node that opens
  // adds its folder to the notifier, one that closes or goes takes it away.
  void Expand(TTreeNode* Node) override;
  void Collapse(TTreeNode* Node) override;
  void Delete(TTreeNode* Node) override;
  bool CanChange(TTreeNode* Node) override;
  void Change(TTreeNode* Node) override;
  void GetImageIndex(TTreeNode* Node) override;
  // Compressed and encrypted names in their colours (shellcontrols_draw.cpp).
  bool IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage) override;
  bool CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage) override;
  // A press on a check box toggles it (at WM_LBUTTONDOWN) and goes no further.
  bool PressTaken(Integer X, Integer Y) override;
  void NotifyLink(TNsShellTreeNode* Node);
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(WideChar& Key) override;
  void Dispatch(TMessage& Message) override;
  bool CanEdit(TTreeNode* Node) override;
  void Edit(const TVITEMW& Item) override;
  void DoOperation(TNsShellOperations Ops, TStringList* Files, const WideString& Destination);

 private:
  bool Loading() const { return ComponentState().Contains(csLoading); }
  // The node whose absolute PIDL is Pidl, nullptr when none is.
  TNsShellTreeNode* NodeOfPidl(PCItemIDList Pidl);
  // A double click: a file node runs its default verb; a node that showed
  // no children is read again and opened.
  void DoubleClicked(Integer X, Integer Y);
  void FillNode(TNsShellTreeNode* Node);
  // Reads a folder's objects again into its children: new ones are added,
  // those gone are deleted unless kept, the others keep their nodes.
  void ReadChildrenAgain(TNsShellTreeNode* Node);
  bool Admits();
  TNsShellTreeNode* AddChildNode(TNsShellTreeNode* Parent, bool Kept);
  void UpdateNode(TNsShellTreeNode* Node, bool UpdateIcons);
  void SortChildren(TNsShellTreeNode* Node);
  bool HasChildrenNow(TNsShellTreeNode* Node);
  void ChangeNotified(TNotificationEvent Event, PCItemIDList Pidl1, PCItemIDList Pidl2);
  void QueueIcon(TNsShellTreeNode* Node, Byte Kind);
  void RefreshAfterPaste();
  void KeyDelay();
  void RegisterDropTarget();
  void SetDropNode(TNsShellTreeNode* Node, DWORD KeyState, TPoint Point, DWORD* Effect);
  // The check state a node shows: the root of a tree not rooted at a
  // file-system folder follows its own rule.
  Integer NodeCheckState(TNsShellTreeNode* Node, bool Refresh);
  bool IsCheckRoot(TNsShellTreeNode* Node) const;
  // The node whose check box is at the client point (nullptr elsewhere or without check boxes).
  TNsShellTreeNode* CheckBoxAt(Integer X, Integer Y);

  std::unique_ptr<TShellNavigator> FNavigator;
  std::unique_ptr<TNsSystemImageList> FImages;
  std::unique_ptr<TNsShellChangeNotifier> FNotifier;
  std::unique_ptr<TPidlHistory> FHistory;
  TNsShellLink* FShellLink = nullptr;
  TNsShellFolder FRootedAt = SF_DESKTOP;
  WideString FRootedAtFileSystemFolder;
  IShellFolder FRootFolder;
  Word FOptions = 0x0003;
  bool FShowOverlayIcons = true;
  bool FNavigatingHistory = false, FRuntime = true, FWindowCreated = false, FDestroying = false;
  WideString FStoredSelection;
  TNsShellFolder FStoredSpecialFolder = SF_DRIVES;
  // Drag and drop.
  bool FOleDragDrop = true, FDropRegistered = false, FCreateLinkOnDrop = false;
  TNsCopyMode FCopyMode = cmDefault;
  IDataObject* FDragData = nullptr;
  TNsShellTreeNode* FDropNode = nullptr;
  IDropTarget* FNodeTarget = nullptr;
  DWORD FDragKeyState = 0, FLastEffect = 0, FDragButton = 0;
  Cardinal FLastScroll = 0, FDropNodeSince = 0;
  bool FCheckBoxes = false, FCheckToggling = false;
  std::unique_ptr<TNsSelectionStateImageList> FCheckImages;
  // Brings the expanded state back a while after a rename, in order.
  std::unique_ptr<TTimer> FRenameTimer;
  // The folder of the node to open once the view has handled the double
  // click that asked for it (its own toggle would close it again).
  PItemIDList FExpandLater = nullptr;
};
