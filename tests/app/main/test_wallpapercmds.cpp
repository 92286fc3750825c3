// The wallpaper commands of the main window: the files they write, the
// "Control Panel\Desktop" values with the previous ones beside them, and
// what the desktop is asked to show.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/main/htmlalbum.h"
#include "controls/toolbar/tbitem.h"
#include "platform/registry/registry.h"
#include "platform/ui/wallpaper.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace test_wallpapercmds {

using apptest::DocumentTest;
namespace fs = std::filesystem;

// Fixture for the wallpaper commands. A test clicks a menu item, then compares the registry values
// that Read returns, the bitmap on disk and the picture options the hook collected in Options.
class WallpaperTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    // Only a five-part command whose fourth part is "picture-options" is recorded, by its last
    // part. Every command is answered with true, so the code under test sees each one succeed.
    GtSetWallpaperCommandHook([this](const std::vector<std::string>& Args) {
      if (Args.size() == 5 && Args[3] == "picture-options") Options.push_back(Args[4]);
      return true;
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to be removed before the fixture is destroyed.
    GtSetWallpaperCommandHook(nullptr);
    DocumentTest::TearDown();
  }
  struct Values {
    std::string Wallpaper, Style, Tile, PrevWallpaper, PrevStyle, PrevTile;
  };
  static Values Read() {
    TRegistry R;
    Values V;
    // A key that cannot be opened gives six empty strings, so an expected "" matches a missing key
    // as well as an empty value.
    if (!R.OpenKeyReadOnly(u"Control Panel\\Desktop")) return V;
    auto S = [&](const char16_t* N) { return WideToUtf8(R.ReadString(N)); };
    return {S(u"Wallpaper"), S(u"WallpaperStyle"), S(u"TileWallpaper"),
            S(u"PrevWallpaper"), S(u"PrevWallpaperStyle"), S(u"PrevTileWallpaper")};
  }
  void Click(const char* Name) { Form->Item(Name)->Click(); }
  // As a member it is set before SetUp runs and lasts until after TearDown, so the whole test sees
  // GNOME.
  gt_test::ScopedEnv Desktop{"XDG_CURRENT_DESKTOP", "GNOME"};
  std::vector<std::string> Options;
};

TEST_F(WallpaperTest, FilesAlternateAndPreviousSwapsBack) {
  ASSERT_NE(Open(Make("w.png", "-size 64x48 xc:orange")), nullptr);
  const std::string P1 = Home->PicturesDir() + "/Gimro-Tal_Wallpaper1.bmp";
  const std::string P2 = Home->PicturesDir() + "/Gimro-Tal_Wallpaper2.bmp";
  Click("mnuCenter");
  Values V = Read();
  EXPECT_EQ(V.Wallpaper, P1);
  EXPECT_EQ(V.Style, "0");
  EXPECT_EQ(V.Tile, "0");
  EXPECT_EQ(V.PrevWallpaper, "");
  EXPECT_EQ(gt_test::Capture("identify -format '%w %h' '" + P1 + "'"), "64 48");
  // The same command again goes to the other file, so the bitmap now named as previous is not
  // overwritten.
  Click("mnuCenter");
  V = Read();
  EXPECT_EQ(V.Wallpaper, P2);
  EXPECT_EQ(V.PrevWallpaper, P1);
  EXPECT_TRUE(fs::exists(P2));
  Click("mnuTile");
  EXPECT_EQ(Read().Wallpaper, P1);
  EXPECT_EQ(Read().Tile, "1");
  Click("mnuStretch");
  V = Read();
  EXPECT_EQ(V.Wallpaper, P2);
  EXPECT_EQ(V.Style, "2");
  EXPECT_EQ(V.Tile, "0");
  // The 1 comes from the mnuTile step just before; stretching set the current value back to 0.
  EXPECT_EQ(V.PrevTile, "1");
  // Previous twice comes back to where it was.
  Click("mnuPreviousWallP");
  V = Read();
  EXPECT_EQ(V.Wallpaper, P1);
  EXPECT_EQ(V.Tile, "1");
  EXPECT_EQ(V.PrevWallpaper, P2);
  Click("mnuPreviousWallP");
  V = Read();
  EXPECT_EQ(V.Wallpaper, P2);
  EXPECT_EQ(V.Style, "2");
  // Clear: an empty picture, no style, the old values kept as previous.
  Click("mnuClear");
  V = Read();
  EXPECT_EQ(V.Wallpaper, "");
  EXPECT_EQ(V.Style, "0");
  EXPECT_EQ(V.Tile, "0");
  EXPECT_EQ(V.PrevWallpaper, P2);
  EXPECT_EQ(V.PrevStyle, "2");
  // One entry per click, in order: centre twice, tile, stretch, previous back to the tiled
  // picture, previous again to the stretched one, clear.
  const std::vector<std::string> Want = {"centered", "centered", "wallpaper", "stretched", "wallpaper",
                                         "stretched", "none"};
  EXPECT_EQ(Options, Want);
}

