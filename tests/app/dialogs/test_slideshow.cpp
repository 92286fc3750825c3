// The slideshow dialog: the list file, the show list's buttons, the delay,
// its two modes and settings, and starting a show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dialogs/frmfs.h"
#include "app/dialogs/frmslideshow.h"
#include "controls/common/helprouter.h"
#include "controls/frames/fcsplit.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/ziduzuvmview.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/messages.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace test_slideshow {

namespace fs = std::filesystem;
using apptest::DocumentTest;


void WriteAll(const std::string& P, const std::string& Data) { std::ofstream(P, std::ios::binary) << Data; }

class ShowListFile : public ::testing::Test {
 protected:
  gt_test::TempDir Dir{"showlist"};
  WideString W(const std::string& Name) { return Utf8ToWide(Dir.File(Name)); }
};

TEST_F(ShowListFile, WrittenListsReadBackInOrder) {
  // A path of 300 bytes: Cyrillic letters take two bytes each.
  std::string Long = "/pics/";
  while (Long.size() < 296) Long += "\xD0\x96";
  Long += ".jpg";
  ASSERT_GT(Long.size(), 255u);
  const std::vector<WideString> Paths = {u"/a/one.png", Utf8ToWide(Long), u"/a/two words.jpg", u"/a/one.png"};
  ASSERT_TRUE(GtWriteShowList(W("show1.txt"), Paths));
  EXPECT_EQ(gt_test::ReadFileText(Dir.File("show1.txt")), "/a/one.png\r\n" + Long + "\r\n/a/two words.jpg\r\n/a/one.png\r\n");
  EXPECT_EQ(GtReadShowList(W("show1.txt")), Paths);
  EXPECT_FALSE(fs::exists(Dir.File("show1.txt.tmp~")));
}

