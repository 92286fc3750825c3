// A fresh picture's pages are zeroed by the kernel at their first write,
// which for a large picture costs a good part of decoding it. Where a second
// thread is allowed, that zeroing runs beside the decoder: a helper backs the
// pages from the last row the decoder will reach towards the first, so that
// the two meet somewhere in between and each page is zeroed once. For the
// readers that fill a picture's rows in order, first to last.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/base/types.h"

class TIEBitmap;

// Pictures of at least this many bytes get the helper (32 MiB); tests lower it.
extern int64_t IEPrefaultBytes;

class TIEPrefaultBehind {
 public:
  // Starts the helper for Bitmap's rows when the picture is large enough, is
  // one block in memory and more than one thread is allowed; else does nothing.
  explicit TIEPrefaultBehind(TIEBitmap* Bitmap);
  ~TIEPrefaultBehind();
  TIEPrefaultBehind(const TIEPrefaultBehind&) = delete;
  TIEPrefaultBehind& operator=(const TIEPrefaultBehind&) = delete;
  // The decoder is about to write Row: the helper stops before it.
  void Reached(const void* Row) { FDecoded.store(static_cast<const Byte*>(Row), std::memory_order_relaxed); }

 private:
  void Run();

  Byte* FFirstRow = nullptr;
  Byte* FLastRow = nullptr;
  size_t FRowLen = 0;
  std::atomic<const Byte*> FDecoded{nullptr};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};
