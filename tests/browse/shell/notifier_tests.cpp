#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "browse/shell/nscontrols.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/shell/shchangenotify.h"
#include "platform/ui/testsupport.h"
#include "tests/browse/shell/shellfixture.h"
#include "tests/support/wait.h"

namespace notifier_tests {

using shellfixture::Sh;
using shellfixture::TScratch;

struct TSeen {
  TNotificationEvent Event;
  std::string Path1, Path2;
  bool operator==(const TSeen& O) const { return Event == O.Event && Path1 == O.Path1 && Path2 == O.Path2; }
};
std::ostream& operator<<(std::ostream& Out, const TSeen& S) {
  return Out << int(S.Event) << " " << S.Path1 << " " << S.Path2;
}

struct TNotifierFixture : ::testing::Test {
  TScratch T;
  std::unique_ptr<TNsShellChangeNotifier> N = std::make_unique<TNsShellChangeNotifier>(nullptr);
  std::vector<TSeen> Seen;
  Cardinal Tick = 100000;
  TNotifierFixture() {
    N->OnChangePidl = [this](TObject*, TNotificationEvent E, PCItemIDList P1, PCItemIDList P2) {
      Seen.push_back({E, NativeFileName(PidlToPath(P1)), NativeFileName(PidlToPath(P2))});
    };
  }
  void Watch(const std::string& Rel, bool Recursive = true) {
    TStringList dirs;
    dirs.Add(T.WPath(Rel));
    N->SetRecursive(Recursive);
    N->SetDirectories(&dirs);
    N->SetEnabledValue(true);
  }
  // A message as the change service sends it.
  void Send(LONG Code, const std::string& Path1, const std::string& Path2 = "") {
    TGtNotifyPidls p;
    p.Pidl[0] = Path1.empty() ? nullptr : PathToPidl(nullptr, WideFileName(Path1));
    p.Pidl[1] = Path2.empty() ? nullptr : PathToPidl(nullptr, WideFileName(Path2));
    SendMessage(N->Handle(), ShellNotifyMessage, reinterpret_cast<WPARAM>(&p), Code);
    CoTaskMemFree(p.Pidl[0]);
    CoTaskMemFree(p.Pidl[1]);
  }
  void Timer() { SendMessage(N->Handle(), WM_TIMER, 1, 0); }
};

// A window's own work on a change (reading the folder again): this much
// processor time of the thread, however long a busy machine makes it last.
void SpendProcessor(long Ms) {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  const long long End = (long long)T.tv_sec * 1000 + T.tv_nsec / 1000000 + Ms;
  do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  while ((long long)T.tv_sec * 1000 + T.tv_nsec / 1000000 < End);
}

TEST_F(TNotifierFixture, ChangesMatchWhatInotifywaitSees) {
  if (Sh("command -v inotifywait").empty()) GTEST_SKIP() << "inotify-tools are not installed";
  T.Dir("w");
  T.Dir("w/sub");
  Watch("w");
  EXPECT_EQ(GtNotifyWatchCount(), 2);
  const std::string log = T.Path("log"), err = T.Path("err");
  const std::string pid = Sh("inotifywait -m -r --format '%e|%w%f' '" + T.Path("w") + "' > '" + log + "' 2> '" + err +
                            "' & echo $!");
  ASSERT_TRUE(GtTestPumpUntil([&] { return Sh("cat '" + err + "'").find("established") != std::string::npos; },
                              gt_test::kWaitMs));
  const std::string w = T.Path("w");
  std::system(("cd '" + w + "' && echo x > a && mv a b && rm b && mkdir d && touch sub/c && chmod 600 sub/c && "
               "mv sub/c sub/e && rmdir d && mv sub/e ../outside && sleep 0.2").c_str());
  GtTestPumpUntil([] { return false; }, 300);
  GtNotifyPoll();
  // It writes each event as it comes; its end is awaited before its log is read.
  kill(std::stoi(pid), SIGTERM);
  GtTestPumpUntil([&] { return kill(std::stoi(pid), 0) != 0; }, 3000);
  // Their log in our terms: moves paired, what has no kind here left out.
  std::vector<TSeen> theirs;
  std::istringstream in(Sh("cat '" + log + "'"));
  std::string line, movedFrom;
  while (std::getline(in, line)) {
    const std::string ev = line.substr(0, line.find('|')), path = line.substr(line.find('|') + 1);
    const bool dir = ev.find("ISDIR") != std::string::npos;
    const std::string kind = ev.substr(0, ev.find(','));
    if (kind == "CREATE") theirs.push_back({dir ? neFolderCreate : neFileCreate, path, ""});
    else if (kind == "DELETE") theirs.push_back({dir ? neFolderDelete : neFileDelete, path, ""});
    else if (kind == "CLOSE_WRITE") theirs.push_back({neFileChange, path, ""});
    else if (kind == "ATTRIB") theirs.push_back({neAttributesChange, path, ""});
    else if (kind == "MOVED_FROM") movedFrom = path;
    else if (kind == "MOVED_TO") theirs.push_back({dir ? neFolderRename : neFileRename, movedFrom, path}), movedFrom.clear();
  }
  if (!movedFrom.empty()) theirs.push_back({neFileDelete, movedFrom, ""});  // moved out of sight
  EXPECT_EQ(Seen, theirs);
}

TEST_F(TNotifierFixture, RepeatsWithinTheWindowMergeIntoOneTrailingDelivery) {
  T.Dir("w");
  T.File("w/a");
  T.File("w/b");
  T.File("w/c");
  Watch("w", false);
  N->TickSource = [this] { return Tick; };
  const std::string a = T.Path("w/a");
  Send(SHCNE_UPDATEITEM, a);  // at once
  for (Cardinal t : {400u, 800u, 1200u, 1900u}) {
    Tick = 100000 + t;
    Send(SHCNE_UPDATEITEM, a);
  }
  EXPECT_EQ(Seen.size(), 1u);
  Tick = 100000 + 2400;
  Timer();
  EXPECT_EQ(Seen.size(), 1u);
  Tick = 100000 + 2600;  // the window ends: the held repeat comes once
  Timer();
  Timer();
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[1], (TSeen{neFileChange, a, ""}));

