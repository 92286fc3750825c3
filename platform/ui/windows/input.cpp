// Input: Qt events become window messages; key and button state, capture and cursors.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyleHints>
#include <QWheelEvent>

#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/windows/private/window.h"

#include <xcb/xcb.h>

namespace gtui {
namespace {

uint8_t g_Keys[256];  // bit 7: down, bit 0: toggled
QPoint g_LastCursor;
std::chrono::steady_clock::time_point g_LastMouseInput;  // when the last mouse event came
// Since when the X server has had up a button still down here, if it has.
std::optional<std::chrono::steady_clock::time_point> g_LostSince;
HWND g_Capture = nullptr;
HWND g_MouseWindow = nullptr;  // the window that saw the last mouse move
// The window told that the pointer left it while a button was held, until it
// hears it came back or the toolkit's own word of its leaving comes.
HWND g_LeftWhileHeld = nullptr;
HCURSOR g_Cursor = nullptr;
// The cursor a capture without a visible part (a drag loop's) shows over every
// window of the program, held until that capture goes.
bool g_LoopCursor = false;
bool g_AltAlone = false;  // Alt is down and no other key or button came since
// While a mouse event passes from a window that answered HTTRANSPARENT to the
// window beneath, the widget the pointer is really over: the cursor that the
// window beneath chooses shows there.
QPointer<QWidget> g_PassedFrom;
HCURSOR const NoCursorApplied = reinterpret_cast<HCURSOR>(~uintptr_t(0));

// Toggle: a key going down flips its toggled state (Caps Lock's light),
// unless it is a key handed back after a loop (below), which did so when it came.
void SetKey(WORD VK, bool Down, bool Toggle = true) {
  uint8_t& K = g_Keys[VK & 0xFF];
  if (Down && Toggle && !(K & 0x80)) K ^= 0x01;
  K = Down ? (K | 0x80) : (K & ~0x80);
}

void NoteModifiers(Qt::KeyboardModifiers M) {
  SetKey(VK_SHIFT, M & Qt::ShiftModifier);
  SetKey(VK_CONTROL, M & Qt::ControlModifier);
  SetKey(VK_MENU, M & Qt::AltModifier);
}

void NoteButtons(Qt::MouseButtons B) {
  SetKey(VK_LBUTTON, B & Qt::LeftButton);
  SetKey(VK_RBUTTON, B & Qt::RightButton);
  SetKey(VK_MBUTTON, B & Qt::MiddleButton);
  SetKey(VK_XBUTTON1, B & Qt::XButton1);
  SetKey(VK_XBUTTON2, B & Qt::XButton2);
}

Qt::MouseButtons ButtonsBelievedDown() {
  Qt::MouseButtons B;
  if (g_Keys[VK_LBUTTON] & 0x80) B |= Qt::LeftButton;
  if (g_Keys[VK_RBUTTON] & 0x80) B |= Qt::RightButton;
  if (g_Keys[VK_MBUTTON] & 0x80) B |= Qt::MiddleButton;
  return B;
}

WPARAM MouseKeys(Qt::MouseButtons B, Qt::KeyboardModifiers M) {
  WPARAM K = 0;
  if (B & Qt::LeftButton) K |= MK_LBUTTON;
  if (B & Qt::RightButton) K |= MK_RBUTTON;
  if (B & Qt::MiddleButton) K |= MK_MBUTTON;
  if (B & Qt::XButton1) K |= MK_XBUTTON1;
  if (B & Qt::XButton2) K |= MK_XBUTTON2;
  if (M & Qt::ShiftModifier) K |= MK_SHIFT;
  if (M & Qt::ControlModifier) K |= MK_CONTROL;
  return K;
}

UINT ButtonMessage(Qt::MouseButton B, QEvent::Type T, bool DblClicks) {
  int Kind = T == QEvent::MouseButtonPress ? 0 : T == QEvent::MouseButtonRelease ? 1 : 2;
  if (Kind == 2 && !DblClicks) Kind = 0;
  switch (B) {
    case Qt::LeftButton: return WM_LBUTTONDOWN + Kind;
    case Qt::RightButton: return WM_RBUTTONDOWN + Kind;
    case Qt::MiddleButton: return WM_MBUTTONDOWN + Kind;
    case Qt::XButton1:
    case Qt::XButton2: return WM_XBUTTONDOWN + Kind;
    default: return 0;
  }
}

bool TrackedCursor() {
  static const bool Tracked = QGuiApplication::platformName() == QLatin1String("offscreen") ||
                              QGuiApplication::platformName() == QLatin1String("minimal");
  return Tracked;
}

struct TCursorTable {
  std::map<uintptr_t, QCursor> Cursors;
  std::map<uintptr_t, uintptr_t> Stock;  // IDC_ -> handle
  uintptr_t Next = 0x20000;
};
TCursorTable& Cursors() {
  static TCursorTable* T = new TCursorTable;
  return *T;
}

const QCursor* FindCursor(HCURSOR H) {
  auto& T = Cursors();
  auto It = T.Cursors.find(reinterpret_cast<uintptr_t>(H));
  return It == T.Cursors.end() ? nullptr : &It->second;
}

void ShowCursorOn(QWidget* Widget, HCURSOR H) {
  if (const QCursor* C = FindCursor(H))
    Widget->setCursor(*C);
  else
    Widget->setCursor(Qt::BlankCursor);
}

// The program's own loop that holds such a capture takes its input from the
// queue: no window is asked for its cursor meanwhile, and the one the pointer
// was over when the loop began would stay whatever the loop sets (a drag's
// cursor, no-drop over a window that refuses it).
void ShowLoopCursor(HCURSOR H) {
  const QCursor* C = FindCursor(H);
  const QCursor Shown = C ? *C : QCursor(Qt::BlankCursor);
  if (g_LoopCursor)
    QGuiApplication::changeOverrideCursor(Shown);
  else
    QGuiApplication::setOverrideCursor(Shown);
  g_LoopCursor = true;
}

void EndLoopCursor() {
  if (!g_LoopCursor) return;
  g_LoopCursor = false;
  QGuiApplication::restoreOverrideCursor();
}

void ApplyCursor(TWindow* W, HCURSOR H) {
  if (!W || W->Dead || !W->Client) return;
  if (g_PassedFrom && g_PassedFrom != W->Client) {
    ShowCursorOn(g_PassedFrom, H);
    // The window the pointer is over no longer shows what it last chose.
    if (TWindow* Over = WindowOfWidget(g_PassedFrom)) Over->AppliedCursor = NoCursorApplied;
  }
  if (W->AppliedCursor == H) return;
  W->AppliedCursor = H;
  ShowCursorOn(W->Client, H);
}

// Hands a mouse event to the window beneath W at its point, as the event Qt
// would have sent there; false when there is no such window.
bool PassBeneath(TWindow* W, QMouseEvent* M, QWidget* Over) {
  const QPoint G = M->globalPosition().toPoint();
  TWindow* T = WindowBeneath(W, G);
  if (!T || T == W || !T->Client) return false;
  QWidget* To = T->Client;
  if (T->Frame && !To->rect().contains(To->mapFromGlobal(G))) To = T->Frame;  // over its margins
  QMouseEvent Passed(M->type(), To->mapFromGlobal(M->globalPosition()), M->globalPosition(), M->button(),
                     M->buttons(), M->modifiers(), M->pointingDevice());
  Passed.setTimestamp(M->timestamp());
  QPointer<QWidget> Outer = g_PassedFrom;
  if (!Outer) g_PassedFrom = Over;
  QApplication::sendEvent(To, &Passed);
  g_PassedFrom = Outer;
  return true;
}

// Mouse input reaches a window only when its hit test keeps it: a window
// answering HTTRANSPARENT passes it to the window beneath. The capture
// window takes everything without being asked.
bool PassedOn(TWindow* W, QMouseEvent* M, QWidget* Over) {
  if (g_Capture || W->Kind != wkSurface) return false;
  const QPoint G = M->globalPosition().toPoint();
  const LRESULT Code = Perform(W, WM_NCHITTEST, 0, MAKELPARAM(G.x(), G.y()));
  if (W->Dead) return true;
  return Code == HTTRANSPARENT && PassBeneath(W, M, Over);
}

// Whether input for W goes into the queue now. In a loop of the program
// (a menu, a drag, a sizing) the loop reads its input from the queue; a
// native control's input is handed to its widget at once otherwise, as the
// widget needs the event itself. While the loop holds the capture for a
// window other than W, everything is the loop's, the keys typed into a
// focused native control too (Escape closing a menu opened over a list):
// handed to the control, they never reached the loop, which waited for good.
bool InputQueued(const TWindow* W) {
  if (!InputGoesToQueue()) return false;
  return W->Kind != wkNative || (g_Capture && g_Capture != W->Handle);
}

LPARAM KeyData(QKeyEvent* K) {
  LPARAM D = 1;
  if (K->modifiers() & Qt::AltModifier) D |= LPARAM(1) << 29;
  if (K->isAutoRepeat()) D |= LPARAM(1) << 30;
  if (K->type() == QEvent::KeyRelease) D |= LPARAM(3) << 30;
  return D;
}

// Whether the pointer at a screen point is over the window's client area or
// a window inside it, as the toolkit judges when it sends its crossings.
bool PointerOver(const TWindow* W, const QPoint& Global) {
  QWidget* At = QApplication::widgetAt(Global);
  return At && (At == W->Client || W->Client->isAncestorOf(At));
}

// The one place where a control hears that the pointer came in or went out.
// With no button held the toolkit's crossings say so. While one is held the
// pressed window (or the one holding the capture) gets every move and the
// toolkit tells no window of a crossing until the release, when it tells the
// pressed window late; so the held moves tell it as the pointer crosses its
// edge (a grid starts dragging its items when the pointer leaves it), and the
// late word is dropped. The moves still go where they went.
void TellCrossing(TWindow* W, bool In, bool Held) {
  const bool Told = g_LeftWhileHeld == W->Handle;
  if (Held) {
    // Only a window the pointer was in hears it leave: one that took the
    // capture from afar has nothing to leave.
    if (In ? !Told : (Told || !W->Client->underMouse())) return;
    g_LeftWhileHeld = In ? nullptr : W->Handle;
  } else if (Told) {
    g_LeftWhileHeld = nullptr;
    if (!In) return;  // it heard so when it happened
  }
  Perform(W, In ? CM_MOUSEENTER : CM_MOUSELEAVE, 0, 0);
}

// A key goes to the focused window alone: its translation shows it to the
// forms that preview keys and hands the dialog keys on. The toolkit passes a
// key the focused control leaves (an F key, Enter, Escape in an edit box) on
// to the control's parents, and translated again there it reached a
// previewing form's key handler a second time. So the window that translates
// a key is noted with it, and the parents it is passed on to stop it unseen.
// The note is cleared as each key comes to a top-level window, where every
// key from the display starts, so that a later key at the same address is
// never taken for it.
struct TKeyNote {
  const QKeyEvent* Event = nullptr;
  HWND Window = nullptr;
};
TKeyNote g_KeyNote;

// Shift+F10 is the Menu key in every window, as on Windows: the toolkit
// asks for a context menu only for the Menu key, so Shift+F10 reached a menu
// only where a window procedure opened one on its own (never in a native
// edit box). Its release is the Menu key's too, whichever key went up first
// (the release of F10 alone opens the menu bar).
bool g_F10IsMenuKey = false;  // the last press of F10 was Shift+F10

bool IsShiftF10(const QKeyEvent* K) {
  return K->key() == Qt::Key_F10 &&
         (K->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
             Qt::ShiftModifier;
}

WORD VirtualKeyOf(const QKeyEvent* K) {
  if (K->key() == Qt::Key_F10 && (K->type() == QEvent::KeyPress ? IsShiftF10(K) : g_F10IsMenuKey)) return VK_APPS;
  return QtKeyToVirtualKey(K->key(), K->modifiers());
}

// The request for a context menu that the toolkit makes for the Menu key,
// made for Shift+F10: to the focused widget, at its text cursor. It is
// posted, so that the menu's loop does not run inside the delivery of the
// key: run there, the key came a second time once the menu had closed, and
// opened it again.
void AskForKeyboardMenu(const QKeyEvent* K, QObject* Window) {
  QWidget* To = QWidget::keyboardGrabber();
  if (!To) {
    if (QWidget* Popup = QApplication::activePopupWidget()) {
      To = Popup->focusWidget() ? Popup->focusWidget() : Popup;
    } else if (QApplication::focusWidget()) {
      To = QApplication::focusWidget();
    } else if (auto* W = qobject_cast<QWindow*>(Window)) {
      To = QWidget::find(W->winId());
    }
  }
  if (!To || !To->isEnabled()) return;
  const QPoint Pos = To->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QCoreApplication::postEvent(To, new QContextMenuEvent(QContextMenuEvent::Keyboard, Pos, To->mapToGlobal(Pos),
                                                        K->modifiers()));
}

// Sees every key as it comes to a top-level window, before any widget, and
// every release of a mouse button while no window holds the capture. The
// toolkit drops a release that no widget holds the press for (the press went
// to a bar that a drag loop, cancelled by Escape or the right button, had
// moved to another dock and back): the button is up all the same, and a menu
// opened from the keyboard next ignored every key while it believed the
// button held. A release lost under a capture is caught up with apart
// (CatchUpLostRelease), as its holder must hear it.
class TKeyStartWatch : public QObject {
 public:
  bool eventFilter(QObject* Obj, QEvent* E) override {
    if (E->type() == QEvent::MouseButtonRelease && Obj->isWindowType() && !Lookup(g_Capture)) {
      const Qt::MouseButtons Still = static_cast<QMouseEvent*>(E)->buttons();
      for (const auto& [B, VK] : {std::pair{Qt::LeftButton, VK_LBUTTON}, std::pair{Qt::RightButton, VK_RBUTTON},
                                  std::pair{Qt::MiddleButton, VK_MBUTTON}, std::pair{Qt::XButton1, VK_XBUTTON1},
                                  std::pair{Qt::XButton2, VK_XBUTTON2}})
        if (!(Still & B)) SetKey(static_cast<WORD>(VK), false);
      return false;
    }
    if ((E->type() == QEvent::KeyPress || E->type() == QEvent::KeyRelease) && Obj->isWindowType()) {
      g_KeyNote = {};
      auto* K = static_cast<QKeyEvent*>(E);
      if (K->key() == Qt::Key_F10 && E->type() == QEvent::KeyPress) {
        g_F10IsMenuKey = IsShiftF10(K);
        if (g_F10IsMenuKey) AskForKeyboardMenu(K, Obj);
      }
    }
    return false;
  }
};

void WatchKeyStarts() {
  static TKeyStartWatch* Watch = nullptr;
  if (!Watch && qApp) {
    Watch = new TKeyStartWatch;
    qApp->installEventFilter(Watch);
  }
}

void NoteKeyTranslated(const TWindow* W, const QKeyEvent* K) {
  // Only the focused window's translation is the key's own: a window the
  // toolkit hands the keys of a focused frame around it (the client area of
  // a frame with child windows, for a child without a focused control) stands
  // in for none, and the form above it still takes the key.
  if (WindowOfWidget(QApplication::focusWidget()) == W) g_KeyNote = {K, W->Handle};
}

bool TranslatedInside(const TWindow* W, const QKeyEvent* K) {
  return g_KeyNote.Event == K && g_KeyNote.Window != W->Handle;
}

// Keys queued for a loop of the program, each kept with the event it came
// from. A loop may leave some queued when it ends (keys typed ahead of the
// Escape that closed a menu). Dispatched afterwards as bare messages, they
// never reached a native control's widget, which needs the event itself, nor
// the translation that shows a key to the forms (dialog keys, shortcuts):
// such a key is handed back to its window as that event instead.
struct TQueuedKey {
  MSG Head;                  // the record that stands for the key: its press or release, else its first character
  std::vector<MSG> Records;  // its records not yet dispatched, Head among them until it is
  std::unique_ptr<QKeyEvent> Event;
  bool HandedBack = false;
};
std::deque<TQueuedKey>& QueuedKeys() {
  static auto* Keys = new std::deque<TQueuedKey>;
  return *Keys;
}
// Keys whose records a loop took are forgotten only as others follow. The
// bound is far above what a person types ahead: each key is two entries (its
// press and its release), and a path typed while the program was busy once
// outran a bound of 64, its first keys dropped while they still waited.
constexpr size_t MaxQueuedKeys = 4096;

// The key being handed back, with what its record said.
struct THandBack {
  const QKeyEvent* Event = nullptr;
  WORD VK = 0;
  bool System = false;
  LPARAM Data = 0;
};
THandBack g_HandBack;

// A key whose characters a window procedure changed, as the native control
// gets it in place of the one that came.
const QKeyEvent* g_Rewritten = nullptr;

// What a control of the platform does with a character, where it acts on the
// character and not on the key: Tab moves the keyboard on (unless a handler
// took it) in any control; a text box takes Backspace and Return, and the
// clipboard and undo keys typed with Ctrl, as characters too. The toolkit's
// controls act on the key instead.
struct TCharacterAction {
  int Key;
  Qt::KeyboardModifiers Modifiers;
};
std::optional<TCharacterAction> CharacterAction(const QString& Text, bool TextBox) {
  if (Text.size() != 1) return std::nullopt;
  const char16_t C = Text[0].unicode();
  if (C == 0x09) return TCharacterAction{Qt::Key_Tab, Qt::NoModifier};
  if (!TextBox) return std::nullopt;
  switch (C) {
    case 0x08: return TCharacterAction{Qt::Key_Backspace, Qt::NoModifier};
    case 0x0D: return TCharacterAction{Qt::Key_Return, Qt::NoModifier};
    case 0x7F: return TCharacterAction{Qt::Key_Backspace, Qt::ControlModifier};
    case 0x03: return TCharacterAction{Qt::Key_C, Qt::ControlModifier};
    case 0x16: return TCharacterAction{Qt::Key_V, Qt::ControlModifier};
    case 0x18: return TCharacterAction{Qt::Key_X, Qt::ControlModifier};
    case 0x1A: return TCharacterAction{Qt::Key_Z, Qt::ControlModifier};
    default: return std::nullopt;
  }
}

// The key, with its modifiers, that a native control gets for a key whose
// character (Typed) a handler changed from the one typed (Text), so that it
// acts as the platform's acts on that character: a character taken or
// changed stops what its key does there (a handler that takes Backspace,
// Ctrl+V or, in a box of several lines, Return keeps the text as it is; one
// that takes Tab keeps the keyboard where it is), and the character it
// became does what it does. Other keys keep doing what they do (Ctrl+A
// still selects), with the characters left typed.
TCharacterAction AsTyped(const QKeyEvent* K, const QString& Text, const QString& Typed, bool TextBox) {
  if (!CharacterAction(Text, TextBox) && !CharacterAction(Typed, TextBox)) return {K->key(), K->modifiers()};
  if (const auto Action = CharacterAction(Typed, TextBox)) return *Action;
  // What comes with no key goes in as text: without Ctrl or Alt.
  return {Qt::Key_unknown, K->modifiers() & ~(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)};
}

bool TranslateKey(TWindow* W, QKeyEvent* K, bool Native) {
  const bool HandedBack = g_HandBack.Event == K;
  const bool Queue = KeyMustWait(W, K);
  // Asked before the key changes what Alt alone means.
  const bool Waits = KeyWaitsForCommand(K);
  TQtEntry Entry;
  if (!HandedBack) NoteModifiers(K->modifiers());
  WORD VK = HandedBack ? g_HandBack.VK : VirtualKeyOf(K);
  bool Press = K->type() == QEvent::KeyPress;
  if (!HandedBack && !Press && KeyReleaseTaken(VK)) {
    SetKey(VK, false);
    g_AltAlone = false;
    return true;
  }
  // Alt, F10 and keys held with Alt are system keys, as on Windows.
  bool Alt = HandedBack ? g_HandBack.System
                        : ((K->modifiers() & Qt::AltModifier) && VK != VK_MENU) || VK == VK_MENU || VK == VK_F10;
  LPARAM Data = KeyData(K);
  if (HandedBack) {
    // As the key was when it came: what came since has been noted already.
    Data = g_HandBack.Data;
  } else {
    if (VK == VK_MENU) Data |= LPARAM(1) << 29;
    bool WasAltAlone = g_AltAlone;
    if (Press && !K->isAutoRepeat()) g_AltAlone = VK == VK_MENU;
    if (!Press && VK == VK_MENU) {
      g_AltAlone = false;
      // The release of an Alt pressed and let go alone opens the menu.
      if (WasAltAlone) Data |= AltAloneKeyData;
    }
  }
  if (Queue) {
    // The loop takes the key and then its characters from the queue; they
    // are one event and carry one time. A key that waits for a command that
    // took the keys holds what comes after it too.
    TQueuedKey Kept;
    const DWORD Time = GetTickCount();
    auto Put = [&](UINT Msg, WPARAM WParam) {
      MSG Q;
      Q.hwnd = KeyInputTarget;
      Q.message = Msg;
      Q.wParam = WParam;
      Q.lParam = Data;
      Q.time = Time;
      Q.pt = TPoint(g_LastCursor.x(), g_LastCursor.y());
      Q.lPrivate = QueueInput(Q, Waits && Kept.Records.empty());
      Kept.Records.push_back(Q);
    };
    if (!Press) {
      if (VK) {
        SetKey(VK, false);
        Put(Alt ? WM_SYSKEYUP : WM_KEYUP, VK);
      }
    } else {
      if (VK) {
        SetKey(VK, true);
        Put(Alt ? WM_SYSKEYDOWN : WM_KEYDOWN, VK);
      }
      for (QChar C : K->text()) Put(Alt ? WM_SYSCHAR : WM_CHAR, C.unicode());
    }
    if (!Kept.Records.empty()) {
      Kept.Head = Kept.Records.front();
      Kept.Event.reset(static_cast<QKeyEvent*>(K->clone()));
      auto& Keys = QueuedKeys();
      Keys.push_back(std::move(Kept));
      if (Keys.size() > MaxQueuedKeys) Keys.pop_front();
    }
    return true;
  }
  // The key is a command: the keys that come while its handler runs wait.
  TCommandRun Run;
  NoteKeyTranslated(W, K);
  if (K->type() == QEvent::KeyRelease) {
    if (VK && !HandedBack) SetKey(VK, false);
    if (!VK) return !Native;
    TMessage M;
    M.Msg = Alt ? WM_SYSKEYUP : WM_KEYUP;
    M.WParam = VK;
    M.LParam = Data;
    Deliver(W, M);
    return !Native || M.WParam == 0 || W->Dead;
  }
  if (VK) {
    if (!HandedBack) SetKey(VK, true);
    if (Perform(W, Alt ? CN_SYSKEYDOWN : CN_KEYDOWN, VK, Data) != 0 || W->Dead) return true;
    TMessage M;
    M.Msg = Alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    M.WParam = VK;
    M.LParam = Data;
    Deliver(W, M);
    if (W->Dead || M.WParam == 0) return true;
  }
  bool Ate = false;
  const QString Text = K->text();
  QString Typed;  // the characters as the window procedure left them
  for (QChar C : Text) {
    TMessage M;
    M.Msg = Alt ? WM_SYSCHAR : WM_CHAR;
    M.WParam = C.unicode();
    M.LParam = Data;
    Deliver(W, M);
    if (W->Dead) return true;
    if (M.WParam) Typed += QChar(static_cast<char16_t>(M.WParam));
    // A system character ends in the window it was sent to (unhandled, its
    // default handling runs the frame's menu with it): the toolkit must not
    // pass the same key on to the parent window, whose translation would
    // run the menu a second time, after the command chosen in the first.
    // While a menu runs, the parent's translation queues the key for it.
    if (M.WParam == 0 || (M.Msg == WM_SYSCHAR && !InputGoesToQueue())) Ate = true;
  }
  if (Native && Typed != Text && !(Ate && Alt)) {
    // A key handler changed or took a character (a number box turns a
    // letter into one an edit box does not insert): the control reads the
    // characters it is given, as an edit box reads WM_CHAR, not the ones
    // that were typed; the key itself still does what it does there (Ctrl+A
    // selects the text), unless the control acts on the character (AsTyped).
    // Passed on to the parents, it stops unseen.
    const TCharacterAction As = AsTyped(K, Text, Typed, W->Client->testAttribute(Qt::WA_InputMethodEnabled));
    QKeyEvent Changed(K->type(), As.Key, As.Modifiers, K->nativeScanCode(), K->nativeVirtualKey(),
                      K->nativeModifiers(), Typed, K->isAutoRepeat(), static_cast<quint16>(K->count()));
    const QKeyEvent* Outer = g_Rewritten;
    g_Rewritten = &Changed;
    g_KeyNote = {&Changed, W->Handle};
    QApplication::sendEvent(W->Client, &Changed);
    g_KeyNote = {};
    g_Rewritten = Outer;
    return true;
  }
  return !Native || Ate;
}

}  // namespace

bool KeyWaitsForCommand(const QKeyEvent* K) {
  const WORD VK = VirtualKeyOf(K);
  // The release of Alt pressed alone, or of F10, opens the menu bar.
  if (K->type() == QEvent::KeyRelease) return (VK == VK_MENU && g_AltAlone) || VK == VK_F10;
  switch (VK) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_ESCAPE: return false;
    // Any other key does what it does in the window that has the keyboard
    // once it is taken (Return in a document is Next File, a letter goes
    // into a box): only after the command it was typed after.
    default: return true;
  }
}

bool KeyMustWait(const TWindow* W, const QKeyEvent* K) {
  if (g_HandBack.Event == K) return false;
  // At the application's own wait a key queues too while something waits
  // ahead of it there or a command holds it, and comes back as its event
  // when its turn comes.
  return InputQueued(W) || (!InputGoesToQueue() && (KeysWaitInQueue() || KeysHeldForCommand() || ModalAnswered() ||
                                                    (CommandTookKeys() && KeyWaitsForCommand(K))));
}

bool OneKeyInput(const MSG& A, const MSG& B) {
  for (const TQueuedKey& K : QueuedKeys()) {
    auto Has = [&](const MSG& M) {
      return std::any_of(K.Records.begin(), K.Records.end(), [&](const MSG& Q) { return SameRecord(Q, M); });
    };
    if (Has(A) && Has(B)) return true;
  }
  return false;
}

bool HandBackKeyInput(TWindow* W, const MSG& M) {
  if (!W->Client) return false;
  auto& Keys = QueuedKeys();
  for (auto It = Keys.begin(); It != Keys.end(); ++It) {
    auto R = std::find_if(It->Records.begin(), It->Records.end(), [&](const MSG& Q) { return SameRecord(Q, M); });
    if (R == It->Records.end()) continue;
    It->Records.erase(R);
    if (It->HandedBack || !SameRecord(It->Head, M)) {
      // A character of a key handed back already came with it; one whose
      // key a loop took goes on as a message, as before.
      const bool Came = It->HandedBack;
      if (It->Records.empty()) Keys.erase(It);
      return Came;
    }
    It->HandedBack = true;
    std::unique_ptr<QKeyEvent> Event = std::move(It->Event);
    // Its characters come with the event: left queued, a loop that the key
    // starts would read them as keys typed after it (the File menu that
    // Alt+F opened took the "f" again and opened Recent Files).
    if (Event) {
      DropQueuedKeyRecords(It->Records);
      It->Records.clear();
    }
    if (It->Records.empty()) Keys.erase(It);
    if (!Event) return true;
    // To the focused widget of the window (an editable box's own edit),
    // through the layer's translation, as the key would have come without
    // the loop; a native control's widget then takes the event.
    QWidget* Focus = KeyboardWidget();
    QWidget* To = Focus && WindowOfWidget(Focus) == W ? Focus : W->Client;
    const bool Character = M.message == WM_CHAR || M.message == WM_SYSCHAR;
    g_HandBack = {Event.get(), Character ? WORD(0) : static_cast<WORD>(M.wParam),
                  M.message == WM_SYSKEYDOWN || M.message == WM_SYSKEYUP || M.message == WM_SYSCHAR, M.lParam};
    g_KeyNote = {};
    Event->setAccepted(true);
    // While it is handed back, the key and the modifiers are as they were
    // when it came (a shortcut reads Ctrl's state); then as they are now,
    // unless what the key started has noted them anew meanwhile.
    const WORD Kept[] = {VK_SHIFT, VK_CONTROL, VK_MENU, g_HandBack.VK};
    uint8_t Now[4], Then[4];
    for (int i = 0; i < 4; ++i) Now[i] = g_Keys[Kept[i] & 0xFF];
    NoteModifiers(Event->modifiers());
    if (g_HandBack.VK) SetKey(g_HandBack.VK, Event->type() == QEvent::KeyPress, false);
    for (int i = 0; i < 4; ++i) Then[i] = g_Keys[Kept[i] & 0xFF];
    QApplication::sendEvent(To, Event.get());
    for (int i = 0; i < 4; ++i)
      if (g_Keys[Kept[i] & 0xFF] == Then[i]) g_Keys[Kept[i] & 0xFF] = Now[i];
    g_HandBack = {};
    g_KeyNote = {};
    return true;
  }
  return false;
}

void NoteCursor(const QPoint& Global) { g_LastCursor = Global; }
void NoteKey(WORD VirtKey, bool Down) { SetKey(VirtKey, Down); }

WORD QtKeyToVirtualKey(int Key, Qt::KeyboardModifiers Mods) {
  bool Pad = Mods & Qt::KeypadModifier;
  if (Key >= Qt::Key_A && Key <= Qt::Key_Z) return static_cast<WORD>('A' + (Key - Qt::Key_A));
  if (Key >= Qt::Key_0 && Key <= Qt::Key_9)
    return static_cast<WORD>(Pad ? VK_NUMPAD0 + (Key - Qt::Key_0) : '0' + (Key - Qt::Key_0));
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return static_cast<WORD>(VK_F1 + (Key - Qt::Key_F1));
  switch (Key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Select: return VK_SELECT;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Execute: return VK_EXECUTE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Super_R: return VK_RWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Asterisk: return Pad ? WORD(VK_MULTIPLY) : WORD('8');
    case Qt::Key_Plus: return Pad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return Pad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return Pad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return Pad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
  }
}

bool TranslateInput(TWindow* W, QEvent* E, QWidget* Receiver) {
  WatchKeyStarts();
  bool Native = W->Kind == wkNative;
  switch (E->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      auto* M = static_cast<QMouseEvent*>(E);
      bool Queue = InputQueued(W);
      TQtEntry Entry;
      g_LastMouseInput = std::chrono::steady_clock::now();
      NoteCursor(M->globalPosition().toPoint());
      NoteButtons(M->buttons());
      NoteModifiers(M->modifiers());
      if (E->type() != QEvent::MouseMove) g_AltAlone = false;
      if (Queue) {
        MSG Q;
        Q.hwnd = MouseInputTarget;
        Q.message = E->type() == QEvent::MouseMove ? WM_MOUSEMOVE : ButtonMessage(M->button(), E->type(), true);
        if (!Q.message) return true;
        Q.wParam = MouseKeys(M->buttons(), M->modifiers());
        if (Q.message >= WM_XBUTTONDOWN && Q.message <= WM_XBUTTONDBLCLK)
          Q.wParam |= static_cast<WPARAM>(M->button() == Qt::XButton1 ? 1 : 2) << 16;
        Q.time = GetTickCount();
        QPoint G = M->globalPosition().toPoint();
        Q.pt = TPoint(G.x(), G.y());
        QueueInput(Q);
        return true;
      }
      const QPoint G = M->globalPosition().toPoint();
      if (!Native && PassedOn(W, M, Receiver)) return true;
      NoteMessagePos(TPoint(G.x(), G.y()));
      QPoint P = M->position().toPoint();
      // The receiver is the frame around the client or, for item views, a viewport inside it.
      if (Receiver != W->Client)
        P = W->Client->isAncestorOf(Receiver) ? Receiver->mapTo(W->Client, P) : W->Client->mapFrom(Receiver, P);
      LPARAM Pos = MAKELPARAM(P.x(), P.y());
      WPARAM Keys = MouseKeys(M->buttons(), M->modifiers());
      UINT Msg = WM_MOUSEMOVE;
      if (E->type() != QEvent::MouseMove) {
        Msg = ButtonMessage(M->button(), E->type(), (W->ClassStyle & CS_DBLCLKS) != 0);
        if (!Msg) return !Native;
        if (Msg >= WM_XBUTTONDOWN && Msg <= WM_XBUTTONDBLCLK)
          Keys |= static_cast<WPARAM>(M->button() == Qt::XButton1 ? 1 : 2) << 16;
      } else {
        g_MouseWindow = W->Handle;
        if (!g_Capture || g_Capture == W->Handle) {
          if (Perform(W, WM_SETCURSOR, reinterpret_cast<WPARAM>(W->Handle), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)) == 0 &&
              !W->Dead)
            DefWindowProc(W->Handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(W->Handle),
                          MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
          if (W->Dead) return true;
        }
      }
      Perform(W, Msg, Keys, Pos);
      // Unless what the move started (a drag of its own) has seen the release meanwhile.
      if (Msg == WM_MOUSEMOVE && ButtonsBelievedDown() && !W->Dead) TellCrossing(W, PointerOver(W, G), true);
      return !Native;
    }
    case QEvent::Wheel: {
      auto* Wh = static_cast<QWheelEvent*>(E);
      bool Queue = InputQueued(W);
      TQtEntry Entry;
      QPoint G = Wh->globalPosition().toPoint();
      NoteCursor(G);
      NoteModifiers(Wh->modifiers());
      WPARAM Keys = MouseKeys(Wh->buttons(), Wh->modifiers());
      QPoint A = Wh->angleDelta();
      if (Queue) {
        MSG Q;
        Q.hwnd = MouseInputTarget;
        Q.lParam = MAKELPARAM(G.x(), G.y());
        Q.time = GetTickCount();
        Q.pt = TPoint(G.x(), G.y());
        if (A.y()) {
          Q.message = WM_MOUSEWHEEL;
          Q.wParam = MAKEWPARAM(static_cast<Integer>(Keys), A.y());
          QueueInput(Q);
        }
        if (A.x()) {
          Q.message = WM_MOUSEHWHEEL;
          Q.wParam = MAKEWPARAM(static_cast<Integer>(Keys), -A.x());
          QueueInput(Q);
        }
        return true;
      }
      LRESULT R = 0;
      if (A.y()) R = Perform(W, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<Integer>(Keys), A.y()), MAKELPARAM(G.x(), G.y()));
      if (A.x() && !W->Dead)
        R |= Perform(W, WM_MOUSEHWHEEL, MAKEWPARAM(static_cast<Integer>(Keys), -A.x()), MAKELPARAM(G.x(), G.y()));
      return !Native || R != 0;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* K = static_cast<QKeyEvent*>(E);
      // The key as its window procedure left it goes to the control itself.
      if (K == g_Rewritten) return false;
      if (TranslatedInside(W, K)) return true;
      return TranslateKey(W, K, Native);
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      // LParam 1: the focus moved only because the window was (de)activated.
      auto Reason = static_cast<QFocusEvent*>(E)->reason();
      LPARAM Activation = Reason == Qt::ActiveWindowFocusReason || Reason == Qt::PopupFocusReason ? 1 : 0;
      TQtEntry Entry;
      Perform(W, E->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, Activation);
      return false;
    }
    case QEvent::Enter: {
      TQtEntry Entry;
      if (Receiver == W->Client) PointerLeftNc(W);
      if (W->Dead) return false;
      TellCrossing(W, true, false);
      return false;
    }
    case QEvent::Leave: {
      TQtEntry Entry;
      if (Receiver == W->Client) PointerLeftClient(W);
      if (W->Dead) return false;
      TellCrossing(W, false, false);
      return false;
    }
    // The layer's own hint window follows the mouse moves; the platform's tool tips never show.
    case QEvent::ToolTip: return true;
    case QEvent::ContextMenu: {
      auto* C = static_cast<QContextMenuEvent*>(E);
      TQtEntry Entry;
      LPARAM Pos = C->reason() == QContextMenuEvent::Keyboard ? LPARAM(-1)
                                                               : MAKELPARAM(C->globalPos().x(), C->globalPos().y());
      LRESULT R = Perform(W, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(W->Handle), Pos);
      return !Native || R != 0;
    }
    default: return false;
  }
}

