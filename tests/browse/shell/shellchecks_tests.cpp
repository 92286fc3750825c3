// The check boxes of the shell controls: their pictures with and without
// themes, the list's and the tree's states as the link's selection list
// gives them, toggling by a press on the box and by Space, and the states
// travelling between linked controls.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "browse/shell/shellcontrols_tree.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/stdctrls/uxtheme.h"
#include "tests/browse/shell/shelllist_fixture.h"

namespace shellchecks_tests {

using namespace shelllist_fixture;
using SS = TNsSelectionState;

uint32_t Px(TBitmap* B, Integer X, Integer Y) { return uint32_t(B->Canvas()->Pixels(X, Y)) & 0xFFFFFFu; }

std::vector<uint32_t> Pixels(TBitmap* B) {
  std::vector<uint32_t> out;
  for (Integer y = 0; y < B->Height(); ++y)
    for (Integer x = 0; x < B->Width(); ++x) out.push_back(Px(B, x, y));
  return out;
}

// Pixels of a 16 x 16 picture outside [L, R) x [T, B) that are not Background
// (an empty box: all of them).
Integer DrawnOutside(TBitmap* B, Integer L, Integer T, Integer R, Integer Bt, TColor Background) {
  Integer n = 0;
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x)
      if ((x < L || y < T || x >= R || y >= Bt) && Px(B, x, y) != uint32_t(Background)) ++n;
  return n;
}

Integer Drawn(TBitmap* B, TColor Background) { return DrawnOutside(B, 0, 0, 0, 0, Background); }

TEST(CheckPictures, ClassicFramesInsetAndThemedBoxesWhereTheStyleDraws) {
  const TColor red = TColor(0x0000FF);
  // Themes off: the classic frame control, 2 pixels in at the top left and 1 at the bottom right.
  std::vector<std::vector<uint32_t>> classic;
  for (bool checked : {false, true})
    for (bool disabled : {false, true}) {
      auto b = MakeCheckBitmap(checked, false, red, disabled);
      ASSERT_EQ(b->Width(), 16);
      ASSERT_EQ(b->Height(), 16);
      EXPECT_EQ(DrawnOutside(b.get(), 2, 2, 15, 15, red), 0) << checked << disabled;
      EXPECT_GT(Drawn(b.get(), red), 13 * 4) << checked << disabled;
      classic.push_back(Pixels(b.get()));
    }
  EXPECT_NE(classic[0], classic[2]);  // checked
  EXPECT_NE(classic[0], classic[1]);  // disabled
  EXPECT_NE(classic[2], classic[3]);
  // Themes on: the style's box from (1, 1), another picture than the classic one.
  EnableTheming(TRUE);
  auto themed = MakeCheckBitmap(true, false, red, false);
  auto hot = MakeCheckBitmap(true, true, red, false);
  EnableTheming(FALSE);
  EXPECT_EQ(DrawnOutside(themed.get(), 1, 1, 16, 16, red), 0);
  EXPECT_NE(Pixels(themed.get()), classic[2]);
  EXPECT_EQ(DrawnOutside(hot.get(), 1, 1, 16, 16, red), 0);

  // The state images: five pictures, all but the first on the mask colour.
  TNsSelectionStateImageList images(nullptr);
  ASSERT_EQ(images.Count(), 5);
  EXPECT_EQ(images.Width(), 16);
  for (Integer i = 1; i < 5; ++i) {
    TBitmap on;
    on.SetPixelFormat(pf24bit);
    on.SetSize(16, 16);
    on.Canvas()->Brush()->SetColor(clLime);
    on.Canvas()->FillRect(TRect(0, 0, 16, 16));
    images.Draw(on.Canvas(), 0, 0, i);
    EXPECT_EQ(Px(&on, 0, 0), uint32_t(clLime)) << i;  // the mask shows through
    EXPECT_GT(Drawn(&on, clLime), 13 * 4) << i;
  }
}

class Checks : public TShellListTest {
 protected:
  TNsShellLink Link{nullptr};
  std::vector<std::string> Changed;  // "index path state"

