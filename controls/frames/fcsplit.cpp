// The splitter: the layout of its two panes and bar, the position rules,
// the bar's painting with its hot spot, and dragging with a ghost bar.
#include "controls/frames/fcsplit.h"

#include <climits>
#include <cmath>

#include "platform/base/sysutils.h"
#include "platform/graphics/resources.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/messages.h"
#include "platform/ui/windows/winuser.h"

namespace fcsplit {
namespace {

// Rounded percentages and positions must fit the 32-bit properties.
Integer RoundChecked(double Value) {
  // NaN, infinities and values beyond 32 bits are refused before Round, so the conversion to an
  // integer never sees a number it can't hold.
  if (!std::isfinite(Value) || Value > 2147483647.0 || Value < -2147483648.0) throw ERangeError("Range check error");
  const int64_t r = Round(Value);
  if (r > INT32_MAX || r < INT32_MIN) throw ERangeError("Range check error");
  return static_cast<Integer>(r);
}

// A missing resource gives a null cursor rather than an error. WndProc then leaves the cursor to
// the inherited handler. A cursor that was created belongs to the splitter, whose destructor
// destroys it.
HCURSOR LoadSplitCursor(const char16_t* Name) {
  TGtCursorImage img;
  if (!GtResourceCursor(Name, img)) return nullptr;
  return GtCreateCursor(img.Pixels.data(), img.Width, img.Height, img.HotSpot.X, img.HotSpot.Y);
}

}  // namespace
}  // namespace fcsplit

// ---------------------------------------------------------------------------
// Panes

TFcSplitterPane::TFcSplitterPane(TComponent* AOwner) : TFcCustomPanel(AOwner) {
  SetBorderOuter(fsNone);
  TControlStyle st = ControlStyle();
  st.Include(csAcceptsControls);
  SetControlStyle(st);
  // The cast leaves FSplitter null when the owner is no splitter, so it must be tested before use.
  FSplitter = dynamic_cast<TFcSplitter*>(AOwner);
  SetTabStop(false);
}

void TFcSplitterPane::DoEnter() {
  TFcCustomPanel::DoEnter();
  Repaint();
}

void TFcSplitterPane::DoExit() {
  TFcCustomPanel::DoExit();
  Repaint();
}

void TFcSplitterPane::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCHITTEST: {
      // An empty pane lets the mouse through to the window beneath; where a
      // graphic control lies on it, the pane keeps the mouse for that control.
      if (ComponentState().Contains(csDesigning)) break;
      // The message carries screen coordinates. The signed macros keep them right on a monitor
      // left of or above the primary one, where they are negative.
      const TPoint p = ScreenToClient(TPoint(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)));
      if (PtInRect(ClientRect(), p) && ControlAtPos(p, false)) break;
      // HTTRANSPARENT makes Windows offer the point to the windows beneath in the same thread.
      // Returning at once keeps the inherited handler from replacing the result.
      Message.Result = HTTRANSPARENT;
      return;
    }
    case CM_VISIBLECHANGED:
      // The inherited handler runs first. The layout then reads Visible of both panes, and gives a
      // pane left alone the whole area.
      TFcCustomPanel::WndProc(Message);
      if (FSplitter) FSplitter->LayoutPanes();
      return;
    default: break;
  }
  TFcCustomPanel::WndProc(Message);
}

// ---------------------------------------------------------------------------
// Splitter: construction and layout

TFcSplitter::TFcSplitter(TComponent* AOwner) : TFcCustomPanel(AOwner) {
  // The splitter takes no controls itself, while its panes do, so that children land in a pane and
  // not beside the bar.
  TControlStyle st = ControlStyle();
  st.Include(csCaptureMouse);
  st.Include(csOpaque);
  st.Exclude(csAcceptsControls);
  SetControlStyle(st);
  SetBounds(Left(), Top(), 200, 100);
  // The base setter is called directly, because this class's override would start a layout and the
  // panes don't exist yet.
  TFcCustomPanel::SetBorderOuter(fsNone);
  // The splitter is both owner and parent: as owner it frees the pane and is found by the pane's
  // cast, as parent it shows it.
  FPane1 = new TFcSplitterPane(this);
  FPane1->SetParent(this);
  FPane2 = new TFcSplitterPane(this);
  FPane2->SetParent(this);
  FUpperLeft = std::make_unique<TFcPaneData>(FPane1);
  FLowerRight = std::make_unique<TFcPaneData>(FPane2);
  FCursorHorz = fcsplit::LoadSplitCursor(u"FCSPLIT_HORZ");
  FCursorHorzHot = fcsplit::LoadSplitCursor(u"FCSPLIT_HORZHOTSPOT");
  FCursorVert = fcsplit::LoadSplitCursor(u"FCSPLIT_VERT");
  FCursorVertHot = fcsplit::LoadSplitCursor(u"FCSPLIT_VERTHOTSPOT");
  // The panes are placed without running the position setter: a new
  // splitter keeps its default percentage until its first resize.
  FConstructing = false;
  LayoutPanes();
}

