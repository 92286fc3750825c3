// The save-parameters dialog's format pages.
#include "browse/iopreviews_pages.h"

#include <cmath>

#include "imaging/io/ieformats.h"
#include "imaging/view/iepalettepicker.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/base/strutils.h"

namespace iopreviews_pages {
namespace {

// TIFF compression items and their values (6 is no item).
constexpr Byte kTiffCompression[8] = {0, 1, 2, 3, 4, 5, 7, 8};
// TIFF photometric items: photometric value, samples, bits.
struct TPhoto {
  Byte Photometric;
  Integer Samples, Bits;
};
// Indexed by the item of ComB3, so the rows must keep the order of its list. Items 2 and 3 share
// photometric 3 and differ only in their bits, which is how Load tells them apart.
constexpr TPhoto kTiffPhoto[7] = {{0, 1, 1}, {1, 1, 1}, {3, 1, 4}, {3, 1, 8}, {2, 3, 8}, {5, 4, 8}, {7, 3, 8}};
// These are positions in the boxes, not TIFF values: JPEG is item 6 of the compression box but
// value 7 in kTiffCompression, and RGB is item 4 but photometric 2.
constexpr Integer kItemJPEG = 6, kItemRGB = 4;
// Items 1 to 4 are the fax codings, which TiffChange pairs only with the two bilevel photometric
// items.
bool IsFax(Integer Item) { return Item >= 1 && Item <= 4; }
bool IsBilevel(Integer Item) { return Item == 0 || Item == 1; }

// Bit-depth lists: bits, samples.
struct TDepth {
  Integer Bits, Samples;
};
// The TGA page uses this table too, since its box lists the same three depths.
constexpr TDepth kPngDepth[3] = {{1, 1}, {8, 1}, {8, 3}};
constexpr TDepth kPcxDepth[4] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
// Items 3 and 4 have the same depth; BmpChange records the choice of item 4, 32 BPP, in
// BMP_HANDLETRANSPARENCY.
constexpr TDepth kBmpDepth[5] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 3}};
struct TJ2000Item {
  Integer Samples;
  Byte ColorSpace;
};
// In the order of the items of Comb15: GrayScale, RGB, YCbCr.
constexpr TJ2000Item kJ2000[3] = {{1, 0}, {3, 1}, {3, 2}};

// The resolution boxes' pages, in the order of the working resolutions.
enum { kResJPEG, kResTIFF, kResBMP, kResPCX };
// The page (0 JPEG .. 7 JPEG 2000) a working resolution belongs to.
constexpr Integer kResPage[4] = {0, 1, 3, 4};

// Red goes into the lowest byte: r = 255, g = 128, b = 0 gives 255 + 128 * 256 = 33023.
TColor ToColor(const TRGB& C) { return static_cast<TColor>(C.r | C.g << 8 | C.b << 16); }

// Serves PNG and TGA. One sample of more than 1 bit counts as 256 colours, so a 4-bit record gives
// item 1, and a sample count other than 1 gives 16M.
Integer PngItem(const TIOParamsVals& P) {
  if (P.SAMPLESPERPIXEL == 1) return P.BITSPERSAMPLE == 1 ? 0 : 1;
  return 2;
}

}  // namespace
}  // namespace iopreviews_pages

using namespace iopreviews_pages;

// Empty text, text that is no number and a number too large for 32 bits all give Default. The
// range is not checked, so a caller that needs limits clamps the result.
Integer IEPreviewsNumber(const WideString& Text, Integer Default) {
  int32_t V = 0;
  return TryStrToInt(Trim(Text), V) ? V : Default;
}

