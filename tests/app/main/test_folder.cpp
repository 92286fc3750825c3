// Moving through a document's folder and the file commands: navigation and
// its keys, Delete to the trash with and without JumpToNext, copy, move and
// rename through the shell operation, and the layer branch of Delete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/dialogs/frmfs.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace test_folder {

namespace fs = std::filesystem;
using apptest::DocumentTest;


class FolderTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Dir = Home->Dir.File("pics");
    fs::create_directories(Dir);
    const char* Colours[] = {"red", "lime", "blue", "yellow", "cyan"};
    for (int I = 0; I < 5; ++I) {
      Paths.push_back(Dir + "/p" + std::to_string(I + 1) + ".png");
      EXPECT_TRUE(apptest::Shell("convert -size 8x6 xc:" + std::string(Colours[I]) + " '" + Paths.back() + "'"));
    }
    Form->Ini.Bool(u"ConfirmDel") = false;
    Form->Ini.Bool(u"JumpToNext") = true;
  }
  void TearDown() override {
    GtSetFolderPickerHook(nullptr);
    GtSetDialogFormHook(nullptr);
    DocumentTest::TearDown();
  }
  std::string Shown() {
    TfrmChild* C = Form->ActiveChild();
    return C ? WideToUtf8(C->FileName) : std::string();
  }
  void Click(const char* Name) { Form->Item(Name)->Click(); GtTestPump(10); }
  std::string Trash() { return Home->Dir.Path + "/data/Trash"; }

  std::string Dir;
  std::vector<std::string> Paths;
};

TEST_F(FolderTest, ButtonsAndKeysMoveThroughTheFolder) {
  TfrmChild* C = Open(Paths[2]);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->CurrentPos, 2);
  EXPECT_EQ(C->FList->Items()->Count(), 5);
  const struct {
    const char* Item;
    int Expected;
  } Steps[] = {{"btnFirst", 0}, {"btnNext", 1}, {"mnuLast", 4}, {"btnPrev", 3}, {"mnuFirst", 0}};
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Item);
    Click(S.Item);
    EXPECT_EQ(Shown(), Paths[S.Expected]);
    EXPECT_EQ(Form->ActiveChild(), C);
    EXPECT_EQ(C->CurrentPos, S.Expected);
    EXPECT_FALSE(Form->OpeningDirectly);
  }
  // On the first file: Prev and First are off, Backspace asks to jump to the last.
  EXPECT_FALSE(Form->Item("btnPrev")->Enabled());
  Answer = IDNO;
  Form->NextPrevMsg(VK_BACK);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(WideToUtf8(Messages[0]).find("Jump to the last"), std::string::npos);
  EXPECT_EQ(Shown(), Paths[0]);
  Answer = IDYES;
  Form->NextPrevMsg(VK_BACK);
  EXPECT_EQ(Shown(), Paths[4]);
  // On the last: Enter asks to jump to the first.
  Messages.clear();
  Form->NextPrevMsg(VK_RETURN);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(WideToUtf8(Messages[0]).find("Jump to the first"), std::string::npos);
  EXPECT_EQ(Shown(), Paths[0]);
  // Enter and Backspace step without asking in the middle; Home and End jump.
  Messages.clear();
  Form->NextPrevMsg(VK_RETURN);
  EXPECT_EQ(Shown(), Paths[1]);
  Form->NextPrevMsg(VK_END);
  EXPECT_EQ(Shown(), Paths[4]);
  Form->NextPrevMsg(VK_HOME);
  EXPECT_EQ(Shown(), Paths[0]);
  EXPECT_TRUE(Messages.empty());
}

