// The pages of the effects previews dialog: their controls, defaults,
// change handlers, the user filter's presets and files, and the operation
// each page runs on a view's picture.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/dialogs/dlgcommon.h"
#include "app/dialogs/frmpreviews.h"
#include "app/main/uitexts.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/kernels/iebitmapstats.h"
#include "imaging/proc/iehsvbox.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/xdgdirs.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

// Which weight each of the edits E8 .. E16 shows (column by column).
constexpr Integer FilterEditWeights[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

// The control belongs to Owner, which frees it, so callers keep plain pointers and must not delete
// them. The name matters as well: EditCheck looks controls up by it.
template <class T>
T* Make(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Left, Integer Top, Integer Width,
        Integer Height) {
  auto* C = new T(Owner);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(Left, Top, Width, Height);
  return C;
}

TLabel* Label(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Left, Integer Top,
              const WideString& Caption = {}) {
  auto* L = Make<TLabel>(Owner, Parent, Name, Left, Top, 140, 18);
  if (!Caption.empty()) L->SetCaption(Caption);
  return L;
}

// Pages with a translated title leave Caption empty here and get it from LocalizeCaptions.
TGroupBox* Group(TComponent* Owner, TTabSheet* Page, const WideString& Name, const WideString& Caption = {}) {
  auto* G = Make<TGroupBox>(Owner, Page, Name, 6, 4, 596, 200);
  if (!Caption.empty()) G->SetCaption(Caption);
  return G;
}

// Digits, backspace and tab; with Minus also "-".
void KeyFilter(TEdit* E, bool Minus) {
  // A minus is let through at any position, so the text may be a lone "-" for a moment. The
  // readers below turn text that is no number into 0 or into their fallback.
  E->OnKeyPress = [Minus](TObject*, WideChar& Key) {
    if (!(Minus && Key == u'-')) FilterNumberKey(Key);
  };
}

// An edit of a decimal number: one separator, the locale's.
void PointKeyFilter(TEdit* E) {
  E->OnKeyPress = [E](TObject*, WideChar& Key) {
    const WideChar Sep = TfrmPreviews::DecimalSeparator();
    // The first separator passes; a second one goes to FilterNumberKey like any other key.
    if (Key == Sep && E->Text().find(Sep) == WideString::npos) return;
    FilterNumberKey(Key);
  };
}

TTrackBar* Track(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Top, Integer Min,
                 Integer Max) {
  auto* T = Make<TTrackBar>(Owner, Parent, Name, 150, Top, 360, 30);
  T->SetMin(Min);
  T->SetMax(Max);
  // About twenty ticks over the range: -100 to 100 gives one every 10, 1 to 700 one every 34. A
  // range shorter than 20 would give 0, hence the lower bound of 1.
  T->SetFrequency(std::max(1, (Max - Min) / 20));
  return T;
}

TEdit* Edit(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Left, Integer Top) {
  return Make<TEdit>(Owner, Parent, Name, Left, Top, 56, 22);
}

TUpDown* UpDown(TComponent* Owner, TWinControl* Parent, TEdit* E, Integer Min, Integer Max, Integer Step = 1) {
  auto* U = new TUpDown(Owner);
  // EditCheck finds the partner by this "UD" suffix, so the edit must already have its name here.
  U->SetName(E->Name() + u"UD");
  U->SetParent(Parent);
  // With a separator in the text, as in "1,000", the integer parsing would fail and the handlers
  // would take their fallback.
  U->SetThousands(false);
  U->SetMin(Min);
  U->SetMax(Max);
  U->SetIncrement(Step);
  U->SetAssociate(E);
  return U;
}

// An edit's integer, the up-down's range applied; Fallback when it holds none.
Integer Value(TEdit* E, TUpDown* U, Integer Fallback) {
  // The fallback is clamped too. With a range of 0 to 100, "250" gives 100, and an empty edit
  // gives the stored value the caller passed in, so clearing a box while typing does not disturb
  // the effect.
  Integer V = 0;
  if (!TryStrToInt(E->Text(), V)) V = Fallback;
  return U ? std::clamp(V, U->Min(), U->Max()) : V;
}

// For edits whose limits come from elsewhere, such as a track bar's range; the number is returned
// as typed.
Integer IntOr(TEdit* E, Integer Fallback) {
  Integer V = 0;
  return TryStrToInt(E->Text(), V) ? V : Fallback;
}

// Sets a control's position with the handlers quiet.
template <class T>
void Quiet(bool& Ready, T* C, Integer Position) {
  // The change handlers return at once while Ready is false, so writing a bar from code does not
  // start them again. The old value is put back instead of true, so a caller that had already
  // silenced the handlers keeps them silent.
  const bool Was = Ready;
  Ready = false;
  C->SetPosition(Position);
  Ready = Was;
}

// The same guard for text, used when a bar's handler writes its number into the edit beside it.
void QuietText(bool& Ready, TEdit* E, const WideString& Text) {
  const bool Was = Ready;
  Ready = false;
  E->SetText(Text);
  Ready = Was;
}

}  // namespace

// Formats 2.5 with the C library and looks for a point: "2.5" gives a point, anything else counts
// as a comma. The key filter, the parsing and the writing of decimals all ask here, because a
// number written with one separator could not be read back with the other.
WideChar TfrmPreviews::DecimalSeparator() {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "%.1f", 2.5);
  return std::strchr(Buf, '.') ? u'.' : u',';
}

