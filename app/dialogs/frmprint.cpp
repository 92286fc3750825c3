// The print dialog.
#include "app/dialogs/frmprint.h"

#include <algorithm>

#include "app/dialogs/dlgcommon.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "imaging/io/ieprint.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/dialogs/printers.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

// Digits, Backspace, Tab and the local decimal separator; nothing else is entered.
void EditPointKeyPress(TObject*, WideChar& Key) {
  // The separator is found by formatting 2.5 and looking for a point; a locale whose text has no
  // point there is taken to use a comma. No minus sign passes, so a negative margin can't be
  // typed.
  const WideChar Sep = PrintNumberText(2.5).find(u'.') != WideString::npos ? u'.' : u',';
  if ((Key >= u'0' && Key <= u'9') || Key == 8 || Key == 9 || Key == Sep) return;
  Key = 10;
}

// The picture of position button I (0 top left .. 8 bottom right): a page
// with a dark block where the picture goes, on a magenta background that the
// button leaves out.
void SetPositionGlyph(TSpeedButton* Button, Integer I) {
  TBitmap B;
  B.SetPixelFormat(pf24bit);
  B.SetSize(16, 16);
  // Columns step by 3 pixels and rows by 4, which keeps the 4 x 4 block inside the page's frame: I
  // = 8 gives L = 9 and T = 10, so the block ends at column 12 and row 13, next to the frame at 13
  // and 14.
  const Integer L = 3 + (I % 3) * 3, T = 2 + (I / 3) * 4;
  for (Integer Y = 0; Y < 16; ++Y)
    for (Integer X = 0; X < 16; ++X) {
      const bool Page = X >= 2 && X <= 13 && Y >= 1 && Y <= 14;
      const bool Edge = Page && (X == 2 || X == 13 || Y == 1 || Y == 14);
      const bool Block = X >= L && X < L + 4 && Y >= T && Y < T + 4;
      // The tests run from the innermost shape outwards, since a block or edge pixel is a page
      // pixel too.
      B.Canvas()->SetPixels(X, Y, Block ? clNavy : Edge ? clGray : Page ? clWhite : clFuchsia);
    }
  Button->SetGlyph(&B);
}

}  // namespace

// Reads a number typed or stored with either separator. The text is tried as it stands, then with
// its first comma turned into a point or, if it has no comma, its first point into a comma. With a
// point as the local separator, "1,5" is read on the second round as 1.5. Text that no attempt can
// read gives Default, so callers need no error handling.
double PrintNumber(const WideString& Text, double Default) {
  const WideChar Sep = LocaleDecimalSeparator();
  double V = 0;
  if (TryStrToFloat(Text, V, Sep)) return V;
  WideString T = Text;
  const size_t Comma = T.find(u',');
  if (Comma != WideString::npos) {
    T[Comma] = u'.';
  } else {
    const size_t Point = T.find(u'.');
    if (Point != WideString::npos) T[Point] = u',';
  }
  // The second attempt covers a local separator that is neither point nor comma.
  if (TryStrToFloat(T, V, Sep) || TryStrToFloat(T, V, u'.')) return V;
  return Default;
}

WideString PrintNumberText(double Value) { return FloatToStr(Value, LocaleDecimalSeparator()); }

// Rounds to hundredths by scaling before Round: "1" with factor 2.54 becomes 254, then 2.54.
// Unreadable text counts as 0. Because of the rounding, a length converted there and back may
// differ slightly: 0.5 cm becomes 0.2 inches, which becomes 0.51 cm.
WideString ConvertLengthText(const WideString& Text, double Factor) {
  return PrintNumberText(static_cast<double>(Round(PrintNumber(Text, 0) * 100 * Factor)) / 100);
}

// Page sizes and margins must share one unit. Negative margins become 0, and each opposing pair is
// shrunk in proportion until at least a quarter of the page is left for the picture. On a page 8
// wide, margins of 4 and 4 exceed the room of 6, are scaled by 0.75 and end as 3 and 3.
void ClampPrintMargins(double PageWidth, double PageHeight, double& Left, double& Top, double& Right,
                       double& Bottom) {
  auto Fit = [](double Page, double& A, double& B) {
    A = std::max(0.0, A);
    B = std::max(0.0, B);
    const double Room = Page * 0.75;  // what the two margins may take together
    if (A + B > Room && A + B > 0) {
      const double Scale = Room / (A + B);
      A *= Scale;
      B *= Scale;
    }
  };
  Fit(PageWidth, Left, Right);
  Fit(PageHeight, Top, Bottom);
}

