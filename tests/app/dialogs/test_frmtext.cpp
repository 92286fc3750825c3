// The layer properties window over a real document: filling from the
// string, each control's rewrite with its fallbacks and bounds, the font
// and colour dialogs, and a layer far out on a large picture.
#include <gtest/gtest.h>

#include "app/dialogs/frmtext.h"
#include "app/main/textlayers.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/wait.h"

namespace test_frmtext {

using apptest::DocumentTest;

class TextWindow : public DocumentTest {
 protected:
  void TearDown() override {
    GtSetChooseDialogHook(nullptr);
    DocumentTest::TearDown();
  }
  // A document with one text object holding S, shown in the window.
  TfrmChild* Document(const WideString& S, Integer W = 300, Integer H = 200) {
    Form->Ini.Str(u"LastDir") = Utf8ToWide(Home->Dir.Path + "/");
    Form->NewWidth = W;
    Form->NewHeight = H;
    Form->FileOpen(u"new-", false, true, false);
    GtTestPump(10);
    TfrmChild* C = Form->ActiveChild();
    Form->TextObjects->btnLayerClick(Form->Item("btnText"));
    Layer()->WideName = S;
    Form->TextObjects->RepaintLayer(C->IE1, 1);
    Form->TextObjects->ShowProperties();
    return C;
  }
  TIELayer* Layer() { return Form->ActiveChild()->IE1->Layers(1); }
  WideString Str() { return Layer()->WideName; }
  TfrmText* Win() { return Form->TextObjects->frmText; }
  // A string with fixed size and place, so that a fill writes what it read.
  static WideString Fixed() {
    WideString S = DefaultTextString(30, 40);
    for (auto [K, V] : {std::pair{u"AutoSize=", u"0"}, {u"W=", u"120"}, {u"H=", u"44"}, {u"Angle=", u"15"},
                        {u"Fill=", u"3"}, {u"Txt=", u"a=&#130;b"}})
      S = ReplaceValue(S, K, V);
    return S;
  }
};

TEST_F(TextWindow, FillingWritesTheSameStringBackAndRendersOnce) {
  Document(Fixed());
  EXPECT_EQ(Str(), Fixed());
  EXPECT_EQ(Win()->E_Text2->Text(), u"a,b");
  EXPECT_EQ(Win()->CB_Fill2->ItemIndex(), 3);
  EXPECT_EQ(Win()->E_Angle2->Text(), u"15");
  EXPECT_FALSE(Win()->CHB_AutoSize2->Checked());
  EXPECT_EQ(Layer()->PosX, 30);
  // A second object with other values: every control changes, and the
  // object is rendered once for all of them.
  TZiduzUvView* V = Form->ActiveChild()->IE1;
  const Integer N = V->AddLayer();
  WideString Other = DefaultTextString(-5, 9);
  for (auto [K, Value] : {std::pair{u"AutoSize=", u"0"}, {u"W=", u"60"}, {u"H=", u"30"}, {u"Transp=", u"100"},
                          {u"FSize=", u"20"}, {u"BorderW=", u"4"}, {u"Spacing=", u"3"}, {u"Fill=", u"0"},
                          {u"Antialiasing=", u"0"}, {u"Txt=", u"other"}})
    Other = ReplaceValue(Other, K, Value);
  V->Layers(N)->WideName = Other;
  V->Layers(N)->PosX = -5;
  V->Layers(N)->PosY = 9;
  V->Layers(N)->Width = 60;
  V->Layers(N)->Height = 30;
  const Integer Before = Form->TextObjects->RenderCount;
  Form->TextObjects->ShowProperties();
  EXPECT_EQ(Form->TextObjects->RenderCount - Before, 1);
  EXPECT_EQ(V->Layers(N)->WideName, Other);
  EXPECT_EQ(Win()->E_Text2->Text(), u"other");
  EXPECT_EQ(Win()->Tag(), N);
}

TEST_F(TextWindow, EditsRewriteTheirKeyWithFallbacksAndUpperBounds) {
  Document(Fixed());
  struct Case {
    TEdit* TfrmText::*Edit;
    const char16_t* Typed;
    const char16_t* Key;
    Integer Stored;
  };
  const Case Cases[] = {
      {&TfrmText::E_Angle2, u"400", u"Angle", 360},     {&TfrmText::E_Angle2, u"90", u"Angle", 90},
      {&TfrmText::E_FSize2, u"", u"FSize", 28},         {&TfrmText::E_FSize2, u"0", u"FSize", 1},
      {&TfrmText::E_BorderW2, u"x", u"BorderW", 8},     {&TfrmText::E_Width2, u"", u"W", 10},
      {&TfrmText::E_Height2, u"", u"H", 10},            {&TfrmText::E_Width2, u"0", u"W", 2},
      {&TfrmText::E_Width2, u"5000", u"W", 1000},       {&TfrmText::E_Transp2, u"", u"Transp", 255},
      {&TfrmText::E_Transp2, u"300", u"Transp", 255},   {&TfrmText::E_Spacing2, u"", u"Spacing", 1},
      {&TfrmText::E_Spacing2, u"-50", u"Spacing", -10}, {&TfrmText::E_Left2, u"-20", u"X", -20},
  };
  for (const Case& C : Cases) {
    (Win()->*C.Edit)->SetText(C.Typed);
    EXPECT_EQ(DecodeInt(Str(), C.Key), C.Stored) << WideToUtf8(C.Typed) << " " << WideToUtf8(C.Key);
  }
  EXPECT_EQ(Win()->E_Angle2->Text(), u"90");
  EXPECT_EQ(Layer()->PosX, -20);
  // A comma in the text is stored escaped, and shown again after a refill.
  Win()->E_Text2->SetText(u"x,y,z");
  EXPECT_EQ(DecodeStr(Str(), u"Txt"), u"x=&#130;y=&#130;z");
  Form->TextObjects->ShowProperties();
  EXPECT_EQ(Win()->E_Text2->Text(), u"x,y,z");
  // The rewrite keeps only the standard keys in the standard order.
  EXPECT_EQ(Str().substr(0, 7), u"Text,X=");
}

TEST_F(TextWindow, AutoSizeOffKeepsTheObjectsSize) {
  Document(DefaultTextString(10, 10));
  ASSERT_TRUE(Win()->CHB_AutoSize2->Checked());
  EXPECT_FALSE(Win()->UD_Width2->Enabled());
  const Integer W = Layer()->GetWidth(), H = Layer()->GetHeight();
  Win()->CHB_AutoSize2->SetChecked(false);
  EXPECT_EQ(DecodeInt(Str(), u"AutoSize"), 0);
  EXPECT_EQ(DecodeInt(Str(), u"W"), W);
  EXPECT_EQ(DecodeInt(Str(), u"H"), H);
  EXPECT_EQ(Layer()->GetWidth(), W);
  EXPECT_TRUE(Win()->UD_Width2->Enabled());
}

TEST_F(TextWindow, FontAndColourDialogs) {
  Document(ReplaceValue(DefaultTextString(0, 0), u"FColor=", u"255"));
  // The font dialog offers no colour: Bold comes back, the colour stays.
  GtSetChooseDialogHook([](TFont* Font, TColor*) {
    if (!Font) return false;
    Font->SetStyle(TFontStyles{fsBold});
    Font->SetSize(20);
    return true;
  });
  Win()->BTN_Font2Click(Win()->BTN_Font2);
  EXPECT_EQ(DecodeInt(Str(), u"FBold"), 1);
  EXPECT_EQ(DecodeInt(Str(), u"FSize"), 20);
  EXPECT_EQ(DecodeInt(Str(), u"FColor"), 255);
  EXPECT_EQ(DecodeStr(Str(), u"FName"), u"Arial");
  // The colour button changes the colour; a cancelled dialog changes nothing.
  GtSetChooseDialogHook([](TFont*, TColor* Color) {
    if (Color) *Color = 0x00FF00;
    return Color != nullptr;
  });
  Win()->Color(Win()->BTN_FColor2);
  EXPECT_EQ(DecodeInt(Str(), u"FColor"), 0x00FF00);
  EXPECT_EQ(Win()->FontDlg->Font()->Color(), TColor(0x00FF00));
  Win()->Color(Win()->BTN_StartCol2);
  EXPECT_EQ(DecodeInt(Str(), u"GradColor1"), 0x00FF00);
  GtSetChooseDialogHook([](TFont*, TColor*) { return false; });
  const WideString Before = Str();
  Win()->Color(Win()->BTN_BorderCol2);
  EXPECT_EQ(Str(), Before);
}

TEST_F(TextWindow, NotVisibleDisablesAllButItsBox) {
  Document(ReplaceValue(DefaultTextString(0, 0), u"Visible=", u"0"));
  EXPECT_FALSE(Win()->CHB_Visible2->Checked());
  EXPECT_TRUE(Win()->CHB_Visible2->Enabled());
  EXPECT_FALSE(Win()->E_Text2->Enabled());
  EXPECT_EQ(Layer()->Transparency, 0);
  Win()->CHB_Visible2->SetChecked(true);
  EXPECT_EQ(DecodeInt(Str(), u"Visible"), 1);
  EXPECT_EQ(Layer()->Transparency, 255);
}

TEST_F(TextWindow, AFarLayerKeepsItsPlaceWhenShown) {
  Document(ReplaceValue(DefaultTextString(0, 0), u"X=", u"20000"), 24000, 20);
  EXPECT_EQ(Layer()->PosX, 20000);
  EXPECT_EQ(DecodeInt(Str(), u"X"), 20000);
  EXPECT_EQ(Win()->E_Left2->Text(), u"20000");
  // Beyond the picture too.
  Layer()->WideName = ReplaceValue(Str(), u"Y=", u"-900");
  Form->TextObjects->RepaintLayer(Form->ActiveChild()->IE1, 1);
  Form->TextObjects->ShowProperties();
  EXPECT_EQ(Layer()->PosY, -900);
  EXPECT_EQ(DecodeInt(Str(), u"Y"), -900);
}

// Keys typed into the window's text box edit the text: Home and End move the
// cursor instead of opening the first or last picture of the folder, and
// Ctrl+A selects the text instead of the picture. Keys that edit nothing
// still reach the main window's commands.
TEST_F(TextWindow, EditingKeysStayInTheTextBox) {
  Make("a.png", "-size 30x20 xc:red");
  TfrmChild* C = Open(Make("b.png", "-size 30x20 xc:blue"));
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->CurrentPos, 1);
  Form->TextObjects->btnLayerClick(Form->Item("btnText"));
  TEdit* E = Win()->E_Text2;
  GtTestActivate(Win()->Handle());
  E->SetFocus();
  GtTestPumpUntil([&] { return GetFocus() == E->Handle(); }, gt_test::kWaitMs);
  ASSERT_EQ(GetFocus(), E->Handle());
  const auto Type = [&](WORD Key, Cardinal Mods, WideChar Text = 0) {
    GtTestKey(E->Handle(), true, Key, Mods, Text);
    GtTestKey(E->Handle(), false, Key, Mods);
    if (Mods & gmkCtrl) GtTestKey(E->Handle(), false, VK_CONTROL, 0);
    GtTestPump(10);
  };
  Type(VK_HOME, 0);
  Type(VK_END, 0);
  Type(VK_PRIOR, 0);
  EXPECT_EQ(Form->ActiveChild(), C);
  EXPECT_EQ(C->CurrentPos, 1);
  EXPECT_EQ(C->IE1->LayersCount(), 2);
  Type('A', gmkCtrl);
  EXPECT_FALSE(C->IE1->Selected());
  Type('Q', 0, u'Q');
  EXPECT_EQ(E->Text(), u"Q");
  EXPECT_EQ(DecodeStr(Str(), u"Txt"), u"Q");
  // F5, which edits nothing, is still the copy command.
  Integer Copies = 0;
  Form->Item("mnuFileCopy")->OnClick = [&](TObject*) { ++Copies; };
  Form->Item("mnuFileCopy")->SetEnabled(true);
  Type(VK_F5, 0);
  EXPECT_EQ(Copies, 1);
}

