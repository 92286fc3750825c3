// TRegistry over the user's registry file.
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/base/fileutils.h"
#include "platform/registry/registry_store.h"

using gt::reg::RegChange;
using gt::reg::RegKey;
using gt::reg::RegRoot;
using gt::reg::RegStore;
using gt::reg::RegTree;
using gt::reg::RegValue;

namespace {

// The Raise helpers never return, so a caller may use its value straight after the check without
// an else branch.
[[noreturn]] void RaiseGetFailed(const WideString& Name) {
  throw ERegistryException(W("Failed to get data for '") + Name + u"'");
}
[[noreturn]] void RaiseInvalidType(const WideString& Name) {
  throw ERegistryException(W("Invalid data type for '") + Name + u"'");
}
[[noreturn]] void RaiseSetFailed(const WideString& Name) {
  throw ERegistryException(W("Failed to set data for '") + Name + u"'");
}

// Length must not exceed the size of Path. CreatePath passes the open key's depth only when
// ResolveKey began Path with that key's components, and DeleteKey passes size - 1 after ruling out
// an empty Path.
std::vector<WideString> Prefix(const std::vector<WideString>& Path, size_t Length) {
  return std::vector<WideString>(Path.begin(), Path.begin() + static_cast<std::ptrdiff_t>(Length));
}

// Text holding "ab", a zero and "cd" reads as "ab"; the stored value keeps all of it.
WideString TextUpToZero(const WideString& Text) {
  size_t zero = Text.find(u'\0');
  return zero == WideString::npos ? Text : Text.substr(0, zero);
}

}  // namespace

WideString GtRegistryFileName() { return WideFileName(RegStore::DefaultPath()); }

TRegistry::TRegistry() : FStore(RegStore::ForPath(RegStore::DefaultPath())) {}

TRegistry::TRegistry(Cardinal AAccess) : TRegistry() { FAccess = AAccess; }

TRegistry::~TRegistry() {
  try {
    // Writes what an unfinished update still holds, and does nothing when no value is kept. An
    // exception leaving the destructor would end the program, hence the catch.
    EndUpdate();
  } catch (const Exception&) {
    // A destructor cannot report it; EndUpdate is where a caller hears it.
  }
}

// Only a flag, so updates do not nest: the first EndUpdate ends them all.
void TRegistry::BeginUpdate() { FUpdating = true; }

void TRegistry::EndUpdate() {
  // Cleared before anything can fail, so the writers go straight to the store again even when this
  // call raises.
  FUpdating = false;
  if (FKept.empty()) return;
  // Taken out of the object before the store is called. After a failure the values are gone, and
  // neither a second EndUpdate nor the destructor tries them again.
  std::vector<TKept> Kept = std::move(FKept);
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
  FKept.clear();
  // Copied now because the values are moved into the tree below, while the message needs the name
  // afterwards.
  const WideString First = Kept.front().Value.Name;
  bool ok = FStore->Modify([&](RegTree& Tree) {
    // Every key first, so that a key gone meanwhile changes nothing.
    std::vector<RegKey*> Keys;
    for (const TKept& K : Kept) {
      // One entry for each kept value, so the same key may appear repeatedly. No key is added or
      // removed before the second loop, which keeps these pointers usable.
      Keys.push_back(Tree.Find(K.Root, K.KeyPath));
      if (!Keys.back()) return RegChange::Failed;
    }
    RegChange Change = RegChange::Unchanged;
    // Values go in in the order they were written, so the last write to a name wins. One real
    // change is enough to report the whole batch as changed.
    for (size_t I = 0; I < Kept.size(); ++I)
      if (Keys[I]->SetValue(std::move(Kept[I].Value))) Change = RegChange::Changed;
    return Change;
  });
  if (!ok) RaiseSetFailed(First);
}

void TRegistry::SetRootKey(HKEY Value) {
  // Setting the same root again keeps the open key.
  if (Value == FRootKey) return;
  FRootKey = Value;
  // FKeyPath is relative to the old root and would name some other key under the new one.
  CloseKey();
}

