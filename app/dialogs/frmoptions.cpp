// The options dialog: pages, captions, examples and the edits' checks.
#include "app/dialogs/frmoptions.h"

#include <algorithm>

#include "app/dialogs/dlgcommon.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "browse/ziduzuvmview.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/messages/iemessages.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ietransitions.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/classes.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

// Help context of each page, indexed by ActivePageIndex, so the entries follow the order in which
// BuildPages makes the sheets. Adding or moving a sheet means changing this table and the bound of
// 7 in PageControlsChange. The 0 of the first page makes F1 do nothing there.
constexpr Integer PageHelp[7] = {0, 3, 4, 8, 13, 6, 7};

// The form owns the control whatever Parent it sits in, so FindComponent on the form finds it by
// Name. Bounds are relative to Parent, which is set before them.
template <class T>
T* Make(TForm* Form, TWinControl* Parent, const char16_t* Name, Integer L, Integer T_, Integer W, Integer H) {
  auto* C = new T(Form);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(L, T_, W, H);
  return C;
}

// Tabs come in the order of the calls to this helper; PageHelp depends on that order.
TTabSheet* MakeSheet(TForm* Form, TPageControl* P, const char16_t* Name, const WideString& Caption) {
  auto* S = new TTabSheet(Form);
  S->SetName(Name);
  S->SetPageControl(P);
  S->SetCaption(Caption);
  return S;
}

// A number edit with its up-down; the up-down is named after the edit + "UD".
TUpDown* MakeUpDown(TForm* Form, TWinControl* Parent, TEdit* Edit, const WideString& Name, Integer Min, Integer Max) {
  auto* U = new TUpDown(Form);
  // EditCheck finds the up-down by this name, so a name other than the edit's plus "UD" would
  // leave the edit unchecked.
  U->SetName(Name);
  U->SetParent(Parent);
  U->SetMin(Min);
  U->SetMax(Max);
  // A thousands separator would put a non-digit into the edit, and NumberOr would then discard the
  // whole number, for instance a 1500 in ImSize.
  U->SetThousands(false);
  U->SetAssociate(Edit);
  return U;
}

// MaxLength is the digit count of the largest value allowed: 3 for a limit of 250, 4 for 5000. It
// does not enforce the range itself, since 999 still fits three digits; clamping does that later.
TEdit* MakeEdit(TForm* Form, TWinControl* Parent, const char16_t* Name, Integer L, Integer T, Integer MaxLength) {
  auto* E = Make<TEdit>(Form, Parent, Name, L, T, 60, 22);
  E->SetMaxLength(MaxLength);
  return E;
}

// The digits of an edit as a number, or Default when it holds none.
Integer NumberOr(TEdit* E, Integer Default) {
  const WideString T = E->Text();
  // Nine digits at most keep the value, up to 999999999, inside a 32-bit integer, so StrToInt
  // below cannot overflow.
  if (T.empty() || T.size() > 9) return Default;
  // One foreign character rejects the whole text: "12a", "-5" and " 7" all give Default, not a
  // partial number.
  for (WideChar C : T)
    if (C < u'0' || C > u'9') return Default;
  return StrToInt(T);
}

// The key filter of the number edits: Esc is dropped, anything but a digit,
// backspace or tab becomes character 10, which a single-line edit ignores.
void EditKeyPress(TObject*, WideChar& Key) {
  // Cancelling on Esc is the work of the form's own OnKeyPress, set in the constructor; here the
  // key is only kept from the edit.
  if (Key == 27) {
    Key = 0;
    return;
  }
  FilterNumberKey(Key);
}

}  // namespace

