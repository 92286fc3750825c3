// The full-screen window on a real X server with a window manager
// (tests/app/xvfb_checks.sh runs each check in its own process): it covers the
// whole screen without a frame, as the X server and the screen's pixels show
// it, and leaving it with Esc gives the main window back at the place and size
// it had. Without a display they skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/dialogs/frmfs.h"
#include "controls/toolbar/tbitem.h"
#include "platform/ui/testsupport.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace test_fullscreen_xvfb {

using gt_test::Capture;

std::string XId(uint64_t Id) {
  char B[32];
  std::snprintf(B, sizeof B, "0x%llx", static_cast<unsigned long long>(Id));
  return B;
}

// Where the X server has a window: its absolute corner and its size, read
// from xwininfo; all -1 when it cannot be read.
TRect XGeometry(HWND Wnd) {
  const uint64_t Id = GtTestNativeWindowId(Wnd);
  if (Id == 0) return TRect(-1, -1, -1, -1);
  const std::string Info = Capture("xwininfo -id " + XId(Id) + " 2>/dev/null");
  auto Field = [&](const std::string& Name) {
    const size_t At = Info.find(Name + ":");
    return At == std::string::npos ? -1 : std::atoi(Info.c_str() + At + Name.size() + 1);
  };
  const int X = Field("Absolute upper-left X"), Y = Field("Absolute upper-left Y");
  return TRect(X, Y, X + Field("Width"), Y + Field("Height"));
}

// The geometry once the window manager has stopped moving the window: the
// same on two reads 100 ms apart.
TRect SettledGeometry(HWND Wnd) {
  TRect Last = XGeometry(Wnd), Now;
  GtTestPumpUntil([&] {
    GtTestPump(100);
    Now = XGeometry(Wnd);
    const bool Same = Now == Last;
    Last = Now;
    return Same;
  }, gt_test::kWaitMs);
  return Last;
}

// The settled geometry once the window has reached Want (or after 30 s):
// settling alone can be judged too early on a busy machine, where the window
// manager may pause longer than 100 ms between two steps.
TRect GeometryWhen(HWND Wnd, const TRect& Want) {
  GtTestPumpUntil([&] { return XGeometry(Wnd) == Want; }, gt_test::kWaitMs);
  return SettledGeometry(Wnd);
}

class FullScreenXvfb : public apptest::DocumentTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay() || !gt_test::HaveTool("xwininfo") || !gt_test::HaveTool("xdotool"))
      GTEST_SKIP() << "needs an X display, xwininfo and xdotool";
    // The window manager comes first, so that it manages the main window too.
    Wm = std::make_unique<gt_test::TXWindowManager>();
    ASSERT_TRUE(Wm->Ready) << "openbox did not start";
    DocumentTest::SetUp();
    Form->Ini.Int(u"MEffect") = 0;
    Form->Ini.Bool(u"MRandomize") = false;
    Form->Ini.Int(u"FSBackgrCol") = 0;
    Form->Ini.Bool(u"FSShowInfo") = false;
  }
  void TearDown() override {
    if (Wm) DocumentTest::TearDown();
    Wm.reset();
  }
  std::unique_ptr<gt_test::TXWindowManager> Wm;
};

TEST_F(FullScreenXvfb, CoversTheWholeScreenAndEscGivesTheMainWindowItsPlaceBack) {
  const Integer SW = Screen->Width(), SH = Screen->Height();
  ASSERT_GT(SW, 0);
  TfrmChild* C = Open(Make("red.png", "-size 40x30 xc:red"));
  ASSERT_NE(C, nullptr);
  Form->SetBounds(120, 90, 700, 500);
  const TRect Before = SettledGeometry(Form->Handle());
  ASSERT_GE(Before.Left, 0) << "the main window is not on the X server";
  const TRect BeforeBounds = Form->BoundsRect();

  // Twice: a second full screen must land where the first did.
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    Form->Item("mnuFS")->Click();
    TfrmFS* F = Form->frmFS;
    ASSERT_NE(F, nullptr);
    ASSERT_TRUE(F->Visible());
    EXPECT_EQ(GeometryWhen(F->Handle(), TRect(0, 0, SW, SH)), TRect(0, 0, SW, SH));
    // The screen shows it: the picture at the centre, the background in every
    // corner, no frame or title bar anywhere.
    std::vector<uint32_t> Px;
    ASSERT_TRUE(GtTestPumpUntil([&] {
      return GtTestScreenPixels(0, 0, SW, SH, Px) && Px[size_t(SH / 2) * SW + SW / 2] == 0xFF0000u;
    }, gt_test::kWaitMs)) << "the picture is not at the screen's centre";
    for (const TPoint P : {TPoint(0, 0), TPoint(SW - 1, 0), TPoint(0, SH - 1), TPoint(SW - 1, SH - 1), TPoint(SW / 2, 2)})
      EXPECT_EQ(Px[size_t(P.Y) * SW + P.X], 0u) << P.X << "," << P.Y;

    // Esc typed on the keyboard leaves it.
    ASSERT_TRUE(GtTestActivate(F->Handle()));
    gt_test::Shell("xdotool key Escape >/dev/null 2>&1");
    ASSERT_TRUE(GtTestPumpUntil([&] { return !F->Visible(); },
                                gt_test::kWaitMs)) << "Esc did not leave the full screen";
    EXPECT_TRUE(Form->Visible());
    EXPECT_EQ(GeometryWhen(Form->Handle(), Before), Before);
    EXPECT_EQ(Form->BoundsRect(), BeforeBounds);
  }
}

}  // namespace test_fullscreen_xvfb
