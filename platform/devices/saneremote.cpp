// SANE in a helper process: the messages between the two ends, the helper's
// loop, and the caller's side that stands in for SANE's functions.
#include "platform/devices/private/saneremote.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/dynlib.h"

extern char** environ;

namespace {

// Set in the environment of a start of this program that is to be the SANE
// helper: the number of its end of the socket.
constexpr char kSaneHelperVariable[] = "GT_SANE_HELPER_FD";

enum TSaneOp : uint32_t {
  saneGetDevices = 1,
  saneOpen,
  saneClose,
  saneDescriptor,
  saneControl,
  saneParameters,
  saneStart,
  saneRead,
  saneCancel
};

// No message is larger than this: a longer length is a broken stream.
constexpr uint32_t kSaneMaxMessage = 64u << 20;
// One read hands over at most this much, whatever the caller asked.
constexpr SANE_Int kSaneMaxRead = 1 << 20;
// The helper's SANE start (loading and starting every configured backend).
constexpr int kSaneHelloTimeoutMs = 60000;
constexpr uint32_t kSaneAbsent = UINT32_MAX;

// A message: its fields in this machine's byte order (both ends are the
// same program), read back with every length checked against what is left.
class TSaneMsg {
 public:
  std::vector<uint8_t> B;

  void AddU32(uint32_t V) { AddRaw(&V, sizeof V); }
  void AddI32(int32_t V) { AddRaw(&V, sizeof V); }
  void AddU64(uint64_t V) { AddRaw(&V, sizeof V); }
  void AddRaw(const void* P, size_t N) {
    const auto* p = static_cast<const uint8_t*>(P);
    B.insert(B.end(), p, p + N);
  }
  void AddBytes(const void* P, size_t N) {
    AddU32(uint32_t(N));
    AddRaw(P, N);
  }
  // SANE's texts may be null; that is kept apart from an empty text.
  void AddText(const char* S) {
    if (!S) return AddU32(kSaneAbsent);
    AddBytes(S, strlen(S));
  }

  bool Bad() const { return FBad; }
  uint32_t GetU32() { return Get<uint32_t>(); }
  int32_t GetI32() { return Get<int32_t>(); }
  uint64_t GetU64() { return Get<uint64_t>(); }
  bool GetRaw(void* P, size_t N) {
    if (FBad || B.size() - FAt < N) {
      FBad = true;
      memset(P, 0, N);
      return false;
    }
    memcpy(P, B.data() + FAt, N);
    FAt += N;
    return true;
  }
  // Bytes of at most Max; nullptr (and the message bad) past its end.
  const uint8_t* GetBytes(uint32_t& N, uint32_t Max) {
    N = GetU32();
    if (FBad || N > Max || B.size() - FAt < N) {
      FBad = true;
      N = 0;
      return nullptr;
    }
    const uint8_t* p = B.data() + FAt;
    FAt += N;
    return p;
  }
  // False for a null text.
  bool GetText(std::string& S) {
    S.clear();
    const uint32_t n = GetU32();
    if (FBad || n == kSaneAbsent) return false;
    if (n > B.size() - FAt) {
      FBad = true;
      return false;
    }
    S.assign(reinterpret_cast<const char*>(B.data() + FAt), n);
    FAt += n;
    return true;
  }

