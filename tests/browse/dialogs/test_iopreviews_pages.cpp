// The save-parameters dialog's pages: what each loads and writes, the
// defaults of unreadable boxes, the colour swatches, and the files saved with
// the options chosen on each page read back by other programs' readers.
#include <regex>

#include "browse/iopreviews.h"
#include "browse/iopreviews_pages.h"
#include "dialogs_test_util.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/iepalettepicker.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace test_iopreviews_pages {

using dialogs_test::DialogTest;
using dialogs_test::W;

// Save encodes with Record and not with the dialog's working copy, so an option reaches a file
// only after btnOKClick has written the active page. The tests therefore run in the order Open,
// choose, OK, Save.
class PagesTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Picture.Allocate(32, 24, ie24RGB);
    // Red reaches 8 * 31 = 248 and green 10 * 23 = 230, both within a byte; x ^ y stays below 32.
    for (Integer y = 0; y < 24; ++y)
      for (Integer x = 0; x < 32; ++x)
        Picture.SetPixelRGB(x, y, TRGB{static_cast<Byte>(8 * x), static_cast<Byte>(10 * y), static_cast<Byte>(x ^ y)});
    Record = std::make_unique<TIOParamsVals>(nullptr);
  }
  void TearDown() override {
    // The base resets other hooks but not this one, and a hook that captured a test's locals must
    // not outlive that test.
    GtSetChooseDialogHook(nullptr);
    Dlg.reset();
    DialogTest::TearDown();
  }
  TIOPreviewsPages& Open(Integer Page) {
    Dlg = std::make_unique<TfIOPreviews>(nullptr);
    Dlg->SetParams(Record.get());
    Dlg->SetSource(&Picture);
    Dlg->SetDefaultLockPreview(true);
    // All pages are made visible, so that whichever index the caller passes can be activated.
    EXPECT_TRUE(Dlg->SelectPages(ieppAll));
    Dlg->Show();
    Dlg->FormActivate();
    Dlg->PgCon->SetActivePage(Dlg->Sheets[Page]);
    Dlg->PgConChange();
    // The controls live as long as this dialog, so the next Open ends the use of the reference.
    return *Dlg->PageControls();
  }
  static void Pick(TComboBox* C, Integer Item) {
    C->SetItemIndex(Item);
    // The handler is called here to pass the new item on to the working copy, as a choice by the
    // user would.
    C->OnChange(C);
  }
  static void Tick(TCheckBox* C, bool On) {
    C->SetChecked(On);
    // Some boxes may have no handler; for those setting the state is enough.
    if (C->OnClick) C->OnClick(C);
  }
  // Saves the picture with the record's options; the file's path.
  std::string Save(const std::string& Name) {
    auto Io = TZiduzUvIO::CreateForBitmap(&Picture);
    Io->Params().Assign(Record.get());
    const std::string Path = Dir.File(Name);
    Io->SaveToFile(W(Path));
    // The failure is only noted, so the path is still returned and the reader's output can show
    // more.
    EXPECT_FALSE(Io->Aborting()) << Name;
    return Path;
  }

  TIEBitmap Picture;
  std::unique_ptr<TIOParamsVals> Record;
  std::unique_ptr<TfIOPreviews> Dlg;
};