TEST_F(ShowListFile, LinesAreWholeAndEmptyOnesAreSkipped) {
  const struct {
    const char* Data;
    std::vector<WideString> Expected;
  } Cases[] = {
      {"", {}},
      {"\r\n", {}},
      {"/x.png", {u"/x.png"}},
      {"/x.png\r\n", {u"/x.png"}},
      {"/x.png\n/y.png\n\n", {u"/x.png", u"/y.png"}},
      {"/x.png\r\n\r\n/y.png", {u"/x.png", u"/y.png"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Data);
    WriteAll(Dir.File("l.txt"), C.Data);
    EXPECT_EQ(GtReadShowList(W("l.txt")), C.Expected);
  }
  EXPECT_THROW(GtReadShowList(W("missing.txt")), Exception);
}

TEST_F(ShowListFile, AFailedWriteLeavesTheOldListAndSaysSo) {
  WriteAll(Dir.File("show.txt"), "/old.png\r\n");
  // The temporary file cannot be made where a folder of its name stands.
  fs::create_directories(Dir.File("show.txt.tmp~"));
  EXPECT_FALSE(GtWriteShowList(W("show.txt"), {u"/new.png"}));
  EXPECT_EQ(gt_test::ReadFileText(Dir.File("show.txt")), "/old.png\r\n");
  EXPECT_FALSE(GtWriteShowList(W("no/such/folder/show.txt"), {u"/new.png"}));
}

TEST_F(ShowListFile, NamesAreKeptByteForByte) {
  // A Latin-1 name (not UTF-8) of a file that exists, a line holding a NUL
  // (no name holds one; the name before it is another file) and a UTF-8 one.
  const std::string Latin1 = Dir.File("caf\xE9.png"), Before = Dir.File("a.png");
  WriteAll(Latin1, "picture");
  WriteAll(Before, "another");
  const std::string List = Latin1 + "\r\n" + Before + std::string(1, '\0') + "x\r\n" + Dir.File("\xD0\x96.png") + "\n";
  WriteAll(Dir.File("l.txt"), List);
  const std::vector<WideString> Paths = GtReadShowList(W("l.txt"));
  ASSERT_EQ(Paths.size(), 2u);
  EXPECT_TRUE(FileExists(Paths[0]));
  EXPECT_EQ(NativeFileName(Paths[0]), Latin1);
  EXPECT_EQ(Paths[1], Utf8ToWide(Dir.File("\xD0\x96.png")));
  // Saved again, the names are the same bytes.
  ASSERT_TRUE(GtWriteShowList(W("again.txt"), Paths));
  EXPECT_EQ(gt_test::ReadFileText(Dir.File("again.txt")), Latin1 + "\r\n" + Dir.File("\xD0\x96.png") + "\r\n");
}

TEST_F(ShowListFile, AFileFarLargerThanAnyListIsNotRead) {
  // 64 MiB holds a million paths; a larger file picked by mistake (a video,
  // a disc image) is refused instead of read whole into memory.
  WriteAll(Dir.File("big.txt"), "/x.png\n");
  fs::resize_file(Dir.File("big.txt"), (uint64_t(64) << 20) + 1);
  EXPECT_THROW(GtReadShowList(W("big.txt")), EInOutError);
  fs::resize_file(Dir.File("big.txt"), uint64_t(64) << 20);
  EXPECT_EQ(GtReadShowList(W("big.txt")), std::vector<WideString>{u"/x.png"});
}

TEST(ClampedEdit, NumbersAreKeptInsideTheUpDownsRange) {
  const struct {
    const char16_t* Text;
    const char16_t* Expected;
  } Cases[] = {{u"0", u"1"}, {u"9999", u"3600"}, {u"", u"1"}, {u"12", u"12"}, {u"x", u"1"}, {u"3600", u"3600"}};
  for (const auto& C : Cases) EXPECT_EQ(GtClampedEditText(C.Text, 1, 3600), C.Expected) << WideToUtf8(C.Text);
}

class SlideShowTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Dir = Home->Dir.File("show");
    fs::create_directories(Dir);
    const char* Colours[] = {"red", "lime", "blue"};
    for (int I = 0; I < 3; ++I) {
      Pics.push_back(Dir + "/s" + std::to_string(I + 1) + ".png");
      EXPECT_TRUE(apptest::Shell("convert -size 40x30 xc:" + std::string(Colours[I]) + " '" + Pics.back() + "'"));
    }
    // The dialog is made and set up by its command; the modal run is left out.
    // The full-screen window of a show is shown, not run modally.
    GtSetDialogFormHook([](TForm* F) {
      if (auto* S = dynamic_cast<TfrmFS*>(F)) S->Show();
      return static_cast<Integer>(mrCancel);
    });
    Form->Item("mnuSlide")->Click();
    D = Form->frmSlideShow;
    ASSERT_NE(D, nullptr);
  }
  void TearDown() override {
    GtSetDialogFormHook(nullptr);
    GtSetFileDialogHook(nullptr);
    DocumentTest::TearDown();
  }
  // The colour of the full-screen picture's centre.
  uint32_t Shown() {
    TIEBitmap* B = Form->frmFS->IE3->GetIEBitmap();
    if (B->Width() == 0 || B->PixelFormat() != ie24RGB) return 0xFFFFFFFF;
    const TRGB P = static_cast<const TRGB*>(B->GetScanline(B->Height() / 2))[B->Width() / 2];
    return RGB(P.r, P.g, P.b);
  }
  static uint32_t RGB(uint32_t R, uint32_t G, uint32_t B) { return (R << 16) | (G << 8) | B; }
  std::string Dir;
  std::vector<std::string> Pics;
  TfrmSlideShow* D = nullptr;
};

