// The file list's drag and drop: files dropped on a folder item go into that
// folder, elsewhere into the shown folder, through the shell's drop targets;
// selected items dragged out carry their paths. Each completed drop or drag
// is reported through OnOperation.
#include <algorithm>
#include <memory>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/threads.h"
#include "platform/shell/shelldrop.h"
#include "platform/ui/windows/forms.h"

// Each drag over the list runs through DragEnter, DragOver and then DragLeave or Drop, and these
// share the state that ReleaseDragState clears: the background target, the item under the pointer
// with its own target, the data object and the last key state. An item's target takes precedence,
// and the background serves where no item accepts. BeginOleDrag is the source side; FDragButton is
// nonzero while it runs, which is how the target side recognises the list's own items. Both sides
// end in DoOperation, with the final effect translated into an operation set.
DWORD NsCopyModeEffects(TNsCopyMode Mode) {
  switch (Mode) {
    case cmCopy: return DROPEFFECT_COPY;
    case cmMove: return DROPEFFECT_MOVE;
    case cmLink: return DROPEFFECT_LINK;
    default: return DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  }
}

namespace {

// The operation set of a drag out or a drop in with that effect.
TNsShellOperations DragOperations(DWORD Effect) {
  // Move is tested before copy, so an effect with both bits (1 | 2 = 3) counts as a move. A move
  // out also carries sopRemove, which a move in does not.
  if (Effect & DROPEFFECT_MOVE) return sopMove | sopDrag | sopRemove;
  if (Effect & DROPEFFECT_COPY) return sopCopy | sopDrag;
  return sopDrag;
}
TNsShellOperations DropOperations(DWORD Effect) {
  if (Effect & DROPEFFECT_MOVE) return sopMove | sopDrop;
  if (Effect & DROPEFFECT_COPY) return sopCopy | sopDrop;
  return sopDrop;
}

}  // namespace

void TNsShellList::RegisterDropTarget() { nsshell::RegisterAsDropTarget(this, this, FOleDragDrop, FDropRegistered); }

void TNsShellList::SetOleDragDrop(bool Value) {
  // In the designer the value is only stored; no drop target is registered.
  if (ComponentState().Contains(csDesigning)) {
    FOleDragDrop = Value;
    return;
  }
  if (Value == FOleDragDrop) return;
  FOleDragDrop = Value;
  RegisterDropTarget();
}

TStringList* TNsShellList::DroppedNames() {
  if (!FDroppedNames) FDroppedNames = std::make_unique<TStringList>();
  return FDroppedNames.get();
}

// Selects the listed items whose last path component matches a dropped name, ignoring case. A
// matched name is deleted, so a later call does not select that item again and the outer loop can
// stop early.
void TNsShellList::ReselectDropped() {
  if (!FDroppedNames || FDroppedNames->Count() == 0) return;
  for (Integer i = 0; i < Items()->Count() && FDroppedNames->Count() > 0; ++i) {
    TNsShellListItem* item = GetItems()->GetItem(i);
    if (item->IsParentFolder()) continue;
    const WideString name = ExtractFileName(ExcludeTrailingPathDelimiter(GetItemPath(item)));
    for (Integer n = 0; n < FDroppedNames->Count(); ++n) {
      if (WideCompareText(name, ExtractFileName(ExcludeTrailingPathDelimiter(FDroppedNames->Strings(n)))) != 0)
        continue;
      item->SetSelected(true);
      FDroppedNames->Delete(n);
      break;
    }
  }
  // Names not listed yet wait for the refresh that brings them (an icon of
  // another item may come first); the list forgets them when it changes
  // folder.
}

// The caller owns the returned target and must free it. Null means that nothing there takes a
// drop.
IDropTarget* TNsShellList::GetDropTargetOf(TNsShellListItem* Item) {
  IDropTarget* target = nullptr;
  if (Item && Item->IsParentFolder()) {
    // The parent entry takes drops into the folder above the shown one.
    const Integer n = PidlItemCount(FolderPidl());
    // An empty PIDL is the desktop, which has no folder above it. Otherwise dropping the last ID
    // gives the parent: of 3 IDs the first 2 remain.
    if (n == 0) return nullptr;
    TPidlGuard parent(PidlFirstItems(FolderPidl(), n - 1));
    GtGetDropTargetOf(parent.P, &target);
    return target;
  }
  if (!Item) {
    PItemIDList folder = nullptr;
    if (FNavigator->SpecialFolder() == SF_DESKTOP)
      SHGetSpecialFolderLocation(CSIDL_DESKTOPDIRECTORY, folder);
    else
      folder = CopyPidl(FolderPidl());
    GtGetDropTargetOf(folder, &target);
    CoTaskMemFree(folder);
  } else {
    TPidlGuard abs(ConcatPidls(FolderPidl(), Item->Pidl()));
    GtGetDropTargetOf(abs.P, &target);
  }
  return target;
}

