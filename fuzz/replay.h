// The fuzz targets that the replay program holds, each by its name.
#pragma once

#include <cstddef>
#include <cstdint>

struct GtFuzzTarget {
  const char* Name;
  int (*Entry)(const uint8_t* data, size_t size);
};

// Written by the build (gt_fuzz_replay_program in cmake/GtHelpers.cmake).
extern const GtFuzzTarget kGtFuzzTargets[];
extern const size_t kGtFuzzTargetCount;
