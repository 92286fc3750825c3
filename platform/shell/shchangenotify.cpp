// inotify has no recursive mode: a recursive registration watches every
// folder below its root (up to a cap) and adds folders as they appear. Moves
// arrive as two events joined by a cookie and become one rename; a half
// without its partner is a delete or a create. The mount table is watched for
// volumes that come and go.
#include "platform/shell/shchangenotify.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/base/fileutils.h"
#include "platform/shell/private/nsprivate.h"
#include "platform/ui/windows/private/window.h"

namespace {

struct TRegistration {
  HWND Window;
  UINT Msg;
  LONG Events;
  bool Recursive;
  std::string Root;        // "" for a virtual folder (Computer, the desktop's places)
  bool WantsDrives;        // the root is the desktop or Computer
  std::set<int> Watches;
  // Folders below a recursive root left unwatched (the cap, or the
  // system's limit of watches); the first one is reported.
  Integer Unwatched = 0;
};

struct TWatch {
  std::string Path;
  std::set<Cardinal> Owners;
};

// A change on its way to one registration.
struct TDelivery {
  LONG Event;
  std::string Path1, Path2;
  Cardinal Id;
  bool Folders;
};

// A busy folder (a compiler's temporary files, other programs' sockets)
// changes many times a second, and a window that shows the folder reads it
// again for each change: the program then did little else, and keys typed
// waited many seconds. The changes go out at once while their handlers are
// quick; once one of them has taken longer than DeliveryBudget, the next
// ones wait a while (HoldFactor times that one, at least MinHold, at most
// MaxHold), and the changes that came meanwhile in one folder go to a
// registration as one update of that folder. The bound keeps one very slow
// read (a huge folder, a slow disk) from leaving the windows seconds behind
// the files they show. A delivery's cost is the processor time this thread
// spent on it: on a busy machine a quick handler can wait long for the
// processor, and the changes it is sent must not then change their form.
constexpr qint64 DeliveryBudget = 25;  // ms
constexpr qint64 HoldFactor = 4;
constexpr qint64 MinHold = 100;   // ms
constexpr qint64 MaxHold = 1000;  // ms
// Many quick deliveries hold the next ones too once they took this much of
// the last second.
constexpr qint64 BusyBudget = 250;  // ms

struct TNotifier {
  int Fd = -1;
  int MountFd = -1;
  std::unique_ptr<QSocketNotifier> Reader;
  std::unique_ptr<QSocketNotifier> MountReader;
  std::map<Cardinal, TRegistration> Registrations;
  std::map<int, TWatch> Watches;
  std::vector<TGtMount> Mounts;
  Cardinal NextId = 1;

  void Open();
  void AddWatch(Cardinal Id, const std::string& Path, int Depth);
  void RemoveOwner(Cardinal Id);
  void Read();
  void ReadMounts();
  // Folders: the objects are folders (what no longer exists is named as one).
  void Send(LONG Event, const std::string& Path1, const std::string& Path2, const std::set<Cardinal>& To,
            bool Folders);
  // Queues the change for each registration in To.
  void Post(LONG Event, const std::string& Path1, const std::string& Path2, const std::set<Cardinal>& To,
            bool Folders);
  // Sends what is queued, unless a hold runs; Merge folds what came during
  // a hold into folder updates.
  void Drain(bool Merge);
  void MergeHeld();

