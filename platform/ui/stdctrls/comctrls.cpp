// Page controls, track bars and up-down buttons.
#include "platform/ui/stdctrls/comctrls.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "platform/ui/windows/private/native.h"

using namespace gtui;

// ---------------------------------------------------------------- TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle.Include(csAcceptsControls);
  // A sheet starts hidden; the page control's ShowActive makes it visible once it is the active
  // page.
  FVisible = false;
}

TTabSheet::~TTabSheet() {
  // RemovePage picks another active page and drops the pointer to this sheet, so the page control
  // is not left with a dangling entry.
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* Value) {
  if (FPageControl == Value) return;
  // The old page control lets go first, because RemovePage clears FPageControl and InsertPage sets
  // it again for the new one. A null Value leaves the sheet without page control and parent.
  if (FPageControl) FPageControl->RemovePage(this);
  SetParent(Value);
  if (Value) Value->InsertPage(this);
}

// Counts the pages with hidden tabs too, unlike TabIndex; -1 without a page control.
Integer TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  auto& P = FPageControl->FPages;
  return static_cast<Integer>(std::find(P.begin(), P.end(), this) - P.begin());
}

void TTabSheet::SetPageIndex(Integer Value) {
  if (!FPageControl) return;
  auto& P = FPageControl->FPages;
  P.erase(std::find(P.begin(), P.end(), this));
  // The sheet is already taken out here, so the upper bound is the end of the shortened list: with
  // three pages, a Value of 5 becomes 2 and the sheet goes last. The active page is held by
  // pointer and does not change with the move.
  Value = std::clamp<Integer>(Value, 0, static_cast<Integer>(P.size()));
  P.insert(P.begin() + Value, this);
  FPageControl->UpdateTabs();
}

void TTabSheet::SetTabVisible(bool Value) {
  if (FTabVisible == Value) return;
  FTabVisible = Value;
  if (FPageControl) {
    // FTabVisible is already false here, so the search passes over this sheet. When no other tab
    // is visible it gives null and no page is active.
    if (!Value && FPageControl->FActivePage == this)
      FPageControl->SetActivePage(FPageControl->FindNextPage(this, true, true));
    FPageControl->UpdateTabs();
  }
}

// With pages A, B and C and the tab of B hidden, C has tab index 1 but page index 2.
Integer TTabSheet::TabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  Integer I = 0;
  for (TTabSheet* P : FPageControl->FPages) {
    if (P == this) return I;
    if (P->FTabVisible) ++I;
  }
  return -1;
}

void TTabSheet::TextChanged() {
  if (FPageControl) FPageControl->UpdateTabs();
}

// ---------------------------------------------------------------- TPageControl

namespace {
QTabBar* TabBarOf(HWND Wnd) {
  // The bar is found by its object name and not kept in a field, so callers must expect null while
  // there is no window.
  QWidget* C = ClientWidgetOf(Wnd);
  return C ? C->findChild<QTabBar*>(QStringLiteral("gtTabs"), Qt::FindDirectChildrenOnly) : nullptr;
}
}  // namespace

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle.Include(csAcceptsControls);
  FColor = clBtnFace;
  FParentColor = false;
  FTabStop = true;
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // Sheets destroyed after this must not call RemovePage on a page control that is gone; a null
  // FPageControl makes their destructor skip it.
  for (TTabSheet* P : FPages) P->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

TTabSheet* TPageControl::Pages(Integer Index) const {
  if (Index < 0 || Index >= PageCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FPages[static_cast<size_t>(Index)];
}

Integer TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer Value) {
  // An index out of range clears the active page, where Pages throws for the same index.
  SetActivePage(Value >= 0 && Value < PageCount() ? FPages[static_cast<size_t>(Value)] : nullptr);
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  // A sheet of another page control is ignored; null is accepted and leaves no page active.
  if (Page && Page->FPageControl != this) return;
  FActivePage = Page;
  ShowActive();
  UpdateTabs();
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) {
  if (FPages.empty()) return nullptr;
  Integer N = PageCount();
  auto It = std::find(FPages.begin(), FPages.end(), CurPage);
  // A page not in the list, null included, starts just outside the end the search enters from.
  // With three pages, forward starts at 2 and the first step gives (2 + 1) % 3 = 0; backward
  // starts at 0 and gives (0 - 1 + 3) % 3 = 2.
  Integer Start = It == FPages.end() ? (GoForward ? N - 1 : 0) : static_cast<Integer>(It - FPages.begin());
  Integer I = Start;
  // N steps go once round and end on CurPage itself, so it is returned when no other page
  // qualifies. Callers compare the result with the page they passed.
  for (Integer Step = 0; Step < N; ++Step) {
    I = GoForward ? (I + 1) % N : (I - 1 + N) % N;
    TTabSheet* P = FPages[static_cast<size_t>(I)];
    if (!CheckTabVisible || P->FTabVisible) return P;
  }
  return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* Next = FindNextPage(FActivePage, GoForward, true);
  // The handler is asked only when there is another page to go to.
  if (!Next || Next == FActivePage || !CanChange()) return;
  SetActivePage(Next);
  Change();
}

