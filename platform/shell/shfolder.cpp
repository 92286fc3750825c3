// Folders of the namespace: the desktop with Home, Computer, Network, Trash and
// the desktop folder's entries; Computer with one volume per listed mount;
// every other folder lists its directory.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <map>
#include <mutex>

#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/shell/private/nsprivate.h"
#include "platform/shell/shlobj.h"

using namespace gt_shell;

namespace {

// Looks at the path itself first, so IsLink can report a link even when its target is missing. A
// link counts as a folder when its target is one. A dangling link is no folder, and a path that
// can't be read answers false with IsLink left untouched.
bool IsFolderMode(const std::string& Path, bool* IsLink = nullptr) {
  struct stat st;
  if (lstat(Path.c_str(), &st) != 0) return false;
  if (IsLink) *IsLink = S_ISLNK(st.st_mode);
  if (S_ISLNK(st.st_mode)) return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return S_ISDIR(st.st_mode);
}

// Whether a folder holds a sub-folder: a scan of at most this many entries,
// cached by the folder's path and change time.
constexpr int kSubfolderScanLimit = 2000;
// Guards gSubfolderCache. HasSubfolder holds it for the lookup and again for the store, but not
// while it scans, so a slow directory doesn't hold up other threads.
std::mutex gSubfolderLock;
// Folder path to the stamp of the directory when it was scanned and the answer found then. An
// entry counts only while the stamp still matches.
std::map<std::string, std::pair<int64_t, bool>> gSubfolderCache;

// Answers from the cache when the directory's modification time is unchanged, else scans until the
// first sub-folder. Two threads may scan the same folder at once; the later store then replaces
// the earlier one.
bool HasSubfolder(const std::string& Path) {
  struct stat st;
  if (stat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Seconds and nanoseconds in one number: 5 s and 7 ns give 5000000007. Adding, removing or
  // renaming an entry changes a directory's modification time, which makes the cached answer
  // stale.
  const int64_t stamp = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> g(gSubfolderLock);
    auto it = gSubfolderCache.find(Path);
    if (it != gSubfolderCache.end() && it->second.first == stamp) return it->second.second;
  }
  bool found = false;
  if (DIR* d = opendir(Path.c_str())) {
    int n = 0;
    while (dirent* e = readdir(d)) {
      // The count includes "." and "..", so the scan gives up on the 2001st entry read, whatever
      // it is.
      if (++n > kSubfolderScanLimit) {
        found = true;  // too many to look at: let the user open it
        break;
      }
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      // The type given by readdir settles most cases for free. A link, or a file system that
      // reports no type, needs a stat of the entry's path.
      if (e->d_type == DT_DIR ||
          ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && IsFolderMode(JoinPath(Path, e->d_name)))) {
        found = true;
        break;
      }
    }
    closedir(d);
  }
  std::lock_guard<std::mutex> g(gSubfolderLock);
  // A simple bound on memory: past 4096 folders the whole cache is dropped and fills again on
  // demand.
  if (gSubfolderCache.size() > 4096) gSubfolderCache.clear();
  gSubfolderCache[Path] = {stamp, found};
  return found;
}

// The lstat of a row (a folder's child) for its Size column, kept for its
// next columns (a list asks for them in a row); any other row, or the Size
// column again, reads afresh, except right after the row's find data was
// read: that status serves the Size column once (a listing reads the name,
// then the columns), as the columns' status serves the find data read right
// after them. The status an enumeration read for the entry it just gave
// serves as read afresh, until the enumeration moves on or ends. A row is
// the folder object and the child's item bytes; its path is made once.
struct TRowCache {
  // The serial of the folder object; 0 means no row, since the first serial handed out is 1.
  uint64_t Folder = 0;
  std::string Item;
  std::string Path;
  struct stat St {};
  // Whether St holds a status that was read successfully; when false, St must not be used.
  bool Ok = false;
  // The status may serve one request for the Size column without another read.
  bool Primed = false;
  // The status came from a running enumeration. The first reader of the row turns this into
  // Primed.
  bool Enumerated = false;
};
// One row per thread, so it needs no lock. The path pointers that ColumnLstat and FindDataLstat
// give out point into it and hold only until this thread moves on to another row.
thread_local TRowCache tRow;

// Numbers folder objects. A row is matched by serial and not by address, because a new folder
// could be allocated where a destroyed one was and would then match its stale row.
std::atomic<uint64_t> gFolderSerial{0};

