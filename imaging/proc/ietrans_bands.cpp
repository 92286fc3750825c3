// Transition effects that reveal the end picture through a clipping region
// of many rectangles or small shapes: bars, shreds, specks, blinds, grids of
// growing rectangles, triangles, circles and diamonds, and random big
// boxes. Where a band is split around the middle, the second part takes
// the odd pixel, so that the full extent covers odd frames as well.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/proc/ietrans_procs.h"
#include "imaging/proc/ietrans_region.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/gdi.h"
#include "platform/graphics/gdi_rgndata.h"

// ---------------------------------------------------------------------------
// The rectangle-list builder

namespace ietrans_bands {
namespace {
// Reveals the end picture by building a GDI region for the current progress, clipping the canvas
// to it and copying the whole picture through it. TExtent turns the percentage into distances
// along both axes, a builder collects shapes from these, and DrawThrough does the clipped copy.
// Rectangles are gathered in a TComplexRegion and become one region in a single call, while
// triangles, diamonds and circles go through polygon or ellipse regions. A region handle belongs
// to whoever receives it until DrawThrough deletes it. Table-driven effects go through DrawBands,
// and the macros generate most of the entry points.
constexpr Integer kGrowBy = 500;
constexpr size_t kHeaderSize = sizeof(RGNDATAHEADER);
}  // namespace
}  // namespace ietrans_bands

void TComplexRegion::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FCount = FCapacity = 0;
  // The bounds start inside out, so that the first AddRect replaces all four sides through its min
  // and max.
  FBounds = TRect(2147483647, 2147483647, -2147483647, -2147483647);
}

void TComplexRegion::AddRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
  using namespace ietrans_bands;
  if (FCount == FCapacity) {
    FCapacity += kGrowBy;
    // Room for 16 bytes per rectangle plus the header in front: the first growth gives 500 * 16 +
    // 36 = 8036 bytes. Resizing keeps the rectangles already stored.
    FData.resize(static_cast<size_t>(FCapacity) * 16 + 36);
  }
  const TRect r(Left, Top, Right, Bottom);
  // Copied as raw bytes, which relies on TRect having the layout of a Windows RECT: four 32-bit
  // integers in the order left, top, right, bottom.
  std::memcpy(FData.data() + kHeaderSize + static_cast<size_t>(FCount) * 16, &r, 16);
  ++FCount;
  FBounds.Left = std::min(FBounds.Left, Left);
  FBounds.Top = std::min(FBounds.Top, Top);
  FBounds.Right = std::max(FBounds.Right, Right);
  FBounds.Bottom = std::max(FBounds.Bottom, Bottom);
}

// Returns null when no rectangle was added, which DrawThrough takes as nothing to draw. Otherwise
// the caller owns the handle.
HRGN TComplexRegion::CreateRegion() {
  using namespace ietrans_bands;
  if (FData.empty()) return nullptr;
  RGNDATAHEADER h{};
  h.dwSize = sizeof(RGNDATAHEADER);
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(FCount);
  h.nRgnSize = 16;
  h.rcBound = FBounds;
  // The header is written last, as the count and bounds are final only now. Three rectangles make
  // a block of 32 + 48 = 80 bytes.
  std::memcpy(FData.data(), &h, sizeof h);
  return ExtCreateRegion(nullptr, static_cast<DWORD>(kHeaderSize + static_cast<size_t>(FCount) * 16),
                         reinterpret_cast<const RGNDATA*>(FData.data()));
}

// ---------------------------------------------------------------------------
// Band builders