bool TPageControl::CanChange() {
  bool Allow = true;
  if (OnChanging) OnChanging(this, Allow);
  return Allow;
}

void TPageControl::Change() {
  if (OnChange) OnChange(this);
}

TRect TPageControl::DisplayRect() {
  TRect C = TCustomControl::ClientRect();
  QTabBar* Bar = TabBarOf(FHandle);
  // Before the window exists there is no bar to measure, and 22 serves as the tab height.
  Integer TabHeight = Bar ? Bar->sizeHint().height() : 22;
  // The max calls keep the width and height from going negative in a tiny control. A client area
  // of 289 by 193 without a bar gives 4, 24, 285, 189.
  return TRect(4, TabHeight + 2, std::max(4, C.Right - 4), std::max(TabHeight + 2, C.Bottom - 4));
}

void TPageControl::AdjustClientRect(TRect& Rect) { Rect = DisplayRect(); }

void TPageControl::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomControl::AlignControls(AControl, Rect);
  TRect D = DisplayRect();
  // Every sheet gets the display area after the inherited alignment, hidden ones too, so a page
  // already has its size when it is shown.
  for (TTabSheet* P : FPages) {
    P->FAnchoring = true;
    P->SetBounds(D.Left, D.Top, D.Width(), D.Height());
    P->FAnchoring = false;
  }
}

void TPageControl::ShowActive() {
  for (TTabSheet* P : FPages)
    if (P != FActivePage) P->SetVisible(false);
  if (FActivePage) {
    FActivePage->SetVisible(true);
    FActivePage->BringToFront();
  }
  Realign();
}

void TPageControl::UpdateTabs() {
  QTabBar* Bar = TabBarOf(FHandle);
  if (!Bar) return;
  // Removing, adding and selecting tabs makes the bar emit currentChanged; the flag keeps the
  // handler from taking these for clicks.
  FSyncing = true;
  while (Bar->count() > 0) Bar->removeTab(0);
  // One tab per page, those of pages without a tab hidden: a page shown by
  // its index although its tab is hidden then has no tab drawn selected, and a
  // click on any visible tab, the first one included, leaves it.
  for (TTabSheet* P : FPages) {
    Bar->addTab(ToQString(P->Caption()));
    Bar->setTabVisible(Bar->count() - 1, P->FTabVisible);
  }
  // With one tab per page, hidden ones included, the page index is also the bar's index.
  Bar->setCurrentIndex(ActivePageIndex());
  // No layout manages the bar, so its size is set by hand from its size hint, which changes with
  // the captions.
  Bar->setGeometry(0, 0, std::max(Bar->sizeHint().width(), 1), Bar->sizeHint().height());
  FSyncing = false;
}

void TPageControl::TabClicked(Integer Index) {
  TTabSheet* Page = Index >= 0 && Index < PageCount() ? FPages[static_cast<size_t>(Index)] : nullptr;
  if (!Page || Page == FActivePage) return;
  if (!CanChange()) {
    // The bar has already moved to the clicked tab when its signal arrives; rebuilding it selects
    // the tab of the unchanged active page again.
    UpdateTabs();
    return;
  }
  SetActivePage(Page);
  Change();
}

void TPageControl::CreateWnd() {
  TCustomControl::CreateWnd();
  // The client widget owns the bar, so a recreated window gets a new one, which UpdateTabs below
  // fills from FPages.
  auto* Bar = new QTabBar(ClientWidgetOf(FHandle));
  Bar->setObjectName(QStringLiteral("gtTabs"));
  Bar->setDrawBase(false);
  Bar->setFocusPolicy(Qt::NoFocus);
  // With the bar as context object the connection ends when the bar is destroyed.
  QObject::connect(Bar, &QTabBar::currentChanged, Bar, [this](int Index) {
    if (FSyncing) return;
    Guarded([this, Index] { TabClicked(Index); });
  });
  Bar->show();
  UpdateTabs();
}

