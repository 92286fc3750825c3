// The navigator's verbs on its current object or on the objects named in
// MultiObjects: running one by name, the context menu merged with the
// application's menu, and renaming.
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_common.h"
#include "browse/shell/shellnavigator.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/menus/menus.h"
#include "platform/ui/windows/forms.h"

namespace {

// Ids of the application's items in the merged menu, above the verbs'.
constexpr UINT kAppIdBase = 0x1000;

bool NativeExists(const std::string& Path) {
  struct stat st;
  return !Path.empty() && lstat(Path.c_str(), &st) == 0;
}

// The application's visible items under Parent, appended to Menu in their
// order: an item with items of its own becomes a submenu holding them (its
// own click is never offered), any other a command whose id is kAppIdBase
// plus its place in Commands. Popups maps each submenu to its item, for
// the hint. AppItem's place + 1 in the top menu is where the shell's verbs go.
void AppendAppItems(HMENU Menu, TMenuItem* Parent, TMenuItem* AppItem, std::vector<TMenuItem*>& Commands,
                    std::vector<std::pair<HMENU, TMenuItem*>>& Popups, UINT* InsertAt) {
  UINT shown = 0;
  for (Integer i = 0; Parent && i < Parent->Count(); ++i) {
    TMenuItem* it = Parent->Items(i);
    if (!it->Visible()) continue;
    const UINT state = (it->Enabled() ? 0u : UINT(MF_GRAYED)) | (it->Checked() ? UINT(MF_CHECKED) : 0u) |
                       (it->Default() ? UINT(MF_DEFAULT) : 0u) | (it->RadioItem() ? UINT(MFT_RADIOCHECK) : 0u);
    if (it->Caption() == u"-") {
      AppendMenuW(Menu, MF_SEPARATOR, 0, nullptr);
    } else if (it->Count() > 0) {
      HMENU sub = CreatePopupMenu();
      AppendAppItems(sub, it, nullptr, Commands, Popups, nullptr);
      Popups.emplace_back(sub, it);
      AppendMenuW(Menu, MF_POPUP | state, reinterpret_cast<UINT_PTR>(sub), it->Caption().c_str());
    } else {
      Commands.push_back(it);
      AppendMenuW(Menu, MF_STRING | state, kAppIdBase + UINT(Commands.size() - 1), it->Caption().c_str());
    }
    ++shown;
    if (InsertAt && it == AppItem) *InsertAt = shown;
  }
  if (InsertAt && !AppItem) *InsertAt = shown;
}

}  // namespace

using nsshell::TBusyCursor;

bool TShellNavigator::AllowsCommand(const WideString& Command, const TGtContextMenu& Menu) {
  if (!OnBeforeShellCommand) return true;
  TNsPathList paths;
  paths.ValidatePaths = false;
  for (const std::string& p : Menu.Paths()) paths.Add(WideFileName(p));
  bool allow = true;
  OnBeforeShellCommand(this, Command, &paths, allow);
  return allow;
}

std::unique_ptr<TGtContextMenu> TShellNavigator::GetContextMenu() {
  std::vector<PItemIDList> owned;
  std::vector<PCItemIDList> items;
  bool absolute = false;
  struct TCleanup {
    std::vector<PItemIDList>& Owned;
    TShellNavigator* Nav;
    ~TCleanup() {
      for (PItemIDList p : Owned) CoTaskMemFree(p);
      Nav->FMultiObjects->Clear();
    }
  } cleanup{owned, this};
  if (!FShellFolder) throw EShellNavigatorError(u"No valid folder is currently assigned");
  if (FMultiObjects->Count() >= 2) {
    for (Integer i = 0; i < FMultiObjects->Count(); ++i) {
      const WideString entry = FMultiObjects->Strings(i);
      PItemIDList p = nullptr;
      if (!entry.empty() && entry[0] == PathDelim) {
        p = PathToPidl(nullptr, entry);
        absolute = absolute || p;
      } else {
        p = PathToPidl(FShellFolder, entry);
        if (p && FFolderPidl) {
          PItemIDList abs = ConcatPidls(FFolderPidl, p);
          CoTaskMemFree(p);
          p = abs;
        }
      }
      if (p) owned.push_back(p);
    }
    // Every item absolute: through the desktop, which places any path.
    for (PItemIDList p : owned) items.push_back(p);
    return std::make_unique<TGtContextMenu>(DesktopPidl(), items);
  }
  if (FMultiObjects->Count() == 1) SetObjectName(FMultiObjects->Strings(0));
  if (!FObjectPidl) return nullptr;
  items.push_back(FObjectPidl);
  return std::make_unique<TGtContextMenu>(FFolderPidl, items);
}

