// The open and save dialogs, the folder picker, the input box, the colour,
// font and printer set-up dialogs: what the caller gets back for what the user
// does in the real dialog, driven through the test hooks.
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/base/sysutils.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/dialogs/printers.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "uitest.h"
#include "wm_test_util.h"

namespace test_filedialogs_tests {

// The test folder's paths are UTF-8 std::string while the dialogs take and return WideString, so
// paths and typed names pass through here before they are handed over or compared.
WideString W(const std::string& S) { return Utf8ToWide(S); }

// The temporary stream dies at the end of the statement, which flushes and closes it, so the
// one-byte file is there for the next line. A failed write is not reported here; it would show up
// later as a missing file.
void Touch(const std::string& Path) { std::ofstream(Path) << "x"; }

// A folder with a few files, a dialog over it and the hooks reset afterwards.
class FileDialogTest : public UiTest {
 protected:
  // The base class goes first. If the folder could not be made, the fatal assertion leaves SetUp
  // and the test body is not run, but TearDown still is.
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(Dir.Ok());
    Touch(Dir.File("a.png"));
    Touch(Dir.File("b.png"));
    Touch(Dir.File("c.jpg"));
  }
  // The hooks are set through free functions and so outlast the fixture, while the test lambdas
  // capture locals by reference. They are cleared here so that no later dialog calls into a
  // finished test's stack frame.
  void TearDown() override {
    GtSetFileDialogHook(nullptr);
    GtSetFolderPickerHook(nullptr);
    GtSetDialogFormHook(nullptr);
    GtSetChooseDialogHook(nullptr);
    UiTest::TearDown();
  }
  // The tests type bare names but expect full paths back; this builds the expected one, so "a.png"
  // becomes the temporary folder's path followed by a.png.
  WideString InDir(const std::string& Name) const { return W(Dir.File(Name)); }
  // As a member it is created before SetUp and destroyed after TearDown, so the folder is there
  // for as long as the hooks can run.
  gt_test::TempDir Dir{"filedlg"};
};

// The file dialog hook runs inside Execute, while the dialog is up, and Accept tells whether the
// dialog closed. The first name is refused by the answer No, and the answer is switched to Yes
// before the second one is accepted.
TEST_F(FileDialogTest, OverwritePromptAnsweredNoKeepsTheDialogAndYesAcceptsTheName) {
  TSaveDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetOptions(TOpenOptions{ofOverwritePrompt});
  std::vector<WideString> Asked;
  // Captured by reference in the message box hook, so the script can change the answer between two
  // Accept calls without installing a new hook.
  Integer Answer = IDNO;
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT Type) {
    Asked.push_back(Text);
    // The mask strips icon and default-button flags, so this check is about the Yes/No button set
    // and nothing else.
    EXPECT_EQ(Type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    return Answer;
  });
  // Both start as the opposite of what is expected below, so a hook that was not run fails the
  // test instead of passing by default.
  bool FirstClosed = true, SecondClosed = false;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"a.png");
    FirstClosed = S.Accept();
    EXPECT_TRUE(IsWindowVisible(S.Dialog()));
    // A new name is taken without a question.
    S.TypeName(u"new.png");
    Answer = IDYES;
    S.TypeName(u"b.png");
    SecondClosed = S.Accept();
  });
  EXPECT_TRUE(D.Execute());
  EXPECT_FALSE(FirstClosed);
  EXPECT_TRUE(SecondClosed);
  // Fatal, because the next two lines index the vector and would read past its end if a question
  // were missing.
  ASSERT_EQ(Asked.size(), 2u);
  // The question has to name the full path although the bare name was typed.
  EXPECT_NE(Asked[0].find(InDir("a.png")), WideString::npos);
  EXPECT_NE(Asked[1].find(InDir("b.png")), WideString::npos);
  EXPECT_EQ(D.FileName(), InDir("b.png"));

  // Without the option, and in an open dialog with it, nobody is asked.
  Asked.clear();
  // The recording message box hook is still installed, so an empty Asked at the end shows that
  // neither dialog put a question, although a.png exists.
  D.SetOptions(TOpenOptions{});
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"a.png");
    EXPECT_TRUE(S.Accept());
  });
  EXPECT_TRUE(D.Execute());
  TOpenDialog O(Form.get());
  O.SetInitialDir(W(Dir.Path));
  O.SetOptions(TOpenOptions{ofOverwritePrompt});
  // The script set for the save dialog above also serves this open dialog: the hook stays in place
  // until it is replaced or cleared.
  EXPECT_TRUE(O.Execute());
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(O.FileName(), InDir("a.png"));
}

// Each row is typed into a fresh save dialog, so options and names left by one row cannot
// influence the next.
TEST_F(FileDialogTest, DefaultExtIsAddedOnlyToANameWithoutExtension) {
  struct TCase {
    const char* Typed;
    const char16_t* DefaultExt;
    const char* Expected;
  } Cases[] = {
      {"pic", u"png", "pic.png"},
      {"pic", u".png", "pic.png"},  // a leading dot is not doubled
      {"pic.jpg", u"png", "pic.jpg"},
      {"archive.tar.gz", u"png", "archive.tar.gz"},
      {"pic", u"", "pic"},
      {".hidden", u"png", ".hidden.png"},  // a leading dot marks a hidden file, not an extension
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    TSaveDialog D(Form.get());
    D.SetInitialDir(W(Dir.Path));
    D.SetDefaultExt(C.DefaultExt);
    // Capturing the loop's row by reference is fine here, since Execute runs the hook before the
    // iteration ends.
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      S.TypeName(W(C.Typed));
      EXPECT_TRUE(S.Accept());
    });
    ASSERT_TRUE(D.Execute());
    EXPECT_EQ(D.FileName(), InDir(C.Expected));
    // With a single selection the list has exactly one entry, and it carries the added extension
    // just as FileName does.
    EXPECT_EQ(D.Files()->Count(), 1);
    EXPECT_EQ(D.Files()->Strings(0), InDir(C.Expected));
  }
  // A folder whose name has a dot does not count as the file's extension.
  const std::string Sub = Dir.File("v1.2");
  ASSERT_EQ(mkdir(Sub.c_str(), 0700), 0);
  // Calls the helper directly. The last dot in ".../v1.2/pic" stands before the last slash, so the
  // file name itself has no extension and the result is ".../v1.2/pic.png".
  EXPECT_EQ(GtAddDefaultExt(W(Sub + "/pic"), u"png"), W(Sub + "/pic.png"));
  // ofExtensionDifferent tells the caller whether the extension was the default one.
  TSaveDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetDefaultExt(u"png");
  // One dialog serves all three names, so the flag has to be cleared as well as set: x.jpg sets
  // it, then x, which gets the default extension, must clear it again. x.PNG against png shows
  // that case is ignored.
  for (auto [Typed, Different] : {std::pair{"x.jpg", true}, {"x", false}, {"x.PNG", false}}) {
    // A structured binding cannot be captured directly before C++20, so the pointer is copied into
    // a capture of the same name.
    GtSetFileDialogHook([&, Typed = Typed](TGtFileDialogScript& S) {
      S.TypeName(W(Typed));
      S.Accept();
    });
    ASSERT_TRUE(D.Execute());
    EXPECT_EQ(D.Options().Contains(ofExtensionDifferent), Different) << Typed;
  }
}