TEST_F(PagesTest, UnreadableBoxesCountAsTheirDefaults) {
  TIOPreviewsPages& P = Open(0);
  P.E22->SetText(u"");
  // The default for unreadable text is 50, whatever quality the record held.
  EXPECT_EQ(Dlg->Working().JPEG_QUALITY, 50);
  P.E22->SetText(u"x9");
  // Text that starts with a letter counts as unreadable as a whole: the 9 is not picked out of it.
  EXPECT_EQ(Dlg->Working().JPEG_QUALITY, 50);
  Open(7);
  // Fetched anew, because the Open above destroyed the dialog that P belongs to.
  TIOPreviewsPages& J = *Dlg->PageControls();
  J.E15->SetText(u"300");
  // The box counts in thousandths: 300 is a rate of 0.3, and an empty box stands for 1.0.
  EXPECT_DOUBLE_EQ(Dlg->Working().J2000_RATE, 0.3);
  J.E15->SetText(u"");
  EXPECT_DOUBLE_EQ(Dlg->Working().J2000_RATE, 1.0);
  // The rate never reaches 0, which the writer would take as a ratio of 1/0.
  J.E15->SetText(u"0");
  EXPECT_DOUBLE_EQ(Dlg->Working().J2000_RATE, 0.001);
  J.TB1->SetPosition(0);
  // The bar's lowest position is held to the same floor as the box.
  EXPECT_GE(Dlg->Working().J2000_RATE, 0.001);
}

TEST_F(PagesTest, GifDepthShowsAsColoursAndBlackAndWhiteWritesOneBit) {
  Record->FILETYPE = ieftGIF;
  Record->BITSPERSAMPLE = 8;
  Record->SAMPLESPERPIXEL = 1;
  TIOPreviewsPages& P = Open(2);
  // The record's 8 bits are shown as a number of colours, 2^8 = 256.
  EXPECT_EQ(P.Comb5->Items()->Strings(P.Comb5->ItemIndex()), u"256");
  Pick(P.Comb5, 0);
  Dlg->btnOKClick();
  EXPECT_EQ(Record->BITSPERSAMPLE, 1);
}

TEST_F(PagesTest, ResolutionsStayAsTheRecordHasThem) {
  Record->SetDpiX(150);
  // The two values differ, so that a mix-up of X and Y would show.
  Record->SetDpiY(75);
  for (Integer Page : {0, 1, 3, 4}) {
    Open(Page);
    Dlg->btnOKClick();
    EXPECT_EQ(Record->DPIX, 150) << Page;
    EXPECT_EQ(Record->DPIY, 75) << Page;
  }
}

