// The shell folder tree: rooting, lazy expansion, refresh, locating a PIDL,
// selection, history and the reaction to change notifications.
#include "browse/shell/shellcontrols_tree.h"

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/windows/forms.h"

namespace {

// A tree of shell folders is filled level by level as nodes open, and is kept current from change
// notifications. One FNavigator serves all the work: a caller first positions it on an object,
// then AddChildNode, UpdateNode, Admits and HasChildrenNow read that current object, so the order
// of these calls matters. LocatePidl is the common path for selecting, refreshing and deleting by
// PIDL, and it relies on siblings being in the order SortChildren gives them. Icons come later
// from the worker pool through IconReady. Selection changes pass through Change into the history
// and on to the linked controls.
constexpr Cardinal kGhosted = 0x8000;  // SFGAO_GHOSTED

// Equality is the shell's, not a byte comparison, and a null on either side never matches.
bool SamePidl(PCItemIDList A, PCItemIDList B) { return A && B && DesktopFolder()->CompareIDs(0, A, B) == 0; }

}  // namespace

using nsshell::IsRecycleBinName;
using nsshell::TBusyCursor;

// The notifier is enabled last, after its filter and handler are in place.
TNsShellTree::TNsShellTree(TComponent* AOwner)
    : TCustomTreeView(AOwner),
      FNavigator(std::make_unique<TShellNavigator>(nullptr)),
      FImages(std::make_unique<TNsSystemImageList>(nullptr)),
      FNotifier(std::make_unique<TNsShellChangeNotifier>(nullptr)),
      FHistory(std::make_unique<TPidlHistory>()) {
  SetBounds(Left(), Top(), 200, 300);
  SetHideSelection(false);
  SetRightClickSelect(true);
  SetChangeDelay(100);
  FNavigator->SetLoaded();
  FNavigator->ShowErrorMessages = false;
  SetImages(FImages.get());
  // The root is watched, and each folder as it opens (Expand): every folder
  // whose children show is watched on its own, whatever lies above it, and
  // nothing is watched that the tree does not show.
  FNotifier->SetRecursive(false);
  FNotifier->SetEventFilter(NeBit(neFileDelete) | NeBit(neDriveAdd) | NeBit(neDriveRemove) | NeBit(neShellDriveAdd) |
                            NeBit(neMediaInsert) | NeBit(neMediaRemove) | NeBit(neFolderCreate) |
                            NeBit(neFolderDelete) | NeBit(neFolderRename) | NeBit(neFolderUpdate) |
                            NeBit(neNetShare) | NeBit(neNetUnShare));
  FNotifier->OnChangePidl = [this](TObject*, TNotificationEvent Event, PCItemIDList P1, PCItemIDList P2) {
    ChangeNotified(Event, P1, P2);
  };
  FNotifier->SetEnabledValue(true);
}

TNsShellTree::~TNsShellTree() {
  // Set first: from here Expand, Collapse and Delete leave the notifier alone and Change does
  // nothing, while the nodes are taken down below.
  FDestroying = true;
  DragLeave();
  if (FDropRegistered && HandleAllocated()) RevokeDragDrop(Handle());
  FDropRegistered = false;
  // Nothing queued for the tree or its nodes may arrive any more.
  GlobalWorkerPool()->CancelWorkItems(nullptr, this, nullptr);
  if (FShellLink) FShellLink->UnregisterControl(this);
  FShellLink = nullptr;
  FNotifier->SetEnabledValue(false);
  Items()->Clear();
  // The image lists are members and are destroyed before the base class, so the base must let go
  // of them here.
  SetImages(nullptr);
  if (FCheckImages && StateImages() == FCheckImages.get()) SetStateImages(nullptr);
  CoTaskMemFree(FExpandLater);
}

// Properties.

void TNsShellTree::SetShellLink(TNsShellLink* Link) {
  if (Link == FShellLink) return;
  if (FShellLink) FShellLink->UnregisterControl(this);
  FShellLink = Link;
  if (FShellLink) FShellLink->RegisterControl(this);
}

void TNsShellTree::SetFileSystemOnly(bool Value) {
  FNavigator->FileSystemOnly = Value;
  RefreshFolders();
}

WideString TNsShellTree::Filter() const {
  const WideString f = FNavigator->Filter();
  return f.empty() ? WideString(u"*") : f;
}

void TNsShellTree::SetFilter(const WideString& Value) {
  FNavigator->SetFilter(Value);
  RefreshFolders();
}

void TNsShellTree::SetShowOverlayIcons(bool Value) {
  if (FShowOverlayIcons == Value) return;
  FShowOverlayIcons = Value;
  RefreshFolders();
}

void TNsShellTree::SetOption(TOption O, bool Value) {
  // An option's value is its bit position: switching on option 3 with FOptions at 1 gives 1 | 8 =
  // 9.
  SetOptions(Value ? Word(FOptions | (1u << O)) : Word(FOptions & ~(1u << O)));
}

