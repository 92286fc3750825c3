// The open/browse window: list and grid in step, the search, the hint's
// sizes, the preview (turned once) and its end when the file goes, the
// stored geometry, drops on the tree and the tree's delete of a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <algorithm>

#include "app/dialogs/frmopen.h"
#include "app/main/frmchild.h"
#include "controls/frames/fcstatus.h"
#include "platform/base/fileutils.h"
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/hints.h"
#include "platform/ui/windows/messages.h"
#include "platform/ui/itemviews/listview.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/shell/nsdialogs.h"
#include "imaging/core/messages/iemessages.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace test_frmopen {

namespace fs = std::filesystem;
using apptest::DocumentTest;


TEST(FileSizeText, BytesKilobytesMegabytes) {
  const struct {
    int64_t Size;
    const char16_t* Text;
  } Cases[] = {{0, u"0 Bytes"},
               {1023, u"1023 Bytes"},
               {1536, u"1 KB (1536 Bytes)"},
               {1048575, u"1023 KB (1048575 Bytes)"},
               {2097152, u"2 MB (2097152 Bytes)"},
               {int64_t(5) << 32, u"20480 MB (21474836480 Bytes)"}};
  for (const auto& C : Cases) EXPECT_EQ(GtFileSizeText(C.Size), C.Text) << C.Size;
}

class OpenWindowTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Dir = Home->Dir.File("browse");
    fs::create_directories(Dir);
    for (const char* N : {"a1.png", "b2.png", "img_3.png", "IMG_4.png", "z5.png"})
      EXPECT_TRUE(apptest::Shell("convert -size 30x20 xc:red '" + Dir + "/" + N + "'"));
    O = Form->OpenWindow();
    O->Show();
    Show(Dir);
  }
  void TearDown() override {
    O->Hide();
    DocumentTest::TearDown();
  }
  void Show(const std::string& Folder) {
    O->ShowFolder(Utf8ToWide(Folder));
    ASSERT_TRUE(GtTestPumpUntil([&] { return O->ShowsFolder(Utf8ToWide(Folder)); }, gt_test::kWaitMs));
    GtTestPumpUntil([&] { return O->Thumb->GetImageCount() == O->ListCount(); }, gt_test::kWaitMs);
  }
  // The list's index of a file name.
  Integer IndexOf(const std::string& Name) {
    const std::vector<WideString> L = O->ListPaths();
    for (size_t I = 0; I < L.size(); ++I)
      if (WideToUtf8(ExtractFileName(L[I])) == Name) return static_cast<Integer>(I);
    ADD_FAILURE() << Name << " is not listed";
    return 0;
  }
  // Selects the thumbnails of these files together, as Ctrl and clicks do.
  void SelectThumbs(std::initializer_list<const char*> Names) {
    O->Thumb->SetMultiSelecting(true);
    for (const char* N : Names) O->Thumb->SelectImage(IndexOf(N));
    O->Thumb->SetMultiSelecting(false);
  }
  std::vector<std::string> Selected() {
    std::vector<std::string> S;
    for (const WideString& P : O->SelectedPaths()) S.push_back(WideToUtf8(ExtractFileName(P)));
    return S;
  }
  std::string Dir;
  TfrmOpen* O = nullptr;
};

TEST_F(OpenWindowTest, GridAndListKeepTheSameSelection) {
  ASSERT_EQ(O->ListCount(), 5);
  ASSERT_TRUE(O->Thumb->Visible());
  ASSERT_EQ(O->Thumb->GetImageCount(), 5);
  EXPECT_EQ(O->Thumb->GetBottomText(IndexOf("img_3.png"))->Caption(), u"img_3.png");
  SelectThumbs({"a1.png", "img_3.png", "z5.png"});
  ASSERT_EQ(O->Thumb->GetSelectedImageCount(), 3);
  O->CB_thumb->SetChecked(false);
  GtTestPump(20);
  EXPECT_FALSE(O->Thumb->Visible());
  std::vector<std::string> Got = Selected();
  std::sort(Got.begin(), Got.end());
  EXPECT_EQ(Got, (std::vector<std::string>{"a1.png", "img_3.png", "z5.png"}));
  // And back: the grid selects what the list does.
  O->SelectListItem(IndexOf("a1.png"), false);
  O->CB_thumb->SetChecked(true);
  GtTestPump(20);
  EXPECT_EQ(O->Thumb->GetSelectedImageCount(), 2);
  EXPECT_TRUE(O->Thumb->IsSelected(IndexOf("img_3.png")));
  EXPECT_TRUE(O->Thumb->IsSelected(IndexOf("z5.png")));
}

// Three thumbnails selected far apart in a folder longer than the list's
// window: switched to the list, the same three are selected and the list is
// scrolled so that the last of them shows.
TEST_F(OpenWindowTest, SwitchingToTheListScrollsToTheLastSelectedThumbnail) {
  const std::string Many = Home->Dir.File("many");
  fs::create_directories(Many);
  ASSERT_TRUE(apptest::Shell("convert -size 8x8 xc:blue '" + Many + "/m000.png'"));
  for (int I = 1; I < 150; ++I) {
    char N[16];
    std::snprintf(N, sizeof N, "/m%03d.png", I);
    fs::copy_file(Many + "/m000.png", Many + N);
  }
  Show(Many);
  ASSERT_EQ(O->ListCount(), 150);
  const Integer Picked[] = {3, 70, 141};
  O->Thumb->SetMultiSelecting(true);
  for (Integer I : Picked) O->Thumb->SelectImage(I);
  O->Thumb->SetMultiSelecting(false);
  O->CB_thumb->SetChecked(false);
  GtTestPump(30);
  std::vector<Integer> Selected;
  for (Integer I = 0; I < O->ListCount(); ++I)
    if (O->FList->Items()->Item(I)->Selected()) Selected.push_back(I);
  EXPECT_EQ(Selected, (std::vector<Integer>{3, 70, 141}));
  // The last one's caption shows (the list's own scrolling may leave a pixel
  // row of it below the edge); the first one's has scrolled away.
  const TRect Client = O->FList->ClientRect();
  const TRect Last = O->FList->Items()->Item(141)->DisplayRect(drLabel);
  EXPECT_GE(Last.Top, Client.Top);
  EXPECT_LE(Last.Top + Last.Height() / 2, Client.Bottom);
  EXPECT_GE(Last.Left, Client.Left);
  EXPECT_LE(Last.Right, Client.Right);
  const TRect First = O->FList->Items()->Item(0)->DisplayRect(drLabel);
  EXPECT_LE(First.Bottom, Client.Top)
      << "the list was not scrolled";
}