// Builds the eight sheets in the order that the page flags, the preview and Write count on: JPEG
// 0, TIFF 1, GIF 2, BMP 3, PCX 4, PNG 5, TGA 6, JPEG 2000 7. The change handlers read the controls
// into the working copy and then call Changed. They do nothing while FReady is false, which lets
// Load fill the same controls without causing edits.
TIOPreviewsPages::TIOPreviewsPages(TfIOPreviews* AForm) : F(AForm) {
  TTabSheet* S = F->Sheets[0] = F->NewSheet(u"TSJPEG", u"JPEG");
  NewLabel(S, u"L23", 8, 10);
  E22 = NewEdit(S, u"E22", 100, 8, 40, true, 3);
  // The bar and the box E22 show the same quality; JpegTextChange and JpegChange keep them in
  // step.
  TB13 = NewBar(S, u"TB13", 150, 8, 100);
  NewLabel(S, u"L57", 8, 40);
  ComB13 = NewCombo(S, u"ComB13", 100, 38, 100, {u"RGB", u"GrayScale", u"YCbCr", u"CMYK", u"YCbCrK"});
  NewLabel(S, u"L26", 8, 70);
  ComB1 = NewCombo(S, u"ComB1", 100, 68, 100, {u"ISLOW", u"IFAST", u"FLOAT"});
  NewLabel(S, u"L27", 210, 70);
  E23 = NewEdit(S, u"E23", 320, 68, 40, true, 3);
  E23UD = new TUpDown(F);
  E23UD->SetName(u"E23UD");
  E23UD->SetParent(S);
  E23UD->SetMin(0);
  E23UD->SetMax(100);
  E23UD->SetBounds(362, 68, 16, 21);
  CB2 = NewCheck(S, u"CB2", 8, 100);
  CB3 = NewCheck(S, u"CB3", 210, 100);
  E22->OnChange = [this](TObject* Sd) { JpegTextChange(Sd); };
  E23->OnChange = [this](TObject* Sd) { JpegTextChange(Sd); };
  E23->OnExit = [this](TObject*) {
    // Leaving the box: a number within the up-down's range, else the up-down's position.
    const Integer V = IEPreviewsNumber(E23->Text(), E23UD->Position());
    // With the range 0 to 100, "250" becomes 100. Setting the text also runs JpegTextChange, so
    // the corrected number reaches the working copy.
    E23->SetText(IntToStr(std::clamp(V, E23UD->Min(), E23UD->Max())));
  };
  // Entering one of these boxes turns the live preview off, so a half-typed number does not start
  // an encoding.
  auto Unlock = [this](TObject*) { F->CB_Preview->SetChecked(false); };
  E22->OnEnter = Unlock;
  E23->OnEnter = Unlock;
  for (TComboBox* C : {ComB13, ComB1}) C->OnChange = [this](TObject* Sd) { JpegChange(Sd); };
  for (TCheckBox* C : {CB2, CB3}) C->OnClick = [this](TObject* Sd) { JpegChange(Sd); };
  TB13->OnChange = [this](TObject* Sd) { JpegChange(Sd); };
  // A drag changes the bar many times. JpegChange stores each value without a preview, and the
  // preview runs once here, when the drag ends.
  TB13->OnScroll = [this](TObject*, TScrollCode Code, Integer&) {
    if (Code == scEndScroll && F->FReady) F->Changed(true);
  };
  NewDpiBoxes(S, kResJPEG, u"Label1", u"Label2", 130, [this](TObject* Sd) { JpegChange(Sd); });

  // The fullest page: six rows fill its height, so its resolution boxes
  // stand in a column at the right of the three text rows.
  S = F->Sheets[1] = F->NewSheet(u"TSTIFF", u"TIFF");
  NewLabel(S, u"L5", 8, 8);
  ComB2 = NewCombo(S, u"ComB2", 100, 6, 120,
                   {u"UNCOMPRESSED", u"CCITT1D", u"G3FAX1D", u"G3FAX2D", u"G4FAX", u"LZW", u"JPEG", u"PACKBITS"});
  NewLabel(S, u"L7", 8, 34);
  ComB3 = NewCombo(S, u"ComB3", 100, 32, 190,
                   {u"WHITEISZERO", u"BLACKISZERO", u"RGB Palette 4 BPP (16 Colors)", u"RGB Palette 8 BPP (256 Colors)",
                    u"RGB", u"CMYK", u"CIE Lab"});
  NewLabel(S, u"L8", 8, 60);
  E2 = NewEdit(S, u"E2", 100, 58, 50, true);
  NewLabel(S, u"L10", 160, 60);
  E3 = NewEdit(S, u"E3", 250, 58, 50, true);
  NewLabel(S, u"L12", 8, 84);
  E4 = NewEdit(S, u"E4", 100, 82, 200, false);
  NewLabel(S, u"L13", 8, 108);
  E5 = NewEdit(S, u"E5", 100, 106, 200, false);
  NewLabel(S, u"L14", 8, 132);
  E6 = NewEdit(S, u"E6", 100, 130, 200, false);
  for (TComboBox* C : {ComB2, ComB3}) C->OnChange = [this](TObject* Sd) { TiffChange(Sd); };
  for (TEdit* E : {E2, E3, E4, E5, E6}) E->OnChange = [this](TObject* Sd) { TiffChange(Sd); };
  NewDpiBoxes(S, kResTIFF, u"Label7", u"Label8", 82, [this](TObject* Sd) { TiffChange(Sd); }, true);

  S = F->Sheets[2] = F->NewSheet(u"TSGIF", u"GIF");
  NewLabel(S, u"L21", 8, 10);
  Comb5 = NewCombo(S, u"Comb5", 100, 8, 80, {u"B/W", u"4", u"8", u"16", u"32", u"64", u"128", u"256"});
  CB4 = NewCheck(S, u"CB4", 8, 38);
  CB5 = NewCheck(S, u"CB5", 8, 62);
  NewLabel(S, u"L31", 200, 10);
  E10 = NewEdit(S, u"E10", 300, 8, 50, true);
  NewLabel(S, u"L32", 200, 38);
  E11 = NewEdit(S, u"E11", 300, 36, 50, true);
  NewLabel(S, u"L33", 200, 66);
  E12 = NewEdit(S, u"E12", 300, 64, 50, true);
  NewLabel(S, u"L34", 8, 90);
  P3 = NewSwatch(S, u"P3", 100, 88);
  NewLabel(S, u"L35", 8, 118);
  P4 = NewSwatch(S, u"P4", 100, 116);
  Comb5->OnChange = [this](TObject*) { GifChange(); };
  for (TCheckBox* C : {CB4, CB5}) C->OnClick = [this](TObject*) { GifChange(); };
  for (TEdit* E : {E10, E11, E12}) E->OnChange = [this](TObject*) { GifChange(); };

  S = F->Sheets[3] = F->NewSheet(u"TSBMP", u"BMP");
  NewLabel(S, u"L37", 8, 10);
  Comb6 = NewCombo(S, u"Comb6", 100, 8, 120, {u"UNCOMPRESSED", u"RLE"});
  NewLabel(S, u"L38", 8, 38);
  Comb7 = NewCombo(S, u"Comb7", 100, 36, 160,
                   {u"1 BPP (2 Colors)", u"4 BPP (16 Colors)", u"8 BPP (256 Colors)", u"24 BPP True Image",
                    u"32 BPP True Image"});
  for (TComboBox* C : {Comb6, Comb7}) C->OnChange = [this](TObject*) { BmpChange(); };
  NewDpiBoxes(S, kResBMP, u"Label3", u"Label4", 66, [this](TObject*) { BmpChange(); });

  S = F->Sheets[4] = F->NewSheet(u"TSPCX", u"PCX");
  NewLabel(S, u"L43", 8, 10);
  Comb8 = NewCombo(S, u"Comb8", 100, 8, 120, {u"UNCOMPRESSED", u"RLE"});
  NewLabel(S, u"L44", 8, 38);
  Comb9 = NewCombo(S, u"Comb9", 100, 36, 120, {u"B/W", u"16", u"256", u"16M"});
  for (TComboBox* C : {Comb8, Comb9}) C->OnChange = [this](TObject*) { PcxChange(); };
  NewDpiBoxes(S, kResPCX, u"Label5", u"Label6", 66, [this](TObject*) { PcxChange(); });
  // These members are second names for boxes held in FDpiBox, so they can be set only after the
  // four NewDpiBoxes calls have made them.
  E_JPEG_DPIX = FDpiBox[kResJPEG][0];
  E_JPEG_DPIY = FDpiBox[kResJPEG][1];
  E_TIFF_DPIX = FDpiBox[kResTIFF][0];
  E_TIFF_DPIY = FDpiBox[kResTIFF][1];
  E_BMP_DPIX = FDpiBox[kResBMP][0];
  E_BMP_DPIY = FDpiBox[kResBMP][1];
  E_PCX_DPIX = FDpiBox[kResPCX][0];
  E_PCX_DPIY = FDpiBox[kResPCX][1];

  S = F->Sheets[5] = F->NewSheet(u"TSPNG", u"PNG");
  NewLabel(S, u"L49", 8, 10);
  Comb10 = NewCombo(S, u"Comb10", 100, 8, 80, {u"B/W", u"256", u"16M"});
  CB6 = NewCheck(S, u"CB6", 8, 38);
  NewLabel(S, u"L55", 200, 10);
  Comb11 = NewCombo(S, u"Comb11", 300, 8, 80, {u"None", u"Sub", u"Paeth"});
  NewLabel(S, u"L56", 200, 38);
  // The item's index is itself the value stored in PNG_COMPRESSION, so "None" is 0 and "Max" is 9.
  Comb12 = NewCombo(S, u"Comb12", 300, 36, 80, {u"None", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"Max"});
  NewLabel(S, u"L54", 8, 66);
  P1 = NewSwatch(S, u"P1", 100, 64);
  for (TComboBox* C : {Comb10, Comb11, Comb12}) C->OnChange = [this](TObject*) { PngChange(); };
  CB6->OnClick = [this](TObject*) { PngChange(); };

  S = F->Sheets[6] = F->NewSheet(u"TSTGA", u"TGA");
  NewLabel(S, u"L62", 8, 10);
  Comb14 = NewCombo(S, u"Comb14", 100, 8, 80, {u"B/W", u"256", u"16M"});
  CB1 = NewCheck(S, u"CB1", 8, 38);
  NewLabel(S, u"L64", 8, 66);
  E13 = NewEdit(S, u"E13", 100, 64, 200, false);
  NewLabel(S, u"L65", 8, 94);
  E14 = NewEdit(S, u"E14", 100, 92, 200, false);
  NewLabel(S, u"L63", 200, 10);
  P5 = NewSwatch(S, u"P5", 300, 8);
  Comb14->OnChange = [this](TObject*) { TgaChange(); };
  CB1->OnClick = [this](TObject*) { TgaChange(); };
  for (TEdit* E : {E13, E14}) E->OnChange = [this](TObject*) { TgaChange(); };

  S = F->Sheets[7] = F->NewSheet(u"TSJ2000", u"JPEG2000");
  NewLabel(S, u"L66", 8, 10);
  E15 = NewEdit(S, u"E15", 100, 8, 50, true, 4);
  // The bar counts the rate in thousandths, so its end, 1000, stands for a rate of 1.0.
  TB1 = NewBar(S, u"TB1", 160, 8, 1000);
  // A rate of 0 would ask the writer for a ratio of 1/0.
  TB1->SetMin(1);
  NewLabel(S, u"L71", 8, 38);
  Comb15 = NewCombo(S, u"Comb15", 100, 36, 100, {u"GrayScale", u"RGB", u"YCbCr"});
  E15->OnEnter = Unlock;
  E15->OnChange = [this](TObject*) { J2000RateChange(); };
  TB1->OnChange = [this](TObject* Sd) { J2000Change(Sd); };
  Comb15->OnChange = [this](TObject* Sd) { J2000Change(Sd); };
  // As with the JPEG quality bar, the preview waits for the end of the drag.
  TB1->OnScroll = [this](TObject*, TScrollCode Code, Integer&) {
    if (Code == scEndScroll && F->FReady) F->Changed(true);
  };
}

