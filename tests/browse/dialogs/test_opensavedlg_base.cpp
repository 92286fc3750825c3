// The hooked image file dialog: the request it makes of the platform's
// dialog, the events it turns the dialog's doings into, the names it reads
// back and where its panels go, driven through the scripted dialog.
#include "browse/ieopensavedlg.h"
#include "dialogs_test_util.h"

namespace test_opensavedlg_base {

using dialogs_test::DialogTest;
using dialogs_test::W;

// Rows are counted from 1 and each takes two fields, caption and pattern, split by "|". The row
// numbers in the tests rest on this order: 1 is *.aaa, 2 is *.bbb, 3 is the TIFF pair and 4 is
// *.*, so a row inserted in the middle shifts the expected values below.
const WideString kFilter = u"Alpha (*.aaa)|*.aaa|Beta (*.bbb)|*.bbb|TIFF (*.tif;*.tiff)|*.tif;*.tiff|All|*.*";

TEST(OpenSaveDlgText, FilterRowsPatternsAndExtensions) {
  EXPECT_EQ(IEFilterPattern(kFilter, 1), u"*.aaa");
  EXPECT_EQ(IEFilterPattern(kFilter, 3), u"*.tif;*.tiff");
  EXPECT_EQ(IEFilterPattern(kFilter, 4), u"*.*");
  // Rows outside 1 to 4 answer an empty pattern, on either side of the range, rather than the
  // nearest row.
  EXPECT_EQ(IEFilterPattern(kFilter, 5), u"");
  EXPECT_EQ(IEFilterPattern(kFilter, 0), u"");
  EXPECT_EQ(IEPatternFirstExt(u"*.jpg;*.jpeg"), u".jpg");
  EXPECT_EQ(IEPatternFirstExt(u"*.png"), u".png");
  // A pattern without a dot has no extension to give, so the answer is empty and not "*".
  EXPECT_EQ(IEPatternFirstExt(u"*"), u"");
  struct Case {
    const char16_t* Name;
    Integer Row;
  } Cases[] = {
      {u"/x/pic.TIF", 3}, {u"/x/pic.tiff", 3}, {u"pic.bBb", 2}, {u"pic.zzz", 1}, {u"noext", 1},
      // ":" is part of a name, "/" alone separates folders.
      {u"/x/a:b.aaa", 1}, {u"/x.bbb/noext", 1},
  };
  // The match ignores case, so pic.TIF finds row 3 and pic.bBb row 2. A name that matches no
  // extension, or has none, gets row 1 and not the *.* row 4. In /x.bbb/noext the dot belongs to
  // the folder, so row 2 would be wrong.
  for (const Case& C : Cases) EXPECT_EQ(FilterIndexOfExtension(kFilter, C.Name), C.Row) << WideToUtf8(C.Name);
}

TEST(OpenSaveDlgText, InitialDirLosesOneTrailingSlashButTheRootStays) {
  TOpenZiduzUvDialog D(nullptr);
  struct Case {
    const char16_t* In;
    const char16_t* Stored;
  } Cases[] = {{u"/a/b/", u"/a/b"}, {u"/a/b", u"/a/b"}, {u"/", u"/"}, {u"", u""}, {u"c:/", u"c:"}};
  // One dialog takes the cases in turn, so each value has to replace the one before, the empty one
  // too. Only a lone "/" keeps its slash: "c:/" is stored as "c:", without any special treatment
  // of a drive.
  for (const Case& C : Cases) {
    D.SetInitialDir(C.In);
    EXPECT_EQ(D.InitialDir(), C.Stored) << WideToUtf8(C.In);
  }
}

// Holds a dialog on kFilter whose initial folder is the test's own directory, where a.png and
// b.png exist. The base set-up has to run first, because Form and Dir are used to build the
// dialog.
class HookedDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Touch("a.png");
    Touch("b.png");
    Dlg = std::make_unique<TOpenZiduzUvDialog>(Form.get());
    Dlg->SetAutoSetFilter(false);
    Dlg->SetFilter(kFilter);
    Dlg->SetInitialDir(W(Dir.Path));
  }
  void TearDown() override {
    // The dialog was built on Form, so it is released while the base fixture still stands.
    Dlg.reset();
    DialogTest::TearDown();
  }
  std::unique_ptr<TOpenZiduzUvDialog> Dlg;
};