// Pointing at a thumbnail shows its hint: size and type, the file size in
// KB or MB with the bytes, the time; each on a line of its own.
TEST_F(OpenWindowTest, PointingAtAThumbnailShowsItsSizesInTheHint) {
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:red '" + Dir + "/hint.png' && truncate -s 1536 '" + Dir +
                             "/hint.png'"));
  O->FList->FullRefresh();
  GtTestPumpUntil([&] { return O->ListCount() == 6 && O->Thumb->GetImageCount() == 6; }, gt_test::kWaitMs);
  const Integer I = IndexOf("hint.png");
  ASSERT_TRUE(O->Thumb->LoadImageNow(I));
  GtTestPump(20);
  GtTestHintManualClock(true);
  struct TClockBack {
    ~TClockBack() { GtTestHintManualClock(false); }
  } ClockBack;
  const Integer X = O->Thumb->GetImageLeft(I) + O->Thumb->ThumbWidth() / 2 - O->Thumb->ViewX();
  const Integer Y = O->Thumb->GetImageTop(I) + O->Thumb->ThumbHeight() / 2 - O->Thumb->ViewY();
  ASSERT_EQ(O->Thumb->ImageAtPos(X, Y), I);
  GtTestMouse(O->Thumb->Handle(), gmaMove, gmbNone, X, Y);
  GtTestMouse(O->Thumb->Handle(), gmaMove, gmbNone, X + 1, Y);
  GtTestHintAdvance(Application->HintPause());
  const std::vector<WideString> Lines = HintLines(GtTestHintText());
  ASSERT_EQ(Lines.size(), 4u) << WideToUtf8(GtTestHintText());
  EXPECT_EQ(Lines[0], IEGetMessage(32, msSystem) + u" x " + IEGetMessage(33, msSystem) + u": 30 x 20 pixels");
  EXPECT_EQ(Lines[2], u"File size: 1 KB (1536 Bytes)");
  EXPECT_EQ(Lines[3].rfind(u"DateTime: ", 0), 0u) << WideToUtf8(Lines[3]);
}

TEST_F(OpenWindowTest, TypingSelectsTheFirstMatchingFile) {
  O->CB_thumb->SetChecked(false);
  GtTestPump(20);
  O->E1->SetFocus();
  GtTestPumpUntil([&] { return O->E1->Focused(); }, gt_test::kWaitMs);
  ASSERT_TRUE(O->E1->Focused());
  O->E1->SetText(u"IMG");
  // The first in the list's order of the two names that start so, in any case.
  const std::string First = IndexOf("img_3.png") < IndexOf("IMG_4.png") ? "img_3.png" : "IMG_4.png";
  EXPECT_EQ(Selected(), (std::vector<std::string>{First}));
  O->E1->SetText(u"z");
  EXPECT_EQ(Selected(), (std::vector<std::string>{"z5.png"}));
}

TEST_F(OpenWindowTest, DeletingThePreviewedFileClearsThePreview) {
  O->CB_thumb->SetChecked(false);
  O->CB_preview->SetChecked(true);
  GtTestPump(20);
  O->SelectListItem(IndexOf("b2.png"), true);
  GtTestPump(20);
  ASSERT_EQ(O->ImPreview->GetImageCount(), 1);
  Answer = IDYES;
  Word Key = VK_DELETE;
  O->FListKeyDown(nullptr, Key, {});
  EXPECT_FALSE(fs::exists(Dir + "/b2.png"));
  EXPECT_TRUE(fs::exists(Home->Dir.Path + "/data/Trash/files/b2.png"));
  EXPECT_EQ(O->ImPreview->GetImageCount(), 0);
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(WideToUtf8(Messages.back()), "1 file(s) has been successfully deleted.");
}

// F5 copies the selected thumbnails into the folder the picker gives and
// remembers it; F6 moves them there and takes them out of the grid; a
// cancelled picker does nothing and says nothing.
TEST_F(OpenWindowTest, CopyAndMoveKeysGoThroughThePicker) {
  const std::string Target = Home->Dir.File("target");
  fs::create_directories(Target);
  bool Cancel = false;
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    if (Cancel) {
      S.Cancel();
      return;
    }
    S.Select(Utf8ToWide(Target));
    GtTestPumpUntil([&] { return S.Selected() == Utf8ToWide(Target); }, gt_test::kWaitMs);
    S.Accept();
  });
  struct THookBack {
    ~THookBack() { GtSetFolderPickerHook(nullptr); }
  } HookBack;
  SelectThumbs({"a1.png", "b2.png"});
  const std::string A = gt_test::ReadFileText(Dir + "/a1.png");
  Word Key = VK_F5;
  O->FListKeyDown(O->Thumb, Key, {});
  EXPECT_EQ(gt_test::ReadFileText(Target + "/a1.png"), A);
  EXPECT_TRUE(fs::exists(Target + "/b2.png"));
  EXPECT_TRUE(fs::exists(Dir + "/a1.png"));
  EXPECT_EQ(O->Thumb->GetImageCount(), 5);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(WideToUtf8(Messages[0]), "2 file(s) has been successfully copied.");
  EXPECT_EQ(Form->Ini.Str(u"LastDirBr"), Utf8ToWide(Target));
  // The picker's title is quoted whole, as written.
  EXPECT_EQ(WideToUtf8(Form->FBrowser->Title).front(), '"');
  EXPECT_EQ(WideToUtf8(Form->FBrowser->Title).rfind("\"Default=", 0), 0u) << WideToUtf8(Form->FBrowser->Title);
  EXPECT_EQ(WideToUtf8(Form->FBrowser->Title).back(), '"');
  // A cancelled picker: nothing moves, nothing is said.
  fs::remove(Target + "/a1.png");
  fs::remove(Target + "/b2.png");
  Cancel = true;
  Messages.clear();
  SelectThumbs({"a1.png", "b2.png"});
  Key = VK_F6;
  O->FListKeyDown(O->Thumb, Key, {});
  EXPECT_TRUE(fs::exists(Dir + "/a1.png"));
  EXPECT_TRUE(Messages.empty());
  // Moved: the files go, and so do their thumbnails.
  Cancel = false;
  SelectThumbs({"a1.png", "b2.png"});
  Key = VK_F6;
  O->FListKeyDown(O->Thumb, Key, {});
  EXPECT_FALSE(fs::exists(Dir + "/a1.png"));
  EXPECT_EQ(gt_test::ReadFileText(Target + "/a1.png"), A);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(WideToUtf8(Messages[0]), "2 file(s) has been successfully moved.");
  EXPECT_EQ(O->Thumb->GetImageCount(), 3);
  for (Integer I = 0; I < O->Thumb->GetImageCount(); ++I)
    EXPECT_TRUE(fs::exists(WideToUtf8(O->Thumb->GetImageFileName(I))));
}

