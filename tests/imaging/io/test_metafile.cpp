// Metafiles: the size rules of an import, the sizes read from the headers,
// and rendering with and without the key-colour alpha, on small metafiles
// built here record by record; WMF rendering is checked against libwmf's own
// wmf2gd.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/iemetafile.h"
#include "imaging/io/ziduzuvio.h"
#include "io_test_util.h"
#include "platform/base/sysutils.h"
#include "platform/devices/metafile.h"

namespace metafile_tests {
namespace {

using namespace io_test;

void Put16(Bytes& B, int32_t V) {
  B.push_back(Byte(V));
  B.push_back(Byte(V >> 8));
}
void Put32(Bytes& B, int64_t V) {
  for (int i = 0; i < 4; ++i) B.push_back(Byte(V >> (8 * i)));
}

// A Windows metafile record: its size in words, its function, its words.
void WmfRecord(Bytes& Body, uint16_t Func, std::initializer_list<int32_t> Words) {
  Put32(Body, 3 + int64_t(Words.size()));
  Put16(Body, Func);
  for (int32_t w : Words) Put16(Body, w);
}

// The records Body (the last one the end record) behind a placeable header
// of a frame of W x H units, PerInch to the inch, and the metafile header.
Bytes Placeable(int W, int H, int PerInch, const Bytes& Body, int Objects) {
  Bytes b;
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  for (int v : {0, 0, W, H}) Put16(b, v);
  Put16(b, PerInch);
  Put32(b, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) sum ^= uint16_t(b[i] | b[i + 1] << 8);
  Put16(b, sum);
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

// A placeable Windows metafile of W x H units (PerInch to the inch) whose
// records fill the rectangle (0, 0)-(W/2, H/2) with a red brush, or paint
// nothing; with Blue also (W/2, H/2)-(W, H) blue.
Bytes Wmf(int W, int H, int PerInch, bool Paint, bool Blue = false) {
  Bytes body;
  auto record = [&](uint16_t Func, std::initializer_list<int32_t> Words) { WmfRecord(body, Func, Words); };
  record(0x020B, {0, 0});  // window origin
  record(0x020C, {H, W});  // window extent
  if (Paint) {
    record(0x02FC, {0, 0x00FF, 0x0000, 0});  // solid brush, COLORREF red
    record(0x012D, {0});                       // select it
    record(0x041B, {H / 2, W / 2, 0, 0});      // rectangle: bottom, right, top, left
    if (Blue) {
      record(0x02FC, {0, 0x0000, 0x00FF, 0});
      record(0x012D, {1});
      record(0x041B, {H, W, H / 2, W / 2});
    }
  }
  record(0x0000, {});
  return Placeable(W, H, PerInch, body, Paint ? (Blue ? 2 : 1) : 0);
}

// An enhanced metafile of a solid red brush and one more record (Type,
// Values) whose header gives the bounds Bounds (device pixels), the frame
// Frame (hundredths of a millimetre) and the reference device, Device
// (its size in pixels, then in millimetres).
Bytes RedEmf(uint32_t Type, std::initializer_list<int64_t> Values, std::array<int64_t, 4> Bounds,
             std::array<int64_t, 4> Frame, std::array<int64_t, 4> Device) {
  Bytes body;
  auto record = [&](uint32_t T, std::initializer_list<int64_t> V) {
    Put32(body, T);
    Put32(body, 8 + 4 * int64_t(V.size()));
    for (int64_t v : V) Put32(body, v);
  };
  record(39, {1, 0, 0x000000FF, 0});  // solid red brush as object 1
  record(37, {1});                     // select it
  record(Type, Values);
  record(14, {0, 16, 20});             // end
  Bytes b;
  Put32(b, 1);
  Put32(b, 88);
  for (int64_t v : Bounds) Put32(b, v);
  for (int64_t v : Frame) Put32(b, v);
  Put32(b, 0x464D4520);
  Put32(b, 0x10000);
  Put32(b, 88 + int64_t(body.size()));
  Put32(b, 5);  // records, the header's among them
  Put16(b, 2);
  Put16(b, 0);
  for (int64_t v : {0, 0, 0}) Put32(b, v);
  for (int64_t v : Device) Put32(b, v);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// An enhanced metafile with the given frame (hundredths of a millimetre) and
// bounds W x H, filling (0, 0)-(W/2, H/2) red.
Bytes Emf(int W, int H, int32_t FrameLeft, int32_t FrameRight) {
  return RedEmf(43, {0, 0, W / 2, H / 2}, {0, 0, W - 1, H - 1}, {FrameLeft, 0, FrameRight, int64_t(H) * 2540 / 96},
                {1024, 768, 320, 240});
}

// An enhanced metafile of one red ellipse in the box Ellipse (device pixels)
// on a reference device of 1000 x 1000 pixels and 100 x 100 millimetres: ten
// pixels to the millimetre.
Bytes EmfEllipse(std::array<int64_t, 4> Ellipse, std::array<int64_t, 4> Bounds, std::array<int64_t, 4> Frame) {
  return RedEmf(42, {Ellipse[0], Ellipse[1], Ellipse[2], Ellipse[3]}, Bounds, Frame, {1000, 1000, 100, 100});
}

const Byte* Pixel(TIEBitmap* B, Integer X, Integer Y) { return static_cast<const Byte*>(B->GetScanline(Y)) + 3 * X; }
Byte Alpha(TIEBitmap* B, Integer X, Integer Y) { return static_cast<const Byte*>(B->GetAlphaChannel()->GetScanline(Y))[X]; }

// Headers the metafile libraries would trust (tests/data/regressions): a
// description or record past the data, a largest record of 2^31 words. Each
// is refused before either library sees it.
TEST(MetafileHeaders, OffsetsAndSizesPastTheDataAreRefused) {
  IEBuildFormatRegistry();
  for (const char* name : {"emf_description_past_header.emf", "emf_record_past_end.emf", "wmf_max_record_huge.wmf",
                           "wmf_record_past_end.wmf"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(GT_TEST_DATA_DIR) + "/regressions/" + name;
    TMetafile m;
    EXPECT_FALSE(m.LoadFromBytes(ReadFile(path)));
    // A load through the I/O companion says why it failed.
    TIEBitmap picture;
    std::unique_ptr<TZiduzUvIO> io = TZiduzUvIO::CreateForBitmap(&picture);
    io->LoadFromFile(Utf8ToWide(path));
    EXPECT_TRUE(io->Aborting());
    EXPECT_NE(WideToUtf8(io->LastError()).find("not a metafile"), std::string::npos) << WideToUtf8(io->LastError());
  }
  // The files built here, whose headers fit, still load.
  TMetafile m;
  EXPECT_TRUE(m.LoadFromBytes(Wmf(40, 20, 96, true, true)));
  EXPECT_TRUE(m.LoadFromBytes(Emf(40, 20, 0, 1058)));
  // So does a description right after the 88-byte base header, where a
  // longer header's pixel-format fields would be: they are not read there
  // (it was refused, as every file of two drawing programs was).
  ASSERT_TRUE(m.LoadFromBytes(ReadFile(std::string(GT_TEST_DATA_DIR) + "/regressions/emf_description_after_base_header.emf")));
  EXPECT_TRUE(m.Enhanced());
  EXPECT_EQ(m.Width(), 40);
  std::vector<uint8_t> rows(size_t(40) * 20 * 3, 255);
  EXPECT_TRUE(m.Draw(rows.data(), 40, 20, 40 * 3));
  EXPECT_NE(std::count(rows.begin(), rows.end(), uint8_t(255)), std::ptrdiff_t(rows.size())) << "the rectangle is drawn";
}

// A description the EMF library would read past the data (an offset at the
// end of the file, no characters): the library gets a copy without one, and
// the records still draw. The over-read shows under the address sanitizer.
TEST(MetafileHeaders, TheDescriptionNeverReachesTheLibrary) {
  TMetafile m;
  ASSERT_TRUE(m.LoadFromBytes(ReadFile(std::string(GT_TEST_DATA_DIR) + "/regressions/emf_description_offset_at_end.emf")));
  std::vector<uint8_t> rows(size_t(40) * 20 * 3, 255);
  EXPECT_TRUE(m.Draw(rows.data(), 40, 20, 40 * 3));
}

// Text in an enhanced metafile needs the font database: drawing it works
// whether or not the caller made a GUI application object.
TEST(MetafileImport, TextDrawsWithoutACallersApplication) {
  TMetafile m;
  ASSERT_TRUE(m.LoadFromBytes(ReadFile(std::string(GT_TEST_DATA_DIR) + "/regressions/emf_text_without_gui.emf")));
  std::vector<uint8_t> rows(size_t(40) * 20 * 3, 255);
  EXPECT_TRUE(m.Draw(rows.data(), 40, 20, 40 * 3));
}

// An enhanced metafile maps its frame onto the picture, as the platform
// plays one into a rectangle; its bounds only say where its records paint
// on the device. Each file draws a red circle in the frame's box; bounds
// wider than the drawing (-256 to 1369 around a circle of 7 to 1331) put the
// circle at 80 % of the picture, off to the lower right (painted-area
// overlap with the circle the frame holds: 0.67).
TEST(MetafileImport, AnEnhancedMetafilesFrameIsThePicture) {
  struct TCase {
    const char* What;
    std::array<int64_t, 4> Ellipse, Bounds, Frame;
  } cases[] = {
      {"bounds wider than the drawing", {7, 7, 1331, 1331}, {-256, -256, 1369, 1369}, {70, 70, 13310, 13310}},
      {"bounds of the drawing", {7, 7, 1331, 1331}, {7, 7, 1331, 1331}, {70, 70, 13310, 13310}},
      {"a frame away from the origin, wider than high", {500, 300, 1300, 700}, {0, 0, 2000, 2000},
       {5000, 3000, 13000, 7000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMetafile m;
    ASSERT_TRUE(m.LoadFromBytes(EmfEllipse(c.Ellipse, c.Bounds, c.Frame)));
    TZiduzUvIO io(nullptr);
    io.SetBackground(0xFFFFFF);
    io.ImportMetafile(&m, -1, -1, false);
    ASSERT_FALSE(io.Aborting());
    TIEBitmap* b = io.IEBitmap();
    const Integer w = b->Width(), h = b->Height();
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 50);
    // The ellipse the frame holds, against the pixels the drawing painted.
    int both = 0, either = 0;
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) {
        const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
        const bool inside = dx * dx + dy * dy <= 1;
        const bool painted = Pixel(b, x, y)[0] < 128;  // little blue: the red brush or its outline
        both += inside && painted;
        either += inside || painted;
      }
    const double overlap = double(both) / either;
    EXPECT_GT(overlap, 0.97) << w << " x " << h;
  }
}

TEST(MetafileSize, ImportSizeRules) {
  struct Case {
    int64_t MW, MH;
    Integer W, H;
    bool Ok;
    Integer OutW, OutH;
  } cases[] = {
      {400, 100, 0, 100, false, 0, 0},    // a zero side asked: nothing
      {400, 100, -1, 200, true, 800, 200},
      {400, 100, 300, -1, true, 300, 75},
      {400, 100, 50, 60, true, 50, 60},   // both given: exactly
      {400, 100, -1, -1, true, 400, 100},
      {20000, 10000, -1, -1, true, 8000, 4000},  // beyond the limit, aspect kept
      {10000, 20000, -1, -1, true, 4000, 8000},
      {400, 100, 9000, 10, true, 8000, 8},
      // 32-bit products of these would overflow
      {30000, 10000, -1, 2000000000, true, 8000, 2666},
      {0, 100, -1, -1, false, 0, 0},      // no size of its own
      {-400, 100, -1, -1, false, 0, 0},   // inverted bounds
      {1, 100000, -1, -1, false, 0, 0},   // the limit leaves nothing of the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.MW) + "x" + std::to_string(c.MH) + " at " + std::to_string(c.W) + "," +
                 std::to_string(c.H));
    Integer w = -7, h = -7;
    EXPECT_EQ(IEMetafileImportSize(c.MW, c.MH, c.W, c.H, 8000, w, h), c.Ok);
    EXPECT_EQ(w, c.OutW);
    EXPECT_EQ(h, c.OutH);
  }
}

TEST(MetafileSize, HeadersGiveThePixelSizeAt96Dpi) {
  struct Case {
    const char* What;
    Bytes Data;
    bool Loads, Enhanced;
    int32_t W, H;
  } cases[] = {
      {"placeable, 96 units to the inch", Wmf(40, 20, 96, true), true, false, 40, 20},
      {"placeable, 1440 units to the inch", Wmf(2880, 1440, 1440, true), true, false, 192, 96},
      {"placeable without units to the inch", Wmf(40, 20, 0, true), true, false, 0, 0},
      {"enhanced: the frame decides", Emf(40, 20, 0, 1058), true, true, 40, 20},
      {"enhanced, inverted frame", Emf(40, 20, 1058, 0), true, true, 0, 0},
      {"neither", Str("GIF89a and more bytes than any header needs......................."), false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TMetafile m;
    EXPECT_EQ(m.LoadFromBytes(c.Data), c.Loads);
    EXPECT_EQ(m.Enhanced(), c.Enhanced);
    EXPECT_EQ(m.Width(), c.W);
    EXPECT_EQ(m.Height(), c.H);
  }
}

TEST(MetafileImport, RendersOnTheBackgroundWithKeyColourAlpha) {
  struct Case {
    const char* What;
    Bytes Data;
  } cases[] = {{"WMF", Wmf(40, 20, 96, true)}, {"EMF", Emf(40, 20, 0, 1058)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TMetafile m;
    ASSERT_TRUE(m.LoadFromBytes(c.Data));
    TZiduzUvIO io(nullptr);
    io.SetBackground(0x00FF00);  // green, as TColor
    io.ImportMetafile(&m, -1, 80, true);
    ASSERT_FALSE(io.Aborting());
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->Width(), 160);
    ASSERT_EQ(b->Height(), 80);
    EXPECT_EQ(io.Params().FILETYPE, m.Enhanced() ? ieftEMF : ieftWMF);
    EXPECT_EQ(io.Params().WIDTH, 160);
    // Inside the red rectangle (away from its outline), and far from it.
    const Byte* in = Pixel(b, 40, 20);
    EXPECT_EQ(in[2], 255);
    EXPECT_EQ(in[1], 0);
    EXPECT_EQ(in[0], 0);
    const Byte* out = Pixel(b, 140, 70);
    EXPECT_EQ(out[1], 255);  // the background
    EXPECT_EQ(out[2], 0);
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(Alpha(b, 40, 20), 255);
    EXPECT_EQ(Alpha(b, 140, 70), 0);

    io.ImportMetafile(&m, 100, 30, false);
    EXPECT_EQ(b->Width(), 100);
    EXPECT_EQ(b->Height(), 30);
    EXPECT_FALSE(b->HasAlphaChannel());
  }
}

TEST(MetafileImport, NothingPaintedGivesAnAllZeroAlpha) {
  TMetafile m;
  ASSERT_TRUE(m.LoadFromBytes(Wmf(40, 20, 96, false)));
  TZiduzUvIO io(nullptr);
  io.ImportMetafile(&m, -1, -1, true);
  ASSERT_FALSE(io.Aborting());
  TIEBitmap* b = io.IEBitmap();
  ASSERT_EQ(b->Width(), 40);
  ASSERT_TRUE(b->HasAlphaChannel());
  int opaque = 0;
  for (Integer y = 0; y < b->Height(); ++y)
    for (Integer x = 0; x < b->Width(); ++x) opaque += Alpha(b, x, y) != 0;
  EXPECT_EQ(opaque, 0);
}

// Opened as a picture, a metafile that paints nothing would be a fully
// transparent picture reported as loaded: it is refused, saying why, and
// leaves no picture behind. A metafile that paints loads as before.
TEST(MetafileImport, AFileThatDrawsNothingIsRefused) {
  IEBuildFormatRegistry();
  TempDir dir;
  WriteFile(dir.File("blank.wmf"), Wmf(40, 20, 96, false));
  WriteFile(dir.File("painted.wmf"), Wmf(40, 20, 96, true));
  TZiduzUvIO io(nullptr);
  io.LoadFromFile(Utf8ToWide(dir.File("blank.wmf")));
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(WideToUtf8(io.LastError()).find("draws nothing"), std::string::npos) << WideToUtf8(io.LastError());
  EXPECT_EQ(io.IEBitmap()->Width(), 0);
  io.LoadFromFile(Utf8ToWide(dir.File("painted.wmf")));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.IEBitmap()->Width(), 40);
  IEFreeFormatRegistry();
}

// A placeable metafile that sets the anisotropic or isotropic mapping mode
// and a window but no viewport means its window to fill its frame: its
// polygon shows in its brush's colour where the default mapping mode puts
// it (these used to be refused as drawing nothing). Each fixture is a frame
// of 1000 x 1000 units at 1000 to the inch (96 x 96 pixels) with one
// polygon from (100, 100) to (900, 900).
TEST(MetafileImport, AWindowWithoutAViewportFillsThePlaceableFrame) {
  struct Case {
    const char* What;
    int Mode;                 // 0: no mapping mode set (the default)
    int OriginY, ExtentY;     // the window, vertically
  } cases[] = {{"default mode", 0, 0, 1000},
               {"anisotropic", 8, 0, 1000},
               {"isotropic", 7, 0, 1000},
               {"anisotropic, y pointing up", 8, 1000, -1000}};
  IEBuildFormatRegistry();
  TempDir dir;
  const TRGB brush{0x40, 0xC0, 0x20};  // blue, green, red
  Bytes reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes body;
    WmfRecord(body, 0x020B, {c.OriginY, 0});                // window origin: y, x
    WmfRecord(body, 0x020C, {c.ExtentY, 1000});             // window extent: y, x
    if (c.Mode) WmfRecord(body, 0x0103, {c.Mode});          // mapping mode
    WmfRecord(body, 0x02FC, {0, 0xC020, 0x0040, 0});        // solid brush, COLORREF 0x0040C020
    WmfRecord(body, 0x012D, {0});                           // select it
    WmfRecord(body, 0x0324, {4, 100, 100, 900, 100, 900, 900, 100, 900});
    WmfRecord(body, 0x0000, {});
    const Bytes wmf = Placeable(1000, 1000, 1000, body, 1);
    EXPECT_LE(wmf.size(), 130u);
    const std::string path = dir.File(std::string("m") + std::to_string(c.Mode) + ".wmf");
    WriteFile(path, wmf);
    TZiduzUvIO io(nullptr);
    io.SetBackground(0xFFFFFF);
    io.LoadFromFile(Utf8ToWide(path));
    ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->Width(), 96);
    ASSERT_EQ(b->Height(), 96);
    const Byte* in = Pixel(b, 48, 48);
    EXPECT_EQ(TRGB({in[0], in[1], in[2]}), brush);
    EXPECT_EQ(Alpha(b, 48, 48), 255);
    EXPECT_EQ(Alpha(b, 3, 3), 0);
    EXPECT_EQ(Alpha(b, 92, 92), 0);
    // Pixels away from the outline are those of the default mode.
    Bytes pixels;
    for (Integer y = 0; y < 96; ++y)
      for (Integer x = 0; x < 96; ++x)
        if (std::abs(x - 10) > 2 && std::abs(x - 86) > 2 && std::abs(y - 10) > 2 && std::abs(y - 86) > 2)
          pixels.insert(pixels.end(), {Pixel(b, x, y)[0], Pixel(b, x, y)[1], Pixel(b, x, y)[2], Alpha(b, x, y)});
    if (reference.empty())
      reference = pixels;
    else
      EXPECT_TRUE(pixels == reference);
  }
  IEFreeFormatRegistry();
}

// The colours of the records show as they are: the renderer writes colours
// by the nearest of the SVG colour names, and a brush of (32, 192, 64) used
// to paint lime green (50, 205, 50), a pen of (160, 176, 192) light steel
// blue. Black and white, and colours that are names, stay as they are.
TEST(MetafileImport, ColoursAreTheRecordsOwn) {
  struct Case {
    const char* What;
    int32_t BrushLow, BrushHigh, PenLow, PenHigh;  // the two words of each COLORREF
    TRGB Brush, Pen;                               // blue, green, red
  } cases[] = {{"any colours", 0xC020, 0x0040, 0xB0A0, 0x00C0, {0x40, 0xC0, 0x20}, {0xC0, 0xB0, 0xA0}},
               {"black and white", 0xFFFF, 0x00FF, 0, 0, {255, 255, 255}, {0, 0, 0}},
               {"a named colour", 0xA5FF, 0x0000, 0xC020, 0x0040, {0x00, 0xA5, 0xFF}, {0x40, 0xC0, 0x20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes body;
    WmfRecord(body, 0x020B, {0, 0});
    WmfRecord(body, 0x020C, {1000, 1000});
    WmfRecord(body, 0x02FA, {0, 60, 0, c.PenLow, c.PenHigh});  // solid pen 60 units wide
    WmfRecord(body, 0x012D, {0});
    WmfRecord(body, 0x02FC, {0, c.BrushLow, c.BrushHigh, 0});
    WmfRecord(body, 0x012D, {1});
    WmfRecord(body, 0x041B, {900, 900, 100, 100});  // rectangle: bottom, right, top, left
    WmfRecord(body, 0x0000, {});
    TMetafile m;
    ASSERT_TRUE(m.LoadFromBytes(Placeable(1000, 1000, 1000, body, 2)));
    TZiduzUvIO io(nullptr);
    io.SetBackground(0x808080);
    io.ImportMetafile(&m, -1, -1, false);
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->Width(), 96);
    const Byte* in = Pixel(b, 48, 48);
    EXPECT_EQ(TRGB({in[0], in[1], in[2]}), c.Brush);
    // The outline runs along x = 9.6, 5.8 pixels wide.
    for (Integer x : {8, 9, 10}) {
      const Byte* pen = Pixel(b, x, 48);
      EXPECT_EQ(TRGB({pen[0], pen[1], pen[2]}), c.Pen) << "x " << x;
    }
    const Byte* out = Pixel(b, 2, 48);
    EXPECT_EQ(TRGB({out[0], out[1], out[2]}), TRGB({128, 128, 128}));
  }
}

TEST(MetafileImport, WithoutASizeOrAskedForNothing) {
  TZiduzUvIO io(nullptr);
  TMetafile inverted;
  ASSERT_TRUE(inverted.LoadFromBytes(Emf(40, 20, 1058, 0)));
  io.ImportMetafile(&inverted, -1, -1, true);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.IEBitmap()->Width(), 0);

  TMetafile m;
  ASSERT_TRUE(m.LoadFromBytes(Wmf(40, 20, 96, true)));
  io.ImportMetafile(&m, 0, 100, false);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.IEBitmap()->Width(), 0);  // nothing done
}

TEST(MetafileImport, LoadsByNameAndReadsParameters) {
  IEBuildFormatRegistry();
  TempDir dir;
  WriteFile(dir.File("a.wmf"), Wmf(40, 20, 96, true));
  WriteFile(dir.File("a.emf"), Emf(40, 20, 0, 1058));
  WriteFile(dir.File("broken.wmf"), Str("not a metafile"));
  struct Case {
    const char* Name;
    bool Fails;
    TIEFileType Type;
  } cases[] = {{"a.wmf", false, ieftWMF}, {"a.emf", false, ieftEMF}, {"broken.wmf", true, ieftWMF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZiduzUvIO io(nullptr);
    int finishes = 0;
    io.OnFinishWork = [&](TObject*) { ++finishes; };
    io.LoadFromFile(Utf8ToWide(dir.File(c.Name)));
    EXPECT_EQ(io.Aborting(), c.Fails);
    EXPECT_EQ(finishes, 1);
    if (c.Fails) continue;
    EXPECT_EQ(io.IEBitmap()->Width(), 40);
    EXPECT_EQ(io.IEBitmap()->Height(), 20);
    EXPECT_EQ(io.Params().FILETYPE, c.Type);
    EXPECT_EQ(io.Params().FILENAME, Utf8ToWide(dir.File(c.Name)));
    EXPECT_TRUE(io.IEBitmap()->HasAlphaChannel());

    TZiduzUvIO params(nullptr);
    params.ReadParamsFromFile(Utf8ToWide(dir.File(c.Name)));
    EXPECT_FALSE(params.Aborting());
    EXPECT_EQ(params.Params().WIDTH, 40);
    EXPECT_EQ(params.Params().HEIGHT, 20);
    EXPECT_EQ(params.Params().FILETYPE, c.Type);
  }
  IEFreeFormatRegistry();
}

TEST(MetafileImport, WmfRenderingAgreesWithWmf2gd) {
  ASSERT_TRUE(gt_test::HaveTool("wmf2gd")) << "libwmf-bin missing (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(gt_test::HaveTool("convert"));
  TempDir dir;
  // Painted from corner to corner: wmf2gd maps what the records paint onto
  // its picture, we map the whole metafile; here the two are the same.
  const Bytes wmf = Wmf(40, 20, 96, true, true);
  WriteFile(dir.File("a.wmf"), wmf);
  ASSERT_EQ(Shell("cd '" + dir.Path + "' && wmf2gd --maxwidth=160 --maxheight=80 --maxsize -o a.png a.wmf " +
                  ">/dev/null 2>&1 && convert a.png -depth 8 rgb:a.rgb"),
            0);
  const Bytes ref = ReadFile(dir.File("a.rgb"));
  ASSERT_EQ(ref.size(), size_t(160) * 80 * 3);
  TMetafile m;
  ASSERT_TRUE(m.LoadFromBytes(wmf));
  TZiduzUvIO io(nullptr);
  io.SetBackground(0xFFFFFF);  // wmf2gd leaves unpainted pixels white
  io.ImportMetafile(&m, 160, 80, false);
  TIEBitmap* b = io.IEBitmap();
  ASSERT_EQ(b->Width(), 160);
  // Pixels away from the outlines agree (red, blue and the unpainted
  // quarters); the outlines themselves are each renderer's own.
  auto nearLine = [](Integer V, std::initializer_list<Integer> Lines) {
    for (Integer l : Lines)
      if (std::abs(V - l) < 10) return true;
    return false;
  };
  int compared = 0, differing = 0;
  for (Integer y = 0; y < 80; ++y)
    for (Integer x = 0; x < 160; ++x) {
      if (nearLine(x, {0, 80, 160}) || nearLine(y, {0, 40, 80})) continue;
      const Byte* p = Pixel(b, x, y);
      const Byte* r = &ref[(size_t(y) * 160 + x) * 3];
      ++compared;
      if (std::abs(p[2] - r[0]) > 8 || std::abs(p[1] - r[1]) > 8 || std::abs(p[0] - r[2]) > 8) ++differing;
    }
  EXPECT_GT(compared, 4000);
  EXPECT_EQ(differing, 0);
  // All four quarters were looked at: red, white, white, blue.
  EXPECT_EQ(Pixel(b, 40, 20)[0], 0);
  EXPECT_EQ(Pixel(b, 120, 60)[2], 0);
  EXPECT_EQ(Pixel(b, 120, 20)[1], 255);
}

}  // namespace
}  // namespace metafile_tests
