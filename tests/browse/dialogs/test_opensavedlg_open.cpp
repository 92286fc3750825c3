// The open dialog's preview: the filter rows from the format registry, the
// information labels, and where a selected file shows (single view or grid)
// through the scripted dialog, with files made by ImageMagick.
#include <fstream>

#include "browse/ieopensavedlg.h"
#include "browse/ziduzuvmview.h"
#include "dialogs_test_util.h"
#include "imaging/core/color/ieicc.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ievect.h"
#include "platform/base/fileutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"
#include "tests/support/process.h"

namespace test_opensavedlg_open {

using dialogs_test::DialogTest;
using dialogs_test::W;

// Unlike the fixture for the hooked dialog, this one sets no filter, so the rows are the dialog's
// own. The language is fixed to English because the tests compare label texts word for word.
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
  // True only when the command ends with status 0. Its output is dropped, so a failing tool shows
  // just as a failed assertion at the caller. The file paths are put in single quotes by the
  // callers.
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
  // The bits in brackets are bits times samples: 8 x 3 gives 24 and 16 x 3 gives 48. The count
  // does not always follow them: 8 x 4 is shown as 32 bit but with the 16777216 (2^24) colours of
  // the 24 bit case, whereas 16 x 4 keeps the full 2^64. From 2^32 up the cases are written as
  // powers.
  for (const Colors& C : ColorCases) EXPECT_EQ(IEColorsText(C.Bits, C.Samples, msEnglish), C.Text);
  EXPECT_EQ(IEFileSizeText(1023, msEnglish), u"File: 1023 byte");
  EXPECT_EQ(IEFileSizeText(1024, msEnglish), u"File: 1 KB");
  // The size has to be 64 bits wide before the shift, since 5 << 30 does not fit a 32 bit integer.
  // Divided by 1024 it is 5 x 2^20 = 5242880 KB. The unit changes at 1024, so 1023 is still told
  // in bytes, and an unknown size gives no text at all.
  EXPECT_EQ(IEFileSizeText(int64_t(5) << 30, msEnglish), u"File: 5242880 KB");
  EXPECT_EQ(IEFileSizeText(std::nullopt, msEnglish), u"");
}

