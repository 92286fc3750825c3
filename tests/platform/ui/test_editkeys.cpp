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

}  // namespace
}  // namespace test_editkeys
