// The hand-over between two real processes of the program (offscreen): a
// second start gives its file to the first and ends; what reaches the first
// is the path its opening receives, which it reports on its output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/settings.h"
#include "app/main/singleinstance.h"
#include "platform/registry/registry.h"
#include "tests/app/main/app_fixture.h"
#include "tests/support/files.h"

namespace test_singleinstance {

const std::string Program = gt_test::ProgramDir() + "/../app/gimro-tal";

class Started {
 public:
  Started(const std::vector<std::string>& Args, const std::string& Dir, const std::string& Out) : FOut(Out) {
    // Emptied before the child runs, so that nothing read later is an earlier run's.
    close(open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    FPid = fork();
    if (FPid == 0) {
      int Fd = open(Out.c_str(), O_WRONLY | O_APPEND);
      dup2(Fd, 1);
      if (chdir(Dir.c_str()) != 0) _exit(126);
      std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
      for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
      Argv.push_back(nullptr);
      execv(Program.c_str(), Argv.data());
      _exit(127);
    }
  }
  ~Started() { Stop(); }
  // The exit status once it ended by itself within Ms, else -1.
  int WaitExit(int Ms) {
    for (int I = 0; I < Ms / 10; ++I) {
      int St = 0;
      if (waitpid(FPid, &St, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(St) ? WEXITSTATUS(St) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void Stop(int Signal = SIGTERM) {
    if (FPid <= 0) return;
    kill(FPid, Signal);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  std::vector<std::string> Opened() const {
    std::ifstream In(FOut);
    std::vector<std::string> Out;
    for (std::string L; std::getline(In, L);)
      if (L.rfind("Gimro-Tal: open ", 0) == 0) Out.push_back(L.substr(16));
    return Out;
  }

 private:
  pid_t FPid = -1;
  std::string FOut;
};

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Home.Dir.Path + "/run");
    std::filesystem::create_directories(Home.Dir.Path + "/other");
    chmod((Home.Dir.Path + "/run").c_str(), 0700);
  }
  std::string Out(const char* Name) { return Home.Dir.File(Name); }
  // Waits until a first instance has read its settings: "WH" written and,
  // on a first run, the defaults ("OneInstance" the last boolean but a few).
  bool WaitReady(int Ms = 15000) {
    for (int I = 0; I < Ms / 20; ++I) {
      TRegistry R;
      if (R.OpenKey(GtSettingsKey, false)) {
        try {
          if (R.ReadInteger(u"WH") != 0 && R.ValueExists(u"Language")) return true;
        } catch (const Exception&) {
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void SetOneInstance(bool On) {
    TRegistry R;
    ASSERT_TRUE(R.OpenKey(GtSettingsKey, true));
    R.WriteBool(u"OneInstance", On);
  }
  static bool WaitFor(const std::function<bool()>& Done, int Ms) {
    for (int I = 0; I < Ms / 20; ++I) {
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Done();
  }
  apptest::PrivateHome Home;
  apptest::ScopedEnv Runtime{"XDG_RUNTIME_DIR", (Home.Dir.Path + "/run").c_str()};
  apptest::ScopedEnv Qpa{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(HandOver, ASecondStartGivesItsFileToTheFirstOnce) {
  Started First({}, Home.Dir.Path, Out("first"));
  ASSERT_TRUE(WaitReady());
  // Without a file the second start ends and leaves the first alone.
  Started Quiet({}, Home.Dir.Path, Out("quiet"));
  EXPECT_EQ(Quiet.WaitExit(10000), 0);
  // A relative path from another folder arrives as that folder's file.
  Started Second({"pics/a b.png"}, Home.Dir.Path + "/other", Out("second"));
  EXPECT_EQ(Second.WaitExit(10000), 0);
  const std::string Expected = Home.Dir.Path + "/other/pics/a b.png";
  EXPECT_TRUE(WaitFor([&] { return !First.Opened().empty(); }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(First.Opened(), std::vector<std::string>{Expected});
}

TEST_F(HandOver, StartsCloseTogetherEachDeliverTheirOwnPath) {
  Started First({}, Home.Dir.Path, Out("first"));
  ASSERT_TRUE(WaitReady());
  Started A({"/pics/one.png"}, Home.Dir.Path, Out("a"));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Started B({"/pics/two.png"}, Home.Dir.Path, Out("b"));
  EXPECT_EQ(A.WaitExit(10000), 0);
  EXPECT_EQ(B.WaitExit(10000), 0);
  EXPECT_TRUE(WaitFor([&] { return First.Opened().size() >= 2; }, 5000));
  std::vector<std::string> Got = First.Opened();
  std::sort(Got.begin(), Got.end());
  EXPECT_EQ(Got, (std::vector<std::string>{"/pics/one.png", "/pics/two.png"}));
}

TEST_F(HandOver, OneInstanceOffOrNoWindowStartsItsOwn) {
  for (bool ClearWH : {false, true}) {
    Started First({}, Home.Dir.Path, Out(ClearWH ? "first-wh" : "first-off"));
    ASSERT_TRUE(WaitReady());
    if (ClearWH) {
      TRegistry R;
      ASSERT_TRUE(R.OpenKey(GtSettingsKey, false));
      R.WriteInteger(u"WH", 0);
    } else {
      SetOneInstance(false);
    }
    Started Second({"/pics/own.png"}, Home.Dir.Path, Out(ClearWH ? "second-wh" : "second-off"));
    EXPECT_TRUE(WaitFor([&] { return !Second.Opened().empty(); }, 15000)) << ClearWH;
    EXPECT_EQ(Second.Opened(), std::vector<std::string>{"/pics/own.png"});
    EXPECT_TRUE(First.Opened().empty());
    Second.Stop();
    First.Stop();
    SetOneInstance(true);
    TRegistry R;
    ASSERT_TRUE(R.OpenKey(GtSettingsKey, false));
    R.WriteInteger(u"WH", 0);
  }
}

TEST_F(HandOver, AfterTheFirstWasKilledAStartRunsNormally) {
  Started First({}, Home.Dir.Path, Out("first"));
  ASSERT_TRUE(WaitReady());
  First.Stop(SIGKILL);
  // The next start learns at once that nobody takes its file: no wait on the
  // dead window (the question a start asks, asked from here).
  const auto T0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(GtHandOver(u"/pics/after.png"));
  EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::seconds(1));
  // And it runs with a window of its own.
  Started Next({"/pics/after.png"}, Home.Dir.Path, Out("next"));
  EXPECT_EQ(Next.WaitExit(1000), -1);
  EXPECT_TRUE(WaitFor([&] { return !Next.Opened().empty(); }, 15000));
  EXPECT_EQ(Next.Opened(), std::vector<std::string>{"/pics/after.png"});
}

// The hand-over stays on its display, as the system keeps it within a
// session: another screen of the same display hands over, another display
// starts a window of its own and leaves the first alone.
TEST_F(HandOver, AStartOnAnotherDisplayRunsItsOwnWindow) {
  apptest::ScopedEnv Display{"DISPLAY", ":71"};
  Started First({}, Home.Dir.Path, Out("first"));
  ASSERT_TRUE(WaitReady());
  setenv("DISPLAY", ":71.0", 1);
  Started Same({"/pics/same.png"}, Home.Dir.Path, Out("same"));
  EXPECT_EQ(Same.WaitExit(10000), 0);
  EXPECT_TRUE(WaitFor([&] { return !First.Opened().empty(); }, 5000));
  setenv("DISPLAY", "unix:72", 1);
  Started Other({"/pics/other.png"}, Home.Dir.Path, Out("other-display"));
  EXPECT_TRUE(WaitFor([&] { return !Other.Opened().empty(); }, 15000));
  EXPECT_EQ(Other.WaitExit(10), -1) << "it runs a window of its own";
  EXPECT_EQ(Other.Opened(), std::vector<std::string>{"/pics/other.png"});
  // Without a file, a start on a display without an instance runs too.
  setenv("DISPLAY", ":73", 1);
  Started Third({}, Home.Dir.Path, Out("third"));
  EXPECT_EQ(Third.WaitExit(3000), -1);
  EXPECT_EQ(First.Opened(), std::vector<std::string>{"/pics/same.png"});
}

}  // namespace test_singleinstance
