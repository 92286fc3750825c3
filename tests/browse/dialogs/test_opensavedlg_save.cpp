// The image save dialog: its rows, what it attaches to, the extension that
// follows the chosen type, and the saving options it protects on Cancel,
// driven through the scripted dialog with a stand-in save-parameters dialog.
#include "browse/ieopensavedlg_save.h"
#include "browse/ziduzuvmio.h"
#include "dialogs_test_util.h"
#include "imaging/io/iepreviewsdialog.h"
#include "imaging/io/ielzwhooks.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/sysutils.h"

namespace test_opensavedlg_save {

using dialogs_test::DialogTest;
using dialogs_test::W;

// The expected filter is kept in two halves so a test can join them with or without the GIF row.
// Neither half begins or ends with a bar, so whoever joins them must supply it.
const WideString kRowsBeforeGif = u"JPEG Bitmap (JPG)|*.jpg";
const WideString kRowsAfterGif =
    u"TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable Network Graphics (PNG)|*.png|"
    u"Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga|"
    u"Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm|"
    u"Portable Bitmap (PBM)|*.pbm|JPEG2000 (JP2)|*.jp2|JPEG2000 Code Stream (J2K)|*.j2k|"
    u"Multipage PCX (DCX)|*.dcx";

TEST(SaveDlgText, ExtensionReplacementKeepsEveryDotButTheLast) {
  struct Case {
    const char16_t* Name;
    const char16_t* Result;
  } Cases[] = {
      {u"picture.png", u"picture.tif"},
      {u"a.b.png", u"a.b.tif"},
      {u"holiday.2024.png", u"holiday.2024.tif"},
      {u"noext", u"noext.tif"},
      {u".hidden", u".hidden.tif"},
      {u"a:b.png", u"a:b.tif"},
  };
  // A dot that opens the name does not count as the start of an extension, so ".hidden" gains
  // ".tif" instead of being replaced by it, just as "noext" does.
  for (const Case& C : Cases) EXPECT_EQ(IEReplaceFileExt(C.Name, u".tif"), C.Result) << WideToUtf8(C.Name);
}

class SaveDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Io = new TZiduzUvIO(Form.get());
    Io->IEBitmap()->Allocate(8, 4, ie24RGB);
    Dlg = std::make_unique<TSaveZiduzUvDialog>(Form.get());
    Dlg->SetAutoSetFilter(false);
    Dlg->SetInitialDir(W(Dir.Path));
    Dlg->SetAttachedZiduzUvIO(Io);
    // The parameters dialog is reached through a global function pointer. It is saved here and put
    // back in TearDown, so a test may replace it freely without affecting the tests that follow.
    OldDialog = IEShowPreviewsDialog;
  }
  void TearDown() override {
    IEShowPreviewsDialog = OldDialog;
    // The dialog was built on the form and is attached to Io, so it is released before the base
    // fixture tears down.
    Dlg.reset();
    DialogTest::TearDown();
  }
  // The lookup takes a file name, not an extension, so a dummy "x" is put in front: ".png" is
  // searched as "x.png". Pass extensions that occur in one row only; ".bmp" stands in two.
  Integer RowOf(const char16_t* Ext) const {
    return FilterIndexOfExtension(Dlg->Filter(), WideString(u"x") + Ext);
  }

  TZiduzUvIO* Io = nullptr;
  std::unique_ptr<TSaveZiduzUvDialog> Dlg;
  bool (*OldDialog)(const TIEPreviewsRequest&) = nullptr;
};

TEST_F(SaveDialogTest, TheDefaultRowsListGifOnlyWhileItCanBeWritten) {
  EXPECT_EQ(Dlg->Filter(), kRowsBeforeGif + u"|CompuServe Bitmap (GIF)|*.gif|" + kRowsAfterGif);
  const auto Compress = IEGIFLZWCompressProc;
  IEGIFLZWCompressProc = nullptr;
  IEUpdateGIFFormatInfo();
  // This dialog must be constructed while the compressor is null and the format info refreshed.
  // Its rows still lack GIF after the compressor is back, which shows that they are settled at
  // construction.
  TSaveZiduzUvDialog WithoutGif(nullptr);
  IEGIFLZWCompressProc = Compress;
  IEUpdateGIFFormatInfo();
  EXPECT_EQ(WithoutGif.Filter(), kRowsBeforeGif + u"|" + kRowsAfterGif);
}

