// Panels, radio groups, images, shapes, bevels and the timer component.
#include "platform/ui/stdctrls/extctrls.h"

#include <QTimer>

#include <algorithm>

#include "platform/ui/windows/private/native.h"

// ---------------------------------------------------------------- Frame3D

void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, Integer Width) {
  // Polyline uses whatever pen the canvas holds, so width, style and mode left from earlier
  // drawing are reset first. The pen is not put back for the caller.
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  // The far edges become the last pixels inside the rectangle during the loop and turn exclusive
  // again after it. A rectangle 0,0,10,10 with Width 2 is framed at 0..9, then at 1..8, and comes
  // back as 2,2,8,8. With Width 0 it comes back unchanged.
  --Rect.Bottom;
  --Rect.Right;
  for (Integer i = 0; i < Width; ++i) {
    TPoint Top[3] = {{Rect.Left, Rect.Bottom}, {Rect.Left, Rect.Top}, {Rect.Right, Rect.Top}};
    // A polyline leaves out its end point, so the last point lies one pixel beyond Left.
    // BottomColor thus takes the bottom left corner from the Top line, and the top right one as
    // well, since Top stops short of it.
    TPoint Bottom[3] = {{Rect.Right, Rect.Top}, {Rect.Right, Rect.Bottom}, {Rect.Left - 1, Rect.Bottom}};
    Canvas->Pen()->SetColor(TopColor);
    Canvas->Polyline(Top, 3);
    Canvas->Pen()->SetColor(BottomColor);
    Canvas->Polyline(Bottom, 3);
    InflateRect(Rect, -1, -1);
  }
  ++Rect.Bottom;
  ++Rect.Right;
}

// ---------------------------------------------------------------- TCustomPanel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  // csOpaque promises that Paint covers the whole client area, which the frames and the final
  // FillRect do together.
  FControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque,
                                csDoubleClicks, csReplicatable};
  FColor = clBtnFace;
  FParentColor = false;
  SetBounds(0, 0, 185, 41);
}

void TCustomPanel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Invalidate();
}

