// The resize dialog.
#include "app/dialogs/frmresize.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "platform/base/strutils.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Lets the user type a new size while the two number boxes keep the picture's proportions.
// OriginalWidth and OriginalHeight have to be filled in before the form is activated, because
// FormActivate writes them into E1 and E2 and both change handlers scale by them. With CB1
// checked, a change in one box recomputes the other through ProportionalSide, and the Updating
// flag keeps the written value from setting off the opposite handler.
Integer ProportionalSide(Integer Value, Integer Side, Integer OtherSide) {
  if (Side <= 0) return 0;
  // The product is 32-bit, the quotient floating point.
  const auto Product = static_cast<Integer>(static_cast<uint32_t>(Value) * static_cast<uint32_t>(OtherSide));
  // Width 400 of an 800 x 600 picture: 400 x 600 = 240000, / 800 = height 300. A quotient of 2.5
  // becomes 2.
  return static_cast<Integer>(Round(static_cast<double>(Product) / Side));
}

TfrmResize::TfrmResize(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmResize");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  SetClientWidth(300);
  SetClientHeight(180);
  L1 = MakeLabel(this, u"L1", 12, 14);
  L2 = MakeLabel(this, u"L2", 12, 46);
  L3 = MakeLabel(this, u"L3", 12, 108);
  E1 = MakeNumberEdit(this, u"E1", 150, 10, 4);
  E2 = MakeNumberEdit(this, u"E2", 150, 42, 4);
  CB1 = new TCheckBox(this);
  CB1->SetName(u"CB1");
  CB1->SetParent(this);
  CB1->SetBounds(12, 76, 250, 20);
  CB1->SetChecked(true);
  ComboBox1 = new TComboBox(this);
  ComboBox1->SetName(u"ComboBox1");
  ComboBox1->SetParent(this);
  ComboBox1->SetBounds(150, 104, 130, 22);
  for (const char16_t* F : {u"None", u"Triangle", u"Hermite", u"Bell", u"BSpline", u"Lanczos3", u"Mitchell",
                            u"Nearest", u"Linear", u"FastLinear", u"Bilinear", u"Bicubic"})
    ComboBox1->Items()->Add(F);
  // The setting is a position in the list above, so reordering the names would change which filter
  // a saved value selects.
  if (frmMain) ComboBox1->SetItemIndex(frmMain->Ini.Int(u"ZoomFilter"));
  btnOK = MakeButton(this, u"btnOK", 110, 145, mrOk);
  btnCancel = MakeButton(this, u"btnCancel", 205, 145, mrCancel);
  E1->OnChange = [this](TObject* S) { E1Change(S); };
  E2->OnChange = [this](TObject* S) { E2Change(S); };
  OnKeyPress = [](TObject*, WideChar& Key) { FilterNumberKey(Key); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmResize::FormActivate(TObject*) {
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  L1->SetCaption(SetString("Width"));
  L2->SetCaption(SetString("Height"));
  L3->SetCaption(SetString("Filter"));
  CB1->SetCaption(SetString("Aspect"));
  SetCaption(SetString("frmResizeCaption"));
  // Without the flag, filling E1 while CB1 is checked would recompute E2, and filling E2 would
  // then write E1 again.
  Updating = true;
  E1->SetText(IntToStr(OriginalWidth));
  E2->SetText(IntToStr(OriginalHeight));
  Updating = false;
  if (E1->CanFocus()) E1->SetFocus();
}

void TfrmResize::E1Change(TObject*) {
  if (!CB1->Checked() || Updating) return;
  Updating = true;
  E2->SetText(IntToStr(ProportionalSide(EditValue(E1), OriginalWidth, OriginalHeight)));
  Updating = false;
}

void TfrmResize::E2Change(TObject*) {
  if (!CB1->Checked() || Updating) return;
  Updating = true;
  E1->SetText(IntToStr(ProportionalSide(EditValue(E2), OriginalHeight, OriginalWidth)));
  Updating = false;
}