  Seen.clear();
  Tick = 200000;
  Send(SHCNE_UPDATEITEM, a);
  Tick = 203000;  // 3 s apart: each at once
  Send(SHCNE_UPDATEITEM, a);
  EXPECT_EQ(Seen.size(), 2u);

  // Two renames of one name to two names are two changes.
  Seen.clear();
  Tick = 300000;
  Send(SHCNE_RENAMEITEM, a, T.Path("w/b"));
  Tick = 300500;
  Send(SHCNE_RENAMEITEM, a, T.Path("w/c"));
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[1].Path2, T.Path("w/c"));

  // A held repeat goes out before anything else that happens.
  Seen.clear();
  Tick = 400000;
  Send(SHCNE_UPDATEITEM, a);
  Tick = 400100;
  Send(SHCNE_UPDATEITEM, a);
  Tick = 400200;
  Send(SHCNE_DELETE, T.Path("w/b"));
  ASSERT_EQ(Seen.size(), 3u);
  EXPECT_EQ(Seen[1].Event, neFileChange);
  EXPECT_EQ(Seen[2].Event, neFileDelete);
}

TEST_F(TNotifierFixture, FilteredKindsLeaveTheRepeatStateAlone) {
  T.Dir("w");
  T.File("w/a");
  Watch("w", false);
  N->TickSource = [this] { return Tick; };
  N->SetEventFilter(NeBit(neFileDelete));
  const std::string a = T.Path("w/a");
  Send(SHCNE_DELETE, a);
  Tick += 100;
  Send(SHCNE_CREATE, a);  // filtered out
  Tick += 100;
  Send(SHCNE_DELETE, a);  // still a repeat of the delete
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].Event, neFileDelete);
  EXPECT_EQ(NotificationEventOf(SHCNE_CREATE | 0x80000000), neFileCreate);
  EXPECT_EQ(NotificationEventOf(SHCNE_CREATE | SHCNE_DELETE), neUnknown);
  EXPECT_EQ(NotificationEventCode(neUnknown), 0x7FFFFFFF);
}

