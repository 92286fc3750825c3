/*
 * Turns pictures into ie1g by gray threshold, ordered dither or two-colour matching, and supplies
 * the bit copies, row expansion and inversion that go with it. Thresholding settles one threshold
 * for the whole picture first, from the caller, the average colour or the histogram, and only then
 * packs rows. Dithering instead reduces a row to levels and compares them with one line of the
 * matrix. The in-place conversions build a temporary ie1g picture and assign it back at the end,
 * because the source rows are still being read until then.
 */
#include "imaging/core/color/iebitrows.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "imaging/core/kernels/iebitmapstats.h"
#include "imaging/core/color/iecolorformat.h"
#include "imaging/core/kernels/iefilters.h"
#include "imaging/core/base/ieparallel.h"
#include "platform/graphics/bitmap.h"

const Byte IEBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Holds each value 0..63 once, so a flat area of level n turns exactly n pixels of an aligned 8x8
// tile white: level 16 gives 16 white pixels, level 64 a full tile.
const Byte IEBayerMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {

// Weights are in hundredths and the division truncates. The set is taken when the object is made,
// so a pass that keeps one object weighs its pixels alike.
struct TWeights {
  Integer r = IEGrayWeightRed, g = IEGrayWeightGreen, b = IEGrayWeightBlue;
  Integer Gray(Integer R, Integer G, Integer B) const { return (R * r + G * g + B * b) / 100; }
};

// Reports Trunc(rows done x step) with step 100 / (height + 0.5).
class TRowProgress {
 public:
  // Overwrites per1 in the caller's record. The extra half row keeps the last report below 100:
  // with 200 rows it is Trunc(20000 / 200.5) = 99.
  TRowProgress(TIEProgressRec& P, Integer Height) : FP(P) { FP.per1 = 100.0 / (Height + 0.5); }
  void Row(Integer Done) { FP.Report(Done); }

 private:
  TIEProgressRec& FP;
};

// Rows of two pictures can be reached from several threads at once only
// when both are in memory; a temporary file maps one row at a time.
bool InMemory(TIEBitmap& A, TIEBitmap& B) { return A.Location() == ieMemory && B.Location() == ieMemory; }

// Rows of any format as colour triples, and the average colour, are the
// shared routines of iebitmapstats.
void RowToRGB(TIEBitmap& B, Integer y, TRGB* out) { IEGetRowAsRGB(&B, y, out); }

// The initialiser runs blue, green, red because that is the member order of TRGB.
TRGB AverageRGB(TIEBitmap& B) {
  Integer r, g, b;
  IECalcAverageRGB(&B, r, g, b);
  return TRGB{static_cast<Byte>(b), static_cast<Byte>(g), static_cast<Byte>(r)};
}

// Clamped so that unusual gray weights can never index outside the table.
inline Integer GrayIndex(Integer g) { return g < 0 ? 0 : (g > 255 ? 255 : g); }

// Maximum-entropy threshold of a gray histogram: the split t that maximises
// the sum of the two classes' entropies. The search starts below every real
// value, so a picture of two gray levels (where every split between them
// scores exactly 0) splits between them instead of turning white; a picture
// of a single level thresholds at 128.
Integer MaxEntropyThreshold(const int64_t (&h)[256]) {
  int64_t total = 0;
  for (int64_t c : h) total += c;
  if (total <= 0) return 128;
  double p[256];
  // Entropy of the whole histogram. The loop below accumulates only the lower class, and the upper
  // class follows by subtraction from this.
  double ht = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = double(h[i]) / double(total);
    if (p[i] > 0) ht -= p[i] * std::log(p[i]);
  }
  double best = -std::numeric_limits<double>::infinity();
  Integer threshold = 128;
  double P = 0, H = 0;
  int64_t lower = 0;
  for (int t = 1; t <= 255; ++t) {
    P += p[t - 1];
    if (p[t - 1] > 0) H -= p[t - 1] * std::log(p[t - 1]);
    // Only proper splits count; rounding can leave P a hair below 1 when the
    // upper class is empty, so emptiness is decided on the counts.
    lower += h[t - 1];
    if (lower == 0 || lower == total) continue;
    // P is the lower class's share and H its part of the entropy sum. Rescaling a class to total 1
    // makes its entropy log(P) + H / P, and likewise log(1 - P) + (ht - H) / (1 - P) above the
    // split; the two logarithms are merged into one. P must lie strictly between 0 and 1 here,
    // which is why empty classes are skipped first.
    const double psi = std::log(P * (1 - P)) + H / P + (ht - H) / (1 - P);
    // The strict comparison keeps the lowest of equally good splits. With levels 50 and 200 only,
    // the splits 51 to 200 score the same and 51 is taken; level 50 is then below the threshold
    // and 200 above it.
    if (psi > best) {
      best = psi;
      threshold = t;
    }
  }
  return threshold;
}

