// Files that other programs write, made here by those programs: each either
// loads with the pixels an independent decoder gives, or is refused; none
// loads as a blank picture reported as success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "formats_test_util.h"
#include "imaging/io/ieformats.h"
#include "imaging/formats/imagecounts.h"
#include "imaging/io/ziduzuvio.h"

namespace real_files_tests {

using namespace fmt_test;

namespace {

enum TWant {
  wMatch,   // loads, within one level of the oracle (alpha included)
  wRefuse,  // refused: the load fails
};

struct TRealFile {
  const char* Name;
  const char* Make;    // shell command; $IN is a 23 x 13 PPM, $OUT the file
  const char* Ext;
  TWant Want;
  const char* Oracle;  // "pil" or "magick"
  const char* Reason = nullptr;  // refused: a part of the reason given
};

std::string Expand(std::string Cmd, const std::string& In, const std::string& Out) {
  for (size_t at; (at = Cmd.find("$IN")) != std::string::npos;) Cmd.replace(at, 3, "'" + In + "'");
  for (size_t at; (at = Cmd.find("$OUT")) != std::string::npos;) Cmd.replace(at, 4, "'" + Out + "'");
  return Cmd;
}

// The largest difference of two pictures of one size, colour and alpha (the
// colour of pixels both leave fully transparent does not count); -1 when
// their sizes differ.
int MaxDiff(const Rgb& A, const Rgb& B) {
  if (A.W != B.W || A.H != B.H || A.Pixels.size() != B.Pixels.size() || A.Alpha.size() != B.Alpha.size()) return -1;
  int d = 0;
  for (size_t i = 0; i < A.Pixels.size(); ++i)
    if (A.Alpha[i / 3] != 0 || B.Alpha[i / 3] != 0) d = std::max(d, std::abs(int(A.Pixels[i]) - int(B.Pixels[i])));
  for (size_t i = 0; i < A.Alpha.size(); ++i) d = std::max(d, std::abs(int(A.Alpha[i]) - int(B.Alpha[i])));
  return d;
}

// ImageMagick's decoding with its alpha; W stays 0 when it fails.
Rgb MagickRgba(const std::string& Path) {
  const gt_test::TMagickPixels m = gt_test::MagickPixels(Path, "rgba");
  Rgb r;
  r.W = m.W;
  r.H = m.H;
  for (size_t i = 0; i < m.Samples.size(); i += 4) {
    r.Pixels.insert(r.Pixels.end(), {Byte(m.Samples[i]), Byte(m.Samples[i + 1]), Byte(m.Samples[i + 2])});
    r.Alpha.push_back(Byte(m.Samples[i + 3]));
  }
  return r;
}

// Whether every pixel of a picture is the same colour (a blank load).
bool Uniform(const Rgb& R) {
  for (size_t i = 3; i < R.Pixels.size(); ++i)
    if (R.Pixels[i] != R.Pixels[i % 3]) return false;
  return true;
}

void CheckTable(const TRealFile* Files, size_t Count, const char* Source) {
  IEBuildFormatRegistry();
  TempDir dir("real");
  const std::string in = dir.File("in.ppm");
  ASSERT_EQ(Shell(Source + std::string("'") + in + "'"), 0);
  for (size_t i = 0; i < Count; ++i) {
    const TRealFile& f = Files[i];
    SCOPED_TRACE(f.Name);
    const std::string out = dir.File(std::string("f") + std::to_string(i) + (*f.Ext ? std::string(".") + f.Ext : ""));
    const std::string cmd = Expand(f.Make, in, out);
    ASSERT_EQ(Shell(cmd + " 2>/dev/null"), 0) << cmd;
    TZiduzUvIO io(nullptr);
    io.SetAutoAdjustDPI(false);
    io.LoadFromFile(Wide(out));
    if (f.Want == wRefuse) {
      EXPECT_TRUE(io.Aborting());
      // Refused with a reason that names what is not decoded.
      const std::string why = WideToUtf8(io.LastError());
      EXPECT_NE(why.find(f.Reason ? f.Reason : ""), std::string::npos) << why;
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_FALSE(io.Aborting());
    const Rgb got = ToRgb(io.IEBitmap());
    // A file the oracle cannot read is compared with the same picture in a
    // coding it reads, left beside it as OUT.ref.
    const std::string ref = Shell("test -e '" + out + ".ref'") == 0 ? out + ".ref" : out;
    const Rgb want = std::string(f.Oracle) == "pil" ? PillowRgb(ref) : MagickRgba(ref);
    ASSERT_GT(want.W, 0) << "the oracle cannot read it";
    EXPECT_FALSE(Uniform(got));
    EXPECT_LE(MaxDiff(got, want), 1) << ::testing::PrintToString(got) << "\n" << ::testing::PrintToString(want);
    EXPECT_NE(MaxDiff(got, want), -1);
  }
  IEFreeFormatRegistry();
}

// A float TIFF of the picture over 0..1, written by tifffile; the mode and
// photometric follow.
#define kFloatTiff                                                                                     \
  "/usr/bin/python3 -c \"import sys,numpy,tifffile; from PIL import Image; c=lambda m,**k: "          \
  "tifffile.imwrite(sys.argv[2],numpy.asarray(Image.open(sys.argv[1]).convert(m),dtype=numpy.float32)" \
  "/255,**k); c("

// Pillow writes every entry of an icon as a PNG file; one entry of the
// picture's own size.
#define kPngIcon                                                                 \
  "/usr/bin/python3 -c \"import sys; from PIL import Image; i=Image.open(sys.argv[1]); " \
  "i.save(sys.argv[2], sizes=[i.size])\""

// Rewrites a little-endian TIFF's BitsPerSample entry to one SHORT of 8.
#define kBitsOnce                                                                                      \
  " && /usr/bin/python3 -c \"import sys,struct; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); "     \
  "o=struct.unpack_from('<I',b,4)[0]\n"                                                                 \
  "for i in range(struct.unpack_from('<H',b,o)[0]):\n e=o+2+i*12\n"                                     \
  " if struct.unpack_from('<H',b,e)[0]==258: struct.pack_into('<HHIHH',b,e,258,3,1,8,0)\n"            \
  "open(p,'wb').write(b)\" $OUT"

const char* const kPhoto = "convert -size 23x13 -seed 4 plasma:fractal -depth 8 ";
// The same with a gradient alpha, as a PAM.
const char* const kPhotoAlpha = "convert -size 23x13 -seed 4 plasma:fractal -alpha set -channel A -fx 'i/w' +channel -depth 8 PAM:";

// TIFF codings and sample layouts that used to load as a black picture.
TEST(RealFiles, TiffDecodesOrRefusesNeverBlank) {
  const TRealFile files[] = {
      {"LZMA", "convert $IN -depth 8 $OUT.t.tif && tiffcp -c lzma $OUT.t.tif $OUT", "tif", wMatch, "pil"},
      {"ZSTD", "convert $IN -depth 8 $OUT.t.tif && tiffcp -c zstd $OUT.t.tif $OUT", "tif", wMatch, "pil"},
      {"ZSTD in tiles",
       "convert $IN -depth 8 $OUT.t.tif && tiffcp -c zstd -t -w 16 -l 16 $OUT.t.tif $OUT", "tif", wMatch, "pil"},
      {"WebP", "convert $IN -depth 8 $OUT.t.tif && tiffcp -c webp $OUT.t.tif $OUT", "tif", wRefuse, "", "WebP"},
      {"32-bit unsigned RGB", "convert $IN -compress none -depth 32 -define quantum:format=unsigned $OUT", "tif",
       wMatch, "magick"},
      {"32-bit float RGB", kFloatTiff "'RGB',photometric='rgb')\" $IN $OUT", "tif", wMatch, "magick"},
      // BitsPerSample stored once for all three samples, as some writers do.
      {"BitsPerSample given once", "convert $IN -depth 8 -compress none $OUT" kBitsOnce, "tif", wMatch, "pil"},
      {"32-bit unsigned grey", "convert $IN -colorspace gray -compress none -depth 32 $OUT", "tif", wMatch, "magick"},
      {"32-bit float grey", kFloatTiff "'L',photometric='minisblack')\" $IN $OUT", "tif", wMatch, "magick"},
      // Floats of other sizes and signed samples, as ImageMagick and
      // tifffile write them: floats over 0..1, signed samples moved up by
      // half their range.
      {"16-bit float RGB", kFloatTiff "'RGB',photometric='rgb')\" $IN $OUT.f.tif && /usr/bin/python3 -c "
       "\"import sys,numpy,tifffile; tifffile.imwrite(sys.argv[2],tifffile.imread(sys.argv[1]).astype("
       "numpy.float16),photometric='rgb')\" $OUT.f.tif $OUT",
       "tif", wMatch, "magick"},
      {"64-bit float grey", kFloatTiff "'L',photometric='minisblack')\" $IN $OUT.f.tif && /usr/bin/python3 -c "
       "\"import sys,numpy,tifffile; tifffile.imwrite(sys.argv[2],tifffile.imread(sys.argv[1]).astype("
       "numpy.float64),photometric='minisblack')\" $OUT.f.tif $OUT",
       "tif", wMatch, "magick"},
      {"16-bit signed grey",
       "/usr/bin/python3 -c \"import sys,numpy,tifffile; from PIL import Image; a=numpy.asarray(Image.open("
       "sys.argv[1]).convert('L')).astype(numpy.int16); tifffile.imwrite(sys.argv[2],(a-128)*200,"
       "photometric='minisblack')\" $IN $OUT",
       "tif", wMatch, "magick"},
      // 32-bit samples that all lie within 0..255, as Pillow writes its
      // integer and float pictures: over their type's range they would show
      // as one flat grey (or white), so they map over 0..255.
      {"32-bit signed grey of 0..255",
       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('I').save("
       "sys.argv[2])\" $IN $OUT",
       "tif", wMatch, "pil"},
      {"32-bit float grey of 0..255",
       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('F').save("
       "sys.argv[2])\" $IN $OUT",
       "tif", wMatch, "pil"},
      // The floating-point predictor as libtiff writes it.
      {"floating-point predictor", kFloatTiff "'RGB',photometric='rgb')\" $IN $OUT.f.tif && tiffcp -c zip:3 $OUT.f.tif $OUT",
       "tif", wMatch, "magick"},
      {"floating-point predictor, 64-bit grey in tiles",
       kFloatTiff "'L',photometric='minisblack')\" $IN $OUT.f.tif && /usr/bin/python3 -c "
       "\"import sys,numpy,tifffile; tifffile.imwrite(sys.argv[2],tifffile.imread(sys.argv[1]).astype("
       "numpy.float64),photometric='minisblack')\" $OUT.f.tif $OUT.d.tif && tiffcp -c lzw:3 -t -w 16 -l 16 $OUT.d.tif $OUT",
       "tif", wMatch, "magick"},
      {"uncompressed YCbCr",
       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('YCbCr')"
       ".save(sys.argv[2])\" $IN $OUT",
       "tif", wMatch, "magick"},
      // Pillow mixes the planes of 16-bit files up: ImageMagick is the oracle.
      {"16-bit RGB in planes", "convert $IN -depth 16 -interlace plane -compress none $OUT", "tif", wMatch,
       "magick"},
  };
  CheckTable(files, std::size(files), kPhoto);
}

TEST(RealFiles, TiffPlanesWithAlphaDecode) {
  const TRealFile files[] = {
      {"8-bit RGBA in planes", "convert $IN -depth 8 -interlace plane -compress none $OUT", "tif", wMatch, "pil"},
      {"16-bit RGBA in planes", "convert $IN -depth 16 -interlace plane -compress none $OUT", "tif", wMatch,
       "magick"},
      {"tiles in planes", "convert $IN -depth 8 $OUT.t.tif && tiffcp -t -w 16 -l 16 -p separate -c lzw $OUT.t.tif $OUT",
       "tif", wMatch, "pil"},
  };
  CheckTable(files, std::size(files), kPhotoAlpha);
}

// BigTIFF (8-byte offsets) as libtiff's tools write it: strips, tiles, the
// other byte order; a multi-page count.
TEST(RealFiles, BigTiffReads) {
  const TRealFile files[] = {
      {"BigTIFF strips", "convert $IN -depth 8 $OUT.t.tif && tiffcp -8 -c lzw $OUT.t.tif $OUT", "tif", wMatch, "magick"},
      {"BigTIFF tiles", "convert $IN -depth 8 $OUT.t.tif && tiffcp -8 -t -w 16 -l 16 $OUT.t.tif $OUT", "tif", wMatch,
       "magick"},
      {"BigTIFF big-endian, planes", "convert $IN -depth 8 $OUT.t.tif && tiffcp -8 -B -p separate $OUT.t.tif $OUT", "tif",
       wMatch, "magick"},
  };
  CheckTable(files, std::size(files), kPhotoAlpha);
  IEBuildFormatRegistry();
  TempDir dir("bigtiff");
  const std::string one = dir.File("one.tif"), two = dir.File("two.tif");
  ASSERT_EQ(Shell(std::string(kPhoto) + "'" + one + "' && tiffcp -8 '" + one + "' '" + one + "' '" + two + "'"), 0);
  EXPECT_EQ(IECountTIFFImagesOfFile(Wide(two)), 2);
  IEFreeFormatRegistry();
}

// Patches the little-endian 32-bit value (or the byte) at At of a file.
#define kPatch(FORMAT, AT, VALUE)                                                                      \
  " && /usr/bin/python3 -c \"import sys,struct; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); "     \
  "struct.pack_into('" FORMAT "',b," #AT "," #VALUE "); open(p,'wb').write(b)\" $OUT"
#define kPatch32(AT, VALUE) kPatch("<I", AT, VALUE)
#define kPatch8(AT, VALUE) kPatch("<B", AT, VALUE)

TEST(RealFiles, BmpChannelsAlphaAndCodings) {
  const TRealFile files[] = {
      // A two-colour picture is written as 1-bit with its two colours.
      {"1-bit in two colours", "convert $IN +dither -colors 2 -type palette BMP3:$OUT", "bmp", wMatch, "pil"},
      {"32-bit with an alpha mask", "convert $IN BMP:$OUT", "bmp", wMatch, "pil"},
      {"RGB 565", "convert $IN -alpha off -define bmp:subtype=RGB565 BMP:$OUT", "bmp", wMatch, "pil"},
      {"RGB 555", "convert $IN -alpha off -define bmp:subtype=RGB555 BMP:$OUT", "bmp", wMatch, "pil"},
      {"V4 header with alpha", "convert $IN -define bmp:format=bmp4 BMP:$OUT", "bmp", wMatch, "pil"},
      // The same 32-bit file marked with the alpha bit-field coding: the
      // masks in its header say the same.
      {"alpha bit fields", "convert $IN BMP:$OUT && cp $OUT $OUT.ref" kPatch32(30, 6), "bmp", wMatch, "pil"},
      // The pixel offset at the start of the colour table.
      {"offset into the table", "convert $IN -alpha off -colors 30 -type palette BMP3:$OUT" kPatch32(10, 54), "bmp",
       wMatch, "pil"},
      {"24-bit run-length", "convert $IN -alpha off BMP3:$OUT" kPatch32(30, 4), "bmp", wRefuse, "", "24-bit run-length"},
      {"embedded PNG", "convert $IN -alpha off BMP3:$OUT" kPatch32(30, 5), "bmp", wRefuse, "", "embedded PNG"},
      {"grey and alpha TGA", "convert $IN PNG:$OUT.png && /usr/bin/python3 -c \"import sys; from PIL import Image; "
       "Image.open(sys.argv[1]).convert('LA').save(sys.argv[2])\" $OUT.png $OUT", "tga", wMatch, "pil"},
  };
  CheckTable(files, std::size(files), kPhotoAlpha);
}

// Sets the JFIF header of a JPEG to a density unit and two densities.
#define kJfif(UNIT, X, Y)                                                                                    \
  " && /usr/bin/python3 -c \"import sys,struct; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); "          \
  "i=b.find(b'JFIF'); b[i+7]=" #UNIT "; struct.pack_into('>HH',b,i+8," #X "," #Y "); open(p,'wb').write(b)\" $OUT"

// Resolutions that differ: honest ones (faxes) give square pixels, broken
// ones leave the stored size.
TEST(RealFiles, BrokenResolutionKeepsTheStoredSize) {
  struct TCase {
    const char* Name;
    const char* Make;
    const char* Ext;
    Integer W, H;
  } cases[] = {
      {"JPEG at 65535 x 1 dpi", "convert $IN -units PixelsPerInch -density 65535x1 $OUT", "jpg", 23, 13},
      // The EXIF resolution a camera got wrong, beside a square JFIF one.
      {"JPEG with a broken EXIF resolution",
       "convert $IN $OUT && exiftool -q -overwrite_original -ResolutionUnit=inches -XResolution=17101 "
       "-YResolution=100 $OUT",
       "jpg", 23, 13},
      // One axis of 0 or 1 gives no resolution: square pixels at the other
      // one, not stretched against the default resolution.
      {"JPEG at 1 x 96 dpi", "convert $IN $OUT" kJfif(1, 1, 96), "jpg", 23, 13},
      {"JPEG at 150 x 0 dpi", "convert $IN $OUT" kJfif(1, 150, 0), "jpg", 23, 13},
      {"JPEG with an EXIF resolution of 1 x 100 dpi",
       "convert $IN $OUT" kJfif(0, 1, 1) " && exiftool -q -overwrite_original -ResolutionUnit=inches -XResolution=1 "
       "-YResolution=100 $OUT",
       "jpg", 23, 13},
      // Unit 0 is an aspect ratio, not a resolution.
      {"JPEG with an aspect of 1:3", "convert $IN $OUT" kJfif(0, 1, 3), "jpg", 23, 13},
      // One axis only in a TIFF (a YResolution of 0) and in a BMP.
      {"TIFF at 96 x 0 dpi",
       "convert $IN -units PixelsPerInch -density 96 -compress none $OUT && /usr/bin/python3 -c \"import sys,struct; "
       "p=sys.argv[1]; b=bytearray(open(p,'rb').read()); o=struct.unpack_from('<I',b,4)[0]\n"
       "for i in range(struct.unpack_from('<H',b,o)[0]):\n e=o+2+i*12\n"
       " if struct.unpack_from('<H',b,e)[0]==283: struct.pack_into('<I',b,struct.unpack_from('<I',b,e+8)[0],0)\n"
       "open(p,'wb').write(b)\" $OUT",
       "tif", 23, 13},
      {"BMP at 3780 x 0 pixels per metre", "convert $IN BMP3:$OUT" kPatch32(38, 3780) kPatch32(42, 0), "bmp", 23, 13},
      {"BMP at 30,000,000 x 0 pixels per metre", "convert $IN BMP3:$OUT" kPatch32(38, 30000000) kPatch32(42, 0),
       "bmp", 23, 13},
      {"standard fax", "convert $IN -monochrome -compress fax -units PixelsPerInch -density 204x98 $OUT", "tif",
       23, 27},
      {"fine fax", "convert $IN -monochrome -compress group4 -units PixelsPerInch -density 204x196 $OUT", "tif", 23,
       14},
      // PCX resolution fields holding the picture's size (netpbm) or the
      // display mode (640 x 480) are no resolution.
      {"PCX from netpbm", "convert $IN PPM:$OUT.ppm && ppmtopcx $OUT.ppm > $OUT", "pcx", 23, 13},
      {"PCX at 640 x 480", "convert $IN PCX:$OUT" kPatch32(12, 31457920), "pcx", 23, 13},
  };
  IEBuildFormatRegistry();
  TempDir dir("dpi");
  const std::string in = dir.File("in.ppm");
  ASSERT_EQ(Shell(std::string(kPhoto) + "'" + in + "'"), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir.File(std::string("f.") + c.Ext);
    const std::string cmd = Expand(c.Make, in, out);
    ASSERT_EQ(Shell(cmd + " 2>/dev/null"), 0) << cmd;
    TZiduzUvIO io(nullptr);
    io.LoadFromFile(Wide(out));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.IEBitmap()->Width(), c.W);
    EXPECT_EQ(io.IEBitmap()->Height(), c.H);
  }
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// A 23 x 13 picture with a gradient alpha: 0 in the first column, 255 in
// the last.
std::unique_ptr<TIEBitmap> AlphaPicture() {
  auto b = ManyColors(23, 13);
  TIEBitmap* a = b->GetAlphaChannel();
  for (Integer y = 0; y < 13; ++y)
    for (Integer x = 0; x < 23; ++x) a->SetPixelByte(x, y, Byte(x * 255 / 22));
  return b;
}

// What we write with alpha, others read with it: GIF transparent where the
// alpha is 0 and opaque elsewhere, ICO with the alpha as it is.
TEST(RealFiles, WrittenAlphaKeepsItsMeaning) {
  IEBuildFormatRegistry();
  TempDir dir("alphaout");
  for (const char* ext : {"gif", "ico"}) {
    SCOPED_TRACE(ext);
    auto pic = AlphaPicture();
    TZiduzUvIO io(nullptr);
    io.AttachIEBitmap(pic.get());
    if (std::string(ext) == "ico") {
      io.Params().ICO_SIZES[0] = TSize{23, 13};
      io.Params().ICO_BITDEPTHS[0] = 32;
      io.Params().ICO_SIZES[1] = TSize{0, 0};
    }
    const std::string out = dir.File(std::string("a.") + ext);
    io.SaveToFile(Wide(out));
    ASSERT_FALSE(io.Aborting());
    const Rgb got = PillowRgb(out);
    ASSERT_EQ(got.W, 23);
    for (Integer y = 0; y < 13; ++y)
      for (Integer x = 0; x < 23; ++x) {
        const Byte want = Byte(x * 255 / 22);
        const Byte a = got.Alpha[size_t(y * 23 + x)];
        if (std::string(ext) == "gif")
          EXPECT_EQ(a, want == 0 ? 0 : 255) << x << "," << y;
        else
          EXPECT_EQ(a, want) << x << "," << y;
      }
  }
  IEFreeFormatRegistry();
}

// A picture of 256 colours saved with eight bits as PNG or as an eight-bit
// icon keeps every colour exactly, and its alpha too, partial values
// included (they used to be quantized to 255 colours and alpha 0 or 255).
TEST(RealFiles, PalettePicturesKeepTheirColoursAndAlphaExactly) {
  IEBuildFormatRegistry();
  TempDir dir("exactpal");
  for (const bool alpha : {false, true}) {
    for (const char* ext : {"png", "ico"}) {
      SCOPED_TRACE(std::string(ext) + (alpha ? " with alpha 85 and 170" : " opaque"));
      auto pic = std::make_unique<TIEBitmap>(32, 32, ie24RGB);
      for (Integer y = 0; y < 32; ++y)
        for (Integer x = 0; x < 32; ++x) {
          const int i = (x + 32 * y) % 256;  // each of 256 distinct colours
          pic->SetPixelRGB(x, y, TRGB{Byte(i), Byte(i * 37), Byte(255 - i / 2)});
        }
      if (alpha) {
        TIEBitmap* a = pic->GetAlphaChannel();
        for (Integer y = 0; y < 32; ++y)
          for (Integer x = 0; x < 32; ++x) {
            const int i = (x + 32 * y) % 256;
            static_cast<Byte*>(a->GetScanline(y))[x] = i == 0 ? 85 : i == 1 ? 170 : 255;
          }
        a->SetFull(false);
      }
      TZiduzUvIO io(nullptr);
      io.AttachIEBitmap(pic.get());
      io.Params().BITSPERSAMPLE = 8;
      io.Params().SAMPLESPERPIXEL = 1;
      io.Params().ICO_SIZES[0] = TSize{32, 32};
      io.Params().ICO_BITDEPTHS[0] = 8;
      io.Params().ICO_SIZES[1] = TSize{0, 0};
      const std::string out = dir.File(std::string("a.") + ext);
      io.SaveToFile(Wide(out));
      ASSERT_FALSE(io.Aborting());
      const Rgb want = ToRgb(pic.get());
      EXPECT_EQ(MaxDiff(PillowRgb(out), want), 0);
      EXPECT_EQ(MaxDiff(MagickRgba(out), want), 0);
      if (std::string(ext) == "png") {
        int status = -1;
        EXPECT_EQ(Capture("identify -format '%[png:IHDR.color-type-orig]' '" + out + "'", &status), "3");
      }
    }
  }
  IEFreeFormatRegistry();
}

// An icon of another shape than its entry keeps its proportions: fitted and
// centred on transparent pixels.
TEST(RealFiles, IconKeepsTheAspect) {
  IEBuildFormatRegistry();
  TempDir dir("icoout");
  auto pic = ManyColors(23, 13);
  TZiduzUvIO io(nullptr);
  io.AttachIEBitmap(pic.get());
  io.Params().ICO_SIZES[0] = TSize{32, 32};
  io.Params().ICO_BITDEPTHS[0] = 24;
  io.Params().ICO_SIZES[1] = TSize{0, 0};
  const std::string out = dir.File("a.ico");
  io.SaveToFile(Wide(out));
  ASSERT_FALSE(io.Aborting());
  const Rgb got = PillowRgb(out);
  ASSERT_EQ(got.W, 32);
  ASSERT_EQ(got.H, 32);
  // 23 x 13 fits as 32 x 18, rows 7 to 24.
  for (int y = 0; y < 32; ++y) EXPECT_EQ(got.Alpha[size_t(y * 32 + 16)], (y >= 7 && y < 25) ? 255 : 0) << y;
  IEFreeFormatRegistry();
}

// The netpbm variant follows the extension: a palette picture saved as .ppm
// keeps its colours, a colour picture saved as .pgm or .pbm is grey or
// bilevel.
TEST(RealFiles, NetpbmVariantFollowsTheExtension) {
  IEBuildFormatRegistry();
  TempDir dir("pnmout");
  auto colour = ManyColors(23, 13);
  TIEBitmap palette;
  palette.Assign(FewColors(23, 13, 40).get());
  ASSERT_TRUE(palette.ConvertToPixelFormat(ie8p));
  struct TCase {
    TIEBitmap* Picture;
    const char* Ext;
    const char* Magic;
  } cases[] = {{&palette, "ppm", "P6"}, {colour.get(), "pgm", "P5"}, {colour.get(), "pbm", "P4"},
               {colour.get(), "ppm", "P6"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ext);
    TZiduzUvIO io(nullptr);
    io.AttachIEBitmap(c.Picture);
    // What a palette file leaves in the parameters.
    io.Params().BITSPERSAMPLE = 8;
    io.Params().SAMPLESPERPIXEL = 1;
    const std::string out = dir.File(std::string("a.") + c.Ext);
    io.SaveToFile(Wide(out));
    ASSERT_FALSE(io.Aborting());
    const Bytes file = gt_test::ReadFileBytes(out);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 2), c.Magic);
    EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 1);
    if (c.Picture == &palette) {
      EXPECT_EQ(PillowRgb(out), ToRgb(&palette));
    }
  }
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// A file cut short shows the rows that arrived, as every viewer does; the
// rest stays background.
TEST(RealFiles, CutFilesShowWhatArrived) {
  const struct {
    const char* Name;
    const char* Make;  // $IN a PNG of the picture, $OUT the file
    const char* Ext;
  } cases[] = {
      {"TIFF in strips", "/usr/bin/python3 -c \"import sys; from PIL import Image; "
       "Image.open(sys.argv[1]).save(sys.argv[2])\" $IN $OUT", "tif"},
      // tifffile writes the directory first, as a cut file needs.
      {"deflate TIFF in strips", "/usr/bin/python3 -c \"import sys,numpy,tifffile; from PIL import Image; "
       "tifffile.imwrite(sys.argv[2],numpy.asarray(Image.open(sys.argv[1]).convert('RGB')),photometric='rgb',"
       "compression='zlib',rowsperstrip=2)\" $IN $OUT", "tif"},
      {"PNG", "cp $IN $OUT", "png"},
      {"interlaced PNG", "convert $IN -interlace PNG $OUT", "png"},
      {"JPEG", "convert $IN -quality 90 $OUT", "jpg"},
  };
  IEBuildFormatRegistry();
  TempDir dir("cut");
  const std::string in = dir.File("in.png");
  // Large enough for several PNG data chunks: a cut inside one leaves the
  // earlier ones to show.
  ASSERT_EQ(Shell("convert -size 160x240 -seed 4 plasma:fractal -depth 8 '" + in + "'"), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir.File(std::string("f.") + c.Ext);
    ASSERT_EQ(Shell(Expand(c.Make, in, out)), 0);
    const Rgb whole = PillowRgb(out);
    ASSERT_EQ(whole.W, 160);
    const Bytes file = gt_test::ReadFileBytes(out);
    const std::string cut = dir.File(std::string("cut.") + c.Ext);
    ASSERT_TRUE(gt_test::WriteFileBytes(cut, Bytes(file.begin(), file.begin() + long(file.size() * 7 / 10))));
    TZiduzUvIO io(nullptr);
    io.LoadFromFile(Wide(cut));
    EXPECT_FALSE(io.Aborting());
    if (io.Aborting()) continue;
    // The load says the picture is incomplete; a whole file's load does not.
    EXPECT_EQ(WideToUtf8(io.LastError()).rfind("incomplete picture: cut", 0), 0u) << WideToUtf8(io.LastError());
    const Rgb got = ToRgb(io.IEBitmap());
    ASSERT_EQ(got.W, 160);
    ASSERT_EQ(got.H, 240);
    // The first third of the rows arrived whole; an interlaced file shows
    // the passes that arrived, a coarse picture of the whole.
    const size_t third = 80 * 160 * 3;
    if (std::string(c.Name) != "interlaced PNG") {
      EXPECT_TRUE(std::equal(got.Pixels.begin(), got.Pixels.begin() + long(third), whole.Pixels.begin()));
      // The last row did not arrive: one background colour.
      Rgb last = got;
      last.Pixels.erase(last.Pixels.begin(), last.Pixels.end() - 160 * 3);
      EXPECT_TRUE(Uniform(last));
    }
    EXPECT_FALSE(Uniform(got));
    io.LoadFromFile(Wide(out));
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(io.LastError().empty()) << WideToUtf8(io.LastError());
  }
  // A PNG cut after its last row (in the text ImageMagick writes after the
  // pixels) shows the whole picture, and says what was cut.
  const std::string whole = dir.File("text.png");
  ASSERT_EQ(Shell("convert '" + in + "' -set comment 'a comment long enough to cut' '" + whole + "'"), 0);
  const Bytes file = gt_test::ReadFileBytes(whole);
  const std::string cut = dir.File("textcut.png");
  ASSERT_TRUE(gt_test::WriteFileBytes(cut, Bytes(file.begin(), file.end() - 20)));
  TZiduzUvIO io(nullptr);
  io.LoadFromFile(Wide(cut));
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(WideToUtf8(io.LastError()), "incomplete picture: cut after the last row");
  EXPECT_EQ(ToRgb(io.IEBitmap()), PillowRgb(whole));
  // A JPEG that lacks only its end-of-image marker is whole and says
  // nothing; a progressive one cut short says in which scan its data ended.
  const std::string jpeg = dir.File("whole.jpg"), progressive = dir.File("progressive.jpg");
  ASSERT_EQ(Shell("convert '" + in + "' -quality 90 '" + jpeg + "' && convert '" + in + "' -quality 90 -interlace JPEG '" +
                  progressive + "'"),
            0);
  const Bytes plain = gt_test::ReadFileBytes(jpeg), scans = gt_test::ReadFileBytes(progressive);
  const std::string noEnd = dir.File("noend.jpg"), cutScans = dir.File("cutscans.jpg");
  ASSERT_TRUE(gt_test::WriteFileBytes(noEnd, Bytes(plain.begin(), plain.end() - 2)));
  ASSERT_TRUE(gt_test::WriteFileBytes(cutScans, Bytes(scans.begin(), scans.begin() + long(scans.size() * 7 / 10))));
  io.LoadFromFile(Wide(noEnd));
  ASSERT_FALSE(io.Aborting());
  EXPECT_TRUE(io.LastError().empty()) << WideToUtf8(io.LastError());
  EXPECT_EQ(ToRgb(io.IEBitmap()), PillowRgb(jpeg));
  io.LoadFromFile(Wide(cutScans));
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(WideToUtf8(io.LastError()).rfind("incomplete picture: cut in scan ", 0), 0u) << WideToUtf8(io.LastError());
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// A file whose extension names another format than it holds, or none, or an
// extension of its format the table used to lack, loads by its content.
TEST(RealFiles, ContentWinsOverAWrongExtension) {
  const TRealFile files[] = {
      {"PNG named .jpg", "convert $IN PNG:$OUT", "jpg", wMatch, "pil"},
      {"JPEG named .png", "convert $IN -quality 95 JPEG:$OUT", "png", wMatch, "pil"},
      {"PNG without an extension", "convert $IN PNG:$OUT", "", wMatch, "pil"},
      {"netpbm .pnm", "convert $IN PPM:$OUT", "pnm", wMatch, "pil"},
      {"JPEG 2000 .jpf", "opj_compress -n 2 -i $IN -o $OUT.jp2 >/dev/null && mv $OUT.jp2 $OUT", "jpf", wMatch, "pil"},
      // Lossless HD Photo, against the format's own decoder.
      {"HD Photo .jxr",
       "convert $IN BMP3:$OUT.bmp && JxrEncApp -i $OUT.bmp -o $OUT -q 1 >/dev/null && "
       "JxrDecApp -i $OUT -o $OUT.d.bmp >/dev/null && mv $OUT.d.bmp $OUT.ref",
       "jxr", wMatch, "pil"},
  };
  CheckTable(files, std::size(files), kPhoto);
}

// Icons and cursors whose entries hold a whole PNG file, as every icon of
// 256 x 256 does, read with their alpha.
TEST(RealFiles, IconEntriesStoredAsPngRead) {
  const TRealFile files[] = {
      {"icon of PNG entries", "convert $IN PNG32:$OUT.png && " kPngIcon " $OUT.png $OUT", "ico", wMatch, "pil"},
      {"256 x 256 icon", "convert $IN -resize 256x256! PNG32:$OUT.png && " kPngIcon " $OUT.png $OUT", "ico", wMatch, "pil"},
      // The same icon marked as a cursor (type 2); Pillow reads the icon.
      {"cursor of PNG entries",
       "convert $IN PNG32:$OUT.png && " kPngIcon " $OUT.png $OUT.ico && cp $OUT.ico $OUT.ref && cp $OUT.ico $OUT"
       kPatch8(2, 2), "cur", wMatch,
       "pil"},
      // A bitmap entry whose directory says 32 rows where its bitmap has 13:
      // the bitmap decides, as in other readers.
      {"directory height disagrees", "convert $IN ICO:$OUT && cp $OUT $OUT.ref" kPatch8(7, 32), "ico", wMatch, "pil"},
      {"directory width disagrees", "convert $IN ICO:$OUT && cp $OUT $OUT.ref" kPatch8(6, 40), "ico", wMatch, "pil"},
  };
  CheckTable(files, std::size(files), kPhotoAlpha);
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// The JPEG streams of OUT as other encoders write them: the components
// numbered 1, 2, 3 (not 'R', 'G', 'B') and no Adobe marker (made a comment
// of the same length), so that nothing in the stream says RGB; only the
// container does.
#define kPlainJpegIds                                                                                           \
  " && /usr/bin/python3 -c \"import sys; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); ids={82:1,71:2,66:3}\n"   \
  "for m,at,step in ((0xC0,9,3),(0xDA,4,2)):\n i=0\n while (i:=b.find(bytes([255,m]),i))>=0:\n"                   \
  "  for k in range(b[i+at]):\n   j=i+at+1+k*step; b[j]=ids.get(b[j],b[j])\n  i+=2\n"                              \
  "b=b.replace(bytes([255,238,0,14])+b'Adobe',bytes([255,254,0,14])+b'Adobe'); open(p,'wb').write(b)\" $OUT"

// Channels and alpha as the files mean them, in codings and readers that
// used to lose or mix them up.
TEST(RealFiles, ChannelsAsTheFilesMeanThem) {
  const TRealFile files[] = {
      {"JPEG 2000 with alpha", "convert $IN PNG32:$OUT.png && opj_compress -n 2 -i $OUT.png -o $OUT >/dev/null",
       "jp2", wMatch, "pil"},
      {"JPEG 2000 code stream with alpha",
       "convert $IN PNG32:$OUT.png && opj_compress -n 2 -i $OUT.png -o $OUT >/dev/null", "j2k", wMatch, "pil"},
      // Baseline JPEG of RGB samples, no colour transform; the format's own
      // tool decodes the reference.
      {"DICOM baseline JPEG in RGB",
       "convert $IN -alpha off BMP3:$OUT.bmp && img2dcm -i BMP $OUT.bmp $OUT.u && dcmcjpeg +eb +cr $OUT.u $OUT && "
       "dcmj2pnm $OUT $OUT.ref" kPlainJpegIds,
       "dcm", wMatch, "pil"},
      {"16-bit TIFF with the bits of each byte reversed",
       "convert $IN -alpha off -depth 16 -compress none $OUT.t.tif && tiffcp -f lsb2msb $OUT.t.tif $OUT", "tif",
       wMatch, "magick"},
      // Lossless HD Photo with an alpha plane, as the codec's own encoder
      // writes it (its alpha byte count is where the plane ends), against
      // the codec's own decoder.
      {"HD Photo with alpha",
       "convert $IN -depth 8 -compress none TIFF:$OUT.tif && JxrEncApp -i $OUT.tif -o $OUT -q 1 >/dev/null && "
       "JxrDecApp -i $OUT -o $OUT.d.tif >/dev/null && mv $OUT.d.tif $OUT.ref",
       "wdp", wMatch, "pil"},
      {"JPEG TIFF in RGB", "convert $IN -alpha off -depth 8 -compress none $OUT.t.tif && tiffcp -c jpeg:r $OUT.t.tif $OUT" kPlainJpegIds,
       "tif", wMatch, "pil"},
  };
  CheckTable(files, std::size(files), kPhotoAlpha);
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// A bilevel picture saved in any format that writes one bit reads back in
// other programs with its colours: black and white, the two colours of a
// two-colour picture, or the one colour of a plain one (which used to turn
// white or black).
TEST(RealFiles, BilevelPicturesReadElsewhereWithTheirColours) {
  IEBuildFormatRegistry();
  TempDir dir("tga1");
  TIEBitmap bw(23, 13, ie1g), two(23, 13, ie24RGB), one(23, 13, ie24RGB);
  for (Integer y = 0; y < 13; ++y)
    for (Integer x = 0; x < 23; ++x) {
      const bool on = (x * 3 + y * 5) % 7 < 3;
      Byte* bits = static_cast<Byte*>(bw.GetScanline(y));
      if (on)
        bits[x >> 3] = Byte(bits[x >> 3] | (0x80 >> (x & 7)));
      else
        bits[x >> 3] = Byte(bits[x >> 3] & ~(0x80 >> (x & 7)));
      static_cast<TRGB*>(two.GetScanline(y))[x] = on ? TRGB{200, 40, 10} : TRGB{20, 180, 30};
      static_cast<TRGB*>(one.GetScanline(y))[x] = TRGB{230, 60, 20};
    }
  const struct {
    TIEBitmap* Pic;
    const char* Name;
  } pictures[] = {{&bw, "black and white"}, {&two, "two colours"}, {&one, "one colour"}};
  for (const char* ext : {"tga", "png", "bmp", "gif", "tif", "pcx", "dcx", "ico", "jp2", "j2k", "psd", "ppm"}) {
    for (const auto& p : pictures) {
      SCOPED_TRACE(std::string(ext) + ": " + p.Name);
      TZiduzUvIO io(nullptr);
      io.AttachIEBitmap(p.Pic);
      io.Params().BITSPERSAMPLE = 1;
      io.Params().SAMPLESPERPIXEL = 1;
      // A one-bit icon entry of the picture's size.
      io.Params().ICO_SIZES[0] = TSize{23, 13};
      io.Params().ICO_BITDEPTHS[0] = 1;
      io.Params().ICO_SIZES[1] = TSize{0, 0};
      const std::string out = dir.File(std::string("a.") + ext);
      io.SaveToFile(Wide(out));
      ASSERT_FALSE(io.Aborting());
      const Rgb want = ToRgb(p.Pic);
      EXPECT_EQ(Uniform(want), p.Pic == &one);
      // Pillow reads the pages of a DCX from the wrong place (below).
      // ImageMagick reads a set bit of a one-plane bilevel PCX as black
      // whatever the header's colours say, where Pillow and netpbm read
      // white: netpbm judges those.
      // Pillow reads the one-bit samples of JPEG 2000 as 0 and 128, and
      // those of a bitmap-mode PSD inverted (ImageMagick's own files too).
      const bool dcx = std::string(ext) == "dcx", mono = std::string(ext) == "pcx" || dcx;
      const bool pilOneBit = std::string(ext) == "jp2" || std::string(ext) == "j2k" || std::string(ext) == "psd";
      if (!dcx && !(pilOneBit && p.Pic == &bw)) {
        EXPECT_EQ(PillowRgb(out, std::string(ext) == "psd" ? "-1" : "0"), want);
      }
      if (mono && p.Pic == &bw) {
        if (!dcx) {
          ASSERT_EQ(Shell("pcxtoppm '" + out + "' > '" + out + ".ppm' 2>/dev/null"), 0);
          EXPECT_EQ(PillowRgb(out + ".ppm"), want);
        }
      } else {
        EXPECT_EQ(MagickRgba(out), want);
      }
      TZiduzUvIO back(nullptr);
      back.LoadFromFile(Wide(out));
      ASSERT_FALSE(back.Aborting());
      EXPECT_EQ(ToRgb(back.IEBitmap()), want);
    }
  }
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// An eight-bit palette page inside our DCX reads elsewhere as the same page
// saved as PCX does. Pillow cannot be the judge of the DCX: it reads an
// eight-bit page's pixels from byte 128 of the whole file, not of the page.
TEST(RealFiles, PalettePageOfDcxReadsElsewhere) {
  IEBuildFormatRegistry();
  TempDir dir("dcx8");
  TIEBitmap palette;
  palette.Assign(FewColors(23, 13, 40).get());
  ASSERT_TRUE(palette.ConvertToPixelFormat(ie8p));
  for (const char* ext : {"pcx", "dcx"}) {
    SCOPED_TRACE(ext);
    TZiduzUvIO io(nullptr);
    io.AttachIEBitmap(&palette);
    io.Params().BITSPERSAMPLE = 8;
    io.Params().SAMPLESPERPIXEL = 1;
    const std::string out = dir.File(std::string("a.") + ext);
    io.SaveToFile(Wide(out));
    ASSERT_FALSE(io.Aborting());
    if (std::string(ext) == "pcx") {
      EXPECT_EQ(PillowRgb(out), ToRgb(&palette));
    }
    EXPECT_EQ(MagickRgba(out), ToRgb(&palette));
  }
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// The five kinds of picture a user opens, made by ImageMagick: a photo, an
// eight-bit palette picture, a one-bit picture of two colours (neither black
// nor white), a picture with a gradient alpha and a grey one.
enum TKind { kPhoto24, kPalette8, kTwoColours1, kRgba, kGrey, kKinds };
const struct {
  const char* Name;
  const char* Make;  // $OUT the file
  const char* Ext;
} kKindFiles[kKinds] = {
    {"photo", "convert -size 23x13 -seed 4 plasma:fractal -depth 8 PNG24:$OUT", "png"},
    {"palette", "convert -size 23x13 -seed 4 plasma:fractal +dither -colors 40 GIF:$OUT", "gif"},
    // Two set colours, one dark and one light: quantizing ImageMagick's
    // plasma to two colours could give two on one side of the bilevel
    // threshold, and so a flat bilevel copy.
    {"one bit of two colours",
     "convert -size 23x13 -seed 4 plasma:fractal -colorspace gray -threshold 50% -colorspace sRGB "
     "+level-colors '#5a6496','#b4a082' -type palette BMP3:$OUT",
     "bmp"},
    {"alpha", "convert -size 23x13 -seed 4 plasma:fractal -alpha set -channel A -fx 'i/w' +channel -depth 8 PNG32:$OUT",
     "png"},
    {"grey", "convert -size 23x13 -seed 4 plasma:fractal -colorspace gray -depth 8 PNG:$OUT", "png"},
};

constexpr unsigned Bit(TKind K) { return 1u << K; }
constexpr unsigned kAll = (1u << kKinds) - 1;

// The mean difference of the colours of two pictures of one size, over the
// pixels that are not transparent in Alpha.
double MeanDiff(const Rgb& A, const Rgb& B, const Bytes& Alpha) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < A.Pixels.size(); ++i)
    if (Alpha[i / 3] != 0) {
      sum += std::abs(int(A.Pixels[i]) - int(B.Pixels[i]));
      ++n;
    }
  return n == 0 ? 0 : sum / double(n);
}

Rgb Opaque(Rgb R) {
  std::fill(R.Alpha.begin(), R.Alpha.end(), Byte(255));
  return R;
}

// Each kind opened here and saved in each writable format reads back in
// Pillow and ImageMagick (or the format's own tool through ImageMagick)
// exactly as it was where the format keeps the kind: its colours, and its
// alpha where the format holds one; a lossy format comes back close. A format
// that cannot hold the kind (grey or bilevel netpbm, WBMP) is read by the
// others as it is read here. PostScript and PDF are pages, not pictures:
// their own tests render them.
TEST(RealFiles, FiveKindsSavedInEveryWritableFormatReadBackElsewhere) {
  const struct {
    const char* Ext;
    unsigned Exact;  // the kinds it keeps exactly
    bool Alpha;      // whether it keeps the alpha
    double Lossy;    // the mean colour difference allowed to the other kinds (0: they convert)
    bool Pillow;     // whether Pillow reads the format
  } formats[] = {
      // Alpha only when asked for (BMP_HANDLETRANSPARENCY).
      {"bmp", kAll, false, 0, true},
      {"png", kAll, true, 0, true},
      {"tif", kAll, true, 0, true},
      // 299 colours of the photo become 256 (about 9 levels off on
      // average); binary alpha (checked above).
      {"gif", Bit(kPalette8) | Bit(kTwoColours1) | Bit(kGrey), false, 12, true},
      {"pcx", kAll & ~Bit(kRgba), false, 0, true},
      // Pillow reads a DCX page's pixels from the wrong place (above).
      {"dcx", kAll & ~Bit(kRgba), false, 0, false},
      {"tga", kAll, true, 0, true},
      {"ppm", kAll & ~Bit(kRgba), false, 0, true},
      {"pgm", Bit(kGrey), false, 0, true},
      {"pbm", 0, false, 0, true},
      {"wbmp", 0, false, 0, false},
      {"ico", kAll, true, 0, true},
      {"psd", kAll, true, 0, true},
      // Plasma's fine colour detail at the default quality.
      {"jpg", 0, false, 16, true},
      {"jp2", kAll, true, 0, true},
      {"j2k", kAll, true, 0, true},
      {"wdp", 0, false, 8, false},
  };
  IEBuildFormatRegistry();
  TempDir dir("kinds");
  for (int k = 0; k < kKinds; ++k) {
    const std::string src = dir.File(std::string("src") + std::to_string(k) + "." + kKindFiles[k].Ext);
    ASSERT_EQ(Shell(Expand(kKindFiles[k].Make, "", src)), 0) << kKindFiles[k].Name;
    const Rgb source = PillowRgb(src);
    ASSERT_EQ(source.W, 23);
    for (const auto& f : formats) {
      SCOPED_TRACE(std::string(kKindFiles[k].Name) + " as " + f.Ext);
      // Opened as a user opens it: the parameters its file left are the
      // ones the writer sees.
      TZiduzUvIO io(nullptr);
      io.LoadFromFile(Wide(src));
      ASSERT_FALSE(io.Aborting());
      ASSERT_EQ(ToRgb(io.IEBitmap()), source);
      // The icon the user asks for: the picture's own size, every bit.
      io.Params().ICO_SIZES[0] = TSize{23, 13};
      io.Params().ICO_BITDEPTHS[0] = 32;
      io.Params().ICO_SIZES[1] = TSize{0, 0};
      const std::string out = dir.File(std::string("k") + std::to_string(k) + "." + f.Ext);
      io.SaveToFile(Wide(out));
      ASSERT_FALSE(io.Aborting()) << WideToUtf8(io.LastError());
      const bool exact = f.Exact & Bit(TKind(k));
      const Rgb want = f.Alpha ? source : Opaque(source);
      TZiduzUvIO back(nullptr);
      back.LoadFromFile(Wide(out));
      ASSERT_FALSE(back.Aborting());
      const Rgb ours = ToRgb(back.IEBitmap());
      std::vector<std::pair<const char*, Rgb>> readers;
      if (f.Pillow) readers.emplace_back("Pillow", PillowRgb(out, std::string(f.Ext) == "psd" ? "-1" : "0"));
      readers.emplace_back("ImageMagick", MagickRgba(out));
      for (auto& [name, got] : readers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(got.W, 23);
        EXPECT_EQ(got.H, 13);
        if (got.W != 23 || got.H != 13) continue;
        if (!f.Alpha) got = Opaque(got);
        Rgb expect = want;
        // ImageMagick takes the colours of a PSD's merged picture as matted
        // against white where they are partly transparent (its own files
        // too): only their alpha and the opaque colours can be compared.
        if (std::string(f.Ext) == "psd" && std::string(name) == "ImageMagick")
          for (size_t i = 0; i < expect.Alpha.size(); ++i)
            if (expect.Alpha[i] != 255)
              for (size_t c = 0; c < 3; ++c) expect.Pixels[3 * i + c] = got.Pixels[3 * i + c];
        if (exact) {
          EXPECT_EQ(MaxDiff(got, expect), 0) << ::testing::PrintToString(got) << "\n" << ::testing::PrintToString(want);
        } else if (f.Lossy > 0) {
          EXPECT_LE(MeanDiff(got, want, source.Alpha), f.Lossy);
        } else {
          // Converted: grey or bilevel, as we read it ourselves.
          EXPECT_FALSE(Uniform(got));
          EXPECT_LE(MaxDiff(got, f.Alpha ? ours : Opaque(ours)), 1);
        }
      }
    }
  }
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// Keeps the first KEEP entries of a BMP's colour table (whatever its header
// declares) and moves the pixels up behind them, the offset and the size
// following, as writers of short tables store them.
#define kShortTable(KEEP)                                                                                    \
  " && /usr/bin/python3 -c \"import sys,struct; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); "          \
  "h=struct.unpack_from('<I',b,14)[0]; e=3 if h==12 else 4; t=14+h; o=struct.unpack_from('<I',b,10)[0]; " \
  "b=b[:t+" #KEEP "*e]+b[o:]; struct.pack_into('<I',b,2,len(b)); struct.pack_into('<I',b,10,t+" #KEEP "*e); " \
  "open(p,'wb').write(b)\" $OUT"

// A grey or colour picture's bytes stored as signed 8-bit samples.
#define kSigned8(MODE, PHOTOMETRIC)                                                                          \
  "/usr/bin/python3 -c \"import sys,numpy,tifffile; from PIL import Image; a=numpy.asarray(Image.open("      \
  "sys.argv[1]).convert('" MODE "')); tifffile.imwrite(sys.argv[2],a.view(numpy.int8),photometric='"      \
  PHOTOMETRIC "')\" $IN $OUT"

// Pictures that showed right in an earlier build and came to show wrong (or
// not at all): each as other readers show it.
TEST(RealFiles, EarlierPicturesShowAsBefore) {
  const TRealFile files[] = {
      // OS/2 bitmaps store as many three-byte entries as they use; the
      // pixels start at the header's offset, right after the 252nd.
      {"OS/2 BMP with a table of 252 colours",
       "convert $IN +dither -colors 252 -type palette BMP2:$OUT" kShortTable(252), "bmp", wMatch, "pil"},
      // The header says 256 colours (ImageMagick's own), the offset 200.
      {"BMP declaring more colours than it stores",
       "convert $IN +dither -colors 200 -type palette BMP3:$OUT" kShortTable(200), "bmp", wMatch, "pil"},
      // Pillow reads no signed bytes; ImageMagick shows them as stored.
      {"signed 8-bit grey TIFF", kSigned8("L", "minisblack"), "tif", wMatch, "magick"},
      {"signed 8-bit RGB TIFF", kSigned8("RGB", "rgb"), "tif", wMatch, "magick"},
      // Pillow reads 12 bits unscaled (0..4095): ImageMagick judges.
      {"12-bit grey TIFF", "convert $IN -colorspace gray -depth 12 -compress none $OUT", "tif", wMatch, "magick"},
      {"12-bit grey TIFF in LZW",
       "convert $IN -colorspace gray -depth 12 -compress none $OUT.t.tif && tiffcp -c lzw $OUT.t.tif $OUT", "tif",
       wMatch, "magick"},
  };
  CheckTable(files, std::size(files), kPhoto);
  const TRealFile withAlpha[] = {
      // Each plane is a JPEG of its own, a few dozen bytes for a flat one.
      {"JPEG TIFF in planes with alpha",
       "convert $IN -depth 8 $OUT.t.tif && tiffcp -c jpeg:r -p separate $OUT.t.tif $OUT", "tif", wMatch, "pil"},
  };
  CheckTable(withAlpha, std::size(withAlpha), kPhotoAlpha);
}

// Lists BitsPerSample as 8, 8, 8, 1 for a file of three samples.
#define kBitsExtra                                                                                           \
  " && /usr/bin/python3 -c \"import sys,struct; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); "          \
  "o=struct.unpack_from('<I',b,4)[0]; at=len(b)+len(b)%2; b+=bytes(len(b)%2)+struct.pack('<4H',8,8,8,1)\n"  \
  "for i in range(struct.unpack_from('<H',b,o)[0]):\n e=o+2+i*12\n"                                         \
  " if struct.unpack_from('<H',b,e)[0]==258: struct.pack_into('<HHII',b,e,258,3,4,at)\n"                    \
  "open(p,'wb').write(b)\" $OUT"

// Files that other viewers open and that were refused here.
TEST(RealFiles, FilesOtherViewersOpen) {
  const TRealFile files[] = {
      // A packed bitmap as the clipboard holds it, saved without the file
      // header: Pillow reads it as such.
      {"DIB without its file header", "convert $IN BMP3:$OUT.b && tail -c +15 $OUT.b > $OUT", "dib", wMatch, "pil"},
      {"palette DIB without its file header",
       "convert $IN +dither -colors 40 -type palette BMP3:$OUT.b && tail -c +15 $OUT.b > $OUT", "dib", wMatch,
       "pil"},
      {"BitsPerSample with one value more than the samples",
       "convert $IN -depth 8 -compress none $OUT" kBitsExtra, "tif", wMatch, "pil"},
  };
  CheckTable(files, std::size(files), kPhoto);
}

}  // namespace
}  // namespace real_files_tests

namespace real_files_tests {
namespace {

// Codes the first frame of the GIF at $OUT.g again with the LZW code size R
// (codes of R + 1 bits, a Clear every 200 pixels so that their width never
// grows), into $OUT.
#define kGifCodeSize(R)                                                                                      \
  " && /usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]); r=" #R "; "      \
  "w,h=im.size; px=im.tobytes(); pal=bytes((im.getpalette()+[0]*768)[:768]); c=[]\n"                        \
  "for i,p in enumerate(px):\n if i%200==0: c.append(1<<r)\n c.append(p)\n"                                 \
  "c.append((1<<r)+1); a=n=0; d=bytearray()\n"                                                               \
  "for k in c:\n a|=k<<n; n+=r+1\n while n>=8: d.append(a&255); a>>=8; n-=8\n"                               \
  "d+=bytes([a]) if n else b''; L=lambda v: v.to_bytes(2,'little')\n"                                        \
  "g=bytearray(b'GIF89a'+L(w)+L(h)+bytes([0xF7,0,0])+pal+b'\\x2c'+bytes(4)+L(w)+L(h)+bytes([0,r]))\n"       \
  "for i in range(0,len(d),255): g+=bytes([len(d[i:i+255])])+d[i:i+255]\n"                                   \
  "g+=b'\\x00\\x3b'; open(sys.argv[2],'wb').write(g)\" $OUT.g $OUT"

// GIF frames whose LZW code size is larger than any colour table needs:
// other decoders read them, and so does this one.
TEST(RealFiles, GifCodeSizesBeyondTheColourTable) {
  const TRealFile files[] = {
      {"code size 8", "convert $IN +dither -colors 200 GIF:$OUT.g" kGifCodeSize(8), "gif", wMatch, "pil"},
      {"code size 10", "convert $IN +dither -colors 200 GIF:$OUT.g" kGifCodeSize(10), "gif", wMatch, "pil"},
      {"code size 11", "convert $IN +dither -colors 200 GIF:$OUT.g" kGifCodeSize(11), "gif", wMatch, "pil"},
      {"code size 12 (13-bit codes)", "convert $IN +dither -colors 200 GIF:$OUT.g" kGifCodeSize(12), "gif", wMatch,
       "pil"},
  };
  CheckTable(files, std::size(files), kPhoto);
}

}  // namespace
}  // namespace real_files_tests
