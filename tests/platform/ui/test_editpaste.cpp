// A paste into an edit box goes through the box's key handlers as typing
// does: a paste holding a character they refuse or change (a letter in a
// number box) is refused whole, one they take unchanged goes in; typing and
// the program's own texts are not pasted.
#include <string>

#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "uitest.h"

namespace test_editpaste {
namespace {

// Printable characters other than digits become a line feed; control
// characters (Ctrl+V's among them) pass, so that the paste key pastes.
void Digits(TObject*, WideChar& Key) {
  if (Key >= 32 && (Key < u'0' || Key > u'9')) Key = 10;
}
void Upper(TObject*, WideChar& Key) {
  if (Key >= u'a' && Key <= u'z') Key = static_cast<WideChar>(Key - 32);
}

class EditPaste : public UiTest {};

TEST_F(EditPaste, APasteTheKeyHandlersWouldNotTypeAsItIsIsRefusedWhole) {
  struct Case {
    const char* Name;
    bool Preview;  // the form's handler, seeing the keys first; else the box's own
    TKeyPressEvent Handler;
    std::u16string Pasted;
    WORD Key;  // Ctrl+V or Shift+Insert
    std::u16string Text;
  };
  const Case Cases[] = {
      {"letters around a digit, the box's handler", false, Digits, u"x9y", 'V', u"64"},
      {"letters around a digit, the form's handler", true, Digits, u"x9y", 'V', u"64"},
      {"a blank after digits", false, Digits, u"12 ", VK_INSERT, u"64"},
      {"digits alone", false, Digits, u"120", 'V', u"120"},
      {"digits alone, by Shift+Insert", true, Digits, u"75", VK_INSERT, u"75"},
      {"a letter the handler would change", false, Upper, u"ab", 'V', u"64"},
      {"no handler", false, TKeyPressEvent(), u"x9y", 'V', u"x9y"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* E = new TEdit(Form.get());
    E->SetParent(Form.get());
    E->SetBounds(10, 10, 150, 24);
    E->SetText(u"64");
    Form->SetKeyPreview(C.Preview);
    Form->OnKeyPress = C.Preview ? C.Handler : TKeyPressEvent();
    if (!C.Preview) E->OnKeyPress = C.Handler;
    Integer Changes = 0;
    E->OnChange = [&](TObject*) { ++Changes; };
    Clipboard()->SetAsText(C.Pasted);
    GtTestActivate(Form->Handle());
    E->SetFocus();
    GtTestPump(10);
    ASSERT_EQ(GetFocus(), E->Handle());
    const bool Ctrl = C.Key == 'V';
    GtTestType(E->Handle(), {{C.Key, static_cast<WideChar>(Ctrl ? 0x16 : 0), Ctrl ? gmkCtrl : gmkShift}});
    GtTestPump(10);
    EXPECT_EQ(E->Text(), C.Text);
    // A refused paste leaves the box as it was, without a change to hear of.
    EXPECT_EQ(Changes, C.Text == u"64" ? 0 : 1);
    Form->OnKeyPress = nullptr;
    delete E;
  }
}

TEST_F(EditPaste, TypingAndTheProgramsOwnTextsAreNoPaste) {
  auto* E = new TEdit(Form.get());
  E->SetParent(Form.get());
  E->SetBounds(10, 10, 150, 24);
  E->OnKeyPress = Digits;
  // The program writes what it likes into a number box (an up-down's minus).
  E->SetText(u"-30");
  EXPECT_EQ(E->Text(), u"-30");
  GtTestActivate(Form->Handle());
  E->SetFocus();
  GtTestPump(10);
  E->SetSelStart(3);
  GtTestType(E->Handle(), {{'5', u'5'}, {'A', u'a'}});
  GtTestPump(10);
  EXPECT_EQ(E->Text(), u"-305");
}

}  // namespace
}  // namespace test_editpaste
