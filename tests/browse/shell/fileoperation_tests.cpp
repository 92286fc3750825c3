#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "browse/shell/nsdialogs.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/trash.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "tests/browse/shell/shellfixture.h"

namespace fileoperation_tests {

using shellfixture::Sh;
using shellfixture::TScratch;

// Message boxes answered by a script; every question is recorded.
struct TAnswers {
  std::vector<WideString> Asked;
  Integer Answer = mrYes;
  TAnswers() {
    GtSetMessageBoxHook([this](const WideString& Text, const WideString&, UINT) {
      Asked.push_back(Text);
      return Answer;
    });
  }
  ~TAnswers() { GtSetMessageBoxHook(nullptr); }
};

// A private data home so that the trash is the test's own.
struct TOpFixture : ::testing::Test {
  TScratch T;
  TAnswers Boxes;
  std::string OldData;
  TOpFixture() {
    OldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    T.Dir("data");
    setenv("XDG_DATA_HOME", T.Path("data").c_str(), 1);
  }
  ~TOpFixture() override {
    if (OldData.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", OldData.c_str(), 1);
  }
  void Tree(const std::string& Root) {
    T.Dir(Root);
    T.Dir(Root + "/sub");
    T.Dir(Root + "/sub/empty");
    T.File(Root + "/a.txt", "alpha");
    T.File(Root + "/sub/b.bin", std::string(100000, '\x5a'));
    T.Link("a.txt", Root + "/link");
  }
  bool Execute(TNsOperationType Op, std::vector<std::string> Sources, const std::string& Dest, TNsShowOptions Options) {
    TNsFileOperation f(nullptr);
    f.Operation = Op;
    f.Options = Options;
    f.Destination = Dest.empty() ? WideString() : WideFileName(Dest);
    TStringList list;
    for (auto& s : Sources) list.Add(WideFileName(s));
    f.SetSourceFiles(&list);
    Result = f.Execute();
    Code = f.ResultCode();
    Aborted = f.Aborted();
    return Result;
  }
  bool Result = false, Aborted = false;
  Integer Code = 0;
};

constexpr TNsShowOptions kQuiet = NsOption(soNoConfirmation) | NsOption(soSilent) | NsOption(soNoConfirmMkDir);

TEST_F(TOpFixture, CopyAndMoveGiveTheSameTreeAsDiff) {
  Tree("src");
  ASSERT_TRUE(Execute(otCopy, {T.Path("src")}, T.Path("copy"), kQuiet)) << Code;
  EXPECT_EQ(Sh("diff -r '" + T.Path("src") + "' '" + T.Path("copy/src") + "' && echo same"), "same");
  EXPECT_EQ(Sh("readlink '" + T.Path("copy/src/link") + "'"), "a.txt");  // links stay links
  ASSERT_TRUE(Execute(otMove, {T.Path("copy/src")}, T.Path("moved"), kQuiet)) << Code;
  EXPECT_EQ(Sh("diff -r '" + T.Path("src") + "' '" + T.Path("moved/src") + "' && echo same"), "same");
  EXPECT_FALSE(FileExists(T.WPath("copy/src/a.txt")));

  // From another file system: the move copies, then removes.
  TScratch shm;
  struct stat a, b;
  stat("/dev/shm", &a);
  stat(T.Root().c_str(), &b);
  if (a.st_dev == b.st_dev || access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no second file system";
  std::string other = "/dev/shm/gtshellop" + std::to_string(getpid());
  std::system(("rm -rf " + other + " && cp -r '" + T.Path("src") + "' " + other).c_str());
  ASSERT_TRUE(Execute(otCopy, {other}, T.Path("fromshm"), kQuiet)) << Code;
  EXPECT_EQ(Sh("diff -r '" + T.Path("src") + "' '" + T.Path("fromshm/" + other.substr(9)) + "' && echo same"), "same");
  ASSERT_TRUE(Execute(otMove, {other}, T.Path("movedshm"), kQuiet)) << Code;
  EXPECT_EQ(Sh("diff -r '" + T.Path("src") + "' '" + T.Path("movedshm/" + other.substr(9)) + "' && echo same"), "same");
  EXPECT_NE(access(other.c_str(), F_OK), 0);
}

TEST_F(TOpFixture, NamesThatDifferInCaseAreTwoFiles) {
  T.Dir("x");
  T.File("x/Photo.jpg", "upper");
  T.File("x/photo.jpg", "lower");
  ASSERT_TRUE(Execute(otCopy, {T.Path("x/Photo.jpg"), T.Path("x/photo.jpg")}, T.Path("out"), kQuiet)) << Code;
  EXPECT_EQ(Sh("cat '" + T.Path("out/Photo.jpg") + "'"), "upper");
  EXPECT_EQ(Sh("cat '" + T.Path("out/photo.jpg") + "'"), "lower");
}

TEST_F(TOpFixture, CollisionsTakeNumberedCopyNames) {
  T.Dir("d");
  T.File("d/a.txt", "1");
  T.File("d/noext", "1");
  T.Dir("d/folder.v2");
  struct {
    const char* Name;
    const char* Expected;
  } cases[] = {{"a.txt", "a - Copy.txt"}, {"noext", "noext - Copy"}, {"folder.v2", "folder.v2 - Copy"}};
  for (auto& c : cases) EXPECT_EQ(NativeFileName(GtCollisionName(T.WPath("d"), WideFileName(c.Name))), c.Expected);
  T.File("d/a - Copy.txt");
  T.File("d/a - Copy (2).txt");
  EXPECT_EQ(GtCollisionName(T.WPath("d"), u"a.txt"), u"a - Copy (3).txt");

  // Copied into its own folder, and with the option, the copy takes such a name.
  ASSERT_TRUE(Execute(otCopy, {T.Path("d/noext")}, T.Path("d"), kQuiet));
  EXPECT_TRUE(FileExists(T.WPath("d/noext - Copy")));
  T.Dir("e");
  T.File("e/noext", "other");
  ASSERT_TRUE(Execute(otCopy, {T.Path("d/noext")}, T.Path("e"), kQuiet | NsOption(soRenameCollision)));
  EXPECT_EQ(Sh("cat '" + T.Path("e/noext") + "'"), "other");
  EXPECT_EQ(Sh("cat '" + T.Path("e/noext - Copy") + "'"), "1");
  ASSERT_TRUE(Execute(otRename, {T.Path("e/noext")}, "renamed", kQuiet));
  EXPECT_TRUE(FileExists(T.WPath("e/renamed")));
  EXPECT_FALSE(Execute(otRename, {T.Path("e/renamed")}, "noext - Copy", kQuiet | NsOption(soNoErrorUI)));
  EXPECT_EQ(Code, EEXIST);
}

TEST_F(TOpFixture, AnsweringNoAbortsAndReportsFailure) {
  T.File("keep.txt");
  T.Dir("to");
  T.File("to/keep.txt", "old");
  Boxes.Answer = mrNo;
  EXPECT_FALSE(Execute(otDelete, {T.Path("keep.txt")}, "", 0));
  EXPECT_TRUE(Aborted);
  EXPECT_EQ(Code, ERROR_CANCELLED);
  EXPECT_TRUE(FileExists(T.WPath("keep.txt")));
  ASSERT_EQ(Boxes.Asked.size(), 1u);
  EXPECT_EQ(Boxes.Asked[0], u"Are you sure you want to permanently delete \"" + T.WPath("keep.txt") + u"\"?");

  Boxes.Answer = mrCancel;  // the replace question
  EXPECT_FALSE(Execute(otCopy, {T.Path("keep.txt")}, T.Path("to"), 0));
  EXPECT_TRUE(Aborted);
  EXPECT_EQ(Sh("cat '" + T.Path("to/keep.txt") + "'"), "old");
  // No to the replace question skips the source: no error, but the work is
  // not done, so the operation reports itself aborted (a caller that took it
  // for finished would drop a moved picture from its list while it stays).
  Boxes.Answer = mrNo;
  EXPECT_FALSE(Execute(otCopy, {T.Path("keep.txt")}, T.Path("to"), 0));
  EXPECT_TRUE(Aborted);
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(Sh("cat '" + T.Path("to/keep.txt") + "'"), "old");
  EXPECT_FALSE(Execute(otMove, {T.Path("keep.txt")}, T.Path("to"), 0));
  EXPECT_TRUE(Aborted);
  EXPECT_TRUE(FileExists(T.WPath("keep.txt")));
  EXPECT_EQ(Sh("cat '" + T.Path("to/keep.txt") + "'"), "old");
  Boxes.Answer = mrYes;
  EXPECT_TRUE(Execute(otCopy, {T.Path("keep.txt")}, T.Path("to"), 0));
  EXPECT_EQ(Sh("cat '" + T.Path("to/keep.txt") + "'"), "x");
}

TEST_F(TOpFixture, EmptyListsAndMissingSourcesGiveTheirCodes) {
  EXPECT_FALSE(Execute(otCopy, {}, T.Path("to"), kQuiet));
  EXPECT_EQ(Code, DE_INVALIDFILES);
  Boxes.Asked.clear();
  EXPECT_FALSE(Execute(otCopy, {T.Path("ghost")}, T.Root(), kQuiet));
  EXPECT_EQ(Code, ENOENT);
  EXPECT_EQ(Boxes.Asked.size(), 1u);  // the error box
  EXPECT_FALSE(Execute(otCopy, {T.Path("ghost")}, T.Root(), kQuiet | NsOption(soNoErrorUI)));
  EXPECT_EQ(Boxes.Asked.size(), 1u);
  T.Dir("p");
  EXPECT_FALSE(Execute(otCopy, {T.Path("p")}, T.Path("p/inner"), kQuiet | NsOption(soNoErrorUI)));
  EXPECT_EQ(Code, DE_DESTSUBTREE);
  EXPECT_EQ(TNsFileOperation::FlagsOf(NsOption(soAllowUndo) | NsOption(soSimpleProgress)),
            Word(FOF_ALLOWUNDO | FOF_SIMPLEPROGRESS));
}

TEST_F(TOpFixture, DeleteWithUndoUsesTheFreedesktopTrash) {
  T.File("one.txt");
  T.File("100% sure?.txt");
  T.File("again/one.txt");
  ASSERT_TRUE(Execute(otDelete, {T.Path("one.txt"), T.Path("100% sure?.txt")}, "", kQuiet | NsOption(soAllowUndo)));
  EXPECT_FALSE(FileExists(T.WPath("one.txt")));
  T.File("one.txt", "second");
  ASSERT_TRUE(Execute(otDelete, {T.Path("one.txt")}, "", kQuiet | NsOption(soAllowUndo)));
  const std::string info = Sh("cat '" + T.Path("data/Trash/info/one.txt.trashinfo") + "'");
  EXPECT_EQ(info.substr(0, 19), "[Trash Info]\nPath=/");
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
  EXPECT_TRUE(FileExists(T.WPath("data/Trash/files/one.2.txt")));
  if (!Sh("command -v trash-list").empty()) {
    const std::string listed = Sh("trash-list 2>/dev/null | cut -c21- | sort");
    EXPECT_EQ(listed, T.Path("100% sure?.txt") + "\n" + T.Path("one.txt") + "\n" + T.Path("one.txt"));
    // What trash-put puts away, we put back.
    T.File("theirs.txt", "theirs");
    ASSERT_EQ(std::system(("trash-put '" + T.Path("theirs.txt") + "'").c_str()), 0);
    ASSERT_FALSE(FileExists(T.WPath("theirs.txt")));
    ASSERT_TRUE(GtRestoreFromTrash(T.Path("data/Trash/files/theirs.txt")));
    EXPECT_EQ(Sh("cat '" + T.Path("theirs.txt") + "'"), "theirs");
  }
  EXPECT_EQ(GtTrashOriginalPath(T.Path("data/Trash/files/100% sure?.txt")), T.Path("100% sure?.txt"));
  T.File("one.txt", "new");
  EXPECT_FALSE(GtRestoreFromTrash(T.Path("data/Trash/files/one.2.txt")));  // "one.txt" is taken again
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(GtEmptyTrash());
  EXPECT_TRUE(GtTrashEntries().empty());
  EXPECT_EQ(Sh("ls -A '" + T.Path("data/Trash/info") + "'"), "");
}

TEST_F(TOpFixture, NoTrashMeansAskingNeverSilentDeletion) {
  T.File("blocker");  // the data home is a file: no trash can be made there
  setenv("XDG_DATA_HOME", T.Path("blocker").c_str(), 1);
  T.File("precious");
  EXPECT_FALSE(Execute(otDelete, {T.Path("precious")}, "", kQuiet | NsOption(soAllowUndo) | NsOption(soNoErrorUI)));
  EXPECT_TRUE(FileExists(T.WPath("precious")));
  EXPECT_NE(Code, 0);
  Boxes.Answer = mrNo;
  EXPECT_FALSE(Execute(otDelete, {T.Path("precious")}, "", kQuiet | NsOption(soAllowUndo)));
  EXPECT_TRUE(FileExists(T.WPath("precious")));
  ASSERT_EQ(Boxes.Asked.size(), 1u);
  EXPECT_NE(Boxes.Asked[0].find(u"Do you want to delete it permanently?"), WideString::npos);
  Boxes.Answer = mrYes;
  EXPECT_TRUE(Execute(otDelete, {T.Path("precious")}, "", kQuiet | NsOption(soAllowUndo)));
  EXPECT_FALSE(FileExists(T.WPath("precious")));
}

TEST_F(TOpFixture, ACopyKilledMidFileLeavesTheSourceAndNoTarget) {
  {
    std::ofstream big(T.Path("big.bin"), std::ios::binary);
    std::mt19937 rng(7);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 256; ++i) {
      for (auto& c : block) c = char(rng());
      big << block;
    }
  }
  const std::string before = Sh("md5sum < '" + T.Path("big.bin") + "'");
  T.Dir("to");
  const pid_t child = fork();
  if (child == 0) {
    std::vector<WideChar> from, to;
    for (WideChar c : T.WPath("big.bin")) from.push_back(c);
    from.insert(from.end(), {0, 0});
    for (WideChar c : T.WPath("to")) to.push_back(c);
    to.insert(to.end(), {0, 0});
    for (;;) {  // copies until killed
      SHFILEOPSTRUCTW op;
      op.pFrom = from.data();
      op.pTo = to.data();
      op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
      SHFileOperationW(&op);
      unlink((T.Path("to/big.bin")).c_str());
    }
  }
  // Kill it while a partial copy exists.
  bool seen = false;
  for (int i = 0; i < 4000 && !seen; ++i) {
    seen = !Sh("ls -A '" + T.Path("to") + "' | grep part").empty();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(Sh("md5sum < '" + T.Path("big.bin") + "'"), before);
  // Never a cut file under the real name: only the temporary one remains.
  const std::string left = Sh("ls -A '" + T.Path("to") + "'");
  // Killed between two rounds, the folder is empty: nothing to compare.
  if (left == "big.bin") {
    EXPECT_EQ(Sh("md5sum < '" + T.Path("to/big.bin") + "'"), before);
  } else if (!left.empty()) {
    EXPECT_EQ(left.find("big.bin.part-"), 1u) << left;
  }
}

// The progress form answered by a script: it waits for the work to close the
// form (or for a click on Cancel) and records what the form showed then.
struct TProgressForms {
  struct TSeen {
    WideString Caption, Item;
    Integer Position = -1, Max = -1;
    size_t BoxesBefore = 0;
  };
  std::vector<TSeen> Seen;
  TForm* Current = nullptr;
  bool AnswerAtOnce = false;  // gives mrOk back before the work has ended
  explicit TProgressForms(const TAnswers& Boxes) {
    GtSetDialogFormHook([this, &Boxes](TForm* F) {
      Current = F;
      TSeen seen;
      seen.BoxesBefore = Boxes.Asked.size();
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!AnswerAtOnce && F->ModalResult() == mrNone && std::chrono::steady_clock::now() < end)
        CheckSynchronize(5);
      seen.Caption = F->Caption();
      seen.Item = dynamic_cast<TLabel*>(F->FindComponent(u"Item"))->Caption();
      auto* bar = dynamic_cast<TProgressBar*>(F->FindComponent(u"Progress"));
      seen.Position = bar->Position();
      seen.Max = bar->Max();
      Seen.push_back(seen);
      Current = nullptr;
      return AnswerAtOnce ? Integer(mrOk) : F->ModalResult();
    });
  }
  ~TProgressForms() { GtSetDialogFormHook(nullptr); }
  void ClickCancel() { dynamic_cast<TButton*>(Current->FindComponent(u"CancelButton"))->Click(); }
};

TEST_F(TOpFixture, ProgressShowsInAFormWhoseCancelStopsBeforeTheNextEntry) {
  TProgressForms forms(Boxes);
  for (const char* name : {"a", "b", "c"}) T.File(name, name);
  const std::vector<std::string> abc = {T.Path("a"), T.Path("b"), T.Path("c")};
  T.Dir("to");
  T.File("to/b", "old");
  T.File("to/c", "old");
  // The form shows once the work has gone on a while: the first replace
  // question is answered after a pause, and the work then waits on the
  // second, still running.
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Boxes.Asked.push_back(Text);
    if (Boxes.Asked.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return Integer(mrYes);
  });
  TNsFileOperation f(nullptr);
  f.Operation = otCopy;
  f.Title = u"Copying pictures";
  f.Destination = T.WPath("to");
  TStringList list;
  for (auto& s : abc) list.Add(WideFileName(s));
  f.SetSourceFiles(&list);
  ASSERT_TRUE(f.Execute()) << f.ResultCode();
  ASSERT_EQ(forms.Seen.size(), 1u);
  EXPECT_EQ(forms.Seen[0].Caption, u"Copying pictures");
  EXPECT_EQ(forms.Seen[0].Item, u"c");
  EXPECT_EQ(forms.Seen[0].Position, 3);
  EXPECT_EQ(forms.Seen[0].Max, 3);
  ASSERT_EQ(Boxes.Asked.size(), 2u);  // "b" and "c" replaced after asking
  EXPECT_EQ(Sh("cat '" + T.Path("to/b") + "'"), "b");
  EXPECT_EQ(Sh("cat '" + T.Path("to/c") + "'"), "c");

