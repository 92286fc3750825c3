// The change notifier. Deliveries of OnChange go through the worker pool
// with the notifier as their owner key, so a notifier that is disabled or
// destroyed withdraws what it had queued and nothing reaches a freed handler.
#include "browse/shell/nscontrols.h"

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/strutils.h"
#include "platform/shell/shchangenotify.h"

namespace {

// Indexed by TNotificationEvent, so the order here must match the enum. NotificationEventCode
// reads it by position and NotificationEventOf searches it for the reverse mapping; an entry out
// of place would mistranslate both ways.
constexpr LONG kCodes[] = {
    SHCNE_ASSOCCHANGED, SHCNE_ATTRIBUTES,  SHCNE_UPDATEITEM,    SHCNE_CREATE,       SHCNE_DELETE,
    SHCNE_RENAMEITEM,   SHCNE_DRIVEADD,    SHCNE_DRIVEREMOVED,  SHCNE_DRIVEADDGUI,  SHCNE_FREESPACE,
    SHCNE_MEDIAINSERTED, SHCNE_MEDIAREMOVED, SHCNE_MKDIR,        SHCNE_RMDIR,        SHCNE_RENAMEFOLDER,
    SHCNE_UPDATEDIR,    SHCNE_NETSHARE,    SHCNE_NETUNSHARE,    SHCNE_SERVERDISCONNECT, SHCNE_UPDATEIMAGE};
constexpr UINT_PTR kTrailingTimer = 1;

// Builds the mask handed to SHChangeNotifyRegister. The loop runs up to and including neUnknown,
// whose code is SHCNE_ALLEVENTS, so a filter holding that bit subscribes to everything.
LONG EventMask(TNotificationEvents Filter) {
  LONG mask = 0;
  for (int e = 0; e <= neUnknown; ++e)
    if (Filter & NeBit(TNotificationEvent(e))) mask |= NotificationEventCode(TNotificationEvent(e));
  return mask;
}

// The work item that carries one OnChange to the main thread.
class TNsNotifyWorkItem : public TBasicWorkItem {
 public:
  TNsNotifyWorkItem(TObject* Sender, TNotificationEvent Event, const WideString& Path1, const WideString& Path2,
                    const TNsShellNotifierEvent& Handler)
      : FSender(Sender), FEvent(Event), FPath1(Path1), FPath2(Path2), FHandler(Handler) {
    // The owner key is what CancelWorkItems(this, ...) in the notifier matches, so Sender has to
    // be the notifier itself.
    OwnerKey = Sender;
    DeliverProc = [this] {
      if (!WaitWhileHeld() && FHandler) FHandler(FSender, FEvent, FPath1, FPath2);
    };
  }
  // Nothing happens on the worker side; the item exists for its DeliverProc alone.
  void RunWork() override {}

 private:
  TObject* FSender;
  TNotificationEvent FEvent;
  WideString FPath1, FPath2;
  // Held by value: a handler assigned to OnChange later does not affect items already queued.
  TNsShellNotifierEvent FHandler;
};

}  // namespace

LONG NotificationEventCode(TNotificationEvent Event) {
  return Event >= 0 && Event < neUnknown ? kCodes[Event] : LONG(SHCNE_ALLEVENTS);
}

TNotificationEvent NotificationEventOf(LONG Code) {
  // The shell sets the top bit (SHCNE_INTERRUPT) on events caused by a system interrupt, so it is
  // cleared before the search. For example 0x80000002 becomes 0x2, SHCNE_CREATE, found at index 3.
  // A code that combines several events matches no entry and gives neUnknown.
  const LONG c = Code & 0x7FFFFFFF;
  for (int e = 0; e < neUnknown; ++e)
    if (kCodes[e] == c) return TNotificationEvent(e);
  return neUnknown;
}

// ---- the directory list ----------------------------------------------------------------

TNsShellChangeNotifierList::TNsShellChangeNotifierList(TNsShellChangeNotifier* Notifier)
    : TNsPathList(TPlain{}), FNotifier(Notifier) {
  OnPathAdded = [this](const WideString&, Integer Index) { PathAdded(Index); };
  OnPathRemoving = [this](const WideString&, Integer Index) { PathRemoving(Index); };
}

TNsShellChangeNotifierList::~TNsShellChangeNotifierList() {
  // Every registration goes, made while active or not.
  for (Integer i = 0; i < Count(); ++i) PathRemoving(i);
  // Unhooked before the base class is torn down, so that it cannot call back into a list that is
  // already half destroyed.
  OnPathAdded = nullptr;
  OnPathRemoving = nullptr;
}

// The object slot of each entry stores the registration id as a plain number cast to a pointer. It
// must never be dereferenced; 0 means the path is not registered.
Cardinal TNsShellChangeNotifierList::IdOf(Integer Index) const {
  return Cardinal(reinterpret_cast<uintptr_t>(Objects(Index)));
}