TEST_F(OpenDialogTest, TheFilterListsTheRegistrysFormats) {
  const WideString Open = Dlg->BuildFilter(false);
  // Searching backwards from position 0 can match only at the start, so the result 0 means the
  // filter begins with the common row.
  EXPECT_EQ(Open.rfind(u"Common Graphic Files (*.", 0), 0u) << WideToUtf8(Open.substr(0, 80));
  EXPECT_NE(Open.find(u"|All Files (*.*)|*.*|"), WideString::npos);
  EXPECT_NE(Open.find(u"(*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"),
            WideString::npos);
  const WideString Tail = u"|Video for Windows (*.avi)|*.avi|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
  EXPECT_EQ(Open.substr(Open.size() - Tail.size()), Tail);
  // Rows in registration order, each readable format once.
  size_t At = 0;
  for (const TIEFileFormatInfoRef& F : IEFormatRegistrySnapshot()) {
    // Formats without an extension or without a reader are expected to have no row in the open
    // filter, so they are passed over here.
    if (F->Extensions.empty() || !F->ReadRoutine) continue;
    const size_t Row = Open.find(u"|" + F->FullName + u" (", At);
    ASSERT_NE(Row, WideString::npos) << WideToUtf8(F->FullName);
    // The next search starts after the row just found. A format listed earlier than its turn is
    // therefore not found, which makes the loop check the order as well as the presence.
    At = Row + 1;
  }
  // The save filter has no collecting rows, because a file is saved in one format. Of the video
  // rows it keeps AVI and leaves out Mpeg.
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
  // The "png:" prefix makes convert write a PNG whatever the extension says. Both files are
  // therefore readable pictures, and only the case of the name can explain a different preview.
  // The two names have to be separate files, which needs a file system that tells case apart.
  ASSERT_TRUE(Make("convert -size 12x8 xc:red 'png:" + Dir.File("pic.lnk") + "'"));
  ASSERT_TRUE(Make("convert -size 12x8 xc:red 'png:" + Dir.File("pic.LNK") + "'"));
  Dlg->SetFilterIndex(2);  // All Files
  struct Seen {
    bool ViewShown = false, GridShown = false;
    Integer Frames = 0;
    WideString Size, Format;
  };
  // Runs the dialog once for each file: selects it, lets the preview work through its messages,
  // notes the controls and cancels. Everything is read inside the hook, because the state is that
  // of the dialog while it shows.
  auto Select = [&](const char16_t* Name) {
    Seen S;
    GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
      EXPECT_TRUE(Script.SelectFile(Name)) << WideToUtf8(Name);
      // The preview follows the selection through the message loop, so reading the labels without
      // pumping first could find them still empty.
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
  // The lower case .lnk file is not previewed even though its content is a PNG, so both labels
  // stay empty. The upper case one shows as any other picture.
  EXPECT_EQ(Link.Size, u"");
  EXPECT_EQ(Link.Format, u"");
  Seen Upper = Select(u"pic.LNK");
  EXPECT_EQ(Upper.Size, u"12 x 8 pixel");

  // A video always shows frame by frame in the grid.
  if (gt_test::HaveTool("ffmpeg")) {
    // Two seconds at 25 frames a second make 50 frames. The check below asks for at least 45, so a
    // count that is a few frames off does not fail the test.
    ASSERT_TRUE(Make("ffmpeg -v error -f lavfi -i testsrc=rate=25:size=64x48 -t 2 -c:v mpeg1video '" +
                     Dir.File("clip.mpg") + "'"));
    Seen Video = Select(u"clip.mpg");
    EXPECT_TRUE(Video.GridShown);
    EXPECT_FALSE(Video.ViewShown);
    EXPECT_GE(Video.Frames, 45);
  }

  Dlg->SetShowAllFrames(false);
  Seen Single = Select(u"two.gif");
  EXPECT_TRUE(Single.ViewShown);
  // The file still reports both frames; only the place where it shows changes from the grid to the
  // view.
  EXPECT_EQ(Single.Frames, 2);

  // Information only: the labels fill, the view shows nothing.
  Dlg->PreviewCheck()->SetChecked(false);
  Seen Info = Select(u"one.gif");
  EXPECT_EQ(Info.Size, u"12 x 8 pixel");
  EXPECT_NE(Info.Format, u"");
  // A view without a picture may still hold a bitmap one pixel wide, so the check is for more than
  // 1 and not for 0. The picture itself would be 12 wide.
  EXPECT_EQ(Dlg->PreviewView()->GetIEBitmap()->Width() > 1, false);
}

TEST_F(OpenDialogTest, ATypedFileNameShowsItsPreview) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_TRUE(Make("convert -size 12x8 xc:red '" + Dir.File("typed.png") + "'"));
  WideString Size;
  Integer Width = 0;
  GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
    // The name is only typed, no file is selected in the list, so the preview has to come from the
    // change of the edit text.
    Script.TypeName(u"typed.png");
    GtTestPump(50);
    // Size and width are noted before the cancel, since the labels are empty once Execute has
    // returned, as the loops at the end check.
    Size = Dlg->PicLabel(1)->Caption();
    Width = Dlg->PreviewView()->GetIEBitmap()->Width();
    Script.Cancel();
  });
  Dlg->Execute();
  EXPECT_EQ(Size, u"12 x 8 pixel");
  EXPECT_EQ(Width, 12);
  // The next run does not start with the labels of a picture it no longer shows.
  for (Integer i = 1; i <= 3; ++i) EXPECT_EQ(Dlg->PicLabel(i)->Caption(), u"") << i;
  for (Integer i = 1; i <= 2; ++i) EXPECT_EQ(Dlg->InfoLabel(i)->Caption(), u"") << i;
}

