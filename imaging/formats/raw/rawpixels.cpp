// Headerless pixel reader. Binary rows go straight into the picture's rows;
// text data are runs of digits (or upper-case hexadecimal digits) with any
// other character between them.
#include "imaging/formats/raw/rawpixels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/base/iehelpers.h"
#include "imaging/core/base/iestreams.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/core/render/iedibconvert.h"
#include "platform/base/sysutils.h"

namespace rawpixels_codec {
namespace {

// Fills a picture that already has its size and format from data without a header. IEReadRawPixels
// picks one of two paths: interleaved rows, read directly into the picture, or planes, gathered
// one channel at a time through a work row. In both, binary data come in aligned rows, while text
// comes through TTextValues and ReadTextSamples as a plain sequence of values. Both kinds draw on
// one buffered stream, so its position carries over from row to row and from plane to plane. The
// red and blue swap comes last.
enum TSampleKind { skByte, skWord, skFloat };

// Reads the next value of text data; false at the end of the stream.
class TTextValues {
 public:
  TTextValues(TStream* S, bool Hex) : FStream(S), FHex(Hex) {}
  // Skips separators, then collects digits up to the next separator, which is consumed too.
  // "12,,7" gives 12 and then 7. A run longer than 34 digits is split, and the next call goes on
  // with the rest.
  bool Next(AnsiString& Token) {
    Token.clear();
    for (;;) {
      Byte c;
      // A last value with no separator after it still counts.
      if (FStream->Read(&c, 1) != 1) return !Token.empty();
      const bool digit = (c >= '0' && c <= '9') || (FHex && c >= 'A' && c <= 'F');
      if (digit) {
        Token.push_back(char(c));
        if (Token.size() == 34) return true;
      } else if (!Token.empty()) {
        return true;
      }
    }
  }

