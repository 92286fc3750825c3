// When forms hear OnActivate and OnDeactivate: moving between the program's
// forms tells both; a window that is no form of the program, and a modal
// form's own message boxes and modal sub-forms, take the activation and
// give it back without the form beneath hearing of it, so that set-up done
// on activation does not run again when such a sub-window closes.
#include <string>
#include <vector>

#include "platform/ui/dialogs/dialogs.h"
#include "tests/platform/ui/uitest.h"

namespace test_activation_tests {

namespace {

class ActivationUi : public UiTest {
 protected:
  // Notes "<name>+" and "<name>-" in Log for the form's two events.
  void Watch(TForm* F, const std::string& Name) {
    F->OnActivate = [this, Name](TObject*) { Log.push_back(Name + "+"); };
    F->OnDeactivate = [this, Name](TObject*) { Log.push_back(Name + "-"); };
  }
  bool Activate(HWND Wnd) {
    const bool Done = GtTestActivate(Wnd);
    GtTestPump(20);
    return Done;
  }
  std::vector<std::string> Log;
};

// A top-level window of the layer that is not a form (a file or colour
// dialog, a window of a library).
class TOtherWindow : public TCustomControl {
 public:
  TOtherWindow() : TCustomControl(nullptr) {}
  void Appear() {
    HandleNeeded();
    ShowWindow(Handle(), SW_SHOW);
    GtTestPump(20);
  }
  void Vanish() { ShowWindow(Handle(), SW_HIDE); }