// A changed picture is asked about before another file of its folder
// opens. Cancel leaves the picture, its place in the folder, its page, the
// status and the commands as they were, for each way of moving: the tool
// bar's and the menu's commands, and the keys, also from full screen.
TEST_F(FolderTest, ACancelledSaveQuestionLeavesThePlaceAsItWas) {
  // A three-page TIFF between p2.png and p3.png, shown at its second page.
  const std::string Tiff = Dir + "/p2x.tif";
  ASSERT_TRUE(apptest::Shell("convert -size 8x6 xc:red -size 10x6 xc:lime -size 12x6 xc:blue '" + Tiff + "'"));
  const struct {
    const char* What;
    std::string File;
    int Pos;
    bool Paged;
  } Starts[] = {{"a picture", Paths[2], 3, false}, {"page 2 of a TIFF", Tiff, 2, true}};
  const struct {
    const char* What;
    std::function<void()> Do;
  } Moves[] = {
      {"btnFirst", [&] { Click("btnFirst"); }},
      {"mnuPrev", [&] { Click("mnuPrev"); }},
      {"btnNext", [&] { Click("btnNext"); }},
      {"mnuLast", [&] { Click("mnuLast"); }},
      {"Home in full screen", [&] { Form->NextPrevMsg(VK_HOME); }},
      {"Backspace in full screen", [&] { Form->NextPrevMsg(VK_BACK); }},
      {"Enter in full screen", [&] { Form->NextPrevMsg(VK_RETURN); }},
      {"End in full screen", [&] { Form->NextPrevMsg(VK_END); }},
  };
  const char* const Commands[] = {"btnFirst", "btnPrev", "btnNext", "btnLast",
                                  "mnuFirst", "mnuPrev", "mnuNext", "mnuLast"};
  WideString Proposed;
  Form->SaveAsDialog = [&](const WideString&, WideString& Name, Integer&) {
    Proposed = Name;
    return false;
  };
  for (const auto& S : Starts) {
    SCOPED_TRACE(S.What);
    TfrmChild* C = Open(S.File);
    ASSERT_NE(C, nullptr);
    if (S.Paged) Click("mnuNextPg");
    ASSERT_EQ(Width(C), S.Paged ? 10 : 8);
    Click("mnuNegative");
    ASSERT_TRUE(C->Modified);
    const WideString Place = u"File: " + IntToStr(S.Pos + 1) + u"/6";
    const WideString Page = S.Paged ? u"Page: 2/3" : u"";
    for (const auto& M : Moves) {
      SCOPED_TRACE(M.What);
      const bool FullScreen = std::string(M.What).find("full screen") != std::string::npos;
      if (FullScreen) Click("mnuFS");
      ASSERT_EQ(Form->FullScreenVisible(), FullScreen);
      Messages.clear();
      Answer = IDCANCEL;
      M.Do();
      GtTestPump(10);
      EXPECT_EQ(Messages.size(), 1u);
      EXPECT_EQ(Form->ActiveChild(), C);
      EXPECT_EQ(Shown(), S.File);
      EXPECT_EQ(Width(C), S.Paged ? 10 : 8);
      EXPECT_TRUE(C->Modified);
      EXPECT_EQ(C->CurrentPos, S.Pos);
      EXPECT_EQ(Form->FcStatus2->Caption(), Place);
      EXPECT_EQ(Form->FcStatus6->Visible() ? Form->FcStatus6->Caption() : WideString(), Page);
      for (const char* N : Commands) EXPECT_TRUE(Form->Item(N)->Enabled()) << N;
      // Save As names the page shown.
      Proposed.clear();
      EXPECT_FALSE(Form->mnuSaveAsClick(C));
      EXPECT_EQ(Proposed, S.Paged ? u"p2x-Page2" : u"p3");
      if (FullScreen) Form->frmFS->Hide();
    }
    C->Changed(false);
    delete C;
    GtTestPump(10);
  }
  Form->SaveAsDialog = nullptr;
}

// A folder of more files than a 16-bit position holds: the position and
// the steps from it stay right past 32767.
TEST_F(FolderTest, PositionsPastThirtyTwoThousandStillNavigate) {
  TfrmChild* C = Open(Paths[2]);
  ASSERT_NE(C, nullptr);
  TStrings* Items = C->FList->Items();
  Items->BeginUpdate();
  for (int I = 0; I < 40000; ++I) Items->Insert(0, Utf8ToWide(Dir + "/a" + std::to_string(I) + ".png"));
  Items->EndUpdate();
  C->UpdateCurrentPosition();
  EXPECT_EQ(C->CurrentPos, 40002);
  Click("btnNext");
  EXPECT_EQ(Shown(), Paths[3]);
  EXPECT_EQ(C->CurrentPos, 40003);
  Click("mnuLast");
  EXPECT_EQ(Shown(), Paths[4]);
  EXPECT_EQ(C->CurrentPos, 40004);
}

