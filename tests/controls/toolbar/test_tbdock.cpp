// Docks and docked bars on a shown form: thickness of empty and bound-lined
// docks, the exact error texts, moves between docks with one window handle,
// the docked frame's margins, the order of the bar's events, arranging once
// under an update lock, toggling back to the last or default dock, closing.
#include <gtest/gtest.h>

#include "tests/controls/toolbar/tbtest.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/toolbar/tbdock.h"
#include "controls/toolbar/tbdockwin.h"
#include "platform/base/sysutils.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/testsupport.h"
#include "tests/support/wait.h"

namespace test_tbdock_tests {

// The handlers of the move test append here. It lives at namespace scope and keeps its entries
// until cleared, so the test clears it before each move to compare the events of one move.
std::vector<std::string> g_Events;

// A bar whose contents are a fixed client size.
class TTestBar : public TTBCustomDockableWindow {
 public:
  TTestBar(TComponent* AOwner, TPoint Client) : TTBCustomDockableWindow(AOwner), FClient(Client) {}
  // The dock kind and the other arguments are ignored, so the contents keep one size in whichever
  // dock the bar sits. Expected bar sizes are then this size plus the docked frame, e.g. 60 x 22
  // becomes 74 x 26 on a top dock with the default handle.
  void CalcSize(bool, TTBDockKind, TPoint& Size, TTBDock*, bool) override { Size = FClient; }
  TPoint GetBaseSize() override { return FClient; }
  void ArrangePlace(const TRect& Bounds, bool Relayout) override {
    // Counted before the base class does the placing, so a test can tell how often the dock
    // arranged this bar.
    ++Places;
    TTBCustomDockableWindow::ArrangePlace(Bounds, Relayout);
  }
  Integer Places = 0;

