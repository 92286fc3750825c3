// A scratch folder for the shell tests, removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"
#include "tests/support/process.h"

namespace shellfixture {

// Makes a uniquely named folder when built and deletes it with its contents when destroyed; the
// helpers in between take names relative to it. Parents must exist before children, since File and
// Dir create just the last part of a path.
class TScratch {
 public:
  TScratch() {
    // mkdtemp needs the six X at the end and overwrites them in place, so the string must be
    // writable.
    std::string t = NativeFileName(GetTempDir()) + "gtshellXXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    FRoot = t;
  }
  ~TScratch() { std::system(("rm -rf '" + FRoot + "'").c_str()); }
  const std::string& Root() const { return FRoot; }
  std::string Path(const std::string& Rel) const { return FRoot + "/" + Rel; }
  WideString WPath(const std::string& Rel) const { return WideFileName(Path(Rel)); }
  void File(const std::string& Rel, const std::string& Data = "x") const {
    std::ofstream(Path(Rel), std::ios::binary) << Data;
  }
  void Dir(const std::string& Rel) const { mkdir(Path(Rel).c_str(), 0755); }
  void Link(const std::string& Target, const std::string& Rel) const {
    if (symlink(Target.c_str(), Path(Rel).c_str()) != 0) std::abort();
  }

 private:
  std::string FRoot;
};

// The output of a shell command, its last line break removed.
inline std::string Sh(const std::string& Cmd) {
  // Trailing line feeds all go: "a\n\n" becomes "a", and output of nothing but line feeds becomes
  // empty.
  std::string out = gt_test::Capture(Cmd);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace shellfixture
