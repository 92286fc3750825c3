// The multi-image I/O's loaders: frames of files made by ImageMagick and
// gifsicle become slots with their records, GIF frames composed as
// ImageMagick's -coalesce composes them (and as the single-image reader
// does for frames past the logical screen), and acquired pictures.
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "dialogs_test_util.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/classes.h"
#include "tests/support/counting_stream.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace test_mio_load {

using dialogs_test::DialogTest;
using dialogs_test::W;

class MioLoadTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    Grid = new TZiduzUvMView(Form.get());
    Grid->SetParent(Form.get());
    Grid->SetBounds(0, 0, 300, 200);
    Grid->SetStoreType(ietNormal);
    Mio = Grid->GetZiduzUvMIO();
    Mio->AutoAdjustDPI = false;
  }
  bool Make(const std::string& Command) { return gt_test::Shell(Command + " >/dev/null 2>&1") == 0; }
  // The picture stored in slot i, as 24-bit pixels with an alpha channel.
  std::unique_ptr<TIEBitmap> Slot(Integer i) {
    auto B = std::make_unique<TIEBitmap>();
    TIEBitmap* Stored = Grid->GetImageBitmap(i);
    EXPECT_NE(Stored, nullptr) << i;
    if (Stored) B->Assign(Stored);
    return B;
  }
  TZiduzUvMView* Grid = nullptr;
  TZiduzUvMIO* Mio = nullptr;
};

TEST_F(MioLoadTest, GifFramesBecomeSlotsAtTheSelectionWithTheirRecords) {
  const std::string Gif = Dir.File("three.gif");
  ASSERT_TRUE(Make("convert -delay 20 -size 12x8 xc:red xc:lime xc:blue -loop 0 '" + Gif + "'"));
  Mio->LoadFromFile(W(Gif));
  EXPECT_FALSE(Mio->Aborting);
  ASSERT_EQ(Grid->GetImageCount(), 3);
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(Mio->GetFrameParams(i)->IMAGEINDEX, i);
    EXPECT_EQ(Mio->GetFrameParams(i)->FILETYPE, 2);
    EXPECT_EQ(Mio->GetFrameParams(i)->FILENAME, W(Gif));
    EXPECT_EQ(Grid->GetImageDelay(i), 200);
  }

  // Five slots, slot 1 selected: the frames take 1..3, the old 1..4 move to 4..7.
  Grid->Clear();
  for (Integer i = 0; i < 5; ++i) Grid->InsertImage(i);
  Grid->SetSelectedImage(1);
  Mio->LoadFromFile(W(Gif));
  ASSERT_EQ(Grid->GetImageCount(), 8);
  for (Integer i = 0; i < 8; ++i)
    EXPECT_EQ(Mio->GetFrameParams(i)->FILENAME, i >= 1 && i <= 3 ? W(Gif) : WideString()) << i;
}

TEST_F(MioLoadTest, ALongAnimationIsReadInOnePass) {
  // 100 frames of noise, about 2 KB each: a load that walked the file again
  // for every frame would read it a hundred times.
  const std::string Gif = Dir.File("long.gif");
  ASSERT_TRUE(Make("convert -size 40x40 xc: +noise Random -duplicate 99 -set delay 5 +map -loop 0 '" + Gif + "'"));
  gt_test::TCountingStream Stream(gt_test::ReadFileBytes(Gif));
  const int64_t Size = Stream.Size();
  Mio->LoadFromStreamGIF(&Stream);
  EXPECT_FALSE(Mio->Aborting);
  ASSERT_EQ(Grid->GetImageCount(), 100);
  EXPECT_EQ(Mio->GetFrameParams(99)->IMAGEINDEX, 99);
  EXPECT_EQ(Grid->GetImageDelay(99), 50);
  EXPECT_LE(Stream.BytesRead, 3 * Size) << Size << " bytes in the file, " << Stream.Reads << " reads";
}

TEST_F(MioLoadTest, APartialFrameIsComposedAsCoalesceComposesIt) {
  const std::string Gif = Dir.File("part.gif");
  // A 20 x 20 red first frame that restores to background, then an 8 x 8
  // blue frame at 5, 6 without a delay of its own.
  ASSERT_TRUE(Make("convert -delay 30 -dispose background -size 20x20 xc:red -delay 0 -dispose none "
                   "\\( -size 8x8 xc:blue -repage +5+6 \\) -loop 0 '" + Gif + "'"));
  ASSERT_TRUE(Make("convert '" + Gif + "' -coalesce '" + Dir.File("co-%d.png") + "'"));
  Mio->LoadFromFile(W(Gif));
  ASSERT_EQ(Grid->GetImageCount(), 2);
  EXPECT_EQ(Grid->GetImageDelay(0), 300);
  EXPECT_EQ(Grid->GetImageDelay(1), 300);  // none: the previous frame's
  auto Ours = Slot(1);
  auto Io = std::make_unique<TZiduzUvIO>(nullptr);
  Io->LoadFromFile(W(Dir.File("co-1.png")));
  TIEBitmap* Theirs = Io->IEBitmap();
  ASSERT_EQ(Ours->Width(), Theirs->Width());
  ASSERT_EQ(Ours->Height(), Theirs->Height());
  ASSERT_TRUE(Ours->HasAlphaChannel());
  Integer Compared = 0, Transparent = 0;
  for (Integer y = 0; y < Ours->Height(); ++y)
    for (Integer x = 0; x < Ours->Width(); ++x) {
      const Byte A = static_cast<Byte*>(Ours->GetAlphaChannel()->GetScanline(y))[x];
      const bool Inside = x >= 5 && x < 13 && y >= 6 && y < 14;
      if (A == 255) {
        TRGB O, T;
        Ours->GetPixelAsRGB(x, y, O);
        Theirs->GetPixelAsRGB(x, y, T);
        EXPECT_TRUE(O.r == T.r && O.g == T.g && O.b == T.b) << x << "," << y;
        ++Compared;
      }
      // Disposal 2: outside the new frame the old frame's area is background, transparent.
      if (!Inside) Transparent += A == 0;
    }
  EXPECT_EQ(Compared, 64);
  EXPECT_EQ(Transparent, 400 - 64);
}

