// Selection by the mouse and the keyboard, scrolling by dragging and by the
// wheel, and playing the slots as the frames of an animation.
#include <algorithm>

#include "browse/ziduzuvmview.h"
#include "platform/ui/windows/winuser.h"

namespace {
constexpr UINT_PTR kPlayTimer = 1;
// Each frame stays at least this long.
constexpr Integer kMinFrameMs = 10;
}  // namespace

// ---------------------------------------------------------------------------
// Selection by position

Integer TZiduzUvMView::ImageAtPos(Integer X, Integer Y) {
  if (FDisplayMode == mdSingle) return FPlayIndex;
  // The quotients only pick a candidate cell, since the cell pitch includes the border. With the
  // default border of 4 and cell height of 100, Y + FViewY = 250 gives row 250 / 104 = 2. The
  // rectangle test below rejects points that fall in the gaps.
  const Integer row = (Y + FViewY) / (FVertBorder + FThumbHeight);
  const Integer col = (X + FViewX) / (FHorizBorder + FThumbWidth);
  const Integer i = CellIndex(row, col);
  if (i >= GetImageCount()) return -1;
  // A negative cell index passes through as it is, so "no slot" can be a value other than -1.
  if (i < 0) return i;
  const TIEImageSlot* s = Slot(i);
  // Slot positions are in virtual pixels; subtracting the view origin makes them comparable with
  // the client point.
  const Integer x1 = s->Left - FViewX, y1 = s->Top - FViewY;
  if (X >= x1 && X < x1 + FThumbWidth && Y >= y1 && Y < y1 + FThumbHeight) return i;
  return -1;
}

// Ctrl or Shift raises FMultiSelecting for this call only, so both exits must put it back. A Shift
// range runs from FSelectedImage to the slot under the point, which is left out of the loops and
// selected last.
void TZiduzUvMView::SelectAtPos(Integer X, Integer Y, TShiftState Shift) {
  const bool wasMulti = FMultiSelecting;
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssShift)) FMultiSelecting = true;
  const Integer i = ImageAtPos(X, Y);
  if (i < 0) {
    FMultiSelecting = wasMulti;
    return;
  }
  if (FEnableMultiSelect && Shift.Contains(ssShift)) {
    const Integer s = FSelectedImage;
    if (FMultiSelectionOptions.Contains(iemoRegion)) {
      // The region is the rectangle spanned by the two slots, or by row 0, column 0 when nothing
      // is selected. From row 0, column 2 to row 2, column 1 it covers rows 0 to 2 of columns 1
      // and 2. The index check drops cells that hold no slot.
      const Integer sr = s >= 0 ? GetImageRow(s) : 0, sc = s >= 0 ? GetImageCol(s) : 0;
      const Integer ir = GetImageRow(i), ic = GetImageCol(i);
      for (Integer r = std::min(sr, ir); r <= std::max(sr, ir); ++r)
        for (Integer c = std::min(sc, ic); c <= std::max(sc, ic); ++c) {
          const Integer j = CellIndex(r, c);
          if (j != i && j >= 0 && j < GetImageCount() && !IsSelected(j)) SelectIndex(j);
        }
    } else {
      // In list order, going from 2 to 5 adds 3 and 4 here, and going from 5 to 2 adds 4 and 3.
      // With no selection the range starts at slot 0 and includes it.
      const Integer from = s < 0 ? 0 : s;
      const auto listed = [this](Integer j) {
        return std::find(FMultiSelected.begin(), FMultiSelected.end(), j) != FMultiSelected.end();
      };
      if (from < i) {
        for (Integer j = (s < 0 ? 0 : s + 1); j < i; ++j)
          if (!listed(j)) SelectIndex(j);
      } else {
        for (Integer j = from - 1; j > i; --j)
          if (!listed(j)) SelectIndex(j);
      }
    }
  }
  SelectIndex(i);
  if (FVisibleSelection) RefreshLayout(false);
  CallBitmapChangeHandlers();
  FMultiSelecting = wasMulti;
}

// ---------------------------------------------------------------------------
// Mouse

