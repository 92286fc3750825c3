// The selection of the single-image view: the polygon that gestures edit,
// the mask every image operation consults, the commands between them, the
// geometry of rectangle, ellipse, grip and wand selections, and the
// selection record with the view's stack of saved selections.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/core/base/ielists.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/core/kernels/iemagicwand.h"
#include "imaging/view/iestreamio.h"
#include "imaging/view/ziduzuvview.h"

namespace {

bool IsSeparator(const TPoint& P) { return P.X == IEPolygonSeparator; }

}  // namespace

// ---------------------------------------------------------------------------
// Polygon records

Integer TZiduzUvView::SelToBitmapX(Integer X) {
  // Selection input may be in image pixels or in client coordinates, but polygon and mask hold
  // image pixels. Input therefore has to pass through here once, and stored points must not.
  return FSelectionBase == iesbBitmap ? X : GetCurrentLayer()->ClientToBitmapX(X);
}

Integer TZiduzUvView::SelToBitmapY(Integer Y) {
  return FSelectionBase == iesbBitmap ? Y : GetCurrentLayer()->ClientToBitmapY(Y);
}

void TZiduzUvView::PaintSelectionChange() {
  // A request made under a paint lock is dropped here, not remembered.
  if (FPaintLockCount > 0) return;
  if (HandleAllocated() && HasParentWindow()) Invalidate();
}

// The box is built from the second point on and then only widened, so it spans all sub-polygons.
// Points may arrive in any direction; right and bottom are taken as exclusive by the code that
// reads the box.
void TZiduzUvView::AddPolygonPoint(TIESelectionPolygon* Rec, Integer X, Integer Y) {
  Rec->Points.push_back(TPoint(X, Y));
  const size_t n = Rec->Points.size();
  if (n == 2) {
    const TPoint a = Rec->Points[0];
    Rec->BoxX1 = std::min(a.X, X);
    Rec->BoxY1 = std::min(a.Y, Y);
    Rec->BoxX2 = std::max(a.X, X);
    Rec->BoxY2 = std::max(a.Y, Y);
  } else if (n >= 3) {
    Rec->BoxX1 = std::min(Rec->BoxX1, X);
    Rec->BoxY1 = std::min(Rec->BoxY1, Y);
    Rec->BoxX2 = std::max(Rec->BoxX2, X);
    Rec->BoxY2 = std::max(Rec->BoxY2, Y);
  }
  FSelected = true;
}

void TZiduzUvView::AddPolygonBreak(TIESelectionPolygon* Rec) {
  // A second break in a row adds nothing, so no empty sub-polygon arises between two separators.
  if (!Rec->Points.empty() && IsSeparator(Rec->Points.back())) return;
  Rec->Points.push_back(TPoint(IEPolygonSeparator, IEPolygonSeparator));
}

// Only the points go. The box and FSelected keep their values, so a caller that ends the selection
// must reset FSelected itself.
void TZiduzUvView::ClearPolygon(TIESelectionPolygon* Rec) {
  Rec->Points.clear();
  Rec->Points.shrink_to_fit();
  PaintSelectionChange();
}

// Shift drags use this to take back the shape that the previous mouse move added. A B, separator,
// C D becomes A B; without a separator the whole polygon goes.
void TZiduzUvView::RemoveLastSubPolygon(TIESelectionPolygon* Rec) {
  auto& p = Rec->Points;
  size_t i = p.size();
  while (i > 0 && !IsSeparator(p[i - 1])) --i;
  // i is just past the last separator (or 0): the separator goes too.
  p.resize(i > 0 ? i - 1 : 0);
  if (p.empty())
    ClearPolygon(Rec);
  else
    PaintSelectionChange();
}

// Separators left at the end go with the point, so the list ends in a real point or is empty.
// Nothing is repainted here.
void TZiduzUvView::RemoveLastPolygonPoint(TIESelectionPolygon* Rec) {
  auto& p = Rec->Points;
  if (!p.empty()) p.pop_back();
  while (!p.empty() && IsSeparator(p.back())) p.pop_back();
}

// Without Cut the shift is shortened until the box fits the picture, so the shape is kept. With
// Cut the shape may cross the border and its points are pressed onto it: with W = 100, a box of
// 80..95 moved by 10 becomes 90..100.
void TZiduzUvView::TranslatePolygon(TIESelectionPolygon* Rec, Integer DX, Integer DY, Integer W, Integer H,
                                    bool Cut) {
  if (DX == 0 && DY == 0) return;
  PaintSelectionChange();
  // Coordinates from a stored selection may lie anywhere in the integer
  // range: the sums are taken in 64 bits, so a shift never wraps.
  int64_t dx = DX, dy = DY;
  // Shortens the shift to what the picture allows. A box from 10 to 30 asked to move by -25 moves
  // by -10; in a width of 100, a box ending at 90 asked to move by 20 moves by 10.
  auto limit = [](int64_t& d, int64_t lo, int64_t hi, int64_t size) {
    if (lo + d < 0) d = -lo;
    if (hi + d >= size) d = size - hi;
  };
  auto outside = [&](int64_t x, int64_t y) {
    return Rec->BoxX1 + x >= W || Rec->BoxY1 + y >= H || Rec->BoxX2 + x <= 0 || Rec->BoxY2 + y <= 0;
  };
  if (!Cut) {
    limit(dx, Rec->BoxX1, Rec->BoxX2, W);
    limit(dy, Rec->BoxY1, Rec->BoxY2, H);
    // A box that still shares no pixel with the picture after limiting stays where it is.
    if (outside(dx, dy)) return;
  } else {
    // Even with Cut the selection must not leave the picture altogether: a shift that would carry
    // it wholly past a border is limited like an uncut one.
    if (Rec->BoxX1 + dx >= W || Rec->BoxX2 + dx <= 0) limit(dx, Rec->BoxX1, Rec->BoxX2, W);
    if (Rec->BoxY1 + dy >= H || Rec->BoxY2 + dy <= 0) limit(dy, Rec->BoxY1, Rec->BoxY2, H);
  }
  // The upper bound is the size itself, not the last pixel, because right and bottom coordinates
  // are exclusive.
  auto place = [](Integer v, int64_t d, Integer size) {
    return Integer(std::clamp<int64_t>(int64_t(v) + d, 0, std::max(size, 0)));
  };
  Rec->BoxX1 = place(Rec->BoxX1, dx, W);
  Rec->BoxX2 = place(Rec->BoxX2, dx, W);
  Rec->BoxY1 = place(Rec->BoxY1, dy, H);
  Rec->BoxY2 = place(Rec->BoxY2, dy, H);
  for (TPoint& p : Rec->Points) {
    // Separators are markers, not positions; shifting one would turn it into a point and join two
    // sub-polygons.
    if (IsSeparator(p)) continue;
    p.X = place(p.X, dx, W);
    p.Y = place(p.Y, dy, H);
  }
}

