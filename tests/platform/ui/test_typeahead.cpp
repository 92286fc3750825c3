// Keys typed ahead of a command: the queue hands out posted messages before
// the keyboard and mouse input, so that the command a menu posts as it
// closes runs before the keys typed after the choice, and the window it
// opens (a dialog's edit box) takes them, in the order typed.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/menus/menus.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "uitest.h"

namespace test_typeahead {
namespace {

using gt_uitest::Soon;

constexpr auto Type = GtTestType;

constexpr UINT Command = 40;

// A dialog that the keys never close is closed after a while, so that the
// check fails instead of waiting for good.
TForm* g_Stuck = nullptr;
void CloseStuck(HWND, UINT, UINT_PTR Id, DWORD) {
  KillTimer(nullptr, Id);
  if (g_Stuck) g_Stuck->SetModalResult(mrAbort);
}

class TypeAhead : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Own = Form->WindowProc;
    Form->WindowProc = [this](TMessage& M) {
      if (M.Msg == WM_COMMAND && LOWORD(M.WParam) == Command) {
        // A command may let the window repaint before it acts.
        if (PumpFirst) Application->ProcessMessages();
        Log.push_back(u"command");
        if (OnCommand) OnCommand();
        return;
      }
      Own(M);
    };
  }
  void TearDown() override {
    Form->WindowProc = Own;
    UiTest::TearDown();
  }
  // The focused control of a case, a custom control or a native edit box,
  // whose characters go to the log.
  TWinControl* AddControl(bool Native) {
    TWinControl* C;
    auto Note = [this](TObject*, WideChar& Ch) { Log.push_back(std::u16string(1, Ch)); };
    if (Native) {
      auto* E = new TEdit(Form.get());
      E->OnKeyPress = Note;
      C = E;
    } else {
      auto* R = new TRecorder(Form.get());
      R->OnKeyPress = Note;
      C = R;
    }
    C->SetParent(Form.get());
    C->SetBounds(10, 10, 150, 24);
    C->SetTabStop(true);
    GtTestActivate(Form->Handle());
    C->SetFocus();
    GtTestPump(10);
    EXPECT_EQ(GetFocus(), C->Handle());
    return C;
  }
  // The command opens a dialog with an edit box, which the key Closes ends
  // with Result (Activated runs as it first activates); the box's text is
  // then in InDialog, and Closed is set. One never closed by the keys is
  // closed after a while, and the check fails.
  void DialogOnCommand(WORD Closes, TModalResult Result, std::function<void(TEdit*)> Activated = nullptr) {
    InDialog.clear();
    Closed = false;
    OnCommand = [this, Closes, Result, Activated] {
      TForm Dialog(nullptr);
      Dialog.SetBounds(120, 120, 240, 120);
      auto* Box = new TEdit(&Dialog);
      Box->SetParent(&Dialog);
      Box->SetBounds(10, 10, 150, 24);
      Dialog.SetActiveControl(Box);
      Dialog.SetKeyPreview(true);
      if (Activated) Dialog.OnActivate = [&](TObject*) { Activated(Box); };
      Dialog.OnKeyDown = [&](TObject*, Word& Key, TShiftState) {
        if (Key == Closes) Dialog.SetModalResult(Result);
      };
      g_Stuck = &Dialog;
      const UINT_PTR Timer = SetTimer(nullptr, 0, 3000, CloseStuck);
      EXPECT_EQ(Dialog.ShowModal(), Result);
      KillTimer(nullptr, Timer);
      g_Stuck = nullptr;
      InDialog = Box->Text();
      Closed = true;
    };
  }
  std::u16string InDialog;
  bool Closed = false;
  TWndMethod Own;
  std::vector<std::u16string> Log;
  std::function<void()> OnCommand;
  bool PumpFirst = false;
};

