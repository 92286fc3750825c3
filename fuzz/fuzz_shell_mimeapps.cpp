// The user's mimeapps.list, which any program may have written: the default
// application of a type is read from it, and setting another type's default
// keeps that answer and every line not about it. Runs in a private
// configuration folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/sysutils.h"
#include "platform/shell/fileassoc.h"

namespace {

struct TConfigHome {
  std::string Path;
  TConfigHome() {
    char name[] = "/tmp/gt-fuzz-mimeapps-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    Path = name;
    setenv("XDG_CONFIG_HOME", name, 1);
  }
  ~TConfigHome() {
    unlink((Path + "/mimeapps.list").c_str());
    rmdir(Path.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TConfigHome home;
  if (size > 1 << 16) return 0;
  const std::string file = home.Path + "/mimeapps.list";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const WideString jpeg = GtDefaultApplication(u"image/jpeg");
  (void)GtFirstDesktopId(jpeg);
  if (!GtSetDefaultApplication(u"image/x-fuzz-test", u"fuzz.desktop")) return 0;
  if (GtDefaultApplication(u"image/x-fuzz-test") != u"fuzz.desktop") std::abort();
  if (GtDefaultApplication(u"image/jpeg") != jpeg) std::abort();
  return 0;
}
