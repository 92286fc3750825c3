// Drag and drop into the file list and the folder tree: where dropped files
// go, what effect the drop takes and what is reported; drops the target or
// the handler refuses change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "platform/shell/shelldrop.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/wait.h"

namespace shelldrag_tests {

using namespace shelllist_fixture;

// Drives drops into a shell list and a shell tree without a mouse, by calling the controls'
// drop-target methods or posting test drags, then checks the disk, the answered effect and the
// reports. DragTo plays a whole drag on either control, and the handler made by Recorder turns the
// control's operation event into TReport entries in Reports, which tests compare or count. The
// list tests come first; TreeDrag reuses the same folders and helpers with a tree rooted at the
// shown folder. Timing tests call the drag methods themselves, because they need pauses between
// the moves.
struct TReport {
  TNsShellOperations Ops;
  std::vector<std::string> Files;
  std::string Destination;
  // Memberwise, so one EXPECT_EQ covers operation, files and destination together; the order of
  // the files counts too.
  bool operator==(const TReport&) const = default;
};

class ShellDrag : public TShellListTest {
 protected:
  // Filled only while a control's OnOperation is set to Recorder(). It grows over a test unless
  // the test clears it, so a count includes earlier drops.
  std::vector<TReport> Reports;
  // The handler captures this fixture, so it must not be called after the fixture is gone. A null
  // file list is recorded as no files.
  TOnOperation Recorder() {
    return [this](TObject*, TNsShellOperations Ops, TStringList* Files, const WideString& Dest) {
      TReport r{Ops, {}, N(Dest)};
      for (Integer i = 0; Files && i < Files->Count(); ++i) r.Files.push_back(N(Files->Strings(i)));
      Reports.push_back(r);
    };
  }
  // The source folder lies beside the shown one, so a file dropped from src always changes folder.
  void SetUp() override {
    TShellListTest::SetUp();
    T.Dir("src");
    T.Dir("shown");
    T.Dir("shown/sub");
    T.File("shown/here.txt");
  }
  // Enters, moves to Point (client) and drops; the drop's result and effect.
  template <class C>
  HRESULT DragTo(C* Control, const std::vector<std::string>& Rel, TPoint Client, DWORD Keys, DWORD* Effect,
                 DWORD MidKeys = ~0u) {
    // Rel holds paths relative to the test folder. The calls below keep the order of a real drag:
    // enter, over, perhaps a second over with other keys, drop.
    std::vector<WideString> names;
    for (const auto& r : Rel) names.push_back(T.WPath(r));
    IDataObject* data = GtCreateFileDataObject(names);
    const TPoint screen = Control->ClientToScreen(Client);
    // The effect goes both ways: the allowed effects go in and the chosen one comes out. It is
    // therefore filled again before the next call, or the last answer would narrow what the
    // control may choose.
    DWORD e = 7;
    Control->DragEnter(data, Keys, screen, &e);
    e = 7;
    Control->DragOver(Keys, screen, &e);
    // The default ~0u means that the keys stay as they were. Otherwise the drop is made with the
    // new keys too, as if they were still held.
    if (MidKeys != ~0u) {
      e = 7;
      EXPECT_EQ(Control->DragOver(MidKeys, screen, &e), S_OK);
      Keys = MidKeys;
    }
    *Effect = 7;
    // Returned and not checked here, since callers also expect refusals.
    const HRESULT r = Control->Drop(data, Keys, screen, Effect);
    data->Release();
    return r;
  }
  static TPoint Middle(const TRect& R) { return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2); }
  // The caption must match exactly; null when no item has it.
  TListItem* ItemNamed(TNsShellList* List, const std::string& Name) {
    for (Integer i = 0; i < List->Items()->Count(); ++i)
      if (N(List->Items()->Item(i)->Caption()) == Name) return List->Items()->Item(i);
    return nullptr;
  }
};

