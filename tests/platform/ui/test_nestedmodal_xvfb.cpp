// Modal forms inside modal forms on a real X server with a window manager
// (tests/platform/ui/xvfb_checks.sh): a form shown modally while another runs
// modally, from that one's loop or from a worker's synchronised call, stacks
// over it and takes the keyboard, even when it starts before the outer form
// was ever active, and stays over it whatever raises the outer one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/threads.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/platform/ui/uitest.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace test_nestedmodal_xvfb {
namespace {

std::string Id(HWND Wnd) { return std::to_string(GtTestNativeWindowId(Wnd)); }

using gt_test::ActiveXWindow;
using gt_test::Stacking;
using gt_test::SteadyTop;

// A worker that shows a form modally through the main thread as soon as it
// runs, as a file operation's worker asks its questions.
class TAsker : public TThread {
 public:
  explicit TAsker(std::function<void()> Ask) : TThread(true), FAsk(std::move(Ask)) {}

 protected:
  void Execute() override { Synchronize(FAsk); }

 private:
  std::function<void()> FAsk;
};

// A dialog of the given bounds with a Cancel button that Escape presses.
void MakeDialog(TForm& F, const WideString& Caption, Integer L, Integer T, Integer W, Integer H) {
  F.SetCaption(Caption);
  F.SetBorderStyle(bsDialog);
  F.SetBounds(L, T, W, H);
  auto* Cancel = new TButton(&F);
  Cancel->SetParent(&F);
  Cancel->SetCaption(u"Cancel");
  Cancel->SetBounds(10, 10, 75, 25);
  Cancel->SetModalResult(mrCancel);
  Cancel->SetCancel(true);
}

class NestedModal : public UiTest {
 protected:
  // The test form as the program's main form, under a window manager, the
  // active window with the keyboard.
  void StartActive() {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
    ASSERT_TRUE(gt_test::HaveTool("xprop") && gt_test::HaveTool("xdotool") && gt_test::HaveTool("openbox"))
        << "scripts/install-deps.sh";
    Wm = std::make_unique<gt_test::TXWindowManager>();
    ASSERT_TRUE(Wm->Ready);
    Application->SetMainForm(Form.get());
    GtTestPump(300);
    gt_test::Shell("xdotool windowactivate " + Id(Form->Handle()) + " >/dev/null 2>&1");
    ASSERT_TRUE(Active()) << Wm->Said();
  }
  bool Active() {
    const HWND F = Form->Handle();
    return GtTestPumpUntil([&] { return ActiveXWindow() == Id(F) && GetActiveWindow() == F; }, 10000);
  }
  // Delete asks a question that Return answers; Ctrl+O is logged by the
  // window that takes it. While the question shows, Tick runs every 50 ms
  // until it answers true. A question no key answers is closed after a
  // while, and the check fails.
  void AskOnDelete(std::vector<std::string>& Log, std::function<bool(TForm& Question)> Tick = nullptr) {
    Form->SetKeyPreview(true);
    Form->OnKeyDown = [&Log, Tick](TObject*, Word& Key, TShiftState Shift) {
      if (Key == 'O' && Shift.Contains(ssCtrl)) Log.push_back("form: ctrl+o");
      if (Key != VK_DELETE) return;
      TForm Question(nullptr);
      Question.SetCaption(u"Question");
      Question.SetBorderStyle(bsDialog);
      Question.SetBounds(300, 250, 240, 120);
      Question.SetKeyPreview(true);
      Question.OnKeyDown = [&](TObject*, Word& K, TShiftState S) {
        if (K == VK_RETURN) Question.SetModalResult(mrYes);
        if (K == 'O' && S.Contains(ssCtrl)) Log.push_back("question: ctrl+o");
      };
      TTimer Ticks(nullptr);
      Ticks.SetInterval(50);
      Ticks.OnTimer = [&](TObject*) {
        if (Tick(Question)) Ticks.SetEnabled(false);
      };
      Ticks.SetEnabled(bool(Tick));
      TTimer Stuck(nullptr);
      Stuck.SetInterval(8000);
      Stuck.OnTimer = [&](TObject*) { Question.SetModalResult(mrAbort); };
      Stuck.SetEnabled(true);
      const Integer Answer = Question.ShowModal();
      Log.push_back(Answer == mrYes ? "asked: yes" : "asked: " + std::to_string(Answer));
    };
  }
  // The window manager goes before the forms do, as it would at a session's end.
  void TearDown() override {
    Wm.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<gt_test::TXWindowManager> Wm;
};

TEST_F(NestedModal, XvfbAModalFormShownInsideAnotherIsOnTopAndActive) {
  StartActive();
  if (IsSkipped() || HasFatalFailure()) return;

  // The inner form starts as soon as the outer one's loop runs: the outer
  // form need not have become the active window yet, nor have been told its
  // own place above the main form.
  enum TFrom { fromOuterLoop, fromWorker };
  for (TFrom From : {fromOuterLoop, fromWorker}) {
    SCOPED_TRACE(From == fromOuterLoop ? "from the outer form's loop" : "from a worker's synchronised call");
    TForm Outer(nullptr), Inner(nullptr);
    MakeDialog(Outer, u"Outer", 200, 150, 420, 260);
    MakeDialog(Inner, u"Inner", 260, 200, 240, 120);
    bool Ran = false;
    Integer InnerResult = mrNone;
    auto ShowInner = [&] {
      InnerResult = Inner.ShowModal();
      Outer.SetModalResult(mrOk);
    };
    TTimer Steps(nullptr);
    Steps.SetInterval(50);
    Steps.OnTimer = [&](TObject*) {
      if (!Inner.FormState().Contains(fsModal) || !IsWindowVisible(Inner.Handle())) return;
      Steps.SetEnabled(false);
      Ran = true;
      const std::string InnerId = Id(Inner.Handle()), OuterId = Id(Outer.Handle());
      EXPECT_EQ(SteadyTop(), InnerId) << "the inner form is under the outer one";
      EXPECT_TRUE(GtTestPumpUntil([&] { return GetActiveWindow() == Inner.Handle() && ActiveXWindow() == InnerId; },
                                  gt_test::kWaitMs))
          << "the inner form never became the active window";
      // Another client raises the outer form; then the program brings it forward.
      gt_test::Shell("xdotool windowraise " + OuterId + " >/dev/null 2>&1");
      EXPECT_EQ(SteadyTop(), InnerId) << "a raise of the outer form put it over the inner one";
      SetForegroundWindow(Outer.Handle());
      EXPECT_EQ(SteadyTop(), InnerId) << "bringing the outer form forward put it over the inner one";
      EXPECT_TRUE(GtTestPumpUntil([&] { return GetActiveWindow() == Inner.Handle() && ActiveXWindow() == InnerId; },
                                  gt_test::kWaitMs));
      // It answers a real key: Escape presses its Cancel.
      gt_test::Shell("xdotool key Escape");
      if (!GtTestPumpUntil([&] { return Inner.ModalResult() != mrNone; },
                           gt_test::kWaitMs)) Inner.SetModalResult(mrAbort);
    };
    Steps.SetEnabled(true);
    TAsker Asker(ShowInner);
    if (From == fromOuterLoop) {
      Outer.OnShow = [&](TObject*) { gt_uitest::Soon(ShowInner); };
      EXPECT_EQ(Outer.ShowModal(), mrOk);
    } else {
      Asker.Start();
      EXPECT_EQ(Outer.ShowModal(), mrOk);
      Asker.WaitFor();
    }
    EXPECT_TRUE(Ran);
    EXPECT_EQ(InnerResult, mrCancel);
    GtTestPump(200);
  }
}

// Delete, Return and Ctrl+O typed at once: Delete's handler asks a question,
// Return answers it and Ctrl+O is for the window below once the question is
// gone. The display hands the keys over in a batch, some before the question
// shows, some as it closes; none may be lost. The toolkit dropped the keys
// that came for the window the question then blocked, and those that came
// for the question as it went; the question took the Ctrl+O that came in one
// batch with its Return; and the keys typed while the window manager handed
// the keyboard back went to no window of the program.
TEST_F(NestedModal, XvfbKeysTypedAtOnceAnswerTheQuestionAndReachTheWindowBelow) {
  StartActive();
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<std::string> Log;
  AskOnDelete(Log);
  for (int Round = 0; Round < 5; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    Log.clear();
    // The keys come while the program is busy: all of them wait on the
    // display, as when a person types ahead of a slow program.
    gt_test::Shell("xdotool key Delete Return ctrl+o");
    GtTestPumpUntil([&] { return Log.size() >= 2; }, 15000);
    GtTestPump(100);
    EXPECT_EQ(Log, (std::vector<std::string>{"asked: yes", "form: ctrl+o"}));
    ASSERT_TRUE(Active()) << Wm->Said();
  }
  Form->OnKeyDown = nullptr;
  Form->SetKeyPreview(false);
}

// A window manager that never acts on the program's request to activate a
// window: the question shown, and then the window below it once the question
// is answered, ask for the keyboard, and the display keeps it in the window
// below throughout, as when a busy window manager comes to the question only
// after it has gone. The toolkit counted the question active on its own
// request, lost track of the keyboard when the question went, and then
// counted no window active: the program took itself for one in the
// background while it had the keyboard.
TEST_F(NestedModal, XvfbTheWindowBelowAQuestionTheWindowManagerNeverActivatedIsActiveAgain) {
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
  ASSERT_TRUE(gt_test::HaveTool("xprop") && gt_test::HaveTool("xdotool")) << "scripts/install-deps.sh";
  // Activation requests announced as understood, with nothing that acts on them.
  gt_test::TActivationAnnounced Announced;
  ASSERT_TRUE(Announced.Ok);
  ASSERT_TRUE(gt_test::MainFormWithKeyboard(Form.get()));
  std::vector<std::string> Log;
  // The question is answered once the program counts it active.
  AskOnDelete(Log, [](TForm& Question) {
    if (GetActiveWindow() != Question.Handle()) return false;
    gt_test::Shell("xdotool key Return");
    return true;
  });
  gt_test::Shell("xdotool key Delete");
  ASSERT_TRUE(GtTestPumpUntil([&] { return !Log.empty(); }, 10000));
  // Longer than the toolkit waits for the keyboard to come back to one of its windows.
  GtTestPump(500);
  gt_test::Shell("xdotool key ctrl+o");
  GtTestPumpUntil([&] { return Log.size() >= 2; }, gt_test::kWaitMs);
  EXPECT_EQ(Log, (std::vector<std::string>{"asked: yes", "form: ctrl+o"}));
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
  Form->OnKeyDown = nullptr;
  Form->SetKeyPreview(false);
}

}  // namespace
}  // namespace test_nestedmodal_xvfb