void TNsShellTree::SetOptions(Word Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  FNavigator->ShowErrorMessages = ShowErrorMessages();
  // When files are shown, their creation, deletion and renaming must reach ChangeNotified as well.
  if (ShowFiles())
    FNotifier->SetEventFilter(FNotifier->EventFilter() | NeBit(neFileCreate) | NeBit(neFileDelete) |
                              NeBit(neFileRename));
  RefreshFolders();
}

// Makes the node for every AddChild. A handler may supply another class, but it must derive from
// TNsShellTreeNode because the tree casts its nodes to that type without checking.
TTreeNode* TNsShellTree::CreateNode() {
  TTreeNodeClass cls;
  if (OnCreateNodeClass) OnCreateNodeClass(this, cls);
  if (!cls) return new TNsShellTreeNode(Items());
  TTreeNode* node = cls(Items());
  if (!dynamic_cast<TNsShellTreeNode*>(node)) {
    delete node;
    throw EInvalidArgument(
        u"Internal Error: TNsShellTree.OnCreateNodeClass.ItemClass must inherit from TNsShellTreeNode.");
  }
  return node;
}

// Rooting.

void TNsShellTree::SetRootedAt(TNsShellFolder Value) {
  FRootedAt = Value;
  TBusyCursor busy;
  Items()->BeginUpdate();
  try {
    // The selection is dropped before the nodes it refers to are cleared.
    SetSelected(nullptr);
    Items()->Clear();
    auto* root = static_cast<TNsShellTreeNode*>(Items()->AddChild(nullptr, u""));
    root->Flags |= 0x02;
    root->Seen = 1;
    if (Value == SF_DESKTOP) {
      // Both fields share the global desktop PIDL; the node's destructor recognises it and does
      // not free it.
      root->AbsolutePidl = root->RelativePidl = const_cast<PItemIDList>(DesktopPidl());
      FRootFolder = DesktopFolder();
      root->ParentFolder = FRootFolder;
      root->SetImageIndex(FNavigator->GetDesktopIconIndex());
      root->SetSelectedIndex(root->ImageIndex());
      root->SetText(FNavigator->GetDesktopName());
      root->SetHasChildren(true);
      FNotifier->WatchPidl(DesktopPidl());
    } else {
      if (Value == SF_FILESYSTEMFOLDER)
        FNavigator->SetFolder(FRootedAtFileSystemFolder);
      else
        FNavigator->SetSpecialFolder(Value);
      // Two separate copies, since the node frees both of its PIDLs.
      root->AbsolutePidl = FNavigator->CopyFolderIDList();
      root->RelativePidl = FNavigator->CopyFolderIDList();
      // Turns the opened folder into the navigator's current object, so that the icon, name and
      // attribute calls below describe the root itself.
      FNavigator->FolderAsObject();
      FRootFolder = FNavigator->ShellFolder();
      root->ParentFolder = FRootFolder;
      root->SetImageIndex(FNavigator->GetIconIndex());
      root->SetSelectedIndex(FNavigator->GetOpenIconIndex());
      root->SetText(FNavigator->GetDisplayName());
      root->SetHasChildren(FNavigator->HasSubFolders() || ShowFiles() || ShowHidden());
      // A file system root with no path set has nothing to watch.
      if (Value != SF_FILESYSTEMFOLDER || !FRootedAtFileSystemFolder.empty()) FNotifier->WatchPidl(root->AbsolutePidl);
    }
    if (!Loading()) {
      root->Expand(false);
      SetSelected(root);
    }
    // The stored path belongs to a file system root only. The history is replaced too, as its
    // entries refer to the previous root.
    if (Value != SF_FILESYSTEMFOLDER) FRootedAtFileSystemFolder.clear();
    FHistory = std::make_unique<TPidlHistory>();
  } catch (...) {
    Items()->EndUpdate();
    throw;
  }
  Items()->EndUpdate();
}

void TNsShellTree::SetRootedAtFileSystemFolder(const WideString& Value) {
  // A drive root cannot be looked up with a find call, so it skips the test. For other paths the
  // trailing delimiter is removed, as the find call fails with it. The exception comes before
  // anything is stored, so the old root stays.
  if (!Value.empty() && !IsDriveRoot(Value)) {
    WIN32_FIND_DATAW fd;
    HANDLE_FIND h = LongFindFirst(ExcludeTrailingPathDelimiter(Value), fd);
    const bool folder = h && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (h) FindClose(h);
    if (!folder) throw Exception(u"TNsShellTree cannot be rooted at a file. File path: " + Value);
  }
  FRootedAtFileSystemFolder = Value;
  SetRootedAt(SF_FILESYSTEMFOLDER);
}