TEST_F(HookedDialogTest, FilterIndexZeroPicksTheRowOfTheNameAndCancelKeepsItZero) {
  struct Case {
    const char* Name;
    Integer Row;
  } Cases[] = {{"shot.TIFF", 3}, {"shot.Tif", 3}, {"shot.bbb", 2}, {"shot.xyz", 1}};
  for (const Case& C : Cases) {
    // Index 0 asks the dialog to choose the row from the file name. It is set again for each case,
    // so that a row kept from the case before cannot pass for a fresh choice.
    Dlg->SetFilterIndex(0);
    Dlg->SetFileName(InDir(C.Name));
    // Neither value is a valid row, so a hook that did not run fails the comparisons below.
    Integer Shown = -1, Live = -1;
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      Shown = S.ShownType();
      // FilterIndex answers the chosen row while the dialog shows, for example 3 for shot.TIFF,
      // and goes back to the stored 0 after the cancel.
      Live = Dlg->FilterIndex();
      S.Cancel();
    });
    EXPECT_FALSE(Dlg->Execute());
    EXPECT_EQ(Shown, C.Row) << C.Name;
    EXPECT_EQ(Live, C.Row) << C.Name;
    EXPECT_EQ(Dlg->FilterIndex(), 0) << C.Name;
  }
}

TEST_F(HookedDialogTest, MultiSelectReadsEveryNameAsAFullPath) {
  Dlg->SetOptions(TOpenOptions{ofAllowMultiSelect, ofHideReadOnly});
  struct Case {
    WideString Typed;
    std::vector<WideString> Files;
  } Cases[] = {
      {u"a.png", {InDir("a.png")}},
      {u"\"a.png\" \"b.png\"", {InDir("a.png"), InDir("b.png")}},
      {u"\"" + InDir("b.png") + u"\" \"a.png\"", {InDir("b.png"), InDir("a.png")}},
  };
  // A single name may be typed bare, several are each put in quotes with a space between. A
  // relative name is joined to the initial folder, a full path stays as it is, and the list keeps
  // the typed order: b.png before a.png in the last case.
  for (const Case& C : Cases) {
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      S.TypeName(C.Typed);
      EXPECT_TRUE(S.Accept());
    });
    ASSERT_TRUE(Dlg->Execute()) << WideToUtf8(C.Typed);
    ASSERT_EQ(Dlg->Files()->Count(), static_cast<Integer>(C.Files.size())) << WideToUtf8(C.Typed);
    for (size_t i = 0; i < C.Files.size(); ++i) EXPECT_EQ(Dlg->Files()->Strings(static_cast<Integer>(i)), C.Files[i]);
    EXPECT_EQ(Dlg->FileName(), C.Files.front());
  }
}

TEST_F(HookedDialogTest, ATypeChangeSetsTheDefaultExtensionAndFiresOnce) {
  // Starting on row 1 makes the choice of row 3 a real change; choosing row 3 a second time must
  // fire nothing.
  Dlg->SetFilterIndex(1);
  Integer Changes = 0;
  Dlg->OnTypeChange = [&](TObject*) { ++Changes; };
  WideString Spec, Edit, PathWhileShown;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.ChooseType(3);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Dlg->FilterIndex(), 3);
    EXPECT_EQ(Dlg->CurrentFilterPattern(), u"*.tif;*.tiff");
    S.ChooseType(3);
    EXPECT_EQ(Changes, 1);
    S.TypeName(u"scan");
    // The three accessors differ while the dialog shows: the spec is the typed text alone, while
    // the edit text and the path carry the folder. None has the extension yet, since that is added
    // on confirming.
    Spec = Dlg->GetFileSpec();
    Edit = Dlg->GetEditText();
    PathWhileShown = Dlg->GetFilePath();
    EXPECT_TRUE(S.Accept());
  });
  ASSERT_TRUE(Dlg->Execute());
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Spec, u"scan");
  EXPECT_EQ(Edit, InDir("scan"));
  EXPECT_EQ(PathWhileShown, InDir("scan"));
  // The type's first extension completes the confirmed name.
  EXPECT_EQ(Dlg->FileName(), InDir("scan.tif"));
  EXPECT_EQ(Dlg->FilterIndex(), 3);
  // After the dialog, the accessors answer the stored name.
  EXPECT_EQ(Dlg->GetFilePath(), InDir("scan.tif"));
  EXPECT_EQ(Dlg->GetEditText(), InDir("scan.tif"));
}

