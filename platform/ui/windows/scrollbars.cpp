// The scroll bars of a window: Windows' state rules over Qt scroll-bar widgets.
#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

#include "platform/ui/windows/private/window.h"

namespace gtui {
namespace {

// Gives a surface window scroll bars whose state lives in W->Bars, with a Qt widget as its
// display. The program's changes to range, page and position meet in SetScrollInfo, which corrects
// them and passes them to the widget through SyncWidget. User input runs the other way: handlers
// set up in MakeBar turn Qt's actions into scroll messages, and the window answers with a new
// position. A message may destroy the window, so state is fetched again through BarOf after a
// Send. Native windows keep their state in their own widget.
TScrollBarState* BarOf(HWND Wnd, Integer Bar, TWindow** Out = nullptr) {
  if (Bar != SB_HORZ && Bar != SB_VERT) return nullptr;
  TWindow* W = Lookup(Wnd);
  if (!W || W->Kind != wkSurface) return nullptr;
  if (Out) *Out = W;
  return &W->Bars[Bar];
}

// The bar of a native window whose widget scrolls itself: the widget, or
// the scroll area it shows (the list view keeps one view per style, and
// hides the others).
QScrollBar* NativeBarOf(HWND Wnd, Integer Bar) {
  if (Bar != SB_HORZ && Bar != SB_VERT) return nullptr;
  TWindow* W = Lookup(Wnd);
  if (!W || W->Kind != wkNative || !W->Client) return nullptr;
  auto* Area = qobject_cast<QAbstractScrollArea*>(W->Client);
  // The test is isHidden, not isVisible, because a view inside a window that is not yet shown is
  // invisible without having been hidden itself.
  if (!Area)
    for (auto* A : W->Client->findChildren<QAbstractScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
      if (!A->isHidden()) {
        Area = A;
        break;
      }
  if (!Area) return nullptr;
  return Bar == SB_VERT ? Area->verticalScrollBar() : Area->horizontalScrollBar();
}

// The highest position at which a full page still fits: with Min 0, Max 99 and Page 10 it is 99 -
// 9 = 90. The result is at least Min, which std::clamp in SetScrollInfo relies on. 64 bits keep a
// large unsigned Page from overflowing.
Integer MaxPos(const TScrollBarState& S) {
  int64_t M = static_cast<int64_t>(S.Max) - std::max<int64_t>(static_cast<int64_t>(S.Page) - 1, 0);
  return static_cast<Integer>(std::max<int64_t>(M, S.Min));
}

// Just the low 16 bits of the position fit in the message, so 70000 arrives as 4464; during a drag
// a handler can read the full value from nTrackPos through GetScrollInfo.
void Send(HWND Wnd, Integer Bar, WORD Code, Integer Pos) {
  TWindow* W = Lookup(Wnd);
  if (!W) return;
  TQtEntry Entry;
  Perform(W, Bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(Code, Pos & 0xFFFF), 0);
}

// Signals are blocked so that the program's own changes do not come back as user actions. During a
// drag the position is not written, so the thumb stays with the pointer until the release handler
// calls this again.
void SyncWidget(TScrollBarState& S) {
  if (!S.Bar) return;
  const QSignalBlocker Block(S.Bar);
  S.Bar->setRange(S.Min, MaxPos(S));
  S.Bar->setPageStep(std::max<int>(1, static_cast<int>(std::min<UINT>(S.Page, 0x7FFFFFFF))));
  S.Bar->setSingleStep(1);
  if (!S.Dragging) {
    S.Bar->setValue(S.Pos);
    S.Bar->setSliderPosition(S.Pos);
  }
  S.Bar->setEnabled(S.Disabled != ESB_DISABLE_BOTH);
}

// Windows ends every press on a bar with SB_ENDSCROLL.
class TBarFilter : public QObject {
 public:
  TBarFilter(HWND AWnd, Integer ABar) : Wnd(AWnd), Bar(ABar) {}
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::MouseButtonRelease) {
      TWindow* W = nullptr;
      TScrollBarState* S = BarOf(Wnd, Bar, &W);
      // The filter sees the release before the bar does, so after a thumb drag Dragging is still
      // set here. The sliderReleased handler then sends SB_ENDSCROLL itself, after
      // SB_THUMBPOSITION; sending it here too would end the scroll twice.
      if (S && !S->Dragging) Send(Wnd, Bar, SB_ENDSCROLL, 0);
    }
    return false;
  }
  HWND Wnd;
  Integer Bar;
};

QScrollBar* MakeBar(TWindow* W, Integer Bar) {
  auto* B = new QScrollBar(Bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, W->Frame);
  B->setFocusPolicy(Qt::NoFocus);
  HWND Wnd = W->Handle;
  auto* Filter = new TBarFilter(Wnd, Bar);
  Filter->setParent(B);
  B->installEventFilter(Filter);
  QObject::connect(B, &QAbstractSlider::actionTriggered, B, [Wnd, Bar](int Action) {
    TWindow* Win = nullptr;
    TScrollBarState* S = BarOf(Wnd, Bar, &Win);
    if (!S || !S->Bar) return;
    QScrollBar* Q = S->Bar;
    WORD Code;
    switch (Action) {
      case QAbstractSlider::SliderSingleStepAdd: Code = SB_LINEDOWN; break;
      case QAbstractSlider::SliderSingleStepSub: Code = SB_LINEUP; break;
      case QAbstractSlider::SliderPageStepAdd: Code = SB_PAGEDOWN; break;
      case QAbstractSlider::SliderPageStepSub: Code = SB_PAGEUP; break;
      case QAbstractSlider::SliderToMinimum: Code = SB_TOP; break;
      case QAbstractSlider::SliderToMaximum: Code = SB_BOTTOM; break;
      case QAbstractSlider::SliderMove:
        S->Dragging = true;
        S->TrackPos = Q->sliderPosition();
        Send(Wnd, Bar, SB_THUMBTRACK, S->TrackPos);
        return;
      default: return;
    }
    // When actionTriggered arrives, Qt has moved the slider position but not yet the value. S->Pos
    // is still the position before the step: at 20, a line down is sent with 20, and if the window
    // ignores it the thumb returns to 20.
    Send(Wnd, Bar, Code, S->Pos);
    // The window moves the thumb itself (SetScrollPos); the bar never moves on its own.
    if ((S = BarOf(Wnd, Bar)) && S->Bar) S->Bar->setSliderPosition(S->Pos);
  });
  QObject::connect(B, &QAbstractSlider::sliderPressed, B, [Wnd, Bar] {
    if (TScrollBarState* S = BarOf(Wnd, Bar)) {
      S->Dragging = true;
      S->TrackPos = S->Pos;
    }
  });
  QObject::connect(B, &QAbstractSlider::sliderReleased, B, [Wnd, Bar] {
    TScrollBarState* S = BarOf(Wnd, Bar);
    if (!S) return;
    Integer Track = S->TrackPos;
    // Dragging stays set during SB_THUMBPOSITION, so a handler still finds the dropped position in
    // nTrackPos. The closing SyncWidget puts the thumb at S->Pos: dropped at 40 in a window that
    // kept 10, it returns to 10.
    Send(Wnd, Bar, SB_THUMBPOSITION, Track);
    if ((S = BarOf(Wnd, Bar))) {
      S->Dragging = false;
      Send(Wnd, Bar, SB_ENDSCROLL, 0);
    }
    if ((S = BarOf(Wnd, Bar))) SyncWidget(*S);
  });
  return B;
}

// The widget is made on the first show and kept when the bar is hidden again.
void SetVisible(TWindow* W, Integer Bar, bool Show) {
  TScrollBarState& S = W->Bars[Bar];
  if (Show && !S.Bar) {
    S.Bar = MakeBar(W, Bar);
    SyncWidget(S);
  }
  if (S.Visible == Show) return;
  S.Visible = Show;
  Relayout(W);
}

}  // namespace

