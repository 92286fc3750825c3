// The document window: its unsaved sign, the close question, keys, wheel,
// the floating picture's range and the watcher of its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/lists.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/wait.h"

namespace test_frmchild {

using apptest::DocumentTest;

TEST_F(DocumentTest, CaptionShowsOneStarWhileEitherFlagIsSet) {
  TfrmChild* C = Open(Make("a.png", "-size 40x30 xc:red"));
  ASSERT_NE(C, nullptr);
  struct Step {
    bool Picture;  // which flag
    bool Value;
    const char16_t* Caption;
  };
  // The fourth step clears the picture's flag while the IPTC flag from the third is still set, so
  // the star stays; only the fifth, clearing the last flag, removes it. The repeated steps show
  // that setting a flag twice adds no second star and that clearing it twice leaves the name
  // whole.
  const Step Steps[] = {{true, true, u"a.png*"},  {true, true, u"a.png*"},  {false, true, u"a.png*"},
                        {true, false, u"a.png*"}, {false, false, u"a.png"}, {false, false, u"a.png"}};
  for (const Step& S : Steps) {
    if (S.Picture) C->Changed(S.Value);
    else C->IPTC_Changed(S.Value);
    EXPECT_EQ(C->Caption(), S.Caption);
  }
}

TEST_F(DocumentTest, CloseQuestionKeepsTheWindowUnlessTheSaveSucceeded) {
  const std::string Good = Make("good.png", "-size 40x30 xc:red");
  Form->Ini.Int(u"OpenASave") = 0;  // no second window after Save As
  struct Case {
    const char* What;
    Integer Answer;
    bool FileStays;      // else the file is gone and Save As is asked
    bool DialogAccepts;  // Save As dialog: a name, or cancelled
    const char* SaveTo;
    bool Closes;
  };
  // With the file still there, Yes saves in place and the dialog's columns don't matter. With it
  // gone, Yes leads to Save As, where an accepted name can still fail: missing-folder is never
  // created, so that write has nowhere to go and the window must stay.
  const Case Cases[] = {
      {"No", IDNO, true, false, "", true},
      {"Cancel", IDCANCEL, true, false, "", false},
      {"Yes, save works", IDYES, true, false, "", true},
      {"Yes, Save As works", IDYES, false, true, "saved.png", true},
      {"Yes, Save As fails", IDYES, false, true, "missing-folder/x.png", false},
      {"Yes, Save As cancelled", IDYES, false, false, "", false},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.What);
    const std::string Copy = Home->Dir.File("doc.png");
    // Earlier cases leave their doc.png behind, so without overwriting the second copy would
    // throw.
    std::filesystem::copy_file(Good, Copy, std::filesystem::copy_options::overwrite_existing);
    TfrmChild* C = Open(Copy);
    ASSERT_NE(C, nullptr);
    // 50 by 20 differs from the 40 by 30 on disk, so the size alone tells later whether the edited
    // picture was written.
    C->IE1->GetIEBitmap()->Allocate(50, 20, ie24RGB);
    C->Changed(true);
    // Removed only after opening: the document keeps its picture in memory but has no file left to
    // save over.
    if (!K.FileStays) std::filesystem::remove(Copy);
    Form->ActiveWinChanged(Form);
    Form->SaveAsDialog = [&](const WideString&, WideString& Name, Integer& Index) {
      Name = Utf8ToWide(Home->Dir.File(K.SaveTo));
      Index = 9;
      return K.DialogAccepts;
    };
    Answer = K.Answer;
    const Integer Before = Form->MDIChildCount();
    C->Close();
    // The window goes away while messages are pumped, not necessarily inside Close. A closing case
    // ends as soon as the count drops; a case that must stay open uses up its 100 ms, giving an
    // unwanted close time to show.
    GtTestPumpUntil([&] { return Form->MDIChildCount() < Before; }, K.Closes ? 2000 : 100);
    EXPECT_EQ(Form->MDIChildCount(), K.Closes ? Before - 1 : Before) << (Messages.empty() ? "" : WideToUtf8(Messages.back()));
    if (!K.Closes) {
      EXPECT_TRUE(C->Modified);
      EXPECT_EQ(C->Caption().back(), u'*');
      // Clearing the flag lets this second Close pass without a question, so the window doesn't
      // carry over into the next case's count.
      C->Modified = false;
      C->Close();
      GtTestPump(20);
    }
    if (K.Answer == IDYES && K.Closes) {
      // Yes writes to the document's own file if it was kept, else to the name the dialog gave.
      // For No nothing is checked on disk.
      const std::string Written = K.FileStays ? Copy : Home->Dir.File(K.SaveTo);
      EXPECT_TRUE(apptest::Shell("identify -format '%w %h' '" + Written + "' | grep -qx '50 20'")) << Written;
    }
  }
}

