// The options dialog and the associations it writes, offscreen in a private
// home whose mimeapps.list the desktop's own xdg-mime reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dialogs/frmoptions.h"
#include "app/main/settings.h"
#include "app/main/uitexts.h"
#include "controls/common/helprouter.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/view/ietransitions.h"
#include "platform/registry/registry.h"
#include "platform/shell/fileassoc.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/files.h"

namespace test_options {

using apptest::DocumentTest;

// Opens the options dialog through its command, works its controls in a hook and then looks at
// what is left behind: the settings, the registry, the menus' language and the user's default
// applications. The fixture gives each test its own data folders, and the associations are read
// back by the external xdg-mime tool, so they are judged as the desktop sees them. Most tests go
// through Run, whose callback answers OK or Cancel. The settings are shared by all runs within a
// test, which lets one run check what the one before it stored.
const WideString TemplateDir = Utf8ToWide(GT_TEST_DATA_DIR "/../../app/res/desktop/");


class OptionsTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    // Data shared by all users is looked for in a folder of this home first and then in
    // /usr/share. The variable has to stay set until the base fixture is torn down, which is why
    // Dirs is reset after that.
    Dirs = std::make_unique<gt_test::ScopedEnv>("XDG_DATA_DIRS", (Home->Dir.Path + "/sys:/usr/share").c_str());
    // Without this the extension boxes are disabled, so the association tests would have nothing
    // to click.
    Form->Ini.CanWriteClassesRoot = true;
  }
  void TearDown() override {
    // A test that ends early may leave its own hook installed, and that hook refers to locals that
    // are gone by now.
    GtSetDialogFormHook(nullptr);
    DocumentTest::TearDown();
    Dirs.reset();
    // The language is global to the process. One test switches it to 7, and the later ones compare
    // English captions.
    SysLanguage = 9;
  }
  // Runs the options command; Act works on the shown dialog and answers its result.
  void Run(const std::function<Integer(TfrmOptions*)>& Act, TObject* Sender = nullptr) {
    GtSetDialogFormHook([&](TForm* F) {
      auto* D = dynamic_cast<TfrmOptions*>(F);
      if (!D) return static_cast<Integer>(mrCancel);
      // The template folder is set before the form's show handler and before Act, so a test that
      // needs another folder can replace it inside Act.
      D->DesktopTemplateDir = TemplateDir;
      D->FormShow(D);
      return Act(D);
    });
    // The command reads the Tag of its sender to choose the page; the main form stands in when a
    // test doesn't care which page opens.
    Form->mnuPropertiesClick(Sender ? Sender : Form);
    GtSetDialogFormHook(nullptr);
  }
  // Answers the id of the desktop entry that is the default for a type. The newline the tool
  // prints is cut off, so that the answer can be compared with a bare id such as viewer.desktop.
  std::string Query(const std::string& Mime) {
    std::string Out = gt_test::Capture("xdg-mime query default " + Mime + " 2>/dev/null");
    while (!Out.empty() && Out.back() == '\n') Out.pop_back();
    return Out;
  }
  // Another program, installed and made the default of Mime.
  void Other(const std::string& Id, const std::string& Mime) {
    // The desktop entry is written first, with the type in its MimeType line, and only then made
    // the default, so the default names a program that is really installed.
    std::filesystem::create_directories(Home->Dir.Path + "/data/applications");
    std::ofstream(Home->Dir.Path + "/data/applications/" + Id)
        << "[Desktop Entry]\nType=Application\nName=" << Id << "\nExec=true %f\nMimeType=" << Mime << ";\n";
    ASSERT_TRUE(GtSetDefaultApplication(Utf8ToWide(Mime), Utf8ToWide(Id + ";")));
  }
  // Answers mrOk so that a callback can set one box and confirm the dialog in a single return. A
  // missing box is reported as a failure and skipped, because a fatal ASSERT can't be used in a
  // function that returns a value.
  static Integer Click(TfrmOptions* D, const char16_t* Box, bool State) {
    TCheckBox* B = D->ExtensionBox(Box);
    EXPECT_NE(B, nullptr) << WideToUtf8(Box);
    if (B) B->SetChecked(State);
    return mrOk;
  }
  std::unique_ptr<gt_test::ScopedEnv> Dirs;
};

