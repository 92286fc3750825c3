// Shared pieces of the small dialogs.
#include "app/dialogs/dlgcommon.h"

#include "app/main/frmmain.h"
#include "controls/frames/fcpanel.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Creates the small controls that dialogs have in common and reads numbers back from edits. The
// Make functions take the form as owner and set name, parent and bounds, leaving captions to the
// caller. A number edit passes its key presses through FilterNumberKey, but text can also arrive
// without a key press, so EditIsNumber checks the whole string and EditValue depends on that
// check.
void FilterNumberKey(WideChar& Key) {
  if ((Key >= u'0' && Key <= u'9') || Key == 8 || Key == 9) return;
  Key = 10;
}

// Up to nine digits with an optional minus sign: an up-down beside the edit
// writes negative values there (the rotate dialog's angle down to -360).
bool EditIsNumber(TEdit* Edit) {
  WideString T = Edit->Text();
  // One leading minus is dropped, so "-360" is tested as "360", while "--5" still holds a minus
  // and fails in the loop.
  if (!T.empty() && T[0] == u'-') T.erase(0, 1);
  // A lone "-" is empty by now and is refused. Nine digits give at most 999999999, which fits a
  // 32-bit integer, so the conversion in EditValue cannot overflow.
  if (T.empty() || T.size() > 9) return false;
  for (WideChar C : T)
    if (C < u'0' || C > u'9') return false;
  return true;
}

// Both "0" and unusable text give 0; a caller that must tell them apart asks EditIsNumber first.
Integer EditValue(TEdit* Edit) { return EditIsNumber(Edit) ? StrToInt(Edit->Text()) : 0; }

TEdit* MakeNumberEdit(TForm* Form, const char16_t* Name, Integer Left, Integer Top, Integer MaxLength) {
  auto* E = new TEdit(Form);
  E->SetName(Name);
  E->SetParent(Form);
  E->SetBounds(Left, Top, 80, 22);
  E->SetMaxLength(MaxLength);
  E->OnKeyPress = [](TObject*, WideChar& Key) { FilterNumberKey(Key); };
  return E;
}

TLabel* MakeLabel(TForm* Form, const char16_t* Name, Integer Left, Integer Top) {
  auto* L = new TLabel(Form);
  L->SetName(Name);
  L->SetParent(Form);
  L->SetBounds(Left, Top, 120, 18);
  return L;
}

TButton* MakeButton(TForm* Form, const char16_t* Name, Integer Left, Integer Top, TModalResult Result) {
  auto* B = new TButton(Form);
  B->SetName(Name);
  B->SetParent(Form);
  B->SetBounds(Left, Top, 80, 26);
  B->SetModalResult(Result);
  // The result also decides the keyboard role: Enter for mrOk, Esc for mrCancel. A dialog with a
  // lone OK button has to add the Esc role itself.
  if (Result == mrOk) B->SetDefault(true);
  if (Result == mrCancel) B->SetCancel(true);
  return B;
}

TFcPanel* MakeColorSwatch(TForm* Form, Integer Left, Integer Top, TColor Color, std::function<void()> OnChosen) {
  return MakeColorSwatch(Form, u"btnColor", Form, Left, Top, Color, std::move(OnChosen));
}

TFcPanel* MakeColorSwatch(TForm* Form, const char16_t* Name, TWinControl* Parent, Integer Left, Integer Top,
                          TColor Color, std::function<void()> OnChosen) {
  auto* P = new TFcPanel(Form);
  P->SetName(Name);
  P->SetParent(Parent);
  P->SetBounds(Left, Top, 40, 22);
  P->SetColor(Color);
  P->SetBorderOuter(fsPopup);
  // Cancelling the colour dialog leaves the swatch as it was and skips OnChosen. The new colour is
  // stored before OnChosen runs, so the callback can read it from the swatch.
  P->OnClick = [P, OnChosen](TObject*) {
    TColorDialog D(nullptr);
    D.SetColor(P->Color());
    if (!D.Execute()) return;
    P->SetColor(D.Color());
    if (OnChosen) OnChosen();
  };
  P->OnMouseEnter = [P](TObject*) { P->SetBorderOuter(fsStatus); };
  P->OnMouseLeave = [P](TObject*) { P->SetBorderOuter(fsPopup); };
  return P;
}

void PlayCloseClick() {
  if (frmMain) frmMain->PlayClick(u"escclick.wav");
}
