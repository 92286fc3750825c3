// Text objects: the property string codec, rendering a string into its
// layer, adding objects, the view's layer events and the properties window's
// fill and change handler.
#include "app/main/textlayers.h"

#include <algorithm>
#include <vector>

#include "app/dialogs/frmtext.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "controls/toolbar/tbtoolbar.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/menus/menus.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

const WideString CommaEscape = u"=&#130;";
// Key colours: the background (made transparent) and the text drawn for a
// gradient fill (replaced by the gradient).
constexpr TColor BackgroundKey = 0x828181;
constexpr TColor GradientKey = 0x838181;

WideString ReplaceAll(WideString S, const WideString& From, const WideString& To) {
  for (size_t P = S.find(From); P != WideString::npos; P = S.find(From, P + To.size())) S.replace(P, From.size(), To);
  return S;
}

bool StartsWith(const WideString& S, const WideString& Prefix) { return S.compare(0, Prefix.size(), Prefix) == 0; }

TRGB Triple(TColor C) { return TRGB{Byte(C >> 16), Byte(C >> 8), Byte(C)}; }
bool SameTriple(const TRGB& A, const TRGB& B) { return A.r == B.r && A.g == B.g && A.b == B.b; }

// An edit's number, or Fallback when it holds none.
Integer NumberOr(TEdit* E, Integer Fallback) {
  Integer V = 0;
  return TryStrToInt(E->Text(), V) ? V : Fallback;
}

// Every value of a text object's string, for a rewrite in the standard order.
struct TTextProps {
  Integer X, Y, W, H, Transp;
  WideString FName;
  Integer FSize;
  TColor FColor;
  Integer FBold, FItalic, FUnderline, FStrikeout;
  TColor BorderColor;
  Integer BorderW, AutoSize, Fill;
  TColor GradColor1, GradColor2;
  Integer Angle, Antialiasing, Visible, Spacing;
  WideString Txt;  // escaped

  explicit TTextProps(const WideString& S)
      : X(DecodeInt(S, u"X")), Y(DecodeInt(S, u"Y")), W(DecodeInt(S, u"W")), H(DecodeInt(S, u"H")),
        Transp(DecodeInt(S, u"Transp")), FName(DecodeStr(S, u"FName")), FSize(DecodeInt(S, u"FSize")),
        FColor(TColor(DecodeInt(S, u"FColor"))), FBold(DecodeInt(S, u"FBold")), FItalic(DecodeInt(S, u"FItalic")),
        FUnderline(DecodeInt(S, u"FUnderline")), FStrikeout(DecodeInt(S, u"FStrikeout")),
        BorderColor(TColor(DecodeInt(S, u"BorderColor"))), BorderW(DecodeInt(S, u"BorderW")),
        AutoSize(DecodeInt(S, u"AutoSize")), Fill(DecodeInt(S, u"Fill")),
        GradColor1(TColor(DecodeInt(S, u"GradColor1"))), GradColor2(TColor(DecodeInt(S, u"GradColor2"))),
        Angle(DecodeInt(S, u"Angle")), Antialiasing(DecodeInt(S, u"Antialiasing")), Visible(DecodeInt(S, u"Visible")),
        Spacing(DecodeInt(S, u"Spacing")), Txt(DecodeStr(S, u"Txt")) {}

  WideString Str() const {
    auto N = [](int64_t V) { return IntToStr(V); };
    return u"Text,X=" + N(X) + u",Y=" + N(Y) + u",W=" + N(W) + u",H=" + N(H) + u",Transp=" + N(Transp) +
           u",FName=" + FName + u",FSize=" + N(FSize) + u",FColor=" + N(Integer(FColor)) + u",FBold=" + N(FBold) +
           u",FItalic=" + N(FItalic) + u",FUnderline=" + N(FUnderline) + u",FStrikeout=" + N(FStrikeout) +
           u",BorderColor=" + N(Integer(BorderColor)) + u",BorderW=" + N(BorderW) + u",AutoSize=" + N(AutoSize) +
           u",Fill=" + N(Fill) + u",GradColor1=" + N(Integer(GradColor1)) + u",GradColor2=" + N(Integer(GradColor2)) +
           u",Angle=" + N(Angle) + u",Antialiasing=" + N(Antialiasing) + u",Visible=" + N(Visible) +
           u",Spacing=" + N(Spacing) + u",Txt=" + Txt;
  }
};

