// The clipboard commands, the floating picture of paste and merge placed
// against numpy references written from their rules, and the merge list.
#include <gtest/gtest.h>

#include <fstream>

#include "app/dialogs/frmmerge.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/lcg.h"
#include "tests/support/wait.h"

namespace test_clipboard {

using apptest::DocumentTest;
using apptest::Shell;

// Where the floating picture (w x h) lands with its corner at (x, y) of the
// picture (W x H), cut to the picture: 'paste' takes it, 'blend' mixes it by
// the merge percentage of t, 'key' leaves its key-coloured pixels out and
// lays the rest over with the opacity 255 - t.
const char* const Reference = R"(
import sys
import numpy as np
mode, base, fl, out = sys.argv[1:5]
W, H, w, h, x, y, t, kr, kg, kb = map(int, sys.argv[5:15])
b = np.fromfile(base, 'u1').astype(np.float64).reshape(H, W, 3)
f = np.fromfile(fl, 'u1').astype(np.float64).reshape(h, w, 3)
x1, y1, x2, y2 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
part = f[y1 - y:y2 - y, x1 - x:x2 - x]
region = b[y1:y2, x1:x2]
if mode == 'paste':
    region[...] = part
elif mode == 'blend':
    p = np.rint(t * 100 / 255)
    region[...] = np.rint(region * (p / 100) + part * ((100 - p) / 100))
else:
    a = (255 - t) / 255
    over = np.rint(region * (1 - a) + part * a)
    key = (part == np.array([kr, kg, kb], np.float64)).all(axis=-1)
    region[...] = np.where(key[..., None], region, over)
b.astype('u1').tofile(out)
)";

std::string Python() { return Shell("/usr/bin/python3 -c 'import numpy'") ? "/usr/bin/python3" : "python3"; }

class ClipTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Form->Ini.Str(u"LastDir") = Utf8ToWide(Home->Dir.Path + "/");
  }
  void TearDown() override {
    GtSetDialogFormHook(nullptr);
    DocumentTest::TearDown();
  }
  // A new W x H document of varied colours; every fourth pixel of the
  // bottom row and of the left column, the corner first, has the colour Key.
  TfrmChild* Picture(Integer W, Integer H, uint32_t Seed, TRGB Key = TRGB{1, 2, 3}) {
    Form->NewWidth = W;
    Form->NewHeight = H;
    Form->FileOpen(u"new-", false, true, false);
    GtTestPump(20);
    TfrmChild* C = Form->ActiveChild();
    gt_test::Lcg R(Seed);
    for (Integer Y = 0; Y < H; ++Y) {
      auto* Row = static_cast<TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y));
      for (Integer X = 0; X < W; ++X)
        Row[X] = (Y == H - 1 || X == 0) && (X + H - 1 - Y) % 4 == 0 ? Key
                                                            : TRGB{Byte(R.Next() | 8), Byte(R.Next()), Byte(R.Next())};
    }
    C->IE1->Update();
    C->Changed(false);
    return C;
  }
  void Activate(TfrmChild* C) {
    GtTestActivate(C->Handle());
    C->SetFocus();
    GtTestPumpUntil([&] { return Form->ActiveChild() == C; }, gt_test::kWaitMs);
  }
  static std::string Pixels(TfrmChild* C) {
    TIEBitmap* B = C->IE1->GetIEBitmap();
    std::string Out;
    for (Integer Y = 0; Y < B->Height(); ++Y) {
      const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
      for (Integer X = 0; X < B->Width(); ++X) Out += {char(Row[X].r), char(Row[X].g), char(Row[X].b)};
    }
    return Out;
  }
  std::string Expected(const char* Mode, const std::string& Base, Integer W, Integer H, const std::string& Float,
                       Integer w, Integer h, Integer X, Integer Y, Integer T = 0, TRGB Key = {}) {
    const std::string Script = Home->Dir.File("ref.py"), B = Home->Dir.File("b.rgb"), F = Home->Dir.File("f.rgb"),
                      Out = Home->Dir.File("out.rgb");
    std::ofstream(Script) << Reference;
    std::ofstream(B, std::ios::binary) << Base;
    std::ofstream(F, std::ios::binary) << Float;
    std::string Args;
    for (Integer V : {W, H, w, h, X, Y, T, Integer(Key.r), Integer(Key.g), Integer(Key.b)})
      Args += " " + std::to_string(V);
    EXPECT_TRUE(Shell(Python() + " '" + Script + "' " + Mode + " '" + B + "' '" + F + "' '" + Out + "'" + Args));
    std::ifstream In(Out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  // Drags the floating picture by (DX, DY) client pixels.
  void Drag(TfrmChild* C, Integer DX, Integer DY) {
    C->IE2MouseDown(C->IE2, mbLeft, {}, 1, 1);
    C->IE2MouseMove(C->IE2, {ssLeft}, 1 + DX, 1 + DY);
    C->IE2MouseUp(C->IE2, mbLeft, {}, 1 + DX, 1 + DY);
  }
  // Places it the way the user does: a click on the picture.
  void Place(TfrmChild* C) { C->IE1MouseDown(C->IE1, mbLeft, {}, 0, 0); }
  // Answers the merge dialog: the entry of Caption, the transparency and
  // the key colour mode; what the list offered goes into Offered.
  void AnswerMerge(const WideString& Caption, Integer Transparency, bool UseKey) {
    GtSetDialogFormHook([=, this](TForm* F) {
      auto* D = dynamic_cast<TfrmMerge*>(F);
      if (!D) return static_cast<Integer>(mrCancel);
      D->FormActivate(D);
      Offered.clear();
      for (Integer I = 0; I < D->ItemCount(); ++I) Offered.push_back(D->ItemCaption(I));
      for (Integer I = 0; I < D->ItemCount(); ++I)
        if (D->ItemCaption(I) == Caption) D->ChooseItem(I);
      D->TrackBar1->SetPosition(Transparency);
      D->cbUseTransparent->SetChecked(UseKey);
      Swatch = D->btnColor->Color();
      return static_cast<Integer>(mrOk);
    });
  }
  bool On(const char* Name) { return Form->Item(Name)->Enabled(); }
  // Where two pictures of the same size (width W, three bytes a pixel)
  // differ by more than Slack: the count and the first place, "" when nowhere.
  static std::string Differences(const std::string& Got, const std::string& Want, Integer W, int Slack = 0) {
    if (Got.size() != Want.size()) return "sizes " + std::to_string(Got.size()) + " and " + std::to_string(Want.size());
    size_t Count = 0, First = 0;
    for (size_t I = 0; I < Got.size(); ++I)
      if (std::abs(Byte(Got[I]) - Byte(Want[I])) > Slack && Count++ == 0) First = I / 3;
    if (Count == 0) return "";
    return std::to_string(Count) + " bytes, first at (" + std::to_string(First % W) + ", " +
           std::to_string(First / W) + ")";
  }
  std::vector<WideString> Offered;
  TColor Swatch = 0;
};

TEST_F(ClipTest, PasteCommandsFollowTheClipboardAndThePicture) {
  Clipboard()->SetAsText(u"words");
  GtTestPump(20);
  Form->CheckClipbrd();
  EXPECT_FALSE(On("mnuPasteToNew"));
  EXPECT_FALSE(On("btnPaste"));
  EXPECT_FALSE(On("mnuPasteToImage"));
  TfrmChild* A = Picture(12, 10, 1);
  Form->Item("mnuCopy")->Click();
  EXPECT_TRUE(On("mnuPasteToNew"));
  EXPECT_TRUE(On("btnPaste"));
  EXPECT_TRUE(On("mnuPasteToImage"));
  // Another program's text replaces the picture: the commands follow without
  // any command of ours.
  Clipboard()->SetAsText(u"more words");
  EXPECT_TRUE(GtTestPumpUntil([&] { return !On("btnPaste"); }, 60000));
  EXPECT_FALSE(On("mnuPasteToImage"));
  // A black and white picture takes no paste; the button then makes a new
  // document.
  TfrmChild* P = Picture(12, 10, 9);
  Form->Item("mnuConvertToBW")->Click();
  ASSERT_EQ(P->IE1->GetIEBitmap()->PixelFormat(), ie1g);
  A->IE1->GetProc()->CopyToClipboard(true);
  EXPECT_TRUE(GtTestPumpUntil([&] { return On("btnPaste"); }, 60000));
  EXPECT_TRUE(On("btnPaste"));
  EXPECT_FALSE(On("mnuPasteToImage"));
  const Integer Before = Form->MDIChildCount();
  Form->Item("btnPaste")->Click();
  GtTestPump(20);
  ASSERT_EQ(Form->MDIChildCount(), Before + 1);
  EXPECT_EQ(Differences(Pixels(Form->ActiveChild()), Pixels(A), 12), "");
  EXPECT_FALSE(P->IE2->Visible());
}

TEST_F(ClipTest, CopyTakesTheWholePictureAndCutWithoutSelectionNothing) {
  TfrmChild* A = Picture(12, 10, 2);
  const std::string Original = Pixels(A);
  Clipboard()->SetAsText(u"kept");
  Form->Item("mnuCut")->Click();
  EXPECT_EQ(Differences(Pixels(A), Original, 12), "");
  EXPECT_EQ(Clipboard()->AsText(), u"kept");
  EXPECT_FALSE(A->Modified);
  Form->Item("mnuCopy")->Click();
  Form->mnuPasteToNewClick(Form);
  EXPECT_EQ(Differences(Pixels(Form->ActiveChild()), Original, 12), "");
  // A cut of a selection: the hole takes the background, the paste
  // commands are on at once, the selection is gone.
  Clipboard()->SetAsText(u"again");
  Form->CheckClipbrd();
  ASSERT_FALSE(On("btnPaste"));
  Activate(A);
  SelectPictureRect(A->IE1, 2, 3, 6, 7);
  Form->Item("mnuCut")->Click();
  EXPECT_TRUE(On("btnPaste"));
  EXPECT_FALSE(A->IE1->Selected());
  EXPECT_TRUE(A->Modified);
  const TRGB Hole = A->IE1->GetIEBitmap()->GetPixelTriple(3, 4);
  const TRGB Back = IEColorToRGB(A->IE1->Background());
  EXPECT_TRUE(Hole.r == Back.r && Hole.g == Back.g && Hole.b == Back.b);
  Form->mnuPasteToNewClick(Form);
  EXPECT_EQ(Form->ActiveChild()->IE1->GetIEBitmap()->Width(), 4);
  EXPECT_EQ(Form->ActiveChild()->IE1->GetIEBitmap()->Height(), 4);
}

// A paste shows the clipboard's picture at the view's zoom; placed after a
// drag it changes exactly the rectangle it covers, at 100 %, at 50 % and at
// 200 % scrolled, and a floating picture larger than the view is cut to the
// picture instead of being squeezed into it.
TEST_F(ClipTest, APastedPictureLandsWhereItWasDragged) {
  struct Case {
    double Zoom;
    Integer CW, CH;        // the window's client area, smaller than the zoomed picture when scrolled
    Integer ViewX, ViewY;  // view origin, client pixels
    Integer FW, FH;        // the floating picture
    Integer DX, DY;        // the drag, client pixels
    Integer X, Y;          // where its corner lands, picture pixels
  };
  // A drag past the edge stops one pixel before it (29 = 40 - 10 - 1).
  const Case Cases[] = {{100, 300, 200, 0, 0, 10, 8, 13, 9, 13, 9},
                        {50, 18, 13, 0, 0, 10, 8, 6, 4, 12, 8},
                        {200, 50, 40, 20, 10, 10, 8, 4, 6, 12, 8},
                        {100, 300, 200, 0, 0, 10, 8, 500, 500, 29, 21},
                        {100, 300, 200, 0, 0, 60, 50, -500, -500, -20, -20}};
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Zoom);
    SCOPED_TRACE(K.FW);
    TfrmChild* F = Picture(K.FW, K.FH, 11);
    const std::string Float = Pixels(F);
    Form->Item("mnuCopy")->Click();
    TfrmChild* C = Picture(40, 30, 12);
    C->SetClientWidth(K.CW);
    C->SetClientHeight(K.CH);
    C->IE1->SetZoom(K.Zoom);
    C->IE1->SetViewOrigin(K.ViewX, K.ViewY);
    GtTestPump(20);
    ASSERT_EQ(C->IE1->ViewX(), K.ViewX);
    const std::string Base = Pixels(C);
    Clipboard()->SetAsText(u"not a picture");  // the floating picture carries its own pixels
    Form->CheckClipbrd();
    F->IE1->GetProc()->CopyToClipboard(true);
    GtTestPumpUntil([&] { return On("mnuPasteToImage"); }, 60000);
    Form->Item("mnuPasteToImage")->Click();
    ASSERT_TRUE(C->IE2->Visible());
    EXPECT_EQ(C->IE2->Width(), Round(K.FW * K.Zoom / 100));
    EXPECT_EQ(C->IE2->Height(), Round(K.FH * K.Zoom / 100));
    EXPECT_EQ(C->IE2->Zoom(), K.Zoom);
    EXPECT_EQ(C->InsertMode, 3);
    EXPECT_FALSE(On("mnuText"));
    Drag(C, K.DX, K.DY);
    Place(C);
    EXPECT_FALSE(C->IE2->Visible());
    EXPECT_EQ(C->InsertMode, 0);
    EXPECT_EQ(Differences(Pixels(C), Expected("paste", Base, 40, 30, Float, K.FW, K.FH, K.X, K.Y), 40), "")
        << C->IE2->Left() << "," << C->IE2->Top() << " " << C->IE1->Width() << "x" << C->IE1->Height();
    EXPECT_TRUE(C->Modified);
    // One step back gives the picture before the placement.
    Form->mnuUndoClick(Form);
    EXPECT_EQ(Differences(Pixels(C), Base, 40), "");
    C->Modified = false;
    C->Close();
    F->Close();
    GtTestPumpUntil([&] { return Form->MDIChildCount() == 0; }, gt_test::kWaitMs);
  }
}

