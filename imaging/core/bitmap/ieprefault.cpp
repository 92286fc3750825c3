/*
 * Backs the pages of a large picture on a helper thread, from the last row towards the first,
 * while a decoder fills the rows from the other end. The constructor records the range and starts
 * Run, which gives up once it nears the row last published in FDecoded. The destructor stops and
 * joins the thread, so the object must go before the picture's storage does.
 */
#include "imaging/core/bitmap/ieprefault.h"

#include <cstdlib>

#include "imaging/core/base/ieparallel.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "platform/base/pages.h"

int64_t IEPrefaultBytes = int64_t(32) << 20;

namespace {

constexpr size_t kChunk = size_t(2) << 20;

}  // namespace

TIEPrefaultBehind::TIEPrefaultBehind(TIEBitmap* Bitmap) {
  const Integer h = Bitmap->Height();
  const int64_t rowLen = Bitmap->RowLen();
  if (h < 2 || rowLen * h < IEPrefaultBytes || Bitmap->Location() != ieMemory || IEParallelThreadCount() < 2) return;
  Byte* first = static_cast<Byte*>(Bitmap->GetScanline(0));
  Byte* last = static_cast<Byte*>(Bitmap->GetScanline(h - 1));
  // One block of rows, in either direction.
  if (std::abs(first - last) != rowLen * (h - 1)) return;
  FFirstRow = first;
  FLastRow = last;
  FRowLen = size_t(rowLen);
  // Set before the thread starts, because Run compares against it from its first step.
  FDecoded.store(first, std::memory_order_relaxed);
  // Without a thread the decoder's own writes back the pages, so a failed start is no error.
  try {
    FThread = std::thread([this] { Run(); });
  } catch (...) {
  }
}

TIEPrefaultBehind::~TIEPrefaultBehind() {
  FStop.store(true, std::memory_order_relaxed);
  if (FThread.joinable()) FThread.join();
}

void TIEPrefaultBehind::Run() {
  if (FLastRow < FFirstRow) {
    // Bottom-up: the last row has the lowest address; the helper climbs.
    for (Byte* p = FLastRow; !FStop.load(std::memory_order_relaxed); p += kChunk) {
      if (p + kChunk + FRowLen >= FDecoded.load(std::memory_order_relaxed)) break;
      if (!PrefaultPages(p, kChunk)) break;
    }
  } else {
    Byte* end = FLastRow + FRowLen;
    for (Byte* p = end; !FStop.load(std::memory_order_relaxed); p -= kChunk) {
      if (p - kChunk <= FDecoded.load(std::memory_order_relaxed) + FRowLen) break;
      if (!PrefaultPages(p - kChunk, kChunk)) break;
    }
  }
}