void TPageControl::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  UpdateTabs();
}

void TPageControl::Paint() {
  TRect R = DisplayRect();
  // The edge lies two pixels outside the sheets, so they do not cover it; its top meets the bottom
  // of the tab bar.
  InflateRect(R, 2, 2);
  DrawEdge(Canvas()->Handle(), &R, EDGE_RAISED, BF_RECT);
}

void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  Page->FPageControl = this;
  // The first page with a visible tab becomes active by itself, without OnChanging or OnChange.
  if (!FActivePage && Page->FTabVisible) FActivePage = Page;
  ShowActive();
  UpdateTabs();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  auto It = std::find(FPages.begin(), FPages.end(), Page);
  if (It == FPages.end()) return;
  if (FActivePage == Page) {
    // The successor is looked up while Page is still in the list, since the search starts from its
    // position. Getting Page back means no other tab is visible.
    TTabSheet* Next = FindNextPage(Page, true, true);
    FActivePage = Next == Page ? nullptr : Next;
  }
  FPages.erase(std::find(FPages.begin(), FPages.end(), Page));
  Page->FPageControl = nullptr;
  // A page control being destroyed only updates its list and does not touch its window.
  if (!ComponentState().Contains(csDestroying)) {
    ShowActive();
    UpdateTabs();
  }
}

// ---------------------------------------------------------------- TTrackBar

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  FTabStop = true;
  SetBounds(0, 0, 150, 45);
}

void TTrackBar::SetMin(Integer Value) {
  FMin = Value;
  // The other bound is moved along, because std::clamp in SetPosition needs FMin <= FMax. From
  // 0..10, SetMin(20) gives 20..20 and moves position 0 to 20, with OnChange.
  if (FMax < FMin) FMax = FMin;
  SetPosition(FPosition);
  // SetPosition returns early when the position stays the same, so the new range has to be sent to
  // the slider here.
  SyncWidget();
}

void TTrackBar::SetMax(Integer Value) {
  FMax = Value;
  if (FMin > FMax) FMin = FMax;
  SetPosition(FPosition);
  SyncWidget();
}

void TTrackBar::SetPosition(Integer Value) {
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  SyncWidget();
  if (OnChange) OnChange(this);
}

void TTrackBar::SetOrientation(TTrackBarOrientation Value) {
  if (FOrientation == Value) return;
  FOrientation = Value;
  // Width and height change places: 150 by 45 becomes 45 by 150.
  SetBounds(FLeft, FTop, FHeight, FWidth);
  SyncWidget();
}

void TTrackBar::SetFrequency(Integer Value) {
  FFrequency = std::max(1, Value);
  SyncWidget();
}

void TTrackBar::SetLineSize(Integer Value) {
  FLineSize = std::max(1, Value);
  SyncWidget();
}

void TTrackBar::SetPageSize(Integer Value) {
  FPageSize = std::max(1, Value);
  SyncWidget();
}

void TTrackBar::SetTickMarks(TTickMark Value) {
  FTickMarks = Value;
  SyncWidget();
}

void TTrackBar::SetTickStyle(TTickStyle Value) {
  FTickStyle = Value;
  SyncWidget();
}

void TTrackBar::SyncWidget() {
  auto* S = NativeOf<QSlider>(FHandle);
  if (!S) return;
  // setRange and setValue can emit valueChanged; the flag keeps that from firing OnChange as if
  // the user had moved the slider.
  FSyncing = true;
  S->setOrientation(FOrientation == trHorizontal ? Qt::Horizontal : Qt::Vertical);
  S->setRange(FMin, FMax);
  S->setSingleStep(FLineSize);
  S->setPageStep(FPageSize);
  S->setTickInterval(FFrequency);
  QSlider::TickPosition T = QSlider::NoTicks;
  if (FTickStyle != tsNone)
    T = FTickMarks == tmBoth ? QSlider::TicksBothSides : FTickMarks == tmTopLeft ? QSlider::TicksAbove : QSlider::TicksBelow;
  S->setTickPosition(T);
  S->setValue(FPosition);
  FSyncing = false;
}