TFcSplitter::~TFcSplitter() {
  for (HCURSOR c : {FCursorHorz, FCursorHorzHot, FCursorVert, FCursorVertHot})
    if (c) DestroyCursor(c);
  // EndGhostDrawing also deletes the pattern brush and clears the field, so the next line can't
  // delete it a second time.
  if (FGhostDC) EndGhostDrawing();
  if (FPatternBrush) DeleteObject(FPatternBrush);
}

// The index counts from 1: 1 is the upper or left pane, 2 the lower or right one. Other values
// raise ERangeError.
TFcPaneData* TFcSplitter::GetPaneData(Integer Index) const {
  if (Index == 1) return FUpperLeft.get();
  if (Index == 2) return FLowerRight.get();
  throw ERangeError("Range check error");
}

TRect TFcSplitter::PaneArea() {
  TRect r = ClientRect();
  AdjustFrameRect(r, true);
  return r;
}

Integer TFcSplitter::GetBorderInset() {
  // One frame-width rule with the panel's (fsFlatBold and fsFlatRounded are
  // two pixels wide there too), so the bounds below match the pane area.
  Integer inset = BorderWidth();
  const Integer sides = (HasSide(BorderSides(), sdLeft) ? 1 : 0) + (HasSide(BorderSides(), sdTop) ? 1 : 0);
  for (TFrameStyleEx s : {BorderOuter(), BorderInner()}) inset += FrameStyleWidth(s, BevelWidth()) * sides;
  return inset;
}

// Limits a position in place to what the margins and the bar's width allow. With an extent of 200,
// margins of 30, a bar of 4 and an inset of 1, the range is 30 to 200 - 30 - 4 - 2 = 164. Callers
// rely on this to turn INT_MAX into the far end. With a pane hidden there is no bar to place, and
// the value passes unchanged.
void TFcSplitter::CheckPosition(Integer& Position) {
  if (!FPane1->Visible() || !FPane2->Visible()) return;
  // A hot spot that closed a pane may push the bar to the very edge, but only with
  // FHotSpotIgnoreMargins set; otherwise the margins hold for it too.
  const bool free = FHotSpotClosed && FHotSpotIgnoreMargins;
  const Integer lo = free ? 0 : FMarginMin, hi = free ? 0 : FMarginMax;
  if (Position < lo) Position = lo;
  // Computed in 64 bits, so large margins can't wrap around. The upper limit is applied after the
  // lower one and wins when both can't be met.
  const int64_t max = int64_t(Extent()) - hi - FSplitterWidth - 2 * int64_t(GetBorderInset());
  if (Position > max) Position = static_cast<Integer>(max);
  // A splitter too small for its margins and bar still gives no pane a
  // negative size.
  if (Position < 0) Position = 0;
}

