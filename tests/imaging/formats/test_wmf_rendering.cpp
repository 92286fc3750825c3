// Windows metafiles drawn as the files mean them, with libwmf's wmf2gd as
// the reference renderer: the background mode against solid and hatched
// brushes and dashed pens, placeable files whatever mapping mode and
// viewport their records set, a drawing that runs past its frame, and a
// metafile without the placeable header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "formats_test_util.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "tests/support/metafile_records.h"

namespace test_wmf_rendering {

using namespace fmt_test;
using metafile_records::Backdrop;
using metafile_records::Placeable;
using metafile_records::WindowsMetafile;
using metafile_records::WmfRecord;

namespace {

using Colour = std::array<int, 3>;  // red, green, blue

constexpr Colour kBrush{32, 192, 64}, kWhite{255, 255, 255}, kYellow{255, 255, 0};

// The two words of a COLORREF.
int32_t Low(const Colour& C) { return C[0] | C[1] << 8; }
int32_t High(const Colour& C) { return C[2]; }

// The metafile header, the records of Body and the end record; behind a
// placeable header of a W x H frame at PerInch units to the inch unless
// PerInch is 0.
Bytes Metafile(const Bytes& Body, int Objects, int W, int H, int PerInch) {
  Bytes records = Body;
  WmfRecord(records, 0x0000, {});
  return PerInch > 0 ? Placeable(W, H, PerInch, records, Objects) : WindowsMetafile(records, Objects);
}

Colour At(const Rgb& R, int X, int Y) {
  const size_t i = (size_t(Y) * size_t(R.W) + size_t(X)) * 3;
  return {R.Pixels[i], R.Pixels[i + 1], R.Pixels[i + 2]};
}

bool Near(const Colour& A, const Colour& B, int Tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(A[i] - B[i]) > Tolerance) return false;
  return true;
}

// The picture the program opens from a file, on a white background.
Rgb Ours(const std::string& Path, std::string& Error) {
  TZiduzUvIO io(nullptr);
  io.SetBackground(0xFFFFFF);
  io.LoadFromFile(Wide(Path));
  Error = io.Aborting() ? WideToUtf8(io.LastError()) : "";
  return io.Aborting() ? Rgb() : ToRgb(io.IEBitmap());
}

// wmf2gd's picture of a file, W x H pixels at most (its own size with 0).
Rgb Reference(const std::string& Path, int W = 0, int H = 0) {
  const std::string png = Path + ".ref.png";
  const std::string size =
      W > 0 ? " --maxwidth=" + std::to_string(W) + " --maxheight=" + std::to_string(H) + " --maxsize" : "";
  if (Shell("wmf2gd" + size + " -o '" + png + "' '" + Path + "' >/dev/null 2>&1") != 0) return Rgb();
  return MagickRgb(png);
}

// The pixels of a picture that are not white.
std::vector<std::array<int, 2>> Painted(const Rgb& R) {
  std::vector<std::array<int, 2>> p;
  for (int y = 0; y < R.H; ++y)
    for (int x = 0; x < R.W; ++x)
      if (At(R, x, y) != kWhite) p.push_back({x, y});
  return p;
}

// How many painted pixels of A have no painted pixel of B within D pixels.
int FarFrom(const Rgb& A, const Rgb& B, int D) {
  int far = 0;
  for (const auto& [x, y] : Painted(A)) {
    bool near = false;
    for (int dy = -D; dy <= D && !near; ++dy)
      for (int dx = -D; dx <= D && !near; ++dx) {
        const int u = x + dx, v = y + dy;
        near = u >= 0 && v >= 0 && u < B.W && v < B.H && At(B, u, v) != kWhite;
      }
    far += !near;
  }
  return far;
}

class WmfRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveTool("wmf2gd")) << "libwmf-bin missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(HaveTool("convert"));
    IEBuildFormatRegistry();
  }
  void TearDown() override { IEFreeFormatRegistry(); }
  // Writes File as Name and draws it as the program opens it and as wmf2gd
  // draws it, both 96 x 96 pixels.
  void DrawBoth(const std::string& Name, const Bytes& File, Rgb& Mine, Rgb& Theirs) {
    const std::string path = Dir.File(Name);
    ASSERT_TRUE(gt_test::WriteFileBytes(path, File));
    std::string error;
    Mine = Ours(path, error);
    ASSERT_EQ(Mine.W, 96) << error;
    ASSERT_EQ(Mine.H, 96);
    Theirs = Reference(path, 96, 96);
    ASSERT_EQ(Theirs.W, 96) << "wmf2gd";
    ASSERT_EQ(Theirs.H, 96);
  }
  TempDir Dir{"wmf"};
};