// The sides must alternate between vertical and horizontal, the closing one included, and each
// must have a length. Either direction round the rectangle passes, and the first side decides
// which kind is expected next.
bool TZiduzUvView::IsRectPolygon(const TPoint* Points, Integer Count) {
  if (Count != 4) return false;
  bool vertical = Points[0].X == Points[1].X;
  for (Integer i = 0; i < 4; ++i) {
    const TPoint a = Points[i], b = Points[(i + 1) % 4];
    if (IsSeparator(a)) return false;
    const bool ok = vertical ? (a.X == b.X && a.Y != b.Y) : (a.Y == b.Y && a.X != b.X);
    if (!ok) return false;
    vertical = !vertical;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Selection commands

void TZiduzUvView::Select(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer Op) {
  SelectRectangle(X1, Y1, X2, Y2, Op, false, false);
  // EndSelection adds to what the mask holds, so a replacing selection needs it empty, also when
  // SelectRectangle returned early for a rectangle without area.
  if (Op == 0) FSelectionMask->Clear();
  EndSelection();
  if (!FIsNavigator) FBackBufferDirty = true;
  PaintSelectionChange();
}

// Builds the polygon only; EndSelection later fills it into the mask. Op 1 appends a sub-polygon
// to existing points, and Op 0 replaces the points and empties the mask. Any other value replaces
// the points but leaves the mask alone.
void TZiduzUvView::SelectRectangle(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer Op, bool Square,
                                   bool KeepInside) {
  if (X1 == X2 || Y1 == Y2) return;
  X1 = SelToBitmapX(X1);
  Y1 = SelToBitmapY(Y1);
  X2 = SelToBitmapX(X2);
  Y2 = SelToBitmapY(Y2);
  FSelected = true;
  if (Op == 1 && !FCurrentPolygon->Points.empty())
    AddPolygonBreak(FCurrentPolygon);
  else
    ClearPolygon(FCurrentPolygon);
  if (Op == 0) FSelectionMask->Clear();
  const Integer w = FIEBitmap->Width(), h = FIEBitmap->Height();
  const double r = FSelectionAspectRatio;
  // With ratio -1 a square is made on request, its height taken from the width: (10,20) with X2 =
  // 40 gives Y2 = 50, whatever Y2 was.
  if (Square && r == -1) {
    Y2 = static_cast<Integer>(Round(double(X2) + Y1 - X1));
  } else if (r > 0) {
    // A positive ratio is height over width. With r = 0.5, h = 100, first corner (10,50) and X2 =
    // 130, Y2 becomes 110, which is too low, so X2 is cut back to 108. Unless KeepInside shifts
    // the rectangle, the clamp below then brings Y2 to 100.
    Y2 = static_cast<Integer>(Round(r * (double(X2) - X1))) + Y1;
    if (Y2 >= h)
      X2 = static_cast<Integer>(Round((double(h) - Y1 - 1 + X1 * r) / r));
    else if (Y2 < 0)
      X2 = static_cast<Integer>(Round((X1 * r - Y1) / r));
  }
  if (KeepInside) {
    // Shifted whole into the picture; the second corner is exclusive, so it
    // may lie on the width and height themselves.
    if (X1 < 0) { X2 -= X1; X1 = 0; }
    if (Y1 < 0) { Y2 -= Y1; Y1 = 0; }
    // With w = 100, a rectangle of 90..110 becomes 80..100 and keeps its width of 20.
    if (X2 > w) { X1 -= X2 - w; X2 = w; }
    if (Y2 > h) { Y1 -= Y2 - h; Y2 = h; }
  }
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // The first corner is a pixel of the picture, the second lies one past the last pixel. The
  // different limits leave at least one column and row: 120..150 in a width of 100 becomes
  // 99..100.
  X1 = std::clamp(X1, 0, std::max(w - 1, 0));
  Y1 = std::clamp(Y1, 0, std::max(h - 1, 0));
  X2 = std::clamp(X2, 0, std::max(w, 0));
  Y2 = std::clamp(Y2, 0, std::max(h, 0));
  // The order top left, top right, bottom right, bottom left matters: DrawSelectionOutline takes
  // points 0 and 2 as opposite corners, and FindSelectionGrip turns the index into a grip.
  AddPolygonPoint(FCurrentPolygon, X1, Y1);
  AddPolygonPoint(FCurrentPolygon, X2, Y1);
  AddPolygonPoint(FCurrentPolygon, X2, Y2);
  AddPolygonPoint(FCurrentPolygon, X1, Y2);
  ShowOutline(true);
}

// Only the polygon grows here. The mask takes no notice until EndSelection or EndPolygonSelection
// fills it.
void TZiduzUvView::AddSelectionPoint(Integer X, Integer Y) {
  X = std::clamp(SelToBitmapX(X), 0, std::max(FIEBitmap->Width(), 0));
  Y = std::clamp(SelToBitmapY(Y), 0, std::max(FIEBitmap->Height(), 0));
  AddPolygonPoint(FCurrentPolygon, X, Y);
  ShowOutline(true);
  FBackBufferDirty = true;
  PaintSelectionChange();
}

// Turns the polygon into mask pixels on top of those already there; callers that replace a
// selection empty the mask first. If no pixel is set in the end, the polygon goes too, so polygon,
// mask and FSelected agree.
void TZiduzUvView::EndSelection() {
  const auto& p = FCurrentPolygon->Points;
  if (!p.empty()) FSelectionMask->FillPolygons(1, p.data(), static_cast<Integer>(p.size()));
  // The fill widens the box by the polygon's points, whose right and bottom
  // are exclusive: the box is the one of the pixels actually set.
  FSelectionMask->SyncRect();
  if (FSelectionMask->IsEmpty()) {
    FSelected = false;
    ClearPolygon(FCurrentPolygon);
  }
}

void TZiduzUvView::Deselect() {
  if (FSelected) {
    FSelected = false;
    HideOutline(true);
  }
  ClearPolygon(FCurrentPolygon);
  FSelectionMask->Clear();
  FSelected = false;
  // GetSelectionX1 and its siblings read the polygon's box while one of these gestures runs, so
  // the flags have to fall together with the selection.
  FPolygonSelecting = FLassoSelecting = FRectSelecting = FCircleSelecting = FRectMoving = false;
  FMovingSelection = -1;
  // The reason is set before Update because UpdateNavigator runs the navigator's own Update only
  // for urNone; a changed selection does not change the picture.
  FUpdateReason = urSelection;
  Update();
}

void TZiduzUvView::InvertSelection() {
  // The Full flag is refreshed first because the test relies on it: inverting a full mask leaves
  // nothing, which is handled as a deselection.
  FSelectionMask->SyncFull();
  if (FSelectionMask->Full) {
    Deselect();
    return;
  }
  // The polygon describes the old area and must go, or the next EndSelection would fill it into
  // the inverted mask. The outline then comes from the mask.
  ClearPolygon(FCurrentPolygon);
  ShowOutline(false);
  FSelectionMask->Invert(1);
  FSelected = !FSelectionMask->IsEmpty();
  FBackBufferDirty = true;
  PaintSelectionChange();
}

// Does a whole move at once: DragSelection shifts, and EndSelection brings the mask up to date
// from the moved polygon.
void TZiduzUvView::MoveSelection(Integer DX, Integer DY) {
  DragSelection(0, DX, DY, FSelectionOptions.Contains(iesoCutBorders));
  if (FRectMoving) FSelectionMask->Clear();
  EndSelection();
  // Not a gesture: the bounds come from the mask again.
  FRectMoving = false;
}

// A rectangle is moved by its points alone, so its mask is emptied and stays so until
// MoveSelection or EndSelectionGesture refills it. Other shapes have the mask itself shifted. Even
// a zero move empties a rectangle's mask, so the closing call may not be skipped. Index is handed
// back as it came.
Integer TZiduzUvView::DragSelection(Integer Index, Integer DX, Integer DY, bool Cut) {
  const auto& p = FCurrentPolygon->Points;
  FRectMoving = IsRectPolygon(p.data(), static_cast<Integer>(p.size()));
  if (FRectMoving)
    FSelectionMask->Clear();
  else
    FSelectionMask->Translate(DX, DY, Cut);
  if (DX == 0 && DY == 0) return Index;
  TranslatePolygon(FCurrentPolygon, DX, DY, FIEBitmap->Width(), FIEBitmap->Height(), Cut);
  ShowOutline(true);
  return Index;
}

// The mask decides, so a polygon that has not been ended yet does not count.
bool TZiduzUvView::IsPointInSelection(Integer X, Integer Y) {
  return FSelectionMask->IsPointInside(SelToBitmapX(X), SelToBitmapY(Y));
}

void TZiduzUvView::SelectMagicWand(Integer X, Integer Y, bool Add) {
  X = SelToBitmapX(X);
  Y = SelToBitmapY(Y);
  // A click on the column or row just past the picture has no pixel to
  // match: refuse it rather than read one past the end.
  if (X < 0 || Y < 0 || X >= FIEBitmap->Width() || Y >= FIEBitmap->Height()) return;
  const Integer w = FIEBitmap->Width(), h = FIEBitmap->Height();
  const bool dilate = FWandMaxFilter != 0;
  // These two modes write straight into the mask and make no polygon. The other modes trace an
  // outline polygon and go through EndSelection like a drawn selection.
  if (FWandMode == 1 || FWandMode == 2) {
    if (!Add) {
      ClearPolygon(FCurrentPolygon);
      FSelectionMask->Clear();
    }
    if (FWandMode == 1)
      IEMagicWandFill(FIEBitmap, X, Y, dilate, FWandTolerance, FSelectionMask.get(), 1);
    else
      IEMagicWandGlobal(FIEBitmap, X, Y, FWandTolerance, FSelectionMask.get(), 1);
    FSelectionMask->SyncRect();
    FSelected = !FSelectionMask->IsEmpty();
    ShowOutline(true);
  } else {
    Integer count = 0;
    std::unique_ptr<TPoint[]> pts = IEMagicWandOutline(FIEBitmap, X, Y, dilate, FWandTolerance, count);
    // If no outline is found, the earlier polygon and mask stay, even when Add is false.
    if (pts && count > 0) {
      FSelected = true;
      if (Add && !FCurrentPolygon->Points.empty()) {
        AddPolygonBreak(FCurrentPolygon);
      } else {
        ClearPolygon(FCurrentPolygon);
        FSelectionMask->Clear();
      }
      for (Integer i = 0; i < count; ++i)
        AddPolygonPoint(FCurrentPolygon, std::clamp(pts[i].X, 0, w), std::clamp(pts[i].Y, 0, h));
      if (!Add) FSelectionMask->Clear();
      EndSelection();
      ShowOutline(true);
    }
  }
  FBackBufferDirty = true;
  PaintSelectionChange();
}

// Without Add the mask is emptied first, so only the polygon just drawn remains selected.
void TZiduzUvView::EndPolygonSelection(bool Add, bool DropLastPoint) {
  if (DropLastPoint) RemoveLastPolygonPoint(FCurrentPolygon);
  if (!Add) FSelectionMask->Clear();
  EndSelection();
  FUpdateReason = urSelection;
  Update();
  // Cleared before the handler runs, so a handler that asks for the selection's bounds gets those
  // of the finished mask.
  FPolygonSelecting = false;
  if (OnSelectionChange) OnSelectionChange(this);
}

// While one of these runs the mask may be empty or out of date, so the bounds come from the
// polygon's box instead.
bool TZiduzUvView::SelectionGestureRunning() const {
  return FPolygonSelecting || FRectSelecting || FCircleSelecting || FGripDragging != 0 || FRectMoving;
}

Integer TZiduzUvView::GetSelectionX1() {
  return SelectionGestureRunning() ? FCurrentPolygon->BoxX1 : FSelectionMask->X1;
}
Integer TZiduzUvView::GetSelectionY1() {
  return SelectionGestureRunning() ? FCurrentPolygon->BoxY1 : FSelectionMask->Y1;
}
Integer TZiduzUvView::GetSelectionX2() {
  // The box's right side is exclusive, the mask's is the last selected pixel. For a rectangle of
  // 10..20 both ways give 19.
  return SelectionGestureRunning() ? FCurrentPolygon->BoxX2 - 1 : FSelectionMask->X2;
}
Integer TZiduzUvView::GetSelectionY2() {
  return SelectionGestureRunning() ? FCurrentPolygon->BoxY2 - 1 : FSelectionMask->Y2;
}

// Points into the live list: it is invalid once a point is added or the list is cleared, and it
// may be null when there are none. The list and its count include the separators.
const TPoint* TZiduzUvView::GetSelectionPolygon() const { return FCurrentPolygon->Points.data(); }
Integer TZiduzUvView::GetSelectionPolygonCount() const { return static_cast<Integer>(FCurrentPolygon->Points.size()); }

// Two flags are involved: FSelectionVisible switches off all outline drawing, while the record's
// Visible, set through ShowOutline or HideOutline, governs that polygon and its grips.
void TZiduzUvView::SetSelectionVisible(bool Value) {
  FSelectionVisible = Value;
  if (Value)
    ShowOutline(true);
  else
    HideOutline(true);
  FUpdateReason = urSelection;
  Update();
}

void TZiduzUvView::SetSelectionOptions(TIESelectionOptions Value) {
  FSelectionOptions = Value;
  // The drawing and the grip search read these flags from the polygon record, not from the option
  // set, so both have to change together.
  FCurrentPolygon->Animated = Value.Contains(iesoAnimated);
  FCurrentPolygon->Sizeable = Value.Contains(iesoSizeable);
  FUpdateReason = urSelection;
  Update();
}

// 0 means a selection of fixed size, which therefore loses its resize grips. A positive value is
// height over width, and -1 leaves the shape free apart from the square or circle made with Alt.
void TZiduzUvView::SetSelectionAspectRatio(double Value) {
  if (Value == FSelectionAspectRatio) return;
  FSelectionAspectRatio = Value;
  TIESelectionOptions o = FSelectionOptions;
  if (Value != 0)
    o.Include(iesoSizeable);
  else
    o.Exclude(iesoSizeable);
  SetSelectionOptions(o);
}

// The colour is kept twice: DashedLine takes it from the record, the outline drawn from the mask
// takes it from the view.
void TZiduzUvView::SetOutlineColor1(TColor Value) {
  FCurrentPolygon->OutlineColor1 = Value;
  FOutlineColor1 = Value;
}

void TZiduzUvView::SetOutlineColor2(TColor Value) {
  FCurrentPolygon->OutlineColor2 = Value;
  FOutlineColor2 = Value;
}

void TZiduzUvView::ShowOutline(bool Draw) {
  FCurrentPolygon->Visible = true;
  if (Draw) PaintSelectionChange();
}

void TZiduzUvView::HideOutline(bool Repaint) {
  FCurrentPolygon->Visible = false;
  if (Repaint) PaintSelectionChange();
}

// Takes effect at the next SelectMagicWand. The filter is just on or off there, and mode 2 does
// not use it.
void TZiduzUvView::SetWandMode(Byte Mode, Integer Tolerance, Byte MaxFilter) {
  FWandMode = Mode;
  FWandTolerance = Tolerance;
  FWandMaxFilter = MaxFilter;
}

// ---------------------------------------------------------------------------
// Gesture geometry

void TZiduzUvView::DragRectangle(Integer X, Integer Y, bool Shift, bool Alt) {
  TPoint press = FPressPos;
  if (FSelectionAspectRatio == 0) {
    // The fixed rectangle is centred on the mouse; its far corner is
    // exclusive, so it spans exactly the fixed size.
    const Integer d = static_cast<Integer>(Round(FFixedSelectionWidth * FZoomFactorX)) / 2;
    const Integer e = static_cast<Integer>(Round(FFixedSelectionHeight * FZoomFactorY)) / 2;
    // The far half takes the rest, so an odd size is not lost to the division: a width of 15 at
    // zoom factor 1 gives halves of 7 and 8, and a mouse at 100 spans 93..108.
    const Integer dw = static_cast<Integer>(Round(FFixedSelectionWidth * FZoomFactorX)) - d;
    const Integer eh = static_cast<Integer>(Round(FFixedSelectionHeight * FZoomFactorY)) - e;
    press = TPoint(X - d, Y - e);
    X += dw;
    Y += eh;
  }
  Integer op = 0;
  if (Shift) {
    // Each mouse move adds the rectangle anew, so the one from the move before is removed first.
    // With 4 points at the press, the first move makes 9 with the separator; the next finds 9 > 4,
    // goes back to 4 and adds again. On the first move nothing is removed.
    if (GetSelectionPolygonCount() > FPressPolygonCount) RemoveLastSubPolygon(FCurrentPolygon);
    op = 1;
  }
  // A selection that cannot be resized is pushed back into the picture whole instead of being
  // cropped at the border.
  SelectRectangle(press.X, press.Y, X, Y, op, Alt, !FSelectionOptions.Contains(iesoSizeable));
  CallWithUserSelectionBase([&] {
    if (OnSelectionChanging) OnSelectionChanging(this);
  });
}

void TZiduzUvView::DragEllipse(Integer X, Integer Y, bool Shift, bool Alt) {
  TPoint press = FPressPos;
  // With a fixed size the mouse is the centre and the radii are half the size. Otherwise the press
  // point is the centre and the mouse distance gives the radii.
  if (FSelectionAspectRatio == 0) {
    const Integer d = static_cast<Integer>(Round(FFixedSelectionWidth * FZoomFactorX)) / 2;
    const Integer e = static_cast<Integer>(Round(FFixedSelectionHeight * FZoomFactorY)) / 2;
    press = TPoint(X, Y);
    X += d;
    Y += e;
  }
  if (Shift) {
    // As in DragRectangle, the shape of the previous move is taken back before the new one is
    // added.
    if (GetSelectionPolygonCount() > FPressPolygonCount) RemoveLastSubPolygon(FCurrentPolygon);
    AddPolygonBreak(FCurrentPolygon);
  } else {
    ClearPolygon(FCurrentPolygon);
  }
  const double r = FSelectionAspectRatio;
  const Integer ax = std::abs(press.X - X), ay = std::abs(press.Y - Y);
  Integer rx, ry;
  if (Alt && r == -1) {
    rx = ry = std::max(ax, ay);
  } else if (r > 0) {
    // The larger mouse distance becomes the horizontal radius and the ratio gives the vertical
    // one: distances 30 and 40 with r = 0.5 give radii 40 and 20.
    rx = std::max(ax, ay);
    ry = static_cast<Integer>(Round(rx * r));
  } else {
    rx = ax;
    ry = ay;
  }
  // The radii were measured on the window; the inverse zoom turns them into image pixels.
  const Integer ex = static_cast<Integer>(std::trunc(rx * FInvZoomX));
  const Integer ey = static_cast<Integer>(std::trunc(ry * FInvZoomY));
  // The number of points follows the smaller radius, with a floor of 50 so that small ellipses
  // stay round: radii 100 and 60 give 376 points, radii 5 and 5 would give 31 and get 50.
  const Integer n = std::max<Integer>(50, static_cast<Integer>(std::trunc(std::min(ex, ey) * 2 * std::numbers::pi)));
  const Integer cx = SelToBitmapX(press.X), cy = SelToBitmapY(press.Y);
  const Integer w = FIEBitmap->Width(), h = FIEBitmap->Height();
  for (Integer i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi / n * i;
    // Parts outside the picture are flattened onto its border, where width and height themselves
    // are allowed. The first point is not repeated at the end, since sub-polygons are closed when
    // drawn.
    AddPolygonPoint(FCurrentPolygon, std::clamp(static_cast<Integer>(Round(std::cos(t) * ex + cx)), 0, w),
                    std::clamp(static_cast<Integer>(Round(std::sin(t) * ey + cy)), 0, h));
  }
  ShowOutline(true);
  CallWithUserSelectionBase([&] {
    if (OnSelectionChanging) OnSelectionChanging(this);
  });
}

void TZiduzUvView::StartSelectionDrag(Integer X, Integer Y) {
  FPressPos = TPoint(X, Y);
  // The count at the press tells the drag methods whether a shape of their own has already been
  // added behind the older ones.
  FPressPolygonCount = GetSelectionPolygonCount();
  FRectSelecting = true;
}

void TZiduzUvView::EndSelectionGesture() {
  if (FRectSelecting || FCircleSelecting) EndSelection();
  FRectSelecting = FCircleSelecting = FLassoSelecting = false;
  FGripDragging = 0;
  // DragSelection left the mask empty for a moved rectangle, so it is rebuilt from the points. The
  // flag falls last, because until then the bounds come from the polygon's box.
  if (FRectMoving) {
    FSelectionMask->Clear();
    EndSelection();
    FRectMoving = false;
  }
  FMovingSelection = -1;
}

void TZiduzUvView::BeginGripDrag(TIEGrip Grip) {
  FGripDragging = Grip;
  // Constrained drags compute from the box as it was at the start, so rounding does not build up
  // from one mouse move to the next. Call this before DragGrip.
  FGripBox = TRect(FCurrentPolygon->BoxX1, FCurrentPolygon->BoxY1, FCurrentPolygon->BoxX2, FCurrentPolygon->BoxY2);
}

// Rebuilds the rectangle for the mouse position and returns the grip now being held, which changes
// when an edge crosses the opposite one; the caller has to pass that value on the next move. Only
// the polygon changes, not the mask. A polygon that is no rectangle is left alone.
TIEGrip TZiduzUvView::DragGrip(TIEGrip Grip, Integer X, Integer Y, bool Constrain) {
  const auto& p = FCurrentPolygon->Points;
  if (!IsRectPolygon(p.data(), static_cast<Integer>(p.size()))) return Grip;
  Integer bx = SelToBitmapX(X), by = SelToBitmapY(Y);
  const Integer w = FIEBitmap->Width(), h = FIEBitmap->Height();
  const double gx1 = FGripBox.Left, gy1 = FGripBox.Top, gx2 = FGripBox.Right, gy2 = FGripBox.Bottom;
  double s = 1;
  if (Constrain) {
    const double h0 = gy2 - gy1 + 1;
    if (h0 == 0) return Grip;
    // Here s is width over height, the inverse of the stored ratio. A starting box of 0..199 by
    // 0..99 gives 200 / 100 = 2.
    s = FSelectionAspectRatio > 0 ? 1 / FSelectionAspectRatio : (gx2 - gx1 + 1) / h0;
    // The stepping loops walk toward the picture; they cannot need more
    // steps than it is wide and high, plus the distance already outside.
    const int64_t cap = int64_t(std::abs(bx)) + std::abs(by) + 4 * (int64_t(w) + h) + 16;
    auto rnd = [](double v) { return static_cast<Integer>(Round(v)); };
    int64_t steps = 0;
    // One coordinate follows the mouse and the other is derived from it. With s = 2, a starting
    // right of 199 and bottom of 99, the top left grip at bx = 100 gives by = (2 + 198 - 100) / 2
    // = 50. Side grips become corner grips, because both dimensions must change to keep the
    // proportion.
    switch (Grip) {
      case ieLeftSide: Grip = ieTopLeft; [[fallthrough]];
      case ieTopLeft:
        by = rnd((s + (gy2 * s + (bx - gx2 - 1))) / s);
        while (by < 0 && steps++ < cap) by = rnd((s + (gy2 * s + (++bx - gx2 - 1))) / s);
        break;
      case ieTopRight:
        by = rnd((gy2 * s + (gx1 - bx - 1)) / s);
        while (by < 0 && steps++ < cap) by = rnd((gy2 * s + (gx1 - --bx - 1)) / s);
        break;
      case ieRightSide: Grip = ieBottomRight; [[fallthrough]];
      case ieBottomRight: by = rnd((gy1 * s + (bx - gx1 + 1) - s) / s); break;
      case ieBottomLeft:
        by = rnd((s + (gy1 * s + (gx2 - bx + 1))) / s);
        while (by > h && steps++ < cap) by = rnd((s + (gy1 * s + (gx2 - ++bx + 1))) / s);
        break;
      case ieTopSide:
        bx = rnd(-s * gy2 + s * by - s + gx2 + 1);
        while (bx < 0 && steps++ < cap) bx = rnd(-s * gy2 + s * ++by - s + gx2 + 1);
        Grip = ieTopLeft;
        break;
      case ieBottomSide:
        bx = rnd(s + (by * s - s * gy1) + gx1 - 1);
        while (bx > w && steps++ < cap) bx = rnd(s + (--by * s - s * gy1) + gx1 - 1);
        Grip = ieBottomRight;
        break;
      default: break;
    }
  }
  const bool movesRight = Grip == ieTopRight || Grip == ieBottomRight || Grip == ieRightSide;
  const bool movesBottom = Grip == ieBottomRight || Grip == ieBottomLeft || Grip == ieBottomSide;
  const bool movesLeft = Grip == ieTopLeft || Grip == ieBottomLeft || Grip == ieLeftSide;
  const bool movesTop = Grip == ieTopLeft || Grip == ieTopRight || Grip == ieTopSide;
  // The pixel under the mouse belongs to the selection and right and bottom are exclusive, so a
  // mouse on column 50 gives a right side of 51.
  if (movesRight) ++bx;
  if (movesBottom) ++by;
  Integer left = FCurrentPolygon->BoxX1, top = FCurrentPolygon->BoxY1;
  Integer right = FCurrentPolygon->BoxX2, bottom = FCurrentPolygon->BoxY2;
  // The moved edge never lands on the opposite one: a side without length would make IsRectPolygon
  // fail, and the drag would stop at the next call.
  if (movesLeft) left = bx == right ? bx - 1 : bx;
  if (movesRight) right = bx == left ? bx + 1 : bx;
  if (movesTop) top = by == bottom ? by - 1 : by;
  if (movesBottom) bottom = by == top ? by + 1 : by;
  // The held edge has passed the opposite one, so the grip gets the mirrored name. With right at
  // 50, a left side pulled to 60 becomes the right side, and the swap below makes the box 50..60.
  if (right < left) {
    switch (Grip) {
      case ieTopLeft: Grip = ieTopRight; break;
      case ieTopRight: Grip = ieTopLeft; break;
      case ieBottomLeft: Grip = ieBottomRight; break;
      case ieBottomRight: Grip = ieBottomLeft; break;
      case ieLeftSide: Grip = ieRightSide; break;
      case ieRightSide: Grip = ieLeftSide; break;
      default: break;
    }
  }
  // Works on the result of the first switch, so a top left grip that crosses both ways ends as
  // bottom right.
  if (bottom < top) {
    switch (Grip) {
      case ieTopLeft: Grip = ieBottomLeft; break;
      case ieBottomLeft: Grip = ieTopLeft; break;
      case ieTopRight: Grip = ieBottomRight; break;
      case ieBottomRight: Grip = ieTopRight; break;
      case ieTopSide: Grip = ieBottomSide; break;
      case ieBottomSide: Grip = ieTopSide; break;
      default: break;
    }
  }
  ClearPolygon(FCurrentPolygon);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // The first border crossed decides which opposite edge gives way to keep the proportion. With s
  // = 2, h = 100, left 10, top 40 and bottom 120, right becomes 10 + 59 * 2 = 128, and the clamp
  // then cuts bottom to 100.
  if (Constrain && s != 0) {
    const double c = 1 / s;
    if (bottom >= h)
      right = static_cast<Integer>(Round((c * left + (h - top - 1)) / c));
    else if (top < 0)
      left = static_cast<Integer>(Round((c * right - bottom) / c));
    else if (right >= w)
      bottom = static_cast<Integer>(Round(c * (w - left - 1) + top));
    else if (left < 0)
      top = static_cast<Integer>(Round(bottom - c * right));
  }
  left = std::clamp(left, 0, std::max(w, 0));
  right = std::clamp(right, 0, std::max(w, 0));
  top = std::clamp(top, 0, std::max(h, 0));
  bottom = std::clamp(bottom, 0, std::max(h, 0));
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  AddPolygonPoint(FCurrentPolygon, left, top);
  AddPolygonPoint(FCurrentPolygon, right, top);
  AddPolygonPoint(FCurrentPolygon, right, bottom);
  AddPolygonPoint(FCurrentPolygon, left, bottom);
  ShowOutline(true);
  return Grip;
}

// Corners are tried before sides, so they win where both are near. A corner reaches FSelGripSize
// client pixels each way, a side less than 3. The result is 0 when nothing is hit.
TIEGrip TZiduzUvView::FindSelectionGrip(Integer X, Integer Y, bool Shift) {
  const auto& p = FCurrentPolygon->Points;
  if (Shift || !FCurrentPolygon->Visible || !FCurrentPolygon->Sizeable || FRectSelecting) return TIEGrip(0);
  if (!IsRectPolygon(p.data(), static_cast<Integer>(p.size()))) return TIEGrip(0);
  TIELayer* l = GetCurrentLayer();
  TPoint c[4];
  for (int i = 0; i < 4; ++i) c[i] = TPoint(l->BitmapToClientX(p[size_t(i)].X), l->BitmapToClientY(p[size_t(i)].Y));
  for (int i = 0; i < 4; ++i)
    if (std::abs(X - c[i].X) <= FSelGripSize && std::abs(Y - c[i].Y) <= FSelGripSize) return TIEGrip(ieTopLeft + i);
  // Left, right, top, bottom.
  const int sides[4][2] = {{3, 0}, {1, 2}, {0, 1}, {2, 3}};
  // The grip values are computed from the index, so the enumeration must keep left, right, top,
  // bottom in the order of the table, just as the corners follow the order of the points.
  for (int i = 0; i < 4; ++i) {
    const TPoint a = c[sides[i][0]], b = c[sides[i][1]];
    if (IEDistPointSegment(X, Y, a.X, a.Y, b.X, b.Y) < 3.0) return TIEGrip(ieLeftSide + i);
  }
  return TIEGrip(0);
}

// ---------------------------------------------------------------------------
// Zoom to the selection

void TZiduzUvView::ZoomToSelection(bool Single, bool Notify) {
  if (!FSelected) return;
  // The bounds have to be read before Deselect empties the mask. Both ends are inclusive, hence
  // the plus one in the sizes.
  const Integer x1 = GetSelectionX1(), y1 = GetSelectionY1(), x2 = GetSelectionX2(), y2 = GetSelectionY2();
  const Integer w = x2 + 1 - x1, h = y2 + 1 - y1;
  if (x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  Deselect();
  // Zoom is in percent, and the smaller value lets the whole selection fit: 400 x 200 pixels in a
  // view of 800 x 600 give min(300, 200) = 200.
  double z = std::min(Height() / (h / 100.0), Width() / (w / 100.0));
  if (Notify && OnZoomIn) CallWithUserSelectionBase([&] { OnZoomIn(this, z); });
  if (Single) {
    SetZoom(z);
  } else {
    SetZoomX(Width() / (w / 100.0));
    SetZoomY(Height() / (h / 100.0));
  }
  // Read after the zoom is set, since the origin must match the new scale. The selection is then
  // centred: x1 = 100 and w = 400 at factor 2 in a view 900 wide give 200 - (900 - 800) / 2 = 150.
  const double fx = FZoomFactorX, fy = FZoomFactorY;
  SetViewOrigin(static_cast<Integer>(std::trunc(x1 * fx)) - (GetViewWidth() - static_cast<Integer>(std::trunc(w * fx))) / 2,
                static_cast<Integer>(std::trunc(y1 * fy)) - (GetViewHeight() - static_cast<Integer>(std::trunc(h * fy))) / 2);
}

// ---------------------------------------------------------------------------
// The selection record and the selection stack

namespace {

using iestreamio::PutBool;
using iestreamio::PutInt;

// The stored mask placed on the current layer: moved by the stored layer
// position (what falls off the top or left of the image is lost), then back
// by the current layer's, onto a plane of W x H. Only the pixels that land
// inside are visited, so a hostile record's far-off position costs nothing.
std::unique_ptr<TIEMask> RebasedMask(const TIEMask& Src, int64_t SX, int64_t SY, int64_t PX, int64_t PY, Integer W,
                                     Integer H) {
  auto out = std::make_unique<TIEMask>();
  const Integer bpp = Src.BitsPerPixel();
  out->AllocateBits(W, H, bpp);
  if (!out->Bits() || !Src.Bits()) return out;
  // The three lower bounds keep a pixel inside the source, right of the image's left edge after
  // the stored shift, and inside the new plane. With SX = 10, PX = 30 and both widths 100, columns
  // 20..99 land on 0..79.
  const int64_t x0 = std::max<int64_t>({0, -SX, PX - SX}), x1 = std::min<int64_t>(Src.Width(), W + PX - SX);
  const int64_t y0 = std::max<int64_t>({0, -SY, PY - SY}), y1 = std::min<int64_t>(Src.Height(), H + PY - SY);
  const int64_t dx = SX - PX, dy = SY - PY;
  for (int64_t y = y0; y < y1; ++y) {
    const Byte* s = Src.ScanLine(static_cast<Integer>(y));
    Byte* d = out->ScanLine(static_cast<Integer>(y + dy));
    if (bpp == 8) {
      // The test matters: with no overlap the difference is negative and would turn into a huge
      // size.
      if (x1 > x0) std::memcpy(d + x0 + dx, s + x0, size_t(x1 - x0));
      continue;
    }
    for (int64_t x = x0; x < x1; ++x)
      if (s[x >> 3] & (0x80 >> (x & 7))) d[(x + dx) >> 3] |= Byte(0x80 >> ((x + dx) & 7));
  }
  return out;
}

}  // namespace

// LoadSelectionFromStream reads the fields in exactly this order, so both must change together.
// The layer position is stored for the mode that places the mask anew.
void TZiduzUvView::SaveSelectionToStream(TStream* Stream) {
  TIEMask* m = FSelectionMask.get();
  PutInt(Stream, m->Width());
  PutInt(Stream, m->Height());
  const auto& p = FCurrentPolygon->Points;
  PutInt(Stream, static_cast<Integer>(p.size()));
  for (const TPoint& q : p) {
    PutInt(Stream, q.X);
    PutInt(Stream, q.Y);
  }
  PutInt(Stream, FCurrentPolygon->BoxX1);
  PutInt(Stream, FCurrentPolygon->BoxY1);
  PutInt(Stream, FCurrentPolygon->BoxX2);
  PutInt(Stream, FCurrentPolygon->BoxY2);
  PutBool(Stream, FSelected);
  TIELayer* l = GetCurrentLayer();
  PutInt(Stream, l->PosX);
  PutInt(Stream, l->PosY);
  PutInt(Stream, m->BitsPerPixel());
  PutInt(Stream, m->X1);
  PutInt(Stream, m->Y1);
  PutInt(Stream, m->X2);
  PutInt(Stream, m->Y2);
  PutBool(Stream, m->Full);
  // The rows go out as they lie in memory, padding included. The loader works out the row length
  // again from width and depth, so the two have to agree. A mask without a plane ends the record
  // here.
  if (m->Bits()) Stream->WriteBuffer(m->Bits(), int64_t(m->RowLen()) * m->Height());
}

// Returns false with the old selection intact if the record does not pass. Mode 2 places the mask
// by the layer positions. For a picture of another size, mode 1 shifts the selection to fit before
// resizing, and other modes just resize.
bool TZiduzUvView::LoadSelectionFromStream(TStream* Stream, Integer Mode) {
  // Everything is read and checked before the selection changes.
  iestreamio::TStreamReader r{Stream};
  const Integer w = r.Int(), h = r.Int(), n = r.Int();
  // Each point takes eight bytes, so the count is held against the data left before memory is set
  // aside for it; the product is taken in 64 bits.
  if (!r.Ok || w < 0 || h < 0 || n < 0 || int64_t(n) * 8 > r.Left()) return false;
  std::vector<TPoint> pts(static_cast<size_t>(n));
  for (TPoint& q : pts) {
    q.X = r.Int();
    q.Y = r.Int();
  }
  Integer box[4];
  for (Integer& b : box) b = r.Int();
  const bool selected = r.Bool();
  const Integer sx = r.Int(), sy = r.Int(), bpp = r.Int();
  Integer mbox[4];
  for (Integer& b : mbox) b = r.Int();
  const bool full = r.Bool();
  if (!r.Ok) return false;
  if (bpp != 0 && bpp != 1 && bpp != 8) return false;
  const bool plane = bpp != 0 && w > 0 && h > 0;
  // A row length of no 32-bit size (-1) refuses the record like a plane
  // larger than the data left.
  const Integer rowLen = plane ? IEBitmapRowLen(w, bpp, 32) : 0;
  const int64_t bytes = int64_t(rowLen) * h;
  if (rowLen < 0 || bytes > r.Left()) return false;
  auto mask = std::make_unique<TIEMask>();
  if (plane) {
    mask->AllocateBits(w, h, bpp);
    if (Stream->Read(mask->Bits(), bytes) != bytes) return false;
  }
  mask->X1 = mbox[0];
  mask->Y1 = mbox[1];
  mask->X2 = mbox[2];
  mask->Y2 = mbox[3];
  mask->Full = full;
  // The stored box is only a hint: it must describe the stored bits.
  mask->SyncRect();

  FCurrentPolygon->Points = std::move(pts);
  FCurrentPolygon->BoxX1 = box[0];
  FCurrentPolygon->BoxY1 = box[1];
  FCurrentPolygon->BoxX2 = box[2];
  FCurrentPolygon->BoxY2 = box[3];
  FSelected = selected;
  FSelectionMask = std::move(mask);
  TIEMask* m = FSelectionMask.get();

  LockUpdate();
  const Integer iw = FIEBitmap->Width(), ih = FIEBitmap->Height();
  TIELayer* l = GetCurrentLayer();
  if (Mode == 2) {
    // The points are still placed for the stored layer position and would not match the moved
    // mask.
    FCurrentPolygon->Points.clear();
    if (m->Bits()) {
      FSelectionMask = RebasedMask(*m, sx, sy, l->PosX, l->PosY, iw, ih);
      // The assignment freed the mask that m pointed to, so the pointer must be fetched again.
      m = FSelectionMask.get();
    }
    m->Resize(iw, ih);
    if (!m->Bits() && iw > 0 && ih > 0) m->AllocateBits(iw, ih, 1);
    m->SyncFull();
    m->SyncRect();
  } else if (iw != w || ih != h) {
    if (m->IsEmpty() || !m->Bits()) {
      m->AllocateBits(iw, ih, 1);
    } else {
      if (Mode == 1) {
        // Done before Resize, which would cut off what lies beyond the new size. A mask of 80..99
        // in a picture now 60 wide gives dx = -(80 - (60 - 20)) = -40 and ends at 40..59.
        Integer dx = 0, dy = 0;
        if (iw < m->X2) dx = -(m->X1 - (iw - (m->X2 - m->X1 + 1)));
        if (ih < m->Y2) dy = -(m->Y1 - (ih - (m->Y2 - m->Y1 + 1)));
        if (dx != 0 || dy != 0) MoveSelection(dx, dy);
      }
      m->Resize(iw, ih);
      // Full and the box still describe the old size after a resize and must be worked out again.
      m->SyncFull();
      m->SyncRect();
    }
  }
  // A record without a plane selects nothing, but the view keeps a plane of
  // the picture's size: later selections are drawn into it.
  if (!m->Bits() && iw > 0 && ih > 0) m->AllocateBits(iw, ih, 1);
  // The mask has the last word: whatever the record's selected flag said, FSelected ends up
  // matching the pixels.
  if (m->IsEmpty()) {
    Deselect();
  } else {
    FSelected = true;
  }
  // Deselect may have hidden the outline; it is switched on again so that the next selection
  // shows. The lock must be released on the way out, so no return may be added above it.
  ShowOutline(true);
  UnlockUpdate();
  return true;
}

void TZiduzUvView::SaveSelection() {
  auto s = std::make_unique<TMemoryStream>();
  SaveSelectionToStream(s.get());
  FSelectionStreamStack.push_back(std::move(s));
}

bool TZiduzUvView::RestoreSelection(bool Remove, Integer Mode) {
  if (FSelectionStreamStack.empty()) return false;
  TStream* s = FSelectionStreamStack.back().get();
  // Writing left the position at the end, and an entry restored without Remove may be read again.
  s->SetPosition(0);
  const bool ok = LoadSelectionFromStream(s, Mode);
  // The entry goes even if loading failed, and only after loading, because s points into the
  // stack.
  if (Remove) FSelectionStreamStack.pop_back();
  return ok;
}
