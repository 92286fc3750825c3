// Saving: the proposed type, every save type read back by other programs,
// the names a type accepts, a failed write, the JPEG quality setting and the
// IPTC text in its records and files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/dialogs/frmexif.h"
#include "app/dialogs/frmopen.h"
#include "app/dialogs/frmtext.h"
#include "app/main/frmmain_save.h"
#include "app/main/textlayers.h"
#include "app/main/uitexts.h"
#include "browse/ieopensavedlg_save.h"
#include "browse/iopreviews.h"
#include "browse/iopreviews_pages.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/meta/ieiptc.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/wait.h"

namespace test_save {

using apptest::DocumentTest;
using apptest::Output;
using apptest::Shell;

std::string Bytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The compressed picture of a JPEG file: from its first SOS marker to the end.
std::string ScanData(const std::string& Path) {
  const std::string B = Bytes(Path);
  const size_t At = B.find("\xFF\xDA");
  return At == std::string::npos ? std::string() : B.substr(At);
}

TEST(SaveType, ProposedByTheExtension) {
  const std::pair<const char16_t*, Integer> Cases[] = {
      {u"", 1},      {u".jpeg", 5}, {u".jpg", 5},  {u".tiff", 12}, {u".tif", 12}, {u".dcx", 7}, {u".pgm", 10},
      {u".raw", 1},  {u".gif", 2},  {u".j2k", 3},  {u".jp2", 4},   {u".ico", 6},  {u".png", 9}, {u".tga", 11},
      {u".wbmp", 13}, {u".bmp", 1}, {u".psd", 1}};
  for (auto [Ext, Want] : Cases) EXPECT_EQ(SaveFilterIndex(Ext), Want) << WideToUtf8(Ext);
}

TEST(SaveType, NamesKeepAnExtensionOfTheirType) {
  const std::tuple<const char16_t*, Integer, const char16_t*> Cases[] = {
      {u"photo.jpeg", 5, u"photo.jpeg"}, {u"photo.jfif", 5, u"photo.jfif"}, {u"photo.png", 5, u"photo.png.jpg"},
      {u"scan.tiff", 12, u"scan.tiff"},  {u"a.pgm", 10, u"a.pgm"},          {u"scan.dcx", 7, u"scan.dcx"},
      {u"x", 9, u"x.png"},               {u"x.PNG", 9, u"x.PNG"},           {u"d.pdf", 8, u"d.pdf"}};
  for (auto [Name, Index, Want] : Cases) EXPECT_EQ(SaveNameForType(Name, Index), Want) << WideToUtf8(Name);
}

class SaveTest : public DocumentTest {};

TEST_F(SaveTest, EveryTypeIsReadBackByImageMagick) {
  Form->Ini.Int(u"OpenASave") = 0;
  const std::string Src = Make("src.png", "-size 32x24 gradient:red-blue -fx 'u+(i*7+j*13)%50/255' -depth 8 "
                                          "-type TrueColor");
  TfrmChild* C = Open(Src);
  ASSERT_NE(C, nullptr);
  struct Case {
    Integer Index;
    const char* Name;
    bool Exact;
  };
  const Case Cases[] = {{1, "o.bmp", true},  {2, "o.gif", false},  {3, "o.j2k", false}, {4, "o.jp2", false},
                        {5, "o.jpg", false}, {6, "o.ico", false},  {7, "o.pcx", true},  {8, "o.pdf", false},
                        {9, "o.png", true},  {10, "o.pxm", true},  {11, "o.tga", true}, {12, "o.tif", true},
                        {13, "o.wbmp", false}};
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    ASSERT_TRUE(SaveAs(C, K.Name, K.Index));
    const std::string Out = Home->Dir.File(K.Name);
    // netpbm's reader wants its own extension; the file is a plain PPM.
    std::string Read = Out;
    if (std::string(K.Name) == "o.pxm") {
      Read = Home->Dir.File("o.ppm");
      std::filesystem::copy_file(Out, Read, std::filesystem::copy_options::overwrite_existing);
    }
    if (K.Exact) {
      EXPECT_EQ(Output("compare -metric AE '" + Src + "' '" + Read + "' null: 2>&1 | cat"), "0");
    } else if (std::string(K.Name) == "o.pdf") {
      EXPECT_EQ(Bytes(Out).substr(0, 5), "%PDF-");
    } else {
      // An icon is written at the icon size its options name (64 x 64 unless changed).
      EXPECT_EQ(Output("identify -format '%w %h' '" + Read + "[0]'"), K.Index == 6 ? "64 64" : "32 24");
    }
    EXPECT_FALSE(C->Modified);
  }
}

