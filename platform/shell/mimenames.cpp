// The MIME type of a file for the Type column and its sort.
//
// The database decides a type by name with every literal and wildcard
// pattern it knows, building each pattern afresh for every name asked: tens
// of microseconds a name, most of a folder listing's time. Nearly all names
// are decided by plain "*.ext" patterns alone, and those see only the name
// from its first dot on. So the database is asked once per such tail and its
// answer is reused for every other name with the same tail, provided the name
// can match none of the other patterns (literals such as "makefile",
// wildcards such as "readme*" or "*.[1-9]", suffixes such as "*~"). Those
// patterns are read from the glob lists (globs2) the database is built from,
// in each folder it reads; without them every name is asked, as before. The
// database itself still gives every answer; this only avoids asking it again.
#include <sys/stat.h>

#include <QMimeDatabase>
#include <QStandardPaths>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/shell/private/nsprivate.h"

namespace {

QString QtPath(const std::string& Native) { return QString::fromLocal8Bit(Native.c_str()); }

WideString FromQt(const QString& S) { return WideString(reinterpret_cast<const char16_t*>(S.utf16()), S.size()); }

char Lower(char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; }
char Upper(char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; }

// Whether Name, in lower case, may match Pattern ('*', '?' and bracket sets)
// in either case: a superset of the database's own matching, whatever the
// pattern's case flag, which is all the reuse needs.
bool MayMatch(const char* P, const char* N) {
  for (; *P; ++P, ++N) {
    if (*P == '*') {
      while (P[1] == '*') ++P;
      if (!P[1]) return true;
      for (; *N; ++N)
        if (MayMatch(P + 1, N)) return true;
      return false;
    }
    if (!*N) return false;
    if (*P == '?') continue;
    if (*P == '[') {
      const char* q = P + 1;
      const bool negate = *q == '!' || *q == '^';
      if (negate) ++q;
      // The name's letter in either case: in or out of the set.
      const char c = Lower(*N), u = Upper(c);
      bool inLower = false, inUpper = false;
      for (bool first = true; *q && (first || *q != ']'); first = false, ++q) {
        const bool range = q[1] == '-' && q[2] && q[2] != ']';
        const char from = q[0], to = range ? q[2] : q[0];
        inLower |= c >= from && c <= to;
        inUpper |= u >= from && u <= to;
        if (range) q += 2;
      }
      if (!*q) return true;  // an unclosed set: assume it matches
      if (negate ? inLower && inUpper : !inLower && !inUpper) return false;
      P = q;
      continue;
    }
    if (Lower(*P) != Lower(*N)) return false;
  }
  return !*N;
}

class TMimeNames {
 public:
  WideString TypeOf(const std::string& Path) {
    const size_t slash = Path.rfind('/');
    const char* name = Path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    std::string_view tail;
    bool reuse = false;
    {
      std::lock_guard<std::mutex> g(FLock);
      Refresh();
      reuse = FUsable && Plain(name);
      if (reuse) {
        const char* dot = std::strchr(name, '.');
        tail = dot ? dot : "";
        auto it = FByTail.find(tail);
        if (it != FByTail.end()) return it->second.empty() ? ByContent(Path) : it->second;
      }
    }
    const QMimeType t = FDb.mimeTypeForFile(QtPath(Path), QMimeDatabase::MatchExtension);
    // An empty entry stands for "no pattern decides": the content does.
    const WideString byName = t.isDefault() ? WideString() : FromQt(t.name());
    if (reuse) {
      std::lock_guard<std::mutex> g(FLock);
      if (FByTail.size() > 4096) FByTail.clear();
      FByTail.emplace(tail, byName);
    }
    return byName.empty() ? ByContent(Path) : byName;
  }

 private:
  WideString ByContent(const std::string& Path) { return FromQt(FDb.mimeTypeForFile(QtPath(Path)).name()); }

  // A name in ASCII (other letters may fold into a pattern's) that no
  // pattern other than a plain "*.ext" may match.
  bool Plain(const char* Name) const {
    char lower[256];
    uint64_t has[2] = {};  // the characters the name holds
    size_t n = 0;
    for (const char* p = Name; *p; ++p, ++n) {
      if (static_cast<unsigned char>(*p) >= 0x80 || n + 1 >= sizeof lower) return false;
      lower[n] = Lower(*p);
      has[lower[n] >> 6] |= uint64_t(1) << (lower[n] & 63);
    }
    lower[n] = 0;
    const std::string_view name(lower, n);
    // What every match needs, cheapest first: the first character (the
    // patterns are kept by it), the characters of its longest run of plain
    // ones, that run, the end after the last '*'.
    auto mayMatch = [&](const TOther& o) {
      if (o.Needs[0] & ~has[0] || o.Needs[1] & ~has[1]) return false;
      if (!o.Needle.empty() && name.find(o.Needle) == std::string_view::npos) return false;
      if (o.TailLength > n || !MayMatch(o.Tail.c_str(), lower + n - o.TailLength)) return false;
      return MayMatch(o.Pattern.c_str(), lower);
    };
    for (const TOther& o : FWild)
      if (mayMatch(o)) return false;
    if (n > 0)
      for (const TOther& o : FByHead[static_cast<unsigned char>(lower[0])])
        if (mayMatch(o)) return false;
    return true;
  }

