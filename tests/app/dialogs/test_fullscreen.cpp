// The full-screen window: placement, the information text, transitions,
// slideshow steps with their ends and failures, the keys of a show, and the
// folder keys of full-screen viewing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/dialogs/frmfs.h"
#include "app/dialogs/frmslideshow.h"
#include "browse/ziduzuvmview.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/view/ietransitions.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"

namespace test_fullscreen {

namespace fs = std::filesystem;
using apptest::DocumentTest;

// Gives every test three 40 x 30 pictures, each of one plain colour, so that the pixel Centre
// reads from the window tells which picture is shown. Steps of a show are made by calling the
// timer's handler, so no test has to wait for the timer's interval.
class FullScreenTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Dir = Home->Dir.File("fs");
    fs::create_directories(Dir);
    const char* Colours[] = {"red", "lime", "blue"};
    for (int I = 0; I < 3; ++I) {
      Pics.push_back(Dir + "/f" + std::to_string(I + 1) + ".png");
      EXPECT_TRUE(apptest::Shell("convert -size 40x30 xc:" + std::string(Colours[I]) + " '" + Pics.back() + "'"));
    }
    Bad = Dir + "/f0bad.png";
    // Plain text under a .png name: the file exists and can be listed, but loading it fails.
    std::ofstream(Bad) << "no picture";
    // Fixed transition settings to start from; only the transition test changes them.
    Form->Ini.Int(u"MEffect") = 0;
    Form->Ini.Bool(u"MRandomize") = false;
    // The full-screen window of a show is shown, not run modally.
    GtSetDialogFormHook([](TForm* F) {
      // Show returns at once, so the click that opened the window comes back to the test while the
      // window is still visible. Any other dialog form is answered with mrCancel and not shown.
      if (auto* S = dynamic_cast<TfrmFS*>(F)) S->Show();
      return static_cast<Integer>(mrCancel);
    });
  }
  void TearDown() override {
    GtSetDialogFormHook(nullptr);
    DocumentTest::TearDown();
  }
  // Starts a show through the slideshow dialog, as a user would. Entries keep their order, so
  // ShowPosition is an index into them. Direction 1 picks RB1, 2 picks RB2 and any other value
  // RB3. The entries are added to the dialog's list, so a test that calls this again empties the
  // list first if it holds something.
  TfrmSlideShow* Show(const std::vector<std::string>& Entries, int Direction, bool Loop) {
    Form->Item("mnuSlide")->Click();
    TfrmSlideShow* D = Form->frmSlideShow;
    std::vector<WideString> W;
    for (const std::string& E : Entries) W.push_back(Utf8ToWide(E));
    D->AddEntries(W);
    (Direction == 1 ? D->RB1 : Direction == 2 ? D->RB2 : D->RB3)->SetChecked(true);
    D->Loop->SetChecked(Loop);
    D->btnStart->Click();
    return D;
  }
  TfrmFS* FS() { return Form->frmFS; }
  void Step() { FS()->Timer1Timer(FS()->Timer1); }
  // The middle pixel as 0xRRGGBB. With no picture, or one that is not 24-bit, the result is
  // 0xFFFFFFFF, which no colour can equal because colours use only the low 24 bits.
  uint32_t Centre() {
    TIEBitmap* B = FS()->IE3->GetIEBitmap();
    if (B->Width() == 0 || B->PixelFormat() != ie24RGB) return 0xFFFFFFFF;
    const TRGB P = static_cast<const TRGB*>(B->GetScanline(B->Height() / 2))[B->Width() / 2];
    return (uint32_t(P.r) << 16) | (uint32_t(P.g) << 8) | P.b;
  }
  std::string Dir, Bad;
  std::vector<std::string> Pics;
};