// ---- settings

TEST_F(OptionsTest, OkStoresEveryControlBackAndCancelAfterEditsChangesNothing) {
  // A reference to the live settings, not a copy: the dialog changes the very values that are
  // compared below.
  TSettings& S = Form->Ini;
  // Values off their defaults, each distinct.
  Integer Colour = 0x102030;
  // Each colour differs from the one before in all three channels (0x112131, then 0x122232), so
  // two controls that were mixed up would show as wrong values.
  for (const char16_t* N : {u"ThBackgrCol", u"ThCellCol", u"ThSelCol", u"ThFileBackgrCol", u"ThInfoCol", u"ThFNCol",
                            u"IndxBackgrCol", u"IndxCellCol", u"IndxFileBackgrCol", u"IndxHeadline", u"IndxFNCol",
                            u"FSTxtCol", u"FSBackgrCol"})
    S.Int(N) = Colour += 0x010101;
  const std::pair<const char16_t*, Integer> Ints[] = {
      {u"JPEG_Q", 77},       {u"JPEG2000_R", 345}, {u"TSize", 123},  {u"IndxColumns", 7}, {u"IndxRows", 3},
      {u"IndxThSize", 222},  {u"IndxImSize", 4321}, {u"ZoomFilter", 5}, {u"OpenASave", 2},  {u"MEffect", 150},
      {u"MDelay", 7},        {u"FSTxtPosition", 3}, {u"ZoomToOpen", 300}};
  for (const auto& [N, V] : Ints) S.Int(N) = V;
  for (const char16_t* N : {u"ShowTRow1", u"ShowTRow2", u"IndxImResize", u"Sound", u"ConfirmDel", u"JumpToNext",
                            u"OneInstance", u"MRandomize", u"FSShowInfo"})
    S.Bool(N) = !S.Bool(N);
  S.Str(u"MHost") = u"smtp.example.org";
  S.Str(u"MUserID") = u"me";
  S.Str(u"MFromName") = u"Me Myself";
  S.Str(u"MFromAddress") = u"me@example.org";
  // Copies taken after the changes above. Both runs are compared with them, so OK must store back
  // exactly what the dialog was given.
  const auto Ints0 = S.Ints;
  const auto Bools0 = S.Bools;
  const auto Strs0 = S.Strs;
  // Compares entry by entry at the same index, which relies on the lists keeping their order, and
  // names the setting that differs.
  auto Same = [&](const char* When) {
    for (size_t I = 0; I < S.Ints.size(); ++I)
      EXPECT_EQ(S.Ints[I].Value, Ints0[I].Value) << When << " " << WideToUtf8(S.Ints[I].Name);
    for (size_t I = 0; I < S.Bools.size(); ++I)
      EXPECT_EQ(S.Bools[I].Value, Bools0[I].Value) << When << " " << WideToUtf8(S.Bools[I].Name);
    for (size_t I = 0; I < S.Strs.size(); ++I)
      EXPECT_EQ(S.Strs[I].Value, Strs0[I].Value) << When << " " << WideToUtf8(S.Strs[I].Name);
  };
  Run([](TfrmOptions* D) {
    EXPECT_EQ(D->E22->Text(), u"77");
    EXPECT_EQ(D->CB_DefaultZoom->Text(), u"300%");
    EXPECT_TRUE(D->RB_LB->Checked());
    return static_cast<Integer>(mrOk);
  });
  Same("OK");
  // Touches one control of each kind, so that a control writing straight into the settings, before
  // OK, would be caught.
  Run([](TfrmOptions* D) {
    D->TB13->SetPosition(10);
    D->colCell->SetColor(0x0000FF);
    D->CB_Sound->SetChecked(!D->CB_Sound->Checked());
    D->E4->SetText(u"other");
    D->RB_RT->SetChecked(true);
    D->CB_DefaultZoom->SetItemIndex(0);
    return static_cast<Integer>(mrCancel);
  });
  Same("Cancel");
  // OK wrote the settings to the registry as well.
  TRegistry R;
  // Opened without leave to create the key, so this fails if OK never wrote it.
  ASSERT_TRUE(R.OpenKey(GtSettingsKey, false));
  EXPECT_EQ(R.ReadInteger(u"JPEG_Q"), 77);
  EXPECT_EQ(R.ReadString(u"MHost"), u"smtp.example.org");
}

