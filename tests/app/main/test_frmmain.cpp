// The main window: command states by document state, busy states, folders,
// hints, closing all documents, dropped files, languages and help.
#include <gtest/gtest.h>

#include <memory>

#include "app/main/frmmain.h"
#include "app/main/languages.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbfloat.h"
#include "controls/toolbar/tbitem.h"
#include "controls/toolbar/tbtoolbar.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/io/ieformats.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/devices/htmlhelp.h"
#include "platform/devices/sounds.h"
#include "platform/registry/registry.h"
#include "platform/ui/testsupport.h"
#include "tests/app/main/app_fixture.h"
#include "tests/support/wait.h"

namespace test_frmmain {

// Fixture for the window tests. SetUp prepares only the private home, so a test can still change
// the registry or the environment before it calls Make, which is where the form is created.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    IEStartup();
    Home = std::make_unique<apptest::PrivateHome>();
  }
  // The application drops its pointer to the form before the form is deleted, and the private home
  // outlives the form. SysLanguage is a global that the German tests change, so it goes back to 9
  // (English) for the next test.
  void TearDown() override {
    Application->SetMainForm(nullptr);
    delete Form;
    Form = nullptr;
    SysLanguage = 9;
    Home.reset();
  }
  // The language must be in the registry before the constructor runs, because the new form takes
  // its captions from it. With nullptr nothing is written and the window starts in English.
  void Make(const char16_t* Language = nullptr) {
    if (Language) {
      TRegistry R;
      ASSERT_TRUE(R.OpenKey(GtSettingsKey, true));
      R.WriteString(u"Language", Language);
    }
    Form = new TfrmMain(nullptr);
    Application->SetMainForm(Form);
    Form->Show();
    GtTestPump(50);
  }
  bool On(const char* Name) { return Form->Item(Name)->Enabled(); }
  std::unique_ptr<apptest::PrivateHome> Home;
  TfrmMain* Form = nullptr;
};

// One row of the state table. Expect names just the commands that matter to the case; others are
// not checked. An empty Page also means that the page panel must be hidden.
struct StateCase {
  const char* What;
  TDocumentState S;
  std::vector<std::pair<const char*, bool>> Expect;
  const char16_t* Page = u"";
};

// Baseline for the table: an unmodified 64 x 48 JPEG that exists on disk. Each case copies it and
// changes a few fields, so a differing command state can be traced to those fields.
TDocumentState Doc() {
  TDocumentState S;
  S.AnyDocument = S.Active = true;
  S.Width = 64;
  S.Height = 48;
  S.FileType = ieftJPEG;
  S.FileExists = true;
  S.FolderExists = true;
  return S;
}

