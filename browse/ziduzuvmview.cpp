// The thumbnail grid's slots, stores and properties, its companions and the
// core of its selection.
#include "browse/ziduzuvmview.h"

#include <algorithm>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview_loader.h"
#include "imaging/core/geometry/ieresample.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/core/render/iegeom.h"
#include "imaging/io/iedpi.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/base/strutils.h"

// ---------------------------------------------------------------------------
// Captions

TIEMText::TIEMText(TZiduzUvMView* Owner, Byte Kind) : FFont(std::make_unique<TFont>()), FOwner(Owner), FKind(Kind) {
  // With no owner the text keeps a default font. Otherwise it takes a copy of the grid's font, so
  // later changes to that font do not reach captions already made.
  if (Owner) {
    FFont->Assign(Owner->Font());
    Background = Owner->Background();
  }
}

TIEMText::~TIEMText() = default;

// The caption is stored before the first test, so a text of kind 2, or one without an owner, keeps
// it but never touches the gaps. Kinds 0 and 1 only widen a gap, never narrow it: with a text
// height of 13, an upper gap of 10 becomes 15, and a bottom gap of 10 becomes 17 under iemsACD and
// 15 under the other styles.
void TIEMText::SetCaption(const WideString& Value) {
  FCaption = Value;
  if (!FOwner || FKind > 1) return;
  TCanvas* c = FOwner->GetCanvas();
  if (!c) return;
  // The canvas measures with the font it holds, so the caption's own font has to be set before
  // TextHeight is asked.
  c->Font()->Assign(FFont.get());
  const Integer h = c->TextHeight(Value.empty() ? WideString(u"Ag") : Value);
  if (Value.empty()) return;  // an empty caption never changes the gaps
  if (FKind == 0) {
    if (FOwner->UpperGap() < h + 2) FOwner->SetUpperGap(h + 2);
  } else if (FOwner->BottomGap() < h + 2) {
    FOwner->SetBottomGap(FOwner->Style() == iemsACD ? h + 4 : h + 2);
  }
}

// ---------------------------------------------------------------------------
// Construction and destruction

TZiduzUvMView::TZiduzUvMView(TComponent* AOwner) : TIEView(AOwner) {
  FBackBuffer = std::make_unique<TIEBitmap>();
  SetBounds(Left(), Top(), 180, 90);
  // Settled before CreateStores, which hands the flag to both image lists as it makes them. In the
  // form designer the stores stay off the disk.
  FDiskStorage = !ComponentState().Contains(csDesigning);
  FVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  FHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  CreateStores();
  FIO = new TZiduzUvIO(this);
  FTransition = std::make_unique<TIETransitionEffects>(this);
  FWallPaper = std::make_unique<TPicture>();
  // Started last, because StarterExecute works on this object and may run before the constructor
  // returns, so the stores and companions above must exist by then.
  FStarter = std::thread([this] { StarterExecute(); });
}

TZiduzUvMView::~TZiduzUvMView() {
  {
    // The flag goes up before ClearSelection, which would otherwise call OnImageDeselect for a
    // grid that is being torn down.
    std::lock_guard lock(FLock);
    FDestroying = true;
  }
  ClearSelection();
  // Loading is ended before the readers, slots and lists that a load works with are released.
  StopLoading();
  EndLoading();
  FSourceReaders.clear();
  // The companions let go of the grid while its slots still exist.
  if (FMIO) {
    delete FMIO;
    FMIO = nullptr;
  }
  if (FProc) IEViewProcLink.Free(FProc);
  FProc = nullptr;
  {
    std::lock_guard lock(FLock);
    // The slots are emptied while FImageList and FCacheList still exist, because ReleaseSlotImage
    // deletes each picture from them. It also takes FLock again on this thread, so the lock has to
    // be a recursive one.
    while (!FSlots.empty()) {
      ReleaseSlotImage(FSlots.back().get());
      FSlots.pop_back();
    }
  }
  FWallPaper.reset();
  FTransition.reset();
  FImageList.reset();
  FCacheList.reset();
  delete FIO;
  FIO = nullptr;
  FMultiSelected.clear();
  FVScrollBarParams.reset();
  FHScrollBarParams.reset();
  FBackBuffer.reset();
  // TIEView's destructor tells the remaining handlers.
}

