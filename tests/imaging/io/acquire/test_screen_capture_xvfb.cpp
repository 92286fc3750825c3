// The screen captures on a real X server (tests/imaging/io/acquire/xvfb_checks.sh),
// against what the X tools see: the desktop against xwd -root, another
// program's active window with its window manager's frame, an area dragged
// with xdotool in both directions, a click without a drag, the window under
// a click, and the clipboard left alone when asked. Without a display they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/io/acquire/zudazovuve.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/pnm.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace test_screen_capture_xvfb {
namespace {

using gt_test::Capture;
using gt_test::Shell;

// A shell command that prints the first visible window named Name once it
// shows, trying for up to 30 s. xdotool's own waiting search ends with an X
// error when a window it walks goes away meanwhile (the window manager and
// the programs under test make and drop windows all the time), so each try
// is a search of its own.
std::string FindWindowCommand(const std::string& Name) {
  return "(for i in $(seq 600); do w=$(xdotool search --onlyvisible --name '" + Name +
         "' 2>/dev/null | head -1); [ -n \"$w\" ] && { echo \"$w\"; exit 0; }; sleep 0.05; done; exit 1)";
}

gt_test::Pnm ScreenByXwd() {
  const std::string Out = Capture(gt_test::XwdRootCommand() + " | convert xwd:- ppm:-");
  gt_test::Pnm P;
  EXPECT_TRUE(gt_test::ParsePnm(std::vector<uint8_t>(Out.begin(), Out.end()), P));
  return P;
}

// Where the bitmap differs from the screen's rectangle R, but for the pixels
// in Skip; empty when every other pixel is the same.
std::string Differs(TBitmap& B, const gt_test::Pnm& Screen, const TRect& R, const TRect* Skip = nullptr) {
  if (B.Width() != R.Width() || B.Height() != R.Height())
    return "size " + std::to_string(B.Width()) + "x" + std::to_string(B.Height()) + ", wanted " +
           std::to_string(R.Width()) + "x" + std::to_string(R.Height());
  for (int Y = 0; Y < R.Height(); ++Y) {
    const auto* Row = static_cast<const uint8_t*>(B.ScanLine(Y));
    for (int X = 0; X < R.Width(); ++X) {
      const int SX = R.Left + X, SY = R.Top + Y;
      if (Skip && PtInRect(*Skip, TPoint(SX, SY))) continue;
      const bool Inside = SX >= 0 && SY >= 0 && SX < Screen.Width && SY < Screen.Height;
      for (int C = 0; C < 3; ++C) {
        const int Want = Inside ? Screen.At(SX, SY, 2 - C) : 0;
        if (Row[X * 3 + C] != Want)
          return "pixel " + std::to_string(X) + "," + std::to_string(Y) + " channel " + std::to_string(C);
      }
    }
  }
  return {};
}

// Another program's window showing a pattern, managed by openbox.
class ScreenCaptureXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GtScreenReadable()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(Wm.Ready);
    ASSERT_EQ(Shell("convert -size 160x120 gradient:red-blue -fill lime -draw 'rectangle 20,20 60,50' " + Dir.File("p.ppm")),
              0);
    ASSERT_EQ(Shell("display -geometry +200+150 -title PatternWin " + Dir.File("p.ppm") + " >/dev/null 2>&1 & echo $! >" +
                    Dir.File("pid")),
              0);
    Id = Capture(FindWindowCommand("PatternWin"));
    ASSERT_FALSE(Id.empty()) << "the pattern window never showed; its program: "
                             << Capture("ps -o stat=,etime=,args= -p $(cat " + Dir.File("pid") + ") 2>&1")
                             << "the windows: " << Capture("xwininfo -root -tree 2>&1 | grep -c '\"' ")
                             << Capture("xwininfo -root -tree 2>&1 | grep -i pattern");
    Id.erase(Id.find_last_not_of("\n") + 1);
    ASSERT_EQ(Shell("xdotool windowactivate --sync " + Id + " >/dev/null 2>&1"), 0);
    ASSERT_TRUE(GtTestPumpUntil(
        [&] { return Capture("xprop -id " + Id + " _NET_FRAME_EXTENTS").find("=") != std::string::npos; },
        gt_test::kWaitMs));
    Cap.SetMinimize(false);
    Cap.SetDelay(0);
    Cap.SetAuto(false);
  }
  void TearDown() override { Shell("[ -f " + Dir.File("pid") + " ] && kill $(cat " + Dir.File("pid") + ") 2>/dev/null"); }

  // The pattern window's rectangle on the screen with its frame, by xwininfo and xprop.
  TRect PatternFrame() {
    std::istringstream Info(Capture("xwininfo -id " + Id));
    int X = 0, Y = 0, W = 0, H = 0;
    for (std::string L; std::getline(Info, L);) {
      std::sscanf(L.c_str(), " Absolute upper-left X: %d", &X);
      std::sscanf(L.c_str(), " Absolute upper-left Y: %d", &Y);
      std::sscanf(L.c_str(), " Width: %d", &W);
      std::sscanf(L.c_str(), " Height: %d", &H);
    }
    int L = 0, R = 0, T = 0, B = 0;
    const std::string E = Capture("xprop -id " + Id + " _NET_FRAME_EXTENTS");
    std::sscanf(E.c_str() + E.find('=') + 1, " %d, %d, %d, %d", &L, &R, &T, &B);
    return TRect(X - L, Y - T, X + W + R, Y + H + B);
  }

  // Runs Script (xdotool commands) once the named window shows, beside the modal loop.
  void WhenShown(const std::string& Name, const std::string& Script) {
    ASSERT_EQ(Shell("(" + FindWindowCommand(Name) + " >/dev/null && xdotool " + Script + ") >/dev/null 2>&1 &"), 0);
  }

  gt_test::TXWindowManager Wm;
  gt_test::TempDir Dir;
  std::string Id;
  TASGScreenCapture Cap{nullptr};
};

