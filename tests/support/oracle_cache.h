// A store of what the oracles and fixture makers answered, for one test run.
// The same outside command on the same bytes gives the same answer: the
// format shards each make the same fixtures, and the sanitizer build's tests
// ask ImageMagick, exiftool and the rest what the release build's tests have
// just asked them, about files our deterministic writers made byte for byte
// the same. On a loaded machine those runs are a third of what the tests
// cost. With GT_ORACLE_CACHE naming a folder, a plain command (see
// detail::ParsePlain) of one of the file tools (FileTool) is run once for
// each key and its answer replayed after: its exit code, its standard output
// and the files it wrote. Without it, every command runs.
//
// The key holds the program (its path, size and time), each word, and for
// each word that names a file its content (a folder, all its files); a path
// that does not exist yet counts by its last name only, as the folders the
// tests write into have names made afresh each time. The environment counts,
// but for what each test process has of its own (its shard, the sanitizers'
// options), and a home or settings folder made afresh counts by what it holds. A command is run and not stored when the key cannot say all it
// reads or its answer cannot say all it did: a word holding a path within
// other text, a path into a folder too large to watch, a file removed, or a
// file written that no word names (a backup beside the file it edits).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/process.h"
#include "tests/support/files.h"

namespace gt_test {
namespace oracle_cache {

// Two 64-bit hashes of different families, so that a key collides only if
// both do.
struct THash {
  uint64_t A = 1469598103934665603ull;  // FNV-1a
  uint64_t B = 0x9E3779B97F4A7C15ull;   // a multiply-rotate mix
  void Add(const void* Data, size_t Size) {
    const auto* p = static_cast<const unsigned char*>(Data);
    for (size_t i = 0; i < Size; ++i) {
      A = (A ^ p[i]) * 1099511628211ull;
      B = ((B ^ p[i]) * 0xBF58476D1CE4E5B9ull);
      B ^= B >> 29;
    }
  }
  void Add(const std::string& S) {
    const uint64_t n = S.size();
    Add(&n, sizeof n);
    Add(S.data(), S.size());
  }
  std::string Hex() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(A),
                  static_cast<unsigned long long>(B));
    return buf;
  }
};

// What a folder holds, one level or all the way down: for each name its kind,
// size, time and inode, enough to see that a command changed it.
struct TEntry {
  bool Dir = false;
  off_t Size = 0;
  int64_t Time = 0;
  ino_t Ino = 0;
  bool operator==(const TEntry&) const = default;
};
using TListing = std::map<std::string, TEntry>;

