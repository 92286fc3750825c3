// Frame data of the GIF library: the LZW decoder, which reads damaged data
// as far as it goes, and two encoders, a real LZW compressor and one that
// writes only codes for runs of one colour (readable by any decoder, no
// string matching needed). Both cut their bytes into data sub-blocks.
#include <algorithm>
#include <cstring>

#include "imaging/formats/gif/giflib.h"

namespace giflib_coder {
namespace {

// Codes are at most 12 bits wide, which gives 4096 table entries.
constexpr Integer kTableSize = 4096;
// A string is never longer than the table; a longer prefix chain can only
// come from a cycle in corrupt data.
constexpr Integer kMaxChain = 4096;

// Hands out one colour index per NextPixel call. Step expands a code into its string on a stack,
// last pixel first, and later calls pop the rest. Results below zero are no pixels: -1 when the
// data runs out, -2 at the end code. The warning function is held by reference and must outlive
// the decoder.
class TDecoder {
 public:
  TDecoder(TStream* Stream, const std::function<void(const WideString&)>& Warn) : FStream(Stream), FWarn(Warn) {}

  // False at the end of the stream before the code-size byte.
  bool Start() {
    const Integer s = ReadByte(FStream);
    if (s < 0) return false;
    // Larger code sizes are treated as 8. For a size of 2 the clear code is 4, the end code 5, the
    // first free entry 6, and codes start 3 bits wide with a limit of 8.
    FCodeSize = s > 8 ? 8 : s;
    FClear = 1 << FCodeSize;
    FEnd = FClear + 1;
    FWidth = FCodeSize + 1;
    FLimit = 2 * FClear;
    FNextFree = FClear + 2;
    return true;
  }

  Integer NextPixel() {
    if (FStackTop > 0) return FStack[--FStackTop];
    return Step();
  }

 private:
  Integer ReadCode(Integer n) {
    // The first code is a made-up clear code, so the tables are set up even if the data does not
    // begin with one. A real one that follows is swallowed by the loop in Step.
    if (FFirstCall) {
      FFirstCall = false;
      return FClear;
    }
    // A short sub-block may not complete the code; the next one is read then.
    while (FBitPos + n >= FBitLimit) {
      if (FDataEnded) {
        if (FBitPos + n <= FBitLimit) break;
        if (FBitPos >= FBitLimit) FWarn(W("Decoder bit buffer under-run"));
        return -1;
      }
      // The last two bytes move to the front because a code may straddle two sub-blocks. At most
      // 12 bits can be left over, so two bytes are enough.
      FBuffer[0] = FBuffer[FCount - 2];
      FBuffer[1] = FBuffer[FCount - 1];
      Integer len = ReadByte(FStream);
      if (len < 0) return -1;
      if (len == 0) {
        FTerminatorSeen = true;
        FDataEnded = true;
      } else {
        const int64_t got = FStream->Read(FBuffer + 2, len);
        if (got < len) {
          FWarn(W("Premature end of data"));
          len = Integer(got);
        }
      }
      FCount = len + 2;
      // Keeps the distance to the end of the data: with 3 bits left the new position is 16 - 3 =
      // 13, just before the fresh bytes at bit 16.
      FBitPos = FBitPos - FBitLimit + 16;
      FBitLimit = 8 * FCount;
    }
    uint32_t v = 0;
    const Integer first = FBitPos / 8, last = (FBitPos + n) / 8;
    // A code of up to 12 bits starting inside a byte can touch three bytes. The test against
    // FCount matters when a code ends exactly at the end of the buffer, where last is one past the
    // final byte.
    for (Integer i = first, k = 0; i <= last && i < FCount; ++i, ++k) v |= uint32_t(FBuffer[i]) << (8 * k);
    v = (v >> (FBitPos % 8)) & ((1u << n) - 1);
    FBitPos += n;
    return Integer(v);
  }

  void Push(Integer V) {
    if (FStackTop >= Integer(sizeof(FStack) / sizeof(FStack[0]))) GIFError("Circular decoder table entry");
    FStack[FStackTop++] = V;
  }

