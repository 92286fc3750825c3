// The dockable window: placement state, moves between dock and form with the
// window handle kept, the docked frame and its mouse handling.
#include "controls/toolbar/tbdockwin.h"

#include <algorithm>

#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbfloat.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/gdi.h"

namespace {

// Hit codes of the docked frame.
constexpr Integer HTDRAGHANDLE = HTCAPTION;
// These are the system's own caption codes, so WndProc has to handle presses on them itself while
// docked; default handling of HTCAPTION would begin a system window move.
constexpr Integer HTDOCKEDCLOSE = HTCLOSE;

}  // namespace

TTBCustomDockableWindow::TTBCustomDockableWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle.Include(csAcceptsControls).Include(csClickEvents).Include(csDoubleClicks).Include(csSetCaption);
  FControlStyle.Exclude(csCaptureMouse).Exclude(csOpaque);
  SetColor(clBtnFace);
  // The hook is left out in the designer. The destructor unregisters it, since a hook left behind
  // would call into a freed bar.
  if (!ComponentState().Contains(csDesigning))
    RegisterHookProc(this, FloatingHookProc,
                     HookCodeBit(hookActivate) | HookCodeBit(hookActivateApp) | HookCodeBit(hookWindowPosChanged) |
                         HookCodeBit(hookDestroyWindow));
  LoadTrackMouseEvent();
}

TTBCustomDockableWindow::~TTBCustomDockableWindow() {
  // Leave the docks while this object is still whole: their arrangement
  // calls back into the bar.
  Destroying();
  for (TTBDock* D : {FCurrentDock, FLastDock})
    if (D) D->ChangeDockList(false, this);
  if (FCurrentDock) FCurrentDock->ChangeVisibleList(this, true);
  FCurrentDock = FLastDock = nullptr;
  // Cleared first, so that the registration update finds a bar that no longer floats.
  FFloating = false;
  UpdateFloatingRegistration();
  if (TTBFloatingWindowParent* W = FFloatingWindow) {
    // The floating window frees its children: the bar leaves it first.
    FFloatingWindow = nullptr;
    // The base method is named in full to step past this class's SetParent with its events and
    // arrangement.
    if (FParent == W) TCustomControl::SetParent(nullptr);
    W->SetDockableWindow(nullptr);
    delete W;
  }
  UnregisterHookProc(this, FloatingHookProc);
}

// Drops each pointer to a dock that is going away. FDocked is worked out again from FCurrentDock,
// so the end of a dock that was merely the last or default one leaves a docked bar docked.
void TTBCustomDockableWindow::DockDestroying(TTBDock* Dock) {
  if (FCurrentDock == Dock) FCurrentDock = nullptr;
  if (FLastDock == Dock) FLastDock = nullptr;
  if (FDefaultDock == Dock) FDefaultDock = nullptr;
  FDocked = FCurrentDock != nullptr;
}

void TTBCustomDockableWindow::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // With these styles a change of size would repaint the whole window; without them just the newly
  // exposed part is invalidated.
  if (!ComponentState().Contains(csDesigning)) Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

bool TTBCustomDockableWindow::VisibleInDock() const {
  return FCurrentDock && const_cast<TTBDock*>(FCurrentDock)->BarVisibleHere(const_cast<TTBCustomDockableWindow*>(this));
}

// ---------------------------------------------------------------- placement

