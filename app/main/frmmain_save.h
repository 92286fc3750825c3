// Saving documents: the save dialog's type for a file name, the names a
// chosen type accepts, and writing a picture with a type's own writer.
#pragma once

#include "platform/base/types.h"

class TZiduzUvIO;

// The save dialog's type (1-based, BMP 1 .. WBMP 13) proposed for a file's
// extension (lower case, with its dot; "" gives BMP).
Integer SaveFilterIndex(const WideString& Extension);
// The file type each save dialog type writes.
Integer SaveFileType(Integer FilterIndex);
// The name a chosen type writes to: the name itself when its extension is
// one the type opens, else the name with the type's save extension added.
WideString SaveNameForType(const WideString& Name, Integer FilterIndex);
// Writes the picture of IO with the writer of FileType (each replaces the
// file only after a complete write); false when it failed.
bool SaveWithType(TZiduzUvIO* IO, const WideString& FileName, Integer FileType);
