// The status bar and its status panes.
#include "controls/frames/fcstatus.h"

#include <algorithm>

#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/messages.h"
#include "platform/ui/windows/winuser.h"

namespace {

// SC_SIZE with the bottom-right edge: the system's own sizing of the form.
constexpr WPARAM kScSizeBottomRight = 0xF008;

// The frame of the bar or of a pane: flat is a one-pixel outline without its
// corner pixels in the flat colour adjusted by Adjustment; every other style
// is the common frame painter's.
void PaintPaneFrame(TCanvas* c, const TRect& R, TFrameStyleEx Style, TColor Flat, Integer Adjustment) {
  if (Style != fsFlat) {
    // The painter needs a rectangle variable as its last argument, and its contents are of no use
    // here.
    TRect ignored;
    PaintStyleFrame(c, R, Style, ignored);
    return;
  }
  c->Pen()->SetColor(AdjustLightness(Flat, Adjustment));
  // LineTo leaves out its end pixel. For a rectangle from 0,0 to 100,19 the left edge covers y 1
  // to 17 and the top edge x 1 to 98, which keeps all four corners unpainted.
  c->MoveTo(R.Left, R.Top + 1);
  c->LineTo(R.Left, R.Bottom - 1);
  c->MoveTo(R.Left + 1, R.Top);
  c->LineTo(R.Right - 1, R.Top);
  c->MoveTo(R.Right - 1, R.Top + 1);
  c->LineTo(R.Right - 1, R.Bottom - 1);
  c->MoveTo(R.Left + 1, R.Bottom - 1);
  c->LineTo(R.Right - 1, R.Bottom - 1);
}

}  // namespace

// Calls the border setters of the base class by name, because the versions of this class clear
// FAutoStyle when a value changes.
TFcStatusBar::TFcStatusBar(TComponent* AOwner) : TFcCustomPanel(AOwner) {
  SetAlign(alBottom);
  TFcCustomPanel::SetBorderInner(fsNone);
  TFcCustomPanel::SetBorderOuter(fsNone);
  TFcCustomPanel::SetBorderSides(sdAll);
  SetHeight(19);
  SetBorderWidth(0);
  // Set after the other settings, so that none of them can leave the flag cleared.
  FAutoStyle = true;
}

TFcStatusBar::~TFcStatusBar() = default;

// Runs once the stored properties have been read. If no border setter has cleared the flag by
// then, the standard look is applied again, which also puts a different stored height back to 19.
void TFcStatusBar::Loaded() {
  if (FAutoStyle) ApplyAutoStyle();
}

void TFcStatusBar::ApplyAutoStyle() {
  // The setters below clear FAutoStyle whenever they really change something, so the flag is saved
  // here and put back at the end. Without that, applying the automatic style would switch it off.
  const bool keep = FAutoStyle;
  SetBorderInner(fsNone);
  SetBorderOuter(fsNone);
  SetBorderSides(sdAll);
  SetHeight(19);
  SetBorderWidth(0);
  FAutoStyle = keep;
}

void TFcStatusBar::SetBorderInner(TFrameStyleEx Value) {
  // Assigning the value already in force does not count as customising, so FAutoStyle survives it.
  if (Value == BorderInner()) return;
  TFcCustomPanel::SetBorderInner(Value);
  FAutoStyle = false;
}

void TFcStatusBar::SetBorderOuter(TFrameStyleEx Value) {
  if (Value == BorderOuter()) return;
  TFcCustomPanel::SetBorderOuter(Value);
  FAutoStyle = false;
}

void TFcStatusBar::SetBorderSides(TSides Value) {
  // Compared first for the same reason as in the other border setters: writing sdAll over sdAll
  // keeps the automatic style on.
  if (Value == BorderSides()) return;
  TFcCustomPanel::SetBorderSides(Value);
  FAutoStyle = false;
}

// Works the answer out afresh on each call and stores it in FGripActive as well. Without a parent
// form it is false, and so it is for a form with a fixed border or a maximized one, which cannot
// be sized by its corner.
bool TFcStatusBar::GripActive() {
  auto* form = dynamic_cast<TCustomForm*>(GetParentForm(this));
  FGripActive = form && (form->BorderStyle() == bsSizeable || form->BorderStyle() == bsSizeToolWin) &&
                form->WindowState() != wsMaximized;
  return FGripActive;
}

