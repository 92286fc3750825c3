// The single-image view: construction and destruction, companions, locks,
// image operations, messages, cursors and the unit's start-up.
#include "imaging/view/ziduzuvview.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "imaging/core/render/iegdiplus.h"
#include "imaging/core/render/ierendercanvas.h"
#include "imaging/core/base/ieplatformhelpers.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/io/acquire/iedshow.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/resources.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"

// ---------------------------------------------------------------------------
// Unit globals

Integer IEScreenBitsPerPixel = 24;
bool IERemoteSession = false;
bool IEHasMMXFlag = false;
Integer IEEdgeX = 2, IEEdgeY = 2, IEBorderX = 1, IEBorderY = 1, IEHScrollHeight = 16, IEVScrollWidth = 16;
Integer IEPixelGridThreshold = 400;
// Owned by this unit and null except between ZiduzUvViewInitialize and ZiduzUvViewFinalize.
TPen* IEPixelGridPen = nullptr;

// Fills the unit globals from the screen and the system metrics. It may run more than once: every
// value is simply overwritten and the old pen is freed first.
void ZiduzUvViewInitialize() {
  HDC dc = GetDC(nullptr);
  IEScreenBitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
  IEScreenDpiX = GetDeviceCaps(dc, LOGPIXELSX);
  IEScreenDpiY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  IERemoteSession = IEIsRemoteSession();
  // The default picture resolution is a fixed 300, independent of the screen resolution read
  // above. Each new view passes it to SetDpi.
  IEDefaultDpiX = 300;
  IEDefaultDpiY = 300;
  IEHasMMXFlag = IEHasMMX();
  IEEdgeX = GetSystemMetrics(SM_CXEDGE);
  IEEdgeY = GetSystemMetrics(SM_CYEDGE);
  IEBorderX = GetSystemMetrics(SM_CXBORDER);
  IEBorderY = GetSystemMetrics(SM_CYBORDER);
  IEHScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
  IEVScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
  IEPixelGridThreshold = 400;
  delete IEPixelGridPen;
  IEPixelGridPen = new TPen();
  // pmNot inverts the pixels under the line, so the pen's own colour plays no part.
  IEPixelGridPen->SetMode(pmNot);
  IEPixelGridPen->SetStyle(psSolid);
  IEPixelGridPen->SetWidth(1);
}

void ZiduzUvViewFinalize() {
  delete IEPixelGridPen;
  IEPixelGridPen = nullptr;
}

namespace {
TIEStartupRegistrar gViewStartup(iessView, "ZiduzUvView", ZiduzUvViewInitialize, ZiduzUvViewFinalize);

// Indexed by cursor number minus IEViewCursorFirst, so the order is part of the meaning: inserting
// a name shifts every cursor after it. Two numbers may share one shape, as indexes 17 and 18 do
// with CROCE2-.
const char16_t* const kCursorNames[IEViewCursorLast - IEViewCursorFirst + 1] = {
    u"ZOOMMENO", u"ZOOMPIU", u"CROCE",   u"GOMMA",   u"MANO",    u"PENNA",   u"CROCE1",  u"CROCE3",
    u"MOVE2",    u"MOVEY",   u"MOVE1",   u"MOVEX",   u"MOVE",    u"CROCE3+", u"CROCE3-", u"CROCE2",
    u"CROCE2+",  u"CROCE2-", u"CROCE2-", u"1795",    u"1796",    u"1797",    u"1798",    u"1799",
    u"1800",     u"1801",    u"1802",    u"1803",    u"1803",    u"1805",    u"1806",    u"1807",
    u"1808",     u"ROT1",    u"ROT2",    u"ROT3",    u"ROT4",
};

// The handles this unit registered, so that a later view does not register
// (and leak) the same cursors again.
HCURSOR gOurCursors[IEViewCursorLast - IEViewCursorFirst + 1] = {};
}  // namespace

const char16_t* IEViewCursorResource(Integer Number) {
  if (Number < IEViewCursorFirst || Number > IEViewCursorLast) return nullptr;
  return kCursorNames[Number - IEViewCursorFirst];
}

// ---------------------------------------------------------------------------
// Construction and destruction

