// The shell folder tree's commands: verbs on the selected folder, the
// context menu, the keys and extra mouse buttons, and renaming in place;
// each operation is reported once.
#include <memory>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/windows/forms.h"

namespace {

using nsshell::ClipboardFileList;
using nsshell::IsVerb;

// Paste: copy (0x121), or move (0x122) when the first file left its place.
TNsShellOperations PasteOperations(TStringList* Files) { return 0x120 | (nsshell::FirstFileMoved(Files) ? 2u : 1u); }

// Posted to the tree itself after a double click on a node shown without
// children: the view's own double click has toggled it by then.
constexpr UINT kExpandLater = WM_USER + 0x5E2;

}  // namespace

// Takes ownership of Files: callers hand over the pointer with release(), and the list is freed
// here on every path, even when no handler is set. A handler may therefore read the list only
// during the call. A null or empty list is neither reported nor applied to the link's selection
// list.
void TNsShellTree::DoOperation(TNsShellOperations Ops, TStringList* Files, const WideString& Destination) {
  std::unique_ptr<TStringList> files(Files);
  // A checked entry follows its folder to the new name.
  if ((Ops & 0x200) && FShellLink && FShellLink->SelectionList() && files && files->Count() > 0)
    FShellLink->SelectionList()->RenamePath(files->Strings(0), Destination);
  if (OnOperation && files && files->Count() > 0) OnOperation(this, Ops, files.get(), Destination);
}

void TNsShellTree::RefreshAfterPaste() {
  TNsShellTreeNode* node = GetSelectedShellNode();
  if (!node) return;
  Application->ProcessMessages();
  Items()->BeginUpdate();
  // A selected node without text is not refreshed itself; the refresh starts at its parent, if it
  // has one.
  if (node->Text().empty() && node->ParentNode()) node = node->ParentNode();
  RefreshNode(node, true, false);
  if (!AutomaticRefresh())
    for (TNsShellTreeNode* n = GetRootNode(); n; n = n->NextNode())
      if (n->Cut() && n->ParentNode()) RefreshNode(n->ParentNode(), true, false);
  Items()->EndUpdate();
}

// Runs Verb on the selected folder through the navigator, then does the tree's own follow-up for
// delete, paste and cut. It returns false when nothing is selected or the navigator reports
// failure, and in both cases nothing is reported to OnOperation.
bool TNsShellTree::ExecuteCommand(const WideString& Verb) {
  TNsShellTreeNode* node = GetSelectedShellNode();
  if (!node) return false;
  // Renaming comes back through this callback, which opens the editor in place. It asks for the
  // selection when it is called instead of holding on to node. A read-only tree installs an empty
  // handler.
  FNavigator->OnRename = ReadOnly() ? TNotifyEvent() : TNotifyEvent([this](TObject*) {
    if (TTreeNode* n = Selected()) n->EditText();
  });
  FNavigator->ReadOnly = ReadOnly();
  std::unique_ptr<TStringList> files;
  // The affected paths are collected before the verb runs, because afterwards the selection or the
  // clipboard may no longer be what the operation worked on.
  if (IsVerb(Verb, u"paste")) {
    files = ClipboardFileList();
  } else {
    files = std::make_unique<TStringList>();
    files->Add(SelectedFolder());
  }
  bool result = true;
  if (IsValidNode(node)) {
    FNavigator->SetAbsoluteIDList(node->AbsolutePidl);
    result = FNavigator->ExecuteVerb(Verb);
  }
  if (!result) return false;
  if (IsVerb(Verb, u"delete")) {
    // Clears the delay that KeyDelay may have left, so the selection change that follows the
    // deletion is not held back.
    SetChangeDelay(0);
    // With automatic refresh on, removing the node is left to the change notifier; without it
    // nothing else would take the node away.
    if (!AutomaticRefresh()) node->Delete();
    DoOperation(0x0C0, files.release(), u"");
  } else if (IsVerb(Verb, u"paste")) {
    RefreshAfterPaste();
    // Nothing was on the clipboard: nothing to report.
    if (files->Count() > 0) {
      // Computed in a statement of its own: the order in which arguments are evaluated is not
      // fixed, so inside the call below release() could empty the pointer before PasteOperations
      // reads it.
      const TNsShellOperations ops = PasteOperations(files.get());
      DoOperation(ops, files.release(), SelectedFolder());
    }
  } else if (IsVerb(Verb, u"cut")) {
    // The mark also serves a later paste: without automatic refresh, RefreshAfterPaste looks for
    // cut nodes to find the parents to read again.
    node->SetCut(true);
  }
  return true;
}