HRGN BarsRegion(Integer X, Integer Y, Integer W, Integer H, Integer HMode, Integer VMode) {
  TComplexRegion c;
  // Band thickness, at least 1 so that the loops advance: a 640 by 480 frame gets bands of 10.
  const Integer e = std::min(W, H) / 50 + 1;
  // With an extent of twice the progress, even bands cross the frame in the
  // first half and odd bands in the second.
  for (Integer f = W < X ? e : 0; f < H + e; f += 2 * e) {
    // In the second half f stands on the odd bands, and the full even band before each is added at
    // f - e; the loop bound H + e lets the last even band in. That band is added whatever the
    // mode, so an axis with mode 0 must come with extent 0.
    if (W < X) {
      // With W 100 and X 140 the odd bands are 40 wide: from 60 to 100 in modes 1 and 4, from 0 to
      // 40 in modes 2 and 5. Modes 4 and 5 thus enter from the side opposite to their even bands.
      if (HMode == 1 || HMode == 4) c.AddRect(2 * W - X, f, W, f + e);
      if (HMode == 2 || HMode == 5) c.AddRect(0, f, X - W, f + e);
      c.AddRect(0, f - e, W, f);
    } else {
      if (HMode == 1 || HMode == 5) c.AddRect(W - X, f, W, f + e);
      if (HMode == 2 || HMode == 4) c.AddRect(0, f, X, f + e);
      // Mode 3 moves even bands from the right and odd ones from the left together, so it takes an
      // extent of once the progress, not twice.
      if (HMode == 3) {
        c.AddRect(0, f + e, X, f + 2 * e);
        c.AddRect(W - X, f, W, f + e);
      }
    }
  }
  // The same scheme with columns, driven by Y and H. Both axes add to one list, so the result is
  // the union of the two.
  for (Integer g = H < Y ? e : 0; g < W + e; g += 2 * e) {
    if (H < Y) {
      if (VMode == 1 || VMode == 4) c.AddRect(g, 2 * H - Y, g + e, H);
      if (VMode == 2 || VMode == 5) c.AddRect(g, 0, g + e, Y - H);
      c.AddRect(g - e, 0, g, H);
    } else {
      if (VMode == 1 || VMode == 5) c.AddRect(g, H - Y, g + e, H);
      if (VMode == 2 || VMode == 4) c.AddRect(g, 0, g + e, Y);
      if (VMode == 3) {
        c.AddRect(g, H - Y, g + e, H);
        c.AddRect(g + e, 0, g + 2 * e, Y);
      }
    }
  }
  return c.CreateRegion();
}

HRGN ShredRegion(Integer X, Integer Y, Integer W, Integer H, Integer HMode, Integer VMode) {
  TComplexRegion c;
  const Integer e = std::min(W, H) / 200 + 1;
  if (HMode != 0) {
    // The ragged edge reaches a tenth of the width to either side: W 640 and X 320 put r between
    // 256 and 384. At full extent j is 0, which turns the raggedness off.
    const Integer j = X < W ? W / 10 : 0;
    for (Integer o = 0; o < H; o += e) {
      Integer r = IERandom(2 * j) + X - j;
      // Strips overlap by the remainder: H 481 with e 3 gives strips 4 high, one starting every 3
      // rows.
      const Integer t = o + e + H % e;
      if (HMode == 1) {
        c.AddRect(W - r, o, W, t);
      } else if (HMode == 2) {
        c.AddRect(0, o, r, t);
      } else {
        // An odd r gives its extra pixel to the second part: 101 splits into 50 and 51, which
        // together with W / 2 = 50 fills a frame 101 wide. Mode 3 grows out from the middle, mode
        // 4 in from both sides.
        const Integer r1 = r / 2, r2 = r - r1;
        r = r1;
        if (HMode == 3) {
          c.AddRect(W / 2 - r, o, W / 2, t);
          c.AddRect(W / 2, o, W / 2 + r2, t);
        } else {
          c.AddRect(W - r2, o, W, t);
          c.AddRect(0, o, r, t);
        }
      }
    }
  }
  // Columns follow the same rules: mode 1 from the bottom, 2 from the top, 3 out from the middle,
  // 4 in from both edges.
  if (VMode != 0) {
    const Integer j = Y < H ? H / 10 : 0;
    for (Integer o = 0; o < W; o += e) {
      Integer r = IERandom(2 * j) + Y - j;
      const Integer t = o + e + W % e;
      if (VMode == 1) {
        c.AddRect(o, H - r, t, H);
      } else if (VMode == 2) {
        c.AddRect(o, 0, t, r);
      } else {
        const Integer r1 = r / 2, r2 = r - r1;
        r = r1;
        if (VMode == 3) {
          c.AddRect(o, H / 2 - r, t, H / 2);
          c.AddRect(o, H / 2, t, H / 2 + r2);
        } else {
          c.AddRect(o, H - r2, t, H);
          c.AddRect(o, 0, t, r);
        }
      }
    }
  }
  return c.CreateRegion();
}

