// The information window: the general information and the EXIF text of the
// active picture, on pictures made by ImageMagick and tagged by exiftool.
#include <gtest/gtest.h>
#include <locale.h>

#include <filesystem>

#include "app/dialogs/frmexif.h"
#include "app/main/imageinfo.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/messages/iemessages.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"

namespace test_frmexif {

using apptest::DocumentTest;
using apptest::Shell;

TEST(ImageInfoTexts, SizesRatiosAndDepths) {
  // Units are whole numbers rounded down: 2400000 / 1048576 is 2.29 and gives 2 MB, 30000 / 1024
  // is 29.3 and gives 29 KB. The pair 1023 and 1024 fixes where KB begins.
  EXPECT_EQ(InfoSizeText(2400000), u"2 MB (2400000 Bytes)");
  EXPECT_EQ(InfoSizeText(30000), u"29 KB (30000 Bytes)");
  EXPECT_EQ(InfoSizeText(1023), u"1023 Bytes");
  EXPECT_EQ(InfoSizeText(1024), u"1 KB (1024 Bytes)");
  // The ratio carries one decimal, dropped when it is zero. An empty file gives "-" instead of a
  // division by zero, and a file larger than its pixels, 100 to 200, still reads 1 : 1.
  EXPECT_EQ(InfoRatioText(2400000, 200000, u'.'), u"12 : 1");
  EXPECT_EQ(InfoRatioText(2400000, 0, u'.'), u"-");
  EXPECT_EQ(InfoRatioText(100, 200, u'.'), u"1 : 1");
  EXPECT_EQ(InfoRatioText(25, 10, u','), u"2,5 : 1");
  EXPECT_EQ(InfoRatioText(1025, 1000, u'.'), u"1 : 1");  // 10.25 tenths: halves and below go down
  // 12000 x 9000 x 3 bytes over one megabyte: beyond 32 bits once times ten, still positive.
  EXPECT_EQ(InfoRatioText(int64_t(12000) * 9000 * 3, 1000000, u'.'), u"324 : 1");
  // Here the uncompressed size alone, 7,200,000,000, is already beyond 32 bits.
  EXPECT_EQ(InfoRatioText(int64_t(30000) * 30000 * 8, 1, u'.'), u"7200000000 : 1");

  struct Depth {
    Integer Samples, Bits;
    const char16_t* Text;
  };
  const Depth Depths[] = {{1, 1, u"2 colors (1 bit)"},   {1, 8, u"256 colors (8 bit)"},  {3, 8, u"24 bit True Color"},
                          {4, 8, u"32 bit True Color"},  {3, 16, u"48 bit"},            {4, 16, u"64 bit"},
                          {5, 8, u"48 bit True Color"},  {1, 16, u"16 bit"}};
  for (const Depth& D : Depths) EXPECT_EQ(InfoColorDepthText(D.Samples, D.Bits), D.Text) << D.Samples << "x" << D.Bits;

  // Bytes per pixel: palettes and bilevel pictures one, DCX and PCX three, else three.
  EXPECT_EQ(InfoBytesPerPixel(3, 8, false, false, 3), 3);
  // Sixteen-bit samples still count three bytes, not six.
  EXPECT_EQ(InfoBytesPerPixel(3, 16, false, false, 3), 3);
  EXPECT_EQ(InfoBytesPerPixel(4, 8, false, false, 1), 3);
  EXPECT_EQ(InfoBytesPerPixel(1, 8, true, false, 2), 1);
  EXPECT_EQ(InfoBytesPerPixel(1, 1, false, true, 1), 1);
  // The same paletted picture as two lines above with another last argument: 4 gives three bytes
  // where 2 gave one, so the file type outranks the palette flag.
  EXPECT_EQ(InfoBytesPerPixel(1, 8, true, false, 4), 3);

}

class InfoWindowTest : public DocumentTest {
 protected:
  // The memo's lines after the Information (Exif false) or EXIF command.
  std::vector<WideString> Show(bool Exif) {
    std::vector<WideString> Lines;
    // The hook takes the place of the modal run: it gets the form, drives its show and activate
    // handlers by hand, copies what they produced and returns the result. Any form other than the
    // information window is cancelled.
    GtSetDialogFormHook([&](TForm* F) {
      auto* D = dynamic_cast<TfrmExif*>(F);
      if (!D) return static_cast<Integer>(mrCancel);
      D->FormShow(D);
      Caption = D->Caption();
      // Planted between the two handlers: FormActivate has to clear the memo before it fills it,
      // or this line turns up in the result.
      D->Memo1->Lines()->Add(u"left over");
      D->FormActivate(D);
      for (Integer I = 0; I < D->Memo1->Lines()->Count(); ++I) Lines.push_back(D->Memo1->Lines()->Strings(I));
      return static_cast<Integer>(mrOk);
    });
    Form->Item(Exif ? "mnuExif" : "mnuInformation")->Click();
    // The hook refers to this call's local variables, so it must be gone before the method
    // returns.
    GtSetDialogFormHook(nullptr);
    return Lines;
  }
  static bool Has(const std::vector<WideString>& Lines, const WideString& Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
  }
  // The search is tied to position 0, so the text counts only at the start of a line.
  static bool HasPrefix(const std::vector<WideString>& Lines, const WideString& Prefix) {
    return std::any_of(Lines.begin(), Lines.end(), [&](const WideString& L) { return L.rfind(Prefix, 0) == 0; });
  }
  WideString Caption;
};

// The flash line against exiftool's own reading of the same tag: "Yes"
// exactly where exiftool says the flash fired.
TEST_F(InfoWindowTest, FlashFiredAsExiftoolReadsIt) {
  // In the EXIF flash value bit 0 says whether the flash fired: 1, 5, 7, 9, 25, 65 and 89 have it
  // set; 0, 16, 24 and 32 do not.
  const Integer Values[] = {0, 1, 5, 7, 9, 16, 24, 25, 32, 65, 89};
  const std::string Plain = Make("plain.jpg", "-size 16x12 xc:gray");
  // One exiftool run tags a copy per value, one more reads them back.
  std::string Args;
  for (Integer V : Values) {
    const std::string Copy = Home->Dir.File("flash" + std::to_string(V) + ".jpg");
    std::filesystem::copy_file(Plain, Copy);
    // An argument file holds one argument to a line, and -execute closes each command, so a single
    // process tags all the copies. With -n the value is taken as a plain number.
    Args += "-n\n-q\n-overwrite_original\n-EXIF:Flash=" + std::to_string(V) + "\n" + Copy + "\n-execute\n";
  }
  const std::string ArgFile = Home->Dir.File("flash.args");
  FILE* F = fopen(ArgFile.c_str(), "w");
  ASSERT_NE(F, nullptr);
  fputs(Args.c_str(), F);
  fclose(F);
  ASSERT_TRUE(Shell("exiftool -@ '" + ArgFile + "'"));
  const std::string Said = apptest::Output("cd '" + Home->Dir.Path + "' && exiftool -q -p '$FileName=$EXIF:Flash' flash*.jpg");
  for (Integer V : Values) {
    // The extension and "=" belong to the search text: a bare "flash1" would also be found in
    // "flash16.jpg".
    const std::string Name = "flash" + std::to_string(V) + ".jpg=";
    const size_t At = Said.find(Name);
    ASSERT_NE(At, std::string::npos) << Said;
    const std::string Text = Said.substr(At + Name.size(), Said.find('\n', At) - At - Name.size());
    // "Fired", "On, Fired", "Auto, Fired, Red-eye reduction"; not "Off, Did not fire".
    const bool Fired = Text.find("Fired") != std::string::npos;
    TfrmChild* C = Open(Home->Dir.File("flash" + std::to_string(V) + ".jpg"));
    ASSERT_NE(C, nullptr);
    // Makes sure the tag was read as written, so that a wrong line below can only come from the
    // window's text.
    ASSERT_EQ(C->IE1->GetIO()->Params().EXIF_FLASH, V);
    EXPECT_TRUE(Has(Show(true), Fired ? u"Flash: Yes" : u"Flash: No")) << V << ": " << Text;
    // Closes the picture before the next value is opened, so that they do not pile up.
    delete C;
  }
}

TEST_F(InfoWindowTest, FileSizesRatioPagesAndDepth) {
  // A 1000 x 800 JPEG padded to 200,000 bytes after its end marker.
  const std::string Jpeg = Make("photo.jpg", "-size 1000x800 xc:orange");
  ASSERT_TRUE(Shell("truncate -s 200000 '" + Jpeg + "'"));
  ASSERT_NE(Open(Jpeg), nullptr);
  std::vector<WideString> L = Show(false);
  EXPECT_EQ(Caption, u"Image Properties");
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L[0], u"File Name: photo.jpg");
  EXPECT_EQ(L[1], u"Directory: " + Utf8ToWide(Home->Dir.Path));
  // 200000 / 1024 is 195.3, shown as 195. The next two lines follow from 1000 x 800 x 3 =
  // 2,400,000 bytes and 2,400,000 / 200,000 = 12.
  EXPECT_EQ(L[2], u"File size: 195 KB (200000 Bytes)");
  EXPECT_EQ(L[3], u"Uncompressed size: 2 MB (2400000 Bytes)");
  EXPECT_EQ(L[4], u"Compression ratio: 12 : 1");
  EXPECT_TRUE(Has(L, u"Image Width: 1000 pixels"));
  EXPECT_TRUE(Has(L, u"Image Height: 800 pixels"));
  EXPECT_TRUE(Has(L, u"Color depth: 24 bit True Color"));
  EXPECT_TRUE(HasPrefix(L, u"DateTime: "));
  // A picture with a single page gets no line for pages at all.
  EXPECT_FALSE(HasPrefix(L, u"Pages"));
  EXPECT_FALSE(Has(L, u"left over"));

