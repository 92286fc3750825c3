// The print dialog and the print command, printing into a folder of PDFs
// that poppler's tools read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/dialogs/frmprint.h"
#include "app/main/textlayers.h"
#include "controls/toolbar/tbitem.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/printers.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace test_frmprint {

using apptest::DocumentTest;
using gt_test::Capture;
using gt_test::ScopedEnv;
namespace fs = std::filesystem;

TEST(PrintValues, UnitsStepsAndMargins) {
  struct Conv {
    const char16_t* Text;
    double Factor;
    const char16_t* Want;
  };
  const double Back = 0.3937007874015748;
  const Conv Convs[] = {{u"1", 2.54, u"2.54"},  {u"2.54", Back, u"1"}, {u"6", 2.54, u"15.24"}, {u"15.24", Back, u"6"},
                        {u"x", 2.54, u"0"},     {u"0.125", 1, u"0.12"}, {u"0.135", 1, u"0.14"}, {u"1,5", 2.54, u"3.81"}};
  for (const Conv& C : Convs) EXPECT_EQ(ConvertLengthText(C.Text, C.Factor), C.Want) << WideToUtf8(C.Text);
  EXPECT_EQ(PrintNumber(u"abc", 1), 1);
  EXPECT_EQ(PrintNumber(u"2,5", 0), 2.5);

  double L = 100, T = -3, R = 100, B = 0;
  ClampPrintMargins(8, 10, L, T, R, B);
  EXPECT_GT(8 - L - R, 1.9);
  EXPECT_EQ(T, 0);
  EXPECT_EQ(B, 0);
  L = 1, R = 2;
  ClampPrintMargins(8, 10, L, T, R, B);
  EXPECT_EQ(L, 1);
  EXPECT_EQ(R, 2);
}

class PrintTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Out = Home->Dir.File("printed");
    fs::create_directories(Out);
    Target = std::make_unique<ScopedEnv>("GT_PRINT_TO_FILE", Out.c_str());
  }
  void TearDown() override {
    GtSetDialogFormHook(nullptr);
    Target.reset();
    DocumentTest::TearDown();
  }
  // Opens the print dialog on the active picture; Act works in it as a user would.
  void Print(const std::function<void(TfrmPrint*)>& Act) {
    GtSetDialogFormHook([&](TForm* F) {
      auto* D = dynamic_cast<TfrmPrint*>(F);
      if (!D) return static_cast<Integer>(mrCancel);
      D->FormActivate(D);
      Act(D);
      D->FormHide(D);
      return static_cast<Integer>(mrCancel);
    });
    Form->Item("mnuPrint")->Click();
    GtSetDialogFormHook(nullptr);
  }
  std::vector<std::string> Pdfs() const {
    std::vector<std::string> Files;
    for (const auto& E : fs::directory_iterator(Out)) Files.push_back(E.path().string());
    std::sort(Files.begin(), Files.end());
    return Files;
  }
  // "red", "white" or "other": the page rendered at 72 dpi, one pixel per point.
  std::string PagePixel(const std::string& Pdf, int X, int Y) {
    const std::string Root = Home->Dir.File("page");
    if (gt_test::Shell("pdftoppm -r 72 -singlefile -png '" + Pdf + "' '" + Root + "'") != 0) return "";
    const std::string At = std::to_string(X) + "," + std::to_string(Y);
    const std::string RG = Capture("convert '" + Root + ".png' -format '%[fx:int(255*p{" + At +
                                   "}.r)] %[fx:int(255*p{" + At + "}.g)]' info:");
    int R = -1, G = -1;
    if (std::sscanf(RG.c_str(), "%d %d", &R, &G) != 2) return "";
    return R > 200 && G < 60 ? "red" : R > 200 && G > 200 ? "white" : "other";
  }
  std::string Out;
  std::unique_ptr<ScopedEnv> Target;
};

