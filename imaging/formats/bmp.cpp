// BMP reader and writer. Every header field is checked against the data and
// the reader limits before use, colour lookups go through a zero-filled table
// of 256 entries whatever the file's table holds, and run-length codes can
// never move the write position out of the picture.
#include "imaging/formats/bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/base/ieutils.h"
#include "imaging/core/color/iebitrows.h"
#include "imaging/core/color/iequantizer.h"
#include "imaging/formats/lebytes.h"
#include "imaging/formats/pagesource.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ieprobes.h"
#include "platform/graphics/colors.h"

namespace {

Integer DpiFromPpm(int32_t Ppm) {
  const int64_t d = Round(double(Ppm) / 100.0 * 2.54);
  return d > 0 && d <= std::numeric_limits<Integer>::max() ? Integer(d) : 0;
}
uint32_t PpmFromDpi(Integer Dpi) { return uint32_t(int32_t(Round(double(Dpi) / 2.54 * 100.0))); }

// One bit-field channel: shifted down by its lowest set bit, then widened to
// a byte by repeating its top bits, so that a full 5 or 6-bit channel reads
// 255 (white stays white).
struct TField {
  uint32_t Mask = 0;
  int Shift = 0, Width = 0;
  explicit TField(uint32_t M) : Mask(M) {
    if (M == 0) return;
    Shift = std::countr_zero(M);
    Width = IEBitFieldWidth(M);
  }
  Byte Get(uint32_t Pixel) const {
    if (Width == 0) return 0;
    const uint32_t v = (Pixel & Mask) >> Shift & ((Width >= 32) ? 0xFFFFFFFFu : ((1u << Width) - 1));
    return WidenSample(v, Width);
  }
};

struct TRLETarget {
  TIEBitmap* Bitmap;
  Integer Width, Height;
  Integer TopDownBase;
  bool Indexed;        // ie8p: one index per byte
  const TRGB* Table;   // 256 entries otherwise
  bool RLE4;
};

void PutIndex(const TRLETarget& T, Byte* Row, Integer Col, Byte Index) {
  // What passes the row's end is dropped: writers pad run-length rows to
  // the stored row length, and piling the padding into the last pixel
  // would overwrite its colour.
  if (Col >= T.Width) return;
  if (T.Indexed)
    Row[Col] = Index;
  else
    reinterpret_cast<TRGB*>(Row)[Col] = T.Table[Index];
}

// The run-length decoders. Rows are counted in storage order; a delta or an
// end of line that leaves the picture ends decoding, and every read is
// bounded by Length. Returns the rows whose data arrived whole: all of them
// unless the data ran out before the last row was done (an end of bitmap
// code, the last end of line, or the last row's pixels all given).
Integer DecodeRLE(const TRLETarget& T, const Byte* Data, int64_t Length, TIEProgressRec& Progress) {
  Integer row = T.Height - 1;
  auto rowPtr = [&](Integer r) { return static_cast<Byte*>(T.Bitmap->GetScanline(std::abs(T.TopDownBase - r))); };
  Byte* line = rowPtr(row);
  Integer col = 0;
  int64_t pos = 0;
  bool ended = false;
  while (pos + 1 < Length) {
    const Byte n = Data[pos], c = Data[pos + 1];
    pos += 2;
    if (n > 0) {
      for (Integer k = 0; k < n; ++k, ++col) {
        const Byte idx = T.RLE4 ? ((k & 1) ? (c & 15) : (c >> 4)) : c;
        PutIndex(T, line, col, idx);
      }
    } else if (c == 0) {
      if (--row < 0) break;
      line = rowPtr(row);
      col = 0;
      Progress.Report(T.Height - row);
      if (Progress.Aborted()) break;
    } else if (c == 1) {
      ended = true;
      break;
    } else if (c == 2) {
      if (pos + 1 >= Length) break;
      const Byte dx = Data[pos], dy = Data[pos + 1];
      pos += 2;
      row -= dy;
      if (row < 0) break;
      line = rowPtr(row);
      col += dx;
    } else {
      const int64_t bytes = T.RLE4 ? (c + 1) / 2 : c;
      const int64_t avail = std::min<int64_t>(bytes, Length - pos);
      const Integer count = T.RLE4 ? Integer(std::min<int64_t>(c, avail * 2)) : Integer(avail);
      for (Integer k = 0; k < count; ++k, ++col) {
        const Byte idx = T.RLE4 ? ((k & 1) ? (Data[pos + k / 2] & 15) : (Data[pos + k / 2] >> 4)) : Data[pos + k];
        PutIndex(T, line, col, idx);
      }
      pos = avail < bytes ? Length : std::min(pos + bytes + (bytes & 1), Length);
    }
    // A column far past the row would only be clipped; keep the counter small.
    if (col > T.Width + 1024) col = T.Width + 1024;
  }
  if (ended || row < 0 || pos + 1 < Length || (row == 0 && col >= T.Width)) return T.Height;
  return T.Height - 1 - row;
}

// Flushes Count pending literal indexes in chunks of at most 255.
Integer FlushLiterals(const Byte* Idx, Integer Count, Byte* Out, bool RLE4) {
  Integer o = 0;
  while (Count > 0) {
    const Integer n = std::min<Integer>(Count, 255);
    if (n == 1) {
      Out[o++] = 1;
      Out[o++] = RLE4 ? Byte(Idx[0] << 4) : Idx[0];
    } else if (n == 2) {
      if (RLE4) {
        Out[o++] = 2;
        Out[o++] = Byte((Idx[0] << 4) | (Idx[1] & 15));
      } else {
        Out[o++] = 1;
        Out[o++] = Idx[0];
        Out[o++] = 1;
        Out[o++] = Idx[1];
      }
    } else {
      Out[o++] = 0;
      Out[o++] = Byte(n);
      if (RLE4) {
        const Integer bytes = (n + 1) / 2;
        for (Integer k = 0; k < bytes; ++k) {
          const Byte hi = Byte(Idx[2 * k] << 4);
          const Byte lo = 2 * k + 1 < n ? Byte(Idx[2 * k + 1] & 15) : 0;
          Out[o++] = hi | lo;
        }
        if (bytes & 1) Out[o++] = 0;
      } else {
        std::memcpy(Out + o, Idx, size_t(n));
        o += n;
        if (n & 1) Out[o++] = 0;
      }
    }
    Idx += n;
    Count -= n;
  }
  return o;
}

Integer EncodeRow(const Byte* Idx, Integer Count, Byte* Out, bool RLE4) {
  Integer o = 0, pos = 0, lit = 0;
  while (pos < Count) {
    if (pos - lit > 255) {
      o += FlushLiterals(Idx + lit, pos - lit, Out + o, RLE4);
      lit = pos;
    }
    if (pos + 1 < Count && Idx[pos] == Idx[pos + 1]) {
      o += FlushLiterals(Idx + lit, pos - lit, Out + o, RLE4);
      Integer len = 2;
      while (pos + len < Count && len < 255 && Idx[pos + len] == Idx[pos]) ++len;
      Out[o++] = Byte(len);
      Out[o++] = RLE4 ? Byte((Idx[pos] & 15) * 17) : Idx[pos];
      pos += len;
      lit = pos;
    } else {
      ++pos;
    }
  }
  o += FlushLiterals(Idx + lit, pos - lit, Out + o, RLE4);
  Out[o++] = 0;
  Out[o++] = 0;
  return o;
}

}  // namespace

