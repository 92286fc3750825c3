// The one-call JPEG decoder for callers that hold the file in memory: any
// bytes either raise its exception or give pixels of exactly the size
// reported.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/io/iejpeg.h"
#include "imaging/io/ielimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  IEReadLimits.JPEG = {1 << 22, 1 << 24};
  IEReadLimits.JPEGMaxScans = 50;
  std::vector<Byte> Pixels;
  Integer W = 0, H = 0, C = 0;
  try {
    IEDecodeJPEGBuffer(data, size, Pixels, W, H, C);
  } catch (const EIEJpegException&) {
    return 0;
  }
  if (W <= 0 || H <= 0 || C <= 0 || C > 4) std::abort();
  if (Pixels.size() != static_cast<size_t>(W) * static_cast<size_t>(H) * static_cast<size_t>(C)) std::abort();
  return 0;
}