// Makes the two labels and boxes of one page and stores them in row Res, where Load and
// TakeResolution find them. Change is the page's own handler, so a resolution edit is handled like
// the page's other edits.
void TIOPreviewsPages::NewDpiBoxes(TTabSheet* Sheet, Integer Res, const char16_t* LabelX, const char16_t* LabelY,
                                   Integer Y, const std::function<void(TObject*)>& Change, bool Column) {
  static constexpr const char16_t* kNames[4][2] = {{u"E_JPEG_DPIX", u"E_JPEG_DPIY"},
                                                   {u"E_TIFF_DPIX", u"E_TIFF_DPIY"},
                                                   {u"E_BMP_DPIX", u"E_BMP_DPIY"},
                                                   {u"E_PCX_DPIX", u"E_PCX_DPIY"}};
  // In a row: X at the left, Y at the middle; in a column: Y under X.
  const Integer LabelLeft[2] = {Column ? 308 : 8, Column ? 308 : 160};
  const Integer BoxLeft[2] = {Column ? 352 : 100, Column ? 352 : 250};
  // The TIFF page passes 82 and Column, which puts the X box at 82 and the Y box at 106; in a row
  // both stand at Y.
  const Integer Top[2] = {Y, Column ? Y + 24 : Y};
  for (Integer k = 0; k < 2; ++k) {
    FDpiLabel[Res][k] = NewLabel(Sheet, k ? LabelY : LabelX, LabelLeft[k], Top[k] + 2);
    FDpiBox[Res][k] = NewEdit(Sheet, kNames[Res][k], BoxLeft[k], Top[k], 50, true, 5);
  }
  for (TLabel* L : FDpiLabel[Res]) L->SetCaption(L == FDpiLabel[Res][0] ? u"DPI X:" : u"DPI Y:");
  for (TEdit* E : FDpiBox[Res]) E->OnChange = Change;
}

// Reads both boxes of a page into FDpi and tells whether a value differs from the stored one. With
// 300 stored, "150" is stored and gives true, and a second call gives false. An unreadable box
// counts as 300.
bool TIOPreviewsPages::TakeResolution(Integer Res) {
  // Without the editing flag the boxes are hidden and say nothing.
  if (!W().DPIEditing) return false;
  bool Changed = false;
  for (Integer a = 0; a < 2; ++a) {
    const Integer V = IEPreviewsNumber(FDpiBox[Res][a]->Text(), 300);
    // The result is only gathered here, with no early exit, so the second box is stored even when
    // the first one has changed.
    Changed = Changed || V != FDpi[Res][a];
    FDpi[Res][a] = V;
  }
  return Changed;
}

TLabel* TIOPreviewsPages::NewLabel(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y) {
  // The form is the owner and the sheet only the parent, because ApplyLanguage looks the labels up
  // by name among the form's components. The other builders below do the same.
  auto* L = new TLabel(F);
  L->SetName(Name);
  L->SetParent(Sheet);
  L->SetBounds(X, Y, 90, 13);
  return L;
}

TComboBox* TIOPreviewsPages::NewCombo(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y, Integer W,
                                      std::initializer_list<const char16_t*> Items) {
  auto* C = new TComboBox(F);
  C->SetName(Name);
  C->SetParent(Sheet);
  // Only listed items can be chosen, which lets the handlers use the item index in their tables.
  C->SetStyle(csDropDownList);
  C->SetBounds(X, Y, W, 21);
  for (const char16_t* I : Items) C->Items()->Add(I);
  return C;
}

TEdit* TIOPreviewsPages::NewEdit(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y, Integer W, bool Number,
                                 Integer MaxLength) {
  auto* E = new TEdit(F);
  E->SetName(Name);
  E->SetParent(Sheet);
  E->SetBounds(X, Y, W, 21);
  if (MaxLength > 0) E->SetMaxLength(MaxLength);
  // The filter works on key presses only. Text set by code does not pass through it, so the
  // handlers still read the boxes with IEPreviewsNumber and a default.
  if (Number) E->OnKeyPress = [this](TObject*, WideChar& Key) { F->EditKeyPress(Key); };
  return E;
}

TCheckBox* TIOPreviewsPages::NewCheck(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y) {
  auto* C = new TCheckBox(F);
  C->SetName(Name);
  C->SetParent(Sheet);
  C->SetBounds(X, Y, 180, 17);
  return C;
}

