// The verbs of the shell controls: the keys of the list and the tree as
// tables, the extra mouse buttons, the clipboard's files, deleting into the
// trash, renaming in place, and what each operation reports.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "platform/shell/shellopen.h"
#include "platform/shell/shellverbs.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/menus/menus.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/wait.h"

namespace shellcommands_tests {

using namespace shelllist_fixture;

struct TReport {
  Cardinal Ops;
  std::vector<std::string> Files;
  std::string Destination;
};

class ShellCommands : public TShellListTest {
 protected:
  std::vector<std::string> Opened;
  std::vector<TReport> Reports;
  void SetUp() override {
    TShellListTest::SetUp();
    GtSetShellOpenHook([this](const WideString& Path) {
      Opened.push_back(N(Path));
      return true;
    });
    // Moves to the trash are confirmed, deleting for good is not.
    GtSetMessageBoxHook([](const WideString& Text, const WideString&, UINT Type) {
      if (N(Text).find("permanently") != std::string::npos) return Integer(IDNO);
      return (Type & 0xF) == MB_YESNO || (Type & 0xF) == MB_YESNOCANCEL ? Integer(IDYES) : Integer(IDOK);
    });
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
  }
  void TearDown() override {
    GtSetShellOpenHook(nullptr);
    GtSetMessageBoxHook(nullptr);
    TShellListTest::TearDown();
  }
  TOnOperation Recorder() {
    return [this](TObject*, TNsShellOperations Ops, TStringList* Files, const WideString& Destination) {
      TReport r{Ops, {}, N(Destination)};
      for (Integer i = 0; i < Files->Count(); ++i) r.Files.push_back(N(Files->Strings(i)));
      Reports.push_back(r);
    };
  }
  TNsShellList* Show(const std::string& Folder) {
    TNsShellList* list = MakeList();
    list->SetPath(T.WPath(Folder));
    list->OnOperation = Recorder();
    GtTestActivate(Form->Handle());
    list->SetFocus();
    GtTestPump(30);
    return list;
  }
  static void Key(TWinControl* C, WORD VK, Cardinal Mods = 0, WideChar Text = 0) {
    GtTestKey(C->Handle(), true, VK, Mods, Text);
    GtTestKey(C->Handle(), false, VK, Mods, Text);
    GtTestPump(20);
  }
  static void Select(TNsShellList* List, std::initializer_list<const char*> Names) {
    List->ClearSelection();
    for (Integer i = 0; i < List->Items()->Count(); ++i)
      for (const char* n : Names)
        if (N(List->Items()->Item(i)->Caption()) == n) List->Items()->Item(i)->SetSelected(true);
  }
};

TEST_F(ShellCommands, TheListsKeys) {
  T.Dir("f");
  T.Dir("f/sub");
  T.Dir("f/x.ZIP");
  T.File("f/a.jpg");
  T.Link(T.Path("f/sub"), "f/to-sub");
  TNsShellList* list = Show("f");
  list->SetShowParentFolder(true);
  struct TRow {
    const char* Select;
    WORD Key;
    Cardinal Mods;
    std::string PathAfter;  // relative to the scratch folder
    std::vector<std::string> Opened;
  };
  const std::vector<TRow> rows = {
      {" .. ", VK_RETURN, gmkAlt, "f/", {}},                    // answered, nothing done
      {" .. ", VK_RETURN, 0, "", {}},                           // up
      {"to-sub", VK_RETURN, 0, "f/to-sub/", {}},                // a link to a folder opens as one
      {"x.ZIP", VK_RETURN, 0, "f/", {T.Path("f/x.ZIP")}},       // the default application
      {"a.jpg", VK_RETURN, 0, "f/", {T.Path("f/a.jpg")}},
  };
  for (const TRow& r : rows) {
    list->SetPath(T.WPath("f"));
    Opened.clear();
    Select(list, {r.Select});
    Key(list, r.Key, r.Mods);
    EXPECT_EQ(N(list->Path()), T.Root() + "/" + r.PathAfter) << r.Select << " " << r.Mods;
    EXPECT_EQ(Opened, r.Opened) << r.Select;
  }
  // Backspace goes up while the link allows it, and is consumed either way.
  TNsShellLink link(nullptr);
  list->SetShellLink(&link);
  list->SetPath(T.WPath("f/sub"));
  link.AllowUp = false;
  Key(list, VK_BACK, 0, 8);
  EXPECT_EQ(N(list->Path()), T.Path("f/sub/"));
  link.AllowUp = true;
  Key(list, VK_BACK, 0, 8);
  EXPECT_EQ(N(list->Path()), T.Path("f/"));
  // The extra mouse buttons step through the history.
  GtTestClick(list->Handle(), gmbX1, 50, 120);
  GtTestPump(30);
  EXPECT_EQ(N(list->Path()), T.Path("f/sub/"));
  GtTestClick(list->Handle(), gmbX2, 50, 120);
  GtTestPump(30);
  EXPECT_EQ(N(list->Path()), T.Path("f/"));
  // F5 refreshes the list, then the linked controls.
  TNsShellList* other = MakeList();
  other->SetShellLink(&link);
  std::vector<std::string> refreshed;
  list->OnBeforeFullRefresh = [&](TObject*) { refreshed.push_back("list"); };
  other->OnBeforeFullRefresh = [&](TObject*) { refreshed.push_back("other"); };
  list->SetFocus();
  Key(list, VK_F5);
  EXPECT_EQ(refreshed, (std::vector<std::string>{"list", "other"}));
}

TEST_F(ShellCommands, CopyCutAndPasteReportOnce) {
  T.Dir("from");
  T.Dir("to");
  T.File("from/a.jpg", "aaa");
  T.File("from/b.jpg", "bbb");
  TNsShellList* source = Show("from");
  Select(source, {"a.jpg", "b.jpg"});
  Key(source, 'C', gmkCtrl);
  bool cut = true;
  EXPECT_EQ(GtClipboardFiles(&cut), (std::vector<std::string>{T.Path("from/a.jpg"), T.Path("from/b.jpg")}));
  EXPECT_FALSE(cut);
  EXPECT_EQ(source->Navigator()->MultiObjects()->Count(), 0);

  TNsShellList* target = Show("to");
  Key(target, 'V', gmkCtrl);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Ops, Cardinal(sopCopy | sopPaste | sopAdd));
  EXPECT_EQ(Reports[0].Files, (std::vector<std::string>{T.Path("from/a.jpg"), T.Path("from/b.jpg")}));
  EXPECT_EQ(Reports[0].Destination, T.Path("to/"));
  EXPECT_EQ(shellfixture::Sh("cat '" + T.Path("to/b.jpg") + "'"), "bbb");

