// Opening pictures: windows, captions and messages per file, the recent
// files, generated names, reopening, pages, drops and EXIF orientation.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "app/main/uitexts.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ziduzuvio.h"
#include "app/dialogs/frmopen.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/wait.h"

namespace test_fileopen {

using apptest::DocumentTest;
using apptest::Shell;

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  FILE* F = fopen(Path.c_str(), "wb");
  ASSERT_NE(F, nullptr);
  fwrite(Bytes.data(), 1, Bytes.size(), F);
  fclose(F);
}

TEST_F(DocumentTest, EachFileGivesItsWindowOrItsMessage) {
  const std::string Jpg = Make("ok.jpg", "-size 48x32 xc:orange");
  const std::string Png = Make("ok.png", "-size 40x30 xc:teal");
  WriteBytes(Home->Dir.File("corrupt.jpg"), std::string("\xFF\xD8\xFF\xE0garbage", 10));
  WriteBytes(Home->Dir.File("corrupt.nef"), "not a camera file at all");
  WriteBytes(Home->Dir.File("corrupt.dng"), "II*\x00 broken");
  struct Case {
    std::string File;
    bool Opens;
    WideString Message;
  };
  const std::string Missing = Home->Dir.File("missing.png");
  const Case Cases[] = {
      {Jpg, true, u""},
      {Png, true, u""},
      {Home->Dir.File("corrupt.jpg"), false, SetStringF1("ErrorReadingFile", u"corrupt.jpg")},
      {Home->Dir.File("corrupt.nef"), false, SetStringF1("ErrorReadingRAWFile", u"corrupt.nef")},
      {Home->Dir.File("corrupt.dng"), false, SetStringF1("ErrorReadingFile", u"corrupt.dng")},
      {Missing, false, SetStringF1("FileNotExist", Utf8ToWide(Missing))},
  };
  for (const Case& K : Cases) {
    Messages.clear();
    const Integer Before = Form->MDIChildCount();
    Form->FileOpen(Utf8ToWide(K.File), true, true, false);
    GtTestPump(10);
    EXPECT_EQ(Form->MDIChildCount(), Before + (K.Opens ? 1 : 0)) << K.File;
    if (K.Opens) {
      EXPECT_TRUE(Messages.empty()) << K.File;
      EXPECT_EQ(Form->ActiveChild()->Caption(), Utf8ToWide(std::filesystem::path(K.File).filename().string()));
      EXPECT_EQ(Form->ActiveChild()->IE2->Tag(), 1);
    } else {
      ASSERT_EQ(Messages.size(), 1u) << K.File;
      EXPECT_EQ(Messages[0], K.Message);
    }
  }
  // A failed load into a window that showed a picture keeps it, empty, under
  // the new name, and closable.
  TfrmChild* C = Form->ActiveChild();
  ASSERT_NE(C, nullptr);
  Messages.clear();
  Form->FileOpen(Utf8ToWide(Home->Dir.File("corrupt.jpg")), true, false, false);
  EXPECT_EQ(Form->ActiveChild(), C);
  EXPECT_EQ(C->Caption(), u"corrupt.jpg");
  EXPECT_EQ(Width(C), 0);
  EXPECT_EQ(Messages.size(), 1u);
  // It can be closed: Close is on, and Escape closes it; the others stay.
  EXPECT_TRUE(Form->Item("mnuClose")->Enabled());
  EXPECT_TRUE(Form->Item("mnuCloseAll")->Enabled());
  const Integer Windows = Form->MDIChildCount();
  Word Escape = VK_ESCAPE;
  C->FormKeyDown(C, Escape, {});
  GtTestPumpUntil([&] { return Form->MDIChildCount() < Windows; }, gt_test::kWaitMs);
  EXPECT_EQ(Form->MDIChildCount(), Windows - 1);
  ASSERT_NE(Form->ActiveChild(), nullptr);
  EXPECT_TRUE(Form->Item("mnuCloseAll")->Enabled());
}