TEST_F(FullScreenTest, PicturesAreCentredOrFillTheScreen) {
  const Integer SW = Screen->Width(), SH = Screen->Height();
  TfrmChild* C = Open(Pics[0]);
  ASSERT_NE(C, nullptr);
  Form->Item("mnuFS")->Click();
  ASSERT_TRUE(FS()->Visible());
  EXPECT_EQ(FS()->BoundsRect(), TRect(0, 0, SW, SH));
  // The control is as large as the picture and centred: on a 1024 x 768 screen it would span
  // 492..532 across and 369..399 down.
  EXPECT_EQ(FS()->IE3->BoundsRect(), TRect((SW - 40) / 2, (SH - 30) / 2, (SW - 40) / 2 + 40, (SH - 30) / 2 + 30));
  EXPECT_EQ(Centre(), 0xFF0000u);
  FS()->Close();
  // As wide as the screen but only 11 pixels high: reaching the screen's size in one direction is
  // enough for the view to take the whole screen.
  const std::string Wide = Dir + "/wide.png";
  ASSERT_TRUE(apptest::Shell("convert -size " + std::to_string(SW) + "x11 xc:white '" + Wide + "'"));
  Open(Wide);
  Form->Item("mnuFS")->Click();
  EXPECT_EQ(FS()->IE3->Align(), alClient);
  EXPECT_EQ(FS()->IE3->BoundsRect(), TRect(0, 0, SW, SH));
  FS()->Close();
}

TEST_F(FullScreenTest, TheInformationTextSitsInItsCorner) {
  const Integer SW = Screen->Width(), SH = Screen->Height();
  TfrmChild* C = Open(Pics[1]);
  ASSERT_NE(C, nullptr);
  Form->Ini.Bool(u"FSShowInfo") = true;
  Form->Ini.Int(u"FSTxtPosition") = 1;
  Form->DisplayFX(C->IE1);
  TStaticText* T = FS()->Text;
  EXPECT_TRUE(T->Visible());
  const WideString Text = T->Caption();
  // The third line repeats the status panel's caption, so it is read from there instead of being
  // written out here.
  const WideString Line3 = u" " + Form->FcStatus2->Caption();
  EXPECT_EQ(Text, u" f2.png\r 40 x 30 pixels\r" + Line3);
  EXPECT_EQ(Text.find(u'|'), WideString::npos);
  const Integer W = T->Width(), H = T->Height();
  EXPECT_GT(W, 0);
  // The expected places follow from the text's own size, which depends on the font. Setting 0
  // names no corner of its own and gives the same place as 4, the bottom right.
  const struct {
    Integer Corner;
    TPoint At;
  } Corners[] = {{1, {0, 0}}, {2, {SW - W, 0}}, {3, {0, SH - H}}, {4, {SW - W, SH - H}}, {0, {SW - W, SH - H}}};
  for (const auto& K : Corners) {
    SCOPED_TRACE(K.Corner);
    Form->Ini.Int(u"FSTxtPosition") = K.Corner;
    Form->DisplayFX(C->IE1);
    EXPECT_EQ(T->Left(), K.At.X);
    EXPECT_EQ(T->Top(), K.At.Y);
  }
  FS()->Close();
}

TEST_F(FullScreenTest, TransitionsTakeTheirEffectAndDuration) {
  TfrmChild* C = Open(Pics[0]);
  ASSERT_NE(C, nullptr);
  Form->Ini.Int(u"MEffect") = 5;
  Form->Ini.Int(u"MDelay") = 3;
  Form->DisplayFX(C->IE1);
  TIETransitionEffects* T = FS()->IE3->GetTransition();
  EXPECT_EQ(T->TransitionType(), 5);
  // The stored delay of 3 becomes a duration of 300, a factor of 100.
  EXPECT_EQ(T->Duration(), 300);
  // Random effects come from the whole table but its last effect.
  Form->Ini.Bool(u"MRandomize") = true;
  Form->Ini.Int(u"MDelay") = 1;
  std::set<Integer> Seen;
  for (int I = 0; I < 40; ++I) {
    Form->DisplayFX(C->IE1);
    const Integer E = T->TransitionType();
    EXPECT_GE(E, 1);
    EXPECT_LE(E, 186);
    Seen.insert(E);
  }
  // Forty draws that all gave one effect would mean that the choice is not random.
  EXPECT_GT(Seen.size(), 1u);
  FS()->Close();
}

TEST_F(FullScreenTest, ForwardWithoutLoopEndsAfterTheLastAndSkipsUnreadableEntries) {
  TfrmSlideShow* D = Show({Pics[0], Bad, Pics[1], Pics[2]}, 1, false);
  ASSERT_TRUE(FS()->Visible());
  EXPECT_EQ(D->ShowPosition, 0);
  EXPECT_EQ(Centre(), 0xFF0000u);
  // Eight characters are the leading space, the six of "f1.png" and the line break.
  EXPECT_EQ(FS()->Text->Caption().substr(0, 8), u" f1.png\r");
  Step();
  EXPECT_EQ(D->ShowPosition, 2) << "the unreadable entry is passed over";
  EXPECT_EQ(Centre(), 0x00FF00u);
  Step();
  EXPECT_EQ(Centre(), 0x0000FFu);
  EXPECT_TRUE(FS()->Visible());
  // The last entry is already showing, so without a loop this step closes the window.
  Step();
  EXPECT_FALSE(FS()->Visible());
  EXPECT_EQ(FS()->Timer1->Tag(), 0);
  EXPECT_TRUE(Messages.empty()) << "the end of a show is no failure";
}

