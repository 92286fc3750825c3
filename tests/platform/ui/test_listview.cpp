// The list view: image indexes asked only for rows that paint, the hit
// test against what is drawn, label editing, custom-draw colours, the
// header's sort bits through its own window, begin-drag notifications,
// sorting, and the state, overlay, cut and drop-target looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/itemviews/listview.h"
#include "platform/ui/itemviews/treeview.h"
#include "tests/platform/ui/itemview_test_util.h"
#include "tests/platform/ui/uitest.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace listview_tests {
namespace {

using namespace gt_itemview_test;

// A list that records the notifications it reflects to itself and what its children tell it.
class TRecordingList : public TListView {
 public:
  using TListView::TListView;
  // Copies rather than pointers are kept, because the structure behind LParam belongs to the
  // sender and need only live while the message is handled.
  std::vector<NMLISTVIEW> Drags;
  std::vector<std::pair<WPARAM, LPARAM>> ParentNotes;
  Integer Menus = 0;  // WM_CONTEXTMENU
  // Notes what arrives and then hands each message on to TListView unchanged, so recording does
  // not alter how the list behaves. The context menu is counted before the base class acts on it.
  void Dispatch(TMessage& M) override {
    if (M.Msg == WM_CONTEXTMENU) ++Menus;
    if (M.Msg == CN_NOTIFY) {
      auto* H = reinterpret_cast<NMHDR*>(M.LParam);
      // NMHDR is the first member of NMLISTVIEW, so the wider cast is right only once the code
      // shows that the sender used that structure. Other notifications carry other data behind the
      // same header and must not be read this way.
      if (H->code == LVN_BEGINDRAG || H->code == LVN_BEGINRDRAG) Drags.push_back(*reinterpret_cast<NMLISTVIEW*>(H));
    }
    if (M.Msg == WM_PARENTNOTIFY) ParentNotes.push_back({M.WParam, M.LParam});
    TListView::Dispatch(M);
  }
};

// Widens byte by byte with no decoding, so it is right for ASCII text only.
WideString W(const std::string& S) { return WideString(S.begin(), S.end()); }

class ListViewTest : public UiTest {
 protected:
  // Builds a list of 300 by 200 at the form's top left corner, with one column per width. The form
  // is the owner, yet a test that builds several lists deletes each before the next, since they
  // would all lie on the same spot. Style and columns are set before the list gets its parent.
  TRecordingList* MakeList(TViewStyle Style, std::initializer_list<Integer> Widths) {
    auto* LV = new TRecordingList(Form.get());
    LV->SetBounds(0, 0, 300, 200);
    LV->SetViewStyle(Style);
    for (Integer Width : Widths) LV->Columns()->Add()->SetWidth(Width);
    LV->SetParent(Form.get());
    return LV;
  }
  void AddItems(TCustomListView* LV, std::initializer_list<const char*> Captions) {
    for (const char* C : Captions) LV->Items()->Add()->SetCaption(W(C));
  }
};

// Fills a list far longer than its window and records which rows ask for an image, first at the
// top and then after a jump to row 5000. A list that asked for every row would show up as 10000
// entries in Asked.
TEST_F(ListViewTest, OnlyRowsAboutToPaintAreAskedForTheirImage) {
  auto Images = SolidImages({clRed, clGreen});
  TRecordingList* LV = MakeList(vsReport, {200});
  LV->SetSmallImages(Images.get());
  LV->Items()->BeginUpdate();
  for (Integer i = 0; i < 10000; ++i) LV->Items()->Add()->SetCaption(W("item " + std::to_string(i)));
  LV->Items()->EndUpdate();
  std::set<Integer> Asked;
  Integer Calls = 0;
  // Filling an item on display, as the shell list does: the image is set when first asked.
  LV->OnGetImageIndex = [&](TObject*, TListItem* Item) {
    // The set counts a row once however often it asks, while Calls counts each request. The first
    // tells which rows were painted, the second whether painting has come to rest.
    Asked.insert(Item->Index());
    ++Calls;
    // Only a row without an image gets one, so a repaint of the same row changes nothing and gives
    // no cause for another paint.
    if (Item->ImageIndex() < 0) Item->SetImageIndex(Item->Index() % 2);
  };
  ASSERT_TRUE(GtTestPumpUntil([&] { return !Asked.empty(); }, gt_test::kWaitMs));
  GtTestPump(50);
  const Integer Visible = LV->VisibleRowCount();
  ASSERT_GE(Visible, 5);
  // The rows asked for must cover all that the list calls visible, with room for two more, such as
  // a row cut off by the lower edge.
  EXPECT_GE(static_cast<Integer>(Asked.size()), Visible);
  EXPECT_LE(static_cast<Integer>(Asked.size()), Visible + 2);
  EXPECT_EQ(*Asked.begin(), 0);
  // Setting the image while painting does not make the list paint for ever.
  const Integer Settled = Calls;
  // Calls is compared here and not the size of Asked: a list repainting itself without end would
  // ask for the same rows again and leave the set as it was.
  GtTestPump(150);
  EXPECT_EQ(Calls, Settled);

  // Forgets the rows at the top, so that what follows counts only the rows painted after the
  // scroll.
  Asked.clear();
  LV->Items()->Item(5000)->MakeVisible(false);
  ASSERT_TRUE(GtTestPumpUntil([&] { return Asked.count(5000) > 0; }, gt_test::kWaitMs));
  GtTestPump(50);
  EXPECT_LE(static_cast<Integer>(Asked.size()), Visible + 2);
  const Integer Top = LV->TopItem()->Index();
  // Allows one row of slack above the top row and one below the visible range; a row outside that
  // was asked for without need.
  for (Integer I : Asked) EXPECT_TRUE(I >= Top - 1 && I <= Top + Visible + 1) << I << " top " << Top;
  // The image the handler chose is the one drawn.
  TListItem* Shown = LV->Items()->Item(5000);
  TGrab G(LV->Handle());
  // 5000 % 2 is 0, so the handler chose image 0, the red one; green would mean that the index was
  // not taken over.
  EXPECT_EQ(G.At(Shown->DisplayRect(drIcon)), Rgb(5000 % 2 ? clGreen : clRed));
}

// Takes the geometry from DisplayRect, probes points in and around the list by GetHitTestInfoAt,
// GetItemAt and LVM_HITTEST, and finally looks at the pixels. All of these must agree, or a click
// would land on something other than what the user sees.
TEST_F(ListViewTest, HitTestFollowsWhatIsDrawn) {
  auto Images = SolidImages({clRed});
  auto States = SolidImages({clBlack, clLime});
  TRecordingList* LV = MakeList(vsReport, {100, 80});
  LV->SetSmallImages(Images.get());
  LV->SetStateImages(States.get());
  AddItems(LV, {"alpha", "beta"});
  for (Integer i = 0; i < 2; ++i) {
    LV->Items()->Item(i)->SetStateIndex(1);
    LV->Items()->Item(i)->SetImageIndex(0);
  }
  GtTestPump(50);
  const TRect B0 = LV->Items()->Item(0)->DisplayRect(drBounds);
  const TRect B1 = LV->Items()->Item(1)->DisplayRect(drBounds);
  const TRect Icon = LV->Items()->Item(0)->DisplayRect(drIcon);
  const TRect Label = LV->Items()->Item(0)->DisplayRect(drLabel);
  ASSERT_FALSE(IsRectEmpty(Icon));
  ASSERT_GT(Icon.Left, B0.Left);  // the state image comes first
  // The same as Label.Left >= Icon.Right: Right is exclusive, so the label may begin right where
  // the image ends but may not overlap it.
  ASSERT_GT(Label.Left, Icon.Right - 1);
  // Rows touch without a gap, so no height between them belongs to neither row.
  ASSERT_EQ(B1.Top, B0.Bottom);
  const Integer Y0 = (B0.Top + B0.Bottom) / 2, Y1 = (B1.Top + B1.Bottom) / 2;
  struct Case {
    const char* Name;
    Integer X, Y;
    THitTests Hits;
    Integer Item;  // -1: none
  };
  // The columns are 100 and 80 wide, so x = 140 falls in the second one and x = 250 lies past
  // their end at 180 but still inside the list. A point in the second column counts as on the
  // label. Points outside the client area name the side they are on and give no item.
  const Case Cases[] = {
      {"state image", B0.Left + 4, Y0, THitTests{htOnStateIcon, htOnItem}, 0},
      {"image", Icon.Left + 8, Y0, THitTests{htOnIcon, htOnItem}, 0},
      {"label", Label.Left + 6, Y0, THitTests{htOnLabel, htOnItem}, 0},
      {"second row", Label.Left + 6, Y1, THitTests{htOnLabel, htOnItem}, 1},
      {"second column", 140, Y1, THitTests{htOnLabel, htOnItem}, 1},
      {"past the columns", 250, Y0, THitTests{htNowhere}, -1},
      {"below the items", Label.Left + 6, B1.Bottom + 20, THitTests{htNowhere}, -1},
      {"left of the list", -5, Y0, THitTests{htToLeft}, -1},
      {"right of the list", LV->ClientWidth() + 5, Y0, THitTests{htToRight}, -1},
      {"below the list", 10, LV->ClientHeight() + 5, THitTests{htBelow}, -1},
      {"above the list", 10, -5, THitTests{htAbove}, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(LV->GetHitTestInfoAt(C.X, C.Y), C.Hits);
    TListItem* Expected = C.Item >= 0 ? LV->Items()->Item(C.Item) : nullptr;
    EXPECT_EQ(LV->GetItemAt(C.X, C.Y), Expected);
    LVHITTESTINFO Info;
    Info.pt = TPoint(C.X, C.Y);
    // The message answers twice, by its result and in iItem, and both must hold the row or -1.
    EXPECT_EQ(SendMessage(LV->Handle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Info)), C.Item);
    EXPECT_EQ(Info.iItem, C.Item);
  }
  // The parts the hit test names are where their pictures are.
  TGrab G(LV->Handle());
  // These are the points used in the "state image" and "image" cases. State index 1 is the second
  // picture, hence lime.
  EXPECT_EQ(G.At(B0.Left + 4, Y0), Rgb(clLime));
  EXPECT_EQ(G.At(Icon.Left + 8, Y0), Rgb(clRed));
  EXPECT_GT(G.Count(Label, [](uint32_t P) { return P != Rgb(clWindow); }), 0);
}

// Runs one edit to a commit, two to a cancel and two that are refused. Asked counts the calls of
// OnEditing and Edited the texts that were committed, so the two show how far each attempt got.
TEST_F(ListViewTest, LabelEditingCommitsAndCancels) {
  TRecordingList* LV = MakeList(vsReport, {200});
  AddItems(LV, {"old", "other"});
  TListItem* Item = LV->Items()->Item(0);
  std::vector<WideString> Edited;
  Integer Asked = 0;
  bool Allow = true;
  LV->OnEditing = [&](TObject*, TListItem*, bool& AllowEdit) {
    ++Asked;
    AllowEdit = Allow;
  };
  // The handler may change the text that is stored.
  LV->OnEdited = [&](TObject*, TListItem*, WideString& S) {
    // Keeps the text as typed before changing it, so the test can tell what the handler received
    // ("new") from what the item stores afterwards ("new!").
    Edited.push_back(S);
    S += u"!";
  };
  GtTestActivate(Form->Handle());
  GtTestPump(30);

  ASSERT_TRUE(Item->EditCaption());
  EXPECT_TRUE(LV->IsEditing());
  Type(LV->Handle(), "new");
  Press(LV->Handle(), VK_RETURN);
  EXPECT_FALSE(LV->IsEditing());
  EXPECT_EQ(Edited, std::vector<WideString>{u"new"});
  EXPECT_EQ(Item->Caption(), u"new!");

  ASSERT_TRUE(Item->EditCaption());
  Type(LV->Handle(), "zzz");
  Press(LV->Handle(), VK_ESCAPE);
  EXPECT_FALSE(LV->IsEditing());
  // The caption still has its one "!" from the first edit; a cancelled edit that ran OnEdited
  // would have added another or stored "zzz".
  EXPECT_EQ(Item->Caption(), u"new!");

  ASSERT_TRUE(Item->EditCaption());
  Item->CancelEdit();
  EXPECT_FALSE(LV->IsEditing());
  // Still the one entry from the first edit: neither Escape nor CancelEdit may reach OnEdited.
  EXPECT_EQ(Edited.size(), 1u);
  EXPECT_EQ(Item->Caption(), u"new!");

  Allow = false;
  EXPECT_FALSE(Item->EditCaption());
  EXPECT_FALSE(LV->IsEditing());
  // Three edits that opened and the one just refused make four calls.
  EXPECT_EQ(Asked, 4);
  Allow = true;
  LV->SetReadOnly(true);
  EXPECT_FALSE(Item->EditCaption());
  EXPECT_EQ(Asked, 4);  // a read-only list does not even ask
}

// The rename Enter ends may let the program pump (a file renamed on disk):
// arrow keys that come meanwhile, typed at once after Enter, wait until the
// edit box has gone and then move the selection, none lost and none twice;
// typed one by one after the rename they move it the same.
TEST_F(ListViewTest, ArrowsTypedAfterEnterMoveTheSelectionOnceTheRenameHasRun) {
  // Two Down keys are pressed in each pass: During of them inside OnEdited and 2 - During after
  // Enter. From row 1 the selection must therefore end on row 3 each time; row 2 would mean a lost
  // key and row 4 one that counted twice.
  for (int During = 0; During <= 2; ++During) {
    SCOPED_TRACE(std::to_string(During) + " Down keys while the rename runs");
    TRecordingList* LV = MakeList(vsReport, {200});
    AddItems(LV, {"a", "b", "c", "d", "e", "f"});
    std::vector<WideString> Renamed;
    LV->OnEdited = [&](TObject*, TListItem*, WideString& S) {
      for (int I = 0; I < During; ++I) Press(LV->Handle(), VK_DOWN);
      // Pumps in the middle of the rename, which gives waiting keys the chance to be handled while
      // the edit is still ending.
      Application->ProcessMessages();
      Renamed.push_back(S);
    };
    GtTestActivate(Form->Handle());
    GtTestPump(30);
    const TRect R = LV->Items()->Item(1)->DisplayRect(drLabel);
    // A real click makes row 1 both selected and focused, the row from which the arrow keys count.
    GtTestClick(LV->Handle(), gmbLeft, (R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
    ASSERT_EQ(LV->Selected(), LV->Items()->Item(1));
    ASSERT_TRUE(LV->Items()->Item(1)->EditCaption());
    Type(LV->Handle(), "bb");
    Press(LV->Handle(), VK_RETURN);
    for (int I = During; I < 2; ++I) Press(LV->Handle(), VK_DOWN);
    // The wait ends at row 3 or beyond, so a key that counted twice does not hold it up, and its
    // result is left unused because the checks below say more. The short pump after it gives a
    // surplus key time to show itself.
    GtTestPumpUntil([&] { return !LV->IsEditing() && LV->Selected() && LV->Selected()->Index() >= 3; }, 1000);
    GtTestPump(20);
    EXPECT_EQ(Renamed, std::vector<WideString>{u"bb"});
    EXPECT_EQ(LV->Items()->Item(1)->Caption(), u"bb");
    ASSERT_NE(LV->Selected(), nullptr);
    EXPECT_EQ(LV->Selected()->Index(), 3);
    ASSERT_NE(LV->ItemFocused(), nullptr);
    EXPECT_EQ(LV->ItemFocused()->Index(), 3);
    EXPECT_EQ(LV->SelCount(), 1);
    // The list must go before Renamed and During do, since its OnEdited handler refers to them. It
    // also clears the place for the next pass.
    delete LV;
  }
}

// A folder watcher can refresh the item being renamed and remove others
// while the user types: what was typed stays, and Enter ends the edit with it
// and presses no default button of the window.
TEST_F(ListViewTest, ChangesToTheListDuringAnEditLeaveTheEditToTheUser) {
  // Counts over both passes, so it has to stay 0 to the end of the test.
  Integer Pressed = 0;
  AddDefaultButton(Form.get(), Pressed);
  for (TViewStyle Style : {vsReport, vsIcon}) {
    SCOPED_TRACE(Style == vsReport ? "report" : "icons");
    TRecordingList* LV = MakeList(Style, {200});
    AddItems(LV, {"old", "other", "third"});
    TListItem* Item = LV->Items()->Item(0);
    GtTestActivate(Form->Handle());
    GtTestPump(30);
    ASSERT_TRUE(Item->EditCaption());
    // The word is typed in two halves around the changes. "fresh" can only come out if the same
    // edit went on with its text and caret; an edit begun anew would have lost "fr".
    Type(LV->Handle(), "fr");
    Item->SetImageIndex(1);
    // Removes "third", a row other than the one being edited, so Item stays valid.
    LV->Items()->Delete(2);
    GtTestPump(30);
    ASSERT_TRUE(LV->IsEditing());
    Type(LV->Handle(), "esh");
    Press(LV->Handle(), VK_RETURN);
    GtTestPump(30);
    EXPECT_FALSE(LV->IsEditing());
    EXPECT_EQ(Item->Caption(), u"fresh");
    EXPECT_EQ(Pressed, 0) << "Enter reached the window's default button";
    delete LV;
  }
}

// Each row shows one way to use the handler: row 0 is left alone for comparison, row 1 changes the
// font, row 2 the brush, and row 3 is painted by the handler. The wide letters give enough text
// pixels to count.
TEST_F(ListViewTest, CustomDrawColoursReachTheScreen) {
  TRecordingList* LV = MakeList(vsReport, {200});
  AddItems(LV, {"WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW"});
  LV->OnCustomDrawItem = [](TCustomListView* Sender, TListItem* Item, TCustomDrawState, bool& DefaultDraw) {
    switch (Item->Index()) {
      case 1: Sender->Canvas()->Font()->SetColor(clBlue); break;
      case 2: Sender->Canvas()->Brush()->SetColor(clYellow); break;
      case 3:
        // Drawn by the handler alone.
        Sender->Canvas()->Brush()->SetColor(clLime);
        Sender->Canvas()->FillRect(Item->DisplayRect(drBounds));
        // Without this the list would draw its own text over the filled row, and the check for
        // dark pixels in row 3 would fail.
        DefaultDraw = false;
        break;
      default: break;
    }
  };
  GtTestPump(50);
  TGrab G(LV->Handle());
  auto Label = [&](Integer I) { return LV->Items()->Item(I)->DisplayRect(drLabel); };
  // All three channels have to be low. Pure blue text has its lowest byte at 255 and so does not
  // count as dark, which lets the checks tell blue text from black.
  auto Dark = [](uint32_t P) { return (P & 0xFF) < 100 && ((P >> 8) & 0xFF) < 100 && ((P >> 16) & 0xFF) < 100; };
  EXPECT_EQ(G.Count(Label(0), Bluish), 0);
  EXPECT_GT(G.Count(Label(0), Dark), 10);
  EXPECT_GT(G.Count(Label(1), Bluish), 10);
  EXPECT_EQ(G.Count(Label(1), Dark), 0);
  const auto Yellow = [](uint32_t P) { return P == 0xFFFF00; };
  EXPECT_EQ(G.Count(Label(0), Yellow), 0);
  // The letters cover part of the background, so more than half the label's area is asked for and
  // not all of it.
  EXPECT_GT(G.Count(Label(2), Yellow), Label(2).Width() * Label(2).Height() / 2);
  EXPECT_EQ(G.At(Label(3)), Rgb(clLime));
  EXPECT_EQ(G.Count(Label(3), Dark), 0);
}

// Sets and clears the sort bits by messages to the header's own window, as a caller who knows only
// its handle would, and checks three things: the bits read back, the rest of the format is
// untouched, and the arrow appears and disappears on screen.
TEST_F(ListViewTest, SortBitsRoundTripThroughTheHeaderWindow) {
  TRecordingList* LV = MakeList(vsReport, {80, 80, 80});
  // One column differs from the others in alignment, so that a write of the sort bits that
  // disturbed the alignment would be noticed.
  LV->Columns()->Items(2)->SetAlignment(taRightJustify);
  for (Integer i = 0; i < 3; ++i) LV->Columns()->Items(i)->SetCaption(W("col " + std::to_string(i)));
  AddItems(LV, {"a", "b"});
  GtTestPump(50);
  const HWND Header = reinterpret_cast<HWND>(SendMessage(LV->Handle(), LVM_GETHEADER, 0, 0));
  ASSERT_TRUE(Header);
  // The list was told of its header's creation, so that it can subclass it.
  ASSERT_EQ(LV->ParentNotes.size(), 1u);
  // WM_PARENTNOTIFY carries the event in the low word of WParam and, for a creation, the child's
  // handle in LParam.
  EXPECT_EQ(LOWORD(LV->ParentNotes[0].first), WM_CREATE);
  EXPECT_EQ(LV->ParentNotes[0].second, reinterpret_cast<LPARAM>(Header));
  std::vector<UINT> Seen;
  TWndMethod Old;
  // Old is declared ahead and captured by reference because the lambda calls what SubclassWindow
  // returns only afterwards. Each message is noted and passed on, so the header works as before.
  Old = SubclassWindow(Header, [&](TMessage& M) {
    Seen.push_back(M.Msg);
    Old(M);
  });
  ASSERT_TRUE(Old);
  EXPECT_EQ(SendMessage(Header, HDM_GETITEMCOUNT, 0, 0), 3);
  auto Format = [&](Integer I) {
    HDITEMW It;
    It.mask = HDI_FORMAT;
    EXPECT_TRUE(SendMessage(Header, HDM_GETITEMW, static_cast<WPARAM>(I), reinterpret_cast<LPARAM>(&It)));
    return It.fmt;
  };
  // As the shell list does: read the format, change the sort bits, write it back.
  auto SetSort = [&](Integer I, Integer Bits) {
    HDITEMW It;
    It.mask = HDI_FORMAT;
    SendMessage(Header, HDM_GETITEMW, static_cast<WPARAM>(I), reinterpret_cast<LPARAM>(&It));
    // Clears both bits before setting the new one; otherwise a change from up to down would leave
    // both set. The remaining bits go back as they were read.
    It.fmt = (It.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | Bits;
    SendMessage(Header, HDM_SETITEMW, static_cast<WPARAM>(I), reinterpret_cast<LPARAM>(&It));
  };
  // The first row begins where the header ends, so its top gives the height of the strip to
  // compare.
  const Integer HeaderBottom = LV->Items()->Item(0)->DisplayRect(drBounds).Top;
  ASSERT_GT(HeaderBottom, 5);
  // Taken before any sort bit is set, as the picture of a header without an arrow.
  const TGrab Plain(LV->Handle());
  struct Case {
    Integer Column, Bits;
  };
  // The order matters: the arrow turns round on one column, moves to another, and then goes. The
  // last case sets no bits anywhere and must bring back the look of Plain.
  const Case Cases[] = {{1, HDF_SORTUP}, {1, HDF_SORTDOWN}, {0, HDF_SORTUP}, {0, 0}};
  for (const Case& C : Cases) {
    // Packs the case into one number: column 1 with HDF_SORTUP (0x400, or 1024) reads 11024.
    SCOPED_TRACE(C.Column * 10000 + C.Bits);
    // Writes all the columns, not just the sorted one, so that the column of the previous case
    // loses its arrow.
    for (Integer i = 0; i < 3; ++i) SetSort(i, i == C.Column ? C.Bits : 0);
    for (Integer i = 0; i < 3; ++i) {
      const Integer F = Format(i);
      EXPECT_EQ(F & (HDF_SORTUP | HDF_SORTDOWN), i == C.Column ? C.Bits : 0) << i;
      EXPECT_EQ(F & HDF_JUSTIFYMASK, i == 2 ? HDF_RIGHT : HDF_LEFT) << i;
      EXPECT_TRUE(F & HDF_STRING);
    }
    GtTestPump(30);
    const TGrab Now(LV->Handle());
    EXPECT_EQ(Now.SameRows(Plain, 0, HeaderBottom), C.Bits == 0);  // the arrow shows, and goes again
  }
  // Four cases of three columns each make 12 writes, and the subclass procedure must have seen
  // them: the messages do pass through the header's window procedure.
  EXPECT_GE(std::count(Seen.begin(), Seen.end(), UINT(HDM_SETITEMW)), 12);
  // Puts the old procedure back while Seen and Old still exist; the lambda refers to both, and the
  // header outlives them.
  SubclassWindow(Header, Old);
}

TEST_F(ListViewTest, IconViewPlacesItemsInAGridWithTheLabelUnderTheImage) {
  auto Large = std::make_unique<TImageList>(32, 32, nullptr);
  // Fuchsia is the colour to be taken as transparent. The picture has none of it, so the whole 32
  // by 32 square shows red.
  Large->AddMasked(FilledBitmap(32, 32, clRed).get(), clFuchsia);
  TRecordingList* LV = MakeList(vsIcon, {});
  // As the thumbnail view sets its picture list: by handle.
  SendMessage(LV->Handle(), LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(Large->Handle()));
  AddItems(LV, {"first", "second", "third"});
  for (Integer i = 0; i < 3; ++i) LV->Items()->Item(i)->SetImageIndex(0);
  GtTestPump(50);
  const TRect Icon0 = LV->Items()->Item(0)->DisplayRect(drIcon), Icon1 = LV->Items()->Item(1)->DisplayRect(drIcon);
  const TRect Label0 = LV->Items()->Item(0)->DisplayRect(drLabel);
  EXPECT_EQ(Icon0.Width(), 32);
  // Equal tops and a clear space between the images show a row of the grid, not a column. The
  // label has to begin at or below the image's lower edge.
  EXPECT_EQ(Icon1.Top, Icon0.Top);  // side by side
  EXPECT_GT(Icon1.Left, Icon0.Right);
  EXPECT_GE(Label0.Top, Icon0.Bottom);
  EXPECT_EQ(LV->GetHitTestInfoAt(Mid(Icon1).X, Mid(Icon1).Y), (THitTests{htOnIcon, htOnItem}));
  EXPECT_EQ(LV->GetItemAt(Mid(Icon1).X, Mid(Icon1).Y), LV->Items()->Item(1));
  EXPECT_EQ(LV->GetHitTestInfoAt(Mid(Label0).X, Mid(Label0).Y), (THitTests{htOnLabel, htOnItem}));
  TGrab G(LV->Handle());
  EXPECT_EQ(G.At(Icon0), Rgb(clRed));
  EXPECT_EQ(G.At(Icon1), Rgb(clRed));
  EXPECT_GT(G.Count(Label0, [](uint32_t P) { return P != Rgb(clWindow); }), 0);
}

TEST_F(ListViewTest, AHeaderBitmapShowsAndReadsBack) {
  TRecordingList* LV = MakeList(vsReport, {120});
  LV->Columns()->Items(0)->SetCaption(u"Name");
  AddItems(LV, {"a"});
  GtTestPump(30);
  const Integer HeaderBottom = LV->Items()->Item(0)->DisplayRect(drBounds).Top;
  auto Arrow = FilledBitmap(8, 8, clLime);
  const HWND Header = reinterpret_cast<HWND>(SendMessage(LV->Handle(), LVM_GETHEADER, 0, 0));
  HDITEMW It;
  It.mask = HDI_FORMAT | HDI_BITMAP;
  It.fmt = HDF_STRING | HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
  It.hbm = Arrow->Handle();
  EXPECT_TRUE(SendMessage(Header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&It)));
  GtTestPump(30);
  const auto Lime = [](uint32_t P) { return P == Rgb(clLime); };
  // The bitmap has 64 lime pixels, of which 40 are enough, so the check does not depend on each
  // one being visible.
  EXPECT_GE(TGrab(LV->Handle()).Count(TRect(0, 0, 120, HeaderBottom), Lime), 40);
  HDITEMW Back;
  Back.mask = HDI_FORMAT | HDI_BITMAP | HDI_TEXT;
  // Filled with ones so that the end of the text must come from the call and not from a zero that
  // was there already. The buffer length of 3 counts the terminator, so "Name" comes back as "Na"
  // and a zero.
  WCHAR Text[3] = {1, 1, 1};
  Back.pszText = Text;
  Back.cchTextMax = 3;
  EXPECT_TRUE(SendMessage(Header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Back)));
  EXPECT_EQ(Back.hbm, Arrow->Handle());
  EXPECT_EQ(Back.fmt & (HDF_BITMAP | HDF_BITMAP_ON_RIGHT), HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
  EXPECT_EQ(WideString(Text), u"Na");  // cut to the buffer, never past it
  // Only the format is written, without the bitmap flags. That alone must take the picture off the
  // screen, though no new bitmap handle is given.
  It.mask = HDI_FORMAT;
  It.fmt = HDF_STRING;
  SendMessage(Header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&It));
  GtTestPump(30);
  EXPECT_EQ(TGrab(LV->Handle()).Count(TRect(0, 0, 120, HeaderBottom), Lime), 0);
}

// Performs the same drag with the left and the right button, and follows it with a drag over the
// empty area. The counts in Drags and Menus build up over the steps, so each check relies on the
// ones before it.
TEST_F(ListViewTest, DraggingFromAnItemReportsBeginDrag) {
  struct Case {
    TGtMouseButton Button;
    UINT Code;
  };
  for (const Case& C : {Case{gmbLeft, LVN_BEGINDRAG}, Case{gmbRight, LVN_BEGINRDRAG}}) {
    SCOPED_TRACE(C.Code);
    TRecordingList* LV = MakeList(vsReport, {200});
    AddItems(LV, {"one", "two", "three"});
    GtTestPump(50);
    const TPoint P = Mid(LV->Items()->Item(1)->DisplayRect(drLabel));
    GtTestMouse(LV->Handle(), gmaPress, C.Button, P.X, P.Y);
    // Small steps up to 16 pixels, as a hand would move. The drag must be reported once in all,
    // not once for each move after it began.
    for (Integer dx = 2; dx <= 16; dx += 2) GtTestMouse(LV->Handle(), gmaMove, C.Button, P.X + dx, P.Y);
    GtTestMouse(LV->Handle(), gmaRelease, C.Button, P.X + 16, P.Y);
    // A drag with the right button opens no context menu: the menu waits
    // for the button to go up, and a drag that began takes its place.
    EXPECT_EQ(LV->Menus, 0);
    ASSERT_EQ(LV->Drags.size(), 1u);
    EXPECT_EQ(LV->Drags[0].hdr.code, C.Code);
    EXPECT_EQ(LV->Drags[0].iItem, 1);
    // The position reported is that of the press, not the point the pointer had reached when the
    // drag was recognised.
    EXPECT_EQ(LV->Drags[0].ptAction.X, P.X);
    // A drag over the empty area starts nothing.
    GtTestMouse(LV->Handle(), gmaPress, C.Button, 150, 180);
    // Starts below the three rows and moves left from 150 to 134, where the release follows.
    for (Integer dx = 2; dx <= 16; dx += 2) GtTestMouse(LV->Handle(), gmaMove, C.Button, 150 - dx, 180);
    GtTestMouse(LV->Handle(), gmaRelease, C.Button, 134, 180);
    EXPECT_EQ(LV->Drags.size(), 1u);
    // A right click opens it when the button goes up, not before.
    if (C.Button == gmbRight) {
      // This one menu comes from the release over the empty area: no drag had begun there to take
      // its place.
      EXPECT_EQ(LV->Menus, 1);
      GtTestMouse(LV->Handle(), gmaPress, gmbRight, P.X, P.Y);
      EXPECT_EQ(LV->Menus, 1);
      GtTestMouse(LV->Handle(), gmaRelease, gmbRight, P.X, P.Y);
      EXPECT_EQ(LV->Menus, 2);
      // The list heard that release too: moving on with no button held
      // drags nothing.
      GtTestMouse(LV->Handle(), gmaMove, gmbRight, P.X + 40, P.Y + 20);
      EXPECT_EQ(LV->Drags.size(), 1u);
    }
    delete LV;
  }
}

// Sorts in four ways: by caption, by a function, by the OnCompare event and by the sort type that
// keeps itself up. Order joins the captions into one string, so a whole order is checked at a
// glance.
TEST_F(ListViewTest, SortingKeepsTheSelectionWithItsItem) {
  TRecordingList* LV = MakeList(vsReport, {200});
  AddItems(LV, {"b", "C", "a"});
  std::vector<std::pair<WideString, bool>> Selections;
  LV->OnSelectItem = [&](TObject*, TListItem* I, bool S) { Selections.push_back({I->Caption(), S}); };
  LV->Items()->Item(1)->SetSelected(true);
  GtTestPump(30);
  auto Order = [&] {
    WideString S;
    for (Integer i = 0; i < LV->Items()->Count(); ++i) S += LV->Items()->Item(i)->Caption();
    return S;
  };
  LV->AlphaSort();
  EXPECT_EQ(Order(), u"abC");  // letter case does not count
  ASSERT_TRUE(LV->Selected());
  EXPECT_EQ(LV->Selected()->Caption(), u"C");
  // Negating the comparison turns the order round, so the result must be the exact reverse of the
  // one before.
  LV->CustomSort([](TListItem* A, TListItem* B, LPARAM) { return -WideCompareText(A->Caption(), B->Caption()); }, 0);
  EXPECT_EQ(Order(), u"Cba");
  Integer SeenData = 0;
  LV->OnCompare = [&](TObject*, TListItem* A, TListItem* B, Integer Data, Integer& Compare) {
    SeenData = Data;
    Compare = WideCompareText(A->Caption(), B->Caption());
  };
  // With no function given the comparison goes to OnCompare, and the 7 must arrive there as Data.
  LV->CustomSort(nullptr, 7);
  EXPECT_EQ(Order(), u"abC");
  EXPECT_EQ(SeenData, 7);
  LV->OnCompare = nullptr;
  LV->SetSortType(stText);
  // No sort is called after this: with stText set, the change of caption alone must move the row.
  // "a" becomes "z", and "abC" turns into "bCz".
  LV->Items()->Item(0)->SetCaption(u"z");
  EXPECT_EQ(Order(), u"bCz");
  // A click selects in the view; a single-selection list gives up the old one.
  Selections.clear();
  const TPoint P = Mid(LV->Items()->Item(0)->DisplayRect(drLabel));
  GtTestClick(LV->Handle(), gmbLeft, P.X, P.Y);
  EXPECT_EQ(LV->Selected(), LV->Items()->Item(0));
  EXPECT_EQ(LV->SelCount(), 1);
  // The order of the two entries counts as well: the old item is given up before the new one is
  // reported.
  const std::vector<std::pair<WideString, bool>> Expected{{u"C", false}, {u"b", true}};
  EXPECT_EQ(Selections, Expected);
}

TEST_F(ListViewTest, BackgroundPictureShowsBehindTransparentRows) {
  gt_test::TempDir Dir;
  ASSERT_TRUE(Dir.Ok());
  auto Picture = FilledBitmap(8, 8, clRed);
  // The right half of the tile becomes blue. With two colours the test can tell a tiled picture
  // from a plain red fill.
  Picture->Canvas()->Brush()->SetColor(clBlue);
  Picture->Canvas()->FillRect(TRect(4, 0, 8, 8));
  const WideString File = Utf8ToWide(Dir.File("back.bmp"));
  Picture->SaveToFile(File);
  TRecordingList* LV = MakeList(vsReport, {200});
  AddItems(LV, {"one"});
  // As the shell list does: text without background, then the picture from a file, tiled.
  EXPECT_TRUE(SendMessage(LV->Handle(), LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(CLR_NONE)));
  LVBKIMAGEW Back;
  Back.ulFlags = LVBKIF_SOURCE_URL | LVBKIF_STYLE_TILE;
  Back.pszImage = File.c_str();
  EXPECT_TRUE(SendMessage(LV->Handle(), LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&Back)));
  GtTestPump(50);
  const TRect Row = LV->Items()->Item(0)->DisplayRect(drBounds);
  auto Picture8 = [](uint32_t P) { return P == Rgb(clRed) || P == Rgb(clBlue); };
  {
    TGrab G(LV->Handle());
    const TRect Empty(Row.Left, Row.Bottom + 10, Row.Right, Row.Bottom + 40);
    // Nothing else is drawn in this strip below the row, so each of its pixels must belong to the
    // picture.
    EXPECT_EQ(G.Count(Empty, Picture8), Empty.Width() * Empty.Height());
    // About half of a tiled row is blue, so ten blue pixels a line is a low bar that still leaves
    // room for the text.
    EXPECT_GT(G.Count(Row, [](uint32_t P) { return P == Rgb(clBlue); }), Row.Height() * 10);  // behind the row too
  }
  Back.ulFlags = LVBKIF_SOURCE_NONE;
  EXPECT_TRUE(SendMessage(LV->Handle(), LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&Back)));
  GtTestPump(50);
  {
    TGrab G(LV->Handle());
    EXPECT_EQ(G.Count(TRect(Row.Left, Row.Bottom + 10, Row.Right, Row.Bottom + 40), Picture8), 0);
  }
  // No such file is written, so the message has to report failure by its result.
  const WideString Missing = Utf8ToWide(Dir.File("missing.bmp"));
  Back.ulFlags = LVBKIF_SOURCE_URL;
  Back.pszImage = Missing.c_str();
  EXPECT_FALSE(SendMessage(LV->Handle(), LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&Back)));
}