// A view into the item, without a copy: it is valid only as long as the item is. The row cache
// stores it in a string of its own for that reason.
std::string_view ItemBytes(PCItemIDList Item) {
  return {reinterpret_cast<const char*>(Item->abID), GtItemCount(Item)};
}

// Makes the entry just enumerated the current row. Item must give the same bytes that ColumnLstat
// and FindDataLstat compare, or they would read the status again.
void EnumeratedLstat(uint64_t Folder, PCItemIDList Item, const std::string& Dir, const char* Name,
                     const struct stat& St) {
  if (Dir.empty()) return;
  TRowCache& c = tRow;
  c.Folder = Folder;
  c.Item = ItemBytes(Item);
  // Dir + "/" + Name, in the row's own buffer.
  c.Path = Dir;
  // The root already ends in a slash: "/" and "etc" give "/etc", while "/usr" and "lib" give
  // "/usr/lib".
  if (!c.Path.empty() && c.Path.back() != '/') c.Path += '/';
  c.Path += Name;
  c.St = St;
  c.Ok = true;
  c.Primed = false;
  c.Enumerated = true;
}

// Drops the row only if no one has read it since it was enumerated. A row already claimed by a
// reader has Enumerated cleared and stays for its next columns.
void ForgetEnumeratedLstat() {
  TRowCache& c = tRow;
  if (!c.Enumerated) return;
  c.Enumerated = false;
  c.Folder = 0;
  c.Ok = false;
}

// Hands out a list made beforehand. Items passed to the caller are the caller's to free; those
// from FPos on still belong to the enumeration.
class TVectorEnum : public IEnumIDList {
 public:
  explicit TVectorEnum(std::vector<PItemIDList> Items) : FItems(std::move(Items)) {}
  ~TVectorEnum() override {
    // Only what was not handed out is freed here; starting at 0 would free the caller's items a
    // second time.
    for (size_t i = FPos; i < FItems.size(); ++i) CoTaskMemFree(FItems[i]);
  }
  HRESULT Next(PItemIDList& Item) override {
    if (FPos >= FItems.size()) {
      Item = nullptr;
      return S_FALSE;
    }
    Item = FItems[FPos++];
    return S_OK;
  }

 private:
  std::vector<PItemIDList> FItems;
  size_t FPos = 0;
};

// Reads a directory lazily, so that a large folder is not read ahead, and
// closes it at its end.
class TDirEnum : public IEnumIDList {
 public:
  // Takes over the items in First, which are given before the directory's entries. If the
  // directory can't be opened, FDir is null and the enumeration ends after First.
  TDirEnum(uint64_t Folder, const std::string& Path, Cardinal Flags, std::vector<PItemIDList> First)
      : FFolder(Folder), FPath(Path), FFlags(Flags), FFirst(std::move(First)), FDir(opendir(Path.c_str())) {}
  ~TDirEnum() override {
    ForgetEnumeratedLstat();
    if (FDir) closedir(FDir);
    for (size_t i = FPos; i < FFirst.size(); ++i) CoTaskMemFree(FFirst[i]);
  }
  // Gives the items of FFirst, then reads entries until one passes the filters. Each item handed
  // out belongs to the caller. After the end, FDir is null and further calls keep answering
  // S_FALSE.
  HRESULT Next(PItemIDList& Item) override {
    Item = nullptr;
    if (FPos < FFirst.size()) {
      Item = FFirst[FPos++];
      return S_OK;
    }
    ForgetEnumeratedLstat();
    if (!FDir) return S_FALSE;
    // The descriptor belongs to FDir and is closed with it, so it must not be closed separately.
    const int fd = dirfd(FDir);
    while (dirent* e = readdir(FDir)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      if (e->d_name[0] == '.' && !(FFlags & SHCONTF_INCLUDEHIDDEN)) continue;
      // The entry's status is read here, relative to the open folder (no
      // path to resolve), and serves the find data read right after.
      struct stat st;
      bool folder = e->d_type == DT_DIR, known = e->d_type != DT_LNK && e->d_type != DT_UNKNOWN, ok = false;
      // Filters by type before any status is read. With only SHCONTF_FOLDERS set, a regular file
      // is known and no folder, so it is skipped without an fstatat.
      if (known && (folder ? !(FFlags & SHCONTF_FOLDERS) : !(FFlags & SHCONTF_NONFOLDERS))) continue;
      // Doesn't follow links: the row must hold the link's own status, as the lstat in ColumnLstat
      // and FindDataLstat would give.
      ok = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (!known) {
        struct stat target;
        // A link needs a second read that follows it. The target's status stays in its own
        // variable, so that st still describes the link when it is cached. A dangling link counts
        // as a non-folder.
        folder = ok && (S_ISDIR(st.st_mode) ||
                        (S_ISLNK(st.st_mode) && fstatat(fd, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)));
        if (folder ? !(FFlags & SHCONTF_FOLDERS) : !(FFlags & SHCONTF_NONFOLDERS)) continue;
      }
      Item = GtMakeItem(ikEntry, folder ? GT_ITEM_FOLDER : 0, e->d_name);
      if (Item) {
        // If the status could not be read, the entry is still given but no row is kept, so the
        // next reader tries for itself.
        if (ok) EnumeratedLstat(FFolder, Item, FPath, e->d_name, st);
        return S_OK;
      }
    }
    // Read to its end, the enumeration lets the folder go: an open handle
    // would keep a removed folder alive, and its removal unreported.
    closedir(FDir);
    FDir = nullptr;
    return S_FALSE;
  }

