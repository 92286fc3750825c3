// Selection with the menu rules (submenus opening and closing after the
// menu delay), mouse tracking, the keyboard of an open menu, view timers
// and the mouse on item viewers.
#include <algorithm>

#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbmodal.h"
#include "controls/toolbar/tbpopup.h"
#include "platform/ui/windows/controls.h"

namespace {

// Client rows that count as a scroll arrow in TrackMouse. In a client area 200 high whose top is
// 0, rows 0 to 18 scroll up and rows 181 to 199 scroll down.
constexpr Integer ArrowBand = 19;
// Timer ids are this base plus the timer number, so 9000 to 9003. The menu loop recognises them by
// those literal values, so both places must change together.
constexpr UINT_PTR TimerBase = 9000;

// Whether the control under the screen point is the view's window.
bool WindowUnder(TTBView* View, const TPoint& P) {
  TWinControl* W = View->Window();
  return W && FindDragTarget(P, true) == W;
}

}  // namespace

void TTBView::Select(TTBItemViewer* Viewer, bool ViaMouse) {
  TTBItemViewer* Old = FSelected;
  if (Viewer != Old) {
    // Entering a submenu keeps its item highlighted in the parent and stops
    // the parent's pending opening and closing.
    if (Viewer && FParentView && FParentView->FOpenViewer && FParentView->FOpenViewer != FParentView->FSelected) {
      // ViaMouse is false and the new selection equals the parent's open viewer, so this call does
      // not close the popup it came from.
      FParentView->Select(FParentView->FOpenViewer, false);
      FParentView->StopTimer(1);
      FParentView->StopTimer(0);
    }
    if (FState.Contains(vsModal)) {
      // On a toolbar, or by keyboard, another item's submenu closes at once. With the mouse in a
      // popup it closes only after the menu delay, so the pointer may cross neighbouring items on
      // its way into the submenu. A running timer is left alone, so each crossed item does not
      // extend the wait.
      if (FIsToolbar || !ViaMouse) {
        StopTimer(1);
        if (Viewer != FOpenViewer) CloseChildPopups();
      } else if (FOpenViewer && !TimerRunning(1)) {
        StartTimer(1, MenuPopupDelay());
      }
    }
    // Must come before FSelected changes, because CancelCapture tells the selected viewer that it
    // is losing the capture.
    CancelCapture();
    if (Old) Old->Leaving();
    FSelected = Viewer;
    FSelectedViaMouse = ViaMouse;
  }
  bool MouseOver = false;
  if (Viewer && FWindow && FWindow->HandleAllocated()) {
    const TPoint P = LastMessagePoint();
    if (WindowUnder(this, P)) {
      const TPoint C = FWindow->ScreenToClient(P);
      MouseOver = ViewerAt(C) == Viewer;
      // While a button is held down, only its button part counts as under the mouse; elsewhere on
      // the same viewer a release will not execute it.
      if (MouseOver && FCapture)
        MouseOver = Viewer->InButtonPart(C.X - Viewer->BoundsRect.Left, C.Y - Viewer->BoundsRect.Top);
    }
  }
  if (Viewer == Old) {
    if (MouseOver != FMouseOverSelected) {
      FMouseOverSelected = MouseOver;
      if (FCapture && Viewer && Viewer->Item()->ItemStyle().Contains(tisRedrawOnMouseOverChange))
        InvalidateViewer(Viewer);
    }
    return;
  }
  FMouseOverSelected = MouseOver;
  if (Old && Old->Item()->ItemStyle().Contains(tisRedrawOnSelChange)) InvalidateViewer(Old);
  if (Viewer) {
    if (Viewer->Item()->ItemStyle().Contains(tisRedrawOnSelChange)) InvalidateViewer(Viewer);
    Viewer->Entering();
  }
  ReportFocus();
  if (!FState.Contains(vsModal)) return;
  if (FIsToolbar) {
    if (Viewer) {
      if (ViaMouse && FParentView) FState.Include(vsDropDownMode);
      // In drop-down mode, moving along the bar opens each submenu in turn. tisNoAutoOpen holds
      // this back for the keyboard only.
      if (FState.Contains(vsDropDownMode) && (ViaMouse || !Viewer->Item()->ItemStyle().Contains(tisNoAutoOpen)))
        OpenSubmenu(!ViaMouse);
    }
  } else {
    // The pending opening belonged to the old selection. A selection made by key starts no new
    // wait; its submenu opens on a key press.
    StopTimer(0);
    if (ViaMouse && Viewer && Viewer->Item()->ItemStyle().Contains(tisSubmenu)) StartTimer(0, MenuPopupDelay());
  }
}