void TFcStatusBar::SetShowSizeGrip(bool Value) {
  if (FShowSizeGrip == Value) return;
  FShowSizeGrip = Value;
  // Called for its side effect of refreshing FGripActive; the result is not needed.
  GripActive();
  Invalidate();
}

void TFcStatusBar::SetSimpleCaption(const WideString& Value) {
  if (FSimpleCaption == Value) return;
  FSimpleCaption = Value;
  Invalidate();
}

void TFcStatusBar::SetSimpleFrameStyle(TFrameStyle Value) {
  if (FSimpleFrameStyle == Value) return;
  FSimpleFrameStyle = Value;
  Invalidate();
}

void TFcStatusBar::SetSimpleStatus(bool Value) {
  if (FSimpleStatus == Value) return;
  FSimpleStatus = Value;
  // Each change of visibility could otherwise realign the bar, so alignment waits until all the
  // controls are done.
  DisableAlign();
  try {
    if (Value) {
      // Remember who was hidden already: leaving simple mode must not show
      // the panes the program keeps hidden.
      FSimpleHidden.clear();
      for (Integer i = 0; i < ControlCount(); ++i) {
        // The visibility has to be read before the next line hides the control, or every entry
        // would say hidden.
        FSimpleHidden.emplace_back(Controls(i), Controls(i)->Visible());
        Controls(i)->SetVisible(false);
      }
    } else {
      for (Integer i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // The stored pointer is only compared, never dereferenced, so an entry whose control has
        // since left the bar does no harm.
        auto it = std::find_if(FSimpleHidden.begin(), FSimpleHidden.end(), [&](auto& e) { return e.first == c; });
        // A control that was added during simple mode has no entry and is shown; the others get
        // back the state they had before.
        c->SetVisible(it == FSimpleHidden.end() || it->second);
      }
      FSimpleHidden.clear();
    }
  } catch (...) {
    // Calls to DisableAlign are counted, so an exception that skipped this would leave the bar
    // without alignment for good.
    EnableAlign();
    throw;
  }
  EnableAlign();
  Invalidate();
}

// Both painting and pane placement depend on this rectangle. Take a base rectangle from 0,0 to
// 300,19: without themes it becomes -1,1 to 301,20, or 0,2 to 300,20 in simple mode. With themes
// it stays unchanged, or becomes 1,1 to 299,19 in simple mode. The test is on system themes and
// not on ThemeInUse, so the visual style of the bar plays no part.
TRect TFcStatusBar::ClientRect() {
  TRect r = TFcCustomPanel::ClientRect();
  // The classic status bar reaches one pixel past its client edges.
  if (!FcThemesEnabled()) {
    r.Bottom += 1;
    if (FSimpleStatus) {
      r.Top = 2;
    } else {
      r.Top = 1;
      r.Left -= 1;
      r.Right += 1;
    }
  } else if (FSimpleStatus) {
    r.Left += 1;
    r.Top += 1;
    r.Right -= 1;
  }
  return r;
}

void TFcStatusBar::GetGradientColors(TColor& Start, TColor& Stop) {
  if (GradientColorStyle() == gcsCustom) {
    Start = GradientColorStop();
    Stop = GradientColorStart();
  } else {
    // The call also delivers the separator colour, which the background has no use for.
    TColor line;
    StatusGradientColorsForStyle(GradientColorStyle(), Start, Stop, line);
  }
}

void TFcStatusBar::DrawSimpleFrame(TRect R) {
  // The other visual styles show the simple text without a frame.
  if (VisualStyle() != vsClassic) return;
  TCanvas* c = Canvas();
  c->Pen()->SetWidth(1);
  PaintPaneFrame(c, R, FSimpleFrameStyle, FlatColor(), FlatColorAdjustment());
}

// Both conditions must hold: the bar is set to the themed style and themes are in use. Panes ask
// this too before they draw.
bool TFcStatusBar::ThemeInUse() const { return VisualStyle() == vsWinXP && FcThemesEnabled(); }

