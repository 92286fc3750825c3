// The pixel half of the TIFF reader for strips: each row is decompressed
// (none, PackBits, LZW, deflate), brought to host order, its predictor
// undone, its samples widened to bytes and converted into the bitmap's pixel
// format, the alpha samples into the mask. Every row is checked against the
// bytes the strip really holds: a short strip stops decoding, and the rows
// not reached stay as allocated.
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/base/ieutils.h"
#include "imaging/core/bitmap/ieprefault.h"
#include "imaging/core/color/iecolorformat.h"
#include "imaging/formats/tiff/ccitt.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/iejpeg.h"
#include "imaging/io/ieprobes.h"

namespace {

template <int S>
void UndoPredictorBytes(Byte* Row, int64_t N) {
  Byte sum[S];
  for (int c = 0; c < S; ++c) sum[c] = Row[c];
  for (int64_t i = S; i < N; i += S)
    for (int c = 0; c < S; ++c) Row[i + c] = sum[c] = static_cast<Byte>(sum[c] + Row[i + c]);
}

}  // namespace

void TIFFUndoPredictor(Byte* Row, Integer Width, Integer Samples, Integer Bits) {
  if (Width <= 1 || Samples <= 0) return;
  const int64_t n = int64_t(Width) * Samples;
  if (Bits == 8) {
    // RGB and RGBA keep the running sums in registers: the general loop
    // reloads each sum from the byte just stored.
    if (Samples == 3) return UndoPredictorBytes<3>(Row, n);
    if (Samples == 4) return UndoPredictorBytes<4>(Row, n);
    for (int64_t i = Samples; i < n; ++i) Row[i] = static_cast<Byte>(Row[i] + Row[i - Samples]);
  } else if (Bits == 16) {
    Word* w = reinterpret_cast<Word*>(Row);
    for (int64_t i = Samples; i < n; ++i) w[i] = static_cast<Word>(w[i] + w[i - Samples]);
  }
}

namespace {

// How one decoded row becomes a bitmap row: chosen once per image.
enum TRowKind {
  rkNone,       // a layout this reader does not convert: the load fails
  rkBilevel,    // one 1-bit grey sample into ie1g
  rkRGB8,       // R, G, B (and extra samples) of 8 bits
  rkRGB16,      // R, G, B (and extra samples) of 16 bits
  rkRGB32,      // R, G, B (and extra samples) of 32-bit integers or floats
  rkRGB555,     // one 16-bit word of 5-5-5 RGB
  rkPalette,    // palette index (2..8 bits, or 1 bit into a colour target)
  rkPaletteA,   // palette index and alpha
  rkGray8,      // grey of up to 8 bits
  rkGrayA8,     // grey and alpha
  rkGray16,     // 16-bit grey (12-bit grey widened to it)
  rkGray32,     // 32-bit integer or floating-point grey
  rkCMYK8,      // four 8-bit inks (and extra samples)
  rkCMYK16,     // four 16-bit inks
  rkLab,        // CIELab, 8 bits
  rkYCbCr21,    // YCbCr with 2 x 1 subsampling
  rkYCbCr11,    // YCbCr without subsampling
};

TRowKind ChooseRowKind(const TTIFFVars& V) {
  // Signed integers of 8 or 16 bits and floats of 16 or 64 bits are made
  // unsigned integers or 32-bit floats row by row (NormaliseSamples): a row
  // of 64-bit floats converts as one of 32-bit floats. 32-bit samples of
  // any kind map through the decode's sample range (Sample32).
  const bool floats = V.SampleFormat == 3, signedInts = V.SampleFormat == 2;
  const Integer ph = V.Photometric, s = V.SamplesPerPixel, b = floats && V.BitsPerSample == 64 ? 32 : V.BitsPerSample;
  if (floats && b != 16 && b != 32) return rkNone;
  if (signedInts && b != 8 && b != 16 && b != 32) return rkNone;
  if (b == 32 && V.SampleFormat != 1 && !floats && !signedInts) return rkNone;
  switch (ph) {
    case TIFFPHOTO_RGB:
      if (b == 8 && s >= 3) return rkRGB8;
      if (b == 32 && s >= 3) return rkRGB32;
      if (b == 16 && s >= 3) return rkRGB16;
      if (b == 16 && s == 1) return rkRGB555;
      return rkNone;
    case TIFFPHOTO_PALETTE:
      if (s == 1 && b >= 1 && b <= 8) return rkPalette;
      if (s == 2 && b == 8) return rkPaletteA;
      return rkNone;
    case TIFFPHOTO_MINISWHITE:
    case TIFFPHOTO_MINISBLACK:
      if (s == 1 && b == 1) return rkBilevel;
      if (s == 1 && (b == 2 || b == 4 || b == 7 || b == 8)) return rkGray8;
      if (s == 2 && b == 8) return rkGrayA8;
      if (s == 1 && (b == 16 || (b == 12 && V.SampleFormat == 1))) return rkGray16;
      if (s == 1 && b == 32) return rkGray32;
      return rkNone;
    case TIFFPHOTO_SEPARATED:
      if (b == 8 && s >= 4) return rkCMYK8;
      if (b == 16 && s == 4) return rkCMYK16;
      return rkNone;
    case TIFFPHOTO_CIELAB:
      return b == 8 && s == 3 ? rkLab : rkNone;
    case TIFFPHOTO_YCBCR:
      if (b != 8 || s != 3) return rkNone;
      if (V.YCbCrSubsampleHoriz == 2 && V.YCbCrSubsampleVert == 1) return rkYCbCr21;
      if (V.YCbCrSubsampleHoriz == 1 && V.YCbCrSubsampleVert == 1) return rkYCbCr11;
      return rkNone;
    default:
      return rkNone;
  }
}

Byte ClampByte(int64_t V) { return static_cast<Byte>(V < 0 ? 0 : V > 255 ? 255 : V); }

// A half-precision float over 0..1 as a 16-bit sample (clamped; NaN is 0).
Word HalfToWord(Word H) {
  const int exponent = (H >> 10) & 31, mantissa = H & 1023;
  if (H & 0x8000 || exponent == 31) return (H & 0x8000) || mantissa ? 0 : 65535;
  const double v = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, exponent - 25);
  return v >= 1 ? 65535 : static_cast<Word>(Round(v * 65535));
}

