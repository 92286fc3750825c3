// The frame painters of the control set. Each paints inside a rectangle and
// hands back what is left inside, so that outer frame, border rings and inner
// frame stack. Lines are MoveTo/LineTo, so their end pixels stay unpainted and
// the lower-right lines, drawn last, own the top-right and bottom-left corners.
#include <map>
#include <mutex>

#include "controls/frames/fccommon.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/messages.h"
#include "platform/ui/windows/winuser.h"

namespace {

// WM_PRINTCLIENT's request for the client area.
constexpr LPARAM kPrfClient = 0x00000004;

// One colour for the left and top lines and one for the right and bottom lines. clNone makes
// PaintSides leave that pair undrawn.
struct TStyleColors {
  TColor UpperLeft, LowerRight;
};
// Indexed directly by style in PaintStyleSides, so the order must follow the enum. The lowered,
// raised and button styles do not read their pair, as they need two rings and take them from the
// TRing constants below.
constexpr TStyleColors StyleColors[11] = {
    {clWindow, clWindow},           {cl3DDkShadow, cl3DDkShadow},     {clBtnShadow, clBtnHighlight},
    {clBtnHighlight, clBtnShadow},  {clBtnShadow, clBtnHighlight},    {clNone, clNone},
    {cl3DDkShadow, clBtnFace},      {clNone, clNone},                 {clBtnShadow, clBtnHighlight},
    {clBtnHighlight, clBtnShadow},  {clBtnShadow, clBtnShadow},
};

// Colours for a bevel two pixels wide, the outer ring and the one just inside it, each split into
// upper-left and lower-right.
struct TRing {
  TColor OuterUL, OuterLR, InnerUL, InnerLR;
};
constexpr TRing RaisedEdge{cl3DLight, cl3DDkShadow, clBtnHighlight, clBtnShadow};
constexpr TRing SunkenEdge{clBtnShadow, clBtnHighlight, cl3DDkShadow, cl3DLight};
// Differs from RaisedEdge in the upper-left pair alone: a button has the brighter highlight
// outside and the softer light inside.
constexpr TRing ButtonUpEdge{clBtnHighlight, cl3DDkShadow, cl3DLight, clBtnShadow};
constexpr TRing ButtonDownEdge{clBtnText, clBtnText, clBtnShadow, clBtnShadow};

// Callers pass the exclusive edge as the end: a line from X 0 to 10 paints pixels 0 to 9.
void Line(TCanvas* C, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  C->MoveTo(X1, Y1);
  C->LineTo(X2, Y2);
}

// The second ring is painted in what the first one left. With all sides, 0,0,20,10 becomes
// 1,1,19,9 and then 2,2,18,8. At a side that is left out nothing shrinks, so both rings run out to
// that edge.
void TwoRings(TCanvas* Canvas, const TRect& Bounds, const TRing& R, TSides Sides, TRect& Result) {
  TRect mid;
  PaintSides(Canvas, Bounds, R.OuterUL, R.OuterLR, Sides, mid);
  PaintSides(Canvas, mid, R.InnerUL, R.InnerLR, Sides, Result);
}

// The etched look of fsGroove and fsBump: corner pixels first, then the light
// ring moved by one, then the other ring over it.
void PaintEtchedSides(TCanvas* Canvas, const TRect& B, TColor UL, TColor LR, TSides Sides, TRect& Result) {
  const bool l = HasSide(Sides, sdLeft), t = HasSide(Sides, sdTop), r = HasSide(Sides, sdRight),
             b = HasSide(Sides, sdBottom);
  auto px = [&](Integer X, Integer Y, TColor C) { Canvas->SetPixels(X, Y, C); };
  // The two rings below are each one pixel smaller than B and offset from each other, so some
  // pixels at the corners belong to neither. In 0,0,10,10 these are (9,0) and (0,9). Where a
  // neighbouring side is missing, a line has to run on to the edge, and the conditional pixels
  // supply its last point.
  if (r) px(B.Right - 1, B.Top, LR);
  if (t && !r) px(B.Right - 1, B.Top, UL);
  if (b) px(B.Left, B.Bottom - 1, LR);
  if (l && !b) px(B.Left, B.Bottom - 1, UL);
  if (t && !l) px(B.Left, B.Top + 1, LR);
  if (l && !t) px(B.Left + 1, B.Top, LR);
  if (b && !r) px(B.Right - 1, B.Bottom - 2, UL);
  if (r && !b) px(B.Right - 2, B.Bottom - 1, UL);
  // For B of 0,0,10,10 the LR ring lies in 1,1,10,10 and the UL ring in 0,0,9,9. They cross at
  // (8,1) and (1,8), and UL keeps those pixels because it is painted second.
  TRect ignored, shifted(B.Left + 1, B.Top + 1, B.Right, B.Bottom);
  PaintSides(Canvas, shifted, LR, LR, Sides, ignored);
  OffsetRect(shifted, -1, -1);
  PaintSides(Canvas, shifted, UL, UL, Sides, ignored);
  Result = B;
  // Both rings together take two pixels from each painted side, while a side left out keeps its
  // full extent.
  if (l) Result.Left += 2;
  if (t) Result.Top += 2;
  if (r) Result.Right -= 2;
  if (b) Result.Bottom -= 2;
}

// A ring that leaves out its four corner pixels; shrinks by 1 on every side.
void PaintCutCornerRing(TCanvas* Canvas, TRect& R, TColor Color) {
  // In 0,0,10,10 the vertical lines cover Y 1 to 8 and the horizontal ones X 1 to 8, which leaves
  // the corners untouched.
  Canvas->Pen()->SetColor(Color);
  Line(Canvas, R.Left, R.Top + 1, R.Left, R.Bottom - 1);
  Line(Canvas, R.Left + 1, R.Top, R.Right - 1, R.Top);
  Line(Canvas, R.Right - 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
  Line(Canvas, R.Left + 1, R.Bottom - 1, R.Right - 1, R.Bottom - 1);
  InflateRect(R, -1, -1);
}

}  // namespace

// The basic ring that the other painters build on. Result shrinks by one for each side asked for,
// even when its colour is clNone and nothing is drawn, so callers can use it just to step inwards.
// With left and bottom, 0,0,10,10 gives 1,0,10,9. The pen width is left as the caller set it.
void PaintSides(TCanvas* Canvas, const TRect& Bounds, TColor UpperLeftColor, TColor LowerRightColor, TSides Sides,
                TRect& Result) {
  const TRect b = Bounds;
  if (UpperLeftColor != clNone) {
    Canvas->Pen()->SetColor(UpperLeftColor);
    if (HasSide(Sides, sdLeft)) Line(Canvas, b.Left, b.Top, b.Left, b.Bottom);
    if (HasSide(Sides, sdTop)) Line(Canvas, b.Left, b.Top, b.Right, b.Top);
  }
  if (LowerRightColor != clNone) {
    Canvas->Pen()->SetColor(LowerRightColor);
    if (HasSide(Sides, sdRight)) Line(Canvas, b.Right - 1, b.Top, b.Right - 1, b.Bottom);
    if (HasSide(Sides, sdBottom)) Line(Canvas, b.Left, b.Bottom - 1, b.Right, b.Bottom - 1);
  }
  Result = b;
  if (HasSide(Sides, sdLeft)) ++Result.Left;
  if (HasSide(Sides, sdTop)) ++Result.Top;
  if (HasSide(Sides, sdRight)) --Result.Right;
  if (HasSide(Sides, sdBottom)) --Result.Bottom;
}

// Paints Count rings, each inside the last. With all sides and a Count of 2, 0,0,10,10 ends as
// 2,2,8,8. A Count of zero or less paints nothing and hands back Bounds. The pen is set to one
// pixel because the rings are stepped by one.
void PaintSidesRepeated(TCanvas* Canvas, const TRect& Bounds, TColor UpperLeftColor, TColor LowerRightColor,
                        Integer Count, TSides Sides, TRect& Result) {
  Result = Bounds;
  if (Count <= 0) return;
  Canvas->Pen()->SetWidth(1);
  for (Integer i = 0; i < Count; ++i) {
    const TRect r = Result;
    PaintSides(Canvas, r, UpperLeftColor, LowerRightColor, Sides, Result);
  }
}

void PaintSunkenRaisedSides(TCanvas* Canvas, const TRect& Bounds, bool Sunken, TSides Sides, TRect& Result) {
  TwoRings(Canvas, Bounds, Sunken ? SunkenEdge : RaisedEdge, Sides, Result);
}

void PaintPushButtonFrame(TCanvas* Canvas, const TRect& Bounds, bool Down, TRect& Result) {
  PaintPushButtonSides(Canvas, Bounds, Down, sdAll, Result);
}

void PaintPushButtonSides(TCanvas* Canvas, const TRect& Bounds, bool Down, TSides Sides, TRect& Result) {
  TwoRings(Canvas, Bounds, Down ? ButtonDownEdge : ButtonUpEdge, Sides, Result);
}

void PaintTintedPushButtonFrame(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, bool Down, TRect& Result) {
  PaintTintedPushButtonSides(Canvas, Bounds, FaceColor, Down, sdAll, Result);
}

// Builds both rings from the face colour instead of the system colours. A pressed button is dark
// all round; a raised one is lighter at the upper left and darker at the lower right. In each case
// the outer ring is moved further from the face colour than the inner one.
void PaintTintedPushButtonSides(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, bool Down, TSides Sides,
                                TRect& Result) {
  const TColor F = FaceColor;
  if (Down)
    TwoRings(Canvas, Bounds, {DarkenColor(F, 100), DarkenColor(F, 100), DarkenColor(F, 50), DarkenColor(F, 50)},
             Sides, Result);
  else
    TwoRings(Canvas, Bounds, {LightenColor(F, 100), DarkenColor(F, 100), LightenColor(F, 40), DarkenColor(F, 50)},
             Sides, Result);
}

void PaintStyleFrame(TCanvas* Canvas, const TRect& Bounds, TFrameStyleEx Style, TRect& Result) {
  PaintStyleSides(Canvas, Bounds, Style, sdAll, Result);
}

void PaintStyleSides(TCanvas* Canvas, const TRect& Bounds, TFrameStyleEx Style, TSides Sides, TRect& Result) {
  Result = Bounds;
  // Also guards the table lookup below, which has no entry past fsFlatBold. Result already equals
  // Bounds, so the caller goes on with an unshrunk rectangle.
  if (Style > fsFlatBold) return;  // fsFlatRounded has no system-colour look
  const TStyleColors c = StyleColors[Style];
  switch (Style) {
    case fsNone: break;
    case fsFlat:
    case fsStatus:
    case fsPopup: PaintSides(Canvas, Bounds, c.UpperLeft, c.LowerRight, Sides, Result); break;
    case fsLowered:
    case fsRaised: PaintSunkenRaisedSides(Canvas, Bounds, Style == fsLowered, Sides, Result); break;
    case fsButtonDown:
    case fsButtonUp: PaintPushButtonSides(Canvas, Bounds, Style == fsButtonDown, Sides, Result); break;
    case fsFlatBold: PaintSidesRepeated(Canvas, Bounds, c.UpperLeft, c.LowerRight, 2, Sides, Result); break;
    case fsGroove:
    case fsBump: PaintEtchedSides(Canvas, Bounds, c.UpperLeft, c.LowerRight, Sides, Result); break;
    default: break;
  }
}

void PaintTintedStyleFrame(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, TFrameStyleEx Style,
                           TRect& Result) {
  PaintTintedStyleSides(Canvas, Bounds, FaceColor, Style, sdAll, Result);
}

// The counterpart of PaintStyleSides with its colours derived from FaceColor. fsNone and
// fsFlatRounded fall to the default, paint nothing and return Bounds.
void PaintTintedStyleSides(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, TFrameStyleEx Style,
                           TSides Sides, TRect& Result) {
  const TColor F = FaceColor;
  Result = Bounds;
  switch (Style) {
    case fsFlat: PaintSides(Canvas, Bounds, DarkenColor(F, 50), DarkenColor(F, 50), Sides, Result); break;
    case fsGroove: PaintEtchedSides(Canvas, Bounds, DarkenColor(F, 50), LightenColor(F, 100), Sides, Result); break;
    case fsBump: PaintEtchedSides(Canvas, Bounds, LightenColor(F, 100), DarkenColor(F, 50), Sides, Result); break;
    case fsLowered:
      TwoRings(Canvas, Bounds, {DarkenColor(F, 50), LightenColor(F, 100), DarkenColor(F, 100), LightenColor(F, 50)},
               Sides, Result);
      break;
    case fsRaised:
      TwoRings(Canvas, Bounds, {LightenColor(F, 50), DarkenColor(F, 100), LightenColor(F, 100), DarkenColor(F, 50)},
               Sides, Result);
      break;
    case fsButtonDown:
    case fsButtonUp: PaintTintedPushButtonSides(Canvas, Bounds, F, Style == fsButtonDown, Sides, Result); break;
    case fsStatus: PaintSides(Canvas, Bounds, DarkenColor(F, 50), LightenColor(F, 100), Sides, Result); break;
    case fsPopup: PaintSides(Canvas, Bounds, LightenColor(F, 100), DarkenColor(F, 50), Sides, Result); break;
    case fsFlatBold:
      PaintSidesRepeated(Canvas, Bounds, DarkenColor(F, 50), DarkenColor(F, 50), 2, Sides, Result);
      break;
    default: break;
  }
}

void PaintBoxOutline(TCanvas* Canvas, const TRect& Bounds, TColor Color, TRect& Result) {
  PaintSides(Canvas, Bounds, Color, Color, sdAll, Result);
}

// Each line stops two pixels short of a corner where the neighbouring side is drawn too, and one
// diagonal pixel joins the two. In 0,0,10,10 the left line covers Y 2 to 7, pixel (1,1) links it
// to the top line, and Result is 2,2,8,8. The pixels outside the curve are not touched, so the
// caller has to paint them beforehand.
void PaintRoundedOutline(TCanvas* Canvas, const TRect& Bounds, TColor Color, TSides Sides, TRect& Result) {
  const TRect b = Bounds;
  const bool l = HasSide(Sides, sdLeft), t = HasSide(Sides, sdTop), r = HasSide(Sides, sdRight),
             bo = HasSide(Sides, sdBottom);
  const Integer top = t ? b.Top + 2 : b.Top, bottom = bo ? b.Bottom - 2 : b.Bottom;
  const Integer left = l ? b.Left + 2 : b.Left, right = r ? b.Right - 2 : b.Right;
  Canvas->Pen()->SetColor(Color);
  if (l) Line(Canvas, b.Left, top, b.Left, bottom);
  if (t) Line(Canvas, left, b.Top, right, b.Top);
  if (r) Line(Canvas, b.Right - 1, top, b.Right - 1, bottom);
  if (bo) Line(Canvas, left, b.Bottom - 1, right, b.Bottom - 1);
  if (l && t) Canvas->SetPixels(b.Left + 1, b.Top + 1, Color);
  if (t && r) Canvas->SetPixels(b.Right - 2, b.Top + 1, Color);
  if (r && bo) Canvas->SetPixels(b.Right - 2, b.Bottom - 2, Color);
  if (l && bo) Canvas->SetPixels(b.Left + 1, b.Bottom - 2, Color);
  Result = TRect(left, top, right, bottom);
}

// Works from the outside in, and r is what remains after each stage: outer frame, BorderWidth
// rings, inner frame. With all sides, an outer fsFlat, a border of 3 and an inner fsLowered take 1
// + 3 + 2 pixels, so 0,0,100,50 ends as 6,6,94,44.
void PaintControlFrame(TCanvas* Canvas, const TRect& Bounds, TFrameStyleEx OuterStyle, TFrameStyleEx InnerStyle,
                       Integer BorderWidth, TSides Sides, Integer BevelWidth, TColor BorderColor,
                       TColor HighlightColor, TColor ShadowColor, TColor FlatColor, Integer FlatAdjustment,
                       TColor FaceColor, TColor ParentColor, bool Transparent, bool CutCorners, TRect& Result) {
  const TColor flat = AdjustLightness(FlatColor, FlatAdjustment);
  TRect r = Bounds, next;
  switch (OuterStyle) {
    case fsFlat: PaintSides(Canvas, r, flat, flat, Sides, next); break;
    case fsFlatBold: PaintSidesRepeated(Canvas, r, flat, flat, 2, Sides, next); break;
    case fsFlatRounded: {
      // Tells what adjoins the outline on the inside: the border colour if a border or an inner
      // frame follows, otherwise the face.
      const bool ringed = BorderWidth > 0 || InnerStyle != fsNone;
      TRect inner;
      // Lays the ground under the rounded corners before the outline goes on top. The first ring
      // takes the parent's colour, so the cut corners blend into the surroundings. When
      // transparent, clNone paints nothing but still yields the inner rectangle for the second
      // ring.
      PaintSides(Canvas, r, Transparent ? clNone : ParentColor, Transparent ? clNone : ParentColor, Sides, inner);
      TRect ignored;
      if (!Transparent)
        PaintSides(Canvas, inner, ringed ? BorderColor : FaceColor, ringed ? BorderColor : FaceColor, Sides, ignored);
      else if (ringed)
        PaintSides(Canvas, inner, BorderColor, BorderColor, Sides, ignored);
      PaintRoundedOutline(Canvas, r, flat, Sides, next);
      break;
    }
    case fsPopup: PaintSidesRepeated(Canvas, r, HighlightColor, ShadowColor, BevelWidth, Sides, next); break;
    case fsStatus: PaintSidesRepeated(Canvas, r, ShadowColor, HighlightColor, BevelWidth, Sides, next); break;
    default: PaintStyleSides(Canvas, r, OuterStyle, Sides, next); break;
  }
  r = next;
  if (BorderWidth > 0) {
    PaintSidesRepeated(Canvas, r, BorderColor, BorderColor, BorderWidth, Sides, next);
    r = next;
  }
  switch (InnerStyle) {
    case fsFlat:
      if (CutCorners)
        PaintCutCornerRing(Canvas, r, flat);
      else {
        PaintSides(Canvas, r, flat, flat, Sides, next);
        r = next;
      }
      break;
    case fsFlatBold:
      PaintSidesRepeated(Canvas, r, flat, flat, 2, Sides, next);
      r = next;
      break;
    case fsFlatRounded: {
      TRect a, ignored;
      // Same layering as for the outer frame, but what surrounds this outline is the border, so
      // the first ring takes BorderColor. The face ring is left out when transparent.
      PaintSides(Canvas, r, BorderColor, BorderColor, Sides, a);
      if (!Transparent) PaintSides(Canvas, a, FaceColor, FaceColor, Sides, ignored);
      PaintRoundedOutline(Canvas, r, flat, Sides, next);
      r = next;
      break;
    }
    case fsPopup:
      PaintSidesRepeated(Canvas, r, HighlightColor, ShadowColor, BevelWidth, Sides, next);
      r = next;
      break;
    case fsStatus:
      PaintSidesRepeated(Canvas, r, ShadowColor, HighlightColor, BevelWidth, Sides, next);
      r = next;
      break;
    default:
      PaintStyleSides(Canvas, r, InnerStyle, Sides, next);
      r = next;
      break;
  }
  Result = r;
}

void PaintDottedFocusFrame(TCanvas* Canvas, const TRect& Bounds, TRect& Result) {
  const TRect b = Bounds;
  // Sets every second pixel, beginning one past the corner. In 0,0,10,10 that is Y 1, 3, 5, 7 and
  // 9 on both vertical edges, and the same X values on both horizontal ones. The dots are plain
  // black, so painting them twice does not erase them as the XOR of DrawFocusRect would.
  for (Integer y = b.Top + 1; y < b.Bottom; y += 2) {
    Canvas->SetPixels(b.Left, y, clBlack);
    Canvas->SetPixels(b.Right - 1, y, clBlack);
  }
  for (Integer x = b.Left + 1; x < b.Right; x += 2) {
    Canvas->SetPixels(x, b.Top, clBlack);
    Canvas->SetPixels(x, b.Bottom - 1, clBlack);
  }
  Result = b;
  InflateRect(Result, -1, -1);
}

// Gives the pixels a style takes from one side in PaintControlFrame and has to stay in step with
// it. The default of 2 covers the two-ring, etched, bold and rounded styles.
Integer FrameStyleWidth(TFrameStyleEx Style, Integer BevelWidth) {
  switch (Style) {
    case fsNone: return 0;
    case fsFlat: return 1;
    case fsStatus:
    case fsPopup: return BevelWidth;
    default: return 2;
  }
}

// Has the parent paint itself into the control's DC, so that its background shows through. DC must
// have its origin at the control's top-left corner.
void PaintParentBackground(TControl* Control, HDC DC, bool InvalidateParent) {
  TWinControl* parent = Control ? Control->Parent() : nullptr;
  if (!parent) return;
  const Integer saved = SaveDC(DC);
  TPoint old;
  // Moves the origin so that parent coordinates fit: for a control at 30,20 the parent's point
  // 30,20 lands on 0,0 of the DC. The clip below is set after this and is therefore in the
  // parent's client coordinates. RestoreDC undoes both, so the old origin is not needed.
  OffsetViewportOrgEx(DC, -Control->Left(), -Control->Top(), &old);
  IntersectClipRect(DC, 0, 0, parent->ClientWidth(), parent->ClientHeight());
  parent->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), 0);
  parent->Perform(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC), kPrfClient);
  RestoreDC(DC, saved);
  // A custom control or a form repaints its own background; a plain one may
  // hold the only copy of what shows through.
  if (InvalidateParent && !dynamic_cast<TCustomControl*>(parent) && !dynamic_cast<TCustomForm*>(parent))
    parent->Invalidate();
}

