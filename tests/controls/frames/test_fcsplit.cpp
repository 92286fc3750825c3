// The splitter: pane layout and the position rules, resizing in its three
// modes, the hot spot's look and clicks, and dragging the bar.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "controls/frames/fcsplit.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/messages.h"
#include "platform/ui/testsupport.h"

namespace fcsplit_tests {
namespace {

// Exercises a real splitter by setting properties, resizing it or sending it mouse and key input,
// then reading back the bar's position, the pane rectangles and the painted pixels. TSplitForm
// supplies a shown, activated form with a splitter of the default 200 x 100 size, so most expected
// numbers start from a bar 4 wide at position 100. THotSplit adds margins and a visible hot spot,
// which widens the bar to 7. For the drawing tests the order is fixed: draw the hot spot first,
// then take a TSurface snapshot and read colours from it.
struct TSplitForm {
  std::unique_ptr<TForm> Form{new TForm(nullptr)};
  TFcSplitter* S;
  TSplitForm() {
    Form->SetClientWidth(400);
    Form->SetClientHeight(200);
    Form->Show();
    GtTestActivate(Form->Handle());
    S = new TFcSplitter(Form.get());
    S->SetParent(Form.get());
    S->SetLeft(10);
    S->SetTop(10);
  }
  void Width(Integer W) { S->SetBounds(S->Left(), S->Top(), W, S->Height()); }
};

// Builds its own form instead of using TSplitForm, because the default percentage can be seen only
// before the splitter gets a parent and a window.
TEST(FcSplitter, ANewSplitterKeepsItsPercentUntilTheFirstResize) {
  std::unique_ptr<TForm> form(new TForm(nullptr));
  auto* s = new TFcSplitter(form.get());
  EXPECT_EQ(s->Width(), 200);
  EXPECT_EQ(s->Height(), 100);
  EXPECT_EQ(s->BarRect(), TRect(100, 0, 104, 100));
  EXPECT_EQ(s->Pane1()->BoundsRect(), TRect(0, 0, 100, 100));
  EXPECT_EQ(s->Pane2()->BoundsRect(), TRect(104, 0, 200, 100));
  // Just made, before any resize: the default, not computed from the position.
  EXPECT_EQ(s->Percent(), 50);
  // The first resize (here the size message of its new window; the extent
  // stays 200): base = 200 - 4 div 2 = 198, Round(100 / 198 * 100) = 51.
  s->SetParent(form.get());
  s->HandleNeeded();
  s->SetHeight(150);
  EXPECT_EQ(s->Position(), 100);
  EXPECT_EQ(s->Percent(), 51);
}

TEST(FcSplitter, TheUpperBoundUsesThePanelsFrameWidthForEveryOuterStyle) {
  // Width of each style's frame with BevelWidth 1; the pane area lies two
  // frame widths in on each side, so the bar stops with pane 2 at zero.
  const struct {
    // Max is 200 - 4 for the bar, less four frame widths: a frame of 1 gives 192, a frame of 2
    // gives 188, and no frame leaves 196.
    TFrameStyleEx Style;
    Integer Max;
  } rows[] = {{fsNone, 196},       {fsFlat, 192},  {fsGroove, 188}, {fsBump, 188},
              {fsLowered, 188},    {fsButtonDown, 188}, {fsRaised, 188}, {fsButtonUp, 188},
              {fsStatus, 192},     {fsPopup, 192}, {fsFlatBold, 188}, {fsFlatRounded, 188}};
  for (const auto& r : rows) {
    TSplitForm f;
    f.S->SetBorderOuter(r.Style);
    f.S->SetPosition(1000);
    EXPECT_EQ(f.S->Position(), r.Max) << int(r.Style);
    EXPECT_EQ(f.S->Pane2()->Width(), 0) << int(r.Style);
    EXPECT_EQ(f.S->Pane1()->BoundsRect().Right + 4, f.S->Pane2()->Left()) << int(r.Style);
  }
  TSplitForm f;
  f.S->SetMarginMin(30);
  f.S->SetMarginMax(50);
  f.S->SetPosition(10);
  EXPECT_EQ(f.S->Position(), 30);
  f.S->SetPosition(190);
  EXPECT_EQ(f.S->Position(), 200 - 50 - 4);
  // 180 is cut to 200 - 50 = 150 when it is set. That still lies above the highest position, 200 -
  // 50 - 4 = 146, so SetPosition(0) is raised by the lower bound and then held at 146 by the upper
  // one.
  f.S->SetMarginMin(180);  // both bounds conflict: the upper one wins
  EXPECT_EQ(f.S->MarginMin(), 150);
  f.S->SetPosition(0);
  EXPECT_EQ(f.S->Position(), 146);
}

TEST(FcSplitter, ASmallSplitterNeverGivesAPaneANegativeSize) {
  TSplitForm f;
  f.S->SetMarginMin(10);
  f.S->SetMarginMax(10);
  // Both margins and the bar need 10 + 10 + 4 = 24 pixels, more than any width here, so the bounds
  // conflict in each case, down to an empty splitter.
  for (Integer w : {20, 14, 5, 2, 0}) {
    f.Width(w);
    for (Integer p : {-5, 0, 5, 100}) {
      f.S->SetPosition(p);
      EXPECT_GE(f.S->Position(), 0) << w << " " << p;
      EXPECT_GE(f.S->Pane1()->Width(), 0) << w << " " << p;
      EXPECT_GE(f.S->Pane2()->Width(), 0) << w << " " << p;
    }
  }
}

TEST(FcSplitter, AHiddenPaneLetsTheOtherFillTheAreaAndAnyPositionStand) {
  TSplitForm f;
  f.S->Pane2()->SetVisible(false);
  EXPECT_EQ(f.S->Pane1()->BoundsRect(), TRect(0, 0, 200, 100));
  EXPECT_EQ(f.S->BarRect().Width(), 0);
  // With one pane hidden there is no bar to keep inside the area, so the upper bound of 196 is not
  // applied.
  f.S->SetPosition(1000);
  EXPECT_EQ(f.S->Position(), 1000);
  // Pane 2 comes back before pane 1 goes, so at no time are both hidden.
  f.S->Pane2()->SetVisible(true);
  f.S->Pane1()->SetVisible(false);
  EXPECT_EQ(f.S->Pane2()->BoundsRect(), TRect(0, 0, 200, 100));
}

TEST(FcSplitter, UpperLeftModeReturnsTheBarToTheUsersPlaceWhenThereIsRoomAgain) {
  TSplitForm f;
  // MoveBar sets the place the user chose. The resizes below limit only the current position (100
  // - 4 = 96, 120 - 4 = 116) and leave that place at 150, so it can be restored once it fits.
  f.S->MoveBar(150);
  f.Width(100);  // shrinks below the place: pushed to the upper bound
  EXPECT_EQ(f.S->Position(), 96);
  f.Width(120);
  EXPECT_EQ(f.S->Position(), 116);
  f.Width(300);
  EXPECT_EQ(f.S->Position(), 150);
}

TEST(FcSplitter, PercentModeKeepsTheBarAtItsShareOfTheBase) {
  TSplitForm f;
  // Setting a percentage also turns percent mode on. From then on the percentage is the fixed
  // value, and each resize works the position out anew from the base, the extent less half the bar
  // width.
  f.S->SetPercent(25);
  EXPECT_TRUE(f.S->UsePercent());
  EXPECT_EQ(f.S->Position(), 50);  // Round(0.25 * 198) = Round(49.5), halves to even
  f.Width(400);
  EXPECT_EQ(f.S->Position(), 100);  // Round(0.25 * 398) = Round(99.5)
  EXPECT_EQ(f.S->Percent(), 25);
  f.S->SetPercentMin(30);  // margin in pixels follows: Round(0.3 * 398) = 119
  EXPECT_EQ(f.S->MarginMin(), 119);
  f.Width(100);  // Round(0.25 * 98) = 24, below the new margin Round(0.3 * 98) = 29
  EXPECT_EQ(f.S->Position(), 29);
}

TEST(FcSplitter, LowerRightModeKeepsTheDistanceFromTheTrailingEdge) {
  TSplitForm f;
  f.S->SetMarginMax(10);
  f.S->SetFixedPane(fpLowerRight);
  f.S->MoveBar(150);
  // In this mode the preferred position counts from the trailing edge to the start of the bar: 200
  // - 150 = 50, of which the bar takes 4 and pane 2 gets 46.
  EXPECT_EQ(f.S->PreferredPosition(), 50);
  f.Width(300);
  EXPECT_EQ(f.S->Position(), 250);
  f.Width(40);  // smaller than the distance: pane 1 gives way entirely
  EXPECT_EQ(f.S->Position(), 0);
  // The 50 survived the narrow width, where 40 - 50 was limited to 0, so the bar returns to 300 -
  // 50.
  f.Width(300);
  EXPECT_EQ(f.S->Position(), 250);
  f.Width(500);
  EXPECT_EQ(f.S->Position(), 450);
}

TEST(FcSplitter, OrientationAndBarStylesLayOutAndWidenTheBar) {
  TSplitForm f;
  // A new splitter starts at 50 %, so going through 49 makes the next call a change of value.
  f.S->SetPercent(49);
  f.S->SetPercent(50);
  EXPECT_EQ(f.S->Position(), 99);
  // The orientation names the direction in which the panes follow each other, not that of the bar:
  // vertical stacks them, and the extent becomes the height of 100.
  f.S->SetOrientation(orVertical);
  EXPECT_EQ(f.S->Position(), 49);  // Round(0.5 * 98)
  EXPECT_EQ(f.S->Pane1()->BoundsRect(), TRect(0, 0, 200, 49));
  EXPECT_EQ(f.S->BarRect(), TRect(0, 49, 200, 53));
  EXPECT_EQ(f.S->Pane2()->BoundsRect(), TRect(0, 53, 200, 100));
  f.S->SetSplitterStyle(ssGroove);
  EXPECT_EQ(f.S->SplitterWidth(), 6);
  f.S->SetHotSpotVisible(true);
  EXPECT_EQ(f.S->SplitterWidth(), 7);
  EXPECT_EQ(f.S->BarRect(), TRect(0, 49, 200, 56));
  // 40 % of the bar's 200 pixels, centred: 100 - 40 to 100 + 40.
  EXPECT_EQ(f.S->HotSpotRect(), TRect(60, 49, 140, 56));
  // Pane data is numbered like the panes themselves: 2 belongs to Pane2, and 3 is already out of
  // range.
  EXPECT_THROW(f.S->GetPaneData(3), ERangeError);
  EXPECT_EQ(f.S->GetPaneData(2)->Pane(), f.S->Pane2());
}

TEST(FcSplitter, AClickOnAnEmptyPaneReachesTheWindowBeneath) {
  TSplitForm f;
  std::vector<TPoint> downs;
  f.S->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer X, Integer Y) { downs.push_back({X, Y}); };
  // HTTRANSPARENT makes Windows offer the mouse message to the window beneath, here the splitter.
  // It receives its own coordinates: x = 5 on pane 2 is 104 + 5 = 109.
  EXPECT_EQ(f.S->Pane1()->Perform(WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  GtTestPump(10);
  GtTestClick(f.S->Pane2()->Handle(), gmbLeft, 5, 7);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0], TPoint(109, 7));
  // Where a graphic control lies on the pane, the click is that control's.
  auto* bar = new TFcProgressBar(f.Form.get());
  // A graphic control has no window of its own and gets its mouse events through its parent, so
  // here the pane has to keep the click instead of letting it through.
  bar->SetParent(f.S->Pane2());
  bar->SetBounds(0, 0, 40, 20);
  Integer barDowns = 0;
  bar->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) { ++barDowns; };
  GtTestPump(10);
  GtTestClick(f.S->Pane2()->Handle(), gmbLeft, 5, 7);
  EXPECT_EQ(barDowns, 1);
  EXPECT_EQ(downs.size(), 1u);
}

