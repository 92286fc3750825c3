// The picture a writer encodes. Writers take a stated set of pixel formats:
// any other picture is written from a converted copy, and the caller's
// picture is left as it is. Kept beside the picture container so that the
// codecs of the I/O layer and the format modules share one routine.
#pragma once

#include <memory>

#include "imaging/core/bitmap/iebitmap.h"

// Bitmap itself when it is already To, else a copy of it converted to To,
// held in Copy (which may hold Bitmap: the copy is taken first). The copy is
// made as Assign makes it, so it keeps the alpha channel, the palette and the
// black-and-white method, which decides how a colour picture becomes ie1g.
// nullptr when Bitmap is nil or no copy could be made.
inline TIEBitmap* IEWriterCopy(TIEBitmap* Bitmap, TIEPixelFormat To, std::unique_ptr<TIEBitmap>& Copy) {
  if (!Bitmap) return nullptr;
  if (Bitmap->PixelFormat() == To) return Bitmap;
  auto c = std::make_unique<TIEBitmap>();
  c->Assign(Bitmap);
  if (c->IsEmpty() != Bitmap->IsEmpty() || !c->ConvertToPixelFormat(To)) return nullptr;
  Copy = std::move(c);
  return Copy.get();
}
