// A colour picture written with one bit per pixel is reduced the way the
// companion's mono conversion mode says, by every writer alike: the file
// reads back as the picture's own conversion to ie1g.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imaging/core/base/iestartup.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/classes.h"

namespace test_bilevel_writers {

namespace {

// A grey ramp with a little colour: neither two colours nor grey.
std::unique_ptr<TIEBitmap> Ramp() {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(24, 16, ie24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 24; ++x) b->SetPixelTriple(x, y, TRGB{Byte(x * 10 + y), Byte(x * 10), Byte(x * 10 + 2 * y)});
  return b;
}

}  // namespace

TEST(BilevelWriters, EveryWriterReducesAsTheMonoConversionModeSays) {
  IEStartup();
  struct TCase {
    const char* Name;
    TIEFileType Type;
    Byte TiffCompression;
  };
  const TCase Cases[] = {
      {"TIFF", ieftTIFF, 0}, {"TIFF G4", ieftTIFF, 4}, {"PNG", ieftPNG, 0},  {"BMP", ieftBMP, 0},
      {"PCX", ieftPCX, 0},   {"TGA", ieftTGA, 0},      {"PNM", ieftPXM, 0},  {"WBMP", ieftWBMP, 0},
      {"GIF", ieftGIF, 0},
  };
  for (Byte Mode : {Byte(0), Byte(1)}) {
    // What the picture itself becomes: the reference every file must match.
    std::unique_ptr<TIEBitmap> Want = Ramp();
    Want->SetBlackWhiteMethod(Mode);
    ASSERT_TRUE(Want->ConvertToPixelFormat(ie1g));
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Mode == 0 ? ", dithered" : ", threshold"));
      std::unique_ptr<TIEBitmap> Picture = Ramp();
      auto Io = TZiduzUvIO::CreateForBitmap(Picture.get());
      Io->SetMonoConversionMode(Mode);
      Io->Params().BITSPERSAMPLE = 1;
      Io->Params().SAMPLESPERPIXEL = 1;
      Io->Params().TIFF_COMPRESSION = C.TiffCompression;
      TMemoryStream S;
      Io->SaveToStream(&S, C.Type);
      ASSERT_FALSE(Io->Aborting());
      EXPECT_EQ(Picture->PixelFormat(), ie24RGB);  // the caller's picture stays
      TIEBitmap Back;
      auto Reader = TZiduzUvIO::CreateForBitmap(&Back);
      S.SetPosition(0);
      Reader->LoadFromStreamFormat(&S, C.Type);
      ASSERT_FALSE(Reader->Aborting());
      ASSERT_EQ(Back.Width(), 24);
      ASSERT_EQ(Back.Height(), 16);
      Integer Differ = 0;
      for (Integer y = 0; y < 16; ++y)
        for (Integer x = 0; x < 24; ++x) {
          TRGB A, B;
          Want->GetPixelAsRGB(x, y, A);
          Back.GetPixelAsRGB(x, y, B);
          Differ += (A.r > 127) != (B.r > 127);
        }
      EXPECT_EQ(Differ, 0);
    }
  }
}

}  // namespace test_bilevel_writers