TEST_F(HookedDialogTest, AVetoKeepsTheDialogOpenAndCancelChangesNothing) {
  Dlg->SetFileName(u"/nowhere/old.aaa");
  Dlg->SetFilterIndex(2);
  // The option, the name and the row are set to recognisable values beforehand, so that the checks
  // after the cancel can tell an untouched dialog from one that took over row 3 or a.png.
  Dlg->SetOptions(TOpenOptions{ofHideReadOnly, ofExtensionDifferent});
  Integer Asked = 0;
  WideString AskedAbout;
  Dlg->OnCanClose = [&](TObject*, bool& CanClose) {
    ++Asked;
    // Files already holds the candidate name while the event is asked, so a handler can judge it
    // before anything is confirmed. The list is empty again after the cancel.
    AskedAbout = Dlg->Files()->Count() ? Dlg->Files()->Strings(0) : WideString();
    CanClose = false;
  };
  // Both start as the opposite of what is expected, so the checks fail if the hook does not get
  // that far.
  bool ClosedOnVeto = true, VisibleAfterVeto = false;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    S.ChooseType(3);
    S.TypeName(u"a.png");
    ClosedOnVeto = S.Accept();
    VisibleAfterVeto = IsWindowVisible(S.Dialog());
    S.Cancel();
  });
  EXPECT_FALSE(Dlg->Execute());
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(AskedAbout, InDir("a.png"));
  EXPECT_FALSE(ClosedOnVeto);
  EXPECT_TRUE(VisibleAfterVeto);
  EXPECT_EQ(Dlg->FileName(), u"/nowhere/old.aaa");
  EXPECT_EQ(Dlg->FilterIndex(), 2);
  EXPECT_TRUE(Dlg->Options().Contains(ofExtensionDifferent));
  EXPECT_EQ(Dlg->Files()->Count(), 0);
}

TEST_F(HookedDialogTest, ThePanelsSitInTheDialogWhileItShowsAndTheEventsFireOnce) {
  Integer Shows = 0, Closes = 0;
  HWND HandleWhileShown = nullptr;
  Dlg->OnShow = [&](TObject*) {
    ++Shows;
    // The handle is good only between showing and closing: it is read inside the event here, and
    // is null once Execute has returned.
    HandleWhileShown = Dlg->Handle();
  };
  Dlg->OnClose = [&](TObject*) { ++Closes; };
  HWND PanelHost = nullptr, StripHost = nullptr, PanelParent = nullptr, StripParent = nullptr;
  bool ZoomShown = false;
  Integer ZoomItems = 0;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    // The hosts belong to the running dialog, so they and the parents are noted inside the hook
    // and compared after it. A panel sits in the right place when the handle of its parent is that
    // of its host.
    PanelHost = S.PanelHost();
    StripHost = S.StripHost();
    PanelParent = Dlg->PicturePanel()->Parent() ? Dlg->PicturePanel()->Parent()->Handle() : nullptr;
    StripParent = Dlg->InfoPanel()->Parent() ? Dlg->InfoPanel()->Parent()->Handle() : nullptr;
    ZoomShown = Dlg->ZoomCombo() && Dlg->ZoomCombo()->Visible();
    ZoomItems = Dlg->ZoomCombo() ? Dlg->ZoomCombo()->Items()->Count() : 0;
    S.Cancel();
  });
  EXPECT_FALSE(Dlg->Execute());
  EXPECT_EQ(Shows, 1);
  EXPECT_EQ(Closes, 1);
  EXPECT_NE(HandleWhileShown, nullptr);
  EXPECT_EQ(Dlg->Handle(), nullptr);
  ASSERT_NE(PanelHost, nullptr);
  ASSERT_NE(StripHost, nullptr);
  EXPECT_EQ(PanelParent, PanelHost);
  EXPECT_EQ(StripParent, StripHost);
  EXPECT_TRUE(ZoomShown);
  EXPECT_EQ(ZoomItems, 11);
  EXPECT_EQ(Dlg->TemplateName(), u"IDD_IETEMPLATE");

  // Without the extended strip there is no strip and the picture labels hide.
  Dlg->SetExtendedDialog(false);
  bool Label1Shown = true;
  GtSetFileDialogHook([&](TGtFileDialogScript& S) {
    StripHost = S.StripHost();
    auto* Label1 = dynamic_cast<TControl*>(Dlg->FindComponent(u"PicLabel1"));
    Label1Shown = Label1 && Label1->Visible();
    ZoomShown = Dlg->ZoomCombo()->Visible();
    S.Cancel();
  });
  EXPECT_FALSE(Dlg->Execute());
  EXPECT_EQ(StripHost, nullptr);
  EXPECT_FALSE(Label1Shown);
  EXPECT_FALSE(ZoomShown);
}

}  // namespace test_opensavedlg_base