TEST_F(SlideShowTest, ModesShowTheirPanelsAndHidingStoresTheSettings) {
  EXPECT_EQ(D->Tag(), 1);
  EXPECT_TRUE(D->Gr1->Visible());
  EXPECT_FALSE(D->Gr2->Visible());
  EXPECT_TRUE(D->btnSaveS->Visible());
  EXPECT_FALSE(D->R1->Visible());
  EXPECT_TRUE(Form->SlideShowWindowExists);
  Form->Item("mnuIndex")->Click();
  EXPECT_EQ(D, Form->frmSlideShow) << "made once and kept";
  EXPECT_EQ(D->Tag(), 2);
  EXPECT_FALSE(D->Gr1->Visible());
  EXPECT_TRUE(D->Gr2->Visible());
  EXPECT_FALSE(D->btnOpenS->Visible());
  EXPECT_TRUE(D->R4->Visible());

  Form->Item("mnuSlide")->Click();
  D->Show();
  GtTestPump(20);
  EXPECT_EQ(D->Caption(), u"Slideshow");
  D->RB3->SetChecked(true);
  D->Loop->SetChecked(true);
  D->DelayUD->SetPosition(17);
  D->SetBounds(30, 40, 700, 500);
  D->Hide();
  EXPECT_EQ(Form->Ini.Int(u"SlideShowDirection"), 3);
  EXPECT_EQ(Form->Ini.Int(u"SlideShowDelay"), 17);
  EXPECT_TRUE(Form->Ini.Bool(u"SlideShowLoop"));
  EXPECT_EQ(Form->Ini.Int(u"SlideShowWidth"), 700);
  EXPECT_EQ(Form->Ini.Int(u"SlideShowTop"), 40);
  // The next showing takes them back.
  Form->Item("mnuSlide")->Click();
  EXPECT_TRUE(D->RB3->Checked());
  EXPECT_EQ(D->DelayUD->Position(), 17);
}

// The file list starts in the folder the last showing left it in, in both
// modes, else (none yet, or gone since) in the program's own folder.
TEST_F(SlideShowTest, TheFileListStartsInTheLastFolderElseTheProgramsOwn) {
  const WideString Own = ExtractFilePath(Application->ExeName()), Show = Utf8ToWide(Dir);
  const std::tuple<const char*, WideString, WideString> Cases[] = {
      {"mnuSlide", u"", Own}, {"mnuIndex", Show, Show}, {"mnuSlide", Show, Show}, {"mnuIndex", Show + u"/gone", Own}};
  for (const auto& [Command, Last, Want] : Cases) {
    SCOPED_TRACE(WideToUtf8(Last));
    Form->Ini.Str(u"LastDirShow") = Last;
    Form->Item(Command)->Click();
    D->Show();
    GtTestPump(20);
    EXPECT_EQ(IncludeTrailingPathDelimiter(D->LV1->Path()), IncludeTrailingPathDelimiter(Want));
    D->Hide();
    EXPECT_EQ(IncludeTrailingPathDelimiter(Form->Ini.Str(u"LastDirShow")), IncludeTrailingPathDelimiter(Want));
  }
}

// The file list's label follows the splitter's bar, and F1 asks the help
// for the mode shown (10 the slideshow, 2 the album maker).
TEST_F(SlideShowTest, TheLabelFollowsTheSplitterAndF1AsksForTheModesHelp) {
  for (Integer At : {240, 120}) {
    D->FcSplitter1->SetPosition(At);
    EXPECT_EQ(D->L2->Left(),
              D->FcSplitter1->Left() + D->FcSplitter1->Position() + Integer(D->FcSplitter1->SplitterWidth()));
  }
  EXPECT_NE(D->FcSplitter1->Position(), 240);
  std::vector<ULONG_PTR> Asked;
  THelpEngine E;
  E.HtmlHelp = [&](HWND, const WideString&, UINT Command, ULONG_PTR Data) -> HWND {
    if (Command == HH_HELP_CONTEXT) Asked.push_back(Data);
    return reinterpret_cast<HWND>(1);
  };
  SetHelpEngine(E);
  for (const char* Command : {"mnuSlide", "mnuIndex"}) {
    Form->Item(Command)->Click();
    D->FormShow(D);  // what showing it runs (the modal run is left out here)
    Word Key = VK_F1;
    ASSERT_TRUE(D->OnKeyDown);
    D->OnKeyDown(D, Key, TShiftState());
    EXPECT_EQ(Key, 0);
  }
  SetHelpEngine(THelpEngine());
  EXPECT_EQ(Asked, (std::vector<ULONG_PTR>{10, 2}));
}

