// Synthetic input through the platform's event delivery, for tests.
#include "platform/ui/testsupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/private/hooks.h"
#include "platform/ui/windows/private/window.h"

// The platform's own entry points for input that did not come from the window system.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
// Qt's public headers declare neither function, so these declarations are written by hand. The
// parameter types must match what the Qt library exports, or linking fails.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
QT_END_NAMESPACE

using namespace gtui;

namespace {

// Buttons held down across separate synthetic calls. SendMouse updates it and GtTestWheel reads
// it, so a press without its release also affects later events.
Qt::MouseButtons g_Buttons;
// Made-up event time in milliseconds, which only moves forward. Steps of 10 keep events close
// enough to pair as a double click; jumps of 1000 exceed Qt's usual double-click interval and
// break the pairing.
int g_Timestamp = 1000;
// Only compared, never used to reach the window, so it may name one that is already gone.
HWND g_LastPressWnd = nullptr;

Qt::KeyboardModifiers Modifiers(Cardinal Mods) {
  Qt::KeyboardModifiers M;
  if (Mods & gmkShift) M |= Qt::ShiftModifier;
  if (Mods & gmkCtrl) M |= Qt::ControlModifier;
  if (Mods & gmkAlt) M |= Qt::AltModifier;
  return M;
}

Qt::MouseButton QtButton(TGtMouseButton B) {
  switch (B) {
    case gmbLeft: return Qt::LeftButton;
    case gmbRight: return Qt::RightButton;
    case gmbMiddle: return Qt::MiddleButton;
    case gmbX1: return Qt::XButton1;
    case gmbX2: return Qt::XButton2;
    default: return Qt::NoButton;
  }
}

struct TTarget {
  QWidget* Client = nullptr;
  QWidget* Top = nullptr;
  QWindow* Window = nullptr;
};

// Finds the Qt objects behind Wnd. It fails for an unknown handle, a window without a client
// widget, or a top-level widget that has no QWindow yet. After a failure T may be partly filled
// and must not be used.
bool Target(HWND Wnd, TTarget& T) {
  TWindow* W = Lookup(Wnd);
  if (!W || !W->Client) return false;
  T.Client = W->Client;
  T.Top = W->Client->window();
  T.Window = T.Top->windowHandle();
  return T.Window != nullptr;
}

// Delivers posted events first, then whatever else is pending, so the effects of a synthetic event
// can be checked as soon as the helper returns.
void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// X and Y are relative to T.Client, while the event goes to the top-level QWindow, so Local is
// mapped to T.Top. Qt then picks the receiving widget itself, which lets mouse grabs and child
// widgets act as usual.
bool SendMouse(const TTarget& T, QEvent::Type Type, Qt::MouseButton Button, Integer X, Integer Y, Cardinal Mods) {
  QPoint Local = T.Client->mapTo(T.Top, QPoint(X, Y));
  QPoint Global = T.Client->mapToGlobal(QPoint(X, Y));
  // The state passed along is the one after the change: a left press reports the left button as
  // held, and its release no longer does.
  if (Type == QEvent::MouseButtonPress) g_Buttons |= Button;
  if (Type == QEvent::MouseButtonRelease) g_Buttons &= ~Button;
  g_Timestamp += 10;
  qt_handleMouseEvent(T.Window, QPointF(Local), QPointF(Global), g_Buttons, Button, Type, Modifiers(Mods), g_Timestamp);
  Settle();
  return true;
}

// Translates a virtual key to a Qt key, or 0 when it has no mapping, which GtTestKey treats as
// failure. Keypad is set for keys that need the keypad modifier: VK_NUMPAD7 gives Qt::Key_7 with
// Keypad true, while '7' gives the same key with it false.
int QtKeyOf(WORD VK, bool& Keypad) {
  Keypad = false;
  // Qt's codes for these letters and digits equal their character codes, so the value passes
  // through unchanged.
  if ((VK >= 'A' && VK <= 'Z') || (VK >= '0' && VK <= '9')) return VK;
  if (VK >= VK_F1 && VK <= VK_F12) return Qt::Key_F1 + (VK - VK_F1);
  if (VK >= VK_NUMPAD0 && VK <= VK_NUMPAD9) {
    Keypad = true;
    return Qt::Key_0 + (VK - VK_NUMPAD0);
  }
  switch (VK) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_ADD: Keypad = true; return Qt::Key_Plus;
    case VK_SUBTRACT: Keypad = true; return Qt::Key_Minus;
    case VK_MULTIPLY: Keypad = true; return Qt::Key_Asterisk;
    case VK_DIVIDE: Keypad = true; return Qt::Key_Slash;
    case VK_OEM_PLUS: return Qt::Key_Equal;
    case VK_OEM_MINUS: return Qt::Key_Minus;
    case VK_OEM_COMMA: return Qt::Key_Comma;
    case VK_OEM_PERIOD: return Qt::Key_Period;
    default: return 0;
  }
}