// OK first writes the settings, so that the language is read back as
// stored; the menus then take that language; the dialog's values and the
// associations follow, and the settings are written again with them. Each
// write of the settings notes what had happened by then.
TEST_F(OptionsTest, OkWritesTheSettingsThenTakesTheLanguageThenTheAssociationsThenTheSettingsAgain) {
  // One record for each time the storage is opened. Language, Caption and Associated are taken at
  // that moment; Sound is filled in later, when the value itself is written.
  struct TWrite {
    Integer Language;
    WideString Caption;
    bool Sound, Associated;
  };
  // Passes every call on to the real registry storage, so the dialog behaves as usual while the
  // order of events is noted.
  struct TRecorder : TIniStorage {
    std::unique_ptr<TIniStorage> Store = GtRegistryIniStorage();
    std::function<void()> OnOpen;
    std::vector<TWrite>* Writes = nullptr;
    bool Open() override {
      // The note is taken before the store opens, so it shows the state before anything of this
      // write has happened.
      if (OnOpen) OnOpen();
      return Store->Open();
    }
    void Close() override { Store->Close(); }
    Integer ReadInteger(const WideString& N) override { return Store->ReadInteger(N); }
    bool ReadBool(const WideString& N) override { return Store->ReadBool(N); }
    WideString ReadString(const WideString& N) override { return Store->ReadString(N); }
    void WriteInteger(const WideString& N, Integer V) override { Store->WriteInteger(N, V); }
    void WriteBool(const WideString& N, bool V) override {
      // The value belongs to the latest opening, hence the last record. The check for an empty
      // list covers a write that no opening was recorded for.
      if (N == u"Sound" && !Writes->empty()) Writes->back().Sound = V;
      Store->WriteBool(N, V);
    }
    void WriteString(const WideString& N, const WideString& V) override { Store->WriteString(N, V); }
  };
  // Declared before PutBack on purpose: locals are destroyed in reverse order, so the recorder is
  // detached from the settings while this list still exists.
  std::vector<TWrite> Writes;
  auto Recorder = std::make_unique<TRecorder>();
  Recorder->Writes = &Writes;
  Recorder->OnOpen = [&] {
    // The association is asked of xdg-mime right here and not at the end, since only its state at
    // this moment tells whether it was made before or after this write.
    Writes.push_back({static_cast<Integer>(SysLanguage), Form->Item("mnuLanguage")->Caption(), false,
                      Query("image/png") == "gimro-tal.desktop"});
  };
  Form->Ini.SetStorage(std::move(Recorder));
  // The recorder goes before what it writes into does, however the test ends.
  struct TPutBack {
    TSettings& Ini;
    ~TPutBack() { Ini.SetStorage(GtRegistryIniStorage()); }
  } PutBack{Form->Ini};
  const WideString English = Form->Item("mnuLanguage")->Caption();
  const bool Sound = Form->Ini.Bool(u"Sound");
  // Chosen but not yet stored: only the first write puts it where the
  // language is read from.
  Form->Ini.Str(u"Language") = u"de";
  Run([](TfrmOptions* D) {
    D->CB_Sound->SetChecked(!D->CB_Sound->Checked());
    return Click(D, u"PNG", true);
  });
  // Must be exactly two, and it is fatal, because the checks below index both records.
  ASSERT_EQ(Writes.size(), 2u);
  EXPECT_EQ(Writes[0].Language, 9);
  EXPECT_EQ(Writes[0].Caption, English);
  EXPECT_EQ(Writes[0].Sound, Sound) << "the dialog's values come after the language";
  EXPECT_FALSE(Writes[0].Associated);
  // The number for German, read back from the "de" that the first write stored; the first record
  // still has 9 and the English caption.
  EXPECT_EQ(Writes[1].Language, 7);
  EXPECT_EQ(Writes[1].Caption, u"Sprache auswählen");
  EXPECT_EQ(Writes[1].Sound, !Sound);
  EXPECT_TRUE(Writes[1].Associated) << "the associations are written before the settings' second write";
  EXPECT_EQ(SysLanguage, 7);
  // Cancel writes nothing and leaves the language.
  Run([](TfrmOptions*) { return static_cast<Integer>(mrCancel); });
  // Still the two records of the OK above, so Cancel didn't even open the storage.
  EXPECT_EQ(Writes.size(), 2u);
}