void TTBCustomDockableWindow::SetParent(TWinControl* AParent) {
  // The three state fields follow from the type of the parent: a dock gives FCurrentDock and
  // FDocked, a floating window gives FFloating, and a plain form or null leaves both flags false.
  // The casts accept null and yield null.
  auto* OldDock = dynamic_cast<TTBDock*>(FParent);
  auto* NewDock = dynamic_cast<TTBDock*>(AParent);
  const bool NewFloating = AParent && dynamic_cast<TTBFloatingWindowParent*>(AParent);
  // MoveBarToDock comes through here whenever the bar is already on the target dock. The state is
  // refreshed without events or a new arrangement, and the caller arranges the dock itself.
  if (AParent == FParent) {
    FCurrentDock = NewDock;
    FDocked = NewDock != nullptr;
    FFloating = NewFloating;
    UpdateFloatingRegistration();
    return;
  }
  const bool Destroying = ComponentState().Contains(csDestroying);
  // These events fire while the bar is still in its old place and before a lock is taken. A bar
  // being destroyed or losing its parent sends neither.
  if (!Destroying && AParent) {
    if (OnDockChanging) OnDockChanging(this, NewFloating, NewDock);
    if (OnRecreating) OnRecreating(this);
  }
  ++FHideLock;
  ++FMoveEventLock;
  {
    if (OldDock) OldDock->BeginUpdate();
    if (NewDock) NewDock->BeginUpdate();
    ++FBoundsLock;
    // Takes the locks off in reverse order, also when a handler or the move throws. Begun is set
    // after BeginUpdate, so an exception from OnDockChangingHidden does not lead to an unmatched
    // EndUpdate.
    struct TUnwind {
      TTBCustomDockableWindow* Bar;
      TTBDock* Old;
      TTBDock* New;
      bool Begun = false;
      ~TUnwind() {
        // This comes first because it may run the postponed Arrange, which should happen while
        // FBoundsLock is up and both docks are still between BeginUpdate and EndUpdate.
        if (Begun) Bar->EndUpdate();
        --Bar->FBoundsLock;
        if (New) New->EndUpdate();
        if (Old) Old->EndUpdate();
        --Bar->FMoveEventLock;
        --Bar->FHideLock;
      }
    } Unwind{this, OldDock, NewDock};
    if (AParent && !Destroying && OnDockChangingHidden) OnDockChangingHidden(this, NewFloating, NewDock);
    BeginUpdate();
    Unwind.Begun = true;
    FShrunkSize = 0;

    if (OldDock) {
      // A bar that remembers its last dock stays in that dock's list after leaving, and goes just
      // from the visible list.
      if (!(FUseLastDock && FLastDock == OldDock)) OldDock->ChangeDockList(false, this);
      OldDock->ChangeVisibleList(this, true);
    }
    try {
      if (AParent) {
        // The window moves with its handle: the class library would destroy it
        // when the control leaves its parent.
        HWND H = FHandle;
        SetWindowHandle(nullptr);
        TCustomControl::SetParent(nullptr);
        // The state must be right before SetWindowPos below, which makes the window compute its
        // frame again: WM_NCCALCSIZE answers by FDocked.
        FCurrentDock = NewDock;
        FDocked = NewDock != nullptr;
        FFloating = NewFloating;
        SetWindowHandle(H);
        if (H) {
          ::SetParent(H, AParent->Handle());
          SetWindowPos(H, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        TCustomControl::SetParent(AParent);
      } else {
        TCustomControl::SetParent(nullptr);
        FCurrentDock = nullptr;
        FDocked = false;
        FFloating = false;
      }
      FEffectiveDockRow = -1;
    } catch (...) {
      // The state is read back from whatever parent the bar has after the failure, so the fields
      // and the parent agree before the exception goes on.
      FCurrentDock = dynamic_cast<TTBDock*>(FParent);
      FDocked = FCurrentDock != nullptr;
      FFloating = FParent && dynamic_cast<TTBFloatingWindowParent*>(FParent);
      throw;
    }
    // The floating window goes once the bar has left it (a smooth drag may
    // bring the bar back into it before the drag ends).
    if (FFloatingWindow && FFloatingWindow != AParent && FSmoothDragging) FFloatingWindow->SetShouldShow(false);
    if (FFloatingWindow && FFloatingWindow != AParent && !FSmoothDragging) {
      TTBFloatingWindowParent* W = FFloatingWindow;
      // Cleared before the delete, so that code reached from the window's destruction does not
      // find a dying window.
      FFloatingWindow = nullptr;
      W->SetDockableWindow(nullptr);
      delete W;
    }
    if (NewDock) {
      if (!FUseLastDock)
        NewDock->ChangeDockList(true, this);
      else {
        // SetLastDock enters the bar in the new dock's list and takes it out of the former one,
        // which leaves the visible list to update here.
        SetLastDock(NewDock);
        NewDock->ChangeVisibleList(this, false);
      }
    }
    UpdateFloatingRegistration();
    // The update lock is still held, so this just marks the arrangement as pending; the EndUpdate
    // in TUnwind carries it out.
    Arrange();
  }  // the locks come off here, on every way out
  UpdateVisibility();

  // This call has already given back its own count, so a count above zero here comes from an
  // enclosing operation, and the event is held back.
  if (FParent && !ComponentState().Contains(csLoading) && FMoveEventLock == 0 && OnMove) OnMove(this);
  if (!Destroying && AParent) {
    if (OnRecreated) OnRecreated(this);
    if (OnDockChanged) OnDockChanged(this);
  }
}

void TTBCustomDockableWindow::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // Code that sizes the bar as part of an arrangement raises FBoundsLock, so SizeChanging hears of
  // size changes made from elsewhere.
  if (FBoundsLock == 0 && (AWidth != Width() || AHeight != Height())) SizeChanging(AWidth, AHeight);
  if (FFloating && FFloatingWindow && FParent == FFloatingWindow && !ComponentState().Contains(csDesigning)) {
    // The floating window's client area takes the size; the bar sits at its origin.
    const TRect M = FloatingNCMargins();
    // Example: a bar of 100 by 30 with margins of 4 left, right and bottom and 20 on top makes a
    // window of 108 by 54. The window keeps its place; the requested position is dropped.
    FFloatingWindow->SetBounds(FFloatingWindow->Left(), FFloatingWindow->Top(), AWidth + M.Left + M.Right,
                               AHeight + M.Top + M.Bottom);
    ALeft = ATop = 0;
  }
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TTBCustomDockableWindow::Arrange() {
  // A call that comes too early is remembered. EndUpdate makes up for it when the last lock goes,
  // Loaded after loading, and SetParent once there is a parent.
  if (FUpdateLock > 0 || ComponentState().Contains(csLoading) || !FParent) {
    FArrangePending = true;
    return;
  }
  FArrangePending = false;
  TPoint Size;
  CalcSize(true, GetDockKind(FCurrentDock, FFloating), Size, FCurrentDock, FFloating);
  if (!(FAutoResize || FDocked || FFloating)) return;
  // A docked bar's size and place are the dock's business, so the size computed above is not
  // applied here.
  if (FDocked) {
    FCurrentDock->ArrangeBars();
    return;
  }
  Integer W = Size.X, H = Size.Y;
  // A bar anchored to both opposite sides keeps its present extent in that direction, since there
  // it follows its parent.
  if (FAnchors.Contains(akLeft) && FAnchors.Contains(akRight)) W = Width();
  if (FAnchors.Contains(akTop) && FAnchors.Contains(akBottom)) H = Height();
  ++FBoundsLock;
  try {
    SetBounds(Left(), Top(), W, H);
  } catch (...) {
    --FBoundsLock;
    throw;
  }
  --FBoundsLock;
}

void TTBCustomDockableWindow::EndUpdate() {
  // Nested updates count: going from 2 to 1 does nothing, from 1 to 0 runs a pending Arrange. A
  // surplus call at 0 is ignored.
  if (FUpdateLock > 0 && --FUpdateLock == 0 && FArrangePending) Arrange();
}

void TTBCustomDockableWindow::SetDockPos(Integer Value) {
  // An equal value is not skipped, unlike in SetFullSize: the place shown can differ from the one
  // requested, so the dock is arranged again either way.
  FDockPos = Value;
  if (FDocked) FCurrentDock->ArrangeBars();
}

void TTBCustomDockableWindow::SetDockRow(Integer Value) {
  FDockRow = Value;
  if (FDocked) FCurrentDock->ArrangeBars();
}

void TTBCustomDockableWindow::SetFullSize(bool Value) {
  if (Value == FFullSize) return;
  FFullSize = Value;
  if (FDocked) FCurrentDock->ArrangeBars();
}

void TTBCustomDockableWindow::SetStretch(bool Value) {
  if (Value == FStretch) return;
  FStretch = Value;
  if (FDocked) FCurrentDock->ArrangeBars();
}

void TTBCustomDockableWindow::SetAutoResize(bool Value) {
  if (Value == FAutoResize) return;
  FAutoResize = Value;
  if (Value) Arrange();
}

void TTBCustomDockableWindow::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  // An undocked bar has no docked frame to work out again; a later move into a dock recomputes the
  // frame in SetParent.
  if (FDocked) RecalcNCArea(this);
}

void TTBCustomDockableWindow::SetDragHandleStyle(TTBDragHandleStyle Value) {
  if (Value == FDragHandleStyle) return;
  FDragHandleStyle = Value;
  if (FDocked) RecalcNCArea(this);
}

void TTBCustomDockableWindow::SetCloseButtonWhenDocked(bool Value) {
  if (Value == FCloseButtonWhenDocked) return;
  FCloseButtonWhenDocked = Value;
  if (FDocked) RecalcNCArea(this);
}

// Null puts the bar on its parent form, which raises if there is none. While loading the value is
// ignored.
void TTBCustomDockableWindow::SetCurrentDock(TTBDock* Value) {
  if (ComponentState().Contains(csLoading)) return;
  if (Value)
    SetParent(Value);
  else
    SetParent(GetParentFormOrRaise(this));
}

void TTBCustomDockableWindow::SetDefaultDock(TTBDock* Value) {
  if (Value == FDefaultDock) return;
  FDefaultDock = Value;
  // Asks to be told when the dock is freed, so that Notification can clear the pointer.
  if (Value) Value->FreeNotification(this);
}

void TTBCustomDockableWindow::SetLastDock(TTBDock* Value) {
  // While the bar is docked and remembers its last dock, that dock is by rule the current one,
  // whatever the caller passes.
  if (FUseLastDock && FDocked) Value = FCurrentDock;
  if (Value == FLastDock) return;
  // The dock the bar sits in keeps it in its list even when it stops being the last dock.
  if (FLastDock && FLastDock != FParent) FLastDock->ChangeDockList(false, this);
  FLastDock = Value;
  if (Value) {
    FUseLastDock = true;
    Value->FreeNotification(this);
    Value->ChangeDockList(true, this);
  }
}

void TTBCustomDockableWindow::SetUseLastDock(bool Value) {
  if (Value == FUseLastDock) return;
  // The flag is set first because SetLastDock reads it: switched off, null is accepted even while
  // the bar is docked, and the remembered dock is forgotten.
  FUseLastDock = Value;
  SetLastDock(Value ? FCurrentDock : nullptr);
}

void TTBCustomDockableWindow::ToggleDocking() {
  // An undocked bar goes back to its last dock, else to its default dock, and with neither it
  // stays put. A docked bar floats if its mode allows it.
  if (!FDocked) {
    if (FLastDock)
      SetCurrentDock(FLastDock);
    else if (FDefaultDock) {
      // Ahead of every bar of the first row.
      FDockRow = 0;
      FDockPos = -8;
      SetCurrentDock(FDefaultDock);
    }
  } else if (FDockMode == dmCanFloat) {
    SetFloating(true);
    MoveOnScreen(true);
  }
}

void TTBCustomDockableWindow::Close() {
  bool CanClose = true;
  if (OnCloseQuery) OnCloseQuery(this, CanClose);
  if (!CanClose) return;
  // The bar is hidden, not destroyed, and OnClose runs when it is already hidden. A refusal from
  // OnCloseQuery leaves it as it was.
  Hide();
  if (OnClose) OnClose(this);
}

bool TTBCustomDockableWindow::CanDrag() { return (FDocked && FCurrentDock->AllowDrag()) || FFloating; }

void TTBCustomDockableWindow::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FDefaultDock) FDefaultDock = nullptr;
  if (AComponent == FLastDock) FLastDock = nullptr;
}