TEST_F(DocumentTest, ReplacingAModifiedPictureAsksFirst) {
  const std::string A = Make("a.png", "-size 20x20 xc:red");
  const std::string B = Make("b.png", "-size 30x30 xc:blue");
  TfrmChild* C = Open(A);
  ASSERT_NE(C, nullptr);
  C->Changed(true);
  Form->SaveAsDialog = [](const WideString&, WideString&, Integer&) { return false; };
  // Cancel, and a Save As that is cancelled, keep the picture.
  for (Integer Ans : {IDCANCEL, IDYES}) {
    Answer = Ans;
    std::filesystem::remove(A);  // Save is off: Yes goes through Save As
    Form->ActiveWinChanged(Form);
    Form->FileOpen(Utf8ToWide(B), true, false, false);
    EXPECT_EQ(C->Caption(), u"a.png*") << Ans;
    EXPECT_EQ(Width(C), 20) << Ans;
  }
  Answer = IDNO;
  Form->FileOpen(Utf8ToWide(B), true, false, false);
  EXPECT_EQ(C->Caption(), u"b.png");
  EXPECT_EQ(Width(C), 30);
}

TEST_F(DocumentTest, RecentFilesKeepTheirPlaceAndTheirExactNames) {
  auto Values = [] {
    TRegistry R;
    R.OpenKey(GtSettingsKey, true);
    std::vector<WideString> V;
    for (int I = 1; I <= 5; ++I) V.push_back(R.ReadString(u"MRUD" + IntToStr(I)));
    return V;
  };
  for (const char16_t* P : {u"/x/1.jpg", u"/x/2.jpg", u"/x/3.jpg", u"/x/4.jpg", u"/x/5.jpg"}) Form->mrud_write(P);
  EXPECT_EQ(Values(), (std::vector<WideString>{u"/x/5.jpg", u"/x/4.jpg", u"/x/3.jpg", u"/x/2.jpg", u"/x/1.jpg"}));
  Form->mrud_write(u"/x/3.jpg");  // listed: keeps its place
  EXPECT_EQ(Values()[2], u"/x/3.jpg");
  EXPECT_EQ(Values()[0], u"/x/5.jpg");
  Form->mrud_write(u"/x/6.jpg");  // the oldest drops
  EXPECT_EQ(Values(), (std::vector<WideString>{u"/x/6.jpg", u"/x/5.jpg", u"/x/4.jpg", u"/x/3.jpg", u"/x/2.jpg"}));
  Form->mrud_write(u"/x/IMG_1.JPG");
  Form->mrud_write(u"/x/img_1.jpg");
  EXPECT_EQ(Values()[0], u"/x/img_1.jpg");
  EXPECT_EQ(Values()[1], u"/x/IMG_1.JPG");
  Form->mrud_write(u"/x/R&D.png");
  Form->mrud_read();
  EXPECT_TRUE(Form->Item("mnuRecent")->Enabled());
  EXPECT_EQ(Form->Item("mrud1")->Caption(), u"&1 /x/R&&D.png");
  EXPECT_EQ(Form->MRUPaths[0], u"/x/R&D.png");
  // The item opens its own path, whatever its caption.
  const std::string Real = Make("R&D one.png", "-size 12x12 xc:red");
  Form->mrud_write(Utf8ToWide(Real));
  Form->mrud_read();
  Form->Item("mrud1")->Click();
  GtTestPump(20);
  ASSERT_NE(Form->ActiveChild(), nullptr);
  EXPECT_EQ(Form->ActiveChild()->FileName, Utf8ToWide(Real));
  Form->ClearRecentFiles();
  EXPECT_EQ(Values(), std::vector<WideString>(5));
  EXPECT_FALSE(Form->Item("mnuRecent")->Enabled());
  for (const char* N : {"mrud1", "mrud2", "mrud3", "mrud4", "mrud5"}) EXPECT_FALSE(Form->Item(N)->Visible()) << N;
}

// A recent file stored as a number (a damaged or hand-edited settings file)
// reads as no file: the menu is built, pictures open and take its place.
TEST_F(DocumentTest, ARecentFileOfAnotherTypeReadsAsNone) {
  {
    TRegistry R;
    ASSERT_TRUE(R.OpenKey(GtSettingsKey, true));
    R.WriteInteger(u"MRUD1", 42);
    R.WriteString(u"MRUD2", u"/x/2.jpg");
  }
  EXPECT_NO_THROW(Form->mrud_read());
  EXPECT_FALSE(Form->Item("mrud1")->Visible());
  EXPECT_TRUE(Form->Item("mrud2")->Visible());
  const std::string P = Make("a.png", "-size 20x10 xc:red");
  TfrmChild* C = nullptr;
  EXPECT_NO_THROW(C = Open(P));
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->FileName, Utf8ToWide(P));
  EXPECT_EQ(Form->MRUPaths[0], Utf8ToWide(P));
  EXPECT_EQ(Form->MRUPaths[2], u"/x/2.jpg");
}

