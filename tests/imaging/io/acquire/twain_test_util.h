// Scripted TWAIN sources for the engine's tests: pages of a known pattern at
// each bit depth, the pattern as the transfer table says the picture must
// hold it, and a fixture that puts the sources in place of the system's.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/base/iestartup.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/acquire/ietwain.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "platform/devices/twaindsm.h"
#include "platform/devices/twainsource.h"
#include "platform/ui/dialogs/dialogs.h"

namespace twain_test {

// The source's sample bytes at (x, y) for each depth.
inline bool Bit(int x, int y) { return (x + y) % 3 == 0; }
inline uint8_t Gray8(int x, int y) { return uint8_t(x * 13 + y * 7); }
inline uint16_t Gray16(int x, int y) { return uint16_t(x * 1000 + y * 37); }
inline void Rgb24(int x, int y, uint8_t* rgb) {
  rgb[0] = uint8_t(x * 5 + y);
  rgb[1] = uint8_t(y * 9);
  rgb[2] = uint8_t(x ^ y);
}
inline void Rgb48(int x, int y, uint16_t* rgb) {
  rgb[0] = uint16_t(x * 700 + y);
  rgb[1] = uint16_t(y * 300 + x);
  rgb[2] = uint16_t(x * y * 11);
}

inline TW_FIX32 Fix(int V) { return TW_FIX32{int16_t(V), 0}; }

// A page of the pattern: Bits 1, 8, 16, 24 or 48, top-down rows of BytesPerRow.
inline GtTwainPage PatternPage(int Bits, int W, int H, int Dpi = 150) {
  GtTwainPage p;
  TW_IMAGEINFO& i = p.Info;
  i.XResolution = i.YResolution = Fix(Dpi);
  i.ImageWidth = W;
  i.ImageLength = H;
  i.BitsPerPixel = int16_t(Bits);
  i.SamplesPerPixel = Bits == 24 || Bits == 48 ? 3 : 1;
  i.BitsPerSample[0] = int16_t(Bits == 24 ? 8 : Bits == 48 ? 16 : Bits);
  i.PixelType = Bits == 1 ? TWPT_BW : (Bits == 8 || Bits == 16) ? TWPT_GRAY : TWPT_RGB;
  p.Final = i;
  p.BytesPerRow = uint32_t((W * Bits + 7) / 8);
  p.Data.assign(size_t(p.BytesPerRow) * H, 0);
  for (int y = 0; y < H; ++y) {
    uint8_t* r = &p.Data[size_t(y) * p.BytesPerRow];
    for (int x = 0; x < W; ++x) switch (Bits) {
        case 1: if (Bit(x, y)) r[x / 8] |= uint8_t(0x80 >> (x % 8)); break;
        case 8: r[x] = Gray8(x, y); break;
        case 16: r[2 * x] = uint8_t(Gray16(x, y)), r[2 * x + 1] = uint8_t(Gray16(x, y) >> 8); break;
        case 24: Rgb24(x, y, r + 3 * x); break;
        case 48: {
          uint16_t v[3];
          Rgb48(x, y, v);
          for (int c = 0; c < 3; ++c) r[6 * x + 2 * c] = uint8_t(v[c]), r[6 * x + 2 * c + 1] = uint8_t(v[c] >> 8);
          break;
        }
      }
  }
  return p;
}

// Blue, green, red of the picture at (x, y) as a 24-bit result must hold the
// pattern (the conversion of the transfer table without the native format).
inline void Expected24(int Bits, int x, int y, uint8_t* bgr) {
  switch (Bits) {
    case 8: bgr[0] = bgr[1] = bgr[2] = Gray8(x, y); break;
    case 16: bgr[0] = bgr[1] = bgr[2] = uint8_t(Gray16(x, y) >> 8); break;
    case 24: {
      uint8_t rgb[3];
      Rgb24(x, y, rgb);
      bgr[0] = rgb[2], bgr[1] = rgb[1], bgr[2] = rgb[0];
      break;
    }
    case 48: {
      uint16_t v[3];
      Rgb48(x, y, v);
      bgr[0] = uint8_t(v[2] >> 8), bgr[1] = uint8_t(v[1] >> 8), bgr[2] = uint8_t(v[0] >> 8);
      break;
    }
    default: bgr[0] = bgr[1] = bgr[2] = Bit(x, y) ? 255 : 0; break;
  }
}

// The number of pixels of the picture that differ from the pattern, read
// through colours (any pixel format that holds them) or, for the native
// formats of a memory transfer, the exact samples.
inline int PatternMismatches(TIEBitmap& Picture, int Bits, bool Native, int W, int H) {
  if (Picture.Width() != W || Picture.Height() != H) return W * H;
  // Pictures read from a file may come in another pixel format: compare colours.
  TIEBitmap copy;
  const bool exact = Bits == 1 || (Native && (Picture.PixelFormat() == ie8g || Picture.PixelFormat() == ie16g ||
                                              Picture.PixelFormat() == ieRGB48));
  if (!exact && Picture.PixelFormat() != ie24RGB) {
    copy.Assign(&Picture);
    copy.SetPixelFormat(ie24RGB);
  }
  TIEBitmap& B = !exact && Picture.PixelFormat() != ie24RGB ? copy : Picture;
  int bad = 0;
  for (int y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanline(y));
    for (int x = 0; x < W; ++x) {
      if (Bits == 1) {
        if (B.PixelFormat() != ie1g || bool(row[x / 8] & (0x80 >> (x % 8))) != Bit(x, y)) ++bad;
        continue;
      }
      if (Native && B.PixelFormat() == ie8g) { bad += row[x] != Gray8(x, y); continue; }
      if (Native && B.PixelFormat() == ie16g) {
        uint16_t v;
        memcpy(&v, row + 2 * x, 2);
        bad += v != Gray16(x, y);
        continue;
      }
      if (Native && B.PixelFormat() == ieRGB48) {
        uint16_t v[3], want[3];
        memcpy(v, row + 6 * x, 6);
        Rgb48(x, y, want);
        bad += memcmp(v, want, 6) != 0;
        continue;
      }
      uint8_t want[3];
      Expected24(Bits, x, y, want);
      if (B.PixelFormat() != ie24RGB) return -1;
      const TRGB c = B.GetPixelTriple(x, y);
      bad += c.b != want[0] || c.g != want[1] || c.r != want[2];
    }
  }
  return bad;
}

// Puts scripted sources in place of the system's for one test, and takes
// everything down again.
class TwainTest : public ::testing::Test {
 protected:
  std::shared_ptr<GtTwainScriptedSource> AddSource(const std::string& Name, bool Flatbed = true) {
    auto s = std::make_shared<GtTwainScriptedSource>(Name);
    if (Flatbed) GtTwainAddFlatbedCaps(*s);
    Sources.push_back(s);
    GtTwainSetSources(Sources);
    return s;
  }
  void SetUp() override { IEStartup(); }
  void TearDown() override {
    IEShutdown();
    GtTwainUseSystemSources();
    GtTwainClearTriplets();
    GtSetDialogFormHook(nullptr);
    TWainTraceFileName.clear();
  }
  // The triplets since the last clear, capability traffic left out.
  static std::vector<std::string> Steps() {
    std::vector<std::string> out;
    for (const std::string& t : GtTwainTriplets())
      if (t.find("DAT_CAPABILITY") == std::string::npos) out.push_back(t);
    return out;
  }
  GtTwainSourceList Sources;
};

}  // namespace twain_test
