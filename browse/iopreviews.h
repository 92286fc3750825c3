// The save-parameters dialog: the saving options of one format chosen on its
// page, with the picture shown as it is and as it would look once saved,
// and the size of the encoded file. The options are edited in a working
// copy; OK and Apply write those of the active page into the caller's record.
#pragma once

#include <memory>

#include "imaging/io/iepreviewsdialog.h"
#include "imaging/io/ioparams.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/forms.h"

class TZiduzUvIO;
class TZiduzUvProc;
class TZiduzUvView;

// Installs the dialog as the one the I/O companions open
// (IEShowPreviewsDialog). The browsing library's dialogs and multi-image
// component call it; a program that opens the dialog only through an I/O
// component calls it at start-up.
void IEInstallPreviewsDialog();
// The installed routine: builds the form for Request and shows it modally.
bool IEExecutePreviewsDialog(const TIEPreviewsRequest& Request);

// The page flags: 1 all pages, 2 the page of the record's file type, then one per page.
enum : Word {
  ieppAll = 1, ieppCurrent = 2, ieppJPEG = 4, ieppTIFF = 8, ieppGIF = 16, ieppBMP = 32, ieppPCX = 64,
  ieppPNG = 128, ieppTGA = 256, ieppJ2000 = 512
};

class TfIOPreviews : public TForm {
 public:
  explicit TfIOPreviews(TComponent* AOwner);
  ~TfIOPreviews() override;

  // Adds the page of the record's file type for bit 2; false when nothing is left to show.
  bool SelectPages(Word Flags);
  Word Pages() const { return FPages; }
  void ApplyLanguage(TMsgLanguage Language);
  // What the opener hands over before SelectPages: the record OK writes
  // into, the picture shown (not owned, never changed), the preview's
  // black-and-white conversion and the preview check box's first state.
  void SetParams(TIOParamsVals* Params) { FParams = Params; }
  void SetSource(TIEBitmap* Picture);
  void SetMonoConversionMode(Byte Mode) { FMonoConversionMode = Mode; }
  void SetDefaultLockPreview(bool Value) { FDefaultLockPreview = Value; }

  // Shows the pages, loads the working copy from the record and previews.
  void FormActivate();
  // The active page changed: the working copy is read again from the record.
  void PgConChange();
  // Builds the result view and the size text "L2".
  void UpdatePreview(TZiduzUvView* Target);
  // Writes the active page's working fields into the record.
  void btnOKClick();
  // The working copy (the record's fields as the pages edit them).
  TIOParamsVals& Working() { return *FWork; }
  // The pages' controls.
  class TIOPreviewsPages* PageControls() const { return FPagesUI.get(); }

  TLabel* L1 = nullptr;
  TLabel* L2 = nullptr;
  TLabel* L3 = nullptr;
  TZiduzUvView* ZiduzUv1 = nullptr;
  TZiduzUvView* ZiduzUv2 = nullptr;
  TPageControl* PgCon = nullptr;
  TCheckBox* CB_Preview = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  TButton* Button4 = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
  TBevel* Bevel1 = nullptr;
  // One sheet per format, in the order of the page bits (JPEG first).
  TTabSheet* Sheets[8] = {};

 private:
  friend class TIOPreviewsPages;
  void UpdateControls();
  void LoadFromParams();
  void ZiduzUv1ViewChange();
  void PreviewProgress(Integer Percent);
  void EditKeyPress(WideChar& Key);
  // Runs the preview when the check box asks for it, and enables Apply.
  void Changed(bool Preview);
  TTabSheet* NewSheet(const char16_t* Name, const char16_t* Caption);

  Word FPages = 0;
  bool FReady = false;
  TIOParamsVals* FParams = nullptr;
  std::unique_ptr<TIOParamsVals> FWork;
  TIEBitmap* FSource = nullptr;
  TZiduzUvIO* FIO = nullptr;
  TZiduzUvProc* FProc = nullptr;
  Byte FMonoConversionMode = 1;
  bool FDefaultLockPreview = false;
  WideString FSourceCaption, FResultCaption, FZoomCaption;
  Integer FProgressOffset = 0, FProgressSteps = 1;
  std::unique_ptr<class TIOPreviewsPages> FPagesUI;
};