TEST_F(PagesTest, ResolutionBoxesShowAndWriteOnlyWithTheEditingFlag) {
  struct Case {
    Integer Page;
    // Pointers to members let the table name each page's boxes before a dialog exists; P->*C.X
    // then picks the box out of the one now open.
    TEdit* TIOPreviewsPages::*X;
    TEdit* TIOPreviewsPages::*Y;
    const char16_t* LabelX;
  } Cases[] = {{0, &TIOPreviewsPages::E_JPEG_DPIX, &TIOPreviewsPages::E_JPEG_DPIY, u"Label1"},
               {1, &TIOPreviewsPages::E_TIFF_DPIX, &TIOPreviewsPages::E_TIFF_DPIY, u"Label7"},
               {3, &TIOPreviewsPages::E_BMP_DPIX, &TIOPreviewsPages::E_BMP_DPIY, u"Label3"},
               {4, &TIOPreviewsPages::E_PCX_DPIX, &TIOPreviewsPages::E_PCX_DPIY, u"Label5"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Page);
    // Without the flag: hidden, empty, and OK keeps the record's values.
    Record = std::make_unique<TIOParamsVals>(nullptr);
    Record->SetDpiX(150);
    Record->SetDpiY(75);
    // A pointer and not a reference, since it has to move on to the second dialog opened below.
    TIOPreviewsPages* P = &Open(C.Page);
    EXPECT_FALSE((P->*C.X)->Visible());
    EXPECT_EQ((P->*C.X)->Text(), u"");
    EXPECT_FALSE(dynamic_cast<TControl*>(Dlg->FindComponent(C.LabelX))->Visible());
    (P->*C.X)->SetText(u"600");
    Dlg->btnOKClick();
    // The 600 put into the hidden box is ignored, because without the flag OK does not read these
    // boxes.
    EXPECT_EQ(Record->DPIX, 150);
    EXPECT_EQ(Record->DPIY, 75);

    // With it: the EXIF value rounded where the file had one, else the
    // record's; OK writes the boxes, an empty one as 300.
    Record->DPIEditing = true;
    // The two axes take different paths: X has an EXIF value and shows 199.6 rounded to 200, while
    // Y has 0, which counts as none, and falls back to the record's 75.
    Record->EXIF_XRESOLUTION = 199.6;
    Record->EXIF_YRESOLUTION = 0;
    P = &Open(C.Page);
    EXPECT_TRUE((P->*C.X)->Visible());
    EXPECT_TRUE(dynamic_cast<TControl*>(Dlg->FindComponent(C.LabelX))->Visible());
    EXPECT_EQ((P->*C.X)->Text(), u"200");
    EXPECT_EQ((P->*C.Y)->Text(), u"75");
    (P->*C.X)->SetText(u"");
    (P->*C.Y)->SetText(u"96");
    Dlg->btnOKClick();
    // An empty box gives the fixed 300, neither the 200 it showed nor the record's 150.
    EXPECT_EQ(Record->DPIX, 300);
    EXPECT_EQ(Record->DPIY, 96);
  }
  // Another page's boxes are not written: only the active page is.
  Record = std::make_unique<TIOParamsVals>(nullptr);
  Record->DPIEditing = true;
  Record->SetDpiX(150);
  Record->SetDpiY(75);
  // The PNG page is active here, so OK must pass over the JPEG page's box even with the flag on.
  TIOPreviewsPages& P = Open(5);
  P.E_JPEG_DPIX->SetText(u"600");
  Dlg->btnOKClick();
  EXPECT_EQ(Record->DPIX, 150);
  // A JPEG saved after OK on its page carries the resolution chosen.
  if (!gt_test::HaveTool("identify")) return;
  Record->FILETYPE = ieftJPEG;
  TIOPreviewsPages& J = Open(0);
  J.E_JPEG_DPIX->SetText(u"240");
  J.E_JPEG_DPIY->SetText(u"120");
  Dlg->btnOKClick();
  const std::string Path = Save("dpi.jpg");
  // The units option has both numbers reported per inch, whichever unit the file stores.
  EXPECT_EQ(gt_test::Capture("identify -units PixelsPerInch -format '%x %y' '" + Path + "'"), "240 120");
}

// Every control of every page, the resolution boxes shown, lies whole inside
// its page: none is cut off by the page's lower edge.
TEST_F(PagesTest, EveryControlFitsItsPage) {
  // The flag brings out the resolution boxes, which makes the pages as full as they get here.
  Record->DPIEditing = true;
  for (Integer Page = 0; Page < 8; ++Page) {
    Open(Page);
    TTabSheet* Sheet = Dlg->Sheets[Page];
    SCOPED_TRACE(WideToUtf8(Sheet->Name()));
    // Makes sure the sheet has a real size before controls are measured against it.
    ASSERT_GT(Sheet->ClientHeight(), 100);
    Integer Shown = 0;
    for (Integer i = 0; i < Sheet->ControlCount(); ++i) {
      TControl* C = Sheet->Controls(i);
      if (!C->Visible()) continue;
      ++Shown;
      EXPECT_GE(C->Left(), 0) << WideToUtf8(C->Name());
      EXPECT_GE(C->Top(), 0) << WideToUtf8(C->Name());
      EXPECT_LE(C->Left() + C->Width(), Sheet->ClientWidth()) << WideToUtf8(C->Name());
      EXPECT_LE(C->Top() + C->Height(), Sheet->ClientHeight()) << WideToUtf8(C->Name());
    }
    // Without this count, a page whose controls were all hidden would pass with nothing checked.
    EXPECT_GT(Shown, 3);
  }
}