TEST_F(DocumentTest, NewPicturesTakeTheNextFreeNumber) {
  Form->Ini.Str(u"LastDir") = Utf8ToWide(Home->Dir.Path + "/");
  Form->NewWidth = 30;
  Form->NewHeight = 20;
  Form->NewColor = static_cast<TColor>(0x0000FF);
  Form->FileOpen(u"new-", false, true, false);
  EXPECT_EQ(Form->ActiveChild()->Caption(), u"new-1.bmp");
  EXPECT_EQ(Form->ActiveChild()->FileName, Utf8ToWide(Home->Dir.Path + "/new-1.bmp"));
  EXPECT_EQ(Width(Form->ActiveChild()), 30);
  const auto* Px = static_cast<const TRGB*>(Form->ActiveChild()->IE1->GetIEBitmap()->GetScanline(5));
  EXPECT_EQ(Px[3].r, 255);
  EXPECT_EQ(Px[3].b, 0);
  EXPECT_FALSE(Form->ActiveChild()->Modified);
  EXPECT_EQ(Form->ActiveChild()->IE2->Tag(), 0);
  Form->FileOpen(u"new-", false, true, false);
  EXPECT_EQ(Form->ActiveChild()->Caption(), u"new-2.bmp");
  EXPECT_FALSE(std::filesystem::exists(Home->Dir.File("new-1.bmp")));
  Form->ActiveChild()->SetCaption(u"new-10.bmp");
  EXPECT_EQ(Form->NewNameNumber(u"new-"), 2);
  Form->MDIChildren(1)->SetCaption(u"x.bmp");
  EXPECT_EQ(Form->NewNameNumber(u"new-"), 2);  // new-10 blocks 1 (a prefix test)
}

TEST_F(DocumentTest, ReopenRefitsWhenTheFileChangedSize) {
  Form->Ini.Int(u"ZoomToOpen") = 0;
  const std::string P = Make("r.png", "-size 60x40 xc:red");
  TfrmChild* C = Open(P);
  ASSERT_NE(C, nullptr);
  Form->Item("mnuZ200")->Click();
  Form->Item("mnuReopen")->Click();
  EXPECT_EQ(C->IE1->Zoom(), 200);  // same size: the zoom stays
  Make("r.png", "-size 90x50 xc:blue");
  Form->Item("mnuReopen")->Click();
  EXPECT_EQ(Width(C), 90);
  EXPECT_EQ(C->IE1->Zoom(), 100);
  EXPECT_TRUE(C->FitMode);
}

TEST_F(DocumentTest, PagesStepWithinTheFile) {
  const std::string T = Home->Dir.File("3page.tif");
  ASSERT_TRUE(Shell("convert -size 10x10 xc:red -size 20x10 xc:lime -size 30x10 xc:blue '" + T + "'"));
  TfrmChild* C = Open(T);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(Width(C), 10);
  ASSERT_TRUE(Form->Item("mnuNextPg")->Enabled());
  Form->Item("mnuNextPg")->Click();
  EXPECT_EQ(Width(C), 20);
  Form->Item("mnuNextPg")->Click();
  EXPECT_EQ(Width(C), 30);
  EXPECT_FALSE(Form->Item("mnuNextPg")->Enabled());
  Form->mnuNextPgClick(Form->Item("mnuNextPg"));  // on the last page: nothing
  EXPECT_EQ(Width(C), 30);
  Form->Item("mnuPrevPg")->Click();
  EXPECT_EQ(Width(C), 20);
  EXPECT_EQ(Form->ActiveChild(), C);
  EXPECT_EQ(Form->MDIChildCount(), 1);
}