// The form as it shows, children and the ghost bar's overlay included.
std::vector<uint32_t> FormPixels(TForm* F) {
  std::vector<uint32_t> px;
  Integer w = 0, h = 0;
  GtTestGrab(F->Handle(), px, w, h);
  return px;
}

TEST(FcSplitter, DraggingTheBarMovesItByTheMouseTravelAndEscapeCancels) {
  for (bool live : {false, true}) {
    TSplitForm f;
    f.S->SetRealTimeDrag(live);
    GtTestPump(10);
    const HWND w = f.S->Handle();
    // The press lands one pixel inside the bar, and that offset is kept: 30 pixels of travel end
    // at 130, not at the mouse's 131. Without real-time dragging the position stays at 100 until
    // the release.
    GtTestMouse(w, gmaPress, gmbLeft, 101, 50);
    GtTestMouse(w, gmaMove, gmbLeft, 121, 50);
    GtTestMouse(w, gmaMove, gmbLeft, 131, 52);
    EXPECT_EQ(f.S->Position(), live ? 130 : 100) << live;
    GtTestMouse(w, gmaRelease, gmbLeft, 131, 52);
    EXPECT_EQ(f.S->Position(), 130) << live;
    EXPECT_FALSE(f.S->Dragging());
  }
  TSplitForm f;
  GtTestPump(10);
  const std::vector<uint32_t> before = FormPixels(f.Form.get());
  const HWND w = f.S->Handle();
  GtTestMouse(w, gmaPress, gmbLeft, 102, 50);
  GtTestMouse(w, gmaMove, gmbLeft, 132, 50);
  EXPECT_NE(FormPixels(f.Form.get()), before);  // the ghost shows
  GtTestKey(w, true, VK_ESCAPE);
  EXPECT_FALSE(f.S->Dragging());
  EXPECT_EQ(FormPixels(f.Form.get()), before);  // and is gone again
  // The button is still down after Escape, so its release must not be taken as the end of a drag.
  GtTestMouse(w, gmaRelease, gmbLeft, 132, 50);
  EXPECT_EQ(f.S->Position(), 100);
}

