// The animation painter and the image's drawing: still frames are drawn at
// once, animations by a painter that waits each frame's delay (12 ms per
// unit, the overshoot of the previous wait halved and taken off), applies
// the disposal of the frame before and honours the loop block.
#include "imaging/formats/gif/giflib_painter.h"

#include <thread>

#include "platform/ui/windows/winuser.h"

namespace giflib_painter {
namespace {

// Plays an animated image onto a canvas and decides how the image draws itself. CreatePainter
// registers a painter in the image's list; without a thread it runs to its end inside that call,
// otherwise the caller gets it suspended and must start it. Animate then repeats wait, events and
// painting, with events and painting handed to the main thread. The list's lock guards both the
// list and the slot that points to the running painter, so code that waits for a stopped painter
// must give up the lock and serve synchronized calls until ReleaseResources has taken it out.
class TSystemClock : public TGIFPainterClock {
 public:
  Cardinal Now() override { return GetTickCount(); }
  bool WaitFor(TEvent* Wake, Integer Ms) override {
    if (!Wake) return true;
    return Wake->WaitFor(Ms < 0 ? INFINITE : Cardinal(Ms)) != wrTimeout;
  }
  void Sleep(Integer Ms) override {
    if (Ms <= 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
  }
};

// The platform's MulDiv: rounds half away from zero.
Integer MulDivRound(int64_t A, int64_t B, int64_t C) {
  if (C == 0) return -1;
  const int64_t n = A * B;
  const bool neg = (n < 0) != (C < 0);
  const int64_t an = n < 0 ? -n : n, ac = C < 0 ? -C : C;
  // Half the divisor is added to the magnitude before dividing and the sign is put back after, so
  // -7 / 2 becomes (7 + 1) / 2 = 4 and then -4.
  const int64_t q = (an + ac / 2) / ac;
  return Integer(neg ? -q : q);
}

class TListLock {
 public:
  explicit TListLock(TThreadList* List) : FList(List), FItems(List->LockList()) {}
  ~TListLock() { FList->UnlockList(); }
  TList* Items() const { return FItems; }

 private:
  TThreadList* FList;
  TList* FItems;
};

}  // namespace
}  // namespace giflib_painter

using namespace giflib_painter;

std::shared_ptr<TGIFPainterClock> GIFSystemPainterClock() {
  static const std::shared_ptr<TGIFPainterClock> clock = std::make_shared<TSystemClock>();
  return clock;
}

TGIFPainter::TGIFPainter(TGIFPainter** Slot, TGIFImage* AImage, TCanvas* Canvas, const TRect& Rect, Word Options)
    : TThread(true), FImage(AImage), FTargetCanvas(Canvas), FTargetRect(Rect), FOptions(Options), FOwnerSlot(Slot) {
  if (Slot) *Slot = this;
  FClock = AImage->PainterClock ? AImage->PainterClock : GIFSystemPainterClock();
  AnimationRate = AImage->AnimationRate;
  if (Threaded()) {
    SetFreeOnTerminate(true);
    OnTerminate = [this](TObject*) { ReleaseResources(); };
  }
  if (Threaded() && (Options & gpoAnimate) && AImage->Images()->GetCount() > 1 && AnimationRate >= 0)
    FWakeEvent = std::make_unique<TEvent>(false, false);
  if (AImage->AnimationBackColor != clNone)
    FBackColor = ColorToRGB(AImage->AnimationBackColor);
  else if (AImage->GetGlobalColorMap()->Count() == 0)
    FBackColor = ColorToRGB(clWindow);
  else
    FBackColor = AImage->GetBackgroundColor();
  // Clearing on loop goes through RestoreBackground, which works on the compose buffer, so the
  // option needs the buffers even when no frame has disposal 2 or 3.
  bool dispose2 = Options & gpoClearOnLoop, dispose3 = false;
  for (Integer i = 0; i < AImage->Images()->GetCount(); ++i)
    if (TGIFGraphicControlExtension* c = AImage->Images()->GetFrame(i)->ControlExtension) {
      dispose2 = dispose2 || c->GetDisposal() == 2;
      dispose3 = dispose3 || c->GetDisposal() == 3;
    }
  // Taken before anything is painted: it is what a transparent animation puts back when a frame is
  // disposed of. Without it RestoreBackground fills with a colour.
  if (dispose2 && (Options & gpoTransparent)) FUnderlay = SnapshotOfTarget();
  if (dispose2 || dispose3) {
    FComposeBuffer = SnapshotOfTarget();
    FComposeBuffer->Canvas()->Brush()->SetColor(FBackColor);
    FPreviousBuffer = std::make_unique<TBitmap>();
    FPreviousBuffer->SetPixelFormat(pf24bit);
    FPreviousBuffer->SetSize(Rect.Width(), Rect.Height());
    FPreviousBuffer->Canvas()->Brush()->SetColor(FBackColor);
  }
}

std::unique_ptr<TBitmap> TGIFPainter::SnapshotOfTarget() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(FTargetRect.Width(), FTargetRect.Height());
  b->Canvas()->SetCopyMode(cmSrcCopy);
  b->Canvas()->CopyRect(TRect(0, 0, FTargetRect.Width(), FTargetRect.Height()), FTargetCanvas, FTargetRect);
  return b;
}

