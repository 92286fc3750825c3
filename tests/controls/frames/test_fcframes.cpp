// Frame painters pixel by pixel on a 10 x 8 rectangle, written from the line
// rules (end pixels left out, lower-right lines last), the parent background
// behind a control, accelerator stripping, text and rotated fonts.
#include <gtest/gtest.h>

#include <functional>

#include "controls/frames/fccommon.h"
#include "platform/ui/windows/messages.h"
#include "tests/controls/frames/fc_test_util.h"

namespace test_fcframes_tests {

namespace {

// COLORREF stores blue, green and red from the high byte down, so this is pure green. No frame
// colour in the goldens uses it, so a pixel that still holds it was left alone by the painter.
constexpr COLORREF kBack = 0x00FF00;

// Distinct values for the system colours the frames use, so that a swapped
// colour shows (3D light and face, highlight and window share a value by default).
class FcFrames : public testing::Test {
 protected:
  // The value each call returns is kept so that TearDown can put it back. Without that the changed
  // system colours would carry over into later tests of the same process.
  void SetUp() override {
    FSaved[0] = GtSetSysColor(COLOR_3DLIGHT, 0xE0E0E0);
    FSaved[1] = GtSetSysColor(COLOR_BTNHIGHLIGHT, 0xF8F8F8);
  }
  // GoogleTest runs this even after a failed assertion in the test body, so a failing golden does
  // not leave the altered colours behind.
  void TearDown() override {
    GtSetSysColor(COLOR_3DLIGHT, FSaved[0]);
    GtSetSysColor(COLOR_BTNHIGHLIGHT, FSaved[1]);
  }
  // Turns the surface into rows of letters. The l and h literals must equal the values SetUp
  // installs, while f, s and D are resolved from the system colours at call time. No golden
  // contains w: it is there so that plain white shows up as different from the highlight.
  static std::string Legend(TFcSurface& S) {
    return S.Map({{'.', kBack},
                  {'l', 0xE0E0E0},
                  {'h', 0xF8F8F8},
                  {'w', 0xFFFFFF},
                  {'f', static_cast<COLORREF>(ColorToRGB(clBtnFace))},
                  {'s', static_cast<COLORREF>(ColorToRGB(clBtnShadow))},
                  {'D', static_cast<COLORREF>(ColorToRGB(cl3DDkShadow))},
                  {'k', 0x000000}});
  }
  // Index 0 holds the 3D light colour and index 1 the button highlight. SetUp and TearDown must
  // agree on this order.
  COLORREF FSaved[2] = {};
};

// One golden: the style and sides to paint, the rectangle expected to remain inside the frame, and
// the picture as 8 rows of 10 letters from top to bottom.
struct TStyleCase {
  TFrameStyleEx Style;
  TSides Sides;
  TRect Result;
  // The list does not own its strings. Its backing array lives as long as the brace-initialised
  // cases array, so a copy must not outlive that array.
  std::initializer_list<const char*> Rows;
};

// TSides is a bit mask, so single sides go through SideBit before they are combined. sdAll and
// sdNone are already masks.
constexpr TSides kTopBottom = SideBit(sdTop) | SideBit(sdBottom);
constexpr TSides kLeft = SideBit(sdLeft);

// Two-pixel styles are two nested rings. For fsGroove the outer ring is s above and left, h below
// and right, and the inner ring swaps them. Row 1, shhhhhhhsh, therefore reads outer left, inner
// top from x = 1 to 7, inner right, outer right. The lower-right colour owns the shared corners
// because those lines come last.
TEST_F(FcFrames, SystemColourStylesMatchTheirGoldens) {
  const TStyleCase cases[] = {
      {fsNone, sdAll, {0, 0, 10, 8}, {"..........", "..........", "..........", "..........", "..........",
                                      "..........", "..........", ".........."}},
      {fsFlat, sdAll, {1, 1, 9, 7}, {"DDDDDDDDDD", "D........D", "D........D", "D........D", "D........D",
                                     "D........D", "D........D", "DDDDDDDDDD"}},
      {fsFlat, kTopBottom, {0, 1, 10, 7}, {"DDDDDDDDDD", "..........", "..........", "..........", "..........",
                                           "..........", "..........", "DDDDDDDDDD"}},
      {fsGroove, sdAll, {2, 2, 8, 6}, {"sssssssssh", "shhhhhhhsh", "sh......sh", "sh......sh", "sh......sh",
                                       "sh......sh", "sssssssssh", "hhhhhhhhhh"}},
      // Top and bottom only: the left ends take the lower-right colour, the right ends the upper-left.
      {fsGroove, kTopBottom, {0, 2, 10, 6}, {"ssssssssss", "hhhhhhhhhh", "..........", "..........", "..........",
                                             "..........", "ssssssssss", "hhhhhhhhhh"}},
      {fsGroove, kLeft, {2, 0, 10, 8}, {"sh........", "sh........", "sh........", "sh........", "sh........",
                                        "sh........", "sh........", "sh........"}},
      {fsBump, sdAll, {2, 2, 8, 6}, {"hhhhhhhhhs", "hssssssshs", "hs......hs", "hs......hs", "hs......hs",
                                     "hs......hs", "hhhhhhhhhs", "ssssssssss"}},
      {fsLowered, sdAll, {2, 2, 8, 6}, {"sssssssssh", "sDDDDDDDlh", "sD......lh", "sD......lh", "sD......lh",
                                        "sD......lh", "sllllllllh", "hhhhhhhhhh"}},
      {fsButtonDown, sdAll, {2, 2, 8, 6}, {"kkkkkkkkkk", "kssssssssk", "ks......sk", "ks......sk", "ks......sk",
                                           "ks......sk", "kssssssssk", "kkkkkkkkkk"}},
      {fsRaised, sdAll, {2, 2, 8, 6}, {"lllllllllD", "lhhhhhhhsD", "lh......sD", "lh......sD", "lh......sD",
                                       "lh......sD", "lssssssssD", "DDDDDDDDDD"}},
      {fsRaised, kTopBottom, {0, 2, 10, 6}, {"llllllllll", "hhhhhhhhhh", "..........", "..........", "..........",
                                             "..........", "ssssssssss", "DDDDDDDDDD"}},
      {fsRaised, kLeft, {2, 0, 10, 8}, {"lh........", "lh........", "lh........", "lh........", "lh........",
                                        "lh........", "lh........", "lh........"}},
      {fsButtonUp, sdAll, {2, 2, 8, 6}, {"hhhhhhhhhD", "hlllllllsD", "hl......sD", "hl......sD", "hl......sD",
                                         "hl......sD", "hssssssssD", "DDDDDDDDDD"}},
      {fsStatus, sdAll, {1, 1, 9, 7}, {"sssssssssh", "s........h", "s........h", "s........h", "s........h",
                                       "s........h", "s........h", "hhhhhhhhhh"}},
      {fsPopup, sdAll, {1, 1, 9, 7}, {"hhhhhhhhhs", "h........s", "h........s", "h........s", "h........s",
                                      "h........s", "h........s", "ssssssssss"}},
      {fsFlatBold, sdAll, {2, 2, 8, 6}, {"ssssssssss", "ssssssssss", "ss......ss", "ss......ss", "ss......ss",
                                         "ss......ss", "ssssssssss", "ssssssssss"}},
      {fsFlatBold, kLeft, {2, 0, 10, 8}, {"ss........", "ss........", "ss........", "ss........", "ss........",
                                          "ss........", "ss........", "ss........"}},
      // The rounded style has no system-colour look.
      {fsFlatRounded, sdAll, {0, 0, 10, 8}, {"..........", "..........", "..........", "..........", "..........",
                                             "..........", "..........", ".........."}},
  };
  for (const TStyleCase& c : cases) {
    // The checks below do not name their case, so the trace adds the style and sides to a failure
    // message.
    SCOPED_TRACE(testing::Message() << "style " << int(c.Style) << " sides " << int(c.Sides));
    // Each case needs a fresh surface, because the painters leave the inside untouched and pixels
    // of the previous style would show through there.
    TFcSurface s(10, 8, kBack);
    TRect r;
    PaintStyleSides(s.Canvas(), TRect(0, 0, 10, 8), c.Style, c.Sides, r);
    EXPECT_EQ(Legend(s), Rows(c.Rows));
    // Only a side that is asked for moves its edge of the result. The groove is two pixels deep,
    // so top and bottom give {0, 2, 10, 6} and the left side alone gives {2, 0, 10, 8}.
    EXPECT_EQ(r, c.Result);
  }
}

TEST_F(FcFrames, NoSidesPaintNothingForAnyStyleTintedOrNot) {
  // The loop counts through the enumeration from fsNone to fsFlatRounded. A style added after the
  // last one is covered only if the bound moves with it.
  for (int st = fsNone; st <= fsFlatRounded; ++st) {
    TFcSurface s(10, 8, kBack);
    TRect r1, r2;
    PaintStyleSides(s.Canvas(), TRect(0, 0, 10, 8), static_cast<TFrameStyleEx>(st), sdNone, r1);
    PaintTintedStyleSides(s.Canvas(), TRect(0, 0, 10, 8), 0x3070C0, static_cast<TFrameStyleEx>(st), sdNone, r2);
    // Both painters have drawn on the same surface by now, so one picture checks them together.
    // Picture marks pixels of the given colour with #, so a full grid of # means that the
    // background is intact.
    EXPECT_EQ(s.Picture(kBack), Rows({"##########", "##########", "##########", "##########", "##########",
                                      "##########", "##########", "##########"}))
        << st;
    // With no side to draw, even a style two pixels deep must hand back the whole rectangle.
    EXPECT_EQ(r1, TRect(0, 0, 10, 8)) << st;
    EXPECT_EQ(r2, TRect(0, 0, 10, 8)) << st;
  }
  TFcSurface s(10, 8, kBack);
  TRect r;
  // A repeat count of 0 draws no ring even though all sides are requested, and the result stays
  // equal to the input. The rectangle starts at (1, 1), which is where the corner of a first black
  // ring would land.
  PaintSidesRepeated(s.Canvas(), TRect(1, 1, 9, 7), clBlack, clBlack, 0, sdAll, r);
  EXPECT_EQ(r, TRect(1, 1, 9, 7));
  EXPECT_EQ(s.At(1, 1), kBack);
  // clNone as a colour leaves its sides undrawn but still shrinks the result.
  PaintSides(s.Canvas(), TRect(0, 0, 10, 8), clNone, clBlack, sdAll, r);
  EXPECT_EQ(r, TRect(1, 1, 9, 7));
  // Row 3 lies between the corners, so x = 0 belongs to the left side alone, whose colour is
  // clNone, and x = 9 to the right side alone, which is black.
  EXPECT_EQ(s.At(0, 3), kBack);
  EXPECT_EQ(s.At(9, 3), 0x000000u);
}

TEST_F(FcFrames, TintedStylesUseShadesOfTheFaceColour) {
  const TColor F = 0x3070C0;
  // Lower-case a and d are 50 steps from the face colour and the capitals 100, with a lighter and
  // d darker; e, 40 steps lighter, occurs only in the push button. The legend calls LightenColor
  // and DarkenColor itself, so the goldens fix which shade goes where, not how a shade is
  // computed.
  auto map = [&](TFcSurface& s) {
    return s.Map({{'.', kBack},
                  {'a', COLORREF(LightenColor(F, 50))},
                  {'A', COLORREF(LightenColor(F, 100))},
                  {'e', COLORREF(LightenColor(F, 40))},
                  {'d', COLORREF(DarkenColor(F, 50))},
                  {'D', COLORREF(DarkenColor(F, 100))}});
  };
  struct TCase {
    // The painters take different arguments, some with sides and some without, so each case wraps
    // its call in a lambda. These capture locals of the test by reference and must not be used
    // after it returns.
    std::function<void(TCanvas*, TRect&)> Paint;
    std::initializer_list<const char*> Rows;
  };
  // In the raised case row 1, aAAAAAAAdD, shows both rings: the outer one is a on the left and D
  // on the right, the inner one A and d. The strongest light is thus on the inner ring and the
  // strongest dark on the outer.
  const TCase cases[] = {
      {[&](TCanvas* c, TRect& r) { PaintTintedStyleSides(c, TRect(0, 0, 10, 8), F, fsRaised, sdAll, r); },
       {"aaaaaaaaaD", "aAAAAAAAdD", "aA......dD", "aA......dD", "aA......dD", "aA......dD", "addddddddD",
        "DDDDDDDDDD"}},
      {[&](TCanvas* c, TRect& r) { PaintTintedStyleSides(c, TRect(0, 0, 10, 8), F, fsGroove, sdAll, r); },
       {"dddddddddA", "dAAAAAAAdA", "dA......dA", "dA......dA", "dA......dA", "dA......dA", "dddddddddA",
        "AAAAAAAAAA"}},
      {[&](TCanvas* c, TRect& r) { PaintTintedStyleSides(c, TRect(0, 0, 10, 8), F, fsLowered, kLeft, r); },
       {"dD........", "dD........", "dD........", "dD........", "dD........", "dD........", "dD........",
        "dD........"}},
      {[&](TCanvas* c, TRect& r) { PaintTintedPushButtonFrame(c, TRect(0, 0, 10, 8), F, false, r); },
       {"AAAAAAAAAD", "AeeeeeeedD", "Ae......dD", "Ae......dD", "Ae......dD", "Ae......dD", "AddddddddD",
        "DDDDDDDDDD"}},
      {[&](TCanvas* c, TRect& r) { PaintTintedStyleFrame(c, TRect(0, 0, 10, 8), F, fsButtonDown, r); },
       {"DDDDDDDDDD", "DddddddddD", "Dd......dD", "Dd......dD", "Dd......dD", "Dd......dD", "DddddddddD",
        "DDDDDDDDDD"}},
      {[&](TCanvas* c, TRect& r) { PaintTintedStyleFrame(c, TRect(0, 0, 10, 8), F, fsPopup, r); },
       {"AAAAAAAAAd", "A........d", "A........d", "A........d", "A........d", "A........d", "A........d",
        "dddddddddd"}},
  };
  int i = 0;
  for (const TCase& c : cases) {
    TFcSurface s(10, 8, kBack);
    TRect r;
    c.Paint(s.Canvas(), r);
    EXPECT_EQ(map(s), Rows(c.Rows)) << "case " << i++;
  }
}

TEST_F(FcFrames, ControlFrameRoundedCutAndBorderRings) {
  const COLORREF parent = 0x102030, face = 0x405060, border = 0x708090, flatBase = 0x2080C0;
  // PaintControlFrame gets the same base colour and the same 30 below and is expected to adjust
  // the colour before drawing, so the two places must change together.
  const COLORREF flat = COLORREF(AdjustLightness(flatBase, 30));
  struct TCase {
    TFrameStyleEx Outer, Inner;
    Integer BorderWidth;
    // Transparent leaves the cut corners and the second rounded ring unpainted but does not change
    // the result rectangle. Cut leaves out the four corner pixels of the inner frame, as in the
    // row rb.rrrr.br.
    bool Transparent, Cut;
    // The depths add up on every side. Flat outside, a border of 1 and flat inside take 1 + 1 + 1
    // = 3 pixels, which turns 10 x 8 into {3, 3, 7, 5}. A rounded outer frame counts as 2, so with
    // a border of 1 it gives the same rectangle.
    TRect Result;
    std::initializer_list<const char*> Rows;
  };
  const TCase cases[] = {
      // Opaque rounded: the parent's colour in the cut corners, then the face colour.
      {fsFlatRounded, fsNone, 0, false, false, {2, 2, 8, 6},
       {"pprrrrrrpp", "prFFFFFFrp", "rF......Fr", "rF......Fr", "rF......Fr", "rF......Fr", "prFFFFFFrp",
        "pprrrrrrpp"}},
      {fsFlatRounded, fsNone, 0, true, false, {2, 2, 8, 6},
       {"..rrrrrr..", ".r......r.", "r........r", "r........r", "r........r", "r........r", ".r......r.",
        "..rrrrrr.."}},
      // A border makes the second ring the border colour.
      {fsFlatRounded, fsNone, 1, false, false, {3, 3, 7, 5},
       {"pprrrrrrpp", "prbbbbbbrp", "rbbbbbbbbr", "rbb....bbr", "rbb....bbr", "rbbbbbbbbr", "prbbbbbbrp",
        "pprrrrrrpp"}},
      {fsFlat, fsFlat, 1, false, true, {3, 3, 7, 5},
       {"rrrrrrrrrr", "rbbbbbbbbr", "rb.rrrr.br", "rbr....rbr", "rbr....rbr", "rb.rrrr.br", "rbbbbbbbbr",
        "rrrrrrrrrr"}},
      {fsNone, fsFlatBold, 0, false, false, {2, 2, 8, 6},
       {"rrrrrrrrrr", "rrrrrrrrrr", "rr......rr", "rr......rr", "rr......rr", "rr......rr", "rrrrrrrrrr",
        "rrrrrrrrrr"}},
  };
  int i = 0;
  for (const TCase& c : cases) {
    TFcSurface s(10, 8, kBack);
    TRect r;
    PaintControlFrame(s.Canvas(), TRect(0, 0, 10, 8), c.Outer, c.Inner, c.BorderWidth, sdAll, 1,
                      static_cast<TColor>(border), clBtnHighlight, clBtnShadow, static_cast<TColor>(flatBase), 30,
                      static_cast<TColor>(face), static_cast<TColor>(parent), c.Transparent, c.Cut, r);
    EXPECT_EQ(s.Map({{'.', kBack}, {'p', parent}, {'F', face}, {'b', border}, {'r', flat}}), Rows(c.Rows))
        << "case " << i;
    EXPECT_EQ(r, c.Result) << "case " << i++;
  }
  // Bevel rings of the popup and status styles take the given colours, BevelWidth deep.
  TFcSurface s(10, 8, kBack);
  TRect r;
  // Both rings repeat the same colour pair instead of swapping it as a groove does. Row 1 reads
  // eight h and two s: outer left, inner top from x = 1 to 7, then inner right and outer right.
  PaintControlFrame(s.Canvas(), TRect(0, 0, 10, 8), fsPopup, fsNone, 0, sdAll, 2, clNone, 0x0000FF, 0xFF0000,
                    clBtnShadow, 0, clBtnFace, clBtnFace, false, false, r);
  EXPECT_EQ(s.Map({{'.', kBack}, {'h', 0x0000FF}, {'s', 0xFF0000}}),
            Rows({"hhhhhhhhhs", "hhhhhhhhss", "hh......ss", "hh......ss", "hh......ss", "hh......ss", "hsssssssss",
                  "ssssssssss"}));
  EXPECT_EQ(r, TRect(2, 2, 8, 6));
}

TEST_F(FcFrames, RoundedOutlineFocusFrameAndBoxOutline) {
  TFcSurface s(10, 8, kBack);
  TRect r;
  // The left and top lines both start two pixels from their shared corner, and the single pixel at
  // (1, 1) joins them. The other ends run to the edge of the rectangle, because no right or bottom
  // side follows there.
  PaintRoundedOutline(s.Canvas(), TRect(0, 0, 10, 8), clBlack, SideBit(sdLeft) | SideBit(sdTop), r);
  EXPECT_EQ(s.Picture(0), Rows({"..########", ".#........", "#.........", "#.........", "#.........", "#.........",
                                "#.........", "#........."}));
  // A rounded side takes two pixels off the result although its line is one pixel wide, which
  // keeps the content clear of the joining pixel.
  EXPECT_EQ(r, TRect(2, 2, 10, 8));

  TFcSurface f(10, 8, kBack);
  PaintDottedFocusFrame(f.Canvas(), TRect(0, 0, 10, 8), r);
  // Dots sit at odd x on the top and bottom rows and at odd y on the left and right columns, not
  // on one shared checkerboard. The left column reaches (0, 7) and the bottom row starts at (1,
  // 7), so the last row opens with two adjacent dots.
  EXPECT_EQ(f.Picture(0), Rows({".#.#.#.#.#", "#........#", "..........", "#........#", "..........", "#........#",
                                "..........", "##.#.#.#.#"}));
  EXPECT_EQ(r, TRect(1, 1, 9, 7));

  TFcSurface b(6, 5, kBack);
  // Right and bottom are exclusive, so the rectangle ends on column 5 and row 4, the last ones of
  // the 6 x 5 surface. Row 0 and column 0 lie outside it and must stay clear.
  PaintBoxOutline(b.Canvas(), TRect(1, 1, 6, 5), 0xFF, r);
  EXPECT_EQ(b.Picture(0xFF), Rows({"......", ".#####", ".#...#", ".#...#", ".#####"}));
  EXPECT_EQ(r, TRect(2, 2, 5, 4));
}

TEST(FcText, StripAcceleratorsDropsMarkersAndKeepsDoubledOnes) {
  // Markers are read from left to right and a doubled one is consumed as a pair. In &&&F the first
  // two give one &, and the third marks F and is dropped, which leaves &F. A marker with nothing
  // after it is kept, so a& comes back unchanged.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"&&", u"&"},       {u"&File", u"File"}, {u"a&", u"a&"}, {u"&&&F", u"&F"},
      {u"", u""},          {u"Sa&ve &As", u"Save As"},          {u"&", u"&"},
      {u"R&&D && &Co", u"R&D & Co"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(StripAccelerators(in), WideString(out));
}

TEST(FcText, DrawTextOnMeasuresAndRotatedFontsCarryTheAngle) {
  TFcSurface s(120, 40, kBack);
  s.Canvas()->Font()->SetName(u"DejaVu Sans");
  s.Canvas()->Font()->SetSize(8);
  TRect r(0, 0, 120, 40);
  // DT_CALCRECT makes the call fit the rectangle to the text and return the height without
  // drawing. The rectangle starts 40 high at top 0, so its new height must equal the returned
  // value.
  const Integer h = DrawTextOn(s.Canvas(), u"Yy", r, DT_CALCRECT | DT_SINGLELINE);
  // The exact height depends on the font that is found, so only a lower bound is checked.
  EXPECT_GT(h, 5);
  EXPECT_EQ(r.Height(), h);
  EXPECT_EQ(s.At(2, 2), kBack);  // measuring draws nothing

  TFont font;
  font.SetName(u"DejaVu Sans");
  // A negative height asks for the character height rather than the cell height. The sign has to
  // survive into lfHeight below.
  font.SetHeight(-11);
  font.SetStyle({fsBold, fsItalic});
  font.SetPitch(fpFixed);
  // The angle is given in degrees, while LOGFONT counts in tenths of a degree, so 90 becomes 90 *
  // 10 = 900. Only the escapement carries it; the orientation is expected to stay 0.
  HFONT f = CreateRotatedFont(&font, 90);
  ASSERT_NE(f, nullptr);
  LOGFONTW lf{};
  // GetObjectW returns the number of bytes stored and 0 on failure. Stopping here keeps the checks
  // below from reading the zeroed structure as if it described the font.
  ASSERT_GT(GetObjectW(f, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfEscapement, 900);
  EXPECT_EQ(lf.lfOrientation, 0);
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfUnderline, 0);
  // The two lowest bits hold the pitch and the higher ones the font family, so the mask keeps the
  // family from affecting the comparison.
  EXPECT_EQ(lf.lfPitchAndFamily & 3, FIXED_PITCH);
  EXPECT_EQ(WideString(lf.lfFaceName), u"DejaVu Sans");
  // The handle belongs to the caller, separately from the TFont it was built from, so it has to be
  // deleted here.
  DeleteObject(f);
}

}  // namespace

}  // namespace test_fcframes_tests
