// The navigator's folder, object, enumeration, names, attributes and columns.
#include "browse/shell/shellnavigator.h"

#include <cerrno>
#include <ctime>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_icons.h"
#include "platform/shell/shellicons.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

// Holds a current folder and a current object inside it, and answers questions about that object:
// names, paths, attributes, time and columns. The folder is an absolute identifier list with its
// shell folder; the object is a list relative to it. Paths, names and special folders are resolved
// down to SetFolderIDList and SetObjectIDList, while NextObject puts enumerated items in the
// object's place directly. Either way ObjectChanged then drops what was cached about the previous
// object, and the getters fetch it again on demand. A folder has to be set before objects can be
// enumerated or queried.
TShellNavigator::TShellNavigator(TComponent* AOwner)
    : TComponent(AOwner), FMultiObjects(std::make_unique<TStringList>()), FFilterMasks(std::make_unique<TStringList>()) {}

TShellNavigator::~TShellNavigator() {
  FEnumerator.reset();
  CoTaskMemFree(FFolderPidl);
  CoTaskMemFree(FObjectPidl);
  CoTaskMemFree(FObjectAbsPidl);
}

void TShellNavigator::Loaded() {
  TComponent::Loaded();
  FLoaded = true;
}

// Takes ownership of Value and frees the previous list; null keeps the list there is, so
// FMultiObjects stays non-null.
void TShellNavigator::SetMultiObjects(TStringList* Value) {
  if (Value) FMultiObjects.reset(Value);
}

void TShellNavigator::SetFolderIDList(PCItemIDList AbsPidl) {
  // Setting the very list held here keeps folder and object and just makes the next enumeration
  // start over.
  if (AbsPidl && AbsPidl == FFolderPidl) {
    DropEnumerator();
    return;
  }
  PItemIDList copy = CopyPidl(AbsPidl);  // before the old list goes: it may be part of it
  CoTaskMemFree(FFolderPidl);
  FFolderPidl = nullptr;
  if (!AbsPidl) {
    CoTaskMemFree(copy);
    return;
  }
  IShellFolder folder;
  // A list without items stands for the desktop itself, which is used directly instead of being
  // bound from itself.
  if (PidlItemCount(copy) == 0 && copy) {
    folder = DesktopFolder();
  } else {
    const HRESULT hr = DesktopFolder()->BindToObject(copy, folder);
    if (FAILED(hr) || !folder) {
      CoTaskMemFree(copy);
      // The low 16 bits of the result serve as the error code: 0x80070002 gives 2. A bind that
      // succeeds without delivering a folder has 0 there, so EINVAL is reported instead.
      throw EShellNavigatorError(
          u"ShellNavigator.SetFolderIDList: Desktop.BindToObject: Could not get IShellFolder interface. (" +
          SystemErrorText((hr & 0xFFFF) ? (hr & 0xFFFF) : EINVAL) + u")");
    }
  }
  FShellFolder = folder;
  DropEnumerator();
  FFolderPidl = copy;
  // The object was relative to the old folder, so it goes. Even with no object set this call
  // matters: it drops the cached absolute list, which was built from the old folder.
  SetObjectIDList(nullptr);
  FFolderPathValid = false;
}

void TShellNavigator::SetAbsoluteIDList(PCItemIDList AbsPidl) {
  if (!AbsPidl) return;
  const Integer n = PidlItemCount(AbsPidl);
  if (n == 0) {
    SetSpecialFolder(SF_DESKTOP);
    return;
  }
  // With three items, the first two become the folder and the third the object. Both are copied
  // before anything is set, because AbsPidl may be the cached list that SetFolderIDList frees
  // through ObjectChanged.
  TPidlGuard folder(PidlFirstItems(AbsPidl, n - 1)), last(PidlItemAt(AbsPidl, n - 1));
  SetFolderIDList(folder.P);
  SetObjectIDList(last.P);
}

void TShellNavigator::SetObjectIDList(PCItemIDList RelPidl) {
  if (RelPidl != FObjectPidl) {
    PItemIDList copy = CopyPidl(RelPidl);
    CoTaskMemFree(FObjectPidl);
    FObjectPidl = copy;
  }
  ObjectChanged();
}

// Has to follow every replacement of FObjectPidl, or the getters would answer for the previous
// object. -1 marks the subfolder answer as not yet asked.
void TShellNavigator::ObjectChanged() {
  CoTaskMemFree(FObjectAbsPidl);
  FObjectAbsPidl = nullptr;
  WideString name = std::move(FFindData.cFileName);  // its buffer serves the next object
  name.clear();
  FFindData = WIN32_FIND_DATAW();
  FFindData.cFileName = std::move(name);
  FFindDataTried = false;
  FHasSubFoldersCache = -1;
}

