// Mouse, wheel and keyboard input reaching controls as the class library's events.
#include "uitest.h"

namespace test_input_tests {

namespace {

struct MouseCase {
  const char* Name;
  TGtMouseButton Button;
  Cardinal Mods;
  TMouseButton Expected;
  TShiftState DownShift;  // the pressed button is down during the press
  TShiftState UpShift;    // and no longer during the release
};

class MouseCases : public UiTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseCases, PressMoveReleaseArriveWithShiftStateAndClientCoordinates) {
  const MouseCase& C = GetParam();
  TRecorder* R = AddRecorder(10, 20, 200, 150);
  GtTestPump(10);
  HWND H = R->Handle();
  ASSERT_TRUE(GtTestMouse(H, gmaPress, C.Button, 30, 40, C.Mods));
  ASSERT_TRUE(GtTestMouse(H, gmaMove, gmbNone, 35, 47, C.Mods));
  ASSERT_TRUE(GtTestMouse(H, gmaRelease, C.Button, 36, 48, C.Mods));
  R->Mouse = Significant(R->Mouse);
  ASSERT_EQ(R->Mouse.size(), 3u);
  EXPECT_EQ(R->Mouse[0].Kind, "down");
  EXPECT_EQ(R->Mouse[0].Button, C.Expected);
  EXPECT_EQ(R->Mouse[0].Shift, C.DownShift);
  EXPECT_EQ(R->Mouse[0].X, 30);
  EXPECT_EQ(R->Mouse[0].Y, 40);
  EXPECT_EQ(R->Mouse[1].Kind, "move");
  EXPECT_EQ(R->Mouse[1].Shift, C.DownShift);
  EXPECT_EQ(R->Mouse[1].X, 35);
  EXPECT_EQ(R->Mouse[1].Y, 47);
  EXPECT_EQ(R->Mouse[2].Kind, "up");
  EXPECT_EQ(R->Mouse[2].Button, C.Expected);
  EXPECT_EQ(R->Mouse[2].Shift, C.UpShift);
  EXPECT_EQ(R->Mouse[2].X, 36);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MouseCases,
    ::testing::Values(MouseCase{"left", gmbLeft, 0, mbLeft, {ssLeft}, {}},
                      MouseCase{"shift_left", gmbLeft, gmkShift, mbLeft, {ssShift, ssLeft}, {ssShift}},
                      MouseCase{"ctrl_right", gmbRight, gmkCtrl, mbRight, {ssCtrl, ssRight}, {ssCtrl}},
                      MouseCase{"alt_middle", gmbMiddle, gmkAlt, mbMiddle, {ssAlt, ssMiddle}, {ssAlt}}),
    [](const ::testing::TestParamInfo<MouseCase>& I) { return std::string(I.param.Name); });

TEST_F(UiTest, DragOutsideTheControlStaysWithItAndClickNeedsTheReleaseInside) {
  TRecorder* R = AddRecorder(10, 20, 100, 80);
  Integer Clicks = 0, DblClicks = 0;
  R->OnClick = [&](TObject*) { ++Clicks; };
  R->OnDblClick = [&](TObject*) { ++DblClicks; };
  GtTestPump(10);
  HWND H = R->Handle();
  // Captured: a move past the right and above the top reports coordinates outside the client area.
  GtTestMouse(H, gmaPress, gmbLeft, 50, 50);
  EXPECT_EQ(GetCapture(), H);
  EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
  GtTestMouse(H, gmaMove, gmbNone, 150, -10);
  GtTestMouse(H, gmaMove, gmbNone, 160, -12);
  GtTestMouse(H, gmaRelease, gmbLeft, 160, -12);
  std::vector<TRecordedMouse> Seen = Significant(R->Mouse);
  ASSERT_EQ(Seen.size(), 3u);
  EXPECT_EQ(Seen[1].X, 150);
  EXPECT_EQ(Seen[1].Y, -10);
  EXPECT_EQ(Clicks, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
  GtTestClick(H, gmbLeft, 5, 5);
  EXPECT_EQ(Clicks, 1);
  GtTestMouse(H, gmaDoubleClick, gmbLeft, 6, 6);
  EXPECT_EQ(DblClicks, 1);
  // The second press of a double click carries ssDouble.
  bool SawDouble = false;
  for (auto& M : R->Mouse)
    if (M.Kind == "down" && M.Shift.Contains(ssDouble)) SawDouble = true;
  EXPECT_TRUE(SawDouble);
}

TEST_F(UiTest, WheelNotchesCarryPlusMinus120AndFallBackToUpDownEvents) {
  TRecorder* R = AddRecorder(0, 0, 100, 100);
  GtTestPump(10);
  std::vector<Integer> Deltas;
  TPoint LastPos;
  R->OnMouseWheel = [&](TObject*, TShiftState, Integer D, TPoint P, bool& Handled) {
    Deltas.push_back(D);
    LastPos = P;
    Handled = D > 0 && D != 120;  // only large steps away are handled here
  };
  Integer Ups = 0, Downs = 0;
  R->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool& H) {
    ++Ups;
    H = true;
  };
  R->OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool& H) {
    ++Downs;
    H = true;
  };
  HWND H = R->Handle();
  GtTestWheel(H, 20, 30, 120);
  GtTestWheel(H, 20, 30, -120);
  GtTestWheel(H, 20, 30, -240);
  GtTestWheel(H, 20, 30, 240);
  EXPECT_EQ(Deltas, (std::vector<Integer>{120, -120, -240, 240}));
  EXPECT_EQ(Ups, 1);
  EXPECT_EQ(Downs, 3);  // two notches in the third event
  // The position is on the screen, as Windows gives it.
  TPoint Expect = R->ClientToScreen(TPoint(20, 30));
  EXPECT_EQ(LastPos, Expect);
}

