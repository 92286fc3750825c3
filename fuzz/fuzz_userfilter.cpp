// The user filter file of the effects dialog, which users keep and pass on:
// any bytes are read as it reads them, and what it takes is applied to a
// small picture. A file it refuses leaves the filter as it was; one it takes
// is the record that follows the header, whole.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/base/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const std::string Path = fuzz_file::Name("userfilter", "flt");
  if (!fuzz_file::Write(Path, data, size)) return 0;
  TIEFilter3x3 Filter;
  std::memset(&Filter, 0x5A, sizeof Filter);
  const TIEFilter3x3 Before = Filter;
  const bool Taken = IELoadFilterFromFile(Utf8ToWide(Path), Filter);
  unlink(Path.c_str());
  if (!Taken) {
    if (std::memcmp(&Filter, &Before, sizeof Filter) != 0) std::abort();
    return 0;
  }
  if (size < 3 + sizeof Filter || std::memcmp(&Filter, data + 3, sizeof Filter) != 0) std::abort();
  TIEBitmap B;
  if (!B.Allocate(5, 4, ie24RGB)) return 0;
  for (Integer y = 0; y < B.Height(); ++y) {
    Byte* Row = static_cast<Byte*>(B.GetScanline(y));
    for (Integer i = 0; i < B.Width() * 3; ++i) Row[i] = Byte(37 * y + 11 * i);
  }
  IEApplyFilter3x3(&B, Filter, nullptr, nullptr, 0, 0, B.Width(), B.Height());
  if (B.Width() != 5 || B.Height() != 4 || B.PixelFormat() != ie24RGB) std::abort();
  return 0;
}