// Nothing here starts a preview: Ready is false until the form is activated, and the handlers
// return early on it. Captions left empty are filled by LocalizeCaptions, starting values by
// SetDefaults.
void TfrmPreviews::BuildPages() {
  auto Changed1 = [this](TObject* S) { TB1Change(S); };
  auto Edit1 = [this](TObject* S) { E1Change(S); };
  // Brightness, contrast, gamma.
  Gr11 = Group(this, Tab1, u"Gr11");
  L22 = Label(this, Gr11, u"L22", 10, 26);
  TB12 = Track(this, Gr11, u"TB12", 20, -100, 100);
  E21 = Edit(this, Gr11, u"E21", 520, 24);
  L3 = Label(this, Gr11, u"L3", 10, 76);
  TB1 = Track(this, Gr11, u"TB1", 70, -100, 100);
  E1 = Edit(this, Gr11, u"E1", 520, 74);
  L41 = Label(this, Gr11, u"L41", 10, 126);
  // Positions are integers, so gamma is held in hundredths: 1 to 700 stands for 0.01 to 7.00, and
  // 100 is neutral.
  TB14 = Track(this, Gr11, u"TB14", 120, 1, 700);
  E37 = Edit(this, Gr11, u"E37", 520, 124);
  for (TTrackBar* T : {TB12, TB1, TB14}) T->OnChange = Changed1;
  for (TEdit* E : {E21, E1}) KeyFilter(E, true);
  PointKeyFilter(E37);
  for (TEdit* E : {E21, E1, E37}) E->OnChange = Edit1;
  // HSL and RGB.
  auto Rows = [this](TTabSheet* Page, TGroupBox*& G, const WideString& Caption, TTrackBar** Tracks, TEdit** Edits,
                     TLabel** Labels, const char16_t* const* Names, Integer Min, Integer Max) {
    G = Group(this, Page, u"Gr" + Caption, u" " + Caption + u" ");
    // Names holds label, bar and edit for each row. Row 1 of the HSL page takes entries 3, 4 and
    // 5, which are L5, TB3 and E2.
    for (Integer I = 0; I < 3; ++I) {
      Labels[I] = Label(this, G, Names[I * 3], 10, 26 + I * 50);
      Tracks[I] = Track(this, G, Names[I * 3 + 1], 20 + I * 50, Min, Max);
      Edits[I] = Edit(this, G, Names[I * 3 + 2], 520, 24 + I * 50);
      KeyFilter(Edits[I], true);
    }
  };
  {
    TTrackBar* T[3];
    TEdit* E[3];
    TLabel* L[3];
    const char16_t* const N[] = {u"L4", u"TB2", u"E4", u"L5", u"TB3", u"E2", u"L6", u"TB5", u"E3"};
    Rows(Tab2, GrHSL, u"HSL", T, E, L, N, -100, 100);
    // The rows are hue, saturation and luminance, but the edits are not numbered in that order: E4
    // is hue, E2 saturation, E3 luminance. HSLBars has to list them the same way.
    TB2 = T[0], TB3 = T[1], TB5 = T[2], E4 = E[0], E2 = E[1], E3 = E[2], L4 = L[0], L5 = L[1], L6 = L[2];
    // Only hue takes -180 to 180; the other two bars keep -100 to 100. The tick spacing stays at
    // the 10 computed for the shorter range.
    TB2->SetMin(-180);
    TB2->SetMax(180);
    for (TTrackBar* X : T) X->OnChange = [this](TObject* S) { TB2Change(S); };
    for (TEdit* X : E) X->OnChange = [this](TObject* S) { E4Change(S); };
  }
  {
    TTrackBar* T[3];
    TEdit* E[3];
    TLabel* L[3];
    const char16_t* const N[] = {u"L7", u"TB6", u"E7", u"L8", u"TB7", u"E6", u"L9", u"TB8", u"E5"};
    Rows(Tab3, GrRGB, u"RGB", T, E, L, N, -255, 255);
    TB6 = T[0], TB7 = T[1], TB8 = T[2], E7 = E[0], E6 = E[1], E5 = E[2], L7 = L[0], L8 = L[1], L9 = L[2];
    for (TTrackBar* X : T) X->OnChange = [this](TObject* S) { TB6Change(S); };
    for (TEdit* X : E) X->OnChange = [this](TObject* S) { E7Change(S); };
  }
  // Bump map: the light's place and size, the quantity and its colour.
  Gr2 = Group(this, Tab7, u"Gr2");
  // These arrays run in parallel: x, y, width, height, quantity. The first four are picture
  // pixels, up to 32767 in steps of 10; the quantity goes from 0 to 100 in steps of 1.
  TLabel** BumpLabels[] = {&L27, &L28, &L23, &L24, &L25};
  TEdit** BumpEdits[] = {&E22, &E23, &E24, &E25, &E26};
  TUpDown** BumpUDs[] = {&E22UD, &E23UD, &E24UD, &E25UD, &E26UD};
  const char16_t* BumpNames[] = {u"22", u"23", u"24", u"25", u"26"};
  const char16_t* BumpLabelNames[] = {u"L27", u"L28", u"L23", u"L24", u"L25"};
  for (Integer I = 0; I < 5; ++I) {
    *BumpLabels[I] = Label(this, Gr2, BumpLabelNames[I], 10, 24 + I * 32);
    *BumpEdits[I] = Edit(this, Gr2, WideString(u"E") + BumpNames[I], 200, 22 + I * 32);
    *BumpUDs[I] = I < 4 ? UpDown(this, Gr2, *BumpEdits[I], 0, 32767, 10) : UpDown(this, Gr2, *BumpEdits[I], 0, 100);
    KeyFilter(*BumpEdits[I], false);
    (*BumpEdits[I])->OnChange = [this](TObject* S) { E22Change(S); };
  }
  HSVBox2 = Make<THSVBox>(this, Gr2, u"HSVBox2", 320, 20, 170, 170);
  HSVBox2->OnChange = [this](TObject* S) { HSVBox2Change(S); };
  // Gaussian blur.
  Gr14 = Group(this, Tab5, u"Gr14");
  L39 = Label(this, Gr14, u"L39", 10, 26);
  SB2 = Make<TScrollBar>(this, Gr14, u"SB2", 150, 24, 360, 18);
  // Position 100 in a range of 1 to 700: the blur radius in hundredths, 1.00 at first and 0.01 to
  // 7.00 overall.
  SB2->SetParams(100, 1, 700);
  SB2->OnChange = [this](TObject* S) { SB2Change(S); };
  E39 = Edit(this, Gr14, u"E39", 520, 22);
  PointKeyFilter(E39);
  E39->OnChange = [this](TObject* S) { E39Change(S); };
  // Prism: x and y offsets of each channel.
  Gr15 = Group(this, Tab6, u"Gr15");
  TLabel** PrismLabels[] = {&L48, &L49, &L50};
  for (Integer Row = 0; Row < 3; ++Row) {
    *PrismLabels[Row] = Label(this, Gr15, u"L" + IntToStr(48 + Row), 10, 26 + Row * 36);
    for (Integer Col = 0; Col < 2; ++Col) {
      // Follows the layout of Prism: row 1, column 1 is index 3, the green y offset, shown in E43.
      const Integer I = Row * 2 + Col;
      Label(this, Gr15, u"LPrism" + IntToStr(I), 120 + Col * 130, 26 + Row * 36, Col == 0 ? u"X:" : u"Y:");
      PrismEdits[I] = Edit(this, Gr15, u"E" + IntToStr(40 + I), 145 + Col * 130, 24 + Row * 36);
      // The lower bound of 0 is needed by the prism loop in ApplyEffect, which writes into the
      // picture it reads from. A negative offset would fetch pixels that were already changed.
      PrismUDs[I] = UpDown(this, Gr15, PrismEdits[I], 0, 40);
      KeyFilter(PrismEdits[I], false);
      PrismEdits[I]->OnChange = [this](TObject* S) { E40Change(S); };
    }
  }
  for (TEdit* E : {E21, E1, E37, E39}) E->OnExit = [this](TObject* S) { EditCheck(S); };
}

