// The user's named folders: the user-dirs file, the environment, the home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/sysutils.h"
#include "platform/base/xdgdirs.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace test_xdgdirs {

using EnvVar = gt_test::ScopedEnv;

struct Case {
  const char* Lines;      // content of user-dirs.dirs; nullptr: no file
  const char* EnvValue;   // XDG_PICTURES_DIR in the environment; nullptr: unset
  const char* Expected;   // relative to the home folder ("" is the home itself)
};

TEST(XdgUserDir, FileEnvironmentAndHome) {
  // The last matching line wins, so A then B gives B. A trailing slash is dropped, a backslash
  // escapes a quote, and a relative path is placed under the home folder. The environment value is
  // used here when the file has no line for the key, and XDG_PICTURESX_DIR must not match by its
  // prefix.
  const Case Cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, "/Bilder"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_PICTURES_DIR=\"$HOME/Фото/\"\n", nullptr, "/Фото"},
      {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", nullptr, "/B"},
      {"XDG_PICTURES_DIR=\"$HOME/With \\\"quote\"\n", nullptr, "/With \"quote"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", nullptr, ""},
      {"XDG_PICTURES_DIR=\"Relative\"\n", nullptr, "/Relative"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", "$HOME/FromEnv", "/FromEnv"},
      {"XDG_PICTURESX_DIR=\"$HOME/No\"\n", nullptr, ""},
      {nullptr, nullptr, ""},
  };
  for (const Case& C : Cases) {
    gt_test::TempDir Home("xdg");
    ASSERT_TRUE(Home.Ok());
    EnvVar H("HOME", Home.Path.c_str());
    // With this variable unset the lookup falls back to .config under the home folder, where the
    // case's file is written.
    EnvVar Cfg("XDG_CONFIG_HOME", nullptr);
    EnvVar Pic("XDG_PICTURES_DIR", C.EnvValue);
    if (C.Lines) {
      std::filesystem::create_directories(Home.Path + "/.config");
      std::ofstream(Home.Path + "/.config/user-dirs.dirs") << C.Lines;
    }
    // An empty Expected demands the home path itself, with no slash added.
    EXPECT_EQ(WideToUtf8(GtXdgUserDir("PICTURES")), Home.Path + C.Expected) << (C.Lines ? C.Lines : "(no file)");
  }
}

TEST(XdgUserDir, ConfigHomeChoosesTheFile) {
  gt_test::TempDir Home("xdg"), Cfg("xdgcfg");
  EnvVar H("HOME", Home.Path.c_str());
  EnvVar C("XDG_CONFIG_HOME", Cfg.Path.c_str());
  EnvVar Pic("XDG_PICTURES_DIR", nullptr);
  // An absolute path without $HOME is returned unchanged, not placed under the home folder.
  std::ofstream(Cfg.Path + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"/srv/pics\"\n";
  std::filesystem::create_directories(Home.Path + "/.config");
  // A decoy in the default place: if XDG_CONFIG_HOME were ignored, the result would end in /Wrong.
  std::ofstream(Home.Path + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Wrong\"\n";
  EXPECT_EQ(WideToUtf8(GtXdgUserDir("PICTURES")), "/srv/pics");
}

}  // namespace test_xdgdirs
