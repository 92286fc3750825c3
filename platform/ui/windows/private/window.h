// Internals of the window layer: the record behind a window handle, the Qt
// widgets that show it, its surface and its scroll bars. Only the sources of
// platform/ui include this header.
#pragma once

#include <QImage>
#include <QMargins>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "platform/graphics/gdi_surface.h"
#include "platform/ui/windows/winuser.h"

class QCursor;
typedef struct xcb_connection_t xcb_connection_t;
class QKeyEvent;
class QScrollBar;

namespace gtui {

struct TWindow;

// The persistent image of a window's client area. Device contexts of the
// window draw into it; what they change is shown at the next platform paint.
class TWindowSurface : public TGdiSurface {
 public:
  explicit TWindowSurface(TWindow* AOwner) : Owner(AOwner) {}
  bool LockPixels(TGdiPixels& Pixels) override;
  void UnlockPixels(const TRect& Changed) override;
  TWindow* Owner;  // null once the window is gone: its DCs then draw nothing
  QImage Image;    // Format_RGB32, the size of the client area
};

// The image of the whole window that its window DCs draw into; the frame
// widget shows its margins from it.
class TFrameSurface : public TGdiSurface {
 public:
  explicit TFrameSurface(TWindow* AOwner) : Owner(AOwner) {}
  bool LockPixels(TGdiPixels& Pixels) override;
  void UnlockPixels(const TRect& Changed) override;
  TWindow* Owner;  // null once the window is gone
  QImage Image;    // Format_RGB32, the size of the window
};

struct TScrollBarState {
  Integer Min = 0, Max = 100, Pos = 0, TrackPos = 0;
  UINT Page = 0;
  bool Visible = false;
  UINT Disabled = ESB_ENABLE_BOTH;
  bool Dragging = false;
  QScrollBar* Bar = nullptr;  // created when first shown
};

enum TWindowKind {
  wkSurface,  // the layer paints it from its surface
  wkNative,   // a Qt widget paints itself (buttons, edits ...)
  wkMessage,  // no visible part (AllocateHWnd)
};

struct TWindow {
  HWND Handle = nullptr;
  TWindowKind Kind = wkSurface;
  TWndMethod Proc;
  TWindow* Parent = nullptr;
  std::vector<TWindow*> Children;
  // The owner of a top-level window (GWL_HWNDPARENT): the owned window stays
  // above it, goes with it, and is destroyed before it.
  TWindow* Owner = nullptr;
  QWidget* Frame = nullptr;   // the whole window; its geometry is the window rectangle
  QWidget* Client = nullptr;  // the client area: children live here and input arrives here
  // An MDI child: the sub-window of its client's area that carries Frame
  // with its caption; Rect is the sub-window's rectangle and Deco the part
  // of it (caption, frame) that the sub-window draws around Frame.
  QWidget* Sub = nullptr;
  QMargins Deco;
  DWORD Style = 0, ExStyle = 0, ClassStyle = CS_DBLCLKS;
  TRect Rect;  // window rectangle in the parent's client coordinates (screen for top level)
  std::shared_ptr<TWindowSurface> Surface;
  std::shared_ptr<TFrameSurface> FrameSurface;  // made by the first window DC
  TRect Margins;          // non-client widths: Left, Top, Right, Bottom (from WM_NCCALCSIZE)
  bool NcDefault = true;  // the last WM_NCPAINT went to DefWindowProc: the layer draws the border
  QRegion NcDrawn;        // margins drawn through a window DC since the last frame paint
  bool InNc = false;      // the pointer is over the margins
  bool TrackLeave = false, TrackNcLeave = false;  // TrackMouseEvent requests
  QRegion UpdateRgn;
  bool EraseBkgnd = false;
  bool InPaint = false;
  bool Began = false;  // BeginPaint ran during the WM_PAINT being served
  QRegion PaintDirty;  // drawn during WM_PAINT, outside the platform paint being served
  TScrollBarState Bars[2];
  bool FlatBars = false;
  WideString Text;
  HCURSOR AppliedCursor = nullptr;  // the cursor last shown over the client widget
  int Busy = 0;       // procedure calls running; the record outlives them
  bool Dead = false;  // destroyed; freed by FlushDeferredDeletes once Busy is 0
  // Restored from maximised: in its normal place, the window manager's
  // title bar must show on the screen (until the program moves the window).
  bool TitleCheck = false;
  QRect TitleCheckFrom;  // the maximised place it left
  bool RestoreMaximized = false;  // maximised when it was minimised
  bool FollowsModal = false;  // made transient for the modal window it was shown over
  bool ModalOver = false;     // runs modally, transient for the window it was shown over

