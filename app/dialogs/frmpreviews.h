// The effects previews dialog: colour adjustments, filters, effects and
// colour reduction of the active picture, watched on a before/after pair of
// views. The original view holds the picture at full resolution; the result
// view holds only what the original view displays, re-processed from an
// in-memory snapshot on every change, so each step costs one screen-sized
// operation. The full-resolution operation runs on OK and "<<".
#pragma once

#include <functional>

#include "imaging/core/base/ieutils.h"
#include "imaging/core/kernels/iefilters.h"
#include "imaging/core/messages/iemessages.h"
#include "platform/ui/windows/forms.h"

class TZiduzUvView;
class TPageControl;
class TTabSheet;
class TTrackBar;
class TScrollBar;
class TEdit;
class TUpDown;
class TLabel;
class TButton;
class TCheckBox;
class TListBox;
class TGroupBox;
class THSVBox;
class TOpenDialog;
class TSaveDialog;

// The PageSet bit of each page, in page order; bit 0 shows every page.
extern const Integer PreviewPageBits[11];
// The dialog's tag of each page, in page order.
extern const Integer PreviewPageTags[11];

class TfrmPreviews : public TForm {
 public:
  explicit TfrmPreviews(TComponent* AOwner);

  // ---- state
  Integer ReduceColors = 256;
  Integer MeanR = 0, MeanG = 0, MeanB = 0;
  bool FilterEditsReady = false;
  bool MouseIsDown = false;
  bool Ready = false;
  WideString SummaryCaption;
  WideString ZoomPrefix;
  TZiduzUvView* SourceView = nullptr;
  double Gamma = 1.0, Radius = 1.0;
  Integer Brightness = 0, Contrast = 0;
  Integer Hue = 0, Saturation = 0, Luminance = 0;
  Integer RedOffset = 0, GreenOffset = 0, BlueOffset = 0;
  // Red x, red y, green x, green y, blue x, blue y.
  Integer Prism[6] = {2, 2, 0, 0, 0, 0};
  TIEFilter3x3 UserFilter{};
  Integer LightX = 0, LightY = 0, LightWidth = 0, LightHeight = 0;
  TRGB LightColor{255, 255, 255};
  Integer LightQuantity = 40;
  Integer LensX = 0, LensY = 0, LensWidth = 0, LensHeight = 0;
  double Refraction = 1.7;
  Integer WaveAmplitude = 10, WaveLength = 10, WavePhase = 0;
  bool WaveReflective = false;
  Integer MorphKind = 0, MorphWindow = 1;
  Cardinal PageSet = 0;
  bool PageSetUp[13] = {};

  // ---- controls
  TPageControl* PageControl = nullptr;
  TTabSheet *Tab1 = nullptr, *Tab2 = nullptr, *Tab3 = nullptr, *Tab4 = nullptr, *Tab5 = nullptr, *Tab6 = nullptr,
            *Tab7 = nullptr, *Tab8 = nullptr, *Tab9 = nullptr, *Tab10 = nullptr, *Tab13 = nullptr;
  TZiduzUvView *IE1 = nullptr, *IE2 = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr, *L10 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr, *btnReset = nullptr, *btnApply = nullptr, *Button6 = nullptr;
  // Brightness, contrast, gamma.
  TGroupBox* Gr11 = nullptr;
  TTrackBar *TB12 = nullptr, *TB1 = nullptr, *TB14 = nullptr;
  TEdit *E21 = nullptr, *E1 = nullptr, *E37 = nullptr;
  TLabel *L3 = nullptr, *L22 = nullptr, *L41 = nullptr;
  // HSL.
  TGroupBox* GrHSL = nullptr;
  TTrackBar *TB2 = nullptr, *TB3 = nullptr, *TB5 = nullptr;
  TEdit *E4 = nullptr, *E2 = nullptr, *E3 = nullptr;
  TLabel *L4 = nullptr, *L5 = nullptr, *L6 = nullptr;
  // RGB.
  TGroupBox* GrRGB = nullptr;
  TTrackBar *TB6 = nullptr, *TB7 = nullptr, *TB8 = nullptr;
  TEdit *E7 = nullptr, *E6 = nullptr, *E5 = nullptr;
  TLabel *L7 = nullptr, *L8 = nullptr, *L9 = nullptr;
  // Bump map.
  TGroupBox* Gr2 = nullptr;
  TEdit *E22 = nullptr, *E23 = nullptr, *E24 = nullptr, *E25 = nullptr, *E26 = nullptr;
  TUpDown *E22UD = nullptr, *E23UD = nullptr, *E24UD = nullptr, *E25UD = nullptr, *E26UD = nullptr;
  TLabel *L27 = nullptr, *L28 = nullptr, *L23 = nullptr, *L24 = nullptr, *L25 = nullptr;
  THSVBox* HSVBox2 = nullptr;
  // Gaussian blur.
  TGroupBox* Gr14 = nullptr;
  TScrollBar* SB2 = nullptr;
  TEdit* E39 = nullptr;
  TLabel* L39 = nullptr;
  // Prism.
  TGroupBox* Gr15 = nullptr;
  TEdit* PrismEdits[6] = {};  // E40 .. E45
  TUpDown* PrismUDs[6] = {};
  TLabel *L48 = nullptr, *L49 = nullptr, *L50 = nullptr;
  // Wave.
  TGroupBox* Gr6 = nullptr;
  TEdit *E32 = nullptr, *E33 = nullptr, *E34 = nullptr;
  TUpDown *E32UD = nullptr, *E33UD = nullptr, *E34UD = nullptr;
  TCheckBox* CB2 = nullptr;
  TLabel *L34 = nullptr, *L35 = nullptr, *L36 = nullptr;
  // Lens.
  TGroupBox* Gr5 = nullptr;
  TEdit *E27 = nullptr, *E28 = nullptr, *E29 = nullptr, *E30 = nullptr, *E31 = nullptr;
  TUpDown *E27UD = nullptr, *E28UD = nullptr, *E29UD = nullptr, *E30UD = nullptr, *E31UD = nullptr;
  TLabel *L32 = nullptr, *L33 = nullptr, *L29 = nullptr, *L30 = nullptr, *L31 = nullptr;
  // Morphing filters.
  TGroupBox* Gr7 = nullptr;
  TListBox* LB2 = nullptr;
  TEdit* E35 = nullptr;
  TUpDown* E35UD = nullptr;
  TLabel *L37 = nullptr, *L38 = nullptr;
  // User filter: the weight edits E8 .. E16 (Tags 0, 3, 6, 1, 4, 7, 2, 5, 8) and the divisor E20 (Tag 9).
  TGroupBox *Gr1 = nullptr, *Gr3 = nullptr;
  TEdit* FilterEdits[9] = {};
  TEdit* E20 = nullptr;
  TListBox* ListBox1 = nullptr;
  TButton *Button4 = nullptr, *Button5 = nullptr;
  TLabel* L15 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  // Decrease colour depth.
  TGroupBox* Gr13 = nullptr;
  TScrollBar* SB1 = nullptr;
  TEdit* E17 = nullptr;
  TLabel* L11 = nullptr;

