// The control tree: bounds, alignment, visibility, message dispatch, mouse,
// keyboard, focus and painting of controls.
#include "platform/ui/windows/controls.h"

#include <algorithm>
#include <unordered_map>

#include "platform/ui/windows/forms.h"
#include "platform/ui/menus/menus.h"
#include "platform/ui/windows/private/app.h"
#include "platform/ui/windows/private/native.h"
#include "platform/ui/windows/private/window.h"

namespace {

// Held for the whole run (never destroyed), so that nothing dangles at exit.
auto& g_Controls = *new std::unordered_map<HWND, TWinControl*>;
// The control that gets the captured mouse. It can be a graphic control without a window, in which
// case the window system's capture is held by its parent's window, so both have to be kept in
// step. It is cleared when the control is removed or destroyed and when another window takes the
// capture.
TControl* g_CaptureControl = nullptr;
// Canvases that hold a device context of their own. CreateHandle enters a canvas and FreeHandle
// takes it out, so a canvas is listed exactly while FDeviceContext is set.
auto& g_CanvasList = *new std::vector<TControlCanvas*>;

// The variable is cleared before ReleaseCapture and set only after SetCapture, so a
// WM_CAPTURECHANGED sent by either call finds nothing to undo. A control with neither a window nor
// a parent captures nothing.
void SetCaptureControl(TControl* Control) {
  g_CaptureControl = nullptr;
  ReleaseCapture();
  if (!Control) return;
  if (auto* W = dynamic_cast<TWinControl*>(Control)) {
    SetCapture(W->Handle());
  } else if (Control->Parent()) {
    SetCapture(Control->Parent()->Handle());
  } else {
    return;
  }
  g_CaptureControl = Control;
}

// The coordinates are signed: with the mouse captured, a point left of or above the window comes
// in as negative.
TPoint PointOf(LPARAM L) { return TPoint(GET_X_LPARAM(L), GET_Y_LPARAM(L)); }

// Fonts need the platform's application, which must be the widget application:
// the window layer makes it before the first font is made.
std::unique_ptr<TFont> NewControlFont() {
  gtui::InitWindowing();
  return std::make_unique<TFont>();
}

}  // namespace

// Works on a copy, since FreeHandle erases the canvas from g_CanvasList. Locked canvases are in
// the middle of painting and keep their context.
void GtFreeDeviceContexts() {
  std::vector<TControlCanvas*> List = g_CanvasList;
  for (TControlCanvas* C : List)
    if (C->LockCount() == 0) C->FreeHandle();
}

namespace {
// Hints as tool tips: the control under the point (a graphic child or the
// window's own control), or the nearest parent with a hint, when it shows hints.
struct TTooltipHook {
  TTooltipHook() {
    gtui::TooltipText = [](HWND Wnd, TPoint P) -> WideString {
      TWinControl* W = FindControl(Wnd);
      if (!W || !Application->ShowHint()) return WideString();
      TControl* C = W->ControlAtPos(P, false);
      if (!C) C = W;
      return gtui::HintAskAt(C, W->ClientToScreen(P));
    };
  }
};
// Constructing this object installs the tool tip callback during static initialization; nothing
// else refers to it.
const TTooltipHook g_TooltipHook;
}  // namespace

// The mouse message flags have no bit for Alt, so that one is read from the keyboard state, where
// a negative value means the key is down. MK_SHIFT with MK_LBUTTON gives ssShift and ssLeft.
TShiftState KeysToShiftState(WPARAM Keys) {
  TShiftState S;
  if (Keys & MK_SHIFT) S.Include(ssShift);
  if (Keys & MK_CONTROL) S.Include(ssCtrl);
  if (Keys & MK_LBUTTON) S.Include(ssLeft);
  if (Keys & MK_RBUTTON) S.Include(ssRight);
  if (Keys & MK_MBUTTON) S.Include(ssMiddle);
  if (GetKeyState(VK_MENU) < 0) S.Include(ssAlt);
  return S;
}

// Bit 29 of a key message's LParam is set while Alt is held. Shift and Ctrl are not in the message
// and come from the keyboard state.
TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState S;
  if (GetKeyState(VK_SHIFT) < 0) S.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) S.Include(ssCtrl);
  if (KeyData & (LPARAM(1) << 29)) S.Include(ssAlt);
  return S;
}

// The part before the first bar: "Open|Opens a file" gives "Open" here and "Opens a file" from
// GetLongHint. Without a bar both return the whole text.
WideString GetShortHint(const WideString& Hint) {
  size_t P = Hint.find(u'|');
  return P == WideString::npos ? Hint : Hint.substr(0, P);
}

WideString GetLongHint(const WideString& Hint) {
  size_t P = Hint.find(u'|');
  return P == WideString::npos ? Hint : Hint.substr(P + 1);
}

// Climbs to the topmost ancestor and returns it if it is a form, otherwise null. A form without a
// parent returns itself, and a form placed inside another one yields the outer form.
TCustomForm* GetParentForm(TControl* Control) {
  while (Control && Control->Parent()) Control = Control->Parent();
  return dynamic_cast<TCustomForm*>(Control);
}

// Knows a window from the end of CreateWnd until its WM_NCDESTROY. Other handles, null among them,
// give null.
TWinControl* FindControl(HWND Wnd) {
  auto It = g_Controls.find(Wnd);
  return It == g_Controls.end() ? nullptr : It->second;
}

// Pos is in screen coordinates. If no child lies under the point, the control that owns the window
// is the target.
TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled) {
  TWinControl* W = FindControl(WindowFromPoint(Pos));
  if (!W) return nullptr;
  TControl* C = W->ControlAtPos(W->ScreenToClient(Pos), AllowDisabled);
  return C ? C : W;
}

// ---------------------------------------------------------------- TControlCanvas

TControlCanvas::~TControlCanvas() { FreeHandle(); }

// The context belongs to the old control's window, so it goes back before the control changes.
void TControlCanvas::SetControl(TControl* Value) {
  if (FControl == Value) return;
  FreeHandle();
  FControl = Value;
}

// A window control draws on its own window's context. A graphic control borrows its parent's, with
// the origin moved and the clip cut to its bounds: at Left 10, Top 20 its point (0, 0) lands on
// the parent's (10, 20). The context is kept until FreeHandle, so whatever moves the control must
// free it.
void TControlCanvas::CreateHandle() {
  if (!FControl) return;
  if (!FDeviceContext) {
    if (auto* W = dynamic_cast<TWinControl*>(FControl)) {
      FWindowHandle = W->Handle();
      FDeviceContext = GetDC(FWindowHandle);
    } else {
      TWinControl* P = FControl->Parent();
      if (!P) throw EInvalidOperation("Control '" + WideToUtf8(FControl->Name()) + "' has no parent window");
      FWindowHandle = P->Handle();
      FDeviceContext = GetDC(FWindowHandle);
      if (FDeviceContext) {
        SetViewportOrgEx(FDeviceContext, FControl->Left(), FControl->Top(), nullptr);
        IntersectClipRect(FDeviceContext, 0, 0, FControl->Width(), FControl->Height());
      }
    }
    if (!FDeviceContext) return;
    g_CanvasList.push_back(this);
  }
  SetHandle(FDeviceContext);
}