TEST_F(WallpaperTest, LargePictureIsShrunkInTheCopyOnly) {
  const Integer SW = Screen->Width(), SH = Screen->Height();
  ASSERT_GT(SW, 0);
  // Twice the screen's width, as tall as the screen: the copy keeps the proportions.
  TfrmChild* C = Open(Make("big.png", "-size " + std::to_string(2 * SW) + "x" + std::to_string(SH) + " xc:navy"));
  ASSERT_NE(C, nullptr);
  Click("mnuCenter");
  Integer W = 0, H = 0;
  // The expected size depends on the screen, so it is computed: on 1920x1080 the picture is
  // 3840x1080 and the copy 1920x540.
  FitSize(2 * SW, SH, SW, SH, W, H);
  EXPECT_EQ(gt_test::Capture("identify -format '%w %h' '" + Home->PicturesDir() + "/Gimro-Tal_Wallpaper1.bmp'"),
            std::to_string(W) + " " + std::to_string(H));
  // The open document keeps its full size and stays unmodified.
  EXPECT_EQ(Width(C), 2 * SW);
  EXPECT_EQ(Height(C), SH);
  EXPECT_FALSE(C->Modified);
}

TEST_F(WallpaperTest, WithoutPicturesFolderTheDataFolderAndAFailedSaveWritesNothing) {
  ASSERT_NE(Open(Make("w.png", "-size 20x20 xc:red")), nullptr);
  fs::remove_all(Home->PicturesDir());
  Click("mnuCenter");
  const std::string Data = Home->Dir.Path + "/data/gimro-tal/Gimro-Tal_Wallpaper1.bmp";
  EXPECT_EQ(Read().Wallpaper, Data);
  EXPECT_TRUE(fs::exists(Data));
  // The next file cannot be written: a folder stands in its place.
  fs::create_directories(Home->Dir.Path + "/data/gimro-tal/Gimro-Tal_Wallpaper2.bmp");
  // Drops the entry left by the centre click, so the check below covers the failed stretch alone.
  Options.clear();
  Click("mnuStretch");
  const Values V = Read();
  EXPECT_EQ(V.Wallpaper, Data);
  EXPECT_EQ(V.Style, "0");
  // Still empty: the current values move to the previous ones only once the file is saved.
  EXPECT_EQ(V.PrevWallpaper, "");
  EXPECT_TRUE(Options.empty());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find(u"Gimro-Tal_Wallpaper2.bmp"), WideString::npos);
}

TEST_F(WallpaperTest, WithoutADocumentOnlyClearWorks) {
  Click("mnuCenter");
  // Without a document the click leaves both the registry and the desktop alone.
  EXPECT_EQ(Read().Wallpaper, "");
  EXPECT_TRUE(Options.empty());
  Click("mnuClear");
  EXPECT_EQ(Options, std::vector<std::string>{"none"});
}

}  // namespace test_wallpapercmds
