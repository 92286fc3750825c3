// The eight format pages of the save-parameters dialog: their controls, how
// they load from the working copy, the coupling between them, and what OK
// writes back for each.
#pragma once

#include <functional>

#include "browse/iopreviews.h"
#include "controls/frames/fcpanel.h"

class TIOPreviewsPages {
 public:
  explicit TIOPreviewsPages(TfIOPreviews* AForm);
  void ApplyLanguage(TMsgLanguage Language);
  // The controls of every page from the working copy; the load rules that
  // adjust it (a TIFF photometric chosen for another format) apply to the
  // active page (0 JPEG .. 7 JPEG 2000).
  void Load(Integer ActivePage);
  void ClearResolutions();
  // The active page's fields (Page: 0 JPEG .. 7 JPEG 2000) into Record.
  void Write(Integer Page, TIOParamsVals& Record);

  // JPEG
  TEdit* E22 = nullptr;
  TScrollBar* TB13 = nullptr;
  TComboBox* ComB13 = nullptr;
  TComboBox* ComB1 = nullptr;
  TEdit* E23 = nullptr;
  TUpDown* E23UD = nullptr;
  TCheckBox* CB2 = nullptr;
  TCheckBox* CB3 = nullptr;
  // TIFF
  TComboBox* ComB2 = nullptr;
  TComboBox* ComB3 = nullptr;
  TEdit* E2 = nullptr;
  TEdit* E3 = nullptr;
  TEdit* E4 = nullptr;
  TEdit* E5 = nullptr;
  TEdit* E6 = nullptr;
  // GIF
  TComboBox* Comb5 = nullptr;
  TCheckBox* CB4 = nullptr;
  TCheckBox* CB5 = nullptr;
  TEdit* E10 = nullptr;
  TEdit* E11 = nullptr;
  TEdit* E12 = nullptr;
  // BMP, PCX
  TComboBox* Comb6 = nullptr;
  TComboBox* Comb7 = nullptr;
  TComboBox* Comb8 = nullptr;
  TComboBox* Comb9 = nullptr;
  // PNG
  TComboBox* Comb10 = nullptr;
  TCheckBox* CB6 = nullptr;
  TComboBox* Comb11 = nullptr;
  TComboBox* Comb12 = nullptr;
  // TGA
  TComboBox* Comb14 = nullptr;
  TCheckBox* CB1 = nullptr;
  TEdit* E13 = nullptr;
  TEdit* E14 = nullptr;
  // Colour swatches: PNG background, GIF transparent colour and background, TGA background.
  TFcPanel* P1 = nullptr;
  TFcPanel* P3 = nullptr;
  TFcPanel* P4 = nullptr;
  TFcPanel* P5 = nullptr;
  // Resolution boxes of the JPEG, TIFF, BMP and PCX pages (horizontal,
  // vertical), shown only with the record's DPIEditing.
  TEdit* E_JPEG_DPIX = nullptr;
  TEdit* E_JPEG_DPIY = nullptr;
  TEdit* E_TIFF_DPIX = nullptr;
  TEdit* E_TIFF_DPIY = nullptr;
  TEdit* E_BMP_DPIX = nullptr;
  TEdit* E_BMP_DPIY = nullptr;
  TEdit* E_PCX_DPIX = nullptr;
  TEdit* E_PCX_DPIY = nullptr;
  // JPEG 2000
  TEdit* E15 = nullptr;
  TScrollBar* TB1 = nullptr;
  TComboBox* Comb15 = nullptr;

 private:
  TLabel* NewLabel(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y);
  TComboBox* NewCombo(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y, Integer W,
                      std::initializer_list<const char16_t*> Items);
  TEdit* NewEdit(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y, Integer W, bool Number,
                 Integer MaxLength = 0);
  TCheckBox* NewCheck(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y);
  TScrollBar* NewBar(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y, Integer Max);
  TFcPanel* NewSwatch(TTabSheet* Sheet, const char16_t* Name, Integer X, Integer Y);
  // The colour of a swatch chosen from the working colour map (with Count
  // colours) when there is one, else from the colour dialog; false when
  // nothing was chosen.
  bool ChooseColor(TFcPanel* Swatch, Integer Count, bool MapOnly);
  void SwatchClick(TFcPanel* Swatch);
  // The two resolution boxes of a page and their labels, in one row at Y or, with
  // Column, one under the other at the right from Y; Change runs on an edit.
  void NewDpiBoxes(TTabSheet* Sheet, Integer Res, const char16_t* LabelX, const char16_t* LabelY, Integer Y,
                   const std::function<void(TObject*)>& Change, bool Column = false);
  // Page Res's boxes into its working resolution; true when that changed it.
  bool TakeResolution(Integer Res);

  void JpegTextChange(TObject* Sender);
  void JpegChange(TObject* Sender);
  void TiffChange(TObject* Sender);
  void GifChange();
  void BmpChange();
  void PcxChange();
  void PngChange();
  void TgaChange();
  void J2000RateChange();
  void J2000Change(TObject* Sender);

  TfIOPreviews* F;
  TMsgLanguage FLanguage = msSystem;
  // The working resolutions of the JPEG, TIFF, BMP and PCX pages (x, y) and
  // their boxes and labels.
  Integer FDpi[4][2] = {};
  // The quality typed into its box moves the bar; the bar then leaves the
  // box as typed (an emptied box would read 50 at once, and a digit typed
  // after it 100).
  bool FQualityTyped = false;
  TEdit* FDpiBox[4][2] = {};
  TLabel* FDpiLabel[4][2] = {};
  TIOParamsVals& W() { return F->Working(); }
};

// Whole-number text of a box, or Default when it holds none.
Integer IEPreviewsNumber(const WideString& Text, Integer Default);
