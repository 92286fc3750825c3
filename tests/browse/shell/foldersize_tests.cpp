#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/nsworkitems.h"
#include "platform/ui/testsupport.h"
#include "tests/browse/shell/shellfixture.h"
#include "tests/support/wait.h"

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

// A volume mounted inside the measured folder is walked as one of its
// folders, and a mount point measured itself is a folder that is walked. The
// volume is mounted in a mount namespace of a child process of its own, so
// this needs the right to make one (root, as on CI).
TEST_F(TSizeTree, MountPointsAreFoldersThatAreWalked) {
  T.Dir("start/vol");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("gt-size", T.Path("start/vol").c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    T.Dir("start/vol/inner");
    T.File("start/vol/inner/six", std::string(600, 'v'));
    T.File("start/vol/seven", std::string(70, 'v'));
    const TTotals vol = Measure(T.Path("start/vol"), true, false), start = Measure(T.Path("start"), true, false);
    const TTotals volFound = Find("'" + T.Path("start/vol") + "'"), startFound = Find("'" + T.Path("start") + "'");
    const bool ok = vol == volFound && vol == (TTotals{670, 2, 2}) && start == startFound;
    if (!ok) std::cerr << "vol " << vol << " against " << volFound << "; start " << start << " against " << startFound << "\n";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no right to mount a volume in a namespace of its own";
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
  EXPECT_TRUE(GtTestPumpUntil([&] { return GlobalWorkerPool()->PendingCount() == 0; }, gt_test::kWaitMs));
  EXPECT_EQ(delivered, 0);

  auto counted = std::make_shared<TNsFolderSizeWorkItem>(T.WPath("start"), true, false);
  TTotals got{};
  counted->SetOnDelivered([&](TBasicWorkItem* I) {
    auto* f = static_cast<TNsFolderSizeWorkItem*>(I);
    got = {f->ByteTotal, f->Files, f->Folders};
  });
  GlobalWorkerPool()->AddWorkItem(counted);
  EXPECT_TRUE(GtTestPumpUntil([&] { return got.Folders > 0; }, gt_test::kWaitMs));
  EXPECT_EQ(got, Find("'" + T.Path("start") + "'"));
}

}  // namespace foldersize_tests