TScrollBar* TIOPreviewsPages::NewBar(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y, Integer Max) {
  auto* B = new TScrollBar(F);
  B->SetName(Name);
  B->SetParent(Sheet);
  B->SetBounds(X, Y, 200, 17);
  B->SetParams(0, 0, Max);
  return B;
}

TFcPanel* TIOPreviewsPages::NewSwatch(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y) {
  auto* P = new TFcPanel(F);
  P->SetName(Name);
  P->SetParent(Sheet);
  P->SetCaption(u"");
  P->SetBounds(X, Y, 40, 21);
  P->SetBorderOuter(fsPopup);
  P->OnMouseEnter = [P](TObject*) { P->SetBorderOuter(fsStatus); };
  P->OnMouseLeave = [P](TObject*) { P->SetBorderOuter(fsPopup); };
  P->OnClick = [this, P](TObject*) { SwatchClick(P); };
  return P;
}

// Offers the entries of the working colour map if there is one, else a free choice of colour
// unless MapOnly forbids it. False means that no colour was chosen, and the swatch keeps the one
// it had.
bool TIOPreviewsPages::ChooseColor(TFcPanel* Swatch, Integer Count, bool MapOnly) {
  TIOParamsVals& P = W();
  if (P.COLORMAP && P.COLORMAPCOUNT > 0) {
    TZiduzUvPaletteDialog D(nullptr);
    // The count is limited to the entries that exist: asked for 256 with a map of 16, the dialog
    // gets 16 and does not read past the end.
    D.SetPalette(P.COLORMAP.get(), std::min(Count, P.COLORMAPCOUNT));
    D.CancelButton()->SetCaption(u"&" + IEGetMessage(5, FLanguage));
    if (!D.Execute()) return false;
    Swatch->SetColor(D.SelectedColor);
    return true;
  }
  if (MapOnly) return false;
  TColorDialog D(nullptr);
  D.SetColor(Swatch->Color());
  if (!D.Execute()) return false;
  Swatch->SetColor(D.Color());
  return true;
}

void TIOPreviewsPages::SwatchClick(TFcPanel* Swatch) {
  TIOParamsVals& P = W();
  if (Swatch == P3 || Swatch == P4) {
    // The GIF colours come from the map the preview builds.
    if (!P.COLORMAP) F->UpdatePreview(F->ZiduzUv2);
    // The depth gives the number of entries, so 3 bits make 1 << 3 = 8. The clamp keeps the count
    // between 2 and 256 for a record with another depth.
    if (!ChooseColor(Swatch, 1 << std::clamp(P.BITSPERSAMPLE, 1, 8), true)) return;
    (Swatch == P3 ? P.GIF_TRANSPCOLOR : P.GIF_BACKGROUND) = IEColorToRGB(Swatch->Color());
  } else {
    // A true-colour depth has far more colours than a palette can hold, so the count is cut to 256
    // before it is narrowed to Integer.
    if (!ChooseColor(Swatch, static_cast<Integer>(std::min<int64_t>(IEColorCount(P.BITSPERSAMPLE, P.SAMPLESPERPIXEL), 256)), false))
      return;
    (Swatch == P1 ? P.PNG_BACKGROUND : P.TGA_BACKGROUND) = IEColorToRGB(Swatch->Color());
  }
  // A background or transparent colour does not go through Changed: Apply is enabled, but no new
  // preview is made.
  F->Button4->SetEnabled(true);
}

void TIOPreviewsPages::ApplyLanguage(TMsgLanguage Language) {
  // Kept for the Cancel button of the palette dialog, which is created later.
  FLanguage = Language;
  auto Caption = [&](const char16_t* Name, Byte Msg, const WideString& After) {
    // A name that is not found is passed over silently, so a renamed control would just lose its
    // translated caption.
    if (auto* C = dynamic_cast<TControl*>(F->FindComponent(Name))) C->SetCaption(IEGetMessage(Msg, Language) + After);
  };
  const WideString Colon = u":";
  Caption(u"L23", 39, Colon);
  Caption(u"L57", 50, Colon);
  Caption(u"L26", 40, Colon);
  Caption(u"L27", 41, Colon);
  Caption(u"CB2", 43, u"");
  Caption(u"CB3", 47, u"");
  Caption(u"L5", 48, Colon);
  Caption(u"L7", 50, Colon);
  Caption(u"L12", 52, Colon);
  Caption(u"L13", 53, Colon);
  Caption(u"L14", 54, Colon);
  Caption(u"L8", 64, Colon);
  Caption(u"L10", 65, Colon);
  Caption(u"L21", 59, Colon);
  Caption(u"CB4", 60, u"");
  Caption(u"CB5", 62, u"");
  Caption(u"L31", 64, Colon);
  Caption(u"L32", 65, Colon);
  Caption(u"L33", 66, Colon);
  Caption(u"L34", 61, Colon);
  Caption(u"L35", 63, Colon);
  Caption(u"L54", 63, Colon);
  Caption(u"L63", 63, Colon);
  Caption(u"L37", 48, Colon);
  Caption(u"L38", 59, Colon);
  Caption(u"L43", 48, Colon);
  Caption(u"L44", 59, Colon);
  Caption(u"L49", 59, Colon);
  Caption(u"CB6", 62, u"");
  Caption(u"L55", 67, Colon);
  Caption(u"L56", 48, Colon);
  Caption(u"L62", 59, Colon);
  Caption(u"CB1", 48, u"");
  Caption(u"L64", 52, Colon);
  Caption(u"L65", 53, Colon);
  Caption(u"L66", 124, Colon);
  Caption(u"L71", 50, Colon);
}

