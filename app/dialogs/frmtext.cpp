// The layer properties window.
#include "app/dialogs/frmtext.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcpanel.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Builds the layer properties window in code: number fields, colour buttons, a fill list, check
// boxes and a text field inside one group box, with Add and Compose buttons. The window keeps no
// copy of the layer; the controls hold the values. Edits, picks and clicks that alter a value end
// in E_Text2Change, which passes the sender to OnPropertiesChanged. Most captions are not set here
// but in FormActivate, which runs at each show and activation.
TfrmText::TfrmText(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmText");
  SetBorderStyle(bsToolWindow);
  SetKeyPreview(true);
  SetClientWidth(300);
  SetClientHeight(466);
  grText = new TGroupBox(this);
  grText->SetName(u"grText");
  grText->SetParent(this);
  grText->SetBounds(6, 4, 288, 424);
  auto Changed = [this](TObject* S) { E_Text2Change(S); };

  L_Left2 = Label(u"L_Left2", 8, 20);
  E_Left2 = NumberEdit(u"E_Left2", 84, 18, 6, UD_Left2, -500, 10000);
  L_Top2 = Label(u"L_Top2", 150, 20);
  E_Top2 = NumberEdit(u"E_Top2", 226, 18, 6, UD_Top2, -500, 10000);
  L_Width2 = Label(u"L_Width2", 8, 46);
  E_Width2 = NumberEdit(u"E_Width2", 84, 44, 4, UD_Width2, 2, 1000);
  L_Height2 = Label(u"L_Height2", 150, 46);
  E_Height2 = NumberEdit(u"E_Height2", 226, 44, 4, UD_Height2, 2, 1000);
  L_Angle2 = Label(u"L_Angle2", 8, 72);
  E_Angle2 = NumberEdit(u"E_Angle2", 84, 70, 3, UD_Angle2, 0, 360);
  L_Transp2 = Label(u"L_Transp2", 150, 72);
  E_Transp2 = NumberEdit(u"E_Transp2", 226, 70, 3, UD_Transp2, 0, 255);
  L_Spacing2 = Label(u"L_Spacing2", 8, 98);
  E_Spacing2 = NumberEdit(u"E_Spacing2", 84, 96, 3, UD_Spacing2, -10, 200);
  // Replaces the digit filter NumberEdit installed, because this range starts at -10.
  E_Spacing2->OnKeyPress = [](TObject*, WideChar& Key) {  // takes a minus sign too
    if (Key != u'-') FilterNumberKey(Key);
  };
  L_Border2 = Label(u"L_Border2", 150, 98);
  E_BorderW2 = NumberEdit(u"E_BorderW2", 226, 96, 2, UD_BorderW2, 0, 50);

  BTN_Font2 = new TButton(this);
  BTN_Font2->SetName(u"BTN_Font2");
  BTN_Font2->SetParent(grText);
  BTN_Font2->SetBounds(8, 124, 120, 24);
  BTN_Font2->OnClick = [this](TObject* S) { BTN_Font2Click(S); };
  L_FSize2 = Label(u"L_FSize2", 150, 128);
  // Set once here; FormActivate has no text for this label and leaves it alone.
  L_FSize2->SetCaption(u"pt:");
  E_FSize2 = NumberEdit(u"E_FSize2", 226, 126, 3, UD_FSize2, 0, 150);
  L_FColor2 = Label(u"L_FColor2", 8, 158);
  BTN_FColor2 = ColorButton(u"BTN_FColor2", 84, 156);
  L_BorderCol2 = Label(u"L_BorderCol2", 150, 158);
  BTN_BorderCol2 = ColorButton(u"BTN_BorderCol2", 226, 156);

  L_Fill2 = Label(u"L_Fill2", 8, 188);
  CB_Fill2 = new TComboBox(this);
  CB_Fill2->SetName(u"CB_Fill2");
  CB_Fill2->SetParent(grText);
  CB_Fill2->SetStyle(csDropDownList);
  CB_Fill2->SetBounds(84, 184, 190, 22);
  // These entries fix the count at five; FormActivate later overwrites them by index, so both
  // loops must keep the same bound.
  for (Integer I = 0; I < 5; ++I) CB_Fill2->Items()->Add(SetString("Fill" + std::to_string(I)));
  CB_Fill2->OnChange = Changed;
  // The two gradient colours on rows of their own: their names are longer
  // than the other labels in every language.
  L_GradColStart2 = Label(u"L_GradColStart2", 8, 216);
  BTN_StartCol2 = ColorButton(u"BTN_StartCol2", 226, 214);
  L_GradColEnd2 = Label(u"L_GradColEnd2", 8, 242);
  BTN_EndCol2 = ColorButton(u"BTN_EndCol2", 226, 240);

  // Takes the member pointer by reference, so the call both creates the box and stores it in its
  // field.
  auto Check = [this, Changed](TCheckBox*& Box, const char16_t* Name, Integer Top) {
    Box = new TCheckBox(this);
    Box->SetName(Name);
    Box->SetParent(grText);
    Box->SetBounds(8, Top, 200, 20);
    Box->OnClick = Changed;
  };
  Check(CHB_AutoSize2, u"CHB_AutoSize2", 270);
  Check(CHB_Antialiasing2, u"CHB_Antialiasing2", 292);
  Check(CHB_Visible2, u"CHB_Visible2", 314);
  L_Text2 = Label(u"L_Text2", 8, 342);
  E_Text2 = new TEdit(this);
  E_Text2->SetName(u"E_Text2");
  E_Text2->SetParent(grText);
  E_Text2->SetBounds(8, 362, 270, 22);
  E_Text2->OnChange = Changed;

  btnAdd = MakeButton(this, u"btnAdd", 12, 434, mrNone);
  btnAdd->SetWidth(120);
  btnAdd->OnClick = [this](TObject* S) { btnAddClick(S); };
  btnCompose = MakeButton(this, u"btnCompose", 170, 434, mrNone);
  btnCompose->SetWidth(120);
  btnCompose->OnClick = [this](TObject* S) { btnComposeClick(S); };
  FontDlg = new TFontDialog(this);
  ColDlg = new TColorDialog(this);

  // At the right edge of the screen, centred vertically.
  SetLeft(Screen->Width() - Width());
  // Needs the client size set above, since Height follows from it: a window 500 high on a screen
  // of 1080 gets a top of 290.
  SetTop((Screen->Height() - Height()) / 2);
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnShow = [this](TObject* S) { FormActivate(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
  OnKeyDown = [this](TObject* S, Word& Key, TShiftState Shift) { FormKeyDown(S, Key, Shift); };
}

// Makes an edit paired with an up-down that holds its range. The edit is returned and the up-down
// comes back through UpDown, so one call fills both fields.
TEdit* TfrmText::NumberEdit(const char16_t* Name, Integer Left, Integer Top, Integer MaxLength, TUpDown*& UpDown,
                            Integer Min, Integer Max) {
  auto* E = new TEdit(this);
  E->SetName(Name);
  E->SetParent(grText);
  E->SetBounds(Left, Top, 48, 22);
  E->SetMaxLength(MaxLength);
  E->OnKeyPress = [](TObject*, WideChar& Key) { FilterNumberKey(Key); };
  UpDown = new TUpDown(this);
  // Skips the first letter of the edit's name: E_Left2 leaves _Left2, which gives UD_Left2.
  UpDown->SetName(WideString(u"UD") + (Name + 1));
  UpDown->SetParent(grText);
  // With separators 10000 would appear as 10,000, no longer a plain number.
  UpDown->SetThousands(false);
  UpDown->SetMin(Min);
  UpDown->SetMax(Max);
  UpDown->SetAssociate(E);
  // Hooked after the pairing, so text the up-down puts into the edit during setup is not reported.
  E->OnChange = [this](TObject* S) { E_Text2Change(S); };
  return E;
}

void TfrmText::CreateParams(TCreateParams& Params) {
  TForm::CreateParams(Params);
  if (auto* Form = dynamic_cast<TCustomForm*>(Owner())) Params.WndParent = Form->Handle();
}

// The width of 74 fits the columns: a label at 8 ends at 82, before the field at 84, and one at
// 150 ends at 224, before 226.
TLabel* TfrmText::Label(const char16_t* Name, Integer Left, Integer Top) {
  auto* L = new TLabel(this);
  L->SetName(Name);
  L->SetParent(grText);
  L->SetBounds(Left, Top, 74, 18);
  return L;
}

// The panel's own colour is the stored value; Color reads and replaces it through the sender. The
// hover handlers may capture P because the panel itself holds them.
TFcPanel* TfrmText::ColorButton(const char16_t* Name, Integer Left, Integer Top) {
  auto* P = new TFcPanel(this);
  P->SetName(Name);
  P->SetParent(grText);
  P->SetBounds(Left, Top, 40, 22);
  P->SetBorderOuter(fsPopup);
  P->OnClick = [this](TObject* S) { Color(S); };
  P->OnMouseEnter = [P](TObject*) { P->SetBorderOuter(fsStatus); };
  P->OnMouseLeave = [P](TObject*) { P->SetBorderOuter(fsPopup); };
  return P;
}

void TfrmText::FormActivate(TObject*) {
  SetCaption(u" " + SetString("Text") + u" ");
  grText->SetCaption(u" " + SetString("GrText") + u" ");
  const std::pair<TControl*, const char*> Plain[] = {
      {L_Width2, "WidthT"},        {L_Height2, "HeightT"},   {L_Left2, "Left"},
      {L_Top2, "Top"},             {BTN_Font2, "Font"},      {CHB_AutoSize2, "AutoSize"},
      {CHB_Antialiasing2, "Antialiasing"}, {CHB_Visible2, "Visible"}, {btnAdd, "btnAdd"},
      {btnCompose, "btnCompose"}};
  for (auto [C, Key] : Plain) C->SetText(SetString(Key));
  const std::pair<TControl*, const char*> WithColon[] = {
      {L_Angle2, "Angle"}, {L_Transp2, "Transparency"}, {L_Spacing2, "Spacing"}, {L_Border2, "Border"},
      {L_Fill2, "Fill"},   {L_GradColStart2, "Grad1"},  {L_GradColEnd2, "Grad2"}, {L_Text2, "Text"}};
  for (auto [C, Key] : WithColon) C->SetText(SetString(Key) + u":");
  // Kept because rewriting the entries can lose the selection; -1, for no choice, is put back just
  // the same.
  const Integer Index = CB_Fill2->ItemIndex();
  // The texts change without a change of the chosen entry.
  const TNotifyEvent Keep = CB_Fill2->OnChange;
  CB_Fill2->OnChange = nullptr;
  for (Integer I = 0; I < 5; ++I) CB_Fill2->Items()->SetStrings(I, SetString("Fill" + std::to_string(I)));
  CB_Fill2->SetItemIndex(Index);
  CB_Fill2->OnChange = Keep;
}

// Key preview brings Esc here whichever control has the focus.
void TfrmText::FormKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_ESCAPE) Close();
}

