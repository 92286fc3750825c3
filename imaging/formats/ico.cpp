// Icon and cursor reader and writer. The bitmap format follows the bit count
// the data is decoded with, colour lookups go through 256 zero-filled
// entries, and a 32-bit icon whose alpha is all 0 with no AND mask to say
// otherwise is shown opaque.
#include "imaging/formats/ico.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/base/ieutils.h"
#include "imaging/core/color/iebitrows.h"
#include "imaging/core/color/iequantizer.h"
#include "imaging/core/geometry/ieresample.h"
#include "imaging/formats/bmp.h"
#include "imaging/formats/lebytes.h"
#include "imaging/formats/pagesource.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/iepng.h"
#include "imaging/io/ieprobes.h"

namespace {

// The resolution of pixels per metre; 0 for none.
Integer DpiOf(int32_t Ppm) {
  // Dividing by 100 gives pixels per centimetre, times 2.54 per inch: 3780 gives 96.01, so 96. A
  // positive value below half a dot per inch also ends as 0: 19 gives 0.48, and the caller then
  // treats the axis as not stated.
  if (Ppm <= 0) return 0;
  const int64_t d = Round(double(Ppm) / 100.0 * 2.54);
  return d > 0 && d < INT32_MAX ? Integer(d) : 0;
}

// The resolution of each axis the header states (0: none), else the default.
void SetHeaderDpi(TIOParamsVals& Params, Integer X, Integer Y) {
  // Each axis is judged alone, so a header that states only X keeps it while Y takes the default.
  if (X != 0) Params.SetDpiX(X);
  else Params.SetDefaultDpiX();
  if (Y != 0) Params.SetDpiY(Y);
  else Params.SetDefaultDpiY();
}

// What the icon and cursor readers share once the entry is chosen.
struct TEntryRead {
  // H is the height of the picture itself, not the doubled height of the entry's header.
  Integer W, H, Bits;
  // Set, it rules out the native formats: Decode then gives ie1g or ie24RGB only.
  bool Cursor;
  // Painted over transparent pixels when a paletted entry is expanded to ie24RGB; in ie1g output,
  // white inverts those pixels instead.
  TRGB Background;
};

// Expects the stream at the first colour row, behind the colour table, and Table with 256 entries,
// since all of them may be looked up. The colour rows come first, then the AND mask, both
// bottom-up. AlphaMask is replaced on success: by an 8-bit mask, or by null when IgnoreAlpha is
// set. An abort leaves it as it came.
void Decode(TStream* S, TIEBitmap* B, TIOParamsVals& P, const TEntryRead& E, const TRGB* Table, bool Native,
            std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha, TIEProgressRec& Progress) {
  const Integer w = E.W, h = E.H;
  // The colour rows must be there before anything is allocated for them.
  const int64_t colourBytes = ((int64_t(w) * E.Bits + 31) / 32) * 4 * h;
  if (!IEDataCanExplain(colourBytes, IEStreamBytesLeft(S))) {
    Progress.Abort();
    return;
  }
  // A one-bit entry whose table is neither black and white nor white and
  // black is shown in its two colours, as its table says.
  auto is = [](const TRGB& C, Byte V) { return C.r == V && C.g == V && C.b == V; };
  // ie1g output holds only bits and ignores the table, so a table of, say, red and white needs a
  // format that can carry its colours.
  const bool twoColours = E.Bits == 1 && !((is(Table[0], 0) && is(Table[1], 255)) ||
                                            (is(Table[0], 255) && is(Table[1], 0)));
  TIEPixelFormat pf;
  if (twoColours) {
    // The native icon keeps index and palette; otherwise the two colours are written out as 24-bit
    // pixels.
    pf = Native && !E.Cursor ? ie8p : ie24RGB;
  } else if (Native && !E.Cursor) {
    if (E.Bits == 1)
      pf = ie1g;
    else if (E.Bits == 4 || E.Bits == 8)
      pf = ie8p;
    else if (E.Bits == 24 || E.Bits == 32)
      pf = ie24RGB;
    else
      throw Exception("Unsupported pixel format");
  } else {
    // A depth such as 16 also gets ie24RGB here, whereas the native branch throws for it before
    // anything is allocated.
    pf = E.Bits == 1 ? ie1g : ie24RGB;
  }
  if (!B->Allocate(w, h, pf)) {
    Progress.Abort();
    return;
  }
  B->Fill(0);
  if (pf == ie8p) {
    // All 256 entries are set, though only 1 << Bits count as used; those the file did not give
    // are zero, so a stray index still finds a defined colour.
    for (int i = 0; i < 256; ++i) B->SetPaletteColor(i, Table[i]);
    B->SetPaletteUsed(1 << E.Bits);
  }
  std::unique_ptr<TIEMask> mask;
  if (!IgnoreAlpha) {
    // A mask object the caller passes in is reused, so it is moved out here and moved back at each
    // later exit.
    mask = AlphaMask ? std::move(AlphaMask) : std::make_unique<TIEMask>();
    mask->AllocateBits(w, h, 8);
    mask->Fill(255);
  }
  // Rows are padded to 32 bits: 17 pixels of 4 bits are 68 bits, which take 3 words or 12 bytes.
  // The AND row of the same width takes 4.
  const int64_t rowLen = ((int64_t(w) * E.Bits + 31) / 32) * 4;
  const int64_t andLen = ((int64_t(w) + 31) / 32) * 4;
  const bool decodable = E.Bits == 1 || E.Bits == 4 || E.Bits == 8 || E.Bits == 24 || E.Bits == 32;
  // Other depths end here with the bitmap filled with 0 and the mask, if one is wanted, fully
  // opaque; no pixel data is read.
  if (!decodable) {
    AlphaMask = std::move(mask);
    return;
  }
  std::vector<Byte> colour(static_cast<size_t>(rowLen * h));
  ReadFill(S, colour.data(), int64_t(colour.size()));
  const int64_t left = IEStreamBytesLeft(S);
  // A negative count is taken as enough data. When the rest is too short for the whole AND mask,
  // none of it is read and andBits stays 0, which makes every pixel opaque.
  const bool haveAnd = left < 0 || left >= andLen * h;
  std::vector<Byte> andBits(static_cast<size_t>(andLen * h), 0);
  if (haveAnd) ReadFill(S, andBits.data(), int64_t(andBits.size()));
  bool allAlphaZero = true;
  for (Integer y = 0; y < h; ++y) {
    // The file stores the bottom row first: with h = 32, picture row 0 comes from stored row 31.
    // The AND mask below runs the same way.
    const Byte* c = colour.data() + size_t(h - 1 - y) * size_t(rowLen);
    const Byte* a = andBits.data() + size_t(h - 1 - y) * size_t(andLen);
    Byte* dst = static_cast<Byte*>(B->GetScanline(y));
    Byte* m = mask ? mask->ScanLine(y) : nullptr;
    for (Integer x = 0; x < w; ++x) {
      // The leftmost pixel is the top bit: x = 10 tests 0x20 in byte 1.
      const bool transparent = (a[x / 8] & (0x80 >> (x % 8))) != 0;
      switch (E.Bits) {
        case 1: {
          bool bit = (c[x / 8] & (0x80 >> (x % 8))) != 0;
          if (twoColours) {
            // A paletted bitmap keeps the stored index even where the pixel is transparent; there
            // the mask alone carries the transparency.
            if (pf == ie8p)
              dst[x] = Byte(bit);
            else
              reinterpret_cast<TRGB*>(dst)[x] = transparent ? E.Background : Table[bit];
            break;
          }
          // Transparent and inverting pixels as shown over a white or a black screen.
          if (transparent && E.Background.r == 255 && E.Background.g == 255 && E.Background.b == 255) bit = !bit;
          IESetBit(dst, x, bit);
          break;
        }
        case 4:
        case 8: {
          // With 4 bits, the even pixel is the high half of the byte: x = 4 and x = 5 both read
          // c[2], first its upper, then its lower four bits.
          const Byte idx = E.Bits == 8 ? c[x] : ((x & 1) ? (c[x / 2] & 15) : (c[x / 2] >> 4));
          if (pf == ie8p)
            dst[x] = idx;
          else
            reinterpret_cast<TRGB*>(dst)[x] = transparent ? E.Background : Table[idx];
          break;
        }
        case 24:
          // The stored colour is kept under transparent pixels too; the background is not painted
          // at this depth.
          std::memcpy(dst + 3 * x, c + 3 * x, 3);
          break;
        case 32:
          std::memcpy(dst + 3 * x, c + 4 * x, 3);
          // One non-zero alpha anywhere is enough to make the whole alpha channel count, which is
          // why the decision waits until all rows are read.
          if (c[4 * x + 3]) allAlphaZero = false;
          break;
      }
      // A 32-bit pixel takes its alpha from its fourth byte and ignores the AND bit; the other
      // depths know only 0 and 255.
      if (m) m[x] = E.Bits == 32 ? c[4 * x + 3] : (transparent ? 0 : 255);
    }
  }
  if (E.Bits == 32 && allAlphaZero && mask) {
    // Alpha all 0 carries nothing: the AND mask decides, and without one
    // the icon is opaque.
    for (Integer y = 0; y < h; ++y) {
      const Byte* a = andBits.data() + size_t(h - 1 - y) * size_t(andLen);
      Byte* m = mask->ScanLine(y);
      for (Integer x = 0; x < w; ++x) m[x] = haveAnd && (a[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    }
  }
  AlphaMask = std::move(mask);
  (void)P;
}

// Entries of 256 x 256 (and any other, since 2007) may hold a whole PNG file
// instead of a bitmap: read it as one, its alpha channel handed over as the
// mask the bitmap entries give. True when the entry is a PNG.
bool ReadPNGEntry(TStream* S, TIEBitmap* B, TIOParamsVals& P, bool ParamsOnly, TIEProgressRec& Progress,
                  std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  static const Byte kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const int64_t at = S->Position();
  Byte sig[8] = {};
  // On a mismatch, or with fewer than 8 bytes left, the position is put back, because the caller
  // then reads the bitmap header from the same place.
  if (S->Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0) {
    S->SetPosition(at);
    return false;
  }
  // The PNG reader needs the signature as well, so it starts from the entry's first byte.
  S->SetPosition(at);
  IEReadPNG(S, B, P, Progress, ParamsOnly);
  // True means that the entry was a PNG, not that reading it succeeded: the caller must stop here
  // after an abort too, and not go on to look for a bitmap header.
  if (ParamsOnly || Progress.Aborted() || !B->HasAlphaChannel()) return true;
  if (!IgnoreAlpha) {
    TIEBitmap* a = B->GetAlphaChannel();
    auto mask = AlphaMask ? std::move(AlphaMask) : std::make_unique<TIEMask>();
    mask->AllocateBits(B->Width(), B->Height(), 8);
    for (Integer y = 0; y < B->Height(); ++y)
      std::memcpy(mask->ScanLine(y), a->GetScanline(y), size_t(B->Width()));
    AlphaMask = std::move(mask);
  }
  // Done only after the copy, as the rows come from this channel. The read routines put the
  // transparency back through the mask; with IgnoreAlpha it is dropped.
  B->RemoveAlphaChannel(false, 0);
  return true;
}

// Start receives the position of the six-byte header, from which the entries' data offsets are
// counted. A directory cut short aborts. A count of 0 succeeds with an empty Dir, and the callers'
// index check then refuses it.
bool ReadDirectory(TStream* S, int64_t& Start, Byte (&Head)[6], std::vector<Byte>& Dir, TIEProgressRec& Progress) {
  Start = S->Position();
  ReadFill(S, Head, 6);
  const Integer count = LE16(Head + 4);
  Dir.assign(size_t(count) * 16, 0);
  if (S->Read(Dir.data(), int64_t(Dir.size())) != int64_t(Dir.size())) {
    Progress.Abort();
    return false;
  }
  return true;
}

}  // namespace

// Reports the count stated in the header without looking at the entries, and 0 when six bytes
// cannot be read.
Integer IECountICOImages(TStream* Stream) {
  Integer n = 0;
  IEProbeAtPosition(Stream, [&](int64_t start) {
    Byte h[6];
    if (IEReadAt(Stream, start, h, 6) == 6) n = LE16(h + 4);
    return true;
  });
  return n;
}

// Picks the entry by ICO_IMAGEINDEX and fills Params on the way. The data goes to one of three
// decoders: a stream that begins with BM goes whole to the bitmap reader, a PNG entry to
// ReadPNGEntry, and anything else through its header and colour table to Decode.
void IEReadICO(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly, TIEProgressRec& Progress,
               std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  const int64_t start = Stream->Position();
  Byte head[6] = {};
  ReadFill(Stream, head, 6);
  if (head[0] == 'B' && head[1] == 'M') {
    Stream->SetPosition(start);
    IEReadBMP(Stream, Bitmap, Stream->Size() - start, Params, Progress, ParamsOnly, false, AlphaMask, IgnoreAlpha);
    return;
  }
  // ReadDirectory takes the current position as the start of the icon and reads the header again,
  // so the stream must be back there.
  Stream->SetPosition(start);
  int64_t dirStart;
  std::vector<Byte> dir;
  if (!ReadDirectory(Stream, dirStart, head, dir, Progress)) return;
  const Integer count = LE16(head + 4);
  const Integer index = Params.ICO_IMAGEINDEX;
  // The index counts from 0, so an empty directory refuses every index.
  if (index < 0 || index >= count) {
    Progress.Abort();
    return;
  }
  Params.ICO_SIZES.fill(TSize(0, 0));
  Params.ICO_BITDEPTHS.fill(0);
  for (Integer i = 0, k = 0; i < std::min<Integer>(count, 16); ++i) {
    const Byte* e = &dir[size_t(i) * 16];
    // A side of 0 in the directory means that the size stands in the image's own header, which is
    // not read here. Such entries take no slot, so a slot number can be lower than the entry's
    // index.
    if (e[0] == 0 || e[1] == 0) continue;
    Params.ICO_SIZES[size_t(k)] = TSize(e[0], e[1]);
    const Integer bpp = LE16(e + 6);
    // The stated depth comes first, then the one that the colour count implies; with neither, 24
    // is listed.
    Params.ICO_BITDEPTHS[size_t(k)] = bpp ? bpp : e[2] ? IECeilLog2(e[2]) : 24;
    ++k;
  }
  const Byte* e = &dir[size_t(index) * 16];
  // Offsets count from the icon's first byte, not the stream's, so an icon embedded in a larger
  // stream reads correctly.
  Stream->SetPosition(dirStart + LE32(e + 12));
  if (ReadPNGEntry(Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, IgnoreAlpha)) return;
  Byte bh[40];
  ReadFill(Stream, bh, 40);
  SetHeaderDpi(Params, DpiOf(int32_t(LE32(bh + 24))), DpiOf(int32_t(LE32(bh + 28))));
  // The header's height covers the colour rows and the AND rows together: 64 for a picture 32
  // high.
  const int32_t hw = int32_t(LE32(bh + 4)), hh = int32_t(LE32(bh + 8));
  Integer bits = LE16(bh + 14);
  if (!bits) bits = LE16(e + 6);
  // The directory's colour count is one byte, in which 255 stands for 256 here, as IEWriteICO
  // stores it.
  if (!bits && e[2]) bits = IECeilLog2(e[2] == 255 ? 256 : e[2]);
  if (bits <= 0) {
    Progress.Abort();
    return;
  }
  // The bitmap's own header decides when the directory disagrees with it,
  // in either side, as other readers do.
  int64_t w = e[0] ? e[0] : hw, h = e[1] ? e[1] : hh / 2;
  // With 32 x 32 in the directory and 48 x 96 in the header, the picture is read as 48 x 48. A
  // header outside these bounds is not believed, and the directory's size stays.
  if ((w != hw || h != hh / 2) && hw > 0 && hh > 1 && hw < 2048 && hh < 4096) {
    w = hw;
    h = hh / 2;
  }
  // The limit is checked as if for 32 bits per pixel, whatever the entry's depth.
  if (w <= 0 || h <= 0 || !IEPictureFits(IEReadLimits.Native, w, h, 32)) {
    Progress.Abort();
    return;
  }
  Params.FreeColorMap();
  TRGB table[256] = {};
  if (bits <= 8) {
    const int n = 1 << bits;
    // Each entry is four bytes, blue first, and the fourth is dropped.
    std::vector<Byte> raw(size_t(n) * 4);
    ReadFill(Stream, raw.data(), int64_t(raw.size()));
    Params.COLORMAPCOUNT = n;
    Params.COLORMAP = std::make_unique<TRGB[]>(size_t(n));
    for (int i = 0; i < n; ++i) table[i] = Params.COLORMAP[i] = TRGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
  }
  Params.WIDTH = Params.ORIGINALWIDTH = Integer(w);
  Params.HEIGHT = Params.ORIGINALHEIGHT = Integer(h);
  Params.BITSPERSAMPLE = bits <= 8 ? bits : 8;
  Params.SAMPLESPERPIXEL = bits <= 8 ? 1 : bits == 32 ? 4 : 3;
  // Everything Params needs is known by now, so a call for parameters only ends before the pixel
  // data.
  if (ParamsOnly) return;
  Decode(Stream, Bitmap, Params, {Integer(w), Integer(h), bits, false, Params.ICO_BACKGROUND}, table,
         Params.ISNATIVEPIXELFORMAT, AlphaMask, IgnoreAlpha, Progress);
}

// Works like IEReadICO with these differences: a directory size that is not 0 wins over the
// header, no list of sizes is filled, and the pixel format is never native.
void IEReadCUR(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly, TIEProgressRec& Progress,
               std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  int64_t dirStart;
  Byte head[6];
  std::vector<Byte> dir;
  if (!ReadDirectory(Stream, dirStart, head, dir, Progress)) return;
  const Integer count = LE16(head + 4);
  const Integer index = Params.CUR_IMAGEINDEX;
  if (index < 0 || index >= count) {
    Progress.Abort();
    return;
  }
  const Byte* e = &dir[size_t(index) * 16];
  // A cursor's directory holds the hot spot in the two words where an icon has planes and bit
  // count, so the depth below cannot be taken from there.
  Params.CUR_XHOTSPOT = LE16(e + 4);
  Params.CUR_YHOTSPOT = LE16(e + 6);
  Stream->SetPosition(dirStart + LE32(e + 12));
  if (ReadPNGEntry(Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, IgnoreAlpha)) return;
  Byte bh[40];
  ReadFill(Stream, bh, 40);
  SetHeaderDpi(Params, DpiOf(int32_t(LE32(bh + 24))), DpiOf(int32_t(LE32(bh + 28))));
  Integer bits = LE16(bh + 14);
  if (!bits && e[2]) bits = IECeilLog2(e[2] == 255 ? 256 : e[2]);
  const int64_t w = e[0] ? e[0] : int32_t(LE32(bh + 4)), h = e[1] ? e[1] : int32_t(LE32(bh + 8)) / 2;
  if (bits <= 0 || w <= 0 || h <= 0 || !IEPictureFits(IEReadLimits.Native, w, h, 32)) {
    Progress.Abort();
    return;
  }
  Params.FreeColorMap();
  // The table as the entry counts it, looked up through 256 zero-filled entries.
  TRGB table[256] = {};
  if (bits <= 8) {
    // The count decides where the colour rows begin: an 8-bit entry that states 16 colours has 64
    // bytes of table, not 1024. A count of 0 means the full table for the depth.
    const int n = e[2] == 0 ? 1 << bits : e[2] == 255 ? 256 : e[2];
    std::vector<Byte> raw(size_t(n) * 4);
    ReadFill(Stream, raw.data(), int64_t(raw.size()));
    Params.COLORMAPCOUNT = n;
    Params.COLORMAP = std::make_unique<TRGB[]>(size_t(n));
    for (int i = 0; i < n; ++i) table[i] = Params.COLORMAP[i] = TRGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
  }
  Params.WIDTH = Params.ORIGINALWIDTH = Integer(w);
  Params.HEIGHT = Params.ORIGINALHEIGHT = Integer(h);
  Params.BITSPERSAMPLE = bits;
  Params.SAMPLESPERPIXEL = 1;
  if (ParamsOnly) return;
  // Deeper cursors (other programs write 32-bit ones) decode as icons do.
  Decode(Stream, Bitmap, Params, {Integer(w), Integer(h), bits, true, Params.CUR_BACKGROUND}, table, false, AlphaMask,
         IgnoreAlpha, Progress);
}

namespace {

// True at the first alpha value strictly between 0 and 255. A channel flagged full is taken at its
// word and not scanned.
bool PartlyTransparent(TIEBitmap* Bitmap) {
  if (!Bitmap->HasAlphaChannel() || Bitmap->GetAlphaChannel()->Full()) return false;
  TIEBitmap* a = Bitmap->GetAlphaChannel();
  for (Integer y = 0; y < a->Height(); ++y) {
    const Byte* r = static_cast<const Byte*>(a->GetScanline(y));
    for (Integer x = 0; x < a->Width(); ++x)
      if (r[x] != 0 && r[x] != 255) return true;
  }
  return false;
}

}  // namespace

// Writes the header and an empty directory, then each entry in turn, noting its size and offset in
// dir, and at last goes back to write the directory over the empty one. The stream must therefore
// allow seeking.
void IEWriteICO(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                const std::vector<TSize>& Sizes, const std::vector<Integer>& BitCounts) {
  const size_t n = Sizes.size();
  const int64_t start = Stream->Position();
  Byte head[6] = {0, 0, 1, 0};
  Put16(head + 4, uint32_t(n));
  IESafeStreamWrite(Stream, Progress, head, 6);
  std::vector<Byte> dir(n * 16, 0);
  IESafeStreamWrite(Stream, Progress, dir.data(), int64_t(dir.size()));
  Params.FreeColorMap();
  if (Bitmap->PixelFormat() != ie24RGB) Params.BITSPERSAMPLE = Params.SAMPLESPERPIXEL = 1;
  Progress.SetUnits(int64_t(n));
  size_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    Progress.Report(int64_t(i));
    if (Progress.Aborted()) break;
    const Integer w = Sizes[i].cx, h = Sizes[i].cy;
    if (w <= 0 || h <= 0) {
      Progress.Abort();
      break;
    }
    Integer bits = i < BitCounts.size() ? BitCounts[i] : 0;
    // Depth 0 leaves the choice to Params: one sample takes its bits per sample, four samples give
    // 32, any other count 24.
    if (bits == 0) bits = Params.SAMPLESPERPIXEL == 1 ? Params.BITSPERSAMPLE : Params.SAMPLESPERPIXEL == 4 ? 32 : 24;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 32) bits = 24;
    // Alpha between transparent and opaque is kept as it is: only 32-bit
    // entries can (the mask of the others holds on or off).
    if (PartlyTransparent(Bitmap)) bits = 32;
    // The picture fits the entry with its proportions kept, centred on
    // transparent pixels.
    const int64_t bw = Bitmap->Width(), bhgt = Bitmap->Height();
    // The sides are compared by cross products, which avoids rounding. A 100 x 50 picture in a 32
    // x 32 entry gives 3200 against 1600, so it is limited by width and becomes 32 x 16. The clamp
    // keeps at least one row or column of very long pictures.
    Integer fw = w, fh = h;
    if (bw * h > bhgt * w)
      fh = Integer(std::clamp<int64_t>(Round(double(bhgt) * w / double(bw)), 1, h));
    else if (bw * h < bhgt * w)
      fw = Integer(std::clamp<int64_t>(Round(double(bw) * h / double(bhgt)), 1, w));
    const bool padded = fw != w || fh != h;
    // A bare bitmap as work area: nothing here may touch a window.
    TIEBitmap img;
    // Only an unpadded one-bit picture stays one-bit; padding goes through the 24-bit branch,
    // where colour rows and alpha are copied bytewise.
    if (Bitmap->PixelFormat() == ie1g && !padded) {
      img.Allocate(w, h, ie1g);
      IEStretchNearest(Bitmap, &img);
    } else if (!padded) {
      img.Allocate(w, h, ie24RGB);
      IEResample(Bitmap, &img, rfFastLinear);
    } else {
      TIEBitmap fit;
      fit.Allocate(fw, fh, ie24RGB);
      if (Bitmap->PixelFormat() == ie1g) {
        std::unique_ptr<TIEBitmap> copy;
        TIEBitmap* wide = IEWriterCopy(Bitmap, ie24RGB, copy);
        if (!wide) {
          Progress.Abort();
          break;
        }
        IEResample(wide, &fit, rfFastLinear);
      } else {
        IEResample(Bitmap, &fit, rfFastLinear);
      }
      img.Allocate(w, h, ie24RGB);
      // The border stays black with alpha 0; only the fitted area is overwritten below.
      img.Fill(0);
      TIEBitmap* ia = img.GetAlphaChannel();
      ia->Fill(0);
      TIEBitmap* fa = fit.HasAlphaChannel() ? fit.GetAlphaChannel() : nullptr;
      // An odd remainder goes to the right and the bottom: 5 spare columns give x0 = 2.
      const Integer x0 = (w - fw) / 2, y0 = (h - fh) / 2;
      for (Integer y = 0; y < fh; ++y) {
        std::memcpy(static_cast<Byte*>(img.GetScanline(y0 + y)) + int64_t(x0) * 3, fit.GetScanline(y), size_t(fw) * 3);
        Byte* a = static_cast<Byte*>(ia->GetScanline(y0 + y)) + x0;
        if (fa)
          std::memcpy(a, fa->GetScanline(y), size_t(fw));
        else
          std::memset(a, 255, size_t(fw));
      }
      ia->SetFull(false);
      // Must come before the row length, header and directory are worked out, as all of them
      // follow the depth.
      if (bits == 24) bits = 32;
    }
    // A picture of two colours keeps them in the entry's colour table, which
    // readers use; any other picture becomes black and white.
    TRGB dark{0, 0, 0}, light{255, 255, 255};
    std::unique_ptr<TIEBitmap> two;
    // When the picture has two colours, the result lies in two and img stays as it is, so the row
    // loop must take its bits from two. The conversion of img is tried only when two is null.
    if (bits == 1 && img.PixelFormat() != ie1g && !(two = IETwoColorsTo1Bit(&img, dark, light)) &&
        !img.ConvertToPixelFormat(ie1g)) {
      Progress.Abort();
      break;
    }
    // The quantizer and the row loop below read img as three bytes per pixel.
    if (bits != 1 && img.PixelFormat() != ie24RGB && !img.ConvertToPixelFormat(ie24RGB)) {
      Progress.Abort();
      break;
    }
    TIEBitmap* alpha = img.HasAlphaChannel() ? img.GetAlphaChannel() : nullptr;
    const int64_t at = Stream->Position();
    const int64_t rowLen = ((int64_t(w) * bits + 31) / 32) * 4;
    const int64_t andLen = ((int64_t(w) + 31) / 32) * 4;
    Byte bh[40] = {};
    Put32(bh, 40);
    Put32(bh + 4, uint32_t(w));
    // Doubled for the AND rows that follow the colour rows; the readers halve it again.
    Put32(bh + 8, uint32_t(h * 2));
    Put16(bh + 12, 1);
    Put16(bh + 14, uint32_t(bits));
    Put32(bh + 20, bits >= 24 ? 0 : uint32_t(h * rowLen + int64_t(w) * h / 8));
    // The reverse of DpiOf: 96 per inch gives 3779.5, stored as 3780, which reads back as 96.
    Put32(bh + 24, uint32_t(Round(double(Params.DPIX) / 2.54 * 100.0)));
    Put32(bh + 28, uint32_t(Round(double(Params.DPIY) / 2.54 * 100.0)));
    IESafeStreamWrite(Stream, Progress, bh, 40);
    std::vector<TRGB> tbl(256, TRGB{0, 0, 0});
    std::unique_ptr<TIEQuantizer> q;
    // Index 0 is black and stands for transparent pixels when there are
    // any; the picture gets the other 15 or 255 entries. An opaque picture
    // gets them all, so that one of 16 or 256 colours keeps them exactly.
    bool anyClear = false;
    for (Integer y = 0; alpha && !anyClear && y < h; ++y) {
      const Byte* a = static_cast<const Byte*>(alpha->GetScanline(y));
      // The same threshold of 128 decides index 0 and the AND bit below, so the three must change
      // together.
      anyClear = std::any_of(a, a + w, [](Byte v) { return v < 128; });
    }
    const int reserved = anyClear ? 1 : 0;
    if (bits == 1) {
      tbl[0] = dark;
      tbl[1] = light;
    } else if (bits <= 8) {
      const int colours = (1 << bits) - reserved;
      // The quantizer fills the table from the first free entry and counts its own colours from 0,
      // hence the added reserved wherever RGBIndex is used. With transparent pixels in a 4-bit
      // entry, it fills entries 1 to 15.
      q = std::make_unique<TIEQuantizer>(&img, tbl.data() + reserved, colours);
      Params.FreeColorMap();
      Params.COLORMAPCOUNT = 1 << bits;
      Params.COLORMAP = std::make_unique<TRGB[]>(size_t(1) << bits);
      std::copy(tbl.begin(), tbl.begin() + (1 << bits), Params.COLORMAP.get());
    }
    if (bits <= 8) {
      std::vector<Byte> t;
      for (int k = 0; k < (1 << bits); ++k) t.insert(t.end(), {tbl[size_t(k)].b, tbl[size_t(k)].g, tbl[size_t(k)].r, 0});
      IESafeStreamWrite(Stream, Progress, t.data(), int64_t(t.size()));
    }
    std::vector<Byte> row(static_cast<size_t>(rowLen));
    // Both the colour rows and the AND rows are written bottom row first, as Decode expects.
    for (Integer y = h - 1; y >= 0; --y) {
      // The 4-bit case merges two pixels into a byte with |=, so the row must start from 0; this
      // also clears the padding.
      std::fill(row.begin(), row.end(), 0);
      const Byte* s = static_cast<const Byte*>(img.GetScanline(y));
      const Byte* a = alpha ? static_cast<const Byte*>(alpha->GetScanline(y)) : nullptr;
      const TRGB* p = reinterpret_cast<const TRGB*>(s);
      for (Integer x = 0; x < w; ++x) {
        switch (bits) {
          case 1:
            break;
          case 4:
          case 8: {
            const Integer idx = (a && a[x] < 128) ? 0 : q->RGBIndex(p[x]) + reserved;
            if (bits == 8)
              row[size_t(x)] = Byte(idx);
            else
              row[size_t(x / 2)] |= (x & 1) ? Byte(idx & 15) : Byte((idx & 15) << 4);
            break;
          }
          case 24:
            std::memcpy(&row[size_t(3 * x)], s + 3 * x, 3);
            break;
          case 32:
            std::memcpy(&row[size_t(4 * x)], s + 3 * x, 3);
            row[size_t(4 * x + 3)] = a ? a[x] : 255;
            break;
        }
      }
      // One-bit rows are copied whole instead of pixel by pixel: 17 pixels take 3 bytes, and the
      // fourth stays 0.
      if (bits == 1) std::memcpy(row.data(), two ? two->GetScanline(y) : s, size_t((w + 7) / 8));
      IESafeStreamWrite(Stream, Progress, row.data(), rowLen);
    }
    // Written for every depth, 32-bit entries included, and all 0 when the picture has no alpha.
    std::vector<Byte> andRow(static_cast<size_t>(andLen));
    for (Integer y = h - 1; y >= 0; --y) {
      std::fill(andRow.begin(), andRow.end(), 0);
      const Byte* a = alpha ? static_cast<const Byte*>(alpha->GetScanline(y)) : nullptr;
      if (a)
        for (Integer x = 0; x < w; ++x)
          if (a[x] < 128) andRow[size_t(x / 8)] |= Byte(0x80 >> (x % 8));
      IESafeStreamWrite(Stream, Progress, andRow.data(), andLen);
    }
    Byte* d = &dir[i * 16];
    // A side of 256 becomes 0, which sends the readers to the entry's own header for it.
    d[0] = Byte(w & 255);
    d[1] = Byte(h & 255);
    if (bits >= 24) {
      Put16(d + 4, 1);
      Put16(d + 6, uint32_t(bits));
    } else {
      // 256 would wrap to 0 in one byte, so 8-bit entries state 255.
      d[2] = Byte(std::min(1 << bits, 255));
    }
    Put32(d + 8, uint32_t(Stream->Position() - at));
    // Relative to the icon's first byte, the same base the readers add it to.
    Put32(d + 12, uint32_t(at - start));
    written = i + 1;
  }
  (void)written;
  // Kept so that the stream ends up behind the last entry, not behind the directory.
  const int64_t end = Stream->Position();
  Stream->SetPosition(start + 6);
  IESafeStreamWrite(Stream, Progress, dir.data(), int64_t(dir.size()));
  Stream->SetPosition(end);
}

void IEICOReadRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool Preview) {
  std::unique_ptr<TIEMask> mask;
  // Preview serves both as ParamsOnly and as IgnoreAlpha, so a preview reads parameters and makes
  // no mask.
  IEReadICO(Stream, Bitmap, Params, Preview, Progress, mask, Preview);
  // The mask stays null for a PNG entry without alpha, and the bitmap is then left as read.
  if (mask && !Preview && !Progress.Aborted()) IEApplyAlphaMask(Bitmap, mask.get());
}
void IECURReadRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool Preview) {
  std::unique_ptr<TIEMask> mask;
  IEReadCUR(Stream, Bitmap, Params, Preview, Progress, mask, Preview);
  if (mask && !Preview && !Progress.Aborted()) IEApplyAlphaMask(Bitmap, mask.get());
}
void IEICOWriteRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  std::vector<TSize> sizes;
  std::vector<Integer> bits;
  // The first slot of zero width ends the list, and anything behind it is not written. A depth of
  // 0 is passed on for IEWriteICO to choose.
  for (size_t i = 0; i < Params.ICO_SIZES.size() && Params.ICO_SIZES[i].cx > 0; ++i) {
    sizes.push_back(Params.ICO_SIZES[i]);
    bits.push_back(Params.ICO_BITDEPTHS[i]);
  }
  IEWriteICO(Stream, Bitmap, Params, Progress, sizes, bits);
}