void TTBCustomDockableWindow::Loaded() {
  TCustomControl::Loaded();
  // Arrangements asked for while loading were put off; the base call comes first because Arrange
  // would still postpone as long as the loading state is set.
  Arrange();
}

void TTBCustomDockableWindow::CMVisibleChanged(TMessage& Message) {
  TCustomControl::CMVisibleChanged(Message);
  if (!ComponentState().Contains(csDesigning) && FDocked) FCurrentDock->ChangeVisibleList(this, false);
  UpdateVisibility();
  if (OnVisibleChanged) OnVisibleChanged(this);
}

// ---------------------------------------------------------------- arrangement

TPoint TTBCustomDockableWindow::ArrangeCalcDockedSize() {
  TPoint Size;
  // This is the size of the contents alone; the docked frame comes on top, as BeginMoving adds it
  // with DockedNCAreaSizeFor.
  CalcSize(true, GetDockKind(FCurrentDock, false), Size, FCurrentDock, false);
  return Size;
}

TPoint TTBCustomDockableWindow::ArrangeClientSize() { return {ClientWidth(), ClientHeight()}; }

void TTBCustomDockableWindow::ArrangePlace(const TRect& Bounds, bool Relayout) {
  ++FBoundsLock;
  try {
    SetBoundsRect(Bounds);
    // A layout put off earlier is made up here even when the caller asks for none. The flag is
    // cleared before the layout, so a new deferral made during it is not lost.
    if (Relayout || FLayoutDeferred) {
      FLayoutDeferred = false;
      RelayoutContents();
    }
  } catch (...) {
    --FBoundsLock;
    throw;
  }
  --FBoundsLock;
}