TZiduzUvView::TZiduzUvView(TComponent* AOwner) : TIEView(AOwner) {
  // Nothing below may run a layout: it runs once, at the end.
  LockUpdate();
  FLegacyBitmap = true;
  FLegacyTBitmap = std::make_unique<TBitmap>();
  FLegacyTBitmap->SetPixelFormat(pf24bit);
  FLegacyTBitmap->SetSize(Width(), Height());
  // Paired with the IEGDIPlusUnload at the end of the destructor.
  IEGDIPlusLoad();
  // The picture of layer 0, owned by the layer.
  FIEBitmap = new TIEBitmap();
  FImageWidth = FIEBitmap->Width();
  FImageHeight = FIEBitmap->Height();
  // FIEBitmap remains a plain pointer to the picture this layer owns. It must never be deleted on
  // its own, and it dangles once the layer is gone.
  FLayers.push_back(std::make_unique<TIELayer>(this, FIEBitmap, true, true));
  FLayers.front()->VisibleBox = false;
  FLayers.front()->Locked = true;
  FCurrentLayer = 0;

  FOwnerPresent = AOwner != nullptr;
  FTransitionDuration = 1000;
  FSelectionOptions = TIESelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll};
  FZoomFilter = rfNone;
  FRestoreZoomFilter = rfNone;
  FBackBufferDirty = true;
  FPaintAll = true;
  RegisterCursors();
  FCursorPending = true;
  // The qualified name bypasses virtual dispatch, so no override of SetCursor runs for this
  // initial value.
  TControl::SetCursor(1785);
  // The Update inside returns at once because of the lock taken above, but the urSize reason it
  // records stays set for a later update.
  SetScrollBars(ssBoth);
  FZoomX = FZoomY = 100;
  // Percentage, factor and inverse describe one state and must agree: 100 percent is factor 1.0
  // and inverse 1.0.
  FZoomFactorX = FZoomFactorY = 1.0;
  FInvZoomX = FInvZoomY = 1.0;
  SetHeight(105);
  SetWidth(105);
  FCenter = true;
  FDoubleBuffer = true;
  // A zero is ignored by the base setters, so with a default of 0 the view's resolution would keep
  // its initial 0.
  SetDpi(IEDefaultDpiX, IEDefaultDpiY);

  // Selection.
  FPolygonSelecting = FLassoSelecting = FRectSelecting = FCircleSelecting = false;
  FMovingSelection = -1;
  // FPolygons owns the polygon and FCurrentPolygon only points into it, which is why the
  // destructor nulls the pointer before it clears the list.
  FPolygons.push_back(std::make_unique<TIESelectionPolygon>());
  FCurrentPolygon = FPolygons.back().get();
  FVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  FHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  FMouseWheelParams = std::make_unique<TIEMouseWheelParams>();
  FSelectionMask = std::make_unique<TIEMask>();
  FSelectionMask->AllocateBits(FImageWidth, FImageHeight, 1);
  // A view being designed gets no back buffer, so code that uses FBackBuffer must allow for null.
  // The 10 by 10 size is only a starting allocation.
  if (!ComponentState().Contains(csDesigning)) {
    FBackBuffer = std::make_unique<TIEBitmap>();
    FBackBuffer->Allocate(10, 10, ie24RGB);
  }
  FWallPaper = std::make_unique<TPicture>();

  // Brings the lock count back from 1 to 0, which runs the one Update of the construction.
  UnlockUpdate();
}

TZiduzUvView::~TZiduzUvView() {
  // Nothing may lay the view out any more.
  Destroying();
  // Objects that work on the view go first, while the layers, the picture and the buffers still
  // exist.
  FOwnedObjects.clear();
  FGlideTimer.reset();
  FTransition.reset();
  SetNavigator(nullptr);
  // The companions unregister their handlers while the layers still exist.
  delete FIO;
  FIO = nullptr;
  // The processor is freed through the link because its class is known only to its own module; a
  // delete on the merely declared type would not run its destructor.
  if (FProc) IEViewProcLink.Free(FProc);
  FProc = nullptr;
  FBackBuffer.reset();
  FOutlineTimer.reset();
  FCurrentPolygon = nullptr;
  FPolygons.clear();
  if (FDrawDibHandle) IEDrawDibClose(static_cast<HDRAWDIB>(FDrawDibHandle));
  FDrawDibHandle = nullptr;
  FVScrollBarParams.reset();
  FHScrollBarParams.reset();
  FMouseWheelParams.reset();
  FSelectionMask.reset();
  // The picture belongs to layer 0 and dies with the list on the next line, so the pointer is
  // dropped first and nothing is deleted here.
  FIEBitmap = nullptr;
  FLayers.clear();
  FLegacyTBitmap.reset();
  {
    // Frees a picture that was delivered but never swapped in, under the same lock
    // DeliverDecodedBitmap takes.
    std::lock_guard lock(FPendingLock);
    FPendingBitmap.reset();
  }
  FSelectionStreamStack.clear();
  FZoomedToBmpX.clear();
  FBmpToZoomedX.clear();
  FZoomedToBmpY.clear();
  FBmpToZoomedY.clear();
  FWallPaper.reset();
  FOutlinePixelBitmap.reset();
  FNavigatorShadeBuffer.reset();
  IEGDIPlusUnload();
  // TIEView's destructor then tells the remaining handlers.
}

