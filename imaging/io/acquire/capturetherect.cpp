// The area capture's window. It shows the frozen screen and the dragged
// outline only; the part the user chose is cut from the frozen picture, so
// what moved on the screen meanwhile (and the dots) never gets into it.
#include "imaging/io/acquire/capturetherect.h"

#include <algorithm>

#include "platform/ui/windows/winuser.h"

Byte DotPhase = 128;
Byte DotPattern = 0;

namespace {

struct TDotWalk {
  std::vector<TCaptureDot>* Out;
};

// Moves a single bit up one place per point and wraps from 128 to 1. The bits 1 to 16 plot white,
// and 32, 64 and 128 plot red, so the pattern repeats every 8 points.
void PlotDot(Integer X, Integer Y, LPARAM Data) {
  auto* W = reinterpret_cast<TDotWalk*>(Data);
  DotPattern = static_cast<Byte>(DotPattern << 1);
  if (DotPattern == 0) DotPattern = 1;
  W->Out->push_back(TCaptureDot{TPoint(X, Y), (DotPattern & 0xE0) != 0});
}

TRect Normalised(Integer AX, Integer AY, Integer CX, Integer CY) {
  return TRect(std::min(AX, CX), std::min(AY, CY), std::max(AX, CX), std::max(AY, CY));
}

}  // namespace

// Goes round the four edges in one direction. LineDDA leaves out each end point, which the next
// edge then plots as its start, so no corner advances the pattern twice: a 10 x 5 outline has 30
// points.
std::vector<TCaptureDot> CaptureRectDots(Integer AX, Integer AY, Integer CX, Integer CY, Byte Phase) {
  std::vector<TCaptureDot> Dots;
  TDotWalk Walk{&Dots};
  DotPattern = Phase;
  const auto Data = reinterpret_cast<LPARAM>(&Walk);
  LineDDA(AX, AY, CX, AY, PlotDot, Data);
  LineDDA(CX, AY, CX, CY, PlotDot, Data);
  LineDDA(CX, CY, AX, CY, PlotDot, Data);
  LineDDA(AX, CY, AX, AY, PlotDot, Data);
  return Dots;
}

std::unique_ptr<TBitmap> CaptureWholeScreen(TRect* Bounds) {
  const TRect R = Screen->DesktopRect();
  auto B = std::make_unique<TBitmap>();
  CaptureScreenRect(B.get(), R);
  if (Bounds) *Bounds = R;
  return B;
}

void CaptureScreenRect(TBitmap* Target, const TRect& R) {
  Target->SetPixelFormat(pf24bit);
  Target->SetSize(std::max(0, R.Width()), std::max(0, R.Height()));
  if (R.Width() <= 0 || R.Height() <= 0) return;
  HDC DC = GetDC(nullptr);
  // Gives the screen DC back on every way out, an exception included.
  struct TRelease {
    HDC DC;
    ~TRelease() { ReleaseDC(nullptr, DC); }
  } Release{DC};
  BitBlt(Target->Canvas()->Handle(), 0, 0, R.Width(), R.Height(), DC, R.Left, R.Top, SRCCOPY);
}

TCaptureRectForm::TCaptureRectForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetBorderIcons({});
  SetFormStyle(fsStayOnTop);
  SetCursor(crCross);
  SetCaption(u"CaptureRectForm");
  Timer1 = new TTimer(this);
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this](TObject* S) { Timer1Timer(S); };
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnDestroy = [this](TObject* S) { FormDestroy(S); };
  OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) { FormMouseDown(S, B, Sh, X, Y); };
  OnMouseMove = [this](TObject* S, TShiftState Sh, Integer X, Integer Y) { FormMouseMove(S, Sh, X, Y); };
  OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) { FormMouseUp(S, B, Sh, X, Y); };
  OnPaint = [this](TObject* S) { FormPaint(S); };
  Selected = std::make_unique<TBitmap>();
  // Comes last because FormCreate, run from here, needs the handlers and Timer1 in place.
  DoCreate();
}

// FormDestroy has to run while the timer and the bitmaps are still there.
TCaptureRectForm::~TCaptureRectForm() { DoDestroy(); }

void TCaptureRectForm::FormCreate(TObject*) {
  TRect Desk;
  // Taken before the form is spread over the desktop, so that the form is not in its own picture.
  Screenshot = CaptureWholeScreen(&Desk);
  FDesk = Desk.TopLeft();
  SetBounds(Desk.Left, Desk.Top, Desk.Width(), Desk.Height());
  AnchorX = AnchorY = CurrentX = CurrentY = 0;
  Canvas()->Pen()->SetColor(clRed);
  Canvas()->Brush()->SetColor(clWhite);
  DotPhase = 128;
  Timer1->SetInterval(100);
  Timer1->SetEnabled(true);
}

