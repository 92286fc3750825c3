// The multi-image I/O's video and address sources: AVI frames through the
// platform's video-file reader, other videos through the media-file player,
// and downloads.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/iemedia.h"
#include "imaging/io/ieurl.h"
#include "platform/base/classes.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/devices/videofile.h"

namespace ziduzuvmio_media {
namespace {

// Frame counts come from the file: at most what a slot index can hold.
Integer ClampCount(int64_t Count) { return static_cast<Integer>(std::clamp<int64_t>(Count, 0, INT_MAX)); }

// Bits per sample and samples per pixel of a stored bit count.
void DepthOf(Integer BitCount, Integer& Bits, Integer& Samples) {
  switch (BitCount) {
    case 1: Bits = 1; Samples = 1; break;
    case 4: Bits = 4; Samples = 1; break;
    case 8: Bits = 8; Samples = 1; break;
    case 15: Bits = 5; Samples = 3; break;
    default: Bits = 8; Samples = 3; break;
  }
}

bool IsPlainExt(const WideString& Ext) {
  if (Ext.empty() || Ext.size() > 8) return false;
  return std::all_of(Ext.begin(), Ext.end(), [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
  });
}

}  // namespace
}  // namespace ziduzuvmio_media

using namespace ziduzuvmio_media;

Integer IEAVIFrameDelay(int64_t Rate, int64_t Scale) {
  // No rate (or no scale) gives no delay: the grid plays such frames at its minimum.
  if (Rate <= 0 || Scale <= 0) return 0;
  return static_cast<Integer>(std::min<int64_t>(Scale * 1000 / Rate, INT_MAX));
}

WideString IEDownloadExtension(const WideString& ResponseText, TIEFileType ContentFormat) {
  // The response names the extension only when it is a plain short word: it
  // comes from the network and ends up in a file name.
  if (IsPlainExt(ResponseText)) return u"." + LowerCase(ResponseText);
  const WideString Ext = IEGetFormatExtension(ContentFormat, 0);
  return IsPlainExt(Ext) ? u"." + LowerCase(Ext) : WideString();
}

void TZiduzUvMIO::ReserveFrames(TIEBitmap& First, int64_t Claimed, int64_t FileBytes) {
  TZiduzUvMView* Grid = FAttachedMView;
  if (!Grid || Claimed <= 1 || First.Width() <= 0 || First.Height() <= 0) return;
  // What the store will hold per frame: the frame as it is, or fitted to the cell.
  Integer W = First.Width(), H = First.Height(), Bits = First.BitCount();
  if (std::unique_ptr<TIEBitmap> Made =
          TZiduzUvMView::PrepareForStore(&First, Grid->StoreType(), Grid->ThumbWidth(), Grid->ThumbHeight())) {
    W = Made->Width();
    H = Made->Height();
    Bits = Made->BitCount();
  }
  int64_t Frames = Claimed - 1;
  // A count is only what the file says: the file's own size and the read
  // limits bound what is set aside before a frame is read.
  if (FileBytes >= 0) Frames = std::min(Frames, FileBytes / 8);
  const int64_t FrameBytes = std::max<int64_t>(int64_t(W) * H * std::max(Bits, 1) / 8, 1);
  Frames = std::min(Frames, IEReadLimits.Native.MaxBytes / FrameBytes);
  if (Frames > 0) Grid->PrepareSpace(W, H, Bits, static_cast<Integer>(std::min<int64_t>(Frames, INT_MAX)));
}

void TZiduzUvMIO::LoadFromFileAVI(const WideString& FileName) {
  TZiduzUvMView* Grid = FAttachedMView;
  Aborting = false;
  if (!Grid) {
    DoFinishWork();
    return;
  }
  Grid->LockPaint();
  // A file that is no AVI at all (missing, unreadable, another format) ends
  // here; an AVI whose video stream the reader refuses (no video stream, a
  // codec or rate it cannot handle) goes on to the media-file player, which
  // may play what the reader cannot.
  bool IsAVI = false;
  try {
    TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    IsAVI = IEProbeAVI(&File);
  } catch (const Exception&) {
    IsAVI = false;
  }
  GtVideoFile Video;
  std::string Error;
  if (!IsAVI || !Video.Open(WideToUtf8(FileName), Error)) {
    Aborting = true;
    Grid->UnlockPaint();
    if (IsAVI) return LoadFromMediaFile(FileName);
    DoFinishWork();
    return;
  }
  const GtVideoInfo& Info = Video.Info();
  const Integer Delay = IEAVIFrameDelay(Info.RateNum, Info.RateDen);
  const Integer Count = ClampCount(Info.FrameCount);
  Integer Bits = 8, Samples = 3;
  DepthOf(Info.BitCount, Bits, Samples);
  Integer i = Grid->SelectedImage() >= 0 ? Grid->SelectedImage() : Grid->GetImageCount();
  TIEBitmap Frame;
  GtVideoFrame Rows;
  try {
    for (Integer k = 0; k < Count; ++k, ++i) {
      // The first frame that cannot be read ends the load.
      if (!Video.ReadFrame(k, Rows) ||
          !IECopyFrameRows(Rows.Bgr.data(), static_cast<int64_t>(Rows.Bgr.size()), Rows.Width, Rows.Height, &Frame)) {
        Aborting = true;
        break;
      }
      Grid->InsertImage(i);
      Grid->StoreImage(i, &Frame);
      if (k == 0) ReserveFrames(Frame, Count, GetFileSize(FileName));
      Grid->SetImageDelay(i, Delay);
      if (TIOParamsVals* P = GetFrameParams(i)) {
        P->GIF_DELAYTIME = Delay;
        P->BITSPERSAMPLE = Bits;
        P->SAMPLESPERPIXEL = Samples;
        P->SetImageIndex(i);
        P->SetDpiX(IEDefaultDpiX);
        P->SetDpiY(IEDefaultDpiY);
        P->WIDTH = Frame.Width();
        P->HEIGHT = Frame.Height();
        P->FILENAME = FileName;
        P->FILETYPE = ieftAVI;
        P->FreeColorMap();
      }
      if (OnProgress) OnProgress(this, static_cast<Integer>(int64_t(k) * 100 / Count));
      if (Aborting) break;
    }
  } catch (...) {
    UpdateView();
    Grid->UnlockPaint();
    DoFinishWork();
    throw;
  }
  UpdateView();
  Grid->UnlockPaint();
  DoFinishWork();
}