// The font a text object is drawn with, at Scale times its size, without
// smoothing so that the key colours stay exact.
void SetTextFont(TCanvas* C, const WideString& Name, Integer Size, const WideString& S) {
  TFont* F = C->Font();
  F->SetName(Name);
  F->SetSize(Size);
  TFontStyles Style;
  if (DecodeInt(S, u"FBold") == 1) Style.Include(fsBold);
  if (DecodeInt(S, u"FItalic") == 1) Style.Include(fsItalic);
  if (DecodeInt(S, u"FUnderline") == 1) Style.Include(fsUnderline);
  if (DecodeInt(S, u"FStrikeout") == 1) Style.Include(fsStrikeOut);
  F->SetStyle(Style);
  F->SetQuality(fqNonAntialiased);
}

}  // namespace

// ---- the codec

Integer DecodeInt(const WideString& S, const WideString& Key) {
  const size_t P = S.find(Key + u"=");
  if (P == WideString::npos) return 0;
  WideString V = S.substr(P + Key.size() + 1, 8);
  if (const size_t Comma = V.find(u','); Comma != WideString::npos) V.resize(Comma);
  Integer Value = 0;
  return TryStrToInt(V, Value) ? Value : 0;
}

WideString DecodeStr(const WideString& S, const WideString& Key) {
  if (Key.empty()) {
    const size_t Comma = S.find(u',');
    return Comma == WideString::npos ? WideString() : S.substr(0, Comma);
  }
  const size_t P = S.find(Key + u"=");
  if (P == WideString::npos) return {};
  const size_t Start = P + Key.size() + 1;
  if (Key == u"Txt") return S.substr(Start);
  const size_t Comma = S.find(u',', Start);
  return S.substr(Start, Comma == WideString::npos ? WideString::npos : Comma - Start);
}

WideString ReplaceValue(const WideString& S, const WideString& Key, const WideString& Value) {
  const size_t P = S.find(Key);
  if (P == WideString::npos) {
    // The program's own strings always hold the key; a foreign one gets it
    // where the standard order would keep it, before the text.
    const size_t T = S.find(u",Txt=");
    if (T == WideString::npos) return S + u"," + Key + Value;
    return S.substr(0, T) + u"," + Key + Value + S.substr(T);
  }
  const size_t Comma = S.find(u',', P);
  return S.substr(0, P) + Key + Value + (Comma == WideString::npos ? WideString() : S.substr(Comma));
}

WideString EscapeTextValue(const WideString& Text) { return ReplaceAll(Text, u",", CommaEscape); }
WideString UnescapeTextValue(const WideString& Text) { return ReplaceAll(Text, CommaEscape, u","); }

WideString DefaultTextString(Integer X, Integer Y) {
  return u"Text,X=" + IntToStr(X) + u",Y=" + IntToStr(Y) +
         u",W=100,H=50,Transp=255,FName=Arial,FSize=36,FColor=" + IntToStr(0) +
         u",FBold=0,FItalic=0,FUnderline=0,FStrikeout=0,BorderColor=" + IntToStr(8930304) +
         u",BorderW=2,AutoSize=1,Fill=1,GradColor1=" + IntToStr(16777215) + u",GradColor2=" + IntToStr(16746496) +
         u",Angle=0,Antialiasing=1,Visible=1,Spacing=1,Txt=-Text-";
}

WideString LayerKind(const WideString& S) {
  static const char16_t* const Kinds[] = {u"Ellipse", u"Rounded Rectangle", u"Polygon", u"Text",
                                          u"Rectangle", u"Picture", u"Border", u"Main Background"};
  WideString Kind;
  for (const char16_t* K : Kinds)
    if (StartsWith(S, K)) Kind = K;
  return Kind;
}

bool IsArabic(const WideString& Text) {
  return std::any_of(Text.begin(), Text.end(), [](char16_t C) { return C >= 0x0600 && C <= 0x07FF; });
}

bool IsHerbew(const WideString& Text) {
  return std::any_of(Text.begin(), Text.end(), [](char16_t C) {
    return (C >= 0x0590 && C <= 0x05FF) || (C >= 0x0800 && C <= 0x083F) || (C >= 0xFB1D && C <= 0xFB40);
  });
}

// ---- the gradient