// A loop of the program takes from the queue a message posted after keys
// were queued before those keys, unless its filter asks for the keys.
TEST_F(TypeAhead, APostedMessageIsTakenBeforeTheInputQueuedAheadOfIt) {
  auto* R = AddRecorder(20, 30, 100, 80);
  R->SetFocus();
  GtTestPump(10);
  const HWND RH = R->Handle();
  struct Case {
    const char* Name;
    UINT Min, Max;
    std::vector<UINT> Taken;
  };
  const Case Cases[] = {
      {"everything", 0, 0, {WM_USER + 7, WM_KEYDOWN, WM_CHAR, WM_KEYUP}},
      {"the keys only", WM_KEYFIRST, WM_KEYLAST, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Soon([RH] {
      Type(RH, {{'A', u'a'}});
      PostMessage(RH, WM_USER + 7, 0, 0);
    });
    std::vector<UINT> Taken;
    for (int Rounds = 0; Rounds < 400 && Taken.size() < C.Taken.size(); ++Rounds) {
      MSG M;
      if (!PeekMessage(&M, nullptr, C.Min, C.Max, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        continue;
      }
      if ((M.message >= WM_KEYFIRST && M.message <= WM_KEYLAST) || M.message == WM_USER + 7)
        Taken.push_back(M.message);
      else
        DispatchMessage(&M);
    }
    EXPECT_EQ(Taken, C.Taken);
    // What the filter left is still there for the next loop.
    GtTestPump(20);
    R->Messages.clear();
  }
}

// The menu posts its command as it closes; the keys typed after the choice,
// at once, come after the command, whatever control has the focus, and
// also when the command lets the window repaint before it acts.
TEST_F(TypeAhead, KeysTypedAfterAMenuChoiceComeAfterTheCommand) {
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, Command, u"&Negative");
  AppendMenuW(M, MF_STRING, Command + 1, u"&Print");
  for (int Case = 0; Case < 4; ++Case) {
    const bool Native = Case & 1;
    PumpFirst = Case & 2;
    SCOPED_TRACE(std::string(Native ? "edit box" : "custom control") + (PumpFirst ? ", repaint first" : ""));
    Log.clear();
    TWinControl* Control = AddControl(Native);
    const HWND F = Form->Handle();
    Soon([F] { Type(F, {{'N', u'n'}, {'A', u'a'}, {'B', u'b'}}); });
    EXPECT_NE(TrackPopupMenu(M, 0, 100, 100, 0, F, nullptr), 0);
    GtTestPumpUntil([&] { return Log.size() >= 3; }, 2000);
    GtTestPump(20);
    EXPECT_EQ(Log, (std::vector<std::u16string>{u"command", u"a", u"b"}));
    delete Control;
  }
  DestroyMenu(M);
}

// The window manager's close (its Alt+F4) typed just after a menu's choice,
// or while a command waits in the queue, comes after that command: Alt+F R
// and Alt+F4 typed at once closed the window before the Reopen ran, and the
// close asked to save the changes the Reopen was to drop. A question that
// command opens still blocks the window from it.
TEST_F(TypeAhead, ACloseTypedAfterACommandComesAfterIt) {
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, Command, u"&Reopen");
  AppendMenuW(M, MF_STRING, Command + 1, u"&Print");
  const HWND F = Form->Handle();
  auto Logged = Form->WindowProc;
  Form->WindowProc = [&](TMessage& Msg) {
    // Noted, and the window stays.
    if (Msg.Msg == WM_CLOSE) {
      Log.push_back(u"close");
      return;
    }
    Logged(Msg);
  };
  struct Case {
    const char* Name;
    bool Menu;
  };
  for (const Case& C : {Case{"a menu's choice", true}, Case{"a posted command", false}}) {
    SCOPED_TRACE(C.Name);
    Log.clear();
    TWinControl* Control = AddControl(false);
    if (C.Menu) {
      Soon([F] {
        Type(F, {{'R', u'r'}});
        GtTestCloseRequest(F);
      });
      EXPECT_NE(TrackPopupMenu(M, 0, 100, 100, 0, F, nullptr), 0);
    } else {
      PostMessage(F, WM_COMMAND, Command, 0);
      GtTestCloseRequest(F);
    }
    GtTestPumpUntil([&] { return Log.size() >= 2; }, 2000);
    GtTestPump(20);
    EXPECT_EQ(Log, (std::vector<std::u16string>{u"command", u"close"}));
    delete Control;
  }
  // A question the command opens blocks the window: the request, taken
  // from the queue while the question shows, is ignored, as the window
  // system ignores one for a window that a question blocks.
  Log.clear();
  OnCommand = [&] {
    TForm Question(nullptr);
    Question.SetBounds(120, 120, 240, 120);
    g_Stuck = &Question;
    const UINT_PTR Timer = SetTimer(nullptr, 0, 500, CloseStuck);
    EXPECT_EQ(Question.ShowModal(), mrAbort);
    KillTimer(nullptr, Timer);
    g_Stuck = nullptr;
    Log.push_back(u"answered");
  };
  PostMessage(F, WM_COMMAND, Command, 0);
  GtTestCloseRequest(F);
  GtTestPumpUntil([&] { return Log.size() >= 2; }, 5000);
  GtTestPump(20);
  EXPECT_EQ(Log, (std::vector<std::u16string>{u"command", u"answered"}));
  OnCommand = nullptr;
  // With nothing waiting the window hears the request at once.
  Log.clear();
  GtTestCloseRequest(F);
  EXPECT_EQ(Log, (std::vector<std::u16string>{u"close"}));
  Form->WindowProc = Logged;
  DestroyMenu(M);
}

