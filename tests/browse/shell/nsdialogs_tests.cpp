// The folder picker component over the layer's picker: its options, where
// it opens, what it preselects, and what counts as a chosen folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "browse/shell/nsdialogs.h"
#include "browse/shell/shell_win32.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/platform/ui/wm_test_util.h"

namespace nsdialogs_tests {

using namespace shelllist_fixture;

// The base fixture supplies the scratch folder T and the owner window Form; this class adds only
// the clearing of the picker hook.
class FolderPicker : public TShellListTest {
 protected:
  void TearDown() override {
    // The hooks are lambdas that capture locals of the test body by reference. Left set, one would
    // be called by a later test's picker after those locals are gone.
    GtSetFolderPickerHook(nullptr);
    TShellListTest::TearDown();
  }
};

TEST_F(FolderPicker, OptionsReadBackAsTheDialogTakesThem) {
  TNsBrowseForFolder picker(nullptr);
  EXPECT_EQ(picker.Options(), NsBrowseFlag(bfNewDialogStyle));
  struct TRow {
    TNsBrowseFlags Given, Read;
  };
  // An edit box brings the new dialog style with it, but browsing for computers wins over the edit
  // box: bfEditBox | bfBrowseForComputer reads back as bfBrowseForComputer alone. The
  // bfFileSystemOnly row shows that setting replaces the default style rather than adding to it.
  const TRow rows[] = {
      {NsBrowseFlag(bfEditBox), NsBrowseFlag(bfNewDialogStyle) | NsBrowseFlag(bfEditBox)},
      {NsBrowseFlag(bfEditBox) | NsBrowseFlag(bfBrowseForComputer), NsBrowseFlag(bfBrowseForComputer)},
      {NsBrowseFlag(bfFileSystemOnly), NsBrowseFlag(bfFileSystemOnly)},
      {NsBrowseFlag(bfNewDialogStyle) | NsBrowseFlag(bfBrowseIncludeFiles),
       NsBrowseFlag(bfNewDialogStyle) | NsBrowseFlag(bfBrowseIncludeFiles)},
  };
  // One picker serves all rows, so a flag lingering from the row before would show up here.
  for (const TRow& r : rows) {
    picker.SetOptions(r.Given);
    EXPECT_EQ(picker.Options(), r.Read) << r.Given;
  }
}

TEST_F(FolderPicker, OpensCentredAppliesItsTextsAndStartsWhereTheLastEnded) {
  T.Dir("photos");
  T.Dir("photos/2026");
  TNsBrowseForFolder picker(Form.get());
  picker.SetRootedAtFileSystemFolder(T.WPath(""));
  // A left of 0 and a top of 200 still give a dialog centred on both axes, as the hook checks.
  picker.SetDialogLeft(0);
  picker.SetDialogTop(200);
  picker.SetPath(T.WPath("photos"));
  picker.SetOptions(NsBrowseFlag(bfBrowseIncludeFiles) | NsBrowseFlag(bfBrowseForComputer));
  Integer changes = 0;
  picker.OnChange = [&](TObject*) { ++changes; };
  // The hook runs inside Execute while the dialog is open, so the title and caption set here must
  // reach the live window at once.
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    EXPECT_EQ(N(S.Selected()), T.Path("photos"));
    TRect r;
    ASSERT_TRUE(GetWindowRect(S.Dialog(), &r));
    // The tolerance of 1 absorbs integer halving: on a screen 1024 wide, a dialog 401 wide gives
    // 512 - 200 = 312 here, while (1024 - 401) / 2 is 311.
    EXPECT_LE(std::abs(r.Left - (GetSystemMetrics(SM_CXSCREEN) / 2 - r.Width() / 2)), 1);
    EXPECT_LE(std::abs(r.Top - (GetSystemMetrics(SM_CYSCREEN) / 2 - r.Height() / 2)), 1);
    picker.SetWindowTitle(u"Where to?");
    picker.SetDialogButtonCaption(u"Copy here");
    EXPECT_EQ(GtGetWindowText(S.Dialog()), u"Where to?");
    EXPECT_EQ(S.OkCaption(), u"Copy here");
    S.Select(T.WPath("photos/2026"));
    // Path follows the selection already, before the dialog is accepted.
    EXPECT_EQ(N(picker.Path()), T.Path("photos/2026"));
    EXPECT_TRUE(S.Accept());
  });
  ASSERT_TRUE(picker.Execute());
  EXPECT_GE(changes, 1);
  EXPECT_EQ(N(picker.Path()), T.Path("photos/2026"));
  // A second picker starts where the first ended.
  TNsBrowseForFolder second(nullptr);
  // Read before any path is set on this picker, so the value can only come from what the pickers
  // share.
  EXPECT_EQ(N(second.Path()), T.Path("photos/2026"));
  second.SetRootedAtFileSystemFolder(T.WPath(""));
  WideString preselected;
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    preselected = S.Selected();
    S.Cancel();
  });
  EXPECT_FALSE(second.Execute());
  EXPECT_EQ(N(preselected), T.Path("photos/2026"));
}

