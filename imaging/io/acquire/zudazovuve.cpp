// The screen capture component. Every capture runs one frame: minimise the
// program, wait, take the pixels, hand out a copy, put it on the clipboard,
// report, restore; the program comes back however the capture ended.
#include "imaging/io/acquire/zudazovuve.h"

#include "imaging/io/acquire/capturetheobject.h"
#include "imaging/io/acquire/capturetherect.h"
#include "platform/base/threads.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/screen.h"
#include "platform/ui/windows/winuser.h"

TASGScreenCapture::TASGScreenCapture(TComponent* AOwner)
    : TComponent(AOwner), FWorkBitmap(std::make_unique<TBitmap>()) {}

TASGScreenCapture::~TASGScreenCapture() = default;

std::unique_ptr<TBitmap> TASGScreenCapture::CaptureDesktop() { return Capture(ckDesktop); }
std::unique_ptr<TBitmap> TASGScreenCapture::CaptureActiveWindow() { return Capture(ckWindow); }
std::unique_ptr<TBitmap> TASGScreenCapture::CaptureObject() { return Capture(ckObject); }
std::unique_ptr<TBitmap> TASGScreenCapture::CaptureRect() { return Capture(ckRect); }

void TASGScreenCapture::CopyToClipboard() { Clipboard()->Assign(FWorkBitmap.get()); }

// The wait runs the program's messages: the minimising and the windows it
// uncovers need them on this thread.
void TASGScreenCapture::Wait(Integer Milliseconds) {
  const uint64_t End = GetTickCount64() + static_cast<uint64_t>(std::max(0, Milliseconds));
  do {
    Application->ProcessMessages();
    if (GetTickCount64() >= End) break;
    Sleep(10);
  } while (true);
}

// The window manager minimises, and takes a hidden window's frame away, in
// its own time, on a busy system later than the delay would allow: the delay
// counts from the moment the window has left the screen. A display without a
// window manager never takes it away, so the wait has a bound.
void TASGScreenCapture::WaitOffScreen(TCustomForm* Form) {
  if (!Form || !Form->HandleAllocated()) return;
  const uint64_t End = GetTickCount64() + kOffScreenLimit;
  while (GtWindowOnScreen(Form->Handle()) && GetTickCount64() < End) {
    Application->ProcessMessages();
    Sleep(10);
  }
}

std::unique_ptr<TBitmap> TASGScreenCapture::Capture(TKind Kind) {
  FLastError.clear();
  if (!GtScreenReadable(&FLastError)) return nullptr;
  // However the capture ends, the program comes back.
  struct TRestore {
    TASGScreenCapture* Self;
    TKind Kind;
    ~TRestore() {
      if (Self->FMinimize) Application->Restore();
      if (Kind == ckDesktop || Kind == ckWindow) {
        Application->BringToFront();
      } else if (TCustomForm* Main = Application->MainForm()) {
        Main->SetWindowState(wsNormal);
      }
    }
  } Restore{this, Kind};
  if (FMinimize) {
    Application->Minimize();
    WaitOffScreen(Application->MainForm());
  }
  Wait(FDelay);
  switch (Kind) {
    case ckDesktop:
      CaptureScreenRect(FWorkBitmap.get(), Screen->DesktopRect());
      break;
    case ckWindow: {
      TRect R = Screen->DesktopRect();
      if (HWND Wnd = GetForegroundWindow()) GtGetWindowScreenRect(Wnd, &R);
      CaptureScreenRect(FWorkBitmap.get(), R);
      break;
    }
    case ckObject: {
      bool Chosen = false;
      {
        TCaptureObjectForm Form(nullptr);
        Chosen = Form.ShowModal() == mrOk;
        // Until then the window under the click is what is left of this one.
        if (Chosen) WaitOffScreen(&Form);
      }
      if (!Chosen) return nullptr;
      Wait(FDelay);
      TPoint P;
      GetCursorPos(&P);
      TRect R;
      const HWND Wnd = WindowFromPoint(P);
      if (!Wnd || !GtGetWindowScreenRect(Wnd, &R)) return nullptr;
      CaptureScreenRect(FWorkBitmap.get(), R);
      break;
    }
    case ckRect: {
      std::unique_ptr<TBitmap> Selected;
      {
        TCaptureRectForm Form(nullptr);
        if (Form.ShowModal() == mrOk) Selected = std::move(Form.Selected);
      }
      // An area without width or height is no choice.
      if (!Selected || Selected->Width() <= 0 || Selected->Height() <= 0) return nullptr;
      Wait(FDelay);
      FWorkBitmap = std::move(Selected);
      break;
    }
  }
  auto Result = std::make_unique<TBitmap>();
  Result->Assign(FWorkBitmap.get());
  if (FAuto) CopyToClipboard();
  if (OnCapture) OnCapture(this);
  return Result;
}
