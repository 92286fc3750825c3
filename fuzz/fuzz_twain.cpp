// A scanner's answers as the acquisition engine meets them: capability
// containers whose counts, types and indexes may lie, then one page whose
// image information, memory strips (their placement, sizes and compression)
// or transferred file come from the bytes. The engine must refuse or read
// without reading or writing outside what it was given.
//
// Layout: byte 0 picks the transfer (native, memory, file) and the native
// pixel format; a count of container records (cap index, container kind,
// length, bytes); the page's image information; strip records (head and
// bytes) for a memory transfer; the rest is the transferred file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/base/iestartup.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/acquire/ietwain.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ioparams.h"
#include "platform/devices/twaindsm.h"
#include "platform/devices/twainsource.h"

namespace {

struct TReader {
  const uint8_t* P;
  size_t Left;
  uint8_t U8() { return Left ? (--Left, *P++) : 0; }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
  uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
  std::vector<uint8_t> Bytes(size_t N) {
    N = std::min(N, Left);
    std::vector<uint8_t> b(P, P + N);
    P += N, Left -= N;
    return b;
  }
};

constexpr TW_UINT16 kKinds[4] = {TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (IEStartup(), true);
  (void)started;
  if (size > 1 << 16) return 0;
  IEReadLimits.Acquire = {1 << 22, 1 << 24};
  IEReadLimits.Native = {1 << 22, 1 << 24};
  TReader in{data, size};
  const uint8_t mode = in.U8();

  auto src = std::make_shared<GtTwainScriptedSource>("Fuzzed");
  GtTwainAddFlatbedCaps(*src);
  std::vector<TW_UINT16> caps;
  for (const auto& c : src->Caps) caps.push_back(c.first);
  for (int n = in.U8() % 9; n > 0; --n) {
    const TW_UINT16 cap = caps[in.U8() % caps.size()];
    const TW_UINT16 kind = kKinds[in.U8() % 4];
    src->SetCap(cap, kind, in.Bytes(in.U8()));
  }

  GtTwainPage page;
  TW_IMAGEINFO& info = page.Info;
  info.XResolution = info.YResolution = TW_FIX32{int16_t(in.U8() % 2 ? 150 : -1), 0};
  // Sides up to 1024 (negative: unknown): the stand-in source builds its
  // native and file transfers from them, and must not itself spend the run.
  info.ImageWidth = int16_t(in.U16()) % 1025;
  info.ImageLength = int16_t(in.U16()) % 1025;
  info.SamplesPerPixel = in.U8();
  info.BitsPerSample[0] = in.U8();
  info.BitsPerPixel = in.U8();
  info.PixelType = in.U8() % 10;
  info.Compression = in.U8() % 4;
  page.Final = info;
  page.BytesPerRow = in.U16() % 2048;
  // The source's own rows: as many as it says it has, so that the stand-in
  // never reads past them itself.
  const int64_t rows = std::max<int64_t>(0, info.ImageLength);
  page.Data.assign(size_t(std::min<int64_t>(int64_t(page.BytesPerRow) * rows, 1 << 22)), 0x5a);
  if (int64_t(page.Data.size()) != int64_t(page.BytesPerRow) * rows) return 0;
  for (int n = in.U8() % 6; n > 0; --n) {
    GtTwainStrip s;
    s.Head.Compression = in.U8() % 3;
    s.Head.BytesPerRow = in.U16();
    s.Head.Columns = in.U16();
    s.Head.Rows = in.U16();
    s.Head.XOffset = in.U16();
    s.Head.YOffset = in.U16();
    s.Head.BytesWritten = in.U32();
    s.Bytes = in.Bytes(in.U16());
    page.Strips.push_back(std::move(s));
  }
  page.FileBytes = in.Bytes(in.Left);
  src->Pages.push_back(std::move(page));
  GtTwainSetSources({src});

  {
    TIETWainParams settings(nullptr);
    settings.ShowSourceDialog = false;
    settings.MemoryTransfer = mode % 3 == 1;
    settings.TransferThroughFile = mode % 3 == 2;
    settings.ReadCapabilities();
    TIEBitmap picture;
    TIOParamsVals params(nullptr);
    if (IETW_Acquire(&picture, false, &settings, nullptr, nullptr, &params, nullptr, &settings.Shared, nullptr,
                     (mode & 4) != 0) &&
        !picture.IsEmpty() && (picture.Width() <= 0 || picture.Height() <= 0))
      std::abort();
  }
  GtTwainUseSystemSources();
  // The manager keeps a trace of every call for tests; a long run must not grow it.
  GtTwainClearTriplets();
  return 0;
}