// Gives back only a context that CreateHandle obtained. A handle lent through SetHandle, as during
// painting, leaves FDeviceContext null and is not touched. Calling it again does nothing.
void TControlCanvas::FreeHandle() {
  if (!FDeviceContext) return;
  SetHandle(nullptr);
  ReleaseDC(FWindowHandle, FDeviceContext);
  FDeviceContext = nullptr;
  FWindowHandle = nullptr;
  g_CanvasList.erase(std::remove(g_CanvasList.begin(), g_CanvasList.end(), this), g_CanvasList.end());
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(NewControlFont()) {
  // A direct change to the font ends the link to the parent's font, because FontChanged clears
  // FParentFont. Messages go through WindowProc, so whoever replaces it sees them before WndProc.
  FFont->OnChange = [this](TObject*) { FontChanged(); };
  WindowProc = [this](TMessage& M) { WndProc(M); };
}

// The derived parts are gone by now, so RemoveControl can no longer tell what kind of control this
// is. That is why TWinControl leaves its parent in its own destructor and TGraphicControl frees
// its canvas there.
TControl::~TControl() {
  if (g_CaptureControl == this) SetCaptureControl(nullptr);
  gtui::ControlDestroyed(this);
  gtui::DragControlDestroyed(this);
  if (FParent) FParent->RemoveControl(this);
}

// Removal comes first because RemoveControl ends by setting FParent to null, which would wipe out
// the new parent. A window control loses its window on the way, and InsertControl makes a new one
// if the new parent has a window.
void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Negative sizes become 0, and unchanged bounds end the call, which also stops layout from going
// round in circles. Window controls have their own version.
void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // The old area has to be marked for repainting while the fields still describe it; the
  // Invalidate below marks the new one.
  InvalidateControl(FVisible, false);
  bool Sized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // The cached context still has the old origin and clip, so it is dropped and made afresh at the
  // next use.
  if (auto* G = dynamic_cast<TGraphicControl*>(this)) static_cast<TControlCanvas*>(G->Canvas())->FreeHandle();
  Invalidate();
  UpdateAnchorRules();
  RequestAlign();
  if (Sized && !ComponentState().Contains(csLoading)) Resize();
}

TRect TControl::ClientRect() { return TRect(0, 0, FWidth, FHeight); }

// Keeps the difference between outer and client size. With FWidth 200 and a client width of 190,
// asking for 100 sets the width to 110.
void TControl::SetClientWidth(Integer Value) { SetWidth(Value + (FWidth - ClientWidth())); }
void TControl::SetClientHeight(Integer Value) { SetHeight(Value + (FHeight - ClientHeight())); }

// Adds up the offsets through the parents until a window control with a handle answers with its
// place on the screen. A child at (5, 5) in a window whose client area starts at (100, 200) gives
// (105, 205).
TPoint TControl::ClientOrigin() {
  if (!FParent) return TPoint(FLeft, FTop);
  TPoint P = FParent->ClientOrigin();
  return TPoint(P.X + FLeft, P.Y + FTop);
}

TPoint TControl::ClientToScreen(const TPoint& P) {
  TPoint O = ClientOrigin();
  return TPoint(P.X + O.X, P.Y + O.Y);
}

TPoint TControl::ScreenToClient(const TPoint& P) {
  TPoint O = ClientOrigin();
  return TPoint(P.X - O.X, P.Y - O.Y);
}

void TControl::SetAlign(TAlign Value) {
  if (FAlign == Value) return;
  FAlign = Value;
  RequestAlign();
}

// Does not move the control: the present bounds become the new starting point, and the anchors
// take effect when the parent's size next changes.
void TControl::SetAnchors(TAnchors Value) {
  if (FAnchors == Value) return;
  FAnchors = Value;
  UpdateAnchorRules();
}

// The message repaints a graphic control's area or shows or hides a window. The parent then lays
// out again, since aligned controls take up room only while visible.
void TControl::SetVisible(bool Value) {
  if (FVisible == Value) return;
  VisibleChanging();
  FVisible = Value;
  Perform(CM_VISIBLECHANGED, Value ? 1 : 0, 0);
  RequestAlign();
}

// Shows the whole chain of parents too, outermost first.
void TControl::Show() {
  if (FParent) FParent->Show();
  SetVisible(true);
}

void TControl::Hide() { SetVisible(false); }

// Needs every parent to be showing as well, so a graphic control without a parent is never
// showing. The recursion ends at TWinControl, which answers from FShowing.
bool TControl::Showing() const { return FVisible && FParent && FParent->Showing(); }

void TControl::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

// Setting the colour it already has still counts when that colour came from the parent: the link
// is then cut, and later changes of the parent's colour pass this control by.
void TControl::SetColor(TColor Value) {
  if (FColor == Value && !FParentColor) return;
  FColor = Value;
  FParentColor = false;
  ColorChanged();
}

// Turning the link on fetches the parent's colour at once through the message handler. Turning it
// off keeps the present colour. SetParentFont works the same way.
void TControl::SetParentColor(bool Value) {
  if (FParentColor == Value) return;
  FParentColor = Value;
  if (Value && FParent) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetParentFont(bool Value) {
  if (FParentFont == Value) return;
  FParentFont = Value;
  if (Value && FParent) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor Value) {
  if (FCursor == Value) return;
  FCursor = Value;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetShowHint(bool Value) {
  FShowHint = Value;
  FParentShowHint = false;
}

void TControl::SetParentShowHint(bool Value) {
  FParentShowHint = Value;
  if (Value && FParent) FShowHint = FParent->ShowHint();
}

void TControl::SetText(const WideString& Value) {
  if (GetText() == Value) return;
  FText = Value;
  if (auto* W = dynamic_cast<TWinControl*>(this))
    if (W->HandleAllocated()) SetWindowText(W->FHandle, Value);
  Perform(CM_TEXTCHANGED, 0, 0);
  TextChanged();
}

bool TControl::MouseCapture() const { return g_CaptureControl == this; }

void TControl::SetMouseCapture(bool Value) {
  if (MouseCapture() == Value) return;
  SetCaptureControl(Value ? this : nullptr);
}

// Serves graphic controls, which are drawn on the parent's window; a window control returns early
// because it invalidates its own. IsVisible is the caller's word rather than FVisible, so that an
// area can still be repainted after its control was hidden. An opaque control covers its whole
// area, so the background need not be erased.
void TControl::InvalidateControl(bool IsVisible, bool IsOpaque) {
  if (!IsVisible || !FParent || !FParent->HandleAllocated()) return;
  if (dynamic_cast<TWinControl*>(this)) return;
  TRect R = BoundsRect();
  InvalidateRect(FParent->FHandle, &R, IsOpaque ? FALSE : TRUE);
}

void TControl::Invalidate() { InvalidateControl(FVisible, FControlStyle.Contains(csOpaque)); }

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// The end of FControls is the front: those controls are painted last and hit first. For a window
// control the window order is changed to match the list.
void TControl::BringToFront() {
  if (!FParent) return;
  auto& L = FParent->FControls;
  L.erase(std::remove(L.begin(), L.end(), this), L.end());
  L.push_back(this);
  if (auto* W = dynamic_cast<TWinControl*>(this)) {
    if (W->HandleAllocated()) SetWindowPos(W->FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    Invalidate();
  }
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& L = FParent->FControls;
  L.erase(std::remove(L.begin(), L.end(), this), L.end());
  L.insert(L.begin(), this);
  if (auto* W = dynamic_cast<TWinControl*>(this)) {
    if (W->HandleAllocated()) SetWindowPos(W->FHandle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    Invalidate();
  }
}

// Calls the handler directly and at once, so it also works for controls that have no window. The
// result is whatever the handler left in the message, and 0 counts as "not handled" for many of
// the callers here.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage M;
  M.Msg = Msg;
  M.WParam = WParam;
  M.LParam = LParam;
  if (WindowProc)
    WindowProc(M);
  else
    WndProc(M);
  return M.Result;
}

// Looks after hints first and then hands every message on to Dispatch, so the hint code never
// swallows one.
void TControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOUSEMOVE: Application->HintMouseMessage(this, Message); break;
    // A press or a key ends the hint; the mouse leaving the window too.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: gtui::HintCancel(); break;
    case CM_MOUSELEAVE: gtui::HintLeave(this); break;
    default: break;
  }
  Dispatch(Message);
}

void TControl::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDOWN: WMLButtonDown(M); break;
    case WM_LBUTTONUP: WMLButtonUp(M); break;
    case WM_LBUTTONDBLCLK: WMLButtonDblClk(M); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: WMRButtonDown(M); break;
    case WM_RBUTTONUP: WMRButtonUp(M); break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      DoMouseDown(M, mbMiddle, M.Msg == WM_MBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
      break;
    case WM_MBUTTONUP: DoMouseUp(M, mbMiddle); break;
    case WM_MOUSEMOVE: WMMouseMove(M); break;
    case WM_MOUSEWHEEL: WMMouseWheel(M); break;
    case WM_WINDOWPOSCHANGED: WMWindowPosChanged(M); break;
    case CM_MOUSEENTER: CMMouseEnter(M); break;
    case CM_MOUSELEAVE: CMMouseLeave(M); break;
    case CM_VISIBLECHANGED: CMVisibleChanged(M); break;
    case CM_ENABLEDCHANGED: CMEnabledChanged(M); break;
    case CM_PARENTFONTCHANGED: CMParentFontChanged(M); break;
    case CM_PARENTCOLORCHANGED: CMParentColorChanged(M); break;
    case CM_HITTEST: CMHitTest(M); break;
    default: DefaultHandler(M); break;
  }
}

