// The shell folder tree: lazy expansion, rooting, selection by path,
// refresh, history, and what change notifications do to its nodes.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_tree.h"
#include "platform/shell/shchangenotify.h"
#include "platform/shell/shellopen.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/wait.h"

namespace shelltree_tests {

using namespace shelllist_fixture;

class ShellTree : public TShellListTest {
 protected:
  TNsShellTree* MakeTree() {
    auto* tree = new TNsShellTree(Form.get());
    tree->SetBounds(0, 0, 300, 320);
    tree->SetParent(Form.get());
    return tree;
  }
  TNsShellTree* RootedTree(const std::string& Folder) {
    TNsShellTree* tree = MakeTree();
    tree->SetRootedAtFileSystemFolder(T.WPath(Folder));
    return tree;
  }
  static std::vector<std::string> Children(TNsShellTreeNode* Node) {
    std::vector<std::string> out;
    for (Integer i = 0; Node && i < Node->Count(); ++i) out.push_back(N(Node->ChildAt(i)->Text()));
    return out;
  }
  static TNsShellTreeNode* Child(TNsShellTreeNode* Node, const std::string& Name) {
    for (Integer i = 0; Node && i < Node->Count(); ++i)
      if (N(Node->ChildAt(i)->Text()) == Name) return Node->ChildAt(i);
    return nullptr;
  }
  // Hands the tree's notifier one event, as the change notification does.
  static void Notify(TNsShellTree* Tree, LONG Code, const WideString& Path1, const WideString& Path2 = {}) {
    TGtNotifyPidls pidls;
    pidls.Pidl[0] = GtPathToPidl(Path1);
    pidls.Pidl[1] = Path2.empty() ? nullptr : GtPathToPidl(Path2);
    SendMessage(Tree->Notifier()->Handle(), ShellNotifyMessage, reinterpret_cast<WPARAM>(&pidls), LPARAM(Code));
    CoTaskMemFree(pidls.Pidl[0]);
    CoTaskMemFree(pidls.Pidl[1]);
  }
};

TEST_F(ShellTree, ADesktopRootedTreeLoadsAsItExpands) {
  T.Dir("a");
  T.Dir("a/b");
  T.Dir("a/b/c");
  T.File("a/b/c/photo.jpg");
  TNsShellTree* tree = MakeTree();
  EXPECT_EQ(tree->Width(), 300);
  EXPECT_EQ(tree->ChangeDelay(), 100);
  EXPECT_EQ(tree->Options(), 0x0003);
  TNsShellTreeNode* root = tree->GetRootNode();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->AbsolutePidl, DesktopPidl());
  EXPECT_TRUE(root->Expanded());
  TNsShellTreeNode* computer = nullptr;
  for (Integer i = 0; i < root->Count(); ++i)
    if (FindSpecialFolder(root->ChildAt(i)->AbsolutePidl) == SF_DRIVES) computer = root->ChildAt(i);
  ASSERT_TRUE(computer);
  // One level only: Computer holds nothing until it opens; its button comes
  // when it first shows.
  ASSERT_TRUE(GtTestPumpUntil([&] { return computer->ImageIndex() >= 0; }, gt_test::kWaitMs));
  EXPECT_EQ(computer->Count(), 0);
  EXPECT_TRUE(computer->HasChildren());

  // An empty selection means Computer.
  tree->SetSelectedFolder(u"");
  EXPECT_EQ(tree->GetSelectedShellNode(), computer);
  EXPECT_EQ(tree->SpecialFolder(), SF_DRIVES);

  // A path opens every folder on its way.
  tree->SetSelectedFolder(T.WPath("a/b/c"));
  TNsShellTreeNode* c = tree->GetSelectedShellNode();
  ASSERT_TRUE(c);
  EXPECT_EQ(N(tree->SelectedFolder()), T.Path("a/b/c"));
  for (TNsShellTreeNode* up = c->ParentNode(); up; up = up->ParentNode()) EXPECT_TRUE(up->Expanded()) << N(up->Text());
  // A folder of files only has no button, unless files show.
  EXPECT_FALSE(c->HasChildren());
  tree->SetOption(TNsShellTree::toShowFiles, true);
  tree->SetSelectedFolder(T.WPath("a/b/c"));
  c = tree->GetSelectedShellNode();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->HasChildren());
  c->Expand(false);
  EXPECT_EQ(Children(c), (std::vector<std::string>{"photo.jpg"}));
  EXPECT_EQ(N(tree->Version()), "TNsShellTree V6.4.0.500");
}