  // T/photos/{a.jpg, b.jpg, old/x.jpg}, T/other/
  void SetUp() override {
    TShellListTest::SetUp();
    for (const char* d : {"photos", "photos/old", "other"}) T.Dir(d);
    for (const char* f : {"photos/a.jpg", "photos/b.jpg", "photos/old/x.jpg"}) T.File(f);
    Link.SelectionList()->CountSizes = false;
  }
  template <class C>
  void Record(C* Control) {
    Control->OnCheckStateChanged = [this](TObject*, Integer Index, const WideString& Path, SS State) {
      Changed.push_back(std::to_string(Index) + " " + N(Path) + " " + std::to_string(Integer(State)));
    };
  }
  std::string Entry(Integer Index, const std::string& Rel, SS State) {
    return std::to_string(Index) + " " + T.Path(Rel) + " " + std::to_string(Integer(State));
  }
  static TNsShellListItem* Item(TNsShellList* List, const std::string& Caption) {
    for (Integer i = 0; i < List->Items()->Count(); ++i)
      if (N(List->Items()->Item(i)->Caption()) == Caption) return List->GetItems()->GetItem(i);
    return nullptr;
  }
  // The states shown, by caption, once every item has one.
  static std::vector<std::string> States(TNsShellList* List) {
    std::vector<std::string> out;
    GtTestPumpUntil(
        [&] {
          for (Integer i = 0; i < List->Items()->Count(); ++i)
            if (List->Items()->Item(i)->StateIndex() <= 0) return false;
          return true;
        },
        3000);
    for (Integer i = 0; i < List->Items()->Count(); ++i)
      out.push_back(N(List->Items()->Item(i)->Caption()) + "=" + std::to_string(List->Items()->Item(i)->StateIndex()));
    return out;
  }
  static TNsShellTreeNode* Child(TNsShellTreeNode* Node, const std::string& Name) {
    for (Integer i = 0; Node && i < Node->Count(); ++i)
      if (N(Node->ChildAt(i)->Text()) == Name) return Node->ChildAt(i);
    return nullptr;
  }
  // A press on the node's check box: at the tree's indent, before the icon.
  static void PressBox(TNsShellTree* Tree, TNsShellTreeNode* Node) {
    const TRect text = Node->DisplayRect(true);
    const Integer x = text.Left - 1 - Tree->Images()->Width() - Tree->StateImages()->Width() / 2;
    GtTestClick(Tree->Handle(), gmbLeft, x, (text.Top + text.Bottom) / 2);
    GtTestPump(20);
  }
};

TEST_F(Checks, TheListShowsAndTogglesWhatTheSelectionListHolds) {
  TNsShellList* list = MakeList(vsIcon);
  Record(list);
  // Without a link the check boxes stay off.
  list->SetCheckboxes(true);
  EXPECT_FALSE(list->Checkboxes());
  EXPECT_EQ(list->StateImages(), nullptr);

  list->SetShellLink(&Link);
  list->SetShowParentFolder(true);
  list->SetCheckboxes(true);
  ASSERT_TRUE(list->Checkboxes());
  ASSERT_NE(list->StateImages(), nullptr);
  list->SetPath(T.WPath("photos"));
  EXPECT_EQ(States(list), (std::vector<std::string>{" .. =1", "old=3", "a.jpg=3", "b.jpg=3"}));

  // A press on the box toggles; a press on the picture only selects.
  TNsShellListItem* a = Item(list, "a.jpg");
  TNsShellListItem* b = Item(list, "b.jpg");
  const TRect icon = a->DisplayRect(drIcon);
  GtTestClick(list->Handle(), gmbLeft, icon.Left - 8, icon.Bottom - 8);
  EXPECT_EQ(a->StateIndex(), 2);
  const TRect bIcon = b->DisplayRect(drIcon);
  GtTestClick(list->Handle(), gmbLeft, (bIcon.Left + bIcon.Right) / 2, (bIcon.Top + bIcon.Bottom) / 2);
  EXPECT_EQ(b->StateIndex(), 3);
  EXPECT_EQ(list->Selected(), b);
  // Space toggles the selected item.
  list->SetFocus();
  GtTestKey(list->Handle(), true, VK_SPACE);
  GtTestKey(list->Handle(), false, VK_SPACE);
  EXPECT_EQ(b->StateIndex(), 2);
  EXPECT_EQ(Changed, (std::vector<std::string>{Entry(a->Index(), "photos/a.jpg", SS::ssChecked),
                                               Entry(b->Index(), "photos/b.jpg", SS::ssChecked)}));
  // The folder's last child checked: the folder is checked as a whole.
  list->ToggleCheck(Item(list, "old"));
  EXPECT_EQ(Link.SelectionList()->Paths()->Count(), 1);
  EXPECT_EQ(N(Link.SelectionList()->GetPath(0)), T.Path("photos/*"));
  list->ToggleCheck(a);
  EXPECT_EQ(States(list), (std::vector<std::string>{" .. =1", "old=2", "a.jpg=3", "b.jpg=2"}));
  // The parent entry has nothing to check.
  Changed.clear();
  list->ToggleCheck(list->GetItems()->GetItem(0));
  EXPECT_TRUE(Changed.empty());

  // Checks made through the selection list show after the list refreshes.
  Link.SelectionList()->Add(T.WPath("photos/a.jpg"));
  EXPECT_EQ(a->StateIndex(), 2);
  list->SetCheckboxes(false);
  EXPECT_EQ(list->StateImages(), nullptr);
}

