// TWAIN negotiation against scripted sources: each container read into the
// value lists, the order and kind of what is written back, the fallbacks of
// a source that answers little, containers that lie about their size, and
// the fixed-point conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "imaging/core/bitmap/iebitmap.h"
#include "twain_test_util.h"

namespace test_twain_params {
namespace {

using namespace twain_test;

// Scripts what a source answers for each capability, lets a TIETWainParams negotiate with it, and
// checks either the value lists that were read or the containers that came back. A getter or
// ReadCapabilities starts the reading, so a source is scripted before the first of them. Writing
// happens inside IETW_Acquire, which most write tests stop at the enable step with TWRC_CANCEL.
// The source's SetLog is shared by both phases, so those tests clear it after reading and before
// acquiring.
class Params : public TwainTest {};

// Keeps the order of the values, because the enumeration cases refer to the items by index.
std::vector<TW_UINT32> Fixes(std::initializer_list<double> V) {
  std::vector<TW_UINT32> out;
  for (double d : V) out.push_back(GtTwainFix32(d));
  return out;
}

// One row pairs the raw answer of the source with the list state it must lead to. The container is
// plain bytes, so a row can hold a count or an index that its items do not bear out.
struct ContainerCase {
  const char* Name;
  TW_UINT16 ConType;
  std::vector<uint8_t> Container;
  bool Answered;                 // false: the source does not know the capability
  std::vector<double> Items;     // XResolution's items afterwards
  // Zero stands for "not filled": an array has no current value, and only the range row sets the
  // last three, with an empty item list.
  double Current, RangeMin, RangeMax, RangeStep;
};

// A refused container leaves an empty list with zeros, while a readable but negative resolution is
// replaced: -5 gives the single item 300, which is also the current value. In the enumeration row,
// current index 1 picks 200.5.
TEST_F(Params, EachContainerKindFillsTheList) {
  const std::vector<ContainerCase> cases = {
      {"one value", TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(200)), true, {200}, 200, 0, 0, 0},
      {"negative one value", TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(-5)), true, {300}, 300, 0, 0, 0},
      {"enumeration", TWON_ENUMERATION, GtTwainEnumeration(TWTY_FIX32, Fixes({100, 200.5, 600}), 1, 0), true,
       {100, 200.5, 600}, 200.5, 0, 0, 0},
      {"range", TWON_RANGE,
       GtTwainRange(TWTY_FIX32, GtTwainFix32(50), GtTwainFix32(1200), GtTwainFix32(1), 0, GtTwainFix32(300)), true,
       {}, 300, 50, 1200, 1},
      {"array", TWON_ARRAY, GtTwainArray(TWTY_FIX32, Fixes({75, 150})), true, {75, 150}, 0, 0, 0, 0},
      {"none", TWON_ONEVALUE, {}, false, {}, 0, 0, 0, 0},
      // Item counts and indexes beyond the container are refused.
      {"count past the block", TWON_ARRAY, [] {
         // The item type takes bytes 0 and 1 and the 32-bit count starts at byte 2, low byte
         // first. Only its two low bytes are overwritten, and the block keeps its real length.
         auto c = GtTwainArray(TWTY_FIX32, Fixes({75}));
         c[2] = 0xff, c[3] = 0xff;  // NumItems 65535, one item present
         return c;
       }(), true, {}, 0, 0, 0, 0},
      {"current index past the items", TWON_ENUMERATION, GtTwainEnumeration(TWTY_FIX32, Fixes({75, 150}), 2, 0), true,
       {}, 0, 0, 0, 0},
  };
  for (const ContainerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row needs its source to be the only one, as fresh settings read the source at index 0.
    Sources.clear();
    auto src = AddSource("Flatbed");
    // An unanswered row removes the entry altogether, so the source does not know the capability
    // instead of returning an empty container.
    if (c.Answered)
      src->SetCap(ICAP_XRESOLUTION, c.ConType, c.Container);
    else
      src->Caps.erase(ICAP_XRESOLUTION);
    TIETWainParams S(nullptr);
    TIEDoubleList& x = S.XResolution();
    // Stops the row on a wrong count, so that the loop below never asks for an item that is not
    // there.
    ASSERT_EQ(x.Count(), Integer(c.Items.size()));
    for (size_t i = 0; i < c.Items.size(); ++i) EXPECT_DOUBLE_EQ(x.GetItem(Integer(i)), c.Items[i]);
    EXPECT_DOUBLE_EQ(x.CurrentValue, c.Current);
    EXPECT_DOUBLE_EQ(x.RangeMin, c.RangeMin);
    EXPECT_DOUBLE_EQ(x.RangeMax, c.RangeMax);
    EXPECT_DOUBLE_EQ(x.RangeStep, c.RangeStep);
    // Reading must not mark the list as changed, since a marked list is written back at the next
    // acquisition.
    EXPECT_EQ(x.Changed, 0);
  }
}

