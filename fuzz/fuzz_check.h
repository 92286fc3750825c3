// A fuzz target's own assertion about what a reader gave back: a broken
// promise aborts, which libFuzzer, and the replay under the sanitizers, report
// as a crash.
#pragma once

#include <cstdlib>

inline void FuzzCheck(bool Condition) {
  if (!Condition) std::abort();
}
