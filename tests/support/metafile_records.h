// Metafiles built record by record for the tests that draw them: Windows
// metafiles behind their header (and the placeable one), enhanced metafiles
// behind theirs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace metafile_records {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& B, int32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
inline void Put32(Bytes& B, int64_t V) {
  for (int i = 0; i < 4; ++i) B.push_back(uint8_t(V >> (8 * i)));
}

// A Windows metafile record: its size in words, its function, its words.
inline void WmfRecord(Bytes& Body, uint16_t Func, std::initializer_list<int32_t> Words) {
  Put32(Body, 3 + int64_t(Words.size()));
  Put16(Body, Func);
  for (int32_t w : Words) Put16(Body, w);
}

// The records Body (the last one the end record) behind the header of a
// Windows metafile whose object table has Objects places.
inline Bytes WindowsMetafile(const Bytes& Body, int Objects) {
  Bytes b;
  Put16(b, 1);
  Put16(b, 9);
  Put16(b, 0x300);
  Put32(b, 9 + int64_t(Body.size()) / 2);
  Put16(b, Objects);
  uint32_t largest = 0;
  for (size_t at = 0; at + 4 <= Body.size();) {
    const uint32_t words = Body[at] | Body[at + 1] << 8 | Body[at + 2] << 16 | uint32_t(Body[at + 3]) << 24;
    if (words == 0) break;
    largest = std::max(largest, words);
    at += size_t(words) * 2;
  }
  Put32(b, largest);
  Put16(b, 0);
  b.insert(b.end(), Body.begin(), Body.end());
  return b;
}

// The same behind a placeable header of a frame of W x H units, PerInch to
// the inch.
inline Bytes Placeable(int W, int H, int PerInch, const Bytes& Body, int Objects) {
  Bytes b;
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  for (int v : {0, 0, W, H}) Put16(b, v);
  Put16(b, PerInch);
  Put32(b, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) sum ^= uint16_t(b[i] | b[i + 1] << 8);
  Put16(b, sum);
  const Bytes metafile = WindowsMetafile(Body, Objects);
  b.insert(b.end(), metafile.begin(), metafile.end());
  return b;
}

// Records that paint a frame of W x H units white without an outline and
// leave the state and the object table as they were. wmf2gd maps what the
// records paint onto its picture: with them its picture is the frame, as
// the program's is, and the two line up.
inline void Backdrop(Bytes& Body, int W, int H) {
  WmfRecord(Body, 0x001E, {});                    // save the state
  WmfRecord(Body, 0x02FC, {0, 0xFFFF, 0xFF, 0});  // white brush
  WmfRecord(Body, 0x012D, {0});
  WmfRecord(Body, 0x02FA, {5, 0, 0, 0, 0});       // null pen
  WmfRecord(Body, 0x012D, {1});
  WmfRecord(Body, 0x041B, {H, W, 0, 0});          // rectangle: bottom, right, top, left
  WmfRecord(Body, 0x0127, {-1});                  // restore it
  WmfRecord(Body, 0x01F0, {0});                   // delete both objects
  WmfRecord(Body, 0x01F0, {1});
}

// A bitmap (BITMAPINFO and pixels) of W x H pixels of Bits bits, coded as
// Compression says (0 none, 1 RLE8, 2 RLE4), with the colours Palette
// (0xRRGGBB), the pixel data Pixels.
inline Bytes Dib(int32_t W, int32_t H, int Bits, int Compression, const std::vector<uint32_t>& Palette,
                 const Bytes& Pixels) {
  Bytes b;
  for (int64_t v : {int64_t(40), int64_t(W), int64_t(H)}) Put32(b, v);
  Put16(b, 1);
  Put16(b, Bits);
  for (int64_t v : {int64_t(Compression), int64_t(Pixels.size()), int64_t(0), int64_t(0), int64_t(Palette.size()),
                    int64_t(0)})
    Put32(b, v);
  for (uint32_t c : Palette) Put32(b, c);  // blue, green, red, 0
  b.insert(b.end(), Pixels.begin(), Pixels.end());
  return b;
}

// A bitmap record of the function Func: its parameters before the bitmap
// (Words), then Bitmap.
inline void BitmapRecord(Bytes& Body, uint16_t Func, std::initializer_list<int32_t> Words, const Bytes& Bitmap) {
  Put32(Body, 3 + int64_t(Words.size()) + int64_t(Bitmap.size() + 1) / 2);
  Put16(Body, Func);
  for (int32_t w : Words) Put16(Body, w);
  Body.insert(Body.end(), Bitmap.begin(), Bitmap.end());
  if (Bitmap.size() % 2) Body.push_back(0);
}

// An enhanced metafile record: its type, its size, its 32-bit values.
inline void EmfRecord(Bytes& Body, uint32_t Type, std::initializer_list<int64_t> Values) {
  Put32(Body, Type);
  Put32(Body, 8 + 4 * int64_t(Values.size()));
  for (int64_t v : Values) Put32(Body, v);
}

// The records Body and the end record behind the header of an enhanced
// metafile with the bounds Bounds (device pixels), the frame Frame
// (hundredths of a millimetre) and the reference device Device (its size
// in pixels, then in millimetres).
inline Bytes Enhanced(std::array<int64_t, 4> Bounds, std::array<int64_t, 4> Frame, std::array<int64_t, 4> Device,
                      const Bytes& Body) {
  Bytes records = Body;
  EmfRecord(records, 14, {0, 16, 20});  // end
  int64_t count = 1;                    // the header's
  for (size_t at = 0; at + 8 <= records.size(); ++count)
    at += records[at + 4] | records[at + 5] << 8 | records[at + 6] << 16 | size_t(records[at + 7]) << 24;
  Bytes b;
  Put32(b, 1);
  Put32(b, 88);
  for (int64_t v : Bounds) Put32(b, v);
  for (int64_t v : Frame) Put32(b, v);
  Put32(b, 0x464D4520);
  Put32(b, 0x10000);
  Put32(b, 88 + int64_t(records.size()));
  Put32(b, count);
  Put16(b, 8);  // places in the object table
  Put16(b, 0);
  for (int64_t v : {0, 0, 0}) Put32(b, v);
  for (int64_t v : Device) Put32(b, v);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

// An enhanced metafile whose frame is W x H pixels of a 96 dpi reference
// device, its records in those pixels unless they set another mapping.
inline Bytes EnhancedOfPixels(int W, int H, const Bytes& Body) {
  return Enhanced({0, 0, W - 1, H - 1}, {0, 0, int64_t(W) * 2540 / 96, int64_t(H) * 2540 / 96}, {960, 960, 254, 254},
                  Body);
}

}  // namespace metafile_records