// Has to run after BuildPages, because it also attaches the exit check to the bump map and prism
// edits created there.
void TfrmPreviews::BuildPage2() {
  auto Check = [this](TEdit* E) { E->OnExit = [this](TObject* S) { EditCheck(S); }; };
  // Wave.
  Gr6 = Group(this, Tab9, u"Gr6");
  TLabel** WaveLabels[] = {&L34, &L35, &L36};
  TEdit** WaveEdits[] = {&E32, &E33, &E34};
  TUpDown** WaveUDs[] = {&E32UD, &E33UD, &E34UD};
  // Amplitude and length share one range, while the phase ends at 359. The length's range includes
  // 0, which E32Change does not store.
  for (Integer I = 0; I < 3; ++I) {
    *WaveLabels[I] = Label(this, Gr6, u"L" + IntToStr(34 + I), 10, 26 + I * 32);
    *WaveEdits[I] = Edit(this, Gr6, u"E" + IntToStr(32 + I), 200, 24 + I * 32);
    *WaveUDs[I] = UpDown(this, Gr6, *WaveEdits[I], 0, I == 2 ? 359 : 32767);
    KeyFilter(*WaveEdits[I], false);
    Check(*WaveEdits[I]);
    (*WaveEdits[I])->OnChange = [this](TObject* S) { E32Change(S); };
  }
  CB2 = Make<TCheckBox>(this, Gr6, u"CB2", 10, 124, 200, 20);
  // The box shares the edits' handler, which reads the whole page again on each call.
  CB2->OnClick = [this](TObject* S) { E32Change(S); };
  // Lens.
  Gr5 = Group(this, Tab8, u"Gr5");
  TLabel** LensLabels[] = {&L32, &L33, &L29, &L30, &L31};
  TEdit** LensEdits[] = {&E27, &E28, &E29, &E30, &E31};
  TUpDown** LensUDs[] = {&E27UD, &E28UD, &E29UD, &E30UD, &E31UD};
  // In step with the edits: x, y, width, height, refraction. The refraction is entered in tenths
  // above 1, so its arrows move by 1 where the pixel values move by 10.
  const char16_t* LensLabelNames[] = {u"L32", u"L33", u"L29", u"L30", u"L31"};
  for (Integer I = 0; I < 5; ++I) {
    *LensLabels[I] = Label(this, Gr5, LensLabelNames[I], 10, 24 + I * 32);
    *LensEdits[I] = Edit(this, Gr5, u"E" + IntToStr(27 + I), 200, 22 + I * 32);
    *LensUDs[I] = UpDown(this, Gr5, *LensEdits[I], 0, 32767, I < 4 ? 10 : 1);
    KeyFilter(*LensEdits[I], false);
    Check(*LensEdits[I]);
    (*LensEdits[I])->OnChange = [this](TObject* S) { E27Change(S); };
  }
  for (TEdit* E : {E22, E23, E24, E25, E26}) Check(E);
  for (TEdit* E : PrismEdits) Check(E);
  // Morphing filters.
  Gr7 = Group(this, Tab10, u"Gr7");
  L37 = Label(this, Gr7, u"L37", 10, 24);
  LB2 = Make<TListBox>(this, Gr7, u"LB2", 10, 44, 180, 80);
  LB2->OnClick = [this](TObject* S) { E35Change(S); };
  L38 = Label(this, Gr7, u"L38", 220, 24);
  E35 = Edit(this, Gr7, u"E35", 220, 44);
  E35UD = UpDown(this, Gr7, E35, 1, 64);
  KeyFilter(E35, false);
  Check(E35);
  E35->OnChange = [this](TObject* S) { E35Change(S); };
  // User filter: nine weights, the divisor, presets and files.
  Gr1 = Group(this, Tab4, u"Gr1");
  Gr1->SetWidth(300);
  // The edits run down the columns while the weights are stored row by row. I = 1 is E9, in column
  // 0 and row 1, and its tag 3 means Values[1][0]; I = 4 is the centre, with tag 4.
  for (Integer I = 0; I < 9; ++I) {
    // E8 .. E16 run down the columns.
    TEdit* E = Edit(this, Gr1, u"E" + IntToStr(8 + I), 10 + (I / 3) * 70, 24 + (I % 3) * 30);
    E->SetTag(FilterEditWeights[I]);
    UpDown(this, Gr1, E, -100, 100);
    KeyFilter(E, true);
    E->OnChange = [this](TObject* S) { E8Change(S); };
    FilterEdits[I] = E;
  }
  L15 = Label(this, Gr1, u"L15", 10, 124);
  E20 = Edit(this, Gr1, u"E20", 80, 122);
  // Lies outside 0 to 8, so E8Change does not take the divisor for a weight.
  E20->SetTag(9);
  UpDown(this, Gr1, E20, -100, 100);
  KeyFilter(E20, true);
  E20->OnChange = [this](TObject* S) { E8Change(S); };
  Button4 = Make<TButton>(this, Gr1, u"Button4", 10, 160, 80, 24);
  Button4->OnClick = [this](TObject* S) { Button4Click(S); };
  Button5 = Make<TButton>(this, Gr1, u"Button5", 100, 160, 80, 24);
  Button5->OnClick = [this](TObject* S) { Button5Click(S); };
  Gr3 = Make<TGroupBox>(this, Tab4, u"Gr3", 316, 4, 286, 200);
  ListBox1 = Make<TListBox>(this, Gr3, u"ListBox1", 10, 22, 264, 168);
  // The index of the clicked entry goes straight to IEGetPredefinedFilter, so the order here has
  // to match the order of that function's filters.
  for (const char16_t* N : {u"None", u"Blur", u"Edges", u"Emboss", u"High Pass 1", u"High Pass 2", u"High Pass 3",
                            u"Low Pass 1", u"Low Pass 2"})
    ListBox1->Items()->Add(N);
  ListBox1->OnClick = [this](TObject* S) { ListBox1Click(S); };
  OpenDialog1 = new TOpenDialog(this);
  SaveDialog1 = new TSaveDialog(this);
  // The cast gives both entries one type, which a braced list in a range loop needs.
  for (TOpenDialog* D : {OpenDialog1, static_cast<TOpenDialog*>(SaveDialog1)}) {
    D->SetFilter(u"Filter (*.flt)|*.flt");
    D->SetDefaultExt(u"flt");
  }
  OpenDialog1->SetOptions(TOpenOptions{ofPathMustExist, ofFileMustExist});
  SaveDialog1->SetOptions(TOpenOptions{ofPathMustExist});
  // Decrease colour depth.
  Gr13 = Group(this, Tab13, u"Gr13");
  L11 = Label(this, Gr13, u"L11", 10, 26);
  SB1 = Make<TScrollBar>(this, Gr13, u"SB1", 150, 24, 360, 18);
  // Position 256 in a range of 2 to 256: the bar cannot ask for fewer than two colours, and its
  // start matches the default of ReduceColors.
  SB1->SetParams(256, 2, 256);
  SB1->OnChange = [this](TObject* S) { SB1Change(S); };
  E17 = Edit(this, Gr13, u"E17", 520, 22);
  KeyFilter(E17, false);
  E17->OnChange = [this](TObject* S) { E17Change(S); };
}

