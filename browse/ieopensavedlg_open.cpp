// The open dialog's preview: the selected file shown in the single view or,
// frame by frame, in the grid, with its information in five labels.
#include <algorithm>

#include "browse/ieopensavedlg.h"
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/formats/imagecounts.h"
#include "imaging/io/iedpi.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ievect.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"

namespace ieopensavedlg_open {
namespace {

// Extensions that always open frame by frame.
constexpr const char16_t* kMediaExtensions[] = {u"mpg", u"mpeg", u"wmv", u"avi"};
// Indexed by the zoom combo's row, so the two must keep the same order; 0 stands for fitting the
// picture to the view, the rest are percentages.
constexpr Integer kZoomValues[] = {0, 25, 50, 75, 100, 125, 150, 175, 200, 300, 400};

// Gives the extension without its dot; an empty one is returned before substr(1), which needs at
// least the dot to skip.
WideString ExtOf(const WideString& Name) {
  const WideString Ext = IEFileExtWithDot(Name);
  return Ext.empty() ? Ext : Ext.substr(1);
}

}  // namespace
}  // namespace ieopensavedlg_open

using namespace ieopensavedlg_open;

WideString IEColorsText(Integer BitsPerSample, Integer SamplesPerPixel, TMsgLanguage Language) {
  // Widened before multiplying so that the product cannot overflow an Integer.
  const int64_t Bits = int64_t(BitsPerSample) * SamplesPerPixel;
  WideString Count;
  // Four samples of 8 bits count as 24 bits of colour, so the text reads 16777216 beside "32 bit";
  // without this case it would read 2^32. Three samples of 8 reach the last branch and give the
  // same number, 1 << 24, while three of 16 give 2^48. A negative product is raised to 0 there,
  // since a shift by a negative amount is undefined.
  if (SamplesPerPixel == 4 && BitsPerSample == 8)
    Count = u"16777216";
  else if (Bits >= 32 || (SamplesPerPixel == 3 && BitsPerSample == 16))
    // Beyond what a 32-bit count holds the count is written as a power.
    Count = u"2^" + IntToStr(Bits);
  else
    Count = IntToStr(int64_t(1) << std::max<int64_t>(Bits, 0));
  return Count + u" " + IEGetMessage(59, Language) + u" (" + IntToStr(Bits) + u" " + IEGetMessage(144, Language) +
         u")";
}

WideString IEFileSizeText(std::optional<int64_t> Size, TMsgLanguage Language) {
  // An unknown size gives no text at all, while a known size of 0 still reads as 0 in the byte
  // form.
  if (!Size) return {};
  const WideString Head = IEGetMessage(127, Language) + u": ";
  // Whole division drops the remainder: 1023 is written in bytes, 1024 and 2047 both as 1 KB.
  if (*Size >= 1024) return Head + IntToStr(*Size / 1024) + u" " + IEGetMessage(147, Language);
  return Head + IntToStr(*Size) + u" " + IEGetMessage(145, Language);
}

void TOpenZiduzUvDialog::SetPreviewBorderStyle(TIEDBorderStyle Value) {
  FPreviewBorderStyle = Value;
  static constexpr TIEBackgroundStyle kStyles[] = {iebsSolid, iebsCropped, iebsCropShadow, iebsSoftShadow};
  // The enum's order is the index into kStyles; a value past the last style is held at index 3.
  FView->SetBackgroundStyle(kStyles[std::min<Integer>(Value, 3)]);
  FView->SetBorderStyle(Value == iepsDefault ? bsSingle : bsNone);
}

TResampleFilter TOpenZiduzUvDialog::ZoomFilter() const { return FView->ZoomFilter(); }
void TOpenZiduzUvDialog::SetZoomFilter(TResampleFilter Value) { FView->SetZoomFilter(Value); }

// One bar serves both the view and the grid: it is moved into whichever loads and starts again
// from 0. Repaint draws it at once, because the load that follows keeps the message loop from
// doing so.
void TOpenZiduzUvDialog::ShowProgressOn(TWinControl* Loader) {
  if (!Loader) {
    FProgressBar->SetVisible(false);
    return;
  }
  FProgressBar->SetParent(Loader);
  FProgressBar->SetPosition(0);
  FProgressBar->SetVisible(true);
  FProgressBar->Repaint();
}

void TOpenZiduzUvDialog::MoveProgress(Integer Percent) {
  // Progress counts only between ShowProgressOn with a loader and ShowProgressOn(nullptr); reports
  // outside that span are dropped.
  if (!FProgressBar->Visible()) return;
  FProgressBar->SetPosition(Percent);
  FProgressBar->Repaint();
}

