// The framed panel and the group box.
#include "controls/frames/fcpanel.h"

#include <algorithm>

#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/messages.h"
#include "platform/ui/windows/winuser.h"

// Draws a container with a configurable frame, fill, grid and caption, and a group box built on
// top of it. The setters store a value and ask for a repaint; those that alter the room inside
// also realign the children. Paint reads the stored values and works inward: frame, fill, grid,
// caption, then the user's handler. A linked frame controller can overwrite frame and colour
// fields through FrameSettingsChanged. WndProc reacts to enabling, resizing and erasing, and
// relies on the children's saved states and the last known size, which are kept between messages.
TFcCustomPanel::TFcCustomPanel(TComponent* AOwner) : TCustomPanel(AOwner) {
  SetBevelOuter(bvNone);
  SetBevelInner(bvNone);
  TControlStyle st = ControlStyle();
  st.Include(csOpaque);
  st.Exclude(csSetCaption);
  st.Exclude(csParentBackground);
  SetControlStyle(st);
  // The callback captures this, so the destructor has to withdraw the registration.
  RegisterFcTransparentProperty(this, [this] { return FTransparent; });
}

// Undoes the links that lead back to this object. Children that were freed earlier have already
// left FSavedEnabled through Notification, so the pointers still in the list are live.
TFcCustomPanel::~TFcCustomPanel() {
  UnregisterFcTransparentProperty(this);
  FFrame.Detach(this);
  for (auto& e : FSavedEnabled) RemoveFreeNotification(e.first);
}

TPoint TFcCustomPanel::MousePosition() {
  TPoint p;
  GetCursorPos(&p);
  return ScreenToClient(p);
}

// Shrinks R to the area inside the frame. The border width comes off all four sides, the frame
// widths only off the sides in FBorderSides. With a border width of 3, frame widths adding up to 2
// and only the left side framed, (0, 0, 100, 50) becomes (5, 3, 97, 47).
void TFcCustomPanel::AdjustFrameRect(TRect& R, bool IncludeBorderWidth) {
  if (IncludeBorderWidth) InflateRect(R, -BorderWidth(), -BorderWidth());
  const Integer w = FrameStyleWidth(FBorderOuter, BevelWidth()) + FrameStyleWidth(FBorderInner, BevelWidth());
  if (HasSide(FBorderSides, sdLeft)) R.Left += w;
  if (HasSide(FBorderSides, sdTop)) R.Top += w;
  if (HasSide(FBorderSides, sdRight)) R.Right -= w;
  if (HasSide(FBorderSides, sdBottom)) R.Bottom -= w;
}

TRect TFcCustomPanel::ClientRect() {
  TRect r = TCustomPanel::ClientRect();
  AdjustFrameRect(r, false);
  return r;
}

void TFcCustomPanel::AdjustClientRect(TRect& Rect) { TCustomPanel::AdjustClientRect(Rect); }

// Overrides the caller's position so that the docked edge stays put. A bottom-aligned panel at Top
// 100 and Height 50 that is set to Height 80 gets 100 + 50 - 80 = 70 as its top, so its bottom
// edge stays at 150.
void TFcCustomPanel::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // A panel docked to the bottom or right grows toward the top or left.
  if (Align() == alBottom && AHeight != Height()) ATop = Top() + Height() - AHeight;
  if (Align() == alRight && AWidth != Width()) ALeft = Left() + Width() - AWidth;
  TCustomPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TFcCustomPanel::GetGradientColors(TColor& Start, TColor& Stop) {
  if (FGradientColorStyle == gcsCustom) {
    Start = FGradientColorStart;
    Stop = FGradientColorStop;
  } else {
    GradientColorsForStyle(FGradientColorStyle, Start, Stop);
  }
}

