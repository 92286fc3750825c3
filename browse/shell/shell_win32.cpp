// PIDL helpers bounded by their blocks, name masks and links.
#include "browse/shell/shell_win32.h"

#include <algorithm>
#include <cstring>

#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

// The PIDL helpers walk a list with the Gt functions, collect pointers to its items and join the
// chosen ones into a new block, which the caller frees with CoTaskMemFree. A list that fails the
// walk gives 0 or nullptr. Name masks go through three steps: MatchesFileMask splits the
// alternatives, MatchOne treats the special endings, and WildMatch compares the characters.
WideString SystemErrorText(Integer ErrorCode) { return Trim(SysErrorMessage(ErrorCode)); }

PItemIDList AllocPidl(Cardinal Size) { return static_cast<PItemIDList>(CoTaskMemAlloc(Size)); }

Cardinal PidlSize(PCItemIDList Pidl) {
  std::vector<PCItemIDList> items;
  if (!GtPidlItems(Pidl, &items)) return 0;
  // The 2 bytes are the terminator: items of 20 and 30 bytes give 52.
  Cardinal size = 2;
  for (auto* i : items) size += GtItemCount(i);
  return size;
}

Integer PidlItemCount(PCItemIDList Pidl) { return std::max(GtPidlItemCount(Pidl), 0); }

PItemIDList CopyPidl(PCItemIDList Pidl) {
  size_t bytes = 0;
  // The walk reports the bytes of the items without the terminator, hence the 2 added to the
  // allocation below.
  if (GtPidlWalk(Pidl, &bytes, nullptr) < 0) return nullptr;
  auto* copy = static_cast<PItemIDList>(CoTaskMemAlloc(bytes + 2));  // zero-filled: the terminator
  if (copy) std::memcpy(copy->abID, Pidl->abID, bytes);
  return copy;
}

// A null list adds no items, so two nulls give the empty list. The vectors point into the input
// blocks, which must stay alive until the join.
PItemIDList ConcatPidls(PCItemIDList Pidl1, PCItemIDList Pidl2) {
  std::vector<PCItemIDList> a, b;
  if (Pidl1 && !GtPidlItems(Pidl1, &a)) return nullptr;
  if (Pidl2 && !GtPidlItems(Pidl2, &b)) return nullptr;
  a.insert(a.end(), b.begin(), b.end());
  return GtJoinItems(a);
}

PItemIDList PidlItemAt(PCItemIDList Pidl, Integer Index) {
  std::vector<PCItemIDList> items;
  if (Index < 0 || !GtPidlItems(Pidl, &items) || size_t(Index) > items.size()) return nullptr;
  // With two items, index 0 or 1 gives a one-item list, 2 the empty list, and 3 was refused above.
  if (size_t(Index) == items.size()) return GtJoinItems({});
  return GtJoinItems({items[size_t(Index)]});
}

PItemIDList PidlFirstItems(PCItemIDList Pidl, Integer Count) {
  std::vector<PCItemIDList> items;
  if (!GtPidlItems(Pidl, &items)) return nullptr;
  if (Count < 0) Count = 0;
  if (size_t(Count) < items.size()) items.resize(size_t(Count));
  return GtJoinItems(items);
}

PItemIDList PathToPidl(const IShellFolder& Folder, const WideString& Text) {
  IShellFolder f = Folder ? Folder : SHGetDesktopFolder();
  PItemIDList p = nullptr;
  if (Text.empty()) {
    SHGetSpecialFolderLocation(CSIDL_DRIVES, p);
    return p;
  }
  if (FAILED(f->ParseDisplayName(Text, p))) return nullptr;
  return p;
}

WideString PidlNetworkName(const IShellFolder&, PCItemIDList) { return {}; }

WideString ShellLinkTarget(const WideString& LinkFile) {
  std::string buf(4096, '\0');
  ssize_t n = readlink(NativeFileName(LinkFile).c_str(), buf.data(), buf.size());
  if (n <= 0) return {};
  // readlink writes no terminator, so the returned count sets the length.
  buf.resize(size_t(n));
  return WideFileName(buf);
}

namespace {

// Wildcard match ignoring case; "*" spans any run, "?" one character.
bool WildMatch(const WideString& Name, size_t n, const WideString& Mask, size_t m) {
  while (m < Mask.size()) {
    if (Mask[m] == u'*') {
      while (m < Mask.size() && Mask[m] == u'*') ++m;
      if (m == Mask.size()) return true;
      // Tries each rest of the name, the empty one included. For "abcb" and "*b", k = 1 matches
      // the first "b" but leaves "cb" over; k = 3 reaches the end of both.
      for (size_t k = n; k <= Name.size(); ++k)
        if (WildMatch(Name, k, Mask, m)) return true;
      return false;
    }
    if (n >= Name.size()) return false;
    if (Mask[m] != u'?' && WideCompareText(Name.substr(n, 1), Mask.substr(m, 1)) != 0) return false;
    ++n;
    ++m;
  }
  return n == Name.size();
}

bool MatchOne(const WideString& Name, WideString Mask) {
  if (Mask.empty()) return false;
  // Has to come before the wildcard match, which would take "*." as a name ending in a dot.
  if (Mask == u"*." ) return Name.find(u'.') == WideString::npos;
  if (WildMatch(Name, 0, Mask, 0)) return true;
  // "x.*" also takes a name that has no extension at all: "*.*" every name.
  if (Mask.size() >= 2 && Mask.compare(Mask.size() - 2, 2, u".*") == 0 && Name.find(u'.') == WideString::npos)
    return WildMatch(Name, 0, Mask.substr(0, Mask.size() - 2), 0);
  return false;
}

}  // namespace

// One match among the alternatives is enough, and blanks around each are trimmed, so "*.txt;
// *.doc" works. The last piece ends at the mask's size, which moves start past it and ends the
// loop. Empty pieces, as after a closing ";", match nothing.
bool MatchesFileMask(const WideString& FileName, const WideString& Mask) {
  size_t start = 0;
  while (start <= Mask.size()) {
    size_t end = Mask.find(u';', start);
    if (end == WideString::npos) end = Mask.size();
    if (MatchOne(FileName, Trim(Mask.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

WideString TempDirectory() { return GetTempDir(); }

bool IsReparsePointAttr(Cardinal Attr) {
  // The invalid value has all bits set and would pass the bit test alone.
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_REPARSE_POINT);
}