// Replaces both lists with empty ones. No slot may still hold a picture at this point, since its
// handle would refer to a list that is gone; Clear therefore removes the slots first.
void TZiduzUvMView::CreateStores() {
  std::lock_guard lock(FLock);
  // The selected bitmap is only borrowed from FImageList, so the pointer is dropped before its
  // lender is destroyed.
  FSelectedBitmap = nullptr;
  FImageList.reset();
  FCacheList.reset();
  FImageList = std::make_unique<TIEVirtualImageList>(u"ILIST", FDiskStorage);
  // A new list knows nothing of the earlier setting, so the cache size is applied again each time
  // the stores are rebuilt.
  FImageList->SetMaxMapped(FImageCacheSize);
  FCacheList = std::make_unique<TIEVirtualImageList>(u"ICACHE", FDiskStorage);
}

// ---------------------------------------------------------------------------
// Companions

TZiduzUvMIO* TZiduzUvMView::GetZiduzUvMIO() {
  // Made on first use. It copies the grid's handlers as they are now; SetOnProgress and
  // SetOnFinishWork pass on later changes.
  if (!FMIO) {
    FMIO = new TZiduzUvMIO(this);
    FMIO->SetAttachedMView(this);
    FMIO->OnProgress = FOnProgress;
    FMIO->OnFinishWork = FOnFinishWork;
  }
  return FMIO;
}

TZiduzUvProc* TZiduzUvMView::GetZiduzUvProc() {
  if (!FProc) {
    FProc = IEViewProcLink.Create(this);
    IEViewProcLink.SetOnProgress(FProc, FOnProgress);
    IEViewProcLink.SetOnFinishWork(FProc, FOnFinishWork);
  }
  // Runs on every call, not only when the processor is made, so that it has a picture to work on.
  // SelectImage refuses while the grid is playing, and then the selection stays empty.
  if (FSelectedImage < 0 && GetImageCount() > 0) SelectImage(0);
  return FProc;
}

void TZiduzUvMView::SetOnProgress(TIEProgressEvent Value) {
  FOnProgress = std::move(Value);
  // A companion not made yet is skipped here and picks up the stored handler when it is created.
  if (FMIO) FMIO->OnProgress = FOnProgress;
  if (FProc) IEViewProcLink.SetOnProgress(FProc, FOnProgress);
}

void TZiduzUvMView::SetOnFinishWork(TNotifyEvent Value) {
  FOnFinishWork = std::move(Value);
  if (FMIO) FMIO->OnFinishWork = FOnFinishWork;
  if (FProc) IEViewProcLink.SetOnFinishWork(FProc, FOnFinishWork);
}

// ---------------------------------------------------------------------------
// Paint lock and handlers

Integer TZiduzUvMView::UnlockPaint() {
  // Locks nest: after two LockPaint calls the first unlock returns 1 and does not update, the
  // second returns 0 and does. The count stops at zero, so a surplus unlock only causes another
  // update.
  if (FLockPaint > 0) --FLockPaint;
  if (FLockPaint == 0) Update();
  return FLockPaint;
}

Integer TZiduzUvMView::UnlockPaintQuiet() {
  // Leaves the update to the caller. Clear relies on this, as it still has its stores to rebuild
  // before the grid may be laid out again.
  if (FLockPaint > 0) --FLockPaint;
  return FLockPaint;
}

void TZiduzUvMView::CallBitmapChangeHandlers() {
  TIEView::CallBitmapChangeHandlers();
  // Reset only after the handlers have run, so they can still read what changed, and the next call
  // does not report the same insertion or removal twice.
  FChangeKind = 0;
}

void TZiduzUvMView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  Update();
}

// ---------------------------------------------------------------------------
// Slots

void TZiduzUvMView::InsertImage(Integer idx) {
  // An index equal to the image count is valid and appends; anything beyond it is ignored.
  if (idx < 0 || idx > GetImageCount()) return;
  StopPlaying();
  auto s = std::make_unique<TIEImageSlot>();
  s->Owner = this;
  s->Background = Background();
  s->TopText = std::make_unique<TIEMText>(this, 0);
  s->BottomText = std::make_unique<TIEMText>(this, 1);
  s->InfoText = std::make_unique<TIEMText>(this, 2);
  {
    // The slot is built before the lock is taken, so other threads wait only for the numbering and
    // the insertion itself.
    std::lock_guard lock(FLock);
    // Positions shift as slots come and go, while the Id stays with its slot and is not given out
    // again.
    s->Id = FNextSlotId++;
    FSlots.insert(FSlots.begin() + idx, std::move(s));
  }
  // The change is recorded before the handlers are called, because their call reads the kind and
  // then clears it.
  RecordChange(1, idx);
  CallBitmapChangeHandlers();
  RefreshLayout(false);
}

