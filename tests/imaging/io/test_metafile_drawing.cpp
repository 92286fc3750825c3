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
#include "metafile_records.h"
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

// Records that paint a frame of W x H units white without an outline and
// leave the state and the object table as they were: with them wmf2gd,
// which maps what the records paint onto its picture, maps the frame, as
// the program does.
void Backdrop(Bytes& Body, int W, int H) {
  WmfRecord(Body, 0x001E, {});                    // save the state
  WmfRecord(Body, 0x02FC, {0, 0xFFFF, 0xFF, 0});  // white brush
  WmfRecord(Body, 0x012D, {0});
  WmfRecord(Body, 0x02FA, {5, 0, 0, 0, 0});       // null pen
  WmfRecord(Body, 0x012D, {1});
  WmfRecord(Body, 0x041B, {H, W, 0, 0});          // rectangle: bottom, right, top, left
  WmfRecord(Body, 0x0127, {-1});                  // restore it
  WmfRecord(Body, 0x01F0, {0});                   // delete both objects
  WmfRecord(Body, 0x01F0, {1});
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
      {"enhanced, transparent, over a fill", TextEmf(1, true), kFill},
      {"enhanced, transparent, over nothing", TextEmf(1, false), face},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPicture p = Ours(c.Data, 200, 100, clBtnFace);
    ASSERT_EQ(p.W, 200);
    int ink = 0, edges = 0, astray = 0;
    std::set<Colour> colours;
    for (int y = 15; y < 90; ++y)
      for (int x = 15; x < 120; ++x) {
        const Colour px = p.At(x, y);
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
    EXPECT_EQ(astray, 0) << "edge pixels off the way from " << c.Below[0] << "," << c.Below[1] << "," << c.Below[2]
                         << " to the ink";
  }
}

// A bitmap of Side x Side pixels in quarters, red and green above, blue
// and yellow below: of 24 bits, or of 8 with a palette of the four, coded
// or not.
Bytes QuarterBitmap(int Side, int Bits, int Compression) {
  Bytes pixels;
  for (int y = Side - 1; y >= 0; --y) {  // the bottom row first
    const int left = y < Side / 2 ? 0 : 2;
    if (Compression == 1) {
      // Two runs, then the end of the line, or of the bitmap after the last.
      pixels.insert(pixels.end(), {uint8_t(Side / 2), uint8_t(left), uint8_t(Side / 2), uint8_t(left + 1), 0,
                                   uint8_t(y == 0 ? 1 : 0)});
      continue;
    }
    const size_t from = pixels.size();
    for (int x = 0; x < Side; ++x) {
      const int q = left + (x < Side / 2 ? 0 : 1);
      if (Bits == 8) {
        pixels.push_back(uint8_t(q));
      } else {
        const Colour c = q == 0 ? kRed : q == 1 ? kGreen : q == 2 ? kBlue : kYellow;
        pixels.insert(pixels.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
      }
    }
    while ((pixels.size() - from) % 4) pixels.push_back(0);
  }
  return Dib(Side, Side, Bits, Compression,
             Bits == 8 ? std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00} : std::vector<uint32_t>{},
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
  auto wmf = [](const std::function<void(Bytes&)>& Draw) {
    Bytes b;
    WmfRecord(b, 0x020B, {0, 0});
    WmfRecord(b, 0x020C, {100, 100});
    Backdrop(b, 100, 100);
    Draw(b);
    WmfRecord(b, 0x0000, {});
    return Placeable(100, 100, 96, b, 2);
  };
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
  const std::pair<std::array<int, 2>, Colour> quarters[] = {{{30, 30}, kRed},    {{70, 30}, kGreen},
                                                            {{30, 70}, kBlue},   {{70, 70}, kYellow},
                                                            {{5, 5}, kWhite},    {{95, 50}, kWhite}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPicture ours = Ours(c.Data, 100, 100);
    ASSERT_EQ(ours.W, 100);
    for (const auto& [at, colour] : quarters) EXPECT_EQ(ours.At(at[0], at[1]), colour) << at[0] << "," << at[1];
    if (c.Enhanced) continue;
    const TPicture ref = Wmf2gd(dir, c.Data, 100, 100);
    ASSERT_EQ(ref.W, 100) << "wmf2gd";
    for (const auto& [at, colour] : quarters)
      EXPECT_EQ(ref.At(at[0], at[1]), colour) << "wmf2gd " << at[0] << "," << at[1];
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

}  // namespace
}  // namespace metafile_drawing_tests