// A changed page saved through the question of the next page: Save As
// writes the page alone and opens it after the save, in a new window (2) or
// in the document's own (1), as a file of its own from its first page; the
// document then goes on to the page asked for, and the multi-page file is
// left as it was.
TEST_F(DocumentTest, APageSavedBeforeTheNextOpensAsItsOwnFile) {
  const std::string T = Home->Dir.File("x.tif");
  ASSERT_TRUE(Shell("convert -size 10x10 xc:red -size 20x10 xc:lime -size 30x10 xc:blue '" + T + "'"));
  const std::string Before = apptest::Output("md5sum < '" + T + "'");
  const std::string Saved = Home->Dir.File("x-Page2.tif");
  for (Integer OpenASave : {2, 1}) {
    SCOPED_TRACE(OpenASave);
    std::filesystem::remove(Saved);
    Form->Ini.Int(u"OpenASave") = OpenASave;
    TfrmChild* C = Open(T);
    ASSERT_NE(C, nullptr);
    Form->Item("mnuNextPg")->Click();
    ASSERT_EQ(Width(C), 20);
    Form->Item("mnuNegative")->Click();
    ASSERT_TRUE(C->Modified);
    WideString Proposed;
    Form->SaveAsDialog = [&](const WideString&, WideString& Name, Integer& Index) {
      Proposed = Name;
      Name = Utf8ToWide(Saved);
      Index = 12;
      return true;
    };
    Messages.clear();
    Answer = IDYES;
    Form->Item("mnuNextPg")->Click();
    Form->SaveAsDialog = nullptr;
    Answer = IDNO;
    EXPECT_EQ(Proposed, u"x-Page2");
    // The question and nothing else: no read error for the saved page.
    ASSERT_EQ(Messages.size(), 1u) << WideToUtf8(Messages.back());
    EXPECT_EQ(Messages[0], u"Save changes to x.tif ?");
    EXPECT_EQ(apptest::Output("identify -format '%w %h %[fx:u.r*255] %[fx:u.g*255] %[fx:u.b*255];' '" + Saved + "'"),
              "20 10 255 0 255;");
    TfrmChild* Page = nullptr;
    for (Integer I = 0; I < Form->MDIChildCount(); ++I)
      if (auto* D = dynamic_cast<TfrmChild*>(Form->MDIChildren(I)); D && D->Caption() == u"x-Page2.tif") Page = D;
    if (OpenASave == 2) {
      ASSERT_NE(Page, nullptr);
      ASSERT_EQ(Width(Page), 20);
      const auto* Px = static_cast<const TRGB*>(Page->IE1->GetIEBitmap()->GetScanline(0));
      EXPECT_EQ((std::array<int, 3>{Px->r, Px->g, Px->b}), (std::array<int, 3>{255, 0, 255}));
      delete Page;
    } else {
      EXPECT_EQ(Page, nullptr);
    }
    EXPECT_EQ(C->Caption(), u"x.tif");
    EXPECT_EQ(Width(C), 30);  // the page asked for
    delete C;
    EXPECT_EQ(apptest::Output("md5sum < '" + T + "'"), Before);
  }
}

TEST_F(DocumentTest, ADropOfThreeFilesOpensTheFirst) {
  std::string Uris;
  for (const char* N : {"d1.png", "d2.png", "d3.png"}) Uris += "file://" + Make(N, "-size 8x8 xc:red") + "\r\n";
  GtTestDragFiles(Form->Handle(), gdsEnter, 300, 300, Uris, 1, 0);
  GtTestDragFiles(Form->Handle(), gdsDrop, 300, 300, Uris, 1, 0);
  GtTestPumpUntil([&] { return Form->MDIChildCount() > 0; }, gt_test::kWaitMs);
  GtTestPump(50);
  ASSERT_EQ(Form->MDIChildCount(), 1);
  EXPECT_EQ(Form->ActiveChild()->Caption(), u"d1.png");
  // Opened directly: the folder is listed once, in name order.
  ASSERT_EQ(Form->ActiveChild()->FList->Items()->Count(), 3);
  EXPECT_EQ(Form->ActiveChild()->CurrentPos, 0);
}

TEST_F(DocumentTest, ExifOrientationsOpenUpright) {
  const std::string Src = Make("quad.png", "-size 64x32 xc:red -fill lime -draw 'rectangle 32,0 63,15' "
                                           "-fill blue -draw 'rectangle 0,16 31,31'");
  for (int O : {5, 6, 7, 8}) {
    const std::string J = Home->Dir.File("o" + std::to_string(O) + ".jpg");
    const std::string Ref = Home->Dir.File("o" + std::to_string(O) + "-ref.png");
    ASSERT_TRUE(Shell("convert '" + Src + "' -quality 95 '" + J + "'"));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Orientation#=" + std::to_string(O) + " '" + J + "'"));
    ASSERT_TRUE(Shell("convert '" + J + "' -auto-orient '" + Ref + "'"));
    TfrmChild* C = Open(J);
    ASSERT_NE(C, nullptr);
    const int D = apptest::MaxDifference(C->IE1->GetIEBitmap(), Ref);
    EXPECT_GE(D, 0) << O;
    EXPECT_LE(D, 8) << O;
  }
}

