// Popup windows: creation, placement beside the parent item, the frame and
// scroll arrows, and the popup-menu component.
#include "controls/toolbar/tbpopup.h"

#include "controls/toolbar/tbacc.h"
#include "controls/toolbar/tbcommon.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/hints.h"

namespace {

// Thickness of the border on each side. WM_NCCALCSIZE takes it from the client area, PaintFrame
// fills it, and ApplyAutoSize and OpenPopup allow for it, so these have to change together.
constexpr Integer FrameSize = 3;
// The scrolling code in tbnav.cpp has its own constant of the same value. The two must agree, or
// items would come to rest under an arrow or short of it.
constexpr Integer ArrowBand = 19;
// Window-class hints: keep what lies beneath, and cast a shadow.
constexpr DWORD ClassSaveBits = 0x0800, ClassDropShadow = 0x00020000;
constexpr WPARAM UISInitialize = 3;
constexpr LRESULT UISFHideAccel = 0x2;

// Decides in OpenPopup whether the menu sound follows or precedes the window. It is set only when
// a sound is configured.
bool g_FirstPopupShown = false;

// R shrinks by one pixel on each side, so successive calls draw nested rings.
void FrameWithColor(HDC DC, TRect& R, COLORREF Color) {
  HBRUSH B = CreateSolidBrush(Color);
  FrameRect(DC, &R, B);
  DeleteObject(B);
  InflateRect(R, -1, -1);
}

// Without a window there is nothing to convert by, and R comes back in the view's own coordinates.
TRect ScreenRectOf(TTBView* View, const TRect& R) {
  TWinControl* W = View->Window();
  if (!W) return R;
  const TPoint TL = W->ClientToScreen(TPoint(R.Left, R.Top));
  return TRect(TL.X, TL.Y, TL.X + R.Width(), TL.Y + R.Height());
}

}  // namespace

void TBResetFirstPopupFlag() { g_FirstPopupShown = false; }

// ---------------------------------------------------------------- popup view

void TTBPopupView::ApplyAutoSize(Integer AWidth, Integer AHeight) {
  // The view measures its contents only, so both borders are added: 100 by 200 becomes a window of
  // 106 by 206. The position stays as it was.
  if (TWinControl* W = Window()) W->SetBounds(W->Left(), W->Top(), AWidth + 2 * FrameSize, AHeight + 2 * FrameSize);
}

TFont* TTBPopupView::ViewFont() {
  if (TWinControl* W = Window()) return W->Font();
  return TTBView::ViewFont();
}

// ---------------------------------------------------------------- popup window

TTBPopupWindow::TTBPopupWindow(TComponent* AOwner, TTBView* ParentView, TTBCustomItem* Item, bool Customizing)
    : TCustomControl(AOwner) {
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
  SetControlStyle(TControlStyle(ControlStyle()).Exclude(csCaptureMouse));
  SetShowHint(true);
  SetColor(clMenu);
  FView = CreatePopupView(ParentView, Item, Customizing);
  if (ParentView)
    Font()->Assign(ParentView->ViewFont());
  else if (TCustomForm* Main = Application->MainForm())
    Font()->Assign(Main->Font());
  TTBViewStyle Style = FView->Style();
  TTBViewState State = FView->State();
  // A root popup always hides accelerators until they are asked for, while a submenu follows its
  // parent, including whether they are showing at the moment.
  if (!ParentView || ParentView->Style().Contains(vstHideAccelsUntilAlt)) Style.Include(vstHideAccelsUntilAlt);
  if (ParentView && ParentView->State().Contains(vsShowAccels)) State.Include(vsShowAccels);
  FView->SetStyle(Style);
  FView->SetState(State);
}

TTBPopupView* TTBPopupWindow::CreatePopupView(TTBView* ParentView, TTBCustomItem* Item, bool Customizing) {
  return new TTBPopupView(this, ParentView, Item, this, false, Customizing, false);
}