TEST_F(SaveTest, AGifSourceBecomesA24BitTiff) {
  Form->Ini.Int(u"OpenASave") = 0;
  TfrmChild* C = Open(Make("g.gif", "-size 20x10 xc:red"));
  ASSERT_NE(C, nullptr);
  ASSERT_TRUE(SaveAs(C, "g.tif", 12));
  const std::string Info = Output("tiffinfo '" + Home->Dir.File("g.tif") + "'");
  EXPECT_NE(Info.find("Bits/Sample: 8"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Samples/Pixel: 3"), std::string::npos) << Info;
}

TEST_F(SaveTest, ChosenNamesAndTypesAreWhatIsWritten) {
  Form->Ini.Int(u"OpenASave") = 0;
  TfrmChild* C = Open(Make("p.png", "-size 20x10 xc:red"));
  ASSERT_NE(C, nullptr);
  // An extension typed for another type the dialog offers chooses that
  // type; one that no type offers gets the chosen type's own.
  const std::tuple<const char*, Integer, const char*, const char*> Cases[] = {
      {"photo.jpeg", 5, "photo.jpeg", "JPEG"}, {"photo.jfif", 5, "photo.jfif", "JPEG"},
      {"scan.dcx", 7, "scan.dcx", "PCX"},     {"x.png", 5, "x.png", "PNG"},
      {"y.png", 1, "y.png", "PNG"},           {"z.tif", 1, "z.tif", "TIFF"},
      {"w.foo", 1, "w.foo.bmp", "BMP3"}};
  for (auto [Name, Index, Written, Format] : Cases) {
    ASSERT_TRUE(SaveAs(C, Name, Index)) << Name;
    EXPECT_EQ(Output("identify -format '%m' '" + Home->Dir.File(Written) + "[0]'"), Format) << Name;
  }
  EXPECT_FALSE(std::filesystem::exists(Home->Dir.File("y.png.bmp")));
}

// The PXM type keeps what the picture holds: a colour picture never goes to
// a bilevel or grey netpbm file, whatever variant the name first had. The
// file is the variant its name says (a bilevel or grey picture widens into
// a grey or colour one), with the picture's pixels.
TEST_F(SaveTest, NetpbmKeepsThePicturesColours) {
  Form->Ini.Int(u"OpenASave") = 0;
  struct Case {
    const char* Source;
    const char* Args;
    const char* Name;
    const char* Written;
    const char* Magic;
  };
  const Case Cases[] = {
      {"colour.png", "-size 20x10 xc:orange", "c.pbm", "c.ppm", "P6"},
      {"colour.png", "-size 20x10 xc:orange", "d.pgm", "d.ppm", "P6"},
      {"colour.png", "-size 20x10 xc:orange", "e.pxm", "e.pxm", "P6"},
      {"grey.png", "-size 20x10 xc:gray50 -type Grayscale", "g.pbm", "g.pgm", "P5"},
      {"bw.pbm", "-size 20x10 xc:white -draw 'point 3,3' -monochrome", "b.pbm", "b.pbm", "P4"},
      {"bw.pbm", "-size 20x10 xc:white -draw 'point 3,3' -monochrome", "s.pgm", "s.pgm", "P5"},
      {"bw.pbm", "-size 20x10 xc:white -draw 'point 3,3' -monochrome", "t.ppm", "t.ppm", "P6"},
      {"bw.pbm", "-size 20x10 xc:white -draw 'point 3,3' -monochrome", "u.pxm", "u.pxm", "P4"},
      {"grey.png", "-size 20x10 xc:gray50 -type Grayscale", "h.ppm", "h.ppm", "P6"},
      {"grey.png", "-size 20x10 xc:gray50 -type Grayscale", "i.pxm", "i.pxm", "P5"},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    TfrmChild* C = Open(Make(K.Source, K.Args));
    ASSERT_NE(C, nullptr);
    ASSERT_TRUE(SaveAs(C, K.Name, 10));
    if (std::string(K.Name) != K.Written) {
      EXPECT_FALSE(std::filesystem::exists(Home->Dir.File(K.Name)));
    }
    EXPECT_EQ(Bytes(Home->Dir.File(K.Written)).substr(0, 2), K.Magic);
    EXPECT_EQ(Output("compare -metric AE '" + Home->Dir.File(K.Source) + "' 'pnm:" + Home->Dir.File(K.Written) +
                     "' null: 2>&1 | cat"),
              "0");
  }
  // A one-colour PNG is a palette of one bit a sample: as a TIFF it stays in colour.
  TfrmChild* C = Open(Make("one.png", "-size 20x10 xc:orange"));
  ASSERT_NE(C, nullptr);
  ASSERT_TRUE(SaveAs(C, "one.tif", 12));
  const std::string Info = Output("tiffinfo '" + Home->Dir.File("one.tif") + "'");
  EXPECT_NE(Info.find("Samples/Pixel: 3"), std::string::npos) << Info;
  EXPECT_EQ(Output("convert '" + Home->Dir.File("one.tif") + "' -format '%[pixel:p{1,1}]' info:"), "srgb(255,165,0)");
}

TEST_F(SaveTest, AFailedWriteKeepsTheOldFileAndTheSign) {
  const std::string P = Make("keep.png", "-size 30x20 xc:red");
  const std::string Before = Bytes(P);
  TfrmChild* C = Open(P);
  ASSERT_NE(C, nullptr);
  Form->Item("mnuNegative")->Click();
  ASSERT_TRUE(Form->Item("mnuSave")->Enabled());
  Form->Ini.Int(u"OpenASave") = 0;
  Form->SaveAsDialog = [&](const WideString&, WideString& N, Integer& I) {
    N = Utf8ToWide(Home->Dir.File("other.png"));
    I = 9;
    return true;
  };
  bool Saved = true, SavedAs = true;
  {
    // Every write fails, as on a full or read-only disk (also for root).
    struct TNoWrites {
      rlimit Old{};
      TNoWrites() {
        getrlimit(RLIMIT_FSIZE, &Old);
        signal(SIGXFSZ, SIG_IGN);
        rlimit None = Old;
        None.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &None);
      }
      ~TNoWrites() {
        setrlimit(RLIMIT_FSIZE, &Old);
        signal(SIGXFSZ, SIG_DFL);
      }
    } NoWrites;
    Saved = Form->mnuSaveClick(C);
    SavedAs = Form->mnuSaveAsClick(C);
  }
  EXPECT_FALSE(Saved);
  EXPECT_FALSE(SavedAs);
  EXPECT_EQ(Bytes(P), Before);
  EXPECT_FALSE(std::filesystem::exists(Home->Dir.File("other.png")));
  EXPECT_TRUE(C->Modified);
  EXPECT_EQ(C->Caption(), u"keep.png*");
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], u"Error writing file " + Utf8ToWide(P));
  EXPECT_TRUE(Form->Item("mnuSave")->Enabled());
}