// The list's index and the stored number are different things: index 6 stores 200 and index 10
// stores 0. Position 0 matches none of the four corner buttons, so OK with none checked has to
// keep the 0 and not pick a corner.
TEST_F(OptionsTest, DefaultZoomIsTheItemsTagAndPositionZeroSurvives) {
  Form->Ini.Int(u"FSTxtPosition") = 0;
  Run([](TfrmOptions* D) {
    for (TRadioButton* R : {D->RB_LT, D->RB_RT, D->RB_LB, D->RB_RB}) EXPECT_FALSE(R->Checked());
    EXPECT_EQ(D->CB_DefaultZoom->Items()->Count(), 11);
    D->CB_DefaultZoom->SetItemIndex(6);  // 200 %
    return static_cast<Integer>(mrOk);
  });
  EXPECT_EQ(Form->Ini.Int(u"ZoomToOpen"), 200);
  EXPECT_EQ(Form->Ini.Int(u"FSTxtPosition"), 0);
  Run([](TfrmOptions* D) {
    D->CB_DefaultZoom->SetItemIndex(10);  // the automatic zoom, Tag 0
    return static_cast<Integer>(mrOk);
  });
  EXPECT_EQ(Form->Ini.Int(u"ZoomToOpen"), 0);
}

TEST_F(OptionsTest, AButtonsTagOpensItsPageAndTheAlbumAndMailTabsStayHidden) {
  struct Case {
    intptr_t Tag;
    const char16_t* Page;
  };
  for (const Case& K : {Case{2, u"HTML"}, Case{6, u"FS"}}) {
    TButton B(nullptr);
    // The tag chooses the page: 2 opens HTML with help context 4, and 6 opens FS with context 7.
    B.SetTag(K.Tag);
    Run(
        [&](TfrmOptions* D) {
          EXPECT_EQ(D->PageControls->ActivePage()->Name(), K.Page);
          EXPECT_EQ(D->HelpContextValue, K.Tag == 2 ? 4 : 7);
          return static_cast<Integer>(mrCancel);
        },
        &B);
  }
  // The slideshow dialog's advanced-settings button reaches the dialog through ShowOptions.
  ASSERT_TRUE(Form->ShowOptions);
  // Run isn't used here, because it would go through the menu's handler; this path calls
  // ShowOptions itself with the page number.
  GtSetDialogFormHook([](TForm* F) {
    auto* D = dynamic_cast<TfrmOptions*>(F);
    EXPECT_TRUE(D && D->PageControls->ActivePage() == D->HTML);
    return static_cast<Integer>(mrCancel);
  });
  Form->ShowOptions(2);
  GtSetDialogFormHook(nullptr);
  ASSERT_NE(Form->frmOptions, nullptr);
  // The page was active a moment ago although its tab is hidden: hiding the tab keeps it from
  // being clicked, not from being opened by number.
  EXPECT_FALSE(Form->frmOptions->HTML->TabVisible());
  EXPECT_FALSE(Form->frmOptions->SMTP->TabVisible());
  EXPECT_TRUE(Form->frmOptions->FS->TabVisible());
}

