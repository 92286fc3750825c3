// For fuzz targets whose reader takes a file name, not bytes: the input is
// written to a file of this process's own, the same name every run, so the
// folder stays clean however many runs there are.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_file {

// TMPDIR (or /tmp) / gt-fuzz-STEM-PID.EXT
inline std::string Name(const char* Stem, const char* Ext) {
  const char* Dir = std::getenv("TMPDIR");
  return std::string(Dir && *Dir ? Dir : "/tmp") + "/gt-fuzz-" + Stem + "-" + std::to_string(getpid()) + "." + Ext;
}

// Writes the bytes whole; false when the file could not be written (the run is then skipped).
inline bool Write(const std::string& Path, const uint8_t* Data, size_t Size) {
  FILE* F = std::fopen(Path.c_str(), "wb");
  if (!F) return false;
  const bool Whole = std::fwrite(Data, 1, Size, F) == Size;
  return std::fclose(F) == 0 && Whole;
}

}  // namespace fuzz_file
