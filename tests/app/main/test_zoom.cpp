// Sizing a document to its picture, the zoom steps and pane, the quality
// note, the selection texts and Select All.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>

#include "app/main/frmmain_zoom.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "controls/toolbar/tbtoolbar.h"
#include "imaging/view/ziduzuvview.h"
#include "tests/app/main/doc_fixture.h"

namespace test_zoom {

using apptest::DocumentTest;

TResizeInput Fit(Integer W, Integer H, Integer AvailW, Integer AvailH) {
  // A frame without borders at 0,0 in a main window without docks and bar:
  // the available area is the main client itself.
  TResizeInput In;
  In.PictureWidth = W;
  In.PictureHeight = H;
  In.Zoom = 0;
  In.WindowWidth = In.ClientWidth = 300;
  In.WindowHeight = In.ClientHeight = 200;
  In.MainClientWidth = AvailW;
  In.MainClientHeight = AvailH;
  return In;
}

TEST(ResizeChild, FitsOrShowsAtFullSize) {
  TResizeResult R = ComputeResizeChild(Fit(4000, 3000, 1000, 700));
  EXPECT_TRUE(R.FitMode);
  EXPECT_NEAR(R.Zoom, 700 * 100.0 / 3000, 1e-9);
  EXPECT_EQ(ZoomPaneText(R.Zoom, u'.'), u"Zoom: 23.33%");
  EXPECT_EQ(ZoomPaneText(R.Zoom, u','), u"Zoom: 23,33%");
  EXPECT_EQ(R.ClientWidth, 933);  // Round(0.2333.. x 4000) = 933
  EXPECT_EQ(R.ClientHeight, 700);
  EXPECT_FALSE(R.ScrollBars);

  R = ComputeResizeChild(Fit(320, 240, 1000, 700));
  EXPECT_EQ(R.Zoom, 100);
  EXPECT_EQ(R.ClientWidth, 320);
  EXPECT_EQ(R.ClientHeight, 240);
  EXPECT_FALSE(R.ScrollBars);

  // A fixed zoom larger than the room: the window takes the room, with bars.
  TResizeInput In = Fit(320, 240, 1000, 700);
  In.Zoom = 500;
  R = ComputeResizeChild(In);
  EXPECT_FALSE(R.FitMode);
  EXPECT_EQ(R.ClientWidth, 1000);
  EXPECT_EQ(R.ClientHeight, 700);
  EXPECT_TRUE(R.ScrollBars);
}

TEST(ResizeChild, FrameMetricsAndTinyRooms) {
  struct Case {
    Integer FrameW, FrameH;  // window minus client
    Integer b, e, c;
  };
  const Case Cases[] = {{16, 38, 4, 8, 34}, {8, 30, 4, 0, 26}, {0, 0, 0, 0, 0}, {10, 29, 5, 0, 24}};
  for (const Case& K : Cases) {
    TResizeInput In = Fit(100, 100, 1000, 700);
    In.WindowWidth = In.ClientWidth + K.FrameW;
    In.WindowHeight = In.ClientHeight + K.FrameH;
    const TResizeResult R = ComputeResizeChild(In);
    EXPECT_EQ(R.b, K.b) << K.FrameW;
    EXPECT_EQ(R.e, K.e) << K.FrameW;
    EXPECT_EQ(R.c, K.c) << K.FrameW;
    EXPECT_EQ(R.aw, 1000 - 3 * K.b - K.e) << K.FrameW;
  }
  // A main window too small for any view still leaves one pixel.
  const TResizeResult R = ComputeResizeChild(Fit(100, 100, -50, 0));
  EXPECT_EQ(R.aw, 1);
  EXPECT_EQ(R.ah, 1);
  EXPECT_GT(R.Zoom, 0);
  EXPECT_EQ(R.ClientWidth, 1);
}

TEST(ZoomSteps, GoToTheNextLevelOnEitherSide) {
  struct Case {
    double Zoom;
    Integer In, Out;  // 0: no step
  };
  const Case Cases[] = {{60, 75, 50}, {5, 10, 0}, {500, 0, 400}, {3, 5, 0}, {700, 0, 500}, {100, 200, 75},
                        {23.33, 25, 10}};
  for (const Case& K : Cases) {
    EXPECT_EQ(ZoomStepTarget(K.Zoom, true), K.In) << K.Zoom;
    EXPECT_EQ(ZoomStepTarget(K.Zoom, false), K.Out) << K.Zoom;
  }
}

TEST(StatusTexts, SelectionBoxAndRatio) {
  EXPECT_EQ(SelectionPaneText(10, 20, 109, 69, u'.'), u"X=10 Y=20 W=100 H=50 W/H=2");
  EXPECT_EQ(SelectionPaneText(0, 0, 0, 2, u'.'), u"X=0 Y=0 W=1 H=3 W/H=0.3333");
  EXPECT_EQ(SelectionPaneText(0, 0, 0, 2, u','), u"X=0 Y=0 W=1 H=3 W/H=0,3333");
  EXPECT_EQ(SelectionPaneText(5, 9, 5, 3, u'.'), u"X=5 Y=9 W=1 H=-5 W/H=0");
}

TEST_F(DocumentTest, ALoadingNoteWidensTheFirstPaneToShowItWhole) {
  const std::string Whole = Make("whole.jpg", "-size 320x240 -seed 7 plasma:fractal -quality 92");
  const std::string Cut = Make("cut.jpg", "-size 320x240 -seed 7 plasma:fractal -quality 92");
  std::filesystem::resize_file(Cut, std::filesystem::file_size(Cut) * 6 / 10);
  ASSERT_NE(Open(Cut), nullptr);
  Form->UpdateStatus();
  const WideString Note = Form->FcStatus1->Caption();
  ASSERT_EQ(WideToUtf8(Note).rfind("incomplete picture: cut after row ", 0), 0u) << WideToUtf8(Note);
  // A plain pane on the same bar sized to the same text: the note fits whole.
  auto* Plain = new TFcStatusPane(Form);
  Plain->SetParent(Form->StatusPanel);
  Plain->SetCaption(Note);
  Plain->SetAutoSize(true);
  const Integer NoteWidth = Plain->Width();
  delete Plain;
  ASSERT_GT(NoteWidth, FirstStatusPaneWidth);
  EXPECT_GE(Form->FcStatus1->Width(), NoteWidth);
  EXPECT_LE(Form->FcStatus1->Width(), std::max(FirstStatusPaneWidth, Form->StatusPanel->ClientWidth() / 2));
  // A busy text takes the pane's own width; the note, shown again when the
  // work is done, widens it again.
  Form->Wait();
  EXPECT_EQ(Form->FcStatus1->Width(), FirstStatusPaneWidth);
  Form->Finished();
  EXPECT_EQ(Form->FcStatus1->Caption(), Note);
  EXPECT_GE(Form->FcStatus1->Width(), NoteWidth);
  // Another picture reads "OK", in the pane's own width.
  ASSERT_NE(Open(Whole), nullptr);
  Form->UpdateStatus();
  EXPECT_EQ(Form->FcStatus1->Caption(), u"OK");
  EXPECT_EQ(Form->FcStatus1->Width(), FirstStatusPaneWidth);
}

TEST_F(DocumentTest, ZoomCommandsFollowTheLevels) {
  Form->Ini.Int(u"ZoomToOpen") = 0;
  TfrmChild* C = Open(Make("z.png", "-size 64x48 xc:white"));
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->IE1->Zoom(), 100);
  EXPECT_FALSE(C->IE1->ScrollBars() == ssBoth);
  EXPECT_EQ(C->ClientWidth(), 64);
  EXPECT_EQ(C->ClientHeight(), 48);
  EXPECT_EQ(Form->FcStatus4->Caption(), u"Zoom: 100%");
  const std::pair<const char*, double> Steps[] = {{"mnuZ500", 500}, {"mnuZoomIn", 500}, {"mnuZoomOut", 400},
                                                  {"mnuZ5", 5},     {"mnuZoomOut", 5},  {"mnuZoomIn", 10}};
  for (auto [Name, Want] : Steps) {
    if (Form->Item(Name)->Enabled()) Form->Item(Name)->Click();
    EXPECT_EQ(C->IE1->Zoom(), Want) << Name;
  }
  Form->Item("mnuZ500")->Click();
  EXPECT_FALSE(Form->Item("mnuZoomIn")->Enabled());
  EXPECT_TRUE(Form->Item("mnuZoomOut")->Enabled());
  Form->Item("mnuZ5")->Click();
  EXPECT_FALSE(Form->Item("mnuZoomOut")->Enabled());