  Integer Step() {
    Integer code = ReadCode(FWidth);
    if (code < 0) return code;
    if (code == FClear) {
      for (Integer i = 0; i < kTableSize; ++i) {
        FPrefix[i] = 0;
        FSuffix[i] = i < FClear ? i : 0;
      }
      FWidth = FCodeSize + 1;
      FLimit = 2 * FClear;
      FNextFree = FClear + 2;
      FStackTop = 0;
      // Repeated clear codes count as one. The first code after them is returned directly and adds
      // no table entry, as there is no earlier string to extend.
      do code = ReadCode(FWidth);
      while (code == FClear);
      if (code < 0) return code;
      FFirstCode = FPrevCode = code;
      return code;
    }
    if (code == FEnd) {
      // Skips the remaining sub-blocks up to the terminator, leaving the stream behind the frame's
      // data. If ReadCode has already taken the terminator, reading on would eat into what
      // follows.
      if (!FTerminatorSeen) {
        for (;;) {
          const Integer len = ReadByte(FStream);
          if (len <= 0) break;
          FStream->Seek(len, soCurrent);
        }
        FTerminatorSeen = true;
      }
      FDataEnded = true;
      return -2;
    }
    const Integer incoming = code;
    // A code not yet in the table stands for the previous string plus its own first pixel. With
    // clear code 4, the codes 1, 6 give 1 and then 1 1, since 6 is the entry being built. The
    // extra pixel is pushed first because it must come out last.
    if (code >= FNextFree) {
      Push(FFirstCode);
      code = FPrevCode;
    }
    Integer chain = 0;
    while (code >= FClear) {
      Push(FSuffix[code]);
      // An entry pointing to itself or an overlong chain would never reach a plain colour, so both
      // end in an error.
      if (FPrefix[code] == code || ++chain > kMaxChain) GIFError("Circular decoder table entry");
      code = FPrefix[code];
    }
    FFirstCode = FSuffix[code];
    Push(FFirstCode);
    // The new entry is the previous string plus the first pixel of this one. When the table is
    // full, decoding goes on with the existing entries until a clear code.
    if (FNextFree < kTableSize) {
      FPrefix[FNextFree] = FPrevCode;
      FSuffix[FNextFree] = FFirstCode;
      ++FNextFree;
      // With code size 2, filling entries 6 and 7 brings the next free one to 8, so the following
      // code is read with 4 bits. The width stops growing at 12.
      if (FNextFree >= FLimit && FLimit < kTableSize) {
        FLimit *= 2;
        ++FWidth;
      }
    }
    // Stores the code as read, since code itself has been walked down to a single colour by now.
    FPrevCode = incoming;
    return FStack[--FStackTop];
  }

  TStream* FStream;
  const std::function<void(const WideString&)>& FWarn;
  Integer FCodeSize = 0, FClear = 0, FEnd = 0, FWidth = 0, FLimit = 0, FNextFree = 0;
  Integer FFirstCode = 0, FPrevCode = 0;
  Integer FPrefix[kTableSize] = {};
  Integer FSuffix[kTableSize] = {};
  Integer FStack[2 * kTableSize + 2] = {};
  Integer FStackTop = 0;
  // Two bytes carried over from the last sub-block, then up to 255 new ones.
  Byte FBuffer[258] = {};
  // FCount starts at 2 so that the first refill finds its two carried bytes inside the buffer,
  // though they hold no data yet.
  Integer FBitPos = 0, FBitLimit = 0, FCount = 2;
  bool FFirstCall = true, FTerminatorSeen = false, FDataEnded = false;
};

// Cuts bytes into sub-blocks of at most 255 bytes; a full block goes out at
// once, the last short one when the writer is flushed.
class TGIFWriter {
 public:
  explicit TGIFWriter(TStream* Stream) : FStream(Stream) {}
  void WriteByte(Byte V) {
    FDirty = true;
    FBuffer[FUsed++] = V;
    if (FUsed == 256) FlushBuffer();
  }
  // Byte 0 of the buffer is kept for the length, so FUsed starts at 1 and 256 means 255 data
  // bytes. Flushing with no data would write a lone 0, which reads as the terminator; Finish
  // therefore looks at FDirty first.
  void FlushBuffer() {
    if (FUsed < 1) return;
    FBuffer[0] = Byte(FUsed - 1);
    FStream->WriteBuffer(FBuffer, FUsed);
    FUsed = 1;
    FDirty = false;
  }
  void Finish() {
    if (FDirty) FlushBuffer();
  }