// The order matters. Child popups close while the view is still whole, and DestroyHandle leads to
// DestroyWnd, which needs FView to stop its timers. Only then is the pointer cleared, before the
// view is deleted, so that code testing FView meanwhile finds nullptr.
TTBPopupWindow::~TTBPopupWindow() {
  FView->CloseChildPopups();
  DestroyHandle();
  TTBPopupView* V = FView;
  FView = nullptr;
  delete V;
}

void TTBPopupWindow::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // On a window that is not a child, the WS_GROUP and WS_TABSTOP bits mean minimize and maximize
  // boxes, so they go together with WS_CHILD. For a WS_POPUP window, WndParent names the owner,
  // not a parent.
  Params.Style = (Params.Style & ~static_cast<DWORD>(WS_CHILD | WS_GROUP | WS_TABSTOP)) | WS_POPUP;
  Params.ExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  Params.WindowClass.style |= ClassSaveBits | ClassDropShadow;
  Params.WndParent = Application->Handle();
}

void TTBPopupWindow::CreateWnd() {
  TCustomControl::CreateWnd();
  // A root popup learns once whether the keyboard cues are to be shown.
  if (FView && !FView->ParentView() && !FUIStateInitialized) {
    FUIStateInitialized = true;
    // The window first sets its cue state from the last input, keyboard or mouse, and is then
    // asked for it; the query has to come second. Submenus skip this because the constructor
    // copied the state of their parent.
    SendMessage(Handle(), WM_CHANGEUISTATE, UISInitialize, 0);
    const LRESULT UIState = SendMessage(Handle(), WM_QUERYUISTATE, 0, 0);
    FView->ShowAccelerators((UIState & UISFHideAccel) == 0);
  }
}

void TTBPopupWindow::DestroyWnd() {
  // All three steps use the handle or the view's timers, so they come before the base class
  // destroys the window.
  if (HandleAllocated()) EndPopupAnimationFor(Handle());
  if (FView) FView->StopAllTimers();
  NotifyAccEvent(EVENT_SYSTEM_MENUPOPUPEND, Handle(), OBJID_CLIENT, CHILDID_SELF);
  TCustomControl::DestroyWnd();
}