TEST(CommandStates, FollowTheDocument) {
  IEStartup();
  std::vector<StateCase> Cases;
  Cases.push_back({"no document", TDocumentState{}, {{"mnuClose", false}, {"mnuSaveAs", false}, {"btnFirst", false},
                                                    {"mnuCascadeWin", false}, {"mnuConvertTo24", false}}});
  // With no pixels, commands on the picture go off, but stepping through the folder and deleting
  // the file stay possible.
  TDocumentState Empty = Doc();
  Empty.Width = Empty.Height = 0;
  Cases.push_back({"0 x 0 picture", Empty, {{"btnFirst", true}, {"mnuDelete", true}, {"mnuClose", false},
                                            {"mnuSelectAll", false}}});
  // Left empty by a failed load, not loading: it can be closed, nothing else.
  TDocumentState Failed = Empty;
  Failed.LoadFailed = true;
  Cases.push_back({"failed load", Failed, {{"mnuClose", true}, {"mnuCloseAll", true}, {"mnuSaveAs", false},
                                           {"mnuPrint", false}, {"mnuReopen", false}, {"btnNext", true}}});
  TDocumentState Pal = Doc();
  Pal.TrueColor = false;
  Cases.push_back({"paletted", Pal, {{"mnuConvertTo24", true}, {"mnuAdjust", false}, {"mnuEffects", false},
                                     {"mnuPasteToImage", false}, {"mnuNegative", true}}});
  // No current page is set, so the default state stands on the first page: with 3 pages Previous
  // is off, Next is on and the text is "Page: 1/3". Save stays off although Modified is set,
  // unlike the modified JPEG below.
  TDocumentState Tiff = Doc();
  Tiff.FileType = ieftTIFF;
  Tiff.PageCount = 3;
  Tiff.Modified = true;
  Cases.push_back({"TIFF page 1/3", Tiff, {{"mnuPrevPg", false}, {"btnPrevPg", false}, {"mnuNextPg", true},
                                           {"btnNextPg", true}, {"mnuSave", false}, {"mnuIPTC", true}},
                   u"Page: 1/3"});
  // Modified is set so that only the file type can explain why Save is off. Save As stays on,
  // since it can choose another format.
  for (Integer Type : {Integer(ieftWMF), Integer(ieftCUR), Integer(ieftDICOM), Integer(ieftUSER)}) {
    TDocumentState D = Doc();
    D.FileType = Type;
    D.Modified = true;
    Cases.push_back({"no writer", D, {{"mnuSave", false}, {"btnSave", false}, {"mnuSaveAs", true}}});
  }
  TDocumentState Mod = Doc();
  Mod.Modified = true;
  Cases.push_back({"modified JPEG", Mod, {{"mnuSave", true}, {"mnuIPTC", true}, {"mnuDelete", true}}});
  Cases.push_back({"unmodified JPEG", Doc(), {{"mnuSave", false}, {"mnuReopen", true}}});
  TDocumentState Missing = Doc();
  Missing.FileExists = false;
  Missing.CurrentLayer = 2;
  Cases.push_back({"missing file, layer 2", Missing, {{"mnuDelete", true}, {"mnuRename", false},
                                                      {"mnuReopen", false}, {"mnuSave", false}}});
  TDocumentState Second = Doc();
  Second.SecondViewVisible = true;
  Cases.push_back({"IE2 visible", Second, {{"mnuText", false}, {"btnText", false}, {"mnuAdjust", true}}});
  TDocumentState Sel = Doc();
  Sel.HasSelection = true;
  Cases.push_back({"selection", Sel, {{"mnuCrop", true}, {"mnuInvert", true}, {"mnuDeselect", true}}});
  Cases.push_back({"no selection", Doc(), {{"mnuCrop", false}, {"mnuRedEye", false}}});
  for (const StateCase& C : Cases) {
    const TCommandStates R = ComputeCommandStates(C.S);
    for (auto [Name, On] : C.Expect) {
      // Looked up with count first: at() on a missing name would throw without telling which case
      // and command were meant.
      ASSERT_TRUE(R.Enabled.count(Name)) << C.What << " " << Name;
      EXPECT_EQ(R.Enabled.at(Name), On) << C.What << " " << Name;
    }
    EXPECT_EQ(R.PageText, C.Page) << C.What;
    // Text and visibility of the page panel must agree: only the TIFF row has a text, so only
    // there is FcStatus6 visible.
    EXPECT_EQ(R.Visible.at("FcStatus6"), !R.PageText.empty()) << C.What;
  }
}

// A hard wait ignores the plain Finished, and a Wait inside it adds no level. If levels were
// counted, HardWait and Wait would make two and the single HardFinished would leave the window
// busy; instead it returns caption, cursor and Tag to rest at once.
TEST_F(MainWindow, BusyStatesDoNotNest) {
  Make();
  Form->HardWait(u"FileReading");
  EXPECT_EQ(Form->FcStatus1->Caption(), u"File loading...");
  Form->Finished();
  EXPECT_EQ(Form->FcStatus1->Caption(), u"File loading...");
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  Form->Wait();
  Form->HardFinished();
  EXPECT_EQ(Form->FcStatus1->Caption(), u"OK");
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(Form->FcStatus1->Tag(), 0);
}