// Passing false leaves the source without the flatbed capabilities, so just the bad resolution is
// scripted. X resolution falls back to 300, scaling to 1 and orientation to 0, but Y resolution
// has no such fallback and stays empty. Blank page discarding gives -2, not -1, because -1 is a
// value that can be sent to a source.
TEST_F(Params, ASourceThatAnswersLittleGivesTheFallbacks) {
  auto src = AddSource("Bare", false);
  src->SetCap(ICAP_XRESOLUTION, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(-1)));
  TIETWainParams S(nullptr);
  ASSERT_EQ(S.XResolution().Count(), 1);
  EXPECT_EQ(S.XResolution().GetItem(0), 300);
  ASSERT_EQ(S.XScaling().Count(), 1);
  EXPECT_EQ(S.XScaling().GetItem(0), 1.0);
  ASSERT_EQ(S.Orientation().Count(), 1);
  EXPECT_EQ(S.Orientation().GetItem(0), 0);
  EXPECT_EQ(S.YResolution().Count(), 0);
  EXPECT_EQ(S.Gamma, 2.2);
  EXPECT_TRUE(S.ShowIndicators());
  EXPECT_EQ(S.Highlight(), -1);
  EXPECT_EQ(S.AutoDiscardBlankPages(), -2);
}

TEST_F(Params, TheFirstGetterOpensTheSourceOnceAndAnotherSourceIsReadAtOnce) {
  AddSource("One");
  auto two = AddSource("Two");
  two->SetCap(ICAP_XRESOLUTION, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(1200)));
  TIETWainParams S(nullptr);
  GtTwainClearTriplets();
  // Takes a new copy of the triplets at each call, so the counts add up from the clearing above.
  auto opens = [] {
    const auto t = GtTwainTriplets();
    return std::count(t.begin(), t.end(), "DG_CONTROL/DAT_IDENTITY/MSG_OPENDS");
  };
  S.XResolution();
  S.PixelType();
  EXPECT_EQ(opens(), 1);
  // Source 0 is already the selected one, so choosing it again must not open it a second time.
  S.SetSelectedSource(0);
  EXPECT_EQ(opens(), 1);
  S.SetSelectedSource(1);
  EXPECT_EQ(opens(), 2);
  // Looks at the field and not the getter, which could itself start a read and hide a selection
  // that had not done so.
  EXPECT_EQ(S.FXResolution.CurrentValue, 1200);
}

// The given text must be a prefix of the source's name, not the reverse: "Scanner Alpha and more"
// finds nothing. "SCANNER B" passes over index 0 and matches "scanner beta" at 1, and the empty
// text matches the first source.
TEST_F(Params, SelectionByNameIsACaseBlindPrefix) {
  AddSource("Scanner Alpha");
  AddSource("scanner beta");
  AddSource("Camera");
  const struct {
    const char* Name;
    bool Found;
    Integer Index;
  } cases[] = {{"", true, 0}, {"SCANNER B", true, 1}, {"ca", true, 2}, {"Scanner Alpha and more", false, 0},
               {"Nothing", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // New settings for each row keep the index 2 found for "ca" from showing up in the rows that
    // find nothing and expect 0.
    TIETWainParams S(nullptr);
    S.CapsRead = true;
    EXPECT_EQ(S.SelectSourceByName(c.Name), c.Found);
    EXPECT_EQ(S.SourceIndex, c.Index);
  }
}

// Every capability a flatbed might know, so that each step of the
// negotiation has something to write.
void AddEverything(GtTwainScriptedSource& s) {
  GtTwainAddFlatbedCaps(s);
  for (TW_UINT16 cap : {ICAP_BRIGHTNESS, ICAP_CONTRAST, ICAP_THRESHOLD, ICAP_ROTATION, ICAP_XSCALING, ICAP_YSCALING,
                        ICAP_HIGHLIGHT, ICAP_SHADOW})
    s.SetCap(cap, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(1)));
  for (TW_UINT16 cap : {ICAP_AUTOBRIGHT, ICAP_UNDEFINEDIMAGESIZE, CAP_AUTOFEED, ICAP_AUTOMATICDESKEW,
                        ICAP_AUTOMATICBORDERDETECTION, ICAP_AUTOMATICROTATE})
    s.SetCap(cap, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 0));
  s.SetCap(ICAP_FILTER, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, 0));
  // A signed type, because the negotiation test sends -1 here.
  s.SetCap(ICAP_AUTODISCARDBLANKPAGES, TWON_ONEVALUE, GtTwainOneValue(TWTY_INT32, 0));
  s.SetCap(ICAP_SUPPORTEDSIZES, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {0, 1, 2}, 0, 0));
  s.SetCap(ICAP_ORIENTATION, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {0, 1}, 0, 0));
  // Differs from the chunky layout that the negotiation asks for, so the write changes the stored
  // value.
  s.SetCap(ICAP_PLANARCHUNKY, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWPC_PLANAR));
}

