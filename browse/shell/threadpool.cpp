// The worker pool. One lock (ListLock) guards the thread list and every
// worker's current item; a worker takes an item from the queue and publishes
// it as current inside that lock, so a cancel pass, which takes it too, finds
// every item either queued or running. The pool's state lives in a core that
// the workers share, so a worker left running by a shutdown never reaches
// freed memory.
#include "browse/shell/threadpool.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/base/sysinfo.h"

struct TPoolCore : std::enable_shared_from_this<TPoolCore> {
  TWorkerThreadPool* Pool;  // nullptr once the pool object is gone (main thread only)
  TCriticalSection ListLock;
  std::vector<TWorkerThread*> Threads;
  TWorkItemsQueue Queue;
  TEvent WorkEvent{false, false};
  std::atomic<Integer> PendingCount{0};
  std::atomic<bool> Cancelling{false};
  std::atomic<Cardinal> IdleTimeout{60000};
  std::atomic<bool> TakeNewestFirst{false};
  Cardinal LastGrowTick = 0;
  Integer MaxThreads = 0;
  Integer MinThreads = 1;
  Integer CpuLimit = 80;
  std::function<Cardinal()> TickSource;
  std::function<Integer()> LoadSource;

  // Under the list lock: the main thread replaces TickSource on every added
  // item while idle workers read the clock.
  Cardinal Tick() {
    std::lock_guard<TCriticalSection> g(ListLock);
    return TickSource ? TickSource() : GetTickCount();
  }
  // Adds a worker when items wait: at once below MinThreads, else at most
  // one per 200 ms and only while the load is below CpuLimit. Any thread.
  void Grow();
};

namespace {
std::atomic<Integer> gAbandoned{0};
}

// ---- items ------------------------------------------------------------------

bool TBasicWorkItem::WaitWhileHeld() {
  while (Held && !Cancelled) Sleep(100);
  return Cancelled;
}

void TBasicWorkItem::SetOnDelivered(const TWorkItemEvent& Event) {
  OnDelivered = Event;
  if (Event)
    DeliverProc = [this] { DoDelivered(); };
  else
    DeliverProc = nullptr;
}

void TBasicWorkItem::DoDelivered() {
  // A cancelled item delivers nothing: its requester may be gone.
  if (!WaitWhileHeld() && OnDelivered) OnDelivered(this);
}

// ---- queue --------------------------------------------------------------------

void TWorkItemsQueue::Push(const IWorkItemPtr& Item) {
  std::lock_guard<std::mutex> g(FLock);
  FItems.push_back(Item);
}

bool TWorkItemsQueue::PopFirst(IWorkItemPtr& Item) {
  std::lock_guard<std::mutex> g(FLock);
  if (FItems.empty()) {
    Item.reset();
    return false;
  }
  Item = std::move(FItems.front());
  FItems.pop_front();
  return true;
}

bool TWorkItemsQueue::PopLast(IWorkItemPtr& Item) {
  std::lock_guard<std::mutex> g(FLock);
  if (FItems.empty()) {
    Item.reset();
    return false;
  }
  Item = std::move(FItems.back());
  FItems.pop_back();
  return true;
}

namespace {
bool Matches(const IWorkItem* Item, const void* OwnerKey, const void* GroupKey, TWorkItemClass ItemClass) {
  return (!OwnerKey || Item->GetOwnerKey() == OwnerKey) && (!GroupKey || Item->GetGroupKey() == GroupKey) &&
         (!ItemClass || ItemClass(Item));
}
}  // namespace

Integer TWorkItemsQueue::RemoveMatching(const void* OwnerKey, const void* GroupKey, TWorkItemClass ItemClass) {
  std::vector<IWorkItemPtr> removed;  // released after the lock
  {
    std::lock_guard<std::mutex> g(FLock);
    for (size_t i = FItems.size(); i-- > 0;) {
      if (Matches(FItems[i].get(), OwnerKey, GroupKey, ItemClass)) {
        removed.push_back(std::move(FItems[i]));
        FItems.erase(FItems.begin() + std::ptrdiff_t(i));
      }
    }
  }
  return Integer(removed.size());
}

