// A read-only stream over bytes that counts the reads made of it and the
// bytes they delivered: a measure of a reader's work that does not depend on
// the machine's speed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/classes.h"

namespace gt_test {

class TCountingStream : public TStream {
 public:
  explicit TCountingStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    const int64_t n = std::clamp<int64_t>(int64_t(FData.size()) - FPos, 0, std::max<int64_t>(Count, 0));
    if (n > 0) std::memcpy(Buffer, FData.data() + FPos, size_t(n));
    FPos += n;
    BytesRead += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPos : int64_t(FData.size());
    FPos = std::clamp<int64_t>(Base + Offset, 0, int64_t(FData.size()));
    return FPos;
  }
  int64_t Size() override { return int64_t(FData.size()); }
  void ResetCounts() { Reads = BytesRead = 0; }

  int64_t Reads = 0;
  int64_t BytesRead = 0;

 private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

}  // namespace gt_test