// In every language each label shows whole: no other control of the window
// lies over it (the gradient colours' names ran under their swatches).
TEST_F(TextWindow, NoControlCoversALabel) {
  Document(DefaultTextString(0, 0));
  for (const char* Language : {"English", "German", "Russian"}) {
    Form->EnglishClick(Form->Item(Language));
    Win()->FormActivate(Win());
    TWinControl* G = Win()->grText;
    for (Integer I = 0; I < G->ControlCount(); ++I) {
      auto* L = dynamic_cast<TLabel*>(G->Controls(I));
      if (!L || L->Caption().empty()) continue;
      const TRect A = L->BoundsRect();
      EXPECT_LE(A.Right, G->ClientWidth()) << Language << " " << WideToUtf8(L->Caption());
      for (Integer J = 0; J < G->ControlCount(); ++J) {
        TControl* O = G->Controls(J);
        if (O == L || !O->Visible()) continue;
        const TRect B = O->BoundsRect();
        const bool Overlap = A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
        EXPECT_FALSE(Overlap) << Language << ": " << WideToUtf8(L->Caption()) << " under " << WideToUtf8(O->Name());
      }
    }
  }
  Form->EnglishClick(Form->Item("English"));
}

TEST_F(TextWindow, LayerEventsFeedTheWindow) {
  TfrmChild* C = Document(Fixed());
  Layer()->PosX = 77;
  Layer()->PosY = 5;
  C->IE1->OnLayerNotify(C->IE1, 1, ielMoving);
  EXPECT_EQ(DecodeInt(Str(), u"X"), 77);
  EXPECT_EQ(DecodeInt(Str(), u"Y"), 5);
  // While a grip is dragged the size is written without rendering.
  Layer()->Width = 150;
  const Integer Before = Form->TextObjects->RenderCount;
  C->IE1->OnLayerNotify(C->IE1, 1, ielResizing);
  EXPECT_EQ(DecodeInt(Str(), u"W"), 150);
  EXPECT_EQ(Form->TextObjects->RenderCount, Before);
  C->IE1->OnLayerNotify(C->IE1, 1, ielResized);
  EXPECT_TRUE(Form->TextObjects->ResizeFinished);
  EXPECT_GT(Form->TextObjects->RenderCount, Before);
  EXPECT_EQ(Layer()->GetWidth(), 150);
  // Compose flattens the objects into the picture.
  Win()->btnComposeClick(Win()->btnCompose);
  EXPECT_EQ(C->IE1->LayersCount(), 1);
  EXPECT_FALSE(Win()->btnCompose->Enabled());
}

}  // namespace test_frmtext