// F1 reaches the help router with the context of the page shown; the JPEG
// page has none of its own and asks for nothing.
TEST_F(OptionsTest, F1AsksTheHelpForThePageShown) {
  std::vector<ULONG_PTR> Asked;
  THelpEngine E;
  // Stands in for the help viewer. It notes only requests for a context and answers a handle that
  // isn't null, as if a window had opened.
  E.HtmlHelp = [&](HWND, const WideString&, UINT Command, ULONG_PTR Data) -> HWND {
    if (Command == HH_HELP_CONTEXT) Asked.push_back(Data);
    return reinterpret_cast<HWND>(1);
  };
  SetHelpEngine(E);
  Run([](TfrmOptions* D) {
    for (Integer Page : {0, 1, 2, 3, 5, 6}) {
      D->PageControls->SetActivePageIndex(Page);
      // The page's change handler is called by hand after the page is set, so the context asked
      // for below belongs to this page.
      D->PageControlsChange(D->PageControls);
      Word Key = VK_F1;
      D->OnKeyDown(D, Key, TShiftState());
      // Zero means that the key was used up, and this holds on the page without a context too.
      EXPECT_EQ(Key, 0);
    }
    return static_cast<Integer>(mrCancel);
  });
  // The installed engine refers to the local list Asked, so it must be replaced before the test
  // ends.
  SetHelpEngine(THelpEngine());
  // Six pages were visited but only five contexts arrive; the JPEG page adds none.
  EXPECT_EQ(Asked, (std::vector<ULONG_PTR>{3, 4, 8, 6, 7}));
  // Each of those contexts names a page of the help beside the program.
  const std::string Map = gt_test::ReadFileText(GT_TEST_DATA_DIR "/../../app/help/context.txt");
  for (ULONG_PTR C : Asked) {
    // Each line of the map is a number, a space and a page name. The space is part of the
    // comparison, so context 4 doesn't match a line that starts with 40.
    std::istringstream Lines(Map);
    std::string Line, Page;
    while (std::getline(Lines, Line))
      if (Line.rfind(std::to_string(C) + " ", 0) == 0) Page = Line.substr(Line.find(' ') + 1);
    EXPECT_FALSE(Page.empty()) << C;
    EXPECT_TRUE(std::filesystem::exists(GT_TEST_DATA_DIR "/../../app/help/" + Page)) << Page;
  }
}

TEST_F(OptionsTest, TheExampleTextHidesWithoutInfoAndThePlayButtonFollowsRandomize) {
  Run([](TfrmOptions* D) {
    D->colTxtFs->SetColor(0x00FF00);
    D->colBackgrFS->SetColor(0x400000);
    D->CB_showinfo->SetChecked(true);
    D->RB_RB->SetChecked(true);
    D->DrawTExample();
    EXPECT_EQ(D->Text->Font()->Color(), 0x00FF00);
    EXPECT_TRUE(D->RB_LT->Enabled());
    // The bottom right corner: the text's far edges meet the panel's, so its left is the panel's
    // client width less its own width, and likewise for the top.
    EXPECT_EQ(D->Text->Left(), D->P_FS->ClientWidth() - D->Text->Width());
    EXPECT_EQ(D->Text->Top(), D->P_FS->ClientHeight() - D->Text->Height());
    D->CB_showinfo->SetChecked(false);
    // The text isn't made invisible; it takes the background's colour and so can't be seen.
    EXPECT_EQ(D->Text->Font()->Color(), 0x400000);
    EXPECT_FALSE(D->RB_LT->Enabled());
    D->CB_Randomize->SetChecked(true);
    EXPECT_FALSE(D->btnPlay->Enabled());
    D->CB_Randomize->SetChecked(false);
    EXPECT_TRUE(D->btnPlay->Enabled());
    return static_cast<Integer>(mrCancel);
  });
}

TEST_F(OptionsTest, TheTransitionListAndItsTestRunTheChosenType) {
  Run([](TfrmOptions* D) {
    // The entry "None" at index 0 and 187 effects after it, so an index in the list is also the
    // number of the transition.
    EXPECT_EQ(D->CB_effects->Items()->Count(), 188);
    // Leaves before the loop would read past a shorter list. A plain return is needed because the
    // lambda returns a value, which rules out a fatal ASSERT.
    if (D->CB_effects->Items()->Count() != 188) return static_cast<Integer>(mrCancel);
    EXPECT_EQ(D->CB_effects->Items()->Strings(0), u"None");
    for (Integer I = 1; I <= 187; ++I) EXPECT_EQ(D->CB_effects->Items()->Strings(I), IETransitionEffectName(I)) << I;
    D->Show();
    GtTestPump(20);
    Cardinal Clock = 0;
    // Every look at the clock moves it on by 50, so the transition reaches its end without real
    // time passing.
    D->FXExample->GetTransition()->SetTickSource([&Clock] { return Clock += 50; });
    D->CB_effects->SetItemIndex(42);
    D->E2UD->SetPosition(1);
    D->btnPlayClick(D);
    EXPECT_EQ(D->FXExample->GetTransition()->TransitionType(), 42);
    D->Hide();
    return static_cast<Integer>(mrCancel);
  });
}

