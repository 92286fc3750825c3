// A real drag on an X server (tests/browse/shell/xvfb_checks.sh): a file
// dragged with the mouse from the list onto a folder of the tree, Shift
// held on the way, is moved there, and each control reports it once.
// GT_SCREENSHOT_DIR keeps a screenshot taken while the drag hovers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/wait.h"

namespace shelldrag_xvfb_tests {

using namespace shelllist_fixture;

class XvfbShellDrag : public TShellListTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/browse/shell/xvfb_checks.sh)";
    TShellListTest::SetUp();
  }
};

TEST_F(XvfbShellDrag, ShiftDragFromTheListOntoATreeFolderMovesTheFile) {
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "needs xdotool";
  gt_test::TXWindowManager wm;
  ASSERT_TRUE(wm.Ready);
  T.Dir("root");
  T.Dir("root/target");
  T.Dir("root/files");
  T.File("root/files/moved.jpg", "bytes");
  Form->SetBounds(20, 20, 800, 500);
  auto* tree = new TNsShellTree(Form.get());
  tree->SetBounds(0, 0, 300, 450);
  tree->SetParent(Form.get());
  tree->SetRootedAtFileSystemFolder(T.WPath("root"));
  TNsShellList* list = MakeList();
  list->SetBounds(310, 0, 440, 450);
  list->SetPath(T.WPath("root/files"));
  std::vector<TNsShellOperations> fromList, fromTree;
  list->OnOperation = [&](TObject*, TNsShellOperations Ops, TStringList*, const WideString&) { fromList.push_back(Ops); };
  tree->OnOperation = [&](TObject*, TNsShellOperations Ops, TStringList*, const WideString&) { fromTree.push_back(Ops); };
  GtTestActivate(Form->Handle());
  GtTestPump(300);
  TNsShellTreeNode* target = nullptr;
  for (TNsShellTreeNode* n = tree->GetRootNode(); n; n = n->NextNode())
    if (N(n->Text()) == "target") target = n;
  ASSERT_TRUE(target);
  ASSERT_EQ(list->Items()->Count(), 1);
  const TRect item = list->Items()->Item(0)->DisplayRect(drLabel);
  const TRect node = target->DisplayRect(true);
  const TPoint from = list->ClientToScreen(TPoint((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2));
  const TPoint to = tree->ClientToScreen(TPoint((node.Left + node.Right) / 2, (node.Top + node.Bottom) / 2));
  auto at = [](const TPoint& P) { return std::to_string(P.X) + " " + std::to_string(P.Y); };
  const char* dir = std::getenv("GT_SCREENSHOT_DIR");
  const std::string shot = (dir ? std::string(dir) : T.Path("")) + "/shell_drag.png";
  // The drag runs its own loop in the program, so the pointer is driven
  // from a process of its own, in steps with pauses (the drag protocol
  // needs moves to see the target); Shift goes down half-way.
  auto step = [&](const TPoint& P) { return " mousemove " + at(P) + " sleep 0.15"; };
  std::string script = "xdotool" + step(from) + " mousedown 1 sleep 0.3";
  for (int i = 1; i <= 6; ++i) {
    script += step(TPoint(from.X + (to.X - from.X) * i / 6, from.Y + (to.Y - from.Y) * i / 6));
    if (i == 3) script += " keydown shift sleep 0.2";
  }
  script += step(TPoint(to.X + 3, to.Y + 2)) + step(to) + " sleep 0.3; import -window root '" + shot +
            "'; xdotool mouseup 1 sleep 0.2 keyup shift";
  ASSERT_EQ(gt_test::Shell("(" + script + ") >/dev/null 2>&1 &"), 0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return !fromTree.empty() && !fromList.empty(); }, gt_test::kWaitMs))
      << fromList.size() << " " << fromTree.size();
  GtTestPump(500);
  EXPECT_TRUE(FileExists(T.WPath("root/target/moved.jpg")));
  EXPECT_FALSE(FileExists(T.WPath("root/files/moved.jpg")));
  EXPECT_EQ(fromTree, std::vector<TNsShellOperations>{0x00A});
  EXPECT_EQ(fromList, std::vector<TNsShellOperations>{sopMove | sopDrag | sopRemove});
}

