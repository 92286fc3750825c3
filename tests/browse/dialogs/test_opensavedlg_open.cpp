// The open dialog's preview: the filter rows from the format registry, the
// information labels, and where a selected file shows (single view or grid)
// through the scripted dialog, with files made by ImageMagick.
#include "browse/ieopensavedlg.h"
#include "browse/ziduzuvmview.h"
#include "dialogs_test_util.h"
#include "imaging/io/ieformats.h"
#include "imaging/view/ievect.h"
#include "tests/support/process.h"

namespace test_opensavedlg_open {

using dialogs_test::DialogTest;
using dialogs_test::W;

class OpenDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Dlg = std::make_unique<TOpenZiduzUvDialog>(Form.get());
    Dlg->SetInitialDir(W(Dir.Path));
    Dlg->SetMsgLanguage(msEnglish);
  }
  void TearDown() override {
    Dlg.reset();
    DialogTest::TearDown();
  }
  bool Make(const std::string& Command) { return gt_test::Shell(Command + " >/dev/null 2>&1") == 0; }
  std::unique_ptr<TOpenZiduzUvDialog> Dlg;
};

TEST_F(OpenDialogTest, ColourCountsAndFileSizes) {
  struct Colors {
    Integer Bits, Samples;
    const char16_t* Text;
  } ColorCases[] = {
      {8, 4, u"16777216 Colors (32 bit)"}, {16, 3, u"2^48 Colors (48 bit)"}, {1, 1, u"2 Colors (1 bit)"},
      {16, 4, u"2^64 Colors (64 bit)"},    {32, 1, u"2^32 Colors (32 bit)"}, {8, 3, u"16777216 Colors (24 bit)"},
      {8, 1, u"256 Colors (8 bit)"},
  };
  for (const Colors& C : ColorCases) EXPECT_EQ(IEColorsText(C.Bits, C.Samples, msEnglish), C.Text);
  EXPECT_EQ(IEFileSizeText(1023, msEnglish), u"File: 1023 byte");
  EXPECT_EQ(IEFileSizeText(1024, msEnglish), u"File: 1 KB");
  EXPECT_EQ(IEFileSizeText(int64_t(5) << 30, msEnglish), u"File: 5242880 KB");
  EXPECT_EQ(IEFileSizeText(std::nullopt, msEnglish), u"");
}

TEST_F(OpenDialogTest, TheFilterListsTheRegistrysFormats) {
  const WideString Open = Dlg->BuildFilter(false);
  EXPECT_EQ(Open.rfind(u"Common Graphic Files (*.", 0), 0u) << WideToUtf8(Open.substr(0, 80));
  EXPECT_NE(Open.find(u"|All Files (*.*)|*.*|"), WideString::npos);
  EXPECT_NE(Open.find(u"(*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"),
            WideString::npos);
  const WideString Tail = u"|Video for Windows (*.avi)|*.avi|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
  EXPECT_EQ(Open.substr(Open.size() - Tail.size()), Tail);
  // Rows in registration order, each readable format once.
  size_t At = 0;
  for (const TIEFileFormatInfoRef& F : IEFormatRegistrySnapshot()) {
    if (F->Extensions.empty() || !F->ReadRoutine) continue;
    const size_t Row = Open.find(u"|" + F->FullName + u" (", At);
    ASSERT_NE(Row, WideString::npos) << WideToUtf8(F->FullName);
    At = Row + 1;
  }
  const WideString Save = Dlg->BuildFilter(true);
  EXPECT_EQ(Save.find(u"All Files"), WideString::npos);
  EXPECT_EQ(Save.find(u"Common Graphic Files"), WideString::npos);
  EXPECT_NE(Save.find(u"|Video for Windows (*.avi)|*.avi"), WideString::npos);
  EXPECT_EQ(Save.find(u"Mpeg"), WideString::npos);
}

