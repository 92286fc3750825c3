// The desktop wallpaper: the commands each desktop gets, GNOME's settings
// read back by gsettings, and on a bare X server (run it with
// tests/platform/ui/xvfb_checks.sh) the root window's background read back
// by xwd. Without a display the X check skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/sysutils.h"
#include "platform/registry/registry.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/wallpaper.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace test_wallpaper {

using gt_test::Capture;
using gt_test::ScopedEnv;

// Fixture that records the commands GtApplyWallpaper issues instead of looking at a desktop. SetUp
// installs the hook, each test sets XDG_CURRENT_DESKTOP and applies a wallpaper, and Has searches
// what was recorded.
class WallpaperCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joins the arguments with single spaces, so argument boundaries are lost: a path with a space
    // reads like two arguments. Returning true reports the command as successful, and the tests
    // then expect the apply call to succeed.
    GtSetWallpaperCommandHook([this](const std::vector<std::string>& Args) {
      std::string Line;
      for (const std::string& A : Args) Line += (Line.empty() ? "" : " ") + A;
      Commands.push_back(Line);
      return true;
    });
  }
  // The hook captured this fixture's address, so it must be gone before the fixture is destroyed.
  void TearDown() override { GtSetWallpaperCommandHook(nullptr); }
  // A substring match over the recorded lines, blind to order and count. Tests that need exactly
  // one command check Commands.size() as well.
  bool Has(const std::string& Piece) const {
    for (const std::string& C : Commands)
      if (C.find(Piece) != std::string::npos) return true;
    return false;
  }
  // One line per command, piling up until a test clears it; without the clear, Has could match a
  // command from an earlier case.
  std::vector<std::string> Commands;
};

TEST_F(WallpaperCommands, EachDesktopGetsItsOwnInterface) {
  {
    // The variable is a colon-separated list; this one is served through the GNOME schema. The
    // space in the path must arrive as %20, because the setting holds a URI.
    ScopedEnv D("XDG_CURRENT_DESKTOP", "Budgie:GNOME");
    ASSERT_TRUE(GtApplyWallpaper(u"/tmp/my pics/w.bmp", wpTile));
    EXPECT_TRUE(Has("gsettings set org.gnome.desktop.background picture-uri file:///tmp/my%20pics/w.bmp"));
    EXPECT_TRUE(Has("gsettings set org.gnome.desktop.background picture-uri-dark file:///tmp/my%20pics/w.bmp"));
    EXPECT_TRUE(Has("gsettings set org.gnome.desktop.background picture-options wallpaper"));
    Commands.clear();
    // An empty path means no wallpaper: a single command sets the option to none and the picture
    // URI is not touched.
    ASSERT_TRUE(GtApplyWallpaper(u"", wpCenter));
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_EQ(Commands[0], "gsettings set org.gnome.desktop.background picture-options none");
  }
  {
    Commands.clear();
    ScopedEnv D("XDG_CURRENT_DESKTOP", "X-Cinnamon");
    ASSERT_TRUE(GtApplyWallpaper(u"/w.bmp", wpStretch));
    EXPECT_TRUE(Has("gsettings set org.cinnamon.desktop.background picture-options stretched"));
    EXPECT_TRUE(Has("org.cinnamon.desktop.background picture-uri file:///w.bmp"));
  }
  {
    Commands.clear();
    ScopedEnv D("XDG_CURRENT_DESKTOP", "MATE");
    // MATE's key takes the plain path, where GNOME and Cinnamon get a file URI.
    ASSERT_TRUE(GtApplyWallpaper(u"/w.bmp", wpCenter));
    EXPECT_TRUE(Has("gsettings set org.mate.background picture-filename /w.bmp"));
    EXPECT_TRUE(Has("gsettings set org.mate.background picture-options centered"));
  }
  {
    Commands.clear();
    ScopedEnv D("XDG_CURRENT_DESKTOP", "KDE");
    // The path ends up inside a quoted string of the Plasma script, so its quotes must carry
    // backslashes there. The whole change travels as one command.
    ASSERT_TRUE(GtApplyWallpaper(u"/a \"b\".bmp", wpTile));
    ASSERT_EQ(Commands.size(), 1u);
    EXPECT_TRUE(Has("dbus-send --session --type=method_call --dest=org.kde.plasmashell /PlasmaShell "
                    "org.kde.PlasmaShell.evaluateScript string:"));
    EXPECT_TRUE(Has("d.writeConfig(\"Image\", \"file:///a \\\"b\\\".bmp\"); d.writeConfig(\"FillMode\", 3);"));
  }
  {
    Commands.clear();
    ScopedEnv D("XDG_CURRENT_DESKTOP", "XFCE");
    ASSERT_TRUE(GtApplyWallpaper(u"/w.bmp", wpStretch));
    EXPECT_TRUE(Has("xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitor0/workspace0/last-image -n -t string "
                    "-s /w.bmp"));
    EXPECT_TRUE(Has("-p /backdrop/screen0/monitor0/workspace0/image-style -n -t int -s 3"));
  }
}