// The handler is asked during Accept, and by then FileName and Files already show the candidate
// name. A veto makes Accept return false and leaves the dialog open for another name.
TEST_F(FileDialogTest, CanCloseVetoKeepsTheDialogAndTheHandlerSeesTheChosenNames) {
  TOpenDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetFileName(u"before");
  std::vector<WideString> Seen;
  Integer Calls = 0;
  D.OnCanClose = [&](TObject* Sender, bool& CanClose) {
    EXPECT_EQ(Sender, &D);
    Seen.push_back(D.FileName());
    EXPECT_EQ(D.Files()->Count(), 1);
    // Calls becomes 1 for c.jpg, and 1 > 1 is false, so that name is vetoed; it becomes 2 for
    // a.png, which is let through.
    CanClose = ++Calls > 1;
  };
  bool FirstClosed = true;
  WideString NameAfterVeto;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"c.jpg");
    FirstClosed = S.Accept();
    EXPECT_TRUE(IsWindowVisible(S.Dialog()));
    S.TypeName(u"a.png");
    EXPECT_TRUE(S.Accept());
  });
  EXPECT_TRUE(D.Execute());
  EXPECT_FALSE(FirstClosed);
  EXPECT_EQ(Seen, (std::vector<WideString>{InDir("c.jpg"), InDir("a.png")}));
  EXPECT_EQ(D.FileName(), InDir("a.png"));

  // Vetoed every time, then cancelled: the earlier result stays.
  D.OnCanClose = [](TObject*, bool& CanClose) { CanClose = false; };
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"b.png");
    EXPECT_FALSE(S.Accept());
    S.Cancel();
  });
  EXPECT_FALSE(D.Execute());
  // While the handler was asked, b.png was the candidate. Cancelling has to put both FileName and
  // the Files list back to the result of the previous run.
  EXPECT_EQ(D.FileName(), InDir("a.png"));
  ASSERT_EQ(D.Files()->Count(), 1);
  EXPECT_EQ(D.Files()->Strings(0), InDir("a.png"));
}

// Each row sets one option at most, so a refusal can be traced to it. The name missing.png is
// refused under ofFileMustExist but accepted under ofPathMustExist, because its folder exists.
TEST_F(FileDialogTest, MustExistChecksKeepTheDialogWithAMessage) {
  struct TCase {
    TOpenOptions Options;
    const char* Typed;
    bool Closes;
    // Null means that no message may appear, which in this table goes together with a dialog that
    // closes.
    const char16_t* Message;
  } Cases[] = {
      {TOpenOptions{ofFileMustExist}, "missing.png", false, u"File not found"},
      {TOpenOptions{ofFileMustExist}, "a.png", true, nullptr},
      {TOpenOptions{ofPathMustExist}, "nofolder/x.png", false, u"Path does not exist"},
      {TOpenOptions{ofPathMustExist}, "missing.png", true, nullptr},
      {TOpenOptions{}, "missing.png", true, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    TOpenDialog D(Form.get());
    D.SetInitialDir(W(Dir.Path));
    D.SetOptions(C.Options);
    std::vector<WideString> Messages;
    GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
      Messages.push_back(Text);
      return IDOK;
    });
    bool Closed = false;
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      S.TypeName(W(C.Typed));
      Closed = S.Accept();
    });
    // In the refused rows the script returns with the dialog still open and without calling
    // Cancel; Execute must then answer false.
    EXPECT_EQ(D.Execute(), C.Closes);
    EXPECT_EQ(Closed, C.Closes);
    if (C.Message) {
      ASSERT_EQ(Messages.size(), 1u);
      // A substring check, so the message may carry more than this text, such as the name.
      EXPECT_NE(Messages[0].find(C.Message), WideString::npos);
    } else {
      EXPECT_TRUE(Messages.empty());
    }
  }
}

