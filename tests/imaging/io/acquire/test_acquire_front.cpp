// Acquisition through the I/O companion against scripted sources: one
// picture into a view with its resolution, the per-picture handler, the
// asynchronous run whose dialog stays on the window thread, the chooser, and
// a stop asked for from the progress event.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "tests/support/wait.h"
#include "twain_test_util.h"

namespace test_acquire_front {
namespace {

using namespace twain_test;

class Front : public TwainTest {
 protected:
  void SetUp() override {
    TwainTest::SetUp();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(20, 20, 300, 200);
    Form->Show();
    View = new TZiduzUvView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 200, 150);
    View->HandleNeeded();
    View->OnImageChange = [this](TObject*) { ++Changes; };
    View->SetOnFinishWork([this](TObject*) {
      FinishThread = std::this_thread::get_id();
      ++Finishes;
    });
    IO = View->GetIO();
    IO->SetAutoAdjustDPI(false);
  }
  void TearDown() override {
    Form.reset();
    Application->ProcessMessages();
    TwainTest::TearDown();
  }
  std::unique_ptr<TForm> Form;
  TZiduzUvView* View = nullptr;
  TZiduzUvIO* IO = nullptr;
  int Changes = 0;
  std::atomic<int> Finishes{0};
  std::thread::id FinishThread;
};

TEST_F(Front, AnUnknownKindAcquiresNothingYetUpdatesTheViewAndFinishes) {
  AddSource("Flatbed")->Pages.push_back(PatternPage(24, 5, 5));
  GtTwainClearTriplets();
  EXPECT_FALSE(IO->Acquire(TIEAcquireKind(5)));
  EXPECT_GE(Changes, 1);
  EXPECT_EQ(Finishes, 1);
  EXPECT_TRUE(GtTwainTriplets().empty());
}

TEST_F(Front, APictureReachesTheViewWithItsResolutionAndTheLastErrorIsClearedFirst) {
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(24, 21, 9, 200));
  TIETWainParams& S = IO->TWainParams();
  S.ShowSourceDialog = false;
  // Capabilities the source lacks are failures too: read them beforehand.
  S.ReadCapabilities();
  S.LastReturnCode = TWRC_FAILURE;
  S.LastReturnText = "an older failure";
  ASSERT_TRUE(IO->Acquire(iakTWain));
  EXPECT_EQ(PatternMismatches(*View->GetIEBitmap(), 24, false, 21, 9), 0);
  EXPECT_EQ(View->DpiX(), 200);
  EXPECT_EQ(View->DpiY(), 200);
  EXPECT_EQ(IO->Params().WIDTH, 21);
  EXPECT_EQ(S.LastReturnCode, 0);
  EXPECT_EQ(S.LastReturnText, "");
  EXPECT_EQ(Finishes, 1);
  // A cancel afterwards: false, and the reason kept for the caller.
  src->EnableAnswer = TWRC_CANCEL;
  S.ShowSourceDialog = true;
  EXPECT_FALSE(IO->Acquire(iakTWain));
  EXPECT_EQ(S.LastReturnCode, TWRC_CANCEL);
  EXPECT_EQ(S.LastReturnText, "Operation cancelled.");
  EXPECT_EQ(Finishes, 2);
}

TEST_F(Front, TheHandlerEitherTakesAPictureOrLeavesItToTheComponent) {
  TIEBitmap page;
  ASSERT_TRUE(page.Allocate(7, 3, ie24RGB));
  page.Fill(0x102030);
  for (bool handled : {true, false}) {
    SCOPED_TRACE(handled);
    ASSERT_TRUE(View->GetIEBitmap()->Allocate(2, 2, ie8g));
    TIEBitmap* seen = nullptr;
    IO->OnAcquireBitmap = [&](TObject*, TIEBitmap* B, bool& Handled) {
      seen = B;
      Handled = handled;
    };
    TIOParamsVals* params = nullptr;
    IO->HandleAcquiredBitmap(&page, params);
    EXPECT_EQ(seen, &page);
    if (handled) {
      EXPECT_EQ(params, nullptr);
      EXPECT_EQ(View->GetIEBitmap()->Width(), 2);
    } else {
      EXPECT_EQ(params, &IO->Params());
      EXPECT_EQ(View->GetIEBitmap()->Width(), 7);
      EXPECT_EQ(View->GetIEBitmap()->PixelFormat(), ie24RGB);
    }
  }
}