TEST_F(PagesTest, ThePngSwatchAsksTheColourDialogThenThePaletteOfThePreview) {
  Record->FILETYPE = ieftPNG;
  TIOPreviewsPages& P = Open(5);
  Integer Asked = 0;
  GtSetChooseDialogHook([&](TFont*, TColor* Color) {
    ++Asked;
    // A TColor holds red in its lowest byte, so 0x0000FF must arrive as r = 255 and b = 0. The
    // hook may also be called for a font, with no colour to fill.
    if (Color) *Color = static_cast<TColor>(0x0000FF);  // red
    return true;
  });
  P.P1->OnClick(P.P1);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Dlg->Working().PNG_BACKGROUND.r, 255);
  EXPECT_EQ(Dlg->Working().PNG_BACKGROUND.b, 0);

  // After a preview of 256 colours the palette dialog shows the preview's colours.
  Pick(P.Comb10, 1);
  // The preview's colour map is what makes the next click open the palette window and not the
  // colour dialog.
  ASSERT_NE(Dlg->Working().COLORMAP, nullptr);
  // The palette window is modal, so the click does not return until it closes. The timer fires
  // inside its message loop, finds the window among the screen's forms and cancels it.
  TTimer Closer(nullptr);
  Closer.SetInterval(50);
  bool PaletteShown = false;
  Closer.OnTimer = [&](TObject*) {
    for (Integer i = 0; i < Screen->FormCount(); ++i)
      if (auto* D = dynamic_cast<TZiduzUvPaletteDialog*>(Screen->Forms(i))) {
        PaletteShown = true;
        EXPECT_EQ(D->CancelButton()->Caption(), u"&Cancel");
        D->SetModalResult(mrCancel);
      }
  };
  Closer.SetEnabled(true);
  P.P1->OnClick(P.P1);
  Closer.SetEnabled(false);
  EXPECT_TRUE(PaletteShown);
  // The count is still 1: the second click did not ask the colour dialog.
  EXPECT_EQ(Asked, 1);
}