// Lends two controls of a form to a dialog and checks three stages: laid out when OnShow fires,
// parented into the dialog's host windows while it runs, and back on the form with position, size,
// alignment and visibility as before.
TEST_F(FileDialogTest, HostedPanelAndStripSitInTheDialogAndReturnToTheirOwnerAfterwards) {
  auto* Panel = new TPanel(Form.get());
  Panel->SetParent(Form.get());
  // Uneven numbers on purpose: a panel put back at the default position 0, 0 or left at its size
  // in the dialog would not match 7, 9, 120, 150.
  Panel->SetBounds(7, 9, 120, 150);
  // Hidden beforehand, so the dialog has to show the panel itself and hide it again when handing
  // it back.
  Panel->SetVisible(false);
  auto* Inner = new TButton(Form.get());
  Inner->SetParent(Panel);
  Inner->SetBounds(4, 4, 60, 22);
  auto* Strip = new TPanel(Form.get());
  Strip->SetParent(Form.get());
  Strip->SetBounds(3, 170, 90, 30);
  Strip->SetAlign(alBottom);
  // Both passes use the same panel and strip, so the save dialog also tests that the open dialog
  // gave them back in a usable state.
  for (bool Save : {false, true}) {
    SCOPED_TRACE(Save ? "save" : "open");
    std::unique_ptr<TOpenDialog> D(Save ? new TSaveDialog(Form.get()) : new TOpenDialog(Form.get()));
    D->SetInitialDir(W(Dir.Path));
    D->SetHostedPanel(Panel);
    D->SetHostedStrip(Strip);
    bool Checked = false;
    // At least the original size is asked of the panel, since the dialog may stretch it, whereas
    // the strip must keep its height of 30.
    D->OnShow = [&](TObject*) {
      // Laid out by the time the dialog announces itself.
      EXPECT_GE(Panel->Width(), 120);
      EXPECT_GE(Panel->Height(), 150);
      EXPECT_EQ(Strip->Height(), 30);
    };
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      HWND PanelHost = S.PanelHost(), StripHost = S.StripHost();
      // A fatal assertion in a lambda leaves just the lambda. Checked then stays false, and the
      // check after Execute reports that the script did not get to its end.
      ASSERT_TRUE(PanelHost && StripHost);
      // Compares the native window parents, not the Parent properties, so the controls must really
      // live in the dialog's host windows.
      EXPECT_EQ(GetParent(Panel->Handle()), PanelHost);
      EXPECT_EQ(GetParent(Strip->Handle()), StripHost);
      EXPECT_EQ(GetAncestorWindow(Inner->Handle()), S.Dialog());
      EXPECT_TRUE(Panel->Showing());
      EXPECT_TRUE(Strip->Showing());
      EXPECT_TRUE(IsWindowVisible(Inner->Handle()));
      // The panel beside the standard controls, the strip under both, across the dialog.
      TRect Client, P, St;
      GetClientRect(S.Dialog(), &Client);
      GetWindowRect(Panel->Handle(), &P);
      GetWindowRect(Strip->Handle(), &St);
      EXPECT_GE(St.Top, P.Bottom);
      // For a client area 600 wide the strip must be wider than 540, which leaves room for margins
      // but not for a strip under one column.
      EXPECT_GT(St.Width(), Client.Width() * 9 / 10);
      // The panel's left edge must lie beyond the strip's middle: with a strip from 0 to 600 it
      // has to start to the right of 300.
      EXPECT_GT(P.Left, St.Left + St.Width() / 2);
      S.Cancel();
      Checked = true;
    });
    EXPECT_FALSE(D->Execute());
    EXPECT_TRUE(Checked);
    EXPECT_EQ(Panel->Parent(), Form.get());
    // The native parent is checked besides the Parent property, as either one could be restored
    // without the other.
    EXPECT_EQ(GetParent(Panel->Handle()), Form->Handle());
    EXPECT_EQ(Panel->Align(), alNone);
    EXPECT_EQ(Panel->Left(), 7);
    EXPECT_EQ(Panel->Top(), 9);
    EXPECT_EQ(Panel->Width(), 120);
    EXPECT_EQ(Panel->Height(), 150);
    EXPECT_FALSE(Panel->Visible());
    EXPECT_EQ(Inner->Parent(), Panel);
    EXPECT_EQ(Strip->Parent(), Form.get());
    EXPECT_EQ(Strip->Align(), alBottom);
    EXPECT_EQ(Strip->Height(), 30);
    EXPECT_TRUE(Strip->Visible());
  }
  // A panel freed while the dialog shows is not touched afterwards (asan).
  TOpenDialog D(Form.get());
  D.SetHostedPanel(Panel);
  D.SetHostedStrip(Strip);
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    // Deleting the panel must clear the dialog's reference at once and leave the strip's alone.
    // Execute then has one control to return instead of two.
    delete Panel;
    EXPECT_EQ(D.HostedPanel(), nullptr);
    EXPECT_EQ(D.HostedStrip(), Strip);
    S.Cancel();
  });
  EXPECT_FALSE(D.Execute());
  EXPECT_EQ(Strip->Parent(), Form.get());
}

// Filter rows count from 1. The filter text alternates label and pattern, so its six pieces make
// three rows, and index 2 means the JPEG row.
TEST_F(FileDialogTest, FiltersAndFilterIndexRoundTripAndTypeChangesAreReportedOnce) {
  TOpenDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetFilter(u"PNG pictures|*.png|JPEG pictures|*.jpg;*.jpeg|Everything|*");
  D.SetFilterIndex(2);
  std::vector<Integer> TypeChanges;
  // Records the index as the handler reads it, which shows that FilterIndex is already updated
  // when the event fires.
  D.OnTypeChange = [&](TObject*) { TypeChanges.push_back(D.FilterIndex()); };
  // Zero is no valid row, so it cannot be mistaken for a row the dialog showed.
  Integer ShownFirst = 0;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    ShownFirst = S.ShownType();
    S.ChooseType(3);
    S.ChooseType(3);  // the same row again: no change
    S.ChooseType(1);
    EXPECT_EQ(D.FilterIndex(), 1);  // live while shown
    S.TypeName(u"a.png");
    S.Accept();
  });
  ASSERT_TRUE(D.Execute());
  EXPECT_EQ(ShownFirst, 2);
  // Neither opening the dialog on row 2 nor choosing row 3 a second time may add an entry.
  EXPECT_EQ(TypeChanges, (std::vector<Integer>{3, 1}));
  EXPECT_EQ(D.FilterIndex(), 1);

  // A cancelled dialog keeps the stored index whatever was chosen in it; an
  // index outside the rows shows the first.
  D.SetFilterIndex(9);
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    ShownFirst = S.ShownType();
    S.ChooseType(2);
    S.Cancel();
  });
  EXPECT_FALSE(D.Execute());
  EXPECT_EQ(ShownFirst, 1);
  // The dialog fell back to row 1 for display, but the stored 9 is neither corrected nor replaced
  // by the row 2 chosen before cancelling.
  EXPECT_EQ(D.FilterIndex(), 9);
  EXPECT_EQ(D.FileName(), InDir("a.png"));
}

TEST_F(FileDialogTest, MultiSelectFillsFilesWithFullPaths) {
  TOpenDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetOptions(TOpenOptions{ofAllowMultiSelect, ofFileMustExist});
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    // Several names are typed in double quotes, separated by spaces. The order a, c, b is not
    // alphabetical, so the checks below prove that Files keeps the typed order.
    S.TypeName(u"\"a.png\" \"c.jpg\" \"b.png\"");
    EXPECT_TRUE(S.Accept());
  });
  ASSERT_TRUE(D.Execute());
  ASSERT_EQ(D.Files()->Count(), 3);
  EXPECT_EQ(D.Files()->Strings(0), InDir("a.png"));
  EXPECT_EQ(D.Files()->Strings(1), InDir("c.jpg"));
  EXPECT_EQ(D.Files()->Strings(2), InDir("b.png"));
  // With several files chosen, FileName is the first of the list.
  EXPECT_EQ(D.FileName(), InDir("a.png"));
  // A second run replaces the list; one missing file of several keeps the dialog.
  GtSetMessageBoxHook([](const WideString&, const WideString&, UINT) { return IDOK; });
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"\"b.png\" \"gone.png\"");
    // The name gone.png fails ofFileMustExist and that refuses the whole entry; b.png, though it
    // exists, is not accepted on its own until it is typed alone.
    EXPECT_FALSE(S.Accept());
    S.TypeName(u"\"b.png\"");
    EXPECT_TRUE(S.Accept());
  });
  ASSERT_TRUE(D.Execute());
  ASSERT_EQ(D.Files()->Count(), 1);
  EXPECT_EQ(D.Files()->Strings(0), InDir("b.png"));
}

