// TWAIN transfers from a scripted source: a known pattern by each transfer
// at each bit depth, strips of unknown-length images, strips that do not fit
// the picture, the fall-back to a DIB, file transfers loaded by content and
// never left behind, several pages, and a stop asked for between strips.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "imaging/core/base/ieglobals.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/acquire/ietwainxfer.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "twain_test_util.h"

namespace test_twain_xfer {
namespace {

using namespace twain_test;

enum Mode { kNative, kMemory, kFile };

class Xfer : public TwainTest {
 protected:
  // Settings for one transfer mechanism, without the source's dialog.
  static void Configure(TIETWainParams& S, Mode M) {
    S.ShowSourceDialog = false;
    S.MemoryTransfer = M == kMemory;
    S.TransferThroughFile = M == kFile;
  }
  static bool Run(TIETWainParams& S, TIEBitmap& B, bool Native, TIOParamsVals* P = nullptr,
                  TIEProgressRec* Progress = nullptr) {
    return IETW_Acquire(&B, false, &S, nullptr, nullptr, P, Progress, &S.Shared, nullptr, Native);
  }
};

TEST_F(Xfer, EveryDepthByEveryTransferEqualsThePattern) {
  constexpr int W = 37, H = 23;  // odd sizes: rows that do not fill whole bytes or words
  for (Mode m : {kNative, kMemory, kFile})
    for (int bits : {1, 8, 16, 24, 48})
      for (bool native : {false, true}) {
        SCOPED_TRACE("mode " + std::to_string(m) + " bits " + std::to_string(bits) + " native " +
                     std::to_string(native));
        Sources.clear();
        auto src = AddSource("Flatbed");
        src->Pages.push_back(PatternPage(bits, W, H));
        src->Pages[0].StripRows = 5;
        TIETWainParams S(nullptr);
        Configure(S, m);
        TIEBitmap B;
        TIOParamsVals P(nullptr);
        ASSERT_TRUE(Run(S, B, native, &P));
        // A DIB or a file carries 1, 8 or 24 bits: only strips keep the native formats.
        EXPECT_EQ(PatternMismatches(B, bits, native && m == kMemory, W, H), 0);
        if (m == kMemory && native) {
          EXPECT_EQ(B.PixelFormat(), IETW_PixelFormatFor(src->Pages[0].Info, true));
        }
        EXPECT_EQ(P.WIDTH, W);
        EXPECT_EQ(P.HEIGHT, H);
        EXPECT_EQ(P.DPIX, 150);
      }
}

TEST_F(Xfer, AnImageOfUnknownLengthIsBuiltAtTheEnd) {
  auto src = AddSource("Hand scanner");
  GtTwainPage p = PatternPage(24, 30, 17);
  p.Info.ImageLength = -1;
  p.StripRows = 4;
  src->Pages.push_back(p);
  TIETWainParams S(nullptr);
  Configure(S, kMemory);
  TIEBitmap B;
  int reports = 0, last = 0;
  std::atomic<bool> abort{false};
  TIEProgressRec progress(abort, [&](TObject*, Integer per) {
    ++reports;
    last = per;
    EXPECT_GE(per, 0);
    EXPECT_LE(per, 100);
  });
  ASSERT_TRUE(Run(S, B, false, nullptr, &progress));
  EXPECT_EQ(PatternMismatches(B, 24, false, 30, 17), 0);
  // The length was unknown: no scale, so nothing above 100 or below 0.
  EXPECT_GT(reports, 0);
  EXPECT_EQ(last, 0);
}

TEST_F(Xfer, StripsOutsideThePictureAreClippedOrSkipped) {
  auto src = AddSource("Odd");
  GtTwainPage p = PatternPage(24, 8, 4);
  // Strips as a careless source sends them: one past the bottom, one wider
  // than the picture and longer than its rows, one whose byte count exceeds
  // what the block holds, one starting beyond the right edge.
  auto strip = [&](uint32_t X, uint32_t Y, uint32_t Cols, uint32_t Rows, uint32_t Bpr, uint32_t Written,
                   uint8_t Fill) {
    GtTwainStrip s;
    s.Head.BytesPerRow = Bpr;
    s.Head.Columns = Cols;
    s.Head.Rows = Rows;
    s.Head.XOffset = X;
    s.Head.YOffset = Y;
    s.Head.BytesWritten = Written;
    s.Bytes.assign(size_t(Bpr) * Rows, Fill);
    return s;
  };
  p.Strips = {strip(0, 0, 8, 2, 24, 48, 0x11), strip(0, 2, 50, 1, 150, 150, 0x22), strip(0, 3, 8, 5, 24, 120, 0x33),
              strip(100, 0, 8, 1, 24, 24, 0x44), strip(2, 1, 4, 1, 12, 1 << 30, 0x55)};
  src->Pages.push_back(p);
  src->Preferred = 150;
  TIETWainParams S(nullptr);
  Configure(S, kMemory);
  TIEBitmap B;
  ASSERT_TRUE(Run(S, B, false));
  ASSERT_EQ(B.Width(), 8);
  ASSERT_EQ(B.Height(), 4);
  auto at = [&](int x, int y) { return static_cast<const uint8_t*>(B.GetScanline(y))[3 * x]; };
  EXPECT_EQ(at(0, 0), 0x11);
  EXPECT_EQ(at(7, 2), 0x22);
  EXPECT_EQ(at(7, 3), 0x33);
  // The strip claiming a gigabyte wrote only the bytes its block holds.
  EXPECT_EQ(at(2, 1), 0x55);
  EXPECT_EQ(at(5, 1), 0x55);
  EXPECT_EQ(at(6, 1), 0x11);
}

TEST_F(Xfer, SixteenBitGrayAfterOneBitInTheSameParameters) {
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(1, 19, 7));
  src->Pages.push_back(PatternPage(16, 19, 7));
  src->Pages.push_back(PatternPage(48, 13, 5));
  TIETWainParams S(nullptr);
  Configure(S, kMemory);
  TIEBitmap B;
  TIOParamsVals P(nullptr);
  ASSERT_TRUE(Run(S, B, false, &P));
  EXPECT_EQ(PatternMismatches(B, 1, false, 19, 7), 0);
  EXPECT_EQ(P.BITSPERSAMPLE, 1);
  ASSERT_TRUE(Run(S, B, false, &P));
  EXPECT_EQ(B.PixelFormat(), ie24RGB);
  EXPECT_EQ(PatternMismatches(B, 16, false, 19, 7), 0);
  EXPECT_EQ(P.BITSPERSAMPLE, 8);
  EXPECT_EQ(P.SAMPLESPERPIXEL, 3);
  ASSERT_TRUE(Run(S, B, true, &P));
  EXPECT_EQ(B.PixelFormat(), ieRGB48);
  EXPECT_EQ(PatternMismatches(B, 48, true, 13, 5), 0);
  EXPECT_EQ(P.BITSPERSAMPLE, 16);
}

TEST_F(Xfer, AFailedBufferSetUpFallsBackToADIB) {
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(24, 9, 6));
  src->Answers["DG_CONTROL/DAT_SETUPMEMXFER/MSG_GET"] = {TWRC_FAILURE, TWCC_BUMMER};
  TIETWainParams S(nullptr);
  Configure(S, kMemory);
  S.ReadCapabilities();
  GtTwainClearTriplets();
  TIEBitmap B;
  ASSERT_TRUE(Run(S, B, false));
  EXPECT_EQ(PatternMismatches(B, 24, false, 9, 6), 0);
  const auto t = Steps();
  EXPECT_NE(std::find(t.begin(), t.end(), "DG_IMAGE/DAT_IMAGENATIVEXFER/MSG_GET"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "DG_IMAGE/DAT_IMAGEMEMXFER/MSG_GET"), t.end());
}