// The background mode decides what shows between a hatched brush's lines
// and a styled pen's dashes, never what a solid brush paints: a solid
// (32, 192, 64) brush filled at half strength under the transparent mode
// (16, 96, 32 on a black background). Each file fills the square (100, 100)
// to (900, 900) of a 1000-unit frame, the background colour yellow.
TEST_F(WmfRendering, TheBackgroundModeNeverWeakensASolidFill) {
  enum TKind { Solid, Hatched, Dashed };
  const char* kNames[] = {"solid brush", "hatched brush", "dashed pen"};
  for (TKind kind : {Solid, Hatched, Dashed})
    for (int mode : {1, 2}) {
      const std::string name = std::string(kNames[kind]) + (mode == 1 ? ", transparent" : ", opaque");
      SCOPED_TRACE(name);
      Bytes body;
      WmfRecord(body, 0x020B, {0, 0});
      WmfRecord(body, 0x020C, {1000, 1000});
      WmfRecord(body, 0x0102, {mode});
      WmfRecord(body, 0x0201, {Low(kYellow), High(kYellow)});
      if (kind == Dashed) {
        WmfRecord(body, 0x02FC, {1, 0, 0, 0});                                // null brush
        WmfRecord(body, 0x02FA, {1, 20, 0, Low(kBrush), High(kBrush)});       // dashed pen, 20 units wide
      } else {
        WmfRecord(body, 0x02FC, {kind == Hatched ? 2 : 0, Low(kBrush), High(kBrush), 4});  // solid, or hatched across
        WmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});                             // null pen
      }
      WmfRecord(body, 0x012D, {0});
      WmfRecord(body, 0x012D, {1});
      WmfRecord(body, 0x0324, {4, 100, 100, 900, 100, 900, 900, 100, 900});
      const std::string path = Dir.File(std::to_string(kind) + "-" + std::to_string(mode) + ".wmf");
      ASSERT_TRUE(gt_test::WriteFileBytes(path, Metafile(body, 2, 1000, 1000, 1000)));
      std::string error;
      const Rgb ours = Ours(path, error);
      ASSERT_EQ(ours.W, 96) << error;
      const Rgb ref = Reference(path);
      ASSERT_GT(ref.W, 0) << "wmf2gd";
      // wmf2gd maps what the records paint onto its picture: its middle is
      // the square's middle too.
      std::set<Colour> refInside;
      for (int y = ref.H / 4; y < ref.H * 3 / 4; ++y)
        for (int x = ref.W / 4; x < ref.W * 3 / 4; ++x) refInside.insert(At(ref, x, y));
      const Colour middle = At(ours, 48, 48);
      switch (kind) {
        case Solid:
          EXPECT_EQ(refInside, std::set<Colour>{kBrush});
          EXPECT_EQ(middle, kBrush);
          break;
        case Hatched: {
          // Lines in the brush's colour, over the background colour in the
          // opaque mode and over what lies below (white) in the transparent
          // one; wmf2gd draws them over the background colour either way.
          EXPECT_EQ(refInside, (std::set<Colour>{kBrush, kYellow}));
          std::set<Colour> inside;
          for (int y = 24; y < 72; ++y)
            for (int x = 24; x < 72; ++x) inside.insert(At(ours, x, y));
          EXPECT_EQ(inside, (std::set<Colour>{kBrush, mode == 2 ? kYellow : kWhite}));
          break;
        }
        case Dashed: {
          // Nothing inside; the dashes in the pen's own colour, as wmf2gd
          // draws its line, along the square's left side (x 8.6 to 10.6).
          EXPECT_EQ(refInside, std::set<Colour>{kWhite});
          EXPECT_EQ(middle, kWhite);
          int ink = 0;
          for (int y = 12; y < 84; ++y) ink += At(ours, 9, y) == kBrush;
          EXPECT_GT(ink, 12);
          int refInk = 0;
          for (int i = 0; i < ref.W * ref.H; ++i) refInk += At(ref, i % ref.W, i / ref.W) == kBrush;
          EXPECT_GT(refInk, 0);
          break;
        }
      }
    }
}

