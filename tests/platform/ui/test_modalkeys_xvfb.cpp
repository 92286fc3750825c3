// The keys held for a modal window that has not got the keyboard yet, on a
// real X server (tests/platform/ui/xvfb_checks.sh): held for a while only.
// A window manager may never show or activate the window; the keys typed for
// it then go where the display sends them, as they would without the hold,
// instead of waiting for good and reaching whatever has the keyboard once the
// window has gone.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ui/stdctrls/extctrls.h"
#include "tests/platform/ui/uitest.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace test_modalkeys_xvfb {
namespace {

// A window manager that takes every request to show or activate a window
// and never acts on one, for as long as the object lives: the windows shown
// before it came stay, and the program's later ones never get on the screen
// nor the keyboard. It is a client that asks the display for those requests
// and then waits.
class TRefusingWindowManager {
 public:
  TRefusingWindowManager() {
    int Out[2];
    if (pipe(Out) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(Out[1], STDOUT_FILENO);
      close(Out[0]);
      execlp("python3", "python3", "-c", kScript, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(Out[1]);
    if (FPid > 0) {
      char Said[6] = {};
      Ready = read(Out[0], Said, 5) == 5 && std::string(Said) == "ready";
    }
    close(Out[0]);
  }
  ~TRefusingWindowManager() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  TRefusingWindowManager(const TRefusingWindowManager&) = delete;
  TRefusingWindowManager& operator=(const TRefusingWindowManager&) = delete;
  bool Ready = false;

 private:
  // SubstructureRedirectMask on the root window, through the X library.
  static constexpr const char* kScript =
      "import ctypes, sys, time\n"
      "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
      "x.XOpenDisplay.restype = ctypes.c_void_p\n"
      "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
      "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
      "x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]\n"
      "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
      "d = x.XOpenDisplay(None)\n"
      "if not d: sys.exit(1)\n"
      "x.XSelectInput(d, x.XDefaultRootWindow(d), 1 << 20)\n"
      "x.XSync(d, 0)\n"
      "sys.stdout.write('ready'); sys.stdout.flush()\n"
      "time.sleep(600)\n";
  pid_t FPid = -1;
};

class ModalKeys : public UiTest {
 protected:
  void SetUp() override {
    if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
    if (!gt_test::HaveTool("xprop") || !gt_test::HaveTool("xdotool")) GTEST_SKIP() << "scripts/install-deps.sh";
    UiTest::SetUp();
  }
};

// A window manager that never shows the dialog the program opens, nor gives
// it the keyboard: "a", typed for the dialog, comes to the window below,
// which the dialog blocks. After a while it goes there (and the toolkit drops
// it, as it drops any key for a blocked window); held on, it reached the
// window below once the dialog had gone, seconds later. A key typed then
// reaches the window at once.
TEST_F(ModalKeys, XvfbKeysForADialogThatNeverGetsTheKeyboardAreHeldForAWhileOnly) {
  if (!gt_test::HaveTool("python3")) GTEST_SKIP() << "scripts/install-deps.sh";
  gt_test::TActivationAnnounced Announced;
  ASSERT_TRUE(Announced.Ok);
  ASSERT_TRUE(gt_test::MainFormWithKeyboard(Form.get()));
  TRefusingWindowManager Wm;
  ASSERT_TRUE(Wm.Ready);
  std::vector<std::string> Log;
  auto Note = [&Log](const char* Who) {
    return [&Log, Who](TObject*, Word& Key, TShiftState) {
      if (Key >= 'A' && Key <= 'Z') Log.push_back(std::string(Who) + ": " + char(Key - 'A' + 'a'));
    };
  };
  Form->SetKeyPreview(true);
  Form->OnKeyDown = Note("form");
  TForm Dialog(nullptr);
  Dialog.SetCaption(u"Dialog");
  Dialog.SetBounds(300, 250, 240, 120);
  Dialog.SetKeyPreview(true);
  Dialog.OnKeyDown = Note("dialog");
  // Longer than the keys are held; then the dialog goes.
  constexpr Integer Shows = 8000;
  bool Typed = false;
  TTimer Steps(nullptr);
  Steps.SetInterval(50);
  Steps.OnTimer = [&](TObject*) {
    if (!IsWindowVisible(Dialog.Handle())) return;
    Steps.SetEnabled(false);
    Typed = gt_test::Shell("xdotool key a") == 0;
  };
  Steps.SetEnabled(true);
  TTimer Ends(nullptr);
  Ends.SetInterval(Shows);
  Ends.OnTimer = [&](TObject*) { Dialog.SetModalResult(mrCancel); };
  Ends.SetEnabled(true);
  EXPECT_EQ(Dialog.ShowModal(), mrCancel);
  Ends.SetEnabled(false);
  ASSERT_TRUE(Typed);
  GtTestPump(500);
  gt_test::Shell("xdotool key b");
  GtTestPumpUntil([&] { return !Log.empty() && Log.back() == "form: b"; }, 5000);
  GtTestPump(100);
  EXPECT_EQ(Log, (std::vector<std::string>{"form: b"}));
  Form->OnKeyDown = nullptr;
  Form->SetKeyPreview(false);
}

}  // namespace
}  // namespace test_modalkeys_xvfb
