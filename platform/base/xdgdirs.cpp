// Reads user-dirs.dirs as the shell would after sourcing it: only lines of
// the form XDG_NAME_DIR="value", where value is "$HOME/..." or absolute.
#include "platform/base/xdgdirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"

namespace {

// An unset and an empty HOME both give "/". Trailing slashes are cut, but the loop stops at one
// character so that the root stays "/".
std::string HomeDir() {
  const char* H = std::getenv("HOME");
  std::string Home = H && *H ? H : "/";
  while (Home.size() > 1 && Home.back() == '/') Home.pop_back();
  return Home;
}

// With Home "/home/u", "$HOME/Pictures/" becomes "/home/u/Pictures". The test of the character
// after the name keeps "$HOMEWORK" from matching; it counts as a relative path and gives
// "/home/u/$HOMEWORK".
std::string Expand(std::string V, const std::string& Home) {
  if (V.rfind("$HOME", 0) == 0 && (V.size() == 5 || V[5] == '/')) V = Home + V.substr(5);
  else if (V.rfind("${HOME}", 0) == 0 && (V.size() == 7 || V[7] == '/')) V = Home + V.substr(7);
  if (V.empty()) return Home;
  if (V[0] != '/') V = Home + "/" + V;
  while (V.size() > 1 && V.back() == '/') V.pop_back();
  return V;
}

// The value of Var in the file, unquoted and with backslash escapes removed;
// false when the file has no such line. The last line wins, as in the shell.
bool ReadEntry(const std::string& File, const std::string& Var, std::string& Out) {
  std::ifstream In(File);
  if (!In) return false;
  bool Found = false;
  std::string Line;
  while (std::getline(In, Line)) {
    size_t P = Line.find_first_not_of(" \t");
    if (P == std::string::npos || Line[P] == '#') continue;
    // The "=" is part of the comparison, so a longer name with the same beginning does not match,
    // nor does a line with a space before the "=".
    if (Line.compare(P, Var.size() + 1, Var + "=") != 0) continue;
    std::string V = Line.substr(P + Var.size() + 1);
    while (!V.empty() && (V.back() == ' ' || V.back() == '\t' || V.back() == '\r')) V.pop_back();
    std::string Val;
    if (!V.empty() && V.front() == '"') {
      // Stops at the closing quote and drops what follows it; without one the rest of the line is
      // taken. An escaped quote is copied by the step below and does not end the value.
      for (size_t I = 1; I < V.size() && V[I] != '"'; ++I) {
        if (V[I] == '\\' && I + 1 < V.size()) ++I;
        Val += V[I];
      }
    } else {
      Val = V;
    }
    Out = Val;
    Found = true;
  }
  return Found;
}

}  // namespace

WideString GtXdgUserDir(const std::string& Name) {
  const std::string Home = HomeDir();
  const char* Cfg = std::getenv("XDG_CONFIG_HOME");
  const std::string Config = Cfg && *Cfg ? std::string(Cfg) : Home + "/.config";
  const std::string Var = "XDG_" + Name + "_DIR";
  std::string Value;
  // An entry with an empty value still counts as found: Expand turns it into the home folder, and
  // the environment variable is not looked at.
  if (ReadEntry(Config + "/user-dirs.dirs", Var, Value)) return WideFileName(Expand(Value, Home));
  const char* Env = std::getenv(Var.c_str());
  if (Env && *Env) return WideFileName(Expand(Env, Home));
  return WideFileName(Home);
}

namespace {

std::string BaseDir(const char* Var, const char* Default) {
  const char* V = std::getenv(Var);
  // A relative or empty value is ignored in favour of the default.
  std::string Dir = V && V[0] == '/' ? std::string(V) : HomeDir() + Default;
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  return Dir;
}

}  // namespace

WideString GtHomeDir() {
  // The password database is asked only when HOME is unset or empty; if it has no folder either,
  // HomeDir answers "/".
  const char* H = std::getenv("HOME");
  if (!(H && *H))
    if (passwd* Pw = getpwuid(getuid()); Pw && Pw->pw_dir) return WideFileName(Pw->pw_dir);
  return WideFileName(HomeDir());
}
WideString GtXdgConfigHome() { return WideFileName(BaseDir("XDG_CONFIG_HOME", "/.config")); }
WideString GtXdgDataHome() { return WideFileName(BaseDir("XDG_DATA_HOME", "/.local/share")); }
WideString GtXdgCacheHome() { return WideFileName(BaseDir("XDG_CACHE_HOME", "/.cache")); }
