// Transition effects that reveal the end picture through one geometric
// shape per frame, or a few combined: rounded rectangles and ellipses,
// triangles, pies, rotating polygons, zigzag bands, diamonds and a grid of
// triangles.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "imaging/core/base/ieutils.h"
#include "imaging/proc/ietrans_procs.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/gdi.h"

namespace ietrans_shapes {
namespace {

// Each effect builds one GDI region from the frame's size and the progress, and DrawThrough copies
// the end picture through it. TExtent holds the measurements the region builders share; points go
// through Polygon, and several shapes are joined by Combine with OR or XOR. Region handles have
// one owner at a time: a builder returns a new handle, Combine takes over the shapes passed to it,
// and DrawThrough deletes the final one. A null region means that nothing is drawn for that frame.
constexpr long double kPi = 3.1415926535897932385L;

// C and M are the frame's middle, rounded down: a width of 101 gives C = 50. Formulas such as 3 *
// c - PW mirror a point about this rounded middle, not about W / 2.0.
struct TExtent {
  Integer W, H, PW, PH, C, M;
  TExtent(const TRect& Rect, Integer Percent) {
    CalcTransitionExtent(Rect, Percent, W, H, PW, PH);
    C = W / 2;
    M = H / 2;
  }
};

// The caller owns the region. The outline closes itself from the last point back to the first.
HRGN Polygon(const std::vector<TPoint>& Points) {
  return CreatePolygonRgn(Points.data(), static_cast<Integer>(Points.size()), WINDING);
}

HRGN Triangle(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3) {
  return Polygon({TPoint(X1, Y1), TPoint(X2, Y2), TPoint(X3, Y3)});
}

// Combines Shape into Into (the first shape becomes it) and deletes Shape.
void Combine(HRGN& Into, HRGN Shape, Integer Mode) {
  // A shape that could not be created is left out, and the region built so far stays as it is.
  if (!Shape) return;
  if (!Into) {
    // The handle itself moves over without a copy, so the caller must not delete Shape afterwards.
    Into = Shape;
    return;
  }
  // GDI allows the target to be one of the sources, so Into keeps its handle while its area
  // changes.
  CombineRgn(Into, Into, Shape, Mode);
  DeleteObject(Shape);
}

// Takes ownership of every handle in the list. The result is null when the list holds no valid
// region.
HRGN Union(std::initializer_list<HRGN> Shapes) {
  HRGN r = nullptr;
  for (HRGN s : Shapes) Combine(r, s, RGN_OR);
  return r;
}

// The whole frame with Shapes XORed into it one after the other.
HRGN FrameXor(const TExtent& E, std::initializer_list<HRGN> Shapes) {
  // A shape inside the frame is cut out of it, and a spot under two shapes is flipped twice and so
  // shows again. What a shape adds outside the frame does not matter, because DrawThrough copies
  // only W by H pixels.
  HRGN r = CreateRectRgn(0, 0, E.W, E.H);
  for (HRGN s : Shapes) Combine(r, s, RGN_XOR);
  return r;
}

// Takes ownership of Region and deletes it after the copy.
void DrawThrough(TCanvas* Canvas, TBitmap* To, HRGN Region, const TExtent& E) {
  // SelectClipRgn with a null region would lift the clipping, and the whole end picture would
  // appear at once.
  if (!Region) return;
  HDC dc = Canvas->Handle();
  // GDI clips with a copy of the region, so the handle stays ours and must be deleted below.
  SelectClipRgn(dc, Region);
  BitBlt(dc, 0, 0, E.W, E.H, To->Canvas()->Handle(), 0, 0, SRCCOPY);
  // Lifts the clipping again; otherwise later drawing on this canvas would be cut to the shape.
  SelectClipRgn(dc, nullptr);
  DeleteObject(Region);
}

// Points about (CX, CY) turned by Angle (clockwise on the screen).
void RotatePoints(std::vector<TPoint>& Points, Integer CX, long double Angle, Integer CY) {
  // The angle stands between the two centre coordinates in the parameter list. With y growing
  // downwards, a quarter turn takes the offset (10, 0) to (0, 10), from right of the centre to
  // below it.
  const long double c = std::cos(Angle), s = std::sin(Angle);
  for (TPoint& p : Points) {
    // Both offsets are taken before p.X is overwritten, since the new Y needs the old X too.
    const long double dx = p.X - CX, dy = p.Y - CY;
    p.X = CX + static_cast<Integer>(Round(static_cast<double>(c * dx - s * dy)));
    p.Y = CY + static_cast<Integer>(Round(static_cast<double>(s * dx + c * dy)));
  }
}

// 50 percent is half a turn and 100 a full one, so a turning shape stands upright again in the
// last frame.
long double TurnAngle(Integer Percent, bool Clockwise) {
  const long double a = Percent * kPi / 50;
  return Clockwise ? a : -a;
}

// Without Spiral the rectangle turns about its own centre. With it the pivot is (PW, PH), which
// moves as those sizes change, so the rectangle also swings across the frame. At 100 percent the
// full turn cancels out for either pivot and leaves it centred.
HRGN RotatingRectangle(const TExtent& E, Integer Percent, bool Clockwise, bool Spiral) {
  const Integer a = E.PW / 2, b = E.PH / 2;
  std::vector<TPoint> p = {TPoint(E.C - a, E.M - b), TPoint(E.C + a, E.M - b), TPoint(E.C + a, E.M + b),
                           TPoint(E.C - a, E.M + b)};
  if (Spiral) RotatePoints(p, E.PW, TurnAngle(Percent, Clockwise), E.PH);
  else RotatePoints(p, E.C, TurnAngle(Percent, Clockwise), E.M);
  return Polygon(p);
}

// Eight points alternate between tips, 2 * PW or 2 * PH from the centre, and inner corners at half
// of PW and PH. Once PW and PH equal W and H, the inner corners lie on the frame's corners, so the
// upright star covers the frame.
HRGN RotatingStar(const TExtent& E, Integer Percent, bool Clockwise) {
  const Integer a = E.PW / 2, b = E.PH / 2, c = E.C, m = E.M;
  std::vector<TPoint> p = {TPoint(c - 2 * E.PW, m), TPoint(c - a, m - b), TPoint(c, m - 2 * E.PH),
                           TPoint(c + a, m - b),    TPoint(c + 2 * E.PW, m), TPoint(c + a, m + b),
                           TPoint(c, m + 2 * E.PH), TPoint(c - a, m + b)};
  RotatePoints(p, c, TurnAngle(Percent, Clockwise), m);
  return Polygon(p);
}

// Builds a band about the middle line whose two edges run in the same zigzag. AlongX lays it from
// left to right; otherwise x and y change places.
HRGN Zigzag(const TExtent& E, Integer Percent, bool AlongX) {
  const Integer len = AlongX ? E.W : E.H, across = AlongX ? E.H : E.W;
  // Twelve points make eleven steps of a tenth, one more than the length needs, to make up for the
  // pixels the division drops: a length of 109 has steps of 10 and the last point at 110.
  const Integer s = len / 10, n = across / 10;
  // Half the thickness. The share of n makes up for the wave: with H = PH = 200 at 100 percent, n
  // is 20 and h is 120, so the edges swing between -40 and 0 and between 200 and 240, and no notch
  // is left inside the frame.
  const Integer h = MulDiv(n, Percent, 100) + (AlongX ? E.PH : E.PW) / 2;
  const Integer mid = AlongX ? E.M : E.C;
  std::vector<TPoint> p(24);
  for (Integer k = 0; k <= 11; ++k) {
    const Integer wave = k % 2 == 0 ? n : -n;
    const Integer top = mid + wave - h, bottom = mid + wave + h;
    p[static_cast<size_t>(k)] = AlongX ? TPoint(k * s, top) : TPoint(top, k * s);
    // The second edge is stored backwards, so that points 11 and 12 are neighbours at one end and
    // 23 and 0 at the other. Stored forwards, the outline would cross itself.
    p[static_cast<size_t>(23 - k)] = AlongX ? TPoint(k * s, bottom) : TPoint(bottom, k * s);
  }
  return Polygon(p);
}

}  // namespace
}  // namespace ietrans_shapes