TEST_F(WallpaperCommands, TheRegistryValuesChooseThePlacement) {
  gt_test::TempDir Dir("wallreg");
  // The registry file sits in a new temporary directory, so the first call below finds no key.
  ScopedEnv Reg("GT_REGISTRY_FILE", (Dir.Path + "/registry.json").c_str());
  ScopedEnv D("XDG_CURRENT_DESKTOP", "GNOME");
  // No key yet: nothing to apply.
  EXPECT_FALSE(SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDCHANGE));
  EXPECT_TRUE(Commands.empty());
  // With style 0 the tile value decides between centred and tiled; style 2 with tile 0 stretches.
  const struct {
    const char16_t *Style, *Tile;
    const char* Option;
  } Cases[] = {{u"0", u"0", "centered"}, {u"0", u"1", "wallpaper"}, {u"2", u"0", "stretched"}};
  for (const auto& C : Cases) {
    {
      // The inner block destroys the TRegistry before SystemParametersInfo reads the values back.
      TRegistry R;
      ASSERT_TRUE(R.OpenKey(u"\\Control Panel\\Desktop", true));
      R.WriteString(u"Wallpaper", u"/p/w.bmp");
      R.WriteString(u"WallpaperStyle", C.Style);
      R.WriteString(u"TileWallpaper", C.Tile);
    }
    Commands.clear();
    EXPECT_TRUE(SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDCHANGE));
    EXPECT_TRUE(Has(std::string("picture-options ") + C.Option)) << C.Option;
  }
}

TEST(Wallpaper, GnomeSettingsReadBackByGsettings) {
  gt_test::TempDir Dir("wallgs");
  // The keyfile backend stores settings below XDG_CONFIG_HOME, here the temporary directory, so
  // the real gsettings tool runs without changing the user's own desktop.
  ScopedEnv Backend("GSETTINGS_BACKEND", "keyfile");
  ScopedEnv Config("XDG_CONFIG_HOME", Dir.Path.c_str());
  ScopedEnv D("XDG_CURRENT_DESKTOP", "GNOME");
  // If the schema or the tool itself is absent, the output lacks the key and the test skips.
  if (Capture("gsettings list-keys org.gnome.desktop.background 2>/dev/null").find("picture-uri") == std::string::npos)
    GTEST_SKIP() << "the GNOME desktop schemas are not installed";
  const std::string File = Dir.Path + "/my wall.bmp";
  // gsettings prints a string in single quotes followed by a newline, so both belong to the
  // expected text.
  const std::string Uri = "'file://" + Dir.Path + "/my%20wall.bmp'\n";
  const std::pair<TWallpaperPlacement, const char*> Cases[] = {
      {wpCenter, "'centered'\n"}, {wpTile, "'wallpaper'\n"}, {wpStretch, "'stretched'\n"}};
  for (auto [Placement, Option] : Cases) {
    ASSERT_TRUE(GtApplyWallpaper(Utf8ToWide(File), Placement));
    EXPECT_EQ(Capture("gsettings get org.gnome.desktop.background picture-uri"), Uri);
    EXPECT_EQ(Capture("gsettings get org.gnome.desktop.background picture-options"), Option);
  }
  ASSERT_TRUE(GtApplyWallpaper(u"", wpCenter));
  EXPECT_EQ(Capture("gsettings get org.gnome.desktop.background picture-options"), "'none'\n");
}