// F6 from the grid takes out the thumbnails of the files it moved, though
// the grid followed the folder while the files moved and its selection went
// onto a picture that stays.
TEST_F(OpenWindowTest, MovedFilesTakeTheirOwnThumbnailsOut) {
  const std::string Target = Home->Dir.File("target");
  fs::create_directories(Target);
  GtSetFolderPickerHook([&](TGtFolderPickerScript& S) {
    S.Select(Utf8ToWide(Target));
    GtTestPumpUntil([&] { return S.Selected() == Utf8ToWide(Target); }, gt_test::kWaitMs);
    S.Accept();
  });
  // The grid follows the folder while the move runs: the move asks whether
  // to replace the target's b2.png once a1.png has gone, and the question
  // stays until the grid followed the list.
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Target + "/b2.png'"));
  bool Followed = false;
  GtSetMessageBoxHook([&](const WideString& Text, const WideString&, UINT) {
    Messages.push_back(Text);
    if (Text.find(u"already has") == WideString::npos) return static_cast<Integer>(IDOK);
    Followed = GtTestPumpUntil([&] { return O->Thumb->GetImageCount() == 4; }, 5000);
    return static_cast<Integer>(mrYes);
  });
  struct THookBack {
    ~THookBack() { GtSetFolderPickerHook(nullptr); }
  } HookBack;
  SelectThumbs({"a1.png", "b2.png"});
  Word Key = VK_F6;
  O->FListKeyDown(O->Thumb, Key, {});
  ASSERT_TRUE(Followed);
  EXPECT_TRUE(fs::exists(Target + "/a1.png") && fs::exists(Target + "/b2.png"));
  std::vector<std::string> Shown;
  for (Integer I = 0; I < O->Thumb->GetImageCount(); ++I)
    Shown.push_back(WideToUtf8(ExtractFileName(O->Thumb->GetImageFileName(I))));
  std::sort(Shown.begin(), Shown.end());
  EXPECT_EQ(Shown, (std::vector<std::string>{"IMG_4.png", "img_3.png", "z5.png"}));
}

TEST_F(OpenWindowTest, ThePreviewFitsItsPictureWithoutScrollBars) {
  // Pictures wider, taller and smaller than the preview: each is fitted into
  // the preview's one cell, and cell and gap lie inside its client area.
  TZiduzUvMView* P = O->ImPreview;
  ASSERT_LE(P->ThumbWidth() + P->HorizBorder(), P->ClientWidth());
  ASSERT_LE(P->ThumbHeight() + P->VertBorder(), P->ClientHeight());
  const Integer ClientW = P->ClientWidth(), ClientH = P->ClientHeight();
  for (const char* Size : {"900x300", "300x900", "800x600", "30x20"}) {
    SCOPED_TRACE(Size);
    const std::string F = Dir + "/fit_" + Size + ".png";
    ASSERT_TRUE(apptest::Shell(std::string("convert -size ") + Size + " xc:blue '" + F + "'"));
    O->ShowPreview(Utf8ToWide(F));
    GtTestPump(30);
    ASSERT_EQ(P->GetImageCount(), 1);
    TIEBitmap* B = P->GetImageBitmap(0);
    ASSERT_NE(B, nullptr);
    EXPECT_LE(B->Width(), P->ThumbWidth());
    EXPECT_LE(B->Height(), P->ThumbHeight());
    apptest::ExpectNothingToScroll(P);
    EXPECT_EQ(P->ClientWidth(), ClientW);
    EXPECT_EQ(P->ClientHeight(), ClientH);
  }
}

TEST_F(OpenWindowTest, HidingWhileMaximisedKeepsTheStoredGeometry) {
  O->SetBounds(50, 60, 700, 500);
  O->Hide();
  EXPECT_EQ(Form->Ini.Int(u"OpenWidth"), 700);
  EXPECT_EQ(Form->Ini.Int(u"OpenTop"), 60);
  O->Show();
  O->SetWindowState(wsMaximized);
  GtTestPump(30);
  O->Hide();
  EXPECT_EQ(Form->Ini.Int(u"OpenWidth"), 700);
  EXPECT_EQ(Form->Ini.Int(u"OpenLeft"), 50);
  O->SetWindowState(wsNormal);
}