  // Cut, then paste into another folder: moved, reported once.
  T.Dir("again");
  source->SetFocus();
  Select(source, {"a.jpg"});
  Key(source, 'X', gmkCtrl);
  EXPECT_TRUE(source->Items()->Item(0)->Cut());
  GtClipboardFiles(&cut);
  EXPECT_TRUE(cut);
  Reports.clear();
  target->SetPath(T.WPath("again"));
  target->SetFocus();
  Key(target, 'V', gmkCtrl);
  GtTestPump(200);
  std::vector<TReport> pastes;
  for (const TReport& r : Reports)
    if (r.Ops & sopPaste) pastes.push_back(r);
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_EQ(pastes[0].Ops, Cardinal(sopMove | sopPaste | sopAdd));
  EXPECT_TRUE(PathExists(T.WPath("again/a.jpg")));
  EXPECT_FALSE(PathExists(T.WPath("from/a.jpg")));
  // The list it was cut from reports it gone, once.
  auto cutReports = [&] {
    Integer n = 0;
    for (const TReport& r : Reports)
      if (r.Ops == Cardinal(sopCut | sopRemove) && r.Files == std::vector<std::string>{T.Path("from/a.jpg")}) ++n;
    return n;
  };
  // The list learns it from the folder's change, which a busy machine, and
  // the notifier's hold after a slow read, can bring seconds later.
  ASSERT_TRUE(GtTestPumpUntil([&] { return cutReports() == 1; }, gt_test::kWaitMs));
  GtTestPump(400);
  EXPECT_EQ(cutReports(), 1);
  // The clipboard forgets moved files: a second paste has nothing to report.
  Reports.clear();
  Key(target, 'V', gmkCtrl);
  EXPECT_TRUE(Reports.empty());