void TNsShellTree::CreateWnd() {
  TCustomTreeView::CreateWnd();
  // A new window has no drop registration, whatever the previous one had.
  FDropRegistered = false;
  RegisterDropTarget();
  if (Items()->Count() <= 1) SetRootedAt(FRootedAt);
  if (!FWindowCreated) {
    FWindowCreated = true;
  } else {
    // When the window is created again, the link is joined anew and the root refreshed in full;
    // the first creation needs neither.
    if (FShellLink) FShellLink->RegisterControl(this);
    RefreshNode(GetRootNode(), true, true);
  }
}

void TNsShellTree::Loaded() {
  TCustomTreeView::Loaded();
  if (!Option(toNoFillOnStartup) || ComponentState().Contains(csDesigning)) {
    // Values set during loading were only stored and are applied here. A stored path comes before
    // a stored special folder, and with neither the link is told of the current selection.
    if (!FStoredSelection.empty())
      SetSelectedFolder(FStoredSelection);
    else if (FStoredSpecialFolder != SF_FILESYSTEMFOLDER)
      SetSpecialFolder(FStoredSpecialFolder);
    else
      NotifyLink(GetSelectedShellNode());
  }
  if (TNsShellTreeNode* root = GetRootNode()) {
    if (!Option(toNoFillOnStartup)) root->Expand(false);
    if (FShellLink && FCheckBoxes) root->SetStateIndex(NodeCheckState(root, true));
  }
}

// Expansion and filling.

void TNsShellTree::Expand(TTreeNode* Node) {
  // Watching starts when a folder opens and ends in Collapse or Delete. A node whose PIDL is not
  // yet set is passed over.
  if (auto* node = static_cast<TNsShellTreeNode*>(Node); node && node->AbsolutePidl && !FDestroying)
    FNotifier->WatchFolder(node->AbsolutePidl);
  TCustomTreeView::Expand(Node);
}

void TNsShellTree::Collapse(TTreeNode* Node) {
  if (auto* node = static_cast<TNsShellTreeNode*>(Node); node && node->AbsolutePidl && !FDestroying)
    FNotifier->UnwatchFolder(node->AbsolutePidl);
  TCustomTreeView::Collapse(Node);
}

void TNsShellTree::Delete(TTreeNode* Node) {
  if (auto* node = static_cast<TNsShellTreeNode*>(Node); node && node->AbsolutePidl && !FDestroying)
    FNotifier->UnwatchFolder(node->AbsolutePidl);
  // A drop target that goes (a refresh while files are dragged over it)
  // is forgotten with its shell target.
  if (Node && Node == FDropNode) {
    FDropNode = nullptr;
    if (FNodeTarget) FNodeTarget->DragLeave();
    nsshell::FreeTarget(FNodeTarget);
  }
  TCustomTreeView::Delete(Node);
}

// Walks the nodes in tree order from the root, closed branches included; null if no node matches.
TNsShellTreeNode* TNsShellTree::NodeOfPidl(PCItemIDList Pidl) {
  if (!Pidl) return nullptr;
  for (TNsShellTreeNode* n = GetRootNode(); n; n = n->NextNode())
    if (SamePidl(Pidl, n->AbsolutePidl)) return n;
  return nullptr;
}

// Filling happens before the base class decides, so it sees the real children. With FRuntime false
// only top-level nodes may open, which lets LocatePidl refresh without opening deeper folders.
bool TNsShellTree::CanExpand(TTreeNode* Node) {
  if ((!FRuntime && Node->Level() > 0) || Loading()) return false;
  FillNode(static_cast<TNsShellTreeNode*>(Node));
  return TCustomTreeView::CanExpand(Node);
}

void TNsShellTree::FillNode(TNsShellTreeNode* Node) {
  if (!Node->IsFolder()) return;
  TBusyCursor busy;
  Items()->BeginUpdate();
  try {
    if (Node->Count() > 0) {
      // A folder that closed was no longer watched: what came or went in it
      // meanwhile is read now, and the sub-folders still there keep their
      // own nodes, opened or not.
      ReadChildrenAgain(Node);
    } else {
      FNavigator->SetFolderIDList(Node->AbsolutePidl);
      while (FNavigator->NextObject())
        if (ShowFiles() || FNavigator->IsFolder()) AddChildNode(Node, false);
      SortChildren(Node);
      // The expand button was a guess until now; a folder that turned out empty loses it.
      Node->SetHasChildren(Node->Count() > 0);
    }
  } catch (...) {
    Items()->EndUpdate();
    throw;
  }
  Items()->EndUpdate();
}