TEST_F(ClipTest, UndoRightAfterAPasteOrAMergeTakesTheFloatingPictureAway) {
  TfrmChild* F = Picture(6, 5, 3);
  Form->Item("mnuCopy")->Click();
  TfrmChild* C = Picture(20, 15, 4);
  const std::string Base = Pixels(C);
  Form->Item("mnuPasteToImage")->Click();
  ASSERT_TRUE(C->IE2->Visible());
  EXPECT_TRUE(On("mnuUndo"));
  Form->Item("mnuUndo")->Click();
  EXPECT_FALSE(C->IE2->Visible());
  EXPECT_EQ(Differences(Pixels(C), Base, 20), "");
  EXPECT_FALSE(On("mnuUndo"));
  AnswerMerge(F->Caption(), 0, false);
  Form->Item("mnuMerge")->Click();
  ASSERT_TRUE(C->IE2->Visible());
  Form->Item("mnuUndo")->Click();
  EXPECT_FALSE(C->IE2->Visible());
  EXPECT_EQ(Differences(Pixels(C), Base, 20), "");
  // Discarding it through its menu changes nothing either.
  Form->Item("mnuMerge")->Click();
  C->IE2MouseDown(C->IE2, mbRight, {}, 1, 1);
  C->popDeleteClick(C->popDelete);
  EXPECT_FALSE(C->IE2->Visible());
  EXPECT_EQ(Differences(Pixels(C), Base, 20), "");
}

