// Folder drop targets and the data objects of shell items. The effect is
// chosen again at every key change, so that pressing Shift during a drag
// changes what the drop does at once.
#include "platform/shell/shelldrop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/fileutils.h"
#include "platform/shell/shellapi.h"

namespace {

// Strips trailing slashes but leaves a lone "/" as it is, so that paths can be compared as plain
// text: "/a/b//" becomes "/a/b".
std::string NoTrailing(std::string P) {
  while (P.size() > 1 && P.back() == '/') P.pop_back();
  return P;
}

// "/a/b" gives "/a" and "/a" gives "/"; a path without a slash gives an empty string.
std::string ParentOf(const std::string& P) {
  const size_t s = P.rfind('/');
  return s == 0 ? "/" : s == std::string::npos ? std::string() : P.substr(0, s);
}

// The source is read with lstat, so a symbolic link counts by where the link itself lies, while
// the folder is followed. A failed read counts as another device, which makes the drop without
// keys a copy.
bool SameDevice(const std::string& A, const std::string& B) {
  struct stat a, b;
  return lstat(A.c_str(), &a) == 0 && stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

// With lstat a dangling symbolic link counts too: its name is taken all the same, and symlink()
// would fail on it.
bool Exists(const WideString& P) {
  struct stat st;
  return lstat(NativeFileName(P).c_str(), &st) == 0;
}

// A double-zero-ended list of names for the file operation.
WideString ZeroList(const std::vector<WideString>& Names) {
  // The names "/a" and "/b" become "/a", zero, "/b", zero, zero.
  WideString out;
  for (const WideString& n : Names) {
    out += n;
    out += u'\0';
  }
  out += u'\0';
  return out;
}

// From DragEnter until DragLeave or Drop the target holds one reference to the data object and the
// names read from it, so DragOver can answer without reading the object again. Forget ends that
// state and may be called when nothing is held.
class TFolderDropTarget : public TGtComObject<IDropTarget> {
 public:
  explicit TFolderDropTarget(const WideString& Folder) : FFolder(Folder) {}
  ~TFolderDropTarget() override { Forget(); }

  HRESULT DragEnter(IDataObject* Data, DWORD KeyState, TPoint, DWORD* Effect) override {
    if (!Effect) return E_INVALIDARG;
    Forget();
    if (Data) {
      Data->AddRef();
      FData = Data;
      GtFileNamesOfDataObject(Data, FNames);
    }
    FAllowed = *Effect;
    *Effect = FNames.empty() ? DROPEFFECT_NONE : GtFolderDropEffect(FFolder, FNames, KeyState, FAllowed);
    return S_OK;
  }
  HRESULT DragOver(DWORD KeyState, TPoint, DWORD* Effect) override {
    if (!Effect) return E_INVALIDARG;
    *Effect = FNames.empty() ? DROPEFFECT_NONE : GtFolderDropEffect(FFolder, FNames, KeyState, *Effect);
    return S_OK;
  }
  HRESULT DragLeave() override {
    Forget();
    return S_OK;
  }
  HRESULT Drop(IDataObject* Data, DWORD KeyState, TPoint, DWORD* Effect) override {
    if (!Effect) return E_INVALIDARG;
    std::vector<WideString> names;
    // The names are read afresh from the object handed to the drop, so Drop does not depend on
    // what DragEnter stored.
    if (Data) GtFileNamesOfDataObject(Data, names);
    Forget();
    const DWORD effect = names.empty() ? DROPEFFECT_NONE : GtFolderDropEffect(FFolder, names, KeyState, *Effect);
    *Effect = DROPEFFECT_NONE;
    bool ok = false;
    if (effect == DROPEFFECT_LINK) {
      ok = true;
      for (const WideString& n : names) {
        const std::string source = NoTrailing(NativeFileName(n));
        // This needs the trailing slash gone: "/a/b/" would give an empty name here, "/a/b" gives
        // "b".
        const WideString name = WideFileName(source.substr(source.rfind('/') + 1));
        WideString target = IncludeTrailingPathDelimiter(FFolder) + name;
        // Checked for each source after the links before it were made, so two sources of the same
        // name do not collide.
        if (Exists(target)) target = IncludeTrailingPathDelimiter(FFolder) + GtCollisionName(FFolder, name);
        // The call stands before "&& ok" so that one failure does not keep the remaining links
        // from being tried. The drop then answers E_FAIL, though links already made stay.
        ok = symlink(source.c_str(), NativeFileName(target).c_str()) == 0 && ok;
      }
    } else if (effect == DROPEFFECT_COPY || effect == DROPEFFECT_MOVE) {
      // Both strings must outlive the file operation, since op only points into them.
      const WideString from = ZeroList(names), to = ZeroList({FFolder});
      SHFILEOPSTRUCTW op;
      op.wFunc = effect == DROPEFFECT_MOVE ? FO_MOVE : FO_COPY;
      op.pFrom = from.c_str();
      op.pTo = to.c_str();
      op.fFlags = FOF_ALLOWUNDO;
      ok = SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
    }
    if (!ok) return E_FAIL;
    *Effect = effect;
    return S_OK;
  }

 private:
  void Forget() {
    if (FData) FData->Release();
    FData = nullptr;
    FNames.clear();
  }
  WideString FFolder;
  IDataObject* FData = nullptr;
  std::vector<WideString> FNames;
  DWORD FAllowed = DROPEFFECT_NONE;
};

}  // namespace

DWORD GtFolderDropEffect(const WideString& Folder, const std::vector<WideString>& Sources, DWORD KeyState,
                         DWORD Allowed) {
  const std::string folder = NoTrailing(NativeFileName(Folder));
  if (Sources.empty() || !DirectoryExists(Folder)) return DROPEFFECT_NONE;
  bool sameVolume = true, alreadyHere = true;
  for (const WideString& s : Sources) {
    // The slash added to the source keeps siblings apart: the folder "/a/bc" does not start with
    // "/a/b/", but "/a/b/c" does.
    const std::string source = NoTrailing(NativeFileName(s));
    // Into itself or into its own tree: nothing.
    if (folder == source || folder.compare(0, source.size() + 1, source + "/") == 0) return DROPEFFECT_NONE;
    // A single source on another device makes the default a copy for the whole drop, whereas
    // alreadyHere holds only if no source comes from elsewhere.
    sameVolume = sameVolume && SameDevice(source, folder);
    alreadyHere = alreadyHere && ParentOf(source) == folder;
  }
  DWORD wanted;
  const bool ctrl = KeyState & MK_CONTROL, shift = KeyState & MK_SHIFT;
  if ((ctrl && shift) || (KeyState & MK_ALT))
    wanted = DROPEFFECT_LINK;
  else if (ctrl)
    wanted = DROPEFFECT_COPY;
  else if (shift)
    wanted = DROPEFFECT_MOVE;
  else
    wanted = sameVolume ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  // With no keys on one volume the wish is a move; if only copy and link are allowed, the result
  // is a copy.
  if (!(Allowed & wanted)) {
    wanted = Allowed & DROPEFFECT_COPY ? DROPEFFECT_COPY
             : Allowed & DROPEFFECT_MOVE ? DROPEFFECT_MOVE
             : Allowed & DROPEFFECT_LINK ? DROPEFFECT_LINK
                                         : DROPEFFECT_NONE;
  }
  // Tested after the fallback, so a move that was merely fallen back to is refused as well.
  if (wanted == DROPEFFECT_MOVE && alreadyHere) return DROPEFFECT_NONE;
  return wanted;
}

IDropTarget* GtCreateFolderDropTarget(const WideString& Folder) {
  if (Folder.empty() || !DirectoryExists(Folder)) return nullptr;
  return new TFolderDropTarget(ExcludeTrailingPathDelimiter(Folder));
}

HRESULT GtGetDropTargetOf(PCItemIDList AbsPidl, IDropTarget** Target) {
  if (!Target) return E_INVALIDARG;
  *Target = nullptr;
  const std::string path = GtPidlToNativePath(AbsPidl);
  if (!path.empty()) *Target = GtCreateFolderDropTarget(WideFileName(path));
  return *Target ? S_OK : E_FAIL;
}

HRESULT GtGetDataObjectOf(const IShellFolder& Folder, const std::vector<PCItemIDList>& Items, IDataObject** Data) {
  if (!Data) return E_INVALIDARG;
  *Data = nullptr;
  if (!Folder || Items.empty()) return E_FAIL;
  std::vector<WideString> names;
  for (PCItemIDList item : Items) {
    const std::string path = Folder->ChildPath(item);
    // One item without a path fails the whole request, so the caller does not get fewer files than
    // it asked for.
    if (path.empty()) return E_FAIL;
    names.push_back(WideFileName(path));
  }
  *Data = GtCreateFileDataObject(names);
  return S_OK;
}