TEST_F(OptionsTest, ClearingRecentFilesActsAtOnceAndSurvivesCancel) {
  // Written and then read again, because the checks look at the list in memory.
  Form->mrud_write(u"/tmp/a.jpg");
  Form->mrud_read();
  ASSERT_EQ(Form->MRUPaths[0], u"/tmp/a.jpg");
  Run([](TfrmOptions* D) {
    D->btnClear->Click();
    return static_cast<Integer>(mrCancel);
  });
  // Cancel followed the click and the entry is still gone, so clearing doesn't wait for OK.
  EXPECT_EQ(Form->MRUPaths[0], u"");
}

TEST_F(OptionsTest, TheAdministratorNoteShowsOnlyWithoutWriteAccessOnTheExtensionsPage) {
  for (bool CanWrite : {true, false}) {
    Form->Ini.CanWriteClassesRoot = CanWrite;
    Run([&](TfrmOptions* D) {
      D->PageControls->SetActivePage(D->Extensions);
      D->PageControlsChange(D);
      // The note depends on both conditions, while the button stays visible on this page and is
      // merely disabled without write access. On the other page both are hidden, whatever the
      // access.
      EXPECT_EQ(D->Label1->Visible(), !CanWrite);
      EXPECT_TRUE(D->btnSelectAll->Visible());
      EXPECT_EQ(D->btnSelectAll->Enabled(), CanWrite);
      EXPECT_EQ(D->ExtensionBox(u"JPG")->Enabled(), CanWrite);
      D->PageControls->SetActivePage(D->Others1);
      D->PageControlsChange(D);
      EXPECT_FALSE(D->Label1->Visible());
      EXPECT_FALSE(D->btnSelectAll->Visible());
      return static_cast<Integer>(mrCancel);
    });
  }
}

// ---- associations

TEST_F(OptionsTest, CheckingJpgMakesUsTheDefaultAndUncheckingGivesTheOldOneBack) {
  // Another program has the type first, so there is an earlier default to give back at the end.
  Other("viewer.desktop", "image/jpeg");
  Run([](TfrmOptions* D) {
    // A box shows who the default application is now; here that is the other viewer.
    EXPECT_FALSE(D->ExtensionBox(u"JPG")->Checked());
    Click(D, u"JPG", true);
    // Its hidden boxes and the box of the same type follow.
    for (const char16_t* B : {u"JPEG", u"JPE", u"JFIF", u"JIF"}) EXPECT_TRUE(D->ExtensionBox(B)->Checked()) << WideToUtf8(B);
    return static_cast<Integer>(mrOk);
  });
  EXPECT_EQ(Query("image/jpeg"), "gimro-tal.desktop");
  // The entry is made from the template, and its Exec line must name the program that is running.
  const std::string Entry = gt_test::ReadFileText(Home->Dir.Path + "/data/applications/gimro-tal.desktop");
  EXPECT_NE(Entry.find("Exec=" + WideToUtf8(Application->ExeName())), std::string::npos) << Entry;
  EXPECT_TRUE(std::filesystem::exists(Home->Dir.Path + "/data/mime/packages/gimro-tal.xml"));
  Run([](TfrmOptions* D) {
    EXPECT_TRUE(D->ExtensionBox(u"JPG")->Checked());
    EXPECT_TRUE(D->ExtensionBox(u"JFIF")->Checked());
    return Click(D, u"JPG", false);
  });
  EXPECT_EQ(Query("image/jpeg"), "viewer.desktop");
}