WideString TShellNavigator::Folder() {
  if (FFolderPathValid) return FFolderPath;
  WideString path = PidlToPath(FFolderPidl);
  // The trailing delimiter lets callers append a name directly, as LinkTarget does. A folder
  // without a path yields an empty string, which is cached as well.
  if (!path.empty()) path = IncludeTrailingPathDelimiter(path);
  FFolderPath = path;
  FFolderPathValid = true;
  return path;
}

void TShellNavigator::SetFolder(const WideString& Value) {
  // Paths are compared byte for byte: "Photos" and "photos" are two folders.
  if (!Value.empty() && FFolderPidl && Value == Folder()) return;
  // The path is resolved first, so one that cannot be found throws with the current folder still
  // in place.
  TPidlGuard p(PathToPidl(nullptr, Value));
  if (!p.P) throw EShellNavigatorError(SysErrorMessage(ENOENT) + u"\r\n" + Value);
  SetFolderIDList(p.P);
  // Stored after SetFolderIDList, which marks the cached path invalid. Folder() then returns the
  // caller's spelling rather than one derived from the list.
  FFolderPath = IncludeTrailingPathDelimiter(Value);
  FFolderPathValid = true;
}

bool TShellNavigator::FindData() {
  if (!FFindDataTried) {
    // Set before the attempt, so a failure is remembered too and the folder is asked once per
    // object. An empty file name is the sign of no data.
    FFindDataTried = true;
    if (!FShellFolder || !FObjectPidl || !FShellFolder->GetFindData(FObjectPidl, FFindData))
      FFindData = WIN32_FIND_DATAW();
  }
  return !FFindData.cFileName.empty();
}

// Tries the find data first, then the last part of the object's path, and finally the network name
// for objects that have neither. Drive roots skip the path step.
WideString TShellNavigator::ObjectName() {
  if (!FShellFolder || !FObjectPidl) return {};
  if (FindData()) return FFindData.cFileName;
  PCItemIDList abs = GetAbsoluteIDList();
  if (PidlItemCount(abs) > 1) {
    const WideString path = PidlToPath(abs);
    if (!path.empty() && !IsDriveRoot(path)) return ExtractFileName(path);
  }
  return GetNetworkName();
}

void TShellNavigator::SetObjectName(const WideString& Value) {
  WideString v = Value;
  if (v.empty()) {
    SetObjectIDList(nullptr);
    return;
  }
  if (v.size() > 3 && v.back() == PathDelim) v.pop_back();
  if (v.find(PathDelim) == WideString::npos) {
    PItemIDList p = nullptr;
    if (FShellFolder && SUCCEEDED(FShellFolder->ParseDisplayName(v, p)) && p) {
      TPidlGuard g(p);
      SetObjectIDList(p);
      return;
    }
    // What the folder cannot parse may still be a display name, so its objects are walked from the
    // start. NextObject applies FileSystemOnly and the filter, so objects they exclude are not
    // found here.
    DropEnumerator();
    while (NextObject())
      if (WideCompareText(GetDisplayName(), v) == 0 || WideCompareText(ObjectName(), v) == 0) {
        // The match stays the current object; dropping the enumerator just makes the next walk
        // begin at the first item.
        DropEnumerator();
        return;
      }
    DropEnumerator();
    throw EShellNavigatorError(u"Error! Cannot find Object \"" + v + u"\" in Folder \"" + Folder() + u"\"");
  }
  if (IsDriveRoot(v)) {
    SetFolder(v);
    FolderAsObject();
    return;
  }
  // With / as the delimiter, /home/a/b.txt sets the folder /home/a/ and then the name b.txt. That
  // name has no delimiter, so the second call takes the branch above and goes no deeper.
  SetFolder(ExtractFilePath(v));
  SetObjectName(ExtractFileName(v));
}

TNsShellFolder TShellNavigator::SpecialFolder() { return FindSpecialFolder(FFolderPidl); }

void TShellNavigator::SetSpecialFolder(TNsShellFolder Value) {
  // While the component is being loaded, this value does not touch the folder.
  if (Value == SF_FILESYSTEMFOLDER && ComponentState().Contains(csLoading)) return;
  try {
    TPidlGuard p(GetSpecialFolderPidl(Value));
    if (p.P) SetFolderIDList(p.P);
  } catch (const Exception&) {
  }
}

// Moves up one level: the last item of the folder's list becomes the object and the items before
// it the folder. A copy is passed because the folder's own list is freed on the way.
bool TShellNavigator::FolderAsObject() {
  TPidlGuard copy(CopyPidl(FFolderPidl));
  SetAbsoluteIDList(copy.P);
  return true;
}

PItemIDList TShellNavigator::CopyFolderIDList() const { return CopyPidl(FFolderPidl); }
PItemIDList TShellNavigator::CopyObjectIDList() const { return CopyPidl(FObjectPidl); }