inline TEntry EntryOf(const struct stat& St) {
  return {S_ISDIR(St.st_mode), St.st_size, int64_t(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec, St.st_ino};
}

inline constexpr size_t kMostEntries = 256;

// Empty optional when the folder cannot be read, holds something that is not
// a file or folder, or is too large to watch.
inline std::optional<TListing> List(const std::string& Dir, bool Deep) {
  TListing out;
  std::vector<std::string> todo{""};
  while (!todo.empty()) {
    const std::string rel = todo.back();
    todo.pop_back();
    DIR* d = ::opendir((rel.empty() ? Dir : Dir + "/" + rel).c_str());
    if (!d) return std::nullopt;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string r = rel.empty() ? name : rel + "/" + name;
      struct stat st{};
      if (::lstat((Dir + "/" + r).c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ||
          out.size() >= kMostEntries) {
        ::closedir(d);
        return std::nullopt;
      }
      out[r] = EntryOf(st);
      if (Deep && S_ISDIR(st.st_mode)) todo.push_back(r);
    }
    ::closedir(d);
  }
  return out;
}

inline std::string Parent(const std::string& Path) {
  const size_t at = Path.rfind('/');
  if (at == std::string::npos) return ".";
  return at == 0 ? "/" : Path.substr(0, at);
}

// One word of the command as the key sees it.
struct TWord {
  enum EKind { Literal, InFile, Folder, NewPath } Kind = Literal;
  std::string Path;  // the file or folder it names, for all but Literal
};

// The key of a command and what must be watched while it runs; nothing when
// the command cannot be stored.
struct TPlan {
  std::string Key;
  std::vector<TWord> Words;
  std::map<std::string, TListing> Watched;  // folders: the words' own and the ones holding their files
};

inline bool SystemPath(const std::string& P) {
  for (const char* root : {"/usr/", "/etc/", "/bin/", "/lib", "/dev/", "/proc/", "/sys/"})
    if (P.rfind(root, 0) == 0) return true;
  return false;
}

inline bool PlainPathText(const std::string& P) {
  for (const unsigned char c : P)
    if (!(std::isalnum(c) || std::strchr("._/+,@%-~", c))) return false;
  return true;
}

// What the folder at Path holds, names and contents, as a hash; nothing when
// a file cannot be read or the files hold more than Most bytes.
inline std::optional<std::string> FolderHash(const std::string& Path, const TListing& Listing, size_t Most) {
  THash h;
  std::string content;
  size_t total = 0;
  for (const auto& [rel, e] : Listing) {
    h.Add(rel);
    h.Add(e.Dir ? "d" : "f");
    if (e.Dir) continue;
    total += size_t(e.Size);
    if (total > Most || !ReadFileText(Path + "/" + rel, content)) return std::nullopt;
    h.Add(content);
  }
  return h.Hex();
}

// An entry of the environment as the key sees it. A test gives the programs
// it starts a home and settings folders of their own, made afresh under a new
// name for each test, so such a path counts by what a tool could read there,
// not by its name: a settings folder or file by what it holds, a home by its
// hidden entries, where programs keep their settings (ImageMagick's and
// exiftool's among them); the pictures and the program's own state that a
// test keeps in its home are no tool's settings. A folder too large to read
// counts by its path.
inline void AddEnvironment(const std::string& Entry, THash& Key) {
  const size_t eq = Entry.find('=');
  const std::string path = eq == std::string::npos ? std::string() : Entry.substr(eq + 1);
  if (path.empty() || path[0] != '/' || SystemPath(path + "/")) {
    Key.Add(Entry);
    return;
  }
  const std::string name = Entry.substr(0, eq + 1);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    Key.Add(name + "n" + path.substr(path.rfind('/') + 1));
    return;
  }
  std::string content;
  if (S_ISREG(st.st_mode) && ReadFileText(path, content)) {
    THash h;
    h.Add(content);
    Key.Add(name + "f" + h.Hex());
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    auto listing = List(path, name != "HOME=");
    if (listing && name == "HOME=") {
      TListing hidden;
      for (const auto& [rel, e] : *listing) {
        if (rel[0] != '.') continue;
        hidden[rel] = e;
        if (!e.Dir) continue;
        const auto below = List(path + "/" + rel, true);
        if (!below || hidden.size() + below->size() > kMostEntries) {
          listing.reset();
          break;
        }
        for (const auto& [r, f] : *below) hidden[rel + "/" + r] = f;
      }
      if (listing) listing = std::move(hidden);
    }
    constexpr size_t kMostEnvironmentBytes = size_t(4) << 20;
    if (listing)
      if (const auto h = FolderHash(path, *listing, kMostEnvironmentBytes)) {
        Key.Add(name + "d" + *h);
        return;
      }
  }
  Key.Add(Entry);
}