TEST_F(MainWindow, FoldersHints) {
  Make();
  WideString P;
  TfrmMain::GetDir(u"temp", P);
  EXPECT_EQ(P, GetTempDir());
  // Callers can append a file name directly: the folder ends in exactly one slash, even if the
  // temporary folder was already given with one.
  EXPECT_EQ(P.back(), u'/');
  EXPECT_NE(P.substr(P.size() - 2), u"//");
  std::filesystem::create_directories(Home->PicturesDir());
  TfrmMain::GetDir(u"mypictures", P);
  EXPECT_EQ(WideToUtf8(P), Home->PicturesDir() + "/");
  // P still holds the pictures folder when the loop starts, so the first pass shows that an
  // unknown key clears the result rather than leaving it alone. "Temp" fails where "temp" worked:
  // keys are case-sensitive.
  for (const char16_t* K : {u"win", u"sys32", u"sys64", u"Temp", u""}) {
    TfrmMain::GetDir(K, P);
    EXPECT_EQ(P, u"");
  }
  Application->SetHint(u"a|b");
  Form->AppHint(nullptr);
  EXPECT_EQ(Form->FcStatus3->Caption(), u"b");
  // This hint leaves the panel untouched, so the "b" expected below is the text of the previous
  // hint.
  Application->SetHint(u"About Gimro-Tal.");
  Form->AppHint(nullptr);
  EXPECT_EQ(Form->FcStatus3->Caption(), u"b");
}

// Nothing brings a closed tool bar back (no menu item, no menu on the docks):
// floating, the main tool bar's caption has no close button to lose it by.
TEST_F(MainWindow, TheFloatingToolBarCannotBeClosed) {
  Make();
  TTBToolbar* Bar = Form->TBToolbar1;
  Bar->SetFloating(true);
  GtTestPump(30);
  TTBFloatingWindowParent* W = Bar->FloatingWindow();
  ASSERT_NE(W, nullptr);
  ASSERT_TRUE(W->Geometry().ShowCaption);
  // Where a close button would sit, the caption answers: a press there drags.
  const TRect Cell = W->Geometry().CloseButtonCell();
  TRect R;
  ASSERT_TRUE(GetWindowRect(W->Handle(), &R));
  // The hit test takes screen coordinates, while the cell is relative to the window, so the
  // window's corner is added. The extra 4 pixels move the point off the cell's edge to its inside.
  EXPECT_EQ(W->Perform(WM_NCHITTEST, 0, MAKELPARAM(R.Left + Cell.Left + 4, R.Top + Cell.Top + 4)), HTTBCAPTION);
  EXPECT_TRUE(Bar->Visible());
}

// Doc 1 is the middle of three, so the result is the same whether closing runs forwards or
// backwards: one child closes, Doc 1 refuses, the third is never asked. That gives two questions
// and two children left.
TEST_F(MainWindow, CloseAllStopsAtTheFirstRefusal) {
  Make();
  std::vector<TForm*> Kids;
  for (int I = 0; I < 3; ++I) {
    auto* C = new TForm(Form);
    C->SetFormStyle(fsMDIChild);
    C->SetCaption(u"Doc " + IntToStr(I));
    // Only Cancel refuses; Yes and No both let the child close, and nothing is saved here.
    C->OnCloseQuery = [C](TObject*, bool& CanClose) {
      CanClose = MessageBox(C->Handle(), ReplaceF1(SetString("SaveIt"), C->Caption()).c_str(), u"Gimro-Tal",
                            MB_YESNOCANCEL) != IDCANCEL;
    };
    // caFree has the closed child destroyed, which is what lowers MDIChildCount once the messages
    // are pumped.
    C->OnClose = [](TObject*, TCloseAction& A) { A = caFree; };
    C->Show();
    Kids.push_back(C);
  }
  GtTestPump(50);
  int Asked = 0;
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    ++Asked;
    return Text.find(u"Doc 1") != WideString::npos ? IDCANCEL : IDNO;
  });
  Form->mnuCloseAllClick(nullptr);
  GtTestPump(50);
  // The hook refers to the local counter, so it must be gone before the test returns.
  GtSetMessageBoxHook(nullptr);
  EXPECT_EQ(Form->MDIChildCount(), 2);
  EXPECT_EQ(Asked, 2);
}

