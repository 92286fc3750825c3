// The push button. The classic and hot-tracking looks are drawn to the pixel
// with the frame painters of the set; the mouse and Space only click a button
// they pressed themselves.
#include "controls/frames/fcbutton.h"

#include "platform/ui/windows/messages.h"

// ---------------------------------------------------------------------------
// TFcCustomButton

TFcCustomButton::TFcCustomButton(TComponent* AOwner) : TCustomControl(AOwner) {
  TControlStyle st = ControlStyle();
  // Capture keeps mouse moves and the release coming here after the pointer leaves, which
  // MouseMove and MouseUp rely on to follow a press.
  st.Include(csCaptureMouse);
  st.Include(csSetCaption);
  st.Include(csOpaque);
  st.Include(csDoubleClicks);
  st.Include(csReplicatable);
  // Clicks come from DoClick alone, which knows about presses and Space.
  st.Exclude(csClickEvents);
  SetControlStyle(st);
  SetBounds(Left(), Top(), 115, 17);
  SetTabStop(true);
}

bool TFcCustomButton::UsesTheme() const { return FThemeAware && FcThemesEnabled(); }

// Writes a setter that ignores an unchanged value and otherwise stores it and asks for a repaint.
// Both classes build their plain setters from it, so it is undefined only after the last TFcButton
// one.
#define FC_BUTTON_SETTER(Class, Name, Type, Field) \
  void Class::Set##Name(Type Value) {              \
    if (Field == Value) return;                    \
    Field = Value;                                 \
    Invalidate();                                  \
  }
FC_BUTTON_SETTER(TFcCustomButton, AlignmentVertical, TAlignmentVertical, FAlignmentVertical)
FC_BUTTON_SETTER(TFcCustomButton, HotTrackColor, TColor, FHotTrackColor)
FC_BUTTON_SETTER(TFcCustomButton, HotTrackColorType, TFcHotTrackColorType, FHotTrackColorType)
FC_BUTTON_SETTER(TFcCustomButton, HighlightColor, TColor, FHighlightColor)
FC_BUTTON_SETTER(TFcCustomButton, LightTextStyle, bool, FLightTextStyle)
FC_BUTTON_SETTER(TFcCustomButton, TextStyle, TTextStyle, FTextStyle)
FC_BUTTON_SETTER(TFcCustomButton, TextHighlightColor, TColor, FTextHighlightColor)
FC_BUTTON_SETTER(TFcCustomButton, TextShadowColor, TColor, FTextShadowColor)
FC_BUTTON_SETTER(TFcCustomButton, TextShadowDepth, Integer, FTextShadowDepth)
FC_BUTTON_SETTER(TFcCustomButton, HotTrack, bool, FHotTrack)
FC_BUTTON_SETTER(TFcCustomButton, ThemeAware, bool, FThemeAware)
FC_BUTTON_SETTER(TFcCustomButton, CornerBackground, bool, FCornerBackground)

void TFcCustomButton::DrawCaption(TCanvas* Canvas, TRect R, UINT Flags) {
  // Measures the wrapped text, places it vertically in R, draws the copies that make the text
  // style, then draws the caption itself over them. A clear brush keeps the text from painting a
  // box behind itself.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->SetFont(Font());
  const WideString text = Caption();
  // Measuring changes the rectangle, so a copy is used. Only its height is taken; R keeps its full
  // width for the horizontal alignment in Flags.
  TRect calc = R;
  DrawTextOn(Canvas, text, calc, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER);
  const Integer h = calc.Height();
  switch (FAlignmentVertical) {
    case avTop: R.Bottom = R.Top + h; break;
    case avCenter:
      // With R from 5 to 20 and text 13 high, the top becomes (5 + 20 - 13) / 2 = 6 and the bottom
      // 19.
      R.Top = (R.Top + R.Bottom - h) / 2;
      R.Bottom = R.Top + h;
      break;
    case avBottom: R.Top = R.Bottom - h - 1; break;
  }
  auto drawAt = [&](Integer Dx, Integer Dy, TColor Color) {
    // Each copy starts from R again, so the offsets do not add up.
    TRect m = R;
    OffsetRect(m, Dx, Dy);
    Canvas->Font()->SetColor(Color);
    DrawTextOn(Canvas, text, m, Flags);
  };
  if (Enabled()) {
    switch (FTextStyle) {
      case tsRaised:
        if (!FLightTextStyle) drawAt(1, 1, FTextShadowColor);
        drawAt(-1, -1, FTextHighlightColor);
        break;
      case tsRecessed:
        drawAt(1, 1, FTextHighlightColor);
        if (!FLightTextStyle) drawAt(-1, -1, FTextShadowColor);
        break;
      case tsShadow:
        // Right-aligned text is itself moved left by the depth further down, so its shadow only
        // goes down here. With depth 2 the shadow still ends up 2 right of and 2 below the text.
        if (Flags & DT_RIGHT)
          drawAt(0, FTextShadowDepth, FTextShadowColor);
        else
          drawAt(FTextShadowDepth, FTextShadowDepth, FTextShadowColor);
        break;
      case tsNormal: break;
    }
    Canvas->Font()->SetColor(Font()->Color());
    // Right-aligned text keeps room for a shadow on its right in every style.
    if (Flags & DT_RIGHT) OffsetRect(R, -FTextShadowDepth, 0);
  } else {
    // Grey text would vanish on a face of nearly the same grey, so a darker colour replaces it
    // there.
    Canvas->Font()->SetColor(ColorsAlike(Color(), clGrayText) ? cl3DDkShadow : clGrayText);
  }
  DrawTextOn(Canvas, text, R, Flags);
  Canvas->Brush()->SetStyle(bsSolid);
}

void TFcCustomButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // A press counts only if the button really gets the focus. When focus ends up elsewhere, neither
  // flag is set and the later release is ignored.
  if (Button != mbLeft || !Enabled()) return;
  ::SetFocus(Handle());
  if (GetFocus() != Handle()) return;
  FPressed = true;
  RefreshLook();
  // FTracking says the press began here and lasts until the release; FPressed is only the pushed
  // look and changes as the pointer leaves and returns.
  FTracking = true;
}

void TFcCustomButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!FTracking) return;
  // Bottom and right edges are outside, as for the release that clicks: a
  // button never looks pressed where letting go would not click it.
  const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
  // Repaints only when the pointer crosses the edge, not on every move.
  if (inside != FPressed) {
    FPressed = inside;
    RefreshLook();
  }
}

void TFcCustomButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!FTracking) return;
  // Both flags are cleared before DoClick, so code run by the click already sees the button
  // released.
  FTracking = false;
  FPressed = false;
  if (X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight()) DoClick();
  RefreshLook();
}

void TFcCustomButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE: {
      TCustomControl::WndProc(Message);
      FMouseOver = Message.Msg == CM_MOUSEENTER;
      // FMouseOver is kept up to date in every look, but the classic one does not show it and
      // needs no repaint.
      if ((FHotTrack || UsesTheme()) && HandleAllocated()) {
        const TRect r = HotRect();
        InvalidateRect(Handle(), &r, FALSE);
      }
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TCustomControl::WndProc(Message);
      if (Message.Msg == WM_KILLFOCUS) FPressed = false;
      FocusChanged();
      return;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------------------
// TFcButton

TFcButton::TFcButton(TComponent* AOwner) : TFcCustomButton(AOwner) {
  SetBounds(Left(), Top(), 75, 25);
  // PaintClassic compares the colour with clBtnFace to choose between the system frames and the
  // tinted ones.
  SetColor(clBtnFace);
}

FC_BUTTON_SETTER(TFcButton, Alignment, TAlignment, FAlignment)
FC_BUTTON_SETTER(TFcButton, FrameColor, TColor, FFrameColor)
FC_BUTTON_SETTER(TFcButton, ShowDownPattern, bool, FShowDownPattern)
FC_BUTTON_SETTER(TFcButton, ShowFocusRect, bool, FShowFocusRect)
#undef FC_BUTTON_SETTER

void TFcButton::SetHotTrack(bool Value) {
  // An unchanged value leaves CornerBackground alone, so a separate setting of it survives.
  if (HotTrack() == Value) return;
  TFcCustomButton::SetHotTrack(Value);
  // The hot-track ring has cut corners: the parent shows through them.
  SetCornerBackground(Value);
  if (HandleAllocated()) {
    const TRect r = ClientRect();
    // TRUE also asks for a background erase, which is where WndProc paints the parent into the
    // corners.
    InvalidateRect(Handle(), &r, TRUE);
  }
}

TRect TFcButton::FocusRect() {
  TRect r = ClientRect();
  // A 75 x 25 classic button gives 4, 4, 71, 21. A group button that looks down moves this by one
  // to 5, 5, 72, 22.
  const Integer inset = HotTrack() || UsesTheme() ? 3 : 4;
  InflateRect(r, -inset, -inset);
  if (FGroupIndex != 0 && DownLooking()) OffsetRect(r, 1, 1);
  return r;
}

TRect TFcButton::CaptionRect() {
  TRect r = ClientRect();
  InflateRect(r, -5, -5);
  // Only the classic look moves its caption when pushed; the other two show the push by their face
  // alone.
  if (DownLooking() && !HotTrack() && !UsesTheme()) OffsetRect(r, 1, 1);
  return r;
}

void TFcButton::DrawCaptionArea(TCanvas* Canvas) {
  UINT flags = DT_EXPANDTABS | DT_WORDBREAK;
  switch (FAlignment) {
    case taLeftJustify: flags |= DT_LEFT; break;
    case taRightJustify: flags |= DT_RIGHT; break;
    case taCenter: flags |= DT_CENTER; break;
  }
  DrawCaption(Canvas, CaptionRect(), flags);
}

void TFcButton::BuildDownPattern(TBitmap* Bitmap) {
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(8, 8);
  TCanvas* c = Bitmap->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(TRect(0, 0, 8, 8));
  // The colour is resolved to RGB first, since a system colour would not compare equal. A silver
  // face gets darker dots, as silver ones would not show on it.
  const TColor dots = static_cast<TColor>(ColorToRGB(Color()) == 0xC0C0C0 ? 0x808080 : 0xC0C0C0);
  // Even rows start at x = 0 and odd rows at x = 1, giving a checkerboard. The even size lets the
  // tiles join without a seam.
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = y % 2; x < 8; x += 2) c->SetPixels(x, y, dots);
}

