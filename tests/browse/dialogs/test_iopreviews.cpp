// The save-parameters dialog: which pages it shows, the encoded size it
// reports against the file a save with the same options makes, the simulated
// look of the formats it does not decode, the working copy that switching
// pages drops, the TIFF page's coupling, the number boxes' key filter, and a
// document left untouched by OK and Cancel.
#include <filesystem>
#include <set>

#include "browse/iopreviews.h"
#include "browse/iopreviews_pages.h"
#include "dialogs_test_util.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "tests/support/process.h"

namespace test_iopreviews {

using dialogs_test::DialogTest;
using dialogs_test::W;

// A 40 x 30 picture with smooth gradients and a few sharp edges.
void Paint(TIEBitmap& B) {
  // The factors keep the byte casts from wrapping: red ends at 6 * 39 = 234, green at 8 * 29 =
  // 232, and blue rises by 50 every eight columns up to 4 * 50 = 200, which makes the sharp edges.
  B.Allocate(40, 30, ie24RGB);
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x)
      B.SetPixelRGB(x, y, TRGB{static_cast<Byte>(6 * x), static_cast<Byte>(8 * y), static_cast<Byte>((x / 8) * 50)});
}

// Picture and Record stay the same objects through a test while Dlg is rebuilt by each Open, so a
// change made to the record takes effect in the next dialog opened over it.
class PreviewsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Paint(Picture);
    Record = std::make_unique<TIOParamsVals>(nullptr);
    IEInstallPreviewsDialog();
  }
  void TearDown() override {
    // The dialog goes first, because the base then destroys the form and shuts the imaging library
    // down.
    Dlg.reset();
    DialogTest::TearDown();
  }
  // The dialog over the picture and the record, activated as showing does.
  TfIOPreviews& Open(Word Pages) {
    // The assignment destroys the dialog before it, so a reference or bitmap pointer got from an
    // earlier Open must not be used after this.
    Dlg = std::make_unique<TfIOPreviews>(nullptr);
    Dlg->SetParams(Record.get());
    Dlg->SetSource(&Picture);
    Dlg->SetDefaultLockPreview(true);
    // The record has to be set by now: ieppCurrent chooses the page by the record's FILETYPE.
    EXPECT_TRUE(Dlg->SelectPages(Pages));
    Dlg->Show();
    Dlg->FormActivate();
    return *Dlg;
  }
  void ActivatePage(Integer Page) {
    Dlg->PgCon->SetActivePage(Dlg->Sheets[Page]);
    // Runs the page-change handler, which drops the unwritten changes and loads the new page from
    // the record.
    Dlg->PgConChange();
  }
  int64_t ShownSize() const {
    // "Result: <size> bytes"
    const std::string Text = WideToUtf8(Dlg->L2->Caption());
    // Reads the number from the right. In "Result: 1234 bytes" the suffix starts at 12 and the
    // space before the digits is at 7, so Start is 8 and the four characters from there are the
    // size.
    const size_t End = Text.rfind(" bytes");
    const size_t Start = Text.rfind(' ', End - 1) + 1;
    EXPECT_EQ(Text.substr(0, Start), "Result: ");
    return std::stoll(Text.substr(Start, End - Start));
  }

  TIEBitmap Picture;
  std::unique_ptr<TIOParamsVals> Record;
  std::unique_ptr<TfIOPreviews> Dlg;
};

TEST_F(PreviewsTest, PageSelectionByFlagsAndByTheRecordsType) {
  Record->FILETYPE = 24;  // PSD: no page of its own
  {
    TfIOPreviews F(nullptr);
    F.SetParams(Record.get());
    // With no page to show, SelectPages returns false, and the request below must fail the same
    // way before a form comes up.
    EXPECT_FALSE(F.SelectPages(ieppCurrent));
  }
  bool Shown = false;
  GtSetDialogFormHook([&](TForm*) {
    Shown = true;
    // The hook answers mrOk, so the false result below cannot come from a cancelled dialog.
    return mrOk;
  });
  TIEPreviewsRequest R;
  R.Params = Record.get();
  R.Picture = &Picture;
  R.Pages = ieppCurrent;
  EXPECT_FALSE(IEExecutePreviewsDialog(R));
  EXPECT_FALSE(Shown);

  Record->FILETYPE = ieftJPEG;
  TfIOPreviews& F = Open(ieppCurrent);
  for (Integer i = 0; i < 8; ++i) EXPECT_EQ(F.Sheets[i]->TabVisible(), i == 0) << i;
  EXPECT_EQ(F.PgCon->ActivePage(), F.Sheets[0]);
  Record->FILETYPE = ieftPNG;
  // With all pages asked for, the first sheet opens although the record's type is PNG, whose page
  // is sheet 5.
  TfIOPreviews& All = Open(ieppAll);
  for (Integer i = 0; i < 8; ++i) EXPECT_TRUE(All.Sheets[i]->TabVisible()) << i;
  EXPECT_EQ(All.PgCon->ActivePage(), All.Sheets[0]);
  Record->FILETYPE = ieftJ2K;
  // The flags add up: the record's own page (7) and TIFF (1) are both visible, and the first
  // visible one becomes active, not the record's own.
  TfIOPreviews& J = Open(ieppCurrent | ieppTIFF);
  for (Integer i = 0; i < 8; ++i) EXPECT_EQ(J.Sheets[i]->TabVisible(), i == 1 || i == 7) << i;
  EXPECT_EQ(J.PgCon->ActivePage(), J.Sheets[1]);
}