TEST_F(MainWindow, DroppedFileReachesOpenDirectlyWhole) {
  Make();
  std::vector<WideString> Opened;
  Form->OnOpenDirectly = [&](const WideString& P) { Opened.push_back(P); };
  // The file does not exist: its message is answered here.
  GtSetMessageBoxHook([](const WideString&, const WideString&, UINT) { return IDOK; });
  // The drag data is a URI list: the line end has to be cut off and %20 decoded, giving "/tmp/a
  // b.png". The effect of the enter step is only printed if the drop fails.
  DWORD Effect = GtTestDragFiles(Form->Handle(), gdsEnter, 300, 300, "file:///tmp/a%20b.png\r\n", 1, 0);
  GtTestDragFiles(Form->Handle(), gdsDrop, 300, 300, "file:///tmp/a%20b.png\r\n", 1, 0);
  // The path may arrive through the message queue after the drop call returns, so the test pumps
  // until it is there or the time runs out.
  GtTestPumpUntil([&] { return !Opened.empty(); }, gt_test::kWaitMs);
  GtSetMessageBoxHook(nullptr);
  ASSERT_EQ(Opened.size(), 1u) << Effect;
  EXPECT_EQ(Opened[0], u"/tmp/a b.png");
}

TEST_F(MainWindow, GermanCaptionsAndToolbarHints) {
  Make(u"de");
  EXPECT_EQ(SysLanguage, 7);
  EXPECT_EQ(Form->Item("mnuMFile")->Caption(), u"&Datei");
  // The part before the bar is the pop-up hint and the part after it the status text. Buttons end
  // in a bar and so have no status text, the red-eye menu item starts with one, and the selection
  // buttons have neither part.
  EXPECT_EQ(Form->Item("btnOpen")->Hint(), u"Öffnen...|");
  EXPECT_EQ(Form->Item("btn90clock")->Hint(), u"Drehen um 90 Grad Uhrzeigersinn|");
  EXPECT_EQ(Form->Item("mnuLanguage")->Caption(), u"Sprache auswählen");
  EXPECT_EQ(Form->Item("mnuZAZ")->Caption(), Form->Item("mnuAutoZoom")->Caption());
  EXPECT_EQ(Form->Item("mnuZ25")->Caption(), u"25%");
  EXPECT_EQ(Form->Item("mnuRedEye")->Hint().substr(0, 1), u"|");
  for (const char* B : {"btnRect", "btnPoly", "btnCirc", "btnMagic", "btnHand"})
    EXPECT_EQ(Form->Item(B)->Hint(), u"|") << B;
}

TEST_F(MainWindow, EnglishHintsAndChoosingALanguage) {
  Make();
  EXPECT_EQ(Form->Item("btn90clock")->Hint(), u"Rotate 90 Deg Clockwise|");
  EXPECT_EQ(Form->Item("btnPaste")->Hint(), u"Paste|");
  EXPECT_EQ(Form->Item("btnZoom")->Hint(), u"Zoom|");
  // One handler serves the language items: the sender, not the handler's name, decides the
  // language, which is applied at once and stored as "de".
  Form->EnglishClick(Form->Item("German"));
  EXPECT_EQ(Form->Item("mnuMEdit")->Caption(), u"Bea&rbeiten");
  EXPECT_EQ(Form->Ini.Str(u"Language"), u"de");
  // The check marks are set when the menu opens, so the popup handler has to run before they are
  // read.
  Form->mnuLanguagePopup(Form->Item("mnuLanguage"), false);
  EXPECT_TRUE(Form->Item("German")->Checked());
  EXPECT_FALSE(Form->Item("English")->Checked());
  EXPECT_EQ(Form->Item("mnuZ100")->Caption(), u"100%");
}

