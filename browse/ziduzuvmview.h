// The thumbnail grid: an ordered list of image slots shown as a grid of equal
// cells (or one slot at a time), whose pixels live in two stores backed by
// temporary files: "ILIST" for the loaded pictures and "ICACHE" for the
// pictures already scaled to their cells.
//
// The class is implemented by concern: slots, stores, properties and the
// selection core in ziduzuvmview.cpp; cell layout, view origin, refresh and
// scroll bars in ziduzuvmview_layout.cpp; on-demand and background loading
// in ziduzuvmview_loading.cpp; painting in ziduzuvmview_paint.cpp.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/core/base/iedefs.h"
#include "imaging/core/base/ielists.h"
#include "imaging/core/base/ieprogress.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/view/iebackground.h"
#include "imaging/view/ieview.h"
#include "imaging/view/ietransitions.h"
#include "platform/base/threads.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"
#include "platform/ui/stdctrls/stdctrls.h"

class TIEVirtualImageList;
class TIOParamsVals;
struct TIEVirtualImageInfo;
class TZiduzUvIO;
class TZiduzUvMIO;
class TZiduzUvMView;

// Posted to the grid when finished background reads wait to be stored.
enum : UINT { IEM_MVIEW_LOADED = 0x0400 + 7010 };

// Splits a name of the form path "::" n (n only decimal digits, at the last
// "::"); false for any other name.
bool IEMViewSplitFrameName(const WideString& Name, WideString& Path, Integer& Frame);

// A caption shortened to fit Width on Canvas (with its current font): the
// top and info captions by their Truncation, the bottom one (Bottom) always
// keeping its end and leaving 4 pixels.
WideString IEMViewShortenCaption(const WideString& Text, Byte Truncation, TCanvas* Canvas, Integer Width, bool Bottom);

// --- enumerations and sets ------------------------------------------------------------
enum TIEStoreType : Byte { ietNormal, ietThumb };
enum TIEMDisplayMode : Byte { mdGrid, mdSingle };
enum TIEMMouseInteractItems : Byte { mmiScroll, mmiSelect };
using TIEMMouseInteract = TEnumSet<TIEMMouseInteractItems>;
enum TIEMKeyInteractItems : Byte { mkiMoveSelected };
using TIEMKeyInteract = TEnumSet<TIEMKeyInteractItems>;
enum TIEMStyle : Byte { iemsFlat, iemsACD };
enum TIESStyle : Byte { iessAround, iessACD };
enum TIEMultiSelectionOptionsItems : Byte { iemoRegion, iemoSelectOnMouseUp };
using TIEMultiSelectionOptions = TEnumSet<TIEMultiSelectionOptionsItems>;

// --- event types ----------------------------------------------------------------------
using TViewChangeEvent = std::function<void(TObject* Sender, Integer Change)>;
using TIEImageIDRequestEvent = std::function<void(TObject* Sender, Integer ID, TBitmap*& Bitmap)>;
using TIEImageIDRequestExEvent = std::function<void(TObject* Sender, Integer ID, TIEBitmap*& Bitmap)>;
using TIEImageDrawEvent = std::function<void(TObject* Sender, Integer idx, Integer Left, Integer Top, TCanvas* Canvas)>;
using TIEImageDrawEventEx =
    std::function<void(TObject* Sender, Integer idx, Integer Left, Integer Top, TBitmap* Dest, TRect& ThumbRect)>;
using TIEImageDraw2Event = std::function<void(TObject* Sender, Integer idx, Integer Left, Integer Top,
                                              const TRect& ImageRect, TCanvas* Canvas)>;
using TIEImageSelectEvent = std::function<void(TObject* Sender, Integer idx)>;
using TIEMProgressEvent = std::function<void(TObject* Sender, Integer per, Integer idx)>;
using TIEWrongImageEvent = std::function<void(TObject* Sender, TIEBitmap* OutBitmap, Integer idx, bool& Handled)>;
using TIEPlayFrameEvent = std::function<void(TObject* Sender, Integer FrameIndex)>;

