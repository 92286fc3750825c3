// Special folders: the virtual ones by their items, the others at their XDG
// places; folders with no Linux meaning have none.
#include <sys/stat.h>

#include "platform/base/fileutils.h"
#include "platform/base/xdgdirs.h"
#include "platform/shell/private/nsprivate.h"
#include "platform/shell/shlobj.h"

namespace {

// A virtual folder's list is built from its kind alone, with an empty name, so no path is looked
// up.
PItemIDList OneItem(TGtItemKind Kind) { return GtMakeItem(Kind, GT_ITEM_FOLDER, {}); }

}  // namespace

// Pidl is null after every failure. An unknown Csidl gives E_INVALIDARG, while a known one that
// yields no list gives E_FAIL.
HRESULT SHGetSpecialFolderLocation(Integer Csidl, PItemIDList& Pidl) {
  Pidl = nullptr;
  WideString path;
  switch (Csidl) {
    case CSIDL_DESKTOP: Pidl = static_cast<PItemIDList>(CoTaskMemAlloc(2)); break;
    case CSIDL_DRIVES: Pidl = OneItem(ikComputer); break;
    case CSIDL_NETWORK: Pidl = OneItem(ikNetwork); break;
    case CSIDL_BITBUCKET: Pidl = OneItem(ikTrash); break;
    case CSIDL_PROFILE: Pidl = OneItem(ikHome); break;
    case CSIDL_DESKTOPDIRECTORY: path = GtXdgUserDir("DESKTOP"); break;
    case CSIDL_PERSONAL: path = GtXdgUserDir("DOCUMENTS"); break;
    case CSIDL_MYPICTURES: path = GtXdgUserDir("PICTURES"); break;
    case CSIDL_TEMPLATES: path = GtXdgUserDir("TEMPLATES"); break;
    case CSIDL_APPDATA: path = GtXdgConfigHome(); break;
    case CSIDL_LOCAL_APPDATA: path = GtXdgDataHome(); break;
    case CSIDL_INTERNET_CACHE: path = GtXdgCacheHome(); break;
    case CSIDL_FONTS: path = GtXdgDataHome() + u"/fonts"; break;
    case CSIDL_STARTUP: path = GtXdgConfigHome() + u"/autostart"; break;
    case CSIDL_PROGRAMS:
    // Both ids lead to the same folder, so a caller cannot tell them apart by the result.
    case CSIDL_STARTMENU: path = GtXdgDataHome() + u"/applications"; break;
    default: return E_INVALIDARG;
  }
  // The virtual cases leave path empty and keep the list they set above. An XDG folder that comes
  // back as an empty string skips this too, leaving Pidl null and the result E_FAIL.
  if (!path.empty()) Pidl = GtPathToPidl(path);
  return Pidl ? S_OK : E_FAIL;
}
