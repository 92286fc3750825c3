#include <gtest/gtest.h>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/nsworkitems.h"
#include "platform/ui/testsupport.h"
#include "tests/browse/shell/shellfixture.h"

namespace foldersize_tests {

using shellfixture::Sh;
using shellfixture::TScratch;

struct TTotals {
  int64_t Bytes;
  Integer Files, Folders;
  bool operator==(const TTotals& O) const { return Bytes == O.Bytes && Files == O.Files && Folders == O.Folders; }
};
std::ostream& operator<<(std::ostream& Out, const TTotals& T) {
  return Out << T.Bytes << " bytes, " << T.Files << " files, " << T.Folders << " folders";
}

TTotals Measure(const std::string& Path, bool Walk, bool Enter) {
  TNsFolderSizeWorkItem item(WideFileName(Path), Walk, Enter);
  item.RunWork();
  return {item.ByteTotal, item.Files, item.Folders};
}

// What find counts: sizes and numbers of files, and folders with the start.
TTotals Find(const std::string& Args) {
  const std::string files = "find " + Args + " -type f";
  return {std::stoll(Sh(files + " -printf '%s\\n' 2>/dev/null | awk '{s+=$1} END {print s+0}'")),
          std::stoi(Sh(files + " -print 2>/dev/null | wc -l")),
          std::stoi(Sh("find " + Args + " -type d -print 2>/dev/null | wc -l"))};
}

struct TSizeTree : ::testing::Test {
  TScratch T;
  TSizeTree() {
    T.Dir("start");
    T.Dir("start/a");
    T.Dir("start/a/deep");
    T.Dir("start/empty");
    T.Dir("start/sibling");
    T.File("start/one", std::string(1000, 'x'));
    T.File("start/a/two", std::string(2345, 'y'));
    T.File("start/a/deep/three", "");
    T.File("start/sibling/four", std::string(77, 'z'));
    T.Dir("outside");
    T.File("outside/five", std::string(500, 'w'));
    T.Link("../sibling", "start/a/to_sibling");  // inside the start: never twice
    T.Link(T.Path("start"), "start/a/to_start");   // the start itself
    T.Link("..", "start/a/deep/loop");            // an ancestor: a loop
    T.Link(T.Path("outside"), "start/to_outside");
    T.Link("nowhere", "start/dangling");
    T.Link("one", "start/to_one");
  }
  // The start for find, with the links that lead into it pruned.
  std::string InStart() const {
    return "'" + T.Path("start") + "' \\( -path '" + T.Path("start/a/to_sibling") + "' -o -path '" +
           T.Path("start/to_one") + "' \\) -prune -o";
  }
};

TEST_F(TSizeTree, TotalsEqualFindCounts) {
  const std::string start = "'" + T.Path("start") + "'";
  EXPECT_EQ(Measure(T.Path("start"), true, false), Find(start));
  // Followed links: find -L, less the links into the start, whose targets
  // are counted where they are (find itself skips the loops).
  EXPECT_EQ(Measure(T.Path("start"), true, true), Find("-L " + InStart()));
  EXPECT_EQ(Measure(T.Path("start"), false, false), (TTotals{0, 0, 1}));
  EXPECT_EQ(Measure(T.Path("start/one"), true, false), (TTotals{1000, 1, 0}));
  EXPECT_EQ(Measure(T.Path("missing"), true, false), (TTotals{0, 0, 0}));
  EXPECT_EQ(Measure("/", false, false), (TTotals{0, 0, 1}));  // a mount point is a folder
}

TEST_F(TSizeTree, AStartThatIsALinkFollowsLinksAndStillEnds) {
  T.Link(T.Path("start"), "via");
  const TTotals t = Measure(T.Path("via"), true, false);
  EXPECT_EQ(t, Find("-L " + InStart()));
}

TEST_F(TSizeTree, ACancelStopsTheWalkAndDeliversNothing) {
  TNsFolderSizeWorkItem early(T.WPath("start"), true, false);
  early.Cancel();
  early.RunWork();
  EXPECT_EQ(early.Files, 0);
  EXPECT_EQ(early.Folders, 1);  // the start, before its first entry

  // Its delivery needs the main thread, which cancels first.
  auto item = std::make_shared<TNsFolderSizeWorkItem>(T.WPath("start"), true, false);
  int delivered = 0;
  item->SetOnDelivered([&](TBasicWorkItem*) { ++delivered; });
  GlobalWorkerPool()->AddWorkItem(item);
  EXPECT_EQ(GlobalWorkerPool()->CancelWorkItems(nullptr, nullptr, &WorkItemClassOf<TNsFolderSizeWorkItem>), 1);
  EXPECT_TRUE(GtTestPumpUntil([&] { return GlobalWorkerPool()->PendingCount() == 0; }, 5000));
  EXPECT_EQ(delivered, 0);

  auto counted = std::make_shared<TNsFolderSizeWorkItem>(T.WPath("start"), true, false);
  TTotals got{};
  counted->SetOnDelivered([&](TBasicWorkItem* I) {
    auto* f = static_cast<TNsFolderSizeWorkItem*>(I);
    got = {f->ByteTotal, f->Files, f->Folders};
  });
  GlobalWorkerPool()->AddWorkItem(counted);
  EXPECT_TRUE(GtTestPumpUntil([&] { return got.Folders > 0; }, 5000));
  EXPECT_EQ(got, Find("'" + T.Path("start") + "'"));
}

}  // namespace foldersize_tests
