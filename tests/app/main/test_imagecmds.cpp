// The image commands against ImageMagick's own, the refit after a turn,
// upright orientation tags, crop names and Undo.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/toolbar/tbitem.h"
#include "imaging/proc/ziduzuvproc.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/wait.h"

namespace test_imagecmds {

using apptest::DocumentTest;
using apptest::Shell;

// A 24-bit picture whose every pixel differs from its neighbours.
const char* const Fixture = "-size 37x23 gradient:red-blue -fx 'u+(i*7+j*13)%50/255' -depth 8 -type TrueColor";

// Each command runs on a freshly opened copy of the same source, and the result must match
// ImageMagick's output with a pixel difference of 0.
TEST_F(DocumentTest, CommandsEqualImageMagick) {
  const std::string Src = Make("src.png", Fixture);
  // Refits marks the quarter turns, which swap the sides: 37x23 becomes 23x37, so the window must
  // take the new width. The other commands keep 37x23 and must leave the window alone.
  struct Case {
    const char* Item;
    const char* Magick;
    bool Refits;
  };
  const Case Cases[] = {{"mnuNegative", "-negate", false},   {"mnuFlip", "-flip", false},
                        {"mnuMirror", "-flop", false},       {"mnu90clock", "-rotate 90", true},
                        {"mnu180", "-rotate 180", false},    {"mnu90anticlock", "-rotate 270", true},
                        {"btn90clock", "-rotate 90", true},  {"btn90anticlock", "-rotate 270", true}};
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Item);
    const std::string Ref = Home->Dir.File(std::string(K.Item) + ".png");
    ASSERT_TRUE(Shell("convert '" + Src + "' " + K.Magick + " '" + Ref + "'"));
    TfrmChild* C = Open(Src);
    ASSERT_NE(C, nullptr);
    C->SetClientWidth(20);  // a size no fit would give
    Form->Item(K.Item)->Click();
    EXPECT_EQ(apptest::MaxDifference(C->IE1->GetIEBitmap(), Ref), 0);
    // After a quarter turn the forced 20 has to give way to the picture's new width, 23; after a
    // flip, mirror, negative or half turn it must still be 20.
    EXPECT_EQ(C->ClientWidth(), K.Refits ? Width(C) : 20);
    EXPECT_TRUE(C->Modified);
    EXPECT_TRUE(Form->Item("mnuUndo")->Enabled());
    C->Modified = false;
    C->Close();
    // The next round starts only once no child window is left, so its commands cannot land on this
    // one.
    GtTestPumpUntil([&] { return Form->MDIChildCount() == 0; }, gt_test::kWaitMs);
  }
}

TEST_F(DocumentTest, ATurnedPictureIsSavedUpright) {
  const std::string J = Home->Dir.File("up.jpg");
  ASSERT_TRUE(Shell("convert -size 40x20 xc:red '" + J + "'"));
  // Orientation 6 tells a viewer to turn the stored pixels 90 degrees clockwise; the # makes
  // exiftool take the raw number.
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Orientation#=6 '" + J + "'"));
  // Every round saves over the same file, so only the first opens it with tag 6; later rounds open
  // what the previous one saved.
  for (const char* Turn : {"mnu90clock", "mnu180", "mnu90anticlock"}) {
    TfrmChild* C = Open(J);
    ASSERT_NE(C, nullptr);
    Form->Item(Turn)->Click();
    ASSERT_TRUE(Form->mnuSaveClick(Form));
    FILE* P = popen(("exiv2 -q -Pv -K Exif.Image.Orientation '" + J + "' 2>/dev/null").c_str(), "r");
    char Buf[64] = {0};
    const size_t N = fread(Buf, 1, sizeof(Buf) - 1, P);
    pclose(P);
    const std::string Got(Buf, N);
    // No output means the file has no orientation tag, which counts as upright just as the value 1
    // does.
    EXPECT_TRUE(Got.empty() || Got == "1\n") << Turn << ": '" << Got << "'";
    C->Close();
    GtTestPumpUntil([&] { return Form->MDIChildCount() == 0; }, gt_test::kWaitMs);
  }
}

TEST_F(DocumentTest, CropsAreNumberedAfterTheirSource) {
  TfrmChild* S = Open(Make("beach.jpg", "-size 60x40 xc:khaki"));
  ASSERT_NE(S, nullptr);
  S->IE1->SetSelectionBase(iesbBitmap);
  // Left, top, right, bottom in bitmap pixels: 30 - 10 and 25 - 5 give the 20x20 crop expected
  // below.
  S->IE1->Select(10, 5, 30, 25, 0);
  Form->ActiveWinChanged(Form);
  ASSERT_TRUE(Form->Item("mnuCrop")->Enabled());
  Form->Item("mnuCrop")->Click();
  TfrmChild* First = Form->ActiveChild();
  ASSERT_NE(First, S);
  EXPECT_EQ(First->Caption(), u"beach-1.jpg*");
  EXPECT_EQ(First->FileName, Utf8ToWide(Home->Dir.File("beach-1.jpg")));
  EXPECT_EQ(Width(First), 20);
  EXPECT_EQ(Height(First), 20);
  First->IE1->Deselect();
  // The second crop must come from the source again, not from the first crop, so the source is
  // made active before the command runs.
  GtTestActivate(S->Handle());
  S->SetFocus();
  GtTestPump(20);
  Form->mnuCropClick(Form);
  EXPECT_EQ(Form->ActiveChild()->Caption(), u"beach-2.jpg*");
  EXPECT_EQ(Width(S), 60);  // the source stays as it was
}

TEST_F(DocumentTest, UndoRestoresTheSameCopyEveryTime) {
  const std::string Src = Make("u.png", Fixture);
  TfrmChild* C = Open(Src);
  ASSERT_NE(C, nullptr);
  Form->Item("mnuNegative")->Click();
  Form->Item("mnu90clock")->Click();  // one step of undo: back to the negative
  const std::string Neg = Home->Dir.File("neg.png");
  ASSERT_TRUE(Shell("convert '" + Src + "' -negate '" + Neg + "'"));
  ASSERT_TRUE(Form->Item("mnuUndo")->Enabled());
  Form->mnuUndoClick(Form);
  EXPECT_EQ(apptest::MaxDifference(C->IE1->GetIEBitmap(), Neg), 0);
  EXPECT_EQ(C->ClientWidth(), 37);  // the size changed back: refitted
  EXPECT_FALSE(Form->Item("mnuUndo")->Enabled());
  // Called directly because the menu item is now disabled: a second undo must neither bring back
  // the turned picture nor go on to the original.
  Form->mnuUndoClick(Form);
  EXPECT_EQ(apptest::MaxDifference(C->IE1->GetIEBitmap(), Neg), 0);
}

}  // namespace test_imagecmds
