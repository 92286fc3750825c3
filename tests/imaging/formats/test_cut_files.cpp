// Files cut short, made whole by ImageMagick and cut here at half their
// length: each shows the rows that arrived as the whole file has them, the
// rest is the background, and the load says where the data ended (the text
// the status bar and the command-line program show). Beside them, 8-bit PCX
// files that lost a stretch of their pixel data or the end of their palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "formats_test_util.h"
#include "imaging/formats/pcx.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ielimits.h"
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

// The 8-bit PCX of the damage tests: 480 x 360 in 256 colours, some 165 KB
// of run-length data, enough to lose stretches of 10,000 bytes.
Bytes MakePal8(TempDir& Dir, std::string& Path) {
  Path = Dir.File("pal8.pcx");
  if (Shell("convert -size 480x360 -seed 8 plasma:fractal -blur 0x1 -colors 256 -type Palette PCX:'" + Path + "'") !=
      0)
    return {};
  return gt_test::ReadFileBytes(Path);
}

// Where each row's codes end in a one-plane run-length PCX whose data end at
// DataEnd: the offset just past the code that completes the row's Bpl bytes.
std::vector<size_t> RowEnds(const Bytes& File, size_t DataEnd, size_t Bpl) {
  std::vector<size_t> ends;
  size_t have = 0;
  for (size_t at = 128; at < DataEnd;) {
    const bool run = File[at] >= 0xC0;
    have += run ? File[at] & 0x3F : 1;
    at += run ? 2 : 1;
    while (have >= Bpl * (ends.size() + 1)) ends.push_back(at);
  }
  return ends;
}

// A PCX read from memory by the reader itself, with the note it left.
struct TPcxRead {
  TIEBitmap B;
  TIOParamsVals P{nullptr};
  bool Aborted = false;
  std::string Note;
  const Byte* Line(int Y) { return static_cast<const Byte*>(B.GetScanline(Y)); }
};

void ReadPcxBytes(const Bytes& File, TPcxRead& R) {
  TMemoryStream s;
  Fill(s, File);
  Progress pr;
  IETakeIncompleteRead();
  IEReadPCX(&s, &R.B, R.P, int64_t(File.size()), pr.Rec, false);
  R.Aborted = pr.Aborting;
  R.Note = IETakeIncompleteRead();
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
// is 0x0C, as about one cut in 256 is. By its bytes it cannot be told from a
// file that lost a stretch of its pixel data and kept its palette behind the
// mark, and the byte is taken as the mark, as it is for that file: the rows
// before it show through the 768 bytes after it, those bytes are never
// pixels as well, and the note says where the rows ended.
TEST(CutFiles, APcxCutWhereAPixelLooksLikeThePaletteMark) {
  IEBuildFormatRegistry();
  TempDir dir("mark");
  const std::string whole = dir.File("whole.pcx"), cut = dir.File("cut.pcx");
  ASSERT_EQ(Shell("convert -size 120x160 -seed 4 plasma:fractal -depth 8 -colors 200 -type Palette PCX:'" + whole +
                  "'"),
            0);
  const Bytes file = gt_test::ReadFileBytes(whole);
  ASSERT_GT(file.size(), size_t(128 + 769 * 4));
  ASSERT_EQ(file[file.size() - 769], 0x0C);
  const Bytes indexes = PillowIndexes(whole);
  ASSERT_EQ(indexes.size(), size_t(120) * 160);
  size_t length = 0;
  for (size_t l = file.size() / 2; l < file.size() - 769 && length == 0; ++l)
    if (file[l - 769] == 0x0C) length = l;
  ASSERT_NE(length, 0u) << "no cut point with the mark's byte";
  ASSERT_TRUE(gt_test::WriteFileBytes(cut, Bytes(file.begin(), file.begin() + long(length))));
  const std::vector<size_t> ends = RowEnds(file, file.size() - 769, 120);
  ASSERT_EQ(ends.size(), 160u);
  const int rows = int(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= length - 769; }));

  TZiduzUvIO io(nullptr);
  io.LoadFromFile(Wide(cut));
  ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
  EXPECT_EQ(WideToUtf8(io.LastError()), "incomplete picture: cut after row " + std::to_string(rows) + " of 160");
  const Rgb got = ToRgb(io.IEBitmap());
  ASSERT_EQ(got.H, 160);
  const Byte* pal = file.data() + length - 768;
  int differing = 0;
  for (int y = 0; y < 160; ++y) {
    Bytes expected(size_t(120) * 3);
    for (int x = 0; x < 120; ++x) {
      const int i = y < rows ? indexes[size_t(y) * 120 + x] : 0;
      std::copy_n(pal + 3 * i, 3, expected.begin() + 3 * x);
    }
    // The row the data ended in shows what arrived of it.
    if (y != rows) differing += Row(got, y) != expected;
  }
  EXPECT_EQ(differing, 0) << "rows";
  IEFreeFormatRegistry();
}

