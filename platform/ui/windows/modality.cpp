// Modal forms and the windows around them. A form shown modally blocks every
// other window of the program, as the platform's modal loop disables them;
// what the program opens while it runs (a menu, a drop-down list, a hint, a
// form of its own) belongs to it and takes input, and it stays above the
// windows it blocks whatever raises them.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "platform/ui/windows/private/window.h"

#include <xcb/xcb.h>

namespace gtui {
namespace {

// The forms running modally, outermost first, with their answers.
struct TModalForm {
  QPointer<QWidget> Frame;
  const Integer* Result;
};
auto& g_Modals = *new std::vector<TModalForm>;

QWindow* TopWindowOf(const TWindow* W) {
  if (!W || !W->Frame) return nullptr;
  QWidget* Top = OuterWidget(W)->window();
  return Top ? Top->windowHandle() : nullptr;
}

// The window manager keeps a window above the one named in its
// WM_TRANSIENT_FOR, and with the modal state it hands the focus to it when
// that one is chosen. The toolkit writes the property only for dialog-like
// window types, never for the program's ordinary forms, so the layer writes
// it itself once the window exists on the display (0 takes it away).
void WriteTransientFor(QWindow* Window, QWindow* Over) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  xcb_connection_t* C = XConnection();
  if (!C || !Window || !Window->handle()) return;
  const auto Id = static_cast<xcb_window_t>(Window->winId());
  if (Over && Over->handle()) {
    const auto OverId = static_cast<xcb_window_t>(Over->winId());
    xcb_change_property(C, XCB_PROP_MODE_REPLACE, Id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &OverId);
  } else {
    xcb_delete_property(C, Id, XCB_ATOM_WM_TRANSIENT_FOR);
  }
  xcb_flush(C);
}

bool IsModal(const QWindow* Window) { return Window && Window->modality() != Qt::NonModal && Window->isVisible(); }

// The visible modal windows, outermost first.
std::vector<QWindow*> ModalWindows() {
  std::vector<QWindow*> Out;
  for (const TModalForm& M : g_Modals)
    if (M.Frame && M.Frame->windowHandle() && IsModal(M.Frame->windowHandle())) Out.push_back(M.Frame->windowHandle());
  // A modal window of the toolkit's own (a file dialog) is the innermost.
  QWindow* Top = QGuiApplication::modalWindow();
  if (IsModal(Top) && std::find(Out.begin(), Out.end(), Top) == Out.end()) Out.push_back(Top);
  return Out;
}

// Whether Modal blocks the top-level window that holds W.
bool BlockedBy(const TWindow* W, const QWindow* Modal) {
  const QWindow* Self = TopWindowOf(W);
  return Self && Modal && Modal != Self && !Modal->isAncestorOf(Self, QWindow::IncludeTransients);
}

// Whether the window that holds Widget is Modal or one of its own. A popup
// of the toolkit belongs to the widget it opened for: its parent, or the
// widget it passes the focus to (a name box's completion list has no parent).
bool InModal(const QWidget* Widget, const QWindow* Modal) {
  for (int Depth = 0; Widget && Depth < 8; ++Depth) {
    const QWidget* Top = Widget->window();
    const QWindow* Own = Top->windowHandle();
    if (Own && (Own == Modal || Modal->isAncestorOf(Own, QWindow::IncludeTransients))) return true;
    if (Top->windowType() != Qt::Popup) return false;
    Widget = Top->parentWidget() ? Top->parentWidget() : Top->focusProxy();
  }
  return false;
}

}  // namespace

void FollowModality(TWindow* W) {
  if (!W || !W->TopLevel() || W->Kind != wkSurface || !W->Frame || W->Sub) return;
  // An owned window goes with its owner; a modal form is placed by BeginModal.
  if (W->Frame->parentWidget() || W->Frame->windowModality() != Qt::NonModal) return;
  QWindow* Modal = QGuiApplication::modalWindow();
  if (Modal && !Modal->isVisible()) Modal = nullptr;
  if (!Modal && !W->FollowsModal) return;
  W->Frame->winId();
  QWindow* Self = W->Frame->windowHandle();
  if (!Self || Modal == Self) return;
  // Left outside the modal window, the toolkit would drop the input of a
  // menu opened from it: the menu loop would wait for good.
  Self->setTransientParent(Modal);
  W->FollowsModal = Modal != nullptr;
}