// Each case drags a fresh file, f0.txt to f5.txt, so the result of one drop cannot pass for that
// of the next. For example, f2.txt dropped on "sub" with Shift must end as shown/sub/f2.txt with a
// move effect.
TEST_F(ShellDrag, DropsIntoTheListGoWhereThePointerIs) {
  struct {
    const char* Target;  // an item's name, or "" for the background
    DWORD Keys;
    TNsCopyMode Mode;
    DWORD Effect;
    TNsShellOperations Ops;
    // Relative to the test folder and ending in a slash, so that the file name can be appended;
    // empty for the test folder itself.
    const char* LandsIn;
  } cases[] = {
      {"", 0, cmDefault, DROPEFFECT_MOVE, sopMove | sopDrop, "shown/"},
      {"", MK_CONTROL, cmDefault, DROPEFFECT_COPY, sopCopy | sopDrop, "shown/"},
      {"sub", MK_SHIFT, cmDefault, DROPEFFECT_MOVE, sopMove | sopDrop, "shown/sub/"},
      {"sub", 0, cmCopy, DROPEFFECT_COPY, sopCopy | sopDrop, "shown/sub/"},
      {"", 0, cmLink, DROPEFFECT_LINK, sopDrop, "shown/"},
      // The parent entry takes files into the folder above the shown one.
      {" .. ", MK_SHIFT, cmDefault, DROPEFFECT_MOVE, sopMove | sopDrop, ""},
  };
  TNsShellList* list = MakeList();
  // Without this the list would have no " .. " item for the last case to aim at.
  list->SetShowParentFolder(true);
  list->SetAutomaticRefresh(false);
  list->OnOperation = Recorder();
  Integer n = 0;
  for (const auto& c : cases) {
    const std::string file = "f" + std::to_string(n++) + ".txt";
    T.File("src/" + file);
    list->SetPath(T.WPath("shown"));
    list->SetCopyMode(c.Mode);
    // Leaves only this case's report for the size check below.
    Reports.clear();
    // An item is hit at its middle; the fixed point lies in the empty area away from the few
    // items.
    const TPoint at = *c.Target ? Middle(ItemNamed(list, c.Target)->DisplayRect(drBounds)) : TPoint(400, 280);
    DWORD effect = 0;
    EXPECT_EQ(DragTo(list, {"src/" + file}, at, c.Keys, &effect), S_OK) << file;
    EXPECT_EQ(effect, c.Effect) << file;
    const std::string dest = T.Path(c.LandsIn);
    EXPECT_TRUE(PathExists(W(dest + file)) || FileExists(W(dest + file))) << file;
    ASSERT_EQ(Reports.size(), 1u) << file;
    EXPECT_EQ(Reports[0].Ops, c.Ops) << file;
    // The report names the files where they came from, not where they landed.
    EXPECT_EQ(Reports[0].Files, std::vector<std::string>{T.Path("src/" + file)}) << file;
    // The destination is reported without a closing slash for a drop on an item, but with one for
    // the background, so the slash is added only for items before comparing.
    EXPECT_EQ(Reports[0].Destination + (*c.Target ? "/" : ""), dest) << file;
  }
}

// The refusals answer differently: a veto by the handler returns S_OK with no effect, while moving
// a file onto its own folder returns E_FAIL. Neither may produce a report.
TEST_F(ShellDrag, ARefusedOrVetoedDropChangesNothing) {
  T.File("src/stay.txt");
  TNsShellList* list = MakeList();
  list->SetPath(T.WPath("shown"));
  list->OnOperation = Recorder();
  // Starts as null, so the check after the drop also proves that the handler ran and got the item
  // under the pointer.
  TObject* target = nullptr;
  std::vector<std::string> offered;
  list->OnBeforeShellDrop = [&](TObject*, TObject* Target, TStringList* Files, bool& Execute, Integer) {
    target = Target;
    for (Integer i = 0; i < Files->Count(); ++i) offered.push_back(N(Files->Strings(i)));
    Execute = false;
  };
  DWORD effect = 7;
  EXPECT_EQ(DragTo(list, {"src/stay.txt"}, Middle(ItemNamed(list, "sub")->DisplayRect(drBounds)), 0, &effect), S_OK);
  EXPECT_EQ(target, ItemNamed(list, "sub"));
  EXPECT_EQ(offered, std::vector<std::string>{T.Path("src/stay.txt")});
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_TRUE(FileExists(T.WPath("src/stay.txt")));
  EXPECT_TRUE(Reports.empty());
  // A file already in the shown folder moved onto the background: refused.
  list->OnBeforeShellDrop = nullptr;
  EXPECT_EQ(DragTo(list, {"shown/here.txt"}, TPoint(400, 280), 0, &effect), E_FAIL);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_TRUE(Reports.empty());
  // A read-only list takes nothing while dragging over it.
  list->SetReadOnly(true);
  IDataObject* data = GtCreateFileDataObject({T.WPath("src/stay.txt")});
  DWORD e = 7;
  list->DragEnter(data, 0, list->ClientToScreen(TPoint(400, 280)), &e);
  e = 7;
  list->DragOver(0, list->ClientToScreen(TPoint(400, 280)), &e);
  EXPECT_EQ(e, DROPEFFECT_NONE);
  // Ends the drag without a drop, before the data object is released.
  list->DragLeave();
  data->Release();
}

