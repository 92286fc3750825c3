// GIF codec: one frame of a GIF read with its graphic control values and the
// file's comments, a picture written as a single-frame GIF with a quantized
// palette, and a file copied without one of its frames (which also counts
// them). The LZW coding goes through the GIF LZW hooks.
#pragma once

#include <memory>
#include <vector>

#include "imaging/core/base/ieprogress.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/bitmap/iemask.h"
#include "imaging/io/ienativecodecs.h"
#include "imaging/io/ioparams.h"
#include "platform/base/classes.h"

// A GIF's block structure as one walk of the stream finds it: the logical
// screen, the global table, the comments and, for each frame, where its image
// descriptor sits and the graphic control values before it. A reader of many
// frames walks once and then goes straight to each frame.
struct TIEGIFLayout {
  struct TFrame {
    int64_t Descriptor = 0;  // stream position of the nine descriptor bytes
    Byte GcePacked = 0;
    Byte GceTransp = 0;
    Word GceDelay = 0;
    bool Cut = false;  // the file ends inside the frame's coded picture
  };
  AnsiString Version;
  Integer ScreenWidth = 0;
  Integer ScreenHeight = 0;
  Byte BackgroundIndex = 0;
  Byte Ratio = 0;
  bool HasGlobal = false;
  Integer GlobalBits = 0;
  TRGB Global[256] = {};
  std::vector<WideString> Comments;
  std::vector<TFrame> Frames;
  int64_t End = 0;  // where the walk stopped: after the trailer or at the end
};

// Walks the GIF at Stream's position; false when it holds no GIF (no
// signature, or nothing after the header).
bool IEReadGIFLayout(TStream* Stream, TIEGIFLayout& Layout);

// Reads frame GIF_IMAGEINDEX of a stream walked into Layout, as IEReadGIF
// does, reading only that frame's bytes.
void IEReadGIFFrame(TStream* Stream, const TIEGIFLayout& Layout, TIEBitmap* Bitmap, TIOParamsVals& Params,
                    TIEProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& AlphaMask, bool NoMask);

// Reads frame GIF_IMAGEINDEX at the frame's own size (Preview: parameters
// only). FrameCount receives the number of image descriptors in the whole
// stream. AlphaMask receives an 8-bit mask (0 transparent) when the frame is
// transparent, NoMask is false and some pixel uses the transparent index;
// otherwise it ends up nil.
void IEReadGIF(TStream* Stream, TIEBitmap* Bitmap, Integer& FrameCount, TIOParamsVals& Params,
               TIEProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& AlphaMask, bool NoMask);

// Reads frame GIF_IMAGEINDEX composed over the frames before it on the
// logical screen, as an animation shows it; a single-frame file gives the
// frame as read. Transparency ends up in Bitmap's alpha channel. Returns the
// frame count (0 when nothing could be read).
Integer IEReadGIFComposed(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

// Writes Bitmap as a complete single-frame GIF of BITSPERSAMPLE (1..8) bits.
// An alpha channel reserves the last table entry as the transparent colour.
void IEWriteGIF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress);

// Copies the GIF In to Out without frame Index (-1: without none) and its
// graphic control extension; returns the frames copied, 0 when In is no GIF.
Integer IEGIFRemoveFrameStream(TStream* In, TStream* Out, Integer Index);
// The same on a file; with Save the copy replaces the file through a
// temporary file, so a failed write leaves the original whole.
Integer IEGIFRemoveFrame(const WideString& FileName, Integer Index, bool Save);
