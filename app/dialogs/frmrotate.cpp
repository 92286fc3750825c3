// The rotate dialog.
#include "app/dialogs/frmrotate.h"

#include <algorithm>

#include "app/dialogs/dlgcommon.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcpanel.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Previews a rotation on a picture shrunk to the size of the preview control. SetPicture loads and
// reduces the picture, FormShow then resets the inputs and saves the unturned picture as the one
// undo entry, and E1Change goes back to that entry before turning by the current angle, so
// repeated changes do not add up. SetPicture therefore has to run before the form is shown. Angle
// gives the caller the same clamped value that the preview uses.
void RotatePreviewSize(Integer W, Integer H, Integer Cw, Integer Ch, Integer& PW, Integer& PH) {
  PW = PH = 1;
  if (W <= 0 || H <= 0 || Cw <= 0 || Ch <= 0) return;
  // The tighter side decides: 4000 x 3000 in 260 x 260 gives min(0.065, 0.0867) = 0.065, so 260 x
  // 195. For 10000 x 10 the height rounds to 0 and the clamp lifts it to 1.
  const double Scale = std::min(static_cast<double>(Cw) / W, static_cast<double>(Ch) / H);
  PW = std::clamp(static_cast<Integer>(Round(W * Scale)), 1, Cw);
  PH = std::clamp(static_cast<Integer>(Round(H * Scale)), 1, Ch);
}

TfrmRotate::TfrmRotate(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmRotate");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  SetClientWidth(420);
  SetClientHeight(330);
  IE = new TZiduzUvView(this);
  IE->SetName(u"IE");
  IE->SetParent(this);
  IE->SetBounds(10, 10, 260, 260);
  IE->SetScrollBars(ssNone);
  L1 = MakeLabel(this, u"L1", 285, 14);
  E1 = MakeNumberEdit(this, u"E1", 285, 36, 4);
  UpDown1 = new TUpDown(this);
  UpDown1->SetName(u"UpDown1");
  UpDown1->SetParent(this);
  UpDown1->SetMin(-360);
  UpDown1->SetMax(360);
  UpDown1->SetAssociate(E1);
  CB1 = new TCheckBox(this);
  CB1->SetName(u"CB1");
  CB1->SetParent(this);
  CB1->SetBounds(285, 70, 130, 20);
  L3 = MakeLabel(this, u"L3", 285, 100);
  btnColor = MakeColorSwatch(this, 285, 122, BackColor, [this] {
    BackColor = btnColor->Color();
    E1Change(this);
  });
  btnOK = MakeButton(this, u"btnOK", 230, 290, mrOk);
  btnCancel = MakeButton(this, u"btnCancel", 325, 290, mrCancel);
  E1->OnChange = [this](TObject* S) { E1Change(S); };
  CB1->OnClick = [this](TObject* S) { E1Change(S); };
  // The form filters every key it sees first.
  OnKeyPress = [](TObject*, WideChar& Key) { FilterNumberKey(Key); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmRotate::SetPicture(TZiduzUvView* Source) {
  IE->Assign(static_cast<TPersistent*>(Source));
  Integer PW = 1, PH = 1;
  RotatePreviewSize(IE->GetIEBitmap()->Width(), IE->GetIEBitmap()->Height(), IE->ClientWidth(), IE->ClientHeight(),
                    PW, PH);
  IE->GetProc()->Resample(PW, PH, rfNone);
  IE->Fit();
}

// The angle the preview shows: what the user typed, held to one turn.
Integer TfrmRotate::Angle() const { return std::clamp(EditValue(E1), -360, 360); }

void TfrmRotate::FormShow(TObject*) {
  IE->GetProc()->ClearAllUndo();
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  L1->SetCaption(SetString("Angle") + u" (-360 +360):");
  L3->SetCaption(SetString("BackColor"));
  CB1->SetCaption(SetString("Antialiasing"));
  SetCaption(SetString("frmRotateCaption"));
  btnColor->SetColor(BackColor);
  // These resets can call E1Change; the undo list is still empty then, so it returns at once. The
  // snapshot is saved after them for that reason.
  UpDown1->SetPosition(0);
  CB1->SetChecked(false);
  IE->GetProc()->SaveUndo(ieuImage);
}

void TfrmRotate::E1Change(TObject*) {
  const Integer A = std::clamp(EditValue(E1), -360, 360);
  TZiduzUvProc* P = IE->GetProc();
  if (!P->CanUndo()) return;  // not shown yet: no snapshot to start from
  P->SetAttachedZiduzUv(nullptr);
  P->SetAttachedZiduzUv(IE);
  // The snapshot stays: every change starts again from the unturned copy.
  P->UndoAt(0, false);
  const bool AutoUndo = P->AutoUndo();
  // Rotate must not save an undo entry of its own, or entry 0 might no longer be the unturned
  // picture that the next change starts from.
  P->SetAutoUndo(false);
  P->Rotate(A, CB1->Checked(), 2, btnColor->Color());
  P->SetAutoUndo(AutoUndo);
  IE->Fit();
}