// Fills the controls of all pages from the working copy, whichever page is active, and brings some
// of its values into range on the way. ActivePage matters only for the TIFF fields. The caller
// holds FReady false meanwhile, since setting the controls can run their change handlers.
void TIOPreviewsPages::Load(Integer ActivePage) {
  TIOParamsVals& P = W();
  // JPEG
  if (P.FILETYPE == ieftTIFF && P.TIFF_PHOTOMETINTEPRET == 5) P.JPEG_COLORSPACE = 3;
  // The copy is corrected along with the controls, so a quality of 120 is shown, previewed and
  // written as 100.
  P.JPEG_QUALITY = std::clamp(P.JPEG_QUALITY, 0, 100);
  TB13->SetPosition(P.JPEG_QUALITY);
  E22->SetText(IntToStr(P.JPEG_QUALITY));
  // A value beyond the list shows as the last item; the working copy keeps it until JpegChange
  // runs.
  ComB13->SetItemIndex(std::min<Integer>(P.JPEG_COLORSPACE, 4));
  ComB1->SetItemIndex(std::min<Integer>(P.JPEG_DCTMETHOD, 2));
  E23UD->SetPosition(P.JPEG_SMOOTH);
  E23->SetText(IntToStr(P.JPEG_SMOOTH));
  CB2->SetChecked(P.JPEG_OPTIMALHUFFMAN);
  CB3->SetChecked(P.JPEG_PROGRESSIVE);

  // TIFF: a record of another format starts from the photometric its samples
  // suit. The working copy takes that only while the TIFF page is active:
  // the pages share the record's bits and samples.
  Integer Photo = 4;
  Byte TiffPhoto = P.TIFF_PHOTOMETINTEPRET, TiffComp = P.TIFF_COMPRESSION;
  Integer TiffBits = P.BITSPERSAMPLE;
  if (P.FILETYPE == ieftTIFF) {
    switch (P.TIFF_PHOTOMETINTEPRET) {
      case 0: Photo = 0; break;
      case 1: Photo = 1; break;
      // Both palette items have photometric 3, so the depth decides: up to 4 bits is the 16-colour
      // item, more is the 256-colour one.
      case 3: Photo = P.BITSPERSAMPLE <= 4 ? 2 : 3; break;
      case 5: Photo = 5; break;
      case 7: Photo = 6; break;
      default: Photo = 4; break;
    }
  } else {
    // The compression field of a record of another format says nothing about that file, so the
    // page starts uncompressed.
    TiffComp = 0;
    // One sample becomes a palette image: a 1-bit record gets photometric 3, item 2 and 4 bits,
    // and an 8-bit one gets item 3 and 8 bits.
    if (P.SAMPLESPERPIXEL == 1) {
      TiffPhoto = 3;
      Photo = P.BITSPERSAMPLE <= 4 ? 2 : 3;
      TiffBits = P.BITSPERSAMPLE <= 4 ? 4 : 8;
    } else {
      TiffPhoto = 2;
      Photo = 4;
      // A four-sample JPEG record in CMYK stays CMYK; other records with more than one sample
      // start as RGB.
      if (P.SAMPLESPERPIXEL == 4 && P.FILETYPE == ieftJPEG && P.JPEG_COLORSPACE == 3) {
        TiffPhoto = 5;
        Photo = 5;
      }
    }
  }
  // On another page these writes would change the depth which that page is about to show, as all
  // of them read the same BITSPERSAMPLE.
  if (ActivePage == 1) {
    P.TIFF_PHOTOMETINTEPRET = TiffPhoto;
    P.TIFF_COMPRESSION = TiffComp;
    P.BITSPERSAMPLE = TiffBits;
  }
  Integer Comp = 0;
  // Any other value (6, 9, ...) shows, and is written, as uncompressed.
  for (Integer i = 0; i < 8; ++i)
    if (kTiffCompression[i] == TiffComp) Comp = i;
  if (ActivePage == 1) P.TIFF_COMPRESSION = kTiffCompression[Comp];
  ComB2->SetItemIndex(Comp);
  ComB3->SetItemIndex(Photo);
  E2->SetText(IntToStr(P.TIFF_XPOS));
  E3->SetText(IntToStr(P.TIFF_YPOS));
  E4->SetText(AnsiToWide(P.TIFF_DOCUMENTNAME));
  E5->SetText(AnsiToWide(P.TIFF_IMAGEDESCRIPTION));
  E6->SetText(AnsiToWide(P.TIFF_PAGENAME));

  // GIF
  Comb5->SetItemIndex(std::clamp(P.BITSPERSAMPLE, 1, 8) - 1);
  // The transparent colour can be chosen only while transparency is on; P3 is enabled from the
  // same field below.
  CB4->SetChecked(P.GIF_TRANSPARENT);
  CB5->SetChecked(P.GIF_INTERLACED);
  E10->SetText(IntToStr(P.GIF_XPOS));
  E11->SetText(IntToStr(P.GIF_YPOS));
  E12->SetText(IntToStr(P.GIF_DELAYTIME));
  P3->SetColor(ToColor(P.GIF_TRANSPCOLOR));
  P4->SetColor(ToColor(P.GIF_BACKGROUND));
  P3->SetEnabled(P.GIF_TRANSPARENT);

  // BMP
  Integer Bmp = 3;
  // Only 1, 4 and 8 bits with one sample have a palette item. Other combinations, such as 16 bits
  // with one sample, keep the preset 24 BPP item.
  if (P.SAMPLESPERPIXEL == 1 && (P.BITSPERSAMPLE == 1 || P.BITSPERSAMPLE == 4 || P.BITSPERSAMPLE == 8))
    Bmp = P.BITSPERSAMPLE == 1 ? 0 : P.BITSPERSAMPLE == 4 ? 1 : 2;
  // Four samples mean 32 BPP only in a BMP record; from another format they show as 24 BPP.
  if (P.FILETYPE == ieftBMP && P.SAMPLESPERPIXEL == 4) Bmp = 4;
  Comb6->SetItemIndex(P.BMP_COMPRESSION ? 1 : 0);
  Comb7->SetItemIndex(Bmp);

  // PCX: other combinations keep the previous choice
  if (P.SAMPLESPERPIXEL == 1 && (P.BITSPERSAMPLE == 1 || P.BITSPERSAMPLE == 4 || P.BITSPERSAMPLE == 8))
    Comb9->SetItemIndex(P.BITSPERSAMPLE == 1 ? 0 : P.BITSPERSAMPLE == 4 ? 1 : 2);
  else if (P.SAMPLESPERPIXEL == 3)
    Comb9->SetItemIndex(3);
  // On the first load there is no previous choice to keep and the index is negative, so the box
  // starts at 16M.
  if (Comb9->ItemIndex() < 0) Comb9->SetItemIndex(3);
  Comb8->SetItemIndex(P.PCX_COMPRESSION ? 1 : 0);

  // PNG, TGA
  Comb10->SetItemIndex(PngItem(P));
  CB6->SetChecked(P.PNG_INTERLACED);
  P1->SetColor(ToColor(P.PNG_BACKGROUND));
  Comb11->SetItemIndex(std::min<Integer>(P.PNG_FILTER, 2));
  // The limits are those of the ten items, so a value outside 0 to 9 shows as "None" or "Max".
  Comb12->SetItemIndex(std::clamp(P.PNG_COMPRESSION, 0, 9));
  Comb14->SetItemIndex(PngItem(P));
  CB1->SetChecked(P.TGA_COMPRESSED);
  P5->SetColor(ToColor(P.TGA_BACKGROUND));
  E13->SetText(AnsiToWide(P.TGA_IMAGENAME));
  E14->SetText(AnsiToWide(P.TGA_DESCRIPTOR));

  // Resolutions: the EXIF value when the file had one, else the record's.
  const Integer DpiX = P.EXIF_XRESOLUTION > 0 ? static_cast<Integer>(Round(P.EXIF_XRESOLUTION)) : P.DPIX;
  const Integer DpiY = P.EXIF_YRESOLUTION > 0 ? static_cast<Integer>(Round(P.EXIF_YRESOLUTION)) : P.DPIY;
  for (Integer r = 0; r < 4; ++r) {
    // The four pages start from the same resolution and are edited separately from then on.
    FDpi[r][0] = DpiX;
    FDpi[r][1] = DpiY;
    for (Integer a = 0; a < 2; ++a) {
      FDpiBox[r][a]->SetText(P.DPIEditing ? IntToStr(FDpi[r][a]) : WideString());
      FDpiBox[r][a]->SetVisible(P.DPIEditing);
      FDpiLabel[r][a]->SetVisible(P.DPIEditing);
    }
  }

  // JPEG 2000: the rate stays above 0 (a rate of 0 is a ratio of 1/0).
  if (!(P.J2000_RATE >= 0.001)) P.J2000_RATE = P.J2000_RATE > 0 ? 0.001 : 1.0;
  // The rate now lies between 0.001 and 1.0, so the bar's position lies between 1 and 1000: 0.25
  // gives 250. A NaN fails the comparison above and has become 1.0.
  P.J2000_RATE = std::min(P.J2000_RATE, 1.0);
  TB1->SetPosition(static_cast<Integer>(Round(P.J2000_RATE * 1000)));
  E15->SetText(IntToStr(Round(P.J2000_RATE * 1000)));
  // The sample count decides before the colour space: one sample shows as GrayScale whatever
  // J2000_COLORSPACE holds.
  Comb15->SetItemIndex(P.SAMPLESPERPIXEL == 1 ? 0 : P.J2000_COLORSPACE == 2 ? 2 : 1);
}