// A 32-bit sample in host order (Format 1 unsigned, 2 signed, 3 float) as
// a byte over Range (clamped; NaN is 0); without one, integers over their
// type's range and floats over 0..1. Colour samples widen Range's Seen.
Byte Sample32(const Byte* P, Integer Format, TTIFFVars::TSampleRange* Range, bool Colour = true) {
  uint32_t u;
  std::memcpy(&u, P, 4);
  double v;
  if (Format == 3) {
    float f;
    std::memcpy(&f, &u, 4);
    v = f;
  } else {
    v = Format == 2 ? double(int32_t(u)) : double(u);
  }
  if (!std::isfinite(v)) return v > 0 ? 255 : 0;
  double low = Format == 2 ? -2147483648.0 : 0, high = Format == 3 ? 1 : Format == 2 ? 2147483647.0 : 4294967295.0;
  if (Range && Colour) {
    Range->SeenLow = std::min(Range->SeenLow, v);
    Range->SeenHigh = std::max(Range->SeenHigh, v);
    low = Range->Low;
    high = Range->High;
  }
  const double t = (v - low) / (high - low);
  return t <= 0 ? 0 : t >= 1 ? 255 : static_cast<Byte>(Round(t * 255));
}

// A byte buffer that is not cleared when it grows, for the strips as read
// and as inflated: each is written over before it is used, and clearing a
// strip of tens of megabytes first cost as much as inflating it. Growing
// drops the contents.
class TByteBuffer {
 public:
  void SetSize(size_t N) {
    if (N > FCapacity) {
      FData.reset();
      FData.reset(new Byte[N]);
      FCapacity = N;
    }
    FSize = N;
  }
  Byte* data() { return FData.get(); }
  const Byte* data() const { return FData.get(); }
  size_t size() const { return FSize; }

 private:
  std::unique_ptr<Byte[]> FData;
  size_t FSize = 0, FCapacity = 0;
};

class TStripReader {
 public:
  TStripReader(TTIFFDirectory& Dir, TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress)
      : FDir(Dir), FV(V), FBitmap(Bitmap), FProgress(Progress) {}

  // Run again for each tile of a tiled picture, with the tile's strip in
  // the variables: the buffers and the inflater stay, the counts restart.
  void Run() {
    FRowsDone = 0;
    FLastPercent = -1;
    FKind = ChooseRowKind(FV);
    const Integer w = FV.ImageWidth, h = FV.ImageHeight;
    const int64_t samples = FV.PlanarConfig == 2 ? 1 : FV.SamplesPerPixel;
    // Planar images are decoded elsewhere; an image without a conversion
    // fails rather than show a blank picture.
    if (FV.PlanarConfig != 1) return;
    if (FKind == rkNone) {
      IENoteReadFailure("a TIFF sample layout this reader does not decode (photometric " +
                        std::to_string(FV.Photometric) + ", " + std::to_string(FV.SamplesPerPixel) + " samples of " +
                        std::to_string(FV.BitsPerSample) + " bits, sample format " +
                        std::to_string(FV.SampleFormat) + ")");
      FProgress.Abort();
      return;
    }
    if (FKind == rkYCbCr21)
      FRowLength = (int64_t(w) + 1) / 2 * 4;
    else
      FRowLength = (int64_t(w) * samples * FV.BitsPerSample + 7) / 8;
    // One row goes to the LZW routine as a 32-bit count.
    if (FRowLength <= 0 || FRowLength > INT32_MAX) {
      FProgress.Abort();
      return;
    }
    FRow.assign(static_cast<size_t>(FRowLength) + 8, 0);
    FSamples.assign(static_cast<size_t>(int64_t(w) * samples) + 8, 0);
    if (FV.BitsPerSample == 12) FWords.assign(static_cast<size_t>(int64_t(w) * samples) + 4, 0);
    FPixels.assign(static_cast<size_t>(w) * 4 + 8, 0);
    FStreamSize = FDir.Stream->Size();
    FProgress.per1 = IEProgressStep(h);
    FProgress.val = 0;

    const int64_t rps = FV.RowsPerStrip > 0 ? FV.RowsPerStrip : h;
    // The strips fill the rows in order: a large picture's fresh pages are
    // backed beside them where a second thread is allowed.
    TIEPrefaultBehind prefault(FBitmap);
    FPrefault = &prefault;
    for (size_t i = 0; i < FV.StripOffsets.size() && !FProgress.Aborted(); ++i) {
      const int64_t first = int64_t(i) * rps;
      if (first >= h) break;
      const int64_t rows = std::min<int64_t>(rps, h - first);
      ReadStrip(FV.StripOffsets[i], i < FV.StripByteCounts.size() ? FV.StripByteCounts[i] : 0, first, rows);
    }
    FPrefault = nullptr;
    if (FV.AlphaMask) {
      FV.AlphaMask->SyncFull();
      FV.AlphaMask->SyncRect();
    }
  }

  // For the picture's own strips (not a tile's or a plane's): strips cut
  // short or missing leave the rows decoded showing and the rest the
  // background, and the load says it is incomplete. A picture with no row
  // at all would be a blank picture reported as success: it fails.
  void ReportMissingRows() {
    const int64_t h = FV.ImageHeight;
    if (!FProgress.Aborted() && FKind != rkNone && FRowsDone < h) {
      if (FRowsDone == 0) {
        IENoteReadFailure("cut before its first row");
        FProgress.Abort();
        return;
      }
      bool cut = false;
      for (size_t i = 0; i < FV.StripOffsets.size() && !cut; ++i)
        cut = FDir.Base + FV.StripOffsets[i] + (i < FV.StripByteCounts.size() ? FV.StripByteCounts[i] : 1) >
              FStreamSize;
      IENoteIncompleteRead(std::string(cut ? "cut" : "damaged") + ", " + std::to_string(FRowsDone) + " of " +
                           std::to_string(h) + " rows decoded");
    }
  }

