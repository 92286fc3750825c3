// The mount table as the kernel lists it (/proc/self/mountinfo): lines of
// fields with escaped blanks, an optional-fields run ended by "-", and
// whatever a bind mount or a strange file system name puts there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shell/shlobj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::vector<TGtMount> mounts = GtParseMountInfo(std::string(reinterpret_cast<const char*>(data), size));
  // A later mount over the same place replaces the earlier one: every target once.
  for (size_t i = 0; i < mounts.size(); ++i)
    for (size_t j = i + 1; j < mounts.size(); ++j)
      if (mounts[i].Target == mounts[j].Target) std::abort();
  return 0;
}
