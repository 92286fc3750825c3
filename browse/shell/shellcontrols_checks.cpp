// The check boxes of the shell controls: their pictures, and the list's and
// the tree's check states, which mirror the link's selection list.
#include <cstring>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shellcontrols_items.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/shell/shell_win32.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/stdctrls/uxtheme.h"

// Check box pictures are painted here, and the state images of list items and tree nodes are kept
// in step with the link's selection list. A state index is the ordinal of TNsSelectionState: 1
// none, 2 checked, 3 unchecked, 4 grayed. A toggle changes the selection inside a batch and holds
// a flag while the batch ends, since that end refreshes the linked controls. The control sets its
// own state indexes and then fires OnCheckStateChanged.
std::unique_ptr<TBitmap> MakeCheckBitmap(bool Checked, bool Hot, TColor Background, bool Disabled) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(16, 16);
  bmp->Canvas()->Brush()->SetColor(Background);
  bmp->Canvas()->FillRect(TRect(0, 0, 16, 16));
  auto pixels = [&] {
    std::vector<uint8_t> px;
    for (Integer y = 0; y < 16; ++y) {
      // Rows are fetched one by one, so neither their order nor their padding in memory matters; 3
      // is the bytes per pixel of pf24bit.
      const auto* row = static_cast<const uint8_t*>(bmp->ScanLine(y));
      px.insert(px.end(), row, row + 16 * 3);
    }
    return px;
  };
  // Taken after the background fill, so that a later difference can only come from the theme.
  const std::vector<uint8_t> before = pixels();
  bool drawn = false;
  if (HTHEME theme = OpenThemeData(nullptr, u"BUTTON")) {
    const Integer state = Checked ? (Disabled ? CBS_CHECKEDDISABLED : Hot ? CBS_CHECKEDHOT : CBS_CHECKEDNORMAL)
                                  : (Disabled ? CBS_UNCHECKEDDISABLED : Hot ? CBS_UNCHECKEDHOT : CBS_UNCHECKEDNORMAL);
    TRect r(1, 1, 16, 16);
    DrawThemeBackground(theme, bmp->Canvas()->Handle(), BP_CHECKBOX, state, &r, nullptr);
    CloseThemeData(theme);
    // A style that draws nothing leaves the classic picture to do it.
    drawn = pixels() != before;
  }
  if (!drawn) {
    TRect r(2, 2, 15, 15);
    DrawFrameControl(bmp->Canvas()->Handle(), &r, DFC_BUTTON,
                     DFCS_BUTTONCHECK | (Checked ? DFCS_CHECKED : 0u) | (Disabled ? DFCS_INACTIVE : 0u));
  }
  return bmp;
}

// The order of the pictures is that of TNsSelectionState, because its ordinals serve as state
// indexes: 0 plain on white, 1 unchecked and disabled, 2 checked, 3 unchecked, 4 checked and
// disabled for grayed. Moving one would show the wrong box for a state.
TNsSelectionStateImageList::TNsSelectionStateImageList(TComponent* AOwner) : TImageList(16, 16, AOwner) {
  struct TPicture {
    bool Checked, Disabled;
    TColor Background;
  };
  constexpr TColor kMask = TColor(0x0000FF);
  for (const TPicture& p : {TPicture{false, false, TColor(0xFFFFFF)}, TPicture{false, true, kMask},
                            TPicture{true, false, kMask}, TPicture{false, false, kMask}, TPicture{true, true, kMask}}) {
    std::unique_ptr<TBitmap> bmp = MakeCheckBitmap(p.Checked, false, p.Background, p.Disabled);
    // The colour the picture was painted on is also its mask, which makes the surroundings of the
    // box transparent.
    AddMasked(bmp.get(), p.Background);
  }
}

const char16_t* const kNsCheckboxesNeedLink =
    u"You must now assign a TNsShellLink to the ShellLink property of this components for the checkboxes to work!";