 private:
  void ReadStrip(int64_t Offset, int64_t Size, int64_t FirstRow, int64_t Rows) {
    const int64_t start = FDir.Base + Offset;
    const int64_t left = FStreamSize - start;
    if (left <= 0) return;
    if (FV.Compression == TIFFCOMP_NONE) {
      // Blocks of rows of about 256 KB (one row at least) straight from the
      // stream, one read each: a huge single strip never needs one buffer,
      // and a byte count too small is not trusted.
      const int64_t block = std::clamp<int64_t>((int64_t(256) << 10) / FRowLength, 1, Rows);
      FInflated.SetSize(static_cast<size_t>(block * FRowLength) + 8);
      for (int64_t r = 0; r < Rows && !FProgress.Aborted(); r += block) {
        const int64_t n = std::min(block, Rows - r);
        const int64_t got = IEReadAt(FDir.Stream, start + r * FRowLength, FInflated.data(), n * FRowLength);
        const int64_t whole = std::max<int64_t>(got, 0) / FRowLength;
        // The slack after the block's last row, for the unpacking of small samples.
        std::memset(FInflated.data() + whole * FRowLength, 0, 8);
        for (int64_t k = 0; k < whole && !FProgress.Aborted(); ++k) {
          Byte* row = FInflated.data() + k * FRowLength;
          // FillOrder 2 reverses the bits of every byte of the file, whatever
          // the samples' size.
          if (FV.FillOrder == 2)
            for (int64_t i = 0; i < FRowLength; ++i) IEReverseByteBits(row[i]);
          EmitRow(FirstRow + r + k, row);
        }
        if (whole < n) return;
      }
      return;
    }
    if (Size <= 0 || Size > left) Size = left;
    Size = std::min<int64_t>(Size, IEReadLimits.TIFF.MaxBytes);
    FStrip.SetSize(static_cast<size_t>(Size));
    const int64_t got = IEReadAt(FDir.Stream, start, FStrip.data(), Size);
    if (got <= 0) return;
    FStrip.SetSize(static_cast<size_t>(got));
    switch (FV.Compression) {
      case TIFFCOMP_PACKBITS:
        PackBitsStrip(FirstRow, Rows);
        break;
      case TIFFCOMP_LZW:
        LZWStrip(FirstRow, Rows);
        break;
      case TIFFCOMP_ADOBE_DEFLATE:
      case TIFFCOMP_DEFLATE:
        if (FV.FillOrder == 2)
          for (size_t k = 0; k < FStrip.size(); ++k) IEReverseByteBits(FStrip.data()[k]);
        DeflateStrip(FirstRow, Rows);
        break;
      case TIFFCOMP_LZMA:
      case TIFFCOMP_ZSTD:
        UnpackWholeStrip(FirstRow, Rows);
        break;
      case TIFFCOMP_CCITTRLE:
      case TIFFCOMP_CCITTFAX3:
      case TIFFCOMP_CCITTFAX4:
        CCITTStrip(FirstRow, Rows);
        break;
      default:
        break;
    }
  }

  // LZMA (an xz stream) and ZSTD strips, decoded as deflate strips are: into
  // no more than the rows need, cut or corrupt data keeping the rows
  // decoded before the fault.
  void UnpackWholeStrip(int64_t FirstRow, int64_t Rows) {
    const int64_t want = Rows * FRowLength;
    if (want > IEReadLimits.TIFF.MaxBytes) return;
    FInflated.SetSize(static_cast<size_t>(want) + 8);
    std::memset(FInflated.data() + want, 0, 8);
    int64_t produced = 0;
    if (FV.Compression == TIFFCOMP_LZMA) {
      lzma_stream z = LZMA_STREAM_INIT;
      if (lzma_stream_decoder(&z, UINT64_MAX, 0) != LZMA_OK) return;
      z.next_in = FStrip.data();
      z.avail_in = FStrip.size();
      z.next_out = FInflated.data();
      z.avail_out = size_t(want);
      while (z.avail_out > 0 && lzma_code(&z, LZMA_FINISH) == LZMA_OK) {
      }
      produced = want - int64_t(z.avail_out);
      lzma_end(&z);
    } else {
      ZSTD_DStream* z = ZSTD_createDStream();
      if (!z) return;
      ZSTD_inBuffer in{FStrip.data(), FStrip.size(), 0};
      ZSTD_outBuffer out{FInflated.data(), size_t(want), 0};
      while (out.pos < out.size) {
        const size_t before = in.pos + out.pos;
        if (ZSTD_isError(ZSTD_decompressStream(z, &out, &in)) || in.pos + out.pos == before) break;
      }
      produced = int64_t(out.pos);
      ZSTD_freeDStream(z);
    }
    for (int64_t r = 0; r < Rows && !FProgress.Aborted(); ++r) {
      if ((r + 1) * FRowLength > produced) return;
      EmitRow(FirstRow + r, FInflated.data() + r * FRowLength);
    }
  }

  // Fax rows: modified Huffman rows start on byte boundaries, Group 3 and
  // Group 4 rows follow each other bit by bit. The reference line starts
  // white in every strip. A row that consumes no data ends the strip.
  void CCITTStrip(int64_t FirstRow, int64_t Rows) {
    if (FKind != rkBilevel) return;
    const Integer w = FV.ImageWidth;
    const Byte* d = FStrip.data();
    const int64_t n = int64_t(FStrip.size());
    std::vector<Byte> ref(static_cast<size_t>(FRowLength), 255);
    int64_t bit = 0, byte = 0;
    for (int64_t r = 0; r < Rows && !FProgress.Aborted(); ++r) {
      if (FV.Compression == TIFFCOMP_CCITTRLE) {
        if (byte >= n) return;
        const int64_t used = IECCITTDecodeHuffmanRow(FRow.data(), d + byte, n - byte, w, FV.FillOrder);
        if (used <= 0) return;
        byte += used;
      } else {
        if (bit >= n * 8) return;
        int64_t next;
        if (FV.Compression == TIFFCOMP_CCITTFAX4)
          next = IECCITTDecodeRow2D(FRow.data(), d, n, w, ref.data(), bit, FV.FillOrder, (FV.T4Options & 4) != 0);
        else if (FV.T4Options & 1)
          next = IECCITTDecodeRow2D(FRow.data(), d, n, w, ref.data(), bit, FV.FillOrder, true);
        else
          next = IECCITTDecodeRow1D(FRow.data(), d, n, w, bit, FV.FillOrder);
        if (next <= bit) return;
        bit = next;
      }
      EmitRow(FirstRow + r);
    }
  }

  void PackBitsStrip(int64_t FirstRow, int64_t Rows) {
    const bool mirror = FV.FillOrder == 2;
    const Byte* p = FStrip.data();
    const Byte* end = p + FStrip.size();
    auto next = [&]() {
      Byte b = *p++;
      if (mirror) IEReverseByteBits(b);
      return b;
    };
    for (int64_t r = 0; r < Rows && !FProgress.Aborted(); ++r) {
      int64_t out = 0;
      while (out < FRowLength && p < end) {
        const int8_t n = static_cast<int8_t>(next());
        if (n >= 0) {
          // A literal run cut by the end of the strip copies what is there.
          const int64_t count = std::min<int64_t>(n + 1, end - p);
          for (int64_t k = 0; k < count; ++k) {
            const Byte b = next();
            if (out < FRowLength) FRow[size_t(out++)] = b;
          }
        } else if (n != -128) {
          if (p >= end) break;
          const Byte b = next();
          for (int64_t k = 0; k < 1 - n && out < FRowLength; ++k) FRow[size_t(out++)] = b;
        }
      }
      if (out < FRowLength) return;  // the strip ended inside this row
      EmitRow(FirstRow + r);
    }
  }

