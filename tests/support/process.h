// Running the outside programs that serve the tests as oracles and fixture
// makers: a shell command's standard output, its exit code, and whether a
// tool is installed at all.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/process.h"
#include "tests/support/oracle_cache.h"
#include "tests/support/temp_dir.h"

namespace gt_test {

// The exit code of a finished shell command; -1 when it could not be run or
// was ended by a signal.
inline int ExitCodeOf(int WaitStatus) {
  if (WaitStatus == -1) return -1;
  return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
}

namespace detail {

// A command the shell would run as one program: its words (plain, or in
// single quotes) and the redirections of standard input, output and error to
// files or to each other, in the order given.
struct TPlainCommand {
  struct TRedirect {
    int Fd = 0;
    int To = -1;  // the descriptor it becomes a copy of, or -1 for File
    std::string File;
    int Flags = 0;
  };
  std::vector<std::string> Argv;
  std::vector<TRedirect> Redirects;
};

// Command as a TPlainCommand, or nothing when it needs the shell: pipes,
// lists, variables, globs, double quotes, escapes, assignments, builtins.
inline std::optional<TPlainCommand> ParsePlain(const std::string& Command) {
  static const std::set<std::string> kShellOwn = {
      "!", "{", "}", "[", "[[", ".", ":", "alias", "bg", "break", "case", "cd", "command", "continue", "do", "done",
      "echo", "elif", "else", "esac", "eval", "exec", "exit", "export", "false", "fc", "fg", "for", "getopts",
      "hash", "if", "in", "jobs", "kill", "local", "printf", "pwd", "read", "readonly", "return", "set", "shift",
      "test", "then", "times", "trap", "true", "type", "ulimit", "umask", "unalias", "unset", "until", "wait",
      "while"};
  TPlainCommand c;
  size_t i = 0;
  const size_t n = Command.size();
  // One word from i: plain characters and single-quoted texts, up to a blank.
  auto word = [&](std::string& Out) {
    bool any = false;
    while (i < n && Command[i] != ' ' && Command[i] != '\t') {
      const char ch = Command[i];
      if (ch == '\'') {
        const size_t end = Command.find('\'', i + 1);
        if (end == std::string::npos) return false;
        Out.append(Command, i + 1, end - i - 1);
        i = end + 1;
      } else if (std::isalnum(static_cast<unsigned char>(ch)) || (ch != '\0' && std::strchr("-_./,:=+%@", ch))) {
        Out += ch;
        ++i;
      } else {
        return false;
      }
      any = true;
    }
    return any;
  };
  while (true) {
    while (i < n && (Command[i] == ' ' || Command[i] == '\t')) ++i;
    if (i == n) break;
    // A redirection: [fd]> file, [fd]< file, [fd]>&fd.
    size_t j = i;
    int fd = -1;
    if (j < n && Command[j] >= '0' && Command[j] <= '2') fd = Command[j++] - '0';
    if (j < n && (Command[j] == '>' || Command[j] == '<')) {
      const bool out = Command[j] == '>';
      if (fd < 0) fd = out ? 1 : 0;
      i = j + 1;
      TPlainCommand::TRedirect r;
      r.Fd = fd;
      if (i < n && Command[i] == '&') {
        if (i + 2 > n || Command[i + 1] < '0' || Command[i + 1] > '2') return std::nullopt;
        r.To = Command[i + 1] - '0';
        i += 2;
        if (i < n && Command[i] != ' ' && Command[i] != '\t') return std::nullopt;
      } else {
        if (i < n && (Command[i] == '>' || Command[i] == '|')) return std::nullopt;  // >>, >|
        while (i < n && (Command[i] == ' ' || Command[i] == '\t')) ++i;
        if (!word(r.File)) return std::nullopt;
        r.Flags = out ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
      }
      c.Redirects.push_back(r);
      continue;
    }
    std::string w;
    if (!word(w)) return std::nullopt;
    c.Argv.push_back(w);
  }
  if (c.Argv.empty() || kShellOwn.count(c.Argv[0]) || c.Argv[0].find('=') != std::string::npos)
    return std::nullopt;
  return c;
}

// Starts Command as the shell would, without the shell, its standard output
// into OutFd when that is not -1; the child's id, or -1 when it could not be
// started so (the caller then runs Command through the shell, which says why).
inline pid_t SpawnPlain(const TPlainCommand& Command, int OutFd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  bool ok = OutFd < 0 || posix_spawn_file_actions_adddup2(&actions, OutFd, 1) == 0;
  for (const auto& r : Command.Redirects) {
    if (!ok) break;
    ok = r.To >= 0 ? posix_spawn_file_actions_adddup2(&actions, r.To, r.Fd) == 0
                   : posix_spawn_file_actions_addopen(&actions, r.Fd, r.File.c_str(), r.Flags, 0666) == 0;
  }
  std::vector<char*> argv;
  for (const auto& a : Command.Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (ok && posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int WaitFor(pid_t Pid) {
  int status = 0;
  while (::waitpid(Pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// The plan under which a plain command's answer is stored, when the run keeps
// a store (GT_ORACLE_CACHE) and the command can be stored.
inline std::optional<oracle_cache::TPlan> CachePlan(const TPlainCommand& Command, bool Captured) {
  if (!oracle_cache::Folder()) return std::nullopt;
  std::vector<std::string> files;
  std::string redirects;
  for (const auto& r : Command.Redirects) {
    redirects += std::to_string(r.Fd) + (r.To >= 0 ? ">&" + std::to_string(r.To) : r.Flags == O_RDONLY ? "<" : ">") + " ";
    if (r.To < 0) files.push_back(r.File);
  }
  return oracle_cache::Plan(Command.Argv, files, redirects, Captured);
}

// The stored answer of Plan, if there is one or another process is making it:
// then it waits its turn and looks again. Turn holds the turn to run it
// otherwise, until the answer is stored.
inline bool Replayed(const std::optional<oracle_cache::TPlan>& Plan, std::optional<oracle_cache::TTurn>& Turn,
                     int& Status, std::string& Output) {
  if (!Plan) return false;
  if (oracle_cache::Replay(*Plan, Status, Output)) return true;
  Turn.emplace(*Plan);
  return oracle_cache::Replay(*Plan, Status, Output);
}

}  // namespace detail

// A shell command that writes the screen's root window to standard output as
// xwd dumps it. xwd walks the windows on the screen for their visuals and ends
// with an X error when one of them goes away meanwhile, which the window
// manager's and the programs' windows under test do all the time; so it is
// tried again, for up to 30 s, and only a whole dump is written.
inline std::string XwdRootCommand() {
  return "(t=$(mktemp) && for i in $(seq 300); do if xwd -root -silent >\"$t\" 2>/dev/null; then cat \"$t\"; "
         "rm -f \"$t\"; exit 0; fi; sleep 0.1; done; rm -f \"$t\"; exit 1)";
}

// Runs Command through the shell and returns its exit code. A plain command
// (one program, its arguments, redirections) is started directly, as the
// shell would start it: a shell for each of the thousands of oracle runs is a
// good part of what the tests cost a loaded machine.
inline int Shell(const std::string& Command) {
  if (const auto plain = detail::ParsePlain(Command)) {
    const auto plan = detail::CachePlan(*plain, false);
    int rc = -1;
    std::string none;
    std::optional<oracle_cache::TTurn> turn;
    if (detail::Replayed(plan, turn, rc, none)) return rc;
    std::fflush(nullptr);
    const pid_t pid = detail::SpawnPlain(*plain, -1);
    if (pid > 0) {
      rc = ExitCodeOf(detail::WaitFor(pid));
      if (plan) oracle_cache::Store(*plan, rc, none);
      return rc;
    }
  }
  return ExitCodeOf(std::system(Command.c_str()));
}

// Runs Command through the shell and returns what it wrote on standard
// output; Status, when given, gets its exit code. A plain command is started
// directly, as Shell starts it.
inline std::string Capture(const std::string& Command, int* Status = nullptr) {
  std::string out;
  if (Status) *Status = -1;
  char buf[65536];
  size_t n;
  if (const auto plain = detail::ParsePlain(Command)) {
    const auto plan = detail::CachePlan(*plain, true);
    int rc = -1;
    std::optional<oracle_cache::TTurn> turn;
    if (detail::Replayed(plan, turn, rc, out)) {
      if (Status) *Status = rc;
      return out;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      const pid_t pid = detail::SpawnPlain(*plain, fds[1]);
      ::close(fds[1]);
      if (pid > 0) {
        ssize_t got;
        while ((got = ::read(fds[0], buf, sizeof buf)) != 0) {
          if (got > 0) out.append(buf, size_t(got));
          else if (errno != EINTR) break;
        }
        ::close(fds[0]);
        rc = ExitCodeOf(detail::WaitFor(pid));
        if (Status) *Status = rc;
        if (plan) oracle_cache::Store(*plan, rc, out);
        return out;
      }
      ::close(fds[0]);
    }
  }
  FILE* p = ::popen(Command.c_str(), "r");
  if (!p) return out;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ExitCodeOf(::pclose(p));
  if (Status) *Status = rc;
  return out;
}

// The same with Input on the command's standard input (through a file, so
// that a large input and a large output cannot block each other).
inline std::string CaptureWithInput(const std::string& Command, const std::string& Input, int* Status = nullptr) {
  if (Status) *Status = -1;
  TempDir dir("capture");
  if (dir.Path.empty()) return {};
  const std::string in = dir.File("stdin");
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return {};
  const bool written = std::fwrite(Input.data(), 1, Input.size(), f) == Input.size();
  if (std::fclose(f) != 0 || !written) return {};
  return Capture(Command + " < '" + in + "'", Status);
}

// Runs Fn in a child process allowed Seconds of processor time; Fn's
// result, or -1 when the limit (or anything else) ended the child, -2 when
// no child could be made.
inline int WithinProcessorSeconds(int Seconds, const std::function<int()>& Fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit cpu{rlim_t(Seconds), rlim_t(Seconds) + 1}, core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::_exit(Fn());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether Name is a program on the PATH (looked up as the shell's
// `command -v` would find it, without starting one).
inline bool HaveTool(const std::string& Name) { return GtProgramOnPath(Name); }

// Whether a library whose file name begins with Name is mapped into this
// process.
inline bool LibraryMapped(const std::string& Name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/" + Name) != std::string::npos) return true;
  return false;
}

}  // namespace gt_test
