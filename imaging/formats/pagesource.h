// The picture a page writer (PostScript, PDF) encodes, through the writers'
// common converted copy.
#pragma once

#include <memory>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/bitmap/iewritercopy.h"

// The picture a page writer encodes: the page formats take bilevel or
// 24-bit colour. nullptr when Bitmap is empty or no copy could be made.
inline TIEBitmap* IEPageSource(TIEBitmap* Bitmap, std::unique_ptr<TIEBitmap>& Copy) {
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  if (Bitmap->PixelFormat() == ie1g) return Bitmap;
  return IEWriterCopy(Bitmap, ie24RGB, Copy);
}