// ---- defaults

void TfrmPreviews::SetDefaults(bool Reset) {
  // Only the active page is filled in below; a cleared mark makes another page do the same when it
  // is opened. With Reset false, a page that is already set up keeps the values the user left on
  // it.
  if (Reset) std::fill(std::begin(PageSetUp), std::end(PageSetUp), false);
  const Integer Tag = ActiveTag();
  if (Tag >= 1 && Tag <= 13 && !PageSetUp[Tag - 1]) {
    // Keeps the writes below from running the change handlers, which would store and preview a
    // page that is only half reset.
    Ready = false;
    TIEBitmap* B = IE1->GetIEBitmap();
    const Integer W = B ? B->Width() : 0, H = B ? B->Height() : 0;
    switch (Tag) {
      case 1:
        // The averages come from the full-size original, and ApplyEffect uses them for the preview
        // as well. Contrast therefore has the same centre in both, whatever part of the picture is
        // displayed.
        if (B && W > 0) IECalcAverageRGB(B, MeanR, MeanG, MeanB);
        Brightness = Contrast = 0;
        Gamma = 1.0;
        E21->SetText(u"0");
        E1->SetText(u"0");
        E37->SetText(u"1");
        TB12->SetPosition(0);
        TB1->SetPosition(0);
        // In hundredths, so this is the gamma of 1.0.
        TB14->SetPosition(100);
        break;
      case 2:
        Hue = Saturation = Luminance = 0;
        for (TTrackBar* T : {TB2, TB3, TB5}) T->SetPosition(0);
        for (TEdit* E : {E4, E2, E3}) E->SetText(u"0");
        break;
      case 3:
        RedOffset = GreenOffset = BlueOffset = 0;
        for (TTrackBar* T : {TB6, TB7, TB8}) T->SetPosition(0);
        for (TEdit* E : {E7, E6, E5}) E->SetText(u"0");
        break;
      case 4:
        UserFilter = TIEFilter3x3{};
        UserFilter.Values[1][1] = 1;
        ListBox1->SetItemIndex(0);
        // ShowFilterValues does nothing while this is true, and sets it again once the edits are
        // filled.
        FilterEditsReady = false;
        ShowFilterValues();
        break;
      case 5:
        SB2->SetPosition(100);
        E39->SetText(u"1");
        Radius = 1.0;
        break;
      case 6: {
        // Red is taken from two pixels to the right and two down, green and blue from their own
        // place.
        const Integer Defaults[6] = {2, 2, 0, 0, 0, 0};
        std::copy(std::begin(Defaults), std::end(Defaults), Prism);
        for (Integer I = 0; I < 6; ++I) PrismEdits[I]->SetText(IntToStr(Prism[I]));
        break;
      }
      case 7:
        LightX = W / 2;
        LightY = H / 2;
        // With a picture of 800 by 600 the light stands at 400, 300 and is 400 wide and high.
        // Without a picture all four values are 0.
        LightWidth = LightHeight = std::max(W, H) / 2;
        LightColor = TRGB{255, 255, 255};
        LightQuantity = 40;
        E22->SetText(IntToStr(LightX));
        E23->SetText(IntToStr(LightY));
        E24->SetText(IntToStr(LightWidth));
        E25->SetText(IntToStr(LightHeight));
        E26->SetText(u"40");
        HSVBox2->SetRGB(255, 255, 255);
        break;
      case 8:
        LensX = W / 2;
        LensY = H / 2;
        LensWidth = LensHeight = std::max(W, H) / 2;
        Refraction = 1.7;
        E27->SetText(IntToStr(LensX));
        E28->SetText(IntToStr(LensY));
        E29->SetText(IntToStr(LensWidth));
        E30->SetText(IntToStr(LensHeight));
        // 1.7 is shown as 7. Rounding guards against a product that lands just below a whole
        // number.
        E31->SetText(IntToStr(Round((Refraction - 1) * 10)));
        break;
      case 9:
        WaveAmplitude = WaveLength = 10;
        WavePhase = 0;
        WaveReflective = false;
        E32->SetText(u"10");
        E33->SetText(u"10");
        E34->SetText(u"0");
        CB2->SetChecked(false);
        break;
      case 10:
        MorphKind = 0;
        MorphWindow = 1;
        LB2->SetItemIndex(0);
        E35->SetText(u"1");
        break;
      case 13:
        ReduceColors = 256;
        SB1->SetPosition(256);
        E17->SetText(u"256");
        break;
      default:
        break;
    }
    // Tags start at 1, so tag 13 takes the last of the 13 slots.
    PageSetUp[Tag - 1] = true;
  }
  // Set even if it was false on entry, so a caller cannot keep the handlers silent across this
  // call.
  Ready = true;
}

