// The Adjust, Effects and Reduce colours commands over the effects previews
// dialog, and applying the dialog's result to the document.
#include "app/dialogs/frmpreviews.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

void TfrmMain::BindAdjustCommands() {
  for (const char* N : {"mnuAdjust", "btnAdjust", "mnuEffects", "btnEffects", "mnuReduceColors"})
    Item(N)->OnClick = [this](TObject* S) { mnuAdjustClick(S); };
}

void TfrmMain::mnuAdjustClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  const bool WasModified = C->Modified;
  if (!frmPreviews) {
    frmPreviews = new TfrmPreviews(this);
    frmPreviews->OnApplyPreviews = [this] { ApplyPreviews(); };
    frmPreviews->OnWait = [this] { Wait(); };
    frmPreviews->OnFinished = [this] { Finished(); };
  }
  frmPreviews->LocalizeCaptions(msSystem);
  Integer Page = 0;
  Cardinal Set = 26;
  if (Sender == Item("mnuEffects") || Sender == Item("btnEffects")) {
    Page = 3;
    Set = 198560;
  } else if (Sender == Item("mnuReduceColors")) {
    Page = 8;
    Set = 32768;
  }
  frmPreviews->PageControl->SetActivePageIndex(Page);
  frmPreviews->PageSet = Set;
  frmPreviews->IE1->Clear();
  frmPreviews->IE2->Clear();
  C->SetTag(0);  // no undo entry saved yet
  frmPreviews->SourceView = C->IE1;
  Application->ProcessMessages();
  const Integer Result = GtShowDialogForm(frmPreviews);
  if (Result == mrOk) {
    HardWait();
    if (C->Tag() == 0) {
      C->IE1->GetProc()->ClearAllUndo();
      C->IE1->GetProc()->SaveUndo(ieuImage);
    }
    const bool Selected = C->IE1->Selected();
    PutPreviews(C);
    if (Selected) C->IE1->Deselect();
    HardFinished();
  } else if (Result == mrCancel) {
    frmPreviews->IE1->Clear();
    frmPreviews->IE2->Clear();
    // "Apply to original image" changed the picture: it goes back.
    if (frmPreviews->btnApply->Tag() == 1) mnuUndoClick(this);
    C->Changed(WasModified);
  } else {
    MessageBeep(0);
  }
}

// The dialog's original view into the selected area, or as the whole picture.
void TfrmMain::PutPreviews(TfrmChild* C) {
  TZiduzUvProc* P = C->IE1->GetProc();
  if (C->IE1->Selected()) {
    // The one undo entry is the one saved before the dialog's first result.
    const bool Auto = P->AutoUndo();
    P->SetAutoUndo(false);
    P->Merge(frmPreviews->IE1->GetIEBitmap(), 0);
    P->SetAutoUndo(Auto);
  } else {
    C->IE1->Assign(static_cast<TPersistent*>(frmPreviews->IE1));
  }
  C->IE1->Update();
}

void TfrmMain::ApplyPreviews() {
  TfrmChild* C = ActiveChild();
  if (!C || !frmPreviews) return;
  HardWait();
  if (C->Tag() == 0) {
    C->IE1->GetProc()->ClearAllUndo();
    C->IE1->GetProc()->SaveUndo(ieuImage);
    C->SetTag(1);
  }
  PutPreviews(C);
  HardFinished();
}