TEST_F(Checks, TheTreeTogglesUpAndDownAndTheLinkedListFollows) {
  TNsShellTree* tree = new TNsShellTree(Form.get());
  tree->SetBounds(0, 0, 200, 320);
  tree->SetParent(Form.get());
  tree->SetRootedAtFileSystemFolder(T.WPath(""));
  tree->SetCheckBoxes(true);
  EXPECT_FALSE(tree->CheckBoxes());
  tree->SetShellLink(&Link);
  Record(tree);
  tree->SetCheckBoxes(true);
  ASSERT_TRUE(tree->CheckBoxes());
  TNsShellTreeNode* root = tree->GetRootNode();
  TNsShellTreeNode* photos = Child(root, "photos");
  ASSERT_TRUE(photos);
  photos->Expand(false);
  TNsShellTreeNode* old = Child(photos, "old");
  ASSERT_TRUE(old);
  GtTestPump(50);
  EXPECT_EQ(photos->StateIndex(), 3);
  EXPECT_EQ(old->StateIndex(), 3);
  EXPECT_EQ(root->StateIndex(), 3);

  TNsShellList* list = MakeList(vsReport);
  list->SetBounds(200, 0, 260, 320);
  list->SetShellLink(&Link);
  list->SetCheckboxes(true);
  list->SetPath(T.WPath("photos"));
  EXPECT_EQ(States(list), (std::vector<std::string>{"old=3", "a.jpg=3", "b.jpg=3"}));

  // Checking a folder checks what shows below it and grays what lies above.
  PressBox(tree, photos);
  EXPECT_EQ(photos->StateIndex(), 2);
  EXPECT_EQ(old->StateIndex(), 2);
  EXPECT_EQ(root->StateIndex(), 4);
  EXPECT_EQ(States(list), (std::vector<std::string>{"old=2", "a.jpg=2", "b.jpg=2"}));
  // Unchecking a child grays its folder.
  tree->SetSelectedFolder(T.WPath("photos/old"));
  tree->SetFocus();
  GtTestKey(tree->Handle(), true, VK_SPACE);
  GtTestKey(tree->Handle(), false, VK_SPACE);
  EXPECT_EQ(old->StateIndex(), 3);
  EXPECT_EQ(photos->StateIndex(), 4);
  list->SetPath(T.WPath("photos"));  // the list followed the tree's selection
  EXPECT_EQ(States(list), (std::vector<std::string>{"old=3", "a.jpg=2", "b.jpg=2"}));
  EXPECT_EQ(Changed, (std::vector<std::string>{Entry(photos->AbsoluteIndex(), "photos", SS::ssChecked),
                                               Entry(old->AbsoluteIndex(), "photos/old", SS::ssUnChecked)}));
  // A press on the name selects and toggles nothing.
  const TRect text = photos->DisplayRect(true);
  GtTestClick(tree->Handle(), gmbLeft, text.Left + 3, (text.Top + text.Bottom) / 2);
  EXPECT_EQ(photos->StateIndex(), 4);
  EXPECT_EQ(tree->GetSelectedShellNode(), photos);
  // The list toggling tells the tree.
  list->ToggleCheck(Item(list, "old"));
  EXPECT_EQ(old->StateIndex(), 2);
  EXPECT_EQ(photos->StateIndex(), 2);
  EXPECT_EQ(tree->CheckState(photos->AbsoluteIndex()), SS::ssChecked);
  EXPECT_EQ(tree->CheckState(-1), SS::ssUnused);
}

