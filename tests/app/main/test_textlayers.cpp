// Text objects: the property string codec, the gradient against a numpy
// reference, rendering (key colours, scales, right-to-left text, clusters,
// bounded sizes) and adding objects to a document.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/dialogs/frmtext.h"
#include "app/main/textlayers.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/base/ieglobals.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/gdi.h"
#include "tests/app/main/doc_fixture.h"

namespace test_textlayers {

using apptest::DocumentTest;
using apptest::Shell;

const WideString Default = DefaultTextString(0, 0);

TEST(PropertyString, Codec) {
  EXPECT_EQ(EscapeTextValue(u"a,b"), u"a=&#130;b");
  EXPECT_EQ(UnescapeTextValue(DecodeStr(u"Text,X=1,Txt=a=&#130;b", u"Txt")), u"a,b");
  struct IntCase {
    const char16_t* S;
    const char16_t* Key;
    Integer Value;
  };
  const IntCase Ints[] = {
      {u"Text,X=1,FSize=36,FColor=0", u"Size", 36},  // the first "Size=" anywhere: FSize's
      {Default.c_str(), u"W", 100},                   // ",W=" comes before "BorderW="
      {u"Text,BorderW=5,W=3", u"W", 5},
      {u"Text,X=-12,Y=3", u"X", -12},
      {u"Text,X=123456789", u"X", 12345678},  // at most 8 characters
      {u"Text,X=12a", u"X", 0},               // not a number
      {u"Text,Y=3", u"X", 0},                 // missing
      {u"Text,X=", u"X", 0},
  };
  for (const IntCase& C : Ints) EXPECT_EQ(DecodeInt(C.S, C.Key), C.Value) << WideToUtf8(C.S);
  struct StrCase {
    const char16_t* S;
    const char16_t* Key;
    const char16_t* Value;
  };
  const StrCase Strs[] = {
      {u"Text,X=1", u"", u"Text"},           // the kind
      {u"Text", u"", u""},                   // no comma: no kind
      {u"Text,FName=Arial,FSize=3", u"FName", u"Arial"},
      {u"Text,FName=Arial", u"FName", u"Arial"},
      {u"Text,X=1,Txt=a,b,c", u"Txt", u"a,b,c"},  // to the end
      {u"Text,X=1", u"FName", u""},
  };
  for (const StrCase& C : Strs) EXPECT_EQ(DecodeStr(C.S, C.Key), C.Value) << WideToUtf8(C.S);
  EXPECT_EQ(ReplaceValue(u"Text,X=10,Y=3", u"X=", u"5"), u"Text,X=5,Y=3");
  EXPECT_EQ(ReplaceValue(u"Text,X=10", u"X=", u"-7"), u"Text,X=-7");
  EXPECT_EQ(ReplaceValue(u"Text,X=10,Txt=a", u"Y=", u"4"), u"Text,X=10,Y=4,Txt=a");
  EXPECT_EQ(ReplaceValue(u"Text,X=10", u"Y=", u"4"), u"Text,X=10,Y=4");
}

TEST(PropertyString, DefaultAndKinds) {
  EXPECT_EQ(DefaultTextString(-3, 7),
            u"Text,X=-3,Y=7,W=100,H=50,Transp=255,FName=Arial,FSize=36,FColor=0,FBold=0,FItalic=0,FUnderline=0,"
            u"FStrikeout=0,BorderColor=8930304,BorderW=2,AutoSize=1,Fill=1,GradColor1=16777215,GradColor2=16746496,"
            u"Angle=0,Antialiasing=1,Visible=1,Spacing=1,Txt=-Text-");
  const std::pair<const char16_t*, const char16_t*> Kinds[] = {
      {u"Text,X=1", u"Text"},
      {u"Rounded Rectangle,X=1", u"Rounded Rectangle"},
      {u"Rectangle,X=1", u"Rectangle"},
      {u"Main Background", u"Main Background"},
      {u"Picture", u"Picture"},
      {u"text,X=1", u""},  // kinds are case-sensitive
      {u"", u""},
  };
  for (auto [S, Kind] : Kinds) EXPECT_EQ(LayerKind(S), Kind) << WideToUtf8(S);
  EXPECT_TRUE(IsHerbew(u"ab\u05D0"));
  EXPECT_TRUE(IsHerbew(u"\uFB40"));
  EXPECT_FALSE(IsHerbew(u"\uFB41"));
  EXPECT_TRUE(IsArabic(u"\u0627"));
  EXPECT_TRUE(IsArabic(u"\u07FF"));
  EXPECT_FALSE(IsArabic(u"\u0800"));
  EXPECT_TRUE(IsHerbew(u"\u0800"));
}

// The gradient's lines in numpy: a single-precision step per byte, the line
// colour rounded half to even and cut to a byte; the two-sided kinds draw
// lines i and length - i, the latter clipped at the far edge.
const char* const GradientReference = R"(
import sys
import numpy as np
w, h, c1, c2, kind = map(int, sys.argv[1:6])
out = np.full((h, w, 3), 7, np.int64)
a = [(c1 >> s) & 255 for s in (0, 8, 16)]
b = [(c2 >> s) & 255 for s in (0, 8, 16)]
rows = kind in (1, 3)
length = h if rows else w
n = np.float32(length) if kind <= 2 else np.float32(length) / np.float32(2)
step = [np.float32((b[k] - a[k]) / np.float64(n)) for k in range(3)]
def colour(i):
    return [int(np.round(np.float64(i) * np.float64(step[k]) + a[k])) & 255 for k in range(3)]
def line(i, c):
    if i < 0 or i >= length:
        return
    if rows:
        out[i, :, :] = c
    else:
        out[:, i, :] = c
if kind <= 2:
    for i in range(length):
        line(i, colour(i))
else:
    for i in range(length // 2 + 1):
        line(i, colour(i))
        line(length - i, colour(i))
out.astype('u1').tofile(sys.argv[6])
)";

class Gradient : public ::testing::Test {
 protected:
  gt_test::TempDir Dir{"gradient"};
};

TEST_F(Gradient, EveryKindMatchesTheReference) {
  const std::string Script = Dir.File("ref.py"), Out = Dir.File("out.rgb");
  std::ofstream(Script) << GradientReference;
  const std::string Python = Shell("/usr/bin/python3 -c 'import numpy'") ? "/usr/bin/python3" : "python3";
  struct Case {
    Integer W, H;
    TColor C1, C2;
    Integer Kind;
  };
  const Case Cases[] = {
      {13, 7, 16777215, 16746496, 1}, {13, 7, 16777215, 16746496, 2}, {13, 7, 0x102030, 0xF0E0D0, 3},
      {12, 8, 0x102030, 0xF0E0D0, 3}, {13, 7, 0x00FF00, 0xFF0000, 4}, {12, 9, 0xFFFFFF, 0x000000, 4},
      {1, 1, 0x123456, 0x654321, 3},
  };
  for (const Case& C : Cases) {
    TIEBitmap B;
    B.Allocate(C.W, C.H, ie24RGB);
    for (Integer Y = 0; Y < C.H; ++Y) {
      auto* Row = static_cast<TRGB*>(B.GetScanline(Y));
      std::fill(Row, Row + C.W, TRGB{7, 7, 7});
    }
    DrawGradient(&B, C.W, C.H, C.C1, C.C2, C.Kind);
    ASSERT_TRUE(Shell(Python + " '" + Script + "' " + std::to_string(C.W) + " " + std::to_string(C.H) + " " +
                      std::to_string(C.C1) + " " + std::to_string(C.C2) + " " + std::to_string(C.Kind) + " '" + Out +
                      "'"));
    std::ifstream F(Out, std::ios::binary);
    const std::string Ref((std::istreambuf_iterator<char>(F)), {});
    ASSERT_EQ(Ref.size(), size_t(C.W) * C.H * 3);
    for (Integer Y = 0; Y < C.H; ++Y) {
      const auto* Row = static_cast<const TRGB*>(B.GetScanline(Y));
      for (Integer X = 0; X < C.W; ++X) {
        const auto* R = reinterpret_cast<const uint8_t*>(&Ref[(size_t(Y) * C.W + X) * 3]);
        ASSERT_TRUE(Row[X].r == R[0] && Row[X].g == R[1] && Row[X].b == R[2])
            << "kind " << C.Kind << " " << C.W << "x" << C.H << " at " << X << "," << Y;
      }
    }
  }
}

class TextObjects : public DocumentTest {
 protected:
  TfrmChild* NewDocument(Integer W = 300, Integer H = 200) {
    Form->Ini.Str(u"LastDir") = Utf8ToWide(Home->Dir.Path + "/");
    Form->NewWidth = W;
    Form->NewHeight = H;
    Form->FileOpen(u"new-", false, true, false);
    GtTestPump(10);
    return Form->ActiveChild();
  }
  // A layer holding S, rendered.
  TIELayer* Render(TfrmChild* C, const WideString& S) {
    TZiduzUvView* V = C->IE1;
    if (V->LayersCount() < 2) V->AddLayer();
    TIELayer* L = V->Layers(1);
    L->WideName = S;
    Form->TextObjects->RepaintLayer(V, 1);
    return L;
  }
  // The string with Key's value replaced.
  static WideString With(WideString S, std::initializer_list<std::pair<const char16_t*, WideString>> Values) {
    for (const auto& [K, V] : Values) S = ReplaceValue(S, WideString(K) + u"=", V);
    return S;
  }
  // The pixels of the layer's bitmap that are exactly Color, as a mask.
  static std::vector<bool> Mask(TIEBitmap* B, TColor Color) {
    std::vector<bool> M;
    for (Integer Y = 0; Y < B->Height(); ++Y) {
      const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
      for (Integer X = 0; X < B->Width(); ++X)
        M.push_back(Row[X].r == (Color & 0xFF) && Row[X].g == ((Color >> 8) & 0xFF) && Row[X].b == (Color >> 16));
    }
    return M;
  }
  // What the text drawn as one string (or as given pieces at given places)
  // in the object's font gives, as a mask of the text colour.
  static std::vector<bool> Drawn(Integer W, Integer H, Integer Size,
                                 const std::vector<std::pair<Integer, WideString>>& Pieces) {
    TIEBitmap B;
    B.Allocate(W, H, ie24RGB);
    TCanvas* Cv = B.GetCanvas();
    Cv->Brush()->SetColor(clWhite);
    Cv->FillRect(TRect{0, 0, W, H});
    Cv->Brush()->SetStyle(bsClear);
    Cv->Font()->SetName(u"Arial");
    Cv->Font()->SetSize(Size);
    Cv->Font()->SetQuality(fqNonAntialiased);
    Cv->Font()->SetColor(clBlack);
    for (const auto& [X, T] : Pieces) Cv->TextOut(X, 0, T);
    return Mask(&B, clBlack);
  }
};

TEST_F(TextObjects, BackgroundKeyAloneIsTransparentAndScalesFollowTheFlags) {
  TfrmChild* C = NewDocument();
  // Antialiasing off: drawn at the shown size.
  TIELayer* L = Render(C, With(Default, {{u"Antialiasing", u"0"}, {u"Txt", u"Hi, you"}}));
  TIEBitmap* B = L->Bitmap;
  EXPECT_EQ(B->Width(), L->Width);
  EXPECT_EQ(B->Height(), L->Height);
  EXPECT_GT(L->Width, 20);
  EXPECT_EQ(L->Transparency, 255);
  ASSERT_TRUE(B->HasAlphaChannel());
  const std::vector<bool> Key = Mask(B, 0x828181);
  Integer Transparent = 0, Opaque = 0;
  for (Integer Y = 0, I = 0; Y < B->Height(); ++Y) {
    const auto* A = static_cast<const Byte*>(B->GetAlphaChannel()->GetScanline(Y));
    for (Integer X = 0; X < B->Width(); ++X, ++I) {
      ASSERT_EQ(A[X] == 0, Key[size_t(I)]) << X << "," << Y;
      (A[X] == 0 ? Transparent : Opaque)++;
    }
  }
  EXPECT_GT(Transparent, 0);
  EXPECT_GT(Opaque, 0);
  EXPECT_FALSE(B->GetAlphaChannel()->Full());  // so the view blends it
  // Auto size draws 4 times larger, a fixed size 8 times, shown at W x H.
  L = Render(C, Default);
  EXPECT_EQ(L->Bitmap->Width(), L->Width * 4);
  L = Render(C, With(Default, {{u"AutoSize", u"0"}, {u"W", u"120"}, {u"H", u"40"}}));
  EXPECT_EQ(L->Width, 120);
  EXPECT_EQ(L->Height, 40);
  EXPECT_EQ(L->Bitmap->Height() % 8, 0);
  // Not visible: scale 1 and no opacity, whatever Antialiasing says.
  L = Render(C, With(Default, {{u"Visible", u"0"}}));
  EXPECT_EQ(L->Transparency, 0);
  EXPECT_EQ(L->Bitmap->Width(), L->Width);
  // A text colour equal to the background key vanishes with the background:
  // only the border strokes stay.
  L = Render(C, With(Default, {{u"Antialiasing", u"0"}, {u"Fill", u"0"}, {u"FColor", u"8552833"}}));
  const std::vector<bool> Border = Mask(L->Bitmap, 8930304);
  const std::vector<bool> Back = Mask(L->Bitmap, 0x828181);
  for (size_t I = 0; I < Back.size(); ++I) ASSERT_TRUE(Back[I] || Border[I]) << I;
}

TEST_F(TextObjects, GradientFillReplacesTheTextColour) {
  TfrmChild* C = NewDocument();
  TIELayer* L = Render(C, With(Default, {{u"Antialiasing", u"0"}, {u"BorderW", u"0"}, {u"Txt", u"IIII"},
                                          {u"GradColor1", u"255"}, {u"GradColor2", u"65280"}}));
  TIEBitmap* B = L->Bitmap;
  // Neither key colour of the text survives, and every text pixel of a row
  // has the gradient's colour of that row.
  const std::vector<bool> Keyed = Mask(B, 0x838181);
  EXPECT_EQ(std::count(Keyed.begin(), Keyed.end(), true), 0);
  TIEBitmap G;
  G.Allocate(B->Width(), B->Height(), ie24RGB);
  DrawGradient(&G, B->Width(), B->Height(), 255, 65280, 1);
  Integer Text = 0;
  for (Integer Y = 0; Y < B->Height(); ++Y) {
    const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
    const TRGB Want = static_cast<const TRGB*>(G.GetScanline(Y))[0];
    for (Integer X = 0; X < B->Width(); ++X) {
      const TRGB P = Row[X];
      const bool IsBack = P.r == 0x81 && P.g == 0x81 && P.b == 0x82;
      const bool IsBorder = P.r == 0 && P.g == 0x44 && P.b == 0x88;
      if (IsBack || IsBorder) continue;
      ++Text;
      ASSERT_TRUE(P.r == Want.r && P.g == Want.g && P.b == Want.b) << X << "," << Y;
    }
  }
  EXPECT_GT(Text, 0);
}

TEST_F(TextObjects, RightToLeftAndClustersAreDrawnWhole) {
  TfrmChild* C = NewDocument();
  const auto Base = [&](const WideString& Txt, const char16_t* Spacing) {
    return With(Default, {{u"Antialiasing", u"0"}, {u"BorderW", u"0"}, {u"BorderColor", u"0"}, {u"Fill", u"0"},
                          {u"FColor", u"0"}, {u"FSize", u"20"}, {u"Spacing", Spacing}, {u"Txt", Txt}});
  };
  // Hebrew: one string from the left edge, without the spacing.
  const WideString Hebrew = u"\u05E9\u05DC\u05D5\u05DD";
  TIELayer* L = Render(C, Base(Hebrew, u"30"));
  EXPECT_EQ(Mask(L->Bitmap, 0), Drawn(L->Bitmap->Width(), L->Bitmap->Height(), 20, {{0, Hebrew}}));
  // A waving hand with a skin tone is one character: drawn once, and the
  // spacing counts it once.
  const WideString Hand = u"a\U0001F44B\U0001F3FD";
  L = Render(C, Base(Hand, u"30"));
  TBitmap M;
  M.SetSize(1, 1);
  M.Canvas()->Font()->SetName(u"Arial");
  M.Canvas()->Font()->SetSize(20);
  M.Canvas()->Font()->SetQuality(fqNonAntialiased);
  EXPECT_EQ(L->Width, M.Canvas()->TextWidth(Hand + u"|") + 2 * 30);
  const Integer Second = M.Canvas()->TextWidth(u"a") + 30;
  EXPECT_EQ(Mask(L->Bitmap, 0), Drawn(L->Bitmap->Width(), L->Bitmap->Height(), 20,
                                      {{0, u"a"}, {Second, u"\U0001F44B\U0001F3FD"}}));
}

TEST_F(TextObjects, SizesAreBounded) {
  TfrmChild* C = NewDocument();
  // A missing or zero size draws at 1 point, never without height.
  TIELayer* L = Render(C, With(Default, {{u"FSize", u"0"}}));
  const Integer H0 = L->Height;
  EXPECT_GT(H0, 0);
  L = Render(C, With(Default, {{u"FSize", u"1"}}));
  EXPECT_EQ(L->Height, H0);
  // The largest object at the fixed-size scale would need a scratch picture
  // of several hundred megabytes: the scale comes down to fit the budget.
  const auto Large = [&](Integer Length) {
    return Render(C, With(Default, {{u"FSize", u"150"}, {u"Spacing", u"200"},
                                    {u"Txt", WideString(size_t(Length), u'W')}}));
  };
  L = Large(40);
  EXPECT_LE(int64_t(L->Bitmap->Width()) * L->Bitmap->Height(), TextScratchPixelBudget);
  EXPECT_GT(L->Bitmap->Height(), L->Height);  // still drawn larger than shown
  EXPECT_LT(L->Bitmap->Height(), L->Height * 4);
  // An object that passes the budget by itself is drawn at its own size.
  L = Large(200);
  EXPECT_EQ(L->Bitmap->Width(), L->Width);
  // Opacity stays within 0..255.
  L = Render(C, With(Default, {{u"Transp", u"-1"}}));
  EXPECT_EQ(L->Transparency, 0);
  L = Render(C, With(Default, {{u"Transp", u"999"}}));
  EXPECT_EQ(L->Transparency, 255);
}

// A text too long to be drawn larger is drawn at its own size; when even
// that picture cannot be had (no memory, or more pixels than any text needs)
// the object keeps what it showed.
TEST_F(TextObjects, ATextWhosePictureCannotBeHadKeepsTheLayer) {
  TfrmChild* C = NewDocument();
  TIELayer* L = Render(C, With(Default, {{u"Txt", u"short"}}));
  ASSERT_GT(L->Bitmap->Width(), 0);
  const Integer W = L->Width, H = L->Height, BW = L->Bitmap->Width();
  const WideString Long(size_t(3000), u'W');
  struct TNoLargeBlocks {
    bool Fallback = IEFileFallback;
    TNoLargeBlocks() {
      IEBitmapTestHooks.FailBlock = [](int64_t Size) { return Size > 4 * 1024 * 1024; };
      IEBitmapTestHooks.FailSegment = [](int64_t, int32_t) { return true; };
      IEFileFallback = false;
    }
    ~TNoLargeBlocks() {
      IEBitmapTestHooks = TIEBitmapTestHooks{};
      IEFileFallback = Fallback;
    }
  };
  {
    TNoLargeBlocks NoMemory;
    L = Render(C, With(Default, {{u"Antialiasing", u"0"}, {u"FSize", u"150"}, {u"Txt", Long}}));
  }
  EXPECT_EQ(L->Width, W);
  EXPECT_EQ(L->Height, H);
  EXPECT_EQ(L->Bitmap->Width(), BW);
  // Hundreds of thousands of characters: not drawn at all.
  L = Render(C, With(Default, {{u"Antialiasing", u"0"}, {u"FSize", u"150"}, {u"Spacing", u"200"},
                               {u"Txt", WideString(size_t(400000), u'W')}}));
  EXPECT_EQ(L->Width, W);
  EXPECT_EQ(L->Bitmap->Width(), BW);
  // The same text, short again, draws as before.
  L = Render(C, With(Default, {{u"Txt", u"short"}}));
  EXPECT_EQ(L->Width, W);
}

// The layer window's Merge writes a text object that reaches past the
// picture's edge into the picture cut at that edge; the picture keeps its size.
TEST_F(TextObjects, MergingKeepsThePictureSize) {
  Form->NewColor = clWhite;
  TfrmChild* C = NewDocument(400, 200);
  Form->TextObjects->btnLayerClick(Form->Item("btnText"));
  ASSERT_EQ(C->IE1->LayersCount(), 2);
  TIELayer* L = C->IE1->Layers(1);
  L->WideName = With(L->WideName, {{u"X", u"360"}, {u"Y", u"20"}, {u"Txt", u"WWWW"}});
  Form->TextObjects->RepaintLayer(C->IE1, 1);
  ASSERT_GT(L->PosX + L->GetWidth(), 400);
  ASSERT_NE(Form->TextObjects->frmText, nullptr);
  C->Changed(false);
  Form->TextObjects->frmText->btnCompose->Click();
  EXPECT_EQ(C->IE1->LayersCount(), 1);
  EXPECT_EQ(Width(C), 400);
  EXPECT_EQ(Height(C), 200);
  EXPECT_TRUE(C->Modified);
  // Something of the text landed by the right edge.
  auto Changed = [&] {
    Integer N = 0;
    for (Integer Y = 0; Y < 200; ++Y) {
      const auto* Row = static_cast<const TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y));
      for (Integer X = 360; X < 400; ++X) N += !(Row[X].r == 255 && Row[X].g == 255 && Row[X].b == 255);
    }
    return N;
  };
  EXPECT_GT(Changed(), 0);
}