// A key that comes to the application's own wait while a posted message
// waits there is handled after it.
TEST_F(TypeAhead, AKeyComingWhileAPostedMessageWaitsIsHandledAfterIt) {
  for (bool Native : {false, true}) {
    SCOPED_TRACE(Native ? "edit box" : "custom control");
    Log.clear();
    TWinControl* Control = AddControl(Native);
    const HWND F = Form->Handle(), C = Control->Handle();
    Soon([F, C] {
      PostMessage(F, WM_COMMAND, Command, 0);
      Type(C, {{'A', u'a'}});
    });
    GtTestPumpUntil([&] { return Log.size() >= 2; }, 2000);
    GtTestPump(20);
    EXPECT_EQ(Log, (std::vector<std::u16string>{u"command", u"a"}));
    if (Native) {
      EXPECT_EQ(static_cast<TEdit*>(Control)->Text(), u"a");
    }
    delete Control;
  }
}

// The command opens a dialog: the keys typed after the choice go into its
// edit box, Escape closes it, and the key after Escape reaches the control
// that had the focus before.
TEST_F(TypeAhead, KeysTypedAfterAMenuChoiceReachTheDialogTheCommandOpens) {
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, Command, u"&Save As...");
  DialogOnCommand(VK_ESCAPE, mrCancel);
  for (bool Native : {false, true}) {
    SCOPED_TRACE(Native ? "edit box" : "custom control");
    Log.clear();
    InDialog.clear();
    Closed = false;
    TWinControl* Control = AddControl(Native);
    const HWND F = Form->Handle();
    Soon([F] { Type(F, {{'S', u's'}, {'X', u'x'}, {'Y', u'y'}, {'Z', u'z'}, {VK_ESCAPE, 27}, {'Q', u'q'}}); });
    EXPECT_NE(TrackPopupMenu(M, 0, 100, 100, 0, F, nullptr), 0);
    GtTestPumpUntil([&] { return Closed && Log.size() >= 2; }, 3000);
    GtTestPump(20);
    EXPECT_TRUE(Closed);
    EXPECT_EQ(InDialog, u"xyz");
    EXPECT_EQ(Log, (std::vector<std::u16string>{u"command", u"q"}));
    EXPECT_EQ(GetFocus(), Control->Handle());
    delete Control;
  }
  DestroyMenu(M);
}