namespace {

// The value check boxes take and the state images that go with it: without
// a link there is no selection list to show, so they stay off outside
// loading (designers are told why). Only images the control made go.
template <class TView>
bool SwitchCheckBoxes(TView* View, bool Value, bool Linked, bool Loading,
                      std::unique_ptr<TNsSelectionStateImageList>& Images) {
  // While loading, the value is kept even without a link, as the link may be set later.
  if (Value && !Linked && !Loading) {
    if (View->ComponentState().Contains(csDesigning)) ShowMessage(kNsCheckboxesNeedLink);
    Value = false;
  }
  if (!Value) {
    // The view is detached before the images are freed, or it would keep a pointer to a deleted
    // list. Images assigned from elsewhere stay in place.
    if (Images && View->StateImages() == Images.get()) View->SetStateImages(nullptr);
    Images.reset();
  } else if (!View->StateImages()) {
    Images = std::make_unique<TNsSelectionStateImageList>(nullptr);
    View->SetStateImages(Images.get());
  }
  return Value;
}

}  // namespace

// The file list.

void TNsShellList::SetCheckboxes(bool Value) {
  FCheckboxes = SwitchCheckBoxes(this, Value, FShellLink != nullptr, Loading(), FCheckImages);
  FullRefresh();
}

void TNsShellList::UpdateCheckState(TNsShellListItem* Item, PCItemIDList AbsPidl) {
  if (!FCheckboxes || !FShellLink || Item->IsParentFolder()) return;
  Item->SetStateIndex(Integer(FShellLink->SelectionList()->GetStateOfPidl(AbsPidl)));
}

void TNsShellList::ToggleCheck(TNsShellListItem* Item) {
  if (!Item || Item->IsParentFolder() || !FShellLink) return;
  // The selection works on absolute lists, so the item's own is appended to the folder's. The
  // guard frees the result on every way out.
  TPidlGuard abs(ConcatPidls(FolderPidl(), Item->Pidl()));
  nsshell::TBusyCursor busy;
  TNsSelectionList* selection = FShellLink->SelectionList();
  const TNsSelectionState state = selection->GetStateOfPidl(abs.P);
  // Items that read unused or none have nothing to toggle.
  if (state != TNsSelectionState::ssChecked && state != TNsSelectionState::ssUnChecked &&
      state != TNsSelectionState::ssGrayed)
    return;
  selection->BeginBatch();
  try {
    // Only a checked item is removed. A grayed one is added, so a partly checked folder becomes
    // fully checked.
    if (state == TNsSelectionState::ssChecked)
      selection->RemovePidl(abs.P);
    else
      selection->AddPidl(abs.P);
  } catch (...) {
    selection->EndBatch();
    throw;
  }
  // Read back instead of assumed, because the selection derives each state from its entries. The
  // batch delays only the notification, so the change already shows here.
  const TNsSelectionState now = selection->GetStateOfPidl(abs.P);
  Item->SetStateIndex(Integer(now));
  // The batch's end refreshes the linked controls; this list is current.
  FFilling = true;
  try {
    selection->EndBatch();
  } catch (...) {
    // Reset on this way out too, or the list would go on as if it were being filled.
    FFilling = false;
    throw;
  }
  FFilling = false;
  if (OnCheckStateChanged) OnCheckStateChanged(this, Item->Index(), GetItemPath(Item), now);
}

// The folder tree.

void TNsShellTree::SetCheckBoxes(bool Value) {
  FCheckBoxes = SwitchCheckBoxes(this, Value, FShellLink != nullptr, Loading(), FCheckImages);
  RefreshNode(GetRootNode(), true, true);
}

// True only for the root of a tree that starts at a special folder. With a file system folder as
// root, the root node gets its state like other nodes.
bool TNsShellTree::IsCheckRoot(TNsShellTreeNode* Node) const {
  return Node == GetRootNode() && FRootedAtFileSystemFolder.empty();
}

