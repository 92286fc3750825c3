// White balance and red eye against numpy references written from their
// rules, the channel split against ImageMagick's, and the mouse tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/toolbar/tbitem.h"
#include "imaging/proc/ziduzuvproc.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/lcg.h"

namespace test_tools {

using apptest::DocumentTest;
using apptest::Shell;

// The rules in numpy: the medians of the measured box and the offsets for
// the whole picture; red := luminance inside the box where L + 10 < R.
const char* const Reference = R"(
import sys
import numpy as np
mode, src, dst, w, h, x1, y1, x2, y2 = sys.argv[1:10]
w, h, x1, y1, x2, y2 = map(int, (w, h, x1, y1, x2, y2))
p = np.fromfile(src, 'u1').astype(np.int64).reshape(h, w, 3)
box = p[max(y1, 0):min(y2, h - 1) + 1, max(x1, 0):min(x2, w - 1) + 1]
L = (box[..., 0] * 21 + box[..., 1] * 71 + box[..., 2] * 8) // 100
def median(v):
    c = np.bincount(v.ravel(), minlength=256)
    if c.sum() == 0:
        return 0
    run = np.cumsum(c)
    rest = c.sum() - run
    return int(np.nonzero(rest <= run)[0][0])
if mode == 'balance':
    ml = median(L)
    off = [ml - median(box[..., k]) for k in range(3)]
    for k in range(3):
        p[..., k] = np.clip(p[..., k] + off[k], 0, 255)
else:
    full = (p[..., 0] * 21 + p[..., 1] * 71 + p[..., 2] * 8) // 100
    inside = np.zeros((h, w), bool)
    inside[max(y1, 0):min(y2, h - 1) + 1, max(x1, 0):min(x2, w - 1) + 1] = True
    hit = inside & (full + 10 < p[..., 0])
    p[..., 0] = np.where(hit, full, p[..., 0])
p.astype('u1').tofile(dst)
)";

// Probes the absolute path by importing numpy and goes by whether that command succeeds. The
// fallback is not probed, so a python3 without numpy shows up later as a failed EXPECT_TRUE in
// Expected.
std::string Python() {
  // Debian's interpreter has numpy; a user's own one may not.
  return Shell("/usr/bin/python3 -c 'import numpy'") ? "/usr/bin/python3" : "python3";
}

