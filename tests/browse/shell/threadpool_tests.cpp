#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "browse/shell/threadpool.h"
#include "platform/base/sysinfo.h"
#include "tests/browse/shell/shellfixture.h"

namespace threadpool_tests {

// Runs the main thread's queued calls until Done holds or Ms pass.
template <class F>
bool PumpUntil(F Done, int Ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CheckSynchronize(5);
  }
  return true;
}

// An item that waits at a gate in RunWork and counts its deliveries.
struct TGate {
  std::atomic<bool> Open{false};
  std::atomic<int> Running{0};
};
class TGateItem : public TBasicWorkItem {
 public:
  TGateItem(TGate& Gate, std::atomic<int>& Delivered, const void* Owner = nullptr)
      : FGate(Gate), FDelivered(Delivered) {
    OwnerKey = Owner;
    DeliverProc = [this] {
      if (!WaitWhileHeld()) ++FDelivered;
    };
  }
  void RunWork() override {
    ++FGate.Running;
    while (!FGate.Open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --FGate.Running;
  }

 private:
  TGate& FGate;
  std::atomic<int>& FDelivered;
};

struct TPoolFixture : ::testing::Test {
  std::atomic<Cardinal> Tick{1000};
  std::atomic<Integer> Load{0};
  std::unique_ptr<TWorkerThreadPool> Pool = std::make_unique<TWorkerThreadPool>(true);
  TGate Gate;
  std::atomic<int> Delivered{0};
  TPoolFixture() {
    Pool->TickSource = [this] { return Tick.load(); };
    Pool->LoadSource = [this] { return Load.load(); };
  }
  ~TPoolFixture() override {
    Gate.Open = true;
    Pool.reset();
  }
  void Add(const void* Owner = nullptr) { Pool->AddWorkItem(std::make_shared<TGateItem>(Gate, Delivered, Owner)); }
};

TEST_F(TPoolFixture, GrowsAtOnceThenOncePer200MsBelowTheLoadLimit) {
  EXPECT_EQ(Pool->MaxThreads(), GetProcessorCount() * 3 + 2);
  struct {
    Cardinal Tick;
    Integer Load;
    Integer Threads;
  } steps[] = {
      {1000, 99, 1},  // the first worker comes at once, whatever the load
      {1100, 0, 1},   // within 200 ms of the last decision
      {1300, 90, 1},  // load at the limit: no worker, but the decision is stamped
      {1400, 0, 1},   // 100 ms after that stamp
      {1500, 79, 2},  // 200 ms later and below the limit
      {1600, 0, 2},
      {1700, 80, 2},
      {1900, 0, 3},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.Tick);
    Tick = s.Tick;
    Load = s.Load;
    Add();
    EXPECT_EQ(Pool->ThreadCount(), s.Threads);
  }
  Gate.Open = true;
  EXPECT_TRUE(PumpUntil([&] { return Delivered == 8; }));
}

