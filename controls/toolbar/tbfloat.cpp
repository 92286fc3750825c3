// The floating window and the floating side of the dockable window: making
// the window, showing and hiding it with its form, its owner and stacking,
// the caption's active state, the frame's painting and hit testing, and the
// resize loop.
#include "controls/toolbar/tbfloat.h"

#include <algorithm>
#include <vector>

#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbhook.h"
#include "controls/toolbar/tbpopup.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/gdi.h"

namespace {

// The bars of the thread that float now, for the hook reactions.
std::vector<TTBCustomDockableWindow*>& FloatingBars() {
  // Holds plain pointers and owns none of the bars; UpdateFloatingRegistration adds and removes
  // them.
  static std::vector<TTBCustomDockableWindow*> Bars;
  return Bars;
}

constexpr UINT SpiGetGradientCaptions = 0x1008;
// Asks a floating window to check its bar's visibility again once the
// messages queued now have run (a window's state may change after the
// activation message that announced it).
constexpr UINT CM_TBRECHECKSHOW = CM_BASE + 0x4F0;

// The new size first, then the new place: a top-level window moved and
// sized in one step may keep its old place on some platforms.
void PlaceFloatingWindow(TCustomForm* W, const TRect& R) {
  W->SetBounds(W->Left(), W->Top(), R.Width(), R.Height());
  W->SetBounds(R.Left, R.Top, R.Width(), R.Height());
}

// The loops that climb from a form to its top-level window test this before each step, because
// GetParent on a top-level window can return its owner instead of a parent.
bool IsChildWindow(HWND W) { return (GetWindowLong(W, GWL_STYLE) & WS_CHILD) != 0; }

HWND OwnerOf(HWND W) {
  // For a top-level window this slot holds the owner. Going through ULONG keeps the upper half
  // zero when the value is widened to 64 bits, where a LONG with its top bit set would be
  // sign-extended.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<ULONG>(GetWindowLong(W, GWL_HWNDPARENT))));
}

}  // namespace

// ---------------------------------------------------------------- geometry

TRect TTBFloatingGeometry::CaptionRect() const {
  // The last row of CaptionHeight is left out; DrawNCArea fills it as a separator line. With Width
  // 100, both borders 4 and CaptionHeight 16 the result is (4, 4)-(96, 19), and row 19 is the
  // separator.
  TRect R(0, 0, Width - 2 * BorderX, CaptionHeight - 1);
  OffsetRect(R, BorderX, BorderY);
  return R;
}

TRect TTBFloatingGeometry::CloseButtonCell() const {
  TRect C = CaptionRect();
  // A square at the right end, as wide as the caption is high: for the caption (4, 4)-(96, 19) the
  // cell is (81, 4)-(96, 19).
  C.Left = C.Right - (CaptionHeight - 1);
  return C;
}

TRect TTBFloatingGeometry::CloseButtonRect() const {
  // The left edge is not inset, so the button touches the caption text's area. The cell (81,
  // 4)-(96, 19) gives the button (81, 6)-(94, 17); DrawNCArea paints the strips left over above,
  // below and to the right.
  TRect B = CloseButtonCell();
  B.Top += 2;
  B.Bottom -= 2;
  B.Right -= 2;
  return B;
}

// P is relative to the window's top-left corner, not to the screen or the client area. The caption
// is tested before the edges, and the whole cell counts as the close button, not just the smaller
// glyph drawn in it.
Integer TTBFloatingGeometry::HitTest(const TPoint& P) const {
  if (ShowCaption && PtInRect(CaptionRect(), P))
    return CloseButton && PtInRect(CloseButtonCell(), P) ? HTTBCLOSE : HTTBCAPTION;
  // NCLButtonDown does nothing for HTNOWHERE, so pressing the edge of a fixed frame neither sizes
  // nor moves the bar.
  if (!Resizable) return HTNOWHERE;
  // The bottom and right edges are a pixel wider than the top and left ones.
  const bool Top = P.Y >= 0 && P.Y < BorderY;
  // With Height 80 and BorderY 4 this covers rows 75 to 79, five rows against the four at the top.
  const bool Bottom = P.Y >= Height - BorderY - 1 && P.Y < Height;
  const bool Left = P.X >= 0 && P.X < BorderX;
  const bool Right = P.X >= Width - BorderX - 1 && P.X < Width;
  // Top and bottom are tested first, so a corner such as (0, 0) counts as the top. There are no
  // diagonal codes, because BeginSizing moves a single side.
  if (Top) return HTTOP;
  if (Bottom) return HTBOTTOM;
  if (Left) return HTLEFT;
  if (Right) return HTRIGHT;
  return HTNOWHERE;
}

// Translates a hit code into the side number that BeginSizing and SizeBegin take; -1 marks a code
// that is not a sizing edge.
Integer SizingSideOf(Integer HitCode) {
  switch (HitCode) {
    case HTLEFT: return 0;
    case HTRIGHT: return 1;
    case HTTOP: return 2;
    case HTBOTTOM: return 5;
    default: return -1;
  }
}

// ---------------------------------------------------------------- the window

TTBFloatingWindowParent::TTBFloatingWindowParent(TComponent* AOwner) : TCustomForm(AOwner) {
  SetBorderStyle(bsToolWindow);
  SetShowHint(true);
}

TTBFloatingWindowParent::~TTBFloatingWindowParent() {
  // Withdraws the request made in SetParentForm, so the form does not keep a pointer to a
  // destroyed window.
  if (FParentForm) FParentForm->RemoveFreeNotification(this);
}