// SetRootKey takes any number; one that is not listed here is noticed only now, and false makes
// the calling operation fail. Out is then left unset.
bool TRegistry::RootIndex(RegRoot& Out) const {
  switch (FRootKey) {
    case HKEY_CLASSES_ROOT: Out = gt::reg::rrClassesRoot; return true;
    case HKEY_CURRENT_USER: Out = gt::reg::rrCurrentUser; return true;
    case HKEY_LOCAL_MACHINE: Out = gt::reg::rrLocalMachine; return true;
    case HKEY_USERS: Out = gt::reg::rrUsers; return true;
    default: return false;
  }
}

// Builds the full component list from the root and checks only its form, not whether the key
// exists. With Software\App open, "Sub\X" gives Software, App, Sub, X, while "\Sub" gives just
// Sub. On false, Path may be partly filled and must not be used.
bool TRegistry::ResolveKey(const WideString& Key, std::vector<WideString>& Path, bool& Relative) const {
  Relative = Key.empty() || Key[0] != u'\\';
  WideString rest = Relative ? Key : Key.substr(1);
  Path.clear();
  // With no key open, a relative path starts at the root as well.
  if (Relative && FOpen) Path = FKeyPath;
  // An empty name means the open key itself, and a single "\" means the root.
  if (rest.empty()) return true;
  if (rest.back() == u'\\') rest.pop_back();  // one trailing separator is harmless
  size_t start = 0;
  for (;;) {
    size_t end = rest.find(u'\\', start);
    WideString name = rest.substr(start, end == WideString::npos ? WideString::npos : end - start);
    // Refuses empty components, as in "A\\B" with two separators in a row, besides names that are
    // too long.
    if (name.empty() || name.size() > gt::reg::kMaxKeyNameLength) return false;
    Path.push_back(std::move(name));
    // Counts the components taken over from the open key too, so the limit holds for the whole
    // path and not just for Key.
    if (Path.size() > gt::reg::kMaxKeyDepth) return false;
    if (end == WideString::npos) return true;
    start = end + 1;
  }
}

// Path and Relative must come from the same ResolveKey call, because the open key's components are
// taken to be the first ones in Path.
bool TRegistry::CreatePath(const std::vector<WideString>& Path, bool Relative) {
  RegRoot root;
  if (!RootIndex(root)) return false;
  const bool fromOpenKey = Relative && FOpen;
  // Creating a sub-key needs that right on the key it is created under.
  const Cardinal baseRights = fromOpenKey ? FKeyAccess : KEY_ALL_ACCESS;
  // A path that does not start at the open key is not bound by that key's rights.
  if (!(baseRights & KEY_CREATE_SUB_KEY)) return false;
  // With a key open at depth 2 and four components in Path, the first two must exist already and
  // only indexes 2 and 3 may be created.
  const size_t baseLength = fromOpenKey ? FKeyPath.size() : 0;
  const std::vector<WideString> base = Prefix(Path, baseLength);
  return FStore->Modify([&](RegTree& Tree) {
    // The base is looked up and never created, so a deleted open key is not brought back by
    // creating something under it.
    RegKey* key = Tree.Find(root, base);
    if (!key) return RegChange::Failed;  // the open key was deleted meanwhile
    bool changed = false;
    for (size_t i = baseLength; i < Path.size(); ++i) {
      // Steps through components that exist and adds the others, so it also copes with keys that
      // appeared after the caller's own check.
      RegKey* next = key->FindSubKey(Path[i]);
      if (!next) {
        next = &key->AddSubKey(Path[i]);
        changed = true;
      }
      key = next;
    }
    return changed ? RegChange::Changed : RegChange::Unchanged;
  });
}

// Last step of both open methods, reached only once the key is known to exist. A failed open
// therefore leaves the previous key open.
void TRegistry::ChangeKey(std::vector<WideString> Path, const WideString& Key, bool Relative,
                          Cardinal Rights) {
  // Relative is false only when Key begins with a separator, so there is a character to drop.
  WideString current = Relative ? Key : Key.substr(1);
  // Must run before FOpen is set below, since it asks whether a key was open until now. With
  // "Software" open, "App" gives "Software\App".
  if (FOpen && Relative) current = FCurrentPath + u"\\" + current;
  FOpen = true;
  FKeyPath = std::move(Path);
  FKeyAccess = Rights;
  FCurrentPath = std::move(current);
}

