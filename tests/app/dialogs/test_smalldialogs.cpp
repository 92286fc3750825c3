// The rotate, resize, histogram and about dialogs and the commands behind them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/frmabout.h"
#include "app/dialogs/frmhistogram.h"
#include "app/dialogs/frmresize.h"
#include "app/dialogs/frmrotate.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/proc/iehistogrambox.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"
#include "tests/app/main/doc_fixture.h"

namespace test_smalldialogs {

using apptest::DocumentTest;

// Each case gives Value, Side and Other, and the result is Value * Other / Side. Ties go to the
// even neighbour: 1 * 1 / 2 = 0.5 gives 0, 1.5 and 2.5 both give 2, and 3.5 gives 4. A Side of 0
// yields 0 instead of a division by zero.
TEST(ResizeDialog, ProportionsRoundHalvesToEven) {
  struct Case {
    Integer Value, Side, Other, Want;
  };
  const Case Cases[] = {{100, 400, 300, 75}, {1, 2, 1, 0}, {3, 2, 1, 2}, {5, 2, 1, 2}, {7, 2, 1, 4}, {10, 0, 5, 0}};
  for (const Case& K : Cases) EXPECT_EQ(ProportionalSide(K.Value, K.Side, K.Other), K.Want) << K.Value;
}

// The command runs twice on one picture, so the second run starts from the 100 x 75 the first one
// left. That run is accepted with OK but has an empty height box, and the picture must keep its
// size.
TEST_F(DocumentTest, ResizeFollowsTheOtherSideOnlyWhenAsked) {
  TfrmChild* C = Open(Make("r.png", "-size 400x300 xc:gray"));
  ASSERT_NE(C, nullptr);
  bool Proportional = true;
  // The hook's return value stands for the dialog's modal result. Proportional is captured by
  // reference, so the same hook serves both runs.
  GtSetDialogFormHook([&](TForm* F) {
    auto* D = dynamic_cast<TfrmResize*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    D->FormActivate(D);
    EXPECT_EQ(D->E1->Text(), IntToStr(D->OriginalWidth));
    EXPECT_EQ(D->E2->Text(), IntToStr(D->OriginalHeight));
    // The tick has to be set before the width is typed, because the height follows as soon as the
    // width's text changes.
    D->CB1->SetChecked(Proportional);
    D->E1->SetText(Proportional ? u"100" : u"50");
    EXPECT_EQ(D->E2->Text(), u"75");  // 400 x 300 -> 100 x 75; unticked, the height stays
    if (!Proportional) D->E2->SetText(u"");  // not a number: no resampling
    return static_cast<Integer>(mrOk);
  });
  Form->Item("mnuResize")->Click();
  EXPECT_EQ(Width(C), 100);
  EXPECT_EQ(Height(C), 75);
  EXPECT_EQ(C->IE2->Tag(), 0);
  Proportional = false;
  Form->Item("mnuResize")->Click();
  GtSetDialogFormHook(nullptr);
  EXPECT_EQ(Width(C), 100);
  EXPECT_EQ(Height(C), 75);
}

TEST_F(DocumentTest, RotatePreviewStaysInsideItsControl) {
  Integer W = 0, H = 0;
  // Fitting 40000 into 260 scales by 0.0065, which would make the width 0.013; it is raised to 1
  // so that the preview never has an empty side.
  RotatePreviewSize(2, 40000, 260, 260, W, H);
  EXPECT_EQ(W, 1);
  EXPECT_EQ(H, 260);
  EXPECT_LE(H, 260);
  EXPECT_GE(W, 1);
  // The width is the tighter side here: 260 / 400 = 0.65, and 300 * 0.65 = 195.
  RotatePreviewSize(400, 300, 260, 260, W, H);
  EXPECT_EQ(W, 260);
  EXPECT_EQ(H, 195);

  // As tall as ImageMagick's default limits allow.
  TfrmChild* C = Open(Make("thin.png", "-size 2x16000 xc:navy"));
  ASSERT_NE(C, nullptr);
  // Counted because the checks inside the hook would be skipped unnoticed if the command never
  // brought up the rotate dialog.
  Integer Previews = 0;
  GtSetDialogFormHook([&](TForm* F) {
    auto* D = dynamic_cast<TfrmRotate*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    ++Previews;
    EXPECT_LE(D->IE->GetIEBitmap()->Height(), D->IE->ClientHeight());
    EXPECT_LE(D->IE->GetIEBitmap()->Width(), D->IE->ClientWidth());
    return static_cast<Integer>(mrCancel);
  });
  Form->Item("mnuAnyAngle")->Click();
  GtSetDialogFormHook(nullptr);
  EXPECT_EQ(Previews, 1);
  EXPECT_EQ(Height(C), 16000);  // Cancel turns nothing
}

TEST_F(DocumentTest, RotatePreviewStartsFromTheSnapshotEachTime) {
  TfrmChild* C = Open(Make("w.png", "-size 200x100 xc:white"));
  ASSERT_NE(C, nullptr);
  GtSetDialogFormHook([&](TForm* F) {
    auto* D = dynamic_cast<TfrmRotate*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    D->FormShow(D);
    // The unturned size is read from the preview before an angle is typed, and later checks
    // compare against it, as the preview may be smaller than the 200 x 100 picture.
    const Integer W0 = D->IE->GetIEBitmap()->Width(), H0 = D->IE->GetIEBitmap()->Height();
    for (int I = 0; I < 3; ++I) {
      D->UpDown1->SetPosition(90);
      D->E1->SetText(u"90");
      EXPECT_EQ(D->IE->GetIEBitmap()->Width(), H0) << I;  // never 180 or 270 after repeats
      EXPECT_EQ(D->IE->GetIEBitmap()->Height(), W0) << I;
    }
    D->E1->SetText(u"400");  // limited to 360: the snapshot's own size
    EXPECT_EQ(D->IE->GetIEBitmap()->Width(), W0);
    EXPECT_EQ(D->Angle(), 360);
    // OK turns the picture by the angle typed last, as the preview shows it.
    // The up-down's arrows go below 0 too: the preview turns the other way.
    D->E1->SetText(u"-90");
    // The width is H0 for a quarter turn either way, so only Angle() shows here that the sign was
    // kept.
    EXPECT_EQ(D->Angle(), -90);
    EXPECT_EQ(D->IE->GetIEBitmap()->Width(), H0);
    D->E1->SetText(u"90");
    return static_cast<Integer>(mrOk);
  });
  Form->Item("mnuAnyAngle")->Click();
  GtSetDialogFormHook(nullptr);
  // One quarter turn of 200 x 100, although several angles were tried in the dialog: only the last
  // one reaches the picture.
  EXPECT_EQ(Width(C), 100);
  EXPECT_EQ(Height(C), 200);
}

// The first run opens on entry 0 and picks entry 2; the second must open on entry 2, hence the
// expected 0, 2.
TEST_F(DocumentTest, HistogramKeepsItsChannel) {
  ASSERT_NE(Open(Make("h.png", "-size 20x20 xc:red")), nullptr);
  std::vector<Integer> Shown;
  GtSetDialogFormHook([&](TForm* F) {
    auto* D = dynamic_cast<TfrmHistogram*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    D->FormShow(D);
    Shown.push_back(D->CB1->ItemIndex());
    EXPECT_NE(D->ZiduzUvProc1->AttachedZiduzUv(), nullptr);
    D->CB1->SetItemIndex(2);
    // Called directly, so the check below does not depend on SetItemIndex raising the change event
    // itself.
    D->CB1Change(D->CB1);
    EXPECT_TRUE(D->HistogramBox1->HistogramKind() == THistogramKind{hkGreen});
    return static_cast<Integer>(mrOk);
  });
  Form->Item("mnuHistogram")->Click();
  Form->Item("mnuHistogram")->Click();
  GtSetDialogFormHook(nullptr);
  EXPECT_EQ(Shown, (std::vector<Integer>{0, 2}));
}

TEST_F(DocumentTest, AboutLinksGoToTheDesktop) {
  std::vector<std::pair<WideString, WideString>> Calls;
  GtSetShellExecuteHook([&](const WideString& Op, const WideString& File) {
    Calls.push_back({Op, File});
    // ShellExecute reports success with a value above 32, so the dialog sees a successful launch
    // while nothing is started.
    return intptr_t(42);
  });
  GtSetDialogFormHook([](TForm* F) {
    auto* D = dynamic_cast<TfrmAbout*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    D->FormShow(D);
    EXPECT_EQ(D->L1->Caption(), u"Gimro-Tal Version 3.6.589");
    D->L4->OnClick(D->L4);
    D->L6->OnClick(D->L6);
    return static_cast<Integer>(mrOk);
  });
  Form->Item("mnuAbout")->Click();
  GtSetDialogFormHook(nullptr);
  GtSetShellExecuteHook(nullptr);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0], std::make_pair(WideString(u"open"), WideString(GtHomePage)));
  EXPECT_EQ(Calls[1], std::make_pair(WideString(u"open"), u"mailto:" + WideString(GtSupportMail)));
}

