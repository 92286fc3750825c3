// Black-and-white conversion and the 1-bit row operations, checked against
// ImageMagick's threshold, an independent numpy ordered dither and a
// bit-by-bit reference of the bit copy.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/color/iebitrows.h"
#include "imaging/core/color/iecolorformat.h"
#include "imaging/core/kernels/iefilters.h"
#include "imaging/core/base/ieglobals.h"
#include "imaging/core/base/ieparallel.h"
#include "platform/graphics/bitmap.h"
#include "tests/imaging/core/bitmap/bitmap_fixture.h"
#include "tests/imaging/core/color/quant_support.h"

namespace test_bitrows_tests {

using namespace quant_test;

namespace {

// The reference script sits beside this file in the source tree.
const std::string kHere = std::string(GT_TEST_DATA_DIR) + "/../imaging/core/color";

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so two colours can be
// compared as one number: (255, 255, 0) gives 0xFFFF00. A failing comparison then prints a value
// that can be read in hex.
Cardinal Pack(const TRGB& c) { return (Cardinal(c.r) << 16) | (Cardinal(c.g) << 8) | c.b; }

// Flattens a picture to one bool per pixel, top row first, so pixel (x, y) sits at index y * Width
// + x. Only x below Width is read, so the unused bits at the end of a 1-bit row never take part in
// a comparison.
std::vector<bool> Bits(TIEBitmap& B) {
  std::vector<bool> v;
  // The expected lists in the tests are written in this order; swapping the two loops would
  // transpose them.
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x) v.push_back(White(B, x, y));
  return v;
}

// The height follows from the number of values, so Values should hold whole rows of W; a remainder
// is dropped by the division. The ASSERT leaves only this helper, and the calling test goes on
// after a failed allocation.
void MakeGray(TIEBitmap& B, const std::vector<Byte>& Values, Integer W) {
  const Integer h = static_cast<Integer>(Values.size()) / W;
  ASSERT_TRUE(B.Allocate(W, h, ie8g));
  // Rows are fetched one at a time because a scanline may be followed by padding, while Values is
  // packed without any.
  for (Integer y = 0; y < h; ++y) std::memcpy(B.GetScanline(y), Values.data() + size_t(y) * W, size_t(W));
}

// ---------------------------------------------------------------------------
// Thresholds

TEST(Threshold, FixedThresholdMatchesImageMagickOnAnEightBitRamp) {
  // A missing tool counts as a failure and not as a skip, so the comparison cannot quietly drop
  // out of a test run.
  if (Shell("convert -version >/dev/null 2>&1") != 0) GTEST_FAIL() << "ImageMagick (convert) is not installed";
  TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  // The ramp 0..255 twice over, as an 8-bit gray picture and as a gray RGB one.
  TIEBitmap gray, rgb;
  std::vector<Byte> ramp;
  for (int y = 0; y < 2; ++y)
    for (int v = 0; v < 256; ++v) ramp.push_back(Byte(v));
  // With a width of 256 the column number is also the gray level, which the loops and the failure
  // message below rely on.
  MakeGray(gray, ramp, 256);
  // Equal channels give back their own value as gray, because the weights 21, 71 and 8 add up to
  // 100. Both sources must therefore split at the same column.
  MakeRGB(rgb, 256, 2, [](Integer x, Integer) { return TRGB{Byte(x), Byte(x), Byte(x)}; });
  ASSERT_TRUE(WritePnm(dir.File("ramp.pgm"), gray));

  // The list takes both ends of the range, the neighbours of 128 and a few values between.
  // Negative values are left out because they select the automatic modes, tested further down.
  for (Integer t : {1, 2, 64, 127, 128, 129, 200, 254, 255}) {
    // ImageMagick whitens intensities above its threshold; halfway between
    // t - 1 and t gives the same split at any quantum depth.
    char pct[32];
    // For t = 128 this is 127.5 * 100 / 255 = 50 percent, so levels 0 to 127 stay black and 128 to
    // 255 turn white. That matches a rule where a level equal to the threshold is white.
    std::snprintf(pct, sizeof pct, "%.6f%%", (t - 0.5) * 100.0 / 255.0);
    const std::string out = dir.File("t" + std::to_string(t) + ".pgm");
    ASSERT_EQ(Shell("convert " + dir.File("ramp.pgm") + " -threshold " + pct + " -depth 8 " + out), 0);
    Pnm im;
    ASSERT_TRUE(ReadPnm(out, im));
    // Checked before the pixel loops, which index the reference picture with columns up to 255.
    ASSERT_EQ(im.Width, 256);
    for (TIEBitmap* src : {&gray, &rgb}) {
      TIEBitmap dst;
      IEThresholdToBitmap(src, &dst, t);
      // White() is used on the result only after the format is known to be 1-bit.
      ASSERT_EQ(dst.PixelFormat(), ie1g);
      ASSERT_EQ(dst.Width(), 256);
      for (Integer y = 0; y < 2; ++y)
        for (Integer x = 0; x < 256; ++x)
          ASSERT_EQ(White(dst, x, y), im.At(x, y) == 255) << "threshold " << t << " level " << x << " format "
                                                           << int(src->PixelFormat());
    }
  }
}

TEST(Threshold, EveryPixelFormatIsThresholdedByTheGrayOfItsColour) {
  // Each row: a pixel whose colour has gray 100 and one whose colour has
  // gray 160, thresholded at 128 -> black, white. The CMYK pixels hold
  // exactly those greys only by the formulas.
  TCMYKFormulasScope formulas;
  // One row of the table: fill writes two pixels into row 0 of a 2 x 1 picture that already has
  // the given format, the dark pixel first.
  struct Case {
    TIEPixelFormat format;
    std::function<void(TIEBitmap&)> fill;
  };
  const Case cases[] = {
      {ie8g, [](TIEBitmap& b) { auto* p = static_cast<Byte*>(b.GetScanline(0)); p[0] = 100; p[1] = 160; }},
      {ie16g,
       [](TIEBitmap& b) {
         auto* p = static_cast<Word*>(b.GetScanline(0));
         p[0] = 100 * 256 + 255;  // the high byte counts
         p[1] = 160 * 256;
       }},
      {ie8p,
       [](TIEBitmap& b) {
         // The indices 3 and 7 are both far below 128, so a conversion that took the index for the
         // gray level would leave both pixels black and fail on the second.
         b.SetPaletteColor(3, Rgb(100, 100, 100));
         b.SetPaletteColor(7, Rgb(160, 160, 160));
         auto* p = static_cast<Byte*>(b.GetScanline(0));
         p[0] = 3;
         p[1] = 7;
       }},
      {ie24RGB,
       [](TIEBitmap& b) {
         auto* p = static_cast<TRGB*>(b.GetScanline(0));
         p[0] = Rgb(0, 140, 9);    // (0 + 9940 + 72) div 100 = 100
         p[1] = Rgb(255, 150, 0);  // (5355 + 10650) div 100 = 160
       }},
      {ie32RGB,
       [](TIEBitmap& b) {
         auto* p = static_cast<Byte*>(b.GetScanline(0));
         // The same two colours as in the 24-bit case, stored as blue, green, red and a fourth
         // byte that takes no part in the gray.
         const Byte v[8] = {9, 140, 0, 0, 0, 150, 255, 0};
         std::memcpy(p, v, 8);
       }},
      {ieRGB48,
       [](TIEBitmap& b) {
         auto* p = static_cast<Word*>(b.GetScanline(0));
         // The words run red, green, blue, unlike the 8-bit layouts. Their high bytes are 0, 140,
         // 9 and 255, 150, 0, the colours used above; the low bytes 200 and 255 are there to show
         // that they do not disturb the result.
         const Word v[6] = {0, 140 * 256 + 200, 9 * 256, 255 * 256 + 255, 150 * 256, 0};
         std::memcpy(p, v, sizeof v);
       }},
      {ie32f,
       [](TIEBitmap& b) {
         auto* p = static_cast<float*>(b.GetScanline(0));
         // The extra half keeps float rounding away from a whole number: the product with 255 is
         // about 100.5 and truncates to 100, where exactly 100 / 255 might come back as 99.
         p[0] = 100.5f / 255;
         p[1] = 160.5f / 255;
       }},
      {ieCMYK,
       [](TIEBitmap& b) {
         auto* p = static_cast<TCMYK*>(b.GetScanline(0));
         p[0] = IEConvertRGBToCMYK(Rgb(100, 100, 100));
         p[1] = IEConvertRGBToCMYK(Rgb(160, 160, 160));
       }},
      {ieCIELab,
       [](TIEBitmap& b) {
         auto* p = static_cast<TCIELab*>(b.GetScanline(0));
         // These greys lie further from 128 than the 100 and 160 of the other rows. Lab is stored
         // in truncated bytes, so the way back to RGB may be a little off, and the margin of about
         // 40 levels absorbs that.
         p[0] = IERGBToCIELab(Rgb(90, 90, 90));
         p[1] = IERGBToCIELab(Rgb(170, 170, 170));
       }},
  };
  for (const Case& c : cases) {
    // The constructor sets size and format, so the fill functions can write through GetScanline(0)
    // at once.
    TIEBitmap src(2, 1, c.format);
    c.fill(src);
    TIEBitmap dst;
    IEThresholdToBitmap(&src, &dst, 128);
    ASSERT_EQ(dst.PixelFormat(), ie1g) << int(c.format);
    EXPECT_FALSE(White(dst, 0, 0)) << "format " << int(c.format);
    EXPECT_TRUE(White(dst, 1, 0)) << "format " << int(c.format);
  }
}

TEST(Threshold, FloatSamplesOutsideTheRangeClampInsteadOfWrapping) {
  // Trunc(v x 255) taken to a byte would make 1.5 black (126) and -0.1
  // white (231); HDR samples above 1 are white and NaN is black.
  TIEBitmap src(5, 1, ie32f);
  auto* p = static_cast<float*>(src.GetScanline(0));
  p[0] = 1.5f;
  p[1] = -0.1f;
  p[2] = std::numeric_limits<float>::quiet_NaN();
  p[3] = std::numeric_limits<float>::infinity();
  // An ordinary sample as a control: 0.9 x 255 = 229.5 lies above 128 and is white without any
  // clamping.
  p[4] = 0.9f;
  TIEBitmap dst;
  IEThresholdToBitmap(&src, &dst, 128);
  EXPECT_EQ(Bits(dst), (std::vector<bool>{true, false, false, true, true}));
}

TEST(Threshold, AutomaticThresholdIsTheGrayOfTheAverageColour) {
  // Average 100: the pixel equal to it turns white, the one just below black.
  TIEBitmap src;
  // The five values add up to 500, and 500 / 5 = 100 exactly, so no rounding is involved in this
  // first case.
  MakeGray(src, {90, 99, 100, 101, 110}, 5);
  TIEBitmap dst;
  // A threshold of -1 asks for the automatic value taken from the average colour.
  IEThresholdToBitmap(&src, &dst, -1);
  EXPECT_EQ(Bits(dst), (std::vector<bool>{false, false, true, true, true}));
  // Per row the sums are divided by the width first: the rows give 50, 0
  // and 24, so the threshold is 74 div 3 = 24 (the plain mean, 150 / 6 = 25,
  // would make level 24 black).
  TIEBitmap src2;
  MakeGray(src2, {0, 100, 0, 1, 24, 25}, 2);
  // The target still holds the 5 x 1 result of the first call; the conversion has to give it the
  // new size of 2 x 3 for the six bits below to match.
  IEThresholdToBitmap(&src2, &dst, -1);
  EXPECT_EQ(Bits(dst), (std::vector<bool>{false, true, false, false, true, true}));
}

TEST(Threshold, MaximumEntropySplitsTwoLevelPicturesInsteadOfWhiteningThem) {
  // One row of the table; expected holds one entry per pixel, true for white.
  struct Case {
    const char* name;
    std::vector<Byte> pixels;
    std::vector<bool> expected;
  };
  const Case cases[] = {
      // A scanned page stored as 8-bit gray: every split between the two
      // levels scores exactly 0, which must not leave the picture all white.
      {"two levels", {40, 200, 200, 40, 200, 200}, {false, true, true, false, true, true}},
      {"black and white", {0, 255, 0, 255}, {false, true, false, true}},
      {"one black level stays black", {0, 0, 0, 0}, {false, false, false, false}},
      {"one white level stays white", {255, 255, 255, 255}, {true, true, true, true}},
      {"one dark gray level thresholds at 128", {127, 127}, {false, false}},
      {"one light gray level thresholds at 128", {128, 128}, {true, true}},
      // Two noisy modes split between them.
      {"two modes", {10, 12, 14, 11, 13, 230, 232, 234, 231, 233}, {false, false, false, false, false, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    TIEBitmap src, dst;
    // The width equals the number of values, so the picture is a single row and its bits come out
    // in the order of the list.
    MakeGray(src, c.pixels, static_cast<Integer>(c.pixels.size()));
    // A threshold of -2 asks for the maximum-entropy split. A class with a single level has
    // entropy 0, which is why two-level pictures give it no positive score to choose by.
    IEThresholdToBitmap(&src, &dst, -2);
    EXPECT_EQ(Bits(dst), c.expected) << c.name;
  }
}

TEST(Threshold, MaximumEntropyPicksTheBestSplitOfAThreeLevelPicture) {
  // Levels 10 (x3), 100 (x2), 200 (x4). Split at 11: classes {10} and
  // {100 x2, 200 x4}, entropies 0 + 0.6365; split at 101: {10 x3, 100 x2}
  // and {200}, entropies 0.6730 + 0. The second wins, so 100 turns black.
  TIEBitmap src, dst;
  // The pixel counts matter as much as the levels. With natural logarithms the shares 2/6 and 4/6
  // give 0.6365, while 3/5 and 2/5 give 0.6730; other counts could turn the winner round.
  MakeGray(src, {10, 10, 10, 100, 100, 200, 200, 200, 200}, 9);
  IEThresholdToBitmap(&src, &dst, -2);
  // Five black pixels are the three of level 10 and the two of level 100. The losing split at 11
  // would have made the fourth and fifth white.
  EXPECT_EQ(Bits(dst), (std::vector<bool>{false, false, false, false, false, true, true, true, true}));
}

TEST(Threshold, OneBitSourceIsCopiedWhateverTheThreshold) {
  // Eleven pixels need one full byte and three bits of a second, so the copy is also tested on a
  // partly used last byte.
  TIEBitmap src(11, 2, ie1g);
  static_cast<Byte*>(src.GetScanline(0))[0] = 0xA5;
  // 0x60 sets pixels 9 and 10, the last two columns of the row.
  static_cast<Byte*>(src.GetScanline(1))[1] = 0x60;
  const auto before = Bits(src);
  // Both automatic modes and both ends of the fixed range are tried; none may change a picture
  // that is black and white already.
  for (Integer t : {-2, -1, 0, 255}) {
    TIEBitmap dst;
    IEThresholdToBitmap(&src, &dst, t);
    EXPECT_EQ(Bits(dst), before) << t;
  }
}

TEST(Threshold, SourceIsNotChangedAndProgressIsReportedPerRow) {
  TIEBitmap src;
  MakeRGB(src, 9, 3, [](Integer x, Integer y) { return Rgb(Byte(x * 20), Byte(y * 50), 7); });
  std::vector<Byte> before;
  for (Integer y = 0; y < 3; ++y) {
    const Byte* r = static_cast<const Byte*>(src.GetScanline(y));
    // Nine pixels of three bytes make 27, so only pixel bytes are kept and any row padding stays
    // out of the comparison.
    before.insert(before.end(), r, r + 27);
  }
  std::vector<Integer> reported;
  std::atomic<bool> abort{false};
  TIEProgressRec progress(abort);
  progress.fOnProgress = [&](TObject*, Integer per) { reported.push_back(per); };
  TIEBitmap dst;
  IEThresholdToBitmap(&src, &dst, 50, progress);
  // Step 100 / 3.5: Trunc(28.57), Trunc(57.14), Trunc(85.71).
  EXPECT_EQ(reported, (std::vector<Integer>{28, 57, 85}));
  std::vector<Byte> after;
  for (Integer y = 0; y < 3; ++y) {
    const Byte* r = static_cast<const Byte*>(src.GetScanline(y));
    after.insert(after.end(), r, r + 27);
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(src.PixelFormat(), ie24RGB);
}

TEST(Threshold, ResultsDoNotDependOnThreadsOrStorage) {
  // Big enough for the rows to be spread over threads; the same pictures in
  // temporary files must run row by row and give the same bits.
  TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  // These three settings are shared by the whole process. They are saved here and put back before
  // the first EXPECT on the results, so later tests see the old values even when a comparison
  // fails.
  const int64_t savedThreshold = IEMemoryThresholdOverride;
  const WideString savedFolder = IETempFolder;
  const Integer savedThreads = IEParallelThreads();
  Lcg rnd(31);
  auto fill = [&](TIEBitmap& b) {
    MakeRGB(b, 640, 300, [&](Integer x, Integer y) {
      // One random number serves a whole pixel: bits 0 to 5 add noise of 0 to 63 to red, bits 6 to
      // 11 do the same for green, and bits 12 to 19 become blue. The sums wrap at 256 in the cast,
      // which only adds more variety.
      const uint32_t v = rnd.Next();
      return Rgb(Byte(x + (v & 63)), Byte(y + ((v >> 6) & 63)), Byte(v >> 12));
    });
  };
  // Runs both conversions on one source and returns their bits. The threshold writes to a separate
  // target, but the dither works in place, so it gets a copy and the source stays 24-bit for the
  // next round.
  auto run = [](TIEBitmap& src, std::vector<bool>& threshold, std::vector<bool>& dither) {
    TIEBitmap dst;
    IEThresholdToBitmap(&src, &dst, 120);
    threshold = Bits(dst);
    TIEBitmap copy;
    copy.Assign(&src);
    std::atomic<bool> abort{false};
    TIEProgressRec none(abort);
    IEDitherTo1Bit(&copy, none);
    dither = Bits(copy);
  };
  TIEBitmap mem;
  fill(mem);
  std::vector<bool> t1, d1, tn, dn, tf, df;
  // The single-threaded round on the memory picture is the reference for the other two.
  IESetParallelThreads(1);
  run(mem, t1, d1);
  IESetParallelThreads(0);
  run(mem, tn, dn);
  // Both settings must be in place before the Assign below, since that is where the picture gets
  // its storage. They also stay in force for the pictures that run() creates in this round.
  IEMemoryThresholdOverride = 0;
  IETempFolder = Utf8ToWide(dir.Path);
  TIEBitmap file;
  file.Assign(&mem);
  const bool onFile = file.Location() == ieFile;
  run(file, tf, df);
  IEMemoryThresholdOverride = savedThreshold;
  IETempFolder = savedFolder;
  IESetParallelThreads(savedThreads);
  // Without this check the last two comparisons could pass by comparing one memory picture with
  // another.
  EXPECT_TRUE(onFile);
  EXPECT_EQ(tn, t1);
  EXPECT_EQ(dn, d1);
  EXPECT_EQ(tf, t1);
  EXPECT_EQ(df, d1);
}

TEST(Threshold, InPlaceConversionsTouchOnlyTwentyFourBitPictures) {
  // The formats cover gray, 32-bit, palette and 48-bit pictures; both calls must leave the format
  // as it was.
  for (TIEPixelFormat f : {ie8g, ie32RGB, ie8p, ieRGB48}) {
    TIEBitmap b(4, 2, f);
    std::atomic<bool> abort{false};
    TIEProgressRec none(abort);
    IEThresholdTo1Bit(&b, 128, none);
    EXPECT_EQ(b.PixelFormat(), f);
    IEDitherTo1Bit(&b, none);
    EXPECT_EQ(b.PixelFormat(), f);
  }
  TIEBitmap b;
  MakeRGB(b, 4, 1, [](Integer x, Integer) { return x < 2 ? Rgb(0, 0, 0) : Rgb(255, 255, 255); });
  // 77 is neither 0 nor 255, so an alpha channel rebuilt as fully transparent or fully opaque
  // would be noticed.
  b.GetAlphaChannel()->SetPixelByte(1, 0, 77);
  std::atomic<bool> abort{false};
  TIEProgressRec none(abort);
  IEThresholdTo1Bit(&b, 128, none);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_EQ(Bits(b), (std::vector<bool>{false, false, true, true}));
  // Asserted first, so that the value below is read only when the picture still has its channel.
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaChannel()->GetPixelByte(1, 0), 77) << "the alpha channel stays";
}

// ---------------------------------------------------------------------------
// Ordered dither

TEST(Dither, MatchesAnIndependentNumpyReference) {
  TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  if (Shell("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) GTEST_FAIL() << "python3-numpy is not installed";
  // Gradients, noise, and rows of the colours at the edges of the rules.
  Lcg rnd(7);
  TIEBitmap src;
  // Neither 61 nor 37 is a multiple of 8, so the matrix is cut off at the right and bottom edges
  // and the last byte of a row is only partly used. Rows 3 to 11 hold a gray ramp from 0 to 240 in
  // steps of 4, one dither level per column.
  MakeRGB(src, 61, 37, [&](Integer x, Integer y) -> TRGB {
    if (y == 0) return Rgb(251, 251, 251);
    if (y == 1) return Rgb(250, 255, 255);
    if (y == 2) return Rgb(Byte(x % 4), Byte(x % 4), Byte(x % 4));
    if (y < 12) return Rgb(Byte(x * 4), Byte(x * 4), Byte(x * 4));
    if (y < 24) return Rgb(Byte(x * 4), Byte(255 - y * 6), Byte(rnd.Next()));
    const uint32_t v = rnd.Next();
    return Rgb(Byte(v), Byte(v >> 8), Byte(v >> 16));
  });
  // The picture must be written out before the dither, which replaces the pixels of src by its own
  // result.
  ASSERT_TRUE(WritePnm(dir.File("in.ppm"), src));
  ASSERT_EQ(Shell("/usr/bin/python3 " + kHere + "/dither_reference.py " + dir.File("in.ppm") + " " + dir.File("ref.pgm")),
            0);
  Pnm ref;
  ASSERT_TRUE(ReadPnm(dir.File("ref.pgm"), ref));
  std::atomic<bool> abort{false};
  TIEProgressRec none(abort);
  IEDitherTo1Bit(&src, none);
  ASSERT_EQ(src.PixelFormat(), ie1g);
  ASSERT_EQ(ref.Width, src.Width());
  // Differences are counted and not asserted one by one, so a failure tells whether a few pixels
  // or the whole pattern went wrong.
  Integer mismatches = 0;
  for (Integer y = 0; y < src.Height(); ++y)
    for (Integer x = 0; x < src.Width(); ++x)
      if (White(src, x, y) != (ref.At(x, y) == 255)) ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

TEST(Dither, EdgeColoursFollowTheirRules) {
  TIEBitmap b;
  // Three bands of rows, one for each rule. Sixteen columns repeat the matrix twice across, and
  // the first band is eight rows high, so near white meets every matrix entry.
  MakeRGB(b, 16, 16, [](Integer, Integer y) {
    return y < 8 ? Rgb(251, 251, 251) : (y < 12 ? Rgb(250, 255, 255) : Rgb(3, 3, 3));
  });
  std::atomic<bool> abort{false};
  TIEProgressRec none(abort);
  IEDitherTo1Bit(&b, none);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x) {
      if (y < 8) {
        EXPECT_TRUE(White(b, x, y)) << "near white never takes a dot " << x << "," << y;
      } else if (y < 12) {
        // Gray 253 -> level 63: black only where the matrix holds 63, which
        // is table row 7 (x mod 8), column 0 (y mod 8).
        EXPECT_EQ(White(b, x, y), !(x % 8 == 7 && y % 8 == 0)) << x << "," << y;
      } else {
        EXPECT_FALSE(White(b, x, y)) << "gray 0..3 is always black";
      }
    }
}

TEST(Dither, RowHelperUsesColumnAsTableRow) {
  // Level 33 against column 0 of the matrix: entries 0, 48, 12, 60, 3, 51, 15, 63.
  std::vector<Byte> levels(10, 33);
  // The row starts with all bits set, so black pixels and unused bits pass only if the helper
  // really clears them.
  Byte row[2] = {0xFF, 0xFF};
  // A pixel is white when its level is greater than the matrix entry: 33 beats 0, 12, 3 and 15 but
  // not 48, 60, 51 and 63. Row 8 is used because 8 mod 8 selects column 0.
  IEDitherRow(levels.data(), row, 10, 8);
  EXPECT_EQ(row[0], 0xAA);  // white at x mod 8 = 0, 2, 4, 6
  EXPECT_EQ(row[1], 0x80);  // x = 8 white, x = 9 black, unused bits cleared
  // All three channels lie above 250, which gives level 64. That is one more than the largest
  // matrix entry, 63, so such a pixel is white everywhere.
  EXPECT_EQ(IEDitherLevel(Rgb(251, 252, 255)), 64);
  // Red is exactly 250, so the near-white rule does not apply and the level comes from the gray:
  // 253 div 4 = 63.
  EXPECT_EQ(IEDitherLevel(Rgb(250, 255, 255)), 63);
}

// ---------------------------------------------------------------------------
// Two colours

TEST(TwoColors, TheDarkerColourBecomesBlack) {
  // first and second are the colours painted; color1 and color2 are the ones the call must return
  // as black and white. firstWhite tells whether the pixels painted with first end up white.
  struct Case {
    const char* name;
    TRGB first, second;
    TRGB color1, color2;
    bool firstWhite;
  };
  const TRGB red = Rgb(255, 0, 0), navy = Rgb(0, 0, 128), yellow = Rgb(255, 255, 0);
  // (255, 0, 0) has gray 53.55 -> 54; (0, 76, 0) gray 53.96 -> 54: equal.
  const TRGB green = Rgb(0, 76, 0);
  const Case cases[] = {
      {"dark first", navy, yellow, navy, yellow, false},
      {"light first", yellow, navy, navy, yellow, true},
      {"equal gray keeps the first found as black", red, green, red, green, false},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    // Pixel (0, 0) gets the first colour, which makes it the first one found from the top left.
    // The equal-gray case depends on this.
    MakeRGB(b, 5, 2, [&](Integer x, Integer y) { return (x + y) % 3 == 0 ? c.first : c.second; });
    TRGB c1{}, c2{};
    auto r = IETwoColorsTo1Bit(&b, c1, c2);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(Pack(c1), Pack(c.color1)) << c.name;
    EXPECT_EQ(Pack(c2), Pack(c.color2)) << c.name;
    // Pixels of the first colour must be white exactly when firstWhite is set, and the others the
    // opposite, so one comparison covers both colours.
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 0; x < 5; ++x) EXPECT_EQ(White(*r, x, y), ((x + y) % 3 == 0) == c.firstWhite) << c.name;
  }
}

TEST(TwoColors, OneColourPairsWithBlackOrWhiteAndThreeGiveNothing) {
  TRGB c1{}, c2{};
  // One colour keeps it, paired with white when dark and with black when
  // light, so that plain black and plain white stay black and white.
  const struct {
    // Only is the single colour of the picture; Set tells whether its pixels become 1 bits. A dark
    // colour is returned as Color1 with 0 bits, a light one as Color2 with 1 bits.
    TRGB Only, Color1, Color2;
    bool Set;
  } ones[] = {
      {Rgb(9, 9, 9), Rgb(9, 9, 9), Rgb(255, 255, 255), false},
      {Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(255, 255, 255), false},
      {Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(255, 255, 255), true},
      {Rgb(240, 200, 10), Rgb(0, 0, 0), Rgb(240, 200, 10), true},
  };
  for (const auto& c : ones) {
    TIEBitmap one;
    MakeRGB(one, 4, 4, [&](Integer, Integer) { return c.Only; });
    auto r = IETwoColorsTo1Bit(&one, c1, c2);
    ASSERT_TRUE(r);
    EXPECT_EQ(Pack(c1), Pack(c.Color1));
    EXPECT_EQ(Pack(c2), Pack(c.Color2));
    EXPECT_EQ(Bits(*r), std::vector<bool>(16, c.Set));
  }
  TIEBitmap three;
  MakeRGB(three, 4, 4, [](Integer x, Integer y) {
    if (y == 3 && x == 3) return Rgb(1, 2, 3);  // only in the last row
    return (x % 2) ? Rgb(0, 0, 0) : Rgb(255, 255, 255);
  });
  // The third colour stands in the very last pixel, so the call must look at the whole picture
  // before it may accept two colours.
  EXPECT_FALSE(IETwoColorsTo1Bit(&three, c1, c2));
  // Other formats are read through their colours: a two-level gray picture works.
  TIEBitmap gray;
  // The light level comes first here, yet 30 must be returned as the black colour: the order of
  // finding decides only between equal greys.
  MakeGray(gray, {200, 30, 30, 200}, 4);
  auto r = IETwoColorsTo1Bit(&gray, c1, c2);
  ASSERT_TRUE(r);
  EXPECT_EQ(Bits(*r), (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(c1.r, 30);
  EXPECT_EQ(c2.r, 200);
}

// ---------------------------------------------------------------------------
// Histogram

TEST(Histogram, CountsGrayLevelsOfEachFormat) {
  // The array is not cleared here or between the calls, so the exact counts below also require the
  // function to reset its entries.
  int64_t h[256];
  TIEBitmap bw(10, 3, ie1g);
  static_cast<Byte*>(bw.GetScanline(0))[0] = 0xF0;
  static_cast<Byte*>(bw.GetScanline(0))[1] = 0xFF;  // only 2 of these 8 bits are pixels
  static_cast<Byte*>(bw.GetScanline(2))[1] = 0x40;
  IEGetGrayHistogram(&bw, h);
  // A 1-bit picture is counted under 0 and 1, not 0 and 255. Row 0 has 4 + 2 set pixels and row 2
  // has one, which makes 7 of the 30.
  EXPECT_EQ(h[1], 7);
  EXPECT_EQ(h[0], 23);
  EXPECT_EQ(h[255], 0);

  TIEBitmap rgb48(3, 1, ieRGB48);
  auto* p = static_cast<Word*>(rgb48.GetScanline(0));
  const Word v[9] = {0xFFFF, 0xFFFF, 0xFFFF, 0x10FF, 0x20FF, 0x30FF, 0, 0, 0};
  std::memcpy(p, v, sizeof v);
  IEGetGrayHistogram(&rgb48, h);
  EXPECT_EQ(h[255], 1);
  // The high bytes 16, 32 and 48 give (336 + 2272 + 384) div 100 = 29; the low bytes of 0xFF must
  // not count.
  EXPECT_EQ(h[(16 * 21 + 32 * 71 + 48 * 8) / 100], 1);
  EXPECT_EQ(h[0], 1);

  TIEBitmap rgb;
  MakeRGB(rgb, 7, 5, [](Integer x, Integer y) { return Rgb(Byte(x * 30), Byte(y * 40), 5); });
  IEGetGrayHistogram(&rgb, h);
  int64_t total = 0;
  for (int64_t c : h) total += c;
  EXPECT_EQ(total, 35);
  // The last pixel (180, 160, 5) is the brightest, with gray 15180 div 100 = 151, and no other
  // pixel reaches that level.
  EXPECT_EQ(h[(180 * 21 + 160 * 71 + 5 * 8) / 100], 1);
}

// ---------------------------------------------------------------------------
// Bit rows

// Reference: bit by bit, source bits beyond SrcLength bytes read as 0.
void ReferenceCopy(std::vector<Byte>& dst, const std::vector<Byte>& src, int dOff, int srcLen, int count, int sOff) {
  // Copies one bit per step, so it is right for any alignment, and leaves the target bits outside
  // dOff to dOff + count - 1 alone. It reads src while writing dst, so the two must be separate
  // buffers.
  for (int i = 0; i < count; ++i) {
    const int k = sOff + i;
    // The length is tested before the byte is read, so src is not touched at or beyond srcLen. For
    // k = 10 the bit is mask 0x20 of byte 1.
    const bool bit = (k >> 3) < srcLen && (src[size_t(k >> 3)] & (0x80 >> (k & 7)));
    IESetBit(dst.data(), dOff + i, bit);
  }
}

TEST(BitRows, CopyBitsMatchesABitByBitReference) {
  Lcg rnd(12345);
  // Sixteen bytes are 128 bits, while the furthest copy ends at bit 15 + 70 = 85. The bits behind
  // it show any write past the end.
  std::vector<Byte> src(16), dst(16), ref(16);
  int checked = 0;
  // Offsets 0 to 15 combine every bit position of source and target, in the first byte and in the
  // second; counts up to 70 run past eight whole bytes.
  for (int sOff = 0; sOff <= 15; ++sOff)
    for (int dOff = 0; dOff <= 15; ++dOff)
      for (int count = 1; count <= 70; ++count) {
        for (auto& b : src) b = Byte(rnd.Next());
        // A random target shows both a bit set by mistake and a 0 that was not written.
        for (auto& b : dst) b = Byte(rnd.Next());
        // Mostly the whole source; sometimes a source that ends early.
        const int srcLen = (count % 5 == 0) ? int(rnd.Next() % 12) : 16;
        ref = dst;
        ReferenceCopy(ref, src, dOff, srcLen, count, sOff);
        IECopyBits(dst.data(), src.data(), dOff, srcLen, count, sOff);
        ASSERT_EQ(dst, ref) << "src offset " << sOff << " dest offset " << dOff << " count " << count << " srcLength "
                            << srcLen;
        ++checked;
      }
  // 17920 combinations; the count shows that the loops really ran over the full range.
  EXPECT_EQ(checked, 16 * 16 * 70);
}

TEST(BitRows, CopyBitsWithinOneRowAndItsGuards) {
  Lcg rnd(99);
  for (int round = 0; round < 200; ++round) {
    std::vector<Byte> row(16);
    for (auto& b : row) b = Byte(rnd.Next());
    // The largest end is 39 + 60 = 99 bits, inside the 128 of the row. The ranges may overlap in
    // either direction, or coincide.
    const int sOff = int(rnd.Next() % 40), dOff = int(rnd.Next() % 40), count = 1 + int(rnd.Next() % 60);
    std::vector<Byte> ref = row;
    // The reference reads from this snapshot, so the copy inside one row must act as if its source
    // had been set aside before the first write.
    const std::vector<Byte> src = row;
    ReferenceCopy(ref, src, dOff, 16, count, sOff);
    IECopyBits(row.data(), row.data(), dOff, 16, count, sOff);
    ASSERT_EQ(row, ref) << sOff << " -> " << dOff << " x " << count;
  }
  std::vector<Byte> d(4, 0x5A), s(4, 0xFF);
  // The values are target offset, count and source offset: a negative target offset, a count of
  // zero and a negative source offset. In each case the target must stay untouched, although the
  // source is all ones.
  for (auto args : {std::array<int, 3>{-1, 8, 0}, std::array<int, 3>{0, 0, 0}, std::array<int, 3>{0, 8, -3}}) {
    IECopyBits(d.data(), s.data(), args[0], 4, args[1], args[2]);
    EXPECT_EQ(d, std::vector<Byte>(4, 0x5A));
  }
}

TEST(BitRows, GetAndSetBitUseTheMostSignificantBitFirst) {
  Byte row[2] = {0, 0};
  IESetBit(row, 0, true);
  IESetBit(row, 9, true);
  IESetBit(row, 15, true);
  EXPECT_EQ(row[0], 0x80);
  // Pixels 9 and 15 are bits 0x40 and 0x01 of the second byte, together 0x41. Clearing pixel 15
  // must then leave pixel 9 alone.
  EXPECT_EQ(row[1], 0x41);
  IESetBit(row, 15, false);
  EXPECT_EQ(row[1], 0x40);
  EXPECT_TRUE(IEGetBit(row, 9));
  EXPECT_FALSE(IEGetBit(row, 8));
}

TEST(BitRows, ExpandWritesThreeBytesPerPixelAndNoMore) {
  const Byte src[2] = {0xA5, 0xC0};
  // Thirteen pixels take 39 bytes, and the five behind them are guards. 0x77 is neither 0 nor 255,
  // so it also shows up wherever a pixel byte was not written.
  std::vector<Byte> dst(13 * 3 + 5, 0x77);
  IEExpand1BitRow(src, dst.data(), 13);
  const bool expected[13] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0};
  for (int x = 0; x < 13; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[size_t(3 * x + c)], expected[x] ? 255 : 0) << x;
  for (size_t i = 39; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0x77);
}

TEST(BitRows, InversionFlipsEveryPixelAndTwiceRestores) {
  TIEBitmap b(13, 3, ie1g);
  static_cast<Byte*>(b.GetScanline(1))[0] = 0x0F;
  const auto before = Bits(b);
  // Bits() compares only the 13 pixels of each row, so the test makes no demand on the three
  // unused bits.
  IEInvertBitmapBits(&b);
  const auto once = Bits(b);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(once[i], before[i]) << i;
  IEInvertBitmapBits(&b);
  EXPECT_EQ(Bits(b), before);
  Byte buf[3] = {0x00, 0xF0, 0x81};
  // The length is in bytes: with 2 the first two are inverted and the third must keep 0x81.
  IEInvertBuffer(buf, 2);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0x0F);
  EXPECT_EQ(buf[2], 0x81);
}

TEST(BitRows, OneBitPlatformBitmapExpandsWithSetBitsWhite) {
  auto* src = new TBitmap;
  src->SetPixelFormat(pf1bit);
  src->SetSize(11, 3);
  // A colour table that reads set bits as black must not matter.
  src->SetColorTableEntry(0, RGBQUAD{255, 255, 255, 0});
  src->SetColorTableEntry(1, RGBQUAD{0, 0, 0, 0});
  // 0x81 sets pixels 0 and 7, and 0x20 in the next byte sets pixel 10, the last column.
  static_cast<Byte*>(src->ScanLine(0))[0] = 0x81;
  static_cast<Byte*>(src->ScanLine(0))[1] = 0x20;
  static_cast<Byte*>(src->ScanLine(2))[0] = 0x00;
  static_cast<Byte*>(src->ScanLine(2))[1] = 0x00;
  // The target starts with neither size nor format; the conversion has to set both.
  auto* dst = new TBitmap;
  std::atomic<bool> abort{false};
  TIEProgressRec none(abort);
  IEConvert1BitTBitmapTo24(src, dst, none);
  ASSERT_EQ(dst->PixelFormat(), pf24bit);
  ASSERT_EQ(dst->Width(), 11);
  ASSERT_EQ(dst->Height(), 3);
  const Byte* r = static_cast<const Byte*>(dst->ScanLine(0));
  for (int x = 0; x < 11; ++x) EXPECT_EQ(r[3 * x + 1], (x == 0 || x == 7 || x == 10) ? 255 : 0) << x;
  const Byte* r2 = static_cast<const Byte*>(dst->ScanLine(2));
  for (int x = 0; x < 11; ++x) EXPECT_EQ(r2[3 * x], 0) << x;
  delete src;
  delete dst;
}

// ---------------------------------------------------------------------------
// Shared tables

TEST(Tables, ExpansionTableHoldsTheEightPixelsOfEachByte) {
  // Shifting the byte left by i / 3 brings the bit of that pixel to the top. For 0x40 only i = 3
  // to 5 give 255, the three channels of the second pixel.
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 24; ++i) ASSERT_EQ(IE1BitExpandTable[b][i], ((b << (i / 3)) & 0x80) ? 255 : 0) << b << "," << i;
}

TEST(Tables, PredefinedFiltersAreBuiltFreedAndRebuilt) {
  IEBuildPredefinedFilters();
  const TIEFilter3x3* blur = IEGetPredefinedFilter(IEPredefinedFilterBlur);
  ASSERT_NE(blur, nullptr);
  for (auto& row : blur->Values)
    for (int32_t w : row) EXPECT_EQ(w, 1);
  // Nine weights of 1 over a divisor of 9 make the plain average of the 3 x 3 neighbourhood.
  EXPECT_EQ(blur->Divisor, 9);
  EXPECT_EQ(IEGetPredefinedFilterName(1), "Blur");
  EXPECT_EQ(IEGetPredefinedFilterName(8), "Low Pass 2");
  EXPECT_EQ(IEGetPredefinedFilter(2)->Values[1][1], -8);
  EXPECT_EQ(IEGetPredefinedFilter(0)->Divisor, 0);
  // Index 8 still has a name and 9 gives nothing; indices outside the table must return null on
  // either side.
  EXPECT_EQ(IEGetPredefinedFilter(9), nullptr);
  EXPECT_EQ(IEGetPredefinedFilter(-1), nullptr);
  // After this call the lookup returns null, and the blur pointer taken above is not used again.
  IEFreePredefinedFilters();
  EXPECT_EQ(IEGetPredefinedFilter(1), nullptr);
  // The second build proves that freeing can be undone, and it leaves the filters in place for
  // tests that run later in the process.
  IEBuildPredefinedFilters();
  ASSERT_NE(IEGetPredefinedFilter(1), nullptr);
  EXPECT_EQ(IEGetPredefinedFilter(1)->Divisor, 9);
}

}  // namespace

}  // namespace test_bitrows_tests