// Draws two one-pixel rings, then the face inside them. R comes back shrunk by 2 on each side,
// which Paint uses to keep the down pattern off the rings.
void TFcButton::PaintHotTrack(TCanvas* C, TRect& R) {
  const TColor parent = Parent() ? Parent()->Color() : clBtnFace;
  auto line = [C](Integer X1, Integer Y1, Integer X2, Integer Y2, TColor Color) {
    C->Pen()->SetColor(Color);
    C->MoveTo(X1, Y1);
    C->LineTo(X2, Y2);
  };
  // The outer ring leaves its corners to the parent; the inner one leaves
  // out only its own four corner pixels.
  auto rings = [&](TColor Dark, TColor Light, TColor Inner) {
    // LineTo leaves out its end point. On a 75 x 25 button the left line covers rows 2 to 22 and
    // the top one columns 2 to 72; with the pixel at 1, 1 added, only 0, 0 and 1, 0 and 0, 1 stay
    // unpainted in that corner. PaintBackground fills exactly these.
    const Integer l = R.Left, t = R.Top, r = R.Right, b = R.Bottom;
    line(l, t + 2, l, b - 2, Dark);
    line(l + 2, t, r - 2, t, Dark);
    line(r - 1, t + 2, r - 1, b - 2, Light);
    line(l + 2, b - 1, r - 2, b - 1, Light);
    C->SetPixels(l + 1, t + 1, Dark);
    C->SetPixels(r - 2, t + 1, Dark);
    C->SetPixels(l + 1, b - 2, Dark);
    C->SetPixels(r - 2, b - 2, Light);
    InflateRect(R, -1, -1);
    const Integer l2 = R.Left, t2 = R.Top, r2 = R.Right, b2 = R.Bottom;
    line(l2, t2 + 1, l2, b2 - 1, Inner);
    line(l2 + 1, t2, r2 - 1, t2, Inner);
    line(r2 - 1, t2 + 1, r2 - 1, b2 - 1, Inner);
    line(l2 + 1, b2 - 1, r2 - 1, b2 - 1, Inner);
    InflateRect(R, -1, -1);
  };
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Brush()->SetStyle(bsSolid);
  if (!Enabled()) {
    const TColor inner = Color() == clBtnFace ? LightenColor(clBtnShadow, 30) : DarkenColor(Color(), 80);
    // Drawn in the parent's colour, the outer ring melts into the surroundings, so a disabled
    // button looks one pixel smaller.
    rings(parent, parent, inner);
    C->Brush()->SetColor(Color());
    C->FillRect(R);
    return;
  }
  rings(DarkenColor(parent, 20), LightenColor(parent, 20), FFrameColor);
  // A pushed or latched button is a flat, darker face, without the shaded bottom rows or a
  // gradient ring.
  if (DownLooking()) {
    C->Brush()->SetColor(DarkenColor(Color(), 10));
    C->FillRect(R);
    return;
  }
  // The two lowest rows are shaded for depth, and the face fill below stops above them. For R from
  // 2 to 23 these are rows 21 and 22.
  line(R.Left, R.Bottom - 2, R.Right, R.Bottom - 2, DarkenColor(Color(), 20));
  line(R.Left, R.Bottom - 1, R.Right, R.Bottom - 1, DarkenColor(Color(), 30));
  C->Brush()->SetColor(Color());
  C->FillRect(TRect(R.Left, R.Top, R.Right, R.Bottom - 2));
  // The hot ring takes precedence over the ring of a default or focused button.
  if (MouseOver()) {
    if (HotTrackColorType() == htctActual) {
      PaintGradientRing(C, R, gdHorizontalEnd, BlendTwoColors(clWhite, HotTrackColor(), 190), HotTrackColor());
    } else {
      const TColor c = ComplementaryColor(HotTrackColor(), 180);
      PaintGradientRing(C, R, gdHorizontalEnd, c, DarkenColor(c, 30));
    }
  } else if (FGroupIndex == 0 && (FActiveDefault || Focused()) && !FPressed) {
    // A highlight close to the button face would be invisible as a ring, so it is darkened first.
    const TColor g = ColorsAlike(HighlightColor(), clBtnFace) ? DarkenColor(HighlightColor(), 30) : HighlightColor();
    const TColor face = LightenColor(Color(), 30);
    PaintGradientRing(C, R, gdHorizontalEnd, BlendTwoColors(g, face, 60), BlendTwoColors(g, face, 160));
  }
}

