// The slideshow's list file: one picture path a line. Kept apart from the
// dialog so that its reader can be exercised on its own.
#pragma once

#include <string>
#include <vector>

#include "platform/base/sysutils.h"

// The paths a list file's bytes hold: whole lines, each the name as the
// system spells it (UTF-8, or any bytes the name holds), a carriage return
// before the line end dropped, empty lines and lines holding a NUL skipped.
std::vector<WideString> GtParseShowList(const std::string& Data);
// The bytes of a list file holding Paths, one a line ended by CR LF, each
// written as the system spells the name.
std::string GtShowListText(const std::vector<WideString>& Paths);
// The paths of the list file FileName (GtParseShowList). Raises EInOutError
// when the file cannot be read or is over 64 MiB, larger than any list.
std::vector<WideString> GtReadShowList(const WideString& FileName);
// Writes the paths, one a line ended by CR LF, into a temporary file beside
// FileName that then replaces it; false when any step fails (FileName is
// then as it was).
bool GtWriteShowList(const WideString& FileName, const std::vector<WideString>& Paths);