// The size 8 x 6 is written out in Fixture, Dump and the command line of Expected, so the three
// must change together.
class ToolsTest : public DocumentTest {
 protected:
  // An 8 x 6 document of varied colours (a few reddish).
  TfrmChild* Fixture(uint32_t Seed) {
    Form->Ini.Str(u"LastDir") = Utf8ToWide(Home->Dir.Path + "/");
    // The size has to be set before FileOpen makes the document, because the loops below write six
    // rows of eight pixels straight into its bitmap.
    Form->NewWidth = 8;
    Form->NewHeight = 6;
    Form->FileOpen(u"new-", false, true, false);
    TfrmChild* C = Form->ActiveChild();
    gt_test::Lcg R(Seed);
    for (Integer Y = 0; Y < 6; ++Y) {
      auto* Row = static_cast<TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y));
      // Values in braces are evaluated from left to right, so the three draws of a pixel come in a
      // fixed order and a seed gives the same picture on each run. The first two values stay below
      // 200 and 160, while the third is cut to a byte and can reach 255.
      for (Integer X = 0; X < 8; ++X) Row[X] = TRGB{Byte(R.Next() % 200), Byte(R.Next() % 160), Byte(R.Next())};
    }
    C->IE1->Update();
    return C;
  }
  // Writes the channels by name, so neither the field order of TRGB nor padding at the end of a
  // row reaches the file: 8 * 6 * 3 = 144 bytes, which the script reshapes to (6, 8, 3). The
  // stream closes on return, so a reader opened afterwards finds the whole picture.
  void Dump(TfrmChild* C, const std::string& Path) {
    std::ofstream Out(Path, std::ios::binary);
    for (Integer Y = 0; Y < 6; ++Y) {
      const auto* Row = static_cast<const TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y));
      for (Integer X = 0; X < 8; ++X) Out << Row[X].r << Row[X].g << Row[X].b;
    }
  }
  // Works on the pixels as they are now, so call it before the command under test. Both corners
  // are inclusive, unlike those of Select: the box 2, 1 to 5, 4 here is 2, 1 to 6, 5 there.
  std::string Expected(TfrmChild* C, const char* Mode, Integer X1, Integer Y1, Integer X2, Integer Y2) {
    const std::string Script = Home->Dir.File("ref.py"), In = Home->Dir.File("in.rgb"), Out = Home->Dir.File("out.rgb");
    // The temporary stream is destroyed at the end of this statement, which puts the script on
    // disk before the shell starts it.
    std::ofstream(Script) << Reference;
    Dump(C, In);
    // An ASSERT would need a function that returns void, so a failed run is only recorded here and
    // the test goes on.
    EXPECT_TRUE(Shell(Python() + " '" + Script + "' " + Mode + " '" + In + "' '" + Out + "' 8 6 " +
                      std::to_string(X1) + " " + std::to_string(Y1) + " " + std::to_string(X2) + " " +
                      std::to_string(Y2)));
    std::ifstream F(Out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
  }
  std::string Actual(TfrmChild* C) {
    Dump(C, Home->Dir.File("now.rgb"));
    std::ifstream F(Home->Dir.File("now.rgb"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
  }
  // A selection given in picture pixels, the second corner exclusive.
  void Select(TfrmChild* C, Integer X1, Integer Y1, Integer X2, Integer Y2) {
    // The base tells in which coordinates Select reads its corners. It is put back at once because
    // the mouse and the view go on working in the client area, which differs from picture pixels
    // as soon as the view is zoomed or scrolled.
    C->IE1->SetSelectionBase(iesbBitmap);
    C->IE1->Select(X1, Y1, X2, Y2, 0);
    C->IE1->SetSelectionBase(iesbClientArea);
  }
};

TEST(Median, FirstLevelWhereTheRestIsNoMore) {
  std::array<uint32_t, 256> H{};
  EXPECT_EQ(HistogramMedian(H), 0);
  // Levels 0 to 4 have nothing at or below them and 10 above, so the first level that passes is 5.
  H[5] = 10;
  EXPECT_EQ(HistogramMedian(H), 5);
  H = {};
  // A tie goes to the lower level: at 0 one count is reached and one is left, and 1 <= 1 already
  // holds.
  H[0] = 1;
  H[1] = 1;
  EXPECT_EQ(HistogramMedian(H), 0);
  H = {};
  // At levels 0 and 1 one count is reached and three are left; at level 2 all four are reached and
  // none is left. The empty level 1 is passed over.
  H[0] = 1;
  H[2] = 3;
  EXPECT_EQ(HistogramMedian(H), 2);
  H = {};
  H[255] = 4;
  EXPECT_EQ(HistogramMedian(H), 255);
}

TEST_F(ToolsTest, WhiteBalanceMeasuresTheBoxAndCorrectsThePicture) {
  for (bool WithSelection : {false, true}) {
    // A new document from the same seed in each pass, so the second pass does not start from
    // pixels that the first one has corrected.
    TfrmChild* C = Fixture(7);
    std::string Want;
    if (WithSelection) {
      Want = Expected(C, "balance", 2, 1, 5, 4);
      Select(C, 2, 1, 6, 5);
    } else {
      Want = Expected(C, "balance", 0, 0, 7, 5);
    }
    Form->Item("mnuBalance")->Click();
    EXPECT_EQ(Actual(C), Want) << WithSelection;
    EXPECT_FALSE(C->IE1->Selected());
  }
}

TEST_F(ToolsTest, WhiteBalanceOfAGreyAreaChangesNothing) {
  TfrmChild* C = Fixture(3);
  // For grey 90 the luminance is (90 * 21 + 90 * 71 + 90 * 8) / 100 = 90, equal to each channel's
  // median. The three offsets are therefore 0, and the coloured pixels outside the area must stay
  // as they are too.
  for (Integer Y = 0; Y < 3; ++Y)
    for (Integer X = 0; X < 4; ++X) static_cast<TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y))[X] = TRGB{90, 90, 90};
  const std::string Before = Actual(C);
  Select(C, 0, 0, 4, 3);
  Form->WhiteBalance();
  EXPECT_EQ(Actual(C), Before);
}