TEST_F(TNotifierFixture, OneFolderReplacesTheCatchAllAndDisablingReleasesEveryWatch) {
  N->OnChangePidl = nullptr;
  N->SetEnabledValue(true);
  ASSERT_EQ(N->Directories()->Count(), 1);
  EXPECT_EQ(N->Directories()->Strings(0), u"");  // everything below Computer
  T.Dir("w");
  N->Directories()->Add(T.WPath("w"));
  ASSERT_EQ(N->Directories()->Count(), 1);
  EXPECT_EQ(N->Directories()->Strings(0), T.WPath("w"));
  EXPECT_EQ(GtNotifyWatchCount(), 1);
  auto watches = [] {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(GtNotifyDescriptor()));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.compare(0, 11, "inotify wd:") == 0;
    return n;
  };
  EXPECT_EQ(watches(), 1);
  N->SetEnabledValue(false);
  EXPECT_EQ(watches(), 0);
  EXPECT_EQ(GtNotifyWatchCount(), 0);
}

// A watched tree removed at once: the deletions inside folders that are
// gone by the time the events are read still name their objects.
TEST_F(TNotifierFixture, RemovingAWatchedTreeNamesEveryDeletedObject) {
  for (const char* d : {"w", "w/sub", "w/sub/deep"}) T.Dir(d);
  for (const char* f : {"w/a", "w/sub/b", "w/sub/deep/c"}) T.File(f);
  Watch("w");
  ASSERT_EQ(GtNotifyWatchCount(), 3);
  N->OnChangePidl = [this](TObject*, TNotificationEvent E, PCItemIDList P1, PCItemIDList P2) {
    EXPECT_TRUE(P1) << int(E);
    Seen.push_back({E, P1 ? NativeFileName(PidlToPath(P1)) : "", P2 ? NativeFileName(PidlToPath(P2)) : ""});
  };
  Sh("rm -rf '" + T.Path("w") + "'");
  GtNotifyPoll();
  std::set<std::string> named;
  for (const TSeen& s : Seen) named.insert(s.Path1);
  for (const char* gone : {"w/a", "w/sub", "w/sub/b", "w/sub/deep", "w/sub/deep/c", "w"})
    EXPECT_TRUE(named.count(T.Path(gone))) << gone;
  EXPECT_EQ(GtNotifyWatchCount(), 0);
}