// Packs one row: bit x set when Gray(x) >= Threshold.
template <class GrayOf>
void ThresholdRow(Byte* d, Integer w, Integer threshold, GrayOf gray) {
  Integer x = 0;
  for (; x + 8 <= w; x += 8) {
    Byte v = 0;
    // Pixel k goes to bit 7 - k, so the leftmost of the eight ends in the most significant bit.
    for (int k = 0; k < 8; ++k) v |= static_cast<Byte>((gray(x + k) >= threshold) << (7 - k));
    *d++ = v;
  }
  // The tail has its own loop so that gray is not called past the row. At width 10 pixels 8 and 9
  // fill bits 7 and 6 of the second byte, and its six low bits stay 0.
  if (x < w) {
    Byte v = 0;
    for (int k = 0; x + k < w; ++k) v |= static_cast<Byte>((gray(x + k) >= threshold) << (7 - k));
    *d = v;
  }
}

// A picture that already fits keeps its buffer and old bits. That is harmless to the caller
// because ThresholdRow assigns whole bytes and does not merge into them.
bool EnsureOneBit(TIEBitmap& Dst, Integer w, Integer h) {
  if (Dst.PixelFormat() == ie1g && Dst.Width() == w && Dst.Height() == h && !Dst.IsEmpty()) return true;
  return Dst.Allocate(w, h, ie1g) && !Dst.IsEmpty();
}

}  // namespace

Integer IEDitherLevel(const TRGB& c) {
  // A white pixel's gray of 255 would shift down to 63, which does not exceed the matrix entry 63
  // and would leave one black dot per tile. Level 64 exceeds every entry.
  if (c.r >= 251 && c.g >= 251 && c.b >= 251) return 64;
  return TWeights().Gray(c.r, c.g, c.b) >> 2;
}

void IEDitherRow(const Byte* Levels, Byte* Dst, Integer Width, Integer Y) {
  Byte thr[8];
  // Output bytes start at multiples of 8, so thr[k] serves every pixel with x mod 8 = k. Row 9
  // uses second index 1: 32, 16, 44, 28, 35, 19, 47, 31.
  for (int k = 0; k < 8; ++k) thr[k] = IEBayerMatrix[k][Y & 7];
  Integer x = 0;
  for (; x + 8 <= Width; x += 8) {
    Byte v = 0;
    // On row 0 the thresholds are 0, 48, 12, 60, 3, 51, 15, 63, so eight pixels of level 16 give
    // the bits 10101010, or 0xAA.
    for (int k = 0; k < 8; ++k) v |= static_cast<Byte>((Levels[x + k] > thr[k]) << (7 - k));
    *Dst++ = v;
  }
  if (x < Width) {
    Byte v = 0;
    for (int k = 0; x + k < Width; ++k) v |= static_cast<Byte>((Levels[x + k] > thr[k]) << (7 - k));
    *Dst = v;
  }
}

