// The shell list's clipboard against another program on a real X server
// (tests/browse/shell/xvfb_checks.sh): what Ctrl+C offers, and files another
// program put on the clipboard pasted with Ctrl+V.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "browse/shell/shellcontrols_list.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace shellcommands_xvfb_tests {

using namespace shelllist_fixture;


class XvfbShellClipboard : public TShellListTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/browse/shell/xvfb_checks.sh)";
    TShellListTest::SetUp();
  }
  // Runs a command in the background (it may ask this program for the
  // clipboard) and pumps events until it has finished.
  std::string Background(const std::string& Cmd) {
    const std::string out = T.Path("out.txt"), done = T.Path("done");
    std::remove(done.c_str());
    std::system(("(" + Cmd + " > '" + out + "' 2>/dev/null; touch '" + done + "') &").c_str());
    GtTestPumpUntil([&] { return std::ifstream(done).good(); }, 10000);
    return gt_test::ReadFileText(out);
  }
  TNsShellList* Show(const std::string& Folder) {
    TNsShellList* list = MakeList();
    list->SetPath(T.WPath(Folder));
    GtTestActivate(Form->Handle());
    list->SetFocus();
    GtTestPump(100);
    return list;
  }
  static void Key(TWinControl* C, WORD VK, Cardinal Mods) {
    GtTestKey(C->Handle(), true, VK, Mods);
    GtTestKey(C->Handle(), false, VK, Mods);
    GtTestPump(50);
  }
};

TEST_F(XvfbShellClipboard, CtrlCOffersTheFilesToOtherPrograms) {
  T.Dir("f");
  T.File("f/one.jpg");
  TNsShellList* list = Show("f");
  list->Items()->Item(0)->SetSelected(true);
  Key(list, 'C', gmkCtrl);
  const std::string targets = Background("timeout 8 xclip -o -selection clipboard -t TARGETS");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;
  const std::string gnome = Background("timeout 8 xclip -o -selection clipboard -t x-special/gnome-copied-files");
  EXPECT_EQ(gnome.rfind("copy\n", 0), 0u) << gnome;
  EXPECT_NE(gnome.find("file://" + T.Path("f/one.jpg")), std::string::npos) << gnome;
}

TEST_F(XvfbShellClipboard, FilesAnotherProgramOffersPasteIntoTheShownFolder) {
  T.Dir("src");
  T.Dir("dst");
  T.File("src/from-xclip.jpg", "xclip");
  TNsShellList* list = Show("dst");
  std::ofstream(T.Path("uris")) << "file://" << T.Path("src/from-xclip.jpg") << "\r\n";
  std::system(("timeout 15 xclip -quiet -i -selection clipboard -t text/uri-list < '" + T.Path("uris") +
               "' >/dev/null 2>&1 &")
                  .c_str());
  // Pasted once xclip holds the clipboard, however long that takes it.
  ASSERT_TRUE(GtTestPumpUntil(
      [&] {
        return Background("timeout 8 xclip -o -selection clipboard -t TARGETS").find("text/uri-list") !=
               std::string::npos;
      },
      gt_test::kWaitMs));
  list->SetFocus();
  Key(list, 'V', gmkCtrl);
  ASSERT_TRUE(GtTestPumpUntil([&] { return PathExists(T.WPath("dst/from-xclip.jpg")); }, gt_test::kWaitMs));
  EXPECT_TRUE(PathExists(T.WPath("src/from-xclip.jpg")));
  ASSERT_TRUE(GtTestPumpUntil([&] { return list->Items()->Count() == 1; }, gt_test::kWaitMs));
  // Take the clipboard back, so that xclip ends.
  GtSetClipboardFiles({}, false);
}

}  // namespace shellcommands_xvfb_tests