// A caption of a slot: above the picture (kind 0), at the bottom of the cell
// (kind 1) or between the two (kind 2).
class TIEMText : public TObject {
 public:
  // Font is a copy of the grid's font and Background the grid's background
  // (clBtnFace without a grid).
  TIEMText(TZiduzUvMView* Owner, Byte Kind);
  ~TIEMText() override;

  const WideString& Caption() const { return FCaption; }
  // Measures the text with Font on the grid's canvas and raises the grid's
  // UpperGap (kind 0) or BottomGap (kind 1) to fit it; never lowers them.
  void SetCaption(const WideString& Value);
  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  TZiduzUvMView* Owner() const { return FOwner; }
  Byte Kind() const { return FKind; }

  TColor Background = clBtnFace;
  TBrushStyle BrushStyle = bsSolid;
  // 0: an over-long caption loses its end and gets "..." appended; 1: it
  // loses its start and gets "..." prepended.
  Byte Truncation = 1;

 private:
  WideString FCaption;
  std::unique_ptr<TFont> FFont;
  TZiduzUvMView* FOwner;
  Byte FKind;
};

// One slot of the grid. Allocated and freed by the grid.
struct TIEImageSlot {
  TZiduzUvMView* Owner = nullptr;
  TIEVirtualImageInfo* Image = nullptr;      // in "ILIST"
  TIEVirtualImageInfo* Thumbnail = nullptr;  // in "ICACHE"
  Integer Left = 0, Top = 0, Row = 0, Column = 0;
  TColor Background = clBtnFace;
  WideString FileName;  // path, or path "::" n for frame n of that file
  Integer ImageID = -1;
  Integer Delay = 0;  // milliseconds
  std::unique_ptr<TIEMText> TopText, BottomText, InfoText;
  TRect ImageRect{};
  // Never reused within a grid: a load that finishes finds its slot by it,
  // whatever insertions and removals moved the slot in the meantime.
  uint64_t Id = 0;
};

class TZiduzUvMView : public TIEView {
 public:
  explicit TZiduzUvMView(TComponent* AOwner);
  ~TZiduzUvMView() override;

  // --- TIEView ----------------------------------------------------------------------
  void SetBackground(TColor Value) override;
  TBitmap* GetBitmap() override;
  TIEBitmap* GetIEBitmap() override;
  TIEBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void LockPaint() override { ++FLockPaint; }
  Integer UnlockPaint() override;
  Integer UnlockPaintQuiet() override;
  void CallBitmapChangeHandlers() override;
  // A full refresh that drops the cached thumbnails.
  void Update() override { RefreshLayout(true); }
  void Assign(TPersistent*) {}