Integer TWorkItemsQueue::Clear() {
  std::deque<IWorkItemPtr> removed;
  {
    std::lock_guard<std::mutex> g(FLock);
    removed.swap(FItems);
  }
  return Integer(removed.size());
}

Integer TWorkItemsQueue::Count() const {
  std::lock_guard<std::mutex> g(FLock);
  return Integer(FItems.size());
}

// ---- workers ------------------------------------------------------------------

TWorkerThread::TWorkerThread(std::shared_ptr<TPoolCore> Core, bool InitCom)
    : TThread(true), FCore(std::move(Core)), FInitCom(InitCom) {
  SetFreeOnTerminate(true);
}

void TWorkerThread::StopAndCancel() {
  Terminate();
  CancelCurrent(nullptr, nullptr, nullptr);
}

bool TWorkerThread::CancelCurrent(const void* OwnerKey, const void* GroupKey, TWorkItemClass ItemClass) {
  std::lock_guard<TCriticalSection> g(FCore->ListLock);
  if (FCurrentItem && Matches(FCurrentItem.get(), OwnerKey, GroupKey, ItemClass)) {
    FCurrentItem->Cancel();
    return true;
  }
  return false;
}

IWorkItemPtr TWorkerThread::GetNextWorkItem() {
  const Cardinal start = FCore->Tick();
  for (;;) {
    if (Terminated()) return nullptr;
    {
      std::lock_guard<TCriticalSection> g(FCore->ListLock);
      IWorkItemPtr item;
      if (FCore->TakeNewestFirst ? FCore->Queue.PopLast(item) : FCore->Queue.PopFirst(item)) {
        FCurrentItem = item;
        return item;
      }
    }
    const Cardinal now = FCore->Tick();
    if (now < start || now - start > FCore->IdleTimeout) {
      Terminate();  // idle for too long: this worker ends
      return nullptr;
    }
    const TWaitResult r = FCore->WorkEvent.WaitFor(500);
    if (r == wrAbandoned || r == wrError) return nullptr;
  }
}

void TWorkerThread::Execute() {
  // The pool shares its core with the worker; the pool object itself is
  // reached only on the main thread, through calls that check it is alive.
  std::shared_ptr<TPoolCore> core = FCore;
  while (!Terminated()) {
    IWorkItemPtr item = GetNextWorkItem();
    if (!item) break;
    core->Grow();
    bool failed = false;
    try {
      item->RunWork();
      if (TThreadMethod deliver = item->GetDeliverProc(); deliver && !FAbandoned) Synchronize(deliver);
    } catch (...) {
      failed = true;
    }
    {
      std::lock_guard<TCriticalSection> g(core->ListLock);
      FCurrentItem.reset();
    }
    item.reset();
    if (--core->PendingCount == 0 && !FAbandoned) Synchronize([core] {
        if (core->Pool) core->Pool->DoAllWorkDone();
      });
    if (failed) break;  // an escaping exception ends this worker
  }
}

void TWorkerThread::DoTerminate() {
  FDone = true;
  if (FAbandoned) return;
  std::shared_ptr<TPoolCore> core = FCore;
  TWorkerThread* self = this;
  Synchronize([core, self] {
    if (core->Pool && !self->FAbandoned) core->Pool->ThreadEnded(self);
  });
}

// ---- the pool --------------------------------------------------------------------

TWorkerThreadPool::TWorkerThreadPool(bool InitCom) : FCore(std::make_shared<TPoolCore>()) {
  FCore->Pool = this;
  FCore->MaxThreads = GetProcessorCount() * 3 + 2;
  (void)InitCom;  // no apartments to set up on this platform
}

