// The progress bar. Every paint goes to one off-screen bitmap that is copied
// in one step, so a bar updated at every percent step does not flicker.
#include "controls/frames/fcprgres.h"

#include <cstdio>

#include "controls/frames/fcstatus.h"
#include "platform/ui/windows/messages.h"

// Paints a progress bar as two-coloured text, a gradient or a row of segments, horizontally or
// vertically. Paint draws the frame, themed or classic, narrows the rectangle to the interior and
// passes it to the painter for the bar style. Those painters cap the stored percentage with
// FcDrawnPercent, so the value itself may exceed 100. Progress comes in through SetPercent, or
// through SetPartsComplete, which turns a share of the total into a percentage.
TFcLedLayout FcLedLayout(Integer Length, Integer Segments) {
  TFcLedLayout l;
  Integer n = Segments < 1 ? 1 : Segments;
  Integer s = Length / n;
  // A short bar falls back to ten segments: a length of 80 with 20 asked for gives 10 segments of
  // 8 pixels.
  if (Length <= 80 && n > 10) {
    s = Length / 10;
    n = 10;
  }
  // Whole segments that fit into the division's remainder are added. A length of 200 with 30
  // segments gives a size of 6 and 20 pixels left over, so 3 more are added and the margin is (200
  // - 198) / 2 = 1. The test on s prevents a division by zero when the bar has fewer pixels than
  // segments.
  const Integer extra = s > 0 ? (Length - s * n) / s : 0;
  if (extra > 0) n += extra;
  l.Size = s;
  l.Count = n;
  l.Margin = (Length - s * n) / 2;
  return l;
}

TFcCustomProgressBar::TFcCustomProgressBar(TComponent* AOwner) : TGraphicControl(AOwner) {
  TGraphicControl::SetBounds(Left(), Top(), 200, 24);
  TControlStyle st = ControlStyle();
  st.Include(csOpaque);
  SetControlStyle(st);
}

TFcCustomProgressBar::~TFcCustomProgressBar() {
  FFrame.Detach(this);
}

void TFcCustomProgressBar::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The shape decides the orientation at every call, so a value given to SetOrientation lasts only
  // until the next SetBounds. A square counts as horizontal.
  SetOrientation(Width() < Height() ? orVertical : orHorizontal);
}

void TFcCustomProgressBar::FillExtent(const TRect& R, TRect& Filled, TRect& Rest) const {
  // Values above 100 are kept but drawn as a full bar.
  const Integer p = FcDrawnPercent(FPercent);
  // At 30 percent a horizontal bar from 0 to 200 is filled from 0 to 60, and a vertical one from
  // 140 to 200, since it grows upward. Rest starts at the filled edge, so the two parts leave no
  // gap; at 100 it is empty.
  Filled = R;
  if (p < 100) {
    if (FOrientation == orHorizontal)
      Filled.Right = R.Left + static_cast<Integer>(Round(double(p) * R.Width() / 100));
    else
      Filled.Top = R.Bottom - static_cast<Integer>(Round(double(p) * R.Height() / 100));
  }
  if (FOrientation == orHorizontal)
    Rest = TRect(Filled.Right, R.Top, R.Right, R.Bottom);
  else
    Rest = TRect(R.Left, R.Top, R.Right, Filled.Top);
}

WideString TFcCustomProgressBar::BarText() const {
  if (!FShowPercent) return {};
  char buf[64];
  if (FShowParts) {
    std::snprintf(buf, sizeof buf, "%u / %u", FPartsComplete, FTotalParts);
    return WideString(buf, buf + std::char_traits<char>::length(buf));
  }
  // Prints the stored value, not the drawn one, so 150 reads "150%" on a full bar.
  std::snprintf(buf, sizeof buf, "%u%%", unsigned(FPercent));
  WideString pct(buf, buf + std::char_traits<char>::length(buf));
  if (FBarStyle == bsTraditional) return Hint() + u" " + pct;
  return pct;
}

void TFcCustomProgressBar::WriteText(TCanvas* C, const TRect& R, const TRect& Clip) {
  const WideString text = BarText();
  // The traditional bar goes on even with an empty text, because its TextRect calls are also what
  // fills the bar with the brush colour.
  if (text.empty() && FBarStyle != bsTraditional) return;
  const UINT old = SetTextAlign(C->Handle(), TA_CENTER);
  C->TextRect(Clip, R.Right / 2, R.Top + (R.Height() - C->TextHeight(u"X")) / 2, text);
  SetTextAlign(C->Handle(), old);
}