 private:
  uint64_t FFolder;
  std::string FPath;
  Cardinal FFlags;
  std::vector<PItemIDList> FFirst;
  size_t FPos = 0;
  DIR* FDir;
};

// For example 0 bytes give 0 KB, 1 byte gives 1024 / 1024 = 1 KB, and 1025 bytes give 2048 / 1024
// = 2 KB.
WideString SizeText(uint64_t Bytes) {
  // Whole kilobytes, rounded up as file managers show them.
  uint64_t kb = (Bytes + 1023) / 1024;
  return IntToStr(int64_t(kb)) + u" KB";
}

// Local time to the minute; empty when the time can't be converted.
WideString DateText(const timespec& T) {
  struct tm tm;
  if (!localtime_r(&T.tv_sec, &tm)) return {};
  const int year = tm.tm_year + 1900;
  // The fast path below has room for exactly four digits of year; other years go through strftime.
  if (year < 1000 || year > 9999) {
    char buf[32];
    if (!std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm)) return {};
    return WideFileName(buf);
  }
  // yyyy-MM-dd HH:mm, written directly: a listing asks it for every row.
  char16_t text[16];
  // Writes two digits from position At on. The year takes two calls: 2024 is written as 20 at 0
  // and 24 at 2.
  auto two = [&](int At, int Value) {
    text[At] = char16_t(u'0' + Value / 10);
    text[At + 1] = char16_t(u'0' + Value % 10);
  };
  two(0, year / 100);
  two(2, year % 100);
  text[4] = text[7] = u'-';
  two(5, tm.tm_mon + 1);
  two(8, tm.tm_mday);
  text[10] = u' ';
  two(11, tm.tm_hour);
  text[13] = u':';
  two(14, tm.tm_min);
  // The 16 characters fill the array with no terminator, so the length must be passed.
  return WideString(text, 16);
}

struct TColumn {
  const char16_t* Title;
  Integer Fmt;
  Integer Chars;
};
// The position is the column number. CompareIDs and GetDetailsOf test for 1, 2 and 3 by value, so
// a change of order here must be made there too.
constexpr TColumn kColumns[] = {
    {u"Name", LVCFMT_LEFT, 30}, {u"Size", LVCFMT_RIGHT, 10}, {u"Type", LVCFMT_LEFT, 20},
    {u"Date modified", LVCFMT_LEFT, 18}};

}  // namespace

// Keeps its own copy of the list, so the caller may free AbsPidl afterwards. An empty list leaves
// FKind at 0, which stands for the desktop throughout this class.
TShellFolder::TShellFolder(PCItemIDList AbsPidl)
    : FPidl(nullptr), FSerial(++gFolderSerial), FKind(TGtItemKind(0)) {
  std::vector<PCItemIDList> items;
  GtPidlItems(AbsPidl, &items);
  FPidl = GtJoinItems(items);
  if (!items.empty()) FKind = GtItemKind(items.back());
  std::string base = DesktopPath();
  TGtItemKind kind = TGtItemKind(0);
  // Resolves the path from the desktop down. Each step is given the kind of the item before it, so
  // kind must be updated after the call to ChildBase and not before.
  for (auto* it : items) {
    base = ChildBase(base, kind, it);
    kind = GtItemKind(it);
  }
  FPath = base;
}

TShellFolder::~TShellFolder() { CoTaskMemFree(FPidl); }

std::string TShellFolder::NativePath() const {
  // The desktop follows the user's folders as they are now.
  return FKind == 0 ? DesktopPath() : FPath;
}