// A popup that opens in a dialog before the window system has activated it
// (the name box's completion list that the first key typed into Save As
// opens, a box's context menu) keeps the toolkit's focus where it was, in
// the window below, when the activation comes. The keys typed on were the
// dialog's all the same: they went to the control below, which the dialog
// blocks (the rest of a path typed into Save As reached the document, and
// its Return stepped to the next file).
TEST_F(TypeAhead, KeysAfterAPopupOpensInANewDialogStayInTheDialog) {
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, Command, u"&Save As...");
  // The box's context menu opens as the dialog starts, ahead of the window
  // system's activation of it.
  DialogOnCommand(VK_ESCAPE, mrCancel, [](TEdit* Box) {
    GtTestMouse(Box->Handle(), gmaPress, gmbRight, 5, 5);
    GtTestMouse(Box->Handle(), gmaRelease, gmbRight, 5, 5);
  });
  TWinControl* Control = AddControl(false);
  const HWND F = Form->Handle();
  Soon([F] { Type(F, {{'S', u's'}, {'X', u'x'}, {'Y', u'y'}, {VK_ESCAPE, 27}, {'Q', u'q'}}); });
  EXPECT_NE(TrackPopupMenu(M, 0, 100, 100, 0, F, nullptr), 0);
  GtTestPumpUntil([&] { return Closed && Log.size() >= 2; }, 4000);
  GtTestPump(20);
  EXPECT_TRUE(Closed);
  EXPECT_EQ(InDialog, u"xy");
  EXPECT_EQ(Log, (std::vector<std::u16string>{u"command", u"q"}));
  delete Control;
  DestroyMenu(M);
}

// A long name typed after the choice (a path typed while the program is
// busy) reaches the dialog's box whole: no key waiting its turn is dropped
// to make room for the next.
TEST_F(TypeAhead, ALongNameTypedAfterAMenuChoiceReachesTheDialogWhole) {
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, Command, u"&Open...");
  DialogOnCommand(VK_RETURN, mrOk);
  AddControl(true);
  std::u16string Name;
  std::vector<TGtTypedKey> Keys = {{'O', u'o'}};
  for (int i = 0; i < 100; ++i) {
    const WideChar C = static_cast<WideChar>(u'a' + i % 26);
    Name += C;
    Keys.push_back({static_cast<WORD>('A' + i % 26), C});
  }
  Keys.push_back({VK_RETURN, 13});
  const HWND F = Form->Handle();
  Soon([F, Keys] { Type(F, Keys); });
  EXPECT_NE(TrackPopupMenu(M, 0, 100, 100, 0, F, nullptr), 0);
  GtTestPumpUntil([&] { return Closed; }, 4000);
  EXPECT_TRUE(Closed);
  EXPECT_EQ(InDialog, Name);
  DestroyMenu(M);
}

// Keys typed while the program was stopped come in one tick: a capital
// letter typed after the menu choice of the same key reaches the dialog as
// typed, and not as the lower-case letter the menu took (the records of the
// two differ in nothing but their place in the queue).
TEST_F(TypeAhead, ALetterTypedAfterTheMenuChoiceOfItsKeyKeepsItsCase) {
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, Command, u"&Save As...");
  DialogOnCommand(VK_RETURN, mrOk);
  AddControl(true);
  const HWND F = Form->Handle();
  Soon([F] {
    Type(F, {{'S', u's'}, {'S', u'S', gmkShift}, {'S', u's'}, {'S', u'S', gmkShift}, {VK_RETURN, 13}});
  });
  EXPECT_NE(TrackPopupMenu(M, 0, 100, 100, 0, F, nullptr), 0);
  GtTestPumpUntil([&] { return Closed; }, 4000);
  EXPECT_TRUE(Closed);
  EXPECT_EQ(InDialog, u"SsS");
  DestroyMenu(M);
}