 private:
  TStream* FStream;
  Byte FBuffer[256] = {};
  Integer FUsed = 1;
  bool FDirty = false;
};

// Open addressing over 8009 slots keyed by (prefix shl 8) or pixel. The
// probe step doubles the slot, which visits only half the slots; a full
// probe falls back to a linear walk so that every slot can be used.
class THashTable {
 public:
  static constexpr Integer kSize = 8009;
  // Must run before first use. Filling with 0xFF sets the 20 key bits to the empty mark 0xFFFFF; a
  // zeroed slot would pass for key 0. Real keys stay below the mark because TLZWEncoder adds no
  // code above 4094.
  void Clear() { std::memset(FSlots, 0xFF, sizeof(FSlots)); }
  void Insert(uint32_t Key, Integer Code) {
    Integer i = Slot(Key);
    for (Integer n = 0; n < kSize; ++n) {
      if (Empty(i)) {
        // The key takes the upper 20 bits and the code the lower 12. Insert and Lookup must probe
        // in the same order, or stored keys would not be found.
        FSlots[i] = (Key << 12) | uint32_t(Code & 0xFFF);
        return;
      }
      i = Next(i, n);
    }
  }
  Integer Lookup(uint32_t Key) const {
    Integer i = Slot(Key);
    for (Integer n = 0; n < kSize; ++n) {
      if (Empty(i)) return -1;
      if ((FSlots[i] >> 12) == Key) return Integer(FSlots[i] & 0xFFF);
      i = Next(i, n);
    }
    return -1;
  }

 private:
  static Integer Slot(uint32_t Key) { return Integer(((Key >> 4) ^ Key) % kSize); }
  bool Empty(Integer i) const { return (FSlots[i] >> 12) == 0xFFFFF; }
  static Integer Next(Integer i, Integer n) {
    if (n >= kSize / 2) return (i + 1) % kSize;
    // Doubling slot 0 would stay at 0, so it jumps to the last slot instead. Slot 5000 goes to
    // 10000 - 8009 = 1991.
    return i == 0 ? kSize - 1 : (2 * i) % kSize;
  }
  uint32_t FSlots[kSize];
};

// Compress writes the code size, has the derived DoCompress send codes through Output, then adds
// the end code and the terminator. The bit bucket, code width and pixel position are shared with
// the derived classes, whose widths must grow exactly when the decoder's do.
class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;

  void Compress(TStream* Stream, Integer BitsPerPixel, Integer Width, Integer Height, bool Interlaced,
                const Byte* Data, Integer MaxColor) {
    FMaxColor = MaxColor;
    // The format has no code size below 2, so a two-colour frame is coded with 2 bits: clear code
    // 4, end code 5, first free code 6.
    FBitsPerPixel = BitsPerPixel <= 1 ? 2 : BitsPerPixel;
    FWidth = Width;
    FHeight = Height;
    FInterlaced = Interlaced;
    FData = Data;
    WriteByte(Stream, Byte(FBitsPerPixel));
    FInitialWidth = FCodeWidth = FBitsPerPixel + 1;
    FMaxCode = (1 << FCodeWidth) - 1;
    FClearCode = 1 << FBitsPerPixel;
    FEndCode = FClearCode + 1;
    FBaseCode = FClearCode + 2;
    FBits = 0;
    FBucket = 0;
    // Counts the pixels of one row when interlaced, because NextPixel must jump at each row end,
    // and otherwise those of the whole frame.
    FPixelsLeft = Interlaced ? int64_t(Width) : int64_t(Width) * Height;
    FRow = 0;
    FPass = 0;
    FPixel = Data;
    TGIFWriter writer(Stream);
    FWriter = &writer;
    if (Data && Width > 0 && Height > 0) DoCompress();
    Output(FEndCode);
    writer.Finish();
    WriteByte(Stream, 0);
  }

