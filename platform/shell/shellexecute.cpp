// Opening a document or address with the desktop's own handler.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <mutex>

#include "platform/base/fileutils.h"
#include "platform/shell/shellapi.h"

extern char** environ;

namespace {

std::mutex HookLock;
std::function<intptr_t(const WideString&, const WideString&)> Hook;

}  // namespace

void GtSetShellExecuteHook(const std::function<intptr_t(const WideString& Operation, const WideString& File)>& H) {
  std::lock_guard<std::mutex> G(HookLock);
  Hook = H;
}

intptr_t ShellExecuteW(HWND, const WideString& Operation, const WideString& File, const WideString&,
                       const WideString&, Integer) {
  {
    std::lock_guard<std::mutex> G(HookLock);
    if (Hook) return Hook(Operation, File);
  }
  if (Operation != u"open" || File.empty()) return SE_ERR_NOASSOC;
  // The handler may stay as long as the user reads: it runs in the background
  // of a shell that ends at once and is waited for here, so nothing is left
  // to reap.
  // A file name as the file system spells it (an address stays as it is).
  const std::string Target = NativeFileName(File);
  const char* Argv[] = {"/bin/sh", "-c", "command -v xdg-open >/dev/null || exit 1; xdg-open \"$0\" </dev/null >/dev/null 2>&1 &",
                        Target.c_str(), nullptr};
  pid_t Pid = 0;
  if (::posix_spawn(&Pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(Argv), environ) != 0)
    return SE_ERR_NOASSOC;
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0 ? 42 : SE_ERR_NOASSOC;
}