 private:
  TPoint FClient;
};

// A shown 400 x 300 form that owns the docks and bars made through it. The helpers return plain
// pointers, which stay usable as long as the form lives; tests do not delete them.
struct TDockForm {
  std::unique_ptr<TForm> Form{new TForm(nullptr)};
  TDockForm() {
    Form->SetBounds(0, 0, 400, 300);
    Form->Show();
  }
  TTBDock* AddDock(TTBDockPosition Position) {
    auto* D = new TTBDock(Form.get());
    // Set while the dock is still empty: a dock that holds bars refuses a different position.
    D->SetPosition(Position);
    D->SetParent(Form.get());
    return D;
  }
  TTestBar* AddBar(TTBDock* Dock, Integer Row, Integer Pos, TPoint Client = {60, 22}) {
    auto* B = new TTestBar(Form.get(), Client);
    // Row and position come before the dock, so the first arrangement already uses them. With a
    // null Dock the bar has an owner but no parent, which lets a test set styles first and dock it
    // afterwards.
    B->SetDockRow(Row);
    B->SetDockPos(Pos);
    if (Dock) B->SetCurrentDock(Dock);
    return B;
  }
};

TEST(TbDock, EmptyDocksAreZeroOrOnePixelThickAndKeepTheirOuterEdge) {
  TDockForm F;
  TTBDock* Top = F.AddDock(dpTop);
  TTBDock* Bottom = F.AddDock(dpBottom);
  EXPECT_EQ(Top->Height(), 0);
  // FixAlign keeps an empty dock one pixel thick instead of letting it vanish.
  Top->SetFixAlign(true);
  EXPECT_EQ(Top->Height(), 1);

  TTestBar* Bar = F.AddBar(Bottom, 0, 0);
  const Integer FormBottom = F.Form->ClientHeight();
  EXPECT_EQ(Bottom->Height(), 26) << "22 + the docked frame";
  EXPECT_EQ(Bottom->Top() + Bottom->Height(), FormBottom);
  // A hidden bar takes no room, so the dock shrinks from 26 to 0. Its top must move down by those
  // 26 pixels to keep the bottom edge on the form's lower border.
  Bar->Hide();
  EXPECT_EQ(Bottom->Height(), 0);
  EXPECT_EQ(Bottom->Top(), FormBottom) << "the bottom edge stays where it was";
}

TEST(TbDock, ErrorTextsAreExact) {
  TDockForm F;
  TTBDock* Dock = F.AddDock(dpTop);
  TTestBar* Bar = F.AddBar(Dock, 0, 0);
  EXPECT_NO_THROW(Dock->SetPosition(dpTop)) << "the same position on a dock with bars";
  try {
    Dock->SetPosition(dpLeft);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& E) {
    EXPECT_EQ(E.Message(), u"Cannot change Position of a TTBDock if it already contains controls");
  }
  // The refused change must leave the old position in force, not a half-applied one.
  EXPECT_EQ(Dock->Position(), dpTop);

  auto* Inner = new TTBDock(F.Form.get());
  // Both kinds of forbidden parent are tried, a dock and a bar; the casts give the list one common
  // element type.
  for (TWinControl* Parent : {static_cast<TWinControl*>(Dock), static_cast<TWinControl*>(Bar)}) {
    try {
      Inner->SetParent(Parent);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& E) {
      EXPECT_EQ(E.Message(), u"A TTBDock control cannot be placed inside a tool window or another TTBDock");
    }
  }
  EXPECT_EQ(Inner->Parent(), nullptr);

  // Owned by the form yet without a parent: ownership alone does not give the bar a parent form,
  // and the error text carries the control's name.
  auto* Orphan = new TTestBar(F.Form.get(), {10, 10});
  Orphan->SetName(u"Orphan");
  try {
    GetParentFormOrRaise(Orphan);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& E) {
    EXPECT_EQ(E.Message(), u"Control 'Orphan' has no parent window");
  }
}

TEST(TbDock, BoundLinesAddOnePixelPerSideAroundTheRows) {
  TDockForm F;
  TTBDock* Dock = F.AddDock(dpTop);
  Dock->SetBoundLines({blTop, blBottom});
  EXPECT_EQ(Dock->Height(), 0) << "no bars, no lines";
  F.AddBar(Dock, 0, 0);
  F.AddBar(Dock, 1, 0);
  // Two line pixels and two rows of 26 make 54. The client height leaves the lines out, hence 52
  // below.
  EXPECT_EQ(Dock->Height(), 2 + 26 + 26);
  EXPECT_EQ(Dock->ClientHeight(), 52);
  // Rows are found by client coordinate: 0 to 25 is row 0 and 26 to 51 is row 1. A point below the
  // last row, such as 60, gives 2, one past the highest row in use.
  EXPECT_EQ(Dock->GetRowAt(0), 0);
  EXPECT_EQ(Dock->GetRowAt(25), 0);
  EXPECT_EQ(Dock->GetRowAt(26), 1);
  EXPECT_EQ(Dock->GetRowAt(60), 2);
  EXPECT_EQ(Dock->GetHighestRow(true), 1);
}

TEST(TbDock, DockedMarginsFollowTheHandleStyleAndCloseButton) {
  struct {
    TTBDockPosition Position;
    TTBDragHandleStyle Style;
    bool Close;
    bool AllowDrag;
    // Total width and height taken by the frame. The handle strip adds to the width on a top dock
    // and to the height on a left one. A close button makes the strip 14 wide whatever the handle
    // style, so dhDouble gives 14 there and not 9. With dragging disallowed the strip and its
    // spacing go, leaving 4 by 4 even with the close button set.
    TPoint NC;
  } Cases[] = {
      {dpTop, dhSingle, false, true, {4 + 6 + 4, 4}},  {dpTop, dhDouble, false, true, {4 + 9 + 4, 4}},
      {dpTop, dhNone, false, true, {4 + 0 + 4, 4}},    {dpTop, dhNone, true, true, {4 + 14 + 4, 4}},
      {dpLeft, dhSingle, false, true, {4, 4 + 6 + 4}}, {dpLeft, dhDouble, true, true, {4, 4 + 14 + 4}},
      {dpTop, dhDouble, true, false, {4, 4}},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Position << " style " << C.Style << " close " << C.Close);
    TDockForm F;
    TTBDock* Dock = F.AddDock(C.Position);
    Dock->SetAllowDrag(C.AllowDrag);
    TTestBar* Bar = F.AddBar(nullptr, 0, 0, {60, 22});
    Bar->SetDragHandleStyle(C.Style);
    Bar->SetCloseButtonWhenDocked(C.Close);
    Bar->SetCurrentDock(Dock);
    EXPECT_EQ(Bar->GetDockedNCAreaSize(), C.NC);
    // The client area is what the margins leave; it holds the contents.
    EXPECT_EQ(Bar->ClientWidth(), Bar->Width() - C.NC.X);
    EXPECT_EQ(Bar->ClientHeight(), Bar->Height() - C.NC.Y);
    if (C.Position == dpTop) {
      // For the single handle on a top dock this is 60 + 14 = 74, while the height grows by just
      // 4.
      EXPECT_EQ(Bar->Width(), 60 + C.NC.X);
      EXPECT_EQ(Bar->ClientHeight(), 22);
    } else {
      EXPECT_EQ(Bar->Height(), 22 + C.NC.Y);
      EXPECT_EQ(Bar->ClientWidth(), 60);
    }
  }
}

