// The keyboard among MDI children: the child that becomes active takes the
// keys, whichever way it became active (the active one closed or hid, a
// window-menu entry, restoring it from minimised too, a click on its title
// bar, the next-window command), and hands them to the control of its own
// that had them. Every route ends with the child shown, so that its control
// must have the keyboard.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/menus/menus.h"
#include "tests/platform/ui/mdi_test_util.h"
#include "tests/platform/ui/uitest.h"

namespace test_mdifocus {

class MdiFocus : public mdi_test::MdiFrameTest {
 public:
  using MdiFrameTest::Frame;
  struct TKid {
    TForm* Form = nullptr;
    TRecorder* View = nullptr;  // the child's focused control
    std::vector<Word> Heard;    // the keys its form previewed
  };

  void SetUp() override {
    MakeFrame();
    Frame->SetClientWidth(640);
    Frame->SetClientHeight(400);
    auto* Menu = new TMenuItem(Frame.get());
    Frame->SetWindowMenu(Menu);
    GtTestPump(20);
    GtTestActivate(Frame->Handle());
  }

  // A child side by side with the others, previewing the keys, its view focused.
  TKid& Add(const WideString& Caption) {
    TForm* F = AddChild(Caption);
    const Integer I = static_cast<Integer>(Kids.size()) - 1;
    F->SetBounds(I * 210, 0, 200, 150);
    auto Kid = std::make_unique<TKid>();
    Kid->Form = F;
    Kid->View = new TRecorder(F);
    Kid->View->SetBounds(0, 0, 120, 80);
    Kid->View->SetParent(F);
    F->SetKeyPreview(true);
    TKid* K = Kid.get();
    F->OnKeyDown = [K](TObject*, Word& Key, TShiftState) { K->Heard.push_back(Key); };
    GtTestPump(20);
    K->View->SetFocus();
    GtTestPump(20);
    All.push_back(std::move(Kid));
    return *K;
  }

  // Closed as a document window closes: freed.
  void CloseFreeing(TKid& K) {
    K.Form->OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
    for (auto& P : Kids)
      if (P.get() == K.Form) P.release();
    Kids.erase(std::remove(Kids.begin(), Kids.end(), nullptr), Kids.end());
    K.Form->Close();
    GtTestPump(50);
    K.Form = nullptr;
  }

  // A click half way down the caption, clear of its icon and buttons.
  void ClickTitle(TKid& K) {
    const HWND H = K.Form->Handle();
    TRect W;
    GetWindowRect(H, &W);
    TPoint Origin;
    ClientToScreen(H, &Origin);
    const Integer X = W.Left + 60 - Origin.X, Y = (W.Top - Origin.Y) / 2;
    GtTestMouse(H, gmaMove, gmbNone, X, Y);
    GtTestMouse(H, gmaPress, gmbLeft, X, Y);
    GtTestMouse(H, gmaRelease, gmbLeft, X, Y);
  }

  // Keypad + typed on the frame's window, where the keyboard is.
  void Type() {
    for (auto& K : All) K->Heard.clear();
    ASSERT_TRUE(GtTestKey(Frame->Handle(), true, VK_ADD));
    ASSERT_TRUE(GtTestKey(Frame->Handle(), false, VK_ADD));
    Application->ProcessMessages();
  }

  std::vector<std::unique_ptr<TKid>> All;
};

TEST_F(MdiFocus, TheChildThatBecomesActiveTakesTheKeys) {
  struct Case {
    const char* Name;
    Integer Children;
    bool MinimiseFirst;  // the first child, the one to come back, starts minimised
    std::function<void(MdiFocus&)> Step;
  };
  const Case Cases[] = {
      {"the active child closes", 2, false, [](MdiFocus& T) { T.CloseFreeing(*T.All[1]); }},
      {"two children close in turn", 3, false,
       [](MdiFocus& T) {
         T.CloseFreeing(*T.All[2]);
         T.CloseFreeing(*T.All[1]);
       }},
      {"the active child hides", 2, false, [](MdiFocus& T) { T.All[1]->Form->Hide(); }},
      {"a window-menu entry", 2, false,
       [](MdiFocus& T) {
         SendMessage(T.Frame->ClientHandle(), WM_MDIREFRESHMENU, 0, 0);
         SendMessage(T.Frame->Handle(), WM_COMMAND, IDM_FIRSTCHILD, 0);
       }},
      {"a click on its title bar", 2, false, [](MdiFocus& T) { T.ClickTitle(*T.All[0]); }},
      {"a click on the active child's own title bar", 1, false, [](MdiFocus& T) { T.ClickTitle(*T.All[0]); }},
      {"the next-window command", 2, false, [](MdiFocus& T) { T.Frame->Next(); }},
      {"the active child closes, leaving a minimised one that is then restored", 2, true,
       [](MdiFocus& T) {
         T.CloseFreeing(*T.All[1]);
         T.All[0]->Form->SetWindowState(wsNormal);
       }},
      {"a window-menu entry of a minimised child", 2, true,
       [](MdiFocus& T) {
         SendMessage(T.Frame->ClientHandle(), WM_MDIREFRESHMENU, 0, 0);
         SendMessage(T.Frame->Handle(), WM_COMMAND, IDM_FIRSTCHILD, 0);
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Kids.clear();
    All.clear();
    TKid& First = Add(u"First");
    if (C.MinimiseFirst) {
      First.Form->SetWindowState(wsMinimized);
      GtTestPump(20);
    }
    for (Integer I = 1; I < C.Children; ++I) Add(I == 1 ? u"Second" : u"Third");
    TKid& Last = *All.back();
    ASSERT_EQ(Frame->ActiveMDIChild(), Last.Form);
    Type();
    ASSERT_EQ(Last.Heard, std::vector<Word>{VK_ADD}) << "the child opened last hears the keys";

    C.Step(*this);
    GtTestPump(50);
    ASSERT_EQ(Frame->ActiveMDIChild(), First.Form);
    Type();
    EXPECT_EQ(First.Heard, std::vector<Word>{VK_ADD});
    for (size_t I = 1; I < All.size(); ++I) EXPECT_TRUE(All[I]->Heard.empty()) << "child " << I;
    // A minimised child shows no control: the keys are its window's.
    if (!IsIconic(First.Form->Handle())) {
      EXPECT_EQ(GetFocus(), First.View->Handle()) << "the keyboard goes back to the control that had it";
    }
  }
}

}  // namespace test_mdifocus