  std::deque<TDelivery> Queued;
  QElapsedTimer Clock;
  qint64 HoldUntil = 0;
  std::deque<std::pair<qint64, qint64>> Recent;  // the end and the length of the last second's deliveries
  std::unique_ptr<QTimer> Resume;
};

TNotifier& Notifier() {
  static TNotifier n;
  return n;
}

// The PIDL of a path. A name that is gone (deleted, moved away) no longer
// parses: the nearest folder above it that still exists does, and the
// missing names are added to it, the ones between as folders and the last
// as Folder says. A whole tree removed at once reports objects whose
// folders are gone too.
PItemIDList PidlOfPath(const std::string& Path, bool Folder) {
  if (Path.empty()) return nullptr;
  if (PItemIDList p = GtPathToPidl(WideFileName(Path))) return p;
  std::vector<std::string> missing;
  std::string folder = Path;
  PItemIDList base = nullptr;
  while (!base) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return nullptr;
    missing.push_back(folder.substr(slash + 1));
    folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    base = GtPathToPidl(WideFileName(folder));
    if (!base && folder == "/") return nullptr;
  }
  std::vector<PCItemIDList> items;
  GtPidlItems(base, &items);
  std::vector<PItemIDList> made;
  for (size_t i = missing.size(); i-- > 0;) {
    made.push_back(GtMakeItem(ikEntry, i > 0 || Folder ? GT_ITEM_FOLDER : 0, missing[i]));
    items.push_back(made.back());
  }
  PItemIDList joined = GtJoinItems(items);
  for (PItemIDList m : made) CoTaskMemFree(m);
  CoTaskMemFree(base);
  return joined;
}

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

void TNotifier::Open() {
  if (Fd >= 0) return;
  gtui::InitWindowing();
  Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Fd < 0) return;
  Reader = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
  QObject::connect(Reader.get(), &QSocketNotifier::activated, [] { Notifier().Read(); });
  MountFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (MountFd >= 0) {
    Mounts = GtListMounts();
    MountReader = std::make_unique<QSocketNotifier>(MountFd, QSocketNotifier::Exception);
    QObject::connect(MountReader.get(), &QSocketNotifier::activated, [] { Notifier().ReadMounts(); });
  }
}

// Says once per registration that changes below Root are partly unheard.
void ReportUnwatched(TRegistration& R, const std::string& Path, const char* Why) {
  if (R.Unwatched++ > 0) return;
  std::fprintf(stderr, "gimro-tal: change notification: %s at %s; changes there and below are not seen\n", Why,
               Path.c_str());
}

void TNotifier::AddWatch(Cardinal Id, const std::string& Path, int Depth) {
  auto reg = Registrations.find(Id);
  if (reg == Registrations.end() || Fd < 0) return;
  if (reg->second.Recursive && Integer(reg->second.Watches.size()) >= GT_NOTIFY_MAX_RECURSIVE_WATCHES) {
    ReportUnwatched(reg->second, Path, "more folders than one watch may follow");
    return;
  }
  const int wd = inotify_add_watch(Fd, Path.c_str(), kMask);
  if (wd < 0) {
    if (errno == ENOSPC) ReportUnwatched(reg->second, Path, "the system's limit of watched folders is reached");
    return;
  }
  Watches[wd].Path = Path;
  Watches[wd].Owners.insert(Id);
  reg->second.Watches.insert(wd);
  if (!reg->second.Recursive || Depth > 64) return;
  if (DIR* d = opendir(Path.c_str())) {
    std::vector<std::string> subs;
    while (dirent* e = readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
        const std::string sub = gt_shell::JoinPath(Path, e->d_name);
        struct stat st;
        if (lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subs.push_back(sub);
      }
    }
    closedir(d);
    for (const auto& s : subs) AddWatch(Id, s, Depth + 1);
  }
}

void TNotifier::RemoveOwner(Cardinal Id) {
  auto reg = Registrations.find(Id);
  if (reg == Registrations.end()) return;
  for (int wd : reg->second.Watches) {
    auto w = Watches.find(wd);
    if (w == Watches.end()) continue;
    w->second.Owners.erase(Id);
    if (w->second.Owners.empty()) {
      inotify_rm_watch(Fd, wd);
      Watches.erase(w);
    }
  }
  Registrations.erase(reg);
}

