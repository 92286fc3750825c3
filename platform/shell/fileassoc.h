// File associations for the current user, kept as the freedesktop rules keep
// them: the default application of each MIME type in the [Default
// Applications] group of $XDG_CONFIG_HOME/mimeapps.list, the program's
// desktop entry in $XDG_DATA_HOME/applications and its MIME package (globs
// for extensions the desktop's database lacks) in $XDG_DATA_HOME/mime.
#pragma once

#include <vector>

#include "platform/base/types.h"

// The desktop id under which the program is installed.
extern const WideString GtDesktopId;

// The [Default Applications] value of MimeType in the user's mimeapps.list
// as written (a ";"-separated list of desktop ids); "" when there is none.
WideString GtDefaultApplication(const WideString& MimeType);
// The first desktop id of such a value ("" for an empty one).
WideString GtFirstDesktopId(const WideString& Value);
// Sets the value (an empty one removes the entry); every other line of the
// file stays as it was. The file is written to a temporary name and renamed
// over the old one; false, with the file unchanged, when that fails.
bool GtSetDefaultApplication(const WideString& MimeType, const WideString& Value);

// The desktop entry for Program: Template with every "@EXEC@" replaced by the
// program's path, quoted as the desktop entry rules want an Exec argument.
WideString GtDesktopEntryText(const WideString& Template, const WideString& Program);
// Writes the desktop entry to $XDG_DATA_HOME/applications/ under GtDesktopId
// and refreshes the folder's MIME cache (update-desktop-database); the MIME
// package to $XDG_DATA_HOME/mime/packages/gimro-tal.xml and rebuilds that
// database (update-mime-database). A file whose text is already there is not
// written again. False when a file cannot be written; a missing tool only
// leaves its cache as it was.
bool GtInstallDesktopEntry(const WideString& EntryText);
bool GtInstallMimePackage(const WideString& PackageText);

// The text of a UTF-8 file; "" when it cannot be read.
WideString GtReadTextFile(const WideString& FileName);

// Runs a program with its arguments and waits for it; its exit status, or
// -1 when it could not be started. Output goes nowhere.
int GtRunTool(const std::vector<std::string>& Argv);
