// Scrolling controls, forms, the screen and the application object.
#include "platform/ui/windows/forms.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <unistd.h>

#include "platform/base/threads.h"
#include "platform/ui/menus/menus.h"
#include "platform/ui/windows/private/app.h"
#include "platform/ui/windows/private/window.h"

namespace {

// Both pointers start null and are filled on first use by operator-> of the two refs below. Code
// that may run before then, or that must not bring the object into being (a destructor, say),
// tests the pointer itself instead of going through Application or Screen.
TApplication* g_App = nullptr;
TScreen* g_Screen = nullptr;

// Right and Bottom are exclusive here, while QRect::right() and bottom() name the last pixel
// inside. A 1920 wide screen at x 0 must give Right 1920, and right() would give 1919, hence the
// sum.
TRect ToTRect(const QRect& R) { return TRect(R.x(), R.y(), R.x() + R.width(), R.y() + R.height()); }

}  // namespace

TApplicationRef Application;
TScreenRef Screen;

TApplication* TApplicationRef::operator->() const {
  // g_App is assigned only once the constructor has returned, so nothing the constructor runs may
  // use Application: it would find null and build a second object.
  if (!g_App) g_App = new TApplication(nullptr);
  return g_App;
}
TApplicationRef::operator TApplication*() const { return operator->(); }

TScreen* TScreenRef::operator->() const {
  if (!g_Screen) {
    // Forces the application object to be constructed before the screen, whichever of the two the
    // program touches first.
    Application.operator->();
    g_Screen = new TScreen(nullptr);
  }
  return g_Screen;
}
TScreenRef::operator TScreen*() const { return operator->(); }

// Drops the raw pointers held to a control that is going away. The fields are written directly, so
// OnActiveControlChange does not fire for it.
void gtui::ControlDestroyed(TControl* Control) {
  // HintMouseMessage skips a control equal to FHintControl; a stale pointer could match a new
  // control created at the same address, and its hint would not be shown.
  if (g_App && g_App->FHintControl == Control) g_App->FHintControl = nullptr;
  HintForget(Control);
  if (g_Screen && g_Screen->FActiveControl == Control) g_Screen->FActiveControl = nullptr;
}

// ---------------------------------------------------------------- TControlScrollBar

Integer TControlScrollBar::ControlSize() const {
  // Measured afresh on each call, because the client area changes with the window's size and with
  // the other bar coming or going. The result serves as both the page size and the visible length.
  TRect R = FControl->ClientRect();
  return FKind == sbHorizontal ? R.Width() : R.Height();
}

// Reads the live window style rather than FVisible, which only says that a bar is allowed: Update
// shows one only when the range exceeds the client size.
bool TControlScrollBar::IsScrollBarVisible() const {
  if (!FControl->HandleAllocated()) return false;
  DWORD Style = static_cast<DWORD>(GetWindowLong(FControl->Handle(), GWL_STYLE));
  return (Style & (FKind == sbHorizontal ? WS_HSCROLL : WS_VSCROLL)) != 0;
}

// Every scroll ends here: the position is kept within 0 and range minus visible length. With range
// 500 and size 200, a request for 350 becomes 300; coming from 100, Delta is 100 - 300 = -200, so
// the contents move 200 up or left.
void TControlScrollBar::SetPosition(Integer Value) {
  // Contents smaller than the view would give a negative limit; 0 keeps the clamp's bounds in
  // order.
  Integer Max = std::max(0, FRange - ControlSize());
  Value = std::clamp(Value, 0, Max);
  if (Value == FPosition) return;
  Integer Delta = FPosition - Value;
  // Stored before ScrollBy, so whatever runs while the children move already reads the new
  // position along with their new coordinates.
  FPosition = Value;
  if (FKind == sbHorizontal)
    FControl->ScrollBy(Delta, 0);
  else
    FControl->ScrollBy(0, Delta);
  if (FControl->HandleAllocated()) SetScrollPos(FControl->Handle(), FKind == sbHorizontal ? SB_HORZ : SB_VERT, Value, TRUE);
}

void TControlScrollBar::SetRange(Integer Value) {
  // An explicit range wins over the computed one: UpdateScrollBars leaves FRange alone until auto
  // scrolling is switched on again.
  FCalcRange = false;
  FRange = std::max(0, Value);
  FControl->UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool Value) {
  FVisible = Value;
  FControl->UpdateScrollBars();
}

// Brings the window's bar in line with FRange, FPosition and the client size. UpdateScrollBars
// calls it with its guard set, so the scrolling and resizing it causes do not come back here.
void TControlScrollBar::Update() {
  if (!FControl->HandleAllocated()) return;
  HWND H = FControl->Handle();
  Integer Bar = FKind == sbHorizontal ? SB_HORZ : SB_VERT;
  Integer Size = ControlSize();
  // Strictly greater: contents that fit exactly need no bar.
  bool Needed = FVisible && FRange > Size;
  // Scrolls back to the start before the bar goes, or children scrolled out of view would stay
  // there with no bar to reach them.
  if (!Needed && FPosition != 0) SetPosition(0);
  SCROLLINFO I;
  I.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  I.nMin = 0;
  // nMax is inclusive. Range 500 and page 200 give nMax 499 and a furthest thumb position of 499 -
  // 200 + 1 = 300, the same limit SetPosition clamps to. When no bar is needed, the empty range 0
  // to 0 hides it.
  I.nMax = Needed ? FRange - 1 : 0;
  I.nPage = Needed ? static_cast<UINT>(Size) : 0;
  I.nPos = FPosition;
  SetScrollInfo(H, Bar, &I, TRUE);
  // The window may have grown, or the range shrunk, since the last scroll. At position 300 with
  // range 500, a client growing from 200 to 350 pulls the position back to 150, so no blank strip
  // shows past the end.
  if (Needed && FPosition > FRange - Size) SetPosition(FRange - Size);
}

// Turns a scroll code into a wanted position without checking its bounds, since SetPosition clamps
// it. Codes not listed, such as the end of a scroll, leave the position alone.
void TControlScrollBar::ScrollMessage(TMessage& M) {
  Integer Code = LOWORD(M.WParam);
  Integer Pos = FPosition;
  switch (Code) {
    case SB_LINEUP: Pos -= FIncrement; break;
    case SB_LINEDOWN: Pos += FIncrement; break;
    case SB_PAGEUP: Pos -= ControlSize(); break;
    case SB_PAGEDOWN: Pos += ControlSize(); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      // Without FTracking the contents stay still during the drag and move once, when the thumb is
      // let go and SB_THUMBPOSITION arrives.
      if (Code == SB_THUMBTRACK && !FTracking) return;
      SCROLLINFO I;
      // The message itself carries only 16 bits of position; asking for the track position gives
      // the full value, so ranges above 65535 work.
      I.fMask = SIF_TRACKPOS;
      GetScrollInfo(FControl->Handle(), FKind == sbHorizontal ? SB_HORZ : SB_VERT, &I);
      Pos = I.nTrackPos;
      break;
    }
    case SB_TOP: Pos = 0; break;
    // Beyond the last valid position on purpose: SetPosition cuts it to range minus client size.
    case SB_BOTTOM: Pos = FRange; break;
    default: return;
  }
  SetPosition(Pos);
}

