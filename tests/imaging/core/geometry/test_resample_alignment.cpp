// Where every filter puts a border: a picture of four quadrants resized up
// and down, the place where the left/top colour gives way to the other one
// measured along a row and a column, against ImageMagick with the matching
// filter (or, where it has none, against the place pixel centres put it).
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "imaging/core/geometry/ieresample.h"
#include "tests/imaging/core/geometry/resample_support.h"

namespace test_resample_alignment_tests {

using namespace resample_test;

namespace {

constexpr Integer kSide = 100;  // the source is kSide x kSide, the border at its middle

// Where a profile crosses half way from its first value to its last, by
// linear interpolation between the two pixels it crosses between (pixel
// centres at whole numbers); NaN when it never does.
double Crossing(const std::vector<double>& P) {
  const double half = (P.front() + P.back()) / 2;
  for (size_t i = 0; i + 1 < P.size(); ++i)
    if (P[i] != P[i + 1] && (P[i] - half) * (P[i + 1] - half) <= 0) return double(i) + (P[i] - half) / (P[i] - P[i + 1]);
  return std::numeric_limits<double>::quiet_NaN();
}

// The borders of a picture of W x H pixels whose sample of pixel (x, y) is
// At(x, y): the vertical one along the row at a quarter of the height, the
// horizontal one along the column at a quarter of the width, both far from
// the other border.
template <class TAt>
std::pair<double, double> Borders(Integer W, Integer H, TAt At) {
  std::vector<double> row, column;
  for (Integer x = 0; x < W; ++x) row.push_back(At(x, H / 4));
  for (Integer y = 0; y < H; ++y) column.push_back(At(W / 4, y));
  return {Crossing(row), Crossing(column)};
}

// Red, green / blue, yellow: the red sample falls from 255 to 0 across
// both borders. The projections need dark and light: black, white / white,
// black, every sample rising from 0 to 255. The alpha channel is opaque,
// clear / clear, opaque.
void MakeQuadrants(TIEBitmap& B, bool BlackAndWhite) {
  const auto diagonal = [](Integer x, Integer y) { return (x >= kSide / 2) != (y >= kSide / 2); };
  Make(B, ie24RGB, kSide, kSide, [&](Integer x, Integer y, Integer c) -> double {
    if (BlackAndWhite) return diagonal(x, y) ? 255 : 0;
    const Integer quadrant = Integer(y >= kSide / 2) * 2 + Integer(x >= kSide / 2);  // red, green, blue, yellow
    static const double kColours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};  // B, G, R
    return kColours[quadrant][c];
  });
  TIEBitmap* alpha = B.GetAlphaChannel();
  for (Integer y = 0; y < kSide; ++y)
    for (Integer x = 0; x < kSide; ++x) alpha->SetPixelByte(x, y, diagonal(x, y) ? 0 : 255);
  alpha->SetFull(false);
}

struct TFilterCase {
  TResampleFilter Filter;
  const char* Oracle;     // ImageMagick's matching filter options; nullptr: the centre-aligned place
  double Tolerance;       // destination pixels
  double AlphaTolerance;  // the alpha channel's, against the same place
};

// A two-colour result can put a border only between pixels, and each
// projected pixel covers the source columns from its left neighbour's start
// through its own, both included: the priority colour may take one pixel
// more than centre alignment gives it. The fast linear scaler places
// destination column i at source column i x sw / dw (left edges aligned), a
// quarter of a destination pixel from the centre-aligned place at these
// ratios. The alpha channel follows the kernel filters through the same
// kernel and every other filter through the fast scaler.
const TFilterCase kCases[] = {
    {rfNone, "-filter Point", 0.05, 0.05},
    {rfTriangle, "-filter Triangle", 0.05, 0.05},
    {rfHermite, "-filter Hermite", 0.05, 0.05},
    {rfBell, "-filter Quadratic", 0.05, 0.05},
    {rfBSpline, "-filter Cubic", 0.05, 0.05},
    {rfLanczos3, "-filter Lanczos", 0.05, 0.05},
    {rfMitchell, "-filter Mitchell", 0.05, 0.05},
    {rfNearest, "-filter Box", 0.05, 0.05},
    {rfLinear, "-filter Triangle", 0.05, 0.05},
    {rfFastLinear, "-filter Triangle", 0.3, 0.3},
    {rfBilinear, "-filter Triangle", 0.05, 0.3},
    // Cubic convolution with a = -1 is the cubic of B = 0, C = 1.
    {rfBicubic, "-filter Cubic -define filter:b=0 -define filter:c=1", 0.05, 0.3},
    {rfProjectBW, nullptr, 1.0, 0.3},
    {rfProjectWB, nullptr, 1.0, 0.3},
};

struct TSizeCase {
  Integer W, H;
};

// Up, down, and up along one axis while down along the other (the
// area-coverage filters interpolate only along an axis that grows). Even
// sizes put the border between two pixels, where the filters that copy
// whole pixels can put it too.
const TSizeCase kSizes[] = {{150, 150}, {60, 60}, {150, 60}, {60, 150}};

// The red sample (channel 2 of BGR) of a true-colour result, the only
// sample of a 1-bit one.
double Red(TIEBitmap& B, Integer x, Integer y) { return Sample(B, x, y, B.PixelFormat() == ie1g ? 0 : 2); }

}  // namespace