namespace ietrans_bands {
namespace {

// The speck pattern of one band: a speck k cells ahead of the solid edge
// shows with chance 1/k, or 2/k within the nearer three quarters.
struct TSpeckle {
  Integer S, Step, N, Q;
  explicit TSpeckle(Integer J) {
    // S is the speck size, Step the distance between rows of specks, N the number of cells in the
    // band and Q the nearer three quarters of them. J 64 gives 3, 1, 21 and 16. J 0 gives N 0, so
    // no specks run ahead once the extent is full, while the minimums keep the divisor and the
    // step above zero.
    S = std::max(J / 20, 2);
    Step = std::max(S / 2, 1);
    N = J / S;
    Q = (3 * J) / (4 * S);
  }
  bool Shows(Integer K) const { return IERandom(K) <= (K <= Q ? 1 : 0); }
};

}  // namespace
}  // namespace ietrans_bands

// Each axis in use gets a solid part as deep as the progress, with random specks scattered over a
// further tenth of the frame. Rows start every Step pixels but are S high, so neighbouring rows
// overlap. A mode of 1 comes from the right or bottom, other nonzero modes from the left or top.
HRGN SpeckleRegion(Integer X, Integer Y, Integer W, Integer H, Integer HMode, Integer VMode) {
  using namespace ietrans_bands;
  TComplexRegion c;
  if (HMode != 0) {
    const TSpeckle p(X < W ? W / 10 : 0);
    for (Integer y = 0; y < H; y += p.Step) {
      if (HMode == 1) {
        c.AddRect(W - X, y, W, y + p.S);
        for (Integer k = p.N; k >= 1; --k)
          if (p.Shows(k)) {
            // Cell k = 1 touches the solid part: with W 640, X 320 and S 3 it spans 317 to 320,
            // and higher k lie further left.
            const Integer x = W - X - k * p.S;
            c.AddRect(x, y, x + p.S, y + p.S);
          }
      } else {
        c.AddRect(0, y, X, y + p.S);
        for (Integer k = p.N; k >= 1; --k)
          if (p.Shows(k)) {
            // Here x is the right side of the speck, so that k = 1 starts exactly at X.
            const Integer x = X + k * p.S;
            c.AddRect(x - p.S, y, x, y + p.S);
          }
      }
    }
  }
  if (VMode != 0) {
    const TSpeckle p(Y < H ? H / 10 : 0);
    for (Integer x = 0; x < W; x += p.Step) {
      if (VMode == 1) {
        c.AddRect(x, H - Y, x + p.S, H);
        for (Integer k = p.N; k >= 1; --k)
          if (p.Shows(k)) c.AddRect(x, H - Y - k * p.S, x + p.S, H - Y - k * p.S + p.S);
      } else {
        c.AddRect(x, 0, x + p.S, Y);
        for (Integer k = p.N; k >= 1; --k)
          if (p.Shows(k)) c.AddRect(x, Y + k * p.S - p.S, x + p.S, Y + k * p.S);
      }
    }
  }
  return c.CreateRegion();
}

// ---------------------------------------------------------------------------
// Drawing through a region

