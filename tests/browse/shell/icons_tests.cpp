/*
 * Checks how icon indexes are found by extension, name and path, how an icon is drawn into a
 * bitmap, and how the worker pool brings indexes to a viewer. The indexes of jpg and of a folder
 * serve as references that the other lookups are compared with. Items given to the pool are
 * delivered while the test pumps messages, so results are read after that wait. The last test
 * compares icon names with those of gio and is skipped where gio is missing.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/nsworkitems.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_icons.h"
#include "platform/shell/shellicons.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "tests/browse/shell/shellfixture.h"
#include "tests/support/wait.h"

namespace icons_tests {

using shellfixture::Sh;
using shellfixture::TScratch;

TEST(IconTest, IndexesByExtensionNameAndFolder) {
  const Integer jpg = TNsSystemImageList::GetIconIndexOfExtension(u"jpg", si_small, false);
  EXPECT_GE(jpg, 0);
  // Neither the dot, the letter case nor the size asked for changes the index: one number serves
  // the small and the large list.
  EXPECT_EQ(TNsSystemImageList::GetIconIndexOfExtension(u".jpg", si_large, false), jpg);
  EXPECT_EQ(TNsSystemImageList::GetIconIndexOfExtension(u".JPG", si_small, false), jpg);
  EXPECT_NE(TNsSystemImageList::GetIconIndexOfExtension(u".txt", si_small, false), jpg);
  // With true as its third argument the path is judged by its name, so a file that is not there
  // still gets an index.
  EXPECT_EQ(TNsSystemImageList::GetIconIndexOfExtension(u"", si_small, false),
            TNsSystemImageList::GetIconIndexOfPath(u"/somewhere/noext", si_small, true, false));
  const Integer folder = TNsSystemImageList::GetFolderIconIndex(false);
  // The slash at the end is what makes this name a folder.
  EXPECT_EQ(TNsSystemImageList::GetIconIndexByName(u"/srv/share/", si_small, false), folder);
  EXPECT_EQ(TNsSystemImageList::GetIconIndexByName(u"/srv/share/a.jpg", si_small, false), jpg);
  // With false a missing file gives -1, which the fallback lookup below turns into the index of
  // its extension.
  EXPECT_EQ(TNsSystemImageList::GetIconIndexOfPath(u"/no/such/file.jpg", si_small, false, false), -1);
  EXPECT_EQ(TNsSystemImageList::GetIconIndexWithFallback(u"/no/such/file.jpg", si_small, false), jpg);
  // Every index has its pictures in both lists.
  for (bool large : {false, true}) {
    HIMAGELIST list = GtSystemImageList(large);
    // Indexes start at 0, so a list that holds this picture has more pictures than the index says.
    EXPECT_GT(ImageList_GetImageCount(list), jpg);
    Integer w = 0, h = 0;
    ImageList_GetIconSize(list, &w, &h);
    EXPECT_EQ(w, large ? 32 : 16);
  }
}

TEST(IconTest, IconToBitmapCentresTheIconAndDrawsABorderOnlyWhenAsked) {
  const Integer index = TNsSystemImageList::GetFolderIconIndex(false);
  for (TColor border : {TColor(clNone), TColor(0x0000FF)}) {
    std::unique_ptr<TBitmap> b(TNsSystemImageList::IconToBitmap(96, 96, index, border, clWhite));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 96);
    // The mask drops the top byte, so that just the colour is compared.
    auto pixel = [&](int x, int y) { return static_cast<uint32_t*>(b->ScanLine(y))[x] & 0xFFFFFF; };
    // The 32-pixel icon covers 32..63 in both directions; the rest stays
    // as a new bitmap is, white.
    int inside = 0, outside = 0;
    // Two pixels are left out at each edge, so that a border does not count as drawing outside the
    // icon.
    for (int y = 2; y < 94; ++y)
      for (int x = 2; x < 94; ++x) {
        const bool in = x >= 32 && x < 64 && y >= 32 && y < 64;
        if (pixel(x, y) != 0xFFFFFF) (in ? inside : outside)++;
      }
    // The icon covers 32 * 32 = 1024 pixels; the low bound leaves room for transparent and white
    // ones.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    if (border == clNone)
      EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);
    else
      EXPECT_EQ(pixel(0, 0), 0xFF0000u);  // red, blue-green-red in memory
  }
}

// Keeps results in the order they arrive. The items are given its bare address, so it has to
// outlive their delivery.
struct TViewer : IIconViewer {
  std::vector<std::pair<Integer, Byte>> Got;
  void IconReady(Integer ImageIndex, Byte Kind, const void*) override { Got.push_back({ImageIndex, Kind}); }
};

TEST(IconTest, IconItemsDeliverIndexesAndMinusOneOnFailure) {
  TScratch t;
  t.File("a.jpg");
  t.Link("a.jpg", "link");
  t.Dir("gone");
  t.File("gone/x");
  TViewer viewer;
  // The second argument comes back as Kind: 0 asks for the icon itself, 1 for its overlay.
  GlobalWorkerPool()->AddWorkItem(std::make_shared<TIconWorkItem>(PathToPidl(nullptr, t.WPath("a.jpg")), 0, &viewer, &viewer, nullptr));
  GlobalWorkerPool()->AddWorkItem(std::make_shared<TIconWorkItem>(PathToPidl(nullptr, t.WPath("link")), 1, &viewer, &viewer, nullptr));
  // Its folder goes before the lookup: binding it fails, and the item says -1.
  PItemIDList gone = PathToPidl(nullptr, t.WPath("gone/x"));
  Sh("rm -r '" + t.Path("gone") + "'");
  GlobalWorkerPool()->AddWorkItem(std::make_shared<TIconWorkItem>(gone, 1, &viewer, &viewer, nullptr));
  ASSERT_TRUE(GtTestPumpUntil([&] { return viewer.Got.size() == 3; }, gt_test::kWaitMs));
  // A set, because the items may finish in any order; the three expected pairs differ, so none can
  // hide another.
  std::set<std::pair<Integer, Byte>> got(viewer.Got.begin(), viewer.Got.end());
  const Integer jpg = TNsSystemImageList::GetIconIndexOfExtension(u"jpg", si_small, false);
  EXPECT_EQ(got, (std::set<std::pair<Integer, Byte>>{{jpg, 0}, {GT_LINK_OVERLAY, 1}, {-1, 1}}));
}

TEST(IconTest, IconNamesAreAmongGiosNames) {
  if (Sh("command -v gio").empty()) GTEST_SKIP() << "gio is not installed";
  // The icon pictures need the application, whichever test ran before.
  ASSERT_NE(static_cast<TApplication*>(Application), nullptr);
  TScratch t;
  // The files carry content that fits their names, since gio may judge by content as well.
  t.File("photo.jpg", std::string("\xff\xd8\xff\xe0", 4) + "JFIF");
  t.File("notes.txt", "hello\n");
  t.File("page.html", "<html></html>\n");
  t.File("noext", std::string(64, '\0'));
  t.Dir("folder");
  for (const char* name : {"photo.jpg", "notes.txt", "page.html", "noext", "folder"}) {
    PItemIDList p = PathToPidl(nullptr, t.WPath(name));
    const std::string ours = GtIconNameOf(p, false);
    CoTaskMemFree(p);
    // What sed leaves is a list parted by commas, such as "image-jpeg, image-x-generic". The loop
    // below splits it and drops the leading blanks; our name may be any one of them.
    const std::string theirs = Sh("gio info -a standard::icon '" + t.Path(name) + "' | sed -n 's/.*standard::icon: //p'");
    std::set<std::string> names;
    std::istringstream in(theirs);
    for (std::string n; std::getline(in, n, ',');) names.insert(n.substr(n.find_first_not_of(' ')));
    EXPECT_TRUE(names.count(ours)) << name << ": " << ours << " not in " << theirs;
  }
  TShellNavigator nav(nullptr);
  EXPECT_EQ(nav.GetDesktopName(), u"Desktop");
  EXPECT_GE(nav.GetDesktopIconIndex(), 0);
  nav.SetObjectName(t.WPath("folder"));
  EXPECT_EQ(nav.GetIconIndex(), TNsSystemImageList::GetFolderIconIndex(false));
  EXPECT_NE(nav.GetOpenIconIndex(), nav.GetIconIndex());
  // A plain folder has no overlay, which is told by -1.
  EXPECT_EQ(nav.GetOverlayIndex(), -1);
}

}  // namespace icons_tests
