// One process-wide pool of worker threads for the shell suite's slow work
// (icons, thumbnails, folder sizes, change notifications). Items run on a
// worker and deliver on the main thread through TThread::Synchronize; a
// control withdraws its items by owner key when it goes away.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/classes.h"
#include "platform/base/threads.h"

class IWorkItem;
using IWorkItemPtr = std::shared_ptr<IWorkItem>;
// "Inherits from the class": a test on the object behind the interface.
using TWorkItemClass = bool (*)(const IWorkItem* Item);
template <class T>
bool WorkItemClassOf(const IWorkItem* Item);

class IWorkItem {
 public:
  virtual ~IWorkItem() = default;
  // The delivery run on the main thread after RunWork; empty for none.
  virtual TThreadMethod GetDeliverProc() = 0;
  virtual const void* GetOwnerKey() const = 0;
  virtual const void* GetGroupKey() const = 0;
  virtual void RunWork() = 0;
  virtual void Cancel() = 0;
  virtual void SetHeld(bool Value) = 0;
};

template <class T>
bool WorkItemClassOf(const IWorkItem* Item) {
  return dynamic_cast<const T*>(Item) != nullptr;
}

class TBasicWorkItem;
using TWorkItemEvent = std::function<void(TBasicWorkItem* Sender)>;

class TBasicWorkItem : public IWorkItem {
 public:
  TBasicWorkItem() = default;
  TThreadMethod GetDeliverProc() override { return DeliverProc; }
  const void* GetOwnerKey() const override { return OwnerKey; }
  const void* GetGroupKey() const override { return GroupKey; }
  void Cancel() override { Cancelled = true; }
  void SetHeld(bool Value) override { Held = Value; }
  // Sleeps 100 ms at a time while held and not cancelled; answers Cancelled.
  // Every delivery asks it first and does nothing but release its result
  // when it answers true.
  bool WaitWhileHeld();
  // With an event, the delivery becomes DoDelivered; without, none.
  void SetOnDelivered(const TWorkItemEvent& Event);

  std::atomic<bool> Held{false};
  std::atomic<bool> Cancelled{false};
  TThreadMethod DeliverProc;
  TWorkItemEvent OnDelivered;
  const void* OwnerKey = nullptr;
  const void* GroupKey = nullptr;

 protected:
  void DoDelivered();
};

// The queue: each operation holds the queue's lock for its whole run.
class TWorkItemsQueue : public TObject {
 public:
  void Push(const IWorkItemPtr& Item);
  bool PopFirst(IWorkItemPtr& Item);
  bool PopLast(IWorkItemPtr& Item);
  // Deletes, newest first, the items whose keys and class match (nullptr
  // matches anything); answers how many.
  Integer RemoveMatching(const void* OwnerKey, const void* GroupKey, TWorkItemClass ItemClass);
  Integer Clear();
  Integer Count() const;

 private:
  mutable std::mutex FLock;
  std::deque<IWorkItemPtr> FItems;
};

class TWorkerThreadPool;
struct TPoolCore;

// A worker: takes items until it is terminated or idle for IdleTimeout.
class TWorkerThread : public TThread {
 public:
  TWorkerThread(std::shared_ptr<TPoolCore> Core, bool InitCom);
  // Terminate, then cancel the current item.
  void StopAndCancel();
  bool Done() const { return FDone; }

 protected:
  void Execute() override;
  void DoTerminate() override;

 private:
  friend class TWorkerThreadPool;
  friend struct TPoolCore;
  bool CancelCurrent(const void* OwnerKey, const void* GroupKey, TWorkItemClass ItemClass);
  IWorkItemPtr GetNextWorkItem();
  std::shared_ptr<TPoolCore> FCore;
  IWorkItemPtr FCurrentItem;  // guarded by the pool's ListLock
  std::atomic<bool> FDone{false};
  // Left running after a shutdown that it did not answer: nothing of the
  // pool is touched by it or for it again.
  std::atomic<bool> FAbandoned{false};
  bool FInitCom;
};

class TWorkerThreadPool : public TObject {
 public:
  explicit TWorkerThreadPool(bool InitCom);
  // Shuts the pool down: StopAll(true).
  ~TWorkerThreadPool() override;

  // Queues an item (any thread); dropped while a cancel pass runs.
  void AddWorkItem(const IWorkItemPtr& Item);
  // Removes matching queued items and cancels matching running ones
  // (nullptr matches anything); answers how many.
  Integer CancelWorkItems(const void* OwnerKey, const void* GroupKey, TWorkItemClass ItemClass);
  void SetMaxThreads(Integer N);
  // Stops every worker; with Wait, gives each KillTimeout ms to end and then
  // leaves it running on its own (never killed, never freed by the pool).
  void StopAll(bool Wait);

  Integer MaxThreads() const;
  Integer ThreadCount() const;
  Integer PendingCount() const;
  Integer QueueCount() const;
  // Workers left running by a shutdown they did not answer.
  static Integer AbandonedCount();

  Integer MinThreads = 1;
  bool TakeNewestFirst = false;
  Cardinal IdleTimeout = 60000;
  Cardinal KillTimeout = 3000;
  Integer CpuLimit = 80;
  TNotifyEvent OnAllWorkDone;
  TNotifyEvent OnThreadEnded;  // Sender: the thread
  TNotifyEvent OnAllThreadsEnded;
  // Sources of the tick count and the processor load (tests inject them).
  std::function<Cardinal()> TickSource;
  std::function<Integer()> LoadSource;

 private:
  friend class TWorkerThread;
  friend struct TPoolCore;
  void Grow();
  void ThreadEnded(TWorkerThread* Thread);
  void DoAllWorkDone();
  std::shared_ptr<TPoolCore> FCore;
};

// The processor load in percent, sampled at most every 200 ms.
Integer GetCpuLoad();
// The load between two samples of GetSystemTimes: 100 - 100 * idle / total.
double CpuLoadBetween(uint64_t Idle0, uint64_t Total0, uint64_t Idle1, uint64_t Total1);
