// Opening a file in the desktop's default application.
#include "platform/shell/shellopen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"

extern char** environ;

namespace {
std::function<bool(const WideString&)>& Hook() {
  static std::function<bool(const WideString&)> hook;
  return hook;
}
}  // namespace

void GtSetShellOpenHook(const std::function<bool(const WideString& Path)>& H) { Hook() = H; }

bool GtShellOpen(const WideString& Path) {
  if (Hook()) return Hook()(Path);
  const std::string path = NativeFileName(Path);
  // A detached grandchild: the opener outlives nothing of ours and leaves no zombie.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    _exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