void ScrollBarsWindowGone(TWindow*) {
  // The bars are children of the frame widget and go with it.
}

}  // namespace gtui

using namespace gtui;

// Returns the corrected position, which can differ from nPos: with range 0 to 99 and page 10, a
// request for 95 gives 90.
Integer SetScrollInfo(HWND Wnd, Integer Bar, const SCROLLINFO* Info, BOOL) {
  TWindow* W = nullptr;
  TScrollBarState* S = BarOf(Wnd, Bar, &W);
  if (!S || !Info) return 0;
  bool Changed = false;
  if (Info->fMask & SIF_PAGE) {
    if (S->Page != Info->nPage) Changed = true;
    S->Page = Info->nPage;
  }
  if (Info->fMask & SIF_RANGE) {
    if (S->Min != Info->nMin || S->Max != Info->nMax) Changed = true;
    S->Min = Info->nMin;
    S->Max = Info->nMax;
  }
  if (Info->fMask & SIF_POS) S->Pos = Info->nPos;
  // The page never exceeds the range; the position stays where a full page fits.
  int64_t Range = static_cast<int64_t>(S->Max) - S->Min + 1;
  if (Range < 0) Range = 0;
  if (static_cast<int64_t>(S->Page) > Range) S->Page = static_cast<UINT>(Range);
  S->Pos = std::clamp(S->Pos, S->Min, MaxPos(*S));
  bool ShowIt = S->Visible;
  if (Info->fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) {
    // Scrolling is needed when more than one position exists. Range 0 to 99 with page 10 gives 0 <
    // 90; range 0 to 9 with page 10 gives 0 < 0, and the bar is disabled under
    // SIF_DISABLENOSCROLL, or else hidden if a value changed.
    bool Needed = S->Min < static_cast<int64_t>(S->Max) - std::max<int64_t>(static_cast<int64_t>(S->Page) - 1, 0);
    if (!Needed) {
      if (Info->fMask & SIF_DISABLENOSCROLL)
        S->Disabled = ESB_DISABLE_BOTH;
      else if (Changed)
        ShowIt = false;
    } else if (Info->fMask != SIF_PAGE) {
      // A call with SIF_PAGE alone can hide a bar but does not bring it back. Values equal to the
      // stored ones leave a bar hidden by ShowScrollBar as it is.
      S->Disabled = ESB_ENABLE_BOTH;
      if (Changed) ShowIt = true;
    }
  }
  SyncWidget(*S);
  Integer Pos = S->Pos;
  if (ShowIt != S->Visible) SetVisible(W, Bar, ShowIt);
  return Pos;
}

