// The toolbar: sizes from the view's layout per dock kind, wrap and chevron
// offsets, the chevron, the floating size list and the settings. Keys,
// shortcuts, the mouse and control items are in tbtoolbarinput.cpp.
#include "controls/toolbar/tbtoolbar.h"

#include <algorithm>
#include <cstdlib>

#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbhook.h"

namespace {
// Length in pixels along the bar. The same value goes to the live view, to trial layouts in
// CalcSize and into GetMinShrinkSize, so the three agree on the room the chevron takes.
constexpr Integer ChevronSize = 12;
// The text before the bar is the short hint and what follows is the long one, so the caption made
// from it is "More Buttons".
const WideString DefaultChevronHint = u"More Buttons|";
}  // namespace

Integer ViewOrientationFor(TTBDockKind Kind) {
  switch (Kind) {
    case dkFloating: return tbvoFloating;
    case dkVertical: return tbvoVertical;
    default: return tbvoHorizontal;
  }
}

// ---------------------------------------------------------------- chevron

TTBChevronItem::TTBChevronItem(TTBCustomToolbar* AToolbar) : TTBCustomItem(AToolbar), FToolbar(AToolbar) {
  TTBItemStyle S = ItemStyle();
  S.Include(tisSubmenu).Include(tisNoAutoOpen);
  SetItemStyle(S);
  SetHint(DefaultChevronHint);
  SetCaption(DoubleAmpersands(GetShortHint(DefaultChevronHint)));
}

TTBView* TTBChevronItem::ChevronSourceView() { return FToolbar->View(); }

TTBItemViewer* TTBChevronItem::CreateViewer(TTBView* View, Integer GroupLevel) {
  return new TTBChevronItemViewer(View, this, GroupLevel);
}