void TZiduzUvMView::InsertAndSelectImage(Integer idx) {
  if (idx < 0) return;
  // An index past the end is pulled back to append: with 3 images, 10 becomes 3.
  idx = std::min(idx, GetImageCount());
  InsertImage(idx);
  SelectImage(idx);
  // The insertion was recorded and handed to the handlers already: a kind
  // left behind would be taken for a second insertion by the next change,
  // and an attached multi-image I/O would add a record no slot has.
  FChangeIndex = idx;
}

Integer TZiduzUvMView::AppendImage() {
  const Integer idx = GetImageCount();
  InsertAndSelectImage(idx);
  return idx;
}

bool TZiduzUvMView::RemoveImage(Integer idx) {
  if (idx < 0 || idx >= GetImageCount()) return false;
  StopPlaying();
  CancelLoad(idx);
  const Integer s = FSelectedImage;
  // The selection is remembered and then cleared while the slot still exists, so the borrowed
  // bitmap goes back to its list before the picture is deleted.
  ClearSelection();
  {
    std::lock_guard lock(FLock);
    TIEImageSlot* slot = FSlots[static_cast<size_t>(idx)].get();
    ReleaseSlotImage(slot);
    FSlots.erase(FSlots.begin() + idx);
  }
  const Integer n = GetImageCount();
  Integer sel = -1;
  // The selection stays on the same picture where it can. With 5 images and 3 selected, removing 1
  // gives 2, and removing 4 leaves 3. Removing 3 itself also leaves 3, now the following picture.
  // If the last one, 4, is selected and removed, 3 is taken; removing the only image gives -1.
  if (s >= 0) {
    if (idx < s)
      sel = s - 1;
    else if (idx > s || idx < n)
      sel = s;
    else
      sel = n - 1;
  }
  if (sel >= 0 && sel < n) SelectIndex(sel);
  // Recorded after the reselection, because SelectIndex calls the change handlers as well, and
  // that call would clear the kind before the removal was reported.
  RecordChange(2, idx);
  CallBitmapChangeHandlers();
  return true;
}

void TZiduzUvMView::DeleteImage(Integer idx) {
  // The layout is refreshed here and not in RemoveImage, so that removing many images refreshes it
  // once.
  if (RemoveImage(idx)) RefreshLayout(false);
}

void TZiduzUvMView::DeleteSelectedImages() {
  // Works on a copy, because RemoveImage clears FMultiSelected. The copy is sorted and removed
  // from the highest index down so that the remaining indexes stay right: for 4 and 1, removing 1
  // first would turn 4 into 3. A duplicate would remove a neighbour too, hence the unique step.
  std::vector<Integer> list = FMultiSelected;
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  for (auto it = list.rbegin(); it != list.rend(); ++it) RemoveImage(*it);
  RefreshLayout(false);
}

void TZiduzUvMView::Clear() {
  // Deselecting first keeps RemoveImage from moving the selection to another picture, with its
  // events, at each step of the loop.
  DeselectAll();
  LockPaint();
  StopLoading();
  for (Integer i = GetImageCount() - 1; i >= 0; --i) RemoveImage(i);
  UnlockPaintQuiet();
  // Safe to swap the stores only now that every slot has given up its handles.
  CreateStores();
  {
    std::lock_guard lock(FLock);
    FSourceReaders.clear();
  }
  Update();
}

void TZiduzUvMView::ReleaseSlotImage(TIEImageSlot* S) {
  std::lock_guard lock(FLock);
  if (S->Image) {
    // If this slot's picture is the one lent out as the selection, the pointer is forgotten, since
    // deleting the picture from the list would leave it dangling.
    if (FSelectedBitmap && FSelectedImage >= 0 && Slot(FSelectedImage) == S) FSelectedBitmap = nullptr;
    FImageList->Delete(S->Image);
    S->Image = nullptr;
  }
  DropThumbnail(S);
}