// Command is an output: it receives the verb chosen in the menu, and the tree's follow-up is
// picked by it. Without a valid selected node no menu appears and Command keeps its old value.
void TNsShellTree::PopupShellMenu(const TPoint& ScreenPoint, WideString& Command) {
  TNsShellTreeNode* node = GetSelectedShellNode();
  if (!IsValidNode(node)) return;
  FNavigator->SetAbsoluteIDList(node->AbsolutePidl);
  FNavigator->OnRename = ReadOnly() ? TNotifyEvent() : TNotifyEvent([this](TObject*) {
    if (TTreeNode* n = Selected()) n->EditText();
  });
  // Clipboard and folder path are read before the menu opens, since the chosen command has already
  // run when ShowContextMenu returns.
  std::unique_ptr<TStringList> clip = ClipboardFileList();
  auto folder = std::make_unique<TStringList>();
  folder->Add(SelectedFolder());
  FNavigator->ReadOnly = ReadOnly();
  FNavigator->ShowContextMenuOnTop = Option(toShowContextMenuOnTop);
  try {
    FNavigator->ShowContextMenu(ScreenPoint, PopupMenu(), Command);
  } catch (const EShellNavigatorError&) {
    // When the menu cannot be shown, the parent is read again, so that a node whose folder has
    // gone can disappear. No operation is reported.
    if (node->ParentNode()) RefreshNode(node->ParentNode(), false, false);
    return;
  }
  if (IsVerb(Command, u"delete")) {
    SetChangeDelay(0);
    if (!AutomaticRefresh()) node->Delete();
    DoOperation(0x0C0, folder.release(), u"");
  } else if (IsVerb(Command, u"empty")) {
    // Emptying can change the folder's icon, so icons are updated too, but not recursively; linked
    // controls are told to read their contents again.
    RefreshNode(node, false, true);
    if (FShellLink) FShellLink->BroadcastFullRefresh(this);
  } else if (IsVerb(Command, u"cut")) {
    node->SetCut(true);
  } else if (IsVerb(Command, u"paste")) {
    Application->ProcessMessages();
    RefreshAfterPaste();
    if (clip->Count() > 0) {
      const TNsShellOperations ops = PasteOperations(clip.get());
      DoOperation(ops, clip.release(), SelectedFolder());
    }
  }
}

// Cases that return have consumed the message; those that break let the base class handle it as
// well.
void TNsShellTree::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CN_NOTIFY:
      if (const auto* hdr = reinterpret_cast<const NMTREEVIEWW*>(Message.LParam);
          hdr && FOleDragDrop && (hdr->hdr.code == TVN_BEGINDRAGW || hdr->hdr.code == TVN_BEGINRDRAGW)) {
        // The item's lParam holds the node pointer. The downcast relies on the tree holding only
        // TNsShellTreeNode objects.
        auto* node = static_cast<TNsShellTreeNode*>(reinterpret_cast<TTreeNode*>(hdr->itemNew.lParam));
        StartShellDrag(node, hdr->hdr.code == TVN_BEGINRDRAGW ? 1 : 0);
        Message.Result = 0;
        return;
      }
      break;
    case WM_LBUTTONDOWN:
      // A press on a node's check box toggles it and goes no further.
      if (TNsShellTreeNode* node = CheckBoxAt(int16_t(LOWORD(Message.LParam)), int16_t(HIWORD(Message.LParam)))) {
        ToggleCheck(node);
        Message.Result = 0;
        return;
      }
      break;
    case WM_LBUTTONDBLCLK:
      // The view goes first, so DoubleClicked sees the expanded state after the view's own toggle.
      TCustomTreeView::Dispatch(Message);
      DoubleClicked(int16_t(LOWORD(Message.LParam)), int16_t(HIWORD(Message.LParam)));
      return;
    case kExpandLater: {
      // The field is cleared as the guard takes the PIDL over, so it cannot be freed twice. The
      // folder is looked up by PIDL because its node may have been deleted between posting and
      // arrival.
      TPidlGuard pidl(FExpandLater);
      FExpandLater = nullptr;
      if (TNsShellTreeNode* node = NodeOfPidl(pidl.P); node && !node->Expanded() && node->Count() == 0) {
        // A node that claims no children would not expand, so it is given the claim first and
        // Expand can then read the folder. If still nothing is below it, the claim is withdrawn
        // and the expand button goes.
        node->SetHasChildren(true);
        node->Expand(false);
        if (node->Count() == 0) node->SetHasChildren(false);
      }
      Message.Result = 0;
      return;
    }
    case WM_XBUTTONDOWN:
      // WParam is compared whole: the high word is the button, the low word the keys and buttons
      // held. 0x10020 is the first extra button alone; with Ctrl held it would be 0x10028, which
      // moves nothing, though the message is still consumed.
      if (Message.WParam == 0x10020) GoHistory(-1);
      if (Message.WParam == 0x20040) GoHistory(1);
      Message.Result = 0;
      return;
    case WM_CONTEXTMENU: {
      TNsShellTreeNode* node = GetSelectedShellNode();
      if (!IsValidNode(node) || !ShellContextMenu) break;
      TPoint p(int16_t(LOWORD(Message.LParam)), int16_t(HIWORD(Message.LParam)));
      // A menu asked for from the keyboard arrives with 0xFFFF in both words, which the casts turn
      // into -1, -1. It then opens at the lower right corner of the node's text.
      if (p.X <= 0) {
        const TRect r = node->DisplayRect(true);
        p = ClientToScreen(TPoint(r.Right, r.Bottom));
      }
      WideString command;
      PopupShellMenu(p, command);
      Message.Result = 0;
      return;
    }
    default: break;
  }
  TCustomTreeView::Dispatch(Message);
}