void TTBFloatingWindowParent::SetParentForm(TCustomForm* Value) {
  if (Value == FParentForm) return;
  // The old form is released before the new one is registered, so at most one form at a time is
  // asked to report its destruction to this window.
  if (FParentForm) FParentForm->RemoveFreeNotification(this);
  FParentForm = Value;
  if (Value) Value->FreeNotification(this);
}

void TTBFloatingWindowParent::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomForm::Notification(AComponent, Operation);
  // Once the form is gone the pointer must not be followed. With it null, ShouldShowNow answers
  // false for a bar that floats on top of its parent form.
  if (Operation == opRemove && AComponent == FParentForm) FParentForm = nullptr;
}

void TTBFloatingWindowParent::CreateParams(TCreateParams& Params) {
  TCustomForm::CreateParams(Params);
  const bool Sizable = FDockableWindow && FDockableWindow->Resizable();
  if (!ComponentState().Contains(csDesigning)) {
    // At run time the style is replaced, not extended, so nothing the base class chose survives.
    // WS_THICKFRAME must agree with Resizable here, since SetResizable later switches that same
    // bit on the live window.
    Params.Style = WS_POPUP | WS_BORDER | WS_CLIPCHILDREN | (Sizable ? static_cast<DWORD>(WS_THICKFRAME) : 0u);
    // Without these class styles a change of size does not invalidate the whole client area, which
    // would flicker during a live resize.
    Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
  } else {
    Params.Style |= WS_BORDER | WS_THICKFRAME;
  }
  Params.ExStyle = WS_EX_TOOLWINDOW;
}

void TTBFloatingWindowParent::AlignControls(TControl*, TRect&) {
  // The bar places itself.
}

void TTBFloatingWindowParent::SetShouldShow(bool Value) {
  // Stored even if unchanged: ApplyShowing compares the wish with the real state of the window, so
  // a repeated call can still correct it.
  FShouldShow = Value;
  ApplyShowing();
}

void TTBFloatingWindowParent::CMShowingChanged(TMessage&) { ApplyShowing(); }