TEST_F(Params, EveryChangeIsWrittenInTheNegotiationOrder) {
  auto src = AddSource("Flatbed", false);
  AddEverything(*src);
  src->EnableAnswer = TWRC_CANCEL;  // negotiation only
  TIETWainParams S(nullptr);
  // This first getter reads all the lists from the source, so it has to run before the values are
  // changed; each later call alters what was read.
  S.PixelType().SetCurrentValue(2);
  S.BitDepth().SetCurrentValue(24);
  S.SetAutoBright(true);
  S.Brightness().SetCurrentValue(10);
  S.UndefinedImageSize = true;
  S.Contrast().SetCurrentValue(5);
  // Goes out as item 1, so the number used by the settings is not the raw TWAIN item.
  S.SetFilter(2);
  S.Threshold().SetCurrentValue(128);
  S.Rotation().SetCurrentValue(90);
  S.XResolution().SetCurrentValue(150);
  S.YResolution().SetCurrentValue(150);
  S.XScaling().SetCurrentValue(1);
  S.YScaling().SetCurrentValue(1);
  S.SetAutoFeed(true);
  S.SetAutomaticDeskew(true);
  S.SetAutomaticBorderDetection(true);
  S.SetAutomaticRotate(true);
  S.SetAutoDiscardBlankPages(-1);
  S.SetHighlight(250);
  S.SetShadow(5);
  S.SupportedSizes().SetCurrentValue(1);
  S.Orientation().SetCurrentValue(1);
  S.SetUseAcquireFrame(true);
  S.SetAcquireFrame(2, 4.5);
  // Drops what the read itself wrote, such as the units, leaving just the containers of the
  // acquisition.
  src->SetLog.clear();
  TIEBitmap B;
  EXPECT_FALSE(IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false));
  // Each container as sent: the capability, and the single value's item type and item.
  using Sent = std::tuple<TW_UINT16, TW_UINT16, TW_UINT16, TW_UINT32>;
  std::vector<Sent> sent;
  for (const auto& [cap, c] : src->SetLog) {
    ASSERT_EQ(c.ConType, TWON_ONEVALUE) << cap;
    // A single value is two bytes of type and four of item, so six bytes keep the copy below
    // within the container.
    ASSERT_GE(c.Container.size(), 6u) << cap;
    TW_UINT32 item;
    // The item starts at offset 2 with no padding, so it is copied out bytewise and not read
    // through a misaligned pointer.
    std::memcpy(&item, &c.Container[2], 4);
    sent.emplace_back(cap, c.ConType, TW_UINT16(c.Container[0] | c.Container[1] << 8), item);
  }
  const auto one = [](TW_UINT16 Cap, TW_UINT16 Type, TW_UINT32 Item) { return Sent{Cap, TWON_ONEVALUE, Type, Item}; };
  const auto fix = [&](TW_UINT16 Cap, double V) { return one(Cap, TWTY_FIX32, GtTwainFix32(V)); };
  // The position in this list is part of the check: a step moved in the negotiation fails even if
  // its value is right.
  const std::vector<Sent> want = {
      // Units are inches already: the first getter's read set them.
      one(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), one(ICAP_BITDEPTH, TWTY_UINT16, 24),
      one(ICAP_AUTOBRIGHT, TWTY_BOOL, 1), fix(ICAP_BRIGHTNESS, 10), one(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, 1),
      fix(ICAP_CONTRAST, 5), one(ICAP_FILTER, TWTY_UINT16, 1), fix(ICAP_THRESHOLD, 128), fix(ICAP_ROTATION, 90),
      one(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_CHOCOLATE), one(ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE),
      fix(ICAP_XRESOLUTION, 150), fix(ICAP_YRESOLUTION, 150), fix(ICAP_XSCALING, 1), fix(ICAP_YSCALING, 1),
      one(ICAP_PLANARCHUNKY, TWTY_UINT16, TWPC_CHUNKY), one(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY),
      one(CAP_FEEDERENABLED, TWTY_BOOL, 0), one(CAP_AUTOFEED, TWTY_BOOL, 1), one(ICAP_AUTOMATICDESKEW, TWTY_BOOL, 1),
      one(ICAP_AUTOMATICBORDERDETECTION, TWTY_BOOL, 1), one(ICAP_AUTOMATICROTATE, TWTY_BOOL, 1),
      one(ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32, TW_UINT32(-1)), fix(ICAP_HIGHLIGHT, 250), fix(ICAP_SHADOW, 5),
      one(ICAP_SUPPORTEDSIZES, TWTY_UINT16, 1), one(ICAP_ORIENTATION, TWTY_UINT16, 1),
      one(CAP_INDICATORS, TWTY_BOOL, 1), one(CAP_DUPLEXENABLED, TWTY_BOOL, 0)};
  ASSERT_EQ(sent.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(sent[i], want[i]) << "container " << i;
  EXPECT_EQ(src->CapValue(ICAP_UNITS, 99), TWUN_INCHES);
  EXPECT_EQ(src->CapValue(ICAP_XFERMECH, 99), TWSX_MEMORY);
  // The frame is checked on the source because it is not among the logged capabilities. The edge
  // 4.5 splits into 4 and 0.5 * 65536 = 0x8000.
  EXPECT_EQ(src->Frame.Right.Whole, 4);
  EXPECT_EQ(src->Frame.Right.Frac, 0x8000);
}

