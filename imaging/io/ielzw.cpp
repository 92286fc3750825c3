// LZW for TIFF strips, PDF streams and GIF frames. The table holds each string
// as (prefix code, last byte), so a string is written backwards from its end
// in one pass; the encoders find strings in a hash table.
#include "imaging/io/ielzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr Integer kMaxBits = 12;
constexpr Integer kTableSize = 1 << kMaxBits;  // 4,096 codes

// ---------------------------------------------------------------- tables

// The decoder's string table: entry c is string(Prefix[c]) + Suffix[c].
struct TLZWTable {
  Word Prefix[kTableSize];
  Byte Suffix[kTableSize];
  Byte First[kTableSize];
  Word Length[kTableSize];

  void InitRoots(Integer Roots) {
    for (Integer i = 0; i < Roots; ++i) {
      Prefix[i] = 0;
      Suffix[i] = First[i] = Byte(i);
      Length[i] = 1;
    }
  }
  // Writes string Code to Out (room for Length[Code] bytes), last byte first.
  void Emit(Integer Code, Integer Roots, Byte* Out) const {
    Byte* p = Out + Length[Code] - 1;
    while (Code >= Roots) {
      *p-- = Suffix[Code];
      Code = Prefix[Code];
    }
    *p = Byte(Code);
  }
  void Add(Integer Code, Integer Prev, Byte Last) {
    Prefix[Code] = Word(Prev);
    Suffix[Code] = Last;
    First[Code] = First[Prev];
    Length[Code] = Word(Length[Prev] + 1);
  }
};

// The encoders' string lookup: key = byte * 4,096 + prefix code, found by
// linear probing from a multiplicative hash in 16,384 slots, which the 4,093
// codes of a table fill to a quarter at most, so that a probe seldom reads a
// second slot. Each slot holds the table's generation, key and code in one
// word: a slot of an older generation is empty, so a Clear code empties the
// table by counting up instead of rewriting it. Where strings are stored
// changes only the speed: the codes written are the same for any lookup.
struct TLZWHash {
  static constexpr Integer kSlots = 16384;
  uint64_t Slots[kSlots];
  uint64_t Generation = 1;

  TLZWHash() { std::memset(Slots, 0, sizeof(Slots)); }
  void Clear() {
    if (++Generation == (uint64_t(1) << 32)) {
      std::memset(Slots, 0, sizeof(Slots));
      Generation = 1;
    }
  }
  // The code of Prefix + C, or -1 with Slot at the empty slot where it belongs.
  Integer Find(Integer Prefix, Byte C, Integer& Slot) const {
    const uint32_t key = (uint32_t(C) << kMaxBits) + uint32_t(Prefix);
    const uint64_t tag = Generation << 32 | uint64_t(key) << kMaxBits;
    uint32_t i = (key * 0x9E3779B1u) >> 18;
    for (;;) {
      const uint64_t e = Slots[i];
      if ((e & ~uint64_t(kTableSize - 1)) == tag) return Integer(e & (kTableSize - 1));
      if (e >> 32 != Generation) break;
      i = (i + 1) & (kSlots - 1);
    }
    Slot = Integer(i);
    return -1;
  }
  void Store(Integer Slot, Integer Prefix, Byte C, Integer Code) {
    const uint32_t key = (uint32_t(C) << kMaxBits) + uint32_t(Prefix);
    Slots[Slot] = Generation << 32 | uint64_t(key) << kMaxBits | uint32_t(Code);
  }
};

Byte Mirror(Byte B) {
  B = Byte((B & 0xF0) >> 4 | (B & 0x0F) << 4);
  B = Byte((B & 0xCC) >> 2 | (B & 0x33) << 2);
  return Byte((B & 0xAA) >> 1 | (B & 0x55) << 1);
}

// ---------------------------------------------------------------- TIFF decoder

constexpr Integer kClear = 256, kEnd = 257, kFirstFree = 258;

// Every string the table holds was written to the output once: as the
// previous string plus the first byte of the one after it. The decoder keeps
// the output since the last Clear, so a string is one copy from where it was
// written instead of a walk back along its prefixes. Positions count from the
// start of the strip; Origin is the position of Out[0].
struct TTIFFDecoder {
  struct TEntry {
    int64_t Pos;  // where the string was written
    Integer Length;
  };