TEST_F(ShellTree, RootingAtAFileFails) {
  T.File("file.txt");
  TNsShellTree* tree = MakeTree();
  try {
    tree->SetRootedAtFileSystemFolder(T.WPath("file.txt"));
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(N(E.Message()), "TNsShellTree cannot be rooted at a file. File path: " + T.Path("file.txt"));
  }
  tree->SetRootedAtFileSystemFolder(T.WPath(""));
  EXPECT_EQ(tree->RootedAt(), SF_FILESYSTEMFOLDER);
  EXPECT_EQ(N(tree->GetNodePath(tree->GetRootNode())), T.Root());
  tree->OnCreateNodeClass = [](TCustomTreeView*, TTreeNodeClass& Class) {
    Class = [](TTreeNodes* Owner) { return new TTreeNode(Owner); };
  };
  try {
    tree->SetRootedAt(SF_DESKTOP);
    FAIL() << "no exception";
  } catch (const EInvalidArgument& E) {
    EXPECT_EQ(N(E.Message()),
              "Internal Error: TNsShellTree.OnCreateNodeClass.ItemClass must inherit from TNsShellTreeNode.");
  }
}

TEST_F(ShellTree, ARefreshKeepsANodeAddedByAPathLookup) {
  T.Dir("r");
  T.Dir("r/old");
  TNsShellTree* tree = RootedTree("r");
  EXPECT_EQ(Children(tree->GetRootNode()), (std::vector<std::string>{"old"}));
  // Made after the root was read: selecting it adds it, kept.
  T.Dir("r/new");
  tree->SetSelectedFolder(T.WPath("r/new"));
  TNsShellTreeNode* added = tree->GetSelectedShellNode();
  ASSERT_TRUE(added);
  EXPECT_EQ(N(added->Text()), "new");
  EXPECT_TRUE(added->IsKept());
  // Gone from the enumeration, it stays through a refresh; the others follow the disk.
  rmdir(T.Path("r/new").c_str());
  rmdir(T.Path("r/old").c_str());
  tree->SetAutomaticRefresh(false);
  tree->RefreshFolders();
  EXPECT_EQ(Children(tree->GetRootNode()), (std::vector<std::string>{"new"}));
}

TEST_F(ShellTree, AltLeftStepsBackWithoutAddingAnEntry) {
  for (const char* d : {"r", "r/one", "r/two", "r/three"}) T.Dir(d);
  TNsShellTree* tree = RootedTree("r");
  for (const char* d : {"r/one", "r/two", "r/three"}) tree->SetSelectedFolder(T.WPath(d));
  GtTestPump(50);
  const Integer entries = tree->History()->Count();
  tree->SetFocus();
  GtTestKey(tree->Handle(), true, VK_LEFT, gmkAlt);
  GtTestKey(tree->Handle(), false, VK_LEFT, gmkAlt);
  GtTestPump(50);
  EXPECT_EQ(N(tree->SelectedFolder()), T.Path("r/two"));
  EXPECT_EQ(tree->History()->Count(), entries);
  GtTestKey(tree->Handle(), true, VK_RIGHT, gmkAlt);
  GtTestKey(tree->Handle(), false, VK_RIGHT, gmkAlt);
  GtTestPump(50);
  EXPECT_EQ(N(tree->SelectedFolder()), T.Path("r/three"));
  EXPECT_EQ(tree->History()->Count(), entries);
}