void TControl::DefaultHandler(TMessage& M) { M.Result = 0; }

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

// Small wheel movements add up until they reach WHEEL_DELTA, which is 120. Three movements of 50
// make 150: one step up, with 30 left over. A total of -150 gives one step down and leaves -30. If
// several steps run, the answer is that of the last one.
bool TControl::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  bool Handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, Handled);
  if (Handled) return true;
  FWheelAccumulator += WheelDelta;
  while (std::abs(FWheelAccumulator) >= WHEEL_DELTA) {
    bool Negative = FWheelAccumulator < 0;
    FWheelAccumulator = std::abs(FWheelAccumulator) - WHEEL_DELTA;
    if (Negative) {
      FWheelAccumulator = -FWheelAccumulator;
      Handled = DoMouseWheelDown(Shift, MousePos);
    } else {
      Handled = DoMouseWheelUp(Shift, MousePos);
    }
  }
  return Handled;
}

bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool Handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, Handled);
  return Handled;
}

bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool Handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, Handled);
  return Handled;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::FontChanged() {
  FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
  Invalidate();
}

void TControl::ColorChanged() {
  Perform(CM_COLORCHANGED, 0, 0);
  Invalidate();
}

void TControl::RequestAlign() {
  if (FParent) FParent->AlignControl(this);
}

// Records the bounds and the parent's client size that AnchorChildren measures from. While the
// parent itself moves the control, FAnchoring keeps the old record, so the rounding of halved
// distances does not pile up over many resizes.
void TControl::UpdateAnchorRules() {
  if (FAnchoring || !FParent) return;
  FAnchorBounds = BoundsRect();
  TRect R = FParent->ClientRect();
  FAnchorParentSize = TPoint(R.Width(), R.Height());
}

void TControl::DoMouseDown(TMessage& M, TMouseButton Button, TShiftState Shift) {
  if (FControlStyle.Contains(csNoStdEvents)) return;
  TPoint P = PointOf(M.LParam);
  MouseDown(Button, KeysToShiftState(M.WParam) + Shift, P.X, P.Y);
}

void TControl::DoMouseUp(TMessage& M, TMouseButton Button) {
  if (FControlStyle.Contains(csNoStdEvents)) return;
  TPoint P = PointOf(M.LParam);
  MouseUp(Button, KeysToShiftState(M.WParam), P.X, P.Y);
}

// With automatic dragging the press starts a drag and goes no further: no capture, no click and no
// OnMouseDown.
void TControl::WMLButtonDown(TMessage& M) {
  if (FDragMode == dmAutomatic && !Dragging()) {
    BeginDrag(true);
    return;
  }
  // The capture brings the release to this control even when the mouse has left it by then, which
  // WMLButtonUp needs in order to end the click.
  if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  if (FControlStyle.Contains(csClickEvents)) FControlState.Include(csClicked);
  DoMouseDown(M, mbLeft, TShiftState{});
}

// A click needs the press and the release on the same control. With the capture the release may
// lie outside, and then only OnMouseUp runs. For a full click OnClick comes before OnMouseUp.
void TControl::WMLButtonUp(TMessage& M) {
  if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(false);
  if (FControlState.Contains(csClicked)) {
    // Cleared before Click, whose handler may run for a long time, so that one press cannot count
    // twice.
    FControlState.Exclude(csClicked);
    if (PtInRect(ClientRect(), PointOf(M.LParam))) Click();
  }
  DoMouseUp(M, mbLeft);
}

// Does not set csClicked, so the release after a double click brings no second OnClick.
void TControl::WMLButtonDblClk(TMessage& M) {
  if (FControlStyle.Contains(csCaptureMouse)) SetMouseCapture(true);
  if (FControlStyle.Contains(csClickEvents)) DblClick();
  DoMouseDown(M, mbLeft, TShiftState{ssDouble});
}