// Draws the background of the whole bar into a bitmap and copies out the piece that lies under the
// child, so the pattern joins up with the bar around it. With a child at Left 120 and R.Left 3,
// copying starts at x 123 of the bitmap. False tells the caller to fill the background in its own
// way.
bool TFcStatusBar::CopyThemedBackground(TControl* Child, HDC DC, const TRect& R) {
  const Integer w = Width(), h = Height();
  if (w <= 0 || h <= 0) return false;
  // Asking for Handle would create the window if there is none yet, so null is passed in that
  // case.
  const TFcThemeData theme(HandleAllocated() ? Handle() : nullptr, u"STATUS");
  if (!theme) return false;
  TBitmap back;
  back.SetPixelFormat(pf24bit);
  back.SetSize(w, h);
  if (!theme.Draw(back.Canvas()->Handle(), 0, 0, TRect(0, 0, w, h))) return false;
  BitBlt(DC, R.Left, R.Top, R.Width(), R.Height(), back.Canvas()->Handle(), Child->Left() + R.Left,
         Child->Top() + R.Top, SRCCOPY);
  return true;
}

bool TFcStatusBar::PaintThemed() {
  const TFcThemeData theme(Handle(), u"STATUS");
  if (!theme) return false;
  TCanvas* c = Canvas();
  c->SetFont(Font());
  // DrawThemeText works on the raw device context and bypasses the canvas, so the canvas must
  // first select its font into that context.
  c->RequiredState(csHandleValid | csFontValid);
  HDC dc = c->Handle();
  theme.Draw(dc, 0, 0, TRect(0, 0, Width(), Height()));
  if (FSimpleStatus && !FSimpleCaption.empty()) {
    const TRect r = ClientRect();
    DrawThemeText(theme.Handle(), dc, 0, 0, FSimpleCaption.c_str(), static_cast<Integer>(FSimpleCaption.size()),
                  DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER, 0, &r);
  }
  // True means that the theme was opened and the bar is painted, even when there was no caption to
  // draw.
  return true;
}

void TFcStatusBar::Paint() {
  // When the theme data cannot be opened, PaintThemed returns false and the ordinary painting
  // below takes over.
  if (ThemeInUse() && PaintThemed()) {
    if (FShowSizeGrip && GripActive()) DrawGrip();
    return;
  }
  TFcCustomPanel::Paint();
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  // Without themes this takes back the extra row that ClientRect adds at the bottom, so a bar 19
  // high is again drawn down to 19.
  --r.Bottom;
  if (FSimpleStatus) {
    DrawSimpleFrame(r);
    // Leaves room for the frame. The inset also applies in the styles where DrawSimpleFrame draws
    // nothing, so the text sits at the same place in them.
    InflateRect(r, -1, -1);
  }
  if (FSimpleStatus && !FSimpleCaption.empty()) {
    c->SetFont(Font());
    // A clear brush keeps TextRect from filling over the background that has just been painted. It
    // is set back to solid afterwards for later drawing.
    c->Brush()->SetStyle(bsClear);
    // The height comes from a fixed sample, so the vertical place does not depend on the letters
    // in the caption.
    c->TextRect(r, r.Left + 2, r.Top + (r.Height() - c->TextHeight(u"Pp")) / 2, FSimpleCaption);
    c->Brush()->SetStyle(bsSolid);
  }
  if (FShowSizeGrip && GripActive()) DrawGrip();
}

void TFcStatusBar::DrawGrip() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  --r.Bottom;
  if (ThemeInUse()) {
    const TFcThemeData theme(Handle(), u"STATUS");
    // If the theme cannot draw the gripper, control falls through to the hand-drawn squares.
    if (theme.Draw(c->Handle(), SP_GRIPPER, 0, TRect(r.Right - 20, r.Top, r.Right, r.Bottom))) return;
  }
  TColor light = clBtnHighlight, dark = clBtnShadow;
  if (VisualStyle() == vsGradient) {
    TColor d;
    // The first colour is dropped; the second serves as the light and the third, the separator
    // colour, as the dark tone of the grip.
    StatusGradientColorsForStyle(GradientColorStyle(), d, light, dark);
  }
  // Three, two and one squares at steps of 4 pixels form a triangle in the corner. With Right 300
  // and Bottom 19 they start at 295,7, 295,11, 295,15, 291,11, 291,15 and 287,15.
  const TPoint at[6] = {{r.Right - 5, r.Bottom - 12}, {r.Right - 5, r.Bottom - 8}, {r.Right - 5, r.Bottom - 4},
                        {r.Right - 9, r.Bottom - 8},  {r.Right - 9, r.Bottom - 4}, {r.Right - 13, r.Bottom - 4}};
  auto squares = [&](TColor Color, Integer D) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color);
    for (const TPoint& p : at) c->FillRect(TRect(p.X + D, p.Y + D, p.X + D + 2, p.Y + D + 2));
  };
  // The light squares must come first. The dark ones lie one pixel up and to the left and cover
  // the shared pixel, so the light ones remain as an edge at the lower right.
  squares(light, 0);
  squares(dark, -1);
}

