// The status bar's grip, simple mode and pane rescaling, and the status
// panes' auto width, blinking and fill colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/frames/fcstatus.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/messages.h"
#include "platform/ui/testsupport.h"
#include "tests/controls/frames/fc_test_util.h"

namespace test_fcstatus_tests {

namespace {

// Checks the status bar and its panes by calling their setters, sending mouse messages straight to
// the bar and reading its surface back. TRecForm stands in for the sizable form and records system
// commands, which is how the tests see what a click on the grip asks for. TStatusForm puts a bar
// on it, and Pane() adds panes to that bar. The blink test calls the handler of the shared timer
// by hand instead of waiting, so its ticks come in a known order.
class TRecForm : public TForm {
 public:
  TRecForm() : TForm(nullptr) {}
  std::vector<WPARAM> SysCommands;
  void WndProc(TMessage& M) override {
    // The command is recorded and not passed on; the inherited handling would act on it and could
    // start sizing the form in the middle of the test.
    if (M.Msg == WM_SYSCOMMAND) {
      SysCommands.push_back(M.WParam);
      return;
    }
    TForm::WndProc(M);
  }
};

struct TStatusForm {
  std::unique_ptr<TRecForm> Form{new TRecForm};
  TFcStatusBar* Bar;
  TStatusForm() {
    Form->SetClientWidth(360);
    Form->SetClientHeight(120);
    Form->Show();
    Bar = new TFcStatusBar(Form.get());
    Bar->SetParent(Form.get());
    // GripPicture() shows this colour as '.', so the bar's background has to be clBtnFace.
    Bar->SetColor(clBtnFace);
  }
  TFcStatusPane* Pane(Integer W, TAlign A = alLeft) {
    auto* p = new TFcStatusPane(Form.get());
    p->SetParent(Bar);
    p->SetWidth(W);
    p->SetAlign(A);
    return p;
  }
};

COLORREF Rgb(TColor C) { return static_cast<COLORREF>(ColorToRGB(C)) & 0xFFFFFF; }

// Turns the bar's lower right corner into text, one line per pixel row: the last 14 columns, one
// more than the grip is wide, from row 5 down, which is 14 rows at a height of 19.
std::string GripPicture(TFcStatusBar* Bar) {
  Bar->Repaint();
  std::vector<uint32_t> px;
  Integer w = 0, h = 0;
  GtTestSurface(Bar->Handle(), px, w, h);
  std::string s;
  for (Integer y = 5; y < h; ++y) {
    for (Integer x = w - 14; x < w; ++x) {
      const uint32_t v = px[size_t(y) * w + x];
      const COLORREF c = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      s += c == Rgb(clBtnHighlight) ? 'L' : c == Rgb(clBtnShadow) ? 'D' : c == Rgb(clBtnFace) ? '.' : '?';
    }
    s += '\n';
  }
  return s;
}

TEST(FcStatusBar, GripDotsOnSizableFormsOnlyAndItsClickSizesTheForm) {
  TStatusForm f;
  EXPECT_EQ(f.Bar->Height(), 19);
  EXPECT_EQ(f.Bar->Align(), alBottom);
  EXPECT_EQ(f.Bar->GripRect(), TRect(f.Bar->Width() - 13, 0, f.Bar->Width(), 19));
  // Six 2 x 2 squares in light, then the same six in dark one pixel up and left.
  EXPECT_EQ(GripPicture(f.Bar), Rows({"..............", ".........DD...", ".........DDL..", "..........LL..",
                                      "..............", ".....DD..DD...", ".....DDL.DDL..", "......LL..LL..",
                                      "..............", ".DD..DD..DD...", ".DDL.DDL.DDL..", "..LL..LL..LL..",
                                      "..............", ".............."}));
  const Integer w = f.Bar->Width();
  // The message carries y in the high word and x in the low word. The grip is 13 pixels wide, so 5
  // from the right edge hits it and 20 misses.
  f.Bar->Perform(WM_LBUTTONDOWN, 0, (10 << 16) | (w - 5));
  f.Bar->Perform(WM_LBUTTONDOWN, 0, (10 << 16) | (w - 20));  // outside the grip
  EXPECT_EQ(f.Form->SysCommands, (std::vector<WPARAM>{0xF008}));

  const std::string none = Rows({"..............", "..............", "..............", "..............",
                                 "..............", "..............", "..............", "..............",
                                 "..............", "..............", "..............", "..............",
                                 "..............", ".............."});
  f.Form->SetBorderStyle(bsDialog);
  EXPECT_FALSE(f.Bar->GripActive());
  EXPECT_EQ(GripPicture(f.Bar), none);
  f.Bar->Perform(WM_LBUTTONDOWN, 0, (10 << 16) | (f.Bar->Width() - 5));
  // The sizable border comes back first, so that the maximized state alone accounts for the
  // inactive grip. The count of 1 at the end covers this click and the one on the dialog border.
  f.Form->SetBorderStyle(bsSizeable);
  f.Form->SetWindowState(wsMaximized);
  EXPECT_FALSE(f.Bar->GripActive());
  f.Bar->Perform(WM_LBUTTONDOWN, 0, (10 << 16) | (f.Bar->Width() - 5));
  EXPECT_EQ(f.Form->SysCommands.size(), 1u);
}

TEST(FcStatusBar, PanesScaleWithTheBarAndSmallWidthsDoNotCount) {
  TStatusForm f;
  auto* a = f.Pane(120);
  auto* b = f.Pane(240);
  f.Bar->SetAlign(alNone);
  // The bar is freed from its alignment and given 360 as the width from which the first scaling is
  // measured.
  f.Bar->SetBounds(0, 0, 360, 19);
  f.Bar->SetAutoScalePanes(true);
  f.Bar->SetBounds(0, 0, 460, 19);
  EXPECT_EQ(a->Width(), 153);  // 120 + Round(100 * 120 / 360) = 120 + 33
  EXPECT_EQ(b->Width(), 307);  // 240 + Round(66.7) = 240 + 67
  f.Bar->SetBounds(0, 0, 30, 19);  // too narrow: neither scaled nor remembered
  EXPECT_EQ(a->Width(), 153);
  f.Bar->SetBounds(0, 0, 506, 19);  // 46 wider than the last counted width
  EXPECT_EQ(a->Width(), 153 + 15);  // Round(46 * 153 / 460) = Round(15.3)
  EXPECT_EQ(b->Width(), 307 + 31);  // Round(30.7)
}

TEST(FcStatusBar, SimpleModeHidesPanesAndBringsBackOnlyThoseShownBefore) {
  TStatusForm f;
  // One pane is hidden before simple mode starts; leaving that mode has to restore the earlier
  // state and not show every pane.
  auto* shown = f.Pane(100);
  auto* hidden = f.Pane(80);
  hidden->SetVisible(false);
  f.Bar->SetSimpleStatus(true);
  EXPECT_FALSE(shown->Visible());
  EXPECT_FALSE(hidden->Visible());
  f.Bar->SetSimpleStatus(false);
  EXPECT_TRUE(shown->Visible());
  EXPECT_FALSE(hidden->Visible());

  // The automatic style ends with the first real change of a frame setting.
  EXPECT_TRUE(f.Bar->AutoStyle());
  f.Bar->SetBorderOuter(fsNone);
  EXPECT_TRUE(f.Bar->AutoStyle());
  f.Bar->SetBorderOuter(fsLowered);
  EXPECT_FALSE(f.Bar->AutoStyle());
}

TEST(FcStatusPane, AutoWidthFollowsTheCaptionAndTheFillFollowsTheParent) {
  TStatusForm f;
  auto* p = f.Pane(100, alNone);
  p->Font()->SetName(u"DejaVu Sans");
  p->Font()->SetSize(8);
  p->SetAutoSize(true);
  EXPECT_EQ(p->Width(), 40);
  p->SetCaption(u"OK");
  // The text is measured here with the pane's own font, so the expected widths do not depend on
  // fixed glyph sizes.
  TFcSurface s(10, 10);
  s.Canvas()->SetFont(p->Font());
  TRect r(0, 0, 0, 0);
  DrawTextOn(s.Canvas(), u"OK", r, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX);
  ASSERT_GT(r.Width(), 5);
  // Text width plus twice the border, the caption offset and 6: with a border of 1 and an offset
  // of 2 that adds 10, and with 3 and 5 below it adds 17. An empty caption gives 40 instead.
  EXPECT_EQ(p->Width(), r.Width() + 2 * 1 + 2 + 6);
  p->SetBorderWidth(3);
  p->SetCaptionOffset(5);
  EXPECT_EQ(p->Width(), r.Width() + 2 * 3 + 5 + 6);
  p->SetCaption(u"");
  EXPECT_EQ(p->Width(), 40);

  f.Bar->SetColor(0x123456);
  EXPECT_EQ(p->FillColor(), 0x123456);
  // A fill colour of its own ends the link to the parent, so the next change of the bar's colour
  // no longer reaches the pane.
  p->SetFillColor(0x00FF00);
  EXPECT_FALSE(p->ParentFillColor());
  f.Bar->SetColor(0x654321);
  EXPECT_EQ(p->FillColor(), 0x00FF00);
  EXPECT_EQ(p->TextRect(), TRect(4, 4, p->Width() - 4, p->Height() - 4));
}

// Counts the calls of Paint and then paints as usual, which makes a needless repaint visible to
// the test.
class TCountingPane : public TFcStatusPane {
 public:
  using TFcStatusPane::TFcStatusPane;
  int Paints = 0;