// All polygons in Points must have the same number of corners and run the same way round; where
// two of opposite direction overlap, their windings cancel and leave a hole. The caller owns the
// region.
HRGN PolygonsUnion(const std::vector<TPoint>& Points, Integer Corners) {
  if (Points.empty() || Corners < 3) return nullptr;
  // Points left over after the last full polygon are ignored: 7 points with 3 corners give 2
  // triangles.
  const std::vector<Integer> counts(Points.size() / size_t(Corners), Corners);
  return CreatePolyPolygonRgn(Points.data(), counts.data(), static_cast<Integer>(counts.size()), WINDING);
}

namespace ietrans_shapes {
namespace {

HRGN Triangles(const TExtent& E, Integer Density) {
  // The grid has n cells each way. A longer side of 900 with a Density of 10 gives 100, halved to
  // 50. The lower limit of 1 keeps the divisions below valid when Density is 0 or MulDiv fails
  // with -1.
  Integer n = MulDiv(std::max(E.W, E.H), Density, 90);
  if (n < 1) n = 1;
  else if (n > 1) n = n / 2;
  // Each triangle has its right angle at (j * w - pw, i * h - ph) and legs of 2 * pw and 2 * ph.
  // When pw reaches w and ph reaches h, its long side passes through (j * w, i * h), so it covers
  // the whole cell above and to the left of that node.
  const Integer pw = E.PW / n, ph = E.PH / n, w = E.W / n, h = E.H / n;
  // Thousands of triangles at full screen: filled in one pass (all of one
  // orientation, so the winding rule gives their union) rather than joined
  // region by region, which made the late frames the slowest of all.
  std::vector<TPoint> points;
  // The loops visit nodes 0 to n on both axes, with three points for each.
  points.reserve(size_t(n + 1) * size_t(n + 1) * 3);
  for (Integer i = n; i >= 0; --i)
    for (Integer j = n; j >= 0; --j)
      points.insert(points.end(), {TPoint(j * w - pw, i * h - ph), TPoint(j * w + pw, i * h - ph),
                                   TPoint(j * w - pw, i * h + ph)});
  return PolygonsUnion(points, 3);
}

}  // namespace
}  // namespace ietrans_shapes

