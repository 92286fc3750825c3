// Shared fixture of the image dialogs' tests: the imaging library started, a
// shown form as owner, a folder for fixtures and the dialog hooks reset.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "imaging/core/base/iestartup.h"
#include "platform/base/sysutils.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "tests/support/temp_dir.h"

namespace dialogs_test {

inline WideString W(const std::string& S) { return Utf8ToWide(S); }

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IEStartup();
    ASSERT_TRUE(Dir.Ok());
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(20, 20, 400, 300);
    Form->Show();
    GtTestPump(5);
  }
  void TearDown() override {
    GtSetFileDialogHook(nullptr);
    GtSetDialogFormHook(nullptr);
    Form.reset();
    Application->ProcessMessages();
    IEShutdown();
  }
  void Touch(const std::string& Name) const { std::ofstream(Dir.File(Name)) << "x"; }
  WideString InDir(const std::string& Name) const { return W(Dir.File(Name)); }

  gt_test::TempDir Dir{"imgdlg"};
  std::unique_ptr<TForm> Form;
};

}  // namespace dialogs_test
