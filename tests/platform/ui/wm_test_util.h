// A window manager (openbox) on the test's X display for as long as the
// object lives: activation and window states are the window manager's to
// keep, so the X checks of them run one.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace gt_test {

// Waits until the window manager shows a window mapped now (the script says why).
inline const std::string kWmReady = "bash '" GT_TEST_DATA_DIR "/../../scripts/wm-ready.sh'";

class TXWindowManager {
 public:
  TXWindowManager() {
    // The mark of a window manager that has gone must not pass for this one's.
    Shell("xprop -root -remove _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1");
    // openbox writes its log under the cache folder, which checks point at
    // the folder they work in: there a folder of its own would turn up, in its
    // own time, among the files a check lists and clicks. It gets a place of
    // its own.
    FPid = fork();
    if (FPid == 0) {
      // A check that crashes takes its window manager with it; one left on the
      // display would keep every later check's from starting.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() == 1) _exit(127);
      if (FCache.Ok()) setenv("XDG_CACHE_HOME", FCache.Path.c_str(), 1);
      unsetenv("GTEST_SHARD_INDEX");
      unsetenv("GTEST_TOTAL_SHARDS");
      unsetenv("GTEST_SHARD_STATUS_FILE");
      // What it did with the focus and the windows, for a check that fails to
      // say. It writes its debugging lines on standard output, and they
      // belong in the log, not among the check's own lines.
      if (FCache.Ok() && (!freopen(Log().c_str(), "w", stderr) || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)) _exit(127);
      execlp("openbox", "openbox", "--sm-disable", "--debug", "--debug-focus", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Without a display to manage openbox exits at once: the wait ends then
    // instead of running out, so that a run without X skips quickly.
    bool Gone = false;
    Ready = FPid > 0 && GtTestPumpUntil([&] {
      if (waitpid(FPid, nullptr, WNOHANG) == FPid) return Gone = true;
      return Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
    }, 10000) && !Gone;
    if (Gone) FPid = -1;
    // Its mark comes before it handles windows: a window mapped in between can
    // stay unmapped for good. The probe waits until a window mapped is shown.
    Ready = Ready && Shell(kWmReady + " 30") == 0;
  }
  ~TXWindowManager() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  TXWindowManager(const TXWindowManager&) = delete;
  TXWindowManager& operator=(const TXWindowManager&) = delete;
  bool Ready = false;
  pid_t Pid() const { return FPid; }
  // The state of the focus on the display and the window manager's last
  // words on it, for the message of a check that failed.
  std::string Said() const {
    return Capture("echo window manager: $(ps -o pid=,stat= -p " + std::to_string(FPid) +
                   "); xprop -root _NET_ACTIVE_WINDOW _NET_CLIENT_LIST_STACKING 2>&1; echo focus: $(xdotool "
                   "getwindowfocus 2>&1); tail -n 80 '" + Log() + "' 2>&1");
  }

 private:
  std::string Log() const { return FCache.Path + "/openbox.log"; }
  TempDir FCache{"wm"};
  pid_t FPid = -1;
};

// Activation requests announced on the display as understood, for as long as
// the object lives, with nothing that acts on them unless a window manager
// runs: the toolkit asks for the keyboard then instead of taking it itself.
class TActivationAnnounced {
 public:
  TActivationAnnounced()
      : Ok(Shell("xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_ACTIVE_WINDOW") == 0) {}
  ~TActivationAnnounced() { Shell("xprop -root -remove _NET_SUPPORTED"); }
  TActivationAnnounced(const TActivationAnnounced&) = delete;
  TActivationAnnounced& operator=(const TActivationAnnounced&) = delete;
  const bool Ok;
};

// The form as the program's main form, with the display's keyboard given to
// it directly (no window manager needed); whether the program counts it
// active then.
inline bool MainFormWithKeyboard(TForm* Form) {
  Application->SetMainForm(Form);
  GtTestPump(300);
  Shell("xdotool windowfocus --sync " + std::to_string(GtTestNativeWindowId(Form->Handle())) + " >/dev/null 2>&1");
  return GtTestPumpUntil([&] { return GetActiveWindow() == Form->Handle(); }, kWaitMs);
}

// The window manager's stacking order of the managed windows, bottom first,
// as decimal X ids.
inline std::vector<std::string> Stacking() {
  const std::string S = Capture("xprop -root _NET_CLIENT_LIST_STACKING");
  std::vector<std::string> Ids;
  for (size_t At = S.find("0x"); At != std::string::npos; At = S.find("0x", At + 2))
    Ids.push_back(std::to_string(std::stoull(S.substr(At), nullptr, 16)));
  return Ids;
}

// The top of the stacking order once two readings 300 ms apart agree: the
// window manager restacks in its own time.
inline std::string SteadyTop() {
  std::vector<std::string> Last;
  GtTestPumpUntil(
      [&] {
        const std::vector<std::string> Now = Stacking();
        const bool Same = !Now.empty() && Now == Last;
        Last = Now;
        if (!Same) GtTestPump(300);
        return Same;
      },
      kWaitMs);
  return Last.empty() ? std::string() : Last.back();
}

// The window manager's active window, as a decimal X id.
inline std::string ActiveXWindow() {
  const std::string S = Capture("xprop -root _NET_ACTIVE_WINDOW");
  const auto At = S.find("# 0x");
  return At == std::string::npos ? std::string() : std::to_string(std::stoull(S.substr(At + 2), nullptr, 16));
}

}  // namespace gt_test