// ---------------------------------------------------------------- submenus

bool TTBView::OpenSubmenu(bool SelectFirst) {
  // Both waits end here, or a timer started earlier could close or reopen the submenu opened now.
  StopTimer(1);
  StopTimer(0);
  // If the selected item's submenu is already open it is left as it is, and the result is still
  // true.
  if (FSelected != FOpenViewer) {
    CloseChildPopups();
    TTBItemViewer* V = FSelected;
    if (V && V->Item()->Enabled() && V->Item()->ItemStyle().Contains(tisSubmenu))
      V->Item()->OpenPopup(this, V, !FIsToolbar, SelectFirst, false, TPoint(0, 0), paLeft);
  }
  return FOpenViewer != nullptr;
}

void TTBView::CancelPopups() {
  // Drop-down mode ends too, otherwise the next item selected on the bar would open its submenu
  // again.
  if (FIsToolbar) FState.Exclude(vsDropDownMode);
  CloseChildPopups();
}

// ---------------------------------------------------------------- timers

void TTBView::StartTimer(Integer Number, Integer Milliseconds) {
  StopTimer(Number);
  auto* Popup = dynamic_cast<TTBPopupWindow*>(FWindow);
  if (!Popup || !Popup->HandleAllocated()) return;  // toolbar views never run timers
  SetTimer(Popup->Handle(), TimerBase + static_cast<UINT_PTR>(Number), static_cast<UINT>(Milliseconds), nullptr);
  // One bit per timer: number 3 sets the value 8.
  FActiveTimers |= static_cast<Byte>(1u << Number);
}

void TTBView::StopTimer(Integer Number) {
  if (!TimerRunning(Number)) return;
  FActiveTimers &= static_cast<Byte>(~(1u << Number));
  if (FWindow && FWindow->HandleAllocated()) KillTimer(FWindow->Handle(), TimerBase + static_cast<UINT_PTR>(Number));
}

void TTBView::StopAllTimers() {
  for (Integer I = 0; I <= 3; ++I) StopTimer(I);
}