// Places both panes and the bar from FPosition, without changing or checking it. For a horizontal
// area 200 wide with the bar 4 wide at 80, pane 1 covers 0 to 80, the bar 80 to 84 and pane 2 the
// remaining 116. While constructing or loading it does nothing.
void TFcSplitter::LayoutPanes() {
  if (FConstructing || ComponentState().Contains(csLoading) || !FPane1 || !FPane2) return;
  const TRect r = PaneArea();
  const Integer w = std::max(0, r.Width()), h = std::max(0, r.Height());
  const bool v1 = FPane1->Visible(), v2 = FPane2->Visible();
  const bool horz = FOrientation == orHorizontal;
  auto nonNeg = [](Integer V) { return V < 0 ? 0 : V; };
  // Holds back realignment until both panes have their new bounds. Each path out, the exception
  // included, must call EnableAlign once to balance it.
  DisableAlign();
  try {
    if (v1 && !v2)
      FPane1->SetBounds(r.Left, r.Top, w, h);
    else if (v1 && v2)
      FPane1->SetBounds(r.Left, r.Top, horz ? nonNeg(std::min(FPosition, w)) : w,
                        horz ? h : nonNeg(std::min(FPosition, h)));
    else
      FPane1->SetBounds(r.Left, r.Top, horz ? 0 : w, horz ? h : 0);
    // With a pane hidden the bar gets no thickness, so its rectangle is empty and can't be hit by
    // the mouse.
    const Integer thick = v1 && v2 ? FSplitterWidth : 0;
    const Integer at = v1 && v2 ? FPosition : 0;
    FBarRect = horz ? TRect(r.Left + at, r.Top, r.Left + at + thick, r.Top + h)
                    : TRect(r.Left, r.Top + at, r.Left + w, r.Top + at + thick);
    // The hot spot is derived from FBarRect and must follow each change of it.
    UpdateHotSpotRect();
    if (v2 && !v1)
      FPane2->SetBounds(r.Left, r.Top, w, h);
    else if (v1 && v2) {
      if (horz)
        FPane2->SetBounds(r.Left + FPosition + FSplitterWidth, r.Top, nonNeg(w - FPosition - FSplitterWidth), h);
      else
        FPane2->SetBounds(r.Left, r.Top + FPosition + FSplitterWidth, w, nonNeg(h - FPosition - FSplitterWidth));
    } else {
      FPane2->SetBounds(r.Left, r.Top, horz ? 0 : w, horz ? h : 0);
    }
    // Splitters lying directly in a pane are laid out again, as their own panes depend on the
    // space just assigned.
    for (TFcSplitterPane* pane : {FPane1, FPane2})
      for (Integer i = 0; i < pane->ControlCount(); ++i)
        if (auto* inner = dynamic_cast<TFcSplitter*>(pane->Controls(i))) inner->LayoutPanes();
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
  if (FRealTimeDrag) {
    FPane1->Repaint();
    FPane2->Repaint();
  }
  DrawSplitterBar();
}

void TFcSplitter::UpdateFixedPaneSize() {
  // For the lower right pane the size runs from the bar's near edge to the far end, bar included.
  // Resize subtracts it from the new extent, so both places must use the same measure.
  FFixedPaneSize = FFixedPane == fpUpperLeft ? FPosition : Extent() - FPosition;
}

void TFcSplitter::SetPreferredPosition(Integer Value) {
  // Stored as the distance from the side of the fixed pane. With an extent of 200 and the lower
  // right pane fixed, position 150 is kept as 50, and at an extent of 300 it means 250.
  FPreferredPosition = FFixedPane == fpUpperLeft ? Value : Extent() - Value;
}

void TFcSplitter::MoveBar(Integer Value) {
  // FPosition is remembered and not Value, since SetPosition may have limited the value or
  // OnChanging may have refused it.
  if (Value == FPosition) return;
  SetPosition(Value);
  SetPreferredPosition(FPosition);
}

// Clears the state only. The bar stays where it is, and the next Resize treats it as open.
void TFcSplitter::ResetHotSpot() { FHotSpotClosed = FHotSpotClosedToMin = FHotSpotClosedToMax = false; }

void TFcSplitter::UpdateHotSpotRect() {
  const TRect& b = FBarRect;
  if (FOrientation == orVertical) {
    const Integer c = b.Left + b.Width() / 2;
    // Half the hot spot's length, laid off on both sides of the bar's middle. A bar 200 long at 30
    // percent gives 60, so 30 each way: from 70 to 130.
    const Integer h = fcsplit::RoundChecked(FHotSpotSizePercent / 100.0 * b.Width()) / 2;
    FHotSpotRect = TRect(c - h, b.Top, c + h, b.Bottom);
  } else {
    const Integer c = b.Top + b.Height() / 2;
    const Integer h = fcsplit::RoundChecked(FHotSpotSizePercent / 100.0 * b.Height()) / 2;
    FHotSpotRect = TRect(b.Left, c - h, b.Right, c + h);
  }
}

// ---------------------------------------------------------------------------
// Position rules

void TFcSplitter::SetPosition(Integer Value) {
  // An unchanged value is normally ignored. During a resize it must go through, since the panes
  // need a new layout even when the bar stays put.
  if (!FInResize && Value == FPosition) return;
  CheckPosition(Value);
  // The handler sees the limited value. A refusal leaves position, percentage and layout as they
  // were, and OnChange isn't called.
  if (!DoChanging(Value)) return;
  FPosition = Value;
  const Integer base = Base();
  // From the clamped position: Percent read back may differ from one just set.
  FPercent = base == 0 ? 0 : fcsplit::RoundChecked(double(FPosition) / base * 100);
  LayoutPanes();
  // Follows the assignment of FPosition, from which it is computed, and precedes OnChange, so a
  // handler finds all the fields in step.
  UpdateFixedPaneSize();
  DoChange();
}

void TFcSplitter::SetPercent(Integer Value) {
  if (FPercent == Value) return;
  FPercent = Value;
  // While loading, only the percentage is stored, as the final size isn't known yet.
  if (ComponentState().Contains(csLoading)) return;
  FUsePercent = true;
  // SetPosition limits the result and writes FPercent anew. With a base of 200 and a minimum
  // margin of 40, setting 10 asks for position 20, gets 40, and Percent then reads 20.
  SetPosition(fcsplit::RoundChecked(Value / 100.0 * Base()));
}

void TFcSplitter::SetUsePercent(bool Value) {
  if (FUsePercent == Value) return;
  FUsePercent = Value;
  if (!Value) return;
  // Percentages count from the upper left, and Resize applies them only with that pane fixed.
  // SetFixedPane keeps the same rule by clearing FUsePercent for the lower right pane.
  FFixedPane = fpUpperLeft;
  // Passing the stored limits through their setters turns them into pixel margins. Switching
  // percentages off leaves those margins in force.
  SetPercentMin(FPercentMin);
  SetPercentMax(FPercentMax);
}

void TFcSplitter::SetPercentMin(Integer Value) {
  // Stored in any mode, but turned into a margin only in percent mode and after loading. With a
  // base of 200, 10 percent becomes a margin of 20 pixels.
  FPercentMin = Value < 0 ? 0 : Value;
  if (!ComponentState().Contains(csLoading) && FUsePercent)
    SetMarginMin(fcsplit::RoundChecked(FPercentMin / 100.0 * Base()));
}

void TFcSplitter::SetPercentMax(Integer Value) {
  // The margin is measured from the far end, so the percentage is taken off the whole: with a base
  // of 200, 90 percent leaves 200 - 180 = 20 pixels.
  FPercentMax = Value > 100 ? 100 : Value;
  if (!ComponentState().Contains(csLoading) && FUsePercent)
    SetMarginMax(Base() - fcsplit::RoundChecked(FPercentMax / 100.0 * Base()));
}

// The pixel margins hold for one base only and must be derived again when the size or the
// orientation changes it.
void TFcSplitter::RecomputeMargins() {
  SetPercentMin(FPercentMin);
  SetPercentMax(FPercentMax);
}

void TFcSplitter::SetMarginMin(Integer Value) {
  FMarginMin = Value < 0 ? 0 : Value;
  // When both margins together exceed the extent, the one being set gives way and the other stays.
  // With an extent of 100 and a far margin of 30, asking for 80 gives 70. The sum is taken in 64
  // bits so that it can't overflow.
  if (int64_t(FMarginMin) + FMarginMax > Extent()) FMarginMin = Extent() - FMarginMax;
}

void TFcSplitter::SetMarginMax(Integer Value) {
  FMarginMax = Value < 0 ? 0 : Value;
  if (int64_t(FMarginMin) + FMarginMax > Extent()) FMarginMax = Extent() - FMarginMin;
}

void TFcSplitter::SetFixedPane(TFixedPane Value) {
  if (FFixedPane == Value) return;
  FFixedPane = Value;
  if (Value == fpLowerRight) FUsePercent = false;
  // Both stored distances are measured from the fixed pane's side, so they are taken again from
  // the present position once FFixedPane has its new value.
  SetPreferredPosition(FPosition);
  UpdateFixedPaneSize();
}

void TFcSplitter::Resize() {
  TFcCustomPanel::Resize();
  if (FConstructing || !FPane1 || ComponentState().Contains(csWriting) || ComponentState().Contains(csDestroying))
    return;
  // Lets SetPosition run its layout even for an unchanged position. It must be cleared on an
  // exception too, or later calls would no longer skip unchanged values.
  FInResize = true;
  try {
    const bool open = !FHotSpotClosed;
    if (FFixedPane == fpUpperLeft && FUsePercent) {
      // The margins come first, because SetPosition limits the new position by them.
      RecomputeMargins();
      if (FHotSpotClosedToMin)
        SetPosition(0);
      else if (FHotSpotClosed)
        SetPosition(Base());
      else
        SetPosition(fcsplit::RoundChecked(FPercent / 100.0 * Base()));
    } else if (FFixedPane == fpUpperLeft) {
      // A closed bar is sent to its edge again; an open one is passed through the limits of the
      // new size. INT_MAX stands for the far end and is cut down by CheckPosition.
      if (FHotSpotClosedToMin)
        SetPosition(0);
      else if (FHotSpotClosed)
        SetPosition(INT_MAX);
      else
        SetPosition(FPosition);
      // Back to where the user put the bar once there is room again.
      if (open && FPreferredPosition > FPosition) SetPosition(FPreferredPosition);
    } else {
      // Keeps the lower right pane's size: with an extent of 200 and the bar at 150 the pane has
      // 50, so at 300 the bar goes to 250.
      SetPosition(static_cast<Integer>(int64_t(Extent()) - FFixedPaneSize));
      // A pane squeezed by an earlier, smaller size gets its preferred size back. If it wants 50
      // but was cut to 40, growing to 200 first puts the bar at 160 and then at 150.
      if (open && Extent() - FPosition < FPreferredPosition) SetPosition(Extent() - FPreferredPosition);
      // While the hot spot is closed, the position to reopen at moves with the far end, so the
      // pane reopens at its preferred size.
      if (!open) FRestorePosition = Extent() - FPreferredPosition;
    }
  } catch (...) {
    FInResize = false;
    throw;
  }
  FInResize = false;
}

void TFcSplitter::SetOrientation(TOrientation Value) {
  if (FOrientation == Value) return;
  FOrientation = Value;
  if (FUsePercent) {
    // The same percentage is applied along the new direction. Without percentages the pixel
    // position is kept and only the layout changes.
    SetPosition(fcsplit::RoundChecked(FPercent / 100.0 * Base()));
    RecomputeMargins();
  }
  LayoutPanes();
  DrawSplitterBar();
}

void TFcSplitter::SetSplitterWidth(Word Value) {
  if (FSplitterWidth == Value) return;
  FSplitterWidth = Value;
  // The bar's rectangle is adjusted here as well, because LayoutPanes returns early while loading
  // and would leave the old thickness.
  if (FOrientation == orVertical)
    FBarRect.Bottom = FBarRect.Top + Value;
  else
    FBarRect.Right = FBarRect.Left + Value;
  LayoutPanes();
  Repaint();
}

void TFcSplitter::SetSplitterStyle(TSplitterStyle Value) {
  if (FSplitterStyle == Value) return;
  FSplitterStyle = Value;
  // Groove and bump draw two strips of 3 pixels each, which need 6. The bar is only ever widened
  // here; going back to the standard style doesn't narrow it.
  if (Value != ssStandard && FSplitterWidth < 6) SetSplitterWidth(6);
  Repaint();
}

void TFcSplitter::SetHotSpotVisible(bool Value) {
  if (FHotSpotVisible == Value) return;
  FHotSpotVisible = Value;
  // Widens a thinner bar to make room for the hot spot. Hiding the hot spot later keeps the width.
  if (Value && FSplitterWidth < 7) SetSplitterWidth(7);
  Repaint();
}

void TFcSplitter::SetHotSpotSizePercent(Integer Value) {
  if (FHotSpotSizePercent == Value) return;
  FHotSpotSizePercent = Value;
  UpdateHotSpotRect();
  Repaint();
}

// For properties that need a repaint but no new layout. A property that changes the bar's or the
// panes' geometry needs a setter of its own.
#define FC_SPLIT_SETTER(Name, Type, Field) \
  void TFcSplitter::Set##Name(Type Value) { \
    if (Field == Value) return;             \
    Field = Value;                          \
    Repaint();                              \
  }