void TOpenZiduzUvDialog::ShowPreviewForm() {
  // Owned by the component while it shows, freed as soon as it closes.
  std::unique_ptr<TForm> Form(new TForm(this));
  TForm* F = Form.get();
  F->SetName(u"PreviewForm");
  F->SetCaption(GetFilePath());
  F->SetBorderStyle(bsSizeToolWin);
  // Lets the form see keys before the focused view does, so Escape (27) closes it wherever the
  // focus is.
  F->SetKeyPreview(true);
  F->OnKeyPress = [F](TObject*, WideChar& Key) {
    if (Key == 27) F->Close();
  };
  F->SetPosition(poScreenCenter);
  auto* V = new TZiduzUvVect(F);
  V->SetName(u"ZiduzUvView");
  V->SetParent(F);
  V->SetAlign(alClient);
  V->SetCursor(crDefault);
  V->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  V->SetEnableAlphaChannel(true);
  V->SetCenter(true);
  V->SetScrollBars(ssBoth);
  // PreviewFile shows either the view or the grid, so visibility tells which one holds the
  // picture. The grid may have no bitmap to give; the form then opens without a picture.
  if (FView->Visible()) {
    V->GetIEBitmap()->Assign(FView->GetIEBitmap());
  } else if (TIEBitmap* Frame = FGrid->GetIEBitmap()) {
    V->GetIEBitmap()->Assign(Frame);
  }
  V->Update();
  // As large as the picture, within the screen; never below 100 pixels.
  const Integer PW = V->GetIEBitmap()->Width(), PH = V->GetIEBitmap()->Height();
  // Between the limits the client area is sized, so the window frame adds to the picture's size;
  // at the limits the whole window is sized. On a screen 1920 wide, a picture of 80 gives a window
  // of 100, one of 640 a client area of 640, and one of 3000 a window of 1920. The height follows
  // the same steps.
  if (PW <= 100)
    F->SetWidth(100);
  else if (PW < Screen->Width())
    F->SetClientWidth(PW);
  else
    F->SetWidth(Screen->Width());
  if (PH <= 100)
    F->SetHeight(100);
  else if (PH < Screen->Height())
    F->SetClientHeight(PH);
  else
    F->SetHeight(Screen->Height());
  GtShowDialogForm(F);
}

void TOpenZiduzUvDialog::SetAlwaysAnimate(bool Value) {
  FAlwaysAnimate = Value;
  // Playing needs the grid, which PreviewFile picks only with FShowAllFrames set. Turning
  // AlwaysAnimate off again leaves FShowAllFrames on.
  if (Value) FShowAllFrames = true;
}

// Reads FTotalFrames and FFileSize as well as Params, so a caller must bring both up to date for
// the current file first.
void TOpenZiduzUvDialog::ShowInfo(TIOParamsVals* Params) {
  if (!Params) {
    for (TLabel* L : {FPicLabel1, FPicLabel2, FPicLabel3, FInfoLabel1, FInfoLabel2}) L->SetCaption(u"");
    return;
  }
  const TMsgLanguage Lang = MsgLanguage();
  // A caller's own loading may leave only the size it loaded.
  const bool Original = !OnPreviewFile && Params->ORIGINALWIDTH > 0 && Params->ORIGINALHEIGHT > 0;
  // The preview may be loaded smaller than the file's picture, so the original size is preferred
  // over the loaded one.
  const Integer W = Original ? Params->ORIGINALWIDTH : Params->WIDTH;
  const Integer H = Original ? Params->ORIGINALHEIGHT : Params->HEIGHT;
  WideString Size = W > 0 && H > 0 ? IntToStr(W) + u" x " + IntToStr(H) + u" " + IEGetMessage(142, Lang) : WideString();
  if (FTotalFrames > 1) Size += u", " + IntToStr(FTotalFrames) + u" " + IEGetMessage(143, Lang);
  FPicLabel1->SetCaption(Trim(Size));
  FPicLabel3->SetCaption(IntToStr(Params->DPIX) + u" x " + IntToStr(Params->DPIY) + u" " + IEGetMessage(146, Lang));
  FPicLabel2->SetCaption(IEColorsText(Params->BITSPERSAMPLE, Params->SAMPLESPERPIXEL, Lang));
  FInfoLabel2->SetCaption(IEFileSizeText(FFileSize, Lang));
  FInfoLabel1->SetCaption(Params->GetFileTypeStr());
}

void TOpenZiduzUvDialog::ApplyZoom() {
  // There may be no combo, and its index is -1 while no row is chosen; the view then keeps its
  // zoom.
  if (!FZoomCombo || FZoomCombo->ItemIndex() < 0 || !FView) return;
  // Row 0 gives 0 (fit), row 4 gives 100, and rows past 10 are held at 400.
  const Integer Value = kZoomValues[std::min<Integer>(FZoomCombo->ItemIndex(), 10)];
  if (Value == 0) {
    FView->SetAutoFit(true);
    FView->Update();
  } else {
    FView->SetAutoFit(false);
    FView->SetZoom(Value);
  }
}