TEST_F(OpenDialogTest, ThePreviewWindowShowsThePictureAsLargeAsTheScreenAllows) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  // 40 pixels wider than the screen whatever its size, so the last case cannot fit and has to be
  // cut to the screen width.
  const Integer Wide = Screen->Width() + 40;
  struct Case {
    std::string Name;
    Integer W, H;
    // Expected: the client size when the picture fits, else the window size.
    Integer Width, Height;
    // Tells which size the case compares. The 150 x 120 picture fits, so the client area takes
    // exactly its size. The 60 x 40 one is too small and the window itself is held at 100 x 100.
    // The wide one meets both limits: the screen width across and 100 down, although it is only 30
    // high.
    bool Client;
  } Cases[] = {{"small.png", 60, 40, 100, 100, false},
               {"mid.png", 150, 120, 150, 120, true},
               {"wide.png", Wide, 30, Screen->Width(), 100, false}};
  Dlg->SetFilterIndex(2);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(Make("convert -size " + std::to_string(C.W) + "x" + std::to_string(C.H) + " xc:teal '" +
                     Dir.File(C.Name) + "'"));
    bool Shown = false, ClosedByEscape = false;
    Integer Width = 0, Height = 0, PicW = 0;
    WideString Caption;
    TFormBorderStyle Border = bsNone;
    // Receives the preview form when the button opens it. The sizes are noted before the hook
    // shows the form, which it does itself, and its return value is the result of the dialog. It
    // is set before Execute because the click happens inside the other hook.
    GtSetDialogFormHook([&](TForm* F) -> Integer {
      Shown = F->Name() == u"PreviewForm";
      Caption = F->Caption();
      Border = F->BorderStyle();
      auto* V = dynamic_cast<TZiduzUvVect*>(F->FindComponent(u"ZiduzUvView"));
      if (V) PicW = V->GetIEBitmap()->Width();
      Width = C.Client ? F->ClientWidth() : F->Width();
      Height = C.Client ? F->ClientHeight() : F->Height();
      F->Show();
      GtTestPump(20);
      if (V) {
        // The key goes to the view inside the form, not to the form, so the form closes only if
        // Escape pressed in the view reaches it.
        GtTestKey(V->Handle(), true, VK_ESCAPE, 0, WideChar(27));
        GtTestKey(V->Handle(), false, VK_ESCAPE);
      }
      // Waits for the form to hide itself, with a limit, so a form that ignores Escape fails the
      // test instead of hanging it.
      ClosedByEscape = GtTestPumpUntil([&] { return !F->Visible(); }, 5000);
      return mrCancel;
    });
    GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
      EXPECT_TRUE(Script.SelectFile(W(C.Name)));
      GtTestPump(50);
      EXPECT_TRUE(Dlg->PreviewButton()->Enabled());
      // The click runs the form hook above before it returns, so the window has come and gone by
      // the time the file dialog is cancelled.
      Dlg->PreviewButton()->Click();
      Script.Cancel();
    });
    Dlg->Execute();
    ASSERT_TRUE(Shown);
    EXPECT_EQ(Caption, W(Dir.File(C.Name)));
    EXPECT_EQ(Border, bsSizeToolWin);
    EXPECT_EQ(PicW, C.W);
    EXPECT_EQ(Width, C.Width);
    EXPECT_EQ(Height, C.Height);
    EXPECT_TRUE(ClosedByEscape);
    EXPECT_EQ(Dlg->FindComponent(u"PreviewForm"), nullptr) << "freed once it closed";
  }
}