// Nothing is associated without the desktop entry and the MIME package, and
// the user hears which file failed: one beside the program that cannot be
// read, or one that cannot be written to the user's data folder.
TEST_F(OptionsTest, AnAssociationThatCannotBeMadeIsReportedAndChangesNothing) {
  Other("viewer.desktop", "image/jpeg");
  Messages.clear();
  Run([](TfrmOptions* D) {
    // Run has already set the real folder; this replaces it before OK reads the template.
    D->DesktopTemplateDir = u"/nonexistent/desktop/";
    return Click(D, u"JPG", true);
  });
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find(u"Could not read file /nonexistent/desktop/gimro-tal.desktop.in"), WideString::npos)
      << WideToUtf8(Messages[0]);
  EXPECT_EQ(Query("image/jpeg"), "viewer.desktop");
  // The MIME packages' folder is a file: the package cannot be written.
  std::filesystem::create_directories(Home->Dir.Path + "/data/mime");
  // A plain file stands where the folder should be, so nothing can be created below it, even by a
  // user with full rights.
  std::ofstream(Home->Dir.Path + "/data/mime/packages") << "in the way";
  Messages.clear();
  Run([](TfrmOptions* D) { return Click(D, u"JPG", true); });
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find(u"Error writing file"), WideString::npos) << WideToUtf8(Messages[0]);
  EXPECT_NE(Messages[0].find(u"mime/packages/gimro-tal.xml"), WideString::npos) << WideToUtf8(Messages[0]);
  // The desktop entry's template could be read this time, yet the default stays with the other
  // program: one missing part is enough to stop the association.
  EXPECT_EQ(Query("image/jpeg"), "viewer.desktop");
}

TEST_F(OptionsTest, AnotherProgramsLaterChoiceSurvivesAnOkThatDidNotTouchItsBox) {
  Other("viewer.desktop", "image/png");
  Run([](TfrmOptions* D) { return Click(D, u"PNG", true); });
  EXPECT_EQ(Query("image/png"), "gimro-tal.desktop");
  // The other program takes the type after our OK, as a user might do from the desktop between two
  // uses of the dialog.
  Other("other.desktop", "image/png");
  Run([](TfrmOptions* D) {
    // The box reflects the present default and not what this program wrote last.
    EXPECT_FALSE(D->ExtensionBox(u"PNG")->Checked());
    // Changes something else, so that OK has a value to store while the box stays as it was shown.
    D->TB13->SetPosition(50);
    return static_cast<Integer>(mrOk);
  });
  EXPECT_EQ(Query("image/png"), "other.desktop");
  // Clearing a box of a type that is no longer ours leaves it too.
  Run([](TfrmOptions* D) {
    // Checked and cleared within one run, the box ends as it began. Treating that as a release
    // would give the type back to viewer.desktop, the default from before we took it.
    Click(D, u"PNG", true);
    return Click(D, u"PNG", false);
  });
  EXPECT_EQ(Query("image/png"), "other.desktop");
}

TEST_F(OptionsTest, AHiddenBoxFollowsItsBoxAfterReflectionAndASecondOkWritesNothing) {
  // Only the visible box is clicked; the hidden one brings its own MIME type along, so two types
  // become ours.
  Run([](TfrmOptions* D) { return Click(D, u"CRW", true); });
  EXPECT_EQ(Query("image/x-canon-crw"), "gimro-tal.desktop");
  EXPECT_EQ(Query("image/x-canon-cr2"), "gimro-tal.desktop");
  // Another program takes only the hidden type; the box shows its visible box's state.
  Other("other.desktop", "image/x-canon-cr2");
  const std::string List = Home->Dir.Path + "/config/mimeapps.list";
  const std::string Before = gt_test::ReadFileText(List);
  // The time is compared as well as the text, since writing the same text again would leave the
  // content equal but move the time.
  const auto Stamp = std::filesystem::last_write_time(List);
  Run([](TfrmOptions* D) {
    // Shown as checked although other.desktop has the type, because a hidden box takes its state
    // from the visible one. The OK that follows must not read this as a wish to take the type
    // back.
    EXPECT_TRUE(D->ExtensionBox(u"CR2")->Checked());
    return static_cast<Integer>(mrOk);
  });
  Run([](TfrmOptions*) { return static_cast<Integer>(mrOk); });
  EXPECT_EQ(gt_test::ReadFileText(List), Before);
  EXPECT_EQ(std::filesystem::last_write_time(List), Stamp);
  EXPECT_EQ(Query("image/x-canon-cr2"), "other.desktop");
}