BOOL GetScrollInfo(HWND Wnd, Integer Bar, SCROLLINFO* Info) {
  TScrollBarState* S = BarOf(Wnd, Bar);
  if (!S && Info) {
    QScrollBar* B = NativeBarOf(Wnd, Bar);
    if (!B) return FALSE;
    // Told as the layer's own bars tell it: the range holds the last page.
    const Integer Page = B->maximum() > B->minimum() ? B->pageStep() : 0;
    // Qt's maximum is the last reachable position: a widget range of 0 to 90 with page step 10 is
    // told as 0 to 99.
    if (Info->fMask & SIF_RANGE) {
      Info->nMin = B->minimum();
      Info->nMax = B->maximum() + std::max(Page - 1, 0);
    }
    if (Info->fMask & SIF_PAGE) Info->nPage = static_cast<UINT>(Page);
    if (Info->fMask & SIF_POS) Info->nPos = B->value();
    if (Info->fMask & SIF_TRACKPOS) Info->nTrackPos = B->sliderPosition();
    return TRUE;
  }
  if (!S || !Info) return FALSE;
  if (Info->fMask & SIF_RANGE) {
    Info->nMin = S->Min;
    Info->nMax = S->Max;
  }
  if (Info->fMask & SIF_PAGE) Info->nPage = S->Page;
  if (Info->fMask & SIF_POS) Info->nPos = S->Pos;
  if (Info->fMask & SIF_TRACKPOS) Info->nTrackPos = S->Dragging ? S->TrackPos : S->Pos;
  return TRUE;
}

