// Layout of views with items of known sizes: what shows, where it goes,
// wrapping, the chevron, scrolling of tall popups and mirroring of vertical
// toolbars; and, over random item lists, that shown items never overlap.
#include <gtest/gtest.h>

#include "tests/controls/toolbar/tbtest.h"

#include <string>
#include <vector>

#include "controls/toolbar/tbview.h"
#include "tests/support/lcg.h"

namespace test_tblayout_tests {

namespace {

// An item whose viewer measures to a fixed size, so that the layout is
// tested apart from fonts.
class TSizedItem : public TTBItem {
 public:
  // W and H stay public so that a test can resize an item between two layouts; the wrapping test
  // does this.
  TSizedItem(TComponent* AOwner, Integer AW, Integer AH) : TTBItem(AOwner), W(AW), H(AH) {}
  Integer W, H;
  TTBItemViewer* CreateViewer(TTBView* View, Integer GroupLevel) override;
};

class TSizedViewer : public TTBItemViewer {
 public:
  using TTBItemViewer::TTBItemViewer;
  // Reads the size from the item at each call, so a changed W or H counts in the next layout
  // without rebuilding the viewers. The cast holds because only TSizedItem creates this viewer,
  // passing itself as the item.
  void MeasureSize(TCanvas*, Integer& AW, Integer& AH) override {
    auto* I = static_cast<TSizedItem*>(Item());
    AW = I->W;
    AH = I->H;
  }
};

TTBItemViewer* TSizedItem::CreateViewer(TTBView* View, Integer GroupLevel) {
  return new TSizedViewer(View, this, GroupLevel);
}

class TTestView : public TTBView {
 public:
  // The viewers are built here, in the derived constructor's body: while the base constructor
  // runs, a virtual call would not reach ChevronItem() below, and FChevron would not be set yet. A
  // chevron gets a viewer after those of the items.
  TTestView(TTBCustomItem* Root, bool IsToolbar, TTBCustomItem* AChevron = nullptr, Integer APPI = 96)
      : TTBView(nullptr, nullptr, Root, nullptr, IsToolbar, false, true), FChevron(AChevron), FPPI(APPI) {
    RebuildViewers();
  }
  TTBCustomItem* ChevronItem() override { return FChevron; }
  // A fixed value keeps the expected pixels independent of the screen the tests run on.
  Integer ScreenPixelsPerInch() const override { return FPPI; }