bool TRegistry::OpenKey(const WideString& Key, bool CanCreate) {
  RegRoot root;
  std::vector<WideString> path;
  bool relative;
  if (!RootIndex(root) || !ResolveKey(Key, path, relative)) return false;
  bool exists = false;
  FStore->Read([&](const RegTree& Tree) { exists = Tree.Find(root, path) != nullptr; });
  // Creation is tried only for a missing key and only when asked for; otherwise nothing is
  // written.
  if (!exists && (!CanCreate || !CreatePath(path, relative))) return false;
  // The rights are fixed here: a later SetAccess does not alter those of the key already open.
  ChangeKey(std::move(path), Key, relative, FAccess);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const WideString& Key) {
  RegRoot root;
  std::vector<WideString> path;
  bool relative;
  if (!RootIndex(root) || !ResolveKey(Key, path, relative)) return false;
  bool exists = false;
  FStore->Read([&](const RegTree& Tree) { exists = Tree.Find(root, path) != nullptr; });
  if (!exists) return false;
  // Set only after the key was found, so a failed call leaves Access as it was.
  FAccess = KEY_READ;
  ChangeKey(std::move(path), Key, relative, KEY_READ);
  return true;
}

// The root, Access and any values kept in an update survive; each kept value carries its own root
// and path.
void TRegistry::CloseKey() {
  FOpen = false;
  FKeyPath.clear();
  FKeyAccess = 0;
  FCurrentPath.clear();
}

// Does not open the key or change the current one. Failure is reported only by the exception, so
// the result is true whenever the call returns.
bool TRegistry::CreateKey(const WideString& Key) {
  RegRoot root;
  std::vector<WideString> path;
  bool relative;
  if (!RootIndex(root) || !ResolveKey(Key, path, relative))
    throw ERegistryException(W("Failed to create key ") + Key);
  bool exists = false;
  FStore->Read([&](const RegTree& Tree) { exists = Tree.Find(root, path) != nullptr; });
  if (!exists && !CreatePath(path, relative))
    throw ERegistryException(W("Failed to create key ") + Key);
  return true;
}

bool TRegistry::DeleteKey(const WideString& Key) {
  RegRoot root;
  std::vector<WideString> path;
  bool relative;
  if (!RootIndex(root) || !ResolveKey(Key, path, relative)) return false;
  // Neither a root nor the key the path starts from is deleted through an empty name.
  const size_t baseLength = relative && FOpen ? FKeyPath.size() : 0;
  // With a key open at depth 2, an empty Key resolves to two components, and 2 <= 2 refuses it.
  if (path.size() <= baseLength) return false;
  // Tests Access rather than the open key's rights, so deleting needs no open key. After
  // OpenKeyReadOnly, Access is KEY_READ, which lacks this bit.
  if (!(FAccess & KEY_SET_VALUE)) return false;
  const std::vector<WideString> parentPath = Prefix(path, path.size() - 1);
  return FStore->Modify([&](RegTree& Tree) {
    RegKey* parent = Tree.Find(root, parentPath);
    // An absolute path can delete the open key itself. FOpen then stays set, and later lookups of
    // FKeyPath find nothing.
    if (!parent || !parent->DeleteSubKey(path.back())) return RegChange::Failed;
    return RegChange::Changed;
  });
}

// Acts at once even during an update, ahead of the values still kept. A kept value of the same
// name is set again by EndUpdate.
bool TRegistry::DeleteValue(const WideString& Name) {
  RegRoot root;
  if (!FOpen || !(FKeyAccess & KEY_SET_VALUE) || !RootIndex(root)) return false;
  return FStore->Modify([&](RegTree& Tree) {
    RegKey* key = Tree.Find(root, FKeyPath);
    if (!key || !key->DeleteValue(Name)) return RegChange::Failed;
    return RegChange::Changed;
  });
}

