// The link between shell controls, and the shell file list's model: what it
// lists, how it re-reads, sorts, keeps its selection and its column widths,
// and that icons are asked only for the rows that show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shelllink.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/wait.h"

namespace shelllist_model_tests {

using namespace shelllist_fixture;

// A control that records what the link asks of it.
class TRecorder : public INsShellControl {
 public:
  // Several recorders share one log, so it shows the order of calls across controls. The log is
  // borrowed and must outlive them.
  explicit TRecorder(std::vector<std::string>* Log, const char* Name) : FLog(Log), FName(Name) {}
  void SetShellLink(TNsShellLink* Link) override { FLink = Link; }
  TNsShellLink* GetShellLink() override { return FLink; }
  void FolderChanged(PCItemIDList) override {
    // The entry is written before the answering broadcast, so the control's own call precedes
    // whatever that broadcast might cause.
    FLog->push_back(FName + ".folder");
    if (Rebroadcast && FLink) FLink->BroadcastFolderChanged(this, nullptr);
  }
  void ItemChanged(PCItemIDList, PCItemIDList) override { FLog->push_back(FName + ".item"); }
  void SelectAll() override { FLog->push_back(FName + ".all"); }
  void FullRefresh() override { FLog->push_back(FName + ".full"); }
  void RefreshIncremental() override { FLog->push_back(FName + ".incr"); }
  bool GoUp() override { return false; }
  bool Rebroadcast = false;

 private:
  std::vector<std::string>* FLog;
  std::string FName;
  TNsShellLink* FLink = nullptr;
};

// Checks who receives each kind of broadcast, that a control answering with its own broadcast
// causes no echo, and that a destroyed link lets go of its controls.
TEST(ShellLink, BroadcastsReachEveryOtherControlOnce) {
  std::vector<std::string> log;
  TRecorder a(&log, "a"), b(&log, "b"), c(&log, "c");
  auto link = std::make_unique<TNsShellLink>(nullptr);
  Integer changes = 0;
  link->OnChange = [&](TObject*) { ++changes; };
  // b is registered twice on purpose: the count of 3 below shows that a repeat adds no second
  // entry, and the logs show b called once per broadcast.
  for (TRecorder* r : {&a, &b, &b, &c}) {
    link->RegisterControl(r);
    r->SetShellLink(link.get());
  }
  EXPECT_EQ(link->ControlCount(), 3);
  b.Rebroadcast = true;  // answers by broadcasting itself: the link is off meanwhile
  // The sender a is left out. b's answer would log a.folder and a second c.folder if it got
  // through; two entries and one OnChange show that it did not.
  link->BroadcastFolderChanged(&a, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"b.folder", "c.folder"}));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(link->Enabled());
  log.clear();
  // The senders are c, b, none and a in turn. Each is missing from its own broadcast's entries,
  // while a null sender leaves nobody out, hence three "incr" entries.
  link->BroadcastItemChanged(&c, nullptr, nullptr);
  link->BroadcastFullRefresh(&b);
  link->BroadcastRefreshIncremental(nullptr);
  link->BroadcastSelectAll(&a);
  EXPECT_EQ(log, (std::vector<std::string>{"a.item", "b.item", "a.full", "c.full", "a.incr", "b.incr", "c.incr",
                                           "b.all", "c.all"}));
  // The folder broadcast had already counted 1, so just one of these four broadcasts raised
  // OnChange.
  EXPECT_EQ(changes, 2);
  link->SetEnabledValue(false);
  log.clear();
  link->BroadcastFullRefresh(nullptr);
  link->BroadcastFolderChanged(nullptr, nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(N(link->Version()), "TNsShellLink V6.4.0.500");
  // The recorders outlive the link here, so its destruction has to reset their pointers; otherwise
  // they would keep pointing at freed memory.
  link.reset();
  EXPECT_EQ(a.GetShellLink(), nullptr);
  EXPECT_EQ(b.GetShellLink(), nullptr);
  EXPECT_EQ(c.GetShellLink(), nullptr);
}

using ShellList = TShellListTest;