// Built on first use and owned by the navigator: the pointer holds until the next ObjectChanged,
// so callers that change the folder or object copy it first. Without an object it is the folder's
// list.
PCItemIDList TShellNavigator::GetAbsoluteIDList() {
  if (!FObjectAbsPidl) FObjectAbsPidl = FObjectPidl ? ConcatPidls(FFolderPidl, FObjectPidl) : CopyPidl(FFolderPidl);
  return FObjectAbsPidl;
}

WideString TShellNavigator::ObjectPath() { return PidlToPath(GetAbsoluteIDList()); }
bool TShellNavigator::ObjectIsDriveRoot() { return IsDriveRoot(ObjectPath()); }

// Advances to the next object that passes FileSystemOnly and the filter, opening the enumerator on
// the first call. Once it returns false, the object is the last item read, whether or not that
// item passed.
bool TShellNavigator::NextObject() {
  if (!FShellFolder) return false;
  if (!FEnumerator &&
      FAILED(FShellFolder->EnumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, FEnumerator)))
    return false;
  if (!FEnumerator) return false;
  int inNetwork = -1;  // asked only where it matters
  for (;;) {
    PItemIDList item = nullptr;
    if (FEnumerator->Next(item) != S_OK) return false;
    // The enumeration's new item becomes the object as it is: no copy.
    CoTaskMemFree(FObjectPidl);
    FObjectPidl = item;
    ObjectChanged();
    if (FileSystemOnly && !GetAttributes(SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) {
      // The Trash, Computer and the Network stay, as the recycle bin and the
      // drives do where this suite comes from.
      const TGtItemKind kind = GtItemKind(FObjectPidl);
      if (inNetwork < 0) inNetwork = IsInNetwork(FFolderPidl);
      const bool keep = kind == ikTrash || kind == ikComputer || kind == ikNetwork || inNetwork;
      // Inside the network, entries without file system attributes are kept as long as they have a
      // name.
      if (!keep || (inNetwork && ObjectName().empty())) continue;
    }
    if (MatchesFilter()) return true;
  }
}

// Without an object GetAttributes returns 0, so IsFolder fails and the folder stays as it is.
bool TShellNavigator::OpenObjectAsFolder() {
  if (!IsFolder()) return false;
  TPidlGuard abs(CopyPidl(GetAbsoluteIDList()));
  SetFolderIDList(abs.P);
  return FShellFolder != nullptr;
}

WideString TShellNavigator::GetDisplayName() {
  if (!FShellFolder || !FObjectPidl) return {};
  WideString s = FShellFolder->GetDisplayNameOf(FObjectPidl, SHGDN_NORMAL);
  return s.empty() ? ObjectName() : s;
}

Cardinal TShellNavigator::GetAttributes(Cardinal Mask) {
  if (!FShellFolder || !FObjectPidl) return 0;
  return FShellFolder->GetAttributesOf(FObjectPidl, Mask) & Mask;
}

// With FileSystemOnly a folder must also be able to contain file system objects, a condition
// waived when IsWin9x is set.
bool TShellNavigator::IsFolder() {
  if (!FileSystemOnly) return GetAttributes(SFGAO_FOLDER) != 0;
  const Cardinal a = GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSANCESTOR);
  return (a & SFGAO_FOLDER) && (IsWin9x || (a & SFGAO_FILESYSANCESTOR));
}

bool TShellNavigator::HasSubFolders() {
  if (FHasSubFoldersCache < 0) {
    bool r;
    if (FileSystemOnly) {
      const Cardinal a = GetAttributes(SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR);
      r = (a & SFGAO_HASSUBFOLDER) && (a & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR));
    } else {
      r = GetAttributes(SFGAO_HASSUBFOLDER) != 0;
    }
    FHasSubFoldersCache = r ? 1 : 0;
  }
  return FHasSubFoldersCache == 1;
}

bool TShellNavigator::IsLink() { return GetAttributes(SFGAO_LINK) != 0; }
bool TShellNavigator::IsHidden() { return GetAttributes(SFGAO_HIDDEN) != 0; }
bool TShellNavigator::CanRename() { return GetAttributes(SFGAO_CANRENAME) != 0; }

// Gives an empty string for objects that are not links and for links whose target does not exist.
WideString TShellNavigator::LinkTarget() {
  if (!IsLink()) return {};
  const WideString t = GetLinkTarget(Folder() + ObjectName());
  return PathExists(t) ? t : WideString();
}

WideString TShellNavigator::GetNetworkName() { return PidlNetworkName(FShellFolder, FObjectPidl); }

