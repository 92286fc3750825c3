// Pixel rules of the GDI stand-in: exclusive right and bottom edges, lines
// without their end point, raster operations that undo themselves, polygon
// fill rules, hatches, clipping and the coordinate mapping.
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/gdi.h"
#include "tests/platform/graphics/gdi_test_util.h"

namespace test_gdi_drawing_tests {

namespace {

// Draws on small in-memory bitmaps through the calls of gdi.h and compares pixels, raw bytes,
// handles and return values with results worked out by hand. A typical test builds a TTestDib,
// selects pens or brushes into its DC, draws, then reads back single pixels with At, a text map
// with Picture, or the whole buffer with Bytes. The DC remembers the current position, raster
// mode, colours, origins and clip between calls, so the order of statements inside a test matters.
// The tests share only these colours, in COLORREF order with red in the lowest byte, hence
// 0x0000FF for kRed.
constexpr COLORREF kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;

TEST(GdiShapes, RectangleOutlineCoversLeftTopToRightBottomMinusOne) {
  TTestDib d(24, 24);
  TSelect pen(d.DC, CreatePen(PS_SOLID, 1, kBlack));
  TSelect brush(d.DC, CreateSolidBrush(kRed));
  Rectangle(d.DC, 10, 10, 20, 20);
  // The scan reaches two pixels beyond the box, from 8 to 21, so a shape drawn too large fails as
  // surely as one with a missing edge.
  for (Integer y = 8; y < 22; ++y)
    for (Integer x = 8; x < 22; ++x) {
      // The box passed is 10 to 20, yet the last column and row drawn are 19, because right and
      // bottom are exclusive. With a one-pixel pen the outline lies on columns and rows 10 and 19,
      // and the brush fills 11 to 18.
      const bool inBox = x >= 10 && x <= 19 && y >= 10 && y <= 19;
      const bool edge = inBox && (x == 10 || x == 19 || y == 10 || y == 19);
      const COLORREF want = edge ? kBlack : inBox ? kRed : kWhite;
      ASSERT_EQ(d.At(x, y), want) << x << "," << y;
    }
}

TEST(GdiShapes, HollowPenRectangleAndEllipseLoseTheirLastRowAndColumn) {
  // Without a pen the filled shape is one pixel smaller, as on Windows.
  TTestDib d(16, 16);
  SelectObject(d.DC, GetStockObject(NULL_PEN));
  TSelect brush(d.DC, CreateSolidBrush(kBlack));
  // Columns and rows 2 to 6 are filled. Column 7, where a pen would have drawn the right edge of
  // this box, stays white, and so does row 7.
  Rectangle(d.DC, 2, 2, 8, 8);
  EXPECT_EQ(d.At(2, 2), kBlack);
  EXPECT_EQ(d.At(6, 6), kBlack);
  EXPECT_EQ(d.At(7, 5), kWhite);
  EXPECT_EQ(d.At(5, 7), kWhite);
  // Wiping the surface is needed because the ellipse box spans the whole bitmap, and the black
  // left by the rectangle would mix with the new shape.
  d.Fill_(kWhite);
  Ellipse(d.DC, 0, 0, 16, 16);
  for (Integer i = 0; i < 16; ++i) {
    EXPECT_EQ(d.At(15, i), kWhite) << i;
    EXPECT_EQ(d.At(i, 15), kWhite) << i;
  }
  EXPECT_EQ(d.At(7, 7), kBlack);
}

TEST(GdiShapes, EllipseStaysInsideItsBoxAndTouchesEverySide) {
  TTestDib d(30, 30);
  TSelect pen(d.DC, CreatePen(PS_SOLID, 1, kBlack));
  SelectObject(d.DC, GetStockObject(NULL_BRUSH));
  Ellipse(d.DC, 5, 7, 25, 21);
  bool left = false, right = false, top = false, bottom = false;
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 30; ++x) {
      if (d.At(x, y) != kBlack) continue;
      ASSERT_TRUE(x >= 5 && x <= 24 && y >= 7 && y <= 20) << x << "," << y;
      // These flags gather over the whole scan whether a black pixel ever lay on each extreme of
      // the box. With right 25 and bottom 21 exclusive, the extremes are column 24 and row 20, so
      // an ellipse one pixel too small fails here although the bounds check above passes.
      left |= x == 5;
      right |= x == 24;
      top |= y == 7;
      bottom |= y == 20;
    }
  EXPECT_TRUE(left && right && top && bottom);
  EXPECT_EQ(d.At(15, 14), kWhite);  // hollow inside
}

TEST(GdiLines, LineToLeavesTheEndPixelAndMovesTheCurrentPosition) {
  struct Case {
    Integer x0, y0, x1, y1, pixels;
  };
  // The pixel count equals the longer of the two axis distances. From (2,3) to (11,6) the
  // distances are 9 and 3, so 9 pixels are set, one per column from 2 to 10. The fourth case runs
  // backwards, to show that the end pixel is left out by drawing direction and not by position.
  const Case cases[] = {{1, 1, 9, 1, 8}, {1, 1, 1, 9, 8}, {1, 1, 9, 9, 8}, {9, 9, 1, 1, 8}, {2, 3, 11, 6, 9}};
  for (const Case& c : cases) {
    TTestDib d(14, 14);
    TSelect pen(d.DC, CreatePen(PS_SOLID, 1, kBlack));
    MoveToEx(d.DC, c.x0, c.y0, nullptr);
    LineTo(d.DC, c.x1, c.y1);
    EXPECT_EQ(d.At(c.x0, c.y0), kBlack);
    EXPECT_EQ(d.At(c.x1, c.y1), kWhite) << "end pixel drawn";
    Integer n = 0;
    for (Integer y = 0; y < 14; ++y)
      for (Integer x = 0; x < 14; ++x) n += d.At(x, y) == kBlack;
    EXPECT_EQ(n, c.pixels);
    // The current position becomes the end point although that pixel was not painted. A following
    // LineTo therefore starts on it, and a chain of segments has neither a hole nor a doubled
    // pixel at the joints, which matters for inverting raster modes.
    TPoint p;
    GetCurrentPositionEx(d.DC, &p);
    EXPECT_EQ(p, TPoint(c.x1, c.y1));
  }
}

TEST(GdiLines, DashedPenPaintsGapsInTheBackgroundColourUnlessTransparent) {
  TTestDib d(40, 3);
  TSelect pen(d.DC, CreatePen(PS_DASH, 1, kBlack));
  SetBkColor(d.DC, kRed);
  MoveToEx(d.DC, 0, 1, nullptr);
  // The end x of 40 lies one past the last column, so the excluded end pixel costs nothing and the
  // 40 columns split into 18 dashed, 6 gap and 16 dashed again.
  LineTo(d.DC, 40, 1);
  // Dashes of 18 pixels, gaps of 6.
  EXPECT_EQ(d.Picture(kBlack, 0, 1, 40, 2), "##################......################\n");
  EXPECT_EQ(d.Picture(kRed, 0, 1, 40, 2), "..................######................\n");
  SetBkMode(d.DC, TRANSPARENT);
  d.Fill_(kWhite);
  // The first line left the current position at (40,1), so it has to be moved back, or the second
  // line would have no length. Column 20 falls into the gap of columns 18 to 23 and must keep the
  // white of the fill.
  MoveToEx(d.DC, 0, 1, nullptr);
  LineTo(d.DC, 40, 1);
  EXPECT_EQ(d.At(20, 1), kWhite);
}

TEST(GdiRop, NotPenTwiceRestoresEveryByte) {
  for (Integer bits : {1, 8, 24, 32}) {
    TTestDib d(40, 30, bits);
    d.Randomize(7);
    // One snapshot serves all three pens, since each pen's two passes must put the bytes back
    // before the next pen starts.
    const auto before = d.Bytes();
    struct Pen {
      Integer style, width;
    };
    for (const Pen& p : {Pen{PS_SOLID, 1}, Pen{PS_DOT, 1}, Pen{PS_SOLID, 3}}) {
      TSelect pen(d.DC, CreatePen(p.style, p.width, kBlack));
      SelectObject(d.DC, GetStockObject(NULL_BRUSH));
      // R2_NOT inverts the destination and ignores the pen colour. A pixel hit n times in one pass
      // is hit 2n times in both, an even number, so overlaps between the shapes do no harm. What
      // must hold is that the second pass touches exactly the same pixels, including the phase of
      // the dotted pen.
      SetROP2(d.DC, R2_NOT);
      for (int pass = 0; pass < 2; ++pass) {
        // The two LineTo calls leave the position at (5,28), so each pass has to start from the
        // same point again to retrace its lines.
        MoveToEx(d.DC, 1, 2, nullptr);
        LineTo(d.DC, 37, 25);
        LineTo(d.DC, 5, 28);
        const TPoint poly[] = {{3, 3}, {30, 8}, {12, 20}, {35, 27}};
        Polyline(d.DC, poly, 4);
        Rectangle(d.DC, 4, 4, 33, 22);
        Ellipse(d.DC, 2, 6, 38, 29);
      }
      EXPECT_EQ(d.Bytes(), before) << "bits " << bits << " style " << p.style << " width " << p.width;
    }
  }
}

TEST(GdiRop, XorPenAndFocusRectTwiceRestore) {
  TTestDib d(20, 20);
  d.Randomize(3);
  const auto before = d.Bytes();
  TSelect pen(d.DC, CreatePen(PS_SOLID, 1, kRed));
  TSelect brush(d.DC, CreateSolidBrush(kBlue));
  // The raster mode applies to the brush as well as the pen, so the rectangle's interior is
  // combined by exclusive or with blue and its outline with red. Repeating the pair cancels every
  // change, as x ^ a ^ a is x, whatever order the shapes overlap in.
  SetROP2(d.DC, R2_XORPEN);
  const TRect r(2, 3, 17, 15);
  for (int i = 0; i < 2; ++i) {
    Rectangle(d.DC, 1, 1, 19, 19);
    DrawFocusRect(d.DC, &r);
  }
  EXPECT_EQ(d.Bytes(), before);
  // A single focus rectangle after the pairs must change the bytes. Without this check a
  // DrawFocusRect that draws nothing would pass the test above.
  DrawFocusRect(d.DC, &r);
  EXPECT_NE(d.Bytes(), before);
}

TEST(GdiRop, SrcInvertTwiceRestoresEveryByte) {
  for (Integer bits : {1, 8, 24, 32}) {
    TTestDib src(16, 12, bits), dst(16, 12, bits);
    src.Randomize(1);
    dst.Randomize(2);
    const auto before = dst.Bytes();
    BitBlt(dst.DC, 0, 0, 16, 12, src.DC, 0, 0, SRCINVERT);
    // The first copy has to alter the destination, otherwise a BitBlt that does nothing would
    // satisfy the restore check that follows.
    EXPECT_NE(dst.Bytes(), before);
    BitBlt(dst.DC, 0, 0, 16, 12, src.DC, 0, 0, SRCINVERT);
    EXPECT_EQ(dst.Bytes(), before) << bits;
  }
}

TEST(GdiRop, TernaryOperationsCombineSourcePatternAndDestination) {
  TTestDib src(1, 1, 24, RGB(0xF0, 0x0F, 0x33)), dst(1, 1, 24);
  TSelect brush(dst.DC, CreateSolidBrush(RGB(0x55, 0xAA, 0xFF)));
  struct Case {
    DWORD rop;
    COLORREF d, want;
  };
  const COLORREF s = RGB(0xF0, 0x0F, 0x33), p = RGB(0x55, 0xAA, 0xFF), d0 = RGB(0x12, 0x34, 0x56);
  // The complement cases are masked to 24 bits because ~ also sets the unused top byte of a
  // COLORREF. In the last case the source chooses bit by bit between pattern and destination: for
  // red, source F0, pattern 55 and destination 12 give (F0 & 55) | (0F & 12) = 50 | 02 = 52.
  const Case cases[] = {
      {SRCCOPY, d0, s},          {SRCAND, d0, s & d0},        {SRCPAINT, d0, s | d0},
      {SRCINVERT, d0, s ^ d0},   {NOTSRCCOPY, d0, ~s & 0xFFFFFF}, {DSTINVERT, d0, ~d0 & 0xFFFFFF},
      {PATCOPY, d0, p},          {PATINVERT, d0, p ^ d0},     {BLACKNESS, d0, 0},
      {WHITENESS, d0, 0xFFFFFF}, {0x00E20746, d0, (s & p) | (~s & d0 & 0xFFFFFF)},
  };
  for (const Case& c : cases) {
    // The destination pixel is reset for each case, since the previous operation left its own
    // result there.
    SetPixel(dst.DC, 0, 0, c.d);
    BitBlt(dst.DC, 0, 0, 1, 1, src.DC, 0, 0, c.rop);
    EXPECT_EQ(dst.At(0, 0), c.want) << std::hex << c.rop;
  }
}

TEST(GdiBlit, NegativeExtentsMirror) {
  TTestDib src(4, 2), dst(6, 3);
  const COLORREF c[4] = {kRed, RGB(0, 255, 0), kBlue, kBlack};
  for (Integer x = 0; x < 4; ++x) SetPixel(src.DC, x, 0, c[x]);
  // Destination: the origin is the first pixel, the width runs leftwards.
  StretchBlt(dst.DC, 4, 0, -4, 1, src.DC, 0, 0, 4, 1, SRCCOPY);
  // Source column x lands on column 4 - x, so columns 4, 3, 2, 1 take source 0, 1, 2, 3. Columns 0
  // and 5 beside the strip must stay white, which catches an origin that is off by one.
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(dst.At(4 - x, 0), c[x]) << x;
  EXPECT_EQ(dst.At(0, 0), kWhite);
  EXPECT_EQ(dst.At(5, 0), kWhite);
  // Source extent negative: the same mirror.
  dst.Fill_(kWhite);
  // Starting at source column 3 with extent -4 reads columns 3, 2, 1, 0 into destination columns 0
  // to 3.
  StretchBlt(dst.DC, 0, 1, 4, 1, src.DC, 3, 0, -4, 1, SRCCOPY);
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, 1), c[3 - x]) << x;
  // Both negative: no mirror at all.
  dst.Fill_(kWhite);
  // Both sides walk from column 3 down to 0, so source column x meets destination column x.
  StretchBlt(dst.DC, 3, 2, -4, 1, src.DC, 3, 0, -4, 1, SRCCOPY);
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, 2), c[x]) << x;
  // Vertical mirror.
  TTestDib col(1, 3), out(1, 3);
  SetPixel(col.DC, 0, 0, kRed);
  SetPixel(col.DC, 0, 2, kBlue);
  // The destination starts at row 2 and runs upwards, so source row 0 (red) lands on row 2 and
  // source row 2 (blue) on row 0.
  StretchBlt(out.DC, 0, 2, 1, -3, col.DC, 0, 0, 1, 3, SRCCOPY);
  EXPECT_EQ(out.At(0, 0), kBlue);
  EXPECT_EQ(out.At(0, 2), kRed);
}