namespace ietrans_bands {
namespace {

struct TExtent {
  Integer W, H, PW, PH;
  TExtent(const TRect& Rect, Integer Percent) { CalcTransitionExtent(Rect, Percent, W, H, PW, PH); }
};

// Copies the whole end picture through Region and deletes it. Without a
// region nothing is drawn: an unclipped copy would show the whole end
// picture at once.
void DrawThrough(TCanvas* Canvas, TBitmap* To, HRGN Region, Integer W, Integer H) {
  if (!Region) return;
  HDC dc = Canvas->Handle();
  // GDI clips with its own copy of the region, so the handle stays ours and can be deleted after
  // the copy.
  SelectClipRgn(dc, Region);
  BitBlt(dc, 0, 0, W, H, To->Canvas()->Handle(), 0, 0, SRCCOPY);
  // Removes the clipping, or later drawing on this canvas would stay confined to the region.
  SelectClipRgn(dc, nullptr);
  DeleteObject(Region);
}

enum TBuilder { bBars, bShred, bSpeckle };

// The band effects: which builder, the extents along x and y (in units of
// the progress: 0, 1 or 2 times PW or PH) and the two modes.
struct TBandEffect {
  TBuilder Builder;
  Integer XTimes, YTimes, HMode, VMode;
};

void DrawBands(const TBandEffect& B, TCanvas* Canvas, TBitmap* To, const TRect& Rect, Integer Percent) {
  const TExtent e(Rect, Percent);
  // A factor of 2 lets the extent run to twice the frame, as the two-phase bars need; a factor of
  // 0 switches the axis off together with its mode 0.
  const Integer x = B.XTimes * e.PW, y = B.YTimes * e.PH;
  HRGN r = nullptr;
  switch (B.Builder) {
    case bBars: r = BarsRegion(x, y, e.W, e.H, B.HMode, B.VMode); break;
    case bShred: r = ShredRegion(x, y, e.W, e.H, B.HMode, B.VMode); break;
    case bSpeckle: r = SpeckleRegion(x, y, e.W, e.H, B.HMode, B.VMode); break;
  }
  DrawThrough(Canvas, To, r, e.W, e.H);
}

// Types 85 .. 112 and 119 .. 131 in order, then 147 .. 150.
constexpr TBandEffect kBands[] = {
    {bBars, 2, 0, 2, 0},  {bBars, 2, 0, 1, 0},  {bBars, 0, 2, 0, 2},  {bBars, 0, 2, 0, 1},  // 85
    {bBars, 2, 0, 4, 0},  {bBars, 2, 0, 5, 0},  {bBars, 0, 2, 0, 4},  {bBars, 0, 2, 0, 5},  // 89
    {bBars, 1, 0, 3, 0},  {bBars, 0, 1, 0, 3},                                              // 93
    {bShred, 1, 0, 2, 0}, {bShred, 1, 0, 1, 0}, {bShred, 0, 1, 0, 2}, {bShred, 0, 1, 0, 1},  // 95
    {bShred, 1, 1, 2, 2}, {bShred, 1, 1, 1, 2}, {bShred, 1, 1, 2, 1}, {bShred, 1, 1, 1, 1},  // 99
    {bShred, 1, 1, 2, 3}, {bShred, 1, 1, 1, 3}, {bShred, 1, 1, 3, 2}, {bShred, 1, 1, 3, 1},  // 103
    {bShred, 1, 1, 3, 3}, {bShred, 1, 1, 4, 4},                                              // 107
    {bShred, 0, 1, 0, 4}, {bShred, 1, 0, 4, 0}, {bShred, 0, 1, 0, 3}, {bShred, 1, 0, 3, 0},  // 109
    {bBars, 2, 2, 2, 2},  {bBars, 2, 2, 1, 2},  {bBars, 2, 2, 2, 1},  {bBars, 2, 2, 1, 1},  // 119
    {bBars, 2, 2, 4, 4},  {bBars, 2, 2, 5, 4},  {bBars, 2, 2, 4, 5},  {bBars, 2, 2, 5, 5},  // 123
    {bBars, 1, 1, 3, 2},  {bBars, 1, 1, 3, 1},  {bBars, 1, 1, 2, 3},  {bBars, 1, 1, 3, 3},  // 127
    {bBars, 1, 1, 1, 3},                                                                    // 131
    {bSpeckle, 1, 1, 2, 0}, {bSpeckle, 1, 1, 1, 0}, {bSpeckle, 1, 1, 0, 2}, {bSpeckle, 1, 1, 0, 1},  // 147
};

// Evenly spaced bands of half-thickness A at N, 3N, 5N, ... along an axis.
void Blinds(TComplexRegion& C, Integer N, Integer A, Integer Length, Integer Across, bool Rows) {
  // N must be above zero for the loop to end. N 13 and A 7 give bands 6 to 20 and 32 to 46; when A
  // reaches N, neighbours meet and the axis is covered.
  Integer p = 0;
  while (p < Length) {
    p += N;
    if (Rows) C.AddRect(0, p - A, Across, p + A);
    else C.AddRect(p - A, 0, p + A, Across);
    p += N;
  }
}

// Bands of length A every P from the near edge (Forward) or the far one.
void Uneven(TComplexRegion& C, Integer P, Integer A, Integer Length, Integer Across, bool Rows, bool Forward) {
  // P must be above zero, which callers check. As P grows with the progress, bands become wider
  // and fewer: Length 640, P 320 and A 160 give 0 to 160 and 320 to 480 forward, or 480 to 640 and
  // 160 to 320 backward.
  if (Forward) {
    for (Integer q = 0; q < Length; q += P) {
      if (Rows) C.AddRect(0, q, Across, q + A);
      else C.AddRect(q, 0, q + A, Across);
    }
  } else {
    for (Integer q = Length; q > 0; q -= P) {
      if (Rows) C.AddRect(0, q - A, Across, q);
      else C.AddRect(q - A, 0, q, Across);
    }
  }
}

// The centres of the grid effects: (N, N), (N, 3N), ... (3N, N), ...
template <class F>
void GridCentres(Integer N, Integer W, Integer H, F&& Fn) {
  // The position is tested before N is added, so a last centre may lie outside the frame while its
  // shape still covers the edge: N 30 and W 130 give x = 30, 90 and 150. N must be above zero.
  Integer x = 0;
  while (x < W) {
    x += N;
    Integer y = 0;
    while (y < H) {
      y += N;
      Fn(x, y);
      y += N;
    }
    x += N;
  }
}

// The union of the grid's shapes, combined in pairs: each combination then
// meets regions of similar size, not an ever larger one.
HRGN UnionAll(std::vector<HRGN>& Shapes) {
  // Creating a shape can fail and give null; such entries are dropped so that the pairing works on
  // real handles.
  Shapes.erase(std::remove(Shapes.begin(), Shapes.end(), nullptr), Shapes.end());
  while (Shapes.size() > 1) {
    size_t out = 0;
    for (size_t i = 0; i < Shapes.size(); i += 2) {
      HRGN r = Shapes[i];
      if (i + 1 < Shapes.size()) {
        // The left region of a pair takes the union and the right one is deleted. An unpaired last
        // region moves on unchanged, so five become three, then two, then one. The handles passed
        // in are used up, and the caller owns the result.
        CombineRgn(r, r, Shapes[i + 1], RGN_OR);
        DeleteObject(Shapes[i + 1]);
      }
      Shapes[out++] = r;
    }
    Shapes.resize(out);
  }
  return Shapes.empty() ? nullptr : Shapes[0];
}

}  // namespace
}  // namespace ietrans_bands