TEST(TbDock, MovingBetweenDocksKeepsTheWindowAndFiresEventsInOrder) {
  TDockForm F;
  TTBDock* Top = F.AddDock(dpTop);
  TTBDock* Left = F.AddDock(dpLeft);
  TTestBar* Bar = F.AddBar(Top, 0, 0);
  HWND H = Bar->Handle();
  // Builds a handler that logs a fixed name. The lambda keeps just the pointer, which is fine for
  // the string literals passed here.
  auto Log = [](const char* Name) { return [Name](TObject*) { g_Events.push_back(Name); }; };
  // A null target dock is logged as "none", and " floating" is added only for a floating target,
  // so a move to the form reads "changing none".
  Bar->OnDockChanging = [](TObject*, bool Floating, TTBDock* To) {
    g_Events.push_back(std::string("changing ") + (To ? "dock" : "none") + (Floating ? " floating" : ""));
  };
  Bar->OnDockChangingHidden = [](TObject*, bool, TTBDock*) { g_Events.push_back("changing-hidden"); };
  Bar->OnRecreating = Log("recreating");
  Bar->OnRecreated = Log("recreated");
  Bar->OnDockChanged = Log("changed");
  Bar->OnMove = Log("move");
  std::vector<std::string> InsertRemove;
  for (TTBDock* D : {Top, Left})
    D->OnInsertRemoveBar = [&InsertRemove, D, Top](TObject* Sender, bool Inserting, TTBCustomDockableWindow*) {
      EXPECT_EQ(Sender, D);
      InsertRemove.push_back(std::string(D == Top ? "top " : "left ") + (Inserting ? "in" : "out"));
    };

  g_Events.clear();
  Bar->SetCurrentDock(nullptr);  // a plain child of the form
  const std::vector<std::string> Expected = {"changing none", "recreating", "changing-hidden", "move", "recreated",
                                             "changed"};
  EXPECT_EQ(g_Events, Expected);
  EXPECT_EQ(Bar->Parent(), F.Form.get());
  EXPECT_FALSE(Bar->Docked());
  // The recreating and recreated events fire around the move, yet the window handle is the same
  // one as before.
  EXPECT_EQ(Bar->Handle(), H);
  EXPECT_EQ(Top->Height(), 0);
  EXPECT_EQ(Bar->LastDock(), Top) << "the last dock is remembered";
  // A bar that has left stays in its last dock's BarList, though no longer in VisibleBarList, so
  // the dock still knows it while giving it no room.
  EXPECT_NE(std::find(Top->BarList().begin(), Top->BarList().end(), Bar), Top->BarList().end());
  EXPECT_TRUE(Top->VisibleBarList().empty());

  g_Events.clear();
  Bar->SetCurrentDock(Left);
  EXPECT_EQ(g_Events[0], "changing dock");
  EXPECT_EQ(g_Events.back(), "changed");
  EXPECT_EQ(Bar->Handle(), H);
  EXPECT_EQ(GetParent(H), Left->Handle());
  // On a left dock the handle lies along the top and adds to the height, so the width grows by the
  // 4 frame pixels alone.
  EXPECT_EQ(Left->Width(), 64) << "the client width 60 + the frame, across the dock";
  EXPECT_EQ(Bar->LastDock(), Left);
  EXPECT_EQ(std::find(Top->BarList().begin(), Top->BarList().end(), Bar), Top->BarList().end())
      << "the old last dock lets it go";
  // One entry per move: leaving Top and entering Left. Dropping the bar from Top's list during the
  // second move reports no further removal.
  EXPECT_EQ(InsertRemove, (std::vector<std::string>{"top out", "left in"}));
  EXPECT_TRUE(IsAncestorWindow(F.Form->Handle(), H));
  // The possible ancestor comes first, and a window counts as its own ancestor.
  EXPECT_TRUE(IsAncestorWindow(H, H));
  EXPECT_FALSE(IsAncestorWindow(H, F.Form->Handle()));
}

