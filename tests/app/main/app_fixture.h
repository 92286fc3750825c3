// Each test of the program's main window runs in a private home: its own
// HOME, XDG folders and registry file, removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace apptest {

using gt_test::ScopedEnv;

// A fresh home with a pictures folder named in user-dirs.dirs.
class PrivateHome {
 public:
  PrivateHome()
      : Dir("app"),
        Home("HOME", Dir.Path.c_str()),
        Config("XDG_CONFIG_HOME", (Dir.Path + "/config").c_str()),
        Data("XDG_DATA_HOME", (Dir.Path + "/data").c_str()),
        Registry("GT_REGISTRY_FILE", (Dir.Path + "/registry.json").c_str()),
        Pictures("XDG_PICTURES_DIR", nullptr) {
    std::filesystem::create_directories(Dir.Path + "/config");
    FILE* F = fopen((Dir.Path + "/config/user-dirs.dirs").c_str(), "w");
    if (F) {
      fputs("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", F);
      fclose(F);
    }
  }
  std::string RegistryFile() const { return Dir.Path + "/registry.json"; }
  std::string PicturesDir() const { return Dir.Path + "/Pictures"; }

  gt_test::TempDir Dir;

 private:
  ScopedEnv Home, Config, Data, Registry, Pictures;
};

}  // namespace apptest