TEST_F(SlideShowTest, TheListFileKeepsPathsAndResetsRotations) {
  for (const std::string& P : Pics) D->AddEntry(Utf8ToWide(P));
  D->SetEntryRotation(1, 90);
  // A name typed without its extension gets ".txt".
  const std::string ListFile = Dir + "/mine.txt";
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(Utf8ToWide(Dir + "/bare"));
    S.Accept();
  });
  D->btnSaveS->Click();
  EXPECT_EQ(gt_test::ReadFileText(Dir + "/bare.txt"), Pics[0] + "\r\n" + Pics[1] + "\r\n" + Pics[2] + "\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 4) << "one file was added";
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(Utf8ToWide(ListFile));
    S.Accept();
  });
  D->btnSaveS->Click();
  EXPECT_EQ(gt_test::ReadFileText(ListFile), Pics[0] + "\r\n" + Pics[1] + "\r\n" + Pics[2] + "\r\n");
  D->btnRemoveAllClick(nullptr);
  ASSERT_EQ(D->EntryCount(), 0);
  D->btnOpenS->Click();
  ASSERT_EQ(D->EntryCount(), 3);
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(WideToUtf8(D->EntryPath(I)), Pics[I]);
    EXPECT_EQ(D->EntryRotation(I), 0);
  }
  EXPECT_TRUE(D->btnSaveS->Enabled());
  // A list that cannot be written is reported with its path.
  fs::create_directories(ListFile + ".tmp~");
  Answer = IDYES;  // replace the existing list
  D->btnSaveS->Click();
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(WideToUtf8(Messages[1]), "Error writing file " + ListFile);
  EXPECT_EQ(gt_test::ReadFileText(ListFile), Pics[0] + "\r\n" + Pics[1] + "\r\n" + Pics[2] + "\r\n");
}

// The album's folder button starts its picker at the folder in the box, and
// the folder chosen there goes into the box.
TEST_F(SlideShowTest, TheAlbumFolderPickerStartsAtTheFolderInTheBox) {
  Form->Item("mnuIndex")->Click();
  const std::string Albums = Dir + "/albums", Other = Dir + "/other";
  fs::create_directories(Albums);
  fs::create_directories(Other);
  struct THookBack {
    ~THookBack() { GtSetFolderPickerHook(nullptr); }
  } HookBack;
  WideString Started;
  bool Choose = false;
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    Started = S.Selected();
    if (!Choose) return S.Cancel();
    S.Select(Utf8ToWide(Other));
    GtTestPumpUntil([&] { return S.Selected() == Utf8ToWide(Other); }, gt_test::kWaitMs);
    S.Accept();
  });
  D->EAlbDir->SetText(Utf8ToWide(Albums));
  D->btnDir->Click();
  EXPECT_EQ(Started, Utf8ToWide(Albums));
  EXPECT_EQ(D->EAlbDir->Text(), Utf8ToWide(Albums)) << "a cancelled picker leaves the box";
  Choose = true;
  D->btnDir->Click();
  EXPECT_EQ(Started, Utf8ToWide(Albums));
  EXPECT_EQ(D->EAlbDir->Text(), Utf8ToWide(Other));
}

