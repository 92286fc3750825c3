// The folder picker.
#include "browse/shell/nsdialogs.h"

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator.h"
#include "platform/ui/windows/forms.h"


namespace {
// A function-local static is built on first use, starts empty and is returned by reference, so
// Execute stores the new path straight through it.
WideString& LastPathStore() {
  static WideString last;
  return last;
}

// Climbs the owner chain to the nearest form. An owner that is no window control ends the climb,
// and the main form's window, or failing that the application's, is used instead.
HWND OwnerWindowOf(TComponent* Owner) {
  for (TComponent* c = Owner; c; c = c->Owner()) {
    if (auto* form = dynamic_cast<TCustomForm*>(c)) return form->Handle();
    if (!dynamic_cast<TWinControl*>(c)) break;
  }
  if (Application->MainForm()) return Application->MainForm()->Handle();
  return Application->Handle();
}
}  // namespace

WideString TNsBrowseForFolder::LastPath() { return LastPathStore(); }

// The last path is copied here, so a choice made later in another picker does not move one that
// already exists.
TNsBrowseForFolder::TNsBrowseForFolder(TComponent* AOwner) : TCommonDialog(AOwner), FPath(LastPathStore()) {}

TNsBrowseForFolder::~TNsBrowseForFolder() = default;

// The path is only stored here; Execute tests that it exists, and while it does it takes
// precedence over RootedAt.
void TNsBrowseForFolder::SetRootedAtFileSystemFolder(const WideString& Value) {
  FRootedAtFileSystemFolder = Value;
  RootedAt = SF_FILESYSTEMFOLDER;
}

// The order of the three steps settles conflicts. With bfEditBox and bfBrowseForComputer (8 + 16 =
// 24) the first step adds the new style (25), the second takes it away (24), and the third drops
// the edit box that can't exist without it (16).
void TNsBrowseForFolder::SetOptions(TNsBrowseFlags Value) {
  if (Value & NsBrowseFlag(bfEditBox)) Value |= NsBrowseFlag(bfNewDialogStyle);
  if (Value & NsBrowseFlag(bfBrowseForComputer)) Value &= ~NsBrowseFlag(bfNewDialogStyle);
  if (!(Value & NsBrowseFlag(bfNewDialogStyle))) Value &= ~NsBrowseFlag(bfEditBox);
  FOptions = Value;
}

// While the dialog is open this is its real position, which the user may have changed by dragging;
// otherwise it is the value last set.
Integer TNsBrowseForFolder::DialogLeft() {
  TRect r;
  if (FHandle && GetWindowRect(FHandle, &r)) return r.Left;
  return FDialogLeft;
}

Integer TNsBrowseForFolder::DialogTop() {
  TRect r;
  if (FHandle && GetWindowRect(FHandle, &r)) return r.Top;
  return FDialogTop;
}

// An open dialog moves at once, but Place needs both coordinates above 0: with the top still at
// -1, setting the left to 200 centres the dialog.
void TNsBrowseForFolder::SetDialogLeft(Integer Value) {
  FDialogLeft = Value;
  if (FHandle) Place(FHandle);
}

void TNsBrowseForFolder::SetDialogTop(Integer Value) {
  FDialogTop = Value;
  if (FHandle) Place(FHandle);
}

void TNsBrowseForFolder::SetWindowTitle(const WideString& Value) {
  FWindowTitle = Value;
  if (FHandle) SetWindowText(FHandle, Value);
}

void TNsBrowseForFolder::SetDialogButtonCaption(const WideString& Value) {
  FDialogButtonCaption = Value;
  // The picker's OK button is reached through its message, not by control id.
  if (FHandle) SendMessage(FHandle, BFFM_SETOKTEXT, 0, reinterpret_cast<LPARAM>(&FDialogButtonCaption));
}