TEST_F(PreviewsTest, TheShownSizeIsThatOfTheFileSavedWithTheSameOptions) {
  struct Case {
    Integer Page;
    const char* Ext;
  } Cases[] = {{0, "jpg"}, {1, "tif"}, {2, "gif"}, {3, "bmp"}, {4, "pcx"}, {5, "png"}, {6, "tga"}, {7, "j2k"}};
  Record->JPEG_QUALITY = 55;
  Record->TIFF_COMPRESSION = 5;
  Record->J2000_RATE = 0.2;
  TfIOPreviews& F = Open(ieppAll);
  for (const Case& C : Cases) {
    ActivatePage(C.Page);
    // Encodes the page just made active, so that the label read below belongs to it.
    F.UpdatePreview(F.ZiduzUv2);
    auto Io = TZiduzUvIO::CreateForBitmap(&Picture);
    Io->SetStreamHeaders(false);
    // The options come from the working copy, since OK is not pressed here and the record does not
    // hold the page's choices.
    Io->Params().Assign(&F.Working());
    if (C.Page == 7) {
      Io->Params().BITSPERSAMPLE = 8;
      Io->Params().SAMPLESPERPIXEL = 3;
    }
    const std::string Path = Dir.File(std::string("saved.") + C.Ext);
    Io->SaveToFile(W(Path));
    // A save that failed would leave no file size worth comparing.
    ASSERT_FALSE(Io->Aborting()) << C.Ext;
    EXPECT_EQ(ShownSize(), static_cast<int64_t>(std::filesystem::file_size(Path))) << C.Ext;
    EXPECT_GT(ShownSize(), 0) << C.Ext;
  }
}

TEST_F(PreviewsTest, TiffResultsLookAsTheirPhotometricAndDepthAllow) {
  Record->FILETYPE = ieftTIFF;
  Record->TIFF_PHOTOMETINTEPRET = 1;
  Record->BITSPERSAMPLE = 8;
  Record->SAMPLESPERPIXEL = 1;
  TfIOPreviews& F = Open(ieppTIFF);
  ASSERT_EQ(F.PgCon->ActivePage(), F.Sheets[1]);
  // The bitmap belongs to the dialog's result view, so it is fetched again after the second Open.
  TIEBitmap* R = F.ZiduzUv2->GetIEBitmap();
  ASSERT_EQ(R->Width(), 40);
  // The flag gathers all pixels into one result, so a wrong picture fails once and not 1200 times.
  bool Grey = true;
  for (Integer y = 0; y < R->Height(); ++y)
    for (Integer x = 0; x < R->Width(); ++x) {
      TRGB P;
      R->GetPixelRGB(x, y, P);
      Grey = Grey && P.r == P.g && P.g == P.b;
    }
  EXPECT_TRUE(Grey);

  // In TIFF, photometric 3 is a colour palette; with 4 bits per sample it can hold 2^4 = 16
  // entries.
  Record->TIFF_PHOTOMETINTEPRET = 3;
  Record->BITSPERSAMPLE = 4;
  TfIOPreviews& Pal = Open(ieppTIFF);
  R = Pal.ZiduzUv2->GetIEBitmap();
  std::set<uint32_t> Colors;
  for (Integer y = 0; y < R->Height(); ++y)
    for (Integer x = 0; x < R->Width(); ++x) {
      TRGB P;
      R->GetPixelRGB(x, y, P);
      // Packs a pixel as 0xRRGGBB, so 234, 232, 200 becomes 0xEAE8C8 and different colours never
      // share a key.
      Colors.insert(P.r << 16 | P.g << 8 | P.b);
    }
  EXPECT_LE(Colors.size(), 16u);
  // More than two colours shows that the result was not simply reduced to black and white.
  EXPECT_GT(Colors.size(), 2u);
  if (gt_test::HaveTool("identify")) {
    auto Io = TZiduzUvIO::CreateForBitmap(R);
    const std::string Path = Dir.File("result.bmp");
    // Written as 24-bit colour, so that the save itself does not reduce the colours identify then
    // counts.
    Io->Params().BITSPERSAMPLE = 8;
    Io->Params().SAMPLESPERPIXEL = 3;
    Io->SaveToFile(W(Path));
    const std::string K = gt_test::Capture("identify -format %k '" + Path + "'");
    EXPECT_LE(std::stoi(K), 16) << K;
  }
}

