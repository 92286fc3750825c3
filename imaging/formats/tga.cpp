// TGA reader and writer. The colour map is consumed whole but only indexes
// below 256 are stored; run-length packets may run on into the next row when
// reading and never do when writing.
#include "imaging/formats/tga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/color/iebitrows.h"
#include "imaging/core/color/iequantizer.h"
#include "imaging/formats/lebytes.h"
#include "imaging/formats/pagesource.h"
#include "imaging/io/ielimits.h"
#include "platform/base/dateutils.h"
#include "platform/graphics/colors.h"

namespace {

// Reads and writes TGA pictures. The reader looks at the end of the stream first, for the footer
// and the extension area it points to, then returns to the start for header, colour map and rows,
// which TReader supplies byte by byte. ReadPixel turns each stored depth above one bit into a
// colour and an alpha value, so the row loop deals only with packets, direction and mirroring. The
// writer picks a file kind from the parameters, converts the picture to suit, and emits header,
// map, rows, extension area and footer in that order. Errors on either side end in the abort flag.
constexpr char kSignature[] = "TRUEVISION-XFILE.";
constexpr int kExtensionSize = 495;

// Buffered reads; past the stream's end every byte reads 0, and Dry tells
// that a read went past it.
class TReader {
 public:
  explicit TReader(TStream* S) : FStream(S) {}
  // Refills the buffer when it is used up. FDry is set only when a byte is wanted and none is
  // left, so data that end exactly with the last pixel do not count as cut.
  Byte Get() {
    if (FPos == FLen) {
      const int64_t got = FStream->Read(FBuf, sizeof FBuf);
      FLen = got > 0 ? size_t(got) : 0;
      FPos = 0;
      if (FLen == 0) {
        FDry = true;
        return 0;
      }
    }
    return FBuf[FPos++];
  }
  void Get(Byte* Dst, size_t N) {
    for (size_t i = 0; i < N; ++i) Dst[i] = Get();
  }
  bool Dry() const { return FDry; }

 private:
  TStream* FStream;
  Byte FBuf[8192];
  size_t FPos = 0, FLen = 0;
  bool FDry = false;
};

// Turns an index into a colour, and also serves plain 8-bit grey through a grey ramp. HasAlpha is
// set only by 32-bit map entries; without it Alpha is not consulted.
struct TPalette {
  TRGB Color[256];
  Byte Alpha[256];
  bool HasAlpha = false;
};

// Five-bit channels widened by repeating their top bits: full is 255.
TRGB From16(uint16_t v) {
  // TRGB lists blue first, and blue sits in the lowest five bits: 0x7C00 is full red. The top bit
  // is not used.
  return TRGB{WidenSample(v & 31, 5), WidenSample((v >> 5) & 31, 5), WidenSample((v >> 10) & 31, 5)};
}

// Stops at a zero byte or after Max bytes, so a field filled to its end needs no terminator.
AnsiString Text(const Byte* P, size_t Max) {
  size_t n = 0;
  while (n < Max && P[n]) ++n;
  return AnsiString(reinterpret_cast<const char*>(P), n);
}

// One pixel as colour and alpha, read raw at the picture's depth.
struct TPixel {
  TRGB C{0, 0, 0};
  Byte A = 255;
};

// Grey: a grey picture, whose 16-bit pixels are grey and alpha.
TPixel ReadPixel(TReader& R, int Depth, const TPalette& Pal, bool Grey) {
  TPixel p;
  switch (Depth) {
    case 8: {
      const Byte i = R.Get();
      // The index is one byte and the palette has 256 entries, so no range check is needed.
      p.C = Pal.Color[i];
      if (Pal.HasAlpha) p.A = Pal.Alpha[i];
      break;
    }
    case 16: {
      Byte b[2];
      R.Get(b, 2);
      if (Grey) {
        p.C = TRGB{b[0], b[0], b[0]};
        p.A = b[1];
      } else {
        p.C = From16(LE16(b));
      }
      break;
    }
    case 24:
      p.C.b = R.Get();
      p.C.g = R.Get();
      p.C.r = R.Get();
      break;
    case 32:
      p.C.b = R.Get();
      p.C.g = R.Get();
      p.C.r = R.Get();
      p.A = R.Get();
      break;
  }
  return p;
}

// Types 9 to 11 are the run-length coded forms of 1 to 3, each 8 higher. The reader relies on this
// when it tests for 9 and up, and when it masks the type with 7.
bool ValidHeader(const Byte* H) {
  const Byte type = H[2], cmap = H[1], depth = H[16];
  const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return typeOk && cmap <= 1 && depthOk;
}

}  // namespace