using namespace ietrans_shapes;

// Builds a fan: the centre first, then Count points along the arc, with straight lines between
// them. Angles start at the right and grow clockwise on the screen, so -kPi / 2 is the top.
HRGN PieRegion(Integer CX, Integer CY, Integer Radius, long double StartAngle, long double EndAngle, Integer Count) {
  std::vector<TPoint> p;
  // A negative Count would turn into a huge size here.
  p.reserve(static_cast<size_t>(std::max(Count, 0)) + 1);
  p.push_back(TPoint(CX, CY));
  if (Count > 0) {
    // The fan ends one step short of EndAngle.
    const long double step = (EndAngle - StartAngle) / Count;
    // SweepClockwise at 25 percent makes 25 steps of 3.6 degrees; the first point lies at the top
    // and the last 24 steps on, at 86.4 degrees.
    long double a = StartAngle;
    for (Integer i = 1; i <= Count; ++i) {
      p.push_back(TPoint(CX + static_cast<Integer>(Round(static_cast<double>(std::cos(a) * Radius))),
                         CY + static_cast<Integer>(Round(static_cast<double>(std::sin(a) * Radius)))));
      a += step;
    }
  }
  return Polygon(p);
}

// Every shape effect: the region for the frame, then the end picture
// through it.
#define SHAPE_PROC(Name, Expr)          \
  IE_TRANSITION_PROC(Name) {           \
    (void)FromBitmap;                  \
    (void)Density;                     \
    const TExtent e(Rect, Percent);    \
    const Integer W = e.W, H = e.H, PW = e.PW, PH = e.PH, c = e.C, m = e.M; \
    (void)W; (void)H; (void)PW; (void)PH; (void)c; (void)m; \
    DrawThrough(Canvas, ToBitmap, (Expr), e); \
  }

