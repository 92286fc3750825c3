// The path selection list: how checking and unchecking files and folders
// turns into entries, the state every path reads, renames, and the totals
// the workers sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shelllink.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/ui/testsupport.h"
#include "tests/browse/shell/shellfixture.h"
#include "tests/support/wait.h"

namespace selectionlist_tests {

using SS = TNsSelectionState;

class SelectionList : public ::testing::Test {
 protected:
  shellfixture::TScratch T;
  TNsSelectionList List{nullptr};
  // T/photos/{a.jpg, b.jpg, c.jpg, old/{x.jpg, y.jpg}}, T/home/photos/z.jpg, T/empty/
  void SetUp() override {
    for (const char* d : {"photos", "photos/old", "home", "home/photos", "empty"}) T.Dir(d);
    for (const char* f : {"photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "photos/old/x.jpg", "photos/old/y.jpg",
                          "home/photos/z.jpg"})
      T.File(f, "12345");
    List.CountSizes = false;
  }
  ~SelectionList() override { GlobalWorkerPool()->CancelWorkItems(&List, nullptr, nullptr); }
  WideString P(const std::string& Rel) const { return T.WPath(Rel); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (Integer i = 0; i < List.Paths()->Count(); ++i) {
      std::string e = NativeFileName(List.Paths()->Strings(i));
      out.push_back(e.substr(T.Root().size() + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  SS State(const std::string& Rel) { return List.GetStateOf(P(Rel)); }
};

TEST_F(SelectionList, CheckingEveryFileOfAFolderBecomesTheFolder) {
  List.Add(P("photos/old/x.jpg"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"photos/old/x.jpg"});
  EXPECT_EQ(State("photos/old"), SS::ssGrayed);
  EXPECT_EQ(State("photos"), SS::ssGrayed);
  EXPECT_EQ(State("photos/old/y.jpg"), SS::ssUnChecked);
  List.Add(P("photos/old/y.jpg"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"photos/old/*"});
  bool via = false;
  EXPECT_EQ(List.GetState(P("photos/old/y.jpg"), via), SS::ssChecked);
  EXPECT_TRUE(via);
  // The folder's siblings complete the parent: it is checked as a whole.
  for (const char* f : {"photos/a.jpg", "photos/b.jpg", "photos/c.jpg"}) List.Add(P(f));
  EXPECT_EQ(Entries(), std::vector<std::string>{"photos/*"});
  // A same-named folder elsewhere is not below it, and reads unchecked.
  EXPECT_EQ(State("home/photos"), SS::ssUnChecked);
  EXPECT_EQ(State("home"), SS::ssUnChecked);
  // Names differing in case are other names here.
  EXPECT_EQ(State("Photos"), SS::ssNone);
  // Nothing readable: none.
  EXPECT_EQ(State("gone"), SS::ssNone);
  EXPECT_EQ(List.GetStateOf(u""), SS::ssNone);
  EXPECT_EQ(State("empty"), SS::ssUnChecked);
}

TEST_F(SelectionList, UncheckingInsideACheckedFolderKeepsTheRest) {
  List.Add(P("photos"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"photos/*"});
  List.Remove(P("photos/old/x.jpg"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "photos/old/y.jpg"}));
  EXPECT_EQ(State("photos"), SS::ssGrayed);
  EXPECT_EQ(State("photos/old"), SS::ssGrayed);
  EXPECT_EQ(State("photos/old/x.jpg"), SS::ssUnChecked);
  EXPECT_EQ(State("photos/a.jpg"), SS::ssChecked);
  // Unchecking a grayed folder clears what is below it.
  List.Remove(P("photos"));
  EXPECT_TRUE(Entries().empty());
  // Unchecking what is not checked changes nothing.
  List.Remove(P("photos/a.jpg"));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(SelectionList, RenamingAFolderRewritesTheEntriesBelowIt) {
  List.Add(P("photos/old/x.jpg"));
  List.Add(P("photos/a.jpg"));
  List.Add(P("home/photos/z.jpg"));
  // A folder whose name differs only in case is another folder: it keeps its entry.
  T.Dir("Photos");
  T.File("Photos/p.jpg");
  List.Add(P("Photos/p.jpg"));
  ASSERT_EQ(rename(T.Path("photos").c_str(), T.Path("pictures").c_str()), 0);
  List.RenamePath(P("photos"), P("pictures"));
  // home holds only photos, so home is checked as a whole.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Photos/*", "home/*", "pictures/a.jpg", "pictures/old/x.jpg"}));
  EXPECT_EQ(State("pictures/old"), SS::ssGrayed);
  // A file's own entry follows its rename too.
  List.RenamePath(P("pictures/a.jpg"), P("pictures/A.jpg"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Photos/*", "home/*", "pictures/A.jpg", "pictures/old/x.jpg"}));
}

TEST_F(SelectionList, ComputerReadsGrayedWhileAnythingIsChecked) {
  PItemIDList computer = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(CSIDL_DRIVES, computer), S_OK);
  EXPECT_EQ(List.GetStateOfPidl(computer), SS::ssNone);
  List.Add(P("photos/a.jpg"));
  EXPECT_EQ(List.GetStateOfPidl(computer), SS::ssGrayed);
  CoTaskMemFree(computer);
  PItemIDList net = nullptr;
  if (SHGetSpecialFolderLocation(CSIDL_NETWORK, net) == S_OK && net) {
    EXPECT_EQ(List.GetStateOfPidl(net), SS::ssNone);
    CoTaskMemFree(net);
  }
  // A volume reads none once it is unmounted: its folder is left behind,
  // a plain folder of another volume; a mounted one has a state.
  auto volume = [](const std::string& Target) {
    PItemIDList c = GtMakeItem(ikComputer, GT_ITEM_FOLDER, {}), v = GtMakeItem(ikVolume, GT_ITEM_FOLDER, Target);
    PItemIDList both = ConcatPidls(c, v);
    CoTaskMemFree(c);
    CoTaskMemFree(v);
    return both;
  };
  PItemIDList gone = volume(T.Path("photos")), root = volume("/");
  ASSERT_EQ(PidlToPath(gone), P("photos"));
  EXPECT_EQ(List.GetStateOfPidl(gone), SS::ssNone);
  EXPECT_EQ(List.GetStateOfPidl(root), SS::ssGrayed);
  CoTaskMemFree(gone);
  CoTaskMemFree(root);
  PItemIDList a = GtPathToPidl(P("photos/a.jpg"));
  EXPECT_EQ(List.GetStateOfPidl(a), SS::ssChecked);
  List.RemovePidl(a);
  EXPECT_EQ(List.GetStateOfPidl(a), SS::ssUnChecked);
  CoTaskMemFree(a);
}

TEST_F(SelectionList, TotalsFollowWhatIsCheckedAndEndAtZero) {
  List.CountSizes = true;
  Integer completed = 0;
  List.OnCompletedCalculateFiles = [&](TObject*) { ++completed; };
  List.Add(P("photos"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return List.FileCount() == 5; }, gt_test::kWaitMs)) << List.FileCount();
  EXPECT_EQ(List.TotalBytes(), 25);
  EXPECT_EQ(List.FolderCount(), 2);  // photos and photos/old
  // Unchecking a file two levels down: photos and photos/old both lose
  // their state, and the file leaves the totals.
  List.Remove(P("photos/old/x.jpg"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return List.FileCount() == 4; }, gt_test::kWaitMs)) << List.FileCount();
  EXPECT_EQ(List.FolderCount(), 0);
  EXPECT_EQ(List.TotalBytes(), 20);
  // The last entry gone, the totals are 0 whatever the workers still count.
  List.Add(P("home"));
  List.Remove(P("photos"));
  List.Remove(P("home"));
  GtTestPump(300);
  EXPECT_TRUE(List.Paths()->Count() == 0);
  EXPECT_EQ(List.FileCount(), 0);
  EXPECT_EQ(List.FolderCount(), 0);
  EXPECT_EQ(List.TotalBytes(), 0);
  EXPECT_GT(completed, 0);
}

TEST_F(SelectionList, TheLinkOwnsItAndRefreshesItsControlsOncePerBatch) {
  TNsShellLink link(nullptr);
  ASSERT_TRUE(link.SelectionList());
  Integer changes = 0;
  link.SelectionList()->CountSizes = false;
  link.SelectionList()->OnChange = [&](TObject*) { ++changes; };
  link.SelectionList()->BeginBatch();
  link.SelectionList()->Add(P("photos/a.jpg"));
  link.SelectionList()->Add(P("photos/b.jpg"));
  EXPECT_TRUE(link.SelectionList()->InBatch());
  link.SelectionList()->EndBatch();
  EXPECT_FALSE(link.SelectionList()->InBatch());
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(link.SelectionList()->GetStateOf(P("photos/b.jpg")), SS::ssChecked);
}

}  // namespace selectionlist_tests
