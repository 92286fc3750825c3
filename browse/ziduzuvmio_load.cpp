// The multi-image I/O's loaders: multi-frame files into the grid's slots, one
// parameter record each, and acquired pictures.
#include <algorithm>
#include <atomic>
#include <climits>
#include <unordered_map>
#include <vector>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/formats/bmp.h"
#include "imaging/io/acquire/ietwain.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/acquire/iewia.h"
#include "imaging/core/base/iestreams.h"
#include "imaging/formats/dcx.h"
#include "imaging/formats/dicom/dicom.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/ico.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/iedpi.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ielimits.h"
#include "platform/base/classes.h"
#include "platform/base/strutils.h"

namespace ziduzuvmio_load {
namespace {

// Loads multi-frame files and acquired pages into grid slots. LoadFromFile chooses a loader by
// address prefix or extension; the stream loaders share LoadFrames, which inserts a slot, reads a
// frame into a bitmap with the slot's record, and then stores the picture or deletes the slot
// again. Frames of a GIF with two or more pass through TGIFCanvas, which needs them in order
// because each builds on the last, and TFrameFormat then brings back their own pixel format.
// Acquire sends pages through HandleAcquiredBitmap instead. Both routes hold the grid's paint lock
// while they work and release it before the finish is reported.
WideString LowerExt(const WideString& Name) {
  const size_t Slash = Name.find_last_of(u'/');
  const size_t Dot = Name.find_last_of(u'.');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension.
  if (Dot == WideString::npos || (Slash != WideString::npos && Dot < Slash)) return {};
  return LowerCase(Name.substr(Dot));
}

// Red goes in the low byte: r 1, g 2, b 3 gives 0x030201.
TColor ToColor(const TRGB& C) { return static_cast<TColor>(C.r | C.g << 8 | C.b << 16); }

// A frame's own pixel format and palette, noted before it is composed.
struct TFrameFormat {
  TIEPixelFormat Format = ie24RGB;
  std::vector<TRGB> Palette;

  void Note(TIEBitmap& Frame) {
    Format = Frame.PixelFormat();
    Palette.clear();
    if (Format != ie8p) return;
    // An index is one byte, so at most 256 entries are kept. A used count of 0 still notes one
    // entry, so Restore finds a palette that is not empty.
    const Integer n = std::clamp(Frame.PaletteUsed(), 1, std::min(Frame.GetPaletteLength(), 256));
    for (Integer i = 0; i < n; ++i) {
      TRGB c;
      Frame.GetPaletteColor(i, c);
      Palette.push_back(c);
    }
  }