WideString (*TooltipText)(HWND Wnd, TPoint Point) = nullptr;

const QCursor* CursorOf(HCURSOR Cursor) { return FindCursor(Cursor); }

void CaptureWindowGone(TWindow* W) {
  if (g_Capture == W->Handle) {
    if (W->Client) W->Client->releaseMouse();
    g_Capture = nullptr;
    EndLoopCursor();
  }
}

HCURSOR CursorShownOver(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  const QCursor* Over = QGuiApplication::overrideCursor();
  const QCursor Shown = Over ? *Over : W && W->Client ? W->Client->cursor() : QCursor();
  for (const auto& [H, C] : Cursors().Cursors)
    if (C == Shown) return reinterpret_cast<HCURSOR>(H);
  return nullptr;
}

void CursorWindowGone(TWindow* W) {
  if (g_MouseWindow == W->Handle) g_MouseWindow = nullptr;
  if (g_LeftWhileHeld == W->Handle) g_LeftWhileHeld = nullptr;
}

}  // namespace gtui

using namespace gtui;

bool GtCharOfKey(const MSG& Key, const MSG& C) {
  return (C.message == WM_CHAR || C.message == WM_SYSCHAR || C.message == WM_DEADCHAR ||
          C.message == WM_SYSDEADCHAR) &&
         OneKeyInput(Key, C);
}

