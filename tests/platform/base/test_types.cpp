/*
 * Checks the conversion of floating-point numbers to 64-bit integers and the position and size
 * rules of the memory stream. Round is tested against fixed values first, then against its own
 * long double overload over edge cases and random doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/base/classes.h"
#include "platform/base/types.h"

namespace test_types_tests {

TEST(Rounding, HalvesGoToEvenNeighbour) {
  struct Case { double x; int64_t round, trunc; };
  const Case cases[] = {
      {2.5, 2, 2}, {3.5, 4, 3}, {-2.5, -2, -2}, {-3.5, -4, -3}, {0.5, 0, 0},
      {1.4999999, 1, 1}, {2.5000001, 3, 2}, {-0.7, -1, 0}, {1e12 + 0.5, 1000000000000, 1000000000000},
      // Values from damaged files: no undefined conversion, the range saturates.
      {std::nan(""), 0, 0}, {1e30, INT64_MAX, INT64_MAX}, {-1e30, INT64_MIN, INT64_MIN},
      {HUGE_VAL, INT64_MAX, INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.x), c.round) << c.x;
    EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
  }
}

TEST(Rounding, DoubleAgreesWithExtendedPrecision) {
  // Round(double) works in double where that is exact; it must give what
  // the extended-precision rounding gives for every double.
  std::vector<double> xs = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 0.49999999999999994, -0.49999999999999994,
                            -0.5000000000000001, 4503599627370495.5, -4503599627370495.5, 4503599627370496.0,
                            4503599627370497.0, 9007199254740993.0, -9007199254740992.0, 1e-300, -1e-300};
  // The sequence runs 0.5, 2, 6.5, 20, 60.5, so every other value is an exact half; the nearest
  // doubles on both sides must round away from the tie correctly.
  for (double h = 0.5; h < 1e7; h = h * 3 + 0.5)
    for (double x : {h, -h})
      for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, 2 * x)}) xs.push_back(y);
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    double x;
    const uint64_t bits = random();
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) xs.push_back(x);
    // Raw bit patterns are mostly huge or tiny, so this adds values scaled by 2^-10 to 2^59, where
    // fractions matter.
    xs.push_back(std::ldexp(double(int64_t(bits)) / 9.2e18, int(bits % 70) - 10));
  }
  for (double x : xs) ASSERT_EQ(Round(x), Round(static_cast<long double>(x))) << std::hexfloat << x;
  EXPECT_EQ(Round(2.5f), 2);
  EXPECT_EQ(Round(-3.5f), -4);
}

TEST(MemoryStream, ShortReadRaisesAndWritesGrow) {
  TMemoryStream s;
  const char data[] = "abcdef";
  s.WriteBuffer(data, 6);
  EXPECT_EQ(s.Size(), 6);
  s.SetPosition(2);
  char buf[8] = {};
  // Four bytes remain after position 2, so Read returns a short count; the zeroed buffer supplies
  // the terminator for the string comparison.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  s.SetPosition(4);
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
  // Writing past the end fills the gap with zeros.
  s.SetPosition(10);
  s.WriteBuffer("x", 1);
  EXPECT_EQ(s.Size(), 11);
  // Offsets 6 to 9 were skipped by the write at 10, so offset 8 lies in the gap.
  EXPECT_EQ(static_cast<const char*>(s.Memory())[8], 0);
}

}  // namespace test_types_tests