void TTrackBar::CreateWindowHandle(const TCreateParams& P) {
  auto* S = new QSlider(FOrientation == trHorizontal ? Qt::Horizontal : Qt::Vertical);
  QObject::connect(S, &QSlider::valueChanged, S, [this](int V) {
    if (FSyncing) return;
    Guarded([this, V] {
      // The slider already shows V, so the field is set directly and not through SetPosition.
      FPosition = V;
      if (OnChange) OnChange(this);
    });
  });
  CreateNativeWindow(P, S, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  SyncWidget();
}

void TTrackBar::Dispatch(TMessage& M) {
  if (M.Msg == WM_GETDLGCODE) {
    // Asks for the arrow keys, which dialog navigation would otherwise use to move the focus.
    M.Result = DLGC_WANTARROWS;
    return;
  }
  TWinControl::Dispatch(M);
}

// ---------------------------------------------------------------- TUpDown

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csCaptureMouse, csDoubleClicks};
  SetBounds(0, 0, 17, 25);
}

// Gives the associate its own window procedure back, since the installed one captures this object.
TUpDown::~TUpDown() { SetAssociate(nullptr); }

void TUpDown::SetMin(Integer Value) {
  FMin = Value;
  SetPosition(FPosition);
}

void TUpDown::SetMax(Integer Value) {
  FMax = Value;
  SetPosition(FPosition);
}

void TUpDown::SetPosition(Integer Value) {
  // Min may be greater than Max, and std::clamp needs its bounds in order: with Min 100 and Max 0,
  // a Value of 150 becomes 100.
  FPosition = FMin <= FMax ? std::clamp(Value, FMin, FMax) : std::clamp(Value, FMax, FMin);
  UpdateAssociate();
}

void TUpDown::SetThousands(bool Value) {
  FThousands = Value;
  UpdateAssociate();
}

void TUpDown::SetOrientation(TUDOrientation Value) {
  if (FOrientation == Value) return;
  FOrientation = Value;
  // The layout and arrows are chosen in CreateWindowHandle, so a new orientation needs a new
  // window.
  RecreateWnd();
}

void TUpDown::SetAlignButton(TUDAlignButton Value) {
  FAlignButton = Value;
  PlaceBeside();
}

WideString TUpDown::PositionText() const {
  // The absolute value is taken in 64 bits, as that of the smallest Integer does not fit in an
  // Integer.
  std::string Digits = std::to_string(std::abs(static_cast<int64_t>(FPosition)));
  std::string Out;
  for (size_t i = 0; i < Digits.size(); ++i) {
    // A comma goes where the number of digits left is a multiple of three: 1234567 gets one before
    // the 2 and one before the 5. The sign is added afterwards so that it does not count as a
    // digit.
    if (FThousands && i > 0 && (Digits.size() - i) % 3 == 0) Out += ',';
    Out += Digits[i];
  }
  if (FPosition < 0) Out.insert(Out.begin(), '-');
  return Utf8ToWide(Out);
}

void TUpDown::UpdateAssociate() {
  if (FAssociate) FAssociate->SetText(PositionText());
}

void TUpDown::PlaceBeside() {
  if (!FAssociate) return;
  // Both controls need the same parent, as the bounds below are in its coordinates.
  if (FParent != FAssociate->Parent()) SetParent(FAssociate->Parent());
  TRect A = FAssociate->BoundsRect();
  if (FAlignButton == udRight) {
    // The buttons take their width out of the associate: one 121 wide with buttons of 17 shrinks
    // to 104, and the pair covers the old area.
    FAssociate->SetBounds(A.Left, A.Top, std::max(0, A.Width() - FWidth), A.Height());
    SetBounds(FAssociate->Left() + FAssociate->Width(), A.Top, FWidth, A.Height());
  } else {
    SetBounds(A.Left, A.Top, FWidth, A.Height());
    FAssociate->SetBounds(A.Left + FWidth, A.Top, std::max(0, A.Width() - FWidth), A.Height());
  }
}