  bool TopLevel() const { return Parent == nullptr; }
  Integer BorderWidth() const;
  // The client area inside the frame widget.
  QRect ClientInFrame() const;
};

// Main thread only. Null for a handle that is not a live window.
TWindow* Lookup(HWND Wnd);
// How many window timers have fired so far: a wait for input ends after one
// fires, as a timer message would end it on a queue that held it.
uint64_t TimersFired();
// Every live window, children and (when asked) message windows included,
// oldest first.
std::vector<HWND> AllWindowHandles(bool WithMessageWindows);
// The desktop's style changed: every window receives WM_THEMECHANGED once,
// soon after (uxtheme.cpp).
void DesktopThemeChanged();
// The live window whose frame or client is Widget (or one of its ancestors).
TWindow* WindowOfWidget(QWidget* Widget);
// Lets windows that answer WM_GETOBJECT show their own accessibility objects
// (accbridge.cpp); run once the widget application exists.
void InstallAccessibilityFactory();

struct TCreateWindow {
  TWindowKind Kind = wkSurface;
  HWND Parent = nullptr;
  DWORD Style = 0, ExStyle = 0, ClassStyle = CS_DBLCLKS;
  TRect Rect;
  WideString Text;
  TWndMethod Proc;
  QWidget* Native = nullptr;  // wkNative: the widget, owned by the window from now on
  HWND* HandleOut = nullptr;  // receives the handle before the first message is sent
};
HWND CreateWindowRecord(const TCreateWindow& Params);

// Calls the window's procedure with exceptions handed to the application's handler.
void Deliver(TWindow* W, TMessage& Message);
LRESULT Perform(TWindow* W, UINT Msg, WPARAM WParam, LPARAM LParam);
void HandleException(std::exception_ptr E);

// Counts Qt's calls into the layer, so that the queue knows whether it runs
// inside a PeekMessage of the current level.
struct TQtEntry {
  TQtEntry();
  ~TQtEntry();
};
int QtDepth();

// Places the client widget and the scroll bars after a change of size, style
// or bars, resizes the surface and sends WM_SIZE when the client size changed.
void Relayout(TWindow* W);
// Asks the window for its margins (WM_NCCALCSIZE).
void UpdateMargins(TWindow* W);
// Makes the frame surface the size of the window, keeping what it holds.
TFrameSurface* FrameSurfaceOf(TWindow* W);
// Mouse input over a window's margins; true when it was consumed.
bool TranslateNcInput(TWindow* W, QEvent* Event);
// The window beneath a child window at a screen point: the topmost sibling
// below it there, else its parent; null for a top-level window.
TWindow* WindowBeneath(TWindow* W, const QPoint& Global);
// The pointer left the margins or the client area.
void PointerLeftNc(TWindow* W);
void PointerLeftClient(TWindow* W);
// Moves and sizes the window; sends WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE.
void ApplyRect(TWindow* W, const TRect& R, bool FromPlatform);
// Serves a platform paint of Region: WM_PAINT when the update region is not
// empty, then the surface is copied.
void PaintClient(TWindow* W, QWidget* Target, const QRegion& Region);
void InvalidateRegion(TWindow* W, const QRegion& Region, bool Erase);

// Input translation shared by surface windows and native widgets; answers
// true when the event was consumed.
bool TranslateInput(TWindow* W, QEvent* Event, QWidget* Receiver);
// Records the last pointer position and button/key state for the state queries.
void NoteCursor(const QPoint& Global);
void NoteKey(WORD VirtKey, bool Down);
// Input handed to a window at once counts as the message last taken, as if
// the program's loop had taken it (GetMessagePos).
void NoteMessagePos(TPoint Pt);
WORD QtKeyToVirtualKey(int Key, Qt::KeyboardModifiers Mods);

// The hint text a window shows at a client point (the control layer answers;
// empty for none).
extern WideString (*TooltipText)(HWND Wnd, TPoint Point);

// The Qt cursor behind a cursor handle, or nullptr.
const QCursor* CursorOf(HCURSOR Cursor);
// The cursor shown over the window now: the one a loop's capture set for every
// window, else the window's own; null when it is none of the program's.
HCURSOR CursorShownOver(HWND Wnd);

// The caret is hidden while a window paints.
void CaretBeforePaint(TWindow* W);
void CaretAfterPaint(TWindow* W);
void CaretWindowGone(TWindow* W);
void TimersWindowGone(TWindow* W);
void CaptureWindowGone(TWindow* W);
void CursorWindowGone(TWindow* W);
void ScrollBarsWindowGone(TWindow* W);
void DCsWindowGone(TWindow* W);
void DropTargetsWindowGone(TWindow* W);

// Input while a message loop of the program (not the application's own
// pump) waits in PeekMessage, GetMessage, WaitMessage or
// MsgWaitForMultipleObjects goes into the queue as MSG records, in arrival
// order, with pt on the screen. A record's window is chosen when it is taken
// from the queue: the capture window or the window under pt for the mouse,
// the focus window for keys.
inline HWND const MouseInputTarget = reinterpret_cast<HWND>(3);
inline HWND const KeyInputTarget = reinterpret_cast<HWND>(4);
// The window manager's request to close a window (its close button, or
// Alt+F4, a key the window manager takes) queued as input: the window is in
// wParam until the record is taken, as WM_GT_CLOSEREQUEST.
inline HWND const CloseInputTarget = reinterpret_cast<HWND>(5);
// A queued close request taken from the queue: a window that a modal form
// blocks by then ignores it, as the window system would have, and any other
// gets WM_CLOSE.
enum : UINT { WM_GT_CLOSEREQUEST = 0x03E1 };
bool InputGoesToQueue();
// Whether a key coming to the application's own wait must queue behind what
// waits there: a posted message (a menu's command, which runs first and may
// open the window the key is for) or keys queued before it.
bool KeysWaitInQueue();
// Whether keys typed earlier wait in the queue now.
bool KeyRecordsQueued();
// A command being handled: a posted message (a menu's command) or a key.
// The keys typed after it began are its to follow: they wait in the queue,
// and the application's own pump run by its handler (the repaint of a busy
// state, a long operation's) leaves them there until the handler returns,
// opens a modal window (a question, a dialog, whose controls take them then,
// in the order typed) or shows its progress (GtCommandTakesKeys: Escape
// typed after that reaches it at once, and stops it). Every other key
// (KeyWaitsForCommand) still waits, and the keys after it with it, until the
// command is done, as in the platform's one queue of input: run inside it,
// the command that key starts would end before the one it was typed after
// (a Return typed after Save As was the document's Next File while the copy
// still opened). Loops of their own (a menu, a drag) take the queued input
// as ever.
class TCommandRun {
 public:
  TCommandRun();
  ~TCommandRun();
  TCommandRun(const TCommandRun&) = delete;
  TCommandRun& operator=(const TCommandRun&) = delete;
};
// Whether a key coming to the application's own wait now is one a running
// command holds (see TCommandRun).
bool KeysHeldForCommand();
// Whether the innermost running command took the keys typed from now on
// (GtCommandTakesKeys) and no modal window took them from it.
bool CommandTookKeys();
// Whether a key waits for a running command that took the keys: every key
// but Escape, which stops the command, and a Shift, Ctrl, Alt or Windows key
// pressed alone, which does nothing yet. Of the releases, that of Alt pressed
// alone or of F10 opens the menu bar, and waits; the others go with the
// presses before them.
bool KeyWaitsForCommand(const QKeyEvent* K);
// Whether this key, come to the window layer now, must wait in the queue:
// a loop of the program takes it from there, or it queues behind what waits
// (KeysWaitInQueue) or for a running command (KeysHeldForCommand), also one
// that took the keys (KeyWaitsForCommand), or for the modal form that has its
// answer (ModalAnswered). A key handed back from the queue never waits again.
bool KeyMustWait(const TWindow* W, const QKeyEvent* K);
// A reserved bit of the key data: on the WM_SYSKEYUP of Alt, set when no
// other key or button came between its press and release.
constexpr LPARAM AltAloneKeyData = LPARAM(1) << 25;
// Queues an input record and returns the number the queue gave it (0 for a
// move that did not move, which is not queued); WaitsForCommand: a key that
// waits for a command that took the keys (KeyWaitsForCommand), with the
// records after it.
DWORD QueueInput(const MSG& M, bool WaitsForCommand = false);
// The window manager asks a top-level window to close. On Windows Alt+F4 is
// a key in the same queue as the keys typed before it: the request waits
// behind what waits there (a menu's choice typed just before, the command it
// posts, keys a running command holds) and is performed now otherwise.
void RequestClose(TWindow* W);
// Whether two records queued for a loop came from one key (its press and
// the characters it typed).
bool OneKeyInput(const MSG& A, const MSG& B);
// A key record that a loop left queued, dispatched to a window: its key is
// handed back to the window as the event it came from, translated as keys
// that come at once are (a native control's widget takes it too), with its
// characters. True when the record is taken care of so.
bool HandBackKeyInput(TWindow* W, const MSG& M);
// Whether two input records are one: what a loop took from the queue and
// what was kept of it.
inline bool SameRecord(const MSG& A, const MSG& B) {
  // The queue numbers what it takes in: keys typed while the program was
  // stopped arrive in one tick, and a Shift+A and a plain "a" then differ in
  // nothing else.
  if (A.lPrivate != 0 && B.lPrivate != 0) return A.lPrivate == B.lPrivate;
  return A.message == B.message && A.wParam == B.wParam && A.lParam == B.lParam && A.time == B.time && A.pt == B.pt;
}
// Takes these key records out of the queue, where they wait for a loop.
void DropQueuedKeyRecords(const std::vector<MSG>& Records);
// A loop that used the press of a key to end (Alt or F10 closing a menu)
// takes its release too: the release queued already is dropped, else the
// release still to come. Released alone, Alt or F10 would open the menu bar
// of the window under the menu, which never saw the press.
void TakeKeyRelease(WORD VirtKey);
// Whether the release of that key is one a loop took (see TakeKeyRelease).
bool KeyReleaseTaken(WORD VirtKey);
// Marks the application's own next wait, whose input goes to the windows at
// once; the waits of loops nested in its handlers queue their input.
struct TAppPump {
  TAppPump();
  ~TAppPump();
  TAppPump(const TAppPump&) = delete;
  TAppPump& operator=(const TAppPump&) = delete;

