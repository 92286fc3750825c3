// Mouse input from a real X server (run it with tests/platform/ui/xvfb_checks.sh),
// where a press grabs the pointer for the pressed window until the release:
// xdotool moves the pointer as a person would. Without a display it skips.
#include <string>

#include "tests/support/process.h"
#include "uitest.h"

namespace test_input_xvfb_tests {

class XvfbInput : public UiTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
    if (!gt_test::HaveTool("xdotool")) GTEST_SKIP() << "install xdotool (scripts/install-deps.sh)";
    UiTest::SetUp();
  }
  static void Pointer(const std::string& Args) { ASSERT_EQ(gt_test::Shell("xdotool " + Args), 0) << Args; }
  static std::string At(TControl* C, Integer X, Integer Y) {
    const TPoint P = C->ClientToScreen(TPoint(X, Y));
    return "mousemove " + std::to_string(P.X) + " " + std::to_string(P.Y);
  }
};

// The grid of the open window starts dragging its thumbnails when the
// pointer leaves it with the button held: the server tells no other window
// of the pointer then, yet the pressed control hears it leave, once.
TEST_F(XvfbInput, PressedControlHearsThePointerLeaveWhileTheButtonIsHeld) {
  TRecorder* A = AddRecorder(10, 10, 120, 100);
  TRecorder* B = AddRecorder(170, 10, 120, 100);
  std::string Log;
  for (auto [R, Name] : {std::pair{A, "A"}, std::pair{B, "B"}}) {
    R->OnMouseEnter = [&Log, Name = std::string(Name)](TObject*) { Log += Name + "+ "; };
    R->OnMouseLeave = [&Log, Name = std::string(Name)](TObject*) { Log += Name + "- "; };
  }
  GtTestActivate(Form->Handle());
  ASSERT_TRUE(GtTestPumpUntil([&] { return A->Paints > 0 && B->Paints > 0; }, gt_test::kWaitMs));
  Pointer(At(Form.get(), 150, 200));
  Pointer(At(A, 60, 50));
  ASSERT_TRUE(GtTestPumpUntil([&] { return Log == "A+ "; }, gt_test::kWaitMs)) << Log;
  Pointer("mousedown 1");
  ASSERT_TRUE(GtTestPumpUntil([&] { return !A->Mouse.empty() && A->Mouse.back().Kind == "down"; }, gt_test::kWaitMs));
  Pointer(At(A, 100, 50));
  Pointer(At(B, 40, 50));
  Pointer(At(B, 50, 55));
  // The moves outside still reach A; by the last of them A has heard.
  const TPoint Last = A->ScreenToClient(B->ClientToScreen(TPoint(50, 55)));
  EXPECT_TRUE(GtTestPumpUntil(
      [&] { return !A->Mouse.empty() && A->Mouse.back().X == Last.X && A->Mouse.back().Y == Last.Y; },
      gt_test::kWaitMs));
  EXPECT_EQ(Log, "A+ A- ");
  Pointer("mouseup 1");
  // B hears the pointer come in once the button is up, right after the
  // toolkit's own late word that A was left, which A does not hear again.
  EXPECT_TRUE(GtTestPumpUntil([&] { return Log.find("B+") != std::string::npos; }, gt_test::kWaitMs)) << Log;
  EXPECT_EQ(Log, "A+ A- B+ ");
}

}  // namespace test_input_xvfb_tests