void TUpDown::SetAssociate(TWinControl* Value) {
  if (FAssociate == Value) return;
  if (FAssociate) {
    // Puts back the procedure saved when this associate was attached.
    FAssociate->WindowProc = FAssociateProc;
    FAssociate->RemoveFreeNotification(this);
  }
  FAssociate = Value;
  FAssociateProc = nullptr;
  if (!Value) return;
  Value->FreeNotification(this);
  // The old procedure is saved before it is replaced, because the new one passes on to it
  // everything but the arrow keys it handles.
  FAssociateProc = Value->WindowProc;
  Value->WindowProc = [this](TMessage& M) {
    if (M.Msg == WM_KEYDOWN && FArrowKeys && (M.WParam == VK_UP || M.WParam == VK_DOWN)) {
      Step(M.WParam == VK_UP ? btNext : btPrev);
      M.WParam = 0;  // the edit does not move its cursor as well
      return;
    }
    FAssociateProc(M);
  };
  PlaceBeside();
  UpdateAssociate();
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FAssociate) {
    // The associate is going away, so its procedure is not restored; clearing the pointer keeps
    // SetAssociate from touching it later.
    FAssociate = nullptr;
    FAssociateProc = nullptr;
  }
}

// The number in the associate's text, its thousands separators left out.
bool TUpDown::TypedValue(long long& Value) const {
  if (!FAssociate) return false;
  std::string Digits;
  for (WideChar C : FAssociate->Text())
    if ((C >= u'0' && C <= u'9') || (C == u'-' && Digits.empty())) Digits += static_cast<char>(C);
  if (Digits.empty() || Digits == "-") return false;
  try {
    // Limits the number to the Integer range so that callers can cast it: 5000000000 becomes
    // 2147483647.
    Value = std::clamp<long long>(std::stoll(Digits), INT_MIN, INT_MAX);
  } catch (const std::exception&) {
    return false;  // more digits than a long long holds
  }
  return true;
}

Integer TUpDown::Position() const {
  long long Typed = 0;
  // A typed number outside the range is ignored here, while Step clamps it: with 0..100 and the
  // text 150, this returns the stored position and a step starts from 100.
  if (TypedValue(Typed) && Typed >= std::min(FMin, FMax) && Typed <= std::max(FMin, FMax))
    FPosition = static_cast<Integer>(Typed);
  return FPosition;
}

void TUpDown::Step(TUDBtnType Button) {
  // The associate's text is the position when the user typed one.
  if (long long Typed = 0; TypedValue(Typed)) SetPosition(static_cast<Integer>(Typed));
  // Computed in 64 bits so that a step near the end of the Integer range does not overflow before
  // it is limited.
  int64_t New = static_cast<int64_t>(FPosition) + (Button == btNext ? FIncrement : -FIncrement);
  Integer Lo = std::min(FMin, FMax), Hi = std::max(FMin, FMax);
  // Wrapping goes to the opposite bound and carries no remainder: in 0..100, 98 plus 5 gives 0
  // with FWrap and 100 without.
  if (New > Hi) New = FWrap ? Lo : Hi;
  if (New < Lo) New = FWrap ? Hi : Lo;
  bool Allow = true;
  if (OnChanging) OnChanging(this, Allow);
  if (OnChangingEx) OnChangingEx(this, Allow, static_cast<int16_t>(New), Button == btNext ? updUp : updDown);
  // A refusal drops the step, but a typed number taken over above stays the position.
  if (!Allow) return;
  SetPosition(static_cast<Integer>(New));
  if (OnClick) OnClick(this, Button);
}

void TUpDown::CreateWindowHandle(const TCreateParams& P) {
  auto* Box = new QWidget();
  QBoxLayout* L = FOrientation == udVertical ? static_cast<QBoxLayout*>(new QVBoxLayout(Box))
                                             : static_cast<QBoxLayout*>(new QHBoxLayout(Box));
  L->setContentsMargins(0, 0, 0, 0);
  L->setSpacing(0);
  auto Make = [&](Qt::ArrowType Arrow, TUDBtnType Kind) {
    auto* B = new QToolButton(Box);
    B->setArrowType(Arrow);
    // A button held down emits clicked repeatedly, and each one runs a full Step with its events.
    B->setAutoRepeat(true);
    // Pressing an arrow leaves the keyboard focus where it is, for instance in the associate.
    B->setFocusPolicy(Qt::NoFocus);
    B->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QObject::connect(B, &QToolButton::clicked, B, [this, Kind] { Guarded([this, Kind] { Step(Kind); }); });
    return B;
  };
  if (FOrientation == udVertical) {
    L->addWidget(Make(Qt::UpArrow, btNext));
    L->addWidget(Make(Qt::DownArrow, btPrev));
  } else {
    // Side by side, the decreasing button comes first; in the vertical layout the increasing one
    // is on top.
    L->addWidget(Make(Qt::LeftArrow, btPrev));
    L->addWidget(Make(Qt::RightArrow, btNext));
  }
  CreateNativeWindow(P, Box, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
}