TEST(Alignment, BordersLandWhereImageMagickPutsThemForEveryFilter) {
  TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  if (Shell("convert -version >/dev/null 2>&1") != 0) GTEST_FAIL() << "ImageMagick (convert) is not installed";
  TIEBitmap colours, blackWhite;
  MakeQuadrants(colours, false);
  MakeQuadrants(blackWhite, true);
  const std::string in = dir.File("in.ppm");
  ASSERT_TRUE(WritePnm(in, colours));
  for (const TSizeCase& s : kSizes) {
    // One run of ImageMagick writes the result of every oracle filter, each
    // from the source in its own parentheses (their options stay inside).
    const std::string size = std::to_string(s.W) + "x" + std::to_string(s.H) + "!";
    std::string command = "convert -respect-parentheses " + in + " -depth 8";
    for (size_t i = 0; i < std::size(kCases); ++i)
      if (kCases[i].Oracle)
        command += std::string(" \\( +clone ") + kCases[i].Oracle + " -resize " + size + " -write " +
                   dir.File("out" + std::to_string(i) + ".ppm") + " +delete \\)";
    ASSERT_EQ(Shell(command + " null:"), 0);
    // Pixel centres put the border of a middle at the middle of the result.
    const double centreX = kSide / 2.0 * s.W / kSide - 0.5, centreY = kSide / 2.0 * s.H / kSide - 0.5;
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const TFilterCase& c = kCases[i];
      SCOPED_TRACE(::testing::Message() << "filter " << int(c.Filter) << " to " << s.W << "x" << s.H);
      double refX = centreX, refY = centreY;
      if (c.Oracle) {
        Pnm ref;
        ASSERT_TRUE(ReadPnm(dir.File("out" + std::to_string(i) + ".ppm"), ref));
        ASSERT_EQ(ref.Width, s.W);
        ASSERT_EQ(ref.Height, s.H);
        std::tie(refX, refY) = Borders(s.W, s.H, [&](Integer x, Integer y) { return double(ref.At(x, y, 0)); });
        // The oracle itself aligns pixel centres.
        EXPECT_NEAR(refX, centreX, 0.05);
        EXPECT_NEAR(refY, centreY, 0.05);
      }
      const bool projection = c.Filter == rfProjectBW || c.Filter == rfProjectWB;
      TIEBitmap dst(s.W, s.H, ie24RGB);
      IEResample(projection ? &blackWhite : &colours, &dst, c.Filter);
      const auto [x, y] = Borders(s.W, s.H, [&](Integer x, Integer y) { return Red(dst, x, y); });
      EXPECT_NEAR(x, refX, c.Tolerance) << "along a row";
      EXPECT_NEAR(y, refY, c.Tolerance) << "along a column";
      ASSERT_TRUE(dst.HasAlphaChannel());
      TIEBitmap& alpha = *dst.GetAlphaChannel();
      const auto [ax, ay] = Borders(s.W, s.H, [&](Integer x, Integer y) { return Sample(alpha, x, y); });
      EXPECT_NEAR(ax, refX, c.AlphaTolerance) << "alpha along a row";
      EXPECT_NEAR(ay, refY, c.AlphaTolerance) << "alpha along a column";
    }
  }
}

}  // namespace test_resample_alignment_tests