TEST_F(PrintTest, UnitsSwitchBackAndForthAndSettingsKeepTheText) {
  ASSERT_NE(Open(Make("u.png", "-size 60x40 xc:red")), nullptr);
  Form->Ini.Int(u"PrUnits") = 0;
  Print([](TfrmPrint* D) {
    // Each position button shows a page with the picture's block in its place.
    for (int I = 0; I < 9; ++I)
      for (int J = 0; J < 9; ++J) {
        const int X = 3 + (J % 3) * 3 + 1, Y = 2 + (J / 3) * 4 + 1;
        EXPECT_EQ(D->SB[I]->Glyph()->Canvas()->Pixels(X, Y) == clNavy, I == J) << "button " << I << ", place " << J;
      }
    EXPECT_TRUE(D->RB1->Checked());
    D->E1->SetText(u"1");
    D->E5->SetText(u"6");
    D->RB2->SetChecked(true);
    D->CB2Change(D->RB2);
    EXPECT_EQ(D->E1->Text(), u"2.54");
    EXPECT_EQ(D->E5->Text(), u"15.24");
    EXPECT_EQ(D->L7->Caption(), u"cm");
    D->RB1->SetChecked(true);
    D->CB2Change(D->RB1);
    EXPECT_EQ(D->E1->Text(), u"1");
    EXPECT_EQ(D->E5->Text(), u"6");
    D->RB2->SetChecked(true);
    D->CB2Change(D->RB2);
    // Stepping a length stops at 0; the gamma stops at its least value.
    D->E2->SetText(u"0");
    D->StepValue(D->E2, btPrev);
    EXPECT_EQ(D->E2->Text(), u"0");
    D->StepValue(D->E2, btNext);
    EXPECT_EQ(D->E2->Text(), u"0.01");
    D->E7->SetText(u"0.2");
    D->E7UDClick(D->E7UD, btPrev);
    D->E7UDClick(D->E7UD, btPrev);
    EXPECT_EQ(D->E7->Text(), u"0.1");
    // Only the specified size enables width and height.
    for (Integer Mode : {0, 1, 2, 3}) {
      D->CB1->SetItemIndex(Mode);
      D->CB1Change(D->CB1);
      EXPECT_EQ(D->E5->Enabled(), Mode == 3);
      EXPECT_EQ(D->L8->Enabled(), Mode == 3);
    }
    D->SB[6]->Click();
  });
  EXPECT_EQ(Form->Ini.Int(u"PrUnits"), 1);
  EXPECT_EQ(Form->Ini.Str(u"PrMT"), u"2.54");
  EXPECT_EQ(Form->Ini.Str(u"PrW"), u"15.24");
  EXPECT_EQ(Form->Ini.Int(u"PrPosition"), 7);
  EXPECT_EQ(Form->Ini.Int(u"PrSize"), 3);
  Print([](TfrmPrint* D) {
    EXPECT_TRUE(D->RB2->Checked());
    EXPECT_EQ(D->L7->Caption(), u"cm");
    EXPECT_TRUE(D->SB[6]->Down());
    EXPECT_TRUE(D->E6->Enabled());
  });
  EXPECT_TRUE(Pdfs().empty());  // nothing printed without OK
}

TEST_F(PrintTest, CopiesAreJobsTitledWithTheFileAndTurnedToThePicture) {
  // A4 in points, landscape for a wide picture, else portrait.
  const std::pair<const char*, const char*> Shapes[] = {{"-size 800x600 xc:red", "842 x 595"},
                                                        {"-size 600x800 xc:red", "595 x 842"},
                                                        {"-size 600x600 xc:red", "595 x 842"}};
  size_t Expected = 0;
  for (int K = 0; K < 3; ++K) {
    const std::string Name = "shape " + std::to_string(K) + ".png";
    ASSERT_NE(Open(Make(Name, Shapes[K].first)), nullptr);
    const int Copies = K == 0 ? 3 : 1;
    Print([&](TfrmPrint* D) {
      D->E8->SetText(IntToStr(Copies));
      D->E8Exit(D->E8);
      D->btnOKClick(D->btnOK);
    });
    Expected += size_t(Copies);
    const std::vector<std::string> Files = Pdfs();
    ASSERT_EQ(Files.size(), Expected) << Name;
    for (size_t I = Expected - size_t(Copies); I < Expected; ++I) {
      const std::string Info = Capture("pdfinfo '" + Files[I] + "'");
      EXPECT_NE(Info.find("Page size:       " + std::string(Shapes[K].second) + " pts (A4)"), std::string::npos) << Info;
      EXPECT_NE(Info.find("Title:           " + Name + "\n"), std::string::npos) << Info;
    }
  }
}

