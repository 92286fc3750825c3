// Modal forms inside modal forms on a real X server with a window manager
// (tests/platform/ui/xvfb_checks.sh): a form shown modally while another runs
// modally, from that one's loop or from a worker's synchronised call, stacks
// over it and takes the keyboard, even when it starts before the outer form
// was ever active, and stays over it whatever raises the outer one.
#include <string>
#include <vector>

#include "platform/base/threads.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/platform/ui/uitest.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/process.h"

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

class NestedModal : public UiTest {};

TEST_F(NestedModal, XvfbAModalFormShownInsideAnotherIsOnTopAndActive) {
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
  ASSERT_TRUE(gt_test::HaveTool("xprop") && gt_test::HaveTool("xdotool") && gt_test::HaveTool("openbox"))
      << "scripts/install-deps.sh";
  gt_test::TXWindowManager Wm;
  ASSERT_TRUE(Wm.Ready);
  Application->SetMainForm(Form.get());
  const HWND F = Form->Handle();
  GtTestPump(300);
  gt_test::Shell("xdotool windowactivate " + Id(F) + " >/dev/null 2>&1");
  ASSERT_TRUE(GtTestPumpUntil([&] { return ActiveXWindow() == Id(F) && GetActiveWindow() == F; }, 10000));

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
                                  10000))
          << "the inner form never became the active window";
      // Another client raises the outer form; then the program brings it forward.
      gt_test::Shell("xdotool windowraise " + OuterId + " >/dev/null 2>&1");
      EXPECT_EQ(SteadyTop(), InnerId) << "a raise of the outer form put it over the inner one";
      SetForegroundWindow(Outer.Handle());
      EXPECT_EQ(SteadyTop(), InnerId) << "bringing the outer form forward put it over the inner one";
      EXPECT_TRUE(GtTestPumpUntil([&] { return GetActiveWindow() == Inner.Handle() && ActiveXWindow() == InnerId; },
                                  10000));
      // It answers a real key: Escape presses its Cancel.
      gt_test::Shell("xdotool key Escape");
      if (!GtTestPumpUntil([&] { return Inner.ModalResult() != mrNone; }, 10000)) Inner.SetModalResult(mrAbort);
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

}  // namespace
}  // namespace test_nestedmodal_xvfb