// The word W as the key sees it, adding to the key and to what is watched;
// false when the command cannot be stored.
inline bool AddWord(const std::string& W, THash& Key, TPlan& Plan) {
  // A path can follow an option's '=' or a format's ':' (png:/tmp/x.png) and
  // be followed by a frame number (f.tif[0]).
  std::string head, path = W, tail;
  if (W.find('/') != std::string::npos || W.find('.') != std::string::npos) {
    size_t from = 0;
    const size_t slash = W.find('/');
    for (const char sep : {'=', ':'}) {
      const size_t at = W.find(sep);
      if (at != std::string::npos && (slash == std::string::npos || at < slash)) from = std::max(from, at + 1);
    }
    head = W.substr(0, from);
    path = W.substr(from);
    if (!path.empty() && path.back() == ']') {
      const size_t open = path.rfind('[');
      if (open != std::string::npos) {
        tail = path.substr(open);
        path.erase(open);
      }
    }
  }
  TWord word;
  struct stat st{};
  const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
  if (path.empty() || SystemPath(path) || (!exists && path.find('/') == std::string::npos)) {
    // A plain word; one that names a file only after the run is seen then.
    if (W.find('/') != std::string::npos && !SystemPath(path) && !PlainPathText(path)) return false;
    if (!path.empty() && !SystemPath(path)) word.Path = path;
    Key.Add("w" + W);
    Plan.Words.push_back(word);
    return true;
  }
  if (!PlainPathText(path)) return false;
  word.Path = path;
  std::string content;
  if (!exists) {
    // Its folder must be there to watch: "-o/tmp/x" is no path of its own.
    struct stat ps{};
    if (::stat(Parent(path).c_str(), &ps) != 0 || !S_ISDIR(ps.st_mode)) return false;
    word.Kind = TWord::NewPath;
    const size_t at = path.rfind('/');
    Key.Add("n" + head + path.substr(at + 1) + tail);
  } else if (S_ISREG(st.st_mode)) {
    word.Kind = TWord::InFile;
    if (!ReadFileText(path, content)) return false;
    THash h;
    h.Add(content);
    Key.Add("f" + head + h.Hex() + tail);
  } else if (S_ISDIR(st.st_mode)) {
    word.Kind = TWord::Folder;
    const auto listing = List(path, true);
    if (!listing) return false;
    const auto h = FolderHash(path, *listing, SIZE_MAX);
    if (!h) return false;
    Key.Add("d" + head + *h + tail);
    Plan.Watched[path] = *listing;
  } else {
    return false;
  }
  if (word.Kind != TWord::Folder && !Plan.Watched.count(Parent(path))) {
    const auto listing = List(Parent(path), false);
    if (!listing) return false;
    Plan.Watched[Parent(path)] = *listing;
  }
  Plan.Words.push_back(word);
  return true;
}

inline bool OwnVariable(const char* Entry) {
  for (const char* p : {"GTEST_", "ASAN_", "UBSAN_", "LSAN_", "CTEST_", "DASHBOARD_TEST_FROM_CTEST=", "GT_ORACLE_CACHE="})
    if (std::strncmp(Entry, p, std::strlen(p)) == 0) return true;
  return false;
}

// The programs whose answer depends on nothing but their words and the files
// those name: the image, document and metadata tools the tests ask. A
// program that reads the desktop's state (gsettings, xprop, xdg-mime) or a
// shell's utilities are never stored; python3 only running a script file.
inline bool FileTool(const std::string& Program, const std::vector<std::string>& Argv) {
  static const char* const kTools[] = {
      "convert", "identify", "compare", "composite", "magick", "tiffcp", "tiffinfo", "tiffdump", "tiffset",
      "tiff2rgba", "tiffsplit", "tiffcrop", "exiftool", "exiv2", "djpeg", "cjpeg", "jpegtran", "wmf2gd", "gs",
      "qpdf", "pdfimages", "pdftoppm", "pdfinfo", "pngcheck", "gifbuild", "gifsicle", "gif2rgb", "giftext",
      "giffix", "opj_compress", "opj_decompress", "opj_dump", "ffmpeg", "ffprobe", "JxrDecApp", "JxrEncApp",
      "ppmtopgm", "transicc", "jpgicc", "raw-identify", "gdcmconv", "dcmcjpeg", "dcmdjpeg", "dcmcrle", "dcmdrle",
      "dcmcjpls", "dcmdjpls", "dcmdump", "dcm2pnm", "img2dcm", "cwebp", "dwebp", "heif-enc", "heif-convert"};
  const std::string name = Program.substr(Program.rfind('/') + 1);
  if (name == "python3")
    return Argv.size() > 1 && Argv[1].size() > 3 && Argv[1].compare(Argv[1].size() - 3, 3, ".py") == 0;
  for (const char* t : kTools)
    if (name == t) return true;
  return false;
}

// The folder of the store, when a run has one.
inline const char* Folder() {
  const char* dir = std::getenv("GT_ORACLE_CACHE");
  return dir && *dir ? dir : nullptr;
}