TEST_F(ToolsTest, RedEyeOnlyInsideTheSelectionAtAnyZoom) {
  for (double Zoom : {100.0, 200.0}) {
    TfrmChild* C = Fixture(11);
    Form->ResizeChild(C, true, Zoom);
    if (Zoom == 200) {
      // At 200 % the picture measures 16 x 12, so a 9 x 7 view with its origin at 3, 2 shows only
      // a part. A selection converted without the scale or the scroll offset would then change the
      // wrong pixels.
      C->SetClientWidth(9);  // room for a part only: scrolled
      C->IE1->SetBounds(0, 0, 9, 7);
      C->IE1->SetViewOrigin(3, 2);
    }
    // A box reaching past the picture counts only its pixels.
    const std::string Want = Expected(C, "redeye", 3, 2, 7, 5);
    Select(C, 3, 2, 12, 9);
    ASSERT_TRUE(C->IE1->Selected());
    Form->ActiveWinChanged(Form);
    Form->Item("mnuRedEye")->Click();
    EXPECT_EQ(Actual(C), Want) << Zoom;
    EXPECT_TRUE(Form->Item("mnuUndo")->Enabled());
    Form->mnuUndoClick(Form);
  }
}

TEST_F(ToolsTest, RedEyeKeepsThePixelsOutsideARoundSelection) {
  TfrmChild* C = Fixture(5);
  // TRGB takes blue first, so this is red 250 with green and blue 10. The luminance is (5250 + 710
  // + 80) / 100 = 60, and 60 + 10 < 250 makes every pixel one that the command would change if it
  // were selected.
  for (Integer Y = 0; Y < 6; ++Y)
    for (Integer X = 0; X < 8; ++X) static_cast<TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y))[X] = TRGB{10, 10, 250};
  // An ellipse dragged with the mouse over the whole picture at 400 %.
  Form->ResizeChild(C, true, 400);
  Form->Item("btnCirc")->Click();
  HWND W = C->IE1->Handle();
  GtTestMouse(W, gmaPress, gmbLeft, 0, 0);
  // Eight steps of 4, 3 end at 32, 24, the size of the 8 x 6 picture at 400 %.
  for (Integer I = 1; I <= 8; ++I) GtTestMouse(W, gmaMove, gmbLeft, I * 4, I * 3);
  GtTestMouse(W, gmaRelease, gmbLeft, 32, 24);
  GtTestPump(50);
  ASSERT_TRUE(C->IE1->Selected());
  // The pixels the round selection holds (in picture pixels), as the view says.
  bool Inside[6][8];
  Integer In = 0;
  C->IE1->SetSelectionBase(iesbBitmap);
  for (Integer Y = 0; Y < 6; ++Y)
    for (Integer X = 0; X < 8; ++X) In += Inside[Y][X] = C->IE1->IsPointInSelection(X, Y);
  C->IE1->SetSelectionBase(iesbClientArea);
  // With some pixels inside and some outside, both outcomes of the final comparison really occur:
  // red 60 inside and 250 outside.
  ASSERT_GT(In, 0);
  ASSERT_LT(In, 48);  // not the whole box
  Form->RedEyeReduction();
  for (Integer Y = 0; Y < 6; ++Y)
    for (Integer X = 0; X < 8; ++X)
      EXPECT_EQ(static_cast<const TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y))[X].r,
                Inside[Y][X] ? (250 * 21 + 10 * 71 + 10 * 8) / 100 : 250)
          << X << "," << Y;
}