void TTBPopupWindow::ShowPopup() {
  SetVisible(true);
  // A window without parent control shows through its handle, neither
  // activated nor moved in the stacking order.
  HandleNeeded();
  TTBView* ParentView = FView->ParentView();
  // Only a popup opened by the mouse (nothing selected yet) animates.
  if (!IsWindowVisible(Handle()) && !FView->Selected() &&
      !(ParentView && ParentView->State().Contains(vsNoAnimation)) && SystemFlag(SPI_GETMENUANIMATION, false)) {
    const bool Fade = SystemFlag(SPI_GETMENUFADE, false);
    // A fade needs no direction, but a slide does; with direction 0 and no fade the window simply
    // appears.
    if (Fade || FAnimationDirection != 0) {
      try {
        StartPopupAnimation(Handle(), Fade, FAnimationDirection);
        // Once the animation has started, showing the window is left to it. After an exception,
        // control falls through to the SetWindowPos below instead.
        return;
      } catch (const Exception&) {
        // The menu still opens, only without the animation.
        InvalidateRect(Handle(), nullptr, TRUE);
      }
    }
  }
  SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Both styles fill exactly FrameSize pixels: three single rings when flat, otherwise a two-pixel
// raised edge and one ring. Coordinates start at the window's corner, not the client area's, so DC
// must cover the whole window.
void TTBPopupWindow::PaintFrame(HDC DC) {
  TRect R(0, 0, Width(), Height());
  if (FlatMenusActive()) {
    FrameWithColor(DC, R, GetSysColor(COLOR_BTNSHADOW));
    const COLORREF Window = static_cast<COLORREF>(ColorToRGB(Color()));
    FrameWithColor(DC, R, Window);
    FrameWithColor(DC, R, Window);
  } else {
    DrawEdge(DC, &R, EDGE_RAISED, BF_RECT | BF_ADJUST);
    FrameWithColor(DC, R, GetSysColor(COLOR_BTNFACE));
  }
}

void TTBPopupWindow::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCCALCSIZE: {
      // LParam points to a rectangle or to a structure that begins with one, depending on WParam,
      // so this cast serves both forms. The base class then works on the reduced rectangle.
      auto* R = reinterpret_cast<TRect*>(Message.LParam);
      InflateRect(*R, -FrameSize, -FrameSize);
      break;
    }
    case WM_NCPAINT: {
      // While the window animates, its margins show the snapshot where the
      // animation put it; a frame drawn in place would tear from it.
      if (PopupAnimationWindow() == Handle()) {
        Message.Result = 0;
        return;
      }
      HDC DC = GetWindowDC(Handle());
      ClipToNonClientUpdateRegion(Handle(), DC, reinterpret_cast<HRGN>(Message.WParam));
      PaintFrame(DC);
      ReleaseDC(Handle(), DC);
      Message.Result = 0;
      return;
    }
    case WM_PRINT:
      EmulatePrint(
          Handle(), Message, [this](HWND, HDC DC, void*) { PaintFrame(DC); }, nullptr);
      return;
    case WM_PRINTCLIENT:
      EmulatePrintClient(
          Message, [this](TObject*, TMessage& M) { WMPaint(M); }, this);
      return;
    // Answered here without the base class, so a close request does not destroy the window behind
    // the back of the code that opened it.
    case WM_CLOSE:
      Message.Result = 0;
      return;
    case WM_ERASEBKGND:
    // Any painting ends a running animation first, then goes on to the base class as usual.
    case WM_PAINT: EndPopupAnimationFor(Handle()); break;
    case WM_SHOWWINDOW:
      if (!Message.WParam) EndPopupAnimationFor(Handle());
      break;
    case WM_TIMER:
      // The four timer ids map to the view's timer numbers 0 to 3, so 9002 arrives as 2. Other
      // timers go to the base class.
      if (Message.WParam >= 9000 && Message.WParam <= 9003) {
        FView->TimerFired(static_cast<Integer>(Message.WParam - 9000));
        return;
      }
      break;
    case WM_GETOBJECT:
      if (FView->HandleGetObject(Message)) return;
      break;
    case CM_HINTSHOW: {
      auto* Info = reinterpret_cast<THintInfo*>(Message.LParam);
      FView->HandleHintShow(Info->CursorPos, Info->CursorRect, Info->HintStr, Info->HintData);
      Message.Result = 0;
      return;
    }
    default: break;
  }
  TCustomControl::WndProc(Message);
}

void TTBPopupWindow::Paint() {
  // Viewers come first so that the arrows are drawn on top of them.
  FView->PaintViewers(Canvas());
  PaintScrollArrows();
}

void TTBPopupWindow::PaintScrollArrows() {
  auto Triangle = [&](const TRect& Band, bool Up) {
    // For a client width of 100 the upper band gives CX 50 and CY 8: the tip is at (50, 8) and the
    // base runs from 47 to 53 at height 11.
    const Integer CX = (Band.Left + Band.Right) / 2, CY = (Band.Top + Band.Bottom) / 2 - 1;
    TPoint P[3];
    if (Up) {
      P[0] = TPoint(CX - 3, CY + 3);
      P[1] = TPoint(CX + 3, CY + 3);
      P[2] = TPoint(CX, CY);
    } else {
      P[0] = TPoint(CX - 3, CY);
      P[1] = TPoint(CX + 3, CY);
      P[2] = TPoint(CX, CY + 3);
    }
    TCanvas* C = Canvas();
    C->Pen()->SetColor(clMenuText);
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clMenuText);
    C->Polygon(P, 3);
  };
  const TRect Client = ClientRect();
  if (FView->ShowUpArrow()) Triangle(TRect(0, 0, Client.Right, ArrowBand), true);
  if (FView->ShowDownArrow()) Triangle(TRect(0, Client.Bottom - ArrowBand, Client.Right, Client.Bottom), false);
}

// ---------------------------------------------------------------- opening a popup