enum TGrabOf { goClient, goSurface, goWindow };

// Shared by the three pixel readers. Events are settled first so that pending work reaches the
// image. Width and Height come from the image, not the widget, and the outputs stay untouched on
// failure.
bool Grab(HWND Wnd, TGrabOf What, std::vector<uint32_t>& Pixels, Integer& Width, Integer& Height) {
  TWindow* W = Lookup(Wnd);
  if (!W || !W->Client) return false;
  Settle();
  QImage Img;
  if (What == goWindow) {
    Img = W->Frame->grab(W->Frame->rect()).toImage().convertToFormat(QImage::Format_RGB32);
  } else if (What == goSurface) {
    if (!W->Surface) return false;
    // Taken without conversion, unlike the other two cases; the copy loop below therefore relies
    // on the surface holding 32-bit pixels.
    Img = W->Surface->Image;
  } else {
    Img = W->Client->grab(W->Client->rect()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  if (Img.isNull()) return false;
  Width = Img.width();
  Height = Img.height();
  Pixels.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  for (Integer y = 0; y < Height; ++y) {
    const auto* Row = reinterpret_cast<const uint32_t*>(Img.constScanLine(y));
    // Masks off the top byte, so 0xFFFF0000 is stored as 0xFF0000. Rows are packed without
    // padding: at width 100, the pixel at x 5, y 2 lands at index 205.
    for (Integer x = 0; x < Width; ++x) Pixels[static_cast<size_t>(y) * Width + x] = Row[x] & 0xFFFFFF;
  }
  return true;
}

}  // namespace

bool GtTestMouse(HWND Wnd, TGtMouseAction Action, TGtMouseButton Button, Integer X, Integer Y, Cardinal Mods) {
  TTarget T;
  if (!Target(Wnd, T)) return false;
  Qt::MouseButton B = QtButton(Button);
  switch (Action) {
    case gmaPress:
      // Two presses make a double click only in one window, as the window
      // system pairs them: a press in another window (a new test's, say) after
      // a click at the same place starts afresh.
      if (Wnd != g_LastPressWnd) g_Timestamp += 1000;
      g_LastPressWnd = Wnd;
      return SendMouse(T, QEvent::MouseButtonPress, B, X, Y, Mods);
    case gmaRelease: return SendMouse(T, QEvent::MouseButtonRelease, B, X, Y, Mods);
    case gmaMove: return SendMouse(T, QEvent::MouseMove, Qt::NoButton, X, Y, Mods);
    case gmaDoubleClick:
      // Moves away from any earlier click, so that the first press here starts a new pair. The
      // second press then comes 20 ms after the first and Qt makes the double click from it.
      g_Timestamp += 1000;
      SendMouse(T, QEvent::MouseButtonPress, B, X, Y, Mods);
      SendMouse(T, QEvent::MouseButtonRelease, B, X, Y, Mods);
      SendMouse(T, QEvent::MouseButtonPress, B, X, Y, Mods);
      return SendMouse(T, QEvent::MouseButtonRelease, B, X, Y, Mods);
  }
  return false;
}

bool GtTestClick(HWND Wnd, TGtMouseButton Button, Integer X, Integer Y, Cardinal Mods) {
  g_Timestamp += 1000;
  if (!GtTestMouse(Wnd, gmaPress, Button, X, Y, Mods)) return false;
  // The press may have destroyed the window (a button that closes its form).
  if (!IsWindow(Wnd)) return true;
  return GtTestMouse(Wnd, gmaRelease, Button, X, Y, Mods);
}

bool GtTestWheel(HWND Wnd, Integer X, Integer Y, Integer Delta, Cardinal Mods) {
  TTarget T;
  if (!Target(Wnd, T)) return false;
  QPoint Global = T.Client->mapToGlobal(QPoint(X, Y));
  // The wheel event is sent straight to a widget, so the child under the point is looked up here
  // and the position mapped into its coordinates. With no child there, the client itself receives
  // it.
  QWidget* Receiver = T.Client->childAt(X, Y);
  if (!Receiver) Receiver = T.Client;
  QPoint Local = Receiver->mapFromGlobal(Global);
  QWheelEvent E(QPointF(Local), QPointF(Global), QPoint(), QPoint(0, Delta), g_Buttons, Modifiers(Mods),
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(Receiver, &E);
  Settle();
  return true;
}

bool GtTestKey(HWND Wnd, bool Press, WORD VirtKey, Cardinal Mods, WideChar Text) {
  TTarget T;
  if (!Target(Wnd, T)) return false;
  bool Keypad = false;
  // Without a virtual key, a key known by its character alone.
  int Key = VirtKey == 0 && Text ? int(Qt::Key_unknown) : QtKeyOf(VirtKey, Keypad);
  // Qt::Key_unknown is not zero, so a key given by character alone gets past this check. VirtKey 0
  // without Text, or an unmapped key, stops here.
  if (!Key) return false;
  Qt::KeyboardModifiers M = Modifiers(Mods);
  if (Keypad) M |= Qt::KeypadModifier;
  QString S = Text ? QString(QChar(Text)) : QString();
  qt_handleKeyEvent(T.Window, Press ? QEvent::KeyPress : QEvent::KeyRelease, Key, M, S, false, 1);
  Settle();
  return true;
}

// Only Ctrl gets key events of its own; Shift and Alt travel as modifier flags. The character goes
// with the press alone, and results of single keys are ignored.
void GtTestType(HWND Wnd, const std::vector<TGtTypedKey>& Keys) {
  for (const TGtTypedKey& K : Keys) {
    if (K.Mods & gmkCtrl) GtTestKey(Wnd, true, VK_CONTROL, gmkCtrl);
    GtTestKey(Wnd, true, K.Key, K.Mods, K.Char);
    GtTestKey(Wnd, false, K.Key, K.Mods);
    if (K.Mods & gmkCtrl) GtTestKey(Wnd, false, VK_CONTROL);
  }
}

// True means the request was delivered, not that the window closed.
bool GtTestCloseRequest(HWND Wnd) {
  TTarget T;
  if (!Target(Wnd, T)) return false;
  // As the platform hands a window manager's request to the window.
  QCloseEvent E;
  QCoreApplication::sendEvent(T.Window, &E);
  Settle();
  return true;
}

namespace {
std::function<void()> g_Soon;
void RunSoon(HWND, UINT, UINT_PTR Id, DWORD) {
  // Timers repeat, so this one is ended before Fn runs; otherwise a modal loop started by Fn could
  // fire it again.
  KillTimer(nullptr, Id);
  // The slot is emptied before the call, so Fn may itself call GtTestSoon without its new function
  // being wiped afterwards.
  auto Fn = std::move(g_Soon);
  g_Soon = nullptr;
  if (Fn) Fn();
}
}  // namespace

// There is one slot: a second call before the timer fires replaces the waiting function.
void GtTestSoon(std::function<void()> Fn) {
  g_Soon = std::move(Fn);
  SetTimer(nullptr, 0, 1, RunSoon);
}

bool GtTestGrab(HWND Wnd, std::vector<uint32_t>& Pixels, Integer& Width, Integer& Height) {
  return Grab(Wnd, goClient, Pixels, Width, Height);
}

bool GtTestSurface(HWND Wnd, std::vector<uint32_t>& Pixels, Integer& Width, Integer& Height) {
  return Grab(Wnd, goSurface, Pixels, Width, Height);
}

// Done is asked after at least one round of messages, even with a timeout of 0, and before the
// clock is checked, so a condition met in the last round still counts. The short sleep keeps the
// wait from spinning.
bool GtTestPumpUntil(const std::function<bool()>& Done, Integer TimeoutMs) {
  QElapsedTimer Clock;
  Clock.start();
  for (;;) {
    Application->ProcessMessages();
    if (Done()) return true;
    if (Clock.elapsed() >= TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

void GtTestPump(Integer Ms) {
  GtTestPumpUntil([] { return false; }, Ms);
}

// Activation is up to the window system and arrives later, so this pumps for up to a second until
// Qt reports the window active.
bool GtTestActivate(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  if (!W || !W->Frame) return false;
  QWidget* Top = W->Frame->window();
  Top->activateWindow();
  if (QWindow* Win = Top->windowHandle()) Win->requestActivate();
  return GtTestPumpUntil([Top] { return Top->isActiveWindow(); }, 1000);
}

bool GtTestHasRealDisplay() {
  InitWindowing();
  QString P = QGuiApplication::platformName();
  // The prefix test also accepts variants such as "wayland-egl".
  return P == QLatin1String("xcb") || P.startsWith(QLatin1String("wayland"));
}

bool GtTestScreenPixels(Integer X, Integer Y, Integer Width, Integer Height, std::vector<uint32_t>& Pixels) {
  InitWindowing();
  QScreen* S = QGuiApplication::primaryScreen();
  if (!S) return false;
  QImage Img = S->grabWindow(0, X, Y, Width, Height).toImage().convertToFormat(QImage::Format_RGB32);
  // A grab of another size, as a scaled display can give, is refused before Pixels is touched.
  if (Img.width() != Width || Img.height() != Height) return false;
  Pixels.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  for (Integer y = 0; y < Height; ++y) {
    const auto* Row = reinterpret_cast<const uint32_t*>(Img.constScanLine(y));
    for (Integer x = 0; x < Width; ++x) Pixels[static_cast<size_t>(y) * Width + x] = Row[x] & 0xFFFFFF;
  }
  return true;
}

bool GtTestScrollBarMouse(HWND Wnd, Integer Bar, TGtMouseAction Action, Integer X, Integer Y) {
  TWindow* W = Lookup(Wnd);
  // Bar is checked before it serves as an index into Bars; the order of these tests matters.
  if (!W || (Bar != SB_HORZ && Bar != SB_VERT) || !W->Bars[Bar].Bar || !W->Bars[Bar].Visible) return false;
  TTarget T;
  // Filled by hand instead of through Target, because the point is relative to the scroll bar and
  // not to the client area.
  T.Client = W->Bars[Bar].Bar;
  T.Top = T.Client->window();
  T.Window = T.Top->windowHandle();
  if (!T.Window) return false;
  switch (Action) {
    case gmaPress: return SendMouse(T, QEvent::MouseButtonPress, Qt::LeftButton, X, Y, 0);
    case gmaRelease: return SendMouse(T, QEvent::MouseButtonRelease, Qt::LeftButton, X, Y, 0);
    case gmaMove: return SendMouse(T, QEvent::MouseMove, Qt::NoButton, X, Y, 0);
    default: return false;
  }
}

Integer GtTestScrollBarLength(HWND Wnd, Integer Bar) {
  TWindow* W = Lookup(Wnd);
  if (!W || (Bar != SB_HORZ && Bar != SB_VERT) || !W->Bars[Bar].Bar || !W->Bars[Bar].Visible) return 0;
  QScrollBar* B = W->Bars[Bar].Bar;
  return Bar == SB_VERT ? B->height() : B->width();
}

WideString GtTestTooltip(HWND Wnd, Integer X, Integer Y) {
  TWindow* W = Lookup(Wnd);
  if (!W || !W->Client || !gtui::TooltipText) return WideString();
  return gtui::TooltipText(Wnd, TPoint(X, Y));
}

bool GtTestHookFilterInstalled() { return gtui::HookFilterInstalled(); }

uint64_t GtTestNativeWindowId(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  if (!W || !W->Frame) return 0;
  QWindow* Q = W->Frame->window()->windowHandle();
  // Qt's winId creates the platform window if Q has none, so asking can have that side effect.
  return Q ? static_cast<uint64_t>(Q->winId()) : 0;
}

void GtTestLosePointerGrab() {
  if (QWidget* Grabber = QWidget::mouseGrabber()) Grabber->releaseMouse();
}

// An unknown window also answers 0, the same as a fully transparent one.
double GtTestWindowOpacity(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  return W && W->Frame ? W->Frame->window()->windowOpacity() : 0.0;
}

bool GtTestGrabWindow(HWND Wnd, std::vector<uint32_t>& Pixels, Integer& Width, Integer& Height) {
  return Grab(Wnd, goWindow, Pixels, Width, Height);
}

void GtTestDesktopThemeChanged() {
  for (QWidget* W : QApplication::topLevelWidgets()) {
    QEvent E(QEvent::ThemeChange);
    QCoreApplication::sendEvent(W, &E);
  }
}

bool GtTestDropDownItemRect(HWND Wnd, Integer Index, TRect& Screen) {
  TWindow* W = Lookup(Wnd);
  auto* C = W ? qobject_cast<QComboBox*>(W->Client) : nullptr;
  QAbstractItemView* V = C ? C->view() : nullptr;
  if (!V || !V->isVisible() || Index < 0 || Index >= C->count()) return false;
  const QRect R = V->visualRect(C->model()->index(Index, C->modelColumn()));
  const QPoint At = V->viewport()->mapToGlobal(R.topLeft());
  // Right and bottom are exclusive: an item at (10, 20) sized 100 by 18 gives (10, 20, 110, 38).
  // QRect's own right() would give one less.
  Screen = TRect(At.x(), At.y(), At.x() + R.width(), At.y() + R.height());
  return true;
}

namespace gtui {
extern Integer g_BeepCount;
}  // namespace gtui

Integer GtTestBeepCount() { return gtui::g_BeepCount; }

HCURSOR GtTestShownCursor(HWND Wnd) { return gtui::CursorShownOver(Wnd); }