void TfrmPreviews::ShowFilterValues() {
  // Whoever replaces UserFilter has to clear the flag first, or the edits go on showing the old
  // numbers.
  if (FilterEditsReady) return;
  const int32_t* W = &UserFilter.Values[0][0];
  // W runs through the matrix row by row and the table picks the weight for each edit: E9 is index
  // 1 and gets W[3], the first weight of the second row.
  for (Integer I = 0; I < 9; ++I) FilterEdits[I]->SetText(IntToStr(W[FilterEditWeights[I]]));
  E20->SetText(IntToStr(UserFilter.Divisor));
  FilterEditsReady = true;
}

// ---- the operations

void TfrmPreviews::ApplyEffect(TZiduzUvView* View) {
  const Integer Tag = ActiveTag();
  // With a null view only the zoom policy at the end runs. An empty picture, or one that is not
  // 24-bit, skips the operation in the same way.
  TIEBitmap* B = View ? View->GetIEBitmap() : nullptr;
  if (B && B->Width() > 0 && B->Height() > 0 && B->PixelFormat() == ie24RGB) {
    const Integer W = B->Width(), H = B->Height();
    // Progress needs a flag to refer to; nothing here sets it, so no operation is asked to stop.
    std::atomic<bool> Abort{false};
    TIEProgressRec Progress(Abort);
    // On the preview, places and lengths in picture pixels follow the
    // original view's zoom and scroll position.
    const double Z = IE1->Zoom() / 100.0;
    // IE1 is worked on in its own pixels; another view counts as the preview and gets mapped
    // values.
    const bool Mapped = View != IE1;
    auto MapX = [&](Integer X) { return Mapped ? Integer(std::trunc(X * Z - IE1->ViewX())) : X; };
    auto MapY = [&](Integer Y) { return Mapped ? Integer(std::trunc(Y * Z - IE1->ViewY())) : Y; };
    // At a zoom of 50 a wave amplitude of 10 becomes 5 on the preview and stays 10 on the
    // original.
    auto Len = [&](Integer L) { return Mapped ? Integer(std::trunc(L * Z)) : L; };
    switch (Tag) {
      case 1:
        // Contrast goes first because its averages were measured on the unchanged picture;
        // brightness before it would shift the pixels away from them.
        IEAdjustContrast(B, MeanR, MeanG, MeanB, double(Contrast), nullptr, {}, 0, 0, W, H);
        IEAdjustIntensityRGB(B, Brightness, Brightness, Brightness, nullptr, {}, 0, 0, W, H);
        IEGammaCorrect(B, 7, nullptr, {}, Gamma);
        break;
      case 2:
        IEAdjustHSL(B, Hue, Saturation, Luminance, nullptr, {}, 0, 0, W, H);
        break;
      case 3:
        IEAdjustIntensityRGB(B, RedOffset, GreenOffset, BlueOffset, nullptr, {}, 0, 0, W, H);
        break;
      case 4:
        IEApplyFilter3x3(B, UserFilter, {}, nullptr, 0, 0, W, H);
        break;
      case 5:
        // The radius is not scaled for the preview. The zoom policy below holds this page at 100
        // percent instead, so that a preview pixel is a picture pixel; the prism offsets rely on
        // the same.
        IEGaussianBlur(B, nullptr, {}, Radius);
        break;
      case 6:
        // Each channel comes from its own offset; the offsets are never
        // negative, so every source is read before it is rewritten.
        for (Integer Y = 0; Y < H; ++Y) {
          for (Integer X = 0; X < W; ++X) {
            Byte C[3];
            for (Integer K = 0; K < 3; ++K) {
              const Integer SX = X + Prism[K * 2], SY = Y + Prism[K * 2 + 1];
              // A source past the right or bottom edge gives 0 for that channel. With a width of
              // 100 and a red x offset of 2, columns 98 and 99 lose their red.
              const TRGB* S = SX < W && SY < H ? static_cast<const TRGB*>(B->GetScanline(SY)) + SX : nullptr;
              C[K] = S ? (K == 0 ? S->r : K == 1 ? S->g : S->b) : Byte(0);
            }
            // TRGB is filled in the order blue, green, red, while C holds red first.
            static_cast<TRGB*>(B->GetScanline(Y))[X] = TRGB{C[2], C[1], C[0]};
          }
        }
        break;
      case 7:
        // The colour is packed with red on top: 255, 128, 0 becomes 0xFF8000. The light's height
        // goes before its width, as in the lens call.
        IEBumpMap(B, MapX(LightX), MapY(LightY), Progress, 0, 0, W, H,
                  (Cardinal(LightColor.r) << 16) | (Cardinal(LightColor.g) << 8) | LightColor.b, LightQuantity,
                  Len(LightHeight), Len(LightWidth));
        break;
      case 8:
        IELensEffect(B, MapX(LensX), MapY(LensY), Progress, Refraction, Len(LensHeight), Len(LensWidth));
        break;
      case 9:
        IEWaveEffect(B, Len(WaveAmplitude), Len(WaveLength), Progress, WaveReflective, WavePhase);
        break;
      case 10:
        IEMorphFilter(B, MorphWindow, MorphKind, nullptr, {}, 0, 0, W, H);
        break;
      case 13:
        IEQuantizeColors(B, ReduceColors, nullptr, {}, nullptr);
        break;
      default:
        break;
    }
  }
  // The zoom policy of the page.
  TIEMouseInteract M = IE1->MouseInteract();
  if ((Tag >= 1 && Tag <= 4) || Tag == 10 || Tag == 13) {
    IE1->SetMouseInteract(M.Include(miZoom));
  } else if (Tag == 5 || Tag == 6) {
    IE1->SetMouseInteract(M.Exclude(miZoom));
    // Compared first, since a zoom change comes back through IE1ViewChange and asks for another
    // refresh.
    if (IE1->Zoom() != 100) IE1->SetZoom(100);
  } else if (Tag >= 7 && Tag <= 9) {
    IE1->SetMouseInteract(M.Exclude(miZoom));
    // These pages keep the whole picture in sight, so a click on the result view can place the
    // light or lens anywhere on it.
    if (IE1->GetIEBitmap() && IE1->Zoom() != IE1->GetFitZoom()) IE1->Fit();
  }
}