  // A read-only list pastes and deletes nothing.
  GtSetClipboardFiles({T.Path("from/b.jpg")}, false);
  target->SetReadOnly(true);
  Key(target, 'V', gmkCtrl);
  Select(target, {"a.jpg"});
  Key(target, VK_DELETE);
  EXPECT_TRUE(Reports.empty());
  EXPECT_TRUE(PathExists(T.WPath("again/a.jpg")));
  EXPECT_FALSE(PathExists(T.WPath("again/b.jpg")));
}

TEST_F(ShellCommands, ADeleteReportsAndRemovesOnlyWhatWentToTheTrash) {
  T.Dir("f");
  T.File("f/goes.jpg");
  // A name the trash cannot take: its information file would be too long.
  const std::string longName(250, 'n');
  T.File("f/" + longName);
  TNsShellList* list = Show("f");
  Select(list, {"goes.jpg", longName.c_str()});
  list->SetAutomaticRefresh(false);
  Key(list, VK_DELETE);
  EXPECT_FALSE(PathExists(T.WPath("f/goes.jpg")));
  ASSERT_TRUE(PathExists(T.WPath("f/" + longName)));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Ops, Cardinal(sopDelete | sopRemove));
  EXPECT_EQ(Reports[0].Files, (std::vector<std::string>{T.Path("f/goes.jpg")}));
  EXPECT_EQ(Captions(list), (std::vector<std::string>{longName}));
  // In the trash of the test's own data folder.
  EXPECT_TRUE(PathExists(T.WPath("Trash/files/goes.jpg")));
}

TEST_F(ShellCommands, RenamingInPlace) {
  T.Dir("f");
  T.File("f/old.jpg");
  T.File("f/zz.jpg");
  TNsShellLink link(nullptr);
  TNsShellList* list = Show("f");
  list->SetShellLink(&link);
  TNsShellList* other = MakeList();
  other->SetPath(T.WPath("f"));
  other->SetShellLink(&link);
  Select(list, {"old.jpg"});
  list->SetFocus();
  GtTestPump(50);
  Key(list, VK_F2);
  ASSERT_TRUE(list->IsEditing());
  for (char c : std::string("new")) Key(list, WORD(c - 'a' + 'A'), 0, WideChar(c));
  // The label's edit box keeps the arrow keys: they neither move to the
  // next file nor end the edit, so nothing is renamed before Enter.
  for (WORD k : {VK_DOWN, VK_UP, VK_NEXT}) Key(list, k);
  EXPECT_TRUE(list->IsEditing());
  EXPECT_TRUE(PathExists(T.WPath("f/old.jpg")));
  EXPECT_TRUE(Reports.empty());
  Key(list, VK_RETURN);
  EXPECT_FALSE(list->IsEditing());
  EXPECT_TRUE(PathExists(T.WPath("f/new")));
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"new", "zz.jpg"}));
  EXPECT_EQ(N(list->GetItemPathByIndex(0)), T.Path("f/new"));
  EXPECT_TRUE(list->Items()->Item(0)->Selected());
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Ops, Cardinal(sopRename));
  EXPECT_EQ(Reports[0].Files, (std::vector<std::string>{T.Path("f/old.jpg")}));
  EXPECT_EQ(Reports[0].Destination, T.Path("f/new"));
  // The linked list follows.
  EXPECT_EQ(Captions(other), (std::vector<std::string>{"new", "zz.jpg"}));
}