// Writes the events to one shared log so their order can be compared as a whole. The folder the
// dialog starts in gives no folder entry, only the later change to the subfolder does.
TEST_F(FileDialogTest, EventsComeInTheirOrderAndLiveStateAnswersWhileShown) {
  const std::string Sub = Dir.File("sub");
  ASSERT_EQ(mkdir(Sub.c_str(), 0700), 0);
  Touch(Sub + "/z.png");
  TOpenDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetFileName(u"a.png");
  std::vector<std::string> Log;
  D.OnShow = [&](TObject*) { Log.push_back("show"); };
  D.OnFolderChange = [&](TObject*) { Log.push_back("folder " + WideToUtf8(D.CurrentFolder())); };
  D.OnSelectionChange = [&](TObject*) {
    // Repeated selection events in a row are folded into one entry, since the test is about their
    // place among the other events and not their number.
    if (Log.empty() || Log.back() != "selection") Log.push_back("selection");
  };
  D.OnClose = [&](TObject*) {
    Log.push_back("close");
    // The handle must already be gone when OnClose runs, so a close handler cannot rely on the
    // dialog's window.
    EXPECT_EQ(D.Handle(), nullptr);
  };
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    EXPECT_EQ(D.Handle(), S.Dialog());
    EXPECT_EQ(D.EditText(), u"a.png");
    EXPECT_EQ(D.FileName(), InDir("a.png"));
    // Text set by the program counts as the live name, and a bare name is resolved against the
    // folder being shown.
    D.SetEditText(u"b.png");
    EXPECT_EQ(D.FileName(), InDir("b.png"));
    S.ChangeFolder(W(Sub));
    EXPECT_TRUE(S.SelectFile(u"z.png"));
    S.Cancel();
  });
  EXPECT_FALSE(D.Execute());
  EXPECT_EQ(Log, (std::vector<std::string>{"show", "folder " + Sub, "selection", "close"}));
  // Cancelling brings back the name exactly as the program had set it, bare, and not the full path
  // that FileName answered while the dialog was shown.
  EXPECT_EQ(D.FileName(), u"a.png");
  EXPECT_EQ(D.Handle(), nullptr);
  // Confirming a folder's name opens it instead of closing the dialog.
  Log.clear();
  // Accepting "sub" moves into that folder, so the z.png typed next is resolved there. Typing the
  // name of an existing file also brings the selection entry expected in the log.
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"sub");
    EXPECT_FALSE(S.Accept());
    S.TypeName(u"z.png");
    EXPECT_TRUE(S.Accept());
  });
  EXPECT_TRUE(D.Execute());
  EXPECT_EQ(D.FileName(), W(Sub + "/z.png"));
  EXPECT_EQ(Log, (std::vector<std::string>{"show", "folder " + Sub, "selection", "close"}));
}

// The controls of a hosted panel belong to no form of the program; the keys
// typed in them are the dialog's, as a system dialog's manager takes them:
// Return presses a focused push button (the dialog stays) and otherwise the
// dialog's accept button; Escape cancels the dialog.
TEST_F(FileDialogTest, ReturnAndEscapeInAHostedPanelAreTheDialogs) {
  auto* Panel = new TPanel(Form.get());
  Panel->SetParent(Form.get());
  Panel->SetBounds(0, 0, 120, 80);
  auto* More = new TButton(Form.get());
  More->SetParent(Panel);
  More->SetBounds(4, 4, 90, 24);
  More->SetCaption(u"Advanced...");
  auto* Check = new TCheckBox(Form.get());
  Check->SetParent(Panel);
  Check->SetBounds(4, 40, 90, 20);
  Integer Pressed = 0;
  More->OnClick = [&](TObject*) { ++Pressed; };
  struct Case {
    const char* Name;
    // Points at a control owned by the form; the same panel and controls are lent to a new dialog
    // in each case.
    TWinControl* Focus;
    WORD Key;
    Integer Pressed;  // clicks of the panel's button
    bool Shown;       // the dialog still shown after the key
    bool Accepted;
  } Cases[] = {{"Return on the panel's button", More, VK_RETURN, 1, true, false},
               {"Return on the panel's check box", Check, VK_RETURN, 0, false, true},
               {"Escape on the panel's button", More, VK_ESCAPE, 0, false, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSaveDialog D(Form.get());
    D.SetInitialDir(W(Dir.Path));
    D.SetHostedPanel(Panel);
    // The click counter is shared by the cases, so it is reset before each run.
    Pressed = 0;
    bool Shown = false;
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      S.TypeName(u"new.png");
      // The dialog has to be the active window before the focus can be put on a control inside it;
      // the check before typing confirms that the focus arrived.
      ASSERT_TRUE(GtTestActivate(S.Dialog()));
      ::SetFocus(C.Focus->Handle());
      GtTestPump(10);
      ASSERT_EQ(GetFocus(), C.Focus->Handle());
      // The key is sent together with the character it produces, 13 for Return and 27 for Escape.
      GtTestType(C.Focus->Handle(), {{C.Key, static_cast<WideChar>(C.Key == VK_RETURN ? 13 : 27)}});
      GtTestPump(10);
      Shown = IsWindowVisible(S.Dialog());
      // Only the first case leaves the dialog open, and it has to be cancelled here for Execute to
      // return. The other two have already been ended by the key.
      if (Shown) S.Cancel();
    });
    EXPECT_EQ(D.Execute(), C.Accepted);
    EXPECT_EQ(Pressed, C.Pressed);
    EXPECT_EQ(Shown, C.Shown);
    if (C.Accepted) {
      EXPECT_EQ(D.FileName(), InDir("new.png"));
    }
  }
}