// Merge mode 1 blends by the percentage of the transparency; mode 2 leaves
// the key colour out, and the user's clipboard stays as it was.
TEST_F(ClipTest, AMergedPictureBlendsAndLeavesItsKeyColourOut) {
  const TRGB Key{40, 50, 60};
  struct Case {
    Integer T;
    bool UseKey;
    const char* Mode;
  };
  for (const Case& K : {Case{128, false, "blend"}, Case{0, false, "blend"}, Case{255, false, "blend"},
                        Case{0, true, "key"}, Case{128, true, "key"}}) {
    SCOPED_TRACE(K.T);
    SCOPED_TRACE(K.UseKey);
    TfrmChild* F = Picture(10, 8, 5, Key);
    const std::string Float = Pixels(F);
    TfrmChild* C = Picture(40, 30, 6);
    const std::string Base = Pixels(C);
    Clipboard()->SetAsText(u"the user's words");
    AnswerMerge(F->Caption(), K.T, K.UseKey);
    Form->Item("mnuMerge")->Click();
    ASSERT_TRUE(C->IE2->Visible());
    // The swatch offers the floating picture's bottom-left colour.
    EXPECT_EQ(Swatch & 0xFFFFFF, RGB(Key.r, Key.g, Key.b));
    EXPECT_EQ(C->InsertMode, K.UseKey ? 2 : 1);
    Drag(C, 7, 5);
    C->IE2MouseDown(C->IE2, mbRight, {}, 1, 1);
    C->popInsertClick(C->popInsert);
    EXPECT_FALSE(C->IE2->Visible());
    const std::string Want = Expected(K.Mode, Base, 40, 30, Float, 10, 8, 7, 5, K.T, Key);
    // The layer blend of a partly transparent key-mode picture may round
    // the other way; everything else is exact.
    EXPECT_EQ(Differences(Pixels(C), Want, 40, K.UseKey && K.T != 0 ? 1 : 0), "");
    EXPECT_EQ(Clipboard()->AsText(), u"the user's words");
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    C->Modified = F->Modified = false;
    C->Close();
    F->Close();
    GtTestPumpUntil([&] { return Form->MDIChildCount() == 0; }, gt_test::kWaitMs);
  }
}