void TZiduzUvMView::DropThumbnail(TIEImageSlot* S) {
  std::lock_guard lock(FLock);
  if (!S->Thumbnail) return;
  FCacheList->Delete(S->Thumbnail);
  S->Thumbnail = nullptr;
}

void TZiduzUvMView::DropAllThumbnails() {
  std::lock_guard lock(FLock);
  for (auto& s : FSlots) DropThumbnail(s.get());
}

void TZiduzUvMView::SetImage(Integer idx, TIEBitmap* Bitmap) {
  if (!Bitmap || !Slot(idx)) return;
  StoreImage(idx, Bitmap);
  DropThumbnail(Slot(idx));
  RefreshLayout(false);
}

// Returns the shrunk or enlarged copy that an ietThumb store should hold, or null when the given
// bitmap is to be stored as it is: for another store type, or when it already has the fitted size.
// The caller owns the copy, and the given bitmap is not changed.
std::unique_ptr<TIEBitmap> TZiduzUvMView::PrepareForStore(TIEBitmap* Bitmap, TIEStoreType StoreType, Integer CellWidth,
                                                          Integer CellHeight) {
  if (StoreType != ietThumb) return nullptr;
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  // An empty picture has no proportions to fit, so it keeps the full cell size and ends up as an
  // allocated 24-bit bitmap with nothing drawn into it.
  Integer tw = CellWidth, th = CellHeight;
  if (w > 0 && h > 0) IEFitSizeInBox(w, h, CellWidth, CellHeight, tw, th);
  // Fitting a very long, thin picture can round its short side down to zero, and no bitmap could
  // be made of that.
  tw = std::max(tw, 1);
  th = std::max(th, 1);
  if (tw == w && th == h) return nullptr;
  auto made = std::make_unique<TIEBitmap>();
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const bool empty = w <= 0 || h <= 0;
  // One-bit pictures are stored as 24-bit, because shrinking them averages black and white dots
  // into greys that one bit cannot hold.
  if (pf == ie1g) {
    made->Allocate(tw, th, ie24RGB);
    if (!empty) IEResample1BitToGray24(Bitmap, 0, 0, w - 1, h - 1, made.get());
  } else if (pf == ie24RGB || empty) {
    made->Allocate(tw, th, ie24RGB);
    if (!empty) {
      // Grey under the fully transparent pixels, on a copy: the caller's
      // picture keeps its colours.
      TIEBitmap* src = Bitmap;
      std::unique_ptr<TIEBitmap> grey;
      if (Bitmap->HasAlphaChannel() && !Bitmap->GetAlphaChannel()->Full()) {
        grey = std::make_unique<TIEBitmap>();
        grey->Assign(Bitmap);
        IEFillTransparentPixels(grey.get(), 0x808080);
        src = grey.get();
      }
      IEResampleFastLinear24(src, made.get());
    }
  } else {
    // Other formats keep their pixel format. Nearest-neighbour scaling copies existing pixels and
    // does not blend them, so no new values arise.
    made->Allocate(tw, th, pf);
    IEStretchNearest(Bitmap, made.get());
  }
  // The alpha channel is scaled on its own from the caller's bitmap, and the Full flag is carried
  // over with it, so the copy has the same kind of transparency as its source.
  if (!empty && Bitmap->HasAlphaChannel()) {
    TIEBitmap* sa = Bitmap->GetAlphaChannel();
    TIEBitmap* da = made->GetAlphaChannel();
    da->Allocate(tw, th, ie8g);
    IEResampleFast8Bit(sa, da);
    da->SetFull(sa->Full());
  }
  return made;
}

void TZiduzUvMView::StoreImage(Integer idx, TIEBitmap* Bitmap) {
  if (!Bitmap) return;
  std::lock_guard lock(FLock);
  TIEImageSlot* s = Slot(idx);
  if (!s) return;
  // Drops the old thumbnail along with the old picture, so the cell cannot go on showing what was
  // there before.
  ReleaseSlotImage(s);
  std::unique_ptr<TIEBitmap> made = PrepareForStore(Bitmap, FStoreType, FThumbWidth, FThumbHeight);
  s->Image = FImageList->AddBitmap(made ? made.get() : Bitmap);
  if (s->Image) {
    // The size recorded is that of the bitmap passed in, not of the fitted copy: a 4000 by 3000
    // picture kept as a small thumbnail still reports 4000 and 3000 through GetImageWidth and
    // GetImageHeight.
    FImageList->SetOriginalWidth(s->Image, Bitmap->Width());
    FImageList->SetOriginalHeight(s->Image, Bitmap->Height());
  }
  if (idx == FSelectedImage) {
    // The selected picture has been replaced, so the old pointer is dropped before the handlers
    // run; GetIEBitmap then fetches the new one for them.
    FSelectedBitmap = nullptr;
    CallBitmapChangeHandlers();
  }
}