void TNsShellChangeNotifierList::PathAdded(Integer Index) {
  // While disabled the id stays 0, and RegisterAll picks the path up on activation.
  if (!FNotifier->Enabled()) return;
  const Cardinal id = FNotifier->RegisterPath(Strings(Index));
  SetObjects(Index, reinterpret_cast<TObject*>(uintptr_t(id)));
  // Comes last because deleting entry 0 shifts the others, and Index would then point at the wrong
  // entry.
  DropCatchAll(1);
}

void TNsShellChangeNotifierList::PathRemoving(Integer Index) {
  const Cardinal id = IdOf(Index);
  if (id) SHChangeNotifyDeregister(id);
  // Clearing the slot makes a second call for the same entry harmless, and lets RegisterAll
  // register it again.
  SetObjects(Index, nullptr);
}

// Removes the empty catch-all path at the front once the list holds more than N entries. PathAdded
// passes 1, so the catch-all goes only when a real path stands beside it; WatchPidl passes 0, so
// it goes even when alone.
void TNsShellChangeNotifierList::DropCatchAll(Integer N) {
  if (Count() > N && Strings(0).empty()) Delete(0);
}

void TNsShellChangeNotifierList::RegisterAll() {
  // Entries with an id are skipped, since PathAdded may have registered them before activation. An
  // entry whose registration failed still has 0 and is tried again.
  for (Integer i = 0; i < Count(); ++i)
    if (IdOf(i) == 0) SetObjects(i, reinterpret_cast<TObject*>(uintptr_t(FNotifier->RegisterPath(Strings(i)))));
  FActive = true;
}

void TNsShellChangeNotifierList::DeregisterAll() {
  // Registrations made before activation are released too.
  FActive = false;
  for (Integer i = 0; i < Count(); ++i) PathRemoving(i);
}

void TNsShellChangeNotifierList::Reregister() {
  if (!FActive) return;
  DeregisterAll();
  RegisterAll();
}

void TNsShellChangeNotifierList::Clear() {
  if (FActive) {
    // An active list is cleared through the notifier, which also withdraws queued deliveries and,
    // through Activate, may put the catch-all back.
    FNotifier->Reset();
    return;
  }
  for (Integer i = 0; i < Count(); ++i) PathRemoving(i);
  TNsPathList::Clear();
}

// ---- the notifier --------------------------------------------------------------------------

TNsShellChangeNotifier::TNsShellChangeNotifier(TComponent* AOwner)
    : TNsBaseComponent(AOwner), FList(std::make_unique<TNsShellChangeNotifierList>(this)) {
  FHandle = AllocateHWnd([this](TMessage& M) { WndProc(M); });
}

TNsShellChangeNotifier::~TNsShellChangeNotifier() {
  // Disabling comes first: it releases the registrations and withdraws queued deliveries while the
  // window and the list still exist. SetEnabled returns early for a notifier that is already
  // disabled, so the cancel and the timer stop are repeated below.
  SetEnabled(false);
  if (IsMainThread()) CheckSynchronize();
  GlobalWorkerPool()->CancelWorkItems(this, nullptr, nullptr);
  KillTimer(FHandle, kTrailingTimer);
  CoTaskMemFree(FLastPidl1);
  CoTaskMemFree(FLastPidl2);
  DeallocateHWnd(FHandle);
  FList.reset();
  CoTaskMemFree(FWatchedPidl);
  for (TFolderWatch& f : FFolders) CoTaskMemFree(f.Pidl);
}

void TNsShellChangeNotifier::SetDirectories(TStrings* Value) {
  FList->BeginUpdate();
  FList->Assign(Value);
  FList->EndUpdate();
}

void TNsShellChangeNotifier::SetEnabled(bool Value) {
  if (Value == TNsBaseComponent::GetEnabled()) return;
  // The flag has to be stored before Activate runs, because Activate and PathAdded both test
  // Enabled().
  TNsBaseComponent::SetEnabled(Value);
  if (Value)
    Activate();
  else
    Deactivate();
}

void TNsShellChangeNotifier::SetRecursive(bool Value) {
  if (Value == FRecursive) return;
  FRecursive = Value;
  // The shell takes the recursive flag at registration, so the paths must be registered anew. An
  // inactive list is left alone and reads the new value when it is activated.
  FList->Reregister();
}

void TNsShellChangeNotifier::SetEventFilter(TNotificationEvents Value) {
  if (Value == FEventFilter) return;
  FEventFilter = Value;
  FList->Reregister();
}

void TNsShellChangeNotifier::Loaded() {
  TNsBaseComponent::Loaded();
  // Enabling during loading stops at the csLoading test in Activate; this call makes up for it.
  Activate();
}

