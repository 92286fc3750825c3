// Opening a file in the desktop's default application.
#include "platform/shell/shellopen.h"

#include "platform/shell/shellapi.h"

namespace {
std::function<bool(const WideString&)>& Hook() {
  static std::function<bool(const WideString&)> hook;
  return hook;
}
}  // namespace

void GtSetShellOpenHook(const std::function<bool(const WideString& Path)>& H) { Hook() = H; }

bool GtShellOpen(const WideString& Path) {
  // A hook's answer replaces the opener's. Otherwise a result above 32 means started:
  // ShellExecuteW gives 42 on success and 31 on failure.
  if (Hook()) return Hook()(Path);
  return ShellExecuteW(nullptr, u"open", Path, u"", u"", 1) > 32;
}