  // The pane follows the locale's decimal separator.
  Form->Item("mnuZAZ")->Click();
  C->IE1->SetZoom(23.3333);
  const std::string Old = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    Form->CheckZoom();
    EXPECT_EQ(Form->FcStatus4->Caption(), u"Zoom: 23,33%");
  }
  std::setlocale(LC_NUMERIC, Old.c_str());
}

TEST_F(DocumentTest, ASmallPictureShowsPixelForPixel) {
  TfrmChild* C = Open(Make("quad.png", "-size 200x100 xc:red -fill lime -draw 'rectangle 100,0 199,49' "
                                       "-fill blue -draw 'rectangle 0,50 99,99' -fill yellow -draw 'rectangle 100,50 199,99'"));
  ASSERT_NE(C, nullptr);
  GtTestPump(100);
  std::vector<uint32_t> P;
  Integer W = 0, H = 0;
  ASSERT_TRUE(GtTestGrab(C->IE1->Handle(), P, W, H));
  ASSERT_EQ(W, 200);
  ASSERT_EQ(H, 100);
  EXPECT_EQ(C->ClientWidth(), 200);
  EXPECT_EQ(C->ClientHeight(), 100);
  EXPECT_NE(C->IE1->ScrollBars(), ssBoth);
  // Each quadrant's inside, two pixels from its edges, is its own colour
  // (the floating picture's hidden window shows nowhere).
  const struct {
    Integer X0, Y0;
    uint32_t Colour;
  } Quads[] = {{0, 0, 0xFF0000}, {100, 0, 0x00FF00}, {0, 50, 0x0000FF}, {100, 50, 0xFFFF00}};
  for (const auto& Q : Quads)
    for (Integer Y = Q.Y0 + 2; Y < Q.Y0 + 48; ++Y)
      for (Integer X = Q.X0 + 2; X < Q.X0 + 98; ++X)
        ASSERT_EQ(P[size_t(Y) * W + X] & 0xFFFFFF, Q.Colour) << X << "," << Y;
}

