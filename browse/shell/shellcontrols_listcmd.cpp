// The shell file list's commands: verbs on the selection or the shown
// folder, the context menus, the keys and extra mouse buttons, and renaming
// in place; each operation is reported once, with the paths it touched.
#include <memory>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

namespace {

using nsshell::ClipboardFileList;
using nsshell::IsVerb;

// Made only after a paste has run. One answer about the first file decides the flags for the whole
// list: a copy gives 1 | 32 | 256 = 289, a move 2 | 32 | 256 = 290.
TNsShellOperations PasteOperations(TStringList* Files) {
  return (nsshell::FirstFileMoved(Files) ? sopMove : sopCopy) | sopPaste | sopAdd;
}

}  // namespace

void TNsShellList::SetBackgroundPopupMenu(TPopupMenu* Value) {
  if (FBackgroundPopupMenu == Value) return;
  // The list does not own the menu. It signs off from the old one and on to the new one, so that
  // Notification can clear the pointer when the menu is destroyed first.
  if (FBackgroundPopupMenu) FBackgroundPopupMenu->RemoveFreeNotification(this);
  FBackgroundPopupMenu = Value;
  if (Value) Value->FreeNotification(this);
}

void TNsShellList::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomListView::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FBackgroundPopupMenu) FBackgroundPopupMenu = nullptr;
}

bool TNsShellList::SelectedToNavigator() {
  TStringList* names = GetSelectedFiles();
  if (names->Count() == 0) return false;
  // The navigator gets a list of its own, because the one from GetSelectedFiles belongs to this
  // control and follows the selection.
  auto multi = new TStringList();
  multi->Assign(names);
  FNavigator->SetMultiObjects(multi);
  return true;
}

namespace {
// Label editing starts once the key or menu that asked for it is done with.
constexpr UINT kStartRename = WM_USER + 0x5E1;
}  // namespace

// Posting lets the current key or menu message finish first. Dispatch then opens the editor on
// whatever item is selected at that moment, which need not be the one selected here.
void TNsShellList::StartRename() {
  if (Selected()) PostMessage(Handle(), kStartRename, 0, 0);
}

// Runs a verb on the selection: one item goes to the navigator by PIDL, several by name. Opening a
// folder, or a link to one, moves this list there instead of running the verb. False means nothing
// was selected or the verb did not succeed; only a successful verb is reported.
bool TNsShellList::InvokeCommand(const WideString& Verb) {
  if (SelCount() == 0) return false;
  auto* selected = static_cast<TNsShellListItem*>(Selected());
  // The parent entry selected alone counts as handled for every verb, but only the default one
  // does anything, so it cannot be deleted, cut or renamed through here.
  if (SelCount() == 1 && selected->IsParentFolder()) {
    if (IsVerb(Verb, u"default")) GoUp();
    return true;
  }
  FNavigator->OnRename = ReadOnly() ? TNotifyEvent() : TNotifyEvent([this](TObject*) { StartRename(); });
  FNavigator->ReadOnly = ReadOnly();
  std::unique_ptr<TStringList> files;
  // Read before the verb runs, because the clipboard may hold something else once the paste is
  // over.
  if (IsVerb(Verb, u"paste")) files = ClipboardFileList();
  if (IsVerb(Verb, u"delete")) {
    // Paths from the items' PIDLs: a display name is not a file name.
    files = std::make_unique<TStringList>();
    // Collected while the items still exist; after the delete their paths could no longer be read
    // from the list.
    for (Integer i = 0; i < Items()->Count(); ++i) {
      TNsShellListItem* item = GetItems()->GetItem(i);
      if (item->Selected() && !item->IsParentFolder()) files->Add(GetItemPath(item));
    }
  }
  bool result = false;
  if (SelCount() == 1) {
    FNavigator->SetObjectIDList(selected->Pidl());
    if (IsVerb(Verb, u"default") || IsVerb(Verb, u"open")) {
      // The shell can present a ZIP archive as a folder. It is kept out of this branch, so opening
      // one normally runs the verb below instead of browsing into it.
      if (FNavigator->IsFolder() && !HasFileExt(FNavigator->ObjectName(), u".ZIP")) {
        FNavigator->OpenObjectAsFolder();
        NotifyFolderChanged();
        FullRefresh();
        return true;
      }
      const WideString target = FNavigator->IsLink() ? FNavigator->LinkTarget() : WideString();
      // A shortcut to a drive or directory is followed inside the list. For other objects the
      // target stays empty, and they fall through to ExecuteVerb.
      if (!target.empty() && (IsDriveRoot(target) || DirectoryExistsLong(target))) {
        FNavigator->SetFolder(target);
        NotifyFolderChanged();
        FullRefresh();
        return true;
      }
    }
    result = FNavigator->ExecuteVerb(Verb);
  } else {
    SelectedToNavigator();
    result = FNavigator->ExecuteVerb(Verb);
  }
  // Emptied after success and failure alike, so the names of this selection do not linger in the
  // navigator for a later command.
  FNavigator->MultiObjects()->Clear();
  if (!result) return false;
  if (IsVerb(Verb, u"delete")) {
    // DoOperation takes the list over and frees it, hence release(). On the paths that report
    // nothing, the unique_ptr frees it.
    DoOperation(sopDelete | sopRemove, files.release(), u"");
    if (!FAutomaticRefresh) RestartRefreshTimer();
  } else if (IsVerb(Verb, u"paste")) {
    // Nothing was on the clipboard: nothing to report.
    if (files && files->Count() > 0) {
      // Worked out in a statement of its own: as arguments of one call, release() could be
      // evaluated before get(), which would then yield nullptr.
      const TNsShellOperations ops = PasteOperations(files.get());
      DoOperation(ops, files.release(), Path());
    }
  } else if (IsVerb(Verb, u"cut")) {
    // Cut items stay in the list and are only marked, since the files do not move until they are
    // pasted somewhere.
    for (Integer i = 0; i < Items()->Count(); ++i)
      if (Items()->Item(i)->Selected()) Items()->Item(i)->SetCut(true);
  }
  return true;
}

