// Linked into every test program: the outside programs the tests start as
// oracles and fixture makers run with glibc's allocator advising huge pages
// for its large blocks. ImageMagick clears a 128 MiB colour table each time it
// reduces a picture's colours, which it does for every GIF, PBM or palette
// file it writes, however small: in 4 KiB pages that is 32,768 page faults a
// call, a second of processor time on a busy machine; in huge pages it is 64.
// Only the children get it, as the tunable is read when a process starts: the
// test program's own allocations stay as the library makes them (its page
// tests read their flags).
#include <cstdlib>
#include <cstring>
#include <string>

namespace test_child_env {
namespace {

const bool kChildrenAdviseHugePages = [] {
  static const char kSetting[] = "glibc.malloc.hugetlb=1";
  const char* Was = std::getenv("GLIBC_TUNABLES");
  if (Was && std::strstr(Was, "glibc.malloc.hugetlb")) return false;  // the caller chose
  const std::string Now = Was && *Was ? std::string(Was) + ":" + kSetting : std::string(kSetting);
  return ::setenv("GLIBC_TUNABLES", Now.c_str(), 1) == 0;
}();

}  // namespace
}  // namespace test_child_env