TTBPopupWindow* TTBCustomItem::CreatePopupWindow(TTBView* ParentView, bool Customizing) {
  // The window gets no owner, so no component frees it; whoever receives it has to delete it.
  return new TTBPopupWindow(nullptr, ParentView, this, Customizing);
}

// Prepares the items, builds the window, limits and lays out its view, places it, records it with
// the parent view and shows it. If a step fails after the window was created, the window is
// deleted and the exception passed on; on success the caller receives it.
TTBPopupWindow* TTBCustomItem::OpenPopup(TTBView* ParentView, TTBItemViewer* ParentViewer, bool PositionAsSubmenu,
                                         bool SelectFirst, bool Customizing, const TPoint& PopupPoint,
                                         TPopupAlignment Alignment) {
  TTBCustomItem* Source = SubitemSource();
  // When the subitems come from another item, that item is told first, with this item as the one
  // opening. Both calls precede the window, so it is built after any changes they make to the
  // items.
  if (Source != this) Source->PopupOpening(this, true);
  PopupOpening(this, false);

  TTBView* Chevron = ChevronSourceView();
  // A chevron popup shows the items of the toolbar it belongs to, not those of the chevron item.
  TTBCustomItem* Shown = Chevron ? Chevron->ParentItem() : this;
  const bool ParentLeftwards = ParentView && ParentView->State().Contains(vsOpenedLeftwards);

  TTBPopupWindow* Window = Shown->CreatePopupWindow(ParentView, Customizing);
  try {
    TTBPopupView* View = Window->View();
    if (Chevron) {
      // The popup's view keeps a pointer to the chevron's toolbar view, so it asks to be told if
      // that view is destroyed.
      Chevron->FreeNotification(View);
      View->SetChevronParentView(Chevron);
      View->SetIsToolbar(true);
      TTBViewStyle S = View->Style();
      if (Chevron->Style().Contains(vstAlwaysShowHints))
        S.Include(vstAlwaysShowHints);
      else
        S.Exclude(vstAlwaysShowHints);
      View->SetStyle(S);
      Window->SetColor(clBtnFace);
    }

    TTBPopupPlacementInput In;
    In.HasParentView = ParentView != nullptr;
    if (ParentView) {
      ParentView->EnsureLayout();
      In.ParentRect = ParentViewer ? ScreenRectOf(ParentView, ParentViewer->BoundsRect) : TRect();
      In.ParentVertical = ParentView->IsToolbar() && ParentView->Orientation() == tbvoVertical;
      for (Integer I = 0; I < ParentView->ViewerCount(); ++I) {
        TTBItemViewer* V = ParentView->Viewers(I);
        if (V->Show) In.ParentViewers.push_back(ScreenRectOf(ParentView, V->BoundsRect));
      }
    } else {
      In.ParentRect = TRect(PopupPoint.X, PopupPoint.Y, PopupPoint.X, PopupPoint.Y);
    }
    TRect Monitor = ParentView ? ParentView->MonitorRect() : TRect();
    // A submenu takes over the monitor area its parent view already has. Only when that is empty
    // is the monitor looked up, from the parent item's rectangle or from the popup point.
    if (IsRectEmpty(Monitor)) {
      if (ParentView)
        MonitorAreaOfRect(In.ParentRect, true, Monitor);
      else
        MonitorAreaOfPoint(PopupPoint, true, Monitor);
    }
    View->SetMonitorRect(Monitor);
    // A chevron popup wraps its items at the monitor's width, while an ordinary one is limited in
    // height and scrolls. Both leave room for the frame: a monitor 1040 high allows 1034.
    if (Chevron)
      View->SetWrapOffset(Monitor.Width() - 2 * FrameSize);
    else
      View->SetMaxHeight(Monitor.Height() - 2 * FrameSize);

    // Selecting an item here also makes ShowPopup skip the animation.
    if (SelectFirst) View->Select(View->FirstSelectable(), false);
    TPoint Size;
    // Placement reads the window's size below, so the layout must be complete before then.
    View->Relayout(Size);

    In.Monitor = Monitor;
    In.Width = Window->Width();
    In.Height = Window->Height();
    In.PositionAsSubmenu = PositionAsSubmenu;
    In.Chevron = Chevron != nullptr;
    In.ChevronVertical = Chevron && Chevron->Orientation() == tbvoVertical;
    In.OpenedLeftwards = ParentLeftwards;
    In.Alignment = Alignment == paRight ? tbpaRight : Alignment == paCenter ? tbpaCenter : tbpaLeft;
    In.MenuDropAlignmentRight = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0;
    const TTBPopupPlacement Place = PlacePopup(In);
    if (Place.OpenedLeftwards) View->SetState(TTBViewState(View->State()).Include(vsOpenedLeftwards));
    // Directions are bits and can be combined; with none set the value is 0 and ShowPopup does not
    // slide.
    Window->SetAnimationDirection(static_cast<Byte>((Place.SlideLeft ? tbadLeftwards : 0) |
                                                    (Place.SlideRight ? tbadRightwards : 0) |
                                                    (Place.SlideDown ? tbadDownwards : 0) |
                                                    (Place.SlideUp ? tbadUpwards : 0)));
    Window->SetBounds(Place.Position.X, Place.Position.Y, In.Width, In.Height);

    if (ParentView) {
      // The parent must know the popup before it is shown; the handler below takes the entry back
      // on failure.
      ParentView->SetOpenPopup(Window, View, ParentViewer);
      if (ParentView->IsToolbar()) {
        ParentView->SetState(TTBViewState(ParentView->State()).Include(vsDropDownMode));
        if (ParentViewer) ParentView->InvalidateViewer(ParentViewer);
        // Repaints the toolbar at once, so the parent item shows its open state before the popup
        // appears.
        if (TWinControl* PW = ParentView->Window(); PW && PW->HandleAllocated()) PW->Update();
      }
    }

    View->SetState(TTBViewState(View->State()).Include(vsDrawInOrder));
    if (!SoundEventConfigured(u"MenuPopup")) {
      Window->ShowPopup();
    } else if (!g_FirstPopupShown) {
      // The first popup is shown and fully painted before its sound is played; later ones play the
      // sound first. TBResetFirstPopupFlag restores the first case.
      g_FirstPopupShown = true;
      Window->ShowPopup();
      Window->Update();
      PlaySoundEvent(u"MenuPopup");
    } else {
      PlaySoundEvent(u"MenuPopup");
      Window->ShowPopup();
    }
    NotifyAccEvent(EVENT_SYSTEM_MENUPOPUPSTART, Window->Handle(), OBJID_CLIENT, CHILDID_SELF);
    if (View->Selected()) View->ReportFocus();
  } catch (...) {
    // The parent's record is cleared before the window is deleted, or it would keep a dangling
    // pointer. The comparison leaves a record of another popup alone.
    if (ParentView && ParentView->OpenPopupWindow() == Window) ParentView->SetOpenPopup(nullptr, nullptr, nullptr);
    delete Window;
    throw;
  }
  return Window;
}

// ---------------------------------------------------------------- popup menu

TTBPopupMenu::TTBPopupMenu(TComponent* AOwner) : TPopupMenu(AOwner) {
  FItems = CreateRootItem();
  FItems->SetParentComponentOfRoot(this);
  // Opening the menu clicks its root item, which fires the menu's OnPopup.
  FItems->OnClick = [this](TObject* Sender) { DoPopup(Sender == FItems ? static_cast<TObject*>(this) : Sender); };
}

TTBPopupMenu::~TTBPopupMenu() {
  TTBRootItem* Items = FItems;
  // Cleared before the delete, so code that looks at FItems while the items are going does not
  // find a half-destroyed root.
  FItems = nullptr;
  delete Items;
}

TTBRootItem* TTBPopupMenu::CreateRootItem() { return new TTBRootItem(this); }

bool TTBPopupMenu::IsShortCut(TMessage& Message) { return FItems->ExecuteShortCut(Message); }