// Pixel type, bit depth and resolutions are absent from the expected list: they were read but not
// changed, so nothing is sent for them.
TEST_F(Params, AfterAPlainReadOnlyTheOwnRulesWrite) {
  auto src = AddSource("Flatbed", false);
  AddEverything(*src);
  src->EnableAnswer = TWRC_CANCEL;
  TIETWainParams S(nullptr);
  S.ReadCapabilities();
  src->SetLog.clear();
  TIEBitmap B;
  IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false);
  std::vector<TW_UINT16> sent;
  for (const auto& e : src->SetLog) sent.push_back(e.first);
  // The numeric options the source reported as set are sent back as they are.
  EXPECT_EQ(sent, (std::vector<TW_UINT16>{ICAP_FILTER, ICAP_PIXELFLAVOR, ICAP_COMPRESSION, ICAP_PLANARCHUNKY,
                                          ICAP_XFERMECH, CAP_FEEDERENABLED, ICAP_AUTODISCARDBLANKPAGES, ICAP_HIGHLIGHT,
                                          ICAP_SHADOW, CAP_INDICATORS, CAP_DUPLEXENABLED}));
}

// A source whose own list of a capability is cut short: a single value set
// on it replaces the list instead of reading past it.
TEST_F(Params, ASingleValueSetOnACutListReplacesIt) {
  auto src = AddSource("Flatbed");
  // Three bytes hold the item type and just the first byte of the count, so the list ends inside
  // its own header.
  src->SetCap(ICAP_PIXELTYPE, TWON_ENUMERATION, {TWTY_UINT16, 0, 2});
  const std::vector<uint8_t> one = GtTwainOneValue(TWTY_UINT16, TWPT_RGB);
  // The container travels as a movable global block, which must be locked to be filled and
  // unlocked before the handle is passed on. The test owns it and frees it after the call.
  HGLOBAL h = GlobalAlloc(GHND, one.size());
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), one.data(), one.size());
  GlobalUnlock(h);
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_ONEVALUE, h};
  EXPECT_EQ(src->Entry(nullptr, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
  GlobalFree(h);
  EXPECT_EQ(src->Caps[ICAP_PIXELTYPE].ConType, TWON_ONEVALUE);
  EXPECT_EQ(src->CapValue(ICAP_PIXELTYPE, 99), TW_UINT32(TWPT_RGB));
}

TEST_F(Params, AnEnumerationWithoutItsCurrentValueIsNotSent) {
  auto src = AddSource("Flatbed");
  src->EnableAnswer = TWRC_CANCEL;
  TIETWainParams S(nullptr);
  TIEIntegerList& bits = S.BitDepth();
  bits.Clear();
  bits.Add(8);
  bits.Add(24);
  bits.CurrentValue = 16;  // not among the items
  // Setting the fields by hand does not go through SetCurrentValue, so the mark is set here too.
  // Without it the list would not be due for sending and its absence would prove nothing.
  bits.Changed = ieclItems;
  // The counterpart to the bit depths: 150 is among the items, so this enumeration has a valid
  // current index and must go out.
  S.XResolution().Clear();
  S.XResolution().Add(150);
  S.XResolution().CurrentValue = 150;
  S.XResolution().Changed = ieclItems;
  src->SetLog.clear();
  TIEBitmap B;
  IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false);
  bool bitDepthSent = false, resolutionEnum = false;
  for (const auto& [cap, c] : src->SetLog) {
    if (cap == ICAP_BITDEPTH) bitDepthSent = true;
    if (cap == ICAP_XRESOLUTION && c.ConType == TWON_ENUMERATION) {
      resolutionEnum = true;
      // One item, current index 0.
      EXPECT_EQ(c.Container[2], 1);
      // The 32-bit count fills bytes 2 to 5, which puts the current index at byte 6.
      EXPECT_EQ(c.Container[6], 0);
    }
  }
  EXPECT_FALSE(bitDepthSent);
  EXPECT_TRUE(resolutionEnum);
}