namespace {
// Keyed by the bare control pointer, which is not owned. A control has to be unregistered before
// it is destroyed, or its reader stays behind and would also answer for a new control at the same
// address.
std::map<TControl*, std::function<bool()>>& TransparentReaders() {
  static std::map<TControl*, std::function<bool()>> m;
  return m;
}
}  // namespace

void RegisterFcTransparentProperty(TControl* Control, std::function<bool()> Read) {
  TransparentReaders()[Control] = std::move(Read);
}

void UnregisterFcTransparentProperty(TControl* Control) { TransparentReaders().erase(Control); }

// Repaints the direct children whose registered reader returns true at this moment. Children
// without a reader are skipped, and grandchildren are not visited.
void InvalidateTransparentChildren(TWinControl* Panel) {
  if (!Panel) return;
  auto& readers = TransparentReaders();
  for (Integer i = 0; i < Panel->ControlCount(); ++i) {
    TControl* c = Panel->Controls(i);
    auto it = readers.find(c);
    if (it != readers.end() && it->second && it->second()) c->Invalidate();
  }
}

// Builds a GDI font like Font but turned by the given angle. The caller owns the returned handle
// and has to free it with DeleteObject.
HFONT CreateRotatedFont(TFont* Font, Integer AngleDegrees) {
  LOGFONTW lf{};
  const LOGFONTW& src = Font->Data();
  lf.lfHeight = Font->Height();
  lf.lfWidth = 0;
  // GDI counts the angle in tenths of a degree, anticlockwise, so 90 becomes 900.
  lf.lfEscapement = AngleDegrees * 10;
  lf.lfOrientation = 0;
  const TFontStyles st = Font->Style();
  lf.lfWeight = st.Contains(fsBold) ? 700 : 400;
  lf.lfItalic = st.Contains(fsItalic) ? 1 : 0;
  lf.lfUnderline = st.Contains(fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = st.Contains(fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = Font->Charset();
  lf.lfOutPrecision = 0;
  lf.lfClipPrecision = 0;
  lf.lfQuality = 0;
  switch (Font->Pitch()) {
    case fpVariable: lf.lfPitchAndFamily = VARIABLE_PITCH; break;
    case fpFixed: lf.lfPitchAndFamily = FIXED_PITCH; break;
    default: lf.lfPitchAndFamily = DEFAULT_PITCH; break;
  }
  for (size_t i = 0; i < sizeof(lf.lfFaceName) / sizeof(lf.lfFaceName[0]); ++i) lf.lfFaceName[i] = src.lfFaceName[i];
  return CreateFontIndirectW(&lf);
}

WideString StripAccelerators(const WideString& Text) {
  // "&&" is one literal "&"; a lone "&" marks the next character and goes,
  // except as the last character, which always stays.
  WideString out;
  const size_t n = Text.size();
  for (size_t i = 0; i < n; ++i) {
    // The test for a following character is what keeps a final "&". As an example, "&Save &&
    // E&xit" becomes "Save & Exit", and "A&" stays as it is.
    if (Text[i] == u'&' && i + 1 < n) {
      if (Text[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += Text[i];
  }
  return out;
}

// RequiredState has the canvas select its font and brush into the handle before GDI uses it
// directly. The length of -1 makes DrawTextW stop at the first null character. With DT_CALCRECT in
// Format, Rect is changed to the measured size.
Integer DrawTextOn(TCanvas* Canvas, const WideString& Text, TRect& Rect, UINT Format) {
  Canvas->RequiredState(csHandleValid | csFontValid | csBrushValid);
  return DrawTextW(Canvas->Handle(), Text.c_str(), -1, &Rect, Format);
}

// The first single "&" decides, and later ones are not looked at. In "R&&D &Open" the pair is
// skipped, so "o" and "O" both match. Case is folded for a to z only; other letters must match
// exactly.
bool FcIsAccel(WideChar Key, const WideString& Caption) {
  auto up = [](WideChar c) { return c >= u'a' && c <= u'z' ? static_cast<WideChar>(c - u'a' + u'A') : c; };
  // Written as i + 1 < size because size() - 1 would wrap round for an empty caption. It also
  // means that a final "&" marks nothing.
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != u'&') continue;
    if (Caption[i + 1] == u'&') {
      ++i;
      continue;
    }
    return up(Caption[i + 1]) == up(Key);
  }
  return false;
}