TEST(TbDock, AnUpdateLockArrangesOnceWhenReleased) {
  TDockForm F;
  TTBDock* Dock = F.AddDock(dpTop);
  TTestBar* A = F.AddBar(Dock, 0, 0);
  TTestBar* B = F.AddBar(Dock, 0, 100);
  // Docking the bars has already placed them, so the counters restart here to cover only what
  // follows.
  A->Places = B->Places = 0;
  Dock->BeginUpdate();
  // Three changes across two bars are made under the lock; none may place a bar until EndUpdate,
  // which then places each bar once.
  A->SetDockRow(1);
  B->SetDockPos(200);
  A->SetDockPos(30);
  EXPECT_EQ(A->Places + B->Places, 0);
  Dock->EndUpdate();
  EXPECT_EQ(A->Places, 1);
  EXPECT_EQ(B->Places, 1);
  // The arguments are left, top, width and height. A moved to row 1, so its top is the 26 pixels
  // of row 0, where B now stands alone at 200.
  EXPECT_EQ(A->BoundsRect(), Bounds(30, 26, 74, 26));
  EXPECT_EQ(B->BoundsRect(), Bounds(200, 0, 74, 26));
}

TEST(TbDock, ToggleReturnsToTheLastDockOrTheDefaultDockAhead) {
  TDockForm F;
  TTBDock* Top = F.AddDock(dpTop);
  TTBDock* Bottom = F.AddDock(dpBottom);
  TTestBar* First = F.AddBar(Top, 0, 0);
  TTestBar* Bar = F.AddBar(nullptr, 3, 250);
  Bar->SetParent(F.Form.get());
  // Without the last dock, toggling uses the default dock, and the row 3 and position 250 given
  // above are replaced.
  Bar->SetUseLastDock(false);
  Bar->SetDefaultDock(Top);
  Bar->ToggleDocking();
  EXPECT_EQ(Bar->CurrentDock(), Top);
  EXPECT_EQ(Bar->DockRow(), 0);
  // DockPos keeps the raw request, while EffectiveDockPos is where the arrangement put the bar.
  // The -8 sorts it before First at 0, is then raised to 0, and First is pushed right by the bar's
  // width of 74.
  EXPECT_EQ(Bar->DockPos(), -8);
  EXPECT_EQ(Bar->EffectiveDockPos(), 0) << "ahead of every bar of row 0";
  EXPECT_EQ(First->EffectiveDockPos(), 74);

  // With a last dock, the bar goes back there to its old row and position.
  TTestBar* Other = F.AddBar(Bottom, 1, 120);
  // Both a default and a last dock are now set; the last dock must win.
  Other->SetDefaultDock(Top);
  Other->SetCurrentDock(nullptr);
  EXPECT_EQ(Bottom->Height(), 0);
  Other->ToggleDocking();
  EXPECT_EQ(Other->CurrentDock(), Bottom);
  // The bar returns to row 1 even though row 0 of this dock is empty.
  EXPECT_EQ(Other->DockRow(), 1);
  EXPECT_EQ(Other->EffectiveDockPos(), 120);
}