// A picker whose dialog answers a given PIDL, and whose callback is fed the
// selections the layer's picker never offers (Computer, the Trash).
class TAnswering : public TNsBrowseForFolder {
 public:
  using TNsBrowseForFolder::TNsBrowseForFolder;
  // Borrowed from the test, which keeps the list alive for the whole run.
  PCItemIDList Answer = nullptr;
  std::vector<PCItemIDList> Selections;
  // Gets one entry for each of Selections, in the same order.
  std::vector<bool> OkStates;

 protected:
  // Plays the dialog's part by calling the picker's callback directly: first the initialized
  // message, then one selection change per list, noting after each whether OK is enabled.
  PItemIDList RunDialog(const BROWSEINFOW& Info) override {
    // A window that takes the picker's messages and answers nothing.
    HWND wnd = AllocateHWnd([](TMessage& M) { M.Result = 0; });
    Info.lpfn(wnd, BFFM_INITIALIZED, 0, 0);
    for (PCItemIDList p : Selections) {
      Info.lpfn(wnd, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(p), 0);
      OkStates.push_back(OkEnabled());
    }
    DeallocateHWnd(wnd);
    // The test answers with the same list from two pickers, so each run hands out a copy.
    return CopyPidl(Answer);
  }
};

TEST_F(FolderPicker, AFolderWithoutAPathIsNoChoice) {
  T.Dir("kept");
  TPidlGuard computer(GetSpecialFolderPidl(SF_DRIVES));
  TPidlGuard trash(GetSpecialFolderPidl(SF_BITBUCKET));
  TPidlGuard kept(GtPathToPidl(T.WPath("kept")));
  ASSERT_TRUE(computer.P && trash.P && kept.P);
  TAnswering first(nullptr);
  first.Answer = kept.P;
  // This run gives the shared last path a known value, which the end of the test needs to show
  // that it stayed.
  ASSERT_TRUE(first.Execute());
  ASSERT_EQ(N(TNsBrowseForFolder::LastPath()), T.Path("kept"));

  // With file-system folders only, the Trash and Computer disable OK.
  TAnswering only(nullptr);
  only.SetOptions(NsBrowseFlag(bfFileSystemOnly));
  // The real folder stands between the two without a path, so OK has to go off, on and off again.
  only.Selections = {trash.P, kept.P, computer.P};
  // The answer is independent of the selections: Execute succeeds with this folder although the
  // last selection left OK disabled.
  only.Answer = kept.P;
  EXPECT_TRUE(only.Execute());
  EXPECT_EQ(only.OkStates, (std::vector<bool>{false, true, false}));

  // Computer returned without that option: False, and the last path stays.
  TAnswering any(nullptr);
  any.Answer = computer.P;
  EXPECT_FALSE(any.Execute());
  // The special folder is recorded even though Execute reports no choice.
  EXPECT_EQ(any.SelectedSpecialFolder(), SF_DRIVES);
  EXPECT_EQ(N(TNsBrowseForFolder::LastPath()), T.Path("kept"));
}