TEST_F(ShellTree, ARenameRefreshesBothParents) {
  for (const char* d : {"r", "r/p1", "r/p1/x", "r/p2", "r/p2/keep"}) T.Dir(d);
  TNsShellTree* tree = RootedTree("r");
  TNsShellTreeNode* p1 = Child(tree->GetRootNode(), "p1");
  TNsShellTreeNode* p2 = Child(tree->GetRootNode(), "p2");
  ASSERT_TRUE(p1 && p2);
  ASSERT_TRUE(GtTestPumpUntil([&] { return p1->HasChildren() && p2->HasChildren(); }, gt_test::kWaitMs));
  p1->Expand(false);
  p2->Expand(false);
  ASSERT_EQ(Children(p1), (std::vector<std::string>{"x"}));
  ASSERT_EQ(rename(T.Path("r/p1/x").c_str(), T.Path("r/p2/y").c_str()), 0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return Children(p2).size() == 2; }, gt_test::kWaitMs));
  EXPECT_TRUE(Children(p1).empty());
  EXPECT_EQ(Children(p2), (std::vector<std::string>{"keep", "y"}));
}

TEST_F(ShellTree, ADeletionElsewhereOfTheSameNameDeletesNothing) {
  for (const char* d : {"root", "root/photos", "other", "other/photos"}) T.Dir(d);
  TNsShellTree* tree = RootedTree("root");
  ASSERT_EQ(Children(tree->GetRootNode()), (std::vector<std::string>{"photos"}));
  Notify(tree, SHCNE_RMDIR, T.WPath("other/photos"));
  EXPECT_EQ(Children(tree->GetRootNode()), (std::vector<std::string>{"photos"}));
  // Its own folder of that name goes.
  rmdir(T.Path("root/photos").c_str());
  ASSERT_TRUE(GtTestPumpUntil([&] { return Children(tree->GetRootNode()).empty(); }, gt_test::kWaitMs));
}

TEST_F(ShellTree, DestroyedWithIconsInFlight) {
  T.Dir("r");
  for (Integer i = 0; i < 200; ++i) T.Dir("r/" + std::to_string(i));
  for (Integer round = 0; round < 5; ++round) {
    TNsShellTree* tree = RootedTree("r");
    EXPECT_EQ(tree->GetRootNode()->Count(), 200);
    delete tree;
    GtTestPump(20);
  }
  GtTestPump(200);
}

// A tree rooted at the desktop watches the folders it shows open: a folder
// made below an open node shows, and one that closes is no longer watched.
TEST_F(ShellTree, FoldersMadeBelowAnOpenNodeOfADesktopTreeShow) {
  for (const char* d : {"a", "a/b"}) T.Dir(d);
  TNsShellTree* tree = MakeTree();
  tree->SetSelectedFolder(T.WPath("a/b"));
  TNsShellTreeNode* b = tree->GetSelectedShellNode();
  ASSERT_TRUE(b);
  TNsShellTreeNode* a = b->ParentNode();
  ASSERT_TRUE(a && a->Expanded());
  const Integer watched = tree->Notifier()->WatchedFolderCount();
  EXPECT_GT(watched, 0);
  T.Dir("a/made");
  ASSERT_TRUE(GtTestPumpUntil([&] { return Child(a, "made"); }, gt_test::kWaitMs)) << "below an open node";
  EXPECT_EQ(Children(a), (std::vector<std::string>{"b", "made"}));
  a->Collapse(false);
  EXPECT_EQ(tree->Notifier()->WatchedFolderCount(), watched - 1);
}