// ---- change handlers

void TfrmPreviews::TB1Change(TObject*) {
  if (!Ready) return;
  const double G = TB14->Position() / 100.0;
  // An exact comparison works for gamma, because the stored value came from the same division by
  // 100 or is the default of 1.0. It also stops a call that brings no new values from running the
  // effect again.
  if (G == Gamma && TB1->Position() == Contrast && TB12->Position() == Brightness) return;
  Gamma = G;
  Contrast = TB1->Position();
  Brightness = TB12->Position();
  QuietText(Ready, E1, IntToStr(Contrast));
  QuietText(Ready, E21, IntToStr(Brightness));
  QuietText(Ready, E37, FloatToStr(Gamma, DecimalSeparator()));
  // From now on OK applies the page instead of ending as Cancel.
  btnOK->SetModalResult(mrOk);
  // Lets the controls show their new numbers before the effect takes its time.
  Application->ProcessMessages();
  Changed(true);
}

void TfrmPreviews::E1Change(TObject*) {
  if (!Ready) return;
  double G = 0;
  // A decimal that is no number is dropped; the stored value stays.
  if (!TryStrToFloat(E37->Text(), G, DecimalSeparator())) return;
  // Text that is no number counts as 0 here, unlike the gamma above, which keeps its stored value.
  const Integer C = IntOr(E1, 0), Br = IntOr(E21, 0);
  if (G == Gamma && C == Contrast && Br == Brightness) return;
  // All three bars are set silently, then TB1Change runs once and stores them together. A gamma of
  // 2.346 becomes position 235 and is stored as 2.35.
  Quiet(Ready, TB14, Integer(Round(G * 100)));
  Quiet(Ready, TB1, C);
  Quiet(Ready, TB12, Br);
  // The track bars' ranges bound what the edits carried; a change of the
  // stored values writes the bounded numbers back.
  const bool Same =
      TB14->Position() / 100.0 == Gamma && TB1->Position() == Contrast && TB12->Position() == Brightness;
  TB1Change(this);
  // Covers the case in which TB1Change returned without writing: with contrast already at 100,
  // typing 150 leaves the bar at 100, and the edit has to be put back to 100. The gamma text is
  // left alone, so 1.001 may stand in the edit while the stored gamma is still 1.
  if (Same) {
    QuietText(Ready, E1, IntToStr(Contrast));
    QuietText(Ready, E21, IntToStr(Brightness));
  }
}

// Three bars with an edit each, stored into three values: a page's change
// from the bars, and from the edits through the bars (which bound them).
TfrmPreviews::TThreeBars TfrmPreviews::HSLBars() { return {{TB2, TB3, TB5}, {E4, E2, E3}, {&Hue, &Saturation, &Luminance}}; }
// Bar, edit and value with the same index belong together. The values are pointers to the dialog's
// own fields, so the shared code below writes straight into them.
TfrmPreviews::TThreeBars TfrmPreviews::RGBBars() {
  return {{TB6, TB7, TB8}, {E7, E6, E5}, {&RedOffset, &GreenOffset, &BlueOffset}};
}