bool TShellNavigator::ExecuteVerb(const WideString& Verb) {
  TBusyCursor busy;
  bool execute = true;
  if (OnContextMenuSelect) OnContextMenuSelect(Verb, execute);
  if (!execute || (!FObjectPidl && FMultiObjects->Count() == 0) || !FShellFolder) {
    FMultiObjects->Clear();
    return false;
  }
  const WideString verb = Verb.empty() ? WideString(u"default") : WideLowerCase(Verb);
  if (verb == u"delete" && FMultiObjects->Count() == 0 && !GetAttributes(SFGAO_CANDELETE)) {
    FMultiObjects->Clear();
    return false;
  }
  std::unique_ptr<TGtContextMenu> menu = GetContextMenu();
  if (!menu) return false;
  menu->ReadOnly = ReadOnly;
  if (!AllowsCommand(verb, *menu)) return false;
  if (verb == u"rename" && OnRename) {
    OnRename(this);
    return true;
  }
  const bool ok = SUCCEEDED(menu->InvokeVerb(verb, nullptr));
  if (verb == u"delete") {
    // Done when anything went: the caller tells which of the paths did.
    for (const std::string& p : menu->Paths())
      if (!NativeExists(p)) return true;
    return false;
  }
  return ok;
}

void TShellNavigator::ShowContextMenu(const TPoint& ScreenPoint, TPopupMenu* AppMenu, WideString& Verb,
                                      TMenuItem* AppItem) {
  Verb.clear();
  std::unique_ptr<TGtContextMenu> shell = GetContextMenu();
  if (!shell) return;
  shell->ReadOnly = ReadOnly;
  if (AppMenu && AppMenu->OnPopup) AppMenu->OnPopup(AppMenu);
  HMENU menu = CreatePopupMenu();
  std::vector<TMenuItem*> appItems;
  std::vector<std::pair<HMENU, TMenuItem*>> appPopups;
  UINT insertAt = 0;
  if (AppMenu) AppendAppItems(menu, AppMenu->Items(), AppItem, appItems, appPopups, &insertAt);
  if (ShowContextMenuOnTop) insertAt = 0;
  UINT flags = CMF_EXPLORE | (OnRename ? UINT(CMF_CANRENAME) : 0u);
  shell->QueryContextMenu(menu, insertAt, 1, 255, flags);
  HWND window = nullptr;
  window = AllocateHWnd([&](TMessage& M) {
    M.Result = DefWindowProc(window, M.Msg, M.WParam, M.LParam);
    // The chosen verb's help text becomes the application's hint.
    if (M.Msg == WM_MENUSELECT) {
      const UINT id = LOWORD(M.WParam);
      WideString help;
      const bool popup = HIWORD(M.WParam) & MF_POPUP;
      if (popup) {
        // The id of a submenu's item is its position; the handle names it.
        const HMENU sub = GetSubMenu(reinterpret_cast<HMENU>(M.LParam), Integer(id));
        for (const auto& [h, item] : appPopups)
          if (h == sub) help = item->Hint();
      } else if (id >= 1 && id <= 255) {
        shell->GetCommandString(id - 1, GCS_HELPTEXTW, help);
      } else if (id >= kAppIdBase && id - kAppIdBase < appItems.size()) {
        help = appItems[id - kAppIdBase]->Hint();
      }
      Application->SetHint(help);
    }
  });
  const UINT chosen =
      UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, ScreenPoint.X, ScreenPoint.Y, 0, window, nullptr));
  DeallocateHWnd(window);
  DestroyMenu(menu);
  if (chosen >= kAppIdBase && chosen - kAppIdBase < appItems.size()) {
    appItems[chosen - kAppIdBase]->Click();
    return;
  }
  if (chosen < 1 || chosen > 255) return;
  shell->GetCommandString(chosen - 1, GCS_VERBW, Verb);
  if (!AllowsCommand(Verb, *shell)) return;
  bool execute = true;
  if (OnContextMenuSelect) OnContextMenuSelect(Verb, execute);
  if (!execute) {
    Verb.clear();
    return;
  }
  if (WideCompareText(Verb, u"rename") == 0 && OnRename) {
    OnRename(this);
    return;
  }
  if (FAILED(shell->InvokeCommand(chosen - 1, nullptr))) Verb.clear();
  // A delete the user called off leaves the first target: nothing ran.
  if (WideCompareText(Verb, u"delete") == 0 && !shell->Paths().empty() && NativeExists(shell->Paths()[0]))
    Verb.clear();
}

bool TShellNavigator::RenameObject(WideString& NewName) {
  TBusyCursor busy;
  if (!FShellFolder || !FObjectPidl) return false;
  PItemIDList renamed = nullptr;
  const HRESULT hr = FShellFolder->SetNameOf(FObjectPidl, NewName, &renamed);
  if (SUCCEEDED(hr) && renamed) {
    SetObjectIDList(renamed);
    CoTaskMemFree(renamed);
  }
  NewName = GetDisplayName();
  return SUCCEEDED(hr);
}