// Resolves one or more items below this folder into a native path. Empty when the list is
// malformed or holds no item.
std::string TShellFolder::ChildPath(PCItemIDList Pidl) const {
  // One item, as every column of a listing asks: no list of items to build.
  if (GtPidlItemCount(Pidl) == 1) return ChildBase(FKind == 0 ? DesktopPath() : FPath, FKind, Pidl);
  std::vector<PCItemIDList> items;
  if (!GtPidlItems(Pidl, &items) || items.empty()) return {};
  std::string base = NativePath();
  TGtItemKind kind = FKind;
  for (auto* it : items) {
    base = ChildBase(base, kind, it);
    kind = GtItemKind(it);
  }
  return base;
}

// An absolute path becomes Computer, then the volume, then one entry for each part; any other text
// must name an existing child of this folder. Pidl is null on failure, otherwise the caller's to
// free.
HRESULT TShellFolder::ParseDisplayName(const WideString& Text, PItemIDList& Pidl) const {
  Pidl = nullptr;
  std::string native = NativeFileName(Text);
  if (native.empty()) return E_INVALIDARG;
  if (native[0] == '/') {
    if (FKind != 0) return E_INVALIDARG;  // absolute paths parse on the desktop only
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    struct stat st;
    // Looks at the path itself, so a dangling link can still be named.
    if (lstat(native.c_str(), &st) != 0) return HRESULT_PATH_NOT_FOUND;
    const std::string mount = GtMountOf(native);
    if (mount.empty()) return HRESULT_PATH_NOT_FOUND;
    std::vector<PItemIDList> owned;
    owned.push_back(GtMakeItem(ikComputer, GT_ITEM_FOLDER, {}));
    owned.push_back(GtMakeItem(ikVolume, GT_ITEM_FOLDER, mount));
    // With the mount "/home", "/home/docs/a.txt" leaves "/docs/a.txt"; with the mount "/",
    // "/etc/hosts" leaves "etc/hosts". The loop skips leading and repeated slashes, so both forms
    // work, and the mount point itself leaves nothing and ends at the volume.
    std::string rest = native.substr(mount.size());
    std::string walked = mount;
    size_t pos = 0;
    while (pos < rest.size()) {
      while (pos < rest.size() && rest[pos] == '/') ++pos;
      size_t end = rest.find('/', pos);
      if (end == std::string::npos) end = rest.size();
      if (end > pos) {
        std::string part = rest.substr(pos, end - pos);
        // Parts become items just as they are written, so "." and ".." would end up as entry
        // names. The items made so far are freed before leaving.
        if (part == "." || part == "..") {
          for (auto* o : owned) CoTaskMemFree(o);
          return E_INVALIDARG;
        }
        // Grows along with the items, so that each part is tested as a folder at its full path.
        walked = JoinPath(walked, part);
        owned.push_back(GtMakeItem(ikEntry, IsFolderMode(walked) ? GT_ITEM_FOLDER : 0, part));
      }
      pos = end;
    }
    std::vector<PCItemIDList> view(owned.begin(), owned.end());
    // One failed allocation spoils the whole list, so look for a null before joining.
    bool ok = std::find(view.begin(), view.end(), nullptr) == view.end();
    Pidl = ok ? GtJoinItems(view) : nullptr;
    // The joined list is separate memory; the single items are freed whether or not the join
    // succeeded.
    for (auto* o : owned) CoTaskMemFree(o);
    return Pidl ? S_OK : E_OUTOFMEMORY;
  }
  // A child's name.
  if (native.find('/') != std::string::npos || native == "." || native == "..") return E_INVALIDARG;
  // These two don't list a directory, so no child can be looked up by its file name.
  if (FKind == ikComputer || FKind == ikNetwork) return HRESULT_PATH_NOT_FOUND;
  const std::string child = JoinPath(NativePath(), native);
  struct stat st;
  if (child.empty() || lstat(child.c_str(), &st) != 0) return HRESULT_PATH_NOT_FOUND;
  Pidl = GtMakeItem(ikEntry, IsFolderMode(child) ? GT_ITEM_FOLDER : 0, native);
  return Pidl ? S_OK : E_OUTOFMEMORY;
}

