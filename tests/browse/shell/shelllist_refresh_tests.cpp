// The shell file list's navigation, history, link, and its refresh after
// changes on disk: deletions at once, a burst of changes as one refresh
// 300 ms after its last, the shown folder's own removal at the timer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_list.h"
#include "platform/shell/shchangenotify.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/wait.h"

namespace shelllist_refresh_tests {

using namespace shelllist_fixture;

// A list that counts its refreshes and notes when the incremental ones run.
class TCountingList : public TNsShellList {
 public:
  using TNsShellList::TNsShellList;
  Integer Incremental = 0, Full = 0;
  Cardinal LastIncrementalTick = 0;
  void RefreshIncremental() override {
    ++Incremental;
    LastIncrementalTick = GetTickCount();
    TNsShellList::RefreshIncremental();
  }
  void FullRefresh() override {
    ++Full;
    TNsShellList::FullRefresh();
  }
};

class ShellListRefresh : public TShellListTest {
 protected:
  TCountingList* List = nullptr;
  void Show(const std::string& Folder) {
    List = MakeList<TCountingList>();
    List->SetPath(T.WPath(Folder));
    List->Incremental = List->Full = 0;
  }
  bool Listed(const std::string& Name) {
    for (const std::string& c : Captions(List))
      if (c == Name) return true;
    return false;
  }
  // Hands the list's notifier one event, as the change notification does.
  void Notify(LONG Code, const std::string& Path) {
    TGtNotifyPidls pidls;
    pidls.Pidl[0] = GtPathToPidl(T.WPath(Path));
    ASSERT_TRUE(pidls.Pidl[0]);
    SendMessage(List->Notifier()->Handle(), ShellNotifyMessage, reinterpret_cast<WPARAM>(&pidls), LPARAM(Code));
    CoTaskMemFree(pidls.Pidl[0]);
  }
};

TEST_F(ShellListRefresh, ABurstOfChangesGivesOneIncrementalRefreshAfterItsLast) {
  T.Dir("f");
  Show("f");
  Cardinal last = 0;
  for (Integer i = 0; i < 10; ++i) {
    T.File("f/new" + std::to_string(i));
    last = GetTickCount();
    GtTestPump(20);
  }
  ASSERT_TRUE(GtTestPumpUntil([&] { return List->Items()->Count() == 10; }, gt_test::kWaitMs));
  GtTestPump(500);
  EXPECT_EQ(List->Incremental, 1);
  EXPECT_EQ(List->Full, 0);
  const Cardinal after = List->LastIncrementalTick - last;
  EXPECT_GE(after, 250u);
  EXPECT_LE(after, 900u);
}

// Files that arrive take their place in the list's order, by name or by a
// column, either way round, as a full reading would place them.
TEST_F(ShellListRefresh, ArrivingFilesTakeTheirPlaceInTheShownOrder) {
  T.Dir("f");
  T.File("f/a.jpg", "1");
  T.File("f/c.jpg", "333");
  for (const bool byName : {true, false}) {
    SCOPED_TRACE(byName ? "by name" : "by size, descending");
    Show("f");
    if (!byName) {
      List->SetViewStyle(vsReport);
      ASSERT_GT(List->Columns()->Count(), 1);
      List->SetSortColumn(1);
      List->SetSortColumn(1);
      ASSERT_TRUE(List->SortDescending());
    }
    List->Items()->Item(0)->SetSelected(true);
    List->Items()->Item(0)->SetFocused(true);
    const std::string kept = N(List->Items()->Item(0)->Caption());
    const std::string name = byName ? "b.jpg" : "big.jpg";
    T.File("f/" + name, std::string(byName ? 2 : 5000, 'x'));
    ASSERT_TRUE(GtTestPumpUntil([&] { return Listed(name); }, gt_test::kWaitMs));
    const std::vector<std::string> shown = Captions(List);
    // The file the user was on stays chosen and focused.
    ASSERT_EQ(List->SelCount(), 1);
    EXPECT_EQ(N(List->Selected()->Caption()), kept);
    EXPECT_EQ(N(List->ItemFocused()->Caption()), kept);
    List->FullRefresh();
    EXPECT_EQ(shown, Captions(List));
    if (byName) EXPECT_EQ(shown, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    else EXPECT_EQ(shown.front(), "big.jpg");
  }
}

TEST_F(ShellListRefresh, MoreThanFiveHundredItemsAreReadAgainWhole) {
  for (const Integer n : {500, 501}) {
    const std::string folder = "f" + std::to_string(n);
    T.Dir(folder);
    for (Integer i = 0; i < n; ++i) T.File(folder + "/" + std::to_string(i));
    Show(folder);
    T.File(folder + "/added");
    ASSERT_TRUE(GtTestPumpUntil([&] { return Listed("added"); }, gt_test::kWaitMs)) << n;
    EXPECT_EQ(List->Incremental, 1) << n;
    EXPECT_EQ(List->Full, n > 500 ? 1 : 0) << n;
    delete List;
  }
}

TEST_F(ShellListRefresh, AFileDeletedOnDiskLeavesAtOnce) {
  T.Dir("f");
  T.File("f/a");
  T.File("f/b");
  Show("f");
  unlink(T.Path("f/a").c_str());
  ASSERT_TRUE(GtTestPumpUntil([&] { return !Listed("a"); }, gt_test::kWaitMs));
  EXPECT_EQ(List->Incremental, 0);
  EXPECT_TRUE(Listed("b"));
}

TEST_F(ShellListRefresh, TheShownFoldersOwnRemovalSwitchesToComputerAtTheTimer) {
  T.Dir("x");
  T.Dir("x/x");
  T.File("x/x/inner");
  T.File("x/file");
  Show("x");
  // Told that the shown folder went: its child of the same name stays, and
  // the timer finds the folder still there.
  Notify(SHCNE_RMDIR, "x");
  EXPECT_TRUE(Listed("x"));
  ASSERT_TRUE(GtTestPumpUntil([&] { return List->Incremental == 1; }, gt_test::kWaitMs));
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"x", "file"}));
  // A child deleted elsewhere with the same name as one here removes nothing.
  T.Dir("other");
  T.File("other/file");
  Notify(SHCNE_DELETE, "other/file");
  EXPECT_TRUE(Listed("file"));
  // Removed for real, the list shows Computer once the timer runs.
  std::system(("rm -rf '" + T.Path("x") + "'").c_str());
  ASSERT_TRUE(GtTestPumpUntil([&] { return List->SpecialFolder() == SF_DRIVES; }, gt_test::kWaitMs));
  EXPECT_EQ(List->Path(), u"");
}