// A picture that arrives (a second start, a drop) while the open/browse
// window is up closes that window and opens in the main window.
TEST_F(DocumentTest, APictureArrivingWhileTheOpenWindowIsUpClosesIt) {
  const std::string P = Make("arrive.png", "-size 30x20 xc:red");
  bool StillUp = false;
  TTimer Arrive(nullptr), Guard(nullptr);
  // The window runs the program's messages while it is first made, before it
  // shows: the picture arrives once it is up, however long that takes.
  Arrive.SetInterval(1);
  Arrive.OnTimer = [&](TObject*) {
    if (!Form->frmOpen || !Form->frmOpen->Visible()) return;
    Arrive.SetEnabled(false);
    Guard.SetEnabled(true);
    Form->OpenDirectly(Utf8ToWide(P));
  };
  // Should the window stay, it is closed after a while so that the test ends.
  Guard.SetInterval(8000);
  Guard.OnTimer = [&](TObject*) {
    Guard.SetEnabled(false);
    StillUp = Form->frmOpen && Form->frmOpen->Visible();
    if (StillUp) Form->frmOpen->Close();
  };
  Arrive.SetEnabled(true);
  Form->mnuOpenClick(nullptr);  // modal until the window closes
  Guard.SetEnabled(false);
  EXPECT_FALSE(StillUp);
  EXPECT_FALSE(Form->frmOpen->Visible());
  ASSERT_NE(Form->ActiveChild(), nullptr);
  EXPECT_EQ(Form->ActiveChild()->FileName, Utf8ToWide(P));
}

// A picture copied into a folder and opened at once, while another picture
// of that folder is open (the open/browse window lists the folder and has
// not heard of the new file yet), has its place in its folder's list: its
// position shows and the folder commands work. So has one that the open
// window's type filter leaves out, and one named as no picture is.
TEST_F(DocumentTest, AFileOpenedAsItArrivesIsInItsFoldersList) {
  const std::string Folder = Home->Dir.File("pics");
  std::filesystem::create_directories(Folder);
  for (const char* N : {"p1.png", "p2.png"}) Make(std::string("pics/") + N, "-size 8x8 xc:red");
  Form->OpenDirectly(Utf8ToWide(Folder + "/p1.png"));
  GtTestPump(50);
  ASSERT_TRUE(Form->frmOpen && Form->frmOpen->ShowsFolder(Utf8ToWide(Folder)));
  struct {
    const char* Name;
    Integer Filter;  // the open window's type row
    Integer Count, Position;
  } Cases[] = {{"p3.png", 0, 3, 2}, {"p0.png", 16, 4, 0}, {"p5", 0, 5, 4}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Form->frmOpen->CB1->SetItemIndex(Case.Filter);
    Form->frmOpen->CB1Change(nullptr);
    const std::string P = Folder + "/" + Case.Name;
    ASSERT_TRUE(Shell("cp '" + Folder + "/p1.png' '" + P + "'"));
    Form->OpenDirectly(Utf8ToWide(P));
    TfrmChild* C = Form->ActiveChild();
    ASSERT_NE(C, nullptr);
    ASSERT_EQ(C->FileName, Utf8ToWide(P));
    EXPECT_EQ(C->FList->Items()->Count(), Case.Count);
    EXPECT_EQ(C->CurrentPos, Case.Position);
    EXPECT_TRUE(Form->Item(Case.Position == 0 ? "btnNext" : "btnPrev")->Enabled());
  }
}

// A folder named on the command line (or dropped, or handed over) is
// browsed in the open/browse window; it is no missing file.
TEST_F(DocumentTest, AFolderOpensTheBrowseWindowAtIt) {
  const std::string Folder = Home->Dir.File("album");
  std::filesystem::create_directories(Folder);
  Make("album/a.png", "-size 8x8 xc:red");
  Form->OpenWindow();  // made at start, as the program makes it
  std::vector<TForm*> Shown;
  WideString Last;
  GtSetDialogFormHook([&](TForm* F) {
    Shown.push_back(F);
    Last = Form->Ini.Str(u"LastDir");  // where the window starts
    return static_cast<Integer>(mrCancel);
  });
  Form->OpenDirectly(Utf8ToWide(Folder));
  GtSetDialogFormHook(nullptr);
  EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : WideToUtf8(Messages[0]));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], Form->frmOpen);
  EXPECT_EQ(Last, Utf8ToWide(Folder + "/"));
  EXPECT_EQ(Form->MDIChildCount(), 0);
}

}  // namespace test_fileopen