// A gradient panel with a preset colour style gets a finished frame colour, hence the adjustment
// of 0. Otherwise the caller still has to apply the returned adjustment with AdjustLightness.
void TFcCustomPanel::GetFlatColors(TColor& Color, Integer& Adjustment) {
  if (FVisualStyle == vsGradient && FGradientColorStyle != gcsCustom) {
    Color = FrameColorForStyle(FGradientColorStyle);
    Adjustment = 0;
  } else {
    Color = FFlatColor;
    Adjustment = FFlatColorAdjustment;
  }
}

void TFcCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r(0, 0, Width(), Height());
  TColor flat;
  Integer adj;
  GetFlatColors(flat, adj);
  const TColor parentColor = Parent() ? Parent()->Color() : Color();
  TRect inner;
  PaintControlFrame(c, r, FBorderOuter, FBorderInner, BorderWidth(), FBorderSides, BevelWidth(), FBorderColor,
                    FBorderHighlight, FBorderShadow, flat, adj, Color(), parentColor, FTransparent, false, inner);
  r = inner;
  if (!FTransparent && FPaintClientArea) {
    // True when the innermost line is a rounded one: the inner frame is rounded, or the outer one
    // is and nothing lies between it and the client area.
    const bool rounded = (FBorderOuter == fsFlatRounded && FBorderInner == fsNone && BorderWidth() == 0) ||
                         FBorderInner == fsFlatRounded;
    TRect f = r;
    // The fill grows by one pixel on each framed side, and the corner pixels where two framed
    // sides meet then get the frame colour. An inner rectangle of (1, 1, 99, 49) framed all round
    // is filled as (0, 0, 100, 50), and its lower right corner pixel is (99, 49).
    if (rounded) {
      if (HasSide(FBorderSides, sdLeft)) --f.Left;
      if (HasSide(FBorderSides, sdTop)) --f.Top;
      if (HasSide(FBorderSides, sdRight)) ++f.Right;
      if (HasSide(FBorderSides, sdBottom)) ++f.Bottom;
    }
    if (FVisualStyle == vsGradient) {
      TColor a, b;
      GetGradientColors(a, b);
      PaintGradient(c, f, FGradientDirection, a, b, 1);
    } else {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(Color());
      c->FillRect(f);
    }
    if (rounded) {
      const TColor cc = AdjustLightness(flat, adj);
      const bool l = HasSide(FBorderSides, sdLeft), t = HasSide(FBorderSides, sdTop),
                 rt = HasSide(FBorderSides, sdRight), b = HasSide(FBorderSides, sdBottom);
      if (l && t) c->SetPixels(f.Left, f.Top, cc);
      if (t && rt) c->SetPixels(f.Right - 1, f.Top, cc);
      if (rt && b) c->SetPixels(f.Right - 1, f.Bottom - 1, cc);
      if (b && l) c->SetPixels(f.Left, f.Bottom - 1, cc);
    }
  }
  if (FShowGrid) DrawGrid(r);
  // A clear brush keeps the caption from filling a box behind its letters; it is solid again
  // before OnPaint runs.
  c->Brush()->SetStyle(bsClear);
  DrawCaption(r);
  c->Brush()->SetStyle(bsSolid);
  if (OnPaint) OnPaint(this);
}

