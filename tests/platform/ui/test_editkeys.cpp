// Keys typed into a native edit box pass its form's and its own key
// handlers first: a character a handler changes is typed as changed, one it
// takes (or turns into a character an edit box does not insert) is not, and
// the key still does what it does in the box (Ctrl+A selects the text).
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

}  // namespace
}  // namespace test_editkeys