// Argv and the redirections' files (after the words, in order) as one plan;
// Captured says whether standard output is the caller's to read.
inline std::optional<TPlan> Plan(const std::vector<std::string>& Argv, const std::vector<std::string>& RedirectFiles,
                                 const std::string& Redirects, bool Captured) {
  TPlan plan;
  THash key;
  key.Add(std::string("gt-oracle-cache 1"));
  key.Add(Captured ? "capture" : "run");
  const std::string program = GtFindProgram(Argv[0]);
  struct stat st{};
  if (program.empty() || !FileTool(program, Argv) || ::stat(program.c_str(), &st) != 0) return std::nullopt;
  key.Add(program + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
          std::to_string(st.st_mtim.tv_nsec));
  plan.Words.push_back({});
  for (size_t i = 1; i < Argv.size(); ++i)
    if (!AddWord(Argv[i], key, plan)) return std::nullopt;
  key.Add(Redirects);
  for (const auto& f : RedirectFiles)
    if (!AddWord(f, key, plan)) return std::nullopt;
  // The outside tools read none of this project's own variables; its own
  // scripts may.
  const bool script = program.size() >= 8 && program.compare(program.size() - 8, 8, "/python3") == 0;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!OwnVariable(*e) && (script || std::strncmp(*e, "GT_", 3) != 0)) env.emplace_back(*e);
  std::sort(env.begin(), env.end());
  for (const auto& e : env) AddEnvironment(e, key);
  plan.Key = key.Hex();
  return plan;
}

// A stored answer: the exit code, standard output, and each file written as
// the word it is under (with the path below it, for a folder) and its bytes;
// an empty Data with Dir set is a folder made.
struct TWritten {
  uint32_t Word = 0;
  std::string Below;
  bool Dir = false;
  std::string Data;
};
struct TAnswer {
  int32_t Status = 0;
  std::string Output;
  std::vector<TWritten> Files;
};

inline void Put(std::string& To, const std::string& S) {
  const uint64_t n = S.size();
  To.append(reinterpret_cast<const char*>(&n), sizeof n);
  To += S;
}
inline bool Get(const std::string& From, size_t& At, std::string& S) {
  uint64_t n = 0;
  if (From.size() - At < sizeof n) return false;
  std::memcpy(&n, From.data() + At, sizeof n);
  At += sizeof n;
  if (From.size() - At < n) return false;
  S.assign(From, At, size_t(n));
  At += size_t(n);
  return true;
}

inline std::string Encode(const TAnswer& A) {
  std::string out = "GTOC1";
  Put(out, std::to_string(A.Status));
  Put(out, A.Output);
  Put(out, std::to_string(A.Files.size()));
  for (const auto& f : A.Files) {
    Put(out, std::to_string(f.Word));
    Put(out, f.Below);
    Put(out, f.Dir ? "d" : "f");
    Put(out, f.Data);
  }
  return out;
}

inline std::optional<TAnswer> Decode(const std::string& In) {
  if (In.rfind("GTOC1", 0) != 0) return std::nullopt;
  size_t at = 5;
  TAnswer a;
  std::string s;
  if (!Get(In, at, s)) return std::nullopt;
  a.Status = std::atoi(s.c_str());
  if (!Get(In, at, a.Output) || !Get(In, at, s)) return std::nullopt;
  const size_t n = std::strtoul(s.c_str(), nullptr, 10);
  for (size_t i = 0; i < n; ++i) {
    TWritten f;
    std::string kind;
    if (!Get(In, at, s) || !Get(In, at, f.Below) || !Get(In, at, kind) || !Get(In, at, f.Data)) return std::nullopt;
    f.Word = uint32_t(std::strtoul(s.c_str(), nullptr, 10));
    f.Dir = kind == "d";
    a.Files.push_back(std::move(f));
  }
  return at == In.size() ? std::optional<TAnswer>(std::move(a)) : std::nullopt;
}

// The stored answer for Plan, written back into this run's paths; false when
// there is none (or it cannot be replayed, and the command must run).
inline bool Replay(const TPlan& Plan, int& Status, std::string& Output) {
  std::string raw;
  if (!ReadFileText(std::string(Folder()) + "/" + Plan.Key, raw)) return false;
  const auto answer = Decode(raw);
  if (!answer) return false;
  for (const auto& f : answer->Files)
    if (f.Word >= Plan.Words.size() || Plan.Words[f.Word].Kind == TWord::Literal) return false;
  for (const auto& f : answer->Files) {
    const std::string path = Plan.Words[f.Word].Path + (f.Below.empty() ? "" : "/" + f.Below);
    if (f.Dir ? (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) : !WriteFileText(path, f.Data)) return false;
  }
  Status = answer->Status;
  Output = answer->Output;
  return true;
}