TEST_F(ShellDrag, DroppedFilesAreSelectedWhenTheyShow) {
  T.File("src/new one.txt");
  TNsShellList* list = MakeList();
  list->SetPath(T.WPath("shown"));
  // From another program, as the desktop's drag brings it.
  const std::string uris = "file://" + T.Path("src/new%20one.txt") + "\r\n";
  // Client coordinates here, passed on with the window handle, unlike the screen points that
  // DragTo hands to the control.
  const TPoint at(400, 280);
  EXPECT_NE(GtTestDragFiles(list->Handle(), gdsEnter, at.X, at.Y, uris, DROPEFFECT_COPY | DROPEFFECT_MOVE, 0), 0u);
  EXPECT_NE(GtTestDragFiles(list->Handle(), gdsMove, at.X, at.Y, uris, DROPEFFECT_COPY | DROPEFFECT_MOVE, 0), 0u);
  EXPECT_EQ(GtTestDragFiles(list->Handle(), gdsDrop, at.X, at.Y, uris, DROPEFFECT_COPY | DROPEFFECT_MOVE, 0),
            DROPEFFECT_MOVE);
  // The %20 of the address must have become a space in the file name.
  EXPECT_TRUE(FileExists(T.WPath("shown/new one.txt")));
  ASSERT_TRUE(GtTestPumpUntil([&] { return Selected(list) == std::vector<std::string>{"new one.txt"}; },
                              gt_test::kWaitMs))
      << ::testing::PrintToString(Selected(list)) << ::testing::PrintToString(Captions(list));
}