// ---------------------------------------------------------------- TScrollingWinControl

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner)
    : TWinControl(AOwner),
      FHorzScrollBar(std::make_unique<TControlScrollBar>(this, sbHorizontal)),
      FVertScrollBar(std::make_unique<TControlScrollBar>(this, sbVertical)) {}

TScrollingWinControl::~TScrollingWinControl() = default;

// Switching on hands both ranges back to the calculation, undoing an earlier SetRange. Switching
// off zeroes them, so the update hides both bars and scrolls back to the start.
void TScrollingWinControl::SetAutoScroll(bool Value) {
  if (FAutoScroll == Value) return;
  FAutoScroll = Value;
  if (Value) {
    FHorzScrollBar->FCalcRange = FVertScrollBar->FCalcRange = true;
  } else {
    FHorzScrollBar->FRange = FVertScrollBar->FRange = 0;
  }
  UpdateScrollBars();
}

void TScrollingWinControl::ScrollInView(TControl* AControl) {
  if (!AControl || !ContainsControl(AControl)) return;
  TRect R = AControl->BoundsRect();
  TRect C = ClientRect();
  // A control hidden on the near side is brought to the edge. One past the far side moves just far
  // enough: with a client 200 wide and a control from 250 to 400, min(200, 250) scrolls by 200. If
  // it is wider than the view, say 50 to 400, min(200, 50) scrolls by 50, so its left edge stays
  // visible.
  if (R.Left < 0)
    FHorzScrollBar->SetPosition(FHorzScrollBar->Position() + R.Left);
  else if (R.Right > C.Right)
    FHorzScrollBar->SetPosition(FHorzScrollBar->Position() + std::min(R.Right - C.Right, R.Left));
  if (R.Top < 0)
    FVertScrollBar->SetPosition(FVertScrollBar->Position() + R.Top);
  else if (R.Bottom > C.Bottom)
    FVertScrollBar->SetPosition(FVertScrollBar->Position() + std::min(R.Bottom - C.Bottom, R.Top));
}

void TScrollingWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  TWinControl::AlignControls(AControl, Rect);
  // Moved or resized children change how far the contents reach, so the ranges are worked out
  // again after each alignment.
  UpdateScrollBars();
}

// Recomputes the ranges, if they are automatic, and then updates both bars. Showing a bar or
// scrolling can realign the children, and AlignControls calls this method again;
// FUpdatingScrollBars cuts that loop.
void TScrollingWinControl::UpdateScrollBars() {
  if (FUpdatingScrollBars || !HandleAllocated()) return;
  FUpdatingScrollBars = true;
  try {
    if (FAutoScroll) {
      // The contents reach as far as the children placed by position.
      Integer Right = 0, Bottom = 0;
      for (Integer i = 0; i < ControlCount(); ++i) {
        TControl* C = Controls(i);
        // Aligned children take their size from the client area, so counting them would make the
        // range follow the window instead of the contents.
        if (!C->Visible() || C->Align() != alNone) continue;
        // A child's Left is relative to the scrolled view, so the position is added back to get
        // its place in the contents: Left -50, width 150 and position 300 reach to 400.
        Right = std::max(Right, C->Left() + C->Width() + FHorzScrollBar->FPosition);
        Bottom = std::max(Bottom, C->Top() + C->Height() + FVertScrollBar->FPosition);
      }
      if (FHorzScrollBar->FCalcRange) FHorzScrollBar->FRange = Right;
      if (FVertScrollBar->FCalcRange) FVertScrollBar->FRange = Bottom;
    }
    FHorzScrollBar->Update();
    FVertScrollBar->Update();
  } catch (...) {
    // Left set, the guard would turn every later call into a no-op and the bars would stay frozen.
    FUpdatingScrollBars = false;
    throw;
  }
  FUpdatingScrollBars = false;
}

void TScrollingWinControl::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case WM_HSCROLL: FHorzScrollBar->ScrollMessage(M); break;
    case WM_VSCROLL: FVertScrollBar->ScrollMessage(M); break;
    default: TWinControl::Dispatch(M); break;
  }
}

void TScrollingWinControl::CreateWnd() {
  TWinControl::CreateWnd();
  // Ranges can be set before there is a window, when updates return early; here they reach the new
  // window.
  UpdateScrollBars();
}

// ---------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
  // A form starts hidden and with its own colour and font. The fields are written directly, not
  // through setters, so no change handling runs in a half-built form.
  FControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FColor = clBtnFace;
  FParentColor = false;
  FParentFont = false;
  FVisible = false;
  FWidth = 320;
  FHeight = 240;
  // Enters the form in the screen's list, creating the screen if need be. A later Release depends
  // on this entry: a form not in the list is not deleted.
  Screen->AddForm(this);
}

TCustomForm::~TCustomForm() {
  // OnDestroy runs first, while the window, the canvas and the screen's entry for the form still
  // exist for the handler to use.
  DoDestroy();
  FCanvas->FreeHandle();
  // Tests g_Screen rather than using Screen, so a form destroyed late does not create a new one.
  // RemoveForm also clears FActiveForm if it is this form, which the MDI check at the end looks
  // for.
  if (g_Screen) g_Screen->RemoveForm(this);
  if (g_App && g_App->MainForm() == this) g_App->SetMainForm(nullptr);
  // The window goes before the members it may still need while it closes.
  Destroying();
  DestroyHandle();
  // The last active MDI child gone: the frame is the active form again.
  if (FFormStyle == fsMDIChild && g_Screen && !g_Screen->FActiveForm && g_App)
    if (TCustomForm* Main = g_App->MainForm(); Main && Main->FActive) g_Screen->SetActiveForm(Main);
}

void TCustomForm::DoCreate() {
  if (FCreated) return;
  // Set before the handler is called, so a handler that shows or hides the form does not run
  // OnCreate a second time.
  FCreated = true;
  if (OnCreate) OnCreate(this);
}

void TCustomForm::DoDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  if (OnDestroy) {
    // Called from the destructor, where an escaping exception would end the program; it is
    // reported instead, and the destruction goes on.
    try {
      OnDestroy(this);
    } catch (...) {
      Application->HandleException(this);
    }
  }
}

void TCustomForm::Show() {
  SetVisible(true);
  // Also raises a form that was visible already, so Show can be used to bring it forward.
  if (FHandle) BringWindowToTop(FHandle);
}

void TCustomForm::Hide() { SetVisible(false); }

bool TCustomForm::Showing() const { return FShowing; }

