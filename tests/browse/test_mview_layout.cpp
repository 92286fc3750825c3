// Cell layout, view origin, refresh and scroll bars of the thumbnail grid.
#include <gtest/gtest.h>

#include <cmath>

#include "browse/ziduzuvmview.h"
#include "platform/ui/windows/winuser.h"
#include "tests/browse/mview_test_util.h"

namespace test_mview_layout {

using mview_test::GridTest;

// A cell is 100 pixels with a gap of 4, so the pitch is 104. Ten cells and the closing gap make 10
// * 104 + 4 = 1044 across, and one row makes 108 down.
TEST_F(GridTest, DefaultLayoutPutsAllCellsInOneRow) {
  auto* g = MakeGrid(300, 200, 10);
  for (Integer i = 0; i < 10; ++i) {
    EXPECT_EQ(g->GetImageLeft(i), 4 + 104 * i);
    EXPECT_EQ(g->GetImageTop(i), 4);
    EXPECT_EQ(g->GetImageRow(i), 0);
    EXPECT_EQ(g->GetImageCol(i), i);
  }
  EXPECT_EQ(g->ExtentWidth(), 1044);
  EXPECT_EQ(g->ExtentHeight(), 108);
}

struct ColumnsCase {
  Integer ClientW;
  Integer Columns;  // 0: one row
};

TEST_F(GridTest, GridWidthMinusOneFitsTheClient) {
  // The column count is (width - 4) / 104 rounded down: 330 gives 3 and 108 just fits 1. At 107
  // and 50 not even one column fits, and the cells fall back to a single row.
  const ColumnsCase cases[] = {{330, 3}, {50, 0}, {108, 1}, {107, 0}};
  for (const ColumnsCase& c : cases) {
    SCOPED_TRACE(c.ClientW);
    auto* g = MakeGrid(c.ClientW, 2000, 10);
    g->SetScrollBars(ssNone);
    g->SetGridWidth(-1);
    for (Integer i = 0; i < 10; ++i) {
      EXPECT_EQ(g->GetImageRow(i), c.Columns ? i / c.Columns : 0);
      EXPECT_EQ(g->GetImageCol(i), c.Columns ? i % c.Columns : i);
    }
    if (c.Columns) {
      // The arguments are row, then column: with 3 columns this is slot 7. With 1 column it is 3,
      // so the column is not checked against the grid width.
      EXPECT_EQ(g->CellIndex(2, 1), 2 * c.Columns + 1);
    }
    delete g;
  }
}

// Enough slots to need the vertical bar: the bar narrows the client, and the
// cells are laid out again for the narrower client, so that every column
// shows whole and a click finds the slot drawn under it.
TEST_F(GridTest, GridWidthMinusOneLaysOutAgainWhenTheBarNarrowsTheClient) {
  auto* g = MakeGrid(640, 440, 0);
  g->SetGridWidth(-1);
  g->LockPaint();  // one refresh for all: laid out first for the client without the bar
  // Without a bar, 640 pixels hold 6 columns, and 40 slots then need 7 rows or 732 pixels, more
  // than the height of 440. The bar appears and leaves less than the 628 pixels that 6 columns
  // take.
  for (Integer i = 0; i < 40; ++i) g->InsertImage(i);
  g->UnlockPaint();
  ASSERT_LT(g->ClientWidth(), 628) << "the vertical bar takes its place";
  const Integer columns = (g->ClientWidth() - 4) / 104;
  for (Integer i = 0; i < 40; ++i) {
    EXPECT_EQ(g->GetImageCol(i), i % columns) << i;
    EXPECT_LE(g->GetImageLeft(i) + 100, g->ClientWidth()) << i;
  }
  // In a stale layout of 6 columns these slots would share column 1; with 5 columns they lie in
  // columns 1, 2 and 3, so a mix-up of the two layouts shows.
  for (const Integer i : {1, 7, 13}) {
    const Integer x = g->GetImageLeft(i) + 50, y = g->GetImageTop(i) + 50;
    EXPECT_EQ(g->ImageAtPos(x, y), i);
    GtTestClick(g->Handle(), gmbLeft, x, y);
    GtTestPump(5);
    EXPECT_EQ(g->SelectedImage(), i);
  }
}

TEST_F(GridTest, SingleModePutsEverySlotAtTheOrigin) {
  auto* g = MakeGrid(300, 200, 5);
  // Set first to show that single mode ignores the columns; the extent is then one cell and its
  // gap, whatever the slot count.
  g->SetGridWidth(2);
  g->SetDisplayMode(mdSingle);
  for (Integer i = 0; i < 5; ++i) {
    EXPECT_EQ(g->GetImageLeft(i), 0);
    EXPECT_EQ(g->GetImageTop(i), 0);
  }
  EXPECT_EQ(g->ExtentWidth(), 104);
  EXPECT_EQ(g->ExtentHeight(), 104);
}

TEST_F(GridTest, ScrollBarsScaleTheExtentTo16Bits) {
  auto* g = MakeGrid(300, 200, 10);  // extent 1044 x 108: only a horizontal bar
  const Integer cw = g->ClientWidth();
  Integer mx, my;
  g->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 1044 - cw);
  EXPECT_EQ(my, std::max(108 - g->ClientHeight(), 0));
  // Pixels per bar unit. The client width and the largest origin add up to the extent, so this is
  // 1043 / 65536, about 0.0159, and an origin of 300 pixels stands at bar position 18850.
  const double f = (double(cw) + mx - 1) / 65536.0;
  EXPECT_DOUBLE_EQ(g->HorizontalScale(), f);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(g->Handle(), SB_HORZ, &si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 65535);
  EXPECT_EQ(si.nPage, static_cast<UINT>(std::trunc(cw / f)));
  g->SetViewX(300);
  EXPECT_EQ(g->ViewX(), 300);
  EXPECT_EQ(GetScrollPos(g->Handle(), SB_HORZ), static_cast<Integer>(std::trunc(300 / f)));
  g->SetViewX(100000);
  EXPECT_EQ(g->ViewX(), mx);
  g->SetViewXY(-5, -5);
  EXPECT_EQ(g->ViewX(), 0);
  EXPECT_EQ(g->ViewY(), 0);
}