// A checked file renamed in the list, and a checked folder renamed in the
// tree, stay checked under their new names: the selection list follows.
TEST_F(Checks, RenamingACheckedEntryKeepsItChecked) {
  TNsShellList* list = MakeList(vsReport);
  list->SetShellLink(&Link);
  list->SetCheckboxes(true);
  list->SetPath(T.WPath("photos"));
  ASSERT_EQ(States(list), (std::vector<std::string>{"old=3", "a.jpg=3", "b.jpg=3"}));
  list->ToggleCheck(Item(list, "a.jpg"));
  GtTestActivate(Form->Handle());
  auto rename = [](TWinControl* C, const std::string& Name) {
    C->SetFocus();
    GtTestPump(50);
    GtTestKey(C->Handle(), true, VK_F2);
    GtTestKey(C->Handle(), false, VK_F2);
    GtTestPump(30);
    for (char c : Name) {
      GtTestKey(C->Handle(), true, WORD(std::toupper(c)), 0, WideChar(c));
      GtTestKey(C->Handle(), false, WORD(std::toupper(c)), 0, WideChar(c));
      GtTestPump(20);
    }
    GtTestKey(C->Handle(), true, VK_RETURN);
    GtTestKey(C->Handle(), false, VK_RETURN);
    GtTestPump(50);
  };
  list->ClearSelection();
  Item(list, "a.jpg")->SetSelected(true);
  rename(list, "renamed");
  ASSERT_TRUE(FileExists(T.WPath("photos/renamed")));
  ASSERT_EQ(Link.SelectionList()->Paths()->Count(), 1);
  EXPECT_EQ(N(Link.SelectionList()->GetPath(0)), T.Path("photos/renamed"));
  EXPECT_EQ(Item(list, "renamed")->StateIndex(), 2);

  TNsShellTree* tree = new TNsShellTree(Form.get());
  tree->SetBounds(0, 0, 200, 320);
  tree->SetParent(Form.get());
  tree->SetRootedAtFileSystemFolder(T.WPath(""));
  tree->SetShellLink(&Link);
  tree->SetCheckBoxes(true);
  tree->SetSelectedFolder(T.WPath("photos"));
  GtTestPump(30);
  tree->ToggleCheck(tree->GetSelectedShellNode());
  ASSERT_EQ(N(Link.SelectionList()->GetPath(0)), T.Path("photos/*"));
  rename(tree, "pictures");
  ASSERT_TRUE(DirectoryExists(T.WPath("pictures")));
  ASSERT_EQ(Link.SelectionList()->Paths()->Count(), 1);
  EXPECT_EQ(N(Link.SelectionList()->GetPath(0)), T.Path("pictures/*"));
  EXPECT_EQ(Link.SelectionList()->GetStateOf(T.WPath("pictures/renamed")), SS::ssChecked);
}

TEST_F(Checks, ADesktopRootFollowsItsOwnRule) {
  TNsShellTree* tree = new TNsShellTree(Form.get());
  tree->SetBounds(0, 0, 300, 320);
  tree->SetParent(Form.get());
  tree->SetShellLink(&Link);
  tree->SetCheckBoxes(true);
  TNsShellTreeNode* root = tree->GetRootNode();
  ASSERT_TRUE(root);
  // The desktop has no path: unchecked and disabled while nothing is
  // checked, checked and disabled once anything is; its box does nothing.
  EXPECT_EQ(root->StateIndex(), 1);
  tree->ToggleCheck(root);
  EXPECT_EQ(Link.SelectionList()->Paths()->Count(), 0);
  Link.SelectionList()->Add(T.WPath("photos/a.jpg"));
  EXPECT_EQ(root->StateIndex(), 4);
  tree->UpdateCheckStatesUp(root);
  EXPECT_EQ(root->StateIndex(), 4);
}

}  // namespace shellchecks_tests