void TNsBrowseForFolder::Place(HWND Wnd) {
  TRect r;
  if (!GetWindowRect(Wnd, &r)) return;
  Integer x = FDialogLeft, y = FDialogTop;
  // One missing coordinate discards the other too. On a screen 1920 wide, a dialog 400 wide gets x
  // = 960 - 200 = 760.
  if (x <= 0 || y <= 0) {
    x = GetSystemMetrics(SM_CXSCREEN) / 2 - r.Width() / 2;
    y = GetSystemMetrics(SM_CYSCREEN) / 2 - r.Height() / 2;
  }
  SetWindowPos(Wnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Depends on FPath, so callers must update that first. Without bfFileSystemOnly, OK stays enabled
// on a folder without a path, though Execute still answers false for it.
void TNsBrowseForFolder::EnableOk(HWND Wnd) {
  FOkEnabled = !(FOptions & NsBrowseFlag(bfFileSystemOnly)) || !FPath.empty();
  SendMessage(Wnd, BFFM_ENABLEOK, 0, FOkEnabled ? TRUE : FALSE);
}

Integer TNsBrowseForFolder::BrowseCallback(HWND Wnd, UINT Msg, LPARAM LParam) {
  switch (Msg) {
    case BFFM_INITIALIZED: {
      FHandle = Wnd;
      Place(Wnd);
      // A known folder left from the last selection wins over FPath; SF_FILESYSTEMFOLDER stands
      // for "none" and lets the path decide.
      TPidlGuard pidl(FSelectedSpecialFolder != SF_FILESYSTEMFOLDER ? GetSpecialFolderPidl(FSelectedSpecialFolder)
                                                                    : PathToPidl(nullptr, FPath));
      // FALSE tells the picker that the parameter is a PIDL and not a path string.
      if (pidl.P) SendMessage(Wnd, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(pidl.P));
      EnableOk(Wnd);
      if (!FWindowTitle.empty()) SetWindowText(Wnd, FWindowTitle);
      if (!FDialogButtonCaption.empty())
        SendMessage(Wnd, BFFM_SETOKTEXT, 0, reinterpret_cast<LPARAM>(&FDialogButtonCaption));
      break;
    }
    case BFFM_SELCHANGED: {
      // Selection messages that arrive before BFFM_INITIALIZED are ignored, so they can't
      // overwrite the FPath that is about to be preselected.
      if (!FHandle) break;
      const auto pidl = reinterpret_cast<PCItemIDList>(LParam);
      // Only a folder with a path is a choice: Computer or the Trash leave
      // Path empty (their names are not paths).
      FPath = PidlToPath(pidl);
      FSelectedSpecialFolder = pidl ? FindSpecialFolder(pidl) : SF_FILESYSTEMFOLDER;
      EnableOk(Wnd);
      if (OnChange) OnChange(this);
      break;
    }
    case BFFM_VALIDATEFAILEDA:
    case BFFM_VALIDATEFAILEDW:
      // The flag makes Execute answer false even if the picker returns a PIDL, while Path keeps
      // the typed text for the caller to look at.
      FValidationFailed = true;
      if (const auto* typed = reinterpret_cast<const WideString*>(LParam)) FPath = *typed;
      break;
    default: break;
  }
  return 0;
}

PItemIDList TNsBrowseForFolder::RunDialog(const BROWSEINFOW& Info) { return SHBrowseForFolderW(Info); }

bool TNsBrowseForFolder::Execute() { return Execute(OwnerWindowOf(Owner())); }

bool TNsBrowseForFolder::Execute(HWND Owner) {
  FValidationFailed = false;
  PItemIDList root = nullptr;
  if (!FRootedAtFileSystemFolder.empty() && PathExists(FRootedAtFileSystemFolder))
    root = PathToPidl(nullptr, FRootedAtFileSystemFolder);
  // Also the fallback when the file-system root no longer exists or gives no PIDL.
  if (!root) root = GetSpecialFolderPidl(RootedAt);
  TPidlGuard rootGuard(root);
  WideString displayName;
  BROWSEINFOW info;
  info.hwndOwner = Owner;
  info.pidlRoot = root;
  info.pszDisplayName = &displayName;
  info.lpszTitle = Title;
  // The entries follow the order of TNsBrowseFlag, since bit i picks kFlags[i]: options 9 (bits 0
  // and 3) give BIF_NEWDIALOGSTYLE and BIF_EDITBOX. A new flag needs its place in both and a
  // higher loop limit.
  static const UINT kFlags[] = {BIF_NEWDIALOGSTYLE, BIF_RETURNONLYFSDIRS, BIF_BROWSEINCLUDEFILES,
                                BIF_EDITBOX,        BIF_BROWSEFORCOMPUTER, BIF_VALIDATE};
  for (Integer i = 0; i < 6; ++i)
    if (FOptions & (TNsBrowseFlags(1) << i)) info.ulFlags |= kFlags[i];
  info.lpfn = [this](HWND Wnd, UINT Msg, LPARAM LParam, LPARAM) { return BrowseCallback(Wnd, Msg, LParam); };
  DoShow();
  PItemIDList chosen = nullptr;
  bool result = false;
  try {
    chosen = RunDialog(info);
    if (!chosen || FValidationFailed) {
      FSelectedSpecialFolder = SF_FILESYSTEMFOLDER;
    } else {
      FSelectedSpecialFolder = FindSpecialFolder(chosen);
      // A folder without a path (Computer, the Trash) is no answer: its
      // display name would be taken for a folder of the working directory.
      const WideString path = PidlToPath(chosen);
      if (!path.empty()) {
        FPath = path;
        LastPathStore() = path;
        result = true;
      }
    }
  } catch (...) {
    CoTaskMemFree(chosen);
    // Cleared on both ways out, so that the setters and DialogLeft stop addressing a window that
    // is gone. DoClose likewise balances DoShow when the picker throws.
    FHandle = nullptr;
    DoClose();
    throw;
  }
  CoTaskMemFree(chosen);
  FHandle = nullptr;
  DoClose();
  return result;
}