void TZiduzUvMView::StoreTBitmap(Integer idx, TBitmap* Bitmap) {
  if (!Bitmap) return;
  TIEBitmap wrap;
  wrap.EncapsulateTBitmap(Bitmap, false);
  StoreImage(idx, &wrap);
}

void TZiduzUvMView::SetImageFileName(Integer idx, const WideString& Name) {
  std::lock_guard lock(FLock);
  if (TIEImageSlot* s = Slot(idx)) {
    s->FileName = Name;
    // Naming a file cancels an ID set earlier. The reverse does not hold: SetImageID leaves the
    // file name in place.
    s->ImageID = -1;
  }
}

WideString TZiduzUvMView::GetImageFileName(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->FileName : WideString();
}

void TZiduzUvMView::SetImageID(Integer idx, Integer ID) {
  std::lock_guard lock(FLock);
  if (TIEImageSlot* s = Slot(idx)) s->ImageID = ID;
}

Integer TZiduzUvMView::GetImageID(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->ImageID : -1;
}

void TZiduzUvMView::SetImageBackground(Integer idx, TColor Color) {
  TIEImageSlot* s = Slot(idx);
  if (!s) return;
  s->Background = Color;
  DropThumbnail(s);
  RefreshLayout(false);
}

void TZiduzUvMView::SetImageDelay(Integer idx, Integer Ms) {
  if (TIEImageSlot* s = Slot(idx)) s->Delay = Ms;
}

Integer TZiduzUvMView::GetImageDelay(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->Delay : 0;
}

// Gives the recorded original width, from the stored picture if there is one, else from the
// thumbnail. It starts no load, so a slot with neither gives 0, as does an index without a slot.
Integer TZiduzUvMView::GetImageWidth(Integer idx) {
  std::lock_guard lock(FLock);
  const TIEImageSlot* s = Slot(idx);
  if (!s) return 0;
  if (s->Image) return FImageList->GetOriginalWidth(s->Image);
  if (s->Thumbnail) return FCacheList->GetOriginalWidth(s->Thumbnail);
  return 0;
}

Integer TZiduzUvMView::GetImageHeight(Integer idx) {
  std::lock_guard lock(FLock);
  const TIEImageSlot* s = Slot(idx);
  if (!s) return 0;
  if (s->Image) return FImageList->GetOriginalHeight(s->Image);
  if (s->Thumbnail) return FCacheList->GetOriginalHeight(s->Thumbnail);
  return 0;
}

void TZiduzUvMView::SetImageSourceWidth(Integer idx, Integer Width) {
  std::lock_guard lock(FLock);
  const TIEImageSlot* s = Slot(idx);
  // Needs a stored picture to attach the width to; a slot with only a thumbnail, or nothing loaded
  // yet, is left unchanged.
  if (s && s->Image) FImageList->SetOriginalWidth(s->Image, Width);
}

void TZiduzUvMView::SetImageSourceHeight(Integer idx, Integer Height) {
  std::lock_guard lock(FLock);
  const TIEImageSlot* s = Slot(idx);
  if (s && s->Image) FImageList->SetOriginalHeight(s->Image, Height);
}

// Unlike the width and height, this describes what is stored: a 1-bit picture resized for an
// ietThumb store counts as 24-bit.
Integer TZiduzUvMView::GetImageBitCount(Integer idx) {
  std::lock_guard lock(FLock);
  const TIEImageSlot* s = Slot(idx);
  if (!s) return 0;
  if (s->Image) return FImageList->GetImageBitCount(s->Image);
  if (s->Thumbnail) return FCacheList->GetImageBitCount(s->Thumbnail);
  return 0;
}