TEST(TbDock, CloseAsksFirstAndCanDragFollowsTheDock) {
  TDockForm F;
  TTBDock* Dock = F.AddDock(dpTop);
  TTestBar* Bar = F.AddBar(Dock, 0, 0);
  EXPECT_TRUE(Bar->CanDrag());
  Dock->SetAllowDrag(false);
  EXPECT_FALSE(Bar->CanDrag());
  EXPECT_EQ(Bar->GetDockedNCAreaSize(), TPoint(4, 4)) << "no handle without dragging";
  Dock->SetAllowDrag(true);

  bool Allow = false;
  int Closed = 0;
  // The flag is captured by reference, so this one handler refuses the first Close and permits the
  // second.
  Bar->OnCloseQuery = [&Allow](TObject*, bool& CanClose) { CanClose = Allow; };
  Bar->OnClose = [&Closed](TObject*) { ++Closed; };
  // A refused query stops everything: the bar stays visible and OnClose does not fire.
  Bar->Close();
  EXPECT_TRUE(Bar->Visible());
  EXPECT_EQ(Closed, 0);
  Allow = true;
  Bar->Close();
  EXPECT_FALSE(Bar->Visible());
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(Dock->Height(), 0);

  Bar->SetParent(F.Form.get());
  EXPECT_FALSE(Bar->CanDrag()) << "a plain child is not dragged";
}

// The docked close button is highlighted while the pointer is over it and
// loses the highlight when the pointer leaves through the client area: the
// bar asks for the non-client leave message.
TEST(TbDock, TheDockedCloseButtonLosesItsHighlightWhenThePointerLeaves) {
  TDockForm F;
  TTBDock* Dock = F.AddDock(dpTop);
  TTestBar* Bar = F.AddBar(nullptr, 0, 0, {60, 22});
  Bar->SetCloseButtonWhenDocked(true);
  Bar->SetCurrentDock(Dock);
  GtTestPump(20);
  HWND H = Bar->Handle();
  // The button's 11 x 11 pixels at 3,2 of the window.
  auto button = [H] {
    std::vector<uint32_t> Px, Out;
    Integer W = 0, Ht = 0;
    // An empty result means the grab failed or the window does not reach the button's far corner,
    // 3 + 11 by 2 + 11.
    if (!GtTestGrabWindow(H, Px, W, Ht) || W < 14 || Ht < 13) return Out;
    for (Integer Y = 2; Y < 13; ++Y)
      for (Integer X = 3; X < 14; ++X) Out.push_back(Px[size_t(Y * W + X)]);
    return Out;
  };
  const std::vector<uint32_t> Plain = button();
  ASSERT_FALSE(Plain.empty());
  // Client coordinates: the client starts 20 in and 2 down.
  GtTestMouse(H, gmaMove, gmbNone, 3 + 5 - 20, 2 + 5 - 2);
  ASSERT_TRUE(GtTestPumpUntil([&] { return button() != Plain; }, gt_test::kWaitMs)) << "never highlighted";
  // The pointer goes from client x -12, in the frame, to x 40, inside the 60-pixel client area of
  // the same window, so only the non-client part is left.
  GtTestMouse(H, gmaMove, gmbNone, 40, 5);
  EXPECT_TRUE(GtTestPumpUntil([&] { return button() == Plain; }, gt_test::kWaitMs)) << "still highlighted";
}

}  // namespace test_tbdock_tests