// A form without a parent has nobody's visibility to follow: its own FVisible decides alone
// whether it shows. An embedded form follows the rules of any other control.
void TCustomForm::UpdateControlState() {
  if (FParent) {
    TWinControl::UpdateControlState();
    return;
  }
  SetShowing(FVisible);
}

// Moves the form to its centred place the first time it is shown; the size is kept. Positions that
// ask for no centring return without touching the bounds.
void TCustomForm::PlaceOnShow() {
  Integer X = FLeft, Y = FTop;
  TCustomForm* Center = nullptr;
  switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
      X = (Screen->Width() - FWidth) / 2;
      Y = (Screen->Height() - FHeight) / 2;
      break;
    case poMainFormCenter:
    case poOwnerFormCenter:
      // The main form is the fallback for both cases; an owner that is itself a form replaces it
      // for poOwnerFormCenter.
      Center = g_App ? g_App->MainForm() : nullptr;
      if (FPosition == poOwnerFormCenter)
        if (auto* O = dynamic_cast<TCustomForm*>(Owner())) Center = O;
      if (Center && Center != this) {
        // A 320 wide form over an 800 wide one at Left 100 lands at (800 - 320) / 2 + 100 = 340.
        X = (Center->Width() - FWidth) / 2 + Center->Left();
        Y = (Center->Height() - FHeight) / 2 + Center->Top();
      } else {
        X = (Screen->Width() - FWidth) / 2;
        Y = (Screen->Height() - FHeight) / 2;
      }
      break;
    default: return;
  }
  // Centred once; later shows keep where the user put the form.
  FPosition = poDesigned;
  // A form larger than the area it is centred on would get a negative corner, for example (1920 -
  // 2000) / 2 = -40; 0 keeps its caption and left edge on the screen.
  SetBounds(std::max(X, 0), std::max(Y, 0), FWidth, FHeight);
}

// The order matters: OnCreate once, then OnShow, then centring, then the window appears, then the
// keyboard is placed. Handlers thus run before the user sees anything.
void TCustomForm::CMShowingChanged(TMessage&) {
  if (!FHandle) return;
  if (FShowing) {
    DoCreate();
    FFormState.Include(fsShowing);
    try {
      DoShow();
    } catch (...) {
      // fsShowing marks only the time OnShow is running, so it has to be cleared on the failing
      // path too.
      FFormState.Exclude(fsShowing);
      throw;
    }
    FFormState.Exclude(fsShowing);
    // Comes after OnShow, so a size set by the handler is the one that gets centred.
    PlaceOnShow();
    Integer Cmd = FWindowState == wsMaximized ? SW_SHOWMAXIMIZED : FWindowState == wsMinimized ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(FHandle, Cmd);
    // FActiveControl may have been chosen while the form was hidden, when SetActiveControl does
    // not check it; one that cannot take the focus is passed over here.
    TWinControl* To = FActiveControl && FActiveControl->CanFocus() ? FActiveControl : nullptr;
    // A dialog that names no control for the keyboard gives it to its first
    // control in tab order, as the platform's dialogs do: the keys typed
    // once it opens go into its first box.
    if (!To && FFormState.Contains(fsModal)) To = FindNextControl(nullptr, true, true, false);
    ::SetFocus(To ? To->Handle() : FHandle);
  } else {
    DoHide();
    ShowWindow(FHandle, SW_HIDE);
  }
}

// A modal form only records mrCancel here. The loop in ShowModal sees it and goes through
// CloseModal, which puts the questions to the handlers, so they are not asked twice.
void TCustomForm::Close() {
  if (FFormState.Contains(fsModal)) {
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // An MDI child minimises by default, and stays when it cannot minimise.
  TCloseAction Action = caHide;
  if (FFormStyle == fsMDIChild) Action = FBorderIcons.Contains(biMinimize) ? caMinimize : caNone;
  // OnClose may replace the default action; caNone keeps the form open, even the main form.
  DoClose(Action);
  if (Action == caNone) return;
  if (g_App && g_App->MainForm() == this) {
    // Closing the main form ends the program, whichever action other than caNone was chosen.
    g_App->Terminate();
  } else if (Action == caHide) {
    Hide();
  } else if (Action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    // Deletion is put off through the message queue, because Close may be running inside one of
    // this form's own message handlers.
    Release();
  }
}

bool TCustomForm::CloseQuery() {
  // A frame window closes only when each of its documents agrees: each may
  // ask to save its changes, and any that is kept keeps the frame.
  if (FFormStyle == fsMDIForm)
    for (Integer I = 0; I < MDIChildCount(); ++I)
      if (!MDIChildren(I)->CloseQuery()) return false;
  // Without an OnCloseQuery handler the form agrees to close.
  bool CanClose = true;
  if (OnCloseQuery) OnCloseQuery(this, CanClose);
  return CanClose;
}

// Decides whether the result set during a modal run may stand. It starts from caNone, so a refusal
// by OnCloseQuery or OnClose resets the result to mrNone and the loop in ShowModal goes on.
void TCustomForm::CloseModal() {
  TCloseAction Action = caNone;
  if (CloseQuery()) {
    Action = caHide;
    DoClose(Action);
  }
  switch (Action) {
    case caNone: FModalResult = mrNone; break;
    // Only posts the deletion, so ShowModal can still clean up and read FModalResult afterwards.
    case caFree: Release(); break;
    default: break;
  }
}

// Runs a message loop of its own until FModalResult is set and CloseModal accepts it, then puts
// back the earlier focused form and active window. The form must be hidden, enabled, not already
// modal and not an MDI child.
Integer TCustomForm::ShowModal() {
  if (FVisible || !FEnabled || FFormState.Contains(fsModal) || FFormStyle == fsMDIChild)
    throw EInvalidOperation("Cannot make a visible window modal");
  // A drag or similar operation in another window would otherwise keep the mouse while the dialog
  // is open.
  if (HWND C = GetCapture()) SendMessage(C, WM_CANCELMODE, 0, 0);
  ReleaseCapture();
  // Set before Show, since CMShowingChanged uses it to pick the first control, and Close uses it
  // to set a result instead of hiding the form.
  FFormState.Include(fsModal);
  HWND WasActive = GetActiveWindow();
  TCustomForm* SaveFocused = Screen->FFocusedForm;
  // Written directly: when WM_ACTIVATE arrives, this form already counts as the focused one, so
  // the form beneath is not sent CM_DEACTIVATE.
  Screen->FFocusedForm = this;
  FModalResult = mrNone;
  // It runs over the window that was active, else over the main form.
  HWND Over = WasActive;
  if (!Over && g_App && g_App->MainForm() && g_App->MainForm()->HandleAllocated()) Over = g_App->MainForm()->Handle();
  gtui::TakeKeysAhead();
  gtui::BeginModal(gtui::Lookup(Handle()), gtui::Lookup(Over), &FModalResult);
  // Shared by the normal and the failing exit. The window active before may have been destroyed
  // during the loop, so it is checked with IsWindow.
  auto Finish = [&] {
    gtui::EndModal(gtui::Lookup(FHandle));
    FFormState.Exclude(fsModal);
    if (g_Screen) g_Screen->FFocusedForm = SaveFocused;
    if (WasActive && IsWindow(WasActive)) SetForegroundWindow(WasActive);
  };
  try {
    Show();
    // Makes sure OnActivate is heard even if no activation message comes; if one came already,
    // FActive is set and this does nothing.
    Perform(CM_ACTIVATE, 0, 0);
    do {
      Application->HandleMessage();
      // When the program is ending, the loop stops without asking CloseModal, so a handler cannot
      // hold it open.
      if (Application->Terminated())
        FModalResult = mrCancel;
      else if (FModalResult != mrNone)
        CloseModal();
    } while (FModalResult == mrNone);
    // Clears FActive, so OnActivate fires again the next time the form is shown modally.
    Perform(CM_DEACTIVATE, 0, 0);
    if (WasActive && IsWindow(WasActive)) gtui::HandKeyboardBack(gtui::Lookup(FHandle), gtui::Lookup(WasActive));
    Hide();
  } catch (...) {
    Hide();
    Finish();
    throw;
  }
  Finish();
  return FModalResult;
}

// Posts the pointer to the application's window, where WndProc deletes the form once the current
// message handlers are done. A form gone from the screen's list by then is skipped.
void TCustomForm::Release() { PostMessage(Application->Handle(), CM_RELEASE, 0, reinterpret_cast<LPARAM>(this)); }

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // Border, icons and form style become window styles in CreateParams, which is read only when a
  // window is made; changing one therefore means building the window anew.
  RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  if (FBorderIcons == Value) return;
  FBorderIcons = Value;
  RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (FFormStyle == Value) return;
  FFormStyle = Value;
  RecreateWnd();
}