void IEGetGrayHistogram(TIEBitmap* Bitmap, int64_t (&Counts)[256]) {
  // Cleared before the checks, so a null or empty picture yields zero counts, for which
  // MaxEntropyThreshold answers 128.
  std::memset(Counts, 0, sizeof(Counts));
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TIEBitmap& B = *Bitmap;
  TIEAccessScope access(B, ieaRead);
  const Integer w = B.Width(), h = B.Height();
  const TWeights wt;
  switch (B.PixelFormat()) {
    case ie1g:
      for (Integer y = 0; y < h; ++y) {
        const Byte* s = static_cast<const Byte*>(B.GetScanline(y));
        int64_t set = 0;
        Integer x = 0;
        for (; x + 8 <= w; x += 8) set += __builtin_popcount(s[x >> 3]);
        // The last partial byte is tested pixel by pixel, since a popcount would include padding
        // bits beyond the width. At width 10 only masks 0x80 and 0x40 are tried in the second
        // byte.
        for (; x < w; ++x) set += (s[x >> 3] & IEBitMask[x & 7]) != 0;
        Counts[1] += set;
        Counts[0] += w - set;
      }
      return;
    case ie8g:
      for (Integer y = 0; y < h; ++y) {
        const Byte* s = static_cast<const Byte*>(B.GetScanline(y));
        for (Integer x = 0; x < w; ++x) ++Counts[s[x]];
      }
      return;
    case ie24RGB:
      for (Integer y = 0; y < h; ++y) {
        const Byte* s = static_cast<const Byte*>(B.GetScanline(y));
        // Bytes are stored blue, green, red, hence the reversed indexes.
        for (Integer x = 0; x < w; ++x, s += 3) ++Counts[GrayIndex(wt.Gray(s[2], s[1], s[0]))];
      }
      return;
    default: {
      std::vector<TRGB> row(static_cast<size_t>(w));
      for (Integer y = 0; y < h; ++y) {
        RowToRGB(B, y, row.data());
        for (Integer x = 0; x < w; ++x) ++Counts[GrayIndex(wt.Gray(row[x].r, row[x].g, row[x].b))];
      }
      return;
    }
  }
}

void IEThresholdToBitmap(TIEBitmap* Src, TIEBitmap* Dst, Integer Threshold, TIEProgressRec& Progress) {
  if (!Src || !Dst || Src == Dst || Src->IsEmpty()) return;
  TIEBitmap& S = *Src;
  if (S.PixelFormat() == ie1g) {
    Dst->AssignImage(Src);
    return;
  }
  const Integer w = S.Width(), h = S.Height();
  const TWeights wt;
  {
    TIEAccessScope sa(S, ieaRead);
    // Only -1 and -2 are replaced by a measured value. Other numbers are used as given: 0 makes
    // every pixel with a non-negative gray white.
    if (Threshold == -1) {
      const TRGB a = AverageRGB(S);
      Threshold = wt.Gray(a.r, a.g, a.b);
    } else if (Threshold == -2) {
      int64_t hist[256];
      IEGetGrayHistogram(Src, hist);
      Threshold = MaxEntropyThreshold(hist);
    }
  }
  // Dst is touched only once the threshold is known; if it cannot be allocated, nothing is
  // converted and no progress is reported.
  if (!EnsureOneBit(*Dst, w, h)) return;
  TIEAccessScope sa(S, ieaRead), da(*Dst, ieaWrite);
  TRowProgress progress(Progress, h);
  const TIEPixelFormat pf = S.PixelFormat();
  TIEBitmap& D = *Dst;
  IEParallelRows(
      h, int64_t(w) * 3,
      [&](Integer first, Integer last) {
        // Local to the call, so row ranges running at once do not share it. The two formats read
        // straight from the scanline leave it empty.
        std::vector<TRGB> row;
        if (pf != ie24RGB && pf != ie8g) row.resize(static_cast<size_t>(w));
        for (Integer y = first; y < last; ++y) {
          const Byte* s = static_cast<const Byte*>(S.GetScanline(y));
          Byte* d = static_cast<Byte*>(D.GetScanline(y));
          switch (pf) {
            case ie24RGB:
              ThresholdRow(d, w, Threshold, [&](Integer x) { return wt.Gray(s[3 * x + 2], s[3 * x + 1], s[3 * x]); });
              break;
            case ie8g:
              // Weighted as a colour with three equal parts, so level 200 is judged exactly like
              // (200, 200, 200) in an ie24RGB picture.
              ThresholdRow(d, w, Threshold, [&](Integer x) { return wt.Gray(s[x], s[x], s[x]); });
              break;
            default: {
              RowToRGB(S, y, row.data());
              const TRGB* p = row.data();
              ThresholdRow(d, w, Threshold, [&](Integer x) { return wt.Gray(p[x].r, p[x].g, p[x].b); });
              break;
            }
          }
        }
      },
      [&](Integer done) { progress.Row(done); }, InMemory(S, D));
}