void TFcButton::PaintClassic(TCanvas* C, TRect& R) {
  // The extra outer frame marks a default or focused button outside a group. FClicking keeps it
  // while the click runs, even if the focus moves to another window meanwhile. The real frame is
  // then drawn inside it.
  if (FGroupIndex == 0 && (((FActiveDefault || Focused()) && !FPressed) || FClicking)) {
    TRect inside;
    PaintSides(C, R, clWindowFrame, clWindowFrame, sdAll, inside);
    R = inside;
  }
  TRect inside;
  // The standard face uses the system-coloured frames; any other colour needs frames tinted to
  // match it.
  if (Color() == clBtnFace) {
    if (FGroupIndex != 0)
      PaintStyleFrame(C, R, DownLooking() ? fsLowered : fsButtonUp, inside);
    else
      PaintPushButtonFrame(C, R, FPressed, inside);
  } else if (FGroupIndex == 0) {
    PaintTintedPushButtonFrame(C, R, Color(), FPressed, inside);
  } else if (DownLooking()) {
    PaintTintedStyleFrame(C, R, Color(), fsLowered, inside);
  } else {
    PaintTintedPushButtonFrame(C, R, Color(), false, inside);
  }
  R = inside;
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color());
  C->FillRect(R);
}

Integer TFcButton::ThemeState() {
  // The order sets the priority: disabled beats pressed, pressed beats hot, hot beats defaulted. A
  // latched group button reports pressed through DownLooking, and group buttons never report
  // defaulted.
  if (!Enabled()) return PBS_DISABLED;
  if (DownLooking()) return PBS_PRESSED;
  if (FMouseOver) return PBS_HOT;
  if (FGroupIndex != 0 || !(FActiveDefault || Focused()) || FPressed) return PBS_NORMAL;
  return PBS_DEFAULTED;
}

bool TFcButton::PaintThemed(TCanvas* C, const TRect& R) {
  const TFcThemeData theme(Handle(), u"BUTTON");
  if (!theme) return false;
  const Integer state = ThemeState();
  HDC dc = C->Handle();
  // The parent must be painted first, or the see-through parts of the theme image would show old
  // pixels.
  if (IsThemeBackgroundPartiallyTransparent(theme.Handle(), BP_PUSHBUTTON, state))
    PaintParentBackground(this, dc, false);
  return theme.Draw(dc, BP_PUSHBUTTON, state, R);
}