  const Byte* In = nullptr;
  int64_t InBits = 0;  // input length in bits: running out counts as End
  int64_t BitPos = 0;
  std::vector<Byte> Mirrored;  // the strip bit-reversed byte by byte (fill order 2)
  std::vector<Byte> Out;       // the output since the last Clear or the row's start
  int64_t Origin = 0;
  int64_t Held = 0;      // bytes decoded from the strip's start
  int64_t RowStart = 0;  // the chunk to return
  int64_t Since = 0;     // the output after the last Clear
  Integer Chunk = 0;
  Integer Width = 9;
  Integer Prev = -1;
  int64_t PrevPos = 0;
  Integer Next = kFirstFree;
  bool Ended = false;
  bool Failed = false;
  TEntry Table[kTableSize];

  void InitRoots() {
    for (Integer i = 0; i < 256; ++i) Table[i] = TEntry{0, 1};
  }

  // Room for the chunk from RowStart plus the longest string past it; the
  // bytes no string or chunk can reach any more are dropped first.
  bool MakeRoom() {
    const int64_t keep = std::min(Since, RowStart);
    if (keep > Origin && (keep - Origin) * 2 >= int64_t(Out.size())) {
      std::memmove(Out.data(), Out.data() + (keep - Origin), size_t(Held - keep));
      Origin = keep;
    }
    const int64_t need = RowStart + Chunk - Origin + kTableSize + 16;
    if (need > int64_t(Out.size())) {
      try {
        Out.resize(size_t(std::max<int64_t>(need, int64_t(Out.size()) * 2)));
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    return true;
  }

  // Decodes until the chunk from RowStart is whole, the stream ends or it
  // proves corrupt. The state lives in locals while it runs: every byte
  // stored through a Byte pointer could otherwise alias the members and
  // force their reload.
  void Fill() {
    const Byte* in = In;
    const int64_t inBits = InBits, inBytes = InBits >> 3;
    int64_t bitPos = BitPos;
    Byte* out = Out.data();
    const int64_t origin = Origin, end = RowStart + Chunk;
    int64_t held = Held, since = Since, prevPos = PrevPos;
    Integer width = Width, prev = Prev, next = Next;
    TEntry* table = Table;
    bool ended = Ended, failed = Failed;

    // The next code, or End when the input holds no whole code. Eight bytes
    // are loaded at once away from the end of the input; near the end, the
    // bytes past it read as zero.
    auto readCode = [&]() -> Integer {
      if (bitPos + width > inBits) return kEnd;
      const int64_t byte = bitPos >> 3;
      uint64_t w;
      if (byte + 8 <= inBytes) {
        std::memcpy(&w, in + byte, 8);
        w = __builtin_bswap64(w);
      } else {
        w = 0;
        for (int64_t i = 0; i < 8; ++i) w = w << 8 | (byte + i < inBytes ? in[byte + i] : 0);
      }
      const Integer code = Integer((w << (bitPos & 7)) >> (64 - width));
      bitPos += width;
      return code;
    };
    // Writes string Code at the end of the output. The string of the code
    // just added (Code == Next - 1 after the previous one) ends with the
    // first byte of its own copy, so its last byte is copied last.
    auto append = [&](Integer Code) {
      Byte* d = out + (held - origin);
      if (Code < 256) {
        *d = Byte(Code);
      } else {
        const TEntry& e = table[Code];
        const Byte* s = out + (e.Pos - origin);
        if (e.Length <= 16 && d - s >= 16) {
          std::memcpy(d, s, 16);
        } else {
          std::memcpy(d, s, size_t(e.Length - 1));
          d[e.Length - 1] = s[e.Length - 1];
        }
      }
      prevPos = held;
      held += table[Code].Length;
    };
    // Adds Prev's string plus one byte, written at PrevPos; false when the
    // table is full.
    auto addEntry = [&]() {
      if (next >= kTableSize) return false;
      table[next] = TEntry{prevPos, table[prev].Length + 1};
      ++next;
      // One code early, as the writers of TIFF expect.
      if (next == 511) width = 10;
      else if (next == 1023) width = 11;
      else if (next == 2047) width = 12;
      return true;
    };

    while (held < end && !ended && !failed) {
      Integer code = readCode();
      if (code == kEnd) {
        ended = true;
      } else if (code == kClear) {
        next = kFirstFree;
        width = 9;
        since = held;
        do code = readCode();
        while (code == kClear);
        if (code == kEnd) {
          ended = true;
        } else if (code > 255) {
          failed = true;
        } else {
          append(code);
          prev = code;
        }
      } else if (prev < 0) {
        // The first code of a stream must be a single byte when it is not Clear.
        if (code > 255) {
          failed = true;
        } else {
          append(code);
          prev = code;
        }
      } else if (code <= next) {
        // A known string, or (code == next) the one being added.
        if (!addEntry()) {
          failed = true;
        } else {
          append(code);
          prev = code;
        }
      } else {
        // A code no encoder could have sent yet: the rest is unusable.
        ended = true;
      }
    }
    BitPos = bitPos;
    Held = held;
    Since = since;
    PrevPos = prevPos;
    Width = width;
    Prev = prev;
    Next = next;
    Ended = ended;
    Failed = failed;
  }
};

}  // namespace

Byte* IETIFFLZWDecompress(const Byte* Data, Integer DataSize, Integer Count, void*& State, Integer FillOrder) {
  auto* d = static_cast<TTIFFDecoder*>(State);
  if (!Data) {
    delete d;
    State = nullptr;
    return nullptr;
  }
  if (!d) {
    if (Count <= 0 || DataSize < 0) return nullptr;
    d = new (std::nothrow) TTIFFDecoder;
    if (!d) return nullptr;
    State = d;
    try {
      if (FillOrder == 2) {
        d->Mirrored.resize(size_t(DataSize));
        for (Integer i = 0; i < DataSize; ++i) d->Mirrored[size_t(i)] = Mirror(Data[i]);
        d->In = d->Mirrored.data();
      } else {
        d->In = Data;
      }
    } catch (const std::bad_alloc&) {
      d->Failed = true;
    }
    d->InBits = int64_t(DataSize) * 8;
    d->Chunk = Count;
    d->InitRoots();
  } else {
    d->RowStart += d->Chunk;
  }
  if (d->Failed) return nullptr;
  if (!d->MakeRoom()) d->Failed = true;
  if (d->Failed) return nullptr;
  d->Fill();
  if (d->Failed) return nullptr;
  const int64_t end = d->RowStart + d->Chunk;
  if (d->Held < end) {
    // The stream ended inside this chunk: the rest is zero.
    std::memset(d->Out.data() + (d->Held - d->Origin), 0, size_t(end - d->Held));
    d->Held = end;
    d->Since = end;
  }
  return d->Out.data() + (d->RowStart - d->Origin);
}

namespace {

// ---------------------------------------------------------------- encoders

// What the TIFF and GIF encoders share: the table of strings seen, the
// current prefix and the bit packing, which differs in order and in when the
// code width grows.
struct TLZWEncoder {
  TLZWHash Hash;
  Integer Roots = 256;  // Clear code
  Integer InitWidth = 9;
  Integer Width = 9;
  Integer MaxCode = 511;
  Integer Next = kFirstFree;
  Integer Prefix = -1;
  bool ClearFlag = false;
  bool MsbFirst = true;
  uint32_t Acc = 0;
  Integer AccBits = 0;
  // TIFF strips are plain bytes, written in blocks of this size (one write
  // per few codes was the larger part of encoding); GIF sub-blocks carry
  // 254 bytes after their length byte.
  static constexpr Integer kTIFFBlock = 16384;
  Byte Block[kTIFFBlock + 8];
  Integer BlockLen = 0;
  Integer BlockLimit = 254;
  TStream* Dest = nullptr;