  // The composed window back in the noted format, its alpha kept. A
  // paletted frame keeps its palette: its pixels are those entries, and a
  // colour the earlier frames left that the palette lacks (a frame with a
  // local table of its own) takes a free entry after them, or the nearest
  // one when all 256 are used.
  bool Restore(TIEBitmap& B) const {
    if (B.PixelFormat() == Format) return true;
    // Only a noted palette needs the matching below; other formats go through the library's
    // conversion.
    if (Format != ie8p || Palette.empty()) return B.ConvertToPixelFormat(Format);
    std::vector<TRGB> Pal = Palette;
    TIEBitmap P;
    if (!P.Allocate(B.Width(), B.Height(), ie8p)) return false;
    std::unordered_map<uint32_t, Byte> Found;
    // Runs backwards so that the lowest index is written last and wins among equal colours: if
    // entries 3 and 7 are both black, black maps to 3.
    for (size_t i = Pal.size(); i-- > 0;)
      Found[uint32_t(Pal[i].r) << 16 | uint32_t(Pal[i].g) << 8 | Pal[i].b] = Byte(i);
    for (Integer y = 0; y < B.Height(); ++y) {
      // Rows are read as TRGB, which relies on B being the 24-bit picture Compose leaves.
      const TRGB* Row = static_cast<const TRGB*>(B.GetScanline(y));
      Byte* Out = static_cast<Byte*>(P.GetScanline(y));
      for (Integer x = 0; x < B.Width(); ++x) {
        const TRGB c = Row[x];
        const uint32_t Key = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        auto It = Found.find(Key);
        if (It == Found.end()) {
          Byte Index = 0;
          if (Pal.size() < 256) {
            Index = Byte(Pal.size());
            Pal.push_back(c);
          } else {
            // The palette is full, so the entry with the least squared distance is taken: for
            // (10,0,0), entry (12,0,0) at 4 beats (10,3,0) at 9. On a tie the lower index stays.
            int64_t Best = INT64_MAX;
            for (size_t i = 0; i < Pal.size() && Best > 0; ++i) {
              const int64_t dr = int64_t(c.r) - Pal[i].r, dg = int64_t(c.g) - Pal[i].g, db = int64_t(c.b) - Pal[i].b;
              const int64_t d = dr * dr + dg * dg + db * db;
              if (d < Best) Best = d, Index = Byte(i);
            }
          }
          // The choice is remembered, so a colour keeps one index throughout the picture and is
          // searched for only once.
          It = Found.emplace(Key, Index).first;
        }
        Out[x] = It->second;
      }
    }
    // Written after the pixels, because the loop above may have added entries.
    for (size_t i = 0; i < Pal.size(); ++i) P.SetPaletteColor(static_cast<Integer>(i), Pal[i]);
    P.SetPaletteUsed(static_cast<Integer>(Pal.size()));
    B.AssignImage(&P);  // same size: the alpha channel stays
    return true;
  }
};

// The composition of an animation's frames, kept over the frames of one load.
class TGIFCanvas {
 public:
  // Puts Frame (with its alpha) on the canvas at its place; false when the
  // canvas cannot be made that large for what the stream holds.
  bool Compose(TIEBitmap& Frame, TIOParamsVals& P, int64_t StreamSize) {
    // A frame may reach past the logical screen: the canvas grows to hold it.
    const int64_t W = std::max<int64_t>(P.GIF_WINWIDTH, int64_t(P.GIF_XPOS) + Frame.Width());
    // Summed in 64 bits so that a large offset cannot overflow. A window 100 high with a frame 20
    // high at 90 needs 110.
    const int64_t H = std::max<int64_t>(P.GIF_WINHEIGHT, int64_t(P.GIF_YPOS) + Frame.Height());
    // The limits are checked only when the canvas must grow, and before anything is allocated or
    // drawn. Above IEFreeAreaPixels the stream must also be long enough to account for that many
    // pixels.
    if (C.Width() < W || C.Height() < H) {
      const int64_t Pixels = W * H;
      if (!IEPictureFitsBitmap(IEReadLimits.Native, C, W, H, 32) ||
          (Pixels > IEFreeAreaPixels && !IEDataCanExplain(IELZWMinInput(Pixels), StreamSize)))
        return false;
    }
    const TRGB Bg = P.GIF_BACKGROUND;
    // A width of 0 marks the first frame of the load: the canvas starts as fully transparent
    // background.
    if (C.Width() == 0) {
      if (!C.Allocate(static_cast<Integer>(W), static_cast<Integer>(H), ie24RGB)) return false;
      Fill(0, 0, C.Width(), C.Height(), Bg, 0);
    } else if (PrevDisposal == 2) {
      // The previous frame had disposal 2, so its rectangle goes back to transparent background
      // before this frame is drawn. With other codes its pixels stay.
      Fill(PrevX, PrevY, PrevX + PrevW, PrevY + PrevH, Bg, 0);
    }
    if (C.PixelFormat() != ie24RGB) C.ConvertToPixelFormat(ie24RGB);
    if (C.Width() < W || C.Height() < H) {
      // The new area is opaque background; the old content stays at the top-left.
      TIEBitmap Grown;
      // Each side takes the larger value, so neither shrinks: a canvas of 100 x 50 that must hold
      // 80 x 60 becomes 100 x 60.
      if (!Grown.Allocate(static_cast<Integer>(std::max<int64_t>(W, C.Width())),
                          static_cast<Integer>(std::max<int64_t>(H, C.Height())), ie24RGB))
        return false;
      TIEBitmap* GA = Grown.GetAlphaChannel();
      TIEBitmap* OA = C.GetAlphaChannel();
      for (Integer y = 0; y < Grown.Height(); ++y) {
        TRGB* Row = static_cast<TRGB*>(Grown.GetScanline(y));
        Byte* ARow = static_cast<Byte*>(GA->GetScanline(y));
        std::fill(Row, Row + Grown.Width(), Bg);
        std::fill(ARow, ARow + Grown.Width(), Byte(255));
        if (y < C.Height()) {
          std::copy_n(static_cast<const TRGB*>(C.GetScanline(y)), C.Width(), Row);
          std::copy_n(static_cast<const Byte*>(OA->GetScanline(y)), C.Width(), ARow);
        }
      }
      C.Assign(&Grown);
    }
    // Opaque pixels of the frame go on; its alpha merges in (the larger wins).
    TIEBitmap* FA = Frame.HasAlphaChannel() ? Frame.GetAlphaChannel() : nullptr;
    TIEBitmap* CA = C.GetAlphaChannel();
    for (Integer y = 0; y < Frame.Height(); ++y) {
      const int64_t cy = int64_t(P.GIF_YPOS) + y;
      // The canvas grows only to the right and downwards, so rows placed above it are cut off, as
      // are columns to its left.
      if (cy < 0 || cy >= C.Height()) continue;
      TRGB* Row = static_cast<TRGB*>(C.GetScanline(static_cast<Integer>(cy)));
      Byte* ARow = static_cast<Byte*>(CA->GetScanline(static_cast<Integer>(cy)));
      const Byte* FRow = FA ? static_cast<const Byte*>(FA->GetScanline(y)) : nullptr;
      for (Integer x = 0; x < Frame.Width(); ++x) {
        const int64_t cx = int64_t(P.GIF_XPOS) + x;
        if (cx < 0 || cx >= C.Width()) continue;
        const Byte A = FRow ? FRow[x] : 255;
        // A transparent pixel lets what earlier frames left show through.
        if (A == 0) continue;
        // The colour replaces the old one without blending, even at partial alpha: alpha 100 over
        // a canvas alpha of 255 gives the new colour at 255.
        Frame.GetPixelAsRGB(x, y, Row[cx]);
        ARow[cx] = std::max(ARow[cx], A);
      }
    }
    CA->SetFull(false);
    // Saved before the record and Frame are overwritten below: the next call must clear the
    // rectangle this frame really covered, under its own disposal code, not the whole window.
    PrevX = P.GIF_XPOS;
    PrevY = P.GIF_YPOS;
    PrevW = Frame.Width();
    PrevH = Frame.Height();
    PrevDisposal = P.GIF_DISPOSAL;
    // The stored picture is the whole window.
    P.GIF_DISPOSAL = 2;
    P.GIF_XPOS = P.GIF_YPOS = 0;
    Frame.Assign(&C);
    return true;
  }