// The triangle (500, 100) (900, 900) (100, 900) of a 1000-unit frame where
// the frame puts it on a picture of 96 x 96 pixels: apex (48, 9.6), base at
// y 86.4 from x 9.6 to 86.4.
void ExpectTheFramesTriangle(const Rgb& Ours) {
  EXPECT_EQ(At(Ours, 48, 48), kBrush);
  EXPECT_EQ(At(Ours, 48, 20), kBrush);
  EXPECT_EQ(At(Ours, 15, 80), kBrush);
  EXPECT_EQ(At(Ours, 15, 30), kWhite);
  EXPECT_EQ(At(Ours, 80, 30), kWhite);
  EXPECT_EQ(At(Ours, 48, 92), kWhite);
}

// A placeable metafile's picture is its frame, whatever mapping mode and
// viewport its records set: a triangle in a 1000-unit window on a frame of
// the same units draws where the frame puts it. With a viewport, or with
// MM_TEXT set by a record, the file was refused as drawing nothing (the
// window went onto the viewport, or onto the device one to one, far past
// the picture), where wmf2gd draws the triangle.
TEST_F(WmfRendering, APlaceableFrameHoldsTheDrawingWhateverTheViewport) {
  struct TMode {
    const char* Name;
    int Value;
  } modes[] = {{"text", 1}, {"anisotropic", 8}, {"isotropic", 7}};
  Rgb first;
  for (const TMode& m : modes)
    for (int viewport : {0, 200, 1000}) {
      SCOPED_TRACE(std::string(m.Name) + ", viewport " + std::to_string(viewport));
      Bytes body;
      WmfRecord(body, 0x0103, {m.Value});
      WmfRecord(body, 0x020B, {0, 0});
      WmfRecord(body, 0x020C, {1000, 1000});
      if (viewport > 0) {
        WmfRecord(body, 0x020D, {0, 0});
        WmfRecord(body, 0x020E, {viewport, viewport});
      }
      WmfRecord(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
      WmfRecord(body, 0x012D, {0});
      WmfRecord(body, 0x0324, {3, 500, 100, 900, 900, 100, 900});
      const std::string path = Dir.File(std::string(m.Name) + std::to_string(viewport) + ".wmf");
      ASSERT_TRUE(gt_test::WriteFileBytes(path, Metafile(body, 1, 1000, 1000, 1000)));
      std::string error;
      const Rgb ours = Ours(path, error);
      ASSERT_EQ(ours.W, 96) << error;
      ASSERT_EQ(ours.H, 96);
      const Rgb ref = Reference(path);
      ASSERT_GT(ref.W, 0) << "wmf2gd";
      EXPECT_EQ(At(ref, ref.W / 2, ref.H / 2), kBrush);
      ExpectTheFramesTriangle(ours);
      // Every mode and viewport gives the same picture, away from the
      // outline, whose width in pixels follows the device units.
      if (first.W == 0) {
        first = ours;
        continue;
      }
      int compared = 0, differing = 0;
      for (int y = 2; y < 94; ++y)
        for (int x = 2; x < 94; ++x) {
          bool even = true;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) even = even && At(first, x + dx, y + dy) == At(first, x, y);
          if (!even) continue;
          ++compared;
          differing += At(ours, x, y) != At(first, x, y);
        }
      EXPECT_GT(compared, 6000);
      EXPECT_EQ(differing, 0) << "pixels differing from the text mode's picture";
    }
}