TEST_F(PrintTest, ThePictureLandsWhereMarginsAndPositionSay) {
  ASSERT_NE(Open(Make("box.png", "-size 600x800 xc:red")), nullptr);
  Form->Ini.Int(u"PrUnits") = 0;
  Print([](TfrmPrint* D) {
    D->E1->SetText(u"1");    // top
    D->E2->SetText(u"1.5");  // left
    D->E3->SetText(u"0");
    D->E4->SetText(u"0");
    D->CB1->SetItemIndex(3);
    D->CB1Change(D->CB1);
    D->E5->SetText(u"2");
    D->E6->SetText(u"1");
    D->E7->SetText(u"1");
    D->SB[0]->Click();  // top left
    D->btnOKClick(D->btnOK);
    // Bottom right inside right and bottom margins of half an inch.
    D->E3->SetText(u"0.5");
    D->E4->SetText(u"0.5");
    D->SB[8]->Click();
    D->btnOKClick(D->btnOK);
  });
  const std::vector<std::string> Files = Pdfs();
  ASSERT_EQ(Files.size(), 2u);
  // Top left: 108 .. 252 points across, 72 .. 144 down.
  EXPECT_EQ(PagePixel(Files[0], 112, 76), "red");
  EXPECT_EQ(PagePixel(Files[0], 248, 140), "red");
  EXPECT_EQ(PagePixel(Files[0], 104, 100), "white");
  EXPECT_EQ(PagePixel(Files[0], 256, 100), "white");
  EXPECT_EQ(PagePixel(Files[0], 180, 68), "white");
  EXPECT_EQ(PagePixel(Files[0], 180, 148), "white");
  // Bottom right of a 595 x 842 page: right edge at 559, bottom edge at 806.
  EXPECT_EQ(PagePixel(Files[1], 555, 802), "red");
  EXPECT_EQ(PagePixel(Files[1], 420, 740), "red");
  EXPECT_EQ(PagePixel(Files[1], 563, 780), "white");
  EXPECT_EQ(PagePixel(Files[1], 500, 810), "white");
  EXPECT_EQ(PagePixel(Files[1], 410, 780), "white");
}

TEST_F(PrintTest, ZeroGammaAndHugeMarginsStillPrintThePicture) {
  ASSERT_NE(Open(Make("g.png", "-size 600x800 xc:red")), nullptr);
  Print([](TfrmPrint* D) {
    for (TEdit* E : {D->E1, D->E2, D->E3, D->E4}) E->SetText(u"100");
    D->E7->SetText(u"0");
    D->CB1->SetItemIndex(1);
    D->CB1Change(D->CB1);
    D->SB[4]->Click();
    D->btnOKClick(D->btnOK);
  });
  const std::vector<std::string> Files = Pdfs();
  ASSERT_EQ(Files.size(), 1u);
  // Fitted into what the margins leave, around the page's centre.
  EXPECT_EQ(PagePixel(Files[0], 297, 421), "red");
}

