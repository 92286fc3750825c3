// The SANE helper process: a listing that finds no scanner ends it, so that
// a machine without any leaves no process of the program behind; a listing
// that finds one keeps it for the scan. SANE reads its configuration from
// folders of the test's own, one whose dll.conf names no backend and one
// that names the test backend (Debian: libsane1).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/devices/private/saneremote.h"
#include "platform/devices/sanesource.h"
#include "tests/support/temp_dir.h"

namespace test_sane_helper {

// The process ids of this process's children that run as the SANE helper.
std::vector<pid_t> HelperChildren() {
  std::vector<pid_t> Out;
  for (const std::string& Task : gt_test::FolderEntries("/proc/self/task")) {
    std::ifstream Children("/proc/self/task/" + Task + "/children");
    for (pid_t Pid; Children >> Pid;) {
      std::ifstream Cmd("/proc/" + std::to_string(Pid) + "/cmdline");
      std::string Name;
      std::getline(Cmd, Name, '\0');
      if (Name == "gt-sane-helper") Out.push_back(Pid);
    }
  }
  return Out;
}

TEST(SaneHelper, EndsWhenNoScannerIsFoundAndStaysForOne) {
  const gt_test::TempDir None("sane-none"), Test("sane-test");
  std::ofstream(None.File("dll.conf")) << "# no backend\n";
  std::ofstream(Test.File("dll.conf")) << "test\n";
  const char* Before = std::getenv("SANE_CONFIG_DIR");
  const std::string Kept = Before ? Before : "";
  struct Restore {
    const char* Was;
    std::string Value;
    ~Restore() { Was ? setenv("SANE_CONFIG_DIR", Value.c_str(), 1) : unsetenv("SANE_CONFIG_DIR"); }
  } Restore{Before, Kept};

  // The helper reads its configuration when it starts: this one has none.
  setenv("SANE_CONFIG_DIR", None.Path.c_str(), 1);
  if (!GtSaneAvailable()) GTEST_SKIP() << "SANE library missing (libsane1)";
  for (int Listing = 0; Listing < 2; ++Listing) {
    EXPECT_TRUE(GtSaneSources().empty());
    EXPECT_EQ(GtSaneHelperPid(), 0) << "listing " << Listing;
    EXPECT_TRUE(HelperChildren().empty()) << "listing " << Listing;
  }

  // The next listing starts a helper again, here with the test backend.
  setenv("SANE_CONFIG_DIR", Test.Path.c_str(), 1);
  const GtTwainSourceList Found = GtSaneSources();
  bool Device = false;
  for (const auto& S : Found) Device |= static_cast<GtSaneSource*>(S.get())->Device() == "test:0";
  if (!Device) GTEST_SKIP() << "SANE's test backend missing";
  const pid_t Helper = GtSaneHelperPid();
  ASSERT_GT(Helper, 0);
  EXPECT_EQ(kill(Helper, 0), 0) << "the helper stays while there is a scanner";
  EXPECT_EQ(HelperChildren(), std::vector<pid_t>{Helper});
  EXPECT_FALSE(GtSaneSources().empty());
  EXPECT_EQ(GtSaneHelperPid(), Helper) << "and serves the next listing";
}

}  // namespace test_sane_helper