  // A pattern other than "*.ext", lower case, with what any name it matches
  // must hold.
  struct TOther {
    std::string Pattern, Needle, Tail;
    uint64_t Needs[2] = {};  // the needle's characters
    bool Never = false;      // a needle outside ASCII
    char Head = 0;  // the first character when it is plain
    size_t TailLength = 0;  // characters the tail takes
  };

  static TOther Other(const std::string& Pattern) {
    TOther o;
    // Lower case outside sets; a set's ranges are compared both ways.
    bool inSet = false;
    for (char c : Pattern) {
      if (c == '[') inSet = true;
      if (c == ']') inSet = false;
      o.Pattern += inSet ? c : Lower(c);
    }
    const std::string& p = o.Pattern;
    auto plainAt = [&](size_t i) { return p[i] != '*' && p[i] != '?' && p[i] != '['; };
    if (plainAt(0)) o.Head = p[0];
    for (size_t i = 0; i < p.size();) {
      if (p[i] == '[') {
        const size_t close = p.find(']', i + 2);
        i = close == std::string::npos ? p.size() : close + 1;
        continue;
      }
      size_t j = i;
      while (j < p.size() && plainAt(j)) ++j;
      if (j - i > o.Needle.size()) o.Needle = p.substr(i, j - i);
      i = j == i ? i + 1 : j;
    }
    for (char c : o.Needle) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80) o.Never = true;
      else o.Needs[b >> 6] |= uint64_t(1) << (b & 63);
    }
    const size_t star = p.rfind('*');
    o.Tail = star == std::string::npos ? p : p.substr(star + 1);
    for (size_t i = 0; i < o.Tail.size(); ++i, ++o.TailLength)
      if (o.Tail[i] == '[') {
        const size_t close = o.Tail.find(']', i + 2);
        i = close == std::string::npos ? o.Tail.size() : close;
      }
    return o;
  }

  // The database looks at its folders again every few seconds; so does this,
  // and forgets what it learnt when a glob list changed.
  void Refresh() {
    // The clock is read every so many names: a listing asks for thousands.
    if (FChecked && (++FAsked & 255) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (FChecked && now - FLastCheck < std::chrono::seconds(5)) return;
    FChecked = true;
    FLastCheck = now;
    std::vector<std::pair<std::string, int64_t>> stamps;
    const QStringList dirs =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory);
    for (const QString& d : dirs) {
      const std::string file = d.toLocal8Bit().toStdString() + "/globs2";
      struct stat st;
      const int64_t stamp = stat(file.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
      stamps.emplace_back(file, stamp);
    }
    if (stamps == FStamps && FLoaded) return;
    FStamps = std::move(stamps);
    FLoaded = true;
    FByTail.clear();
    FWild.clear();
    for (auto& list : FByHead) list.clear();
    // Without a glob list the patterns are not known: ask for every name.
    FUsable = !FStamps.empty();
    for (const auto& [file, stamp] : FStamps)
      if (stamp < 0 || !ReadGlobs(file)) FUsable = false;
  }

  // Lines "weight:type:pattern[:flags]"; the plain "*.ext" patterns are the
  // tails' business, every other one is kept to be checked.
  bool ReadGlobs(const std::string& File) {
    std::ifstream in(File);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) return false;
      const size_t c = line.find(':', b + 1);
      // A pattern holding a colon could not be told from its flags.
      if (c != std::string::npos && line.find(':', c + 1) != std::string::npos) return false;
      const std::string pattern = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      if (pattern.empty() || pattern == "__NOGLOBS__") continue;
      const bool plain = pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.' &&
                         pattern.find_first_of("*?[]\\", 1) == std::string::npos;
      // An escaped character would need the database's own reading.
      if (!plain && pattern.find('\\') != std::string::npos) return false;
      if (plain) continue;
      TOther o = Other(pattern);
      const auto head = static_cast<unsigned char>(o.Head);
      // Names outside ASCII are always asked: a pattern that needs such a
      // character can never match the others.
      if (head >= 0x80 || o.Never) continue;
      (o.Head ? FByHead[head] : FWild).push_back(std::move(o));
    }
    return true;
  }

  QMimeDatabase FDb;
  std::mutex FLock;
  bool FChecked = false, FLoaded = false, FUsable = false;
  std::chrono::steady_clock::time_point FLastCheck;
  std::vector<std::pair<std::string, int64_t>> FStamps;
  unsigned FAsked = 0;
  // The other patterns by their first character, and those that start with a wildcard.
  std::array<std::vector<TOther>, 128> FByHead;
  std::vector<TOther> FWild;
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const { return std::hash<std::string_view>()(S); }
  };
  std::unordered_map<std::string, WideString, THash, std::equal_to<>> FByTail;
};

}  // namespace

WideString gt_shell::MimeTypeOfFile(const std::string& Path) {
  static TMimeNames names;
  return names.TypeOf(Path);
}