// Makes each cursor once for all views. A number whose resource is missing or whose cursor cannot
// be created is skipped, and the rest are still registered.
void TZiduzUvView::RegisterCursors() {
  for (Integer n = IEViewCursorFirst; n <= IEViewCursorLast; ++n) {
    HCURSOR& ours = gOurCursors[n - IEViewCursorFirst];
    // The first view fills the slot and the second finds the same handle in Screen and moves on.
    // If other code has since put its own cursor under this number, the handles differ and the
    // next view registers a new one over it.
    if (ours && Screen->Cursors(n) == ours) continue;
    TGtCursorImage img;
    if (!GtResourceCursor(kCursorNames[n - IEViewCursorFirst], img)) continue;
    HCURSOR h = GtCreateCursor(img.Pixels.data(), img.Width, img.Height, img.HotSpot.X, img.HotSpot.Y);
    if (!h) continue;
    Screen->SetCursors(n, h);
    ours = h;
  }
}

// Also reached when a border or Ctl3D change recreates the window; the new window starts without
// content, so the whole view must be drawn again.
void TZiduzUvView::CreateWnd() {
  TIEView::CreateWnd();
  FBackBufferDirty = true;
  FPaintAll = true;
}

// ---------------------------------------------------------------------------
// Companions

TZiduzUvIO* TZiduzUvView::GetIO() {
  // Made on first use. The events are copied in at creation, so ones assigned earlier are not
  // lost, and the setters below pass on later changes.
  if (!FIO) {
    FIO = new TZiduzUvIO(this);
    FIO->SetAttachedZiduzUv(this);
    FIO->OnProgress = FOnProgress;
    FIO->OnFinishWork = FOnFinishWork;
  }
  return FIO;
}

TZiduzUvProc* TZiduzUvView::GetProc() {
  if (!FProc) {
    // Create returns a processor already attached to this view, so unlike the I/O companion it
    // needs no separate attach step.
    FProc = IEViewProcLink.Create(this);
    IEViewProcLink.SetOnProgress(FProc, FOnProgress);
    IEViewProcLink.SetOnFinishWork(FProc, FOnFinishWork);
    IEViewProcLink.SetOnSaveUndo(FProc, FOnSaveUndo);
  }
  return FProc;
}

TIETransitionEffects* TZiduzUvView::GetTransition() {
  if (!FTransition) FTransition = std::make_unique<TIETransitionEffects>(this);
  return FTransition.get();
}

// The view keeps its own copy for two reasons: a companion created later takes it from here, and
// WndProc calls it for IEM_PROGRESS.
void TZiduzUvView::SetOnProgress(TIEProgressEvent Value) {
  FOnProgress = std::move(Value);
  if (FIO) FIO->OnProgress = FOnProgress;
  if (FProc) IEViewProcLink.SetOnProgress(FProc, FOnProgress);
}

void TZiduzUvView::SetOnFinishWork(TNotifyEvent Value) {
  FOnFinishWork = std::move(Value);
  if (FIO) FIO->OnFinishWork = FOnFinishWork;
  if (FProc) IEViewProcLink.SetOnFinishWork(FProc, FOnFinishWork);
}

void TZiduzUvView::SetOnSaveUndo(TIESaveUndoEvent Value) {
  FOnSaveUndo = std::move(Value);
  if (FProc) IEViewProcLink.SetOnSaveUndo(FProc, FOnSaveUndo);
}

// Reading a transition event does not create the transition object and gives an empty event when
// there is none. Assigning one does create it, even when the assigned event is empty.
TNotifyEvent TZiduzUvView::OnTransitionStop() const { return FTransition ? FTransition->OnTransitionStop : nullptr; }
void TZiduzUvView::SetOnTransitionStop(TNotifyEvent Value) { GetTransition()->OnTransitionStop = std::move(Value); }
TIETransitionStepEvent TZiduzUvView::OnTransitionStep() const {
  return FTransition ? FTransition->OnTransitionStep : nullptr;
}
void TZiduzUvView::SetOnTransitionStep(TIETransitionStepEvent Value) {
  GetTransition()->OnTransitionStep = std::move(Value);
}
TIEOnTransitionPaint TZiduzUvView::OnTransitionPaint() const {
  return FTransition ? FTransition->OnTransitionPaint : nullptr;
}
void TZiduzUvView::SetOnTransitionPaint(TIEOnTransitionPaint Value) {
  GetTransition()->SetOnTransitionPaint(std::move(Value));
}

