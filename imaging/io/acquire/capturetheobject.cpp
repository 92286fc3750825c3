// The object capture's window. On X a window that paints nothing shows no
// trace of what was beneath it, so this one paints the frozen screen: the
// user sees the screen as it was and clicks the window to take.
#include "imaging/io/acquire/capturetheobject.h"

#include <cstdint>
#include <vector>

#include "imaging/io/acquire/capturetherect.h"
#include "platform/ui/windows/winuser.h"

namespace {

// "CURSOR_1": a 32 x 32 black and white cross hair in a small square, its hot
// spot in the middle.
HCURSOR CaptureCursor() {
  static HCURSOR Made = [] {
    constexpr Integer N = 32, C = 15;
    std::vector<uint32_t> Px(N * N, 0);
    auto Put = [&](Integer X, Integer Y, uint32_t V) {
      if (X >= 0 && X < N && Y >= 0 && Y < N) Px[static_cast<size_t>(Y * N + X)] = V;
    };
    constexpr uint32_t Black = 0xFF000000u, White = 0xFFFFFFFFu;
    for (Integer I = 0; I < N; ++I) {
      if (I >= C - 2 && I <= C + 2) continue;
      for (Integer D = -1; D <= 1; ++D) {
        Put(I, C + D, D == 0 ? Black : White);
        Put(C + D, I, D == 0 ? Black : White);
      }
    }
    for (Integer I = C - 6; I <= C + 6; ++I) {
      Put(I, C - 6, Black);
      Put(I, C + 6, Black);
      Put(C - 6, I, Black);
      Put(C + 6, I, Black);
    }
    return GtCreateCursor(Px.data(), N, N, C, C);
  }();
  return Made;
}

}  // namespace

TCaptureObjectForm::TCaptureObjectForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetBorderIcons({});
  SetFormStyle(fsStayOnTop);
  SetCaption(u"Capture Object");
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnDestroy = [this](TObject* S) { FormDestroy(S); };
  OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) { FormMouseUp(S, B, Sh, X, Y); };
  DoCreate();
}

TCaptureObjectForm::~TCaptureObjectForm() { DoDestroy(); }

void TCaptureObjectForm::FormCreate(TObject*) {
  Screen->SetCursors(crCaptureObject, CaptureCursor());
  SetCursor(crCaptureObject);
  TRect Desk;
  Screenshot = CaptureWholeScreen(&Desk);
  FDesk = Desk.TopLeft();
  SetBounds(Desk.Left, Desk.Top, Desk.Width(), Desk.Height());
}

void TCaptureObjectForm::FormActivate(TObject*) { SetCursor(crCaptureObject); }

void TCaptureObjectForm::FormDestroy(TObject*) {
  Screenshot.reset();
  Screen->SetCursor(crDefault);
}

void TCaptureObjectForm::FormMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) { SetModalResult(mrOk); }

void TCaptureObjectForm::WndProc(TMessage& Message) {
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  TForm::WndProc(Message);
}

void TCaptureObjectForm::Paint() {
  if (!Screenshot) return;
  const TPoint P = HandleAllocated() ? ClientToScreen(TPoint(0, 0)) : TPoint(0, 0);
  Canvas()->Draw(FDesk.X - P.X, FDesk.Y - P.Y, Screenshot.get());
}