// A folder that closed is no longer watched: what came and went in it while
// it was closed shows when it opens again, and a sub-folder still there
// keeps its node and what that node showed.
TEST_F(ShellTree, AFolderOpenedAgainIsReadAgain) {
  for (const char* d : {"r", "r/p", "r/p/kept", "r/p/kept/inner", "r/p/gone"}) T.Dir(d);
  TNsShellTree* tree = RootedTree("r");
  TNsShellTreeNode* p = Child(tree->GetRootNode(), "p");
  ASSERT_TRUE(p);
  ASSERT_TRUE(GtTestPumpUntil([&] { return p->HasChildren(); }, gt_test::kWaitMs));
  p->Expand(false);
  ASSERT_EQ(Children(p), (std::vector<std::string>{"gone", "kept"}));
  TNsShellTreeNode* kept = Child(p, "kept");
  ASSERT_TRUE(GtTestPumpUntil([&] { return kept->HasChildren(); }, gt_test::kWaitMs));
  kept->Expand(false);
  ASSERT_EQ(Children(kept), std::vector<std::string>{"inner"});
  p->Collapse(false);
  T.Dir("r/p/made");
  rmdir(T.Path("r/p/gone").c_str());
  p->Expand(false);
  EXPECT_TRUE(p->Expanded());
  EXPECT_EQ(Children(p), (std::vector<std::string>{"kept", "made"}));
  EXPECT_EQ(Child(p, "kept"), kept);
  EXPECT_TRUE(kept->Expanded());
  EXPECT_EQ(Children(kept), std::vector<std::string>{"inner"});
  // Opened again, it is watched again.
  T.Dir("r/p/later");
  ASSERT_TRUE(GtTestPumpUntil([&] { return Child(p, "later"); }, gt_test::kWaitMs));
  // A closed folder emptied meanwhile loses its button when it is opened.
  p->Collapse(false);
  for (const char* d : {"r/p/kept/inner", "r/p/kept", "r/p/made", "r/p/later"}) rmdir(T.Path(d).c_str());
  p->Expand(false);
  EXPECT_FALSE(p->Expanded());
  EXPECT_EQ(p->Count(), 0);
  EXPECT_FALSE(p->HasChildren());
}

// A double click on a file node runs its default verb; on a folder node
// shown without children it reads the folder again and opens it.
TEST_F(ShellTree, DoubleClicksOpenFilesAndReadEmptyFoldersAgain) {
  for (const char* d : {"r", "r/empty"}) T.Dir(d);
  T.File("r/photo.jpg");
  std::vector<std::string> opened;
  GtSetShellOpenHook([&](const WideString& Path) {
    opened.push_back(N(Path));
    return true;
  });
  TNsShellTree* tree = RootedTree("r");
  tree->SetOption(TNsShellTree::toShowFiles, true);
  GtTestActivate(Form->Handle());
  GtTestPump(50);
  auto doubleClick = [&](TNsShellTreeNode* Node) {
    const TRect r = Node->DisplayRect(true);
    const Integer x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
    GtTestMouse(tree->Handle(), gmaDoubleClick, gmbLeft, x, y);
    GtTestPump(100);
  };
  TNsShellTreeNode* photo = Child(tree->GetRootNode(), "photo.jpg");
  ASSERT_TRUE(photo);
  doubleClick(photo);
  EXPECT_EQ(opened, std::vector<std::string>{T.Path("r/photo.jpg")});
  // Without files a folder shows a button only for folders it holds.
  tree->SetOption(TNsShellTree::toShowFiles, false);
  TNsShellTreeNode* empty = Child(tree->GetRootNode(), "empty");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(GtTestPumpUntil([&] { return empty->ImageIndex() >= 0; }, gt_test::kWaitMs));
  EXPECT_EQ(empty->Count(), 0);
  EXPECT_FALSE(empty->HasChildren());
  T.Dir("r/empty/since");  // unwatched: its folder was never open
  doubleClick(empty);
  EXPECT_TRUE(empty->Expanded());
  EXPECT_EQ(Children(empty), std::vector<std::string>{"since"});
  GtSetShellOpenHook(nullptr);
}

TEST_F(ShellTree, TheLinkFollowsTheSelection) {
  for (const char* d : {"r", "r/a", "r/b"}) T.Dir(d);
  T.File("r/a/in-a");
  TNsShellLink link(nullptr);
  TNsShellTree* tree = RootedTree("r");
  tree->SetShellLink(&link);
  TNsShellList* list = MakeList();
  list->SetShellLink(&link);
  tree->SetSelectedFolder(T.WPath("r/a"));
  GtTestPump(50);
  EXPECT_EQ(N(list->Path()), T.Path("r/a/"));
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"in-a"}));
  EXPECT_TRUE(link.AllowUp);
  // The list going somewhere selects it in the tree.
  list->SetPath(T.WPath("r/b"));
  EXPECT_EQ(N(tree->SelectedFolder()), T.Path("r/b"));
  EXPECT_TRUE(tree->SelectParent());
  GtTestPump(50);
  EXPECT_EQ(N(list->Path()), T.Path("r/"));
  EXPECT_FALSE(link.AllowUp);
}

}  // namespace shelltree_tests