// ---------------------------------------------------------------------------
// Locks

Integer TZiduzUvView::UnlockPaint() {
  // The count stops at 0, so a surplus unlock cannot make a later lock ineffective. Going from 2
  // to 1 does nothing more; reaching 0, or already being there, runs Update.
  if (FPaintLockCount > 0) --FPaintLockCount;
  if (FPaintLockCount == 0) Update();
  return FPaintLockCount;
}

Integer TZiduzUvView::UnlockPaintQuiet() {
  if (FPaintLockCount > 0) --FPaintLockCount;
  return FPaintLockCount;
}

// Leaves the layout as it was: changes made under the lock take effect only with the next Update,
// which the caller has to bring about.
void TZiduzUvView::UnlockUpdateQuiet() {
  if (FUpdateLockCount > 0) --FUpdateLockCount;
}

void TZiduzUvView::UnlockUpdate() {
  // Update returns early while the count is above 0, so the changes made under nested locks are
  // laid out together by the outermost unlock.
  if (FUpdateLockCount > 0) --FUpdateLockCount;
  if (FUpdateLockCount == 0) Update();
}

// ---------------------------------------------------------------------------
// Properties

void TZiduzUvView::SetLegacyBitmap(bool Value) { FLegacyBitmap = Value; }

void TZiduzUvView::SetZoomFilter(TResampleFilter Value) {
  // Stored before the equality test, so setting the filter already in force still replaces the
  // remembered one.
  FRestoreZoomFilter = Value;
  if (Value == FZoomFilter) return;
  FZoomFilter = Value;
  Update();
}

void TZiduzUvView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  // Only hiding is done here; the bars that remain allowed are left to the layout. ssHorizontal
  // hides just the vertical bar, and a style with neither hides both.
  if (Value != ssVertical && Value != ssBoth) HideVScrollBar();
  if (Value != ssHorizontal && Value != ssBoth) HideHScrollBar();
  FUpdateReason = urSize;
  Update();
}

void TZiduzUvView::SetCenter(bool Value) {
  FCenter = Value;
  // The reason has to be set before the call, because Update resets it to urNone when it finishes.
  FUpdateReason = urCenter;
  Update();
}

void TZiduzUvView::SetAutoFit(bool Value) {
  FAutoFit = Value;
  Update();
}

void TZiduzUvView::SetAutoStretch(bool Value) {
  FAutoStretch = Value;
  Update();
}

void TZiduzUvView::SetAutoShrink(bool Value) {
  FAutoShrink = Value;
  Update();
}

void TZiduzUvView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  FBackgroundStyle = Value;
  // Called separately because Update can return early, for instance under a lock, and would then
  // request no repaint.
  Invalidate();
  FUpdateReason = urSize;
  Update();
}

void TZiduzUvView::SetWallPaper(TPicture* Value) {
  // The view assigns into its own TPicture, so the caller keeps ownership of Value.
  FWallPaper->Assign(Value);
  FUpdateReason = urSize;
  Update();
}

void TZiduzUvView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  if (Value == FWallPaperStyle) return;
  FWallPaperStyle = Value;
  FUpdateReason = urSize;
  Update();
}

void TZiduzUvView::SetEnableAlphaChannel(bool Value) {
  FEnableAlphaChannel = Value;
  Update();
}

void TZiduzUvView::SetDrawVersion(bool Value) {
  FDrawVersion = Value;
  PaintNow();
}

void TZiduzUvView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  // At design time the picture is refilled with the new colour. Update does nothing in that state,
  // hence the explicit PaintNow at the end.
  if (ComponentState().Contains(csDesigning)) Clear();
  FUpdateReason = urSize;
  Update();
  ImageChange();
  if (ComponentState().Contains(csDesigning)) PaintNow();
}

// ---------------------------------------------------------------------------
// Image operations

TIEBitmap* TZiduzUvView::GetAlphaChannel() { return FIEBitmap->GetAlphaChannel(); }
bool TZiduzUvView::HasAlphaChannel() { return FIEBitmap->HasAlphaChannel(); }
void TZiduzUvView::RemoveAlphaChannel(bool Merge) { FIEBitmap->RemoveAlphaChannel(Merge, Background()); }