bool TNsShellList::BackgroundCommand(const WideString& Verb) {
  std::unique_ptr<TStringList> files;
  if (IsVerb(Verb, u"paste")) files = ClipboardFileList();
  // A temporary navigator makes the shown folder itself the object of the verb, so FNavigator
  // keeps its own folder and object. It borrows the list's handlers and settings, so callers see
  // the same events as for item commands.
  TShellNavigator browser(nullptr);
  browser.SetLoaded();
  browser.ShowErrorMessages = ShowErrorMessages();
  browser.ReadOnly = ReadOnly();
  browser.OnContextMenuSelect = FNavigator->OnContextMenuSelect;
  browser.OnBeforeShellCommand = FNavigator->OnBeforeShellCommand;
  browser.SetFolderIDList(FolderPidl());
  browser.FolderAsObject();
  const bool result = browser.ExecuteVerb(Verb);
  if (result && IsVerb(Verb, u"paste") && files && files->Count() > 0) {
    const TNsShellOperations ops = PasteOperations(files.get());
    DoOperation(ops, files.release(), Path());
  }
  // Restarted even when the verb failed or was not a paste, so any change it made in the folder
  // still shows up.
  RestartRefreshTimer();
  return result;
}

bool TNsShellList::ShowBackgroundMenu(const TPoint& ScreenPoint) {
  if (!FBackgroundPopupMenu) return false;
  FBackgroundPopupMenu->Popup(ScreenPoint.X, ScreenPoint.Y);
  return true;
}

bool TNsShellList::ShowItemMenu(const TPoint& ScreenPoint, WideString& Verb) {
  if (!SelectedToNavigator()) return false;
  FNavigator->OnRename = ReadOnly() ? TNotifyEvent() : TNotifyEvent([this](TObject*) { StartRename(); });
  // The clipboard files and item paths are taken before the menu opens, because the chosen command
  // may change both before ShowContextMenu returns.
  std::unique_ptr<TStringList> clip = ClipboardFileList();
  auto paths = std::make_unique<TStringList>();
  auto* selected = static_cast<TNsShellListItem*>(Selected());
  for (Integer i = 0; i < Items()->Count(); ++i) {
    TNsShellListItem* item = GetItems()->GetItem(i);
    if (item->Selected() && !item->IsParentFolder()) paths->Add(GetItemPath(item));
  }
  FNavigator->ReadOnly = ReadOnly();
  FNavigator->ShowContextMenuOnTop = ShowContextMenuOnTop();
  try {
    FNavigator->ShowContextMenu(ScreenPoint, PopupMenu(), Verb);
  } catch (const EShellNavigatorError&) {
    // The navigator's error ends here: the list is brought in step with the folder and the menu
    // counts as handled, with no operation reported.
    RefreshIncremental();
    return true;
  }
  if (IsVerb(Verb, u"delete")) {
    DoOperation(sopDelete | sopRemove, paths.release(), u"");
  } else if (IsVerb(Verb, u"undelete")) {
    RestartRefreshTimer();
  } else if (IsVerb(Verb, u"paste")) {
    if (clip->Count() > 0 && selected) {
      const TNsShellOperations ops = PasteOperations(clip.get());
      // The destination is the selected item, whereas BackgroundCommand reports the shown folder.
      DoOperation(ops, clip.release(), GetItemPath(selected));
    }
  } else if (IsVerb(Verb, u"cut")) {
    for (Integer i = 0; i < Items()->Count(); ++i)
      if (Items()->Item(i)->Selected()) Items()->Item(i)->SetCut(true);
  }
  return true;
}