FC_SPLIT_SETTER(HotSpotColor, TColor, FHotSpotColor)
FC_SPLIT_SETTER(HotSpotDotColor, TColor, FHotSpotDotColor)
FC_SPLIT_SETTER(HotSpotFrameColor, TColor, FHotSpotFrameColor)
FC_SPLIT_SETTER(HotSpotHighlight, TColor, FHotSpotHighlight)
FC_SPLIT_SETTER(HotSpotDirection, THotSpotDirection, FHotSpotDirection)
FC_SPLIT_SETTER(GradientColorAdjustment, Integer, FGradientColorAdjustment)
FC_SPLIT_SETTER(GradientPath, TFcGroupBarGradientPath, FGradientPath)
#undef FC_SPLIT_SETTER

void TFcSplitter::SetBorderInner(TFrameStyleEx Value) {
  if (BorderInner() == Value) return;
  TFcCustomPanel::SetBorderInner(Value);
  // The frame takes its room from the pane area, so the panes and the bar must be placed again.
  // The three border setters below do the same.
  LayoutPanes();
}

void TFcSplitter::SetBorderOuter(TFrameStyleEx Value) {
  if (BorderOuter() == Value) return;
  TFcCustomPanel::SetBorderOuter(Value);
  LayoutPanes();
}