void TZiduzUvView::ImageChange() {
  if (OnImageChange) OnImageChange(this);
}

void TZiduzUvView::Clear() {
  // ColorToRGB turns system colours such as clBtnFace into real ones. The cast to Cardinal keeps
  // the number non-negative on its way to double: white, 0xFFFFFF, is passed as 16777215.
  FIEBitmap->Fill(static_cast<double>(static_cast<Cardinal>(ColorToRGB(Background()))));
  // Removed without merging, so the old transparency cannot alter the colour just filled in.
  RemoveAlphaChannel(false);
  Update();
}

// Reduces the picture to a single background pixel, the state IsEmpty reports as empty.
void TZiduzUvView::Blank() {
  if (FTransition) FTransition->Stop();
  if (FIEBitmap->IsEmpty()) {
    // A picture that never had a pixel format cannot be allocated with ieNone, so it becomes
    // 24-bit; otherwise the format is kept.
    const TIEPixelFormat pf = FIEBitmap->PixelFormat() == ieNone ? ie24RGB : FIEBitmap->PixelFormat();
    FIEBitmap->Allocate(1, 1, pf);
  } else {
    FIEBitmap->SetWidth(1);
    FIEBitmap->SetHeight(1);
  }
  Clear();
}

// Both sides must be below 2: a 1 by 1 picture counts as empty, a 1 by 50 one does not.
bool TZiduzUvView::IsEmpty() { return FIEBitmap->Width() < 2 && FIEBitmap->Height() < 2; }

TBitmap* TZiduzUvView::GetBitmap() {
  // The result is owned by the view and is a copy: drawing on it does not change FIEBitmap, and
  // the next call overwrites it. Null means the legacy bitmap is switched off, while an empty
  // picture gives a 0 by 0 bitmap.
  if (!FLegacyBitmap) return nullptr;
  // The platform form of the picture, brought up to date: 1-bit stays 1-bit,
  // everything else is given as 24-bit colour.
  TBitmap* b = FLegacyTBitmap.get();
  TIEBitmap* src = FIEBitmap;
  std::unique_ptr<TIEBitmap> converted;
  if (src->IsEmpty()) {
    b->SetSize(0, 0);
    return b;
  }
  TPixelFormat pf = pf24bit;
  if (src->PixelFormat() == ie1g) {
    pf = pf1bit;
  } else if (src->PixelFormat() != ie24RGB) {
    converted = std::make_unique<TIEBitmap>();
    // The conversion works on a copy so that the view's own picture keeps its format.
    converted->Assign(src);
    if (!converted->ConvertToPixelFormat(ie24RGB)) return b;
    src = converted.get();
  }
  b->SetPixelFormat(pf);
  b->SetSize(src->Width(), src->Height());
  if (pf == pf1bit) {
    b->SetColorTableEntry(0, RGBQUAD{0, 0, 0, 0});
    b->SetColorTableEntry(1, RGBQUAD{255, 255, 255, 0});
  }
  // Both sides pad rows to 32 bits, so a row can be copied in one piece. A 24-bit row of 5 pixels
  // has 15 bytes and takes 16; a 1-bit row of 5 pixels takes 4.
  const size_t rowBytes = static_cast<size_t>(IEBitmapRowLen(src->Width(), src->BitCount(), 32));
  for (Integer y = 0; y < src->Height(); ++y) std::memcpy(b->ScanLine(y), src->GetScanline(y), rowBytes);
  return b;
}


void TZiduzUvView::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  if (auto* v = dynamic_cast<TZiduzUvView*>(Source)) {
    if (v == this) return;
    // Picture, background and resolution are taken over; this method does not copy the selection
    // or the zoom.
    FIEBitmap->Assign(v->GetIEBitmap());
    // The base setter only stores the colour. This class's own override would run Update and
    // ImageChange as well, in addition to the calls below.
    TIEView::SetBackground(v->Background());
    SetDpi(v->DpiX(), v->DpiY());
    Update();
    ImageChange();
    return;
  }
  // A source of any other type is ignored and leaves the view unchanged.
  if (auto* b = dynamic_cast<TBitmap*>(Source)) Assign(b);
}

void TZiduzUvView::Assign(TBitmap* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  FIEBitmap->CopyFromTBitmap(Source);
  // The view shows 1-bit pictures as they are and everything else in 24 bits.
  if (FIEBitmap->PixelFormat() != ie1g && FIEBitmap->PixelFormat() != ie24RGB && !FIEBitmap->IsEmpty())
    FIEBitmap->ConvertToPixelFormat(ie24RGB);
  Update();
  ImageChange();
}