// A picture handed over as a bitmap is the list's own copy, placed by the
// offsets, in the icon view as in the report.
TEST_F(ListViewTest, BackgroundPictureFromABitmapIsCopied) {
  for (TViewStyle Style : {vsIcon, vsReport}) {
    SCOPED_TRACE(Style);
    TRecordingList* LV = MakeList(Style, {200});
    auto Picture = FilledBitmap(30, 20, clRed);
    LVBKIMAGEW Back;
    Back.ulFlags = LVBKIF_SOURCE_HBITMAP;
    Back.hbm = Picture->Handle();
    // 100 per cent both ways puts the picture in the lower right corner. It is 30 wide and 20
    // high, so the point 5 in from both edges is red, while the one 35 in from the right lies just
    // beside it and shows the window colour.
    Back.xOffsetPercent = Back.yOffsetPercent = 100;
    EXPECT_TRUE(SendMessage(LV->Handle(), LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&Back)));
    Picture.reset();  // the caller's bitmap may go at once
    // Painting happens only now, after the caller's bitmap has gone, so the red pixels must come
    // from the list's copy.
    GtTestPump(50);
    {
      TGrab G(LV->Handle());
      EXPECT_EQ(G.At(G.W - 5, G.H - 5), Rgb(clRed));
      EXPECT_EQ(G.At(G.W - 35, G.H - 5), Rgb(clWindow));
      EXPECT_EQ(G.At(5, G.H / 2), Rgb(clWindow));
    }
    auto Tile = FilledBitmap(4, 4, clBlue);
    Back.ulFlags = LVBKIF_SOURCE_HBITMAP | LVBKIF_STYLE_TILE;
    Back.hbm = Tile->Handle();
    EXPECT_TRUE(SendMessage(LV->Handle(), LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&Back)));
    GtTestPump(50);
    {
      TGrab G(LV->Handle());
      // This point showed the window colour a moment ago. Back still holds the offsets of 100 per
      // cent, and tiling has to fill the whole area all the same.
      EXPECT_EQ(G.At(5, G.H / 2), Rgb(clBlue));
      EXPECT_EQ(G.At(G.W - 5, G.H - 5), Rgb(clBlue));
    }
    // A handle that is no bitmap is refused and the picture stays.
    Back.hbm = reinterpret_cast<HBITMAP>(Tile.get());
    EXPECT_FALSE(SendMessage(LV->Handle(), LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&Back)));
    delete LV;
  }
}

