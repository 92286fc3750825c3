// The program's own verbs on files and folders.
#include "platform/shell/shellverbs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/strutils.h"
#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shellopen.h"
#include "platform/shell/trash.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/exchange/dragdrop.h"
#include "platform/ui/menus/menus.h"

namespace {

// Verb is the fixed lower-case name the code compares with; Caption is the menu text, its "&"
// marking the access key.
struct TVerb {
  const char* Verb;
  const char16_t* Caption;
  const char16_t* Help;
};
// Each name that Verbs can return needs a row here, because QueryContextMenu and GetCommandString
// use the result of Find without a null check.
constexpr TVerb kVerbs[] = {
    {"open", u"&Open", u"Opens the selected items."},
    {"undelete", u"&Restore", u"Puts the selected items back where they were deleted from."},
    {"empty", u"&Empty Trash", u"Deletes every item in the trash for good."},
    {"cut", u"Cu&t", u"Moves the selected items to the clipboard."},
    {"copy", u"&Copy", u"Copies the selected items to the clipboard."},
    {"paste", u"&Paste", u"Puts the files of the clipboard into this folder."},
    {"delete", u"&Delete", u"Moves the selected items to the trash."},
    {"rename", u"Rena&me", u"Renames the selected item."},
    {"properties", u"P&roperties", u"Shows the properties of the selected items."},
};

const TVerb* Find(const std::string& Verb) {
  for (const TVerb& v : kVerbs)
    if (Verb == v.Verb) return &v;
  return nullptr;
}

bool IsFolder(const std::string& Path) {
  struct stat st;
  return stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A zero-separated, double-zero-ended list of wide paths.
std::u16string MultiString(const std::vector<std::string>& Paths) {
  std::u16string out;
  for (const std::string& p : Paths) {
    out += WideFileName(p);
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

WideString PropertiesText(const std::vector<std::string>& Paths) {
  if (Paths.size() != 1) return IntToStr(int64_t(Paths.size())) + u" items";
  const std::string& p = Paths[0];
  // Zeroed first, so that a path lstat fails on shows a size of 0 and the epoch as its date
  // instead of random values. lstat also means that a symbolic link is described itself, not its
  // target.
  struct stat st {};
  lstat(p.c_str(), &st);
  const size_t slash = p.rfind('/');
  char when[32] = "";
  struct tm tm;
  if (localtime_r(&st.st_mtime, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
  WideString text = u"Name: " + WideFileName(slash == std::string::npos ? p : p.substr(slash + 1));
  // The minimum of 1 keeps the root: for "/etc" the slash is at 0 and the location is "/", for
  // "/etc/fstab" it is at 4 and the location is "/etc".
  text += u"\nLocation: " + WideFileName(slash == std::string::npos ? std::string() : p.substr(0, std::max<size_t>(slash, 1)));
  text += S_ISDIR(st.st_mode) ? WideString(u"\nType: Folder") : u"\nSize: " + IntToStr(int64_t(st.st_size)) + u" bytes";
  text += u"\nModified: " + WideFileName(when);
  return text;
}

}  // namespace

// Without Items the menu is for the folder's background and FPaths holds the folder itself, which
// makes it the target of a paste. The trash as a folder sets FIsTrash, items inside it set
// FInTrash, so the two are not set together.
TGtContextMenu::TGtContextMenu(PCItemIDList Folder, const std::vector<PCItemIDList>& Items) {
  std::vector<PCItemIDList> parts;
  GtPidlItems(Folder, &parts);
  FIsTrash = Items.empty() && !parts.empty() && GtItemKind(parts.back()) == ikTrash;
  FInTrash = !Items.empty() && !parts.empty() && GtItemKind(parts.back()) == ikTrash;
  TShellFolder folder(Folder);
  FFolderPath = folder.NativePath();
  FBackground = Items.empty();
  if (FBackground) {
    if (!FFolderPath.empty()) FPaths.push_back(FFolderPath);
  } else {
    for (PCItemIDList item : Items) {
      const std::string path = folder.ChildPath(item);
      // Items without a file-system path are left out, so FPaths can be shorter than Items.
      if (!path.empty()) FPaths.push_back(path);
    }
  }
  FSingleFolder = FPaths.size() == 1 && IsFolder(FPaths[0]);
}

TGtContextMenu::~TGtContextMenu() = default;

// The order is the menu's order, and a leading "open" is the default entry. The trash is tested
// before the empty path list, so it keeps its verbs even when it has no path.
std::vector<std::string> TGtContextMenu::Verbs(UINT Flags) const {
  if (FIsTrash) return {"open", "empty"};
  if (FPaths.empty()) return {};
  if (FInTrash) return {"undelete", "delete", "properties"};
  if (FBackground) return {"paste", "properties"};
  std::vector<std::string> v{"open", "cut", "copy"};
  if (FSingleFolder) v.push_back("paste");
  v.push_back("delete");
  if ((Flags & CMF_CANRENAME) && FPaths.size() == 1) v.push_back("rename");
  v.push_back("properties");
  return v;
}

HRESULT TGtContextMenu::QueryContextMenu(HMENU Menu, UINT IndexMenu, UINT IdCmdFirst, UINT IdCmdLast, UINT Flags) {
  // Kept for later calls: the offsets given to GetCommandString and InvokeCommand are places in
  // this list.
  FShown = Verbs(Flags);
  if (Flags & CMF_DEFAULTONLY) {
    if (!FShown.empty() && FShown[0] != "open" && !FIsTrash) FShown.clear();
    if (FShown.size() > 1) FShown.resize(1);
  }
  const bool noPaste = GtClipboardFiles().empty();
  UINT id = IdCmdFirst;
  // Stops at IdCmdLast, which may itself be used. Five verbs from id 100 take 100 to 104 and
  // return 5; with 102 as the last id only three are inserted and 3 is returned.
  for (size_t i = 0; i < FShown.size() && id <= IdCmdLast; ++i, ++id) {
    const TVerb* v = Find(FShown[i]);
    MENUITEMINFOW info;
    info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
    info.wID = id;
    // dwTypeData takes a writable pointer, so the caption is copied; the copy must live until the
    // entry is inserted.
    std::u16string caption = v->Caption;
    info.dwTypeData = caption.data();
    // Greying is only the display; Run checks ReadOnly again, as a verb can also arrive by name.
    const bool refused = (ReadOnly && (FShown[i] == "delete" || FShown[i] == "cut" || FShown[i] == "paste")) ||
                         (FShown[i] == "paste" && noPaste);
    info.fState = (i == 0 && FShown[i] == "open" ? UINT(MF_DEFAULT) : 0u) | (refused ? UINT(MF_GRAYED) : 0u);
    InsertMenuItemW(Menu, IndexMenu + UINT(i), TRUE, &info);
  }
  return HRESULT(id - IdCmdFirst);
}

HRESULT TGtContextMenu::GetCommandString(UINT Offset, UINT Type, WideString& Text) const {
  if (Offset >= FShown.size()) return E_INVALIDARG;
  const TVerb* v = Find(FShown[Offset]);
  if (Type == GCS_VERBW) {
    Text = WideFileName(v->Verb);
    return S_OK;
  }
  if (Type == GCS_HELPTEXTW) {
    Text = v->Help;
    return S_OK;
  }
  return E_INVALIDARG;
}

// Before QueryContextMenu has run FShown is empty, so each offset is refused.
HRESULT TGtContextMenu::InvokeCommand(UINT Offset, HWND Owner) {
  if (Offset >= FShown.size()) return E_INVALIDARG;
  return Run(FShown[Offset], Owner);
}

// Works without a menu having been shown, since it asks Verbs afresh instead of using FShown. Case
// does not matter, and an empty verb or "default" means "open" where that is offered first.
HRESULT TGtContextMenu::InvokeVerb(const WideString& Verb, HWND Owner) {
  std::string verb = NativeFileName(WideLowerCase(Verb));
  // Asking with CMF_CANRENAME lets "rename" on a single item through to Run, which answers
  // E_NOTIMPL rather than E_INVALIDARG.
  const std::vector<std::string> offered = Verbs(CMF_CANRENAME);
  if (verb.empty() || verb == "default") {
    if (offered.empty() || offered[0] != "open") return E_FAIL;
    verb = "open";
  }
  if (std::find(offered.begin(), offered.end(), verb) == offered.end()) return E_INVALIDARG;
  return Run(verb, Owner);
}

HRESULT TGtContextMenu::Run(const std::string& Verb, HWND Owner) {
  if (ReadOnly && (Verb == "delete" || Verb == "cut" || Verb == "paste")) return E_ACCESSDENIED;
  if (Verb == "open") {
    if (FIsTrash || FPaths.empty()) return E_FAIL;
    bool ok = true;
    // The call stands before "&& ok", so the remaining files are still opened after one has
    // failed.
    for (const std::string& p : FPaths) ok = GtShellOpen(WideFileName(p)) && ok;
    return ok ? S_OK : E_FAIL;
  }
  if (Verb == "cut" || Verb == "copy") return GtSetClipboardFiles(FPaths, Verb == "cut") ? S_OK : E_FAIL;
  if (Verb == "paste") {
    bool cut = false;
    const std::vector<std::string> files = GtClipboardFiles(&cut);
    // A paste needs exactly one destination: the background's folder or the one selected folder.
    if (files.empty() || FPaths.size() != 1) return E_FAIL;
    const std::u16string from = MultiString(files), to = MultiString({FPaths[0]});
    SHFILEOPSTRUCTW op;
    op.hwnd = Owner;
    op.wFunc = cut ? FO_MOVE : FO_COPY;
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    // With the rename flag a name already taken in the destination leads to a new name for the
    // pasted file, such as "name - Copy.ext".
    op.fFlags = FOF_ALLOWUNDO | FOF_RENAMEONCOLLISION;
    const Integer rc = SHFileOperationW(&op);
    // Cut files go once: the clipboard forgets them after the move.
    if (rc == 0 && cut && OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    return rc == 0 ? S_OK : E_FAIL;
  }
  if (Verb == "delete") {
    // Must stay alive until the operation returns, as op points into it.
    const std::u16string from = MultiString(FPaths);
    SHFILEOPSTRUCTW op;
    op.hwnd = Owner;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // Into the trash; what is already in the trash goes for good.
    op.fFlags = FInTrash ? 0 : FOF_ALLOWUNDO;
    return SHFileOperationW(&op) == 0 ? S_OK : E_FAIL;
  }
  if (Verb == "undelete") {
    bool ok = true;
    for (const std::string& p : FPaths) ok = GtRestoreFromTrash(p) && ok;
    return ok ? S_OK : E_FAIL;
  }
  if (Verb == "empty") return GtEmptyTrash() ? S_OK : E_FAIL;
  if (Verb == "properties") {
    MessageBox(Owner, PropertiesText(FPaths), u"Properties", MB_OK | MB_ICONINFORMATION);
    return S_OK;
  }
  // "rename" is the control's own label editing.
  return E_NOTIMPL;
}

// Cut may be null. It is set to false up front, so a closed clipboard, one without files, or files
// without a preferred effect all read as a copy.
std::vector<std::string> GtClipboardFiles(bool* Cut) {
  std::vector<std::string> out;
  if (Cut) *Cut = false;
  if (!OpenClipboard(nullptr)) return out;
  if (HGLOBAL drop = GetClipboardData(CF_HDROP)) {
    const auto* data = static_cast<const uint8_t*>(GlobalLock(drop));
    std::vector<WideString> names;
    if (data && GtReadDropFiles(data, GlobalSize(drop), names))
      for (const WideString& n : names) out.push_back(NativeFileName(n));
    GlobalUnlock(drop);
    if (HGLOBAL effect = GetClipboardData(RegisterClipboardFormat(CFSTR_PREFERREDDROPEFFECT))) {
      // The block comes from whichever program filled the clipboard, so its size is checked before
      // a DWORD is read from it.
      if (GlobalSize(effect) >= sizeof(DWORD)) {
        DWORD e = 0;
        std::memcpy(&e, GlobalLock(effect), sizeof e);
        GlobalUnlock(effect);
        if (Cut) *Cut = (e & DROPEFFECT_MOVE) != 0;
      }
    }
  }
  CloseClipboard();
  return out;
}

bool GtSetClipboardFiles(const std::vector<std::string>& Paths, bool Cut) {
  std::vector<WideString> names;
  for (const std::string& p : Paths) names.push_back(WideFileName(p));
  HDROP drop = GtCreateDropFiles(names);
  HGLOBAL effect = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
  // Both blocks are made before the clipboard is opened and emptied, so a failure here leaves its
  // old contents in place. Until they are handed over the blocks are owned here and must be freed.
  if (!drop || !effect || !OpenClipboard(nullptr)) {
    if (drop) GlobalFree(drop);
    if (effect) GlobalFree(effect);
    return false;
  }
  // GtClipboardFiles tests the move bit, so only the first value reads back as a cut.
  const DWORD e = Cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY | DROPEFFECT_LINK;
  std::memcpy(GlobalLock(effect), &e, sizeof e);
  GlobalUnlock(effect);
  EmptyClipboard();
  // From here on the clipboard owns the two blocks, so they are not freed.
  SetClipboardData(CF_HDROP, drop);
  SetClipboardData(RegisterClipboardFormat(CFSTR_PREFERREDDROPEFFECT), effect);
  CloseClipboard();
  return true;
}