 protected:
  void CreateParams(TCreateParams& P) override {
    TCustomControl::CreateParams(P);
    P.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    P.WndParent = nullptr;
  }
};

TEST_F(ActivationUi, MovingBetweenFormsTellsBothAndOtherWindowsTellNeither) {
  TForm Second(nullptr);
  Second.SetBounds(400, 40, 200, 100);
  Second.Show();
  ASSERT_TRUE(Activate(Form->Handle()));
  Watch(Form.get(), "A");
  Watch(&Second, "B");
  ASSERT_TRUE(Activate(Second.Handle()));
  EXPECT_EQ(Log, (std::vector<std::string>{"A-", "B+"}));
  ASSERT_TRUE(Activate(Form->Handle()));
  EXPECT_EQ(Log, (std::vector<std::string>{"A-", "B+", "B-", "A+"}));
  EXPECT_TRUE(Form->Active());
  EXPECT_EQ(Screen->ActiveCustomForm(), Form.get());
  // Another window takes the activation and hands it back: the form stays
  // the program's active form throughout.
  Log.clear();
  TOtherWindow Other;
  Other.SetBounds(100, 300, 200, 100);
  Other.Appear();
  ASSERT_TRUE(Activate(Other.Handle()));
  ASSERT_TRUE(Activate(Form->Handle()));
  EXPECT_TRUE(Log.empty()) << Log.front();
  EXPECT_TRUE(Form->Active());
  // A form after the other window: that is a move between forms.
  ASSERT_TRUE(Activate(Other.Handle()));
  ASSERT_TRUE(Activate(Second.Handle()));
  EXPECT_EQ(Log, (std::vector<std::string>{"A-", "B+"}));
  Form->OnActivate = Form->OnDeactivate = nullptr;
}

// A modal dialog opens a message box, then a window that is not a form, as
// the file, colour and printer dialogs are: each closes, and the dialog has
// heard OnActivate once, when it was shown, and OnDeactivate once, when it
// closed; the form beneath hears nothing of the dialog.
TEST_F(ActivationUi, AModalDialogsOwnSubWindowsDoNotActivateItAgain) {
  ASSERT_TRUE(Activate(Form->Handle()));
  Watch(Form.get(), "main");
  TForm Dialog(nullptr);
  Dialog.SetBounds(100, 100, 300, 200);
  Watch(&Dialog, "dialog");
  TOtherWindow Other;
  Other.SetBounds(150, 150, 200, 100);
  std::vector<std::string> Steps;
  int Activations = 0;
  Dialog.OnActivate = [&](TObject*) {
    Log.push_back("dialog+");
    if (++Activations > 1) return;
    // What the user does in the dialog, one step after another.
    PostMessage(Dialog.Handle(), WM_USER + 1, 0, 0);
  };
  TForm* Box = nullptr;
  const TWndMethod Proc = Dialog.WindowProc;
  Dialog.WindowProc = [&](TMessage& M) {
    if (M.Msg == WM_USER + 1) {
      // A message box of the dialog's own, answered at once.
      std::unique_ptr<TForm> F(CreateMessageDialog(u"Sure?", mtConfirmation, TMsgDlgButtons{mbOK}));
      Box = F.get();
      F->OnActivate = [&](TObject*) {
        Steps.push_back("box shown");
        F->SetModalResult(mrOk);
      };
      F->ShowModal();
      Box = nullptr;
      Steps.push_back("box closed");
      GtTestPump(30);
      // A window that is not a form takes the activation and gives it back.
      Other.Appear();
      if (Activate(Other.Handle())) Steps.push_back("other active");
      Other.Vanish();
      Activate(Dialog.Handle());
      Steps.push_back("back");
      Dialog.SetModalResult(mrOk);
      return;
    }
    Proc(M);
  };
  EXPECT_EQ(Dialog.ShowModal(), mrOk);
  GtTestPump(30);
  EXPECT_EQ(Steps, (std::vector<std::string>{"box shown", "box closed", "other active", "back"}));
  EXPECT_EQ(Log, (std::vector<std::string>{"dialog+", "dialog-"}));
  EXPECT_EQ(Activations, 1);
  EXPECT_EQ(Box, nullptr);
  Form->OnActivate = Form->OnDeactivate = nullptr;
  // The dialog's end still sends it messages: its handlers must not reach
  // the locals made after it.
  Dialog.WindowProc = Proc;
  Dialog.OnActivate = nullptr;
}

// A form shown and hidden again at once (the progress form of a short file
// operation) can have the window system's note that it was activated read
// only after it hid. A hidden form takes no activation: the dialog it was
// shown over stays the focused form and hears OnActivate once.
TEST_F(ActivationUi, AnActivationReadAfterASubFormHidDoesNotActivateTheDialogAgain) {
  ASSERT_TRUE(Activate(Form->Handle()));
  TForm Dialog(nullptr);
  Dialog.SetBounds(100, 100, 300, 200);
  Watch(&Dialog, "dialog");
  TForm Progress(nullptr);
  Progress.SetBounds(150, 150, 200, 100);
  Watch(&Progress, "progress");
  TCustomForm* Focused = nullptr;
  TCustomForm* Active = nullptr;
  bool Done = false;
  const TWndMethod Proc = Dialog.WindowProc;
  Dialog.WindowProc = [&](TMessage& M) {
    if (M.Msg == WM_USER + 1) {
      Progress.Show();
      Progress.Hide();
      GtTestPump(50);
      Focused = Screen->FocusedForm();
      Active = Screen->ActiveCustomForm();
      Done = true;
      Dialog.SetModalResult(mrOk);
      return;
    }
    Proc(M);
  };
  Dialog.OnShow = [&](TObject*) { PostMessage(Dialog.Handle(), WM_USER + 1, 0, 0); };
  EXPECT_EQ(Dialog.ShowModal(), mrOk);
  EXPECT_TRUE(Done);
  EXPECT_EQ(Focused, &Dialog);
  EXPECT_EQ(Active, &Dialog);
  EXPECT_EQ(Log, (std::vector<std::string>{"dialog+", "dialog-"}));
  Dialog.WindowProc = Proc;
  Dialog.OnShow = nullptr;
}

}  // namespace

}  // namespace test_activation_tests
