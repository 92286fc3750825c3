// The main window's editors of the active document: its IPTC texts and the
// frame laid over its picture.
#include "app/dialogs/frmframes.h"
#include "app/dialogs/frmiptc.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

// The fields in the order the command fills and compares them (1-based
// places in the document's IPTC array).
constexpr Integer IPTCOrder[19] = {10, 15, 14, 17, 18, 19, 13, 11, 12, 16, 1, 2, 3, 4, 9, 5, 6, 7, 8};

}  // namespace

void TfrmMain::BindEditorCommands() {
  Item("mnuIPTC")->OnClick = [this](TObject* S) { mnuIPTCClick(S); };
  Item("mnuFrames")->OnClick = [this](TObject* S) { mnuFramesClick(S); };
  Item("mnuProperties")->OnClick = [this](TObject* S) { mnuPropertiesClick(S); };
  ShowOptions = [this](Integer Page) { RunOptions(Page); };
}

void TfrmMain::mnuIPTCClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  if (!frmIPTC) frmIPTC = new TfrmIPTC(this);
  for (Integer N : IPTCOrder) frmIPTC->SetFieldText(N - 1, C->IPTC[N - 1]);
  if (GtShowDialogForm(frmIPTC) != mrOk) return;
  bool Changed = false;
  for (Integer N : IPTCOrder)
    if (frmIPTC->Fields[N - 1]->Text() != C->IPTC[N - 1]) Changed = true;
  if (Changed) {
    C->IPTC_Changed(true);
    ActiveWinChanged(this);
  }
  for (Integer N : IPTCOrder) C->IPTC[N - 1] = frmIPTC->Fields[N - 1]->Text();
}

void TfrmMain::mnuFramesClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  if (!frmFrames) frmFrames = new TfrmFrames(this);
  frmFrames->IE1->Blank();
  frmFrames->IE1->Assign(static_cast<TPersistent*>(C->IE1));
  if (GtShowDialogForm(frmFrames) != mrOk) {
    // Cleared to one pixel, so that the copy of a large picture does not stay.
    frmFrames->IE1->Blank();
    return;
  }
  C->IE1->GetProc()->SaveUndo(ieuImage);
  C->IE1->Assign(static_cast<TPersistent*>(frmFrames->IE1));
}
