// Scanning into the thumbnail grid through the multi-image I/O: every page a
// source delivers becomes a slot with its record, from the selected slot on,
// with a scripted source of known pages and with SANE's test device, whose
// feeder holds ten pages (compared with what scanimage gives).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "dialogs_test_util.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/acquire/iewia.h"
#include "platform/devices/sanesource.h"
#include "platform/devices/twaindsm.h"
#include "platform/devices/twainsource.h"
#include "tests/imaging/io/acquire/twain_test_util.h"
#include "tests/support/files.h"
#include "tests/support/pnm.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace test_mio_acquire {

using dialogs_test::DialogTest;

class MioAcquireTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Grid = new TZiduzUvMView(Form.get());
    Grid->SetParent(Form.get());
    Grid->SetBounds(0, 0, 300, 200);
    Grid->SetStoreType(ietNormal);
    Mio = Grid->GetZiduzUvMIO();
    Mio->AutoAdjustDPI = false;
    Mio->OnFinishWork = [this](TObject*) { ++Finished; };
    Mio->TWainParams().ShowSourceDialog = false;
  }
  void TearDown() override {
    GtTwainUseSystemSources();
    DialogTest::TearDown();
  }
  // The picture of slot I, as 24-bit colours.
  std::unique_ptr<TIEBitmap> Picture(Integer I) {
    auto Copy = std::make_unique<TIEBitmap>();
    if (TIEBitmap* B = Grid->GetImageBitmap(I)) {
      Copy->Assign(B);
      Grid->ImageList()->ReleaseBitmap(B, false);
    }
    return Copy;
  }
  TZiduzUvMView* Grid = nullptr;
  TZiduzUvMIO* Mio = nullptr;
  Integer Finished = 0;
};

// Three pages of a scripted feeder go between the slots already there, at
// the selected one, in their order, each with its resolution; the grid is
// left unlocked and the finish told once.
TEST_F(MioAcquireTest, EveryPageOfAScanBecomesASlotFromTheSelectedOne) {
  auto Source = std::make_shared<GtTwainScriptedSource>("Pages");
  GtTwainAddFlatbedCaps(*Source);
  for (int Dpi : {100, 150, 200}) Source->Pages.push_back(twain_test::PatternPage(24, 12 + Dpi / 50, 9, Dpi));
  GtTwainSetSources({Source});
  for (Integer i = 0; i < 2; ++i) Grid->InsertImage(i);
  Grid->SetImageFileName(0, u"first");
  Grid->SetImageFileName(1, u"second");
  Grid->SetSelectedImage(1);
  ASSERT_TRUE(Mio->Acquire(iakTWain));
  ASSERT_EQ(Grid->GetImageCount(), 5);
  ASSERT_EQ(Mio->GetFrameParamsCount(), 5);
  EXPECT_EQ(Grid->GetImageFileName(0), u"first");
  EXPECT_EQ(Grid->GetImageFileName(4), u"second");
  const int Dpis[] = {100, 150, 200};
  for (Integer i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto B = Picture(1 + i);
    const int W = 12 + Dpis[i] / 50;
    EXPECT_EQ(twain_test::PatternMismatches(*B, 24, false, W, 9), 0);
    EXPECT_EQ(Mio->GetFrameParams(1 + i)->DPIX, Dpis[i]);
    EXPECT_EQ(Grid->GetImageDelay(1 + i), 100);
  }
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(Grid->PaintLockCount(), 0);
  // Nothing left to scan: nothing inserted, the finish told all the same.
  Source->Pages.clear();
  EXPECT_FALSE(Mio->Acquire(iakTWain));
  EXPECT_EQ(Grid->GetImageCount(), 5);
  EXPECT_EQ(Finished, 2);
}

// SANE's test device with its feeder: ten pages, each the picture scanimage
// writes for the same options, each in a slot of its own.
TEST_F(MioAcquireTest, TheTestDevicesFeederFillsTheGridWithTenPages) {
  gt_test::TempDir Config("saneconf");
  std::ofstream(Config.File("dll.conf")) << "test\n";
  setenv("SANE_CONFIG_DIR", Config.Path.c_str(), 1);
  if (std::system("command -v scanimage >/dev/null 2>&1") != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
  if (!GtSaneAvailable()) GTEST_SKIP() << "SANE library missing (libsane1)";
  const std::vector<std::pair<std::string, std::string>> Options = {
      {"mode", "Gray"}, {"depth", "8"}, {"resolution", "50"}, {"test-picture", "Grid"}};
  auto Source = std::make_shared<GtSaneSource>("test:0", "Test scanner");
  Source->ExtraOptions = Options;
  GtTwainSetSources({Source});
  // scanimage's page (a run that hangs at its end is made again).
  const std::string Out = Config.File("page.pnm");
  int Status = -1;
  for (int Attempt = 0; Attempt < 6 && (Status == -1 || Status == 124 || Status == 137); ++Attempt)
    Status = gt_test::Shell("timeout -k 5 20 scanimage -d test:0 --format=pnm --mode Gray --depth 8 --resolution 50 "
                            "--test-picture Grid > '" + Out + "' 2>/dev/null");
  ASSERT_EQ(Status, 0);
  gt_test::Pnm Want;
  ASSERT_TRUE(gt_test::ParsePnm(gt_test::ReadFileBytes(Out), Want));
  TIETWainParams& S = Mio->TWainParams();
  S.ReadCapabilities();
  S.SetFeederEnabled(true);
  ASSERT_TRUE(Mio->Acquire(iakTWain));
  ASSERT_EQ(Grid->GetImageCount(), 10);
  ASSERT_EQ(Mio->GetFrameParamsCount(), 10);
  for (Integer i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    auto B = Picture(i);
    ASSERT_EQ(B->Width(), Want.Width);
    ASSERT_EQ(B->Height(), Want.Height);
    Integer Differ = 0;
    for (int y = 0; y < Want.Height; ++y)
      for (int x = 0; x < Want.Width; ++x) {
        TRGB C;
        B->GetPixelAsRGB(x, y, C);
        Differ += C.r != Want.At(x, y) || C.g != Want.At(x, y) || C.b != Want.At(x, y);
      }
    EXPECT_EQ(Differ, 0);
    EXPECT_EQ(Mio->GetFrameParams(i)->DPIX, 50);
  }
  EXPECT_EQ(Finished, 1);
}

}  // namespace test_mio_acquire