TEST_F(DocumentTest, AMinimisedMainWindowSizesNothing) {
  TfrmChild* C = Open(Make("m.png", "-size 64x48 xc:white"));
  ASSERT_NE(C, nullptr);
  const Integer W = C->ClientWidth();
  Form->SetWindowState(wsMinimized);
  Form->ResizeChild(C, true, 300);
  EXPECT_EQ(C->IE1->Zoom(), 100);
  EXPECT_EQ(C->ClientWidth(), W);
  Form->SetWindowState(wsNormal);
  Form->ResizeChild(C, true, 300);
  EXPECT_EQ(C->IE1->Zoom(), 300);
}

// A document window that changes size sizes its own view: opening another
// picture in a new window, or resizing a window that is not the active one,
// leaves every other document at its zoom.
TEST_F(DocumentTest, AWindowThatChangesSizeKeepsTheOthersAtTheirZoom) {
  TfrmChild* A = Open(Make("a.png", "-size 64x48 xc:red"));
  ASSERT_NE(A, nullptr);
  Form->ResizeChild(A, true, 300);
  GtTestPump(20);
  ASSERT_EQ(A->IE1->Zoom(), 300);
  TfrmChild* B = Open(Make("b.png", "-size 80x60 xc:blue"));
  ASSERT_NE(B, A);
  ASSERT_EQ(Form->ActiveChild(), B);
  EXPECT_EQ(A->IE1->Zoom(), 300);
  EXPECT_EQ(B->IE1->Zoom(), 100);
  // Back to A; B, behind it, is made larger.
  A->BringToFront();
  A->SetFocus();
  GtTestPump(20);
  ASSERT_EQ(Form->ActiveChild(), A);
  Form->ResizeChild(B, true, 200);
  GtTestPump(20);
  B->SetWidth(B->Width() + 40);
  GtTestPump(20);
  EXPECT_EQ(A->IE1->Zoom(), 300);
  EXPECT_EQ(B->IE1->Zoom(), 200);
}