namespace test_tbdock_tests {

// Pixels of a control's whole window, frame included, taken right after a forced repaint.
struct TFrameShot {
  std::vector<uint32_t> Px;
  Integer W = 0, H = 0;
  explicit TFrameShot(TWinControl* C) {
    C->Repaint();
    // RDW_FRAME makes the non-client area repaint too, and RDW_UPDATENOW does it before the call
    // returns, so the grab sees the finished frame.
    RedrawWindow(C->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    GtTestGrabWindow(C->Handle(), Px, W, H);
  }
  COLORREF At(Integer X, Integer Y) const {
    // Pixels hold red in bits 16 to 23, while a COLORREF holds it in the lowest byte: 0xFF8000
    // becomes RGB(255, 128, 0), which is 0x0080FF. X and Y must lie inside the grabbed W x H.
    const uint32_t v = Px[size_t(Y) * W + X];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  // H highlight, S shadow, F face, T button text; '?' anything else.
  std::string Map(Integer X0, Integer Y0, Integer X1, Integer Y1) const {
    std::string s;
    for (Integer y = Y0; y < Y1; ++y) {
      for (Integer x = X0; x < X1; ++x) {
        COLORREF c = At(x, y);
        // The first match wins, so if two system colours are equal the earlier letter is used.
        s += c == GetSysColor(COLOR_BTNHIGHLIGHT) ? 'H'
             : c == GetSysColor(COLOR_BTNSHADOW)  ? 'S'
             : c == GetSysColor(COLOR_BTNFACE)    ? 'F'
             : c == GetSysColor(COLOR_BTNTEXT)    ? 'T'
                                                  : '?';
      }
      s += '\n';
    }
    return s;
  }
};

// Rows of an expected map, each repeated Count times.
std::string Rows(std::initializer_list<std::pair<const char*, int>> Spec) {
  // Gives the same format as Map: {"AB", 2}, {"C", 1} becomes "AB", "AB" and "C", each followed by
  // a newline.
  std::string s;
  for (auto& [Row, Count] : Spec)
    for (int i = 0; i < Count; ++i) s += std::string(Row) + "\n";
  return s;
}

// The leading 12 columns of a bar on a top dock, client 30 x 16, so the
// handle runs 18 pixels (client height + 2) from row 2. Grip bars are 3
// pixels wide with a filled middle; the far end of each grip's first line is
// highlighted; the close glyph sits 2 inside the 11 x 11 button at 3,2.
TEST(TbDock, DockedFrameGoldensForEachHandleStyle) {
  const char* Top = "HHHHHHHHHHHH";
  const char* Inner = "HFFFFFFFFFFF";
  const char* Bottom = "SSSSSSSSSSSS";
  // Five rows of the cross, drawn with two-pixel strokes in columns 5 to 10. Column 0 is the
  // highlighted left edge.
  const char* Glyph[] = {"HFFFFTTFFTTF", "HFFFFFTTTTFF", "HFFFFFFTTFFF", "HFFFFFTTTTFF", "HFFFFTTFFTTF"};
  struct {
    TTBDragHandleStyle Style;
    bool Close;
    // Every map is 20 rows high, the client's 16 plus 4 of frame; the first case adds up as 1 + 1
    // + 1 + 14 + 1 + 1 + 1. With a close button the grip starts below it, at row 14, and is
    // shorter.
    std::string Map;
  } Cases[] = {
      {dhDouble, false,
       Rows({{Top, 1}, {Inner, 1}, {"HFFFHHSHHSFF", 1}, {"HFFFHFSHFSFF", 14}, {"HFFFHSSHSSFF", 1}, {Inner, 1},
             {Bottom, 1}})},
      {dhSingle, false,
       Rows({{Top, 1}, {Inner, 2}, {"HFFHHSFFFFFF", 1}, {"HFFHFSFFFFFF", 12}, {"HFFHSSFFFFFF", 1}, {Inner, 2},
             {Bottom, 1}})},
      {dhNone, false, Rows({{Top, 1}, {Inner, 18}, {Bottom, 1}})},
      {dhDouble, true,
       Rows({{Top, 1}, {Inner, 4}, {Glyph[0], 1}, {Glyph[1], 1}, {Glyph[2], 1}, {Glyph[3], 1}, {Glyph[4], 1},
             {Inner, 4}, {"HFFFFHHSHHSF", 1}, {"HFFFFHFSHFSF", 2}, {"HFFFFHSSHSSF", 1}, {Inner, 1}, {Bottom, 1}})},
      {dhNone, true,
       Rows({{Top, 1}, {Inner, 4}, {Glyph[0], 1}, {Glyph[1], 1}, {Glyph[2], 1}, {Glyph[3], 1}, {Glyph[4], 1},
             {Inner, 9}, {Bottom, 1}})},
      {dhSingle, true,
       Rows({{Top, 1}, {Inner, 4}, {Glyph[0], 1}, {Glyph[1], 1}, {Glyph[2], 1}, {Glyph[3], 1}, {Glyph[4], 1},
             {Inner, 4}, {"HFFFFFFHHSFF", 1}, {"HFFFFFFHFSFF", 1}, {"HFFFFFFHSSFF", 1}, {Inner, 2}, {Bottom, 1}})},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "style " << C.Style << " close " << C.Close);
    TDockForm F;
    TTBDock* Dock = F.AddDock(dpTop);
    TTestBar* Bar = F.AddBar(nullptr, 0, 0, {30, 16});
    Bar->SetDragHandleStyle(C.Style);
    Bar->SetCloseButtonWhenDocked(C.Close);
    Bar->SetCurrentDock(Dock);
    GtTestPump(20);
    TFrameShot S(Bar);
    ASSERT_EQ(S.H, 20);
    EXPECT_EQ(S.Map(0, 0, 12, S.H), C.Map);
    // The far side of the frame: a raised edge, shadow on the right.
    EXPECT_EQ(S.At(S.W - 1, 5), GetSysColor(COLOR_BTNSHADOW));
  }
}

}  // namespace test_tbdock_tests

namespace test_tbdock_tests {

// A background that records what it is asked to draw.
class TRecordingBackground : public TTBBasicBackground {
 public:
  using TTBBasicBackground::TTBBasicBackground;
  bool Using = true;
  std::vector<TRect> Drawn;
  // Net count of registrations: 1 while a dock uses this background, 0 once it has let go.
  Integer Registered = 0;
  void Draw(HDC, const TRect& DrawRect) override { Drawn.push_back(DrawRect); }
  HPALETTE GetPalette() override { return nullptr; }
  void RegisterChanges(const TNotifyEvent&) override { ++Registered; }
  void SysColorChanged() override {}
  void UnregisterChanges(const TNotifyEvent&) override { --Registered; }
  bool UsingBackground() override { return Using; }
};

TEST(TbDock, BackgroundIsAnchoredToTheParentsClientOrigin) {
  TDockForm F;
  TTBDock* Bottom = F.AddDock(dpBottom);
  Bottom->SetBoundLines({blTop});
  F.AddBar(Bottom, 0, 0);
  auto* Bg = new TRecordingBackground(F.Form.get());
  Bottom->SetBackground(Bg);
  EXPECT_EQ(Bg->Registered, 1);
  EXPECT_TRUE(Bottom->UsingBackground());
  // Drops whatever was drawn so far, so the last entry comes from the erase below.
  Bg->Drawn.clear();
  HDC DC = GetDC(Bottom->Handle());
  Bottom->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), 0);
  ReleaseDC(Bottom->Handle(), DC);
  ASSERT_FALSE(Bg->Drawn.empty());
  // The client rectangle moved up by the dock's top and the 1-pixel line.
  const TRect Client = Bottom->ClientRect();
  // With one line and one row the dock is 27 high, so in a parent of client height 200 its top is
  // 173 and the rectangle starts at -174. A pattern drawn from there continues the parent's own
  // without a seam.
  EXPECT_EQ(Bg->Drawn.back(), Bounds(-Bottom->Left(), -Bottom->Top() - 1, Client.Width(), Client.Height()));
  Bg->Using = false;
  EXPECT_FALSE(Bottom->UsingBackground()) << "a background that paints nothing counts as none";
  Bottom->SetBackground(nullptr);
  EXPECT_EQ(Bg->Registered, 0);
  // Removing the background component clears the dock's reference.
  Bottom->SetBackground(Bg);
  // Deleted while the dock still refers to it, unlike the case above, where the dock was told to
  // let go first.
  delete Bg;
  EXPECT_EQ(Bottom->Background(), nullptr);
}