// Only the stored numbers are zeroed. The boxes keep their text, which TakeResolution reads again
// at the next edit.
void TIOPreviewsPages::ClearResolutions() {
  for (auto& R : FDpi) R[0] = R[1] = 0;
}

// Handles typing in the quality and smoothing boxes. An unreadable quality counts as 50 and an
// unreadable smoothing as 0, and both are held within 0 to 100.
void TIOPreviewsPages::JpegTextChange(TObject* Sender) {
  if (!F->FReady) return;
  if (Sender == E23) F->CB_Preview->SetChecked(false);
  const Integer Quality = std::clamp(IEPreviewsNumber(E22->Text(), 50), 0, 100);
  const Integer Smooth = std::clamp(IEPreviewsNumber(E23->Text(), 0), 0, 100);
  // Text that means the same number, such as "075" for 75, ends here. This also stops the echo
  // when JpegChange writes the quality back into the box.
  if (Quality != W().JPEG_QUALITY || Smooth != W().JPEG_SMOOTH) {
    // Smoothing is stored before JpegChange compares, so when it alone has changed, JpegChange
    // finds no difference and just enables Apply without a preview.
    W().JPEG_SMOOTH = Smooth;
    // Moving the bar can run JpegChange with the bar as sender, which would rewrite the box in the
    // middle of typing and turn "07" into "7". The flag prevents that.
    FQualityTyped = true;
    TB13->SetPosition(Quality);
    FQualityTyped = false;
    // Naming the box as the sender keeps its text as typed.
    JpegChange(E22);
  }
}

void TIOPreviewsPages::JpegChange(TObject* Sender) {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  const Integer Quality = TB13->Position();
  // A box without a selection has index -1, which the max turns into the first item. The other
  // handlers treat their boxes in the same way.
  const Byte Space = static_cast<Byte>(std::max(ComB13->ItemIndex(), 0));
  const Byte Dct = static_cast<Byte>(std::max(ComB1->ItemIndex(), 0));
  const Integer Smooth = std::clamp(IEPreviewsNumber(E23->Text(), 0), 0, 100);
  // Called on its own line because it also stores the resolutions; inside the condition it could
  // be skipped by short-circuit evaluation.
  const bool NewDpi = TakeResolution(kResJPEG);
  // When the fields already match, no encoding is repeated, but Apply is enabled all the same.
  if (!NewDpi && Quality == P.JPEG_QUALITY && Space == P.JPEG_COLORSPACE && Dct == P.JPEG_DCTMETHOD &&
      CB2->Checked() == P.JPEG_OPTIMALHUFFMAN && Smooth == P.JPEG_SMOOTH && CB3->Checked() == P.JPEG_PROGRESSIVE) {
    F->Button4->SetEnabled(true);
    return;
  }
  P.JPEG_QUALITY = Quality;
  P.JPEG_COLORSPACE = Space;
  P.JPEG_DCTMETHOD = Dct;
  P.JPEG_OPTIMALHUFFMAN = CB2->Checked();
  P.JPEG_SMOOTH = Smooth;
  P.JPEG_PROGRESSIVE = CB3->Checked();
  // The quality is already stored at this point, so the box's own change handler finds it equal
  // and the two do not call each other endlessly.
  if (Sender != E22 && !FQualityTyped) E22->SetText(IntToStr(Quality));
  F->Changed(Sender != TB13);
}

