// TWAIN image transfer: the image information sizes the picture, then the
// transfer chosen by the negotiation runs (a packed DIB, memory strips, a
// temporary file), pages of a multi-page run are handed over one by one.
#pragma once

#include "imaging/core/base/iedefs.h"
#include "imaging/io/acquire/ietwain.h"

class TIEBitmap;

// One image into Context.Bitmap.
void IETW_XferReady(TIETWainContext& Context);
// Every pending image, each into a new picture handed to the page callback.
void IETW_XferReadyMulti(TIETWainContext& Context);
// Reads the image information into Context.ImageInfo and sizes Bitmap
// (single-image runs also fill Params); false when there is no usable image.
bool IETW_XferReadyImageInfo(TIETWainContext& Context, TIEBitmap* Bitmap, bool Multi);
// Copies one strip of Size bytes at Data into Bitmap: rows below YBase + the
// picture's height, columns within its width and every row within the
// strip's bytes; nothing when Bitmap is not of the pixel format the image
// information calls for. YBase is subtracted from the strip's YOffset.
void CopyBuffer(TIETWainContext& Context, TIEBitmap* Bitmap, const TW_IMAGEINFO& Info, const TW_IMAGEMEMXFER& Strip,
                const uint8_t* Data, size_t Size, int64_t YBase);
// The pixel format for an image: BitsPerPixel 1 gives ie1g; with
// NativePixelFormat 8, 16, 24, 48 give ie8g, ie16g, ie24RGB, ieRGB48;
// otherwise ie24RGB.
TIEPixelFormat IETW_PixelFormatFor(const TW_IMAGEINFO& Info, bool NativePixelFormat);
