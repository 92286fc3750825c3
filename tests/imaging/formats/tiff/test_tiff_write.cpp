// The TIFF writer against libtiff and tifffile: every stored layout under
// every lossless compression reads back with the source's pixels and no
// warning, pages insert where asked, the tags other readers depend on are
// there, and JPEG-compressed files decode close to the source.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/classes.h"
#include "platform/base/sysutils.h"
#include "tests/support/files.h"
#include "tests/support/lcg.h"
#include "tests/support/process.h"
#include "tests/support/python_oracle.h"
#include "tests/support/stream_bytes.h"
#include "tests/support/temp_dir.h"

namespace test_tiff_write_tests {

using gt_test::Capture;
using gt_test::HaveTool;
using gt_test::Shell;
using Bytes = std::vector<uint8_t>;

namespace {

// Only the JPEG test uses this path directly, to have Pillow decode the TIFF itself; the lossless
// tests go through ReadBack.
const std::string kPy = "/usr/bin/python3";

// File is the whole stream after the call, not just the new page, so it can be passed back as
// Existing for the next insert. Aborted starts out true so that a result nobody filled in counts
// as a failure.
struct TWriteResult {
  Bytes File;
  bool Aborted = true;
  Integer Images = 0;
};

// Runs the writer on a memory stream that optionally starts out holding Existing. B may be null,
// which asks for a file without a picture. P is not const because the writer reports back through
// it, as the SAMPLESPERPIXEL check in the layout test shows.
TWriteResult Write(TIEBitmap* B, TIOParamsVals& P, bool Insert = false, const Bytes& Existing = {}) {
  TMemoryStream s;
  if (!Existing.empty()) {
    s.WriteBuffer(Existing.data(), int64_t(Existing.size()));
    // Writing leaves the position at the end of the data, so go back to the header before the
    // writer looks at the existing file.
    s.SetPosition(0);
  }
  // The writer signals failure through this flag, so it is read only after IEWriteTIFF has
  // returned.
  std::atomic<bool> abort{false};
  TIEProgressRec rec(abort);
  TWriteResult r;
  r.Images = IEWriteTIFF(&s, Insert, B, P, rec);
  r.Aborted = abort;
  r.File = gt_test::StreamBytes(s);
  return r;
}

// The entries of the directory at At of a little-endian TIFF (0: the first
// one): tag -> (count, value field).
std::map<Word, std::pair<uint32_t, uint32_t>> FirstDirectory(const Bytes& F, uint32_t At = 0) {
  // A file that is too short, not little-endian or has its directory out of range gives an empty
  // map. Callers index the result with operator[], which turns a missing tag into a zero entry, so
  // presence has to be tested with count before that tag is indexed.
  std::map<Word, std::pair<uint32_t, uint32_t>> tags;
  if (F.size() < 8 || F[0] != 'I' || F[1] != 'I') return tags;
  // Offset 0 is the file header and can never be a directory, which leaves it free to mean the
  // first one, found through the offset in bytes 4 to 7.
  const uint32_t at = At ? At : gt_test::U32(F, 4);
  if (at + 2 > F.size()) return tags;
  const Word n = Word(F[at] | F[at + 1] << 8);
  // A directory is a 2-byte count followed by 12-byte entries: tag, type, count and value. With
  // the directory at 8, entry 1 starts at 8 + 2 + 12 = 22. The bound stops at the last entry that
  // lies wholly inside the file.
  for (Word i = 0; i < n && at + 2 + 12u * (i + 1) <= F.size(); ++i) {
    const size_t e = at + 2 + 12u * i;
    const Word tag = Word(F[e] | F[e + 1] << 8);
    const Word type = Word(F[e + 2] | F[e + 3] << 8);
    uint32_t v = gt_test::U32(F, e + 8);
    // A single SHORT (type 3) fills only the low two bytes of the little-endian value field, so
    // the other two are masked off. Other values stay raw: the value itself if it fits in four
    // bytes, otherwise its offset.
    if (type == 3 && gt_test::U32(F, e + 4) == 1) v &= 0xFFFF;
    tags[tag] = {gt_test::U32(F, e + 4), v};
  }
  return tags;
}

// A picture with smooth areas and noise, so every compression has work.
void FillPicture(TIEBitmap& B, uint32_t Seed) {
  // The seed fixes the noise, so a failing picture is the same on every run.
  gt_test::Lcg r(Seed);
  const Integer w = B.Width(), h = B.Height();
  for (Integer y = 0; y < h; ++y) {
    Byte* p = static_cast<Byte*>(B.GetScanline(y));
    const Integer len = B.GetRowLen();
    // Works on bytes, not pixels, so one loop serves every format. Blocks of 7 rows by 11 bytes
    // alternate: in row 0, bytes 0 to 10 are noise, 11 to 32 a ramp, 33 to 43 noise again. The
    // noise gives long literal stretches, and the ramp wraps at 256.
    for (Integer i = 0; i < len; ++i) p[i] = (y / 7 + i / 11) % 3 == 0 ? Byte(r.Next()) : Byte(i * 3 + y);
  }
  // Red equals the index, so all 256 entries differ and a wrong index or a shifted colour map
  // shows up in the pixels.
  if (B.PixelFormat() == ie8p)
    for (Integer i = 0; i < 256; ++i) B.SetPaletteColor(i, TRGB{Byte(i), Byte(255 - i), Byte(i * 5)});
  (void)w;
}

// The layouts under test: how the picture is made, what is asked, and the
// pixels tifffile must then give (after the palette, for palette files).
struct TLayoutCase {
  const char* Name;
  TIEPixelFormat Format;
  // What the caller asks for in the parameters. The Expect fields below may differ: the bilevel
  // case asks for photometric 3 and must get 1, and alpha turns 3 samples into 4.
  Integer Bits, Samples, Photometric;
  bool Alpha;
  Word ExpectPhotometric;
  Integer ExpectSamples;
};

// Builds the pixels top row first with the samples interleaved, the order in which ReadBack prints
// them, so the two can be compared byte for byte.
Bytes ExpectedPixels(TIEBitmap& B, const TLayoutCase& C) {
  Bytes e;
  const Integer w = B.Width(), h = B.Height();
  for (Integer y = 0; y < h; ++y) {
    const Byte* p = static_cast<const Byte*>(B.GetScanline(y));
    for (Integer x = 0; x < w; ++x) {
      switch (B.PixelFormat()) {
        // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
        // Each pixel becomes a whole byte, 0 or 1, to match the bool array ReadBack converts.
        case ie1g: e.push_back((p[x >> 3] >> (7 - (x & 7))) & 1); break;
        case ie8g: e.push_back(p[x]); break;
        case ie16g:
        case ieRGB48: {
          // Bytes are taken as they stand, 2 or 6 per pixel. 48-bit rows already run red, green,
          // blue, so they need no swap, unlike the 24-bit rows below.
          const Integer n = B.PixelFormat() == ie16g ? 2 : 6;
          e.insert(e.end(), p + n * x, p + n * x + n);
          break;
        }
        case ie8p: {
          TRGB c;
          B.GetPaletteColor(p[x], c);
          e.insert(e.end(), {c.r, c.g, c.b});
          break;
        }
        case ieCMYK:
          // The bitmap keeps CMYK inverted with respect to the file: a stored 0 must be read back
          // as 255.
          for (Integer i = 0; i < 4; ++i) e.push_back(Byte(255 - p[4 * x + i]));
          break;
        default:
          // 24-bit rows are stored blue, green, red, and alpha lives in a separate bitmap with one
          // byte per pixel; the file has them as R, G, B, A.
          e.insert(e.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
          if (C.Alpha) e.push_back(static_cast<const Byte*>(B.GetAlphaChannel()->GetScanline(y))[x]);
          break;
      }
    }
  }
  return e;
}

// Pixels as tifffile reads the file that libtiff's tiffcp decompressed:
// palette files through their colour map (8-bit values), bilevel as 0/1;
// 2- and 4-bit palettes, which tifffile cannot unpack alone, through Pillow.
std::string ReadBack(const gt_test::TempDir& Dir, const std::string& File, int* Status) {
  // Decompressing with tiffcp first puts libtiff's decoders to the test and leaves Python with
  // uncompressed data. The file is overwritten on each call.
  const std::string plain = Dir.File("plain.tif");
  if (Shell("tiffcp -c none '" + File + "' '" + plain + "'") != 0) return "tiffcp failed";
  // A TIFF colour map holds 16-bit values in three planes, so indexing it gives 3 x height x
  // width. The shift brings the values to 8 bits and the transpose makes them interleaved RGB.
  return gt_test::RunPython("import sys, numpy, tifffile\n"
                            "with tifffile.TiffFile(sys.argv[1]) as t:\n"
                            "  p = t.pages[0]\n"
                            "  if p.bitspersample in (2, 4):\n"
                            "    from PIL import Image\n"
                            "    with Image.open(sys.argv[1]) as im:\n"
                            "      a = numpy.asarray(im.convert('RGB'))\n"
                            "  else:\n"
                            "    a = p.asarray()\n"
                            "    if p.photometric == 3: a = (p.colormap[:, a] >> 8).transpose(1, 2, 0).astype(numpy.uint8)\n"
                            "if a.dtype == bool: a = a.astype(numpy.uint8)\n"
                            "sys.stdout.buffer.write(numpy.ascontiguousarray(a).tobytes())\n",
                            {plain}, Status);
}

TEST(TiffWrite, EveryLayoutAndLosslessCompressionReadsBackExactly) {
  ASSERT_TRUE(HaveTool("tiffinfo") && HaveTool("tiffcp")) << "libtiff tools missing (scripts/install-deps.sh installs it)";
  gt_test::TempDir dir("tiffw");
  // Each row gives the name and bitmap format, then the bits, samples and photometric asked for,
  // whether there is alpha, and last the photometric and samples expected.
  const TLayoutCase layouts[] = {
      {"RGB", ie24RGB, 8, 3, 2, false, 2, 3},
      {"RGB with alpha", ie24RGB, 8, 3, 2, true, 2, 4},
      // A stale palette photometric from an earlier load must not leave tag 262 out.
      {"bilevel", ie1g, 1, 1, 3, false, 1, 1},
      {"grey 8", ie8g, 8, 1, 1, false, 1, 1},
      {"grey 16", ie16g, 16, 1, 1, false, 1, 1},
      {"palette 8", ie8p, 8, 1, 3, false, 3, 1},
      {"RGB 48", ieRGB48, 16, 3, 2, false, 2, 3},
      {"CMYK", ieCMYK, 8, 4, 5, false, 5, 4},
  };
  // Param is the TIFF_COMPRESSION setting, Code what tag 259 must hold. They are different
  // numberings: 0 is written as 1 (none), 8 as 32773 (PackBits), and both 9 and 10 as 32946
  // (Deflate).
  const struct {
    Integer Param;
    Word Code;
  } compressions[] = {{0, 1}, {5, 5}, {8, 32773}, {9, 32946}, {10, 32946}};
  for (const TLayoutCase& c : layouts) {
    // 53 is not a multiple of 8, so bilevel rows end in a partly used byte (6 full bytes and 5
    // bits).
    TIEBitmap b(53, 37, c.Format);
    FillPicture(b, 9);
    if (c.Alpha) {
      TIEBitmap* a = b.GetAlphaChannel();
      // The values must vary: a channel that is 255 throughout would be left out of the file, as
      // StripsTagsAndEdgeLayouts checks.
      for (Integer y = 0; y < b.Height(); ++y)
        for (Integer x = 0; x < b.Width(); ++x) static_cast<Byte*>(a->GetScanline(y))[x] = Byte(x * 5 + y);
    }
    // Taken once, before the first write, so a writer that altered the bitmap would fail under the
    // next compression.
    const Bytes expect = ExpectedPixels(b, c);
    for (const auto& comp : compressions) {
      SCOPED_TRACE(std::string(c.Name) + ", compression " + std::to_string(comp.Param));
      // Fresh for each write, because the writer changes the parameters it is given.
      TIOParamsVals p(nullptr);
      p.BITSPERSAMPLE = c.Bits;
      p.SAMPLESPERPIXEL = c.Samples;
      p.TIFF_PHOTOMETINTEPRET = Byte(c.Photometric);
      p.TIFF_COMPRESSION = Byte(comp.Param);
      p.SetDpiX(150);
      p.SetDpiY(75);
      const TWriteResult r = Write(&b, p);
      ASSERT_FALSE(r.Aborted);
      EXPECT_EQ(r.Images, 1);
      auto tags = FirstDirectory(r.File);
      EXPECT_EQ(tags[259].second, comp.Code);
      ASSERT_TRUE(tags.count(262));
      EXPECT_EQ(tags[262].second, c.ExpectPhotometric);
      EXPECT_EQ(tags[277].second, Word(c.ExpectSamples));
      if (c.Alpha) {
        EXPECT_EQ(tags[338].second, 2u);  // unassociated alpha
      }
      // The writer stores the real sample count back: with alpha, the 3 asked for becomes 4.
      EXPECT_EQ(p.SAMPLESPERPIXEL, c.ExpectSamples);
      const std::string f = dir.File("out.tif");
      gt_test::WriteFileBytes(f, r.File);
      int status = -1;
      // The order of the redirections matters: stderr goes to the captured pipe first, then stdout
      // is thrown away, so info holds only complaints. -D makes tiffinfo read the image data too,
      // not just the tags.
      const std::string info = Capture("tiffinfo -D '" + f + "' 2>&1 >/dev/null", &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(info, "") << "libtiff complained";
      const std::string px = ReadBack(dir, f, &status);
      ASSERT_EQ(status, 0) << px;
      // The sizes are compared first so that memcmp cannot run past the shorter buffer.
      EXPECT_TRUE(px.size() == expect.size() && std::memcmp(px.data(), expect.data(), expect.size()) == 0)
          << "pixels differ (" << px.size() << " bytes read, " << expect.size() << " expected)";
    }
  }
}

// The source is 24-bit RGB throughout and one sample per pixel is asked for, so the writer has to
// settle on grey or palette from the colours it finds. A palette asked for at 16 bits comes out at
// 8.
TEST(TiffWrite, ReducedColourLayoutsOfRGBPictures) {
  ASSERT_TRUE(HaveTool("tiffcp")) << "libtiff tools missing (scripts/install-deps.sh installs it)";
  gt_test::TempDir dir("tiffw");
  struct TCase {
    const char* Name;
    bool Grey;
    Integer Bits;
    Word ExpectPhotometric;
    Integer ExpectBits;
  };
  const TCase cases[] = {
      {"grey picture, 8 bits", true, 8, 1, 8},
      {"grey picture, 16 bits", true, 16, 1, 16},
      {"coloured picture, 4 bits", false, 4, 3, 4},
      {"coloured picture, 8 bits", false, 8, 3, 8},
      {"coloured picture, 16 bits asked", false, 16, 3, 8},
  };
  for (const TCase& c : cases) {
    for (Integer comp : {0, 5}) {
      SCOPED_TRACE(std::string(c.Name) + ", compression " + std::to_string(comp));
      // Eleven colours (or grey levels), so every depth holds them exactly.
      TIEBitmap b(41, 23, ie24RGB);
      Bytes rgb;
      for (Integer y = 0; y < b.Height(); ++y) {
        Byte* p = static_cast<Byte*>(b.GetScanline(y));
        for (Integer x = 0; x < b.Width(); ++x) {
          // k runs from 0 to 10 in steps four pixels wide that shift with each row. The largest
          // values, 230, 200 and 100, fit a byte, and eleven colours fit the 16 entries of a 4-bit
          // palette.
          const Integer k = (x / 4 + y) % 11;
          const Byte r = Byte(k * 23), g = c.Grey ? r : Byte(200 - k * 9), bl = c.Grey ? r : Byte(k * k);
          p[3 * x] = bl, p[3 * x + 1] = g, p[3 * x + 2] = r;
          if (c.Grey) {
            // An 8-bit grey widens to 16 bits by repeating the byte: 23 (0x17) becomes 0x1717.
            // Both halves are equal, so byte order does not affect the comparison.
            if (c.Bits == 16) rgb.insert(rgb.end(), {r, r});
            else rgb.push_back(r);
          } else {
            rgb.insert(rgb.end(), {r, g, bl});
          }
        }
      }
      TIOParamsVals p(nullptr);
      p.BITSPERSAMPLE = c.Bits;
      p.SAMPLESPERPIXEL = 1;
      p.TIFF_COMPRESSION = Byte(comp);
      const TWriteResult r = Write(&b, p);
      ASSERT_FALSE(r.Aborted);
      auto tags = FirstDirectory(r.File);
      EXPECT_EQ(tags[262].second, c.ExpectPhotometric);
      EXPECT_EQ(tags[258].second, Word(c.ExpectBits));
      EXPECT_EQ(tags.count(320), c.ExpectPhotometric == 3 ? 1u : 0u);
      if (c.ExpectPhotometric == 3) {
        // The colour map has three values for each possible index: 48 at 4 bits, 768 at 8.
        EXPECT_EQ(tags[320].first, 3u << c.ExpectBits);
      }
      const std::string f = dir.File("q.tif");
      gt_test::WriteFileBytes(f, r.File);
      int status = -1;
      const std::string px = ReadBack(dir, f, &status);
      ASSERT_EQ(status, 0) << px;
      EXPECT_EQ(Bytes(px.begin(), px.end()), rgb);
    }
  }
}

// A picture of one colour whose width tells the pages apart.
std::unique_ptr<TIEBitmap> Page(Integer W) {
  // The width also seeds the contents, so pages differ in their pixels as well.
  auto b = std::make_unique<TIEBitmap>(W, 5, ie24RGB);
  FillPicture(*b, Cardinal(W));
  return b;
}

TEST(TiffWrite, InsertedPagesLandWhereAsked) {
  ASSERT_TRUE(HaveTool("tiffinfo")) << "tiffinfo missing (scripts/install-deps.sh installs it)";
  gt_test::TempDir dir("tiffw");
  TIOParamsVals p(nullptr);
  p.TIFF_COMPRESSION = 5;
  TWriteResult r = Write(Page(10).get(), p);
  ASSERT_FALSE(r.Aborted);
  // Index is the zero-based place asked for, and Order lists the widths along the page chain
  // afterwards. Each step inserts into the file the previous one produced, so the rows cannot be
  // reordered on their own.
  const struct {
    Integer Width, Index;
    std::vector<Integer> Order;
  } steps[] = {
      {20, 7, {10, 20}},           // past the end: appended
      {30, 0, {30, 10, 20}},       // first
      {40, 2, {30, 10, 40, 20}},   // in the middle
      {50, 4, {30, 10, 40, 20, 50}},  // exactly at the end
      {60, -1, {30, 10, 40, 20, 50, 60}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Width);
    p.TIFF_IMAGEINDEX = s.Index;
    // Widths 20, 40 and 60 get PackBits, 30 and 50 no compression, and the first page is LZW, so
    // the file mixes compressions.
    p.TIFF_COMPRESSION = Byte(s.Width % 20 ? 0 : 8);
    r = Write(Page(s.Width).get(), p, true, r.File);
    ASSERT_FALSE(r.Aborted);
    // Images counts all pages now in the file, not the ones just added.
    EXPECT_EQ(r.Images, Integer(s.Order.size()));
    const std::string f = dir.File("pages.tif");
    gt_test::WriteFileBytes(f, r.File);
    int status = -1;
    const std::string widths = Capture("tiffinfo '" + f + "' 2>&1 | grep -o 'Image Width: [0-9]*' | cut -d' ' -f3 | tr '\\n' ' '", &status);
    std::string expect;
    // The shell pipeline turns each newline into a space, so the list ends in one too.
    for (Integer w : s.Order) expect += std::to_string(w) + " ";
    EXPECT_EQ(widths, expect);
  }
  {
    // A chain that loops back (last page -> first) ends the walk at the revisit;
    // the new page goes after the last one seen and closes the loop.
    TIOParamsVals two(nullptr);
    TWriteResult loop = Write(Page(10).get(), two);
    two.TIFF_IMAGEINDEX = 1;
    loop = Write(Page(20).get(), two, true, loop.File);
    ASSERT_FALSE(loop.Aborted);
    const uint32_t first = gt_test::U32(loop.File, 4);
    // The offset of the next directory follows the count and the 12-byte entries; with 10 entries
    // it would sit 122 bytes after the directory's start.
    const uint32_t second = gt_test::U32(loop.File, first + 2 + 12u * (loop.File[first] | loop.File[first + 1] << 8));
    const size_t secondNext = second + 2 + 12u * (loop.File[second] | loop.File[second + 1] << 8);
    // Makes sure this really is the end of the chain before it is patched to point back to the
    // first page.
    ASSERT_EQ(gt_test::U32(loop.File, secondNext), 0u);
    gt_test::PutU32(loop.File, secondNext, first);
    // Past the end, so the page is appended; finding the end requires the walk to stop in spite of
    // the loop.
    two.TIFF_IMAGEINDEX = 99;
    const TWriteResult r3 = Write(Page(30).get(), two, true, loop.File);
    ASSERT_FALSE(r3.Aborted);
    EXPECT_EQ(r3.Images, 3);
    const std::string f = dir.File("loop.tif");
    gt_test::WriteFileBytes(f, r3.File);
    EXPECT_EQ(Capture("tiffinfo '" + f + "' 2>&1 | grep -o 'Image Width: [0-9]*' | cut -d' ' -f3 | tr '\\n' ' '"),
              "10 20 30 ");
  }
  // Only little-endian files take pages; the stream stays as it was.
  Bytes mm = r.File;
  // Only the byte order mark changes, which is enough to be refused.
  mm[0] = mm[1] = 'M';
  const TWriteResult refused = Write(Page(5).get(), p, true, mm);
  EXPECT_TRUE(refused.Aborted);
  EXPECT_EQ(refused.Images, 0);
  EXPECT_EQ(refused.File, mm);
}

TEST(TiffWrite, StripsTagsAndEdgeLayouts) {
  {
    SCOPED_TRACE("rows longer than a strip");
    // A row takes 600,000 bytes, so each strip holds just one: rows per strip (278) is 1, and the
    // lists of offsets (273) and byte counts (279) have 100 entries each. The contents do not
    // matter here.
    TIEBitmap b(200000, 100, ie24RGB);
    TIOParamsVals p(nullptr);
    const TWriteResult r = Write(&b, p);
    ASSERT_FALSE(r.Aborted);
    auto tags = FirstDirectory(r.File);
    EXPECT_EQ(tags[278].second, 1u);
    EXPECT_EQ(tags[273].first, 100u);
    EXPECT_EQ(tags[279].first, 100u);
    EXPECT_GE(r.File.size(), 200000u * 3 * 100);
  }
  {
    SCOPED_TRACE("200 equal bytes under PackBits: runs of 128 and 72");
    TIEBitmap b(200, 1, ie8g);
    std::memset(b.GetScanline(0), 0x5A, 200);
    TIOParamsVals p(nullptr);
    p.BITSPERSAMPLE = 8;
    p.SAMPLESPERPIXEL = 1;
    p.TIFF_COMPRESSION = 8;
    const TWriteResult r = Write(&b, p);
    ASSERT_FALSE(r.Aborted);
    auto tags = FirstDirectory(r.File);
    ASSERT_EQ(tags[279].second, 4u);
    // A single strip has its offset directly in the entry rather than in a list elsewhere, so the
    // value of tag 273 leads straight to the data.
    const Bytes strip(r.File.begin() + tags[273].second, r.File.begin() + tags[273].second + 4);
    // PackBits writes a run of n equal bytes as 1 - n and the byte, with n at most 128. So 200
    // bytes become 0x81 0x5A for 128 and 0xB9 0x5A for 72.
    EXPECT_EQ(strip, (Bytes{Byte(1 - 128), 0x5A, Byte(1 - 72), 0x5A}));
  }
  {
    SCOPED_TRACE("fully opaque alpha is left out");
    TIEBitmap b(9, 9, ie24RGB);
    TIEBitmap* a = b.GetAlphaChannel();
    for (Integer y = 0; y < 9; ++y) std::memset(a->GetScanline(y), 255, 9);
    TIOParamsVals p(nullptr);
    auto tags = FirstDirectory(Write(&b, p).File);
    EXPECT_EQ(tags[277].second, 3u);
    EXPECT_EQ(tags.count(338), 0u);
  }
  {
    SCOPED_TRACE("no picture: the description and resolution only");
    TIOParamsVals p(nullptr);
    p.TIFF_IMAGEDESCRIPTION = "scan of page one";
    const TWriteResult r = Write(nullptr, p);
    ASSERT_FALSE(r.Aborted);
    auto tags = FirstDirectory(r.File);
    std::vector<Word> ids;
    for (auto& t : tags) ids.push_back(t.first);
    // The map is sorted by tag, so the order is fixed: description, horizontal and vertical
    // resolution, resolution unit, and none of the tags that describe an image.
    EXPECT_EQ(ids, (std::vector<Word>{270, 282, 283, 296}));
    // 16 characters and the NUL. That is more than four bytes, so the value is an offset to the
    // text.
    EXPECT_EQ(tags[270].first, 17u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.File[tags[270].second])), "scan of page one");
  }
  {
    SCOPED_TRACE("a short text keeps its NUL, in the entry when it fits there");
    TIOParamsVals p(nullptr);
    p.TIFF_DOCUMENTNAME = "abc";
    p.TIFF_PAGENAME = "abcd";
    TIEBitmap b(2, 2, ie24RGB);
    const TWriteResult r = Write(&b, p);
    auto tags = FirstDirectory(r.File);
    EXPECT_EQ(tags[269].first, 4u);
    // Three letters and the NUL fill the four bytes of the value field exactly, first letter
    // lowest. The five bytes of the page name no longer fit and are reached by offset.
    EXPECT_EQ(tags[269].second, uint32_t('a' | 'b' << 8 | 'c' << 16));
    EXPECT_EQ(tags[285].first, 5u);
    ASSERT_LT(size_t(tags[285].second) + 5, r.File.size());
    // The explicit length of 5 brings the NUL into the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.File[tags[285].second]), 5), std::string("abcd", 5));
  }
  {
    SCOPED_TRACE("an empty EXIF version still has its entry");
    TIOParamsVals p(nullptr);
    p.EXIF_HASEXIF = true;
    p.EXIF_EXIFVERSION.clear();
    TIEBitmap b(2, 2, ie24RGB);
    const TWriteResult r = Write(&b, p);
    auto tags = FirstDirectory(r.File);
    // Must come before the lookup below: a missing tag would read as 0, which FirstDirectory takes
    // as the main directory.
    ASSERT_TRUE(tags.count(34665));
    auto exif = FirstDirectory(r.File, tags[34665].second);
    ASSERT_TRUE(exif.count(36864));
    EXPECT_EQ(exif[36864].first, 0u);
  }
}

TEST(TiffWrite, JpegCompressedFilesDecodeThroughLibtiff) {
  gt_test::TempDir dir("tiffw");
  TIEBitmap b(64, 48, ie24RGB);
  for (Integer y = 0; y < 48; ++y) {
    Byte* p = static_cast<Byte*>(b.GetScanline(y));
    // Smooth ramps that never wrap (at most 252 and 235) and a constant red leave no hard edges,
    // so the JPEG loss stays small.
    for (Integer x = 0; x < 64; ++x) p[3 * x] = Byte(x * 4), p[3 * x + 1] = Byte(y * 5), p[3 * x + 2] = 128;
  }
  struct TCase {
    const char* Name;
    Integer Compression, ColorSpace;
    Word Code, Photometric;
  };
  // Compression 7 and 6 select new and old style JPEG; colour space 2 must give photometric 6
  // (YCbCr) and 0 must give 2 (RGB).
  const TCase cases[] = {
      {"new style, YCbCr", 7, 2, 7, 6},
      {"new style, RGB", 7, 0, 7, 2},
      {"old style, YCbCr", 6, 2, 6, 6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals p(nullptr);
    p.TIFF_COMPRESSION = Byte(c.Compression);
    p.TIFF_JPEGCOLORSPACE = Byte(c.ColorSpace);
    p.TIFF_JPEGQUALITY = 95;
    const TWriteResult r = Write(&b, p);
    ASSERT_FALSE(r.Aborted);
    auto tags = FirstDirectory(r.File);
    EXPECT_EQ(tags[259].second, c.Code);
    EXPECT_EQ(tags[262].second, c.Photometric);
    const std::string f = dir.File("j.tif");
    gt_test::WriteFileBytes(f, r.File);
    int status = -1;
    const std::string px = Capture(kPy + " -c \"import sys; from PIL import Image; "
                                         "sys.stdout.buffer.write(Image.open('" + f + "').convert('RGB').tobytes())\"",
                                   &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(px.size(), size_t(64 * 48 * 3));
    int64_t err = 0;
    for (Integer y = 0; y < 48; ++y) {
      const Byte* s = static_cast<const Byte*>(b.GetScanline(y));
      for (Integer x = 0; x < 64; ++x)
        for (Integer k = 0; k < 3; ++k) err += std::abs(Byte(px[size_t((y * 64 + x) * 3 + k)]) - s[3 * x + 2 - k]);
    }
    // JPEG is lossy, so the mean difference over the 9216 samples is limited instead of asking for
    // equality.
    EXPECT_LT(double(err) / (64 * 48 * 3), 3.0);
  }
}

TEST(TiffWrite, CompanionSavesByFileAndStream) {
  ASSERT_TRUE(HaveTool("tiffinfo")) << "tiffinfo missing (scripts/install-deps.sh installs it)";
  IEBuildFormatRegistry();
  gt_test::TempDir dir("tiffw");
  TZiduzUvIO io(nullptr);
  io.IEBitmap()->Allocate(31, 17, ie24RGB);
  FillPicture(*io.IEBitmap(), 4);
  io.Params().TIFF_COMPRESSION = 5;
  const std::string f = dir.File("saved.tif");
  // No format is passed here, only the .tif name; the stream save below has no name and is told
  // ieftTIFF.
  io.SaveToFile(Utf8ToWide(f));
  EXPECT_FALSE(io.Aborting());
  TMemoryStream s;
  io.SaveToStream(&s, ieftTIFF);
  EXPECT_FALSE(io.Aborting());
  const Bytes file = gt_test::ReadFileBytes(f);
  // The two saves must match byte for byte, so nothing in the output may depend on the time or on
  // what the first save left in the parameters.
  EXPECT_EQ(gt_test::StreamBytes(s), file);
  int status = -1;
  const std::string info = Capture("tiffinfo '" + f + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(info.find("Image Width: 31 Image Length: 17"), std::string::npos) << info;
  // Shows that the compression set in the companion's parameters reached the writer.
  EXPECT_NE(info.find("LZW"), std::string::npos) << info;
}

}  // namespace

}  // namespace test_tiff_write_tests
