// The folder tree's drag and drop: a node under the pointer takes files into
// its folder through the shell's drop target, hovering expands it, and a
// dragged node carries its folder. Completed drops and drags are reported.
#include <memory>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/base/threads.h"
#include "platform/shell/shelldrop.h"
#include "platform/ui/windows/forms.h"

void TNsShellTree::RegisterDropTarget() { nsshell::RegisterAsDropTarget(this, this, FOleDragDrop, FDropRegistered); }

void TNsShellTree::SetOleDragDrop(bool Value) {
  if (Value == FOleDragDrop) return;
  FOleDragDrop = Value;
  RegisterDropTarget();
}

void TNsShellTree::SetCreateLinkOnDrop(bool Value) {
  FCreateLinkOnDrop = Value;
  if (Value) FCopyMode = cmLink;
}

void TNsShellTree::SetDropNode(TNsShellTreeNode* Node, DWORD KeyState, TPoint Point, DWORD* Effect) {
  Items()->BeginUpdate();
  if (FDropNode) FDropNode->SetDropTarget(false);
  if (FNodeTarget) FNodeTarget->DragLeave();
  nsshell::FreeTarget(FNodeTarget);
  FDropNode = Node;
  if (Node) {
    GtGetDropTargetOf(Node->AbsolutePidl, &FNodeTarget);
    if (!FNodeTarget || FNodeTarget->DragEnter(FDragData, KeyState, Point, Effect) != S_OK) {
      nsshell::FreeTarget(FNodeTarget);
      *Effect = DROPEFFECT_NONE;
    }
    Node->SetDropTarget(true);
    FDropNodeSince = GetTickCount();
  }
  Items()->EndUpdate();
}

HRESULT TNsShellTree::DragEnter(IDataObject* Data, DWORD KeyState, TPoint, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  DragLeave();
  if (Data) {
    Data->AddRef();
    FDragData = Data;
  }
  FDragKeyState = KeyState;
  *Effect = DROPEFFECT_NONE;
  FLastEffect = DROPEFFECT_NONE;
  FLastScroll = GetTickCount();
  return S_OK;
}

HRESULT TNsShellTree::DragOver(DWORD KeyState, TPoint Point, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  if (ReadOnly()) {
    *Effect = DROPEFFECT_NONE;
    return S_OK;
  }
  const TPoint client = ScreenToClient(Point);
  TNsShellTreeNode* node = GetShellNodeAt(client.X, client.Y);
  FDragKeyState = KeyState;
  const DWORD offered = *Effect;
  if (node != FDropNode) SetDropNode(node, KeyState, Point, Effect);
  const Cardinal now = GetTickCount();
  if (now - FLastScroll > 100) {
    nsshell::DragAutoScroll(this, client);
    FLastScroll = now;
  }
  // A folder hovered long enough opens one level.
  if (FDropNode && !FDropNode->Expanded() && now - FDropNodeSince > 2000) FDropNode->Expand(false);
  if (!FNodeTarget) {
    *Effect = DROPEFFECT_NONE;
    return S_OK;
  }
  *Effect = offered;
  const HRESULT r = FNodeTarget->DragOver(KeyState, Point, Effect);
  // A new effect (Shift pressed, say) is answered at once, so that a drop
  // right after it goes through.
  FLastEffect = *Effect;
  return r;
}

HRESULT TNsShellTree::DragLeave() {
  if (FDropNode) FDropNode->SetDropTarget(false);
  FDropNode = nullptr;
  if (FNodeTarget) FNodeTarget->DragLeave();
  nsshell::FreeTarget(FNodeTarget);
  if (FDragData) FDragData->Release();
  FDragData = nullptr;
  FDragKeyState = 0;
  return S_OK;
}

HRESULT TNsShellTree::Drop(IDataObject* Data, DWORD KeyState, TPoint Point, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  // Nothing under the pointer takes the drop.
  if (!FNodeTarget || !FDropNode) {
    *Effect = DROPEFFECT_NONE;
    DragLeave();
    return E_UNEXPECTED;
  }
  *Effect = NsCopyModeEffects(FCopyMode);
  std::unique_ptr<TStringList> files(GetFilenamesFromDataObject(Data));
  if (!files) files = std::make_unique<TStringList>();
  TNsShellTreeNode* node = FDropNode;
  const WideString destination = GetNodePath(node);
  // The node may go while messages are processed below (a refresh after
  // the files moved): it is found again by its identifier list.
  TPidlGuard nodePidl(CopyPidl(node->AbsolutePidl));
  bool execute = true;
  if (OnBeforeShellDrop) OnBeforeShellDrop(this, node, files.get(), execute, Integer(KeyState));
  HRESULT result = E_UNEXPECTED;
  if (execute) result = FNodeTarget->Drop(Data, KeyState, Point, Effect);
  if (!execute || FAILED(result)) *Effect = DROPEFFECT_NONE;
  Application->ProcessMessages();
  node = NodeOfPidl(nodePidl.P);
  if (SUCCEEDED(result)) {
    DWORD effect = *Effect;
    if (effect == DROPEFFECT_NONE && files->Count() > 0 && !PathExists(files->Strings(0))) effect = DROPEFFECT_MOVE;
    if (effect != DROPEFFECT_NONE) {
      const TNsShellOperations ops =
          0x008 | (effect & DROPEFFECT_MOVE ? 0x002u : effect & DROPEFFECT_COPY ? 0x001u : 0u);
      DoOperation(ops, files.release(), destination);
    }
    if (node && node->HasChildren()) RefreshNode(node, true, true);
  }
  DragLeave();
  return result;
}

HRESULT TNsShellTree::QueryContinueDrag(BOOL EscapePressed, DWORD KeyState) {
  if (EscapePressed || (KeyState & (FDragButton ^ 0x13u))) return DRAGDROP_S_CANCEL;
  if (KeyState & FDragButton) return S_OK;
  return DRAGDROP_S_DROP;
}

HRESULT TNsShellTree::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

void TNsShellTree::StartShellDrag(TNsShellTreeNode* Node, Integer ButtonKind) {
  if (!IsValidNode(Node) || !Node->Parent() || !Node->ParentFolder) return;
  // The drag runs a loop of its own, and messages are processed after it: a
  // folder moved away makes the notifier refresh its parent meanwhile, which
  // deletes the node. What is refreshed afterwards is found again by its
  // identifier list, never through the node.
  TPidlGuard refreshPidl(CopyPidl(Node->ParentNode() ? Node->ParentNode()->AbsolutePidl : Node->AbsolutePidl));
  FDragButton = ButtonKind == 1 ? MK_RBUTTON : ButtonKind == 2 ? MK_MBUTTON : MK_LBUTTON;
  IDataObject* data = nullptr;
  DWORD effect = DROPEFFECT_NONE;
  if (GtGetDataObjectOf(Node->ParentFolder, {Node->RelativePidl}, &data) == S_OK && data &&
      DoDragDrop(data, this, NsCopyModeEffects(FCopyMode), &effect) != DRAGDROP_S_DROP)
    effect = DROPEFFECT_NONE;
  Node = nullptr;
  FDragButton = 0;
  Application->ProcessMessages();
  std::unique_ptr<TStringList> files(GetFilenamesFromDataObject(data));
  if (data) data->Release();
  if (TNsShellTreeNode* refresh = NodeOfPidl(refreshPidl.P)) RefreshNode(refresh, true, true);
  if (effect != DROPEFFECT_NONE)
    DoOperation(effect & DROPEFFECT_COPY ? 0x005 : effect & DROPEFFECT_MOVE ? 0x086 : 0x004, files.release(), u"");
}