  void FlushBlock() {
    if (BlockLen == 0) return;
    if (MsbFirst) {
      Dest->Write(Block, BlockLen);
    } else {
      const Byte len = Byte(BlockLen);
      Dest->Write(&len, 1);
      Dest->Write(Block, BlockLen);
    }
    BlockLen = 0;
  }
  void PutByte(Byte B) {
    Block[BlockLen++] = B;
    if (BlockLen >= BlockLimit) FlushBlock();
  }

  void Output(Integer Code) {
    if (MsbFirst) {
      Acc = (Acc << Width) | uint32_t(Code);
      AccBits += Width;
      while (AccBits >= 8) {
        AccBits -= 8;
        PutByte(Byte(Acc >> AccBits));
      }
    } else {
      Acc |= uint32_t(Code) << AccBits;
      AccBits += Width;
      while (AccBits >= 8) {
        PutByte(Byte(Acc));
        Acc >>= 8;
        AccBits -= 8;
      }
    }
    if (ClearFlag) {
      Width = InitWidth;
      MaxCode = (1 << Width) - 1;
      ClearFlag = false;
    } else if (!MsbFirst && Next > MaxCode) {
      // GIF: the width grows once the next code no longer fits; at 12 bits
      // the table may fill completely (4,096) before it is cleared.
      ++Width;
      MaxCode = Width == kMaxBits ? kTableSize : (1 << Width) - 1;
    }
  }

