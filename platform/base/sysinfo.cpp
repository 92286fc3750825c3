/*
 * Answers questions about the machine from procfs, cgroup files, CPUID, libc and the environment,
 * and runs the process-wide random generator. The generator's whole state is one atomic seed,
 * which each draw advances through a single function; the other queries keep no changing state, so
 * they measure afresh on every call. Memory and processor times are split in two: a thin function
 * supplies the real paths or text, and a second one does the work on whatever it is given.
 */
#include "platform/base/sysinfo.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// ---------------------------------------------------------------------------
// Random numbers

namespace {
// Until Randomize or SetRandSeed runs, the seed starts at 0, so every run of the program draws the
// same sequence.
std::atomic<uint32_t> gRandSeed{0};

uint32_t NextSeed() {
  uint32_t old = gRandSeed.load(std::memory_order_relaxed), next;
  // A failed exchange reloads old, so next is computed again from the seed another thread stored;
  // two threads thus never take the same step. Unsigned arithmetic supplies the mod 2^32. Relaxed
  // order is enough because the seed guards no other data.
  do next = old * 134775813u + 1u;
  while (!gRandSeed.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}
}  // namespace

Integer Random(Integer Range) {
  uint64_t seed = NextSeed();
  // The 64-bit product cannot overflow, and its high word scales the seed to the range. From seed
  // 1 the next seed is 134775814, and Random(100) gives 13477581400 >> 32 = 3.
  return static_cast<Integer>(static_cast<uint32_t>((seed * static_cast<uint32_t>(Range)) >> 32));
}

// The largest seed is 2^32 - 1, so the result stays below 1.
double Random() { return NextSeed() / 4294967296.0; }

void Randomize() {
  timespec mono{}, real{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_REALTIME, &real);
  // The fast-moving nanoseconds of both clocks are mixed with the seconds, so that runs started
  // within the same second still get different seeds.
  gRandSeed = static_cast<uint32_t>(real.tv_sec) * 1000003u ^ static_cast<uint32_t>(real.tv_nsec) ^
              static_cast<uint32_t>(mono.tv_nsec) * 2654435761u;
}

Cardinal RandSeed() { return gRandSeed; }
void SetRandSeed(Cardinal Seed) { gRandSeed = Seed; }

// ---------------------------------------------------------------------------
// Memory

namespace {

// A number of bytes in a cgroup file; false for "max", a missing file or junk.
bool ReadCgroupBytes(const std::string& File, uint64_t& Value) {
  std::ifstream f(File);
  std::string text;
  if (!f || !(f >> text) || text.empty() || text == "max") return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps the number to a huge value, hence the separate test
  // for it.
  if (*end != '\0' || text[0] == '-') return false;
  Value = v;
  return true;
}

}  // namespace

// Takes the machine's figures from meminfo, then lowers them by each cgroup limit from the
// process's own group up to the root. With 16 GiB total, 8 available, a limit of 4 and 1 in use,
// the total becomes 4, the available part 3 and the load 100 - 75 = 25. Status is written only on
// success.
bool ReadMemoryStatus(const std::string& ProcRoot, const std::string& CgroupRoot, TMemoryStatusEx& Status) {
  uint64_t total = 0, avail = 0, memFree = 0, buffers = 0, cached = 0;
  bool haveAvail = false;
  {
    std::ifstream f(ProcRoot + "/meminfo");
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream ls(line);
      std::string key;
      unsigned long long kb = 0;
      if (!(ls >> key >> kb)) continue;
      uint64_t bytes = static_cast<uint64_t>(kb) * 1024u;
      if (key == "MemTotal:") total = bytes;
      else if (key == "MemAvailable:") avail = bytes, haveAvail = true;
      else if (key == "MemFree:") memFree = bytes;
      else if (key == "Buffers:") buffers = bytes;
      else if (key == "Cached:") cached = bytes;
    }
  }
  // Kernels without MemAvailable get an estimate: free memory plus what the caches could give
  // back.
  if (!haveAvail) avail = memFree + buffers + cached;
  if (total != 0) avail = std::min(avail, total);

