// The namespace: allocator, items, mounts, folders and the long-path find.
#include "platform/shell/shlobj.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QMimeDatabase>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_map>
#include <sstream>
#include <string_view>

#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/xdgdirs.h"
#include "platform/shell/private/nsprivate.h"

// ---- the task allocator ---------------------------------------------------

namespace {
// Every live block and its size: a size is known only for memory handed out
// here, so a walk is never bounded by guesswork about foreign memory.
std::mutex gBlockLock;
// The map is created on first use and not destroyed, so blocks freed by static destructors at exit
// still find it. Callers hold gBlockLock.
std::unordered_map<const void*, size_t>& Blocks() {
  static auto* blocks = new std::unordered_map<const void*, size_t>();
  return *blocks;
}
// Counts the blocks freed. Each thread keeps the size it found last, good
// while no block has been freed since: a list is asked for its size by
// every routine that walks it, many times in a row.
std::atomic<uint64_t> gFrees{0};
// The starting Frees value is the highest count there is, so a thread's first lookup misses and
// goes to the map.
struct TLastBlock {
  const void* Block = nullptr;
  size_t Size = 0;
  uint64_t Frees = ~uint64_t(0);
};
thread_local TLastBlock tLastBlock;
}  // namespace

// A request for 0 bytes gets a one-byte block of its own, recorded with size 0. The zero fill is
// relied on: GtMakeItem and GtJoinItems leave their terminators unwritten.
void* CoTaskMemAlloc(size_t Size) {
  void* p = std::calloc(1, Size ? Size : 1);
  if (!p) return nullptr;
  std::lock_guard<std::mutex> g(gBlockLock);
  Blocks()[p] = Size;
  return p;
}

void CoTaskMemFree(const void* Block) {
  if (!Block) return;
  {
    // The record goes before the memory does. In the opposite order another thread could be handed
    // the same address, record it, and then lose its new record to this erase.
    std::lock_guard<std::mutex> g(gBlockLock);
    if (Blocks().erase(Block) == 0) return;  // not ours: never free foreign memory
    gFrees.fetch_add(1, std::memory_order_release);
  }
  std::free(const_cast<void*>(Block));
}

size_t CoTaskMemSize(const void* Block) {
  if (!Block) return 0;
  TLastBlock& last = tLastBlock;
  // The count is read before the map is searched. A block freed in between leaves an older count
  // in the cache, which costs one more lookup but cannot keep a stale size alive.
  const uint64_t frees = gFrees.load(std::memory_order_acquire);
  if (last.Block == Block && last.Frees == frees) return last.Size;
  std::lock_guard<std::mutex> g(gBlockLock);
  auto it = Blocks().find(Block);
  // A miss is not cached: an allocation does not move gFrees, so a remembered 0 would hide a block
  // later handed out at this address.
  if (it == Blocks().end()) return 0;
  last = {Block, it->second, frees};
  return it->second;
}

// ---- items ------------------------------------------------------------------

Word GtItemCount(PCItemIDList Item) { return Word(Item->abID[0] | (Item->abID[1] << 8)); }
// An item of 3 bytes has a kind but no flags, hence the different limits here and in GtItemFlags.
// Kind 0 stands for none, and also for the desktop as a parent.
TGtItemKind GtItemKind(PCItemIDList Item) {
  return GtItemCount(Item) > 2 ? TGtItemKind(Item->abID[2]) : TGtItemKind(0);
}
Byte GtItemFlags(PCItemIDList Item) { return GtItemCount(Item) > 3 ? Item->abID[3] : 0; }
std::string GtItemName(PCItemIDList Item) {
  Word cb = GtItemCount(Item);
  if (cb <= GT_ITEM_HEADER) return {};
  return std::string(reinterpret_cast<const char*>(Item->abID + GT_ITEM_HEADER), cb - GT_ITEM_HEADER);
}

