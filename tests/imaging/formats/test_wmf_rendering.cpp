// Windows metafiles drawn as the files mean them, with libwmf's wmf2gd as
// the reference renderer: the background mode against solid and hatched
// brushes and dashed pens, placeable files whatever mapping mode and
// viewport their records set, a drawing that runs past its frame, and a
// metafile without the placeable header.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "formats_test_util.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"

namespace test_wmf_rendering {

using namespace fmt_test;

namespace {

using Colour = std::array<int, 3>;  // red, green, blue

constexpr Colour kBrush{32, 192, 64}, kWhite{255, 255, 255}, kYellow{255, 255, 0};

// A record: its size in words, its function, its words.
void Record(Bytes& Body, uint16_t Func, std::initializer_list<int32_t> Words) {
  Add32(Body, uint32_t(3 + Words.size()));
  Add16(Body, Func);
  for (int32_t w : Words) Add16(Body, uint32_t(w) & 0xFFFF);
}

// The two words of a COLORREF.
int32_t Low(const Colour& C) { return C[0] | C[1] << 8; }
int32_t High(const Colour& C) { return C[2]; }

// The metafile header, the records of Body and the end record; behind a
// placeable header of a W x H frame at PerInch units to the inch unless
// PerInch is 0.
Bytes Metafile(const Bytes& Body, int Objects, int W, int H, int PerInch) {
  Bytes records = Body;
  Record(records, 0x0000, {});
  Bytes b;
  if (PerInch > 0) {
    Add32(b, 0x9AC6CDD7);
    Add16(b, 0);
    for (int v : {0, 0, W, H}) Add16(b, uint32_t(v));
    Add16(b, uint32_t(PerInch));
    Add32(b, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) sum ^= uint16_t(b[i] | b[i + 1] << 8);
    Add16(b, sum);
  }
  uint32_t largest = 0;
  for (size_t at = 0; at + 4 <= records.size();) {
    const uint32_t words = records[at] | records[at + 1] << 8 | records[at + 2] << 16 | uint32_t(records[at + 3]) << 24;
    largest = std::max(largest, words);
    at += size_t(words) * 2;
  }
  Add16(b, 1);
  Add16(b, 9);
  Add16(b, 0x300);
  Add32(b, uint32_t(9 + records.size() / 2));
  Add16(b, uint32_t(Objects));
  Add32(b, largest);
  Add16(b, 0);
  AddBytes(b, records);
  return b;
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

class WmfRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveTool("wmf2gd")) << "libwmf-bin missing (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(HaveTool("convert"));
    IEBuildFormatRegistry();
  }
  void TearDown() override { IEFreeFormatRegistry(); }
  TempDir Dir{"wmf"};
};