TEST(TbDock, MDIChildrenBelongToTheirFrame) {
  auto Frame = std::make_unique<TForm>(nullptr);
  Frame->SetFormStyle(fsMDIForm);
  Frame->SetBounds(20, 20, 500, 400);
  // Kept so the application's main form can be put back before the frame is destroyed.
  TCustomForm* OldMain = Application->MainForm();
  Application->SetMainForm(Frame.get());  // MDI children open in the main form
  Frame->Show();
  auto* Child = new TForm(nullptr);
  Child->SetFormStyle(fsMDIChild);
  Child->SetBounds(10, 10, 200, 150);
  Child->Show();
  std::unique_ptr<TForm> OwnedChild(Child);
  TForm Plain(nullptr);
  // A child leads to its frame; an ordinary form and the frame itself each lead to themselves.
  EXPECT_EQ(GetMDIParentOf(Child), Frame.get());
  EXPECT_EQ(GetMDIParentOf(&Plain), &Plain);
  EXPECT_EQ(GetMDIParentOf(Frame.get()), Frame.get());
  // The child goes before its frame, and the frame stops being the main form before it is
  // destroyed. The last call handles messages still queued.
  OwnedChild.reset();
  Application->SetMainForm(OldMain);
  Frame.reset();
  Application->ProcessMessages();
}

}  // namespace test_tbdock_tests