TEST_F(OpenDialogTest, ACallersPreviewEventReplacesTheLoadingAndTheProgressBarFollowsIt) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_TRUE(Make("convert -size 12x8 xc:red '" + Dir.File("pic.png") + "'"));
  ASSERT_TRUE(Make("convert -delay 10 -size 12x8 xc:red xc:blue '" + Dir.File("two.gif") + "'"));
  Dlg->SetFilterIndex(2);
  struct Call {
    TObject* Viewer;
    WideString Name;
    bool ParamsOnly;
    TWinControl* BarOn;
    bool BarShown;
    Integer BarAfter40;
  };
  // Collects the calls of all the runs below. Each selection with the event set adds exactly one,
  // so the counts go 1, 2, 3, and the last run, without the event, leaves it at 3.
  std::vector<Call> Calls;
  Dlg->OnPreviewFile = [&](TObject* Sender, TObject* Viewer, const WideString& Name, bool ParamsOnly) {
    EXPECT_EQ(Sender, Dlg.get());
    // The bar's parent and visibility are taken at the start of the call, since the dialog has to
    // place and show the bar before it hands over. The -1 is replaced once the progress has been
    // reported.
    Call C{Viewer, Name, ParamsOnly, Dlg->ProgressBar()->Parent(), Dlg->ProgressBar()->Visible(), -1};
    if (Viewer == Dlg->PreviewView()) {
      // The caller loads a picture of its own size, reported as WIDTH and HEIGHT.
      Dlg->PreviewView()->OnProgress()(Dlg->PreviewView(), 40);
      Dlg->PreviewView()->GetIEBitmap()->Allocate(7, 5, ie24RGB);
      Dlg->PreviewView()->GetIO()->Params().WIDTH = 7;
      Dlg->PreviewView()->GetIO()->Params().HEIGHT = 5;
      // Deliberately far from WIDTH. The label has to read 7 x 5 pixel, so a dialog that took the
      // original width would show 900 and fail.
      Dlg->PreviewView()->GetIO()->Params().ORIGINALWIDTH = 900;
      Dlg->PreviewView()->GetIO()->Params().FILETYPE = ieftPNG;
    } else {
      Dlg->PreviewGrid()->OnProgress()(Dlg->PreviewGrid(), 40);
    }
    C.BarAfter40 = Dlg->ProgressBar()->Position();
    Calls.push_back(C);
  };
  WideString Size;
  bool FormatShown = true, BarShownAfter = true;
  // The shared variables are overwritten by every run, so the checks after a call concern that run
  // only. Calls is the one that grows.
  auto Select = [&](const char16_t* Name) {
    GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
      EXPECT_TRUE(Script.SelectFile(Name));
      GtTestPump(50);
      Size = Dlg->PicLabel(1)->Caption();
      FormatShown = Dlg->InfoLabel(1)->Visible();
      BarShownAfter = Dlg->ProgressBar()->Visible();
      Script.Cancel();
    });
    Dlg->Execute();
  };
  Select(u"pic.png");
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Viewer, Dlg->PreviewView());
  EXPECT_EQ(Calls[0].Name, W(Dir.File("pic.png")));
  EXPECT_FALSE(Calls[0].ParamsOnly);
  EXPECT_EQ(Calls[0].BarOn, Dlg->PreviewView());
  EXPECT_TRUE(Calls[0].BarShown);
  EXPECT_EQ(Calls[0].BarAfter40, 40);
  EXPECT_FALSE(BarShownAfter);
  EXPECT_EQ(Size, u"7 x 5 pixel");
  // With a caller's event the format label is hidden, though FILETYPE was filled in. The last run
  // shows it again once the event is gone.
  EXPECT_FALSE(FormatShown);

  Select(u"two.gif");
  ASSERT_EQ(Calls.size(), 2u);
  // The event is told which control to fill: the animation goes to the grid, and the bar moves
  // there with it. The handler loads nothing in that case, so a grid count other than 0 would mean
  // the dialog loaded the file on its own.
  EXPECT_EQ(Calls[1].Viewer, Dlg->PreviewGrid());
  EXPECT_FALSE(Calls[1].ParamsOnly);
  EXPECT_EQ(Calls[1].BarOn, Dlg->PreviewGrid());
  EXPECT_EQ(Calls[1].BarAfter40, 40);
  EXPECT_EQ(Dlg->PreviewGrid()->GetImageCount(), 0) << "the event loads, the dialog does not";

  // With the preview unchecked the caller is still asked, now for the parameters only, and the
  // viewer is the single view.
  Dlg->PreviewCheck()->SetChecked(false);
  Select(u"pic.png");
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[2].Viewer, Dlg->PreviewView());
  EXPECT_TRUE(Calls[2].ParamsOnly);

  // Without the event the dialog loads again and shows every label.
  Dlg->OnPreviewFile = nullptr;
  Dlg->PreviewCheck()->SetChecked(true);
  Select(u"pic.png");
  EXPECT_EQ(Calls.size(), 3u);
  // The real size of the file, where the caller's handler had reported 7 x 5, so the label proves
  // that the dialog did the loading.
  EXPECT_EQ(Size, u"12 x 8 pixel");
  EXPECT_TRUE(FormatShown);
}

// A decoder may throw what it likes, a standard exception too (a failed
// allocation): the file shows as one that cannot be previewed, and the next
// file previews.
TEST_F(OpenDialogTest, ADecoderThrowingAStandardExceptionStopsNoLaterPreview) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_TRUE(Make("convert -size 12x8 xc:red '" + Dir.File("good.png") + "'"));
  // Each file has its own size, so a label left over from the file before would be noticed: the
  // expected texts are 12 x 8, nothing, and 14 x 6.
  ASSERT_TRUE(Make("convert -size 20x10 xc:blue '" + Dir.File("bad.png") + "'"));
  ASSERT_TRUE(Make("convert -size 14x6 xc:lime '" + Dir.File("next.png") + "'"));
  Dlg->OnPreviewFile = [&](TObject*, TObject*, const WideString& Name, bool) {
    // Only bad.png throws. The other two load normally, before and after it, so the handler itself
    // is known to work.
    if (ExtractFileName(Name) == u"bad.png") throw std::bad_alloc();
    Dlg->PreviewView()->GetIO()->LoadFromFileAuto(Name);
  };
  std::vector<WideString> Sizes;
  bool PreviewEnabled = true;
  // An exception let out of the preview reaches the application's handler,
  // which tells it in a message box.
  std::vector<WideString> Boxes;
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Boxes.push_back(Text);
    return IDOK;
  });
  GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
    // All three are selected within one run of the dialog, because the point is that the failure
    // leaves the same dialog usable. Separate runs would start afresh and could hide a broken
    // state.
    for (const char16_t* Name : {u"good.png", u"bad.png", u"next.png"}) {
      EXPECT_TRUE(Script.SelectFile(Name));
      GtTestPump(50);
      Sizes.push_back(Dlg->PicLabel(1)->Caption());
      // Two entries mean that bad.png has just been noted, the moment at which the button has to
      // be disabled. Later next.png is selected and the answer would be about that file.
      if (Sizes.size() == 2) PreviewEnabled = Dlg->PreviewButton()->Enabled();
    }
    Script.Cancel();
  });
  Dlg->Execute();
  // The hook writes to the local Boxes, so it is removed before that goes out of scope.
  GtSetMessageBoxHook(nullptr);
  Dlg->OnPreviewFile = nullptr;
  // The message after the check is evaluated only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(Boxes.empty()) << WideToUtf8(Boxes.front());
  EXPECT_EQ(Sizes, (std::vector<WideString>{u"12 x 8 pixel", u"", u"14 x 6 pixel"}));
  EXPECT_FALSE(PreviewEnabled) << "the file that threw shows as not previewable";
}

