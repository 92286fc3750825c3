// Metafiles over libwmf (WMF) and libemf2svg (EMF): both turn the records
// into SVG at the wanted size, which the SVG renderer draws over the picture.
// The sizes come from the headers, read here with 64-bit arithmetic.
#include "platform/devices/metafile.h"

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

extern "C" {
#include <emf2svg.h>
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

struct TEmf : GtDynTable {
  decltype(&::emf2svg) emf2svg = nullptr;
  TEmf() {
    Open({"libemf2svg.so.1"});
    Bind(emf2svg, "emf2svg");
  }
};

// The loaded tables, or nullptr when the library is missing (not retried).
const TWmf* LoadWmf() { return GtDynLoad<TWmf>(); }
const TEmf* LoadEmf() { return GtDynLoad<TEmf>(); }

// Larger files are not taken: nothing legitimate comes near this.
constexpr size_t kMaxBytes = size_t(256) << 20;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
// States saved by SAVEDC that a walk through the records keeps: each record
// is 6 bytes, and a file of nothing else must not make a list of them grow
// without bound. Drawings nest a few levels; some nest a few thousand.
constexpr size_t kMaxSavedStates = 4096;

uint16_t Le16(const std::vector<uint8_t>& D, size_t At) { return uint16_t(D[At] | D[At + 1] << 8); }
int16_t LeS16(const std::vector<uint8_t>& D, size_t At) { return static_cast<int16_t>(Le16(D, At)); }
uint32_t Le32(const std::vector<uint8_t>& D, size_t At) { return uint32_t(Le16(D, At)) | uint32_t(Le16(D, At + 2)) << 16; }
int32_t LeS32(const std::vector<uint8_t>& D, size_t At) { return static_cast<int32_t>(Le32(D, At)); }

// A size in pixels from a length in units of which PerInch make an inch;
// 0 for what is empty, inverted or beyond 32 bits.
int32_t Pixels(int64_t Length, int64_t PerInch) {
  if (Length <= 0 || PerInch <= 0) return 0;
  const int64_t px = (Length * TMetafile::ScreenDpi + PerInch / 2) / PerInch;
  return px > 0 && px <= INT32_MAX ? static_cast<int32_t>(px) : 0;
}

// The libraries trust the headers: every offset, length and record size is
// checked against the bytes the file holds before either sees it.

// An enhanced metafile: the header's size, its description and pixel-format
// blocks, and then each record, inside the data; the records run to the end.
bool EmfFits(const std::vector<uint8_t>& D) {
  const uint64_t size = D.size();
  const uint64_t header = Le32(D, 4);
  if (header < 88 || header > size || header % 4 != 0) return false;
  const uint64_t descChars = Le32(D, 60), descAt = Le32(D, 64);
  if (descChars > 0 && (descAt < 88 || descAt + descChars * 2 > header)) return false;
  // The pixel-format fields follow the base header only when the header
  // has room for them before its description: many writers put the
  // description right after the 88 bytes, in a header of any size.
  if (header >= 100 && (descChars == 0 || descAt >= 100)) {
    const uint64_t formatBytes = Le32(D, 88), formatAt = Le32(D, 92);
    if (formatBytes > 0 && (formatAt < 88 || formatAt + formatBytes > header)) return false;
  }
  for (uint64_t at = header; at < size;) {
    if (size - at < 8) return false;
    const uint64_t type = Le32(D, size_t(at)), length = Le32(D, size_t(at + 4));
    if (type == 0 || length < 8 || length % 4 != 0 || length > size - at) return false;
    at += length;
    if (type == 14) break;  // the end-of-file record
  }
  return true;
}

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

// The records of a Windows metafile as libwmf gets them, bounded so that
// none costs it more than its own bytes are worth.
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
// the object table). False (Out untouched) when nothing changes; the
// records were checked at loading.
bool BoundedRecords(const std::vector<uint8_t>& D, std::vector<uint8_t>& Out) {
  const size_t base = D.size() >= 22 && Le32(D, 0) == kPlaceableKey ? 22 : 0;
  if (D.size() < base + 18) return false;
  const uint64_t bytes = D.size() - base;
  // How deep libwmf's stack of saved states would stand, were every record
  // played.
  int64_t depth = 0;
  size_t clips = 0;
  int64_t unpainted = kUnpaintedRlePixels;
  std::vector<std::pair<size_t, size_t>> dropped;  // offset, length
  for (uint64_t r = uint64_t(Le16(D, base + 2)) * 2; bytes - r >= 6;) {
    const size_t at = size_t(base + r);
    const uint64_t length = uint64_t(Le32(D, at)) * 2;
    const uint16_t func = Le16(D, at + 4);
    if (func == 0 || length < 6 || length > bytes - r) break;
    const int64_t bitmap = BitmapParameterOffset(func, length);
    if (func == 0x001E) {
      if (++depth > int64_t(kMaxSavedStates)) dropped.emplace_back(at, size_t(length));
    } else if (func == 0x0127) {
      if (depth == 0 || depth > int64_t(kMaxSavedStates)) dropped.emplace_back(at, size_t(length));
      depth = std::max<int64_t>(0, depth - 1);
    } else if (func == 0x0415 || func == 0x0416) {
      if (++clips > kMaxClipRecords) dropped.emplace_back(at, size_t(length));
    } else if (bitmap >= 0 && uint64_t(bitmap) + 6 < length) {
      const int64_t excess = UnpaintedRlePixels(D, at + 6 + size_t(bitmap), size_t(at + length));
      if (excess <= unpainted)
        unpainted -= excess;
      else
        dropped.emplace_back(at, size_t(length));
    }
    r += length;
  }
  if (dropped.empty()) return false;
  Out = D;
  size_t to = dropped.front().first;
  for (size_t i = 0; i < dropped.size(); ++i) {
    const size_t from = dropped[i].first + dropped[i].second;
    const size_t next = i + 1 < dropped.size() ? dropped[i + 1].first : Out.size();
    std::memmove(Out.data() + to, Out.data() + from, next - from);
    to += next - from;
  }
  Out.resize(to);
  // The header's size of the metafile in words.
  const uint32_t words = uint32_t((Out.size() - base) / 2);
  for (int i = 0; i < 4; ++i) Out[base + 6 + size_t(i)] = uint8_t(words >> (8 * i));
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
    if (func == 0x001E && saved.size() < kMaxSavedStates) saved.push_back(state);
    if (func == 0x0127 && words >= 1) {
      // Negative counts back from the latest state saved, positive from the first.
      const int32_t n = word(0);
      const int64_t keep = n < 0 ? int64_t(saved.size()) + n : int64_t(n) - 1;
      if (keep >= 0 && keep < int64_t(saved.size())) {
        state = saved[size_t(keep)];
        saved.resize(size_t(keep));
      }
    }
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

// What the stand-in colours of a rewritten metafile (SwapColours) stand for.
struct TStandIns {
  // A colour of the records.
  std::map<QRgb, QRgb> Plain;
  // A hatched brush: its colour, its style, and the background colour
  // while it first fills.
  struct THatch {
    QRgb Colour;
    int Style;
    QRgb Background;
  };
  std::map<QRgb, THatch> Hatches;
  // The text colour of text records, with the background mode (opaque or
  // not) and colour they are drawn in.
  struct TText {
    QRgb Colour;
    bool Opaque;
    QRgb Background;
  };
  std::map<QRgb, TText> Texts;
  bool Empty() const { return Plain.empty() && Hatches.empty() && Texts.empty(); }
};

// The renderer writes every colour as the nearest of the SVG colour names,
// so a brush of (32, 192, 64) would paint (50, 205, 50). The colours the
// records give (brushes, pens, text, background, pixels, fills) are swapped
// here for distinct named colours, which come out by name unchanged, and
// RestoreColours puts the records' own colours back into the SVG; black and
// white keep their own names. Two kinds of drawing the renderer gets wrong
// have stand-ins of their own, which stay in the SVG for TGdiPaintEngine to
// draw in their own colours: a hatched brush, which the renderer fills flat
// with its colour (the engine draws its pattern), and text, which it draws
// without the box an opaque background mode gives it (TextAsDrawn adds the
// box). The background colour and mode of each are followed through the
// records (a brush takes those it first fills in), and each text record
// gets a text colour that names them, set just before it and set back just
// after. The stand-ins are never colours of the records, so that no
// restored colour is taken for one. Stand stays empty, and the records as
// they were, when they give more colours than there are names.
void SwapColours(std::vector<uint8_t>& D, TStandIns& Stand) {
  Stand = {};
  const size_t base = D.size() >= 22 && Le32(D, 0) == kPlaceableKey ? 22 : 0;
  if (D.size() < base + 18) return;
  const uint64_t bytes = D.size() - base;
  const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
  struct TSite {
    size_t At;           // where the record's colour stands
    QRgb Colour;
    bool Swapped;        // palette entries (a flag in the fourth byte) are left to the renderer
    int Style = -1;      // a hatched brush's
    QRgb Background = 0;
    bool Filled = false;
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
    int HatchSite = -1;  // the selected brush's, when it is hatched
  };
  TDc dc;
  std::vector<TDc> saved;
  // The object table: an object that is no brush, a brush (solid or
  // hatched, its site); and its free slots.
  constexpr int kOther = -2, kBrush = -1;
  std::vector<int> objects(Le16(D, base + 10), kOther);
  std::set<uint16_t> free;
  for (size_t i = 0; i < objects.size(); ++i) free.insert(free.end(), uint16_t(i));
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
    }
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
        if (saved.size() < kMaxSavedStates) saved.push_back(dc);
        break;
      case 0x0127:
        if (words >= 1) {
          const int32_t n = LeS16(D, at + 6);
          const int64_t keep = n < 0 ? int64_t(saved.size()) + n : int64_t(n) - 1;
          if (keep >= 0 && keep < int64_t(saved.size())) {
            dc = saved[size_t(keep)];
            saved.resize(size_t(keep));
          }
        }
        break;
      case 0x00F7: case 0x01F9: case 0x02FA: case 0x02FB: case 0x02FC: case 0x0142: case 0x06FF: {
        // A new object takes the lowest free slot.
        if (free.empty()) break;
        const bool brush = func == 0x02FC || func == 0x01F9 || func == 0x0142;
        objects[*free.begin()] = !brush ? kOther : (site >= 0 && sites[size_t(site)].Style >= 0) ? site : kBrush;
        free.erase(free.begin());
        break;
      }
      case 0x01F0:
        if (words >= 1 && Le16(D, at + 6) < objects.size()) free.insert(Le16(D, at + 6));
        break;
      case 0x012D: {
        const uint16_t i = words >= 1 ? Le16(D, at + 6) : uint16_t(0xFFFF);
        if (i < objects.size() && !free.count(i) && objects[i] >= kBrush) dc.HatchSite = objects[i];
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

  // The stand-ins: for each colour, hatched brush and text state.
  std::set<QRgb> own = {black, white};
  for (const TSite& s : sites) own.insert(s.Colour);
  std::vector<QRgb> names;
  for (const QString& n : QColor::colorNames()) {
    const QRgb c = QColor::fromString(n).rgb();
    if (!own.count(c) && std::find(names.begin(), names.end(), c) == names.end()) names.push_back(c);
  }
  std::map<QRgb, QRgb> plain;                        // colour -> stand-in
  std::map<std::tuple<QRgb, int, QRgb>, QRgb> hatch;  // colour, style, background -> stand-in
  std::map<std::tuple<QRgb, bool, QRgb>, QRgb> text;  // colour, opaque, background -> stand-in
  auto textColour = [&](int Site) { return Site >= 0 ? sites[size_t(Site)].Colour : black; };
  for (const TSite& s : sites)
    if (s.Swapped && s.Style >= 0)
      hatch.emplace(std::make_tuple(s.Colour, s.Style, s.Background), 0);
    else if (s.Swapped && s.Colour != black && s.Colour != white)
      plain.emplace(s.Colour, 0);
  for (const TText& t : texts) text.emplace(std::make_tuple(textColour(t.ColourSite), t.Opaque, t.Background), 0);
  if (plain.size() + hatch.size() + text.size() > names.size()) return;
  size_t next = 0;
  for (auto& [c, s] : plain) Stand.Plain[s = names[next++]] = c;
  for (auto& [key, s] : hatch)
    Stand.Hatches[s = names[next++]] = {std::get<0>(key), std::get<1>(key), std::get<2>(key)};
  for (auto& [key, s] : text) Stand.Texts[s = names[next++]] = {std::get<0>(key), std::get<1>(key), std::get<2>(key)};

  auto put = [](uint8_t* At, QRgb C) {
    At[0] = uint8_t(qRed(C));
    At[1] = uint8_t(qGreen(C));
    At[2] = uint8_t(qBlue(C));
  };
  for (const TSite& s : sites) {
    if (!s.Swapped) continue;
    const auto p = plain.find(s.Colour);
    if (s.Style >= 0)
      put(D.data() + s.At, hatch[std::make_tuple(s.Colour, s.Style, s.Background)]);
    else if (p != plain.end())
      put(D.data() + s.At, p->second);
  }
  if (texts.empty()) return;
  // The text colours around each text record: its stand-in before, the
  // colour the records set (as swapped above) after.
  std::vector<uint8_t> out(D.begin(), D.begin() + long(texts.front().Start));
  size_t from = texts.front().Start;
  auto setTextColour = [&](const uint8_t* Colour) {
    const uint8_t record[] = {5, 0, 0, 0, 0x09, 0x02, Colour[0], Colour[1], Colour[2], Colour[3]};
    out.insert(out.end(), std::begin(record), std::end(record));
  };
  for (const TText& t : texts) {
    out.insert(out.end(), D.begin() + long(from), D.begin() + long(t.Start));
    uint8_t colour[4] = {0, 0, 0, 0};
    put(colour, text[std::make_tuple(textColour(t.ColourSite), t.Opaque, t.Background)]);
    setTextColour(colour);
    out.insert(out.end(), D.begin() + long(t.Start), D.begin() + long(t.End));
    if (t.ColourSite >= 0) std::memcpy(colour, D.data() + sites[size_t(t.ColourSite)].At, 4);
    else std::memset(colour, 0, 4);
    setTextColour(colour);
    from = t.End;
  }
  out.insert(out.end(), D.begin() + long(from), D.end());
  // The header's size of the metafile in words, and its largest record.
  const uint32_t size = Le32(D, base + 6) + uint32_t(texts.size()) * 10, largest = std::max<uint32_t>(Le32(D, base + 12), 5);
  for (int i = 0; i < 4; ++i) {
    out[base + 6 + size_t(i)] = uint8_t(size >> (8 * i));
    out[base + 12 + size_t(i)] = uint8_t(largest >> (8 * i));
  }
  D.swap(out);
}

// The renderer fills at half strength whatever it fills while the records'
// background mode is transparent, solid brushes too: a brush of
// (32, 192, 64) painted (16, 96, 32) on a black background. The background
// mode only concerns what a brush leaves between its hatch lines, so a
// solid brush fills at full strength. A hatched brush, which the renderer
// draws as a fill of its colour, keeps the half strength where its stand-in
// (Hatched, before RestoreColours) names it: the nearest the renderer has
// to hatch lines over what lies below.
void OpaqueSolidFills(std::string& Svg, const std::set<QRgb>& Hatched) {
  static const std::string kHalf = "fill-opacity:0.5";
  for (size_t at = Svg.find(kHalf); at != std::string::npos; at = Svg.find(kHalf, at + 1)) {
    // The fill colour of the same style attribute.
    const size_t styleEnd = std::min(Svg.find('"', at), Svg.size());
    const size_t fill = Svg.find("fill:", at);
    if (fill != std::string::npos && fill < styleEnd) {
      size_t n = fill + 5;
      while (n < styleEnd && Svg[n] == ' ') ++n;
      size_t e = n;
      while (e < styleEnd && Svg[e] >= 'a' && Svg[e] <= 'z') ++e;
      const QColor named = QColor::fromString(QLatin1String(Svg.data() + n, qsizetype(e - n)));
      if (named.isValid() && Hatched.count(named.rgb())) continue;
    }
    Svg.replace(at + kHalf.size() - 3, 3, "1.0");
  }
}

// Puts the records' colours back into the SVG the renderer wrote from
// SwapColours' stand-ins; false when a colour name is neither a stand-in nor
// black or white (the renderer named a colour it was not given), and the
// colours cannot be trusted.
bool RestoreColours(std::string& Svg, const TStandIns& Stand) {
  std::string out;
  out.reserve(Svg.size());
  size_t from = 0;
  for (size_t at = 0; (at = Svg.find(':', at)) != std::string::npos; ++at) {
    const bool fill = at >= 4 && Svg.compare(at - 4, 4, "fill") == 0;
    const bool stroke = at >= 6 && Svg.compare(at - 6, 6, "stroke") == 0;
    if (!fill && !stroke) continue;
    size_t n = at + 1;
    while (n < Svg.size() && Svg[n] == ' ') ++n;
    size_t e = n;
    while (e < Svg.size() && Svg[e] >= 'a' && Svg[e] <= 'z') ++e;
    if (e == n || Svg.compare(n, e - n, "none") == 0) continue;
    const QColor named = QColor::fromString(QLatin1String(Svg.data() + n, qsizetype(e - n)));
    if (!named.isValid()) continue;
    const QRgb c = named.rgb();
    const auto b = Stand.Plain.find(c);
    if (b == Stand.Plain.end()) {
      // The stand-ins of hatched brushes and text stay for the drawing to
      // resolve.
      if (c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255) && !Stand.Hatches.count(c) && !Stand.Texts.count(c))
        return false;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", qRed(b->second), qGreen(b->second), qBlue(b->second));
    out.append(Svg, from, n - from).append(hex);
    from = e;
  }
  out.append(Svg, from, std::string::npos);
  Svg.swap(out);
  return true;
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

// The box behind the text of a text element of the renderer's (its start
// tag Tag), in the colour Background: its cell over its advance. The cell is
// as high as the record's font (the renderer's size), split about the
// baseline as the font splits its own height. Empty when it has no size.
std::string TextBox(const std::string& Tag, const WideString& Text, QRgb Background) {
  const std::string style = AttributeOf(Tag, "style");
  const double size = std::atof(PropertyOf(style, "font-size:").c_str());
  if (!(size > 0)) return {};
  // The renderer draws text in a font of 100 pixels scaled to its size.
  QFont font(QString::fromStdString(PropertyOf(style, "font-family:")));
  font.setPixelSize(100);
  const std::string weight = PropertyOf(style, "font-weight:"), slant = PropertyOf(style, "font-style:");
  if (weight == "bold") font.setWeight(QFont::Bold);
  if (slant == "italic") font.setStyle(QFont::StyleItalic);
  if (slant == "oblique") font.setStyle(QFont::StyleOblique);
  const QFontMetricsF metrics(font);
  const double cell = metrics.ascent() + metrics.descent();
  if (!(cell > 0)) return {};
  const double x = std::atof(AttributeOf(Tag, "x").c_str()), y = std::atof(AttributeOf(Tag, "y").c_str());
  const double advance = metrics.horizontalAdvance(QString::fromUtf16(Text.data(), qsizetype(Text.size()))) * size / 100;
  const std::string transform = AttributeOf(Tag, "transform");
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", qRed(Background), qGreen(Background), qBlue(Background));
  return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y - size * metrics.ascent() / cell) +
         "\" width=\"" + std::to_string(advance) + "\" height=\"" + std::to_string(size) + "\"" +
         (transform.empty() ? "" : " transform=\"" + transform + "\"") + " style=\"fill:" + colour +
         "; stroke:none\" />\n";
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
    if (t != Stand.Texts.end() && t->second.Opaque) out.append(TextBox(tag, text, t->second.Background));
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

// Draws onto an image as the platform draws a Windows metafile, where the
// SVG renderer differs: shapes without antialiasing (a line is whole pixels
// in its own colour; the renderer turns antialiasing on whatever the
// painter asks), pens narrower than a pixel one pixel wide, and the
// stand-ins SwapColours gives hatched brushes resolved into the hatch
// pattern, in device pixels, over the background colour in the opaque
// background mode and over what lies below in the transparent one (which
// the renderer marks with half-strength fills). Text, which its stand-in
// tells from shapes, is drawn smooth in its own colour.
class TGdiPaintEngine : public QPaintEngine {
 public:
  TGdiPaintEngine(QImage& Target, const TStandIns& Stand)
      : QPaintEngine(QPaintEngine::AllFeatures), FTarget(Target), FStand(Stand) {}
  bool begin(QPaintDevice*) override { return FPainter.begin(&FTarget); }
  bool end() override { return FPainter.end(); }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& S) override {
    const DirtyFlags f = S.state();
    if (f & DirtyTransform) FPainter.setTransform(S.transform());
    if (f & DirtyHints) FPainter.setRenderHints(S.renderHints() & ~QPainter::Antialiasing, true);
    FPainter.setRenderHint(QPainter::Antialiasing, false);
    if (f & (DirtyPen | DirtyTransform)) {
      QPen pen = S.pen();
      // A pen narrower than a device pixel draws one pixel wide.
      const QTransform& t = FPainter.transform();
      if (pen.style() != Qt::NoPen && pen.widthF() * std::sqrt(std::abs(t.determinant())) < 1) pen.setWidthF(0);
      FPainter.setPen(pen);
    }
    if (f & DirtyBrush) {
      QBrush brush = S.brush();
      const bool solid = brush.style() == Qt::SolidPattern;
      const auto h = solid ? FStand.Hatches.find(brush.color().rgb()) : FStand.Hatches.end();
      const auto t = solid ? FStand.Texts.find(brush.color().rgb()) : FStand.Texts.end();
      FHatched = h != FStand.Hatches.end();
      FText = t != FStand.Texts.end();
      if (FText) brush = QBrush(QColor(t->second.Colour));
      if (FHatched) {
        static const Qt::BrushStyle kPatterns[6] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                    Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        FPainter.setBackground(QColor(h->second.Background));
        brush = QBrush(QColor(h->second.Colour),
                       h->second.Style >= 0 && h->second.Style < 6 ? kPatterns[h->second.Style] : Qt::SolidPattern);
      }
      FPainter.setBrush(brush);
    }
    if (f & DirtyOpacity) FOpacity = S.opacity();
    if (f & (DirtyBrush | DirtyOpacity)) {
      // The renderer fills at half strength under the transparent mode: a
      // hatch's lines are whole, and its gaps show what lies below.
      FPainter.setOpacity(FHatched ? 1.0 : FOpacity);
      FPainter.setBackgroundMode(FHatched && FOpacity >= 1 ? Qt::OpaqueMode : Qt::TransparentMode);
    }
    if (f & DirtyBrushOrigin) FPainter.setBrushOrigin(S.brushOrigin());
    if (f & DirtyFont) FPainter.setFont(S.font());
    if (f & DirtyCompositionMode) FPainter.setCompositionMode(S.compositionMode());
    if (f & DirtyClipPath) FPainter.setClipPath(S.clipPath(), S.clipOperation());
    if (f & DirtyClipRegion) FPainter.setClipRegion(S.clipRegion(), S.clipOperation());
    if (f & DirtyClipEnabled) FPainter.setClipping(S.isClipEnabled());
  }

  void drawPath(const QPainterPath& Path) override {
    // Glyphs come as paths, filled in the text's stand-in: they keep their
    // antialiasing.
    if (FText) FPainter.setRenderHint(QPainter::Antialiasing, true);
    FPainter.drawPath(Path);
    if (FText) FPainter.setRenderHint(QPainter::Antialiasing, false);
  }
  void drawPolygon(const QPointF* Points, int Count, PolygonDrawMode Mode) override {
    if (Mode == PolylineMode)
      FPainter.drawPolyline(Points, Count);
    else
      FPainter.drawPolygon(Points, Count, Mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
  }
  void drawPixmap(const QRectF& R, const QPixmap& Pixmap, const QRectF& Source) override {
    FPainter.drawPixmap(R, Pixmap, Source);
  }
  void drawImage(const QRectF& R, const QImage& Image, const QRectF& Source, Qt::ImageConversionFlags Flags) override {
    FPainter.drawImage(R, Image, Source, Flags);
  }
  void drawTextItem(const QPointF& At, const QTextItem& Text) override { FPainter.drawTextItem(At, Text); }

 private:
  QImage& FTarget;
  const TStandIns& FStand;
  QPainter FPainter;
  bool FHatched = false, FText = false;
  qreal FOpacity = 1;
};

// An image drawn on through TGdiPaintEngine.
class TGdiDevice : public QPaintDevice {
 public:
  TGdiDevice(QImage& Target, const TStandIns& Stand) : FTarget(Target), FEngine(Target, Stand) {}
  QPaintEngine* paintEngine() const override { return &FEngine; }

 protected:
  int metric(PaintDeviceMetric Metric) const override {
    switch (Metric) {
      case PdmWidth: return FTarget.width();
      case PdmHeight: return FTarget.height();
      case PdmWidthMM: return FTarget.widthMM();
      case PdmHeightMM: return FTarget.heightMM();
      case PdmNumColors: return FTarget.colorCount();
      case PdmDepth: return FTarget.depth();
      case PdmDpiX: case PdmPhysicalDpiX: return FTarget.logicalDpiX();
      case PdmDpiY: case PdmPhysicalDpiY: return FTarget.logicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QImage& FTarget;
  mutable TGdiPaintEngine FEngine;
};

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

bool EmfToSvg(std::vector<uint8_t>& Data, int32_t Width, int32_t Height, std::string& Svg) {
  generatorOptions o{};
  char ns[] = "";
  o.nameSpace = ns;
  o.verbose = false;
  o.emfplus = true;
  o.svgDelimiter = true;
  o.imgWidth = Width;
  o.imgHeight = Height;
  char* out = nullptr;
  size_t length = 0;
  const TEmf* lib = LoadEmf();
  if (!lib) return false;
  // The library reads the description wherever its offset points, as two
  // strings each up to its NUL, even with a length of 0: they run past the
  // description and the data (a heap over-read). It draws nothing from it,
  // so its copy has none: length and offset 0, and description text that
  // stood where a longer header's pixel-format and size fields go is
  // cleared, as the library would read those fields from it once the
  // description is gone.
  const uint64_t header = Le32(Data, 4), descAt = Le32(Data, 64);
  if (Le32(Data, 60) > 0 && descAt >= 88 && descAt < 108 && header > 88)
    std::memset(Data.data() + 88, 0, size_t(std::min<uint64_t>(header, 108) - 88));
  std::memset(Data.data() + 60, 0, 8);
  // The picture is the frame (hundredths of a millimetre), as the platform
  // plays an enhanced metafile into a rectangle; the library maps the
  // bounds (device pixels), which often reach past the drawing, onto its
  // picture. Its copy has the frame, in the reference device's pixels, for
  // bounds.
  const int64_t devW = LeS32(Data, 72), devH = LeS32(Data, 76), mmW = LeS32(Data, 80), mmH = LeS32(Data, 84);
  if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
    int64_t frame[4];
    for (int i = 0; i < 4; ++i) {
      const int64_t dev = i % 2 == 0 ? devW : devH, mm = (i % 2 == 0 ? mmW : mmH) * 100;
      const int64_t v = int64_t(LeS32(Data, 24 + 4 * size_t(i))) * dev;
      frame[i] = (v >= 0 ? v + mm / 2 : v - mm / 2) / mm;
    }
    if (frame[2] > frame[0] && frame[3] > frame[1] &&
        std::all_of(frame, frame + 4, [](int64_t V) { return V >= INT32_MIN && V <= INT32_MAX; }))
      for (int i = 0; i < 4; ++i) {
        const uint32_t v = uint32_t(int32_t(frame[i]));
        for (int k = 0; k < 4; ++k) Data[8 + 4 * size_t(i) + size_t(k)] = uint8_t(v >> (8 * k));
      }
  }
  const int r = lib->emf2svg(reinterpret_cast<char*>(Data.data()), Data.size(), &out, &length, &o);
  if (out && length) Svg.assign(out, length);
  std::free(out);
  return r != 0;
}

}  // namespace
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
  // The libraries take the records writable.
  auto records = [&](std::vector<uint8_t>& Data) {
    if (FEnhanced || !BoundedRecords(FData, Data)) Data = FData;
  };
  std::vector<uint8_t> data;
  records(data);
  TStandIns stand;
  if (!FEnhanced) SwapColours(data, stand);
  if (!(FEnhanced ? EmfToSvg(data, Width, Height, svg) : WmfToSvg(data, Width, Height, svg))) return false;
  if (svg.find("<svg") == std::string::npos) return true;  // records that paint nothing
  // Text needs the font database, which lives with the application object,
  // and a command-line caller has none. The main thread makes the program's
  // own (the one any window would make); another thread may not make one,
  // and draws the picture without its text.
  const bool text = QCoreApplication::instance() || IsMainThread();
  if (!QCoreApplication::instance() && svg.find("<text") != std::string::npos && IsMainThread())
    gtui::InitWindowing();
  // The renderer's SVG as the platform draws the records.
  auto asDrawn = [&]() {
    if (!text) WithoutText(svg);
    if (FEnhanced) return true;
    std::set<QRgb> hatched;
    for (const auto& h : stand.Hatches) hatched.insert(h.first);
    OpaqueSolidFills(svg, hatched);
    UnfilledPolylines(svg);
    TextAsDrawn(svg, stand);
    return stand.Empty() || RestoreColours(svg, stand);
  };
  if (!asDrawn()) {
    // Drawn again from the records as they are: named colours, but the right
    // ones, and every fill taken for a solid brush's.
    svg.clear();
    records(data);
    stand = {};
    if (!WmfToSvg(data, Width, Height, svg)) return false;
    asDrawn();
  }
  QSvgRenderer renderer(QByteArray(svg.data(), qsizetype(svg.size())));
  if (!renderer.isValid()) return false;
  // The records paint straight onto the caller's rows (blue, green, red in
  // memory): a picture of the largest size costs no second copy of itself.
  QImage image(Rows, Width, Height, qsizetype(Stride), QImage::Format_BGR888);
  if (image.isNull()) return false;
  if (FEnhanced) {
    QPainter p(&image);
    renderer.render(&p, QRectF(0, 0, Width, Height));
  } else {
    TGdiDevice device(image, stand);
    QPainter p(&device);
    renderer.render(&p, QRectF(0, 0, Width, Height));
  }
  return true;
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