// Closing the program asks about each modified document, as closing the
// document does: Cancel for any of them keeps the program and its documents.
TEST_F(DocumentTest, ClosingTheProgramAsksForEachModifiedDocument) {
  TfrmChild* A = Open(Make("a.png", "-size 40x30 xc:red"));
  TfrmChild* B = Open(Make("b.png", "-size 40x30 xc:blue"));
  // The third document stays unmodified and must never be asked about.
  Open(Make("c.png", "-size 40x30 xc:lime"));
  ASSERT_EQ(Form->MDIChildCount(), 3);
  A->Changed(true);
  B->Changed(true);
  Answer = IDCANCEL;
  EXPECT_FALSE(Form->CloseQuery());
  // One message for two modified documents: the first Cancel ends the asking.
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Form->MDIChildCount(), 3);
  Messages.clear();
  Answer = IDNO;
  EXPECT_TRUE(Form->CloseQuery());
  ASSERT_EQ(Messages.size(), 2u);
  std::vector<std::string> Asked = {WideToUtf8(Messages[0]), WideToUtf8(Messages[1])};
  // Sorted because the order in which the documents are asked is not part of what is tested.
  std::sort(Asked.begin(), Asked.end());
  EXPECT_EQ(Asked, (std::vector<std::string>{"Save changes to a.png ?", "Save changes to b.png ?"}));
}

// Exit with two modified documents, the active one a PNG whose Save is on
// (No for it), the other page 2 of a three-page TIFF: Yes for the page asks
// for a name (Save As), and the TIFF keeps its three pages.
TEST_F(DocumentTest, ExitNeverWritesOnePageOverAMultiPageFile) {
  const std::string Tif = Make("pages.tif", "-size 40x30 xc:red xc:lime xc:blue");
  ASSERT_EQ(apptest::Output("identify '" + Tif + "' | wc -l"), "3\n");
  TfrmChild* Page = Open(Tif);
  ASSERT_NE(Page, nullptr);
  Form->Item("mnuNextPg")->Click();
  GtTestPump(20);
  // The index counts from 0, so 1 is the second page, the one called Page2 in the proposed name
  // below.
  ASSERT_EQ(Page->IE1->GetIO()->Params().TIFF_IMAGEINDEX, 1);
  Page->IE1->GetIEBitmap()->Allocate(40, 30, ie24RGB);
  Page->Changed(true);
  const std::string Png = Make("single.png", "-size 20x20 xc:red");
  TfrmChild* Single = Open(Png);
  ASSERT_NE(Single, nullptr);
  // The file has 20 by 20, so a write despite the answer No would show as 25 by 25 at the end.
  Single->IE1->GetIEBitmap()->Allocate(25, 25, ie24RGB);
  Single->Changed(true);
  Form->ActiveWinChanged(Form);
  // The active PNG can be saved in place while the page cannot. This sets up the trap: the choice
  // between Save and Save As must follow the document being asked about, not the active one.
  ASSERT_TRUE(Form->Item("mnuSave")->Enabled()) << "Save is on for the active document";
  std::vector<WideString> Asked;
  Form->Ini.Int(u"OpenASave") = 0;
  Form->SaveAsDialog = [&](const WideString&, WideString& Name, Integer& Index) {
    Asked.push_back(Name);
    Name = Utf8ToWide(Home->Dir.File("page2.png"));
    Index = 9;
    return true;
  };
  // No for the PNG (it stays modified, its Save on), Yes for the page.
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Messages.push_back(Text);
    // The two questions need different answers, so the hook chooses by the file name in the text
    // instead of using the fixture's single Answer.
    return Text.find(u"pages.tif") != WideString::npos ? IDYES : IDNO;
  });
  EXPECT_TRUE(Form->CloseQuery());
  EXPECT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Asked, std::vector<WideString>{u"pages-Page2"});
  EXPECT_EQ(apptest::Output("identify '" + Tif + "' | wc -l"), "3\n");
  EXPECT_EQ(apptest::Output("identify -format '%w %h' '" + Home->Dir.File("page2.png") + "'"), "40 30");
  EXPECT_EQ(apptest::Output("identify -format '%w %h' '" + Png + "'"), "20 20");
}