TEST_F(ScreenCaptureXvfb, DesktopEqualsXwdRoot) {
  int Fired = 0;
  Cap.OnCapture = [&](TObject* Sender) { Fired += Sender == &Cap; };
  std::unique_ptr<TBitmap> B = Cap.CaptureDesktop();
  ASSERT_NE(B, nullptr);
  const gt_test::Pnm Screen = ScreenByXwd();
  EXPECT_EQ(Differs(*B, Screen, TRect(0, 0, Screen.Width, Screen.Height)), "");
  EXPECT_EQ(Fired, 1);
}

// Nothing of the program's main window is on the desktop capture: not the
// window, nor the window manager's frame, which openbox keeps on the screen
// after the window while it slides the title bar down to minimise it. The
// window manager is held still past the delay, so that the capture must wait
// for it; with no delay the frame is on its way down when the window goes.
// Only the other program's window may change meanwhile (it becomes active).
TEST_F(ScreenCaptureXvfb, DesktopWaitsForTheWindowManagerToMinimiseTheProgram) {
  const TRect Pattern = PatternFrame();
  const gt_test::Pnm Before = ScreenByXwd();
  const TRect Area(600, 500, 800, 650);
  for (const Integer Delay : {500, 0}) {
    SCOPED_TRACE("delay " + std::to_string(Delay));
    TForm Main(nullptr);
    Main.SetCaption(u"MinimisedMain");
    Main.SetColor(clRed);
    Main.SetBounds(Area.Left, Area.Top, Area.Width(), Area.Height());
    Application->SetMainForm(&Main);
    struct TForget {
      ~TForget() { Application->SetMainForm(nullptr); }
    } Forget;
    Main.Show();
    // Shown: red in the middle of its area, and framed.
    ASSERT_TRUE(GtTestPumpUntil([&] {
      const gt_test::Pnm Now = ScreenByXwd();
      const int X = (Area.Left + Area.Right) / 2, Y = (Area.Top + Area.Bottom) / 2;
      TRect Framed;
      return X < Now.Width && Y < Now.Height && Now.At(X, Y, 0) == 255 && Now.At(X, Y, 1) == 0 && Now.At(X, Y, 2) == 0 &&
             GtGetWindowScreenRect(Main.Handle(), &Framed) && Framed.Top < Area.Top;
    }, gt_test::kWaitMs));
    const std::string Pid = std::to_string(Wm.Pid());
    ASSERT_EQ(Shell("kill -STOP " + Pid + " && (sleep 1.5; kill -CONT " + Pid + ") >/dev/null 2>&1 &"), 0);
    Cap.SetMinimize(true);
    Cap.SetDelay(Delay);
    std::unique_ptr<TBitmap> B = Cap.CaptureDesktop();
    Shell("kill -CONT " + Pid);
    ASSERT_NE(B, nullptr);
    // The other program's window may have moved or grown a little meanwhile
    // (on a loaded machine the first pixel that differed once lay just beside
    // its frame's corner): where it is now is left out as well.
    const TRect Now = PatternFrame();
    const TRect Either(std::min(Pattern.Left, Now.Left), std::min(Pattern.Top, Now.Top),
                       std::max(Pattern.Right, Now.Right), std::max(Pattern.Bottom, Now.Bottom));
    EXPECT_EQ(Differs(*B, Before, TRect(0, 0, Before.Width, Before.Height), &Either), "")
        << "the other program's frame was " << Pattern.Left << "," << Pattern.Top << "-" << Pattern.Right << ","
        << Pattern.Bottom << " and is " << Now.Left << "," << Now.Top << "-" << Now.Right << "," << Now.Bottom;
  }
}