TEST_F(FolderTest, DeleteMovesToTheTrashAndShowsTheNeighbour) {
  TfrmChild* C = Open(Paths[4]);
  ASSERT_NE(C, nullptr);
  Click("mnuDelete");
  EXPECT_FALSE(fs::exists(Paths[4]));
  EXPECT_TRUE(fs::exists(Trash() + "/files/p5.png"));
  EXPECT_TRUE(fs::exists(Trash() + "/info/p5.png.trashinfo"));
  // The last one went: the new last one shows.
  EXPECT_EQ(Shown(), Paths[3]);
  EXPECT_EQ(C->CurrentPos, 3);
  EXPECT_EQ(C->FList->Items()->Count(), 4);
  EXPECT_FALSE(Form->OpeningDirectly);
  // In the middle the next one shows.
  Click("btnFirst");
  Click("mnuDelete");
  EXPECT_EQ(Shown(), Paths[1]);
  EXPECT_EQ(C->CurrentPos, 0);
  EXPECT_TRUE(Messages.empty()) << "ConfirmDel off asks nothing";
}

// A modified picture deleted with JumpToNext on: the next file shows
// without a save question, and the deleted file is not written back.
TEST_F(FolderTest, DeletingAModifiedPictureNeverWritesItBack) {
  TfrmChild* C = Open(Paths[1]);
  ASSERT_NE(C, nullptr);
  C->IE1->GetIEBitmap()->Allocate(9, 9, ie24RGB);
  C->Changed(true);
  Form->ActiveWinChanged(Form);
  Answer = IDYES;
  Click("mnuDelete");
  EXPECT_TRUE(Messages.empty()) << WideToUtf8(Messages.empty() ? u"" : Messages[0]);
  EXPECT_FALSE(fs::exists(Paths[1]));
  EXPECT_TRUE(fs::exists(Trash() + "/files/p2.png"));
  EXPECT_EQ(Shown(), Paths[2]);
  EXPECT_FALSE(C->Modified);
  EXPECT_EQ(C->Caption(), u"p3.png");
}

TEST_F(FolderTest, DeletingTheOnlyFileOrWithoutJumpToNextClosesTheWindow) {
  for (int I = 1; I < 5; ++I) fs::remove(Paths[I]);
  ASSERT_NE(Open(Paths[0]), nullptr);
  Click("mnuDelete");
  GtTestPump(30);
  EXPECT_EQ(Form->MDIChildCount(), 0);
  EXPECT_TRUE(fs::exists(Trash() + "/files/p1.png"));

  Form->Ini.Bool(u"JumpToNext") = false;
  std::ofstream(Dir + "/q.png") << gt_test::ReadFileText(Trash() + "/files/p1.png");
  std::ofstream(Dir + "/r.png") << gt_test::ReadFileText(Trash() + "/files/p1.png");
  ASSERT_NE(Open(Dir + "/q.png"), nullptr);
  Click("mnuDelete");
  GtTestPump(30);
  EXPECT_EQ(Form->MDIChildCount(), 0);
  EXPECT_TRUE(fs::exists(Dir + "/r.png"));
}

TEST_F(FolderTest, ADeleteRefusedOrOfAnUnlistedFileLeavesNavigationWorking) {
  // With ConfirmDel on and the answer No, nothing changes.
  Form->Ini.Bool(u"ConfirmDel") = true;
  TfrmChild* C = Open(Paths[1]);
  ASSERT_NE(C, nullptr);
  Answer = IDNO;
  Click("mnuDelete");
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(fs::exists(Paths[1]));
  EXPECT_EQ(Shown(), Paths[1]);
  EXPECT_EQ(C->FList->Items()->Count(), 5);
  // A file the list does not hold (its position -1) is deleted without
  // touching the list, and the commands still work afterwards.
  Form->Ini.Bool(u"ConfirmDel") = false;
  C->FList->Items()->Delete(1);
  Form->UpdateFilePosition();
  ASSERT_EQ(C->CurrentPos, -1);
  Click("mnuDelete");
  GtTestPump(30);
  EXPECT_FALSE(fs::exists(Paths[1]));
  EXPECT_FALSE(Form->OpeningDirectly);
  TfrmChild* D = Open(Paths[3]);
  ASSERT_NE(D, nullptr);
  Click("btnNext");
  EXPECT_EQ(Shown(), Paths[4]);
}