// Mapping records padded past their parameters (a window extent of 2,006
// words) still map the frame onto the picture, in the anisotropic mode with
// a viewport: the triangle shows where the frame puts it, as wmf2gd draws it.
TEST_F(WmfRendering, PaddedMappingRecordsStillMapTheFrame) {
  Bytes body;
  WmfRecord(body, 0x0103, {8});
  WmfRecord(body, 0x020B, {0, 0});
  Add32(body, 3 + 2006);  // the window extent, padded
  Add16(body, 0x020C);
  for (int i = 0; i < 2006; ++i) Add16(body, i < 2 ? 1000 : 0);
  WmfRecord(body, 0x020D, {0, 0});
  WmfRecord(body, 0x020E, {200, 200});
  WmfRecord(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
  WmfRecord(body, 0x012D, {0});
  WmfRecord(body, 0x0324, {3, 500, 100, 900, 900, 100, 900});
  const std::string path = Dir.File("padded.wmf");
  ASSERT_TRUE(gt_test::WriteFileBytes(path, Metafile(body, 1, 1000, 1000, 1000)));
  std::string error;
  const Rgb ours = Ours(path, error);
  ASSERT_EQ(ours.W, 96) << error;
  const Rgb ref = Reference(path);
  ASSERT_GT(ref.W, 0) << "wmf2gd";
  EXPECT_EQ(At(ref, ref.W / 2, ref.H / 2), kBrush);
  ExpectTheFramesTriangle(ours);
}

// A drawing whose points run past its window and frame (a square from 263
// to 1587 in a window and frame of 0 to 1369) was cut at the frame's edge;
// wmf2gd shows the whole drawing inside the picture, and so does the
// program now, in the default mapping mode and in the anisotropic one.
TEST_F(WmfRendering, ADrawingPastItsFrameShowsWholeAsTheReferenceShowsIt) {
  for (int mode : {0, 8}) {
    SCOPED_TRACE(mode ? "anisotropic" : "default mode");
    Bytes body;
    if (mode) WmfRecord(body, 0x0103, {mode});
    WmfRecord(body, 0x020B, {0, 0});
    WmfRecord(body, 0x020C, {1369, 1369});
    WmfRecord(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
    WmfRecord(body, 0x012D, {0});
    WmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});
    WmfRecord(body, 0x012D, {1});
    WmfRecord(body, 0x0324, {4, 263, 263, 1587, 263, 1587, 1587, 263, 1587});
    const std::string path = Dir.File("past" + std::to_string(mode) + ".wmf");
    ASSERT_TRUE(gt_test::WriteFileBytes(path, Metafile(body, 2, 1369, 1369, 1000)));
    std::string error;
    const Rgb ours = Ours(path, error);
    ASSERT_EQ(ours.W, 131) << error;
    const Rgb ref = Reference(path, ours.W, ours.H);
    ASSERT_EQ(ref.W, ours.W);
    ASSERT_EQ(ref.H, ours.H);
    int differing = 0;
    for (int y = 2; y < ours.H - 2; ++y)
      for (int x = 2; x < ours.W - 2; ++x) differing += !Near(At(ours, x, y), At(ref, x, y), 8);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(At(ours, 10, 10), kBrush);
  }
}

