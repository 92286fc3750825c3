// Keys typed while a modal window has just shown and the window manager has
// not yet given it the keyboard: the display still sends them to the window
// that had it, which the modal window blocks, and the toolkit drops every key
// for a blocked window. The platform gives a dialog the focus as it creates
// it, so such keys are the dialog's: they are held here, in the order typed,
// until the dialog has the keyboard, and then sent to it again, one at a
// time. Keys queued by the layer before the dialog opened (typed after the
// command that opened it was chosen) go first. A dialog that the window
// manager never gives the keyboard is given up on after a while: the keys
// then go where the display sends them.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/ui/windows/private/window.h"

#include <xcb/xcb.h>

namespace gtui {
namespace {

struct THeldKey {
  xcb_key_press_event_t Event;
  QPointer<QWindow> Modal;  // the window it is held for
};

QWindow* WindowOfId(xcb_window_t Id) {
  for (QWindow* W : QGuiApplication::allWindows())
    if (W->handle() && static_cast<xcb_window_t>(W->winId()) == Id) return W;
  return nullptr;
}

// A window that takes keys: one on the screen. The toolkit drops a key for
// a window it has destroyed, and a window that has just hidden (a question
// that Return answered) is about to be.
QWindow* Taking(QWindow* W) { return W && W->isVisible() ? W : nullptr; }

// A popup (a name box's completion list, a drop-down list) takes the keys
// while it shows, whatever modal window runs.
bool Blocks(const QWindow* Modal, const QWindow* W) {
  return Modal && W && Modal != W && !Modal->isAncestorOf(W, QWindow::IncludeTransients) && W->type() != Qt::Popup;
}

class TModalKeys : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
    if (Type != "xcb_generic_event_t") return false;
    auto* E = static_cast<xcb_generic_event_t*>(Message);
    const uint8_t Kind = E->response_type & 0x7F;
    if (Kind != XCB_KEY_PRESS && Kind != XCB_KEY_RELEASE) return false;
    auto* K = reinterpret_cast<xcb_key_press_event_t*>(E);
    // Keys sent again by this filter come with the sent bit, and pass; but
    // the window they were sent to may have gone on their way back (a
    // progress form that ended at once, with the keys typed during it):
    // such a key waits again, for what has the keyboard next.
    if (E->response_type & 0x80) {
      if (FSent > 0) --FSent;
      if (Taking(WindowOfId(K->event))) return false;
      xcb_key_press_event_t Again = *K;
      Again.response_type &= 0x7F;
      // It was the first of those held, and stays so.
      Hold(Again, nullptr, true);
      return true;
    }
    QWindow* Modal = InnermostModal();
    if (FGivenUp && (FGivenUp != Modal || QGuiApplication::focusWindow() == FGivenUp)) FGivenUp = nullptr;
    // Keys typed before the display had the ones sent again wait until those
    // are back, and go after them.
    if (FHeld.empty() && FSent == 0) {
      // Where the toolkit sends the key: its focus window, else the event's.
      // It drops a key that the display sent to a window it no longer
      // knows, wherever its focus is.
      QWindow* Source = WindowOfId(K->event);
      QWindow* To = QGuiApplication::focusWindow();
      if (!To) To = Source;
      // The display sent it to a window going away (typed as the question
      // closed, or as a file dialog that Return answered went): it waits for
      // what has the keyboard next.
      if (!Taking(To) || !Taking(Source)) {
        Modal = nullptr;
      } else if (!Blocks(Modal, To) || Modal == FGivenUp) {
        // Keys typed before it that the layer still holds go first: a key
        // the display hands to a window of the toolkit's own (a file
        // dialog's name box) reaches it at once, past the keys typed before
        // it that wait in the queue for it (the name and the Return after
        // Alt+F A), and a window of the layer queues it behind them anyway.
        // A loop of the program takes what it needs from the queue.
        if (InputGoesToQueue() || !KeyRecordsQueued()) return false;
        Modal = nullptr;
      }
    }
    // Once one is held, the keys after it wait with it.
    Hold(*K, Modal);
    if (Modal) Modal->requestActivate();
    return true;
  }

 private:
  void Hold(const xcb_key_press_event_t& K, QWindow* Modal, bool First = false) {
    if (First)
      FHeld.push_front({K, Modal});
    else
      FHeld.push_back({K, Modal});
    if (!FTimer) {
      FTimer = new QTimer(qApp);
      FTimer->setInterval(5);
      QObject::connect(FTimer, &QTimer::timeout, [this] { Flush(); });
    }
    FTimer->start();
  }