TEST_F(UiTest, KeysReachTheFocusedControlWithVirtualKeysAndShiftState) {
  TRecorder* R = AddRecorder(0, 0, 100, 100);
  R->SetTabStop(true);
  std::vector<std::pair<Word, TShiftState>> Downs, Ups;
  std::u16string Typed;
  R->OnKeyDown = [&](TObject*, Word& K, TShiftState S) { Downs.push_back({K, S}); };
  R->OnKeyUp = [&](TObject*, Word& K, TShiftState S) { Ups.push_back({K, S}); };
  R->OnKeyPress = [&](TObject*, WideChar& C) { Typed += C; };
  GtTestActivate(Form->Handle());
  R->SetFocus();
  GtTestPump(10);
  HWND H = R->Handle();
  ASSERT_EQ(GetFocus(), H);
  GtTestKey(H, true, 'A', gmkShift, u'A');
  EXPECT_LT(GetKeyState('A'), 0);
  GtTestKey(H, false, 'A', gmkShift);
  EXPECT_GE(GetKeyState('A'), 0);
  GtTestKey(H, true, VK_F5, gmkCtrl);
  GtTestKey(H, false, VK_F5, gmkCtrl);
  ASSERT_EQ(Downs.size(), 2u);
  EXPECT_EQ(Downs[0].first, 'A');
  EXPECT_EQ(Downs[0].second, TShiftState{ssShift});
  EXPECT_EQ(Downs[1].first, VK_F5);
  EXPECT_EQ(Downs[1].second, TShiftState{ssCtrl});
  ASSERT_EQ(Ups.size(), 2u);
  EXPECT_EQ(Ups[0].first, 'A');
  EXPECT_EQ(Typed, u"A");
  // The key state is the program's own: let go of Ctrl so that the tests after
  // this one do not start with it held.
  GtTestKey(H, false, VK_CONTROL);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(UiTest, ArrowsAndTabGoToTheControlOnlyWhenItWantsThem) {
  TRecorder* A = AddRecorder(0, 0, 100, 100);
  TRecorder* B = AddRecorder(120, 0, 100, 100);
  A->SetTabStop(true);
  B->SetTabStop(true);
  std::vector<Word> Keys;
  A->OnKeyDown = [&](TObject*, Word& K, TShiftState) { Keys.push_back(K); };
  Integer Entered = 0;
  B->OnEnter = [&](TObject*) { ++Entered; };
  GtTestActivate(Form->Handle());
  A->SetFocus();
  GtTestPump(10);
  // Not wanted: the arrow moves the focus among the form's controls instead.
  GtTestKey(A->Handle(), true, VK_RIGHT);
  GtTestKey(A->Handle(), false, VK_RIGHT);
  EXPECT_TRUE(Keys.empty());
  EXPECT_EQ(GetFocus(), B->Handle());
  EXPECT_EQ(Entered, 1);
  EXPECT_EQ(Form->ActiveControl(), B);
  // Wanted: the control sees the arrow and keeps the focus; Tab still moves on.
  A->SetFocus();
  A->WantArrows = true;
  GtTestPump(10);
  GtTestKey(A->Handle(), true, VK_LEFT);
  EXPECT_EQ(Keys, std::vector<Word>{VK_LEFT});
  EXPECT_EQ(GetFocus(), A->Handle());
  GtTestKey(A->Handle(), true, VK_TAB);
  EXPECT_EQ(GetFocus(), B->Handle());
}

TEST_F(UiTest, KeyPreviewLetsTheFormSwallowKeys) {
  TRecorder* R = AddRecorder(0, 0, 100, 100);
  Integer ControlSaw = 0;
  R->OnKeyDown = [&](TObject*, Word&, TShiftState) { ++ControlSaw; };
  Form->SetKeyPreview(true);
  Form->OnKeyDown = [](TObject*, Word& K, TShiftState) {
    if (K == 'Q') K = 0;
  };
  GtTestActivate(Form->Handle());
  R->SetFocus();
  GtTestPump(10);
  GtTestKey(R->Handle(), true, 'Q');
  GtTestKey(R->Handle(), true, 'W');
  EXPECT_EQ(ControlSaw, 1);
}

TEST_F(UiTest, CursorOfTheControlUnderTheMouseAndScreenCursorOverride) {
  TRecorder* R = AddRecorder(0, 0, 100, 100);
  R->SetCursor(crHandPoint);
  GtTestPump(10);
  GtTestMouse(R->Handle(), gmaMove, gmbNone, 10, 10);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
  Screen->SetCursor(crHourGlass);
  GtTestMouse(R->Handle(), gmaMove, gmbNone, 11, 10);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHourGlass));
  Screen->SetCursor(crDefault);
  EXPECT_NE(Screen->Cursors(crHourGlass), Screen->Cursors(crDefault));
  // A registered number maps to its cursor; unknown numbers give the default.
  HCURSOR Mine = LoadCursor(nullptr, IDC_SIZEALL);
  Screen->SetCursors(1785, Mine);
  EXPECT_EQ(Screen->Cursors(1785), Mine);
  EXPECT_EQ(Screen->Cursors(4242), Screen->Cursors(crDefault));
}