TEST_F(SlideShowTest, RotationButtonsFollowTheSelectedEntry) {
  Form->Item("mnuIndex")->Click();
  D->AddEntry(Utf8ToWide(Pics[0]));
  D->AddEntry(Utf8ToWide(Pics[1]));
  auto States = [&] {
    std::string S;
    for (TSpeedButton* R : {D->R1, D->R2, D->R3, D->R4}) S += R->Down() ? "D" : R->Enabled() ? "e" : "-";
    return S;
  };
  // R1 shows an arrow pointing up; R2, R3 and R4 the same arrow turned a
  // quarter, a half and three quarters counter-clockwise, as their pictures are.
  TBitmap* Up = D->R1->Glyph();
  ASSERT_EQ(Up->Width(), 16);
  EXPECT_EQ(Up->Canvas()->Pixels(7, 2), clNavy);
  EXPECT_EQ(Up->Canvas()->Pixels(7, 13), clNavy);
  EXPECT_NE(Up->Canvas()->Pixels(2, 12), clNavy);
  EXPECT_NE(Up->Canvas()->Pixels(7, 15), clNavy);
  int Quarter = 0;
  for (TSpeedButton* R : {D->R2, D->R3, D->R4}) {
    ++Quarter;
    TBitmap* G = R->Glyph();
    ASSERT_EQ(G->Width(), 16);
    int Wrong = 0;
    for (int Y = 0; Y < 16; ++Y)
      for (int X = 0; X < 16; ++X) {
        TPoint P(X, Y);
        for (int Q = 0; Q < Quarter; ++Q) P = TPoint(P.Y, 15 - P.X);
        Wrong += (G->Canvas()->Pixels(P.X, P.Y) == clNavy) != (Up->Canvas()->Pixels(X, Y) == clNavy);
      }
    EXPECT_EQ(Wrong, 0) << Quarter << " quarter(s)";
  }
  D->SelectEntry(0, true);
  GtTestPump(10);
  EXPECT_EQ(States(), "Deee");
  D->R2->Click();
  EXPECT_EQ(States(), "eD--");
  EXPECT_EQ(D->EntryRotation(0), 90);
  EXPECT_EQ(D->EntryRotation(1), 0);
  // The right preview shows the entry turned: 40 x 30 becomes 30 x 40.
  ASSERT_EQ(D->ImPreview2->GetImageCount(), 1);
  EXPECT_EQ(D->ImPreview2->GetImageWidth(0), 30);
  D->SelectEntry(0, false);
  GtTestPump(10);
  EXPECT_EQ(States(), "----");
  D->SelectEntry(0, true);
  GtTestPump(10);
  EXPECT_EQ(States(), "eD--");
  D->R1->Click();
  EXPECT_EQ(States(), "Deee");
  EXPECT_EQ(D->EntryRotation(0), 0);
}

// Both previews fit a picture, wide or tall, into their one cell inside
// their client area: it shows whole, without scroll bars.
TEST_F(SlideShowTest, PreviewsShowTheirPictureWholeWithoutScrollBars) {
  D->Show();
  GtTestPump(20);
  for (const char* Size : {"900x300", "300x900", "30x20"}) {
    SCOPED_TRACE(Size);
    const std::string F = Dir + "/fit_" + Size + ".png";
    ASSERT_TRUE(apptest::Shell(std::string("convert -size ") + Size + " xc:blue '" + F + "'"));
    for (TZiduzUvMView* P : {D->ImPreView1, D->ImPreview2}) {
      ASSERT_LE(P->ThumbWidth() + P->HorizBorder(), P->ClientWidth());
      ASSERT_LE(P->ThumbHeight() + P->VertBorder(), P->ClientHeight());
      D->ShowPreview(P, Utf8ToWide(F), 0);
      GtTestPump(20);
      ASSERT_EQ(P->GetImageCount(), 1);
      apptest::ExpectNothingToScroll(P);
    }
  }
  D->Hide();
}

TEST_F(SlideShowTest, DelayEditTakesDigitsAndClampsOnLeaving) {
  WideChar K = u'a';
  D->EditKeyPress(D->Delay, K);
  EXPECT_EQ(K, 0);
  for (WideChar Ok : {u'7', WideChar(8), WideChar(9)}) {
    K = Ok;
    D->EditKeyPress(D->Delay, K);
    EXPECT_EQ(K, Ok);
  }
  for (const auto& [Typed, Expected] : {std::pair<const char16_t*, Integer>{u"0", 1}, {u"9999", 3600}, {u"", 1}}) {
    D->Delay->SetText(Typed);
    D->EditCheck(D->Delay);
    EXPECT_EQ(D->Delay->Text(), IntToStr(Expected));
    EXPECT_EQ(D->DelayUD->Position(), Expected);
  }
}