// Marks the last pixel of each whole cell: a width of 100 with a spacing of 8 gives 12 columns,
// the last at R.Left + 95. A spacing of 0 gives a count of 0, which avoids the division and draws
// nothing in that direction.
void TFcCustomPanel::DrawGrid(TRect R) {
  TCanvas* c = Canvas();
  const Integer nx = FGridXSize ? (R.Right - R.Left) / FGridXSize : 0;
  const Integer ny = FGridYSize ? (R.Bottom - R.Top) / FGridYSize : 0;
  c->Pen()->SetColor(FGridColor);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  if (FGridStyle == gsDots) {
    for (Integer i = 1; i <= nx; ++i)
      for (Integer j = 1; j <= ny; ++j) c->SetPixels(R.Left + i * FGridXSize - 1, R.Top + j * FGridYSize - 1, FGridColor);
    return;
  }
  // Dotted lines take every second pixel, starting one in from the edge: a line from 0 to 8 sets
  // 1, 3, 5 and 7. Equal X values mean a vertical line, so slanted ones are not supported.
  auto line = [&](Integer X1, Integer Y1, Integer X2, Integer Y2) {
    if (FGridStyle == gsSolidLines) {
      c->MoveTo(X1, Y1);
      c->LineTo(X2, Y2);
      return;
    }
    if (X1 == X2)
      for (Integer y = Y1 + 1; y < Y2; y += 2) c->SetPixels(X1, y, FGridColor);
    else
      for (Integer x = X1 + 1; x < X2; x += 2) c->SetPixels(x, Y1, FGridColor);
  };
  for (Integer i = 1; i <= nx; ++i) line(R.Left + i * FGridXSize - 1, R.Top, R.Left + i * FGridXSize - 1, R.Bottom);
  for (Integer j = 1; j <= ny; ++j) line(R.Left, R.Top + j * FGridYSize - 1, R.Right, R.Top + j * FGridYSize - 1);
}

// Measures the text on a copy of R, since DT_CALCRECT rewrites its rectangle, and then moves R
// itself. DrawText heeds DT_VCENTER only together with DT_SINGLELINE, which is not passed here, so
// R alone decides the vertical position.
void TFcCustomPanel::DrawCaption(TRect R) {
  const WideString text = Caption();
  if (text.empty()) return;
  TCanvas* c = Canvas();
  c->SetFont(Font());
  InflateRect(R, -FTextMargin, -FTextMarginVertical);
  UINT align = Alignment() == taLeftJustify ? DT_LEFT : Alignment() == taRightJustify ? DT_RIGHT : DT_CENTER;
  const UINT wrap = FWordWrap ? UINT(DT_WORDBREAK) : 0u;
  TRect m = R;
  const Integer h = DrawTextOn(c, text, m, DT_CALCRECT | DT_EXPANDTABS | DT_VCENTER | align | wrap);
  // For R from 0 to 100 and a text height of 20, the text gets 0 to 20 at the top, 40 to 60 in the
  // centre and 79 to 100 at the bottom. Text taller than R rises above it when centred, while the
  // bottom case holds the start at R.Top.
  switch (FAlignmentVertical) {
    case avTop: R.Bottom = std::min(R.Bottom, R.Top + h); break;
    case avCenter:
      R.Top = (R.Top + R.Bottom - h) / 2;
      R.Bottom = std::min(R.Bottom, R.Top + h);
      break;
    case avBottom: R.Top = std::max(R.Top, R.Bottom - h - 1); break;
  }
  c->Brush()->SetStyle(bsClear);
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  DrawTextOn(c, text, R, DT_EXPANDTABS | DT_VCENTER | align | wrap);
}

void TFcCustomPanel::FrameSettingsChanged() {
  if (!FFrame.ApplyCommon(
          this, [this](TFrameStyleEx S) { FBorderOuter = S; }, FFlatColor, FFlatColorAdjustment,
          [this](TColor C) { SetColor(C); }))
    return;
  if (FFrame.Has(fcpFrameSides)) FBorderSides = FFrame.Controller()->FrameSides();
  // Worked out after ApplyCommon, because both shades derive from Color() and must follow a colour
  // it has just set.
  if (FFrame.Has(fcpColor)) {
    FBorderHighlight = LightenColor(Color(), 100);
    FBorderShadow = DarkenColor(Color(), 50);
  }
  Invalidate();
}

void TFcCustomPanel::Changed() { Invalidate(); }

void TFcCustomPanel::RealignChildren() { Realign(); }

void TFcCustomPanel::InvalidateStrip(const TRect& R) {
  if (HandleAllocated()) InvalidateRect(Handle(), &R, TRUE);
}