TEST_F(SaveTest, JpegQualityChosenInTheDialogIsTheNextDefault) {
  Form->Ini.Int(u"OpenASave") = 0;
  Form->Ini.Int(u"JPEG_Q") = 80;
  TfrmChild* C = Open(Make("q.png", "-size 64x64 -seed 3 plasma:fractal"));
  ASSERT_NE(C, nullptr);
  Form->SaveAsDialog = [&](const WideString&, WideString& N, Integer& I) {
    EXPECT_EQ(C->IE1->GetIO()->Params().JPEG_QUALITY, 80);
    C->IE1->GetIO()->Params().JPEG_QUALITY = 35;  // as the options page does
    N = Utf8ToWide(Home->Dir.File("q.jpg"));
    I = 5;
    return true;
  };
  ASSERT_TRUE(Form->mnuSaveAsClick(C));
  Form->SaveAsDialog = nullptr;
  EXPECT_EQ(Form->Ini.Int(u"JPEG_Q"), 35);
  EXPECT_EQ(Output("identify -format '%Q' '" + Home->Dir.File("q.jpg") + "'"), "35");
}

TEST_F(SaveTest, SaveAsOffersTheResolutionOnTheOptionsPage) {
  Form->Ini.Int(u"OpenASave") = 0;
  TfrmChild* C = Open(Make("r.png", "-size 20x10 xc:lime -units PixelsPerInch -density 72"));
  ASSERT_NE(C, nullptr);
  bool Shown = false, Asked = false;
  GtSetDialogFormHook([&](TForm* F) {
    auto* D = dynamic_cast<TfIOPreviews*>(F);
    if (!D) return static_cast<Integer>(mrCancel);
    Asked = true;
    D->Show();
    D->FormActivate();
    TIOPreviewsPages* P = D->PageControls();
    Shown = P->E_JPEG_DPIX->Visible() && P->E_JPEG_DPIY->Visible();
    P->E_JPEG_DPIX->SetText(u"150");
    P->E_JPEG_DPIY->SetText(u"120");
    D->btnOKClick();
    D->Hide();
    return static_cast<Integer>(mrOk);
  });
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.ChooseType(5);  // JPEG
    S.TypeName(u"r.jpg");
    TButton* Advanced = Form->SDlg1->AdvancedButton();
    GtTestPumpUntil([&] { return Advanced->Enabled(); }, gt_test::kWaitMs);
    Advanced->Click();
    S.Accept();
  });
  const bool Ok = Form->mnuSaveAsClick(C);
  GtSetFileDialogHook(nullptr);
  GtSetDialogFormHook(nullptr);
  ASSERT_TRUE(Ok);
  EXPECT_TRUE(Asked);
  EXPECT_TRUE(Shown);
  EXPECT_EQ(Output("identify -units PixelsPerInch -format '%x %y' '" + Home->Dir.File("r.jpg") + "'"), "150 120");
}

// Advanced... edits the options of the type chosen in the dialog, whatever
// type the document's own name proposed, also for a name typed afterwards
// without an extension; a type without options has it off.
TEST_F(SaveTest, AdvancedOpensTheOptionsOfTheChosenType) {
  Form->Ini.Int(u"OpenASave") = 0;
  TfrmChild* C = Open(Make("p.jpg", "-size 20x10 xc:lime"));
  ASSERT_NE(C, nullptr);
  TZiduzUvIO* IO = C->IE1->GetIO();
  Integer Asked = -1;
  IO->OnDoPreviews = [&](TObject*, bool& Handled) {
    Asked = IO->Params().FILETYPE;
    Handled = true;
  };
  const Integer NoOptions[] = {6, 8, 10, 13};  // ICO, PDF, PXM, WBMP
  for (Integer Type = 1; Type <= 13; ++Type) {
    SCOPED_TRACE(Type);
    const bool Has = std::find(std::begin(NoOptions), std::end(NoOptions), Type) == std::end(NoOptions);
    bool Enabled = !Has;
    Asked = -1;
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      EXPECT_EQ(S.ShownType(), 5);  // JPG, from the document's name
      S.ChooseType(Type);
      S.TypeName(u"s");
      // What each tick of the dialog's timer does, then a click (which
      // does nothing for a type without options).
      Form->SDlg1->UpdateAdvancedButton();
      Enabled = Form->SDlg1->AdvancedButton()->Enabled();
      Form->SDlg1->AdvancedClick();
      S.Cancel();
    });
    Form->mnuSaveAsClick(C);
    GtSetFileDialogHook(nullptr);
    EXPECT_EQ(Enabled, Has);
    EXPECT_EQ(Asked, Has ? SaveFileType(Type) : -1);
  }
  IO->OnDoPreviews = nullptr;
}

TEST_F(SaveTest, TheImageSaveDialogChoosesNameAndType) {
  Form->Ini.Int(u"OpenASave") = 2;
  TfrmChild* C = Open(Make("d.png", "-size 20x10 xc:lime"));
  ASSERT_NE(C, nullptr);
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    EXPECT_EQ(S.ShownType(), 9);  // PNG, from the document's extension
    S.ChooseType(1);
    S.TypeName(u"chosen");
    S.Accept();
  });
  const bool Ok = Form->mnuSaveAsClick(C);
  GtSetFileDialogHook(nullptr);
  ASSERT_TRUE(Ok);
  EXPECT_EQ(Output("identify -format '%w %h' '" + Home->Dir.File("chosen.bmp") + "'"), "20 10");
  EXPECT_EQ(Bytes(Home->Dir.File("chosen.bmp")).substr(0, 2), "BM");
  // "OpenASave" 2: the saved file opens in a second window.
  EXPECT_EQ(Form->MDIChildCount(), 2);
  EXPECT_EQ(Form->ActiveChild()->Caption(), u"chosen.bmp");
}