void TZiduzUvMView::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  // The flag covers a single press, which leaves the recorded press state untouched.
  if (FDoubleClickPress) {
    FDoubleClickPress = false;
    return;
  }
  if (CanFocus()) SetFocus();
  FPressX = X;
  FPressY = Y;
  FPressViewX = FViewX;
  FPressViewY = FViewY;
  FPressIndex = FLastDragIndex = ImageAtPos(X, Y);
  FPressMadeRange = false;
  // Must be cleared before anything below selects: MouseUp reads it to tell whether this press
  // already changed the selection.
  FSelectionChanged = false;
  FPressPending = true;
  if (FMultiSelectionOptions.Contains(iemoSelectOnMouseUp) || Button != mbLeft ||
      !FMouseInteract.Contains(mmiSelect))
    return;
  // The range is rebuilt from FAnchor, which stays where it was. With the anchor at 3, a Shift
  // press on 6 and then one on 4 ends with 3 to 4.
  if (Shift.Contains(ssShift) && FEnableMultiSelect) {
    const bool wasMulti = FMultiSelecting, wasKeep = FKeepSelection;
    FMultiSelecting = false;
    FKeepSelection = true;
    ClearSelection();
    if (FAnchor >= 0) SelectIndex(FAnchor);
    SelectAtPos(X, Y, Shift);
    FMultiSelecting = wasMulti;
    FKeepSelection = wasKeep;
    FPressMadeRange = true;
  } else if (FPressIndex >= 0 && IsSelected(FPressIndex)) {
    FAnchor = FPressIndex;  // settled at the release
  } else {
    // A press that hits no slot leaves a negative anchor, which the next Shift press skips.
    FAnchor = FPressIndex;
    SelectAtPos(X, Y, Shift);
  }
}

void TZiduzUvMView::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TIEView::MouseMove(Shift, X, Y);
  if (!FPressPending) return;
  if (FMouseInteract.Contains(mmiSelect) && FEnableMultiSelect) {
    const Integer i = ImageAtPos(X, Y);
    // Work is done only when the pointer reaches another slot; over a gap (-1) the current range
    // stays.
    if (i != -1 && i != FLastDragIndex) {
      FLastDragIndex = i;
      const bool wasMulti = FMultiSelecting, wasKeep = FKeepSelection;
      // Clearing and starting again from the pressed slot lets the range shrink: press on 2, drag
      // to 6, then back to 4, and 2 to 4 remain.
      FMultiSelecting = false;
      FKeepSelection = true;
      ClearSelection();
      if (FPressIndex >= 0) SelectIndex(FPressIndex);
      // A made-up Shift state sends SelectAtPos into its range branch whatever keys are held.
      TShiftState shift;
      shift.Include(ssShift);
      SelectAtPos(X, Y, shift);
      FMultiSelecting = wasMulti;
      FKeepSelection = wasKeep;
      FPressMadeRange = true;
    }
  }
  if (FMouseInteract.Contains(mmiScroll) && (X != FPressX || Y != FPressY)) {
    // Measured from the press, not from the last move, so steps don't add up. Pressed at X 200
    // with the view at 50, a move to 170 gives 50 + 200 - 170 = 80.
    SetViewXY(FPressViewX + FPressX - X, FPressViewY + FPressY - Y);
    DoViewChange(0);
  }
}

void TZiduzUvMView::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  if (!FPressPending) return;
  // Cleared before the button test, so releasing any button ends the drag.
  FPressPending = false;
  if (FPlaying || Button != mbLeft) return;
  if (FMouseInteract.Contains(mmiSelect)) {
    if (FMultiSelectionOptions.Contains(iemoSelectOnMouseUp)) {
      if (!FPressMadeRange) SelectAtPos(X, Y, Shift);
    } else if (!FSelectionChanged && !FPressMadeRange) {
      SelectAtPos(X, Y, Shift);
    }
  }
  if (FMouseInteract.Contains(mmiScroll)) SetViewXY(FPressViewX + FPressX - X, FPressViewY + FPressY - Y);
}

// ---------------------------------------------------------------------------
// Keys

void TZiduzUvMView::MoveSelection(Integer Direction) {
  const Integer count = GetImageCount();
  if (count == 0) return;
  Integer columns = FGridWidth;
  // Counts whole columns that fit: a client width of 524 with the defaults gives (524 - 4) / 104 =
  // 5.
  if (FGridWidth == -1) columns = (ClientWidth() - FHorizBorder) / (FHorizBorder + FThumbWidth);
  const Integer page = columns * ((ClientHeight() - FVertBorder) / (FVertBorder + FThumbHeight));
  const Integer s = FSelectedImage;
  // These helpers read FSelectedImage when called, not the earlier copy s, so they judge the slot
  // chosen by SelectImage.
  auto visible = [this] { return FSelectedImage >= 0 && GetImageVisibility(FSelectedImage) == 2; };
  auto cur = [this] { return Slot(FSelectedImage); };
  auto scrollUp = [&] {
    if (visible() || !cur()) return;
    SetViewY(cur()->Top - FVertBorder);
    if (!visible()) SetViewX(cur()->Left - FHorizBorder);
  };
  auto scrollDown = [&] {
    if (visible() || !cur()) return;
    // Brings the cell's bottom edge plus a border to the bottom of the client area: Top 420,
    // height 100, border 4 and client height 300 give 224. The horizontal origin moves only if
    // that was not enough.
    SetViewY(cur()->Top + FThumbHeight + FVertBorder - ClientHeight());
    if (!visible()) SetViewX(cur()->Left + FThumbWidth + FHorizBorder - ClientWidth());
  };
  switch (Direction) {
    case VK_LEFT:
      if (s < 0) return;
      SelectImage(s - 1);
      if (!visible() && cur()) SetViewXY(cur()->Left - FHorizBorder, cur()->Top - FVertBorder);
      break;
    case VK_RIGHT:
      SelectImage(s + 1);
      if (!visible() && cur())
        SetViewXY(cur()->Left + FThumbWidth + FHorizBorder - ClientWidth(),
                  cur()->Top + FThumbHeight + FVertBorder - ClientHeight());
      break;
    case VK_UP:
      if (s < 0) return;
      if (FGridWidth == 0)
        SelectImage(s - 1);
      else if (s - columns >= 0)
        SelectImage(s - columns);
      scrollUp();
      break;
    case VK_DOWN:
      if (FGridWidth == 0)
        SelectImage(s + 1);
      else if (s + columns < count)
        SelectImage(s + columns);
      scrollDown();
      break;
    case VK_HOME:
      SelectImage(0);
      if (!visible()) SetViewXY(0, 0);
      break;
    case VK_END:
      SelectImage(count - 1);
      scrollDown();
      break;
    case VK_NEXT:
      SelectImage(std::min(s + page, count - 1));
      scrollDown();
      break;
    case VK_PRIOR:
      if (s < 0) return;
      SelectImage(std::max(s - page, 0));
      scrollUp();
      break;
    default: break;
  }
}