// The same text is written twice at the same place, clipped to the filled part and then to the
// rest with the colours swapped, so a letter on the boundary changes colour halfway.
void TFcCustomProgressBar::PaintPlain(TCanvas* C, const TRect& R) {
  TRect f, e;
  FillExtent(R, f, e);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(FBarColor);
  C->Font()->SetColor(FBackColor);
  WriteText(C, R, f);
  C->Brush()->SetColor(FBackColor);
  C->Font()->SetColor(FBarColor);
  WriteText(C, R, e);
}

void TFcCustomProgressBar::PaintGradientBar(TCanvas* C, const TRect& R) {
  TRect f, e;
  FillExtent(R, f, e);
  const bool text = !BarText().empty();
  C->Font()->SetColor(FBackColor);
  PaintGradient(C, f, FGradientDirection, FBarColor, FBarColorStop, 1);
  if (text) {
    // A solid brush would make TextRect cover the gradient just painted.
    C->Brush()->SetStyle(bsClear);
    WriteText(C, R, f);
    C->Brush()->SetStyle(bsSolid);
  }
  C->Font()->SetColor(FBarColor);
  PaintGradient(C, e, FGradientDirection, FBackColor, FBackColorStop, 1);
  if (text) {
    C->Brush()->SetStyle(bsClear);
    WriteText(C, R, e);
    C->Brush()->SetStyle(bsSolid);
  }
}

void TFcCustomProgressBar::PaintLed(TCanvas* C, const TRect& R) {
  const bool vertical = FOrientation == orVertical;
  const Integer length = vertical ? R.Height() : R.Width();
  const TFcLedLayout l = FcLedLayout(length, FNumSegments);
  const Integer s = l.Size, n = l.Count, m = l.Margin;
  C->Pen()->SetStyle(psClear);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(FBackColor);
  if (vertical) {
    // The extra pixel makes up for the clear pen: Rectangle leaves its right and bottom edges
    // unpainted without one.
    C->Rectangle(R.Left, R.Top, R.Right + 1, R.Top + m + 1);
    C->Rectangle(R.Left, R.Bottom - m - 1, R.Right + 1, R.Bottom + 1);
  } else {
    C->Rectangle(R.Left, R.Top, R.Left + m + 1, R.Bottom + 1);
    C->Rectangle(R.Right - m - 1, R.Top, R.Right + 1, R.Bottom + 1);
  }
  // Clamped first: a percentage above 100 must not light segments past the last.
  const Integer lit = static_cast<Integer>(Trunc(double(FcDrawnPercent(FPercent)) * n / 100));
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetColor(FBackColor);
  // Segments count from 1, from the left or from the bottom. With m at 1, s at 6 and n at 33,
  // segment 1 of a vertical bar starts at R.Top + 193, the lowest place. The pen in the background
  // colour leaves a gap around each segment.
  auto segment = [&](Integer i) {
    if (vertical) {
      const Integer top = R.Top + m + s * (n - i);
      C->Rectangle(R.Left, top, R.Right, top + s);
    } else {
      const Integer left = R.Left + m + s * (i - 1);
      C->Rectangle(left, R.Top, left + s, R.Bottom);
    }
  };
  C->Brush()->SetColor(FBarColor);
  for (Integer i = 1; i <= lit; ++i) segment(i);
  C->Brush()->SetColor(FBackColor);
  for (Integer i = lit + 1; i <= n; ++i) segment(i);
}

void TFcCustomProgressBar::Paint() {
  const Integer w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(w, h);
  TCanvas* c = bmp.Canvas();
  c->SetFont(Font());
  TRect r(0, 0, w, h);
  // On success r has shrunk to the interior. Without theme data the call returns before drawing or
  // changing r, and the classic painting below takes over.
  const bool themed = ThemedLook() && PaintThemedFrame(c, r);
  if (themed) {
    if (FBarStyle == bsLED)
      PaintThemedChunks(c, r);
    else if (FBarStyle == bsTraditional)
      PaintPlain(c, r);
    else
      PaintGradientBar(c, r);
    BitBlt(Canvas()->Handle(), 0, 0, w, h, c->Handle(), 0, 0, SRCCOPY);
    return;
  }
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FBorderColor);
  c->FillRect(r);
  const TColor parentColor = Parent() ? Parent()->Color() : FBorderColor;
  TRect inner;
  PaintControlFrame(c, r, FBorderOuter, FBorderInner, FBorderWidth, sdAll, FBevelWidth, FBorderColor,
                    clBtnHighlight, clBtnShadow, FFlatColor, FFlatColorAdjustment, FBackColor, parentColor, false,
                    true, inner);
  r = inner;
  if (FInteriorOffset > 0) {
    TRect ignored;
    // Paints the offset band in the background colour before r shrinks past it; the bar painters
    // never touch that band.
    PaintSidesRepeated(c, r, FBackColor, FBackColor, FInteriorOffset, sdAll, ignored);
    InflateRect(r, -FInteriorOffset, -FInteriorOffset);
  }
  switch (FBarStyle) {
    case bsTraditional: PaintPlain(c, r); break;
    case bsLED: PaintLed(c, r); break;
    case bsGradient: PaintGradientBar(c, r); break;
  }
  BitBlt(Canvas()->Handle(), 0, 0, w, h, c->Handle(), 0, 0, SRCCOPY);
}