TEST_F(Params, MinimalNegotiationReadsOnlyTheResolutionsAndUsesAFile) {
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(24, 5, 4));
  TIETWainParams S(nullptr);
  S.MinimalNegotiation = true;
  S.ShowSourceDialog = false;
  GtTwainClearTriplets();
  S.ReadCapabilities();
  std::vector<TW_UINT16> asked;
  // Capability triplets carry no capability id in the record; count them.
  const auto t = GtTwainTriplets();
  // One request each for the X and Y resolution. The zero below shows that not even the units are
  // set in this mode.
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_CONTROL/DAT_CAPABILITY/MSG_GET"), 2);
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_CONTROL/DAT_CAPABILITY/MSG_SET"), 0);
  EXPECT_TRUE(S.TransferThroughFile);
  GtTwainClearTriplets();
  TIEBitmap B;
  ASSERT_TRUE(IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false));
  // The log was not cleared since the source was added, so this covers the read and the
  // acquisition together.
  EXPECT_TRUE(src->SetLog.empty());
  const auto u = GtTwainTriplets();
  EXPECT_EQ(std::count(u.begin(), u.end(), "DG_IMAGE/DAT_IMAGEFILEXFER/MSG_GET"), 1);
  EXPECT_EQ(PatternMismatches(B, 24, false, 5, 4), 0);
}

// The value is Whole + Frac / 65536 with Frac unsigned, so -1.5 is stored as -2 and 0x8000.
// 32767.99999 * 65536 is about 2147483647.34, which rounds to 0x7fffffff, the largest value; 40000
// and 1e300 are clamped to the same.
TEST(Fix32, ConversionRoundsAwayFromZeroAndClamps) {
  const struct {
    double In;
    int16_t Whole;
    uint16_t Frac;
  } cases[] = {{1.5, 1, 0x8000},      {-1.5, -2, 0x8000}, {0, 0, 0},          {300, 300, 0},
               {40000, 32767, 0xffff}, {-40000, -32768, 0}, {32767.99999, 32767, 0xffff}, {1e300, 32767, 0xffff}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    const TW_FIX32 f = IETW_DoubleToFix32(c.In);
    EXPECT_EQ(f.Whole, c.Whole);
    EXPECT_EQ(f.Frac, c.Frac);
  }
  // Exact equality holds because -1.5 is a whole number of 1/65536 steps.
  EXPECT_DOUBLE_EQ(IETW_Fix32ToDouble(IETW_DoubleToFix32(-1.5)), -1.5);
}

}  // namespace
}  // namespace test_twain_params
