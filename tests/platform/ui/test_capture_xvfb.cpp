// The logical capture of a window without a visible part, on a real X server
// (run it with tests/platform/ui/xvfb_checks.sh): a real press on another form
// reaches the loop that holds the capture, and once the loop has let it go the
// pointer is no longer this program's: another X client (this test program
// started again) gets the next click. A loop whose pointer grab another client
// takes still gets the release. Without a display it skips.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "peer_test_util.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "uitest.h"

namespace test_capture_xvfb_tests {

// The other X client: a form whose control prints "clicked" at its first
// press, with "in the middle" when it came where the click was aimed, and
// ends; 5 when none comes.
int RunPeer() {
  auto F = std::make_unique<TForm>(nullptr);
  F->SetBounds(760, 560, 240, 180);
  auto* Area = new TRecorder(F.get());
  Area->SetAlign(alClient);
  Area->SetParent(F.get());
  F->Show();
  GtTestPump(300);
  TPoint Mid = Area->ClientToScreen(TPoint(Area->Width() / 2, Area->Height() / 2));
  std::printf("ready %d %d\n", Mid.X, Mid.Y);
  std::fflush(stdout);
  auto Downs = [&] {
    for (const TRecordedMouse& M : Area->Mouse)
      if (M.Kind == "down") return &M;
    return static_cast<const TRecordedMouse*>(nullptr);
  };
  if (!GtTestPumpUntil([&] { return Downs() != nullptr; }, gt_test::kWaitMs)) return 5;
  const TPoint At(Downs()->X, Downs()->Y);
  std::printf("clicked %s\n", At == TPoint(Area->Width() / 2, Area->Height() / 2) ? "in the middle" : "elsewhere");
  std::fflush(stdout);
  return 0;
}

[[maybe_unused]] const auto* const kPeer =
    peer_test::AddPeer("GT_CAPTURE_PEER", [](const std::string&) { return RunPeer(); });

using peer_test::Collect;
using peer_test::Finish;
using peer_test::TChild;
using peer_test::WaitReady;

// Starts this program again as the peer (Command empty) or a shell command.
void Start(TChild& C, const std::string& Command) {
  peer_test::StartChild(C, Command, "GT_CAPTURE_PEER", "1", "UiMetrics.FixedMetricsAndScreenSettings");
}

std::string ClickCommand(TPoint P) {
  return "xdotool mousemove " + std::to_string(P.X) + " " + std::to_string(P.Y) + " sleep 0.2 click 1";
}

// Waits until xwininfo, picking a window, holds the pointer.
void WaitPicking(TChild& C) {
  for (int I = 0; I < 100 && C.Said.find("select the window") == std::string::npos; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Collect(C);
  }
}

class XvfbCapture : public UiTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
    if (!gt_test::HaveTool("xdotool")) GTEST_SKIP() << "install xdotool (scripts/install-deps.sh)";
    UiTest::SetUp();
  }
};