// The user can minimise, maximise or restore an MDI child inside its client, so while it shows,
// the live window is asked. Other forms answer with the stored value.
TWindowState TCustomForm::WindowState() const {
  if (FFormStyle == fsMDIChild && FHandle && FShowing) {
    if (IsIconic(FHandle)) return wsMinimized;
    if (IsZoomed(FHandle)) return wsMaximized;
    return wsNormal;
  }
  return FWindowState;
}

void TCustomForm::SetWindowState(TWindowState Value) {
  // Compares with WindowState(), not the field: an MDI child maximised by the user may still have
  // wsNormal stored, and setting wsNormal must restore it.
  if (WindowState() == Value) return;
  FWindowState = Value;
  // A form not showing just keeps the value; CMShowingChanged applies it when the form appears.
  if (FHandle && FShowing)
    ShowWindow(FHandle, Value == wsMaximized ? SW_MAXIMIZE : Value == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (FActiveControl == Control) return;
  // Checked only while the form is visible, so a control can be named in advance on a hidden form.
  if (Control && FVisible && !Control->CanFocus())
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  FActiveControl = Control;
  if (Control && FShowing) ::SetFocus(Control->Handle());
}

// Unlike SetActiveControl, this does not throw, and it asks for the focus again even when Control
// is the active control already.
void TCustomForm::FocusControl(TWinControl* Control) {
  FActiveControl = Control;
  if (FShowing && Control && Control->CanFocus()) ::SetFocus(Control->Handle());
}

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  if (FFocusedControl != Control) {
    FFocusedControl = Control;
    // When the form itself takes the focus, FActiveControl is kept, so WM_SETFOCUS can hand the
    // keyboard back to that control.
    if (Control != this) FActiveControl = Control;
  }
  // The focused form changes with the activation of forms (WM_ACTIVATE,
  // ShowModal), which tells the forms concerned; a control taking the focus
  // does not change it by itself.
  Screen->SetActiveControl(Control);
  return true;
}

// FFocusedControl is dropped only when the control is being removed, FActiveControl in either
// case. Both tests cover controls nested inside the given one.
void TCustomForm::DefocusControl(TWinControl* Control, bool Removing) {
  if (Removing && Control->ContainsControl(FFocusedControl)) FFocusedControl = nullptr;
  if (Control->ContainsControl(FActiveControl)) FActiveControl = nullptr;
}

// Only windowed controls can hold the focus. Removing a panel must also forget an edit box inside
// it, hence ContainsControl rather than a plain comparison.
void TCustomForm::ControlRemoved(TControl* AControl) {
  auto* W = dynamic_cast<TWinControl*>(AControl);
  if (!W) return;
  if (W->ContainsControl(FActiveControl)) FActiveControl = nullptr;
  if (W->ContainsControl(FFocusedControl)) FFocusedControl = nullptr;
  if (g_Screen && W->ContainsControl(g_Screen->FActiveControl)) g_Screen->FActiveControl = nullptr;
}

void TCustomForm::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  SetForegroundWindow(Handle());
  if (FActiveControl && FActiveControl->CanFocus())
    ::SetFocus(FActiveControl->Handle());
  else
    ::SetFocus(Handle());
}

void TCustomForm::CreateParams(TCreateParams& P) {
  TScrollingWinControl::CreateParams(P);
  // A form embedded in a parent stays a plain child window; the rest of the method is for
  // top-level forms and MDI children.
  if (FParent) return;
  P.Style &= ~static_cast<DWORD>(WS_CHILD);
  P.WndParent = nullptr;
  switch (FBorderStyle) {
    // An assignment, not an OR: a borderless form drops all the styles the base class set.
    case bsNone: P.Style = WS_POPUP | WS_CLIPCHILDREN; break;
    case bsSingle:
    case bsToolWindow: P.Style |= WS_CAPTION; break;
    case bsSizeable:
    case bsSizeToolWin: P.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      P.Style |= WS_POPUP | WS_CAPTION;
      P.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
  }
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) P.ExStyle |= WS_EX_TOOLWINDOW;
  // The minimise and maximise buttons need the system menu and a bsSingle or bsSizeable border, so
  // a bsDialog form has neither, whatever FBorderIcons holds.
  if (FBorderStyle != bsNone && FBorderIcons.Contains(biSystemMenu)) {
    P.Style |= WS_SYSMENU;
    if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
      if (FBorderIcons.Contains(biMinimize)) P.Style |= WS_MINIMIZEBOX;
      if (FBorderIcons.Contains(biMaximize)) P.Style |= WS_MAXIMIZEBOX;
    }
  }
  if (FFormStyle == fsStayOnTop) P.ExStyle |= WS_EX_TOPMOST;
  if (FFormStyle == fsMDIChild) {
    // A child window of the main form's MDI client.
    TCustomForm* Main = g_App ? g_App->MainForm() : nullptr;
    HWND Client = nullptr;
    if (Main && Main != this && Main->FFormStyle == fsMDIForm) {
      // The client exists only once the main form's window does, so the window is created now if
      // needed; CreateWnd then fills FClientHandle.
      Main->HandleNeeded();
      Client = Main->FClientHandle;
    }
    if (!Client) throw EInvalidOperation("Cannot create form. No MDI forms are currently active");
    // WS_POPUP, set for bsNone and bsDialog, cannot be combined with WS_CHILD and is taken out.
    P.Style = (P.Style & ~static_cast<DWORD>(WS_POPUP)) | WS_CHILD | WS_CLIPSIBLINGS;
    P.ExStyle |= WS_EX_MDICHILD;
    P.WndParent = Client;
  }
}