void DrawGradient(TIEBitmap* Bitmap, Integer Width, Integer Height, TColor Color1, TColor Color2, Integer Kind) {
  if (Kind < 1 || Kind > 4 || Width <= 0 || Height <= 0) return;
  Width = std::min(Width, Bitmap->Width());
  Height = std::min(Height, Bitmap->Height());
  const bool Rows = Kind == 1 || Kind == 3;
  const Integer Length = Rows ? Height : Width;
  const float N = Kind <= 2 ? float(Length) : float(Length) / 2.0f;
  const Integer C1[3] = {Integer(Color1 & 0xFF), Integer((Color1 >> 8) & 0xFF), Integer((Color1 >> 16) & 0xFF)};
  const Integer C2[3] = {Integer(Color2 & 0xFF), Integer((Color2 >> 8) & 0xFF), Integer((Color2 >> 16) & 0xFF)};
  float Step[3];
  for (int K = 0; K < 3; ++K) Step[K] = N != 0 ? float(double(C2[K] - C1[K]) / double(N)) : 0.0f;
  auto LineColor = [&](Integer I) {
    Byte V[3];
    for (int K = 0; K < 3; ++K) V[K] = Byte(Round(double(I) * double(Step[K]) + C1[K]) & 0xFF);
    return TRGB{V[2], V[1], V[0]};
  };
  // A line at index Line (a row or a column); lines outside the picture, as
  // the far edge of the two-sided kinds, are clipped.
  auto Line = [&](Integer Index, const TRGB& C) {
    if (Index < 0 || Index >= Length) return;
    if (Rows) {
      auto* Row = static_cast<TRGB*>(Bitmap->GetScanline(Index));
      std::fill(Row, Row + Width, C);
    } else {
      for (Integer Y = 0; Y < Height; ++Y) static_cast<TRGB*>(Bitmap->GetScanline(Y))[Index] = C;
    }
  };
  if (Kind <= 2) {
    for (Integer I = 0; I < Length; ++I) Line(I, LineColor(I));
  } else {
    for (Integer I = 0; I <= Length / 2; ++I) {
      const TRGB C = LineColor(I);
      Line(I, C);
      Line(Length - I, C);
    }
  }
}

// ---- the main window's text objects

namespace {

// Whether the key goes to an edit box of a window other than the main window
// (the layer properties window's text and numbers) and is one the box edits
// with: the cursor keys, Backspace, Delete, Insert, and Ctrl with A, C, V, X,
// Y or Z. Such a key is no command of the main window, whose menu has Home,
// End, Page Up and Page Down for the folder's pictures and Ctrl+A for the
// picture's selection.
bool EditingKeyOfAnotherWindow(TCustomForm* Main, const TMessage& M) {
  auto* Edit = dynamic_cast<TCustomEdit*>(FindControl(GetFocus()));
  if (!Edit || GetParentForm(Edit) == Main) return false;
  const TShortCut Key = ShortCutFromMessage(M);
  const Word VK = Key & 0xFF;
  const TShortCut Mods = Key & ~TShortCut(0xFF);
  if (Mods & scAlt) return false;
  if (Mods == scCtrl && (VK == 'A' || VK == 'C' || VK == 'V' || VK == 'X' || VK == 'Y' || VK == 'Z')) return true;
  switch (VK) {
    case VK_HOME:
    case VK_END:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_BACK:
    case VK_DELETE:
    case VK_INSERT: return true;
    default: return false;
  }
}

}  // namespace

TTextObjects::TTextObjects(TfrmMain* Owner) : TComponent(Owner), FMain(Owner) {
  SetName(u"TextObjects");
  // Left without its key, the menu finds no command and the box edits.
  if (FMain->MenuToolBar)
    FMain->MenuToolBar->OnShortCut = [Main = FMain](TMessage& M, bool&) {
      if (EditingKeyOfAnotherWindow(Main, M)) M.WParam = 0;
    };
  FMain->TextLayer = [this] { TextLayer(); };
  FMain->CloseTextLayerWindow = [this] { CloseWindow(); };
  if (TTBCustomItem* M = FMain->Item("mnuText"))
    M->OnClick = [this](TObject*) { FMain->btnRectClick(FMain->Item("btnText")); };
}

// The main window owns this and outlives it: its hooks go with it.
TTextObjects::~TTextObjects() = default;