  // The unified hierarchy's line is "0::/path"; every level of the path may
  // hold a limit, and the smallest one wins.
  std::string path;
  {
    std::ifstream f(ProcRoot + "/self/cgroup");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  // A path with ".." would climb out of CgroupRoot, so such a process gets the machine's figures
  // alone.
  if (!path.empty() && path[0] == '/' && path.find("..") == std::string::npos) {
    // For "/a/b" this visits "/a/b", "/a" and "/", then stops.
    while (true) {
      std::string dir = CgroupRoot + (path == "/" ? std::string() : path);
      uint64_t limit = 0;
      if (ReadCgroupBytes(dir + "/memory.max", limit)) {
        total = total == 0 ? limit : std::min(total, limit);
        uint64_t current = 0;
        // Usage can exceed a limit that was lowered later; the min keeps the unsigned subtraction
        // from wrapping.
        uint64_t left = ReadCgroupBytes(dir + "/memory.current", current) ? limit - std::min(current, limit) : limit;
        // When meminfo gave no figure at all, the first limit's remainder is taken as it is, since
        // a min with 0 would stick at 0.
        avail = haveAvail || avail != 0 ? std::min(avail, left) : left;
        haveAvail = true;
      }
      if (path == "/") break;
      size_t slash = path.rfind('/');
      path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
  }
  if (total == 0) return false;
  avail = std::min(avail, total);
  Status.ullTotalPhys = total;
  Status.ullAvailPhys = avail;
  // avail is at most total here, so the load stays within 0..100. The division rounds the free
  // share down and the load up: 3 of 7 free gives 100 - 42 = 58.
  Status.dwMemoryLoad = static_cast<Cardinal>(100 - avail * 100 / total);
  return true;
}

bool GlobalMemoryStatusEx(TMemoryStatusEx& Status) { return ReadMemoryStatus("/proc", "/sys/fs/cgroup", Status); }

// ---------------------------------------------------------------------------
// Processors

Integer GetProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask honours restrictions such as taskset. The call fails when the kernel's mask
  // is larger than cpu_set_t; the count of online processors then serves instead.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<Integer>(n) : 1;
}

bool CpuHasFeature(TCpuFeature Feature) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // The builtin accepts only a string literal, hence a case for each feature instead of a table of
  // names.
  switch (Feature) {
    case cfMMX: return __builtin_cpu_supports("mmx");
    case cfSSE: return __builtin_cpu_supports("sse");
    case cfSSE2: return __builtin_cpu_supports("sse2");
    case cfSSE3: return __builtin_cpu_supports("sse3");
    case cfSSSE3: return __builtin_cpu_supports("ssse3");
    case cfSSE41: return __builtin_cpu_supports("sse4.1");
    case cfSSE42: return __builtin_cpu_supports("sse4.2");
    case cfAVX: return __builtin_cpu_supports("avx");
    case cfAVX2: return __builtin_cpu_supports("avx2");
  }
  return false;
#else
  (void)Feature;
  return false;
#endif
}

bool CpuId(Cardinal Leaf, Cardinal& EAX, Cardinal& EBX, Cardinal& ECX, Cardinal& EDX) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // The helper checks the highest supported leaf first. On failure here the four outputs keep
  // their old values.
  if (!__get_cpuid_count(Leaf, 0, &a, &b, &c, &d)) return false;
  EAX = a;
  EBX = b;
  ECX = c;
  EDX = d;
  return true;
#else
  (void)Leaf;
  EAX = EBX = ECX = EDX = 0;
  return false;
#endif
}

Word GetUserDefaultPrimaryLangID() {
  const char* v = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    v = std::getenv(name);
    if (v && *v) break;
    // An empty variable counts as unset; clearing v keeps an empty LANG from being taken as a
    // locale after the loop.
    v = nullptr;
  }
  if (!v) return 0;
  // Cuts the locale at the territory, encoding or modifier: "pt_BR.UTF-8" becomes "pt" and yields
  // 0x16. "C" and "POSIX" match no entry and yield 0.
  const std::string lang(v, std::find_if(v, v + std::char_traits<char>::length(v),
                                         [](char c) { return c == '_' || c == '.' || c == '@'; }));
  // The primary language identifiers of the languages whose texts need a
  // charset of their own, and a few common others.
  static const std::pair<const char*, Word> kIds[] = {{"ar", 0x01}, {"bg", 0x02}, {"cs", 0x05}, {"de", 0x07},
                                                      {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fr", 0x0C},
                                                      {"he", 0x0D}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11},
                                                      {"ko", 0x12}, {"nl", 0x13}, {"pl", 0x15}, {"pt", 0x16},
                                                      {"ru", 0x19}, {"tr", 0x1F}, {"uk", 0x22}, {"zh", 0x04}};
  for (const auto& [code, id] : kIds)
    if (lang == code) return id;
  return 0;
}

bool ParseSystemTimes(const std::string& ProcStat, uint64_t& Idle, uint64_t& Kernel, uint64_t& User) {
  Idle = Kernel = User = 0;
  std::istringstream in(ProcStat);
  std::string line;
  while (std::getline(in, line)) {
    // The space after "cpu" selects the line of totals and passes over "cpu0", "cpu1" and so on.
    if (line.compare(0, 4, "cpu ") != 0) continue;
    std::istringstream f(line.substr(4));
    uint64_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    while (n < 8 && (f >> v[n])) ++n;
    // Four columns are the minimum; later ones that are absent count as 0. The guest columns after
    // the eighth are not read, because Linux already includes them in user and nice.
    if (n < 4) return false;
    const uint64_t hz = uint64_t(sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100);
    // At 100 ticks a second a tick is 100000 units. "cpu 10 2 5 100 3 0 1 0" gives Idle 103,
    // Kernel 109 and User 12 ticks, each times 100000.
    const uint64_t unit = 10000000ULL / hz;
    // user nice system idle iowait irq softirq steal
    const uint64_t idle = v[3] + v[4];
    Idle = idle * unit;
    Kernel = (v[2] + v[5] + v[6] + idle) * unit;
    User = (v[0] + v[1] + v[7]) * unit;
    return true;
  }
  return false;
}

bool GetSystemTimes(uint64_t& Idle, uint64_t& Kernel, uint64_t& User) {
  std::ifstream in("/proc/stat");
  std::stringstream ss;
  ss << in.rdbuf();
  // An unreadable file leaves the text empty, which the parser answers with false and three zeros.
  return ParseSystemTimes(ss.str(), Idle, Kernel, User);
}