void TFcStatusBar::WndProc(TMessage& Message) {
  if (Message.Msg == WM_LBUTTONDOWN && FShowSizeGrip && GripActive()) {
    // Each half of LParam is a signed 16-bit coordinate. Without the casts a negative value would
    // turn into a large positive one.
    const TPoint p(static_cast<int16_t>(Message.LParam & 0xFFFF), static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF));
    if (PtInRect(GripRect(), p)) {
      // The mouse capture has to be given up before the system's sizing loop can take over the
      // mouse.
      ReleaseCapture();
      if (TCustomForm* form = GetParentForm(this)) form->Perform(WM_SYSCOMMAND, kScSizeBottomRight, 0);
      // The base class does not see this press, so it starts no click handling on the bar.
      return;
    }
  }
  if (Message.Msg == WM_SETCURSOR && FShowSizeGrip && GripActive()) {
    // WM_SETCURSOR carries no mouse position, so it is read from the system and converted to
    // client coordinates.
    TPoint p;
    GetCursorPos(&p);
    if (PtInRect(GripRect(), ScreenToClient(p))) {
      ::SetCursor(Screen->Cursors(crSizeNWSE));
      // A nonzero result tells Windows that the cursor has been set and stops further processing.
      Message.Result = 1;
      return;
    }
  }
  TFcCustomPanel::WndProc(Message);
  // The client rectangle depends on whether themes are in use: the panes
  // are placed again.
  if (Message.Msg == WM_THEMECHANGED) Realign();
}

void TFcStatusBar::Resize() {
  TFcCustomPanel::Resize();
  // Very small widths are skipped and FLastWidth keeps the last usable one. When the bar grows
  // again, the panes scale from that width and not from a nearly empty bar.
  if (Width() < 50) return;
  Integer change = 0;
  // The first usable size only serves as the starting point, so the panes keep the widths they
  // were given.
  if (FFirstResize) {
    FFirstResize = false;
    FLastWidth = Width();
  } else {
    change = Width() - FLastWidth;
  }
  if (FAutoScalePanes && ControlCount() > 0 && change != 0) {
    DisableAlign();
    for (Integer i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      // Each pane takes a share of the change in proportion to its width: when the bar goes from
      // 400 to 500, a pane of 100 grows by 25 to 125. Every share is rounded by itself, so the sum
      // can differ from the change by a few pixels.
      const double grow = FLastWidth > 0 ? double(change) * c->Width() / FLastWidth : double(change) / ControlCount();
      c->SetWidth(c->Width() + static_cast<Integer>(Round(grow)));
    }
    EnableAlign();
  }
  // Recorded even when scaling is off, so switching FAutoScalePanes on later does not apply old
  // changes all at once.
  FLastWidth = Width();
}

// ---------------------------------------------------------------------------
// Status pane

TFcCustomStatusPane::TFcCustomStatusPane(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(Left(), Top(), 100, 20);
  SetParentColor(true);
  TControlStyle st = ControlStyle();
  // Without csOpaque the parent paints its background beneath the pane, which a transparent pane
  // needs.
  st.Exclude(csOpaque);
  SetControlStyle(st);
  FFillColor = Color();
  FNormalTextColor = FCurrentTextColor = Font()->Color();
  // One blink list serves all panes, and the first pane to be constructed creates it.
  if (!BlinkingControls) BlinkingControls = new TFcBlinkingControlsList;
  BlinkingControls->AddBlinkingControl(this);
}

TFcCustomStatusPane::~TFcCustomStatusPane() {
  FFrame.Detach(this);
  // The pane must leave the list before it is gone, since the list would otherwise keep a pointer
  // to a destroyed control. The check for an empty list comes after this, so that this pane no
  // longer counts.
  if (BlinkingControls) BlinkingControls->RemoveBlinkingControl(this);
  ReleaseBlinkListIfEmpty();
}