// Targets hear DragLeave before they are released, and the item's highlight goes while FDropItem
// still points to it.
void TNsShellList::ReleaseDragState() {
  if (FDropItem) FDropItem->SetDropTarget(false);
  FDropItem = nullptr;
  if (FItemTarget) FItemTarget->DragLeave();
  nsshell::FreeTarget(FItemTarget);
  if (FBackgroundTarget) FBackgroundTarget->DragLeave();
  nsshell::FreeTarget(FBackgroundTarget);
  if (FDragData) FDragData->Release();
  FDragData = nullptr;
  FDragKeyState = 0;
}

HRESULT TNsShellList::DragEnter(IDataObject* Data, DWORD KeyState, TPoint Point, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  // State left from an earlier drag is released first, or its references would be overwritten and
  // leak.
  ReleaseDragState();
  if (Data) {
    // DragOver receives no data object, yet must pass one to each item target it enters, so a
    // reference is held until ReleaseDragState.
    Data->AddRef();
    FDragData = Data;
  }
  FDragKeyState = KeyState;
  FBackgroundTarget = GetDropTargetOf(nullptr);
  if (FBackgroundTarget)
    FBackgroundTarget->DragEnter(Data, KeyState, Point, Effect);
  else
    *Effect = DROPEFFECT_NONE;
  FLastScroll = GetTickCount();
  return S_OK;
}

HRESULT TNsShellList::DragOver(DWORD KeyState, TPoint Point, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  if (ReadOnly()) {
    *Effect = DROPEFFECT_NONE;
    return S_OK;
  }
  FDragKeyState = KeyState;
  const TPoint client = ScreenToClient(Point);
  auto* item = static_cast<TNsShellListItem*>(GetItemAt(client.X, client.Y));
  // Targets change only when the pointer reaches another item. An item that refuses leaves
  // FDropItem null, so it is asked again on the next move over it.
  if (item != FDropItem) {
    if (FDropItem) FDropItem->SetDropTarget(false);
    if (FItemTarget) FItemTarget->DragLeave();
    nsshell::FreeTarget(FItemTarget);
    FDropItem = nullptr;
    if (item) {
      FItemTarget = GetDropTargetOf(item);
      // The item answers into a copy, so a refusal leaves the offered effects intact for the
      // background target.
      DWORD probe = *Effect;
      if (FItemTarget && FItemTarget->DragEnter(FDragData, KeyState, Point, &probe) == S_OK &&
          probe != DROPEFFECT_NONE) {
        item->SetDropTarget(true);
        FDropItem = item;
      } else {
        nsshell::FreeTarget(FItemTarget);
      }
    }
    Invalidate();
  }
  // Unsigned subtraction keeps the interval right when the tick count wraps: from 0xFFFFFFF0 to
  // 0x00000060 is 0x70, or 112 ms, and the list scrolls.
  if (GetTickCount() - FLastScroll > 100) {
    nsshell::DragAutoScroll(this, client);
    FLastScroll = GetTickCount();
  }
  if (FItemTarget) return FItemTarget->DragOver(KeyState, Point, Effect);
  // The list's own items are not dropped on its background, unless with
  // the right button (which may ask for a link or a copy).
  if (FBackgroundTarget && (FDragButton == 0 || (KeyState & MK_RBUTTON)))
    return FBackgroundTarget->DragOver(KeyState, Point, Effect);
  *Effect = DROPEFFECT_NONE;
  return S_OK;
}

HRESULT TNsShellList::DragLeave() {
  ReleaseDragState();
  return S_OK;
}