// The count includes the 4 header bytes and must fit 16 bits, so a name may have at most 65531
// bytes. The name "abc" gives a count of 7, stored as 07 00, in a block of 9 bytes whose last two
// are the terminator.
PItemIDList GtMakeItem(TGtItemKind Kind, Byte Flags, const std::string& Name) {
  if (Name.size() > 0xFFFF - GT_ITEM_HEADER) return nullptr;
  const size_t cb = GT_ITEM_HEADER + Name.size();
  auto* p = static_cast<Byte*>(CoTaskMemAlloc(cb + 2));
  if (!p) return nullptr;
  p[0] = Byte(cb & 0xFF);
  p[1] = Byte(cb >> 8);
  p[2] = Kind;
  p[3] = Flags;
  std::memcpy(p + GT_ITEM_HEADER, Name.data(), Name.size());
  return reinterpret_cast<PItemIDList>(p);
}

// Returns the number of items, or -1. For a single item of 7 bytes in a 9-byte block, the walk
// moves from 0 to 7, reads the zero count there, sets Bytes to 7 and returns 1. On failure Bytes
// is untouched, while Last may already point at an item before the bad one.
int GtPidlWalk(PCItemIDList Pidl, size_t* Bytes, PCItemIDList* Last) {
  if (Last) *Last = nullptr;
  const size_t size = CoTaskMemSize(Pidl);
  if (size < 2) return -1;
  const Byte* base = Pidl->abID;
  size_t pos = 0;
  for (int n = 0;; ++n) {
    // Both count bytes must lie inside the block before they are read; a list without a terminator
    // ends here.
    if (pos + 2 > size) return -1;
    Word cb = Word(base[pos] | (base[pos + 1] << 8));
    if (cb == 0) {
      if (Bytes) *Bytes = pos;
      return n;
    }
    // A count below 3 has no room for a kind, and one that runs past the block would carry the
    // walk into foreign memory.
    if (cb < 3 || pos + cb > size) return -1;
    if (Last) *Last = reinterpret_cast<PCItemIDList>(base + pos);
    pos += cb;
  }
}

int GtPidlItemCount(PCItemIDList Pidl) { return GtPidlWalk(Pidl, nullptr, nullptr); }

// The pointers returned lead into Pidl itself, so they last only as long as that block. Items is
// emptied even when the list is malformed.
bool GtPidlItems(PCItemIDList Pidl, std::vector<PCItemIDList>* Items) {
  if (Items) Items->clear();
  const int n = GtPidlWalk(Pidl, nullptr, nullptr);
  if (n < 0) return false;
  if (Items) {
    const Byte* p = Pidl->abID;
    // This second pass needs no bounds checks because GtPidlWalk has just checked every count up
    // to n.
    for (int i = 0; i < n; ++i) {
      Items->push_back(reinterpret_cast<PCItemIDList>(p));
      p += GtItemCount(reinterpret_cast<PCItemIDList>(p));
    }
  }
  return true;
}

// The sum starts at 2 for the terminator, which the zero-filled block supplies. No items at all
// gives a valid empty list, the desktop. The counts are taken as they are, so the items should
// come from a checked list.
PItemIDList GtJoinItems(const std::vector<PCItemIDList>& Items) {
  size_t total = 2;
  for (auto* i : Items) total += GtItemCount(i);
  auto* p = static_cast<Byte*>(CoTaskMemAlloc(total));
  if (!p) return nullptr;
  size_t pos = 0;
  for (auto* i : Items) {
    std::memcpy(p + pos, i->abID, GtItemCount(i));
    pos += GtItemCount(i);
  }
  return reinterpret_cast<PItemIDList>(p);
}

// ---- places -----------------------------------------------------------------

namespace gt_shell {

std::string HomePath() { return NativeFileName(GtHomeDir()); }
std::string DesktopPath() { return NativeFileName(GtXdgUserDir("DESKTOP")); }
std::string TrashFilesPath() { return NativeFileName(GtXdgDataHome()) + "/Trash/files"; }

// An empty Dir means there is no folder, so the result is empty too, not a path from the root. A
// Dir of "/" gets no second slash.
std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return {};
  if (Dir.back() == '/') return Dir + Name;
  return Dir + "/" + Name;
}