void TFcCustomPanel::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomPanel::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  FFrame.Forget(AComponent, Operation);
  FSavedEnabled.erase(std::remove_if(FSavedEnabled.begin(), FSavedEnabled.end(),
                                     [&](auto& e) { return static_cast<TComponent*>(e.first) == AComponent; }),
                      FSavedEnabled.end());
}

// Hands the panel's state on to its children and later restores theirs. If A was enabled and B
// disabled when the panel was switched off, switching it on enables A and leaves B disabled. A
// child added in between has no entry and is enabled.
void TFcCustomPanel::EnabledChanged() {
  Repaint();
  if (!Enabled()) {
    // Enabling leaves the list in place, so old entries and their notifications are dropped before
    // new ones are recorded.
    for (auto& e : FSavedEnabled) RemoveFreeNotification(e.first);
    FSavedEnabled.clear();
    for (Integer i = 0; i < ControlCount(); ++i) {
      TControl* ch = Controls(i);
      FSavedEnabled.emplace_back(ch, ch->Enabled());
      // Told when the child goes, so that its entry goes with it.
      FreeNotification(ch);
    }
    // A second pass, so that every state is recorded before the first child changes.
    for (Integer i = 0; i < ControlCount(); ++i) Controls(i)->SetEnabled(false);
  } else {
    for (Integer i = 0; i < ControlCount(); ++i) {
      TControl* ch = Controls(i);
      auto it = std::find_if(FSavedEnabled.begin(), FSavedEnabled.end(), [&](auto& e) { return e.first == ch; });
      if (it == FSavedEnabled.end() || it->second) ch->SetEnabled(true);
    }
  }
}

void TFcCustomPanel::WindowPosChanged() {
  const Integer oldW = FLastWidth, oldH = FLastHeight;
  FLastWidth = Width();
  FLastHeight = Height();
  if (oldW < 0) return;
  // The caption's place depends on the size, so text forces a full repaint. The strips serve only
  // a panel without a caption and with FullRepaint off.
  if (FFullRepaint || !Caption().empty()) {
    Invalidate();
    return;
  }
  // With a total frame width of 2, growing from 100 to 120 wide puts the inner right edges at 98
  // and 118, so the strip runs from 97 to 120. Shrinking from 50 to 40 high repaints from 37 to
  // 50.
  TRect now(0, 0, Width(), Height()), before(0, 0, oldW, oldH);
  AdjustFrameRect(now, true);
  AdjustFrameRect(before, true);
  // The strip runs from the nearer of the old and new inner edges to the
  // farther outer edge, so that a growing panel loses its old frame too.
  if (Width() != oldW)
    InvalidateStrip(TRect(std::min(now.Right, before.Right) - 1, 0, std::max(oldW, Width()), std::max(oldH, Height())));
  if (Height() != oldH)
    InvalidateStrip(TRect(0, std::min(now.Bottom, before.Bottom) - 1, std::max(oldW, Width()), std::max(oldH, Height())));
}

void TFcCustomPanel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_ENABLEDCHANGED:
      TCustomPanel::WndProc(Message);
      EnabledChanged();
      return;
    case WM_WINDOWPOSCHANGED:
      WindowPosChanged();
      break;
    case WM_ERASEBKGND:
      // The parent's background takes the place of the panel's own. A Result of 1 tells Windows
      // that erasing is done, so nothing fills over it.
      if (FTransparent && FPaintClientArea) {
        PaintParentBackground(this, reinterpret_cast<HDC>(Message.WParam), true);
        Message.Result = 1;
        return;
      }
      break;
    case WM_PRINTCLIENT:
      // A transparent child asks for what the panel shows beneath it.
      PaintWindow(reinterpret_cast<HDC>(Message.WParam));
      Message.Result = 0;
      return;
    case WM_THEMECHANGED:
      TCustomPanel::WndProc(Message);
      XpColorScheme = ReadXpColorScheme();
      return;
    default: break;
  }
  TCustomPanel::WndProc(Message);
}