void TFcSplitter::SetBorderSides(TSides Value) {
  if (BorderSides() == Value) return;
  TFcCustomPanel::SetBorderSides(Value);
  LayoutPanes();
}

void TFcSplitter::SetBorderWidth(Integer Value) {
  if (BorderWidth() == Value) return;
  TFcCustomPanel::SetBorderWidth(Value);
  LayoutPanes();
}

void TFcSplitter::SetTransparent(bool Value) {
  TFcCustomPanel::SetTransparent(Value);
  // The panes cover most of the splitter, so they must take over the setting for it to show.
  FPane1->SetTransparent(Value);
  FPane2->SetTransparent(Value);
}

void TFcSplitter::SetParentColor(bool Value) {
  TFcCustomPanel::SetParentColor(Value);
  FPane1->SetParentColor(Value);
  FPane2->SetParentColor(Value);
}

void TFcSplitter::DoChange() {
  if (OnChange) OnChange(this);
}

bool TFcSplitter::DoChanging(Integer NewPos) {
  bool allow = true;
  // Without a handler each move is allowed. A real-time drag asks here twice for one move, first
  // from MouseMove and then from SetPosition, so a handler must bear repeated calls.
  if (OnChanging) OnChanging(this, NewPos, allow);
  return allow;
}

void TFcSplitter::DoHotSpotClick() {
  if (OnHotSpotClick) OnHotSpotClick(this);
}

// ---------------------------------------------------------------------------
// Painting the bar and the hot spot

void TFcSplitter::Paint() {
  TFcCustomPanel::Paint();
  DrawSplitterBar();
}

void TFcSplitter::DrawSplitterBar() {
  // Layout and hover code call this outside of painting, possibly before the window exists; there
  // is nothing to draw on then.
  if (!HandleAllocated()) return;
  TCanvas* c = Canvas();
  const TRect& b = FBarRect;
  if (FSplitterStyle == ssGroove || FSplitterStyle == ssBump) {
    c->Pen()->SetStyle(psClear);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    // With a clear pen, Rectangle leaves out the last column and row, hence the extra pixel on
    // each.
    c->Rectangle(b.Left, b.Top, b.Right + 1, b.Bottom + 1);
    c->Pen()->SetStyle(psSolid);
    const TFrameStyleEx style = FSplitterStyle == ssGroove ? fsStatus : fsPopup;
    TRect ignored;
    if (FOrientation == orVertical) {
      // Two strips of 3 pixels meet at the middle line: for a bar from 10 to 16 they cover 10 to
      // 13 and 13 to 16.
      const Integer mid = b.Top + b.Height() / 2;
      PaintStyleFrame(c, TRect(b.Left, mid - 3, b.Right, mid), style, ignored);
      PaintStyleFrame(c, TRect(b.Left, mid, b.Right, mid + 3), style, ignored);
    } else {
      const Integer mid = b.Left + b.Width() / 2;
      PaintStyleFrame(c, TRect(mid - 3, b.Top, mid, b.Bottom), style, ignored);
      PaintStyleFrame(c, TRect(mid, b.Top, mid + 3, b.Bottom), style, ignored);
    }
  } else if (FSplitterStyle == ssGroupBar && VisualStyle() != vsClassic) {
    PaintBarBackground(c, b, VisualStyle(), GradientColorStyle(), FGradientPath == gpBottomToTop,
                       GradientColorStart(), GradientColorStop());
  } else if (!FullRepaint()) {
    // A group bar style under vsClassic also ends up here and gets the plain colour.
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(b);
  }
  if (!FHotSpotVisible) return;
  // The first drawing after a mouse release looks up where the mouse is, so a hot spot still under
  // it is drawn highlighted. Other drawings start from the normal look.
  if (FRefreshAfterRelease) {
    const TPoint p = MousePosition();
    DrawHotSpot(PtInRect(FHotSpotRect, p) != 0, p);
    FRefreshAfterRelease = false;
  } else {
    DrawHotSpot(false, TPoint(0, 0));
  }
}

