// Keys around the popup menu loop: keys typed ahead of the key that closes a
// menu reach the focused control, a custom one or a native edit box, and the
// closing key's own character does not; Shift+F10 asks for the context menu
// as the Menu key does, whatever control has the focus.
#include <string>
#include <vector>

#include "platform/ui/menus/menus.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "uitest.h"

namespace test_menukeys {
namespace {

using gt_uitest::Soon;

// A key as typed (a key without a virtual key is known by its character
// alone, as letters of other scripts are).
using TTyped = TGtTypedKey;
constexpr auto Type = GtTestType;

class MenuKeys : public UiTest {
 protected:
  // The focused control of a case: a custom control or a native edit box,
  // with the characters its window procedure received.
  TWinControl* AddControl(bool Native) {
    TWinControl* C;
    if (Native) {
      Edit = new TEdit(Form.get());
      Edit->OnKeyPress = [this](TObject*, WideChar& Ch) { Typed += Ch; };
      C = Edit;
    } else {
      auto* R = new TRecorder(Form.get());
      R->OnKeyPress = [this](TObject*, WideChar& Ch) { Typed += Ch; };
      C = R;
    }
    C->SetParent(Form.get());
    C->SetBounds(10, 10, 150, 24);
    C->SetTabStop(true);
    return C;
  }
  void Focus(TWinControl* C) {
    GtTestActivate(Form->Handle());
    C->SetFocus();
    GtTestPump(10);
    ASSERT_EQ(GetFocus(), C->Handle());
  }
  TEdit* Edit = nullptr;
  std::u16string Typed;
};

// While the menu tracks, the key that closes it and the keys after it are
// queued for the focused control at once, as a quick typist's keys arrive.
TEST_F(MenuKeys, KeysTypedAheadOfTheKeyThatClosesAMenuReachTheFocusedControl) {
  struct Case {
    const char* Name;
    std::vector<TTyped> Keys;
    BOOL Chosen;
    std::u16string Typed;
    WORD Shortcut;  // the key the application's shortcuts must see, or 0
  };
  const Case Cases[] = {
      {"Escape", {{VK_ESCAPE, 27}, {'A', u'a'}, {'B', u'b'}}, 0, u"ab", 0},
      {"Enter on an entry", {{VK_DOWN}, {VK_RETURN, 13}, {'A', u'a'}, {'B', u'b'}}, 10, u"ab", 0},
      {"letters known by their character alone", {{VK_ESCAPE, 27}, {0, u'ж'}, {0, u'э'}}, 0, u"жэ", 0},
      {"a shortcut", {{VK_ESCAPE, 27}, {'O', 0, gmkCtrl}}, 0, u"", 'O'},
  };
  std::u16string Preview;  // the characters the form saw first (its key preview)
  Form->SetKeyPreview(true);
  Form->OnKeyPress = [&](TObject*, WideChar& C) { Preview += C; };
  std::vector<WPARAM> AppKeys;
  const Integer Hook = Application->HookMainWindow([&](TMessage& M) {
    if (M.Msg == CM_APPKEYDOWN && M.WParam != VK_CONTROL && GetKeyState(VK_CONTROL) < 0) AppKeys.push_back(M.WParam);
    return false;
  });
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, 10, u"&Open");
  AppendMenuW(M, MF_STRING, 20, u"&Print");
  for (const Case& C : Cases) {
    for (bool Native : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Native ? ", edit box" : ", custom control"));
      Typed.clear();
      Preview.clear();
      AppKeys.clear();
      TWinControl* Control = AddControl(Native);
      Focus(Control);
      const HWND F = Form->Handle();
      const std::vector<TTyped> Keys = C.Keys;
      Soon([F, Keys] { Type(F, Keys); });
      EXPECT_EQ(TrackPopupMenu(M, TPM_RETURNCMD, 100, 100, 0, F, nullptr), C.Chosen);
      GtTestPump(30);
      EXPECT_EQ(Typed, C.Typed);
      EXPECT_EQ(Preview, C.Typed);
      if (Native) {
        EXPECT_EQ(Edit->Text(), C.Typed);
      }
      EXPECT_EQ(AppKeys, C.Shortcut ? std::vector<WPARAM>{C.Shortcut} : std::vector<WPARAM>{});
      delete Control;
      Edit = nullptr;
    }
  }
  DestroyMenu(M);
  Application->UnhookMainWindow(Hook);
}