// Saving flattens the text objects: the layer window's Merge has nothing
// left to do and is off. Save As shows the folder saved into in the
// open/browse window, with the new file listed.
TEST_F(SaveTest, SavingEndsTheLayersAndShowsTheSavedFolder) {
  Form->Ini.Int(u"OpenASave") = 0;
  TfrmChild* C = Open(Make("t.png", "-size 120x80 xc:white"));
  ASSERT_NE(C, nullptr);
  Form->OpenWindow()->ShowFolder(Utf8ToWide(Home->Dir.Path));
  const std::string Other = Home->Dir.File("other");
  std::filesystem::create_directories(Other);
  for (bool As : {false, true}) {
    SCOPED_TRACE(As ? "Save As" : "Save");
    Form->TextObjects->btnLayerClick(Form->Item("btnText"));
    GtTestPump(20);
    ASSERT_NE(Form->TextObjects->frmText, nullptr);
    ASSERT_TRUE(Form->TextObjects->frmText->btnCompose->Enabled());
    ASSERT_EQ(C->IE1->LayersCount(), 2);
    if (As) {
      Form->SaveAsDialog = [&](const WideString&, WideString& N, Integer& I) {
        N = Utf8ToWide(Other + "/saved.png");
        I = 9;
        return true;
      };
      ASSERT_TRUE(Form->mnuSaveAsClick(C));
    } else {
      ASSERT_TRUE(Form->mnuSaveClick(C));
    }
    EXPECT_EQ(C->IE1->LayersCount(), 1);
    EXPECT_FALSE(Form->TextObjects->frmText->btnCompose->Enabled());
  }
  GtTestPumpUntil([&] { return Form->frmOpen->ShowsFolder(Utf8ToWide(Other)) && Form->frmOpen->ListCount() > 0; },
                  gt_test::kWaitMs);
  EXPECT_TRUE(Form->frmOpen->ShowsFolder(Utf8ToWide(Other)));
  const std::vector<WideString> Listed = Form->frmOpen->ListPaths();
  EXPECT_NE(std::find(Listed.begin(), Listed.end(), Utf8ToWide(Other + "/saved.png")), Listed.end());
  EXPECT_FALSE(Form->frmOpen->ListChanged);
}

// ---- the document's own file after Save As

// The format, width and height of a file's first picture as ImageMagick reads it.
std::string Identify(const std::string& File) { return Output("identify -format '%m %w %h' '" + File + "[0]'"); }

// The mean difference of the samples of two files' pictures of one size; 255 when they differ in size.
double MeanDifference(const std::string& A, const std::string& B) {
  int W = 0, H = 0, W2 = 0, H2 = 0;
  const std::vector<uint8_t> P = apptest::MagickRGB(A, W, H), Q = apptest::MagickRGB(B, W2, H2);
  if (P.empty() || P.size() != Q.size()) return 255;
  double Sum = 0;
  for (size_t I = 0; I < P.size(); ++I) Sum += std::abs(P[I] - Q[I]);
  return Sum / double(P.size());
}

// A palette PNG of 40 x 10 in the home folder, made by ImageMagick.
const char* const PaletteArgs = "-size 20x10 xc:lime xc:red +append -type Palette";

// Negative, then Save: the file is still the palette PNG it was.
void NegativeAndSaveKeepThePalette(TfrmMain* Form, TfrmChild* C, const std::string& File) {
  Form->Item("mnuNegative")->Click();
  ASSERT_TRUE(Form->mnuSaveClick(C));
  EXPECT_EQ(Identify(File), "PNG 40 10");
  EXPECT_EQ(Output("exiftool -s3 -ColorType '" + File + "'"), "Palette\n");
}

// The line of the information window that starts with Prefix, or "".
WideString InfoLine(TfrmMain* Form, const WideString& Prefix) {
  if (!Form->frmExif) Form->frmExif = new TfrmExif(Form);
  Form->GetImageInfo();
  TStrings* M = Form->frmExif->Memo1->Lines();
  for (Integer I = 0; I < M->Count(); ++I)
    if (M->Strings(I).rfind(Prefix, 0) == 0) return M->Strings(I);
  return u"";
}