  // Cancel pressed while the second replace question is open: "b" keeps
  // its old contents, "c" is never begun, and the run reports the abort.
  Sh("rm -r '" + T.Path("to") + "' && mkdir '" + T.Path("to") + "' && echo old > '" + T.Path("to/a") +
     "' && echo old > '" + T.Path("to/b") + "'");
  Boxes.Asked.clear();
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Boxes.Asked.push_back(Text);
    if (Boxes.Asked.size() == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      return Integer(mrYes);
    }
    forms.ClickCancel();
    return Integer(mrYes);
  });
  EXPECT_FALSE(Execute(otCopy, abc, T.Path("to"), NsOption(soSimpleProgress)));
  EXPECT_TRUE(Aborted);
  EXPECT_EQ(Code, ERROR_CANCELLED);
  EXPECT_EQ(Sh("cat '" + T.Path("to/a") + "'"), "a");
  EXPECT_EQ(Sh("cat '" + T.Path("to/b") + "'"), "old");
  EXPECT_FALSE(FileExists(T.WPath("to/c")));
  ASSERT_EQ(forms.Seen.size(), 2u);
  EXPECT_EQ(forms.Seen[1].Caption, u"Copying...");
  EXPECT_EQ(forms.Seen[1].Item, u"");  // simple progress shows no names
  EXPECT_EQ(Sh("ls -A '" + T.Path("to") + "' | grep -c part || true"), "0");
}