// Points to the modal form on the click handler's stack and does not own it. It is a global
// because the timer procedure gets no pointer of the caller's; it is set just for the time the
// form is shown modally.
TForm* g_StuckOptions = nullptr;
// Stops its own timer first, so it acts once. Closing with mrAbort keeps this way out
// distinguishable from the mrCancel that the Escape key gives.
void CloseStuckOptions(HWND, UINT, UINT_PTR Id, DWORD) {
  KillTimer(nullptr, Id);
  if (g_StuckOptions) g_StuckOptions->SetModalResult(mrAbort);
}

// Keys typed after the Return that pressed a button of a hosted panel wait
// for what the button does: the Escape typed to close the button's own
// dialog, which came while the button's handler was still at work, closed
// that dialog and left the file dialog open.
TEST_F(FileDialogTest, KeysAfterAPanelButtonsReturnWaitForWhatTheButtonOpens) {
  auto* Panel = new TPanel(Form.get());
  Panel->SetParent(Form.get());
  Panel->SetBounds(0, 0, 120, 80);
  auto* More = new TButton(Form.get());
  More->SetParent(Panel);
  More->SetBounds(4, 4, 90, 24);
  More->SetCaption(u"Advanced...");
  TModalResult Options = mrNone;
  More->OnClick = [&](TObject*) {
    // The Escape comes while the handler still prepares its dialog.
    GtTestType(More->Handle(), {{VK_ESCAPE, 27}});
    // Handles messages while the button's form does not exist yet. The Escape must survive this
    // and still be there once ShowModal runs; if it were delivered now, it would go to the file
    // dialog.
    Application->ProcessMessages();
    TForm Dialog(nullptr);
    Dialog.SetBounds(160, 160, 200, 100);
    // The form sees key presses before its focused control does, so the handler below gets the
    // Escape wherever the focus is.
    Dialog.SetKeyPreview(true);
    Dialog.OnKeyDown = [&](TObject*, Word& Key, TShiftState) {
      if (Key == VK_ESCAPE) Dialog.SetModalResult(mrCancel);
    };
    // One the keys never close is closed after a while.
    g_StuckOptions = &Dialog;
    // Three seconds bound the wait. If the Escape goes elsewhere, the form ends with mrAbort and
    // the check on Options fails instead of the test hanging.
    const UINT_PTR Timer = SetTimer(nullptr, 0, 3000, CloseStuckOptions);
    Options = Dialog.ShowModal();
    KillTimer(nullptr, Timer);
    g_StuckOptions = nullptr;
  };
  TSaveDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetHostedPanel(Panel);
  bool Shown = false;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    ASSERT_TRUE(GtTestActivate(S.Dialog()));
    ::SetFocus(More->Handle());
    GtTestPump(10);
    ASSERT_EQ(GetFocus(), More->Handle());
    GtTestType(More->Handle(), {{VK_RETURN, 13}});
    GtTestPump(20);
    // Still being visible shows that the Escape closed the inner form and did not reach the file
    // dialog as well.
    Shown = IsWindowVisible(S.Dialog());
    if (Shown) S.Cancel();
  });
  EXPECT_FALSE(D.Execute());
  EXPECT_EQ(Options, mrCancel);
  EXPECT_TRUE(Shown);
}

TEST_F(FileDialogTest, ATypedNameOfAnExistingFileIsASelection) {
  TOpenDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  D.SetOptions(TOpenOptions{ofAllowMultiSelect});
  std::vector<WideString> Heard;
  // Stores the name as FileName answers it during the event, so the test checks both that the
  // handler was called and what it could read then.
  D.OnSelectionChange = [&](TObject*) { Heard.push_back(D.FileName()); };
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    struct Step {
      std::function<void()> Act;
      // Cumulative, not per step: a step that must stay silent repeats the list of the step before
      // it.
      std::vector<WideString> Then;  // what the handler has heard so far
    };
    // The steps build on one another, so their order matters. Typing c.jpg a second time, for
    // instance, is silent because it is already the reported file.
    const Step Steps[] = {
        {[&] { S.TypeName(u"c.jpg"); }, {InDir("c.jpg")}},
        {[&] { S.TypeName(u"c.jpg"); }, {InDir("c.jpg")}},                   // the same file again
        {[&] { S.TypeName(u"nothing.png"); }, {InDir("c.jpg")}},             // no such file
        {[&] { S.TypeName(u"\"a.png\" \"b.png\""); }, {InDir("c.jpg")}},  // several names
        {[&] { S.TypeName(u"."); }, {InDir("c.jpg")}},                       // a folder
        {[&] { D.SetEditText(u"b.png"); }, {InDir("c.jpg")}},                // the program's own text
        {[&] { S.TypeName(u"a.png"); }, {InDir("c.jpg"), InDir("a.png")}},
        // A click: heard once, though the dialog then copies the name into the box.
        {[&] { EXPECT_TRUE(S.SelectFile(u"b.png")); }, {InDir("c.jpg"), InDir("a.png"), InDir("b.png")}},
    };
    for (size_t I = 0; I < std::size(Steps); ++I) {
      Steps[I].Act();
      // Gives notifications that arrive later through the message loop time to come in, so a late
      // or doubled event is counted against the step that caused it.
      GtTestPump(20);
      EXPECT_EQ(Heard, Steps[I].Then) << "step " << I;
    }
    S.Cancel();
  });
  EXPECT_FALSE(D.Execute());
}

// An exception from the handler has to be caught within Accept and count as a refusal, since the
// script goes on afterwards with the same dialog.
TEST_F(FileDialogTest, AFailingHandlerOrTheWindowClosingNeverEndsTheProgram) {
  TOpenDialog D(Form.get());
  D.SetInitialDir(W(Dir.Path));
  std::vector<std::string> Reported;
  Application->OnException = [&](TObject*, Exception& E) { Reported.push_back(WideToUtf8(E.Message())); };
  D.OnCanClose = [](TObject*, bool&) { throw Exception("cannot tell"); };
  bool Closed = true;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.TypeName(u"a.png");
    // The failure is reported and the dialog goes on.
    Closed = S.Accept();
    EXPECT_TRUE(IsWindowVisible(S.Dialog()));
    // The window manager's close button cancels; the dialog is not freed under its own loop (asan).
    SendMessage(S.Dialog(), WM_CLOSE, 0, 0);
    // SendMessage returns after the message was handled, so the dialog must be hidden by now,
    // while its handle can still be asked about.
    EXPECT_FALSE(IsWindowVisible(S.Dialog()));
  });
  EXPECT_FALSE(D.Execute());
  EXPECT_FALSE(Closed);
  EXPECT_EQ(Reported, std::vector<std::string>{"cannot tell"});
  // The a.png that was under consideration when the handler threw is not kept, and the name stays
  // empty as before the run.
  EXPECT_EQ(D.FileName(), u"");
}