// The folder that an item's children live in, given the path of its parent's
// children ("" for none) and the kind of the parent.
std::string ChildBase(const std::string& ParentBase, TGtItemKind ParentKind, PCItemIDList Item) {
  switch (GtItemKind(Item)) {
    // Home and Trash have a folder only directly below the desktop, whose kind is 0.
    case ikHome: return ParentKind == 0 ? HomePath() : std::string();
    case ikComputer:
    case ikNetwork: return {};
    case ikTrash: return ParentKind == 0 ? TrashFilesPath() : std::string();
    case ikVolume: {
      std::string n = GtItemName(Item);
      // A volume counts only below Computer and starts the path afresh: its name is the whole
      // mount path.
      return ParentKind == ikComputer && !n.empty() && n[0] == '/' ? n : std::string();
    }
    case ikEntry: {
      // Every column of every row of a listing comes here: one allocation.
      const Word cb = GtItemCount(Item);
      if (cb <= GT_ITEM_HEADER || ParentBase.empty()) return {};
      const std::string_view n(reinterpret_cast<const char*>(Item->abID + GT_ITEM_HEADER), cb - GT_ITEM_HEADER);
      // Such a name would lead out of the parent folder or skip levels, while an item must name a
      // direct child.
      if (n == "." || n == ".." || n.find('/') != std::string_view::npos) return {};
      std::string path;
      path.reserve(ParentBase.size() + 1 + n.size());
      path += ParentBase;
      if (path.back() != '/') path += '/';
      path += n;
      return path;
    }
  }
  return {};
}

// Walks from the desktop folder downwards, each step turning the parent's path and kind into the
// child's. Computer, volume "/mnt", entry "a" gives "", "/mnt", "/mnt/a". An empty list succeeds
// with the desktop folder's path.
bool ResolvePidl(PCItemIDList Pidl, std::string& Path, TGtItemKind& LastKind) {
  std::vector<PCItemIDList> items;
  Path.clear();
  LastKind = TGtItemKind(0);
  if (!GtPidlItems(Pidl, &items)) return false;
  std::string base = DesktopPath();
  TGtItemKind kind = TGtItemKind(0);
  for (auto* it : items) {
    base = ChildBase(base, kind, it);
    kind = GtItemKind(it);
    // Computer, Network and Trash may have no path and still be valid; an empty path for other
    // kinds means the item does not belong below its parent.
    if (base.empty() && kind != ikComputer && kind != ikNetwork && kind != ikTrash) return false;
  }
  LastKind = kind;
  // The desktop's own path is its folder; Computer, Network and Trash have none.
  Path = (kind == ikComputer || kind == ikNetwork || kind == ikTrash) ? std::string() : base;
  return true;
}

}  // namespace gt_shell

using namespace gt_shell;

std::string GtPidlToNativePath(PCItemIDList Pidl) {
  std::string path;
  TGtItemKind kind;
  if (!ResolvePidl(Pidl, path, kind)) return {};
  return path;
}

// ---- mounts -------------------------------------------------------------------

namespace {

// The kernel writes blanks and backslashes in mount paths as a backslash and three octal digits.
// For \040 this gives (0 << 6) | (4 << 3) | 0 = 32, a space.
std::string UnescapeMount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(Byte(s[i + 1]))) {
      out += char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool IsVirtualFsType(const std::string& t) {
  static const char* const kVirtual[] = {
      "proc", "sysfs", "cgroup", "cgroup2", "tmpfs", "devpts", "devtmpfs", "mqueue", "debugfs",
      "tracefs", "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs",
      "binfmt_misc", "efivarfs", "ramfs", "rpc_pipefs", "nsfs", "selinuxfs", "fuse.gvfsd-fuse",
      "fuse.portal", "nfsd", "overlay.virtual"};
  for (const char* v : kVirtual)
    if (t == v) return true;
  return false;
}

}  // namespace

// Splitting at blanks works because blanks inside paths are escaped. The fifth field is the mount
// point; a varying number of optional fields follows, so the type is found as the field after the
// lone "-".
std::vector<TGtMount> GtParseMountInfo(const std::string& Text) {
  std::vector<TGtMount> out;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> fields;
    std::string w;
    while (f >> w) fields.push_back(w);
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 7 || dash == fields.end() || dash + 1 == fields.end()) continue;
    TGtMount m{UnescapeMount(fields[4]), *(dash + 1)};
    if (IsVirtualFsType(m.FsType)) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const TGtMount& o) { return o.Target == m.Target; });
    if (same != out.end())
      *same = m;  // a later mount over the same place hides the earlier one
    else
      out.push_back(m);
  }
  return out;
}