// Decides whether the navigator's current object belongs in the tree. Hidden objects are turned
// away before the costlier special folder lookup, which is made for folders only.
bool TNsShellTree::Admits() {
  const Cardinal attr = FNavigator->GetAttributes(SFGAO_HIDDEN | SFGAO_FOLDER);
  const bool hidden = attr & SFGAO_HIDDEN;
  if (hidden && !ShowHidden()) return false;
  if (attr & SFGAO_FOLDER) {
    const TNsShellFolder kind = FindSpecialFolderIn(
        FNavigator->GetAbsoluteIDList(), NsFolderBit(SF_NETHOOD) | NsFolderBit(SF_NETWORK) | NsFolderBit(SF_BITBUCKET));
    if ((kind == SF_NETHOOD || kind == SF_NETWORK) && !Option(toShowNethood)) return false;
    // A recycle bin is known by its special folder kind or, on a drive, as a hidden folder with a
    // recycle bin's name.
    if (!Option(toShowRecycleBin) &&
        (kind == SF_BITBUCKET || (hidden && IsRecycleBinName(FNavigator->ObjectName()))))
      return false;
  }
  return ShowFiles() || (attr & SFGAO_FOLDER);
}

// Adds the navigator's current object below Parent. Returns null if Admits or the OnAddFolder
// handler refuses it, so callers must test the result. Kept marks a node that survives a refresh
// even if the enumeration does not list it.
TNsShellTreeNode* TNsShellTree::AddChildNode(TNsShellTreeNode* Parent, bool Kept) {
  if (!Admits()) return nullptr;
  auto* node = static_cast<TNsShellTreeNode*>(Items()->AddChild(Parent, FNavigator->GetDisplayName()));
  if (Kept) node->Flags |= 0x20;
  node->Seen = 1;
  // Without files shown, Admits has let through folders only, so the flag needs no further query.
  if (!ShowFiles() || FNavigator->IsFolder()) node->Flags |= 0x02;
  node->RelativePidl = FNavigator->CopyObjectIDList();
  node->AbsolutePidl = CopyPidl(FNavigator->GetAbsoluteIDList());
  node->ParentFolder = FNavigator->ShellFolder();
  // Nodes out of sight wait for GetImageIndex, which completes them when they are first drawn.
  // With a handler the update is made regardless, so that it receives a finished node.
  if (node->IsVisible()) UpdateNode(node, true);
  if (OnAddFolder) {
    UpdateNode(node, true);
    bool canAdd = true;
    OnAddFolder(node, GetNodePath(node), canAdd);
    if (!canAdd) {
      node->Delete();
      return nullptr;
    }
  }
  return node;
}

// Kind 0 asks for the normal icon, 1 for the overlay and 2 for the selected icon, as IconReady
// sorts them. The PIDL is copied, and the node is named as owner so that its destructor can
// withdraw the work.
void TNsShellTree::QueueIcon(TNsShellTreeNode* Node, Byte Kind) {
  GlobalWorkerPool()->AddWorkItem(std::make_shared<TIconWorkItem>(CopyPidl(Node->AbsolutePidl), Kind, this, Node, this));
}

bool TNsShellTree::HasChildrenNow(TNsShellTreeNode*) {
  // With files shown any folder may have children, so each gets a button; otherwise only one with
  // sub-folders does.
  return ShowFiles() ? FNavigator->IsFolder() : FNavigator->HasSubFolders();
}

// The navigator must stand on the node's object, since the attributes and the child test come from
// there and not from Node.
void TNsShellTree::UpdateNode(TNsShellTreeNode* Node, bool UpdateIcons) {
  // A plain folder icon stands in until the worker delivers the real one.
  Node->SetImageIndex(TNsSystemImageList::GetFolderIconIndex(false));
  QueueIcon(Node, 0);
  Node->SetHasChildren(HasChildrenNow(Node));
  if (UpdateIcons) {
    if (FShowOverlayIcons) {
      QueueIcon(Node, 1);
      const Cardinal attr = FNavigator->GetAttributes(SFGAO_HIDDEN | kGhosted | SFGAO_COMPRESSED | SFGAO_ENCRYPTED);
      Node->SetCut(attr & (SFGAO_HIDDEN | kGhosted));
      // Only the compressed and encrypted bits are rewritten: flags 0x26 with just the encrypted
      // attribute become 0x22 | 0x08 = 0x2A, so folder and kept stay set.
      Node->Flags = Byte((Node->Flags & ~0x0C) | ((attr & SFGAO_COMPRESSED) ? 0x04 : 0) |
                         ((attr & SFGAO_ENCRYPTED) ? 0x08 : 0));
    } else {
      Node->SetOverlayIndex(-1);
    }
  }
  if (FShellLink && FCheckBoxes) {
    // Disabled states (1, 4) stay until the icons are updated.
    const Integer state = Node->StateIndex();
    if (IsCheckRoot(Node) || UpdateIcons || (state != 1 && state != 4)) Node->SetStateIndex(NodeCheckState(Node, true));
  }
  if (OnUpdatedFolder) OnUpdatedFolder(this, Node);
}