void GtDropQueuedCharsOf(const MSG& Key) {
  MSG C;
  while (PeekMessage(&C, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) && GtCharOfKey(Key, C))
    PeekMessage(&C, nullptr, C.message, C.message, PM_REMOVE);
}

namespace {

// A popup of the toolkit's own (a combo box's list, a native control's menu)
// takes the pointer when it opens, as a drop-down list takes the capture on
// Windows: the window that held it loses it and hears so. Left alone, the
// holder (a combo box pressed to open its list) would never see the release,
// which goes to the popup, and once the popup closed the toolkit would give
// the pointer back to it: the next click anywhere in the dialog went to the
// box and opened its list again. The popup hears of its showing before its
// window is mapped and grabs the pointer on the display, so the holder's
// grab goes first and the popup's stays.
class TPopupCaptureWatch : public QObject {
 public:
  bool eventFilter(QObject* Obj, QEvent* E) override {
    if (E->type() != QEvent::Show || !g_Capture || !Obj->isWidgetType()) return false;
    auto* Popup = static_cast<QWidget*>(Obj);
    // The layer's own popups (menus, lists, hints) are tool windows, never these.
    if (Popup->windowType() != Qt::Popup) return false;
    TQtEntry Entry;
    ReleaseCapture();
    return false;
  }
};

void WatchPopups() {
  static TPopupCaptureWatch* Watch = nullptr;
  if (Watch || !qApp) return;
  Watch = new TPopupCaptureWatch;
  qApp->installEventFilter(Watch);
}

}  // namespace