// A device whose count of bytes per row is too small for its pixels: the
// source hands over no DIB or file for it, and nothing reads past its rows.
TEST_F(Xfer, RowsShorterThanTheirPixelsGiveNoPicture) {
  for (Mode m : {kNative, kFile}) {
    SCOPED_TRACE("mode " + std::to_string(m));
    Sources.clear();
    auto src = AddSource("Flatbed");
    GtTwainPage p = PatternPage(24, 16, 4);
    p.BytesPerRow = 40;  // 16 pixels of 24 bits need 48
    p.Data.resize(size_t(p.BytesPerRow) * 4);
    src->Pages.push_back(p);
    TIETWainParams S(nullptr);
    Configure(S, m);
    TIEBitmap B;
    EXPECT_FALSE(Run(S, B, false));
  }
}

TEST_F(Xfer, FileTransfersLoadByContentAndLeaveNoFile) {
  gt_test::TempDir tmp("twainfile");
  const WideString savedFolder = IETempFolder;
  IETempFolder = Utf8ToWide(tmp.Path + "/");
  // PNG bytes that the source writes under the ".bmp" name it was given.
  TIEBitmap png;
  {
    auto io = TZiduzUvIO::CreateForBitmap(&png);
    ASSERT_TRUE(png.Allocate(6, 5, ie24RGB));
    png.Fill(0x204060);
    io->SaveToFile(Utf8ToWide(tmp.Path + "/src.png"));
  }
  const std::vector<uint8_t> pngBytes = gt_test::ReadFileBytes(tmp.Path + "/src.png");
  std::filesystem::remove(tmp.Path + "/src.png");
  ASSERT_FALSE(pngBytes.empty());
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Acquired;
  } cases[] = {{"png under a bmp name", pngBytes, true}, {"unreadable", {'n', 'o', 'p', 'e', 0, 1, 2}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Sources.clear();
    auto src = AddSource("Flatbed");
    GtTwainPage p = PatternPage(24, 6, 5);
    p.FileBytes = c.Bytes;
    src->Pages.push_back(p);
    TIETWainParams S(nullptr);
    Configure(S, kFile);
    TIEBitmap B;
    EXPECT_EQ(Run(S, B, false), c.Acquired);
    if (c.Acquired) {
      ASSERT_EQ(B.Width(), 6);
      const TRGB px = B.GetPixelTriple(3, 2);
      EXPECT_EQ(px.r, 0x60);  // Fill takes a colour value: red in the low byte
      EXPECT_EQ(px.b, 0x20);
    }
    EXPECT_TRUE(gt_test::FolderEntries(tmp.Path).empty());
  }
  IETempFolder = savedFolder;
}