TEST_F(DocumentTest, SelectAllTakesTheWholePictureAtAnyZoom) {
  Form->Ini.Int(u"ZoomToOpen") = 200;
  TfrmChild* C = Open(Make("s.png", "-size 900x700 xc:white"));
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->IE1->Zoom(), 200);
  C->IE1->SetViewOrigin(300, 250);
  Form->Item("mnuSelectAll")->Click();
  ASSERT_TRUE(C->IE1->Selected());
  EXPECT_EQ(C->IE1->GetSelectionX1(), 0);
  EXPECT_EQ(C->IE1->GetSelectionY1(), 0);
  EXPECT_EQ(C->IE1->GetSelectionX2(), 899);
  EXPECT_EQ(C->IE1->GetSelectionY2(), 699);
  Form->UpdateStatus();
  EXPECT_EQ(Form->FcStatus3->Caption(), u"X=0 Y=0 W=900 H=700 W/H=1.2857");
  Form->Item("mnuMEdit")->OnPopup(Form->Item("mnuMEdit"), false);
  EXPECT_TRUE(Form->Item("mnuCrop")->Enabled());
  Form->Item("mnuDeselect")->Click();
  EXPECT_FALSE(C->IE1->Selected());
  EXPECT_FALSE(Form->Item("mnuCrop")->Enabled());
}

TEST_F(DocumentTest, QualityNoteSwitchesOnlyWhenClickable) {
  Form->Ini.Int(u"ZoomFilter") = 0;
  TfrmChild* C = Open(Make("q.png", "-size 64x48 xc:white"));
  ASSERT_NE(C, nullptr);
  Form->CheckQ(C->IE1, false);
  EXPECT_EQ(Form->FcStatus5->Caption(), u"Zoom Filter ON");  // exactly 100 %
  EXPECT_EQ(Form->FcStatus5->Font()->Color(), static_cast<TColor>(0xFF0000));
  EXPECT_EQ(Form->FcStatus5->Tag(), 0);
  Form->Item("mnuZ300")->Click();
  Form->CheckQ(C->IE1, false);
  EXPECT_EQ(Form->FcStatus5->Caption(), u"Zoom Filter OFF");
  EXPECT_EQ(Form->FcStatus5->Font()->Color(), static_cast<TColor>(0x0000FF));
  EXPECT_EQ(Form->FcStatus5->Tag(), 0);  // no filter chosen: nothing to switch
  Form->FcStatus5Click(Form->FcStatus5);
  EXPECT_EQ(Form->FcStatus5->Caption(), u"Zoom Filter OFF");

  Form->Ini.Int(u"ZoomFilter") = 9;
  Form->CheckQ(C->IE1, false);
  ASSERT_EQ(Form->FcStatus5->Tag(), 1);
  Form->FcStatus5Click(Form->FcStatus5);
  EXPECT_EQ(Form->FcStatus5->Caption(), u"Zoom Filter ON");
  EXPECT_EQ(C->IE1->ZoomFilter(), 9);
  Form->FcStatus5Click(Form->FcStatus5);
  EXPECT_EQ(Form->FcStatus5->Caption(), u"Zoom Filter OFF");
  EXPECT_EQ(C->IE1->ZoomFilter(), rfNone);
}