void TTBView::TimerFired(Integer Number) {
  switch (Number) {
    case 0:
      // A window timer repeats until killed, so the opening and closing timers are stopped on
      // their first tick. The scroll timers keep ticking until their arrow disappears.
      StopTimer(0);
      CloseChildPopups();
      OpenSubmenu(false);
      break;
    case 1:
      StopTimer(1);
      CloseChildPopups();
      break;
    case 2:
    case 3: {
      const bool Down = Number == 3;
      if (Down ? FShowDownArrow : FShowUpArrow)
        Scroll(Down);
      else
        StopTimer(Number);
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------- capture and cancelling

void TTBView::CancelCapture() {
  if (!FCapture) return;
  FCapture = false;
  // An unset position makes the menu loop read the pointer afresh and track it again, since the
  // selection was frozen during the capture.
  TBRememberedMousePos().X = TBUnsetPosition;
  if (FSelected) FSelected->LosingCapture();
}

void TTBView::CancelMode() {
  EndModal();
  std::vector<TTBView*> Chain;
  // Gathered from the root and walked backwards, so the deepest popup hides first. The windows are
  // only hidden, because the menu loop may still be using their views.
  for (TTBView* V = RootView(); V; V = V->FOpenViewerView) Chain.push_back(V);
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    (*It)->StopAllTimers();
    if (auto* P = dynamic_cast<TTBPopupWindow*>((*It)->FWindow); P && P->HandleAllocated())
      ShowWindow(P->Handle(), SW_HIDE);
  }
}

// ---------------------------------------------------------------- mouse tracking

void TTBView::TrackMouse(const TPoint& P, bool AllowNewSelection) {
  EnsureLayout();
  TTBItemViewer* Candidate;
  bool OverWindow = false;
  TPoint C;
  if (FCapture) {
    Candidate = FSelected;
    FState.Include(vsMouseInWindow);
  } else {
    // Outside the window a running menu keeps its selection, while an idle toolbar drops it.
    // RunModal relies on this when it passes an unset position after clearing vsModal.
    Candidate = FState.Contains(vsModal) ? FSelected : nullptr;
    if (P.X != TBUnsetPosition && WindowUnder(this, P)) {
      OverWindow = true;
      if (FIsPopup) Candidate = nullptr;
      FState.Include(vsMouseInWindow);
      C = FWindow->ScreenToClient(P);
      if (AllowNewSelection || FSelected)
        if (TTBItemViewer* V = ViewerAt(C)) Candidate = V;
    } else {
      const bool HadMouse = FState.Contains(vsMouseInWindow);
      FState.Exclude(vsMouseInWindow);
      // A popup the mouse has just left loses its highlight, unless the selected item has its
      // submenu open.
      if (FIsPopup && HadMouse &&
          !(FOpenViewer && Candidate && Candidate->Item()->ItemStyle().Contains(tisSubmenu)))
        Candidate = nullptr;
    }
  }
  Select(Candidate, true);

  // Scroll arrows of a tall popup scroll while the mouse rests on them.
  bool OverUp = false, OverDown = false;
  if (OverWindow && FState.Contains(vsModal) && FState.Contains(vsMouseInWindow) && !FCapture) {
    const TRect Client = FWindow->ClientRect();
    if (PtInRect(Client, C)) {
      OverUp = FShowUpArrow && C.Y < Client.Top + ArrowBand;
      OverDown = FShowDownArrow && C.Y >= Client.Bottom - ArrowBand;
    }
  }
  if (OverUp) {
    StopTimer(3);
    // Started only if not running: restarting on every mouse move would put off the first scroll
    // for as long as the mouse kept moving.
    if (!TimerRunning(2)) StartTimer(2, 100);
  } else if (OverDown) {
    StopTimer(2);
    if (!TimerRunning(3)) StartTimer(3, 100);
  } else {
    StopTimer(2);
    StopTimer(3);
  }
}

// ---------------------------------------------------------------- executing and keys

void TTBView::ExecuteSelected(bool GivePriority) {
  TTBItemViewer* V = FSelected;
  if (!V || !V->Item()->Enabled()) {
    EndModal();
    return;
  }
  // A combo item skips this and runs its own action; another item with a submenu opens it instead
  // of executing.
  if (!V->Item()->ItemStyle().Contains(tisCombo) && OpenSubmenu(true)) return;
  if (V->Item()->ItemStyle().Contains(tisSelectable))
    V->Execute(GivePriority);
  else
    EndModal();
}

// Key is set to 0 once handled. An unknown key keeps its value, and the menu loop then translates
// it into the character used for accelerators.
void TTBView::HandleKey(Word& Key, TShiftState Shift) {
  TTBView* T = ToolbarAncestor();
  const bool TVertical = T && T->Orientation() == tbvoVertical;
  switch (Key) {
    case VK_TAB: SelectNext(!Shift.Contains(ssShift)); break;
    case VK_RETURN: ExecuteSelected(true); break;
    case VK_MENU:
    case VK_F10: EndModal(); break;
    case VK_ESCAPE:
      if (!FParentView)
        EndModal();
      else
        FParentView->CancelPopups();
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (T == this && TVertical) {
        OpenSubmenu(true);
      } else if (Key == VK_LEFT) {
        // From the bar or a popup directly below it, Left moves to the previous bar item; from a
        // deeper popup it only closes that popup.
        if (T && !TVertical) {
          if (T == this || T == FParentView)
            T->SelectNext(false);
          else if (FParentView)
            FParentView->CloseChildPopups();
        } else if (FParentView) {
          FParentView->CancelPopups();
        }
      } else {
        // Right opens a submenu if the selected popup item has one, otherwise it moves the bar to
        // its next item.
        const bool Opened = T != this && OpenSubmenu(true);
        if (!Opened && T && !TVertical) T->SelectNext(true);
      }
      break;
    case VK_UP:
    case VK_DOWN:
      if (FIsToolbar && T == this && !TVertical)
        OpenSubmenu(true);
      else
        SelectNext(Key == VK_DOWN);
      break;
    case VK_HOME:
    case VK_END:
      Select(NextSelectable(nullptr, Key == VK_HOME), false);
      ScrollSelectedIntoView();
      break;
    case VK_F1:
      // The innermost selection with a help context wins; failing that, its parents are tried
      // outwards.
      for (TTBView* V = this; V; V = V->FParentView)
        if (V->FSelected && V->FSelected->Item()->HelpContext() != 0) {
          EndModalWithHelp(V->FSelected->Item()->HelpContext());
          break;
        }
      break;
    default: return;
  }
  Key = 0;
}

// ---------------------------------------------------------------- viewer mouse

namespace {

bool TopLevel(TTBView* V) { return !V->ParentView() && !V->IsPopup(); }

}  // namespace

void TTBItemViewer::MouseDown(TShiftState Shift, Integer X, Integer Y, bool& MouseDownOnMenu) {
  TTBView* V = View();
  if (!Item()->Enabled()) {
    if (TopLevel(V)) V->EndModal();
    return;
  }
  if (!InButtonPart(X, Y)) {
    // Read before OpenSubmenu, which would make it true for a fresh opening as well. A press on a
    // bar item already open sets MouseDownOnMenu, and MouseUp then closes the menu.
    const bool WasOpen = V->OpenViewer() == this;
    if (V->OpenSubmenu(false)) {
      if (WasOpen && TopLevel(V)) MouseDownOnMenu = true;
      if (Shift.Contains(ssDouble) && !Item()->ItemStyle().Contains(tisCombo)) {
        if (TTBView* Child = V->OpenViewerView())
          for (Integer I = 0; I < Child->ViewerCount(); ++I) {
            TTBItemViewer* D = Child->Viewers(I);
            TTBCustomItem* It = D->Item();
            if ((D->Show || D->Clipped) && It->EffectiveOptions().Contains(tboDefault) &&
                It->ItemStyle().Contains(tisSelectable) && It->Enabled() && It->Visible()) {
              D->Execute(true);
              break;
            }
          }
      }
    }
  } else if (IsToolbarStyle()) {
    V->CancelPopups();
    // Capture keeps this button selected wherever the mouse goes until the release.
    V->BeginCapture();
    V->InvalidateViewer(this);
  }
}

void TTBItemViewer::MouseUp(Integer X, Integer Y, bool MouseWasDownOnMenu) {
  TTBView* V = View();
  // Read before CancelCapture clears it. A toolbar button executes only if the press began on it,
  // whereas a menu item executes on any release over it, so press, drag and release works.
  const bool HadCapture = V->Capture();
  V->CancelCapture();
  if (V->Selected() == this && V->MouseOverSelected() && Item()->Enabled() &&
      !Item()->ItemStyle().Contains(tisClicksTransparent)) {
    if (Item()->ItemStyle().Contains(tisSubmenu) && !InButtonPart(X, Y)) {
      if (MouseWasDownOnMenu && TopLevel(V)) V->EndModal();
    } else if (HadCapture || !IsToolbarStyle()) {
      Execute(true);
    }
    return;
  }
  // A release that hits nothing usable ends the menu from the bar, but leaves a popup open.
  if (TopLevel(V)) V->EndModal();
}