// Builds the fixed items first, then chooses the enumeration: a plain list for Computer, Network
// and a desktop that is the home folder, a directory reader for the rest.
HRESULT TShellFolder::EnumObjects(Cardinal Flags, std::unique_ptr<IEnumIDList>& Enum) const {
  std::vector<PItemIDList> first;
  if (FKind == 0) {
    if (Flags & SHCONTF_FOLDERS) {
      first.push_back(GtMakeItem(ikHome, GT_ITEM_FOLDER, {}));
      first.push_back(GtMakeItem(ikComputer, GT_ITEM_FOLDER, {}));
      first.push_back(GtMakeItem(ikNetwork, GT_ITEM_FOLDER, {}));
      first.push_back(GtMakeItem(ikTrash, GT_ITEM_FOLDER, {}));
    }
    // The desktop folder's entries follow, unless it is the home folder itself.
    if (NativePath() == HomePath()) {
      Enum = std::make_unique<TVectorEnum>(std::move(first));
      return S_OK;
    }
  } else if (FKind == ikComputer) {
    if (Flags & SHCONTF_FOLDERS)
      for (const auto& m : GtListMounts()) first.push_back(GtMakeItem(ikVolume, GT_ITEM_FOLDER, m.Target));
    Enum = std::make_unique<TVectorEnum>(std::move(first));
    return S_OK;
  } else if (FKind == ikNetwork) {
    Enum = std::make_unique<TVectorEnum>(std::move(first));
    return S_OK;
  }
  const std::string base = NativePath();
  if (base.empty()) {
    // The items have not been handed to an enumeration yet, so they must be freed here.
    for (auto* p : first) CoTaskMemFree(p);
    return E_FAIL;
  }
  auto e = std::make_unique<TDirEnum>(FSerial, base, Flags, std::move(first));
  Enum = std::move(e);
  return S_OK;
}

// Opens a descendant by joining this folder's own list with the relative one. Folder is null on
// failure.
HRESULT TShellFolder::BindToObject(PCItemIDList Pidl, IShellFolder& Folder) const {
  Folder.reset();
  std::vector<PCItemIDList> mine, rel;
  if (!GtPidlItems(FPidl, &mine) || !GtPidlItems(Pidl, &rel)) return E_INVALIDARG;
  const std::string path = ChildPath(Pidl);
  const TGtItemKind kind = rel.empty() ? FKind : GtItemKind(rel.back());
  if (kind == ikEntry && !IsFolderMode(path)) return E_INVALIDARG;
  // Computer, Network, Trash and the desktop may be opened without a path; other kinds need one.
  if (kind != ikComputer && kind != ikNetwork && kind != ikTrash && kind != 0 && path.empty())
    return E_INVALIDARG;
  mine.insert(mine.end(), rel.begin(), rel.end());
  PItemIDList abs = GtJoinItems(mine);
  if (!abs) return E_OUTOFMEMORY;
  Folder = std::make_shared<TShellFolder>(abs);
  // The new folder made its own copy, so this list is no longer needed.
  CoTaskMemFree(abs);
  return S_OK;
}