// The common end of all change reports. The check matters because calling an empty std::function
// throws.
void TfrmText::E_Text2Change(TObject* Sender) {
  if (OnPropertiesChanged) OnPropertiesChanged(Sender);
}

void TfrmText::Color(TObject* Sender) {
  auto* P = dynamic_cast<TFcPanel*>(Sender);
  if (!P) return;
  ColDlg->SetColor(P->Color());
  if (!ColDlg->Execute()) return;
  P->SetColor(ColDlg->Color());
  // Recolouring the panel triggers no change handler, so the choice is reported by hand; a
  // cancelled dialog has already returned.
  E_Text2Change(Sender);
}

// Copies only size and colour into the controls; the other font choices stay in FontDlg. Setting
// the size can already trigger a report through the edit while the old colour is still in place,
// so the last call reports the finished state.
void TfrmText::BTN_Font2Click(TObject* Sender) {
  if (!FontDlg->Execute()) return;
  UD_FSize2->SetPosition(FontDlg->Font()->Size());
  BTN_FColor2->SetColor(FontDlg->Font()->Color());
  E_Text2Change(Sender);
}

void TfrmText::btnAddClick(TObject*) {
  if (OnAdd) OnAdd();
}

void TfrmText::btnComposeClick(TObject*) {
  if (OnCompose) OnCompose();
}

// Covers the direct children of grText, labels and up-downs included. Except keeps whatever state
// it had, but an edit passed there does not shield its up-down; null exempts nothing.
void TfrmText::EnableControls(bool Enabled, TControl* Except) {
  for (Integer I = 0; I < grText->ControlCount(); ++I)
    if (TControl* C = grText->Controls(I); C != Except) C->SetEnabled(Enabled);
}