void TControl::WMRButtonDown(TMessage& M) {
  DoMouseDown(M, mbRight, M.Msg == WM_RBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
}

void TControl::WMRButtonUp(TMessage& M) { DoMouseUp(M, mbRight); }

void TControl::WMMouseMove(TMessage& M) {
  if (FControlStyle.Contains(csNoStdEvents)) return;
  TPoint P = PointOf(M.LParam);
  MouseMove(KeysToShiftState(M.WParam), P.X, P.Y);
}

// The key flags are in the low word of WParam and the wheel movement in the high word. A movement
// that completes no step counts as unhandled and goes on to DefaultHandler.
void TControl::WMMouseWheel(TMessage& M) {
  TShiftState Shift = KeysToShiftState(GET_KEYSTATE_WPARAM(M.WParam));
  if (DoMouseWheel(Shift, GET_WHEEL_DELTA_WPARAM(M.WParam), PointOf(M.LParam)))
    M.Result = 1;
  else
    DefaultHandler(M);
}

void TControl::WMWindowPosChanged(TMessage& M) { DefaultHandler(M); }

void TControl::CMMouseEnter(TMessage&) {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::CMMouseLeave(TMessage&) {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::CMVisibleChanged(TMessage&) { InvalidateControl(true, false); }

void TControl::CMEnabledChanged(TMessage&) { Invalidate(); }

// A change made by Assign runs FontChanged, which clears FParentFont, so the link is set again
// afterwards. FontChanged also sends CM_FONTCHANGED, and that is how a font travels down through
// nested window controls.
void TControl::CMParentFontChanged(TMessage&) {
  if (!FParentFont || !FParent) return;
  FFont->Assign(FParent->Font());
  FParentFont = true;
}

void TControl::CMParentColorChanged(TMessage&) {
  if (!FParentColor || !FParent) return;
  // SetColor treats this as a colour of the control's own and cuts the link, so the flag has to be
  // restored after it.
  SetColor(FParent->Color());
  FParentColor = true;
}

// The whole rectangle counts as part of the control. ControlAtPos takes a result of 0 as a miss
// and goes on to the control behind.
void TControl::CMHitTest(TMessage& M) { M.Result = HTCLIENT; }

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// Leaves the parent while this is still a TWinControl, so that RemoveControl recognizes it and
// destroys its window. Each child is taken out of the list before it is deleted, so its destructor
// finds no parent to call back. Children are deleted here whoever their owner is.
TWinControl::~TWinControl() {
  Destroying();
  if (FParent) FParent->RemoveControl(this);
  while (!FControls.empty()) {
    TControl* C = FControls.back();
    RemoveControl(C);
    delete C;
  }
  DestroyHandle();
}

HWND TWinControl::Handle() {
  HandleNeeded();
  return FHandle;
}

// The parent's window must exist first. Making it also makes the windows of its children, so by
// the time CreateHandle is called here the handle may already be set, and the call returns at
// once.
void TWinControl::HandleNeeded() {
  if (FHandle) return;
  if (FParent) FParent->HandleNeeded();
  CreateHandle();
}

// The style leaves out WS_VISIBLE: the window starts hidden and appears when CM_SHOWINGCHANGED
// arrives. FHandle of the parent is read without creating it; CreateWnd fills in a missing one.
void TWinControl::CreateParams(TCreateParams& P) {
  P.Caption = FText;
  P.Style = FParent ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS) : (WS_POPUP | WS_CLIPCHILDREN);
  if (FTabStop) P.Style |= WS_TABSTOP;
  if (!FEnabled) P.Style |= WS_DISABLED;
  P.X = FLeft;
  P.Y = FTop;
  P.Width = FWidth;
  P.Height = FHeight;
  P.WndParent = FParent ? FParent->FHandle : nullptr;
}

void TWinControl::CreateWindowHandle(const TCreateParams& P) {
  gtui::TCreateWindow C;
  C.Kind = gtui::wkSurface;
  C.Parent = P.WndParent;
  C.Style = P.Style;
  C.ExStyle = P.ExStyle;
  C.ClassStyle = P.WindowClass.style;
  C.Rect = Bounds(P.X, P.Y, P.Width, P.Height);
  C.Text = P.Caption;
  // The window keeps a pointer to this object, so the window must be destroyed before the object
  // goes.
  C.Proc = [this](TMessage& M) { MainWndProc(M); };
  C.HandleOut = &FHandle;
  gtui::CreateWindowRecord(C);
}

void TWinControl::CreateWnd() {
  TCreateParams P;
  CreateParams(P);
  if (FParent && !P.WndParent) P.WndParent = FParent->Handle();
  CreateWindowHandle(P);
  if (!FHandle) throw EOSError("Error creating window");
  g_Controls[FHandle] = this;
}

void TWinControl::CreateHandle() {
  if (FHandle) return;
  FControlState.Include(csCreating);
  try {
    CreateWnd();
  } catch (...) {
    FControlState.Exclude(csCreating);
    throw;
  }
  FControlState.Exclude(csCreating);
  // The window may have come out with other bounds than asked for, so the fields follow it before
  // the children are laid out.
  UpdateBounds();
  // The children's windows go into this one, in z order.
  std::vector<TControl*> Kids = FControls;
  for (TControl* C : Kids)
    if (auto* W = dynamic_cast<TWinControl*>(C)) W->CreateHandle();
  Realign();
  // Only after the layout, so that children do not appear in places they are about to leave.
  for (TControl* C : Kids)
    if (auto* W = dynamic_cast<TWinControl*>(C)) W->UpdateShowing();
}

void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  FControlState.Include(csDestroyingHandle);
  DestroyWnd();
  FControlState.Exclude(csDestroyingHandle);
}

// DestroyWindow sends WM_NCDESTROY, and MainWndProc needs FHandle then to find the entry in
// g_Controls. The field is therefore reset after the call and not before.
void TWinControl::DestroyWnd() {
  HWND H = FHandle;
  if (H) DestroyWindow(H);
  FHandle = nullptr;
  FShowing = false;
}

void TWinControl::RecreateWnd() {
  if (!FHandle) return;
  // Has to be remembered here, since destroying the window resets FShowing.
  bool WasShowing = FShowing;
  DestroyHandle();
  HandleNeeded();
  if (WasShowing) UpdateShowing();
}

TControl* TWinControl::Controls(Integer Index) const {
  if (Index < 0 || Index >= ControlCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FControls[static_cast<size_t>(Index)];
}

// A new child goes to the front and to the end of the tab order. It takes over the parent's font,
// colour and hint setting where it is linked to them. Its window is made now only if the parent
// has one; otherwise it waits for the parent's CreateHandle.
void TWinControl::InsertControl(TControl* C) {
  C->FParent = this;
  FControls.push_back(C);
  auto* W = dynamic_cast<TWinControl*>(C);
  if (W) FTabList.push_back(W);
  if (C->FParentFont) C->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (C->FParentColor) C->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (C->FParentShowHint) C->FShowHint = FShowHint;
  // Must come after FParent is set and before the layout, so that the anchors start from the
  // bounds the child arrived with.
  C->UpdateAnchorRules();
  if (W && FHandle) {
    W->CreateHandle();
    W->UpdateShowing();
  }
  AlignControl(C);
  if (!W) C->Invalidate();
  // The parent hears of its new child (a toolbar turns it into an item).
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(C), 1);
}

// Takes the child out without deleting it. Its window is destroyed, and every pointer this control
// holds to it, for the mouse or the capture, is cleared.
void TWinControl::RemoveControl(TControl* C) {
  auto It = std::find(FControls.begin(), FControls.end(), C);
  if (It == FControls.end()) return;
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(C), 0);
  // The message above runs other code that may have changed the list or removed the child already,
  // so the old iterator cannot be used.
  It = std::find(FControls.begin(), FControls.end(), C);
  if (It == FControls.end()) return;
  if (TCustomForm* F = GetParentForm(this)) F->ControlRemoved(C);
  if (auto* W = dynamic_cast<TWinControl*>(C)) {
    W->DestroyHandle();
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), W), FTabList.end());
  } else {
    C->InvalidateControl(C->FVisible, false);
    if (auto* G = dynamic_cast<TGraphicControl*>(C)) static_cast<TControlCanvas*>(G->Canvas())->FreeHandle();
  }
  if (FMouseControl == C) FMouseControl = nullptr;
  if (FCaptureControl == C) FCaptureControl = nullptr;
  if (g_CaptureControl == C) SetCaptureControl(nullptr);
  FControls.erase(std::find(FControls.begin(), FControls.end(), C));
  C->FParent = nullptr;
  if (!ComponentState().Contains(csDestroying)) Realign();
}

bool TWinControl::ContainsControl(TControl* Control) const {
  for (TControl* C = Control; C; C = C->Parent())
    if (C == this) return true;
  return false;
}

// Pos is in this control's client coordinates. The search runs from front to back, and hidden or
// disabled children are passed over, so a point on a disabled child can find the one behind it.
// The child's hit test gets the point relative to its own corner.
TControl* TWinControl::ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls) {
  for (auto It = FControls.rbegin(); It != FControls.rend(); ++It) {
    TControl* C = *It;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(C)) continue;
    if (!C->FVisible || (!C->FEnabled && !AllowDisabled)) continue;
    if (!PtInRect(C->BoundsRect(), Pos)) continue;
    if (C->Perform(CM_HITTEST, 0, MAKELPARAM(Pos.X - C->FLeft, Pos.Y - C->FTop)) != 0) return C;
  }
  return nullptr;
}

// Stops at the first child that sets a result. It walks a copy and checks each child against the
// live list, because a handler may remove or delete its siblings.
void TWinControl::Broadcast(TMessage& Message) {
  std::vector<TControl*> Kids = FControls;
  for (TControl* C : Kids) {
    if (std::find(FControls.begin(), FControls.end(), C) == FControls.end()) continue;
    C->WindowProc(Message);
    if (Message.Result != 0) return;
  }
}

Integer TWinControl::TabOrder() const {
  if (!FParent) return -1;
  auto& L = FParent->FTabList;
  auto It = std::find(L.begin(), L.end(), this);
  return It == L.end() ? -1 : static_cast<Integer>(It - L.begin());
}

// The control is taken out before the value is limited, so the range fits the remaining siblings:
// of three controls, asking for place 9 gives 2, the last one. The others move up or down by one.
void TWinControl::SetTabOrder(Integer Value) {
  if (!FParent) return;
  auto& L = FParent->FTabList;
  auto It = std::find(L.begin(), L.end(), this);
  if (It == L.end()) return;
  L.erase(It);
  Value = std::clamp<Integer>(Value, 0, static_cast<Integer>(L.size()));
  L.insert(L.begin() + Value, this);
}