// Puts siblings in the shell's own order. LocatePidl's binary search compares in the same way, so
// call this after adding nodes.
void TNsShellTree::SortChildren(TNsShellTreeNode* Node) {
  Node->CustomSort(
      [](TTreeNode* A, TTreeNode* B, LPARAM) -> Integer {
        auto* a = static_cast<TNsShellTreeNode*>(A);
        auto* b = static_cast<TNsShellTreeNode*>(B);
        if (!a->ParentFolder) return 0;
        return a->ParentFolder->CompareIDs(0, a->RelativePidl, b->RelativePidl);
      },
      0, false);
}

void TNsShellTree::GetImageIndex(TTreeNode* Node) {
  auto* node = static_cast<TNsShellTreeNode*>(Node);
  // A negative index marks a node not yet updated. The navigator is moved to it first because
  // UpdateNode reads the current object.
  if (node->ImageIndex() < 0 && node->AbsolutePidl) {
    FNavigator->SetAbsoluteIDList(node->AbsolutePidl);
    UpdateNode(node, true);
  }
  TCustomTreeView::GetImageIndex(Node);
}

void TNsShellTree::IconReady(Integer ImageIndex, Byte Kind, const void* OwnerKey) {
  if (!HandleAllocated() || ImageIndex < 0) return;
  // The key is the node given to QueueIcon. It can be used because a node's destructor cancels the
  // work still queued for it.
  auto* node = static_cast<TNsShellTreeNode*>(const_cast<void*>(OwnerKey));
  if (!node) return;
  if (Kind == 0 && node->ImageIndex() != ImageIndex) node->SetImageIndex(ImageIndex);
  if (Kind == 1 && node->OverlayIndex() != ImageIndex) node->SetOverlayIndex(ImageIndex);
  if (Kind == 2 && node->SelectedIndex() != ImageIndex) node->SetSelectedIndex(ImageIndex);
}

// Refresh.

void TNsShellTree::RefreshNode(TNsShellTreeNode* Node, bool Recursive, bool UpdateIcons) {
  if (Loading() || !Node) return;
  FNavigator->SetAbsoluteIDList(Node->AbsolutePidl);
  UpdateNode(Node, UpdateIcons);
  try {
    FNavigator->OpenObjectAsFolder();
  } catch (const EShellNavigatorError&) {
    Node->Delete();
    return;
  }
  if (Node->Expanded()) {
    ReadChildrenAgain(Node);
    // Runs from the last child down and checks the index again, because a child may delete itself
    // during its refresh.
    if (Recursive)
      for (Integer i = Node->Count() - 1; i >= 0; --i)
        if (i < Node->Count()) RefreshNode(Node->ChildAt(i), true, UpdateIcons);
    // A child that could not be opened any more went in its own refresh.
    if (Node->Count() == 0) Node->SetHasChildren(false);
  } else if (Node->Count() > 0) {
    // A closed folder's children are dropped instead of refreshed; they are read at the next
    // expansion, for which the button must be set again.
    Node->DeleteChildren();
    Node->SetHasChildren(true);
  }
}

// Merges the folder's present contents into its nodes so that surviving sub-folders keep their
// open state. Every child starts with Seen at 0, the enumeration sets it to 1, and what remains at
// 0 is deleted unless kept.
void TNsShellTree::ReadChildrenAgain(TNsShellTreeNode* Node) {
  for (Integer i = 0; i < Node->Count(); ++i) Node->ChildAt(i)->Seen = 0;
  bool added = false;
  FNavigator->SetFolderIDList(Node->AbsolutePidl);
  while (FNavigator->NextObject()) {
    if (!(ShowFiles() || FNavigator->IsFolder()) || !Admits()) continue;
    TNsShellTreeNode* found = nullptr;
    for (Integer i = 0; i < Node->Count() && !found; ++i) {
      TNsShellTreeNode* c = Node->ChildAt(i);
      if (c->ParentFolder && c->ParentFolder->CompareIDs(0, c->RelativePidl, FNavigator->ObjectPidl()) == 0)
        found = c;
    }
    if (!found) {
      // No node is added while a caption is being edited. AddChildNode sets Seen itself, so a new
      // node survives the sweep below.
      if (!IsEditing() && AddChildNode(Node, false)) added = true;
      continue;
    }
    found->Seen = 1;
    found->SetHasChildren(HasChildrenNow(found));
    if (OnAddFolder) {
      bool canAdd = true;
      // The handler is asked again for nodes already present, so a folder it now refuses
      // disappears.
      OnAddFolder(found, GetNodePath(found), canAdd);
      if (!canAdd) found->Delete();
    }
  }
  // Backwards, so that a deletion does not shift the children still to be checked.
  for (Integer i = Node->Count() - 1; i >= 0; --i) {
    TNsShellTreeNode* c = Node->ChildAt(i);
    if (!c->Seen && !c->IsKept()) c->Delete();
  }
  if (Node->Count() == 0) Node->SetHasChildren(false);
  if (added) SortChildren(Node);
}