 private:
  // Clipped to the canvas.
  void Fill(Integer X1, Integer Y1, Integer X2, Integer Y2, TRGB Color, Byte Alpha) {
    TIEBitmap* A = C.GetAlphaChannel();
    // The right and bottom edges are exclusive: X1 2 and X2 5 fill columns 2, 3 and 4.
    for (Integer y = std::max(Y1, 0); y < std::min(Y2, C.Height()); ++y) {
      TRGB* Row = static_cast<TRGB*>(C.GetScanline(y));
      Byte* ARow = static_cast<Byte*>(A->GetScanline(y));
      for (Integer x = std::max(X1, 0); x < std::min(X2, C.Width()); ++x) {
        Row[x] = Color;
        ARow[x] = Alpha;
      }
    }
  }

  // The canvas carries over from one Compose call to the next, so one TGIFCanvas serves one load
  // only.
  TIEBitmap C;
  // This and the rectangle below describe the frame composed last.
  Byte PrevDisposal = 0;
  Integer PrevX = 0, PrevY = 0, PrevW = 0, PrevH = 0;
};

}  // namespace
}  // namespace ziduzuvmio_load

using namespace ziduzuvmio_load;

void TZiduzUvMIO::LoadFromFile(const WideString& FileName) {
  const WideString Name = Trim(FileName);
  if (Name.empty()) {
    Aborting = true;
    return;
  }
  const WideString Lower = LowerCase(Name);
  // Tested before the extension, since an address may also end in ".gif". The lowered copy is only
  // for comparing; the name is passed on in its own case.
  if (Lower.rfind(u"http://", 0) == 0 || Lower.rfind(u"https://", 0) == 0 || Lower.rfind(u"ftp://", 0) == 0)
    return LoadFromURL(Name);
  Aborting = false;
  const WideString Ext = LowerExt(Name);
  if (Ext == u".gif") return LoadFromFileGIF(Name);
  if (Ext == u".avi") return LoadFromFileAVI(Name);
  if (Ext == u".tif" || Ext == u".tiff" || Ext == u".fax" || Ext == u".g3f" || Ext == u".g3n" || Ext == u".xif")
    return LoadFromFileTIFF(Name);
  if (Ext == u".ico") return LoadFromFileICO(Name);
  if (Ext == u".dcx") return LoadFromFileDCX(Name);
  if (Ext == u".dicom" || Ext == u".dcm" || Ext == u".dic") return LoadFromFileDICOM(Name);
  if (FAttachedMView && IECanReadFileExtension(Name)) {
    // The new slot takes the selected position and pushes the selected one back; with no selection
    // it is appended.
    const Integer i = FAttachedMView->SelectedImage() >= 0 ? FAttachedMView->SelectedImage()
                                                           : FAttachedMView->GetImageCount();
    FAttachedMView->InsertImage(i);
    FAttachedMView->LoadImageFromFile(i, Name, 0);
    return;
  }
  // Whatever is left is tried as media, including a readable picture format when no grid is
  // attached.
  LoadFromMediaFile(Name);
}