void IEThresholdToBitmap(TIEBitmap* Src, TIEBitmap* Dst, Integer Threshold) {
  // Nothing here sets this flag; it exists because a progress record is built on one.
  std::atomic<bool> abort{false};
  TIEProgressRec none(abort);
  IEThresholdToBitmap(Src, Dst, Threshold, none);
}

void IEThresholdTo1Bit(TIEBitmap* Bitmap, Integer Threshold, TIEProgressRec& Progress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->IsEmpty()) return;
  TIEBitmap temp;
  // Allocated here because IEThresholdToBitmap returns no result: a failure is seen before the
  // caller's picture is replaced. The call then finds an ie1g picture of the right size and keeps
  // it.
  if (!temp.Allocate(Bitmap->Width(), Bitmap->Height(), ie1g) || temp.IsEmpty()) return;
  IEThresholdToBitmap(Bitmap, &temp, Threshold, Progress);
  Bitmap->AssignImage(&temp);
}

void IEDitherTo1Bit(TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->IsEmpty()) return;
  TIEBitmap& B = *Bitmap;
  const Integer w = B.Width(), h = B.Height();
  TIEBitmap temp;
  if (!temp.Allocate(w, h, ie1g) || temp.IsEmpty()) return;
  {
    // The enclosing block ends both access scopes before AssignImage replaces the image of B.
    TIEAccessScope sa(B, ieaRead), da(temp, ieaWrite);
    TRowProgress progress(Progress, h);
    const TWeights wt;
    IEParallelRows(
        h, int64_t(w) * 3,
        [&](Integer first, Integer last) {
          std::vector<Byte> levels(static_cast<size_t>(w));
          for (Integer y = first; y < last; ++y) {
            const Byte* s = static_cast<const Byte*>(B.GetScanline(y));
            // The same rule as IEDitherLevel, written out with the weights taken once for the
            // whole picture.
            for (Integer x = 0; x < w; ++x, s += 3)
              levels[x] = (s[0] >= 251 && s[1] >= 251 && s[2] >= 251)
                              ? 64
                              : static_cast<Byte>(wt.Gray(s[2], s[1], s[0]) >> 2);
            // Passes the picture's row number, not one counted from first, so the matrix pattern
            // continues unbroken where two row ranges meet.
            IEDitherRow(levels.data(), static_cast<Byte*>(temp.GetScanline(y)), w, y);
          }
        },
        [&](Integer done) { progress.Row(done); }, InMemory(B, temp));
  }
  B.AssignImage(&temp);
}