TfrmPrint::TfrmPrint(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmPrint");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(560);
  SetClientHeight(430);
  auto Group = [this](const char16_t* Name, Integer L, Integer T, Integer W, Integer H) {
    auto* G = new TGroupBox(this);
    G->SetName(Name);
    G->SetParent(this);
    G->SetBounds(L, T, W, H);
    return G;
  };
  // Controls sit inside their group, at positions relative to it.
  auto Label = [this](TWinControl* Parent, const char16_t* Name, Integer L, Integer T) {
    TLabel* La = MakeLabel(this, Name, L, T);
    La->SetParent(Parent);
    La->SetBounds(L, T, 110, 16);
    return La;
  };
  auto Edit = [this](TWinControl* Parent, const char16_t* Name, Integer L, Integer T) {
    auto* E = new TEdit(this);
    E->SetName(Name);
    E->SetParent(Parent);
    E->SetBounds(L, T, 56, 21);
    // Setting the text from code can raise this too, so code that fills several edits sets Loading
    // first to hold back the preview.
    E->OnChange = [this](TObject* S) { printpreview(S); };
    return E;
  };
  // The edit must already have its parent and bounds, because the arrows are placed from them.
  // They are not associated with the edit: a click passes on just its direction, and StepValue
  // works from the edit's text.
  auto Arrows = [this](const char16_t* Name, TEdit* E) {
    auto* U = new TUpDown(this);
    U->SetName(Name);
    U->SetParent(E->Parent());
    U->SetBounds(E->Left() + E->Width(), E->Top(), 16, 21);
    U->SetMin(-32768);
    U->SetMax(32767);
    U->OnClick = [this, E](TObject*, TUDBtnType B) { StepValue(E, B); };
    return U;
  };
  Gr1 = Group(u"Gr1", 8, 8, 250, 96);
  Gr2 = Group(u"Gr2", 8, 110, 250, 104);
  Gr3 = Group(u"Gr3", 8, 220, 250, 120);
  Gr5 = Group(u"Gr5", 266, 8, 286, 260);
  Gr6 = Group(u"Gr6", 266, 274, 286, 66);
  // Each margin's label above its edit: the captions are longer in some languages.
  L1 = Label(Gr1, u"L1", 8, 16);
  L2 = Label(Gr1, u"L2", 8, 54);
  L3 = Label(Gr1, u"L3", 126, 16);
  L4 = Label(Gr1, u"L4", 126, 54);
  E1 = Edit(Gr1, u"E1", 8, 31);
  E2 = Edit(Gr1, u"E2", 8, 69);
  E3 = Edit(Gr1, u"E3", 126, 31);
  E4 = Edit(Gr1, u"E4", 126, 69);
  E1UD = Arrows(u"E1UD", E1);
  E2UD = Arrows(u"E2UD", E2);
  E3UD = Arrows(u"E3UD", E3);
  E4UD = Arrows(u"E4UD", E4);
  // The nine positions, a 3 x 3 grid, Tag 1 top left to 9 bottom right.
  for (Integer I = 0; I < 9; ++I) {
    auto* B = new TSpeedButton(this);
    B->SetName(u"SB" + IntToStr(I + 1));
    B->SetParent(Gr2);
    B->SetBounds(86 + (I % 3) * 26, 20 + (I / 3) * 26, 24, 24);
    B->SetTag(I + 1);
    // A shared nonzero group index makes the buttons exclusive, which PositionTag relies on when
    // it takes the first one that is down.
    B->SetGroupIndex(1);
    SetPositionGlyph(B, I);
    B->OnClick = [this](TObject* S) { printpreview(S); };
    SB[I] = B;
  }
  CB1 = new TComboBox(this);
  CB1->SetName(u"CB1");
  CB1->SetParent(Gr3);
  CB1->SetBounds(8, 20, 230, 22);
  CB1->SetStyle(csDropDownList);
  CB1->OnChange = [this](TObject* S) { CB1Change(S); };
  L5 = Label(Gr3, u"L5", 8, 56);
  L6 = Label(Gr3, u"L6", 8, 86);
  E5 = Edit(Gr3, u"E5", 80, 52);
  E6 = Edit(Gr3, u"E6", 80, 82);
  E5UD = Arrows(u"E5UD", E5);
  E6UD = Arrows(u"E6UD", E6);
  L7 = Label(Gr3, u"L7", 160, 56);
  L8 = Label(Gr3, u"L8", 160, 86);
  // At the default width of 110 these two labels would run under the edits that start at 80.
  L5->SetWidth(70);
  L6->SetWidth(70);
  ZiduzUvView1 = new TZiduzUvView(this);
  ZiduzUvView1->SetName(u"ZiduzUvView1");
  ZiduzUvView1->SetParent(Gr5);
  ZiduzUvView1->SetBounds(10, 20, 266, 230);
  RB1 = new TRadioButton(this);
  RB2 = new TRadioButton(this);
  for (auto [R, Name, Left] : {std::tuple{RB1, u"RB1", 16}, std::tuple{RB2, u"RB2", 150}}) {
    R->SetName(Name);
    R->SetParent(Gr6);
    R->SetBounds(Left, 28, 120, 20);
    R->OnClick = [this](TObject* S) { CB2Change(S); };
  }
  L10 = MakeLabel(this, u"L10", 16, 356);
  E8 = new TEdit(this);
  E8->SetName(u"E8");
  E8->SetParent(this);
  E8->SetBounds(90, 352, 50, 21);
  E8UD = new TUpDown(this);
  E8UD->SetName(u"E8UD");
  E8UD->SetParent(this);
  E8UD->SetMin(1);
  E8UD->SetMax(100);
  // Unlike the other arrows, these are tied to their edit, and their Position is the number of
  // copies that gets printed.
  E8UD->SetAssociate(E8);
  E8UD->SetPosition(1);
  L9 = MakeLabel(this, u"L9", 280, 356);
  L9->SetWidth(150);
  E7 = Edit(this, u"E7", 440, 352);
  E7UD = Arrows(u"E7UD", E7);
  // Replaces the handler set by Arrows, as gamma moves in steps of 0.1 and has its own lower
  // limit.
  E7UD->OnClick = [this](TObject* S, TUDBtnType B) { E7UDClick(S, B); };
  for (TEdit* E : {E1, E2, E3, E4, E7}) E->OnKeyPress = EditPointKeyPress;
  E8->OnKeyPress = [](TObject*, WideChar& K) { FilterNumberKey(K); };
  E8->OnExit = [this](TObject* S) { E8Exit(S); };
  btnOK = MakeButton(this, u"btnOK", 300, 394, mrNone);
  btnOK->OnClick = [this](TObject* S) { btnOKClick(S); };
  btnCancel = MakeButton(this, u"btnCancel", 385, 394, mrCancel);
  btnCancel->SetCancel(true);
  btnSetup = MakeButton(this, u"btnSetup", 470, 394, mrNone);
  btnSetup->SetWidth(82);
  btnSetup->OnClick = [this](TObject* S) { btnSetupClick(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnHide = [this](TObject* S) { FormHide(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmPrint::LocalizeCaptions(TMsgLanguage Lang) {
  auto M = [Lang](Byte Index) { return IEGetMessage(Index, Lang); };
  SetCaption(M(92));
  L1->SetCaption(M(107) + u":");
  L2->SetCaption(M(106) + u":");
  L3->SetCaption(M(108) + u":");
  L4->SetCaption(M(109) + u":");
  Gr2->SetCaption(u" " + M(97) + u" ");
  Gr3->SetCaption(u" " + M(98) + u" ");
  Gr5->SetCaption(u" " + M(1) + u" ");
  Gr6->SetCaption(u" " + M(122) + u" ");
  // Clearing the items drops the selection, so the index is kept and put back once the list is
  // refilled.
  const Integer Index = CB1->ItemIndex();
  CB1->Items()->Clear();
  for (Byte I : {99, 100, 101, 102}) CB1->Items()->Add(M(I));
  CB1->SetItemIndex(Index);
  L5->SetCaption(M(32) + u":");
  L6->SetCaption(M(33) + u":");
  L9->SetCaption(M(103) + u":");
  btnOK->SetCaption(M(4));
  btnCancel->SetCaption(M(5));
  btnSetup->SetCaption(M(105) + u"...");
  RB1->SetCaption(M(94));
  RB2->SetCaption(SetString("cm"));
  L10->SetCaption(SetString("Copies") + u":");
  // Kept for the later calls of UnitCaptions, when the dialog is activated or the units change.
  Language = Lang;
  UnitCaptions(Lang);
}

// Units is 3 for centimetres and 2 for inches. It states how the length texts are to be read, so
// it has to change together with them.
void TfrmPrint::UnitCaptions(TMsgLanguage Lang) {
  const WideString Unit = Units == 3 ? SetString("cm") : IEGetMessage(94, Lang);
  Gr1->SetCaption(u" " + IEGetMessage(93, Lang) + u" (" + Unit + u") ");
  L7->SetCaption(Unit);
  L8->SetCaption(Unit);
}

Integer TfrmPrint::PositionTag() const {
  for (TSpeedButton* B : SB)
    if (B->Down()) return static_cast<Integer>(B->Tag());
  // With no button down the picture is centred.
  return 5;
}

void TfrmPrint::FormActivate(TObject*) {
  Application->ProcessMessages();
  TSettings& Ini = frmMain->Ini;
  // Units is set before the radio button is checked. If checking raises a click, CB2Change then
  // finds the units unchanged and converts nothing; the stored texts are already in the stored
  // units.
  Units = Ini.Int(u"PrUnits") == 1 ? 3 : 2;
  (Units == 3 ? RB2 : RB1)->SetChecked(true);
  UnitCaptions(Language);
  // Must come after the radio button is checked, because CB2Change ends by clearing this flag.
  // While it is set, filling the edits renders no preview; one call at the end does it.
  Loading = true;
  CB1->SetItemIndex(Ini.Int(u"PrSize"));
  CB1Change(CB1);
  E1->SetText(Ini.Str(u"PrMT"));
  E2->SetText(Ini.Str(u"PrML"));
  E3->SetText(Ini.Str(u"PrMR"));
  E4->SetText(Ini.Str(u"PrMB"));
  E5->SetText(Ini.Str(u"PrW"));
  E6->SetText(Ini.Str(u"PrH"));
  E7->SetText(Ini.Str(u"PrGamma"));
  for (TSpeedButton* B : SB)
    if (B->Tag() == Ini.Int(u"PrPosition")) B->SetDown(true);
  PrintIO = SourceIO;
  Loading = false;
  printpreview(this);
}

// Stores the settings whenever the form hides, whichever button led to it. The lengths are saved
// as typed, along with the units they are in, so FormActivate can show them unconverted.
void TfrmPrint::FormHide(TObject*) {
  TSettings& Ini = frmMain->Ini;
  Ini.Int(u"PrSize") = CB1->ItemIndex();
  Ini.Int(u"PrUnits") = RB2->Checked() ? 1 : 0;
  const std::pair<const char16_t*, TEdit*> Texts[] = {{u"PrMT", E1}, {u"PrML", E2}, {u"PrMR", E3}, {u"PrMB", E4},
                                                      {u"PrW", E5},  {u"PrH", E6},  {u"PrGamma", E7}};
  for (auto [Name, E] : Texts) Ini.Str(Name) = E->Text().substr(0, 255);
  Ini.Int(u"PrPosition") = PositionTag();
}

// Serves both preview and printing, so the two get the same layout values: Sender equal to btnOK
// prints, anything else redraws the preview unless Loading is set. Without a PrintIO it does
// nothing.
void TfrmPrint::printpreview(TObject* Sender) {
  if (!PrintIO) return;
  const Integer Tag = PositionTag();
  // Tags 1 to 3 are the top row and 7 to 9 the bottom one; the remainder by 3 gives the column.
  // Tag 6 is thus centred vertically and on the right.
  const Byte Vertical = Tag <= 3 ? ievpTop : Tag >= 7 ? ievpBottom : ievpCenter;
  const Byte Horizontal = Tag % 3 == 1 ? iehpLeft : Tag % 3 == 0 ? iehpRight : iehpCenter;
  Integer Mode = CB1->ItemIndex();
  if (Mode < 0 || Mode > 3) Mode = 1;
  // Lengths go on in inches: 5.08 in centimetre mode becomes 2.
  const double Factor = Units == 3 ? 2.54 : 1.0;
  double Left = PrintNumber(E2->Text(), 0) / Factor, Top = PrintNumber(E1->Text(), 0) / Factor,
         Right = PrintNumber(E3->Text(), 0) / Factor, Bottom = PrintNumber(E4->Text(), 0) / Factor;
  const double Width = PrintNumber(E5->Text(), 1) / Factor, Height = PrintNumber(E6->Text(), 1) / Factor;
  // A gamma of 0 divides by zero in the correction; very small ones wash the picture out.
  const double Gamma = std::max(MinPrintGamma, PrintNumber(E7->Text(), 1));
  TPrinter* P = Printer();
  // The fallback of 300 avoids dividing by zero when the printer reports no resolution. Pixels
  // divided by dots per inch give the page size in inches, matching the margins.
  const double Dpi = P->Resolution() > 0 ? P->Resolution() : 300;
  // Limits the local values alone; the edits keep what was typed.
  ClampPrintMargins(P->PageWidth() / Dpi, P->PageHeight() / Dpi, Left, Top, Right, Bottom);
  if (Sender == btnOK) {
    P->SetTitle(Title);
    // Each copy is a job of its own.
    for (Integer I = 0; I < E8UD->Position(); ++I) {
      P->BeginDoc();
      PrintIO->PrintImage(P->Canvas(), Left, Top, Right, Bottom, Vertical, Horizontal, static_cast<Byte>(Mode), Width,
                          Height, Gamma);
      P->EndDoc();
    }
  } else if (!Loading) {
    Screen->SetCursor(crHourGlass);
    TBitmap Page;
    PrintIO->RenderPrintPreview(&Page, ZiduzUvView1->Width(), ZiduzUvView1->Height(), P, Left, Top, Right, Bottom,
                                Vertical, Horizontal, static_cast<Byte>(Mode), Width, Height, Gamma);
    ZiduzUvView1->GetIEBitmap()->CopyFromTBitmap(&Page);
    ZiduzUvView1->Update();
    Screen->SetCursor(crDefault);
  }
}

void TfrmPrint::btnOKClick(TObject*) { printpreview(btnOK); }

void TfrmPrint::CB1Change(TObject*) {
  const bool Specified = CB1->ItemIndex() == 3;
  // A width and height apply just to the last size choice, index 3.
  for (TControl* C : std::initializer_list<TControl*>{E5, E6, E5UD, E6UD, L5, L6, L7, L8}) C->SetEnabled(Specified);
  printpreview(CB1);
}

void TfrmPrint::CB2Change(TObject*) {
  // Holds back the preview while some texts are converted and others are not. None is drawn
  // afterwards, as the lengths in inches change by no more than rounding.
  Loading = true;
  const Byte NewUnits = RB1->Checked() ? 2 : 3;
  if (NewUnits != Units) {
    // The second factor is 1 / 2.54, for going from centimetres to inches.
    const double Factor = NewUnits == 3 ? 2.54 : 0.3937007874015748;
    for (TEdit* E : {E1, E2, E3, E4, E5, E6}) E->SetText(ConvertLengthText(E->Text(), Factor));
    Units = NewUnits;
    UnitCaptions(Language);
  }
  Loading = false;
}

void TfrmPrint::StepValue(TEdit* Edit, TUDBtnType Button) {
  const double V = PrintNumber(Edit->Text(), 0) + (Button == btNext ? 0.01 : -0.01);
  // Rounding to hundredths keeps binary remainders out of the text, and the lower limit makes a
  // step down from 0 stay at 0. The new text triggers the preview through OnChange.
  Edit->SetText(PrintNumberText(std::max(0.0, static_cast<double>(Round(V * 100)) / 100)));
}

void TfrmPrint::E7UDClick(TObject*, TUDBtnType Button) {
  const double V = PrintNumber(E7->Text(), 1) + (Button == btNext ? 0.1 : -0.1);
  // Rounds to tenths, so a typed 1.04 steps up to 1.1. Unreadable text counts as 1, the same
  // default printpreview uses.
  E7->SetText(PrintNumberText(std::max(MinPrintGamma, static_cast<double>(Round(V * 10)) / 10)));
}

// Brings the typed copies into range and makes edit and arrows agree: 250 becomes 100, while 0 or
// unreadable text becomes 1.
void TfrmPrint::E8Exit(TObject*) {
  int32_t V = 1;
  if (!TryStrToInt(E8->Text(), V)) V = 1;
  V = std::clamp<int32_t>(V, E8UD->Min(), E8UD->Max());
  E8UD->SetPosition(V);
  E8->SetText(IntToStr(V));
}

void TfrmPrint::btnSetupClick(TObject*) {
  TPrinterSetupDialog Setup(this);
  Setup.Execute();
  // The chosen printer or paper may have changed; printpreview reads the page size and resolution
  // afresh on each call.
  printpreview(btnSetup);
}
