// Metafiles: Windows metafiles over libwmf here, enhanced metafiles over
// libemf2svg (metafile_emf.cpp). Both libraries turn the records into SVG at
// the wanted size, which is drawn over the picture as the platform draws
// the records (metafile_paint.cpp). The sizes come from the headers, read
// here with 64-bit arithmetic.
#include "platform/devices/metafile.h"

#include <QColor>
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/base/dynlib.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/windows/private/window.h"
#include "platform/base/threads.h"
#include "platform/devices/private/metafile_glue.h"

extern "C" {
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

namespace metafile_glue {
namespace {

// The metafile libraries are opened by the first metafile, not at start.
#define GT_WMF_FUNCTIONS(X)                                                                                    \
  X(wmf_api_create) X(wmf_api_destroy) X(wmf_mem_open) X(wmf_mem_close) X(wmf_scan) X(wmf_display_size)        \
  X(wmf_stream_create) X(wmf_stream_destroy) X(wmf_play) X(wmf_svg_function) X(wmf_status_function)

struct TWmf : GtDynTable {
  GT_WMF_FUNCTIONS(GT_DYN_POINTER)
  TWmf() {
    Open({"libwmflite-0.2.so.7", "libwmf-0.2.so.7"});
    GT_WMF_FUNCTIONS(GT_DYN_BIND)
  }
};

// The loaded tables, or nullptr when the library is missing (not retried).
const TWmf* LoadWmf() { return GtDynLoad<TWmf>(); }

// Larger files are not taken: nothing legitimate comes near this.
constexpr size_t kMaxBytes = size_t(256) << 20;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
// States saved by SAVEDC that a walk through the records keeps: each record
// is 6 bytes, and a file of nothing else must not make a list of them grow
// without bound. Drawings nest a few levels; some nest a few thousand.
constexpr size_t kMaxSavedStates = 4096;

// Follows a save (SAVEDC) or restore (RESTOREDC, Count states back from the
// latest when negative, to the Count-th saved when positive) of the state a
// walk through the records keeps, at most kMaxSavedStates of them.
template <class T>
void SaveOrRestore(uint16_t Func, int32_t Count, T& State, std::vector<T>& Saved) {
  if (Func == 0x001E && Saved.size() < kMaxSavedStates) Saved.push_back(State);
  if (Func != 0x0127) return;
  const int64_t keep = Count < 0 ? int64_t(Saved.size()) + Count : int64_t(Count) - 1;
  if (keep >= 0 && keep < int64_t(Saved.size())) {
    State = Saved[size_t(keep)];
    Saved.resize(size_t(keep));
  }
}

// A size in pixels from a length in units of which PerInch make an inch;
// 0 for what is empty, inverted or beyond 32 bits.
int32_t Pixels(int64_t Length, int64_t PerInch) {
  if (Length <= 0 || PerInch <= 0) return 0;
  const int64_t px = (Length * TMetafile::ScreenDpi + PerInch / 2) / PerInch;
  return px > 0 && px <= INT32_MAX ? static_cast<int32_t>(px) : 0;
}

// The libraries trust the headers: every offset, length and record size is
// checked against the bytes the file holds before either sees it.

// A Windows metafile whose header starts at At: the header's own size, the
// largest record it announces (the library's buffer), and each record up to
// the end record, inside the data.
bool WmfFits(const std::vector<uint8_t>& D, size_t At) {
  if (D.size() < At + 18) return false;
  const uint64_t bytes = D.size() - At;
  const uint64_t maxRecord = uint64_t(Le32(D, At + 12)) * 2;
  if (Le16(D, At + 2) != 9 || maxRecord < 6 || maxRecord > bytes - 18) return false;
  for (uint64_t at = 18; at < bytes;) {
    if (bytes - at < 6) return false;
    const uint64_t length = uint64_t(Le32(D, size_t(At + at))) * 2;
    if (length < 6 || length > bytes - at || length > maxRecord) return false;
    if (Le16(D, size_t(At + at + 4)) == 0) break;  // the end record
    at += length;
  }
  return true;
}

// Clip rectangles (excluded or intersected) that reach libwmf: each leaves a
// block behind, and its SVG output does not clip, so past these they serve
// no drawing.
constexpr size_t kMaxClipRecords = 1024;

// Pixels of a run-length coded bitmap (RLE8 or RLE4) that one byte of its
// data can paint at most: a run of 255 pixels takes two bytes. The escapes
// paint nothing: the end of a line, a jump and the end of the bitmap leave
// the pixels they pass over as they were.
constexpr int64_t kRlePixelsPerByte = 128;
// Pixels past what their data can paint that the run-length coded bitmaps
// of one file may state, all together: a small bitmap that leaves most of
// itself unpainted costs nothing, but libwmf decodes every pixel a bitmap
// states (a 30000 x 30000 bitmap of one end mark took seconds and 900 MB).
constexpr int64_t kUnpaintedRlePixels = int64_t(1) << 20;

// Where the bitmap (BITMAPINFO) of a bitmap record starts among its
// parameters; -1 for records without one.
int64_t BitmapParameterOffset(uint16_t Func, uint64_t RecordBytes) {
  switch (Func) {
    case 0x0940: return RecordBytes == 24 ? -1 : 16;  // DIBBITBLT; 12 words: no bitmap, a pattern fill
    case 0x0B41: return RecordBytes == 28 ? -1 : 20;  // DIBSTRETCHBLT; likewise at 14 words
    case 0x0F43: return 22;                           // STRETCHDIB
    case 0x0D33: return 18;                           // SETDIBTODEV
    case 0x0142: return 4;                            // DIBCREATEPATTERNBRUSH
    default: return -1;
  }
}

// The pixels a run-length coded bitmap states beyond what its data can
// paint (0 for any other bitmap, and for one whose header does not fit its
// record, which libwmf refuses by itself). Info is where its header starts,
// End the end of its record.
int64_t UnpaintedRlePixels(const std::vector<uint8_t>& D, size_t Info, size_t End) {
  if (End < Info || End - Info < 40) return 0;
  const uint64_t header = Le32(D, Info), compression = Le32(D, Info + 16);
  if (header < 40 || header > End - Info || (compression != 1 && compression != 2)) return 0;
  const int64_t stated = std::abs(int64_t(LeS32(D, Info + 4))) * std::abs(int64_t(LeS32(D, Info + 8)));
  const int64_t paintable = int64_t(End - Info - header) * kRlePixelsPerByte;
  return std::max<int64_t>(0, stated - paintable);
}

// Where the pixels of the bitmap of a bitmap record (the record from At to
// End of D, the bitmap's header at Info) start, past its header and its
// colour table (places of the palette where the record says so, colours
// otherwise); 0 when they start past the record.
size_t PixelsAt(const std::vector<uint8_t>& D, size_t At, size_t Info, size_t End) {
  if (End < Info || End - Info < 40) return 0;
  const uint64_t header = Le32(D, Info), compression = Le32(D, Info + 16), used = Le32(D, Info + 32);
  const int bits = Le16(D, Info + 14);
  // Where the record says how its colour table colours: DIB_PAL_COLORS (1)
  // for places of the palette.
  const uint16_t func = Le16(D, At + 4);
  const size_t usage = func == 0x0F43 ? At + 10 : func == 0x0D33 ? At + 6 : func == 0x0142 ? At + 8 : 0;
  const bool indices = usage != 0 && Le16(D, usage) == 1;
  const uint64_t colours = bits <= 8 && used == 0 ? uint64_t(1) << bits : used;
  if (header < 40 || header > End - Info || colours > End - Info) return 0;
  const uint64_t pixels = Info + header + (compression == 3 && header == 40 ? 12 : 0) + colours * (indices ? 2 : 4);
  return pixels <= End ? size_t(pixels) : 0;
}

// A bitmap whose run-length coded data (RLE8 when Bits is 8, RLE4 when 4)
// lies from At to End of D, Rows rows high: where the end of a line that
// closes its last row stands, or npos. The platform ends the bitmap there,
// as at its end mark; libwmf takes the bitmap for corrupt and stops
// drawing, so it gets the end mark in its place.
size_t EndOfLastRow(const std::vector<uint8_t>& D, size_t At, size_t End, int Bits, int64_t Rows) {
  int64_t row = 0;
  while (At < End && End - At >= 2) {
    const uint8_t count = D[At], code = D[At + 1];
    if (count > 0) {
      At += 2;  // a run
    } else if (code == 0) {
      if (++row >= Rows) return At;
      At += 2;
    } else if (code == 1) {
      return std::string::npos;  // the end mark
    } else if (code == 2) {
      if (End - At < 4) break;
      row += D[At + 3];
      At += 4;
    } else {
      // Pixels as they stand, padded to a whole word.
      const size_t bytes = Bits == 8 ? code : (size_t(code) + 1) / 2;
      At += 2 + (bytes + 1) / 2 * 2;
    }
  }
  return std::string::npos;
}

// The orientation of the device's axes against the records' coordinates,
// as the mapping mode and the signs of the window and viewport extents set
// it: -1 along an axis that runs the other way.
struct TAxes {
  int Mode = 1;  // MM_TEXT
  int WinX = 1, WinY = 1, ViewX = 1, ViewY = 1;
  int X() const { return Mode == 7 || Mode == 8 ? WinX * ViewX : 1; }
  int Y() const { return Mode == 7 || Mode == 8 ? WinY * ViewY : Mode >= 2 && Mode <= 6 ? -1 : 1; }
  // Follows the record Func, Words words of parameters at P of D.
  void Follow(uint16_t Func, const std::vector<uint8_t>& D, size_t P, uint64_t Words) {
    auto sign = [](int32_t V, int Was) { return V > 0 ? 1 : V < 0 ? -1 : Was; };
    if (Func == 0x0103 && Words >= 1 && Le16(D, P) >= 1 && Le16(D, P) <= 8) Mode = Le16(D, P);
    if ((Func == 0x020C || Func == 0x020E) && Words >= 2) {
      int& y = Func == 0x020C ? WinY : ViewY;
      int& x = Func == 0x020C ? WinX : ViewX;
      y = sign(LeS16(D, P), y);
      x = sign(LeS16(D, P + 2), x);
    }
    if ((Func == 0x0410 || Func == 0x0412) && Words >= 4) {
      // Scaled by numerator over denominator: y's, then x's.
      int& y = Func == 0x0410 ? WinY : ViewY;
      int& x = Func == 0x0410 ? WinX : ViewX;
      y *= sign(LeS16(D, P + 2), 1) * sign(LeS16(D, P), 1);
      x *= sign(LeS16(D, P + 6), 1) * sign(LeS16(D, P + 4), 1);
    }
  }
};

// Mirrors the rows (Vertical) or the columns of an uncompressed bitmap of
// W x Rows pixels of Bits bits, coded from At of D.
void MirrorPixels(std::vector<uint8_t>& D, size_t At, int64_t W, int64_t Rows, int Bits, bool Vertical) {
  const size_t rowBytes = size_t((W * Bits + 31) / 32 * 4);
  uint8_t* pixels = D.data() + At;
  if (Vertical) {
    for (int64_t r = 0; r < Rows / 2; ++r)
      std::swap_ranges(pixels + rowBytes * size_t(r), pixels + rowBytes * size_t(r + 1),
                       pixels + rowBytes * size_t(Rows - 1 - r));
    return;
  }
  std::vector<uint8_t> values(static_cast<size_t>(W));
  for (int64_t r = 0; r < Rows; ++r) {
    uint8_t* row = pixels + rowBytes * size_t(r);
    if (Bits >= 8) {
      const size_t unit = size_t(Bits / 8);
      for (int64_t a = 0, b = W - 1; a < b; ++a, --b)
        std::swap_ranges(row + unit * size_t(a), row + unit * size_t(a + 1), row + unit * size_t(b));
      continue;
    }
    // Pixels of 1 or 4 bits, the leftmost in the high bits of a byte.
    const int perByte = 8 / Bits, mask = (1 << Bits) - 1;
    for (int64_t x = 0; x < W; ++x)
      values[size_t(x)] = uint8_t(row[x / perByte] >> (8 - Bits * (1 + x % perByte)) & mask);
    for (int64_t x = 0; x < W; ++x) {
      const int shift = 8 - Bits * int(1 + x % perByte);
      uint8_t& byte = row[x / perByte];
      byte = uint8_t((byte & ~(mask << shift)) | values[size_t(W - 1 - x)] << shift);
    }
  }
}

// A STRETCHDIB or DIBSTRETCHBLT record (Length bytes from At of D, its
// bitmap's header at Info) as libwmf draws it as the platform does. The
// platform mirrors the bitmap along an axis where its destination and its
// source extents differ in sign; libwmf places it from its destination's
// corner on, down and to the right, whatever the signs, and sized a
// mirrored one far past its place (and its scan, which sizes the drawing,
// with it). It gets the destination's upper left corner, extents that
// count from there, and the bitmap's pixels mirrored wherever the platform
// mirrors them. False (Out untouched) when the record needs none of it;
// when its bitmap is not of uncompressed pixels that fit the record; and
// under a mapping whose axes run against the device's, where libwmf places
// bitmaps off whatever their extents.
bool Unmirrored(const std::vector<uint8_t>& D, size_t At, size_t Length, size_t Info, const TAxes& Axes,
                std::vector<uint8_t>& Out) {
  // The source's height and width, its corner, then the destination's.
  const size_t q = At + 6 + (Le16(D, At + 4) == 0x0F43 ? 6 : 4), end = At + Length;
  struct TAxis {
    size_t SrcAt, SrcExtAt, DstAt, DstExtAt;
    int32_t Src = 0, SrcExt = 0, Dst = 0, DstExt = 0;
    bool Mirror = false;
  } axes[2] = {{q + 6, q + 2, q + 14, q + 10}, {q + 4, q, q + 12, q + 8}};
  if (Axes.X() < 0 || Axes.Y() < 0) return false;
  bool change = false;
  for (TAxis& a : axes) {
    a.Src = LeS16(D, a.SrcAt);
    a.SrcExt = LeS16(D, a.SrcExtAt);
    a.Dst = LeS16(D, a.DstAt);
    a.DstExt = LeS16(D, a.DstExtAt);
    a.Mirror = (a.DstExt < 0) != (a.SrcExt < 0);
    if (a.SrcExt < 0) {
      a.Src += a.SrcExt;
      a.SrcExt = -a.SrcExt;
    }
    if (a.DstExt < 0) {
      a.Dst += a.DstExt;
      a.DstExt = -a.DstExt;
    }
    change = change || a.Mirror || a.Dst != LeS16(D, a.DstAt) || a.DstExt != LeS16(D, a.DstExtAt) ||
             a.SrcExt != LeS16(D, a.SrcExtAt);
  }
  if (!change || end - Info < 40) return false;
  // An uncompressed bitmap (its colours as masks or by a table) whose rows
  // lie inside the record.
  const uint64_t compression = Le32(D, Info + 16);
  const int64_t w = LeS32(D, Info + 4), rows = std::abs(int64_t(LeS32(D, Info + 8)));
  const int bits = Le16(D, Info + 14);
  const size_t pixelsAt = PixelsAt(D, At, Info, end);
  if (pixelsAt == 0 || w <= 0 || rows == 0 || (compression != 0 && compression != 3) ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return false;
  const uint64_t rowBytes = uint64_t((w * bits + 31) / 32 * 4);
  if (rows > int64_t((end - pixelsAt) / rowBytes)) return false;
  const int32_t size[2] = {int32_t(std::min<int64_t>(w, INT32_MAX)), int32_t(std::min<int64_t>(rows, INT32_MAX))};
  for (int i = 0; i < 2; ++i) {
    TAxis& a = axes[i];
    if (a.Mirror) a.Src = size[i] - a.Src - a.SrcExt;
    for (int32_t v : {a.Src, a.SrcExt, a.Dst, a.DstExt})
      if (v < INT16_MIN || v > INT16_MAX) return false;
  }
  Out.assign(D.begin() + long(At), D.begin() + long(end));
  for (int i = 0; i < 2; ++i) {
    const TAxis& a = axes[i];
    for (const auto& [to, v] : {std::pair{a.SrcAt, a.Src}, std::pair{a.SrcExtAt, a.SrcExt}, std::pair{a.DstAt, a.Dst},
                                std::pair{a.DstExtAt, a.DstExt}}) {
      Out[to - At] = uint8_t(v);
      Out[to - At + 1] = uint8_t(uint32_t(v) >> 8);
    }
    if (a.Mirror) MirrorPixels(Out, size_t(pixelsAt - At), w, rows, bits, i == 1);
  }
  return true;
}

// The records of a Windows metafile as libwmf gets them: bounded so that
// none costs it more than its own bytes are worth, and put as it draws
// them as the platform does where it would draw them otherwise.
//
// Saved states: libwmf copies its whole state at each save and keeps the
// copies in the list it looks through at every free, so a deep stack costs
// it the square of its depth (40,000 nested saves took four seconds a
// pass). Its stack is counted as libwmf keeps it, which is not the
// platform's way: libwmf goes back one state at each restore, whatever its
// count. Saves that would take it past kMaxSavedStates are left out, with
// the restores that would take them back off; so are restores with nothing
// saved, which stop libwmf's drawing where the platform goes on. Drawings
// that nest fewer states than the bound go to libwmf as they are.
//
// Clip rectangles past kMaxClipRecords are left out too, and so are the
// records of run-length coded bitmaps that state far more pixels than their
// data can paint, once the file's allowance for that is spent (a pattern
// brush left out is one the platform could not make: it takes no place in
// the object table).
//
// A run-length coded bitmap whose last row closes with the end of a line
// gets the end mark there (EndOfLastRow), and a bitmap stretched mirrored
// its corner, extents and pixels as libwmf places them right (Unmirrored).
//
// False (Out untouched) when nothing changes; the records were checked at
// loading.
bool BoundedRecords(const std::vector<uint8_t>& D, std::vector<uint8_t>& Out) {
  const size_t base = D.size() >= 22 && Le32(D, 0) == kPlaceableKey ? 22 : 0;
  if (D.size() < base + 18) return false;
  const uint64_t bytes = D.size() - base;
  // How deep libwmf's stack of saved states would stand, were every record
  // played.
  int64_t depth = 0;
  size_t clips = 0;
  int64_t unpainted = kUnpaintedRlePixels;
  TAxes axes;
  std::vector<TAxes> savedAxes;
  // What changes: the bytes from an offset, so many of them, become others
  // (none for a record left out).
  struct TEdit {
    size_t At, Length;
    std::vector<uint8_t> With;
  };
  std::vector<TEdit> edits;
  for (uint64_t r = uint64_t(Le16(D, base + 2)) * 2; bytes - r >= 6;) {
    const size_t at = size_t(base + r);
    const uint64_t length = uint64_t(Le32(D, at)) * 2;
    const uint16_t func = Le16(D, at + 4);
    if (func == 0 || length < 6 || length > bytes - r) break;
    const int64_t bitmap = BitmapParameterOffset(func, length);
    axes.Follow(func, D, at + 6, (length - 6) / 2);
    SaveOrRestore(func, length >= 8 ? LeS16(D, at + 6) : 0, axes, savedAxes);
    if (func == 0x001E) {
      if (++depth > int64_t(kMaxSavedStates)) edits.push_back({at, size_t(length), {}});
    } else if (func == 0x0127) {
      if (depth == 0 || depth > int64_t(kMaxSavedStates)) edits.push_back({at, size_t(length), {}});
      depth = std::max<int64_t>(0, depth - 1);
    } else if (func == 0x0415 || func == 0x0416) {
      if (++clips > kMaxClipRecords) edits.push_back({at, size_t(length), {}});
    } else if (bitmap >= 0 && uint64_t(bitmap) + 6 < length) {
      const size_t info = at + 6 + size_t(bitmap), end = size_t(at + length);
      const int64_t excess = UnpaintedRlePixels(D, info, end);
      std::vector<uint8_t> record;
      if (excess > unpainted) {
        edits.push_back({at, size_t(length), {}});
        r += length;
        continue;
      }
      unpainted -= excess;
      if ((func == 0x0F43 || func == 0x0B41) && Unmirrored(D, at, size_t(length), info, axes, record)) {
        edits.push_back({at, size_t(length), std::move(record)});
      } else if (const size_t pixels = PixelsAt(D, at, info, end);
                 pixels != 0 && (Le32(D, info + 16) == 1 || Le32(D, info + 16) == 2)) {
        const size_t mark = EndOfLastRow(D, pixels, end, Le32(D, info + 16) == 1 ? 8 : 4,
                                         std::abs(int64_t(LeS32(D, info + 8))));
        if (mark != std::string::npos) edits.push_back({mark + 1, 1, {1}});
      }
    }
    r += length;
  }
  if (edits.empty()) return false;
  Out.clear();
  Out.reserve(D.size());
  size_t from = 0;
  for (const TEdit& e : edits) {
    Out.insert(Out.end(), D.begin() + long(from), D.begin() + long(e.At));
    Out.insert(Out.end(), e.With.begin(), e.With.end());
    from = e.At + e.Length;
  }
  Out.insert(Out.end(), D.begin() + long(from), D.end());
  // The header's size of the metafile in words.
  Put32(Out, base + 6, uint32_t((Out.size() - base) / 2));
  return true;
}

// libwmf keeps every block it allocates in one list and looks through the
// whole list to free or grow any block, so its time grows with the blocks it
// holds times the blocks it frees; and some records leave blocks behind until
// the instance is destroyed (a font deleted, a polypolygon scanned, a clip
// rectangle), so a file of many of them takes the square of its length. The
// meter counts that work, the entries the list holds at each free or growth:
// once past its limit, allocations fail and playing stops, which the library
// reports as an error.
struct TWmfMeter {
  int64_t Live = 0, Work = 0, Limit = 0;
  bool Over() const { return Work > Limit; }
};

void* MeterMalloc(void* Context, size_t Size) {
  auto* m = static_cast<TWmfMeter*>(Context);
  if (m->Over()) return nullptr;
  ++m->Live;
  return std::malloc(Size);
}
void* MeterRealloc(void* Context, void* Block, size_t Size) {
  auto* m = static_cast<TWmfMeter*>(Context);
  m->Work += m->Live;
  if (m->Over()) return nullptr;
  if (!Block) ++m->Live;
  return std::realloc(Block, Size);
}
void MeterFree(void* Context, void* Block) {
  auto* m = static_cast<TWmfMeter*>(Context);
  m->Work += m->Live;
  if (Block) --m->Live;
  std::free(Block);
}
// Asked before each record is played: non-zero stops.
int MeterStatus(void* Context, float) { return static_cast<TWmfMeter*>(Context)->Over() ? 1 : 0; }

// A library instance over Data, metered by Meter (which outlives it), or
// nullptr. The library makes none without an output function, so each has
// the SVG one, whether it draws or only scans.
wmfAPI* OpenWmf(const TWmf& Wm, std::vector<uint8_t>& Data, TWmfMeter& Meter) {
  Meter = {};
  Meter.Limit = TMetafile::MaxLibraryWork;
  wmfAPI* api = nullptr;
  wmfAPI_Options o{};
  o.function = Wm.wmf_svg_function;
  o.context = &Meter;
  o.malloc = MeterMalloc;
  o.realloc = MeterRealloc;
  o.free = MeterFree;
  const unsigned long flags =
      WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (Wm.wmf_api_create(&api, flags, &o) != wmf_E_None) {
    if (api) Wm.wmf_api_destroy(api);
    return nullptr;
  }
  Wm.wmf_status_function(api, &Meter, MeterStatus);
  if (Wm.wmf_mem_open(api, Data.data(), long(Data.size())) != wmf_E_None) {
    Wm.wmf_api_destroy(api);
    return nullptr;
  }
  return api;
}

void CloseWmf(const TWmf& Wm, wmfAPI* Api) {
  Wm.wmf_mem_close(Api);
  Wm.wmf_api_destroy(Api);
}

// The size libwmf finds for a Windows metafile without the placeable header.
bool WmfDisplaySize(std::vector<uint8_t>& Data, int32_t& W, int32_t& H) {
  const TWmf* lib = LoadWmf();
  if (!lib) return false;
  TWmfMeter meter;
  wmfAPI* api = OpenWmf(*lib, Data, meter);
  if (!api) return false;
  wmfD_Rect box;
  unsigned int w = 0, h = 0;
  const bool ok = lib->wmf_scan(api, 0, &box) == wmf_E_None && !meter.Over() &&
                  lib->wmf_display_size(api, &w, &h, TMetafile::ScreenDpi, TMetafile::ScreenDpi) == wmf_E_None &&
                  w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX;
  if (ok) {
    W = int32_t(w);
    H = int32_t(h);
  }
  CloseWmf(*lib, api);
  return ok;
}

// Records that set a state or make an object and paint nothing; drawing
// starts at the first record that is none of these.
bool PaintsNothing(uint16_t Func) {
  switch (Func) {
    case 0x001E: case 0x0127:                                                // save and restore the state
    case 0x0102: case 0x0103: case 0x0104: case 0x0105: case 0x0106:         // modes
    case 0x0107: case 0x0108: case 0x0149:
    case 0x0201: case 0x0209: case 0x020A: case 0x012E: case 0x0231:         // colours, text settings
    case 0x020B: case 0x020C: case 0x020D: case 0x020E: case 0x020F:         // window and viewport
    case 0x0211: case 0x0410: case 0x0412:
    case 0x0220: case 0x012C: case 0x0415: case 0x0416:                      // clipping
    case 0x0035: case 0x0037: case 0x0139: case 0x0234: case 0x0436:         // palettes
    case 0x00F7: case 0x01F9: case 0x0142: case 0x02FA: case 0x02FB:         // objects
    case 0x02FC: case 0x06FF: case 0x012D: case 0x01F0: case 0x0626:
      return true;
    default:
      return false;
  }
}

// Records that move the mapping from the records' coordinates to the
// library's device space.
bool MovesMapping(uint16_t Func) {
  switch (Func) {
    case 0x001E: case 0x0127: case 0x0103: case 0x020B: case 0x020C:
    case 0x020D: case 0x020E: case 0x020F: case 0x0211: case 0x0410: case 0x0412:
      return true;
    default:
      return false;
  }
}

// The box the library's scan gives for the records of a metafile.
bool ScanBox(std::vector<uint8_t>& Data, wmfD_Rect& Box) {
  const TWmf* lib = LoadWmf();
  if (!lib) return false;
  TWmfMeter meter;
  wmfAPI* api = OpenWmf(*lib, Data, meter);
  if (!api) return false;
  const bool ok = lib->wmf_scan(api, 0, &Box) == wmf_E_None && !meter.Over();
  CloseWmf(*lib, api);
  return ok;
}

// A placeable metafile's picture is its frame, whatever viewport its records
// set. In the isotropic and anisotropic modes the records' window fills it,
// as the programs that place such files play them; in the other modes the
// frame spans its own size in the records' units from the window's origin
// (the frame's corner while the records set none). Page receives that
// rectangle in the library's device space, which depends on the mapping
// records in ways of the library's own (a window on its default viewport,
// units in points, MM_TEXT one to one): so the library itself maps it, from
// a copy of the mapping records met before the drawing starts followed by
// a polygon over the rectangle. False for any other metafile.
bool PlaceablePage(const std::vector<uint8_t>& D, wmfD_Rect& Page) {
  constexpr size_t base = 22;
  if (D.size() < base + 18 || Le32(D, 0) != kPlaceableKey) return false;
  const int32_t frameW = int32_t(LeS16(D, 10)) - LeS16(D, 6), frameH = int32_t(LeS16(D, 12)) - LeS16(D, 8);
  if (frameW <= 0 || frameH <= 0) return false;
  // Wide enough that no run of offsets and scalings overflows; only a
  // rectangle within the records' 16-bit coordinates is taken in the end.
  struct TState {
    int Mode = 0;
    int64_t OrgX = 0, OrgY = 0, ExtX = 0, ExtY = 0;
    void Clamp() {
      for (int64_t* v : {&OrgX, &OrgY, &ExtX, &ExtY}) *v = std::clamp<int64_t>(*v, INT32_MIN, INT32_MAX);
    }
  };
  TState state;
  state.OrgX = LeS16(D, 6);
  state.OrgY = LeS16(D, 8);
  std::vector<TState> saved;
  std::vector<uint8_t> setup;
  uint32_t largest = 12;  // in words: the polygon below
  const uint64_t bytes = D.size() - base;
  // The records were checked at loading.
  for (uint64_t at = uint64_t(Le16(D, base + 2)) * 2; bytes - at >= 6;) {
    const uint64_t length = uint64_t(Le32(D, size_t(base + at))) * 2;
    const uint16_t func = Le16(D, size_t(base + at + 4));
    if (func == 0 || length < 6 || length > bytes - at || !PaintsNothing(func)) break;
    const size_t p = size_t(base + at + 6);
    const uint64_t words = (length - 6) / 2;
    auto word = [&](uint64_t I) { return int32_t(LeS16(D, size_t(p + 2 * I))); };
    if (func == 0x0103 && words >= 1) state.Mode = word(0);
    if (func == 0x020B && words >= 2) {
      state.OrgY = word(0);
      state.OrgX = word(1);
    }
    if (func == 0x020C && words >= 2) {
      state.ExtY = word(0);
      state.ExtX = word(1);
    }
    if (func == 0x020F && words >= 2) {
      state.OrgY += word(0);
      state.OrgX += word(1);
    }
    if (func == 0x0410 && words >= 4 && word(0) != 0 && word(2) != 0) {
      state.ExtY = state.ExtY * word(1) / word(0);
      state.ExtX = state.ExtX * word(3) / word(2);
    }
    state.Clamp();
    SaveOrRestore(func, words >= 1 ? word(0) : 0, state, saved);
    if (MovesMapping(func)) {
      setup.insert(setup.end(), D.begin() + long(base + at), D.begin() + long(base + at + length));
      largest = std::max(largest, uint32_t(length / 2));
    }
    at += length;
  }
  const bool window = (state.Mode == 7 || state.Mode == 8) && state.ExtX != 0 && state.ExtY != 0;
  const int64_t x0 = state.OrgX, y0 = state.OrgY;
  const int64_t x1 = x0 + (window ? state.ExtX : frameW), y1 = y0 + (window ? state.ExtY : frameH);
  for (int64_t v : {x0, y0, x1, y1})
    if (v < INT16_MIN || v > INT16_MAX) return false;

  std::vector<uint8_t> probe(D.begin(), D.begin() + long(base));
  auto put16 = [&](int32_t V) {
    probe.push_back(uint8_t(V));
    probe.push_back(uint8_t(V >> 8));
  };
  auto put32 = [&](uint32_t V) {
    put16(int32_t(V & 0xFFFF));
    put16(int32_t(V >> 16));
  };
  auto record = [&](uint16_t Func, std::initializer_list<int32_t> Words) {
    put32(uint32_t(3 + Words.size()));
    put16(Func);
    for (int32_t w : Words) put16(w);
  };
  // The header (its size in words filled in below): one object, and the
  // largest record, the polygon's or a mapping record's as the file gives
  // it (padded past its parameters, as some are). The probe passes the
  // checks every file passes before the library sees it.
  put16(1);
  put16(9);
  put16(0x300);
  put32(0);
  put16(1);
  put32(largest);
  put16(0);
  probe.insert(probe.end(), setup.begin(), setup.end());
  // A null pen, so that the polygon's box is its points'.
  record(0x02FA, {5, 0, 0, 0, 0});
  record(0x012D, {0});
  record(0x0324, {4, int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y0), int32_t(x1), int32_t(y1), int32_t(x0),
                  int32_t(y1)});
  record(0x0000, {});
  const uint32_t words = uint32_t((probe.size() - base) / 2);
  for (int i = 0; i < 4; ++i) probe[base + 6 + size_t(i)] = uint8_t(words >> (8 * i));
  wmfD_Rect box;
  if (!WmfFits(probe, base) || !ScanBox(probe, box)) return false;
  // The scan widens a polygon by half a unit of the records' coordinates,
  // taken along x, on every side.
  const float pad = (box.BR.x - box.TL.x) / float(2 * (std::abs(x1 - x0) + 1));
  Page.TL.x = box.TL.x + pad;
  Page.TL.y = box.TL.y + pad;
  Page.BR.x = box.BR.x - pad;
  Page.BR.y = box.BR.y - pad;
  return Page.BR.x > Page.TL.x && Page.BR.y > Page.TL.y;
}

// Whether what the records paint (Content) runs past Page, drawn at Width x
// Height pixels, so far that the frame cannot be the drawing's: more than a
// twentieth of the page, or three pixels, on either axis. The picture is
// the frame, as the platform plays a placeable metafile into it and cuts
// what lies outside: half of a wide pen along the frame's edge, or a shape
// that overshoots it a little, is cut there, where the reference renderer,
// which fits whatever the records paint into its picture, shrinks the whole
// drawing to keep it. Only a drawing well past its frame (a header that
// describes some other picture) is fitted whole.
bool RunsPast(const wmfD_Rect& Content, const wmfD_Rect& Page, int32_t Width, int32_t Height) {
  const float w = Page.BR.x - Page.TL.x, h = Page.BR.y - Page.TL.y;
  const float mx = std::max(w / 20, w * 3 / float(Width)), my = std::max(h / 20, h * 3 / float(Height));
  return Content.TL.x < Page.TL.x - mx || Content.BR.x > Page.BR.x + mx || Content.TL.y < Page.TL.y - my ||
         Content.BR.y > Page.BR.y + my;
}

// The records as SVG of Width x Height pixels; false when the library
// failed. An empty answer means nothing to draw.
bool WmfToSvg(std::vector<uint8_t>& Data, int32_t Width, int32_t Height, std::string& Svg) {
  const TWmf* lib = LoadWmf();
  if (!lib) return false;
  const TWmf& wm = *lib;
  TWmfMeter meter;
  wmfAPI* api = OpenWmf(wm, Data, meter);
  if (!api) return false;
  bool ok = false;
  wmfD_Rect content;
  unsigned int w = 0, h = 0;
  if (wm.wmf_scan(api, 0, &content) == wmf_E_None && wm.wmf_display_size(api, &w, &h, 72, 72) == wmf_E_None) {
    // A placeable metafile maps its frame onto the picture, not only the
    // part its records paint. A drawing that runs past its frame shows
    // whole, fitted into the picture, as the reference renderer shows every
    // drawing; so does a metafile without a frame, whose size is that of
    // its drawing.
    wmfD_Rect page;
    const bool painted = content.BR.x > content.TL.x && content.BR.y > content.TL.y;
    if (PlaceablePage(Data, page)) {
      if (painted && RunsPast(content, page, Width, Height)) page = content;
    } else if (painted && Le32(Data, 0) != kPlaceableKey) {
      page = content;
    } else {
      page.TL.x = 0;
      page.TL.y = 0;
      page.BR.x = float(w);
      page.BR.y = float(h);
    }
    wmf_svg_t* svg = WMF_SVG_GetData(api);
    svg->out = wm.wmf_stream_create(api, nullptr);
    svg->bbox = page;
    svg->width = unsigned(Width);
    svg->height = unsigned(Height);
    // Bitmaps go into the SVG as inline PNG images (ImagesInPlace).
    svg->flags |= WMF_SVG_INLINE_IMAGES;
    const bool played = svg->out && wm.wmf_play(api, 0, &page) == wmf_E_None;
    char* text = nullptr;
    unsigned long length = 0;
    if (svg->out) wm.wmf_stream_destroy(api, svg->out, &text, &length);
    // The text belongs to the library's allocator, freed with the API.
    if (text && length) Svg.assign(text, length);
    ok = (played || w == 0 || h == 0) && !meter.Over();
  }
  CloseWmf(wm, api);
  return ok;
}

// The object table as the records fill it: a new object takes the lowest
// free place. Each place holds the kind of its object (the caller's).
class TObjectTable {
 public:
  explicit TObjectTable(uint16_t Size) : FKinds(Size, 0) {
    for (uint16_t i = 0; i < Size; ++i) FFree.insert(FFree.end(), i);
  }
  // Follows the record Func (its parameters, Words of them, at Params of
  // D), whose object, when it makes one, is of Kind; the place it takes, or
  // -1.
  int Follow(uint16_t Func, const std::vector<uint8_t>& D, size_t Params, uint64_t Words, int Kind) {
    if (Func == 0x01F0 && Words >= 1 && Le16(D, Params) < FKinds.size()) FFree.insert(Le16(D, Params));
    if (!MakesObject(Func) || FFree.empty()) return -1;
    const uint16_t place = *FFree.begin();
    FKinds[place] = Kind;
    FFree.erase(FFree.begin());
    return place;
  }
  // The kind of the object at I; Missing for a free place or none.
  int KindAt(uint16_t I, int Missing) const { return I < FKinds.size() && !FFree.count(I) ? FKinds[I] : Missing; }
  static bool MakesObject(uint16_t Func) {
    switch (Func) {
      case 0x00F7: case 0x01F9: case 0x02FA: case 0x02FB: case 0x02FC: case 0x0142: case 0x06FF: return true;
      default: return false;
    }
  }
  static bool MakesBrush(uint16_t Func) { return Func == 0x02FC || Func == 0x01F9 || Func == 0x0142; }

 private:
  std::vector<int> FKinds;
  std::set<uint16_t> FFree;
};

// Records that fill with the brush chosen: shapes, flood fills, a pattern
// block and a painted region.
bool FillsWithBrush(uint16_t Func) {
  switch (Func) {
    case 0x041B: case 0x061C: case 0x0418: case 0x0324: case 0x0538:  // rectangles, ellipse, polygons
    case 0x081A: case 0x0830: case 0x0419: case 0x0548: case 0x061D:  // pie, chord, flood fills, pattern block
    case 0x012B:                                                      // painted region
      return true;
    default:
      return false;
  }
}

// How many of a record's first words name places of the object table.
int ObjectWords(uint16_t Func) {
  switch (Func) {
    case 0x012D: case 0x01F0: case 0x0234: case 0x012C: case 0x012A: case 0x012B: return 1;  // select, delete, regions
    case 0x0228: case 0x0429: return 2;  // fill and frame a region: the region's place, the brush's
    default: return 0;
  }
}

// Records that draw with the pen chosen: lines and the outlines of shapes.
bool DrawsWithPen(uint16_t Func) {
  switch (Func) {
    case 0x0213: case 0x0325: case 0x041B: case 0x061C: case 0x0418:  // line, polyline, rectangles, ellipse
    case 0x0324: case 0x0538: case 0x0817: case 0x081A: case 0x0830:  // polygons, arc, pie, chord
      return true;
    default:
      return false;
  }
}

// Records that write text in the font chosen.
bool WritesText(uint16_t Func) { return Func == 0x0521 || Func == 0x0A32; }

// The objects the platform draws with are the ones the records chose last,
// and at first a white brush and a black pen one device pixel wide. libwmf
// differs: it starts with a hollow brush (a shape drawn before the records
// choose one was left unfilled, as wmf2gd leaves it) and a pen whose width
// grows with the picture, and it chooses each brush, pen and font as it
// makes it (a shape drawn between the making of one and the choice of
// another took the one made).
//
// Where the records fill with a brush libwmf would not fill with, it gets
// them with the platform's brush chosen again right after the making of the
// other. A pen or font whose making would change what libwmf draws with
// before the records choose one of its kind is made between a save and a
// restore of the state, which keep the one chosen. When the first brush
// fills, a white brush is made and chosen before the records; when the
// first pen draws, a black pen of width 0 (which the drawing makes one
// device pixel wide): they take the first places of the object table, and
// every object of the records the place after its own. Records that draw
// with the objects the platform draws with go as they are.
void ObjectsAsChosen(std::vector<uint8_t>& D) {
  const size_t base = D.size() >= 22 && Le32(D, 0) == kPlaceableKey ? 22 : 0;
  if (D.size() < base + 18) return;
  const uint64_t bytes = D.size() - base;
  const uint16_t objects = Le16(D, base + 10);
  if (objects >= 0xFFFE) return;
  // The kinds of objects the walk tells apart.
  enum { kOther, kBrush, kPen, kFont };
  auto kindMade = [](uint16_t Func) {
    return TObjectTable::MakesBrush(Func) ? kBrush : Func == 0x02FA ? kPen : Func == 0x02FB ? kFont : kOther;
  };
  // The brush each chooses (a place of the object table; -1 the first
  // brush), the end of the record that made libwmf's brush differ, and the
  // platform's pen.
  struct TChosen {
    int Platform = -1, Library = -1;
    size_t Parted = 0;
    int Pen = -1;
  };
  TChosen chosen;
  std::vector<TChosen> saved;
  std::map<size_t, int> chooseAgain;  // after the record ending there, the brush at that place (-1 the first)
  // The pens and the fonts made (where their records start) since the
  // records last chose one of the kind, and the ones made between a save
  // and a restore.
  std::vector<size_t> madeSince[2];
  std::set<size_t> keepChosen;
  bool white = false, black = false;  // the first brush fills; the first pen draws
  TObjectTable table(objects);
  const uint64_t start = uint64_t(Le16(D, base + 2)) * 2;
  for (uint64_t r = start; bytes - r >= 6;) {
    const size_t at = size_t(base + r);
    const uint64_t length = uint64_t(Le32(D, at)) * 2;
    const uint16_t func = Le16(D, at + 4);
    if (func == 0 || length < 6 || length > bytes - r) break;
    const uint64_t words = (length - 6) / 2;
    const int kind = kindMade(func);
    const int made = table.Follow(func, D, at + 6, words, kind);
    if (kind == kBrush && made >= 0) {
      chosen.Library = made;
      chosen.Parted = size_t(at + length);
    }
    if ((kind == kPen || kind == kFont) && made >= 0) madeSince[kind - kPen].push_back(at);
    if (func == 0x012D && words >= 1) {
      const uint16_t place = Le16(D, at + 6);
      const int of = table.KindAt(place, kOther);
      if (of == kBrush) chosen.Platform = chosen.Library = place;
      if (of == kPen) chosen.Pen = place;
      if (of == kPen || of == kFont) madeSince[of - kPen].clear();
    }
    SaveOrRestore(func, words >= 1 ? LeS16(D, at + 6) : 0, chosen, saved);
    if (FillsWithBrush(func)) {
      if (chosen.Library != chosen.Platform) chooseAgain[chosen.Parted] = chosen.Platform;
      chosen.Library = chosen.Platform;
      white = white || chosen.Platform < 0;
    }
    for (int k : {kPen, kFont}) {
      if (k == kPen ? !DrawsWithPen(func) : !WritesText(func)) continue;
      keepChosen.insert(madeSince[k - kPen].begin(), madeSince[k - kPen].end());
      madeSince[k - kPen].clear();
    }
    black = black || (DrawsWithPen(func) && chosen.Pen < 0);
    r += length;
  }
  if (!white && !black && chooseAgain.empty() && keepChosen.empty()) return;
  std::vector<uint8_t> out(D.begin(), D.begin() + long(base + start));
  out.reserve(D.size() + 36 + chooseAgain.size() * 8 + keepChosen.size() * 14);
  const uint16_t shift = uint16_t(white + black);
  auto add = [&](std::initializer_list<uint8_t> Record) { out.insert(out.end(), Record); };
  auto choose = [&](int Place) {
    const uint16_t i = Place < 0 ? 0 : uint16_t(Place + shift);
    add({4, 0, 0, 0, 0x2D, 0x01, uint8_t(i), uint8_t(i >> 8)});
  };
  if (white) {
    add({7, 0, 0, 0, 0xFC, 0x02, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0});  // a solid white brush
    choose(-1);
  }
  if (black) {
    add({8, 0, 0, 0, 0xFA, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // a solid black pen of width 0
    add({4, 0, 0, 0, 0x2D, 0x01, uint8_t(white), 0});
  }
  for (uint64_t r = start; r < bytes;) {
    const size_t at = size_t(base + r);
    const uint64_t length = bytes - r >= 6 ? uint64_t(Le32(D, at)) * 2 : 0;
    const uint16_t func = length ? Le16(D, at + 4) : 0;
    if (func == 0 || length < 6 || length > bytes - r) {
      out.insert(out.end(), D.begin() + long(at), D.end());  // the end record, and what follows it
      break;
    }
    const bool keep = keepChosen.count(at) > 0;
    if (keep) add({3, 0, 0, 0, 0x1E, 0x00});  // save the state
    const size_t from = out.size();
    out.insert(out.end(), D.begin() + long(at), D.begin() + long(at + length));
    for (int i = 0; shift && i < ObjectWords(func) && uint64_t(6 + 2 * i + 2) <= length; ++i) {
      const size_t w = from + 6 + 2 * size_t(i);
      const uint16_t place = Le16(out, w);
      if (place < objects) {
        out[w] = uint8_t(place + shift);
        out[w + 1] = uint8_t((place + shift) >> 8);
      }
    }
    if (keep) add({4, 0, 0, 0, 0x27, 0x01, 0xFF, 0xFF});  // and restore it
    r += length;
    const auto again = chooseAgain.find(size_t(base + r));
    if (again != chooseAgain.end()) choose(again->second);
  }
  // The header: the objects, its size in words, and its largest record.
  out[base + 10] = uint8_t(objects + shift);
  out[base + 11] = uint8_t((objects + shift) >> 8);
  Put32(out, base + 6, uint32_t((out.size() - base) / 2));
  Put32(out, base + 12, std::max<uint32_t>(Le32(D, base + 12), black ? 8 : white ? 7 : 4));
  D.swap(out);
}

// The renderer writes every colour as the nearest of the SVG colour names,
// so a brush of (32, 192, 64) would paint (50, 205, 50). The colours the
// records give (brushes, pens, text, background, pixels, fills) are swapped
// for stand-in names, which come out by name unchanged, and the records'
// own colours go back into the SVG in their place (DecodedColours); black
// and white keep their own names. Two kinds of drawing the renderer gets
// wrong keep stand-ins of their own in the SVG (TStandIns), which
// TGdiPaintEngine draws in their own colours: a hatched brush, which the
// renderer fills flat with its colour (the engine draws its pattern), and
// text, which it draws without the box an opaque background mode gives it
// (TextAsDrawn adds the box) and which the engine keeps smooth. The
// background colour and mode of each are followed through the records (a
// brush takes those it first fills in), and each text record gets a text
// colour that names them, set just before it and set back just after.
//
// There are some 136 names to stand in, and a drawing may need more: then
// the records are played more than once, each time with other names, and
// the names one fill or line gets in the plays are the digits of what it
// stands for, counted in the number of names. Each play more multiplies the
// stand-ins there can be by the number of names.
struct TColourPlan {
  // What a stand-in stands for.
  struct TMeaning {
    enum { Plain, Hatch, Text, Line } Kind;
    QRgb Colour;
    int Style;        // a hatch's
    bool Opaque;      // text's background mode
    QRgb Background;  // a hatch's or text's
  };
  std::vector<TMeaning> Meanings;
  // A colour of the records (where it stands) that gets a stand-in.
  struct TSite {
    size_t At, Id;
  };
  std::vector<TSite> Sites;
  // A text record (from Start to End), its stand-in, and where the colour
  // its text colour record gives stands (npos for the default black).
  struct TText {
    size_t Start, End, Id, ColourAt;
  };
  std::vector<TText> Texts;
  std::set<QRgb> Own;      // the records' colours
  std::vector<QRgb> Names;  // the colours of the names that stand in
  int Plays = 1;
};

// The stand-ins the records of a Windows metafile need.
TColourPlan PlanColours(const std::vector<uint8_t>& D) {
  TColourPlan plan;
  const size_t base = D.size() >= 22 && Le32(D, 0) == kPlaceableKey ? 22 : 0;
  if (D.size() < base + 18) return plan;
  const uint64_t bytes = D.size() - base;
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  struct TSite {
    size_t At;           // where the record's colour stands
    QRgb Colour;
    bool Swapped;        // palette entries (a flag in the fourth byte) are left to the renderer
    int Style = -1;      // a hatched brush's
    QRgb Background = 0;
    bool Filled = false;
    bool Thin = false;   // a pen of width 0
  };
  std::vector<TSite> sites;
  struct TText {
    size_t Start, End;   // the record
    int ColourSite;      // the text colour's, -1 for the default black
    bool Opaque;
    QRgb Background;
  };
  std::vector<TText> texts;
  struct TDc {
    QRgb Background = qRgb(255, 255, 255);
    bool Opaque = true;
    int TextSite = -1;
    int HatchSite = -1;  // the chosen brush's, when it is hatched
  };
  TDc dc;
  std::vector<TDc> saved;
  // The kind of each object: a hatched brush's site, another brush, or no brush.
  constexpr int kOther = -2, kBrush = -1;
  TObjectTable table(Le16(D, base + 10));
  for (uint64_t r = uint64_t(Le16(D, base + 2)) * 2; bytes - r >= 6;) {
    const size_t at = size_t(base + r);
    const uint64_t length = uint64_t(Le32(D, at)) * 2;
    const uint16_t func = Le16(D, at + 4);
    if (func == 0 || length < 6 || length > bytes - r) break;
    const uint64_t words = (length - 6) / 2;
    int offset = -1;
    if (func == 0x0201 || func == 0x0209 || func == 0x041F || func == 0x0419) offset = 0;  // colours, pixel, fill
    if (func == 0x02FC || func == 0x0548) offset = 2;  // brush, extended fill
    if (func == 0x02FA) offset = 6;                    // pen
    int site = -1;
    if (offset >= 0 && 6 + uint64_t(offset) + 4 <= length) {
      const size_t c = at + 6 + size_t(offset);
      site = int(sites.size());
      sites.push_back({c, qRgb(D[c], D[c + 1], D[c + 2]), D[c + 3] == 0});
      if (func == 0x02FC && Le16(D, at + 6) == 2 && words >= 4) sites.back().Style = Le16(D, at + 12);
      if (func == 0x02FA) sites.back().Thin = Le16(D, at + 8) == 0;
    }
    const bool hatched = site >= 0 && sites[size_t(site)].Style >= 0;
    table.Follow(func, D, at + 6, words, !TObjectTable::MakesBrush(func) ? kOther : hatched ? site : kBrush);
    switch (func) {
      case 0x0201:
        if (site >= 0) dc.Background = sites[size_t(site)].Colour;
        break;
      case 0x0102:
        if (words >= 1) dc.Opaque = Le16(D, at + 6) != 1;
        break;
      case 0x0209:
        dc.TextSite = site;
        break;
      case 0x001E:
      case 0x0127:
        SaveOrRestore(func, words >= 1 ? LeS16(D, at + 6) : 0, dc, saved);
        break;
      case 0x012D: {
        const int kind = words >= 1 ? table.KindAt(Le16(D, at + 6), kOther) : kOther;
        if (kind >= kBrush) dc.HatchSite = kind;
        break;
      }
      case 0x0521: case 0x0A32:
        texts.push_back({at, size_t(at + length), dc.TextSite, dc.Opaque, dc.Background});
        break;
      default:
        if (!PaintsNothing(func) && dc.HatchSite >= 0 && !sites[size_t(dc.HatchSite)].Filled) {
          sites[size_t(dc.HatchSite)].Filled = true;
          sites[size_t(dc.HatchSite)].Background = dc.Background;
        }
    }
    r += length;
  }

  // A stand-in for each colour, hatched brush and text state.
  std::map<QRgb, size_t> plain;
  std::map<std::tuple<QRgb, int, QRgb>, size_t> hatch;
  std::map<std::tuple<QRgb, bool, QRgb>, size_t> text;
  std::map<QRgb, size_t> line;
  auto meaning = [&plan](auto& Meant, const auto& Key, TColourPlan::TMeaning M) {
    const auto [it, fresh] = Meant.emplace(Key, plan.Meanings.size());
    if (fresh) plan.Meanings.push_back(M);
    return it->second;
  };
  using M = TColourPlan::TMeaning;
  for (const TSite& s : sites) {
    plan.Own.insert(s.Colour);
    if (s.Swapped && s.Style >= 0)
      plan.Sites.push_back({s.At, meaning(hatch, std::make_tuple(s.Colour, s.Style, s.Background),
                                          M{M::Hatch, s.Colour, s.Style, false, s.Background})});
    else if (s.Swapped && s.Thin)
      plan.Sites.push_back({s.At, meaning(line, s.Colour, M{M::Line, s.Colour, 0, false, 0})});
    else if (s.Swapped && s.Colour != black && s.Colour != white)
      plan.Sites.push_back({s.At, meaning(plain, s.Colour, M{M::Plain, s.Colour, 0, false, 0})});
  }
  for (const TText& t : texts) {
    const QRgb c = t.ColourSite >= 0 ? sites[size_t(t.ColourSite)].Colour : black;
    const size_t id =
        meaning(text, std::make_tuple(c, t.Opaque, t.Background), M{M::Text, c, 0, t.Opaque, t.Background});
    plan.Texts.push_back({t.Start, t.End, id, t.ColourSite >= 0 ? sites[size_t(t.ColourSite)].At : std::string::npos});
  }
  // The names: never black or white, which keep their own, and never a
  // colour of the records while enough others are left, so that no
  // colour a record leaves to the renderer (a palette entry) is taken for
  // a stand-in.
  for (bool own : {true, false}) {
    plan.Names.clear();
    for (QRgb c : NamedColours())
      if (c != black && c != white && !(own && plan.Own.count(c))) plan.Names.push_back(c);
    if (plan.Names.size() >= 2) break;
  }
  for (uint64_t reach = plan.Names.size(); reach < plan.Meanings.size(); reach *= plan.Names.size()) ++plan.Plays;
  return plan;
}

// The records of the play Play of Plan: its sites in their stand-ins, and
// each text record between a text colour of its stand-in and the one the
// records set (in its stand-in).
std::vector<uint8_t> WithStandIns(const std::vector<uint8_t>& D, const TColourPlan& Plan, int Play) {
  uint64_t unit = 1;
  for (int i = 0; i < Play; ++i) unit *= Plan.Names.size();
  auto put = [&](uint8_t* At, size_t Id) {
    const QRgb c = Plan.Names[size_t(Id / unit % Plan.Names.size())];
    At[0] = uint8_t(qRed(c));
    At[1] = uint8_t(qGreen(c));
    At[2] = uint8_t(qBlue(c));
  };
  std::vector<uint8_t> d = D;
  for (const TColourPlan::TSite& s : Plan.Sites) put(d.data() + s.At, s.Id);
  if (Plan.Texts.empty()) return d;
  std::vector<uint8_t> out(d.begin(), d.begin() + long(Plan.Texts.front().Start));
  out.reserve(d.size() + Plan.Texts.size() * 20);
  size_t from = Plan.Texts.front().Start;
  auto setTextColour = [&](const uint8_t* Colour) {
    const uint8_t record[] = {5, 0, 0, 0, 0x09, 0x02, Colour[0], Colour[1], Colour[2], Colour[3]};
    out.insert(out.end(), std::begin(record), std::end(record));
  };
  for (const TColourPlan::TText& t : Plan.Texts) {
    out.insert(out.end(), d.begin() + long(from), d.begin() + long(t.Start));
    uint8_t colour[4] = {0, 0, 0, 0};
    put(colour, t.Id);
    setTextColour(colour);
    out.insert(out.end(), d.begin() + long(t.Start), d.begin() + long(t.End));
    std::memset(colour, 0, 4);
    if (t.ColourAt != std::string::npos) std::memcpy(colour, d.data() + t.ColourAt, 4);
    setTextColour(colour);
    from = t.End;
  }
  out.insert(out.end(), d.begin() + long(from), d.end());
  // The header's size of the metafile in words, and its largest record.
  const size_t base = d.size() >= 22 && Le32(d, 0) == kPlaceableKey ? 22 : 0;
  Put32(out, base + 6, Le32(d, base + 6) + uint32_t(Plan.Texts.size()) * 10);
  Put32(out, base + 12, std::max<uint32_t>(Le32(d, base + 12), 5));
  return out;
}

// Where the colour names of fills and lines stand in the renderer's SVG:
// inside its tags (the text between them is the records').
std::vector<std::pair<size_t, size_t>> ColourNames(const std::string& Svg) {
  std::vector<std::pair<size_t, size_t>> names;
  for (size_t tag = Svg.find('<'), end; tag != std::string::npos; tag = Svg.find('<', end)) {
    end = Svg.find('>', tag);
    if (end == std::string::npos) break;
    for (size_t at = Svg.find(':', tag); at < end; at = Svg.find(':', at + 1)) {
      const bool fill = at >= 4 && Svg.compare(at - 4, 4, "fill") == 0;
      const bool stroke = at >= 6 && Svg.compare(at - 6, 6, "stroke") == 0;
      if (!fill && !stroke) continue;
      size_t n = at + 1;
      while (n < end && Svg[n] == ' ') ++n;
      size_t e = n;
      while (e < end && Svg[e] >= 'a' && Svg[e] <= 'z') ++e;
      if (e > n && Svg.compare(n, e - n, "none") != 0) names.emplace_back(n, e);
    }
  }
  return names;
}

// What each colour name of a play's SVG (at Names) says: the place of its
// stand-in among Plan's names, or one of these.
enum : int32_t { kBlack = -1, kWhite = -2, kOtherColour = -3, kNoColour = -4 };
std::vector<int32_t> NameDigits(const std::string& Svg, const std::vector<std::pair<size_t, size_t>>& Names,
                                const TColourPlan& Plan) {
  std::map<QRgb, int32_t> digit;
  for (size_t i = 0; i < Plan.Names.size(); ++i) digit.emplace(Plan.Names[i], int32_t(i));
  std::vector<int32_t> digits;
  digits.reserve(Names.size());
  for (const auto& [n, e] : Names) {
    const QColor c = QColor::fromString(QLatin1String(Svg.data() + n, qsizetype(e - n)));
    const auto d = c.isValid() ? digit.find(c.rgb()) : digit.end();
    digits.push_back(!c.isValid()                    ? kNoColour
                     : d != digit.end()              ? d->second
                     : c.rgb() == qRgb(0, 0, 0)       ? kBlack
                     : c.rgb() == qRgb(255, 255, 255) ? kWhite
                                                      : kOtherColour);
  }
  return digits;
}

// First, the SVG of Plan's first play (its colour names at Names), with the
// records' own colours for the names that stood in for them, and colours
// of Stand's for hatches, text and thin pens, from the digits each play's
// names gave (Digits); false when a fill or line has a colour that is
// neither black, white nor a stand-in (the renderer named a colour it was
// not given), or names that do not agree between the plays: the colours
// cannot be trusted.
bool DecodedColours(const std::string& First, const std::vector<std::pair<size_t, size_t>>& Names,
                    const std::vector<std::vector<int32_t>>& Digits, const TColourPlan& Plan, std::string& Svg,
                    TStandIns& Stand) {
  std::set<QRgb> taken = NamedColours();
  taken.insert(Plan.Own.begin(), Plan.Own.end());
  TStandInColours standIns(std::move(taken));
  std::vector<QRgb> marks(Plan.Meanings.size(), 0);
  Svg.clear();
  Svg.reserve(First.size());
  size_t from = 0;
  for (size_t j = 0; j < Names.size(); ++j) {
    // A word that names no colour is the renderer's own; black and white
    // that every play names keep their names.
    const int32_t head = Digits.front()[j];
    if (head == kNoColour) continue;
    const bool alike =
        std::all_of(Digits.begin(), Digits.end(), [&](const std::vector<int32_t>& D) { return D[j] == head; });
    if (alike && (head == kBlack || head == kWhite)) continue;
    uint64_t id = 0, unit = 1;
    for (const std::vector<int32_t>& d : Digits) {
      if (d[j] < 0) return false;
      id += uint64_t(d[j]) * unit;
      unit *= Plan.Names.size();
    }
    if (id >= Plan.Meanings.size()) return false;
    const TColourPlan::TMeaning& m = Plan.Meanings[size_t(id)];
    QRgb c = m.Colour;
    if (m.Kind != TColourPlan::TMeaning::Plain) {
      QRgb& mark = marks[size_t(id)];
      if (mark == 0 && (mark = standIns.Take()) == 0) return false;
      if (m.Kind == TColourPlan::TMeaning::Hatch)
        Stand.Hatches[mark] = {m.Colour, m.Style, m.Background};
      else if (m.Kind == TColourPlan::TMeaning::Text)
        Stand.Texts[mark] = {m.Colour, m.Opaque, m.Background};
      else
        Stand.Lines[mark] = m.Colour;
      c = mark;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", qRed(c), qGreen(c), qBlue(c));
    Svg.append(First, from, Names[j].first - from).append(hex);
    from = Names[j].second;
  }
  Svg.append(First, from, std::string::npos);
  return true;
}

// The renderer fills at half strength whatever it fills while the records'
// background mode is transparent, solid brushes too: a brush of
// (32, 192, 64) painted (16, 96, 32) on a black background. The background
// mode only concerns what a brush leaves between its hatch lines, so a
// solid brush fills at full strength. A hatched brush, which the renderer
// draws as a fill of its colour, keeps the half strength where its stand-in
// (one of Hatched) is its fill: the nearest the renderer has to hatch lines
// over what lies below.
void OpaqueSolidFills(std::string& Svg, const std::set<QRgb>& Hatched) {
  static const std::string kHalf = "fill-opacity:0.5";
  for (size_t at = Svg.find(kHalf); at != std::string::npos; at = Svg.find(kHalf, at + 1)) {
    // The fill colour of the same style attribute.
    const size_t styleEnd = std::min(Svg.find('"', at), Svg.size());
    const size_t fill = Svg.find("fill:", at);
    if (fill != std::string::npos && fill < styleEnd) {
      size_t n = fill + 5;
      while (n < styleEnd && Svg[n] == ' ') ++n;
      const size_t e = std::min(Svg.find_first_of("; \"", n), styleEnd);
      const QColor colour = QColor::fromString(QLatin1String(Svg.data() + n, qsizetype(e - n)));
      if (colour.isValid() && Hatched.count(colour.rgb())) continue;
    }
    Svg.replace(at + kHalf.size() - 3, 3, "1.0");
  }
}

// The value of the attribute Name of a tag, or of the property Name
// ("fill:") of a style; empty when it has none.
std::string AttributeOf(const std::string& Tag, const std::string& Name) {
  const size_t at = Tag.find(" " + Name + "=\"");
  if (at == std::string::npos) return {};
  const size_t from = at + Name.size() + 3, to = Tag.find('"', from);
  return to == std::string::npos ? std::string() : Tag.substr(from, to - from);
}
std::string PropertyOf(const std::string& Style, const std::string& Name) {
  size_t at = Style.find(Name);
  while (at != std::string::npos && at > 0 && Style[at - 1] != ' ' && Style[at - 1] != ';')
    at = Style.find(Name, at + 1);
  if (at == std::string::npos) return {};
  size_t from = at + Name.size();
  while (from < Style.size() && Style[from] == ' ') ++from;
  const size_t to = Style.find(';', from);
  return Style.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// How the text of a text element of the renderer's (its start tag Tag)
// stands: the font of its style, its place and transform. The size is the
// record's font's, its cell's height.
TTextLook LookOf(const std::string& Tag) {
  const std::string style = AttributeOf(Tag, "style");
  TTextLook look;
  look.Family = PropertyOf(style, "font-family:");
  look.Size = std::atof(PropertyOf(style, "font-size:").c_str());
  look.Weight = PropertyOf(style, "font-weight:") == "bold" ? 700 : 400;
  const std::string slant = PropertyOf(style, "font-style:");
  look.Italic = slant == "italic";
  look.Oblique = slant == "oblique";
  look.X = std::atof(AttributeOf(Tag, "x").c_str());
  look.Y = std::atof(AttributeOf(Tag, "y").c_str());
  look.Transform = AttributeOf(Tag, "transform");
  return look;
}

// The text elements the renderer writes hold the records' 8-bit text as it
// stands, which is no XML: an "&", a "<" or an accented letter made the
// whole drawing fail. Their content becomes the characters the text means
// (code page 1252). Text that its stand-in says is drawn in the opaque
// background mode gets its box (TextBox), which the renderer leaves out. Text
// is measured only where it is drawn (the font database at hand).
void TextAsDrawn(std::string& Svg, const TStandIns& Stand) {
  std::string out;
  out.reserve(Svg.size());
  size_t from = 0;
  for (size_t at = Svg.find("<text"); at != std::string::npos; at = Svg.find("<text", from)) {
    const size_t tagEnd = Svg.find('>', at);
    const size_t close = tagEnd == std::string::npos ? tagEnd : Svg.find("</text>", tagEnd);
    if (close == std::string::npos) break;
    const std::string tag = Svg.substr(at, tagEnd - at);
    const std::string style = AttributeOf(tag, "style");
    const QColor fill = QColor::fromString(QString::fromStdString(PropertyOf(style, "fill:")));
    const auto t = fill.isValid() ? Stand.Texts.find(fill.rgb()) : Stand.Texts.end();
    const WideString text = AnsiToWide(Svg.substr(tagEnd + 1, close - tagEnd - 1), 1252);
    out.append(Svg, from, at - from);
    if (t != Stand.Texts.end() && t->second.Opaque)
      out.append(TextBox(LookOf(tag), QString::fromUtf16(text.data(), qsizetype(text.size())), t->second.Background));
    out.append(Svg, at, tagEnd + 1 - at);
    for (const char16_t c : text) {
      if (c == u'&')
        out += "&amp;";
      else if (c == u'<')
        out += "&lt;";
      else if (c == u'>')
        out += "&gt;";
      else if (c >= 0x20 || c == u'\t')  // XML has no other control characters
        out += WideToUtf8(WideString(1, c));
    }
    from = close;
  }
  out.append(Svg, from, std::string::npos);
  Svg.swap(out);
}

// A polyline is a line, but the renderer writes it without a fill, which
// SVG takes for black: each gets fill:none.
void UnfilledPolylines(std::string& Svg) {
  std::string out;
  out.reserve(Svg.size());
  size_t from = 0;
  for (size_t at = Svg.find("<polyline"); at != std::string::npos; at = Svg.find("<polyline", at + 1)) {
    const size_t end = Svg.find('>', at);
    const size_t style = Svg.find("style=\"", at);
    if (style == std::string::npos || style > end) continue;
    const size_t close = Svg.find('"', style + 7);
    if (close == std::string::npos || close > end) continue;
    const size_t fill = Svg.find("fill:", style);
    if (fill != std::string::npos && fill < close) continue;
    out.append(Svg, from, style + 7 - from).append("fill:none; ");
    from = style + 7;
  }
  out.append(Svg, from, std::string::npos);
  Svg.swap(out);
}

// libwmf writes each bitmap as an inline PNG placed by its destination
// rectangle, and then moves and scales it by that rectangle once more (a
// transform made for a PNG of one unit a pixel), which put it far past the
// picture; and it names the link's namespace nowhere. Each image keeps its
// rectangle alone, under a declared namespace.
void ImagesInPlace(std::string& Svg) {
  bool images = false;
  for (size_t at = Svg.find("<image"); at != std::string::npos; at = Svg.find("<image", at + 1)) {
    images = true;
    const size_t end = Svg.find('>', at), transform = Svg.find("transform=\"", at);
    if (end == std::string::npos || transform > end) continue;
    const size_t close = Svg.find('"', transform + 11);
    if (close < end) Svg.erase(transform, close + 1 - transform);
  }
  const size_t root = Svg.find("<svg");
  if (images && root != std::string::npos && Svg.find("xmlns:xlink", root) > Svg.find('>', root))
    Svg.insert(root + 4, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
}

// Calls Visit(where it starts, its length in bytes, its function) for each
// record of a Windows metafile up to the end record; the records were
// checked at loading.
template <class F>
void EachRecord(const std::vector<uint8_t>& D, const F& Visit) {
  const size_t base = D.size() >= 22 && Le32(D, 0) == kPlaceableKey ? 22 : 0;
  if (D.size() < base + 18) return;
  const uint64_t bytes = D.size() - base;
  for (uint64_t r = uint64_t(Le16(D, base + 2)) * 2; bytes - r >= 6;) {
    const size_t at = size_t(base + r);
    const uint64_t length = uint64_t(Le32(D, at)) * 2;
    const uint16_t func = Le16(D, at + 4);
    if (func == 0 || length < 6 || length > bytes - r) break;
    Visit(at, length, func);
    r += length;
  }
}

// For each record of a Windows metafile that draws a bitmap, in their
// order, whether the stretch mode then is HALFTONE (4); the platform starts
// in BLACKONWHITE.
std::vector<bool> HalftoneBitmaps(const std::vector<uint8_t>& D) {
  std::vector<bool> halftone;
  int mode = 1;
  std::vector<int> saved;
  EachRecord(D, [&](size_t At, uint64_t Length, uint16_t Func) {
    if (Func == 0x0107 && Length >= 8) mode = Le16(D, At + 6);
    SaveOrRestore(Func, Length >= 8 ? LeS16(D, At + 6) : 0, mode, saved);
    if (Func != 0x0142 && BitmapParameterOffset(Func, Length) >= 0) halftone.push_back(mode == 4);
  });
  return halftone;
}

// The records of a Windows metafile as SVG of Width x Height pixels, as the
// platform draws them where the renderer would draw otherwise, and the
// stand-ins it leaves for the drawing; false when the library failed. An
// empty SVG means nothing to draw.
bool WmfAsDrawn(const std::vector<uint8_t>& Records, int32_t Width, int32_t Height, std::string& Svg,
                TStandIns& Stand) {
  std::vector<uint8_t> data;
  if (!BoundedRecords(Records, data)) data = Records;
  ObjectsAsChosen(data);
  const TColourPlan plan = PlanColours(data);
  // The first play's SVG, where its colour names stand, and what the names
  // of each play say: the SVG of each further play goes once read.
  std::string first;
  std::vector<std::pair<size_t, size_t>> names;
  std::vector<std::vector<int32_t>> digits;
  for (int p = 0; p < plan.Plays; ++p) {
    // The library takes the records writable.
    std::vector<uint8_t> records = WithStandIns(data, plan, p);
    std::string svg;
    if (!WmfToSvg(records, Width, Height, svg)) return false;
    std::vector<std::pair<size_t, size_t>> at = ColourNames(svg);
    if (p > 0 && at.size() != names.size()) break;  // the plays do not agree
    digits.push_back(NameDigits(svg, at, plan));
    if (p > 0) continue;
    first.swap(svg);
    names.swap(at);
  }
  Svg.clear();
  Stand = {};
  if (first.find("<svg") == std::string::npos) return true;  // records that paint nothing
  const bool text = FontsAtHand(first);
  if (digits.size() != size_t(plan.Plays) || !DecodedColours(first, names, digits, plan, Svg, Stand)) {
    // Drawn again from the records as they are: named colours, but the right
    // ones, and every fill taken for a solid brush's.
    Svg.clear();
    Stand = {};
    if (!WmfToSvg(data, Width, Height, Svg)) return false;
  }
  if (!text) WithoutText(Svg);
  std::set<QRgb> hatched;
  for (const auto& h : Stand.Hatches) hatched.insert(h.first);
  OpaqueSolidFills(Svg, hatched);
  UnfilledPolylines(Svg);
  TextAsDrawn(Svg, Stand);
  ImagesInPlace(Svg);
  ImagesAsStretched(Svg, HalftoneBitmaps(data));
  return true;
}

}  // namespace

// Removes the text elements of an SVG document.
void WithoutText(std::string& Svg) {
  for (size_t at = Svg.find("<text"); at != std::string::npos; at = Svg.find("<text", at)) {
    const size_t close = Svg.find("</text>", at);
    const size_t selfClosed = Svg.find("/>", at);
    const size_t tagEnd = Svg.find('>', at);
    size_t end;
    if (tagEnd != std::string::npos && selfClosed != std::string::npos && selfClosed + 1 == tagEnd)
      end = tagEnd + 1;
    else if (close != std::string::npos)
      end = close + 7;
    else
      end = Svg.size();
    Svg.erase(at, end - at);
  }
}

bool FontsAtHand(const std::string& Svg) {
  if (QCoreApplication::instance()) return true;
  if (!IsMainThread()) return false;
  if (Svg.find("<text") != std::string::npos) gtui::InitWindowing();
  return true;
}

}  // namespace metafile_glue

using namespace metafile_glue;

bool TMetafile::LoadFromBytes(std::vector<uint8_t> Data) {
  FData.clear();
  FEnhanced = false;
  FWidth = FHeight = 0;
  if (Data.size() > kMaxBytes) return false;
  if (Data.size() >= 88 && Le32(Data, 0) == 1 && Le32(Data, 40) == kEmfSignature) {
    if (!EmfFits(Data)) return false;
    // The frame, in hundredths of a millimetre (2540 to the inch), inclusive.
    const int64_t w = int64_t(LeS32(Data, 32)) - LeS32(Data, 24);
    const int64_t h = int64_t(LeS32(Data, 36)) - LeS32(Data, 28);
    FWidth = Pixels(w, 2540);
    FHeight = Pixels(h, 2540);
    FEnhanced = true;
  } else if (Data.size() >= 22 + 18 && Le32(Data, 0) == kPlaceableKey) {
    if (!WmfFits(Data, 22)) return false;
    const int64_t w = int64_t(LeS16(Data, 10)) - LeS16(Data, 6);
    const int64_t h = int64_t(LeS16(Data, 12)) - LeS16(Data, 8);
    FWidth = Pixels(w, Le16(Data, 14));
    FHeight = Pixels(h, Le16(Data, 14));
  } else if (Data.size() >= 18 && (Le16(Data, 0) == 1 || Le16(Data, 0) == 2) && Le16(Data, 2) == 9 &&
             (Le16(Data, 4) == 0x300 || Le16(Data, 4) == 0x100)) {
    if (!WmfFits(Data, 0)) return false;
    int32_t w = 0, h = 0;
    std::vector<uint8_t> bounded;
    if (WmfDisplaySize(BoundedRecords(Data, bounded) ? bounded : Data, w, h)) {
      FWidth = w;
      FHeight = h;
    }
  } else {
    return false;
  }
  if (FWidth == 0 || FHeight == 0) FWidth = FHeight = 0;
  FData = std::move(Data);
  return true;
}

bool TMetafile::LoadMetafile(const WideString& FileName) {
  std::ifstream f(WideToUtf8(FileName), std::ios::binary);
  if (!f) {
    LoadFromBytes({});
    return false;
  }
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  if (size < 0 || uint64_t(size) > kMaxBytes) {
    LoadFromBytes({});
    return false;
  }
  f.seekg(0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (!data.empty() && !f.read(reinterpret_cast<char*>(data.data()), size)) {
    LoadFromBytes({});
    return false;
  }
  return LoadFromBytes(std::move(data));
}

bool TMetafile::Draw(uint8_t* Rows, int32_t Width, int32_t Height, int64_t Stride) const {
  if (FData.empty() || Rows == nullptr || Width <= 0 || Height <= 0 || Stride < int64_t(Width) * 3) return false;
  std::string svg;
  TStandIns stand;
  if (FEnhanced ? !EmfToSvg(FData, Width, Height, svg, stand) : !WmfAsDrawn(FData, Width, Height, svg, stand))
    return false;
  if (svg.find("<svg") == std::string::npos) return true;  // records that paint nothing
  return DrawSvg(svg, stand, Rows, Width, Height, Stride);
}

int64_t TMetafile::MaxLibraryWork = int64_t(1) << 34;

std::vector<uint8_t> TMetafile::LibraryRecords(const std::vector<uint8_t>& Data) {
  TMetafile m;
  std::vector<uint8_t> out;
  return m.LoadFromBytes(Data) && !m.Enhanced() && BoundedRecords(Data, out) ? out : Data;
}

TGraphic* TMetafile::Create() { return new TMetafile; }

void TMetafile::Assign(TPersistent* Source) {
  if (auto* m = dynamic_cast<TMetafile*>(Source)) {
    if (m == this) return;
    FData = m->FData;
    FEnhanced = m->FEnhanced;
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TMetafile::LoadFromStream(TStream* Stream) {
  const int64_t left = Stream->Size() - Stream->Position();
  if (left < 0 || uint64_t(left) > kMaxBytes) throw EInvalidGraphic("Invalid metafile");
  std::vector<uint8_t> data(static_cast<size_t>(left));
  if (!data.empty()) Stream->ReadBuffer(data.data(), left);
  if (!LoadFromBytes(std::move(data))) throw EInvalidGraphic("Invalid metafile");
  Changed(this);
}

void TMetafile::SaveToStream(TStream* Stream) {
  if (!FData.empty()) Stream->WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TMetafile::SetWidth(Integer Value) {
  if (Value < 0 || Value == FWidth) return;
  FWidth = Value;
  Changed(this);
}

void TMetafile::SetHeight(Integer Value) {
  if (Value < 0 || Value == FHeight) return;
  FHeight = Value;
  Changed(this);
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (!ACanvas || Empty()) return;
  const Integer x = std::min(Rect.Left, Rect.Right), y = std::min(Rect.Top, Rect.Bottom);
  const int64_t w = std::abs(int64_t(Rect.Width())), h = std::abs(int64_t(Rect.Height()));
  if (w == 0 || h == 0) return;
  // A hostile size must not make the renderer allocate without bound.
  constexpr int64_t kMaxPixels = int64_t(1) << 26;
  if (w > 65535 || h > 65535 || w * h > kMaxPixels) throw EInvalidGraphic("Metafile cannot be drawn");
  // The records paint over what the canvas shows, so the rendering starts
  // from a copy of the target rectangle.
  TBitmap work;
  work.SetPixelFormat(pf24bit);
  work.SetSize(Integer(w), Integer(h));
  HDC dst = ACanvas->Handle();
  HDC src = work.Canvas()->Handle();
  BitBlt(src, 0, 0, Integer(w), Integer(h), dst, x, y, SRCCOPY);
  const size_t rowBytes = size_t(w) * 3;
  std::vector<uint8_t> rows(rowBytes * size_t(h));
  for (int64_t r = 0; r < h; ++r) std::memcpy(rows.data() + rowBytes * r, work.ScanLine(Integer(r)), rowBytes);
  if (!Draw(rows.data(), int32_t(w), int32_t(h), int64_t(rowBytes))) throw EInvalidGraphic("Metafile cannot be drawn");
  for (int64_t r = 0; r < h; ++r) std::memcpy(work.ScanLine(Integer(r)), rows.data() + rowBytes * r, rowBytes);
  BitBlt(dst, x, y, Integer(w), Integer(h), work.Canvas()->Handle(), 0, 0, SRCCOPY);
}