TEST_F(FolderPicker, TheRootAndTheSelectionTravelAsPidls) {
  T.Dir("a");
  T.Dir("a/b");
  // Computer as the root stands for the top of the file system.
  BROWSEINFOW info;
  TPidlGuard computer(GetSpecialFolderPidl(SF_DRIVES));
  info.pidlRoot = computer.P;
  std::vector<std::string> selected;
  info.lpfn = [&](HWND Wnd, UINT Msg, LPARAM LParam, LPARAM) -> Integer {
    if (Msg == BFFM_INITIALIZED) {
      TPidlGuard start(GtPathToPidl(T.WPath("a")));
      // FALSE says that LParam is a PIDL and not a path string. SendMessage returns only once the
      // message is handled, so start may be freed right after; a posted message would find it
      // gone.
      SendMessage(Wnd, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(start.P));
    }
    if (Msg == BFFM_SELCHANGED) selected.push_back(N(PidlToPath(reinterpret_cast<PCItemIDList>(LParam))));
    return 0;
  };
  WideString root;
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    EXPECT_EQ(N(S.Selected()), T.Path("a"));
    S.Select(T.WPath("a/b"));
    EXPECT_TRUE(S.Accept());
  });
  TPidlGuard chosen(SHBrowseForFolderW(info));
  ASSERT_TRUE(chosen.P);
  EXPECT_EQ(N(PidlToPath(chosen.P)), T.Path("a/b"));
  ASSERT_FALSE(selected.empty());
  // Only the last report is compared, since the start folder may have been reported before it.
  EXPECT_EQ(selected.back(), T.Path("a/b"));
}

TEST_F(FolderPicker, XvfbAFolderPickedWithTheKeysInTheRealPicker) {
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/browse/shell/xvfb_checks.sh)";
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "needs xdotool";
  ASSERT_TRUE(gt_test::HaveTool("openbox")) << "needs openbox";
  // Activating a window through xdotool takes a running window manager.
  gt_test::TXWindowManager wm;
  ASSERT_TRUE(wm.Ready);
  T.Dir("albums");
  TNsBrowseForFolder picker(Form.get());
  picker.SetRootedAtFileSystemFolder(T.WPath(""));
  // Starts at the root itself, overriding the last path of an earlier picker, so that only the
  // typed name can lead to albums.
  picker.SetPath(T.WPath(""));
  picker.SetOptions(NsBrowseFlag(bfEditBox));
  picker.SetWindowTitle(u"Pick the album folder");
  // Closed should the keys go astray.
  TTimer guard(nullptr);
  // Longer than the typist's 15 second timeout, so the dialog is closed only after the typing has
  // ended or been given up.
  guard.SetInterval(20000);
  guard.OnTimer = [&](TObject*) {
    if (picker.Handle()) PostMessage(picker.Handle(), WM_CLOSE, 0, 0);
  };
  guard.SetEnabled(true);
  int typed = -1;
  // Execute blocks this thread until the dialog ends, so the keys come from another one. It may
  // start before the dialog exists, because the search waits for the window's title.
  std::thread typist([&] {
    typed = gt_test::Shell(
        "timeout 15 sh -c \"xdotool search --sync --onlyvisible --name 'Pick the album folder' windowactivate "
        "--sync windowfocus && sleep 0.5 && xdotool type --delay 30 albums && sleep 0.2 && xdotool key Return\"");
  });
  const bool chosen = picker.Execute();
  // typed is written by the thread and may be read only after the join.
  typist.join();
  EXPECT_EQ(typed, 0);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(N(picker.Path()), T.Path("albums"));
}

}  // namespace nsdialogs_tests