TEST_F(XvfbCapture, PressOnAnotherFormReachesTheLoopAndAfterwardsAnotherClientGetsTheClick) {
  TChild Peer;
  Start(Peer, "");
  ASSERT_GT(Peer.Pid, 0);

  TForm Other(nullptr);
  Other.SetBounds(420, 60, 240, 180);
  auto* Area = new TRecorder(&Other);
  Area->SetAlign(alClient);
  Area->SetParent(&Other);
  Other.Show();
  GtTestPump(300);
  const TPoint Target = Area->ClientToScreen(TPoint(60, 50));

  // A loop over a logical capture, written the way the menu loop is: judge
  // each message before removing it, take the press and its release.
  HWND Catcher = AllocateHWnd([](TMessage&) {});
  SetCapture(Catcher);
  ASSERT_EQ(GetCapture(), Catcher);
  TChild Click;
  Start(Click, ClickCommand(Target));
  ASSERT_GT(Click.Pid, 0);
  MSG Down{}, Up{};
  bool GotDown = false, GotUp = false;
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(GotDown && GotUp) && std::chrono::steady_clock::now() < Limit) {
    MSG M;
    if (!PeekMessage(&M, nullptr, 0, 0, PM_NOREMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    if (M.message == WM_LBUTTONDOWN || M.message == WM_LBUTTONUP) {
      (M.message == WM_LBUTTONDOWN ? Down : Up) = M;
      (M.message == WM_LBUTTONDOWN ? GotDown : GotUp) = true;
      PeekMessage(&M, nullptr, M.message, M.message, PM_REMOVE | PM_NOYIELD);
    } else {
      PeekMessage(&M, nullptr, M.message, M.message, PM_REMOVE);
      DispatchMessage(&M);
    }
  }
  ReleaseCapture();
  EXPECT_EQ(Finish(Click, 10000), 0);
  ASSERT_TRUE(GotDown) << "the press on the other form never reached the loop";
  EXPECT_EQ(Down.hwnd, Catcher);
  EXPECT_EQ(Down.pt, Target);
  EXPECT_TRUE(GotUp);
  EXPECT_EQ(Up.hwnd, Catcher);
  GtTestPump(200);
  for (const TRecordedMouse& M : Area->Mouse) EXPECT_NE(M.Kind, "down") << "the loop took the press";
  DeallocateHWnd(Catcher);

  // The pointer is free again: the other X client hears the next click.
  TPoint PeerAt;
  ASSERT_TRUE(WaitReady(Peer, PeerAt)) << Peer.Said;
  TChild Second;
  Start(Second, ClickCommand(PeerAt));
  EXPECT_EQ(Finish(Second, 10000), 0);
  EXPECT_EQ(Finish(Peer, 15000), 0) << Peer.Said;
  EXPECT_NE(Peer.Said.find("clicked in the middle\n"), std::string::npos) << Peer.Said;
}

// The X server can stop sending the pointer's input to a window that holds the
// mouse (the window manager or another client taking the pointer, a window
// unmapped under it). A loop waiting for the release, as a toolbar's sizing
// loop does, must not wait for good: once the server has the button up, the
// loop gets a move to where the pointer is and the release.
TEST_F(XvfbCapture, ALoopWhosePointerGrabIsLostStillGetsTheRelease) {
  TForm F(nullptr);
  F.SetBounds(420, 60, 240, 180);
  auto* Area = new TRecorder(&F);
  Area->SetAlign(alClient);
  Area->SetParent(&F);
  F.Show();
  GtTestPump(300);
  const TPoint Target = Area->ClientToScreen(TPoint(60, 50));
  const TPoint Outside(Target.X - 200, Target.Y + 20);

  std::atomic<bool> TimedOut{false}, LoopDone{false};
  bool GotUp = false;
  MSG Up{};
  TChild Picker;
  TPoint LastMove;
  Area->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) {
    const HWND H = Area->Handle();
    // Without the release the loop would wait for good; a watchdog ends it
    // (its posted message wakes the wait) so that the check fails instead.
    std::thread Watchdog([&, H] {
      for (int I = 0; I < 150 && !LoopDone; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (LoopDone) return;
      TimedOut = true;
      PostMessage(H, WM_NULL, 0, 0);
    });
    SetCapture(H);
    // Another client takes the pointer, as a window manager or a tool that
    // picks a window does: the moves and the release go to it.
    GtTestLosePointerGrab();
    Start(Picker, "exec stdbuf -o0 xwininfo");
    WaitPicking(Picker);
    gt_test::Shell("(sleep 0.3; xdotool mousemove " + std::to_string(Outside.X) + " " + std::to_string(Outside.Y) +
                   " sleep 0.2 mouseup 1) >/dev/null 2>&1 &");
    while (GetCapture() == H && !TimedOut) {
      MSG M;
      if (!GetMessage(&M, nullptr, 0, 0)) break;
      if (M.message == WM_MOUSEMOVE) {
        LastMove = TPoint(GET_X_LPARAM(M.lParam), GET_Y_LPARAM(M.lParam));
      } else if (M.message == WM_LBUTTONUP) {
        GotUp = true;
        Up = M;
        ReleaseCapture();
      } else {
        DispatchMessage(&M);
      }
    }
    if (GetCapture() == H) ReleaseCapture();
    LoopDone = true;
    Watchdog.join();
  };
  ASSERT_EQ(gt_test::Shell("xdotool mousemove " + std::to_string(Target.X) + " " + std::to_string(Target.Y) +
                           " sleep 0.3 mousedown 1"),
            0);
  EXPECT_TRUE(GtTestPumpUntil([&] { return LoopDone.load(); }, gt_test::kWaitMs)) << "the press never came";
  ASSERT_NE(Picker.Said.find("select the window"), std::string::npos)
      << "xwininfo did not take the pointer: " << Picker.Said;
  EXPECT_FALSE(TimedOut) << "the loop waited for a release the server had already seen";
  ASSERT_TRUE(GotUp);
  EXPECT_EQ(Up.hwnd, Area->Handle());
  EXPECT_EQ(Up.pt, Outside);
  EXPECT_EQ(Area->ClientToScreen(LastMove), Outside) << "the loop never learned where the pointer went";
}

}  // namespace test_capture_xvfb_tests
