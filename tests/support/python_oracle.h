// Python scripts for the oracles (Pillow, numpy, tifffile) run in one
// long-lived interpreter per test process instead of one `python3 -c` each:
// starting the interpreter and importing those packages costs a hundred times
// more processor time than the decoding a test asks for, and the format tests
// ask hundreds of times per run.
#pragma once

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace gt_test {

namespace python_oracle_detail {

inline constexpr const char* kPython = "/usr/bin/python3";

// The server. Its private duplicate of the socket carries the framed
// requests and replies; descriptor 0 becomes /dev/null and descriptor 1 the
// standard error, so that nothing a script or a C library prints can break
// the framing. A request is a byte (1: keep the script's standard error
// quiet), a count, then the script and its arguments, each as a length and
// its bytes; the reply is the exit status and the captured standard output,
// a length and its bytes.
inline const char* ServerSource() {
  return R"PY(
import io, os, struct, sys, traceback, types

_sock = os.dup(0)
_null = os.open(os.devnull, os.O_RDWR)
os.dup2(_null, 0)
os.dup2(2, 1)


def _read(n):
    got = bytearray()
    while len(got) < n:
        chunk = os.read(_sock, n - len(got))
        if not chunk:
            raise EOFError
        got += chunk
    return bytes(got)


def _write(data):
    view = memoryview(data)
    while view:
        view = view[os.write(_sock, view):]


class _Output(io.BytesIO):
    # A script that closes its standard output must not lose what it wrote.
    def close(self):
        pass


def _exit_status(code):
    if code is None:
        return 0
    if isinstance(code, int):
        return code & 0xFF
    print(code, file=sys.stderr)
    return 1


def _run(script, args, quiet):
    output = _Output()
    stdout = io.TextIOWrapper(output, encoding=sys.__stdout__.encoding,
                              errors=sys.__stdout__.errors, write_through=True)
    main = types.ModuleType('__main__')
    saved = sys.argv, sys.stdout, sys.stderr, sys.modules['__main__']
    if quiet:
        sys.stderr.flush()
        stderr_fd = os.dup(2)
        os.dup2(_null, 2)
    sys.argv = ['-c'] + [os.fsdecode(a) for a in args]
    sys.stdout = stdout
    sys.modules['__main__'] = main
    try:
        exec(compile(os.fsdecode(script), '<string>', 'exec'), main.__dict__)
        status = 0
    except SystemExit as e:
        status = _exit_status(e.code)
    except BaseException as e:
        traceback.print_exception(type(e), e, e.__traceback__.tb_next)
        status = 1
    try:
        sys.stdout.flush()
    except Exception:
        pass
    sys.stderr.flush()
    sys.argv, sys.stdout, sys.stderr, sys.modules['__main__'] = saved
    sys.stderr.flush()
    if quiet:
        os.dup2(stderr_fd, 2)
        os.close(stderr_fd)
    return status, output.getvalue()


# The test process closing its end, or ending, ends the server.
while True:
    try:
        quiet, count = struct.unpack('=BI', _read(5))
        parts = [_read(struct.unpack('=I', _read(4))[0]) for _ in range(count)]
    except (EOFError, OSError):
        break
    status, out = _run(parts[0], parts[1:], quiet)
    try:
        _write(struct.pack('=iQ', status, len(out)) + out)
    except OSError:
        break
)PY";
}

class Server {
 public:
  explicit Server(const char* Interpreter = kPython) : Program(Interpreter) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // At the test process's exit: closing the socket ends the server's loop.
  ~Server() { Stop(false); }

  std::string Run(const std::string& Script, const std::vector<std::string>& Args, int* Status, bool ShowErrors) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Status) *Status = -1;
    if (Fd < 0 && !Start()) return {};
    std::string request(1, ShowErrors ? '\0' : '\1');
    AddNumber(request, uint32_t(Args.size() + 1));
    const auto add = [&request](const std::string& Part) {
      AddNumber(request, uint32_t(Part.size()));
      request += Part;
    };
    add(Script);
    for (const std::string& a : Args) add(a);
    char head[sizeof(int32_t) + sizeof(uint64_t)];
    if (!SendAll(request) || !ReceiveAll(head, sizeof head)) return Died();
    int32_t status;
    uint64_t size;
    std::memcpy(&status, head, sizeof status);
    std::memcpy(&size, head + sizeof status, sizeof size);
    std::string out(size, '\0');
    if (!ReceiveAll(out.data(), out.size())) return Died();
    if (Status) *Status = status;
    return out;
  }

 private:
  template <typename T>
  static void AddNumber(std::string& To, T Value) {
    To.append(reinterpret_cast<const char*>(&Value), sizeof Value);
  }

  bool Start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    const char* argv[] = {Program, "-c", ServerSource(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, Program, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (rc != 0) {
      ::close(pair[0]);
      return false;
    }
    Fd = pair[0];
    Pid = pid;
    return true;
  }

  // The server ended in the middle of a call (a crash in a decoder, a
  // script's os._exit): the call failed, and the next one starts anew.
  std::string Died() {
    Stop(true);
    return {};
  }

  void Stop(bool Kill) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    if (Pid > 0) {
      if (Kill) ::kill(Pid, SIGKILL);
      while (::waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    Pid = -1;
  }

  bool SendAll(const std::string& Data) {
    for (size_t at = 0; at < Data.size();) {
      const ssize_t n = ::send(Fd, Data.data() + at, Data.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

  bool ReceiveAll(char* To, size_t Size) {
    for (size_t at = 0; at < Size;) {
      const ssize_t n = ::recv(Fd, To + at, Size - at, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

  const char* Program;
  std::mutex Mutex;
  int Fd = -1;
  pid_t Pid = -1;
};

}  // namespace python_oracle_detail

// What `/usr/bin/python3 -c Script Args...` would give: its standard output
// as bytes and, in Status, its exit code (-1 when the interpreter is missing
// or died in the call). ShowErrors false keeps the script's standard error,
// tracebacks included, out of the test's output. The interpreter starts on
// the first call and stays for the next ones, so the modules a script imports
// stay loaded; each call gets fresh globals and its own sys.argv.
inline std::string RunPython(const std::string& Script, const std::vector<std::string>& Args, int* Status = nullptr,
                             bool ShowErrors = true) {
  static python_oracle_detail::Server server;
  return server.Run(Script, Args, Status, ShowErrors);
}

}  // namespace gt_test