// Language codes are matched by exact case: "DE" is not "de", so the window falls back to English
// (9). The stored value is not replaced by the fallback.
TEST_F(MainWindow, AnUnknownStoredLanguageIsEnglishAndStays) {
  Make(u"DE");
  EXPECT_EQ(SysLanguage, 9);
  EXPECT_EQ(Form->Item("mnuMFile")->Caption(), u"&File");
  TRegistry R;
  ASSERT_TRUE(R.OpenKey(GtSettingsKey, false));
  EXPECT_EQ(R.ReadString(u"Language"), u"DE");
}

TEST(Languages, RussianItemFollowsTheSystemLocale) {
  // The language part decides, not the country, character set or modifier: ru_UA counts as
  // Cyrillic, and so does sr_RS@latin despite its modifier.
  const std::pair<const char*, bool> Cases[] = {{"de_DE.UTF-8", false}, {"ru_UA.UTF-8", true}, {"uk_UA", true},
                                                {"C", false},           {"sr_RS@latin", true}, {"en_US", false}};
  // LC_ALL and LC_CTYPE outrank LANG, so values inherited from the machine running the test would
  // hide the cases below.
  apptest::ScopedEnv All("LC_ALL", nullptr), Type("LC_CTYPE", nullptr);
  for (auto [Locale, Shown] : Cases) {
    apptest::ScopedEnv Lang("LANG", Locale);
    EXPECT_EQ(SystemLocaleIsCyrillic(), Shown) << Locale;
  }
  apptest::ScopedEnv Lang("LANG", "ru_RU.UTF-8");
  // LC_CTYPE wins over LANG: German here hides the Russian set just above.
  apptest::ScopedEnv First("LC_CTYPE", "de_DE.UTF-8");
  EXPECT_FALSE(SystemLocaleIsCyrillic());
}

TEST_F(MainWindow, HelpOpensTheContentsUnlessAViewerWindowIsUp) {
  Make();
  std::vector<WideString> Pages;
  GtSetHelpPresenter({[&](const WideString& Page) {
                        Pages.push_back(Page);
                        return true;
                      },
                      nullptr});
  // Help is looked for in a folder beside the program; an empty index.html is enough, because the
  // presenter only records the page.
  const WideString HelpDir = ExtractFilePath(Application->ExeName()) + u"Gimro-Tal";
  ForceDirectories(HelpDir);
  FILE* F = fopen(WideToUtf8(HelpDir + u"/index.html").c_str(), "w");
  ASSERT_NE(F, nullptr);
  fclose(F);
  bool Viewer = false;
  // The callback reads the local variable at each call, so setting Viewer later changes the answer
  // without installing it again.
  Form->OpenOrFullScreenVisible = [&] { return Viewer; };
  Form->mnuContentClick(nullptr);
  ASSERT_EQ(Pages.size(), 1u);
  EXPECT_NE(Pages[0].find(u"Gimro-Tal/index.html"), WideString::npos);
  Viewer = true;
  Form->mnuContentClick(nullptr);
  EXPECT_EQ(Pages.size(), 1u);
  GtSetHelpPresenter({});
}

TEST_F(MainWindow, ClickSoundsFollowTheSetting) {
  Make();
  std::vector<WideString> Played;
  GtSetSoundHook([&](const WideString& N, UINT F) {
    EXPECT_EQ(F, UINT(SND_ASYNC));
    Played.push_back(N);
  });
  Form->PlayClick(u"ctclick.wav");
  // The first click sounded with the setting untouched, so sound is on by default; only the second
  // call must stay silent.
  Form->Ini.Bool(u"Sound") = false;
  Form->PlayClick(u"escclick.wav");
  GtSetSoundHook(nullptr);
  ASSERT_EQ(Played.size(), 1u);
  EXPECT_EQ(ExtractFileName(Played[0]), u"ctclick.wav");
}