// The EXIF names of orientations 1..8 as ImageMagick's -orient takes them.
const char* const OrientNames[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                   "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// The largest channel difference between a preview, fitted to its cell, and
// a reference of the same shape at any size, sampled in the middle of each
// quarter so that the resampled edges between colours do not count; -1 when
// the shapes differ (a picture not turned, or turned once too often).
int SampledDifference(TIEBitmap* B, const std::string& File) {
  int W = 0, H = 0;
  const std::vector<uint8_t> Ref = apptest::MagickRGB(File, W, H);
  if (Ref.empty() || B->Width() <= 0 || B->PixelFormat() != ie24RGB) return -1;
  if (std::abs(B->Width() * H - B->Height() * W) > std::max(W, H)) return -1;
  int Max = 0;
  for (int Qy : {1, 3})
    for (int Qx : {1, 3}) {
      const TRGB P = static_cast<const TRGB*>(B->GetScanline(B->Height() * Qy / 4))[B->Width() * Qx / 4];
      const uint8_t* R = &Ref[(size_t(H * Qy / 4) * W + W * Qx / 4) * 3];
      Max = std::max({Max, std::abs(P.r - R[0]), std::abs(P.g - R[1]), std::abs(P.b - R[2])});
    }
  return Max;
}

TEST_F(OpenWindowTest, PreviewsAreTurnedByTheirOrientationOnce) {
  // A 40 x 20 picture, red on the left and blue on the right, tagged with
  // each orientation, with and without an EXIF thumbnail of lime and magenta
  // stored as the camera stored the picture. The preview shows the EXIF
  // thumbnail when there is one, else the picture, in both cases upright as
  // ImageMagick turns it.
  const std::string Base = Dir + "/base.png", Thumb = Dir + "/thumb.jpg";
  ASSERT_TRUE(apptest::Shell("convert -size 20x20 xc:red -size 20x20 xc:blue +append '" + Base + "'"));
  ASSERT_TRUE(apptest::Shell("convert -size 10x10 xc:lime -size 10x10 xc:magenta +append '" + Thumb + "'"));
  for (bool WithThumbnail : {false, true}) {
    for (int Orientation : {6, 5, 7, 3}) {
      SCOPED_TRACE(std::to_string(Orientation) + (WithThumbnail ? " with an EXIF thumbnail" : ""));
      const std::string J = Dir + "/o" + std::to_string(Orientation) + ".jpg";
      // ImageMagick's -orient writes no EXIF tag into a JPEG made from a PNG:
      // the tag and the thumbnail are written by exiftool.
      ASSERT_TRUE(apptest::Shell("convert '" + Base + "' -quality 95 '" + J + "'"));
      ASSERT_TRUE(apptest::Shell("exiftool -q -overwrite_original -Orientation#=" + std::to_string(Orientation) +
                                 (WithThumbnail ? " '-ThumbnailImage<=" + Thumb + "'" : std::string()) + " '" + J +
                                 "'"));
      const std::string Upright = Dir + "/upright.png";
      ASSERT_TRUE(apptest::Shell("convert '" + (WithThumbnail ? Thumb : J) + "' -orient " + OrientNames[Orientation] +
                                 " -auto-orient '" + Upright + "'"));
      O->ShowPreview(Utf8ToWide(J));
      ASSERT_EQ(O->ImPreview->GetImageCount(), 1);
      TIEBitmap* B = O->ImPreview->GetImageBitmap(0);
      ASSERT_NE(B, nullptr);
      B->SetPixelFormat(ie24RGB);
      // Fitted to the preview's cell, which is larger than either source.
      EXPECT_TRUE(B->Width() == O->ImPreview->ThumbWidth() || B->Height() == O->ImPreview->ThumbHeight())
          << B->Width() << " x " << B->Height();
      const int D = SampledDifference(B, Upright);
      EXPECT_GE(D, 0) << B->Width() << " x " << B->Height();
      EXPECT_LE(D, 2);
    }
  }
  // A TIFF is read whole through the multi-page path and turned by its own tag.
  const std::string T = Dir + "/o6.tif", Upright = Dir + "/upright.png";
  ASSERT_TRUE(apptest::Shell("convert '" + Base + "' -orient RightTop '" + T + "'"));
  ASSERT_TRUE(apptest::Shell("convert '" + T + "' -auto-orient '" + Upright + "'"));
  O->ShowPreview(Utf8ToWide(T));
  ASSERT_GE(O->ImPreview->GetImageCount(), 1);
  TIEBitmap* B = O->ImPreview->GetImageBitmap(0);
  ASSERT_NE(B, nullptr);
  B->SetPixelFormat(ie24RGB);
  const int D = SampledDifference(B, Upright);
  EXPECT_GE(D, 0) << B->Width() << " x " << B->Height();
  EXPECT_LE(D, 2);
}

TEST_F(OpenWindowTest, GridCellsAreUprightFromTheExifThumbnailOrThePicture) {
  // The picture is red on the left and blue on the right; its EXIF thumbnail,
  // stored as the camera stored the picture, lime and magenta. A cell shows
  // which of the two it was made from and which way it was turned.
  const std::string Cells = Dir + "/cells", Thumb = Dir + "/thumb.jpg";
  fs::create_directories(Cells);
  ASSERT_TRUE(apptest::Shell("convert -size 30x30 xc:lime -size 30x30 xc:magenta +append -quality 95 '" + Thumb + "'"));
  constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF, Lime = 0x00FF00, Magenta = 0xFF00FF;
  const struct {
    int Orientation;
    bool Thumbnail, Portrait;
    uint32_t TopOrLeft, BottomOrRight;  // the upright cell's first and second half
  } Cases[] = {{1, true, false, Lime, Magenta}, {3, true, false, Magenta, Lime}, {5, true, true, Lime, Magenta},
               {6, true, true, Lime, Magenta},  {7, true, true, Magenta, Lime}, {8, true, true, Magenta, Lime},
               {3, false, false, Blue, Red},    {6, false, true, Red, Blue},    {7, false, true, Blue, Red}};
  auto Name = [](int Orientation, bool Thumbnail) {
    return (Thumbnail ? "t" : "p") + std::to_string(Orientation) + ".jpg";
  };
  for (const auto& C : Cases) {
    const std::string J = Cells + "/" + Name(C.Orientation, C.Thumbnail);
    ASSERT_TRUE(apptest::Shell("convert -size 60x60 xc:red -size 60x60 xc:blue +append -quality 95 '" + J + "'"));
    ASSERT_TRUE(apptest::Shell("exiftool -q -overwrite_original -Orientation#=" + std::to_string(C.Orientation) +
                               (C.Thumbnail ? " '-ThumbnailImage<=" + Thumb + "'" : std::string()) + " '" + J + "'"));
  }
  Show(Cells);
  ASSERT_EQ(O->ListCount(), static_cast<Integer>(std::size(Cases)));
  ASSERT_EQ(O->Thumb->GetImageCount(), O->ListCount());
  // The cells fill rows as wide as the grid, not one endless row.
  EXPECT_GT(O->Thumb->GetImageRow(O->ListCount() - 1), 0);
  auto Colour = [](TIEBitmap* B, int X, int Y) {
    const TRGB P = static_cast<const TRGB*>(B->GetScanline(Y))[X];
    // Near a pure colour: each channel rounded to 0 or 255.
    return (uint32_t(P.r > 127 ? 255 : 0) << 16) | (uint32_t(P.g > 127 ? 255 : 0) << 8) | (P.b > 127 ? 255 : 0);
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Name(C.Orientation, C.Thumbnail));
    const Integer I = IndexOf(Name(C.Orientation, C.Thumbnail));
    ASSERT_TRUE(O->Thumb->LoadImageNow(I));
    TIEBitmap* B = O->Thumb->GetImageBitmap(I);
    ASSERT_NE(B, nullptr);
    B->SetPixelFormat(ie24RGB);
    // Fitted to the cell: a quarter turn makes the 2:1 picture 1:2.
    EXPECT_EQ(B->Height() > B->Width(), C.Portrait) << B->Width() << " x " << B->Height();
    const int W = B->Width(), H = B->Height();
    if (C.Portrait) {
      EXPECT_EQ(Colour(B, W / 2, H / 4), C.TopOrLeft);
      EXPECT_EQ(Colour(B, W / 2, 3 * H / 4), C.BottomOrRight);
    } else {
      EXPECT_EQ(Colour(B, W / 4, H / 2), C.TopOrLeft);
      EXPECT_EQ(Colour(B, 3 * W / 4, H / 2), C.BottomOrRight);
    }
  }
}

TEST_F(OpenWindowTest, ThumbnailsDroppedOnTheirOwnFolderStayIntact) {
  const std::string Before = gt_test::ReadFileText(Dir + "/a1.png");
  O->CB_thumb->SetChecked(false);
  GtTestPump(20);
  O->SelectListItem(IndexOf("a1.png"), true);
  O->SelectListItem(IndexOf("b2.png"), true);
  // Dropped from the grid on the tree's node of their own folder.
  bool Accept = true;
  O->FTreeDragOver(O->FTree, O->E1, 0, 0, dsDragMove, Accept);
  EXPECT_FALSE(Accept) << "only thumbnails are taken";
  O->FTreeDragOver(O->FTree, O->Thumb, 0, 0, dsDragMove, Accept);
  EXPECT_TRUE(Accept);
  TNsShellTreeNode* Own = O->FTree->GetSelectedShellNode();
  ASSERT_NE(Own, nullptr);
  // The tree lays its rows out a little after the list came in place of the
  // grid; on a busy machine later than the pump above.
  TRect At;
  ASSERT_TRUE(GtTestPumpUntil(
      [&] {
        At = Own->DisplayRect(true);
        return O->FTree->GetShellNodeAt(At.Left + 2, At.Top + At.Height() / 2) == Own;
      },
      gt_test::kWaitMs));
  O->FTreeDragDrop(O->FTree, O->Thumb, At.Left + 2, At.Top + At.Height() / 2);
  EXPECT_EQ(gt_test::ReadFileText(Dir + "/a1.png"), Before);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 5);
  EXPECT_TRUE(Messages.empty());
  // Into another folder holding one of the names: the shell asks, No keeps it.
  const std::string Other = Home->Dir.File("other");
  fs::create_directories(Other);
  std::ofstream(Other + "/a1.png") << "mine";
  Answer = IDNO;
  O->CopySelectedTo(Utf8ToWide(Other));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(WideToUtf8(Messages[0]).find("replace"), std::string::npos);
  EXPECT_EQ(gt_test::ReadFileText(Other + "/a1.png"), "mine");
  EXPECT_EQ(gt_test::ReadFileText(Other + "/b2.png"), gt_test::ReadFileText(Dir + "/b2.png"));
}