// Returns 0 when the path yields no item identifier list. SHCNRF_NewDelivery is not requested, so
// the message carries a pointer to the two identifier lists in WParam and the event in LParam,
// which is how WndProc reads them.
Cardinal TNsShellChangeNotifier::RegisterPath(const WideString& Path) {
  TPidlGuard p(PathToPidl(nullptr, Path));
  if (!p.P) return 0;
  SHChangeNotifyEntry entry{p.P, FRecursive};
  return SHChangeNotifyRegister(FHandle, SHCNRF_InterruptLevel | SHCNRF_ShellLevel | (FRecursive ? SHCNRF_RecursiveInterrupt : 0),
                                EventMask(FEventFilter), ShellNotifyMessage, 1, &entry);
}

void TNsShellChangeNotifier::Activate() {
  if (!Enabled() || ComponentState().Contains(csLoading) || ComponentState().Contains(csDesigning)) return;
  if (FList->Count() > 0 || OnChangePidl || FWatchedPidl) {
    FList->RegisterAll();
  } else {
    // Set before the catch-all is added, because Add leads to PathAdded and RegisterPath, which
    // reads it. It stays true for paths added afterwards.
    FRecursive = true;
    FList->RegisterAll();
    FList->Add(WideString());  // the catch-all: everything below Computer
  }
  if (FWatchedPidl) {
    SHChangeNotifyEntry entry{FWatchedPidl, FRecursive};
    FWatchedId = SHChangeNotifyRegister(FHandle, SHCNRF_InterruptLevel | SHCNRF_ShellLevel, EventMask(FEventFilter),
                                        ShellNotifyMessage, 1, &entry);
  }
  for (TFolderWatch& f : FFolders)
    if (!f.Id) f.Id = RegisterFolder(f.Pidl);
}

Cardinal TNsShellChangeNotifier::RegisterFolder(PCItemIDList Pidl) {
  SHChangeNotifyEntry entry{Pidl, false};
  return SHChangeNotifyRegister(FHandle, SHCNRF_InterruptLevel | SHCNRF_ShellLevel, EventMask(FEventFilter),
                                ShellNotifyMessage, 1, &entry);
}

// Ignores null, items without a path, and folders already watched here or through WatchPidl. The
// list keeps its own copy of Pidl. If the notifier is not ready, Id stays 0 and Activate registers
// the folder later.
void TNsShellChangeNotifier::WatchFolder(PCItemIDList Pidl) {
  if (!Pidl || PidlToPath(Pidl).empty()) return;
  auto same = [&](PCItemIDList Other) { return Other && DesktopFolder()->CompareIDs(0, Pidl, Other) == 0; };
  if (same(FWatchedPidl)) return;
  for (const TFolderWatch& f : FFolders)
    if (same(f.Pidl)) return;
  TFolderWatch f{CopyPidl(Pidl), 0};
  if (Enabled() && !ComponentState().Contains(csLoading) && !ComponentState().Contains(csDesigning))
    f.Id = RegisterFolder(f.Pidl);
  FFolders.push_back(f);
}

void TNsShellChangeNotifier::UnwatchFolder(PCItemIDList Pidl) {
  if (!Pidl) return;
  for (auto it = FFolders.begin(); it != FFolders.end(); ++it) {
    if (DesktopFolder()->CompareIDs(0, Pidl, it->Pidl) != 0) continue;
    if (it->Id) SHChangeNotifyDeregister(it->Id);
    CoTaskMemFree(it->Pidl);
    FFolders.erase(it);
    // Leaving at once is needed because erase invalidates the iterator, and enough because
    // WatchFolder admits no duplicates.
    return;
  }
}

// Drops the registrations but keeps the paths, FWatchedPidl and the folder copies, so Activate can
// restore them. A repeat still held back is discarded, not delivered.
void TNsShellChangeNotifier::Deactivate() {
  if (FWatchedId) SHChangeNotifyDeregister(FWatchedId);
  FWatchedId = 0;
  for (TFolderWatch& f : FFolders) {
    if (f.Id) SHChangeNotifyDeregister(f.Id);
    f.Id = 0;
  }
  FList->DeregisterAll();
  // What was queued for the handler goes with the registrations.
  GlobalWorkerPool()->CancelWorkItems(this, nullptr, nullptr);
  KillTimer(FHandle, kTrailingTimer);
  FSuppressed = false;
}

void TNsShellChangeNotifier::Reset() {
  Deactivate();
  // The qualified call bypasses the list's own Clear, which is what leads here while the list is
  // active.
  FList->TNsPathList::Clear();
  Activate();
}