 protected:
  virtual void Output(Integer Code) {
    // New bits go above those still waiting: with 3-bit codes, 4 and then 1 make 4 | (1 << 3) =
    // 12. At most 7 bits wait between calls, so 12 more fit easily.
    FBucket = FBits > 0 ? ((uint32_t(Code) << FBits) | (FBucket & ((1u << FBits) - 1))) : uint32_t(Code);
    FBits += FCodeWidth;
    while (FBits >= 8) {
      FWriter->WriteByte(Byte(FBucket));
      FBucket >>= 8;
      FBits -= 8;
    }
    // Only the end code pushes out the last incomplete byte; doing so earlier would put padding
    // between codes.
    if (Code == FEndCode)
      while (FBits > 0) {
        FWriter->WriteByte(Byte(FBucket));
        FBucket >>= 8;
        FBits -= 8;
      }
  }
  virtual void Clear() {
    FClearFlag = true;
    Output(FClearCode);
  }
  virtual void DoCompress() = 0;

  Integer CheckedPixel() const {
    const Integer p = *FPixel;
    if (p >= FMaxColor) GIFError("Color not in color table");
    return p;
  }

  // For interlaced data it goes on to the next row of the pass, or to a pass that still has rows.
  // A height of 5 gives rows 0, 4, 2, 1, 3, the order in which GIFDecodePixels fills them.
  bool NextPixel() {
    if (--FPixelsLeft > 0) {
      ++FPixel;
      return true;
    }
    if (!FInterlaced) return false;
    FPixelsLeft = FWidth;
    static const Integer kStep[4] = {8, 8, 4, 2};
    static const Integer kStart[4] = {0, 4, 2, 1};
    FRow += kStep[FPass];
    while (FRow >= FHeight) {
      if (++FPass > 3) return false;
      FRow = kStart[FPass];
    }
    FPixel = FData + int64_t(FRow) * FWidth;
    return true;
  }

  Integer FMaxColor = 0, FBitsPerPixel = 0, FWidth = 0, FHeight = 0;
  bool FInterlaced = false;
  const Byte* FData = nullptr;
  TGIFWriter* FWriter = nullptr;
  uint32_t FBucket = 0;
  Integer FBits = 0;
  bool FClearFlag = false;
  Integer FCodeWidth = 0, FInitialWidth = 0, FMaxCode = 0, FClearCode = 0, FEndCode = 0, FBaseCode = 0;
  const Byte* FPixel = nullptr;
  int64_t FPixelsLeft = 0;
  Integer FRow = 0, FPass = 0;
};

class TLZWEncoder : public TGIFEncoder {
 protected:
  // The base call writes the clear code at the old width, and the Output below then resets the
  // width. FHash must already be set.
  void Clear() override {
    TGIFEncoder::Clear();
    FHash->Clear();
    FNextFree = FClearCode + 2;
  }
  void Output(Integer Code) override {
    TGIFEncoder::Output(Code);
    // The code is written first and the width tested afterwards, before DoCompress adds its entry.
    // The encoder's table is one entry ahead of the decoder's, so with 2-bit pixels the third code
    // still has 3 bits and the fourth has 4.
    if (FNextFree > FMaxCode || FClearFlag) {
      if (FClearFlag) {
        FCodeWidth = FInitialWidth;
        FMaxCode = (1 << FCodeWidth) - 1;
        FClearFlag = false;
      } else {
        ++FCodeWidth;
        // At 12 bits the limit is set out of reach, since FNextFree goes no higher than 4095 and a
        // 13th bit must not appear.
        FMaxCode = FCodeWidth >= 12 ? 4096 : (1 << FCodeWidth) - 1;
      }
    }
  }
  void DoCompress() override {
    auto hash = std::make_unique<THashTable>();
    FHash = hash.get();
    Clear();
    Integer prefix = CheckedPixel();
    // prefix is the code of the longest string matched so far. For pixels 1 1 1 with first free
    // code 6, the pair 1 1 is unknown, so 1 is written and the pair becomes 6; the next pixel
    // matches it and the final Output writes 6.
    while (NextPixel()) {
      const Integer p = CheckedPixel();
      const uint32_t key = (uint32_t(prefix) << 8) | uint32_t(p);
      const Integer found = FHash->Lookup(key);
      if (found >= 0) {
        prefix = found;
        continue;
      }
      Output(prefix);
      prefix = p;
      if (FNextFree >= 4095) {
        Clear();
      } else {
        FHash->Insert(key, FNextFree);
        ++FNextFree;
      }
    }
    Output(prefix);
  }