TGIFPainter::~TGIFPainter() {
  // A kept error is never raised here: this may run on the painter's own
  // thread, where an exception would end the process.
  if (!Threaded()) ReleaseResources();
}

void TGIFPainter::ReleaseResources() {
  if (FReleased) return;
  FReleased = true;
  if (FImage) {
    {
      TListLock lock(FImage->PainterList());
      // The slot may by now point to a newer painter, which must not be wiped out. Draw reads the
      // slot under this same lock.
      if (FOwnerSlot && *FOwnerSlot == this) *FOwnerSlot = nullptr;
      lock.Items()->Remove(this);
    }
    // A threaded painter's error reaches the main thread as a warning (this
    // runs there, through the thread's end notification).
    if (Threaded() && !FPendingError.empty()) FImage->Warning(this, 2, Utf8ToWide(FPendingError));
    FImage = nullptr;
  }
  FComposeBuffer.reset();
  FPreviousBuffer.reset();
  FUnderlay.reset();
}

void TGIFPainter::Start() {
  if (Threaded()) TThread::Resume();
}

void TGIFPainter::Stop() {
  // The flag is set before the event, because a thread that wakes and does not find it set would
  // go on to paint the next frame.
  Terminate();
  if (!Threaded()) return;
  if (FWakeEvent) FWakeEvent->SetEvent();
  SetPriority(tpNormal);
  // A painter that was never started is still suspended; it has to run to notice the flag, finish
  // and leave the list, or StopAllPainters would wait for ever.
  Resume();
}

void TGIFPainter::RunSynchronized(const std::function<void()>& Method) {
  if (Terminated()) return;
  // Synchronize blocks until the main thread serves it, hence the second look at the flag inside:
  // the painter may have been stopped while the call was queued.
  if (Threaded() && !IsMainThread())
    Synchronize([&] {
      if (!Terminated()) Method();
    });
  else
    Method();
}

void TGIFPainter::FireEvent(const TNotifyEvent& Event) {
  if (Event) RunSynchronized([&] { Event(this); });
}

TGIFSubImage* TGIFPainter::Frame() const { return FImage->Images()->GetFrame(ActiveFrame); }

void TGIFPainter::Execute() {
  try {
    Animate();
  } catch (const std::exception& e) {
    // The error is kept, not passed on: CreatePainter raises it again for a painter run by its
    // caller, and ReleaseResources turns a threaded one's into a warning. Terminate also ends
    // Draw's wait for a first frame.
    Terminate();
    FPendingError = e.what();
  } catch (...) {
    Terminate();
    FPendingError = "Unknown error while painting";
  }
}