void TTextObjects::CloseWindow() {
  if (frmText) frmText->Close();
}

void TTextObjects::TextLayer() {
  TfrmChild* C = FMain->ActiveChild();
  if (!C) return;
  C->SetTag(0);
  if (TTBCustomItem* Z = FMain->Item("mnuZ100"); Z && Z->Enabled()) Z->Click();
  btnLayerClick(FMain->Item("btnText"));
}

void TTextObjects::btnLayerClick(TObject* Item) {
  TfrmChild* C = FMain->ActiveChild();
  if (!C) return;
  C->Changed(true);
  TZiduzUvView* V = C->IE1;
  const Integer N = V->AddLayer();
  if (Item && Item == FMain->Item("btnText")) {
    TIELayer* L = V->Layers(N);
    const WideString Below = V->Layers(N - 1)->WideName;
    if (StartsWith(Below, u"Text")) {
      L->Width = DecodeInt(Below, u"W");
      L->Height = DecodeInt(Below, u"H");
      WideString S = ReplaceValue(Below, u"X=", IntToStr(V->ViewX()));
      L->WideName = ReplaceValue(S, u"Y=", IntToStr(V->ViewY()));
    } else {
      TBitmap Measure;
      Measure.SetSize(1, 1);
      Measure.Canvas()->Font()->SetSize(288);
      const TSize Ext = Measure.Canvas()->TextExtent(u"Text");
      L->Width = Ext.cx / 8;
      L->Height = Ext.cy / 8;
      L->WideName = DefaultTextString(V->ViewX(), V->ViewY());
    }
  }
  RepaintLayer(V, N);
  ShowProperties();
  if (frmText) frmText->btnCompose->SetEnabled(true);
}

void TTextObjects::IE1LayerNotify(TObject*, Integer Layer, TIELayerEvent Event) {
  TfrmChild* C = FMain->ActiveChild();
  if (!C || Layer < 0 || Layer >= C->IE1->LayersCount()) return;
  TIELayer* L = C->IE1->Layers(Layer);
  const bool Text = StartsWith(L->WideName, u"Text");
  auto Write = [this](TEdit* TfrmText::*Edit, Integer Value) {
    if (frmText) (frmText->*Edit)->SetText(IntToStr(Value));
  };
  switch (Event) {
    case ielResizing:
      if (!Text) break;
      ResizeFinished = false;
      Write(&TfrmText::E_Left2, L->PosX);
      Write(&TfrmText::E_Top2, L->PosY);
      Write(&TfrmText::E_Width2, L->GetWidth());
      Write(&TfrmText::E_Height2, L->GetHeight());
      break;
    case ielResized:
      ResizeFinished = true;
      if (Text) {
        Write(&TfrmText::E_Left2, L->PosX);
        Write(&TfrmText::E_Top2, L->PosY);
        Write(&TfrmText::E_Height2, L->GetHeight());
        Write(&TfrmText::E_Width2, L->GetWidth());
        // The size written while dragging was not rendered; an edit that
        // already shows the final size does not report a change.
        RepaintLayer(C->IE1, Layer);
      }
      ShowProperties();
      break;
    case ielMoving:
      if (!Text) break;
      Write(&TfrmText::E_Left2, L->PosX);
      Write(&TfrmText::E_Top2, L->PosY);
      break;
    case ielSelected:
      if (Text) ShowProperties();
      if (C->IE1->LayersCount() > 1) FMain->ActiveWinChanged(FMain);
      break;
    default:
      break;
  }
}

// ---- rendering

void TTextObjects::RepaintLayer(TZiduzUvView* View, Integer Index) {
  if (!View || (View->Tag() == 0 && !FMain->ActiveChild())) return;
  if (Index < 0 || Index >= View->LayersCount()) return;
  Render(View, Index);
}