// Keeps compression and photometric choice compatible: the box the user changed wins, and the
// other one is moved to a value that goes with it. An edit in a text or number box leaves both as
// they are.
void TIOPreviewsPages::TiffChange(TObject* Sender) {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  // Setting the boxes below can call this handler again, so it is muted until both hold their
  // final items.
  F->FReady = false;
  Integer Comp = std::max(ComB2->ItemIndex(), 0), Photo = std::max(ComB3->ItemIndex(), 0);
  if (Sender == ComB3) {
    // Bilevel images use the fax codings and other images do not: WHITEISZERO chosen with LZW
    // switches to CCITT1D, and RGB chosen with G4FAX switches to uncompressed.
    if (IsBilevel(Photo) && !IsFax(Comp)) Comp = 1;
    else if (!IsBilevel(Photo) && IsFax(Comp)) Comp = 0;
    // JPEG goes only with RGB, so changing from RGB to CMYK drops it for uncompressed.
    if (Comp == kItemJPEG && Photo != kItemRGB) Comp = 0;
  } else if (Sender == ComB2) {
    // The reverse case: G4FAX chosen with RGB switches to WHITEISZERO, and LZW chosen with a
    // bilevel item switches to RGB.
    if (IsFax(Comp) && !IsBilevel(Photo)) Photo = 0;
    else if (!IsFax(Comp) && IsBilevel(Photo)) Photo = kItemRGB;
    // Comes after the fax rule and overrides it, so JPEG ends with RGB whatever was chosen before,
    // a palette included.
    if (Comp == kItemJPEG) Photo = kItemRGB;
  }
  ComB2->SetItemIndex(Comp);
  ComB3->SetItemIndex(Photo);
  F->FReady = true;
  const TPhoto& Ph = kTiffPhoto[Photo];
  const bool NewDpi = TakeResolution(kResTIFF);
  // Compares the record values and not the items, since a single choice may have moved both boxes.
  const bool Differs = NewDpi || P.TIFF_COMPRESSION != kTiffCompression[Comp] ||
                       P.TIFF_PHOTOMETINTEPRET != Ph.Photometric || P.SAMPLESPERPIXEL != Ph.Samples ||
                       P.BITSPERSAMPLE != Ph.Bits;
  if (Differs) {
    P.TIFF_COMPRESSION = kTiffCompression[Comp];
    P.TIFF_PHOTOMETINTEPRET = Ph.Photometric;
    P.SAMPLESPERPIXEL = Ph.Samples;
    P.BITSPERSAMPLE = Ph.Bits;
  }
  // Positions and texts are stored but do not count as a difference, so editing them enables Apply
  // without a new preview.
  P.TIFF_XPOS = IEPreviewsNumber(E2->Text(), 0);
  P.TIFF_YPOS = IEPreviewsNumber(E3->Text(), 0);
  P.TIFF_DOCUMENTNAME = WideToAnsi(E4->Text());
  P.TIFF_IMAGEDESCRIPTION = WideToAnsi(E5->Text());
  P.TIFF_PAGENAME = WideToAnsi(E6->Text());
  F->Changed(Differs);
}

void TIOPreviewsPages::GifChange() {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  // Item 0 is 1 bit, so the item "16" at index 3 gives 4 bits.
  const Integer Bits = std::max(Comb5->ItemIndex(), 0) + 1;
  // Only depth and interlacing ask for a new preview; position, delay and transparency just enable
  // Apply.
  const bool Differs = Bits != P.BITSPERSAMPLE || CB5->Checked() != P.GIF_INTERLACED;
  P.BITSPERSAMPLE = Bits;
  // The GIF depths are palette depths, so there is one sample, whatever the record held before.
  P.SAMPLESPERPIXEL = 1;
  P.GIF_XPOS = IEPreviewsNumber(E10->Text(), 0);
  P.GIF_YPOS = IEPreviewsNumber(E11->Text(), 0);
  P.GIF_DELAYTIME = IEPreviewsNumber(E12->Text(), 0);
  P.GIF_TRANSPARENT = CB4->Checked();
  P3->SetEnabled(P.GIF_TRANSPARENT);
  P.GIF_INTERLACED = CB5->Checked();
  F->Changed(Differs);
}

void TIOPreviewsPages::BmpChange() {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  const Integer Item = std::max(Comb7->ItemIndex(), 0);
  const Byte Comp = Comb6->ItemIndex() > 0 ? 1 : 0;
  const bool NewDpi = TakeResolution(kResBMP);
  // Must be worked out before the assignments below, after which the fields would equal the
  // controls and no preview would run. The PCX, PNG and TGA handlers keep the same order.
  const bool Differs = NewDpi || P.BITSPERSAMPLE != kBmpDepth[Item].Bits ||
                       P.SAMPLESPERPIXEL != kBmpDepth[Item].Samples || P.BMP_HANDLETRANSPARENCY != (Item == 4) ||
                       P.BMP_COMPRESSION != Comp;
  P.BITSPERSAMPLE = kBmpDepth[Item].Bits;
  P.SAMPLESPERPIXEL = kBmpDepth[Item].Samples;
  P.BMP_HANDLETRANSPARENCY = Item == 4;
  P.BMP_COMPRESSION = Comp;
  F->Changed(Differs);
}

void TIOPreviewsPages::PcxChange() {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  const Integer Item = std::max(Comb9->ItemIndex(), 0);
  const Byte Comp = Comb8->ItemIndex() > 0 ? 1 : 0;
  const bool NewDpi = TakeResolution(kResPCX);
  // Item 1, "16", means 4 bits with one sample; item 3, "16M", means 8 bits with three.
  const bool Differs = NewDpi || P.BITSPERSAMPLE != kPcxDepth[Item].Bits ||
                       P.SAMPLESPERPIXEL != kPcxDepth[Item].Samples || P.PCX_COMPRESSION != Comp;
  P.BITSPERSAMPLE = kPcxDepth[Item].Bits;
  P.SAMPLESPERPIXEL = kPcxDepth[Item].Samples;
  P.PCX_COMPRESSION = Comp;
  F->Changed(Differs);
}

// The background colour is not read here, as SwatchClick stores it directly.
void TIOPreviewsPages::PngChange() {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  const Integer Item = std::max(Comb10->ItemIndex(), 0);
  const Byte Filter = static_cast<Byte>(std::max(Comb11->ItemIndex(), 0));
  const Integer Comp = std::max(Comb12->ItemIndex(), 0);
  const bool Differs = P.BITSPERSAMPLE != kPngDepth[Item].Bits || P.SAMPLESPERPIXEL != kPngDepth[Item].Samples ||
                       P.PNG_INTERLACED != CB6->Checked() || P.PNG_FILTER != Filter || P.PNG_COMPRESSION != Comp;
  P.BITSPERSAMPLE = kPngDepth[Item].Bits;
  P.SAMPLESPERPIXEL = kPngDepth[Item].Samples;
  P.PNG_INTERLACED = CB6->Checked();
  P.PNG_FILTER = Filter;
  P.PNG_COMPRESSION = Comp;
  F->Changed(Differs);
}

void TIOPreviewsPages::TgaChange() {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  const Integer Item = std::max(Comb14->ItemIndex(), 0);
  const bool Differs = P.BITSPERSAMPLE != kPngDepth[Item].Bits || P.SAMPLESPERPIXEL != kPngDepth[Item].Samples ||
                       P.TGA_COMPRESSED != CB1->Checked();
  P.BITSPERSAMPLE = kPngDepth[Item].Bits;
  P.SAMPLESPERPIXEL = kPngDepth[Item].Samples;
  P.TGA_COMPRESSED = CB1->Checked();
  // The two texts are stored without a part in the comparison, so typing in them makes no preview.
  P.TGA_IMAGENAME = WideToAnsi(E13->Text());
  P.TGA_DESCRIPTOR = WideToAnsi(E14->Text());
  F->Changed(Differs);
}

void TIOPreviewsPages::J2000RateChange() {
  if (!F->FReady) return;
  // An unreadable box counts as rate 1.0; the rate stays at least 0.001.
  const Integer Milli = std::clamp(IEPreviewsNumber(E15->Text(), 1000), 1, 1000);
  // Comparing in thousandths ends the echo when J2000Change writes the bar's value into the box.
  if (Milli != static_cast<Integer>(Round(W().J2000_RATE * 1000))) {
    TB1->SetPosition(Milli);
    J2000Change(E15);
  }
}