void TNotifier::Send(LONG Event, const std::string& Path1, const std::string& Path2, const std::set<Cardinal>& To,
                     bool Folders) {
  for (Cardinal id : To) {
    auto reg = Registrations.find(id);
    if (reg == Registrations.end() || !(reg->second.Events & Event)) continue;
    TGtNotifyPidls pidls;
    pidls.Pidl[0] = PidlOfPath(Path1, Folders);
    pidls.Pidl[1] = PidlOfPath(Path2, Folders);
    const HWND wnd = reg->second.Window;
    const UINT msg = reg->second.Msg;
    SendMessage(wnd, msg, reinterpret_cast<WPARAM>(&pidls), LPARAM(Event));
    CoTaskMemFree(pidls.Pidl[0]);
    CoTaskMemFree(pidls.Pidl[1]);
  }
}

void TNotifier::Post(LONG Event, const std::string& Path1, const std::string& Path2, const std::set<Cardinal>& To,
                     bool Folders) {
  // Only what a registration asked for: a folder update made of changes it
  // never hears of would read its folder again for nothing.
  for (Cardinal id : To) {
    auto reg = Registrations.find(id);
    if (reg != Registrations.end() && (reg->second.Events & Event)) Queued.push_back({Event, Path1, Path2, id, Folders});
  }
}

std::string ParentOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

void TNotifier::MergeHeld() {
  // Changes of items within one folder, per registration that takes
  // folder updates; a registration's own root going, a volume, a rename
  // between folders stay as they are.
  auto Mergeable = [this](const TDelivery& D) {
    const LONG Kinds = SHCNE_CREATE | SHCNE_DELETE | SHCNE_MKDIR | SHCNE_RMDIR | SHCNE_UPDATEITEM | SHCNE_ATTRIBUTES |
                       SHCNE_RENAMEITEM | SHCNE_RENAMEFOLDER;
    if (!(D.Event & Kinds)) return false;
    auto reg = Registrations.find(D.Id);
    if (reg == Registrations.end() || !(reg->second.Events & SHCNE_UPDATEDIR)) return false;
    if (D.Path1 == reg->second.Root) return false;
    return D.Path2.empty() || ParentOf(D.Path2) == ParentOf(D.Path1);
  };
  std::map<std::pair<Cardinal, std::string>, int> Count;
  for (const TDelivery& D : Queued)
    if (Mergeable(D)) ++Count[{D.Id, ParentOf(D.Path1)}];
  std::deque<TDelivery> Merged;
  std::set<std::pair<Cardinal, std::string>> Done;
  for (TDelivery& D : Queued) {
    if (!Mergeable(D) || Count[{D.Id, ParentOf(D.Path1)}] < 2) {
      Merged.push_back(std::move(D));
      continue;
    }
    const std::pair<Cardinal, std::string> Key{D.Id, ParentOf(D.Path1)};
    if (Done.insert(Key).second) Merged.push_back({SHCNE_UPDATEDIR, Key.second, {}, D.Id, true});
  }
  Queued = std::move(Merged);
}

qint64 ThreadProcessorMs() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return qint64(T.tv_sec) * 1000 + T.tv_nsec / 1000000;
}

void TNotifier::Drain(bool Merge) {
  if (!Clock.isValid()) Clock.start();
  if (Clock.elapsed() < HoldUntil) {
    if (!Resume) {
      Resume = std::make_unique<QTimer>();
      Resume->setSingleShot(true);
      QObject::connect(Resume.get(), &QTimer::timeout, [] { Notifier().Drain(true); });
    }
    if (!Resume->isActive()) Resume->start(int(HoldUntil - Clock.elapsed()) + 1);
    return;
  }
  if (Merge) MergeHeld();
  while (!Queued.empty()) {
    TDelivery D = std::move(Queued.front());
    Queued.pop_front();
    const qint64 Start = ThreadProcessorMs();
    Send(D.Event, D.Path1, D.Path2, {D.Id}, D.Folders);
    // A window slow to take one change, or many changes that together took
    // a good part of the last second, hold the next ones; a short burst of
    // quick ones goes out as it came, in a slow build too.
    const qint64 Now = Clock.elapsed(), Spent = ThreadProcessorMs() - Start;
    Recent.push_back({Now, Spent});
    qint64 Busy = 0;
    while (!Recent.empty() && Recent.front().first < Now - 1000) Recent.pop_front();
    for (const auto& R : Recent) Busy += R.second;
    if (Spent <= DeliveryBudget && Busy <= BusyBudget) continue;
    HoldUntil = Now + std::clamp(HoldFactor * Spent, MinHold, MaxHold);
    if (!Queued.empty()) {
      Drain(false);  // arms the timer
      return;
    }
  }
}