TEST_F(PreviewsTest, LeavingAPageDropsItsUnwrittenChangesAndOkWritesOnlyTheActivePage) {
  Record->FILETYPE = ieftTIFF;
  Record->TIFF_COMPRESSION = 9;  // no item: shown and written as uncompressed
  Record->JPEG_QUALITY = 61;
  TfIOPreviews& F = Open(ieppAll);
  ActivatePage(1);
  TIOPreviewsPages& P = *F.PageControls();
  EXPECT_EQ(P.ComB2->ItemIndex(), 0);
  P.ComB2->SetItemIndex(5);
  P.ComB2->OnChange(P.ComB2);
  // The choice reaches the working copy at once, while the record waits for OK.
  EXPECT_EQ(F.Working().TIFF_COMPRESSION, 5);
  ActivatePage(0);
  ActivatePage(1);
  EXPECT_EQ(P.ComB2->ItemIndex(), 0);
  F.btnOKClick();
  // OK writes the item shown, so the record's 9 turns into 0 although the user chose nothing after
  // coming back.
  EXPECT_EQ(Record->TIFF_COMPRESSION, 0);
  // A change on the JPEG page is not written by OK on the TIFF page.
  ActivatePage(0);
  P.TB13->SetPosition(20);
  // Leaving the JPEG page drops the 20, so OK finds the record's 61 still in place.
  ActivatePage(1);
  F.btnOKClick();
  EXPECT_EQ(Record->JPEG_QUALITY, 61);
}

TEST_F(PreviewsTest, TheTiffPagesCouplingFollowsWhatWasChosen) {
  struct Case {
    Integer Comp, Photo;  // items before
    bool ChangePhoto;     // which list the user changes
    Integer NewItem;
    Integer CompAfter, PhotoAfter;
  } Cases[] = {
      {5, 4, true, 1, 1, 1},   // BLACKISZERO with LZW: CCITT1D
      {0, 4, false, 4, 4, 0},  // G4FAX with RGB: WHITEISZERO
      {0, 1, false, 6, 6, 4},  // JPEG: RGB (the bilevel rule first gives RGB too)
      {6, 4, true, 5, 0, 5},   // CMYK with JPEG: uncompressed
      {2, 0, true, 4, 0, 4},   // RGB with a fax compression: uncompressed
  };
  Record->FILETYPE = ieftTIFF;
  TfIOPreviews& F = Open(ieppTIFF);
  TIOPreviewsPages& P = *F.PageControls();
  // Each case sets both lists first, so nothing carries over from the case before. In each of them
  // the user's new choice stays and the other list gives way.
  for (const Case& C : Cases) {
    P.ComB2->SetItemIndex(C.Comp);
    P.ComB3->SetItemIndex(C.Photo);
    TComboBox* Changed = C.ChangePhoto ? P.ComB3 : P.ComB2;
    Changed->SetItemIndex(C.NewItem);
    Changed->OnChange(Changed);
    EXPECT_EQ(P.ComB2->ItemIndex(), C.CompAfter) << C.Comp << "/" << C.Photo << " -> " << C.NewItem;
    EXPECT_EQ(P.ComB3->ItemIndex(), C.PhotoAfter) << C.Comp << "/" << C.Photo << " -> " << C.NewItem;
  }
}

TEST_F(PreviewsTest, ALetterTypedIntoANumberBoxInsertsNothing) {
  TfIOPreviews& F = Open(ieppJPEG);
  TIOPreviewsPages& P = *F.PageControls();
  P.E22->SetFocus();
  GtTestPump(20);
  auto Type = [&](WORD Vk, WideChar C) {
    GtTestKey(P.E22->Handle(), true, Vk, 0, C);
    GtTestKey(P.E22->Handle(), false, Vk, 0, C);
    GtTestPump(10);
  };
  EXPECT_EQ(P.E22->Text(), u"80");
  Type('A', u'a');
  // The period key is refused too, since the quality is a whole number.
  Type(0xBE, u'.');
  EXPECT_EQ(P.E22->Text(), u"80");
  EXPECT_EQ(F.Working().JPEG_QUALITY, 80);
  P.E22->SetText(u"1");
  // The caret is put behind the "1", so the typed 7 gives "17" and not "71".
  P.E22->SetSelStart(1);
  Type('7', u'7');
  EXPECT_EQ(P.E22->Text(), u"17");
  EXPECT_EQ(F.Working().JPEG_QUALITY, 17);
}