// A text object made by the text tool and not merged is printed with its
// picture, whichever layer is current, as Save As then writes them; the
// object stays an object. The picture states 72 dpi and is printed at its
// size in the middle of a landscape page, so at 72 dpi a point of the page
// is a pixel of the picture.
TEST_F(PrintTest, ATextObjectPrintsWithItsPicture) {
  TfrmChild* C = Open(Make("sky.png", "-size 400x251 xc:'rgb(90,160,230)' -units PixelsPerInch -density 72"));
  ASSERT_NE(C, nullptr);
  Form->Ini.Int(u"PrUnits") = 0;
  Form->TextObjects->btnLayerClick(Form->Item("btnText"));
  GtTestPump(20);
  ASSERT_EQ(C->IE1->LayersCount(), 2);
  for (Integer Current : {1, 0}) {
    C->IE1->SetCurrentLayer(Current);
    Print([](TfrmPrint* D) {
      for (TEdit* E : {D->E1, D->E2, D->E3, D->E4}) E->SetText(u"0");
      D->CB1->SetItemIndex(0);
      D->CB1Change(D->CB1);
      D->SB[4]->Click();
      D->btnOKClick(D->btnOK);
    });
    EXPECT_EQ(C->IE1->LayersCount(), 2);
    EXPECT_EQ(C->IE1->CurrentLayer(), Current);
  }
  // Where the object lies on the picture; a small part of it, so it is
  // compared on its own too.
  TIELayer* L = C->IE1->Layers(1);
  const std::string Box = std::to_string(L->GetWidth()) + "x" + std::to_string(L->GetHeight()) + "+" +
                          std::to_string(L->PosX) + "+" + std::to_string(L->PosY);
  const std::vector<std::string> Files = Pdfs();
  ASSERT_EQ(Files.size(), 2u);
  Form->Ini.Int(u"OpenASave") = 0;
  const std::string Saved = Home->Dir.File("saved.png");
  Form->SaveAsDialog = [&](const WideString&, WideString& N, Integer& I) {
    N = Utf8ToWide(Saved);
    I = 9;
    return true;
  };
  ASSERT_TRUE(Form->mnuSaveAsClick(C));
  Form->SaveAsDialog = nullptr;
  // The text is on the picture: the saved file is not all sky.
  ASSERT_NE(Capture("convert '" + Saved + "' -format '%k' info:"), "1");
  for (const std::string& Pdf : Files) {
    SCOPED_TRACE(Pdf);
    const std::string Root = Home->Dir.File("page");
    ASSERT_EQ(gt_test::Shell("pdftoppm -r 72 -singlefile -png '" + Pdf + "' '" + Root + "'"), 0);
    // A4 landscape is 842 x 595 points: the picture from (221, 172).
    for (const std::string& Region : {std::string("400x251+0+0"), Box}) {
      ASSERT_EQ(gt_test::Shell("convert '" + Root + ".png' -crop 400x251+221+172 +repage -crop " + Region +
                               " +repage '" + Root + ".png.region.png'"),
                0);
      const std::string Mae = Capture("convert '" + Saved + "' -crop " + Region +
                                      " +repage png:- | compare -metric MAE - '" + Root + ".png.region.png' null: 2>&1");
      const size_t At = Mae.find('(');
      ASSERT_NE(At, std::string::npos) << Mae;
      EXPECT_LT(std::stod(Mae.substr(At + 1)), 0.02) << Region << ": " << Mae;
    }
  }
}

// Without GT_PRINT_TO_FILE and without lpstat on the PATH there is no
// printer. The list is read once per process, so the check runs in a child.
class NoPrinterTest : public DocumentTest {};

TEST_F(NoPrinterTest, Child) {
  const char* Picture = std::getenv("GT_NO_PRINTER_PICTURE");
  if (!Picture) GTEST_SKIP() << "runs as the child of PrintWithoutPrinters.ShowsTheMessage";
  ASSERT_NE(Open(Picture), nullptr);
  bool Shown = false;
  GtSetDialogFormHook([&](TForm*) {
    Shown = true;
    return static_cast<Integer>(mrCancel);
  });
  Form->Item("mnuPrint")->Click();
  GtSetDialogFormHook(nullptr);
  EXPECT_FALSE(Shown);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], u"There is no default printer currently selected.");
}

TEST(PrintWithoutPrinters, ShowsTheMessage) {
  gt_test::TempDir Dir("noprinter");
  const std::string Picture = Dir.Path + "/p.png";
  ASSERT_EQ(gt_test::Shell("convert -size 20x10 xc:red '" + Picture + "'"), 0);
  const std::string Self = fs::read_symlink("/proc/self/exe").string();
  int Status = -1;
  const std::string Log = Capture("env -u GT_PRINT_TO_FILE -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE "
                                  "PATH=/nonexistent GT_NO_PRINTER_PICTURE='" + Picture +
                                      "' '" + Self + "' --gtest_filter=NoPrinterTest.Child 2>&1",
                                  &Status);
  EXPECT_EQ(Status, 0) << Log;
  EXPECT_NE(Log.find("[  PASSED  ] 1 test"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("SKIPPED"), std::string::npos) << Log;
}

}  // namespace test_frmprint