// ---------------------------------------------------------------- docked frame

Integer TTBCustomDockableWindow::DragHandleSize() const {
  return TBDragHandleSizes[FCloseButtonWhenDocked ? 1 : 0][FDragHandleStyle];
}

Integer TTBCustomDockableWindow::DragHandleOffset() const {
  return TBDragHandleOffsets[FCloseButtonWhenDocked ? 1 : 0][FDragHandleStyle];
}

TPoint TTBCustomDockableWindow::GetDockedNCAreaSize() { return FDocked ? DockedNCAreaSizeFor(FCurrentDock) : TPoint(0, 0); }

TPoint TTBCustomDockableWindow::DockedNCAreaSizeFor(TTBDock* Dock) {
  if (!Dock) return {0, 0};
  // The margins of both sides together: 2 pixels a side, plus the handle and a gap of 4 on the
  // leading side. With a handle size of 6, a bar on a horizontal dock gets 14 by 4, of which 12
  // lie on the left and 2 on the right. Dock is a parameter so that a drag can ask about docks the
  // bar is not on.
  TPoint S(4, 4);
  if (Dock->AllowDrag()) {
    if (GetDockKind(Dock, false) == dkVertical)
      S.Y += DragHandleSize() + 4;
    else
      S.X += DragHandleSize() + 4;
  }
  return S;
}

