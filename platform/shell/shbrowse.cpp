// The folder picker over PIDLs.
#include "platform/shell/shbrowse.h"

#include "platform/base/fileutils.h"
#include "platform/ui/stdctrls/commctrl.h"

namespace {

// The path a root PIDL stands for: the desktop and Computer hold every
// volume, so they stand for the top of the file system.
WideString RootPath(PCItemIDList Root) {
  std::vector<PCItemIDList> items;
  if (!Root || !GtPidlItems(Root, &items) || items.empty()) return u"/";
  if (items.size() == 1 && GtItemKind(items[0]) == ikComputer) return u"/";
  const std::string path = GtPidlToNativePath(Root);
  return path.empty() ? WideString(u"/") : WideFileName(path);
}

}  // namespace

PItemIDList SHBrowseForFolderW(const BROWSEINFOW& Info) {
  TGtBrowseInfo bi;
  bi.hwndOwner = Info.hwndOwner;
  bi.Root = RootPath(Info.pidlRoot);
  bi.pszDisplayName = Info.pszDisplayName;
  bi.lpszTitle = Info.lpszTitle;
  bi.ulFlags = Info.ulFlags & ~(BIF_BROWSEINCLUDEFILES | BIF_BROWSEFORCOMPUTER);
  if (Info.lpfn) {
    bi.lpfn = [&Info](HWND Wnd, UINT Msg, LPARAM LParam, LPARAM Data) -> Integer {
      if (Msg == BFFM_INITIALIZED) {
        // A preselection given as a PIDL reaches the picker as its path.
        auto previous = std::make_shared<TWndMethod>();
        *previous = SubclassWindow(Wnd, [previous](TMessage& M) {
          if (M.Msg == BFFM_SETSELECTIONW && !M.WParam) {
            const WideString path = M.LParam ? WideFileName(GtPidlToNativePath(reinterpret_cast<PCItemIDList>(M.LParam)))
                                             : WideString();
            if (path.empty()) return;  // nothing the picker shows
            M.WParam = TRUE;
            M.LParam = reinterpret_cast<LPARAM>(&path);
            (*previous)(M);
            return;
          }
          (*previous)(M);
        });
        return Info.lpfn(Wnd, Msg, LParam, Data);
      }
      if (Msg == BFFM_SELCHANGED) {
        const auto* path = reinterpret_cast<const WideString*>(LParam);
        PItemIDList pidl = path ? GtPathToPidl(*path) : nullptr;
        const Integer r = Info.lpfn(Wnd, Msg, reinterpret_cast<LPARAM>(pidl), Data);
        CoTaskMemFree(pidl);
        return r;
      }
      return Info.lpfn(Wnd, Msg, LParam, Data);
    };
  }
  bi.lParam = Info.lParam;
  const WideString chosen = GtBrowseForFolder(bi);
  return chosen.empty() ? nullptr : GtPathToPidl(chosen);
}