void TWinControl::SetTabStop(bool Value) {
  if (FTabStop == Value) return;
  FTabStop = Value;
  if (FHandle) {
    LONG S = GetWindowLong(FHandle, GWL_STYLE);
    SetWindowLong(FHandle, GWL_STYLE, Value ? (S | static_cast<LONG>(WS_TABSTOP)) : (S & ~static_cast<LONG>(WS_TABSTOP)));
  }
}

// Each control is followed directly by its own children, so tabbing goes through a container
// before moving on to its neighbour.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  for (TWinControl* W : FTabList) {
    List.push_back(W);
    W->GetTabOrderList(List);
  }
}

// Goes round the flattened tab order once, wrapping at the ends, and stops on coming back to
// CurControl. CheckParent limits the choice to direct children.
TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) {
  std::vector<TWinControl*> List;
  GetTabOrderList(List);
  if (List.empty()) return nullptr;
  Integer N = static_cast<Integer>(List.size());
  auto It = std::find(List.begin(), List.end(), CurControl);
  // An unknown or null CurControl starts one place outside: with four entries, forward starts from
  // 3 and tries 0 first, backward starts from 0 and tries 3 first.
  Integer Start = It == List.end() ? (GoForward ? N - 1 : 0) : static_cast<Integer>(It - List.begin());
  Integer I = Start;
  for (Integer Step = 0; Step < N; ++Step) {
    I = GoForward ? (I + 1) % N : (I - 1 + N) % N;
    TWinControl* C = List[static_cast<size_t>(I)];
    if (C == CurControl) break;
    if ((!CheckTabStop || C->FTabStop) && (!CheckParent || C->FParent == this) && C->CanFocus()) return C;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  // When tab stops are ignored, the choice is limited to direct children, so the focus stays
  // within the group.
  TWinControl* C = FindNextControl(CurControl, GoForward, CheckTabStop, !CheckTabStop);
  if (C) C->SetFocus();
}

bool TWinControl::Focused() { return FHandle && GetFocus() == FHandle; }

// One hidden or disabled container between the control and its form is enough to refuse. Without a
// form only the control's own flags count.
bool TWinControl::CanFocus() {
  TCustomForm* Form = GetParentForm(this);
  if (!Form) return FVisible && FEnabled;
  if (!Form->FVisible || !Form->FEnabled) return false;
  for (TControl* C = this; C && C != Form; C = C->Parent())
    if (!C->FVisible || !C->FEnabled) return false;
  return true;
}

// The form decides, as it keeps track of its focused control. Without a form the request climbs,
// and the outermost parent's window gets the focus.
void TWinControl::SetFocus() {
  if (TCustomForm* Form = GetParentForm(this)) {
    Form->FocusControl(this);
  } else if (FParent) {
    FParent->SetFocus();
  } else {
    ::SetFocus(Handle());
  }
}

void TWinControl::SetCtl3D(bool Value) {
  if (FCtl3D == Value) return;
  FCtl3D = Value;
  FParentCtl3D = false;
}

// Pairs with DisableAlign, and the calls may be nested. Requests made in between are only noted,
// and the outermost EnableAlign carries them out in a single layout.
void TWinControl::EnableAlign() {
  if (FAlignLevel > 0) --FAlignLevel;
  if (FAlignLevel == 0 && FControlState.Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() { AlignControl(nullptr); }

// Moving a child during the layout calls back in here through RequestAlign. The raised level turns
// such calls into a note in csAlignmentNeeded. AControl is the child that asked, or null for a
// general layout.
void TWinControl::AlignControl(TControl* AControl) {
  if (ComponentState().Contains(csDestroying)) return;
  if (FAlignLevel != 0) {
    FControlState.Include(csAlignmentNeeded);
    return;
  }
  DisableAlign();
  try {
    TRect R = ClientRect();
    AlignControls(AControl, R);
  } catch (...) {
    FControlState.Exclude(csAlignmentNeeded);
    EnableAlign();
    throw;
  }
  // Cleared before EnableAlign, which would otherwise start another layout because of the requests
  // this one caused itself.
  FControlState.Exclude(csAlignmentNeeded);
  EnableAlign();
}

void TWinControl::AdjustClientRect(TRect&) {}

// Each alignment takes its share from what the earlier ones left in Rect. In an area of 200 by
// 100, a top child 20 high gets the full width, a left child 50 wide then gets height 80, and a
// client child gets 150 by 80 at (50, 20).
void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  AdjustClientRect(Rect);
  AnchorChildren(AControl);
  for (TAlign A : {alTop, alBottom, alLeft, alRight, alClient}) DoAlign(A, AControl, Rect);
}

// Places unaligned children by how far the parent's size has moved from the recorded one. If the
// parent grows from 200 to 260, a child at Left 10 and Width 50 becomes 110 wide when anchored
// left and right, moves to 70 when anchored right only, and to 40 when anchored to neither side.
void TWinControl::AnchorChildren(TControl* AControl) {
  TRect R = ClientRect();
  for (TControl* C : FControls) {
    // The child that asked for the layout has just been given its place and must not be moved
    // back.
    if (C->FAlign != alNone || C == AControl || C->FAnchorParentSize.X < 0) continue;
    if (C->FAnchors == TAnchors{akLeft, akTop}) continue;
    Integer DX = R.Width() - C->FAnchorParentSize.X, DY = R.Height() - C->FAnchorParentSize.Y;
    const TRect& B = C->FAnchorBounds;
    Integer L = B.Left, T = B.Top, W = B.Width(), H = B.Height();
    if (C->FAnchors.Contains(akRight)) {
      if (C->FAnchors.Contains(akLeft))
        W += DX;
      else
        L += DX;
    } else if (!C->FAnchors.Contains(akLeft)) {
      L += DX / 2;
    }
    if (C->FAnchors.Contains(akBottom)) {
      if (C->FAnchors.Contains(akTop))
        H += DY;
      else
        T += DY;
    } else if (!C->FAnchors.Contains(akTop)) {
      T += DY / 2;
    }
    C->FAnchoring = true;
    try {
      C->SetBounds(L, T, W, H);
    } catch (...) {
      C->FAnchoring = false;
      throw;
    }
    C->FAnchoring = false;
  }
}

// Sorts the children with this alignment by position, nearest to their edge first, then lays them
// against the edge one after another. Each one takes its height or width off Rect. Client children
// all get the whole remainder, so two of them lie on top of each other.
void TWinControl::DoAlign(TAlign AAlign, TControl* AControl, TRect& Rect) {
  auto InsertBefore = [AAlign](TControl* C1, TControl* C2) {
    switch (AAlign) {
      case alTop: return C1->FTop < C2->FTop;
      case alBottom: return C1->FTop + C1->FHeight >= C2->FTop + C2->FHeight;
      case alLeft: return C1->FLeft < C2->FLeft;
      case alRight: return C1->FLeft + C1->FWidth >= C2->FLeft + C2->FWidth;
      default: return false;
    }
  };
  std::vector<TControl*> List;
  // The child that asked goes in first, so at the top and left it wins a tie: moved to the same
  // Top as another child, it ends up above it. At the bottom and right the comparison accepts
  // equality, and there the other child comes nearer the edge.
  if (AControl && AControl->FAlign == AAlign && AControl->FVisible && AControl->FParent == this)
    List.push_back(AControl);
  for (TControl* C : FControls) {
    if (C->FAlign != AAlign || !C->FVisible || C == AControl) continue;
    size_t J = 0;
    while (J < List.size() && !InsertBefore(C, List[J])) ++J;
    List.insert(List.begin() + static_cast<ptrdiff_t>(J), C);
  }
  for (TControl* C : List) {
    Integer L = Rect.Left, T = Rect.Top, W = Rect.Width(), H = Rect.Height();
    switch (AAlign) {
      case alTop:
        Rect.Top += C->FHeight;
        H = C->FHeight;
        break;
      case alBottom:
        Rect.Bottom -= C->FHeight;
        T = Rect.Bottom;
        H = C->FHeight;
        break;
      case alLeft:
        Rect.Left += C->FWidth;
        W = C->FWidth;
        break;
      case alRight:
        Rect.Right -= C->FWidth;
        L = Rect.Right;
        W = C->FWidth;
        break;
      default: break;
    }
    C->FAnchoring = true;
    try {
      C->SetBounds(L, T, W, H);
    } catch (...) {
      C->FAnchoring = false;
      throw;
    }
    C->FAnchoring = false;
  }
}

void TWinControl::ScrollBy(Integer DX, Integer DY) {
  DisableAlign();
  for (TControl* C : FControls) {
    C->FAnchoring = true;
    C->SetBounds(C->FLeft + DX, C->FTop + DY, C->FWidth, C->FHeight);
    C->FAnchoring = false;
  }
  if (FHandle) {
    TRect R = ClientRect();
    ScrollWindow(FHandle, DX, DY, &R, &R);
  }
  // Moving the children raised the flag. Left set, it would make EnableAlign lay out again and
  // pull aligned children back from their scrolled places.
  FControlState.Exclude(csAlignmentNeeded);
  EnableAlign();
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, FControlStyle.Contains(csOpaque) ? FALSE : TRUE);
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

// The fields are set before the window moves, so that UpdateBounds, called from the window's
// answer, finds nothing changed. A minimized window is not moved; the new bounds are kept in the
// fields alone. Without a window the children are laid out directly.
void TWinControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  bool Sized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (FHandle && !IsIconic(FHandle)) {
    // The window answers with WM_WINDOWPOSCHANGED and WM_SIZE (realign, OnResize).
    SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (Sized) {
    Realign();
  }
  UpdateAnchorRules();
  RequestAlign();
}

TRect TWinControl::ClientRect() {
  TRect R;
  if (FHandle && GetClientRect(FHandle, &R)) return R;
  return TRect(0, 0, FWidth, FHeight);
}

TPoint TWinControl::ClientOrigin() {
  if (!FHandle) return TControl::ClientOrigin();
  TPoint P;
  ::ClientToScreen(FHandle, &P);
  return P;
}

bool TWinControl::Showing() const { return FShowing; }

void TWinControl::SetEnabled(bool Value) { TControl::SetEnabled(Value); }

// A control shows only when its parent does, so hiding one container hides everything inside it. A
// control without a parent gets false here.
void TWinControl::UpdateShowing() {
  bool ShowIt = FVisible && (FParent ? FParent->FShowing : false);
  SetShowing(ShowIt);
}

void TWinControl::SetShowing(bool ShowIt) {
  if (ShowIt) HandleNeeded();
  if (ShowIt == FShowing) return;
  // Set before the children are visited, because each of them reads its parent's FShowing in
  // UpdateShowing.
  FShowing = ShowIt;
  std::vector<TControl*> Kids = FControls;
  // Children are ready before the window appears, and go after it went.
  if (!ShowIt) Perform(CM_SHOWINGCHANGED, 0, 0);
  for (TControl* C : Kids)
    if (auto* W = dynamic_cast<TWinControl*>(C))
      if (std::find(FControls.begin(), FControls.end(), C) != FControls.end()) W->UpdateShowing();
  if (ShowIt) Perform(CM_SHOWINGCHANGED, 0, 0);
}

void TWinControl::UpdateControlState() { UpdateShowing(); }

// Copies the window's real place into the fields without moving anything, so it can answer a move
// without causing another.
void TWinControl::UpdateBounds() {
  gtui::TWindow* W = gtui::Lookup(FHandle);
  if (!W) return;
  const TRect& R = W->Rect;
  if (R.Left == FLeft && R.Top == FTop && R.Width() == FWidth && R.Height() == FHeight) return;
  FLeft = R.Left;
  FTop = R.Top;
  FWidth = R.Width();
  FHeight = R.Height();
  UpdateAnchorRules();
}

void TWinControl::PaintWindow(HDC) {}

// Paints the graphic children from back to front; window children are skipped, since they paint
// themselves. Children outside the clip box are left out.
void TWinControl::PaintControls(HDC DC, TControl* First) {
  size_t Start = 0;
  if (First) {
    auto It = std::find(FControls.begin(), FControls.end(), First);
    if (It != FControls.end()) Start = static_cast<size_t>(It - FControls.begin());
  }
  TRect Clip;
  GetClipBox(DC, &Clip);
  std::vector<TControl*> Kids(FControls.begin() + static_cast<ptrdiff_t>(Start), FControls.end());
  for (TControl* C : Kids) {
    if (dynamic_cast<TWinControl*>(C) || !C->FVisible) continue;
    TRect B = C->BoundsRect(), Overlap;
    if (!IntersectRect(Overlap, B, Clip)) continue;
    Integer Saved = SaveDC(DC);
    TPoint Org;
    GetWindowOrgEx(DC, &Org);
    // Moves the origin so that the child draws from (0, 0): with an origin of 0 and Left 10 the
    // new origin is -10, and the child's x of 0 falls on 10. RestoreDC undoes this and the clip
    // before the next child.
    SetWindowOrgEx(DC, Org.X - C->FLeft, Org.Y - C->FTop, nullptr);
    IntersectClipRect(DC, 0, 0, C->FWidth, C->FHeight);
    C->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
    RestoreDC(DC, Saved);
  }
}

// Draws into the context in WParam if there is one; otherwise it begins and ends a paint of its
// own, also when painting throws. The control's own picture comes first and the graphic children
// go on top.
void TWinControl::PaintHandler(TMessage& M) {
  HDC DC = reinterpret_cast<HDC>(M.WParam);
  PAINTSTRUCT PS;
  bool Began = false;
  if (!DC) {
    DC = BeginPaint(FHandle, &PS);
    Began = true;
    if (!DC) return;
  }
  try {
    PaintWindow(DC);
    PaintControls(DC, nullptr);
  } catch (...) {
    if (Began) EndPaint(FHandle, &PS);
    throw;
  }
  if (Began) EndPaint(FHandle, &PS);
}

void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(WideChar& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

// The parent form sees the key first when it previews keys; then the
// control's handler, which may change the key (written back into the
// message) or zero it to swallow it.
template <class TKey, class THandler>
bool TWinControl::DoKey(TMessage& M, bool (TWinControl::*FormFirst)(TMessage&), THandler Handle) {
  TCustomForm* Form = GetParentForm(this);
  // In the form's own call Form equals this, which ends the recursion. If the form swallows the
  // key, the control's handler does not run.
  if (Form && Form != this && Form->KeyPreview() && (static_cast<TWinControl*>(Form)->*FormFirst)(M)) return true;
  if (FControlStyle.Contains(csNoStdEvents)) return false;
  TKey Key = static_cast<TKey>(M.WParam);
  Handle(Key);
  M.WParam = Key;
  return Key == 0;
}

bool TWinControl::DoKeyDown(TMessage& M) {
  return DoKey<Word>(M, &TWinControl::DoKeyDown, [&](Word& Key) { KeyDown(Key, KeyDataToShiftState(M.LParam)); });
}

bool TWinControl::DoKeyUp(TMessage& M) {
  return DoKey<Word>(M, &TWinControl::DoKeyUp, [&](Word& Key) { KeyUp(Key, KeyDataToShiftState(M.LParam)); });
}

bool TWinControl::DoKeyPress(TMessage& M) {
  return DoKey<WideChar>(M, &TWinControl::DoKeyPress, [&](WideChar& Key) { KeyPress(Key); });
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// The window's messages enter here. WM_NCDESTROY is the last one: the entry in g_Controls goes
// first, the handlers can still read FHandle, and only then is the handle forgotten.
void TWinControl::MainWndProc(TMessage& M) {
  if (M.Msg == WM_NCDESTROY) {
    g_Controls.erase(FHandle);
    WindowProc(M);
    FHandle = nullptr;
    FShowing = false;
    return;
  }
  WindowProc(M);
}

// Graphic children have no window, so their parent passes mouse messages on in the child's
// coordinates: (50, 60) becomes (40, 40) for a child at (10, 20). A captured graphic child gets
// them wherever the mouse is. If some other control has the capture, this returns false and the
// window handles the message itself.
bool TWinControl::IsControlMouseMsg(TMessage& M) {
  TControl* C = nullptr;
  if (g_CaptureControl && g_CaptureControl->FParent == this && !dynamic_cast<TWinControl*>(g_CaptureControl))
    C = g_CaptureControl;
  else if (!g_CaptureControl || g_CaptureControl == this)
    C = ControlAtPos(PointOf(M.LParam), false);
  if (!C) return false;
  TPoint P = PointOf(M.LParam);
  M.Result = C->Perform(M.Msg, M.WParam, MAKELPARAM(P.X - C->FLeft, P.Y - C->FTop));
  return true;
}

void TWinControl::WndProc(TMessage& M) {
  switch (M.Msg) {
    // If the form refuses the focus, the message ends here and OnEnter does not run.
    case WM_SETFOCUS:
      if (TCustomForm* Form = GetParentForm(this))
        if (!Form->SetFocusedControl(this)) return;
      break;
    case WM_CAPTURECHANGED:
      // LParam names the window that gains the capture. If it is another one, a control captured
      // through this window has lost the mouse and must be forgotten.
      if (g_CaptureControl && reinterpret_cast<HWND>(M.LParam) != FHandle &&
          (g_CaptureControl == this || g_CaptureControl->FParent == this))
        g_CaptureControl = nullptr;
      break;
    case WM_DESTROY:
      // The contexts have to go back while the window still exists. The graphic children's
      // canvases hold contexts of this same window, so they are released as well.
      if (auto* CC = dynamic_cast<TCustomControl*>(this)) static_cast<TControlCanvas*>(CC->Canvas())->FreeHandle();
      if (auto* F = dynamic_cast<TCustomForm*>(this)) static_cast<TControlCanvas*>(F->Canvas())->FreeHandle();
      for (TControl* C : FControls)
        if (auto* G = dynamic_cast<TGraphicControl*>(C)) static_cast<TControlCanvas*>(G->Canvas())->FreeHandle();
      break;
    case CM_MOUSELEAVE:
      if (FMouseControl) {
        TControl* Old = FMouseControl;
        FMouseControl = nullptr;
        Old->Perform(CM_MOUSELEAVE, 0, 0);
      }
      break;
    default:
      // Wheel messages are kept out because they carry screen coordinates, not client ones.
      if ((M.Msg >= WM_MOUSEFIRST && M.Msg <= WM_MOUSELAST && M.Msg != WM_MOUSEWHEEL && M.Msg != WM_MOUSEHWHEEL)) {
        // Leave and enter messages for children are made up here by comparing the child under the
        // mouse with the last one. While the mouse is captured, nothing is entered or left.
        if (M.Msg == WM_MOUSEMOVE && !g_CaptureControl) {
          TControl* Under = ControlAtPos(PointOf(M.LParam), false);
          if (Under != FMouseControl) {
            TControl* Old = FMouseControl;
            FMouseControl = Under;
            if (Old) Old->Perform(CM_MOUSELEAVE, 0, 0);
            if (Under) Under->Perform(CM_MOUSEENTER, 0, 0);
          }
        }
        if (IsControlMouseMsg(M)) return;
      }
      break;
  }
  TControl::WndProc(M);
}

void TWinControl::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case WM_PAINT: WMPaint(M); break;
    case WM_PRINTCLIENT: WMPrintClient(M); break;
    case WM_ERASEBKGND: WMEraseBkgnd(M); break;
    case WM_SIZE: WMSize(M); break;
    case WM_SETFOCUS: WMSetFocus(M); break;
    case WM_KILLFOCUS: WMKillFocus(M); break;
    case WM_SETCURSOR: WMSetCursor(M); break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: WMKeyDown(M); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: WMKeyUp(M); break;
    case WM_CHAR: WMChar(M); break;
    case WM_SYSCHAR: WMSysChar(M); break;
    case WM_SYSCOMMAND: WMSysCommand(M); break;
    case CM_DIALOGCHAR: CMDialogChar(M); break;
    case WM_CONTEXTMENU: WMContextMenu(M); break;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN: CNKeyDown(M); break;
    case CM_DIALOGKEY: CMDialogKey(M); break;
    case CM_WANTSPECIALKEY: CMWantSpecialKey(M); break;
    case CM_SHOWINGCHANGED: CMShowingChanged(M); break;
    case CM_ENABLEDCHANGED:
      if (FHandle) EnableWindow(FHandle, FEnabled ? TRUE : FALSE);
      Invalidate();
      break;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED: {
      if (M.Msg == CM_FONTCHANGED)
        if (QWidget* Wd = gtui::NativeOf<QWidget>(FHandle)) Wd->setFont(gtui::ToQFont(FFont.get()));
      TMessage N;
      N.Msg = M.Msg == CM_FONTCHANGED ? CM_PARENTFONTCHANGED : CM_PARENTCOLORCHANGED;
      // Offers the new font or colour to each child, and those linked to their parent take it
      // over. The loop runs over a copy in case a handler changes the list.
      for (TControl* C : std::vector<TControl*>(FControls)) C->WindowProc(N);
      Invalidate();
      break;
    }
    case CM_CURSORCHANGED:
      // Window systems ask for a cursor when the mouse moves, so with the mouse resting on this
      // window the question is put here at once.
      if (FHandle && GetCapture() == nullptr) {
        TPoint P;
        GetCursorPos(&P);
        if (WindowFromPoint(P) == FHandle) Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(FHandle), HTCLIENT);
      }
      break;
    default: TControl::Dispatch(M); break;
  }
}

namespace gtui {
// Line and page steps sent to a native window whose widget scrolls itself
// (the list and tree views) move its own bars (scrollbars.cpp).
void DefNativeScroll(HWND Wnd, UINT Msg, WPARAM WParam);
}  // namespace gtui

// Windows of the surface kind get the default window procedure. For other kinds only scrolling is
// passed on, and every other message just ends with result 0.
void TWinControl::DefaultHandler(TMessage& M) {
  gtui::TWindow* W = gtui::Lookup(FHandle);
  M.Result = 0;
  if (W && W->Kind == gtui::wkSurface)
    M.Result = DefWindowProc(FHandle, M.Msg, M.WParam, M.LParam);
  else if (W && (M.Msg == WM_HSCROLL || M.Msg == WM_VSCROLL))
    gtui::DefNativeScroll(FHandle, M.Msg, M.WParam);
}

void TWinControl::WMWindowPosChanged(TMessage&) { UpdateBounds(); }

void TWinControl::WMPrintClient(TMessage& M) {
  // PRF_CHECKVISIBLE (1): a hidden control prints nothing.
  if ((M.LParam & 0x1) && !Visible()) return;
  if (!M.WParam) return;
  // A changed copy goes to PaintHandler. Its WParam holds the caller's context, so no paint of the
  // window itself is begun.
  TMessage P = M;
  P.Msg = WM_PAINT;
  PaintHandler(P);
  M.Result = 0;
}

void TWinControl::WMPaint(TMessage& M) {
  if (!FHandle) return;
  PaintHandler(M);
}

void TWinControl::WMEraseBkgnd(TMessage& M) {
  HDC DC = reinterpret_cast<HDC>(M.WParam);
  if (DC && !FDoubleBuffered) {
    TRect R = ClientRect();
    HBRUSH B = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(FColor)));
    FillRect(DC, &R, B);
    DeleteObject(B);
  }
  // Says that the background is dealt with, also when a double-buffered control has filled
  // nothing.
  M.Result = 1;
}