TEST(GdiBlit, StretchSamplesNearestPixels) {
  TTestDib src(2, 1), dst(6, 1);
  SetPixel(src.DC, 0, 0, kRed);
  SetPixel(src.DC, 1, 0, kBlue);
  StretchBlt(dst.DC, 0, 0, 6, 1, src.DC, 0, 0, 2, 1, SRCCOPY);
  // Each source pixel covers three destination columns with a hard boundary between them. Blending
  // would leave mixed colours near the middle and break the picture.
  EXPECT_EQ(dst.Picture(kRed), "###...\n");
  TTestDib wide(6, 1), small(2, 1);
  // Each half has one colour, so the shrink may sample whichever of its three pixels it likes and
  // still has to give red and then blue.
  for (Integer x = 0; x < 6; ++x) SetPixel(wide.DC, x, 0, x < 3 ? kRed : kBlue);
  StretchBlt(small.DC, 0, 0, 2, 1, wide.DC, 0, 0, 6, 1, SRCCOPY);
  EXPECT_EQ(small.At(0, 0), kRed);
  EXPECT_EQ(small.At(1, 0), kBlue);
}

TEST(GdiBlit, MonochromeBitmapsUseTextAndBackgroundColours) {
  // 0 bits take the destination's text colour, 1 bits its background colour.
  const uint8_t bits[2] = {0xA0, 0x00};  // rows of 16 bits: 1 0 1 0 ...
  // CreateBitmap takes rows padded to 16 bits, hence two bytes for four pixels. The highest bit is
  // the leftmost pixel, so 0xA0 gives 1 0 1 0.
  HBITMAP mono = CreateBitmap(4, 1, 1, 1, bits);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, mono);
  TTestDib dst(4, 1);
  SetTextColor(dst.DC, kRed);
  SetBkColor(dst.DC, kBlue);
  BitBlt(dst.DC, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.At(0, 0), kBlue);
  EXPECT_EQ(dst.At(1, 0), kRed);
  EXPECT_EQ(dst.At(2, 0), kBlue);
  // Colour to monochrome: the source's background colour becomes 1, the rest 0.
  TTestDib src(4, 1);
  SetPixel(src.DC, 1, 0, RGB(10, 20, 30));
  SetBkColor(src.DC, kWhite);
  // Source pixels 0, 2 and 3 equal the white background colour and become 1, while pixel 1 becomes
  // 0. The bitmap now holds 1 0 1 1.
  BitBlt(mdc, 0, 0, 4, 1, src.DC, 0, 0, SRCCOPY);
  // The red and blue set before would colour the copy back. With text black and background white
  // the single 0 bit shows as black, giving ".#..".
  SetTextColor(dst.DC, kBlack);
  SetBkColor(dst.DC, kWhite);
  BitBlt(dst.DC, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.Picture(kBlack), ".#..\n");
  // The bitmap is taken out of the DC first because a selected bitmap cannot be deleted.
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(mono);
}

