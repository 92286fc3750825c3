// The freedesktop trash, written and read as its published conventions and other
// implementations (trash-cli, file managers) do.
#include "platform/shell/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/base/fileutils.h"
#include "platform/base/xdgdirs.h"
#include "platform/shell/private/fsops.h"
#include "platform/shell/shlobj.h"

namespace {

// The path is worked out again on each call and nothing is created here. GtTrashEntries and
// GtEmptyTrash work on this folder alone, so trashes on other volumes are outside their reach.
std::string HomeTrash() { return NativeFileName(GtXdgDataHome()) + "/Trash"; }

// Missing parents are made first by recursion, with 0700 whatever Mode says, so Mode applies to
// the last folder alone. A path that exists already succeeds only when it is a folder or a link to
// one.
bool MakeDirs(const std::string& Dir, mode_t Mode) {
  struct stat st;
  if (stat(Dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = Dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(Dir.substr(0, slash), 0700)) return false;
  // EEXIST counts as success because another process may make the folder between the stat above
  // and this call.
  return mkdir(Dir.c_str(), Mode) == 0 || errno == EEXIST;
}

bool PrepareTrash(const std::string& Trash) {
  return MakeDirs(Trash, 0700) && MakeDirs(Trash + "/files", 0700) && MakeDirs(Trash + "/info", 0700);
}

// lstat reports the device holding a symbolic link itself, which is what a rename would move, not
// that of its target. A path that cannot be examined gives dev_t(-1), which GtTrashDirFor uses to
// recognise folders that do not exist yet.
dev_t DeviceOf(const std::string& Path) {
  struct stat st;
  return lstat(Path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The top folder of the volume holding a path: the last folder going up
// that is still on the same device.
std::string TopDir(const std::string& Path) {
  const dev_t dev = DeviceOf(Path);
  std::string dir = Path.substr(0, Path.rfind('/'));
  if (dir.empty()) return "/";
  for (;;) {
    const size_t slash = dir.rfind('/');
    const std::string up = slash == 0 ? "/" : dir.substr(0, slash);
    // With a volume mounted at /mnt/usb, the path /mnt/usb/docs/a.txt starts at /mnt/usb/docs,
    // climbs to /mnt/usb and stops there, because /mnt is on another device.
    if (up == dir || DeviceOf(up) != dev) return dir;
    if (up == "/") return DeviceOf("/") == dev ? "/" : dir;
    dir = up;
  }
}

std::string LocalTime() {
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// Gives the first Path= line after the section header, decoded. An unreadable file or one without
// such a line gives an empty string, which GtRestoreFromTrash turns into ENOENT.
std::string ReadInfoPath(const std::string& InfoFile) {
  std::ifstream in(InfoFile);
  std::string line;
  bool section = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[Trash Info]") section = true;
    else if (section && line.compare(0, 5, "Path=") == 0) return GtTrashDecodePath(line.substr(5));
  }
  return {};
}

}  // namespace

std::string GtTrashEncodePath(const std::string& Path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte has to be unsigned, or values above 127 could index hex with a negative number. A
  // space (0x20) becomes %20, and a two-byte UTF-8 letter such as C3 A9 becomes %C3%A9.
  for (unsigned char c : Path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string GtTrashDecodePath(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands: "a%20b" gives "a b",
    // while "50%" stays "50%". The digit checks also keep stoi from throwing.
    if (Text[i] == '%' && i + 2 < Text.size() && std::isxdigit(Byte(Text[i + 1])) && std::isxdigit(Byte(Text[i + 2]))) {
      out += char(std::stoi(Text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += Text[i];
    }
  }
  return out;
}

namespace {

// The n-th name tried for a trash entry: the name, then "base.2.ext" …
std::string CandidateName(const std::string& Name, int N) {
  if (N == 1) return Name;
  const size_t dot = Name.rfind('.');
  // For N = 2, "a.txt" becomes "a.2.txt" and "a.tar.gz" becomes "a.tar.2.gz". A name without a
  // dot, or with its only dot in front like ".profile", gets the number at the end: ".profile.2".
  if (dot == std::string::npos || dot == 0) return Name + "." + std::to_string(N);
  return Name.substr(0, dot) + "." + std::to_string(N) + Name.substr(dot);
}

}  // namespace

std::string GtTrashDirFor(const std::string& NativePath, std::string* Top) {
  if (Top) Top->clear();
  const std::string home = HomeTrash();
  // The home trash may not exist yet, so its device is taken from the nearest ancestor that does.
  // The devices must match because GtMoveToTrash relies on a plain rename, which cannot cross
  // volumes.
  std::string homeTop = home;
  while (DeviceOf(homeTop) == dev_t(-1) && homeTop.rfind('/') > 0) homeTop = homeTop.substr(0, homeTop.rfind('/'));
  if (DeviceOf(NativePath) == DeviceOf(homeTop)) return PrepareTrash(home) ? home : std::string();
  const std::string top = TopDir(NativePath);
  const std::string uid = std::to_string(getuid());
  const std::string shared = (top == "/" ? std::string() : top) + "/.Trash";
  struct stat st;
  // A shared .Trash counts only when it is a real, sticky folder.
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
      PrepareTrash(shared + "/" + uid)) {
    if (Top) *Top = top;
    return shared + "/" + uid;
  }
  const std::string own = (top == "/" ? std::string() : top) + "/.Trash-" + uid;
  // A folder already there is accepted only when it is a real directory owned by this user; lstat
  // makes a symbolic link fail the test.
  if (lstat(own.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != getuid())) return {};
  if (!PrepareTrash(own)) return {};
  if (Top) *Top = top;
  return own;
}

bool GtMoveToTrash(const std::string& NativePath, std::string* TrashedAs) {
  struct stat st;
  if (lstat(NativePath.c_str(), &st) != 0) return false;
  std::string top;
  const std::string trash = GtTrashDirFor(NativePath, &top);
  if (trash.empty()) {
    errno = EXDEV;
    return false;
  }
  const std::string name = NativePath.substr(NativePath.rfind('/') + 1);
  std::string relative = NativePath;
  // With top "/mnt/usb", "/mnt/usb/docs/a.txt" is recorded as "docs/a.txt". A top of "/" has no
  // further separator to skip, hence its own case. For the home trash top is empty and the
  // absolute path is recorded.
  if (!top.empty()) relative = top == "/" ? NativePath.substr(1) : NativePath.substr(top.size() + 1);
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = CandidateName(name, n);
    // The files folder is checked as well as the info folder, since an entry may lack its info
    // file and rename would replace an existing file.
    if (lstat((trash + "/files/" + candidate).c_str(), &st) == 0) continue;
    const std::string info = trash + "/info/" + candidate + ".trashinfo";
    // The info file claims the name: made exclusively, before the move.
    int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Another entry holds this name's info file, so the next number is tried. Other errors end
      // the move with open's errno.
      if (errno == EEXIST) continue;
      return false;
    }
    const std::string text = "[Trash Info]\nPath=" + GtTrashEncodePath(relative) + "\nDeletionDate=" + LocalTime() + "\n";
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    const std::string target = trash + "/files/" + candidate;
    if (!written || rename(NativePath.c_str(), target.c_str()) != 0) {
      // The error is saved before unlink can change errno. A short write need not set errno, so it
      // is reported as EIO.
      const int e = written ? errno : EIO;
      unlink(info.c_str());
      errno = e;
      return false;
    }
    if (TrashedAs) *TrashedAs = target;
    return true;
  }
  errno = EEXIST;
  return false;
}

std::string GtTrashOriginalPath(const std::string& TrashEntry) {
  const size_t slash = TrashEntry.rfind('/');
  // "/files" is six characters and must stand directly before the entry's name, so a path deeper
  // inside a trashed folder yields an empty string.
  if (slash == std::string::npos || slash < 6 || TrashEntry.compare(slash - 6, 6, "/files") != 0) return {};
  const std::string trash = TrashEntry.substr(0, slash - 6);
  std::string path = ReadInfoPath(trash + "/info/" + TrashEntry.substr(slash + 1) + ".trashinfo");
  if (path.empty() || path[0] == '/') return path;
  // Relative to the volume's top folder: the trash is "$top/.Trash/$uid" or "$top/.Trash-$uid".
  std::string top = trash.substr(0, trash.rfind('/'));
  // ".Trash-1000" lies one level below the top folder but ".Trash/1000" lies two, so the latter
  // needs a second cut.
  if (trash.substr(trash.rfind('/') + 1).compare(0, 7, ".Trash-") != 0) top = top.substr(0, top.rfind('/'));
  return (top.empty() ? std::string() : top) + "/" + path;
}

bool GtRestoreFromTrash(const std::string& TrashEntry) {
  const std::string original = GtTrashOriginalPath(TrashEntry);
  if (original.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st;
  // This refuses a taken name before any parent folder is made; RENAME_NOREPLACE below covers a
  // name taken after this check.
  if (lstat(original.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  const std::string parent = original.substr(0, original.rfind('/'));
  if (!parent.empty()) MakeDirs(parent, 0755);
  if (renameat2(AT_FDCWD, TrashEntry.c_str(), AT_FDCWD, original.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EXDEV) return false;
    // On another volume the entry is copied, and the trashed one is removed only once the copy has
    // succeeded.
    if (!gt_shell::CopyTree(TrashEntry, original, nullptr) || !gt_shell::RemoveTree(TrashEntry)) return false;
  }
  const size_t slash = TrashEntry.rfind('/');
  // The info file goes last, so a restore that failed above still has the record of where the
  // entry came from.
  unlink((TrashEntry.substr(0, slash - 6) + "/info/" + TrashEntry.substr(slash + 1) + ".trashinfo").c_str());
  return true;
}

std::vector<std::string> GtTrashEntries() {
  std::vector<std::string> out;
  const std::string files = HomeTrash() + "/files";
  if (DIR* d = opendir(files.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(files + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

bool GtEmptyTrash() {
  bool ok = true;
  const std::string trash = HomeTrash();
  for (const auto& entry : GtTrashEntries()) {
    // RemoveTree stands before ok so that it still runs for the remaining entries after one has
    // failed.
    ok = gt_shell::RemoveTree(entry) && ok;
    unlink((trash + "/info/" + entry.substr(entry.rfind('/') + 1) + ".trashinfo").c_str());
  }
  // Info files whose entry went missing go too.
  if (DIR* d = opendir((trash + "/info").c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlink((trash + "/info/" + e->d_name).c_str());
    closedir(d);
  }
  return ok;
}