// An MDI frame also needs a client window to hold its children. A window menu chosen before the
// client existed is handed over here.
void TCustomForm::CreateWnd() {
  TScrollingWinControl::CreateWnd();
  if (FFormStyle != fsMDIForm) return;
  TRect R = ClientRect();
  FClientHandle = gtui::CreateMdiClient(FHandle, R);
  if (FWindowMenu) SendMessage(FClientHandle, WM_MDISETMENU, 0, reinterpret_cast<LPARAM>(FWindowMenu->Handle()));
  // AlignControls skipped the client while there was none; this pass gives it its size.
  Realign();
}

void TCustomForm::DestroyWnd() {
  // The client goes with the form's window.
  FClientHandle = nullptr;
  TScrollingWinControl::DestroyWnd();
}

// The MDI client fills what the aligned children leave in Rect. If toolbars take more than the
// frame offers, the remainder is negative and is cut to 0.
void TCustomForm::AlignControls(TControl* AControl, TRect& Rect) {
  TScrollingWinControl::AlignControls(AControl, Rect);
  if (FClientHandle)
    SetWindowPos(FClientHandle, nullptr, Rect.Left, Rect.Top, std::max(0, Rect.Width()), std::max(0, Rect.Height()),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm* TCustomForm::ActiveMDIChild() {
  if (FFormStyle != fsMDIForm || !FClientHandle) return nullptr;
  auto A = reinterpret_cast<HWND>(SendMessage(FClientHandle, WM_MDIGETACTIVE, 0, 0));
  return dynamic_cast<TForm*>(FindControl(A));
}

// Counts only windows that belong to a TForm. MDIChildren applies the same filter, so indexes from
// 0 to the count minus 1 are valid there.
Integer TCustomForm::MDIChildCount() {
  if (FFormStyle != fsMDIForm || !FClientHandle) return 0;
  Integer N = 0;
  for (HWND H : gtui::MdiChildrenOf(FClientHandle))
    if (dynamic_cast<TForm*>(FindControl(H))) ++N;
  return N;
}

TForm* TCustomForm::MDIChildren(Integer Index) {
  if (FFormStyle == fsMDIForm && FClientHandle && Index >= 0) {
    Integer N = 0;
    // N counts forms, not windows: with a window of another kind first and then forms A and B,
    // index 1 gives B.
    for (HWND H : gtui::MdiChildrenOf(FClientHandle))
      if (auto* F = dynamic_cast<TForm*>(FindControl(H)))
        if (N++ == Index) return F;
  }
  return nullptr;
}

void TCustomForm::Cascade() {
  if (FFormStyle == fsMDIForm && FClientHandle) SendMessage(FClientHandle, WM_MDICASCADE, 0, 0);
}

void TCustomForm::Tile() {
  if (FFormStyle == fsMDIForm && FClientHandle)
    SendMessage(FClientHandle, WM_MDITILE, FTileMode == tbHorizontal ? MDITILE_HORIZONTAL : MDITILE_VERTICAL, 0);
}

void TCustomForm::ArrangeIcons() {
  if (FFormStyle == fsMDIForm && FClientHandle) SendMessage(FClientHandle, WM_MDIICONARRANGE, 0, 0);
}

void TCustomForm::Next() {
  if (FFormStyle == fsMDIForm && FClientHandle) SendMessage(FClientHandle, WM_MDINEXT, 0, 0);
}

void TCustomForm::Previous() {
  // The same message as in Next; the nonzero last argument reverses the direction.
  if (FFormStyle == fsMDIForm && FClientHandle) SendMessage(FClientHandle, WM_MDINEXT, 0, 1);
}

void TCustomForm::SetWindowMenu(TMenuItem* Value) {
  if (FWindowMenu == Value) return;
  if (FWindowMenu) FWindowMenu->RemoveFreeNotification(this);
  FWindowMenu = Value;
  // Asks to be told when the item is destroyed, so that Notification can clear FWindowMenu before
  // it dangles.
  if (Value) Value->FreeNotification(this);
  if (FClientHandle && Value) SendMessage(FClientHandle, WM_MDISETMENU, 0, reinterpret_cast<LPARAM>(Value->Handle()));
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollingWinControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FWindowMenu) FWindowMenu = nullptr;
}

// Lends the caller's DC to the canvas for the length of Paint. Both exits take it back before
// unlocking, since the DC is not the canvas's to keep.
void TCustomForm::PaintWindow(HDC DC) {
  FCanvas->Lock();
  FCanvas->SetHandle(DC);
  try {
    Paint();
  } catch (...) {
    FCanvas->SetHandle(nullptr);
    FCanvas->Unlock();
    throw;
  }
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

// Action comes in holding the caller's default, which stands when there is no handler.
void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}

void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::Dispatch(TMessage& M) {
  // An active MDI frame shows its active child as the active form.
  auto ActiveFormNow = [this]() -> TCustomForm* {
    if (TForm* C = ActiveMDIChild()) return C;
    return this;
  };
  switch (M.Msg) {
    // Not passed to the base class: Close alone decides whether the form hides, minimises, is
    // deleted or stays.
    case WM_CLOSE: Close(); break;
    case WM_ACTIVATE:
      // The form's window gaining or losing the activation is not by itself
      // an activation of the form: the form hears OnActivate when it becomes
      // the program's focused form, taking over from another of its forms
      // (which hears OnDeactivate), and when it is shown modally. A window
      // that is not one of the program's forms (a file, colour or printer
      // dialog, another program) takes the activation and hands it back
      // without either form hearing of it, and a modal form's own message
      // boxes and modal sub-forms keep the form beneath as the focused form
      // to come back to: a form's one-time set-up on activation must not
      // run again when its own sub-window closes.
      if (LOWORD(M.WParam) == WA_INACTIVE) break;
      // The window system's note of an activation can be read after the
      // form hid (a progress form shown and hidden within moments): a form
      // neither showing nor on the screen takes no activation, and the form
      // that has it keeps it.
      if (!FShowing && !(FHandle && IsWindowVisible(FHandle))) break;
      Screen->SetActiveForm(ActiveFormNow());
      // Going from form A to form B, B is recorded first, then A hears CM_DEACTIVATE and after
      // that B hears CM_ACTIVATE. Coming back from a message box, Old is this form and FActive is
      // still set, so no event fires.
      if (TCustomForm* Old = Screen->FFocusedForm; Old != this) {
        Screen->FFocusedForm = this;
        if (Old) Old->Perform(CM_DEACTIVATE, 0, 0);
      }
      Perform(CM_ACTIVATE, 0, 0);  // nothing when it already heard it
      break;
    case CM_ACTIVATE:
      if (!FActive) {
        FActive = true;
        Screen->SetActiveForm(ActiveFormNow());
        Activate();
      }
      break;
    // Sent to both the child losing and the child gaining activation; LParam names the one gaining
    // it, so comparing it with FHandle tells which side this form is on.
    case WM_MDIACTIVATE:
      if (FFormStyle != fsMDIChild) break;
      if (reinterpret_cast<HWND>(M.LParam) == FHandle) {
        if (!FActive) {
          FActive = true;
          Screen->SetActiveForm(this);
          Activate();
        }
      } else if (FActive) {
        FActive = false;
        Deactivate();
        // No child follows: the frame is the active form again.
        if (!M.LParam && g_App && g_App->MainForm() && g_App->MainForm()->FActive)
          Screen->SetActiveForm(g_App->MainForm());
      }
      break;
    // A form that is its own active control is excluded below, or it would keep giving the focus
    // to itself.
    case WM_SETFOCUS:
      // The keyboard given to the form goes on to its active control, as
      // the platform's forms pass it: an MDI child made active has it from
      // its client, and the control that had it before takes the keys again.
      if (FActiveControl && FActiveControl != this && FActiveControl->HandleAllocated() && FActiveControl->CanFocus()) {
        ::SetFocus(FActiveControl->Handle());
        break;
      }
      TScrollingWinControl::Dispatch(M);
      break;
    // The client has the first chance at a command, and a nonzero answer means it was one of its
    // window menu entries.
    case WM_COMMAND:
      // The window menu's entries are the client's.
      if (FFormStyle == fsMDIForm && FClientHandle && SendMessage(FClientHandle, WM_COMMAND, M.WParam, M.LParam)) break;
      TScrollingWinControl::Dispatch(M);
      break;
    case CM_DEACTIVATE:
      if (FActive) {
        FActive = false;
        Deactivate();
      }
      break;
    default: TScrollingWinControl::Dispatch(M); break;
  }
}

// Moves the focus with Tab and the arrow keys, and sets Result to 1 for a key it used. GetKeyState
// is negative while a key is down, so >= 0 means not pressed. Combinations with Alt, and Ctrl+Tab,
// go to the base class.
void TCustomForm::CMDialogKey(TMessage& M) {
  if (GetKeyState(VK_MENU) >= 0) {
    switch (M.WParam) {
      case VK_TAB:
        if (GetKeyState(VK_CONTROL) >= 0) {
          // Forward when Shift is up, backward with Shift+Tab.
          SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
          M.Result = 1;
          return;
        }
        break;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if (FActiveControl && FActiveControl->Parent()) {
          // Arrow keys stay among the children of the active control's parent, Right and Down
          // going forward, so they move within a group rather than through the whole form.
          FActiveControl->Parent()->SelectNext(FActiveControl, M.WParam == VK_RIGHT || M.WParam == VK_DOWN, false);
          M.Result = 1;
          return;
        }
        break;
      default: break;
    }
  }
  TScrollingWinControl::CMDialogKey(M);
}

// ---------------------------------------------------------------- TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {
  // The windowing layer has to be up before LoadCursor is called below.
  gtui::InitWindowing();
  struct {
    TCursor Cursor;
    uintptr_t Id;
  } const Stock[] = {
      {crDefault, IDC_ARROW},   {crArrow, IDC_ARROW},     {crCross, IDC_CROSS},       {crIBeam, IDC_IBEAM},
      {crSizeNESW, IDC_SIZENESW}, {crSizeNS, IDC_SIZENS},   {crSizeNWSE, IDC_SIZENWSE}, {crSizeWE, IDC_SIZEWE},
      {crUpArrow, IDC_UPARROW}, {crHourGlass, IDC_WAIT},  {crDrag, IDC_ARROW},        {crNoDrop, IDC_NO},
      {crHSplit, IDC_SIZEWE},   {crVSplit, IDC_SIZENS},   {crMultiDrag, IDC_ARROW},   {crSQLWait, IDC_WAIT},
      {crNo, IDC_NO},           {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP},    {crHandPoint, IDC_HAND},
      {crSizeAll, IDC_SIZEALL},
  };
  for (const auto& S : Stock) FCursors[S.Cursor] = LoadCursor(nullptr, S.Id);
  // A deliberate null entry: SetCursor turns it into a blank cursor, while a number without an
  // entry gets the default one.
  FCursors[crNone] = nullptr;
}