TEST_F(Front, AnAsynchronousRunShowsTheDialogHereAndTheTransferArrivesLater) {
  auto src = AddSource("Flatbed");
  src->CustomData = {9, 8, 7};
  src->Pages.push_back(PatternPage(24, 13, 6));
  TIETWainParams& S = IO->TWainParams();
  S.ShowSourceDialog = true;
  S.MemoryTransfer = true;
  ASSERT_TRUE(View->GetIEBitmap()->Allocate(3, 3, ie24RGB));
  IO->SetAsynchronous(true);
  GtTwainClearTriplets();
  ASSERT_TRUE(IO->Acquire(iakTWain));
  // The dialog ran on this thread before the call returned; its settings
  // came back from the source.
  ASSERT_EQ(S.CustomData.Size(), 3);
  // Nothing reaches the view until its thread runs.
  EXPECT_EQ(View->GetIEBitmap()->Width(), 3);
  ASSERT_TRUE(gt_test::WaitUntil([&] {
    GtTestPump(1);
    return Finishes == 1;
  }));
  IO->WaitThreads(false);
  GtTestPump(5);
  EXPECT_EQ(FinishThread, std::this_thread::get_id());
  EXPECT_EQ(PatternMismatches(*View->GetIEBitmap(), 24, false, 13, 6), 0);
  // One dialog-only enabling, then one without dialog on the worker that
  // handed the settings back first.
  const auto t = GtTwainTriplets();
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_CONTROL/DAT_USERINTERFACE/MSG_ENABLEDSUIONLY"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_CONTROL/DAT_USERINTERFACE/MSG_ENABLEDS"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_CONTROL/DAT_CUSTOMDSDATA/MSG_SET"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_IMAGE/DAT_IMAGEMEMXFER/MSG_GET"), 1);

  // A dialog cancelled: false at once, no worker, the view as it was.
  src->EnableAnswer = TWRC_CANCEL;
  src->Pages.push_back(PatternPage(8, 4, 4));
  EXPECT_FALSE(IO->Acquire(iakTWain));
  EXPECT_EQ(Finishes, 2);
  IO->WaitThreads(false);
  GtTestPump(5);
  EXPECT_EQ(View->GetIEBitmap()->Width(), 13);
}

TEST_F(Front, AChosenNameNoLongerListedLeavesTheSelection) {
  AddSource("Alpha");
  AddSource("Beta");
  TIETWainParams& S = IO->TWainParams();
  S.FillSourceList();
  ASSERT_EQ(S.SourceIndex, 0);
  AddSource("Gamma");  // the chooser sees it; the settings' list does not
  WideString choose;
  GtSetDialogFormHook([&](TForm* F) {
    auto* list = dynamic_cast<TListBox*>(F->FindComponent(u"Sources"));
    if (!list) return Integer(mrCancel);
    list->SetItemIndex(list->Items()->IndexOf(choose));
    return Integer(mrOk);
  });
  choose = u"Beta";
  EXPECT_TRUE(IO->SelectAcquireSource(iakTWain));
  EXPECT_EQ(S.SourceIndex, 1);
  choose = u"Gamma";
  EXPECT_TRUE(IO->SelectAcquireSource(iakTWain));
  EXPECT_EQ(S.SourceIndex, 1);
  GtSetDialogFormHook([](TForm*) { return Integer(mrCancel); });
  EXPECT_FALSE(IO->SelectAcquireSource(iakTWain));
  EXPECT_EQ(S.SourceIndex, 1);
  EXPECT_FALSE(IO->SelectAcquireSource(TIEAcquireKind(7)));
}

TEST_F(Front, AbortingFromTheProgressEventStopsAfterTheCurrentStrip) {
  auto src = AddSource("Flatbed");
  GtTwainPage p = PatternPage(24, 10, 40);
  p.StripRows = 4;
  src->Pages.push_back(p);
  TIETWainParams& S = IO->TWainParams();
  S.ShowSourceDialog = false;
  S.MemoryTransfer = true;
  S.ReadCapabilities();
  View->SetOnProgress([&](TObject*, Integer per) {
    if (per >= 20) IO->SetAborting(true);
  });
  GtTwainClearTriplets();
  EXPECT_FALSE(IO->Acquire(iakTWain));
  const auto t = GtTwainTriplets();
  EXPECT_EQ(std::count(t.begin(), t.end(), "DG_IMAGE/DAT_IMAGEMEMXFER/MSG_GET"), 2);
}

}  // namespace
}  // namespace test_acquire_front