TEST(GdiBlit, MaskBltKeepsTheDestinationWhereTheMaskIsSet) {
  TTestDib src(4, 1, 24, kRed), dst(4, 1, 24, kBlue);
  const uint8_t mbits[2] = {0x50, 0};  // 0 1 0 1
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, mbits);
  // The raster code holds two operations. Its top byte 0xCC copies the source where the mask bit
  // is 0, and the 0xAA below it keeps the destination where the bit is 1. Mask 0 1 0 1 therefore
  // lets red through at columns 0 and 2 only.
  MaskBlt(dst.DC, 0, 0, 4, 1, src.DC, 0, 0, mask, 0, 0, 0xCCAA0029);
  EXPECT_EQ(dst.Picture(kRed), "#.#.\n");
  DeleteObject(mask);
}

TEST(GdiBlit, StretchDIBitsCountsSourceRowsFromTheBottomOfABottomUpDib) {
  // A 1 x 4 bottom-up 8-bit DIB whose rows from the top hold 10, 20, 30, 40.
  std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * 4);
  auto* bi = reinterpret_cast<BITMAPINFO*>(buf.data());
  bi->bmiHeader = BITMAPINFOHEADER();
  bi->bmiHeader.biWidth = 1;
  bi->bmiHeader.biHeight = 4;
  bi->bmiHeader.biBitCount = 8;
  // The colour table starts right behind the 40-byte header. It maps index i to grey i, so the row
  // values below can be read back directly as colours.
  auto* t = reinterpret_cast<RGBQUAD*>(buf.data() + 40);
  for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  const uint8_t rows[16] = {40, 0, 0, 0, 30, 0, 0, 0, 20, 0, 0, 0, 10, 0, 0, 0};  // memory: bottom row first
  TTestDib dst(1, 2);
  // The top two rows start 2 rows above the bottom: ySrc = Height - rows - top = 2.
  StretchDIBits(dst.DC, 0, 0, 1, 2, 0, 2, 1, 2, rows, bi, DIB_RGB_COLORS, SRCCOPY);
  // Counted from the bottom, the rows hold 40, 30, 20, 10. Skipping two leaves 20 and 10, and the
  // upper of them, 10, has to come out on top.
  EXPECT_EQ(dst.At(0, 0), RGB(10, 10, 10));
  EXPECT_EQ(dst.At(0, 1), RGB(20, 20, 20));
}