void TfrmPreviews::ThreeBarsChanged(const TThreeBars& T) {
  if (!Ready) return;
  bool Same = true;
  // Compared as a group, so the effect runs once per real change whichever bar moved.
  for (int I = 0; I < 3; ++I) Same = Same && T.Bars[I]->Position() == *T.Values[I];
  if (Same) return;
  for (int I = 0; I < 3; ++I) {
    *T.Values[I] = T.Bars[I]->Position();
    QuietText(Ready, T.Edits[I], IntToStr(*T.Values[I]));
  }
  btnOK->SetModalResult(mrOk);
  Application->ProcessMessages();
  Changed(true);
}

void TfrmPreviews::ThreeEditsChanged(const TThreeBars& T) {
  if (!Ready) return;
  bool Same = true;
  for (int I = 0; I < 3; ++I) Same = Same && IntOr(T.Edits[I], 0) == *T.Values[I];
  if (Same) return;
  // The bars limit what was typed: 300 for red, starting from 0, stops the bar at 255, and
  // ThreeBarsChanged stores 255 and writes it back into the edit. With the bars set silently, only
  // that last call starts a preview.
  for (int I = 0; I < 3; ++I) Quiet(Ready, T.Bars[I], IntOr(T.Edits[I], 0));
  ThreeBarsChanged(T);
}

void TfrmPreviews::TB2Change(TObject*) { ThreeBarsChanged(HSLBars()); }
void TfrmPreviews::E4Change(TObject*) { ThreeEditsChanged(HSLBars()); }
void TfrmPreviews::TB6Change(TObject*) { ThreeBarsChanged(RGBBars()); }
void TfrmPreviews::E7Change(TObject*) { ThreeEditsChanged(RGBBars()); }

void TfrmPreviews::SB2Change(TObject*) {
  if (!Ready) return;
  // Position 250 is a radius of 2.5.
  const double R = SB2->Position() / 100.0;
  if (R == Radius) return;
  Radius = R;
  QuietText(Ready, E39, FloatToStr(Radius, DecimalSeparator()));
  Application->ProcessMessages();
  Changed(true);
}

void TfrmPreviews::E39Change(TObject*) {
  if (!Ready) return;
  double R = 0;
  if (!TryStrToFloat(E39->Text(), R, DecimalSeparator()) || R == Radius) return;
  // Goes through the scroll bar, which limits the number: 9 asks for position 900, stops at 700
  // and comes back as 7.
  Quiet(Ready, SB2, Integer(Round(R * 100)));
  SB2Change(this);
}

void TfrmPreviews::SB1Change(TObject*) {
  if (!Ready || SB1->Position() == ReduceColors) return;
  ReduceColors = SB1->Position();
  QuietText(Ready, E17, IntToStr(ReduceColors));
  Application->ProcessMessages();
  // ResetOnly is set, so the reset button is enabled and the apply button is left alone.
  Changed(true, true);
}

void TfrmPreviews::E17Change(TObject*) {
  if (!Ready) return;
  const Integer N = IntOr(E17, 0);
  if (N == ReduceColors) return;
  // An empty edit counts as 0, which the scroll bar raises to its minimum of 2 before SB1Change
  // stores it.
  Quiet(Ready, SB1, N);
  SB1Change(this);
}

void TfrmPreviews::E22Change(TObject*) {
  if (!Ready) return;
  StoreLight();
  Changed(true);
}

void TfrmPreviews::StoreLight() {
  // The light stays on the picture, whatever the edits say.
  TIEBitmap* B = IE1->GetIEBitmap();
  // Without a picture the size counts as 1, which keeps the clamps below valid and puts the light
  // at 0, 0.
  const Integer W = std::max(1, B ? B->Width() : 1), H = std::max(1, B ? B->Height() : 1);
  // Two limits apply, first the up-down's range and then the picture: on a picture 800 wide, 900
  // is stored as 799. An unreadable edit keeps the last position.
  LightX = std::clamp(Value(E22, E22UD, LightX), 0, W - 1);
  LightY = std::clamp(Value(E23, E23UD, LightY), 0, H - 1);
  LightWidth = Value(E24, E24UD, LightWidth);
  LightHeight = Value(E25, E25UD, LightHeight);
  LightQuantity = Value(E26, E26UD, LightQuantity);
}

void TfrmPreviews::HSVBox2Change(TObject*) {
  if (!Ready) return;
  // Blue comes first, in the order in which TRGB is filled.
  LightColor = TRGB{HSVBox2->Blue(), HSVBox2->Green(), HSVBox2->Red()};
  Changed(true);
}

void TfrmPreviews::E27Change(TObject*) {
  if (!Ready) return;
  StoreLens();
  Changed(true);
}

void TfrmPreviews::StoreLens() {
  TIEBitmap* B = IE1->GetIEBitmap();
  const Integer W = std::max(1, B ? B->Width() : 1), H = std::max(1, B ? B->Height() : 1);
  LensX = std::clamp(Value(E27, E27UD, LensX), 0, W - 1);
  LensY = std::clamp(Value(E28, E28UD, LensY), 0, H - 1);
  LensWidth = Value(E29, E29UD, LensWidth);
  LensHeight = Value(E30, E30UD, LensHeight);
  // The edit holds tenths above 1: 10 gives 2.0. The fallback turns the current refraction back
  // into that form, so an unreadable edit leaves 1.7 as 7 and then 1.7 again.
  Refraction = Value(E31, E31UD, Integer(Round((Refraction - 1) * 10))) / 10.0 + 1;
}

