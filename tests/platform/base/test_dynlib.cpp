// Libraries opened on first use: a table is usable only when its library and
// every function and datum it names were found, and a missing one leaves the
// service unavailable instead of stopping the program.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/dynlib.h"

namespace test_dynlib_tests {

namespace {

// The C library's mathematics: present on every system the program runs on.
#define GT_TEST_MATH_FUNCTIONS(X) X(ldexp) X(frexp)
// lgamma leaves the sign of its result in the library's signgam.
#define GT_TEST_MATH_DATA(X) X(lgamma) X(signgam)

struct TMath : GtDynTable {
  GT_TEST_MATH_FUNCTIONS(GT_DYN_POINTER)
  TMath() {
    Open({"libm.so.6"});
    GT_TEST_MATH_FUNCTIONS(GT_DYN_BIND)
  }
};

struct TMathData : GtDynTable {
  GT_TEST_MATH_DATA(GT_DYN_POINTER)
  TMathData() {
    Open({"libm.so.6"});
    GT_TEST_MATH_DATA(GT_DYN_BIND)
  }
};

struct TMissingLibrary : GtDynTable {
  GT_TEST_MATH_FUNCTIONS(GT_DYN_POINTER)
  TMissingLibrary() {
    Open({"libm.so.6", "libgimro-tal-absent.so.0"});
    GT_TEST_MATH_FUNCTIONS(GT_DYN_BIND)
  }
};

struct TMissingFunction : GtDynTable {
  decltype(&::ldexp) ldexp = nullptr;
  decltype(&::ldexp) absent = nullptr;
  TMissingFunction() {
    Open({"libm.so.6"});
    Bind(ldexp, "ldexp");
    Bind(absent, "gimro_tal_absent_function");
  }
};

}  // namespace

TEST(DynTable, BindsFunctionsAndDataOfTheLibrariesItOpens) {
  const TMath* m = GtDynLoad<TMath>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ldexp(3.0, 4), 48.0);
  int e = 0;
  EXPECT_EQ(m->frexp(48.0, &e), 0.75);
  EXPECT_EQ(e, 6);
  // One table per process: the second call gives the same one.
  EXPECT_EQ(GtDynLoad<TMath>(), m);

  // A datum is bound as a pointer to it: the one the library's own
  // functions read and write.
  const TMathData* d = GtDynLoad<TMathData>();
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(d->lgamma(-0.5), std::log(2 * std::sqrt(M_PI)), 1e-12);
  EXPECT_EQ(*d->signgam, -1);
  EXPECT_NEAR(d->lgamma(0.5), std::log(std::sqrt(M_PI)), 1e-12);
  EXPECT_EQ(*d->signgam, 1);
}

TEST(DynTable, AMissingLibraryOrFunctionLeavesTheTableUnavailable) {
  EXPECT_EQ(GtDynLoad<TMissingLibrary>(), nullptr);
  EXPECT_EQ(GtDynLoad<TMissingFunction>(), nullptr);
  // The answer holds for the process: the library is not looked for again.
  EXPECT_EQ(GtDynLoad<TMissingLibrary>(), nullptr);
}

}  // namespace test_dynlib_tests