bool TFcCustomProgressBar::ThemedLook() const {
  if (!FThemeAware || !FcThemesEnabled()) return false;
  auto* bar = dynamic_cast<TFcStatusBar*>(Parent());
  // On a status bar the look follows that bar's visual style, elsewhere theme awareness alone
  // decides.
  return !bar || bar->VisualStyle() == vsWinXP;
}

bool TFcCustomProgressBar::PaintThemedFrame(TCanvas* C, TRect& R) {
  const TFcThemeData progress(nullptr, u"PROGRESS");
  if (!progress) return false;
  HDC dc = C->Handle();
  const Integer io = FInteriorOffset;
  const Integer framePart = FOrientation == orVertical ? PP_BARVERT : PP_BAR;
  auto* bar = dynamic_cast<TFcStatusBar*>(Parent());
  if (bar && bar->CopyThemedBackground(this, dc, R)) {
    const TFcThemeData status(bar->HandleAllocated() ? bar->Handle() : nullptr, u"STATUS");
    status.Draw(dc, SP_PANE, 0, R);
    if (io > 0)
      InflateRect(R, -(io + 2), -(io + 1));
    else
      InflateRect(R, -1, -1);
    progress.Draw(dc, framePart, 0, R);
    const Integer d = FBarStyle == bsLED ? io : io + 2;
    InflateRect(R, -d, -d);
    return true;
  }
  // The frame's rounded corners show the parent's colour, not whatever the
  // off-screen bitmap held.
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Parent() ? Parent()->Color() : FBorderColor);
  C->FillRect(R);
  progress.Draw(dc, framePart, 0, R);
  // Segments get a smaller inset because PaintThemedChunks takes off one more pixel itself.
  const Integer d = FBarStyle == bsLED ? io + 1 : io + 3;
  InflateRect(R, -d, -d);
  return true;
}

void TFcCustomProgressBar::PaintThemedChunks(TCanvas* C, const TRect& R) {
  const TFcThemeData progress(nullptr, u"PROGRESS");
  TRect c = R;
  InflateRect(c, -1, -1);
  // Clamped first, as for every style: the chunks never pass the frame.
  const Integer p = FcDrawnPercent(FPercent);
  if (FOrientation == orHorizontal) {
    const Integer f = static_cast<Integer>(Round(double(p) * c.Width() / 100));
    if (f <= 0) return;
    c.Right = c.Left + f;
    progress.Draw(C->Handle(), PP_CHUNK, 0, c);
    return;
  }
  const Integer f = static_cast<Integer>(Round(double(p) * c.Height() / 100));
  // Nothing done shows no chunk at all.
  if (f <= 0 || c.Width() <= 0) return;
  c.Top = c.Bottom - f;
  TBitmap chunk;
  chunk.SetPixelFormat(pf24bit);
  chunk.SetSize(c.Width(), c.Height());
  // The chunk is drawn over what lies beneath it in the bar.
  BitBlt(chunk.Canvas()->Handle(), 0, 0, c.Width(), c.Height(), C->Handle(), c.Left, c.Top, SRCCOPY);
  progress.Draw(chunk.Canvas()->Handle(), PP_CHUNKVERT, 0, TRect(0, 0, c.Width(), c.Height()));
  // Turned upside down so that the chunks grow from the bottom.
  FlipBitmapVertically(&chunk);
  BitBlt(C->Handle(), c.Left, c.Top, c.Width(), c.Height(), chunk.Canvas()->Handle(), 0, 0, SRCCOPY);
}

void TFcCustomProgressBar::Change() {
  if (OnChange) OnChange(this, FPercent);
}

// OnChange fires before the repaint, so a handler reads the new percentage while the screen still
// shows the old one. The value is not limited here.
void TFcCustomProgressBar::SetPercent(Word Value) {
  if (FPercent == Value) return;
  FPercent = Value;
  Change();
  Repaint();
}