TEST_F(OpenDialogTest, BorderStyleAndZoomFilterReachTheSingleView) {
  struct Case {
    TIEDBorderStyle Style;
    TIEBackgroundStyle Background;
    TBorderStyle Border;
  } Cases[] = {{iepsCropped, iebsCropped, bsNone},
               {iepsCropShadow, iebsCropShadow, bsNone},
               {iepsSoftShadow, iebsSoftShadow, bsNone},
               {iepsDefault, iebsSolid, bsSingle}};
  EXPECT_EQ(Dlg->PreviewBorderStyle(), iepsDefault);
  EXPECT_EQ(Dlg->PreviewView()->BorderStyle(), bsSingle);
  // One dialog goes through the styles in turn with the default last, so the final case also shows
  // that the single border comes back after three styles without one. Cropped, crop shadow and
  // soft shadow each select the background of the same name.
  for (const Case& C : Cases) {
    Dlg->SetPreviewBorderStyle(C.Style);
    EXPECT_EQ(Dlg->PreviewBorderStyle(), C.Style);
    EXPECT_EQ(Dlg->PreviewView()->BackgroundStyle(), C.Background) << int(C.Style);
    EXPECT_EQ(Dlg->PreviewView()->BorderStyle(), C.Border) << int(C.Style);
  }
  EXPECT_EQ(Dlg->ZoomFilter(), rfFastLinear);
  Dlg->SetZoomFilter(rfLanczos3);
  EXPECT_EQ(Dlg->PreviewView()->ZoomFilter(), rfLanczos3);
  // Set on the view directly and read through the dialog: the value lives in the view, so a change
  // from either side is seen by the other.
  Dlg->PreviewView()->SetZoomFilter(rfBilinear);
  EXPECT_EQ(Dlg->ZoomFilter(), rfBilinear);
}

// The preview controls as the dialog sets them up: the grid scrolls and
// selects with the mouse, has a horizontal bar only, flat cells without
// fill on a chessboard of 12; the view has the same chessboard and makes no
// conversion to an output profile.
TEST_F(OpenDialogTest, ThePreviewControlsAreSetUpForTheDialog) {
  TZiduzUvMView* G = Dlg->PreviewGrid();
  // The sets are compared as a whole, so an interaction added to the grid fails here just as a
  // missing one does.
  EXPECT_EQ(G->MouseInteract(), (TIEMMouseInteract{mmiScroll, mmiSelect}));
  EXPECT_EQ(G->KeyInteract(), (TIEMKeyInteract{mkiMoveSelected}));
  EXPECT_EQ(G->ScrollBars(), ssHorizontal);
  EXPECT_FALSE(G->FillThumbnail());
  EXPECT_EQ(G->Style(), iemsFlat);
  EXPECT_EQ(G->ChessboardSize(), 12);
  EXPECT_EQ(G->BorderStyle(), bsSingle);
  EXPECT_EQ(G->HorizBorder(), 4);
  EXPECT_EQ(G->VertBorder(), 4);
  EXPECT_EQ(Dlg->PreviewView()->ChessboardSize(), 12);
  EXPECT_FALSE(Dlg->PreviewView()->GetIO()->Params().GetOutputICCProfile()->IsValid());
}

