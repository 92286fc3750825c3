// The data-source side of TWAIN against an application's containers that lie
// about themselves: a count far beyond the container's bytes, or an item type
// with no size, must cost no more than the items the container holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "platform/devices/twainsource.h"
#include "platform/graphics/globalmem.h"
#include "tests/support/process.h"

namespace test_twainsource_tests {

namespace {

// An enumeration container's head: item type, count, current and default
// index, then Items as they stand.
std::vector<uint8_t> Enumeration(TW_UINT16 Type, TW_UINT32 Count, TW_UINT32 Current,
                                 const std::vector<uint8_t>& Items) {
  std::vector<uint8_t> b = {uint8_t(Type), uint8_t(Type >> 8)};
  for (TW_UINT32 v : {Count, Current, TW_UINT32(0)})
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  b.insert(b.end(), Items.begin(), Items.end());
  return b;
}

// The application's MSG_SET of a one-value container on the source.
TW_UINT16 SetOneValue(GtTwainSourceBase& S, TW_UINT16 Cap, TW_UINT16 Type, TW_UINT32 Value) {
  const std::vector<uint8_t> c = GtTwainOneValue(Type, Value);
  HGLOBAL h = GlobalAlloc(GHND, c.size());
  if (void* p = GlobalLock(h)) {
    std::copy(c.begin(), c.end(), static_cast<uint8_t*>(p));
    GlobalUnlock(h);
  }
  TW_CAPABILITY cap{Cap, TWON_ONEVALUE, h};
  const TW_UINT16 rc = S.Entry(nullptr, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
  GlobalFree(h);
  return rc;
}

constexpr TW_UINT16 kNoSize = 0x7777;  // an item type TWAIN does not define

TEST(TwainSource, AOneValueSetOnAListLooksOnlyAtTheItemsTheListHolds) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> List;
    TW_UINT32 Value;
    bool Picked;        // the list's current index moves to the value's item
    TW_UINT32 Current;  // what the capability then answers
  } cases[] = {
      {"a type with no size and 2^32 - 1 items", Enumeration(kNoSize, 0xFFFFFFFF, 0, {}), 1, false, 1},
      {"a type with no size and a few items", Enumeration(kNoSize, 3, 0, {1, 0, 2, 0}), 0, false, 0},
      {"2^32 - 1 items of which two are there", Enumeration(TWTY_UINT16, 0xFFFFFFFF, 0, {5, 0, 7, 0}), 7, true, 7},
      {"2^32 - 1 items, the value not among those there", Enumeration(TWTY_UINT16, 0xFFFFFFFF, 0, {5, 0, 7, 0}), 9,
       false, 9},
      {"a sound list", Enumeration(TWTY_UINT16, 3, 0, {5, 0, 7, 0, 9, 0}), 9, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int result = gt_test::WithinProcessorSeconds(2, [&] {
      GtTwainScriptedSource s("Lying lists");
      s.SetCap(ICAP_PIXELTYPE, TWON_ENUMERATION, c.List);
      if (SetOneValue(s, ICAP_PIXELTYPE, TWTY_UINT16, c.Value) != TWRC_SUCCESS) return 1;
      const bool picked = s.Caps[ICAP_PIXELTYPE].ConType == TWON_ENUMERATION;
      if (picked != c.Picked) return 2;
      return s.CapValue(ICAP_PIXELTYPE, 12345) == c.Current ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << (result == -1 ? "over its processor time" : "");
  }
}

TEST(TwainSource, TheCurrentItemOfAListOutsideItsItemsIsTheDefault) {
  GtTwainScriptedSource s("Lying lists");
  const struct {
    const char* Name;
    std::vector<uint8_t> List;
  } cases[] = {
      {"a type with no size", Enumeration(kNoSize, 5, 1, {})},
      {"the current item past the bytes", Enumeration(TWTY_UINT16, 5, 2, {5, 0, 7, 0})},
      {"the current index past the count", Enumeration(TWTY_UINT16, 2, 2, {5, 0, 7, 0, 9, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    s.SetCap(ICAP_BITDEPTH, TWON_ENUMERATION, c.List);
    EXPECT_EQ(s.CapValue(ICAP_BITDEPTH, 12345), 12345u);
  }
  s.SetCap(ICAP_BITDEPTH, TWON_ENUMERATION, Enumeration(TWTY_UINT16, 5, 1, {5, 0, 7, 0}));
  EXPECT_EQ(s.CapValue(ICAP_BITDEPTH, 12345), 7u);
}

}  // namespace

}  // namespace test_twainsource_tests