void TFcSplitter::DrawHotSpot(bool Highlighted, TPoint P) {
  if (!HandleAllocated()) return;
  TCanvas* c = Canvas();
  const TRect hs = FHotSpotRect;
  TRect in;
  PaintSides(c, hs, FHotSpotFrameColor, FHotSpotFrameColor, sdAll, in);
  const Integer cx = hs.Left + hs.Width() / 2, cy = hs.Top + hs.Height() / 2;
  const bool vert = FOrientation == orVertical;
  const bool both = FHotSpotDirection == hsdBoth;
  c->Brush()->SetStyle(bsSolid);
  if (both) {
    c->Brush()->SetColor(FHotSpotColor);
    c->FillRect(in);
    if (Highlighted) {
      // With both directions offered, only the half under the mouse lights up, as that half
      // decides where a click sends the bar; MouseUp splits the hot spot the same way. Once
      // closed, either half reopens it, so the whole is lit.
      TRect half = in;
      if (!FHotSpotClosed) {
        if (vert) {
          if (P.X < cx) half.Right = cx; else half.Left = cx;
        } else {
          if (P.Y < cy) half.Bottom = cy; else half.Top = cy;
        }
      }
      c->Brush()->SetColor(FHotSpotHighlight);
      c->FillRect(half);
    }
  } else {
    c->Brush()->SetColor(Highlighted ? FHotSpotHighlight : FHotSpotColor);
    c->FillRect(in);
  }
  if (both && !FHotSpotClosed) {
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetColor(FHotSpotFrameColor);
    if (vert) {
      c->MoveTo(cx, hs.Top);
      c->LineTo(cx, hs.Bottom);
    } else {
      c->MoveTo(hs.Left, cy);
      c->LineTo(hs.Right, cy);
    }
  }
  // Arrows: true points toward the minimum (up or left).
  bool first = true, second = true;
  // The arrows show where the next click moves the bar. An open hsdMin points to the minimum and a
  // closed one away from it. An open hsdBoth shows one arrow each way, and a closed one points
  // away from the edge it was closed to.
  switch (FHotSpotDirection) {
    case hsdMin: first = second = !FHotSpotClosed; break;
    case hsdMax: first = second = FHotSpotClosed; break;
    case hsdBoth:
      if (!FHotSpotClosed) {
        first = true;
        second = false;
      } else {
        first = second = !FHotSpotClosedToMin;
      }
      break;
  }
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetColor(FHotSpotDotColor);
  c->Brush()->SetColor(FHotSpotDotColor);
  // Draws a triangle around the point A, B: 5 pixels wide along the bar and 3 deep across it.
  auto arrow = [&](Integer A, Integer B, bool TowardMin) {
    TPoint pts[3];
    if (vert) {
      if (TowardMin) {
        pts[0] = TPoint(A - 2, B + 1), pts[1] = TPoint(A, B - 1), pts[2] = TPoint(A + 2, B + 1);
      } else {
        pts[0] = TPoint(A - 2, B - 1), pts[1] = TPoint(A, B + 1), pts[2] = TPoint(A + 2, B - 1);
      }
    } else if (TowardMin) {
      pts[0] = TPoint(A + 1, B - 2), pts[1] = TPoint(A - 1, B), pts[2] = TPoint(A + 1, B + 2);
    } else {
      pts[0] = TPoint(A - 1, B - 2), pts[1] = TPoint(A + 1, B), pts[2] = TPoint(A - 1, B + 2);
    }
    c->Polygon(pts, 3);
  };
  if (vert) {
    arrow(hs.Left + 8, cy, first);
    arrow(hs.Right - 8, cy, second);
  } else {
    arrow(cx, hs.Top + 8, first);
    arrow(cx, hs.Bottom - 8, second);
  }
  const Integer length = vert ? hs.Width() : hs.Height();
  // Dots stand 3 pixels apart, starting 15 from the end to clear the arrow. A length of 60 gives
  // last = 9, so ten dots at offsets 15 to 42. Lengths of 30 and 31 still give one dot, 29 gives
  // none.
  const Integer last = (length - 32) / 3;  // truncates toward zero
  const Integer centre = vert ? cx : cy;
  for (Integer i = 0; i <= last; ++i) {
    const Integer at = (vert ? hs.Left : hs.Top) + 15 + 3 * i;
    // Leaves a gap around the dividing line between the two halves.
    if (both && !FHotSpotClosed && std::abs(at - centre) <= 3) continue;
    if (vert)
      c->SetPixels(at, cy, FHotSpotDotColor);
    else
      c->SetPixels(cx, at, FHotSpotDotColor);
  }
}