void TOpenZiduzUvDialog::Play() {
  // The button's state is the request: code that starts playing must press the button before
  // calling Play.
  const bool Down = FPlayButton->Down();
  if (Down && FGrid->GetImageCount() == 0) {
    // Nothing to play: the grid and the buttons stay as they are.
    FPlayButton->SetDown(false);
    return;
  }
  if (Down && !FPlaySized) {
    // While it plays, one frame fills the grid: a cell as large as its
    // client area (the grid less its edges), without gaps.
    FPlaySized = true;
    FGrid->SetHorizBorder(0);
    FGrid->SetVertBorder(0);
    // An edge is taken off at both sides: a grid 400 wide with edges of 2 gets cells 396 wide.
    FGrid->SetThumbWidth(FGrid->Width() - 2 * GetSystemMetrics(SM_CXEDGE));
    FGrid->SetThumbHeight(FGrid->Height() - 2 * GetSystemMetrics(SM_CYEDGE));
  }
  if (Down)
    FGrid->SetPlaying(true);
  else
    StopPlaying();
  // Comes after StopPlaying, which leaves the preview button alone; Play itself enables it again.
  FPreviewButton->SetEnabled(!Down);
}

void TOpenZiduzUvDialog::StopPlaying() {
  FPlayButton->SetDown(false);
  FGrid->SetPlaying(false);
  // Cells are restored only if Play enlarged them, so calling this on a grid that is not playing
  // does not touch their size.
  if (!FPlaySized) return;
  // Stopped, the frames show as the cells they were.
  FPlaySized = false;
  SizeGridCells();
}

void TOpenZiduzUvDialog::SizeGridCells() {
  FGrid->SetThumbWidth(ScaleBy(175));
  FGrid->SetThumbHeight(ScaleBy(189));
  FGrid->SetHorizBorder(4);
  FGrid->SetVertBorder(4);
}

void TOpenZiduzUvDialog::ClearPreview() {
  ShowInfo(nullptr);
  FPreviewButton->SetEnabled(false);
  if (FZoomCombo) FZoomCombo->SetEnabled(false);
  FView->Blank();
  FView->SetBackground(clBtnFace);
  // Before the grid is emptied, so playing has ended and the cells have their normal size for the
  // next file.
  StopPlaying();
  FGrid->Clear();
  FPlayButton->SetEnabled(false);
}

void TOpenZiduzUvDialog::PreviewCheckClick() {
  if (FPreviewCheck->Checked()) return DoSelectionChange();
  ShowInfo(nullptr);
  FView->Blank();
  FView->SetBackground(clBtnFace);
  FView->SetZoom(100);
  FGrid->Clear();
  FPreviewButton->SetEnabled(false);
  if (FZoomCombo) FZoomCombo->SetEnabled(false);
}