  void LZWStrip(int64_t FirstRow, int64_t Rows) {
    void* state = nullptr;
    const Integer size = static_cast<Integer>(std::min<int64_t>(int64_t(FStrip.size()), INT32_MAX));
    for (int64_t r = 0; r < Rows && !FProgress.Aborted(); ++r) {
      const Byte* row =
          FV.LZWDecompress(FStrip.data(), size, static_cast<Integer>(FRowLength), state, FV.FillOrder);
      if (!row) {
        FProgress.Abort();
        break;
      }
      std::memcpy(FRow.data(), row, size_t(FRowLength));
      EmitRow(FirstRow + r);
    }
    FV.LZWDecompress(nullptr, 0, 0, state, FV.FillOrder);
  }

  // The whole strip is inflated at once, into no more than its rows need
  // (a deflate bomb inflates no further); corrupt or cut data keep the rows
  // inflated before the fault.
  void DeflateStrip(int64_t FirstRow, int64_t Rows) {
    const int64_t want = Rows * FRowLength;
    if (want > IEReadLimits.TIFF.MaxBytes) return;
    // The rows are converted where they were inflated; the slack after the
    // last is the row buffer's, for the unpacking of small samples.
    FInflated.SetSize(static_cast<size_t>(want) + 8);
    std::memset(FInflated.data() + want, 0, 8);
    int64_t produced = 0;
    if (!InflateWhole(want, produced)) InflateStreaming(want, produced);
    for (int64_t r = 0; r < Rows && !FProgress.Aborted(); ++r) {
      if ((r + 1) * FRowLength > produced) return;
      EmitRow(FirstRow + r, FInflated.data() + r * FRowLength);
    }
  }

  // A sound strip in one call of the whole-buffer decoder, about twice as
  // fast as zlib's stream. False for anything it refuses (corrupt or cut
  // data, more data than the rows need): the stream then inflates what it
  // can, so that such strips keep every row before the fault.
  bool InflateWhole(int64_t Want, int64_t& Produced) {
    if (!FInflater) FInflater.reset(libdeflate_alloc_decompressor());
    if (!FInflater) return false;
    size_t got = 0;
    if (libdeflate_zlib_decompress(FInflater.get(), FStrip.data(), FStrip.size(), FInflated.data(), size_t(Want),
                                   &got) != LIBDEFLATE_SUCCESS)
      return false;
    Produced = int64_t(got);
    return true;
  }