void TFcSplitter::UpdateHotSpotHover() {
  if (!FHotSpotVisible) return;
  const TPoint p = MousePosition();
  if (PtInRect(FHotSpotRect, p)) {
    // Redraws only when the mouse enters or leaves, to avoid drawing on each mouse message. With
    // hsdBoth it redraws on each call inside, as the lit half can change. FHotSpotNormal tells
    // whether the plain look was drawn last.
    if (FHotSpotNormal || FHotSpotDirection == hsdBoth) DrawHotSpot(true, p);
    FHotSpotNormal = false;
  } else {
    if (!FHotSpotNormal) DrawHotSpot(false, p);
    FHotSpotNormal = true;
  }
}

// ---------------------------------------------------------------------------
// Dragging

void TFcSplitter::BeginGhostDrawing() {
  // Drawn over the parent and its children (the panes), where the whole
  // bar's travel lies; without a parent, on the screen.
  TWinControl* parent = Parent();
  // A null FGhostWnd means the screen, and DrawGhostBar and EndGhostDrawing read it that way, so
  // it must stay unchanged as long as the device context is held.
  FGhostWnd = parent && IsWindowsVersion(wkWindowsVista) ? parent->Handle() : nullptr;
  FGhostDC = FGhostWnd ? GetDCEx(FGhostWnd, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS | DCX_LOCKWINDOWUPDATE)
                       : GetDC(nullptr);
  if (FRealTimeDrag || !FGhostDC) return;
  if (!FPatternBrush) {
    // CreateBitmap expects each row padded to 16 bits, hence words although only 8 bits are used.
    uint16_t rows[8];
    // One bit per pixel, white (1) where x and y have the same parity.
    for (Integer y = 0; y < 8; ++y) rows[y] = static_cast<uint16_t>(y % 2 == 0 ? 0xAA : 0x55);
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
    FPatternBrush = CreatePatternBrush(bits);
    // The brush keeps its own copy of the pattern, so the bitmap can go at once.
    DeleteObject(bits);
  }
  FOldBrush = SelectObject(FGhostDC, FPatternBrush);
}

void TFcSplitter::EndGhostDrawing() {
  if (FGhostDC) {
    // The old brush must be back in the device context before the pattern brush is deleted, since
    // a selected brush can't be. All fields are cleared, so a repeated call does nothing.
    if (FOldBrush) SelectObject(FGhostDC, FOldBrush);
    ReleaseDC(FGhostWnd, FGhostDC);
  }
  FOldBrush = nullptr;
  FGhostDC = nullptr;
  FGhostWnd = nullptr;
  if (FPatternBrush) DeleteObject(FPatternBrush);
  FPatternBrush = nullptr;
}

void TFcSplitter::DrawGhostBar(Integer Position) {
  if (FRealTimeDrag || !FGhostDC) return;
  const Integer inset = GetBorderInset();
  TPoint p(inset, inset);
  if (FOrientation == orHorizontal)
    p.X += Position;
  else
    p.Y += Position;
  // The parent's device context counts from the parent's client corner, so the splitter's own
  // offset is added; the screen's needs screen coordinates.
  p = FGhostWnd ? TPoint(p.X + Left(), p.Y + Top()) : ClientToScreen(p);
  // Inverting twice restores: the same call draws and erases.
  PatBlt(FGhostDC, p.X, p.Y, FBarRect.Width(), FBarRect.Height(), PATINVERT);
}

void TFcSplitter::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TFcCustomPanel::MouseDown(Button, Shift, X, Y);
  const TPoint p(X, Y);
  if (Button != mbLeft || !PtInRect(FBarRect, p)) return;
  const bool onHotSpot = FHotSpotVisible && PtInRect(FHotSpotRect, p);
  // A locked bar can't be dragged, but its hot spot still answers to clicks.
  if (FLockBar && !onHotSpot) return;
  // Focus lets KeyDown receive Escape and cancel the drag.
  if (!FRealTimeDrag && CanFocus()) SetFocus();
  SetMouseCapture(true);
  FDragging = true;
  if (onHotSpot) FHotSpotPressed = true;
  // Keeps where on the bar the mouse took hold, so that the bar doesn't jump to the pointer.
  // MouseMove takes it off again: with an extent of 200, a press at 102 on a bar at 100 gives 2,
  // and moving to 110 gives 110 + 100 - 100 - 2 = 108.
  FAnchor = Along(X, Y) - Extent() / 2;
  BeginGhostDrawing();
  FDragStart = FPosition;
  DrawGhostBar(FPosition);
  // FLastGhost must always name the place of the ghost now visible, since drawing there once more
  // is what erases it.
  FLastGhost = FPosition;
}