// A settings store whose writes fail, as a full disk or a read-only file would.
class FailingStorage : public TIniStorage {
 public:
  // Opening succeeds, so the failure comes from the write itself and not from an earlier check.
  bool Open() override { return true; }
  void Close() override {}
  Integer ReadInteger(const WideString&) override { return 0; }
  bool ReadBool(const WideString&) override { return false; }
  WideString ReadString(const WideString&) override { return u""; }
  // The two other writers go through this one, so each kind of value fails with the same
  // exception, naming the setting.
  void WriteInteger(const WideString& Name, Integer) override {
    throw ERegistryException("Failed to set data for '" + WideToUtf8(Name) + "'");
  }
  void WriteBool(const WideString& Name, bool) override { WriteInteger(Name, 0); }
  void WriteString(const WideString& Name, const WideString&) override { WriteInteger(Name, 0); }
};

TEST_F(MainWindow, AFailedSettingsWriteDoesNotStopClosing) {
  // Full starts as the opposite of what the first check expects and is FALSE before the second, so
  // a query that left it unwritten would fail either check.
  BOOL Full = TRUE;
  SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, 1, nullptr, 0);
  Make();
  SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &Full, 0);
  EXPECT_FALSE(Full) << "switched off while the program runs";
  // Swapped in after Make, so the start is normal and only the writes on closing fail.
  Form->Ini.SetStorage(std::make_unique<FailingStorage>());
  TCloseAction Action = caHide;
  EXPECT_NO_THROW(Form->OnClose(Form, Action));
  EXPECT_TRUE(Form->WriteFailureReported);
  SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &Full, 0);
  EXPECT_TRUE(Full) << "restored although the settings could not be written";
  TRegistry R;
  ASSERT_TRUE(R.OpenKey(GtSettingsKey, false));
  EXPECT_EQ(R.ReadInteger(u"WH"), 0) << "the hand-over handle is cleared before the write";
}

// The registry file cannot be made (its folder is a file): the program
// starts with the default settings, says once which file it cannot write,
// opens pictures, and closes.
TEST_F(MainWindow, AStartWithSettingsThatCannotBeWrittenRunsAndSaysSo) {
  const std::string Blocker = Home->Dir.File("not-a-folder");
  FILE* F = fopen(Blocker.c_str(), "w");
  ASSERT_NE(F, nullptr);
  fclose(F);
  const std::string File = Blocker + "/registry.json";
  // Set before Make, since the form opens its settings while it is built.
  gt_test::ScopedEnv Registry("GT_REGISTRY_FILE", File.c_str());
  std::vector<WideString> Messages;
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Messages.push_back(Text);
    return IDOK;
  });
  EXPECT_NO_THROW(Make());
  GtTestPumpUntil([&] { return !Messages.empty(); }, gt_test::kWaitMs);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], SetStringF1("ErrorWritingFile", Utf8ToWide(File)));
  EXPECT_EQ(Form->Ini.Int(u"JPEG_Q"), 90);
  const std::string Picture = Home->Dir.File("p.png");
  ASSERT_EQ(std::system(("convert -size 20x10 xc:red '" + Picture + "'").c_str()), 0);
  EXPECT_NO_THROW(Form->FileOpen(Utf8ToWide(Picture), true, true, false));
  EXPECT_EQ(Form->MDIChildCount(), 1);
  // This write and the one on closing fail as well, yet the message count must still be 1 at the
  // end.
  Form->Writeini();
  TCloseAction Action = caHide;
  EXPECT_NO_THROW(Form->OnClose(Form, Action));
  GtSetMessageBoxHook(nullptr);
  EXPECT_EQ(Messages.size(), 1u) << "said once";
}

}  // namespace test_frmmain