// A metafile without the placeable header was refused as giving no size:
// the library makes no instance without an output function, and the size
// was asked of one made without. It opens at the size of its drawing, as
// wmf2gd draws it.
TEST_F(WmfRendering, AMetafileWithoutAFrameOpensAsItsDrawing) {
  Bytes body;
  WmfRecord(body, 0x020B, {0, 0});
  WmfRecord(body, 0x020C, {100, 100});
  WmfRecord(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
  WmfRecord(body, 0x012D, {0});
  WmfRecord(body, 0x02FA, {0, 2, 0, 0, 0});  // black pen, 2 units wide
  WmfRecord(body, 0x012D, {1});
  WmfRecord(body, 0x0324, {4, 10, 10, 90, 10, 90, 90, 10, 90});
  const std::string path = Dir.File("bare.wmf");
  ASSERT_TRUE(gt_test::WriteFileBytes(path, Metafile(body, 2, 0, 0, 0)));
  std::string error;
  const Rgb ours = Ours(path, error);
  ASSERT_GT(ours.W, 50) << error;
  ASSERT_GT(ours.H, 50);
  const Rgb ref = Reference(path, ours.W, ours.H);
  ASSERT_EQ(ref.W, ours.W);
  ASSERT_EQ(ref.H, ours.H);
  int compared = 0, differing = 0;
  for (int y = 4; y < ours.H - 4; ++y)
    for (int x = 4; x < ours.W - 4; ++x) {
      ++compared;
      differing += !Near(At(ours, x, y), At(ref, x, y), 8);
    }
  EXPECT_GT(compared, 2000);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(At(ours, ours.W / 2, ours.H / 2), kBrush);
}

// The zigzag (100, 900) (350, 100) (650, 900) (900, 100) drawn by POLYLINE
// in Pen (none: the default pen) on a 1000-unit frame, over the backdrop.
Bytes Zigzag(std::initializer_list<int32_t> Pen) {
  Bytes body;
  WmfRecord(body, 0x020B, {0, 0});
  WmfRecord(body, 0x020C, {1000, 1000});
  Backdrop(body, 1000, 1000);
  if (Pen.size() > 0) {
    WmfRecord(body, 0x02FA, Pen);
    WmfRecord(body, 0x012D, {0});
  }
  WmfRecord(body, 0x0325, {4, 100, 900, 350, 100, 650, 900, 900, 100});
  return Metafile(body, 2, 1000, 1000, 1000);
}

// A polyline is a line: the renderer's SVG gives a polyline no fill, which
// SVG takes for black, and the zigzag showed as two black triangles. In each
// pen its pixels lie on wmf2gd's line, within two pixels both ways, and the
// triangles' insides stay white.
TEST_F(WmfRendering, APolylineIsALineNotAFilledShape) {
  struct TPen {
    const char* Name;
    std::initializer_list<int32_t> Pen;
  } pens[] = {{"the default pen", {}},
              {"width 0", {0, 0, 0, Low(kBrush), High(kBrush)}},
              {"width 1", {0, 1, 0, Low(kBrush), High(kBrush)}},
              {"width 10", {0, 10, 0, Low(kBrush), High(kBrush)}},
              {"width 40", {0, 40, 0, Low(kBrush), High(kBrush)}}};
  int n = 0;
  for (const TPen& p : pens) {
    SCOPED_TRACE(p.Name);
    Rgb ours, ref;
    ASSERT_NO_FATAL_FAILURE(DrawBoth("zigzag" + std::to_string(n++) + ".wmf", Zigzag(p.Pen), ours, ref));
    EXPECT_GT(Painted(ours).size(), 150u);
    EXPECT_EQ(FarFrom(ours, ref, 2), 0) << "of our " << Painted(ours).size() << " painted pixels, off wmf2gd's line";
    EXPECT_EQ(FarFrom(ref, ours, 2), 0) << "of wmf2gd's " << Painted(ref).size() << " painted pixels, off ours";
    // Inside the two triangles the polyline would close.
    for (const auto& [x, y] : {std::array<int, 2>{30, 55}, std::array<int, 2>{66, 40}}) {
      EXPECT_EQ(At(ours, x, y), kWhite) << x << "," << y;
      EXPECT_EQ(At(ref, x, y), kWhite) << x << "," << y;
    }
  }
}

// A pen of width 0 is one device pixel wide whatever the mapping, in its
// own colour, solid or dashed, as wmf2gd draws it: scaled with the drawing
// it was a tenth of a pixel wide, and its partial coverage showed as
// (3, 16, 5) over the black fill. So is a pen narrower than a pixel.
TEST_F(WmfRendering, AThinPenIsOnePixelWideInItsOwnColour) {
  struct TPen {
    const char* Name;
    std::initializer_list<int32_t> Pen;
    bool Dashed;
  } pens[] = {{"width 0, solid", {0, 0, 0, Low(kBrush), High(kBrush)}, false},
              {"width 0, dashed", {1, 0, 0, Low(kBrush), High(kBrush)}, true},
              {"width 5, solid", {0, 5, 0, Low(kBrush), High(kBrush)}, false}};
  const std::string solidPath = Dir.File("thin-solid.wmf");
  ASSERT_TRUE(gt_test::WriteFileBytes(solidPath, Zigzag({0, 0, 0, Low(kBrush), High(kBrush)})));
  const Rgb solidRef = Reference(solidPath, 96, 96);
  ASSERT_EQ(solidRef.W, 96) << "wmf2gd";
  int n = 0;
  for (const TPen& p : pens) {
    SCOPED_TRACE(p.Name);
    Rgb ours, ref;
    ASSERT_NO_FATAL_FAILURE(DrawBoth("thin" + std::to_string(n++) + ".wmf", Zigzag(p.Pen), ours, ref));
    std::set<Colour> colours, refColours;
    for (const auto& [x, y] : Painted(ours)) colours.insert(At(ours, x, y));
    for (const auto& [x, y] : Painted(ref)) refColours.insert(At(ref, x, y));
    EXPECT_EQ(refColours, std::set<Colour>{kBrush});
    EXPECT_EQ(colours, std::set<Colour>{kBrush});
    // The whole zigzag (about 250 pixels long), or at least a third of it
    // in dashes, one pixel wide where it is steep, on wmf2gd's solid line.
    const size_t painted = Painted(ours).size(), solid = Painted(solidRef).size();
    EXPECT_GT(painted, p.Dashed ? solid / 3 : solid * 8 / 10);
    EXPECT_LT(painted, solid * 12 / 10);
    EXPECT_EQ(FarFrom(ours, solidRef, 1), 0);
  }
}

// A hollow shape in the default pen shows its outline, one pixel wide: the
// default pen is as thin as a pen of width 0, and scaled with the drawing
// it painted nothing, so that a file that draws only a hollow square was
// refused as drawing nothing where wmf2gd draws the square's outline. The
// square is (100, 100) to (900, 900): its sides along pixels 9 or 10 and 86.
TEST_F(WmfRendering, AHollowShapeInTheDefaultPenShowsItsOutline) {
  for (int mode : {0, 8}) {
    SCOPED_TRACE(mode ? "anisotropic" : "default mode");
    Bytes body;
    if (mode) WmfRecord(body, 0x0103, {mode});
    WmfRecord(body, 0x020B, {0, 0});
    WmfRecord(body, 0x020C, {1000, 1000});
    WmfRecord(body, 0x02FC, {1, 0, 0, 0});  // hollow brush
    WmfRecord(body, 0x012D, {0});
    WmfRecord(body, 0x041B, {900, 900, 100, 100});
    const std::string path = Dir.File("hollow" + std::to_string(mode) + ".wmf");
    ASSERT_TRUE(gt_test::WriteFileBytes(path, Metafile(body, 1, 1000, 1000, 1000)));
    std::string error;
    const Rgb ours = Ours(path, error);
    ASSERT_EQ(ours.W, 96) << error;
    // wmf2gd's picture is what the records paint: the outline along its edges.
    const Rgb ref = Reference(path, 96, 96);
    ASSERT_GT(ref.W, 80) << "wmf2gd";
    int refEdge = 0;
    for (int y = 0; y < ref.H; ++y) refEdge += At(ref, 0, y) == Colour{0, 0, 0};
    EXPECT_GT(refEdge, ref.H * 9 / 10);
    EXPECT_EQ(At(ref, ref.W / 2, ref.H / 2), kWhite);
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int v = 12; v < 84; ++v) {
      left += At(ours, 9, v) == Colour{0, 0, 0} || At(ours, 10, v) == Colour{0, 0, 0};
      right += At(ours, 86, v) == Colour{0, 0, 0} || At(ours, 85, v) == Colour{0, 0, 0};
      top += At(ours, v, 9) == Colour{0, 0, 0} || At(ours, v, 10) == Colour{0, 0, 0};
      bottom += At(ours, v, 86) == Colour{0, 0, 0} || At(ours, v, 85) == Colour{0, 0, 0};
    }
    EXPECT_EQ(left, 72);
    EXPECT_EQ(right, 72);
    EXPECT_EQ(top, 72);
    EXPECT_EQ(bottom, 72);
    int inside = 0;
    for (int y = 12; y < 84; ++y)
      for (int x = 12; x < 84; ++x) inside += At(ours, x, y) != kWhite;
    EXPECT_EQ(inside, 0);
  }
}