 private:
  bool Outer;
};

// The system's move (Edge 0) or resize by the WMSZ_ edge of a window with
// the left button held: follows the pointer until the button is released;
// Escape or WM_CANCELMODE puts the window back.
void SystemMoveSize(HWND Wnd, UINT Edge);

// MDI (mdi.cpp). The client window of a frame is a native window over an
// MDI area; windows made with it as parent become its children in
// sub-windows. The client keeps the children's z-order (the active one
// first) and the window menu.
HWND CreateMdiClient(HWND Frame, const TRect& Rect);
bool IsMdiClient(const TWindow* W);
// Puts the new child's frame widget into a sub-window of its client.
void AttachMdiChild(TWindow* W);
// The child was shown or hidden (activation moves on), or is being destroyed.
void MdiChildShown(TWindow* W, bool Shown, bool Activate);
void MdiChildGone(TWindow* W);
// The client's children, the active one first, the others in z-order.
std::vector<HWND> MdiChildrenOf(HWND Client);
// The widget that carries the window on the screen: the sub-window of an
// MDI child, else the frame.
inline QWidget* OuterWidget(const TWindow* W) { return W->Sub ? W->Sub : W->Frame; }

// The Qt window flags of a top-level window of these styles.
Qt::WindowFlags TopLevelFlags(const TWindow* W);
// A top-level window that never takes activation: popups (tool windows that
// stay on top without any frame style) and frameless tool windows such as
// floating bars, which draw their own caption.
bool NeverActivated(const TWindow* W);
// Gives a top-level window the flags of its styles and its owner, keeping it
// shown (without activation) when it was.
void ApplyTopLevelFlags(TWindow* W);
// WS_EX_LAYERED was taken away: the window is fully opaque again.
void LayeredStyleRemoved(TWindow* W);

// Modality (modality.cpp). A form runs modally over the window it was shown
// over (Over, null for none): every other window of the program is blocked,
// the form stays above Over, and the window manager hands it the focus when
// Over is chosen. Result is the form's answer, 0 while it has none.
void BeginModal(TWindow* W, TWindow* Over, const Integer* Result = nullptr);
void EndModal(TWindow* W);
// Whether the innermost modal form has its answer and its loop is about to
// end. The keys typed after the one that answered (Return, then a shortcut
// for the window below) are not the form's: the display hands them over in
// one batch with it, and they wait in the queue for what has the keyboard
// once the form is gone.
bool ModalAnswered();
// The modal form W is about to hide, and To's window gets the keyboard after
// it. On X the form that has the keyboard hands it to To itself first: left
// to the window manager, the keyboard goes to none of the program's windows
// until the window manager has chosen the next one and the program has
// taken it, and the keys typed meanwhile (Return that answered a question,
// then Ctrl+O) are lost.
void HandKeyboardBack(TWindow* W, TWindow* To);
// A modal form is about to block the other windows: the keys that have come
// for them and not been handed over yet (typed at once after the key or the
// command that opens the form) are taken into the queue now, in the order
// typed, for the form to take; the toolkit drops every key for a window
// that a modal window blocks. The mouse input among them is dropped, as it
// was.
void TakeKeysAhead();
// A top-level window about to show while a modal window runs belongs to it,
// so that the modality never blocks it; shown again later, it is free.
void FollowModality(TWindow* W);
// W was raised: the modal windows that block it come above it, the
// innermost one activated when Activate (the activation was asked for W).
// Answers whether any did.
bool RaiseModalsOver(TWindow* W, bool Activate);
// The widget that takes the keys now: the focused one, unless a modal window
// blocks its window (or none has the focus) and is not active yet, as it is
// for a moment after it shows: then the modal window's own focused control,
// which the platform focuses as it creates the window, or the window itself.
QWidget* KeyboardWidget();
// The innermost modal window running now, or null.
QWindow* InnermostModal();
// On X: keys that the display sends to a window blocked by a modal window
// that has not got the keyboard yet are held and go to it once it has.
void HoldKeysForModalWindows();
// How long a top-level window the layer asked to activate is waited for
// before the keys typed after it stop waiting for it (ms): a window manager
// may never hand it the keyboard.
constexpr int GiveUpActivatingAfter = 5000;

// Creates the message pump object on the main thread (idempotent) and makes
// sure a QApplication exists.
void InitWindowing();
// The screen and other programs' windows (screen.cpp; X11 only): handles of
// other programs' windows lie outside the range of the program's own.
bool IsForeignHandle(HWND Wnd);
bool ReadScreenPixels(std::vector<uint8_t>& Pixels, Integer& Width, Integer& Height);
// The active window when it is not the program's (null when none is known).
HWND ForeignActiveWindow();
// The window at a screen point where none of the program's windows is.
HWND ForeignWindowFromPoint(TPoint P);
// The area an X window covers, its window manager's frame included.
bool ScreenWindowRect(HWND Wnd, TRect* R);
// Runs queued calls of worker threads and posted messages that nobody peeks.
void DrainQueue();
// Runs the platform's pending events once (WaitForMore: blocks until one came).
void ProcessPlatformEvents(bool WaitForMore);
// A window holds the mouse with a button down: its release is awaited.
bool CaptureAwaitsRelease();
// How long a wait for that release goes without mouse input before the
// buttons are compared with the X server's.
inline constexpr std::chrono::milliseconds LostReleaseDelay{250};
// The X server can stop sending this program the pointer's input while a
// window holds the mouse (its pointer grab taken by the window manager or
// another client, or lost with a window unmapped under it), and a drag or
// sizing loop would then wait for a release that never comes. After a wait
// with no mouse input, a button the server has up that is still down here
// comes up at the pointer's place, after a move there, as if it had come.
void CatchUpLostRelease();
// Frees widgets of destroyed windows when nothing of theirs runs any more.
void FlushDeferredDeletes();

// The overlay surface of the screen (Wnd null) or of a window's client
// area above its children, for inverted outlines; Origin is the device
// origin that maps screen or client coordinates onto it. Null when there is
// nothing to draw on.
std::shared_ptr<TGdiSurface> OverlaySurface(HWND Wnd, TPoint& Origin);
// True while a window is locked with LockWindowUpdate: the screen DC then
// draws into the screen's overlay.
bool ScreenOverlayActive();
void OverlayWindowGone(TWindow* W);

constexpr Integer ScrollBarThickness = 17;

// A caption without its accelerator marks ("&&" is one ampersand), and the
// accelerator's character (0 for none).
WideString StripAccel(const WideString& S, WideChar* Accel);

// The program's connection to the X server, or null on another platform.
xcb_connection_t* XConnection();

}  // namespace gtui
