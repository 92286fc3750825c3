// The new-picture dialog: the sizes it takes and refuses, and the main
// window's New command behind it.
#include <gtest/gtest.h>

#include "app/dialogs/frmnew.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/frames/fcpanel.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/winuser.h"
#include "tests/app/main/app_fixture.h"

namespace test_frmnew {

TEST(NewPictureDialog, TakesOneTo15000) {
  IEStartup();
  apptest::PrivateHome Home;
  TfrmNew D(nullptr);
  Integer Boxes = 0;
  // Counts the message boxes and checks their text, so each refused size must bring exactly this
  // message, once.
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    ++Boxes;
    EXPECT_EQ(Text, u"Invalid image size values. Valid values: 1 to 15000");
    return IDOK;
  });
  struct Case {
    const char16_t *W, *H;
    bool Ok;
  };
  // Both ends of the range belong to it: 1 and 15000 pass, 0 and 15001 do not, and an empty box is
  // refused like a bad number.
  const Case Cases[] = {{u"0", u"10", false},     {u"10", u"15001", false}, {u"", u"10", false},
                        {u"10", u"", false},      {u"15000", u"1", true},   {u"640", u"480", true}};
  for (const Case& K : Cases) {
    // One dialog serves all the cases, so the result of the previous one has to be cleared first.
    D.SetModalResult(mrNone);
    Boxes = 0;
    D.E1->SetText(K.W);
    D.E2->SetText(K.H);
    D.btnOKClick(nullptr);
    EXPECT_EQ(D.ModalResult(), K.Ok ? mrOk : mrNone) << WideToUtf8(K.W) << "x" << WideToUtf8(K.H);
    EXPECT_EQ(Boxes, K.Ok ? 0 : 1);
  }
  // The last case was accepted, so its numbers are the ones left in the dialog.
  EXPECT_EQ(D.ImageWidth, 640);
  EXPECT_EQ(D.ImageHeight, 480);
  // Only digits, backspace and tab reach the edits.
  for (auto [In, Out] : {std::pair<WideChar, WideChar>{u'7', u'7'}, {u'-', 10}, {u'a', 10}, {8, 8}, {9, 9}}) {
    WideChar K = In;
    // The handler takes the key by reference and changes a refused one to 10, hence the copy in K.
    D.E1->OnKeyPress(D.E1, K);
    EXPECT_EQ(K, Out) << int(In);
  }
  GtSetMessageBoxHook(nullptr);
}

TEST(NewPictureDialog, NewOpensTheChosenPicture) {
  IEStartup();
  apptest::PrivateHome Home;
  auto* Form = new TfrmMain(nullptr);
  Application->SetMainForm(Form);
  Form->Show();
  // Stands in for the colour dialog. Pure green reads the same in RGB and BGR order, so the pixel
  // check below does not depend on the byte order of TColor.
  GtSetChooseDialogHook([](TFont*, TColor* C) {
    *C = static_cast<TColor>(0x00FF00);
    return true;
  });
  GtSetDialogFormHook([](TForm* F) {
    auto* D = dynamic_cast<TfrmNew*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    D->E1->SetText(u"33");
    D->E2->SetText(u"22");
    D->btnColor->OnClick(D->btnColor);
    D->btnOKClick(nullptr);
    // Returns what the OK handler decided, so a refused size would not count as accepted.
    return static_cast<Integer>(D->ModalResult());
  });
  Form->Item("mnuNew")->Click();
  // Both hooks are removed before the first assertion, which could leave the test early and let
  // them reach into later ones.
  GtSetDialogFormHook(nullptr);
  GtSetChooseDialogHook(nullptr);
  TfrmChild* C = Form->ActiveChild();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->IE1->GetIEBitmap()->Width(), 33);
  EXPECT_EQ(C->IE1->GetIEBitmap()->Height(), 22);
  const auto* Px = static_cast<const TRGB*>(C->IE1->GetIEBitmap()->GetScanline(0));
  EXPECT_EQ(Px[0].g, 255);
  EXPECT_EQ(Px[0].r, 0);
  // The values typed last stay for the next opening.
  EXPECT_EQ(Form->frmNew->E1->Text(), u"33");
  // The application must let go of the form before it is deleted, or it would keep a dangling
  // pointer.
  Application->SetMainForm(nullptr);
  delete Form;
}

}  // namespace test_frmnew