namespace gtui {
namespace {

// The buttons the X server has down now; false away from X.
bool ServerButtons(Qt::MouseButtons& Buttons) {
  auto* X = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* C = X ? X->connection() : nullptr;
  if (!C) return false;
  const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
  if (!Screen) return false;
  xcb_query_pointer_reply_t* R = xcb_query_pointer_reply(C, xcb_query_pointer(C, Screen->root), nullptr);
  if (!R) return false;
  Buttons = {};
  if (R->mask & XCB_BUTTON_MASK_1) Buttons |= Qt::LeftButton;
  if (R->mask & XCB_BUTTON_MASK_2) Buttons |= Qt::MiddleButton;
  if (R->mask & XCB_BUTTON_MASK_3) Buttons |= Qt::RightButton;
  std::free(R);
  return true;
}

}  // namespace

bool CaptureAwaitsRelease() {
  TWindow* W = Lookup(g_Capture);
  return W && W->Client && ButtonsBelievedDown();
}

void CatchUpLostRelease() {
  TWindow* W = Lookup(g_Capture);
  if (!W || !W->Client) return;
  const Qt::MouseButtons Believed = ButtonsBelievedDown();
  if (!Believed || std::chrono::steady_clock::now() - g_LastMouseInput < LostReleaseDelay) return;
  Qt::MouseButtons Server;
  if (!ServerButtons(Server)) return;
  const Qt::MouseButtons Lost = Believed & ~Server;
  // A release on its way is not lost: only a button the server has had up
  // for a while, with no mouse input meanwhile, comes up here.
  const auto Now = std::chrono::steady_clock::now();
  if (!Lost) {
    g_LostSince.reset();
    return;
  }
  if (!g_LostSince || *g_LostSince < g_LastMouseInput) {
    g_LostSince = Now;
    return;
  }
  if (Now - *g_LostSince < LostReleaseDelay) return;
  g_LostSince.reset();
  const QPoint G = QCursor::pos();
  const Qt::KeyboardModifiers Mods = QGuiApplication::queryKeyboardModifiers();
  Qt::MouseButtons Down = Believed;
  QWidget* R = W->Client;
  const QPointF L = R->mapFromGlobal(QPointF(G));
  if (G != g_LastCursor) {
    QMouseEvent Move(QEvent::MouseMove, L, L, QPointF(G), Qt::NoButton, Down, Mods);
    TranslateInput(W, &Move, R);
  }
  for (Qt::MouseButton B : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    if (!(Lost & B) || W->Dead) continue;
    Down &= ~B;
    QMouseEvent Up(QEvent::MouseButtonRelease, L, L, QPointF(G), B, Down, Mods);
    TranslateInput(W, &Up, R);
  }
}

}  // namespace gtui