// Dragging near an edge scrolls the list by one line: within 25 pixels of
// the left or right side sideways, within 20 of the top or bottom up or down,
// at most once every 100 ms.
TEST_F(ShellDrag, HoveringNearAnEdgeScrollsOneLineAtATenthOfASecond) {
  // Three-digit numbers from 100 to 179 keep the names the same length, and 80 rows are more than
  // the list can show, so it can scroll down.
  for (Integer i = 0; i < 80; ++i) T.File("shown/file " + std::to_string(100 + i) + ".txt");
  T.File("src/dragged.txt");
  TNsShellList* list = MakeList();
  list->SetPath(T.WPath("shown"));
  // Wider than the list, so that there is something to scroll sideways.
  list->Columns()->Items(0)->SetWidth(1200);
  GtTestPump(20);
  const HWND h = list->Handle();
  auto pos = [h](Integer Bar) {
    SCROLLINFO si;
    si.fMask = SIF_POS;
    EXPECT_TRUE(GetScrollInfo(h, Bar, &si));
    return Integer(si.nPos);
  };
  // Away from the ends of both bars, and the size of one line on each.
  for (Integer i = 0; i < 5; ++i) {
    // A case moves two lines at most, so five lines leave room towards the start of both bars.
    SendMessage(h, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessage(h, WM_HSCROLL, SB_LINERIGHT, 0);
  }
  const Integer v0 = pos(SB_VERT), h0 = pos(SB_HORZ);
  SendMessage(h, WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessage(h, WM_HSCROLL, SB_LINERIGHT, 0);
  // The size of a line is measured, not assumed, as the bars may count in other units than lines.
  // The step is then taken back, so v0 and h0 stay the starting point of all cases.
  const Integer vLine = pos(SB_VERT) - v0, hLine = pos(SB_HORZ) - h0;
  SendMessage(h, WM_VSCROLL, SB_LINEUP, 0);
  SendMessage(h, WM_HSCROLL, SB_LINELEFT, 0);
  auto info = [h](Integer Bar) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(h, Bar, &si);
    return ::testing::Message() << si.nMin << ".." << si.nMax << " page " << si.nPage << " at " << si.nPos;
  };
  // With a line size of zero the position checks below would pass even if nothing scrolled.
  ASSERT_GT(vLine, 0) << info(SB_VERT);
  ASSERT_GT(hLine, 0) << info(SB_HORZ);
  ASSERT_EQ(pos(SB_VERT), v0);
  ASSERT_EQ(pos(SB_HORZ), h0);
  const TRect r = list->ClientRect();
  const Integer cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  // The points come in pairs on both sides of a border: 19 pixels from the bottom scrolls, 21 does
  // not. The last one lies in a corner and must scroll both ways at once.
  const struct {
    TPoint At;
    Integer DX, DY;  // lines
  } cases[] = {
      {{cx, r.Bottom - 19}, 0, 1},  {{cx, r.Bottom - 21}, 0, 0}, {{cx, r.Top + 19}, 0, -1},
      {{cx, r.Top + 21}, 0, 0},     {{r.Right - 24, cy}, 1, 0},  {{r.Right - 26, cy}, 0, 0},
      {{r.Left + 24, cy}, -1, 0},   {{r.Left + 26, cy}, 0, 0},   {{r.Left + 3, r.Bottom - 3}, -1, 1},
  };
  IDataObject* data = GtCreateFileDataObject({T.WPath("src/dragged.txt")});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.At.X << "," << c.At.Y);
    const TPoint screen = list->ClientToScreen(c.At);
    DWORD e = 7;
    list->DragEnter(data, 0, screen, &e);
    // Not within the first 100 ms of the drag.
    Cardinal since = GetTickCount();
    e = 7;
    list->DragOver(0, screen, &e);
    // On a slow machine the 100 ms may be over by now and a scroll would be right, so the check is
    // made only while the time is surely short.
    if (GetTickCount() - since < 100) {
      EXPECT_EQ(pos(SB_VERT), v0);
      EXPECT_EQ(pos(SB_HORZ), h0);
    }
    // Longer than the 100 ms limit, so the next DragOver may scroll.
    GtTestPump(130);
    for (Integer step = 1; step <= 2; ++step) {
      e = 7;
      list->DragOver(0, screen, &e);
      since = GetTickCount();
      // Counted from the start: with DY 1 the list stands at v0 + vLine after the first step and
      // v0 + 2 * vLine after the second; with DY 0 it stays at v0.
      EXPECT_EQ(pos(SB_VERT), v0 + step * c.DY * vLine) << step;
      EXPECT_EQ(pos(SB_HORZ), h0 + step * c.DX * hLine) << step;
      // At once again: nothing more.
      e = 7;
      list->DragOver(0, screen, &e);
      if (GetTickCount() - since < 100) {
        EXPECT_EQ(pos(SB_VERT), v0 + step * c.DY * vLine) << step;
        EXPECT_EQ(pos(SB_HORZ), h0 + step * c.DX * hLine) << step;
      }
      GtTestPump(130);
    }
    list->DragLeave();
    // Back to the middle for the next case.
    for (Integer i = 0; i < 2; ++i) {
      // Undoes the two steps, only along the axes this case moved: two lines down are answered by
      // two lines up.
      if (c.DY) SendMessage(h, WM_VSCROLL, c.DY > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      if (c.DX) SendMessage(h, WM_HSCROLL, c.DX > 0 ? SB_LINELEFT : SB_LINERIGHT, 0);
    }
    ASSERT_EQ(pos(SB_VERT), v0);
    ASSERT_EQ(pos(SB_HORZ), h0);
  }
  data->Release();
}