void TCaptureRectForm::FormDestroy(TObject*) {
  Timer1->SetEnabled(false);
  Screenshot.reset();
  Selected.reset();
}

void TCaptureRectForm::WndProc(TMessage& Message) {
  // The frozen screen covers every pixel: nothing is erased beneath it.
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  TForm::WndProc(Message);
}

// With FDesk at (-1920, 0) and the client origin at screen point (-1920, 24) this gives (0, 24).
// Added to a client point it yields the Screenshot pixel; negated it is where FormPaint draws the
// picture.
TPoint TCaptureRectForm::Origin() {
  const TPoint P = HandleAllocated() ? ClientToScreen(TPoint(0, 0)) : TPoint(0, 0);
  return TPoint(P.X - FDesk.X, P.Y - FDesk.Y);
}

void TCaptureRectForm::FormPaint(TObject*) {
  const TPoint O = Origin();
  if (Screenshot) Canvas()->Draw(-O.X, -O.Y, Screenshot.get());
}

void TCaptureRectForm::FormMouseDown(TObject*, TMouseButton, TShiftState, Integer X, Integer Y) {
  // Must precede the new anchor: EraseDots finds the old outline from the four corner fields.
  EraseDots();
  AnchorX = CurrentX = X;
  AnchorY = CurrentY = Y;
  Selection = TRect(X, Y, X, Y);
}

void TCaptureRectForm::FormMouseMove(TObject*, TShiftState Shift, Integer X, Integer Y) {
  if (!Shift.Contains(ssLeft)) return;
  EraseDots();
  CurrentX = X;
  CurrentY = Y;
  DrawDots();
  // Right and Bottom may lie before Left and Top during a drag; FormMouseUp puts them in order.
  Selection.Right = X;
  Selection.Bottom = Y;
}

void TCaptureRectForm::FormMouseUp(TObject*, TMouseButton Button, TShiftState, Integer X, Integer Y) {
  if (Button != mbLeft) return;
  // The release ends the drag where it happens, even when its last move was
  // not reported.
  CurrentX = X;
  CurrentY = Y;
  // A rectangle dragged up or to the left is the same rectangle; one without
  // area selects nothing.
  Selection = Normalised(AnchorX, AnchorY, CurrentX, CurrentY);
  // A drag from (50, 40) to (10, 10) has become (10, 10, 50, 40), 40 x 30 pixels. Without area
  // Selected keeps its empty bitmap, yet the form still ends with mrOk, so the result alone does
  // not tell that something was chosen.
  if (Selection.Width() > 0 && Selection.Height() > 0 && Screenshot) {
    EraseDots();
    const TPoint O = Origin();
    auto Part = std::make_unique<TBitmap>();
    Part->SetPixelFormat(pf24bit);
    Part->SetSize(Selection.Width(), Selection.Height());
    BitBlt(Part->Canvas()->Handle(), 0, 0, Selection.Width(), Selection.Height(), Screenshot->Canvas()->Handle(),
           Selection.Left + O.X, Selection.Top + O.Y, SRCCOPY);
    Selected = std::move(Part);
  }
  SetModalResult(mrOk);
}

void TCaptureRectForm::Timer1Timer(TObject*) {
  // Two places down start the pattern two bits earlier, so the red dots move two points on: from
  // 128 the first reds are points 6 to 8, from 32 that group is at 8 to 10. After 2 the shift
  // gives 0 and the cycle restarts.
  DotPhase = static_cast<Byte>(DotPhase >> 2);
  if (DotPhase == 0) DotPhase = 128;
  // No erasing is needed, since the same points are just painted over in their new colours.
  DrawDots();
}

void TCaptureRectForm::DrawDots() {
  if (!HandleAllocated()) return;
  HDC DC = Canvas()->Handle();
  for (const TCaptureDot& D : CaptureRectDots(AnchorX, AnchorY, CurrentX, CurrentY, DotPhase))
    SetPixelV(DC, D.P.X, D.P.Y, D.Red ? RGB(255, 0, 0) : RGB(255, 255, 255));
}

// Repaints only a thin frame around the outline from the frozen screen. For (10, 10, 50, 40) that
// is (9, 9, 51, 41) less (11, 11, 49, 39); the growth is needed because a rectangle excludes its
// right and bottom edges, where dots lie.
void TCaptureRectForm::EraseDots() {
  if (!HandleAllocated()) return;
  TRect R = Normalised(AnchorX, AnchorY, CurrentX, CurrentY);
  TRect Outer = R, Inner = R;
  InflateRect(Outer, 1, 1);
  InflateRect(Inner, -1, -1);
  InvalidateRect(Handle(), &Outer, FALSE);
  if (!IsRectEmpty(Inner)) ValidateRect(Handle(), &Inner);
  // Paints at once; a paint left for later would wipe out the dots drawn next.
  UpdateWindow(Handle());
}
