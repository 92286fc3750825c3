// A button's letter typed with Alt acts at once, once, as the system's dialog
// manager presses it: a push button clicks, a check box takes the focus and
// turns, a radio button takes the focus and is checked. The keys typed behind
// the letter find it done (a question answered by Alt+Y, then Return for what
// comes after it).
#include <string>
#include <vector>

#include "platform/ui/stdctrls/stdctrls.h"
#include "uitest.h"

namespace test_dialogchars {
namespace {

template <class T>
T* Add(TForm* F, const WideString& Caption, Integer Top) {
  auto* C = new T(F);
  C->SetParent(F);
  C->SetBounds(10, Top, 120, 24);
  C->SetCaption(Caption);
  return C;
}

class DialogChars : public UiTest {};

TEST_F(DialogChars, AButtonsLetterWithAltActsAtOnceAndOnce) {
  auto* Yes = Add<TButton>(Form.get(), u"&Yes", 10);
  auto* Ok = Add<TButton>(Form.get(), u"OK", 40);
  auto* Box = Add<TCheckBox>(Form.get(), u"&Preview", 70);
  auto* One = Add<TRadioButton>(Form.get(), u"&One", 100);
  auto* Two = Add<TRadioButton>(Form.get(), u"&Two", 130);
  auto* Off = Add<TButton>(Form.get(), u"&Gone", 160);
  Ok->SetDefault(true);
  Off->SetEnabled(false);
  One->SetChecked(true);
  std::vector<std::string> Log;
  Yes->OnClick = [&](TObject*) { Log.push_back("yes"); };
  Ok->OnClick = [&](TObject*) { Log.push_back("ok"); };
  Off->OnClick = [&](TObject*) { Log.push_back("gone"); };
  GtTestActivate(Form->Handle());
  Ok->SetFocus();
  GtTestPump(10);
  // Alt+Y and Return in a row: Yes first, then the default button.
  GtTestType(Ok->Handle(), {{'Y', u'y', gmkAlt}, {VK_RETURN, u'\r'}});
  EXPECT_EQ(Log, (std::vector<std::string>{"yes", "ok"}));
  GtTestPump(300);
  EXPECT_EQ(Log, (std::vector<std::string>{"yes", "ok"})) << "pressed again later";
  // A check box and a radio button by their letters; nothing for a disabled
  // button's letter or a letter no caption has.
  GtTestType(Ok->Handle(), {{'P', u'p', gmkAlt}});
  EXPECT_TRUE(Box->Checked());
  EXPECT_EQ(GetFocus(), Box->Handle());
  GtTestType(Box->Handle(), {{'T', u't', gmkAlt}});
  EXPECT_TRUE(Two->Checked());
  EXPECT_FALSE(One->Checked());
  EXPECT_EQ(GetFocus(), Two->Handle());
  GtTestType(Two->Handle(), {{'G', u'g', gmkAlt}, {'Q', u'q', gmkAlt}});
  GtTestPump(300);
  EXPECT_EQ(Log, (std::vector<std::string>{"yes", "ok"}));
  EXPECT_TRUE(Box->Checked());
}

}  // namespace
}  // namespace test_dialogchars