// The folder picker's callback as the picker component writes it.
struct TPickerLog {
  std::vector<std::string> Calls;
  // An empty string means that the callback leaves the picker's own selection or button caption
  // alone.
  WideString Preselect, OkText;
  bool OnlyWithPath = false;
  // What the callback answers to an invalid name: 0 lets the picker close, anything else keeps it
  // open.
  Integer ValidateAnswer = 0;
};

// Data is the lParam of the browse information, here the address of a TPickerLog, so the log has
// to live until GtBrowseForFolder returns. Messages without a case of their own are answered with
// 0.
Integer PickerCallback(HWND Wnd, UINT Msg, LPARAM LParam, LPARAM Data) {
  auto* L = reinterpret_cast<TPickerLog*>(Data);
  switch (Msg) {
    case BFFM_INITIALIZED:
      L->Calls.push_back("init");
      // The message carries the address of a WideString object, not of its characters. TRUE says
      // that it is a path and not an item identifier.
      if (!L->Preselect.empty()) SendMessage(Wnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(&L->Preselect));
      if (!L->OkText.empty()) SendMessage(Wnd, BFFM_SETOKTEXT, 0, reinterpret_cast<LPARAM>(&L->OkText));
      SetWindowText(Wnd, u"Pick a folder");
      break;
    case BFFM_SELCHANGED: {
      const WideString& P = *reinterpret_cast<const WideString*>(LParam);
      L->Calls.push_back("sel " + WideToUtf8(P));
      // The search covers the whole path: a path containing "locked" gives 0 and disables the
      // button, and any other one enables it again.
      if (L->OnlyWithPath) SendMessage(Wnd, BFFM_ENABLEOK, 0, P.find(u"locked") == WideString::npos);
      break;
    }
    case BFFM_VALIDATEFAILEDW:
      L->Calls.push_back("invalid " + WideToUtf8(*reinterpret_cast<const WideString*>(LParam)));
      return L->ValidateAnswer;
  }
  return 0;
}

TEST_F(FileDialogTest, FolderPickerPreselectsReportsSelectionsAndAnswersThePath) {
  const std::string One = Dir.File("one"), Locked = Dir.File("locked");
  ASSERT_EQ(mkdir(One.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(Locked.c_str(), 0700), 0);
  TPickerLog Log;
  Log.Preselect = W(One);
  Log.OkText = u"Copy here";
  Log.OnlyWithPath = true;
  WideString Display;
  TGtBrowseInfo Info;
  Info.Root = W(Dir.Path);
  Info.pszDisplayName = &Display;
  Info.lpfn = PickerCallback;
  Info.lParam = reinterpret_cast<LPARAM>(&Log);
  WideString Caption;
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    // The selection sent by the callback at initialisation must be in effect before the script
    // starts.
    EXPECT_EQ(S.Selected(), W(One));
    EXPECT_EQ(S.OkCaption(), u"Copy here");
    Caption = GtGetWindowText(S.Dialog());
    // Above the root the picker does not go.
    S.Select(W(Dir.Path + "/.."));
    // Polls because the move back to the root may come after Select has returned. Asking for the
    // root's parent has to end on the root itself.
    EXPECT_TRUE(GtTestPumpUntil([&] { return S.Selected() == W(Dir.Path); },
                                gt_test::kWaitMs)) << WideToUtf8(S.Selected());
    S.Select(W(Locked));
    EXPECT_FALSE(S.OkEnabled());
    // A disabled button must also block Accept, not merely look disabled.
    EXPECT_FALSE(S.Accept());
    S.Select(W(One));
    EXPECT_TRUE(S.OkEnabled());
    EXPECT_TRUE(S.Accept());
  });
  EXPECT_EQ(GtBrowseForFolder(Info), W(One));
  // The display name is the last part of the chosen path, while the return value is the full path.
  EXPECT_EQ(Display, u"one");
  EXPECT_EQ(Caption, u"Pick a folder");
  // The first entry after "init" comes from the preselection, so selections made by the program
  // are reported too. The request above the root leaves a single entry, for the root.
  EXPECT_EQ(Log.Calls,
            (std::vector<std::string>{"init", "sel " + One, "sel " + Dir.Path, "sel " + Locked, "sel " + One}));

  // A typed name that is no folder: with validation the callback decides.
  for (Integer Answer : {1, 0}) {
    SCOPED_TRACE(Answer);
    TPickerLog L2;
    L2.ValidateAnswer = Answer;
    // The browse information is used again with its root and callback as they were; just the log
    // and the flags change for each run.
    Info.lParam = reinterpret_cast<LPARAM>(&L2);
    Info.ulFlags = BIF_VALIDATE | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    bool Closed = false;
    GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
      S.TypeName(u"nowhere");
      Closed = S.Accept();
      if (!Closed) S.Cancel();
    });
    // The result is empty for both answers: with 1 the script cancels, and with 0 the picker
    // closes without a folder to return.
    EXPECT_EQ(GtBrowseForFolder(Info), u"");
    EXPECT_EQ(Closed, Answer == 0);
    // The callback gets the name as it was typed, not joined to the root.
    EXPECT_EQ(L2.Calls.back(), "invalid nowhere");
  }
}