// The quality box is retyped as a user does it: Ctrl+A and digits, or
// every digit deleted and new ones typed; the bar follows without writing
// back into the box.
TEST_F(PreviewsTest, TheQualityBoxCanBeRetyped) {
  TfIOPreviews& F = Open(ieppJPEG);
  TIOPreviewsPages& P = *F.PageControls();
  P.E22->SetFocus();
  GtTestPump(20);
  auto Type = [&](const std::vector<TGtTypedKey>& Keys) {
    GtTestType(P.E22->Handle(), Keys);
    GtTestPump(10);
  };
  ASSERT_EQ(P.E22->Text(), u"80");
  // Ctrl+A arrives as control character 1 and selects the text, so the 6 replaces "80" and the 5
  // is added to it.
  Type({{'A', 1, gmkCtrl}, {'6', u'6'}, {'5', u'5'}});
  EXPECT_EQ(P.E22->Text(), u"65");
  EXPECT_EQ(F.Working().JPEG_QUALITY, 65);
  EXPECT_EQ(P.TB13->Position(), 65);
  // With the caret at the end, two backspaces remove both digits.
  P.E22->SetSelStart(2);
  Type({{VK_BACK, 8}, {VK_BACK, 8}});
  // The box has to stay empty: were the bar to write its position back, the digits typed next
  // would join that number.
  EXPECT_EQ(P.E22->Text(), u"");
  Type({{'7', u'7'}, {'0', u'0'}});
  EXPECT_EQ(P.E22->Text(), u"70");
  EXPECT_EQ(F.Working().JPEG_QUALITY, 70);
  EXPECT_EQ(P.TB13->Position(), 70);
  // Moved by itself, the bar still writes its position into the box.
  P.TB13->SetPosition(40);
  EXPECT_EQ(P.E22->Text(), u"40");
}

TEST_F(PreviewsTest, TheDocumentIsTheSameAfterOkAndAfterCancel) {
  const TIEPixelFormat Formats[] = {ie8p, ie16g, ieRGB48, ieCMYK};
  for (TIEPixelFormat Format : Formats)
    for (TModalResult Answer : {mrOk, mrCancel}) {
      // The form owns the object, so it is still freed if the ASSERT below leaves the test before
      // the delete.
      auto* Io = new TZiduzUvIO(Form.get());
      TIEBitmap* Doc = Io->IEBitmap();
      Doc->Allocate(12, 5, Format);
      for (Integer y = 0; y < 5; ++y) {
        Byte* Row = static_cast<Byte*>(Doc->GetScanline(y));
        // The cast wraps on purpose: row 4, byte 35 is 124 + 245 = 369, stored as 113.
        // Neighbouring bytes and rows differ, so shifted or converted data would show.
        for (Integer i = 0; i < Doc->RowLen(); ++i) Row[i] = static_cast<Byte>(31 * y + 7 * i);
      }
      std::vector<Byte> Before;
      for (Integer y = 0; y < 5; ++y) {
        const Byte* Row = static_cast<const Byte*>(Doc->GetScanline(y));
        Before.insert(Before.end(), Row, Row + Doc->RowLen());
      }
      Io->Params().FILETYPE = ieftJPEG;
      Io->Params().JPEG_QUALITY = 66;
      // Stands in for the user at the modal dialog: it renders a preview, then presses OK or
      // leaves. Its parameter Form hides the fixture's member.
      GtSetDialogFormHook([&](TForm* Form) -> Integer {
        auto* F = dynamic_cast<TfIOPreviews*>(Form);
        EXPECT_NE(F, nullptr);
        // A plain return, because gtest's ASSERT macros need a function that returns void.
        if (!F) return mrCancel;
        F->FormActivate();
        F->UpdatePreview(F->ZiduzUv2);
        if (Answer == mrOk) F->btnOKClick();
        return Answer;
      });
      EXPECT_EQ(Io->DoPreviews(ieppCurrent), Answer == mrOk);
      ASSERT_EQ(Doc->PixelFormat(), Format);
      std::vector<Byte> After;
      for (Integer y = 0; y < 5; ++y) {
        const Byte* Row = static_cast<const Byte*>(Doc->GetScanline(y));
        After.insert(After.end(), Row, Row + Doc->RowLen());
      }
      EXPECT_EQ(After, Before) << Format << " " << Answer;
      // OK writes the page back too, but with nothing edited it writes the same 66.
      EXPECT_EQ(Io->Params().JPEG_QUALITY, 66);
      delete Io;
    }
}

}  // namespace test_iopreviews