Integer TZiduzUvMView::GetImageTop(Integer idx) const {
  // An index without a slot gives 0, which is also a valid position, so callers that must tell the
  // two apart have to check the index themselves.
  const TIEImageSlot* s = Slot(idx);
  return s ? s->Top : 0;
}
Integer TZiduzUvMView::GetImageLeft(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->Left : 0;
}
Integer TZiduzUvMView::GetImageRow(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->Row : 0;
}
Integer TZiduzUvMView::GetImageCol(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->Column : 0;
}
TIEMText* TZiduzUvMView::GetTopText(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->TopText.get() : nullptr;
}
TIEMText* TZiduzUvMView::GetBottomText(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->BottomText.get() : nullptr;
}
TIEMText* TZiduzUvMView::GetInfoText(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s ? s->InfoText.get() : nullptr;
}

bool TZiduzUvMView::HasImage(Integer idx) const {
  // Only looks at what is in memory or on store now; GetImageBitmap is the call that loads a
  // missing picture.
  const TIEImageSlot* s = Slot(idx);
  return s && s->Image;
}

bool TZiduzUvMView::HasThumbnail(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  return s && s->Thumbnail;
}

// The bitmap is borrowed from FImageList and has to be given back with ReleaseBitmap; it is not
// the caller's to delete. Null means there is no such slot or the load brought no picture.
TIEBitmap* TZiduzUvMView::GetImageBitmap(Integer idx) {
  std::lock_guard lock(FLock);
  TIEImageSlot* s = Slot(idx);
  if (!s) return nullptr;
  // A picture not loaded yet, or given back by trimming, is read now: the
  // callers (the save dialog, a processor on the selection) need the
  // picture itself, not the cell's thumbnail.
  if (!s->Image) LoadImageNow(idx);
  if (!s->Image) return nullptr;
  return FImageList->GetBitmap(s->Image);
}

void TZiduzUvMView::FillFromFile(const WideString& Name) {
  Clear();
  const Integer n = IEGetFileImageCount(Name);
  // Each insertion refreshes the layout, so painting is held back until all the slots exist.
  LockPaint();
  for (Integer i = 0; i < n; ++i) {
    InsertImage(i);
    // The slots get only a name here, no picture. A file called a.tif with 3 images gives
    // a.tif::0, a.tif::1 and a.tif::2, and each is read when it is needed.
    SetImageFileName(i, Name + u"::" + IntToStr(i));
  }
  UnlockPaint();
}

void TZiduzUvMView::PrepareSpace(Integer Width, Integer Height, Integer BitCount, Integer Count) {
  std::lock_guard lock(FLock);
  FImageList->PrepareSpace(Width, Height, BitCount, Count);
}

void TZiduzUvMView::SetChessboardStyle(Integer Size, TBrushStyle BrushStyle) {
  FChessboardSize = Size;
  FChessboardBrushStyle = BrushStyle;
}

// ---------------------------------------------------------------------------
// Properties