// Takes one of three paths: parameters only when the preview box is unchecked, the grid for
// multi-frame files, otherwise the single view. An empty name, a missing file, a shortcut or an
// aborted load gives false.
bool TOpenZiduzUvDialog::PreviewFile(const WideString& Name) {
  // Shortcuts are not previewed (the extension compared with its case).
  if (Name.empty() || !FileExists(Name) || IEFileExtWithDot(Name) == u".lnk") return false;
  // Set before the paths part, as each of them ends in ShowInfo, which prints it.
  FFileSize = IEGetFileSize(Name);
  TZiduzUvIO* Io = FView->GetIO();
  if (!FPreviewCheck->Checked()) {
    // Information only: the parameters, no pixels.
    FView->SetBackground(clBtnFace);
    FView->Clear();
    FView->Blank();
    FView->Repaint();
    if (OnPreviewFile)
      OnPreviewFile(this, FView, Name, true);
    else
      Io->ReadParamsFromFile(Name);
    // Resets the count left by an earlier file, so no frame count is added to the size text.
    FTotalFrames = 1;
    ShowInfo(Io->Params().FILETYPE != 0 ? &Io->Params() : nullptr);
    return true;
  }
  FView->Clear();
  FView->SetBackground(clBtnFace);
  FView->Blank();
  FView->Repaint();
  StopPlaying();
  FGrid->Clear();
  FGrid->Repaint();
  // Hides the bar on every way out, including the early return after an aborted load and an
  // exception; hiding it twice does no harm.
  struct THideProgress {
    TOpenZiduzUvDialog* Self;
    ~THideProgress() { Self->ShowProgressOn(nullptr); }
  } HideProgress{this};
  const WideString Ext = LowerCase(ExtOf(Name));
  const TIEFileType Type = IEFindFileFormat(Name, false);
  const bool Media = std::any_of(std::begin(kMediaExtensions), std::end(kMediaExtensions),
                                 [&](const char16_t* E) { return Ext == E; });
  // The type is tested before frames are counted, so a file is opened for counting only when its
  // format calls for it. A GIF, TIFF or DICOM file with one frame goes to the single view; AVI,
  // DCX and the media extensions go to the grid without a count.
  const bool Multi = FShowAllFrames && (Type == ieftAVI || (Type == ieftGIF && IECountGIFFramesOfFile(Name) > 1) ||
                                        (Type == ieftTIFF && IECountTIFFImagesOfFile(Name) > 1) ||
                                        Type == ieftDCX || Media ||
                                        (Type == ieftDICOM && IEGetFileImageCount(Name) > 1));
  if (Multi) {
    SizeGridCells();
    FPlayButton->SetEnabled(true);
    if (FZoomCombo) FZoomCombo->SetEnabled(false);
    FGrid->SetVisible(true);
    FView->SetVisible(false);
    ShowProgressOn(FGrid);
    TZiduzUvMIO* Mio = FGrid->GetZiduzUvMIO();
    Mio->AutoAdjustDPI = FAutoAdjustDPI;
    Mio->FilteredAdjustDPI = FFilteredAdjustDPI;
    if (OnPreviewFile)
      OnPreviewFile(this, FGrid, Name, false);
    else if (Type == ieftGIF)
      Mio->LoadFromFile(Name);
    else
      FGrid->FillFromFile(Name);
    FTotalFrames = Mio->GetFrameParamsCount();
    FSelectedIndex = 0;
    if (FGrid->GetImageCount() > 0) FGrid->SetSelectedImage(0);
    FPreviewButton->SetEnabled(true);
    // A file that gave no frames has nothing to play.
    FPlayButton->SetEnabled(FGrid->GetImageCount() > 0);
    if (FTotalFrames > 0) ShowInfo(Mio->GetFrameParams(0));
    // Must follow the enabling of the preview button above, because Play disables it while frames
    // run. Other multi-frame files, such as TIFF pages, wait for the user.
    if (FAlwaysAnimate && FGrid->GetImageCount() > 0 && (Ext == u"avi" || Ext == u"gif")) {
      FPlayButton->SetDown(true);
      Play();
    }
    ShowProgressOn(nullptr);
    ApplyZoom();
    return true;
  }
  FPlayButton->SetEnabled(false);
  if (FZoomCombo) FZoomCombo->SetEnabled(true);
  FView->SetVisible(true);
  FGrid->SetVisible(false);
  ShowProgressOn(FView);
  // A reference to the view's own parameters: the requests below go in before the load, and the
  // switch and ShowInfo read the results from the same object afterwards.
  TIOParamsVals& P = Io->Params();
  P.WIDTH = FView->Width();
  P.HEIGHT = FView->Height();
  P.JPEG_SCALE = 0;
  P.SetJPEGGetExifThumbnail(true);
  P.SetRAWGetExifThumbnail(true);
  P.RAW_HALFSIZE = true;
  Io->SetAutoAdjustDPI(FAutoAdjustDPI);
  Io->SetFilteredAdjustDPI(FFilteredAdjustDPI);
  // Objects and layers belonging to the previous file must not lie over the new picture.
  FView->RemoveAllObjects();
  FView->ClearLayers();
  if (OnPreviewFile) {
    OnPreviewFile(this, FView, Name, false);
  } else {
    Io->LoadFromFileAuto(Name);
    if (Io->Aborting()) return false;
  }
  // A caller's own loading gives no format, colours or resolution to show.
  const bool Own = !OnPreviewFile;
  FInfoLabel1->SetVisible(Own);
  FPicLabel2->SetVisible(Own && ExtendedDialog());
  FPicLabel3->SetVisible(Own && ExtendedDialog());
  // The single view also gets multi-frame files, when ShowAllFrames is off or for formats such as
  // ICO that do not go to the grid. Their frames are counted here, before ShowInfo, so the label
  // still tells how many there are.
  switch (P.FILETYPE) {
    case ieftAVI: FTotalFrames = P.AVI_FRAMECOUNT; break;
    case ieftGIF: FTotalFrames = IECountGIFFramesOfFile(Name); break;
    case ieftTIFF: FTotalFrames = IECountTIFFImagesOfFile(Name); break;
    case ieftICO: FTotalFrames = IECountICOImagesOfFile(Name); break;
    case ieftDCX: FTotalFrames = IECountDCXPagesOfFile(Name); break;
    case ieftDICOM:
    case ieftHDP: FTotalFrames = IEGetFileImageCount(Name); break;
    default: FTotalFrames = 1; break;
  }
  ShowInfo(&P);
  FPreviewButton->SetEnabled(true);
  if (FZoomCombo) FZoomCombo->SetEnabled(true);
  ShowProgressOn(nullptr);
  ApplyZoom();
  return true;
}