TEST_F(FolderTest, CopyAndMoveGoThroughThePickerAndAskBeforeOverwriting) {
  const std::string Target = Home->Dir.File("target");
  fs::create_directories(Target);
  std::ofstream(Target + "/p2.png") << "keep me";
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    S.Select(Utf8ToWide(Target));
    GtTestPumpUntil([&] { return S.Selected() == Utf8ToWide(Target); }, gt_test::kWaitMs);
    S.Accept();
  });
  TfrmChild* C = Open(Paths[1]);
  ASSERT_NE(C, nullptr);
  // ConfirmDel off does not silence the question about an existing file.
  Answer = IDNO;
  Click("mnuFileCopy");
  ASSERT_FALSE(Messages.empty());
  EXPECT_NE(WideToUtf8(Messages[0]).find("replace"), std::string::npos);
  EXPECT_EQ(gt_test::ReadFileText(Target + "/p2.png"), "keep me");
  EXPECT_EQ(Form->Ini.Str(u"LastDirBr"), Utf8ToWide(Target));
  // A copy to a free name is reported as done.
  Messages.clear();
  fs::remove(Target + "/p2.png");
  Click("mnuFileCopy");
  EXPECT_EQ(gt_test::ReadFileText(Target + "/p2.png"), gt_test::ReadFileText(Paths[1]));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(WideToUtf8(Messages[0]), "1 file(s) has been successfully copied.");
  // Move: the file goes, the list empties, the document keeps its name.
  fs::remove(Target + "/p2.png");
  Click("mnuMove");
  EXPECT_FALSE(fs::exists(Paths[1]));
  EXPECT_TRUE(fs::exists(Target + "/p2.png"));
  EXPECT_EQ(C->FList->Items()->Count(), 0);
  EXPECT_EQ(C->CurrentPos, -1);
  EXPECT_EQ(Shown(), Paths[1]);
  EXPECT_FALSE(Form->Item("mnuDelete")->Enabled());
  EXPECT_FALSE(Form->Item("btnNext")->Enabled());
}

TEST_F(FolderTest, RenameTakesOnlyANameInTheSameFolder) {
  TfrmChild* C = Open(Paths[2]);
  ASSERT_NE(C, nullptr);
  WideString Typed;
  GtSetDialogFormHook([&](TForm* F) {
    auto* E = dynamic_cast<TEdit*>(F->FindComponent(u"Edit"));
    if (!E) return static_cast<Integer>(mrCancel);
    EXPECT_EQ(E->Text(), ExtractFileName(C->FileName));
    E->SetText(Typed);
    return static_cast<Integer>(mrOk);
  });
  const std::string Before = gt_test::ReadFileText(Paths[2]);
  // Each refused name is refused with a word why, not silently.
  const std::string Head = "Cannot rename \"p3.png\": ";
  const std::pair<const char16_t*, std::string> Refused[] = {
      {u"", Head + "\"\" is not a valid file name."},
      {u".", Head + "\".\" is not a valid file name."},
      {u"..", Head + "\"..\" is not a valid file name."},
      {u"../x.png", Head + "a file name can't contain \"/\"."},
      {u"new/x.png", Head + "a file name can't contain \"/\"."},
      {u"a\\b.png", Head + "\"a\\b.png\" is not a valid file name."}};
  for (const auto& [Bad, Why] : Refused) {
    SCOPED_TRACE(WideToUtf8(Bad));
    Typed = Bad;
    Messages.clear();
    Click("mnuRename");
    EXPECT_EQ(gt_test::ReadFileText(Paths[2]), Before);
    EXPECT_EQ(Shown(), Paths[2]);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(WideToUtf8(Messages[0]), Why);
  }
  EXPECT_FALSE(fs::exists(Home->Dir.File("x.png")));
  // An existing name fails in the shell and leaves both files and the document.
  Typed = u"p4.png";
  Click("mnuRename");
  EXPECT_EQ(gt_test::ReadFileText(Paths[2]), Before);
  EXPECT_NE(gt_test::ReadFileText(Paths[3]), Before);
  EXPECT_EQ(Shown(), Paths[2]);
  // A free name renames the file, the list entry and the caption.
  Typed = u"renamed.png";
  Click("mnuRename");
  const std::string New = Dir + "/renamed.png";
  EXPECT_FALSE(fs::exists(Paths[2]));
  EXPECT_EQ(gt_test::ReadFileText(New), Before);
  EXPECT_EQ(Shown(), New);
  EXPECT_EQ(WideToUtf8(C->FList->Items()->Strings(2)), New);
  EXPECT_EQ(C->Caption(), u"renamed.png");
}