// A copy saved as another type, with "After Save as" set to open nothing
// (0) or a new window (2), leaves the document a picture of its own file:
// Save after a change writes that file in its own format (the EXIF block
// kept), Save with nothing changed writes no JPEG again, and the
// information window names the file's own type. So does a Save As cancelled
// after its options were opened for another type.
TEST_F(SaveTest, SaveAfterSaveAsWritesTheDocumentsOwnFile) {
  struct Case {
    const char* Source;
    const char* Args;
    const char* Format;
    const char* Copy;
    Integer Index;
    const char* CopyIs;
    Integer OpenASave;
  };
  const char* const Gradient = "-size 40x30 gradient:'#102030'-'#f0d0b0' -depth 8 -type TrueColor";
  const Case Cases[] = {
      {"photo.jpg", Gradient, "JPEG", "copy.bmp", 1, "BMP3 40 30", 0},
      {"photo.jpg", Gradient, "JPEG", "s.ico", 6, "ICO 64 64", 2},
      {"scan.tif", Gradient, "TIFF", "scan.gif", 2, "GIF 40 30", 0},
      {"plain.png", Gradient, "PNG", "plain.jpg", 5, "JPEG 40 30", 2},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(std::string(K.Source) + " as " + K.Copy + ", OpenASave " + std::to_string(K.OpenASave));
    Form->Ini.Int(u"OpenASave") = K.OpenASave;
    const std::string Src = Make(K.Source, K.Args);
    const bool Jpeg = std::string(K.Format) == "JPEG";
    if (Jpeg) {
      ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=Maker '" + Src + "'"));
    }
    const std::string Negated = Home->Dir.File("negated.png"), Original = Home->Dir.File("original.png");
    ASSERT_TRUE(Shell("convert '" + Src + "' -negate '" + Negated + "'"));
    ASSERT_TRUE(Shell("convert '" + Src + "' '" + Original + "'"));
    TfrmChild* C = Open(Src);
    ASSERT_NE(C, nullptr);
    const WideString OwnType = InfoLine(Form, SetString("FileType"));
    ASSERT_TRUE(SaveAs(C, K.Copy, K.Index));
    EXPECT_EQ(Identify(Home->Dir.File(K.Copy)), K.CopyIs);
    if (K.OpenASave == 2) {
      ASSERT_EQ(Form->MDIChildCount(), 2);
      delete Form->ActiveChild();
      GtTestPump(20);
    }
    ASSERT_EQ(Form->ActiveChild(), C);
    EXPECT_EQ(InfoLine(Form, SetString("FileType")), OwnType);
    if (Jpeg) {
      // Nothing changed: the JPEG is not written again.
      const std::string Before = Bytes(Src);
      EXPECT_TRUE(Form->mnuSaveClick(C));
      EXPECT_EQ(Bytes(Src), Before);
    }
    Form->Item("mnuNegative")->Click();
    ASSERT_TRUE(C->Modified);
    ASSERT_TRUE(Form->mnuSaveClick(C));
    EXPECT_EQ(Identify(Src), std::string(K.Format) + " 40 30");
    if (Jpeg) {
      EXPECT_EQ(Output("exiftool -s3 -Make '" + Src + "'"), "Maker\n");
    }
    // The file holds the negated picture: a JPEG written again differs a
    // little on average, the picture before the change by far more.
    EXPECT_LE(MeanDifference(Src, Negated), Jpeg ? 4.0 : 0.5);
    EXPECT_GT(MeanDifference(Src, Original), 50.0);
    EXPECT_EQ(InfoLine(Form, SetString("FileType")), OwnType);
    delete C;
    GtTestPump(20);
  }
  // Advanced opened for another type, then the dialog cancelled. Save As
  // asks for true colour before the dialog (the copy of a palette picture
  // keeps every colour); the palette PNG is still written as one.
  const std::string Kept = Make("kept.png", PaletteArgs);
  ASSERT_EQ(Output("exiftool -s3 -ColorType '" + Kept + "'"), "Palette\n");
  TfrmChild* C = Open(Kept);
  ASSERT_NE(C, nullptr);
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.ChooseType(6);  // ICO
    S.TypeName(u"s");
    Form->SDlg1->UpdateAdvancedButton();
    Form->SDlg1->AdvancedClick();
    S.Cancel();
  });
  C->IE1->GetIO()->OnDoPreviews = [](TObject*, bool& Handled) { Handled = true; };
  EXPECT_FALSE(Form->mnuSaveAsClick(C));
  GtSetFileDialogHook(nullptr);
  C->IE1->GetIO()->OnDoPreviews = nullptr;
  NegativeAndSaveKeepThePalette(Form, C, Kept);
}

// Save As gives the document its record back however it ends. A write that
// fails otherwise than by the library's own failure (memory running out as
// it ends) is reported as a failed write; a dialog that fails passes its
// failure on. Either way Save then writes the document's own file as it
// was: a PNG, with its palette.
TEST_F(SaveTest, SaveAsGivesTheRecordBackWhateverEndsIt) {
  Form->Ini.Int(u"OpenASave") = 0;
  const std::string Own = Make("own.png", PaletteArgs);
  TfrmChild* C = Open(Own);
  ASSERT_NE(C, nullptr);
  TZiduzUvIO* IO = C->IE1->GetIO();
  IO->OnFinishWork = [](TObject*) { throw std::bad_alloc(); };
  bool Saved = true;
  EXPECT_NO_THROW(Saved = SaveAs(C, "copy.bmp", 1));
  IO->OnFinishWork = nullptr;
  EXPECT_FALSE(Saved);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find(u"copy.bmp"), WideString::npos) << WideToUtf8(Messages[0]);
  Form->SaveAsDialog = [](const WideString&, WideString&, Integer&) -> bool { throw std::bad_alloc(); };
  EXPECT_THROW(Form->mnuSaveAsClick(C), std::bad_alloc);
  Form->SaveAsDialog = nullptr;
  NegativeAndSaveKeepThePalette(Form, C, Own);
}

// With "After Save as" set to reopen (1), the copy opens in the window that
// was saved, also when another picture became the active one while the
// dialog was up (a file handed over by a second start); that picture stays
// open as it was, and the saved window's unsaved sign goes.
TEST_F(SaveTest, ReopenAfterSaveAsOpensTheCopyInTheSavedWindow) {
  Form->Ini.Int(u"OpenASave") = 1;
  const std::string A = Make("A.png", "-size 30x20 xc:red"), B = Make("B.jpg", "-size 40x10 xc:blue");
  for (bool HandedOver : {false, true}) {
    SCOPED_TRACE(HandedOver ? "B handed over during the dialog" : "nothing else opened");
    TfrmChild* C = Open(A);
    ASSERT_NE(C, nullptr);
    Form->Item("mnuNegative")->Click();
    ASSERT_TRUE(C->Modified);
    TfrmChild* Other = nullptr;
    const std::string Copy = Home->Dir.File(HandedOver ? "copy2.bmp" : "copy1.bmp");
    Form->SaveAsDialog = [&](const WideString&, WideString& N, Integer& I) {
      if (HandedOver) {
        Form->OpenDirectly(Utf8ToWide(B));
        Other = Form->ActiveChild();
      }
      N = Utf8ToWide(Copy);
      I = 1;
      return true;
    };
    EXPECT_TRUE(Form->mnuSaveAsClick(C));
    Form->SaveAsDialog = nullptr;
    GtTestPump(20);
    EXPECT_EQ(Form->MDIChildCount(), HandedOver ? 2 : 1);
    EXPECT_EQ(C->FileName, Utf8ToWide(Copy));
    EXPECT_EQ(C->Caption(), Utf8ToWide(std::filesystem::path(Copy).filename().string()));
    EXPECT_FALSE(C->Modified);
    EXPECT_EQ(apptest::MaxDifference(C->IE1->GetIEBitmap(), Copy), 0);
    EXPECT_EQ(Identify(Copy), "BMP3 30 20");
    if (HandedOver) {
      ASSERT_NE(Other, nullptr);
      ASSERT_NE(Other, C);
      EXPECT_EQ(Other->FileName, Utf8ToWide(B));
      EXPECT_EQ(Other->Caption(), u"B.jpg");
      EXPECT_EQ(Width(Other), 40);
      EXPECT_EQ(Height(Other), 10);
      EXPECT_FALSE(Other->Modified);
      delete Other;
    }
    delete C;
    GtTestPump(20);
  }
}