// True also proves that Parent is a TFcStatusBar, which is what DrawFrame and DrawCaption rely on
// for their static_cast. A missing parent gives false.
bool TFcCustomStatusPane::InThemedStatusBar() const {
  auto* bar = dynamic_cast<TFcStatusBar*>(Parent());
  return bar && bar->ThemeInUse();
}

// DT_CALCRECT makes the call measure the text and grow the rectangle without drawing. A text 40
// wide with border width 1 and caption offset 2 gives 40 + 2 + 2 + 6 = 50. An empty caption has
// nothing to measure and takes FDefaultWidth.
Integer TFcCustomStatusPane::AutoWidth(TCanvas* Canvas) {
  const WideString text = Caption();
  if (text.empty()) return FDefaultWidth;
  Canvas->SetFont(Font());
  TRect r(0, 0, 0, 0);
  DrawTextOn(Canvas, text, r, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX);
  return r.Width() + 2 * FBorderWidth + FCaptionOffset + 6;
}

void TFcCustomStatusPane::AdjustSize() {
  // While properties are being read the font and caption may still change, so measuring waits for
  // the call in Loaded.
  if (!FAutoSize || ComponentState().Contains(csReading)) return;
  // Measured on a screen context, so that a pane not yet shown can size itself.
  HDC dc = GetDC(nullptr);
  TCanvas canvas;
  canvas.SetHandle(dc);
  const Integer w = AutoWidth(&canvas);
  // The canvas must let go of the context before it is released, or it would still refer to a
  // context that is no longer valid.
  canvas.SetHandle(nullptr);
  ReleaseDC(nullptr, dc);
  SetWidth(w);
}

void TFcCustomStatusPane::Loaded() {
  if (!ParentColor()) SetTransparent(false);
  // The font read from the form replaces the one that the constructor took these colours from.
  FNormalTextColor = FCurrentTextColor = Font()->Color();
  AdjustSize();
}

// The inset is the border width plus the thickness of the frame. A pane of 100 by 20 with border
// width 1 gives 2,2 to 98,18 for a flat frame, and 3,3 to 97,17 for a style in the default case.
TRect TFcCustomStatusPane::TextRect() {
  TRect r = ClientRect();
  Integer d = FBorderWidth;
  switch (FFrameStyle) {
    case fsNone: break;
    case fsFlat:
    case fsStatus:
    case fsPopup: d += 1; break;
    default: d += 2; break;
  }
  InflateRect(r, -d, -d);
  return r;
}

void TFcCustomStatusPane::DrawFrame() {
  TCanvas* c = Canvas();
  if (InThemedStatusBar()) {
    auto* bar = static_cast<TFcStatusBar*>(Parent());
    const TFcThemeData theme(bar->Handle(), u"STATUS");
    // Once the theme has drawn the pane, the fill and frame styles below are skipped; if it fails,
    // they serve as the fallback.
    if (theme.Draw(c->Handle(), SP_PANE, 0, ClientRect())) return;
  }
  TRect r(0, 0, Width(), Height());
  if (!FTransparent) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  }
  c->Pen()->SetWidth(1);
  InflateRect(r, -FBorderWidth, -FBorderWidth);
  if (auto* bar = dynamic_cast<TFcStatusBar*>(Parent()); bar && bar->VisualStyle() == vsGradient) {
    // Only a separator, and none for the leftmost pane.
    if (bar->BorderWidth() < Left()) {
      TColor dark, light, line;
      StatusGradientColorsForStyle(bar->GradientColorStyle(), dark, light, line);
      c->Pen()->SetColor(line);
      c->MoveTo(r.Left, r.Top + 1);
      c->LineTo(r.Left, r.Bottom - 1);
    }
    // On a gradient bar FFrameStyle has no effect, because the separator takes the place of the
    // frame.
    return;
  }
  PaintPaneFrame(c, r, FFrameStyle, FFlatColor, FFlatColorAdjustment);
}