std::unique_ptr<TIEBitmap> IETwoColorsTo1Bit(TIEBitmap* Bitmap, TRGB& Color1, TRGB& Color2) {
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  TIEBitmap& B = *Bitmap;
  const Integer w = B.Width(), h = B.Height();
  auto result = std::make_unique<TIEBitmap>();
  if (!result->Allocate(w, h, ie1g) || result->IsEmpty()) return nullptr;
  TIEAccessScope sa(B, ieaRead);
  std::vector<TRGB> row(static_cast<size_t>(w));
  // Number of distinct colours met so far: 0, 1 or 2. c1 and c2 hold them packed as 0xRRGGBB, so
  // that one integer comparison decides.
  Integer found = 0;
  Cardinal c1 = 0, c2 = 0;
  for (Integer y = 0; y < h; ++y) {
    RowToRGB(B, y, row.data());
    Byte* d = static_cast<Byte*>(result->GetScanline(y));
    for (Integer x = 0; x < w; ++x) {
      const Cardinal c = (Cardinal(row[x].r) << 16) | (Cardinal(row[x].g) << 8) | row[x].b;
      if (found == 0) {
        c1 = c;
        found = 1;
        // Written as soon as the colour is met. After a nullptr for a third colour, Color1 and
        // Color2 therefore hold the first two found, not their former values.
        Color1 = row[x];
      } else if (c != c1) {
        if (found == 1) {
          c2 = c;
          found = 2;
          Color2 = row[x];
        } else if (c != c2) {
          return nullptr;  // a third colour
        }
      }
      // A clear bit stands for the first colour met, a set bit for the second. Clear bits are not
      // written, so the rows must start out zeroed.
      if (c != c1) d[x >> 3] |= IEBitMask[x & 7];
    }
  }
  // Rounds the weighted sum where TWeights::Gray truncates.
  auto grayOf = [](const TRGB& c) {
    return Round((double(c.r) * IEGrayWeightRed + double(c.g) * IEGrayWeightGreen + double(c.b) * IEGrayWeightBlue) /
                 100.0);
  };
  if (found == 1) {
    // One colour is a bilevel picture too: it pairs with black or white,
    // whichever it is further from, so that a picture of one black or one
    // white stays plain black and white.
    if (grayOf(Color1) >= 128) {
      // With one colour no bit was set. The light colour has to be the set bit, so it moves to
      // Color2 and the whole picture is inverted; a dark one already matches the clear bits.
      Color2 = Color1;
      Color1 = TRGB{0, 0, 0};
      IEInvertBitmapBits(result.get());
    } else {
      Color2 = TRGB{255, 255, 255};
    }
    return result;
  }
  // Inverting the bits and swapping the colours together leaves each pixel's colour unchanged. If
  // white was met first, it was the clear bit and becomes the set one. Equal grays keep the order
  // in which they were met.
  if (grayOf(Color2) < grayOf(Color1)) {
    IEInvertBitmapBits(result.get());
    std::swap(Color1, Color2);
  }
  return result;
}

bool IEIsBlackAndWhite(const TRGB& Dark, const TRGB& Light) {
  return Dark.r == 0 && Dark.g == 0 && Dark.b == 0 && Light.r == 255 && Light.g == 255 && Light.b == 255;
}

