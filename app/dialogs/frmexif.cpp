// The information window.
#include "app/dialogs/frmexif.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Shows text about the active picture in a read-only memo that the main window fills. Tag selects
// the kind of information and must be set before the form is shown, because FormShow picks the
// caption by it and FormActivate picks the main window routine by it.
TfrmExif::TfrmExif(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmExif");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(380);
  SetClientHeight(330);
  SetKeyPreview(true);
  Memo1 = new TMemo(this);
  Memo1->SetName(u"Memo1");
  Memo1->SetParent(this);
  Memo1->SetBounds(8, 8, 364, 280);
  Memo1->SetReadOnly(true);
  Memo1->SetWordWrap(false);
  Memo1->SetScrollBars(ssVertical);
  btnOK = MakeButton(this, u"btnOK", 152, 296, mrOk);
  OnShow = [this](TObject* S) { FormShow(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { FormKeyDown(S, K, Sh); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmExif::FormShow(TObject*) {
  btnOK->SetCaption(SetString("btnOK"));
  SetCaption(SetString(Tag() == 1 ? "frmExifCaption" : "frmInfoCaption"));
}

void TfrmExif::FormActivate(TObject*) {
  Memo1->Lines()->Clear();
  // Lets the emptied memo repaint before the information is gathered, so old text does not stay
  // visible meanwhile.
  Application->ProcessMessages();
  if (!frmMain) return;
  if (Tag() == 1)
    frmMain->GetExifInfo();
  else
    frmMain->GetImageInfo();
}

void TfrmExif::FormKeyDown(TObject*, Word& Key, TShiftState) {
  // The OK button has no cancel role here, so Esc is handled by the form, which sees keys first
  // through KeyPreview.
  if (Key == VK_ESCAPE) Close();
}