// An 8-bit PCX that lost a stretch of its run-length data (a bad copy, a
// damaged sector) keeps its palette whole behind the mark, but its rows now
// run out before the mark. Those rows read through that palette, and the
// note says where they ended. Before, the mark was distrusted and the
// palette's 769 bytes were read as pixels: where they did not finish the
// last row, every row showed grey indexes "without its palette"; where they
// did, the last pixels were made of the palette's bytes, which still served
// as the palette, and there was no note. The same for a header that states
// one row more than the data hold with a pad byte before the mark, and for a
// header whose BytesPerLine is 2 more than the rows are coded with.
TEST(CutFiles, APcxThatLostPartOfItsDataKeepsItsPalette) {
  TempDir dir("stretch");
  std::string path;
  const Bytes file = MakePal8(dir, path);
  ASSERT_GT(file.size(), 100000u);
  const size_t dataEnd = file.size() - 769;
  ASSERT_EQ(file[dataEnd], 0x0C);
  ASSERT_EQ(file[66] | file[67] << 8, 480);
  TPcxRead whole;
  ReadPcxBytes(file, whole);
  ASSERT_FALSE(whole.Aborted);
  ASSERT_EQ(whole.Note, "");
  ASSERT_EQ(ToRgb(&whole.B).Pixels, PillowRgb(path).Pixels);
  ASSERT_EQ(whole.P.COLORMAPCOUNT, 256);
  const std::vector<TRGB> palette(whole.P.COLORMAP.get(), whole.P.COLORMAP.get() + 256);
  // The whole picture's rows one after the other, as the lines decode.
  Bytes flat;
  for (int y = 0; y < 360; ++y) flat.insert(flat.end(), whole.Line(y), whole.Line(y) + 480 * 3);
  const std::vector<size_t> ends = RowEnds(file, dataEnd, 480);
  ASSERT_EQ(ends.size(), 360u);

  struct TCase {
    std::string Name;
    Bytes File;
    int Height;
    size_t Stride;  // pixels from one row's start to the next in the flat rows
    int Exact;      // rows that arrived whole, as the whole file has them
  };
  std::vector<TCase> cases;
  for (int percent : {10, 50, 90})
    for (size_t lost : {100, 1300, 1400, 2000, 5000, 10000}) {
      const size_t from = 128 + (dataEnd - 128) * size_t(percent) / 100;
      ASSERT_LT(from + lost, dataEnd);
      Bytes f(file.begin(), file.begin() + long(from));
      f.insert(f.end(), file.begin() + long(from + lost), file.end());
      const int exact = int(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= from; }));
      cases.push_back({std::to_string(lost) + " bytes lost at " + std::to_string(percent) + " %", f, 360, 480, exact});
    }
  Bytes pad = file;
  pad.insert(pad.begin() + long(dataEnd), 0);
  gt_test::PutU16(pad, 10, 360);  // Ymax: one row more
  cases.push_back({"a row more and a pad byte", pad, 361, 480, 360});
  Bytes wide = file;
  gt_test::PutU16(wide, 66, 482);  // BytesPerLine
  cases.push_back({"lines 2 bytes longer than coded", wide, 360, 482, 358});

  int cut = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows the data before the mark fill. Data that lost a stretch may
    // still fill every row (a lost run's value read as a count): then
    // nothing ended early.
    const int rows = int(std::min<size_t>(RowEnds(c.File, c.File.size() - 769, c.Stride).size(), size_t(c.Height)));
    ASSERT_GE(rows, c.Exact);
    cut += rows < c.Height;
    TPcxRead r;
    ReadPcxBytes(c.File, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Note, rows < c.Height ? "incomplete picture: cut after row " + std::to_string(rows) + " of " +
                                            std::to_string(c.Height)
                                      : "");
    ASSERT_EQ(r.B.Height(), c.Height);
    ASSERT_EQ(r.P.COLORMAPCOUNT, 256);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), r.P.COLORMAP.get())) << "colour map";
    int differing = 0, foreign = 0;
    for (int y = 0; y < rows; ++y) {
      const Byte* line = r.Line(y);
      if (y < c.Exact) differing += !std::equal(line, line + 480 * 3, flat.begin() + long(y * c.Stride * 3));
      const TRGB* px = reinterpret_cast<const TRGB*>(line);
      foreign += int(std::count_if(px, px + 480, [&](const TRGB& p) {
        return std::find(palette.begin(), palette.end(), p) == palette.end();
      }));
    }
    EXPECT_EQ(differing, 0) << "of " << c.Exact << " rows that arrived";
    EXPECT_EQ(foreign, 0) << "pixels not in the palette";
  }
  EXPECT_GE(cut, int(cases.size()) - 2) << "damaged files whose rows end before the mark";
}