// A key's own handler is a command too: a key typed after it, that comes
// while the handler lets the window repaint, waits until the handler has
// opened the window it asks in, and answers there (Escape cancels the
// question); once the handler shows the progress of a long operation, a
// key that comes reaches the window at once (Escape stops the operation).
TEST_F(TypeAhead, KeysTypedAfterAKeysCommandWaitForItUnlessItShowsProgress) {
  struct Case {
    const char* Name;
    bool Progress;
    std::vector<std::u16string> Log;
  };
  const Case Cases[] = {
      {"a question", false, {u"command", u"asked: cancel"}},
      // The control that has the focus types Escape's character too.
      {"progress", true, {u"escape", u"\x1b", u"command: stopped"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Log.clear();
    TWinControl* Control = AddControl(false);
    const HWND CH = Control->Handle();
    bool Stopped = false;
    Form->SetKeyPreview(true);
    Form->OnKeyDown = [&](TObject*, Word& Key, TShiftState) {
      if (Key == VK_ESCAPE) {
        Log.push_back(u"escape");
        Stopped = true;
        return;
      }
      if (Key != VK_HOME) return;
      if (C.Progress) GtCommandTakesKeys();
      // Escape, typed at once after Home, comes while the handler pumps.
      Type(CH, {{VK_ESCAPE, 27}});
      Application->ProcessMessages();
      if (C.Progress) {
        Log.push_back(Stopped ? u"command: stopped" : u"command: ran on");
        return;
      }
      Log.push_back(u"command");
      TForm Question(nullptr);
      Question.SetBounds(120, 120, 240, 120);
      Question.SetKeyPreview(true);
      Question.OnKeyDown = [&](TObject*, Word& K, TShiftState) {
        if (K == VK_ESCAPE) Question.SetModalResult(mrCancel);
      };
      g_Stuck = &Question;
      const UINT_PTR Timer = SetTimer(nullptr, 0, 3000, CloseStuck);
      const Integer Answer = Question.ShowModal();
      KillTimer(nullptr, Timer);
      g_Stuck = nullptr;
      Log.push_back(Answer == mrCancel ? u"asked: cancel" : u"asked: no answer");
    };
    Type(CH, {{VK_HOME}});
    GtTestPumpUntil([&] { return Log.size() >= C.Log.size(); }, 4000);
    GtTestPump(20);
    EXPECT_EQ(Log, C.Log);
    Form->OnKeyDown = nullptr;
    Form->SetKeyPreview(false);
    delete Control;
  }
}

// The keys typed at once after the one that answers a question are for the
// window below it: the display hands them over in one batch, and the
// question, which has its answer but still runs, must not take them.
// Delete, Return and Ctrl+O typed at once deleted the picture and lost the
// Ctrl+O to the closing question.
TEST_F(TypeAhead, KeysTypedAfterTheAnswerToAQuestionReachTheWindowBelow) {
  TWinControl* Control = AddControl(false);
  Form->SetKeyPreview(true);
  Form->OnKeyDown = [&](TObject*, Word& Key, TShiftState Shift) {
    if (Key == 'O' && Shift.Contains(ssCtrl)) Log.push_back(u"form: ctrl+o");
    if (Key != VK_DELETE) return;
    TForm Question(nullptr);
    Question.SetBounds(120, 120, 240, 120);
    Question.SetKeyPreview(true);
    Question.OnKeyDown = [&](TObject*, Word& K, TShiftState S) {
      if (K == VK_RETURN) Question.SetModalResult(mrYes);
      if (K == 'O' && S.Contains(ssCtrl)) Log.push_back(u"question: ctrl+o");
    };
    g_Stuck = &Question;
    const UINT_PTR Timer = SetTimer(nullptr, 0, 3000, CloseStuck);
    const HWND QH = Question.Handle();
    // Both keys come in one go while the question runs.
    GtTestSoon([QH] { Type(QH, {{VK_RETURN, 13}, {'O', 0, gmkCtrl}}); });
    const Integer Answer = Question.ShowModal();
    KillTimer(nullptr, Timer);
    g_Stuck = nullptr;
    Log.push_back(Answer == mrYes ? u"asked: yes" : u"asked: no answer");
  };
  Type(Control->Handle(), {{VK_DELETE}});
  GtTestPumpUntil([&] { return Log.size() >= 2; }, 5000);
  GtTestPump(20);
  EXPECT_EQ(Log, (std::vector<std::u16string>{u"asked: yes", u"form: ctrl+o"}));
  Form->OnKeyDown = nullptr;
  Form->SetKeyPreview(false);
  delete Control;
}

// A key handed back from the queue brings its characters with it: a menu
// that its handler opens reads only the keys typed after it. Alt+F typed
// while a command still ran once opened the File menu, which then read the
// key's own "f" from the queue and chose Recent Files.
TEST_F(TypeAhead, AMenuThatAKeyTypedAheadOpensTakesOnlyTheKeysAfterIt) {
  HMENU M = CreatePopupMenu();
  AppendMenuW(M, MF_STRING, Command + 1, u"&Mirror");
  AppendMenuW(M, MF_STRING, Command + 2, u"&Other");
  TWinControl* Control = AddControl(false);
  const HWND F = Form->Handle(), CH = Control->Handle();
  Form->SetKeyPreview(true);
  Form->OnKeyDown = [&](TObject*, Word& Key, TShiftState) {
    if (Key != 'M') return;
    Key = 0;
    // A menu no key closes is closed after a while: the check then fails.
    const UINT_PTR Timer = SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR Id, DWORD) {
      KillTimer(nullptr, Id);
      PostMessage(nullptr, WM_CANCELMODE, 0, 0);
    });
    const BOOL Chosen = TrackPopupMenu(M, TPM_RETURNCMD, 100, 100, 0, F, nullptr);
    KillTimer(nullptr, Timer);
    Log.push_back(Chosen == Command + 1 ? u"mirror" : Chosen == Command + 2 ? u"other" : u"nothing chosen");
  };
  // Both keys come while a posted command runs: they are handed back after
  // it, the first one opening the menu.
  OnCommand = [CH] { Type(CH, {{'M', u'm'}, {'O', u'o'}}); };
  Soon([F] { PostMessage(F, WM_COMMAND, Command, 0); });
  GtTestPumpUntil([&] { return Log.size() >= 2; }, 5000);
  GtTestPump(20);
  EXPECT_EQ(Log, (std::vector<std::u16string>{u"command", u"other"}));
  OnCommand = nullptr;
  Form->OnKeyDown = nullptr;
  Form->SetKeyPreview(false);
  delete Control;
  DestroyMenu(M);
}