HRESULT TNsShellList::Drop(IDataObject* Data, DWORD KeyState, TPoint Point, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  HRESULT result = E_UNEXPECTED;
  std::unique_ptr<TStringList> names(GetFilenamesFromDataObject(Data));
  if (!names) names = std::make_unique<TStringList>();
  bool execute = true;
  *Effect = NsCopyModeEffects(FCopyMode);
  // What a drag-over answered last decides: a background that refused the
  // list's own items refuses their drop too.
  DWORD offered = *Effect;
  IDropTarget* target = FItemTarget;
  TObject* dropTarget = FDropItem;
  // The key state of the last DragOver is used because the released button is no longer set in the
  // KeyState of a drop.
  if (!target && FBackgroundTarget && (FDragButton == 0 || (FDragKeyState & MK_RBUTTON))) {
    target = FBackgroundTarget;
    dropTarget = this;
  }
  WideString destination = FDropItem ? GetItemPath(FDropItem) : Path();
  if (FDropItem && FDropItem->IsParentFolder()) {
    // The parent entry stands for the folder above, so its destination is built from the shown
    // folder's PIDL less its last ID, with 0 as the lower limit.
    TPidlGuard parent(PidlFirstItems(FolderPidl(), std::max<Integer>(PidlItemCount(FolderPidl()) - 1, 0)));
    destination = PidlToPath(parent.P);
  }
  if (target) {
    // The handler can clear execute to take the drop over; the shell target is then only told that
    // the drag has left.
    if (OnBeforeShellDrop) OnBeforeShellDrop(this, dropTarget, names.get(), execute, Integer(KeyState));
    if (execute) {
      result = target->Drop(Data, KeyState, Point, &offered);
    } else {
      // The target forgets the drag without doing anything.
      target->DragLeave();
      result = S_OK;
      offered = DROPEFFECT_NONE;
    }
  }
  // Kept for ReselectDropped, which selects these names once their items are listed.
  DroppedNames()->Assign(names.get());
  ReleaseDragState();
  *Effect = SUCCEEDED(result) ? offered : DROPEFFECT_NONE;
  if (SUCCEEDED(result) && execute) {
    // The names are read afresh because DoOperation takes ownership of the list it is given. When
    // the target reports no effect, a first path that no longer exists is taken as a sign of a
    // move.
    std::unique_ptr<TStringList> again(GetFilenamesFromDataObject(Data));
    if (offered != DROPEFFECT_NONE) {
      DoOperation(DropOperations(offered), again.release(), destination);
    } else if (again && again->Count() > 0 && !PathExists(again->Strings(0))) {
      // The target moved the objects itself.
      DoOperation(sopMove | sopDrop, again.release(), destination);
    }
  }
  return result;
}

HRESULT TNsShellList::QueryContinueDrag(BOOL EscapePressed, DWORD KeyState) {
  // A button other than the dragging one cancels. In a left drag (1), pressing the right button
  // too gives KeyState 3, and 3 & 19 & ~1 = 2.
  if (EscapePressed || (KeyState & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON) & ~FDragButton)) return DRAGDROP_S_CANCEL;
  if (KeyState & FDragButton) return S_OK;
  return DRAGDROP_S_DROP;
}

HRESULT TNsShellList::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

// Returns true once a drag was attempted, even if it was cancelled; false means that dragging is
// off or nothing is selected.
bool TNsShellList::BeginOleDrag(bool Right) {
  if (!FOleDragDrop || SelCount() == 0) return false;
  const IShellFolder& folder = FNavigator->ShellFolder();
  std::vector<PCItemIDList> items;
  DWORD allowed = NsCopyModeEffects(FCopyMode);
  for (Integer i = 0; i < Items()->Count(); ++i) {
    TNsShellListItem* item = GetItems()->GetItem(i);
    if (!item->Selected() || item->IsParentFolder() || !item->Pidl()) continue;
    items.push_back(item->Pidl());
    // The SFGAO_CAN bits have the same values as the DROPEFFECT bits, so the mask keeps what every
    // dragged item permits: 7 (copy, move, link) with an item allowing 5 leaves copy and link.
    if (folder) allowed &= folder->GetAttributesOf(item->Pidl(), SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK);
  }
  // Set before DoDragDrop, which runs the whole drag before it returns and calls back into
  // QueryContinueDrag and the list's own DragOver and Drop.
  FDragButton = Right ? MK_RBUTTON : MK_LBUTTON;
  IDataObject* data = nullptr;
  DWORD effect = DROPEFFECT_NONE;
  if (!items.empty() && GtGetDataObjectOf(folder, items, &data) == S_OK && data) {
    if (DoDragDrop(data, this, allowed, &effect) != DRAGDROP_S_DROP) effect = DROPEFFECT_NONE;
  }
  FDragButton = 0;
  if (data) {
    // The paths are read while the data object is still held; its release follows.
    if (effect != DROPEFFECT_NONE) DoOperation(DragOperations(effect), GetFilenamesFromDataObject(data), u"");
    data->Release();
  }
  return true;
}