TEST_F(PagesTest, TiffOptionsReachTheFile) {
  TIOPreviewsPages& P = Open(1);
  // Each choice may change the other list, so the pair has to agree: RGB and LZW do, and both stay
  // as picked.
  Pick(P.ComB3, 4);  // RGB
  Pick(P.ComB2, 5);  // LZW
  P.E4->SetText(u"Doc name");
  P.E5->SetText(u"About it");
  P.E6->SetText(u"Page one");
  P.E2->SetText(u"3");
  P.E3->SetText(u"4");
  Dlg->btnOKClick();
  // The error stream is joined in, so that a reader's warnings appear in the message of a failed
  // check.
  const std::string Info = gt_test::Capture("tiffinfo '" + Save("out.tif") + "' 2>&1");
  EXPECT_NE(Info.find("Compression Scheme: LZW"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Photometric Interpretation: RGB"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Bits/Sample: 8"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Samples/Pixel: 3"), std::string::npos) << Info;
  EXPECT_NE(Info.find("DocumentName: Doc name"), std::string::npos) << Info;
  EXPECT_NE(Info.find("ImageDescription: About it"), std::string::npos) << Info;
  EXPECT_NE(Info.find("PageName: Page one"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Position: 3, 4"), std::string::npos) << Info;

  // Bilevel with a fax compression.
  Pick(P.ComB3, 0);
  // No compression is picked here: the bilevel photometric does not go with the LZW chosen before,
  // and the coupling turns it into CCITT 1D, which tiffinfo calls CCITT RLE.
  Dlg->btnOKClick();
  const std::string Fax = gt_test::Capture("tiffinfo '" + Save("fax.tif") + "' 2>&1");
  EXPECT_NE(Fax.find("CCITT RLE"), std::string::npos) << Fax;
  EXPECT_NE(Fax.find("min-is-white"), std::string::npos) << Fax;
  EXPECT_NE(Fax.find("Bits/Sample: 1"), std::string::npos) << Fax;
}

TEST_F(PagesTest, GifAndPngOptionsReachTheFile) {
  TIOPreviewsPages& G = Open(2);
  Pick(G.Comb5, 3);  // 16 colours
  Tick(G.CB4, true);
  Tick(G.CB5, true);
  // The delay is typed in hundredths of a second, so 25 is read back as 0.25s.
  G.E12->SetText(u"25");
  // The background swatch offers the preview's colours: the user clicks the
  // fourth cell of the palette window.
  TTimer Picker(nullptr);
  Picker.SetInterval(50);
  // Stays clNone if the window never opens, which the ASSERT after the click reports.
  TColor Chosen = clNone;
  Picker.OnTimer = [&](TObject*) {
    for (Integer i = 0; i < Screen->FormCount(); ++i)
      if (auto* D = dynamic_cast<TZiduzUvPaletteDialog*>(Screen->Forms(i))) {
        // Cells are 16 pixels wide, so x = 3 * 16 + 8 = 56 is the middle of the fourth cell and y
        // = 8 the middle of the first row.
        D->TrackMouse(D, TShiftState{}, 3 * 16 + 8, 8);
        D->SelectCell(D);
        Chosen = D->SelectedColor;
      }
  };
  // Started before the click, because the click blocks in the modal window until the timer has
  // chosen a cell.
  Picker.SetEnabled(true);
  G.P4->OnClick(G.P4);
  Picker.SetEnabled(false);
  ASSERT_NE(Chosen, clNone) << "the palette window did not show";
  Dlg->btnOKClick();
  const std::string Gif = gt_test::Capture("gifsicle --info --color-info '" + Save("out.gif") + "' 2>&1");
  EXPECT_NE(Gif.find("interlaced"), std::string::npos) << Gif;
  EXPECT_NE(Gif.find("transparent"), std::string::npos) << Gif;
  EXPECT_NE(Gif.find("delay 0.25s"), std::string::npos) << Gif;
  EXPECT_NE(Gif.find("16"), std::string::npos) << Gif;
  // "background N" names the colour of entry N of the global map.
  std::smatch M;
  ASSERT_TRUE(std::regex_search(Gif, M, std::regex("background (\\d+)"))) << Gif;
  const Cardinal Rgb = ColorToRGB(Chosen);
  char Hex[16];
  // Turns the TColor's order, red lowest, into the #RRGGBB of the listing: 0x0000FF becomes
  // #FF0000. The text takes 7 characters and its end mark.
  snprintf(Hex, sizeof Hex, "#%02X%02X%02X", Rgb & 0xFF, (Rgb >> 8) & 0xFF, (Rgb >> 16) & 0xFF);
  // The white space before the number keeps entry 3 from matching inside 13.
  EXPECT_TRUE(std::regex_search(Gif, std::regex("\\s" + M[1].str() + ": " + Hex))) << Hex << "\n" << Gif;

  Record = std::make_unique<TIOParamsVals>(nullptr);
  TIOPreviewsPages& P = Open(5);
  Pick(P.Comb10, 0);  // black and white
  Tick(P.CB6, true);
  Dlg->btnOKClick();
  const std::string Png = gt_test::Capture("pngcheck -v '" + Save("out.png") + "' 2>&1");
  EXPECT_NE(Png.find("1-bit grayscale"), std::string::npos) << Png;
  EXPECT_NE(Png.find("interlaced"), std::string::npos) << Png;
  // The check before would also match inside "non-interlaced", so that word has to be ruled out.
  EXPECT_EQ(Png.find("non-interlaced"), std::string::npos) << Png;
}

TEST_F(PagesTest, BmpPcxTgaJ2kAndJpegOptionsReachTheFile) {
  TIOPreviewsPages& B = Open(3);
  Pick(B.Comb7, 2);  // 8 bits
  // The depth is picked before the compression, since BMP run lengths exist only for palette
  // pictures.
  Pick(B.Comb6, 1);  // RLE
  Dlg->btnOKClick();
  const std::string Bmp = gt_test::Capture("identify -verbose '" + Save("out.bmp") + "' 2>&1");
  EXPECT_NE(Bmp.find("Compression: RLE"), std::string::npos) << Bmp.substr(0, 400);
  EXPECT_NE(Bmp.find("Type: Palette"), std::string::npos) << Bmp.substr(0, 400);
  EXPECT_NE(Bmp.find("Depth: 8-bit"), std::string::npos) << Bmp.substr(0, 400);

  // identify names no PCX compression ("Undefined" either way): the
  // header's encoding byte says it, 1 for run lengths.
  for (const Integer Rle : {1, 0}) {
    SCOPED_TRACE(Rle);
    // A fresh record keeps one round's options out of the next. The old dialog still points to the
    // record replaced here, so it must not be used before Open builds a new one.
    Record = std::make_unique<TIOParamsVals>(nullptr);
    TIOPreviewsPages& X = Open(4);
    Pick(X.Comb9, 1);  // 16 colours
    Pick(X.Comb8, Rle);
    Dlg->btnOKClick();
    const std::string File = Save("out.pcx");
    const std::string Pcx = gt_test::Capture("identify -verbose '" + File + "' 2>&1");
    EXPECT_NE(Pcx.find("Depth: 4/8-bit"), std::string::npos) << Pcx.substr(0, 400);
    EXPECT_NE(Pcx.find("Type: Palette"), std::string::npos) << Pcx.substr(0, 400);
    const std::vector<uint8_t> Header = gt_test::ReadFileBytes(File);
    // A PCX header takes 128 bytes, so a longer file holds picture data and the encoding byte at
    // offset 2 can be read.
    ASSERT_GT(Header.size(), 128u);
    EXPECT_EQ(Header[2], Rle);
    EXPECT_EQ(gt_test::Capture("identify -format %wx%h '" + File + "'"), "32x24") << "read back either way";
  }

  Record = std::make_unique<TIOParamsVals>(nullptr);
  TIOPreviewsPages& T = Open(6);
  Pick(T.Comb14, 2);
  // Unticked, the box turns run lengths off, which the check below sees as the missing RLE line.
  Tick(T.CB1, false);
  Dlg->btnOKClick();
  const std::string Tga = gt_test::Capture("identify -verbose '" + Save("out.tga") + "' 2>&1");
  EXPECT_EQ(Tga.find("Compression: RLE"), std::string::npos) << Tga.substr(0, 400);
  EXPECT_NE(Tga.find("Depth: 8-bit"), std::string::npos) << Tga.substr(0, 400);

  Record = std::make_unique<TIOParamsVals>(nullptr);
  TIOPreviewsPages& J = Open(7);
  Pick(J.Comb15, 0);  // grey
  Dlg->btnOKClick();
  const std::string J2k = gt_test::Capture("opj_dump -i '" + Save("out.j2k") + "' 2>&1");
  // One component in the code stream shows that the colour picture was saved as grey.
  EXPECT_NE(J2k.find("numcomps=1"), std::string::npos) << J2k.substr(0, 600);

  Record = std::make_unique<TIOParamsVals>(nullptr);
  TIOPreviewsPages& E = Open(0);
  E.E22->SetText(u"42");
  Tick(E.CB3, true);
  Dlg->btnOKClick();
  const std::string Jpg = Save("out.jpg");
  const std::string Prog = gt_test::Capture("exiftool -s -EncodingProcess '" + Jpg + "' 2>&1");
  EXPECT_NE(Prog.find("Progressive"), std::string::npos) << Prog;
  const Integer Q = std::stoi(gt_test::Capture("identify -format %Q '" + Jpg + "'"));
  // JPEG files store quantization tables and no quality number; identify estimates it from them,
  // hence the margin of 3.
  EXPECT_NEAR(Q, 42, 3);
}

}  // namespace test_iopreviews_pages