// The six hatch styles in both background modes: a square (100, 100) to
// (900, 900) hatched in red over a backdrop whose left half is blue, the
// background colour yellow. The renderer fills a hatched brush flat with its
// colour (at half strength in the transparent mode). Inside the square,
// most pixels are the background colour in the opaque mode and what lay
// below (blue, white) in the transparent one, and the rest are lines in the
// brush's colour along the style's direction, 8 pixels apart: horizontal,
// vertical, down to the right, up to the right, both straight, both
// diagonal. wmf2gd paints as many line pixels (over the background colour
// in either mode).
TEST_F(WmfRendering, HatchedBrushesDrawTheirPatterns) {
  const Colour red{200, 0, 0}, blue{0, 0, 255};
  for (int style = 0; style < 6; ++style)
    for (int mode : {1, 2}) {
      SCOPED_TRACE("style " + std::to_string(style) + (mode == 1 ? ", transparent" : ", opaque"));
      Bytes body;
      WmfRecord(body, 0x020B, {0, 0});
      WmfRecord(body, 0x020C, {1000, 1000});
      Backdrop(body, 1000, 1000);
      WmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});  // null pen
      WmfRecord(body, 0x012D, {0});
      WmfRecord(body, 0x02FC, {0, Low(blue), High(blue), 0});
      WmfRecord(body, 0x012D, {1});
      WmfRecord(body, 0x041B, {1000, 500, 0, 0});
      WmfRecord(body, 0x0201, {Low(kYellow), High(kYellow)});
      WmfRecord(body, 0x0102, {mode});
      WmfRecord(body, 0x02FC, {2, Low(red), High(red), style});
      WmfRecord(body, 0x012D, {2});
      WmfRecord(body, 0x041B, {900, 900, 100, 100});
      Rgb ours, ref;
      ASSERT_NO_FATAL_FAILURE(DrawBoth("hatch" + std::to_string(style) + "-" + std::to_string(mode) + ".wmf",
                                       Metafile(body, 3, 1000, 1000, 1000), ours, ref));
      // Inside the square, away from its edges and from the blue half's.
      int lines = 0, refLines = 0, total = 0, wrong = 0, astray = 0;
      for (int y = 14; y < 82; ++y)
        for (int x = 14; x < 82; ++x) {
          if (x >= 45 && x <= 51) continue;
          ++total;
          refLines += At(ref, x, y) == red;
          const Colour c = At(ours, x, y);
          if (c != red) {
            const Colour gap = mode == 2 ? kYellow : x < 48 ? blue : kWhite;
            wrong += c != gap;
            continue;
          }
          ++lines;
          // The line goes on along the style's direction.
          const bool right = At(ours, x + 1, y) == red, down = At(ours, x, y + 1) == red;
          const bool downRight = At(ours, x + 1, y + 1) == red, upRight = At(ours, x + 1, y - 1) == red;
          const bool along[6] = {right, down, downRight, upRight, right || down, downRight || upRight};
          astray += !along[style];
        }
      EXPECT_EQ(wrong, 0) << "pixels neither the brush's nor the gap's colour, of " << total;
      EXPECT_EQ(astray, 0) << "line pixels off the style's direction, of " << lines;
      EXPECT_GT(lines, total / 10);
      EXPECT_LT(lines, total * 3 / 10);
      EXPECT_NEAR(double(lines) / total, double(refLines) / total, 0.04);
    }
}