void TFcCustomStatusPane::DrawCaption(const WideString& Text) {
  TCanvas* c = Canvas();
  c->SetFont(Font());
  c->Font()->SetColor(FCurrentTextColor);
  const TRect r = TextRect();
  Integer x;
  UINT ta;
  switch (FAlignment) {
    case taRightJustify:
      // x is an anchor whose meaning depends on the text alignment set further down: the right end
      // of the text here, its middle for taCenter and its left end otherwise.
      x = r.Right - FCaptionOffset - 1;
      ta = TA_RIGHT;
      break;
    case taCenter:
      x = r.Left + r.Width() / 2;
      ta = TA_CENTER;
      break;
    default:
      x = r.Left + FCaptionOffset + 1;
      ta = TA_LEFT;
      break;
  }
  const Integer y = r.Top + (r.Height() - c->TextHeight(u"Pp")) / 2;
  // The order matters: a themed bar supplies its own background first, and only if that fails do
  // transparency and the fill colour decide.
  if (InThemedStatusBar() && static_cast<TFcStatusBar*>(Parent())->CopyThemedBackground(this, c->Handle(), r)) {
    c->Brush()->SetStyle(bsClear);
  } else if (FTransparent) {
    c->Brush()->SetStyle(bsClear);
  } else {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FFillColor);
  }
  // Comes after the current text colour has been set, so a disabled pane stays grey even in the
  // middle of a blink.
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  // The alignment belongs to the device context and would shift later text output, so the old
  // value is put back after drawing.
  const UINT old = SetTextAlign(c->Handle(), ta);
  c->TextRect(r, x, y, Text);
  SetTextAlign(c->Handle(), old);
  c->Brush()->SetStyle(bsSolid);
}

void TFcCustomStatusPane::Paint() {
  DrawFrame();
  DrawCaption(Caption());
}

// Reached through FC_BLINK_PHASE. Phase 1 shows the blink colour and any other phase the normal
// one.
void TFcCustomStatusPane::Blink(Byte Phase) {
  if (!FBlinking) return;
  FCurrentTextColor = Phase == 1 ? FBlinkColor : FNormalTextColor;
  Refresh();
}

void TFcCustomStatusPane::SetBlinking(bool Value) {
  if (FBlinking == Value) return;
  FBlinking = Value;
  // Switching on needs no repaint, as the next phase message changes the colour. Switching off may
  // happen during the blink colour, so the normal colour is restored at once.
  if (!Value) {
    FCurrentTextColor = FNormalTextColor;
    Repaint();
  }
}

Word TFcCustomStatusPane::BlinkIntervalOff() const { return BlinkingControls ? BlinkingControls->IntervalOff() : 500; }
Word TFcCustomStatusPane::BlinkIntervalOn() const { return BlinkingControls ? BlinkingControls->IntervalOn() : 500; }
// The interval belongs to the shared list, so setting it through one pane changes it for all of
// them. Without a list the value is dropped, and the getters report 500.
void TFcCustomStatusPane::SetBlinkIntervalOff(Word Value) {
  if (BlinkingControls) BlinkingControls->SetIntervalOff(Value);
}
void TFcCustomStatusPane::SetBlinkIntervalOn(Word Value) {
  if (BlinkingControls) BlinkingControls->SetIntervalOn(Value);
}

void TFcCustomStatusPane::SetAutoSize(bool Value) {
  if (FAutoSize == Value) return;
  // Switching off keeps the present width, since AdjustSize then returns at once.
  FAutoSize = Value;
  AdjustSize();
}

void TFcCustomStatusPane::SetDefaultWidth(Integer Value) {
  if (FDefaultWidth == Value) return;
  FDefaultWidth = Value;
  // Shows an effect only with automatic sizing and an empty caption, the one case in which
  // AutoWidth uses this value.
  AdjustSize();
}

void TFcCustomStatusPane::SetCaptionOffset(Integer Value) {
  if (FCaptionOffset == Value) return;
  FCaptionOffset = Value;
  Invalidate();
  AdjustSize();
}

// Each use defines one setter that ignores an equal value and otherwise stores it and asks for a
// repaint.
#define FC_PANE_SETTER(Name, Type, Field)            \
  void TFcCustomStatusPane::Set##Name(Type Value) {  \
    if (Field == Value) return;                      \
    Field = Value;                                   \
    Invalidate();                                    \
  }