TEST_F(ToolsTest, RgbSplitGivesTintedPlanes) {
  const std::string Src = Make("beach.jpg", "-size 12x9 gradient:orange-navy -quality 100");
  TfrmChild* S = Open(Src);
  ASSERT_NE(S, nullptr);
  const std::string Before = Actual(S);
  Form->Item("mnuGetRGB")->Click();
  ASSERT_EQ(Form->MDIChildCount(), 4);
  const char* Names[] = {"beach-Red.jpg", "beach-Green.jpg", "beach-Blue.jpg"};
  // The planes are found by caption, so the order in which the windows are listed does not matter.
  // Together with the source they make the four children counted above.
  for (Integer K = 0; K < 3; ++K) {
    TfrmChild* D = nullptr;
    for (Integer I = 0; I < Form->MDIChildCount(); ++I)
      if (Form->MDIChildren(I)->Caption() == Utf8ToWide(Names[K])) D = dynamic_cast<TfrmChild*>(Form->MDIChildren(I));
    ASSERT_NE(D, nullptr) << Names[K];
    EXPECT_EQ(D->FileName, Utf8ToWide(Home->Dir.File(Names[K])));
    EXPECT_FALSE(D->Modified);
    // ImageMagick's plane of that channel in its own colour: the other two
    // channels black (a JPEG decoder may differ by a step).
    const std::string Ref = Home->Dir.File("ref" + std::to_string(K) + ".png");
    // Setting the two other channels to 0 leaves the plane in its own colour, and +channel ends
    // the restriction before the file is written. PNG is lossless, so the reference adds no error
    // of its own.
    ASSERT_TRUE(Shell("convert '" + Src + "' -channel " + std::string(K == 0 ? "GB" : K == 1 ? "RB" : "RG") +
                      " -evaluate set 0 +channel -type TrueColor '" + Ref + "'"));
    EXPECT_LE(apptest::MaxDifference(D->IE1->GetIEBitmap(), Ref), 2) << Names[K];
  }
  EXPECT_EQ(Actual(S), Before);  // the source stays as it was
  EXPECT_FALSE(S->Modified);
}

TEST_F(ToolsTest, TheHandToolAloneDropsTheSelection) {
  TfrmChild* C = Fixture(1);
  struct Case {
    const char* Button;
    Byte Tool;
    bool KeepsSelection;
    Integer Tag;
  };
  const Case Cases[] = {{"btnRect", 1, true, crCross}, {"btnPoly", 2, true, crCross}, {"btnCirc", 3, true, crCross},
                        {"btnMagic", 4, true, crCross}, {"btnZoom", 6, true, 1779},   {"btnHand", 5, false, 5}};
  for (const Case& K : Cases) {
    // Selected anew for each button, so every tool is tried against a live selection and not
    // against what the previous one left.
    Select(C, 1, 1, 4, 4);
    Form->Item(K.Button)->Click();
    EXPECT_EQ(C->Tool, K.Tool) << K.Button;
    EXPECT_EQ(C->IE1->Selected(), K.KeepsSelection) << K.Button;
    EXPECT_EQ(C->IE1->Tag(), K.Tag) << K.Button;
    EXPECT_TRUE(Form->Item(K.Button)->Checked());
  }
  // Reads the state left by the last case, so btnHand must stay at the end of the table.
  EXPECT_TRUE(C->IE1->MouseInteract().Contains(miScroll));
  Integer Texts = 0;
  // Stands in for the text layer handler and counts the calls: a second click on the button has to
  // call it again, not switch the tool off.
  Form->TextLayer = [&] { ++Texts; };
  Form->Item("btnText")->Click();
  Form->Item("btnText")->Click();
  EXPECT_EQ(Texts, 2);
  EXPECT_EQ(C->Tool, 7);
  EXPECT_FALSE(Form->Item("btnRect")->Checked());
}

}  // namespace test_tools