TScreen::~TScreen() = default;

Integer TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
Integer TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

Integer TScreen::PixelsPerInch() const {
  QScreen* S = QGuiApplication::primaryScreen();
  // Without a primary screen, 96 is the fallback.
  return S ? static_cast<Integer>(Round(S->logicalDotsPerInchY())) : 96;
}

TRect TScreen::WorkAreaRect() const {
  TRect R;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &R, 0);
  return R;
}

// Covers all monitors together; Left or Top can be negative when a monitor sits left of or above
// the primary one.
TRect TScreen::DesktopRect() const {
  return Bounds(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

// Any value but crDefault overrides the cursor for the whole application; crDefault removes the
// override, so each widget shows its own again.
void TScreen::SetCursor(TCursor Value) {
  if (FCursor == Value) return;
  FCursor = Value;
  if (Value == crDefault) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    return;
  }
  const QCursor* C = gtui::CursorOf(Cursors(Value));
  QCursor Q = C ? *C : QCursor(Qt::BlankCursor);
  // Replacing the top entry instead of pushing another keeps the stack from growing with each
  // change.
  if (QApplication::overrideCursor())
    QApplication::changeOverrideCursor(Q);
  else
    QApplication::setOverrideCursor(Q);
}

HCURSOR TScreen::Cursors(Integer Index) const {
  auto It = FCursors.find(Index);
  if (It != FCursors.end()) return It->second;
  // The lookup succeeds because the constructor fills crDefault and SetCursors refuses to erase
  // it.
  return FCursors.at(crDefault);
}

void TScreen::SetCursors(Integer Index, HCURSOR Handle) {
  // A null handle removes a custom cursor, after which the number falls back to the default. For
  // crNone null is the proper value, so it is stored.
  if (!Handle && Index != crNone) {
    if (Index != crDefault) FCursors.erase(Index);
    return;
  }
  FCursors[Index] = Handle;
}

// Uses the same numbering as CustomForms and gives null at an index whose form is not a TForm.
TForm* TScreen::Forms(Integer Index) const { return dynamic_cast<TForm*>(CustomForms(Index)); }

TCustomForm* TScreen::CustomForms(Integer Index) const {
  if (Index < 0 || Index >= CustomFormCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FForms[static_cast<size_t>(Index)];
}

TForm* TScreen::ActiveForm() const { return dynamic_cast<TForm*>(FActiveForm); }

void TScreen::AddForm(TCustomForm* Form) { FForms.push_back(Form); }

// Clears each pointer to the form or to a control inside it. OnActiveFormChange is not fired, as
// the fields are set directly.
void TScreen::RemoveForm(TCustomForm* Form) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), Form), FForms.end());
  if (FActiveForm == Form) FActiveForm = nullptr;
  if (FFocusedForm == Form) FFocusedForm = nullptr;
  if (FActiveControl && Form->ContainsControl(FActiveControl)) FActiveControl = nullptr;
}