 private:
  TStream* FStream;
  bool FHex;
};

// The value is built digit by digit, so hexadecimal "1F" is 1 x 16 + 15 = 31. Callers keep the low
// bits only: 300 stored as a byte becomes 44.
uint64_t TokenValue(const AnsiString& T, bool Hex) {
  uint64_t v = 0;
  for (char c : T) v = v * (Hex ? 16 : 10) + uint64_t(c <= '9' ? c - '0' : c - 'A' + 10);
  return v;
}

// Count text values into Dest as samples of Kind.
void ReadTextSamples(TTextValues& In, Byte* Dest, int64_t Count, TSampleKind Kind, bool Hex, int64_t Step = 1) {
  AnsiString t;
  for (int64_t i = 0; i < Count; ++i) {
    // Samples from here on keep what Dest held, so callers preset Dest to choose what missing
    // values become.
    if (!In.Next(t)) return;
    // Step counts samples, not bytes; each case multiplies by its own sample size.
    const int64_t at = i * Step;
    switch (Kind) {
      case skByte:
        Dest[at] = Byte(TokenValue(t, Hex));
        break;
      case skWord: {
        const Word w = Word(TokenValue(t, Hex));
        std::memcpy(Dest + 2 * at, &w, 2);
        break;
      }
      case skFloat: {
        const float f = float(IEStrToFloatDefAnsi(t, 0));
        std::memcpy(Dest + 4 * at, &f, 4);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace rawpixels_codec

using namespace rawpixels_codec;

void IEReadRawPixels(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  const Integer align = Params.BMPRAW_ROWALIGN;
  if (align != 8 && align != 16 && align != 32 && align != 64) {
    Progress.Abort();
    return;
  }
  // No picture to fill is not an error: nothing is read and the abort flag stays clear.
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const bool text = Params.BMPRAW_DATAFORMAT == 1 || Params.BMPRAW_DATAFORMAT == 2;
  const bool hex = Params.BMPRAW_DATAFORMAT == 2;
  if (hex && pf == ie32f) throw Exception("Format unsupported");
  // This reader may fetch more than it hands out, so from here on everything is read through it
  // and not from Stream.
  TIEBufferedReadStream in(Stream, 8192, false);
  if (Params.BMPRAW_HEADERSIZE > 0) in.Seek(Params.BMPRAW_HEADERSIZE, soCurrent);
  TTextValues values(&in, hex);
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  const Integer bits = Bitmap->BitCount();
  // The bytes one row takes in the data, padding included: five 24-bit pixels need 15 bytes, and
  // 16 when rows are aligned to 32 bits.
  const Integer stored = IEBitmapRowLen(w, bits, align);
  if (stored < 0) {
    Progress.Abort();
    return;
  }
  const Double factor = IEProgressStep(h);
  Integer last = -1;
  const TSampleKind kind = (pf == ie16g || pf == ieRGB48) ? skWord : pf == ie32f ? skFloat : skByte;
  // Planes make sense only for formats with several channels; for the others the setting is
  // ignored.
  const bool planar = Params.BMPRAW_PLANES == 1 && (pf == ie24RGB || pf == ieCMYK || pf == ieRGB48);
  switch (pf) {
    case ie1g:
    case ie8p:
    case ie8g:
    case ie16g:
    case ie32f:
    case ie24RGB:
    case ieCMYK:
    case ieRGB48:
      break;
    default:
      // Other pixel formats leave the picture untouched, without an abort.
      return;
  }
  if (!planar) {
    const Integer rowLen = Bitmap->RowLen();
    std::vector<Byte> skip;
    for (Integer y = 0; y < h; ++y) {
      Byte* row = static_cast<Byte*>(Bitmap->GetScanline(y));
      if (!text) {
        // The picture's rows and the stored rows may be padded differently. The shorter length is
        // read and the surplus skipped: with 16 bytes in memory and 24 stored, 16 are read and 8
        // passed over.
        const Integer n = std::min(rowLen, stored);
        if (in.Read(row, n) < n) break;
        if (stored > n) in.Seek(stored - n, soCurrent);
      } else if (pf == ie1g) {
        // One value per pixel: a non-zero value sets the pixel's bit.
        std::vector<Byte> v(size_t(w), 0);
        ReadTextSamples(values, v.data(), w, skByte, hex);
        for (Integer x = 0; x < w; ++x) {
          const Byte bit = Byte(0x80 >> (x & 7));
          row[x >> 3] = v[size_t(x)] ? Byte(row[x >> 3] | bit) : Byte(row[x >> 3] & ~bit);
        }
      } else {
        // Text has no row padding, and line breaks are mere separators, so a row takes the next
        // width x channels values wherever they stand.
        ReadTextSamples(values, row, int64_t(w) * Bitmap->ChannelCount(), kind, hex);
      }
      Progress.ReportChanged(y, factor, last);
    }
  } else {
    const Integer channels = pf == ieCMYK ? 4 : 3;
    const Integer sampleBytes = kind == skWord ? 2 : 1;
    // Each row of a plane is aligned by itself: five 8-bit samples take 8 bytes at an alignment of
    // 32 bits.
    const Integer planeRow = IEBitmapRowLen(w, 8 * sampleBytes, align);
    std::vector<Byte> work(size_t(std::max(planeRow, w * sampleBytes)), 0);
    for (Integer c = 0; c < channels; ++c) {
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 100 * c / channels);
      for (Integer y = 0; y < h; ++y) {
        Byte* row = static_cast<Byte*>(Bitmap->GetScanline(y));
        // Samples the data do not hold keep what the picture had.
        for (Integer x = 0; x < w; ++x)
          std::memcpy(work.data() + size_t(x) * sampleBytes, row + (size_t(x) * channels + c) * sampleBytes,
                      size_t(sampleBytes));
        if (!text) {
          // Reads the padding along with the samples, which leaves the stream at the next row.
          // After a short read, the samples loaded above go back unchanged.
          in.Read(work.data(), planeRow);
        } else {
          ReadTextSamples(values, work.data(), w, kind, hex);
        }
        for (Integer x = 0; x < w; ++x)
          std::memcpy(row + (size_t(x) * channels + c) * sampleBytes, work.data() + size_t(x) * sampleBytes,
                      size_t(sampleBytes));
      }
    }
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 100);
  }
  // Runs after both paths, so planar data are swapped too; CMYK and single-channel pictures are
  // not.
  if (Params.BMPRAW_CHANNELORDER == 0 && (pf == ie24RGB || pf == ieRGB48))
    for (Integer y = 0; y < h; ++y) {
      if (pf == ie24RGB)
        IESwapRedBlue(Bitmap->GetScanline(y), w);
      else
        IESwapRedBlue48(Bitmap->GetScanline(y), w);
    }
}

// The picture was sized by the caller; there are no parameters to preview.
void IEBMPRAWReadRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                         bool Preview) {
  if (!Preview) IEReadRawPixels(Stream, Bitmap, Params, Progress);
}