void TNsShellTree::DoubleClicked(Integer X, Integer Y) {
  TNsShellTreeNode* node = GetShellNodeAt(X, Y);
  if (!IsValidNode(node) || Loading()) return;
  // An application that handles double clicks itself takes them over.
  if (!OnDblClick || !Owner()) {
    FNavigator->SetAbsoluteIDList(node->AbsolutePidl);
    // ExecuteCommand works on the selection, not on the clicked point, so the node must also be
    // the selected one.
    if (ShowFiles() && !node->IsFolder() && node == Selected()) {
      ExecuteCommand(u"default");
      return;
    }
  }
  // A folder that showed nothing below it may hold folders now: it is read
  // again, once the view's own handling of the double click is over.
  if (node == Selected() && !node->Expanded() && node->Count() == 0 && node->IsFolder()) {
    // At most one request is pending: a newer double click replaces the folder of an earlier one,
    // whose copy is freed here.
    CoTaskMemFree(FExpandLater);
    FExpandLater = CopyPidl(node->AbsolutePidl);
    PostMessage(Handle(), kExpandLater, 0, 0);
  }
}

// Moving through the tree by keyboard holds back the selection change, 600 ms with a link and 100
// ms without, so that folders merely passed over are not each opened in the linked list.
void TNsShellTree::KeyDelay() { SetChangeDelay(FShellLink ? 600 : 100); }

void TNsShellTree::KeyDown(Word& Key, TShiftState Shift) {
  // While a name is being edited the keys belong to the editor; Delete or Ctrl+C must not act on
  // the folder.
  if (IsEditing()) {
    TCustomTreeView::KeyDown(Key, Shift);
    return;
  }
  const bool ctrl = Shift.Contains(ssCtrl);
  TNsShellTreeNode* node = GetSelectedShellNode();
  switch (Key) {
    case VK_RETURN:
      if (Shift.Contains(ssAlt)) {
        ExecuteCommand(u"properties");
        Key = 0;
        return;
      }
      break;
    case VK_MENU:
      if (Shift == TShiftState{ssAlt}) return;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (Shift == TShiftState{ssAlt}) {
        GoHistory(Key == VK_LEFT ? -1 : 1);
        Key = 0;
        return;
      }
      break;
    case VK_DELETE:
      // Level 0 is the root, which the Delete key leaves alone.
      if (!ReadOnly() && node && node->Level() > 0) ExecuteCommand(u"delete");
      break;
    case VK_SPACE:
      if (FShellLink && FCheckBoxes) ToggleCheck(node);
      break;
    case 'A':
      if (ctrl) {
        // SelectAll does nothing in the tree itself; the key acts on the linked controls.
        if (FShellLink) FShellLink->BroadcastSelectAll(this);
        Key = 0;
        return;
      }
      break;
    case 'C':
      if (ctrl) {
        ExecuteCommand(u"copy");
        Key = 0;
        return;
      }
      break;
    case 'V':
      if (ctrl) {
        // Reported once, by the paste itself.
        if (!ReadOnly()) ExecuteCommand(u"paste");
        Key = 0;
        return;
      }
      break;
    case 'X':
      if (ctrl) {
        if (!ReadOnly()) ExecuteCommand(u"cut");
        Key = 0;
        return;
      }
      break;
    case VK_F2:
      if (node) ExecuteCommand(u"rename");
      break;
    case VK_F5:
      RefreshFolders();
      if (FShellLink) FShellLink->BroadcastFullRefresh(this);
      break;
    case VK_F10:
      if (Shift.Contains(ssShift) && ShellContextMenu && node) {
        const TRect r = node->DisplayRect(true);
        WideString command;
        PopupShellMenu(ClientToScreen(TPoint(r.Right, r.Bottom)), command);
      }
      break;
    // Keys without a case of their own, such as the up and down arrows, may move the selection and
    // so set the delay.
    default: KeyDelay(); break;
  }
  TCustomTreeView::KeyDown(Key, Shift);
}