// A page saved alone is a one-page file: the page number of the file it came
// from is not written into it. A picture opened after a multi-page one, in
// the same window, starts from its own file: no page count, no page number.
TEST_F(SaveTest, NoPageOfAnotherFileIsCarried) {
  Form->Ini.Int(u"OpenASave") = 0;
  const std::string T = Home->Dir.File("three.tif");
  ASSERT_TRUE(Shell("convert -size 10x10 xc:red -size 20x10 xc:lime -size 30x10 xc:blue '" + T + "'"));
  ASSERT_NE(Output("tiffinfo '" + T + "'").find("Page Number: 1-3"), std::string::npos);
  TfrmChild* C = Open(T);
  ASSERT_NE(C, nullptr);
  Form->Item("mnuNextPg")->Click();
  ASSERT_EQ(Width(C), 20);
  ASSERT_TRUE(SaveAs(C, "page.tif", 12));
  const std::string Page = Output("tiffinfo '" + Home->Dir.File("page.tif") + "'");
  EXPECT_EQ(Page.find("Page Number"), std::string::npos) << Page;
  EXPECT_EQ(Identify(Home->Dir.File("page.tif")), "TIFF 20 10");
  // The document is still page 2 of 3 of its own file.
  EXPECT_EQ(InfoLine(Form, SetString("Pages")), SetString("Pages") + u": 3");
  EXPECT_TRUE(Form->Item("mnuNextPg")->Enabled());
  EXPECT_TRUE(Form->Item("mnuPrevPg")->Enabled());

  // The next picture of the folder into the same window, page 2 of the TIFF
  // shown before each.
  for (const char* Next : {"next.png", "next.jpg", "next.bmp", "next.pcx", "next.tga"}) {
    SCOPED_TRACE(Next);
    if (C->FileName != Utf8ToWide(T)) {
      Form->FileOpen(Utf8ToWide(T), true, false, false);
      Form->Item("mnuNextPg")->Click();
    }
    ASSERT_EQ(Width(C), 20);
    Form->FileOpen(Utf8ToWide(Make(Next, "-size 24x16 -seed 1 plasma:fractal -type TrueColor")), true, false, false);
    GtTestPump(20);
    ASSERT_EQ(Form->ActiveChild(), C);
    ASSERT_EQ(Width(C), 24);
    EXPECT_EQ(InfoLine(Form, SetString("Pages")), u"");
    EXPECT_EQ(InfoLine(Form, SetString("MemorySize")), SetString("MemorySize") + u": 1 KB (1152 Bytes)");
    EXPECT_FALSE(Form->Item("mnuNextPg")->Enabled());
    ASSERT_TRUE(SaveAs(C, "next.tif", 12));
    const std::string Info = Output("tiffinfo '" + Home->Dir.File("next.tif") + "'");
    EXPECT_EQ(Info.find("Page Number"), std::string::npos) << Info;
    EXPECT_EQ(Identify(Home->Dir.File("next.tif")), "TIFF 24 16");
  }
}

// ---- IPTC

TEST_F(SaveTest, IptcFieldsBecomeRecords) {
  TfrmChild* C = Open(Make("i.png", "-size 8x8 xc:red"));
  ASSERT_NE(C, nullptr);
  TIEIPTCInfoList& L = C->IE1->GetIO()->Params().IPTC_LIST;
  C->IPTC[10] = u"  Strand ü  ";     // caption 2:120
  C->IPTC[8] = u"sun\r\n\r\nsea\n";  // keywords
  C->IPTC[1] = u"";                  // urgency stays out
  C->SetIPTC();
  auto Records = [&](Integer R, Integer DS) {
    std::vector<std::string> V;
    for (Integer I = 0; I < L.GetCount(); ++I)
      if (L.GetRecordNumber(I) == R && L.GetDataSet(I) == DS)
        V.emplace_back(L.GetData(I).begin(), L.GetData(I).end());
    return V;
  };
  EXPECT_EQ(Records(2, 120), std::vector<std::string>{"Strand \xC3\xBC"});
  EXPECT_EQ(Records(2, 25), (std::vector<std::string>{"sun", "sea"}));
  EXPECT_TRUE(Records(2, 10).empty());
  EXPECT_EQ(Records(1, 90), std::vector<std::string>{"\x1B%G"});
  EXPECT_TRUE(L.UserChanged);
  // Written twice: still one caption; cleared: gone; keywords by LF and CR alone too.
  C->IPTC[10] = u"Neu";
  C->IPTC[8] = u"a\rb\nc";
  C->SetIPTC();
  EXPECT_EQ(Records(2, 120), std::vector<std::string>{"Neu"});
  EXPECT_EQ(Records(2, 25), (std::vector<std::string>{"a", "b", "c"}));
  C->IPTC[10] = u"";
  C->SetIPTC();
  EXPECT_TRUE(Records(2, 120).empty());
  // Longer than IIM allows: cut at whole characters (2:5 holds 64 bytes).
  C->IPTC[0] = WideString(40, u'ü');
  C->SetIPTC();
  EXPECT_EQ(Records(2, 5), std::vector<std::string>{[] {
              std::string S;
              for (int I = 0; I < 32; ++I) S += "\xC3\xBC";
              return S;
            }()});
  C->GetIPTC();
  EXPECT_EQ(C->IPTC[8], u"a\r\nb\r\nc");
  EXPECT_EQ(C->IPTC[0], WideString(32, u'ü'));
}