void TNsShellList::ContextMenuAt(TMessage& Message) {
  Message.Result = 0;
  // The halves are signed: on a monitor left of the primary one x can be negative, and 0xFFF6 must
  // read as -10, not 65526.
  TPoint screen(int16_t(LOWORD(Message.LParam)), int16_t(HIWORD(Message.LParam)));
  TListItem* item = nullptr;
  // Windows sends -1 when the menu was asked for from the keyboard. The menu then opens at the
  // selected item's lower right corner, or near the list's own corner without a selection.
  if (Message.LParam == -1) {
    item = Selected();
    if (item) {
      const TRect r = item->DisplayRect(drSelectBounds);
      screen = ClientToScreen(TPoint(r.Right, r.Bottom));
    } else {
      screen = ClientToScreen(TPoint(1, 1));
    }
  } else {
    const TPoint client = ScreenToClient(screen);
    item = GetItemAt(client.X, client.Y);
  }
  if (!item) {
    ShowBackgroundMenu(screen);
  } else if (FShellContextMenu) {
    WideString verb;
    ShowItemMenu(screen, verb);
  } else {
    TCustomListView::Dispatch(Message);
  }
}

void TNsShellList::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case CN_NOTIFY:
      if (const auto* hdr = reinterpret_cast<const NMHDR*>(Message.LParam);
          hdr && (hdr->code == LVN_BEGINDRAG || hdr->code == LVN_BEGINRDRAG) && FOleDragDrop && SelCount() > 0) {
        BeginOleDrag(hdr->code == LVN_BEGINRDRAG);
        Message.Result = 0;
        return;
      }
      TCustomListView::Dispatch(Message);
      return;
    case WM_CONTEXTMENU: ContextMenuAt(Message); return;
    case CM_HINTSHOW:
      if (ItemHint(*reinterpret_cast<THintInfo*>(Message.LParam))) {
        Message.Result = 0;
        return;
      }
      TCustomListView::Dispatch(Message);
      return;
    case WM_THEMECHANGED:
      TCustomListView::Dispatch(Message);
      ThemeChanged();
      return;
    case kStartRename:
      // Checked again because the selection may have gone between posting and arrival.
      if (TListItem* item = Selected()) item->EditCaption();
      return;
    case WM_LBUTTONDOWN:
      // A press on an item's check box toggles it; the press selects as usual.
      if (FShellLink && FCheckboxes) {
        const Integer x = int16_t(LOWORD(Message.LParam)), y = int16_t(HIWORD(Message.LParam));
        if (GetHitTestInfoAt(x, y).Contains(htOnStateIcon))
          if (auto* item = static_cast<TNsShellListItem*>(GetItemAt(x, y))) ToggleCheck(item);
      }
      TCustomListView::Dispatch(Message);
      return;
    case WM_XBUTTONDOWN:
      // The extra buttons alone step through the history.
      if (Message.WParam == 0x10020) NavigateHistory(-1);
      // The high word names the button and the low word the keys held: 2 with 0x40 is the second
      // extra button alone. With Ctrl down the value is 0x20048, and nothing happens.
      if (Message.WParam == 0x20040) NavigateHistory(1);
      Message.Result = 0;
      return;
    case WM_LBUTTONDBLCLK: {
      TCustomListView::Dispatch(Message);
      const TListItem* item = GetItemAt(int16_t(LOWORD(Message.LParam)), int16_t(HIWORD(Message.LParam)));
      // An OnDblClick handler replaces the default action when the list has an owner. A double
      // click on empty space does nothing, as no item is found there.
      if ((!OnDblClick || !Owner()) && item && item == Selected()) InvokeCommand(u"default");
      return;
    }
    default: TCustomListView::Dispatch(Message);
  }
}

