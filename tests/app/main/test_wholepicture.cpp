// The commands that take the picture as a whole (wallpaper, copy without a
// selection, full screen, the source of a merge) take what Save As writes:
// the picture with its text objects, whichever layer is current, and leave
// the layers as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/dialogs/frmfs.h"
#include "app/dialogs/frmmerge.h"
#include "app/main/textlayers.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/wallpaper.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"

namespace test_wholepicture {

using apptest::DocumentTest;
using apptest::MaxDifference;

class WholePictureTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    GtSetWallpaperCommandHook([](const std::vector<std::string>&) { return true; });
    Form->Ini.Str(u"LastDir") = Utf8ToWide(Home->Dir.Path + "/");
    Form->Ini.Int(u"OpenASave") = 0;
    Form->Ini.Int(u"MEffect") = 0;
    Form->Ini.Bool(u"MRandomize") = false;
  }
  void TearDown() override {
    GtSetWallpaperCommandHook(nullptr);
    GtSetDialogFormHook(nullptr);
    if (Form->frmFS) Form->frmFS->Hide();
    DocumentTest::TearDown();
  }
  // Every pixel of a picture's layer, to see that a command left it alone.
  static std::string Pixels(TIEBitmap* B) {
    std::string Out;
    for (Integer Y = 0; Y < B->Height(); ++Y)
      Out.append(static_cast<const char*>(B->GetScanline(Y)), static_cast<size_t>(B->Width()) * 3);
    return Out;
  }
  std::string WallpaperFile() {
    TRegistry R;
    return R.OpenKeyReadOnly(u"Control Panel\\Desktop") ? WideToUtf8(R.ReadString(u"Wallpaper")) : std::string();
  }
  gt_test::ScopedEnv Desktop{"XDG_CURRENT_DESKTOP", "GNOME"};
};

