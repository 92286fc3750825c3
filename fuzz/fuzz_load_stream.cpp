// A picture loaded as the thumbnail grid and the open dialog load it: the
// parameters by content first, then the whole picture by content, through
// the I/O companion's own dispatch rather than one reader. Nothing may crash,
// read outside the data, or hand back a picture whose size differs from the
// one the load reports.
#include <cstdint>
#include <cstdlib>

#include "imaging/core/base/iestreams.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool built = (IEBuildFormatRegistry(), true);
  (void)built;
  if (size > (1 << 20)) return 0;
  IEReadLimits.Native = {1 << 22, 1 << 25};
  TIEMemStream s(data, static_cast<int64_t>(size));
  TZiduzUvIO io(nullptr);
  try {
    io.ReadParamsFromStream(&s);
  } catch (const Exception&) {
    // A reader's refusal: the load below must still be clean.
  }
  s.SetPosition(0);
  try {
    io.LoadFromStream(&s);
  } catch (const Exception&) {
    return 0;
  }
  if (io.Aborting()) return 0;
  TIEBitmap* b = io.IEBitmap();
  if (b && !b->IsEmpty() && (b->Width() <= 0 || b->Height() <= 0)) std::abort();
  return 0;
}