void TFcButton::Paint() {
  TCanvas* c = Canvas();
  const TRect focus = FocusRect();
  TRect r = ClientRect();
  if (UsesTheme() && PaintThemed(c, r)) {
    // The theme's push button covers the whole client area.
  } else if (HotTrack()) {
    PaintHotTrack(c, r);
  } else {
    PaintClassic(c, r);
  }
  // The pattern marks a latched button only, not one merely held down. After the hot-track and
  // classic painters r is the face inside the frame, so the border stays visible.
  if (FGroupIndex != 0 && FState == fbsLatched && FShowDownPattern) {
    TBitmap pattern;
    BuildDownPattern(&pattern);
    c->Brush()->SetBitmap(&pattern);
    c->FillRect(r);
    // The pattern bitmap dies at the end of this block, so the brush must let go of it first.
    c->Brush()->SetBitmap(nullptr);
  }
  c->SetFont(Font());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  DrawCaptionArea(c);
  if (Focused() && FShowFocusRect) {
    TRect ignored;
    PaintDottedFocusFrame(c, focus, ignored);
  }
}

// Clips out the button's own shape as three overlapping rectangles and lets the parent paint the
// rest. Enabled at 75 x 25 these are 1, 1, 74, 24 and 0, 2, 75, 23 and 2, 0, 73, 25, which leaves
// three pixels in each corner. A disabled button is inset one more, so its whole outer edge shows
// the parent too.
void TFcButton::PaintBackground(HDC DC) {
  TRect e = ClientRect();
  const Integer inset = Enabled() ? -1 : -2;
  InflateRect(e, inset, inset);
  const Integer saved = SaveDC(DC);
  ExcludeClipRect(DC, e.Left, e.Top, e.Right, e.Bottom);
  InflateRect(e, 1, -1);
  ExcludeClipRect(DC, e.Left, e.Top, e.Right, e.Bottom);
  InflateRect(e, -2, 2);
  ExcludeClipRect(DC, e.Left, e.Top, e.Right, e.Bottom);
  PaintParentBackground(this, DC, true);
  // Brings back the clip region; otherwise later drawing on this DC would be limited to the
  // corners.
  RestoreDC(DC, saved);
}

void TFcButton::DoClick() {
  // A group button toggles before Click runs, so a click handler reads the new Down value. SetDown
  // may refuse to release the last down button, but the click still happens.
  if (FGroupIndex != 0)
    SetDown(!FDown);
  else
    RefreshLook();
  FClicking = true;
  try {
    Click();
  } catch (...) {
    // An exception from a handler passes on, but the flag is reset first, or the click frame would
    // stay on for good.
    FClicking = false;
    throw;
  }
  FClicking = false;
}

void TFcButton::Click() {
  // The modal result is set before the inherited Click, so code run from there can still change
  // it.
  if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
  TFcCustomButton::Click();
}

void TFcButton::KeyDown(Word& Key, TShiftState Shift) {
  TFcCustomButton::KeyDown(Key, Shift);
  // Alt+Space belongs to the window's system menu and is not a press.
  if (Key == VK_SPACE && !Shift.Contains(ssAlt)) {
    FSpacePressed = true;
    FPressed = true;
    RefreshLook();
  }
}

void TFcButton::KeyUp(Word& Key, TShiftState Shift) {
  TFcCustomButton::KeyUp(Key, Shift);
  if (Key != VK_SPACE) return;
  FPressed = false;
  // Only a Space pressed on this button clicks it; a release whose press went
  // to another control (focus moved in between) does nothing.
  const bool click = FSpacePressed;
  // Cleared before DoClick, so the press is used up even if the click moves the focus or throws.
  FSpacePressed = false;
  if (click) DoClick();
  RefreshLook();
}

void TFcButton::CreateWnd() {
  TFcCustomButton::CreateWnd();
  // Until the first focus message arrives, the button marked as default is the one that answers
  // Enter.
  FActiveDefault = FDefault;
}

void TFcButton::SetDefault(bool Value) {
  FDefault = Value;
  // Without a window the value is only stored, and CreateWnd picks it up later. Otherwise the
  // active control is announced again so that the buttons recompute who answers Enter.
  if (!HandleAllocated()) return;
  if (TCustomForm* form = GetParentForm(this)) AnnounceFocus(form->ActiveControl());
}

void TFcButton::AnnounceFocus(TWinControl* Focused) {
  TCustomForm* form = GetParentForm(this);
  if (!form) return;
  // The layer does not send CM_FOCUSCHANGED itself: the buttons tell each
  // other, through the whole tree of the form.
  std::vector<TWinControl*> todo{form};
  while (!todo.empty()) {
    // The tree is walked with a list of its own rather than by recursion. Each window control
    // found is queued, so buttons nested in panels are reached as well.
    TWinControl* w = todo.back();
    todo.pop_back();
    for (Integer i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      if (dynamic_cast<TFcButton*>(c)) c->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(Focused));
      if (auto* cw = dynamic_cast<TWinControl*>(c)) todo.push_back(cw);
    }
  }
}