void TScreen::SetActiveForm(TCustomForm* Form) {
  if (FActiveForm == Form) return;
  // Stored before the event, so the handler reads the new form; setting the same form again fires
  // nothing.
  FActiveForm = Form;
  if (OnActiveFormChange) OnActiveFormChange(this);
}

void TScreen::SetActiveControl(TWinControl* Control) {
  if (FActiveControl == Control) return;
  FActiveControl = Control;
  if (OnActiveControlChange) OnActiveControlChange(this);
}

Integer TScreen::MonitorCount() const { return static_cast<Integer>(QGuiApplication::screens().size()); }

TMonitor TScreen::Monitors(Integer Index) const {
  const auto List = QGuiApplication::screens();
  TMonitor M;
  if (Index < 0 || Index >= static_cast<Integer>(List.size())) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  QScreen* S = List[Index];
  M.MonitorNum = Index;
  M.Primary = S == QGuiApplication::primaryScreen();
  M.BoundsRect = ToTRect(S->geometry());
  M.WorkareaRect = ToTRect(S->availableGeometry());
  M.PixelsPerInch = static_cast<Integer>(Round(S->logicalDotsPerInchY()));
  return M;
}

TMonitor TScreen::MonitorFromPoint(const TPoint& P) const {
  const auto List = QGuiApplication::screens();
  for (Integer i = 0; i < static_cast<Integer>(List.size()); ++i)
    if (List[i]->geometry().contains(P.X, P.Y)) return Monitors(i);
  // A point on no screen counts as being on monitor 0.
  return Monitors(0);
}

TMonitor TScreen::MonitorFromWindow(HWND Wnd) const {
  TRect R;
  if (!GetWindowRect(Wnd, &R)) return Monitors(0);
  // A window spanning two monitors belongs to the one under its centre: Left 100 and width 400
  // test x = 300.
  return MonitorFromPoint(TPoint(R.Left + R.Width() / 2, R.Top + R.Height() / 2));
}

// Built on the first call and kept, so families added later do not appear. The screen owns the
// list. Sorting is switched on after filling, which sorts once instead of at each insertion.
TStrings* TScreen::Fonts() {
  if (!FFonts) {
    FFonts = std::make_unique<TStringList>();
    for (const QString& F : QFontDatabase::families()) FFonts->Add(F.toStdU16String());
    FFonts->SetSorted(true);
  }
  return FFonts.get();
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  gtui::InitWindowing();
  GtSetExceptionHandler([this](std::exception_ptr E) { HandleException(this, E); });
  // Handles messages that reach the thread outside ProcessMessage: quit ends the program in the
  // same way, and the others are offered to OnMessage.
  GtSetThreadMessageHandler([this](const MSG& Msg) {
    if (Msg.message == WM_QUIT) {
      FTerminated = true;
      return;
    }
    // The handler takes a message it may change, and the one given is const.
    MSG Copy = Msg;
    bool Handled = false;
    if (OnMessage) OnMessage(Copy, Handled);
  });
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [this](Qt::ApplicationState State) {
    gtui::TQtEntry Entry;
    bool Now = State == Qt::ApplicationActive;
    // Qt has several states that are not active; a move between two of them changes nothing here
    // and is not announced.
    if (Now == FActive) return;
    FActive = Now;
    EnumWindows([Now](HWND Wnd, LPARAM) {
      SendMessage(Wnd, WM_ACTIVATEAPP, Now ? TRUE : FALSE, 0);
      return TRUE;
    }, 0);
    // An exception from a handler must not pass through Qt's signal code, so it is reported here.
    try {
      if (Now && OnActivate) OnActivate(this);
      if (!Now && OnDeactivate) OnDeactivate(this);
    } catch (...) {
      HandleException(this);
    }
  });
  WideString Exe = ExeName();
  // The default title is the program's file name without its extension: "/opt/demo/viewer.bin"
  // gives "viewer". Dot > 0 keeps a name such as ".tool" whole.
  size_t Slash = Exe.find_last_of(u'/');
  FTitle = Slash == WideString::npos ? Exe : Exe.substr(Slash + 1);
  size_t Dot = FTitle.find_last_of(u'.');
  if (Dot != WideString::npos && Dot > 0) FTitle.resize(Dot);
}

TApplication::~TApplication() {
  if (FHandle) DeallocateHWnd(FHandle);
}

HWND TApplication::Handle() {
  // Made on first need; its messages go to WndProc, which is how Release reaches the application.
  if (!FHandle) FHandle = AllocateHWnd([this](TMessage& M) { WndProc(M); });
  return FHandle;
}

void TApplication::WndProc(TMessage& M) {
  // Newest first, over a copy: a hook may unhook itself or others.
  auto Hooks = FHooks;
  // The first hook to return true ends the handling. Because the loop runs over a copy, a hook
  // removed by another during this pass is still called once more.
  for (auto It = Hooks.rbegin(); It != Hooks.rend(); ++It)
    if (It->second(M)) {
      // A hook that took a key or a menu command answers "handled" to the control that asked.
      if ((M.Msg == CM_APPKEYDOWN || M.Msg == CM_APPSYSCOMMAND) && M.Result == 0) M.Result = 1;
      return;
    }
  switch (M.Msg) {
    case CM_RELEASE: {
      auto* Form = reinterpret_cast<TCustomForm*>(M.LParam);
      // The pointer is only compared until it is found in the list, since the form may have been
      // destroyed while the message waited.
      if (g_Screen && std::find(g_Screen->FForms.begin(), g_Screen->FForms.end(), Form) != g_Screen->FForms.end())
        delete Form;
      break;
    }
    case WM_CLOSE:
      if (FMainForm) FMainForm->Close();
      break;
    default: M.Result = DefWindowProc(FHandle, M.Msg, M.WParam, M.LParam); break;
  }
}