// Thumbnails dragged from the grid onto the main window open the selected
// files, as OK does; nothing else dragged there is taken, and with the
// browse window gone the grid's drop opens nothing.
TEST_F(OpenWindowTest, ThumbnailsDroppedOnTheMainWindowOpenTheSelection) {
  SelectThumbs({"a1.png", "z5.png"});
  auto Opened = [&] {
    std::vector<std::string> Names;
    for (Integer I = 0; I < Form->MDIChildCount(); ++I)
      if (auto* C = dynamic_cast<TfrmChild*>(Form->MDIChildren(I))) Names.push_back(WideToUtf8(ExtractFileName(C->FileName)));
    std::sort(Names.begin(), Names.end());
    return Names;
  };
  for (TObject* Other : std::initializer_list<TObject*>{O->E1, O->btnOK, Form}) {
    bool Accept = true;
    Form->DragOver(Other, 100, 100, dsDragMove, Accept);
    EXPECT_FALSE(Accept);
    Form->DragDrop(Other, 100, 100);
  }
  EXPECT_TRUE(O->Visible());
  EXPECT_TRUE(Opened().empty());
  bool Accept = false;
  Form->DragOver(O->Thumb, 100, 100, dsDragMove, Accept);
  EXPECT_TRUE(Accept);
  Form->DragDrop(O->Thumb, 100, 100);
  GtTestPump(20);
  EXPECT_FALSE(O->Visible());
  EXPECT_EQ(Opened(), (std::vector<std::string>{"a1.png", "z5.png"}));
  Form->DragDrop(O->Thumb, 100, 100);
  GtTestPump(20);
  EXPECT_EQ(Opened().size(), 2u);
}

TEST_F(OpenWindowTest, TheTreesDeleteTrashesTheWholeFolder) {
  const std::string Sub = Dir + "/sub";
  fs::create_directories(Sub);
  ASSERT_TRUE(apptest::Shell("convert -size 4x4 xc:red '" + Sub + "/p.png'"));
  std::ofstream(Sub + "/notes.txt") << "not a picture";
  Show(Sub);
  ASSERT_EQ(O->ListCount(), 1);
  Answer = IDYES;
  bool Execute = true;
  O->FTreeContextMenuSelect(u"delete", Execute);
  EXPECT_FALSE(Execute);
  EXPECT_FALSE(fs::exists(Sub));
  EXPECT_TRUE(fs::exists(Home->Dir.Path + "/data/Trash/files/sub/notes.txt"));
  EXPECT_TRUE(fs::exists(Dir + "/a1.png"));
}

// The verb names the tree's folder while the list still shows another (the
// tree's change delay, or a notifier that has not caught up): the named
// folder goes to the trash, the listed one keeps every file.
TEST_F(OpenWindowTest, TheTreesDeleteActsOnTheFolderItNamesNotOnTheListedOne) {
  const std::string Sub = Dir + "/other";
  fs::create_directories(Sub);
  std::ofstream(Sub + "/keep.txt") << "x";
  O->FTree->RefreshFolders();
  GtTestPump(20);
  ASSERT_TRUE(O->ShowsFolder(Utf8ToWide(Dir)));
  // The keyboard moves the tree to the subfolder; the list follows only
  // after the tree's change delay.
  O->FTree->SetFocus();
  GtTestPumpUntil([&] { return O->FTree->Focused(); }, gt_test::kWaitMs);
  for (WORD K : {WORD(VK_RIGHT), WORD(VK_DOWN)}) {
    GtTestKey(O->FTree->Handle(), true, K);
    GtTestKey(O->FTree->Handle(), false, K);
  }
  ASSERT_EQ(ExcludeTrailingPathDelimiter(O->FTree->SelectedFolder()), Utf8ToWide(Sub));
  ASSERT_TRUE(O->ShowsFolder(Utf8ToWide(Dir))) << "the list followed at once";
  Answer = IDYES;
  bool Execute = true;
  O->FTreeContextMenuSelect(u"Delete", Execute);
  EXPECT_FALSE(Execute);
  EXPECT_FALSE(fs::exists(Sub));
  EXPECT_TRUE(fs::exists(Home->Dir.Path + "/data/Trash/files/other/keep.txt"));
  for (const char* N : {"a1.png", "b2.png", "img_3.png", "IMG_4.png", "z5.png"})
    EXPECT_TRUE(fs::exists(Dir + "/" + N)) << N;
}

// OK opens each selected picture in a window of its own, and a document
// opened so steps through the pictures the window listed, in its order and
// with its filter, not through every picture of the folder.
TEST_F(OpenWindowTest, OkOpensTheSelectionAndTheDocumentStepsThroughThisList) {
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Dir + "/c.jpg'"));
  // The PNG entry of the type filter.
  Integer Png = -1;
  for (Integer I = 0; I < O->CB1->Items()->Count(); ++I)
    if (O->CB1->Items()->Strings(I).find(u"*.png") != WideString::npos && O->CB1->Items()->Strings(I).find(u"*.jpg") == WideString::npos)
      Png = I;
  ASSERT_GE(Png, 0);
  O->CB1->SetItemIndex(Png);
  O->CB1Change(O->CB1);
  GtTestPumpUntil([&] { return O->ListCount() == 5; }, gt_test::kWaitMs);
  GtTestPumpUntil([&] { return O->Thumb->GetImageCount() == O->ListCount(); }, gt_test::kWaitMs);
  ASSERT_EQ(O->ListCount(), 5);
  SelectThumbs({"b2.png", "z5.png"});
  O->btnOK->Click();
  GtTestPump(30);
  EXPECT_FALSE(O->Visible());
  ASSERT_EQ(Form->MDIChildCount(), 2);
  EXPECT_EQ(ExcludeTrailingPathDelimiter(Form->Ini.Str(u"LastDir")), ExcludeTrailingPathDelimiter(Utf8ToWide(Dir)));
  for (Integer I = 0; I < Form->MDIChildCount(); ++I) {
    auto* C = dynamic_cast<TfrmChild*>(Form->MDIChildren(I));
    ASSERT_NE(C, nullptr);
    std::vector<WideString> Listed;
    for (Integer J = 0; J < C->FList->Items()->Count(); ++J) Listed.push_back(C->FList->Items()->Strings(J));
    EXPECT_EQ(Listed, O->ListPaths()) << WideToUtf8(C->FileName);
    EXPECT_EQ(C->CurrentPos, IndexOf(WideToUtf8(ExtractFileName(C->FileName))));
  }
}

// A path typed into the file-name box opens that file: in another folder
// (a full path) or below the shown one (a relative path), whatever thumbnail
// is selected; a bare name still opens what the search selected.
TEST_F(OpenWindowTest, ATypedPathOpensThatFileNotTheSelection) {
  const std::string Other = Home->Dir.File("other");
  fs::create_directories(Other + "/deeper");
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Other + "/far.png'"));
  fs::create_directories(Dir + "/sub");
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:lime '" + Dir + "/sub/near.png'"));
  const struct {
    std::string Typed, Opens;
  } Cases[] = {{Other + "/far.png", Other + "/far.png"}, {"sub/near.png", Dir + "/sub/near.png"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    O->Show();
    Show(Dir);
    SelectThumbs({"a1.png"});
    const Integer Before = Form->MDIChildCount();
    O->E1->SetText(Utf8ToWide(C.Typed));
    O->btnOK->Click();
    GtTestPump(30);
    EXPECT_FALSE(O->Visible());
    ASSERT_EQ(Form->MDIChildCount(), Before + 1);
    TfrmChild* Opened = Form->ActiveChild();
    ASSERT_NE(Opened, nullptr);
    EXPECT_EQ(WideToUtf8(Opened->FileName), C.Opens);
  }
  O->E1->SetText(u"a1.png");
  EXPECT_EQ(O->TypedPath(), WideString());
}

