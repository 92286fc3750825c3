// The window of an area capture: it freezes the whole screen, lets the user
// drag a rectangle outlined by moving red and white dots, and keeps the
// dragged part of the frozen screen.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/windows/forms.h"

// Where the dot pattern starts (128, 32, 8, 2 in turn, one step per timer
// tick) and the pattern while an outline is walked.
extern Byte DotPhase;
extern Byte DotPattern;

// One point of the outline and whether it is red (else white).
struct TCaptureDot {
  TPoint P;
  bool Red = false;
};
// The outline from anchor (A) to current point (C) as the dots walk it, each
// edge without its end point, the pattern starting at Phase and running on
// across the corners: five white points, then three red ones.
std::vector<TCaptureDot> CaptureRectDots(Integer AX, Integer AY, Integer CX, Integer CY, Byte Phase);

class TCaptureRectForm : public TForm {
 public:
  explicit TCaptureRectForm(TComponent* AOwner);
  ~TCaptureRectForm() override;

  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void FormMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void FormMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void FormPaint(TObject* Sender);
  void Timer1Timer(TObject* Sender);

  Integer AnchorX = 0, AnchorY = 0, CurrentX = 0, CurrentY = 0;
  TRect Selection;
  // The whole screen as it was when the form was made.
  std::unique_ptr<TBitmap> Screenshot;
  // The dragged part of Screenshot; empty until a drag of some size ended.
  std::unique_ptr<TBitmap> Selected;
  TTimer* Timer1 = nullptr;

 protected:
  void WndProc(TMessage& Message) override;

 private:
  void DrawDots();
  void EraseDots();
  // Where the form's client origin lies within Screenshot (none unless the
  // window manager moved the form).
  TPoint Origin();
  TPoint FDesk;  // the screen point of Screenshot's first pixel
};

// The whole virtual desktop as a 24-bit bitmap, read from the screen now;
// Bounds receives its rectangle in screen coordinates.
std::unique_ptr<TBitmap> CaptureWholeScreen(TRect* Bounds = nullptr);
// Copies the screen rectangle R into Target (24 bits, R's size).
void CaptureScreenRect(TBitmap* Target, const TRect& R);