// A show and the slideshow dialog's preview turn each picture once by its
// EXIF orientation: a 2:1 picture, red on the left and blue on the right,
// stands as ImageMagick's -auto-orient stands it (not turned, or turned
// twice, it lies the other way or shows the other colour first).
TEST_F(FullScreenTest, PicturesOfAShowAndItsPreviewAreTurnedByTheirOrientationOnce) {
  constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF;
  // Orientation 6, for example, is turned a quarter clockwise: the red left half comes to the top,
  // so the picture is upright with red first.
  const struct {
    int Orientation;
    bool Portrait;
    uint32_t First;  // the top or left half of the upright picture
  } Cases[] = {{6, true, Red}, {3, false, Blue}, {8, true, Blue}, {5, true, Red}, {7, true, Blue}, {1, false, Red}};
  std::vector<std::string> Files;
  for (const auto& C : Cases) {
    Files.push_back(Dir + "/o" + std::to_string(C.Orientation) + ".jpg");
    ASSERT_TRUE(apptest::Shell("convert -size 40x40 xc:red -size 40x40 xc:blue +append -quality 95 '" + Files.back() +
                               "' && exiftool -q -overwrite_original -Orientation#=" +
                               std::to_string(C.Orientation) + " '" + Files.back() + "'"));
  }
  auto Colour = [](TIEBitmap* B, int X, int Y) {
    // JPEG does not keep pure colours exactly, so each channel is rounded to 0 or 255 before
    // comparing.
    const TRGB P = static_cast<const TRGB*>(B->GetScanline(Y))[X];
    return (uint32_t(P.r > 127 ? 255 : 0) << 16) | (uint32_t(P.g > 127 ? 255 : 0) << 8) | (P.b > 127 ? 255 : 0);
  };
  auto Upright = [&](TIEBitmap* B, bool Portrait, uint32_t First) {
    if (!B || B->Width() == 0) return ::testing::AssertionFailure() << "no picture";
    // Colour reads the rows as 24-bit pixels, so the bitmap is converted first.
    B->SetPixelFormat(ie24RGB);
    const int W = B->Width(), H = B->Height();
    if ((H > W) != Portrait) return ::testing::AssertionFailure() << W << " x " << H;
    // Samples lie a quarter and three quarters along the longer side, away from the seam where
    // JPEG blends the colours. In a 40 x 80 picture they are (20, 20) and (20, 60).
    const uint32_t A = Portrait ? Colour(B, W / 2, H / 4) : Colour(B, W / 4, H / 2);
    const uint32_t Z = Portrait ? Colour(B, W / 2, 3 * H / 4) : Colour(B, 3 * W / 4, H / 2);
    if (A != First || Z != (First == Red ? Blue : Red))
      return ::testing::AssertionFailure() << std::hex << A << " then " << Z;
    return ::testing::AssertionSuccess();
  };
  TfrmSlideShow* D = Show(Files, 1, false);
  ASSERT_TRUE(FS()->Visible());
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE("orientation " + std::to_string(Cases[I].Orientation));
    ASSERT_EQ(D->ShowPosition, static_cast<Integer>(I));
    EXPECT_TRUE(Upright(FS()->IE3->GetIEBitmap(), Cases[I].Portrait, Cases[I].First));
    D->ShowPreview(D->ImPreview2, Utf8ToWide(Files[I]), 0);
    // Each preview replaces the one before, so the count stays at 1 through the loop.
    ASSERT_EQ(D->ImPreview2->GetImageCount(), 1);
    EXPECT_TRUE(Upright(D->ImPreview2->GetImageBitmap(0), Cases[I].Portrait, Cases[I].First));
    Step();
  }
  // The step after the sixth picture ended the show, as it does not loop.
  EXPECT_FALSE(FS()->Visible());
}