// Negative, zero or positive as for a sort. A malformed list comes after a well-formed one, and
// two malformed lists are equal.
int TShellFolder::CompareIDs(Integer Column, PCItemIDList Pidl1, PCItemIDList Pidl2) const {
  std::vector<PCItemIDList> a, b;
  const bool okA = GtPidlItems(Pidl1, &a), okB = GtPidlItems(Pidl2, &b);
  if (!okA || !okB) return okA == okB ? 0 : (okA ? -1 : 1);
  const std::string pa = ChildPath(Pidl1), pb = ChildPath(Pidl2);
  // Two lists leading to the same path are equal even if their items differ. Empty paths are left
  // out, or two different items without a path would count as the same.
  if (!pa.empty() && pa == pb) return 0;
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  // The columns apply only to direct children that have paths. Folders come before files in each
  // of them, and a tie falls through to the comparison by items below.
  if (Column >= 1 && Column <= 3 && a.size() == 1 && b.size() == 1 && !pa.empty() && !pb.empty()) {
    struct stat sa {}, sb {};
    const bool fa = IsFolderMode(pa), fb = IsFolderMode(pb);
    if (fa != fb) return fa ? -1 : 1;
    int r = 0;
    if (Column == 1) {
      stat(pa.c_str(), &sa);
      stat(pb.c_str(), &sb);
      r = sa.st_size < sb.st_size ? -1 : sa.st_size > sb.st_size ? 1 : 0;
    } else if (Column == 2) {
      r = WideCompareText(MimeTypeOfFile(pa), MimeTypeOfFile(pb));
    } else {
      lstat(pa.c_str(), &sa);
      lstat(pb.c_str(), &sb);
      // Whole seconds only: two files changed within the same second are ordered by name.
      r = sa.st_mtim.tv_sec < sb.st_mtim.tv_sec ? -1 : sa.st_mtim.tv_sec > sb.st_mtim.tv_sec ? 1 : 0;
    }
    if (r != 0) return r;
  }
  // The first difference decides: kind, then folders before files, then name. Names compare byte
  // by byte, so "Zoo" comes before "apple". If one list is the beginning of the other, the shorter
  // comes first.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const TGtItemKind ka = GtItemKind(a[i]), kb = GtItemKind(b[i]);
    if (ka != kb) return ka < kb ? -1 : 1;
    const bool fa = GtItemFlags(a[i]) & GT_ITEM_FOLDER, fb = GtItemFlags(b[i]) & GT_ITEM_FOLDER;
    if (fa != fb) return fa ? -1 : 1;
    const int r = GtItemName(a[i]).compare(GtItemName(b[i]));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Answers only for the bits in Mask. Those that need extra file access are worked out just when
// asked for, so callers should ask for no more than they use.
Cardinal TShellFolder::GetAttributesOf(PCItemIDList Pidl, Cardinal Mask) const {
  std::vector<PCItemIDList> items;
  if (!GtPidlItems(Pidl, &items) || items.empty()) return 0;
  const TGtItemKind kind = GtItemKind(items.back());
  const std::string path = ChildPath(Pidl);
  Cardinal a = 0;
  switch (kind) {
    case ikComputer: a = SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER; break;
    case ikNetwork: a = SFGAO_FOLDER; break;
    case ikTrash:
      a = SFGAO_FOLDER | SFGAO_DROPTARGET;
      if ((Mask & SFGAO_HASSUBFOLDER) && HasSubfolder(TrashFilesPath())) a |= SFGAO_HASSUBFOLDER;
      break;
    case ikHome:
    case ikVolume:
      if (path.empty()) return 0;
      a = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET | SFGAO_CANCOPY |
          SFGAO_CANLINK;
      if ((Mask & SFGAO_HASSUBFOLDER) && HasSubfolder(path)) a |= SFGAO_HASSUBFOLDER;
      break;
    case ikEntry: {
      if (path.empty()) return 0;
      struct stat st;
      // An entry that is gone has no attributes at all. A dangling link still exists and gets its
      // own.
      if (lstat(path.c_str(), &st) != 0) return 0;
      a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANLINK | SFGAO_HASPROPSHEET;
      const bool link = S_ISLNK(st.st_mode);
      if (link) a |= SFGAO_LINK;
      const bool folder = S_ISDIR(st.st_mode) || (link && IsFolderMode(path));
      if (folder) a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET;
      const std::string name = GtItemName(items.back());
      if (!name.empty() && name[0] == '.') a |= SFGAO_HIDDEN;
      // For "/home/a.txt" the last slash is at 5 and the parent is "/home"; for "/etc" it is at 0,
      // and one character is kept to give "/" instead of an empty path.
      const std::string parent = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
      const Cardinal rights = SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANMOVE;
      // Renaming, deleting and moving change the directory, not the file, so the parent's write
      // access decides all three together.
      if ((Mask & rights) && access(parent.c_str(), W_OK) == 0) a |= rights;
      // Links are left out because access would follow them and test the target.
      if ((Mask & SFGAO_READONLY) && !link && access(path.c_str(), W_OK) != 0) a |= SFGAO_READONLY;
      if ((Mask & SFGAO_HASSUBFOLDER) && folder && HasSubfolder(path)) a |= SFGAO_HASSUBFOLDER;
      if ((Mask & (SFGAO_COMPRESSED | SFGAO_ENCRYPTED)) && !link) {
        struct statx sx;
        if ((Mask & SFGAO_ENCRYPTED) &&
            statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
            (sx.stx_attributes_mask & STATX_ATTR_ENCRYPTED) && (sx.stx_attributes & STATX_ATTR_ENCRYPTED))
          a |= SFGAO_ENCRYPTED;
        if (Mask & SFGAO_COMPRESSED) {
          // O_NONBLOCK keeps the open from waiting for a writer when the entry is a pipe.
          int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
          if (fd >= 0) {
            int flags = 0;
            if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_COMPR_FL)) a |= SFGAO_COMPRESSED;
            close(fd);
          }
        }
      }
      break;
    }
  }
  // Drops the bits that were set above without being asked for.
  return a & Mask;
}