// With Preview the parameters are filled in and no pixels are read. AlphaMask may bring in a mask
// object for reuse; once pixel reading has begun it comes back null unless the picture carries
// alpha. Exceptions do not leave the function.
void IEReadTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress, bool Preview,
               std::unique_ptr<TIEMask>& AlphaMask, bool NoAlpha) {
  try {
    const int64_t start = Stream->Position();
    const int64_t size = Stream->Size();
    // Defaults come first because the extension area is optional, and a file without one must not
    // keep values from an earlier read.
    Params.TGA_AUTHOR.clear();
    Params.TGA_IMAGENAME.clear();
    Params.TGA_DATE = Date();
    Params.TGA_BACKGROUND = IEBlackRGB;
    Params.TGA_ASPECTRATIO = 1.0;
    Params.TGA_GAMMA = 2.2;
    // Header and footer together need 44 bytes; in anything shorter the footer would overlap the
    // header.
    if (size - start >= 18 + 26) {
      Byte foot[26];
      Stream->SetPosition(size - 26);
      // The footer holds the extension offset in its first four bytes and the signature from byte
      // 8, closed by a zero at which Text stops.
      if (Stream->Read(foot, 26) == 26 && Text(foot + 8, 18) == kSignature) {
        const uint32_t ext = LE32(foot);
        Byte e[kExtensionSize] = {};
        // The area must lie wholly between the header and the footer. The offset is widened to 64
        // bits, so a huge value cannot wrap round and pass.
        if (ext >= 18 && start + int64_t(ext) + kExtensionSize <= size - 26) {
          Stream->SetPosition(start + ext);
          Stream->Read(e, kExtensionSize);
          Params.TGA_AUTHOR = Text(e + 2, 41);
          const Word mo = LE16(e + 367), d = LE16(e + 369), y = LE16(e + 371), hh = LE16(e + 373),
                     mi = LE16(e + 375), ss = LE16(e + 377);
          TDateTime date, time;
          // The ranges are checked first, then the encoders refuse what is left, such as 31
          // February. If either check fails, today's date stays.
          if (mo && d && y && y < 2500 && mo < 13 && d < 32 && hh < 24 && mi < 60 && ss < 60 &&
              TryEncodeDate(y, mo, d, date) && TryEncodeTime(hh, mi, ss, 0, time))
            Params.TGA_DATE = date + time;
          Params.TGA_IMAGENAME = Text(e + 379, 41);
          // The area stores red, green, blue at 471 to 473, while TRGB takes blue first.
          Params.TGA_BACKGROUND = TRGB{e[473], e[472], e[471]};
          // Stored as numerator and denominator; a zero in either keeps the default and avoids a
          // division by zero.
          if (LE16(e + 474) && LE16(e + 476)) Params.TGA_ASPECTRATIO = double(LE16(e + 474)) / LE16(e + 476);
          if (LE16(e + 478) && LE16(e + 480)) Params.TGA_GAMMA = double(LE16(e + 478)) / LE16(e + 480);
        }
      }
    }
    // Looking for the footer moved the stream, and the buffered reader has to begin at the header.
    Stream->SetPosition(start);
    TReader r(Stream);
    Byte h[18];
    if (Stream->Size() - start < 18) {
      Progress.Abort();
      return;
    }
    r.Get(h, 18);
    Params.TGA_XPOS = LE16(h + 8);
    Params.TGA_YPOS = LE16(h + 10);
    const Integer w = LE16(h + 12), ht = LE16(h + 14);
    const int depth = h[16];
    // Checked before any buffer or picture takes its size from these numbers.
    if (!ValidHeader(h) || w == 0 || ht == 0 || !IEPictureFits(IEReadLimits.Native, w, ht, 24)) {
      Progress.Abort();
      return;
    }
    std::vector<Byte> id(h[0]);
    r.Get(id.data(), id.size());
    Params.TGA_DESCRIPTOR.assign(id.begin(), id.end());

    TPalette pal;
    // Fallback colours for indexes the file's map does not set: two low bits of blue, three of
    // green, three of red. Index 0 gives red 28, green 28, blue 60, and index 255 gives 252 in
    // each channel.
    for (int i = 0; i < 256; ++i) {
      pal.Color[i] = TRGB{Byte((i & 3) * 64 + 60), Byte(((i >> 2) & 7) * 32 + 28), Byte((i >> 5) * 32 + 28)};
      pal.Alpha[i] = 255;
    }
    const int entryBits = h[7];
    Params.FreeColorMap();
    if (h[1] == 1) {
      const uint32_t first = LE16(h + 3), length = LE16(h + 5);
      // Rounded up to whole bytes: 15 bits take 2. The size comes from a header byte and may be as
      // large as 32 bytes, so only the first 8 are kept and the rest is read and dropped.
      const size_t entryBytes = size_t((entryBits + 7) / 8);
      Byte e[8];
      for (uint32_t k = 0; k < length; ++k) {
        r.Get(e, std::min<size_t>(entryBytes, sizeof e));
        for (size_t extra = sizeof e; extra < entryBytes; ++extra) r.Get();
        // Every entry is consumed; only those with an index below 256 are kept.
        const uint32_t at = first + k;
        if (at >= 256) continue;
        if (entryBits == 15 || entryBits == 16) {
          pal.Color[at] = From16(LE16(e));
        } else if (entryBits == 24 || entryBits == 32) {
          pal.Color[at] = TRGB{e[0], e[1], e[2]};
          if (entryBits == 32) {
            pal.Alpha[at] = e[3];
            pal.HasAlpha = true;
          }
        }
      }
      const uint32_t count = std::min<uint32_t>(length, 256);
      if (count) {
        Params.COLORMAPCOUNT = Integer(count);
        Params.COLORMAP = std::make_unique<TRGB[]>(count);
        std::copy(pal.Color, pal.Color + count, Params.COLORMAP.get());
      }
      Params.TGA_GRAYLEVEL = false;
    } else if (depth == 8) {
      // A grey ramp lets ReadPixel treat 8-bit grey like any indexed picture.
      for (int i = 0; i < 256; ++i) pal.Color[i] = TRGB{Byte(i), Byte(i), Byte(i)};
      Params.TGA_GRAYLEVEL = true;
    } else if (depth == 1) {
      pal.Color[0] = TRGB{0, 0, 0};
      pal.Color[1] = TRGB{255, 255, 255};
    }
    const bool rle = h[2] >= 9;
    Params.TGA_COMPRESSED = rle;
    Params.WIDTH = Params.ORIGINALWIDTH = w;
    Params.HEIGHT = Params.ORIGINALHEIGHT = ht;
    Params.SetDefaultDpiX();
    Params.SetDefaultDpiY();
    Params.SetImageCount(1);
    switch (depth) {
      case 1: Params.BITSPERSAMPLE = 1; Params.SAMPLESPERPIXEL = 1; break;
      case 8: Params.BITSPERSAMPLE = 8; Params.SAMPLESPERPIXEL = 1; break;
      // Describes the file's own samples; the decoded picture still has eight bits a channel.
      case 16: Params.BITSPERSAMPLE = 5; Params.SAMPLESPERPIXEL = 3; break;
      case 24: Params.BITSPERSAMPLE = 8; Params.SAMPLESPERPIXEL = 3; break;
      case 32: Params.BITSPERSAMPLE = 8; Params.SAMPLESPERPIXEL = 4; break;
      default: break;
    }
    if (Preview) return;
    // The data must be able to hold the picture: one header byte and one
    // pixel value per packet of at most 128 pixels when run-length coded,
    // every pixel otherwise.
    const int64_t pixelBytes = std::max((depth + 7) / 8, 1);
    const int64_t pixels = int64_t(w) * ht;
    // A 128 x 10 picture of 24-bit pixels needs at least 10 packets of 1 + 3 bytes, so 40 bytes
    // run-length coded, against 3840 uncoded.
    const int64_t minData = rle ? IERunLengthMinInput(pixels, 128, 1 + pixelBytes) : (pixels * std::max(depth, 1) + 7) / 8;
    if (!IEDeclaredPictureExplained(w, ht, minData, Stream->Size() - start)) {
      Progress.Abort();
      return;
    }
    // Comes after the checks, so a refused file does not cost an allocation. Depth 1 keeps one bit
    // a pixel; the others are widened to 24.
    if (!Bitmap->Allocate(w, ht, depth == 1 ? ie1g : ie24RGB)) {
      Progress.Abort();
      return;
    }
    Bitmap->Fill(0);
    std::unique_ptr<TIEMask> mask;
    // Matches type 3 and its run-length form 11, as 11 & 7 is 3.
    const bool grey = (h[2] & 7) == 3;
    if (grey) Params.TGA_GRAYLEVEL = true;
    // Alpha has three sources: the fourth byte of 32-bit pixels, the second byte of 16-bit grey
    // ones, and the fourth byte of 32-bit map entries.
    if (!NoAlpha && (depth == 32 || (grey && depth == 16) || (h[1] == 1 && entryBits == 32 && depth == 8))) {
      mask = AlphaMask ? std::move(AlphaMask) : std::make_unique<TIEMask>();
      mask->AllocateBits(w, ht, 8);
      mask->Fill(255);
    }
    // From here the caller's pointer is null until the finished mask is handed over at the end, so
    // an abort by exception does not leave a half-filled mask there.
    AlphaMask.reset();
    // Without bit 0x20 the first stored row is the bottom one; bit 0x10 says that pixels run from
    // right to left.
    const bool topFirst = h[17] & 0x20, mirror = h[17] & 0x10;
    std::vector<TPixel> row(static_cast<size_t>(w));
    std::vector<Byte> bits(size_t((w + 7) / 8));
    Progress.SetUnits(ht);
    // The packet being decoded: it may go on into the next row.
    int left = 0;
    bool run = false;
    TPixel runValue;
    const bool decodable = depth == 1 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    // The rows whose data arrived whole, in stored order; the row the data
    // ends in shows what arrived of it, the rows after it stay the background.
    Integer whole = ht;
    for (Integer i = 0; i < ht && decodable && whole == ht; ++i) {
      const Integer y = topFirst ? i : ht - 1 - i;
      if (depth == 1) {
        r.Get(bits.data(), bits.size());
        std::memcpy(Bitmap->GetScanline(y), bits.data(), bits.size());
      } else {
        for (Integer x = 0; x < w; ++x) {
          if (!rle) {
            row[size_t(x)] = ReadPixel(r, depth, pal, grey);
            continue;
          }
          if (left == 0) {
            const Byte ph = r.Get();
            // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats
            // one pixel four times, 0x03 is followed by four separate pixels.
            left = (ph & 0x7F) + 1;
            run = ph & 0x80;
            if (run) runValue = ReadPixel(r, depth, pal, grey);
          }
          row[size_t(x)] = run ? runValue : ReadPixel(r, depth, pal, grey);
          --left;
        }
        // Done on the decoded row, because packets follow the stored order. Colour and alpha sit
        // in the same TPixel and so turn round together.
        if (mirror) std::reverse(row.begin(), row.end());
        TRGB* dst = static_cast<TRGB*>(Bitmap->GetScanline(y));
        for (Integer x = 0; x < w; ++x) dst[x] = row[size_t(x)].C;
        if (mask) {
          Byte* m = mask->ScanLine(y);
          for (Integer x = 0; x < w; ++x) m[x] = row[size_t(x)].A;
        }
      }
      // Checked after the row is stored, so the row in which the data end is still shown. If they
      // end in the third row, whole becomes 2 and the loop stops.
      if (r.Dry()) whole = i;
      Progress.Report(i + 1);
      if (Progress.Aborted()) break;
    }
    if (mask) {
      // Where no row arrived the picture is transparent.
      for (Integer i = whole + 1; i < ht; ++i) std::memset(mask->ScanLine(topFirst ? i : ht - 1 - i), 0, size_t(w));
      mask->SyncRect();
      // The mask reaches the caller only here, and only if it does not report itself empty.
      if (!mask->IsEmpty()) AlphaMask = std::move(mask);
    }
    // A shortened picture is kept if IENoteCutAfterRow accepts it, and aborts otherwise. The last
    // argument tells it that the rows arrived from the bottom up.
    if (whole < ht && !Progress.Aborted() && !IENoteCutAfterRow(whole, ht, !topFirst)) Progress.Abort();
  } catch (...) {
    Progress.Abort();
  }
}

