// The image open dialog and the machinery the image file dialogs share: the
// platform's file dialog run modally, its notifications turned into the
// component's events, and a preview panel and an information strip placed
// in it at the right of and under the standard controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "imaging/core/base/iedefs.h"
#include "imaging/core/messages/iemessages.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

class TOpenZiduzUvDialog;
class TIOParamsVals;
class TForm;
class TZiduzUvVect;
class TZiduzUvMView;

// A file dialog component whose dialog the component follows: OnShow once
// the dialog is laid out, OnClose when its window goes.
class TIECommonDialog : public TCommonDialog {
 public:
  explicit TIECommonDialog(TComponent* AOwner);

  // Language of every caption taken from the imaging message table.
  TMsgLanguage MsgLanguage() const { return FMsgLanguage; }
  void SetMsgLanguage(TMsgLanguage Value) { FMsgLanguage = Value; }
  // Stored only: the toolkit's dialog has no places bar to hide.
  bool ShowPlacesBar() const { return FShowPlacesBar; }
  void SetShowPlacesBar(bool Value) { FShowPlacesBar = Value; }
  // True shows the information strip under the standard controls.
  bool ExtendedDialog() const { return FExtendedDialog; }
  void SetExtendedDialog(bool Value) { FExtendedDialog = Value; }
  // The layout the next Execute asks for: "IDD_IETEMPLATE" leaves room for
  // the preview, "IDD_IETEMPLATE1" does not; empty before the first Execute.
  const WideString& TemplateName() const { return FTemplateName; }

 protected:
  WideString FTemplateName;
  TTimer* FTimer = nullptr;  // enabled while a dialog shows (save dialog only)

 private:
  TMsgLanguage FMsgLanguage = msSystem;
  bool FShowPlacesBar = true;
  bool FExtendedDialog = true;
};

// The text of the Index-th (1-based) pattern of a "Name|pattern|..." filter;
// empty when there is no such row.
WideString IEFilterPattern(const WideString& Filter, Integer Index);
// The text from the first "." of Pattern up to its first ";" (".jpg" for
// "*.jpg;*.jpeg"); empty without a dot.
WideString IEPatternFirstExt(const WideString& Pattern);
// The row of Filter whose text first holds the lower-cased extension (with
// its dot) of FileName: the "|" before that place div 2, plus 1; 1 when the
// name has no extension or the filter lacks it.
Integer FilterIndexOfExtension(const WideString& Filter, const WideString& FileName);
// The information labels' texts: "<count> Colors (<bits> bit)", the count
// written "2^n" from 32 bits on (and for 48); "File: <n> byte" or
// "File: <n div 1024> KB", empty without a size.
WideString IEColorsText(Integer BitsPerSample, Integer SamplesPerPixel, TMsgLanguage Language);
WideString IEFileSizeText(std::optional<int64_t> Size, TMsgLanguage Language);
// Paths split at "/" only: the file part of Path and its extension with the dot.
WideString IEFilePart(const WideString& Path);
WideString IEFileExtWithDot(const WideString& Path);

// The frame of the open dialog's single view: a bordered solid background,
// or no border over a cropped, shadowed or softly shadowed background.
enum TIEDBorderStyle : Byte { iepsDefault, iepsCropped, iepsCropShadow, iepsSoftShadow };

// Replaces the open dialog's own loading of the selected file: Viewer is the
// single view or the grid to fill; ParamsOnly asks for the parameters only.
using TIEFileDlgPreviewEvent =
    std::function<void(TObject* Sender, TObject* Viewer, const WideString& FileName, bool ParamsOnly)>;

class TOpenZiduzUvDialog : public TIECommonDialog {
 public:
  explicit TOpenZiduzUvDialog(TComponent* AOwner);
  ~TOpenZiduzUvDialog() override;