BOOL SetScrollRange(HWND Wnd, Integer Bar, Integer Min, Integer Max, BOOL Redraw) {
  SCROLLINFO I;
  I.fMask = SIF_RANGE;
  I.nMin = Min;
  I.nMax = Max;
  if (!BarOf(Wnd, Bar)) return FALSE;
  SetScrollInfo(Wnd, Bar, &I, Redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND Wnd, Integer Bar, Integer* Min, Integer* Max) {
  TScrollBarState* S = BarOf(Wnd, Bar);
  if (!S) return FALSE;
  if (Min) *Min = S->Min;
  if (Max) *Max = S->Max;
  return TRUE;
}

// Returns the position before the call, unlike SetScrollInfo, which returns the new one.
Integer SetScrollPos(HWND Wnd, Integer Bar, Integer Pos, BOOL Redraw) {
  TScrollBarState* S = BarOf(Wnd, Bar);
  if (!S) return 0;
  Integer Old = S->Pos;
  SCROLLINFO I;
  I.fMask = SIF_POS;
  I.nPos = Pos;
  SetScrollInfo(Wnd, Bar, &I, Redraw);
  return Old;
}

Integer GetScrollPos(HWND Wnd, Integer Bar) {
  TScrollBarState* S = BarOf(Wnd, Bar);
  return S ? S->Pos : 0;
}

BOOL ShowScrollBar(HWND Wnd, Integer Bar, BOOL Show) {
  TWindow* W = Lookup(Wnd);
  if (!W || W->Kind != wkSurface) return FALSE;
  if (Bar == SB_BOTH) {
    SetVisible(W, SB_HORZ, Show != FALSE);
    if (!W->Dead) SetVisible(W, SB_VERT, Show != FALSE);
    return TRUE;
  }
  if (Bar != SB_HORZ && Bar != SB_VERT) return FALSE;
  SetVisible(W, Bar, Show != FALSE);
  return TRUE;
}

BOOL EnableScrollBar(HWND Wnd, UINT Bar, UINT Arrows) {
  TWindow* W = Lookup(Wnd);
  if (!W || W->Kind != wkSurface) return FALSE;
  for (Integer B : {SB_HORZ, SB_VERT}) {
    if (Bar != SB_BOTH && static_cast<Integer>(Bar) != B) continue;
    // Recorded even when no widget exists yet; SetVisible applies it when the bar is made. A later
    // SetScrollInfo with a range that needs scrolling sets it back to ESB_ENABLE_BOTH.
    W->Bars[B].Disabled = Arrows;
    SyncWidget(W->Bars[B]);
  }
  return TRUE;
}

BOOL InitializeFlatSB(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  W->FlatBars = true;
  return TRUE;
}

BOOL UninitializeFlatSB(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  W->FlatBars = false;
  return TRUE;
}

Integer FlatSB_SetScrollInfo(HWND Wnd, Integer Bar, const SCROLLINFO* Info, BOOL Redraw) {
  return SetScrollInfo(Wnd, Bar, Info, Redraw);
}
BOOL FlatSB_GetScrollInfo(HWND Wnd, Integer Bar, SCROLLINFO* Info) { return GetScrollInfo(Wnd, Bar, Info); }
BOOL FlatSB_SetScrollRange(HWND Wnd, Integer Bar, Integer Min, Integer Max, BOOL Redraw) {
  return SetScrollRange(Wnd, Bar, Min, Max, Redraw);
}
Integer FlatSB_SetScrollPos(HWND Wnd, Integer Bar, Integer Pos, BOOL Redraw) {
  return SetScrollPos(Wnd, Bar, Pos, Redraw);
}
BOOL FlatSB_ShowScrollBar(HWND Wnd, Integer Bar, BOOL Show) { return ShowScrollBar(Wnd, Bar, Show); }
BOOL FlatSB_EnableScrollBar(HWND Wnd, Integer Bar, UINT Arrows) {
  return EnableScrollBar(Wnd, static_cast<UINT>(Bar), Arrows);
}

namespace gtui {

// Steps the native widget's own bar, the reverse of the mapping in MakeBar. Thumb and end codes
// fall to the default and change nothing.
void DefNativeScroll(HWND Wnd, UINT Msg, WPARAM WParam) {
  QScrollBar* B = NativeBarOf(Wnd, Msg == WM_VSCROLL ? SB_VERT : SB_HORZ);
  if (!B) return;
  switch (LOWORD(WParam)) {
    case SB_LINEUP: B->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case SB_LINEDOWN: B->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case SB_PAGEUP: B->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case SB_PAGEDOWN: B->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case SB_TOP: B->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case SB_BOTTOM: B->triggerAction(QAbstractSlider::SliderToMaximum); break;
    default: break;
  }
}

}  // namespace gtui
