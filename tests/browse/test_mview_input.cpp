// Selection by clicks, drags and keys, scrolling by drag and wheel, the
// event gate, and playing the slots as frames.
#include <gtest/gtest.h>

#include "browse/ziduzuvmview.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/ui/windows/winuser.h"
#include "tests/browse/mview_test_util.h"

namespace test_mview_input {

using mview_test::GridTest;
using mview_test::SolidBitmap;

// Centre of slot i's cell in client coordinates.
TPoint CellCentre(TZiduzUvMView* G, Integer i) {
  // Cell positions count from the origin of the whole extent, so the view origin is taken off;
  // otherwise a click in a scrolled grid would land on another slot.
  return TPoint(G->GetImageLeft(i) - G->ViewX() + G->ThumbWidth() / 2,
                G->GetImageTop(i) - G->ViewY() + G->ThumbHeight() / 2);
}

// Keeps the grid's own selection order, which the Ctrl-click test compares as it stands; tests
// that care about the set alone sort the result first.
std::vector<Integer> Selection(TZiduzUvMView* G) {
  std::vector<Integer> r;
  for (Integer k = 0; k < G->GetSelectedImageCount(); ++k) r.push_back(G->GetSelectedImageAt(k));
  return r;
}

// Pumps after the click so that the grid has handled it before the caller checks the state. Slot i
// must be in view, as nothing here scrolls to it.
void Click(TZiduzUvMView* G, Integer i, Cardinal Mods = 0) {
  const TPoint p = CellCentre(G, i);
  GtTestClick(G->Handle(), gmbLeft, p.X, p.Y, Mods);
  GtTestPump(5);
}

TEST_F(GridTest, ClicksSelectAndProgramsStaySilent) {
  auto* g = MakeGrid(900, 500, 12);
  g->SetGridWidth(4);
  Integer selects = 0;
  g->OnImageSelect = [&](TObject*, Integer) { ++selects; };
  g->SelectImage(3);
  EXPECT_EQ(g->SelectedImage(), 3);
  EXPECT_EQ(selects, 0) << "a program's selection fires nothing";
  Click(g, 5);
  EXPECT_EQ(g->SelectedImage(), 5);
  EXPECT_EQ(selects, 1) << "a click fires once";
  // MouseInteract [] selects nothing.
  g->SetMouseInteract(TIEMMouseInteract{});
  Click(g, 1);
  EXPECT_EQ(g->SelectedImage(), 5);
}

struct MultiCase {
  const char* Why;
  bool Region;
  std::vector<Integer> Expected;
};

TEST_F(GridTest, ShiftClicksSelectRanges) {
  // With 4 columns, slot 2 is row 0, column 2 and slot 6 is row 1, column 2. The linear range runs
  // through the indices 2 to 6; the region is the rectangle between the two cells, here one column
  // wide, which leaves 2 and 6.
  const MultiCase cases[] = {{"linear", false, {2, 3, 4, 5, 6}}, {"region", true, {2, 6}}};
  for (const MultiCase& c : cases) {
    SCOPED_TRACE(c.Why);
    auto* g = MakeGrid(900, 500, 12);
    g->SetGridWidth(4);
    g->SetEnableMultiSelect(true);
    if (c.Region) g->SetMultiSelectionOptions(TIEMultiSelectionOptions{iemoRegion});
    Click(g, 2);
    Click(g, 6, gmkShift);
    auto sel = Selection(g);
    std::sort(sel.begin(), sel.end());
    EXPECT_EQ(sel, c.Expected);
    EXPECT_EQ(g->SelectedImage(), 6);
    delete g;
  }
}

TEST_F(GridTest, CtrlAndPlainClicksOnSelectedSlots) {
  auto* g = MakeGrid(900, 500, 12);
  g->SetGridWidth(4);
  g->SetEnableMultiSelect(true);
  Click(g, 1);
  Click(g, 2, gmkCtrl);
  Click(g, 3, gmkCtrl);
  EXPECT_EQ(Selection(g), (std::vector<Integer>{1, 2, 3}));
  // Slot 2 is already selected, so Ctrl takes it out. The next Ctrl-click puts it back, so that
  // three slots are selected when the plain click comes.
  Click(g, 2, gmkCtrl);
  EXPECT_EQ(Selection(g), (std::vector<Integer>{1, 3}));
  EXPECT_EQ(g->SelectedImage(), -1) << "no current slot after a Ctrl-click removed one";
  Click(g, 2, gmkCtrl);
  Click(g, 3);
  EXPECT_EQ(Selection(g), (std::vector<Integer>{3})) << "a plain click on one of three leaves only it";
}

TEST_F(GridTest, DraggingSelectsFromThePressedSlot) {
  auto* g = MakeGrid(900, 500, 12);
  g->SetGridWidth(6);
  g->SetEnableMultiSelect(true);
  const TPoint a = CellCentre(g, 1), b = CellCentre(g, 4), c = CellCentre(g, 2);
  GtTestMouse(g->Handle(), gmaPress, gmbLeft, a.X, a.Y);
  GtTestMouse(g->Handle(), gmaMove, gmbLeft, b.X, b.Y);
  GtTestPump(5);
  auto sel = Selection(g);
  std::sort(sel.begin(), sel.end());
  EXPECT_EQ(sel, (std::vector<Integer>{1, 2, 3, 4}));
  // The range is worked out again from the pressed slot 1 to the slot under the pointer, so moving
  // back to slot 2 must drop 3 and 4.
  GtTestMouse(g->Handle(), gmaMove, gmbLeft, c.X, c.Y);
  GtTestMouse(g->Handle(), gmaRelease, gmbLeft, c.X, c.Y);
  GtTestPump(5);
  sel = Selection(g);
  std::sort(sel.begin(), sel.end());
  EXPECT_EQ(sel, (std::vector<Integer>{1, 2}));
}

TEST_F(GridTest, DragAndWheelScroll) {
  auto* g = MakeGrid(300, 250, 40);
  g->SetGridWidth(2);
  // With mmiScroll alone, a drag moves the view and leaves the selection at -1. The 40 slots in 2
  // columns make 20 rows, 2084 pixels high, so there is room to scroll.
  g->SetMouseInteract(TIEMMouseInteract{mmiScroll});
  Integer changes = 0;
  g->OnViewChange = [&](TObject*, Integer) { ++changes; };
  GtTestMouse(g->Handle(), gmaPress, gmbLeft, 100, 200);
  GtTestMouse(g->Handle(), gmaMove, gmbLeft, 100, 130);
  GtTestMouse(g->Handle(), gmaRelease, gmbLeft, 100, 130);
  GtTestPump(5);
  EXPECT_EQ(g->ViewY(), 70) << "by the pointer's path";
  EXPECT_EQ(g->SelectedImage(), -1);
  EXPECT_GT(changes, 0);
  // One wheel notch is 120. The negative one moves the view down by a cell pitch of 104 pixels,
  // the positive one back up.
  GtTestWheel(g->Handle(), 50, 50, -120);
  GtTestPump(5);
  EXPECT_EQ(g->ViewY(), 70 + 104);
  GtTestWheel(g->Handle(), 50, 50, 120);
  GtTestPump(5);
  EXPECT_EQ(g->ViewY(), 70);
}

TEST_F(GridTest, KeysMoveTheSelection) {
  struct Case {
    WORD Key;
    Integer Expected;
  };
  // Nothing is selected at first, so the index starts at -1. Down adds the 5 columns and gives 4,
  // Right adds 1 and gives 0; Left and Up would fall below 0 and leave no selection.
  const Case cases[] = {{VK_DOWN, 4}, {VK_RIGHT, 0}, {VK_LEFT, -1}, {VK_UP, -1}, {VK_PRIOR, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    auto* g = MakeGrid(900, 500, 20);
    g->SetGridWidth(5);
    g->SetFocus();
    GtTestPump(5);
    GtTestKey(g->Handle(), true, c.Key);
    GtTestKey(g->Handle(), false, c.Key);
    GtTestPump(5);
    EXPECT_EQ(g->SelectedImage(), c.Expected);
    // The answer 1 claims the key for the grid, so that it is not used to move the focus between
    // controls.
    EXPECT_EQ(SendMessage(g->Handle(), CM_WANTSPECIALKEY, c.Key, 0), 1);
    delete g;
  }
}

TEST_F(GridTest, PlayingShowsEachFrameForItsDelay) {
  auto* g = MakeGrid(300, 200, 4);
  const Integer delays[] = {0, 50, 100, 20};
  for (Integer i = 0; i < 4; ++i) g->SetImageDelay(i, delays[i]);
  g->SelectImage(2);
  std::vector<UINT> armed;
  std::vector<Integer> frames;
  Integer handlers = 0;
  // Stands in for the timer: the test records the requested delays and calls PlayStep itself, so
  // the result does not hang on real time.
  g->SetArmTimerProc([&](UINT Ms) { armed.push_back(Ms); });
  g->OnPlayFrame = [&](TObject*, Integer i) { frames.push_back(i); };
  g->AddBitmapChangeHandler([&](TObject*, bool) { ++handlers; });
  g->SetPlaying(true);
  EXPECT_EQ(g->DisplayMode(), mdSingle);
  // Starting to play already showed frame 0 and armed its delay, so four steps make five entries:
  // 1, 2, 3, then round to 0. Slot 0 has a delay of 0, which is armed as 10.
  for (Integer k = 0; k < 4; ++k) g->PlayStep();
  EXPECT_EQ(frames, (std::vector<Integer>{0, 1, 2, 3, 0}));
  EXPECT_EQ(armed, (std::vector<UINT>{10, 50, 100, 20, 10}));
  EXPECT_GT(handlers, 0);
  g->SelectImage(1);
  EXPECT_EQ(g->SelectedImage(), -1) << "no selection while playing";
  g->SetDisplayMode(mdGrid);
  EXPECT_EQ(g->DisplayMode(), mdSingle) << "only remembered";
  g->SetPlaying(false);
  EXPECT_EQ(g->DisplayMode(), mdGrid);
  EXPECT_EQ(g->SelectedImage(), 2);
  // The grid tells its handlers once more as it goes: it must go while the
  // counter the handler writes still exists.
  delete g;
  // No slots: nothing, not even the single display mode; and it can start
  // again later and stop back into the grid it was.
  auto* empty = MakeGrid(300, 200, 0);
  empty->SetPlaying(true);
  EXPECT_FALSE(empty->Playing());
  EXPECT_EQ(empty->DisplayMode(), mdGrid);
  empty->InsertImage(0);
  empty->SetArmTimerProc([&](UINT) {});
  empty->SetPlaying(true);
  EXPECT_TRUE(empty->Playing());
  EXPECT_EQ(empty->DisplayMode(), mdSingle);
  empty->SetPlaying(false);
  EXPECT_EQ(empty->DisplayMode(), mdGrid);
}

TEST_F(GridTest, ProcessorEditsSurviveSelectionChanges) {
  auto* g = MakeGrid(600, 200, 5);
  for (Integer i = 0; i < 5; ++i) {
    auto b = SolidBitmap(20, 20, 10, 20, 30);
    g->SetImage(i, b.get());
  }
  g->SelectImage(3);
  TZiduzUvProc* proc = g->GetZiduzUvProc();
  ASSERT_NE(proc, nullptr);
  proc->Negative();
  // Leaving slot 3 and coming back shows that the edit was kept with the slot and not just in the
  // bitmap being worked on.
  g->SelectImage(4);
  g->SelectImage(3);
  TIEBitmap* b = g->GetIEBitmap();
  ASSERT_NE(b, nullptr);
  TRGB c;
  b->GetPixelAsRGB(5, 5, c);
  // TRGB lists blue first: the fill 10, 20, 30 reads as {30, 20, 10}, and its negative is 255 less
  // each value, {225, 235, 245}.
  EXPECT_EQ(c, (TRGB{225, 235, 245}));
  b = g->GetImageBitmap(4);
  b->GetPixelAsRGB(5, 5, c);
  EXPECT_EQ(c, (TRGB{30, 20, 10})) << "slot 4 untouched";
  g->ImageList()->ReleaseBitmap(b, false);
}

}  // namespace test_mview_input