 private:
  THashTable* FHash = nullptr;
  Integer FNextFree = 0;
};

// Integer square root by Newton's method, starting from a power of two above the root. For 10 it
// goes from 4 to 3 and returns 3.
Integer IntSqrt(Integer X) {
  if (X < 2) return X;
  Integer t = 0;
  for (Integer v = X; v > 0; v /= 4) ++t;
  Integer r = 1 << t;
  for (;;) {
    const Integer d = (X / r + r) / 2;
    if (d == r || d == r + 1) return r;
    r = d;
  }
}

// Counts the codes for a run of N pixels after a clear, when successive codes cover 1, 2, 3 and
// more pixels, with at most M codes before starting again. N = 10 takes 4 codes (1+2+3+4) and N =
// 11 takes 5. M must be positive or the first loop would not end.
Integer RunCost(Integer N, Integer M) {
  Integer cost = 0;
  const Integer full = M * (M + 1) / 2;
  while (N >= full) {
    cost += M;
    N -= full;
  }
  if (N > 0) {
    Integer k = IntSqrt(N);
    while (k > 0 && k * (k + 1) >= 2 * N) --k;
    while (k * (k + 1) < 2 * N) ++k;
    cost += k;
  }
  return cost;
}

// Relies on the decoder adding an entry for each code after the first following a clear. Sending a
// colour and then the code just being built makes entries for runs of 2, 3, 4 and so on, which
// EmitRun and its helpers use by number.
class TRLEEncoder : public TGIFEncoder {
 protected:
  void Clear() override {
    FBumpLimit = FInitialBump;
    FClearLimit = FInitialClear;
    FOutCount = 0;
    FRunTableMax = 0;
    // The clear code must go out at the current width, so the width is reset only after this call.
    TGIFEncoder::Clear();
    FCodeWidth = FInitialWidth;
  }
  void DoCompress() override {
    // Codes to send before the decoder widens: with 2-bit pixels that is 3, the point where its
    // next free entry reaches 8.
    FInitialBump = FClearCode - 1;
    // Above 3 bits per pixel, the table is cleared one code before the width would grow, so single
    // pixels keep the narrowest codes.
    FInitialClear = FBitsPerPixel > 3 ? FInitialBump - 1 : 9;
    FMaxRunCodes = 4095 - FBaseCode;
    Clear();
    FRunPixel = -1;
    Integer len = 0;
    for (bool more = true; more; more = NextPixel()) {
      // A run may continue across row ends. It is emitted before FRunPixel changes, because
      // EmitRun takes the colour from there.
      const Integer p = CheckedPixel();
      if (len > 0 && p != FRunPixel) {
        EmitRun(len);
        len = 0;
      }
      if (p == FRunPixel) {
        ++len;
      } else {
        FRunPixel = p;
        len = 1;
      }
    }
    EmitRun(len);
  }

 private:
  // Holds only for runs of 2 up to FRunTableMax pixels of FRunTablePixel. With base code 6, a run
  // of 2 is code 6 and a run of 3 is code 7.
  Integer RunCode(Integer N) const { return FBaseCode + N - 2; }

  void EmitCode(Integer Code) {
    // Reset before the code goes out, because the Clear at the end may set it again; callers read
    // the flag to learn that the table is empty.
    FClearFlag = false;
    Output(Code);
    ++FOutCount;
    if (FOutCount >= FBumpLimit) {
      // The decoder widens again when its table has grown by 2^width more codes.
      ++FCodeWidth;
      FBumpLimit += 1 << (FCodeWidth - 1);
    }
    if (FOutCount >= FClearLimit) Clear();
  }

