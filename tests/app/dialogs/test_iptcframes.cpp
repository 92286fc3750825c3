// The IPTC editor and the frames dialog with the commands behind them.
#include <gtest/gtest.h>

#include "app/dialogs/frmframes.h"
#include "app/dialogs/frmiptc.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"

namespace test_iptcframes {

using apptest::DocumentTest;

// Drives the IPTC editor and the frames dialog through their menu commands and calls the mask and
// compose functions directly as well. A dialog test installs a hook that receives the form in
// place of a user, works its controls and answers the modal result; then it clicks the menu item
// and looks at what reached the document. The hooks refer to locals of the test, so each is
// cleared as soon as the command has returned. The frame tests make small frame files with
// ImageMagick and compare single pixels on either side of the mask's edge.
const WideString FramesDir = Utf8ToWide(GT_TEST_DATA_DIR "/../../app/res/Frames");

// The row is read as an array of TRGB, so the bitmap must hold pixels of that layout, and X and Y
// must lie inside it.
TRGB PixelAt(TZiduzUvView* V, Integer X, Integer Y) {
  return static_cast<const TRGB*>(V->GetIEBitmap()->GetScanline(Y))[X];
}

// ---- IPTC editor

class IPTCTest : public DocumentTest {
 protected:
  // A fatal ASSERT can't be used in a function that returns a value, so this only records the
  // failure and each test asserts the pointer again before it uses it.
  TfrmChild* OpenJPEG() {
    TfrmChild* C = Open(Make("p.jpg", "-size 40x30 xc:gray"));
    EXPECT_NE(C, nullptr);
    return C;
  }
  // Runs the command; Edit acts on the dialog and answers its result.
  void Run(const std::function<Integer(TfrmIPTC*)>& Edit) {
    // The hook may be handed a form of another class; answering mrCancel for it keeps an
    // unexpected dialog from being edited as if it were this one.
    GtSetDialogFormHook([&](TForm* F) {
      auto* D = dynamic_cast<TfrmIPTC*>(F);
      return D ? Edit(D) : static_cast<Integer>(mrCancel);
    });
    Form->Item("mnuIPTC")->Click();
    // The lambda holds Edit by reference, and that reference ends with this call.
    GtSetDialogFormHook(nullptr);
  }
};

// The keyword text has a line break, so the first OK also shows that a CR LF pair passes through
// the memo and back without counting as a change. Only the second OK, with a new city, may set the
// flag.
TEST_F(IPTCTest, OkWithoutChangesKeepsTheFlagAndOneChangedFieldSetsIt) {
  TfrmChild* C = OpenJPEG();
  ASSERT_NE(C, nullptr);
  C->IPTC[9] = u"Headline";
  C->IPTC[8] = u"one\r\ntwo";
  Run([](TfrmIPTC* D) {
    EXPECT_EQ(D->Field(u"E_IPTC_Headline")->Text(), u"Headline");
    EXPECT_EQ(D->Field(u"E_IPTC_Keywords")->Text(), u"one\r\ntwo");
    return static_cast<Integer>(mrOk);
  });
  EXPECT_FALSE(C->IPTCModified);
  Run([](TfrmIPTC* D) {
    D->Field(u"E_IPTC_City")->SetText(u"Graz");
    return static_cast<Integer>(mrOk);
  });
  EXPECT_TRUE(C->IPTCModified);
  EXPECT_EQ(C->IPTC[4], u"Graz");
  EXPECT_EQ(C->IPTC[9], u"Headline");
}

TEST_F(IPTCTest, CancelAndEscCopyNothingBack) {
  TfrmChild* C = OpenJPEG();
  ASSERT_NE(C, nullptr);
  Run([](TfrmIPTC* D) {
    D->Field(u"E_IPTC_City")->SetText(u"Graz");
    return static_cast<Integer>(mrCancel);
  });
  EXPECT_EQ(C->IPTC[4], u"");
  Run([](TfrmIPTC* D) {
    D->Field(u"E_IPTC_City")->SetText(u"Wien");
    // Esc: the form sees it first and closes; the edit gets no character.
    Word Key = VK_ESCAPE;
    // The handlers are called directly, in the order a real key press would reach them: first the
    // form's key down, then the edit's key press. The modal result returned below is the one the
    // form set itself, not one chosen by the test.
    D->FormKeyDown(D, Key, {});
    WideChar Ch = 27;
    D->Field(u"E_IPTC_City")->OnKeyPress(D, Ch);
    // The character is passed by reference; zero means that it was swallowed.
    EXPECT_EQ(Ch, 0);
    return D->ModalResult();
  });
  EXPECT_EQ(C->IPTC[4], u"");
  EXPECT_FALSE(C->IPTCModified);
}

// Works in three steps: find the longest text each edit accepts, confirm the dialog, then send the
// document's fields through the saved records and compare them with what was accepted.
TEST_F(IPTCTest, EditsRefuseTextsLongerInBytesThanTheRecordAndWhatTheyAcceptIsSaved) {
  TfrmChild* C = OpenJPEG();
  ASSERT_NE(C, nullptr);
  WideString Longest[19];
  Run([&](TfrmIPTC* D) {
    D->FormShow(D);
    for (Integer I = 0; I < 19; ++I) {
      // The limit counts bytes, not characters. A limit of 64 gives 32 two-byte letters, and one
      // more makes 66. With an odd limit such as 5 there are two letters and an x, exactly 5
      // bytes, and Over has 7.
      const size_t Max = IPTCFieldInfo[I].MaxBytes;
      // Two-byte letters up to the limit, then one that does not fit.
      WideString T(Max / 2, u'\u00E9');
      if (Max % 2) T += u'x';
      WideString Over = T + u"\u00E9";
      // The keywords are limited per line, so the text has two: 32 letters fill the first line to
      // 64 bytes and ten k stand on the second. Over puts the extra letter in front, which brings
      // the first line to 66 bytes while the whole text stays far below the memo's limit.
      if (I == 8) {
        T = WideString(32, u'\u00E9') + u"\r\n" + WideString(10, u'k');
        Over = u"\u00E9" + T;
      }
      D->Fields[I]->SetText(T);
      EXPECT_EQ(D->Fields[I]->Text(), T) << I;
      D->Fields[I]->SetText(Over);
      // A refused text leaves the previous one in place, so the edit must still show T.
      EXPECT_EQ(D->Fields[I]->Text(), T) << "over the limit " << I;
      Longest[I] = T;
    }
    // A keyword line over 64 bytes is refused, although the memo holds 2000.
    D->Fields[8]->SetText(WideString(65, u'k'));
    EXPECT_EQ(D->Fields[8]->Text(), Longest[8]);
    return static_cast<Integer>(mrOk);
  });
  EXPECT_EQ(IPTCFieldInfo[0].MaxBytes, 64u);   // Object Name
  EXPECT_EQ(IPTCFieldInfo[12].MaxBytes, 32u);  // By-line
  // Saving's records keep every accepted text whole.
  C->SetIPTC();
  // The fields are emptied between writing and reading, so whatever GetIPTC brings back must come
  // from the records.
  for (WideString& S : C->IPTC) S.clear();
  C->GetIPTC();
  for (Integer I = 0; I < 19; ++I) EXPECT_EQ(C->IPTC[I], Longest[I]) << I;
}

TEST_F(IPTCTest, ADocumentTextOverTheLimitIsShownAndMayBeShortened) {
  TfrmChild* C = OpenJPEG();
  ASSERT_NE(C, nullptr);
  C->IPTC[1] = u"High";  // Urgency holds one digit
  Run([](TfrmIPTC* D) {
    TCustomEdit* E = D->Field(u"E_IPTC_Urgency");
    EXPECT_EQ(E->Text(), u"High");
    // Three bytes are still over the limit of one, but shorter than the four already there, so the
    // edit takes them. The seven bytes of the next text would make it longer and are refused.
    E->SetText(u"Hig");
    EXPECT_EQ(E->Text(), u"Hig");
    E->SetText(u"Highest");
    EXPECT_EQ(E->Text(), u"Hig");
    return static_cast<Integer>(mrCancel);
  });
}

TEST_F(IPTCTest, LabelsTakeTheirKeysAndTheDateLabelHasNoColon) {
  Run([](TfrmIPTC*) { return static_cast<Integer>(mrCancel); });  // no document: no dialog
  // The command creates the form, so a null pointer shows that it stopped before that, and not
  // merely that the dialog was cancelled.
  EXPECT_EQ(Form->frmIPTC, nullptr);
  ASSERT_NE(OpenJPEG(), nullptr);
  Run([](TfrmIPTC* D) {
    D->FormShow(D);
    EXPECT_EQ(D->Caption(), u"IPTC Information");
    EXPECT_EQ(D->Labels[9]->Caption(), u"Headline (#105):");
    EXPECT_EQ(D->Labels[17]->Caption(), u"Date Created (#55)");
    EXPECT_EQ(D->LDateHint->Caption(), u"( YYYYMMDD )");
    return static_cast<Integer>(mrCancel);
  });
}

// ---- frames

TEST(FrameMask, AlphaByTheBrightestChannel) {
  struct Case {
    TRGB P;
    bool Semi;
    Byte Want;
  };
  // Black gives 0 in both modes. The hard mask turns any other colour into 255, while the
  // semi-transparent one takes the largest channel: (200, 10, 30) gives 200, and (0, 0, 1) gives
  // 1.
  const Case Cases[] = {{{0, 0, 0}, false, 0},     {{0, 0, 0}, true, 0},       {{0, 0, 1}, false, 255},
                        {{0, 0, 1}, true, 1},      {{200, 10, 30}, true, 200}, {{200, 10, 30}, false, 255},
                        {{255, 255, 255}, true, 255}};
  for (const Case& K : Cases) EXPECT_EQ(FrameAlpha(K.P, K.Semi), K.Want) << int(K.P.r) << " " << K.Semi;
}

// The arguments are the picture's width and height, then the frame's. A square on either side
// counts as neither portrait nor landscape, so it doesn't turn.
TEST(FrameMask, OnlyAPortraitFrameOverALandscapePictureTurns) {
  EXPECT_TRUE(FrameNeedsTurn(60, 40, 20, 30));
  EXPECT_FALSE(FrameNeedsTurn(40, 60, 30, 20));
  EXPECT_FALSE(FrameNeedsTurn(60, 40, 30, 20));
  EXPECT_FALSE(FrameNeedsTurn(40, 40, 20, 30));
  EXPECT_FALSE(FrameNeedsTurn(60, 40, 30, 30));
}

class FramesTest : public DocumentTest {
 protected:
  // Pure red has no green, so the green channel tells the picture (0) from a white part of a frame
  // (255).
  TfrmChild* Red(const char* Size) { return Open(Make("doc.png", std::string("-size ") + Size + " xc:'#FF0000'")); }
  // A frame file made by ImageMagick; Format is its output prefix ("BMP3:").
  std::string Frame(const std::string& Name, const std::string& Args, const std::string& Format = "") {
    const std::string P = Home->Dir.File(Name);
    EXPECT_TRUE(apptest::Shell("convert " + Args + " " + Format + "'" + P + "'"));
    return P;
  }
  bool Compose(TZiduzUvView* Target, TfrmChild* C, const std::string& File, bool Semi) {
    return ComposeFrame(Target, C->IE1, Utf8ToWide(File), Semi, nullptr);
  }
};

// The 30x20 frame is stretched over 60x40, which moves the edge between its halves from column 15
// to 30. Columns 5 and 55 lie well away from it, so smoothing at the edge can't reach them.
TEST_F(FramesTest, BlackShowsThePictureAndNearBlackHidesItWithTheHardMaskOnly) {
  TfrmChild* C = Red("60x40");
  ASSERT_NE(C, nullptr);
  // Left half black, right half (1, 0, 0).
  const std::string F = Frame("f.bmp", "-size 30x20 xc:black -fill 'rgb(1,0,0)' -draw 'rectangle 15,0 29,19'", "BMP3:");
  TZiduzUvView V(nullptr);
  ASSERT_TRUE(Compose(&V, C, F, false));
  ASSERT_EQ(V.GetIEBitmap()->Width(), 60);
  EXPECT_EQ(PixelAt(&V, 5, 20).r, 255);
  EXPECT_EQ(PixelAt(&V, 55, 20).r, 1);
  EXPECT_FALSE(V.GetIEBitmap()->HasAlphaChannel());
  EXPECT_EQ(V.LayersCount(), 1);
  ASSERT_TRUE(Compose(&V, C, F, true));
  EXPECT_EQ(PixelAt(&V, 5, 20).r, 255);
  EXPECT_GE(PixelAt(&V, 55, 20).r, 253);  // alpha 1: almost all of the picture
  // The second composition went into the same view, and still there is one layer: the result
  // replaces the old one and doesn't pile up on it.
  EXPECT_EQ(V.LayersCount(), 1);
}

TEST_F(FramesTest, APortraitFrameTurnsOnALandscapePictureButNotTheOtherWayRound) {
  // Portrait frame: black top half, white bottom half. Turned a quarter
  // counter-clockwise, its top becomes the left.
  const std::string Portrait = Frame("p.gif", "-size 20x30 xc:white -fill black -draw 'rectangle 0,0 19,14'");
  TfrmChild* C = Red("60x40");
  ASSERT_NE(C, nullptr);
  TZiduzUvView V(nullptr);
  ASSERT_TRUE(Compose(&V, C, Portrait, false));
  // The points tell a turned frame from an unturned one. Without the turn the bottom left would be
  // white and the top right would show the red picture, the reverse of what is expected here.
  EXPECT_EQ(PixelAt(&V, 5, 35).r, 255);
  EXPECT_EQ(PixelAt(&V, 5, 35).g, 0);
  EXPECT_EQ(PixelAt(&V, 55, 5).g, 255);
  // Landscape frame (black left, white right) on a portrait picture: stretched as it is.
  const std::string Landscape = Frame("l.gif", "-size 30x20 xc:white -fill black -draw 'rectangle 0,0 14,19'");
  TfrmChild* P = Open(Make("tall.png", "-size 40x60 xc:'#FF0000'"));
  ASSERT_NE(P, nullptr);
  ASSERT_TRUE(Compose(&V, P, Landscape, false));
  ASSERT_EQ(V.GetIEBitmap()->Height(), 60);
  EXPECT_EQ(PixelAt(&V, 3, 55).g, 0);
  EXPECT_EQ(PixelAt(&V, 37, 5).g, 255);
}

TEST_F(FramesTest, AFrameThatCannotBeReadLeavesThePreview) {
  TfrmChild* C = Red("20x10");
  ASSERT_NE(C, nullptr);
  const std::string Bad = Home->Dir.File("bad.gif");
  FILE* F = fopen(Bad.c_str(), "wb");
  ASSERT_NE(F, nullptr);
  fputs("GIF89a", F);
  fclose(F);
  TZiduzUvView V(nullptr);
  EXPECT_FALSE(Compose(&V, C, Bad, false));
  // The document is 20 wide, so another width shows that the picture wasn't put into the view
  // before the frame failed to load.
  EXPECT_NE(V.GetIEBitmap()->Width(), 20);
}

TEST_F(FramesTest, OurFramesAreListedAndEachComposes) {
  TfrmChild* C = Red("90x60");
  ASSERT_NE(C, nullptr);
  TfrmFrames D(nullptr);
  D.FormShow(&D);
  D.FileListBox1->SetDirectory(FramesDir);
  ASSERT_GE(D.FileListBox1->Items()->Count(), 4);
  bool Bmp = false, Gif = false;
  for (Integer I = 0; I < D.FileListBox1->Items()->Count(); ++I) {
    const WideString N = LowerCase(D.FileListBox1->Items()->Strings(I));
    Bmp |= N.ends_with(u".bmp");
    Gif |= N.ends_with(u".gif");
    EXPECT_FALSE(N.ends_with(u".jpg")) << "a JPEG frame's noise turns near-black opaque";
    D.FileListBox1->SetItemIndex(I);
    // A new view for each frame, so that a failed composition can't pass with the pixels of the
    // one before.
    TZiduzUvView V(nullptr);
    EXPECT_TRUE(ComposeFrame(&V, C->IE1, D.FileListBox1->FileName(), false, nullptr)) << WideToUtf8(N);
    // The middle of every frame is black: the picture shows there.
    EXPECT_EQ(PixelAt(&V, 45, 30).r, 255) << WideToUtf8(N);
    EXPECT_EQ(PixelAt(&V, 45, 30).g, 0) << WideToUtf8(N);
  }
  EXPECT_TRUE(Bmp && Gif);
}

TEST_F(FramesTest, OkSavesAnUndoStepAndEveryTryStartsFromTheDocument) {
  TfrmChild* C = Red("60x40");
  ASSERT_NE(C, nullptr);
  const std::string F = Frame("f.bmp", "-size 30x20 xc:black -fill 'rgb(1,0,0)' -draw 'rectangle 15,0 29,19'", "BMP3:");
  std::vector<Integer> Steps;
  GtSetDialogFormHook([&](TForm* Form) {
    auto* D = dynamic_cast<TfrmFrames*>(Form);
    if (!D) return static_cast<Integer>(mrCancel);
    D->FormShow(D);
    D->FileListBox1->SetDirectory(Utf8ToWide(Home->Dir.Path));
    // With this mask the list holds bitmaps only, so item 0 is the frame written above.
    D->FileListBox1->SetMask(u"*.bmp");
    D->FileListBox1->SetItemIndex(0);
    D->CBSemiTransp->SetChecked(false);
    D->btnTryClick(D);
    // The semi-transparent try starts again from the red document, not from the hard preview.
    D->CBSemiTransp->SetChecked(true);
    // Nothing clicks the try button here: changing the box alone composes again. Had it started
    // from the hard preview, red would be 1.
    EXPECT_GE(PixelAt(D->IE1, 55, 20).r, 253);
    EXPECT_FALSE(D->ProgressBar1->Visible());
    return static_cast<Integer>(mrOk);
  });
  Form->Item("mnuFrames")->Click();
  GtSetDialogFormHook(nullptr);
  // Alpha 1 gives about 255 * 254 / 255 = 254. The lower bound leaves room for rounding, and the
  // upper one rules out an untouched document, which would have 255.
  EXPECT_GE(PixelAt(C->IE1, 55, 20).r, 253);
  EXPECT_LT(PixelAt(C->IE1, 55, 20).r, 255);
  EXPECT_TRUE(C->Modified);
  Form->Item("mnuUndo")->Click();
  EXPECT_EQ(PixelAt(C->IE1, 55, 20).r, 255);
  // Cancel leaves the document and clears the dialog's view.
  GtSetDialogFormHook([&](TForm* Form) {
    auto* D = dynamic_cast<TfrmFrames*>(Form);
    if (D) D->btnTryClick(D);
    return static_cast<Integer>(mrCancel);
  });
  Form->Item("mnuFrames")->Click();
  GtSetDialogFormHook(nullptr);
  EXPECT_EQ(PixelAt(C->IE1, 55, 20).r, 255);
  // The form outlives the command, so its view can still be examined; a width of at most 1 means
  // that no picture is held.
  EXPECT_LE(Form->frmFrames->IE1->GetIEBitmap()->Width(), 1);
}

}  // namespace test_iptcframes