// Storing an equal value does nothing, which saves a repaint. After is pasted as it stands and may
// hold several statements, but a comma outside parentheses would split it into two macro
// arguments.
#define FC_PANEL_SETTER(Name, Type, Field, After)     \
  void TFcCustomPanel::Set##Name(Type Value) {        \
    if (Field == Value) return;                       \
    Field = Value;                                    \
    After;                                            \
  }
// The inner, outer and sides setters realign because ClientRect depends on those fields. The
// custom gradient colours and the direction also refresh transparent children, which show the
// panel's fill behind them.
FC_PANEL_SETTER(AlignmentVertical, TAlignmentVertical, FAlignmentVertical, Changed())
FC_PANEL_SETTER(BorderColor, TColor, FBorderColor, Changed())
FC_PANEL_SETTER(BorderInner, TFrameStyleEx, FBorderInner, RealignChildren(); Changed())
FC_PANEL_SETTER(BorderOuter, TFrameStyleEx, FBorderOuter, RealignChildren(); Changed())
FC_PANEL_SETTER(BorderSides, TSides, FBorderSides, RealignChildren(); Changed())
FC_PANEL_SETTER(BorderHighlight, TColor, FBorderHighlight, Changed())
FC_PANEL_SETTER(BorderShadow, TColor, FBorderShadow, Changed())
FC_PANEL_SETTER(FlatColor, TColor, FFlatColor, Changed())
FC_PANEL_SETTER(FlatColorAdjustment, Integer, FFlatColorAdjustment, Changed())
FC_PANEL_SETTER(GradientColorStyle, TFcGradientColorStyle, FGradientColorStyle, Changed())
FC_PANEL_SETTER(GradientColorStart, TColor, FGradientColorStart, Changed(); InvalidateTransparentChildren(this))
FC_PANEL_SETTER(GradientColorStop, TColor, FGradientColorStop, Changed(); InvalidateTransparentChildren(this))
FC_PANEL_SETTER(GradientDirection, TGradientDirection, FGradientDirection, Changed();
                InvalidateTransparentChildren(this))
FC_PANEL_SETTER(GridColor, TColor, FGridColor, Changed())
FC_PANEL_SETTER(GridStyle, TFcGridStyle, FGridStyle, Changed())
FC_PANEL_SETTER(GridXSize, Word, FGridXSize, Changed())
FC_PANEL_SETTER(GridYSize, Word, FGridYSize, Changed())
FC_PANEL_SETTER(PaintClientArea, bool, FPaintClientArea, Changed())
FC_PANEL_SETTER(ShowGrid, bool, FShowGrid, Changed())
FC_PANEL_SETTER(TextMargin, Integer, FTextMargin, Changed())
FC_PANEL_SETTER(TextMarginVertical, Integer, FTextMarginVertical, Changed())
FC_PANEL_SETTER(WordWrap, bool, FWordWrap, Changed())
FC_PANEL_SETTER(VisualStyle, TFcVisualStyle, FVisualStyle, Changed())
#undef FC_PANEL_SETTER

