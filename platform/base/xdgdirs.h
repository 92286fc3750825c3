// The user's named folders of the desktop (pictures, documents, desktop ...),
// found as the desktop's own "xdg-user-dir" finds them.
#pragma once

#include <string>

#include "platform/base/types.h"

// The folder of Name ("PICTURES", "DOCUMENTS", "DESKTOP", "DOWNLOAD", "MUSIC",
// "VIDEOS", "TEMPLATES", "PUBLICSHARE"), without a trailing "/": the entry
// XDG_<Name>_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset),
// else the environment variable of that name, else $HOME. "$HOME" at the
// start of a value stands for the home folder; a relative value counts from it.
WideString GtXdgUserDir(const std::string& Name);
// $HOME (else the password database's home folder), without a trailing "/".
WideString GtHomeDir();
// $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_CACHE_HOME when absolute, else
// their defaults below the home folder.
WideString GtXdgConfigHome();
WideString GtXdgDataHome();
WideString GtXdgCacheHome();