// The background mode decides what shows between a hatched brush's lines
// and a styled pen's dashes, never what a solid brush paints: a solid
// (32, 192, 64) brush filled at half strength under the transparent mode
// (16, 96, 32 on a black background). Each file fills the square (100, 100)
// to (900, 900) of a 1000-unit frame, the background colour yellow. The
// renderer has no hatch lines: it fills a hatched brush with its colour,
// which under the transparent mode lets half of what lies below through.
TEST_F(WmfRendering, TheBackgroundModeNeverWeakensASolidFill) {
  enum TKind { Solid, Hatched, Dashed };
  const char* kNames[] = {"solid brush", "hatched brush", "dashed pen"};
  for (TKind kind : {Solid, Hatched, Dashed})
    for (int mode : {1, 2}) {
      const std::string name = std::string(kNames[kind]) + (mode == 1 ? ", transparent" : ", opaque");
      SCOPED_TRACE(name);
      Bytes body;
      Record(body, 0x020B, {0, 0});
      Record(body, 0x020C, {1000, 1000});
      Record(body, 0x0102, {mode});
      Record(body, 0x0201, {Low(kYellow), High(kYellow)});
      if (kind == Dashed) {
        Record(body, 0x02FC, {1, 0, 0, 0});                                // null brush
        Record(body, 0x02FA, {1, 20, 0, Low(kBrush), High(kBrush)});       // dashed pen, 20 units wide
      } else {
        Record(body, 0x02FC, {kind == Hatched ? 2 : 0, Low(kBrush), High(kBrush), 4});  // solid, or hatched across
        Record(body, 0x02FA, {5, 0, 0, 0, 0});                             // null pen
      }
      Record(body, 0x012D, {0});
      Record(body, 0x012D, {1});
      Record(body, 0x0324, {4, 100, 100, 900, 100, 900, 900, 100, 900});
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
        case Hatched:
          // wmf2gd draws the lines in the brush's colour, over the
          // background colour whatever the mode.
          EXPECT_EQ(refInside, (std::set<Colour>{kBrush, kYellow}));
          if (mode == 2)
            EXPECT_EQ(middle, kBrush);
          else
            EXPECT_TRUE(Near(middle, {(32 + 255) / 2, (192 + 255) / 2, (64 + 255) / 2}, 2))
                << middle[0] << "," << middle[1] << "," << middle[2];
          break;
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
      Record(body, 0x0103, {m.Value});
      Record(body, 0x020B, {0, 0});
      Record(body, 0x020C, {1000, 1000});
      if (viewport > 0) {
        Record(body, 0x020D, {0, 0});
        Record(body, 0x020E, {viewport, viewport});
      }
      Record(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
      Record(body, 0x012D, {0});
      Record(body, 0x0324, {3, 500, 100, 900, 900, 100, 900});
      const std::string path = Dir.File(std::string(m.Name) + std::to_string(viewport) + ".wmf");
      ASSERT_TRUE(gt_test::WriteFileBytes(path, Metafile(body, 1, 1000, 1000, 1000)));
      std::string error;
      const Rgb ours = Ours(path, error);
      ASSERT_EQ(ours.W, 96) << error;
      ASSERT_EQ(ours.H, 96);
      const Rgb ref = Reference(path);
      ASSERT_GT(ref.W, 0) << "wmf2gd";
      EXPECT_EQ(At(ref, ref.W / 2, ref.H / 2), kBrush);
      EXPECT_EQ(At(ours, 48, 48), kBrush);
      // The triangle where the frame puts it: apex (48, 9.6), base at y 86.4
      // from x 9.6 to 86.4.
      EXPECT_EQ(At(ours, 48, 20), kBrush);
      EXPECT_EQ(At(ours, 15, 80), kBrush);
      EXPECT_EQ(At(ours, 15, 30), kWhite);
      EXPECT_EQ(At(ours, 80, 30), kWhite);
      EXPECT_EQ(At(ours, 48, 92), kWhite);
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

// A drawing whose points run past its window and frame (a square from 263
// to 1587 in a window and frame of 0 to 1369) was cut at the frame's edge;
// wmf2gd shows the whole drawing inside the picture, and so does the
// program now, in the default mapping mode and in the anisotropic one.
TEST_F(WmfRendering, ADrawingPastItsFrameShowsWholeAsTheReferenceShowsIt) {
  for (int mode : {0, 8}) {
    SCOPED_TRACE(mode ? "anisotropic" : "default mode");
    Bytes body;
    if (mode) Record(body, 0x0103, {mode});
    Record(body, 0x020B, {0, 0});
    Record(body, 0x020C, {1369, 1369});
    Record(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
    Record(body, 0x012D, {0});
    Record(body, 0x02FA, {5, 0, 0, 0, 0});
    Record(body, 0x012D, {1});
    Record(body, 0x0324, {4, 263, 263, 1587, 263, 1587, 1587, 263, 1587});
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
  Record(body, 0x020B, {0, 0});
  Record(body, 0x020C, {100, 100});
  Record(body, 0x02FC, {0, Low(kBrush), High(kBrush), 0});
  Record(body, 0x012D, {0});
  Record(body, 0x02FA, {0, 2, 0, 0, 0});  // black pen, 2 units wide
  Record(body, 0x012D, {1});
  Record(body, 0x0324, {4, 10, 10, 90, 10, 90, 90, 10, 90});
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

}  // namespace
}  // namespace test_wmf_rendering
