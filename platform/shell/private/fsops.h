// Copying and removing trees for the file operations and the trash.
#pragma once

#include <functional>
#include <string>

namespace gt_shell {
// Answers true when the work is to stop.
using TCancelCheck = std::function<bool()>;
// Copies a file to Target through a temporary name in Target's folder, which
// replaces Target only once the copy is complete; false with errno set (the
// temporary file is gone then). Mode bits follow the source.
bool CopyFile(const std::string& Source, const std::string& Target, const TCancelCheck& Cancel);
// A file, a link (as a link) or a folder with everything in it; a folder that
// exists at Target takes the entries in.
bool CopyTree(const std::string& Source, const std::string& Target, const TCancelCheck& Cancel);
// Removes a name and, for a folder, everything below it (links are not followed).
bool RemoveTree(const std::string& Path);
}  // namespace gt_shell