// The number paired with each folder is how many refreshes a repeated SetPath should cause: 1 for
// the folders with no item or one item, 0 for the one with two.
TEST_F(ShellList, SettingTheSamePathRereadsOnlyFoldersOfAtMostOneItem) {
  T.Dir("none");
  T.Dir("one");
  T.File("one/a");
  T.Dir("two");
  T.File("two/a");
  T.File("two/b");
  TNsShellList* list = MakeList();
  Integer refreshes = 0;
  list->OnBeforeFullRefresh = [&](TObject*) { ++refreshes; };
  for (const auto& [folder, again] : std::vector<std::pair<std::string, Integer>>{{"none", 1}, {"one", 1}, {"two", 0}}) {
    list->SetPath(T.WPath(folder));
    // The first SetPath is a real change of folder and may refresh, so its count is thrown away.
    refreshes = 0;
    list->SetPath(T.WPath(folder));
    EXPECT_EQ(refreshes, again) << folder;
    list->SetPath(T.WPath(folder) + u"/");
    // The counter is not reset after the first repeat, so it holds both: "one" goes from 1 to 2,
    // "two" stays at 0. The trailing slash must not make the path count as a different folder.
    EXPECT_EQ(refreshes, 2 * again) << folder;
  }
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(N(list->Path()), T.Path("two/"));
  EXPECT_EQ(N(list->Version()), "TNsShellList V6.4.0.500");
}

// Logs the events of a single SetPath, then checks what an item carries when Details is off.
TEST_F(ShellList, FullRefreshRunsItsEventsInOrder) {
  T.Dir("f");
  T.File("f/b.txt");
  T.File("f/a.txt");
  TNsShellList* list = MakeList();
  std::vector<std::string> log;
  list->OnBeforeFullRefresh = [&](TObject*) { log.push_back("before"); };
  list->OnAddItem = [&](TNsShellListItem* Item, bool&) {
    // The sub-item count is taken inside the event, which shows that the texts beside the name are
    // already there when a handler decides about the item.
    log.push_back("add " + N(Item->Caption()) + " " + std::to_string(Item->SubItems()->Count()));
  };
  list->OnPopulated = [&](TObject*) { log.push_back("populated " + std::to_string(list->Items()->Count())); };
  list->OnPathChanged = [&](TObject*) { log.push_back("path"); };
  list->SetPath(T.WPath("f"));
  // Sorts just entries 1 and 2, the two additions, whose order the file system decides. "before"
  // at 0 and what follows the additions keep their places, so their order is still tested.
  std::sort(log.begin() + 1, log.begin() + 3);  // the folder's own order
  EXPECT_EQ(log, (std::vector<std::string>{"before", "add a.txt 3", "add b.txt 3", "populated 2", "path"}));
  // Without Details only the name column, and no sub-items.
  log.clear();
  // Switching Details reads the folder again by itself, which is why the cleared log fills without
  // a FullRefresh.
  list->SetDetails(false);
  EXPECT_EQ(list->Columns()->Count(), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "add a.txt 0"), 1);
}

// Steps through the filters on one folder with two files, one plain subfolder and five folders
// named like recycle bins, four of which start with a dot.
TEST_F(ShellList, WhatIsListed) {
  T.Dir("f");
  T.Dir("f/sub");
  T.File("f/file.jpg");
  T.File("f/.hidden");
  for (const char* bin : {".RECYCLER", ".Recycled", ".recycle.bin", ".Trash-1000", "Recycled"}) T.Dir("f/" + std::string(bin));
  TNsShellList* list = MakeList();
  list->SetPath(T.WPath("f"));
  // Dot names are hidden at first, which removes .hidden and the four dotted bins. "Recycled" has
  // no dot and is listed as an ordinary folder.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Recycled", "sub", "file.jpg"}));

  // Hidden objects with ShowHidden, recycle bins in any letter case only with ShowRecycleBin.
  list->SetShowRecycleBin(false);
  list->SetShowHidden(true);
  // With hidden objects shown, the dotted bins are now held back by ShowRecycleBin alone, while
  // "Recycled" stays.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"Recycled", "sub", ".hidden", "file.jpg"}));
  list->SetShowRecycleBin(true);
  // Everything in the folder: two files, "sub" and the five bin-like folders.
  EXPECT_EQ(list->Items()->Count(), 8);

  // ShowFolders off wins over an OnAddItem that would take them.
  list->OnAddItem = [](TNsShellListItem*, bool& CanAdd) { CanAdd = true; };
  list->SetShowFolders(false);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{".hidden", "file.jpg"}));
  // OnAddItem refuses what it wants; ShowFiles off keeps folders only.
  list->SetShowFolders(true);
  list->OnAddItem = [](TNsShellListItem* Item, bool& CanAdd) { CanAdd = !Item->IsFolder(); };
  EXPECT_EQ(list->Options(), 0x1B);
  // The new handler was set after SetShowFolders had taken effect, so the list needs a refresh to
  // ask it about each item.
  list->FullRefresh();
  EXPECT_EQ(Captions(list), (std::vector<std::string>{".hidden", "file.jpg"}));
  list->OnAddItem = nullptr;
  list->SetShowFiles(false);
  // "sub" and the five bin-like folders are left.
  EXPECT_EQ(list->Items()->Count(), 6);
  for (Integer i = 0; i < list->Items()->Count(); ++i) EXPECT_TRUE(list->GetItems()->GetItem(i)->IsFolder());
}

