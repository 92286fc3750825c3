// Replays one fuzz target over files or folders of files, so the seed corpora
// run under the sanitizer build without libFuzzer:
//   fuzz_replay TARGET FILE_OR_FOLDER...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/replay.h"

// Reads the whole file into memory before the call. A file that cannot be opened gives an empty
// input, which still goes to the target and counts as one. The target's return value is dropped,
// so a failure shows only when the target ends the process.
static int RunFile(const GtFuzzTarget& Target, const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Target.Entry(bytes.data(), bytes.size());
  return 1;
}

int main(int argc, char** argv) {
  const GtFuzzTarget* target = nullptr;
  // The argc test stands in the loop condition so that argv[1] is not compared when no argument
  // was given; target then stays null and the usage text follows.
  for (size_t i = 0; argc > 1 && i < kGtFuzzTargetCount; ++i)
    if (std::strcmp(kGtFuzzTargets[i].Name, argv[1]) == 0) target = &kGtFuzzTargets[i];
  if (!target) {
    std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\ntargets:", argv[0]);
    for (size_t i = 0; i < kGtFuzzTargetCount; ++i) std::fprintf(stderr, " %s", kGtFuzzTargets[i].Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  int n = 0;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) n += RunFile(*target, e.path());
    } else if (std::filesystem::exists(p)) {
      n += RunFile(*target, p);
    }
  }
  std::printf("replayed %d inputs\n", n);
  return 0;
}