void TZiduzUvView::CopySelectionToBitmap(TIEBitmap* Dest, bool OnBackground) {
  if (OnBackground)
    FIEBitmap->CopySelectionOnBackgroundTo(Dest, FSelectionMask.get(), ColorToRGB(Background()));
  else
    FIEBitmap->CopySelectionTo(Dest, FSelectionMask.get());
}

void TZiduzUvView::CopySelectionTo(TZiduzUvView* Dest) {
  // A view copied to itself would be source and target at once, so that case ends here together
  // with null.
  if (Dest == nullptr || Dest == this) return;
  if (!FSelected)
    Dest->FIEBitmap->Assign(FIEBitmap);
  else
    CopySelectionToBitmap(Dest->FIEBitmap, true);
  Dest->TIEView::SetBackground(Background());
  Dest->SetDpi(DpiX(), DpiY());
  Dest->Update();
  Dest->ImageChange();
}

void TZiduzUvView::CopySelectionTo(TBitmap* Dest) {
  if (Dest == nullptr) return;
  if (!FSelected) {
    if (TBitmap* b = GetBitmap()) Dest->Assign(b);
  } else {
    TIEBitmap part;
    CopySelectionToBitmap(&part, true);
    // The target is given only 1-bit or 24-bit pixels, so a part in any other format is converted
    // first.
    if (part.PixelFormat() != ie1g && part.PixelFormat() != ie24RGB) part.ConvertToPixelFormat(ie24RGB);
    Dest->SetPixelFormat(part.PixelFormat() == ie1g ? pf1bit : pf24bit);
    Dest->SetSize(part.Width(), part.Height());
    const size_t rowBytes = static_cast<size_t>(IEBitmapRowLen(part.Width(), part.BitCount(), 32));
    for (Integer y = 0; y < part.Height(); ++y) std::memcpy(Dest->ScanLine(y), part.GetScanline(y), rowBytes);
  }
  Dest->SetModified(true);
}

void TZiduzUvView::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TIEView::SetBounds(ALeft, ATop, AWidth, AHeight);
  const TComponentState s = ComponentState();
  // While the control is being loaded or designed, the picture follows the control's size and is
  // refilled with the background. At other times resizing the control leaves the picture alone.
  // Negative sizes are raised to 0.
  if (s.Contains(csReading) || s.Contains(csLoading) || s.Contains(csDesigning)) {
    const TIEPixelFormat pf = FIEBitmap->PixelFormat() == ieNone ? ie24RGB : FIEBitmap->PixelFormat();
    FIEBitmap->Allocate(std::max(Width(), 0), std::max(Height(), 0), pf);
    Clear();
  }
}

void TZiduzUvView::Notification(TComponent* AComponent, TOperation Operation) {
  TIEView::Notification(AComponent, Operation);
  // The navigator is not owned by the view; when it is removed the pointer must be forgotten, or
  // later updates would use a freed object.
  if (Operation == opRemove && AComponent != nullptr && AComponent == FNavigator) FNavigator = nullptr;
}

bool TZiduzUvView::HasParentWindow() { return TIEView::HasParentWindow(); }

// Without a parent or a window there is no client area to measure, so a nominal 50 is given.
// HandleAllocated is asked first so that a size query does not create the window.
Integer TZiduzUvView::GetViewWidth() { return HasParentWindow() && HandleAllocated() ? ClientWidth() : 50; }
Integer TZiduzUvView::GetViewHeight() { return HasParentWindow() && HandleAllocated() ? ClientHeight() : 50; }

// ---------------------------------------------------------------------------
// Pictures from workers

void TZiduzUvView::DeliverDecodedBitmap(std::unique_ptr<TIEBitmap> Decoded) {
  if (!Decoded) return;
  {
    std::lock_guard lock(FPendingLock);
    // Only the newest picture is kept. If two arrive before the first message is handled, the
    // earlier one is freed here, the first message shows the later one, and the second message
    // finds nothing to swap and just updates.
    FPendingBitmap = std::move(Decoded);
  }
  // Posted after the lock is released, so the main thread can take the picture without waiting for
  // this call.
  PostIOMessage(IEM_UPDATE, 0, 0);
}

// A snapshot: another thread may deliver or take a picture right after the lock is released.
bool TZiduzUvView::HasPendingBitmap() {
  std::lock_guard lock(FPendingLock);
  return FPendingBitmap != nullptr;
}