// The file sizes 2, 4 and 1 for a, b and c make the order by size differ from the order by name,
// so a sort on the wrong column shows.
TEST_F(ShellList, TheParentEntryComesFirstBothWaysAndOnlyWhereItMayGoUp) {
  T.Dir("f");
  T.File("f/b", "1234");
  T.File("f/a", "12");
  T.File("f/c", "1");
  TNsShellList* list = MakeList();
  list->SetShowParentFolder(true);
  list->SetPath(T.WPath("f"));
  EXPECT_EQ(Captions(list), (std::vector<std::string>{" .. ", "a", "b", "c"}));
  TNsShellListItem* up = list->GetItems()->GetItem(0);
  EXPECT_TRUE(up->IsParentFolder() && up->IsFolder());
  EXPECT_EQ(up->StateIndex(), 1);
  EXPECT_EQ(up->OverlayIndex(), -1);

  // Two clicks on the Name header: descending, the parent entry still first.
  GtTestPump(50);
  const HWND header = list->HeaderHandle();
  ASSERT_TRUE(header);
  std::vector<Integer> clicked;
  list->OnColumnClick = [&](TObject*, TListColumn* C) { clicked.push_back(C->Index()); };
  auto clickHeader = [&](Integer Column) {
    TRect r;
    ASSERT_TRUE(SendMessage(header, HDM_GETITEMRECT, WPARAM(Column), reinterpret_cast<LPARAM>(&r)));
    // The header lies above the first row, so half of that row's top is a height inside the
    // header: a top of 20 gives y = 10. This holds while the list is not scrolled.
    const TRect first = list->Items()->Item(0)->DisplayRect(drBounds);
    GtTestClick(list->Handle(), gmbLeft, (r.Left + r.Right) / 2, first.Top / 2);
    GtTestPump(30);
  };
  // The Size column: ascending, then descending; the parent entry first both ways.
  clickHeader(1);
  // Ascending by size is 1, 2, 4, so c, a, b; the second click turns these three round and leaves
  // the parent entry where it is.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{" .. ", "c", "a", "b"}));
  EXPECT_FALSE(list->SortDescending());
  clickHeader(1);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{" .. ", "b", "a", "c"}));
  EXPECT_TRUE(list->SortDescending());
  // Without themes the arrow is a picture beside the caption.
  constexpr Integer kArrow = HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
  HDITEMW hd;
  hd.mask = HDI_FORMAT;
  SendMessage(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&hd));
  // The mask drops the other format bits, such as the text alignment, from the comparison.
  EXPECT_EQ(hd.fmt & kArrow, HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
  // Back to Name: ascending again, and only that header shows an arrow.
  clickHeader(0);
  // Changing column starts ascending again, although Size was left descending.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{" .. ", "a", "b", "c"}));
  SendMessage(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&hd));
  EXPECT_EQ(hd.fmt & kArrow, 0);
  SendMessage(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&hd));
  EXPECT_EQ(hd.fmt & kArrow, HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
  clickHeader(0);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{" .. ", "c", "b", "a"}));
  EXPECT_EQ(clicked, (std::vector<Integer>{1, 1, 0, 0}));

  // A link that forbids going up, and the desktop, have no parent entry.
  TNsShellLink link(nullptr);
  link.AllowUp = false;
  list->SetShellLink(&link);
  // With AllowUp off the three files remain; with it on again the parent entry makes four.
  list->FullRefresh();
  EXPECT_EQ(list->Items()->Count(), 3);
  link.AllowUp = true;
  list->FullRefresh();
  EXPECT_EQ(list->Items()->Count(), 4);
  // The link is a local of this test, so the list is detached before moving on to the desktop.
  list->SetShellLink(nullptr);
  list->SetSpecialFolder(SF_DESKTOP);
  for (Integer i = 0; i < list->Items()->Count(); ++i) EXPECT_FALSE(list->GetItems()->GetItem(i)->IsParentFolder());
}