// The window is visible only when the form's own Showing state and FShouldShow both hold, so Show
// alone does not bring it up. Without a handle there is nothing to hide, and the handle is made
// only when the window is to appear.
void TTBFloatingWindowParent::ApplyShowing() {
  if (!HandleAllocated()) {
    if (!(Showing() && FShouldShow)) return;
    HandleNeeded();
  }
  const bool Show = Showing() && FShouldShow;
  if ((IsWindowVisible(FHandle) != FALSE) == Show) return;
  // Shown without activation or a change of stacking, so a bar that appears does not take the
  // focus from the form being used.
  SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
               SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (Show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TTBFloatingWindowParent::SetCloseButtonPushed(bool Value) {
  if (Value == FCloseButtonPushed) return;
  FCloseButtonPushed = Value;
  RedrawNCArea(tbnpCloseButton);
}

TTBFloatingGeometry TTBFloatingWindowParent::Geometry() {
  // Built anew on each call, so painting and hit testing follow the current size, system metrics
  // and bar settings without a cache to refresh.
  TTBFloatingGeometry G;
  G.Width = Width();
  G.Height = Height();
  G.CaptionHeight = GetSmallCaptionHeight();
  if (FDockableWindow) {
    const TPoint B = FDockableWindow->GetFloatingBorderSize();
    G.BorderX = B.X;
    G.BorderY = B.Y;
    G.ShowCaption = FDockableWindow->ShowCaption();
    G.CloseButton = FDockableWindow->CloseButton();
    G.Resizable = FDockableWindow->Resizable();
  }
  return G;
}

void TTBFloatingWindowParent::RedrawNCArea(unsigned Parts) {
  // A hidden window needs no drawing now; the system sends WM_NCPAINT when it is shown, and that
  // paints all parts with the current state.
  if (HandleAllocated() && IsWindowVisible(FHandle)) DrawNCArea(false, nullptr, Parts, nullptr);
}

// Paints into ADC when DrawToDC is set, as WM_PRINT needs, or else into the window's own DC
// limited by Clip. Clip is ignored in the first case. Parts allows a small change, such as a
// pressed close button, to be drawn without repainting the rest.
void TTBFloatingWindowParent::DrawNCArea(bool DrawToDC, HDC ADC, unsigned Parts, HRGN Clip) {
  if (!FDockableWindow || !HandleAllocated()) return;
  HDC DC = DrawToDC ? ADC : GetWindowDC(FHandle);
  if (!DrawToDC) ClipToNonClientUpdateRegion(FHandle, DC, Clip);
  const TTBFloatingGeometry G = Geometry();
  const bool Inactive = FDockableWindow->InactiveCaption();
  const TRect Window(0, 0, G.Width, G.Height);
  IntersectClipRect(DC, Window.Left, Window.Top, Window.Right, Window.Bottom);
  if (Parts & tbnpBorder) {
    TRect E = Window;
    DrawEdge(DC, &E, EDGE_RAISED, BF_RECT);
    // The band inside the edge, down to the frame's innermost ring.
    TRect Band = Window;
    InflateRect(Band, -2, -2);
    TRect Inner = Window;
    // The frame is three nested rings. With a border of 4 the raised edge takes pixels 0 and 1,
    // the coloured band pixel 2, and the face-coloured ring pixel 3, so the client area or caption
    // starts right at pixel 4.
    InflateRect(Inner, -(G.BorderX - 1), -(G.BorderY - 1));
    if (!IsRectEmpty(Band)) {
      const COLORREF Colour = GetSysColor(Inactive ? COLOR_INACTIVEBORDER : COLOR_ACTIVEBORDER);
      // Four strips instead of one filled rectangle, so the caption and client area inside are not
      // painted over.
      FillSolid(DC, TRect(Band.Left, Band.Top, Band.Right, Inner.Top), Colour);
      FillSolid(DC, TRect(Band.Left, Inner.Bottom, Band.Right, Band.Bottom), Colour);
      FillSolid(DC, TRect(Band.Left, Inner.Top, Inner.Left, Inner.Bottom), Colour);
      FillSolid(DC, TRect(Inner.Right, Inner.Top, Band.Right, Inner.Bottom), Colour);
    }
    HBRUSH Face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FrameRect(DC, &Inner, Face);
    DeleteObject(Face);
  }
  if (G.ShowCaption) {
    const TRect CaptionR = G.CaptionRect();
    const TRect Cell = G.CloseButtonCell();
    const TRect Button = G.CloseButtonRect();
    const bool HasClose = FDockableWindow->CloseButton();
    if (Parts & tbnpCaption) {
      TRect Text = CaptionR;
      // The text stops where the close button's cell begins, so a long caption is not drawn under
      // the button.
      if (HasClose) Text.Right = Cell.Left;
      DrawSmallCaption(FHandle, DC, Text, !Inactive, Caption());
      FillSolid(DC, TRect(CaptionR.Left, CaptionR.Bottom, CaptionR.Right, CaptionR.Bottom + 1),
                GetSysColor(COLOR_BTNFACE));
      if (HasClose) {
        // The cell around the button continues the caption: its far end's
        // colour when captions are drawn as gradients.
        const bool Gradient = SystemFlag(SpiGetGradientCaptions, false);
        const Integer Index = Gradient ? (Inactive ? COLOR_GRADIENTINACTIVECAPTION : COLOR_GRADIENTACTIVECAPTION)
                                       : (Inactive ? COLOR_INACTIVECAPTION : COLOR_ACTIVECAPTION);
        const COLORREF Colour = GetSysColor(Index);
        // Three strips are enough, since the button is flush with the cell's left edge. The
        // button's own area is left to the next part, so it is not painted twice.
        FillSolid(DC, TRect(Cell.Left, Cell.Top, Cell.Right, Button.Top), Colour);
        FillSolid(DC, TRect(Cell.Left, Button.Bottom, Cell.Right, Cell.Bottom), Colour);
        FillSolid(DC, TRect(Button.Right, Button.Top, Cell.Right, Button.Bottom), Colour);
      }
    }
    if ((Parts & tbnpCloseButton) && HasClose) {
      TRect B = Button;
      DrawFrameControl(DC, &B, DFC_CAPTION, DFCS_CAPTIONCLOSE | (FCloseButtonPushed ? static_cast<UINT>(DFCS_PUSHED) : 0u));
    }
  }
  // Only a DC obtained here is released; one passed in still belongs to the caller.
  if (!DrawToDC) ReleaseDC(FHandle, DC);
}

HWND TTBFloatingWindowParent::FormFrameHandle() {
  TCustomForm* F = GetMDIParentOf(FParentForm);
  // Does not create a handle. Callers take null to mean that there is no frame window to inform or
  // activate.
  return F && F->HandleAllocated() ? F->Handle() : nullptr;
}

void TTBFloatingWindowParent::MouseActivate() {
  if (ComponentState().Contains(csDesigning) || !HandleAllocated()) return;
  // Raises the window among its peers without activating it, so a click on the frame does not by
  // itself move the focus here.
  SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (!FDockableWindow || FDockableWindow->FloatingMode() != fmOnTopOfParentForm ||
      !FDockableWindow->ActivateParent() || !FParentForm || GetActiveWindow() == FHandle)
    return;
  if (TCustomForm* Frame = GetMDIParentOf(FParentForm); Frame && Frame->HandleAllocated()) {
    // The frame window is activated first, then a form inside it is brought to the top. The
    // activation is skipped when the frame is already active.
    if (GetActiveWindow() != Frame->Handle()) SetForegroundWindow(Frame->Handle());
    if (FParentForm != Frame && FParentForm->HandleAllocated()) BringWindowToTop(FParentForm->Handle());
  }
}

void TTBFloatingWindowParent::CMDialogKey(TMessage& Message) {
  // GetKeyState is negative while a key is down, so this accepts Escape only without Shift, Ctrl
  // or Alt. It hands the focus back to the form; all other keys go to the base class.
  if (Message.WParam == VK_ESCAPE && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 &&
      GetKeyState(VK_MENU) >= 0 && FParentForm) {
    FParentForm->SetFocus();
    Message.Result = 1;
    return;
  }
  TCustomForm::CMDialogKey(Message);
}

void TTBFloatingWindowParent::NCLButtonDown(TMessage& Message) {
  // WndProc calls this only when there is a bar, so the pointer is not tested again here.
  TTBCustomDockableWindow* Bar = FDockableWindow;
  const Integer Code = static_cast<Integer>(Message.WParam);
  if (const Integer Side = SizingSideOf(Code); Side >= 0) {
    if (Bar->Resizable()) Bar->BeginSizing(Side);
  } else if (Code == HTTBCLOSE) {
    TRect W;
    GetWindowRect(FHandle, &W);
    TRect Cell = Geometry().CloseButtonCell();
    // The geometry is relative to the window; adding the window's screen origin gives the cell in
    // screen coordinates for the tracking.
    OffsetRect(Cell, W.Left, W.Top);
    // The callback redraws the button as its pushed state changes. The bar is closed only if the
    // tracking ends with true.
    if (TrackNCButton(FHandle, Cell, [this](bool Pushed) { SetCloseButtonPushed(Pushed); })) Bar->Close();
  } else if (Code == HTTBCAPTION) {
    TPoint P(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
    // BeginMoving expects a point in the bar's client coordinates. The caption lies above the bar,
    // so Y is negative here.
    P = Bar->ScreenToClient(P);
    Bar->BeginMoving(P.X, P.Y);
  }
}

void TTBFloatingWindowParent::WndProc(TMessage& Message) {
  TTBCustomDockableWindow* Bar = FDockableWindow;
  const bool Designing = ComponentState().Contains(csDesigning);
  switch (Message.Msg) {
    case WM_NCCALCSIZE:
      if (Bar) {
        // The rectangle comes in as the window's bounds and goes out as the client area. In the
        // longer form of this message the structure starts with that same rectangle, so one cast
        // serves both.
        auto* R = reinterpret_cast<TRect*>(Message.LParam);
        const TRect M = Bar->FloatingNCMargins();
        R->Left += M.Left;
        R->Top += M.Top;
        R->Right -= M.Right;
        R->Bottom -= M.Bottom;
        // A window smaller than its margins gets an empty client area instead of an inverted one.
        // The 1 by 1 window of MakeFloatingWindow with side margins of 4 gives Left 4 and Right
        // -3, corrected to 4.
        if (R->Right < R->Left) R->Right = R->Left;
        if (R->Bottom < R->Top) R->Bottom = R->Top;
        Message.Result = 0;
        return;
      }
      break;
    case WM_NCPAINT:
      DrawNCArea(false, nullptr, tbnpAll, reinterpret_cast<HRGN>(Message.WParam));
      Message.Result = 0;
      return;
    case WM_PRINT:
      EmulatePrint(FHandle, Message, [this](HWND, HDC DC, void*) { DrawNCArea(true, DC, tbnpAll, nullptr); }, nullptr);
      return;
    case WM_PRINTCLIENT:
      EmulatePrintClient(
          Message, [this](TObject*, TMessage& M) { WMPrintClient(M); }, this);
      return;
    case WM_NCHITTEST:
      if (Bar) {
        TRect W;
        GetWindowRect(FHandle, &W);
        TPoint P(GET_X_LPARAM(Message.LParam) - W.Left, GET_Y_LPARAM(Message.LParam) - W.Top);
        const TRect M = Bar->FloatingNCMargins();
        const TRect Client(M.Left, M.Top, W.Width() - M.Right, W.Height() - M.Bottom);
        // The client area is decided first, so HitTest is asked only about points on the frame or
        // caption.
        Message.Result = PtInRect(Client, P) ? HTCLIENT : Geometry().HitTest(P);
        return;
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (Bar) {
        // Done before the press is handled, because sizing, moving and button tracking may run
        // their own loops until the button is released.
        MouseActivate();
        NCLButtonDown(Message);
        return;
      }
      break;
    case WM_NCLBUTTONDBLCLK:
      if (Bar && Message.WParam == static_cast<WPARAM>(HTTBCAPTION)) {
        Bar->ToggleDocking();
        return;
      }
      break;
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      MouseActivate();
      return;
    case WM_NCRBUTTONUP:
      // Both messages carry the pointer in screen coordinates, so LParam is passed on unchanged
      // and the bar can open its context menu as if it had been clicked itself.
      if (Bar) SendMessage(Bar->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Bar->Handle()), Message.LParam);
      return;
    case WM_ACTIVATE:
      if (!Designing) {
        const bool Active = LOWORD(Message.WParam) != WA_INACTIVE;
        HWND Form = FormFrameHandle();
        // Makes the form's title bar follow this window's activation, so the form still looks
        // active while the user works in the floating bar.
        if (Form) SendMessage(Form, WM_NCACTIVATE, Active ? TRUE : FALSE, 0);
        if (Active) {
          // A hidden window must not hold the activation, so it is passed to another top-level
          // window.
          if (!IsWindowVisible(FHandle)) {
            if (HWND Next = FindTopLevelWindow(FHandle)) SetForegroundWindow(Next);
          } else if (Form && reinterpret_cast<HWND>(Message.LParam) != Form) {
            // LParam names the window that lost the activation. If that was not the form, the form
            // gets it. If it was the form, this window keeps the activation, since sending it back
            // would make the bar's controls unusable for input.
            SetForegroundWindow(Form);
          }
        }
        Message.Result = 0;
        return;
      }
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a system command for itself, so they are masked off
      // before the comparison.
      if ((Message.WParam & 0xFFF0) == SC_CLOSE) {
        if (HWND Form = FormFrameHandle()) SendMessage(Form, WM_CLOSE, 0, 0);
        return;
      }
      break;
    case WM_CLOSE:
      // The window manager's close request: the form decides, this window stays.
      if (HWND Form = FormFrameHandle()) SendMessage(Form, WM_CLOSE, 0, 0);
      return;
    case WM_GETMINMAXINFO: {
      auto* Info = reinterpret_cast<MINMAXINFO*>(Message.LParam);
      // Lifts the system's own limits, which would stop a narrow bar from shrinking. BeginSizing
      // applies the bar's limits instead.
      Info->ptMinTrackSize = TPoint(1, 1);
      Info->ptMaxTrackSize = TPoint(32767, 32767);
      return;
    }
    case WM_SETTEXT:
      TCustomForm::WndProc(Message);
      // The base class has stored the new text by now, and the caption is drawn from it.
      RedrawNCArea(tbnpCaption);
      return;
    case WM_MOVE:
      TCustomForm::WndProc(Message);
      if (Bar) Bar->DoMoved();
      return;
    case CM_TBRECHECKSHOW:
      if (Bar) Bar->UpdateVisibility();
      return;
    default: break;
  }
  TCustomForm::WndProc(Message);
}

// ---------------------------------------------------------------- the bar floating

TPoint TTBCustomDockableWindow::GetFloatingBorderSize() {
  return FResizable ? TPoint(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME))
                    : TPoint(GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME));
}

TRect TTBCustomDockableWindow::FloatingNCMargins() {
  const TPoint B = GetFloatingBorderSize();
  // Four thicknesses in a TRect, not a rectangle. With borders of 4 and a caption height of 16
  // this is (4, 20, 4, 4).
  return TRect(B.X, B.Y + (FShowCaption ? GetSmallCaptionHeight() : 0), B.X, B.Y);
}

void TTBCustomDockableWindow::MakeFloatingWindow(TCustomForm* Form) {
  if (!FFloatingWindow) {
    auto* W = new TTBFloatingWindowParent(nullptr);
    // Must come before the handle is made: CreateParams and the message handling read the frame's
    // settings from the bar.
    W->SetDockableWindow(this);
    // The position is the real one, while the 1 by 1 size is only a start until the window is
    // given its proper size.
    W->SetBoundsRect(Bounds(FFloatingLeft, FFloatingTop, 1, 1));
    FFloatingWindow = W;
    W->Show();
  }
  // Also done for a window that is kept from before, so it follows a changed form or caption.
  FFloatingWindow->SetParentForm(Form);
  FFloatingWindow->SetCaption(Caption());
}

void TTBCustomDockableWindow::SetFloating(bool Value) {
  if (Value == FFloating) return;
  if (!Value) {
    SetParent(GetParentFormOrRaise(this));
    return;
  }
  // Looked up while the bar is still inside its form, before the floating window becomes its
  // parent.
  TCustomForm* Form = GetParentFormOrRaise(this);
  MakeFloatingWindow(Form);
  // Remembered because the change of parent may alter the bounds; afterwards the bar gets this
  // size again at the client area's origin.
  const TPoint Size(Width(), Height());
  SetParent(FFloatingWindow);
  SetBounds(0, 0, Size.X, Size.Y);
}

void TTBCustomDockableWindow::SetFloatingPosition(const TRect& R) {
  // Stored for a docked bar too: MakeFloatingWindow and UpdateFloatingRegistration use it the next
  // time the bar floats.
  FFloatingLeft = R.Left;
  FFloatingTop = R.Top;
  if (FFloating && FFloatingWindow)
    FFloatingWindow->SetBounds(FFloatingLeft, FFloatingTop, FFloatingWindow->Width(), FFloatingWindow->Height());
}

void TTBCustomDockableWindow::MoveOnScreen(bool OnlyIfFullyOff) {
  if (!FFloating || !FFloatingWindow) return;
  TRect R = FFloatingWindow->BoundsRect();
  TRect Area;
  MonitorAreaOfRect(R, true, Area);
  TRect Overlap;
  // Any overlap with the work area is enough to leave the window where it is.
  if (OnlyIfFullyOff && IntersectRect(Overlap, R, Area)) return;
  // Right and bottom come first so that left and top have the last word, and an oversized window
  // keeps its top-left corner in view. In an area from 0 to 1000, a window from 900 to 2100 moves
  // to -200..1000 and then to 0..1200.
  if (R.Right > Area.Right) OffsetRect(R, Area.Right - R.Right, 0);
  if (R.Bottom > Area.Bottom) OffsetRect(R, 0, Area.Bottom - R.Bottom);
  if (R.Left < Area.Left) OffsetRect(R, Area.Left - R.Left, 0);
  if (R.Top < Area.Top) OffsetRect(R, 0, Area.Top - R.Top);
  SetFloatingPosition(R);
}

void TTBCustomDockableWindow::SetHideWhenInactive(bool Value) {
  if (Value == FHideWhenInactive) return;
  FHideWhenInactive = Value;
  UpdateVisibility();
}

void TTBCustomDockableWindow::SetResizable(bool Value) {
  if (Value == FResizable) return;
  FResizable = Value;
  if (FFloating && FFloatingWindow && FFloatingWindow->HandleAllocated()) {
    // The frame's style changes with it.
    const LONG Style = GetWindowLong(FFloatingWindow->Handle(), GWL_STYLE);
    SetWindowLong(FFloatingWindow->Handle(), GWL_STYLE,
                  Value ? (Style | WS_THICKFRAME) : (Style & ~static_cast<LONG>(WS_THICKFRAME)));
    // The border thickness depends on FResizable, so the margins are computed again before Arrange
    // lays out the bar in the changed client area.
    RecalcNCArea(FFloatingWindow);
    Arrange();
  }
}

void TTBCustomDockableWindow::SetShowCaption(bool Value) {
  if (Value == FShowCaption) return;
  FShowCaption = Value;
  if (FFloating && FFloatingWindow) {
    RecalcNCArea(FFloatingWindow);
    Arrange();
  }
}

void TTBCustomDockableWindow::SetCloseButton(bool Value) {
  if (Value == FCloseButton) return;
  FCloseButton = Value;
  // The button lies inside the caption and changes no margin, so a redraw is enough and the layout
  // stays.
  if (FFloating && FFloatingWindow) FFloatingWindow->RedrawNCArea(tbnpCaption | tbnpCloseButton);
}

void TTBCustomDockableWindow::SetFloatingMode(TTBFloatingMode Value) {
  if (Value == FFloatingMode) return;
  FFloatingMode = Value;
  // Calls ShowingLogic directly, because UpdateVisibility would skip the owner and topmost changes
  // when the bar merely stays visible.
  if (HandleAllocated() && FFloating && FFloatingWindow) ShowingLogic(ShouldShowNow());
}

void TTBCustomDockableWindow::DoMoved() {
  if (FMoveEventLock == 0 && !ComponentState().Contains(csLoading) && OnMove) OnMove(this);
}

bool TTBCustomDockableWindow::ShouldShowNow() {
  if (!Visible() || FHideLock > 0) return false;
  if (!FFloating || ComponentState().Contains(csDesigning)) return true;
  if (FFloatingMode == fmOnTopOfParentForm) {
    TCustomForm* Form = FFloatingWindow ? FFloatingWindow->ParentForm() : nullptr;
    if (!Form || !Form->HandleAllocated() || !IsWindowVisible(Form->Handle())) return false;
    // Climbs from the form through its parents to the top-level window; a minimised window on that
    // path hides the bar, for example the frame around a child form.
    for (HWND W = Form->Handle(); W; W = IsChildWindow(W) ? GetParent(W) : nullptr)
      if (IsIconic(W)) return false;
  }
  if (FHideWhenInactive && !ThreadHasActiveWindow()) return false;
  return true;
}

void TTBCustomDockableWindow::UpdateVisibility() {
  if (!HandleAllocated() || !FFloating || !FFloatingWindow) return;
  const bool Show = ShouldShowNow();
  // Compared with the last wish, not with the window's real state. Owner and stacking are touched
  // only on a change; a bar that stays shown just gets its caption checked.
  if (Show != FFloatingWindow->ShouldShow())
    ShowingLogic(Show);
  else if (Show)
    UpdateCaptionState();
}

void TTBCustomDockableWindow::ShowingLogic(bool Show) {
  TTBFloatingWindowParent* W = FFloatingWindow;
  if (!W) return;
  HWND FW = W->Handle();
  HWND Owner = nullptr;
  if (Show) {
    TCustomForm* Frame = GetMDIParentOf(W->ParentForm());
    Owner = FFloatingMode == fmOnTopOfAllForms ? Application->Handle()
                                               : (Frame && Frame->HandleAllocated() ? Frame->Handle() : nullptr);
    // The owner is set before the window is shown: an owned window stays above its owner and is
    // hidden when the owner is minimised.
    if (Owner && OwnerOf(FW) != Owner) SetWindowOwner(FW, Owner);
    UpdateCaptionState();
  }
  // Read back from the window, since the variable is null when hiding or when there is no frame,
  // and the topmost test needs the actual owner.
  Owner = OwnerOf(FW);
  const bool Topmost = FFloatingMode == fmOnTopOfAllForms ||
                       (Owner && (GetWindowLong(Owner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  const bool IsTopmost = (GetWindowLong(FW, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  if (Topmost != IsTopmost)
    SetWindowPos(FW, Topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Must be asked before hiding, because hiding the active window moves the activation elsewhere.
  const bool WasActive = GetActiveWindow() == FW;
  W->SetShouldShow(Show);
  // Chooses the next window explicitly; otherwise the system might activate a window of another
  // program.
  if (!Show && WasActive)
    if (HWND Next = FindTopLevelWindow(FW)) SetForegroundWindow(Next);
}

void TTBCustomDockableWindow::UpdateCaptionState() {
  if (!FFloating || !FFloatingWindow || !FFloatingWindow->HandleAllocated()) return;
  HWND FW = FFloatingWindow->Handle();
  HWND Active = GetActiveWindow();
  // A menu of the toolbars opened from the bar keeps the caption as it is.
  if (Active && dynamic_cast<TTBPopupWindow*>(FindControl(Active))) return;
  // An active floating window stands for its form, so bars belonging to that form show active
  // captions together.
  if (auto* Other = dynamic_cast<TTBFloatingWindowParent*>(FindControl(Active)); Other && Other->ParentForm()) {
    TCustomForm* F = Other->ParentForm();
    Active = F->HandleAllocated() ? F->Handle() : nullptr;
  }
  const bool ActiveCaption = ThreadHasActiveWindow() &&
                             (FFloatingMode == fmOnTopOfAllForms || OwnerOf(FW) == Application->Handle() ||
                              (Active && IsAncestorWindow(Active, FW)));
  // The two flags have opposite senses, so equality here means nothing has changed and no repaint
  // is needed.
  if (ActiveCaption == !FInactiveCaption) return;
  FInactiveCaption = !ActiveCaption;
  FFloatingWindow->RedrawNCArea(tbnpAll);
}

// Keeps the hook's list in step with FFloating. A bar is entered at most once, and a newly
// floating one also has its window moved to the stored position.
void TTBCustomDockableWindow::UpdateFloatingRegistration() {
  auto& Bars = FloatingBars();
  auto It = std::find(Bars.begin(), Bars.end(), this);
  if (FFloating) {
    if (It == Bars.end()) Bars.push_back(this);
    if (FFloatingWindow)
      FFloatingWindow->SetBounds(FFloatingLeft, FFloatingTop, FFloatingWindow->Width(), FFloatingWindow->Height());
  } else if (It != Bars.end()) {
    Bars.erase(It);
  }
}

void TTBCustomDockableWindow::FloatingHookProc(THookProcCode Code, HWND Wnd, WPARAM, LPARAM LParam) {
  // A copy: a bar's reaction may dock or free another.
  const std::vector<TTBCustomDockableWindow*> Bars = FloatingBars();
  // Looks the pointer up in the current list without following it, so it can be used on a bar that
  // may have been freed since the copy was made.
  auto Alive = [](TTBCustomDockableWindow* B) {
    const auto& Now = FloatingBars();
    return std::find(Now.begin(), Now.end(), B) != Now.end();
  };
  switch (Code) {
    case hookActivate:
    case hookActivateApp:
      for (TTBCustomDockableWindow* B : Bars)
        if (Alive(B)) {
          B->UpdateVisibility();
          // The window's own state (minimised, shown) may follow the message.
          if (B->FFloatingWindow && B->FFloatingWindow->HandleAllocated())
            PostMessage(B->FFloatingWindow->Handle(), CM_TBRECHECKSHOW, 0, 0);
        }
      break;
    case hookWindowPosChanged: {
      const auto* Pos = reinterpret_cast<const WINDOWPOS*>(LParam);
      // Plain moves and stacking changes cannot affect whether a bar should show, so they are
      // dropped before the list is walked.
      if (!Pos || !(Pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED))) break;
      for (TTBCustomDockableWindow* B : Bars) {
        if (!Alive(B) || B->FFloatingMode != fmOnTopOfParentForm || !B->FFloatingWindow) continue;
        TCustomForm* F = B->FFloatingWindow->ParentForm();
        if (!F || !F->HandleAllocated()) continue;
        HWND FH = F->Handle();
        bool Inside = false;
        // The change matters if it happened to the form or to a window that contains it.
        for (HWND W = FH; W; W = IsChildWindow(W) ? GetParent(W) : nullptr)
          if (W == Wnd) Inside = true;
        if (!Inside) continue;
        B->UpdateVisibility();
        // A window told it shows or hides may not have done so yet.
        if (B->FFloatingWindow->HandleAllocated())
          PostMessage(B->FFloatingWindow->Handle(), CM_TBRECHECKSHOW, 0, 0);
      }
      break;
    }
    case hookDestroyWindow:
      // Destroying an owner destroys the windows it owns. Handing them to the application's window
      // first keeps the floating windows alive.
      for (TTBCustomDockableWindow* B : Bars)
        if (Alive(B) && B->FFloatingWindow && B->FFloatingWindow->HandleAllocated() &&
            OwnerOf(B->FFloatingWindow->Handle()) == Wnd)
          SetWindowOwner(B->FFloatingWindow->Handle(), Application->Handle());
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- resizing

void TTBCustomDockableWindow::BeginSizing(Integer Side) {
  if (!FFloating || !FFloatingWindow || Side < 0) return;
  TTBFloatingWindowParent* FWin = FFloatingWindow;
  HWND FW = FWin->Handle();
  // In live mode the real window is resized at each step; otherwise only an outline is drawn, and
  // the size is committed at the end.
  const bool Live = FSmoothDrag;
  const TRect Margins = FloatingNCMargins();
  const Integer NCW = Margins.Left + Margins.Right, NCH = Margins.Top + Margins.Bottom;
  Integer MinW = 0, MinH = 0, MaxH = 0, MaxW = 0;
  GetFloatingMinMaxSize(MinW, MinH, MaxH, MaxW);
  // The bar gives client sizes while the loop works with outer ones. A maximum of 0 stays 0, since
  // adding the margins would turn "no limit" into a tiny one.
  MinW += NCW;
  MinH += NCH;
  if (MaxW > 0) MaxW += NCW;
  if (MaxH > 0) MaxH += NCH;
  const bool MovesLeft = Side == 0, MovesRight = Side == 1, MovesTop = Side == 2, MovesBottom = Side == 5;

  TRect Start;
  GetWindowRect(FW, &Start);
  SizeBegin(Side, Start.Width(), Start.Height(), Margins);
  // Pairs SizeEnd with the SizeBegin above on each way out, exceptions included.
  struct TEnd {
    TTBCustomDockableWindow* Bar;
    ~TEnd() { Bar->SizeEnd(); }
  } End{this};

  // Runs before the screen is locked, so that paints still waiting are not held back under the
  // outline.
  DispatchPendingPaints();
  HDC DC = nullptr;
  HWND Locked = nullptr;
  const TPoint B = GetFloatingBorderSize();
  const TSize Thick{B.X, B.Y};
  if (!Live) {
    Locked = GetAncestorWindow(FW);
    // The lock can fail, as only one window can be locked at a time. Then DC and Locked both stay
    // null: no outline is drawn and nothing is unlocked later, but sizing still works.
    if (LockWindowUpdate(Locked))
      DC = GetDC(nullptr);
    else
      Locked = nullptr;
  }
  // The loop below runs only while this window holds the capture; losing it ends the loop without
  // accepting the size.
  SetCapture(FW);
  TRect Current = Start;
  if (DC) DrawCheckerFrames(DC, Current, TRect(), Thick, Thick);
  TPoint StartPointer, LastPointer;
  GetCursorPos(&StartPointer);
  LastPointer = StartPointer;
  bool Accept = false;

  auto Step = [&](const TPoint& P) {
    if (SamePoint(P, LastPointer)) return;
    LastPointer = P;
    // Measured from the start, not from the last step, so a side held at a limit meets the pointer
    // again when it comes back.
    const Integer DX = P.X - StartPointer.X, DY = P.Y - StartPointer.Y;
    TRect R = Start;
    if (MovesLeft) R.Left += DX;
    if (MovesRight) R.Right += DX;
    if (MovesTop) R.Top += DY;
    if (MovesBottom) R.Bottom += DY;
    // The dragged side gives way and the opposite one stays put. Dragging the left side with Right
    // at 300 and a minimum width of 100 stops Left at 200.
    auto FixWidth = [&](Integer W) {
      if (MovesLeft)
        R.Left = R.Right - W;
      else
        R.Right = R.Left + W;
    };
    auto FixHeight = [&](Integer H) {
      if (MovesTop)
        R.Top = R.Bottom - H;
      else
        R.Bottom = R.Top + H;
    };
    if (R.Width() < MinW) FixWidth(MinW);
    if (MaxW > 0 && R.Width() > MaxW) FixWidth(MaxW);
    if (R.Height() < MinH) FixHeight(MinH);
    if (MaxH > 0 && R.Height() > MaxH) FixHeight(MaxH);
    // Runs after the limits, so the bar has the last word on the rectangle, for instance to snap
    // it to sizes its contents can take.
    SizeTrack(R, Start);
    if (Live) {
      if (!(R == Current)) {
        Current = R;
        // Holds back arranging while the bar's size, the window and the bar's bounds are changed
        // in turn, as they do not match in between.
        BeginUpdate();
        try {
          SizeCommit();
          PlaceFloatingWindow(FWin, R);
          SetBounds(0, 0, FWin->ClientWidth(), FWin->ClientHeight());
        } catch (...) {
          // The lock is a counter, so it must be lowered on failure too, or the bar would stay
          // locked against arranging.
          EndUpdate();
          throw;
        }
        EndUpdate();
      }
    } else {
      if (DC) DrawCheckerFrames(DC, R, Current, Thick, Thick);
      Current = R;
    }
  };

  try {
    MSG M;
    while (GetCapture() == FW) {
      if (!GetMessage(&M, nullptr, 0, 0)) {
        // GetMessage has consumed the quit message; it is posted again so that the outer message
        // loops end as well.
        PostQuitMessage(static_cast<Integer>(M.wParam));
        break;
      }
      // Leaves Accept false, so an outlined size is dropped.
      if (M.message == WM_KEYDOWN && M.wParam == VK_ESCAPE) break;
      if (M.message >= WM_KEYFIRST && M.message <= WM_KEYLAST) continue;
      if (M.message == WM_MOUSEMOVE || M.message == WM_NCMOUSEMOVE) {
        // Where the pointer is now: the window may have moved under it since
        // the message was made.
        TPoint P;
        GetCursorPos(&P);
        Step(P);
      } else if (M.message == WM_LBUTTONUP || M.message == WM_NCLBUTTONUP) {
        Accept = true;
        break;
      } else if (M.message == WM_LBUTTONDOWN || M.message == WM_LBUTTONDBLCLK || M.message == WM_NCLBUTTONDOWN ||
                 M.message == WM_NCLBUTTONDBLCLK) {
        // A new press means the release that should have ended the drag never arrived, so the loop
        // stops without accepting.
        break;
      } else if ((M.message >= WM_MOUSEFIRST && M.message <= WM_MOUSELAST) ||
                 (M.message >= WM_NCMOUSEMOVE && M.message <= WM_NCMBUTTONDBLCLK)) {
        // Other buttons are swallowed while sizing.
      } else {
        TranslateMessage(&M);
        DispatchMessage(&M);
      }
    }
  } catch (...) {
    if (GetCapture() == FW) ReleaseCapture();
    if (DC) {
      DrawCheckerFrames(DC, TRect(), Current, Thick, Thick);
      ReleaseDC(nullptr, DC);
    }
    if (Locked) LockWindowUpdate(nullptr);
    throw;
  }
  // Tested first so that a capture taken by another window in the meantime is not released.
  if (GetCapture() == FW) ReleaseCapture();
  if (DC) {
    // An empty new rectangle removes the last outline. This comes before unlocking, while the
    // screen below is still as it was when the outline was drawn.
    DrawCheckerFrames(DC, TRect(), Current, Thick, Thick);
    ReleaseDC(nullptr, DC);
  }
  if (Locked) LockWindowUpdate(nullptr);
  // The outlined size is applied here, once. In live mode the last step has already done it.
  if (Accept && !Live) {
    BeginUpdate();
    try {
      SizeCommit();
      PlaceFloatingWindow(FWin, Current);
      SetBounds(0, 0, FWin->ClientWidth(), FWin->ClientHeight());
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
  if (Accept || Live) MoveOnScreen(true);
}