// The form hook acts in place of a user: it changes the edit field and returns the modal result,
// so cancel and OK can be compared after the same edit.
TEST_F(FileDialogTest, InputQueryChangesTheValueOnlyOnOk) {
  for (Integer Result : {mrCancel, mrOk}) {
    WideString Value = u"old.png";
    WideString Shown, Caption;
    GtSetDialogFormHook([&](TForm* F) {
      Caption = F->Caption();
      auto* E = dynamic_cast<TEdit*>(F->FindComponent(u"Edit"));
      EXPECT_NE(E, nullptr);
      // The lambda returns a value, which rules out a fatal assertion inside it. The plain check
      // is therefore followed by this early return, so a missing field is not dereferenced.
      if (!E) return static_cast<Integer>(mrCancel);
      Shown = E->Text();
      E->SetText(u"new.png");
      return Result;
    });
    EXPECT_EQ(InputQuery(u"Rename", u"", Value), Result == mrOk);
    EXPECT_EQ(Shown, u"old.png");
    EXPECT_EQ(Caption, u"Rename");
    EXPECT_EQ(Value, Result == mrOk ? u"new.png" : u"old.png");
  }
  // The real box: Escape cancels whatever was typed.
  GtSetDialogFormHook(nullptr);
  TTimer T(nullptr);
  T.SetInterval(20);
  // InputQuery blocks until the box closes, so the typing has to come from a timer that runs in
  // the box's own message loop.
  T.OnTimer = [&](TObject*) {
    auto* Active = dynamic_cast<TCustomForm*>(FindControl(GetActiveWindow()));
    // Ticks before the box is up, or while another window is active, do nothing and leave the
    // timer running for the next try.
    if (!Active || !Active->FormState().Contains(fsModal)) return;
    // Switched off before the key is sent, so a further tick cannot type into the box again.
    T.SetEnabled(false);
    auto* E = dynamic_cast<TEdit*>(Active->FindComponent(u"Edit"));
    ASSERT_NE(E, nullptr);
    E->SetText(u"typed");
    GtTestKey(E->Handle(), true, VK_ESCAPE);
  };
  T.SetEnabled(true);
  WideString Value = u"kept";
  EXPECT_FALSE(InputQuery(u"Rename", u"New name:", Value));
  EXPECT_EQ(Value, u"kept");
}

// Both dialogs share one hook: the colour dialog passes a null font and the font dialog a null
// colour, which the checks in the hooks confirm.
TEST_F(FileDialogTest, ColorAndFontDialogsTakeTheChoiceOnlyOnOk) {
  TColorDialog C(Form.get());
  C.SetColor(static_cast<TColor>(0x112233));
  std::vector<std::string> Log;
  C.OnShow = [&](TObject*) { Log.push_back("show"); };
  C.OnClose = [&](TObject*) { Log.push_back("close"); };
  // Cancel comes first. The second pass must offer 0x112233 again, which shows that the 0x445566
  // written during the cancelled pass was thrown away.
  for (bool Ok : {false, true}) {
    TColor Offered = clNone;
    GtSetChooseDialogHook([&](TFont* F, TColor* Colour) {
      EXPECT_EQ(F, nullptr);
      Offered = *Colour;
      *Colour = static_cast<TColor>(0x445566);
      return Ok;
    });
    EXPECT_EQ(C.Execute(), Ok);
    EXPECT_EQ(Offered, static_cast<TColor>(0x112233));
  }
  EXPECT_EQ(C.Color(), static_cast<TColor>(0x445566));
  // The show and close events come in pairs for the cancelled run as well as for the accepted one.
  EXPECT_EQ(Log, (std::vector<std::string>{"show", "close", "show", "close"}));

  TFontDialog F(Form.get());
  F.Font()->SetName(u"DejaVu Sans");
  F.Font()->SetSize(12);
  F.Font()->SetColor(static_cast<TColor>(0x0000FF));
  for (bool Ok : {false, true}) {
    GtSetChooseDialogHook([&](TFont* Font, TColor* Colour) {
      EXPECT_EQ(Colour, nullptr);
      // These also hold in the second pass, although the first one changed the font it was given,
      // so a cancelled change must not reach the dialog's font.
      EXPECT_EQ(Font->Name(), u"DejaVu Sans");
      EXPECT_EQ(Font->Size(), 12);
      Font->SetName(u"Liberation Serif");
      Font->SetSize(20);
      Font->SetStyle(TFontStyles{fsBold});
      return Ok;
    });
    EXPECT_EQ(F.Execute(), Ok);
    if (!Ok) {
      EXPECT_EQ(F.Font()->Name(), u"DejaVu Sans");
    }
  }
  EXPECT_EQ(F.Font()->Name(), u"Liberation Serif");
  EXPECT_EQ(F.Font()->Size(), 20);
  EXPECT_TRUE(F.Font()->Style().Contains(fsBold));
  // The script leaves the colour alone, so taking over the new name, size and style must not reset
  // it.
  EXPECT_EQ(F.Font()->Color(), static_cast<TColor>(0x0000FF));
}

TEST_F(FileDialogTest, PrinterSetupSetsOrientationOnlyOnOk) {
  // The printer object is shared beyond this test, so its orientation is remembered here and put
  // back at the end.
  const TPrinterOrientation Before = Printer()->Orientation();
  Printer()->SetOrientation(poPortrait);
  TPrinterSetupDialog D(Form.get());
  for (Integer Result : {mrCancel, mrOk}) {
    GtSetDialogFormHook([&](TForm* F) {
      auto* O = dynamic_cast<TRadioGroup*>(F->FindComponent(u"Orientation"));
      auto* P = dynamic_cast<TComboBox*>(F->FindComponent(u"Printers"));
      EXPECT_TRUE(O && P);
      if (!O || !P) return static_cast<Integer>(mrCancel);
      // Item 0 is portrait and item 1 landscape. On the second pass this also shows that the
      // cancelled change to landscape was not stored.
      EXPECT_EQ(O->ItemIndex(), 0);
      EXPECT_EQ(P->Items()->Count(), Printer()->Printers()->Count());
      O->SetItemIndex(1);
      return Result;
    });
    EXPECT_EQ(D.Execute(), Result == mrOk);
    EXPECT_EQ(Printer()->Orientation(), Result == mrOk ? poLandscape : poPortrait);
  }
  Printer()->SetOrientation(Before);
}

