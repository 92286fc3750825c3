// Files cut short, made whole by ImageMagick and cut here at half their
// length: each shows the rows that arrived as the whole file has them, the
// rest is the background, and the load says where the data ended (the text
// the status bar and the command-line program show).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "formats_test_util.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"

namespace cut_files_tests {

using namespace fmt_test;

namespace {

struct TCut {
  const char* Name;
  const char* Make;  // ImageMagick's options and output coding for the picture
  const char* Ext;
  bool FromBottom;   // rows stored bottom row first
  bool Interlaced;   // a GIF's rows in four passes
  bool Indexes;      // the palette followed the pixels: the cut file shows its indexes as grey
};

// Pillow's palette indexes of a file, one byte a pixel, top row first.
Bytes PillowIndexes(const std::string& Path) {
  int status = -1;
  const std::string out =
      Capture("/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]); "
              "assert im.mode == 'P'; sys.stdout.buffer.write(im.tobytes())\" '" + Path + "' 2>/dev/null",
              &status);
  return status == 0 ? Bytes(out.begin(), out.end()) : Bytes();
}

// Row Y of a picture (its colours only).
Bytes Row(const Rgb& R, int Y) {
  return Bytes(R.Pixels.begin() + long(Y) * R.W * 3, R.Pixels.begin() + long(Y + 1) * R.W * 3);
}

// The note's numbers: "incomplete picture: cut after row N of H..." or
// "incomplete picture: cut in pass P of 4"; false for any other text.
bool ParseNote(const std::string& Note, bool Interlaced, int& N, int& H) {
  if (Interlaced) {
    H = 4;
    return std::sscanf(Note.c_str(), "incomplete picture: cut in pass %d of 4", &N) == 1;
  }
  return std::sscanf(Note.c_str(), "incomplete picture: cut after row %d of %d", &N, &H) == 2;
}

// The rows of the passes of an interlaced GIF before pass P.
std::vector<int> RowsBeforePass(int P, int H) {
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  std::vector<int> rows;
  for (int p = 0; p < P - 1; ++p)
    for (int y = kStart[p]; y < H; y += kStep[p]) rows.push_back(y);
  return rows;
}

TEST(CutFiles, ShowWhatArrivedAndSayWhereTheDataEnded) {
  const TCut cases[] = {
      {"BMP 24-bit", "BMP3:$OUT", "bmp", true, false, false},
      {"BMP 8-bit", "-colors 200 -type Palette -compress None BMP3:$OUT", "bmp", true, false, false},
      {"BMP RLE8", "-colors 200 -type Palette -compress RLE BMP3:$OUT", "bmp", true, false, false},
      {"PCX 24-bit RLE", "PCX:$OUT", "pcx", false, false, false},
      {"PCX 8-bit RLE", "-colors 200 -type Palette PCX:$OUT", "pcx", false, false, true},
      {"PCX 1-bit RLE", "-monochrome PCX:$OUT", "pcx", false, false, false},
      {"PNM binary P6", "PPM:$OUT", "ppm", false, false, false},
      {"PNM binary P5", "-colorspace Gray PGM:$OUT", "pgm", false, false, false},
      {"PNM binary P4", "-monochrome PBM:$OUT", "pbm", false, false, false},
      {"PNM ASCII P3", "-compress none PPM:$OUT", "ppm", false, false, false},
      {"PNM ASCII P2", "-colorspace Gray -compress none PGM:$OUT", "pgm", false, false, false},
      {"PNM ASCII P1", "-monochrome -compress none PBM:$OUT", "pbm", false, false, false},
      {"TGA", "TGA:$OUT", "tga", true, false, false},
      {"TGA RLE", "-compress RLE TGA:$OUT", "tga", true, false, false},
      {"TGA colour-mapped", "-colors 200 -type Palette TGA:$OUT", "tga", true, false, false},
      {"GIF LZW", "GIF:$OUT", "gif", false, false, false},
      {"GIF LZW interlaced", "-interlace GIF GIF:$OUT", "gif", false, true, false},
  };
  IEBuildFormatRegistry();
  TempDir dir("cut");
  const std::string in = dir.File("in.png");
  ASSERT_EQ(Shell("convert -size 120x160 -seed 4 plasma:fractal -depth 8 '" + in + "'"), 0);
  for (const TCut& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string whole = dir.File(std::string("whole.") + c.Ext), cut = dir.File(std::string("cut.") + c.Ext);
    std::string make = c.Make;
    make.replace(make.find("$OUT"), 4, "'" + whole + "'");
    ASSERT_EQ(Shell("convert '" + in + "' " + make), 0);
    const Rgb want = PillowRgb(whole);
    ASSERT_EQ(want.W, 120);
    ASSERT_EQ(want.H, 160);
    const Bytes file = gt_test::ReadFileBytes(whole);
    ASSERT_TRUE(gt_test::WriteFileBytes(cut, Bytes(file.begin(), file.begin() + long(file.size() / 2))));

    // The whole file loads as before, without a note.
    TZiduzUvIO io(nullptr);
    io.LoadFromFile(Wide(whole));
    ASSERT_FALSE(io.Aborting());
    EXPECT_TRUE(io.LastError().empty()) << WideToUtf8(io.LastError());
    EXPECT_EQ(ToRgb(io.IEBitmap()).Pixels, want.Pixels);

    io.LoadFromFile(Wide(cut));
    EXPECT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
    const std::string note = WideToUtf8(io.LastError());
    int n = 0, h = 0;
    if (!ParseNote(note, c.Interlaced, n, h)) {
      ADD_FAILURE() << "no note of where the data ended: \"" << note << "\"";
      continue;
    }
    const std::string order = c.FromBottom ? ", from the bottom" : "";
    const std::string more = c.Indexes ? ", without its palette" : "";
    if (!c.Interlaced) {
      EXPECT_EQ(h, 160);
      EXPECT_EQ(note, "incomplete picture: cut after row " + std::to_string(n) + " of 160" + order + more);
      // Half the data holds about half the rows, more where the coding
      // packs the first rows better.
      EXPECT_GT(n, 40) << note;
      EXPECT_LT(n, 120) << note;
    } else {
      EXPECT_GE(n, 2) << note;
    }
    const Rgb got = ToRgb(io.IEBitmap());
    ASSERT_EQ(got.W, 120);
    ASSERT_EQ(got.H, 160);

    // The rows that arrived are the whole file's rows, the palette's
    // indexes where the palette is lost.
    std::vector<int> arrived;
    if (c.Interlaced)
      arrived = RowsBeforePass(n, 160);
    else
      for (int i = 0; i < n; ++i) arrived.push_back(c.FromBottom ? 159 - i : i);
    const Bytes indexes = c.Indexes ? PillowIndexes(whole) : Bytes();
    if (c.Indexes) {
      ASSERT_EQ(indexes.size(), size_t(120) * 160);
    }
    int differing = 0;
    for (int y : arrived) {
      Bytes expected = Row(want, y);
      if (c.Indexes)
        for (int x = 0; x < 120; ++x) std::fill_n(expected.begin() + 3 * x, 3, indexes[size_t(y) * 120 + x]);
      differing += Row(got, y) != expected;
    }
    EXPECT_EQ(differing, 0) << "of " << arrived.size() << " rows";

    // Past the row the data ended in, the rows are one background colour.
    if (!c.Interlaced) {
      const int first = c.FromBottom ? 0 : n + 1, last = c.FromBottom ? 158 - n : 159;
      const Bytes bg = Row(got, first);
      for (int y = first; y <= last; ++y) EXPECT_EQ(Row(got, y), bg) << "row " << y;
    }
  }
  IEFreeFormatRegistry();
}

// A file cut before its first whole row has nothing to show: the load fails
// and says so.
TEST(CutFiles, NoWholeRowIsAFailure) {
  IEBuildFormatRegistry();
  TempDir dir("cut");
  const std::string whole = dir.File("whole.bmp"), cut = dir.File("cut.bmp");
  ASSERT_EQ(Shell("convert -size 120x160 -seed 4 plasma:fractal -depth 8 BMP3:'" + whole + "'"), 0);
  const Bytes file = gt_test::ReadFileBytes(whole);
  const size_t pixels = file[10] | file[11] << 8;
  ASSERT_TRUE(gt_test::WriteFileBytes(cut, Bytes(file.begin(), file.begin() + long(pixels + 120 * 3 / 2))));
  TZiduzUvIO io(nullptr);
  io.LoadFromFile(Wide(cut));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(WideToUtf8(io.LastError()), "cut before its first row");
  IEFreeFormatRegistry();
}

// An 8-bit PCX whose header claims 16 rows more than its data hold (as a
// damaged header does), its palette intact behind the byte 0x0C: the decoder
// stops before the palette, the real rows show in their colours, and the
// note says the data ended early, with no word of a lost palette. Before,
// the decoder ran on into the palette, and the picture lost it.
TEST(CutFiles, AnOverstatedPcxHeightKeepsThePalette) {
  IEBuildFormatRegistry();
  TempDir dir("tall");
  const std::string whole = dir.File("whole.pcx"), tall = dir.File("tall.pcx");
  ASSERT_EQ(Shell("convert -size 120x160 -seed 4 plasma:fractal -depth 8 -colors 200 -type Palette PCX:'" + whole +
                  "'"),
            0);
  const Rgb want = PillowRgb(whole);
  ASSERT_EQ(want.H, 160);
  Bytes file = gt_test::ReadFileBytes(whole);
  ASSERT_EQ(file[1], 5);
  ASSERT_EQ(file[file.size() - 769], 0x0C);
  gt_test::PutU16(file, 10, uint16_t(159 + 16));  // Ymax
  ASSERT_TRUE(gt_test::WriteFileBytes(tall, file));
  TZiduzUvIO io(nullptr);
  io.LoadFromFile(Wide(tall));
  ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
  EXPECT_EQ(WideToUtf8(io.LastError()), "incomplete picture: cut after row 160 of 176");
  const Rgb got = ToRgb(io.IEBitmap());
  ASSERT_EQ(got.W, 120);
  ASSERT_EQ(got.H, 176);
  for (int y = 0; y < 160; ++y) ASSERT_EQ(Row(got, y), Row(want, y)) << "row " << y;
  for (int y = 160; y < 176; ++y) EXPECT_EQ(Row(got, y), Row(got, 175)) << "row " << y;
  EXPECT_EQ(io.Params().COLORMAPCOUNT, 256);
  IEFreeFormatRegistry();
}

// An 8-bit PCX cut inside its pixel data where the byte 769 before the cut
// is 0x0C, as about one cut in 256 is: that byte is a pixel, not the mark of
// a palette behind it. The file reads exactly as the same file cut one byte
// earlier (whose lost byte is chosen to be a run's count, which paints
// nothing without its value): its whole rows as grey levels and a note that
// the palette is missing. The last 769 bytes were taken for the mark and a
// palette: rows fewer, in false colours, and no word of the palette.
TEST(CutFiles, APcxCutWhereAPixelLooksLikeThePaletteMark) {
  IEBuildFormatRegistry();
  TempDir dir("mark");
  const std::string whole = dir.File("whole.pcx"), cut = dir.File("cut.pcx"), shorter = dir.File("shorter.pcx");
  ASSERT_EQ(Shell("convert -size 120x160 -seed 4 plasma:fractal -depth 8 -colors 200 -type Palette PCX:'" + whole +
                  "'"),
            0);
  const Bytes file = gt_test::ReadFileBytes(whole);
  ASSERT_GT(file.size(), size_t(128 + 769 * 4));
  ASSERT_EQ(file[file.size() - 769], 0x0C);
  // Which bytes of the run-length data are a run's count.
  std::vector<bool> count(file.size(), false);
  for (size_t at = 128; at < file.size() - 769;) {
    count[at] = file[at] >= 0xC0;
    at += count[at] ? 2 : 1;
  }
  size_t length = 0;
  for (size_t l = 128 + 769 + 1; l < file.size() - 769 && length == 0; ++l)
    if (file[l - 769] == 0x0C && file[l - 770] != 0x0C && count[l - 1]) length = l;
  ASSERT_NE(length, 0u) << "no cut point with the mark's byte";
  ASSERT_TRUE(gt_test::WriteFileBytes(cut, Bytes(file.begin(), file.begin() + long(length))));
  ASSERT_TRUE(gt_test::WriteFileBytes(shorter, Bytes(file.begin(), file.begin() + long(length - 1))));

  TZiduzUvIO a(nullptr), b(nullptr);
  b.LoadFromFile(Wide(shorter));
  ASSERT_FALSE(b.Aborting()) << WideToUtf8(b.LastError());
  const std::string note = WideToUtf8(b.LastError());
  int n = 0, h = 0;
  ASSERT_TRUE(ParseNote(note, false, n, h)) << note;
  EXPECT_EQ(note, "incomplete picture: cut after row " + std::to_string(n) + " of 160, without its palette");
  a.LoadFromFile(Wide(cut));
  ASSERT_FALSE(a.Aborting()) << WideToUtf8(a.LastError());
  EXPECT_EQ(WideToUtf8(a.LastError()), note);
  const Rgb got = ToRgb(a.IEBitmap()), want = ToRgb(b.IEBitmap());
  ASSERT_EQ(got.H, 160);
  int differing = 0;
  for (int y = 0; y < 160; ++y) differing += Row(got, y) != Row(want, y);
  EXPECT_EQ(differing, 0) << "rows";
  IEFreeFormatRegistry();
}

// Rows that never arrived in a palette picture (a PCX whose header states
// one or two rows more than its data hold, an RLE8 BMP cut short) are its
// palette's entry 0, as the missing end of a row already was: a picture of
// 256 palette colours without black keeps its palette, and saving it as PNG
// keeps every real pixel. They were black, a 257th colour, and the save
// reduced the picture's colours again (real pixels off by up to 49). The
// picture is a plasma over itself, so that the rows that arrive hold every
// colour of the palette.
TEST(CutFiles, RowsThatNeverArrivedKeepThePalette) {
  struct TCase {
    const char* Name;
    const char* Make;
    const char* Ext;
    int MoreRows;  // rows the PCX header adds; 0: the BMP cut at 60 % of its length
  } cases[] = {{"PCX, one row more", "PCX", "pcx", 1},
               {"PCX, two rows more", "PCX", "pcx", 2},
               {"BMP RLE8 cut", "-compress RLE BMP3", "bmp", 0}};
  IEBuildFormatRegistry();
  TempDir dir("fill");
  const std::string in = dir.File("in.png");
  ASSERT_EQ(Shell("convert -size 120x160 -seed 4 plasma:fractal \\( +clone \\) -append -depth 8 '" + in + "'"), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string whole = dir.File(std::string("whole.") + c.Ext), damaged = dir.File(std::string("damaged.") + c.Ext);
    const std::string png = dir.File("saved.png");
    ASSERT_EQ(Shell("convert '" + in + "' -colors 256 -type Palette " + std::string(c.Make) + ":'" + whole + "'"), 0);
    Bytes file = gt_test::ReadFileBytes(whole);
    // The palette: 256 entries, none of them black.
    std::set<std::array<int, 3>> palette;
    const bool pcx = c.MoreRows > 0;
    for (size_t i = 0; i < 256; ++i) {
      const size_t at = pcx ? file.size() - 768 + 3 * i : 54 + 4 * i;
      ASSERT_LE(at + 3, file.size());
      palette.insert(pcx ? std::array<int, 3>{file[at], file[at + 1], file[at + 2]}
                         : std::array<int, 3>{file[at + 2], file[at + 1], file[at]});
    }
    ASSERT_EQ(palette.size(), 256u);
    ASSERT_EQ(palette.count({0, 0, 0}), 0u);
    const Rgb want = PillowRgb(whole);
    ASSERT_EQ(want.H, 320);
    if (pcx)
      gt_test::PutU16(file, 10, uint16_t(319 + c.MoreRows));  // Ymax
    else
      file.resize(file.size() * 6 / 10);
    ASSERT_TRUE(gt_test::WriteFileBytes(damaged, file));
    TZiduzUvIO io(nullptr);
    io.LoadFromFile(Wide(damaged));
    ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
    int n = 0, h = 0;
    ASSERT_TRUE(ParseNote(WideToUtf8(io.LastError()), false, n, h)) << WideToUtf8(io.LastError());
    EXPECT_EQ(h, 320 + c.MoreRows);
    EXPECT_GE(n, pcx ? 320 : 170);
    io.SaveToFile(Wide(png));
    ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
    const Rgb saved = PillowRgb(png);
    ASSERT_EQ(saved.W, 120);
    ASSERT_EQ(saved.H, h);
    int differing = 0;
    for (int i = 0; i < n; ++i) {
      const int y = pcx ? i : 319 - i;
      differing += Row(saved, y) != Row(want, y);
    }
    EXPECT_EQ(differing, 0) << "of " << n << " real rows";
  }
  IEFreeFormatRegistry();
}

// A DCX cut inside its first page (a large page, then a small one, cut at
// 90 % of the file): its page table points past the end, which the content
// probe refuses, and the load said only that it failed. The first page
// shows what arrived and says where its data ended, as a cut PCX does; the
// page that did not arrive says so; and a cut before the first page's first
// row gives that page's own reason.
TEST(CutFiles, ADcxCutInsideItsFirstPage) {
  IEBuildFormatRegistry();
  TempDir dir("dcx");
  const std::string whole = dir.File("whole.dcx"), cut = dir.File("cut.dcx"), early = dir.File("early.dcx");
  const std::string big = dir.File("big.png");
  ASSERT_EQ(Shell("convert -size 120x160 -seed 4 plasma:fractal -depth 8 '" + big + "' && convert '" + big +
                  "' -size 8x8 xc:red DCX:'" + whole + "'"),
            0);
  const Rgb want = PillowRgb(big);
  ASSERT_EQ(want.H, 160);
  const Bytes file = gt_test::ReadFileBytes(whole);
  const uint32_t first = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
  const uint32_t second = file[8] | file[9] << 8 | file[10] << 16 | uint32_t(file[11]) << 24;
  ASSERT_GT(second, file.size() * 9 / 10) << "the cut falls inside the first page";
  ASSERT_TRUE(gt_test::WriteFileBytes(cut, Bytes(file.begin(), file.begin() + long(file.size() * 9 / 10))));
  ASSERT_TRUE(gt_test::WriteFileBytes(early, Bytes(file.begin(), file.begin() + long(first + 128 + 100))));

  TZiduzUvIO io(nullptr);
  io.LoadFromFile(Wide(cut));
  ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
  const std::string note = WideToUtf8(io.LastError());
  int n = 0, h = 0;
  ASSERT_TRUE(ParseNote(note, false, n, h)) << note;
  EXPECT_EQ(note, "incomplete picture: cut after row " + std::to_string(n) + " of 160");
  EXPECT_GT(n, 100);
  EXPECT_LT(n, 160);
  const Rgb got = ToRgb(io.IEBitmap());
  ASSERT_EQ(got.H, 160);
  for (int y = 0; y < n; ++y) ASSERT_EQ(Row(got, y), Row(want, y)) << "row " << y;

  TZiduzUvIO secondPage(nullptr);
  secondPage.Params().SetImageIndex(1);
  secondPage.LoadFromFileDCX(Wide(cut));
  EXPECT_TRUE(secondPage.Aborting());
  EXPECT_EQ(WideToUtf8(secondPage.LastError()),
            "cut before page 2 of 2, which was to start at byte " + std::to_string(second) + " of " +
                std::to_string(file.size() * 9 / 10));

  io.LoadFromFile(Wide(early));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(WideToUtf8(io.LastError()), "cut before its first row");
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace cut_files_tests