// A folder of the tree dragged with the mouse onto another folder node,
// Shift held: it moves there. The move's notification takes its node away
// while the drag ends; what the tree refreshes afterwards is found again by
// its identifier list (under AddressSanitizer a read of the freed node is
// reported and ends the check).
TEST_F(XvfbShellDrag, AFolderDraggedOntoAnotherTreeNodeMovesThere) {
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "needs xdotool";
  gt_test::TXWindowManager wm;
  ASSERT_TRUE(wm.Ready);
  for (const char* d : {"root", "root/a", "root/a/moved", "root/target"}) T.Dir(d);
  T.File("root/a/moved/x.jpg", "bytes");
  Form->SetBounds(20, 20, 400, 500);
  auto* tree = new TNsShellTree(Form.get());
  tree->SetBounds(0, 0, 360, 450);
  tree->SetParent(Form.get());
  tree->SetRootedAtFileSystemFolder(T.WPath("root"));
  std::vector<TNsShellOperations> reports;
  tree->OnOperation = [&](TObject*, TNsShellOperations Ops, TStringList*, const WideString&) { reports.push_back(Ops); };
  GtTestActivate(Form->Handle());
  GtTestPump(300);
  auto nodeNamed = [&](const char* Name) -> TNsShellTreeNode* {
    for (TNsShellTreeNode* n = tree->GetRootNode(); n; n = n->NextNode())
      if (N(n->Text()) == Name) return n;
    return nullptr;
  };
  TNsShellTreeNode* a = nodeNamed("a");
  ASSERT_TRUE(a);
  a->Expand(false);
  GtTestPump(200);
  TNsShellTreeNode* moved = nodeNamed("moved");
  TNsShellTreeNode* target = nodeNamed("target");
  ASSERT_TRUE(moved && target);
  const TRect from = moved->DisplayRect(true), to = target->DisplayRect(true);
  const TPoint p0 = tree->ClientToScreen(TPoint((from.Left + from.Right) / 2, (from.Top + from.Bottom) / 2));
  const TPoint p1 = tree->ClientToScreen(TPoint((to.Left + to.Right) / 2, (to.Top + to.Bottom) / 2));
  auto at = [](const TPoint& P) { return std::to_string(P.X) + " " + std::to_string(P.Y); };
  auto step = [&](const TPoint& P) { return " mousemove " + at(P) + " sleep 0.15"; };
  std::string script = "xdotool" + step(p0) + " mousedown 1 sleep 0.3";
  for (int i = 1; i <= 6; ++i) {
    script += step(TPoint(p0.X + (p1.X - p0.X) * i / 6, p0.Y + (p1.Y - p0.Y) * i / 6));
    if (i == 3) script += " keydown shift sleep 0.2";
  }
  const char* dir = std::getenv("GT_SCREENSHOT_DIR");
  const std::string shot = (dir ? std::string(dir) : T.Path("")) + "/tree_drag.png";
  script += step(TPoint(p1.X + 3, p1.Y + 2)) + step(p1) + " sleep 0.3; import -window root '" + shot +
            "'; xdotool mouseup 1 sleep 0.2 keyup shift";
  ASSERT_EQ(gt_test::Shell("(" + script + ") >/dev/null 2>&1 &"), 0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return reports.size() >= 2; }, gt_test::kWaitMs)) << reports.size();
  GtTestPump(500);
  EXPECT_TRUE(DirectoryExists(T.WPath("root/target/moved")));
  EXPECT_TRUE(FileExists(T.WPath("root/target/moved/x.jpg")));
  EXPECT_FALSE(DirectoryExists(T.WPath("root/a/moved")));
  // The drop, then the drag's end, each reported once.
  EXPECT_EQ(reports, (std::vector<TNsShellOperations>{0x00A, 0x086}));
  a = nodeNamed("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Count(), 0) << "the moved folder's node left its old parent";
}

// The list's own files dragged onto its own background: refused with the
// left button (they are there already), offered with the right one, where
// Ctrl makes the drop a copy beside the file.
TEST_F(XvfbShellDrag, OwnFilesOntoTheOwnBackgroundOnlyWithTheRightButton) {
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "needs xdotool";
  gt_test::TXWindowManager wm;
  ASSERT_TRUE(wm.Ready);
  T.Dir("f");
  T.File("f/a.txt", "bytes");
  Form->SetBounds(20, 20, 600, 400);
  TNsShellList* list = MakeList();
  list->SetBounds(0, 0, 560, 360);
  list->SetPath(T.WPath("f"));
  std::vector<TNsShellOperations> reports;
  list->OnOperation = [&](TObject*, TNsShellOperations Ops, TStringList*, const WideString&) { reports.push_back(Ops); };
  GtTestActivate(Form->Handle());
  GtTestPump(300);
  ASSERT_EQ(list->Items()->Count(), 1);
  const TRect item = list->Items()->Item(0)->DisplayRect(drLabel);
  const TPoint from = list->ClientToScreen(TPoint((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2));
  const TPoint to = list->ClientToScreen(TPoint(300, 250));
  auto at = [](const TPoint& P) { return std::to_string(P.X) + " " + std::to_string(P.Y); };
  auto drag = [&](int Button) {
    std::string script = "xdotool keydown ctrl mousemove " + at(from) + " sleep 0.15 mousedown " +
                         std::to_string(Button) + " sleep 0.3";
    for (int i = 1; i <= 5; ++i)
      script += " mousemove " + at(TPoint(from.X + (to.X - from.X) * i / 5, from.Y + (to.Y - from.Y) * i / 5)) +
                " sleep 0.15";
    script += " mousemove " + at(TPoint(to.X + 2, to.Y + 2)) + " sleep 0.15 mousemove " + at(to) +
              " sleep 0.3 mouseup " + std::to_string(Button) + " sleep 0.2 keyup ctrl";
    return gt_test::Shell("(" + script + "; touch '" + T.Path("done") + "') >/dev/null 2>&1 &");
  };
  auto files = [&] { return shellfixture::Sh("ls -1 '" + T.Path("f") + "' | wc -l"); };
  ASSERT_EQ(drag(1), 0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return FileExists(T.WPath("done")); }, gt_test::kWaitMs));
  GtTestPump(500);
  EXPECT_EQ(files(), "1");
  EXPECT_TRUE(reports.empty());
  unlink(T.Path("done").c_str());
  ASSERT_EQ(drag(3), 0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return FileExists(T.WPath("done")) && files() == "2"; },
                              gt_test::kWaitMs)) << files();
  EXPECT_TRUE(FileExists(T.WPath("f/a.txt")));
  EXPECT_FALSE(reports.empty());
}

}  // namespace shelldrag_xvfb_tests
