// Modal forms and what runs inside them: a menu that a click or a key of a
// form shown modally opens, from inside the delivery of that input, takes
// the mouse and the keys (the keys typed into a focused native control too)
// until it closes, and the control takes the input again afterwards. On a
// real X server with a window manager (tests/platform/ui/xvfb_checks.sh) a
// modal form stays above the window it blocks whatever raises that one.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/itemviews/treeview.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/menus/menus.h"
#include "tests/platform/ui/itemview_test_util.h"
#include "tests/platform/ui/uitest.h"
#include "tests/platform/ui/wm_test_util.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace modality_tests {
namespace {

using gt_itemview_test::Mid;
using gt_uitest::SoonWhen;

// A key as the keyboard types it, with its character (0 for none).
void Press(HWND Wnd, WORD VK, WideChar Text = 0) {
  GtTestKey(Wnd, true, VK, 0, Text);
  GtTestKey(Wnd, false, VK, 0, Text);
}

// Once the menu tracks, gives it Input; the menu must then close by itself.
void WhileTracked(std::function<void()> Input) {
  SoonWhen([] { return GtTrackedMenuWindow() != nullptr; },
           [Input] {
             Input();
             SoonWhen([] { return GtTrackedMenu() == nullptr; }, [] {});
           });
}

struct TModalTree {
  TForm Dialog{nullptr};
  TTreeView* Tree = nullptr;
  TTreeNode* First = nullptr;
  TTreeNode* Second = nullptr;
  TPopupMenu Menu{nullptr};
  std::vector<std::string> Chosen;
  std::vector<WideChar> FormChars;  // the characters the form previews
  std::function<void()> OnPopup;  // gives the menu its input once it tracks