void BeginModal(TWindow* W, TWindow* Over, const Integer* Result) {
  if (!W || !W->Frame) return;
  W->Frame->winId();
  QWindow* Self = W->Frame->windowHandle();
  // While other forms run modally it goes over the innermost of them,
  // whatever window it was shown over: that one is the window that was
  // active, which a form just shown modally (a progress form whose worker
  // asks a question at once) need not have become yet; over any other it
  // would stack beneath the innermost form and take the keyboard unseen.
  QWindow* Under = nullptr;
  const std::vector<QWindow*> Running = ModalWindows();
  for (auto It = Running.rbegin(); It != Running.rend() && !Under; ++It)
    if (*It != Self) Under = *It;
  if (!Under && Over && Over != W) Under = TopWindowOf(Over);
  if (Under == Self) Under = nullptr;
  // A form that started modally an instant ago may not have had its own
  // property written yet (its write waits in the queue): written after this
  // one's, the window manager would stack the two apart, and the next raise
  // of the outer form would bury this one. Mapped already, it takes it now.
  for (QWindow* M : Running)
    if (M != Self && M->transientParent() &&
        M->findChild<QObject*>(QStringLiteral("gtModalOver"), Qt::FindDirectChildrenOnly))
      WriteTransientFor(M, M->transientParent());
  W->Frame->setWindowModality(Qt::ApplicationModal);
  // An owned form already stays above its owner.
  if (Self && !W->Frame->parentWidget()) {
    Self->setTransientParent(Under);
    W->ModalOver = Under != nullptr;
    if (Under) {
      // The toolkit takes the property away as it maps the window, after
      // it said the window shows: written once that is done, for as long as
      // the form runs modally.
      auto* Watch = new QObject(Self);
      Watch->setObjectName(QStringLiteral("gtModalOver"));
      QObject::connect(
          Self, &QWindow::visibleChanged, Watch,
          [Self](bool Shown) {
            if (Shown) WriteTransientFor(Self, Self->transientParent());
          },
          Qt::QueuedConnection);
      if (Self->isVisible()) WriteTransientFor(Self, Under);
    }
  }
  g_Modals.erase(std::remove_if(g_Modals.begin(), g_Modals.end(), [](const TModalForm& M) { return !M.Frame; }),
                 g_Modals.end());
  g_Modals.push_back({W->Frame, Result});
}

void EndModal(TWindow* W) {
  if (!W || !W->Frame) return;
  W->Frame->setWindowModality(Qt::NonModal);
  g_Modals.erase(std::remove_if(g_Modals.begin(), g_Modals.end(),
                                [&](const TModalForm& M) { return !M.Frame || M.Frame == W->Frame; }),
                 g_Modals.end());
  if (!W->ModalOver) return;
  W->ModalOver = false;
  if (QWindow* Self = W->Frame->windowHandle()) {
    delete Self->findChild<QObject*>(QStringLiteral("gtModalOver"), Qt::FindDirectChildrenOnly);
    Self->setTransientParent(nullptr);
    WriteTransientFor(Self, nullptr);
  }
}

QWindow* InnermostModal() {
  const std::vector<QWindow*> Running = ModalWindows();
  return Running.empty() ? nullptr : Running.back();
}

bool ModalAnswered() {
  QWindow* Innermost = InnermostModal();
  if (!Innermost) return false;
  for (const TModalForm& M : g_Modals)
    if (M.Frame && M.Frame->windowHandle() == Innermost) return M.Result && *M.Result != 0;
  return false;
}

void HandKeyboardBack(TWindow* W, TWindow* To) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QWindow* Self = TopWindowOf(W);
  QWindow* Next = TopWindowOf(To);
  if (!Self || !Next || Self == Next || QGuiApplication::focusWindow() != Self) return;
  // Only a window on the screen can take the keyboard.
  if (!Next->handle() || !Next->isVisible() || !Next->isExposed() || (Next->windowStates() & Qt::WindowMinimized))
    return;
  xcb_connection_t* C = XConnection();
  if (!C) return;
  xcb_set_input_focus(C, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(Next->winId()), XCB_CURRENT_TIME);
  xcb_flush(C);
}

QWidget* KeyboardWidget() {
  QWidget* Focus = QApplication::focusWidget();
  const std::vector<QWindow*> Running = ModalWindows();
  if (Running.empty()) return Focus;
  QWindow* Modal = Running.back();
  if (Focus && InModal(Focus, Modal)) return Focus;
  // A popup opened outside the modal window (a menu, a drop-down list) keeps
  // the keys. One that opened in the modal window before the window system
  // activated it leaves the toolkit's focus in the window below, which the
  // toolkit no longer moves while a popup shows: the keys are the modal
  // window's still.
  QWidget* Popup = QApplication::activePopupWidget();
  if (Focus && Popup && !InModal(Popup, Modal)) return Focus;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->windowHandle() == Modal) return W->focusWidget() ? W->focusWidget() : W;
  return Focus;
}

bool RaiseModalsOver(TWindow* W, bool Activate) {
  QWindow* Innermost = nullptr;
  for (QWindow* M : ModalWindows()) {
    if (!BlockedBy(W, M)) continue;
    M->raise();
    Innermost = M;
  }
  if (Activate && Innermost) Innermost->requestActivate();
  return Innermost != nullptr;
}

}  // namespace gtui