TEST(GdiFill, BowTieAndStarFillByTheAlternateRule) {
  TTestDib d(12, 12);
  SelectObject(d.DC, GetStockObject(NULL_PEN));
  TSelect brush(d.DC, CreateSolidBrush(kBlack));
  const TPoint bow[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  // Row 0 is sampled at height 0.5, where the two spans run from 0 to 0.5 and from 9.5 to 10. The
  // centre of pixel 0 sits on the right end of its span and is left out, while that of pixel 9
  // sits on the left end of its span and is filled. Row 10 has its centre below the shape and
  // stays empty.
  Polygon(d.DC, bow, 4);
  // Pixel centres decide; a centre on an edge belongs to the span on its right.
  EXPECT_EQ(d.Picture(kBlack, 0, 0, 11, 11), Lines({
                                                  ".........#.",
                                                  "#.......##.",
                                                  "##.....###.",
                                                  "###...####.",
                                                  "####.#####.",
                                                  "####.#####.",
                                                  "###...####.",
                                                  "##.....###.",
                                                  "#.......##.",
                                                  ".........#.",
                                                  "...........",
                                              }));
  // A five-pointed star: its centre is covered twice, so the alternate rule
  // leaves it empty and the winding rule fills it.
  const TPoint star[] = {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {20, 90}};
  TTestDib s(100, 100);
  SelectObject(s.DC, GetStockObject(NULL_PEN));
  TSelect sb(s.DC, CreateSolidBrush(kBlack));
  Polygon(s.DC, star, 5);
  EXPECT_EQ(s.At(50, 50), kWhite);
  // The tip of the star is enclosed once, so it is filled under either rule. It shows that the
  // white centre comes from the fill rule and not from a polygon that was never drawn.
  EXPECT_EQ(s.At(50, 10), kBlack);
  SetPolyFillMode(s.DC, WINDING);
  // The second fill goes over the first without a wipe. That is enough because the centre was just
  // seen to be white, so only the winding rule can have turned it black.
  Polygon(s.DC, star, 5);
  EXPECT_EQ(s.At(50, 50), kBlack);
}

TEST(GdiFill, PolygonWithPenIncludesItsRightAndBottomEdge) {
  TTestDib d(14, 14);
  TSelect pen(d.DC, CreatePen(PS_SOLID, 1, kBlack));
  TSelect brush(d.DC, CreateSolidBrush(kRed));
  const TPoint sq[] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
  Polygon(d.DC, sq, 4);
  // The pen follows the polygon through its vertices, so (10,10) itself is painted. Rectangle with
  // the same corner numbers would stop at 9.
  EXPECT_EQ(d.At(10, 10), kBlack);
  EXPECT_EQ(d.At(10, 5), kBlack);
  EXPECT_EQ(d.At(6, 6), kRed);
  EXPECT_EQ(d.At(11, 6), kWhite);
}

TEST(GdiFill, HatchBrushesMatchTheirGoldenPictures) {
  struct Case {
    Integer hatch;
    const char* rows[8];
  };
  const Case cases[] = {
      {HS_HORIZONTAL, {"........", "........", "........", "########", "........", "........", "........", "........"}},
      {HS_VERTICAL, {"....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#..."}},
      {HS_FDIAGONAL, {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.", ".......#"}},
      {HS_BDIAGONAL, {".......#", "......#.", ".....#..", "....#...", "...#....", "..#.....", ".#......", "#......."}},
      {HS_CROSS, {"....#...", "....#...", "....#...", "########", "....#...", "....#...", "....#...", "....#..."}},
      {HS_DIAGCROSS, {"#......#", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".#....#.", "#......#"}},
  };
  for (const Case& c : cases) {
    TTestDib d(8, 8);
    HBRUSH b = CreateHatchBrush(c.hatch, kBlack);
    const TRect r(0, 0, 8, 8);
    FillRect(d.DC, &r, b);
    // FillRect gets the brush as an argument and does not leave it selected, so it can be deleted
    // before the pixels are compared.
    DeleteObject(b);
    std::string want;
    for (const char* row : c.rows) want += std::string(row) + "\n";
    EXPECT_EQ(d.Picture(kBlack), want) << "hatch " << c.hatch;
  }
}

TEST(GdiFill, HatchBackgroundFollowsTheBackgroundModeAndBrushOrigin) {
  TTestDib d(8, 8, 24, kRed);
  TSelect brush(d.DC, CreateHatchBrush(HS_VERTICAL, kBlack));
  SelectObject(d.DC, GetStockObject(NULL_PEN));
  SetBkMode(d.DC, TRANSPARENT);
  // A right and bottom of 9 are needed to cover the 8 x 8 surface, since without a pen the shape
  // fills only columns and rows 0 to 7.
  Rectangle(d.DC, 0, 0, 9, 9);
  EXPECT_EQ(d.At(4, 0), kBlack);
  EXPECT_EQ(d.At(3, 0), kRed) << "a transparent hatch keeps the background";
  SetBkMode(d.DC, OPAQUE);
  SetBkColor(d.DC, kBlue);
  // The vertical hatch line sits in column 4 of its tile. Moving the origin by 2 puts it in column
  // 6, and column 4 turns into opaque background, now blue.
  SetBrushOrgEx(d.DC, 2, 0, nullptr);
  Rectangle(d.DC, 0, 0, 9, 9);
  EXPECT_EQ(d.At(6, 3), kBlack);
  EXPECT_EQ(d.At(4, 3), kBlue);
}

TEST(GdiFill, GradientRectangleRunsFromFirstColourToOneStepShortOfTheSecond) {
  TTestDib d(4, 2);
  TRIVERTEX v[2];
  v[0].x = 0;
  v[0].y = 0;
  v[1].x = 4;
  v[1].y = 2;
  // Gradient channels have 16 bits with the 8-bit level in the high byte, so 0xFF00 stands for
  // full red.
  v[1].Red = 0xFF00;  // black -> red over 4 pixels
  GRADIENT_RECT gr{0, 1};
  ASSERT_TRUE(GradientFill(d.DC, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
  // Column x gets x quarters of 0xFF00, cut down to its high byte. For x = 1 that is 65280 / 4 =
  // 16320, and 16320 / 256 = 63.75 gives 63. Full red would belong to column 4, which is already
  // outside.
  const Byte want[4] = {0, 63, 127, 191};
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(d.At(x, 1), RGB(want[x], 0, 0)) << x;
  ASSERT_TRUE(GradientFill(d.DC, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(d.At(3, 0), RGB(0, 0, 0));
  EXPECT_EQ(d.At(3, 1), RGB(127, 0, 0));
  EXPECT_FALSE(GradientFill(d.DC, v, 2, &gr, 1, GRADIENT_FILL_TRIANGLE));
}

TEST(GdiClip, RegionsCombineAndLimitDrawing) {
  // CombineRgn writes into an existing region, so r is created empty as the receiver. The squares
  // a and b overlap in columns and rows 5 to 9.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), r = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    Integer mode, kind;
    TPoint in, out;
  };
  // The intersection is a single rectangle and so a simple region, while the other three results
  // are not rectangular. Each probe point separates its mode from the rest of the plane: (6,6)
  // lies in both squares, so XOR and DIFF must leave it out, and (12,2) lies in neither.
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, {6, 6}, {2, 2}},
      {RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
      {RGN_XOR, COMPLEXREGION, {2, 2}, {6, 6}},
      {RGN_DIFF, COMPLEXREGION, {2, 8}, {6, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.kind) << c.mode;
    EXPECT_TRUE(PtInRegion(r, c.in.X, c.in.Y)) << c.mode;
    EXPECT_FALSE(PtInRegion(r, c.out.X, c.out.Y)) << c.mode;
  }
  TRect box;
  // The loop ended with the difference in r, so the union is built again for the box check and for
  // the clipping below.
  CombineRgn(r, a, b, RGN_OR);
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  EXPECT_EQ(box, TRect(0, 0, 15, 15));
  EXPECT_FALSE(PtInRegion(r, 15, 15)) << "right and bottom are outside";

  // Drawing is clipped to the selected region; ExcludeClipRect cuts a hole.
  TTestDib d(16, 16);
  SelectClipRgn(d.DC, r);
  ExcludeClipRect(d.DC, 1, 1, 3, 3);
  // The hole removes pixels but does not move the outer bounds, so the box stays that of the
  // union. The box alone cannot tell whether a pixel is drawable: (12,2) lies inside it, yet
  // outside both squares.
  EXPECT_EQ(GetClipBox(d.DC, &box), COMPLEXREGION);
  EXPECT_EQ(box, TRect(0, 0, 15, 15));
  HBRUSH black = CreateSolidBrush(kBlack);
  const TRect all(0, 0, 16, 16);
  FillRect(d.DC, &all, black);
  EXPECT_EQ(d.At(0, 0), kBlack);
  EXPECT_EQ(d.At(1, 1), kWhite);
  EXPECT_EQ(d.At(14, 14), kBlack);
  EXPECT_EQ(d.At(12, 2), kWhite);
  // The clip box of logical coordinates follows the window origin.
  SetWindowOrgEx(d.DC, 5, 5, nullptr);
  // Device column 0 is now logical 5, so the box 0 to 15 is reported as 5 to 20, though the clip
  // on the device has not moved.
  GetClipBox(d.DC, &box);
  EXPECT_EQ(box, TRect(5, 5, 20, 20));
  // A null region removes the clip. The box grows to the whole 16 x 16 surface, again reported
  // shifted by 5.
  SelectClipRgn(d.DC, nullptr);
  EXPECT_EQ(GetClipBox(d.DC, &box), SIMPLEREGION);
  EXPECT_EQ(box, TRect(5, 5, 21, 21));
  DeleteObject(black);
  for (HRGN h : {a, b, r}) DeleteObject(h);
}

TEST(GdiClip, PolygonRegionUsesTheFillRule) {
  const TPoint tri[] = {{0, 0}, {8, 0}, {0, 8}};
  HRGN r = CreatePolygonRgn(tri, 3, ALTERNATE);
  EXPECT_TRUE(PtInRegion(r, 0, 0));
  EXPECT_TRUE(PtInRegion(r, 6, 0));
  EXPECT_FALSE(PtInRegion(r, 7, 7));
  EXPECT_FALSE(PtInRegion(r, 8, 0));
  DeleteObject(r);
}

// Many polygons of one orientation filled together by the winding rule are
// the union of their own regions, pixel for pixel, also where they overlap,
// touch or lie apart by less than a pixel; the even-odd rule opens the overlaps.
TEST(GdiClip, PolyPolygonRegionIsTheUnionOfItsPolygons) {
  std::vector<TPoint> pts;
  std::vector<Integer> counts;
  for (Integer i = 0; i < 5; ++i)
    for (Integer j = 0; j < 7; ++j) {
      // Grid steps are 13 and 11, but the triangles are 18 to 24 wide and 14 to 22 high, so
      // neighbours overlap. Their corners are listed in the same turning order, so windings add up
      // where they overlap and never cancel, which the union rule depends on.
      const Integer x = j * 13, y = i * 11, a = 9 + (i + j) % 4, b = 7 + (i * j) % 5;
      pts.insert(pts.end(), {TPoint(x - a, y - b), TPoint(x + a, y - b), TPoint(x - a, y + b)});
      counts.push_back(3);
    }
  pts.insert(pts.end(), {TPoint(40, 40), TPoint(60, 40)});  // two points: nothing
  counts.push_back(2);
  HRGN all = CreatePolyPolygonRgn(pts.data(), counts.data(), Integer(counts.size()), WINDING);
  HRGN joined = CreateRectRgn(0, 0, 0, 0);
  // The bound leaves out the last count, the two-point polygon. The earlier polygons have three
  // points each, so polygon k starts at point 3 * k.
  for (size_t k = 0; k + 1 < counts.size(); ++k) {
    HRGN one = CreatePolygonRgn(pts.data() + 3 * k, 3, WINDING);
    CombineRgn(joined, joined, one, RGN_OR);
    DeleteObject(one);
  }
  EXPECT_TRUE(EqualRgn(all, joined));
  // A pixel covered by two triangles is crossed an even number of times and drops out, so this
  // region has to differ from the union.
  HRGN evenOdd = CreatePolyPolygonRgn(pts.data(), counts.data(), Integer(counts.size()), ALTERNATE);
  EXPECT_FALSE(EqualRgn(evenOdd, joined));
  const Integer none = 0;
  HRGN empty = CreatePolyPolygonRgn(pts.data(), &none, 1, WINDING);
  TRect box;
  // A polygon without points gives a valid handle to an empty region, whereas a null point array
  // gives no handle at all. Callers can tell the two apart, and the empty region still has to be
  // deleted.
  EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
  EXPECT_EQ(CreatePolyPolygonRgn(nullptr, counts.data(), 1, WINDING), nullptr);
  for (HRGN h : {all, joined, evenOdd, empty}) DeleteObject(h);
}

TEST(GdiCoordinates, OriginsAndAFlippingWorldTransformMapWholePixels) {
  TTestDib d(10, 10);
  HBRUSH black = CreateSolidBrush(kBlack);
  SetViewportOrgEx(d.DC, 3, 2, nullptr);
  const TRect r(0, 0, 2, 1);
  FillRect(d.DC, &r, black);
  // Raw is checked against device positions: with the viewport origin at (3,2), the logical 2 x 1
  // rectangle appears at columns 3 and 4 of row 2.
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 6; ++x) EXPECT_EQ(d.Raw(x, y), (y == 2 && (x == 3 || x == 4)) ? kBlack : kWhite);
  // The top-down transform of a picture container: row y goes to Height - 1 - y.
  d.Fill_(kWhite);
  SetViewportOrgEx(d.DC, 0, 0, nullptr);
  // The call returns the mode that was active before. Advanced mode has to come first, because a
  // world transform is accepted only in that mode.
  ASSERT_EQ(SetGraphicsMode(d.DC, GM_ADVANCED), GM_COMPATIBLE);
  XFORM x;
  x.eM22 = -1;
  // The offset is Height - 1 and not Height, so the transform maps pixel numbers: y = 0 goes to 9
  // and y = 1 to 8. Mapping the rectangle's edges 0 and 2 as plain points would give 9 and 7 and
  // fill one row too high.
  x.eDy = 9;
  ASSERT_TRUE(SetWorldTransform(d.DC, &x));
  const TRect top(1, 0, 3, 2);
  FillRect(d.DC, &top, black);
  // Logical rows 0 and 1 are device rows 9 and 8: the first two rows in the
  // memory of this bottom-up DIB.
  for (Integer row = 0; row < 3; ++row)
    for (Integer x = 0; x < 4; ++x) {
      const bool want = row < 2 && (x == 1 || x == 2);
      // Memory row 0 is device row 9, and 3 * x addresses the first byte of a 24-bit pixel. That
      // one byte is enough to tell black (0) from white (255).
      EXPECT_EQ(d.Bits[row * d.Row + 3 * x], want ? 0 : 255) << row << "," << x;
    }
  EXPECT_EQ(GetPixel(d.DC, 1, 0) & 0xFFFFFF, kBlack);
  EXPECT_EQ(GetPixel(d.DC, 2, 1) & 0xFFFFFF, kBlack);
  EXPECT_EQ(GetPixel(d.DC, 1, 2) & 0xFFFFFF, kWhite);
  // Leaving advanced mode needs the identity transform.
  EXPECT_EQ(SetGraphicsMode(d.DC, GM_COMPATIBLE), 0);
  ModifyWorldTransform(d.DC, nullptr, MWT_IDENTITY);
  EXPECT_EQ(SetGraphicsMode(d.DC, GM_COMPATIBLE), GM_ADVANCED);
  DeleteObject(black);
}

TEST(GdiState, SaveAndRestoreBringBackObjectsColoursAndClip) {
  TTestDib d(8, 8);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  const Integer level = SaveDC(d.DC);
  ASSERT_EQ(level, 1);
  HGDIOBJ oldPen = SelectObject(d.DC, red);
  SetTextColor(d.DC, kBlue);
  IntersectClipRect(d.DC, 0, 0, 2, 2);
  // The second save happens while the text colour is blue. Restoring -1 takes back the newest save
  // and brings blue back, and restoring 1 then names the first level and returns to the state
  // before any change.
  SaveDC(d.DC);
  SetTextColor(d.DC, kRed);
  ASSERT_TRUE(RestoreDC(d.DC, -1));
  EXPECT_EQ(GetTextColor(d.DC), kBlue);
  ASSERT_TRUE(RestoreDC(d.DC, 1));
  EXPECT_EQ(GetTextColor(d.DC), 0u);
  EXPECT_EQ(GetCurrentObject(d.DC, OBJ_PEN), oldPen);
  TRect box;
  EXPECT_EQ(GetClipBox(d.DC, &box), SIMPLEREGION);
  EXPECT_EQ(box, TRect(0, 0, 8, 8));
  EXPECT_FALSE(RestoreDC(d.DC, 1)) << "that level is gone";
  // Deleting the pen can succeed because the restore has put the old pen back into the DC.
  EXPECT_TRUE(DeleteObject(red));
}

TEST(GdiObjects, StaleAndForeignHandlesFailWithoutHarm) {
  // The object count is taken first and compared at the end, so a handle leaked on one of the
  // failure paths shows up.
  const Integer before = GtGdiObjectCount();
  HPEN p = CreatePen(PS_SOLID, 1, 0);
  EXPECT_TRUE(DeleteObject(p));
  EXPECT_FALSE(DeleteObject(p));
  int local = 0;
  // The address of a local variable is not a DC, and the call has to notice this and return null.
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(&local), GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_FALSE(LineTo(nullptr, 1, 1));
  EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects stay";
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
  // A bitmap selected into a DC cannot be deleted; it can after deselection.
  {
    // The inner scope ends the life of this surface before the final count is read.
    TTestDib d(2, 2);
    EXPECT_FALSE(DeleteObject(d.Bmp));
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, d.Bmp), nullptr) << "one DC at a time";
    DeleteDC(other);
  }
  EXPECT_EQ(GtGdiObjectCount(), before);
}

TEST(GdiObjects, PixelsOnPaletteTargetsTakeTheNearestEntry) {
  TTestDib d(4, 1, 8);  // grey ramp
  // Grey 102 differs from the wanted colour by 2, 0, 2, a squared distance of 8, while 101 and 103
  // both give 11. SetPixel returns the colour that was stored, not the one asked for.
  EXPECT_EQ(SetPixel(d.DC, 0, 0, RGB(100, 102, 104)), RGB(102, 102, 102));
  EXPECT_EQ(d.Bits[0], 102);
  // PALETTEINDEX addresses the table directly on an 8-bit DIB.
  SetPixel(d.DC, 1, 0, PALETTEINDEX(7));
  EXPECT_EQ(d.Bits[1], 7);
  // A palette-relative colour behaves as its RGB value.
  SetPixel(d.DC, 2, 0, PALETTERGB(9, 9, 9));
  EXPECT_EQ(d.Bits[2], 9);
  RGBQUAD q[2];
  // Five entries are asked for from index 254, but the table ends at 255, so only two are written.
  // That is why an array of two is large enough.
  EXPECT_EQ(GetDIBColorTable(d.DC, 254, 5, q), 2u);
  EXPECT_EQ(q[1].rgbRed, 255);
  // RGBQUAD lists blue, green, red, so the third value makes this entry red.
  const RGBQUAD red{0, 0, 255, 0};
  EXPECT_EQ(SetDIBColorTable(d.DC, 3, 1, &red), 1u);
  d.Bits[3] = 3;
  EXPECT_EQ(GetPixel(d.DC, 3, 0) & 0xFFFFFF, kRed);
}

TEST(GdiUser, DrawEdgeUsesTheClassicColoursAndAdjusts) {
  TTestDib d(6, 6);
  TRect r(0, 0, 6, 6);
  ASSERT_TRUE(DrawEdge(d.DC, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
  // A raised edge has an outer and an inner ring of one pixel each, so the adjusted rectangle
  // loses two pixels on every side.
  EXPECT_EQ(r, TRect(2, 2, 4, 4));
  EXPECT_EQ(d.At(0, 0), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(d.At(5, 5), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(d.At(5, 0), GetSysColor(COLOR_3DDKSHADOW)) << "lower-right owns the shared corner";
  EXPECT_EQ(d.At(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(d.At(4, 4), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(d.At(2, 2), GetSysColor(COLOR_BTNFACE));
}

TEST(GdiUser, FrameControlsDrawBlackGlyphsOnWhite) {
  TTestDib d(16, 16, 24, kRed);
  TRect r(0, 0, 16, 16);
  ASSERT_TRUE(DrawFrameControl(d.DC, &r, DFC_MENU, DFCS_MENUARROW));
  Integer black = 0, other = 0, leftHalf = 0;
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x) {
      const COLORREF c = d.At(x, y);
      if (c == kBlack) {
        ++black;
        leftHalf += x < 8;
      } else if (c != kWhite) {
        ++other;
      }
    }
  EXPECT_GT(black, 4);
  // The surface began red, so a count of zero for other colours proves that the control repainted
  // its whole rectangle and did not only draw the glyph.
  EXPECT_EQ(other, 0);
  EXPECT_GT(leftHalf, black - leftHalf) << "a right-pointing arrow is broad on the left";
  TTestDib c(18, 18);
  TRect cr(0, 0, 18, 18);
  ASSERT_TRUE(DrawFrameControl(c.DC, &cr, DFC_CAPTION, DFCS_CAPTIONCLOSE));
  EXPECT_EQ(c.At(0, 0), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(c.At(9, 9), GetSysColor(COLOR_BTNTEXT)) << "the cross meets in the middle";
}

TEST(GdiUser, SystemColourBrushesAndFrameRect) {
  TTestDib d(5, 5);
  const TRect r(0, 0, 5, 5);
  // A system colour can be passed in place of a brush as its index plus one. The added one keeps
  // colour index 0 distinct from a null handle.
  FillRect(d.DC, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
  EXPECT_EQ(d.At(2, 2), GetSysColor(COLOR_BTNFACE));
  HBRUSH b = CreateSolidBrush(kBlack);
  FrameRect(d.DC, &r, b);
  EXPECT_EQ(d.Picture(kBlack), Lines({"#####", "#...#", "#...#", "#...#", "#####"}));
  DeleteObject(b);
}

TEST(GdiLines, LineDdaVisitsTheLinePixelsWithoutTheEnd) {
  std::vector<TPoint> pts;
  // The callback is a plain function pointer, so the lambda cannot capture, and the vector travels
  // through the LPARAM instead. The x axis is the longer one, so the points have x from 0 to 3.
  LineDDA(0, 0, 4, 2, [](Integer x, Integer y, LPARAM p) { reinterpret_cast<std::vector<TPoint>*>(p)->push_back({x, y}); },
          reinterpret_cast<LPARAM>(&pts));
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts.front(), TPoint(0, 0));
  EXPECT_EQ(pts.back().X, 3);
}

TEST(GdiLines, HugeCoordinatesAreClippedQuickly) {
  TTestDib d(10, 10);
  TSelect pen(d.DC, CreatePen(PS_SOLID, 1, kBlack));
  TSelect brush(d.DC, CreateSolidBrush(kRed));
  // The line is 400 million pixels long, of which ten are visible. It has to be cut to the bitmap
  // before it is walked, without losing its row.
  MoveToEx(d.DC, -200000000, 5, nullptr);
  LineTo(d.DC, 200000000, 5);
  EXPECT_EQ(d.Picture(kBlack, 0, 5, 10, 6), "##########\n");
  // The outline lies far outside the bitmap, so only the red interior shows, and it must also
  // cover the black line drawn before.
  Rectangle(d.DC, -100000000, -100000000, 100000000, 100000000);
  std::string allRed;
  for (int i = 0; i < 10; ++i) allRed += "##########\n";
  EXPECT_EQ(d.Picture(kRed), allRed) << "the interior of a huge rectangle covers the bitmap";
}

TEST(GdiShapes, PieChordAndArcFollowTheArcDirection) {
  struct Case {
    Integer dir;
    bool chord;
    TPoint filled, empty;
  };
  // From the east point to the north point: the upper-right quarter counter-
  // clockwise, the other three quarters clockwise.
  const Case cases[] = {
      {AD_COUNTERCLOCKWISE, false, {14, 5}, {5, 14}},
      {AD_CLOCKWISE, false, {5, 14}, {14, 5}},
      {AD_COUNTERCLOCKWISE, true, {17, 4}, {12, 8}},
  };
  for (const Case& c : cases) {
    TTestDib d(22, 22);
    SelectObject(d.DC, GetStockObject(NULL_PEN));
    TSelect brush(d.DC, CreateSolidBrush(kBlack));
    SetArcDirection(d.DC, c.dir);
    // The arc starts in the direction of (21,10), east, and ends in that of (10,0), north. A pie
    // includes the centre, but a chord is closed by the straight line between the ends, so (12,8)
    // on the centre's side of that line stays empty while (17,4) beyond it is filled.
    if (c.chord) Chord(d.DC, 0, 0, 21, 21, 21, 10, 10, 0);
    else Pie(d.DC, 0, 0, 21, 21, 21, 10, 10, 0);
    EXPECT_EQ(d.At(c.filled.X, c.filled.Y), kBlack) << c.dir << c.chord;
    EXPECT_EQ(d.At(c.empty.X, c.empty.Y), kWhite) << c.dir << c.chord;
  }
  TTestDib a(22, 22);
  TSelect pen(a.DC, CreatePen(PS_SOLID, 1, kBlack));
  // No direction is set on this new DC, so the expected upper-right quarter also fixes
  // counterclockwise as the default.
  Arc(a.DC, 0, 0, 21, 21, 21, 10, 10, 0);
  EXPECT_EQ(a.At(10, 10), kWhite);
  EXPECT_EQ(a.Picture(kBlack, 0, 0, 9, 22).find('#'), std::string::npos) << "nothing on the left half";
  EXPECT_EQ(a.At(20, 10), kBlack);
  EXPECT_EQ(a.At(10, 0), kBlack);
}

TEST(GdiShapes, WidePensAndInsideFrame) {
  TTestDib d(20, 20);
  TSelect pen(d.DC, CreatePen(PS_INSIDEFRAME, 3, kBlack));
  TSelect brush(d.DC, CreateSolidBrush(kRed));
  Rectangle(d.DC, 2, 2, 14, 14);
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 14 && y >= 2 && y < 14;
      if (!inside) {
        ASSERT_EQ(d.At(x, y), kWhite) << x << "," << y;
      }
    }
  // The frame takes columns 2 to 4 and 11 to 13, wholly within the box. A pen of width 3 centred
  // on the edge would spill into column 1.
  for (Integer i = 2; i < 5; ++i) EXPECT_EQ(d.At(i, 8), kBlack) << i;
  for (Integer i = 11; i < 14; ++i) EXPECT_EQ(d.At(i, 8), kBlack) << i;
  EXPECT_EQ(d.At(8, 8), kRed);
  // A wide line is as wide as its pen, with round ends.
  TTestDib l(20, 12);
  TSelect wide(l.DC, CreatePen(PS_SOLID, 5, kBlack));
  MoveToEx(l.DC, 4, 6, nullptr);
  LineTo(l.DC, 15, 6);
  // Column 10 is far from both ends, so it shows the plain width: five rows, 4 to 8, centred on
  // row 6.
  EXPECT_EQ(l.Picture(kBlack, 10, 0, 11, 12), Lines({".", ".", ".", ".", "#", "#", "#", "#", "#", ".", ".", "."}));
  EXPECT_EQ(l.At(16, 6), kBlack) << "round cap past the end point";
  EXPECT_EQ(l.At(18, 6), kWhite);
}

TEST(GdiFill, PatternBrushesTileFromTheBrushOrigin) {
  // A colour pattern repeats as it is; a monochrome one takes the text and
  // background colours.
  TTestDib pat(2, 2);
  SetPixel(pat.DC, 0, 0, kRed);
  SetPixel(pat.DC, 1, 1, kBlue);
  SelectObject(pat.DC, pat.Old);  // a pattern bitmap need not be selected
  HBRUSH b = CreatePatternBrush(pat.Bmp);
  // Puts the bitmap back into its own DC, as it was before the brush was made.
  SelectObject(pat.DC, pat.Bmp);
  TTestDib d(4, 4);
  const TRect all(0, 0, 4, 4);
  FillRect(d.DC, &all, b);
  EXPECT_EQ(d.Picture(kRed), Lines({"#.#.", "....", "#.#.", "...."}));
  EXPECT_EQ(d.At(3, 3), kBlue);
  DeleteObject(b);
  // Rows are padded to 16 bits, so every second byte is filler. 0x55 is 01010101, and its 0 bits
  // take the text colour, which puts red at columns 0 and 2 of the first row.
  const uint8_t bits[] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
  HBITMAP mono = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH checker = CreatePatternBrush(mono);
  DeleteObject(mono);  // the brush keeps its own copy
  SetTextColor(d.DC, kRed);
  SetBkColor(d.DC, kBlue);
  FillRect(d.DC, &all, checker);
  EXPECT_EQ(d.Picture(kRed), Lines({"#.#.", ".#.#", "#.#.", ".#.#"}));
  EXPECT_EQ(d.At(1, 0), kBlue);
  DeleteObject(checker);
}

TEST(GdiClip, OffsetClipRegionAndPtVisible) {
  TTestDib d(8, 8);
  HRGN r = CreateRectRgn(0, 0, 2, 2);
  SelectClipRgn(d.DC, r);
  DeleteObject(r);  // the DC keeps a copy
  // The 2 x 2 clip moves to columns and rows 3 and 4. The picture below starts at 2, so they
  // appear as its second and third characters.
  OffsetClipRgn(d.DC, 3, 3);
  EXPECT_TRUE(PtVisible(d.DC, 4, 4));
  EXPECT_FALSE(PtVisible(d.DC, 1, 1));
  HBRUSH b = CreateSolidBrush(kBlack);
  const TRect all(0, 0, 8, 8);
  FillRect(d.DC, &all, b);
  EXPECT_EQ(d.Picture(kBlack, 2, 2, 6, 6), Lines({"....", ".##.", ".##.", "...."}));
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(d.DC, got), 1);
  TRect box;
  GetRgnBox(got, &box);
  EXPECT_EQ(box, TRect(3, 3, 5, 5));
  DeleteObject(got);
  DeleteObject(b);
}

TEST(GdiDib, GetAndSetDIBitsConvertBetweenLayouts) {
  TTestDib d(3, 2);
  SetPixel(d.DC, 0, 0, RGB(1, 2, 3));
  SetPixel(d.DC, 2, 1, RGB(200, 100, 50));
  BITMAPINFO bi;
  bi.bmiHeader = BITMAPINFOHEADER();
  bi.bmiHeader.biWidth = 3;
  bi.bmiHeader.biHeight = -2;  // top-down
  bi.bmiHeader.biBitCount = 32;
  uint32_t px[6] = {};
  // GetDIBits and SetDIBits need a bitmap that is not selected into a DC, so it is taken out here
  // and selected again before At is used.
  SelectObject(d.DC, d.Old);
  HDC screen = GtCreateScreenDC();
  ASSERT_EQ(GetDIBits(screen, d.Bmp, 0, 2, px, &bi, DIB_RGB_COLORS), 2);
  // A 32-bit pixel read as one number has red above green above blue, the reverse of a COLORREF.
  // The last element is column 2 of row 1, where 200, 100, 50 are C8, 64, 32 in hex.
  EXPECT_EQ(px[0], 0x010203u);
  EXPECT_EQ(px[5], 0xC86432u);
  // Back from an 8-bit grey DIB of one bottom-up row at scan line 0 (the bottom).
  std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * 4);
  auto* g = reinterpret_cast<BITMAPINFO*>(buf.data());
  g->bmiHeader = BITMAPINFOHEADER();
  g->bmiHeader.biWidth = 3;
  g->bmiHeader.biHeight = 2;
  g->bmiHeader.biBitCount = 8;
  auto* t = reinterpret_cast<RGBQUAD*>(buf.data() + 40);
  for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  // Three pixels and one padding byte per row, bottom row first. The call below passes one scan
  // line from 0, so 10, 20, 30 go to the bottom row of the bitmap.
  const uint8_t rows[8] = {10, 20, 30, 0, 40, 50, 60, 0};
  EXPECT_EQ(SetDIBits(screen, d.Bmp, 0, 1, rows, g, DIB_RGB_COLORS), 1);
  SelectObject(d.DC, d.Bmp);
  EXPECT_EQ(d.At(1, 1), RGB(20, 20, 20));
  EXPECT_EQ(d.At(0, 0), RGB(1, 2, 3)) << "only the bottom scan line was set";
  // SetDIBitsToDevice draws the same rows 1:1 at a position.
  TTestDib e(4, 3);
  EXPECT_EQ(SetDIBitsToDevice(e.DC, 1, 1, 3, 2, 0, 0, 0, 2, rows, g, DIB_RGB_COLORS), 2);
  // Both rows are drawn this time. The upper one, 40, 50, 60, lands on row 1 and the lower one on
  // row 2, starting at column 1.
  EXPECT_EQ(e.At(1, 1), RGB(40, 40, 40));
  EXPECT_EQ(e.At(3, 2), RGB(30, 30, 30));
  EXPECT_EQ(e.At(0, 0), kWhite);
  DeleteDC(screen);
}

TEST(GdiShapes, RoundRectAndBezier) {
  TTestDib d(20, 20);
  SelectObject(d.DC, GetStockObject(NULL_PEN));
  TSelect brush(d.DC, CreateSolidBrush(kBlack));
  RoundRect(d.DC, 0, 0, 20, 20, 10, 10);
  EXPECT_EQ(d.At(0, 0), kWhite) << "rounded corner";
  EXPECT_EQ(d.At(0, 10), kBlack);
  EXPECT_EQ(d.At(10, 10), kBlack);
  TTestDib b(20, 20);
  TSelect pen(b.DC, CreatePen(PS_SOLID, 1, kBlack));
  const TPoint pts[4] = {{0, 10}, {6, 0}, {13, 19}, {19, 10}};
  ASSERT_TRUE(PolyBezier(b.DC, pts, 4));
  EXPECT_EQ(b.At(0, 10), kBlack);
  EXPECT_EQ(b.At(19, 10), kBlack) << "a Bezier ends on its last point";
  // A Bezier chain needs one start point and three more for each curve, so 4 points are accepted
  // and 3 refused.
  EXPECT_FALSE(PolyBezier(b.DC, pts, 3));
}

TEST(GdiBlit, OverlappingCopiesWithinOneBitmapScroll) {
  for (Integer bits : {8, 24}) {
    TTestDib d(4, 6, bits);
    auto grey = [](Integer i) { return RGB(static_cast<Byte>(i * 20), static_cast<Byte>(i * 20), static_cast<Byte>(i * 20)); };
    for (Integer y = 0; y < 6; ++y)
      for (Integer x = 0; x < 4; ++x) SetPixel(d.DC, x, y, grey(y + x));
    // Source and destination overlap by four rows. Copying from the top down in place would read
    // rows already overwritten and smear row 0 over the whole bitmap.
    BitBlt(d.DC, 0, 1, 4, 5, d.DC, 0, 0, SRCCOPY);  // down by one row
    for (Integer y = 1; y < 6; ++y) EXPECT_EQ(d.At(2, y), grey(y - 1 + 2)) << bits << " row " << y;
    // The opposite direction needs the opposite copy order. Rows 1 to 5 hold the former rows 0 to
    // 4, so the first five rows must be back at their starting values.
    BitBlt(d.DC, 0, 0, 4, 5, d.DC, 0, 1, SRCCOPY);  // and back up
    for (Integer y = 0; y < 5; ++y) EXPECT_EQ(d.At(2, y), grey(y + 2)) << bits << " row " << y;
    // Here the overlap lies within each row, so the order of pixels matters as the order of rows
    // did before.
    BitBlt(d.DC, 1, 0, 3, 6, d.DC, 0, 0, SRCCOPY);  // right by one column
    for (Integer x = 1; x < 4; ++x) EXPECT_EQ(d.At(x, 0), grey(x - 1)) << bits << " column " << x;
  }
}

TEST(GdiBlit, TrueColourCopiesBetweenDepthsKeepColours) {
  TTestDib a(2, 2, 24), b(4, 4, 32), c(4, 4, 24);
  SetPixel(a.DC, 0, 0, RGB(1, 2, 3));
  SetPixel(a.DC, 1, 1, RGB(250, 251, 252));
  StretchBlt(b.DC, 0, 0, 4, 4, a.DC, 0, 0, 2, 2, SRCCOPY);
  // Doubling turns each source pixel into a 2 x 2 block, so (1,1) still belongs to source (0,0),
  // and (3,2) to source (1,1).
  EXPECT_EQ(b.At(1, 1), RGB(1, 2, 3));
  EXPECT_EQ(b.At(3, 2), RGB(250, 251, 252));
  BitBlt(c.DC, 0, 0, 4, 4, b.DC, 0, 0, SRCCOPY);
  EXPECT_EQ(c.At(0, 1), RGB(1, 2, 3));
  EXPECT_EQ(c.At(2, 3), RGB(250, 251, 252));
  // The fourth byte of a 32-bit pixel travels with 32-bit copies only.
  b.Bits[3] = 0x7F;
  TTestDib e(4, 4, 32);
  BitBlt(e.DC, 0, 0, 4, 4, b.DC, 0, 0, SRCCOPY);
  EXPECT_EQ(e.Bits[3], 0x7F);
  BitBlt(e.DC, 0, 0, 4, 4, c.DC, 0, 0, SRCCOPY);
  // The 24-bit source has no fourth byte, so the copy writes 0 there and does not leave the 0x7F
  // from the copy before.
  EXPECT_EQ(e.Bits[3], 0);
}

}  // namespace

}  // namespace test_gdi_drawing_tests