  TModalTree() {
    Dialog.SetBounds(120, 80, 320, 240);
    Tree = new TTreeView(&Dialog);
    Tree->SetBounds(0, 0, 300, 200);
    Tree->SetParent(&Dialog);
    First = Tree->Items()->Add(nullptr, u"first");
    Second = Tree->Items()->Add(nullptr, u"second");
    for (const char* Caption : {"&Open", "&Rename", "&Properties"}) {
      auto* I = new TMenuItem(&Menu);
      const std::string Name(Caption);
      I->SetCaption(WideString(Name.begin(), Name.end()));
      I->OnClick = [this, Name](TObject*) { Chosen.push_back(Name.substr(1)); };
      Menu.Items()->Add(I);
    }
    Menu.OnPopup = [this](TObject*) {
      if (OnPopup) OnPopup();
    };
    Tree->SetPopupMenu(&Menu);
    // As the slideshow dialog does: Escape's character cancels the form.
    Dialog.SetKeyPreview(true);
    Dialog.OnKeyPress = [this](TObject*, WideChar& K) {
      FormChars.push_back(K);
      if (K == 27) Dialog.SetModalResult(mrCancel);
    };
  }
  // A right-click on the node: the menu opens on the release, inside its
  // delivery, and this returns once it has closed.
  void RightClick(TTreeNode* Node) {
    const TPoint P = Mid(Node->DisplayRect(true));
    GtTestClick(Tree->Handle(), gmbRight, P.X, P.Y);
  }
};

class ModalUi : public UiTest {};

TEST_F(ModalUi, AMenuOpenedByInputOfAModalFormTakesTheKeysAndTheMouse) {
  TModalTree M;
  const HWND T = M.Tree->Handle();
  std::vector<TTreeNode*> Selected;
  bool Ran = false;
  TTimer Steps(nullptr);
  Steps.SetInterval(20);
  Steps.OnTimer = [&](TObject*) {
    auto* Active = dynamic_cast<TCustomForm*>(FindControl(GetActiveWindow()));
    if (Active != &M.Dialog || !M.Dialog.FormState().Contains(fsModal)) return;
    Steps.SetEnabled(false);
    Ran = true;
    M.Tree->SetFocus();
    GtTestPump(10);
    EXPECT_EQ(GetFocus(), T);

    // The keys go to the focused tree, a native control: the menu takes them.
    M.OnPopup = [T] { WhileTracked([T] {
        Press(T, VK_DOWN);
        Press(T, VK_DOWN);
        Press(T, VK_RETURN, u'\r');
      }); };
    M.RightClick(M.First);
    EXPECT_EQ(M.Chosen, (std::vector<std::string>{"Rename"}));

    // The mouse goes to the menu's own window.
    M.OnPopup = [] {
      WhileTracked([] {
        const HWND MW = GtTrackedMenuWindow();
        GtTestMouse(MW, gmaMove, gmbNone, 20, 10);
        GtTestMouse(MW, gmaPress, gmbLeft, 20, 10);
        GtTestMouse(MW, gmaRelease, gmbLeft, 20, 10);
      });
    };
    M.RightClick(M.First);
    EXPECT_EQ(M.Chosen, (std::vector<std::string>{"Rename", "Open"}));

    // Escape closes it with nothing chosen, its character with it, and the
    // tree takes the next click and key.
    M.OnPopup = [T] { WhileTracked([T] { Press(T, VK_ESCAPE, 27); }); };
    M.RightClick(M.First);
    GtTestPump(20);
    EXPECT_EQ(M.Chosen.size(), 2u);
    EXPECT_EQ(GtTrackedMenu(), nullptr);
    EXPECT_EQ(M.FormChars, std::vector<WideChar>{}) << "a character of the menu's keys reached the form";
    const TPoint P = Mid(M.Second->DisplayRect(true));
    GtTestClick(T, gmbLeft, P.X, P.Y);
    Selected.push_back(M.Tree->Selected());
    Press(T, VK_UP);
    Selected.push_back(M.Tree->Selected());
    if (M.Dialog.ModalResult() == mrNone) M.Dialog.SetModalResult(mrOk);
  };
  Steps.SetEnabled(true);
  EXPECT_EQ(M.Dialog.ShowModal(), mrOk);
  EXPECT_TRUE(Ran);
  EXPECT_EQ(Selected, (std::vector<TTreeNode*>{M.Second, M.First}));
}

using gt_test::ActiveXWindow;
using gt_test::Stacking;
using gt_test::SteadyTop;

TEST_F(ModalUi, XvfbAModalFormStaysAboveTheWindowItBlocksAndAnswersTheKeyboard) {
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
  ASSERT_TRUE(gt_test::HaveTool("xprop") && gt_test::HaveTool("xdotool") && gt_test::HaveTool("openbox"))
      << "scripts/install-deps.sh";
  gt_test::TXWindowManager Wm;
  ASSERT_TRUE(Wm.Ready);
  const HWND F = Form->Handle();
  const std::string FormId = std::to_string(GtTestNativeWindowId(F));
  GtTestPump(300);
  gt_test::Shell("xdotool windowactivate " + FormId + " >/dev/null 2>&1");
  ASSERT_TRUE(GtTestPumpUntil([&] { return ActiveXWindow() == FormId && GetActiveWindow() == F; }, gt_test::kWaitMs));

  TForm Dialog(nullptr);
  Dialog.SetBounds(60, 60, 240, 120);
  auto* Cancel = new TButton(&Dialog);
  Cancel->SetParent(&Dialog);
  Cancel->SetModalResult(mrCancel);
  Cancel->SetCancel(true);
  bool Ran = false;
  TTimer Steps(nullptr);
  Steps.SetInterval(50);
  Steps.OnTimer = [&](TObject*) {
    const std::string DialogId = std::to_string(GtTestNativeWindowId(Dialog.Handle()));
    if (!Dialog.FormState().Contains(fsModal) || ActiveXWindow() != DialogId) return;
    Steps.SetEnabled(false);
    Ran = true;
    EXPECT_EQ(SteadyTop(), DialogId);
    // What a second start handing a file over does to the main window.
    const UINT Keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    SetWindowPos(F, HWND_TOPMOST, 0, 0, 0, 0, Keep);
    SetWindowPos(F, HWND_NOTOPMOST, 0, 0, 0, 0, Keep);
    EXPECT_EQ(SteadyTop(), DialogId) << "the program's raise put the main window over the modal form";
    // Another client raises it.
    gt_test::Shell("xdotool windowraise " + FormId + " >/dev/null 2>&1");
    EXPECT_EQ(SteadyTop(), DialogId) << "another client's raise put the main window over the modal form";
    // Bringing the main window forward brings the modal form instead.
    SetForegroundWindow(F);
    EXPECT_EQ(SteadyTop(), DialogId);
    EXPECT_TRUE(GtTestPumpUntil([&] { return GetActiveWindow() == Dialog.Handle() && ActiveXWindow() == DialogId; },
                                gt_test::kWaitMs));
    // It answers a real key: Escape presses Cancel.
    gt_test::Shell("xdotool key Escape");
    if (!GtTestPumpUntil([&] { return Dialog.ModalResult() != mrNone; },
                         gt_test::kWaitMs)) Dialog.SetModalResult(mrAbort);
  };
  Steps.SetEnabled(true);
  EXPECT_EQ(Dialog.ShowModal(), mrCancel);
  EXPECT_TRUE(Ran) << "the modal form never became the active window";
}

}  // namespace
}  // namespace modality_tests
