// Metafiles: the size rules of an import, the sizes read from the headers,
// rendering with and without the key-colour alpha, the picture as it leaves
// the program without its alpha, and the bounds on what the metafile
// library is handed and what an import costs, on small metafiles built here
// record by record; WMF rendering is checked against libwmf's own wmf2gd.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "imaging/core/base/ieutils.h"
#include "imaging/io/iemetafile.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "io_test_util.h"
#include "tests/support/metafile_records.h"
#include "platform/base/sysutils.h"
#include "platform/devices/metafile.h"
#include "platform/graphics/colors.h"
#include "platform/ui/dialogs/printers.h"
#include "tests/support/pnm.h"

// Under the address and thread sanitizers memory is held beside the
// program's own: shadow memory, and what is freed kept for a while.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GT_METAFILE_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GT_METAFILE_TESTS_SANITIZED 1
#endif
#endif

namespace metafile_tests {
namespace {

using namespace io_test;
using namespace metafile_records;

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

// An enhanced metafile of a solid red brush (or one of the COLORREF Colour)
// and one more record (Type, Values) whose header gives the bounds Bounds
// (device pixels), the frame Frame (hundredths of a millimetre) and the
// reference device, Device (its size in pixels, then in millimetres).
Bytes RedEmf(uint32_t Type, std::initializer_list<int64_t> Values, std::array<int64_t, 4> Bounds,
             std::array<int64_t, 4> Frame, std::array<int64_t, 4> Device, int64_t Colour = 0x000000FF) {
  Bytes body;
  EmfRecord(body, 39, {1, 0, Colour, 0});  // solid brush (red unless said) as object 1
  EmfRecord(body, 37, {1});                // select it
  EmfRecord(body, Type, Values);
  return Enhanced(Bounds, Frame, Device, body);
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
TRGB Rgb(TIEBitmap* B, Integer X, Integer Y) {
  const Byte* p = Pixel(B, X, Y);
  return TRGB{p[0], p[1], p[2]};
}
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

// Drawings that paint no background of their own (the transparent
// background mode, black text and a black shape) open on the view's
// background, the button face: a system colour. The unpainted pixels take
// the colour it stands for, which is what shows wherever the picture loses
// its alpha: saved as BMP (as the wallpaper is too) or JPEG, copied, printed.
// They took the colour's code split into bytes, (15, 0, 0), on which the
// black ink vanished. Saved as PNG the picture keeps its transparency.
TEST(MetafileImport, UnpaintedPixelsTakeTheColourTheBackgroundStandsFor) {
  ASSERT_TRUE(gt_test::HaveTool("gs")) << "ghostscript missing (scripts/install-deps.sh installs it)";
  IEBuildFormatRegistry();
  TempDir dir;
  // 200 x 100 pixels: a black rectangle (10, 10)-(90, 90), "Ink" in black
  // from (110, 30).
  Bytes body;
  WmfRecord(body, 0x0102, {1});                     // transparent background mode
  WmfRecord(body, 0x02FC, {0, 0, 0, 0});            // solid black brush
  WmfRecord(body, 0x012D, {0});
  WmfRecord(body, 0x041B, {90, 90, 10, 10});        // rectangle: bottom, right, top, left
  WmfRecord(body, 0x02FB, {-40, 0, 0, 0, 700, 0, 0, 0, 0, 0x6153, 0x736E, 0});  // a bold "Sans" 40 pixels high
  WmfRecord(body, 0x012D, {1});
  WmfRecord(body, 0x0521, {3, 0x6E49, 0x006B, 30, 110});  // "Ink" at y 30, x 110
  WmfRecord(body, 0x0000, {});
  WriteFile(dir.File("ink.wmf"), Placeable(200, 100, 96, body, 2));
  // The same rectangle as an enhanced metafile on a 96 dpi reference device.
  WriteFile(dir.File("ink.emf"),
            RedEmf(43, {10, 10, 90, 90}, {0, 0, 199, 99}, {0, 0, 5291, 2645}, {960, 960, 254, 254}, 0));
  const TRGB face = IEColorToRGB(clBtnFace);
  ASSERT_NE(face, (TRGB{0, 0, 15}));

  // A flattened picture: the colour at a point of the 200 x 100 picture.
  using TPixelAt = std::function<TRGB(Integer X, Integer Y)>;
  auto ofBitmap = [](TIEBitmap* B) { return TPixelAt([B](Integer X, Integer Y) { return Rgb(B, X, Y); }); };
  TIEBitmap reloaded;
  auto saved = [&](const char* Name, TZiduzUvIO& Io) {
    Io.SaveToFile(Utf8ToWide(dir.File(Name)));
    EXPECT_FALSE(Io.Aborting()) << Name;
    TZiduzUvIO back(nullptr);
    back.AttachIEBitmap(&reloaded);
    back.LoadFromFile(Utf8ToWide(dir.File(Name)));
    EXPECT_FALSE(back.Aborting()) << Name;
    return ofBitmap(&reloaded);
  };
  gt_test::Pnm page;
  struct TWay {
    const char* What;
    std::function<TPixelAt(TZiduzUvIO&)> Flatten;
    int Slack;  // per channel: JPEG and the printed page are not exact
  } ways[] = {
      {"saved as BMP, as the wallpaper is", [&](TZiduzUvIO& Io) { return saved("a.bmp", Io); }, 0},
      {"saved as JPEG", [&](TZiduzUvIO& Io) { return saved("a.jpg", Io); }, 8},
      {"copied", [&](TZiduzUvIO& Io) {
         EXPECT_TRUE(TZiduzUvProc::CreateFromBitmap(Io.IEBitmap())->CopyToClipboard(false));
         TZiduzUvProc::CreateFromBitmap(&reloaded)->PasteFromClipboard();
         return ofBitmap(&reloaded);
       }, 0},
      {"printed", [&](TZiduzUvIO& Io) {
         // At (1, 1) inch, 4 x 2 inches large; the page read at 144 dpi.
         const std::string pdf = dir.File("a.pdf");
         EXPECT_EQ(setenv("GT_PRINT_TO_FILE", pdf.c_str(), 1), 0);
         TPrinter printer;
         printer.BeginDoc();
         Io.PrintImagePosEx(printer.Canvas(), printer.Resolution(), printer.Resolution(), 1, 1, 4, 2, 1);
         printer.EndDoc();
         unsetenv("GT_PRINT_TO_FILE");
         EXPECT_EQ(Shell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ppmraw -r144 -sOutputFile='" + dir.File("a.ppm") +
                         "' '" + pdf + "' >/dev/null 2>&1"),
                   0);
         EXPECT_TRUE(gt_test::ParsePnm(ReadFile(dir.File("a.ppm")), page));
         return TPixelAt([&](Integer X, Integer Y) {
           const int px = int((1 + (X + 0.5) / 50) * 144), py = int((1 + (Y + 0.5) / 50) * 144);
           if (page.Channels != 3 || px >= page.Width || py >= page.Height) return TRGB{1, 2, 3};
           return TRGB{Byte(page.At(px, py, 2)), Byte(page.At(px, py, 1)), Byte(page.At(px, py, 0))};
         });
       }, 3},
  };
  auto near = [](TRGB A, TRGB B, int Slack) {
    return std::abs(A.r - B.r) <= Slack && std::abs(A.g - B.g) <= Slack && std::abs(A.b - B.b) <= Slack;
  };
  for (const char* name : {"ink.wmf", "ink.emf"}) {
    SCOPED_TRACE(name);
    const bool text = std::string(name) == "ink.wmf";
    for (const TWay& w : ways) {
      SCOPED_TRACE(w.What);
      TZiduzUvIO io(nullptr);
      io.SetBackground(clBtnFace);  // a view's background
      io.LoadFromFile(Utf8ToWide(dir.File(name)));
      ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
      ASSERT_EQ(io.IEBitmap()->Width(), 200);
      ASSERT_EQ(io.IEBitmap()->Height(), 100);
      const TPixelAt at = w.Flatten(io);
      // Unpainted: the corners away from the drawing and the gap between
      // its parts. Painted: the rectangle, and the text's strokes.
      for (const auto& [x, y] : {std::pair{190, 8}, std::pair{190, 92}, std::pair{100, 50}, std::pair{50, 95}}) {
        const TRGB c = at(x, y);
        EXPECT_TRUE(near(c, face, w.Slack)) << x << "," << y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b);
      }
      EXPECT_TRUE(near(at(50, 50), TRGB{0, 0, 0}, w.Slack));
      if (!text) continue;
      int ink = 0;
      for (Integer y = 30; y < 75; ++y)
        for (Integer x = 110; x < 190; ++x) ink += near(at(x, y), TRGB{0, 0, 0}, 40);
      EXPECT_GT(ink, 100);
      EXPECT_LT(ink, 1800) << "ink and background are told apart";
    }
    // As PNG the unpainted pixels stay transparent, the ink opaque.
    TZiduzUvIO io(nullptr);
    io.SetBackground(clBtnFace);
    io.LoadFromFile(Utf8ToWide(dir.File(name)));
    io.SaveToFile(Utf8ToWide(dir.File("a.png")));
    TIEBitmap png;
    TZiduzUvIO back(nullptr);
    back.AttachIEBitmap(&png);
    back.LoadFromFile(Utf8ToWide(dir.File("a.png")));
    ASSERT_FALSE(back.Aborting());
    ASSERT_TRUE(png.HasAlphaChannel());
    EXPECT_EQ(Alpha(&png, 190, 8), 0);
    EXPECT_EQ(Alpha(&png, 100, 50), 0);
    EXPECT_EQ(Alpha(&png, 50, 50), 255);
    EXPECT_EQ(Rgb(&png, 50, 50), TRGB({0, 0, 0}));
  }
  IEFreeFormatRegistry();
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

// Calls Visit(function, first word or 0) for each record of a placeable
// metafile.
void EachRecord(const Bytes& D, const std::function<void(uint16_t Func, int16_t First)>& Visit) {
  for (size_t at = 22 + 18; at + 6 <= D.size();) {
    const size_t words = D[at] | D[at + 1] << 8 | D[at + 2] << 16 | size_t(D[at + 3]) << 24;
    if (words < 3 || at + words * 2 > D.size()) break;
    Visit(uint16_t(D[at + 4] | D[at + 5] << 8), words > 3 ? int16_t(D[at + 6] | D[at + 7] << 8) : int16_t(0));
    at += words * 2;
  }
}

// How many records of the function Func a placeable metafile holds.
size_t RecordsOf(const Bytes& D, uint16_t Func) {
  size_t n = 0;
  EachRecord(D, [&](uint16_t F, int16_t) { n += F == Func; });
  return n;
}

// The deepest the metafile library's stack of saved states stands while it
// plays the records of a placeable metafile (it goes back one state at each
// restore, whatever the count), and how many restores find it empty.
std::pair<int, int> LibraryDepth(const Bytes& D) {
  int depth = 0, deepest = 0, empty = 0;
  EachRecord(D, [&](uint16_t F, int16_t) {
    if (F == 0x001E) deepest = std::max(deepest, ++depth);
    if (F == 0x0127 && depth == 0) ++empty;
    else if (F == 0x0127) --depth;
  });
  return {deepest, empty};
}

// A frame of 1000 x 1000 units at 1000 to the inch (96 x 96 pixels): the
// upper left quarter filled in the brush Before (0 red, 1 blue, 2 green),
// then the records Middle, then the lower right quarter in the brush
// selected then (blue unless Middle selects another).
Bytes Quarters(const std::function<void(Bytes&)>& Middle) {
  Bytes body;
  WmfRecord(body, 0x020B, {0, 0});
  WmfRecord(body, 0x020C, {1000, 1000});
  WmfRecord(body, 0x02FC, {0, 0x00FF, 0x0000, 0});  // red
  WmfRecord(body, 0x02FC, {0, 0x0000, 0x00FF, 0});  // blue
  WmfRecord(body, 0x02FC, {0, 0xFF00, 0x0000, 0});  // green
  WmfRecord(body, 0x012D, {0});
  WmfRecord(body, 0x041B, {500, 500, 0, 0});
  WmfRecord(body, 0x012D, {1});
  Middle(body);
  WmfRecord(body, 0x041B, {1000, 1000, 500, 500});
  WmfRecord(body, 0x0000, {});
  return Placeable(1000, 1000, 1000, body, 4);
}

// The 96 x 96 picture that Io imports a metafile of Quarters as, without
// alpha; nullptr, and a failure noted, when it does not.
TIEBitmap* Imported(TZiduzUvIO& Io, const Bytes& Data) {
  TMetafile m;
  if (!m.LoadFromBytes(Data)) {
    ADD_FAILURE() << "the metafile does not load";
    return nullptr;
  }
  Io.ImportMetafile(&m, 96, 96, false);
  if (Io.Aborting() || Io.IEBitmap()->Width() != 96) {
    ADD_FAILURE() << "the import fails: " << WideToUtf8(Io.LastError());
    return nullptr;
  }
  return Io.IEBitmap();
}

void Repeat(Bytes& B, int N, uint16_t Func, std::initializer_list<int32_t> Words) {
  for (int i = 0; i < N; ++i) WmfRecord(B, Func, Words);
}

// Cycles of 1024 saves and a restore that goes back 1023 of them: the
// platform's stack of states never passes 1025, but the metafile library
// goes back one state at each restore, so its stack grows by 1023 a cycle.
Bytes SaveCycles(int Cycles) {
  return Quarters([&](Bytes& B) {
    for (int i = 0; i < Cycles; ++i) {
      Repeat(B, 1024, 0x001E, {});
      WmfRecord(B, 0x0127, {-1023});
    }
  });
}

// The metafile library copies its whole state at each save and keeps the
// copies, and each clip rectangle, in the list it looks through at every
// free: its time grows with the square of their number. Its stack of saved
// states is bounded at 4096 as it keeps the stack (the cycles of SaveCycles
// took it 1.8 s for 98 KB, bounded as the platform counts), and clip
// rectangles past the 1024th never reach it; the drawing before and after
// them still shows. A drawing that nests a few thousand states reaches it
// whole, and restores what it and the reference renderer restore (after 2000
// nested saves the state saved last: it was the one saved 1024 levels
// down). A restore of a state left out keeps the state as it is (handed
// over, it would take the library back to the last state kept); a restore
// with nothing saved, which stops the library's drawing where the platform
// goes on, never reaches it.
TEST(MetafileImport, DeepStacksOfStatesAndClipsStayBounded) {
  const TRGB red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0};  // as B, G, R
  struct Case {
    const char* What;
    Bytes Data;
    int Depth;     // the library's deepest stack of states
    size_t Clips;  // clip rectangles the library gets
    bool Whole;    // the records reach the library as they are
    TRGB After;    // the lower right quarter
  } cases[] = {
      {"nested saves", Quarters([&](Bytes& B) { Repeat(B, 40000, 0x001E, {}); }), 4096, 0, false, blue},
      {"clip rectangles", Quarters([&](Bytes& B) { Repeat(B, 40000, 0x0416, {1000, 1000, 0, 0}); }), 0, 1024, false,
       blue},
      {"cycles of 1024 saves and a restore of 1023", SaveCycles(16), 4096, 0, false, blue},
      {"2000 nested saves, one restored", Quarters([&](Bytes& B) {
         WmfRecord(B, 0x012D, {2});
         Repeat(B, 2000, 0x001E, {});
         WmfRecord(B, 0x012D, {0});
         WmfRecord(B, 0x0127, {-1});
       }),
       2000, 0, true, green},
      {"a restore of a state left out", Quarters([&](Bytes& B) {
         WmfRecord(B, 0x012D, {2});
         Repeat(B, 4096, 0x001E, {});
         WmfRecord(B, 0x012D, {0});
         Repeat(B, 904, 0x001E, {});
         WmfRecord(B, 0x012D, {1});
         WmfRecord(B, 0x0127, {-1});
       }),
       4096, 0, false, blue},
      {"a restore with nothing saved", Quarters([&](Bytes& B) {
         WmfRecord(B, 0x0127, {-1});
         WmfRecord(B, 0x012D, {2});
       }),
       0, 0, false, green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes given = TMetafile::LibraryRecords(c.Data);
    EXPECT_EQ(LibraryDepth(given), std::make_pair(c.Depth, 0));
    EXPECT_EQ(RecordsOf(given, 0x0416), c.Clips);
    EXPECT_EQ(given == c.Data, c.Whole);
    TZiduzUvIO io(nullptr);
    if (TIEBitmap* b = Imported(io, c.Data)) {
      EXPECT_EQ(Rgb(b, 24, 24), red);
      EXPECT_EQ(Rgb(b, 72, 72), c.After);
    }
  }
}

// A bitmap (BITMAPINFO and pixels) of W x H pixels, coded as Compression
// says (1 RLE8, 2 RLE4), black and white, the pixel data Data.
Bytes RleBitmap(int32_t W, int32_t H, int Compression, const Bytes& Data) {
  return Dib(W, H, Compression == 1 ? 8 : 4, Compression, {0x000000, 0xFFFFFF}, Data);
}

// A STRETCHDIB record that draws Bitmap (W x H) into the upper right quarter.
void StretchDib(Bytes& Body, int32_t W, int32_t H, const Bytes& Bitmap) {
  // Raster operation SRCCOPY, colours by RGB; source and destination as
  // height, width, y, x.
  BitmapRecord(Body, 0x0F43, {0x0020, 0x00CC, 0, H, W, 0, 0, 500, 500, 0, 500}, Bitmap);
}

// The metafile library decodes every pixel a bitmap states, whatever its
// record holds: a 124-byte metafile whose STRETCHDIB states a 30000 x 30000
// RLE8 bitmap of nothing but its end mark took seconds and 900 MB, and each
// other record that carries a bitmap did the same. A run-length coded
// bitmap paints at most 255 pixels with two bytes; one that states far
// more pixels than that, past a small allowance for the whole file, never
// reaches the library, and the drawing around it shows. Bitmaps that fit
// their data reach the library as they are.
TEST(MetafileImport, BitmapsThatStateFarMorePixelsThanTheyHoldNeverReachTheLibrary) {
  const Bytes endMark = {0, 1};
  const Bytes huge8 = RleBitmap(30000, 30000, 1, endMark), huge4 = RleBitmap(30000, 30000, 2, endMark);
  // 2 x 2 pixels: the bottom row black, the top row white.
  const Bytes small = RleBitmap(2, 2, 1, {2, 0, 0, 0, 2, 1, 0, 1});
  // A bitmap of a thousand rows that paints none of them: within the
  // allowance once, not twice.
  const Bytes blank = RleBitmap(1000, 1000, 1, endMark);
  struct Case {
    const char* What;
    Bytes Data;
    uint16_t Func;  // the bitmap's record
    size_t Given;   // how many of them the library gets
  } cases[] = {
      {"STRETCHDIB, RLE8", Quarters([&](Bytes& B) { StretchDib(B, 30000, 30000, huge8); }), 0x0F43, 0},
      {"STRETCHDIB, RLE4", Quarters([&](Bytes& B) { StretchDib(B, 30000, 30000, huge4); }), 0x0F43, 0},
      {"DIBBITBLT", Quarters([&](Bytes& B) {
         BitmapRecord(B, 0x0940, {0x0020, 0x00CC, 0, 0, 500, 500, 0, 500}, huge8);
       }),
       0x0940, 0},
      {"DIBSTRETCHBLT", Quarters([&](Bytes& B) {
         BitmapRecord(B, 0x0B41, {0x0020, 0x00CC, 30000, 30000, 0, 0, 500, 500, 0, 500}, huge8);
       }),
       0x0B41, 0},
      {"SETDIBTODEV", Quarters([&](Bytes& B) {
         BitmapRecord(B, 0x0D33, {0, 30000, 0, 0, 0, 30000, 30000, 0, 500}, huge8);
       }),
       0x0D33, 0},
      {"DIBCREATEPATTERNBRUSH", Quarters([&](Bytes& B) { BitmapRecord(B, 0x0142, {5, 0}, huge8); }), 0x0142, 0},
      {"a bitmap that fits its data", Quarters([&](Bytes& B) { StretchDib(B, 2, 2, small); }), 0x0F43, 1},
      {"a blank bitmap within the allowance", Quarters([&](Bytes& B) { StretchDib(B, 1000, 1000, blank); }), 0x0F43,
       1},
      {"blank bitmaps past the allowance", Quarters([&](Bytes& B) {
         StretchDib(B, 1000, 1000, blank);
         StretchDib(B, 1000, 1000, blank);
       }),
       0x0F43, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes given = TMetafile::LibraryRecords(c.Data);
    EXPECT_EQ(RecordsOf(given, c.Func), c.Given);
    // Red before the bitmap, blue after it, as B, G, R.
    TZiduzUvIO io(nullptr);
    if (TIEBitmap* b = Imported(io, c.Data)) {
      EXPECT_EQ(Rgb(b, 24, 24), (TRGB{0, 0, 255}));
      EXPECT_EQ(Rgb(b, 72, 72), (TRGB{255, 0, 0}));
    }
  }

  // The 124-byte file itself: nothing else in it, so opened as a picture it
  // is refused as drawing nothing.
  IEBuildFormatRegistry();
  TempDir dir;
  Bytes body;
  StretchDib(body, 30000, 30000, huge8);
  WmfRecord(body, 0x0000, {});
  const Bytes file = Placeable(100, 100, 96, body, 0);
  ASSERT_EQ(file.size(), 124u);
  EXPECT_EQ(RecordsOf(TMetafile::LibraryRecords(file), 0x0F43), 0u);
  WriteFile(dir.File("rle.wmf"), file);
  TZiduzUvIO io(nullptr);
  io.LoadFromFile(Utf8ToWide(dir.File("rle.wmf")));
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(WideToUtf8(io.LastError()).find("draws nothing"), std::string::npos) << WideToUtf8(io.LastError());
  IEFreeFormatRegistry();
}

// The most the process held in memory at once (kB), from
// /proc/self/status; -1 when it cannot be read.
int64_t PeakResidentKB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// A poster may be meant: a frame of 32,000 units at 200 an inch (160
// inches) imports at the largest size, 8000 x 8000 pixels, and shows its
// rectangle. It costs one work buffer the size of the picture beside the
// picture itself (899 MB, three buffers, for this one rectangle): at most
// twice the picture's own bytes, its alpha channel among them. The memory
// is not looked at under a sanitizer.
TEST(MetafileImport, TheLargestPictureCostsOneBufferBesideItself) {
  IEBuildFormatRegistry();
  TempDir dir;
  Bytes body;
  WmfRecord(body, 0x041B, {20000, 20000, 1000, 1000});  // rectangle: bottom, right, top, left
  WmfRecord(body, 0x0000, {});
  const Bytes poster = Placeable(32000, 32000, 200, body, 0);
  ASSERT_EQ(poster.size(), 60u);
  WriteFile(dir.File("poster.wmf"), poster);
  // The peak goes back to what the process holds now.
  const bool measured = (std::ofstream("/proc/self/clear_refs") << "5").good();
  const int64_t before = PeakResidentKB();
  TZiduzUvIO io(nullptr);
  io.SetBackground(clBtnFace);
  io.LoadFromFile(Utf8ToWide(dir.File("poster.wmf")));
  const int64_t peak = PeakResidentKB();
  IEFreeFormatRegistry();
  ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
  TIEBitmap* b = io.IEBitmap();
  ASSERT_EQ(b->Width(), 8000);
  ASSERT_EQ(b->Height(), 8000);
  // The rectangle's outline runs along 250 and 5000 pixels on both axes.
  for (const auto& [x, y] : {std::pair{250, 2500}, std::pair{5000, 2500}, std::pair{2500, 250}}) {
    EXPECT_EQ(Rgb(b, x, y), TRGB({0, 0, 0})) << x << "," << y;
    EXPECT_EQ(Alpha(b, x, y), 255) << x << "," << y;
  }
  EXPECT_EQ(Rgb(b, 7000, 7000), IEColorToRGB(clBtnFace));
  EXPECT_EQ(Alpha(b, 7000, 7000), 0);
#ifdef GT_METAFILE_TESTS_SANITIZED
  GTEST_SKIP() << "memory not measured under a sanitizer";
#endif
  if (!measured || before < 0) GTEST_SKIP() << "the system keeps no resettable peak of memory";
  const int64_t pictureKB = int64_t(8000) * 8000 * 4 / 1024;
  EXPECT_LE(peak - before, 2 * pictureKB) << "from " << before << " kB to " << peak << " kB";
}

// What the library leaves behind of each font it deletes makes its
// bookkeeping grow with the square of their number; a pass that goes past the bound on that
// work is given up, and the drawing fails cleanly instead of running on.
// The bound is lowered here so that a small file shows it: an ordinary file
// draws under the same bound.
TEST(MetafileImport, LibraryWorkPastTheBoundFailsTheDrawing) {
  const Bytes fonts = Quarters([](Bytes& B) {
    // Lines of text, each in a font of its own.
    for (int i = 0; i < 2000; ++i) {
      WmfRecord(B, 0x02FB, {-12, 0, 0, 0, 400, 0, 0, 0, 0x7241, 0x6C69, 0});
      WmfRecord(B, 0x012D, {3});
      WmfRecord(B, 0x0521, {2, 0x6261, 600, 100});
      WmfRecord(B, 0x012D, {1});
      WmfRecord(B, 0x01F0, {3});
    }
  });
  const int64_t saved = TMetafile::MaxLibraryWork;
  struct Case {
    const char* What;
    Bytes Data;
    int64_t Bound;
    bool Draws;
  } cases[] = {
      {"fonts, default bound", fonts, saved, true},
      {"fonts, low bound", fonts, int64_t(1) << 22, false},
      {"plain, low bound", Quarters([](Bytes&) {}), int64_t(1) << 22, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TMetafile::MaxLibraryWork = c.Bound;
    TMetafile m;
    ASSERT_TRUE(m.LoadFromBytes(c.Data));
    std::vector<Byte> rows(96 * 96 * 3, 7);
    EXPECT_EQ(m.Draw(rows.data(), 96, 96, 96 * 3), c.Draws);
    TMetafile::MaxLibraryWork = saved;
    if (!c.Draws) continue;
    // The upper left quarter, red, as B, G, R.
    const Byte* p = &rows[(24 * 96 + 24) * 3];
    EXPECT_EQ(p[0] + p[1] * 256 + p[2] * 65536, 255 * 65536);
  }
}

}  // namespace
}  // namespace metafile_tests