TEST_F(Xfer, PagesArriveInOrderThroughTheCallback) {
  for (Mode m : {kNative, kMemory, kFile}) {
    SCOPED_TRACE(m);
    Sources.clear();
    auto src = AddSource("Feeder");
    for (int w : {11, 12, 13}) src->Pages.push_back(PatternPage(24, w, 4 + w % 3));
    TIETWainParams S(nullptr);
    Configure(S, m);
    TIOParamsVals own(nullptr);
    std::vector<int> widths, heights;
    auto cb = [&](void*, TIEBitmap* Page, TIOParamsVals*& P) {
      widths.push_back(Page->Width());
      EXPECT_EQ(PatternMismatches(*Page, 24, false, Page->Width(), Page->Height()), 0);
      P = &own;
    };
    TIEBitmap B;
    IETW_Acquire(&B, true, &S, nullptr, cb, nullptr, nullptr, &S.Shared, nullptr, false);
    EXPECT_EQ(widths, (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(own.WIDTH, 13);
    EXPECT_EQ(own.HEIGHT, 5);
  }
}

TEST_F(Xfer, AStopAskedForDuringStripsEndsAfterTheCurrentStrip) {
  auto src = AddSource("Flatbed");
  GtTwainPage p = PatternPage(24, 10, 40);
  p.StripRows = 4;
  src->Pages.push_back(p);
  TIETWainParams S(nullptr);
  Configure(S, kMemory);
  S.ReadCapabilities();
  GtTwainClearTriplets();
  std::atomic<bool> abort{false};
  TIEProgressRec progress(abort, [&](TObject*, Integer per) {
    if (per >= 20) abort = true;
  });
  TIEBitmap B;
  EXPECT_FALSE(Run(S, B, false, nullptr, &progress));
  const auto t = GtTwainTriplets();
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_IMAGE/DAT_IMAGEMEMXFER/MSG_GET"), 2);
}

// The most memory the process has held so far.
int64_t PeakResidentBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t(u.ru_maxrss) * 1024;
}

// A source's word on the size is checked against the acquisition limits
// before anything is allocated: 100000 x 100000 at 48 bits (60 GB) is refused
// at once, by every transfer, with a reason, and the process stays small.
TEST_F(Xfer, ASourceDeclaringAHugePictureIsRefusedWithAReason) {
  for (Mode m : {kNative, kMemory, kFile}) {
    SCOPED_TRACE("mode " + std::to_string(m));
    Sources.clear();
    auto src = AddSource("Liar");
    GtTwainPage p = PatternPage(48, 8, 4);
    p.Info.ImageWidth = p.Info.ImageLength = p.Final.ImageWidth = p.Final.ImageLength = 100000;
    src->Pages.push_back(p);
    TIETWainParams S(nullptr);
    Configure(S, m);
    TIEBitmap B;
    IETakeReadFailure();
    const int64_t before = PeakResidentBytes();
    EXPECT_FALSE(Run(S, B, true));
    EXPECT_LT(PeakResidentBytes() - before, int64_t(100) << 20);
    const AnsiString why = IETakeReadFailure();
    EXPECT_NE(why.find("100000 x 100000"), std::string::npos) << why;
    EXPECT_TRUE(B.IsEmpty());
    const auto t = GtTwainTriplets();
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& x) { return x.rfind("DG_IMAGE/DAT_IMAGE", 0) == 0 &&
                                                                               x != "DG_IMAGE/DAT_IMAGEINFO/MSG_GET"; }),
              0);
  }
}