TWorkerThreadPool::~TWorkerThreadPool() {
  StopAll(true);
  FCore->Pool = nullptr;
}

Integer TWorkerThreadPool::MaxThreads() const {
  std::lock_guard<TCriticalSection> g(FCore->ListLock);
  return FCore->MaxThreads;
}

Integer TWorkerThreadPool::ThreadCount() const {
  std::lock_guard<TCriticalSection> g(FCore->ListLock);
  return Integer(FCore->Threads.size());
}

Integer TWorkerThreadPool::PendingCount() const { return FCore->PendingCount; }
Integer TWorkerThreadPool::QueueCount() const { return FCore->Queue.Count(); }
Integer TWorkerThreadPool::AbandonedCount() { return gAbandoned; }

void TWorkerThreadPool::AddWorkItem(const IWorkItemPtr& Item) {
  if (!Item || FCore->Cancelling) return;  // dropped: never runs, never delivers
  ++FCore->PendingCount;
  FCore->Queue.Push(Item);
  FCore->WorkEvent.SetEvent();
  Grow();
}

void TWorkerThreadPool::Grow() {
  {
    std::lock_guard<TCriticalSection> g(FCore->ListLock);
    FCore->IdleTimeout = IdleTimeout;
    FCore->TakeNewestFirst = TakeNewestFirst;
    FCore->MinThreads = MinThreads;
    FCore->CpuLimit = CpuLimit;
    FCore->TickSource = TickSource;
    FCore->LoadSource = LoadSource;
  }
  FCore->Grow();
}

void TPoolCore::Grow() {
  std::lock_guard<TCriticalSection> g(ListLock);
  const Integer count = Integer(Threads.size());
  if (count >= MaxThreads) return;
  const Cardinal now = Tick();
  // The tick is stamped whether or not a worker is made.
  if (!(now - LastGrowTick >= 200 || count < MinThreads)) return;
  if (Queue.Count() == 0) return;
  bool create = count < MinThreads;
  if (!create) create = (LoadSource ? LoadSource() : GetCpuLoad()) < CpuLimit;
  LastGrowTick = now;
  if (!create) return;
  auto* t = new TWorkerThread(shared_from_this(), true);
  Threads.push_back(t);
  t->Start();
}

Integer TWorkerThreadPool::CancelWorkItems(const void* OwnerKey, const void* GroupKey, TWorkItemClass ItemClass) {
  if (FCore->PendingCount == 0) return 0;
  FCore->Cancelling = true;
  Integer removed = 0, cancelled = 0;
  try {
    removed = (OwnerKey || GroupKey || ItemClass) ? FCore->Queue.RemoveMatching(OwnerKey, GroupKey, ItemClass)
                                                  : FCore->Queue.Clear();
    if (removed > 0 && (FCore->PendingCount -= removed) == 0) DoAllWorkDone();
    std::lock_guard<TCriticalSection> g(FCore->ListLock);
    for (size_t i = FCore->Threads.size(); i-- > 0;)
      if (FCore->Threads[i]->CancelCurrent(OwnerKey, GroupKey, ItemClass)) ++cancelled;
  } catch (...) {
    FCore->Cancelling = false;
    throw;
  }
  FCore->Cancelling = false;
  return removed + cancelled;
}

void TWorkerThreadPool::SetMaxThreads(Integer N) {
  std::lock_guard<TCriticalSection> g(FCore->ListLock);
  if (N == FCore->MaxThreads) return;
  FCore->MaxThreads = N;
  Integer running = 0;
  for (TWorkerThread* t : FCore->Threads) {
    if (t->Terminated()) continue;
    if (running < N)
      ++running;
    else
      t->Terminate();  // ends after its current item
  }
  FCore->WorkEvent.SetEvent();
}