TEST_F(ListViewTest, AnImageListFreedFirstLeavesTheViewsWithoutIt) {
  auto Images = SolidImages({clRed});
  TRecordingList* LV = MakeList(vsReport, {200});
  auto* TV = new TTreeView(Form.get());
  TV->SetBounds(0, 200, 300, 40);
  TV->SetParent(Form.get());
  LV->SetSmallImages(Images.get());
  LV->SetStateImages(Images.get());  // one list in two places
  TV->SetImages(Images.get());
  AddItems(LV, {"one"});
  LV->Items()->Item(0)->SetImageIndex(0);
  TV->Items()->Add(nullptr, u"node")->SetImageIndex(0);
  GtTestPump(50);
  EXPECT_EQ(TGrab(LV->Handle()).At(LV->Items()->Item(0)->DisplayRect(drIcon)), Rgb(clRed));
  // Three properties of two controls refer to the list at this moment. Its end must clear them
  // all, as the getters below show, or the next paint would use freed memory.
  Images.reset();
  EXPECT_EQ(LV->SmallImages(), nullptr);
  EXPECT_EQ(LV->StateImages(), nullptr);
  EXPECT_EQ(TV->Images(), nullptr);
  LV->Invalidate();
  TV->Invalidate();
  GtTestPump(50);  // painting after the list has gone touches nothing of it
  EXPECT_EQ(TGrab(LV->Handle()).Count(LV->Items()->Item(0)->DisplayRect(drBounds), [](uint32_t P) { return P == Rgb(clRed); }), 0);
}