  void Reset() {
    Hash.Clear();
    Next = Roots + 2;
    ClearFlag = true;
    Output(Roots);
  }

  void Start(Integer RootBits, bool Msb, TStream* D) {
    Roots = 1 << RootBits;
    InitWidth = Width = RootBits + 1;
    MaxCode = (1 << Width) - 1;
    MsbFirst = Msb;
    BlockLimit = Msb ? kTIFFBlock : 254;
    Dest = D;
    Hash.Clear();
    Next = Roots + 2;
    Output(Roots);  // every stream opens with Clear
  }

  void Put(Byte C) {
    if (Prefix < 0) {
      Prefix = C;
      return;
    }
    Integer slot = 0;
    const Integer code = Hash.Find(Prefix, C, slot);
    if (code >= 0) {
      Prefix = code;
      return;
    }
    Output(Prefix);
    const Integer prev = Prefix;
    Prefix = C;
    if (MsbFirst) {
      if (Next > 4093) {
        Reset();
      } else {
        Hash.Store(slot, prev, C, Next++);
        // Early change: the decoder widens one code before the table needs it.
        if (Next > MaxCode) {
          ++Width;
          MaxCode = (1 << Width) - 1;
        }
      }
    } else if (Next < kTableSize) {
      Hash.Store(slot, prev, C, Next++);
    } else {
      Reset();
    }
  }

  void Finish() {
    if (Prefix >= 0) Output(Prefix);
    Output(Roots + 1);
    if (AccBits > 0) PutByte(MsbFirst ? Byte(Acc << (8 - AccBits)) : Byte(Acc));
    Acc = 0;
    AccBits = 0;
    FlushBlock();
  }
};

}  // namespace

void IETIFFLZWCompress(const Byte* Data, Integer Count, TStream* Dest, void*& State) {
  auto* e = static_cast<TLZWEncoder*>(State);
  if (!e) {
    if (!Dest) return;
    e = new (std::nothrow) TLZWEncoder;
    if (!e) return;
    State = e;
    e->Start(8, true, Dest);
  }
  if (!Data) {
    e->Finish();
    delete e;
    State = nullptr;
    return;
  }
  for (Integer i = 0; i < Count; ++i) e->Put(Data[i]);
}

namespace {

// The GIF order of rows: every 8th from 0, every 8th from 4, every 4th from
// 2, every 2nd from 1.
struct TInterlaceWalk {
  Integer Height, Pass = 0, Row = 0;
  bool Interlaced;
  TInterlaceWalk(Integer H, bool I) : Height(H), Interlaced(I) {}
  // The next row to take, -1 after the last.
  Integer NextRow() {
    static constexpr Integer kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    if (!Interlaced) return Row < Height ? Row++ : -1;
    while (Pass < 4) {
      const Integer r = kStart[Pass] + Row * kStep[Pass];
      if (r < Height) {
        ++Row;
        return r;
      }
      ++Pass;
      Row = 0;
    }
    return -1;
  }
};

}  // namespace

void IEGIFLZWCompress(TStream* Dest, Integer Height, Integer Width, bool Interlaced, const Byte* Pixels,
                      Integer BitsPerPixel) {
  if (!Dest) return;
  const Integer codeSize = BitsPerPixel < 2 ? 2 : (BitsPerPixel > 8 ? 8 : BitsPerPixel);
  const Byte cs = Byte(codeSize);
  Dest->Write(&cs, 1);
  auto* e = new (std::nothrow) TLZWEncoder;
  if (!e) return;
  e->Start(codeSize, false, Dest);
  // Indexes beyond the code size would be read back as other codes.
  const Byte mask = Byte((1 << codeSize) - 1);
  if (Pixels && Width > 0 && Height > 0) {
    TInterlaceWalk walk(Height, Interlaced);
    for (Integer y; (y = walk.NextRow()) >= 0;) {
      const Byte* row = Pixels + int64_t(y) * Width;
      for (Integer x = 0; x < Width; ++x) e->Put(row[x] & mask);
    }
  }
  e->Finish();
  delete e;
  const Byte terminator = 0;
  Dest->Write(&terminator, 1);
}

namespace {

// ---------------------------------------------------------------- GIF decoder

struct TGIFDecoder {
  std::vector<Byte> Data;
  int64_t InBits = 0;
  int64_t BitPos = 0;
  Integer Width = 0;

