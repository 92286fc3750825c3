// Path list, string builder and history.
#include "browse/shell/shellnavigator_lists.h"

#include <cstring>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"

// Holds the suite's path list, the builder that packs it into one block of null-terminated
// strings, and the navigation history. The path list normalizes and checks what Add receives,
// reports changes through its events, and builds the packed block on demand until the next change
// discards it. The history owns its PIDLs and moves an index over them; adding after going back
// cuts off the forward entries.
void TWideStringBuilder::Append(const WideString& Text) {
  const size_t need = size_t(FLength) + Text.size() + 1;
  while (2 * need >= FBuffer.size() * sizeof(WideChar)) FBuffer.resize(FBuffer.size() + size_t(Growth) / sizeof(WideChar));
  std::memcpy(FBuffer.data() + FLength, Text.data(), Text.size() * sizeof(WideChar));
  // The terminator is always written but counted only with CountTerminators; otherwise the next
  // text overwrites it. "ab" then "c" gives length 5 with counting, 3 without.
  FBuffer[size_t(FLength) + Text.size()] = 0;
  FLength += Integer(Text.size()) + (CountTerminators ? 1 : 0);
}

void TWideStringBuilder::AppendList(TStrings* Strings) {
  for (Integer i = 0; i < Strings->Count(); ++i) Append(Strings->Strings(i));
  Append(WideString());
}

TNsPathList::TNsPathList() {
  SetSorted(true);
  // A duplicate makes the base list raise, which Add turns into -1.
  SetDuplicates(dupError);
  SetCaseSensitive(true);
  SetDelimiter(0);
}

TNsPathList::TNsPathList(TPlain) { ValidatePaths = false; }

TNsPathList::TNsPathList(TStringList* Paths) : TNsPathList() { AddStrings(Paths); }

TNsPathList::TNsPathList(const WideString& Path) : TNsPathList() { Add(Path); }

TNsPathList::~TNsPathList() = default;

WideString TNsPathList::NormalizePath(const WideString& Path) { return ExcludeTrailingPathDelimiter(Path); }

bool TNsPathList::IsValidPath(const WideString& Path) { return !ValidatePaths || PathExists(Path); }

Integer TNsPathList::Add(const WideString& S) {
  const WideString path = NormalizePath(S);
  if (!IsValidPath(path)) return -1;
  Integer index;
  try {
    index = TStringList::Add(path);
  } catch (const EStringListError&) {
    return -1;
  }
  if (index >= 0) {
    // Once set, the flag stays set here, and later additions skip the mount lookup.
    HasNetworkPath = HasNetworkPath || IsNetworkPath(path);
    if (OnPathAdded) OnPathAdded(S, index);
  }
  return index;
}

void TNsPathList::InsertObject(Integer Index, const WideString& S, TObject* AObject) {
  TStringList::InsertObject(Index, S, AObject);
  if (OnPathAdded) OnPathAdded(S, Index);
}

void TNsPathList::Put(Integer Index, const WideString& S) {
  // Raised before the change, while the index still holds the old path.
  if (OnPathRemoving) OnPathRemoving(Strings(Index), Index);
  TStringList::Put(Index, S);
  if (OnPathAdded) OnPathAdded(S, Index);
}

void TNsPathList::Delete(Integer Index) {
  if (OnPathRemoving) OnPathRemoving(Strings(Index), Index);
  TStringList::Delete(Index);
}

void TNsPathList::Changed() {
  // The packed text is stale now; a pointer from GetMultiString is valid only until this point.
  FBuilder.reset();
  TStringList::Changed();
}

const WideChar* TNsPathList::GetMultiString() {
  if (!FBuilder) {
    FBuilder = std::make_unique<TWideStringBuilder>();
    FBuilder->CountTerminators = true;
    FBuilder->AppendList(this);
    // With this extra terminator even an empty list ends in two nulls. A list of "/a" alone has
    // length 3 + 1 + 1 = 5.
    FBuilder->Append(WideString());
  }
  return FBuilder->Buffer();
}

Integer TNsPathList::GetMultiStringLength() {
  GetMultiString();
  return FBuilder->Length();
}

TPidlHistory::~TPidlHistory() {
  for (auto* p : FItems) CoTaskMemFree(p);
}

PCItemIDList TPidlHistory::Current() const {
  if (FCurrentIndex < 0 || size_t(FCurrentIndex) >= FItems.size()) return nullptr;
  return FItems[size_t(FCurrentIndex)];
}

// Takes ownership of Pidl, and frees it at once if it equals the current entry.
void TPidlHistory::Add(PItemIDList Pidl) {
  if (!Pidl) return;
  if (Current() && DesktopFolder()->CompareIDs(0, Pidl, Current()) == 0) {
    CoTaskMemFree(Pidl);
    return;
  }
  // Runs from the end so the remaining indexes hold. With A, B, C and the index at 0, adding D
  // leaves A, D and index 1.
  for (Integer i = Count() - 1; i > FCurrentIndex; --i) Delete(i);
  FItems.push_back(Pidl);
  FCurrentIndex = Count() - 1;
}

void TPidlHistory::Delete(Integer Index) {
  if (Index < 0 || Index >= Count()) return;
  CoTaskMemFree(FItems[size_t(Index)]);
  FItems.erase(FItems.begin() + Index);
  // Once the last entry is gone the index may stay 0; Current's range test then gives nullptr.
  if (FCurrentIndex >= Count() && FCurrentIndex > 0) FCurrentIndex = Count() - 1;
}

void TPidlHistory::Back(Integer Count) { FCurrentIndex = std::max(0, FCurrentIndex - std::max(0, Count)); }

void TPidlHistory::Forward(Integer Count) {
  // An empty history gives min(-1, ...), which the outer max lifts to 0. A negative Count moves
  // nothing.
  FCurrentIndex = std::max(0, std::min(this->Count() - 1, FCurrentIndex + std::max(0, Count)));
}

void TPidlHistory::SetCurrentIndex(Integer Value) {
  if (Value >= 0 && Value < Count()) FCurrentIndex = Value;
}
