// File > Scan when there is nothing to scan from: without any source the
// user is told that no scanner was found, in the interface language; a
// choice of source the user cancels says nothing; neither opens a document.
#include <gtest/gtest.h>

#include <memory>

#include "app/main/uitexts.h"
#include "controls/toolbar/tbitem.h"
#include "platform/devices/twaindsm.h"
#include "platform/devices/twainsource.h"
#include "platform/ui/dialogs/dialogs.h"
#include "tests/app/main/doc_fixture.h"

namespace test_scan {

class ScanTest : public apptest::DocumentTest {
 protected:
  void TearDown() override {
    GtSetDialogFormHook(nullptr);
    GtTwainUseSystemSources();
    SysLanguage = 9;
    DocumentTest::TearDown();
  }
};

TEST_F(ScanTest, WithoutAScannerTheUserIsToldSoAndACancelledChoiceSaysNothing) {
  Integer Choosers = 0;
  GtSetDialogFormHook([&](TForm*) {
    ++Choosers;
    return static_cast<Integer>(mrCancel);
  });
  const struct {
    bool Source;
    Integer Language;
    const char16_t* Message;  // nullptr: none
  } Cases[] = {{false, 9, u"No scanner was found."},
               {false, 7, u"Es wurde kein Scanner gefunden."},
               {false, 25, u"Сканер не найден."},
               {true, 9, nullptr}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Language) + (C.Source ? " with a source" : " without a source"));
    GtTwainSetSources(C.Source ? GtTwainSourceList{std::make_shared<GtTwainScriptedSource>("Flatbed")}
                               : GtTwainSourceList{});
    SysLanguage = C.Language;
    Messages.clear();
    Choosers = 0;
    Form->Item("mnuScan")->Click();
    GtTestPump(10);
    if (C.Message) {
      ASSERT_EQ(Messages.size(), 1u);
      EXPECT_EQ(Messages[0], C.Message);
      EXPECT_EQ(Choosers, 0) << "no chooser of nothing";
    } else {
      EXPECT_TRUE(Messages.empty());
      EXPECT_EQ(Choosers, 1);
    }
    EXPECT_EQ(Form->MDIChildCount(), 0);
  }
}

}  // namespace test_scan