void TNsShellTree::RefreshFolders() {
  // Waiting messages are handled first, so event handlers may run before the refresh begins.
  Application->ProcessMessages();
  TBusyCursor busy;
  Items()->BeginUpdate();
  try {
    if (Items()->Count() == 0) SetRootedAt(FRootedAt);
    RefreshNode(GetRootNode(), true, true);
  } catch (...) {
    Items()->EndUpdate();
    throw;
  }
  Items()->EndUpdate();
}

// Paths and selection.

WideString TNsShellTree::GetNodePath(TNsShellTreeNode* Node) {
  if (!IsValidNode(Node)) return {};
  return PidlToPath(Node->AbsolutePidl);
}

TNsShellTreeNode* TNsShellTree::GetShellNodeAt(Integer X, Integer Y) {
  return static_cast<TNsShellTreeNode*>(GetNodeAt(X, Y));
}

bool TNsShellTree::IsValidNode(TNsShellTreeNode* Node) {
  try {
    // A node is valid if it has a parent or stands at the top level.
    return Node && (Node->Parent() || Node->Level() == 0);
  } catch (...) {
    return false;
  }
}

WideString TNsShellTree::SelectedFolder() {
  if (Loading()) return FStoredSelection;
  WideString path = GetNodePath(GetSelectedShellNode());
  // A virtual folder's PIDL may give no path; if it is a known special folder, that folder's path
  // is used.
  if (path.empty() && !ComponentState().Contains(csDesigning)) {
    const TNsShellFolder f = SpecialFolder();
    if (f != SF_FILESYSTEMFOLDER) path = GetSpecialFolderPath(f);
  }
  return path;
}

void TNsShellTree::SetSelectedFolder(const WideString& Value) {
  if (Loading()) {
    // During loading, a special folder already stored, other than the drives, wins over the path,
    // which is then ignored.
    if (FStoredSpecialFolder == SF_FILESYSTEMFOLDER || FStoredSpecialFolder == SF_DRIVES) {
      FStoredSelection = Value;
      FStoredSpecialFolder = SF_FILESYSTEMFOLDER;
    }
    return;
  }
  if (Value.empty()) {
    if (FRootedAt == SF_DESKTOP)
      SetSpecialFolder(SF_DRIVES);
    else if (TNsShellTreeNode* root = GetRootNode())
      SetSelected(root);
    return;
  }
  HRESULT hr = S_OK;
  bool found = false;
  for (TNsShellTreeNode* top = GetRootNode(); top && !found; top = top->NextSibling()) {
    PItemIDList pidl = nullptr;
    // Parsed by the desktop folder, so the PIDL is absolute and can be compared with the nodes'
    // own.
    hr = DesktopFolder()->ParseDisplayName(Value, pidl);
    TPidlGuard guard(pidl);
    found = pidl && SelectPidl(pidl);
  }
  // The low word of a Win32-based HRESULT is the system error code: 0x80070002 gives 2, file not
  // found.
  if (FAILED(hr) && ShowErrorMessages())
    ShowMessage(SystemErrorText(Integer(hr & 0xFFFF)) + u": " + Value);
}

TNsShellFolder TNsShellTree::SpecialFolder() {
  if (Loading()) return FStoredSpecialFolder;
  try {
    TNsShellTreeNode* node = GetSelectedShellNode();
    // SF_FILESYSTEMFOLDER also stands for no selection or a failed lookup.
    return node ? FindSpecialFolder(node->AbsolutePidl) : SF_FILESYSTEMFOLDER;
  } catch (...) {
    return SF_FILESYSTEMFOLDER;
  }
}

void TNsShellTree::SetSpecialFolder(TNsShellFolder Value) {
  if (Loading()) {
    FStoredSpecialFolder = Value;
    // A stored path would win in Loaded, so a real special folder clears it.
    if (Value != SF_FILESYSTEMFOLDER) FStoredSelection.clear();
    return;
  }
  if (Value == SF_FILESYSTEMFOLDER) return;
  TPidlGuard pidl(GetSpecialFolderPidl(Value));
  if (pidl.P) SelectPidl(pidl.P);
}