void TfrmPreviews::E32Change(TObject*) {
  if (!Ready) return;
  WaveAmplitude = Value(E32, E32UD, WaveAmplitude);
  // A wave length of 0 draws no wave: it is refused, the last one stays.
  if (const Integer L = Value(E33, E33UD, WaveLength); L > 0) WaveLength = L;
  WavePhase = Value(E34, E34UD, WavePhase);
  WaveReflective = CB2->Checked();
  Changed(true);
}

void TfrmPreviews::E35Change(TObject*) {
  if (!Ready) return;
  // With nothing selected the index is -1, which is taken as the first kind.
  MorphKind = std::max(0, LB2->ItemIndex());
  MorphWindow = Value(E35, E35UD, MorphWindow);
  Changed(true);
}

void TfrmPreviews::E40Change(TObject*) {
  if (!Ready) return;
  // Reads the six edits again whichever one changed; one that holds no number keeps its stored
  // offset, and the range of 0 to 40 is applied here.
  for (Integer I = 0; I < 6; ++I) Prism[I] = Value(PrismEdits[I], PrismUDs[I], Prism[I]);
  btnOK->SetModalResult(mrOk);
  Application->ProcessMessages();
  Changed(true);
}

void TfrmPreviews::E8Change(TObject* Sender) {
  if (!Ready) return;
  // While the flag is false the edits do not yet match UserFilter, so nothing is read from them.
  if (FilterEditsReady) {
    auto* E = dynamic_cast<TEdit*>(Sender);
    // An unreadable divisor counts as 0 while E20 itself is being edited and as 1 when a weight
    // is.
    UserFilter.Divisor = IntOr(E20, E == E20 ? 0 : 1);
    const auto Index = E ? static_cast<Integer>(E->Tag()) : -1;
    // The tag is the weight's place counted row by row: tag 5 is Values[1][2]. Text that is no
    // number gives a weight of 0.
    if (Index >= 0 && Index < 9) (&UserFilter.Values[0][0])[Index] = IntOr(E, 0);
  }
  Changed(true);
}

void TfrmPreviews::ListBox1Click(TObject*) {
  if (!Ready) return;
  // The preset is copied, so later edits change UserFilter and not the preset. A null result keeps
  // the current filter.
  if (const TIEFilter3x3* F = IEGetPredefinedFilter(ListBox1->ItemIndex())) UserFilter = *F;
  FilterEditsReady = false;
  const bool Was = Ready;
  // Ten edits are filled next; with the handlers silent they lead to the single preview below and
  // not to one for each edit.
  Ready = false;
  ShowFilterValues();
  Ready = Was;
  Changed(true);
}

void TfrmPreviews::Button4Click(TObject*) {
  OpenDialog1->SetInitialDir(ExtractFilePath(Application->ExeName()));
  if (!OpenDialog1->Execute()) return;
  const WideString Path = OpenDialog1->FileName();
  // A file that cannot be read, is cut short or is not a filter leaves the
  // current filter; the user is told which file failed.
  TIEFilter3x3 F = UserFilter;
  bool Read = false;
  try {
    // A false result and an exception end in the same message below.
    Read = IELoadFilterFromFile(Path, F);
  } catch (const Exception&) {
    Read = false;
  }
  if (!Read) {
    ShowMessageF1("ErrorReadingFile", Path, MB_OK | MB_ICONERROR);
    return;
  }
  UserFilter = F;
  // Makes ShowFilterValues fill the edits from the loaded filter; without this they would keep the
  // numbers of the old one.
  FilterEditsReady = false;
  const bool Was = Ready;
  Ready = false;
  ShowFilterValues();
  Ready = Was;
  Changed(true);
}

void TfrmPreviews::Button5Click(TObject*) {
  // The program's own folder is not the user's to write in once installed.
  SaveDialog1->SetInitialDir(GtHomeDir());
  if (!SaveDialog1->Execute()) return;
  // A filter that could not be written must not look saved.
  try {
    IESaveFilterToFile(SaveDialog1->FileName(), UserFilter);
  } catch (const Exception&) {
    ShowMessageF1("ErrorWritingFile", SaveDialog1->FileName(), MB_OK | MB_ICONERROR);
  }
}

void TfrmPreviews::EditCheck(TObject* Sender) {
  auto* E = dynamic_cast<TEdit*>(Sender);
  if (!E) return;
  // The up-down is found by the name its edit has plus "UD", as UpDown composed it. An edit
  // without such a partner is left as it is.
  auto* U = dynamic_cast<TUpDown*>(FindComponent(E->Name() + u"UD"));
  if (!U) return;
  // In a range of 0 to 32767, 70000 becomes 32767; text that is no number becomes the up-down's
  // position.
  E->SetText(IntToStr(std::clamp(IntOr(E, U->Position()), U->Min(), U->Max())));
}

void TfrmPreviews::IE2MouseUp(TObject*, TMouseButton, TShiftState, Integer X, Integer Y) {
  const Integer Tag = ActiveTag();
  if (Tag != 7 && Tag != 8) return;
  const double Z = IE1->Zoom();
  // The zoom is a divisor below.
  if (Z <= 0) return;
  // Turns a point on the result view back into picture pixels. At a zoom of 50, with an offset of
  // 20 and the view at 0, x = 120 is 100 screen pixels into the picture and gives 200.
  const Integer PX = Integer(std::trunc(100.0 / Z * (X - IE1->OffsetX()))) + IE1->ViewX();
  const Integer PY = Integer(std::trunc(100.0 / Z * (Y - IE1->OffsetY()))) + IE1->ViewY();
  // Both edits are written before anything is stored; otherwise the first would start a preview
  // with the new x and the old y.
  Ready = false;
  (Tag == 7 ? E22 : E27)->SetText(IntToStr(PX));
  (Tag == 7 ? E23 : E28)->SetText(IntToStr(PY));
  Ready = true;
  // The buttons stay as they are: a click only places the light or lens.
  if (Tag == 7) StoreLight();
  else StoreLens();
  Preview();
}