TEST_F(DocumentTest, KeysReachTheirCommands) {
  // Neighbours in the folder: the folder's commands are on and must not take
  // the page keys.
  Make("j.png", "-size 30x20 xc:red");
  Make("l.png", "-size 30x20 xc:lime");
  // k.png sorts between j.png and l.png, so it has a neighbour on both sides and both folder
  // commands are on.
  TfrmChild* C = Open(Make("k.png", "-size 300x200 xc:blue"));
  ASSERT_NE(C, nullptr);
  ASSERT_TRUE(Form->Item("mnuPrev")->Enabled());
  ASSERT_TRUE(Form->Item("mnuNext")->Enabled());
  std::map<std::string, int> Clicks;
  for (const char* N : {"mnuNextPg", "mnuPrevPg", "mnuFileCopy", "mnuMove", "mnuRename", "mnuDelete", "mnuFS"}) {
    // Counters replace the real handlers, so F8 deletes nothing and F5 to F7 open no dialogs.
    Form->Item(N)->OnClick = [&Clicks, N](TObject*) { ++Clicks[N]; };
    Form->Item(N)->SetEnabled(true);
  }
  // Page Up (VK_PRIOR) belongs to the next page and Page Down (VK_NEXT) to the previous one.
  const std::pair<Word, const char*> Table[] = {{VK_PRIOR, "mnuNextPg"}, {VK_NEXT, "mnuPrevPg"},
                                                {VK_F5, "mnuFileCopy"},  {VK_F6, "mnuMove"},
                                                {VK_F7, "mnuRename"},    {VK_F8, "mnuDelete"},
                                                {VK_F3, "mnuFS"}};
  for (auto [Key, Name] : Table) {
    GtTestKey(C->IE1->Handle(), true, Key);
    GtTestKey(C->IE1->Handle(), false, Key);
    GtTestPump(10);
    // Exactly one click for a press and its release: the release must not count again.
    EXPECT_EQ(Clicks[Name], 1) << Name;
  }
  // A disabled command is not clicked.
  Form->Item("mnuNextPg")->SetEnabled(false);
  GtTestKey(C->IE1->Handle(), true, VK_PRIOR);
  GtTestPump(10);
  EXPECT_EQ(Clicks["mnuNextPg"], 1);

  ASSERT_EQ(C->IE1->Zoom(), 100);
  GtTestKey(C->IE1->Handle(), true, VK_ADD);
  GtTestPump(20);
  EXPECT_EQ(C->IE1->Zoom(), 200);
  GtTestKey(C->IE1->Handle(), true, VK_SUBTRACT);
  GtTestPump(20);
  EXPECT_EQ(C->IE1->Zoom(), 100);
}