TEST_F(MioLoadTest, AFramePastTheLogicalScreenGrowsTheCanvasAsTheComposedReadDoes) {
  if (!gt_test::HaveTool("gifsicle")) GTEST_SKIP() << "needs gifsicle";
  const std::string Src = Dir.File("src.gif"), Gif = Dir.File("past.gif");
  ASSERT_TRUE(Make("convert -delay 10 -dispose none -size 16x16 xc:red -size 10x6 xc:blue -loop 0 '" + Src + "'"));
  // The second frame placed at 12, 14 on a 16 x 16 screen reaches 22 x 20.
  ASSERT_TRUE(Make("gifsicle --logical-screen 16x16 '" + Src + "' '#0' --position 12,14 '" + Src + "' '#1' -o '" +
                   Gif + "'"));
  Mio->LoadFromFile(W(Gif));
  ASSERT_FALSE(Mio->Aborting);
  ASSERT_EQ(Grid->GetImageCount(), 2);
  auto Ours = Slot(1);
  TFileStream S(W(Gif), fmOpenRead);
  TIOParamsVals P(nullptr);
  P.SetImageIndex(1);
  std::atomic<bool> Abort{false};
  TIEProgressRec Rec(Abort);
  TIEBitmap Theirs;
  ASSERT_EQ(IEReadGIFComposed(&S, &Theirs, P, Rec), 2);
  ASSERT_EQ(Ours->Width(), Theirs.Width());
  ASSERT_EQ(Ours->Height(), Theirs.Height());
  EXPECT_EQ(Ours->Width(), 22);
  EXPECT_EQ(Ours->Height(), 20);
  for (Integer y = 0; y < Ours->Height(); ++y)
    for (Integer x = 0; x < Ours->Width(); ++x) {
      TRGB O, T;
      Ours->GetPixelAsRGB(x, y, O);
      Theirs.GetPixelAsRGB(x, y, T);
      const Byte AO = static_cast<Byte*>(Ours->GetAlphaChannel()->GetScanline(y))[x];
      const Byte AT = static_cast<Byte*>(Theirs.GetAlphaChannel()->GetScanline(y))[x];
      ASSERT_EQ(AO, AT) << x << "," << y;
      if (AO) {
        ASSERT_TRUE(O.r == T.r && O.g == T.g && O.b == T.b) << x << "," << y;
      }
    }
}

TEST_F(MioLoadTest, TiffPagesGetADelayAndTheDefaultResolutionAndOtherFormatsOneSlot) {
  const std::string Tif = Dir.File("pages.tif"), Png = Dir.File("one.png");
  ASSERT_TRUE(Make("convert -size 6x4 xc:red xc:blue -units PixelsPerInch -density 1 '" + Tif + "'"));
  ASSERT_TRUE(Make("convert -size 6x4 xc:green '" + Png + "'"));
  Mio->LoadFromFile(W(Tif));
  ASSERT_EQ(Grid->GetImageCount(), 2);
  for (Integer i = 0; i < 2; ++i) {
    EXPECT_EQ(Grid->GetImageDelay(i), 100);
    EXPECT_EQ(Mio->GetFrameParams(i)->FILETYPE, 1);
    EXPECT_EQ(Mio->GetFrameParams(i)->DPIX, IEDefaultDpiX);
  }
  Grid->SetSelectedImage(1);
  Mio->LoadFromFile(W(Png));
  ASSERT_EQ(Grid->GetImageCount(), 3);
  EXPECT_EQ(Mio->GetFrameParams(1)->FILENAME, W(Png));
  Mio->LoadFromFile(u"   ");
  EXPECT_TRUE(Mio->Aborting);
  EXPECT_EQ(Grid->GetImageCount(), 3);
}

TEST_F(MioLoadTest, AnAcquiredPictureGoesToTheClampedAcquisitionIndex) {
  Grid->InsertImage(0);
  Grid->InsertImage(1);
  Mio->AcquireIndex = 10;
  std::vector<Integer> After;
  Mio->OnAfterAcquireBitmap = [&](TObject*, Integer Index) { After.push_back(Index); };
  TIEBitmap Shot;
  Shot.Allocate(5, 5, ie24RGB);
  TIOParamsVals* P = nullptr;
  Mio->HandleAcquiredBitmap(&Shot, P);
  ASSERT_EQ(Grid->GetImageCount(), 3);
  EXPECT_EQ(P, Mio->GetFrameParams(2));
  EXPECT_EQ(Grid->GetImageDelay(2), 100);
  EXPECT_EQ(After, std::vector<Integer>{2});
  EXPECT_EQ(Mio->AcquireIndex, 3);
  Mio->OnAcquireBitmap = [](TObject*, TIEBitmap*, bool& Handled) { Handled = true; };
  Mio->HandleAcquiredBitmap(&Shot, P);
  EXPECT_EQ(Grid->GetImageCount(), 3);
}

}  // namespace test_mio_load