void TZiduzUvMIO::LoadFileWith(const WideString& FileName, void (TZiduzUvMIO::*Loader)(TStream*)) {
  Aborting = false;
  std::unique_ptr<TFileStream> Stream;
  try {
    // Others may read the file while it is open here, but not write to it.
    Stream = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception&) {
    // A file that cannot be opened is no load that finished: the caller
    // hears of it through the file-open error, and nothing was inserted.
    Aborting = true;
    throw;
  }
  // The stream loaders receive no name, so LoadFrames takes it from this field for each record. It
  // is cleared on both ways out; otherwise a later load from a bare stream would carry this file's
  // name.
  FCurrentFileName = FileName;
  try {
    (this->*Loader)(Stream.get());
  } catch (...) {
    FCurrentFileName.clear();
    throw;
  }
  FCurrentFileName.clear();
}

void TZiduzUvMIO::LoadFromFileGIF(const WideString& FileName) { LoadFileWith(FileName, &TZiduzUvMIO::LoadFromStreamGIF); }
void TZiduzUvMIO::LoadFromFileTIFF(const WideString& FileName) { LoadFileWith(FileName, &TZiduzUvMIO::LoadFromStreamTIFF); }
void TZiduzUvMIO::LoadFromFileICO(const WideString& FileName) { LoadFileWith(FileName, &TZiduzUvMIO::LoadFromStreamICO); }
void TZiduzUvMIO::LoadFromFileDCX(const WideString& FileName) { LoadFileWith(FileName, &TZiduzUvMIO::LoadFromStreamDCX); }
void TZiduzUvMIO::LoadFromFileDICOM(const WideString& FileName) {
  LoadFileWith(FileName, &TZiduzUvMIO::LoadFromStreamDICOM);
}