using namespace ietrans_bands;

// Types 85 .. 112, 119 .. 131 and 147 .. 150, in the order of kBands.
#define BAND_PROC(Name, Index) \
  IE_TRANSITION_PROC(Name) { \
    (void)FromBitmap; \
    (void)Density; \
    DrawBands(kBands[Index], Canvas, ToBitmap, Rect, Percent); \
  }
// The number is the position in kBands, so inserting or moving a row there shifts the effects
// after it. Index 22, for example, picks the shred row with mode 3 on both axes.
BAND_PROC(BarsInFromLeft, 0)
BAND_PROC(BarsInFromRight, 1)
BAND_PROC(BarsFromTop, 2)
BAND_PROC(BarsFromBottom, 3)
BAND_PROC(BarsLeftThenRight, 4)
BAND_PROC(BarsRightThenLeft, 5)
BAND_PROC(BarsTopThenBottom, 6)
BAND_PROC(BarsBottomThenTop, 7)
BAND_PROC(BarsFrombothSides, 8)
BAND_PROC(BarsFromTopAndBottom, 9)
BAND_PROC(ShreddedFromLeft, 10)
BAND_PROC(ShreddedFromRight, 11)
BAND_PROC(ShreddedFromTop, 12)
BAND_PROC(ShreddedFromBottom, 13)
BAND_PROC(ShreddedFromTopAndLeft, 14)
BAND_PROC(ShreddedFromTopAndRight, 15)
BAND_PROC(ShreddedFromBottomAndLeft, 16)
BAND_PROC(ShreddedFromBottomAndRight, 17)
BAND_PROC(ShreddedFromHorizonAndLeft, 18)
BAND_PROC(ShreddedFromHorizonAndRight, 19)
BAND_PROC(ShreddedFromTopAndVerticalCenter, 20)
BAND_PROC(ShreddedFromBottomAndVerticalCenter, 21)
BAND_PROC(ShreddedFromCenter, 22)
BAND_PROC(ShreddedToCenter, 23)
BAND_PROC(ShreddedInToHorizon, 24)
BAND_PROC(ShreddedInToVerticalCenter, 25)
BAND_PROC(ShreddedOutFromHorizon, 26)
BAND_PROC(ShreddedOutFromVerticalCenter, 27)
BAND_PROC(CrisscrossWipeFromTopLeft, 28)
BAND_PROC(CrisscrossWipeFromTopRight, 29)
BAND_PROC(CrisscrossWipeFromBottomLeft, 30)
BAND_PROC(CrisscrossWipeFromBottomRight, 31)
BAND_PROC(CrisscrossWipeBounceFromTopLeft, 32)
BAND_PROC(CrisscrossWipeBounceFromTopRight, 33)
BAND_PROC(CrisscrossWipeBounceFromBottomLeft, 34)
BAND_PROC(CrisscrossWipeBounceFromBottomRight, 35)
BAND_PROC(CrisscrossWipeFromLeftRightAndTop, 36)
BAND_PROC(CrisscrossWipeFromLeftRightAndBottom, 37)
BAND_PROC(CrisscrossWipeFromLeftTopAndBottom, 38)
BAND_PROC(CrisscrossWipeFromTopLeftRightAndBottom, 39)
BAND_PROC(CrisscrossWipeFromRightTopAndBottom, 40)
BAND_PROC(SpeckledWipeFromLeft, 41)
BAND_PROC(SpeckledWipeFromRight, 42)
BAND_PROC(SpeckledWipeFromTop, 43)
BAND_PROC(SpeckledWipeFromBottom, 44)
#undef BAND_PROC

