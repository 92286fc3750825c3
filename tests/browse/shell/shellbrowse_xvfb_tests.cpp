// The tree and the list together on a real X server, as the open/browse
// window has them (tests/browse/shell/xvfb_checks.sh): a click on a folder
// of the tree shows it in the list, the first extra mouse button goes back,
// and a file deleted with the Delete key is in the desktop's trash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/wait.h"

namespace shellbrowse_xvfb_tests {

using namespace shelllist_fixture;

class XvfbShellBrowse : public TShellListTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/browse/shell/xvfb_checks.sh)";
    TShellListTest::SetUp();
  }
  void TearDown() override {
    GtSetMessageBoxHook(nullptr);
    TShellListTest::TearDown();
  }
  // Runs xdotool at a screen point of a control; true when it ran.
  static bool XdoAt(TControl* C, const TPoint& Client, const std::string& Action) {
    const TPoint s = C->ClientToScreen(Client);
    return gt_test::Shell("xdotool mousemove " + std::to_string(s.X) + " " + std::to_string(s.Y) + " sleep 0.2 " +
                          Action) == 0;
  }
};

TEST_F(XvfbShellBrowse, TreeClickShowsTheFolderBackButtonReturnsDeleteTrashes) {
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "needs xdotool";
  ASSERT_TRUE(gt_test::HaveTool("trash-list")) << "needs trash-cli";
  gt_test::TXWindowManager wm;
  ASSERT_TRUE(wm.Ready);
  T.Dir("a");
  T.Dir("b");
  T.File("a/in-a.jpg");
  T.File("b/doomed.jpg", "bytes");
  Form->SetBounds(20, 20, 800, 720);
  TNsShellLink link(Form.get());
  auto* tree = new TNsShellTree(Form.get());
  tree->SetBounds(0, 0, 300, 450);
  tree->SetParent(Form.get());
  tree->SetFileSystemOnly(true);
  // Rooted in the check's own folder: other programs' folders coming and
  // going in the shared temporary folder would move the rows under the click.
  tree->SetRootedAtFileSystemFolder(T.WPath(""));
  tree->SetShellLink(&link);
  TNsShellList* list = MakeList();
  list->SetBounds(310, 0, 440, 450);
  list->SetShellLink(&link);
  GtTestActivate(Form->Handle());
  tree->SetSelectedFolder(T.WPath("a"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return N(list->Path()) == T.Path("a/"); }, gt_test::kWaitMs))
      << N(list->Path()) << " tree " << N(tree->SelectedFolder());

  // A click on folder b in the tree.
  TNsShellTreeNode* b = nullptr;
  for (TNsShellTreeNode* n = tree->GetSelectedShellNode()->ParentNode()->FirstChild(); n; n = n->NextSibling())
    if (N(n->Text()) == "b") b = n;
  ASSERT_TRUE(b);
  b->MakeVisible();
  // The tree lays its rows out a little after the list shows a; on a busy
  // machine later than a short pump, and a click aimed at a row read before
  // then lands beside it.
  TPoint at;
  ASSERT_TRUE(GtTestPumpUntil(
      [&] {
        const TRect r = b->DisplayRect(true);
        at = TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        return tree->GetShellNodeAt(at.X, at.Y) == b;
      },
      gt_test::kWaitMs));
  ASSERT_TRUE(XdoAt(tree, at, "click 1"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return N(list->Path()) == T.Path("b/"); },
                              gt_test::kWaitMs)) << N(list->Path()) << N(tree->SelectedFolder());
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"doomed.jpg"}));

  // The first extra button (8) over the list goes back.
  ASSERT_TRUE(XdoAt(list, TPoint(200, 300), "click 8"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return N(list->Path()) == T.Path("a/"); }, gt_test::kWaitMs)) << N(list->Path());
  // Back in b through the tree, for the delete.
  tree->SetSelectedFolder(T.WPath("b"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return N(list->Path()) == T.Path("b/"); }, gt_test::kWaitMs)) << N(list->Path());

  // Delete on the selected file, confirmed: it is in the trash.
  GtSetMessageBoxHook([](const WideString&, const WideString&, UINT) { return Integer(IDYES); });
  const TRect item = list->Items()->Item(0)->DisplayRect(drLabel);
  ASSERT_TRUE(XdoAt(list, TPoint((item.Left + item.Right) / 2, (item.Top + item.Bottom) / 2), "click 1"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return list->SelCount() == 1; }, gt_test::kWaitMs));
  ASSERT_EQ(gt_test::Shell("xdotool key Delete"), 0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return list->Items()->Count() == 0; }, gt_test::kWaitMs));
  EXPECT_FALSE(PathExists(T.WPath("b/doomed.jpg")));
  const std::string trashed = shellfixture::Sh("XDG_DATA_HOME='" + T.Path("") + "' trash-list");
  EXPECT_NE(trashed.find(T.Path("b/doomed.jpg")), std::string::npos) << trashed;
}

}  // namespace shellbrowse_xvfb_tests
