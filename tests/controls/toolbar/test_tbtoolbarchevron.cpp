// The chevron of a toolbar on a dock too short for it: which items it
// collects, its popup of exactly those items, a click there running the item
// once, and the glyph it draws.
#include <gtest/gtest.h>

#include "tests/controls/toolbar/tbtest.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/toolbar/tbdock.h"
#include "controls/toolbar/tbpopup.h"
#include "controls/toolbar/tbtoolbar.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/winuser.h"
#include "tests/controls/toolbar/tbpopup_test_util.h"
#include "tests/platform/ui/uitest.h"

namespace test_tbtoolbarchevron_tests {

using gt_uitest::Soon;
using tbpopup_test::PopupOf;

// An item whose viewer measures to a fixed size, apart from fonts.
class TBoxItem : public TTBItem {
 public:
  using TTBItem::TTBItem;
  TTBItemViewer* CreateViewer(TTBView* View, Integer GroupLevel) override;
};

// Its size is the unit of the width sums in the tests below: twelve items need 12 * 20 = 240
// pixels before the toolbar's frame is added. The canvas is ignored, so no font can shift those
// sums.
class TBoxViewer : public TTBItemViewer {
 public:
  using TTBItemViewer::TTBItemViewer;
  void MeasureSize(TCanvas*, Integer& AW, Integer& AH) override {
    AW = 20;
    AH = 20;
  }
};

// Defined outside the class because the body needs TBoxViewer complete.
TTBItemViewer* TBoxItem::CreateViewer(TTBView* View, Integer GroupLevel) {
  return new TBoxViewer(View, this, GroupLevel);
}

// A shown form with one docked toolbar of equal boxes. The click handlers keep a pointer to this
// object, so it must stay where it was constructed. The raw pointers are never deleted here; each
// object gets the form as its constructor argument.
struct TChevronForm {
  std::unique_ptr<TForm> Form{new TForm(nullptr)};
  TTBDock* Dock = nullptr;
  TTBToolbar* Bar = nullptr;
  std::vector<TTBCustomItem*> Items;
  std::vector<std::string> Log;
  explicit TChevronForm(TTBChevronPriorityForNewItems Priority = tbcpHighest, Integer Count = 12) {
    Form->SetBounds(30, 30, 200, 150);
    Form->Show();
    Dock = new TTBDock(Form.get());
    Dock->SetParent(Form.get());
    Bar = new TTBToolbar(Form.get());
    // Set before the loop, since the priority concerns items added from then on.
    Bar->SetChevronPriorityForNewItems(Priority);
    for (Integer i = 0; i < Count; ++i) {
      auto* I = new TBoxItem(Form.get());
      I->SetCaption(u"Item");
      const std::string Name = "item " + std::to_string(i);
      // Logs a second entry if the popup still exists, so comparing Log with a single name checks
      // both that the click ran once and that the popup had gone by then.
      I->OnClick = [this, Name](TObject*) {
        Log.push_back(Name);
        if (PopupOf(Bar->Items())) Log.push_back("popup still shown");
      };
      Bar->Items()->Add(I);
      Items.push_back(I);
    }
    Bar->SetCurrentDock(Dock);
    GtTestActivate(Form->Handle());
    GtTestPump(10);
  }
  TTBItemViewer* Chevron() { return Bar->View()->FindViewer(Bar->ChevronItem()); }
  // Walks Items in the order they were added, so the result can be compared directly with a slice
  // of Items or with the order in the popup. Each item must have a viewer, as the lookup is
  // dereferenced unchecked.
  std::vector<TTBCustomItem*> OffEdge() {
    std::vector<TTBCustomItem*> Out;
    for (TTBCustomItem* I : Items)
      if (Bar->View()->FindViewer(I)->OffEdge) Out.push_back(I);
    return Out;
  }
};

TEST(TbToolbarChevron, ADockTooShortHidesTheLowestPriorityItemsBehindTheChevron) {
  for (auto Priority : {tbcpHighest, tbcpLowest}) {
    SCOPED_TRACE(Priority == tbcpHighest ? "new items highest" : "new items lowest");
    TChevronForm F(Priority);
    // Read from the dock rather than computed from the form's 200 pixels, since the form's borders
    // take part of them.
    const Integer DockW = F.Dock->Width();
    ASSERT_LT(DockW, 12 * 20 + 14) << "the dock must be too short";
    EXPECT_EQ(F.Bar->Width(), DockW) << "shrunk to the dock";
    // Twelve 20-pixel items in the dock's length less the docked frame (14)
    // and the chevron (12).
    const Integer Fit = (DockW - 14 - 12) / 20;
    // With a dock of 184, Fit is (184 - 26) / 20 = 7, the division dropping the partial item, and
    // five are hidden: items 0 to 4 with the highest priority, 7 to 11 with the lowest.
    const std::vector<TTBCustomItem*> Hidden = F.OffEdge();
    ASSERT_EQ(Hidden.size(), size_t(12 - Fit));
    // Each item added last got the highest priority, so the first ones go
    // first; with the lowest, the last ones.
    const std::vector<TTBCustomItem*> Expected =
        Priority == tbcpHighest ? std::vector<TTBCustomItem*>(F.Items.begin(), F.Items.begin() + (12 - Fit))
                                : std::vector<TTBCustomItem*>(F.Items.begin() + Fit, F.Items.end());
    EXPECT_EQ(Hidden, Expected);
    TTBItemViewer* C = F.Chevron();
    ASSERT_NE(C, nullptr);
    EXPECT_TRUE(C->Show);
    EXPECT_TRUE(F.Bar->ChevronItem()->Enabled()) << "it hides commands";
    // View coordinates leave out the frame, so the chevron ends at DockW - 14: for 184 it spans
    // 158 to 170.
    EXPECT_EQ(C->BoundsRect, TRect(DockW - 14 - 12, 0, DockW - 14, 20));
    for (TTBCustomItem* I : F.Items) {
      TTBItemViewer* V = F.Bar->View()->FindViewer(I);
      if (V->Show) {
        EXPECT_LE(V->BoundsRect.Right, DockW - 14 - 12);
      }
    }
    // The smallest useful bar keeps one item beside the frame and the chevron: 46 pixels.
    Integer Min = 0;
    F.Bar->GetMinShrinkSize(Min);
    EXPECT_EQ(Min, 20 + 14 + 12);
  }
  // The chevron's hint and caption.
  TChevronForm F;
  EXPECT_EQ(F.Bar->ChevronHint(), u"More Buttons|");
  EXPECT_EQ(F.Bar->ChevronItem()->Caption(), u"More Buttons");
  // The caption is the part before the bar, with the ampersand doubled so that it shows as a
  // character instead of underlining the D.
  F.Bar->SetChevronHint(u"R&D tools|Tools that do not fit");
  EXPECT_EQ(F.Bar->ChevronItem()->Caption(), u"R&&D tools");
}

TEST(TbToolbarChevron, ADockLongEnoughShowsNoChevron) {
  TChevronForm F(tbcpHighest, 5);
  EXPECT_TRUE(F.OffEdge().empty());
  // The chevron keeps a viewer even when nothing is hidden; only its Show flag is off.
  EXPECT_FALSE(F.Chevron()->Show);
  EXPECT_EQ(F.Bar->Width(), 5 * 20 + 14);
}

TEST(TbToolbarChevron, ItsPopupShowsTheHiddenItemsAndAClickThereRunsTheItemOnce) {
  TChevronForm F;
  // Taken before the click, because choosing an item changes the priorities and with them this
  // set.
  const std::vector<TTBCustomItem*> Hidden = F.OffEdge();
  ASSERT_FALSE(Hidden.empty());
  TTBItemViewer* C = F.Chevron();
  const TPoint At((C->BoundsRect.Left + C->BoundsRect.Right) / 2, 10);
  std::vector<TTBCustomItem*> Shown;
  TTBCustomItem* Target = Hidden.back();
  // Queued before the press below, because that press runs the popup's loop and does not return
  // until the loop ends. The release and the clicks in the popup have to come from inside it.
  Soon([&] {
    GtTestMouse(F.Bar->Handle(), gmaRelease, gmbLeft, At.X, At.Y);
    TTBPopupWindow* W = PopupOf(F.Bar->Items());
    if (!W) {
      ADD_FAILURE() << "no chevron popup";
      // Ends the loop when there is no popup to click, so the test fails instead of hanging.
      PostMessage(nullptr, WM_CANCELMODE, 0, 0);
      return;
    }
    TTBView* V = W->View();
    // The rectangles read below are valid only after layout.
    V->EnsureLayout();
    for (Integer i = 0; i < V->ViewerCount(); ++i)
      if (V->Viewers(i)->Show) Shown.push_back(V->Viewers(i)->Item());
    TTBItemViewer* T = V->FindViewer(Target);
    const TPoint P((T->BoundsRect.Left + T->BoundsRect.Right) / 2, (T->BoundsRect.Top + T->BoundsRect.Bottom) / 2);
    GtTestMouse(W->Handle(), gmaMove, gmbNone, P.X, P.Y);
    GtTestMouse(W->Handle(), gmaPress, gmbLeft, P.X, P.Y);
    GtTestMouse(W->Handle(), gmaRelease, gmbLeft, P.X, P.Y);
    PostMessage(nullptr, WM_CANCELMODE, 0, 0);  // ends a loop that missed the click
  });
  GtTestMouse(F.Bar->Handle(), gmaPress, gmbLeft, At.X, At.Y);
  GtTestPump(20);
  Application->ProcessMessages();
  EXPECT_EQ(Shown, Hidden) << "the popup shows exactly what the toolbar left out";
  // Rebuilds the logged name from the item's index: with items 0 to 4 hidden, the target is "item
  // 4".
  const std::string Name = "item " + std::to_string(
                                         std::find(F.Items.begin(), F.Items.end(), Target) - F.Items.begin());
  EXPECT_EQ(F.Log, std::vector<std::string>{Name}) << "one click, after the popup is gone";
  EXPECT_EQ(PopupOf(F.Bar->Items()), nullptr);
  EXPECT_FALSE(F.Bar->View()->State().Contains(vsModal));
  F.Bar->View()->EnsureLayout();
  EXPECT_FALSE(F.Bar->View()->FindViewer(Target)->OffEdge) << "a chosen item takes the first place in priority";
  // Removes a cancel message that no loop consumed, which could otherwise end a menu loop in a
  // later test.
  MSG Left;
  while (PeekMessage(&Left, nullptr, WM_CANCELMODE, WM_CANCELMODE, PM_REMOVE)) {
  }
}

// The chevron viewer drawn on a face-coloured bitmap: T button text, H
// highlight, S shadow, . face.
std::vector<std::string> PaintChevron(bool Vertical, bool Enabled, bool Pushed) {
  // A single item fits, so the chevron is not shown on the bar; its viewer is painted directly
  // into the bitmap instead.
  TChevronForm F(tbcpHighest, 1);
  F.Bar->ChevronItem()->SetEnabled(Enabled);
  F.Bar->View()->SetOrientation(Vertical ? tbvoVertical : tbvoHorizontal);
  TTBItemViewer* V = F.Chevron();
  const TRect R = Vertical ? TRect(0, 0, 22, 12) : TRect(0, 0, 12, 22);
  TBitmap B;
  B.SetSize(R.Width(), R.Height());
  B.Canvas()->Brush()->SetColor(clBtnFace);
  B.Canvas()->FillRect(R);
  V->Paint(B.Canvas(), R, false, Pushed, false);
  std::vector<std::string> Rows;
  for (Integer Y = 0; Y < R.Height(); ++Y) {
    std::string Row;
    for (Integer X = 0; X < R.Width(); ++X) {
      const COLORREF C = GetPixel(B.Canvas()->Handle(), X, Y);
      // The first match wins where two system colours are equal. An unexpected colour gives '?',
      // which no expected row contains.
      Row += C == GetSysColor(COLOR_BTNTEXT)        ? 'T'
             : C == GetSysColor(COLOR_BTNHIGHLIGHT) ? 'H'
             : C == GetSysColor(COLOR_BTNSHADOW)    ? 'S'
             : C == GetSysColor(COLOR_BTNFACE)      ? '.'
                                                    : '?';
    }
    Rows.push_back(Row);
  }
  return Rows;
}

std::vector<std::string> Rows(std::initializer_list<const char*> L) { return {L.begin(), L.end()}; }

TEST(TbToolbarChevron, TheGlyphPointsAlongTheToolbar) {
  // Rightwards: ">>" at (2, 4), 8 wide and 5 high; rows 4 to 8 of a 12 x 22 button.
  const std::vector<std::string> Right = PaintChevron(false, true, false);
  // Takes rows 2 to 10, so two blank rows on either side of the glyph are checked too.
  EXPECT_EQ(std::vector<std::string>(Right.begin() + 2, Right.begin() + 11),
            Rows({"............",
                  "............",
                  "..TT..TT....",
                  "...TT..TT...",
                  "....TT..TT..",
                  "...TT..TT...",
                  "..TT..TT....",
                  "............",
                  "............"}));
  // Pushed: a sunken outer edge, the glyph one pixel right and down.
  const std::vector<std::string> Pushed = PaintChevron(false, true, true);
  EXPECT_EQ(Pushed[0][5], 'S');
  EXPECT_EQ(Pushed[21][5], 'H');
  // Row 4 of the unpushed glyph, moved one pixel right, between the shadow on the left edge and
  // the highlight on the right.
  EXPECT_EQ(Pushed[5], "S..TT..TT..H");
  EXPECT_EQ(Pushed[7], "S....TT..TTH");
  // Downwards in a vertical toolbar: two "v" at (right - 9, 2), 5 wide, 8 high.
  const std::vector<std::string> Down = PaintChevron(true, true, false);
  EXPECT_EQ(std::vector<std::string>(Down.begin(), Down.begin() + 11),
            Rows({"......................",
                  "......................",
                  ".............T...T....",
                  ".............TT.TT....",
                  "..............TTT.....",
                  "...............T......",
                  ".............T...T....",
                  ".............TT.TT....",
                  "..............TTT.....",
                  "...............T......",
                  "......................"}));
  // Disabled: the highlight one pixel lower under the shadow.
  const std::vector<std::string> Off = PaintChevron(false, false, false);
  EXPECT_EQ(Off[4], "..SS..SS....");
  // The shadow is on top where the two overlap: the highlight of row 4 falls on columns 2, 3, 6
  // and 7, and the shadow of row 5 covers 3 and 7. Row 9 lies below the shadow's last row, so only
  // highlight is left there.
  EXPECT_EQ(Off[5], "..HSS.HSS...");
  EXPECT_EQ(Off[9], "..HH..HH....");
}

}  // namespace test_tbtoolbarchevron_tests