WideString TShellFolder::GetDisplayNameOf(PCItemIDList Pidl, Cardinal Flags) const {
  std::vector<PCItemIDList> items;
  if (!GtPidlItems(Pidl, &items)) return {};
  if (items.empty()) return FKind == 0 ? WideString(u"Desktop") : WideString();
  const std::string path = ChildPath(Pidl);
  // A full parsing name is the native path. Items without one fall through to their label, as do
  // requests with SHGDN_INFOLDER.
  if ((Flags & SHGDN_FORPARSING) && !(Flags & SHGDN_INFOLDER) && !path.empty()) return WideFileName(path);
  PCItemIDList last = items.back();
  switch (GtItemKind(last)) {
    case ikHome: return u"Home";
    case ikComputer: return u"Computer";
    case ikNetwork: return u"Network";
    case ikTrash: return u"Trash";
    case ikVolume: {
      const std::string n = GtItemName(last);
      // The text after the last slash would be empty for the root; "/media/usb" gives "usb".
      if (n == "/") return u"File System";
      return WideFileName(n.substr(n.rfind('/') + 1));
    }
    case ikEntry: return WideFileName(GtItemName(last));
  }
  return {};
}

// Renames a direct child within this folder. NewPidl, if given, is null on failure, otherwise an
// item the caller must free.
HRESULT TShellFolder::SetNameOf(PCItemIDList Pidl, const WideString& Name, PItemIDList* NewPidl) const {
  if (NewPidl) *NewPidl = nullptr;
  std::vector<PCItemIDList> items;
  if (!GtPidlItems(Pidl, &items) || items.size() != 1 || GtItemKind(items[0]) != ikEntry) return E_INVALIDARG;
  const std::string native = NativeFileName(Name);
  // A slash would turn the rename into a move to another folder.
  if (native.empty() || native == "." || native == ".." || native.find('/') != std::string::npos)
    return E_INVALIDARG;
  const std::string from = ChildPath(Pidl), to = JoinPath(NativePath(), native);
  if (from.empty() || to.empty()) return E_INVALIDARG;
  // The kernel refuses an existing target in the same step as the rename. EINVAL or ENOSYS leads
  // to the fallback; other errors go into the low 16 bits of the result, so EEXIST, 17, becomes
  // 0x80070011.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return static_cast<HRESULT>(0x80070000u | (errno & 0xFFFF));
    // File systems without the exclusive rename: refuse an existing target.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return static_cast<HRESULT>(0x80070000u | EEXIST);
    if (rename(from.c_str(), to.c_str()) != 0) return static_cast<HRESULT>(0x80070000u | (errno & 0xFFFF));
  }
  // A rename doesn't change what the entry is, so the old item's flags are kept.
  if (NewPidl) *NewPidl = GtMakeItem(ikEntry, GtItemFlags(items[0]), native);
  return S_OK;
}

// Fresh is set for the Size column. After find data was read, Size finds Primed set and reuses the
// status, and a later column with Fresh false reuses it too. Asking for Size once more finds
// Primed cleared and reads again. St is usable only if the answer is true.
bool TShellFolder::ColumnLstat(PCItemIDList Pidl, bool Fresh, struct stat& St, const std::string*& Path) const {
  size_t bytes = 0;
  if (GtPidlWalk(Pidl, &bytes, nullptr) < 1) return false;
  const std::string_view item(reinterpret_cast<const char*>(Pidl->abID), bytes);
  TRowCache& c = tRow;
  const bool same = c.Folder == FSerial && c.Item == item;
  if (same && c.Enumerated) {  // as fresh as a read now
    c.Enumerated = false;
    c.Primed = true;
  }
  if (!same) {
    c.Folder = FSerial;
    c.Item = item;
    c.Path = ChildPath(Pidl);
    c.Enumerated = false;
  }
  // A failed read is kept as well: the row's other columns answer false without trying again,
  // until a fresh read is asked for.
  if (!same || (Fresh && !c.Primed)) c.Ok = !c.Path.empty() && lstat(c.Path.c_str(), &c.St) == 0;
  // Cleared by whichever column is asked first, so only a Size request directly after the find
  // data is served without a read.
  c.Primed = false;
  St = c.St;
  Path = &c.Path;
  return c.Ok;
}