void IECopyBits(void* Dest, const void* Src, Integer DestBitOffset, Integer SrcLength, Integer BitCount,
                Integer SrcBitOffset) {
  if (BitCount < 1 || DestBitOffset < 0 || SrcBitOffset < 0) return;
  const int sb = SrcBitOffset & 7, db = DestBitOffset & 7;
  const Byte* s = static_cast<const Byte*>(Src) + (SrcBitOffset >> 3);
  Byte* d = static_cast<Byte*>(Dest) + (DestBitOffset >> 3);
  // Bytes touched on the source side, counting the starting offset: 10 bits from bit 5 need (10 +
  // 5 + 7) / 8 = 2 bytes. avail then limits this to what SrcLength really holds.
  const int64_t srcBytes = (int64_t(BitCount) + sb + 7) / 8;
  int64_t avail = int64_t(SrcLength) - (SrcBitOffset >> 3);
  if (avail > srcBytes) avail = srcBytes;
  if (avail < 0) avail = 0;
  const int64_t dn = (int64_t(BitCount) + db + 7) / 8;

  // Source and destination may share a row: work from a copy when they overlap.
  std::vector<Byte> copy;
  if (avail > 0 && s < d + dn && d < s + avail) {
    copy.assign(s, s + avail);
    s = copy.data();
  }
  // Indexes outside the source read as 0. This covers a short source as well as index -1, which
  // occurs for the first byte when the shift is negative.
  auto at = [&](int64_t i) -> unsigned { return (i >= 0 && i < avail) ? s[i] : 0u; };

  // Destination byte k takes the 8 source bits from bit 8k + sb - db on.
  const int shift = sb - db;  // -7 .. 7
  const int64_t base = shift < 0 ? -1 : 0;
  // With sb = 2 and db = 5 the shift is -3, so base is -1 and r is 5. Byte 0 then takes its bits
  // from the pair at(-1), at(0) shifted right by 3, which brings source bit 2 to destination bit
  // 5.
  const int r = shift < 0 ? shift + 8 : shift;  // bit within the byte at 'base + k'
  // The cast drops the upper byte and leaves the db leading bits: db = 3 gives 0xE0, db = 0 gives
  // 0.
  const Byte keepFirst = static_cast<Byte>(0xFF00 >> db);
  const int lastBit = (db + BitCount - 1) & 7;
  const Byte keepLast = static_cast<Byte>(0xFF >> (lastBit + 1));
  for (int64_t k = 0; k < dn; ++k) {
    const int64_t i = base + k;
    Byte v;
    if (r == 0)
      v = static_cast<Byte>(at(i));
    else
      v = static_cast<Byte>(((at(i) << 8) | at(i + 1)) >> (8 - r));
    Byte keep = 0;
    // A copy inside a single byte needs both masks. For db = 2 and 3 bits they are 0xC0 and 0x07,
    // so only the bits under 0x38 change.
    if (k == 0) keep |= keepFirst;
    if (k == dn - 1) keep |= keepLast;
    d[k] = static_cast<Byte>((d[k] & keep) | (v & ~keep));
  }
}

void IEExpand1BitRow(const void* Src, void* Dst, Integer Width) {
  if (Width <= 0) return;
  const Byte* s = static_cast<const Byte*>(Src);
  Byte* d = static_cast<Byte*>(Dst);
  const Integer whole = Width >> 3;
  for (Integer i = 0; i < whole; ++i, d += 24) std::memcpy(d, IE1BitExpandTable[s[i]].data(), 24);
  // The partial byte is read only when there is one, so a width divisible by 8 does not read past
  // the row. Width 10 copies 24 bytes, then 6 from the second entry.
  if (Width & 7) std::memcpy(d, IE1BitExpandTable[s[whole]].data(), size_t(Width & 7) * 3);
}

void IEConvert1BitTBitmapTo24(TBitmap*& Src, TBitmap*& Dst, TIEProgressRec& Progress) {
  if (!Src || !Dst || Src == Dst) return;
  if (Src->PixelFormat() != pf1bit) {
    // Not a 1-bit picture: its rows cannot be expanded, so it is copied.
    Dst->Assign(Src);
    Dst->SetPixelFormat(pf24bit);
    return;
  }
  // Shrunk first so that the format change does not have to work on Dst's old picture; the real
  // size follows afterwards.
  Dst->SetSize(1, 1);
  Dst->SetPixelFormat(pf24bit);
  const Integer w = Src->Width(), h = Src->Height();
  Dst->SetSize(w, h);
  if (w <= 0 || h <= 0) return;
  TRowProgress progress(Progress, h);
  for (Integer y = 0; y < h; ++y) {
    IEExpand1BitRow(Src->ScanLine(y), Dst->ScanLine(y), w);
    progress.Row(y + 1);
  }
}

void IEInvertBuffer(void* Buffer, Integer Length) {
  Byte* p = static_cast<Byte*>(Buffer);
  for (Integer i = 0; i < Length; ++i) p[i] = static_cast<Byte>(~p[i]);
}

void IEInvertBitmapBits(TIEBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TIEAccessScope a(*Bitmap, ieaRead | ieaWrite);
  // Whole rows are inverted, so the padding bits after the last pixel flip too. Code reading ie1g
  // rows has to stop at the width, as IEGetGrayHistogram does.
  for (Integer y = 0; y < Bitmap->Height(); ++y) IEInvertBuffer(Bitmap->GetScanline(y), Bitmap->RowLen());
}