void TZiduzUvView::SwapInPendingBitmap() {
  std::unique_ptr<TIEBitmap> p;
  {
    std::lock_guard lock(FPendingLock);
    // Taken out under the lock and used outside it, so a worker is not held up by the swap, and an
    // ImageChange handler that delivers another picture does not meet a lock already held.
    p = std::move(FPendingBitmap);
  }
  if (!p) return;
  // The current image object stays (companions hold it); its storage is
  // replaced on this, the painting, thread.
  p->MoveStorageTo(FIEBitmap);
  // On the IEM_UPDATE path this event comes before Update, so its handler sees the new picture
  // while the scroll bars and layout are still the previous ones.
  ImageChange();
}

// ---------------------------------------------------------------------------
// Messages

namespace {

// The live notifiers by key. Keys come from a counter and are never
// reused, so a message of a destroyed source cannot name a newer one that
// happens to live at the same address.
struct TVideoNotifiers {
  // Recursive because WndProc holds it while calling IEFindVideoNotifier, which locks it again on
  // the same thread.
  std::recursive_mutex Lock;
  // Starts at 1, so a message parameter of 0 names no notifier.
  uint64_t Next = 1;
  std::map<uint64_t, TIEVideoNotifier*> Live;
};
TVideoNotifiers& VideoNotifiers() {
  static TVideoNotifiers table;
  return table;
}

}  // namespace

TIEVideoNotifier::TIEVideoNotifier() {
  TVideoNotifiers& t = VideoNotifiers();
  std::lock_guard hold(t.Lock);
  FNotifierKey = LPARAM(t.Next++);
  t.Live[uint64_t(FNotifierKey)] = this;
}

// Once the key is erased, messages still waiting in a queue find nothing and are ignored.
TIEVideoNotifier::~TIEVideoNotifier() {
  TVideoNotifiers& t = VideoNotifiers();
  std::lock_guard hold(t.Lock);
  t.Live.erase(uint64_t(FNotifierKey));
}

std::recursive_mutex& IEVideoNotifierLock() { return VideoNotifiers().Lock; }

// The returned pointer is good only while the caller itself holds IEVideoNotifierLock; the lock
// taken here ends with the call. Null means the source is gone.
TIEVideoNotifier* IEFindVideoNotifier(LPARAM Key) {
  TVideoNotifiers& t = VideoNotifiers();
  std::lock_guard hold(t.Lock);
  auto it = t.Live.find(uint64_t(Key));
  return it == t.Live.end() ? nullptr : it->second;
}

