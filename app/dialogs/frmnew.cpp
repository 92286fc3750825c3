// The new-picture dialog.
#include "app/dialogs/frmnew.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcpanel.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

// Asks for the size and background colour of a new picture, starting from 200 x 200 and grey.
// Typed keys are filtered as they arrive, but the numbers are judged only in btnOKClick, which
// stores them and ends the dialog with mrOk. Captions are set at each showing, so they follow the
// current texts.
TfrmNew::TfrmNew(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmNew");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(280);
  SetClientHeight(150);
  L1 = MakeLabel(this, u"L1", 12, 14);
  L2 = MakeLabel(this, u"L2", 12, 46);
  L3 = MakeLabel(this, u"L3", 12, 78);
  E1 = MakeNumberEdit(this, u"E1", 140, 10, 4);
  E2 = MakeNumberEdit(this, u"E2", 140, 42, 4);
  E1->SetText(u"200");
  E2->SetText(u"200");
  for (TEdit* E : {E1, E2})
    E->OnKeyPress = [](TObject*, WideChar& Key) {
      // Esc (27) is dropped here and never reaches the number filter.
      if (Key == 27) Key = 0;
      else FilterNumberKey(Key);
    };
  btnColor = MakeColorSwatch(this, 140, 74, static_cast<TColor>(0x808080));
  // mrNone keeps the button from closing the dialog itself; only a size that passes the check does
  // that.
  btnOK = MakeButton(this, u"btnOK", 50, 112, mrNone);
  btnOK->SetDefault(true);
  btnCancel = MakeButton(this, u"btnCancel", 150, 112, mrCancel);
  btnOK->OnClick = [this](TObject* S) { btnOKClick(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

TColor TfrmNew::Color() const { return btnColor->Color(); }

void TfrmNew::FormShow(TObject*) {
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  L1->SetCaption(SetString("Width"));
  L2->SetCaption(SetString("Height"));
  L3->SetCaption(SetString("BackColor"));
  SetCaption(SetString("frmNewCaption"));
}

void TfrmNew::btnOKClick(TObject*) {
  const Integer W = EditValue(E1), H = EditValue(E2);
  // Both bounds are included: 1 and 15000 pass, 0 and 15001 are refused. A refusal returns before
  // ImageWidth and ImageHeight are touched.
  if (!EditIsNumber(E1) || !EditIsNumber(E2) || W < 1 || W > 15000 || H < 1 || H > 15000) {
    MessageBox(Handle(), u"Invalid image size values. Valid values: 1 to 15000", u"Gimro-Tal", MB_OK | MB_ICONERROR);
    return;
  }
  ImageWidth = W;
  ImageHeight = H;
  SetModalResult(mrOk);
}
