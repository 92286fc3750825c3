// What the shell control tests share: a shown form over a scratch folder,
// with the cache and data folders pointed at private places.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browse/shell/shellcontrols_list.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "tests/browse/shell/shellfixture.h"
#include "tests/support/scoped_env.h"

namespace shelllist_fixture {

// Converts names between the native and wide forms, and gives each test a fresh scratch folder and
// a visible form. SetUp shows the form before the test body runs, MakeList then puts lists on it,
// and TearDown frees it. Captions and Selected read a list back as native strings, in item order.
inline WideString W(const std::string& S) { return WideFileName(S); }
inline std::string N(const WideString& S) { return NativeFileName(S); }

class TShellListTest : public ::testing::Test {
 protected:
  shellfixture::TScratch T;
  // Both variables take their value from T, so T must stay declared above them: members are built
  // in declaration order.
  gt_test::ScopedEnv Cache{"XDG_CACHE_HOME", T.Path("").c_str()};
  gt_test::ScopedEnv Data{"XDG_DATA_HOME", T.Path("").c_str()};
  std::unique_ptr<TForm> Form;

  void SetUp() override {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(40, 40, 480, 360);
    Form->Show();
    GtTestPump(20);
  }
  void TearDown() override {
    Form.reset();
    Application->ProcessMessages();
  }
  template <class L = TNsShellList>
  L* MakeList(TViewStyle Style = vsReport) {
    // The form owns the list, so a test need not delete it, though it may do so earlier.
    auto* list = new L(Form.get());
    list->SetBounds(0, 0, 460, 300);
    list->SetViewStyle(Style);
    list->SetParent(Form.get());
    return list;
  }
  // The captions in display order.
  static std::vector<std::string> Captions(TNsShellList* List) {
    std::vector<std::string> out;
    for (Integer i = 0; i < List->Items()->Count(); ++i) out.push_back(N(List->Items()->Item(i)->Caption()));
    return out;
  }
  static std::vector<std::string> Selected(TNsShellList* List) {
    std::vector<std::string> out;
    for (Integer i = 0; i < List->Items()->Count(); ++i)
      if (List->Items()->Item(i)->Selected()) out.push_back(N(List->Items()->Item(i)->Caption()));
    return out;
  }
};

}  // namespace shelllist_fixture