TEST_F(SaveTest, IptcReadsByItsCharacterSetAndALaterRecordWins) {
  TfrmChild* C = Open(Make("r.png", "-size 8x8 xc:red"));
  ASSERT_NE(C, nullptr);
  TIEIPTCInfoList& L = C->IE1->GetIO()->Params().IPTC_LIST;
  L.AddBufferItem(2, 105, "first", 5);
  L.AddBufferItem(2, 105, "Caf\xE9", 4);  // Latin-1, no 1:90
  C->GetIPTC();
  EXPECT_EQ(C->IPTC[9], u"Café");
  L.Clear();
  L.AddBufferItem(1, 90, "\x1B%G", 3);
  L.AddBufferItem(2, 105, "Caf\xC3\xA9", 5);
  C->GetIPTC();
  EXPECT_EQ(C->IPTC[9], u"Café");
}

TEST_F(SaveTest, IptcInTheFileAsOtherProgramsReadIt) {
  Form->Ini.Int(u"OpenASave") = 0;
  TfrmChild* C = Open(Make("c.png", "-size 16x16 xc:red"));
  ASSERT_NE(C, nullptr);
  C->IPTC[10] = u"ü";
  C->IPTC[8] = u"sun\r\n\r\nsea";
  C->IPTC_Changed(true);
  ASSERT_TRUE(SaveAs(C, "c.jpg", 5));
  const std::string Out = Output("exiv2 -pi '" + Home->Dir.File("c.jpg") + "'");
  EXPECT_NE(Out.find("Iptc.Application2.Caption"), std::string::npos) << Out;
  EXPECT_NE(Out.find("\xC3\xBC"), std::string::npos) << Out;
  EXPECT_NE(Out.find("Iptc.Envelope.CharacterSet"), std::string::npos) << Out;
  EXPECT_NE(Out.find("\x1B%G"), std::string::npos) << Out;
  size_t Keywords = 0;
  for (size_t At = 0; (At = Out.find("Iptc.Application2.Keywords", At)) != std::string::npos; ++At) ++Keywords;
  EXPECT_EQ(Keywords, 2u);
  EXPECT_EQ(Out.find("Iptc.Application2.Urgency"), std::string::npos);
}

TEST_F(SaveTest, UneditedLatin1IptcSurvivesAPixelEdit) {
  const std::string J = Make("l.jpg", "-size 16x16 xc:blue");
  ASSERT_TRUE(Shell("exiv2 -M'set Iptc.Application2.Caption String Caf\xE9 au lait' "
                    "-M'set Iptc.Application2.City String M\xFCnchen' '" + J + "'"));
  const std::string Before = Output("exiv2 -pi '" + J + "'");
  ASSERT_NE(Before.find("M\xFCnchen"), std::string::npos) << Before;
  TfrmChild* C = Open(J);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->IPTC[4], u"München");
  Form->Item("mnuNegative")->Click();
  ASSERT_TRUE(Form->mnuSaveClick(C));
  EXPECT_EQ(Output("exiv2 -pi '" + J + "'"), Before);
}

// Texts as other programs store them: UTF-8 without the character set record
// (exiftool), and Windows-1252 bytes (exiv2). Both read right; an edit of one
// field writes that field as UTF-8 and leaves every other one's bytes.
TEST_F(SaveTest, IptcTextsOfOtherProgramsReadRightAndKeepTheirBytes) {
  const std::string U = Make("utf8.jpg", "-size 16x16 xc:blue");
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -charset iptc=utf8 -IPTC:City=Zürich -IPTC:Headline=Straße '" +
                    U + "'"));
  ASSERT_EQ(Output("exiftool -s3 -IPTC:CodedCharacterSet '" + U + "'"), "") << "no character set record";
  const std::string W = Make("cp1252.jpg", "-size 16x16 xc:blue");
  ASSERT_TRUE(Shell("exiv2 -M'set Iptc.Application2.City String M\xFCnchen' "
                    "-M'set Iptc.Application2.Headline String \x80 5' '" + W + "'"));
  // The raw bytes of a dataset as exiv2 prints them.
  auto Raw = [](const std::string& File, const char* Key) {
    return Output("exiv2 -Pv -K Iptc.Application2." + std::string(Key) + " '" + File + "'");
  };
  ASSERT_EQ(Raw(W, "City"), "M\xFCnchen\n");
  struct Case {
    std::string File;
    const char16_t *City, *Headline;
    const char* Charset;  // how exiftool reads the unedited field back
  };
  const Case Cases[] = {{U, u"Zürich", u"Straße", "utf8"}, {W, u"München", u"€ 5", "cp1252"}};
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.File);
    const std::string City = Raw(K.File, "City"), Headline = Raw(K.File, "Headline");
    TfrmChild* C = Open(K.File);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->IPTC[4], K.City);
    EXPECT_EQ(C->IPTC[9], K.Headline);
    C->IPTC[10] = u"neu ü";
    C->IPTC_Changed(true);
    Form->ActiveWinChanged(Form);
    ASSERT_TRUE(Form->mnuSaveClick(C));
    EXPECT_EQ(Raw(K.File, "City"), City);
    EXPECT_EQ(Raw(K.File, "Headline"), Headline);
    EXPECT_EQ(Raw(K.File, "Caption"), "neu \xC3\xBC\n");
    EXPECT_EQ(Output("exiftool -charset iptc=" + std::string(K.Charset) + " -s3 -IPTC:City '" + K.File + "'"),
              WideToUtf8(K.City) + "\n");
    TfrmChild* Again = Open(K.File);
    ASSERT_NE(Again, nullptr);
    EXPECT_EQ(Again->IPTC[4], K.City);
    EXPECT_EQ(Again->IPTC[10], u"neu ü");
  }
  // Every text of the first file is UTF-8: the block now says so, and
  // exiftool reads it without being told.
  EXPECT_EQ(Output("exiftool -s3 -IPTC:CodedCharacterSet '" + U + "'"), "UTF8\n");
  EXPECT_EQ(Output("exiftool -s3 -IPTC:City '" + U + "'"), "Zürich\n");
  // The second keeps its Windows-1252 text: no record claims UTF-8 for it.
  EXPECT_EQ(Output("exiftool -s3 -IPTC:CodedCharacterSet '" + W + "'"), "");
}

