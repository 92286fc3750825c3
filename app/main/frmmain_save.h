// Saving documents: the save dialog's type for a file name, the names a
// chosen type accepts, and writing a picture with a type's own writer.
#pragma once

#include "platform/base/types.h"

class TIEBitmap;
class TIOParamsVals;
class TZiduzUvIO;
class TZiduzUvView;

// The save dialog's type (1-based, BMP 1 .. WBMP 13) proposed for a file's
// extension (lower case, with its dot; "" gives BMP).
Integer SaveFilterIndex(const WideString& Extension);
// The file type each save dialog type writes.
Integer SaveFileType(Integer FilterIndex);
// The name a chosen type writes to: the name itself when its extension is
// one the type opens, else the name with the type's save extension added.
WideString SaveNameForType(const WideString& Name, Integer FilterIndex);
// The type a chosen name asks for: a name whose extension belongs to
// another type the dialog offers (typed by the user: "x.png" under BMP) is
// saved as that type; any other name keeps FilterIndex.
Integer SaveTypeOfName(const WideString& Name, Integer FilterIndex);
// A netpbm name (PXM type) whose variant would lose what the picture holds
// takes the variant that keeps it: ".pbm" only for bilevel pictures, ".pgm"
// only for grey ones, else ".ppm". Any other name stays.
WideString NetpbmNameKeeping(const WideString& Name, bool Bilevel, bool Grey);
// The type Save writes into FileName: the one its extension names, when the
// program writes it (a file renamed to another extension becomes a file of
// that type, as other programs take it by its name); else Own, the type the
// file holds.
Integer SaveTypeOfFile(const WideString& FileName, Integer Own);
// Writes the picture of IO with the writer of FileType (each replaces the
// file only after a complete write); false when it failed.
bool SaveWithType(TZiduzUvIO* IO, const WideString& FileName, Integer FileType);
// Makes P describe a picture written alone into a file of its own: its
// place among the pages or frames of the file it came from (index, count,
// TIFF page number) is not that file's.
void DescribeOwnFile(TIOParamsVals& P);
// What saving writes of the view's layers, rendered into Out: the objects
// cut to the picture on the view's background, without alpha. The layers
// stay as they are. A view of one layer gives a copy of its picture.
void RenderFlattened(TZiduzUvView* V, TIEBitmap* Out);
// The view's picture as a whole, as saving writes it, for every command that
// takes the picture out (wallpaper, copy, full screen, merge, print): the
// picture itself when it is the only layer, else its layers rendered into
// Holder, whichever layer is current. The layers stay as they are.
TIEBitmap* WholePicture(TZiduzUvView* V, TIEBitmap& Holder);
