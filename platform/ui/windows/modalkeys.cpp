// Keys typed while a modal window has just shown and the window manager has
// not yet given it the keyboard: the display still sends them to the window
// that had it, which the modal window blocks, and the toolkit drops every key
// for a blocked window. The platform gives a dialog the focus as it creates
// it, so such keys are the dialog's: they are held here, in the order typed,
// until the dialog has the keyboard, and then sent to it again. Keys queued
// by the layer before the dialog opened (typed after the command that opened
// it was chosen) go first.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <vector>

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

bool Blocks(const QWindow* Modal, const QWindow* W) {
  return Modal && W && Modal != W && !Modal->isAncestorOf(W, QWindow::IncludeTransients);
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
      Hold(Again, nullptr);
      return true;
    }
    QWindow* Modal = InnermostModal();
    // Keys typed before the display had the ones sent again wait until those
    // are back, and go after them.
    if (FHeld.empty() && FSent == 0) {
      // Where the toolkit sends the key: its focus window, else the event's.
      QWindow* To = QGuiApplication::focusWindow();
      if (!To) To = WindowOfId(K->event);
      // The display sent it to a window going away (typed as the question
      // closed): it waits for what has the keyboard next.
      if (!Taking(To)) Modal = nullptr;
      else if (!Blocks(Modal, To)) return false;
    }
    // Once one is held, the keys after it wait with it.
    Hold(*K, Modal);
    if (Modal) Modal->requestActivate();
    return true;
  }

 private:
  void Hold(const xcb_key_press_event_t& K, QWindow* Modal) {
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
  // them go to whatever has the keyboard now.
  void Flush() {
    xcb_connection_t* C = XConnection();
    if (FHeld.empty() || !C) {
      FHeld.clear();
      FWaits = 0;
      FTimer->stop();
      return;
    }
    QWindow* Modal = FHeld.front().Modal;
    QWindow* Focus = Taking(QGuiApplication::focusWindow());
    const bool Ready = !Modal || !Modal->isVisible() || Focus == Modal ||
                       (Focus && Modal->isAncestorOf(Focus, QWindow::IncludeTransients));
    if (!Ready) {
      // A window manager that does not hand it the keyboard soon: it takes it.
      if (++FWaits == GiveFocusAfter && Modal->isExposed())
        xcb_set_input_focus(C, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(Modal->winId()), XCB_CURRENT_TIME);
      return;
    }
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
    for (THeldKey& H : FHeld) {
      xcb_key_press_event_t E = H.Event;
      QWindow* To = Focus ? Focus : Taking(WindowOfId(E.event));
      if (!To || !To->handle()) continue;
      E.event = static_cast<xcb_window_t>(To->winId());
      E.child = XCB_NONE;
      xcb_send_event(C, 0, E.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&E));
      ++FSent;
    }
    xcb_flush(C);
    FHeld.clear();
    FWaits = 0;
    FTimer->stop();
  }

  static constexpr int GiveFocusAfter = 100;  // rounds of the timer
  int FWaits = 0;
  int FSent = 0;  // keys sent again that have not come back yet
  static constexpr int LoseSentAfter = 400;  // rounds of the timer
  int FSentWaits = 0;
  int FNoFocusWaits = 0;
  std::vector<THeldKey> FHeld;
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

}  // namespace

void HoldKeysForModalWindows() {
  static TModalKeys* Filter = nullptr;
  if (Filter || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  Filter = new TModalKeys;
  QCoreApplication::instance()->installNativeEventFilter(Filter);
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, FollowDisplayFocus);
}

}  // namespace gtui