// A control that shows a popup menu, a custom one or a native edit box; the
// menu bar of the window hears of F10 (WM_SYSCOMMAND with SC_KEYMENU).
TEST_F(MenuKeys, ShiftF10OpensTheContextMenuOfTheFocusedControlOnce) {
  Integer KeyMenus = 0;
  TWndMethod Own = Form->WindowProc;
  Form->WindowProc = [&, Own](TMessage& M) {
    if (M.Msg == WM_SYSCOMMAND && (M.WParam & 0xFFF0) == SC_KEYMENU) ++KeyMenus;
    Own(M);
  };
  TPopupMenu P(Form.get());
  auto* Item = new TMenuItem(&P);
  Item->SetCaption(u"One");
  P.Items()->Add(Item);
  Integer Shown = 0;
  P.OnPopup = [&](TObject*) {
    ++Shown;
    const HWND F = Form->Handle();
    Soon([F] { Type(F, {{VK_ESCAPE, 27}}); });
  };
  for (bool Native : {false, true}) {
    SCOPED_TRACE(Native ? "edit box" : "custom control");
    Shown = KeyMenus = 0;
    TWinControl* Control = AddControl(Native);
    Control->SetPopupMenu(&P);
    Focus(Control);
    const HWND H = Control->Handle();
    // Shift goes up before F10, as it often does.
    GtTestKey(H, true, VK_SHIFT, gmkShift);
    GtTestKey(H, true, VK_F10, gmkShift);
    GtTestKey(H, false, VK_SHIFT);
    GtTestKey(H, false, VK_F10);
    GtTestPump(30);
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(P.PopupComponent(), Control);
    EXPECT_EQ(KeyMenus, 0);
    EXPECT_EQ(Typed, u"");
    // F10 alone still belongs to the menu bar.
    GtTestKey(H, true, VK_F10);
    GtTestKey(H, false, VK_F10);
    GtTestPump(10);
    EXPECT_EQ(Shown, 1);
    if (!Native) {
      EXPECT_EQ(KeyMenus, 1);
    }
    Control->SetPopupMenu(nullptr);
    delete Control;
    Edit = nullptr;
  }
  Form->WindowProc = Own;
}

// Alt or F10 closes a context menu; its release is the menu's too: the
// window under the menu, which never saw the press, does not open its menu
// bar, whether the release comes at once or after the menu has gone. Alt
// pressed and released on the window itself still opens it.
TEST_F(MenuKeys, AltOrF10ClosingAMenuLeavesTheMenuBarAlone) {
  Integer KeyMenus = 0;
  TWndMethod Own = Form->WindowProc;
  Form->WindowProc = [&](TMessage& M) {
    if (M.Msg == WM_SYSCOMMAND && (M.WParam & 0xFFF0) == SC_KEYMENU) ++KeyMenus;
    Own(M);
  };
  HMENU Menu = CreatePopupMenu();
  AppendMenuW(Menu, MF_STRING, 10, u"&Open");
  TWinControl* Control = AddControl(false);
  Focus(Control);
  const HWND F = Form->Handle(), C = Control->Handle();
  for (WORD Key : {WORD(VK_MENU), WORD(VK_F10)}) {
    for (bool Later : {false, true}) {
      SCOPED_TRACE(std::string(Key == VK_MENU ? "Alt" : "F10") + (Later ? ", released later" : ", released at once"));
      KeyMenus = 0;
      const Cardinal Mods = Key == VK_MENU ? Cardinal(gmkAlt) : 0u;
      Soon([C, Key, Mods, Later] {
        GtTestKey(C, true, Key, Mods);
        if (!Later) GtTestKey(C, false, Key);
      });
      EXPECT_EQ(TrackPopupMenu(Menu, TPM_RETURNCMD, 100, 100, 0, F, nullptr), 0);
      if (Later) GtTestKey(C, false, Key);
      GtTestPump(30);
      EXPECT_EQ(KeyMenus, 0);
    }
  }
  GtTestKey(C, true, VK_MENU, gmkAlt);
  GtTestKey(C, false, VK_MENU);
  GtTestPump(30);
  EXPECT_EQ(KeyMenus, 1) << "Alt alone on the window opens its menu bar";
  delete Control;
  DestroyMenu(Menu);
  Form->WindowProc = Own;
}

// Alt+F4 that reaches the program, from a focused control or the form
// itself, closes the window as the system's Close does; F4 alone and Alt
// alone do not.
TEST_F(MenuKeys, AltF4ThatReachesTheProgramClosesTheWindow) {
  Integer Closes = 0;
  Form->OnCloseQuery = [&](TObject*, bool& CanClose) {
    ++Closes;
    CanClose = false;
  };
  TWinControl* Control = AddControl(false);
  Focus(Control);
  for (HWND To : {Control->Handle(), Form->Handle()}) {
    SCOPED_TRACE(To == Form->Handle() ? "the form" : "a control");
    Closes = 0;
    GtTestKey(To, true, VK_F4);
    GtTestKey(To, false, VK_F4);
    GtTestKey(To, true, VK_MENU, gmkAlt);
    GtTestKey(To, false, VK_MENU);
    GtTestPump(30);
    EXPECT_EQ(Closes, 0);
    GtTestKey(To, true, VK_MENU, gmkAlt);
    GtTestKey(To, true, VK_F4, gmkAlt);
    GtTestKey(To, false, VK_F4, gmkAlt);
    GtTestKey(To, false, VK_MENU);
    GtTestPump(30);
    EXPECT_EQ(Closes, 1);
  }
  Form->OnCloseQuery = nullptr;
  delete Control;
}

}  // namespace
}  // namespace test_menukeys