 private:
  template <class T>
  T Get() {
    T v{};
    GetRaw(&v, sizeof v);
    return v;
  }
  size_t FAt = 0;
  bool FBad = false;
};

int64_t SaneNowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool SaneSendAll(int Fd, const void* P, size_t N) {
  const auto* p = static_cast<const uint8_t*>(P);
  while (N) {
    const ssize_t k = send(Fd, p, N, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    N -= size_t(k);
  }
  return true;
}

// Reads N bytes by the deadline (a negative one: no limit).
bool SaneReceiveAll(int Fd, void* P, size_t N, int64_t Deadline) {
  auto* p = static_cast<uint8_t*>(P);
  while (N) {
    if (Deadline >= 0) {
      const int64_t left = Deadline - SaneNowMs();
      if (left <= 0) return false;
      pollfd w{Fd, POLLIN, 0};
      const int r = poll(&w, 1, int(std::min<int64_t>(left, 1 << 30)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
    }
    const ssize_t k = recv(Fd, p, N, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    N -= size_t(k);
  }
  return true;
}

bool SaneSend(int Fd, const TSaneMsg& M) {
  const uint32_t n = uint32_t(M.B.size());
  return SaneSendAll(Fd, &n, sizeof n) && SaneSendAll(Fd, M.B.data(), n);
}

bool SaneReceive(int Fd, TSaneMsg& M, int TimeoutMs) {
  const int64_t deadline = TimeoutMs < 0 ? -1 : SaneNowMs() + TimeoutMs;
  uint32_t n = 0;
  if (!SaneReceiveAll(Fd, &n, sizeof n, deadline) || n > kSaneMaxMessage) return false;
  M.B.resize(n);
  return SaneReceiveAll(Fd, M.B.data(), n, deadline);
}

// ---- The helper ----

struct TSaneLibrary : GtDynTable {
  decltype(&sane_init) init;
  decltype(&sane_get_devices) get_devices;
  decltype(&sane_open) open;
  decltype(&sane_close) close;
  decltype(&sane_get_option_descriptor) get_option_descriptor;
  decltype(&sane_control_option) control_option;
  decltype(&sane_get_parameters) get_parameters;
  decltype(&sane_start) start;
  decltype(&sane_read) read;
  decltype(&sane_cancel) cancel;
  TSaneLibrary() {
    Open({"libsane.so.1"});
    Bind(init, "sane_init");
    Bind(get_devices, "sane_get_devices");
    Bind(open, "sane_open");
    Bind(close, "sane_close");
    Bind(get_option_descriptor, "sane_get_option_descriptor");
    Bind(control_option, "sane_control_option");
    Bind(get_parameters, "sane_get_parameters");
    Bind(start, "sane_start");
    Bind(read, "sane_read");
    Bind(cancel, "sane_cancel");
  }
};

void PutDescriptor(TSaneMsg& Out, const SANE_Option_Descriptor* D) {
  Out.AddU32(D ? 1 : 0);
  if (!D) return;
  Out.AddText(D->name);
  Out.AddText(D->title);
  Out.AddText(D->desc);
  Out.AddI32(D->type);
  Out.AddI32(D->unit);
  Out.AddI32(D->size);
  Out.AddI32(D->cap);
  int32_t kind = D->constraint_type;
  if ((kind == SANE_CONSTRAINT_STRING_LIST && !D->constraint.string_list) ||
      (kind == SANE_CONSTRAINT_WORD_LIST && (!D->constraint.word_list || D->constraint.word_list[0] < 0)) ||
      (kind == SANE_CONSTRAINT_RANGE && !D->constraint.range))
    kind = SANE_CONSTRAINT_NONE;
  Out.AddI32(kind);
  if (kind == SANE_CONSTRAINT_STRING_LIST) {
    uint32_t n = 0;
    while (D->constraint.string_list[n]) ++n;
    Out.AddU32(n);
    for (uint32_t i = 0; i < n; ++i) Out.AddText(D->constraint.string_list[i]);
  } else if (kind == SANE_CONSTRAINT_WORD_LIST) {
    Out.AddBytes(D->constraint.word_list + 1, size_t(D->constraint.word_list[0]) * sizeof(SANE_Word));
  } else if (kind == SANE_CONSTRAINT_RANGE) {
    Out.AddRaw(D->constraint.range, sizeof(SANE_Range));
  }
}

// The helper's life: SANE is started, then each request is answered in
// turn until the caller's end closes. It ends with _exit: whatever a backend
// left of its threads and locks must not stop the helper from ending.
[[noreturn]] void SaneHelperMain(int Fd) {
  signal(SIGPIPE, SIG_IGN);
  TSaneLibrary lib;
  SANE_Int version = 0;
  const bool ok = lib.Ok() && lib.init(&version, nullptr) == SANE_STATUS_GOOD;
  TSaneMsg hello;
  hello.AddU32(ok ? 1 : 0);
  if (!SaneSend(Fd, hello) || !ok) _exit(0);
  std::vector<uint8_t> value, data;
  for (;;) {
    TSaneMsg in, out;
    if (!SaneReceive(Fd, in, -1)) _exit(0);
    const uint32_t op = in.GetU32();
    const auto handle = [&] { return reinterpret_cast<SANE_Handle>(uintptr_t(in.GetU64())); };
    switch (op) {
      case saneGetDevices: {
        const SANE_Bool localOnly = SANE_Bool(in.GetI32());
        const SANE_Device** list = nullptr;
        const SANE_Status st = lib.get_devices(&list, localOnly);
        out.AddI32(st);
        uint32_t n = 0;
        if (st == SANE_STATUS_GOOD && list)
          while (list[n]) ++n;
        out.AddU32(n);
        for (uint32_t i = 0; i < n; ++i) {
          out.AddText(list[i]->name);
          out.AddText(list[i]->vendor);
          out.AddText(list[i]->model);
          out.AddText(list[i]->type);
        }
        break;
      }
      case saneOpen: {
        std::string name;
        in.GetText(name);
        SANE_Handle h = nullptr;
        const SANE_Status st = in.Bad() ? SANE_STATUS_INVAL : lib.open(name.c_str(), &h);
        out.AddI32(st);
        out.AddU64(st == SANE_STATUS_GOOD ? uint64_t(uintptr_t(h)) : 0);
        break;
      }
      case saneClose: lib.close(handle()); break;
      case saneCancel: lib.cancel(handle()); break;
      case saneDescriptor: {
        SANE_Handle h = handle();
        PutDescriptor(out, lib.get_option_descriptor(h, in.GetI32()));
        break;
      }
      case saneControl: {
        SANE_Handle h = handle();
        const SANE_Int opt = in.GetI32();
        const auto action = SANE_Action(in.GetI32());
        uint32_t n = 0;
        const uint8_t* v = in.GetBytes(n, kSaneMaxMessage);
        // A value buffer of the option's size, as the caller's was; a word
        // more, zeroed, so a text the backend leaves unterminated still ends.
        value.assign(n + sizeof(SANE_Word), 0);
        if (v) memcpy(value.data(), v, n);
        SANE_Int info = 0;
        const SANE_Status st =
            in.Bad() ? SANE_STATUS_INVAL : lib.control_option(h, opt, action, n ? value.data() : nullptr, &info);
        out.AddI32(st);
        out.AddI32(info);
        out.AddBytes(value.data(), n);
        break;
      }
      case saneParameters: {
        SANE_Parameters p{};
        out.AddI32(lib.get_parameters(handle(), &p));
        out.AddRaw(&p, sizeof p);
        break;
      }
      case saneStart: out.AddI32(lib.start(handle())); break;
      case saneRead: {
        SANE_Handle h = handle();
        const SANE_Int max = std::clamp<SANE_Int>(in.GetI32(), 0, kSaneMaxRead);
        data.resize(size_t(max));
        SANE_Int got = 0;
        const SANE_Status st = lib.read(h, data.data(), max, &got);
        got = std::clamp<SANE_Int>(got, 0, max);
        out.AddI32(st);
        out.AddBytes(data.data(), st == SANE_STATUS_GOOD ? size_t(got) : 0);
        break;
      }
      default: _exit(0);
    }
    if (in.Bad() || !SaneSend(Fd, out)) _exit(0);
  }
}

// A start of this program as the helper never reaches main: it is taken
// over while the program's statics are made, before anything else runs.
[[maybe_unused]] const bool kSaneHelperStarted = [] {
  const char* v = std::getenv(kSaneHelperVariable);
  if (!v) return false;
  const int fd = std::atoi(v);
  unsetenv(kSaneHelperVariable);
  SaneHelperMain(fd);
}();

// ---- The caller's side ----

// An option's description as the helper gave it, with the storage its
// pointers point into.
struct TSaneDescriptor {
  SANE_Option_Descriptor D{};
  std::string Name, Title, Desc;
  std::vector<std::string> Strings;
  std::vector<SANE_String_Const> StringList;
  std::vector<SANE_Word> Words;
  SANE_Range Range{};
};

struct TSaneHandle {
  uint64_t Remote = 0;
  int Generation = 0;
  // The options as last described; a reload of the options (which the
  // backend reports after setting one) makes them stale. Descriptions
  // replaced are kept until the device closes, so that a pointer a caller
  // still holds stays good, as SANE's own stay good while the device is open.
  std::map<int, TSaneDescriptor*> Current;
  std::vector<std::unique_ptr<TSaneDescriptor>> All;
};

class TSaneClient {
 public:
  static TSaneClient& Get() {
    static TSaneClient* c = new TSaneClient;  // lives as long as the process
    return *c;
  }

  // Starts the helper if none runs. False when it cannot start or SANE
  // cannot be opened in it (then that is remembered).
  bool Ensure() {
    if (FFd >= 0) return true;
    if (FUnavailable) return false;
    if (Spawn()) return FStarted = true;
    // A helper that never started will not start later; one that ended
    // (killed, crashed) is started again at the next listing or opening.
    if (!FStarted) FUnavailable = true;
    return false;
  }

  // Whether SANE could be opened: the first call starts the helper.
  bool Available() {
    std::lock_guard<std::mutex> hold(FLock);
    return FStarted || Ensure();
  }

  SANE_Status GetDevices(const SANE_Device*** List, SANE_Bool LocalOnly) {
    std::lock_guard<std::mutex> hold(FLock);
    *List = nullptr;
    if (!Ensure()) return SANE_STATUS_IO_ERROR;
    TSaneMsg req, rep;
    req.AddU32(saneGetDevices);
    req.AddI32(LocalOnly);
    if (!Call(req, rep, -1)) return SANE_STATUS_IO_ERROR;
    const auto st = SANE_Status(rep.GetI32());
    const uint32_t n = rep.GetU32();
    std::vector<std::string> texts;
    std::vector<bool> present;
    for (uint32_t i = 0; i < n && !rep.Bad(); ++i)
      for (int k = 0; k < 4; ++k) {
        texts.emplace_back();
        present.push_back(rep.GetText(texts.back()));
      }
    if (rep.Bad()) return Broken();
    FDeviceTexts = std::move(texts);
    FDevices.assign(n, SANE_Device{});
    FDeviceList.clear();
    auto text = [&](size_t I) { return present[I] ? FDeviceTexts[I].c_str() : nullptr; };
    for (uint32_t i = 0; i < n; ++i) {
      FDevices[i] = SANE_Device{text(i * 4), text(i * 4 + 1), text(i * 4 + 2), text(i * 4 + 3)};
      FDeviceList.push_back(&FDevices[i]);
    }
    FDeviceList.push_back(nullptr);
    *List = FDeviceList.data();
    return st;
  }

  SANE_Status Open(SANE_String_Const Name, SANE_Handle* H) {
    std::lock_guard<std::mutex> hold(FLock);
    *H = nullptr;
    if (!Ensure()) return SANE_STATUS_IO_ERROR;
    TSaneMsg req, rep;
    req.AddU32(saneOpen);
    req.AddText(Name ? Name : "");
    if (!Call(req, rep, -1)) return SANE_STATUS_IO_ERROR;
    const auto st = SANE_Status(rep.GetI32());
    const uint64_t remote = rep.GetU64();
    if (rep.Bad()) return Broken();
    if (st == SANE_STATUS_GOOD) {
      auto* h = new TSaneHandle;
      h->Remote = remote;
      h->Generation = FGeneration;
      *H = h;
      ++FOpenDevices;
    }
    return st;
  }

  // Ends the helper while no device is open in it: a listing that found no
  // device leaves it nothing to serve. The next listing starts a new one.
  void EndIfIdle() {
    std::lock_guard<std::mutex> hold(FLock);
    if (FOpenDevices == 0 && FFd >= 0) Kill();
  }

  void Close(SANE_Handle H) {
    auto* h = static_cast<TSaneHandle*>(H);
    if (!h) return;
    {
      std::lock_guard<std::mutex> hold(FLock);
      if (Live(h)) {
        --FOpenDevices;
        TSaneMsg req = Request(saneClose, h), rep;
        Call(req, rep, FStopTimeoutMs);
      }
    }
    delete h;
  }

  void Cancel(SANE_Handle H) {
    std::lock_guard<std::mutex> hold(FLock);
    auto* h = static_cast<TSaneHandle*>(H);
    if (!Live(h)) return;
    TSaneMsg req = Request(saneCancel, h), rep;
    Call(req, rep, FStopTimeoutMs);
  }

  const SANE_Option_Descriptor* Descriptor(SANE_Handle H, SANE_Int Option) {
    std::lock_guard<std::mutex> hold(FLock);
    return DescriptorLocked(static_cast<TSaneHandle*>(H), Option);
  }

  SANE_Status Control(SANE_Handle H, SANE_Int Option, SANE_Action Action, void* Value, SANE_Int* Info) {
    std::lock_guard<std::mutex> hold(FLock);
    auto* h = static_cast<TSaneHandle*>(H);
    if (Info) *Info = 0;
    if (!Live(h)) return SANE_STATUS_IO_ERROR;
    // The value has the option's size, as SANE's callers allocate it.
    size_t n = 0;
    if (Value && Action != SANE_ACTION_SET_AUTO) {
      const SANE_Option_Descriptor* d = DescriptorLocked(h, Option);
      if (!d) return Live(h) ? SANE_STATUS_INVAL : SANE_STATUS_IO_ERROR;
      n = d->size > 0 ? size_t(d->size) : 0;
    }
    TSaneMsg req = Request(saneControl, h), rep;
    req.AddI32(Option);
    req.AddI32(Action);
    req.AddBytes(Value, n);
    if (!Call(req, rep, -1)) return SANE_STATUS_IO_ERROR;
    const auto st = SANE_Status(rep.GetI32());
    const SANE_Int info = rep.GetI32();
    uint32_t got = 0;
    const uint8_t* v = rep.GetBytes(got, uint32_t(n));
    if (rep.Bad() || got != n) return Broken();
    if (n) memcpy(Value, v, n);
    if (info & SANE_INFO_RELOAD_OPTIONS) h->Current.clear();
    if (Info) *Info = info;
    return st;
  }

  SANE_Status Parameters(SANE_Handle H, SANE_Parameters* P) {
    std::lock_guard<std::mutex> hold(FLock);
    auto* h = static_cast<TSaneHandle*>(H);
    if (!Live(h)) return SANE_STATUS_IO_ERROR;
    TSaneMsg req = Request(saneParameters, h), rep;
    if (!Call(req, rep, -1)) return SANE_STATUS_IO_ERROR;
    const auto st = SANE_Status(rep.GetI32());
    SANE_Parameters p{};
    rep.GetRaw(&p, sizeof p);
    if (rep.Bad()) return Broken();
    if (P) *P = p;
    return st;
  }

  SANE_Status Start(SANE_Handle H) {
    std::lock_guard<std::mutex> hold(FLock);
    auto* h = static_cast<TSaneHandle*>(H);
    if (!Live(h)) return SANE_STATUS_IO_ERROR;
    TSaneMsg req = Request(saneStart, h), rep;
    if (!Call(req, rep, FDataTimeoutMs)) return SANE_STATUS_IO_ERROR;
    const auto st = SANE_Status(rep.GetI32());
    return rep.Bad() ? Broken() : st;
  }

  SANE_Status Read(SANE_Handle H, SANE_Byte* Data, SANE_Int Max, SANE_Int* Length) {
    std::lock_guard<std::mutex> hold(FLock);
    auto* h = static_cast<TSaneHandle*>(H);
    if (Length) *Length = 0;
    if (!Live(h)) return SANE_STATUS_IO_ERROR;
    Max = std::clamp<SANE_Int>(Max, 0, kSaneMaxRead);
    TSaneMsg req = Request(saneRead, h), rep;
    req.AddI32(Max);
    if (!Call(req, rep, FDataTimeoutMs)) return SANE_STATUS_IO_ERROR;
    const auto st = SANE_Status(rep.GetI32());
    uint32_t got = 0;
    const uint8_t* v = rep.GetBytes(got, uint32_t(Max));
    if (rep.Bad()) return Broken();
    if (got) memcpy(Data, v, got);
    if (Length) *Length = SANE_Int(got);
    return st;
  }

  pid_t Pid() {
    std::lock_guard<std::mutex> hold(FLock);
    return FPid;
  }
  void SetStopTimeout(int Ms) {
    std::lock_guard<std::mutex> hold(FLock);
    FStopTimeoutMs = Ms;
  }
  void SetDataTimeout(int Ms) {
    std::lock_guard<std::mutex> hold(FLock);
    FDataTimeoutMs = Ms;
  }

 private:
  TSaneClient() = default;

  // The helper is this program started again, with its end of a socket and
  // the variable that makes it the helper. (A copy made by fork alone would
  // start faster, but another thread may hold a lock, the loader's among
  // them, that the copy then waits on for ever.)
  bool Spawn() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    // Copying to another number clears close-on-exec for the helper's end.
    const int target = sv[1] == 3 ? 4 : 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], target);
    std::string variable = std::string(kSaneHelperVariable) + "=" + std::to_string(target);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
      if (strncmp(*e, kSaneHelperVariable, sizeof kSaneHelperVariable - 1) != 0) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    char name[] = "gt-sane-helper";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (rc != 0) {
      ::close(sv[0]);
      return false;
    }
    return Started(sv[0], pid);
  }

  // The helper says first whether SANE opened in it.
  bool Started(int Fd, pid_t Pid) {
    FFd = Fd;
    FPid = Pid;
    FOwner = getpid();
    static const bool endsWithUs = [] { return std::atexit(KillAtExit) == 0; }();
    (void)endsWithUs;
    TSaneMsg hello;
    if (!SaneReceive(FFd, hello, kSaneHelloTimeoutMs) || hello.GetU32() != 1 || hello.Bad()) {
      Kill();
      return false;
    }
    return true;
  }

  // The program's end does not wait for the helper, whatever state its
  // backend is in. (A copy of the program made by fork that ends through
  // exit leaves the helper alone: it is not the copy's.)
  static void KillAtExit() {
    TSaneClient& c = Get();
    if (c.FPid > 0 && c.FOwner == getpid()) kill(c.FPid, SIGKILL);
  }

  // Ends the helper (a stopped one too); its handles are no longer live.
  void Kill() {
    if (FFd >= 0) ::close(FFd);
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      while (waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    FFd = -1;
    FPid = 0;
    FOpenDevices = 0;
    ++FGeneration;
  }

  SANE_Status Broken() {
    Kill();
    return SANE_STATUS_IO_ERROR;
  }

  // A request about an open device.
  static TSaneMsg Request(TSaneOp Op, const TSaneHandle* H) {
    TSaneMsg m;
    m.AddU32(Op);
    m.AddU64(H->Remote);
    return m;
  }

  bool Live(const TSaneHandle* H) const { return H && FFd >= 0 && H->Generation == FGeneration; }

  // A request and its answer; a helper that does not answer in time, breaks
  // the stream or has gone is killed.
  bool Call(const TSaneMsg& Req, TSaneMsg& Rep, int TimeoutMs) {
    if (FFd < 0) return false;
    if (SaneSend(FFd, Req) && SaneReceive(FFd, Rep, TimeoutMs)) return true;
    Kill();
    return false;
  }

  const SANE_Option_Descriptor* DescriptorLocked(TSaneHandle* H, SANE_Int Option) {
    if (!Live(H)) return nullptr;
    if (auto it = H->Current.find(Option); it != H->Current.end()) return it->second ? &it->second->D : nullptr;
    TSaneMsg req = Request(saneDescriptor, H), rep;
    req.AddI32(Option);
    if (!Call(req, rep, -1)) return nullptr;
    if (!rep.GetU32()) {
      if (rep.Bad()) Broken();
      else H->Current[Option] = nullptr;
      return nullptr;
    }
    auto d = std::make_unique<TSaneDescriptor>();
    const bool name = rep.GetText(d->Name), title = rep.GetText(d->Title), desc = rep.GetText(d->Desc);
    d->D.name = name ? d->Name.c_str() : nullptr;
    d->D.title = title ? d->Title.c_str() : nullptr;
    d->D.desc = desc ? d->Desc.c_str() : nullptr;
    d->D.type = SANE_Value_Type(rep.GetI32());
    d->D.unit = SANE_Unit(rep.GetI32());
    d->D.size = rep.GetI32();
    d->D.cap = rep.GetI32();
    d->D.constraint_type = SANE_Constraint_Type(rep.GetI32());
    if (d->D.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
      const uint32_t n = rep.GetU32();
      for (uint32_t i = 0; i < n && !rep.Bad(); ++i) {
        d->Strings.emplace_back();
        rep.GetText(d->Strings.back());
      }
      for (const std::string& s : d->Strings) d->StringList.push_back(s.c_str());
      d->StringList.push_back(nullptr);
      d->D.constraint.string_list = d->StringList.data();
    } else if (d->D.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      uint32_t n = 0;
      const uint8_t* w = rep.GetBytes(n, kSaneMaxMessage);
      d->Words.assign(1 + n / sizeof(SANE_Word), 0);
      d->Words[0] = SANE_Word(n / sizeof(SANE_Word));
      if (w) memcpy(d->Words.data() + 1, w, size_t(d->Words[0]) * sizeof(SANE_Word));
      d->D.constraint.word_list = d->Words.data();
    } else if (d->D.constraint_type == SANE_CONSTRAINT_RANGE) {
      rep.GetRaw(&d->Range, sizeof d->Range);
      d->D.constraint.range = &d->Range;
    } else {
      d->D.constraint_type = SANE_CONSTRAINT_NONE;
    }
    if (rep.Bad()) {
      Broken();
      return nullptr;
    }
    TSaneDescriptor* p = d.get();
    H->All.push_back(std::move(d));
    H->Current[Option] = p;
    return &p->D;
  }

  std::mutex FLock;
  int FFd = -1;
  pid_t FPid = 0, FOwner = 0;
  int FGeneration = 0;
  // Devices open in the live helper.
  int FOpenDevices = 0;
  bool FUnavailable = false, FStarted = false;
  int FStopTimeoutMs = 10000;
  // A scan's start and reads wait as long as the device takes (a lamp
  // warming up, a feeder waiting for paper) unless a test bounds them.
  int FDataTimeoutMs = -1;
  std::vector<std::string> FDeviceTexts;
  std::vector<SANE_Device> FDevices;
  std::vector<const SANE_Device*> FDeviceList;
};

const GtSaneApi kSaneRemoteApi = {
    [](const SANE_Device*** L, SANE_Bool Local) { return TSaneClient::Get().GetDevices(L, Local); },
    [](SANE_String_Const N, SANE_Handle* H) { return TSaneClient::Get().Open(N, H); },
    [](SANE_Handle H) { TSaneClient::Get().Close(H); },
    [](SANE_Handle H, SANE_Int O) { return TSaneClient::Get().Descriptor(H, O); },
    [](SANE_Handle H, SANE_Int O, SANE_Action A, void* V, SANE_Int* I) {
      return TSaneClient::Get().Control(H, O, A, V, I);
    },
    [](SANE_Handle H, SANE_Parameters* P) { return TSaneClient::Get().Parameters(H, P); },
    [](SANE_Handle H) { return TSaneClient::Get().Start(H); },
    [](SANE_Handle H, SANE_Byte* D, SANE_Int M, SANE_Int* L) { return TSaneClient::Get().Read(H, D, M, L); },
    [](SANE_Handle H) { TSaneClient::Get().Cancel(H); },
};

}  // namespace

const GtSaneApi* GtSaneRemote() { return TSaneClient::Get().Available() ? &kSaneRemoteApi : nullptr; }

void GtSaneEndIdleHelper() { TSaneClient::Get().EndIfIdle(); }

pid_t GtSaneHelperPid() { return TSaneClient::Get().Pid(); }
void GtSaneSetStopTimeout(int Ms) { TSaneClient::Get().SetStopTimeout(Ms); }
void GtSaneSetDataTimeout(int Ms) { TSaneClient::Get().SetDataTimeout(Ms); }