void TNsShellList::KeyDown(Word& Key, TShiftState Shift) {
  TCustomListView::KeyDown(Key, Shift);
  // The base class runs first, so a handler that sets Key to 0 suppresses the commands below.
  // During label editing the keys belong to the editor.
  if (IsEditing() || Key == 0) return;
  const bool ctrl = Shift.Contains(ssCtrl), alt = Shift.Contains(ssAlt);
  switch (Key) {
    case VK_RETURN:
      InvokeCommand(alt ? u"properties" : u"default");
      Key = 0;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      // Compared as a whole set, so Alt with Shift or Ctrl is left alone.
      if (Shift == TShiftState{ssAlt}) {
        NavigateHistory(Key == VK_LEFT ? -1 : 1);
        Key = 0;
      }
      break;
    case VK_DELETE:
      if (!ReadOnly()) InvokeCommand(u"delete");
      break;
    case VK_SPACE:
      if (FShellLink && FCheckboxes)
        if (auto* item = static_cast<TNsShellListItem*>(Selected())) ToggleCheck(item);
      break;
    case 'A':
      if (ctrl) {
        SelectAll();
        SetFocus();
        Key = 0;
      }
      break;
    case 'C':
      if (ctrl) {
        InvokeCommand(u"copy");
        Key = 0;
      }
      break;
    case 'V':
      if (ctrl) {
        // Ctrl+V pastes into the shown folder even when a folder item is selected. A read-only
        // list swallows the key without pasting.
        if (!ReadOnly()) BackgroundCommand(u"paste");
        Key = 0;
      }
      break;
    case 'X':
      if (ctrl) {
        if (!ReadOnly()) InvokeCommand(u"cut");
        Key = 0;
      }
      break;
    case VK_F2:
      // Consumed: the editor just opened keeps the key's end to itself.
      if (Selected()) InvokeCommand(u"rename");
      Key = 0;
      break;
    case VK_F5:
      FullRefresh();
      if (FShellLink) FShellLink->BroadcastFullRefresh(this);
      Key = 0;
      break;
    case VK_F10:
      if (Shift.Contains(ssShift) && FShellContextMenu && Selected()) {
        const TRect r = Selected()->DisplayRect(drSelectBounds);
        WideString verb;
        ShowItemMenu(ClientToScreen(TPoint(r.Right, r.Bottom)), verb);
      }
      break;
    default: break;
  }
}

void TNsShellList::KeyPress(WideChar& Key) {
  TCustomListView::KeyPress(Key);
  if (Key == 8 && !IsEditing()) {
    // A link can forbid going up; Backspace is consumed either way.
    if (!FShellLink || FShellLink->AllowUp) GoUp();
    Key = 0;
  }
}

bool TNsShellList::CanEdit(TListItem* Item) {
  auto* item = static_cast<TNsShellListItem*>(Item);
  if (!TCustomListView::CanEdit(Item) || item->IsParentFolder()) return false;
  // Points the navigator at this item, so CanRename answers for it and not for the object of an
  // earlier command.
  FNavigator->SetObjectIDList(item->Pidl());
  return FNavigator->CanRename();
}

void TNsShellList::Edit(const LVITEMW& Item) {
  if (Item.iItem < 0 || Item.iItem >= Items()->Count()) return;
  TNsShellListItem* item = GetItems()->GetItem(Item.iItem);
  FNavigator->SetObjectIDList(item->Pidl());
  TCustomListView::Edit(Item);
  // A null text means the edit was cancelled, so nothing is renamed.
  if (!Item.pszText) return;
  auto oldPath = std::make_unique<TStringList>();
  // Must come before the rename: the path is built from the item's PIDL, which is replaced below.
  oldPath->Add(GetItemPath(item));
  WideString name(Item.pszText);
  const bool ok = nsshell::RenameShowingErrors(FNavigator.get(), name, ShowErrorMessages());
  item->SetCaption(name);
  if (!ok) return;
  // The old PIDL still names the old file. With the new one in place, the item is reset and filled
  // again, and GetItemPath returns the new path, reported as the destination.
  item->SetPidl(FNavigator->CopyObjectIDList());
  item->Reset();
  FillItem(item);
  Change(item, ctText);
  DoOperation(sopRename, oldPath.release(), GetItemPath(item));
  if (ViewStyle() == vsIcon) FullRefresh();
}