TEST(FcSplitter, ARefusedChangeKeepsTheGhostAtTheLastAcceptedPlace) {
  TSplitForm f;
  // The press at 101 is one pixel into the bar, so the moves ask for 110, which is allowed, and
  // 140, which is refused. The release at the refused place falls back to 110.
  f.S->OnChanging = [](TObject*, Integer NewPos, bool& Allow) { Allow = NewPos <= 120; };
  GtTestPump(10);
  const HWND w = f.S->Handle();
  GtTestMouse(w, gmaPress, gmbLeft, 101, 50);
  GtTestMouse(w, gmaMove, gmbLeft, 111, 50);
  GtTestMouse(w, gmaMove, gmbLeft, 141, 50);
  GtTestMouse(w, gmaRelease, gmbLeft, 141, 50);
  EXPECT_EQ(f.S->Position(), 110);
}

// With margins of 70 and a bar 7 wide, the bar can normally stand from 70 to 200 - 70 - 7 = 123.
// The click handler captures this, so the object has to stay where it was built while events can
// still arrive.
struct THotSplit : TSplitForm {
  Integer Clicks = 0;
  THotSplit(THotSpotDirection D, bool IgnoreMargins) {
    S->SetMarginMin(70);
    S->SetMarginMax(70);
    S->SetHotSpotVisible(true);
    S->SetHotSpotDirection(D);
    S->SetHotSpotIgnoreMargins(IgnoreMargins);
    S->OnHotSpotClick = [this](TObject*) { ++Clicks; };
    GtTestPump(10);
  }
  void Click(Integer X, Integer Y) { GtTestClick(S->Handle(), gmbLeft, X, Y); }
};

