// The screen capture component without an X server: the moving dots of the
// area window (their order, colours and phases) and a capture where the
// screen cannot be read, which answers none and says why.
#include <gtest/gtest.h>

#include <string>

#include "imaging/io/acquire/capturetherect.h"
#include "imaging/io/acquire/zudazovuve.h"
#include "platform/ui/windows/winuser.h"

namespace test_screen_capture {
namespace {

TEST(CaptureDots, OutlineRunsFiveWhiteThenThreeRedAcrossCornersWithoutEndPoints) {
  // A 4 x 2 outline: each edge stops before its end point, so every corner
  // is visited once.
  const std::vector<TCaptureDot> Dots = CaptureRectDots(10, 20, 14, 22, 128);
  const std::vector<TPoint> Points = {{10, 20}, {11, 20}, {12, 20}, {13, 20}, {14, 20}, {14, 21},
                                      {14, 22}, {13, 22}, {12, 22}, {11, 22}, {10, 22}, {10, 21}};
  ASSERT_EQ(Dots.size(), Points.size());
  std::string Colours;
  for (size_t I = 0; I < Dots.size(); ++I) {
    EXPECT_EQ(Dots[I].P, Points[I]) << I;
    Colours += Dots[I].Red ? 'R' : 'W';
  }
  EXPECT_EQ(Colours, "WWWWWRRRWWWW");
  // Another phase shifts the same pattern: from 2 the next are 4, 8, 16
  // (white), 32, 64, 128 (red), then white again. A flat outline walks its
  // line there and back.
  Colours.clear();
  for (const TCaptureDot& D : CaptureRectDots(0, 0, 8, 0, 2)) Colours += D.Red ? 'R' : 'W';
  EXPECT_EQ(Colours, "WWWRRRWWWWWRRRWW");
  EXPECT_TRUE(CaptureRectDots(5, 5, 5, 5, 128).empty());
}

TEST(CaptureDots, EachTickMovesThePhaseBy128To32To8To2AndRoundAgain) {
  TCaptureRectForm Form(nullptr);
  EXPECT_EQ(DotPhase, 128);
  EXPECT_EQ(Form.Timer1->Interval(), 100u);
  EXPECT_TRUE(Form.Timer1->Enabled());
  std::vector<int> Seen;
  for (int I = 0; I < 5; ++I) {
    Form.Timer1Timer(&Form);
    Seen.push_back(DotPhase);
  }
  EXPECT_EQ(Seen, (std::vector<int>{32, 8, 2, 128, 32}));
}

TEST(CaptureDots, ReleaseEndsTheFormAndKeepsOnlyAnAreaWithSize) {
  TCaptureRectForm Form(nullptr);
  // A press and a release on one point: OK, nothing selected.
  Form.FormMouseDown(&Form, mbLeft, {ssLeft}, 30, 40);
  Form.FormMouseUp(&Form, mbLeft, {}, 30, 40);
  EXPECT_EQ(Form.ModalResult(), mrOk);
  EXPECT_EQ(Form.Selected->Width(), 0);
  // Dragged up and to the left: the same rectangle as dragged down and right.
  Form.SetModalResult(mrNone);
  Form.FormMouseDown(&Form, mbLeft, {ssLeft}, 60, 50);
  Form.FormMouseMove(&Form, {ssLeft}, 20, 10);
  Form.FormMouseUp(&Form, mbRight, {}, 20, 10);
  EXPECT_EQ(Form.ModalResult(), mrNone) << "a right release is ignored";
  Form.FormMouseUp(&Form, mbLeft, {}, 20, 10);
  EXPECT_EQ(Form.ModalResult(), mrOk);
  EXPECT_EQ(Form.Selection, TRect(20, 10, 60, 50));
  EXPECT_EQ(Form.Selected->Width(), 40);
  EXPECT_EQ(Form.Selected->Height(), 40);
}

TEST(ScreenCapture, DefaultsAndAScreenThatCannotBeReadGivesNoneAndSaysWhy) {
  TASGScreenCapture C(nullptr);
  EXPECT_TRUE(C.Auto());
  EXPECT_TRUE(C.Minimize());
  EXPECT_EQ(C.Delay(), 500);
  C.SetVersion(u"x");
  EXPECT_EQ(C.Version(), u"TASGScreenCapture v1.0");
  if (GtScreenReadable()) GTEST_SKIP() << "an X display: the X checks cover the captures";
  C.SetDelay(0);
  C.SetMinimize(false);
  int Fired = 0;
  C.OnCapture = [&](TObject*) { ++Fired; };
  EXPECT_EQ(C.CaptureDesktop(), nullptr);
  EXPECT_NE(C.LastError().find(u"X11"), std::u16string::npos);
  EXPECT_EQ(C.CaptureActiveWindow(), nullptr);
  EXPECT_EQ(C.CaptureRect(), nullptr);
  EXPECT_EQ(C.CaptureObject(), nullptr);
  EXPECT_EQ(Fired, 0);
}

}  // namespace
}  // namespace test_screen_capture