void TZiduzUvMIO::LoadFromStreamGIF(TStream* Stream) { LoadFrames(Stream, ieftGIF); }
void TZiduzUvMIO::LoadFromStreamTIFF(TStream* Stream) { LoadFrames(Stream, ieftTIFF); }
void TZiduzUvMIO::LoadFromStreamICO(TStream* Stream) { LoadFrames(Stream, ieftICO); }
void TZiduzUvMIO::LoadFromStreamDCX(TStream* Stream) { LoadFrames(Stream, ieftDCX); }
void TZiduzUvMIO::LoadFromStreamDICOM(TStream* Stream) { LoadFrames(Stream, ieftDICOM); }

void TZiduzUvMIO::LoadFrames(TStream* Stream, TIEFileType FileType) {
  TZiduzUvMView* Grid = FAttachedMView;
  if (!Grid || !Stream) return;
  // Each way out from here on must unlock, which is why the catch block below repeats the closing
  // steps.
  Grid->LockPaint();
  std::atomic<bool> Abort{false};
  Aborting = false;
  TIEProgressRec Progress(Abort, OnProgress, this);
  // A GIF is walked once, through a read-ahead buffer; each frame is then
  // read from its own place, so a long animation loads in one pass.
  std::unique_ptr<TIEBufferedReadStream> Buffered;
  TIEGIFLayout Gif;
  bool GifWalked = false;
  if (FileType == ieftGIF) {
    Buffered = std::make_unique<TIEBufferedReadStream>(Stream, 65536, false);
    Stream = Buffered.get();
  }
  // Taken after the switch to the buffered stream. Frames are found relative to this position, so
  // the data need not begin at 0.
  const int64_t Start = Stream->Position();
  TGIFCanvas Canvas;
  // What a first frame without a delay gets, in milliseconds.
  Integer PrevDelay = 100;
  try {
    Integer i = Grid->SelectedImage() >= 0 ? Grid->SelectedImage() : Grid->GetImageCount();
    Integer Count = -1;  // TIFF: known after the first read
    if (FileType == ieftGIF) {
      try {
        GifWalked = IEReadGIFLayout(Stream, Gif);
      } catch (...) {
        GifWalked = false;  // as a read that fails: the first frame aborts
      }
    }
    if (FileType == ieftICO || FileType == ieftDCX || FileType == ieftDICOM) {
      // Counting moves the stream; the loop sets it back before each read.
      Stream->SetPosition(Start);
      Count = FileType == ieftICO   ? IECountICOImages(Stream)
              : FileType == ieftDCX ? IECountDCXPages(Stream)
                                    : IECountDICOMFrames(Stream);
    }
    // A negative Count lets the first pass run, and its read supplies the number. f counts frames
    // in the file and i slots in the grid: with slot 4 selected, frames 0, 1 and 2 go to slots 4,
    // 5 and 6.
    for (Integer f = 0; Count < 0 || f < Count; ++f, ++i) {
      if (Count == 0) break;
      // The insertion must come first: the grid's change notification creates record i, which the
      // next line fetches.
      Grid->InsertImage(i);
      TIOParamsVals* P = GetFrameParams(i);
      if (FileType != ieftGIF) Stream->SetPosition(Start);  // a GIF frame is read from its own place
      // During the read the image index names the frame in the file; afterwards it is set to the
      // slot.
      P->SetImageIndex(f);
      P->ISNATIVEPIXELFORMAT = NativePixelFormat;
      auto B = std::make_unique<TIEBitmap>();
      std::unique_ptr<TIEMask> Mask;
      Integer Read = 0;
      switch (FileType) {
        case ieftGIF:
          if (GifWalked) IEReadGIFFrame(Stream, Gif, B.get(), *P, Progress, false, Mask, false);
          else Progress.Abort();
          Read = static_cast<Integer>(std::min<size_t>(Gif.Frames.size(), 0x7FFFFFFF));
          break;
        case ieftTIFF: IEReadTIFF(B.get(), Stream, Read, P, Progress, false, Mask, false, false, false); break;
        case ieftICO: IEReadICO(Stream, B.get(), *P, false, Progress, Mask, false); break;
        case ieftDCX: IEReadDCXPage(Stream, B.get(), *P, Progress, false); break;
        default: IEReadDICOM(Stream, *P, B.get(), Progress, false); break;
      }
      // If the first read reports no frames, Count becomes 0, the slot is deleted below and the
      // loop ends.
      if (Count < 0) Count = Read;
      // Done before Compose, which knows transparency only from the alpha channel.
      if (Mask) IEApplyAlphaMask(B.get(), Mask.get());
      if (FileType == ieftGIF && !Abort && (B->Width() == 0 || B->Height() == 0)) Abort = true;
      // A GIF with a single frame skips the canvas and is stored as it was read. Otherwise Note
      // must run before Compose, which replaces the bitmap with the 24-bit window.
      if (FileType == ieftGIF && !Abort && Count >= 2) {
        TFrameFormat Own;
        Own.Note(*B);
        if (!Canvas.Compose(*B, *P, Stream->Size()) || !Own.Restore(*B)) Abort = true;
      }
      // Comes before the adjustment below, which works from the same record.
      if (FileType == ieftTIFF || FileType == ieftDCX || FileType == ieftDICOM) FixDefaultDPI(P);
      if (AutoAdjustDPI && FileType != ieftICO && !Abort) {
        // The result is either the same bitmap or a new one that B then owns, the old one being
        // freed.
        TIEBitmap* Adjusted = IEAdjustDPI(B.get(), *P, FilteredAdjustDPI);
        if (Adjusted != B.get()) B.reset(Adjusted);
      }
      P->SetImageIndex(i);
      P->FILETYPE = FileType;
      P->FILENAME = FCurrentFileName;
      if (Abort) {
        // Only the frame that was cut short goes; slots stored before it stay. The deletion also
        // frees its record, so P must not be used afterwards.
        Grid->DeleteImage(i);
        break;
      }
      if (Count > 0) {
        Grid->StoreImage(i, B.get());
        if (FileType == ieftGIF) {
          Grid->SetImageBackground(i, ToColor(P->GIF_BACKGROUND));
          // A frame without a delay shows as long as the one before it.
          const Integer Delay = P->GIF_DELAYTIME >= 1 ? P->GIF_DELAYTIME * 10 : PrevDelay;
          // GIF delays are in hundredths of a second and the grid's in milliseconds, so 5 becomes
          // 50. Delays of 0, 5 and 0 give 100, 50 and 50.
          Grid->SetImageDelay(i, Delay);
          PrevDelay = Delay;
        } else {
          Grid->SetImageDelay(i, 100);
        }
      } else {
        Grid->DeleteImage(i);
      }
      // Reports the frame's own index, so four frames give 0, 25, 50 and 75; the 100 comes from
      // DoFinishWork.
      if (OnProgress && Count > 0) OnProgress(this, static_cast<Integer>(int64_t(f) * 100 / Count));
      if (Abort) break;
    }
  } catch (...) {
    // The same closing steps as after a normal end, so the paint lock is released and the finish
    // is reported before the error goes on.
    Aborting = Abort;
    UpdateView();
    Grid->UnlockPaint();
    DoFinishWork();
    throw;
  }
  // Set before DoFinishWork, so that a finish handler can already tell whether the load was cut
  // short.
  Aborting = Abort;
  UpdateView();
  Grid->UnlockPaint();
  DoFinishWork();
}