// In LVM_SETEXTENDEDLISTVIEWSTYLE, WParam is the mask of bits to change and LParam holds their new
// values; the result is the style as it was before.
TEST_F(ListViewTest, ExtendedStylesChangeOnlyTheMaskedBits) {
  TRecordingList* LV = MakeList(vsReport, {200});
  const HWND H = LV->Handle();
  EXPECT_EQ(SendMessage(H, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_DOUBLEBUFFER, LVS_EX_DOUBLEBUFFER), 0);
  // The mask names only full-row selection, so the extra 0x4 must be ignored and the double
  // buffering set before must stay.
  EXPECT_EQ(SendMessage(H, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT | 0x4),
            LVS_EX_DOUBLEBUFFER);
  EXPECT_EQ(SendMessage(H, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(LV->RowSelect());
  // The property and the style bit are one setting: the message turned RowSelect on, and turning
  // it off here must clear that bit and no other.
  LV->SetRowSelect(false);
  EXPECT_EQ(SendMessage(H, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_DOUBLEBUFFER);
}

TEST_F(ListViewTest, RangesChosenInTheViewReachTheItems) {
  TRecordingList* LV = MakeList(vsReport, {200});
  LV->SetMultiSelect(true);
  AddItems(LV, {"a", "b", "c", "d", "e", "f"});
  Integer Told = 0;
  // A running balance: each item selected adds one and each deselected takes one away, so it
  // should equal SelCount as long as no selected item is deleted.
  LV->OnSelectItem = [&](TObject*, TListItem*, bool S) { Told += S ? 1 : -1; };
  GtTestPump(30);
  auto At = [&](Integer I) { return Mid(LV->Items()->Item(I)->DisplayRect(drLabel)); };
  GtTestClick(LV->Handle(), gmbLeft, At(1).X, At(1).Y);
  GtTestClick(LV->Handle(), gmbLeft, At(4).X, At(4).Y, gmkShift);
  EXPECT_EQ(LV->SelCount(), 4);
  EXPECT_EQ(Told, 4);
  // Ctrl with a click takes row 2 out of the range 1 to 4 and leaves rows 1, 3 and 4, "bde". The
  // focus moves to row 2 although it is no longer selected.
  GtTestClick(LV->Handle(), gmbLeft, At(2).X, At(2).Y, gmkCtrl);
  EXPECT_EQ(LV->SelCount(), 3);
  WideString Chosen;
  // A null start begins the search, and each item found is the start of the next step until null
  // ends it.
  for (TListItem* I = LV->GetNextItem(nullptr, TSearchDirection::sdAll, {isSelected}); I;
       I = LV->GetNextItem(I, TSearchDirection::sdAll, {isSelected}))
    Chosen += I->Caption();
  EXPECT_EQ(Chosen, u"bde");
  EXPECT_EQ(LV->ItemFocused(), LV->Items()->Item(2));
  LV->SelectAll();
  EXPECT_EQ(LV->SelCount(), 6);
  // Deleting selected items keeps the count right.
  LV->Items()->Delete(0);
  EXPECT_EQ(LV->SelCount(), 5);
  LV->ClearSelection();
  EXPECT_EQ(LV->SelCount(), 0);
  EXPECT_EQ(LV->Selected(), nullptr);
  // The balance went 4, 3 after the Ctrl click and 6 after SelectAll. The deletion did not change
  // it, and clearing the five left took away 5, which gives 1.
  EXPECT_EQ(Told, 1);  // a deleted item is told as deleted, not as deselected
  GtTestPump(30);
  // The view shows no selection either: a click on one item selects that one alone.
  GtTestClick(LV->Handle(), gmbLeft, At(3).X, At(3).Y);
  EXPECT_EQ(LV->SelCount(), 1);
  EXPECT_EQ(LV->Selected(), LV->Items()->Item(3));
}

// Gives each of five rows one look, all with the same red image, so that any difference in colour
// comes from the look. Row 0 is the plain one to compare with.
TEST_F(ListViewTest, StateOverlayCutAndDropTargetLooks) {
  auto Images = SolidImages({clRed});
  AddOverlayDot(Images.get());
  auto States = SolidImages({clBlack, clLime});
  TRecordingList* LV = MakeList(vsReport, {200});
  LV->SetSmallImages(Images.get());
  LV->SetStateImages(States.get());
  AddItems(LV, {"plain", "cut", "overlay", "drop", "state"});
  for (Integer i = 0; i < 5; ++i) LV->Items()->Item(i)->SetImageIndex(0);
  LV->Items()->Item(1)->SetCut(true);
  LV->Items()->Item(2)->SetOverlayIndex(1);
  LV->Items()->Item(3)->SetDropTarget(true);
  LV->Items()->Item(4)->SetStateIndex(1);
  GtTestPump(50);
  TGrab G(LV->Handle());
  auto Icon = [&](Integer I) { return LV->Items()->Item(I)->DisplayRect(drIcon); };
  EXPECT_EQ(G.At(Icon(0)), Rgb(clRed));
  // Halves of red and white, rounded down, add up to this: 127 + 127 = 254 (FE) for red, and 0 +
  // 127 = 127 (7F) for green and blue.
  EXPECT_EQ(G.At(Icon(1)), 0xFE7F7Fu);  // half way to the window colour
  EXPECT_EQ(G.At(Icon(2)), Rgb(clBlue));
  // The overlay covers the middle of the image only, so near the corner the red image still shows.
  EXPECT_EQ(G.At(Icon(2).Left + 1, Icon(2).Top + 1), Rgb(clRed));
  const TRect Drop = LV->Items()->Item(3)->DisplayRect(drLabel);
  EXPECT_GT(G.Count(Drop, [](uint32_t P) { return P == Rgb(clHighlight); }), Drop.Width() * Drop.Height() / 2);
  EXPECT_EQ(G.Count(LV->Items()->Item(0)->DisplayRect(drLabel), [](uint32_t P) { return P == Rgb(clHighlight); }), 0);
  // An x inside the space for state images, left of the icon. The same x is read in row 0, where
  // the space is kept but nothing is drawn.
  const Integer StateX = LV->Items()->Item(4)->DisplayRect(drBounds).Left + 8;
  EXPECT_EQ(G.At(StateX, Mid(Icon(4)).Y), Rgb(clLime));
  EXPECT_EQ(G.At(StateX, Mid(Icon(0)).Y), Rgb(clWindow));  // no state image
}

}  // namespace
}  // namespace listview_tests