void TNotifier::Read() {
  if (Fd < 0) return;
  alignas(inotify_event) char buf[65536];
  struct TPending {
    uint32_t Mask, Cookie;
    std::string Path;
    std::set<Cardinal> Owners;
  };
  std::vector<TPending> events;
  for (;;) {
    const ssize_t n = read(Fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + pos);
      pos += ssize_t(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        for (auto& [id, reg] : Registrations)
          if (!reg.Root.empty()) events.push_back({IN_Q_OVERFLOW, 0, reg.Root, {id}});
        continue;
      }
      auto w = Watches.find(e->wd);
      if (w == Watches.end()) continue;
      const std::string path = e->len ? gt_shell::JoinPath(w->second.Path, e->name) : w->second.Path;
      events.push_back({e->mask, e->cookie, path, w->second.Owners});
      if (e->mask & IN_IGNORED) {
        for (Cardinal id : w->second.Owners) Registrations[id].Watches.erase(e->wd);
        Watches.erase(w);
      }
    }
  }
  std::vector<bool> used(events.size(), false);
  for (size_t i = 0; i < events.size(); ++i) {
    if (used[i]) continue;
    const TPending& e = events[i];
    const bool dir = e.Mask & IN_ISDIR;
    if (e.Mask & IN_Q_OVERFLOW) {
      Post(SHCNE_UPDATEDIR, e.Path, {}, e.Owners, true);
    } else if (e.Mask & IN_MOVED_FROM) {
      size_t j = i + 1;
      while (j < events.size() && !(used[j] == false && (events[j].Mask & IN_MOVED_TO) && events[j].Cookie == e.Cookie)) ++j;
      if (j < events.size()) {
        used[j] = true;
        std::set<Cardinal> to = e.Owners;
        to.insert(events[j].Owners.begin(), events[j].Owners.end());
        Post(dir ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM, e.Path, events[j].Path, to, dir);
      } else {
        Post(dir ? SHCNE_RMDIR : SHCNE_DELETE, e.Path, {}, e.Owners, dir);
      }
    } else if (e.Mask & (IN_MOVED_TO | IN_CREATE)) {
      if (dir)
        for (Cardinal id : e.Owners)
          if (Registrations.count(id) && Registrations[id].Recursive) AddWatch(id, e.Path, 0);
      Post(dir ? SHCNE_MKDIR : SHCNE_CREATE, e.Path, {}, e.Owners, dir);
    } else if (e.Mask & IN_DELETE) {
      Post(dir ? SHCNE_RMDIR : SHCNE_DELETE, e.Path, {}, e.Owners, dir);
    } else if (e.Mask & IN_CLOSE_WRITE) {
      Post(SHCNE_UPDATEITEM, e.Path, {}, e.Owners, false);
    } else if (e.Mask & IN_ATTRIB) {
      Post(SHCNE_ATTRIBUTES, e.Path, {}, e.Owners, false);
    } else if (e.Mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // Only the registration's own root reports itself: its children's
      // removals came already from their parent folder.
      std::set<Cardinal> roots;
      for (Cardinal id : e.Owners)
        if (Registrations.count(id) && Registrations[id].Root == e.Path) roots.insert(id);
      Post(SHCNE_RMDIR, e.Path, {}, roots, true);
    }
  }
  Drain(false);
}