// The text tool's object follows the mouse: a drag that starts anywhere in
// its box, between its letters too, moves it by the drag, and the layer
// window shows the new place. Only the strokes of the letters took the press
// before: a press beside them chose the picture, and nothing moved.
TEST_F(TextObjects, ADragInTheObjectsBoxMovesIt) {
  TfrmChild* C = NewDocument(400, 300);
  Form->Item("btnText")->Click();
  GtTestPump(20);
  TZiduzUvView* V = C->IE1;
  ASSERT_EQ(V->LayersCount(), 2);
  ASSERT_EQ(V->CurrentLayer(), 1);
  TIELayer* L = V->Layers(1);
  const Integer X0 = L->PosX, Y0 = L->PosY;
  // A point of the box whose pixel and neighbours are transparent.
  TIEBitmap* B = L->Bitmap;
  ASSERT_TRUE(B->HasAlphaChannel());
  const TRect Box = L->ClientAreaBox;
  Integer CX = -1, CY = -1;
  auto Clear = [&](Integer X, Integer Y) {
    for (Integer DY = -2; DY <= 2; ++DY)
      for (Integer DX = -2; DX <= 2; ++DX) {
        const Integer BX = std::clamp(L->ClientToBitmapX(X + DX), 0, B->Width() - 1);
        const Integer BY = std::clamp(L->ClientToBitmapY(Y + DY), 0, B->Height() - 1);
        if (B->GetAlpha(BX, BY) != 0) return false;
      }
    return true;
  };
  for (Integer Y = Box.Top + 3; Y < Box.Bottom - 3 && CX < 0; ++Y)
    for (Integer X = Box.Left + 3; X < Box.Right - 3 && CX < 0; ++X)
      if (Clear(X, Y)) CX = X, CY = Y;
  ASSERT_GE(CX, 0);
  ASSERT_TRUE(GtTestMouse(V->Handle(), gmaPress, gmbLeft, CX, CY));
  for (Integer Step = 1; Step <= 4; ++Step)
    ASSERT_TRUE(GtTestMouse(V->Handle(), gmaMove, gmbLeft, CX + 10 * Step, CY + 15 * Step));
  ASSERT_TRUE(GtTestMouse(V->Handle(), gmaRelease, gmbLeft, CX + 40, CY + 60));
  GtTestPump(20);
  EXPECT_EQ(V->CurrentLayer(), 1);
  EXPECT_EQ(L->PosX, X0 + 40);
  EXPECT_EQ(L->PosY, Y0 + 60);
  ASSERT_NE(Form->TextObjects->frmText, nullptr);
  EXPECT_EQ(Form->TextObjects->frmText->E_Left2->Text(), IntToStr(X0 + 40));
  EXPECT_EQ(Form->TextObjects->frmText->E_Top2->Text(), IntToStr(Y0 + 60));
  EXPECT_EQ(DecodeInt(L->WideName, u"X"), X0 + 40);
  EXPECT_EQ(DecodeInt(L->WideName, u"Y"), Y0 + 60);
  // A press on the picture beside the object leaves the object where it is.
  const TRect Moved = L->ClientAreaBox;
  ASSERT_TRUE(GtTestClick(V->Handle(), gmbLeft, Moved.Right + 20, Moved.Bottom + 20));
  GtTestPump(20);
  EXPECT_EQ(L->PosX, X0 + 40);
}