// The table is read anew at each call, so mounts made since the last one are seen. If it cannot be
// opened, the list is empty.
std::vector<TGtMount> GtListMounts() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  return GtParseMountInfo(ss.str());
}

// The deepest mount wins by length of its path. The character after the prefix must be a slash, so
// "/mnt/ab" is not inside "/mnt/a"; "/" needs its own test because it already ends in one. The
// path is compared as text, without resolving links.
std::string GtMountOf(const std::string& NativePath) {
  std::string best;
  for (const auto& m : GtListMounts()) {
    const std::string& t = m.Target;
    bool inside = NativePath == t || t == "/" ||
                  (NativePath.size() > t.size() && NativePath.compare(0, t.size(), t) == 0 &&
                   NativePath[t.size()] == '/');
    if (inside && t.size() > best.size()) best = t;
  }
  return best;
}

bool GtIsMountPoint(const std::string& NativePath) {
  std::string p = NativePath;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (const auto& m : GtListMounts())
    if (m.Target == p) return true;
  return false;
}

// Types are compared whole, and one not listed counts as not being on a network.
bool GtIsNetworkFsType(const std::string& FsType) {
  static const char* const kNet[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs",
                                     "9p", "afs", "ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs2"};
  for (const char* n : kNet)
    if (FsType == n) return true;
  return false;
}

// ---- find data ------------------------------------------------------------------

namespace {

// For 1970-01-01 the value is 116444736000000000, or high 0x019DB1DE and low 0xD53E8000. Seconds
// before 1970 are negative, but the unsigned sum wraps back to the right value as long as the date
// is not before 1601.
FILETIME ToFileTime(const timespec& ts) {
  // Seconds between 1601-01-01 and 1970-01-01.
  const uint64_t v = (uint64_t(ts.tv_sec) + 11644473600ULL) * 10000000ULL + uint64_t(ts.tv_nsec) / 100;
  return FILETIME{Cardinal(v & 0xFFFFFFFFu), Cardinal(v >> 32)};
}

}  // namespace

namespace {

bool FindDataOfStat(int DirFd, const char* Path, const struct stat& st, std::string_view Name,
                    WIN32_FIND_DATAW& FindData);

}  // namespace

bool GtFindDataOf(const std::string& NativePath, const WideString& Name, WIN32_FIND_DATAW& FindData) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still counts as existing.
  if (lstat(NativePath.c_str(), &st) != 0) return false;
  FindDataOfStat(AT_FDCWD, NativePath.c_str(), st, NativeFileName(Name), FindData);
  // Puts back the caller's own wide name in place of the one converted from native bytes.
  FindData.cFileName = Name;
  return true;
}

// St must come from lstat, not stat, or a link would be reported as its target. NativePath is used
// only to look through a link.
bool GtFindDataOfStat(const std::string& NativePath, const struct stat& St, std::string_view Name,
                      WIN32_FIND_DATAW& FindData) {
  return FindDataOfStat(AT_FDCWD, NativePath.c_str(), St, Name, FindData);
}