// P is in client coordinates. Children without a window count too: their clicks arrive at the bar
// and must not begin a drag.
bool TTBCustomDockableWindow::IsPointOnControl(const TPoint& P) {
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* C = Controls(i);
    if (C->Visible() && PtInRect(C->BoundsRect(), P)) return true;
  }
  return false;
}

// The result is relative to the corner of the whole window, not of the client area, and callers
// shift it to or from the screen by the window rectangle. The button sits at the right end of a
// vertical dock's handle and at the top of a horizontal one's. With a handle size of 12 and a
// client width of 40, the vertical button runs from 31 to 40.
void TTBCustomDockableWindow::GetDockedCloseButtonRect(bool Vertical, TRect& R) {
  const Integer S = DragHandleSize() - 3;
  if (Vertical)
    R = Bounds(ClientWidth() - 9, 3, S, S);
  else
    R = Bounds(3, 2, S, S);
}

// Paints the frame from the outside inwards: background, outer line, second line, handle, grips,
// close button, each over the one before. Coordinates start at the window's corner. For WM_PRINT
// the caller's DC is used, without clipping and without releasing it.
void TTBCustomDockableWindow::DrawNCArea(bool DrawToDC, HDC ADC, HRGN Clip) {
  if (!FDocked || !HandleAllocated()) return;
  HDC DC = DrawToDC ? ADC : GetWindowDC(Handle());
  if (!DrawToDC) ClipToNonClientUpdateRegion(Handle(), DC, Clip);
  const bool Vertical = GetDockKind(FCurrentDock, false) == dkVertical;
  const COLORREF Face = ColorToRGB(Color());
  const bool ShowsBackground = FCurrentDock->UsingBackground() && FCurrentDock->BackgroundOnToolbars();
  TRect R(0, 0, Width(), Height());
  if (ShowsBackground) {
    TRect Draw(0, 0, FCurrentDock->Width(), FCurrentDock->Height());
    // The dock's picture is shifted by the bar's place, so that it runs on unbroken from the dock:
    // a bar at Left 50 draws it from -50.
    OffsetRect(Draw, -Left(), -Top());
    FCurrentDock->DrawBackground(DC, Draw);
  }
  if (FBorderStyle == bsSingle) {
    TRect E = R;
    DrawEdge(DC, &E, BDR_RAISEDINNER, BF_RECT);
  } else {
    TRect E = R;
    HBRUSH B = CreateSolidBrush(Face);
    FrameRect(DC, &E, B);
    DeleteObject(B);
  }
  if (!ShowsBackground) {
    TRect E = R;
    // The second of the frame's two pixels. With a dock background it is left alone, so the
    // picture shows through.
    InflateRect(E, -1, -1);
    HBRUSH B = CreateSolidBrush(Face);
    FrameRect(DC, &E, B);
    DeleteObject(B);
  }
  if (FCurrentDock->AllowDrag()) {
    const Integer HS = DragHandleSize();
    const Integer CW = Width() - GetDockedNCAreaSize().X, CH = Height() - GetDockedNCAreaSize().Y;
    // Where the handle ends across the dock. Example: a bar 26 high on a horizontal dock has a
    // client height of 22, so the handle runs from 2 to 24 and leaves 2 pixels below.
    const Integer Len = (Vertical ? CW : CH) + 2;
    if (!ShowsBackground) {
      // The margin between the handle and the client area belongs to the
      // frame too; left alone it would show whatever was there before.
      TPoint NC = GetDockedNCAreaSize();
      FillSolid(DC, Vertical ? TRect(2, 2 + HS, Width() - 2, NC.Y - 2) : TRect(2 + HS, 2, NC.X - 2, Height() - 2),
                Face);
      // The handle runs as far as its grips, clear of the frame's far side.
      FillSolid(DC, Vertical ? TRect(2, 2, Len, 2 + HS) : TRect(2, 2, 2 + HS, Len), Face);
    }
    if (FDragHandleStyle != dhNone) {
      Integer From = 2, To = Len;
      if (FDragHandleStyle == dhSingle) {
        // A single grip stops one pixel short at both ends.
        ++From;
        --To;
      }
      if (FCloseButtonWhenDocked) {
        // The grips make room for the button. On a horizontal dock with a handle size of 12 the
        // button covers 2 to 11 and the grips begin at 12; on a vertical dock the button is at the
        // right, so the far end is drawn in instead.
        if (!Vertical) From = HS;
        else To = CW - HS + 4;
      }
      const Integer Count = FDragHandleStyle == dhDouble ? 2 : 1;
      for (Integer i = 0; i < Count; ++i) {
        // A grip is 3 pixels thick, so the second of a double handle begins where the first ends.
        Integer Across = DragHandleOffset() + 2 + 3 * i;
        TRect G = Vertical ? TRect(From, Across, To, Across + 3) : TRect(Across, From, Across + 3, To);
        DrawEdge(DC, &G, BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
        // The far end of the grip's first line takes the highlight.
        if (Vertical)
          SetPixelV(DC, To - 1, Across, GetSysColor(COLOR_BTNHIGHLIGHT));
        else
          SetPixelV(DC, Across, To - 1, GetSysColor(COLOR_BTNHIGHLIGHT));
      }
    }
    if (FCloseButtonWhenDocked) {
      TRect B;
      GetDockedCloseButtonRect(Vertical, B);
      if (FCloseButtonDown)
        DrawEdge(DC, &B, BDR_SUNKENOUTER, BF_RECT);
      else if (FCloseButtonHot)
        DrawEdge(DC, &B, BDR_RAISEDINNER, BF_RECT);
      // The glyph moves one pixel right and down while the button is pressed.
      Integer GX = B.Left + 2 + (FCloseButtonDown ? 1 : 0), GY = B.Top + 2 + (FCloseButtonDown ? 1 : 0);
      COLORREF Text = GetSysColor(COLOR_BTNTEXT);
      for (Integer Y = 0; Y < 8; ++Y)
        for (Integer X = 0; X < 8; ++X)
          if (TBCloseGlyph[Y] & (0x80 >> X)) SetPixelV(DC, GX + X, GY + Y, Text);
    }
  }
  if (!DrawToDC) ReleaseDC(Handle(), DC);
}

Integer TTBCustomDockableWindow::NCHitTest(TPoint ScreenPoint) {
  if (!FDocked) return HTNOWHERE;
  if (FCloseButtonWhenDocked && FCurrentDock->AllowDrag()) {
    TRect W, B;
    GetWindowRect(Handle(), &W);
    GetDockedCloseButtonRect(GetDockKind(FCurrentDock, false) == dkVertical, B);
    // The button rectangle counts from the window's corner, so the screen point is taken there
    // first: (130, 210) with the window at (100, 200) is tested as (30, 10).
    if (PtInRect(B, TPoint(ScreenPoint.X - W.Left, ScreenPoint.Y - W.Top))) return HTDOCKEDCLOSE;
  }
  return HTDRAGHANDLE;
}

void TTBCustomDockableWindow::UpdateNCHot(bool Hot) {
  // Mouse moves arrive in numbers; without this test the frame would be redrawn for each of them.
  if (Hot == FCloseButtonHot) return;
  FCloseButtonHot = Hot;
  DrawNCArea(false, nullptr, nullptr);
}

void TTBCustomDockableWindow::NCLButtonDown(TMessage& Message) {
  if (Message.WParam == static_cast<WPARAM>(HTDOCKEDCLOSE)) {
    TRect W, B;
    GetWindowRect(Handle(), &W);
    GetDockedCloseButtonRect(GetDockKind(FCurrentDock, false) == dkVertical, B);
    OffsetRect(B, W.Left, W.Top);
    bool Released = TrackNCButton(Handle(), B, [this](bool Pushed) {
      // The callback can report the same state again, so the frame is redrawn just when the button
      // goes in or out.
      if (Pushed == FCloseButtonDown) return;
      FCloseButtonDown = Pushed;
      DrawNCArea(false, nullptr, nullptr);
    });
    if (Released) Close();
  } else if (Message.WParam == static_cast<WPARAM>(HTDRAGHANDLE) && CanDrag()) {
    // Frame messages carry screen coordinates, while BeginMoving wants client ones. A press on the
    // handle comes out negative: 5 pixels from the window's edge with the client area starting at
    // 12 gives -7.
    TPoint P = ScreenToClient(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)));
    BeginMoving(P.X, P.Y);
  }
}

