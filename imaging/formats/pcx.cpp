// PCX reader and writer. The decoder works on the image's bytes in memory
// with every read bounded; runs may carry from one plane line into the next.
#include "imaging/formats/pcx.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/color/iebitrows.h"
#include "imaging/core/color/iequantizer.h"
#include "imaging/formats/lebytes.h"
#include "imaging/formats/pagesource.h"
#include "imaging/io/ielimits.h"

namespace {

// Decodes plane lines one after the other; a run that passes a line's end
// goes on at the start of the next line. Dry tells that the data ran out
// before a line was full.
struct TLineDecoder {
  const Byte* Data;
  size_t Length;
  bool Rle;
  size_t Pos = 0;
  int Pending = 0;
  Byte Value = 0;
  bool Dry = false;
  void Line(Byte* Out, size_t Count) {
    size_t o = 0;
    while (o < Count) {
      if (Pending > 0) {
        const size_t n = std::min<size_t>(size_t(Pending), Count - o);
        std::memset(Out + o, Value, n);
        o += n;
        Pending -= int(n);
        continue;
      }
      if (Pos >= Length) break;
      const Byte b = Data[Pos++];
      if (Rle && (b & 0xC0) == 0xC0) {
        // A run of count 0 still takes its value byte.
        if (Pos >= Length) break;
        Value = Data[Pos++];
        Pending = b & 0x3F;
      } else {
        Out[o++] = b;
      }
    }
    if (o < Count) {
      std::memset(Out + o, 0, Count - o);
      Dry = true;
    }
  }
};

// One line run-length coded: runs of up to 63, single bytes from 0xC0 up as
// runs of one, an odd line padded with a literal 0.
size_t EncodeLine(const Byte* In, size_t Count, Byte* Out) {
  size_t o = 0, i = 0;
  while (i < Count) {
    size_t n = 1;
    while (i + n < Count && n < 63 && In[i + n] == In[i]) ++n;
    if (n > 1 || In[i] >= 0xC0) {
      Out[o++] = Byte(0xC0 | n);
      Out[o++] = In[i];
    } else {
      Out[o++] = In[i];
    }
    i += n;
  }
  if (Count & 1) Out[o++] = 0;
  return o;
}

}  // namespace

void IEReadPCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, int64_t Size, TIEProgressRec& Progress,
               bool Preview) {
  try {
    const int64_t start = Stream->Position();
    const int64_t left = IEStreamBytesLeft(Stream);
    if (left >= 0 && (Size <= 0 || Size > left)) Size = left;
    Byte h[128];
    if (Size < 128 || Stream->Read(h, 128) != 128 || h[0] != 10 || h[3] > 8 || h[2] > 1) {
      Progress.Abort();
      return;
    }
    const int64_t w = int64_t(LE16(h + 8)) - LE16(h + 4) + 1;
    const int64_t ht = int64_t(LE16(h + 10)) - LE16(h + 6) + 1;
    const int bits = h[3], planes = h[65];
    const size_t bpl = LE16(h + 66);
    if (w <= 0 || ht <= 0 || !IEPictureFits(IEReadLimits.Native, w, ht, 24)) {
      Progress.Abort();
      return;
    }
    Params.SetImageCount(1);
    // Many writers fill the resolution fields with the display mode (640 x
    // 480, 320 x 200...) or the picture's own size: those are no resolution,
    // and taken as one they would stretch the picture to "square pixels".
    Integer dx = LE16(h + 12), dy = LE16(h + 14);
    static const Integer kDisplayModes[][2] = {{320, 200}, {640, 200}, {640, 350}, {640, 480}, {720, 348},
                                               {800, 600}, {1024, 768}, {1280, 1024}};
    bool display = dx == w && dy == ht;
    for (const auto& m : kDisplayModes) display = display || (dx == m[0] && dy == m[1]);
    if (dx == 0 || dy == 0 || display) {
      Params.SetDefaultDpiX();
      Params.SetDefaultDpiY();
    } else {
      Params.SetDpiX(dx);
      Params.SetDpiY(dy);
    }
    TRGB head[16], end[256] = {};
    for (int i = 0; i < 16; ++i) head[i] = TRGB{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i]};
    std::vector<Byte> data(static_cast<size_t>(Size - 128));
    Stream->SetPosition(start + 128);
    data.resize(size_t(std::max<int64_t>(Stream->Read(data.data(), int64_t(data.size())), 0)));
    const size_t all = data.size();
    // An 8-bit picture's palette is written after its pixels behind the byte
    // 0x0C. Where that byte stands before the last 768 bytes, the pixel data
    // end there: a header that overstates the height, or data that lost a
    // stretch, would otherwise run the decoder on into the palette.
    const bool palette8 = bits == 8 && planes == 1;
    bool marked = palette8 && all >= 769 && data[all - 769] == 0x0C;
    // Entries [0, Count) of the palette from the bytes at At; the rest are
    // missing and show their index as a grey level.
    auto takePalette = [&](size_t At, int Count) {
      for (int i = 0; i < 256; ++i)
        end[i] = i < Count ? TRGB{data[At + 3 * i + 2], data[At + 3 * i + 1], data[At + 3 * i]}
                           : TRGB{Byte(i), Byte(i), Byte(i)};
    };
    if (palette8 && all >= 768) takePalette(all - 768, 256);
    Params.FreeColorMap();
    Params.BITSPERSAMPLE = bits;
    Params.SAMPLESPERPIXEL = planes;
    Params.WIDTH = Params.ORIGINALWIDTH = Integer(w);
    Params.HEIGHT = Params.ORIGINALHEIGHT = Integer(ht);
    Params.PCX_VERSION = h[1];
    auto setMap = [&](const TRGB* T, int N) {
      Params.FreeColorMap();
      Params.COLORMAPCOUNT = N;
      Params.COLORMAP = std::make_unique<TRGB[]>(size_t(N));
      std::copy(T, T + N, Params.COLORMAP.get());
    };
    if (palette8)
      setMap(end, 256);
    else if (bits == 1 && planes == 4) {
      setMap(head, 16);
      Params.BITSPERSAMPLE = 4;
      Params.SAMPLESPERPIXEL = 1;
    } else if (bits < 8 && bits > 0)
      setMap(head, std::min(16, 1 << bits));
    if (Preview) return;
    // The coded lines must be able to hold the picture: a run byte and a
    // value for at most 63 bytes when run-length coded, every byte otherwise.
    const int64_t lineBytes = int64_t(std::max(planes, 1)) * std::max<int64_t>(int64_t(bpl), (w * std::max(bits, 1) + 7) / 8);
    const int64_t decoded = lineBytes * ht;
    // Every line of every plane is decoded, however wide the file says it
    // is: the check weighs the lines as stored (a handful of pixels with
    // 255 planes of 65535 bytes would otherwise pass as a small picture).
    const int64_t storedWidth = std::max<int64_t>(w, lineBytes);
    if (planes < 1 || planes > 4) {
      IENoteReadFailure(std::to_string(planes) + " colour planes, where a PCX file has 1 to 4");
      Progress.Abort();
      return;
    }
    if (!IEDeclaredPictureExplained(storedWidth, ht, h[2] == 1 ? IERunLengthMinInput(decoded, 63, 2) : decoded,
                                    int64_t(marked ? all - 769 : all))) {
      Progress.Abort();
      return;
    }
    const bool mono = bits == 1 && planes == 1;
    if (!Bitmap->Allocate(Integer(w), Integer(ht), mono ? ie1g : ie24RGB)) {
      Progress.Abort();
      return;
    }
    // Lines shorter than the row needs read as zeros past their end.
    const size_t need = size_t(w);
    const size_t lineLen = std::max(bpl, need);
    std::vector<Byte> lines(lineLen * std::max(planes, 1));
    Progress.SetUnits(ht);
    // A reading of the first Length bytes as pixels: the rows whose data
    // arrived whole, and where the data the rows took end. The row the data
    // end in shows what arrived of it, unless that is only some of its
    // planes. Without Paint the rows are only counted.
    struct TPass {
      int64_t Rows;
      size_t End;
    };
    auto decodeRows = [&](size_t Length, bool Paint) -> TPass {
      if (Paint) {
        // What never arrives is index 0, as the zeros that end a short line
        // are: a palette picture keeps its palette, and a save its pixels.
        const TRGB none = palette8 ? end[0] : (bits < 8 && !mono) ? head[0] : TRGB{0, 0, 0};
        Bitmap->Fill(double(none.r | none.g << 8 | none.b << 16));
      }
      TLineDecoder dec{data.data(), Length, h[2] == 1};
      for (Integer y = 0; y < Integer(ht); ++y) {
        if (Paint) {
          Progress.Report(y);
          if (Progress.Aborted()) return {y, dec.Pos};
        }
        std::fill(lines.begin(), lines.end(), 0);
        const size_t from = dec.Pos;
        const bool carried = dec.Pending > 0;
        for (int p = 0; p < planes; ++p) dec.Line(lines.data() + size_t(p) * lineLen, bpl);
        // A row none of whose data arrived stays the background.
        if (dec.Dry && (planes > 1 || (dec.Pos == from && !carried))) return {y, dec.Pos};
        if (!Paint) {
          if (dec.Dry) return {y, dec.Pos};
          continue;
        }
        const Byte* l = lines.data();
        Byte* dst = static_cast<Byte*>(Bitmap->GetScanline(y));
        TRGB* rgb = reinterpret_cast<TRGB*>(dst);
        if (mono) {
          std::memcpy(dst, l, size_t((w + 7) / 8));
        } else if (bits == 4 && planes == 1) {
          for (int64_t x = 0; x < w; ++x) rgb[x] = head[(x & 1) ? (l[x / 2] & 15) : (l[x / 2] >> 4)];
        } else if (palette8) {
          for (int64_t x = 0; x < w; ++x) rgb[x] = end[l[x]];
        } else if (bits == 8 && planes == 3) {
          for (int64_t x = 0; x < w; ++x) rgb[x] = TRGB{l[2 * lineLen + x], l[lineLen + x], l[x]};
        } else if (bits == 1 && planes == 4) {
          for (int64_t x = 0; x < w; ++x) {
            int idx = 0;
            for (int p = 0; p < 4; ++p)
              if (l[size_t(p) * lineLen + size_t(x / 8)] & (0x80 >> (x & 7))) idx |= 1 << p;
            rgb[x] = head[idx];
          }
        }
        if (dec.Dry) return {y, dec.Pos};
      }
      return {ht, dec.Pos};
    };
    // Palette entries that arrived, where the palette follows the pixels.
    int entries = 256;
    TPass got{0, 0};
    TPass u{-1, 0};  // the reading of every byte as pixels, counted where needed
    if (marked) {
      got = decodeRows(all - 769, true);
      // Data that lost a stretch, or a header that overstates the height,
      // leave the rows before the mark unfinished, and the palette behind
      // it is whole. A file cut inside its pixels where a pixel of value 12
      // stands 769 bytes before the cut (about one cut in 256) looks the
      // same, and shows through its last 768 bytes. The bytes after the
      // mark were pixels only where, read as pixels, they finish the rows
      // and end where a palette can follow (the last 768 bytes left alone,
      // a mark, or the end of the file): bytes are never both pixels and
      // palette.
      if (got.Rows < ht && !Progress.Aborted()) {
        u = decodeRows(all, false);
        marked = !(u.Rows == ht && (u.End + 768 <= all || u.End == all || data[u.End] == 0x0C));
      }
    }
    if (palette8 && !marked && !Progress.Aborted()) {
      // Without the mark before the last 768 bytes, the palette is those
      // bytes where the pixels leave them alone. A file cut inside its
      // palette has its pixels end on the mark with fewer than 768 bytes
      // behind it: the entries that arrived stand where they were written,
      // never shifted by the cut. Pixels that reach the end of the file, as
      // a file cut inside them does, leave no palette: the picture shows its
      // indexes as grey levels instead.
      if (u.Rows < 0) u = decodeRows(all, false);
      if (u.End < all && data[u.End] == 0x0C && all - u.End - 1 < 768)
        entries = int((all - u.End - 1) / 3);
      else if (u.End + 768 <= all)
        entries = 256;
      else
        entries = 0;
      takePalette(entries == 256 ? all - 768 : u.End + 1, entries);
      setMap(end, 256);
    }
    if (!marked && !Progress.Aborted()) got = decodeRows(all, true);
    // Data that ran out at the end of the file: a file cut short.
    if (left >= 0 && Size == left && !Progress.Aborted()) {
      const AnsiString more = entries == 0 ? ", without its palette" : "";
      if (got.Rows < ht) {
        if (!IENoteCutAfterRow(got.Rows, ht, false, more)) Progress.Abort();
      } else if (entries < 256) {
        IENoteIncompleteRead("cut after the last row" +
                             (entries == 0 ? more : ", in its palette: " + std::to_string(entries) + " of 256 colours"));
      }
    }
  } catch (...) {
    Progress.Abort();
  }
}

void IEWritePCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  try {
    if (!Bitmap || Bitmap->IsEmpty()) {
      Progress.Abort();
      return;
    }
    if (Params.SAMPLESPERPIXEL > 3) Params.SAMPLESPERPIXEL = 3;
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* src = Bitmap;
    int total;
    TRGB head[16] = {{0, 0, 0}, {255, 255, 255}};
    int bitPlanes = 1;
    if (Params.BITSPERSAMPLE == 1) {
      total = 1;
      if (src->PixelFormat() != ie1g) {
        TRGB c1, c2;
        if (auto two = IETwoColorsTo1Bit(src, c1, c2)) {
          head[0] = c1;
          head[1] = c2;
          // Readers take a one-plane bilevel file as black and white
          // whatever its header says; four planes use the header's colours.
          if (!IEIsBlackAndWhite(c1, c2)) bitPlanes = 4;
          copy = std::move(two);
        } else if (!IEWriterCopy(Bitmap, ie1g, copy)) {
          Progress.Abort();
          return;
        }
        src = copy.get();
      }
    } else {
      const int asked = Params.BITSPERSAMPLE * Params.SAMPLESPERPIXEL;
      // The layouts PCX has: 4, 8 and 24 bits; anything else goes to the
      // nearest that holds it.
      total = asked <= 4 ? 4 : asked <= 8 ? 8 : 24;
      if (!(src = IEWriterCopy(Bitmap, ie24RGB, copy))) {
        Progress.Abort();
        return;
      }
    }
    const Integer w = src->Width(), ht = src->Height();
    std::vector<TRGB> pal(256, TRGB{0, 0, 0});
    std::unique_ptr<TIEQuantizer> q;
    if (total == 4) {
      q = std::make_unique<TIEQuantizer>(src, pal.data(), 16);
      std::copy(pal.begin(), pal.begin() + 16, head);
    } else if (total == 8) {
      q = std::make_unique<TIEQuantizer>(src, pal.data(), 256);
    }
    const size_t lineBytes = total == 1 ? size_t((w + 7) / 8) : total == 4 ? size_t((w + 1) / 2) : size_t(w);
    const size_t bpl = (lineBytes + 1) & ~size_t(1);
    const int planes = total == 24 ? 3 : total == 1 ? bitPlanes : 1;
    Byte h[128] = {};
    h[0] = 10;
    h[1] = Byte(Params.PCX_VERSION);
    h[2] = Params.PCX_COMPRESSION ? 1 : 0;
    h[3] = Byte(total == 1 ? 1 : total == 4 ? 4 : 8);
    Put16(h + 8, uint32_t(w - 1));
    Put16(h + 10, uint32_t(ht - 1));
    Put16(h + 12, uint32_t(Params.DPIX));
    Put16(h + 14, uint32_t(Params.DPIY));
    for (int i = 0; i < 16; ++i) {
      h[16 + 3 * i] = head[i].r;
      h[16 + 3 * i + 1] = head[i].g;
      h[16 + 3 * i + 2] = head[i].b;
    }
    h[65] = Byte(planes);
    Put16(h + 66, uint32_t(bpl));
    Put16(h + 68, total == 24 ? 0 : 1);
    IESafeStreamWrite(Stream, Progress, h, 128);
    std::vector<Byte> line(bpl * 4, 0), out(bpl * 2 + 4);
    auto put = [&](const Byte* L) {
      if (h[2]) {
        const size_t n = EncodeLine(L, lineBytes, out.data());
        IESafeStreamWrite(Stream, Progress, out.data(), int64_t(n));
      } else {
        IESafeStreamWrite(Stream, Progress, L, int64_t(bpl));
      }
    };
    Progress.SetUnits(ht);
    for (Integer y = 0; y < ht; ++y) {
      Progress.Report(y);
      if (Progress.Aborted()) break;
      std::fill(line.begin(), line.end(), 0);
      const Byte* s = static_cast<const Byte*>(src->GetScanline(y));
      const TRGB* p = reinterpret_cast<const TRGB*>(s);
      if (total == 1) {
        std::memcpy(line.data(), s, lineBytes);
        for (int k = 0; k < planes; ++k) put(line.data() + size_t(k) * bpl);
      } else if (total == 4) {
        for (Integer x = 0; x < w; ++x) {
          const Byte i = Byte(q->RGBIndex(p[x]) & 15);
          line[size_t(x / 2)] |= (x & 1) ? i : Byte(i << 4);
        }
        put(line.data());
      } else if (total == 8) {
        q->RGBIndexRow(p, line.data(), w);
        put(line.data());
      } else {
        for (Integer x = 0; x < w; ++x) {
          line[size_t(x)] = p[x].r;
          line[bpl + size_t(x)] = p[x].g;
          line[2 * bpl + size_t(x)] = p[x].b;
        }
        for (int k = 0; k < 3; ++k) put(line.data() + size_t(k) * bpl);
      }
    }
    if (total == 8 && !Progress.Aborted()) {
      std::vector<Byte> end = {0x0C};
      for (const TRGB& c : pal) end.insert(end.end(), {c.r, c.g, c.b});
      IESafeStreamWrite(Stream, Progress, end.data(), int64_t(end.size()));
      Params.FreeColorMap();
      Params.COLORMAPCOUNT = 256;
      Params.COLORMAP = std::make_unique<TRGB[]>(256);
      std::copy(pal.begin(), pal.end(), Params.COLORMAP.get());
    }
  } catch (...) {
    Progress.Abort();
  }
}

void IEPCXReadRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool Preview) {
  IEReadPCX(Stream, Bitmap, Params, IEStreamBytesLeft(Stream), Progress, Preview);
}
void IEPCXWriteRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  IEWritePCX(Stream, Bitmap, Params, Progress);
}