// A recursive watch follows at most GT_NOTIFY_MAX_RECURSIVE_WATCHES folders;
// the ones past it are counted and said once, not dropped without a word.
TEST_F(TNotifierFixture, FoldersPastTheCapAreCountedAndReported) {
  T.Dir("w");
  Sh("cd '" + T.Path("w") + "' && seq 1 " + std::to_string(GT_NOTIFY_MAX_RECURSIVE_WATCHES + 9) + " | xargs mkdir");
  PItemIDList root = PathToPidl(nullptr, T.WPath("w"));
  ASSERT_TRUE(root);
  SHChangeNotifyEntry entry{root, true};
  testing::internal::CaptureStderr();
  const Cardinal id = SHChangeNotifyRegister(N->Handle(), SHCNRF_InterruptLevel, SHCNE_ALLEVENTS, ShellNotifyMessage, 1,
                                             &entry);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(GtNotifyWatchCount(), GT_NOTIFY_MAX_RECURSIVE_WATCHES);
  EXPECT_EQ(GtNotifyUnwatchedFolders(id), 10);  // the root and its 8201 folders
  EXPECT_NE(said.find("not seen"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  SHChangeNotifyDeregister(id);
  CoTaskMemFree(root);
  EXPECT_EQ(GtNotifyWatchCount(), 0);
}

// The handler's object; freed together with the notifier.
struct TWindowLike {
  int Changes = 0;
};

TEST_F(TNotifierFixture, ADestroyedNotifierDeliversNothingItHadQueued) {
  T.Dir("w");
  T.File("w/a");
  auto owner = std::make_unique<TWindowLike>();
  N->OnChange = [o = owner.get()](TObject*, TNotificationEvent, const WideString&, const WideString&) { ++o->Changes; };
  Watch("w", false);
  Send(SHCNE_UPDATEITEM, T.Path("w/a"));
  Send(SHCNE_CREATE, T.Path("w/a"));
  N.reset();
  owner.reset();
  GtTestPumpUntil([] { return false; }, 200);  // a delivery would reach freed memory

  // A live notifier delivers OnChange with paths, through the pool.
  auto live = std::make_unique<TNsShellChangeNotifier>(nullptr);
  std::vector<WideString> paths;
  live->OnChange = [&](TObject*, TNotificationEvent E, const WideString& P1, const WideString&) {
    if (E == neFileChange) paths.push_back(P1);
  };
  TStringList dirs;
  dirs.Add(T.WPath("w"));
  live->SetDirectories(&dirs);
  live->SetEnabledValue(true);
  TGtNotifyPidls p;
  p.Pidl[0] = PathToPidl(nullptr, T.WPath("w/a"));
  SendMessage(live->Handle(), ShellNotifyMessage, reinterpret_cast<WPARAM>(&p), SHCNE_UPDATEITEM);
  CoTaskMemFree(p.Pidl[0]);
  EXPECT_TRUE(GtTestPumpUntil([&] { return !paths.empty(); }, gt_test::kWaitMs));
  EXPECT_EQ(paths, std::vector<WideString>{T.WPath("w/a")});
}

// A busy folder and a window slow to read it again (the folder tree over
// /tmp while a compiler writes there): once the deliveries take their time,
// the changes that come meanwhile in one folder arrive as one update of the
// folder, not one reading of it per file, which had the program do nothing
// else for many seconds.
TEST_F(TNotifierFixture, ChangesThatComeWhileASlowWindowReadsArriveAsOneFolderUpdate) {
  T.Dir("w");
  N->OnChangePidl = [this](TObject*, TNotificationEvent E, PCItemIDList P1, PCItemIDList P2) {
    Seen.push_back({E, NativeFileName(PidlToPath(P1)), NativeFileName(PidlToPath(P2))});
    SpendProcessor(40);  // the folder read again
  };
  Watch("w", false);
  for (int i = 0; i < 30; ++i) T.File("w/f" + std::to_string(i));
  GtTestPumpUntil([] { return false; }, 1500);
  GtNotifyPoll();
  GtTestPumpUntil([] { return false; }, 500);
  const auto Creates = std::count_if(Seen.begin(), Seen.end(), [](const TSeen& S) { return S.Event == neFileCreate; });
  EXPECT_LT(Creates, 10) << "one delivery per file";
  ASSERT_FALSE(Seen.empty());
  EXPECT_EQ(Seen.back(), (TSeen{neFolderUpdate, T.Path("w"), ""}));

  // Quick deliveries go out one by one, as they come.
  Seen.clear();
  N->OnChangePidl = [this](TObject*, TNotificationEvent E, PCItemIDList P1, PCItemIDList P2) {
    Seen.push_back({E, NativeFileName(PidlToPath(P1)), NativeFileName(PidlToPath(P2))});
  };
  GtTestPumpUntil([] { return false; }, 300);
  Seen.clear();
  for (int i = 0; i < 3; ++i) T.File("w/g" + std::to_string(i));
  GtTestPumpUntil([&] { return std::count_if(Seen.begin(), Seen.end(), [](const TSeen& S) { return S.Event == neFileCreate; }) >= 3; }, 3000);
  const auto Quick = std::count_if(Seen.begin(), Seen.end(), [](const TSeen& S) { return S.Event == neFileCreate; });
  EXPECT_EQ(Quick, 3);
}

// However slow one delivery was, the next comes within a second or so of it:
// the hold after a read that took seconds does not leave the window that
// long again behind the folder.
TEST_F(TNotifierFixture, AVerySlowDeliveryHoldsTheNextOnlyBriefly) {
  T.Dir("w");
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> EndedAt;
  N->OnChangePidl = [&](TObject*, TNotificationEvent E, PCItemIDList P1, PCItemIDList P2) {
    Seen.push_back({E, NativeFileName(PidlToPath(P1)), NativeFileName(PidlToPath(P2))});
    if (EndedAt.empty()) SpendProcessor(2500);  // a folder that takes long to read
    EndedAt.push_back(Clock::now());
  };
  Watch("w", false);
  T.File("w/a");
  T.File("w/b");
  GtTestPumpUntil([&] { return EndedAt.size() >= 2; }, 30000);
  ASSERT_GE(EndedAt.size(), 2u);
  // Four times the slow read would be ten seconds.
  EXPECT_LT(EndedAt[1] - EndedAt[0], std::chrono::seconds(5));
}

}  // namespace notifier_tests