// Builds every control once; captions and stored choices wait for FormShow, which runs at each
// showing. BuildPages has to come before LoadImage, which draws into the example views made there.
TfrmOptions::TfrmOptions(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmOptions");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  // Lets the form's key handlers below see F1 and Esc while a child control has the focus.
  SetKeyPreview(true);
  SetClientWidth(580);
  SetClientHeight(470);
  DesktopTemplateDir = ExtractFilePath(Application->ExeName()) + u"desktop/";
  BuildPages();
  BuildExtensions();
  // No modal result of its own: btnOKClick hides the window first and then sets mrOk itself.
  btnOK = MakeButton(this, u"btnOK", 390, 430, mrNone);
  btnOK->SetDefault(true);
  btnCancel = MakeButton(this, u"btnCancel", 485, 430, mrCancel);
  btnSelectAll = MakeButton(this, u"btnSelectAll", 8, 430, mrNone);
  btnSelectAll->SetWidth(120);
  Label1 = MakeLabel(this, u"Label1", 140, 428);
  Label1->SetBounds(140, 428, 240, 32);
  Label1->SetCaption(u"You need administrative permissions\r\nto change associated file extensions.");
  Label1->SetVisible(false);
  btnOK->OnClick = [this](TObject* S) { btnOKClick(S); };
  btnSelectAll->OnClick = [this](TObject* S) { btnSelectAllClick(S); };
  PageControls->OnChange = [this](TObject* S) { PageControlsChange(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnKeyPress = [this](TObject*, WideChar& Key) {
    if (Key == 27) SetModalResult(mrCancel);
  };
  // F1 asks for the help of the page shown (the form's help context
  // follows the page).
  OnKeyDown = [this](TObject*, Word& Key, TShiftState) {
    // Other keys pass through untouched. F1 is consumed even on a page without help, where the
    // context is 0.
    if (Key != VK_F1) return;
    Key = 0;
    if (HelpContextValue != 0) Application->HelpContext(HelpContextValue);  // 0: no page of its own
  };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
  // Creation: the example picture, the hidden tabs.
  LoadImage();
  // The two pages are hidden but still fully built, because FormShow and DrawTExample write to
  // their controls without checking for null.
  SMTP->SetTabVisible(false);
  HTML->SetTabVisible(false);
}

// Creates the sheets first, then the controls of each page except Extensions, and connects the
// handlers. Names matter beyond lookup by eye: EditCheck pairs an edit with its up-down through
// them.
void TfrmOptions::BuildPages() {
  PageControls = Make<TPageControl>(this, this, u"PageControls", 8, 8, 564, 410);
  JPEG_Settings = MakeSheet(this, PageControls, u"JPEG_Settings", u"&JPEG/JPEG2000");
  Th = MakeSheet(this, PageControls, u"Th", u"Thumbnails");
  HTML = MakeSheet(this, PageControls, u"HTML", u"HTML");
  Extensions = MakeSheet(this, PageControls, u"Extensions", u"Extensions");
  SMTP = MakeSheet(this, PageControls, u"SMTP", u"&SMTP");
  Others1 = MakeSheet(this, PageControls, u"Others1", u"Others");
  FS = MakeSheet(this, PageControls, u"FS", u"Full screen");
  // Each page built here holds one group box of the same size, and the controls' coordinates are
  // relative to that box.
  auto Group = [this](TTabSheet* Sheet, const char16_t* Name) {
    return Make<TGroupBox>(this, Sheet, Name, 6, 6, 544, 364);
  };
  // A swatch starts white and carries DrawTExample as its callback, so a new colour shows in the
  // examples without further wiring.
  auto Swatch = [this](const char16_t* Name, TWinControl* Parent, Integer L, Integer T) {
    return MakeColorSwatch(this, Name, Parent, L, T, clWhite, [this] { DrawTExample(); });
  };
  auto Label = [this](TWinControl* Parent, const char16_t* Name, Integer L, Integer T, Integer W = 170) {
    return Make<TLabel>(this, Parent, Name, L, T, W, 18);
  };
  auto Check = [this](TWinControl* Parent, const char16_t* Name, Integer L, Integer T, Integer W = 320) {
    return Make<TCheckBox>(this, Parent, Name, L, T, W, 20);
  };

  // JPEG and JPEG 2000.
  GrJPEG = Group(JPEG_Settings, u"GrJPEG");
  L23 = Label(GrJPEG, u"L23", 12, 28, 100);
  TB13 = Make<TTrackBar>(this, GrJPEG, u"TB13", 110, 22, 330, 30);
  // The slider's maximum must agree with the clamp in E22Change, 0 to 100 here; TB1 pairs in the
  // same way with E15Change and 0 to 1000.
  TB13->SetMax(100);
  E22 = MakeEdit(this, GrJPEG, u"E22", 450, 26, 3);
  L65 = Label(GrJPEG, u"L65", 12, 80, 300);
  L66 = Label(GrJPEG, u"L66", 12, 108, 100);
  TB1 = Make<TTrackBar>(this, GrJPEG, u"TB1", 110, 102, 330, 30);
  TB1->SetMax(1000);
  E15 = MakeEdit(this, GrJPEG, u"E15", 450, 106, 4);
  // Slider and edit drive each other. Moving the slider writes the edit, whose OnChange then
  // returns early because the slider has the focus; typing in the edit goes the other way and
  // moves the slider.
  TB13->OnChange = [this](TObject*) { E22->SetText(IntToStr(TB13->Position())); };
  TB1->OnChange = [this](TObject*) { E15->SetText(IntToStr(TB1->Position())); };
  E22->OnChange = [this](TObject* S) { E22Change(S); };
  E15->OnChange = [this](TObject* S) { E15Change(S); };

  // Thumbnails.
  GrTh = Group(Th, u"GrTh");
  L4 = Label(GrTh, u"L4", 12, 26);
  colBackgr = Swatch(u"colBackgr", GrTh, 190, 24);
  L5 = Label(GrTh, u"L5", 12, 54);
  colCell = Swatch(u"colCell", GrTh, 190, 52);
  L6 = Label(GrTh, u"L6", 12, 82);
  colSelected = Swatch(u"colSelected", GrTh, 190, 80);
  L7 = Label(GrTh, u"L7", 12, 110);
  colFileBackgr = Swatch(u"colFileBackgr", GrTh, 190, 108);
  L9 = Label(GrTh, u"L9", 12, 138);
  colRow = Swatch(u"colRow", GrTh, 190, 136);
  L10 = Label(GrTh, u"L10", 12, 166);
  colFN = Swatch(u"colFN", GrTh, 190, 164);
  L8 = Label(GrTh, u"L8", 12, 198);
  E1 = MakeEdit(this, GrTh, u"E1", 190, 194, 3);
  E1UD = MakeUpDown(this, GrTh, E1, u"E1UD", 50, 250);
  CB_showrow1 = Check(GrTh, u"CB_showrow1", 12, 230, 220);
  CB_showrow2 = Check(GrTh, u"CB_showrow2", 12, 256, 220);
  ThExample = Make<TZiduzUvMView>(this, GrTh, u"ThExample", 260, 24, 270, 300);

  // HTML album.
  GrHTML = Group(HTML, u"GrHTML");
  LColumns = Label(GrHTML, u"LColumns", 12, 26);
  EColumns = MakeEdit(this, GrHTML, u"EColumns", 190, 22, 2);
  EColumnsUD = MakeUpDown(this, GrHTML, EColumns, u"EColumnsUD", 2, 20);
  LRows = Label(GrHTML, u"LRows", 12, 54);
  ERows = MakeEdit(this, GrHTML, u"ERows", 190, 50, 2);
  ERowsUD = MakeUpDown(this, GrHTML, ERows, u"ERowsUD", 2, 20);
  LTSize = Label(GrHTML, u"LTSize", 12, 82);
  ThSize = MakeEdit(this, GrHTML, u"ThSize", 190, 78, 3);
  ThSizeUD = MakeUpDown(this, GrHTML, ThSize, u"ThSizeUD", 50, 400);
  CBResize = Check(GrHTML, u"CBResize", 12, 108, 240);
  LIsize = Label(GrHTML, u"LIsize", 12, 136);
  ImSize = MakeEdit(this, GrHTML, u"ImSize", 190, 132, 4);
  ImSizeUD = MakeUpDown(this, GrHTML, ImSize, u"ImSizeUD", 50, 5000);
  L42 = Label(GrHTML, u"L42", 12, 170);
  colBackgr2 = Swatch(u"colBackgr2", GrHTML, 190, 168);
  L52 = Label(GrHTML, u"L52", 12, 198);
  colCell2 = Swatch(u"colCell2", GrHTML, 190, 196);
  L72 = Label(GrHTML, u"L72", 12, 226);
  colFileBackgr2 = Swatch(u"colFileBackgr2", GrHTML, 190, 224);
  LHeadline = Label(GrHTML, u"LHeadline", 12, 254);
  colHeadline = Swatch(u"colHeadline", GrHTML, 190, 252);
  L102 = Label(GrHTML, u"L102", 12, 282);
  colFN2 = Swatch(u"colFN2", GrHTML, 190, 280);
  HTMLExample = Make<TZiduzUvMView>(this, GrHTML, u"HTMLExample", 260, 24, 270, 300);
  LAlbName = Label(HTMLExample, u"LAlbName", 8, 8, 200);
  LAlbName->SetCaption(u"Album");
  CBResize->OnClick = [this](TObject* S) { CBResizeClick(S); };

  // Mail.
  GrSMTP = Group(SMTP, u"GrSMTP");
  L_SMTP = Label(GrSMTP, u"L_SMTP", 12, 26);
  E4 = Make<TEdit>(this, GrSMTP, u"E4", 190, 22, 300, 22);
  L_UserID = Label(GrSMTP, u"L_UserID", 12, 54);
  E5 = Make<TEdit>(this, GrSMTP, u"E5", 190, 50, 300, 22);
  L_From = Label(GrSMTP, u"L_From", 12, 82);
  E6 = Make<TEdit>(this, GrSMTP, u"E6", 190, 78, 300, 22);
  L_Address = Label(GrSMTP, u"L_Address", 12, 110);
  E7 = Make<TEdit>(this, GrSMTP, u"E7", 190, 106, 300, 22);
  // These take free text, so they drop only Esc and have no digit filter or range check.
  for (TEdit* E : {E4, E5, E6, E7}) {
    E->SetMaxLength(255);
    E->OnKeyPress = [](TObject*, WideChar& Key) {
      if (Key == 27) Key = 0;
    };
  }

  // Others.
  Gr_Main = Group(Others1, u"Gr_Main");
  L1 = Label(Gr_Main, u"L1", 12, 26);
  CB_Zoom = Make<TComboBox>(this, Gr_Main, u"CB_Zoom", 220, 22, 200, 22);
  CB_Zoom->SetStyle(csDropDownList);
  // The position in this list is the value FormShow selects from the ZoomFilter setting, so
  // reordering the names would change what a stored number means. Entry 0 gets its translated text
  // in FormShow.
  for (const char16_t* F : {u"None", u"Triangle", u"Hermite", u"Bell", u"BSpline", u"Lanczos3", u"Mitchell",
                            u"Nearest", u"Linear", u"FastLinear", u"Bilinear", u"Bicubic"})
    CB_Zoom->Items()->Add(F);
  // Tag 1 records that the user picked a filter during this showing; FormShow sets it back to 0
  // after loading the stored choice.
  CB_Zoom->OnChange = [this](TObject*) { CB_Zoom->SetTag(1); };
  L11 = Label(Gr_Main, u"L11", 12, 56);
  CB_DefaultZoom = Make<TComboBox>(this, Gr_Main, u"CB_DefaultZoom", 220, 52, 200, 22);
  CB_DefaultZoom->SetStyle(csDropDownList);
  L3 = Label(Gr_Main, u"L3", 12, 86);
  CB_OpenAfter = Make<TComboBox>(this, Gr_Main, u"CB_OpenAfter", 220, 82, 300, 22);
  CB_OpenAfter->SetStyle(csDropDownList);
  // Three empty placeholders: FormShow replaces items 0 to 2 by index, so they have to exist
  // beforehand.
  for (Integer I = 0; I < 3; ++I) CB_OpenAfter->Items()->Add(u"");
  CB_Sound = Check(Gr_Main, u"CB_Sound", 12, 120);
  CB_ConfirmDel = Check(Gr_Main, u"CB_ConfirmDel", 12, 146);
  CB_JumpToNext = Check(Gr_Main, u"CB_JumpToNext", 12, 172);
  CB_OneInstance = Check(Gr_Main, u"CB_OneInstance", 12, 198);
  btnClear = Make<TButton>(this, Gr_Main, u"btnClear", 12, 234, 200, 26);
  // The main window may not exist, in which case the button does nothing.
  btnClear->OnClick = [](TObject*) {
    if (frmMain) frmMain->ClearRecentFiles();
  };

  // Full screen.
  GrFS1 = Group(FS, u"GrFS1");
  L_Test = Label(GrFS1, u"L_Test", 12, 26, 100);
  CB_effects = Make<TComboBox>(this, GrFS1, u"CB_effects", 120, 22, 220, 22);
  CB_effects->SetStyle(csDropDownList);
  // "None" takes index 0 so that the item index equals the effect number: item 5 is effect 5, and
  // btnPlayClick can cast the index directly.
  CB_effects->Items()->Add(u"None");
  for (Integer I = 1; I <= 187; ++I) CB_effects->Items()->Add(IETransitionEffectName(I));
  L_Delay = Label(GrFS1, u"L_Delay", 12, 56, 100);
  E2 = MakeEdit(this, GrFS1, u"E2", 120, 52, 2);
  E2UD = MakeUpDown(this, GrFS1, E2, u"E2UD", 1, 10);
  CB_Randomize = Check(GrFS1, u"CB_Randomize", 12, 84, 220);
  CB_Randomize->OnClick = [this](TObject*) { CheckPlayButtons(); };
  btnPlay = Make<TButton>(this, GrFS1, u"btnPlay", 350, 22, 80, 24);
  btnPlay->SetCaption(u"\u25B6");
  btnPlay->OnClick = [this](TObject* S) { btnPlayClick(S); };
  btnStop = Make<TButton>(this, GrFS1, u"btnStop", 436, 22, 80, 24);
  btnStop->SetCaption(u"\u25A0");
  CB_showinfo = Check(GrFS1, u"CB_showinfo", 12, 112, 220);
  L_alignment = Label(GrFS1, u"L_alignment", 12, 140, 200);
  RB_LT = Make<TRadioButton>(this, GrFS1, u"RB_LT", 12, 162, 230, 20);
  RB_RT = Make<TRadioButton>(this, GrFS1, u"RB_RT", 12, 184, 230, 20);
  RB_LB = Make<TRadioButton>(this, GrFS1, u"RB_LB", 12, 206, 230, 20);
  RB_RB = Make<TRadioButton>(this, GrFS1, u"RB_RB", 12, 228, 230, 20);
  // The corners are numbered 1 to 4 in the order top left, top right, bottom left, bottom right.
  Integer Tag = 1;
  for (TRadioButton* R : {RB_LT, RB_RT, RB_LB, RB_RB}) {
    R->SetTag(Tag++);
    R->OnClick = [this](TObject*) { DrawTExample(); };
  }
  CB_showinfo->OnClick = [this](TObject*) { DrawTExample(); };
  L_TextColor = Label(GrFS1, u"L_TextColor", 12, 264, 120);
  colTxtFs = Swatch(u"colTxtFs", GrFS1, 140, 262);
  L_BackgrCol = Label(GrFS1, u"L_BackgrCol", 12, 292, 120);
  colBackgrFS = Swatch(u"colBackgrFS", GrFS1, 140, 290);
  P_FS = Make<TPanel>(this, GrFS1, u"P_FS", 250, 60, 280, 210);
  P_FS->SetBevelOuter(bvNone);
  FXExample = Make<TZiduzUvView>(this, P_FS, u"FXExample", 0, 0, 280, 210);
  FXExample->SetScrollBars(ssNone);
  FXExample->SetAutoFit(true);
  FXExample->SetAutoStretch(true);
  FXExample->SetAutoShrink(true);
  // The sample text shares the panel with the picture, so DrawTExample can move it into whichever
  // corner is chosen.
  Text = Make<TStaticText>(this, P_FS, u"Text", 0, 0, 120, 48);
  Text->SetCaption(u"FileName.jpg\r\n1024x768 pixels\r\nDir: 1/5");

  // The number edits' filters and checks.
  for (TEdit* E : {E22, E15, E1, ThSize, ImSize, EColumns, ERows, E2}) E->OnKeyPress = EditKeyPress;
  // Only the edits with an up-down are checked on leaving, so a number may be out of range while
  // it is being typed. E22 and E15 are missing here because their OnChange already clamps against
  // the slider.
  for (TEdit* E : {E1, ThSize, ImSize, EColumns, ERows, E2}) E->OnExit = [this, E](TObject*) { EditCheck(E); };
  for (TCheckBox* C : {CB_showrow1, CB_showrow2}) C->OnClick = [this](TObject*) { DrawTExample(); };
  // Connected last because DrawTExample reads controls from several pages; a change event during
  // building would otherwise reach pointers not yet set.
  for (TEdit* E : {E1, ThSize}) E->OnChange = [this](TObject*) { DrawTExample(); };
}

// Draws the picture pixel by pixel into the full-screen example, then hands a copy to both
// thumbnail grids. It runs at creation and again for each transition played, so it has to be
// repeatable.
void TfrmOptions::LoadImage() {
  // The example picture: a small landscape of sky, hill and sun.
  TIEBitmap* B = FXExample->GetIEBitmap();
  B->Allocate(96, 72, ie24RGB);
  for (Integer Y = 0; Y < 72; ++Y) {
    auto* Row = static_cast<TRGB*>(B->GetScanline(Y));
    for (Integer X = 0; X < 96; ++X) {
      const Integer DX = X - 70, DY = Y - 18;
      // A disc around (70, 18) with a radius of about 9.5: an offset of (9, 2) gives 85 and is
      // inside, (9, 3) gives 90 and is outside.
      const bool Sun = DX * DX + DY * DY < 90;
      // The hill's edge is a parabola. At X = 0 it starts below row 48; at X = 48 the term is 2304
      // / 160 = 14 in integers, so it starts below row 34.
      const bool Hill = Y > 48 - (X * (96 - X)) / 160;
      // The sky's third channel grows with Y to make a gradient; with Y at most 71 it stays at or
      // below 161 and fits a byte.
      Row[X] = Sun ? TRGB{40, 220, 250} : Hill ? TRGB{40, 150, 60} : TRGB{230, 170, static_cast<Byte>(90 + Y)};
    }
  }
  // The pixels were written straight into the bitmap, so the view has to be told to show them.
  FXExample->Update();
  TMemoryStream Stream;
  // An in-memory BMP carries the picture to the grids without a temporary file.
  FXExample->GetIO()->SaveToStream(&Stream, ieftBMP);
  for (TZiduzUvMView* G : {ThExample, HTMLExample}) {
    // Clearing first keeps each grid at exactly one image, at index 0, however often this runs.
    G->Clear();
    G->AppendImage();
    // Saving leaves the stream at its end, and so does the first grid's load; without rewinding, a
    // load would find no picture.
    Stream.SetPosition(0);
    G->LoadImageFromStream(0, &Stream, 0);
  }
}

// Runs at each showing: first the captions, then the choices stored in the main window's settings,
// and last the states that depend on both. The handlers called at the end bring enabled and
// visible states in line with the loaded values.
void TfrmOptions::FormShow(TObject*) {
  btnSelectAll->SetVisible(PageControls->ActivePage() == Extensions);
  Label1->SetVisible(false);
  SetCaption(SetString("frmOptionsCaption"));
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  CB_ConfirmDel->SetCaption(SetString("ConfirmDel"));
  CB_OneInstance->SetCaption(ReplaceF1(SetString("OneInstance"), u"Gimro-Tal"));
  CB_JumpToNext->SetCaption(SetString("JumpToNext"));
  CB_Sound->SetCaption(SetString("Sound"));
  L1->SetCaption(SetString("ZoomF"));
  L11->SetCaption(SetString("DefZoom"));
  L3->SetCaption(SetString("AfterSaveAs"));
  L23->SetCaption(IEGetMessage(39, msSystem) + u":");
  L66->SetCaption(IEGetMessage(124, msSystem) + u":");
  GrJPEG->SetCaption(u" " + SetString("JPEG_Def") + u" ");
  L65->SetCaption(u" " + SetString("J2000_Def") + u" ");
  Extensions->SetCaption(SetString("Extensions"));
  GrExtensions->SetCaption(u" " + SetString("GrExtensions") + u" ");
  FS->SetCaption(SetString("FS"));
  GrFS1->SetCaption(u" " + SetString("GrFS1") + u" ");
  L_Delay->SetCaption(SetString("Delay") + u":");
  CB_Randomize->SetCaption(SetString("Randomize"));
  L_TextColor->SetCaption(SetString("TextColor"));
  L_BackgrCol->SetCaption(SetString("BColor"));
  CB_showinfo->SetCaption(SetString("ShowInfo"));
  const Integer Zoom = CB_Zoom->ItemIndex();
  CB_Zoom->Items()->SetStrings(0, SetString("NoFilter"));
  const Integer After = CB_OpenAfter->ItemIndex();
  for (Integer I = 0; I < 3; ++I) CB_OpenAfter->Items()->SetStrings(I, SetString("OpenAfter" + std::to_string(I + 1)));
  Others1->SetCaption(u" " + SetString("Others1") + u" ");
  Th->SetCaption(SetString("Thumbnail"));
  GrTh->SetCaption(u" " + SetString("GrTh") + u" ");
  L4->SetCaption(SetString("MainBackgrColor"));
  L5->SetCaption(SetString("Cell"));
  L6->SetCaption(SetString("Selection"));
  L7->SetCaption(SetString("FNBackgrColor"));
  L9->SetCaption(SetString("InfoTextColor"));
  L10->SetCaption(SetString("FNTextColor"));
  CB_showrow1->SetCaption(SetString("ShowRow1"));
  CB_showrow2->SetCaption(SetString("ShowRow2"));
  L8->SetCaption(SetString("ThSize"));
  // The album page reuses the thumbnail page's captions, so these copies must come after L4, L5,
  // L7 and L10 have been set above.
  L42->SetCaption(L4->Caption());
  L52->SetCaption(L5->Caption());
  L72->SetCaption(L7->Caption());
  L102->SetCaption(L10->Caption());
  GrHTML->SetCaption(GrTh->Caption());
  LHeadline->SetCaption(SetString("IndxHeadline"));
  HTML->SetCaption(SetString("HTMLAlbum"));
  RB_LT->SetCaption(SetString("TopLeft"));
  RB_RT->SetCaption(SetString("TopRight"));
  RB_LB->SetCaption(SetString("BottomLeft"));
  RB_RB->SetCaption(SetString("BottomRight"));
  L_alignment->SetCaption(u" " + SetString("Alignment") + u" ");
  L_Test->SetCaption(SetString("Test"));
  L_SMTP->SetCaption(SetString("Server"));
  L_UserID->SetCaption(SetString("UserID"));
  L_From->SetCaption(SetString("DFrom"));
  L_Address->SetCaption(SetString("DAddress"));
  LTSize->SetCaption(SetString("ThSize"));
  LIsize->SetCaption(SetString("MaxImgSize"));
  LColumns->SetCaption(SetString("Columns"));
  LRows->SetCaption(SetString("Rows"));
  CBResize->SetCaption(SetString("ResizeCopies"));
  btnClear->SetCaption(SetString("BtnClear"));
  // Both texts are cut to 255 characters at most.
  SelectAllText = SetString("SelectAll").substr(0, 255);
  UnSelectAllText = SetString("UnSelectAll").substr(0, 255);
  // Re-captioning the lists' items keeps their choice.
  CB_Zoom->SetItemIndex(Zoom);
  CB_OpenAfter->SetItemIndex(After);
  // Without a main window there are no settings to read, and the lists keep the choices restored
  // above.
  if (frmMain) {
    CB_Zoom->SetItemIndex(frmMain->Ini.Int(u"ZoomFilter"));
    CB_OpenAfter->SetItemIndex(frmMain->Ini.Int(u"OpenASave"));
    // The default zoom offers the main window's zoom levels, chosen by their Tag.
    CB_DefaultZoom->Items()->Clear();
    // A missing zoom menu gives null; the loop condition then ends at once and the list stays
    // empty.
    TTBCustomItem* Zooms = frmMain->Item("mnuZoom");
    const Integer ZoomToOpen = frmMain->Ini.Int(u"ZoomToOpen");
    for (Integer I = 0; Zooms && I < Zooms->Count(); ++I) {
      WideString C = Zooms->Items(I)->Caption();
      // Removes the menu's accelerator mark, so that "&Fit" would be listed as "Fit".
      std::erase(C, u'&');
      CB_DefaultZoom->Items()->Add(C);
      if (Zooms->Items(I)->Tag() == ZoomToOpen) CB_DefaultZoom->SetItemIndex(I);
    }
  }
  // Done after the selections above, so that loading the stored filter does not count as a user's
  // pick.
  CB_Zoom->SetTag(0);
  Bulk = false;
  ReflectExtensions();
  CBResizeClick(this);
  SetButton();
  CheckPlayButtons();
  // Showing the window need not raise a page change, so the help context and the Extensions-only
  // controls are set by a direct call.
  PageControlsChange(this);
}

void TfrmOptions::PageControlsChange(TObject*) {
  const Integer I = PageControls->ActivePageIndex();
  // Page 5, Others, gives context 6, for example. An index outside the table, such as -1 for no
  // active page, falls back to 16.
  HelpContextValue = I >= 0 && I < 7 ? PageHelp[I] : 16;
  const bool OnExtensions = PageControls->ActivePage() == Extensions;
  btnSelectAll->SetVisible(OnExtensions);
  // The permissions note needs three things: the Extensions page in front, a main window, and
  // settings that report the classes root as not writable.
  Label1->SetVisible(OnExtensions && frmMain && !frmMain->Ini.CanWriteClassesRoot);
}

// Copies the dialog's current colours, sizes and check boxes into the thumbnail, album and
// full-screen examples. It changes no setting and redoes everything each time, so any control can
// call it after a change.
void TfrmOptions::DrawTExample() {
  const bool Row1 = CB_showrow1->Checked(), Row2 = CB_showrow2->Checked();
  // Thumbnails.
  if (ThExample->GetImageCount() > 0) {
    TIEMText* Top = ThExample->GetTopText(0);
    TIEMText* Info = ThExample->GetInfoText(0);
    TIEMText* Bottom = ThExample->GetBottomText(0);
    // A row that is switched off gets an empty caption; the text object itself stays.
    Top->SetCaption(Row1 ? u"1" : u"");
    Info->SetCaption(Row2 ? u"800x600x24bit" : u"");
    for (TIEMText* T : {Top, Info}) {
      T->Font()->SetColor(colRow->Color());
      T->Background = colCell->Color();
    }
    Bottom->SetCaption(u"file.jpg");
    Bottom->Background = colFileBackgr->Color();
    Bottom->Font()->SetColor(colFN->Color());
  }
  ThExample->SetBackground(colBackgr->Color());
  const Integer TS = E1UD->Position();
  ThExample->SetThumbWidth(TS);
  ThExample->SetThumbHeight(TS);
  ThExample->SetThumbnailsBackground(colCell->Color());
  ThExample->SetSelectionColor(colSelected->Color());
  // Centres the single thumbnail: in a view 270 wide, a size of 100 leaves a border of (270 - 100)
  // / 2 = 85. A thumbnail as wide as the view or wider gets 0, never a negative border.
  ThExample->SetHorizBorder(TS < ThExample->Width() ? (ThExample->Width() - TS) / 2 : 0);
  ThExample->SetVertBorder(TS < ThExample->Height() ? (ThExample->Height() - TS) / 2 : 0);
  ThExample->Update();
  // The album.
  if (HTMLExample->GetImageCount() > 0) {
    HTMLExample->GetTopText(0)->Background = colCell2->Color();
    HTMLExample->GetInfoText(0)->Background = colCell2->Color();
    TIEMText* Bottom = HTMLExample->GetBottomText(0);
    Bottom->SetCaption(u"file.jpg");
    Bottom->Background = colFileBackgr2->Color();
    Bottom->Font()->SetColor(colFN2->Color());
  }
  HTMLExample->SetBackground(colBackgr2->Color());
  const Integer HS = ThSizeUD->Position();
  HTMLExample->SetThumbWidth(HS);
  HTMLExample->SetThumbHeight(HS);
  HTMLExample->SetThumbnailsBackground(colCell2->Color());
  // The selection colour equals the background, so a selected thumbnail does not stand out in the
  // album example.
  HTMLExample->SetSelectionColor(colBackgr2->Color());
  LAlbName->SetColor(colBackgr2->Color());
  LAlbName->Font()->SetColor(colHeadline->Color());
  HTMLExample->SetHorizBorder(HS < HTMLExample->Width() ? (HTMLExample->Width() - HS) / 2 : 0);
  // A fixed border in place of centring keeps the picture below the album title, which ends at 8 +
  // 18 = 26.
  HTMLExample->SetVertBorder(40);
  HTMLExample->Update();
  // Full screen.
  const TColor Back = colBackgrFS->Color();
  P_FS->SetColor(Back);
  FXExample->SetBackground(Back);
  Text->SetColor(Back);
  const bool Info = CB_showinfo->Checked();
  for (TRadioButton* R : {RB_LT, RB_RT, RB_LB, RB_RB}) R->SetEnabled(Info);
  // Offsets that put the text against the right and bottom edges: a 280 by 210 panel and a 120 by
  // 48 text give 160 and 162.
  const Integer Right = P_FS->ClientWidth() - Text->Width(), Bottom = P_FS->ClientHeight() - Text->Height();
  // With no corner checked the text stays where it was.
  if (RB_LT->Checked()) Text->SetBounds(0, 0, Text->Width(), Text->Height());
  else if (RB_RT->Checked()) Text->SetBounds(Right, 0, Text->Width(), Text->Height());
  else if (RB_LB->Checked()) Text->SetBounds(0, Bottom, Text->Width(), Text->Height());
  else if (RB_RB->Checked()) Text->SetBounds(Right, Bottom, Text->Width(), Text->Height());
  // Switching the info off paints the text in the background colour; the control stays visible and
  // keeps its place.
  Text->Font()->SetColor(Info ? colTxtFs->Color() : Back);
}

// With random effects chosen there is no single effect to try out, so Play is disabled.
void TfrmOptions::CheckPlayButtons() { btnPlay->SetEnabled(!CB_Randomize->Checked()); }

// The maximum image size only matters when copies are resized. FormShow calls this directly as
// well, so the state is right before the first click.
void TfrmOptions::CBResizeClick(TObject*) {
  const bool On = CBResize->Checked();
  LIsize->SetEnabled(On);
  ImSize->SetEnabled(On);
  ImSizeUD->SetEnabled(On);
}

void TfrmOptions::btnPlayClick(TObject*) {
  const Integer Effect = CB_effects->ItemIndex();
  // Covers both -1, nothing selected, and 0, the "None" entry.
  if (Effect <= 0) return;
  // The order makes the effect: the emptied view is captured as the starting image, LoadImage
  // brings the picture back as the end image, and the transition runs between them.
  FXExample->Clear();
  FXExample->CaptureTransitionStart();
  LoadImage();
  // The delay of 1 to 10 becomes 100 to 1000 here; a delay of 3 plays with 300.
  FXExample->RunTransition(static_cast<TIETransitionType>(Effect), E2UD->Position() * 100);
  Application->ProcessMessages();
}

void TfrmOptions::btnOKClick(TObject*) {
  SetVisible(false);
  // Lets the hiding take effect on screen before mrOk ends the modal loop and the caller goes on.
  Application->ProcessMessages();
  SetModalResult(mrOk);
}

void TfrmOptions::E22Change(TObject*) {
  // While the slider has the focus the text came from it, and writing back would set the two
  // controls chasing each other.
  if (TB13->Focused()) return;
  // An emptied box counts as 90 and 250 becomes 100. The line after writes the result back, so the
  // box always shows the slider's value.
  TB13->SetPosition(std::clamp(NumberOr(E22, 90), 0, 100));
  E22->SetText(IntToStr(TB13->Position()));
}

void TfrmOptions::E15Change(TObject*) {
  if (TB1->Focused()) return;
  // Same scheme as E22Change on a scale of 0 to 1000: an empty box gives 900, and 5000 becomes
  // 1000.
  TB1->SetPosition(std::clamp(NumberOr(E15, 900), 0, 1000));
  E15->SetText(IntToStr(TB1->Position()));
}

void TfrmOptions::EditCheck(TEdit* Edit) {
  // The edit "E1" leads to "E1UD". An edit without such a partner is left as it is.
  auto* UD = dynamic_cast<TUpDown*>(FindComponent(Edit->Name() + u"UD"));
  if (!UD) return;
  // Text that is no number falls back to the up-down's position, and a number out of range moves
  // to the nearest limit: 20 in ThSize becomes 50, 900 becomes 400.
  UD->SetPosition(std::clamp(NumberOr(Edit, UD->Position()), UD->Min(), UD->Max()));
  Edit->SetText(IntToStr(UD->Position()));
}