// The screen's pixel at X, Y as "r,g,b" from a dump of the root window.
std::string RootPixel(const std::string& Dump, int X, int Y) {
  // The fx values run from 0 to 1 and are scaled to 0 to 255. int() truncates, which does no harm
  // to the pure colours probed here.
  return Capture("convert 'xwd:" + Dump + "' -format '%[fx:int(255*p{" + std::to_string(X) + "," + std::to_string(Y) +
                 "}.r)],%[fx:int(255*p{" + std::to_string(X) + "," + std::to_string(Y) + "}.g)],%[fx:int(255*p{" +
                 std::to_string(X) + "," + std::to_string(Y) + "}.b)]' info:");
}

TEST(WallpaperXvfb, RootWindowCentredTiledAndStretched) {
  // Only on the X checks' own display: under ctest the toolkit runs offscreen,
  // and a DISPLAY there may be a person's desktop, whose background this sets.
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/platform/ui/xvfb_checks.sh)";
  ScopedEnv D("XDG_CURRENT_DESKTOP", nullptr);
  // A client of our own stays connected, as a desktop session always has
  // some: a server without clients resets and forgets the root's background.
  auto Keep = std::make_unique<TForm>(nullptr);
  gt_test::TempDir Dir("wallx");
  // 100 x 50: red on the left half, blue on the right.
  const std::string Bmp = Dir.Path + "/w.bmp";
  ASSERT_EQ(gt_test::Shell("convert -size 50x50 xc:red -size 50x50 xc:blue +append BMP3:'" + Bmp + "'"), 0);
  const std::string Size = Capture("xdpyinfo | awk '/dimensions:/{print $2}'");
  // For "1280x1024", atoi stops at the x and gives 1280, and the rest after the x gives 1024.
  // Empty output yields 0 for both, which the size checks below reject.
  const int W = std::atoi(Size.c_str()), H = std::atoi(Size.substr(Size.find('x') + 1).c_str());
  // Above 300 pixels the tile probe at 160,110 is on the screen, and 10,10 lies clear of the
  // centred picture.
  ASSERT_GT(W, 300);
  ASSERT_GT(H, 300);
  const std::string Dump = Dir.Path + "/root.xwd";
  auto Snap = [&] { ASSERT_EQ(gt_test::Shell(gt_test::XwdRootCommand() + " > '" + Dump + "'"), 0); };
  struct Probe {
    int X, Y;
    const char* Rgb;
  };
  // Applies the placement, dumps the root window anew, then compares the probes. The _XROOTPMAP_ID
  // property must also name a pixmap, since other X clients find the background through it.
  auto Check = [&](TWallpaperPlacement P, std::initializer_list<Probe> Probes) {
    ASSERT_TRUE(GtApplyWallpaper(Utf8ToWide(Bmp), P));
    Snap();
    for (const Probe& Q : Probes) EXPECT_EQ(RootPixel(Dump, Q.X, Q.Y), Q.Rgb) << P << " at " << Q.X << "," << Q.Y;
    EXPECT_NE(Capture("xprop -root _XROOTPMAP_ID").find("pixmap id # 0x"), std::string::npos);
  };
  // The centred picture spans W/2-50 to W/2+50, so the offsets of 25 hit the middle of each half
  // and W/2-60 falls 10 pixels outside, on black.
  Check(wpCenter, {{W / 2 - 25, H / 2, "255,0,0"}, {W / 2 + 25, H / 2, "0,0,255"}, {W / 2 - 60, H / 2, "0,0,0"},
                   {10, 10, "0,0,0"}});
  // Tiles start at the top left corner and repeat every 100 by 50 pixels: 110,60 is 10,10 within
  // its tile, red, and 160,110 is 60,10, blue.
  Check(wpTile, {{10, 10, "255,0,0"}, {60, 10, "0,0,255"}, {110, 60, "255,0,0"}, {160, 110, "0,0,255"}});
  // Stretched, each colour fills half the screen, and the probes near the corners show that no
  // border is left.
  Check(wpStretch, {{W / 4, H / 2, "255,0,0"}, {3 * W / 4, H / 2, "0,0,255"}, {5, 5, "255,0,0"},
                    {W - 5, H - 5, "0,0,255"}});
  // No wallpaper: the root shows its plain background again, and the names are gone.
  ASSERT_TRUE(GtApplyWallpaper(u"", wpCenter));
  Snap();
  // This point was red under the stretched picture, so black proves the background was really
  // removed.
  EXPECT_EQ(RootPixel(Dump, W / 4, H / 2), "0,0,0");
  EXPECT_EQ(Capture("xprop -root _XROOTPMAP_ID").find("pixmap id"), std::string::npos);
}

}  // namespace test_wallpaper