// The bevels take room from the child controls through AdjustClientRect, so a change must lay them
// out again as well as repaint. The other bevel setter and the two width setters do the same.
void TCustomPanel::SetBevelInner(TBevelCut Value) {
  FBevelInner = Value;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut Value) {
  FBevelOuter = Value;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(Integer Value) {
  // A bevel is hidden by setting its cut to bvNone, not by a width of 0, which is raised to 1
  // here.
  FBevelWidth = std::max(1, Value);
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderWidth(Integer Value) {
  FBorderWidth = std::max(0, Value);
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderStyle(TBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // The style takes effect only through the window styles set in CreateParams, so the window has
  // to be made again.
  RecreateWnd();
}

void TCustomPanel::CreateParams(TCreateParams& P) {
  TCustomControl::CreateParams(P);
  if (FBorderStyle == bsSingle) {
    if (FCtl3D)
      P.ExStyle |= WS_EX_CLIENTEDGE;
    else
      P.Style |= WS_BORDER;
  }
}

// Takes off what Paint draws as frames, so that aligned children stay clear of them; the two must
// change together. With a border of 3, both bevels present and a bevel width of 1, each side loses
// 3 + 1 + 1 = 5 pixels.
void TCustomPanel::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  Integer Bevel = FBorderWidth;
  if (FBevelOuter != bvNone) Bevel += FBevelWidth;
  if (FBevelInner != bvNone) Bevel += FBevelWidth;
  InflateRect(Rect, -Bevel, -Bevel);
}

void TCustomPanel::Paint() {
  TCanvas* C = Canvas();
  TRect R = ClientRect();
  auto Colors = [this](TBevelCut Cut, TColor& Top, TColor& Bottom) {
    Top = Cut == bvLowered ? clBtnShadow : clBtnHighlight;
    Bottom = Cut == bvLowered ? clBtnHighlight : clBtnShadow;
    // bvSpace keeps the bevel's width but draws it in the panel's own colour, leaving a plain gap.
    if (Cut == bvSpace) Top = Bottom = FColor;
  };
  TColor Top, Bottom;
  if (FBevelOuter != bvNone) {
    Colors(FBevelOuter, Top, Bottom);
    // Each Frame3D call shrinks R, so the order of the calls sets the nesting: outer bevel,
    // border, inner bevel, and then the fill of what is left.
    Frame3D(C, R, Top, Bottom, FBevelWidth);
  }
  Frame3D(C, R, FColor, FColor, FBorderWidth);
  if (FBevelInner != bvNone) {
    Colors(FBevelInner, Top, Bottom);
    Frame3D(C, R, Top, Bottom, FBevelWidth);
  }
  C->Brush()->SetColor(FColor);
  C->Brush()->SetStyle(bsSolid);
  C->FillRect(R);
  if (FText.empty()) return;
  C->Brush()->SetStyle(bsClear);
  C->SetFont(FFont.get());
  // DT_VCENTER works only together with DT_SINGLELINE, so a line break in the caption does not
  // start a new line.
  UINT Flags = DT_EXPANDTABS | DT_SINGLELINE | DT_VCENTER |
               (FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT);
  DrawTextW(C->Handle(), FText.c_str(), static_cast<Integer>(FText.size()), &R, Flags);
}

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(TComponent* AOwner) : TGroupBox(AOwner), FItems(std::make_unique<TStringList>()) {
  // Any change to the item list, whether through Items() or SetItems, rebuilds the buttons through
  // this handler.
  FItems->OnChange = [this](TObject*) { UpdateButtons(); };
}

// The handlers capture this, so they are taken off first: a late change of the list or click of a
// button must not reach a group that is partly destroyed.
TRadioGroup::~TRadioGroup() {
  FItems->OnChange = nullptr;
  for (TRadioButton* B : FButtons) B->OnClick = nullptr;
}

TRadioButton* TRadioGroup::Buttons(Integer Index) const {
  if (Index < 0 || Index >= ButtonCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FButtons[static_cast<size_t>(Index)];
}

// Brings the buttons in line with the items by adding or deleting at the end only and then setting
// the captions again. Existing buttons are reused by position, so the selection stays with the
// index, not the text: an item inserted before the chosen one moves the choice to another text.
void TRadioGroup::UpdateButtons() {
  // SetChecked below may fire a button's OnClick; while this flag is set, ButtonClick ignores it,
  // so a rebuild is not taken for a user's choice.
  FUpdating = true;
  while (FButtons.size() > static_cast<size_t>(FItems->Count())) {
    TRadioButton* B = FButtons.back();
    // The pointer leaves the list before the button is deleted, so that nothing run by the
    // deletion can find it there.
    FButtons.pop_back();
    delete B;
  }
  while (FButtons.size() < static_cast<size_t>(FItems->Count())) {
    auto* B = new TRadioButton(this);
    B->SetParent(this);
    B->OnClick = [this, B](TObject*) { ButtonClick(B); };
    FButtons.push_back(B);
  }
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->SetCaption(FItems->Strings(static_cast<Integer>(i)));
  // If the chosen position is gone, nothing is chosen: with index 2 of three items, removing one
  // leaves two buttons and the index becomes -1.
  if (FItemIndex >= static_cast<Integer>(FButtons.size())) FItemIndex = -1;
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->SetChecked(static_cast<Integer>(i) == FItemIndex);
  FUpdating = false;
  ArrangeButtons();
}

void TRadioGroup::ArrangeButtons() {
  // Without buttons PerCol would be 0 and the divisions below would fail.
  if (FButtons.empty()) return;
  // The text height comes from a screen DC with the group's font selected, so no window of the
  // group's own is needed. The old font goes back in before the DC is released.
  HDC DC = GetDC(nullptr);
  TEXTMETRICW Tm;
  HGDIOBJ Old = SelectObject(DC, FFont->Handle());
  GetTextMetricsW(DC, &Tm);
  SelectObject(DC, Old);
  ReleaseDC(nullptr, DC);
  Integer Count = static_cast<Integer>(FButtons.size());
  // Rounded up, and filled column by column: 5 buttons in 2 columns give (5 + 1) / 2 = 3 per
  // column, so button 3 starts the second column at row 0.
  Integer PerCol = (Count + FColumns - 1) / FColumns;
  Integer ButtonWidth = (FWidth - 10) / FColumns;
  Integer Avail = FHeight - Tm.tmHeight - 5;
  Integer ButtonHeight = Avail / PerCol;
  // One text height is kept for the group's caption, and half of the pixels left over by the
  // division go above the first row. With 50 pixels for 4 rows, each row gets 12 and the margin
  // grows by 1.
  Integer TopMargin = Tm.tmHeight + 1 + (Avail % PerCol) / 2;
  for (Integer i = 0; i < Count; ++i)
    FButtons[static_cast<size_t>(i)]->SetBounds((i / PerCol) * ButtonWidth + 8, (i % PerCol) * ButtonHeight + TopMargin,
                                                ButtonWidth, ButtonHeight);
}

void TRadioGroup::SetItemIndex(Integer Value) {
  // An index out of range is pulled to the nearest end rather than refused; -1, or any lower
  // value, clears the choice.
  Value = std::clamp(Value, -1, static_cast<Integer>(FButtons.size()) - 1);
  if (FItemIndex == Value) return;
  if (FItemIndex >= 0) FButtons[static_cast<size_t>(FItemIndex)]->SetChecked(false);
  // The new index is stored before its button is checked, so a handler run by SetChecked already
  // reads the new value.
  FItemIndex = Value;
  if (Value >= 0) FButtons[static_cast<size_t>(Value)]->SetChecked(true);
}

void TRadioGroup::SetColumns(Integer Value) {
  // At least 1, since ArrangeButtons divides by it.
  FColumns = std::clamp(Value, 1, 16);
  ArrangeButtons();
}

void TRadioGroup::ButtonClick(TRadioButton* Button) {
  // A button may also report when it loses its check; only the one that is now checked counts as a
  // choice.
  if (FUpdating || !Button->Checked()) return;
  auto It = std::find(FButtons.begin(), FButtons.end(), Button);
  if (It == FButtons.end()) return;
  FItemIndex = static_cast<Integer>(It - FButtons.begin());
  Click();
}

void TRadioGroup::WMSize(TMessage& M) {
  TGroupBox::WMSize(M);
  ArrangeButtons();
}

// ---------------------------------------------------------------- TImage

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  FControlStyle.Include(csReplicatable);
  FPicture->OnChange = [this](TObject*) { PictureChanged(); };
  SetBounds(0, 0, 105, 105);
}

TImage::~TImage() { FPicture->OnChange = nullptr; }

// Gives the bitmap inside the picture to draw on, not the control's own surface. An empty picture
// first gets a bitmap of the control's current size; later changes of the control's size do not
// resize it.
TCanvas* TImage::Canvas() {
  if (!FPicture->Graphic()) {
    TBitmap B;
    B.SetSize(FWidth, FHeight);
    FPicture->SetGraphic(&B);
  }
  auto* Bmp = dynamic_cast<TBitmap*>(FPicture->Graphic());
  if (!Bmp) throw EInvalidOperation("Can only modify an image if it contains a bitmap");
  return Bmp->Canvas();
}

void TImage::SetAutoSize(bool Value) {
  FAutoSize = Value;
  PictureChanged();
}

void TImage::SetStretch(bool Value) {
  FStretch = Value;
  Invalidate();
}

void TImage::SetCenter(bool Value) {
  FCenter = Value;
  Invalidate();
}

void TImage::SetProportional(bool Value) {
  FProportional = Value;
  Invalidate();
}

void TImage::SetTransparent(bool Value) {
  FTransparent = Value;
  PictureChanged();
}

// Runs on every change of the picture and also serves SetAutoSize and SetTransparent. The
// control's transparency is passed on here, so a newly assigned graphic takes it over too.
void TImage::PictureChanged() {
  TGraphic* G = FPicture->Graphic();
  if (G) {
    // The display shows every colour, so a new palette needs no realising:
    // the repaint below takes it up.
    if (G->PaletteModified()) G->SetPaletteModified(false);
    G->SetTransparent(FTransparent);
    // An empty graphic leaves the control's size alone, so it does not collapse to nothing.
    if (FAutoSize && G->Width() > 0 && G->Height() > 0) SetBounds(FLeft, FTop, G->Width(), G->Height());
  }
  if (!FDrawing) Invalidate();
}

// Stretch alone fills the control; with Proportional the picture keeps its shape and is fitted
// inside. Proportional alone only shrinks a picture that is too large and never enlarges one.
TRect TImage::DestRect() const {
  TGraphic* G = FPicture->Graphic();
  Integer W = G ? G->Width() : 0, H = G ? G->Height() : 0;
  Integer CW = FWidth, CH = FHeight;
  if (FStretch || (FProportional && (W > CW || H > CH))) {
    if (FProportional && W > 0 && H > 0) {
      double XY = static_cast<double>(W) / H;
      // Tests whether the full control width leaves a height that fits. A 200 by 100 picture in a
      // 100 by 100 control has XY = 2 and 100 / 2 = 50 fits, giving 100 by 50. A 100 by 200 one
      // would need 200, so the height rules and gives 50 by 100.
      if (CW / XY <= CH) {
        W = CW;
        H = static_cast<Integer>(Trunc(CW / XY));
      } else {
        H = CH;
        W = static_cast<Integer>(Trunc(CH * XY));
      }
    } else {
      W = CW;
      H = CH;
    }
  }
  TRect R(0, 0, W, H);
  // The offset is negative for a picture larger than the control, which then shows its middle
  // part.
  if (FCenter) OffsetRect(R, (CW - W) / 2, (CH - H) / 2);
  return R;
}

void TImage::Paint() {
  TGraphic* G = FPicture->Graphic();
  if (!G || G->Empty()) return;
  // Drawing can make the picture report a change. The flag keeps PictureChanged from asking for
  // another repaint, which could go on without end. It is cleared on an exception too, or later
  // changes would no longer repaint.
  FDrawing = true;
  try {
    // The base class is named because TImage's own Canvas returns the picture's bitmap.
    TGraphicControl::Canvas()->StretchDraw(DestRect(), G);
  } catch (...) {
    FDrawing = false;
    throw;
  }
  FDrawing = false;
}

// ---------------------------------------------------------------- TShape

TShape::TShape(TComponent* AOwner)
    : TGraphicControl(AOwner), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  FControlStyle.Include(csReplicatable);
  FPen->OnChange = [this](TObject*) { Invalidate(); };
  FBrush->OnChange = [this](TObject*) { Invalidate(); };
  SetBounds(0, 0, 65, 65);
}

TShape::~TShape() {
  FPen->OnChange = nullptr;
  FBrush->OnChange = nullptr;
}

void TShape::SetShape(TShapeType Value) {
  if (FShape == Value) return;
  FShape = Value;
  Invalidate();
}

void TShape::Paint() {
  TCanvas* C = Canvas();
  C->SetPen(FPen.get());
  C->SetBrush(FBrush.get());
  Integer PW = FPen->Width();
  // A wide pen draws on both sides of its line, so the outline moves in by half its width. With a
  // pen of 3 in a width of 65, X is 1 and W is 63; the right line runs at pixel 63 and covers 62
  // to 64, the last pixel inside.
  Integer X = PW / 2, Y = X;
  Integer W = FWidth - PW + 1, H = FHeight - PW + 1;
  // A pen of width 0 still draws one pixel, so this gives the same box as width 1.
  if (PW == 0) {
    --W;
    --H;
  }
  Integer S = std::min(W, H);
  if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    // The square shapes use the shorter side and are centred along the longer one: a box of 100 by
    // 60 gives S = 60 and moves X by 20.
    X += (W - S) / 2;
    Y += (H - S) / 2;
    W = H = S;
  }
  switch (FShape) {
    case stRectangle:
    case stSquare: C->Rectangle(X, Y, X + W, Y + H); break;
    case stRoundRect:
    case stRoundSquare: C->RoundRect(X, Y, X + W, Y + H, S / 4, S / 4); break;
    case stCircle:
    case stEllipse: C->Ellipse(X, Y, X + W, Y + H); break;
  }
}

