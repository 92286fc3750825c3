// The speed button, static text, scroll box, progress bar and file list box:
// the behaviour the dialogs that use them rely on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/fileutils.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "tests/support/temp_dir.h"
#include "uitest.h"

namespace test_smallctrls_tests {

// The colour of a grab pixel as a TColor (0x00BBGGRR).
TColor AsColor(uint32_t Rgb) {
  // Grab pixels keep red in bits 16 to 23 and blue in the low byte, so the two ends swap while
  // green stays put: 0xFF0000 turns into 0x0000FF, the value of clRed. The masks drop the top
  // byte.
  return static_cast<TColor>(((Rgb & 0xFF) << 16) | (Rgb & 0xFF00) | ((Rgb >> 16) & 0xFF));
}

TEST_F(UiTest, SpeedButtonsOfAGroupAreDownOneAtATimeAndAllUpOnlyWhenAllowed) {
  auto Make = [&](Integer Left, Integer Group, bool AllUp) {
    auto* B = new TSpeedButton(Form.get());
    B->SetBounds(Left, 10, 23, 22);
    B->SetGroupIndex(Group);
    B->SetAllowAllUp(AllUp);
    B->SetParent(Form.get());
    return B;
  };
  // Each button is 23 wide and 22 high from y = 10, so the clicks below at x = 20, 50, 80 and 110
  // with y = 20 land in Play, Other, Sticky and Plain in turn.
  TSpeedButton* Play = Make(10, 1, true);
  TSpeedButton* Other = Make(40, 1, true);
  TSpeedButton* Sticky = Make(70, 2, false);
  TSpeedButton* Plain = Make(100, 0, false);
  Integer Clicks = 0;
  // Only Play counts its clicks, so the clicks on the other three leave the number at 1 for the
  // rest of the test.
  Play->OnClick = [&](TObject*) { ++Clicks; };
  GtTestPump(20);
  HWND F = Form->Handle();

  GtTestClick(F, gmbLeft, 20, 20);
  EXPECT_TRUE(Play->Down());
  EXPECT_EQ(Clicks, 1);
  GtTestClick(F, gmbLeft, 50, 20);  // the other of the group goes down, Play comes up
  EXPECT_TRUE(Other->Down());
  EXPECT_FALSE(Play->Down());
  GtTestClick(F, gmbLeft, 50, 20);  // all up allowed: a second click raises it
  EXPECT_FALSE(Other->Down());
  GtTestClick(F, gmbLeft, 80, 20);
  GtTestClick(F, gmbLeft, 80, 20);  // without all up it stays down
  EXPECT_TRUE(Sticky->Down());
  GtTestClick(F, gmbLeft, 110, 20);
  EXPECT_FALSE(Plain->Down()) << "an ungrouped button springs back";

  // Set from the program: no click; a disabled button ignores the mouse.
  Play->SetDown(true);
  EXPECT_EQ(Clicks, 1);
  Play->SetDown(false);
  Play->SetEnabled(false);
  GtTestClick(F, gmbLeft, 20, 20);
  EXPECT_FALSE(Play->Down());
  EXPECT_EQ(Clicks, 1);
  // A press that leaves the button before the release is no click.
  Play->SetEnabled(true);
  // The press starts inside Play, while (200, 150) lies outside all four buttons. The count must
  // still be the 1 of the first click.
  GtTestMouse(F, gmaPress, gmbLeft, 20, 20);
  GtTestMouse(F, gmaMove, gmbNone, 200, 150);
  GtTestMouse(F, gmaRelease, gmbLeft, 200, 150);
  EXPECT_EQ(Clicks, 1);
}

TEST_F(UiTest, SpeedButtonDrawsItsGlyphWithoutTheKeyColour) {
  TBitmap Glyph;
  Glyph.SetSize(16, 16);
  Glyph.Canvas()->Brush()->SetColor(clWhite);  // the key colour: the bottom-left pixel
  Glyph.Canvas()->FillRect(TRect(0, 0, 16, 16));
  // The red square covers 4 to 11 both ways and leaves a white border 4 pixels wide, which holds
  // the bottom-left pixel that names the key colour.
  Glyph.Canvas()->Brush()->SetColor(clRed);
  Glyph.Canvas()->FillRect(TRect(4, 4, 12, 12));
  auto* B = new TSpeedButton(Form.get());
  // A 16 by 16 glyph in a 23 by 22 button leaves 7 and 6 pixels over; halved in whole numbers,
  // both give the offset of 3 used below.
  B->SetBounds(10, 10, 23, 22);
  B->SetFlat(true);
  B->SetGlyph(&Glyph);
  B->SetParent(Form.get());
  GtTestPump(50);
  std::vector<uint32_t> Px;
  Integer W = 0, H = 0;
  ASSERT_TRUE(GtTestGrab(Form->Handle(), Px, W, H));
  // The grab is of the whole form, row by row, so W is the row length and the coordinates are the
  // form's. That is why the button's 10 is added to each sample point.
  auto At = [&](Integer X, Integer Y) { return AsColor(Px[static_cast<size_t>(Y) * W + X]); };
  // The glyph's square sits in the middle (3 and 3 from the button's corner).
  EXPECT_EQ(At(10 + 3 + 8, 10 + 3 + 8), static_cast<TColor>(ColorToRGB(clRed)));
  // Glyph pixel (1, 1) is in the white border and lands at (14, 14) on the form, where the button
  // face must show. Pixel (8, 8), tested above, is in the red square.
  EXPECT_EQ(At(10 + 3 + 1, 10 + 3 + 1), static_cast<TColor>(ColorToRGB(clBtnFace))) << "white is see-through";
}

TEST_F(UiTest, StaticTextSizesItselfToItsLinesBrokenAtCarriageReturns) {
  auto Make = [&](const WideString& Caption) {
    auto* T = new TStaticText(Form.get());
    // The bold style and the parent are set before the caption, so each label is measured with the
    // font it keeps.
    T->Font()->SetStyle(TFontStyles{fsBold});
    T->SetParent(Form.get());
    T->SetCaption(Caption);
    return T;
  };
  TStaticText* Longest = Make(u"Dir: 12/345 wide");
  TStaticText* Short = Make(u"a");
  TStaticText* Three = Make(u"a\rDir: 12/345 wide\rbb");
  // The same three lines as in Three, broken once by CR LF and once by a lone LF. Counting CR LF
  // as two breaks would give four lines and fail the height check.
  TStaticText* Mixed = Make(u"a\r\nDir: 12/345 wide\nbb");
  EXPECT_GT(Longest->Width(), Short->Width());
  EXPECT_EQ(Three->Width(), Longest->Width()) << "as wide as the widest line";
  EXPECT_EQ(Three->Height(), 3 * Short->Height());
  EXPECT_EQ(Mixed->Width(), Three->Width());
  EXPECT_EQ(Mixed->Height(), Three->Height()) << "CR LF is one break";
  // Without AutoSize the bounds stay.
  Short->SetAutoSize(false);
  Short->SetBounds(0, 0, 7, 5);
  Short->SetCaption(u"much longer now");
  EXPECT_EQ(Short->Width(), 7);
  // The colours the full-screen text takes.
  Short->SetAutoSize(true);
  Short->SetLeft(200);
  Short->SetColor(clBlack);
  Short->Font()->SetColor(clWhite);
  GtTestPump(50);
  std::vector<uint32_t> Px;
  Integer W = 0, H = 0;
  ASSERT_TRUE(GtTestGrab(Short->Handle(), Px, W, H));
  size_t White = 0, Black = 0;
  for (uint32_t P : Px) {
    // Only exact white and exact black are counted, so blended pixels at the edges of letters fall
    // in neither sum.
    White += P == 0xFFFFFF;
    Black += P == 0;
  }
  EXPECT_GT(White, 0u);
  EXPECT_GT(Black, White) << "the background is the control's colour";
}

TEST_F(UiTest, ScrollBoxScrollsItsChildrenAndBackToTheTop) {
  auto* Box = new TScrollBox(Form.get());
  Box->SetBounds(10, 10, 200, 150);
  Box->SetParent(Form.get());
  auto* Far = new TRecorder(Box);
  // The bottom edge is at 400 + 40 = 440, far below the box's 150, so the range must be at least
  // 440 and the bar must show.
  Far->SetBounds(10, 400, 60, 40);
  Far->SetParent(Box);
  GtTestPump(20);
  EXPECT_GE(Box->VertScrollBar()->Range(), 440);
  EXPECT_TRUE(Box->VertScrollBar()->IsScrollBarVisible());
  Box->ScrollInView(Far);
  EXPECT_GT(Box->VertScrollBar()->Position(), 0);
  // Scrolling moves the child itself, so Top is measured from the visible part of the box and
  // comes back to 400 once the position is 0.
  EXPECT_LE(Far->Top() + Far->Height(), Box->ClientHeight());
  Box->VertScrollBar()->SetPosition(0);
  EXPECT_EQ(Far->Top(), 400);
  SendMessage(Box->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(Far->Top(), 400 - Box->VertScrollBar()->Increment());
}

TEST_F(UiTest, ProgressBarKeepsItsPositionInRangeAndFillsThatShare) {
  auto* P = new TProgressBar(Form.get());
  P->SetBounds(10, 10, 202, 19);
  P->SetParent(Form.get());
  // The smooth style fills without gaps, which the exact pixel counts in the table rely on.
  P->SetSmooth(true);
  struct Case {
    // No range has been set yet, so the cases rest on the initial 0 to 100. With 200 pixels to
    // fill, each unit is worth two: 65 gives 130. Values outside, such as 150 and -5, stop at the
    // ends.
    Integer Set, Position, Filled;  // filled: highlighted pixels of the 200 inside the edge
  } Cases[] = {{0, 0, 0}, {10, 10, 20}, {65, 65, 130}, {150, 100, 200}, {-5, 0, 0}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Set);
    P->SetPosition(C.Set);
    EXPECT_EQ(P->Position(), C.Position);
    GtTestPump(30);
    std::vector<uint32_t> Px;
    Integer W = 0, H = 0;
    ASSERT_TRUE(GtTestGrab(P->Handle(), Px, W, H));
    Integer Filled = 0;
    // One row through the middle of the bar is enough, as the filled part spans the row from one
    // side without a break.
    for (Integer x = 0; x < W; ++x) Filled += AsColor(Px[static_cast<size_t>(H / 2) * W + x]) == ColorToRGB(clHighlight);
    EXPECT_EQ(Filled, C.Filled);
  }
  P->SetRange(50, 40);  // a maximum below the minimum is the minimum
  EXPECT_EQ(P->Max(), 50);
  // The last case left the position at 0, so the new range of 50 to 50 has to pull it up.
  EXPECT_EQ(P->Position(), 50);
  P->SetRange(0, 100);
  P->SetPosition(0);
  P->SetStep(30);
  // The steps reach 30, 60 and 90; the fourth would be 120 and stops at the maximum instead of
  // starting over.
  for (int i = 0; i < 4; ++i) P->StepIt();
  EXPECT_EQ(P->Position(), 100);
}

TEST_F(UiTest, FileListBoxListsTheFilesOfItsMaskWhateverTheirCase) {
  gt_test::TempDir Dir("filelist");
  ASSERT_FALSE(Dir.Path.empty());
  // The names mix the case of extensions with near misses: e.jpg.txt has the extension inside the
  // name, and f.JPEG has a longer one. The byte 0xFF never occurs in valid UTF-8.
  for (const char* N : {"b.BMP", "a.jpg", "C.Gif", "d.png", "e.jpg.txt", "f.JPEG", "g\xFF.jpg"}) {
    int Fd = ::open((Dir.Path + "/" + N).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(Fd, 0);
    ::close(Fd);
  }
  ::mkdir((Dir.Path + "/folder.jpg").c_str(), 0700);
  auto* L = new TFileListBox(Form.get());
  L->SetBounds(10, 10, 150, 120);
  L->SetParent(Form.get());
  L->SetMask(u"*.jpg;*.bmp;*.gif");
  L->SetDirectory(WideFileName(Dir.Path));
  std::vector<WideString> Got;
  for (Integer i = 0; i < L->Items()->Count(); ++i) Got.push_back(L->Items()->Strings(i));
  // The order ignores case: by plain character codes C.Gif would come before a.jpg. The directory
  // folder.jpg fits the mask but must not be listed.
  EXPECT_EQ(Got, (std::vector<WideString>{u"a.jpg", u"b.BMP", u"C.Gif", WideFileName("g\xFF.jpg")}));
  EXPECT_EQ(L->ItemIndex(), -1) << "nothing selected";
  EXPECT_EQ(L->FileName(), u"");
  // Entry 3 is the name with the odd byte, so the wide name must turn back into exactly the bytes
  // on disk for the file to be found.
  L->SetItemIndex(3);
  EXPECT_TRUE(FileExists(L->FileName())) << "a name that is not UTF-8 still opens";

  // These cases call the matcher directly. A question mark takes exactly one character, a space
  // after a semicolon is ignored, *.* also takes a name without a dot, and a mask made only of
  // separators matches nothing.
  struct MaskCase {
    const char16_t* Name;
    const char16_t* Mask;
    bool Match;
  } Masks[] = {
      {u"PHOTO.JPG", u"*.jpg", true},       {u"photo.jpeg", u"*.jpg", false}, {u"a.b.gif", u"*.bmp; *.GIF", true},
      {u"x1.png", u"x?.png", true},         {u"x12.png", u"x?.png", false},   {u"README", u"*.*", true},
      {u"README", u"*.txt", false},         {u"", u"*.jpg", false},           {u"a.jpg", u";;", false},
  };
  for (size_t i = 0; i < std::size(Masks); ++i)
    EXPECT_EQ(GtFileMaskMatches(Masks[i].Name, Masks[i].Mask), Masks[i].Match) << "case " << i;
}

}  // namespace test_smallctrls_tests