// A command that shows its progress takes Escape typed from then on, so that
// Escape stops it; every other key (a shortcut, a function key, Alt and a
// letter, Alt alone or F10 opening the menu bar, a letter, Return) waits
// until the command is done, with the keys typed after it, and then does
// what it does when typed after the command, as in the platform's one queue
// of input. Alt+F typed during a long command opened the File menu inside
// it, and the command chosen there ran and ended before the first one had;
// a Return typed after Save As was the document's Next File while the copy
// Save As opens still loaded. A key that comes while a command runs inside
// the one that took the keys (a posted message's handler that lets the
// window repaint) waits for the outer one too.
TEST_F(TypeAhead, EveryKeyButEscapeWaitsForTheCommandThatTookTheKeys) {
  struct Case {
    const char* Name;
    std::vector<TGtTypedKey> Keys;
    bool AtOnce;      // reaches the windows while the command runs
    bool EditBoxToo;  // the keys do something in an edit box too
    bool Inner;       // typed while a command inside the one that took the keys runs
  };
  const Case Cases[] = {
      {"a shortcut", {{'M', 0, gmkCtrl}}, false, true, false},
      {"a function key", {{VK_F5}}, false, true, false},
      {"Alt and a letter", {{'F', u'f', gmkAlt}}, false, true, false},
      {"Alt alone", {{VK_MENU, 0, gmkAlt}}, false, false, false},
      {"F10", {{VK_F10}}, false, false, false},
      {"Escape", {{VK_ESCAPE, 27}}, true, true, false},
      {"a letter", {{'M', u'm'}}, false, true, false},
      {"Return", {{VK_RETURN, 13}}, false, true, false},
      // Escape after a key that waits is for what that key starts.
      {"a shortcut, then Escape", {{'M', 0, gmkCtrl}, {VK_ESCAPE, 27}}, false, true, false},
      {"a letter, while a command inside it runs", {{'M', u'm'}}, false, true, true},
      {"Alt and a letter, while a command inside it runs", {{'F', u'f', gmkAlt}}, false, true, true},
      {"Escape, while a command inside it runs", {{VK_ESCAPE, 27}}, true, true, true},
  };
  const TWndMethod Commands = Form->WindowProc;
  constexpr UINT Inner = WM_USER + 9;
  std::function<void()> OnInner;
  Form->WindowProc = [&](TMessage& M) {
    if (M.Msg == WM_SYSCOMMAND && (M.WParam & 0xFFF0) == SC_KEYMENU) {
      Log.push_back(M.LParam ? u"menu bar " + std::u16string(1, static_cast<char16_t>(M.LParam)) : u"menu bar");
      return;
    }
    if (M.Msg == Inner) {
      if (OnInner) OnInner();
      return;
    }
    Commands(M);
  };
  Form->SetKeyPreview(true);
  Form->OnKeyDown = [&](TObject*, Word& Key, TShiftState) {
    if (Key == VK_ESCAPE) Log.push_back(u"escape");
    if (Key == VK_F5) Log.push_back(u"f5");
    if (Key == VK_RETURN) Log.push_back(u"return");
    if (Key != 'M') return;
    Key = 0;
    Log.push_back(u"mirror");
  };
  for (bool Native : {false, true}) {
    for (const Case& C : Cases) {
      if (Native && !C.EditBoxToo) continue;
      SCOPED_TRACE(std::string(C.Name) + (Native ? ", edit box" : ", custom control"));
      // What the keys do when typed with no command running.
      Log.clear();
      TWinControl* Control = AddControl(Native);
      const HWND F = Form->Handle(), CH = Control->Handle();
      Type(CH, C.Keys);
      GtTestPump(20);
      const std::vector<std::u16string> Typed = Log;
      ASSERT_FALSE(Typed.empty());
      delete Control;
      Log.clear();
      Control = AddControl(Native);
      // The keys come while the command (or one inside it) lets the window
      // repaint, after the command showed its progress.
      OnInner = [&, CH = Control->Handle()] {
        Type(CH, C.Keys);
        Application->ProcessMessages();
      };
      OnCommand = [&, F, CH = Control->Handle()] {
        GtCommandTakesKeys();
        if (C.Inner)
          PostMessage(F, Inner, 0, 0);
        else
          Type(CH, C.Keys);
        Application->ProcessMessages();
        Application->ProcessMessages();
        Log.push_back(u"ends");
      };
      std::vector<std::u16string> Want = {u"command"};
      if (!C.AtOnce) Want.push_back(u"ends");
      Want.insert(Want.end(), Typed.begin(), Typed.end());
      if (C.AtOnce) Want.push_back(u"ends");
      PostMessage(F, WM_COMMAND, Command, 0);
      GtTestPumpUntil([&] { return Log.size() >= Want.size(); }, 5000);
      GtTestPump(20);
      EXPECT_EQ(Log, Want);
      OnCommand = nullptr;
      OnInner = nullptr;
      delete Control;
    }
  }
  Form->OnKeyDown = nullptr;
  Form->SetKeyPreview(false);
  Form->WindowProc = Commands;
}

}  // namespace
}  // namespace test_typeahead
