// The multi-image I/O component's frame records: one parameter record per
// slot of the attached thumbnail grid, kept in step with the grid's slots
// through its bitmap-change notification.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "imaging/core/base/ieprogress.h"
#include "imaging/core/messages/iemessages.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/components.h"

class TFont;
class TIETWainParams;
class TIEView;
class TIEWia;
class TZiduzUvMView;

// The print layout the print preview edits: margins in inches, the place
// of the picture on the page (0 to 8 row by row from the top left, 4 the
// centre), the size mode (the codes of ieprint.h), a specified size in
// inches (-1 for none) and the gamma.
class TIOPrintPreviewParams : public TObject {
 public:
  double MarginTop = 1.0, MarginLeft = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
  Byte Position = 4;
  Byte Size = 1;
  double Width = -1.0, Height = -1.0;
  double Gamma = 1.0;
};

class TZiduzUvMIO : public TComponent {
 public:
  explicit TZiduzUvMIO(TComponent* AOwner);
  ~TZiduzUvMIO() override;

  TZiduzUvMView* AttachedMView() const { return FAttachedMView; }
  // Lets go of the previous grid, then follows Value and appends records
  // until there is one per slot. EInvalidCast for a view that is no grid.
  void SetAttachedMView(TIEView* Value);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The grid's bitmap-change handler: follows its last recorded change.
  void ViewChanged(TObject* Sender, bool Destroying);

  // --- frame records --------------------------------------------------------------
  // Nil when out of range.
  TIOParamsVals* GetFrameParams(Integer idx) const;
  Integer GetFrameParamsCount() const { return static_cast<Integer>(FFrames.size()); }
  // A new record with the saving options of the record at idx (of the last
  // one when idx is at the end); positions outside 0..count do nothing.
  void InsertFrameParams(Integer idx);
  void DeleteFrameParams(Integer idx);
  void MoveFrameParams(Integer From, Integer To);
  void ExchangeFrameParams(Integer A, Integer B);
  void CopyCompressionToAll();
  // DPIX or DPIY below 2 become the library's default resolution.
  static void FixDefaultDPI(TIOParamsVals* Params);
  // The grid's Update, then its picture-changed notification.
  void UpdateView();
  // OnProgress (100), then OnFinishWork.
  virtual void DoFinishWork();

  // --- loading (each frame a slot at the grid's selected index, or appended) ------
  // By extension: GIF, the TIFF family, ICO, DCX and DICOM frame by frame;
  // another readable format as one slot. Sets Aborting for an empty name.
  void LoadFromFile(const WideString& FileName);
  void LoadFromFileGIF(const WideString& FileName);
  void LoadFromFileTIFF(const WideString& FileName);
  void LoadFromFileICO(const WideString& FileName);
  void LoadFromFileDCX(const WideString& FileName);
  void LoadFromFileDICOM(const WideString& FileName);
  // GIF frames are composed as an animation shows them, on a canvas that
  // grows to hold a frame placed past the logical screen.
  void LoadFromStreamGIF(TStream* Stream);
  void LoadFromStreamTIFF(TStream* Stream);
  void LoadFromStreamICO(TStream* Stream);
  void LoadFromStreamDCX(TStream* Stream);
  void LoadFromStreamDICOM(TStream* Stream);

  // AVI frames at the rate the file states (no rate: delay 0); the first
  // frame that cannot be read ends the load.
  void LoadFromFileAVI(const WideString& FileName);
  // Video frames through the media-file player (IECreateMediaFilePlayer); a
  // source that can neither count its frames nor time them inserts nothing
  // and sets Aborting.
  void LoadFromMediaFile(const WideString& FileName);
  // Downloads the address, then loads it: multi-frame formats from memory,
  // others from a private temporary file removed afterwards.
  void LoadFromURL(const WideString& URL);
  WideString ProxyAddress, ProxyUser, ProxyPassword;