void TZiduzUvMView::SetThumbWidth(Integer Value) {
  {
    std::lock_guard lock(FLock);  // the loader thread judges visibility by it
    FThumbWidth = Value;
  }
  // Thumbnails were made for the old cell size. Pictures in the image list are not touched, so
  // those already fitted for an ietThumb store keep their earlier size.
  DropAllThumbnails();
  Update();
}
void TZiduzUvMView::SetThumbHeight(Integer Value) {
  {
    std::lock_guard lock(FLock);
    FThumbHeight = Value;
  }
  DropAllThumbnails();
  Update();
}
void TZiduzUvMView::SetHorizBorder(Integer Value) {
  FHorizBorder = Value;
  Update();
}
void TZiduzUvMView::SetVertBorder(Integer Value) {
  FVertBorder = Value;
  Update();
}
void TZiduzUvMView::SetBottomGap(Integer Value) {
  FBottomGap = Value;
  Update();
}
void TZiduzUvMView::SetUpperGap(Integer Value) {
  FUpperGap = Value;
  Update();
}
void TZiduzUvMView::SetDisplayMode(TIEMDisplayMode Value) {
  if (FPlaying) {
    FSavedDisplayMode = Value;  // taken up when playing stops
    return;
  }
  FDisplayMode = Value;
  Update();
}
void TZiduzUvMView::SetGridWidth(Integer Value) {
  FGridWidth = Value;
  Update();
}
void TZiduzUvMView::SetVisibleSelection(bool Value) {
  FVisibleSelection = Value;
  Update();
}
void TZiduzUvMView::SetSelectionWidth(Integer Value) {
  FSelectionWidth = Value;
  Update();
}
void TZiduzUvMView::SetSelectionColor(TColor Value) {
  FSelectionColor = Value;
  Update();
}
void TZiduzUvMView::SetRemoveCorrupted(bool Value) {
  FRemoveCorrupted = Value;
  Update();
}
void TZiduzUvMView::SetDrawImageBackground(bool Value) {
  FDrawImageBackground = Value;
  Update();
}
void TZiduzUvMView::SetImageCacheSize(Integer Value) {
  FImageCacheSize = Value;
  // Applies to the present list at once; the stored field serves the lists that CreateStores makes
  // later.
  std::lock_guard lock(FLock);
  FImageList->SetMaxMapped(Value);
}
void TZiduzUvMView::SetStyle(TIEMStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  Update();
}
void TZiduzUvMView::SetSelectionStyle(TIESStyle Value) {
  if (Value == FSelectionStyle) return;
  FSelectionStyle = Value;
  Update();
}
void TZiduzUvMView::SetEnableMultiSelect(bool Value) {
  if (Value == FEnableMultiSelect) return;
  FEnableMultiSelect = Value;
  Update();
}
void TZiduzUvMView::SetThumbnailsBorderWidth(Integer Value) {
  if (Value == FThumbnailsBorderWidth) return;
  FThumbnailsBorderWidth = Value;
  Update();
}
void TZiduzUvMView::SetThumbnailsBorderColor(TColor Value) {
  if (Value == FThumbnailsBorderColor) return;
  FThumbnailsBorderColor = Value;
  Update();
}
void TZiduzUvMView::SetThumbnailsInternalBorder(bool Value) {
  if (Value == FThumbnailsInternalBorder) return;
  FThumbnailsInternalBorder = Value;
  Update();
}
void TZiduzUvMView::SetThumbnailsInternalBorderColor(TColor Value) {
  if (Value == FThumbnailsInternalBorderColor) return;
  FThumbnailsInternalBorderColor = Value;
  Update();
}
void TZiduzUvMView::SetWallPaper(TPicture* Value) {
  // Assign copies the picture, so the caller keeps ownership of the one passed in.
  FWallPaper->Assign(Value);
  Update();
}
void TZiduzUvMView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  if (Value == FWallPaperStyle) return;
  FWallPaperStyle = Value;
  Update();
}
void TZiduzUvMView::SetEnableAlphaChannel(bool Value) {
  FEnableAlphaChannel = Value;
  Update();
}
void TZiduzUvMView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  FBackgroundStyle = Value;
  Update();
}
void TZiduzUvMView::SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value) {
  FThumbnailsBackgroundStyle = Value;
  Update();
}
void TZiduzUvMView::SetThumbnailCaching(bool Value) {
  FThumbnailCaching = Value;
  // Only switching caching off has something to undo; switching it on leaves the present
  // thumbnails alone.
  if (!Value) {
    DropAllThumbnails();
    Update();
  }
}
void TZiduzUvMView::SetDiskStorage(bool Value) {
  FDiskStorage = Value;
  // The lists take the storage choice only when they are made, so they are rebuilt through Clear.
  // That removes every image, even if the value is the same as before, so set this before filling
  // the grid.
  Clear();
}
void TZiduzUvMView::SetFillThumbnail(bool Value) {
  FFillThumbnail = Value;
  Update();
}

// ---------------------------------------------------------------------------
// Selection core

void TZiduzUvMView::StopPlaying() { SetPlaying(false); }

// Ends the borrowing begun by GetIEBitmap. It has to come before the selection moves on, or the
// list would go on counting the old picture as in use. With nothing borrowed it does nothing.
void TZiduzUvMView::ReturnSelectedBitmap() {
  std::lock_guard lock(FLock);
  if (!FSelectedBitmap) return;
  FImageList->ReleaseBitmap(FSelectedBitmap, true);
  FSelectedBitmap = nullptr;
}

void TZiduzUvMView::SelectImage(Integer idx) {
  if (FPlaying || idx < 0 || idx >= GetImageCount()) return;
  // Picking the selected image again changes nothing, except while multi-selecting, where a second
  // pick takes it out of the selection.
  if (idx == FSelectedImage && !FMultiSelecting) return;
  SelectIndex(idx);
  RefreshLayout(false);
}