namespace test_tbdock_tests {

// Runs once from a timer while a loop waits, as a user's input would arrive.
// Until the loop holds the mouse (a loaded machine may fire the timer before
// the press is handled) the input is put off: sent earlier, the release would
// come before the press and leave the loop waiting for ever.
std::function<void()> g_Injected;
void InjectProc(HWND, UINT, UINT_PTR Id, DWORD) {
  // A timer keeps firing until it is killed. It was made without a window, so the system chose its
  // id and only the Id passed in identifies it.
  KillTimer(nullptr, Id);
  if (!GetCapture()) {
    SetTimer(nullptr, 0, 5, InjectProc);
    return;
  }
  // Moved to a local and cleared before the call, so a timer that fires while Fn runs finds
  // nothing left to run.
  auto Fn = std::move(g_Injected);
  g_Injected = nullptr;
  if (Fn) Fn();
}

TEST(TbDock, TheDockedCloseButtonClosesOnlyWhenReleasedOverIt) {
  for (bool MoveAway : {true, false}) {
    SCOPED_TRACE(MoveAway ? "released elsewhere" : "released on it");
    TDockForm F;
    TTBDock* Dock = F.AddDock(dpTop);
    TTestBar* Bar = F.AddBar(nullptr, 0, 0, {60, 22});
    Bar->SetCloseButtonWhenDocked(true);
    Bar->SetCurrentDock(Dock);
    GtTestPump(20);
    int Closed = 0;
    Bar->OnClose = [&Closed](TObject*) { ++Closed; };
    // The button is 11 x 11 at 3,2 of the window; the client starts 20 in, 2 down.
    const TPoint OnButton(3 + 5 - 20, 2 + 5 - 2);
    HWND H = Bar->Handle();
    const TPoint ReleaseAt = MoveAway ? TPoint(40, 5) : OnButton;
    // Captured by value because it runs later, from the timer. The move comes before the release
    // so that the pointer is already at the final spot when the button goes up.
    g_Injected = [H, ReleaseAt] {
      GtTestMouse(H, gmaMove, gmbNone, ReleaseAt.X, ReleaseAt.Y);
      GtTestMouse(H, gmaRelease, gmbLeft, ReleaseAt.X, ReleaseAt.Y);
    };
    // Set before the press, since handling the press waits in a loop for the release, and only the
    // timer can deliver it from inside that loop.
    SetTimer(nullptr, 0, 1, InjectProc);
    GtTestMouse(H, gmaMove, gmbNone, OnButton.X, OnButton.Y);
    GtTestMouse(H, gmaPress, gmbLeft, OnButton.X, OnButton.Y);
    GtTestPump(20);
    EXPECT_EQ(Closed, MoveAway ? 0 : 1);
    EXPECT_EQ(Bar->Visible(), MoveAway);
    // Either way the loop must have given up the mouse capture.
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

}  // namespace test_tbdock_tests