// The turn to run the command of a key: the shards of a test program start
// at once and ask for the same fixtures, and one of them makes them while
// the others wait for its answer. Held until destroyed; the lock goes with
// the process, should it die.
class TTurn {
 public:
  explicit TTurn(const TPlan& Plan) {
    ::mkdir(Folder(), 0777);
    Fd = ::open((std::string(Folder()) + "/" + Plan.Key + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    while (Fd >= 0 && ::flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TTurn() {
    if (Fd >= 0) ::close(Fd);
  }
  TTurn(const TTurn&) = delete;
  TTurn& operator=(const TTurn&) = delete;

 private:
  int Fd = -1;
};

// After the command ran: what it wrote, stored under the plan's key, unless
// it did something the answer could not replay.
inline void Store(const TPlan& Plan, int Status, const std::string& Output) {
  TAnswer a;
  a.Status = Status;
  a.Output = Output;
  std::map<std::string, size_t> named;  // a word's path, to its index
  for (size_t i = 0; i < Plan.Words.size(); ++i) {
    const TWord& w = Plan.Words[i];
    if (w.Kind == TWord::Literal) continue;
    named[w.Path] = i;
  }
  // A plain word that names a file only now: written where the key cannot see.
  for (const auto& w : Plan.Words) {
    struct stat st{};
    if (w.Kind == TWord::Literal && !w.Path.empty() && ::stat(w.Path.c_str(), &st) == 0) return;
  }
  for (const auto& [dir, before] : Plan.Watched) {
    const auto now = List(dir, named.count(dir) && Plan.Words[named[dir]].Kind == TWord::Folder);
    if (!now) return;
    for (const auto& [rel, e] : before)
      if (!now->count(rel)) return;  // removed
    const bool own = named.count(dir) && Plan.Words[named[dir]].Kind == TWord::Folder;
    for (const auto& [rel, e] : *now) {
      const auto was = before.find(rel);
      if (was != before.end() && was->second == e) continue;
      if (own) {
        TWritten f;
        f.Word = uint32_t(named[dir]);
        f.Below = rel;
        f.Dir = e.Dir;
        if (!e.Dir && !ReadFileText(dir + "/" + rel, f.Data)) return;
        a.Files.push_back(std::move(f));
        continue;
      }
      const std::string path = dir == "/" ? "/" + rel : dir + "/" + rel;
      const auto word = named.find(path);
      if (word == named.end() || e.Dir || Plan.Words[word->second].Kind == TWord::Folder) return;  // unnamed
    }
  }
  for (const auto& [path, i] : named) {
    const TWord& w = Plan.Words[i];
    if (w.Kind == TWord::Folder) continue;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
      if (w.Kind == TWord::InFile) return;  // removed
      continue;
    }
    if (!S_ISREG(st.st_mode)) return;
    // Parents too large to watch are refused in the plan, so a file is
    // written only if its listing entry changed; read back those entries.
    const auto parent = Plan.Watched.find(Parent(path));
    if (parent == Plan.Watched.end()) return;
    const auto was = parent->second.find(path.substr(path.rfind('/') + 1));
    if (was != parent->second.end() && was->second == EntryOf(st)) continue;
    TWritten f;
    f.Word = uint32_t(i);
    if (!ReadFileText(path, f.Data)) return;
    a.Files.push_back(std::move(f));
  }
  const std::string dir = Folder();
  ::mkdir(dir.c_str(), 0777);
  const std::string final_ = dir + "/" + Plan.Key;
  static std::atomic<unsigned> sequence{0};
  const std::string tmp = final_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence++);
  if (WriteFileText(tmp, Encode(a))) {
    if (::rename(tmp.c_str(), final_.c_str()) != 0) ::unlink(tmp.c_str());
  } else {
    ::unlink(tmp.c_str());
  }
}

}  // namespace oracle_cache
}  // namespace gt_test
