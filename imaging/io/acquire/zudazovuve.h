// The screen capture component: the whole desktop, the foreground window,
// the window the user clicks or the rectangle the user drags, as a new
// bitmap the caller owns, optionally also on the clipboard. Where the screen
// cannot be read (a pure Wayland session) every capture answers none.
#pragma once

#include <memory>

#include "platform/base/components.h"
#include "platform/graphics/bitmap.h"

class TCustomForm;

class TASGScreenCapture : public TComponent {
 public:
  explicit TASGScreenCapture(TComponent* AOwner);
  ~TASGScreenCapture() override;

  std::unique_ptr<TBitmap> CaptureDesktop();
  std::unique_ptr<TBitmap> CaptureActiveWindow();
  // None when the user's choice ended without a window or area (an area
  // without width or height).
  std::unique_ptr<TBitmap> CaptureObject();
  std::unique_ptr<TBitmap> CaptureRect();
  // Puts the last capture on the clipboard.
  void CopyToClipboard();

  // After a capture, put the picture on the clipboard.
  bool Auto() const { return FAuto; }
  void SetAuto(bool Value) { FAuto = Value; }
  // Milliseconds to wait before capturing, and again after a choice on the screen.
  Integer Delay() const { return FDelay; }
  void SetDelay(Integer Value) { FDelay = Value; }
  // Minimise the application during the capture.
  bool Minimize() const { return FMinimize; }
  void SetMinimize(bool Value) { FMinimize = Value; }
  WideString Version() const { return u"TASGScreenCapture v1.0"; }
  void SetVersion(const WideString&) {}
  // Why the last capture answered none because the screen cannot be read
  // (empty otherwise).
  const WideString& LastError() const { return FLastError; }

  // After every capture that gave a picture, with the component as Sender.
  TNotifyEvent OnCapture;

 private:
  enum TKind { ckDesktop, ckWindow, ckObject, ckRect };
  std::unique_ptr<TBitmap> Capture(TKind Kind);
  void Wait(Integer Milliseconds);
  void WaitOffScreen(TCustomForm* Form);
  // Milliseconds the capture waits at most for one of its windows to leave the screen.
  static constexpr Integer kOffScreenLimit = 5000;

  bool FAuto = true;
  Integer FDelay = 500;
  bool FMinimize = true;
  WideString FLastError;
  std::unique_ptr<TBitmap> FWorkBitmap;
};