TEST_F(TextObjects, RenderingLeavesTheProgramsFontSmoothingAlone) {
  TfrmChild* C = NewDocument();
  for (bool On : {true, false}) {
    const bool Before = GtSetFontSmoothing(On);
    Render(C, Default);
    EXPECT_EQ(GtFontSmoothing(), On);
    GtSetFontSmoothing(Before);
  }
}

TEST_F(TextObjects, AddingCopiesTheObjectBelowAtTheViewOrigin) {
  TfrmChild* C = NewDocument();
  Form->TextObjects->TextLayer();
  TZiduzUvView* V = C->IE1;
  ASSERT_EQ(V->LayersCount(), 2);
  EXPECT_EQ(V->CurrentLayer(), 1);
  EXPECT_TRUE(C->Modified);
  WideString First = V->Layers(1)->WideName;
  // Showing it in the properties window wrote the object's size into W and H.
  EXPECT_EQ(ReplaceValue(ReplaceValue(First, u"W=", u"100"), u"H=", u"50"), DefaultTextString(V->ViewX(), V->ViewY()));
  EXPECT_EQ(DecodeInt(First, u"W"), V->Layers(1)->GetWidth());
  EXPECT_GT(V->Layers(1)->Bitmap->Width(), 0);
  // The second repeats the look of the first, moved to the view's origin.
  V->Layers(1)->WideName = ReplaceValue(ReplaceValue(First, u"X=", u"40"), u"FColor=", u"255");
  Form->TextObjects->btnLayerClick(Form->Item("btnText"));
  ASSERT_EQ(V->LayersCount(), 3);
  EXPECT_EQ(V->Layers(2)->WideName, ReplaceValue(V->Layers(1)->WideName, u"X=", IntToStr(V->ViewX())));
  // Another item adds a bare layer.
  Form->TextObjects->btnLayerClick(nullptr);
  EXPECT_EQ(V->LayersCount(), 4);
  EXPECT_EQ(V->Layers(3)->WideName, u"");
}

}  // namespace test_textlayers