// An 8-bit PCX cut inside its palette: its pixels end where the stated rows
// are decoded, on the mark, and the palette entries that arrived stand where
// they were written. Every cut of the last 769 bytes shows each pixel whose
// entry arrived in its own colour and the others as grey levels, never a
// colour of a palette shifted by the cut, and the note says the palette was
// cut. Before, the last 768 bytes were taken for the palette: one byte short,
// every colour was wrong and nothing was said.
TEST(CutFiles, APcxCutInsideItsPalette) {
  TempDir dir("palette");
  std::string path;
  const Bytes file = MakePal8(dir, path);
  ASSERT_GT(file.size(), 100000u);
  ASSERT_EQ(file[file.size() - 769], 0x0C);
  TPcxRead whole;
  ReadPcxBytes(file, whole);
  ASSERT_FALSE(whole.Aborted);
  ASSERT_EQ(whole.Note, "");
  const Bytes indexes = PillowIndexes(path);
  ASSERT_EQ(indexes.size(), size_t(480) * 360);
  int badCuts = 0;
  size_t firstBad = 0, sameAtOneShort = 0;
  for (size_t k = 1; k <= 769; ++k) {
    TPcxRead r;
    ReadPcxBytes(Bytes(file.begin(), file.end() - long(k)), r);
    // Entries whose three bytes arrived.
    const int arrived = k <= 768 ? int(768 - k) / 3 : 0;
    const std::string note = arrived == 0 ? "incomplete picture: cut after the last row, without its palette"
                                          : "incomplete picture: cut after the last row, in its palette: " +
                                                std::to_string(arrived) + " of 256 colours";
    size_t same = 0, wrong = 0;
    for (int y = 0; y < 360 && !r.Aborted && r.B.Height() == 360; ++y) {
      const TRGB* got = reinterpret_cast<const TRGB*>(r.Line(y));
      const TRGB* want = reinterpret_cast<const TRGB*>(whole.Line(y));
      if (std::memcmp(got, want, 480 * 3) == 0) {
        same += 480;
        continue;
      }
      for (int x = 0; x < 480; ++x) {
        if (got[x] == want[x]) {
          ++same;
          continue;
        }
        // A colour lost with its entry shows as a grey level, never as a
        // colour made of other entries' bytes.
        const bool grey = got[x].r == got[x].g && got[x].g == got[x].b;
        wrong += indexes[size_t(y) * 480 + size_t(x)] < arrived || !grey;
      }
    }
    if (k == 1) sameAtOneShort = same;
    if (r.Aborted || r.B.Height() != 360 || r.Note != note || wrong > 0) {
      if (badCuts++ == 0) firstBad = k;
      if (badCuts <= 3)
        ADD_FAILURE() << k << " bytes short: note \"" << r.Note << "\", " << wrong << " pixels in a wrong colour";
    }
  }
  EXPECT_EQ(badCuts, 0) << "cuts, the first " << firstBad << " bytes short";
  EXPECT_GE(sameAtOneShort, size_t(480) * 360 * 99 / 100) << "pixels as in the whole file, one byte short";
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