// The same helpers for the tree; DragTo is a template so that it takes either control.
class TreeDrag : public ShellDrag {
 protected:
  TNsShellTree* Tree = nullptr;
  // Walks the nodes from the root in the tree's order and gives the first with this text, or null.
  TNsShellTreeNode* Node(const std::string& Name) {
    for (TNsShellTreeNode* n = Tree->GetRootNode(); n; n = n->NextNode())
      if (N(n->Text()) == Name) return n;
    return nullptr;
  }
  void SetUp() override {
    ShellDrag::SetUp();
    // Gives "sub" a child, so that it has something to open; made before the tree is rooted here.
    T.Dir("shown/sub/inner");
    Tree = new TNsShellTree(Form.get());
    Tree->SetBounds(0, 0, 300, 320);
    Tree->SetParent(Form.get());
    Tree->SetRootedAtFileSystemFolder(T.WPath("shown"));
    Tree->OnOperation = Recorder();
    GtTestPump(20);
  }
};

TEST_F(TreeDrag, DropsOnNodesAndOnEmptySpace) {
  T.File("src/a.txt");
  TNsShellTreeNode* sub = Node("sub");
  ASSERT_TRUE(sub);
  Integer asked = 0;
  // Only counts and leaves Execute alone, so the drop goes ahead.
  Tree->OnBeforeShellDrop = [&](TObject*, TObject*, TStringList*, bool&, Integer) { ++asked; };
  // Below the last node nothing takes the drop: refused before anyone is asked.
  DWORD effect = 7;
  EXPECT_EQ(DragTo(Tree, {"src/a.txt"}, TPoint(150, 300), 0, &effect), E_UNEXPECTED);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(Reports.empty());
  // Ctrl at first, then Shift: the new effect is answered at once and the
  // drop right after it moves.
  const TPoint at = Middle(sub->DisplayRect(true));
  EXPECT_EQ(DragTo(Tree, {"src/a.txt"}, at, MK_CONTROL, &effect, MK_SHIFT), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(FileExists(T.WPath("src/a.txt")));
  EXPECT_TRUE(FileExists(T.WPath("shown/sub/a.txt")));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], (TReport{0x00A, {T.Path("src/a.txt")}, T.Path("shown/sub")}));
  // Vetoed: nothing moves, nothing is reported.
  T.File("src/b.txt");
  Tree->OnBeforeShellDrop = [&](TObject*, TObject*, TStringList*, bool& Execute, Integer) { Execute = false; };
  // Unlike the list, the tree answers a veto with E_UNEXPECTED, the same as a drop on empty space.
  EXPECT_EQ(DragTo(Tree, {"src/b.txt"}, at, MK_CONTROL, &effect), E_UNEXPECTED);
  EXPECT_TRUE(FileExists(T.WPath("src/b.txt")));
  // Still the one report of the earlier move, as Reports was not cleared.
  EXPECT_EQ(Reports.size(), 1u);
}

// The waits lie on both sides of the two seconds: after 1500 ms the node must still be closed,
// after 1500 + 700 = 2200 ms it must be open. DragOver is called again before each look, as a real
// drag keeps sending moves.
TEST_F(TreeDrag, ANodeHoveredTwoSecondsOpens) {
  TNsShellTreeNode* sub = Node("sub");
  ASSERT_TRUE(sub);
  ASSERT_FALSE(sub->Expanded());
  IDataObject* data = GtCreateFileDataObject({T.WPath("shown/here.txt")});
  const TPoint at = Tree->ClientToScreen(Middle(sub->DisplayRect(true)));
  DWORD e = 7;
  Tree->DragEnter(data, 0, at, &e);
  e = 7;
  Tree->DragOver(0, at, &e);
  // The hovered node is held as the drop node and marked as target from the first move on;
  // DragLeave must clear both.
  EXPECT_EQ(Tree->DropNode(), sub);
  EXPECT_TRUE(sub->DropTarget());
  GtTestPump(1500);
  e = 7;
  Tree->DragOver(0, at, &e);
  EXPECT_FALSE(sub->Expanded());
  GtTestPump(700);
  e = 7;
  Tree->DragOver(0, at, &e);
  EXPECT_TRUE(sub->Expanded());
  Tree->DragLeave();
  EXPECT_FALSE(sub->DropTarget());
  EXPECT_EQ(Tree->DropNode(), nullptr);
  data->Release();
  // CreateLinkOnDrop holds the copy mode at link.
  Tree->SetCreateLinkOnDrop(true);
  Tree->SetCopyMode(cmCopy);
  EXPECT_EQ(Tree->CopyMode(), cmLink);
}

}  // namespace shelldrag_tests