// The tool bar's zoom buttons: in, out and 100 % step like their menu
// items and are enabled as they are.
TEST_F(DocumentTest, ToolBarZoomButtonsStepAndFollowTheZoom) {
  Form->Ini.Int(u"ZoomToOpen") = 100;
  TfrmChild* C = Open(Make("b.png", "-size 64x48 xc:white"));
  ASSERT_NE(C, nullptr);
  for (const char* N : {"btnZoomIn", "btnZoomOut", "btnZoom100"}) {
    ASSERT_NE(Form->Item(N), nullptr) << N;
    EXPECT_EQ(Form->Item(N)->Parent(), Form->TBToolbar1->Items()) << N << " sits on the tool bar";
    EXPECT_GE(Form->Item(N)->ImageIndex(), 0) << N << " has a picture";
  }
  EXPECT_FALSE(Form->Item("btnZoom100")->Enabled());
  const std::pair<const char*, double> Steps[] = {{"btnZoomIn", 200}, {"btnZoomIn", 300}, {"btnZoom100", 100},
                                                  {"btnZoomOut", 75}, {"btnZoom100", 100}};
  for (auto [Name, Want] : Steps) {
    ASSERT_TRUE(Form->Item(Name)->Enabled()) << Name;
    Form->Item(Name)->Click();
    EXPECT_EQ(C->IE1->Zoom(), Want) << Name;
    EXPECT_EQ(Form->Item("btnZoom100")->Enabled(), Want != 100) << Name;
  }
  Form->Item("mnuZ500")->Click();
  EXPECT_FALSE(Form->Item("btnZoomIn")->Enabled());
  Form->Item("mnuZ5")->Click();
  EXPECT_FALSE(Form->Item("btnZoomOut")->Enabled());
  Form->Item("btnZoom100")->Click();
  EXPECT_EQ(C->IE1->Zoom(), 100);
}

// The busy states show the hourglass over the active picture and give every
// picture its tool's cursor back when they end.
TEST_F(DocumentTest, BusyStatesShowTheHourglassOnTheViewAndGiveTheToolBack) {
  TfrmChild* A = Open(Make("a.png", "-size 40x30 xc:red"));
  TfrmChild* B = Open(Make("b.png", "-size 40x30 xc:blue"));
  ASSERT_TRUE(A && B);
  Form->Item("btnHand")->Click();
  ASSERT_EQ(B->IE1->Cursor(), 5);
  Form->HardWait();
  EXPECT_EQ(B->IE1->Cursor(), crHourGlass);
  Form->Finished();
  EXPECT_EQ(B->IE1->Cursor(), crHourGlass) << "a hard busy state goes on";
  A->IE1->SetCursor(crHourGlass);  // left over on a window that is not active
  Form->HardFinished();
  EXPECT_EQ(B->IE1->Cursor(), 5);
  EXPECT_EQ(A->IE1->Cursor(), crCross);
  // The soft state leaves a view without a selection alone, and its end
  // gives the active picture its tool back.
  Form->Wait();
  EXPECT_EQ(B->IE1->Cursor(), 5);
  B->IE1->SetCursor(crHourGlass);
  Form->Finished();
  EXPECT_EQ(B->IE1->Cursor(), 5);
}

// A picture opened while the full-screen or open/browse window was up has
// no smoothing yet: when the commands are next recomputed with neither up,
// the note is made again and the smoothing comes.
TEST_F(DocumentTest, APictureOpenedBehindAnotherWindowGetsItsSmoothing) {
  Form->Ini.Int(u"ZoomToOpen") = 0;
  Form->Ini.Int(u"ZoomFilter") = 9;
  TfrmChild* C = Open(Make("big.png", "-size 3000x2000 xc:gray"));
  ASSERT_NE(C, nullptr);
  ASSERT_NE(C->IE1->Zoom(), 100);
  C->IE1->SetZoomFilter(rfNone);
  Form->FcStatus5->SetCaption(u"");
  Form->ActiveWinChanged(Form);
  EXPECT_EQ(C->IE1->ZoomFilter(), static_cast<TResampleFilter>(9));
  GtTestPump(50);
  EXPECT_EQ(Form->FcStatus5->Caption(), u"Zoom Filter ON");
  EXPECT_EQ(Form->FcStatus5->Tag(), 1);
}

// Minimising a document leaves its zoom: the picture is not fitted into the
// minimised window's title.
TEST_F(DocumentTest, AMinimisedDocumentKeepsItsZoom) {
  Form->Ini.Int(u"ZoomToOpen") = 0;
  TfrmChild* C = Open(Make("wide.png", "-size 2400x1600 xc:gray"));
  ASSERT_NE(C, nullptr);
  const double Z = C->IE1->Zoom();
  ASSERT_GT(Z, 5);
  C->SetWindowState(wsMinimized);
  GtTestPump(50);
  EXPECT_EQ(C->IE1->Zoom(), Z);
  C->SetWindowState(wsNormal);
  GtTestPump(50);
  EXPECT_EQ(C->IE1->Zoom(), Z);
}

}  // namespace test_zoom