void TTextObjects::Render(TZiduzUvView* View, Integer Index) {
  TIELayer* L = View->Layers(Index);
  const WideString S = L->WideName;
  if (!StartsWith(S, u"Text")) return;
  ++RenderCount;
  L->PosX = DecodeInt(S, u"X");
  L->PosY = DecodeInt(S, u"Y");
  // The text is drawn Scale times larger than shown; the view's reduction
  // smooths it.
  Integer Scale = DecodeInt(S, u"AutoSize") == 1 ? 4 : 8;
  if (DecodeInt(S, u"Antialiasing") == 0) Scale = 1;
  const bool Visible = DecodeInt(S, u"Visible") == 1;
  if (!Visible) Scale = 1;
  L->Transparency = Visible ? std::clamp(DecodeInt(S, u"Transp"), 0, 255) : 0;
  WideString T = UnescapeTextValue(DecodeStr(S, u"Txt"));
  if (T.empty()) T = u" ";
  const bool RightToLeft = IsArabic(T) || IsHerbew(T);
  // Characters as the user sees them: surrogate pairs and combining
  // sequences are never split.
  const std::vector<WideString> Chars = GtGraphemeClusters(T);
  const auto Count = static_cast<Integer>(Chars.size());
  // A size of 0 (or a missing key) would give a text without height.
  const Integer FontSize = std::clamp(DecodeInt(S, u"Size"), 1, 150);
  const Integer B = std::min(DecodeInt(S, u"BorderW"), 50);
  const Integer P = std::clamp(DecodeInt(S, u"Spacing"), -10, 200);
  const WideString FName = DecodeStr(S, u"FName");

  // The layer's size at the drawing scale; a scale whose scratch picture
  // would pass the budget is lowered.
  TIEBitmap Text;
  Text.Allocate(1, 1, ie24RGB);
  TCanvas* Cv = Text.GetCanvas();
  Integer LW = 1, LH = 1;
  for (;;) {
    SetTextFont(Cv, FName, FontSize * Scale, S);
    const int64_t TW = Cv->TextWidth(T + u"|");
    LW = Integer(std::clamp<int64_t>((TW + int64_t(Scale) * (B + int64_t(Count) * P)) / Scale, 1, INT32_MAX));
    LH = std::max(1, Cv->TextHeight(T) / Scale);
    if (Scale == 1 || int64_t(LW) * Scale * LH * Scale <= TextScratchPixelBudget) break;
    --Scale;
  }
  const Integer SW = LW * Scale, SH = LH * Scale;
  // Too large to draw, or no memory for it: the layer stays as it was,
  // rather than being drawn on a picture that does not exist.
  auto Had = [SW, SH](TIEBitmap& B) { return B.Allocate(SW, SH, ie24RGB) && B.Width() == SW && B.Height() == SH; };
  if (int64_t(SW) * SH > TextScratchPixelLimit || !Had(Text)) return;
  Cv = Text.GetCanvas();
  SetTextFont(Cv, FName, FontSize * Scale, S);
  Cv->Brush()->SetStyle(bsSolid);
  Cv->Brush()->SetColor(BackgroundKey);
  Cv->FillRect(TRect{0, 0, SW, SH});
  Cv->Brush()->SetStyle(bsClear);

  // Where each character starts: the width of the characters before it.
  std::vector<Integer> Starts(size_t(Count), 0);
  for (Integer I = 1; I < Count; ++I) Starts[size_t(I)] = Starts[size_t(I) - 1] + Cv->TextWidth(Chars[size_t(I) - 1]);
  auto DrawText = [&](Integer Dx, Integer Dy) {
    if (RightToLeft) {
      Cv->TextOut(Dx, Dy, T);
      return;
    }
    for (Integer I = 0; I < Count; ++I) Cv->TextOut(Starts[size_t(I)] + Dx + I * P * Scale, Dy, Chars[size_t(I)]);
  };
  // The border strokes trail up and to the right (straight up for a
  // right-to-left text); a border of 0 still draws once.
  Cv->Font()->SetColor(TColor(DecodeInt(S, u"BorderColor")));
  for (Integer K = 0; K <= B * Scale; ++K) DrawText(RightToLeft ? 0 : K, -K);
  const Integer Fill = DecodeInt(S, u"Fill");
  if (Fill == 0) Cv->Font()->SetColor(TColor(DecodeInt(S, u"FColor")));
  else if (Fill >= 1 && Fill <= 4) Cv->Font()->SetColor(GradientKey);
  DrawText(0, 0);

  if (Fill >= 1 && Fill <= 4) {
    TIEBitmap Gradient;
    if (!Had(Gradient)) return;
    DrawGradient(&Gradient, SW, SH, TColor(DecodeInt(S, u"GradColor1")), TColor(DecodeInt(S, u"GradColor2")), Fill);
    const TRGB Key = Triple(GradientKey);
    for (Integer Y = 0; Y < SH; ++Y) {
      auto* Row = static_cast<TRGB*>(Text.GetScanline(Y));
      const auto* G = static_cast<const TRGB*>(Gradient.GetScanline(Y));
      for (Integer X = 0; X < SW; ++X)
        if (SameTriple(Row[X], Key)) Row[X] = G[X];
    }
  }
  // The background becomes transparent.
  TIEBitmap* Alpha = Text.GetAlphaChannel();
  if (!Alpha || Alpha->Width() != SW || Alpha->Height() != SH) return;
  const TRGB Back = Triple(BackgroundKey);
  bool Full = true;
  for (Integer Y = 0; Y < SH; ++Y) {
    const auto* Row = static_cast<const TRGB*>(Text.GetScanline(Y));
    auto* A = static_cast<Byte*>(Alpha->GetScanline(Y));
    for (Integer X = 0; X < SW; ++X) {
      A[X] = SameTriple(Row[X], Back) ? 0 : 255;
      Full = Full && A[X] == 255;
    }
  }
  // The view draws an alpha channel only when it says it is not all opaque.
  Alpha->SetFull(Full);

  L->Width = LW;
  L->Height = LH;
  if (DecodeInt(S, u"AutoSize") != 1) {
    const Integer W = DecodeInt(S, u"W"), H = DecodeInt(S, u"H");
    if (W > 0 && H > 0) {
      L->Width = W;
      L->Height = H;
    }
  }
  L->Bitmap->Assign(&Text);
  L->SetRotate(DecodeInt(S, u"Angle"));
  View->Update();
}