IE_TRANSITION_PROC(CrisscrossWipeFromBottomLeftTopRight) {
  (void)FromBitmap;
  (void)Density;
  const TExtent e(Rect, Percent);
  // Bars from the right and bottom are intersected with bars from the left and top, so a spot
  // shows only once both sets have reached it.
  HRGN a = BarsRegion(2 * e.PW, 2 * e.PH, e.W, e.H, 1, 1);
  HRGN b = BarsRegion(2 * e.PW, 2 * e.PH, e.W, e.H, 2, 2);
  // The intersection replaces a, which DrawThrough later deletes; b is no longer needed and is
  // freed here.
  if (a && b) CombineRgn(a, a, b, RGN_AND);
  if (b) DeleteObject(b);
  DrawThrough(Canvas, ToBitmap, a, e.W, e.H);
}

// Build##Name fills the rectangle list and returns false when the progress is too small to build
// from, in which case the frame is left as it is.
#define REGION_PROC(Name) \
  IE_TRANSITION_PROC(Name) { \
    (void)FromBitmap; \
    (void)Density; \
    const TExtent e(Rect, Percent); \
    TComplexRegion c; \
    if (Build##Name(c, e, Percent)) DrawThrough(Canvas, ToBitmap, c.CreateRegion(), e.W, e.H); \
  }

namespace ietrans_bands {
namespace {

bool BuildHorizontalBlinds(TComplexRegion& C, const TExtent& E, Integer Percent) {
  // The added 1 keeps the spacing above zero in small frames. H 480 gives n 13, hence a blind
  // every 26 rows, and at 100 percent the half-thickness equals n, closing the gaps.
  const Integer n = E.H / 40 + 1;
  Blinds(C, n, MulDiv(n, Percent, 100), E.H, E.W, true);
  return true;
}
bool BuildVerticalBlinds(TComplexRegion& C, const TExtent& E, Integer Percent) {
  const Integer n = E.W / 40 + 1;
  Blinds(C, n, MulDiv(n, Percent, 100), E.W, E.H, false);
  return true;
}
bool BuildUnevenBlindsFromLeft(TComplexRegion& C, const TExtent& E, Integer Percent) {
  // The progress is also the band spacing here, and a spacing of 0 would keep Uneven looping
  // forever.
  if (E.PW == 0) return false;
  Uneven(C, E.PW, MulDiv(E.PW, Percent, 100), E.W, E.H, false, true);
  return true;
}
bool BuildUnevenBlindsFromRight(TComplexRegion& C, const TExtent& E, Integer Percent) {
  if (E.PW == 0) return false;
  Uneven(C, E.PW, MulDiv(E.PW, Percent, 100), E.W, E.H, false, false);
  return true;
}
bool BuildUnevenBlindsFromTop(TComplexRegion& C, const TExtent& E, Integer Percent) {
  if (E.PH == 0) return false;
  // Rows instead of columns: the height is the axis walked and the width the length of a band.
  Uneven(C, E.PH, MulDiv(E.PH, Percent, 100), E.H, E.W, true, true);
  return true;
}
bool BuildUnevenBlindsFromBottom(TComplexRegion& C, const TExtent& E, Integer Percent) {
  if (E.PH == 0) return false;
  Uneven(C, E.PH, MulDiv(E.PH, Percent, 100), E.H, E.W, true, false);
  return true;
}
// Thin cross bands every 3m, then columns (or rows) of the progress.
bool Rectangles(TComplexRegion& C, const TExtent& E, Integer Percent, bool Columns, bool Forward) {
  const Integer m = (Columns ? E.H : E.W) / 20, p = Columns ? E.PW : E.PH;
  // Both values serve as loop steps, so neither may be 0; m is 0 when the frame is under 20 pixels
  // across the bands.
  if (m == 0 || p == 0) return false;
  const Integer a = MulDiv(m, Percent, 100);
  // With H 480 and 50 percent, m is 24 and a is 12, so bands lie around -24, 48, 120 and so on.
  // Even at full thickness a gap of m stays between them, which the growing columns or rows from
  // Uneven have to fill.
  for (Integer q = -m; q < (Columns ? E.H : E.W); q += 3 * m) {
    if (Columns) C.AddRect(0, q - a, E.W, q + a);
    else C.AddRect(q - a, 0, q + a, E.H);
  }
  Uneven(C, p, MulDiv(p, Percent, 100), Columns ? E.W : E.H, Columns ? E.H : E.W, !Columns, Forward);
  return true;
}
bool BuildRectanglesFromTheLeft(TComplexRegion& C, const TExtent& E, Integer Percent) {
  return Rectangles(C, E, Percent, true, true);
}
bool BuildRectanglesFromTheRight(TComplexRegion& C, const TExtent& E, Integer Percent) {
  return Rectangles(C, E, Percent, true, false);
}
bool BuildRectanglesFromTheTop(TComplexRegion& C, const TExtent& E, Integer Percent) {
  return Rectangles(C, E, Percent, false, true);
}
bool BuildRectanglesFromTheBottom(TComplexRegion& C, const TExtent& E, Integer Percent) {
  return Rectangles(C, E, Percent, false, false);
}
bool BuildExpandingRectangles(TComplexRegion& C, const TExtent& E, Integer Percent) {
  // The half-side a grows up to n, half the distance between centres, so the squares just touch at
  // 100 percent. A 640 by 480 frame has n 49.
  const Integer n = std::min(E.W, E.H) / 10 + 1, a = MulDiv(n, Percent, 100);
  GridCentres(n, E.W, E.H, [&](Integer x, Integer y) { C.AddRect(x - a, y - a, x + a, y + a); });
  return true;
}

}  // namespace
}  // namespace ietrans_bands

// Each expansion calls the Build function of the same name, which therefore has to be defined
// above this point.
REGION_PROC(HorizontalBlinds)
REGION_PROC(VerticalBlinds)
REGION_PROC(UnevenBlindsFromLeft)
REGION_PROC(UnevenBlindsFromRight)
REGION_PROC(UnevenBlindsFromTop)
REGION_PROC(UnevenBlindsFromBottom)
REGION_PROC(RectanglesFromTheLeft)
REGION_PROC(RectanglesFromTheRight)
REGION_PROC(RectanglesFromTheTop)
REGION_PROC(RectanglesFromTheBottom)
REGION_PROC(ExpandingRectangles)
#undef REGION_PROC

IE_TRANSITION_PROC(ExpandingTriangles) {
  (void)FromBitmap;
  (void)Density;
  const TExtent e(Rect, Percent);
  const Integer cw = e.W / 10 + 1, ch = e.H / 10 + 1;
  // Dividing by 50 lets the half-sizes reach twice the cell at 100 percent. The triangles point
  // down and narrow to half their width at the centre row, so they need that size to close the
  // gaps between them.
  const Integer a = MulDiv(cw, Percent, 50), b = MulDiv(ch, Percent, 50);
  std::vector<TPoint> points;
  Integer x = 0;
  while (x < e.W) {
    x += cw;
    Integer y = 0;
    // A triangle closes the row only down to its centre, so the last centre must reach the bottom
    // edge. With H 480 and ch 49 the extra ch adds centres at 539; without it the last would be at
    // 441, leaving gaps below.
    while (y < e.H + ch) {
      y += ch;
      points.insert(points.end(), {TPoint(x - a, y - b), TPoint(x, y + b), TPoint(x + a, y - b)});
      y += ch;
    }
    x += cw;
  }
  DrawThrough(Canvas, ToBitmap, PolygonsUnion(points, 3), e.W, e.H);
}

IE_TRANSITION_PROC(ExpandingCircles) {
  (void)FromBitmap;
  (void)Density;
  const TExtent e(Rect, Percent);
  // The radius ends at 1.5 n, since a circle must reach the corner of its cell, about 1.42 n away.
  // With n 49 that is 74 against a corner distance of about 69.3.
  const Integer n = std::min(e.W, e.H) / 10 + 1, r = MulDiv(3 * n, Percent, 200);
  std::vector<HRGN> shapes;
  GridCentres(n, e.W, e.H, [&](Integer x, Integer y) { shapes.push_back(CreateEllipticRgn(x - r, y - r, x + r, y + r)); });
  DrawThrough(Canvas, ToBitmap, UnionAll(shapes), e.W, e.H);
}

IE_TRANSITION_PROC(ExpandingDiamonds) {
  (void)FromBitmap;
  (void)Density;
  const TExtent e(Rect, Percent);
  // A diamond covers points whose horizontal and vertical distances add up to at most a. The cell
  // corner is n away both ways, so a has to grow to 2 n.
  const Integer n = std::min(e.W, e.H) / 10 + 1, a = MulDiv(n, Percent, 50);
  std::vector<TPoint> points;
  GridCentres(n, e.W, e.H, [&](Integer x, Integer y) {
    points.insert(points.end(), {TPoint(x - a, y), TPoint(x, y - a), TPoint(x + a, y), TPoint(x, y + a)});
  });
  DrawThrough(Canvas, ToBitmap, PolygonsUnion(points, 4), e.W, e.H);
}

IE_TRANSITION_PROC(RandomBigBoxesEffect) {
  (void)FromBitmap;
  (void)Density;
  const TExtent e(Rect, Percent);
  // The same numbers every frame of a run: a box once shown stays, and the
  // shared generator is left as it was.
  const Cardinal saved = IERandSeed();
  // The handle of the end bitmap serves as the seed, so the pattern repeats as long as that handle
  // stays the same during the run.
  IESetRandSeed(static_cast<Cardinal>(reinterpret_cast<uintptr_t>(ToBitmap->Handle())));
  HRGN r = nullptr;
  try {
    TComplexRegion c;
    const Integer n = std::min(e.W, e.H) / 20 + 1;
    GridCentres(n, e.W, e.H, [&](Integer x, Integer y) {
      // A number is drawn for every centre, shown or not, which keeps the sequence in step between
      // frames. A box that draws 37 appears from 38 percent on.
      if (IERandom(100) < Percent) c.AddRect(x - n, y - n, x + n, y + n);
    });
    r = c.CreateRegion();
  } catch (...) {
    // Growing the rectangle list can throw, and the shared seed has to be put back on that path
    // too.
    IESetRandSeed(saved);
    throw;
  }
  IESetRandSeed(saved);
  DrawThrough(Canvas, ToBitmap, r, e.W, e.H);
}