FC_PANE_SETTER(Alignment, TAlignment, FAlignment)
FC_PANE_SETTER(BlinkColor, TColor, FBlinkColor)
FC_PANE_SETTER(BorderWidth, Integer, FBorderWidth)
FC_PANE_SETTER(FlatColor, TColor, FFlatColor)
FC_PANE_SETTER(FlatColorAdjustment, Integer, FFlatColorAdjustment)
FC_PANE_SETTER(FrameStyle, TFrameStyle, FFrameStyle)
#undef FC_PANE_SETTER

void TFcCustomStatusPane::SetFillColor(TColor Value) {
  FFillColor = Value;
  // An explicit colour ends the link to the parent; otherwise the next colour change message would
  // overwrite it.
  FParentFillColor = false;
  Invalidate();
}

void TFcCustomStatusPane::SetParentFillColor(bool Value) {
  FParentFillColor = Value;
  // Sends the pane the message whose handler in WndProc copies Color into the fill colour when the
  // flag is on. Switching the flag off leaves the last fill colour in place.
  if (Parent() && !ComponentState().Contains(csReading)) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TFcCustomStatusPane::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  SetFcOpaque(this, Value);
  Invalidate();
}

void TFcCustomStatusPane::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  FFrame.Forget(AComponent, Operation);
}

void TFcCustomStatusPane::FrameSettingsChanged() {
  // Style and fill colour go through the setters, so a fill colour that arrives this way also
  // clears FParentFillColor. When ApplyCommon returns false, no further repaint is requested.
  if (!FFrame.ApplyCommon(
          this, [this](TFrameStyleEx S) { SetFrameStyle(S); }, FFlatColor, FFlatColorAdjustment,
          [this](TColor C) { SetFillColor(C); }))
    return;
  Invalidate();
}

bool TFcCustomStatusPane::ExecuteHintAction(const WideString& Hint) {
  // False leaves the hint to be handled elsewhere; true means that it now stands in the caption.
  if (!FAutoHint) return false;
  SetCaption(Hint);
  return true;
}

bool TFcCustomStatusPane::AtGripEdge(const TRect& R) {
  auto* bar = dynamic_cast<TFcStatusBar*>(Parent());
  if (!bar || !bar->ShowSizeGrip()) return false;
  // The pane and the bar count from different origins, so both right edges are converted to screen
  // coordinates before they are compared.
  const TPoint right = ClientToScreen(TPoint(R.Right, R.Top));
  const TPoint barRight = bar->ClientToScreen(TPoint(bar->ClientRect().Right, 0));
  return right.X >= barRight.X;
}

void TFcCustomStatusPane::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case FC_BLINK_QUERY: Message.Result = FBlinking ? 1 : 0; return;
    case FC_BLINK_PHASE: Blink(static_cast<Byte>(Message.WParam)); return;
    case CM_TEXTCHANGED:
      // The base class handles the change first, and only then is the pane repainted and measured.
      TGraphicControl::WndProc(Message);
      Invalidate();
      AdjustSize();
      return;
    case CM_FONTCHANGED:
      TGraphicControl::WndProc(Message);
      if (!ComponentState().Contains(csLoading)) {
        FNormalTextColor = Font()->Color();
        // A blinking pane keeps its momentary colour, and the next phase message picks up the new
        // normal one.
        if (!FBlinking) FCurrentTextColor = FNormalTextColor;
      }
      AdjustSize();
      return;
    case CM_COLORCHANGED:
    case CM_PARENTCOLORCHANGED:
      TGraphicControl::WndProc(Message);
      if (FParentFillColor) FFillColor = Color();
      Invalidate();
      return;
    case CM_HITTEST: {
      TGraphicControl::WndProc(Message);
      auto* bar = dynamic_cast<TFcStatusBar*>(Parent());
      if (bar && AtGripEdge(ClientRect())) {
        // The last 12 pixels before the bar's client edge belong to the grip.
        const TPoint p(static_cast<int16_t>(Message.LParam & 0xFFFF),
                       static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF));
        // Converts the bar's right client edge into the pane's own coordinates. If it comes out as
        // 100, points with x from 88 to 99 take the bar's hit-test answer instead of the pane's.
        const Integer edge = ScreenToClient(bar->ClientToScreen(TPoint(bar->ClientRect().Right, 0))).X;
        if (p.X >= edge - 12 && p.X < edge) Message.Result = bar->Perform(WM_NCHITTEST, Message.WParam, Message.LParam);
      }
      return;
    }
    default: break;
  }
  TGraphicControl::WndProc(Message);
}