TEST(FcSplitter, HotSpotClicksCloseToTheHalfClickedAndReopenToTheOldPlace) {
  {
    THotSplit h(hsdBoth, true);
    EXPECT_EQ(h.S->HotSpotRect(), TRect(100, 30, 107, 70));
    h.Click(103, 35);  // first half: pane 1 collapses, margins ignored
    EXPECT_TRUE(h.S->HotSpotClosedToMin());
    EXPECT_EQ(h.S->Position(), 0);
    // The hot spot moves with the bar, so the click that reopens it goes to x = 3; below, with the
    // bar stopped at 70, it goes to 73.
    h.Click(3, 35);
    EXPECT_FALSE(h.S->HotSpotClosed());
    EXPECT_EQ(h.S->Position(), 100);
    h.Click(103, 60);  // second half: pane 2 collapses
    EXPECT_TRUE(h.S->HotSpotClosedToMax());
    // 193 is 200 less the bar's 7 pixels, which leaves pane 2 with no width.
    EXPECT_EQ(h.S->Position(), 193);
    // Closing and reopening each raise the event once.
    EXPECT_EQ(h.Clicks, 3);
  }
  {
    THotSplit h(hsdBoth, false);
    h.Click(103, 35);
    EXPECT_EQ(h.S->Position(), 70);  // stops at the margin
    h.Click(73, 35);
    EXPECT_EQ(h.S->Position(), 100);
    h.Click(103, 60);
    EXPECT_EQ(h.S->Position(), 123);
  }
  {
    THotSplit h(hsdMax, true);
    h.Click(103, 35);  // one direction only, whichever half
    EXPECT_EQ(h.S->Position(), 193);
  }
}

