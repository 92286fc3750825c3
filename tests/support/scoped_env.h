// Sets or unsets one environment variable for a scope and puts the old value
// back at its end.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace gt_test {

class ScopedEnv {
 public:
  ScopedEnv(const char* Name, const char* Value) : FName(Name) {
    if (const char* Old = getenv(Name)) FOld = Old;
    if (Value) setenv(Name, Value, 1);
    else unsetenv(Name);
  }
  ~ScopedEnv() {
    if (FOld) setenv(FName.c_str(), FOld->c_str(), 1);
    else unsetenv(FName.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace gt_test