// A folder typed into the file-name box, by its full path, by a path below
// the shown folder or by its name there, is browsed as file dialogs do: the
// window stays, shows that folder, and the box is emptied without the search
// selecting a file. A typed file that does not exist closes the window with
// the program's message, and its text does not wait in the box for the next
// showing.
TEST_F(OpenWindowTest, ATypedFolderIsBrowsedAndATypedPathIsUsedUp) {
  const std::string Other = Home->Dir.File("other folder");
  fs::create_directories(Other);
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Other + "/far.png'"));
  fs::create_directories(Dir + "/sub/deeper");
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:lime '" + Dir + "/sub/near.png'"));
  const struct {
    std::string Typed, Shows;
    Integer Listed;
  } Cases[] = {{Other, Other, 1}, {Other + "/", Other, 1}, {"sub", Dir + "/sub", 1},
               {"sub/deeper", Dir + "/sub/deeper", 0}, {"../other folder", Other, 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Show(Dir);
    O->E1->SetFocus();
    O->E1->SetText(Utf8ToWide(C.Typed));
    O->btnOK->Click();
    EXPECT_TRUE(O->Visible());
    EXPECT_TRUE(GtTestPumpUntil([&] { return O->ShowsFolder(Utf8ToWide(C.Shows)); }, gt_test::kWaitMs));
    GtTestPumpUntil([&] { return O->ListCount() == C.Listed; }, gt_test::kWaitMs);
    EXPECT_EQ(O->ListCount(), C.Listed);
    EXPECT_EQ(O->E1->Text(), u"");
    EXPECT_TRUE(O->SelectedPaths().empty());
    EXPECT_EQ(Form->MDIChildCount(), 0);
    EXPECT_TRUE(Messages.empty());
  }
  Show(Dir);
  O->E1->SetText(Utf8ToWide(Dir + "/missing.png"));
  O->btnOK->Click();
  GtTestPump(30);
  EXPECT_FALSE(O->Visible());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find(u"missing.png"), WideString::npos) << WideToUtf8(Messages[0]);
  O->Show();
  GtTestPump(30);
  EXPECT_EQ(O->E1->Text(), u"");
}

// A folder handed to the running program is what the window shows, though
// a picture of another folder is active; Ctrl+O afterwards shows the active
// picture's folder again.
TEST_F(OpenWindowTest, AFolderHandedOverShowsThoughAPictureOfAnotherIsActive) {
  const std::string Other = Home->Dir.File("handed");
  fs::create_directories(Other);
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Other + "/h.png'"));
  SelectThumbs({"a1.png"});
  O->btnOK->Click();
  GtTestPump(30);
  ASSERT_EQ(Form->MDIChildCount(), 1);
  ASSERT_NE(Form->ActiveChild()->CurrentPos, -1);
  std::string Want;
  std::vector<std::string> Shown;
  GtSetDialogFormHook([&](TForm* F) {
    F->Show();
    GtTestPumpUntil([&] { return O->ShowsFolder(Utf8ToWide(Want)); }, gt_test::kWaitMs);
    Shown.push_back(WideToUtf8(ExcludeTrailingPathDelimiter(O->ListFolder())));
    F->Hide();
    return static_cast<Integer>(mrCancel);
  });
  Want = Other;
  Form->OpenDirectly(Utf8ToWide(Other));
  Want = Dir;
  Form->mnuOpenClick(Form);
  GtSetDialogFormHook(nullptr);
  EXPECT_EQ(Shown, (std::vector<std::string>{Other, Dir}));
}

// A file renamed in the list keeps its place: the file-name box shows its
// new name, and the grid its new path.
TEST_F(OpenWindowTest, ARenameInTheListReachesTheNameBoxAndTheGrid) {
  O->CB_thumb->SetChecked(false);
  GtTestPump(20);
  const Integer I = IndexOf("b2.png");
  O->SelectListItem(I, true);
  O->FList->Items()->Item(I)->SetFocused(true);
  ASSERT_EQ(O->E1->Text(), u"b2.png");
  GtTestActivate(O->Handle());
  O->FList->SetFocus();
  GtTestPump(50);
  auto Key = [&](WORD VK, WideChar Text = 0) {
    GtTestKey(O->FList->Handle(), true, VK, 0, Text);
    GtTestKey(O->FList->Handle(), false, VK, 0, Text);
    GtTestPump(20);
  };
  Key(VK_F2);
  ASSERT_TRUE(O->FList->IsEditing());
  // The editor starts with the whole name selected: typing replaces it.
  for (WideChar C : std::u16string(u"c9.png"))
    Key(C == u'.' ? WORD(VK_OEM_PERIOD) : C >= u'a' ? WORD(C - u'a' + 'A') : WORD(C), C);
  Key(VK_RETURN, 13);
  ASSERT_TRUE(GtTestPumpUntil([&] { return fs::exists(Dir + "/c9.png"); }, gt_test::kWaitMs));
  EXPECT_EQ(O->E1->Text(), u"c9.png");
  O->CB_thumb->SetChecked(true);
  GtTestPumpUntil([&] { return O->Thumb->GetImageCount() == 5; }, gt_test::kWaitMs);
  std::vector<std::string> Shown;
  for (Integer J = 0; J < O->Thumb->GetImageCount(); ++J)
    Shown.push_back(WideToUtf8(ExtractFileName(O->Thumb->GetImageFileName(J))));
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "c9.png"), Shown.end());
  EXPECT_EQ(std::find(Shown.begin(), Shown.end(), "b2.png"), Shown.end());
}

// Between two showings the window follows its folder: a file made while it
// was hidden shows in the grid when it comes back, one deleted is gone, and
// the thumbnails of the others stay as they were.
TEST_F(OpenWindowTest, TheGridFollowsTheFolderBetweenTwoShowings) {
  ASSERT_EQ(O->Thumb->GetImageCount(), 5);
  const Integer Kept = IndexOf("z5.png");
  ASSERT_TRUE(O->Thumb->LoadImageNow(Kept));
  O->Hide();
  GtTestPump(20);
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Dir + "/m0.png'"));
  fs::remove(Dir + "/b2.png");
  GtTestPump(400);  // whatever the list's own watch did meanwhile
  O->Show();
  GtTestPumpUntil([&] { return O->Thumb->GetImageCount() == 5 && O->ListCount() == 5; }, gt_test::kWaitMs);
  std::vector<std::string> Shown;
  for (Integer I = 0; I < O->Thumb->GetImageCount(); ++I)
    Shown.push_back(WideToUtf8(ExtractFileName(O->Thumb->GetImageFileName(I))));
  std::vector<std::string> Listed;
  for (const WideString& P : O->ListPaths()) Listed.push_back(WideToUtf8(ExtractFileName(P)));
  EXPECT_EQ(Shown, Listed);
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), "m0.png"), Shown.end());
  EXPECT_EQ(std::find(Shown.begin(), Shown.end(), "b2.png"), Shown.end());
  EXPECT_TRUE(O->Thumb->HasImage(IndexOf("z5.png"))) << "a thumbnail kept, not read again";
  // While the window shows, a file that comes appears after the list's delay.
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Dir + "/m1.png'"));
  EXPECT_TRUE(GtTestPumpUntil([&] { return O->Thumb->GetImageCount() == 6; }, gt_test::kWaitMs));
}

