// Running work in a copy of this process, so that a library that crashes or
// stops the process on some damaged files ends only the copy. Header-only:
// the plug-ins, which link nothing of the program's, use it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

#include "platform/base/procstat.h"

// Runs Work in a child process (a copy of this one) and waits for it. True
// when Work returned true; a child that raised, crashed or stopped gives
// false. Only what Work leaves in shared memory or its answer reaches the
// caller. A copy that sleeps StuckMs without using the processor is stuck on
// a lock another thread held when it was made: it is ended and Work runs once
// more in a new copy.
inline bool GtRunIsolated(const std::function<bool()>& Work, int StuckMs = 5000);

namespace gt_isolated {

enum class TChildEnd { Succeeded, Failed, Stuck };

// Waits for the child. One that sleeps for StuckMs without using the
// processor is waiting for something that will not come and is ended: the
// copy has only the thread that made it, so a lock another thread held at
// that moment (the allocator's, a library's own) is never released in it.
// A child that computes, or waits for the disk, is waited for as long as it
// takes.
inline TChildEnd WaitForChild(pid_t Pid, int StuckMs) {
  using TClock = std::chrono::steady_clock;
  const int pidfd = int(syscall(SYS_pidfd_open, Pid, 0));
  const auto finish = [&](TChildEnd End) {
    if (pidfd >= 0) close(pidfd);
    return End;
  };
  unsigned long long lastTicks = ~0ull;
  TClock::time_point lastActive = TClock::now();
  int pauseMs = 1;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(Pid, &status, WNOHANG);
    if (r == Pid)
      return finish(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TChildEnd::Succeeded : TChildEnd::Failed);
    if (r < 0 && errno != EINTR) return finish(TChildEnd::Failed);
    const TClock::time_point now = TClock::now();
    TGtProcStat stat;
    if (GtReadProcStat(Pid, stat) && (stat.State != 'S' || stat.Ticks != lastTicks)) {
      lastTicks = stat.Ticks;
      lastActive = now;
    }
    if (now - lastActive >= std::chrono::milliseconds(StuckMs)) {
      kill(Pid, SIGKILL);
      while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
      }
      return finish(TChildEnd::Stuck);
    }
    // The child's end wakes the wait at once where the kernel gives a handle
    // for the process; otherwise the checks grow sparser, up to ten a second.
    if (pidfd >= 0) {
      pollfd w{pidfd, POLLIN, 0};
      poll(&w, 1, 100);
    } else {
      usleep(useconds_t(pauseMs) * 1000);
      pauseMs = std::min(pauseMs * 2, 100);
    }
  }
}

}  // namespace gt_isolated

inline bool GtRunIsolated(const std::function<bool()>& Work, int StuckMs) {
  // A copy found stuck is made again once: the lock it waited on was held
  // only at the moment of the first copy.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // A fatal signal ends the child and nothing else: handlers the parent
      // installed (a crash reporter, a fuzzer, a sanitizer) would report the
      // codec's own assertion as the parent's crash.
      for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) signal(sig, SIG_DFL);
      // The codec's complaints (and a sanitizer's report of its crash) are not
      // the program's output: the parent reports the failure.
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      bool ok = false;
      try {
        ok = Work();
      } catch (...) {
      }
      _exit(ok ? 0 : 1);
    }
    const gt_isolated::TChildEnd end = gt_isolated::WaitForChild(pid, StuckMs);
    if (end != gt_isolated::TChildEnd::Stuck) return end == gt_isolated::TChildEnd::Succeeded;
  }
  return false;
}