void TFcCustomPanel::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  SetFcOpaque(this, Value);
  Changed();
  for (Integer i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

// ---------------------------------------------------------------------------
// Group box

TFcCustomGroupBox::TFcCustomGroupBox(TComponent* AOwner) : TFcCustomPanel(AOwner) {
  TControlStyle st = ControlStyle();
  st.Include(csSetCaption);
  st.Include(csDoubleClicks);
  SetControlStyle(st);
  // This does not leave the box unframed: in gsStandard and gsTopLine, Paint draws a groove for
  // fsNone.
  SetBorderOuter(fsNone);
  SetBorderInner(fsNone);
  SetAlignment(taLeftJustify);
  SetAlignmentVertical(avTop);
  SetHeight(105);
}

bool TFcCustomGroupBox::ThemeApplies() const {
  return VisualStyle() == vsWinXP && FcThemesEnabled() && (FGroupStyle == gsStandard || FGroupStyle == gsFlat);
}

void TFcCustomGroupBox::SetBannerHeight(Integer Value) {
  if (FBannerHeight == Value) return;
  FBannerHeight = Value;
  RealignChildren();
  Changed();
}

void TFcCustomGroupBox::SetGroupStyle(TFcGroupBoxStyle Value) {
  if (FGroupStyle == Value) return;
  FGroupStyle = Value;
  RealignChildren();
  Changed();
}

void TFcCustomGroupBox::FrameSettingsChanged() {
  // Controller settings apply only in gsCustom, the one style that the panel's own Paint draws.
  if (FrameController() && FrameController()->FrameVisible() && FGroupStyle == gsCustom)
    TFcCustomPanel::FrameSettingsChanged();
}

Integer TFcCustomGroupBox::TextHeight(const WideString& Sample) {
  Canvas()->SetFont(Font());
  return Canvas()->TextHeight(Sample);
}

void TFcCustomGroupBox::AdjustClientRect(TRect& Rect) {
  TFcCustomPanel::AdjustClientRect(Rect);
  const Integer h = TextHeight(u"Yy");
  switch (FGroupStyle) {
    case gsStandard:
    case gsFlat: {
      const Integer b = h / 2 - 1;
      // With h at 16, b is 7. A border width of 0 moves the top down by 16, one of 4 by 12, and
      // one of 10 by only 7; the inset of d is added afterwards.
      Rect.Top += b < BorderWidth() ? b : h - BorderWidth();
      const Integer d = FGroupStyle == gsStandard ? 2 : 1;
      InflateRect(Rect, -d, -d);
      break;
    }
    case gsCustom:
      if (!Caption().empty()) Rect.Top += h;
      InflateRect(Rect, -2, -2);
      break;
    case gsTopLine: Rect.Top += h; break;
    case gsBanner: Rect.Top += FBannerHeight != 0 ? FBannerHeight : h + 8; break;
    case gsUnderline: Rect.Top += h + 4; break;
  }
}

// Paint takes a rectangle without width to mean that there is no caption to draw. With a width of
// 200 and a text of 40 by 13, the standard style gives (8, 0, 48, 13), or (152, 0, 192, 13) when
// right-justified. Centred text gets the left-hand box.
TRect TFcCustomGroupBox::CaptionRect() {
  const WideString text = Caption();
  if (text.empty() || FGroupStyle == gsCustom) return TRect();
  Canvas()->SetFont(Font());
  const WideString plain = StripAccelerators(text);
  // Measured through the canvas, so that the font is selected even outside painting.
  TSize sz = Canvas()->TextExtent(plain);
  if (ThemeApplies()) {
    const TFcThemeData theme(HandleAllocated() ? Handle() : nullptr, u"BUTTON");
    TRect extent;
    // The theme call works on the raw handle, so the canvas must have selected its font there
    // first.
    Canvas()->RequiredState(csHandleValid | csFontValid);
    if (theme && SUCCEEDED(GetThemeTextExtent(theme.Handle(), Canvas()->Handle(), BP_GROUPBOX, GBS_NORMAL,
                                              plain.c_str(), static_cast<Integer>(plain.size()),
                                              DT_SINGLELINE | DT_NOPREFIX, nullptr, &extent)))
      sz = TSize(extent.Width(), extent.Height());
  }
  const Integer W = Width();
  const bool rtl = Alignment() == taRightJustify;
  switch (FGroupStyle) {
    case gsStandard:
    case gsFlat: return rtl ? TRect(W - sz.cx - 8, 0, W - 8, sz.cy) : TRect(8, 0, 8 + sz.cx, sz.cy);
    case gsTopLine: return rtl ? TRect(W - sz.cx - 4, 0, W - 4, sz.cy) : TRect(0, 0, sz.cx + 4, sz.cy);
    case gsBanner: return TRect(0, 0, W, FBannerHeight != 0 ? FBannerHeight : sz.cy + 6);
    case gsUnderline: return TRect(0, 0, W, sz.cy + 2);
    default: return TRect();
  }
}

void TFcCustomGroupBox::Paint() {
  if (FGroupStyle == gsCustom) {
    TFcCustomPanel::Paint();
    return;
  }
  TCanvas* c = Canvas();
  HDC dc = c->Handle();
  const Integer W = Width(), H = Height();
  // The frame's top edge runs through the middle of the caption: a text height of 16 puts it at 7.
  const Integer half = TextHeight(u"Pp") / 2 - 1;
  TRect cr = CaptionRect();
  const bool hasCaption = cr.Right > cr.Left;
  TColor flat;
  Integer adj;
  GetFlatColors(flat, adj);
  flat = AdjustLightness(flat, adj);
  if (ThemeApplies() && PaintThemed(cr, half)) return;
  const Integer saved = SaveDC(dc);
  if (!Transparent()) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(TRect(0, 0, W, H));
  } else if (FGroupStyle != gsBanner && hasCaption) {
    // An opaque box later fills the caption's background over the frame line. A transparent one
    // cannot do that, so the caption area is clipped out and the line never crosses it.
    ExcludeClipRect(dc, cr.Left, cr.Top, cr.Right, cr.Bottom);
  }
  TRect fr(0, half, W, H), ignored;
  auto styled = [&](TSides Sides) {
    switch (BorderOuter()) {
      case fsNone: PaintStyleSides(c, fr, fsGroove, Sides, ignored); break;
      case fsFlat:
        if (Sides == sdAll)
          PaintBoxOutline(c, fr, flat, ignored);
        else {
          c->Pen()->SetColor(flat);
          c->MoveTo(fr.Left + 2, fr.Top);
          c->LineTo(fr.Right - 2, fr.Top);
        }
        break;
      case fsFlatBold:
        if (Sides == sdAll)
          PaintSidesRepeated(c, fr, flat, flat, 2, sdAll, ignored);
        else {
          c->Pen()->SetColor(flat);
          c->MoveTo(fr.Left + 2, fr.Top);
          c->LineTo(fr.Right - 2, fr.Top);
          c->MoveTo(fr.Left + 2, fr.Top + 1);
          c->LineTo(fr.Right - 2, fr.Top + 1);
        }
        break;
      case fsFlatRounded: PaintRoundedOutline(c, fr, flat, Sides, ignored); break;
      default: PaintStyleSides(c, fr, BorderOuter(), Sides, ignored); break;
    }
  };
  switch (FGroupStyle) {
    case gsStandard: styled(sdAll); break;
    case gsTopLine: styled(SideBit(sdTop)); break;
    case gsFlat: PaintRoundedOutline(c, fr, flat, sdAll, ignored); break;
    case gsBanner:
      if (hasCaption) {
        TColor top, bottom, line;
        if (GradientColorStyle() == gcsCustom) {
          top = GradientColorStart();
          bottom = GradientColorStop();
          line = flat;
        } else {
          TColor dark, light;
          StatusGradientColorsForStyle(GradientColorStyle(), dark, light, line);
          top = light;
          bottom = dark;
        }
        TRect b = cr;
        c->Pen()->SetColor(line);
        c->MoveTo(b.Left, b.Top + 1);
        c->LineTo(b.Left, b.Bottom - 1);
        c->MoveTo(b.Left + 1, b.Top);
        c->LineTo(b.Right - 1, b.Top);
        c->MoveTo(b.Right - 1, b.Top + 1);
        c->LineTo(b.Right - 1, b.Bottom - 1);
        c->MoveTo(b.Left + 1, b.Bottom - 1);
        c->LineTo(b.Right - 1, b.Bottom - 1);
        InflateRect(b, -1, -1);
        PaintGradient(c, b, gdHorizontalEnd, top, bottom, 1);
      }
      break;
    case gsUnderline:
      if (hasCaption) {
        c->Pen()->SetColor(flat);
        // This lies just outside cr, so the opaque caption fill further down does not wipe it out.
        c->MoveTo(cr.Left, cr.Bottom);
        c->LineTo(cr.Right, cr.Bottom);
      }
      break;
    default: break;
  }
  // Lifts the clipping so that the caption can be drawn. RestoreDC swaps the selected objects
  // without the canvas knowing, and Refresh makes the canvas select its own again.
  RestoreDC(dc, saved);
  c->Refresh();
  if (!hasCaption) return;
  if (!Transparent() && FGroupStyle != gsBanner) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(cr);
  }
  if (FGroupStyle == gsBanner) InflateRect(cr, -4, -1);
  c->SetFont(Font());
  c->Brush()->SetStyle(bsClear);
  if (!Enabled())
    c->Font()->SetColor(clGrayText);
  else if (VisualStyle() == vsWinXP && FcThemesEnabled())
    c->Font()->SetColor(ThemeElementColor(tekGroupBoxCaption));
  const UINT align = Alignment() == taRightJustify ? DT_RIGHT : Alignment() == taCenter ? DT_CENTER : DT_LEFT;
  DrawTextOn(c, Caption(), cr, align | DT_SINGLELINE | DT_VCENTER);
  c->Brush()->SetStyle(bsSolid);
}