// The information row tells each file's own bits per pixel, not the 24 bits
// of the reduced copy the grid keeps, and the picture's size as it shows and
// opens: a JPEG whose EXIF orientation turns it by a quarter reads turned. A
// file that cannot be read tells nothing, not the size of its stand-in.
TEST_F(OpenWindowTest, TheInformationRowTellsTheFilesDepthAndTheSizeAsShown) {
  if (!apptest::Shell("exiftool -ver")) GTEST_SKIP() << "needs exiftool";
  const std::string Files = Home->Dir.File("info");
  fs::create_directories(Files);
  ASSERT_TRUE(apptest::Shell("cd '" + Files + "' && convert -size 30x20 xc:black a.pbm && "
                             "convert -size 16x16 xc: -fx '(i+j*16)/255' b.gif && "
                             "convert -size 30x20 xc:'rgba(0,0,255,0.5)' PNG32:c.png && convert c.png c.ico && "
                             "rm c.png && convert -size 30x20 xc:red PNG24:d.png && "
                             "convert -size 64x48 xc:red plain.jpg && cp plain.jpg turned.jpg && "
                             "exiftool -q -overwrite_original -Orientation#=6 turned.jpg && "
                             "cp turned.jpg half.jpg && exiftool -q -overwrite_original -Orientation#=3 half.jpg && "
                             "head -c 300 /dev/urandom > junk.png && head -c 40 plain.jpg > cut.jpg"));
  Form->Ini.Bool(u"ShowTRow2") = true;
  Show(Files);
  ASSERT_EQ(O->ListCount(), 9);
  const struct {
    const char* Name;
    const char16_t* Info;
  } Cases[] = {{"a.pbm", u"30x20x1bit"},      {"b.gif", u"16x16x8bit"},      {"c.ico", u"30x20x32bit"},
               {"d.png", u"30x20x24bit"},     {"plain.jpg", u"64x48x24bit"}, {"turned.jpg", u"48x64x24bit"},
               {"half.jpg", u"64x48x24bit"},  {"junk.png", u""},             {"cut.jpg", u""}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Integer I = IndexOf(C.Name);
    ASSERT_TRUE(GtTestPumpUntil([&] { return O->Thumb->HasImage(I); }, gt_test::kWaitMs));
    // A file whose orientation counts is read after the drawing that asked.
    GtTestPumpUntil([&] {
      O->ThumbBeforeImageDraw(O->Thumb, I, 0, 0, nullptr);
      return O->Thumb->GetInfoText(I)->Caption() == C.Info;
    }, gt_test::kWaitMs);
    EXPECT_EQ(O->Thumb->GetInfoText(I)->Caption(), C.Info);
  }
  Form->Ini.Bool(u"ShowTRow2") = false;
}

// The grid's paint reads no file: the row of a picture whose orientation is
// not known yet is drawn empty, the file is read afterwards through an I/O
// object of the row's own, and the row then tells the size as shown; the
// record the preview read stays the preview's.
TEST_F(OpenWindowTest, TheInformationRowReadsNoFileWhileTheGridPaints) {
  if (!apptest::Shell("exiftool -ver")) GTEST_SKIP() << "needs exiftool";
  const std::string Files = Home->Dir.File("paint");
  fs::create_directories(Files);
  ASSERT_TRUE(apptest::Shell("cd '" + Files + "' && convert -size 64x48 xc:red turned.jpg && "
                             "exiftool -q -overwrite_original -Orientation#=6 turned.jpg && "
                             "convert -size 30x20 xc:blue plain.png"));
  Form->Ini.Bool(u"ShowTRow2") = true;
  O->ShowPreview(Utf8ToWide(Files + "/plain.png"));
  const WideString Previewed = O->ZiduzUvIO1->Params().FILENAME;
  // Every draw of a cell: whether the preview's I/O read a file meanwhile,
  // and the rows drawn for the turned picture once its record is there
  // (empty while its orientation is read, then its size as shown; which of
  // them the first draw meets depends on when the reader's record arrives).
  Integer Reads = 0, ReadsWhileDrawing = 0;
  O->ZiduzUvIO1->OnFinishWork = [&](TObject*) { ++Reads; };
  std::set<WideString> Rows;
  Integer Turned = -1;
  const auto Draw = O->Thumb->OnBeforeImageDraw;
  O->Thumb->OnBeforeImageDraw = [&](TObject* S, Integer I, Integer L, Integer T, TCanvas* C) {
    const Integer Before = Reads;
    Draw(S, I, L, T, C);
    ReadsWhileDrawing += Reads - Before;
    const TIOParamsVals* P = O->Thumb->GetZiduzUvMIO()->GetFrameParams(I);
    if (I == Turned && P && P->FILETYPE != 0) Rows.insert(O->Thumb->GetInfoText(I)->Caption());
  };
  struct TBack {
    TfrmOpen* O;
    TIEImageDrawEvent Draw;
    ~TBack() {
      O->Thumb->OnBeforeImageDraw = Draw;
      O->ZiduzUvIO1->OnFinishWork = nullptr;
    }
  } Back{O, Draw};
  Show(Files);
  Turned = IndexOf("turned.jpg");
  ASSERT_TRUE(GtTestPumpUntil([&] { return O->Thumb->HasImage(Turned); }, gt_test::kWaitMs));
  O->Thumb->Repaint();
  EXPECT_TRUE(GtTestPumpUntil([&] {
    O->Thumb->Repaint();
    return O->Thumb->GetInfoText(Turned)->Caption() == u"48x64x24bit";
  }, gt_test::kWaitMs)) << WideToUtf8(O->Thumb->GetInfoText(Turned)->Caption());
  // Never the file's own, unturned size.
  for (const WideString& Row : Rows) EXPECT_TRUE(Row.empty() || Row == u"48x64x24bit") << WideToUtf8(Row);
  EXPECT_EQ(ReadsWhileDrawing, 0);
  EXPECT_EQ(O->ZiduzUvIO1->Params().FILENAME, Previewed);
  Form->Ini.Bool(u"ShowTRow2") = false;
}