void TIOPreviewsPages::J2000Change(TObject* Sender) {
  if (!F->FReady) return;
  TIOParamsVals& P = W();
  const Integer Item = std::max(Comb15->ItemIndex(), 0);
  // The rate is derived by division below, and this floor keeps it at 0.001 or more even if the
  // bar stands at 0.
  const Integer Milli = std::max(TB1->Position(), 1);
  if (Milli == Round(P.J2000_RATE * 1000) && P.J2000_COLORSPACE == kJ2000[Item].ColorSpace &&
      P.SAMPLESPERPIXEL == kJ2000[Item].Samples) {
    F->Button4->SetEnabled(true);
    return;
  }
  // A position of 250 gives a rate of 0.25. It is stored before the box gets its text, so the
  // box's handler sees an equal value and stops.
  P.J2000_RATE = Milli / 1000.0;
  P.SAMPLESPERPIXEL = kJ2000[Item].Samples;
  P.J2000_COLORSPACE = kJ2000[Item].ColorSpace;
  P.BITSPERSAMPLE = 8;
  if (Sender != E15) E15->SetText(IntToStr(Milli));
  F->Changed(Sender != TB1);
}

// Copies only the fields of one page, so the options of other formats stay as they were in the
// caller's record. A new option needs a line here as well as in Load and its change handler, or OK
// drops it.
void TIOPreviewsPages::Write(Integer Page, TIOParamsVals& R) {
  const TIOParamsVals& P = W();
  // The page's resolutions only where the application lets them be edited.
  for (Integer r = 0; r < 4; ++r)
    if (kResPage[r] == Page && P.DPIEditing) {
      // The values come from FDpi, since the handlers keep resolution edits there and not in the
      // working copy. For BMP, r is 2 and the page is 3.
      R.SetDpiX(FDpi[r][0]);
      R.SetDpiY(FDpi[r][1]);
    }
  switch (Page) {
    // No depth is copied, since this page expresses the colour choice through JPEG_COLORSPACE
    // alone.
    case 0:
      R.JPEG_QUALITY = P.JPEG_QUALITY;
      R.JPEG_COLORSPACE = P.JPEG_COLORSPACE;
      R.JPEG_DCTMETHOD = P.JPEG_DCTMETHOD;
      R.JPEG_OPTIMALHUFFMAN = P.JPEG_OPTIMALHUFFMAN;
      R.JPEG_SMOOTH = P.JPEG_SMOOTH;
      R.JPEG_PROGRESSIVE = P.JPEG_PROGRESSIVE;
      break;
    case 1:
      R.TIFF_COMPRESSION = P.TIFF_COMPRESSION;
      R.SetImageIndex(P.IMAGEINDEX);
      R.TIFF_PHOTOMETINTEPRET = P.TIFF_PHOTOMETINTEPRET;
      R.TIFF_XPOS = P.TIFF_XPOS;
      R.TIFF_YPOS = P.TIFF_YPOS;
      R.TIFF_DOCUMENTNAME = P.TIFF_DOCUMENTNAME;
      R.TIFF_IMAGEDESCRIPTION = P.TIFF_IMAGEDESCRIPTION;
      R.TIFF_PAGENAME = P.TIFF_PAGENAME;
      R.TIFF_PAGENUMBER = P.TIFF_PAGENUMBER;
      R.TIFF_PAGECOUNT = P.TIFF_PAGECOUNT;
      // Samples and bits go together with the photometric value, because TiffChange chose the
      // three as one row of kTiffPhoto.
      R.SAMPLESPERPIXEL = P.SAMPLESPERPIXEL;
      R.BITSPERSAMPLE = P.BITSPERSAMPLE;
      break;
    case 2:
      R.SetImageIndex(P.IMAGEINDEX);
      R.GIF_XPOS = P.GIF_XPOS;
      R.GIF_YPOS = P.GIF_YPOS;
      R.GIF_DELAYTIME = P.GIF_DELAYTIME;
      R.GIF_TRANSPARENT = P.GIF_TRANSPARENT;
      // This colour and GIF_BACKGROUND were put into the working copy by SwatchClick, not by
      // GifChange.
      R.GIF_TRANSPCOLOR = P.GIF_TRANSPCOLOR;
      R.GIF_INTERLACED = P.GIF_INTERLACED;
      R.GIF_BACKGROUND = P.GIF_BACKGROUND;
      R.BITSPERSAMPLE = P.BITSPERSAMPLE;
      break;
    case 3:
      R.BMP_COMPRESSION = P.BMP_COMPRESSION;
      R.BITSPERSAMPLE = P.BITSPERSAMPLE;
      R.SAMPLESPERPIXEL = P.SAMPLESPERPIXEL;
      R.BMP_HANDLETRANSPARENCY = P.BMP_HANDLETRANSPARENCY;
      break;
    case 4:
      R.PCX_COMPRESSION = P.PCX_COMPRESSION;
      R.BITSPERSAMPLE = P.BITSPERSAMPLE;
      R.SAMPLESPERPIXEL = P.SAMPLESPERPIXEL;
      break;
    case 5:
      R.BITSPERSAMPLE = P.BITSPERSAMPLE;
      R.SAMPLESPERPIXEL = P.SAMPLESPERPIXEL;
      R.PNG_BACKGROUND = P.PNG_BACKGROUND;
      R.PNG_INTERLACED = P.PNG_INTERLACED;
      R.PNG_FILTER = P.PNG_FILTER;
      R.PNG_COMPRESSION = P.PNG_COMPRESSION;
      break;
    case 6:
      R.BITSPERSAMPLE = P.BITSPERSAMPLE;
      R.SAMPLESPERPIXEL = P.SAMPLESPERPIXEL;
      R.TGA_BACKGROUND = P.TGA_BACKGROUND;
      R.TGA_COMPRESSED = P.TGA_COMPRESSED;
      R.TGA_IMAGENAME = P.TGA_IMAGENAME;
      R.TGA_DESCRIPTOR = P.TGA_DESCRIPTOR;
      break;
    case 7:
      // Fixed at 8 because J2000Change sets the depth only on an edit; when OK is pressed on an
      // untouched page, the working copy still has the depth it was loaded with.
      R.BITSPERSAMPLE = 8;
      R.SAMPLESPERPIXEL = P.SAMPLESPERPIXEL;
      R.J2000_COLORSPACE = P.J2000_COLORSPACE;
      R.J2000_RATE = P.J2000_RATE;
      break;
    default:
      break;
  }
}