TEST(FcSplitter, APressOnTheHotSpotThatMovesTheBarDragsInsteadOfToggling) {
  {
    THotSplit h(hsdMin, true);
    const HWND w = h.S->Handle();
    GtTestMouse(w, gmaPress, gmbLeft, 103, 35);
    GtTestMouse(w, gmaMove, gmbLeft, 113, 35);
    GtTestMouse(w, gmaRelease, gmbLeft, 113, 35);
    EXPECT_EQ(h.S->Position(), 110);
    EXPECT_FALSE(h.S->HotSpotClosed());
    EXPECT_EQ(h.Clicks, 0);
  }
  {
    THotSplit h(hsdMin, true);
    // LockBar stops dragging but not the hot spot, whose click still closes pane 1.
    h.S->SetLockBar(true);
    const HWND w = h.S->Handle();
    GtTestMouse(w, gmaPress, gmbLeft, 101, 10);  // the bar off the hot spot: locked
    GtTestMouse(w, gmaMove, gmbLeft, 121, 10);
    GtTestMouse(w, gmaRelease, gmbLeft, 121, 10);
    EXPECT_EQ(h.S->Position(), 100);
    GtTestMouse(w, gmaPress, gmbLeft, 103, 35);
    GtTestMouse(w, gmaMove, gmbLeft, 104, 36);  // inside the hot spot still
    GtTestMouse(w, gmaRelease, gmbLeft, 104, 36);
    EXPECT_TRUE(h.S->HotSpotClosedToMin());
    EXPECT_EQ(h.S->Position(), 0);
    EXPECT_EQ(h.Clicks, 1);
  }
}

// ColorToRGB resolves system colours such as clHighlight, so that they can be compared with
// painted pixels.
COLORREF Rgb(TColor C) { return static_cast<COLORREF>(ColorToRGB(C)) & 0xFFFFFF; }