namespace {

// Name is the entry's native name; cFileName takes its wide form in the
// buffer it has (an enumeration fills one record entry after entry).
bool FindDataOfStat(int DirFd, const char* Path, const struct stat& st, std::string_view Name,
                    WIN32_FIND_DATAW& FindData) {
  Cardinal attr = 0;
  uint64_t size = 0;
  if (S_ISLNK(st.st_mode)) {
    attr |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    // Flags of 0 make this call follow the link. A link to a folder gets both attributes; one with
    // a missing target keeps only the reparse point.
    if (fstatat(DirFd, Path, &target, 0) == 0 && S_ISDIR(target.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISDIR(st.st_mode)) {
    attr |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    size = uint64_t(st.st_size);
  }
  if (!Name.empty() && Name[0] == '.') attr |= FILE_ATTRIBUTE_HIDDEN;
  // Read-only from the mode bits that apply to us: no second system call,
  // and the process's own ids read once, not once per entry.
  static const uid_t euid = geteuid();
  static const gid_t egid = getegid();
  // The superuser may write whatever the mode bits say, and a link's own bits do not govern
  // writing.
  if (!S_ISLNK(st.st_mode) && euid != 0) {
    // Only the first class that fits decides, as in the kernel's own check: an owner with mode
    // 0464 gets read-only although the group may write.
    const mode_t w = st.st_uid == euid ? S_IWUSR : st.st_gid == egid ? S_IWGRP : S_IWOTH;
    if (!(st.st_mode & w)) attr |= FILE_ATTRIBUTE_READONLY;
  }
  // NORMAL is valid only on its own, so it is set when nothing else applies.
  if (attr == 0) attr = FILE_ATTRIBUTE_NORMAL;
  FindData.dwFileAttributes = attr;
  FindData.ftCreationTime = ToFileTime(st.st_ctim);
  FindData.ftLastAccessTime = ToFileTime(st.st_atim);
  FindData.ftLastWriteTime = ToFileTime(st.st_mtim);
  // A file of 5 GiB, 0x140000000 bytes, gives high 1 and low 0x40000000. Folders and links report
  // 0.
  FindData.nFileSizeHigh = Cardinal(size >> 32);
  FindData.nFileSizeLow = Cardinal(size & 0xFFFFFFFFu);
  // ASCII bytes equal their wide characters, so they are copied straight into the existing buffer;
  // other names need the full conversion.
  if (std::all_of(Name.begin(), Name.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; })) {
    FindData.cFileName.resize(Name.size());
    std::copy(Name.begin(), Name.end(), FindData.cFileName.begin());
  } else {
    FindData.cFileName = WideFileName(Name);
  }
  FindData.Mode = st.st_mode;
  return true;
}

}  // namespace

// The state behind a search handle. Without a Dir it stands for a single name that FindFirstFileW
// has already reported, so nothing follows.
struct TGtFindState {
  DIR* Dir = nullptr;
  std::string Folder;
  std::string Mask;
};

namespace {

bool NextMatch(TGtFindState* s, WIN32_FIND_DATAW& FindData) {
  // Entries are looked at relative to the open folder: no path is built.
  const bool all = s->Mask == "*";
  // Continues where the last call stopped in the open folder. The entries "." and ".." are
  // reported too when the mask fits them.
  while (dirent* e = readdir(s->Dir)) {
    if (!all && fnmatch(s->Mask.c_str(), e->d_name, 0) != 0) continue;
    struct stat st;
    // An entry removed since it was read is passed over, so it does not end the search.
    if (fstatat(dirfd(s->Dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (FindDataOfStat(dirfd(s->Dir), e->d_name, st, e->d_name, FindData)) return true;
  }
  return false;
}

}  // namespace

HANDLE_FIND FindFirstFileW(const WideString& Path, WIN32_FIND_DATAW& FindData) {
  const std::string native = NativeFileName(Path);
  const size_t slash = native.rfind('/');
  const std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
  if (last.find_first_of("*?") == std::string::npos) {
    std::string p = native;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::string name = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
    // The part after the last slash of "/" is empty, so the root is given its own name.
    if (p == "/") name = "/";
    if (!GtFindDataOf(p, WideFileName(name), FindData)) return nullptr;
    return new TGtFindState{};
  }
  auto* s = new TGtFindState{};
  s->Folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash == 0 ? 1 : slash);
  s->Mask = last;
  s->Dir = opendir(s->Folder.c_str());
  // A folder that cannot be opened and one without a match both end as nullptr, and FindClose
  // copes with the missing Dir.
  if (!s->Dir || !NextMatch(s, FindData)) {
    FindClose(s);
    return nullptr;
  }
  return s;
}

bool FindNextFileW(HANDLE_FIND Handle, WIN32_FIND_DATAW& FindData) {
  if (!Handle || !Handle->Dir) return false;
  return NextMatch(Handle, FindData);
}

// Closes the folder and frees the state, so the handle must not be used again.
void FindClose(HANDLE_FIND Handle) {
  if (!Handle) return;
  if (Handle->Dir) closedir(Handle->Dir);
  delete Handle;
}