TEST_F(ScreenCaptureXvfb, ActiveWindowOfAnotherProgramComesWithItsFrame) {
  std::unique_ptr<TBitmap> B = Cap.CaptureActiveWindow();
  ASSERT_NE(B, nullptr);
  const TRect Frame = PatternFrame();
  ASSERT_GT(Frame.Width(), 160) << "the frame reaches around the window";
  EXPECT_EQ(Differs(*B, ScreenByXwd(), Frame), "");
}

TEST_F(ScreenCaptureXvfb, AreaDraggedEitherWayIsTheCropOfTheFrozenScreen) {
  const gt_test::Pnm Before = ScreenByXwd();
  WhenShown("CaptureRectForm", "mousemove 210 180 mousedown 1 mousemove 260 200 mousemove 330 240 mouseup 1");
  std::unique_ptr<TBitmap> Down = Cap.CaptureRect();
  ASSERT_NE(Down, nullptr);
  EXPECT_EQ(Differs(*Down, Before, TRect(210, 180, 330, 240)), "");
  WhenShown("CaptureRectForm", "mousemove 330 240 mousedown 1 mousemove 300 220 mousemove 210 180 mouseup 1");
  std::unique_ptr<TBitmap> Up = Cap.CaptureRect();
  ASSERT_NE(Up, nullptr);
  EXPECT_EQ(Differs(*Up, Before, TRect(210, 180, 330, 240)), "");
}

TEST_F(ScreenCaptureXvfb, AClickWithoutADragCapturesNothing) {
  int Fired = 0;
  Cap.OnCapture = [&](TObject*) { ++Fired; };
  WhenShown("CaptureRectForm", "mousemove 250 200 click 1");
  EXPECT_EQ(Cap.CaptureRect(), nullptr);
  EXPECT_EQ(Fired, 0);
}

// The window under the click, not what is left of the capture's own window:
// the window manager takes its frame away in its own time, which on a busy
// system is after the click has closed it. The second round holds the window
// manager still from the button's press to past its release, as a busy
// system does, so that the capture must wait for the frame to go.
TEST_F(ScreenCaptureXvfb, ObjectIsTheWindowUnderTheClick) {
  const TRect Frame = PatternFrame();
  const std::string At = std::to_string(Frame.Left + 80) + " " + std::to_string(Frame.Top + 80);
  const std::string Pid = std::to_string(Wm.Pid());
  for (const bool Held : {false, true}) {
    SCOPED_TRACE(Held ? "window manager held" : "window manager running");
    if (Held) {
      // The press goes through the window manager's grab first; once it has
      // let it through, the release comes straight to the capture's window.
      ASSERT_EQ(Shell("(" + FindWindowCommand("Capture Object") + " >/dev/null && xdotool mousemove " + At +
                      " mousedown 1 && sleep 0.5 && kill -STOP " + Pid + " && xdotool mouseup 1; sleep 1.5; kill -CONT " +
                      Pid + ") >/dev/null 2>&1 &"),
                0);
    } else {
      WhenShown("Capture Object", "mousemove " + At + " click 1");
    }
    std::unique_ptr<TBitmap> B = Cap.CaptureObject();
    Shell("kill -CONT " + Pid);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(Differs(*B, ScreenByXwd(), Frame), "");
  }
}

