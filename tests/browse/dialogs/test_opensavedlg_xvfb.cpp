// The image dialogs on a real X display with a window manager
// (tests/browse/xvfb_checks.sh runs each check in its own process): where
// the preview panel and the information strip sit in the dialog, and the
// advanced button following the panel when the user resizes the dialog.
#include <sstream>

#include "browse/ieopensavedlg.h"
#include "dialogs_test_util.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/process.h"

namespace test_opensavedlg_xvfb {

using dialogs_test::DialogTest;
using dialogs_test::W;

std::string Hex(uint64_t Id) {
  std::ostringstream S;
  S << "0x" << std::hex << Id;
  return S.str();
}

TRect ScreenRect(TControl* C) {
  const TPoint P = C->ClientToScreen(TPoint(0, 0));
  return TRect(P.X, P.Y, P.X + C->Width(), P.Y + C->Height());
}

class OpenSaveDlgXvfb : public DialogTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay() || !gt_test::HaveTool("xdotool")) GTEST_SKIP() << "needs an X display and xdotool";
    DialogTest::SetUp();
    Wm = std::make_unique<gt_test::TXWindowManager>();
    ASSERT_TRUE(Wm->Ready) << "openbox did not start";
  }
  void TearDown() override {
    GtSetFileDialogHook(nullptr);
    if (Wm) DialogTest::TearDown();
    Wm.reset();
  }
  std::unique_ptr<gt_test::TXWindowManager> Wm;
};

TEST_F(OpenSaveDlgXvfb, ThePanelsSitBesideAndBelowTheStandardControlsAndFollowAResize) {
  TOpenZiduzUvDialog D(Form.get());
  D.SetAutoSetFilter(false);
  D.SetFilter(u"PNG|*.png");
  D.SetInitialDir(W(Dir.Path));
  D.AdvancedButton()->SetVisible(true);
  TRect Dialog, Panel, Strip;
  Integer ButtonLeft = 0, ButtonWidth = 0, PanelLeftInStrip = 0;
  bool Grew = false;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    GetWindowRect(S.Dialog(), &Dialog);
    GtTestPump(200);
    Panel = ScreenRect(D.PicturePanel());
    Strip = ScreenRect(D.InfoPanel());
    // The user drags the dialog larger.
    const uint64_t Id = GtTestNativeWindowId(S.Dialog());
    const Integer NewW = Dialog.Width() + 150, NewH = Dialog.Height() + 80;
    gt_test::Shell("xdotool windowsize --sync " + Hex(Id) + " " + std::to_string(NewW) + " " +
                   std::to_string(NewH) + " >/dev/null 2>&1");
    // The panel keeps its width: the room gained goes to the standard controls.
    Grew = GtTestPumpUntil([&] { return ScreenRect(D.PicturePanel()).Left >= Panel.Left + 100; }, 5000);
    GtTestPump(200);
    const TRect Moved = ScreenRect(D.PicturePanel());
    PanelLeftInStrip = Moved.Left - ScreenRect(D.InfoPanel()).Left;
    ButtonLeft = D.AdvancedButton()->Left();
    ButtonWidth = D.AdvancedButton()->Width();
    S.Cancel();
  });
  EXPECT_FALSE(D.Execute());
  // The panel is at the right of the standard controls, inside the dialog,
  // the strip under both and across the dialog.
  EXPECT_GT(Panel.Left, Dialog.Left + Dialog.Width() / 3);
  EXPECT_LE(Panel.Right, Dialog.Right);
  EXPECT_GE(Panel.Height(), 100);
  EXPECT_GE(Strip.Top, Panel.Bottom);
  EXPECT_LE(Strip.Bottom, Dialog.Bottom);
  EXPECT_LE(Strip.Left, Dialog.Left + 20);
  EXPECT_GE(Strip.Width(), Dialog.Width() - 40);
  ASSERT_TRUE(Grew) << "the dialog did not follow the resize";
  const Integer s6 = static_cast<Integer>(Round(6.0 * Screen->PixelsPerInch() / 96.0));
  EXPECT_EQ(ButtonLeft, PanelLeftInStrip - ButtonWidth - s6);
}

}  // namespace test_opensavedlg_xvfb