  // Sends the held keys on once their window has the keyboard and the keys
  // the layer queued before have been taken; a window gone meanwhile lets
  // them go to whatever has the keyboard now. They go one at a time, each
  // once the one before has come back: the toolkit judges a whole batch of
  // keys from the display before it hands the first one on, so the keys
  // sent with the Return that answers a dialog reached that dialog as it
  // went, and were lost (Alt+F typed after Save As's name and Return).
  void Flush() {
    xcb_connection_t* C = XConnection();
    if (FHeld.empty() || !C) {
      FHeld.clear();
      Stop();
      return;
    }
    // A key held for no window, or for one gone meanwhile, is for what has
    // the keyboard now, unless a modal window shown since blocks that: then
    // it is the modal window's, which the toolkit drops for the other.
    QWindow* Focus = Taking(QGuiApplication::focusWindow());
    QWindow* Modal = FHeld.front().Modal;
    if (!Modal || !Modal->isVisible()) {
      Modal = InnermostModal();
      if (Focus && !Blocks(Modal, Focus)) Modal = nullptr;
    }
    const bool Ready = !Modal || Modal == FGivenUp || (Focus && !Blocks(Modal, Focus));
    if (!Ready) {
      const auto Now = std::chrono::steady_clock::now();
      if (!FWaitingSince) FWaitingSince = Now;
      const auto Waited = Now - *FWaitingSince;
      // A window manager that does not hand it the keyboard soon: it takes
      // it. One that keeps the keyboard elsewhere even so (or never shows
      // the window) is given up on: the keys go where the display sends
      // them, as they would without this filter, and so do the keys typed
      // while that window shows.
      if (!FForced && Waited >= ForceFocusAfter && Modal->isExposed()) {
        FForced = true;
        xcb_set_input_focus(C, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(Modal->winId()), XCB_CURRENT_TIME);
        xcb_flush(C);
      }
      if (Waited < GiveUpAfter) return;
      FGivenUp = Modal;
    }
    FWaitingSince.reset();
    FForced = false;
    // Keys sent to a window that went away never come back.
    if (FSent > 0 && ++FSentWaits > LoseSentAfter) FSent = 0;
    if (FSent > 0 || KeysWaitInQueue()) return;
    FSentWaits = 0;
    // Between two windows none of the program's may have the keyboard for
    // a moment: the keys wait for the next one, for a while, and then go
    // to the window they came to if it is still there (else nowhere, as
    // the display's own keys for a window gone).
    if (!Focus && ++FNoFocusWaits < GiveFocusAfter) return;
    FNoFocusWaits = 0;
    xcb_key_press_event_t E = FHeld.front().Event;
    FHeld.pop_front();
    QWindow* To = Focus ? Focus : Taking(WindowOfId(E.event));
    if (To && To->handle()) {
      E.event = static_cast<xcb_window_t>(To->winId());
      E.child = XCB_NONE;
      xcb_send_event(C, 0, E.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&E));
      xcb_flush(C);
      ++FSent;
    }
    if (FHeld.empty()) Stop();
  }

  void Stop() {
    FWaitingSince.reset();
    FForced = false;
    FTimer->stop();
  }

  static constexpr int GiveFocusAfter = 100;  // rounds of the timer
  static constexpr auto ForceFocusAfter = std::chrono::milliseconds(500);
  static constexpr auto GiveUpAfter = std::chrono::milliseconds(GiveUpActivatingAfter);
  std::optional<std::chrono::steady_clock::time_point> FWaitingSince;  // for the first held key's window
  bool FForced = false;
  QPointer<QWindow> FGivenUp;  // the modal window the keys stopped waiting for
  int FSent = 0;  // keys sent again that have not come back yet
  static constexpr int LoseSentAfter = 400;  // rounds of the timer
  int FSentWaits = 0;
  int FNoFocusWaits = 0;
  std::deque<THeldKey> FHeld;
  QTimer* FTimer = nullptr;
};

// The toolkit counts a window active as soon as its own request to the window
// manager to activate it, sent to the root window, reaches the program too,
// before the keyboard has moved. When the window manager never acts on it (a question answered by keys
// typed ahead closed before it got to it), the keyboard stays where it was;
// the toolkit, told of no change, then waits for the keyboard to come to one of
// its windows, and counts none active. The keyboard was in fact in the window
// below the question all along, and the program took itself for one in the
// background until the user clicked it. When the toolkit counts no window
// active while the display's keyboard is in one of the program's windows on
// the screen, that window is told that it has it.
void FollowDisplayFocus(QWindow* Focus) {
  xcb_connection_t* C = Focus ? nullptr : XConnection();
  if (!C) return;
  xcb_get_input_focus_reply_t* R = xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr);
  const xcb_window_t Id = R ? R->focus : XCB_NONE;
  std::free(R);
  QWindow* W = Id == XCB_NONE ? nullptr : WindowOfId(Id);
  if (!W || !W->isVisible() || !W->isExposed()) return;
  xcb_focus_in_event_t E{};
  E.response_type = XCB_FOCUS_IN;
  E.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
  E.event = Id;
  E.mode = XCB_NOTIFY_MODE_NORMAL;
  xcb_send_event(C, 0, Id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&E));
  xcb_flush(C);
}

// A modal window of the toolkit's own (a file dialog) that closes while it
// has the keyboard hands it to the window it was shown over before it goes,
// as a modal form of the layer does (HandKeyboardBack): left to the window
// manager, the keyboard goes to no window for a moment once the dialog is
// off the screen, and a key typed then (the "x" of the next name, typed at
// once after the Return that answered Save As) is lost on the display. The
// toolkit tells a dialog that it closes before it takes it off the screen.
class TModalCloseWatch : public QObject {
 public:
  bool eventFilter(QObject* Obj, QEvent* E) override {
    if (E->type() != QEvent::Close || !Obj->isWidgetType()) return false;
    QWindow* Self = static_cast<QWidget*>(Obj)->windowHandle();
    if (!Self || !static_cast<QWidget*>(Obj)->isWindow() || Self->modality() == Qt::NonModal) return false;
    QWindow* Next = Self->transientParent();
    if (QGuiApplication::focusWindow() != Self || !Next || !Next->handle() || !Next->isVisible() ||
        !Next->isExposed() || (Next->windowStates() & Qt::WindowMinimized))
      return false;
    if (xcb_connection_t* C = XConnection()) {
      xcb_set_input_focus(C, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(Next->winId()), XCB_CURRENT_TIME);
      xcb_flush(C);
    }
    return false;
  }
};

}  // namespace

void HoldKeysForModalWindows() {
  static TModalKeys* Filter = nullptr;
  if (Filter || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  Filter = new TModalKeys;
  QCoreApplication::instance()->installNativeEventFilter(Filter);
  qApp->installEventFilter(new TModalCloseWatch);
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, FollowDisplayFocus);
}

}  // namespace gtui