// Needs neither an open key nor any access right, unlike ValueExists.
bool TRegistry::KeyExists(const WideString& Key) {
  RegRoot root;
  std::vector<WideString> path;
  bool relative;
  if (!RootIndex(root) || !ResolveKey(Key, path, relative)) return false;
  bool exists = false;
  FStore->Read([&](const RegTree& Tree) { exists = Tree.Find(root, path) != nullptr; });
  return exists;
}

bool TRegistry::ValueExists(const WideString& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info);
}

void TRegistry::GetKeyNames(std::vector<WideString>& Strings) {
  // Emptied before the checks, so a refused call does not leave old names behind.
  Strings.clear();
  RegRoot root;
  if (!FOpen || !(FKeyAccess & KEY_ENUMERATE_SUB_KEYS) || !RootIndex(root)) return;
  FStore->Read([&](const RegTree& Tree) {
    if (const RegKey* key = Tree.Find(root, FKeyPath))
      for (const auto& entry : key->SubKeys()) Strings.push_back(entry.second->Name);
  });
}

void TRegistry::GetValueNames(std::vector<WideString>& Strings) {
  Strings.clear();
  RegRoot root;
  if (!FOpen || !(FKeyAccess & KEY_QUERY_VALUE) || !RootIndex(root)) return;
  FStore->Read([&](const RegTree& Tree) {
    if (const RegKey* key = Tree.Find(root, FKeyPath))
      for (const auto& v : key->Values()) Strings.push_back(v.Name);
  });
}

// Single gate for reading values. False covers a missing value, no open key, a missing right and
// an unknown root alike, so callers cannot tell these apart. Values kept in an update are not
// consulted.
bool TRegistry::GetValue(const WideString& Name, RegValue& Out) {
  RegRoot root;
  if (!FOpen || !(FKeyAccess & KEY_QUERY_VALUE) || !RootIndex(root)) return false;
  bool found = false;
  FStore->Read([&](const RegTree& Tree) {
    const RegKey* key = Tree.Find(root, FKeyPath);
    const RegValue* v = key ? key->FindValue(Name) : nullptr;
    if (v) {
      // A copy, so the caller holds nothing of the tree once Read has returned.
      Out = *v;
      found = true;
    }
  });
  return found;
}

bool TRegistry::GetDataInfo(const WideString& ValueName, TRegDataInfo& Value) {
  // Reset first, so a missing value leaves rdUnknown and size 0.
  Value = TRegDataInfo{};
  RegValue v;
  if (!GetValue(ValueName, v)) return false;
  Value.RegData = v.Type;
  // Capped rather than cut to 32 bits, where a huge size could turn negative and look like the -1
  // that GetDataSize gives for a missing value.
  Value.DataSize = static_cast<Integer>(
      std::min<int64_t>(v.DataSize(), std::numeric_limits<Integer>::max()));
  return true;
}