  // --- slots --------------------------------------------------------------------------
  Integer GetImageCount() const { return static_cast<Integer>(FSlots.size()); }
  // Out-of-range positions (below 0 or above the count) do nothing.
  void InsertImage(Integer idx);
  void InsertAndSelectImage(Integer idx);
  Integer AppendImage();
  // False for an index out of range.
  bool RemoveImage(Integer idx);
  void DeleteImage(Integer idx);
  void DeleteSelectedImages();
  void Clear();
  void SetImage(Integer idx, TIEBitmap* Bitmap);
  // Stores a copy; the bitmap handed in is never changed.
  void StoreImage(Integer idx, TIEBitmap* Bitmap);
  void StoreTBitmap(Integer idx, TBitmap* Bitmap);
  // The picture as ietThumb stores it: fitted to the cell (enlarging small
  // ones, a zero side giving the cell); nil when it is stored as it is.
  // Bitmap is never changed.
  static std::unique_ptr<TIEBitmap> PrepareForStore(TIEBitmap* Bitmap, TIEStoreType StoreType, Integer CellWidth,
                                                    Integer CellHeight);
  void SetImageFileName(Integer idx, const WideString& Name);
  WideString GetImageFileName(Integer idx) const;
  void SetImageID(Integer idx, Integer ID);
  Integer GetImageID(Integer idx) const;
  void SetImageBackground(Integer idx, TColor Color);
  void SetImageDelay(Integer idx, Integer Ms);
  Integer GetImageDelay(Integer idx) const;
  Integer GetImageWidth(Integer idx);
  Integer GetImageHeight(Integer idx);
  void SetImageSourceWidth(Integer idx, Integer Width);
  void SetImageSourceHeight(Integer idx, Integer Height);
  Integer GetImageBitCount(Integer idx);
  Integer GetImageTop(Integer idx) const;
  Integer GetImageLeft(Integer idx) const;
  Integer GetImageRow(Integer idx) const;
  Integer GetImageCol(Integer idx) const;
  TIEMText* GetTopText(Integer idx) const;
  TIEMText* GetBottomText(Integer idx) const;
  TIEMText* GetInfoText(Integer idx) const;
  // Clear, then one slot per picture of the file, named name "::" i.
  void FillFromFile(const WideString& Name);
  void PrepareSpace(Integer Width, Integer Height, Integer BitCount, Integer Count);
  void SetChessboardStyle(Integer Size, TBrushStyle BrushStyle);
  bool HasImage(Integer idx) const;
  bool HasThumbnail(Integer idx) const;
  // The slot's picture in "ILIST", shared with the store; nil when none.
  TIEBitmap* GetImageBitmap(Integer idx);
  // --- loading -------------------------------------------------------------------------
  // Asks for a background load of slot idx at Position of the queue (appended
  // when negative). True when the picture is present, queued or being loaded;
  // false when the caller must load it now.
  bool EnqueueLoad(Integer idx, Integer Position);
  // Loads slot idx synchronously; false only when a file load failed.
  bool LoadImageNow(Integer idx);
  bool LoadImageFromFile(Integer idx, const WideString& Name, Integer Frame);
  bool LoadImageFromStream(Integer idx, TStream* Stream, Integer Frame);
  // Cancels every load and waits up to ten times 100 ms for them to end.
  virtual void StopLoading();
  void CancelLoad(Integer idx);
  bool IsReloadable(Integer idx) const;
  // The picture shown for a file that cannot be loaded.
  virtual void MakeWrongImage(TIEBitmap* Bitmap, Integer idx);
  // Slots more than 15 places before First or after Last give their "ILIST"
  // entry back when they can be loaded again.
  void TrimImageStore(Integer First, Integer Last);
  // Loads queued and running.
  Integer QueuedLoadCount();
  // The queue's slots, head first.
  std::vector<Integer> QueuedSlotIndexes();
  Integer RunningLoadCount();
  // Frame readers of multi-frame files.
  Integer SourceReaderCount() const { return static_cast<Integer>(FSourceReaders.size()); }
  // Test seam: the sleep of StopLoading's waits (milliseconds).
  void SetSleepProc(std::function<void(Integer)> Value) { FSleep = std::move(Value); }
  // Test seam: runs on the worker before each background read.
  void SetBeforeReadHook(std::function<void(const WideString&)> Value) { FBeforeRead = std::move(Value); }

  // The last recorded change: 1 insert, 2 delete, 0 none.
  Integer GetChangeKind() const { return FChangeKind; }
  Integer GetChangeIndex() const { return FChangeIndex; }

  // --- painting ------------------------------------------------------------------------
  // Paints the whole client area into Dest (made 24-bit and client-sized).
  virtual void PaintToBitmap(TBitmap* Dest);
  // Draws cell idx into Dest, whose pixels Target wraps.
  void DrawThumbnail(TBitmap* Dest, TIEBitmap* Target, Integer idx, bool Selected);
  // X11 screens are true colour: nothing to realise.
  bool PaletteChanged(bool) { return true; }
  TRect GetImageRect(Integer idx) const {
    const TIEImageSlot* s = Slot(idx);
    return s ? s->ImageRect : TRect(0, 0, 0, 0);
  }
  // The slot shown in mdSingle and while playing.
  Integer DisplayedIndex() const { return FPlayIndex; }

  // --- companions -----------------------------------------------------------------------
  virtual TZiduzUvMIO* GetZiduzUvMIO();
  virtual TZiduzUvProc* GetZiduzUvProc();
  TIEProgressEvent OnProgress() const { return FOnProgress; }
  virtual void SetOnProgress(TIEProgressEvent Value);
  TNotifyEvent OnFinishWork() const { return FOnFinishWork; }
  virtual void SetOnFinishWork(TNotifyEvent Value);
  TIETransitionEffects* TransitionEffects() const { return FTransition.get(); }
  TIEVirtualImageList* ImageList() const { return FImageList.get(); }
  TIEVirtualImageList* CacheList() const { return FCacheList.get(); }