  // An emptied file still exists: its ratio is "-".
  ASSERT_TRUE(Shell("truncate -s 0 '" + Jpeg + "'"));
  L = Show(false);
  EXPECT_TRUE(Has(L, u"Compression ratio: -"));

  // Three paletted frames of 100 x 100.
  ASSERT_NE(Open(Make("three.gif", "-size 100x100 xc:red xc:lime xc:blue")), nullptr);
  L = Show(false);
  // All frames count, at one byte per pixel: 100 x 100 x 3 frames = 30000 bytes, or 29 KB.
  EXPECT_TRUE(Has(L, u"Uncompressed size: 29 KB (30000 Bytes)"));
  EXPECT_TRUE(Has(L, u"Pages: 3"));

  // Three samples of sixteen bits.
  ASSERT_NE(Open(Make("deep.png", "-size 20x10 gradient:red-blue -depth 16")), nullptr);
  L = Show(false);
  EXPECT_TRUE(Has(L, u"Color depth: 48 bit"));
}

TEST_F(InfoWindowTest, TiffPhotometricLineOnlyForKnownValues) {
  TfrmChild* C = Open(Make("p.tif", "-size 30x20 xc:orange"));
  ASSERT_NE(C, nullptr);
  // A reference to the picture's live parameters: a value changed here shows in the next window
  // without opening the file again.
  TIOParamsVals& P = C->IE1->GetIO()->Params();
  ASSERT_EQ(P.FILETYPE, 1);
  std::vector<WideString> L = Show(false);
  // The label comes from the program's own message table, so the test does not depend on its
  // wording.
  const WideString Label = IEGetMessage(50, msSystem) + u": ";
  EXPECT_TRUE(Has(L, Label + u"RGB"));
  P.TIFF_PHOTOMETINTEPRET = 5;
  EXPECT_TRUE(Has(Show(false), Label + u"CMYK"));
  P.TIFF_PHOTOMETINTEPRET = 8;
  // For a value without a name the whole line is left out, label included.
  EXPECT_FALSE(HasPrefix(Show(false), Label));
}