// Covers both directions of GetSelectedFiles: reading the selection, and changing it through the
// returned list.
TEST_F(ShellList, TheSelectionSurvivesARefresh) {
  T.Dir("f");
  for (const char* n : {"a", "b", "c", "d"}) T.File(std::string("f/") + n);
  TNsShellList* list = MakeList();
  list->SetPath(T.WPath("f"));
  list->Items()->Item(1)->SetSelected(true);
  list->Items()->Item(3)->SetSelected(true);
  TStringList* names = list->GetSelectedFiles();
  ASSERT_EQ(names->Count(), 2);
  EXPECT_EQ(N(names->Strings(0)), "b");
  EXPECT_EQ(N(names->Strings(1)), "d");
  // No messages are processed between the deletion and the refresh, so it is FullRefresh that has
  // to drop d and select b again.
  unlink(T.Path("f/d").c_str());
  list->FullRefresh();
  EXPECT_EQ(Selected(list), (std::vector<std::string>{"b"}));
  // Names given from outside select their items; unknown ones are skipped.
  names = list->GetSelectedFiles();
  // The returned list is tied to the control: clearing it and adding names changes the selection,
  // with no call to hand it back.
  names->Clear();
  names->Add(u"c");
  names->Add(u"zz");
  names->Add(u"a");
  // The result is in display order, not in the order added: c, zz, a gives a, c.
  EXPECT_EQ(Selected(list), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(N(list->GetItemPathByIndex(2)), T.Path("f/c"));
  EXPECT_EQ(list->GetItemPath(nullptr), u"");
}

// Folders on disk and the drives view each remember their own widths. The offsets 33 and 7 differ,
// so a width restored from the wrong kind would be noticed.
TEST_F(ShellList, ColumnWidthsComeBackPerKindOfFolder) {
  T.Dir("f");
  T.Dir("g");
  TNsShellList* list = MakeList();
  list->SetPath(T.WPath("f"));
  ASSERT_EQ(list->Columns()->Count(), 4);
  const Integer shellWidth = list->Columns()->Items(1)->Width();
  list->Columns()->Items(1)->SetWidth(shellWidth + 33);
  list->SetSpecialFolder(SF_DRIVES);
  ASSERT_GE(list->Columns()->Count(), 2);
  // The drives view starts from the shell's width, untouched by the 33 added for folders on disk.
  EXPECT_EQ(list->Columns()->Items(1)->Width(), shellWidth);
  list->Columns()->Items(1)->SetWidth(shellWidth + 7);
  list->SetPath(T.WPath("g"));
  // g was never shown before, yet it gets f's width, because both are of the same kind.
  EXPECT_EQ(list->Columns()->Items(1)->Width(), shellWidth + 33);
  list->SetSpecialFolder(SF_DRIVES);
  EXPECT_EQ(list->Columns()->Items(1)->Width(), shellWidth + 7);
}

// A list whose shell hides the Size column by default.
class TNoSizeList : public TNsShellList {
 public:
  using TNsShellList::TNsShellList;

 protected:
  // The base class sets Width, so the zero must come after its call. A width of zero keeps the
  // column out of the list, as the column count below shows.
  TAlignment GetShellColumnInfo(Integer Column, Integer& Width) override {
    const TAlignment a = TNsShellList::GetShellColumnInfo(Column, Width);
    if (Column == 1) Width = 0;
    return a;
  }
};

// With Size left out, list columns and shell columns no longer share numbers: list column 1 is
// shell column 2. Code that mixes them up would show or sort by size.
TEST_F(ShellList, SortingAndSubItemsFollowTheShellColumnOfEachListColumn) {
  T.Dir("f");
  T.File("f/b.png", std::string(500, 'x'));
  T.File("f/a.txt", "x");
  T.File("f/c.jpg", std::string(50, 'x'));
  auto* list = MakeList<TNoSizeList>();
  std::vector<std::string> added;
  // Reads the first sub-item at the moment of adding, so its text must already be set by then.
  list->OnAddItem = [&](TNsShellListItem* Item, bool&) { added.push_back(N(Item->SubItems()->Strings(0))); };
  list->SetPath(T.WPath("f"));
  ASSERT_EQ(list->Columns()->Count(), 3);
  EXPECT_EQ(list->ShellColumnMap(), (std::vector<Integer>{0, 2, 3}));
  EXPECT_EQ(N(list->Columns()->Items(1)->Caption()), "Type");
  // The Type texts, not the sizes, in the first sub-item when the item is added.
  for (const std::string& t : added) EXPECT_EQ(t.find("bytes"), std::string::npos) << t;
  // And when an item is filled on display.
  list->OnAddItem = nullptr;
  list->FullRefresh();
  // After this refresh the sub-items are filled while messages are processed, so the test waits
  // for both texts of the third row.
  ASSERT_TRUE(GtTestPumpUntil([&] { return list->Items()->Item(2)->SubItems()->Count() == 2; }, gt_test::kWaitMs));
  WideString type;
  list->Navigator()->SetObjectIDList(list->GetItems()->GetItem(0)->Pidl());
  // Asks the shell directly for its column 2, the text that list column 1 must show.
  list->Navigator()->GetDetailsOf(2, false, type);
  EXPECT_EQ(list->Items()->Item(0)->SubItems()->Strings(0), type);
  // Sorting by list column 1 orders by type (JPEG, PNG, plain text), not by size.
  list->SetSortColumn(1);
  // The three possible orders all differ: by name a, b, c; by size a, c, b (1, 50, 500 bytes); by
  // type c, b, a.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"c.jpg", "b.png", "a.txt"}));
}

TEST_F(ShellList, IconsAreAskedOnlyForTheRowsThatShow) {
  T.Dir("many");
  // Counting from 100000 gives all names the same length, so comparing them as text or as numbers
  // gives the same order and item 2500 lies deep in the list.
  for (Integer i = 0; i < 5000; ++i) T.File("many/f" + std::to_string(100000 + i) + ".txt");
  TNsShellList* list = MakeList();
  list->SetPath(T.WPath("many"));
  ASSERT_EQ(list->Items()->Count(), 5000);
  // Collects the indexes of the items that have an icon; a negative image index means none has
  // been set yet.
  auto filled = [&] {
    std::vector<Integer> out;
    for (Integer i = 0; i < list->Items()->Count(); ++i)
      if (list->Items()->Item(i)->ImageIndex() >= 0) out.push_back(i);
    return out;
  };
  ASSERT_TRUE(GtTestPumpUntil([&] { return !filled().empty(); }, gt_test::kWaitMs));
  // Goes on pumping after the first icon, so that requests for rows out of sight would have time
  // to show up.
  GtTestPump(100);
  const Integer rows = list->VisibleRowCount();
  EXPECT_LE(Integer(filled().size()), rows + 2);
  list->Items()->Item(2500)->MakeVisible(false);
  ASSERT_TRUE(GtTestPumpUntil([&] { return list->Items()->Item(2500)->ImageIndex() >= 0; }, gt_test::kWaitMs));
  GtTestPump(100);
  const std::vector<Integer> now = filled();
  // Two screenfuls may be filled by now: the top one and the one around item 2500.
  EXPECT_LE(Integer(now.size()), 2 * (rows + 2));
  // Item 2500 may end up at either edge of the view, so a screenful is allowed on both sides. With
  // 15 rows the permitted indexes are 0 to 16 and 2483 to 2517.
  for (Integer i : now) EXPECT_TRUE(i < rows + 2 || (i >= 2500 - rows - 2 && i <= 2500 + rows + 2)) << i;
  // The placeholder is the extension's icon, kept when the worker answers the same.
  const Integer txt = TNsSystemImageList::GetIconIndexOfExtension(u".txt", si_small, false);
  EXPECT_EQ(list->Items()->Item(2500)->ImageIndex(), txt);
}

// A handler may replace the class of the items, but the list relies on its own item type, so a
// plain TListItem must be refused.
TEST_F(ShellList, AnItemClassMustBeAShellListItem) {
  T.Dir("f");
  T.File("f/a");
  TNsShellList* list = MakeList();
  list->OnCreateItemClass = [](TCustomListView*, TListItemClass& Class) {
    Class = [](TListItems* Owner) { return new TListItem(Owner); };
  };
  try {
    // The class is checked when the folder's items are created, so the exception comes out of
    // SetPath and not from setting the handler.
    list->SetPath(T.WPath("f"));
    FAIL() << "no exception";
  } catch (const EInvalidArgument& E) {
    EXPECT_EQ(N(E.Message()),
              "Internal Error: TNsShellList.OnCreateNodeClass.ItemClass must inherit from TNsShellListItem.");
  }
  list->OnCreateItemClass = [](TCustomListView*, TListItemClass& Class) {
    Class = [](TListItems* Owner) { return new TNsShellListItem(Owner); };
  };
  // No new SetPath is needed: the list kept the folder despite the exception, and a refresh with a
  // proper class fills it.
  list->FullRefresh();
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"a"}));
}

}  // namespace shelllist_model_tests