TEST_F(ScreenCaptureXvfb, AutoOffLeavesTheClipboardAloneAndStillReports) {
  ASSERT_EQ(Shell("printf 'kept text' | xclip -selection clipboard -i"), 0);
  int Fired = 0;
  Cap.OnCapture = [&](TObject*) { ++Fired; };
  ASSERT_NE(Cap.CaptureDesktop(), nullptr);
  EXPECT_EQ(Fired, 1);
  EXPECT_EQ(Capture("xclip -selection clipboard -o"), "kept text");
  // With Auto on the picture goes there. This program then answers xclip,
  // so xclip runs beside the loop that answers it.
  Cap.SetAuto(true);
  ASSERT_NE(Cap.CaptureDesktop(), nullptr);
  const std::string Targets = Dir.File("targets");
  ASSERT_EQ(Shell("xclip -selection clipboard -o -t TARGETS >" + Targets + " 2>/dev/null &"), 0);
  EXPECT_TRUE(GtTestPumpUntil([&] { return Shell("grep -q image/bmp " + Targets) == 0; }, gt_test::kWaitMs));
}

// The program's main window, maximised and minimised for a capture, comes
// back maximised from a desktop or window capture; an area capture leaves it
// in its normal state, as the capture asks. Its title bar stays on the
// screen either way, also when its normal place is the screen's corner.
TEST_F(ScreenCaptureXvfb, AMinimisedMainWindowComesBackWithItsTitleBarOnTheScreen) {
  TForm Main(nullptr);
  Main.SetCaption(u"MainWin");
  // As the program's main window: placed at the screen's corner, shown maximised.
  Main.SetBounds(0, 0, 400, 300);
  Main.SetWindowState(wsMaximized);
  Main.Show();
  Application->SetMainForm(&Main);
  std::string Win = Capture(FindWindowCommand("MainWin"));
  Win.erase(Win.find_last_not_of("\n") + 1);
  ASSERT_FALSE(Win.empty());
  // Whether the window manager shows it, and its title bar's top on the screen.
  const auto Place = [&] {
    std::istringstream Info(Capture("xwininfo -id " + Win));
    int Y = -1;
    bool Viewable = false;
    for (std::string L; std::getline(Info, L);) {
      std::sscanf(L.c_str(), " Absolute upper-left Y: %d", &Y);
      Viewable = Viewable || L.find("IsViewable") != std::string::npos;
    }
    int FL = 0, FR = 0, FT = -1, FB = 0;
    const std::string E = Capture("xprop -id " + Win + " _NET_FRAME_EXTENTS");
    if (E.find('=') != std::string::npos) std::sscanf(E.c_str() + E.find('=') + 1, " %d, %d, %d, %d", &FL, &FR, &FT, &FB);
    return std::make_pair(Viewable && FT > 0, Y - FT);
  };
  const auto Maximised = [&] { return Capture("xprop -id " + Win + " _NET_WM_STATE").find("MAXIMIZED_VERT") != std::string::npos; };
  Cap.SetMinimize(true);
  Cap.SetDelay(500);  // the program's own: the window manager has minimised the window by then
  const struct {
    const char* Name;
    int Kind;  // 0 desktop, 1 active window, 2 area
  } Kinds[] = {{"desktop", 0}, {"window", 1}, {"area", 2}};
  for (const auto& K : Kinds) {
    SCOPED_TRACE(K.Name);
    Main.SetWindowState(wsMaximized);
    ASSERT_TRUE(GtTestPumpUntil([&] { return Place().first && Maximised(); }, gt_test::kWaitMs));
    if (K.Kind == 2) WhenShown("CaptureRectForm", "mousemove 210 180 mousedown 1 mousemove 330 240 mouseup 1");
    ASSERT_NE(K.Kind == 0 ? Cap.CaptureDesktop() : K.Kind == 1 ? Cap.CaptureActiveWindow() : Cap.CaptureRect(), nullptr);
    const bool WantMaximised = K.Kind != 2;
    // The window manager restores a window in several steps, and the program
    // corrects its place after them; a state shown for a moment between two
    // steps is not the end (on a busy machine the title bar was read above the
    // screen just after such a moment). The state must hold for a second.
    uint64_t Since = 0;
    EXPECT_TRUE(GtTestPumpUntil(
        [&] {
          const auto [Now, Top] = Place();
          if (!(Now && Maximised() == WantMaximised && Top >= 0)) {
            Since = 0;
            return false;
          }
          if (Since == 0) Since = GetTickCount64();
          return GetTickCount64() - Since >= 1000;
        },
        gt_test::kWaitMs));
    const auto [Shown, TitleTop] = Place();
    EXPECT_TRUE(Shown);
    EXPECT_EQ(Maximised(), WantMaximised);
    EXPECT_GE(TitleTop, 0) << "the title bar is on the screen";
  }
  Application->SetMainForm(nullptr);
}

}  // namespace
}  // namespace test_screen_capture_xvfb