// Play: an animation plays in one cell as large as the grid, and stopping
// brings the cells back; a file that gave no frames enables no Play, and
// pressing it anyway changes nothing.
TEST_F(OpenDialogTest, PlayFillsTheGridWithOneFrameAndNeedsFrames) {
  if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  ASSERT_TRUE(Make("convert -delay 10 -size 40x30 xc:red xc:lime xc:blue -loop 0 '" + Dir.File("anim.gif") + "'"));
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the dialog opens the file. The extension makes it a video by name, while the content
  // gives no frames.
  std::ofstream(Dir.File("empty.mpg")) << "not a video";
  Dlg->SetFilterIndex(2);  // All Files
  TZiduzUvMView* G = Dlg->PreviewGrid();
  struct TSeen {
    bool Enabled = false, Playing = false;
    // Most numbers start at -1, which no real count or border has, so a run that skipped a reading
    // does not look like an empty result.
    Integer Width = 0, Height = 0, Border = -1, Mode = -1, AfterWidth = 0, AfterBorder = -1, Frames = -1;
  };
  auto Run = [&](const char16_t* Name) {
    TSeen S;
    GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
      EXPECT_TRUE(Script.SelectFile(Name));
      GtTestPump(50);
      S.Frames = G->GetImageCount();
      S.Enabled = Dlg->PlayButton()->Enabled();
      // Play acts on the state of the button, so the button is set first and Play called after it.
      // The same pair with false stops the animation.
      Dlg->PlayButton()->SetDown(true);
      Dlg->Play();
      S.Playing = G->Playing();
      S.Width = G->ThumbWidth();
      S.Height = G->ThumbHeight();
      // Both borders are summed into one number: 4 + 4 = 8 while the cells stand in the grid and 0
      // while one frame fills it.
      S.Border = G->HorizBorder() + G->VertBorder();
      S.Mode = G->DisplayMode();
      Dlg->PlayButton()->SetDown(false);
      Dlg->Play();
      S.AfterWidth = G->ThumbWidth();
      S.AfterBorder = G->HorizBorder();
      Script.Cancel();
    });
    Dlg->Execute();
    return S;
  };
  const TSeen Anim = Run(u"anim.gif");
  EXPECT_EQ(Anim.Frames, 3);
  EXPECT_TRUE(Anim.Enabled);
  EXPECT_TRUE(Anim.Playing);
  // The one cell fills the inside of the grid: its outer width less an edge on the left and on the
  // right. The height loses the top and bottom edges in the same way.
  EXPECT_EQ(Anim.Width, G->Width() - 2 * GetSystemMetrics(SM_CXEDGE));
  EXPECT_EQ(Anim.Height, G->Height() - 2 * GetSystemMetrics(SM_CYEDGE));
  EXPECT_EQ(Anim.Border, 0);
  EXPECT_EQ(Anim.Mode, mdSingle);
  // The ordinary cell width, read after the animation stopped. It has to be smaller than the
  // playing cell, and the run with the empty video has to show the same width even after Play was
  // pressed.
  const Integer Cell = Anim.AfterWidth;
  EXPECT_LT(Cell, Anim.Width);
  EXPECT_EQ(Anim.AfterBorder, 4);

  const TSeen Empty = Run(u"empty.mpg");
  EXPECT_EQ(Empty.Frames, 0);
  EXPECT_FALSE(Empty.Enabled);
  EXPECT_FALSE(Empty.Playing);
  EXPECT_EQ(Empty.Width, Cell);
  EXPECT_EQ(Empty.Border, 8);
  EXPECT_EQ(Empty.Mode, mdGrid);
  EXPECT_FALSE(Dlg->PlayButton()->Down());
}

TEST_F(OpenDialogTest, AlwaysAnimateTurnsShowAllFramesOnAndTheZoomListFits) {
  Dlg->SetShowAllFrames(false);
  Dlg->SetAlwaysAnimate(false);
  EXPECT_FALSE(Dlg->ShowAllFrames());
  Dlg->SetAlwaysAnimate(true);
  // The link works one way: always animating needs all the frames, so it turns them on, but
  // turning it off again leaves them on.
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
    // The handler is called by hand after the index is set, so the check does not depend on
    // whether a change made in code fires the event.
    Dlg->ZoomCombo()->OnChange(Dlg->ZoomCombo());
    // True means failure: row 1 has to switch the automatic fit off and set 25 percent, and either
    // one missing keeps the flag set. Row 0, "Fit", then has to switch the automatic fit on again.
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