// .jpc and .j2c are two visible boxes of one MIME type, whose default
// application is one: checking or clearing either moves both, and the other
// program that had the type gets it back once.
TEST_F(OptionsTest, TwoBoxesOfOneTypeShareOneState) {
  Other("viewer.desktop", "image/x-jp2-codestream");
  Run([](TfrmOptions* D) {
    EXPECT_TRUE(D->ExtensionBox(u"JPC")->Visible());
    EXPECT_TRUE(D->ExtensionBox(u"J2C")->Visible());
    Click(D, u"JPC", true);
    EXPECT_TRUE(D->ExtensionBox(u"J2C")->Checked());
    EXPECT_TRUE(D->ExtensionBox(u"J2K")->Checked()) << "J2C's hidden box follows too";
    return static_cast<Integer>(mrOk);
  });
  EXPECT_EQ(Query("image/x-jp2-codestream"), "gimro-tal.desktop");
  Run([](TfrmOptions* D) {
    EXPECT_TRUE(D->ExtensionBox(u"JPC")->Checked());
    EXPECT_TRUE(D->ExtensionBox(u"J2C")->Checked());
    // The box cleared is not the one that was checked in the first run, so the shared state is
    // tried from both sides.
    Click(D, u"J2C", false);
    EXPECT_FALSE(D->ExtensionBox(u"JPC")->Checked());
    return static_cast<Integer>(mrOk);
  });
  EXPECT_EQ(Query("image/x-jp2-codestream"), "viewer.desktop");
}

TEST_F(OptionsTest, UnreadableTypesStayDisabledAndSelectAllSkipsThem) {
  Run([](TfrmOptions* D) {
    EXPECT_EQ(D->ExtensionBoxes.size(), 58u);
    Integer Visible = 0;
    // Visible counts as 0 or 1 in the sum; 44 of the 58 boxes are shown, and the other 14 follow a
    // visible one.
    for (TCheckBox* B : D->ExtensionBoxes) Visible += B->Visible();
    EXPECT_EQ(Visible, 44);
    for (const char16_t* B : {u"SGI", u"BW", u"RGB", u"RGBA"}) EXPECT_FALSE(D->ExtensionBox(B)->Enabled()) << WideToUtf8(B);
    // The tag holds what the next click will do: 1 checks the boxes, 0 clears them. Each click
    // turns it over.
    EXPECT_EQ(D->btnSelectAll->Tag(), 1);
    D->btnSelectAll->Click();
    // A box carries the name of its extension, which leads to its row in the table. The check goes
    // over hidden boxes too, and those of unreadable types must stay unchecked.
    for (TCheckBox* B : D->ExtensionBoxes)
      EXPECT_EQ(B->Checked(), !ExtensionUnreadable(*FindExtension(B->Name()))) << WideToUtf8(B->Name());
    EXPECT_EQ(D->btnSelectAll->Tag(), 0);
    D->btnSelectAll->Click();
    for (TCheckBox* B : D->ExtensionBoxes) EXPECT_FALSE(B->Checked()) << WideToUtf8(B->Name());
    return static_cast<Integer>(mrCancel);
  });
}

TEST(ExtensionTable, TheDesktopEntryNamesEveryType) {
  const std::string Entry = gt_test::ReadFileText(GT_TEST_DATA_DIR "/../../app/res/desktop/gimro-tal.desktop.in");
  // The line break in front makes sure that the key stands at the start of a line and isn't the
  // tail of a longer one.
  const size_t At = Entry.find("\nMimeType=");
  ASSERT_NE(At, std::string::npos);
  // The search text is 10 characters long, line break included, so the value starts at At + 10.
  // The search for its end begins at At + 1, or it would find the line break in front again.
  const std::string Types = Entry.substr(At + 10, Entry.find('\n', At + 1) - At - 10);
  // Each type is looked up together with its closing semicolon, so a type can't be taken as
  // present because a longer name begins with it.
  for (const TExtensionInfo& E : ExtensionTable)
    EXPECT_NE(Types.find(WideToUtf8(E.MimeType) + ";"), std::string::npos) << WideToUtf8(E.Name);
}

}  // namespace test_options