// SAMPLESPERPIXEL and BITSPERSAMPLE choose the file kind. Params is changed on the way:
// compression is switched off for kinds written without it, and an indexed file replaces the
// colour map.
void IEWriteTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                TIEBitmap* Alpha) {
  try {
    if (!Bitmap || Bitmap->IsEmpty()) {
      Progress.Abort();
      return;
    }
    const int64_t start = Stream->Position();
    // Owns whatever converted picture is made, while src points either at the caller's Bitmap or
    // at this copy. It must therefore outlive the row loop.
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* src = Bitmap;
    auto convert = [&](TIEPixelFormat F) {
      TIEBitmap* c = IEWriterCopy(src, F, copy);
      if (!c) return false;
      src = c;
      return true;
    };
    int depth;
    // An alpha picture of another size is ignored and the file is written without alpha.
    const bool alpha = Alpha && Alpha->Width() == Bitmap->Width() && Alpha->Height() == Bitmap->Height();
    std::vector<TRGB> map(256, TRGB{0, 0, 0});
    std::unique_ptr<TIEQuantizer> q;
    bool grey = false;
    // A bilevel picture is written as an eight-bit colour-mapped file of its
    // two colours: other readers refuse one-bit TGA, and the colours of a
    // two-colour picture stay what they were.
    TRGB bit0{0, 0, 0}, bit1{255, 255, 255};
    if (Params.SAMPLESPERPIXEL == 1 && Params.BITSPERSAMPLE == 1) {
      depth = 1;
      Params.TGA_COMPRESSED = false;
      if (src->PixelFormat() != ie1g) {
        TRGB c1, c2;
        // Two-colour conversion is tried first, as it brings back the colours for the map. The
        // plain one-bit conversion is the fallback and keeps the black and white set above.
        if (auto two = IETwoColorsTo1Bit(src, c1, c2)) {
          copy = std::move(two);
          src = copy.get();
          bit0 = c1;
          bit1 = c2;
        } else if (!convert(ie1g)) {
          Progress.Abort();
          return;
        }
      }
    } else if (Params.SAMPLESPERPIXEL == 1 && (Params.BITSPERSAMPLE == 4 || Params.BITSPERSAMPLE == 8)) {
      // Four-bit TGA is not a kind other readers know: a four-bit request
      // gives an eight-bit colour-mapped file of 16 colours.
      const int colours = Params.BITSPERSAMPLE == 4 ? 16 : 256;
      if (Params.BITSPERSAMPLE == 4) Params.TGA_COMPRESSED = false;
      depth = 8;
      grey = Params.BITSPERSAMPLE == 8 && Params.TGA_GRAYLEVEL;
      if (!convert(ie24RGB)) {
        Progress.Abort();
        return;
      }
      if (!grey) {
        // Built from the 24-bit source, since the row loop looks up TRGB values in it. Even with
        // 16 colours the file gets the whole map of 256 entries, matching the length in the
        // header.
        q = std::make_unique<TIEQuantizer>(src, map.data(), colours);
        Params.FreeColorMap();
        Params.COLORMAPCOUNT = colours;
        Params.COLORMAP = std::make_unique<TRGB[]>(size_t(colours));
        std::copy(map.begin(), map.begin() + colours, Params.COLORMAP.get());
      }
    } else {
      depth = alpha ? 32 : 24;
      if (alpha) Params.TGA_COMPRESSED = false;
      if (!convert(ie24RGB)) {
        Progress.Abort();
        return;
      }
    }
    // Run-length coding applies to indexed, grey and 24-bit rows only; 32-bit and two-colour files
    // are written plain.
    const bool rle = Params.TGA_COMPRESSED && (depth == 8 || depth == 24);
    const Integer w = src->Width(), ht = src->Height();
    Byte h[18] = {};
    // With the zero byte added below, the field is at most 255 bytes long, the largest length h[0]
    // can hold.
    const AnsiString id = Params.TGA_DESCRIPTOR.substr(0, 254);
    h[0] = Byte(id.size() + 1);
    const bool mapped = (depth == 8 && !grey) || depth == 1;
    h[1] = mapped ? 1 : 0;
    h[2] = mapped ? 1 : depth == 8 ? 3 : 2;
    // Turns types 1, 2 and 3 into 9, 10 and 11.
    if (rle) h[2] += 8;
    if (mapped) {
      Put16(h + 5, depth == 1 ? 2 : 256);
      h[7] = 24;
    }
    Put16(h + 8, uint32_t(Params.TGA_XPOS));
    Put16(h + 10, uint32_t(Params.TGA_YPOS));
    Put16(h + 12, uint32_t(w));
    Put16(h + 14, uint32_t(ht));
    h[16] = Byte(depth == 1 ? 8 : depth);
    // 0x20 declares the top row first, matching the row loop; the 8 is the number of alpha bits in
    // a pixel.
    h[17] = Byte(0x20 | (depth == 32 ? 8 : 0));
    IESafeStreamWrite(Stream, Progress, h, 18);
    std::vector<Byte> idBytes(id.begin(), id.end());
    idBytes.push_back(0);
    IESafeStreamWrite(Stream, Progress, idBytes.data(), int64_t(idBytes.size()));
    // Cut to two entries to agree with the map length already written; a longer map would shift
    // the pixel data.
    if (depth == 1) map = {bit0, bit1};
    if (mapped) {
      std::vector<Byte> m;
      for (const TRGB& c : map) m.insert(m.end(), {c.b, c.g, c.r});
      IESafeStreamWrite(Stream, Progress, m.data(), int64_t(m.size()));
    }
    const int bpp = depth == 1 ? 0 : depth / 8;
    // Sized for the worst case: at most four bytes a pixel in raw, and in out one packet byte more
    // for each pixel.
    std::vector<Byte> raw(size_t(w) * 4 + 8), out(size_t(w) * 5 + 8);
    Progress.SetUnits(ht);
    for (Integer y = 0; y < ht; ++y) {
      const Byte* s = static_cast<const Byte*>(src->GetScanline(y));
      int64_t n;
      if (depth == 1) {
        n = w;
        // Spreads the bits into one index byte a pixel; pixel 0 is the top bit of byte 0.
        for (Integer x = 0; x < w; ++x) raw[size_t(x)] = Byte((s[x >> 3] >> (7 - (x & 7))) & 1);
      } else {
        const TRGB* p = reinterpret_cast<const TRGB*>(s);
        const Byte* a = depth == 32 ? static_cast<const Byte*>(Alpha->GetScanline(y)) : nullptr;
        for (Integer x = 0; x < w; ++x) {
          Byte* d = raw.data() + size_t(x) * bpp;
          // The grey weights add up to 100, so white stays 255.
          if (depth == 8)
            d[0] = grey ? Byte((p[x].r * 21 + p[x].g * 71 + p[x].b * 8) / 100) : Byte(q->RGBIndex(p[x]));
          else {
            d[0] = p[x].b;
            d[1] = p[x].g;
            d[2] = p[x].r;
            if (a) d[3] = a[x];
          }
        }
        n = int64_t(w) * bpp;
      }
      if (!rle) {
        IESafeStreamWrite(Stream, Progress, raw.data(), n);
      } else {
        auto same = [&](Integer i, Integer j) { return std::memcmp(&raw[size_t(i) * bpp], &raw[size_t(j) * bpp], size_t(bpp)) == 0; };
        size_t o = 0;
        Integer x = 0;
        while (x < w) {
          // Counts equal pixels from x on. A packet ends at 128, because its seven bits hold the
          // count less one, and at the row's end, because x starts afresh on each row.
          Integer count = 1;
          while (x + count < w && count < 128 && same(x, x + count)) ++count;
          if (count >= 2) {
            out[o++] = Byte(0x80 | (count - 1));
            std::memcpy(&out[o], &raw[size_t(x) * bpp], size_t(bpp));
            o += size_t(bpp);
          } else {
            // Gathers unlike pixels and stops before the next equal pair, which is better stored
            // as a run. For A B C C C the packets are 0x01 A B and then 0x82 C.
            count = 1;
            while (x + count < w - 1 && count < 127 && !same(x + count, x + count + 1)) ++count;
            // The last pixel has no right neighbour to compare with, so it joins the packet here.
            // The count was held to 127 above, so it is at most 128 now.
            if (x + count == w - 1) ++count;
            out[o++] = Byte(count - 1);
            std::memcpy(&out[o], &raw[size_t(x) * bpp], size_t(count) * bpp);
            o += size_t(count) * bpp;
          }
          x += count;
        }
        IESafeStreamWrite(Stream, Progress, out.data(), int64_t(o));
      }
      Progress.Report(y + 1);
    }
    // The extension area and the footer of a 2.0 file.
    const int64_t extAt = Stream->Position();
    Byte e[kExtensionSize] = {};
    Put16(e, kExtensionSize);
    // At most 40 characters go into the 41-byte field, which leaves a closing zero. The image name
    // below is handled the same way.
    std::memcpy(e + 2, Params.TGA_AUTHOR.data(), std::min<size_t>(Params.TGA_AUTHOR.size(), 40));
    Word yy, mo, dd, hh, mi, ss, ms;
    DecodeDate(Params.TGA_DATE, yy, mo, dd);
    DecodeTime(Params.TGA_DATE, hh, mi, ss, ms);
    Put16(e + 367, mo);
    Put16(e + 369, dd);
    Put16(e + 371, yy);
    Put16(e + 373, hh);
    Put16(e + 375, mi);
    Put16(e + 377, ss);
    std::memcpy(e + 379, Params.TGA_IMAGENAME.data(), std::min<size_t>(Params.TGA_IMAGENAME.size(), 40));
    e[471] = Params.TGA_BACKGROUND.r;
    e[472] = Params.TGA_BACKGROUND.g;
    e[473] = Params.TGA_BACKGROUND.b;
    // Ratios are written over a fixed 10000: 2.2 becomes 22000 / 10000. The numerator has 16 bits,
    // so anything above 6.5535 is clamped to that.
    auto ratio = [](double v) { return uint32_t(std::clamp(Trunc(v * 10000.0), int64_t(0), int64_t(65535))); };
    Put16(e + 474, ratio(Params.TGA_ASPECTRATIO));
    Put16(e + 476, 10000);
    Put16(e + 478, ratio(Params.TGA_GAMMA));
    Put16(e + 480, 10000);
    // Attributes type 3: the alpha bytes hold real alpha.
    e[494] = depth == 32 ? 3 : 0;
    IESafeStreamWrite(Stream, Progress, e, kExtensionSize);
    Byte f[26] = {};
    // Counted from where the picture began, not from the stream's start; the reader adds its own
    // start back.
    const uint32_t off = uint32_t(extAt - start);
    for (int i = 0; i < 4; ++i) f[i] = Byte(off >> (8 * i));
    // Copies 18 bytes, closing zero included, which fills the footer exactly to its end.
    std::memcpy(f + 8, kSignature, sizeof kSignature);
    IESafeStreamWrite(Stream, Progress, f, 26);
  } catch (...) {
    Progress.Abort();
  }
}

void IETGAReadRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool Preview) {
  std::unique_ptr<TIEMask> mask;
  IEReadTGA(Stream, Bitmap, Params, Progress, Preview, mask, false);
  // Alpha is copied only after a full read that was not aborted, so a failed file adds no alpha
  // channel to the picture.
  if (mask && !Preview && !Progress.Aborted()) {
    std::unique_ptr<TIEMask> m = std::move(mask);
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    if (alpha)
      for (Integer y = 0; y < Bitmap->Height(); ++y)
        std::memcpy(alpha->GetScanline(y), m->ScanLine(y), size_t(Bitmap->Width()));
    if (alpha) alpha->SyncFull();
  }
}

void IETGAWriteRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  // Asks first whether there is an alpha channel, so a picture without one is written as having
  // none.
  IEWriteTGA(Stream, Bitmap, Params, Progress, Bitmap->HasAlphaChannel() ? Bitmap->GetAlphaChannel() : nullptr);
}