  void EmitRun(Integer N) {
    if (N <= 0) return;
    if (N == 1)
      EmitCode(FRunPixel);
    else if (FClearFlag)
      EmitRunAfterClear(N);
    else if (FRunTableMax > 1 && FRunTablePixel == FRunPixel)
      EmitRunFromTable(N);
    else
      EmitRunClearOrRepeat(N);
  }

  // Sends runs of 1, 2, 3 and so on while they fit, then the rest as one shorter run. N = 8
  // becomes 1+2+3 and a final 2; that last code also gives the decoder an entry for 4, hence the
  // increment of FRunTableMax.
  void EmitRunAfterClear(Integer N) {
    FClearLimit = FMaxRunCodes;
    FRunTablePixel = FRunPixel;
    Integer k = 1;
    while (N > 0) {
      if (k == 1) {
        FRunTableMax = 1;
        EmitCode(FRunPixel);
        N -= 1;
      } else if (N >= k) {
        FRunTableMax = k;
        EmitCode(RunCode(k));
        N -= k;
      } else {
        ++FRunTableMax;
        EmitCode(N == 1 ? FRunPixel : RunCode(N));
        break;
      }
      // FOutCount is 0 only if EmitCode has just cleared the table, and then the run lengths must
      // start again from 1.
      k = FOutCount == 0 ? 1 : k + 1;
    }
    FClearLimit = FInitialClear;
    if (FOutCount >= FClearLimit) Clear();
  }

  void EmitRunClearOrRepeat(Integer N) {
    // Clearing costs one code on top of the run itself. For N = 4 that is 1 + 3, no gain over four
    // single codes; for N = 5 it is 4 against 5, so the table is cleared.
    if (1 + RunCost(N, FMaxRunCodes) < N) {
      Clear();
      EmitRunAfterClear(N);
    } else {
      for (Integer i = 0; i < N; ++i) EmitCode(FRunPixel);
    }
  }

  void EmitRunFromTable(Integer N) {
    Integer reps = N / FRunTableMax;
    Integer rest = N % FRunTableMax;
    Integer extra = rest > 0 ? 1 : 0;
    // If the table would fill up midway, the repeats are cut so that the last one triggers the
    // clear, and the rest is costed as a fresh run after it.
    if (FOutCount + reps + extra > FMaxRunCodes) {
      reps = FMaxRunCodes - FOutCount;
      rest = N - reps * FRunTableMax;
      extra = 1 + RunCost(rest, FMaxRunCodes);
    }
    // With entries up to 4, a run of 10 takes 4+4+2, three codes, against 1 + 4 after a clear, so
    // the table is used.
    if (1 + RunCost(N, FMaxRunCodes) < reps + extra) {
      Clear();
      EmitRunAfterClear(N);
      return;
    }
    FClearLimit = FMaxRunCodes;
    for (Integer i = 0; i < reps; ++i) EmitCode(RunCode(FRunTableMax));
    if (rest > 0) {
      if (FClearFlag)
        EmitRunAfterClear(rest);
      else if (rest == 1)
        EmitCode(FRunPixel);
      else
        EmitCode(RunCode(rest));
    }
    FClearLimit = FInitialClear;
    if (FOutCount >= FClearLimit) Clear();
  }

  Integer FMaxRunCodes = 0, FInitialBump = 0, FInitialClear = 0, FRunPixel = -1, FRunTableMax = 0,
          FRunTablePixel = -1, FOutCount = 0, FClearLimit = 0, FBumpLimit = 0;
};

}  // namespace
}  // namespace giflib_coder

