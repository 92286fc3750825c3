// The geometry of one step of a bar drag.
#include "controls/toolbar/tbdockdrag.h"

#include <algorithm>
#include <cstdlib>

// Storing the size less one, and at least 1, lets a grab on the last pixel scale to exactly the
// far edge and keeps the MulDiv divisors from being zero.
TTBDragGrab TTBDragGrab::Make(const TPoint& Grab, Integer OuterWidth, Integer OuterHeight) {
  return {Grab, TPoint(std::max<Integer>(OuterWidth - 1, 1), std::max<Integer>(OuterHeight - 1, 1))};
}

TRect DragRectFor(const TPoint& Pointer, const TTBDragGrab& G, const TPoint& Size) {
  // The pointer keeps its relative place when the size changes: grabbed at 50 with StartSize 100,
  // a 41 wide bar starts 40 * 50 / 100 = 20 left of the pointer.
  Integer Left = Pointer.X - MulDiv(Size.X - 1, G.Grab.X, G.StartSize.X);
  Integer Top = Pointer.Y - MulDiv(Size.Y - 1, G.Grab.Y, G.StartSize.Y);
  return Bounds(Left, Top, Size.X, Size.Y);
}

bool DockAcceptsPointer(const TRect& DockScreenRect, bool VerticalDock, const TRect& BarRect, const TPoint& Pointer,
                        const TTBDragGrab& G) {
  TRect R = DockScreenRect;
  InflateRect(R, 3, 3);
  // The 25 pixels of slack are split by the grab point: a bar held at its left edge gets all 25
  // left of the dock and none right of it.
  const Integer Sx = MulDiv(25, G.Grab.X, G.StartSize.X);
  if (!(R.Left - (25 - Sx) <= Pointer.X && Pointer.X < R.Right + Sx)) return false;
  if (VerticalDock && !(R.Top <= Pointer.Y && Pointer.Y < R.Bottom)) return false;
  const Integer Sy = MulDiv(25, G.Grab.Y, G.StartSize.Y);
  if (!(R.Top - (25 - Sy) <= Pointer.Y && Pointer.Y < R.Bottom + Sy)) return false;
  TRect Overlap;
  return IntersectRect(Overlap, R, BarRect);
}

Integer FindRow(const std::vector<TTBRowInfo>& Rows, Integer Cross, bool BarFullSize, bool& NewRow) {
  Integer Offset = 0;
  for (size_t Row = 0; Row < Rows.size(); ++Row) {
    const Integer C = Rows[Row].Thickness;
    if (C <= 0) continue;
    const bool Full = BarFullSize || Rows[Row].FullSize;
    // With thickness 26 the quarter is 6: offsets 0 to 5 ask for a new row here, 6 to 19 join this
    // one, and 20 to 25 fall through to the next non-empty row as a new row, or past the end.
    // Full-size rows cannot be joined, so they split at the middle.
    const Integer Half = Full ? C / 2 : C / 4;
    if (Cross < Offset + Half) {
      NewRow = true;
      return static_cast<Integer>(Row);
    }
    if (!Full && Cross < Offset + C - Half) {
      NewRow = false;
      return static_cast<Integer>(Row);
    }
    Offset += C;
  }
  NewRow = false;
  return static_cast<Integer>(Rows.size());
}

bool SlideModeStarts(const TPoint& DragStart, const TPoint& Pointer, bool VerticalDock) {
  return (VerticalDock ? std::abs(Pointer.Y - DragStart.Y) : std::abs(Pointer.X - DragStart.X)) >= 10;
}

TRect KeepFloatingRectReachable(const TRect& R, const TRect& WorkArea, Integer Border, Integer TopFrame) {
  TRect A = WorkArea;
  InflateRect(A, -(Border + 4), -(Border + 4));
  TRect Out = R;
  if (Out.Bottom <= A.Top) OffsetRect(Out, 0, A.Top - Out.Bottom + 1);
  if (Out.Top >= A.Bottom) OffsetRect(Out, 0, A.Bottom - 1 - Out.Top);
  if (Out.Right <= A.Left) OffsetRect(Out, A.Left - Out.Right + 1, 0);
  if (Out.Left >= A.Right) OffsetRect(Out, A.Right - 1 - Out.Left, 0);
  // Checked last because the shift down from above leaves just one pixel row inside the reduced
  // area, with the top edge still out of reach.
  const Integer HighestTop = WorkArea.Top - TopFrame + 4;
  if (Out.Top < HighestTop) OffsetRect(Out, 0, HighestTop - Out.Top);
  return Out;
}