// Most frame messages are handled here just while the bar is docked; floating or on a form, the
// base class sees to them. A case that returns has dealt with the message, and one that breaks
// passes it on to the base class at the end.
void TTBCustomDockableWindow::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCCALCSIZE:
      if (FDocked) {
        // LParam points either to a rectangle or to a structure that begins with one, so the cast
        // serves both forms of the message.
        auto* R = reinterpret_cast<TRect*>(Message.LParam);
        TPoint NC = GetDockedNCAreaSize();
        // The frame is 2 pixels a side; the rest of the margin leads.
        R->Left += NC.X - 2;
        R->Top += NC.Y - 2;
        R->Right -= 2;
        R->Bottom -= 2;
        Message.Result = 0;
        return;
      }
      break;
    case WM_NCPAINT:
      if (FDocked) {
        DrawNCArea(false, nullptr, reinterpret_cast<HRGN>(Message.WParam));
        return;
      }
      break;
    case WM_PRINT:
      EmulatePrint(Handle(), Message, [this](HWND, HDC DC, void*) { DrawNCArea(true, DC, nullptr); }, nullptr);
      return;
    case WM_PRINTCLIENT:
      EmulatePrintClient(
          Message, [this](TObject*, TMessage& M) { WMPrintClient(M); }, this);
      return;
    case WM_NCHITTEST:
      if (FDocked) {
        Message.Result = NCHitTest(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)));
        return;
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (FDocked) {
        NCLButtonDown(Message);
        return;
      }
      break;
    case WM_NCLBUTTONDBLCLK:
      if (FDocked && Message.WParam == static_cast<WPARAM>(HTDRAGHANDLE) && CanDrag()) {
        ToggleDocking();
        return;
      }
      break;
    case WM_NCRBUTTONUP:
      if (FDocked) {
        // The default handling that would raise the context menu is bypassed here, so the message
        // is sent by hand. Both messages carry screen coordinates, so LParam goes through
        // unchanged.
        SendMessage(Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Handle()), Message.LParam);
        return;
      }
      break;
    case WM_NCMOUSEMOVE:
      if (FDocked) {
        bool Hot = Message.WParam == static_cast<WPARAM>(HTDOCKEDCLOSE);
        // Without a request for leave messages the button would stay hot after the pointer went
        // from the frame straight out of the window.
        if (Hot) StartMouseTracking(Handle(), TME_LEAVE | TME_NONCLIENT);
        UpdateNCHot(Hot);
      }
      break;
    case WM_NCMOUSELEAVE: UpdateNCHot(false); break;
    case WM_SETCURSOR:
      // The four-way cursor over the grips of the drag handle.
      if (FDocked && LOWORD(Message.LParam) == HTDRAGHANDLE && FCurrentDock->AllowDrag() &&
          FDragHandleStyle != dhNone) {
        TPoint P;
        GetCursorPos(&P);
        TRect W;
        GetWindowRect(Handle(), &W);
        const bool Vertical = GetDockKind(FCurrentDock, false) == dkVertical;
        const Integer Along = Vertical ? P.Y - W.Top : P.X - W.Left;
        // The hit code does not tell the handle from the rest of the frame, so the distance from
        // the leading edge decides: with a handle size of 6, the first 8 pixels get the cursor.
        if (Along < DragHandleSize() + 2) {
          ::SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
          // A nonzero result ends the cursor handling, so the cursor just set is not replaced.
          Message.Result = 1;
          return;
        }
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (FFloating && FFloatingWindow) FFloatingWindow->MouseActivate();
      if (Message.Msg == WM_LBUTTONDOWN && CanDrag() &&
          !IsPointOnControl(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)))) {
        BeginMoving(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
        // The loop in BeginMoving has consumed the button release, so MouseUp is called in its
        // stead, at a point outside the client area.
        MouseUp(mbLeft, TShiftState(), -1, -1);
        return;
      }
      break;
    case CM_TEXTCHANGED:
      // The base class goes first, so that Caption() already returns the new text when it is
      // handed to the floating window.
      TCustomControl::WndProc(Message);
      if (FFloatingWindow) FFloatingWindow->SetCaption(Caption());
      return;
    case WM_LBUTTONDBLCLK:
      if (CanDrag() && !IsPointOnControl(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)))) {
        ToggleDocking();
        return;
      }
      break;
    default: break;
  }
  TCustomControl::WndProc(Message);
}