// The pointer crossing the edge of a control while a button is held: the
// pressed control hears it at once, once for each crossing, and still gets
// every move; the toolkit's own late word after the release is not told again.
struct HeldPath {
  const char* Name;
  std::vector<TPoint> Held;  // form client points the pointer moves to with the button down
  const char* WhileHeld;      // what A and B heard by then
  const char* AfterRelease;   // and once the button is up where the path ended
  bool OtherTakesCapture = false;  // B takes the capture at the press on A
};

void PrintTo(const HeldPath& C, std::ostream* O) { *O << C.Name; }

class HeldCrossings : public UiTest, public ::testing::WithParamInterface<HeldPath> {};

TEST_P(HeldCrossings, ThePressedControlHearsThePointerLeaveOnce) {
  const HeldPath& C = GetParam();
  TRecorder* A = AddRecorder(10, 10, 100, 80);
  TRecorder* B = AddRecorder(150, 10, 100, 80);
  std::string Log;
  for (auto [R, Name] : {std::pair{A, "A"}, std::pair{B, "B"}}) {
    R->OnMouseEnter = [&Log, Name = std::string(Name)](TObject*) { Log += Name + "+ "; };
    R->OnMouseLeave = [&Log, Name = std::string(Name)](TObject*) { Log += Name + "- "; };
  }
  if (C.OtherTakesCapture) A->OnMouseDown = [B](TObject*, TMouseButton, TShiftState, Integer, Integer) {
    B->SetMouseCapture(true);
  };
  GtTestPump(10);
  const HWND F = Form->Handle();
  // Over the form first (at a point no path ends at: a move that does not
  // move is dropped), then over A, which hears the pointer come in.
  GtTestMouse(F, gmaMove, gmbNone, 127, 97);
  GtTestMouse(F, gmaMove, gmbNone, 60, 50);
  GtTestMouse(F, gmaPress, gmbLeft, 60, 50);
  for (const TPoint& P : C.Held) GtTestMouse(F, gmaMove, gmbNone, P.X, P.Y);
  EXPECT_EQ(Log, C.WhileHeld);
  if (!C.OtherTakesCapture) {
    // The moves went to the pressed control all along, outside it too.
    EXPECT_EQ(GetCapture(), A->Handle());
    ASSERT_FALSE(A->Mouse.empty());
    EXPECT_EQ(A->Mouse.back().Kind, "move");
    EXPECT_EQ(TPoint(A->Mouse.back().X, A->Mouse.back().Y), TPoint(C.Held.back().X - 10, C.Held.back().Y - 10));
  }
  GtTestMouse(F, gmaRelease, gmbLeft, C.Held.back().X, C.Held.back().Y);
  GtTestPump(10);
  EXPECT_EQ(Log, C.AfterRelease);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HeldCrossings,
    ::testing::Values(
        HeldPath{"onto_another_control", {{90, 50}, {160, 50}, {170, 50}}, "A+ A- ", "A+ A- B+ "},
        HeldPath{"onto_the_form", {{130, 50}, {135, 55}}, "A+ A- ", "A+ A- "},
        HeldPath{"out_of_the_form", {{-30, 50}}, "A+ A- ", "A+ A- "},
        HeldPath{"back_and_out_again", {{160, 50}, {60, 40}, {130, 50}}, "A+ A- A+ A- ", "A+ A- A+ A- "},
        HeldPath{"back_and_released_inside", {{160, 50}, {60, 40}}, "A+ A- A+ ", "A+ A- A+ "},
        // A control that takes the capture from afar has nothing to leave.
        HeldPath{"capture_taken_by_another", {{120, 50}, {160, 50}, {300, 50}}, "A+ ", "A+ A- ", true}),
    [](const ::testing::TestParamInfo<HeldPath>& I) { return std::string(I.param.Name); });

}  // namespace

}  // namespace test_input_tests
