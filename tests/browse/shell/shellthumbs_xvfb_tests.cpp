// The thumbnail view on a real X server (tests/browse/shell/xvfb_checks.sh):
// the screen shows each picture's own colour inside its frame, and the
// desktop's thumbnail cache holds the entries. GT_SCREENSHOT_DIR keeps the
// screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "browse/shell/shellcontrols_list.h"
#include "imaging/core/base/iestartup.h"
#include "platform/shell/thumbcache.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/wait.h"

namespace shellthumbs_xvfb_tests {

using namespace shelllist_fixture;
using shellfixture::Sh;

class XvfbThumbnails : public TShellListTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/browse/shell/xvfb_checks.sh)";
    IEStartup();
    TShellListTest::SetUp();
  }
  void TearDown() override {
    TShellListTest::TearDown();
    if (GtTestHasRealDisplay()) IEShutdown();
  }
};

TEST_F(XvfbThumbnails, TheScreenShowsEachPictureInItsFrame) {
  gt_test::TXWindowManager wm;
  ASSERT_TRUE(wm.Ready);
  T.Dir("pics");
  const std::map<std::string, std::string> colours = {
      {"one red.png", "FF0000"}, {"two green!.bmp", "00FF00"}, {"drei blau ä.tif", "0000FF"}};
  for (const auto& [name, hex] : colours)
    Sh("convert -size 160x100 'xc:#" + hex + "' -quality 100 '" + T.Path("pics/" + name) + "'");
  T.File("pics/notes.txt", "text");
  Form->SetBounds(20, 20, 600, 400);
  TNsShellList* list = MakeList(vsIcon);
  list->SetBounds(0, 0, 580, 360);
  list->SetThumbnailBorderColor(TColor(0x000000FF));  // red frame: R FF
  list->SetThumbnails(true);
  list->SetPath(T.WPath("pics"));
  GtTestActivate(Form->Handle());
  Integer delivered = 0;
  list->OnThumbnailUpdated = [&](TObject*, Integer, TBitmap*) { ++delivered; };
  ASSERT_TRUE(GtTestPumpUntil([&] { return delivered >= 3; }, gt_test::kWaitMs)) << delivered;

  const char* dir = std::getenv("GT_SCREENSHOT_DIR");
  const std::string shot = (dir ? std::string(dir) : T.Path("")) + "/shell_thumbnails.png";
  auto pixel = [&](const TPoint& P) {
    return Sh("convert '" + shot + "' -format '%[hex:p{" + std::to_string(P.X) + "," + std::to_string(P.Y) +
              "}]' info:").substr(0, 6);
  };
  // Each slot: its name, the screen points of its middle and of its top
  // edge, and the colours they must show (the picture's, the frame's red).
  struct Slot {
    std::string Name;
    TPoint Mid, Edge;
  };
  std::vector<Slot> slots;
  for (Integer i = 0; i < list->Items()->Count(); ++i) {
    TListItem* it = list->Items()->Item(i);
    const TRect icon = it->DisplayRect(drIcon);
    const Integer x = (icon.Left + icon.Right) / 2;
    slots.push_back({N(it->Caption()), list->ClientToScreen(TPoint(x, (icon.Top + icon.Bottom) / 2)),
                     list->ClientToScreen(TPoint(x, icon.Top + (icon.Bottom - icon.Top - 96) / 2))});
  }
  // The screen is taken again until it shows them all (a busy machine may
  // take a while to draw the thumbnails delivered), 30 s at most.
  auto shows = [&] {
    if (gt_test::Shell("import -window root '" + shot + "'") != 0) return false;
    for (const Slot& sl : slots) {
      const auto c = colours.find(sl.Name);
      if (pixel(sl.Edge) != "FF0000" || (c != colours.end() && pixel(sl.Mid) != c->second)) return false;
    }
    return true;
  };
  GtTestPumpUntil(shows, 30000);
  for (const Slot& sl : slots) {
    const auto c = colours.find(sl.Name);
    EXPECT_EQ(pixel(sl.Edge), "FF0000") << sl.Name;
    if (c != colours.end()) {
      EXPECT_EQ(pixel(sl.Mid), c->second) << sl.Name;
      const std::string entry = NativeFileName(GtThumbnailCacheFile(T.WPath("pics/" + sl.Name), 96));
      EXPECT_EQ(Sh("test -f '" + entry + "' && echo y"), "y") << sl.Name;
    }
  }
}

}  // namespace shellthumbs_xvfb_tests