TEST_F(GridTest, ScrollMessagesMoveTheOrigin) {
  auto* g = MakeGrid(300, 200, 10);
  Integer changes = 0;
  g->OnViewChange = [&](TObject*, Integer) { ++changes; };
  Integer mx, my;
  g->GetMaxViewXY(mx, my);
  struct Step {
    WORD Code, Pos;
    Integer Expected;
  };
  const double f = g->HorizontalScale();
  // The steps build on one another, so their order matters: a line is one cell pitch, a page the
  // client width. Thumb positions are in bar units and are scaled to pixels: 1000 gives 15 and
  // 2000 gives 31.
  const Step steps[] = {
      {SB_LINEDOWN, 0, 104},
      {SB_PAGEDOWN, 0, 104 + g->ClientWidth()},
      {SB_LINEUP, 0, g->ClientWidth()},
      {SB_TOP, 0, 0},
      {SB_BOTTOM, 0, mx},
      {SB_THUMBPOSITION, 1000, static_cast<Integer>(std::trunc(1000 * f))},
      {SB_THUMBTRACK, 2000, static_cast<Integer>(std::trunc(2000 * f))},
      {SB_ENDSCROLL, 0, static_cast<Integer>(std::trunc(2000 * f))},
  };
  Integer n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Code);
    SendMessage(g->Handle(), WM_HSCROLL, MAKEWPARAM(s.Code, s.Pos), 0);
    EXPECT_EQ(g->ViewX(), s.Expected);
    // One event for each message, even for SB_ENDSCROLL, which leaves the origin where it was.
    EXPECT_EQ(changes, ++n);
  }
  g->HorizontalScrollBarParams()->LineStep = 7;
  SendMessage(g->Handle(), WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(g->ViewX(), steps[7].Expected + 7);
  // Dragging the thumb while tracking is off changes nothing and says nothing.
  g->HorizontalScrollBarParams()->Tracking = false;
  const Integer before = g->ViewX(), events = changes;
  SendMessage(g->Handle(), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 10), 0);
  EXPECT_EQ(g->ViewX(), before);
  EXPECT_EQ(changes, events);
  // A program's origin change fires no event.
  g->SetViewX(0);
  EXPECT_EQ(changes, events);
}

TEST_F(GridTest, AShrinkingExtentMovesTheOriginBack) {
  auto* g = MakeGrid(300, 200, 10);
  Integer changes = 0;
  g->OnViewChange = [&](TObject*, Integer) { ++changes; };
  Integer mx, my;
  g->GetMaxViewXY(mx, my);
  g->SetViewX(mx);
  // Deleting from the end keeps the remaining indices valid. Five slots leave an extent of 524, so
  // the old origin lies past the new maximum and is pulled back to it.
  for (Integer i = 0; i < 5; ++i) g->DeleteImage(9 - i);
  EXPECT_EQ(g->ViewX(), 5 * 104 + 4 - g->ClientWidth());
  EXPECT_EQ(changes, 0) << "a program's change fires nothing";
  // The same inside user input (a mouse move handled by the grid) fires it.
  g->SetViewX(10000);
  // The view stands at its right end, so each removal shortens the extent by 104 and pushes the
  // origin back: two removals, two events. Slot 4 goes before 3 so that both indices still exist.
  g->OnMouseMove = [&](TObject*, TShiftState, Integer, Integer) {
    g->DeleteImage(4);
    g->DeleteImage(3);
  };
  GtTestMouse(g->Handle(), gmaMove, gmbNone, 10, 10);
  GtTestPumpUntil([&] { return g->GetImageCount() == 3; }, 2000);
  EXPECT_EQ(g->GetImageCount(), 3);
  EXPECT_EQ(g->ViewX(), 3 * 104 + 4 - g->ClientWidth());
  EXPECT_EQ(changes, 2) << "once for each removal that moved it";
}

TEST_F(GridTest, RefreshWaitsForThePaintLock) {
  auto* g = MakeGrid(300, 200, 0);
  g->LockPaint();
  for (Integer i = 0; i < 4; ++i) g->InsertImage(i);
  EXPECT_EQ(g->GetImageLeft(3), 0) << "not laid out while locked";
  // The result is the number of locks still held; reaching 0 runs the refresh that was put off.
  EXPECT_EQ(g->UnlockPaint(), 0);
  EXPECT_EQ(g->GetImageLeft(3), 4 + 3 * 104);
  EXPECT_EQ(g->UnlockPaint(), 0) << "never below 0";
}

TEST_F(GridTest, VisibilityOfCells) {
  auto* g = MakeGrid(300, 300, 10);
  g->SetScrollBars(ssNone);
  g->SetGridWidth(2);
  EXPECT_EQ(g->GetImageVisibility(0), 2);
  EXPECT_EQ(g->GetImageVisibility(4), 1);  // top 212, bottom 312: partly
  // Row 3 starts at 316, below the client height of 300, so nothing of slot 6 shows.
  EXPECT_EQ(g->GetImageVisibility(6), 0);
  EXPECT_EQ(g->GetImageVisibility(-1), 0);
  EXPECT_TRUE(g->IsImageVisible(4));
  EXPECT_FALSE(g->IsImageVisible(6));
}

}  // namespace test_mview_layout