// The children are laid out before Resize, so an OnResize handler finds them in their new places.
void TWinControl::WMSize(TMessage&) {
  UpdateBounds();
  Realign();
  if (!ComponentState().Contains(csLoading)) Resize();
}

void TWinControl::WMSetFocus(TMessage& M) {
  // A focus message with LParam 1 raises no OnEnter, and WMKillFocus skips OnExit in the same way.
  if (M.LParam != 1) DoEnter();
}

void TWinControl::WMKillFocus(TMessage& M) {
  if (M.LParam != 1) DoExit();
}

// The screen's cursor goes before that of the child under the mouse, and that one before the
// control's own. crDefault means "not set" at each stage, and if all are unset the default handler
// chooses.
void TWinControl::WMSetCursor(TMessage& M) {
  if (LOWORD(static_cast<uintptr_t>(M.LParam)) == HTCLIENT) {
    TCursor Cur = Screen->Cursor();
    if (Cur == crDefault) {
      TPoint P;
      GetCursorPos(&P);
      TControl* C = ControlAtPos(ScreenToClient(P), false);
      if (C) Cur = C->FCursor;
      if (Cur == crDefault) Cur = FCursor;
    }
    if (Cur != crDefault) {
      ::SetCursor(Screen->Cursors(Cur));
      M.Result = 1;
      return;
    }
  }
  DefaultHandler(M);
}