void TZiduzUvMView::KeyDown(Word& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  if (FPlaying || !FKeyInteract.Contains(mkiMoveSelected)) return;
  // The Windows key codes from VK_PRIOR to VK_DOWN are consecutive and are exactly the eight keys
  // MoveSelection handles.
  if (Key < VK_PRIOR || Key > VK_DOWN) return;
  const bool wasMulti = FMultiSelecting, wasKeep = FKeepSelection;
  if (FEnableMultiSelect && (Shift.Contains(ssCtrl) || Shift.Contains(ssShift))) {
    FMultiSelecting = true;
    FKeepSelection = true;
  }
  MoveSelection(Key);
  DoViewChange(0);
  FMultiSelecting = wasMulti;
  FKeepSelection = wasKeep;
  RefreshLayout(false);
}

// ---------------------------------------------------------------------------
// Playing

void TZiduzUvMView::SetPlaying(bool Value) {
  if (Value == FPlaying) return;
  // Nothing to play: the grid stays as it is (display mode, selection),
  // and a later start with slots plays them.
  if (Value && GetImageCount() == 0) return;
  if (Value) {
    // Both values must be saved first, because DeselectAll and PlayStep change them.
    FSavedDisplayMode = FDisplayMode;
    FSavedSelected = FSelectedImage;
    DeselectAll();
    FPlaying = true;
    PlayStep();
  } else {
    // With FPlaying already false, PlayStep just stops the timer and arms no new one.
    FPlaying = false;
    PlayStep();
    FDisplayMode = FSavedDisplayMode;
    Update();
    SelectImage(FSavedSelected);
  }
}

// Shows one frame and arms the timer for the next, with a fresh delay each time. FPlayRunning
// keeps a handler or repaint called from here from starting a nested step.
void TZiduzUvMView::PlayStep() {
  if (FPlayRunning || FDestroying) return;
  FPlayRunning = true;
  if (FTimerArmed) {
    if (HandleAllocated()) KillTimer(Handle(), kPlayTimer);
    FTimerArmed = false;
  }
  if (FPlaying) {
    if (GetImageCount() == 0) {
      // The slots went while playing: playing ends as a stop ends it.
      FPlayIndex = 0;
      // Cleared before the early return; left set, it would block every later step.
      FPlayRunning = false;
      SetPlaying(false);
      return;
    }
    if (FDisplayMode != mdSingle) {
      FDisplayMode = mdSingle;
      Update();
    }
    // Slots may have been removed since the last step.
    FPlayIndex = std::min(FPlayIndex, GetImageCount() - 1);
    // Kept apart because FPlayIndex moves on before the delay of this frame is read.
    const Integer shown = FPlayIndex;
    if (OnPlayFrame) OnPlayFrame(this, shown);
    // A synchronous repaint on this thread.
    if (HandleAllocated()) {
      Invalidate();
      UpdateWindow(Handle());
    }
    // The change handlers run once per round, at the last frame, after the index has gone back to
    // 0.
    if (shown == GetImageCount() - 1) {
      FPlayIndex = 0;
      CallBitmapChangeHandlers();
    } else {
      ++FPlayIndex;
    }
    // A slot with the default delay of 0 is held for 10 ms, one with 40 for 40 ms.
    const UINT ms = static_cast<UINT>(std::max(GetImageDelay(shown), kMinFrameMs));
    if (FArmTimer)
      FArmTimer(ms);
    else if (HandleAllocated())
      SetTimer(Handle(), kPlayTimer, ms, nullptr);
    FTimerArmed = true;
  }
  FPlayRunning = false;
}