TEST_F(FullScreenTest, BackwardWithLoopWrapsToTheLast) {
  TfrmSlideShow* D = Show({Pics[0], Pics[1], Pics[2]}, 2, true);
  // A backward show begins at the last entry; the steps then go 2, 1, 0 and round to 2.
  EXPECT_EQ(D->ShowPosition, 2);
  Step();
  Step();
  EXPECT_EQ(D->ShowPosition, 0);
  Step();
  EXPECT_EQ(D->ShowPosition, 2);
  EXPECT_EQ(Centre(), 0x0000FFu);
  EXPECT_TRUE(FS()->Visible());
  FS()->Close();
}

TEST_F(FullScreenTest, NothingLoadableEndsTheShowWithAMessage) {
  for (int Direction : {1, 3}) {
    SCOPED_TRACE(Direction);
    TfrmSlideShow* D = Show({Pics[0], Bad, Bad}, Direction, true);
    ASSERT_TRUE(FS()->Visible());
    // The only good picture goes away: no entry can be shown any more.
    fs::rename(Pics[0], Pics[0] + ".gone");
    Messages.clear();
    D->ShowPosition = 0;
    // Loop is on, yet a single step has to give up once every entry has failed, instead of going
    // round the list forever.
    Step();
    EXPECT_FALSE(FS()->Visible());
    ASSERT_EQ(Messages.size(), 1u);
    // A result of 0 from rfind at position 0 means that the message starts with this text.
    EXPECT_EQ(WideToUtf8(Messages[0]).rfind("Could not read file ", 0), 0u) << WideToUtf8(Messages[0]);
    fs::rename(Pics[0] + ".gone", Pics[0]);
    // Empties the list, so that the next show holds only its own entries.
    D->btnRemoveAllClick(nullptr);
  }
  // A list none of whose entries loads does not start at all.
  Messages.clear();
  Show({Bad, Bad}, 1, true);
  EXPECT_FALSE(FS()->Visible());
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(FullScreenTest, PauseThenAnyKeyStepsAtOnce) {
  TfrmSlideShow* D = Show({Pics[0], Pics[1], Pics[2]}, 1, false);
  ASSERT_TRUE(FS()->Timer1->Enabled());
  Word Key = VK_PAUSE;
  FS()->FormKeyDown(FS(), Key, {});
  // Pause stops the timer but leaves the window and the position as they are.
  EXPECT_FALSE(FS()->Timer1->Enabled());
  EXPECT_EQ(D->ShowPosition, 0);
  Key = 'A';
  FS()->FormKeyDown(FS(), Key, {});
  // The key does not wait for the next interval: it steps from 0 to 1 and starts the timer again.
  EXPECT_EQ(D->ShowPosition, 1);
  EXPECT_EQ(Centre(), 0x00FF00u);
  EXPECT_TRUE(FS()->Timer1->Enabled());
  // Other keys do nothing while the show runs.
  Key = VK_RETURN;
  FS()->FormKeyDown(FS(), Key, {});
  EXPECT_EQ(D->ShowPosition, 1);
  FS()->Close();
}

TEST_F(FullScreenTest, AfterAShowTheFullScreenKeysNavigateFilesAgain) {
  Show({Pics[0], Pics[1]}, 1, false);
  Word Key = VK_ESCAPE;
  FS()->FormKeyDown(FS(), Key, {});
  EXPECT_FALSE(FS()->Visible());
  TfrmChild* C = Open(Pics[0]);
  ASSERT_NE(C, nullptr);
  Key = VK_F3;
  C->FormKeyDown(C, Key, {});
  ASSERT_TRUE(FS()->Visible());
  // Tag is 0 when viewing files, as it is after a show has ended, and Enter then opens the next
  // file instead of being ignored.
  EXPECT_EQ(FS()->Timer1->Tag(), 0);
  Key = VK_RETURN;
  FS()->FormKeyDown(FS(), Key, {});
  GtTestPump(20);
  EXPECT_EQ(WideToUtf8(C->FileName), Pics[1]);
  EXPECT_EQ(Centre(), 0x00FF00u) << "the next file shows full screen";
  // A left click goes back one file, from f2.png to f1.png.
  FS()->FormMouseDown(FS(), mbLeft, {}, 5, 5);
  GtTestPump(20);
  EXPECT_EQ(WideToUtf8(C->FileName), Pics[0]);
  FS()->Close();
}

}  // namespace test_fullscreen
