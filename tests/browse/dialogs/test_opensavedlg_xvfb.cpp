// The image dialogs on a real X display with a window manager
// (tests/browse/xvfb_checks.sh runs each check in its own process): where
// the preview panel and the information strip sit in the dialog, the
// advanced button following the panel when the user resizes the dialog, and
// a file clicked or its name typed in the real dialog showing in the preview.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "browse/ieopensavedlg.h"
#include "browse/ziduzuvmview.h"
#include "imaging/view/ievect.h"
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

TEST_F(OpenSaveDlgXvfb, AFileChosenInTheRealDialogShowsItsPictureAndItsFiveLabels) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_EQ(gt_test::Shell("convert -size 40x30 xc:'#FF0000' '" + Dir.File("red.png") + "' >/dev/null 2>&1"), 0);
  TOpenZiduzUvDialog D(Form.get());
  D.SetMsgLanguage(msEnglish);
  D.SetInitialDir(W(Dir.Path));
  D.SetFilterIndex(2);  // all files
  bool Shown = false, RedInView = false;
  WideString Labels[5];
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    GtTestPump(200);
    // The user clicks the file, the only row of the dialog's list, which
    // starts under the folder row and the list's header.
    const std::string Id = Hex(GtTestNativeWindowId(S.Dialog()));
    gt_test::Shell("xdotool windowactivate --sync " + Id + " >/dev/null 2>&1");
    GtTestPump(100);
    gt_test::Shell("xdotool mousemove --window " + Id + " 150 70 click 1 >/dev/null 2>&1");
    Shown = GtTestPumpUntil([&] { return D.PicLabel(1)->Caption() == u"40 x 30 pixel"; }, 15000);
    GtTestPump(200);
    // What the screen shows inside the view: the picture's red, fitted.
    std::vector<uint32_t> Pixels;
    Integer Wd = 0, Ht = 0;
    if (GtTestGrab(D.PreviewView()->Handle(), Pixels, Wd, Ht) && Wd > 4 && Ht > 4)
      RedInView = Pixels[size_t(Ht / 2) * Wd + Wd / 2] == 0xFF0000;
    Labels[0] = D.PicLabel(1)->Caption();
    Labels[1] = D.PicLabel(2)->Caption();
    Labels[2] = D.PicLabel(3)->Caption();
    Labels[3] = D.InfoLabel(1)->Caption();
    Labels[4] = D.InfoLabel(2)->Caption();
    S.Cancel();
  });
  D.Execute();
  ASSERT_TRUE(Shown) << "the click did not reach the preview";
  EXPECT_TRUE(RedInView);
  EXPECT_EQ(Labels[0], u"40 x 30 pixel");
  EXPECT_NE(Labels[1].find(u"Colors"), WideString::npos) << WideToUtf8(Labels[1]);
  EXPECT_NE(Labels[2].find(u"dpi"), WideString::npos) << WideToUtf8(Labels[2]);
  EXPECT_NE(Labels[3].find(u"PNG"), WideString::npos) << WideToUtf8(Labels[3]);
  EXPECT_EQ(Labels[4].rfind(u"File: ", 0), 0u) << WideToUtf8(Labels[4]);
}

// An animated GIF chosen in the real dialog shows frame by frame in the
// grid, then plays, one frame filling the grid: its middle row inside the
// grid's edges is the frame's colour. GT_SCREENSHOT_DIR keeps both screenshots.
TEST_F(OpenSaveDlgXvfb, AnAnimationShowsInTheGridThenPlaysFillingIt) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_EQ(gt_test::Shell("convert -delay 100 -size 40x30 xc:'#FF0000' xc:'#00FF00' xc:'#0000FF' -loop 0 '" +
                           Dir.File("anim.gif") + "' >/dev/null 2>&1"),
            0);
  const char* ShotDir = std::getenv("GT_SCREENSHOT_DIR");
  const std::string Shots = ShotDir ? ShotDir : Dir.Path;
  TOpenZiduzUvDialog D(Form.get());
  D.SetMsgLanguage(msEnglish);
  D.SetInitialDir(W(Dir.Path));
  D.SetFilterIndex(2);
  Integer Frames = 0, Filled = -1, Cells = -1;
  bool Played = false;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    GtTestPump(200);
    EXPECT_TRUE(S.SelectFile(u"anim.gif"));
    Frames = GtTestPumpUntil([&] { return D.PreviewGrid()->GetImageCount() == 3; }, 10000) ? 3 : 0;
    GtTestPump(500);
    gt_test::Shell("import -window root '" + Shots + "/open_dialog_frames.png'");
    TZiduzUvMView* G = D.PreviewGrid();
    std::vector<uint32_t> Pixels;
    Integer Wd = 0, Ht = 0;
    // Side by side, the first cell is narrower than the grid.
    Cells = G->ThumbWidth() < G->ClientWidth() ? 1 : 0;
    D.PlayButton()->SetDown(true);
    D.Play();
    Played = G->Playing();
    GtTestPump(300);
    gt_test::Shell("import -window root '" + Shots + "/open_dialog_playing.png'");
    // Playing: the frame, fitted into a cell as large as the grid, spans
    // the grid's width (within its edges) in the middle row.
    if (GtTestGrab(G->Handle(), Pixels, Wd, Ht) && Wd > 8 && Ht > 8) {
      const uint32_t C = Pixels[size_t(Ht / 2) * Wd + Wd / 2];
      Filled = 0;
      for (Integer x = 4; x < Wd - 4; ++x) Filled += Pixels[size_t(Ht / 2) * Wd + x] != C;
    }
    D.PlayButton()->SetDown(false);
    D.Play();
    S.Cancel();
  });
  D.Execute();
  EXPECT_EQ(Frames, 3);
  EXPECT_EQ(Cells, 1) << "frames side by side in cells of their own";
  EXPECT_TRUE(Played);
  EXPECT_EQ(Filled, 0) << "pixels of the grid's middle row not of the frame's colour";
}

TEST_F(OpenSaveDlgXvfb, ANameTypedOnTheKeyboardShowsItsPicture) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_EQ(gt_test::Shell("convert -size 30x20 xc:'#0000FF' '" + Dir.File("blue.png") + "' >/dev/null 2>&1"), 0);
  TOpenZiduzUvDialog D(Form.get());
  D.SetMsgLanguage(msEnglish);
  D.SetInitialDir(W(Dir.Path));
  D.SetFilterIndex(2);  // all files
  bool Shown = false, BlueInView = false;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    GtTestPump(200);
    // The name box has the focus when the dialog opens: the user types there.
    const std::string Id = Hex(GtTestNativeWindowId(S.Dialog()));
    gt_test::Shell("xdotool windowactivate --sync " + Id + " >/dev/null 2>&1");
    GtTestPump(100);
    gt_test::Shell("xdotool type --delay 20 blue.png >/dev/null 2>&1");
    Shown = GtTestPumpUntil([&] { return D.PicLabel(1)->Caption() == u"30 x 20 pixel"; }, 15000);
    GtTestPump(200);
    std::vector<uint32_t> Pixels;
    Integer Wd = 0, Ht = 0;
    if (GtTestGrab(D.PreviewView()->Handle(), Pixels, Wd, Ht) && Wd > 4 && Ht > 4)
      BlueInView = Pixels[size_t(Ht / 2) * Wd + Wd / 2] == 0x0000FF;
    S.Cancel();
  });
  D.Execute();
  EXPECT_TRUE(Shown) << "typing the name did not reach the preview";
  EXPECT_TRUE(BlueInView);
}

}  // namespace test_opensavedlg_xvfb