HWND SetCapture(HWND Wnd) {
  HWND Old = GetCapture();
  TWindow* W = Lookup(Wnd);
  // A window without a visible part (AllocateHWnd) holds the capture only
  // logically: input is routed to it through the queue.
  if (!W || Old == Wnd) return Old;
  if (TWindow* O = Lookup(Old)) {
    g_Capture = nullptr;
    EndLoopCursor();
    if (O->Client) O->Client->releaseMouse();
    Perform(O, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(Wnd));
    if (W->Dead) return Old;
  }
  WatchPopups();
  g_Capture = Wnd;
  if (W->Client && W->Client->isVisible()) W->Client->grabMouse();
  return Old;
}

BOOL ReleaseCapture() {
  TWindow* O = Lookup(g_Capture);
  g_Capture = nullptr;
  EndLoopCursor();
  if (O) {
    if (O->Client) O->Client->releaseMouse();
    Perform(O, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

HWND GetCapture() { return Lookup(g_Capture) ? g_Capture : nullptr; }

BOOL GetCursorPos(TPoint* Point) {
  if (!Point) return FALSE;
  InitWindowing();
  QPoint P = TrackedCursor() ? g_LastCursor : QCursor::pos();
  *Point = TPoint(P.x(), P.y());
  return TRUE;
}

BOOL SetCursorPos(Integer X, Integer Y) {
  InitWindowing();
  g_LastCursor = QPoint(X, Y);
  if (!TrackedCursor()) QCursor::setPos(X, Y);
  return TRUE;
}

SHORT GetKeyState(Integer VirtKey) {
  uint8_t K = g_Keys[VirtKey & 0xFF];
  int V = (K & 0x80 ? 0x8000 : 0) | (K & 0x01);
  return static_cast<SHORT>(static_cast<uint16_t>(V));
}

SHORT GetAsyncKeyState(Integer VirtKey) {
  InitWindowing();
  bool Down;
  switch (VirtKey) {
    case VK_LBUTTON: Down = QGuiApplication::mouseButtons() & Qt::LeftButton; break;
    case VK_RBUTTON: Down = QGuiApplication::mouseButtons() & Qt::RightButton; break;
    case VK_MBUTTON: Down = QGuiApplication::mouseButtons() & Qt::MiddleButton; break;
    case VK_SHIFT: Down = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; break;
    case VK_CONTROL: Down = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; break;
    case VK_MENU: Down = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; break;
    default: Down = g_Keys[VirtKey & 0xFF] & 0x80; break;
  }
  return Down ? static_cast<SHORT>(static_cast<uint16_t>(0x8000)) : 0;
}

BOOL GetKeyboardState(BYTE* KeyState) {
  if (!KeyState) return FALSE;
  for (int i = 0; i < 256; ++i) KeyState[i] = g_Keys[i];
  return TRUE;
}

UINT GetDoubleClickTime() {
  InitWindowing();
  return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

HCURSOR LoadCursor(HINSTANCE Instance, uintptr_t CursorId) {
  if (Instance) return nullptr;  // cursor resources are registered by the program itself
  InitWindowing();
  Qt::CursorShape Shape;
  switch (CursorId) {
    case IDC_ARROW: Shape = Qt::ArrowCursor; break;
    case IDC_IBEAM: Shape = Qt::IBeamCursor; break;
    case IDC_WAIT: Shape = Qt::WaitCursor; break;
    case IDC_CROSS: Shape = Qt::CrossCursor; break;
    case IDC_UPARROW: Shape = Qt::UpArrowCursor; break;
    case IDC_SIZENWSE: Shape = Qt::SizeFDiagCursor; break;
    case IDC_SIZENESW: Shape = Qt::SizeBDiagCursor; break;
    case IDC_SIZEWE: Shape = Qt::SizeHorCursor; break;
    case IDC_SIZENS: Shape = Qt::SizeVerCursor; break;
    case IDC_SIZEALL: Shape = Qt::SizeAllCursor; break;
    case IDC_NO: Shape = Qt::ForbiddenCursor; break;
    case IDC_HAND: Shape = Qt::PointingHandCursor; break;
    case IDC_APPSTARTING: Shape = Qt::BusyCursor; break;
    case IDC_HELP: Shape = Qt::WhatsThisCursor; break;
    default: return nullptr;
  }
  auto& T = Cursors();
  auto It = T.Stock.find(CursorId);
  if (It != T.Stock.end()) return reinterpret_cast<HCURSOR>(It->second);
  uintptr_t H = T.Next;
  T.Next += 4;
  T.Cursors.emplace(H, QCursor(Shape));
  T.Stock[CursorId] = H;
  return reinterpret_cast<HCURSOR>(H);
}

HCURSOR GtCreateCursor(const uint32_t* Pixels, Integer Width, Integer Height, Integer HotX, Integer HotY) {
  if (!Pixels || Width <= 0 || Height <= 0 || Width > 256 || Height > 256) return nullptr;
  InitWindowing();
  QImage Img(Width, Height, QImage::Format_ARGB32);
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x) {
      uint32_t P = Pixels[static_cast<size_t>(y) * Width + x];  // B, G, R, A bytes
      Img.setPixel(x, y, qRgba((P >> 16) & 0xFF, (P >> 8) & 0xFF, P & 0xFF, (P >> 24) & 0xFF));
    }
  auto& T = Cursors();
  uintptr_t H = T.Next;
  T.Next += 4;
  T.Cursors.emplace(H, QCursor(QPixmap::fromImage(Img), HotX, HotY));
  return reinterpret_cast<HCURSOR>(H);
}

BOOL DestroyCursor(HCURSOR Cursor) {
  auto& T = Cursors();
  uintptr_t H = reinterpret_cast<uintptr_t>(Cursor);
  for (auto& S : T.Stock)
    if (S.second == H) return TRUE;
  return T.Cursors.erase(H) ? TRUE : FALSE;
}

HCURSOR SetCursor(HCURSOR Cursor) {
  HCURSOR Old = g_Cursor;
  g_Cursor = Cursor;
  TWindow* W = Lookup(g_Capture);
  if (W && !W->Client) {
    ShowLoopCursor(Cursor);
    return Old;
  }
  if (!W) W = Lookup(g_MouseWindow);
  ApplyCursor(W, Cursor);
  return Old;
}

HCURSOR GetCursor() { return g_Cursor; }

namespace gtui {

TWindow* WindowBeneath(TWindow* W, const QPoint& Global) {
  if (!W->Parent) return nullptr;
  QWidget* Self = OuterWidget(W);
  QWidget* Host = Self ? Self->parentWidget() : nullptr;
  if (Host) {
    // Siblings are stacked in the order of the host's children, the top one last.
    const QObjectList& Kids = Host->children();
    for (qsizetype i = Kids.indexOf(Self) - 1; i >= 0; --i) {
      auto* S = qobject_cast<QWidget*>(Kids[i]);
      if (!S || S->isWindow() || !S->isVisible() || S->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
      const QPoint L = S->mapFromGlobal(Global);
      if (!S->rect().contains(L) || (!S->mask().isEmpty() && !S->mask().contains(L))) continue;
      QWidget* Deep = S->childAt(L);
      if (TWindow* T = WindowOfWidget(Deep ? Deep : S)) return T;
    }
  }
  return W->Parent;
}

bool TranslateNcInput(TWindow* W, QEvent* E) {
  // In a loop of the program, input is queued by its screen point like any other.
  if (InputGoesToQueue()) return TranslateInput(W, E, W->Frame);
  auto* M = static_cast<QMouseEvent*>(E);
  TQtEntry Entry;
  const QPoint G = M->globalPosition().toPoint();
  NoteCursor(G);
  NoteButtons(M->buttons());
  NoteModifiers(M->modifiers());
  const LPARAM Pt = MAKELPARAM(G.x(), G.y());
  const LRESULT Code = Perform(W, WM_NCHITTEST, 0, Pt);
  if (W->Dead) return true;
  if (Code == HTTRANSPARENT && !g_Capture && PassBeneath(W, M, W->Frame)) return true;
  W->InNc = true;
  UINT Msg = WM_NCMOUSEMOVE;
  if (E->type() != QEvent::MouseMove) {
    // Non-client messages keep the order of the client ones, 0x160 below them.
    UINT Client = ButtonMessage(M->button(), E->type(), (W->ClassStyle & CS_DBLCLKS) != 0);
    if (!Client || Client >= WM_XBUTTONDOWN) return true;
    Msg = Client - (WM_LBUTTONDOWN - WM_NCLBUTTONDOWN);
  }
  Perform(W, Msg, static_cast<WPARAM>(Code), Pt);
  return true;
}

void PointerLeftNc(TWindow* W) {
  if (!W || !W->InNc) return;
  W->InNc = false;
  if (W->TrackNcLeave) {
    W->TrackNcLeave = false;
    PostMessage(W->Handle, WM_NCMOUSELEAVE, 0, 0);
  }
}

void PointerLeftClient(TWindow* W) {
  if (W && W->TrackLeave) {
    W->TrackLeave = false;
    PostMessage(W->Handle, WM_MOUSELEAVE, 0, 0);
  }
}

}  // namespace gtui

BOOL TrackMouseEvent(TRACKMOUSEEVENT* Track) {
  if (!Track || Track->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  TWindow* W = Lookup(Track->hwndTrack);
  if (!W || !W->Client) return FALSE;
  const bool Nc = (Track->dwFlags & TME_NONCLIENT) != 0;
  if (!(Track->dwFlags & TME_LEAVE)) return TRUE;  // hovering is not reported
  bool& Flag = Nc ? W->TrackNcLeave : W->TrackLeave;
  if (Track->dwFlags & TME_CANCEL) {
    Flag = false;
    return TRUE;
  }
  Flag = true;
  // Not there now: the leave comes at once.
  const bool There = Nc ? W->InNc : W->Client->underMouse();
  if (!There) {
    Flag = false;
    PostMessage(W->Handle, Nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
  }
  return TRUE;
}