TEST_F(SaveDialogTest, OnlyTheFourImagingClassesAttachAndAFreedOneLetsGo) {
  TSaveZiduzUvDialog D(nullptr);
  bool Created = false;
  // The flag shows that the refusal comes before any custom control is created, not halfway
  // through opening.
  D.OnCreateCustomControls = [&](TObject*) { Created = true; };
  try {
    D.Execute();
    ADD_FAILURE() << "Execute ran without an attached component";
  } catch (const EInOutError& E) {
    EXPECT_EQ(E.Message(), u"Cannot execute TSaveZiduzUvDialog with AttachedZiduzUvIO empty.");
  }
  EXPECT_FALSE(Created);

  auto* Other = new TTimer(Form.get());
  D.SetAttachedZiduzUvIO(Other);
  EXPECT_EQ(D.AttachedZiduzUvIO(), nullptr);
  auto* Mine = new TZiduzUvIO(Form.get());
  Mine->SetMsgLanguage(msGerman);
  D.SetAttachedZiduzUvIO(Mine);
  EXPECT_EQ(D.AttachedZiduzUvIO(), Mine);
  // Attaching also brings the component's message language over to the dialog.
  EXPECT_EQ(D.MsgLanguage(), msGerman);
  // Neither null nor an unsupported class detaches what is already attached: after both calls the
  // dialog still holds Mine.
  D.SetAttachedZiduzUvIO(nullptr);
  D.SetAttachedZiduzUvIO(Other);
  EXPECT_EQ(D.AttachedZiduzUvIO(), Mine);
  auto* Mio = new TZiduzUvMIO(Form.get());
  D.SetAttachedZiduzUvIO(Mio);
  EXPECT_EQ(D.AttachedZiduzUvIO(), Mio);
  // Freeing the attached component must clear the dialog's pointer, otherwise the next use would
  // reach a deleted object.
  delete Mio;
  EXPECT_EQ(D.AttachedZiduzUvIO(), nullptr);
}

TEST_F(SaveDialogTest, AMultiImageComponentWithoutFramesAnswersFalseWithoutADialog) {
  auto* Mio = new TZiduzUvMIO(Form.get());
  Dlg->SetAttachedZiduzUvIO(Mio);
  bool Shown = false;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    Shown = true;
    S.Cancel();
  });
  EXPECT_FALSE(Dlg->Execute());
  EXPECT_FALSE(Shown);
}

TEST_F(SaveDialogTest, TheNameFollowsTheChosenTypeAndAConfirmedBareNameGetsItsExtension) {
  Dlg->SetFilterIndex(RowOf(u".png"));
  WideString AfterTif, AfterTwoDots;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"picture.png");
    S.ChooseType(RowOf(u".tif"));
    AfterTif = Dlg->GetEditText();
    S.TypeName(u"a.b.png");
    S.ChooseType(RowOf(u".jpg"));
    AfterTwoDots = Dlg->GetEditText();
    S.ChooseType(RowOf(u".png"));
    // The type is PNG again by now, so accepting the bare "plain" yields "plain.png".
    S.TypeName(u"plain");
    EXPECT_TRUE(S.Accept());
  });
  ASSERT_TRUE(Dlg->Execute());
  EXPECT_EQ(AfterTif, InDir("picture.tif"));
  EXPECT_EQ(AfterTwoDots, InDir("a.b.jpg"));
  EXPECT_EQ(Dlg->FileName(), InDir("plain.png"));
}

TEST_F(SaveDialogTest, CancelRestoresWhatAdvancedChangedAndTheTimerStopsWithTheDialog) {
  Io->Params().JPEG_QUALITY = 77;
  Io->Params().FILETYPE = ieftBMP;
  Dlg->SetFileName(u"");
  Integer PagesAsked = 0;
  // The hook is a plain function pointer, so its lambda cannot capture. It reaches the local
  // counter through this static pointer, which is set again on each run.
  static Integer* Pages = nullptr;
  Pages = &PagesAsked;
  IEShowPreviewsDialog = [](const TIEPreviewsRequest& R) {
    *Pages = R.Pages;
    R.Params->JPEG_QUALITY = 20;
    return true;
  };
  bool TimerRan = false, AdvancedEnabled = false;
  Integer QualityInDialog = 0, TypeInDialog = 0;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"photo.jpg");
    TimerRan = Dlg->Timer()->Enabled();
    // The timer tells the component the type of the typed name.
    GtTestPumpUntil([&] { return Io->Params().FILETYPE == ieftJPEG; }, 2000);
    TypeInDialog = Io->Params().FILETYPE;
    AdvancedEnabled = Dlg->AdvancedButton()->Enabled();
    // The click runs the replaced parameters dialog before it returns, so the quality read next is
    // already 20. Cancel then has to bring back 77.
    Dlg->AdvancedButton()->Click();
    QualityInDialog = Io->Params().JPEG_QUALITY;
    S.Cancel();
  });
  EXPECT_FALSE(Dlg->Execute());
  EXPECT_TRUE(TimerRan);
  EXPECT_EQ(TypeInDialog, ieftJPEG);
  EXPECT_TRUE(AdvancedEnabled);
  EXPECT_EQ(PagesAsked, IEFindFormatInfo(ieftJPEG)->DialogPages);
  EXPECT_NE(PagesAsked, 0);
  EXPECT_EQ(QualityInDialog, 20);
  EXPECT_EQ(Io->Params().JPEG_QUALITY, 77);
  // Nothing is written after the dialog: the restored type stays, and a
  // cancelled empty name gains no extension.
  EXPECT_FALSE(Dlg->Timer()->Enabled());
  // Pumping messages for a while gives a timer left running the chance to overwrite the restored
  // BMP type with JPEG.
  GtTestPump(300);
  EXPECT_EQ(Io->Params().FILETYPE, ieftBMP);
  EXPECT_EQ(Dlg->FileName(), u"");
}