  Integer ReadCode() {
    if (BitPos + Width > InBits) return -1;
    int64_t byte = BitPos >> 3;
    const Integer shift = Integer(BitPos & 7);
    uint32_t w = 0;
    for (int i = 0; i < 3 && byte + i < int64_t(Data.size()); ++i) w |= uint32_t(Data[size_t(byte + i)]) << (8 * i);
    BitPos += Width;
    return Integer((w >> shift) & ((1u << Width) - 1));
  }
  bool BytesLeft() const { return (BitPos + 7) / 8 < int64_t(Data.size()); }
};

// Pixels handed out in GIF row order; pixels past the last row are dropped.
struct TPixelSink {
  Byte* Pixels;
  Integer Width;
  TInterlaceWalk Walk;
  Integer Col = 0;
  Byte* Row = nullptr;
  TPixelSink(Byte* P, Integer W, Integer H, bool I) : Pixels(P), Width(W), Walk(H, I) { NextRow(); }
  void NextRow() {
    const Integer y = Walk.NextRow();
    Row = y < 0 ? nullptr : Pixels + int64_t(y) * Width;
    Col = 0;
  }
  bool Full() const { return Row == nullptr; }
  void Put(const Byte* S, Integer N) {
    while (N > 0 && Row) {
      const Integer n = N < Width - Col ? N : Width - Col;
      std::memcpy(Row + Col, S, size_t(n));
      Col += n;
      S += n;
      N -= n;
      if (Col == Width) NextRow();
    }
  }
};

// Decodes into Sink; false when the data are not a GIF LZW stream.
bool DecodeGIF(TGIFDecoder& D, Integer RootBits, TPixelSink& Sink, TLZWTable& Table) {
  const Integer roots = 1 << RootBits, clear = roots, end = roots + 1;
  Table.InitRoots(roots);
  Integer next = roots + 2;
  D.Width = RootBits + 1;
  Integer prev = -1;
  Byte str[kTableSize + 1];
  while (!Sink.Full()) {
    Integer code = D.ReadCode();
    if (code < 0) return true;  // data used up
    if (code == end) return true;
    if (code == clear) {
      D.Width = RootBits + 1;
      next = roots + 2;
      do code = D.ReadCode();
      while (code == clear);
      if (code < 0) return true;
      if (code == end) return !D.BytesLeft();
      if (code >= next) code = 0;
      const Byte b = Byte(code);
      Sink.Put(&b, 1);
      prev = code;
      continue;
    }
    if (prev < 0) {
      // A stream that does not open with Clear still starts from a root code.
      if (code >= next) return false;
      const Byte b = Byte(code);
      Sink.Put(&b, 1);
      prev = code;
      continue;
    }
    if (code < next) {
      Table.Emit(code, roots, str);
      Sink.Put(str, Table.Length[code]);
      if (next < kTableSize) Table.Add(next++, prev, str[0]);
    } else if (code == next && next < kTableSize) {
      Table.Add(next++, prev, Table.First[prev]);
      Table.Emit(code, roots, str);
      Sink.Put(str, Table.Length[code]);
    } else {
      return false;
    }
    // A full table at 12 bits keeps its codes until the encoder sends Clear,
    // which it may defer as long as it likes.
    if (next == (1 << D.Width) && D.Width < kMaxBits) ++D.Width;
    prev = code;
  }
  return true;
}

}  // namespace

void IEGIFLZWDecompress(TStream* Src, Integer Height, Integer Width, bool Interlaced, Byte* Pixels) {
  if (!Src) return;
  const int64_t start = Src->Position();
  bool ok = false;
  try {
    // Code sizes past 9 (up to 12, whose first codes take 13 bits) are
    // beyond what any colour table needs, but writers store them and other
    // decoders read them: the table then holds fewer strings, or none.
    Byte rootBits = 0;
    if (Src->Read(&rootBits, 1) == 1 && rootBits >= 2 && rootBits <= kMaxBits) {
      TGIFDecoder d;
      const int64_t rest = Src->Size() - Src->Position();
      d.Data.reserve(size_t(rest > 0 ? rest : 0) + 1);
      Byte len = 0, block[255];
      while (Src->Read(&len, 1) == 1 && len != 0) {
        const int64_t n = Src->Read(block, len);
        if (n > 0) d.Data.insert(d.Data.end(), block, block + n);
        if (n < len) break;
      }
      d.InBits = int64_t(d.Data.size()) * 8;
      auto table = std::make_unique<TLZWTable>();
      TPixelSink sink(Pixels, Width, Pixels && Width > 0 ? Height : 0, Interlaced);
      ok = DecodeGIF(d, rootBits, sink, *table);
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) Src->SetPosition(start);
}