TEST_F(DocumentTest, EscAbortsALoadAndClosesAfterIt) {
  TfrmChild* C = Open(Make("e.png", "-size 30x30 xc:green"));
  ASSERT_NE(C, nullptr);
  // While loading, Close is disabled: Esc stops the reading instead.
  Form->Item("mnuClose")->SetEnabled(false);
  // Cleared first, so that a true value afterwards can only come from the key.
  C->IE1->GetIO()->SetAborting(false);
  Word Key = VK_ESCAPE;
  C->FormKeyDown(C, Key, {});
  EXPECT_TRUE(C->IE1->GetIO()->Aborting());
  EXPECT_EQ(Form->MDIChildCount(), 1);
  // Refreshes the commands, which turns mnuClose back on; the same key now closes the window. C
  // must not be used once the count reaches 0.
  Form->ActiveWinChanged(Form);
  ASSERT_TRUE(Form->Item("mnuClose")->Enabled());
  GtTestKey(C->IE1->Handle(), true, VK_ESCAPE);
  GtTestPumpUntil([&] { return Form->MDIChildCount() == 0; }, gt_test::kWaitMs);
  EXPECT_EQ(Form->MDIChildCount(), 0);
}

// A key's command that loads holds the keys typed after it, but once the
// load shows its progress, Escape typed while it runs stops it at once.
TEST_F(DocumentTest, EscTypedWhileALoadShowsProgressStopsIt) {
  TfrmChild* C = Open(Make("p.png", "-size 30x30 xc:green"));
  ASSERT_NE(C, nullptr);
  Form->Item("mnuClose")->SetEnabled(false);
  C->IE1->GetIO()->SetAborting(false);
  const auto Own = C->OnKeyDown;
  bool Ran = false, StoppedWhileRunning = false;
  C->OnKeyDown = [&](TObject* S, Word& K, TShiftState Sh) {
    // F12 plays the command that loads. Other keys, the Escape typed below among them, still go to
    // the window's own handler.
    if (K != VK_F12) return Own(S, K, Sh);
    Ran = true;
    Form->Progress(Form, 10);
    GtTestKey(C->IE1->Handle(), true, VK_ESCAPE);
    GtTestKey(C->IE1->Handle(), false, VK_ESCAPE);
    // The test pumps nothing itself between the Escape and this call, so the key has to be handled
    // by the time Progress returns, with the F12 handler still running.
    Form->Progress(Form, 20);
    StoppedWhileRunning = C->IE1->GetIO()->Aborting();
    Form->Progress(Form, 100);
  };
  GtTestKey(C->IE1->Handle(), true, VK_F12);
  GtTestKey(C->IE1->Handle(), false, VK_F12);
  GtTestPumpUntil([&] { return Ran; }, gt_test::kWaitMs);
  // The replacement handler refers to local variables of this test, so it must not stay on the
  // window after they are gone.
  C->OnKeyDown = Own;
  EXPECT_TRUE(Ran);
  EXPECT_TRUE(StoppedWhileRunning);
}

TEST_F(DocumentTest, WheelAndArrowsScrollByTheWheelStep) {
  Form->Ini.Int(u"ZoomToOpen") = 100;
  // Larger than the view at 100 percent, so there is room to scroll both ways.
  TfrmChild* C = Open(Make("big.png", "-size 3000x2500 xc:gray"));
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->IE1->ViewY(), 0);
  // A delta of -120 is one notch towards the user; it moves the view down 40 pixels, the same step
  // the Right key makes across.
  GtTestWheel(C->IE1->Handle(), 50, 50, -120);
  GtTestPump(20);
  EXPECT_EQ(C->IE1->ViewY(), 40);
  GtTestWheel(C->IE1->Handle(), 50, 50, 120);
  GtTestPump(20);
  EXPECT_EQ(C->IE1->ViewY(), 0);
  GtTestKey(C->IE1->Handle(), true, VK_RIGHT);
  GtTestPump(20);
  EXPECT_EQ(C->IE1->ViewX(), 40);
}

