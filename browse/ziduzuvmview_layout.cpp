// Where the grid's cells lie, how the view origin stays in range, and how the
// scroll bars follow the cells' extent and the origin (a fixed 0..65535 range
// whose unit follows the extent).
#include <algorithm>
#include <cmath>

#include "browse/ziduzuvmview.h"
#include "imaging/core/base/ieplatformhelpers.h"
#include "platform/ui/windows/winuser.h"

namespace {

// The top position still fits the 16 bits that a scroll message carries, so ScrollMessage can read
// the thumb position straight from WParam.
constexpr Integer kScrollRangeMax = 65535;
constexpr double kScrollUnits = 65536.0;
constexpr Integer kMaxRefreshPasses = 9;

bool AllowsHorizontal(TScrollStyle S) { return S == ssHorizontal || S == ssBoth; }
bool AllowsVertical(TScrollStyle S) { return S == ssVertical || S == ssBoth; }

// Turns an origin in pixels into a bar position. The negated test also catches NaN, so a unit that
// was never set gives 0 instead of a bad division.
Integer ScrollPosition(Integer Origin, double Unit) {
  if (!(Unit > 0)) return 0;
  return static_cast<Integer>(std::clamp(std::trunc(Origin / Unit), 0.0, double(kScrollRangeMax)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout

void TZiduzUvMView::LayoutThumbnails() {
  std::lock_guard lock(FLock);
  // The size is copied under the lock so that IsSlotShownLocked can run on the loader thread
  // without asking the window.
  FShownWidth = Width();
  FShownHeight = Height();
  Integer columns = FGridWidth;
  // With -1 as many whole columns as fit are used: client 500, border 4 and cell 100 give (500 -
  // 4) / 104 = 4.
  if (FGridWidth == -1) columns = (ClientWidth() - FHorizBorder) / (FHorizBorder + FThumbWidth);
  FExtentX = FExtentY = 0;
  Integer c = 0, r = 0;
  for (auto& s : FSlots) {
    s->Left = c * (FThumbWidth + FHorizBorder);
    s->Top = r * (FThumbHeight + FVertBorder);
    // Only grid mode has a border before the first column and row; the other modes start at 0.
    if (FDisplayMode == mdGrid) {
      s->Left += FHorizBorder;
      s->Top += FVertBorder;
    }
    s->Row = r;
    s->Column = c;
    FExtentX = std::max(FExtentX, s->Left);
    FExtentY = std::max(FExtentY, s->Top);
    ++c;
    // Single mode stacks every cell at row 0, column 0, so the extent stays that of one cell.
    if (FDisplayMode == mdSingle) {
      c = r = 0;
    } else if (c == columns) {
      // c is at least 1 at the test above, so a column count of 0 never wraps and all cells stay
      // on one row.
      c = 0;
      ++r;
    }
  }
  // Until here the extents hold the largest left and top. Four columns of 100 with border 4 in
  // grid mode end at 316 + 104 = 420. Without slots the extent is still one cell.
  FExtentX += FThumbWidth + FHorizBorder;
  FExtentY += FThumbHeight + FVertBorder;
}

// Must count columns exactly as LayoutThumbnails does, or a row and column would name another cell
// than the one drawn there. The result is not checked against the number of slots.
Integer TZiduzUvMView::CellIndex(Integer Row, Integer Col) {
  Integer columns = FGridWidth;
  if (FGridWidth == -1) columns = (ClientWidth() - FHorizBorder) / (FHorizBorder + FThumbWidth);
  return Col + Row * columns;
}

// Combines the extent of the last layout with the current client size, so the layout must be up to
// date. An extent of 420 in a client of 300 gives 120; a grid that fits gives 0.
void TZiduzUvMView::GetMaxViewXY(Integer& MaxX, Integer& MaxY) {
  MaxX = std::max(FExtentX - ClientWidth(), 0);
  MaxY = std::max(FExtentY - ClientHeight(), 0);
}

// ---------------------------------------------------------------------------
// Origin

void TZiduzUvMView::SetViewXY(Integer X, Integer Y) {
  if (X == FViewX && Y == FViewY) return;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  {
    std::lock_guard lock(FLock);  // the loader thread reads the origin
    FViewX = std::clamp(X, 0, mx);
    FViewY = std::clamp(Y, 0, my);
  }
  Invalidate();
  // Without a window the origin is still kept; SetupScrollBar reads it when the bars are set up.
  if (!HandleAllocated()) return;
  if (AllowsHorizontal(FScrollBars))
    IESetScrollPos(Handle(), SB_HORZ, ScrollPosition(FViewX, FScaleX), true, FFlatScrollBars);
  if (AllowsVertical(FScrollBars))
    IESetScrollPos(Handle(), SB_VERT, ScrollPosition(FViewY, FScaleY), true, FFlatScrollBars);
}

void TZiduzUvMView::SetViewX(Integer X) { SetViewXY(X, FViewY); }
void TZiduzUvMView::SetViewY(Integer Y) { SetViewXY(FViewX, Y); }

// Tests against the whole control and counts a cell that merely touches the left or top edge: left
// 0, width 100 and origin 100 give x2 = 0, which is visible here but 0 in GetImageVisibility.
bool TZiduzUvMView::IsImageVisible(Integer idx) {
  const TIEImageSlot* s = Slot(idx);
  if (!s) return false;
  const Integer x1 = s->Left - FViewX, y1 = s->Top - FViewY;
  const Integer x2 = x1 + FThumbWidth, y2 = y1 + FThumbHeight;
  return x1 <= Width() - 1 && x2 >= 0 && y1 <= Height() - 1 && y2 >= 0;
}

// Same test as IsImageVisible, but on the size saved by the last layout. The caller holds FLock,
// since slots, origin and saved size may change on the grid's thread.
bool TZiduzUvMView::IsSlotShownLocked(Integer idx) {
  const TIEImageSlot* s = Slot(idx);
  if (!s) return false;
  const Integer x1 = s->Left - FViewX, y1 = s->Top - FViewY;
  const Integer x2 = x1 + FThumbWidth, y2 = y1 + FThumbHeight;
  return x1 <= FShownWidth - 1 && x2 >= 0 && y1 <= FShownHeight - 1 && y2 >= 0;
}

// Returns 2 for a cell wholly inside the client area, 1 for one partly inside, and 0 for one
// outside or a missing slot.
Integer TZiduzUvMView::GetImageVisibility(Integer idx) {
  const TIEImageSlot* s = Slot(idx);
  if (!s) return 0;
  const Integer x1 = s->Left - FViewX, y1 = s->Top - FViewY;
  const Integer x2 = x1 + FThumbWidth, y2 = y1 + FThumbHeight;
  const Integer cw = ClientWidth(), ch = ClientHeight();
  if (x1 >= 0 && y1 >= 0 && x2 <= cw && y2 <= ch) return 2;
  if (x2 > 0 && y2 > 0 && x1 < cw && y1 < ch) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Refresh

bool TZiduzUvMView::RefreshAllowed() {
  // FRefreshing stops recursion: showing or hiding a bar resizes the client, and the WM_SIZE that
  // follows calls RefreshLayout again.
  if (FLockPaint > 0 || FRefreshing || FDestroying || !HandleAllocated()) return false;
  const TComponentState s = ComponentState();
  TComponentState designing;
  designing.Include(csDesigning);
  TComponentState freeNotification;
  freeNotification.Include(csFreeNotification);
  // The state must be empty or hold exactly one of the two flags; both together are refused as
  // well.
  if (!s.Empty() && !(s == designing) && !(s == freeNotification)) return false;
  return HasParentWindow();
}

void TZiduzUvMView::SetupScrollBar(Integer Bar, Integer MaxOrigin) {
  const bool horz = Bar == SB_HORZ;
  bool& shown = horz ? FHBarShown : FVBarShown;
  if (MaxOrigin <= 0) {
    IEShowScrollBar(Handle(), Bar, false, FFlatScrollBars);
    shown = false;
    return;
  }
  const Integer client = horz ? ClientWidth() : ClientHeight();
  double& f = horz ? FScaleX : FScaleY;
  // Pixels per bar position, kept in the field for SetViewXY and ScrollMessage. Client 500 and
  // MaxOrigin 1500 give 1999 / 65536, about 0.0305, hence a page of 16392 and position 49176 for
  // origin 1500.
  f = (double(client) + MaxOrigin - 1) / kScrollUnits;
  const Integer page = static_cast<Integer>(std::trunc(client / f));
  const Integer pos = ScrollPosition(horz ? FViewX : FViewY, f);
  IESetScrollInfo(Handle(), Bar, 0, kScrollRangeMax, page, pos, true, FFlatScrollBars);
  IEEnableScrollBar(Handle(), Bar, ESB_ENABLE_BOTH, FFlatScrollBars);
  IEShowScrollBar(Handle(), Bar, true, FFlatScrollBars);
  shown = true;
}

void TZiduzUvMView::RefreshLayout(bool DropThumbnails) {
  if (!RefreshAllowed()) return;
  if (!ComponentState().Contains(csDesigning)) {
    FRefreshing = true;
    if (DropThumbnails) DropAllThumbnails();
    LayoutThumbnails();
    // A bar changes the client size, which can change the columns, the extent and so the need for
    // a bar. The limit ends the loop if this never settles.
    for (Integer pass = 0; pass < kMaxRefreshPasses; ++pass) {
      const Integer cw = ClientWidth(), ch = ClientHeight();
      Integer mx, my;
      GetMaxViewXY(mx, my);
      // The extent may have shrunk since the origin was set, so the origin is pulled back before
      // the bars take their positions from it.
      const Integer nx = std::clamp(FViewX, 0, mx), ny = std::clamp(FViewY, 0, my);
      if (nx != FViewX || ny != FViewY) {
        {
          std::lock_guard lock(FLock);
          FViewX = nx;
          FViewY = ny;
        }
        DoViewChange(0);
      }
      try {
        if (AllowsHorizontal(FScrollBars)) SetupScrollBar(SB_HORZ, mx);
        if (AllowsVertical(FScrollBars)) SetupScrollBar(SB_VERT, my);
      } catch (...) {
        // A bar that cannot be set up leaves the layout as it is.
      }
      if (ClientWidth() == cw && ClientHeight() == ch) break;
      // A bar came or went: the cells are placed again for the new client,
      // or with GridWidth -1 the last column would be cut and clicks would
      // count the columns differently from the cells drawn.
      LayoutThumbnails();
    }
    // FRefreshing is still set, so a handler that calls RefreshLayout returns at once.
    CallBitmapChangeHandlers();
    FRefreshing = false;
  }
  Invalidate();
  RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_INVALIDATE);
}

// ---------------------------------------------------------------------------
// Scroll bars

void TZiduzUvMView::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  if (!HandleAllocated() || !HasParentWindow()) return;
  // RefreshLayout touches only the bars that the style allows, so a bar no longer allowed has to
  // be hidden here.
  if (!AllowsVertical(Value)) {
    IEShowScrollBar(Handle(), SB_VERT, false, FFlatScrollBars);
    FVBarShown = false;
  }
  if (!AllowsHorizontal(Value)) {
    IEShowScrollBar(Handle(), SB_HORZ, false, FFlatScrollBars);
    FHBarShown = false;
  }
  RefreshLayout(false);
}

void TZiduzUvMView::SetFlatScrollBars(bool Value) {
  if (Value == FFlatScrollBars) return;
  FFlatScrollBars = Value;
  if (!HandleAllocated()) return;
  if (!Value) {
    UninitializeFlatSB(Handle());
    return;
  }
  SetScrollRange(Handle(), SB_HORZ, 0, kScrollRangeMax, FALSE);
  SetScrollRange(Handle(), SB_VERT, 0, kScrollRangeMax, FALSE);
  InitializeFlatSB(Handle());
  FlatSB_ShowScrollBar(Handle(), SB_BOTH, TRUE);
}

void TZiduzUvMView::ScrollMessage(TMessage& M, bool Vertical) {
  const WORD code = LOWORD(M.WParam);
  const WORD pos = HIWORD(M.WParam);
  const TIEScrollBarParams* p = Vertical ? FVScrollBarParams.get() : FHScrollBarParams.get();
  const Integer origin = Vertical ? FViewY : FViewX;
  const Integer pitch = Vertical ? FThumbHeight + FVertBorder : FThumbWidth + FHorizBorder;
  const Integer client = Vertical ? ClientHeight() : ClientWidth();
  const double f = Vertical ? FScaleY : FScaleX;
  Integer mx, my;
  GetMaxViewXY(mx, my);
  Integer v = origin;
  // Steps may leave the range, as SetViewXY clamps them. A LineStep of -1 means one cell with its
  // border, a PageStep of -1 one client length.
  switch (code) {
    case SB_LINEUP: v = origin - (p->LineStep == -1 ? pitch : p->LineStep); break;
    case SB_LINEDOWN: v = origin + (p->LineStep == -1 ? pitch : p->LineStep); break;
    case SB_PAGEUP: v = origin - (p->PageStep == -1 ? client : p->PageStep); break;
    case SB_PAGEDOWN: v = origin + (p->PageStep == -1 ? client : p->PageStep); break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = Vertical ? my : mx; break;
    case SB_THUMBTRACK:
      // Without tracking the view stays put during the drag and moves on SB_THUMBPOSITION.
      if (!p->Tracking) return;
      // Reverses ScrollPosition: with the unit 1999 / 65536, position 32768 gives 999.5, cut to
      // 999.
      v = static_cast<Integer>(std::trunc(pos * f));
      break;
    case SB_THUMBPOSITION: v = static_cast<Integer>(std::trunc(pos * f)); break;
    // Other codes, such as the end of scrolling, keep the origin, yet DoViewChange still runs.
    default: break;
  }
  if (Vertical)
    SetViewY(v);
  else
    SetViewX(v);
  DoViewChange(0);
}

// ---------------------------------------------------------------------------
// Messages

void TZiduzUvMView::WndProc(TMessage& M) {
  // User input opens the event gate for as long as it is handled.
  const bool input = (M.Msg >= WM_MOUSEFIRST && M.Msg <= WM_MOUSELAST) || M.Msg == WM_KEYDOWN ||
                     M.Msg == WM_VSCROLL || M.Msg == WM_HSCROLL;
  if (input) ++FGate;
  // The destructor lowers the gate on every way out, including the early returns and exceptions.
  struct TClose {
    TZiduzUvMView* V;
    bool On;
    ~TClose() {
      if (On) --V->FGate;
    }
  } close{this, input};
  switch (M.Msg) {
    case WM_ERASEBKGND: M.Result = 0; return;
    // Posted by RunLoader. One message can stand for several results, as no further one is posted
    // until StoreLoadResults has taken the list.
    case IEM_MVIEW_LOADED: StoreLoadResults(); return;
    case WM_TIMER:
      if (M.WParam == 1) {
        PlayStep();
        return;
      }
      break;
    // The press that a double click makes selects nothing again.
    case WM_LBUTTONDBLCLK: FDoubleClickPress = true; break;
    default: break;
  }
  // Messages that returned above never reach the base class; for the rest, the grid acts after it.
  TIEView::WndProc(M);
  switch (M.Msg) {
    case WM_SIZE: RefreshLayout(false); break;
    case WM_VSCROLL: ScrollMessage(M, true); break;
    case WM_HSCROLL: ScrollMessage(M, false); break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_MOUSEWHEEL: {
      // One row pitch per message: up for a positive delta.
      const auto delta = static_cast<short>(HIWORD(M.WParam));
      const Integer pitch = FThumbHeight + FVertBorder;
      SetViewY(delta > 0 ? FViewY - pitch : FViewY + pitch);
      DoViewChange(0);
      break;
    }
    // Handled after the base class, so the result written here is the one that stands.
    case CM_WANTSPECIALKEY:
      // Page, end, home and arrow keys reach the grid inside dialogs.
      if (M.WParam >= 33 && M.WParam <= 40) M.Result = 1;
      break;
    default: break;
  }
}
