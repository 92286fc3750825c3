// Colour reduction of the GIF library: the lookups' exact answers, the DIB
// row layout, the octree's palettes (a huge one-colour picture included),
// and every reduction method with every dither engine on memory bitmaps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>

#include "imaging/formats/gif/giflib_reduce.h"
#include "tests/imaging/formats/gif/giflib_test_util.h"
#include "tests/support/lcg.h"

namespace giflib_reduce_tests {
namespace {

// Builds the palette in a byte buffer because LOGPALETTE itself has room for one entry; the others
// follow it in memory, and the buffer leaves space for 256 more. Version 0x300 is the value
// CreatePalette expects. The caller owns the returned handle and frees it with DeleteObject.
HPALETTE Palette(std::vector<std::array<Byte, 3>> Colors) {
  std::vector<Byte> buf(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY), 0);
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(Colors.size());
  for (size_t i = 0; i < Colors.size(); ++i) (&lp->palPalEntry[0])[i] = {Colors[i][0], Colors[i][1], Colors[i][2], 0};
  return CreatePalette(lp);
}

using giflib_test::Bitmap24;

// The colour of each pixel of an 8-bit result, through its colour table.
std::vector<std::array<Byte, 3>> Colors(TBitmap* B) {
  // Pixels are collected row by row from the top, so pixel (x, y) becomes element y * Width + x.
  // Each row is read as one byte per pixel, which fits pf8bit alone.
  std::vector<std::array<Byte, 3>> out;
  for (Integer y = 0; y < B->Height(); ++y) {
    const Byte* row = static_cast<const Byte*>(B->ScanLine(y));
    for (Integer x = 0; x < B->Width(); ++x) {
      const RGBQUAD q = B->ColorTableEntry(row[x]);
      out.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
  }
  return out;
}

template <class F>
std::string ErrorOf(F&& Fn) {
  // Catches Exception and what derives from it; another type passes through and fails the test. If
  // Fn throws nothing, the last return runs and the comparison with the expected message fails.
  try {
    Fn();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(GifLibLookups, AnswersAndCells) {
  // Web-safe indexes count in base 6 with red first: (48, 100, 255) becomes steps 1, 2, 5, so 1 *
  // 36 + 2 * 6 + 5 = 53. The step is not at the midpoint: 48 already gives 51 while 47 still gives
  // 0. Red 255 turns into gray 76, about 30 percent, where a plain average would give 85.
  TNetscapeColorLookup web;
  TMonochromeLookup mono;
  TGrayScaleLookup gray;
  struct Case {
    TColorLookup* L;
    std::array<Byte, 3> In;
    Byte Index;
    std::array<Byte, 3> Out;
  } cases[] = {
      {&web, {48, 100, 255}, 53, {51, 102, 255}},
      {&web, {47, 0, 0}, 0, {0, 0, 0}},
      {&mono, {127, 127, 127}, 0, {0, 0, 0}},
      {&mono, {128, 127, 127}, 1, {255, 255, 255}},
      {&gray, {255, 255, 255}, 255, {255, 255, 255}},
      {&gray, {255, 0, 0}, 76, {76, 76, 76}},
  };
  for (const Case& c : cases) {
    // Lookup returns the index and writes the palette colour it stands for into these three, so
    // both answers are checked against each other's row.
    Byte r, g, b;
    EXPECT_EQ(c.L->Lookup(c.In[0], c.In[1], c.In[2], r, g, b), c.Index) << int(c.In[0]) << "," << int(c.In[1]);
    EXPECT_EQ((std::array<Byte, 3>{r, g, b}), c.Out);
  }
  // Two entries in one cell: the lower index seeds it.
  HPALETTE shared = Palette({{0, 0, 0}, {6, 0, 0}});
  TFastColorLookup fast(shared);
  Byte r, g, b;
  // The colour asked for is exactly entry 1, yet the answer is 0, because the cell and not the
  // colour decides.
  EXPECT_EQ(fast.Lookup(6, 0, 0, r, g, b), 0);
  // The first colour met decides its cell for every later colour there.
  HPALETTE far = Palette({{0, 0, 0}, {40, 40, 40}});
  TFastColorLookup cached(far);
  // 23 is 17 away from 40 and 23 away from 0, so entry 1 is nearest and is remembered for the
  // cell. 16 is nearer to 0 but falls in the same cell, so it gets 1 as well. The order of these
  // two calls matters.
  EXPECT_EQ(cached.Lookup(23, 23, 23, r, g, b), 1);
  EXPECT_EQ(cached.Lookup(16, 16, 16, r, g, b), 1);
  TFastColorLookup fresh(far);
  // The remembered cells belong to one lookup object: a new one, asked for 16 first, finds entry 0
  // (distance 16 against 24).
  EXPECT_EQ(fresh.Lookup(16, 16, 16, r, g, b), 0);
  DeleteObject(shared);
  DeleteObject(far);
}

TEST(GifLibDIB, RowLayoutAndErrors) {
  TBitmap b;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 1 byte take 4, 3 pixels of 3 bytes take
  // 12 instead of 9, and 5 of them take 16 instead of 15.
  const struct {
    TPixelFormat Pf;
    Integer W;
    Integer Row;
  } sizes[] = {{pf8bit, 3, 4}, {pf24bit, 3, 12}, {pf24bit, 5, 16}};
  for (auto s : sizes) {
    TDIBWriter w(&b, s.Pf, s.W, 10, nullptr);
    EXPECT_EQ(w.RowSize(), s.Row);
    // Rows are stored bottom-up.
    EXPECT_EQ(static_cast<Byte*>(w.ScanLine(0)) - static_cast<Byte*>(w.ScanLine(9)), 9 * s.Row);
    // With 10 rows the last valid index is 9, so 10 is the first one refused.
    EXPECT_EQ(ErrorOf([&] { w.ScanLine(10); }), "Scan line index out of range");
  }
  EXPECT_EQ(ErrorOf([&] { TDIBWriter w(&b, pf4bit, 3, 3, nullptr); }), "Unsupported PixelFormat");
  EXPECT_EQ(ErrorOf([&] { TDIBWriter w(&b, pf8bit, 3, 0, nullptr); }), "Invalid image dimensions");
  // The writer's palette becomes the bitmap's colour table.
  HPALETTE p = Palette({{10, 20, 30}, {200, 100, 50}});
  {
    // The writer has a block of its own, so it is gone before the palette is deleted and before
    // the bitmap is read back.
    TDIBWriter w(&b, pf8bit, 2, 1, p);
    Byte* row = static_cast<Byte*>(w.ScanLine(0));
    row[0] = 1;
    row[1] = 0;
  }
  DeleteObject(p);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  // The row holds indexes 1, 0, so the colours come back in the reverse of palette order.
  EXPECT_EQ(Colors(&b), (std::vector<std::array<Byte, 3>>{{200, 100, 50}, {10, 20, 30}}));
}

TEST(GifLibOctree, PalettesOfThePicture) {
  const std::array<Byte, 3> three[3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}};
  auto pic = Bitmap24(6, 2, [&](Integer x, Integer) { return three[x % 3]; });
  for (bool system : {false, true}) {
    HPALETTE h = CreateQuantizedPaletteFromBitmap(pic.get(), 256, 8, system);
    std::vector<PALETTEENTRY> e(256);
    const UINT n = GetPaletteEntries(h, 0, 256, e.data());
    DeleteObject(h);
    EXPECT_EQ(n, 256u);
    // With the system flag on, ten entries come before the picture's own colours, which then start
    // at entry 10.
    const size_t first = system ? 10 : 0;
    // Octree order: the child number grows with red, then green, then blue.
    const std::array<Byte, 3> expected[3] = {three[2], three[1], three[0]};
    // At the top bit the blue colour is child 1, the green one child 2 and the red one child 4, so
    // the palette lists them in the reverse of the order in the picture.
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ((std::array<Byte, 3>{e[first + i].peRed, e[first + i].peGreen, e[first + i].peBlue}), expected[i]) << i;
    // The palette has 256 entries although the picture has three colours; the entry right after
    // them must still be black.
    EXPECT_EQ(e[first + 3].peRed + e[first + 3].peGreen + e[first + 3].peBlue, 0);
  }
  // Never more leaves than asked for, after any pixel.
  TColorQuantizer q(16, 8);
  // The fixed seed gives the same 5000 colours on each run, so a failure can be repeated.
  gt_test::Lcg g(9);
  for (int i = 0; i < 5000; ++i) {
    const uint32_t v = g.Next();
    q.AddColor(Byte(v), Byte(v >> 8), Byte(v >> 16));
    // Checked inside the loop, so a tree that outgrows its limit and is cut back only at the end
    // would fail.
    ASSERT_LE(q.LeafCount(), 16);
  }
  EXPECT_EQ(q.GetColorTable().size(), size_t(q.LeafCount()));
  EXPECT_EQ(ErrorOf([] { TColorQuantizer bad(16, 9); }), "ColorBits must be 8 or less");
}

TEST(GifLibOctree, TwelveMegapixelsOfWhite) {
  // Every pixel lands in the same leaf, so its sum per channel reaches 12,000,000 * 255 =
  // 3,060,000,000. That is beyond a signed 32-bit integer, and a wrapped sum would no longer
  // average to 255.
  auto pic = Bitmap24(4000, 3000, [](Integer, Integer) { return std::array<Byte, 3>{255, 255, 255}; });
  HPALETTE h = CreateQuantizedPaletteFromBitmap(pic.get(), 256, 8, false);
  PALETTEENTRY e[2] = {};
  GetPaletteEntries(h, 0, 2, e);
  DeleteObject(h);
  EXPECT_EQ((std::array<Byte, 3>{e[0].peRed, e[0].peGreen, e[0].peBlue}), (std::array<Byte, 3>{255, 255, 255}));
}

TEST(GifLibReduce, EveryMethodWithEveryEngine) {
  gt_test::Lcg g(4);
  // The generator is shared by reference, so each call yields slightly different blue noise. No
  // channel wraps: the highest blue is (22 + 16) * 6 + 8 = 236.
  auto source = [&] {
    return Bitmap24(23, 17, [&](Integer x, Integer y) {
      return std::array<Byte, 3>{Byte(x * 11), Byte(y * 15), Byte((x + y) * 6 + g.Next() % 9)};
    });
  };
  HPALETTE custom = Palette({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}});
  // The largest mean error per channel each method may leave.
  const struct {
    TGIFReductionMethod M;
    int Palette;  // colours the result may use at most
    double MaxMeanError;
  } methods[] = {
      {crmWindows20, 20, 60},      {crmHalftone256, 256, 25}, {crmGray4, 4, 80},           {crmMonochrome, 2, 110},
      {crmGray256, 256, 60},       {crmWebSafe216, 216, 30},  {crmOptimized, 16, 25},      {crmOptimizedWindows, 256, 15},
      {crmCustomPalette, 4, 110},
  };
  for (auto m : methods)
    for (int k = ditNearest; k <= ditBurkes; ++k) {
      SCOPED_TRACE(std::to_string(m.M) + "/" + std::to_string(k));
      auto src = source();
      // The expected colours are taken from this very picture before the reduction runs, because a
      // second call of source() would give other noise. Bytes are stored as blue, green, red and
      // are swapped here.
      const std::vector<std::array<Byte, 3>> before = [&] {
        std::vector<std::array<Byte, 3>> c;
        for (Integer y = 0; y < 17; ++y)
          for (Integer x = 0; x < 23; ++x) {
            const Byte* p = static_cast<const Byte*>(src->ScanLine(y)) + 3 * x;
            c.push_back({p[2], p[1], p[0]});
          }
        return c;
      }();
      // The argument 4 matches the limit of 16 colours for crmOptimized, 2 to the power of 4.
      auto out = ReduceColors(src.get(), m.M, TGIFDitherKind(k), 4, custom);
      // Must stop the test here on failure, since Colors reads the result as one byte per pixel.
      ASSERT_EQ(out->PixelFormat(), pf8bit);
      ASSERT_EQ(out->Width(), 23);
      ASSERT_EQ(out->Height(), 17);
      EXPECT_EQ(src->PixelFormat(), pf24bit);
      std::set<std::array<Byte, 3>> used;
      double err = 0;
      const auto after = Colors(out.get());
      for (size_t i = 0; i < after.size(); ++i) {
        used.insert(after[i]);
        // Sums the absolute differences over 23 * 17 * 3 = 1173 channel values; the division below
        // turns that into the mean.
        for (int c = 0; c < 3; ++c) err += std::abs(int(after[i][size_t(c)]) - before[i][size_t(c)]);
      }
      EXPECT_LE(int(used.size()), m.Palette);
      EXPECT_LT(err / (3.0 * after.size()), m.MaxMeanError);
    }
  DeleteObject(custom);
  // No reduction: a 24-bit copy, the source untouched.
  auto src = source();
  auto copy = ReduceColors(src.get(), crmNone, ditNearest, 8, nullptr);
  EXPECT_EQ(copy->PixelFormat(), pf24bit);
  // Compares 69 bytes, the pixels of one row, and leaves out the padding that fills the row to 72.
  EXPECT_EQ(std::memcmp(copy->ScanLine(5), src->ScanLine(5), 23 * 3), 0);
  // A custom reduction without a palette, or an unknown method, gives nothing.
  EXPECT_TRUE(ReduceColors(src.get(), crmCustomPalette, ditNearest, 8, nullptr)->Empty());
  // Nothing means an empty bitmap, not a null pointer: the result is dereferenced straight away.
  EXPECT_TRUE(ReduceColors(src.get(), TGIFReductionMethod(10), ditNearest, 8, nullptr)->Empty());
}

TEST(GifLibReduce, MonochromeGrays) {
  auto flat = [](Byte v) { return Bitmap24(16, 8, [v](Integer, Integer) { return std::array<Byte, 3>{v, v, v}; }); };
  // Without diffusion a flat gray goes wholly to one side. With it, the share of white follows the
  // level: 128 of 255 over 128 pixels is about 64 white, and 64 of 255 about 32. The ranges leave
  // room for the engines to differ.
  const struct {
    Byte Gray;
    TGIFDitherKind Kind;
    int MinWhite, MaxWhite;  // of 128 pixels
  } cases[] = {
      {127, ditNearest, 0, 0},
      {128, ditNearest, 128, 128},
      {128, ditFloydSteinberg, 40, 90},
      {128, ditStucki, 40, 90},
      {64, ditBurkes, 15, 50},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.Gray) + "/" + std::to_string(c.Kind));
    auto out = ReduceColors(flat(c.Gray).get(), crmMonochrome, c.Kind, 8, nullptr);
    int white = 0;
    // Looking at red is enough, as the two colours of this palette are black and white.
    for (const auto& px : Colors(out.get())) white += px[0] == 255;
    EXPECT_GE(white, c.MinWhite);
    EXPECT_LE(white, c.MaxWhite);
  }
  // A 1 x 1 picture gives a 1 x 1 result for every method and engine.
  for (int m = crmWindows20; m <= crmOptimizedWindows; ++m)
    for (int k = ditNearest; k <= ditBurkes; ++k) {
      // With a single pixel there is no neighbour to the side or below to take the error, so this
      // exercises the engines at their borders.
      auto tiny = Bitmap24(1, 1, [](Integer, Integer) { return std::array<Byte, 3>{1, 2, 3}; });
      auto r = ReduceColors(tiny.get(), TGIFReductionMethod(m), TGIFDitherKind(k), 8, nullptr);
      EXPECT_EQ(r->Width(), 1);
      EXPECT_EQ(r->Height(), 1);
    }
}

}  // namespace
}  // namespace giflib_reduce_tests