TEST_F(ClipTest, TheMergeListOffersOnlyPicturesThatFit) {
  TfrmChild* Alone = Picture(20, 15, 7);
  const std::string Base = Pixels(Alone);
  AnswerMerge(u"", 128, false);
  Form->Item("mnuMerge")->Click();
  EXPECT_TRUE(Offered.empty());
  EXPECT_FALSE(Alone->IE2->Visible());
  TfrmChild* Small = Picture(20, 15, 8);
  TfrmChild* Wide = Picture(21, 5, 9);
  TfrmChild* Tall = Picture(5, 16, 10);
  Activate(Alone);
  AnswerMerge(Small->Caption(), 128, false);
  Form->Item("mnuMerge")->Click();
  // Neither the wider nor the taller picture is on offer.
  EXPECT_EQ(Offered, std::vector<WideString>{Small->Caption()});
  EXPECT_NE(Wide->Caption(), Small->Caption());
  EXPECT_NE(Tall->Caption(), Small->Caption());
  EXPECT_TRUE(Alone->IE2->Visible());
  EXPECT_EQ(Differences(Pixels(Alone), Base, 20), "");  // nothing changes before it is placed
}

TEST_F(ClipTest, TheTransparencyTitleShowsThePercentage) {
  auto* D = new TfrmMerge(Form);
  D->FormActivate(D);
  EXPECT_EQ(D->ItemCount(), 0);
  EXPECT_FALSE(D->HasChoice());
  const std::pair<Integer, const char16_t*> Cases[] = {
      {0, u" Transparency 0% "}, {128, u" Transparency 50% "}, {255, u" Transparency 100% "}, {1, u" Transparency 0% "},
      {2, u" Transparency 1% "}};
  for (auto [Position, Title] : Cases) {
    D->TrackBar1->SetPosition(Position);
    EXPECT_EQ(D->Gr2->Caption(), Title) << Position;
  }
  EXPECT_EQ(MergePercent(64), 25);   // 25.098
  EXPECT_EQ(MergePercent(191), 75);  // 74.9
}

// A cut with an inverted selection leaves the rectangle out of the clipboard's
// picture: pasted as a new picture, that part is the view's background in
// the pixels too, so a file without alpha holds what the window shows.
TEST_F(ClipTest, PasteAsNewOfAnInvertedCutHoldsWhatItShows) {
  TfrmChild* C = Picture(40, 30, 11);
  SelectPictureRect(C->IE1, 10, 10, 20, 20);
  C->IE1->InvertSelection();
  ASSERT_TRUE(C->IE1->Selected());
  Form->Item("mnuCut")->Click();
  GtTestPump(20);
  Form->mnuPasteToNewClick(nullptr);
  GtTestPump(20);
  TfrmChild* N = Form->ActiveChild();
  ASSERT_NE(N, C);
  TIEBitmap* B = N->IE1->GetIEBitmap();
  ASSERT_EQ(B->Width(), 40);
  ASSERT_TRUE(B->HasAlphaChannel());
  const Integer Back = ColorToRGB(N->IE1->Background());
  const TRGB Want{Byte((Back >> 16) & 0xFF), Byte((Back >> 8) & 0xFF), Byte(Back & 0xFF)};
  Integer Hidden = 0;
  for (Integer Y = 0; Y < B->Height(); ++Y) {
    const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
    const auto* A = static_cast<const Byte*>(B->GetAlphaChannel()->GetScanline(Y));
    for (Integer X = 0; X < B->Width(); ++X) {
      if (A[X] != 0) continue;
      ++Hidden;
      ASSERT_TRUE(Row[X] == Want) << X << "," << Y;
    }
  }
  EXPECT_GE(Hidden, 100);
}

}  // namespace test_clipboard