// ---- the properties window

void TTextObjects::ShowProperties() {
  TfrmChild* C = FMain->ActiveChild();
  if (!C) return;
  TZiduzUvView* V = C->IE1;
  const Integer N = V->CurrentLayer();
  if (N < 0 || N >= V->LayersCount()) return;
  V->SetMouseInteract(TIEMouseInteract{miMoveLayers, miResizeLayers});
  TIELayer* L = V->Layers(N);
  const WideString S = L->WideName;
  if (!frmText) {
    frmText = new TfrmText(FMain);
    frmText->OnPropertiesChanged = [this](TObject* Sender) { PropertiesChanged(Sender); };
    frmText->OnAdd = [this] { btnLayerClick(FMain->Item("btnText")); };
    frmText->OnCompose = [this] {
      if (TfrmChild* D = FMain->ActiveChild()) FMain->FlattenDocument(D, true);
    };
    FMain->TextLayerWindowExists = true;
  }
  TfrmText* F = frmText;
  F->Show();
  if (LayerKind(S) != u"Text") return;

  // Every control written below fires the change handler; the re-renders it
  // asks for are made once, at the end.
  FFilling = true;
  FRenderPending = false;
  try {
    F->E_Width2->SetEnabled(true);
    F->E_Height2->SetEnabled(true);
    F->SetTag(N);
    // The position may lie anywhere on the picture and beyond its edges by
    // the object's size; the edits show the layer's own place.
    const Integer PW = V->Layers(0)->Bitmap ? V->Layers(0)->Bitmap->Width() : 0;
    const Integer PH = V->Layers(0)->Bitmap ? V->Layers(0)->Bitmap->Height() : 0;
    F->UD_Left2->SetMin(std::min(-500, -L->GetWidth()));
    F->UD_Left2->SetMax(std::max(10000, PW));
    F->UD_Top2->SetMin(std::min(-500, -L->GetHeight()));
    F->UD_Top2->SetMax(std::max(10000, PH));
    F->UD_Left2->SetPosition(L->PosX);
    F->E_Left2->SetText(IntToStr(L->PosX));
    F->UD_Top2->SetPosition(L->PosY);
    F->E_Top2->SetText(IntToStr(L->PosY));
    F->UD_Width2->SetPosition(L->GetWidth());
    F->E_Width2->SetText(IntToStr(F->UD_Width2->Position()));
    F->UD_Height2->SetPosition(L->GetHeight());
    F->E_Height2->SetText(IntToStr(F->UD_Height2->Position()));
    // The values are read from the string as it stands now: each write above
    // rewrote it.
    auto Cur = [L](const WideString& Key) { return DecodeInt(L->WideName, Key); };
    F->UD_Transp2->SetPosition(Cur(u"Transp"));
    F->E_Transp2->SetText(IntToStr(F->UD_Transp2->Position()));
    F->UD_BorderW2->SetPosition(Cur(u"BorderW"));
    F->E_BorderW2->SetText(IntToStr(F->UD_BorderW2->Position()));
    F->UD_FSize2->SetPosition(Cur(u"FSize"));
    F->E_FSize2->SetText(IntToStr(F->UD_FSize2->Position()));
    F->CB_Fill2->SetItemIndex(Cur(u"Fill"));
    F->UD_Angle2->SetPosition(Cur(u"Angle"));
    F->E_Angle2->SetText(IntToStr(F->UD_Angle2->Position()));
    F->UD_Spacing2->SetPosition(Cur(u"Spacing"));
    F->E_Spacing2->SetText(IntToStr(F->UD_Spacing2->Position()));
    const TTextProps Props(L->WideName);
    if (Props.Visible == 1) {
      F->BTN_BorderCol2->SetColor(Props.BorderColor);
      F->BTN_FColor2->SetColor(Props.FColor);
      F->BTN_StartCol2->SetColor(Props.GradColor1);
      F->BTN_EndCol2->SetColor(Props.GradColor2);
      F->CHB_Visible2->SetChecked(true);
      F->EnableControls(true, nullptr);
      const bool Auto = DecodeInt(L->WideName, u"AutoSize") == 1;
      F->CHB_AutoSize2->SetChecked(Auto);
      F->UD_Width2->SetEnabled(!Auto);
      F->UD_Height2->SetEnabled(!Auto);
      F->E_Width2->SetColor(Auto ? clBtnFace : clWindow);
      F->E_Height2->SetColor(Auto ? clBtnFace : clWindow);
      if (Auto) V->SetMouseInteract(TIEMouseInteract{miMoveLayers});
    } else {
      for (TFcPanel* B : {F->BTN_BorderCol2, F->BTN_FColor2, F->BTN_StartCol2, F->BTN_EndCol2}) B->SetColor(clBtnFace);
      F->CHB_Visible2->SetChecked(false);
      F->EnableControls(false, F->CHB_Visible2);
      if (DecodeInt(L->WideName, u"AutoSize") == 1) V->SetMouseInteract(TIEMouseInteract{miMoveLayers});
    }
    F->CHB_Antialiasing2->SetChecked(DecodeInt(L->WideName, u"Antialiasing") == 1);
    F->E_Text2->SetText(UnescapeTextValue(DecodeStr(L->WideName, u"Txt")));
    TFont* Font = F->FontDlg->Font();
    const TTextProps Now(L->WideName);
    Font->SetColor(Now.FColor);
    Font->SetName(Now.FName);
    TFontStyles Style;
    if (Now.FBold == 1) Style.Include(fsBold);
    if (Now.FItalic == 1) Style.Include(fsItalic);
    if (Now.FUnderline == 1) Style.Include(fsUnderline);
    if (Now.FStrikeout == 1) Style.Include(fsStrikeOut);
    Font->SetStyle(Style);
    Font->SetSize(F->UD_FSize2->Position());
  } catch (...) {
    FFilling = false;
    throw;
  }
  FFilling = false;
  if (FRenderPending) {
    FRenderPending = false;
    RepaintLayer(V, N);
  }
}