// ---------------------------------------------------------------- TBevel

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FControlStyle.Include(csReplicatable);
  SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape Value) {
  FShape = Value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle Value) {
  FStyle = Value;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas* C = Canvas();
  C->Pen()->SetWidth(1);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetMode(pmCopy);
  TColor Color1 = clBtnHighlight, Color2 = clBtnShadow;
  if (FStyle == bsLowered) std::swap(Color1, Color2);
  // Takes inclusive far edges, which is why callers pass FWidth - 1. The colours are captured by
  // reference, so bsFrame can change them between two calls.
  auto BevelRect = [&](const TRect& R) {
    TPoint A[3] = {{R.Left, R.Bottom}, {R.Left, R.Top}, {R.Right, R.Top}};
    TPoint B[3] = {{R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}};
    C->Pen()->SetColor(Color1);
    C->Polyline(A, 3);
    C->Pen()->SetColor(Color2);
    C->Polyline(B, 3);
  };
  auto BevelLine = [&](TColor Color, Integer X1, Integer Y1, Integer X2, Integer Y2) {
    C->Pen()->SetColor(Color);
    C->MoveTo(X1, Y1);
    C->LineTo(X2, Y2);
  };
  switch (FShape) {
    case bsBox: BevelRect(TRect(0, 0, FWidth - 1, FHeight - 1)); break;
    case bsFrame: {
      TColor Temp = Color1;
      // A frame is two one-colour rectangles, the second one pixel up and left of the first and
      // drawn over it. When lowered, a highlight rectangle lies under a shadow one, which looks
      // like a groove; raised swaps the two.
      Color1 = Color2;
      BevelRect(TRect(1, 1, FWidth - 1, FHeight - 1));
      Color2 = Temp;
      Color1 = Temp;
      BevelRect(TRect(0, 0, FWidth - 2, FHeight - 2));
      break;
    }
    case bsTopLine:
      // LineTo leaves out its end point, so ending at FWidth still draws the last pixel, FWidth -
      // 1.
      BevelLine(Color1, 0, 0, FWidth, 0);
      BevelLine(Color2, 0, 1, FWidth, 1);
      break;
    case bsBottomLine:
      BevelLine(Color1, 0, FHeight - 2, FWidth, FHeight - 2);
      BevelLine(Color2, 0, FHeight - 1, FWidth, FHeight - 1);
      break;
    case bsLeftLine:
      BevelLine(Color1, 0, 0, 0, FHeight);
      BevelLine(Color2, 1, 0, 1, FHeight);
      break;
    case bsRightLine:
      BevelLine(Color1, FWidth - 2, 0, FWidth - 2, FHeight);
      BevelLine(Color2, FWidth - 1, 0, FWidth - 1, FHeight);
      break;
    case bsSpacer: break;
  }
}