// Returns false before painting anything when there is no theme data, so that Paint can carry on
// with its own drawing.
bool TFcCustomGroupBox::PaintThemed(const TRect& CaptionBox, Integer Half) {
  const TFcThemeData theme(Handle(), u"BUTTON");
  if (!theme) return false;
  TCanvas* c = Canvas();
  c->SetFont(Font());
  // The font must be selected before SaveDC, because DrawThemeText runs after RestoreDC and uses
  // what was selected at the save.
  c->RequiredState(csHandleValid | csFontValid);
  HDC dc = c->Handle();
  const Integer state = Enabled() ? GBS_NORMAL : GBS_DISABLED;
  if (!Transparent()) PaintParentBackground(this, dc, true);
  const Integer saved = SaveDC(dc);
  if (CaptionBox.Right > CaptionBox.Left)
    ExcludeClipRect(dc, CaptionBox.Left, CaptionBox.Top, CaptionBox.Right, CaptionBox.Bottom);
  theme.Draw(dc, BP_GROUPBOX, state, TRect(0, Half, Width(), Height()));
  RestoreDC(dc, saved);
  if (CaptionBox.Right > CaptionBox.Left) {
    const WideString text = Caption();
    const UINT align = Alignment() == taRightJustify ? DT_RIGHT : Alignment() == taCenter ? DT_CENTER : DT_LEFT;
    DrawThemeText(theme.Handle(), dc, BP_GROUPBOX, state, text.c_str(), static_cast<Integer>(text.size()), align, 0,
                  &CaptionBox);
  }
  return true;
}

// An accelerator in the caption moves the focus to the first control in the box's tab order. The
// key counts as handled even if that list is empty.
void TFcCustomGroupBox::WndProc(TMessage& Message) {
  if (Message.Msg == CM_DIALOGCHAR) {
    const WideChar key = static_cast<WideChar>(Message.WParam);
    if (FcIsAccel(key, Caption()) && CanFocus()) {
      std::vector<TWinControl*> list;
      GetTabOrderList(list);
      if (!list.empty()) list.front()->SetFocus();
      Message.Result = 1;
      return;
    }
  }
  TFcCustomPanel::WndProc(Message);
  if (Message.Msg == CM_FONTCHANGED) Invalidate();
}