void TWorkerThreadPool::ThreadEnded(TWorkerThread* Thread) {
  if (OnThreadEnded) OnThreadEnded(Thread);
  bool empty;
  {
    std::lock_guard<TCriticalSection> g(FCore->ListLock);
    auto& v = FCore->Threads;
    v.erase(std::remove(v.begin(), v.end(), Thread), v.end());
    empty = v.empty();
  }
  if (FCore->Queue.Count() > 0) Grow();
  if (empty && ThreadCount() == 0 && OnAllThreadsEnded) OnAllThreadsEnded(this);
}

void TWorkerThreadPool::DoAllWorkDone() {
  if (OnAllWorkDone) OnAllWorkDone(this);
}

void TWorkerThreadPool::StopAll(bool Wait) {
  FCore->Cancelling = true;
  {
    std::lock_guard<TCriticalSection> g(FCore->ListLock);
    for (size_t i = FCore->Threads.size(); i-- > 0;) FCore->Threads[i]->StopAndCancel();
  }
  FCore->Queue.Clear();
  FCore->Cancelling = false;
  for (int i = 0; i < 64; ++i) FCore->WorkEvent.SetEvent();
  if (Wait) {
    // Each worker gets KillTimeout ms to leave the list; the main thread runs
    // the queued calls meanwhile, among them the workers' own end reports.
    for (;;) {
      TWorkerThread* first = nullptr;
      {
        std::lock_guard<TCriticalSection> g(FCore->ListLock);
        if (FCore->Threads.empty()) break;
        first = FCore->Threads.front();
      }
      const uint64_t start = GetTickCount64();
      bool gone = false;
      while (GetTickCount64() - start < KillTimeout) {
        if (IsMainThread()) CheckSynchronize();
        {
          std::lock_guard<TCriticalSection> g(FCore->ListLock);
          gone = std::find(FCore->Threads.begin(), FCore->Threads.end(), first) == FCore->Threads.end();
        }
        if (gone) break;
        FCore->WorkEvent.SetEvent();
        Sleep(5);
      }
      if (gone) continue;
      // A worker that hangs is left to itself: killing it could leave a lock
      // held for ever, and freeing it would pull its memory from under it.
      std::lock_guard<TCriticalSection> g(FCore->ListLock);
      auto& v = FCore->Threads;
      if (std::find(v.begin(), v.end(), first) != v.end()) {
        first->FAbandoned = true;
        v.erase(std::remove(v.begin(), v.end(), first), v.end());
        if (gAbandoned++ == 0)
          std::fprintf(stderr, "worker pool: a worker did not end within %u ms and is left running\n",
                       unsigned(KillTimeout));
      }
    }
  }
  if (IsMainThread()) CheckSynchronize();
  if (FCore->PendingCount.exchange(0) != 0) DoAllWorkDone();
}

// ---- processor load ------------------------------------------------------------------

double CpuLoadBetween(uint64_t Idle0, uint64_t Total0, uint64_t Idle1, uint64_t Total1) {
  if (Total1 <= Total0) return 100;
  const double idle = double(Idle1 >= Idle0 ? Idle1 - Idle0 : 0);
  return 100.0 - 100.0 * idle / double(Total1 - Total0);
}

Integer GetCpuLoad() {
  static std::mutex lock;
  static uint64_t lastTick = 0, prevIdle = 0, prevTotal = 0;
  static bool sampled = false;
  static double load = 0;
  std::lock_guard<std::mutex> g(lock);
  const uint64_t now = GetTickCount64();
  if (!sampled || now - lastTick > 200) {
    uint64_t idle, kernel, user;
    if (GetSystemTimes(idle, kernel, user)) {
      // The first sample measures from boot: an average, never a guess of 100.
      load = CpuLoadBetween(prevIdle, prevTotal, idle, kernel + user);
      prevIdle = idle;
      prevTotal = kernel + user;
    } else {
      load = -1;
    }
    lastTick = now;
    sampled = true;
  }
  const int64_t r = Round(load);
  return r < 0 ? 0 : Integer(r);
}