TEST_F(TPoolFixture, CancelCountsQueuedAndRunningItems) {
  EXPECT_EQ(Pool->CancelWorkItems(nullptr, nullptr, nullptr), 0);  // empty pool
  for (int i = 0; i < 4; ++i) Add();
  ASSERT_TRUE(PumpUntil([&] { return Gate.Running == 1; }));
  EXPECT_EQ(Pool->ThreadCount(), 1);
  int allDone = 0;
  Pool->OnAllWorkDone = [&](TObject*) { ++allDone; };
  EXPECT_EQ(Pool->CancelWorkItems(nullptr, nullptr, nullptr), 4);  // 3 queued + 1 running
  EXPECT_EQ(Pool->QueueCount(), 0);
  Gate.Open = true;
  EXPECT_TRUE(PumpUntil([&] { return Pool->PendingCount() == 0 && allDone > 0; }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Delivered, 0);
  EXPECT_EQ(allDone, 1);
}

TEST_F(TPoolFixture, OwnerKeyedCancelLeavesOtherOwners) {
  int a = 0, b = 0;
  Add(&a);  // runs
  Add(&a);
  Add(&b);
  Add(&a);
  ASSERT_TRUE(PumpUntil([&] { return Gate.Running == 1; }));
  EXPECT_EQ(Pool->CancelWorkItems(&a, nullptr, nullptr), 3);
  EXPECT_EQ(Pool->CancelWorkItems(nullptr, nullptr, &WorkItemClassOf<TGateItem>), 2);  // b queued + a running
  Gate.Open = true;
  EXPECT_TRUE(PumpUntil([&] { return Pool->PendingCount() == 0; }));
  EXPECT_EQ(Delivered, 0);

  Add(&b);
  Add(&a);
  EXPECT_EQ(Pool->CancelWorkItems(&a, nullptr, nullptr), 1);
  EXPECT_TRUE(PumpUntil([&] { return Delivered == 1; }));
}

// An item whose release tries to add another item: a release during a
// cancel pass happens while the pass runs, and that item must be dropped.
class TAddOnRelease : public TBasicWorkItem {
 public:
  TAddOnRelease(TWorkerThreadPool& Pool, std::atomic<int>& Ran) : FPool(Pool), FRan(Ran) {}
  ~TAddOnRelease() override { FPool.AddWorkItem(std::make_shared<TCounter>(FRan)); }
  void RunWork() override {}
  struct TCounter : TBasicWorkItem {
    explicit TCounter(std::atomic<int>& Ran) : R(Ran) {}
    void RunWork() override { ++R; }
    std::atomic<int>& R;
  };

 private:
  TWorkerThreadPool& FPool;
  std::atomic<int>& FRan;
};

TEST_F(TPoolFixture, ItemsAddedDuringACancelAreDropped) {
  Add();
  ASSERT_TRUE(PumpUntil([&] { return Gate.Running == 1; }));
  std::atomic<int> ran{0};
  Pool->AddWorkItem(std::make_shared<TAddOnRelease>(*Pool, ran));
  EXPECT_EQ(Pool->PendingCount(), 2);
  EXPECT_EQ(Pool->CancelWorkItems(nullptr, nullptr, &WorkItemClassOf<TAddOnRelease>), 1);
  EXPECT_EQ(Pool->PendingCount(), 1);
  EXPECT_EQ(Pool->QueueCount(), 0);
  Gate.Open = true;
  EXPECT_TRUE(PumpUntil([&] { return Pool->PendingCount() == 0; }));
  EXPECT_EQ(ran, 0);
}

TEST_F(TPoolFixture, LoweringTheLimitEndsWorkersAfterTheirItems) {
  for (int i = 0; i < 3; ++i) {
    Tick = Tick + 300;
    Add();
  }
  ASSERT_TRUE(PumpUntil([&] { return Gate.Running == 3; }));
  for (int i = 0; i < 3; ++i) Add();
  Pool->SetMaxThreads(1);
  EXPECT_EQ(Pool->MaxThreads(), 1);
  Gate.Open = true;
  EXPECT_TRUE(PumpUntil([&] { return Delivered == 6 && Pool->ThreadCount() == 1; }));
}

// What the pool's handlers and items use is made before the pool: its end
// still runs them.
TEST(ThreadPoolTest, IdleWorkersEndAndTheNextItemStartsOne) {
  int threadsEnded = 0, allEnded = 0;
  TGate gate;
  gate.Open = true;
  std::atomic<int> delivered{0};
  TWorkerThreadPool pool(true);
  pool.IdleTimeout = 50;
  pool.OnThreadEnded = [&](TObject*) { ++threadsEnded; };
  pool.OnAllThreadsEnded = [&](TObject*) { ++allEnded; };
  pool.AddWorkItem(std::make_shared<TGateItem>(gate, delivered));
  EXPECT_TRUE(PumpUntil([&] { return delivered == 1 && pool.ThreadCount() == 0; }));
  EXPECT_EQ(threadsEnded, 1);
  EXPECT_EQ(allEnded, 1);
  pool.AddWorkItem(std::make_shared<TGateItem>(gate, delivered));
  EXPECT_EQ(pool.ThreadCount(), 1);
  EXPECT_TRUE(PumpUntil([&] { return delivered == 2; }));
}

TEST(ThreadPoolTest, AllWorkDoneOnceWhenTheLastItemDelivers) {
  int done = 0;
  TGate gate;
  std::atomic<int> delivered{0};
  TWorkerThreadPool pool(true);
  pool.OnAllWorkDone = [&](TObject*) { ++done; };
  for (int i = 0; i < 5; ++i) pool.AddWorkItem(std::make_shared<TGateItem>(gate, delivered));
  gate.Open = true;
  EXPECT_TRUE(PumpUntil([&] { return delivered == 5 && pool.PendingCount() == 0 && done > 0; }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(done, 1);
}

// The owner an item delivers to; freed right after its items are cancelled.
struct TOwner {
  std::atomic<int>* Deliveries;
};
class TOwnerItem : public TBasicWorkItem {
 public:
  explicit TOwnerItem(TOwner* Owner) : FOwner(Owner) {
    OwnerKey = Owner;
    DeliverProc = [this] {
      if (!WaitWhileHeld()) ++*FOwner->Deliveries;
    };
  }
  void RunWork() override {}

 private:
  TOwner* FOwner;
};

TEST(ThreadPoolTest, CancelledItemsNeverReachTheirFreedOwners) {
  std::atomic<int> deliveries{0};
  TWorkerThreadPool pool(true);
  for (int round = 0; round < 10000; ++round) {
    auto owner = std::make_unique<TOwner>(TOwner{&deliveries});
    for (int i = 0; i < 3; ++i) pool.AddWorkItem(std::make_shared<TOwnerItem>(owner.get()));
    if (round % 7 == 0) CheckSynchronize();  // let some deliveries through first
    pool.CancelWorkItems(owner.get(), nullptr, nullptr);
    owner.reset();
  }
  EXPECT_TRUE(PumpUntil([&] { return pool.PendingCount() == 0; }, 20000));
  CheckSynchronize();
}

class THangingItem : public TBasicWorkItem {
 public:
  THangingItem(std::atomic<bool>& Release, std::atomic<bool>& Started) : FRelease(Release), FStarted(Started) {}
  void RunWork() override {
    FStarted = true;
    while (!FRelease) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  std::atomic<bool>& FRelease;
  std::atomic<bool>& FStarted;
};

TEST(ThreadPoolTest, ShutdownLeavesAHungWorkerAfterTheKillTimeout) {
  // The flag outlives the test: the abandoned worker reads it until released.
  static std::atomic<bool> release{false}, started{false};
  const Integer before = TWorkerThreadPool::AbandonedCount();
  auto pool = std::make_unique<TWorkerThreadPool>(true);
  pool->AddWorkItem(std::make_shared<THangingItem>(release, started));
  ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
  const auto start = std::chrono::steady_clock::now();
  pool.reset();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 2900);
  EXPECT_LT(ms, 4500);
  EXPECT_EQ(TWorkerThreadPool::AbandonedCount(), before + 1);
  release = true;  // it ends on its own and touches nothing of the pool
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  CheckSynchronize();
}

TEST(CpuLoadTest, LoadFollowsTheIdleShareOfTheInterval) {
  EXPECT_DOUBLE_EQ(CpuLoadBetween(100, 1000, 150, 1100), 50.0);
  EXPECT_DOUBLE_EQ(CpuLoadBetween(100, 1000, 200, 1100), 0.0);
  EXPECT_DOUBLE_EQ(CpuLoadBetween(100, 1000, 100, 1000), 100.0);
  uint64_t idle, kernel, user;
  const long hz = sysconf(_SC_CLK_TCK);
  ASSERT_TRUE(ParseSystemTimes("cpu  10 2 30 400 5 6 7 8 0 0\ncpu0 1 1 1 1\n", idle, kernel, user));
  EXPECT_EQ(idle, uint64_t(405) * 10000000 / uint64_t(hz));
  EXPECT_EQ(kernel, uint64_t(30 + 6 + 7 + 405) * 10000000 / uint64_t(hz));
  EXPECT_EQ(user, uint64_t(10 + 2 + 8) * 10000000 / uint64_t(hz));
  EXPECT_FALSE(ParseSystemTimes("intr 1 2 3\n", idle, kernel, user));
  EXPECT_GE(GetCpuLoad(), 0);
  EXPECT_LE(GetCpuLoad(), 100);
}

// Our load over one second against vmstat's over the same second.
double LoadBesideVmstat(double& Peer) {
  uint64_t i0, k0, u0, i1, k1, u1;
  GetSystemTimes(i0, k0, u0);
  // "vmstat 1 2": the second line covers the last second; id + wa are idle.
  const std::string line = shellfixture::Sh("vmstat -n 1 2 | tail -1");
  GetSystemTimes(i1, k1, u1);
  std::istringstream in(line);
  std::vector<double> f;
  double v;
  while (in >> v) f.push_back(v);
  Peer = f.size() >= 16 ? 100 - f[14] - f[15] : -1;
  return CpuLoadBetween(i0, k0 + u0, i1, k1 + u1);
}

TEST(CpuLoadTest, AgreesWithVmstatIdleAndBusy) {
  if (shellfixture::Sh("command -v vmstat").empty()) GTEST_SKIP() << "vmstat is not installed";
  // Other programs of a shared machine start and stop between the two
  // brackets: a second look settles a first one that such a change spoiled.
  double peer;
  double ours = LoadBesideVmstat(peer);
  ASSERT_GE(peer, 0);
  if (std::abs(ours - peer) > 10) ours = LoadBesideVmstat(peer);
  EXPECT_NEAR(ours, peer, 10);
  std::atomic<bool> stop{false};
  std::vector<std::thread> spin;
  for (int i = 0; i < GetProcessorCount(); ++i)
    spin.emplace_back([&] {
      volatile uint64_t x = 0;
      while (!stop) x = x + 1;
    });
  ours = LoadBesideVmstat(peer);
  if (std::abs(ours - peer) > 10) ours = LoadBesideVmstat(peer);
  stop = true;
  for (auto& t : spin) t.join();
  EXPECT_NEAR(ours, peer, 10);
  // The load is the whole machine's: spinning threads held to some of its
  // processors (taskset) can fill only their share of it.
  cpu_set_t allowed;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const long usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : online;
  ASSERT_GT(online, 0);
  EXPECT_GT(ours, 50.0 * double(std::min(usable, online)) / double(online));
}

}  // namespace threadpool_tests
