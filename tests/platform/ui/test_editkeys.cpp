// Keys typed into a native edit box pass its form's and its own key
// handlers first: a character a handler changes is typed as changed, one it
// takes (or turns into a character an edit box does not insert) is not, and
// the key still does what it does in the box (Ctrl+A selects the text),
// unless the box acts on its character (Backspace, Ctrl+X, Ctrl+V, Ctrl+Z,
// Return in a box of several lines): then the character a handler leaves
// decides, and one it took does nothing.
#include <string>
#include <vector>

#include "platform/ui/stdctrls/stdctrls.h"
#include "uitest.h"

namespace test_editkeys {
namespace {

using TTyped = TGtTypedKey;

// Digits, backspace and tab pass; any other character becomes a line feed.
void NumberKey(TObject*, WideChar& Key) {
  if ((Key < u'0' || Key > u'9') && Key != 8 && Key != 9) Key = 10;
}
void TakeNonDigits(TObject*, WideChar& Key) {
  if ((Key < u'0' || Key > u'9') && Key != 8 && Key != 9) Key = 0;
}
void Upper(TObject*, WideChar& Key) {
  if (Key >= u'a' && Key <= u'z') Key = static_cast<WideChar>(Key - 32);
}

class EditKeys : public UiTest {};

TEST_F(EditKeys, TheEditBoxTypesTheCharactersItsKeyHandlersLeave) {
  const std::vector<TTyped> Mixed = {{'1', u'1'}, {'2', u'2'}, {'A', u'a'}, {'B', u'b'}, {0xBD, u'-'}, {'3', u'3'}};
  struct Case {
    const char* Name;
    bool Preview;  // the form's handler, seeing the keys first; else the box's own
    TKeyPressEvent Handler;
    std::vector<TTyped> Keys;
    std::u16string Text;
  };
  const Case Cases[] = {
      {"a line feed for letters, in the box's handler", false, NumberKey, Mixed, u"123"},
      {"a line feed for letters, in the form's handler", true, NumberKey, Mixed, u"123"},
      {"letters taken", false, TakeNonDigits, Mixed, u"123"},
      {"letters changed", true, Upper, {{'A', u'a'}, {'1', u'1'}, {'B', u'b'}}, u"A1B"},
      {"Ctrl+A selects what the next digit replaces", false, TakeNonDigits,
       {{'1', u'1'}, {'2', u'2'}, {'A', 1, gmkCtrl}, {'7', u'7'}}, u"7"},
      {"backspace passes", true, NumberKey, {{'1', u'1'}, {'2', u'2'}, {VK_BACK, 8}, {'4', u'4'}}, u"14"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* E = new TEdit(Form.get());
    E->SetParent(Form.get());
    E->SetBounds(10, 10, 150, 24);
    Form->SetKeyPreview(C.Preview);
    Form->OnKeyPress = C.Preview ? C.Handler : TKeyPressEvent();
    if (!C.Preview) E->OnKeyPress = C.Handler;
    std::u16string Seen;  // what the form's handler saw, each key once
    if (C.Preview)
      Form->OnKeyPress = [&, H = C.Handler](TObject* S, WideChar& K) {
        Seen += K;
        H(S, K);
      };
    GtTestActivate(Form->Handle());
    E->SetFocus();
    GtTestPump(10);
    ASSERT_EQ(GetFocus(), E->Handle());
    GtTestType(E->Handle(), C.Keys);
    GtTestPump(10);
    EXPECT_EQ(E->Text(), C.Text);
    if (C.Preview) {
      std::u16string Typed;
      for (const TTyped& K : C.Keys) Typed += K.Char;
      EXPECT_EQ(Seen, Typed);
    }
    Form->OnKeyPress = nullptr;
    delete E;
  }
}

// A box entered from the keyboard or by the program holds its text selected,
// so what is typed replaces it; a click places the caret, and a window coming
// back to the front leaves the box as it was.
TEST_F(EditKeys, ABoxTakingTheFocusSelectsItsTextUnlessClickedOrReactivated) {
  enum class Entry { Program, Tab, Click, Reactivated };
  struct Case {
    const char* Name;
    Entry How;
    std::u16string Text;  // after "x" is typed
  };
  const Case Cases[] = {
      {"focused by the program", Entry::Program, u"x"},
      {"reached with Tab", Entry::Tab, u"x"},
      {"clicked at its end", Entry::Click, u"a.pngx"},
      {"the caret moved, the window left and reactivated", Entry::Reactivated, u"a.pngx"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* First = new TEdit(Form.get());
    First->SetParent(Form.get());
    First->SetBounds(10, 10, 150, 24);
    auto* E = new TEdit(Form.get());
    E->SetParent(Form.get());
    E->SetBounds(10, 50, 150, 24);
    E->SetText(u"a.png");
    GtTestActivate(Form->Handle());
    First->SetFocus();
    GtTestPump(10);
    ASSERT_EQ(GetFocus(), First->Handle());
    switch (C.How) {
      case Entry::Program: E->SetFocus(); break;
      case Entry::Tab: GtTestType(First->Handle(), {{VK_TAB, 9}}); break;
      case Entry::Click: GtTestClick(E->Handle(), gmbLeft, 145, 12); break;
      case Entry::Reactivated: {
        E->SetFocus();
        GtTestPump(10);
        GtTestType(E->Handle(), {{VK_END}});
        TForm Other(nullptr);
        Other.SetBounds(400, 40, 200, 100);
        Other.Show();
        GtTestActivate(Other.Handle());
        GtTestPump(20);
        GtTestActivate(Form->Handle());
        break;
      }
    }
    GtTestPump(10);
    ASSERT_EQ(GetFocus(), E->Handle());
    GtTestType(E->Handle(), {{'X', u'x'}});
    GtTestPump(10);
    EXPECT_EQ(E->Text(), C.Text);
    delete E;
    delete First;
  }
}

// A window shown with a box for the keyboard (a dialog's first number, the
// open window's name) holds the box's text selected, each time it is shown.
TEST_F(EditKeys, AWindowShownWithTheKeyboardInABoxSelectsItsText) {
  TForm Dialog(nullptr);
  Dialog.SetBounds(60, 60, 240, 120);
  auto* E = new TEdit(&Dialog);
  E->SetParent(&Dialog);
  E->SetBounds(10, 10, 150, 24);
  E->SetText(u"120");
  Dialog.SetActiveControl(E);
  for (const char* Showing : {"first shown", "hidden and shown again"}) {
    SCOPED_TRACE(Showing);
    Dialog.Show();
    GtTestActivate(Dialog.Handle());
    GtTestPump(20);
    ASSERT_EQ(GetFocus(), E->Handle());
    GtTestType(E->Handle(), {{'2', u'2'}, {'0', u'0'}, {'0', u'0'}});
    GtTestPump(10);
    EXPECT_EQ(E->Text(), u"200");
    E->SetText(u"120");
    GtTestType(E->Handle(), {{VK_END}});
    Dialog.Hide();
    GtTestActivate(Form->Handle());
    GtTestPump(20);
  }
}

// A handler that takes the character of a key the box acts on by its
// character keeps the box from acting on it; a character it turns into one
// of those acts as that key. Typed with the handler passing everything, each
// sequence changes the text: "1" after Backspace, "" after Ctrl+X, "1212"
// after Ctrl+V, "1" after Ctrl+Z, two lines after Return in a memo.
TEST_F(EditKeys, ACharacterAHandlerTookDoesNothingInTheBox) {
  struct Case {
    const char* Name;
    bool Memo;
    WideChar From, To;  // the handler makes From into To (0: takes it)
    std::vector<TTyped> Keys;
    std::u16string Text;
  };
  const std::vector<TTyped> Twelve = {{'1', u'1'}, {'2', u'2'}};
  auto With = [&](std::vector<TTyped> More) {
    std::vector<TTyped> K = Twelve;
    K.insert(K.end(), More.begin(), More.end());
    return K;
  };
  const TTyped SelectAll = {'A', 1, gmkCtrl};
  const Case Cases[] = {
      {"Backspace taken", false, 8, 0, With({{VK_BACK, 8}}), u"12"},
      {"Ctrl+X taken", false, 0x18, 0, With({SelectAll, {'X', 0x18, gmkCtrl}}), u"12"},
      {"Ctrl+V taken", false, 0x16, 0, With({SelectAll, {'C', 3, gmkCtrl}, {VK_END}, {'V', 0x16, gmkCtrl}}), u"12"},
      {"Ctrl+Z taken", false, 0x1A, 0, With({{'Z', 0x1A, gmkCtrl}}), u"12"},
      {"Return taken in a memo", true, 13, 0, {{'1', u'1'}, {VK_RETURN, 13}, {'2', u'2'}}, u"12"},
      {"a letter made Backspace", false, u'x', 8, With({{'X', u'x'}}), u"1"},
      {"Backspace made a letter", false, 8, u'y', With({{VK_BACK, 8}}), u"12y"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TCustomEdit* E = C.Memo ? static_cast<TCustomEdit*>(new TMemo(Form.get())) : new TEdit(Form.get());
    E->SetParent(Form.get());
    E->SetBounds(10, 10, 150, C.Memo ? 80 : 24);
    E->OnKeyPress = [From = C.From, To = C.To](TObject*, WideChar& Key) {
      if (Key == From) Key = To;
    };
    GtTestActivate(Form->Handle());
    E->SetFocus();
    GtTestPump(10);
    ASSERT_EQ(GetFocus(), E->Handle());
    for (const TTyped& K : C.Keys) {
      if (K.Mods & gmkCtrl) GtTestKey(E->Handle(), true, VK_CONTROL, gmkCtrl);
      GtTestKey(E->Handle(), true, K.Key, K.Mods, K.Char);
      GtTestKey(E->Handle(), false, K.Key, K.Mods);
      if (K.Mods & gmkCtrl) GtTestKey(E->Handle(), false, VK_CONTROL);
    }
    GtTestPump(10);
    EXPECT_EQ(E->Text(), C.Text);
    delete E;
  }
}

// A Tab that reaches a box taking tabs, whose character its key handler
// took, keeps the keyboard in the box and types nothing; passed on without
// its character, the toolkit moved the keyboard to the next control.
TEST_F(EditKeys, ATabAHandlerTookKeepsTheKeyboardInTheBox) {
  auto* M = new TMemo(Form.get());
  M->SetParent(Form.get());
  M->SetBounds(10, 10, 150, 60);
  M->SetWantTabs(true);
  M->SetTabStop(true);
  M->OnKeyPress = [](TObject*, WideChar& Key) {
    if (Key == 9) Key = 0;
  };
  auto* Next = new TEdit(Form.get());
  Next->SetParent(Form.get());
  Next->SetBounds(10, 90, 150, 24);
  GtTestActivate(Form->Handle());
  M->SetFocus();
  GtTestPump(10);
  ASSERT_EQ(GetFocus(), M->Handle());
  GtTestType(M->Handle(), {{'1', u'1'}, {VK_TAB, 9}, {'2', u'2'}});
  GtTestPump(10);
  EXPECT_EQ(GetFocus(), M->Handle());
  EXPECT_EQ(M->Text(), u"12");
  delete Next;
  delete M;
}

}  // namespace
}  // namespace test_editkeys