// Takes at most one message and returns false only when the queue is empty. The Pump object covers
// the peek alone and is gone before any handler runs.
bool TApplication::ProcessMessage(MSG& Msg) {
  {
    gtui::TAppPump Pump;
    if (!PeekMessage(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  }
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    // Quit counts as a processed message, so HandleMessage does not go on to Idle and wait.
    return true;
  }
  bool Handled = false;
  if (OnMessage) OnMessage(Msg, Handled);
  // A message without a window has nowhere to be dispatched; OnMessage was its only receiver.
  if (!Handled && Msg.hwnd) DispatchMessage(&Msg);
  return true;
}

// Drains the queue without waiting or calling OnIdle. Handlers run inside this call, so the caller
// must expect its own state to have changed on return.
void TApplication::ProcessMessages() {
  MSG Msg;
  while (ProcessMessage(Msg)) {
  }
  gtui::FlushDeferredDeletes();
}

void TApplication::HandleMessage() {
  MSG Msg;
  if (!ProcessMessage(Msg)) Idle();
}

// Runs when the queue is empty: clean-up first, then OnIdle and the calls queued for this thread,
// and then it sleeps until something arrives. A handler that sets Done to false is called again
// without the sleep.
void TApplication::Idle() {
  gtui::FlushDeferredDeletes();
  GtFreeDeviceContexts();
  bool Done = true;
  try {
    if (OnIdle) OnIdle(this, Done);
    CheckSynchronize();
  } catch (...) {
    HandleException(this);
  }
  // OnIdle may have processed the quit message itself; waiting then could block with nothing left
  // to wake it.
  if (Done && !FTerminated) {
    gtui::TAppPump Pump;
    WaitMessage();
  }
}

void TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  do {
    // Caught around each message, so one failing handler is reported and the program goes on.
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  } while (!FTerminated);
}

// Only posts the request: FTerminated turns true when the quit message is read, and the code after
// this call still runs.
void TApplication::Terminate() { PostQuitMessage(0); }

// For use inside a catch block; with no exception in flight it does nothing.
void TApplication::HandleException(TObject* Sender) {
  std::exception_ptr E = std::current_exception();
  if (E) HandleException(Sender, E);
}

void TApplication::HandleException(TObject* Sender, std::exception_ptr E) {
  // The report may show a box that pumps messages, and a further exception raised meanwhile is
  // dropped rather than stacking box upon box.
  if (!E || FHandlingException) return;
  FHandlingException = true;
  // Frees the mouse from a drag in progress, so the user can reach the error box.
  if (HWND C = GetCapture()) SendMessage(C, WM_CANCELMODE, 0, 0);
  auto Report = [&](Exception& X) {
    if (OnException)
      OnException(Sender, X);
    else
      ShowException(X);
  };
  try {
    // Rethrowing lets the catch clauses sort the exception by type. EAbort is swallowed without a
    // report; foreign exceptions are wrapped, so that OnException always gets an Exception.
    try {
      std::rethrow_exception(E);
    } catch (EAbort&) {
    } catch (Exception& X) {
      Report(X);
    } catch (std::exception& X) {
      Exception W(X.what());
      Report(W);
    } catch (...) {
      Exception W("Unknown exception");
      Report(W);
    }
  } catch (...) {
    // A failing handler must not unwind into the event loop.
  }
  FHandlingException = false;
}

void TApplication::ShowException(Exception& E) {
  WideString Msg = E.Message();
  // Adds a full stop after letters and digits. Characters that do not sort above '.', such as '.',
  // '!' and ')', are left as the ending.
  if (!Msg.empty() && Msg.back() > u'.') Msg += u'.';
  MessageBox(Msg, FTitle, MB_OK | MB_ICONSTOP);
}

Integer TApplication::MessageBox(const WideString& Text, const WideString& Caption, UINT Flags) {
  // The box belongs to the active form when that has a window, otherwise to none. g_Screen is
  // tested so that an early error does not create the screen.
  HWND Owner = g_Screen && g_Screen->FActiveForm && g_Screen->FActiveForm->HandleAllocated()
                   ? g_Screen->FActiveForm->Handle()
                   : nullptr;
  return ::MessageBox(Owner, Text, Caption.empty() ? FTitle : Caption, Flags);
}

WideString TApplication::ExeName() const {
  char Buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. On failure
  // the name is empty.
  ssize_t N = readlink("/proc/self/exe", Buf, sizeof(Buf) - 1);
  if (N <= 0) return WideString();
  return Utf8ToWide(std::string(Buf, static_cast<size_t>(N)));
}

void TApplication::SetHint(const WideString& Value) {
  if (FHint == Value) return;
  FHint = Value;
  if (OnHint) OnHint(this);
}

void TApplication::CancelHint() { gtui::HintCancel(); }

void TApplication::HideHint() { gtui::HintHide(); }

void TApplication::ActivateHint(const TPoint& CursorPos) { gtui::HintActivate(CursorPos); }

bool TApplication::HelpCommand(Integer Command, intptr_t Data) {
  bool CallHelp = true;
  bool Result = false;
  if (OnHelp) Result = OnHelp(static_cast<Word>(Command), Data, CallHelp);
  // The handler's answer counts only if it clears CallHelp; with no handler, or with CallHelp left
  // set, the result is false.
  return CallHelp ? false : Result;
}

bool TApplication::HelpContext(Integer Context) { return HelpCommand(1, Context); }

void TApplication::Minimize() {
  if (FMainForm && FMainForm->HandleAllocated()) ShowWindow(FMainForm->Handle(), SW_MINIMIZE);
}

void TApplication::Restore() {
  // Only a minimised program is restored: a maximised main window stays so.
  if (FMainForm && FMainForm->HandleAllocated() && IsIconic(FMainForm->Handle()))
    ShowWindow(FMainForm->Handle(), SW_RESTORE);
}

void TApplication::BringToFront() {
  if (FMainForm && FMainForm->HandleAllocated()) SetForegroundWindow(FMainForm->Handle());
}

Integer TApplication::HookMainWindow(const TWindowHook& Hook) {
  // The id is what UnhookMainWindow looks for; an id that is unknown or already removed erases
  // nothing.
  Integer Id = FNextHookId++;
  FHooks.emplace_back(Id, Hook);
  return Id;
}

void TApplication::UnhookMainWindow(Integer Id) {
  FHooks.erase(std::remove_if(FHooks.begin(), FHooks.end(), [Id](const auto& H) { return H.first == Id; }),
               FHooks.end());
}

// Finds the control under the pointer, reports each move to the hint code, and updates the
// application's hint text only when that control changes.
void TApplication::HintMouseMessage(TControl* Control, TMessage& Message) {
  TControl* Under = Control;
  if (auto* W = dynamic_cast<TWinControl*>(Control))
    if (TControl* C = W->ControlAtPos(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)), false))
      Under = C;
  gtui::HintMouse(Under, Control->ClientToScreen(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam))));
  if (Under == FHintControl) return;
  FHintControl = Under;
  WideString H;
  // A control without a hint takes that of its nearest ancestor that has one. If none has, H stays
  // empty and the earlier hint text is cleared.
  for (TControl* C = Under; C; C = C->Parent())
    if (!C->Hint().empty()) {
      H = C->Hint();
      break;
    }
  SetHint(GetLongHint(H));
}