// Text in the opaque background mode (the default) stands on a box of the
// background colour, as wmf2gd draws it; in the transparent mode it has
// none. "Hi" 200 units high at (200, 300) over a green fill of the frame,
// the background colour yellow; the renderer drew no box.
TEST_F(WmfRendering, TextInTheOpaqueModeStandsOnItsBox) {
  for (int mode : {0, 2, 1}) {
    SCOPED_TRACE(mode == 0 ? "no mode set" : mode == 2 ? "opaque" : "transparent");
    Bytes body;
    WmfRecord(body, 0x020B, {0, 0});
    WmfRecord(body, 0x020C, {1000, 1000});
    WmfRecord(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
    WmfRecord(body, 0x012D, {0});
    WmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});
    WmfRecord(body, 0x012D, {1});
    WmfRecord(body, 0x041B, {1000, 1000, 0, 0});
    WmfRecord(body, 0x0201, {Low(kYellow), High(kYellow)});
    if (mode) WmfRecord(body, 0x0102, {mode});
    // A font 200 units high, "Arial".
    WmfRecord(body, 0x02FB, {200, 0, 0, 0, 400, 0, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l', 0});
    WmfRecord(body, 0x012D, {2});
    WmfRecord(body, 0x0521, {2, 'H' | 'i' << 8, 300, 200});  // length, text, y, x
    Rgb ours, ref;
    ASSERT_NO_FATAL_FAILURE(
        DrawBoth("text" + std::to_string(mode) + ".wmf", Metafile(body, 3, 1000, 1000, 1000), ours, ref));
    // The yellow pixels and their box, in each picture.
    struct TBox {
      int Count = 0, X0 = 96, Y0 = 96, X1 = -1, Y1 = -1;
    } box, refBox;
    int dark = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) {
        for (auto [r, b] : {std::make_pair(&ours, &box), std::make_pair(&ref, &refBox)})
          if (At(*r, x, y) == kYellow) {
            ++b->Count;
            b->X0 = std::min(b->X0, x);
            b->Y0 = std::min(b->Y0, y);
            b->X1 = std::max(b->X1, x);
            b->Y1 = std::max(b->Y1, y);
          }
        dark += At(ours, x, y)[1] < 100;
      }
    EXPECT_GT(dark, 40) << "the letters";
    if (mode == 1) {
      EXPECT_EQ(refBox.Count, 0);
      EXPECT_EQ(box.Count, 0);
      continue;
    }
    ASSERT_GT(refBox.Count, 200) << "wmf2gd's box";
    EXPECT_GT(box.Count, refBox.Count * 7 / 10);
    EXPECT_LT(box.Count, refBox.Count * 13 / 10);
    // The box where wmf2gd puts it (19, 33 to 37, 52), within two pixels.
    EXPECT_NEAR(box.X0, refBox.X0, 2);
    EXPECT_NEAR(box.Y0, refBox.Y0, 2);
    EXPECT_NEAR(box.X1, refBox.X1, 2);
    EXPECT_NEAR(box.Y1, refBox.Y1, 2);
  }
}