// Each command, with the text object current and with the picture current;
// each result is compared with the file Save As writes afterwards.
TEST_F(WholePictureTest, CommandsTakeWhatSaveAsWrites) {
  TfrmChild* C = Open(Make("sky.png", "-size 160x100 gradient:'#2060a0'-'#e0c080' -depth 8 -type TrueColor"));
  ASSERT_NE(C, nullptr);
  TZiduzUvView* V = C->IE1;
  Form->TextObjects->btnLayerClick(Form->Item("btnText"));
  GtTestPump(20);
  ASSERT_EQ(V->LayersCount(), 2);
  // The object, drawn larger than it shows, would not fit where the merge
  // puts it; the picture does.
  ASSERT_GT(V->Layers(1)->Bitmap->Width(), 180);
  // Where the merge puts the picture: a document it fits in.
  Form->NewWidth = 180;
  Form->NewHeight = 120;
  Form->FileOpen(u"new-", false, true, false);
  GtTestPump(20);
  TfrmChild* Target = Form->ActiveChild();
  ASSERT_NE(Target, C);
  auto Activate = [&](TfrmChild* D) {
    GtTestActivate(D->Handle());
    D->SetFocus();
    GtTestPumpUntil([&] { return Form->ActiveChild() == D; }, gt_test::kWaitMs);
    return Form->ActiveChild() == D;
  };

  // The key colour the merge offers: the bottom-left pixel of the picture.
  std::vector<TColor> Keys;
  struct Command {
    const char* Name;
    // Runs the command; the picture it took, 24-bit.
    std::function<bool(TIEBitmap& Got)> Run;
  };
  auto Wallpaper = [&](const char* Item) {
    return [&, Item](TIEBitmap& Got) {
      Form->Item(Item)->Click();
      int W = 0, H = 0;
      const std::vector<uint8_t> Pix = apptest::MagickRGB(WallpaperFile(), W, H);
      if (Pix.empty()) return false;
      Got.Allocate(W, H, ie24RGB);
      for (int Y = 0; Y < H; ++Y) {
        auto* Row = static_cast<TRGB*>(Got.GetScanline(Y));
        for (int X = 0; X < W; ++X) {
          const uint8_t* P = &Pix[(size_t(Y) * W + X) * 3];
          Row[X] = TRGB{P[2], P[1], P[0]};
        }
      }
      return true;
    };
  };
  const Command Commands[] = {
      {"wallpaper, centred", Wallpaper("mnuCenter")},
      {"wallpaper, tiled", Wallpaper("mnuTile")},
      {"wallpaper, stretched", Wallpaper("mnuStretch")},
      {"copy without a selection",
       [&](TIEBitmap& Got) {
         V->Deselect();
         Form->Item("mnuCopy")->Click();
         Got.Allocate(1, 1, ie24RGB);
         TZiduzUvProc::CreateFromBitmap(&Got)->PasteFromClipboard();
         return Got.Width() > 1;
       }},
      {"full screen",
       [&](TIEBitmap& Got) {
         Form->Item("mnuFS")->Click();
         GtTestPump(20);
         if (!Form->frmFS) return false;
         Got.Assign(Form->frmFS->IE3->GetIEBitmap());
         Form->frmFS->Hide();
         return true;
       }},
      {"the source of a merge",
       [&](TIEBitmap& Got) {
         if (!Activate(Target)) return false;
         bool Offered = false;
         GtSetDialogFormHook([&](TForm* F) {
           auto* D = dynamic_cast<TfrmMerge*>(F);
           if (!D) return static_cast<Integer>(mrCancel);
           D->FormActivate(D);
           for (Integer I = 0; I < D->ItemCount(); ++I)
             if (D->ItemCaption(I) == C->Caption()) {
               D->ChooseItem(I);
               Offered = true;
               Keys.push_back(D->btnColor->Color() & 0xFFFFFF);
             }
           return static_cast<Integer>(Offered ? mrOk : mrCancel);
         });
         Form->Item("mnuMerge")->Click();
         GtSetDialogFormHook(nullptr);
         const bool Took = Offered && Target->IE2->Visible();
         if (Took) Got.Assign(Target->IE2->GetIEBitmap());
         Target->IE2->SetVisible(false);
         return Activate(C) && Took;
       }},
  };

  struct Result {
    std::string What;
    TIEBitmap Got;
  };
  std::vector<std::unique_ptr<Result>> Results;
  ASSERT_TRUE(Activate(C));
  for (Integer Current : {1, 0}) {
    V->SetCurrentLayer(Current);
    const std::string Picture = Pixels(V->Layers(0)->Bitmap), Object = Pixels(V->Layers(1)->Bitmap);
    const Integer X = V->Layers(1)->PosX, Y = V->Layers(1)->PosY;
    for (const Command& K : Commands) {
      const std::string What = std::string(K.Name) + (Current ? ", the text current" : ", the picture current");
      SCOPED_TRACE(What);
      ASSERT_EQ(Form->ActiveChild(), C);
      auto R = std::make_unique<Result>();
      R->What = What;
      EXPECT_TRUE(K.Run(R->Got));
      // The layers are as they were.
      ASSERT_EQ(V->LayersCount(), 2);
      EXPECT_EQ(V->CurrentLayer(), Current);
      EXPECT_EQ(V->Layers(1)->PosX, X);
      EXPECT_EQ(V->Layers(1)->PosY, Y);
      EXPECT_TRUE(Pixels(V->Layers(0)->Bitmap) == Picture);
      EXPECT_TRUE(Pixels(V->Layers(1)->Bitmap) == Object);
      Results.push_back(std::move(R));
    }
  }
  const std::string Saved = Home->Dir.File("saved.png");
  ASSERT_TRUE(SaveAs(C, Saved, 9));
  // The text is in the saved picture: it differs from the picture alone.
  TIEBitmap Flat;
  Flat.Assign(V->GetIEBitmap());
  ASSERT_EQ(Flat.Width(), 160);
  for (const auto& R : Results) {
    SCOPED_TRACE(R->What);
    EXPECT_EQ(R->Got.Width(), 160);
    EXPECT_EQ(R->Got.Height(), 100);
    EXPECT_EQ(MaxDifference(&R->Got, Saved), 0);
  }
  EXPECT_GT(MaxDifference(&Flat, Home->Dir.File("sky.png")), 100);
  int W = 0, H = 0;
  const std::vector<uint8_t> Pix = apptest::MagickRGB(Saved, W, H);
  ASSERT_EQ(Pix.size(), 160u * 100 * 3);
  const uint8_t* Corner = &Pix[size_t(H - 1) * W * 3];
  EXPECT_EQ(Keys, std::vector<TColor>(2, RGB(Corner[0], Corner[1], Corner[2])));
}

}  // namespace test_wholepicture