 protected:
  void Paint() override {
    ++Paints;
    TFcStatusPane::Paint();
  }
};

TEST(FcStatusPane, PanesBlinkTogetherAndAQuietOneIsNeverRepainted) {
  TStatusForm f;
  Integer left = 0;
  auto make = [&] {
    auto* p = new TCountingPane(f.Form.get());
    p->SetParent(f.Bar);
    // Steps of 110 for panes 100 wide leave gaps, so repainting one pane does not touch its
    // neighbour.
    p->SetBounds(left, 0, 100, 18);
    left += 110;
    p->Font()->SetColor(0x000080);
    return p;
  };
  auto *a = make(), *b = make(), *quiet = make();
  a->SetBlinking(true);
  b->SetBlinking(true);
  a->SetBlinkColor(0x00FF00);
  b->SetBlinkColor(0x00FF00);
  ASSERT_NE(BlinkingControls, nullptr);
  // The interval is shared by the blinking panes: set through a, it reads back through b.
  a->SetBlinkIntervalOn(200);
  EXPECT_EQ(b->BlinkIntervalOn(), 200);
  TTimer* t = BlinkingControls->Timer();
  f.Bar->Repaint();  // pending first paints out of the way
  const int quietPaints = quiet->Paints;
  ASSERT_GT(quietPaints, 0);
  // Each call is one tick: the first shows the normal phase, the second the blink phase and sets
  // the timer to that phase's length.
  t->OnTimer(t);  // normal colour
  EXPECT_EQ(a->CurrentTextColor(), 0x000080);
  t->OnTimer(t);  // blink colour, for the 200 ms just set
  EXPECT_EQ(t->Interval(), 200u);
  EXPECT_EQ(a->CurrentTextColor(), 0x00FF00);
  EXPECT_EQ(b->CurrentTextColor(), 0x00FF00);
  EXPECT_EQ(quiet->CurrentTextColor(), 0x000080);
  EXPECT_EQ(quiet->Paints, quietPaints);
  const int paints = a->Paints;
  // Blinking stops while the blink colour is showing, so the pane has to repaint itself without
  // waiting for another tick.
  a->SetBlinking(false);  // back to the font colour at once
  EXPECT_EQ(a->CurrentTextColor(), 0x000080);
  EXPECT_GT(a->Paints, paints);
}

}  // namespace

}  // namespace test_fcstatus_tests