TEST_F(TOpFixture, TheProgressFormComesAfterTheConfirmationOnlyForWorkThatTakesAWhile) {
  TProgressForms forms(Boxes);
  T.File("x");
  T.File("y");
  // Confirmed first; quick work ends before any form shows.
  ASSERT_TRUE(Execute(otDelete, {T.Path("x")}, "", NsOption(soAllowUndo))) << Code;
  EXPECT_EQ(Boxes.Asked.size(), 1u);
  EXPECT_TRUE(forms.Seen.empty());
  EXPECT_FALSE(FileExists(T.WPath("x")));
  // Work held up past the form's time (a question answered late, another
  // one waiting) shows it; a form answered at once still lets the work end,
  // and the worker's questions are answered while it is waited for.
  forms.AnswerAtOnce = true;
  T.Dir("to");
  T.File("z", "z");
  T.File("to/y", "old");
  T.File("to/z", "old");
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Boxes.Asked.push_back(Text);
    if (Boxes.Asked.size() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return Integer(mrYes);
  });
  ASSERT_TRUE(Execute(otCopy, {T.Path("y"), T.Path("z")}, T.Path("to"), 0)) << Code;
  ASSERT_EQ(forms.Seen.size(), 1u);
  EXPECT_EQ(forms.Seen[0].BoxesBefore, 2u);
  EXPECT_EQ(forms.Seen[0].Caption, u"Copying...");
  EXPECT_EQ(Sh("cat '" + T.Path("to/y") + "'"), "x");
  EXPECT_EQ(Sh("cat '" + T.Path("to/z") + "'"), "z");
  EXPECT_EQ(Boxes.Asked.size(), 3u);  // the second replace question, asked after the form's answer

  Boxes.Asked.clear();
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Boxes.Asked.push_back(Text);
    return Boxes.Answer;
  });
  Boxes.Answer = mrNo;  // refused: no form at all
  EXPECT_FALSE(Execute(otDelete, {T.Path("y")}, "", 0));
  EXPECT_EQ(forms.Seen.size(), 1u);
  Boxes.Answer = mrYes;
  ASSERT_TRUE(Execute(otMove, {T.Path("y")}, T.Path("to"), kQuiet)) << Code;
  ASSERT_TRUE(Execute(otRename, {T.Path("to/y")}, "w", NsOption(soNoConfirmation))) << Code;
  EXPECT_EQ(forms.Seen.size(), 1u);  // silent, and a rename, show none
  EXPECT_TRUE(FileExists(T.WPath("to/w")));
}

}  // namespace fileoperation_tests