TEST_F(SlideShowTest, StartSkipsAnUnreadableFirstEntryAndLargeListsKeepTheirPositions) {
  const std::string Bad = Dir + "/broken.png";
  WriteAll(Bad, "not a picture");
  D->AddEntry(Utf8ToWide(Bad));
  D->AddEntry(Utf8ToWide(Pics[1]));
  D->RB1->SetChecked(true);
  D->DelayUD->SetPosition(4);
  D->btnStart->Click();
  TfrmFS* FS = Form->frmFS;
  ASSERT_NE(FS, nullptr);
  EXPECT_TRUE(FS->Visible());
  EXPECT_EQ(D->ShowPosition, 1);
  EXPECT_EQ(Shown(), RGB(0, 255, 0));
  EXPECT_EQ(FS->Timer1->Tag(), 1);
  EXPECT_TRUE(FS->Timer1->Enabled());
  EXPECT_EQ(FS->Timer1->Interval(), 4000u);
  FS->Close();
  EXPECT_EQ(FS->Timer1->Tag(), 0);
  EXPECT_FALSE(FS->Timer1->Enabled());

  // 40,000 entries: a backward show starts at the last one.
  D->btnRemoveAllClick(nullptr);
  std::vector<WideString> Many;
  for (int I = 0; I < 40000; ++I) Many.push_back(Utf8ToWide(Pics[I % 3]));
  D->AddEntries(Many);
  D->RB2->SetChecked(true);
  D->btnStart->Click();
  EXPECT_EQ(D->ShowPosition, 39999);
  EXPECT_EQ(Shown(), RGB(255, 0, 0));
  FS->Timer1Timer(FS->Timer1);
  EXPECT_EQ(D->ShowPosition, 39998);
  EXPECT_EQ(Shown(), RGB(0, 0, 255));
  FS->Close();
}

// In the running dialog, Escape typed while a folder's name is edited in the
// tree ends the editing and leaves the folder as it was; the dialog stays.
// Enter takes the typed name without pressing a button.
TEST_F(SlideShowTest, EscapeWhileRenamingAFolderLeavesItAndTheDialog) {
  const std::string Folder = Home->Dir.File("named");
  fs::create_directories(Folder);
  bool StayedAfterEscape = false, StayedAfterEnter = false, Edited = false;
  TTimer Act(nullptr);
  Act.SetInterval(20);
  Act.OnTimer = [&](TObject*) {
    Act.SetEnabled(false);
    D->FTree->SetSelectedFolder(Utf8ToWide(Folder));
    GtTestPump(20);
    TNsShellTreeNode* Node = D->FTree->GetSelectedShellNode();
    auto Type = [&](WORD Key, WideChar Text) {
      GtTestKey(D->FTree->Handle(), true, Key, 0, Text);
      GtTestKey(D->FTree->Handle(), false, Key);
      GtTestPump(20);
    };
    if (Node && Node->EditText()) {
      Edited = true;
      Type('X', u'x');
      Type(VK_ESCAPE, 27);
      StayedAfterEscape = D->ModalResult() == mrNone && !D->FTree->IsEditing();
      Node = D->FTree->GetSelectedShellNode();
      if (Node && Node->EditText()) {
        for (WideChar C : {u'n', u'e', u'w'}) Type(WORD(C - u'a' + 'A'), C);
        Type(VK_RETURN, 13);
        StayedAfterEnter = D->ModalResult() == mrNone && !D->FTree->IsEditing();
      }
    }
    D->btnCancel->Click();
  };
  GtSetDialogFormHook([&](TForm* F) {
    if (F != D) return static_cast<Integer>(mrCancel);
    Act.SetEnabled(true);
    return D->ShowModal();
  });
  Form->Item("mnuSlide")->Click();
  ASSERT_TRUE(Edited);
  EXPECT_TRUE(StayedAfterEscape);
  EXPECT_TRUE(StayedAfterEnter);
  EXPECT_FALSE(fs::exists(Home->Dir.File("namedx")));
  EXPECT_FALSE(fs::exists(Home->Dir.File("x")));
  EXPECT_TRUE(fs::exists(Home->Dir.File("new")));
  EXPECT_FALSE(D->Visible());
}

}  // namespace test_slideshow