  // Called by the main window before each showing.
  void LocalizeCaptions(TMsgLanguage Language);
  // "Apply to original image": the main window copies the original view into
  // the document.
  std::function<void()> OnApplyPreviews;
  // The main window's busy state around full-resolution work.
  std::function<void()> OnWait, OnFinished;

  void FormShow(TObject* Sender);
  void FormActivate(TObject* Sender);
  void PageControlChange(TObject* Sender);
  void SetDefaults(bool Reset);
  void ApplyEffect(TZiduzUvView* View);
  void RefreshPreview();
  void ApplyToOriginal();
  void ShowFilterValues();
  // Restores the snapshot, runs the page's operation on the result view.
  void Preview();
  // The dialog's tag of the active page (0 without one).
  Integer ActiveTag() const;

  void btnOKClick(TObject* Sender);
  void Button6Click(TObject* Sender);
  void btnApplyClick(TObject* Sender);
  void btnResetClick(TObject* Sender);
  void IE1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void IE1MouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void IE1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void IE1ViewChange(TObject* Sender, Integer Change);
  void IE2MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);

  // ---- change handlers of the pages (frmpreviews_pages.cpp)
  void TB1Change(TObject* Sender);
  void E1Change(TObject* Sender);
  void TB2Change(TObject* Sender);
  void E4Change(TObject* Sender);
  void TB6Change(TObject* Sender);
  void E7Change(TObject* Sender);
  void SB2Change(TObject* Sender);
  void E39Change(TObject* Sender);
  void SB1Change(TObject* Sender);
  void E17Change(TObject* Sender);
  void E22Change(TObject* Sender);
  void HSVBox2Change(TObject* Sender);
  void E27Change(TObject* Sender);
  void E32Change(TObject* Sender);
  void E35Change(TObject* Sender);
  void E40Change(TObject* Sender);
  void E8Change(TObject* Sender);
  void ListBox1Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void Button5Click(TObject* Sender);
  // Clamps an edit to its "UD" partner's range when it loses the focus.
  void EditCheck(TObject* Sender);
  // The separator the decimal edits take: that of the locale's 2.5.
  static WideChar DecimalSeparator();

 private:
  void BuildPages();
  void BuildPage2();
  // A handler stored a change: the buttons follow, the preview runs.
  void Changed(bool Something, bool ResetOnly = false);
  void StoreLight();
  struct TThreeBars {
    TTrackBar* Bars[3];
    TEdit* Edits[3];
    Integer* Values[3];
  };
  TThreeBars HSLBars();
  TThreeBars RGBBars();
  void ThreeBarsChanged(const TThreeBars& T);
  void ThreeEditsChanged(const TThreeBars& T);
  void StoreLens();
};