TEST_F(OpenDialogTest, ASelectedFileShowsInTheViewOrFrameByFrameInTheGrid) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_TRUE(Make("convert -size 12x8 xc:red '" + Dir.File("one.gif") + "'"));
  ASSERT_TRUE(Make("convert -delay 10 -size 12x8 xc:red xc:blue '" + Dir.File("two.gif") + "'"));
  ASSERT_TRUE(Make("convert -size 12x8 xc:red 'png:" + Dir.File("pic.lnk") + "'"));
  ASSERT_TRUE(Make("convert -size 12x8 xc:red 'png:" + Dir.File("pic.LNK") + "'"));
  Dlg->SetFilterIndex(2);  // All Files
  struct Seen {
    bool ViewShown = false, GridShown = false;
    Integer Frames = 0;
    WideString Size, Format;
  };
  auto Select = [&](const char16_t* Name) {
    Seen S;
    GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
      EXPECT_TRUE(Script.SelectFile(Name)) << WideToUtf8(Name);
      GtTestPump(50);
      S.ViewShown = Dlg->PreviewView()->Visible();
      S.GridShown = Dlg->PreviewGrid()->Visible();
      S.Frames = Dlg->TotalFrames();
      S.Size = Dlg->PicLabel(1)->Caption();
      S.Format = Dlg->InfoLabel(1)->Caption();
      Script.Cancel();
    });
    Dlg->Execute();
    return S;
  };
  Seen One = Select(u"one.gif");
  EXPECT_TRUE(One.ViewShown);
  EXPECT_EQ(One.Frames, 1);
  EXPECT_EQ(One.Size, u"12 x 8 pixel");
  Seen Two = Select(u"two.gif");
  EXPECT_TRUE(Two.GridShown);
  EXPECT_FALSE(Two.ViewShown);
  EXPECT_EQ(Two.Frames, 2);
  EXPECT_EQ(Two.Size, u"12 x 8 pixel, 2 frames");
  Seen Link = Select(u"pic.lnk");
  EXPECT_EQ(Link.Size, u"");
  EXPECT_EQ(Link.Format, u"");
  Seen Upper = Select(u"pic.LNK");
  EXPECT_EQ(Upper.Size, u"12 x 8 pixel");

  Dlg->SetShowAllFrames(false);
  Seen Single = Select(u"two.gif");
  EXPECT_TRUE(Single.ViewShown);
  EXPECT_EQ(Single.Frames, 2);

  // Information only: the labels fill, the view shows nothing.
  Dlg->PreviewCheck()->SetChecked(false);
  Seen Info = Select(u"one.gif");
  EXPECT_EQ(Info.Size, u"12 x 8 pixel");
  EXPECT_NE(Info.Format, u"");
  EXPECT_EQ(Dlg->PreviewView()->GetIEBitmap()->Width() > 1, false);
}

TEST_F(OpenDialogTest, AlwaysAnimateTurnsShowAllFramesOnAndTheZoomListFits) {
  Dlg->SetShowAllFrames(false);
  Dlg->SetAlwaysAnimate(false);
  EXPECT_FALSE(Dlg->ShowAllFrames());
  Dlg->SetAlwaysAnimate(true);
  EXPECT_TRUE(Dlg->ShowAllFrames());
  Dlg->SetAlwaysAnimate(false);
  EXPECT_TRUE(Dlg->ShowAllFrames());

  Integer Items = 0;
  bool Fits = false, Quarter = true;
  WideString First;
  GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
    Items = Dlg->ZoomCombo()->Items()->Count();
    First = Dlg->ZoomCombo()->Items()->Strings(0);
    Dlg->ZoomCombo()->SetItemIndex(1);
    Dlg->ZoomCombo()->OnChange(Dlg->ZoomCombo());
    Quarter = Dlg->PreviewView()->AutoFit() || Dlg->PreviewView()->Zoom() != 25;
    Dlg->ZoomCombo()->SetItemIndex(0);
    Dlg->ZoomCombo()->OnChange(Dlg->ZoomCombo());
    Fits = Dlg->PreviewView()->AutoFit();
    Script.Cancel();
  });
  Dlg->Execute();
  EXPECT_EQ(Items, 11);
  EXPECT_EQ(First, u"Fit");
  EXPECT_FALSE(Quarter);
  EXPECT_TRUE(Fits);
}

}  // namespace test_opensavedlg_open