// The pixels are copied once, in the constructor, so later drawing does not show in an existing
// TSurface. At() turns 0x00RRGGBB into a COLORREF and needs X below W and Y below H.
struct TSurface {
  std::vector<uint32_t> Px;
  Integer W = 0, H = 0;
  explicit TSurface(TFcSplitter* S) { GtTestSurface(S->Handle(), Px, W, H); }
  COLORREF At(Integer X, Integer Y) const {
    const uint32_t v = Px[size_t(Y) * W + X];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
};

TEST(FcSplitter, HotSpotDotsRunEveryThreePixelsFromFifteenAndClearTheCentre) {
  // A vertical bar: the hot spot is 7 x 40 at (100, 30); its length 40 gives
  // (40 - 32) div 3 + 1 = 3 dots at 45, 48 and 51.
  const struct {
    THotSpotDirection Direction;
    // With hsdBoth only the dot at 45 remains in this stretch; those at 48 and 51 give way to the
    // centre, which has a shadow-coloured pixel at y = 50.
    const char* Column;  // x = 103, y = 42 .. 57
  } rows[] = {{hsdMin, "...D..D..D......"}, {hsdMax, "...D..D..D......"}, {hsdBoth, "...D....F......."}};
  for (const auto& r : rows) {
    THotSplit h(r.Direction, true);
    h.S->DrawHotSpot(false, TPoint(0, 0));
    TSurface s(h.S);
    std::string col;
    for (Integer y = 42; y < 58; ++y) {
      const COLORREF c = s.At(103, y);
      // Any unexpected colour becomes '?', so a failure shows the place in the column where the
      // drawing differs.
      col += c == Rgb(clHighlight) ? 'D' : c == Rgb(clBtnShadow) ? 'F' : c == Rgb(clBtnFace) ? '.' : '?';
    }
    EXPECT_EQ(col, r.Column) << int(r.Direction);
  }
  // A hot spot shorter than 32 pixels has no dots.
  THotSplit h(hsdMin, true);
  h.S->SetHeight(70);  // hot spot 28 long
  h.S->DrawHotSpot(false, TPoint(0, 0));
  TSurface s(h.S);
  // The 11 pixels left out at each end hold the arrows, which use the same highlight colour; 28 -
  // 22 leaves the 6 middle rows.
  for (Integer y = h.S->HotSpotRect().Top + 11; y < h.S->HotSpotRect().Bottom - 11; ++y)
    EXPECT_NE(s.At(103, y), Rgb(clHighlight)) << y;
}

// In each row the arrows show where the next click takes the bar: toward the side that would
// close, or back from the side that is closed. Only an open hsdBoth has two different arrows, one
// for each half.
TEST(FcSplitter, HotSpotArrowsPointAsTheTableSays) {
  // Per orientation, direction and state: whether the first and the second
  // arrow point to the minimum (up or left).
  enum TState { Open, ClosedMin, ClosedMax };
  const struct {
    THotSpotDirection Direction;
    TState State;
    bool First, Second;
  } rows[] = {{hsdMin, Open, true, true},         {hsdMin, ClosedMin, false, false},
              {hsdMax, Open, false, false},       {hsdMax, ClosedMax, true, true},
              {hsdBoth, Open, true, false},       {hsdBoth, ClosedMin, false, false},
              {hsdBoth, ClosedMax, true, true}};
  for (TOrientation o : {orHorizontal, orVertical}) {
    for (const auto& r : rows) {
      THotSplit h(r.Direction, true);
      // The fixture's margins of 70 would push the bar away from 40, and in the vertical case they
      // do not even fit into the height of 100.
      h.S->SetMarginMin(0);
      h.S->SetMarginMax(0);
      h.S->SetOrientation(o);
      h.S->SetPosition(40);
      const TRect hs0 = h.S->HotSpotRect();
      if (r.State != Open) {
        // The half clicked matters for hsdBoth, where it decides which pane closes. The hot spot's
        // length runs along x when the orientation is vertical and along y otherwise.
        const bool firstHalf = r.State == ClosedMin;
        const Integer x = o == orVertical ? (firstHalf ? hs0.Left + 2 : hs0.Right - 2) : hs0.Left + 3;
        const Integer y = o == orVertical ? hs0.Top + 3 : (firstHalf ? hs0.Top + 2 : hs0.Bottom - 2);
        h.Click(x, y);
        ASSERT_TRUE(h.S->HotSpotClosed());
      }
      h.S->DrawHotSpot(false, TPoint(0, 0));
      // Closing moved the bar, so the rectangle taken before the click no longer applies.
      const TRect hs = h.S->HotSpotRect();
      TSurface s(h.S);
      const COLORREF dot = Rgb(clHighlight);
      const Integer cx = hs.Left + hs.Width() / 2, cy = hs.Top + hs.Height() / 2;
      // An arrow toward the minimum has its wide end on the far side.
      auto towardMin = [&](Integer A, Integer B) {
        // Two pixels off the arrow's axis only the wide end is lit. Asking for one lit and one
        // unlit pixel rejects a missing arrow as well as a filled block.
        if (o == orVertical) return s.At(A - 2, B + 1) == dot && s.At(A - 2, B - 1) != dot;
        return s.At(A + 1, B - 2) == dot && s.At(A - 1, B - 2) != dot;
      };
      auto towardMax = [&](Integer A, Integer B) {
        if (o == orVertical) return s.At(A - 2, B - 1) == dot && s.At(A - 2, B + 1) != dot;
        return s.At(A - 1, B - 2) == dot && s.At(A + 1, B - 2) != dot;
      };
      const TPoint a1 = o == orVertical ? TPoint(hs.Left + 8, cy) : TPoint(cx, hs.Top + 8);
      const TPoint a2 = o == orVertical ? TPoint(hs.Right - 8, cy) : TPoint(cx, hs.Bottom - 8);
      // A false entry is tested for the opposite arrow, not just for the absence of the first one.
      EXPECT_TRUE(r.First ? towardMin(a1.X, a1.Y) : towardMax(a1.X, a1.Y)) << int(o) << int(r.Direction) << r.State;
      EXPECT_TRUE(r.Second ? towardMin(a2.X, a2.Y) : towardMax(a2.X, a2.Y)) << int(o) << int(r.Direction) << r.State;
    }
  }
}

}  // namespace
}  // namespace fcsplit_tests