void TNsShellTree::KeyPress(WideChar& Key) {
  // These are the control characters of Ctrl+C, Ctrl+V and Ctrl+X (C is letter 3, V 22, X 24).
  // KeyDown has already carried out the commands, but the characters still arrive and would
  // otherwise reach the view as typed text.
  if (Key == 3 || Key == 22 || Key == 24) {
    Key = 0;
    KeyDelay();
    return;
  }
  TCustomTreeView::KeyPress(Key);
}

// The base class can only be overruled towards no: the navigator is asked when the base allows
// editing and the node is valid.
bool TNsShellTree::CanEdit(TTreeNode* Node) {
  bool allow = TCustomTreeView::CanEdit(Node);
  auto* node = static_cast<TNsShellTreeNode*>(Node);
  if (allow && IsValidNode(node)) {
    FNavigator->SetAbsoluteIDList(node->AbsolutePidl);
    allow = FNavigator->CanRename();
  }
  return allow;
}

void TNsShellTree::Edit(const TVITEMW& Item) {
  auto* node = static_cast<TNsShellTreeNode*>(reinterpret_cast<TTreeNode*>(Item.hItem));
  // A null text means that editing was cancelled.
  if (!Item.pszText) {
    if (OnEditCanceled) OnEditCanceled(this, node);
    return;
  }
  TCustomTreeView::Edit(Item);
  if (!IsValidNode(node)) return;
  auto oldPath = std::make_unique<TStringList>();
  // The old path must be read now, because after the rename the node's PIDLs are replaced and
  // GetNodePath gives the new one.
  oldPath->Add(GetNodePath(node));
  FNavigator->SetAbsoluteIDList(node->AbsolutePidl);
  WideString name(Item.pszText);
  const bool ok = nsshell::RenameShowingErrors(FNavigator.get(), name, ShowErrorMessages());
  node->SetText(name);
  if (!ok) return;
  // The watch of an open folder follows it to its new name.
  FNotifier->UnwatchFolder(node->AbsolutePidl);
  // The desktop's PIDL is shared and must not be freed; any other belongs to the node. The folder
  // watch is removed before this, as that still needs the old PIDL.
  if (node->RelativePidl != DesktopPidl()) CoTaskMemFree(node->RelativePidl);
  if (node->AbsolutePidl != DesktopPidl()) CoTaskMemFree(node->AbsolutePidl);
  node->RelativePidl = FNavigator->CopyObjectIDList();
  node->AbsolutePidl = CopyPidl(FNavigator->GetAbsoluteIDList());
  // Remembered before the children are deleted, since the node does not stay open without them.
  const bool expanded = node->Expanded();
  if (expanded) FNotifier->WatchFolder(node->AbsolutePidl);
  // The children's absolute PIDLs still run through the old name, so they are dropped and read
  // anew.
  node->DeleteChildren();
  node->SetImageIndex(-1);
  QueueIcon(node, 2);
  if (!AutomaticRefresh()) RefreshNode(node, true, true);
  if (node->ParentNode()) {
    // The navigator still points at the renamed folder; it is moved to the parent before the
    // siblings are sorted.
    FNavigator->SetFolderIDList(node->ParentNode()->AbsolutePidl);
    SortChildren(node->ParentNode());
  }
  // The list carries the old path and the destination the new one. For C:\a\old renamed to
  // C:\a\new, bit 0x200 makes DoOperation move a checked entry from the first path to the second.
  DoOperation(0x200, oldPath.release(), GetNodePath(node));
  if (node != Selected()) SetSelected(node);
  NotifyLink(node);
  // The expanded state comes back once the notifications of the rename
  // have been handled; a timer keeps the order without blocking.
  if (expanded) {
    // Replacing the timer drops an expansion still waiting from an earlier rename.
    FRenameTimer = std::make_unique<TTimer>(nullptr);
    FRenameTimer->SetInterval(1000);
    FRenameTimer->OnTimer = [this, node](TObject*) {
      FRenameTimer->SetEnabled(false);
      // The node may be deleted before the timer fires, so its pointer is only compared with the
      // nodes now in the tree and used once it is found there.
      for (TNsShellTreeNode* n = GetRootNode(); n; n = n->NextNode())
        if (n == node) {
          n->Expand(false);
          break;
        }
    };
    FRenameTimer->SetEnabled(true);
  }
}