TIEWia* TZiduzUvMIO::GetWia() {
  if (!FWia) {
    FWia = std::make_unique<TIEWia>(this);
    FWia->ProgressCallback = [this](Integer Per) {
      if (OnProgress) OnProgress(this, Per);
      // Read after OnProgress has run, so a handler that sets Aborting stops the transfer with
      // this same answer.
      return !Aborting;
    };
  }
  return FWia.get();
}

bool TZiduzUvMIO::Acquire(TIEAcquireKind Kind) {
  TZiduzUvMView* Grid = FAttachedMView;
  // Returns before the paint lock is taken, so no finish is due or reported.
  if (Kind != iakTWain && Kind != iakWia) return false;
  Aborting = false;
  if (Grid) {
    AcquireIndex = Grid->SelectedImage() >= 0 ? Grid->SelectedImage() : Grid->GetImageCount();
    Grid->LockPaint();
  }
  Integer Delivered = 0;
  // Each page goes through HandleAcquiredBitmap, which may give it to
  // OnAcquireBitmap instead of the grid.
  auto Page = [this, &Delivered](TIEBitmap* Bitmap, TIOParamsVals*& Params) {
    if (!Bitmap || Bitmap->IsEmpty()) return;
    // Counts a page even when OnAcquireBitmap keeps it from the grid, so Acquire can return true
    // with no new slot. Empty pages are not counted.
    ++Delivered;
    HandleAcquiredBitmap(Bitmap, Params);
  };
  // Runs once on either way out. The grid is updated while still locked, then unlocked, and the
  // finish is reported last.
  auto Finish = [&] {
    ResetAcquireState();
    if (Grid) {
      UpdateView();
      Grid->UnlockPaint();
    }
    DoFinishWork();
  };
  try {
    if (Kind == iakTWain) {
      TIETWainParams& S = *FTWainParams;
      std::atomic<bool> Abort{false};
      TIEProgressRec Progress(Abort, OnProgress, this);
      IETW_Acquire(nullptr, true, &S, nullptr,
                   [&Page](void*, TIEBitmap* Bitmap, TIOParamsVals*& Params) { Page(Bitmap, Params); }, nullptr,
                   &Progress, &S.Shared, S.ParentWindow(), NativePixelFormat);
      Aborting = Abort;
    } else {
      TIEWia* W = GetWia();
      TIEBitmap Scratch;
      W->TargetBitmap = &Scratch;
      W->ImageCallback = Page;
      // The TIEWia object outlives this call, but Scratch and what Page refers to are locals. The
      // destructor takes both away again, also when Transfer throws, and runs before Scratch is
      // destroyed.
      struct TRestore {
        TIEWia* W;
        ~TRestore() {
          W->ImageCallback = nullptr;
          W->TargetBitmap = nullptr;
        }
      } Restore{W};
      W->Transfer(nullptr, true);
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
  return Delivered > 0;
}

void TZiduzUvMIO::HandleAcquiredBitmap(TIEBitmap* Bitmap, TIOParamsVals*& Params) {
  bool Handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, Bitmap, Handled);
  // When the handler took the page, or there is no grid, Params stays as the caller passed it and
  // AcquireIndex does not move.
  if (Handled || !FAttachedMView || !Bitmap) return;
  // Handlers may change the grid between pages. An index of 7 with 4 slots left becomes 4, which
  // appends.
  AcquireIndex = std::clamp(AcquireIndex, 0, FAttachedMView->GetImageCount());
  const Integer i = AcquireIndex;
  FAttachedMView->InsertImage(i);
  Params = GetFrameParams(i);
  TIEBitmap* Stored = Bitmap;
  std::unique_ptr<TIEBitmap> Adjusted;
  if (AutoAdjustDPI && Params) {
    Stored = IEAdjustDPI(Bitmap, *Params, FilteredAdjustDPI);
    // Only a bitmap made by the adjustment is owned here, and it is freed on return; Bitmap
    // remains the caller's.
    if (Stored != Bitmap) Adjusted.reset(Stored);
  }
  FAttachedMView->StoreImage(i, Stored);
  FAttachedMView->SetImageDelay(i, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, i);
  // Keeps the pages in order: starting at slot 2, three pages land in 2, 3 and 4.
  ++AcquireIndex;
}