void TFcButton::Broadcast() {
  // Group 0 means no group. The message goes through the parent, so a group only spans buttons
  // that share one.
  if (FGroupIndex == 0 || !Parent()) return;
  TMessage m{FC_BUTTON_GROUP, static_cast<WPARAM>(FGroupIndex), reinterpret_cast<LPARAM>(this), 0};
  Parent()->Broadcast(m);
}

void TFcButton::SetDown(bool Value) {
  // A button outside a group cannot latch.
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // The last down button of a group stays down unless all may be up.
  if (FDown && !FAllowAllUp && FGroupIndex != 0) return;
  FDown = Value;
  FState = Value ? fbsLatched : fbsUp;
  Invalidate();
  // Going down tells the rest of the group, whose WndProc then releases the button that was down.
  if (Value) Broadcast();
}

void TFcButton::SetGroupIndex(Integer Value) {
  if (FGroupIndex == Value) return;
  FGroupIndex = Value;
  // On joining a group, its members take over this button's AllowAllUp, and one that is down comes
  // up if this button is down too.
  Broadcast();
}

void TFcButton::SetAllowAllUp(bool Value) {
  if (FAllowAllUp == Value) return;
  FAllowAllUp = Value;
  Broadcast();
}

void TFcButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      if (CornerBackground()) {
        PaintBackground(reinterpret_cast<HDC>(Message.WParam));
        Message.Result = 1;
        return;
      }
      break;
    case WM_SETFOCUS:
      TFcCustomButton::WndProc(Message);
      // Comes after the inherited handling, which has already updated the focus state and
      // repainted.
      AnnounceFocus(this);
      return;
    case WM_KILLFOCUS:
      TFcCustomButton::WndProc(Message);
      // A Space released after the focus has left, or after it has come back, must not click.
      FSpacePressed = false;
      RefreshLook();
      // WParam is the window that gets the focus. It may be null or not one of the program's
      // controls, and then the default button takes over.
      AnnounceFocus(FindControl(reinterpret_cast<HWND>(Message.WParam)));
      return;
    case CM_FOCUSCHANGED: {
      auto* s = reinterpret_cast<TWinControl*>(Message.LParam);
      // A focused push button takes Enter for itself; with anything else focused, or nothing, the
      // default button has it. With OK as default and Cancel focused, Cancel acts; once an edit
      // field has the focus, OK does again.
      const bool acting = dynamic_cast<TFcButton*>(s) || dynamic_cast<TButton*>(s) ? s == this : FDefault;
      if (acting != FActiveDefault) {
        FActiveDefault = acting;
        Repaint();
      }
      return;
    }
    case CM_DIALOGKEY: {
      const bool noShift = KeyDataToShiftState(Message.LParam).Empty();
      if (((Message.WParam == VK_RETURN && FActiveDefault) || (Message.WParam == VK_ESCAPE && FCancel)) &&
          noShift && CanFocus()) {
        // The keyboard shortcuts call Click directly, without DoClick's toggling of a group
        // button. A result of 1 marks the key as used.
        Click();
        Message.Result = 1;
        return;
      }
      break;
    }
    case CM_DIALOGCHAR:
      if (FcIsAccel(static_cast<WideChar>(Message.WParam), Caption()) && CanFocus()) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case CM_ENABLEDCHANGED:
      if (!Enabled() && Parent())
        if (TCustomForm* form = GetParentForm(this)) form->DefocusControl(this, false);
      if (HandleAllocated()) EnableWindow(Handle(), Enabled());
      Invalidate();
      break;
    case CM_TEXTCHANGED: Repaint(); break;
    case FC_BUTTON_GROUP: {
      auto* s = reinterpret_cast<TFcButton*>(Message.LParam);
      if (s == this || static_cast<Integer>(Message.WParam) != FGroupIndex || FGroupIndex == 0) break;
      if (s->Down() && FDown) {
        // The fields are set directly because SetDown would refuse to release the button when
        // AllowAllUp is off, and two would stay down.
        FDown = false;
        FState = fbsUp;
        Invalidate();
      }
      // Keeps AllowAllUp the same across the group; writing the field avoids another broadcast.
      FAllowAllUp = s->AllowAllUp();
      return;
    }
    default: break;
  }
  TFcCustomButton::WndProc(Message);
}
