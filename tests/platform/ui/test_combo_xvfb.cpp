// A choice from a combo box's list, made with a real click or the keys on a
// real X server under a window manager (run it with
// tests/platform/ui/xvfb_checks.sh), leaves the form's next click whole: the
// button beside the box hears it once. Without a display it skips.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>

#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "uitest.h"
#include "wm_test_util.h"

namespace test_combo_xvfb_tests {

// Runs an xdotool command in a child while this program goes on handling
// events, as it would while a person works the mouse; its exit code, -1 when
// it had to be ended.
int Xdotool(const std::string& Args) {
  const std::string Command = "xdotool " + Args;
  pid_t Pid = fork();
  if (Pid == 0) {
    execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (Pid < 0) return -1;
  int Status = 0;
  if (!GtTestPumpUntil([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, gt_test::kWaitMs)) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
    return -1;
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::string ClickAt(TPoint P) {
  return "mousemove " + std::to_string(P.X) + " " + std::to_string(P.Y) + " sleep 0.2 click 1";
}

using gt_test::ActiveXWindow;

enum TChooseBy { cbClick, cbKeys };
// A list-only box opens at a press anywhere on it, an editable one at a press
// on its arrow (as the scanner's dialog has it).
using TComboCase = std::tuple<TComboBoxStyle, TChooseBy>;

class XvfbComboChoice : public ::testing::TestWithParam<TComboCase> {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
    for (const char* Tool : {"xdotool", "xprop", "openbox"})
      if (!gt_test::HaveTool(Tool)) GTEST_SKIP() << "install " << Tool << " (scripts/install-deps.sh)";
    Wm = std::make_unique<gt_test::TXWindowManager>();
    ASSERT_TRUE(Wm->Ready);
  }
  void TearDown() override {
    Form.reset();
    Application->ProcessMessages();
    Wm.reset();
  }
  std::unique_ptr<gt_test::TXWindowManager> Wm;
  std::unique_ptr<TForm> Form;
};

TEST_P(XvfbComboChoice, NextClickOnAButtonClicksItOnce) {
  Form = std::make_unique<TForm>(nullptr);
  Form->SetBounds(200, 150, 360, 220);
  const auto [Style, By] = GetParam();
  auto* Combo = new TComboBox(Form.get());
  Combo->SetStyle(Style);
  Combo->SetParent(Form.get());
  Combo->SetBounds(20, 20, 200, 24);
  for (const char16_t* Item : {u"Gray", u"Color", u"Lineart"}) Combo->Items()->Add(Item);
  Combo->SetItemIndex(0);
  Integer Changes = 0, Clicks = 0;
  Combo->OnChange = [&](TObject*) { ++Changes; };
  auto* Button = new TButton(Form.get());
  Button->SetParent(Form.get());
  Button->SetBounds(20, 140, 90, 28);
  Button->SetCaption(u"Scan");
  Button->OnClick = [&](TObject*) { ++Clicks; };
  Form->Show();
  GtTestPump(300);
  const std::string FormId = std::to_string(GtTestNativeWindowId(Form->Handle()));
  gt_test::Shell("xdotool windowactivate " + FormId + " >/dev/null 2>&1");
  ASSERT_TRUE(GtTestPumpUntil([&] { return ActiveXWindow() == FormId; }, gt_test::kWaitMs));

  const TPoint Opener(Style == csDropDownList ? 100 : Combo->Width() - 8, 12);
  ASSERT_EQ(Xdotool(ClickAt(Combo->ClientToScreen(Opener))), 0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return Combo->DroppedDown(); }, gt_test::kWaitMs)) << "the list did not open";
  GtTestPump(200);
  if (By == cbClick) {
    TRect Item;
    ASSERT_TRUE(GtTestDropDownItemRect(Combo->Handle(), 1, Item));
    ASSERT_EQ(Xdotool(ClickAt(TPoint((Item.Left + Item.Right) / 2, (Item.Top + Item.Bottom) / 2))), 0);
  } else {
    ASSERT_EQ(Xdotool("key Down sleep 0.2 key Return"), 0);
  }
  ASSERT_TRUE(GtTestPumpUntil([&] { return !Combo->DroppedDown() && Changes > 0; }, gt_test::kWaitMs));
  EXPECT_EQ(Combo->ItemIndex(), 1);
  EXPECT_EQ(Combo->Text(), u"Color");
  GtTestPump(200);
  EXPECT_EQ(GetCapture(), nullptr) << "the box kept the capture it took at the press that opened its list";

  const TPoint OnButton = Button->ClientToScreen(TPoint(45, 14));
  ASSERT_EQ(Xdotool(ClickAt(OnButton)), 0);
  GtTestPumpUntil([&] { return Clicks > 0; }, 30000);
  GtTestPump(200);
  EXPECT_EQ(Clicks, 1) << "the first click on the button after the choice";
  EXPECT_FALSE(Combo->DroppedDown()) << "the click went to the box and opened its list again";
  ASSERT_EQ(Xdotool(ClickAt(OnButton)), 0);
  GtTestPumpUntil([&] { return Clicks > 1; }, 30000);
  GtTestPump(200);
  EXPECT_EQ(Clicks, 2);
  EXPECT_EQ(Changes, 1);
}

INSTANTIATE_TEST_SUITE_P(ListOrEditableByClickOrKeys, XvfbComboChoice,
                         ::testing::Combine(::testing::Values(csDropDownList, csDropDown),
                                            ::testing::Values(cbClick, cbKeys)),
                         [](const ::testing::TestParamInfo<TComboCase>& I) {
                           return std::string(std::get<0>(I.param) == csDropDownList ? "List" : "Editable") +
                                  (std::get<1>(I.param) == cbClick ? "Click" : "Keys");
                         });

}  // namespace test_combo_xvfb_tests