void TFcSplitter::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TFcCustomPanel::MouseMove(Shift, X, Y);
  if ((FHotSpotPressed && FLockBar) || !FDragging) return;
  Integer pos = Along(X, Y) + FDragStart - Extent() / 2 - FAnchor;
  CheckPosition(pos);
  // A refused position leaves the ghost at the last allowed one, which is also where a release
  // will put the bar.
  if (!DoChanging(pos)) return;
  if (pos != FLastGhost) {
    // A drag reopens a closed hot spot and turns a press on it into a drag.
    FHotSpotClosed = FHotSpotClosedToMin = FHotSpotClosedToMax = FHotSpotPressed = false;
    // Erases the old ghost, then draws the new one. In a real-time drag both calls do nothing and
    // the bar itself moves.
    DrawGhostBar(FLastGhost);
    DrawGhostBar(pos);
    if (FRealTimeDrag) {
      SetPosition(pos);
      FPreferredPosition = FFixedPane == fpUpperLeft ? pos : Extent() - pos;
    }
  }
  FLastGhost = pos;
}

void TFcSplitter::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TFcCustomPanel::MouseUp(Button, Shift, X, Y);
  if (!((FDragging && Button == mbLeft) || FHotSpotPressed)) return;
  FDragging = false;
  SetMouseCapture(false);
  if (!FRealTimeDrag) {
    // The ghost must be erased before the panes move; inverting pixels repainted in between would
    // leave a trace of it. After a plain click FLastGhost equals the position, and the bar stays.
    DrawGhostBar(FLastGhost);
    SetPosition(FLastGhost);
    SetPreferredPosition(FLastGhost);
  }
  if (FHotSpotPressed) {
    FHotSpotPressed = false;
    // Letting go outside the hot spot cancels the click.
    if (PtInRect(FHotSpotRect, TPoint(X, Y))) {
      if (FHotSpotClosed) {
        FHotSpotClosed = FHotSpotClosedToMin = FHotSpotClosedToMax = false;
        SetPosition(FRestorePosition);
        SetPreferredPosition(FPosition);
      } else {
        // Saved before the bar moves. FHotSpotClosed is also set ahead of SetPosition, because
        // CheckPosition reads it to decide whether the margins apply.
        FRestorePosition = FPosition;
        FHotSpotClosed = true;
        const bool firstHalf = FOrientation == orVertical ? X < FHotSpotRect.Left + FHotSpotRect.Width() / 2
                                                          : Y < FHotSpotRect.Top + FHotSpotRect.Height() / 2;
        if (FHotSpotDirection == hsdMin || (FHotSpotDirection == hsdBoth && firstHalf)) {
          FHotSpotClosedToMin = true;
          SetPosition(0);
        } else {
          FHotSpotClosedToMax = true;
          SetPosition(INT_MAX);
        }
      }
      // Called after both opening and closing, with the bar already moved.
      DoHotSpotClick();
    }
  }
  EndGhostDrawing();
  FRefreshAfterRelease = true;
}

void TFcSplitter::KeyDown(Word& Key, TShiftState Shift) {
  TFcCustomPanel::KeyDown(Key, Shift);
  if (Key != VK_ESCAPE || !FDragging) return;
  // With these flags cleared, the button release that follows does nothing in MouseUp. A ghost
  // drag never changed FPosition, so erasing the ghost is enough; a real-time drag keeps the
  // position it has reached.
  FDragging = false;
  SetMouseCapture(false);
  FHotSpotPressed = false;
  if (!FRealTimeDrag) {
    DrawGhostBar(FLastGhost);
    SetPreferredPosition(FPosition);
  }
  EndGhostDrawing();
}

void TFcSplitter::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETCURSOR: {
      // This message comes as the mouse moves over the window, so it serves to keep the highlight
      // current.
      UpdateHotSpotHover();
      const TPoint p = MousePosition();
      if (!PtInRect(FBarRect, p) || FLockBar) break;
      const bool hot = FHotSpotVisible && PtInRect(FHotSpotRect, p);
      HCURSOR cur = FOrientation == orVertical ? (hot ? FCursorVertHot : FCursorVert)
                                               : (hot ? FCursorHorzHot : FCursorHorz);
      if (!cur) break;
      ::SetCursor(cur);
      // A nonzero result ends the processing, so the cursor just set isn't replaced.
      Message.Result = 1;
      return;
    }
    case CM_MOUSELEAVE:
      TFcCustomPanel::WndProc(Message);
      // Once the mouse has left, no more cursor messages arrive here, so the highlight is taken
      // off now.
      UpdateHotSpotHover();
      return;
    case WM_SHOWWINDOW:
      TFcCustomPanel::WndProc(Message);
      if (!ComponentState().Contains(csDestroying)) {
        FPane2->Repaint();
        FPane1->Repaint();
      }
      return;
    default: break;
  }
  TFcCustomPanel::WndProc(Message);
}