TEST_F(SaveTest, AnIptcOnlySaveKeepsThePictureData) {
  const std::string J = Make("only.jpg", "-size 64x48 -seed 5 plasma:fractal -quality 70");
  const std::string Scan = ScanData(J);
  ASSERT_FALSE(Scan.empty());
  TfrmChild* C = Open(J);
  ASSERT_NE(C, nullptr);
  C->IPTC[9] = u"Headline";
  C->IPTC_Changed(true);
  Form->ActiveWinChanged(Form);
  ASSERT_TRUE(Form->Item("mnuSave")->Enabled());
  ASSERT_TRUE(Form->mnuSaveClick(C));
  EXPECT_EQ(ScanData(J), Scan);
  EXPECT_NE(Output("exiv2 -pi '" + J + "'").find("Headline"), std::string::npos);
  EXPECT_EQ(C->Caption(), u"only.jpg");
}

// Save writes the type the file's name chooses: a picture renamed to another
// extension, or a file whose name and contents disagree, becomes a file of
// the type its name says, as other programs take it. A name of no type the
// program writes keeps the file's own type. Only a file that is a JPEG has
// its records written alone.
TEST_F(SaveTest, SaveWritesTheTypeTheNameChooses) {
  const struct {
    const char* What;
    const char* File;
    const char* Contents;  // ImageMagick's format prefix
    const char* RenameTo;  // "" keeps the name
    bool OnlyIptc;
    const char* Written;
  } Cases[] = {
      {"ka.png renamed ka-renamed.jpg", "ka.png", "png", "ka-renamed.jpg", false, "JPEG"},
      {"kb.png renamed kb.bmp", "kb.png", "png", "kb.bmp", false, "BMP3"},
      {"kc.png renamed kc.dat", "kc.png", "png", "kc.dat", false, "PNG"},
      {"a PNG named kd.jpg", "kd.jpg", "png", "", false, "JPEG"},
      {"a TIFF named ke.jpg, its IPTC text changed", "ke.jpg", "tiff", "", true, "JPEG"},
  };
  WideString Typed;
  GtSetDialogFormHook([&](TForm* F) {
    auto* E = dynamic_cast<TEdit*>(F->FindComponent(u"Edit"));
    if (!E) return static_cast<Integer>(mrCancel);
    E->SetText(Typed);
    return static_cast<Integer>(mrOk);
  });
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.What);
    const std::string Made = Home->Dir.File(K.File), Original = Home->Dir.File("original.png"),
                      Negated = Home->Dir.File("negated.png");
    ASSERT_TRUE(Shell("convert -size 48x32 gradient:'#102030'-'#f0d0b0' -depth 8 -type TrueColor " +
                      std::string(K.Contents) + ":'" + Made + "'"));
    ASSERT_TRUE(Shell("convert " + std::string(K.Contents) + ":'" + Made + "' '" + Original + "'"));
    ASSERT_TRUE(Shell("convert '" + Original + "' -negate '" + Negated + "'"));
    TfrmChild* C = Open(Made);
    ASSERT_NE(C, nullptr);
    std::string File = Made;
    if (*K.RenameTo) {
      Typed = Utf8ToWide(K.RenameTo);
      Form->Item("mnuRename")->Click();
      File = Home->Dir.File(K.RenameTo);
      ASSERT_EQ(C->FileName, Utf8ToWide(File));
    }
    if (K.OnlyIptc) {
      C->IPTC[9] = u"Headline";
      C->IPTC_Changed(true);
    } else {
      Form->Item("mnuNegative")->Click();
    }
    Form->ActiveWinChanged(Form);
    ASSERT_TRUE(Form->Item("mnuSave")->Enabled());
    EXPECT_TRUE(Form->mnuSaveClick(C));
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Identify(File), std::string(K.Written) + " 48 32");
    const bool Jpeg = std::string(K.Written) == "JPEG";
    // A JPEG differs a little from the picture it holds; the picture
    // before the change (or after it) by far more.
    EXPECT_LE(MeanDifference(File, K.OnlyIptc ? Original : Negated), Jpeg ? 4.0 : 0.0);
    EXPECT_GT(MeanDifference(File, K.OnlyIptc ? Negated : Original), 50.0);
    if (K.OnlyIptc) {
      EXPECT_NE(Output("exiv2 -pi '" + File + "'").find("Headline"), std::string::npos);
    }
    delete C;
    GtTestPump(10);
  }
  GtSetDialogFormHook(nullptr);
}

}  // namespace test_save