  bool Execute() override;
  // The filter rows of the format registry: for opening (every readable
  // format, a common row and "All Files" first, video rows) or for saving
  // (every writable format, the video for Windows row).
  WideString BuildFilter(bool ForSaving) const;

  // --- the request ------------------------------------------------------------
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions Value) { FOptions = Value; }
  const WideString& Filter() const { return FFilter; }
  void SetFilter(const WideString& Value) { FFilter = Value; }
  // While a dialog shows, the row the user chose; 0 before Execute picks the
  // row of the file name's extension.
  Integer FilterIndex() const;
  void SetFilterIndex(Integer Value) { FFilterIndex = Value; }
  const WideString& InitialDir() const { return FInitialDir; }
  // Stored without a trailing "/" (a lone "/" stays).
  void SetInitialDir(const WideString& Value);
  const WideString& Title() const { return FTitle; }
  void SetTitle(const WideString& Value) { FTitle = Value; }
  const WideString& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const WideString& Value) { FDefaultExt = Value; }
  // While a dialog shows, the name typed or selected in it.
  WideString FileName() const;
  void SetFileName(const WideString& Value) { FFileName = Value; }
  // The chosen files, full paths.
  TStrings* Files() const { return FFiles.get(); }
  bool AutoSetFilter() const { return FAutoSetFilter; }
  void SetAutoSetFilter(bool Value) { FAutoSetFilter = Value; }
  // Multi-frame files show frame by frame in the grid.
  bool ShowAllFrames() const { return FShowAllFrames; }
  void SetShowAllFrames(bool Value) { FShowAllFrames = Value; }
  // True also turns ShowAllFrames on; animations then play once selected.
  bool AlwaysAnimate() const { return FAlwaysAnimate; }
  void SetAlwaysAnimate(bool Value);
  bool AutoAdjustDPI() const { return FAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { FAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return FFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { FFilteredAdjustDPI = Value; }
  // Applied to the single view at once.
  TIEDBorderStyle PreviewBorderStyle() const { return FPreviewBorderStyle; }
  void SetPreviewBorderStyle(TIEDBorderStyle Value);
  // The single view's resampling filter, read and written on the view.
  TResampleFilter ZoomFilter() const;
  void SetZoomFilter(TResampleFilter Value);
  // The selected file's frames (1 for a single picture) and the grid's selected frame.
  Integer TotalFrames() const { return FTotalFrames; }
  Integer SelectedIndex() const { return FSelectedIndex; }
  // Fills the five information labels (nil empties them).
  void ShowInfo(TIOParamsVals* Params);
  TZiduzUvVect* PreviewView() const { return FView; }
  TZiduzUvMView* PreviewGrid() const { return FGrid; }
  TLabel* InfoLabel(Integer Index) const { return Index == 1 ? FInfoLabel1 : FInfoLabel2; }
  TLabel* PicLabel(Integer Index) const { return Index == 1 ? FPicLabel1 : Index == 2 ? FPicLabel2 : FPicLabel3; }
  TSpeedButton* PlayButton() const { return FPlayButton; }
  TSpeedButton* PreviewButton() const { return FPreviewButton; }
  TProgressBar* ProgressBar() const { return FProgressBar; }
  void PreviewCheckClick();
  // The shown picture in a window of its own, as large as the screen allows
  // (the preview button and a double click on the view).
  void ShowPreviewForm();
  // The grid plays while "PlayButton" is down, one frame filling it; a grid
  // without frames does not start.
  void Play();

  // While a dialog shows: the full path of the selection, its file part,
  // and the listed folder followed by the file-name box's text. Otherwise
  // the stored FileName.
  WideString GetFilePath() const;
  WideString GetFileSpec() const;
  WideString GetEditText() const;
  // The pattern of the row chosen last (kept after the dialog closed).
  const WideString& CurrentFilterPattern() const { return FCurrentPattern; }
  // True while the dialog shows.
  bool Showing() const { return FDialog != nullptr; }

  // --- the panels ---------------------------------------------------------------
  TPanel* InfoPanel() const { return FInfoPanel; }
  TPanel* PicturePanel() const { return FPicturePanel; }
  TButton* AdvancedButton() const { return FAdvancedButton; }
  TCheckBox* PreviewCheck() const { return FPreviewCheck; }
  TComboBox* ZoomCombo() const { return FZoomCombo; }
  // Places the advanced button left of the preview panel and makes the
  // panel as tall as the dialog's client area; runs on every resize.
  void LayoutPanels();

  TCloseQueryEvent OnCanClose;
  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnFolderChange;
  TNotifyEvent OnTypeChange;
  TNotifyEvent OnCreateCustomControls;
  TNotifyEvent OnDestroyCustomControls;
  TIEFileDlgPreviewEvent OnPreviewFile;

 protected:
  class THookedDialog;
  friend class THookedDialog;

  // Runs the dialog (Save: the save form); true when a name was confirmed.
  bool DoExecute(bool Save);
  virtual bool DoCanClose();
  virtual void DoSelectionChange();
  virtual void DoFolderChange();
  virtual void DoTypeChange();
  // Places the panels, then OnShow.
  void DoShow() override;
  void DoClose() override;
  virtual void ApplyZoom();
  // Sets the captions from the message table in MsgLanguage.
  virtual void ApplyCaptions();
  // Copies the platform dialog's chosen names into Files and FileName.
  void GetFileNames();
  // The text of the file-name box of the running dialog.
  void SetEditBoxText(const WideString& Text);

  bool FPreviewShown = true;

 private:
  void NoteTypeChange();
  // The preview of the selected file; false when it cannot be shown.
  bool PreviewFile(const WideString& Name);
  void ClearPreview();
  // The progress bar shown on the control that loads, or hidden (nil).
  void ShowProgressOn(TWinControl* Loader);
  void MoveProgress(Integer Percent);
  void NoteShown();
  Integer ScaleBy(double Value) const;
  // The grid's cells for frames side by side: 175 x 189 at 96 dpi, gaps of 4.
  void SizeGridCells();
  // Play's button up, the grid stopped and its cells as they were.
  void StopPlaying();

  TOpenOptions FOptions{ofHideReadOnly};
  WideString FFilter, FInitialDir, FTitle, FDefaultExt, FFileName;
  Integer FFilterIndex = 1;
  Integer FLiveFilterIndex = 1;
  WideString FCurrentPattern;
  bool FAutoSetFilter = true;
  bool FShowAllFrames = true, FAlwaysAnimate = false;
  bool FAutoAdjustDPI = true, FFilteredAdjustDPI = false;
  TIEDBorderStyle FPreviewBorderStyle = iepsDefault;
  bool FBusy = false;
  // Set while the grid's cell is the size of the grid, for playing.
  bool FPlaySized = false;
  Integer FTotalFrames = 0, FSelectedIndex = 0;
  std::optional<int64_t> FFileSize;
  TZiduzUvVect* FView = nullptr;
  TZiduzUvMView* FGrid = nullptr;
  std::unique_ptr<TStringList> FFiles;
  THookedDialog* FDialog = nullptr;  // while shown

  TPanel* FInfoPanel = nullptr;
  TButton* FAdvancedButton = nullptr;
  TPanel* FPicturePanel = nullptr;
  TCheckBox* FPreviewCheck = nullptr;
  TLabel* FInfoLabel1 = nullptr;
  TLabel* FInfoLabel2 = nullptr;
  TLabel* FPicLabel1 = nullptr;
  TLabel* FPicLabel2 = nullptr;
  TLabel* FPicLabel3 = nullptr;
  TSpeedButton* FPreviewButton = nullptr;
  TSpeedButton* FPlayButton = nullptr;
  TProgressBar* FProgressBar = nullptr;
  TComboBox* FZoomCombo = nullptr;
};