// Walks from a top node towards Pidl, one ID per level, then acts by Mode: 0 selects the node,
// opening folders on the way; 1 refreshes it; 2 refreshes its parent; 3 deletes it. If the walk
// stops short, the deepest node reached is used instead, selected in mode 0 and refreshed in the
// others.
bool TNsShellTree::LocatePidl(PCItemIDList Pidl, Integer Mode) {
  if (!Pidl) return false;
  if (Mode == 0 && GetSelectedShellNode() && SamePidl(Pidl, GetSelectedShellNode()->AbsolutePidl)) return true;
  std::unique_ptr<TBusyCursor> busy;
  if (Mode == 0) busy = std::make_unique<TBusyCursor>();
  const bool oldRuntime = FRuntime;
  // In mode 1 CanExpand then refuses everything below the top level. The old value is restored on
  // both ways out.
  FRuntime = Mode != 1;
  const Integer targetCount = PidlItemCount(Pidl);
  TNsShellTreeNode* result = nullptr;
  TNsShellTreeNode* deepest = nullptr;
  bool found = false;
  try {
    for (TNsShellTreeNode* top = GetRootNode(); top && !result; top = top->NextSibling()) {
      if (SamePidl(Pidl, top->AbsolutePidl)) {
        result = top;
        break;
      }
      // Only below a top node whose PIDL leads to the target: a folder of
      // the same name elsewhere is another folder.
      const Integer n = PidlItemCount(top->AbsolutePidl);
      // A top node with as many IDs as the target, or more, cannot lie above it. An empty top PIDL
      // is the desktop, which leads to everything, so its prefix is not compared.
      if (n >= targetCount) continue;
      TPidlGuard prefix(PidlFirstItems(Pidl, n));
      if (n > 0 && !SamePidl(prefix.P, top->AbsolutePidl)) continue;
      TNsShellTreeNode* node = top;
      for (;;) {
        const Integer level = node->Level();
        // Level plus n is the number of target IDs already matched. With a root of 2 IDs and a
        // target of 4, levels 0 and 1 look up IDs 2 and 3, and the node at level 2 is the target.
        if (level + n >= targetCount) {
          result = node;
          found = true;
          break;
        }
        if (Mode == 0) {
          // The button is forced on so that a folder thought empty is still read by the expansion.
          node->SetHasChildren(true);
          node->Expand(false);
        } else if (!node->Expanded() && node->Count() > 0) {
          // Children of a closed folder may be out of date, so they are dropped and the walk ends
          // here unless the target is reached.
          node->DeleteChildren();
          node->SetHasChildren(true);
        }
        TPidlGuard item(PidlItemAt(Pidl, level + n));
        TNsShellTreeNode* match = nullptr;
        const Integer count = node->Count();
        if (count > 0 && item.P) {
          // Siblings come from one enumeration, so the first child's folder can compare them all.
          // Without a folder nothing matches.
          const IShellFolder folder = node->FirstChild()->ParentFolder;
          auto cmp = [&](TNsShellTreeNode* c) { return folder ? folder->CompareIDs(0, item.P, c->RelativePidl) : 1; };
          Integer lo = 0, hi = count - 1;
          while (lo <= hi && !match) {
            // Summed in 64 bits so that large indexes cannot overflow: lo 0 and hi 4 give 2.
            const Integer mid = Integer((int64_t(lo) + hi) >> 1);
            const int r = cmp(node->ChildAt(mid));
            if (r == 0)
              match = node->ChildAt(mid);
            else if (r < 0)
              hi = mid - 1;
            else
              lo = mid + 1;
          }
          // The binary search can miss a node if the siblings are out of order, so a plain scan
          // follows before giving up.
          for (Integer i = 0; i < count && !match; ++i)
            if (cmp(node->ChildAt(i)) == 0) match = node->ChildAt(i);
        }
        if (match) {
          node = match;
          continue;
        }
        // A folder the enumeration did not give (made since it was read) is
        // added when it is the next step to the target being selected.
        if (Mode == 0 && level + n + 1 == targetCount) {
          try {
            FNavigator->SetAbsoluteIDList(Pidl);
            const WideString path = PidlToPath(Pidl);
            // Only an object with a path that is not a drive root is marked kept; others go at the
            // next refresh that does not list them.
            if (TNsShellTreeNode* added = AddChildNode(node, !path.empty() && !IsDriveRoot(path))) {
              SortChildren(node);
              result = added;
              found = true;
              break;
            }
          } catch (const EShellNavigatorError&) {
          }
        }
        // The target has no node, so its parent cannot be refreshed nor the node deleted;
        // refreshing the deepest ancestor found brings that part up to date.
        if (Mode == 2 || Mode == 3) Mode = 1;
        if (!deepest || node->Level() > deepest->Level()) deepest = node;
        break;
      }
    }
    if (!result) result = deepest;
    if (result) {
      switch (Mode) {
        case 0:
          // The selection is to take effect at once, not after the delay used for browsing.
          SetChangeDelay(0);
          SetSelected(result);
          result->MakeVisible();
          break;
        // Below a file system root the refresh goes down through all open folders; otherwise it
        // covers this node and its direct children.
        case 1: RefreshNode(result, !FRootedAtFileSystemFolder.empty(), true); break;
        case 2:
          // A top node has no parent, so mode 2 leaves it alone.
          if (result->ParentNode()) RefreshNode(result->ParentNode(), false, true);
          break;
        case 3:
          if (result == Selected()) SetChangeDelay(0);
          result->Delete();
          break;
        default: break;
      }
    }
  } catch (...) {
    FRuntime = oldRuntime;
    throw;
  }
  FRuntime = oldRuntime;
  return found;
}