 private:
  TTBCustomItem* FChevron;
  Integer FPPI;
};

// Owner must be declared before Root, whose initialiser takes its address. Tests declare the view
// after the fixture, so the view is destroyed first, while its items still exist.
struct TFixture {
  TComponent Owner{nullptr};
  TTBCustomItem* Root = new TTBRootItem(&Owner);
  // The caption is empty by default because a caption can raise an item above its given height, as
  // the caption cases show.
  TSizedItem* Add(Integer W, Integer H, const char* Caption = "") {
    auto* I = new TSizedItem(&Owner, W, H);
    I->SetCaption(W_(Caption));
    Root->Add(I);
    return I;
  }
  TTBCustomItem* Sep() {
    auto* S = new TTBSeparatorItem(&Owner);
    Root->Add(S);
    return S;
  }
  static WideString W_(const char* S) { return Utf8ToWide(S); }
};

struct TResult {
  TPoint Base, Total;
  Integer Lines = 0;
};
TResult Layout(TTBView& V, Integer Orientation, Integer Wrap, Integer ChevronOffset = 0, Integer ChevronSize = 0) {
  TResult R;
  V.ComputeLayout(true, Orientation, Wrap, ChevronOffset, ChevronSize, R.Base, R.Total, R.Lines);
  return R;
}

// The order is that of the viewers, not of their places on screen, which matters where vertical
// toolbars are mirrored.
std::vector<TRect> ShownRects(const TTBView& V) {
  std::vector<TRect> L;
  for (Integer I = 0; I < V.ViewerCount(); ++I)
    if (V.Viewers(I)->Show) L.push_back(V.Viewers(I)->BoundsRect);
  return L;
}

TEST(TbLayout, EmptyViewsAndCaptionHeights) {
  {
    TFixture F;
    // The only item is hidden, so the expected 23 by 22 is the size of a toolbar with nothing to
    // show.
    F.Add(30, 10)->SetVisible(false);
    TTestView V(F.Root, true);
    const TResult R = Layout(V, tbvoHorizontal, 0);
    EXPECT_EQ(R.Base, TPoint(23, 22));
    EXPECT_EQ(R.Total, TPoint(23, 22));
  }
  // Each item is 13 high. A caption raises it in horizontal and floating views, while a vertical
  // view or an empty caption leaves 13. The height does not simply grow with the resolution: 20 at
  // 96, 22 at 120 and 20 again at 144.
  struct {
    Integer PPI, Orientation;
    const char* Caption;
    Integer Height;
  } Cases[] = {
      {96, tbvoHorizontal, "x", 20}, {120, tbvoHorizontal, "x", 22}, {144, tbvoHorizontal, "x", 20},
      {120, tbvoVertical, "x", 13},  {96, tbvoHorizontal, "", 13},   {96, tbvoFloating, "x", 20},
  };
  for (const auto& C : Cases) {
    TFixture F;
    F.Add(30, 13, C.Caption);
    TTestView V(F.Root, true, nullptr, C.PPI);
    Layout(V, C.Orientation, 0);
    EXPECT_EQ(V.Viewers(0)->BoundsRect.Height(), C.Height) << C.PPI << " " << C.Orientation << " " << C.Caption;
  }
}

TEST(TbLayout, SeparatorsNeverLeadTrailOrDouble) {
  TFixture F;
  F.Sep();
  F.Add(20, 20);
  F.Sep();
  F.Sep();
  F.Add(20, 20)->SetVisible(false);
  F.Sep();
  F.Add(20, 20);
  F.Sep();
  TTestView V(F.Root, true);
  Layout(V, tbvoHorizontal, 0);
  std::string Shown;
  for (Integer I = 0; I < V.ViewerCount(); ++I) Shown += V.Viewers(I)->Show ? '1' : '0';
  // Viewers 2, 3 and 5 are separators with only a hidden item among them, so they count as one run
  // and just the first shows. Viewers 0 and 7 would lead and trail.
  EXPECT_EQ(Shown, "01100010");
  EXPECT_EQ(V.Viewers(2)->BoundsRect, TRect(20, 0, 26, 20));  // stretched across the line
}

TEST(TbLayout, ChevronKeepsWhatFitsBeforeIt) {
  TFixture F;
  for (Integer I = 0; I < 10; ++I) F.Add(23, 22);
  auto* Chevron = new TTBItem(&F.Owner);
  TTestView V(F.Root, true, Chevron);
  // The chevron takes 13 of the 100 pixels, leaving 87: three items need 69, a fourth would need
  // 92. Base still reports all ten items, 230 wide.
  const TResult R = Layout(V, tbvoHorizontal, 0, 100, 13);
  for (Integer I = 0; I < 10; ++I) {
    EXPECT_EQ(V.Viewers(I)->Show, I < 3) << I;
    EXPECT_EQ(V.Viewers(I)->OffEdge, I >= 3) << I;
  }
  EXPECT_EQ(V.Viewers(10)->BoundsRect, TRect(87, 0, 100, 22));
  EXPECT_TRUE(V.Viewers(10)->Show);
  EXPECT_TRUE(Chevron->Enabled());
  EXPECT_EQ(R.Base, TPoint(230, 22));
  EXPECT_EQ(R.Total, TPoint(69, 22));

  // Items that gained priority stay; the least important go first.
  V.GivePriority(V.Viewers(8));
  // There is still room for only three items, so showing viewer 8 costs viewer 2 its place.
  Layout(V, tbvoHorizontal, 0, 100, 13);
  EXPECT_TRUE(V.Viewers(8)->Show);
  EXPECT_FALSE(V.Viewers(2)->Show);
}

TEST(TbLayout, WrappingBreaksLinesAndTurnsSeparatorsIntoDividers) {
  TFixture F;
  for (Integer I = 0; I < 4; ++I) F.Add(40, 22);
  F.Sep();
  F.Add(40, 22);
  TTestView V(F.Root, true);
  // Two items fill 80 of 100 pixels, so the third wraps. The separator would fit after the fourth,
  // but the item behind it would end at 126; the separator therefore becomes a divider 6 high over
  // the full wrap length. The divider is not counted in Lines.
  const TResult R = Layout(V, tbvoHorizontal, 100);
  EXPECT_EQ(ShownRects(V), (std::vector<TRect>{{0, 0, 40, 22},
                                               {40, 0, 80, 22},
                                               {0, 22, 40, 44},
                                               {40, 22, 80, 44},
                                               {0, 44, 100, 50},
                                               {0, 50, 40, 72}}));
  EXPECT_EQ(R.Total, TPoint(100, 72));
  EXPECT_EQ(R.Lines, 3);
  EXPECT_TRUE(V.Viewers(4)->State & tbvsLineBreak);

  // A separator that may not break stays in its line when what follows it fits.
  F.Root->Items(4)->SetItemStyle(TTBItemStyle(F.Root->Items(4)->ItemStyle()).Include(tisNoLineBreak));
  // Now 80 + 6 + 10 = 96 fits within 100.
  static_cast<TSizedItem*>(F.Root->Items(5))->W = 10;
  Layout(V, tbvoHorizontal, 100);
  EXPECT_FALSE(V.Viewers(4)->State & tbvsLineBreak);
  EXPECT_EQ(V.Viewers(4)->BoundsRect, TRect(80, 22, 86, 44));
}

TEST(TbLayout, TallPopupsScrollAndClip) {
  TFixture F;
  for (Integer I = 0; I < 30; ++I) F.Add(50 + I, 20);
  TTestView V(F.Root, false);
  V.SetMaxHeight(300);
  // The thirty items are 600 high in a popup limited to 300. Item 13 ends at 280 and shows; item
  // 14 would end at 300, in the down arrow's space.
  const TResult R = Layout(V, tbvoHorizontal, 0);
  EXPECT_EQ(R.Total.Y, 300);
  EXPECT_FALSE(V.ShowUpArrow());
  EXPECT_TRUE(V.ShowDownArrow());
  for (Integer I = 0; I < 30; ++I) {
    EXPECT_EQ(V.Viewers(I)->Show, I < 14) << I;  // bottoms past 281 are hidden
    EXPECT_EQ(V.Viewers(I)->Clipped, I >= 14) << I;
    EXPECT_EQ(V.Viewers(I)->BoundsRect.Width(), 79) << I;  // all as wide as the widest
  }
  V.SetScrollOffset(1000);  // limited to the range
  Layout(V, tbvoHorizontal, 0);
  // The range ends at 600 - 300 = 300, which moves item 15 from top 300 to 0 and item 16 to 20.
  EXPECT_EQ(V.ScrollOffset(), 300);
  EXPECT_TRUE(V.ShowUpArrow());
  EXPECT_FALSE(V.ShowDownArrow());
  EXPECT_FALSE(V.Viewers(15)->Show);  // top 0 is under the up arrow
  EXPECT_TRUE(V.Viewers(16)->Show);
  EXPECT_EQ(V.Viewers(16)->BoundsRect.Top, 20);
}

TEST(TbLayout, VerticalMirroringAndRightAlignment) {
  {
    TFixture F;
    for (Integer I = 0; I < 3; ++I) F.Add(22, 23);
    TTestView V(F.Root, true);
    const TResult R = Layout(V, tbvoVertical, 50);
    EXPECT_EQ(R.Total, TPoint(44, 50));
    // Two items take 46 of the 50 pixels, so the third starts a new column. Columns run from right
    // to left: the first lies at 22 to 44, the second at 0 to 22.
    EXPECT_EQ(ShownRects(V), (std::vector<TRect>{{22, 0, 44, 23}, {22, 23, 44, 46}, {0, 0, 22, 23}}));
  }
  {
    TFixture F;
    for (Integer I = 0; I < 4; ++I) F.Add(40, 22);
    F.Root->Items(3)->SetItemStyle(TTBItemStyle(F.Root->Items(3)->ItemStyle()).Include(tisRightAlign));
    TTestView V(F.Root, true);
    Layout(V, tbvoHorizontal, 100);
    EXPECT_EQ(V.Viewers(2)->BoundsRect, TRect(0, 22, 40, 44));
    EXPECT_EQ(V.Viewers(3)->BoundsRect, TRect(60, 22, 100, 44));  // ends at the wrap length
  }
}

TEST(TbLayout, ShownViewersNeverOverlapAndStayInside) {
  // The fixed seed repeats the same lists on each run, so a reported round can be replayed.
  gt_test::Lcg Rng(1234);
  for (Integer Round = 0; Round < 200; ++Round) {
    TFixture F;
    const Integer N = 1 + Rng.Next() % 20;
    for (Integer I = 0; I < N; ++I) {
      if (Rng.Next() % 5 == 0) {
        F.Sep();
        continue;
      }
      TSizedItem* It = F.Add(5 + Rng.Next() % 50, 5 + Rng.Next() % 25);
      if (Rng.Next() % 6 == 0) It->SetVisible(false);
      if (Rng.Next() % 8 == 0) It->SetItemStyle(TTBItemStyle(It->ItemStyle()).Include(tisRightAlign));
    }
    const bool Toolbar = Rng.Next() % 3 != 0;
    const Integer Orientation = Toolbar ? static_cast<Integer>(Rng.Next() % 3) : tbvoHorizontal;
    // Items may be up to 54 wide and the wrap length as short as 30, so some items can exceed it;
    // they must still lie within Total.
    const Integer Wrap = Toolbar && Rng.Next() % 2 ? 30 + static_cast<Integer>(Rng.Next() % 150) : 0;
    TTestView V(F.Root, Toolbar);
    const TResult R = Layout(V, Orientation, Wrap);
    const std::vector<TRect> Rects = ShownRects(V);
    for (size_t A = 0; A < Rects.size(); ++A) {
      TRect Common;
      EXPECT_TRUE(Rects[A].Left >= 0 && Rects[A].Top >= 0 && Rects[A].Right <= R.Total.X &&
                  Rects[A].Bottom <= R.Total.Y)
          << "round " << Round << " viewer " << A;
      // Starting at A + 1 checks each pair once. Neighbours that merely share an edge have an
      // empty intersection and pass.
      for (size_t B = A + 1; B < Rects.size(); ++B)
        EXPECT_FALSE(IntersectRect(Common, Rects[A], Rects[B])) << "round " << Round << " " << A << "/" << B;
    }
  }
}

}  // namespace

}  // namespace test_tblayout_tests
