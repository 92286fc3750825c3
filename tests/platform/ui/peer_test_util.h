// A second process for the X checks: this test program started again as a
// peer (or a shell command), its output collected while the caller keeps
// running events, and ended with the test if a check fails.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/ui/testsupport.h"

namespace peer_test {

struct TChild {
  pid_t Pid = -1;
  int Out = -1;
  std::string Said;
  TChild() = default;
  TChild(TChild&& O) noexcept : Pid(O.Pid), Out(O.Out), Said(std::move(O.Said)) { O.Pid = -1; O.Out = -1; }
  TChild(const TChild&) = delete;
  // A child left running by a failed check is ended with the test.
  ~TChild() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) close(Out);
  }
};

// The peer side of a test program: started again by StartChild with Variable
// set, it runs Peer (given the variable's value) in place of any test, and
// ends with Peer's exit code.
class TPeerEnvironment : public ::testing::Environment {
 public:
  TPeerEnvironment(const char* Variable, std::function<int(const std::string&)> Peer)
      : Variable(Variable), Peer(std::move(Peer)) {}
  void SetUp() override {
    const char* Value = std::getenv(Variable);
    if (!Value) return;
    int Code = Peer(Value);
    std::fflush(stdout);
    std::_Exit(Code);
  }

 private:
  const char* Variable;
  std::function<int(const std::string&)> Peer;
};

// Registers the peer side; environments are set up only when a test runs.
inline ::testing::Environment* AddPeer(const char* Variable, std::function<int(const std::string&)> Peer) {
  return ::testing::AddGlobalTestEnvironment(new TPeerEnvironment(Variable, std::move(Peer)));
}

// Starts Command in a shell or, when it is empty, this test program again as
// a peer: Variable set to Value tells it so, and only the test Filter names
// runs (environments are set up only when a test runs; a quick one serves).
// C holds no child yet; its Pid stays -1 when no process could be started.
inline void StartChild(TChild& C, const std::string& Command, const char* Variable, const std::string& Value,
                       const char* Filter) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return;
  C.Pid = fork();
  if (C.Pid == 0) {
    dup2(Pipe[1], STDOUT_FILENO);
    close(Pipe[0]);
    close(Pipe[1]);
    if (!Command.empty()) {
      execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    unsetenv("GTEST_SHARD_INDEX");
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_STATUS_FILE");
    setenv(Variable, Value.c_str(), 1);
    const std::string Only = std::string("--gtest_filter=") + Filter;
    execl("/proc/self/exe", "test_platform_ui", Only.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(Pipe[1]);
  if (C.Pid < 0) {
    close(Pipe[0]);
    return;
  }
  C.Out = Pipe[0];
  fcntl(C.Out, F_SETFL, O_NONBLOCK);
}

inline void Collect(TChild& C) {
  char Buf[512];
  ssize_t N;
  while ((N = read(C.Out, Buf, sizeof Buf)) > 0) C.Said.append(Buf, static_cast<size_t>(N));
}

// Runs events until the child has ended; its exit code, -1 when it had to be killed.
inline int Finish(TChild& C, Integer TimeoutMs) {
  int Status = 0;
  bool Done = GtTestPumpUntil(
      [&] {
        Collect(C);
        return waitpid(C.Pid, &Status, WNOHANG) == C.Pid;
      },
      TimeoutMs);
  if (!Done) {
    kill(C.Pid, SIGKILL);
    waitpid(C.Pid, &Status, 0);
  }
  Collect(C);
  close(C.Out);
  C.Out = -1;
  C.Pid = -1;
  return Done && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The child's first lines are the test program's own; "ready X Y" follows.
inline bool WaitReady(TChild& C, TPoint& Mid) {
  bool Ok = GtTestPumpUntil(
      [&] {
        Collect(C);
        size_t At = C.Said.find("ready ");
        return At != std::string::npos && C.Said.find('\n', At) != std::string::npos;
      },
      20000);
  return Ok && std::sscanf(C.Said.c_str() + C.Said.find("ready "), "ready %d %d", &Mid.X, &Mid.Y) == 2;
}

}  // namespace peer_test