TEST(FloatingPicture, StaysInsideTheViewOrCoversIt) {
  struct Case {
    Integer Pos, View, Float, Want;
  };
  // A picture smaller than the view is held between 0 and View - Float - 1: 100 - 30 - 1 = 69, so
  // 90 becomes 69. A larger one is held between View - Float and 0 so that it leaves no gap: 100 -
  // 150 = -50, so -80 becomes -50 and 10 becomes 0. Equal sizes leave only 0.
  const Case Cases[] = {
      {-5, 100, 30, 0},  {10, 100, 30, 10},  {90, 100, 30, 69},   // one pixel before the right edge
      {10, 100, 150, 0}, {-20, 100, 150, -20}, {-80, 100, 150, -50}, // larger than the view
      {3, 100, 100, 0},
  };
  for (const Case& K : Cases)
    EXPECT_EQ(ClampFloatingEdge(K.Pos, K.View, K.Float), K.Want) << K.Pos << " " << K.View << " " << K.Float;
}

TEST(FolderWatch, OnlyListedPicturesOfTheSameFolderCount) {
  TStringList Listed;
  Listed.Add(u"/p/a.jpg");
  Listed.Add(u"/p/B.jpg");
  struct Case {
    const char16_t* Deleted;
    bool Counts;
  };
  // A deletion counts if its full path is in the list, with the same case. A matching name in a
  // subfolder, or in /pp, which merely begins like /p, does not.
  const Case Cases[] = {{u"/p/B.jpg", true},     {u"/p/b.jpg", false},      {u"/p/sub/B.jpg", false},
                        {u"/p/other.txt", false}, {u"/pp/B.jpg", false},     {u"/p/a.jpg", true}};
  for (const Case& K : Cases)
    EXPECT_EQ(DeletionConcernsDocument(u"/p/a.jpg", K.Deleted, &Listed), K.Counts) << WideToUtf8(K.Deleted);
}

TEST_F(DocumentTest, ADeletionBelowTheFolderKeepsNavigation) {
  const std::string A = Make("a.png", "-size 20x20 xc:red");
  const std::string B = Make("b.png", "-size 20x20 xc:blue");
  std::filesystem::create_directories(Home->Dir.File("sub"));
  Make("sub/b.png", "-size 20x20 xc:blue");
  TfrmChild* C = Open(A);
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->FList->Items()->Count(), 2);
  EXPECT_EQ(C->CurrentPos, 0);
  std::filesystem::remove(Home->Dir.File("sub/b.png"));
  // The handler is called directly, so the result doesn't depend on when the real watcher reports.
  // The deleted file shares its name with the listed b.png, so comparing names alone would wrongly
  // match.
  C->NotifierChange(C->Notifier, neFileDelete, Utf8ToWide(Home->Dir.File("sub/b.png")), u"");
  Form->UpdateStatus();
  EXPECT_EQ(C->Notifier->Tag(), 0);
  EXPECT_EQ(C->FList->Items()->Count(), 2);
  EXPECT_TRUE(Form->Item("mnuNext")->Enabled());
  std::filesystem::remove(B);
  C->NotifierChange(C->Notifier, neFileDelete, Utf8ToWide(B), u"");
  Form->UpdateStatus();
  // A listed file's deletion sets the tag to 1, and after UpdateStatus the whole list is empty,
  // not just one entry shorter. The position becomes -1 and Next goes off, although a.png is still
  // open.
  EXPECT_EQ(C->Notifier->Tag(), 1);
  EXPECT_EQ(C->FList->Items()->Count(), 0);
  EXPECT_EQ(C->CurrentPos, -1);
  EXPECT_FALSE(Form->Item("mnuNext")->Enabled());
}

}  // namespace test_frmchild
