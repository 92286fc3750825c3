// The multi-image I/O's loaders: frames of files made by ImageMagick and
// gifsicle become slots with their records, GIF frames composed as
// ImageMagick's -coalesce composes them (and as the single-image reader
// does for frames past the logical screen), and acquired pictures.
#include <set>

#include "browse/iopreviews.h"
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "dialogs_test_util.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/io/iepreviewsdialog.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/classes.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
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
  for (Integer i = 0; i < 5; ++i) {
    Grid->InsertImage(i);
    Grid->SetImageFileName(i, u"old" + IntToStr(i));
  }
  Grid->SetSelectedImage(1);
  Mio->LoadFromFile(W(Gif));
  ASSERT_EQ(Grid->GetImageCount(), 8);
  const char16_t* Names[] = {u"old0", u"", u"", u"", u"old1", u"old2", u"old3", u"old4"};
  for (Integer i = 0; i < 8; ++i) {
    EXPECT_EQ(Mio->GetFrameParams(i)->FILENAME, i >= 1 && i <= 3 ? W(Gif) : WideString()) << i;
    EXPECT_EQ(Grid->GetImageFileName(i), WideString(Names[i])) << i;
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(Mio->GetFrameParams(i)->IMAGEINDEX, i);
    }
  }
}

// Frames without a delay of their own take the one before theirs; the
// first takes 100 ms.
TEST_F(MioLoadTest, FramesWithoutADelayTakeThePreviousOne) {
  const std::string Gif = Dir.File("delays.gif");
  ASSERT_TRUE(Make("convert -size 6x4 -delay 0 xc:red -delay 0 xc:lime -delay 30 xc:blue -delay 0 xc:white "
                   "-delay 7 xc:black -loop 0 '" + Gif + "'"));
  Mio->LoadFromFile(W(Gif));
  ASSERT_EQ(Grid->GetImageCount(), 5);
  const Integer Want[] = {100, 100, 300, 300, 70};
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(Grid->GetImageDelay(i), Want[i]) << i;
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

// Composed frames go back to the frame's own format: with NativePixelFormat
// a paletted animation's frames are paletted, with the frame's palette, and
// show what ImageMagick's -coalesce shows; without it they are 24-bit.
TEST_F(MioLoadTest, ComposedFramesKeepTheFramesOwnPixelFormatAndPalette) {
  const std::string Gif = Dir.File("part.gif");
  ASSERT_TRUE(Make("convert -delay 30 -dispose none -size 20x20 xc:red -fill yellow -draw 'rectangle 0,0 9,9' "
                   "\\( -size 8x8 xc:blue -repage +5+6 \\) -loop 0 '" + Gif + "'"));
  ASSERT_TRUE(Make("convert '" + Gif + "' -coalesce '" + Dir.File("co-%d.png") + "'"));
  for (const bool Native : {true, false}) {
    SCOPED_TRACE(Native ? "native" : "24 bits");
    Grid->Clear();
    Mio->NativePixelFormat = Native;
    Mio->LoadFromFile(W(Gif));
    ASSERT_FALSE(Mio->Aborting);
    ASSERT_EQ(Grid->GetImageCount(), 2);
    for (Integer i = 0; i < 2; ++i) {
      TIEBitmap* Stored = Grid->GetImageBitmap(i);
      ASSERT_NE(Stored, nullptr);
      EXPECT_EQ(Stored->PixelFormat(), Native ? ie8p : ie24RGB) << i;
      EXPECT_TRUE(Stored->HasAlphaChannel()) << i;
      auto Io = std::make_unique<TZiduzUvIO>(nullptr);
      Io->LoadFromFile(W(Dir.File("co-" + std::to_string(i) + ".png")));
      TIEBitmap* Theirs = Io->IEBitmap();
      ASSERT_EQ(Stored->Width(), Theirs->Width());
      Integer Differ = 0;
      std::set<uint32_t> Shown;
      for (Integer y = 0; y < Stored->Height(); ++y)
        for (Integer x = 0; x < Stored->Width(); ++x) {
          TRGB O, T;
          Stored->GetPixelAsRGB(x, y, O);
          Theirs->GetPixelAsRGB(x, y, T);
          Differ += !(O.r == T.r && O.g == T.g && O.b == T.b);
          Shown.insert(uint32_t(T.r) << 16 | uint32_t(T.g) << 8 | T.b);
        }
      EXPECT_EQ(Differ, 0) << i;
      if (Native) {
        // Every colour the frame shows is an entry of its palette.
        std::set<uint32_t> Entries;
        for (Integer k = 0; k < Stored->PaletteUsed(); ++k) {
          TRGB c;
          Stored->GetPaletteColor(k, c);
          Entries.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
        for (uint32_t Want : Shown) EXPECT_TRUE(Entries.count(Want)) << i << " " << std::hex << Want;
      }
      Grid->ImageList()->ReleaseBitmap(Stored, false);
    }
  }
  Mio->NativePixelFormat = false;
}

// A multi-frame file that cannot be opened raises the file-open error: no
// slot, and no finish reported as if it had loaded.
TEST_F(MioLoadTest, AMultiFrameFileThatCannotBeOpenedRaises) {
  Integer Finished = 0;
  Mio->OnFinishWork = [&](TObject*) { ++Finished; };
  Grid->InsertImage(0);
  for (const char* Name : {"gone.gif", "gone.tif", "gone.ico", "gone.dcx", "gone.dcm"}) {
    SCOPED_TRACE(Name);
    EXPECT_THROW(Mio->LoadFromFile(W(Dir.File(Name))), EFOpenError);
    EXPECT_TRUE(Mio->Aborting);
    EXPECT_EQ(Grid->GetImageCount(), 1);
    EXPECT_EQ(Grid->PaintLockCount(), 0);
  }
  EXPECT_EQ(Finished, 0);
  Mio->OnFinishWork = nullptr;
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


namespace {

uint16_t U16(const std::vector<uint8_t>& B, size_t At) { return uint16_t(B[At] | B[At + 1] << 8); }

// A little-endian TIFF whose third directory asks for a compression no
// reader knows.
bool BreakThirdTiffPage(std::vector<uint8_t>& B) {
  if (B.size() < 8 || B[0] != 'I') return false;
  size_t ifd = gt_test::U32(B, 4);
  for (int page = 0; page < 2 && ifd; ++page) ifd = gt_test::U32(B, ifd + 2 + 12 * size_t(U16(B, ifd)));
  if (!ifd || ifd + 2 > B.size()) return false;
  for (size_t e = 0, n = U16(B, ifd); e < n; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    if (U16(B, at) == 259) {
      gt_test::PutU16(B, at + 8, 60000);
      return true;
    }
  }
  return false;
}

// An icon whose bitmap entries say 40 pixels per metre: 1 dpi.
bool OneDpiIcon(std::vector<uint8_t>& B) {
  if (B.size() < 6) return false;
  for (size_t k = 0, n = U16(B, 4); k < n; ++k) {
    const size_t at = gt_test::U32(B, 6 + 16 * k + 12);
    if (at + 40 > B.size() || B[at] == 0x89) return false;
    gt_test::PutU32(B, at + 24, 40);
    gt_test::PutU32(B, at + 28, 40);
  }
  return true;
}

// A DCX whose third page does not start with a PCX header.
bool BreakThirdDcxPage(std::vector<uint8_t>& B) {
  if (B.size() < 16 || gt_test::U32(B, 0) != 0x3ADE68B1) return false;
  const size_t page = gt_test::U32(B, 12);
  if (page == 0 || page >= B.size()) return false;
  B[page] = 0;
  return true;
}

// Installs a stand-in for the save-parameters dialog and removes it however
// the test ends.
struct TPreviewsStandIn {
  static inline std::vector<TIOParamsVals*> Seen;
  static inline Integer Quality = 0;
  explicit TPreviewsStandIn(Integer Q) : Old(IEShowPreviewsDialog) {
    Seen.clear();
    Quality = Q;
    IEShowPreviewsDialog = [](const TIEPreviewsRequest& R) {
      Seen.push_back(R.Params);
      // What a user changes on the JPEG and TIFF pages.
      R.Params->JPEG_QUALITY = Quality;
      R.Params->TIFF_COMPRESSION = 5;
      return true;
    };
  }
  ~TPreviewsStandIn() { IEShowPreviewsDialog = Old; }
  bool (*Old)(const TIEPreviewsRequest&);
};

}  // namespace

// The frames before the one that fails stay, the failing frame's slot goes,
// the slots after the insertion point keep their place, and the load still
// finishes once.
TEST_F(MioLoadTest, AReaderThatFailsOnTheThirdFrameKeepsTheFirstTwoAndFinishes) {
  struct TCase {
    const char* Name;
    const char* Made;  // ImageMagick's output type
    bool (*Break)(std::vector<uint8_t>&);
    Integer FileType;
  };
  const TCase Cases[] = {{"three.tif", "tiff:", BreakThirdTiffPage, 1}, {"three.dcx", "dcx:", BreakThirdDcxPage, 19}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir.File(C.Name);
    ASSERT_TRUE(Make("convert -size 6x4 xc:red xc:lime xc:blue -compress none " + std::string(C.Made) + "'" + File +
                     "'"));
    std::vector<uint8_t> Bytes = gt_test::ReadFileBytes(File);
    ASSERT_TRUE(C.Break(Bytes));
    ASSERT_TRUE(gt_test::WriteFileBytes(File, Bytes));
    Grid->Clear();
    Grid->InsertImage(0);
    Mio->GetFrameParams(0)->FILENAME = u"already here";
    Grid->SetSelectedImage(0);
    Integer Finished = 0;
    Mio->OnFinishWork = [&](TObject*) { ++Finished; };
    Mio->LoadFromFile(W(File));
    EXPECT_TRUE(Mio->Aborting);
    EXPECT_EQ(Finished, 1);
    ASSERT_EQ(Grid->GetImageCount(), 3);
    const Byte Want[2][3] = {{255, 0, 0}, {0, 255, 0}};  // red, lime
    for (Integer i = 0; i < 2; ++i) {
      EXPECT_EQ(Mio->GetFrameParams(i)->FILETYPE, C.FileType) << i;
      EXPECT_EQ(Mio->GetFrameParams(i)->IMAGEINDEX, i);
      auto B = Slot(i);
      ASSERT_EQ(B->Width(), 6);
      TRGB Got;
      B->GetPixelAsRGB(3, 2, Got);
      EXPECT_TRUE(Got.r == Want[i][0] && Got.g == Want[i][1] && Got.b == Want[i][2])
          << i << ": " << int(Got.r) << "," << int(Got.g) << "," << int(Got.b);
    }
    EXPECT_EQ(Mio->GetFrameParams(2)->FILENAME, u"already here");
    Mio->OnFinishWork = nullptr;
  }
}

// Frame -1: the dialog edits slot 0 (selected when nothing is), and every
// frame then takes slot 0's saving options; a frame of its own edits only
// that frame.
TEST_F(MioLoadTest, PreviewsForAllFramesEditSlotZeroAndCopyItsSavingOptions) {
  TIEBitmap Picture;
  ASSERT_TRUE(Picture.Allocate(5, 5, ie24RGB));
  for (Integer i = 0; i < 3; ++i) {
    Grid->InsertImage(i);
    Grid->StoreImage(i, &Picture);
    Mio->GetFrameParams(i)->JPEG_QUALITY = 60 + i;
    Mio->GetFrameParams(i)->FILENAME = u"own " + std::u16string(1, char16_t(u'0' + i));
  }
  Grid->DeselectAll();
  {
    TPreviewsStandIn Dialog(17);
    EXPECT_TRUE(Mio->DoPreviews(-1, ieppJPEG));
    EXPECT_EQ(TPreviewsStandIn::Seen, std::vector<TIOParamsVals*>{Mio->GetFrameParams(0)});
    EXPECT_EQ(Grid->SelectedImage(), 0);
    for (Integer i = 0; i < 3; ++i) {
      EXPECT_EQ(Mio->GetFrameParams(i)->JPEG_QUALITY, 17) << i;
      EXPECT_EQ(Mio->GetFrameParams(i)->TIFF_COMPRESSION, 5) << i;
      // Saving options only: what describes the frame stays its own.
      EXPECT_EQ(Mio->GetFrameParams(i)->FILENAME, u"own " + std::u16string(1, char16_t(u'0' + i)));
    }
  }
  {
    TPreviewsStandIn Dialog(33);
    EXPECT_TRUE(Mio->DoPreviews(2, ieppJPEG));
    EXPECT_EQ(TPreviewsStandIn::Seen, std::vector<TIOParamsVals*>{Mio->GetFrameParams(2)});
    EXPECT_EQ(Mio->GetFrameParams(0)->JPEG_QUALITY, 17);
    EXPECT_EQ(Mio->GetFrameParams(1)->JPEG_QUALITY, 17);
    EXPECT_EQ(Mio->GetFrameParams(2)->JPEG_QUALITY, 33);
  }
}

// The resolution rules per format: TIFF, DCX and DICOM frames take the
// default resolution where theirs is below 2, ICO frames keep what they
// carry (1 dpi here); every one shows for 100 ms. With AutoAdjustDPI, unequal
// resolutions are made equal for TIFF and DCX frames but not for ICO.
TEST_F(MioLoadTest, DelayAndResolutionFollowTheFormat) {
  if (!gt_test::HaveTool("img2dcm")) GTEST_SKIP() << "needs dcmtk";
  // A default no file carries, so that a frame that took it shows.
  struct TDefaultDpi {
    Integer X = IEDefaultDpiX, Y = IEDefaultDpiY;
    TDefaultDpi() { IEDefaultDpiX = 123, IEDefaultDpiY = 124; }
    ~TDefaultDpi() { IEDefaultDpiX = X, IEDefaultDpiY = Y; }
  } Default;
  const std::string Bmp = Dir.File("src.bmp");
  ASSERT_TRUE(Make("convert -size 6x4 xc:red BMP3:'" + Bmp + "'"));
  struct TCase {
    const char* Name;
    std::string Command;
    Integer DpiX, DpiY;
    bool (*Patch)(std::vector<uint8_t>&);
  };
  const TCase Cases[] = {
      {"low.tif", "convert -size 6x4 xc:red xc:blue -units PixelsPerInch -density 1 ", 123, 124, nullptr},
      {"low.dcx", "convert -size 6x4 xc:red xc:blue -units PixelsPerInch -density 1 dcx:", 123, 124, nullptr},
      {"none.dcm", "img2dcm -i BMP '" + Bmp + "' ", 123, 124, nullptr},
      {"low.ico", "convert -size 6x4 xc:red xc:blue ", 1, 1, OneDpiIcon},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir.File(C.Name);
    ASSERT_TRUE(Make(C.Command + "'" + File + "'"));
    if (C.Patch) {
      std::vector<uint8_t> Bytes = gt_test::ReadFileBytes(File);
      ASSERT_TRUE(C.Patch(Bytes));
      ASSERT_TRUE(gt_test::WriteFileBytes(File, Bytes));
    }
    Grid->Clear();
    Mio->LoadFromFile(W(File));
    ASSERT_FALSE(Mio->Aborting);
    ASSERT_GE(Grid->GetImageCount(), 1);
    for (Integer i = 0; i < Grid->GetImageCount(); ++i) {
      EXPECT_EQ(Grid->GetImageDelay(i), 100) << i;
      EXPECT_EQ(Mio->GetFrameParams(i)->DPIX, C.DpiX) << i;
      EXPECT_EQ(Mio->GetFrameParams(i)->DPIY, C.DpiY) << i;
    }
  }

  // 100 x 200 dpi: where the resolution is adjusted a 6 x 4 frame becomes
  // 12 x 4 at 200 x 200. The icon's picture is a PNG entry that carries the
  // same resolution.
  const std::string Png = Dir.File("tall.png"), Ico = Dir.File("tall.ico");
  ASSERT_TRUE(Make("convert -size 6x4 xc:red -units PixelsPerInch -density 100x200 '" + Png + "'"));
  std::vector<uint8_t> Icon = {0, 0, 1, 0, 1, 0, 6, 4, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  const std::vector<uint8_t> PngBytes = gt_test::ReadFileBytes(Png);
  gt_test::PutU32(Icon, 14, uint32_t(PngBytes.size()));
  Icon.insert(Icon.end(), PngBytes.begin(), PngBytes.end());
  ASSERT_TRUE(gt_test::WriteFileBytes(Ico, Icon));
  struct TAdjust {
    const char* Name;
    std::string Command;  // empty: the icon above
    bool Auto;
    Integer Width, DpiX;
  };
  const std::string Tall = " -size 6x4 xc:red -units PixelsPerInch -density 100x200 ";
  const TAdjust Adjust[] = {
      {"tall.tif", "convert" + Tall, true, 12, 200},
      {"tall.tif", "convert" + Tall, false, 6, 100},
      {"tall.dcx", "convert" + Tall + "dcx:", true, 12, 200},
      {"tall.ico", "", true, 6, 100},
  };
  for (const TAdjust& A : Adjust) {
    SCOPED_TRACE(std::string(A.Name) + (A.Auto ? " adjusted" : " as stored"));
    const std::string File = Dir.File(A.Name);
    if (!A.Command.empty()) {
      ASSERT_TRUE(Make(A.Command + "'" + File + "'"));
    }
    Grid->Clear();
    Mio->AutoAdjustDPI = A.Auto;
    Mio->LoadFromFile(W(File));
    ASSERT_FALSE(Mio->Aborting);
    ASSERT_EQ(Grid->GetImageCount(), 1);
    EXPECT_EQ(Mio->GetFrameParams(0)->DPIX, A.DpiX);
    EXPECT_EQ(Mio->GetFrameParams(0)->DPIY, 200);
    auto B = Slot(0);
    EXPECT_EQ(B->Width(), A.Width);
    EXPECT_EQ(B->Height(), 4);
  }
}

}  // namespace test_mio_load