TEST_F(SaveDialogTest, WithoutOptionsThereIsNoPreviewNorAdvancedButtonAndCancelStillRestores) {
  Dlg->SetExOptions(TIESaveDlgOpt{});
  Io->Params().TIFF_COMPRESSION = 5;
  Integer PanelWidth = 0;
  // Both flags start as true, so the expectations below can hold only if the script ran and found
  // the controls hidden.
  bool AdvancedShown = true, CheckShown = true;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    PanelWidth = Dlg->PicturePanel()->Width();
    AdvancedShown = Dlg->AdvancedButton()->Visible();
    CheckShown = Dlg->PreviewCheck()->Visible();
    // The option is changed directly, without the Advanced button, so the restore on Cancel cannot
    // depend on that button having been used.
    Io->Params().TIFF_COMPRESSION = 1;
    S.Cancel();
  });
  EXPECT_FALSE(Dlg->Execute());
  EXPECT_EQ(Dlg->TemplateName(), u"IDD_IETEMPLATE1");
  EXPECT_LE(PanelWidth, 1);
  EXPECT_FALSE(AdvancedShown);
  EXPECT_FALSE(CheckShown);
  EXPECT_EQ(Io->Params().TIFF_COMPRESSION, 5);
}

TEST_F(SaveDialogTest, TheParametersDialogGetsA24BitCopyAndTheDocumentStaysAsItWas) {
  struct Case {
    TIEPixelFormat Format;
    TIEPixelFormat Shown;
  } Cases[] = {{ie8p, ie24RGB}, {ie16g, ie24RGB}, {ieRGB48, ie24RGB}, {ieCMYK, ie24RGB}, {ieCIELab, ie24RGB}, {ie1g, ie1g}};
  // Static for the same reason as the page counter above: the captureless lambda has to report
  // what it received.
  static TIEPixelFormat Seen;
  static TIEBitmap* SeenPicture;
  for (const Case& C : Cases) {
    TIEBitmap* Doc = Io->IEBitmap();
    Doc->Allocate(6, 3, C.Format);
    for (Integer y = 0; y < 3; ++y) {
      Byte* Row = static_cast<Byte*>(Doc->GetScanline(y));
      // The pattern varies along the row and between rows, wrapping at 256: row 2, byte 3 gets 14
      // + 39 + 1 = 54. A document that was cleared or converted would therefore not match.
      for (Integer i = 0; i < Doc->RowLen(); ++i) Row[i] = static_cast<Byte>(7 * y + 13 * i + 1);
    }
    std::vector<Byte> Before;
    for (Integer y = 0; y < 3; ++y) {
      const Byte* Row = static_cast<const Byte*>(Doc->GetScanline(y));
      Before.insert(Before.end(), Row, Row + Doc->RowLen());
    }
    IEShowPreviewsDialog = [](const TIEPreviewsRequest& R) {
      Seen = R.Picture->PixelFormat();
      SeenPicture = R.Picture;
      // The dialog may do what it likes with what it was given.
      R.Picture->Fill(0);
      return false;
    };
    Io->Params().FILETYPE = ieftJPEG;
    EXPECT_FALSE(Io->DoPreviews(4));
    EXPECT_EQ(Seen, C.Shown);
    // This matters most for ie1g, whose format is passed on unchanged: even then the dialog must
    // get a separate bitmap, because it is free to overwrite it.
    EXPECT_NE(SeenPicture, Doc);
    // Row length depends on the pixel format, so comparing bytes makes sense only if the format is
    // unchanged; hence the assertion that stops the test.
    ASSERT_EQ(Doc->PixelFormat(), C.Format);
    std::vector<Byte> After;
    for (Integer y = 0; y < 3; ++y) {
      const Byte* Row = static_cast<const Byte*>(Doc->GetScanline(y));
      After.insert(After.end(), Row, Row + Doc->RowLen());
    }
    EXPECT_EQ(After, Before) << C.Format;
  }
  // Without a dialog installed there is nothing to show.
  IEShowPreviewsDialog = nullptr;
  EXPECT_FALSE(Io->DoPreviews(4));
  // A handler that sets Handled makes DoPreviews answer true even though no dialog is installed.
  Io->OnDoPreviews = [](TObject*, bool& Handled) { Handled = true; };
  EXPECT_TRUE(Io->DoPreviews(4));
}

}  // namespace test_opensavedlg_save
