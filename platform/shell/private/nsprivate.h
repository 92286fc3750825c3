// Helpers shared by the namespace's own modules.
#pragma once

#include <string>

#include "platform/shell/shlobj.h"

namespace gt_shell {
std::string HomePath();
std::string DesktopPath();
std::string TrashFilesPath();
// Dir + "/" + Name ("" when Dir is empty).
std::string JoinPath(const std::string& Dir, const std::string& Name);
// The folder an item's children live in, given the folder its parent's
// children live in and the parent's kind (0 for the desktop).
std::string ChildBase(const std::string& ParentBase, TGtItemKind ParentKind, PCItemIDList Item);
// The path of an absolute PIDL and the kind of its last item; false for a
// malformed list or one that names nothing.
bool ResolvePidl(PCItemIDList Pidl, std::string& Path, TGtItemKind& LastKind);
// The MIME type of the file at Path: by its name where a pattern decides,
// else by its content.
WideString MimeTypeOfFile(const std::string& Path);
}  // namespace gt_shell
