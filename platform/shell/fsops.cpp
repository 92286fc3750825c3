// Tree copy and removal over POSIX.
#include "platform/shell/private/fsops.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gt_shell {

// Gives false with errno set on every failure. Each clean-up step can change errno, so the first
// reason is kept aside and put back last.
bool CopyFile(const std::string& Source, const std::string& Target, const TCancelCheck& Cancel) {
  const int in = open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0) {
    const int e = errno;
    close(in);
    errno = e;
    return false;
  }
  const size_t slash = Target.rfind('/');
  // For "/a/b.txt" this gives "/a/.b.txt.part-XXXXXX". With no slash, npos + 1 wraps to 0, so the
  // folder part is empty and the whole name is used.
  std::string temp = Target.substr(0, slash + 1) + "." + Target.substr(slash + 1) + ".part-XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    const int e = errno;
    close(in);
    errno = e;
    return false;
  }
  bool ok = true;
  int err = 0;
  off_t left = st.st_size;
  bool plain = false;
  std::vector<char> buf;
  while (ok) {
    if (Cancel && Cancel()) {
      ok = false;
      err = ECANCELED;
      break;
    }
    ssize_t n;
    if (!plain) {
      // At most 64 MiB go over per call, so Cancel is asked again between chunks. Null offsets
      // move both descriptors' own positions, so the plain loop carries on where this stopped.
      n = copy_file_range(in, nullptr, out, nullptr, 64 << 20, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        plain = true;  // file systems that cannot: plain reads and writes
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(1 << 20);
      n = read(in, buf.data(), buf.size());
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = write(out, buf.data() + done, size_t(n - done));
        if (w < 0) {
          n = -1;
          break;
        }
        done += w;
      }
    }
    if (n < 0) {
      ok = false;
      err = errno;
    } else if (n == 0) {
      break;
    } else {
      left -= n;
    }
  }
  (void)left;
  // mkostemp creates the file with mode 0600. The source's bits go on before the rename, so Target
  // never shows the temporary mode.
  if (ok && fchmod(out, st.st_mode & 07777) != 0) ok = false, err = errno;
  if (close(out) != 0 && ok) ok = false, err = errno;
  close(in);
  if (ok && rename(temp.c_str(), Target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    errno = err;
  }
  return ok;
}

bool CopyTree(const std::string& Source, const std::string& Target, const TCancelCheck& Cancel) {
  if (Cancel && Cancel()) {
    errno = ECANCELED;
    return false;
  }
  struct stat st;
  if (lstat(Source.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::string link(4096, '\0');
    const ssize_t n = readlink(Source.c_str(), link.data(), link.size());
    if (n < 0) return false;
    link.resize(size_t(n));
    // symlink fails on an existing name, so an old file or link goes first. Finding nothing to
    // remove is normal, hence the ignored result.
    unlink(Target.c_str());
    return symlink(link.c_str(), Target.c_str()) == 0;
  }
  if (!S_ISDIR(st.st_mode)) return CopyFile(Source, Target, Cancel);
  // The owner's bits are added so that entries can be created inside: a 0555 source folder starts
  // as 0755, less the umask, and gets 0555 at the end.
  if (mkdir(Target.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0 && errno != EEXIST) return false;
  DIR* d = opendir(Source.c_str());
  if (!d) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (!CopyTree(Source + "/" + e->d_name, Target + "/" + e->d_name, Cancel)) {
      ok = false;
      break;
    }
  }
  // closedir and chmod may overwrite errno, which still holds the reason an entry failed.
  const int e = errno;
  closedir(d);
  if (ok) chmod(Target.c_str(), st.st_mode & 07777);
  errno = e;
  return ok;
}

namespace {
// FTW_DP marks a folder whose entries were already visited, so rmdir finds it empty. A nonzero
// return ends the walk and becomes nftw's result.
int RemoveOne(const char* Path, const struct stat*, int Flag, struct FTW*) {
  return (Flag == FTW_DP ? rmdir(Path) : unlink(Path)) == 0 ? 0 : -1;
}
}  // namespace

bool RemoveTree(const std::string& Path) {
  struct stat st;
  if (lstat(Path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlink(Path.c_str()) == 0;
  // FTW_DEPTH hands over entries before their folder, and FTW_PHYS reports links themselves. The
  // 32 limits the folders held open at once, not the depth.
  return nftw(Path.c_str(), RemoveOne, 32, FTW_DEPTH | FTW_PHYS) == 0;
}

}  // namespace gt_shell
