// Metafiles drawn as the platform draws them where the libraries behind the
// drawing draw otherwise: the pens of enhanced metafiles as wide as their
// records say, drawings of more colours than there are colour names, text
// with smooth edges in both background modes, bitmaps, and the white brush
// a drawing starts with. The fixtures are built here record by record;
// libwmf's wmf2gd draws the Windows metafiles for comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/base/ieutils.h"
#include "imaging/io/ziduzuvio.h"
#include "io_test_util.h"
#include "tests/support/metafile_records.h"
#include "platform/base/sysutils.h"
#include "platform/devices/metafile.h"
#include "platform/graphics/colors.h"
#include "tests/support/magick.h"

namespace metafile_drawing_tests {
namespace {

using namespace io_test;
using namespace metafile_records;

using Colour = std::array<int, 3>;  // red, green, blue

constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kWhite{255, 255, 255};

// The two words of the COLORREF of C.
int32_t Low(const Colour& C) { return C[0] | C[1] << 8; }
int32_t High(const Colour& C) { return C[2]; }
int64_t Ref(const Colour& C) { return C[0] | C[1] << 8 | int64_t(C[2]) << 16; }

// A picture: W x H pixels of red, green and blue, row after row.
struct TPicture {
  int W = 0, H = 0;
  std::vector<uint8_t> Rgb;
  Colour At(int X, int Y) const {
    const size_t i = (size_t(Y) * size_t(W) + size_t(X)) * 3;
    return {Rgb[i], Rgb[i + 1], Rgb[i + 2]};
  }
};

// The metafile Data as the program imports it at W x H pixels on the
// background Background; empty, with a failure noted, when it does not.
TPicture Ours(const Bytes& Data, int W, int H, TColor Background = clWhite) {
  TPicture p;
  TMetafile m;
  if (!m.LoadFromBytes(Data)) {
    ADD_FAILURE() << "the metafile does not load";
    return p;
  }
  TZiduzUvIO io(nullptr);
  io.SetBackground(Background);
  io.ImportMetafile(&m, W, H, false);
  TIEBitmap* b = io.IEBitmap();
  if (io.Aborting() || b->Width() != W || b->Height() != H) {
    ADD_FAILURE() << "the import fails: " << WideToUtf8(io.LastError());
    return p;
  }
  p.W = W;
  p.H = H;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(b->GetScanline(y));
    for (int x = 0; x < W; ++x)
      for (int c = 2; c >= 0; --c) p.Rgb.push_back(row[3 * x + c]);  // blue, green, red in memory
  }
  return p;
}

// wmf2gd's picture of the Windows metafile Data, at most W x H pixels.
TPicture Wmf2gd(const TempDir& Dir, const Bytes& Data, int W, int H) {
  static int n = 0;
  const std::string path = Dir.File("ref" + std::to_string(n++) + ".wmf");
  WriteFile(path, Data);
  TPicture p;
  if (Shell("wmf2gd --maxwidth=" + std::to_string(W) + " --maxheight=" + std::to_string(H) + " --maxsize -o '" +
            path + ".png' '" + path + "' >/dev/null 2>&1") != 0)
    return p;
  const gt_test::TMagickPixels px = gt_test::MagickPixels(path + ".png", "rgb");
  p.W = px.W;
  p.H = px.H;
  p.Rgb.assign(px.Samples.begin(), px.Samples.end());
  return p;
}

// A Windows font record: Height units high, the face Arial.
void Font(Bytes& Body, int Height) {
  WmfRecord(Body, 0x02FB, {Height, 0, 0, 0, 400, 0, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l', 0});
}

// The pen drawing, on a frame of 200 x 100 pixels with Unit units of the
// records to a pixel, over a white backdrop: a hollow rectangle (20, 20) to
// (180, 80) in a red pen of Width pixels, and a line from (20, 92) to
// (180, 92) in a blue pen one device pixel wide (of width 0; an extended
// pen of the cosmetic type). A Windows metafile, or an enhanced one with a
// simple or an extended pen (of the cosmetic type when Width is 1); the
// enhanced one maps its window onto its viewport in the anisotropic mode.
Bytes PenWmf(int Width, int Unit) {
  const int u = Unit;
  Bytes b;
  WmfRecord(b, 0x020B, {0, 0});
  WmfRecord(b, 0x020C, {100 * u, 200 * u});
  Backdrop(b, 200 * u, 100 * u);
  WmfRecord(b, 0x02FC, {1, 0, 0, 0});  // hollow brush
  WmfRecord(b, 0x012D, {0});
  WmfRecord(b, 0x02FA, {0, Width * u, 0, Low(kRed), High(kRed)});
  WmfRecord(b, 0x012D, {1});
  WmfRecord(b, 0x041B, {80 * u, 180 * u, 20 * u, 20 * u});
  WmfRecord(b, 0x02FA, {0, 0, 0, Low(kBlue), High(kBlue)});
  WmfRecord(b, 0x012D, {2});
  WmfRecord(b, 0x0214, {92 * u, 20 * u});   // move to: y, x
  WmfRecord(b, 0x0213, {92 * u, 180 * u});  // line to
  WmfRecord(b, 0x0000, {});
  return Placeable(200 * u, 100 * u, 96 * u, b, 3);
}
Bytes PenEmf(int Width, int Unit, bool Extended) {
  const int u = Unit;
  Bytes b;
  auto record = [&](uint32_t Type, std::initializer_list<int64_t> Values) { EmfRecord(b, Type, Values); };
  if (u != 1) {
    record(17, {8});                 // anisotropic mapping
    record(9, {200 * u, 100 * u});   // window extent
    record(11, {200, 100});          // viewport extent
  }
  record(39, {1, 0, Ref(kWhite), 0});  // white brush, null pen: the backdrop
  record(37, {1});
  record(37, {0x80000008});
  record(43, {0, 0, 200 * u, 100 * u});
  record(37, {0x80000005});  // null brush
  auto pen = [&](int64_t Index, int W, const Colour& C) {
    const bool cosmetic = W == 1;
    if (Extended)
      record(95, {Index, 0, 0, 0, 0, cosmetic ? 0 : 0x00010000, cosmetic ? 1 : W * u, 0, Ref(C), 0, 0});
    else
      record(38, {Index, 0, W * u, 0, Ref(C)});
    record(37, {Index});
  };
  pen(2, Width, kRed);
  record(43, {20 * u, 20 * u, 180 * u, 80 * u});
  pen(3, Extended ? 1 : 0, kBlue);
  record(27, {20 * u, 92 * u});   // move to
  record(54, {180 * u, 92 * u});  // line to
  return EnhancedOfPixels(200, 100, b);
}

// The widths of the pen drawing's rectangle, drawn Scale times its size:
// the red pixels crossing its top side and its left side.
std::pair<int, int> Sides(const TPicture& P, int Scale) {
  int top = 0, left = 0;
  for (int y = 0; y < 50 * Scale; ++y) top += P.At(100 * Scale, y) == kRed;
  for (int x = 0; x < 100 * Scale; ++x) left += P.At(x, 50 * Scale) == kRed;
  return {top, left};
}

// An enhanced metafile's pens lost their width: a simple pen of any width
// drew one unit wide, antialiased ((128, 0, 0) then (255, 127, 0) for a red
// pen of 6), and a blue line one pixel wide came out as two rows,
// (5, 0, 172) over (10, 0, 84). A Windows metafile drew them whole. The
// same drawing as a Windows metafile and as enhanced metafiles of simple
// and extended pens, each pen as wide as its record says (widths 0, 1, 6
// and 20 pixels; units of a pixel and of a tenth; drawn at its own size
// and twice it): its sides within a pixel of each other and of wmf2gd's,
// in the pens' own colours, and the line one pixel wide, pure blue.
TEST(MetafilePens, EveryPenIsAsWideAsItsRecordSays) {
  ASSERT_TRUE(gt_test::HaveTool("wmf2gd")) << "libwmf-bin missing (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(gt_test::HaveTool("convert"));
  TempDir dir;
  struct TCase {
    int Width, Unit, Scale;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {6, 1, 1}, {20, 1, 1}, {0, 10, 1},
               {1, 10, 1}, {6, 10, 1}, {20, 10, 1}, {0, 1, 2}, {6, 1, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.Width) + ", " + std::to_string(c.Unit) + " units a pixel, drawn " +
                 std::to_string(c.Scale) + " times its size");
    const int w = 200 * c.Scale, h = 100 * c.Scale;
    const TPicture ref = Wmf2gd(dir, PenWmf(c.Width, c.Unit), w, h);
    ASSERT_EQ(ref.W, w) << "wmf2gd";
    ASSERT_EQ(ref.H, h);
    const auto [refTop, refLeft] = Sides(ref, c.Scale);
    // Pens of 0 and 1 are a device pixel wide; others scale with the picture.
    const int wide = std::max(1, c.Width * c.Scale);
    EXPECT_NEAR(refTop, wide, 1) << "wmf2gd";
    struct TDrawing {
      const char* What;
      Bytes Data;
    } drawings[] = {{"WMF", PenWmf(c.Width, c.Unit)},
                    {"EMF, simple pens", PenEmf(c.Width, c.Unit, false)},
                    {"EMF, extended pens", PenEmf(c.Width, c.Unit, true)}};
    for (const TDrawing& d : drawings) {
      SCOPED_TRACE(d.What);
      const TPicture ours = Ours(d.Data, w, h);
      ASSERT_EQ(ours.W, w);
      const auto [top, left] = Sides(ours, c.Scale);
      EXPECT_NEAR(top, refTop, 1);
      EXPECT_NEAR(left, refLeft, 1);
      EXPECT_NEAR(top, wide, 1);
      EXPECT_NEAR(left, wide, 1);
      std::set<Colour> colours;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) colours.insert(ours.At(x, y));
      EXPECT_EQ(colours, (std::set<Colour>{kRed, kBlue, kWhite})) << "nothing antialiased";
      int line = 0;
      for (int y = 85 * c.Scale; y < h; ++y) line += ours.At(100 * c.Scale, y) == kBlue;
      EXPECT_EQ(line, 1) << "rows of the line";
    }
  }
}

// The colourful drawing on a frame of 400 x 300 pixels: Colours small
// rectangles, each in a colour of its own (4 x 10 pixels, a hundred to a
// row, along the top); then, over a green fill of the rest, "Hi" in blue in
// the opaque mode on a yellow background colour, and a square (200, 100) to
// (380, 280) hatched in red crosses.
Bytes ColourfulWmf(int Colours) {
  Bytes b;
  WmfRecord(b, 0x020B, {0, 0});
  WmfRecord(b, 0x020C, {300, 400});
  WmfRecord(b, 0x02FA, {5, 0, 0, 0, 0});  // null pen, object 0
  WmfRecord(b, 0x012D, {0});
  for (int i = 0; i < Colours; ++i) {
    const int x = i % 100 * 4, y = i / 100 * 10;
    WmfRecord(b, 0x02FC, {0, (10 + i) | 100 << 8, 77, 0});  // (10 + i, 100, 77)
    WmfRecord(b, 0x012D, {1});
    WmfRecord(b, 0x041B, {y + 10, x + 4, y, x});
    WmfRecord(b, 0x01F0, {1});
  }
  WmfRecord(b, 0x02FC, {0, Low({32, 192, 64}), High({32, 192, 64}), 0});
  WmfRecord(b, 0x012D, {1});
  WmfRecord(b, 0x041B, {300, 400, 20, 0});
  WmfRecord(b, 0x0201, {Low(kYellow), High(kYellow)});
  WmfRecord(b, 0x0102, {2});
  Font(b, -80);
  WmfRecord(b, 0x012D, {2});
  WmfRecord(b, 0x0209, {Low(kBlue), High(kBlue)});
  WmfRecord(b, 0x0521, {2, 'H' | 'i' << 8, 40, 20});  // length, text, y, x
  WmfRecord(b, 0x02FC, {2, Low(kRed), High(kRed), 4});
  WmfRecord(b, 0x012D, {3});
  WmfRecord(b, 0x041B, {280, 380, 100, 200});
  WmfRecord(b, 0x0000, {});
  return Placeable(400, 300, 96, b, 4);
}

// The renderer names every colour by the nearest of some 136 colour names,
// and the drawing hands it names that stand in for the records' colours,
// and for hatches and text, which it draws otherwise than the platform. A
// drawing of more colours than that ran out of names, and was drawn as the
// renderer names it: colours off, text without its box and unsmoothed,
// hatches flat. A drawing of 200 colours keeps each, and its text and hatch
// show as in the drawing of two: box, smooth text, red lines over yellow;
// one of brushes of 19,000 colours keeps each too.
TEST(MetafileColours, MoreColoursThanNamesKeepTheirTextAndHatches) {
  const TPicture few = Ours(ColourfulWmf(2), 400, 300), many = Ours(ColourfulWmf(200), 400, 300);
  ASSERT_EQ(few.W, 400);
  ASSERT_EQ(many.W, 400);
  for (int i = 0; i < 200; ++i) {
    const Colour c = many.At(i % 100 * 4 + 2, i / 100 * 10 + 5);
    EXPECT_EQ(c, (Colour{10 + i, 100, 77})) << "rectangle " << i;
  }
  int differing = 0;
  for (int y = 20; y < 300; ++y)
    for (int x = 0; x < 400; ++x) differing += many.At(x, y) != few.At(x, y);
  EXPECT_EQ(differing, 0) << "pixels below the rectangles that differ from the drawing of two colours";
  std::set<Colour> text;
  int box = 0;
  for (int y = 30; y < 140; ++y)
    for (int x = 10; x < 190; ++x) {
      text.insert(many.At(x, y));
      box += many.At(x, y) == kYellow;
    }
  EXPECT_GT(box, 2000) << "the text's box";
  EXPECT_GT(text.size(), 8u) << "the text's smooth edges";
  int lines = 0, gaps = 0;
  for (int y = 110; y < 270; ++y)
    for (int x = 210; x < 370; ++x) {
      lines += many.At(x, y) == kRed;
      gaps += many.At(x, y) == kYellow;
    }
  EXPECT_GT(lines, 160 * 160 / 10) << "the hatch's lines";
  EXPECT_GT(gaps, 160 * 160 / 2) << "the hatch's gaps, in the background colour";

  // Past the square of the names (some 18,500), three plays: brushes of
  // 19,000 colours, every 37th filling a rectangle of its own.
  Bytes b;
  WmfRecord(b, 0x020B, {0, 0});
  WmfRecord(b, 0x020C, {300, 400});
  WmfRecord(b, 0x02FA, {5, 0, 0, 0, 0});
  WmfRecord(b, 0x012D, {0});
  for (int i = 0; i < 19000; ++i) {
    WmfRecord(b, 0x02FC, {0, (i & 0xFF) | (i >> 8) << 8, 77, 0});  // (i % 256, i / 256, 77)
    if (i % 37 == 0) {
      const int x = i / 37 % 100 * 4, y = i / 37 / 100 * 10;
      WmfRecord(b, 0x012D, {1});
      WmfRecord(b, 0x041B, {y + 10, x + 4, y, x});
    }
    WmfRecord(b, 0x01F0, {1});
  }
  WmfRecord(b, 0x0000, {});
  const TPicture most = Ours(Placeable(400, 300, 96, b, 2), 400, 300);
  ASSERT_EQ(most.W, 400);
  int wrong = 0;
  for (int i = 0; i < 19000; i += 37)
    wrong += most.At(i / 37 % 100 * 4 + 2, i / 37 / 100 * 10 + 5) != Colour{i & 0xFF, i >> 8, 77};
  EXPECT_EQ(wrong, 0) << "rectangles of 514 off their colour";
}

// Text "Hi" in blue, 60 pixels high, at (20, 20) of a 200 x 100 frame in the
// background mode Mode, its background colour yellow, over a green fill of
// the frame or over nothing. As a Windows metafile, or an enhanced one.
const Colour kFill{32, 192, 64}, kInk{0, 0, 192};
Bytes TextWmf(int Mode, bool Fill) {
  Bytes b;
  WmfRecord(b, 0x020B, {0, 0});
  WmfRecord(b, 0x020C, {100, 200});
  WmfRecord(b, 0x02FA, {5, 0, 0, 0, 0});
  WmfRecord(b, 0x012D, {0});
  WmfRecord(b, 0x02FC, {0, Low(kFill), High(kFill), 0});
  WmfRecord(b, 0x012D, {1});
  if (Fill) WmfRecord(b, 0x041B, {100, 200, 0, 0});
  WmfRecord(b, 0x0201, {Low(kYellow), High(kYellow)});
  WmfRecord(b, 0x0102, {Mode});
  Font(b, -60);
  WmfRecord(b, 0x012D, {2});
  WmfRecord(b, 0x0209, {Low(kInk), High(kInk)});
  WmfRecord(b, 0x0521, {2, 'H' | 'i' << 8, 20, 20});
  WmfRecord(b, 0x0000, {});
  return Placeable(200, 100, 96, b, 3);
}
Bytes TextEmf(int Mode, bool Fill) {
  Bytes b;
  EmfRecord(b, 39, {1, 0, Ref(kFill), 0});
  EmfRecord(b, 37, {1});
  EmfRecord(b, 37, {0x80000008});
  if (Fill) EmfRecord(b, 43, {0, 0, 200, 100});
  EmfRecord(b, 25, {Ref(kYellow)});  // background colour
  EmfRecord(b, 18, {Mode});
  EmfRecord(b, 24, {Ref(kInk)});     // text colour
  // A font 60 pixels high (its cell), Arial: height, width, escapement,
  // orientation, weight, then the flags and the face in 16-bit characters.
  EmfRecord(b, 82, {2, -60, 0, 0, 0, 400, 0, 0, 'A' | 'r' << 16, 'i' | 'a' << 16, 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    0, 0, 0});
  EmfRecord(b, 37, {2});
  // "Hi" at (20, 20): bounds, graphics mode, scales, reference point,
  // characters, where they are, options, rectangle, no spacing; the text.
  EmfRecord(b, 84, {0, 0, -1, -1, 1, 0x3F800000, 0x3F800000, 20, 20, 2, 76, 0, 0, 0, -1, -1, 0, 'H' | 'i' << 16});
  return EnhancedOfPixels(200, 100, b);
}

// Text is drawn smooth while shapes are not: its stand-in colour tells the
// drawing which is which (its one line taken out, the text kept 3 colours
// of the 145 it has, and no check saw it). Its edges lie between its colour
// and what is below: the box in the opaque mode, the fill or the picture's
// background in the transparent one (they were dark there: the background
// of a view, a system colour, split into bytes as it stood, (15, 0, 0)).
// In the opaque mode text stands on a box of the background colour, in
// enhanced metafiles too (they had none: the letters stood on the fill).
TEST(MetafileText, TextHasSmoothEdgesInBothBackgroundModes) {
  const Colour face{int(IEColorToRGB(clBtnFace).r), int(IEColorToRGB(clBtnFace).g), int(IEColorToRGB(clBtnFace).b)};
  struct TCase {
    const char* What;
    Bytes Data;
    Colour Below;
  } cases[] = {
      {"opaque, over a fill", TextWmf(2, true), kYellow},
      {"opaque, over nothing", TextWmf(2, false), kYellow},
      {"transparent, over a fill", TextWmf(1, true), kFill},
      {"transparent, over nothing", TextWmf(1, false), face},
      {"enhanced, opaque, over a fill", TextEmf(2, true), kYellow},
      {"enhanced, opaque, over nothing", TextEmf(2, false), kYellow},
      {"enhanced, transparent, over a fill", TextEmf(1, true), kFill},
      {"enhanced, transparent, over nothing", TextEmf(1, false), face},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPicture p = Ours(c.Data, 200, 100, clBtnFace);
    ASSERT_EQ(p.W, 200);
    int ink = 0, edges = 0, astray = 0, box = 0;
    std::set<Colour> colours;
    for (int y = 15; y < 90; ++y)
      for (int x = 15; x < 120; ++x) {
        const Colour px = p.At(x, y);
        box += px == kYellow;
        if (px == c.Below || px == kFill || px == face || px == kYellow) continue;
        ++ink;
        colours.insert(px);
        edges += px != kInk;
        // On the way from what is below to the ink, in every channel alike.
        double best = 1e9;
        for (int t = 0; t <= 255; ++t) {
          double worst = 0;
          for (size_t i = 0; i < 3; ++i)
            worst = std::max(worst, std::abs(px[i] - (kInk[i] * t + c.Below[i] * (255 - t)) / 255.0));
          best = std::min(best, worst);
        }
        astray += best > 4;
      }
    EXPECT_GT(ink, 150) << "the letters";
    EXPECT_GT(edges, ink / 5) << "pixels between the ink and what is below";
    EXPECT_GT(colours.size(), 8u);
    // "Hi" 60 pixels high: its box is some 55 x 60 pixels, the ink inside.
    if (c.Below == kYellow)
      EXPECT_GT(box, 1800) << "the box";
    else
      EXPECT_EQ(box, 0) << "no box";
    EXPECT_EQ(astray, 0) << "edge pixels off the way from " << c.Below[0] << "," << c.Below[1] << "," << c.Below[2]
                         << " to the ink";
  }
}

// A bitmap of Side x Side pixels in quarters, red and green above, blue
// and yellow below: of 24 bits, or of 8 or 4 with a palette of the four,
// uncompressed or run-length coded (RLE8, RLE4). A coded one ends each row
// with the end of a line, and its last row with Last (the end of the
// bitmap unless said otherwise).
Bytes QuarterBitmap(int Side, int Bits, int Compression, const Bytes& Last = {0, 1}) {
  Bytes pixels;
  for (int y = Side - 1; y >= 0; --y) {  // the bottom row first
    const int left = y < Side / 2 ? 0 : 2;
    if (Compression != 0) {
      // Two runs of a colour each, as palette places (two to a byte in RLE4).
      const int twice = Compression == 2 ? 0x11 : 1;
      pixels.insert(pixels.end(), {uint8_t(Side / 2), uint8_t(left * twice), uint8_t(Side / 2),
                                   uint8_t((left + 1) * twice)});
      const Bytes end = y == 0 ? Last : Bytes{0, 0};
      pixels.insert(pixels.end(), end.begin(), end.end());
      continue;
    }
    const size_t from = pixels.size();
    for (int x = 0; x < Side; ++x) {
      const int q = left + (x < Side / 2 ? 0 : 1);
      if (Bits == 8) {
        pixels.push_back(uint8_t(q));
      } else if (Bits == 4) {
        if (x % 2 == 0)
          pixels.push_back(uint8_t(q << 4));
        else
          pixels.back() |= uint8_t(q);
      } else {
        const Colour c = q == 0 ? kRed : q == 1 ? kGreen : q == 2 ? kBlue : kYellow;
        pixels.insert(pixels.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
      }
    }
    while ((pixels.size() - from) % 4) pixels.push_back(0);
  }
  return Dib(Side, Side, Bits, Compression,
             Bits <= 8 ? std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00} : std::vector<uint32_t>{},
             pixels);
}

// An enhanced metafile record that stretches Bitmap (Side x Side) into the
// square (X, Y) of Size pixels.
void StretchDiBits(Bytes& Body, int X, int Y, int Size, int Side, const Bytes& Bitmap) {
  const int64_t header = 80, bits = int64_t(Bitmap.size()) - 40;
  Put32(Body, 81);
  Put32(Body, header + int64_t(Bitmap.size() + 3) / 4 * 4);
  for (int64_t v : {int64_t(X), int64_t(Y), int64_t(X + Size), int64_t(Y + Size), int64_t(X), int64_t(Y), int64_t(0),
                    int64_t(0), int64_t(Side), int64_t(Side), header, int64_t(40), header + 40, bits, int64_t(0),
                    int64_t(0x00CC0020), int64_t(Size), int64_t(Size)})
    Put32(Body, v);
  Body.insert(Body.end(), Bitmap.begin(), Bitmap.end());
  while (Body.size() % 4) Body.push_back(0);
}

// A Windows metafile of a 100 x 100 frame: the white backdrop, then the
// records Draw adds.
Bytes BitmapWmf(const std::function<void(Bytes&)>& Draw) {
  Bytes b;
  WmfRecord(b, 0x020B, {0, 0});
  WmfRecord(b, 0x020C, {100, 100});
  Backdrop(b, 100, 100);
  Draw(b);
  WmfRecord(b, 0x0000, {});
  return Placeable(100, 100, 96, b, 2);
}

// The quarters of the square (10, 10) to (90, 90) as QuarterBitmap paints
// them into it, in this order: upper left, upper right, lower left, lower
// right; and two pixels outside it, on the white backdrop.
const std::array<int, 2> kQuarterAt[] = {{30, 30}, {70, 30}, {30, 70}, {70, 70}, {5, 5}, {95, 50}};
using TQuarters = std::array<Colour, 4>;
constexpr TQuarters kUpright{kRed, kGreen, kBlue, kYellow};

void ExpectQuarters(const TPicture& P, const TQuarters& Q) {
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(P.At(kQuarterAt[i][0], kQuarterAt[i][1]), i < 4 ? Q[i] : kWhite)
        << kQuarterAt[i][0] << "," << kQuarterAt[i][1];
}

// Bitmaps of Windows metafiles were never drawn: the renderer drops images
// unless told to write them into its SVG, and the glue did not tell it. Each
// record that draws a bitmap paints it into the square (10, 10) to (90, 90)
// of a 100 x 100 frame, stretched or one to one, as wmf2gd paints it; so do
// an enhanced metafile's.
TEST(MetafileBitmaps, BitmapsAreDrawn) {
  ASSERT_TRUE(gt_test::HaveTool("wmf2gd")) << "libwmf-bin missing (scripts/install-deps.sh installs it)";
  TempDir dir;
  const Bytes rgb40 = QuarterBitmap(40, 24, 0), rgb80 = QuarterBitmap(80, 24, 0);
  const Bytes palette40 = QuarterBitmap(40, 8, 0), rle40 = QuarterBitmap(40, 8, 1);
  // Raster operation SRCCOPY; then as each record orders them, source and
  // destination (heights before widths, y before x).
  const auto wmf = BitmapWmf;
  struct TCase {
    const char* What;
    Bytes Data;
    bool Enhanced;
  } cases[] = {
      {"STRETCHDIB, 24 bits", wmf([&](Bytes& B) {
         BitmapRecord(B, 0x0F43, {0x0020, 0x00CC, 0, 40, 40, 0, 0, 80, 80, 10, 10}, rgb40);
       }), false},
      {"STRETCHDIB, 8 bits and a palette", wmf([&](Bytes& B) {
         BitmapRecord(B, 0x0F43, {0x0020, 0x00CC, 0, 40, 40, 0, 0, 80, 80, 10, 10}, palette40);
       }), false},
      {"STRETCHDIB, run-length coded", wmf([&](Bytes& B) {
         BitmapRecord(B, 0x0F43, {0x0020, 0x00CC, 0, 40, 40, 0, 0, 80, 80, 10, 10}, rle40);
       }), false},
      {"DIBSTRETCHBLT", wmf([&](Bytes& B) {
         BitmapRecord(B, 0x0B41, {0x0020, 0x00CC, 40, 40, 0, 0, 80, 80, 10, 10}, rgb40);
       }), false},
      {"DIBBITBLT", wmf([&](Bytes& B) { BitmapRecord(B, 0x0940, {0x0020, 0x00CC, 0, 0, 80, 80, 10, 10}, rgb80); }),
       false},
      {"SETDIBTODEV", wmf([&](Bytes& B) { BitmapRecord(B, 0x0D33, {0, 80, 0, 0, 0, 80, 80, 10, 10}, rgb80); }), false},
      {"EMF, STRETCHDIBITS", [&] {
         Bytes b;
         StretchDiBits(b, 10, 10, 80, 40, rgb40);
         return EnhancedOfPixels(100, 100, b);
       }(), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPicture ours = Ours(c.Data, 100, 100);
    ASSERT_EQ(ours.W, 100);
    ExpectQuarters(ours, kUpright);
    if (c.Enhanced) continue;
    SCOPED_TRACE("wmf2gd");
    const TPicture ref = Wmf2gd(dir, c.Data, 100, 100);
    ASSERT_EQ(ref.W, 100);
    ExpectQuarters(ref, kUpright);
  }
}

// A STRETCHDIB of Bitmap from the source (X, Y, W, H) onto the destination
// (X, Y, W, H), in the order of the record: raster operation SRCCOPY,
// colours by RGB, heights before widths, y before x.
void StretchDib(Bytes& Body, std::array<int, 4> Src, std::array<int, 4> Dst, const Bytes& Bitmap) {
  BitmapRecord(Body, 0x0F43, {0x0020, 0x00CC, 0, Src[3], Src[2], Src[1], Src[0], Dst[3], Dst[2], Dst[1], Dst[0]},
               Bitmap);
}

// The platform mirrors a bitmap along an axis where its destination and
// source extents differ in sign. libwmf took a negative destination extent
// for a huge one: the bitmap went far off its square (its width 38,390
// pixels in the SVG), and its size scan, which sizes the drawing, put the
// backdrop off the frame. Each bitmap fills the square (10, 10) to
// (90, 90), mirrored as its extents say, the backdrop around it; a part
// of the bitmap (its left half) mirrored shows that half. wmf2gd shares
// the fault and is no reference here.
TEST(MetafileBitmaps, MirroredBitmapsAreMirroredInTheirPlace) {
  const Bytes rgb = QuarterBitmap(40, 24, 0), palette8 = QuarterBitmap(40, 8, 0), palette4 = QuarterBitmap(40, 4, 0);
  const TQuarters across{kGreen, kRed, kYellow, kBlue}, upsideDown{kBlue, kYellow, kRed, kGreen},
      both{kYellow, kBlue, kGreen, kRed};
  const std::array<int, 4> whole{0, 0, 40, 40}, square{10, 10, 80, 80};
  const std::array<int, 4> acrossSquare{90, 10, -80, 80}, upSquare{10, 90, 80, -80}, bothSquare{90, 90, -80, -80};
  struct TCase {
    const char* What;
    Bytes Data;
    TQuarters Quarters;
  } cases[] = {
      {"as it is", BitmapWmf([&](Bytes& B) { StretchDib(B, whole, square, rgb); }), kUpright},
      {"across", BitmapWmf([&](Bytes& B) { StretchDib(B, whole, acrossSquare, rgb); }), across},
      {"upside down", BitmapWmf([&](Bytes& B) { StretchDib(B, whole, upSquare, rgb); }), upsideDown},
      {"both ways", BitmapWmf([&](Bytes& B) { StretchDib(B, whole, bothSquare, rgb); }), both},
      {"across, 8 bits", BitmapWmf([&](Bytes& B) { StretchDib(B, whole, acrossSquare, palette8); }), across},
      {"across, 4 bits", BitmapWmf([&](Bytes& B) { StretchDib(B, whole, acrossSquare, palette4); }), across},
      {"both ways, 4 bits", BitmapWmf([&](Bytes& B) { StretchDib(B, whole, bothSquare, palette4); }), both},
      {"the source across", BitmapWmf([&](Bytes& B) { StretchDib(B, {40, 0, -40, 40}, square, rgb); }), across},
      {"source and destination across",
       BitmapWmf([&](Bytes& B) { StretchDib(B, {40, 0, -40, 40}, acrossSquare, rgb); }), kUpright},
      {"the left half, across",
       BitmapWmf([&](Bytes& B) { StretchDib(B, {0, 0, 20, 40}, acrossSquare, rgb); }), {kRed, kRed, kBlue, kBlue}},
      {"DIBSTRETCHBLT, across", BitmapWmf([&](Bytes& B) {
         BitmapRecord(B, 0x0B41, {0x0020, 0x00CC, 40, 40, 0, 0, 80, -80, 10, 90}, rgb);
       }), across},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPicture ours = Ours(c.Data, 100, 100, 0x808080);
    ASSERT_EQ(ours.W, 100);
    ExpectQuarters(ours, c.Quarters);
  }
}

// Bitmaps stretched by the platform's default stretch mode (BLACKONWHITE),
// and by COLORONCOLOR, copy the nearest source pixel; only HALFTONE, which a
// file sets for itself, averages. The renderer smoothed every stretched
// bitmap, blending the quarters along their edges. A 40 x 40 bitmap
// stretched to 80 x 80 shows only its four colours, unless HALFTONE is set;
// a mode set for one bitmap and taken back by a restore of the state
// stretches only that one by averaging. As Windows and enhanced metafiles.
TEST(MetafileBitmaps, StretchedBitmapsCopyPixelsUnlessHalftoneIsSet) {
  const Bytes rgb = QuarterBitmap(40, 24, 0);
  auto wmf = [&](int Mode) {
    return BitmapWmf([&](Bytes& B) {
      if (Mode) WmfRecord(B, 0x0107, {Mode});
      StretchDib(B, {0, 0, 40, 40}, {10, 10, 80, 80}, rgb);
    });
  };
  auto emf = [&](int Mode) {
    Bytes b;
    if (Mode) EmfRecord(b, 21, {Mode});
    StretchDiBits(b, 10, 10, 80, 40, rgb);
    return EnhancedOfPixels(100, 100, b);
  };
  // The left half of the bitmap into the left half of the square in
  // HALFTONE, within a saved state; the right half into the right half.
  const Bytes twice = BitmapWmf([&](Bytes& B) {
    WmfRecord(B, 0x001E, {});
    WmfRecord(B, 0x0107, {4});
    StretchDib(B, {0, 0, 20, 40}, {10, 10, 40, 80}, rgb);
    WmfRecord(B, 0x0127, {-1});
    StretchDib(B, {20, 0, 20, 40}, {50, 10, 40, 80}, rgb);
  });
  struct TCase {
    const char* What;
    Bytes Data;
    bool LeftBlends, RightBlends;
  } cases[] = {
      {"the default mode", wmf(0), false, false},     {"BLACKONWHITE", wmf(1), false, false},
      {"COLORONCOLOR", wmf(3), false, false},         {"HALFTONE", wmf(4), true, true},
      {"enhanced, the default mode", emf(0), false, false}, {"enhanced, COLORONCOLOR", emf(3), false, false},
      {"enhanced, HALFTONE", emf(4), true, true},     {"HALFTONE for the first of two", twice, true, false},
  };
  const std::set<Colour> own{kRed, kGreen, kBlue, kYellow};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPicture ours = Ours(c.Data, 100, 100);
    ASSERT_EQ(ours.W, 100);
    ExpectQuarters(ours, kUpright);
    // Blends along the quarters' edges, away from the halves' edge.
    int left = 0, right = 0;
    for (int y = 12; y < 88; ++y)
      for (int x = 12; x < 88; ++x)
        if (x < 48 || x > 51) (x < 50 ? left : right) += own.count(ours.At(x, y)) == 0;
    EXPECT_EQ(left > 0, c.LeftBlends) << left << " blended pixels on the left";
    EXPECT_EQ(right > 0, c.RightBlends) << right << " blended pixels on the right";
  }
}

// A run-length coded bitmap may close its last row with the end of a line,
// before its end mark or without one (the platform ends the bitmap there);
// libwmf took such a bitmap for corrupt and stopped drawing, leaving the
// whole picture blank. Each draws its quarters, in RLE8 and RLE4.
TEST(MetafileBitmaps, RunLengthBitmapsThatCloseTheirLastRowAreDrawn) {
  struct TEnd {
    const char* What;
    Bytes Last;
  } ends[] = {{"the end mark", {0, 1}},
              {"the end of the line, then the end mark", {0, 0, 0, 1}},
              {"the end of the line alone", {0, 0}},
              {"the end of the line, the end mark and padding", {0, 0, 0, 1, 0, 0}}};
  for (int compression : {1, 2})
    for (const TEnd& e : ends) {
      SCOPED_TRACE(std::string(compression == 1 ? "RLE8, " : "RLE4, ") + e.What);
      const Bytes bitmap = QuarterBitmap(40, compression == 1 ? 8 : 4, compression, e.Last);
      const TPicture ours =
          Ours(BitmapWmf([&](Bytes& B) { StretchDib(B, {0, 0, 40, 40}, {10, 10, 80, 80}, bitmap); }), 100, 100);
      ASSERT_EQ(ours.W, 100);
      ExpectQuarters(ours, kUpright);
    }
}

// The platform starts drawing with a white brush chosen; the metafile
// libraries start with another (libwmf a hollow one, as wmf2gd draws it;
// libemf2svg a black one), and a shape drawn before the records chose a
// brush was left unfilled, or filled black. It is filled white; a brush the
// records choose, and the objects the records make after the white one, are
// theirs as before. Each drawing fills the square (10, 10) to (50, 50) of a
// 100 x 100 frame, then (50, 50) to (90, 90), on a grey background.
TEST(MetafileBrushes, ShapesBeforeABrushIsChosenAreFilledWhite) {
  const Colour grey{128, 128, 128};
  auto wmf = [](const std::function<void(Bytes&)>& Between, int Objects) {
    Bytes b;
    WmfRecord(b, 0x020B, {0, 0});
    WmfRecord(b, 0x020C, {100, 100});
    WmfRecord(b, 0x02FA, {5, 0, 0, 0, 0});  // null pen, object 0
    WmfRecord(b, 0x012D, {0});
    WmfRecord(b, 0x02FC, {0, Low(kBlue), High(kBlue), 0});  // blue brush, object 1
    WmfRecord(b, 0x041B, {50, 50, 10, 10});
    Between(b);
    WmfRecord(b, 0x041B, {90, 90, 50, 50});
    WmfRecord(b, 0x0000, {});
    return Placeable(100, 100, 96, b, Objects);
  };
  struct TCase {
    const char* What;
    Bytes Data;
    Colour First, Second;
  } cases[] = {
      {"no brush chosen", wmf([](Bytes&) {}, 2), kWhite, kWhite},
      {"a brush chosen between", wmf([](Bytes& B) { WmfRecord(B, 0x012D, {1}); }, 2), kWhite, kBlue},
      {"a brush chosen, another made", wmf([](Bytes& B) {
         WmfRecord(B, 0x012D, {1});
         WmfRecord(B, 0x02FC, {0, Low(kGreen), High(kGreen), 0});
       }, 3), kWhite, kBlue},
      {"a hollow brush chosen between", wmf([](Bytes& B) {
         WmfRecord(B, 0x02FC, {1, 0, 0, 0});
         WmfRecord(B, 0x012D, {2});
       }, 3), kWhite, grey},
      {"a brush chosen, then the first state restored", wmf([](Bytes& B) {
         WmfRecord(B, 0x001E, {});
         WmfRecord(B, 0x012D, {1});
         WmfRecord(B, 0x0127, {-1});
       }, 2), kWhite, kWhite},
      {"objects deleted and made again", wmf([](Bytes& B) {
         WmfRecord(B, 0x01F0, {0});                               // the pen goes
         WmfRecord(B, 0x02FC, {0, Low(kGreen), High(kGreen), 0});  // and its place takes a green brush
         WmfRecord(B, 0x012D, {0});
       }, 2), kWhite, kGreen},
      {"an enhanced metafile", [] {
         Bytes b;
         EmfRecord(b, 37, {0x80000008});  // null pen
         EmfRecord(b, 43, {10, 10, 50, 50});
         EmfRecord(b, 39, {1, 0, Ref(kBlue), 0});
         EmfRecord(b, 37, {1});
         EmfRecord(b, 43, {50, 50, 90, 90});
         return EnhancedOfPixels(100, 100, b);
       }(), kWhite, kBlue},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPicture p = Ours(c.Data, 100, 100, 0x808080);
    ASSERT_EQ(p.W, 100);
    EXPECT_EQ(p.At(30, 30), c.First);
    EXPECT_EQ(p.At(70, 70), c.Second);
    EXPECT_EQ(p.At(95, 5), grey) << "unpainted";
  }
}

// The pixels of colour C that cross the top side of a rectangle from
// (20, 20) to (80, 80) of a frame of 100 x 100, drawn Scale times its size,
// and the other colours there but white.
std::pair<int, std::set<Colour>> TopSide(const TPicture& P, int Scale, const Colour& C) {
  int on = 0;
  std::set<Colour> others;
  for (int y = 0; y < 50 * Scale; ++y) {
    const Colour px = P.At(50 * Scale, y);
    on += px == C;
    if (px != C && px != kWhite) others.insert(px);
  }
  return {on, others};
}

// A Windows metafile of a 100 x 100 frame over the backdrop, a hollow brush
// chosen (object 0), then the records Between and the rectangle (20, 20) to
// (80, 80); text "Hi" at (10, 10) after them when Text.
Bytes ChosenWmf(const std::function<void(Bytes&)>& Between, int Objects, bool Text = false) {
  Bytes b;
  WmfRecord(b, 0x020B, {0, 0});
  WmfRecord(b, 0x020C, {100, 100});
  Backdrop(b, 100, 100);
  WmfRecord(b, 0x02FC, {1, 0, 0, 0});
  WmfRecord(b, 0x012D, {0});
  Between(b);
  if (Text)
    WmfRecord(b, 0x0521, {2, 'H' | 'i' << 8, 10, 10});
  else
    WmfRecord(b, 0x041B, {80, 80, 20, 20});
  WmfRecord(b, 0x0000, {});
  return Placeable(100, 100, 96, b, Objects);
}

void Pen(Bytes& Body, int Width, const Colour& C) { WmfRecord(Body, 0x02FA, {0, Width, 0, Low(C), High(C)}); }

// The platform draws with the objects the records chose last: making a pen
// or a font chooses nothing. libwmf chose each as it made it, so that a
// shape drawn between the making of a pen and the choice of one took the
// new pen, and text the new font (wmf2gd draws them so too, sharing the
// fault). The rectangle keeps the pen chosen (red, 6 pixels; the first
// pen, black and one pixel wide, while none is), whatever pens are made
// after it; "Hi" keeps the font chosen, 40 pixels high, over one of 10
// made after it. A pen or font chosen is drawn with, as before.
TEST(MetafileObjects, APenOrFontMadeIsNotChosenUntilTheRecordsChooseIt) {
  const Colour black{0, 0, 0};
  struct TPenCase {
    const char* What;
    Bytes Data;
    Colour Ink;
    int Width;
  } pens[] = {
      {"a pen made after the red one is chosen", ChosenWmf([](Bytes& B) {
         Pen(B, 6, kRed);
         WmfRecord(B, 0x012D, {1});
         Pen(B, 6, kBlue);
       }, 3), kRed, 6},
      {"a pen made before any is chosen", ChosenWmf([](Bytes& B) { Pen(B, 6, kBlue); }, 2), black, 1},
      {"two pens made after the red one is chosen", ChosenWmf([](Bytes& B) {
         Pen(B, 6, kRed);
         WmfRecord(B, 0x012D, {1});
         Pen(B, 6, kBlue);
         Pen(B, 6, kGreen);
       }, 4), kRed, 6},
      {"a pen made in a saved state", ChosenWmf([](Bytes& B) {
         Pen(B, 6, kRed);
         WmfRecord(B, 0x012D, {1});
         WmfRecord(B, 0x001E, {});
         Pen(B, 6, kBlue);
         WmfRecord(B, 0x0127, {-1});
       }, 3), kRed, 6},
      {"a pen made and chosen", ChosenWmf([](Bytes& B) {
         Pen(B, 6, kRed);
         WmfRecord(B, 0x012D, {1});
         Pen(B, 6, kBlue);
         WmfRecord(B, 0x012D, {2});
       }, 3), kBlue, 6},
  };
  for (const TPenCase& c : pens) {
    SCOPED_TRACE(c.What);
    const TPicture p = Ours(c.Data, 100, 100);
    ASSERT_EQ(p.W, 100);
    const auto [on, others] = TopSide(p, 1, c.Ink);
    EXPECT_EQ(on, c.Width);
    EXPECT_TRUE(others.empty()) << others.size() << " other colours";
  }
  struct TFontCase {
    const char* What;
    Bytes Data;
    bool Large;
  } fonts[] = {
      {"a font made after the large one is chosen", ChosenWmf([](Bytes& B) {
         Font(B, 40);
         WmfRecord(B, 0x012D, {1});
         Font(B, 10);
       }, 3, true), true},
      {"a font made and chosen", ChosenWmf([](Bytes& B) {
         Font(B, 40);
         WmfRecord(B, 0x012D, {1});
         Font(B, 10);
         WmfRecord(B, 0x012D, {2});
       }, 3, true), false},
  };
  for (const TFontCase& c : fonts) {
    SCOPED_TRACE(c.What);
    const TPicture p = Ours(c.Data, 100, 100);
    ASSERT_EQ(p.W, 100);
    // The rows the letters take.
    int top = 100, bottom = -1;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if (p.At(x, y)[0] < 128) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(bottom, top) << "no letters";
    if (c.Large)
      EXPECT_GT(bottom - top + 1, 20);
    else
      EXPECT_LT(bottom - top + 1, 12);
  }
}

// The platform's first pen, and the black and white stock pens (and the DC
// pen, black, its colour being none a file can set), are one device pixel
// wide however large the picture is drawn; libwmf and libemf2svg drew them
// a unit of the records wide, four pixels and three at three times the
// size. The rectangle (20, 20) to (80, 80) of a 100 x 100 frame, hollow,
// drawn at its size and three times it: one pixel of its pen's colour
// across its top side.
TEST(MetafilePens, TheFirstAndTheStockPensAreOneDevicePixelWide) {
  const Colour black{0, 0, 0};
  // An enhanced metafile: the backdrop (white, or black for the white pen)
  // in a saved state, a hollow brush, the pen Pen chosen (none: the first)
  // and the rectangle.
  auto emf = [](uint32_t Pen, const Colour& Backdrop) {
    Bytes b;
    EmfRecord(b, 33, {});  // save the state
    EmfRecord(b, 39, {1, 0, Ref(Backdrop), 0});
    EmfRecord(b, 37, {1});
    EmfRecord(b, 37, {0x80000008});  // null pen
    EmfRecord(b, 43, {0, 0, 100, 100});
    EmfRecord(b, 34, {-1});          // restore it
    EmfRecord(b, 37, {0x80000005});  // null brush
    if (Pen) EmfRecord(b, 37, {Pen});
    EmfRecord(b, 43, {20, 20, 80, 80});
    return EnhancedOfPixels(100, 100, b);
  };
  struct TCase {
    const char* What;
    Bytes Data;
    Colour Pen, Backdrop;
  } cases[] = {
      {"WMF, the first pen", ChosenWmf([](Bytes&) {}, 2), black, kWhite},
      {"WMF, the first pen, another made", ChosenWmf([](Bytes& B) { Pen(B, 6, kBlue); }, 2), black, kWhite},
      {"EMF, the first pen", emf(0, kWhite), black, kWhite},
      {"EMF, BLACK_PEN", emf(0x80000007, kWhite), black, kWhite},
      {"EMF, WHITE_PEN", emf(0x80000006, black), kWhite, black},
      {"EMF, DC_PEN", emf(0x80000013, kWhite), black, kWhite},
  };
  for (const TCase& c : cases)
    for (int scale : {1, 3}) {
      SCOPED_TRACE(std::string(c.What) + (scale == 1 ? ", at its size" : ", three times its size"));
      const TPicture p = Ours(c.Data, 100 * scale, 100 * scale);
      ASSERT_EQ(p.W, 100 * scale);
      int on = 0;
      std::set<Colour> colours;
      for (int y = 0; y < 50 * scale; ++y) {
        on += p.At(50 * scale, y) == c.Pen;
        colours.insert(p.At(50 * scale, y));
      }
      EXPECT_EQ(on, 1);
      EXPECT_EQ(colours, (std::set<Colour>{c.Pen, c.Backdrop}));
    }
}

}  // namespace
}  // namespace metafile_drawing_tests