void TTBChevronItemViewer::Paint(TCanvas* Canvas, const TRect& ClientRect, bool IsSelected, bool IsPushed, bool) {
  HDC DC = Canvas->Handle();
  TRect R = ClientRect;
  const bool Enabled = Item()->Enabled();
  const bool Designing = Item()->ComponentState().Contains(csDesigning);
  if (Enabled) {
    if (IsPushed)
      DrawEdge(DC, &R, BDR_SUNKENOUTER, BF_RECT);
    else if (IsSelected && !Designing)
      DrawEdge(DC, &R, BDR_RAISEDINNER, BF_RECT);
  }
  const bool Vertical = View()->Orientation() == tbvoVertical;
  // The glyph's top-left corner and the area it may cover.
  TRect G = Vertical ? TRect(R.Right - 9, R.Top + 2, R.Right - 4, R.Top + 10) : TRect(R.Left + 2, 4, R.Left + 10, 9);
  if (IsPushed) OffsetRect(G, 1, 1);
  // The size of G must match the table chosen here: 5 columns by 8 rows for the downward glyph, 8
  // by 5 for the rightward one. Draw reads one byte per row with the top bit as the leftmost
  // column, so 0xCC sets columns 0, 1, 4 and 5.
  const uint8_t* Rows = Vertical ? TBChevronGlyphDown : TBChevronGlyphRight;
  auto Draw = [&](Integer DX, Integer DY, COLORREF Color) {
    for (Integer Y = 0; Y < G.Height(); ++Y)
      for (Integer X = 0; X < G.Width(); ++X)
        if (Rows[Y] & (0x80 >> X)) SetPixelV(DC, G.Left + X + DX, G.Top + Y + DY, Color);
  };
  if (Enabled) {
    Draw(0, 0, GetSysColor(COLOR_BTNTEXT));
  } else {
    // The highlight copy lies one pixel lower and has to be drawn first, so that the shadow copy
    // covers it where the two overlap and the glyph looks engraved.
    Draw(0, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    Draw(0, 0, GetSysColor(COLOR_BTNSHADOW));
  }
}

// ---------------------------------------------------------------- view

TTBToolbarView::TTBToolbarView(TTBCustomToolbar* AToolbar)
    : TTBView(AToolbar, nullptr, AToolbar->FRoot, AToolbar, true, false,
              !AToolbar->ComponentState().Contains(csDesigning)),
      FToolbar(AToolbar) {}

// The size passed in is not used: the bar takes its size from Arrange. The base size is recorded
// even under FCalcLock, because GetBaseSize reads it straight after laying out, but a locked call
// must not start another arrangement.
void TTBToolbarView::ApplyAutoSize(Integer, Integer) {
  FToolbar->FBaseSize = BaseSize();
  if (FToolbar->FCalcLock == 0 && (FToolbar->AutoResize() || FToolbar->Docked() || FToolbar->Floating()))
    FToolbar->Arrange();
}

// Raises the proposed size before the inherited layout uses it. In a horizontal bar the thickness
// is Size.Y and the length Size.X; in a vertical bar they swap. Both adjustments use max, so they
// can enlarge the bar but never cut it down.
void TTBToolbarView::UpdateLayout(TPoint& Size) {
  FToolbar->FShrunkSize = 0;
  // Every bar of a row gets one thickness; a full-size bar spans the dock.
  const bool Vertical = Orientation() == tbvoVertical;
  if (TTBDock* D = FToolbar->CurrentDock(); D && FToolbar->Docked()) {
    const Integer Min = D->GetOtherBarsRowThickness(FToolbar->EffectiveDockRow(), FToolbar);
    (Vertical ? Size.X : Size.Y) = std::max(Vertical ? Size.X : Size.Y, Min);
  }
  if (FToolbar->FullSize()) (Vertical ? Size.Y : Size.X) = std::max(Vertical ? Size.Y : Size.X, WrapOffset());
  // Placing hosted controls can bring AlignControls back in, which arranges only while this lock
  // is zero. The guard's destructor releases it on an exception too.
  ++FToolbar->FPositionsLock;
  struct TUnlock {
    Integer& L;
    ~TUnlock() { --L; }
  } Unlock{FToolbar->FPositionsLock};
  TTBView::UpdateLayout(Size);
}

void TTBToolbarView::InvalidateLayout() {
  // A shrunk length belongs to the layout that is being dropped. At zero, GetChevronOffsetFor
  // returns 0 until a new length is set.
  FToolbar->FShrunkSize = 0;
  TTBView::InvalidateLayout();
}

TTBCustomItem* TTBToolbarView::ChevronItem() { return FToolbar->FChevronItem; }
TTBCustomItem* TTBToolbarView::MDIButtonsItem() { return FToolbar->FMDIButtonsItem; }
TTBCustomItem* TTBToolbarView::MDISystemMenuItem() { return FToolbar->FMDISystemMenuItem; }

TFont* TTBToolbarView::ViewFont() { return FToolbar->FSystemFont ? TTBView::ViewFont() : FToolbar->Font(); }

// ---------------------------------------------------------------- toolbar

TTBCustomToolbar::TTBCustomToolbar(TComponent* AOwner) : TTBCustomDockableWindow(AOwner) {
  // Without this style a press does not capture the mouse by itself; MouseDown runs the view's
  // modal loop instead.
  FControlStyle.Exclude(csCaptureMouse);
  // The order counts: the view's constructor reads FRoot and its ChevronItem() hands out
  // FChevronItem, so both exist before the view does. The chevron links to the root's sub-items
  // rather than owning copies.
  FRoot = new TTBRootItem(this);
  FRoot->SetParentComponentOfRoot(this);
  FChevronItem = new TTBChevronItem(this);
  FChevronItem->SetLinkSubitems(FRoot);
  FView = new TTBToolbarView(this);
  FView->SetBackgroundColor(clBtnFace);
  FView->RebuildViewers();
  SetBounds(Left(), Top(), 23, 22);
}

TTBCustomToolbar::~TTBCustomToolbar() {
  // Sets csDestroying first, which makes UpdateShortcutRegistration below take the bar off the
  // shortcut list whatever its flags say.
  Destroying();
  if (FMenuHookRegistered) UnregisterHookProc(this, MenuBarGetMessageHook);
  FMenuHookRegistered = false;
  FProcessShortCuts = false;
  FMenuBar = false;
  UpdateShortcutRegistration();
  delete FView;
  // Items freed below may still cause messages to this window. WndProc and GetTabOrderList test
  // for a null view and then leave everything to the base class.
  FView = nullptr;
  delete FChevronItem;
  FChevronItem = nullptr;
  delete FRoot;
  FRoot = nullptr;
}

void TTBCustomToolbar::ReadPositionData(const TTBPositionReadIntProc& ReadIntProc, void* ExtraData) {
  // The present width is handed over as the default, so a store without this value can leave the
  // bar unchanged.
  if (ReadIntProc) SetFloatingWidth(ReadIntProc(Name(), u"FloatRightX", FFloatingWidth, ExtraData));
}

void TTBCustomToolbar::WritePositionData(const TTBPositionWriteIntProc& WriteIntProc, void* ExtraData) {
  if (WriteIntProc) WriteIntProc(Name(), u"FloatRightX", FFloatingWidth, ExtraData);
}

void TTBCustomToolbar::SetChevronHint(const WideString& Value) {
  FChevronItem->SetHint(Value);
  // The hint keeps both parts, the caption only the short one with its ampersands doubled so that
  // none marks an accelerator: "Cut & Paste|Long text" gives the caption "Cut && Paste".
  FChevronItem->SetCaption(DoubleAmpersands(GetShortHint(Value)));
}

void TTBCustomToolbar::SetChevronMoveItems(bool Value) {
  if (Value == FChevronMoveItems) return;
  FChevronMoveItems = Value;
  FView->SetUsePriorityList(Value && !ComponentState().Contains(csDesigning));
}

void TTBCustomToolbar::SetChevronPriorityForNewItems(TTBChevronPriorityForNewItems Value) {
  FChevronPriorityForNewItems = Value;
  FView->SetNewViewersGetHighestPriority(Value == tbcpHighest);
}

void TTBCustomToolbar::SetFloatingWidth(Integer Value) {
  if (Value == FFloatingWidth) return;
  FFloatingWidth = Value;
  // Only a floating bar wraps at this width. A docked bar just keeps it for the next time it
  // floats.
  if (Floating()) {
    UpdateViewProperties();
    Arrange();
  }
}

void TTBCustomToolbar::SetShrinkMode(TTBShrinkMode Value) {
  if (Value == FShrinkMode) return;
  FShrinkMode = Value;
  // A docked bar's length affects its neighbours, so the whole dock is arranged. A floating bar
  // needs nothing, as its wrap width does not depend on the shrink mode.
  if (Docked())
    CurrentDock()->ArrangeBars();
  else if (!Floating())
    Arrange();
}

void TTBCustomToolbar::SetSystemFont(bool Value) {
  if (Value == FSystemFont) return;
  FSystemFont = Value;
  Arrange();
}

void TTBCustomToolbar::SetMenuBar(bool Value) {
  if (Value == FMenuBar) return;
  FMenuBar = Value;
  TTBViewStyle Style = FView->Style();
  if (Value) {
    FControlStyle.Include(csMenuEvents);
    Style.Include(vstMenuBar).Include(vstHideAccelsUntilAlt);
  } else {
    FControlStyle.Exclude(csMenuEvents);
    Style.Exclude(vstMenuBar).Exclude(vstHideAccelsUntilAlt);
  }
  FView->SetStyle(Style);
  // During loading the related properties are left alone, so that turning the menu bar on does not
  // overwrite values stored for them.
  if (!ComponentState().Contains(csLoading)) {
    SetFullSize(Value);
    SetShrinkMode(Value ? tbsmWrap : tbsmChevron);
    SetCloseButton(!Value);
    SetProcessShortCuts(Value);
  }
  // FMenuHookRegistered keeps registering and unregistering paired; the destructor relies on it to
  // know whether a hook is left to remove.
  const bool Hook = Value && !ComponentState().Contains(csDesigning);
  if (Hook && !FMenuHookRegistered)
    RegisterHookProc(this, MenuBarGetMessageHook, HookCodeBit(hookGetMessage));
  else if (!Hook && FMenuHookRegistered)
    UnregisterHookProc(this, MenuBarGetMessageHook);
  FMenuHookRegistered = Hook;
  // Needed even after SetProcessShortCuts, which is skipped while loading and returns early when
  // its value does not change. A repeated call does nothing.
  UpdateShortcutRegistration();
}

void TTBCustomToolbar::SetProcessShortCuts(bool Value) {
  if (Value == FProcessShortCuts) return;
  FProcessShortCuts = Value;
  UpdateShortcutRegistration();
}

TPoint TTBCustomToolbar::GetBaseSize() {
  // EnsureLayout may reach ApplyAutoSize, which fills FBaseSize; the lock keeps that from
  // arranging the bar in the middle of a size query.
  ++FCalcLock;
  FView->EnsureLayout();
  --FCalcLock;
  return FBaseSize;
}

// The least length still shows the top-priority item and the chevron. An item 23 wide in a
// horizontal bar with a non-client width of 10 gives 23 + 10 + 12 = 45; without such an item the
// first term is 0.
void TTBCustomToolbar::GetMinShrinkSize(Integer& Length) {
  const bool Vertical = GetDockKind(CurrentDock(), Floating()) == dkVertical;
  Integer Along = 0;
  if (TTBItemViewer* V = FView->TopPriorityViewer())
    Along = Vertical ? V->BoundsRect.Height() : V->BoundsRect.Width();
  TPoint NC = GetDockedNCAreaSize();
  Length = Along + (Vertical ? NC.Y : NC.X) + ChevronSize;
}

// A null dock stands for floating. For a dock, the result is the client length left in it: a width
// of 600 with 2 bound lines and a non-client width of 10 gives 588. Dock need not be the current
// one, so the non-client size is asked for that dock.
Integer TTBCustomToolbar::GetWrapOffsetFor(TTBDock* Dock) {
  if (!Dock) return FFloatingWidth;
  if (FShrinkMode != tbsmWrap) return 0;
  TPoint NC = DockedNCAreaSizeFor(Dock);
  if (GetDockKind(Dock, false) == dkVertical) return Dock->Height() - Dock->BoundLineCountY() - NC.Y;
  return Dock->Width() - Dock->BoundLineCountX() - NC.X;
}

// Only the current dock has given the bar a shrunk length, so any other dock gets 0. A shrunk
// length of 200 with a non-client size of 10 gives 190; an unset length of 0 would give -10 and is
// raised to 0.
Integer TTBCustomToolbar::GetChevronOffsetFor(TTBDock* Dock, Integer Orientation) {
  if (FShrinkMode != tbsmChevron || !Docked() || Dock != CurrentDock()) return 0;
  TPoint NC = GetDockedNCAreaSize();
  return std::max<Integer>(FShrunkSize - (Orientation == tbvoVertical ? NC.Y : NC.X), 0);
}

void TTBCustomToolbar::UpdateViewProperties() {
  // Must come first, because the chevron offset below is worked out from the view's orientation.
  FView->SetOrientation(ViewOrientationFor(GetDockKind(CurrentDock(), Floating())));
  FView->SetChevronSize(ChevronSize);
  if (Docked() || Floating()) {
    TTBDock* Dock = Floating() ? nullptr : CurrentDock();
    FView->SetChevronOffset(GetChevronOffsetFor(Dock, FView->Orientation()));
    FView->SetWrapOffset(GetWrapOffsetFor(Dock));
    return;
  }
  FView->SetChevronOffset(0);
  FView->SetWrapOffset(0);
  // A plain toolbar that keeps its width (no automatic size, or stretched
  // between both sides) fits its items into that width: the width is the
  // length the chevron or the wrapping works within. Taking the offsets'
  // zero as the width instead would shrink the bar to nothing.
  const TAnchors A = Anchors();
  if (!AutoResize() || (A.Contains(akLeft) && A.Contains(akRight))) {
    if (FShrinkMode == tbsmChevron)
      FView->SetChevronOffset(ClientWidth());
    else if (FShrinkMode == tbsmWrap)
      FView->SetWrapOffset(ClientWidth());
  }
}

// With Apply, the real view is laid out from the bar's present state, and Kind, Dock and AFloating
// are ignored. Without it, a layout for the given placement is only computed; its line count goes
// to FWrapLineCount, which GetFloatingSizes reads after each trial.
void TTBCustomToolbar::CalcSize(bool Apply, TTBDockKind Kind, TPoint& Size, TTBDock* Dock, bool AFloating) {
  ++FCalcLock;
  struct TUnlock {
    Integer& L;
    ~TUnlock() { --L; }
  } Unlock{FCalcLock};
  if (Apply) {
    UpdateViewProperties();
    FView->Relayout(Size);
    return;
  }
  const Integer Orientation = ViewOrientationFor(Kind);
  TTBDock* D = AFloating ? nullptr : Dock;
  TPoint Base;
  Size = TPoint(0, 0);
  Integer Lines = 1;
  FView->ComputeLayout(false, Orientation, GetWrapOffsetFor(D), GetChevronOffsetFor(D, Orientation), ChevronSize,
                       Base, Size, Lines);
  FWrapLineCount = Lines;
}

std::vector<TPoint> TTBCustomToolbar::GetFloatingSizes() {
  std::vector<TPoint> Sizes;
  std::vector<Integer> LineCounts;
  TRect Margins;
  FView->LayoutMargins(tbvoFloating, Margins);
  const Integer Smallest = Margins.Left + Margins.Right;
  const Integer Saved = FFloatingWidth;
  // The trials below pass their width through FFloatingWidth, so the real value is put back on
  // every way out.
  struct TRestore {
    Integer& Field;
    Integer Value;
    ~TRestore() { Field = Value; }
  } Restore{FFloatingWidth, Saved};
  TPoint S;
  FFloatingWidth = 0;
  CalcSize(false, dkFloating, S, nullptr, true);
  Sizes.push_back(S);
  LineCounts.push_back(FWrapLineCount);
  // Tries ever narrower widths. A layout narrower than W moves W down to its own width, and a size
  // is recorded only when the two are equal. Say one line is 200 wide: W = 199 yields 150 on two
  // lines, so W = 150 is tried and added; if 149 yields 120, still on two lines, 120 replaces 150.
  for (Integer W = S.X - 1; W >= Smallest;) {
    FFloatingWidth = W;
    CalcSize(false, dkFloating, S, nullptr, true);
    // The layout no longer fits the asked width, so narrower ones are not tried.
    if (S.X > W) break;
    if (S.X == W) {
      if (FWrapLineCount == LineCounts.back()) {
        Sizes.back() = S;
      } else {
        Sizes.push_back(S);
        LineCounts.push_back(FWrapLineCount);
      }
      --W;
    } else
      W = S.X;
  }
  return Sizes;
}

namespace {
bool SizesTopOrBottom(Integer Side) { return Side == 2 || Side == 5; }
}  // namespace

void TTBCustomToolbar::SizeBegin(Integer Side, Integer StartWidth, Integer StartHeight, const TRect& Frame) {
  auto D = std::make_unique<TToolbarSizeData>();
  D->Side = Side;
  D->StartWidth = StartWidth;
  D->StartHeight = StartHeight;
  D->BorderX = Frame.Left;
  D->NewFloatingWidth = FFloatingWidth;
  for (const TPoint& C : GetFloatingSizes())
    D->Sizes.emplace_back(C.X + Frame.Left + Frame.Right, C.Y + Frame.Top + Frame.Bottom);
  const bool TB = SizesTopOrBottom(Side);
  auto Key = [TB](const TPoint& P) { return TB ? P.Y : P.X; };
  // Sorted by the dimension being dragged. For the top or bottom side the tallest size comes
  // first, which puts the one-line size last; for the left or right side the widest comes first.
  std::stable_sort(D->Sizes.begin(), D->Sizes.end(), [&](const TPoint& A, const TPoint& B) { return Key(A) > Key(B); });
  // The start size is normally one of the list; after a font change or a
  // floating width set by code it may not be, and then the entry nearest by
  // the sort key stands in for it.
  const Integer Start = TB ? StartHeight : StartWidth;
  size_t At = D->Sizes.size();
  for (size_t i = 0; i < D->Sizes.size(); ++i)
    if (D->Sizes[i] == TPoint(StartWidth, StartHeight)) {
      At = i;
      break;
    }
  if (At == D->Sizes.size() && !D->Sizes.empty()) {
    At = 0;
    for (size_t i = 1; i < D->Sizes.size(); ++i)
      if (std::abs(Key(D->Sizes[i]) - Start) < std::abs(Key(D->Sizes[At]) - Start)) At = i;
  }
  if (At < D->Sizes.size()) {
    // How far the side must move before the size may change: the gap to the neighbouring entry, at
    // most 12 pixels. With widths 220, 140 and 130 and a start of 140, growing takes 12 and
    // shrinking 10. An end entry has no neighbour on one side and keeps 0 there.
    if (At > 0) D->DistanceLarger = std::min<Integer>(Key(D->Sizes[At - 1]) - Key(D->Sizes[At]), 12);
    if (At + 1 < D->Sizes.size()) D->DistanceSmaller = std::min<Integer>(Key(D->Sizes[At]) - Key(D->Sizes[At + 1]), 12);
  }
  FSizeData = std::move(D);
}

void TTBCustomToolbar::SizeTrack(TRect& Rect, const TRect& StartRect) {
  if (!FSizeData || FSizeData->Sizes.empty()) return;
  TToolbarSizeData& D = *FSizeData;
  const bool TB = SizesTopOrBottom(D.Side);
  auto Key = [TB](const TPoint& P) { return TB ? P.Y : P.X; };
  Integer N = TB ? Rect.Height() : Rect.Width();
  const Integer S = TB ? StartRect.Height() : StartRect.Width();
  // Taken from the raw size, before the dead zone below may set N back to S.
  const bool Shrinking = N < S;
  // Inside the dead zone N counts as unmoved. Once a different size has been shown, the zone stays
  // off while the direction is the same, so the frame does not flicker at its edge; reversing
  // brings it back.
  if (!(D.SensitivityOff && Shrinking == D.Shrinking)) {
    D.SensitivityOff = false;
    if (N > S - D.DistanceSmaller && N < S + D.DistanceLarger) N = S;
  }
  D.Shrinking = Shrinking;

  const size_t Count = D.Sizes.size();
  size_t Pick;
  // Growing takes the smallest entry not below N, shrinking the largest not above it; past either
  // end the end entry is used. With 220, 140 and 100 and a start of 140, N = 152 picks 220 and N =
  // 125 picks 100.
  if (!Shrinking) {
    Pick = 0;
    for (size_t i = Count; i-- > 0;)
      if (Key(D.Sizes[i]) >= N) {
        Pick = i;
        break;
      }
  } else {
    Pick = Count - 1;
    for (size_t i = 0; i < Count; ++i)
      if (Key(D.Sizes[i]) <= N) {
        Pick = i;
        break;
      }
  }
  const TPoint E = D.Sizes[Pick];
  Rect = StartRect;
  if (TB) {
    // The last entry here is the least tall, the layout made with a floating width of 0, so 0 is
    // stored again. Other entries store the client width: the outer width less the left frame
    // margin taken twice.
    D.NewFloatingWidth = Pick == Count - 1 ? 0 : E.X - 2 * D.BorderX;
    if (D.Side == 5)
      Rect.Bottom = Rect.Top + E.Y;
    else
      Rect.Top = Rect.Bottom - E.Y;
    Rect.Right = Rect.Left + E.X;
  } else {
    // For the left and right sides the unwrapped layout is the widest, hence the first entry. The
    // edge opposite the dragged one stays put below, while the height always changes at the
    // bottom.
    D.NewFloatingWidth = Pick == 0 ? 0 : E.X - 2 * D.BorderX;
    if (D.Side == 1)
      Rect.Right = Rect.Left + E.X;
    else
      Rect.Left = Rect.Right - E.X;
    Rect.Bottom = Rect.Top + E.Y;
  }
  D.SensitivityOff = !(Rect == StartRect);
}

void TTBCustomToolbar::SizeCommit() {
  // Tracking changes only the size data. The caller commits before SizeEnd, which discards that
  // data, and arranges the bar itself, since the field is set directly.
  if (FSizeData) FFloatingWidth = FSizeData->NewFloatingWidth;
}

void TTBCustomToolbar::SizeEnd() { FSizeData.reset(); }

void TTBCustomToolbar::Paint() {
  if (ComponentState().Contains(csDesigning) && !Docked()) {
    TRect R = ClientRect();
    TCanvas* C = Canvas();
    C->Pen()->SetColor(clBtnShadow);
    C->Pen()->SetStyle(psDot);
    // A clear brush makes Rectangle draw just the dotted outline and leave the inside as it is.
    C->Brush()->SetStyle(bsClear);
    C->Rectangle(R);
  }
  FView->PaintViewers(Canvas());
}

void TTBCustomToolbar::RelayoutContents() {
  TPoint Size;
  // Relayout may reach ApplyAutoSize, which would otherwise call Arrange from inside this layout.
  ++FCalcLock;
  UpdateViewProperties();
  FView->Relayout(Size);
  --FCalcLock;
}