// Reuses the row whenever its last read succeeded, even if a column made that read. Unlike
// ColumnLstat, it tries again after a failed one.
bool TShellFolder::FindDataLstat(PCItemIDList Pidl, struct stat& St, const std::string*& Path) const {
  size_t bytes = 0;
  if (GtPidlWalk(Pidl, &bytes, nullptr) < 1) return false;
  const std::string_view item(reinterpret_cast<const char*>(Pidl->abID), bytes);
  TRowCache& c = tRow;
  Path = &c.Path;
  if (c.Folder == FSerial && c.Item == item && c.Ok) {
    // The columns just read it, or the enumeration did: then it serves the
    // Size column once, as a fresh read would.
    if (c.Enumerated) {
      c.Enumerated = false;
      c.Primed = true;
    }
    St = c.St;
    return true;
  }
  c.Folder = FSerial;
  c.Item = item;
  c.Path = ChildPath(Pidl);
  c.Enumerated = false;
  c.Ok = !c.Path.empty() && lstat(c.Path.c_str(), &c.St) == 0;
  // Only a successful read may stand in for the Size column's own.
  c.Primed = c.Ok;
  St = c.St;
  return c.Ok;
}

bool TShellFolder::GetFindData(PCItemIDList Pidl, WIN32_FIND_DATAW& FindData) const {
  PCItemIDList last = nullptr;
  if (GtPidlWalk(Pidl, nullptr, &last) < 1 || GtItemKind(last) != ikEntry) return false;
  struct stat st;
  const std::string* path = nullptr;
  if (!FindDataLstat(Pidl, st, path)) return false;
  // The name follows the item's header. It is a view into Pidl, so no string is built for each
  // row.
  const std::string_view name = ItemBytes(last).substr(GT_ITEM_HEADER);
  return GtFindDataOfStat(*path, st, name, FindData);
}

// A null Pidl asks for the column's title. A row whose status can't be read gives empty text and
// still S_OK, so a file that vanishes during a listing leaves blank cells.
HRESULT TShellFolder::GetDetailsOf(PCItemIDList Pidl, Integer Column, SHELLDETAILS& Details) const {
  if (Column < 0 || Column >= Integer(std::size(kColumns))) return E_FAIL;
  Details.fmt = kColumns[Column].Fmt;
  Details.cxChar = kColumns[Column].Chars;
  Details.str.clear();
  if (!Pidl) {
    Details.str = kColumns[Column].Title;
    return S_OK;
  }
  if (Column == 0) {
    Details.str = GetDisplayNameOf(Pidl, SHGDN_INFOLDER);
    return S_OK;
  }
  struct stat st;
  const std::string* row = nullptr;
  if (!ColumnLstat(Pidl, Column == 1, st, row)) return S_OK;
  const std::string& path = *row;
  // Only a link costs a further stat, to learn what it leads to.
  const bool folder = S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && IsFolderMode(path));
  if (Column == 1) {
    // Folders and links show no size.
    if (!folder && !S_ISLNK(st.st_mode)) Details.str = SizeText(uint64_t(st.st_size));
  } else if (Column == 2) {
    Details.str = MimeTypeOfFile(path);
  } else {
    Details.str = DateText(st.st_mtim);
  }
  return S_OK;
}

HRESULT TShellFolder::GetDefaultColumnState(Integer Column, Cardinal& State) const {
  if (Column < 0 || Column >= Integer(std::size(kColumns))) return E_FAIL;
  State = SHCOLSTATE_ONBYDEFAULT;
  return S_OK;
}

// The target as stored in the link, so a relative one stays relative to the link's folder. Empty
// if the path is no link or can't be read.
std::string TShellFolder::LinkTargetOf(PCItemIDList Pidl) const {
  const std::string path = ChildPath(Pidl);
  if (path.empty()) return {};
  std::string buf(4096, '\0');
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0) return {};
  // readlink writes no terminator; the count it returns is the only end of the text.
  buf.resize(size_t(n));
  return buf;
}

// Each call makes a new folder object with its own serial, so rows cached for one don't serve
// another.
IShellFolder SHGetDesktopFolder() {
  PItemIDList empty = static_cast<PItemIDList>(CoTaskMemAlloc(2));
  IShellFolder f = std::make_shared<TShellFolder>(empty);
  CoTaskMemFree(empty);
  return f;
}

// Parses from the desktop: an absolute path goes through Computer, a bare name is looked up in the
// desktop folder. Null when it can't be parsed; the reason is dropped. The caller frees the list.
PItemIDList GtPathToPidl(const WideString& Path) {
  PItemIDList p = nullptr;
  SHGetDesktopFolder()->ParseDisplayName(Path, p);
  return p;
}
