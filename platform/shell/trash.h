// The freedesktop trash: $XDG_DATA_HOME/Trash for the home volume, and on
// other volumes $topdir/.Trash/$uid (when .Trash is a sticky folder, not a
// link) else $topdir/.Trash-$uid. Each trashed name gets its .trashinfo
// first, made exclusively, so two programs never take the same name.
#pragma once

#include <string>
#include <vector>

// The trash folder ("…/Trash" or "…/.Trash-1000") that would take a path,
// made when missing; "" when none can. Top receives the volume's top folder
// for a volume trash ("" for the home trash).
std::string GtTrashDirFor(const std::string& NativePath, std::string* Top = nullptr);
// Moves a file or folder into its trash; false with errno set when no trash
// takes it (the file is then left where it was). TrashedAs receives the
// entry's path in the trash's files folder.
bool GtMoveToTrash(const std::string& NativePath, std::string* TrashedAs = nullptr);
// The original path a trash entry (a path in a files folder) came from; "".
std::string GtTrashOriginalPath(const std::string& TrashEntry);
// Puts a trash entry back where it came from; false with errno set (EEXIST
// when that name is taken again).
bool GtRestoreFromTrash(const std::string& TrashEntry);
// Removes every entry of the home trash for good.
bool GtEmptyTrash();
// The entries of the home trash's files folder, as paths.
std::vector<std::string> GtTrashEntries();
// Percent-encoding of a path's bytes as the trash info keeps it ("/" kept).
std::string GtTrashEncodePath(const std::string& Path);
std::string GtTrashDecodePath(const std::string& Text);