// "File: n/N" follows files that come and go while the window shows, in the
// grid and in the list: the current file's new place and the new count, and
// nothing once the current file itself went.
TEST_F(OpenWindowTest, TheFilePositionFollowsFilesThatComeAndGo) {
  auto Position = [&] { return WideToUtf8(O->FcStatus4->Caption()); };
  auto WaitFor = [&](const std::string& Want) {
    GtTestPumpUntil([&] { return Position() == Want; }, gt_test::kWaitMs);
    return Position();
  };
  const Integer Last = IndexOf("z5.png");
  const Integer X = O->Thumb->GetImageLeft(Last) + O->Thumb->ThumbWidth() / 2 - O->Thumb->ViewX();
  const Integer Y = O->Thumb->GetImageTop(Last) + O->Thumb->ThumbHeight() / 2 - O->Thumb->ViewY();
  GtTestMouse(O->Thumb->Handle(), gmaPress, gmbLeft, X, Y);
  GtTestMouse(O->Thumb->Handle(), gmaRelease, gmbLeft, X, Y);
  GtTestPump(20);
  ASSERT_EQ(Position(), "File: 5/5");
  fs::remove(Dir + "/a1.png");
  fs::remove(Dir + "/b2.png");
  EXPECT_EQ(WaitFor("File: 3/3"), "File: 3/3");
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Dir + "/zz.png'"));
  EXPECT_EQ(WaitFor("File: 3/4"), "File: 3/4");
  // The list tells the same, its focused file where it went.
  O->CB_thumb->SetChecked(false);
  GtTestPump(20);
  ASSERT_EQ(Position(), "File: 3/4");
  fs::remove(Dir + "/img_3.png");
  EXPECT_EQ(WaitFor("File: 2/3"), "File: 2/3");
  ASSERT_TRUE(apptest::Shell("convert -size 30x20 xc:blue '" + Dir + "/zzz.png'"));
  EXPECT_EQ(WaitFor("File: 2/4"), "File: 2/4");
  fs::remove(Dir + "/z5.png");
  EXPECT_EQ(WaitFor(""), "");
}

// The window chooses the active picture's file when it shows; a picture the
// user chose afterwards stays chosen when the window is activated again (as
// the window system's late note that another form of the program, a copy's
// short-lived progress, was active makes it), and OK opens it.
TEST_F(OpenWindowTest, ALaterActivationKeepsTheUsersChoice) {
  O->Hide();
  TfrmChild* C = Open(Dir + "/a1.png");
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->CurrentPos, IndexOf("a1.png"));
  O->Show();
  Show(Dir);
  ASSERT_EQ(Selected(), std::vector<std::string>{"a1.png"});
  O->Thumb->DeselectAll();
  SelectThumbs({"z5.png"});
  O->ThumbImageSelect(O->Thumb, IndexOf("z5.png"));
  TForm Gone(nullptr);
  Gone.Perform(WM_ACTIVATE, WA_ACTIVE, 0);
  O->Perform(WM_ACTIVATE, WA_ACTIVE, 0);
  GtTestPump(20);
  O->btnOK->Click();
  GtTestPump(30);
  ASSERT_NE(Form->ActiveChild(), nullptr);
  EXPECT_EQ(WideToUtf8(ExtractFileName(Form->ActiveChild()->FileName)), "z5.png");
}

// As the window ends, its list, tree, grids and notifier let go of it: what
// they report while they go (a lost focus, a fill or a load finishing, a
// drag, a key) reaches no half-gone window. Taken out of the window before
// it ends, they are looked at afterwards.
TEST_F(DocumentTest, TheWindowsControlsLetGoOfItAsItEnds) {
  auto* W = new TfrmOpen(nullptr);
  TNsShellList* L = W->FList;
  TNsShellTree* T = W->FTree;
  TZiduzUvMView* G = W->Thumb;
  TZiduzUvMView* P = W->ImPreview;
  TNsShellChangeNotifier* N = W->ShellChange;
  for (TComponent* C : std::initializer_list<TComponent*>{L, T, G, P, N}) {
    W->RemoveComponent(C);
    if (auto* Ctl = dynamic_cast<TControl*>(C)) Ctl->SetParent(nullptr);
  }
  delete W;
  EXPECT_FALSE(L->OnSelectItem || L->OnAddItem || L->OnDeletion || L->OnOperation || L->OnPopulated ||
               L->OnDblClick || L->OnKeyDown || L->OnEnter || L->OnExit);
  EXPECT_FALSE(T->OnChange || T->OnKeyPress || T->OnDragOver || T->OnDragDrop || T->OnContextMenuSelect());
  EXPECT_FALSE(G->OnImageSelect || G->OnKeyDown || G->OnBeforeImageDraw || G->OnDblClick || G->OnMouseMove ||
               G->OnMouseDown || G->OnMouseUp || G->OnMouseLeave || G->OnIOProgress);
  EXPECT_FALSE(P->OnIOProgress);
  EXPECT_FALSE(N->OnChange);
  for (TComponent* C : std::initializer_list<TComponent*>{L, T, G, P, N}) delete C;
}

// A folder of the shown folder, shown selected in the tree of the open
// window made the active one, and a typist of keys into the tree.
class RenameInTreeTest : public OpenWindowTest {
 protected:
  void SetUp() override {
    OpenWindowTest::SetUp();
    Sub = Dir + "/named";
    fs::create_directories(Sub);
    O->FTree->RefreshFolders();
    Show(Sub);
    GtTestActivate(O->Handle());
    GtTestPump(100);
  }
  void Type(WORD Key, WideChar Text = 0) {
    GtTestKey(O->FTree->Handle(), true, Key, 0, Text);
    GtTestKey(O->FTree->Handle(), false, Key);
    GtTestPump(20);
  }
  std::string Sub;
};

// Escape typed while a folder's name is being edited in the tree ends the
// editing and leaves the name; the window stays.
TEST_F(RenameInTreeTest, EscapeCancelsTheRenameOnly) {
  TNsShellTreeNode* Node = O->FTree->GetSelectedShellNode();
  ASSERT_NE(Node, nullptr);
  ASSERT_TRUE(Node->EditText());
  ASSERT_TRUE(O->FTree->IsEditing());
  Type('X', u'x');
  Type(VK_ESCAPE, 27);
  EXPECT_FALSE(O->FTree->IsEditing());
  EXPECT_TRUE(O->Visible()) << "Escape closed the window";
  EXPECT_TRUE(fs::exists(Sub));
  EXPECT_FALSE(fs::exists(Dir + "/x"));
}

// Enter ends the editing with the typed name and does not press OK, though
// the folder watcher refreshes the tree while the name is typed.
TEST_F(RenameInTreeTest, EnterTakesTheNameWithoutPressingOK) {
  TNsShellTreeNode* Node = O->FTree->GetSelectedShellNode();
  ASSERT_NE(Node, nullptr);
  ASSERT_TRUE(Node->EditText());
  for (WideChar C : {u'n', u'e', u'w'}) Type(WORD(C - u'a' + 'A'), C);
  ASSERT_TRUE(O->FTree->IsEditing());
  Type(VK_RETURN, 13);
  EXPECT_FALSE(O->FTree->IsEditing());
  EXPECT_TRUE(O->Visible()) << "Enter pressed OK";
  EXPECT_EQ(Form->MDIChildCount(), 0);
  EXPECT_TRUE(GtTestPumpUntil([&] { return fs::exists(Dir + "/new"); },
                              gt_test::kWaitMs)) << "Enter did not rename the folder";
}

}  // namespace test_frmopen