void TNsShellChangeNotifier::WatchPidl(PCItemIDList Pidl) {
  if (FWatchedId) SHChangeNotifyDeregister(FWatchedId);
  FWatchedId = 0;
  FList->DropCatchAll(0);
  CoTaskMemFree(FWatchedPidl);
  FWatchedPidl = CopyPidl(Pidl);
  if (FWatchedPidl) Activate();
}

void TNsShellChangeNotifier::DoChange(TObject* Sender, TNotificationEvent Event, const WideString& Path1,
                                      const WideString& Path2) {
  if (OnChange) GlobalWorkerPool()->AddWorkItem(std::make_shared<TNsNotifyWorkItem>(Sender, Event, Path1, Path2, OnChange));
}

// OnChange is queued with text paths, whereas OnChangePidl runs directly, inside this call, with
// the caller's identifiers. The event is then remembered as the one later repeats are compared
// with.
void TNsShellChangeNotifier::Deliver(LONG Code, PCItemIDList Pidl1, PCItemIDList Pidl2) {
  const TNotificationEvent kind = NotificationEventOf(Code);
  if (OnChange) {
    WideString p1, p2;
    if (kind == neImageListChange) {
      p1 = IntToStr(int64_t(reinterpret_cast<uintptr_t>(Pidl2)));
    } else if (kind != neAssociationChange) {
      p1 = PidlToPath(Pidl1);
      p2 = PidlToPath(Pidl2);
    }
    DoChange(this, kind, p1, p2);
  }
  if (OnChangePidl) OnChangePidl(this, kind, Pidl1, Pidl2);
  FLastCode = Code;
  CoTaskMemFree(FLastPidl1);
  CoTaskMemFree(FLastPidl2);
  // Copies, because the caller keeps ownership of its identifiers.
  FLastPidl1 = CopyPidl(Pidl1);
  FLastPidl2 = CopyPidl(Pidl2);
  // Taken after the handlers have run, so time spent in OnChangePidl does not shorten the window.
  FLastTick = Now();
}

void TNsShellChangeNotifier::FlushSuppressed(bool Force) {
  if (!FSuppressed || (!Force && Now() - FLastTick < RepeatWindow)) return;
  FSuppressed = false;
  KillTimer(FHandle, kTrailingTimer);
  // The repeats carried the same identifiers as the last delivery: one more
  // of it tells the owner that the item changed again since.
  PItemIDList p1 = CopyPidl(FLastPidl1), p2 = CopyPidl(FLastPidl2);
  // Deliver frees FLastPidl1 and FLastPidl2 before copying its arguments, so it is given separate
  // copies; passing the members themselves would make it read freed memory.
  Deliver(FLastCode, p1, p2);
  CoTaskMemFree(p1);
  CoTaskMemFree(p2);
}

void TNsShellChangeNotifier::WndProc(TMessage& Message) {
  if (Message.Msg == WM_TIMER && Message.WParam == kTrailingTimer) {
    FlushSuppressed(false);
    return;
  }
  if (!Enabled() || Message.Msg != ShellNotifyMessage) {
    Message.Result = DefWindowProc(FHandle, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  // A held repeat whose window has ended goes out ahead of this message, even if its timer message
  // has not been handled yet.
  FlushSuppressed(false);
  const LONG code = LONG(Message.LParam & 0x7FFFFFFF);
  const TNotificationEvent kind = NotificationEventOf(code);
  if (!(FEventFilter & NeBit(kind))) return;
  const auto* pidls = reinterpret_cast<const TGtNotifyPidls*>(Message.WParam);
  PCItemIDList p1 = pidls ? pidls->Pidl[0] : nullptr, p2 = pidls ? pidls->Pidl[1] : nullptr;
  auto same = [](PCItemIDList a, PCItemIDList b) {
    return (!a && !b) || (a && b && DesktopFolder()->CompareIDs(0, a, b) == 0);
  };
  // A repeat of the last delivery (both identifiers) within the window is
  // held back; the window's end delivers it once more.
  if (code == FLastCode && PidlItemCount(p1) > 0 && same(p1, FLastPidl1) && same(p2, FLastPidl2) &&
      Now() - FLastTick < RepeatWindow) {
    // The timer runs for the rest of the window plus one: 30 ticks after the last delivery it is
    // set to RepeatWindow - 29, so the window has passed when it fires. Further repeats only find
    // FSuppressed set, so any number of them ends in one extra delivery.
    if (!FSuppressed) SetTimer(FHandle, kTrailingTimer, RepeatWindow - (Now() - FLastTick) + 1, nullptr);
    FSuppressed = true;
    Message.Result = 0;
    return;
  }
  // Something else happened: a held repeat goes first, so that no change is lost.
  FlushSuppressed(true);
  Deliver(code, p1, p2);
  Message.Result = 0;
}