  // --- selection core ---------------------------------------------------------------------
  Integer SelectedImage() const { return FSelectedImage; }
  void SetSelectedImage(Integer idx) { SelectImage(idx); }
  void SelectImage(Integer idx);
  void SelectIndex(Integer idx);
  void DeselectAll();
  void ClearSelection();
  bool IsSelected(Integer idx) const;
  Integer GetSelectedImageCount() const { return static_cast<Integer>(FMultiSelected.size()); }
  Integer GetSelectedImageAt(Integer k) const;
  virtual void DoImageSelect(Integer idx);
  virtual void DoImageDeselect(Integer idx);
  virtual void DoViewChange(Integer Change);
  bool MultiSelecting() const { return FMultiSelecting; }
  void SetMultiSelecting(bool Value) { FMultiSelecting = Value; }
  bool Playing() const { return FPlaying; }
  // Starts or stops playing the slots as frames (timer 1); stopping brings
  // back the display mode and the selection of before.
  void SetPlaying(bool Value);
  void PlayStep();
  // Test seam: arms the frame timer in place of the window's timer.
  void SetArmTimerProc(std::function<void(UINT Ms)> Value) { FArmTimer = std::move(Value); }
  // The slot under a client point, -1 (or a negative cell index) when none.
  Integer ImageAtPos(Integer X, Integer Y);
  void SelectAtPos(Integer X, Integer Y, TShiftState Shift);
  // Moves the selection by a key: VK_PRIOR .. VK_DOWN.
  void MoveSelection(Integer Direction);

  // --- layout, origin and scroll bars --------------------------------------------------
  void RefreshLayout(bool DropThumbnails);
  void LayoutThumbnails();
  Integer CellIndex(Integer Row, Integer Col);
  void GetMaxViewXY(Integer& MaxX, Integer& MaxY);
  Integer ViewX() const { return FViewX; }
  Integer ViewY() const { return FViewY; }
  void SetViewX(Integer X);
  void SetViewY(Integer Y);
  void SetViewXY(Integer X, Integer Y);
  Integer ExtentWidth() const { return FExtentX; }
  Integer ExtentHeight() const { return FExtentY; }
  // Virtual pixels per scroll unit of each bar.
  double HorizontalScale() const { return FScaleX; }
  double VerticalScale() const { return FScaleY; }
  bool IsImageVisible(Integer idx);
  Integer GetImageVisibility(Integer idx);
  TIEScrollBarParams* VerticalScrollBarParams() const { return FVScrollBarParams.get(); }
  TIEScrollBarParams* HorizontalScrollBarParams() const { return FHScrollBarParams.get(); }
  // While set, OnImageSelect, OnImageDeselect and OnViewChange may fire.
  bool EventGateOpen() const { return FGate > 0; }