void TZiduzUvMIO::LoadFromMediaFile(const WideString& FileName) {
  TZiduzUvMView* Grid = FAttachedMView;
  if (!Grid) return;
  Aborting = false;
  std::unique_ptr<TIEMediaFilePlayer> Player = IECreateMediaFilePlayer ? IECreateMediaFilePlayer() : nullptr;
  Grid->LockPaint();
  auto Finish = [&] {
    if (Player) Player->Disconnect();
    UpdateView();
    Grid->UnlockPaint();
    DoFinishWork();
  };
  if (!Player) {
    Aborting = true;
    return Finish();
  }
  Player->MediaFileName = FileName;
  Player->GrabFrames = true;
  if (!Player->Connect()) {
    Aborting = true;
    return Finish();
  }
  Player->Pause();
  Player->SetTimeFormat(IETimeFormatMediaTime);
  const int64_t Duration = Player->GetDuration();
  if (Duration <= 0) {
    Aborting = true;
    return Finish();
  }
  Player->SetTimeFormat(IETimeFormatFrame);
  int64_t Frames = Player->GetDuration();
  const int64_t FrameTime = Player->GetAverageTimePerFrame();
  int64_t Step = 1;
  if (Frames == Duration) {
    // The source cannot count frames: they are stepped by their time, which
    // must be known.
    if (FrameTime <= 0) {
      Aborting = true;
      return Finish();
    }
    Frames = Duration / FrameTime;
    Step = FrameTime;
  }
  const Integer Count = ClampCount(Frames);
  const Integer Delay = Count >= 1 ? static_cast<Integer>(std::min<int64_t>(Duration / 10000 / Count, INT_MAX)) : 0;
  Integer i = Grid->SelectedImage() >= 0 ? Grid->SelectedImage() : Grid->GetImageCount();
  TIEBitmap Frame;
  try {
    for (Integer k = 0; k < Count; ++k, ++i) {
      Player->SetPosition(int64_t(k) * Step);
      if (!Player->GetCurrentFrame(&Frame)) {
        Aborting = true;
        break;
      }
      Grid->InsertImage(i);
      if (TIOParamsVals* P = GetFrameParams(i)) {
        P->SetImageIndex(i);
        P->FILETYPE = 0;
        P->FILENAME = FileName;
        P->ISNATIVEPIXELFORMAT = NativePixelFormat;
      }
      Grid->StoreImage(i, &Frame);
      Grid->SetImageDelay(i, Delay);
      if (k == 0) ReserveFrames(Frame, Count, GetFileSize(FileName));
      if (OnProgress) OnProgress(this, static_cast<Integer>(int64_t(k) * 100 / Count));
      if (Aborting) break;
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

void TZiduzUvMIO::LoadFromURL(const WideString& URL) {
  TMemoryStream Data;
  WideString Response;
  std::atomic<bool> Abort{false};
  Aborting = false;
  if (!IEDownloadURL(URL, &Data, ProxyAddress, ProxyUser, ProxyPassword, OnProgress, this, &Abort, Response)) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  FCurrentFileName = URL;
  Data.SetPosition(0);
  WideString TempName;
  try {
    const TIEFileType Format = IEFindStreamFormat(&Data);
    switch (Format) {
      case ieftTIFF: LoadFromStreamTIFF(&Data); break;
      case ieftGIF: LoadFromStreamGIF(&Data); break;
      case ieftICO: LoadFromStreamICO(&Data); break;
      case ieftDCX: LoadFromStreamDCX(&Data); break;
      case ieftDICOM: LoadFromStreamDICOM(&Data); break;
      default: {
        // Other formats are read from a file of their own, made here alone
        // and removed on every path.
        const int Fd = CreateTempFile(GetTempDir(), u"ietemp", IEDownloadExtension(Response, Format), TempName);
        const std::string Bytes(static_cast<const char*>(Data.Memory()), static_cast<size_t>(Data.Size()));
        size_t Done = 0;
        while (Done < Bytes.size()) {
          const ssize_t N = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
          if (N <= 0) break;
          Done += static_cast<size_t>(N);
        }
        ::close(Fd);
        if (Done == Bytes.size()) {
          const WideString Name = FCurrentFileName;
          LoadFromFile(TempName);
          FCurrentFileName = Name;
        } else {
          Aborting = true;
        }
        break;
      }
    }
  } catch (...) {
    if (!TempName.empty()) ::unlink(WideToUtf8(TempName).c_str());
    FCurrentFileName.clear();
    throw;
  }
  if (!TempName.empty()) ::unlink(WideToUtf8(TempName).c_str());
  FCurrentFileName.clear();
}