// Curved wipes let the rounded rectangle begin far outside, so that only its leading edge enters
// the frame. Sizes go up to 2 * PW and 2 * PH because a triangle with legs W and H covers just
// half the frame; with twice that, its long side passes through the opposite corner.
SHAPE_PROC(CurvedWipeFromLeft, CreateRoundRectRgn(-2 * W, 0, 2 * PW, H + 1, 2 * W, 2 * W))
SHAPE_PROC(CurvedWipeFromRight, CreateRoundRectRgn(W - 2 * PW, 0, 3 * W, H + 1, 2 * W, 2 * W))
SHAPE_PROC(CurvedWipeFromTop, CreateRoundRectRgn(0, -2 * H, W + 1, 2 * PH, 2 * H, 2 * H))
SHAPE_PROC(CurvedWipeFromBottom, CreateRoundRectRgn(0, H - 2 * PH, W + 1, 3 * H, 2 * H, 2 * H))
SHAPE_PROC(CurvedWipeFromTopLeft, CreateRoundRectRgn(-W, -H, (3 * PW) / 2, (3 * PH) / 2, 2 * W, 2 * H))
SHAPE_PROC(CurvedWipeFromTopRight, CreateRoundRectRgn(W - (3 * PW) / 2, -H, 2 * W, (3 * PH) / 2, 2 * W, 2 * H))
SHAPE_PROC(CurvedWipeFromBottomLeft, CreateRoundRectRgn(-W, H - (3 * PH) / 2, (3 * PW) / 2, 2 * H, 2 * W, 2 * H))
SHAPE_PROC(CurvedWipeFromBottomRight,
           CreateRoundRectRgn(W - (3 * PW) / 2, H - (3 * PH) / 2, 2 * W, 2 * H, 2 * W, 2 * H))
SHAPE_PROC(CircularWipeFromCenter,
           CreateRoundRectRgn(c - PW, m - PH, c + PW, m + PH, (9 * PW) / 5, (9 * PH) / 5))
SHAPE_PROC(CircularWipeToCenter,
           FrameXor(e, {CreateRoundRectRgn(PW - c, PH - m, 3 * c - PW, 3 * m - PH, (9 * (W - PW)) / 5,
                                           (9 * (H - PH)) / 5)}))
SHAPE_PROC(WipeDiagonalFromTopLeft, Triangle(0, 0, 2 * PW, 0, 0, 2 * PH))
SHAPE_PROC(WipeDiagonalFromTopRight, Triangle(W, 0, W - 2 * PW, 0, W, 2 * PH))
SHAPE_PROC(WipeDiagonalFromBottomLeft, Triangle(0, H, 2 * PW, H, 0, H - 2 * PH))
SHAPE_PROC(WipeDiagonalFromBottomRight, Triangle(W, H, W - 2 * PW, H, W, H - 2 * PH))
SHAPE_PROC(DiagonalSweepClockwise, Union({Triangle(W, 0, 0, 0, W, PH), Triangle(W, H, 0, H, 0, H - PH)}))
SHAPE_PROC(DiagonalSweepCounterClockwise, Union({Triangle(0, H, 0, 0, PW, H), Triangle(W, H, W, 0, W - PW, 0)}))
SHAPE_PROC(SweepClockwise, PieRegion(c, m, static_cast<Integer>(std::ceil(std::hypot(m, c))), -kPi / 2,
                                     Percent * kPi / 50 - kPi / 2, Percent))
SHAPE_PROC(SweepCounterClockwise, PieRegion(c, m, static_cast<Integer>(std::ceil(std::hypot(m, c))), -kPi / 2,
                                            -Percent * kPi / 50 - kPi / 2, Percent))
SHAPE_PROC(StarburstClockwiseFromCenter,
           Union({Triangle(c, m, 0, 0, PW, 0), Triangle(c, m, 0, H, 0, H - PH), Triangle(c, m, W, H, W - PW, H),
                  Triangle(c, m, W, 0, W, PH)}))
SHAPE_PROC(StarburstCounterClockwiseFromCenter,
           Union({Triangle(c, m, 0, 0, 0, PH), Triangle(c, m, 0, H, PW, H), Triangle(c, m, W, H, W, H - PH),
                  Triangle(c, m, W, 0, W - PW, 0)}))
SHAPE_PROC(RotationalRectangle, RotatingRectangle(e, Percent, true, false))
SHAPE_PROC(RotationalRectangleCounterClockwise, RotatingRectangle(e, Percent, false, false))
SHAPE_PROC(RotationalStar, RotatingStar(e, Percent, true))
SHAPE_PROC(RotationalStarCounterClockwise, RotatingStar(e, Percent, false))
SHAPE_PROC(SpirallingRectangleClockwise, RotatingRectangle(e, Percent, true, true))
SHAPE_PROC(SpirallingRectangleCounterClockwise, RotatingRectangle(e, Percent, false, true))
SHAPE_PROC(ArrowWipeFromLeft, Triangle(0, m - PH, 2 * PW, m, 0, m + PH))
SHAPE_PROC(ArrowWipeFromRight, Triangle(W, m - PH, W - 2 * PW, m, W, m + PH))
SHAPE_PROC(ArrowWipeFromTop, Triangle(c - PW, 0, c, 2 * PH, c + PW, 0))
SHAPE_PROC(ArrowWipeFromBottom, Triangle(c - PW, H, c, H - 2 * PH, c + PW, H))
SHAPE_PROC(HorizontalBowTieWipe,
           Union({Triangle(0, m - PH, PW, m, 0, m + PH), Triangle(W, m - PH, W - PW, m, W, m + PH)}))