TDateTime TShellNavigator::ObjectTime() {
  if (!FindData() || FFindData.ftLastWriteTime.dwHighDateTime == 0) return 0;
  const uint64_t ft = (uint64_t(FFindData.ftLastWriteTime.dwHighDateTime) << 32) | FFindData.ftLastWriteTime.dwLowDateTime;
  // File times count 100-nanosecond ticks from 1601, and 11644473600 seconds lie between that and
  // 1970. For 116444736015000000 this leaves 1 second, and the millisecond term below gives 500.
  const time_t secs = time_t(ft / 10000000ULL) - time_t(11644473600LL);
  struct tm tm;
  if (!localtime_r(&secs, &tm)) return 0;
  TDateTime d, t;
  if (!TryEncodeDate(Word(tm.tm_year + 1900), Word(tm.tm_mon + 1), Word(tm.tm_mday), d)) return 0;
  // Seconds are capped at 59 because localtime_r may report 60 for a leap second. If the time
  // still cannot be encoded, the date alone is returned.
  if (!TryEncodeTime(Word(tm.tm_hour), Word(tm.tm_min), Word(std::min(tm.tm_sec, 59)), Word((ft / 10000) % 1000), t))
    return d;
  return d + t;
}

Integer TShellNavigator::GetOverlayIndex() {
  if (!FObjectPidl) return -1;
  return IsLink() ? GT_LINK_OVERLAY : -1;
}

bool TShellNavigator::MatchesFilter() {
  // Folders pass whatever the masks say, so a filter for files does not block the way into
  // subfolders.
  if (FFilterMasks->Count() == 0 || IsFolder()) return true;
  const WideString name = ObjectName();
  for (Integer i = 0; i < FFilterMasks->Count(); ++i)
    if (MatchesFileMask(name, FFilterMasks->Strings(i))) return true;
  return false;
}

WideString TShellNavigator::Filter() const {
  if (FFilterMasks->Count() == 0) return u"*";
  WideString s;
  for (Integer i = 0; i < FFilterMasks->Count(); ++i) s += FFilterMasks->Strings(i) + u";";
  s.pop_back();
  return s;
}

void TShellNavigator::SetFilter(const WideString& Value) {
  FFilterMasks->Clear();
  if (Value.empty() || Value == u"*") return;
  WideString v = Value;
  // The added separator closes the last mask, so the loop needs no special case for it:
  // *.jpg;*.png is cut at positions 5 and 11 into two masks. Filter() joins them again.
  if (v.back() != u';') v += u';';
  size_t start = 0;
  for (size_t p = v.find(u';'); p != WideString::npos; p = v.find(u';', start)) {
    FFilterMasks->Add(v.substr(start, p - start));
    start = p + 1;
  }
}

bool TShellNavigator::GetDetailsOf(Integer Column, bool HeaderOnly, WideString& Text) {
  Text.clear();
  // The value of column 0 is the display name and does not come from the folder's details; its
  // header does.
  if (Column == 0 && !HeaderOnly) {
    Text = GetDisplayName();
    return true;
  }
  if (!FShellFolder) return false;
  SHELLDETAILS d;
  if (FAILED(FShellFolder->GetDetailsOf(HeaderOnly ? nullptr : FObjectPidl, Column, d))) return false;
  Text = std::move(d.str);
  return true;
}

WideString TShellNavigator::GetInfoTip(bool) {
  WideString tip;
  if (!FShellFolder || !FObjectPidl) return tip;
  // Column 0 is left out because it is the name. The first column without a header ends the list,
  // and empty values are skipped, so each line reads title: value.
  for (Integer column = 1; column < 64; ++column) {
    WideString title, value;
    if (!GetDetailsOf(column, true, title)) break;
    if (!GetDetailsOf(column, false, value) || value.empty()) continue;
    if (!tip.empty()) tip += u"\r\n";
    tip += title + u": " + value;
  }
  return tip;
}

TAlignment TShellNavigator::GetColumnInfo(Integer Column, Integer& Width) {
  Width = 120;
  if (!FShellFolder) return taLeftJustify;
  SHELLDETAILS d;
  TAlignment a = taLeftJustify;
  if (SUCCEEDED(FShellFolder->GetDetailsOf(nullptr, Column, d))) {
    // The column's width in characters is scaled by 7, so 20 characters give 140; 120 stays when
    // the folder has no details for the column.
    Width = d.cxChar * 7;
    a = d.fmt == LVCFMT_RIGHT ? taRightJustify : d.fmt == LVCFMT_CENTER ? taCenter : taLeftJustify;
  }
  Cardinal state = 0;
  // Width 0 tells the caller that the column is hidden or not shown by default. The alignment is
  // still returned.
  if (SUCCEEDED(FShellFolder->GetDefaultColumnState(Column, state)) &&
      (!(state & SHCOLSTATE_ONBYDEFAULT) || (state & SHCOLSTATE_HIDDEN)))
    Width = 0;
  return a;
}