TEST_F(ShellCommands, TheNavigatorsVerbs) {
  T.Dir("f");
  T.File("f/a.jpg");
  T.File("f/b.jpg");
  TShellNavigator nav(nullptr);
  nav.SetLoaded();
  nav.SetFolder(T.WPath("f"));
  nav.SetObjectName(u"a.jpg");
  EXPECT_TRUE(nav.ExecuteVerb(u""));
  EXPECT_EQ(Opened, (std::vector<std::string>{T.Path("f/a.jpg")}));
  // Refused by the handler: nothing runs.
  std::vector<std::string> asked;
  nav.OnContextMenuSelect = [&](const WideString& Verb, bool& Execute) {
    asked.push_back(N(Verb));
    Execute = Verb != u"copy";
  };
  EXPECT_FALSE(nav.ExecuteVerb(u"copy"));
  EXPECT_TRUE(GtClipboardFiles().empty());
  // Rename goes to the control when it takes it.
  Integer renames = 0;
  nav.OnRename = [&](TObject*) { ++renames; };
  EXPECT_TRUE(nav.ExecuteVerb(u"rename"));
  EXPECT_EQ(renames, 1);
  // Several objects at once; MultiObjects is empty afterwards.
  auto* multi = new TStringList();
  multi->Add(u"a.jpg");
  multi->Add(u"b.jpg");
  nav.SetMultiObjects(multi);
  EXPECT_TRUE(nav.ExecuteVerb(u"cut"));
  EXPECT_EQ(nav.MultiObjects()->Count(), 0);
  bool cut = false;
  EXPECT_EQ(GtClipboardFiles(&cut), (std::vector<std::string>{T.Path("f/a.jpg"), T.Path("f/b.jpg")}));
  EXPECT_TRUE(cut);
  EXPECT_EQ(asked, (std::vector<std::string>{"copy", "rename", "cut"}));
  // A verb's name and help text, and the default first in bold.
  std::unique_ptr<TGtContextMenu> menu = nav.GetContextMenu();
  ASSERT_TRUE(menu);
  HMENU h = CreatePopupMenu();
  const HRESULT used = menu->QueryContextMenu(h, 0, 1, 255, CMF_EXPLORE | CMF_CANRENAME);
  EXPECT_EQ(GetMenuItemCount(h), Integer(used));
  EXPECT_EQ(GetMenuDefaultItem(h, FALSE, 0), 1u);
  WideString verb, help;
  EXPECT_EQ(menu->GetCommandString(0, GCS_VERBW, verb), S_OK);
  EXPECT_EQ(verb, u"open");
  EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTW, help), S_OK);
  EXPECT_FALSE(help.empty());
  DestroyMenu(h);
  // Properties: a small box of our own.
  WideString shown;
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    shown = Text;
    return IDOK;
  });
  nav.OnContextMenuSelect = nullptr;
  nav.SetObjectName(u"b.jpg");
  EXPECT_TRUE(nav.ExecuteVerb(u"properties"));
  EXPECT_NE(N(shown).find("Name: b.jpg"), std::string::npos) << N(shown);
}

// The application's menu merged into the context menu keeps its submenus:
// an item with items of its own opens them, and choosing one runs its click
// and no verb.
TEST_F(ShellCommands, TheMergedMenuEntersTheApplicationsSubmenus) {
  T.Dir("f");
  T.File("f/a.jpg");
  TShellNavigator nav(nullptr);
  nav.SetLoaded();
  nav.SetFolder(T.WPath("f"));
  nav.SetObjectName(u"a.jpg");
  TPopupMenu app(Form.get());
  auto* first = new TMenuItem(&app);
  first->SetCaption(u"&Alpha");
  auto* sort = new TMenuItem(&app);
  sort->SetCaption(u"&Sort");
  auto* byName = new TMenuItem(&app);
  byName->SetCaption(u"By &name");
  auto* bySize = new TMenuItem(&app);
  bySize->SetCaption(u"By &size");
  sort->Add(byName);
  sort->Add(bySize);
  app.Items()->Add(first);
  app.Items()->Add(sort);
  std::vector<std::string> clicked;
  for (TMenuItem* it : {first, sort, byName, bySize})
    it->OnClick = [&clicked, it](TObject*) { clicked.push_back(N(it->Caption())); };
  static HWND keysTo;
  static std::vector<std::string> subCaptions;
  keysTo = Form->Handle();
  subCaptions.clear();
  // Once the menu shows: note the submenu's entries, then Down to "Sort",
  // Right into it, Down to "By size" and Enter.
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR Id, DWORD) {
    if (!GtTrackedMenu()) return;
    KillTimer(nullptr, Id);
    if (HMENU sub = GetSubMenu(GtTrackedMenu(), 1))
      for (Integer i = 0; i < GetMenuItemCount(sub); ++i) {
        WideChar text[64] = {};
        GetMenuStringW(sub, UINT(i), text, 64, MF_BYPOSITION);
        subCaptions.push_back(N(WideString(text)));
      }
    for (WORD k : {WORD(VK_DOWN), WORD(VK_DOWN), WORD(VK_RIGHT), WORD(VK_DOWN), WORD(VK_RETURN)}) {
      GtTestKey(keysTo, true, k, 0);
      GtTestKey(keysTo, false, k, 0);
    }
  });
  WideString verb;
  nav.ShowContextMenu(TPoint(100, 100), &app, verb);
  EXPECT_EQ(subCaptions, (std::vector<std::string>{"By &name", "By &size"}));
  EXPECT_EQ(clicked, (std::vector<std::string>{"By &size"}));
  EXPECT_TRUE(verb.empty());
  EXPECT_TRUE(Opened.empty()) << "no verb ran";
}

