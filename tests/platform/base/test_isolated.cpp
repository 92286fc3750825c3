#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/base/isolated.h"
#include "scratch_dir.h"

namespace test_isolated_tests {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

TEST(RunIsolated, TheChildsAnswerReachesTheCaller) {
  const struct {
    const char* Name;
    std::function<bool()> Work;
    bool Want;
  } Cases[] = {
      {"true", [] { return true; }, true},
      {"false", [] { return false; }, false},
      {"raises", []() -> bool { throw std::runtime_error("damaged"); }, false},
      {"crashes", [] { return raise(SIGSEGV) == 0; }, false},
      {"aborts", [] { abort(); return true; }, false},
  };
  for (const auto& C : Cases) EXPECT_EQ(GtRunIsolated(C.Work, 2000), C.Want) << C.Name;
}

// The copy has only the thread that made it: a lock another thread held at
// that moment is never released in it. Such a copy sleeps without end; it is
// ended, and the work done again in a new copy, made once the lock is free.
TEST(RunIsolated, ACopyStuckOnALockHeldWhenItWasMadeIsMadeAgain) {
  ScratchDir Dir;
  ASSERT_TRUE(Dir.Ok());
  const std::filesystem::path Tried = Dir.File("tried");
  std::mutex M;
  std::atomic<bool> Held{false}, Release{false};
  std::thread Holder([&] {
    std::lock_guard<std::mutex> Hold(M);
    Held = true;
    // Held until a first copy has tried the lock (or at most 20 s).
    for (int i = 0; i < 2000 && !Release && !std::filesystem::exists(Tried); ++i) std::this_thread::sleep_for(10ms);
  });
  while (!Held) std::this_thread::yield();
  const auto Work = [&] {
    alarm(20);  // without the wait's judgement the copy would sleep for good
    std::ofstream(Tried).put('x');
    std::lock_guard<std::mutex> Hold(M);
    return true;
  };
  const TClock::time_point Start = TClock::now();
  const bool Ok = GtRunIsolated(Work, 500);
  const auto Took = TClock::now() - Start;
  Release = true;
  Holder.join();
  EXPECT_TRUE(Ok);
  EXPECT_LT(Took, 15s);

  // A lock that stays held: both copies are ended and the work has failed.
  std::unique_lock<std::mutex> Hold(M);
  const TClock::time_point Again = TClock::now();
  EXPECT_FALSE(GtRunIsolated(Work, 500));
  EXPECT_LT(TClock::now() - Again, 15s);
}

// A copy that computes for longer than the judgement's time is busy, not
// stuck, and is waited for.
TEST(RunIsolated, ACopyThatComputesIsWaitedFor) {
  const bool Ok = GtRunIsolated(
      [] {
        const TClock::time_point End = TClock::now() + 1500ms;
        volatile unsigned long long Sum = 0;
        while (TClock::now() < End)
          for (int i = 0; i < 100000; ++i) Sum = Sum + i;
        return true;
      },
      300);
  EXPECT_TRUE(Ok);
}

}  // namespace test_isolated_tests