TEST_F(ShellListRefresh, WithoutAutomaticRefreshNothingReacts) {
  T.Dir("f");
  T.File("f/a");
  Show("f");
  List->SetAutomaticRefresh(false);
  T.File("f/b");
  unlink(T.Path("f/a").c_str());
  GtTestPump(800);
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"a"}));
  EXPECT_EQ(List->Incremental + List->Full, 0);
  List->SetAutomaticRefresh(true);
  List->FullRefresh();
  T.File("f/c");
  ASSERT_TRUE(GtTestPumpUntil([&] { return Listed("c"); }, gt_test::kWaitMs));
}

// The thumbnail database the desktop's file manager keeps beside pictures
// changes while the thumbnail view shows them: such a change, in any case
// of its name, refreshes nothing there; elsewhere it is a file like others.
TEST_F(ShellListRefresh, TheThumbnailDatabaseChangingIsIgnoredInThumbnailViewOnly) {
  T.Dir("f");
  for (const char* name : {"Thumbs.db", "THUMBS.DB", "photo.jpg"}) T.File(std::string("f/") + name);
  const struct {
    bool Thumbnails;
    const char* Changed;
    Integer Refreshes;
  } cases[] = {{true, "Thumbs.db", 0}, {true, "THUMBS.DB", 0}, {true, "photo.jpg", 1}, {false, "Thumbs.db", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Changed << (c.Thumbnails ? " in thumbnail view" : " in a report"));
    Show("f");
    if (c.Thumbnails) {
      List->SetViewStyle(vsIcon);
      List->SetThumbnails(true);
      ASSERT_TRUE(List->Thumbnails());
    }
    GtTestPump(400);
    List->Incremental = List->Full = 0;
    Notify(SHCNE_UPDATEITEM, std::string("f/") + c.Changed);
    GtTestPump(700);
    EXPECT_EQ(List->Incremental, c.Refreshes);
    EXPECT_EQ(List->Full, 0);
    delete List;
  }
}