void TTextObjects::Rerender() {
  TfrmChild* C = FMain->ActiveChild();
  if (!C || !frmText) return;
  if (FFilling) {
    FRenderPending = true;
    return;
  }
  RepaintLayer(C->IE1, static_cast<Integer>(frmText->Tag()));
}

void TTextObjects::PropertiesChanged(TObject* Sender) {
  TfrmChild* C = FMain->ActiveChild();
  TfrmText* F = frmText;
  if (!C || !F) return;
  // Only the upper bounds are put back into the edit; the rewrite runs this
  // handler again with the bounded text.
  const std::pair<TEdit*, TUpDown*> Bounded[] = {{F->E_Width2, F->UD_Width2},
                                                 {F->E_Height2, F->UD_Height2},
                                                 {F->E_Angle2, F->UD_Angle2},
                                                 {F->E_Transp2, F->UD_Transp2},
                                                 {F->E_Spacing2, F->UD_Spacing2}};
  for (auto [E, U] : Bounded) {
    if (Sender != E) continue;
    Integer V = 0;
    if (!TryStrToInt(E->Text(), V)) V = 0;
    if (V > U->Max()) {
      E->SetText(IntToStr(U->Max()));
      return;
    }
  }
  TZiduzUvView* View = C->IE1;
  const auto N = static_cast<Integer>(F->Tag());
  if (N < 0 || N >= View->LayersCount()) return;
  View->SetCurrentLayer(N);
  TIELayer* L = View->Layers(N);
  if (!StartsWith(L->WideName, u"Text")) return;
  TTextProps P(L->WideName);
  bool Render = true;
  if (Sender == F->E_Left2 || Sender == F->E_Top2) {
    // Filling shows the layer's place; it never moves the layer.
    if (FFilling) return;
    if (Sender == F->E_Left2) L->PosX = P.X = NumberOr(F->E_Left2, 0);
    else L->PosY = P.Y = NumberOr(F->E_Top2, 0);
    L->WideName = P.Str();
    View->Update();
    return;
  }
  if (Sender == F->E_Width2 || Sender == F->E_Height2) {
    // Below the smallest size the object would vanish: the lower bounds hold too.
    P.W = std::max(NumberOr(F->E_Width2, 10), F->UD_Width2->Min());
    P.H = std::max(NumberOr(F->E_Height2, 10), F->UD_Height2->Min());
    Render = ResizeFinished;
  } else if (Sender == F->E_Text2) {
    const WideString S = L->WideName;
    const size_t T = S.find(u"Txt=");
    if (T != WideString::npos) {
      L->WideName = S.substr(0, T + 4) + EscapeTextValue(F->E_Text2->Text());
      Rerender();
      return;
    }
    P.Txt = EscapeTextValue(F->E_Text2->Text());
  } else if (Sender == F->E_BorderW2) {
    P.BorderW = std::max(NumberOr(F->E_BorderW2, 8), 0);
  } else if (Sender == F->E_Angle2) {
    P.Angle = std::max(NumberOr(F->E_Angle2, 0), 0);
  } else if (Sender == F->E_FSize2) {
    P.FSize = std::max(NumberOr(F->E_FSize2, 28), 1);
    F->FontDlg->Font()->SetSize(P.FSize);
  } else if (Sender == F->E_Transp2) {
    P.Transp = std::max(NumberOr(F->E_Transp2, 255), 0);
  } else if (Sender == F->E_Spacing2) {
    P.Spacing = std::max(NumberOr(F->E_Spacing2, 1), F->UD_Spacing2->Min());
  } else if (Sender == F->BTN_BorderCol2) {
    P.BorderColor = F->BTN_BorderCol2->Color();
  } else if (Sender == F->BTN_FColor2) {
    P.FColor = F->BTN_FColor2->Color();
    F->FontDlg->Font()->SetColor(P.FColor);
  } else if (Sender == F->BTN_StartCol2) {
    P.GradColor1 = F->BTN_StartCol2->Color();
  } else if (Sender == F->BTN_EndCol2) {
    P.GradColor2 = F->BTN_EndCol2->Color();
  } else if (Sender == F->BTN_Font2) {
    TFont* Font = F->FontDlg->Font();
    P.FName = Font->Name();
    P.FSize = Font->Size();
    P.FColor = Font->Color();
    const TFontStyles St = Font->Style();
    P.FBold = St.Contains(fsBold);
    P.FItalic = St.Contains(fsItalic);
    P.FUnderline = St.Contains(fsUnderline);
    P.FStrikeout = St.Contains(fsStrikeOut);
  } else if (Sender == F->CB_Fill2) {
    P.Fill = F->CB_Fill2->ItemIndex();
  } else if (Sender == F->CHB_AutoSize2) {
    P.AutoSize = F->CHB_AutoSize2->Checked() ? 1 : 0;
    P.W = L->GetWidth();
    P.H = L->GetHeight();
    L->WideName = P.Str();
    Rerender();
    if (!FFilling) ShowProperties();
    return;
  } else if (Sender == F->CHB_Antialiasing2) {
    P.Antialiasing = F->CHB_Antialiasing2->Checked() ? 1 : 0;
  } else if (Sender == F->CHB_Visible2) {
    P.Visible = F->CHB_Visible2->Checked() ? 1 : 0;
  } else {
    return;
  }
  L->WideName = P.Str();
  if (Render) Rerender();
}