bool TNsShellTree::CanChange(TTreeNode* Node) {
  bool allow = TCustomTreeView::CanChange(Node);
  auto* node = static_cast<TNsShellTreeNode*>(Node);
  // With error messages on, a folder is opened on trial and the selection refused if that fails.
  // Top nodes and files are not tried.
  if (allow && IsValidNode(node) && node->Level() > 0 && ShowErrorMessages()) {
    try {
      FNavigator->SetAbsoluteIDList(node->AbsolutePidl);
      if (!(ShowFiles() && !node->IsFolder())) allow = FNavigator->OpenObjectAsFolder();
    } catch (...) {
      allow = false;
    }
  }
  if (allow && node && node->SelectedIndex() <= 0) {
    // The normal icon serves as the selected one until the worker delivers the proper icon.
    node->SetSelectedIndex(node->ImageIndex());
    QueueIcon(node, 2);
  }
  return allow;
}

void TNsShellTree::Change(TTreeNode* Node) {
  if (FDestroying) return;
  auto* node = static_cast<TNsShellTreeNode*>(Node);
  // The history gets its own copy, as the node may be deleted. Steps through the history itself
  // are not recorded.
  if (!FNavigatingHistory && node && node->AbsolutePidl) FHistory->Add(CopyPidl(node->AbsolutePidl));
  TCustomTreeView::Change(Node);
  NotifyLink(node);
  if (ExpandOnSelected && node) {
    for (TNsShellTreeNode* s = node->PrevSibling(); s; s = s->PrevSibling()) s->Collapse(false);
    for (TNsShellTreeNode* s = node->NextSibling(); s; s = s->NextSibling()) s->Collapse(false);
    node->Expand(false);
  }
  // The constructor's delay of 100 ends here at the latest, with the first change.
  SetChangeDelay(0);
}

void TNsShellTree::NotifyLink(TNsShellTreeNode* Node) {
  if (!IsValidNode(Node) || !FShellLink) return;
  // Set even while loading, when the broadcasts below are held back.
  FShellLink->AllowUp = Node->Level() > 0;
  if (Loading()) return;
  // A file is sent as its folder plus its relative PIDL, so that a linked list can show the folder
  // and select the file.
  if (ShowFiles() && !Node->IsFolder() && Node->ParentNode())
    FShellLink->BroadcastItemChanged(this, Node->ParentNode()->AbsolutePidl, Node->RelativePidl);
  else
    FShellLink->BroadcastFolderChanged(this, Node->AbsolutePidl);
}

void TNsShellTree::GoHistory(Integer Steps) {
  FNavigatingHistory = true;
  // A delayed change could reach Change after FNavigatingHistory is cleared and be recorded as a
  // new entry.
  SetChangeDelay(0);
  try {
    if (Steps <= 0)
      FHistory->Back(-Steps);
    else
      FHistory->Forward(Steps);
    SelectPidl(FHistory->Current());
  } catch (...) {
    FNavigatingHistory = false;
    throw;
  }
  FNavigatingHistory = false;
}

bool TNsShellTree::SelectParent() {
  TNsShellTreeNode* node = GetSelectedShellNode();
  if (!node || !node->ParentNode()) return false;
  SetSelected(node->ParentNode());
  NotifyLink(node->ParentNode());
  return true;
}

void TNsShellTree::FolderChanged(PCItemIDList FolderPidl) { SelectPidl(FolderPidl); }

// Without files shown the item has no node, so its folder is selected instead.
void TNsShellTree::ItemChanged(PCItemIDList FolderPidl, PCItemIDList ItemPidl) {
  if (!ShowFiles() || !ItemPidl) {
    SelectPidl(FolderPidl);
    return;
  }
  TPidlGuard abs(ConcatPidls(FolderPidl, ItemPidl));
  SelectPidl(abs.P);
}

void TNsShellTree::ChangeNotified(TNotificationEvent Event, PCItemIDList Pidl1, PCItemIDList Pidl2) {
  if (Loading()) return;
  switch (Event) {
    case neFileDelete:
    case neDriveRemove:
    case neFolderDelete: LocatePidl(Pidl1, 3); break;
    case neFolderUpdate: LocatePidl(Pidl1, 1); break;
    // A rename can move a folder, so the parents of the old and the new PIDL are both refreshed.
    case neFolderRename:
      LocatePidl(Pidl1, 2);
      LocatePidl(Pidl2, 2);
      break;
    // Additions and the remaining events refresh the parent, where the new object is enumerated.
    default: LocatePidl(Pidl1, 2); break;
  }
}