TEST_F(ShellListRefresh, CutFilesPastedElsewhereAreReportedOnceByTheirPaths) {
  T.Dir("f");
  T.Dir("elsewhere");
  T.File("f/one.jpg");
  T.File("f/two.jpg");
  T.File("f/stays.jpg");
  Show("f");
  std::vector<std::pair<Cardinal, std::vector<std::string>>> reports;
  List->OnOperation = [&](TObject*, TNsShellOperations Ops, TStringList* Files, const WideString&) {
    std::vector<std::string> paths;
    for (Integer i = 0; i < Files->Count(); ++i) paths.push_back(N(Files->Strings(i)));
    reports.push_back({Ops, paths});
  };
  for (Integer i = 0; i < List->Items()->Count(); ++i)
    if (List->Items()->Item(i)->Caption() != u"stays.jpg") List->Items()->Item(i)->SetCut(true);
  rename(T.Path("f/one.jpg").c_str(), T.Path("elsewhere/one.jpg").c_str());
  rename(T.Path("f/two.jpg").c_str(), T.Path("elsewhere/two.jpg").c_str());
  ASSERT_TRUE(GtTestPumpUntil([&] { return List->Items()->Count() == 1; }, gt_test::kWaitMs));
  GtTestPump(600);
  // Each file once, as it leaves, by its real path.
  std::vector<std::string> all;
  for (const auto& [ops, paths] : reports) {
    EXPECT_EQ(ops, Cardinal(sopCut | sopRemove));
    all.insert(all.end(), paths.begin(), paths.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{T.Path("f/one.jpg"), T.Path("f/two.jpg")}));
  // Cut files that leave while the notifications are off go at the next
  // incremental refresh, reported together.
  reports.clear();
  T.File("f/three.jpg");
  ASSERT_TRUE(GtTestPumpUntil([&] { return List->Items()->Count() == 2; }, gt_test::kWaitMs));
  List->SetAutomaticRefresh(false);
  for (Integer i = 0; i < List->Items()->Count(); ++i) List->Items()->Item(i)->SetCut(true);
  rename(T.Path("f/three.jpg").c_str(), T.Path("elsewhere/three.jpg").c_str());
  rename(T.Path("f/stays.jpg").c_str(), T.Path("elsewhere/stays.jpg").c_str());
  List->RefreshIncremental();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, Cardinal(sopCut | sopRemove));
  EXPECT_EQ(reports[0].second, (std::vector<std::string>{T.Path("f/stays.jpg"), T.Path("f/three.jpg")}));
}

TEST_F(ShellListRefresh, HistoryHoldsEveryFolderShownWhoeverChoseIt) {
  for (const char* d : {"A", "B", "C", "D", "E"}) T.Dir(d);
  T.File("C/in-c");
  Show("A");
  auto current = [&] { return N(PidlToPath(List->History()->Current())); };
  auto entries = [&] {
    std::vector<std::string> out;
    for (Integer i = 0; i < List->History()->Count(); ++i) out.push_back(N(PidlToPath(List->History()->Items(i))));
    return out;
  };
  auto linkTo = [&](const char* Dir) {
    TPidlGuard p(GtPathToPidl(T.WPath(Dir)));
    List->FolderChanged(p.P);
  };
  // B comes from a linked tree; C is opened by the list itself. Back from C
  // is B, whichever of the two chose it.
  linkTo("B");
  EXPECT_EQ(N(List->Path()), T.Path("B/"));
  EXPECT_EQ(current(), T.Path("B"));
  List->SetPath(T.WPath("C"));
  EXPECT_EQ(entries(), (std::vector<std::string>{T.Path("A"), T.Path("B"), T.Path("C")}));
  List->NavigateHistory(-1);
  EXPECT_EQ(N(List->Path()), T.Path("B/"));
  List->NavigateHistory(-1);
  EXPECT_EQ(N(List->Path()), T.Path("A/"));
  EXPECT_EQ(current(), T.Path("A"));
  List->NavigateHistory(2);
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"in-c"}));
  // Back, then somewhere new through the link: the forward entry goes.
  List->NavigateHistory(-1);
  linkTo("D");
  EXPECT_EQ(entries(), (std::vector<std::string>{T.Path("A"), T.Path("B"), T.Path("D")}));
  // Two moves of the link in a row, then Back: the first of them.
  linkTo("E");
  List->NavigateHistory(-1);
  EXPECT_EQ(N(List->Path()), T.Path("D/"));
  // Going up adds the parent.
  EXPECT_TRUE(List->GoUp());
  EXPECT_EQ(N(List->Path()), T.Root() + "/");
  EXPECT_EQ(current(), T.Root());
}

TEST_F(ShellListRefresh, LinkedListsFollowEachOther) {
  T.Dir("f");
  T.File("f/a");
  T.File("f/b");
  T.Dir("g");
  TNsShellLink link(nullptr);
  TCountingList* one = MakeList<TCountingList>();
  TCountingList* two = MakeList<TCountingList>();
  one->SetShellLink(&link);
  two->SetShellLink(&link);
  Integer changes = 0;
  link.OnChange = [&](TObject*) { ++changes; };
  one->SetPath(T.WPath("f"));
  EXPECT_EQ(N(two->Path()), T.Path("f/"));
  EXPECT_EQ(changes, 1);
  // A single selected item is passed on; the other list selects it too.
  one->Items()->Item(1)->SetSelected(true);
  EXPECT_EQ(Selected(two), (std::vector<std::string>{"b"}));
  EXPECT_EQ(changes, 2);
  // A folder that cannot be shown leaves the other list empty, not failing.
  two->SetPath(T.WPath("g"));
  EXPECT_EQ(N(one->Path()), T.Path("g/"));
  one->SetPath(T.WPath("f"));
  std::system(("rm -rf '" + T.Path("g") + "'").c_str());
  TPidlGuard gone(GtPathToPidl(T.WPath("f")));
  two->FolderChanged(gone.P);
  EXPECT_EQ(Captions(two), (std::vector<std::string>{"a", "b"}));
  delete two;
  EXPECT_EQ(link.ControlCount(), 1);
}

}  // namespace shelllist_refresh_tests