  // --- properties -------------------------------------------------------------------------
  TScrollStyle ScrollBars() const { return FScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  bool FlatScrollBars() const { return FFlatScrollBars; }
  void SetFlatScrollBars(bool Value);
  TIEStoreType StoreType() const { return FStoreType; }
  void SetStoreType(TIEStoreType Value) { FStoreType = Value; }
  Integer ThumbWidth() const { return FThumbWidth; }
  void SetThumbWidth(Integer Value);
  Integer ThumbHeight() const { return FThumbHeight; }
  void SetThumbHeight(Integer Value);
  Integer HorizBorder() const { return FHorizBorder; }
  void SetHorizBorder(Integer Value);
  Integer VertBorder() const { return FVertBorder; }
  void SetVertBorder(Integer Value);
  Integer BottomGap() const { return FBottomGap; }
  void SetBottomGap(Integer Value);
  Integer UpperGap() const { return FUpperGap; }
  void SetUpperGap(Integer Value);
  TIEMDisplayMode DisplayMode() const { return FDisplayMode; }
  void SetDisplayMode(TIEMDisplayMode Value);
  Integer GridWidth() const { return FGridWidth; }
  void SetGridWidth(Integer Value);
  bool VisibleSelection() const { return FVisibleSelection; }
  void SetVisibleSelection(bool Value);
  Integer SelectionWidth() const { return FSelectionWidth; }
  void SetSelectionWidth(Integer Value);
  TColor SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(TColor Value);
  TIEMMouseInteract MouseInteract() const { return FMouseInteract; }
  virtual void SetMouseInteract(TIEMMouseInteract Value) { FMouseInteract = Value; }
  TIEMKeyInteract KeyInteract() const { return FKeyInteract; }
  virtual void SetKeyInteract(TIEMKeyInteract Value) { FKeyInteract = Value; }
  bool RemoveCorrupted() const { return FRemoveCorrupted; }
  void SetRemoveCorrupted(bool Value);
  bool DrawImageBackground() const { return FDrawImageBackground; }
  void SetDrawImageBackground(bool Value);
  Integer ImageCacheSize() const { return FImageCacheSize; }
  void SetImageCacheSize(Integer Value);
  TIETransitionType TransitionEffect() const { return FTransitionEffect; }
  void SetTransitionEffect(TIETransitionType Value) { FTransitionEffect = Value; }
  Integer TransitionDuration() const { return FTransitionDuration; }
  void SetTransitionDuration(Integer Value) { FTransitionDuration = Value; }
  TIEMStyle Style() const { return FStyle; }
  void SetStyle(TIEMStyle Value);
  TIESStyle SelectionStyle() const { return FSelectionStyle; }
  void SetSelectionStyle(TIESStyle Value);
  TColor ThumbnailsBackground() const { return FThumbnailsBackground; }
  void SetThumbnailsBackground(TColor Value) { FThumbnailsBackground = Value; }
  bool EnableMultiSelect() const { return FEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  TIEMultiSelectionOptions MultiSelectionOptions() const { return FMultiSelectionOptions; }
  void SetMultiSelectionOptions(TIEMultiSelectionOptions Value) { FMultiSelectionOptions = Value; }
  Integer ThumbnailsBorderWidth() const { return FThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(Integer Value);
  TColor ThumbnailsBorderColor() const { return FThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value);
  bool ThumbnailsInternalBorder() const { return FThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  TColor ThumbnailsInternalBorderColor() const { return FThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value);
  TPicture* WallPaper() const { return FWallPaper.get(); }
  // Copies the picture.
  void SetWallPaper(TPicture* Value);
  TIEWallPaperStyle WallPaperStyle() const { return FWallPaperStyle; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  Integer ThreadPoolSize() const { return FThreadPoolSize; }
  void SetThreadPoolSize(Integer Value) { FThreadPoolSize = Value; }
  bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  TIEBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return FThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value);
  WideString ZiduzUvVersion() const { return IEZiduzUvVersion; }
  void SetZiduzUvVersion(const WideString&) {}

  bool EnableAdjustOrientation() const { return FEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool Value) { FEnableAdjustOrientation = Value; }
  bool EnableLoadEXIFThumbnails() const { return FEnableLoadEXIFThumbnails; }
  void SetEnableLoadEXIFThumbnails(bool Value) { FEnableLoadEXIFThumbnails = Value; }
  bool ThumbnailCaching() const { return FThumbnailCaching; }
  void SetThumbnailCaching(bool Value);
  bool DiskStorage() const { return FDiskStorage; }
  void SetDiskStorage(bool Value);
  bool FillThumbnail() const { return FFillThumbnail; }
  void SetFillThumbnail(bool Value);
  Integer ChessboardSize() const { return FChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return FChessboardBrushStyle; }
  Integer PaintLockCount() const { return FLockPaint; }

  // --- events -----------------------------------------------------------------------------
  TViewChangeEvent OnViewChange;
  TIEImageIDRequestEvent OnImageIDRequest;
  TIEImageIDRequestExEvent OnImageIDRequestEx;
  TIEImageDrawEvent OnBeforeImageDraw, OnImageDraw;
  TIEImageDrawEventEx OnBeforeImageDrawEx;
  TIEImageDraw2Event OnImageDraw2;
  TIEImageSelectEvent OnImageSelect, OnImageDeselect;
  TIEProgressEvent OnIOProgress;
  TIEMProgressEvent OnDrawProgress;
  TIEWrongImageEvent OnWrongImage;
  TNotifyEvent OnAllDisplayed;
  TIEPlayFrameEvent OnPlayFrame;

  // The grid lock; re-entrant. Guards the slot list, the stores and the loads.
  TCriticalSection& Lock() { return FLock; }

 protected:
  // Opens the event gate while a message of user input is handled.
  void WndProc(TMessage& Message) override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  friend class TIEMText;
  TIEImageSlot* Slot(Integer idx) const {
    return idx >= 0 && idx < GetImageCount() ? FSlots[static_cast<size_t>(idx)].get() : nullptr;
  }
  void RecordChange(Integer Kind, Integer Index) {
    FChangeKind = Kind;
    FChangeIndex = Index;
  }
  // Gives back the slot's "ILIST" entry (and the handed-out picture when it
  // is that slot's), and its thumbnail.
  void ReleaseSlotImage(TIEImageSlot* S);
  void DropThumbnail(TIEImageSlot* S);
  void DropAllThumbnails();
  void CreateStores();
  void StopPlaying();
  // The handed-out picture of the selected slot goes back with its changes.
  void ReturnSelectedBitmap();
  void SetupScrollBar(Integer Bar, Integer MaxOrigin);
  // Loading.
  struct TLoader;
  struct TLoadResult;
  Integer IndexOfSlotId(uint64_t Id) const;
  void ApplyLoadOptions(TIOParamsVals& Params);
  void StarterExecute();
  void StartLoader(Integer idx);
  void RunLoader(TLoader* L);
  void PurgeLoaders();
  void PurgeLoadQueue();
  void StoreLoadResults();
  // Stores a finished read's picture (or the wrong-image picture) with its
  // parameters and source size.
  void StoreLoaded(Integer idx, TIEBitmap* Bitmap, const TIOParamsVals& Params, TColor Background, bool Failed);
  TZiduzUvIO* SourceReader(const WideString& Path);
  bool ReadFrame(TIEImageSlot* S, TZiduzUvIO* Reader, const WideString& Path, Integer Frame);
  void EndLoading();
  void ScrollMessage(TMessage& M, bool Vertical);
  bool RefreshAllowed();
  // A synchronous read into slot idx by Read (frame Frame), stored as a load
  // is, the picture of a failed load when it fails.
  bool LoadImageInto(Integer idx, Integer Frame, const std::function<void(TZiduzUvIO*)>& Read);
  // Visibility as the loader thread judges it, under FLock: by the size the
  // last layout saw, as the control's own size changes on the grid's thread.
  bool IsSlotShownLocked(Integer idx);

  TCriticalSection FLock;
  std::vector<std::unique_ptr<TIEImageSlot>> FSlots;
  // Loading, guarded by FLock: the queue of slot ids in drawing order, the
  // running loaders, the finished reads waiting for the grid's thread.
  std::deque<uint64_t> FQueue;
  std::vector<std::unique_ptr<TLoader>> FLoaders;
  std::vector<std::unique_ptr<TLoadResult>> FResults;
  bool FResultsPosted = false;
  std::condition_variable_any FWake;
  std::thread FStarter;
  bool FStarterStop = false;
  std::vector<std::unique_ptr<TZiduzUvIO>> FSourceReaders;
  std::function<void(Integer)> FSleep;
  std::function<void(const WideString&)> FBeforeRead;
  uint64_t FNextSlotId = 1;
  std::unique_ptr<TIEVirtualImageList> FImageList;  // "ILIST"
  std::unique_ptr<TIEVirtualImageList> FCacheList;  // "ICACHE"
  std::unique_ptr<TIEBitmap> FBackBuffer;
  TZiduzUvIO* FIO = nullptr;  // owned as a component
  TZiduzUvMIO* FMIO = nullptr;
  TZiduzUvProc* FProc = nullptr;
  std::unique_ptr<TIETransitionEffects> FTransition;
  std::unique_ptr<TPicture> FWallPaper;
  std::unique_ptr<TIEScrollBarParams> FVScrollBarParams, FHScrollBarParams;
  TIEProgressEvent FOnProgress;
  TNotifyEvent FOnFinishWork;

  // Change record read by the bitmap-change handlers.
  Integer FChangeKind = 0, FChangeIndex = 0;

  // Selection.
  Integer FSelectedImage = -1;
  std::vector<Integer> FMultiSelected;
  bool FMultiSelecting = false;
  bool FKeepSelection = false;
  bool FSelectionChanged = false;
  TIEBitmap* FSelectedBitmap = nullptr;  // handed out from "ILIST"
  Integer FGate = 0;
  bool FPlaying = false;
  Integer FPlayIndex = 0;
  bool FPlayRunning = false;
  bool FTimerArmed = false;
  TIEMDisplayMode FSavedDisplayMode = mdGrid;
  Integer FSavedSelected = -1;
  std::function<void(UINT)> FArmTimer;
  // Press state.
  Integer FAnchor = 0;
  Integer FPressX = 0, FPressY = 0, FPressViewX = 0, FPressViewY = 0;
  Integer FPressIndex = -1, FLastDragIndex = -1;
  bool FPressPending = false, FPressMadeRange = false, FDoubleClickPress = false;
  bool FAllDisplayed = false;

  // Layout.
  Integer FViewX = 0, FViewY = 0;
  Integer FExtentX = 0, FExtentY = 0;
  double FScaleX = 1.0, FScaleY = 1.0;
  bool FRefreshing = false;
  bool FDestroying = false;
  Integer FLockPaint = 0;
  bool FHBarShown = false, FVBarShown = false;

  // Properties.
  TScrollStyle FScrollBars = ssBoth;
  bool FFlatScrollBars = false;
  TIEStoreType FStoreType = ietNormal;
  Integer FThumbWidth = 100, FThumbHeight = 100;
  Integer FShownWidth = 0, FShownHeight = 0;  // the control's size at the last layout, under FLock
  Integer FHorizBorder = 4, FVertBorder = 4;
  Integer FBottomGap = 0, FUpperGap = 0;
  TIEMDisplayMode FDisplayMode = mdGrid;
  Integer FGridWidth = 0;
  bool FVisibleSelection = true;
  Integer FSelectionWidth = 2;
  TColor FSelectionColor = static_cast<TColor>(0xFFA0A0);
  TIEMMouseInteract FMouseInteract{mmiSelect};
  TIEMKeyInteract FKeyInteract{mkiMoveSelected};
  bool FRemoveCorrupted = false;
  bool FDrawImageBackground = false;
  Integer FImageCacheSize = 10;
  TIETransitionType FTransitionEffect = iettNone;
  Integer FTransitionDuration = 1000;
  TIEMStyle FStyle = iemsACD;
  TIESStyle FSelectionStyle = iessAround;
  TColor FThumbnailsBackground = clBtnFace;
  bool FEnableMultiSelect = false;
  TIEMultiSelectionOptions FMultiSelectionOptions{};
  Integer FThumbnailsBorderWidth = 0;
  TColor FThumbnailsBorderColor = clBlack;
  bool FThumbnailsInternalBorder = false;
  TColor FThumbnailsInternalBorderColor = clBlack;
  TIEWallPaperStyle FWallPaperStyle = iewoNormal;
  Integer FThreadPoolSize = 5;
  bool FEnableAlphaChannel = true;
  TIEBackgroundStyle FBackgroundStyle = iebsSolid;
  TIEBackgroundStyle FThumbnailsBackgroundStyle = iebsSolid;
  bool FEnableAdjustOrientation = false;
  bool FEnableLoadEXIFThumbnails = true;
  bool FThumbnailCaching = true;
  bool FDiskStorage = true;
  bool FFillThumbnail = true;
  Integer FChessboardSize = 16;
  TBrushStyle FChessboardBrushStyle = bsSolid;
};