  void InflateStreaming(int64_t Want, int64_t& Produced) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    int64_t produced = 0, consumed = 0;
    const int64_t inSize = int64_t(FStrip.size());
    int rc = Z_OK;
    while (rc == Z_OK && produced < Want) {
      const uInt inChunk = static_cast<uInt>(std::min<int64_t>(inSize - consumed, 1 << 30));
      const uInt outChunk = static_cast<uInt>(std::min<int64_t>(Want - produced, 1 << 30));
      z.next_in = FStrip.data() + consumed;
      z.avail_in = inChunk;
      z.next_out = FInflated.data() + produced;
      z.avail_out = outChunk;
      rc = inflate(&z, Z_NO_FLUSH);
      consumed += inChunk - z.avail_in;
      produced += outChunk - z.avail_out;
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && consumed >= inSize)) break;
    }
    inflateEnd(&z);
    Produced = produced;
  }

  // Host order, predictor, samples widened to bytes, conversion.
  void EmitRow(int64_t Y) { EmitRow(Y, FRow.data()); }
  // Raw is the decoded row, changed in place; 8 bytes after it are readable.
  void EmitRow(int64_t Y, Byte* Raw) {
    const Integer w = FV.ImageWidth;
    const Integer s = FV.SamplesPerPixel;
    const Integer bits = FV.BitsPerSample;
    Byte* raw = Raw;
    // The floating-point predictor leaves the samples in host order.
    const bool floatPredictor = FV.Predictor == 3 && FV.SampleFormat == 3;
    if (bits == 16 && !FV.LittleEndian && !floatPredictor) {
      Word* words = reinterpret_cast<Word*>(raw);
      for (int64_t i = 0; i < FRowLength / 2; ++i) words[i] = IEByteSwap16(words[i]);
    }
    if (bits == 32 && !FV.LittleEndian && !floatPredictor)
      for (int64_t i = 0; i + 3 < FRowLength; i += 4) {
        std::swap(raw[i], raw[i + 3]);
        std::swap(raw[i + 1], raw[i + 2]);
      }
    if (FV.Predictor == 2 && FKind != rkYCbCr21) TIFFUndoPredictor(raw, w, s, bits);
    if (floatPredictor) UndoFloatPredictor(raw, int64_t(w) * s, s, bits / 8);
    if (FV.SampleFormat == 2 || FV.SampleFormat == 3) NormaliseSamples(raw, int64_t(w) * s);
    const Byte* src = raw;
    if (bits < 8 && FKind != rkBilevel) {
      Unpack(raw, int64_t(w) * s, bits);
      src = FSamples.data();
    } else if (bits == 12) {
      Unpack12(raw, int64_t(w) * s);
      src = reinterpret_cast<const Byte*>(FWords.data());
    }
    ConvertRow(src, static_cast<Integer>(Y));
    ++FRowsDone;
    FProgress.val++;
    if (FProgress.fOnProgress) {
      const Integer per = IEProgressPercent(FProgress.val, FProgress.per1);
      if (per != FLastPercent) {
        FLastPercent = per;
        FProgress.fOnProgress(FProgress.Sender, per);
      }
    }
  }

  // The floating-point predictor: the row's bytes are differences from the
  // byte Samples before, and hold the samples' most significant bytes first,
  // then the next bytes, and so on.
  void UndoFloatPredictor(Byte* Row, int64_t Count, Integer Samples, Integer Bytes) {
    const int64_t n = Count * Bytes;
    for (int64_t i = Samples; i < n; ++i) Row[i] = static_cast<Byte>(Row[i] + Row[i - Samples]);
    FShuffle.resize(static_cast<size_t>(n));
    const bool little = std::endian::native == std::endian::little;
    for (int64_t c = 0; c < Count; ++c)
      for (Integer b = 0; b < Bytes; ++b) FShuffle[size_t(Bytes * c + b)] = Row[(little ? Bytes - b - 1 : b) * Count + c];
    std::memcpy(Row, FShuffle.data(), size_t(n));
  }

  // Samples other than unsigned integers become them in place, so that the
  // conversions read one kind: signed 16-bit integers move up by half their
  // range (their order kept, as other readers show them), 16-bit floats over
  // 0..1 become 16-bit integers, 64-bit floats become 32-bit floats packed
  // to the front of the row. Signed bytes stay as stored: other readers
  // show them so, and the files that carry them (photos whose writer marked
  // the samples signed) mean them so; moved up they looked solarized.
  void NormaliseSamples(Byte* Raw, int64_t Count) {
    const Integer bits = FV.BitsPerSample;
    if (FV.SampleFormat == 2) {
      if (bits == 16)
        for (int64_t i = 0; i < Count; ++i) Raw[2 * i + (std::endian::native == std::endian::little ? 1 : 0)] ^= 0x80;
      return;
    }
    if (bits == 16) {
      Word* words = reinterpret_cast<Word*>(Raw);
      for (int64_t i = 0; i < Count; ++i) words[i] = HalfToWord(words[i]);
    } else if (bits == 64) {
      for (int64_t i = 0; i < Count; ++i) {
        Byte* p = Raw + 8 * i;
        if (!FV.LittleEndian && FV.Predictor != 3) std::reverse(p, p + 8);
        double d;
        std::memcpy(&d, p, 8);
        const float f = static_cast<float>(d);
        std::memcpy(Raw + 4 * i, &f, 4);
      }
    }
  }

  // Samples of 1..7 bits, most significant first, into one byte each; grey
  // levels are brought to the 0..255 scale.
  void Unpack(const Byte* Src, int64_t Count, Integer Bits) {
    const Integer mask = (1 << Bits) - 1;
    int64_t bit = 0;
    for (int64_t i = 0; i < Count; ++i, bit += Bits) {
      // Two bytes hold any sample of up to 7 bits; the row buffer has slack.
      const Integer pair = Src[bit >> 3] << 8 | Src[(bit >> 3) + 1];
      FSamples[size_t(i)] = static_cast<Byte>((pair >> (16 - Bits - (bit & 7))) & mask);
    }
    if (FKind == rkGray8) {
      const Integer scale = Bits == 4 ? 17 : Bits == 2 ? 85 : Bits == 7 ? 2 : 1;
      if (scale != 1)
        for (int64_t i = 0; i < Count; ++i) FSamples[size_t(i)] = static_cast<Byte>(FSamples[size_t(i)] * scale);
    }
  }

  // 12-bit samples, two in three bytes, the first one's high bits first
  // (the same in either byte order), widened to 16-bit words by repeating
  // their top bits: 4095 becomes 65535.
  void Unpack12(const Byte* Src, int64_t Count) {
    for (int64_t i = 0; i < Count; ++i) {
      const Byte* p = Src + i / 2 * 3;
      const Integer v = (i & 1) ? (p[1] & 15) << 8 | p[2] : p[0] << 4 | p[1] >> 4;
      FWords[size_t(i)] = static_cast<Word>(v << 4 | v >> 8);
    }
  }

  TRGB PaletteColor(Byte Index) const {
    return Index < FV.Palette.size() ? FV.Palette[Index] : TRGB{0, 0, 0};
  }

  void ConvertRow(const Byte* Src, Integer Y) {
    const Integer w = FV.ImageWidth;
    const Integer s = FV.SamplesPerPixel;
    const TIEPixelFormat pf = FBitmap->PixelFormat();
    Byte* dst = static_cast<Byte*>(FBitmap->GetScanline(Y));
    if (FPrefault) FPrefault->Reached(dst);
    Byte* alpha = FV.AlphaMask && !FV.IgnoreAlpha ? FV.AlphaMask->ScanLine(Y) : nullptr;
    const bool white0 = FV.Photometric == TIFFPHOTO_MINISWHITE;
    const Word* words = reinterpret_cast<const Word*>(Src);
    TIEColorProfiles* profiles = FV.Params;
    switch (FKind) {
      case rkBilevel: {
        // Fax decoding gives 1 = white already; with BlackIsZero the fax
        // "white" runs are the zeros, which display black, whatever the
        // fax coding (modified Huffman, Group 3 or Group 4).
        const bool fax = FV.Compression >= TIFFCOMP_CCITTRLE && FV.Compression <= TIFFCOMP_CCITTFAX4;
        const bool invert = (white0 && !fax) || (FV.Photometric == TIFFPHOTO_MINISBLACK && fax);
        const int64_t n = std::min<int64_t>(FRowLength, FBitmap->RowLen());
        for (int64_t i = 0; i < n; ++i) dst[i] = invert ? static_cast<Byte>(~Src[i]) : Src[i];
        break;
      }
      case rkRGB8:
        if (alpha) {
          for (Integer x = 0; x < w; ++x) {
            const Byte* p = Src + int64_t(x) * s;
            Byte* d = dst + int64_t(x) * 3;
            d[0] = p[2];
            d[1] = p[1];
            d[2] = p[0];
            ExtraSamples(p + 3, s - 3, d, alpha[x]);
          }
        } else if (s > 3) {
          // Extra samples that are not kept: the colours alone go through
          // the colour conversion.
          for (Integer x = 0; x < w; ++x) std::memcpy(&FPixels[size_t(x) * 3], Src + int64_t(x) * s, 3);
          IEConvertColorFormat(FPixels.data(), iecfRGB, dst, iecfBGR, w, profiles);
        } else {
          IEConvertColorFormat(Src, iecfRGB, dst, iecfBGR, w, profiles);
        }
        break;
      case rkRGB16:
        if (pf == ieRGB48 && s == 3) {
          std::memcpy(dst, Src, size_t(w) * 6);
        } else {
          for (Integer x = 0; x < w; ++x) {
            const Word* p = words + int64_t(x) * s;
            for (Integer c = 0; c < 3; ++c) FPixels[size_t(x) * 3 + c] = static_cast<Byte>(p[c] >> 8);
          }
          // The same 8-bit colour path as 8-bit files, then the alpha.
          IEConvertColorFormat(FPixels.data(), iecfRGB, dst, iecfBGR, w, profiles);
          if (alpha && s > 3)
            for (Integer x = 0; x < w; ++x) {
              Byte extra[TIFFMaxExtraSamples];
              const Integer n = std::min(s - 3, TIFFMaxExtraSamples);
              for (Integer k = 0; k < n; ++k) extra[k] = static_cast<Byte>(words[int64_t(x) * s + 3 + k] >> 8);
              ExtraSamples(extra, n, dst + int64_t(x) * 3, alpha[x]);
            }
        }
        break;
      case rkRGB32: {
        const Integer fl = FV.SampleFormat;
        for (Integer x = 0; x < w; ++x)
          for (Integer c = 0; c < 3; ++c)
            FPixels[size_t(x) * 3 + c] = Sample32(Src + (int64_t(x) * s + c) * 4, fl, FV.Range32);
        IEConvertColorFormat(FPixels.data(), iecfRGB, dst, iecfBGR, w, profiles);
        if (alpha && s > 3)
          for (Integer x = 0; x < w; ++x) {
            Byte extra[TIFFMaxExtraSamples];
            const Integer n = std::min(s - 3, TIFFMaxExtraSamples);
            for (Integer k = 0; k < n; ++k) extra[k] = Sample32(Src + (int64_t(x) * s + 3 + k) * 4, fl, nullptr, false);
            ExtraSamples(extra, n, dst + int64_t(x) * 3, alpha[x]);
          }
        break;
      }
      case rkGray32:
        for (Integer x = 0; x < w; ++x) {
          Byte g = Sample32(Src + int64_t(x) * 4, FV.SampleFormat, FV.Range32);
          if (white0) g = static_cast<Byte>(255 - g);
          if (pf == ie8g)
            dst[x] = g;
          else
            dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = g;
        }
        break;
      case rkRGB555:
        for (Integer x = 0; x < w; ++x) {
          // Five bits widen by repeating their top bits: full is 255.
          const Word v = words[x];
          auto widen = [](Integer C) { return static_cast<Byte>(C << 3 | C >> 2); };
          dst[x * 3 + 0] = widen(v & 0x1F);
          dst[x * 3 + 1] = widen((v >> 5) & 0x1F);
          dst[x * 3 + 2] = widen((v >> 10) & 0x1F);
        }
        break;
      case rkPalette:
        if (pf == ie8p) {
          std::memcpy(dst, Src, size_t(w));
        } else {
          for (Integer x = 0; x < w; ++x) reinterpret_cast<TRGB*>(dst)[x] = PaletteColor(Src[x]);
        }
        break;
      case rkPaletteA:
        for (Integer x = 0; x < w; ++x) {
          reinterpret_cast<TRGB*>(dst)[x] = PaletteColor(Src[x * 2]);
          // Alpha 0 is transparent in TIFF, as in the mask.
          if (alpha) alpha[x] = Src[x * 2 + 1];
        }
        break;
      case rkGray8:
        for (Integer x = 0; x < w; ++x) {
          const Byte g = white0 ? static_cast<Byte>(255 - Src[x]) : Src[x];
          if (pf == ie8g)
            dst[x] = g;
          else
            dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = g;
        }
        break;
      case rkGrayA8: {
        // Associated alpha is divided out, as for colour pixels.
        const bool associated = alpha && FV.ExtraSamplesCount > 0 && FV.ExtraSamples[0] == 1;
        for (Integer x = 0; x < w; ++x) {
          Byte g = Src[x * 2];
          const Byte a = Src[x * 2 + 1];
          if (associated && a != 0) g = ClampByte(int64_t(g) * 255 / a);
          if (white0) g = static_cast<Byte>(255 - g);
          dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = g;
          if (alpha) alpha[x] = a;
        }
        break;
      }
      case rkGray16: {
        const int shift = FV.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
        Word* d16 = reinterpret_cast<Word*>(dst);
        for (Integer x = 0; x < w; ++x) {
          const Word v = white0 ? static_cast<Word>(65535 - words[x]) : words[x];
          if (pf == ie16g)
            d16[x] = v;
          else
            dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = ClampByte(v >> shift);
        }
        break;
      }
      case rkCMYK8:
      case rkCMYK16: {
        // Files store ink (255 = full); the pixel stores its inverse.
        Byte* cmyk = pf == ieCMYK ? dst : FPixels.data();
        for (Integer x = 0; x < w; ++x)
          for (Integer c = 0; c < 4; ++c) {
            const Byte ink = FKind == rkCMYK8 ? Src[int64_t(x) * s + c] : static_cast<Byte>(words[x * 4 + c] >> 8);
            cmyk[x * 4 + c] = static_cast<Byte>(255 - ink);
          }
        if (pf != ieCMYK) IEConvertColorFormat(cmyk, iecfCMYK, dst, iecfBGR, w, profiles);
        if (alpha && FKind == rkCMYK8 && s >= 5 && FV.ExtraSample == 2)
          for (Integer x = 0; x < w; ++x) alpha[x] = Src[int64_t(x) * s + 4];
        break;
      }
      case rkLab:
        IEConvertColorFormat(Src, iecfCIELab, dst, iecfBGR, w, profiles);
        break;
      case rkYCbCr21: {
        for (Integer x = 0; x < w; ++x) {
          const Byte* g = Src + int64_t(x / 2) * 4;
          FPixels[size_t(x) * 3] = g[x & 1];
          FPixels[size_t(x) * 3 + 1] = g[2];
          FPixels[size_t(x) * 3 + 2] = g[3];
        }
        IEConvertColorFormat(FPixels.data(), iecfYCbCr, dst, iecfBGR, w, profiles);
        break;
      }
      case rkYCbCr11:
        // Full-range luma and chroma, the coefficients of the format's
        // default, rounded once.
        for (Integer x = 0; x < w; ++x) {
          const double y = Src[x * 3], cb = Src[x * 3 + 1] - 128.0, cr = Src[x * 3 + 2] - 128.0;
          dst[x * 3 + 2] = ClampByte(Round(y + 1.402 * cr));
          dst[x * 3 + 1] = ClampByte(Round(y - 0.344136 * cb - 0.714136 * cr));
          dst[x * 3] = ClampByte(Round(y + 1.772 * cb));
        }
        break;
      case rkNone:
        break;
    }
  }

  // The extra samples of one RGB pixel (BGR already in Pixel): associated
  // alpha is divided out (clamped, since rounding or straight data can put a
  // colour above its alpha), unassociated alpha goes to the mask as it is.
  // Four-sample files without ExtraSamples count as unassociated.
  void ExtraSamples(const Byte* Extra, Integer Count, Byte* Pixel, Byte& Mask) {
    Count = std::min(Count, TIFFMaxExtraSamples);
    for (Integer k = 0; k < Count; ++k) {
      const Integer kind = k < FV.ExtraSamplesCount ? FV.ExtraSamples[k] : (FV.ExtraSamplesCount == 0 && k == 0 ? 2 : 0);
      const Byte a = Extra[k];
      if (kind == 1) {
        Mask = a;
        if (a != 0)
          for (int c = 0; c < 3; ++c) Pixel[c] = ClampByte(int64_t(Pixel[c]) * 255 / a);
      } else if (kind == 2) {
        Mask = a;
      }
    }
  }

  TTIFFDirectory& FDir;
  TTIFFVars& FV;
  TIEBitmap* FBitmap;
  TIEProgressRec& FProgress;
  TRowKind FKind = rkNone;
  int64_t FRowLength = 0;
  int64_t FStreamSize = 0;
  int64_t FRowsDone = 0;
  Integer FLastPercent = -1;
  std::vector<Byte> FRow, FSamples, FPixels;
  std::vector<Word> FWords;
  TByteBuffer FStrip, FInflated;
  TIEPrefaultBehind* FPrefault = nullptr;
  std::vector<Byte> FShuffle;
  struct TInflaterFree {
    void operator()(libdeflate_decompressor* D) const { libdeflate_free_decompressor(D); }
  };
  std::unique_ptr<libdeflate_decompressor, TInflaterFree> FInflater;
};

}  // namespace