// The renderer writes the records' 8-bit text into its SVG as it stands: an
// "&", a "<" or a letter of the 1252 code page above 127 is no XML, and the
// whole metafile failed to draw as "the metafile's records cannot be drawn".
// Such text draws, as wmf2gd draws it.
TEST_F(WmfRendering, TextOfAnyCharactersDraws) {
  struct TText {
    const char* Name;
    int32_t Length, Words[2];
  } texts[] = {{"an ampersand", 3, {'A' | '&' << 8, '<'}}, {"an accented letter", 4, {'C' | 'a' << 8, 'f' | 0xE9 << 8}}};
  int n = 0;
  for (const TText& t : texts) {
    SCOPED_TRACE(t.Name);
    Bytes body;
    WmfRecord(body, 0x020B, {0, 0});
    WmfRecord(body, 0x020C, {1000, 1000});
    Backdrop(body, 1000, 1000);
    WmfRecord(body, 0x02FB, {200, 0, 0, 0, 400, 0, 0, 0, 0, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l', 0});
    WmfRecord(body, 0x012D, {0});
    WmfRecord(body, 0x0521, {t.Length, t.Words[0], t.Words[1], 300, 200});
    Rgb ours, ref;
    ASSERT_NO_FATAL_FAILURE(
        DrawBoth("chars" + std::to_string(n++) + ".wmf", Metafile(body, 2, 1000, 1000, 1000), ours, ref));
    int dark = 0, refDark = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) {
        dark += At(ours, x, y)[0] < 100;
        refDark += At(ref, x, y)[0] < 100;
      }
    EXPECT_GT(refDark, 40);
    EXPECT_GT(dark, refDark / 2);
    EXPECT_LT(dark, refDark * 2);
  }
}

}  // namespace
}  // namespace test_wmf_rendering