Integer TNsShellTree::NodeCheckState(TNsShellTreeNode* Node, bool Refresh) {
  TNsSelectionList* selection = FShellLink->SelectionList();
  const bool anything = selection->Paths()->Count() > 0;
  if (IsCheckRoot(Node)) {
    // A special folder with a path reads as that path; the desktop and the
    // virtual folders read checked-disabled while anything is checked.
    const WideString path = FRootedAt == SF_DESKTOP ? WideString() : GetSpecialFolderPath(FRootedAt);
    if (anything) return path.empty() ? 4 : Integer(selection->GetStateOf(path));
    // With nothing checked, a root with a path shows an empty box that can be clicked (3), one
    // without a path a disabled box (1).
    return path.empty() ? 1 : 3;
  }
  if (!Refresh) return anything ? 4 : 1;
  return Integer(selection->GetStateOfPidl(Node->AbsolutePidl));
}

// Covers the node itself and its ancestors, whose states can change with it: unchecking one child
// turns a checked folder grayed. A node that has no state index yet gets the coarse value, unless
// the tree is rooted at a file system folder.
void TNsShellTree::UpdateCheckStatesUp(TNsShellTreeNode* Node) {
  if (!FShellLink) return;
  for (; Node; Node = Node->ParentNode()) {
    Node->SetStateIndex(NodeCheckState(Node, Node->StateIndex() > 0 || !FRootedAtFileSystemFolder.empty()));
    if (IsCheckRoot(Node)) break;
  }
}

void TNsShellTree::UpdateCheckStatesDown(TNsShellTreeNode* Node) {
  if (!FShellLink || !Node) return;
  Node->SetStateIndex(NodeCheckState(Node, Node->StateIndex() > 0 || !FRootedAtFileSystemFolder.empty()));
  // Children of a collapsed node are left as they are, which bounds the walk to the expanded part
  // of the tree.
  if (Node->Expanded())
    for (Integer i = 0; i < Node->Count(); ++i) UpdateCheckStatesDown(Node->ChildAt(i));
}

// An index outside the tree and a node without a state image both read as ssUnused.
TNsSelectionState TNsShellTree::CheckState(Integer AbsoluteIndex) const {
  const TTreeNode* node = AbsoluteIndex >= 0 && AbsoluteIndex < Items()->Count() ? Items()->Item(AbsoluteIndex) : nullptr;
  return node && node->StateIndex() > 0 ? TNsSelectionState(node->StateIndex()) : TNsSelectionState::ssUnused;
}

void TNsShellTree::ToggleCheck(TNsShellTreeNode* Node) {
  if (!Node || !FShellLink || !Node->AbsolutePidl) return;
  const Integer state = Node->StateIndex();
  // Only checked (2), unchecked (3) and grayed (4) can be toggled. The state comes from the
  // picture shown, not from a new look at the selection.
  if (state < 2 || state > 4) return;
  nsshell::TBusyCursor busy;
  TNsSelectionList* selection = FShellLink->SelectionList();
  selection->BeginBatch();
  // The batch's end refreshes the linked controls; this tree updates the
  // states itself below.
  FCheckToggling = true;
  try {
    if (state == 2)
      selection->RemovePidl(Node->AbsolutePidl);
    else
      selection->AddPidl(Node->AbsolutePidl);
    selection->EndBatch();
  } catch (...) {
    // The exception may come from EndBatch itself, so the batch is ended here only if it is still
    // open.
    if (selection->InBatch()) selection->EndBatch();
    FCheckToggling = false;
    throw;
  }
  FCheckToggling = false;
  // Runs after the batch has ended and the flag is down. The node's ancestors and its expanded
  // descendants can both have changed, since a folder's entry covers all that is below it.
  UpdateCheckStatesUp(Node);
  UpdateCheckStatesDown(Node);
  if (OnCheckStateChanged)
    OnCheckStateChanged(this, Node->AbsoluteIndex(), GetNodePath(Node), selection->GetStateOfPidl(Node->AbsolutePidl));
}

// Gives a node only when the link is set, check boxes are on and the point is on the state icon;
// PressTaken uses this to tell whether a press belongs to a check box.
TNsShellTreeNode* TNsShellTree::CheckBoxAt(Integer X, Integer Y) {
  if (!FShellLink || !FCheckBoxes || !GetHitTestInfoAt(X, Y).Contains(htOnStateIcon)) return nullptr;
  return GetShellNodeAt(X, Y);
}

bool TNsShellTree::PressTaken(Integer X, Integer Y) { return CheckBoxAt(X, Y) != nullptr; }