void TNotifier::ReadMounts() {
  // The table is read to its end from the start to arm the next change.
  if (MountFd >= 0) {
    char buf[4096];
    lseek(MountFd, 0, SEEK_SET);
    while (read(MountFd, buf, sizeof buf) > 0) {
    }
  }
  std::vector<TGtMount> now = GtListMounts();
  std::set<Cardinal> to;
  for (auto& [id, reg] : Registrations)
    if (reg.WantsDrives) to.insert(id);
  for (const auto& m : now)
    if (std::none_of(Mounts.begin(), Mounts.end(), [&](const TGtMount& o) { return o.Target == m.Target; }))
      Send(SHCNE_DRIVEADD, m.Target, {}, to, true), Send(SHCNE_MEDIAINSERTED, m.Target, {}, to, true);
  for (const auto& m : Mounts)
    if (std::none_of(now.begin(), now.end(), [&](const TGtMount& o) { return o.Target == m.Target; })) {
      // The volume is gone: its PIDL is made by hand, it parses no more.
      for (Cardinal id : to) {
        auto reg = Registrations.find(id);
        if (reg == Registrations.end()) continue;
        for (LONG ev : {LONG(SHCNE_DRIVEREMOVED), LONG(SHCNE_MEDIAREMOVED)}) {
          if (!(reg->second.Events & ev)) continue;
          TGtNotifyPidls pidls;
          PItemIDList c = GtMakeItem(ikComputer, GT_ITEM_FOLDER, {}), v = GtMakeItem(ikVolume, GT_ITEM_FOLDER, m.Target);
          pidls.Pidl[0] = GtJoinItems({c, v});
          CoTaskMemFree(c);
          CoTaskMemFree(v);
          SendMessage(reg->second.Window, reg->second.Msg, reinterpret_cast<WPARAM>(&pidls), LPARAM(ev));
          CoTaskMemFree(pidls.Pidl[0]);
        }
      }
    }
  Mounts = std::move(now);
}

}  // namespace

Cardinal SHChangeNotifyRegister(HWND Window, Integer Sources, LONG Events, UINT Msg, Integer Count,
                                const SHChangeNotifyEntry* Entries) {
  if (!Window || Count < 1 || !Entries) return 0;
  TNotifier& n = Notifier();
  n.Open();
  if (n.Fd < 0) return 0;
  std::string path;
  TGtItemKind kind;
  if (!gt_shell::ResolvePidl(Entries[0].pidl, path, kind)) return 0;
  const Cardinal id = n.NextId++;
  TRegistration reg{Window, Msg, Events, bool(Entries[0].fRecursive) || (Sources & SHCNRF_RecursiveInterrupt),
                    {},     false, {}};
  const bool desktop = GtItemCount(Entries[0].pidl) == 0;
  reg.WantsDrives = desktop || kind == ikComputer;
  // The desktop watches its own folder; Computer watches no folder, only volumes.
  if (kind != ikComputer && kind != ikNetwork) reg.Root = path;
  if (desktop) reg.Recursive = false;  // everything below the desktop would be every file
  n.Registrations[id] = reg;
  if (!reg.Root.empty()) n.AddWatch(id, reg.Root, 0);
  return id;
}

BOOL SHChangeNotifyDeregister(Cardinal Id) {
  TNotifier& n = Notifier();
  if (!n.Registrations.count(Id)) return false;
  n.RemoveOwner(Id);
  return true;
}

Integer GtNotifyWatchCount() { return Integer(Notifier().Watches.size()); }

Integer GtNotifyUnwatchedFolders(Cardinal Id) {
  auto reg = Notifier().Registrations.find(Id);
  return reg == Notifier().Registrations.end() ? 0 : reg->second.Unwatched;
}

void GtNotifyPoll() {
  TNotifier& n = Notifier();
  n.Read();
  if (n.MountFd >= 0) {
    pollfd p{n.MountFd, POLLPRI, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLPRI)) n.ReadMounts();
  }
}

int GtNotifyDescriptor() { return Notifier().Fd; }