// The number boxes of the resize and rotate dialogs, as a user types into
// them: the box that has the keyboard when the dialog opens takes the digits
// and no other character (Ctrl+A still selects its text), and OK runs the
// command with what the boxes show.
TEST_F(DocumentTest, TheNumberBoxesTakeTheDigitsTypedIntoThem) {
  TfrmChild* C = Open(Make("n.png", "-size 400x300 xc:gray"));
  ASSERT_NE(C, nullptr);
  // Ctrl+A selects the old text, so the 8 replaces it; the x and the minus are dropped, which
  // leaves 80. The height follows as 80 * 300 / 400 = 60.
  const std::vector<TGtTypedKey> Keys = {{'A', 1, gmkCtrl}, {'8', u'8'}, {'X', u'x'}, {'0', u'0'}, {0xBD, u'-'}};
  std::u16string WidthBox, HeightBox, Angle;
  bool FocusedFirst = false;
  GtSetDialogFormHook([&](TForm* F) {
    auto* R = dynamic_cast<TfrmResize*>(F);
    auto* T = dynamic_cast<TfrmRotate*>(F);
    TEdit* Box = R ? R->E1 : T ? T->E1 : nullptr;
    if (!Box) return static_cast<Integer>(mrCancel);
    // Typed from the dialog's own loop once the dialog shows, active; the
    // loop then ends with OK.
    auto Shown = std::make_shared<std::function<void()>>();
    // The function holds only a weak reference to itself, since a shared one would form a cycle
    // and never be freed. Shown outlives ShowModal below, so the lock succeeds while the dialog
    // runs.
    std::weak_ptr<std::function<void()>> Again = Shown;
    *Shown = [&, F, Box, Again, Turns = 0]() mutable {
      // Until the dialog is visible and active, the step queues itself again and returns, which
      // lets the dialog's loop go on and get there.
      if ((!IsWindowVisible(F->Handle()) || GetActiveWindow() != F->Handle()) && ++Turns < 2000) {
        if (auto Next = Again.lock()) GtTestSoon(*Next);
        return;
      }
      FocusedFirst = GetFocus() == Box->Handle();
      // Keys go to whichever window has the focus, not to Box, as they would for a user.
      GtTestType(GetFocus(), T ? std::vector<TGtTypedKey>{{'A', 1, gmkCtrl}, {'3', u'3'}, {'Y', u'y'}, {'0', u'0'}} : Keys);
      // Lets the typed keys be handled before the boxes are read.
      GtTestPump(10);
      if (R) {
        WidthBox = R->E1->Text();
        HeightBox = R->E2->Text();
      } else {
        Angle = T->E1->Text();
      }
      F->SetModalResult(mrOk);
    };
    // Queued before ShowModal, which does not return until the dialog has ended.
    GtTestSoon(*Shown);
    return F->ShowModal();
  });
  Form->Item("mnuResize")->Click();
  EXPECT_TRUE(FocusedFirst);
  EXPECT_EQ(WidthBox, u"80");
  EXPECT_EQ(HeightBox, u"60");
  EXPECT_EQ(Width(C), 80);
  EXPECT_EQ(Height(C), 60);
  // Cleared so that the resize dialog's result cannot satisfy the check for the rotate dialog.
  FocusedFirst = false;
  Form->Item("mnuAnyAngle")->Click();
  GtSetDialogFormHook(nullptr);
  EXPECT_TRUE(FocusedFirst) << "the angle box has the keyboard when the dialog opens";
  EXPECT_EQ(Angle, u"30");
  // 80 x 60 turned by 30 degrees: cos 30 * 80 + sin 30 * 60 = 99.3 wide.
  EXPECT_GT(Width(C), 95);
  // The bounds leave a few pixels around 99.3 for rounding, yet exclude the unturned width of 80.
  EXPECT_LT(Width(C), 104);
}

}  // namespace test_smalldialogs