void TFcCustomProgressBar::SetPartsComplete(uint32_t Value) {
  // The total has to be set first, since the count is capped at it and a new total resets the
  // count to 0. With a total of 3, a count of 1 gives 33 percent.
  if (Value > FTotalParts) Value = FTotalParts;
  if (FPartsComplete == Value) return;
  FPartsComplete = Value;
  // While the component is loading, the percentage is left as it is; a total of 0 would mean
  // dividing by zero.
  if (!ComponentState().Contains(csLoading) && FTotalParts != 0)
    SetPercent(static_cast<Word>(Round(double(Value) / FTotalParts * 100)));
  // Needed even when the percentage stays the same, because the "n / total" text has changed.
  Repaint();
}

void TFcCustomProgressBar::SetTotalParts(uint32_t Value) {
  if (Value > 2147483647u) Value = 2147483647u;
  if (FTotalParts == Value) return;
  FTotalParts = Value;
  if (!ComponentState().Contains(csLoading)) {
    FPartsComplete = 0;
    SetPercent(0);
  }
  Repaint();
}

void TFcCustomProgressBar::SetBarStyle(TBarStyle Value) {
  if (FBarStyle == Value) return;
  FBarStyle = Value;
  // A change of style overwrites both settings, so ShowPercent and InteriorOffset have to be set
  // after BarStyle.
  FShowPercent = Value != bsLED;
  FInteriorOffset = Value == bsLED ? 1 : 0;
  Repaint();
}

void TFcCustomProgressBar::SetBarColor(TColor Value) {
  if (FBarColor == Value) return;
  FBarColor = Value;
  Font()->SetColor(Value);
  Repaint();
}

// Then is the bare name of a method: Repaint draws at once, while Invalidate waits for the next
// paint message.
#define FC_BAR_SETTER(Name, Type, Field, Then)         \
  void TFcCustomProgressBar::Set##Name(Type Value) {   \
    if (Field == Value) return;                        \
    Field = Value;                                     \
    Then();                                            \
  }
FC_BAR_SETTER(BackColor, TColor, FBackColor, Repaint)
FC_BAR_SETTER(BevelWidth, Integer, FBevelWidth, Repaint)
FC_BAR_SETTER(BorderColor, TColor, FBorderColor, Repaint)
FC_BAR_SETTER(BorderInner, TFrameStyleEx, FBorderInner, Repaint)
FC_BAR_SETTER(BorderOuter, TFrameStyleEx, FBorderOuter, Repaint)
FC_BAR_SETTER(BorderWidth, Integer, FBorderWidth, Repaint)
FC_BAR_SETTER(FlatColor, TColor, FFlatColor, Invalidate)
FC_BAR_SETTER(FlatColorAdjustment, Integer, FFlatColorAdjustment, Invalidate)
FC_BAR_SETTER(InteriorOffset, Byte, FInteriorOffset, Repaint)
FC_BAR_SETTER(Orientation, TOrientation, FOrientation, Repaint)
FC_BAR_SETTER(ShowPercent, bool, FShowPercent, Repaint)
FC_BAR_SETTER(ShowParts, bool, FShowParts, Repaint)
FC_BAR_SETTER(ThemeAware, bool, FThemeAware, Invalidate)
#undef FC_BAR_SETTER

void TFcCustomProgressBar::SetNumSegments(TSegmentRange Value) {
  // Limited before the comparison, so asking for 500 when 100 is already set does nothing.
  Value = Value < 1 ? 1 : Value > 100 ? 100 : Value;
  if (FNumSegments == Value) return;
  FNumSegments = Value;
  Repaint();
}

void TFcCustomProgressBar::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  FFrame.Forget(AComponent, Operation);
}

void TFcCustomProgressBar::FrameSettingsChanged() {
  if (!FFrame.ApplyCommon(
          this, [this](TFrameStyleEx S) { FBorderOuter = S; }, FFlatColor, FFlatColorAdjustment,
          [this](TColor C) { SetBackColor(C); }))
    return;
  Invalidate();
}

void TFcCustomProgressBar::WndProc(TMessage& Message) {
  // The inherited handler goes first, because its hit-test result would otherwise replace the one
  // set below.
  TGraphicControl::WndProc(Message);
  if (Message.Msg != CM_HITTEST) return;
  // Over a status bar, the rightmost 12 pixels belong to its size grip.
  if (auto* bar = dynamic_cast<TFcStatusBar*>(Parent())) {
    // The cast through a signed 16-bit type keeps an x to the left of the control negative.
    const Integer x = static_cast<int16_t>(Message.LParam & 0xFFFF);
    const TRect cr = ClientRect();
    if (x >= cr.Right - 12 && x < cr.Right) Message.Result = bar->Perform(WM_NCHITTEST, Message.WParam, Message.LParam);
  }
}