Integer TRegistry::GetDataSize(const WideString& ValueName) {
  TRegDataInfo info;
  return GetDataInfo(ValueName, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const WideString& ValueName) {
  TRegDataInfo info;
  return GetDataInfo(ValueName, info) ? info.RegData : rdUnknown;
}

WideString TRegistry::ReadString(const WideString& Name) {
  RegValue v;
  // The size test comes before the type test, so a value of size 0 gives an empty text whatever
  // its type.
  if (!GetValue(Name, v) || v.DataSize() <= 0) return {};
  if (v.Type != rdString && v.Type != rdExpandString) RaiseInvalidType(Name);
  return TextUpToZero(v.Text);
}

// Returns the text as stored; variable references in it are not expanded.
WideString TRegistry::ReadExpandString(const WideString& Name) { return ReadString(Name); }

Integer TRegistry::ReadInteger(const WideString& Name) {
  RegValue v;
  if (!GetValue(Name, v)) RaiseGetFailed(Name);
  if (v.Type != rdInteger) RaiseInvalidType(Name);
  // Number is unsigned, so a stored 4294967295 comes back as -1, the reverse of WriteInteger.
  return static_cast<Integer>(v.Number);
}

// Any integer other than 0 counts as true; a missing or differently typed value raises as in
// ReadInteger.
bool TRegistry::ReadBool(const WideString& Name) { return ReadInteger(Name) != 0; }

Double TRegistry::ReadFloat(const WideString& Name) {
  RegValue v;
  if (!GetValue(Name, v)) RaiseGetFailed(Name);
  // Only binary data of exactly the size of a Double is taken, which is what WriteFloat stores.
  if (v.Type != rdBinary || v.Bytes.size() != sizeof(Double)) RaiseInvalidType(Name);
  Double result;
  // Copied byte by byte, as the byte buffer is not a Double object that could be read through a
  // cast pointer.
  std::memcpy(&result, v.Bytes.data(), sizeof result);
  return result;
}

TDateTime TRegistry::ReadDateTime(const WideString& Name) { return ReadFloat(Name); }

Integer TRegistry::ReadBinaryData(const WideString& Name, void* Buffer, Integer BufSize) {
  RegValue v;
  if (!GetValue(Name, v)) return 0;
  // Checked before anything is copied, so Buffer is untouched when this raises.
  if ((v.Type != rdBinary && v.Type != rdUnknown) || v.DataSize() > BufSize) RaiseInvalidType(Name);
  // An empty value copies nothing, so Buffer may then be null.
  if (!v.Bytes.empty()) std::memcpy(Buffer, v.Bytes.data(), v.Bytes.size());
  return static_cast<Integer>(v.Bytes.size());
}

// Every writer ends here. The open key, its rights, the root and the name length are checked at
// once even in an update; only the lookup of the key and the change itself wait for EndUpdate.
void TRegistry::PutValue(RegValue V) {
  RegRoot root;
  // Copied because V may have been moved away by the time the error needs its name.
  const WideString name = V.Name;
  if (!FOpen || !(FKeyAccess & KEY_SET_VALUE) || !RootIndex(root) ||
      name.size() > gt::reg::kMaxValueNameLength)
    RaiseSetFailed(name);
  if (FUpdating) {
    // Root and path are stored with the value, since the caller may open other keys or change the
    // root before EndUpdate.
    FKept.push_back({root, FKeyPath, std::move(V)});
    return;
  }
  bool ok = FStore->Modify([&](RegTree& Tree) {
    // Looked up by path on each write; a key deleted meanwhile is reported as a failure, not
    // created anew.
    RegKey* key = Tree.Find(root, FKeyPath);
    if (!key) return RegChange::Failed;
    return key->SetValue(std::move(V)) ? RegChange::Changed : RegChange::Unchanged;
  });
  if (!ok) RaiseSetFailed(name);
}

void TRegistry::WriteString(const WideString& Name, const WideString& Value) {
  RegValue v;
  v.Name = Name;
  v.Type = rdString;
  v.Text = Value;
  PutValue(std::move(v));
}

void TRegistry::WriteExpandString(const WideString& Name, const WideString& Value) {
  RegValue v;
  v.Name = Name;
  v.Type = rdExpandString;
  v.Text = Value;
  PutValue(std::move(v));
}

void TRegistry::WriteInteger(const WideString& Name, Integer Value) {
  RegValue v;
  v.Name = Name;
  v.Type = rdInteger;
  v.Number = static_cast<uint32_t>(Value);
  PutValue(std::move(v));
}

void TRegistry::WriteBool(const WideString& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

void TRegistry::WriteFloat(const WideString& Name, Double Value) {
  // Stores the bytes in the machine's own order, and ReadFloat copies them back the same way.
  WriteBinaryData(Name, &Value, sizeof Value);
}

void TRegistry::WriteDateTime(const WideString& Name, TDateTime Value) { WriteFloat(Name, Value); }

void TRegistry::WriteBinaryData(const WideString& Name, const void* Buffer, Integer BufSize) {
  // A null Buffer is accepted with size 0 and writes an empty binary value.
  if (BufSize < 0 || (BufSize > 0 && !Buffer)) RaiseSetFailed(Name);
  RegValue v;
  v.Name = Name;
  v.Type = rdBinary;
  const auto* bytes = static_cast<const Byte*>(Buffer);
  if (BufSize > 0) v.Bytes.assign(bytes, bytes + BufSize);
  PutValue(std::move(v));
}