SHAPE_PROC(VerticalBowTieWipe,
           Union({Triangle(c - PW, 0, c, 2 * PH, c + PW, 0), Triangle(c - PW, H, c, H - 2 * PH, c + PW, H)}))

namespace ietrans_shapes {
namespace {

// The four triangles of the diagonal crosses, pointing in from the sides.
void CrossTriangles(const TExtent& E, Integer A, Integer B, HRGN (&T)[4]) {
  // A is the reach of the side triangles and also half the base of the top and bottom ones; B is
  // the reverse. At half of W and H the four tips meet in the middle and the edges follow the
  // diagonals, so the frame is filled. The caller owns the four regions.
  const Integer c = E.C, m = E.M, W = E.W, H = E.H;
  T[0] = Triangle(0, m - B, A, m, 0, m + B);
  T[1] = Triangle(W, m - B, W - A, m, W, m + B);
  T[2] = Triangle(c - A, 0, c, B, c + A, 0);
  T[3] = Triangle(c - A, H, c, H - B, c + A, H);
}

HRGN CrossFromCenter(const TExtent& E) {
  HRGN t[4];
  // Passes what is still to be uncovered: the triangles shrink as PW and PH grow, and the cross
  // left between them widens.
  CrossTriangles(E, (E.W - E.PW) / 2, (E.H - E.PH) / 2, t);
  return FrameXor(E, {t[0], t[1], t[2], t[3]});
}

HRGN CrossToCenter(const TExtent& E) {
  HRGN t[4];
  CrossTriangles(E, E.PW / 2, E.PH / 2, t);
  return Union({t[0], t[1], t[2], t[3]});
}

// An outer diamond growing past the frame with an inner one opening in it.
HRGN DiagonalBox(const TExtent& E) {
  const Integer a = E.PW / 2, b = E.PH / 2, c = E.C, m = E.M;
  // With a = b = 0 both diamonds are the same and the XOR is empty. With a = c and b = m the outer
  // one passes through the frame's corners and the inner one has shrunk to the middle point, so
  // the whole frame shows.
  HRGN outer = Polygon({TPoint(-a, m), TPoint(c, -b), TPoint(a + 2 * c, m), TPoint(c, 2 * m + b)});
  Combine(outer, Polygon({TPoint(a, m), TPoint(c, b), TPoint(2 * c - a, m), TPoint(c, 2 * m - b)}), RGN_XOR);
  return outer;
}

}  // namespace
}  // namespace ietrans_shapes

// The diamonds below reach PW and PH from the centre; at W and H their edges pass through the
// frame's corners. DiamondWipeToCenter starts with a hole of that size and closes it.
SHAPE_PROC(DiagonalCrossFromCenter, CrossFromCenter(e))
SHAPE_PROC(DiagonalCrossToCenter, CrossToCenter(e))
SHAPE_PROC(ZigzagWipeFromHorizon, Zigzag(e, Percent, true))
SHAPE_PROC(ZigzagWipeFromVerticalCenter, Zigzag(e, Percent, false))
SHAPE_PROC(DiamondWipeFromCenter, Polygon({TPoint(c - PW, m), TPoint(c, m - PH), TPoint(c + PW, m), TPoint(c, m + PH)}))
SHAPE_PROC(DiamondWipeToCenter,
           FrameXor(e, {Polygon({TPoint(PW - c, m), TPoint(c, PH - m), TPoint(3 * c - PW, m), TPoint(c, 3 * m - PH)})}))
SHAPE_PROC(DiagonalBoxWipe, DiagonalBox(e))

IE_TRANSITION_PROC(TriangularWipeEffect) {
  (void)FromBitmap;
  // Written out because SHAPE_PROC drops Density, which sets the number of triangles here.
  const TExtent e(Rect, Percent);
  DrawThrough(Canvas, ToBitmap, Triangles(e, Density), e);
}

#undef SHAPE_PROC