void TZiduzUvView::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_ERASEBKGND:
      M.Result = 0;
      return;
    case IEM_UPDATE:
      SwapInPendingBitmap();
      Update();
      return;
    case IEM_NEWFRAME: {
      // Held while the source is used: it cannot be destroyed on another thread meanwhile.
      std::lock_guard lock(IEVideoNotifierLock());
      if (TIEVideoNotifier* src = IEFindVideoNotifier(M.LParam)) {
        // Switched off while the handler runs, so that a slow handler does not let frame messages
        // pile up.
        src->SetNotifyNewFrames(false);
        if (src->IsConnected() && OnDShowNewFrame) OnDShowNewFrame(this);
        // Looked up again because the handler may have destroyed the source on this very thread,
        // which the recursive lock does not prevent; src would then dangle.
        if (IEFindVideoNotifier(M.LParam)) src->SetNotifyNewFrames(true);
      }
      return;
    }
    case IEM_EVENT: {
      std::lock_guard lock(IEVideoNotifierLock());
      if (TIEVideoNotifier* src = IEFindVideoNotifier(M.LParam))
        if (src->IsConnected() && OnDShowEvent) OnDShowEvent(this);
      return;
    }
    case WM_PAINT:
      // The video goes to the window first; the picture's copy leaves its
      // rectangle alone.
      if (TIEDirectShow* video = VideoRenderer()) video->RepaintVideo(Handle(), Canvas()->Handle());
      // Goes on to the inherited handler, which paints the picture; the cases that return are
      // finished here.
      break;
    case IEM_PROGRESS:
      // Arriving as a message, the event runs on the window's thread even when the work is done on
      // another one.
      if (FOnProgress) FOnProgress(this, static_cast<Integer>(M.WParam));
      return;
    case IEM_FINISHWORK:
      if (FOnFinishWork) FOnFinishWork(this);
      return;
    default: break;
  }
  // The inherited handling comes first, so the cases below, the resize above all, work with the
  // control's updated state.
  TIEView::WndProc(M);
  switch (M.Msg) {
    case WM_SIZE:
      // A size change caused by the layout itself (a scroll bar appearing)
      // is handled by the running update.
      if (!FUpdating) {
        if (FTransition) FTransition->Stop();
        FUpdateReason = urSize;
        Update();
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_HSCROLL: WMHScroll(M); break;
    case WM_VSCROLL: WMVScroll(M); break;
    case WM_MOUSEWHEEL: WMMouseWheelAction(M); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Update

void TZiduzUvView::Update() {
  // The request is dropped, not queued, but the reason set by the caller stays, and UnlockUpdate
  // calls Update again when the count reaches 0.
  if (FUpdateLockCount > 0) return;
  const TComponentState s = ComponentState();
  if (s.Contains(csDesigning)) return;
  TComponentState only = s;
  // csFreeNotification is the one flag a view may carry in normal use. Any other, such as loading
  // or being destroyed, means its parts may not be ready and stops the layout.
  only.Exclude(csFreeNotification);
  if (!only.Empty()) return;
  const bool wasUpdating = FUpdating;
  FUpdating = true;
  try {
    DoUpdate();
  } catch (...) {
    // Restored before the exception leaves; with FUpdating stuck at true, WndProc would ignore
    // every later WM_SIZE.
    FUpdateReason = urNone;
    FUpdating = wasUpdating;
    throw;
  }
  FUpdateReason = urNone;
  // A nested update leaves the outer one running.
  FUpdating = wasUpdating;
}

// Works from the picture outwards: caches and layers, automatic zoom, selection mask and alpha,
// and only then the window's origin, scroll bars and repaint. Without a window the first part
// still runs, so the picture's state is kept current.
void TZiduzUvView::DoUpdate() {
  DropLayerCaches();
  // The layer list's view of the picture.
  SyncLayers();
  if (FAutoFit || FAutoStretch || FAutoShrink) AutoZoom();
  FitSelectionMaskAndAlpha();
  if (HandleAllocated()) {
    if (!ComponentState().Contains(csDesigning) && HasParentWindow()) {
      // Measured before the scroll bars are laid out, because a bar that appears or goes changes
      // the client area.
      const Integer w = GetViewWidth(), h = GetViewHeight();
      FLastViewWidth = w;
      FLastViewHeight = h;
      ClampOrigin();
      try {
        LayoutScrollBars();
      } catch (...) {
        // A failing scroll bar must not break the layout.
      }
      // If a 16-pixel bar appears, a client width of 400 becomes 384 and the zoom and origin no
      // longer fit, so the layout runs once more. The flag limits this to one level; a bar that
      // appears and vanishes in turn could otherwise recurse without end.
      if ((GetViewWidth() != w || GetViewHeight() != h) && !FNestedUpdate) {
        FNestedUpdate = true;
        try {
          Update();
        } catch (...) {
          FNestedUpdate = false;
          throw;
        }
        FNestedUpdate = false;
      }
    }
    ComputeImageExtent();
    FBackBufferDirty = true;
    FPaintAll = true;
    if (HasParentWindow()) Invalidate();
    UpdateNavigator();
  }
  // Counts completed layouts, with or without a window. A nested one counts separately, so a
  // single Update can add 2.
  ++FUpdateCount;
}

void TZiduzUvView::FitSelectionMaskAndAlpha() {
  // Everything below runs only when the picture size differs from the one seen last, so an
  // ordinary update costs nothing here.
  if (FImageWidth == FLastImageWidth && FImageHeight == FLastImageHeight) return;
  FLastImageWidth = FImageWidth;
  FLastImageHeight = FImageHeight;
  if (FSelectionMask->Width() != FImageWidth || FSelectionMask->Height() != FImageHeight) {
    // An existing selection is resized along with the picture and its derived state is brought up
    // to date; without one a new mask is enough.
    if (FSelected) {
      FSelectionMask->Resize(FImageWidth, FImageHeight);
      FSelectionMask->SyncFull();
      FSelectionMask->SyncRect();
    } else {
      FSelectionMask->AllocateBits(FImageWidth, FImageHeight, 1);
    }
  }
  if (FIEBitmap->HasAlphaChannel()) {
    TIEBitmap* a = FIEBitmap->GetAlphaChannel();
    // An alpha channel of the wrong size is replaced, not scaled. If the picture grew from 100 by
    // 100 to 200 by 100 and the alpha did not, it becomes 200 by 100 filled with 255, fully
    // opaque, and its old values are lost.
    if (a && (a->Width() != FIEBitmap->Width() || a->Height() != FIEBitmap->Height())) {
      a->Allocate(FIEBitmap->Width(), FIEBitmap->Height(), ie8g);
      a->Fill(255);
    }
  }
}