TEST_F(InfoWindowTest, PictureWithoutAFile) {
  // Accepts the new-picture dialog with the values it opens with. Show installs a hook of its own
  // later, so this one is removed first.
  GtSetDialogFormHook([](TForm*) { return static_cast<Integer>(mrOk); });
  Form->Item("mnuNew")->Click();
  GtSetDialogFormHook(nullptr);
  ASSERT_NE(Form->ActiveChild(), nullptr);
  const std::vector<WideString> L = Show(false);
  // Guards the three indexed lines below; an assertion ends the test here instead of reading past
  // the end.
  ASSERT_GE(L.size(), 3u);
  EXPECT_EQ(L[0], u"File Name: Not a file");
  EXPECT_EQ(L[1], u"File type: Temporary memory Bitmap");
  EXPECT_EQ(L[2].rfind(u"Uncompressed size: ", 0), 0u);
  EXPECT_FALSE(HasPrefix(L, u"DateTime"));
}

TEST_F(InfoWindowTest, ExifTextFromExiftoolTags) {
  const std::string Jpeg = Make("cam.jpg", "-size 64x48 xc:gray");
  ASSERT_TRUE(Shell("exiftool -n -q -overwrite_original -Make=Maker -Model=M10 -ExposureTime=0.008 -EXIF:Flash=16 "
                    "-FNumber=2.8 -ExposureProgram=2 -ISO=200 -FocalLength=35 -ColorSpace=1 '" + Jpeg + "'"));
  TfrmChild* C = Open(Jpeg);
  ASSERT_NE(C, nullptr);
  std::vector<WideString> L = Show(true);
  EXPECT_EQ(Caption, u"EXIF Information");
  EXPECT_TRUE(Has(L, u"Camera Maker: Maker"));
  EXPECT_TRUE(Has(L, u"Camera Model: M10"));
  // The tag was written as 0.008, and 1 / 0.008 = 125.
  EXPECT_TRUE(Has(L, u"Exposure Time: 1/125 sec."));
  EXPECT_TRUE(Has(L, u"Aperture: 2.8"));
  EXPECT_TRUE(Has(L, u"Exposure Program: P - Program Mode"));
  EXPECT_TRUE(Has(L, u"ISO: 200"));
  EXPECT_TRUE(Has(L, u"Focal Length: 35 mm"));
  EXPECT_TRUE(Has(L, u"Color Space: sRGB"));
  EXPECT_TRUE(Has(L, u"Flash: No"));  // 16: off, did not fire
  EXPECT_EQ(C->IE1->GetIO()->Params().EXIF_FLASH, 16);

  TIOParamsVals& P = C->IE1->GetIO()->Params();
  // A long exposure and the locale's decimal separator.
  P.EXIF_EXPOSURETIME = 2;
  // The time is written as one over its reciprocal even above a second: 2 seconds become 1/0.5.
  EXPECT_TRUE(Has(Show(true), u"Exposure Time: 1/0.5 sec."));
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string Old = setlocale(LC_NUMERIC, nullptr);
  // Where this locale is not installed, setlocale returns null and changes nothing, and the check
  // is skipped.
  if (setlocale(LC_NUMERIC, "de_DE.utf8")) {
    L = Show(true);
    // The locale holds for the whole process, so it is put back before anything is compared.
    setlocale(LC_NUMERIC, Old.c_str());
    EXPECT_TRUE(Has(L, u"Exposure Time: 1/0,5 sec."));
    EXPECT_TRUE(Has(L, u"Aperture: 2,8"));
  }
  // Without EXIF data the text stays empty.
  P.EXIF_HASEXIF = false;
  // Empty also means that the line planted by Show was cleared.
  EXPECT_TRUE(Show(true).empty());
}

}  // namespace test_frmexif