// A page of unknown length whose strips never end is stopped once what it
// kept reaches the acquisition limit: the strips asked for stay near the
// limit's worth, and the transfer fails with a reason instead of taking all
// memory.
TEST_F(Xfer, StripsWithoutEndStopAtTheLimit) {
  const TIEReadLimit saved = IEReadLimits.Acquire;
  IEReadLimits.Acquire.MaxBytes = 64 << 10;
  auto src = AddSource("Endless");
  GtTwainPage p = PatternPage(24, 100, 2000);  // 600 kB in strips of 300 bytes
  p.Info.ImageLength = -1;
  p.StripRows = 1;
  src->Pages.push_back(p);
  src->Preferred = 300;
  TIETWainParams S(nullptr);
  Configure(S, kMemory);
  S.ReadCapabilities();
  GtTwainClearTriplets();
  TIEBitmap B;
  IETakeReadFailure();
  EXPECT_FALSE(Run(S, B, false));
  IEReadLimits.Acquire = saved;
  const auto t = GtTwainTriplets();
  const auto strips = std::count(t.begin(), t.end(), "DG_IMAGE/DAT_IMAGEMEMXFER/MSG_GET");
  EXPECT_LT(strips, 300);  // 64 kB of 300-byte strips, not all 2000
  EXPECT_GT(strips, 100);
  EXPECT_NE(IETakeReadFailure().find("unknown size"), std::string::npos);
  // A page within the limit still arrives whole.
  p.Info.ImageLength = -1;
  src->Pages.push_back(p);
  TIEBitmap Whole;
  EXPECT_TRUE(Run(S, Whole, false));
  EXPECT_EQ(PatternMismatches(Whole, 24, false, 100, 2000), 0);
}

// Capabilities read on another thread talk through a queue of that thread,
// which the read leaves closed.
TEST_F(Xfer, ReadingCapabilitiesOffTheMainThreadLeavesNoQueueOpen) {
  AddSource("Flatbed");
  TIETWainParams S(nullptr);
  Configure(S, kMemory);
  const size_t before = GtTwainOpenThreadQueues();
  bool read = false;
  std::thread([&] { read = IETW_ReadSourceCaps(&S, false, nullptr, &S.Shared); }).join();
  EXPECT_TRUE(read);
  EXPECT_EQ(GtTwainOpenThreadQueues(), before);
}

}  // namespace
}  // namespace test_twain_xfer