// Pixels must have room for Width x Height bytes. When the data ends early, the remaining bytes
// keep what the caller put there.
void GIFDecodePixels(TStream* Stream, Integer Width, Integer Height, bool Interlaced, Byte* Pixels,
                     const std::function<void(const WideString&)>& Warn) {
  auto dec = std::make_unique<giflib_coder::TDecoder>(Stream, Warn);
  if (!dec->Start()) return;
  try {
    if (!Interlaced) {
      const int64_t n = int64_t(Width) * Height;
      for (int64_t i = 0; i < n; ++i) {
        const Integer v = dec->NextPixel();
        if (v < 0) break;
        Pixels[i] = Byte(v);
      }
    } else {
      Integer row = 0, pass = 0, step = 8;
      for (Integer r = 0; r < Height; ++r) {
        Byte* line = Pixels + int64_t(row) * Width;
        for (Integer x = 0; x < Width; ++x) {
          const Integer v = dec->NextPixel();
          if (v < 0) goto done;
          line[x] = Byte(v);
        }
        row += step;
        // Moves to the next pass once the row leaves the frame; a low frame can skip several
        // passes at once. The steps are 8, 8, 4, 2 and the start rows 0, 4, 2, 1.
        while (row >= Height && pass < 4) {
          if (pass > 0) step /= 2;
          ++pass;
          row = step / 2;
        }
      }
    }
  done:
    // One more pixel reads the end code after the last pixel, which skips
    // whatever sub-blocks remain up to the terminator.
    dec->NextPixel();
  } catch (...) {
    // A second failure is swallowed here so that the caller receives the first one.
    try {
      dec->NextPixel();
    } catch (...) {
    }
    throw;
  }
}

void GIFEncodePixels(TStream* Stream, Byte CompressionKind, Integer BitsPerPixel, Integer Width, Integer Height,
                     bool Interlaced, const Byte* Pixels, Integer MaxColor) {
  std::unique_ptr<giflib_coder::TGIFEncoder> enc;
  if (CompressionKind == gcmRLE)
    enc = std::make_unique<giflib_coder::TRLEEncoder>();
  else
    enc = std::make_unique<giflib_coder::TLZWEncoder>();
  enc->Compress(Stream, BitsPerPixel, Width, Height, Interlaced, Pixels, MaxColor);
}

void DecodeGIFData(TGIFSubImage* Frame, TStream* Stream) {
  // One 12-bit code stands for at most 4096 pixels (a code of one bit for
  // at most 4096 too), so the rest of the stream bounds what it can fill; a
  // descriptor that claims more is refused before anything is allocated.
  const int64_t left = std::max<int64_t>(0, Stream->Size() - Stream->Position());
  // With 99 bytes left, the bound is 100 * 8 * 4096 = 3276800 pixels.
  if (int64_t(Frame->Width()) * Frame->Height() > (left + 1) * 8 * 4096) GIFError("Image is too large");
  Frame->AllocPixelData();
  // Pixels the data does not reach then show as transparent instead of as colour 0.
  if (Frame->HasTransparency && !Frame->PixelData.empty())
    std::memset(Frame->PixelData.data(), Frame->TransparentIndex(), Frame->PixelData.size());
  GIFDecodePixels(Stream, Frame->Width(), Frame->Height(), Frame->Interlaced(), Frame->PixelData.data(),
                  [Frame](const WideString& Msg) { Frame->Warning(1, Msg); });
}

void EncodeGIFData(TGIFSubImage* Frame, TStream* Stream) {
  Integer bpp, maxColor;
  // With a local table, its entry count is the bound, so index 5 is refused in a table of 5 even
  // if the bits could hold it. Otherwise the bound follows from the image's bit depth, with 8 bits
  // when that is unknown.
  if (Frame->LocalColorMap()->Count() > 0) {
    bpp = Frame->LocalColorMap()->GetBitsPerPixel();
    maxColor = Frame->LocalColorMap()->Count();
  } else {
    bpp = Frame->Image() ? Frame->Image()->GetBitsPerPixel() : 8;
    if (bpp <= 0) bpp = 8;
    maxColor = 1 << bpp;
  }
  GIFEncodePixels(Stream, Frame->Image() ? Frame->Image()->CompressionKind : Byte(gcmLZW), bpp, Frame->Width(),
                  Frame->Height(), Frame->Interlaced(), Frame->PixelData.data(), maxColor);
}