Integer IEBMPEncodeRLE8Row(const Byte* Indexes, Integer Count, Byte* Out) { return EncodeRow(Indexes, Count, Out, false); }
Integer IEBMPEncodeRLE4Row(const Byte* Indexes, Integer Count, Byte* Out) { return EncodeRow(Indexes, Count, Out, true); }

void IEApplyAlphaMask(TIEBitmap* Bitmap, const TIEMask* Mask) {
  if (!Bitmap || !Mask || Mask->BitsPerPixel() != 8 || Mask->Width() != Bitmap->Width() ||
      Mask->Height() != Bitmap->Height())
    return;
  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  if (!alpha) return;
  bool full = true;
  for (Integer y = 0; y < Bitmap->Height(); ++y) {
    const Byte* src = Mask->ScanLine(y);
    Byte* dst = static_cast<Byte*>(alpha->GetScanline(y));
    std::memcpy(dst, src, size_t(Bitmap->Width()));
    for (Integer x = 0; x < Bitmap->Width() && full; ++x) full = src[x] == 255;
  }
  alpha->SetFull(full);
}

void IEReadBMP(TStream* Stream, TIEBitmap* Bitmap, int64_t DataLength, TIOParamsVals& Params,
               TIEProgressRec& Progress, bool ParamsOnly, bool NoFileHeader, std::unique_ptr<TIEMask>& AlphaMask,
               bool IgnoreAlpha) {
  try {
    const int64_t start = Stream->Position();
    const int64_t streamSize = Stream->Size();
    Byte fh[14] = {};
    if (NoFileHeader) {
      fh[0] = 'B';
      fh[1] = 'M';
      Put32(fh + 2, uint32_t(std::min<int64_t>(streamSize, UINT32_MAX)));
    } else if (ReadFill(Stream, fh, 14) < 14) {
      Progress.Abort();
      return;
    }
    const uint32_t fileSize = LE32(fh + 2);
    const uint32_t dataOffset = NoFileHeader ? 0 : LE32(fh + 10);
    if (fileSize != 0 && DataLength <= 0) DataLength = fileSize;
    if (fh[0] != 'B' || fh[1] != 'M') {
      Progress.Abort();
      return;
    }
    Byte hs4[4];
    if (ReadFill(Stream, hs4, 4) < 4) {
      Progress.Abort();
      return;
    }
    Stream->Seek(-4, soCurrent);
    const uint32_t headerSize = LE32(hs4);
    Params.FreeColorMap();

    int64_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t compression = 0, imageSize = 0;
    bool topDown = false;
    int tableEntries = 0, entrySize = 4;
    // Red, green, blue and alpha (0: none) of 16 and 32-bit pixels.
    uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
    Integer dpiX = 0, dpiY = 0;
    if (headerSize == 12) {
      Byte h[12];
      ReadFill(Stream, h, 12);
      width = LE16(h + 4);
      height = LE16(h + 6);
      bitCount = LE16(h + 10);
      Params.BMP_VERSION = 2;
      if (bitCount <= 8) tableEntries = 1 << bitCount;
      entrySize = 3;
    } else {
      // Headers shorter than the width, height and bit count are not BMP.
      if (headerSize < 16) {
        Progress.Abort();
        return;
      }
      Byte h[64] = {};
      ReadFill(Stream, h, std::min<uint32_t>(headerSize, 64));
      if (headerSize > 64) Stream->Seek(int64_t(headerSize) - 64, soCurrent);
      Params.BMP_VERSION = headerSize == 64 ? 3 : headerSize == 40 ? 1 : 0;
      width = int32_t(LE32(h + 4));
      const int32_t rawHeight = int32_t(LE32(h + 8));
      topDown = rawHeight < 0;
      height = topDown ? -int64_t(rawHeight) : rawHeight;
      bitCount = LE16(h + 14);
      compression = LE32(h + 16);
      imageSize = LE32(h + 20);
      dpiX = DpiFromPpm(int32_t(LE32(h + 24)));
      dpiY = DpiFromPpm(int32_t(LE32(h + 28)));
      uint32_t used = LE32(h + 32);
      if (used > 256) used = 0;
      if (used == 0 && bitCount <= 8) used = 1u << bitCount;
      tableEntries = int(used);
      const bool fields = compression == 3 || compression == 6;
      if (fields && headerSize >= 52 && headerSize != 64) {
        // Later header versions carry the masks inside the header.
        masks[0] = LE32(h + 40);
        masks[1] = LE32(h + 44);
        masks[2] = LE32(h + 48);
      }
      if (fields && headerSize >= 56 && headerSize != 64) masks[3] = LE32(h + 52);
      if (fields && headerSize < 52) {
        // The masks follow a short header, before the colour table (a
        // 16-bit picture may carry a table for displays of 256 colours).
        Byte m[16] = {};
        const int n = compression == 6 ? 16 : 12;
        ReadFill(Stream, m, n);
        masks[0] = LE32(m);
        masks[1] = LE32(m + 4);
        masks[2] = LE32(m + 8);
        if (compression == 6) masks[3] = LE32(m + 12);
      }
    }
    // A resolution for one axis only stands for both: against the default
    // resolution the picture would be stretched.
    if (dpiX == 0 && dpiY == 0) {
      Params.SetDefaultDpiX();
      Params.SetDefaultDpiY();
    } else {
      Params.SetDpiX(dpiX != 0 ? dpiX : dpiY);
      Params.SetDpiY(dpiY != 0 ? dpiY : dpiX);
    }
    Params.WIDTH = Params.ORIGINALWIDTH = Integer(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    Params.HEIGHT = Params.ORIGINALHEIGHT = Integer(std::min<int64_t>(height, INT32_MAX));

    // The colour table; lookups go through 256 zero-filled entries, so an
    // index beyond a short table reads black. An offset that points inside
    // the table the header implies ends it there: writers store fewer
    // entries than the bit count allows (OS/2 files of 252 colours), or
    // declare more than they store, and what follows is pixels.
    std::vector<TRGB> table(256, TRGB{0, 0, 0});
    const int64_t tableAt = Stream->Position() - start;
    if (!NoFileHeader && bitCount <= 8 && dataOffset > tableAt)
      tableEntries = int(std::min<int64_t>(tableEntries, (dataOffset - tableAt) / entrySize));
    if (tableEntries > 0) {
      std::vector<Byte> raw(size_t(tableEntries) * entrySize);
      ReadFill(Stream, raw.data(), int64_t(raw.size()));
      Params.COLORMAPCOUNT = tableEntries;
      Params.COLORMAP = std::make_unique<TRGB[]>(size_t(tableEntries));
      for (int i = 0; i < tableEntries; ++i) {
        const Byte* e = raw.data() + size_t(i) * entrySize;
        const TRGB c{e[0], e[1], e[2]};
        Params.COLORMAP[i] = c;
        if (i < 256) table[i] = c;
      }
    }
    switch (bitCount) {
      case 1: Params.BITSPERSAMPLE = 1; Params.SAMPLESPERPIXEL = 1; break;
      case 2: Params.BITSPERSAMPLE = 2; Params.SAMPLESPERPIXEL = 1; break;
      case 4: Params.BITSPERSAMPLE = 4; Params.SAMPLESPERPIXEL = 1; break;
      case 8: Params.BITSPERSAMPLE = 8; Params.SAMPLESPERPIXEL = 1; break;
      case 16: Params.BITSPERSAMPLE = 5; Params.SAMPLESPERPIXEL = 3; break;
      case 24: Params.BITSPERSAMPLE = 8; Params.SAMPLESPERPIXEL = 3; break;
      case 32: Params.BITSPERSAMPLE = 8; Params.SAMPLESPERPIXEL = 4; break;
      default: break;
    }
    Params.SetImageCount(1);
    if (compression == 0 || compression == 3 || compression == 6)
      Params.BMP_COMPRESSION = 0;
    else if (compression == 1 || compression == 2)
      Params.BMP_COMPRESSION = 1;

    // The pixels start at the offset. One at the very start of the table
    // (a writer that did not count the table) means the pixels right after
    // it, as other readers take it.
    if (dataOffset != 0 && !(bitCount <= 8 && dataOffset == tableAt)) Stream->SetPosition(start + dataOffset);
    int64_t compressedSize = DataLength > 0 ? DataLength - (Stream->Position() - start) : imageSize;
    const int64_t left = IEStreamBytesLeft(Stream);
    if (left >= 0) compressedSize = std::min(compressedSize, left);
    if (compressedSize < 0) compressedSize = 0;

    // A picture without pixels, or beyond the limits, is a failed load.
    if (width <= 0 || height <= 0 || !IEPictureFits(IEReadLimits.Native, width, height, 24)) {
      Progress.Abort();
      return;
    }
    if (ParamsOnly) return;
    const bool rleCoded = (bitCount == 4 && compression == 2) || (bitCount == 8 && compression == 1);
    const bool plain = (compression == 0 && (bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 8 ||
                                             bitCount == 16 || bitCount == 24 || bitCount == 32)) ||
                       ((compression == 3 || compression == 6) && (bitCount == 16 || bitCount == 32));
    // Codings this reader does not decode (24-bit run-length, embedded JPEG
    // or PNG, Huffman) fail rather than show a blank picture.
    if (!rleCoded && !plain) {
      const std::string what = compression == 4 && bitCount == 24 ? "24-bit run-length"
                               : compression == 4                 ? "embedded JPEG"
                               : compression == 5                 ? "embedded PNG"
                               : compression == 3 && bitCount == 1 ? "Huffman"
                                                                   : "compression " + std::to_string(compression);
      IENoteReadFailure("a BMP coding this reader does not decode (" + what + ", " + std::to_string(bitCount) +
                        " bits)");
      Progress.Abort();
      return;
    }
    // The pixel data must be able to hold the picture: whole rows when
    // uncompressed, two bytes per run of at most 255 pixels (RLE8) or 510
    // (RLE4) when run-length coded.
    const int64_t pixels = width * height;
    const int64_t minData = compression == 1   ? IERunLengthMinInput(pixels, 255, 2)
                            : compression == 2 ? IERunLengthMinInput(pixels, 510, 2)
                            : (compression == 0 || compression == 3 || compression == 6)
                                ? ((width * bitCount + 31) / 32) * 4 * height
                                : 0;
    if (!IEDeclaredPictureExplained(width, height, minData, compressedSize)) {
      Progress.Abort();
      return;
    }
    const bool native = Params.ISNATIVEPIXELFORMAT;
    // A two-colour table other than black and white is shown in its colours.
    const bool white0 = table[0].r == 255 && table[0].g == 255 && table[0].b == 255;
    const bool black0 = table[0].r == 0 && table[0].g == 0 && table[0].b == 0;
    const bool white1 = table[1].r == 255 && table[1].g == 255 && table[1].b == 255;
    const bool black1 = table[1].r == 0 && table[1].g == 0 && table[1].b == 0;
    const bool bilevel = bitCount == 1 && ((black0 && white1) || (white0 && black1));
    const bool indexed = bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 8;
    const TIEPixelFormat pf = bilevel ? ie1g : (indexed && native) ? ie8p : ie24RGB;
    if (!Bitmap->Allocate(Integer(width), Integer(height), pf)) {
      Progress.Abort();
      return;
    }
    // What the pixel data never give (rows past a cut, pixels a run-length
    // delta skips) is index 0: a palette picture keeps its palette, so a
    // save keeps its pixels, where black would be a colour of its own.
    Bitmap->Fill(indexed && pf == ie24RGB ? double(table[0].r | table[0].g << 8 | table[0].b << 16) : 0);
    const Integer w = Integer(width), h = Integer(height);
    const Integer topDownBase = topDown ? h - 1 : 0;
    const int64_t rowLen = ((int64_t(width) * bitCount + 31) / 32) * 4;
    if (pf == ie8p) {
      for (int i = 0; i < 256; ++i) Bitmap->SetPaletteColor(i, table[i]);
      Bitmap->SetPaletteUsed(bitCount == 8 ? 256 : 1 << bitCount);
    }
    Progress.SetUnits(h);
    Integer lastReported = -1;
    auto reportRow = [&](Integer done) {
      const Integer p = IEProgressPercent(done, Progress.per1);
      if (p != lastReported) {
        lastReported = p;
        Progress.Report(done);
      }
    };
    auto imageRow = [&](Integer storageRow) { return std::abs(topDownBase - storageRow); };

    if (rleCoded) {
      std::vector<Byte> data(static_cast<size_t>(compressedSize));
      ReadFill(Stream, data.data(), compressedSize);
      const TRLETarget t{Bitmap, w, h, topDownBase, pf == ie8p, table.data(), bitCount == 4};
      const Integer whole = DecodeRLE(t, data.data(), compressedSize, Progress);
      // Codes that ran out at the end of the file: a file cut short.
      if (whole < h && compressedSize == left && !Progress.Aborted() && !IENoteCutAfterRow(whole, h, !topDown))
        Progress.Abort();
      return;
    }
    std::unique_ptr<TIEMask> mask;
    // IgnoreAlpha concerns the fourth byte of plain 32-bit pixels, which
    // many writers leave as padding; an alpha mask the file declares is
    // the picture's alpha and is always read.
    const bool declaredAlpha = (compression == 3 || compression == 6) && masks[3] != 0;
    const bool wantAlpha = (bitCount == 32 || bitCount == 16) && (declaredAlpha || (bitCount == 32 && !IgnoreAlpha));
    if (wantAlpha) {
      mask = AlphaMask ? std::move(AlphaMask) : std::make_unique<TIEMask>();
      mask->AllocateBits(w, h, 8);
      mask->Fill(255);
    }
    bool allZero = true, all255 = true;
    const TField fr(masks[0]), fg(masks[1]), fb(masks[2]), fa(masks[3]);
    const bool fields32 = bitCount == 32 && (compression == 3 || compression == 6);
    std::vector<Byte> buf(static_cast<size_t>(rowLen));
    // A row the file ends in shows the pixels that arrived; the rows after
    // it stay the background. Missing padding after the last pixel is no loss.
    const int64_t pixelBytes = (int64_t(w) * bitCount + 7) / 8;
    Integer whole = h, wx = w;
    for (Integer i = h - 1; i >= 0 && wx == w; --i) {
      reportRow(h - 1 - i);
      if (Progress.Aborted()) break;
      const int64_t got = ReadFill(Stream, buf.data(), rowLen);
      if (got < pixelBytes) {
        wx = Integer(got * 8 / bitCount);
        whole = h - 1 - i;
      }
      const Integer y = imageRow(i);
      Byte* dst = static_cast<Byte*>(Bitmap->GetScanline(y));
      const Byte* src = buf.data();
      Byte* m = wantAlpha ? mask->ScanLine(y) : nullptr;
      auto putAlpha = [&](Integer x, Byte a) {
        m[x] = a;
        allZero = allZero && a == 0;
        all255 = all255 && a == 255;
      };
      switch (bitCount) {
        case 1:
          if (pf == ie1g) {
            std::memcpy(dst, src, size_t((wx + 7) / 8));
            break;
          }
          [[fallthrough]];
        case 2: {
          const int bits = bitCount;
          for (Integer x = 0; x < wx; ++x) {
            const int64_t bit = int64_t(x) * bits;
            const Byte idx = Byte(src[bit / 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1));
            if (pf == ie8p)
              dst[x] = idx;
            else
              reinterpret_cast<TRGB*>(dst)[x] = table[idx];
          }
          break;
        }
        case 4:
          for (Integer x = 0; x < wx; ++x) {
            const Byte idx = (x & 1) ? (src[x / 2] & 15) : (src[x / 2] >> 4);
            if (pf == ie8p)
              dst[x] = idx;
            else
              reinterpret_cast<TRGB*>(dst)[x] = table[idx];
          }
          break;
        case 8:
          if (pf == ie8p)
            std::memcpy(dst, src, size_t(wx));
          else
            for (Integer x = 0; x < wx; ++x) reinterpret_cast<TRGB*>(dst)[x] = table[src[x]];
          break;
        case 16:
          for (Integer x = 0; x < wx; ++x) {
            const uint32_t px = LE16(src + 2 * x);
            dst[3 * x] = fb.Get(px);
            dst[3 * x + 1] = fg.Get(px);
            dst[3 * x + 2] = fr.Get(px);
            if (m) putAlpha(x, fa.Get(px));
          }
          break;
        case 24:
          std::memcpy(dst, src, size_t(wx) * 3);
          break;
        case 32: {
          for (Integer x = 0; x < wx; ++x) {
            const Byte* p = src + 4 * x;
            if (fields32) {
              const uint32_t px = LE32(p);
              dst[3 * x] = fb.Get(px);
              dst[3 * x + 1] = fg.Get(px);
              dst[3 * x + 2] = fr.Get(px);
            } else {
              dst[3 * x] = p[0];
              dst[3 * x + 1] = p[1];
              dst[3 * x + 2] = p[2];
            }
            if (m) putAlpha(x, fields32 && masks[3] != 0 ? fa.Get(LE32(p)) : p[3]);
          }
          break;
        }
      }
    }
    if (pf == ie1g && white0) IEInvertBitmapBits(Bitmap);
    if (wantAlpha) {
      if (allZero || all255) {
        AlphaMask.reset();
      } else {
        // Where no pixel arrived the picture is transparent.
        for (Integer i = h - 1 - whole; i >= 0 && whole < h; --i) {
          Byte* m = mask->ScanLine(imageRow(i));
          const Integer from = i == h - 1 - whole ? wx : 0;
          std::memset(m + from, 0, size_t(w - from));
        }
        AlphaMask = std::move(mask);
      }
    }
    if (whole < h && !Progress.Aborted() && !IENoteCutAfterRow(whole, h, !topDown)) Progress.Abort();
  } catch (...) {
    Progress.Abort();
  }
}

void IEWriteBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                bool SaveAlpha) {
  try {
    if (!Bitmap || Bitmap->IsEmpty()) {
      Progress.Abort();
      return;
    }
    int bitCount;
    if (Params.BITSPERSAMPLE == 1 || Params.BITSPERSAMPLE == 4)
      bitCount = Params.BITSPERSAMPLE;
    else if (Params.SAMPLESPERPIXEL == 1)
      bitCount = 8;
    else
      bitCount = SaveAlpha ? 32 : 24;
    const Integer w = Bitmap->Width(), h = Bitmap->Height();

    // The writer reads ie1g, ie8p and ie24RGB rows; any other format is
    // written from a converted copy, the caller's picture staying as it is.
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* src = Bitmap;
    auto to24 = [&]() {
      TIEBitmap* c = IEWriterCopy(src, ie24RGB, copy);
      if (!c) return false;
      src = c;
      return true;
    };
    const TIEPixelFormat spf = Bitmap->PixelFormat();
    if (spf != ie1g && spf != ie8p && spf != ie24RGB && !to24()) {
      Progress.Abort();
      return;
    }

    const bool small = Params.BMP_VERSION == 2;
    const uint32_t infoSize = small ? 12 : Params.BMP_VERSION == 3 ? 64 : 40;
    const bool rle = !small && Params.BMP_COMPRESSION == 1 && (bitCount == 4 || bitCount == 8);
    const int64_t start = Stream->Position();
    Byte fh[14] = {'B', 'M'};
    IESafeStreamWrite(Stream, Progress, fh, 14);
    Byte ih[64] = {};
    Put32(ih, infoSize);
    if (small) {
      Put16(ih + 4, uint32_t(w));
      Put16(ih + 6, uint32_t(h));
      Put16(ih + 8, 1);
    } else {
      Put32(ih + 4, uint32_t(w));
      Put32(ih + 8, uint32_t(h));
      Put16(ih + 12, 1);
      Put32(ih + 16, rle ? (bitCount == 4 ? 2 : 1) : 0);
      Put32(ih + 24, PpmFromDpi(Params.DPIX));
      Put32(ih + 28, PpmFromDpi(Params.DPIY));
      Put32(ih + 32, bitCount <= 8 ? (1u << bitCount) : 0);
      Put32(ih + 36, 1u << (bitCount % 32));
    }
    IESafeStreamWrite(Stream, Progress, ih, infoSize);

    auto writeTable = [&](const TRGB* T, int Count) {
      Params.FreeColorMap();
      Params.COLORMAPCOUNT = Count;
      Params.COLORMAP = std::make_unique<TRGB[]>(size_t(Count));
      std::vector<Byte> out;
      for (int i = 0; i < Count; ++i) {
        Params.COLORMAP[i] = T[i];
        out.push_back(T[i].b);
        out.push_back(T[i].g);
        out.push_back(T[i].r);
        if (!small) out.push_back(0);
      }
      IESafeStreamWrite(Stream, Progress, out.data(), int64_t(out.size()));
    };

    const int64_t rowLen = ((int64_t(w) * bitCount + 31) / 32) * 4;
    std::vector<Byte> row(size_t(rowLen), 0);
    std::vector<Byte> idx;
    std::vector<Byte> enc;
    int64_t dataStart = 0;
    Progress.SetUnits(h);

    if (bitCount == 4 || bitCount == 8) {
      const int ncol = 1 << bitCount;
      if (src->PixelFormat() == ie1g && !to24()) {
        Progress.Abort();
        return;
      }
      // A palette larger than the table is remapped through the quantizer,
      // so that no index can spill into its neighbour's nibble.
      if (src->PixelFormat() == ie8p && src->PaletteUsed() > ncol && !to24()) {
        Progress.Abort();
        return;
      }
      std::vector<TRGB> tbl(256, TRGB{0, 0, 0});
      std::unique_ptr<TIEQuantizer> q;
      if (src->PixelFormat() == ie8p) {
        for (int i = 0; i < ncol; ++i) src->GetPaletteColor(i, tbl[i]);
      } else {
        q = std::make_unique<TIEQuantizer>(src, tbl.data(), ncol);
      }
      writeTable(tbl.data(), ncol);
      dataStart = Stream->Position();
      idx.resize(size_t(w));
      if (rle) enc.resize(size_t(w) * 10 + 16);
      for (Integer y = h - 1; y >= 0 && !Progress.Aborted(); --y) {
        Progress.Report(h - 1 - y);
        if (Progress.Aborted()) break;
        const Byte* s = static_cast<const Byte*>(src->GetScanline(y));
        if (q)
          q->RGBIndexRow(reinterpret_cast<const TRGB*>(s), idx.data(), w);
        else
          std::memcpy(idx.data(), s, size_t(w));
        if (bitCount == 4)
          for (Byte& v : idx) v &= 15;
        if (rle) {
          const Integer n = bitCount == 4 ? IEBMPEncodeRLE4Row(idx.data(), w, enc.data())
                                          : IEBMPEncodeRLE8Row(idx.data(), w, enc.data());
          IESafeStreamWrite(Stream, Progress, enc.data(), n);
        } else {
          if (bitCount == 8) {
            std::memcpy(row.data(), idx.data(), size_t(w));
          } else {
            std::fill(row.begin(), row.end(), 0);
            for (Integer x = 0; x < w; ++x) row[size_t(x / 2)] |= (x & 1) ? idx[x] : Byte(idx[x] << 4);
          }
          IESafeStreamWrite(Stream, Progress, row.data(), rowLen);
        }
      }
      if (rle && !Progress.Aborted()) {
        const Byte eob[2] = {0, 1};
        IESafeStreamWrite(Stream, Progress, eob, 2);
      }
    } else if (bitCount == 1) {
      TRGB t[2] = {{0, 0, 0}, {255, 255, 255}};
      if (src->PixelFormat() != ie1g) {
        TRGB c1, c2;
        std::unique_ptr<TIEBitmap> two = IETwoColorsTo1Bit(src, c1, c2);
        if (two) {
          t[0] = c1;
          t[1] = c2;
          copy = std::move(two);
          src = copy.get();
        } else if (!(src = IEWriterCopy(src, ie1g, copy))) {
          Progress.Abort();
          return;
        }
      }
      writeTable(t, 2);
      dataStart = Stream->Position();
      const size_t bytes = size_t((w + 7) / 8);
      for (Integer y = h - 1; y >= 0; --y) {
        Progress.Report(h - 1 - y);
        if (Progress.Aborted()) break;
        std::memcpy(row.data(), src->GetScanline(y), bytes);
        IESafeStreamWrite(Stream, Progress, row.data(), rowLen);
      }
    } else {
      Params.FreeColorMap();
      if (src->PixelFormat() != ie24RGB && !to24()) {
        Progress.Abort();
        return;
      }
      dataStart = Stream->Position();
      TIEBitmap* alpha = (bitCount == 32 && Bitmap->HasAlphaChannel()) ? Bitmap->GetAlphaChannel() : nullptr;
      for (Integer y = h - 1; y >= 0; --y) {
        Progress.Report(h - 1 - y);
        if (Progress.Aborted()) break;
        const Byte* s = static_cast<const Byte*>(src->GetScanline(y));
        if (bitCount == 24) {
          std::memcpy(row.data(), s, size_t(w) * 3);
        } else {
          const Byte* a = alpha ? static_cast<const Byte*>(alpha->GetScanline(y)) : nullptr;
          for (Integer x = 0; x < w; ++x) {
            row[4 * x] = s[3 * x];
            row[4 * x + 1] = s[3 * x + 1];
            row[4 * x + 2] = s[3 * x + 2];
            row[4 * x + 3] = a ? a[x] : 255;
          }
        }
        IESafeStreamWrite(Stream, Progress, row.data(), rowLen);
      }
    }
    if (Progress.Aborted()) return;
    const int64_t end = Stream->Position();
    Put32(fh + 2, uint32_t(end - start));
    Put32(fh + 10, uint32_t(dataStart - start));
    if (small) {
      Put16(ih + 10, uint32_t(bitCount));
    } else {
      Put16(ih + 14, uint32_t(bitCount));
      Put32(ih + 20, uint32_t(end - dataStart));
    }
    Stream->SetPosition(start);
    IESafeStreamWrite(Stream, Progress, fh, 14);
    IESafeStreamWrite(Stream, Progress, ih, infoSize);
    Stream->SetPosition(end);
  } catch (...) {
    Progress.Abort();
  }
}

namespace {

// A device-independent bitmap saved without its file header, as the
// clipboard holds it (".dib" files): an info header of a size some version
// of the format has, one plane and a bit count the format knows.
bool StartsWithInfoHeader(TStream* Stream) {
  return IEProbeAtPosition(Stream, [&](int64_t) {
    Byte h[16];
    if (Stream->Read(h, 16) != 16) return false;
    const uint32_t size = LE32(h);
    const bool small = size == 12;
    if (!small && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 && size != 124) return false;
    const uint32_t planes = small ? LE16(h + 8) : LE16(h + 12), bits = small ? LE16(h + 10) : LE16(h + 14);
    return planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
  });
}

}  // namespace

void IEBMPReadRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool Preview) {
  std::unique_ptr<TIEMask> mask;
  IEReadBMP(Stream, Bitmap, 0, Params, Progress, Preview, StartsWithInfoHeader(Stream), mask,
            !Params.BMP_HANDLETRANSPARENCY);
  if (mask && !Preview && !Progress.Aborted()) IEApplyAlphaMask(Bitmap, mask.get());
}

void IEBMPWriteRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  IEWriteBMP(Stream, Bitmap, Params, Progress, Params.BMP_HANDLETRANSPARENCY);
}
