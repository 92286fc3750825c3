// The clipboard commands of the main window: cut, copy, the paste commands
// and the rule that enables them, and merging a second open picture; paste
// and merge bring a floating picture that the document then places.
#include "app/dialogs/frmmerge.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/frmmain_save.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcpanel.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

void Enable(TfrmMain* M, const char* Name, bool On) {
  if (TTBCustomItem* It = M->Item(Name)) It->SetEnabled(On);
}

// A picture the paste commands can read: the program's own raw format, PNG
// or a device-independent bitmap (which every picture another program
// offers also arrives as).
bool ClipboardHoldsPicture() {
  return IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(RegisterClipboardFormat(u"PNG")) ||
         IsClipboardFormatAvailable(RegisterClipboardFormat(u"ZIDUZUV RAW FORMAT"));
}

}  // namespace

void TfrmMain::BindClipboardCommands() {
  for (const char* N : {"mnuCut", "btnCut"}) Item(N)->OnClick = [this](TObject* S) { mnuCutClick(S); };
  for (const char* N : {"mnuCopy", "btnCopy"}) Item(N)->OnClick = [this](TObject* S) { mnuCopyClick(S); };
  for (const char* N : {"mnuPasteToImage", "btnPaste"})
    Item(N)->OnClick = [this](TObject* S) { mnuPasteToImageClick(S); };
  Item("mnuMerge")->OnClick = [this](TObject* S) { mnuMergeClick(S); };
  // Another program's copy enables the paste commands at once.
  AddClipboardFormatListener(Handle());
}

void TfrmMain::CheckClipbrd() {
  for (const char* N : {"mnuPasteToNew", "mnuPasteToImage", "btnPaste"}) Enable(this, N, false);
  if (!ClipboardHoldsPicture()) return;
  Enable(this, "mnuPasteToNew", true);
  Enable(this, "btnPaste", true);
  Enable(this, "mnuPasteToImage", MDIChildCount() > 0);
  if (TfrmChild* C = ActiveChild())
    if (C->IE1->GetIEBitmap()->PixelFormat() != ie24RGB) Enable(this, "mnuPasteToImage", false);
}

void TfrmMain::CopyOrCut(bool Cut) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  HardWait();
  TZiduzUvView* V = C->IE1;
  if (Cut) {
    V->GetProc()->SelCutToClip(true);
  } else if (!V->Selected() && V->LayersCount() > 1) {
    // Without a selection the whole picture is copied, its objects on it,
    // whichever layer is current.
    TIEBitmap Flat;
    TZiduzUvProc::CreateFromBitmap(WholePicture(V, Flat))->CopyToClipboard(true);
  } else {
    V->GetProc()->SelCopyToClip(true);
  }
  C->IE1->Deselect();
  FcStatus3->SetCaption(u"");
  CheckClipbrd();
  HardFinished();
}

void TfrmMain::mnuCutClick(TObject*) { CopyOrCut(true); }
void TfrmMain::mnuCopyClick(TObject*) { CopyOrCut(false); }

void TfrmMain::ShowFloating(TfrmChild* C) {
  TZiduzUvView* F = C->IE2;
  const double Z = C->IE1->Zoom();
  TIEBitmap* B = F->GetIEBitmap();
  const auto W = static_cast<Integer>(Round(B->Width() * 0.01 * Z));
  const auto H = static_cast<Integer>(Round(B->Height() * 0.01 * Z));
  F->SetBounds(0, 0, W, H);
  SelectPictureRect(F, 0, 0, B->Width(), B->Height());
  F->SetVisible(true);
}

void TfrmMain::PrepareFloating(TfrmChild* C) {
  if (FcStatus5->Caption() == SetString("HQ")) FcStatus5Click(FcStatus5);
  // Undo now takes the floating picture away (see mnuUndoClick).
  C->IE1->GetProc()->ClearUndo();
  Enable(this, "mnuUndo", true);
  Enable(this, "btnUndo", true);
  C->IE2->SetZoom(C->IE1->Zoom());
}

void TfrmMain::mnuPasteToImageClick(TObject*) {
  TfrmChild* C = ActiveChild();
  TTBCustomItem* Own = Item("mnuPasteToImage");
  if (!C || !Own->Enabled()) {
    Item("mnuPasteToNew")->Click();
    return;
  }
  HardWait();
  PrepareFloating(C);
  TZiduzUvView* F = C->IE2;
  // Emptied first: a clipboard that no longer holds a readable picture
  // leaves nothing to place, never the last floating picture again.
  F->GetIEBitmap()->Allocate(1, 1, ie24RGB);
  F->GetProc()->PasteFromClipboard();
  F->Update();
  if (F->GetIEBitmap()->Width() < 2 && F->GetIEBitmap()->Height() < 2) {
    CheckClipbrd();
    HardFinished();
    return;
  }
  ShowFloating(C);
  Enable(this, "mnuText", false);
  Enable(this, "btnText", false);
  C->InsertMode = 3;
  HardFinished();
}

void TfrmMain::mnuMergeClick(TObject*) {
  if (!ActiveChild()) return;
  if (!frmMerge) frmMerge = new TfrmMerge(this);
  if (GtShowDialogForm(frmMerge) != mrOk) return;
  TfrmChild* C = ActiveChild();
  if (!C || !frmMerge->HasChoice()) return;
  const auto Index = frmMerge->ChosenIndex();
  auto* Source = Index > 0 && Index < MDIChildCount() ? dynamic_cast<TfrmChild*>(MDIChildren(Index)) : nullptr;
  if (!Source || Source == C) return;
  HardWait();
  PrepareFloating(C);
  C->KeyColor = frmMerge->btnColor->Color();
  C->FloatTransparency = static_cast<int16_t>(frmMerge->TrackBar1->Position());
  C->InsertMode = frmMerge->cbUseTransparent->Checked() ? 2 : 1;
  TZiduzUvView* F = C->IE2;
  F->SetBounds(F->Left(), F->Top(), 0, 0);
  TIEBitmap Flat;
  F->GetIEBitmap()->Assign(WholePicture(Source->IE1, Flat));
  F->Update();
  ShowFloating(C);
  Enable(this, "mnuText", false);
  Enable(this, "btnText", false);
  HardFinished();
}