// Changes the selection without refreshing the layout. With 2 and 5 selected, a plain pick of 7
// leaves just 7. While FMultiSelecting, picking 7 gives 2, 5, 7, whereas picking 5 leaves 2 and no
// current image. If FKeepSelection is set, 5 is instead put back at the end and becomes current.
void TZiduzUvMView::SelectIndex(Integer idx) {
  FSelectionChanged = false;
  if (FPlaying || idx < 0 || idx >= GetImageCount()) return;
  ReturnSelectedBitmap();
  if (FEnableMultiSelect) {
    auto it = std::find(FMultiSelected.begin(), FMultiSelected.end(), idx);
    if (!FMultiSelecting) {
      // The old list is moved aside and emptied before the events go out, so a handler that
      // changes the selection cannot disturb this loop.
      const std::vector<Integer> old = std::move(FMultiSelected);
      FMultiSelected.clear();
      for (Integer m : old) DoImageDeselect(m);
      FSelectionChanged = true;
    } else if (it != FMultiSelected.end()) {
      FMultiSelected.erase(it);
      DoImageDeselect(idx);
      FSelectionChanged = true;
      if (!FKeepSelection) {
        FSelectedImage = -1;
        return;
      }
    }
    FMultiSelected.push_back(idx);
  }
  // The new index is in place before the handlers are called, so they see the new selection. The
  // bitmap itself is fetched only when GetIEBitmap is asked for it.
  FSelectedImage = idx;
  FSelectionChanged = true;
  FSelectedBitmap = nullptr;
  CallBitmapChangeHandlers();
  DoImageSelect(idx);
}

void TZiduzUvMView::DeselectAll() {
  ClearSelection();
  RefreshLayout(false);
}

void TZiduzUvMView::ClearSelection() {
  // The bitmap goes back first, before the deselect handlers run and before the index that
  // identifies it is lost.
  ReturnSelectedBitmap();
  if (FEnableMultiSelect) {
    const std::vector<Integer> old = std::move(FMultiSelected);
    FMultiSelected.clear();
    for (Integer m : old) DoImageDeselect(m);
  } else {
    DoImageDeselect(FSelectedImage);
  }
  FSelectedImage = -1;
}

bool TZiduzUvMView::IsSelected(Integer idx) const {
  return idx == FSelectedImage || std::find(FMultiSelected.begin(), FMultiSelected.end(), idx) != FMultiSelected.end();
}

Integer TZiduzUvMView::GetSelectedImageAt(Integer k) const {
  // Here k counts through the selection in the order the images were picked, not by grid position:
  // after picking 5 and then 2, k = 0 gives 5.
  if (k < 0 || k >= GetSelectedImageCount()) return -1;
  return FMultiSelected[static_cast<size_t>(k)];
}

void TZiduzUvMView::DoImageSelect(Integer idx) {
  if (OnImageSelect && EventGateOpen()) OnImageSelect(this, idx);
}

void TZiduzUvMView::DoImageDeselect(Integer idx) {
  if (OnImageDeselect && EventGateOpen() && !FDestroying) OnImageDeselect(this, idx);
}

void TZiduzUvMView::DoViewChange(Integer Change) {
  if (OnViewChange && EventGateOpen()) OnViewChange(this, Change);
}

// Borrows the selected picture once and keeps the pointer until the selection changes, so repeated
// calls return the same bitmap without borrowing again. A failed load leaves the pointer null, and
// the next call tries again.
TIEBitmap* TZiduzUvMView::GetIEBitmap() {
  if (FSelectedImage < 0) return nullptr;
  std::lock_guard lock(FLock);
  if (!FSelectedBitmap) {
    TIEBitmap* b = GetImageBitmap(FSelectedImage);
    // A load on demand tells the handlers, which may have taken the
    // picture themselves: one borrowing is enough.
    if (FSelectedBitmap && b) FImageList->ReleaseBitmap(b, false);
    else FSelectedBitmap = b;
  }
  return FSelectedBitmap;
}

TBitmap* TZiduzUvMView::GetBitmap() {
  TIEBitmap* b = GetIEBitmap();
  return b ? b->GetVclBitmap() : nullptr;
}