void TGIFPainter::Animate() {
  if (!FImage) return;
  if (FOptions & gpoCheckCanvas) FCheckedDC = FTargetCanvas->Handle();
  ActiveFrame = 0;
  FireEvent(OnAnimationStart);
  FirstFramePainted = false;
  Integer loopCount = 1, loopStart = 0;
  bool loopFound = false;
  Integer delay = Threaded() ? 0 : 1;
  PreviousDisposal = 1;
  Cardinal oldTime = FClock->Now();
  Integer prevWait = 0;
  while ((loopCount != 0 || (FOptions & gpoLoopForever)) && !Terminated()) {
    ActiveFrame = loopStart;
    if (FirstFramePainted) FireEvent(OnAnimationLoop);
    bool paintedInPass = false;
    while (ActiveFrame >= 0 && ActiveFrame < FImage->Images()->GetCount() && !Terminated()) {
      TGIFSubImage* frame = Frame();
      if (frame->IsEmpty()) break;
      if (delay > 0) {
        // Rendered now, so that painting after the wait is quick.
        frame->GetBitmap();
        WaitBeforeFrame(delay, oldTime, prevWait);
      } else {
        FClock->Sleep(0);
      }
      if (Terminated()) break;
      FireEvent(OnFramePaint);
      if (Terminated() || ActiveFrame < 0 || ActiveFrame >= FImage->Images()->GetCount()) break;
      frame = Frame();
      CurrentDisposal = 1;
      for (Integer i = 0; i < frame->Extensions()->GetCount(); ++i) {
        TGIFExtension* e = frame->Extensions()->GetExtension(i);
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(e)) {
          // The first loop block found counts, and just once: later passes meet the same block
          // again and must not reset the count. A count of 3 gives three passes in total, this one
          // included, and repeats start at the frame that carries the block.
          if (!loopFound) {
            loopFound = true;
            loopCount = loop->LoopCount;
            loopStart = ActiveFrame;
            // The count goes down just while it is positive, so -1 stays as it is and no longer
            // ends the outer loop.
            if ((loopCount == 0 || (FOptions & gpoLoopForever)) && Threaded()) loopCount = -1;
          }
        } else if (auto* c = dynamic_cast<TGIFGraphicControlExtension*>(e)) {
          CurrentDisposal = c->GetDisposal();
        }
      }
      RunSynchronized([this] {
        if (FComposeBuffer)
          PaintFrameBuffered();
        else
          PaintFrameDirect();
      });
      paintedInPass = true;
      PreviousDisposal = CurrentDisposal;
      if (Terminated()) break;
      delay = GIFDefaultFrameDelay;
      if (frame->ControlExtension && frame->ControlExtension->GetDelay() > 0) {
        // A delay of 1 unit is raised to 3 (36 ms); one of 2000 is cut to 1000 (12 s) when the
        // wait happens inside the caller. A frame without a delay gets 10 units (120 ms).
        delay = std::max<Integer>(frame->ControlExtension->GetDelay(), GIFMinimumFrameDelay);
        if (!Threaded()) delay = std::min(delay, GIFMaximumFrameDelay);
      }
      const Integer shown = ActiveFrame;
      FireEvent(OnFramePainted);
      if (Terminated()) break;
      if (ActiveFrame == shown) ++ActiveFrame;
      if (!(FOptions & gpoAnimate)) break;
    }
    if (loopCount > 0) --loopCount;
    if (!((FOptions & gpoAnimate) && (FOptions & gpoLoop))) break;
    // A pass that showed nothing (only empty frames) would spin for ever.
    if (!paintedInPass) break;
  }
  ActiveFrame = -1;
  FireEvent(OnAnimationEnd);
}