namespace tiffstrips {
namespace {

// The bytes of one strip or tile: the count when it is sound, else what the
// stream holds from the offset; never more than the reader's limit.
bool ReadChunk(TTIFFDirectory& Dir, int64_t Offset, int64_t Size, TMemoryStream& Out) {
  const int64_t start = Dir.Base + Offset;
  const int64_t left = Dir.Stream->Size() - start;
  if (left <= 0) return false;
  if (Size <= 0 || Size > left) Size = left;
  Size = std::min<int64_t>(Size, IEReadLimits.TIFF.MaxBytes);
  Out.SetSize(Size);
  const int64_t got = IEReadAt(Dir.Stream, start, Out.Memory(), Size);
  if (got <= 0) return false;
  Out.SetSize(got);
  Out.SetPosition(0);
  return true;
}

// JPEG strips or tiles (compression 7): each is a JPEG stream of its own,
// with the shared tables (JPEGTables) read first. RGB data are coded
// without colour conversion. The decoder runs on a flag of its own, merged
// afterwards, so that its failure and the user's cancel stay apart.
void ReadJPEGStrips(TTIFFDirectory& Dir, TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const int64_t h = V.ImageHeight;
  const int64_t rps = V.RowsPerStrip > 0 ? V.RowsPerStrip : h;
  TMemoryStream tables;
  if (!V.JPEGTables.empty()) tables.Write(V.JPEGTables.data(), int64_t(V.JPEGTables.size()));
  for (size_t i = 0; i < V.StripOffsets.size() && !Progress.Aborted(); ++i) {
    const int64_t first = int64_t(i) * rps;
    if (first >= h) break;
    TMemoryStream strip;
    if (!ReadChunk(Dir, V.StripOffsets[i], i < V.StripByteCounts.size() ? V.StripByteCounts[i] : 0, strip)) continue;
    tables.SetPosition(0);
    std::atomic<bool> aborting{false};
    TIEProgressRec local(aborting);
    TIOParamsVals jp(nullptr);
    TIEBitmap rows;
    const bool native = pf == ie8g || pf == ieCMYK;
    // The strip gives the rows the TIFF takes from it and no more: a last
    // strip's frame header may declare the full strip height, or more, over
    // data that hold only those rows.
    const int64_t taken = std::min<int64_t>(rps, h - first);
    IEReadJPEG(&strip, V.JPEGTables.empty() ? nullptr : &tables, &rows, jp, local, false,
               V.Photometric == TIFFPHOTO_RGB, false, V.Photometric == TIFFPHOTO_SEPARATED, false, false,
               Integer(std::min<int64_t>(taken, INT32_MAX)), native);
    if (aborting.load() || rows.Width() == 0) {
      Progress.Abort();
      return;
    }
    TIEBitmap converted;
    TIEBitmap* src = &rows;
    if (rows.PixelFormat() != pf) {
      if (!converted.Allocate(rows.Width(), rows.Height(), pf)) {
        Progress.Abort();
        return;
      }
      converted.CopyAndConvertFormat(&rows);
      src = &converted;
    }
    const int64_t n = std::min<int64_t>(taken, src->Height());
    const int64_t bytes = std::min<int64_t>(src->RowLen(), Bitmap->RowLen());
    for (int64_t r = 0; r < n; ++r)
      std::memcpy(Bitmap->GetScanline(Integer(first + r)), src->GetScanline(Integer(r)), size_t(bytes));
  }
}

void DecodeChunky(TTIFFDirectory& Dir, TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  if (V.Compression == TIFFCOMP_JPEG)
    ReadJPEGStrips(Dir, V, Bitmap, Progress);
  else
    TStripReader(Dir, V, Bitmap, Progress).Run();
}

// Tiles: each is decoded as a one-strip picture of the tile's size, then
// its visible part is copied into place, so edge tiles that overhang the
// picture and tile counts that disagree with the grid never reach past it.
void ReadTiles(TTIFFDirectory& Dir, TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  const int64_t tw = V.TileWidth, tl = V.TileLength;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const Integer bits = IEPixelFormatBitCount(pf);
  if (tw <= 0 || tl <= 0 || tw > 65536 || tl > 65536 || V.PlanarConfig != 1 || (bits != 1 && bits % 8 != 0) ||
      (bits == 1 && tw % 8 != 0)) {
    Progress.Abort();
    return;
  }
  const Integer getTile = V.Params ? V.Params->TIFF_GETTILE : -1;
  // With one tile asked for, the picture is that tile; the grid is the
  // whole image's.
  const int64_t imageW = getTile >= 0 ? TIFFGetInteger(Dir, TIFFTAG_IMAGEWIDTH, 0) : V.ImageWidth;
  const int64_t imageH = getTile >= 0 ? TIFFGetInteger(Dir, TIFFTAG_IMAGELENGTH, 0) : V.ImageHeight;
  const int64_t across = (imageW + tw - 1) / tw, down = (imageH + tl - 1) / tl;
  TTIFFVars t = V;
  t.ImageWidth = Integer(tw);
  t.ImageHeight = Integer(tl);
  t.RowsPerStrip = Integer(tl);
  t.TileWidth = t.TileLength = -1;
  std::unique_ptr<TIEMask> mask;
  if (V.AlphaMask) {
    mask = std::make_unique<TIEMask>();
    mask->AllocateBits(Integer(tw), Integer(tl), 8);
    t.AlphaMask = mask.get();
  }
  TIEBitmap tile;
  if (!tile.Allocate(Integer(tw), Integer(tl), pf)) {
    Progress.Abort();
    return;
  }
  for (Integer i = 0; i < Bitmap->GetPaletteLength() && i < tile.GetPaletteLength(); ++i) {
    TRGB c;
    Bitmap->GetPaletteColor(i, c);
    tile.SetPaletteColor(i, c);
  }
  // One reader for all the tiles: a reader per tile took fresh buffers and a
  // fresh inflater for each, and the system cleared their pages every time
  // (a quarter of the read of a 24 MP deflate picture in 256 x 256 tiles).
  TStripReader reader(Dir, t, &tile, Progress);
  for (int64_t ty = 0; ty < down && !Progress.Aborted(); ++ty)
    for (int64_t tx = 0; tx < across && !Progress.Aborted(); ++tx) {
      const int64_t i = ty * across + tx;
      if (getTile >= 0 && i != getTile) continue;
      if (i >= int64_t(V.TileOffsets.size())) return;
      t.StripOffsets.assign(1, V.TileOffsets[size_t(i)]);
      t.StripByteCounts.assign(1, i < int64_t(V.TileByteCounts.size()) ? V.TileByteCounts[size_t(i)] : 0);
      tile.Fill(0);
      if (mask) mask->Fill(255);
      if (t.Compression == TIFFCOMP_JPEG)
        ReadJPEGStrips(Dir, t, &tile, Progress);
      else
        reader.Run();
      const int64_t x0 = getTile >= 0 ? 0 : tx * tw, y0 = getTile >= 0 ? 0 : ty * tl;
      const int64_t cols = std::min<int64_t>(tw, Bitmap->Width() - x0), rows = std::min<int64_t>(tl, Bitmap->Height() - y0);
      if (cols <= 0 || rows <= 0) continue;
      const int64_t at = bits == 1 ? x0 / 8 : x0 * (bits / 8);
      const int64_t bytes = bits == 1 ? (cols + 7) / 8 : cols * (bits / 8);
      for (int64_t r = 0; r < rows; ++r) {
        Byte* d = static_cast<Byte*>(Bitmap->GetScanline(Integer(y0 + r)));
        std::memcpy(d + at, tile.GetScanline(Integer(r)), size_t(bytes));
        if (mask) std::memcpy(V.AlphaMask->ScanLine(Integer(y0 + r)) + x0, mask->ScanLine(Integer(r)), size_t(cols));
      }
    }
}

// Planar data, in strips or tiles: each sample plane is decoded as a grey
// picture (its own compression and predictor), the planes are interleaved
// into plain chunky rows, and those go through the chunky conversion, which
// knows every photometric, the extra samples and the alpha. 8 and 16-bit
// samples; any other planar layout fails the load.
void ReadPlanar(TTIFFDirectory& Dir, TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  const Integer s = V.SamplesPerPixel, b = V.BitsPerSample;
  const bool tiled = V.TileWidth > 0 || V.TileLength > 0;
  const std::vector<Cardinal>& offsets = tiled ? V.TileOffsets : V.StripOffsets;
  const std::vector<Cardinal>& counts = tiled ? V.TileByteCounts : V.StripByteCounts;
  const size_t perPlane = offsets.size() / size_t(std::max<Integer>(s, 1));
  const TRowKind kind = ChooseRowKind(V);
  if ((b != 8 && b != 16) || s < 1 || s > 10 || kind == rkNone || kind == rkYCbCr21 || perPlane == 0 ||
      V.Predictor == 3) {
    Progress.Abort();
    return;
  }
  const Integer w = V.ImageWidth, h = V.ImageHeight;
  const int64_t bytes = b / 8, rowLen = int64_t(w) * s * bytes;
  TMemoryStream chunky;
  chunky.SetSize(rowLen * h);
  Byte* out = static_cast<Byte*>(chunky.Memory());
  TIEBitmap plane;
  if (!plane.Allocate(w, h, b == 8 ? ie8g : ie16g)) {
    Progress.Abort();
    return;
  }
  for (Integer e = 0; e < s && !Progress.Aborted(); ++e) {
    TTIFFVars t = V;
    t.SamplesPerPixel = 1;
    t.Photometric = TIFFPHOTO_MINISBLACK;
    t.PlanarConfig = 1;
    t.SampleFormat = 1;
    t.AlphaMask = nullptr;
    t.ExtraSamplesCount = 0;
    t.ExtraSample = 0;
    const size_t from = size_t(e) * perPlane;
    std::vector<Cardinal> o(offsets.begin() + long(from), offsets.begin() + long(from + perPlane)), c;
    for (size_t k = from; k < from + perPlane && k < counts.size(); ++k) c.push_back(counts[k]);
    plane.Fill(0);
    if (tiled) {
      t.TileOffsets = std::move(o);
      t.TileByteCounts = std::move(c);
      ReadTiles(Dir, t, &plane, Progress);
    } else {
      t.StripOffsets = std::move(o);
      t.StripByteCounts = std::move(c);
      DecodeChunky(Dir, t, &plane, Progress);
    }
    for (Integer y = 0; y < h; ++y) {
      const Byte* src = static_cast<const Byte*>(plane.GetScanline(y));
      Byte* dst = out + rowLen * y + e * bytes;
      for (Integer x = 0; x < w; ++x) std::memcpy(dst + int64_t(x) * s * bytes, src + int64_t(x) * bytes, size_t(bytes));
    }
  }
  if (Progress.Aborted()) return;
  TTIFFVars c = V;
  c.PlanarConfig = 1;
  c.Compression = TIFFCOMP_NONE;
  c.Predictor = 1;
  c.FillOrder = 1;
  c.LittleEndian = true;  // the planes were decoded to host order
  c.TileWidth = c.TileLength = -1;
  c.RowsPerStrip = h;
  c.StripOffsets.assign(1, 0);
  c.StripByteCounts.assign(1, Cardinal(std::min<int64_t>(rowLen * h, UINT32_MAX)));
  TTIFFDirectory d = Dir;
  d.Stream = &chunky;
  d.Base = 0;
  d.LittleEndian = true;
  TStripReader(d, c, Bitmap, Progress).Run();
}

}  // namespace
}  // namespace tiffstrips

void TIFFReadStrips(TTIFFDirectory& Dir, TTIFFVars& Vars, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  using namespace tiffstrips;
  if (Vars.PlanarConfig == 2)
    ReadPlanar(Dir, Vars, Bitmap, Progress);
  else if (Vars.TileWidth > 0 || Vars.TileLength > 0)
    ReadTiles(Dir, Vars, Bitmap, Progress);
  else if (Vars.Compression == TIFFCOMP_JPEG)
    ReadJPEGStrips(Dir, Vars, Bitmap, Progress);
  else {
    TStripReader strips(Dir, Vars, Bitmap, Progress);
    strips.Run();
    strips.ReportMissingRows();
  }
}