void TWinControl::WMKeyDown(TMessage& M) {
  if (!DoKeyDown(M)) DefaultHandler(M);
}

void TWinControl::WMKeyUp(TMessage& M) {
  if (!DoKeyUp(M)) DefaultHandler(M);
}

void TWinControl::WMChar(TMessage& M) {
  if (!DoKeyPress(M)) DefaultHandler(M);
}

void TWinControl::WMContextMenu(TMessage& M) {
  TPopupMenu* P = PopupMenu();
  if (P && P->AutoPopup()) {
    // From the keyboard (-1) the menu opens at the control's corner.
    TPoint Pt(GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam));
    if (M.LParam == -1) Pt = ClientToScreen(TPoint(0, 0));
    P->SetPopupComponent(this);
    P->Popup(Pt.X, Pt.Y);
    M.Result = 1;
    return;
  }
  DefaultHandler(M);
}

// Decides on a key before the control sees it as an ordinary key press; result 1 means it was used
// up here. Tab, arrows, Enter and Escape go to the form as dialog keys, unless the control claims
// them through CM_WANTSPECIALKEY or its dialog code. Then menu shortcuts get their turn, and
// result 0 lets the key go on.
void TWinControl::CNKeyDown(TMessage& M) {
  M.Result = 1;
  LRESULT Mask = 0;
  switch (M.WParam) {
    case VK_TAB: Mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: Mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL: Mask = DLGC_WANTALLKEYS; break;
    default: break;
  }
  if (Mask != 0 && Perform(CM_WANTSPECIALKEY, M.WParam, M.LParam) == 0 && (Perform(WM_GETDLGCODE, 0, 0) & Mask) == 0) {
    if (TCustomForm* Form = GetParentForm(this))
      if (Form->Perform(CM_DIALOGKEY, M.WParam, M.LParam) != 0) return;
  }
  // Alt going down shows the menu bar's accelerators; the key itself goes on.
  if (M.Msg == CN_SYSKEYDOWN && M.WParam == VK_MENU)
    if (TCustomForm* Form = GetParentForm(this)) Form->Perform(CM_DIALOGKEY, VK_MENU, M.LParam);
  if (IsMenuKey(M)) return;
  M.Result = 0;
}