  // --- acquisition -------------------------------------------------------------------
  // The scanner settings (a multi-page owner: feeder and duplex default on).
  TIETWainParams& TWainParams() { return *FTWainParams; }
  // The image acquisition client, made on first use with this component as
  // its owner; its progress is this component's, and it goes on while
  // Aborting is not set.
  virtual TIEWia* GetWia();
  // Every page a scan delivers (all of a feeder's) becomes a slot through
  // HandleAcquiredBitmap, from the grid's selected index (or the end) on;
  // the grid is drawn once at the end and the finish reported. True when a
  // page arrived.
  bool Acquire(TIEAcquireKind Kind);
  // An acquired picture becomes a slot at the acquisition index (clamped to
  // the slots there are), delay 100; Params receives that slot's record.
  virtual void HandleAcquiredBitmap(TIEBitmap* Bitmap, TIOParamsVals*& Params);
  virtual void ResetAcquireState() { FAcquireState = 0; }
  Integer AcquireIndex = 0;
  std::function<void(TObject* Sender, Integer Index)> OnAfterAcquireBitmap;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  // The save-parameters dialog on the options of slot max(Frame, 0), over a
  // copy of the grid's selected picture (slot 0 selected when none is); a
  // negative Frame then gives every slot the options chosen. True when the
  // user accepted or OnDoPreviews handled it; false without a grid, a
  // picture or an installed dialog.
  bool DoPreviews(Integer Frame, TIEParamsDialogPages Pages);

  // --- settings ---------------------------------------------------------------------
  // The save-parameters dialog's font; set by copy.
  TFont* PreviewFont() const { return FPreviewFont.get(); }
  void SetPreviewFont(TFont* Value);
  TIOPrintPreviewParams& PrintPreviewParams() { return *FPrintPreviewParams; }
  bool SimplifiedParamsDialogs = true;
  TMsgLanguage MsgLanguage = msSystem;
  TIOPreviewsParams PreviewsParams = 0;
  bool AutoAdjustDPI = true;
  bool FilteredAdjustDPI = false;
  Byte MonoConversionMode = 1;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  bool NativePixelFormat = false;
  bool Aborting = false;
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIEDoPreviewsEvent OnDoPreviews;
  TIEIOPreviewEvent OnIOPreview;

 private:
  void Detach();
  // Reserves the grid's store for the frames after First: at most what the
  // file claims, what a file of FileBytes bytes can hold (8 bytes a frame
  // at the least; no bound when unknown) and what the read limits allow;
  // each at the size and depth the grid stores (fitted to the cell with
  // ietThumb).
  void ReserveFrames(TIEBitmap& First, int64_t Claimed, int64_t FileBytes);
  // The loop every multi-frame stream loader shares (ziduzuvmio_load.cpp).
  void LoadFrames(TStream* Stream, TIEFileType FileType);
  void LoadFileWith(const WideString& FileName, void (TZiduzUvMIO::*Loader)(TStream*));

  WideString FCurrentFileName;
  Integer FAcquireState = 0;
  std::unique_ptr<TIETWainParams> FTWainParams;
  std::unique_ptr<TIEWia> FWia;
  std::unique_ptr<TFont> FPreviewFont;
  std::unique_ptr<TIOPrintPreviewParams> FPrintPreviewParams;

  TZiduzUvMView* FAttachedMView = nullptr;
  Integer FChangeHandle = -1;
  std::vector<std::unique_ptr<TIOParamsVals>> FFrames;
};

// The delay in milliseconds of a frame of a stream of Rate / Scale frames per
// second; 0 when either is not positive.
Integer IEAVIFrameDelay(int64_t Rate, int64_t Scale);
// The extension (with its dot) of a downloaded file's temporary copy: the
// response's when it is 1 to 8 letters and digits, else the first of the
// content's format, else none.
WideString IEDownloadExtension(const WideString& ResponseText, TIEFileType ContentFormat);