// ---------------------------------------------------------------- TTimer

struct TTimer::TImpl {
  std::unique_ptr<QTimer> Timer;
  // A handler may free its own timer: the Qt timer then goes later.
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
  bool Firing = false;
};

// The fields start as enabled with 1000 ms, so a new timer already runs without any setter being
// called.
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<TImpl>()) { UpdateTimer(); }

TTimer::~TTimer() {
  *FImpl->Alive = false;
  if (!FImpl->Timer) return;
  FImpl->Timer->stop();
  // During a handler the Qt timer is still emitting its signal and holds the running lambda, so
  // deleting it now would pull both away. Ownership is given up and Qt deletes it once control is
  // back in the event loop.
  if (FImpl->Firing) FImpl->Timer.release()->deleteLater();
}

void TTimer::SetEnabled(bool Value) {
  // Setting the same value again returns early and does not restart the running period;
  // SetInterval behaves alike.
  if (FEnabled == Value) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(Cardinal Value) {
  if (FInterval == Value) return;
  FInterval = Value;
  UpdateTimer();
}

// Brings the Qt timer in line with FEnabled and FInterval. It is made on first need and afterwards
// only stopped or started; starting one that runs begins a full new interval.
void TTimer::UpdateTimer() {
  if (!FEnabled || FInterval == 0) {
    if (FImpl->Timer) FImpl->Timer->stop();
    return;
  }
  if (!FImpl->Timer) {
    gtui::InitWindowing();
    FImpl->Timer = std::make_unique<QTimer>();
    std::shared_ptr<bool> Alive = FImpl->Alive;
    // The lambda holds its own share of Alive, because FImpl is gone if the handler frees this
    // object. After Timer() returns or throws, no member may be touched before *Alive is checked.
    QObject::connect(FImpl->Timer.get(), &QTimer::timeout, FImpl->Timer.get(), [this, Alive] {
      gtui::Guarded([this, &Alive] {
        FImpl->Firing = true;
        try {
          Timer();
        } catch (...) {
          if (*Alive) FImpl->Firing = false;
          throw;
        }
        if (*Alive) FImpl->Firing = false;
      });
    });
  }
  // QTimer takes a signed int, so a longer interval is capped: 3000000000 becomes 2147483647 ms.
  FImpl->Timer->start(static_cast<int>(std::min<Cardinal>(FInterval, 0x7FFFFFFF)));
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}