void TGIFPainter::WaitBeforeFrame(Integer Delay, Cardinal& OldTime, Integer& PrevWait) {
  const Cardinal newTime = FClock->Now();
  Integer wait;
  if (AnimationRate > 0) {
    if (newTime < OldTime) {
      // The counter wrapped: the passed time is unknown.
      wait = GIFMaximumFrameDelay * GIFDelayUnitMs;
      PrevWait = 0;
    } else {
      // With a previous wait of 120 ms and 140 ms passed, 10 ms come off, so a delay of 10 units
      // gives 110 ms at rate 100 and 55 ms at rate 200. Coming early makes the difference negative
      // and the wait longer.
      const Integer overshoot = (Integer(newTime - OldTime) - PrevWait) / 2;
      wait = MulDivRound(int64_t(Delay) * GIFDelayUnitMs - overshoot, 100, AnimationRate);
      PrevWait = wait;
    }
  } else {
    wait = Threaded() ? -1 : GIFMaximumFrameDelay * GIFDelayUnitMs;
  }
  OldTime = newTime;
  if (Threaded()) {
    // Rate 0 waits until Stop sets the event; a negative rate gives -1 as well but does not wait
    // at all. A wait that was cut short restarts the timing, so the next frame is not corrected
    // for it.
    if (wait > 0 || AnimationRate == 0)
      if (FClock->WaitFor(FWakeEvent.get(), wait)) {
        PrevWait = 0;
        OldTime = FClock->Now();
      }
    return;
  }
  if (wait < 1) wait = 1;
  while (wait > 0 && !Terminated()) {
    const Cardinal before = FClock->Now();
    // Short slices keep messages served during long waits. The time really slept is subtracted,
    // and the unsigned difference stays right when the counter wraps.
    FClock->Sleep(std::min(wait, Integer(100)));
    wait -= Integer(FClock->Now() - before);
    MSG msg;
    while (!Terminated() && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The application's loop must still see it.
        PostQuitMessage(Integer(msg.wParam));
        Terminate();
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

void TGIFPainter::PaintFrameDirect() {
  Frame()->Draw(FTargetCanvas, FTargetRect, FOptions & gpoTransparent, FOptions & gpoTile);
  FirstFramePainted = true;
}

void TGIFPainter::PaintFrameBuffered() {
  if ((FOptions & gpoCheckCanvas) && GetObjectType(FCheckedDC) != OBJ_DC) {
    Terminate();
    return;
  }
  // Reserved disposals are taken as "leave the frame in place".
  const Byte d = CurrentDisposal > 3 ? 1 : CurrentDisposal;
  const Byte pd = PreviousDisposal > 3 ? 1 : PreviousDisposal;
  const TRect whole(0, 0, FTargetRect.Width(), FTargetRect.Height());
  TCanvas* surface = FComposeBuffer->Canvas();
  TRect surfaceRect = whole;
  bool isBuffer = true;
  if (d == 3) {
    // A frame with disposal 3 must not get into the compose buffer, which keeps the picture to go
    // back to. If the frame before stayed in place, the target already shows that picture and can
    // be drawn on directly. After disposal 2 or 3 the target still shows the old frame, so the
    // picture is copied to the second buffer, drawn on there and shown from it.
    if (pd <= 1) {
      surface = FTargetCanvas;
      surfaceRect = FTargetRect;
      isBuffer = false;
    } else {
      surface = FPreviousBuffer->Canvas();
    }
  }
  TGIFSubImage* frame = Frame();
  HPALETTE pal = frame->GetPalette();
  HPALETTE old = pal ? SelectPalette(surface->Handle(), pal, FALSE) : nullptr;
  if (pal) RealizePalette(surface->Handle());
  if ((FOptions & gpoClearOnLoop) && ActiveFrame == 0) RestoreBackground();
  if (d == 3 && pd >= 2) FPreviousBuffer->Canvas()->CopyRect(whole, FComposeBuffer->Canvas(), whole);
  frame->Draw(surface, surfaceRect, FOptions & gpoTransparent, FOptions & gpoTile);
  if (isBuffer) {
    FTargetCanvas->SetCopyMode(cmSrcCopy);
    FTargetCanvas->CopyRect(FTargetRect, surface, surfaceRect);
  }
  if (pal) SelectPalette(surface->Handle(), old, FALSE);
  // Done after the copy to the target, so that the frame stays visible for its delay while the
  // buffer is already cleared for the next one.
  if (d == 2) RestoreBackground();
  FirstFramePainted = true;
}

void TGIFPainter::RestoreBackground() {
  // Rectangles are in the buffer's own coordinates, which start at 0, 0.
  TGIFSubImage* frame = Frame();
  TCanvas* c = FComposeBuffer->Canvas();
  const TRect whole(0, 0, FTargetRect.Width(), FTargetRect.Height());
  const Integer sw = FImage->Width(), sh = FImage->Height();
  auto tiles = [&](auto&& Fn) {
    if (sw <= 0 || sh <= 0) return;
    for (Integer x = frame->Left(); x < whole.Right; x += sw)
      for (Integer y = frame->Top(); y < whole.Bottom; y += sh) Fn(TRect(x, y, x + frame->Width(), y + frame->Height()));
  };
  if (FUnderlay) {
    if (FOptions & gpoTile)
      tiles([&](const TRect& r) { c->CopyRect(r, FUnderlay->Canvas(), r); });
    else {
      const TRect r = frame->ScaleRect(whole);
      c->CopyRect(r, FUnderlay->Canvas(), r);
    }
    return;
  }
  if ((FOptions & gpoTile) && frame->Width() != sw && frame->Height() != sh) {
    c->Brush()->SetColor(FImage->AnimationBackColor);
    tiles([&](const TRect& r) { c->FillRect(r); });
    c->Brush()->SetColor(FBackColor);
  } else {
    c->FillRect(frame->ScaleRect(whole));
  }
}

// ------------------------------------------------------------------ image

TGIFPainter* TGIFImage::CreatePainter(TGIFPainter** Slot, TCanvas* Canvas, const TRect& Rect, Word Options) {
  if (Empty() || Rect.Left >= Rect.Right || Rect.Top >= Rect.Bottom) {
    if (Slot) *Slot = nullptr;
    return nullptr;
  }
  if (FFrames.GetCount() == 1) Options &= Word(~(gpoThreaded | gpoAnimate));
  auto* p = new TGIFPainter(Slot, this, Canvas, Rect, Options);
  // Draw already holds the list's lock when it calls this, so the lock must let the same thread in
  // again here and in ReleaseResources.
  FPainterList.Add(p);
  p->OnAnimationStart = OnAnimationStart;
  p->OnFramePaint = OnFramePaint;
  p->OnFramePainted = OnFramePainted;
  p->OnAnimationLoop = OnAnimationLoop;
  p->OnAnimationEnd = OnAnimationEnd;
  if (p->Threaded()) {
    p->SetPriority(PainterPriority);
    return p;
  }
  p->Execute();
  // Copied, because the string belongs to the painter deleted next.
  const std::string error = p->PendingError();
  delete p;
  if (Slot) *Slot = nullptr;
  // Raised here, by the caller's own thread, after the painter is gone.
  if (!error.empty()) GIFError(error.c_str());
  return nullptr;
}

void TGIFImage::StopAllPainters() {
  for (;;) {
    bool threaded = false;
    {
      // Stop just asks. A threaded painter leaves the list through its end notification on the
      // main thread, which needs this lock, so the lock is given up between rounds and
      // synchronized calls are served.
      TListLock lock(&FPainterList);
      TList* items = lock.Items();
      if (items->Count() == 0) break;
      for (Integer i = items->Count() - 1; i >= 0; --i) {
        auto* p = static_cast<TGIFPainter*>(items->Items(i));
        p->Stop();
        threaded = threaded || p->Threaded();
      }
    }
    // A painter without a thread runs inside its caller; when that is this thread, it cannot leave
    // the list until control returns to it, so waiting here would not end.
    if (!threaded) break;
    if (IsMainThread())
      while (CheckSynchronize(0)) {
      }
    std::this_thread::yield();
  }
  FRenderBitmap.reset();
}

void TGIFImage::StopDrawPainter() {
  for (;;) {
    bool threaded = false;
    {
      TListLock lock(&FPainterList);
      if (!ActivePainter) break;
      ActivePainter->Stop();
      threaded = ActivePainter->Threaded();
    }
    if (!threaded) break;
    if (IsMainThread())
      while (CheckSynchronize(0)) {
      }
    std::this_thread::yield();
  }
  FRenderBitmap.reset();
}

void TGIFImage::FreeRenderBitmap() {
  {
    TListLock lock(&FPainterList);
    if (ActivePainter) ActivePainter->Stop();
  }
  FRenderBitmap.reset();
}

void TGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  // FInDraw stops re-entry: event handlers and the messages pumped by a painter in its caller can
  // ask for another drawing before this one is done.
  if (!ACanvas || FInDraw || Empty()) return;
  FInDraw = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{FInDraw};
  const Integer n = FFrames.GetCount();
  if (n == 1 || !(PaintOptions & gpoAnimate)) {
    TGIFSubImage* f = FFrames.GetFrame(StillFrameIndex >= 0 && StillFrameIndex < n ? StillFrameIndex : 0);
    f->Draw(ACanvas, Rect, PaintOptions & gpoTransparent, PaintOptions & gpoTile);
    return;
  }
  auto copyRender = [&] {
    TBitmap* b = GetBitmap();
    if (!b) return;
    if (PaintOptions & gpoTile) {
      const Integer w = Width(), h = Height();
      if (w <= 0 || h <= 0) return;
      for (Integer x = Rect.Left; x < Rect.Right; x += w)
        for (Integer y = Rect.Top; y < Rect.Bottom; y += h) ACanvas->StretchDraw(TRect(x, y, x + w, y + h), b);
    } else {
      ACanvas->StretchDraw(Rect, b);
    }
  };
  if (FRenderBitmap && !(PaintOptions & gpoDirect)) {
    copyRender();
    return;
  }
  TGIFPainter* started = nullptr;
  {
    TListLock lock(&FPainterList);
    if (ActivePainter && ActivePainter->TargetCanvas() == ACanvas && ActivePainter->TargetRect() == Rect) return;
  }
  // Called without the lock, because the old painter needs it to leave. It also drops the render
  // bitmap, which that painter may have drawn into.
  StopDrawPainter();
  {
    TListLock lock(&FPainterList);
    TCanvas* canvas = ACanvas;
    TRect rect = Rect;
    if (!(PaintOptions & gpoDirect)) {
      if (!FRenderBitmap) {
        FRenderBitmap = std::make_unique<TBitmap>();
        FRenderBitmap->SetPixelFormat(pf24bit);
        FRenderBitmap->SetSize(Width(), Height());
      }
      // The painter starts from what lies under the picture.
      FRenderBitmap->Canvas()->CopyRect(TRect(0, 0, Width(), Height()), ACanvas, Rect);
      canvas = FRenderBitmap->Canvas();
      rect = TRect(0, 0, Width(), Height());
    }
    started = CreatePainter(&ActivePainter, canvas, rect, PaintOptions);
    if (!started) return;
    started->Start();
  }
  if (!(PaintOptions & gpoDirect)) {
    for (;;) {
      {
        TListLock lock(&FPainterList);
        if (!ActivePainter || ActivePainter->Terminated() || ActivePainter->FirstFramePainted) break;
      }
      // When Draw runs on the main thread, the painter cannot paint its first frame unless this
      // loop serves its synchronized calls.
      if (!CheckSynchronize(0)) std::this_thread::yield();
    }
    copyRender();
  }
}