// Runs the real dialog with no script hook: a second thread types through xdotool while Execute
// blocks this one, and two timers in the dialog's loop read the screen and guard against a hang.
TEST(XvfbFileDialog, XvfbANameTypedIntoTheRealSaveDialogAndReturnIsTheResult) {
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "needs xdotool";
  ASSERT_TRUE(gt_test::HaveTool("openbox")) << "needs openbox";
  // The xdotool command below activates the window, which takes a running window manager to carry
  // out.
  gt_test::TXWindowManager Wm;
  ASSERT_TRUE(Wm.Ready);
  gt_test::TempDir Dir("filedlg-x");
  ASSERT_TRUE(Dir.Ok());
  TSaveDialog D(nullptr);
  D.SetInitialDir(W(Dir.Path));
  D.SetTitle(u"Save the picture as");
  D.SetDefaultExt(u"png");
  // A red panel and a blue strip inside the dialog, read back from the screen while it shows.
  TForm Keeper(nullptr);
  auto* Panel = new TPanel(&Keeper);
  Panel->SetParent(&Keeper);
  Panel->SetBounds(0, 0, 160, 200);
  Panel->SetBevelOuter(bvNone);
  Panel->SetColor(clRed);
  D.SetHostedPanel(Panel);
  auto* Strip = new TPanel(&Keeper);
  Strip->SetParent(&Keeper);
  Strip->SetBounds(0, 0, 100, 24);
  Strip->SetBevelOuter(bvNone);
  Strip->SetColor(clBlue);
  D.SetHostedStrip(Strip);
  std::vector<uint32_t> Seen;
  TTimer Look(nullptr);
  Look.SetInterval(50);
  Look.OnTimer = [&](TObject*) {
    // The first ticks may come before the dialog exists or the panel is shown; they are skipped so
    // that no unrelated pixels are read.
    if (!D.Handle() || !IsWindowVisible(D.Handle()) || !Panel->Showing()) return;
    std::vector<uint32_t> Now, Pixel;
    for (TWinControl* C : {static_cast<TWinControl*>(Panel), static_cast<TWinControl*>(Strip)}) {
      // Reads the middle of each control, away from its edges, in screen coordinates: for a panel
      // still 160 by 200 that is the point 80, 100 inside it.
      const TPoint P = C->ClientToScreen(TPoint(C->Width() / 2, C->Height() / 2));
      if (GtTestScreenPixels(P.X, P.Y, 1, 1, Pixel) && Pixel.size() == 1) Now.push_back(Pixel[0]);
    }
    Seen = Now;
    // Stops at the first good look, panel red and then strip blue, so a later one cannot overwrite
    // it. Until then Seen holds the latest look, which shows in the failure message.
    if (Seen == std::vector<uint32_t>{0xFF0000, 0x0000FF}) Look.SetEnabled(false);
  };
  Look.SetEnabled(true);
  // Should the keys go astray, the dialog is closed instead of waiting forever.
  TTimer Guard(nullptr);
  // Twenty seconds, shorter than the 30 the typing command is allowed.
  Guard.SetInterval(20000);
  Guard.OnTimer = [&](TObject*) {
    Guard.SetEnabled(false);
    // Posted, not sent, so the close is handled by the dialog's loop after this timer handler has
    // returned.
    if (D.Handle()) PostMessage(D.Handle(), WM_CLOSE, 0, 0);
  };
  Guard.SetEnabled(true);
  int Typed = -1;
  std::thread Typist([&] {
    // The search waits until a visible window with this title exists, so it does not matter
    // whether the thread starts before Execute has shown the dialog.
    Typed = gt_test::Shell(
        "timeout 30 sh -c \"xdotool search --sync --onlyvisible --name 'Save the picture as' windowactivate --sync "
        "windowfocus && sleep 0.5 && xdotool type --delay 30 holiday && sleep 0.2 && xdotool key Return\"");
  });
  const bool Ok = D.Execute();
  // The join comes before Typed is read; without it the two threads would race on that variable.
  Typist.join();
  EXPECT_EQ(Typed, 0);
  EXPECT_TRUE(Ok);
  // Just "holiday" is typed, so this also covers the default extension being added in the real
  // dialog.
  EXPECT_EQ(D.FileName(), W(Dir.File("holiday.png")));
  EXPECT_EQ(Seen, (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
  EXPECT_EQ(Panel->Parent(), &Keeper);
}

TEST(XvfbFileDialog, XvfbAFolderNameTypedIntoTheRealFolderPickerAndReturnIsTheResult) {
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "needs xdotool";
  ASSERT_TRUE(gt_test::HaveTool("openbox")) << "needs openbox";
  gt_test::TXWindowManager Wm;
  ASSERT_TRUE(Wm.Ready);
  gt_test::TempDir Dir("picker-x");
  ASSERT_TRUE(Dir.Ok());
  ASSERT_EQ(mkdir(Dir.File("albums").c_str(), 0700), 0);
  TPickerLog Log;
  Log.OkText = u"Copy here";
  TGtBrowseInfo Info;
  Info.Root = W(Dir.Path);
  Info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  Info.lParam = reinterpret_cast<LPARAM>(&Log);
  HWND Shown = nullptr;
  TTimer Guard(nullptr);
  // A tick comes every 100 ms and the handler acts on the 200th, so the picker is closed after
  // about 20 seconds if it is still waiting.
  Guard.SetInterval(100);
  Integer Ticks = 0;
  std::string Windows;
  Guard.OnTimer = [&](TObject*) {
    // The picker's window is the one the callback was given; closed should the keys go astray,
    // after noting which windows of that name the server had then and whether they were mapped.
    if (++Ticks != 200 || !Shown) return;
    // The title searched for is the one PickerCallback gives the window at initialisation.
    Windows = gt_test::Capture(
        "for w in $(xdotool search --name 'Pick a folder'); do xwininfo -id $w | grep -E 'Window id|Map State'; done");
    PostMessage(Shown, WM_CLOSE, 0, 0);
  };
  Guard.SetEnabled(true);
  // Wraps the shared callback to catch the picker's window handle for the guard timer, then passes
  // everything on so that the log and the captions work as usual.
  Info.lpfn = [&](HWND Wnd, UINT Msg, LPARAM LParam, LPARAM Data) {
    if (Msg == BFFM_INITIALIZED) Shown = Wnd;
    return PickerCallback(Wnd, Msg, LParam, Data);
  };
  int Typed = -1;
  std::thread Typist([&] {
    Typed = gt_test::Shell(
        "timeout 30 sh -c \"xdotool search --sync --onlyvisible --name 'Pick a folder' windowactivate --sync "
        "windowfocus && sleep 0.5 && xdotool type --delay 30 albums && sleep 0.2 && xdotool key Return\"");
  });
  const WideString Chosen = GtBrowseForFolder(Info);
  Typist.join();
  // On failure, the window manager's output and the windows found by the guard are printed, to
  // tell a missing window from one that did not get the keys.
  EXPECT_EQ(Typed, 0) << Wm.Said() << "windows named so when the picker was closed: " << Windows;
  // The bare name typed is resolved against the root folder, and the result is the full path.
  EXPECT_EQ(Chosen, W(Dir.File("albums")));
  EXPECT_EQ(Log.Calls.front(), "init");
}

}  // namespace test_filedialogs_tests