class ShellTreeCommands : public ShellCommands {
 protected:
  TNsShellTree* Tree(const std::string& Folder) {
    auto* tree = new TNsShellTree(Form.get());
    tree->SetBounds(0, 0, 300, 320);
    tree->SetParent(Form.get());
    tree->SetRootedAtFileSystemFolder(T.WPath(Folder));
    tree->OnOperation = Recorder();
    GtTestActivate(Form->Handle());
    tree->SetFocus();
    GtTestPump(30);
    return tree;
  }
};

TEST_F(ShellTreeCommands, TheTreesKeysAndButtons) {
  for (const char* d : {"r", "r/a", "r/b", "r/c"}) T.Dir(d);
  TNsShellTree* tree = Tree("r");
  for (const char* d : {"r/a", "r/b", "r/c"}) tree->SetSelectedFolder(T.WPath(d));
  GtTestClick(tree->Handle(), gmbX1, 5, 5);
  GtTestPump(30);
  EXPECT_EQ(N(tree->SelectedFolder()), T.Path("r/b"));
  GtTestClick(tree->Handle(), gmbX2, 5, 5);
  GtTestPump(30);
  EXPECT_EQ(N(tree->SelectedFolder()), T.Path("r/c"));
  // Other keys hold a linked list back longer.
  Key(tree, VK_UP);
  EXPECT_EQ(tree->ChangeDelay(), 100);
  TNsShellLink link(nullptr);
  tree->SetShellLink(&link);
  Key(tree, VK_UP);
  EXPECT_EQ(tree->ChangeDelay(), 600);
}

TEST_F(ShellTreeCommands, ArrowKeysWhileRenamingNeitherMoveNorRename) {
  for (const char* d : {"r", "r/a", "r/b"}) T.Dir(d);
  TNsShellTree* tree = Tree("r");
  tree->SetSelectedFolder(T.WPath("r/a"));
  GtTestPump(30);
  Key(tree, VK_F2);
  ASSERT_TRUE(tree->IsEditing());
  Key(tree, 'X', 0, u'x');
  for (WORD k : {VK_DOWN, VK_UP, VK_NEXT, VK_PRIOR}) Key(tree, k);
  EXPECT_TRUE(tree->IsEditing());
  EXPECT_TRUE(DirectoryExists(T.WPath("r/a")));
  EXPECT_TRUE(Reports.empty());
  Key(tree, VK_ESCAPE);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_TRUE(DirectoryExists(T.WPath("r/a")));
  EXPECT_FALSE(DirectoryExists(T.WPath("r/x")));
}

TEST_F(ShellTreeCommands, PasteIntoTheSelectedFolderReportsOnce) {
  for (const char* d : {"r", "r/into", "src"}) T.Dir(d);
  T.File("src/a.jpg");
  TNsShellTree* tree = Tree("r");
  tree->SetSelectedFolder(T.WPath("r/into"));
  GtTestPump(20);
  // Nothing on the clipboard: nothing to report.
  Key(tree, 'V', gmkCtrl, 22);
  EXPECT_TRUE(Reports.empty());
  GtSetClipboardFiles({T.Path("src/a.jpg")}, false);
  Key(tree, 'V', gmkCtrl, 22);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Ops, 0x121u);
  EXPECT_EQ(Reports[0].Files, (std::vector<std::string>{T.Path("src/a.jpg")}));
  EXPECT_EQ(Reports[0].Destination, T.Path("r/into"));
  EXPECT_TRUE(PathExists(T.WPath("r/into/a.jpg")));
  // A read-only tree pastes nothing.
  tree->SetReadOnly(true);
  Key(tree, 'V', gmkCtrl, 22);
  EXPECT_EQ(Reports.size(), 1u);
}

}  // namespace shellcommands_tests