// The application's window is asked, and a non-zero answer means that a shortcut took the key.
bool TWinControl::IsMenuKey(TMessage& M) {
  return SendMessage(Application->Handle(), CM_APPKEYDOWN, M.WParam, M.LParam) != 0;
}

void TWinControl::CMDialogKey(TMessage& M) { Broadcast(M); }

void TWinControl::CMDialogChar(TMessage& M) { Broadcast(M); }

// A character typed with Alt is first offered to the form's controls as an accelerator. Only if
// none takes it does it count as an ordinary character.
void TWinControl::WMSysChar(TMessage& M) {
  if (TCustomForm* Form = GetParentForm(this))
    if (Form->Perform(CM_DIALOGCHAR, M.WParam, M.LParam) != 0) {
      M.Result = 1;
      return;
    }
  WMChar(M);
}

namespace {
// Depth first over the showing controls that take menu events; the first
// non-zero answer ends the search.
bool OfferSysCommand(TWinControl* Parent, TMessage& M) {
  for (Integer i = 0; i < Parent->ControlCount(); ++i) {
    auto* C = dynamic_cast<TWinControl*>(Parent->Controls(i));
    if (!C || !C->Showing() || !C->Enabled()) continue;
    // A control that takes menu events is asked itself, and its children are not searched.
    if (C->ControlStyle().Contains(csMenuEvents)) {
      if (C->Perform(M.Msg, M.WParam, M.LParam) != 0) return true;
    } else if (OfferSysCommand(C, M)) {
      return true;
    }
  }
  return false;
}
}  // namespace

void TWinControl::WMSysCommand(TMessage& M) {
  // The low four bits of WParam belong to the system and are masked out. Alt with Space or with
  // the minus sign opens window menus, which the default handler looks after, and no menu opens
  // while the mouse is captured.
  if ((M.WParam & 0xFFF0) == SC_KEYMENU && M.LParam != VK_SPACE && M.LParam != '-' && !GetCapture()) {
    // The message is passed by address, which works because SendMessage returns only after it has
    // been handled.
    if (SendMessage(Application->Handle(), CM_APPSYSCOMMAND, 0, reinterpret_cast<LPARAM>(&M)) != 0) {
      M.Result = 1;
      return;
    }
    if (OfferSysCommand(this, M)) {
      M.Result = 1;
      return;
    }
  }
  DefaultHandler(M);
}

void TWinControl::CMWantSpecialKey(TMessage& M) { M.Result = 0; }

void TWinControl::CMVisibleChanged(TMessage&) { UpdateControlState(); }

void TWinControl::CMShowingChanged(TMessage&) {
  // Shown without activation, so that a control that appears does not take the focus from the one
  // in use.
  if (FHandle) ShowWindow(FHandle, FShowing ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// ---------------------------------------------------------------- TCustomControl, TGraphicControl

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
}

TCustomControl::~TCustomControl() {
  // The canvas goes before the window: its DC belongs to the window.
  FCanvas->FreeHandle();
}

// Lends the canvas the paint's context for the length of Paint. The lock keeps
// GtFreeDeviceContexts away from it, and the handle is taken back even if Paint throws, since the
// context is not valid after the paint.
void TCustomControl::PaintWindow(HDC DC) {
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

void TCustomControl::WMPaint(TMessage& M) {
  FControlState.Include(csCustomPaint);
  try {
    TWinControl::WMPaint(M);
  } catch (...) {
    FControlState.Exclude(csCustomPaint);
    throw;
  }
  FControlState.Exclude(csCustomPaint);
}

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
}

// Has to happen here: when the base destructor runs, the canvas is already gone.
TGraphicControl::~TGraphicControl() { FCanvas->FreeHandle(); }

void TGraphicControl::Dispatch(TMessage& M) {
  // The context comes from the parent's PaintControls, already moved and clipped, so Paint draws
  // from (0, 0). A paint message without a context goes the ordinary way.
  if (M.Msg == WM_PAINT && M.WParam) {
    FCanvas->Lock();
    FCanvas->SetHandle(reinterpret_cast<HDC>(M.WParam));
    try {
      Paint();
    } catch (...) {
      FCanvas->SetHandle(nullptr);
      FCanvas->Unlock();
      throw;
    }
    FCanvas->SetHandle(nullptr);
    FCanvas->Unlock();
    return;
  }
  TControl::Dispatch(M);
}