TEST_F(FolderTest, DeleteOnALayerRemovesTheLayerNotTheFile) {
  TfrmChild* C = Open(Paths[0]);
  ASSERT_NE(C, nullptr);
  int Closed = 0;
  Form->CloseTextLayerWindow = [&] { ++Closed; };
  C->IE1->AddLayer();
  C->IE1->AddLayer();
  ASSERT_EQ(C->IE1->LayersCount(), 3);
  Form->ActiveWinChanged(Form);
  Click("mnuDelete");
  EXPECT_EQ(C->IE1->LayersCount(), 2);
  EXPECT_EQ(Closed, 0);
  C->IE1->SetCurrentLayer(1);
  Click("mnuDelete");
  EXPECT_EQ(C->IE1->LayersCount(), 1);
  EXPECT_EQ(Closed, 1);
  EXPECT_TRUE(Form->Item("btnRect")->Checked());
  EXPECT_TRUE(fs::exists(Paths[0]));
  EXPECT_EQ(Form->ActiveChild(), C);
}

// The main window's shortcuts (Home, End, Page Up and Down step through the
// folder; Ctrl+A, Ctrl+Z edit the picture) belong to it: keys typed in a
// dialog that runs modally over it stay in the dialog, as the system keeps
// every window behind a modal one from taking input.
TEST_F(FolderTest, KeysTypedInAModalDialogDoNotReachTheMainWindowsShortcuts) {
  TfrmChild* C = Open(Paths[2]);
  ASSERT_NE(C, nullptr);
  // Outside a dialog the keys step through the folder.
  GtTestKey(C->IE1->Handle(), true, VK_HOME);
  GtTestKey(C->IE1->Handle(), false, VK_HOME);
  GtTestPump(20);
  ASSERT_EQ(Shown(), Paths[0]);
  TForm Dialog(nullptr);
  Dialog.SetBounds(0, 0, 300, 100);
  auto* Edit = new TEdit(&Dialog);
  Edit->SetParent(&Dialog);
  Edit->SetText(u"some words");
  Integer Selected = 0;
  Form->Item("mnuSelectAll")->OnClick = [&](TObject*) { ++Selected; };
  TTimer Type(nullptr);
  Type.SetInterval(20);
  Type.OnTimer = [&](TObject*) {
    Type.SetEnabled(false);
    Edit->SetFocus();
    for (WORD K : {WORD(VK_END), WORD(VK_PRIOR)}) {
      GtTestKey(Edit->Handle(), true, K);
      GtTestKey(Edit->Handle(), false, K);
    }
    GtTestKey(Edit->Handle(), true, 'A', gmkCtrl);
    GtTestKey(Edit->Handle(), false, 'A', gmkCtrl);
    GtTestPump(20);
    Dialog.SetModalResult(mrOk);
  };
  Type.SetEnabled(true);
  Dialog.ShowModal();
  GtTestPump(20);
  EXPECT_EQ(Shown(), Paths[0]);
  EXPECT_EQ(C->CurrentPos, 0);
  EXPECT_EQ(Selected, 0);
  EXPECT_EQ(Edit->Text(), u"some words");
}

TEST(FolderNames, PlainNamesOnly) {
  for (const char16_t* N : {u"a.png", u"a b.png", u"..a", u"x..png"}) EXPECT_TRUE(IsPlainFileName(N)) << WideToUtf8(N);
  for (const WideString& N : {WideString(u""), WideString(u"."), WideString(u".."), WideString(u"a/b"),
                             WideString(u"a\\b"), WideString(u"a\0b", 3)})
    EXPECT_FALSE(IsPlainFileName(N)) << WideToUtf8(N);
}

}  // namespace test_folder
