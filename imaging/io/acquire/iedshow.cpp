// The capture object over the platform's live video. The producer thread
// only posts: it never touches the window or the picture, and posts a frame
// message only when none is waiting, so a slow receiver drops frames instead
// of piling up messages.
#include "imaging/io/acquire/iedshow.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "imaging/core/geometry/ieresample.h"
#include "imaging/io/iemedia.h"
#include "platform/base/strutils.h"
#include "platform/devices/videocapture.h"
#include "platform/graphics/gdi.h"
#include "platform/ui/windows/winuser.h"

void IEVideoCaptureDevices(std::vector<AnsiString>& Inputs, std::vector<AnsiString>& Descriptions) {
  Inputs.clear();
  Descriptions.clear();
  for (const GtCaptureDevice& d : GtCaptureDevices()) {
    Inputs.push_back(d.Input);
    Descriptions.push_back(d.Description);
  }
}

TIEDirectShow::TIEDirectShow() : FCapture(std::make_unique<GtVideoCapture>()) {
  FCapture->OnFrame = [this] { FrameArrived(); };
  FCapture->OnEnd = [this] {
    const HWND w = FNotifyWindow.load();
    if (w && !FEndPosted.exchange(true)) PostMessage(w, UINT(FEventMessage), 0, NotifierKey());
  };
}

TIEDirectShow::~TIEDirectShow() {
  // The producer is joined before anything goes; the key goes with the
  // base part, after which a message still queued is ignored.
  Disconnect();
}

void TIEDirectShow::Connect() {
  Disconnect();
  FNotifyFrames = true;
  FFramePosted = false;
  FEndPosted = false;
  // A disc, a tuner or a crossbar cannot be reached: a disc path connects nothing.
  if (!DiscPath.empty()) return;
  const std::string input = !MediaFileName.empty() ? WideToUtf8(MediaFileName) : std::string(VideoInput);
  if (input.empty()) return;
  std::string why;
  FMeasuredFrameTime = 0;
  FGrabbing = GrabFrames;  // the graph is built with or without its grabber
  if (!FCapture->Open(input, RecordFileName, why)) return;
  for (const GtCaptureFormat& f : FCapture->Formats()) {
    auto v = std::make_unique<TIEVideoFormat>();
    v->SubtypeName = f.Subtype;
    v->BitsPerSecond = int32_t(std::min<int64_t>(f.BitsPerSecond, INT32_MAX));
    v->StandardNames = f.Standards;
    v->MinOutputWidth = f.MinWidth;
    v->MinOutputHeight = f.MinHeight;
    v->MaxOutputWidth = f.MaxWidth;
    v->MaxOutputHeight = f.MaxHeight;
    v->OutputStepX = f.StepX;
    v->OutputStepY = f.StepY;
    FormatList.push_back(std::move(v));
  }
}

void TIEDirectShow::Disconnect() {
  // Close joins the producer: nothing posts or writes after this line.
  FCapture->Close();
  FormatList.clear();
}

bool TIEDirectShow::IsConnected() { return FCapture->IsOpen(); }
void TIEDirectShow::Run() { FCapture->Run(); }
void TIEDirectShow::Pause() { FCapture->Pause(); }
void TIEDirectShow::Stop() { FCapture->Stop(); }
Byte TIEDirectShow::GetState() { return Byte(FCapture->State()); }

// Units of a time format per frame: 1 for frames and samples, 2 for fields.
static int64_t UnitsPerFrame(Byte Format) { return Format == IETimeFormatField ? 2 : 1; }

int64_t TIEDirectShow::FrameTime() {
  const int64_t stated = FCapture->AverageTimePerFrame();
  return stated > 0 ? stated : FMeasuredFrameTime;
}

void TIEDirectShow::SetTimeFormat(Byte Format) {
  Format &= 0x7F;
  switch (Format) {
    case IETimeFormatMediaTime: FTimeFormat = Format; break;
    case IETimeFormatFrame:
    case IETimeFormatSample:
    case IETimeFormatField:
      if (FrameTime() > 0) FTimeFormat = Format;
      break;
    default: break;  // no byte addresses or untimed positions here
  }
}

Byte TIEDirectShow::GetTimeFormat() { return IsConnected() ? FTimeFormat : 0; }

int64_t TIEDirectShow::ToFormat(int64_t Time) {
  const int64_t step = FrameTime();
  if (FTimeFormat == IETimeFormatMediaTime || step <= 0) return Time;
  const int64_t units = UnitsPerFrame(FTimeFormat);
  return (Time * units + step / 2) / step;
}

int64_t TIEDirectShow::GetDuration() {
  if (!IsConnected()) return 0;
  return ToFormat(FCapture->Duration());
}

int64_t TIEDirectShow::GetPosition() {
  std::vector<uint8_t> rows;
  int w = 0, h = 0;
  int64_t time = 0;
  if (!FCapture->LastFrame(rows, w, h, time)) return 0;
  return ToFormat(time);
}

void TIEDirectShow::SetPosition(int64_t Position) {
  if (!FCapture->Seekable()) return;
  const int64_t step = FrameTime();
  int64_t time = Position;
  if (FTimeFormat != IETimeFormatMediaTime && step > 0) time = Position * step / UnitsPerFrame(FTimeFormat);
  FCapture->Seek(time);
}

int64_t TIEDirectShow::GetAverageTimePerFrame() {
  const int64_t stated = FCapture->AverageTimePerFrame();
  if (stated > 0 || !IsConnected()) return stated;
  // The input states no rate: measured as the time between two frames the
  // running input delivers one after the other, as the producer saw them (a
  // reader looking now and then can miss a frame on a busy machine and take
  // two frames' time for one). A source that never delivers two frames would
  // keep the caller waiting for good; after a few seconds the answer is 0.
  Run();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int64_t measured = 0;
  while ((measured = FCapture->LastFrameStep()) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Pause();
  if (measured > 0) FMeasuredFrameTime = measured;
  return measured;
}

void TIEDirectShow::GetVideoFormat(Integer& Width, Integer& Height, AnsiString& SubtypeName) {
  if (!IsConnected()) return;
  Width = FCapture->Width();
  Height = FCapture->Height();
  SubtypeName = FCapture->Subtype();
}

void TIEDirectShow::GetCurrentFrame(TIEBitmap* Bitmap, bool ResizeBack) {
  if (!Bitmap || (!WindowlessVideo && !GrabFrames)) return;
  std::vector<uint8_t> rows;
  int w = 0, h = 0;
  int64_t time = 0;
  if (!FCapture->LastFrame(rows, w, h, time)) return;
  if (WindowlessVideo) {
    // The renderer's picture, brought back to the size the caller's bitmap had.
    const Integer wasW = Bitmap->Width(), wasH = Bitmap->Height();
    if (IECopyFrameRows(rows.data(), int64_t(rows.size()), w, h, Bitmap) && ResizeBack && wasW > 0 && wasH > 0 &&
        (wasW != w || wasH != h)) {
      TIEBitmap video;
      video.Assign(Bitmap);
      Bitmap->Allocate(wasW, wasH, ie24RGB);
      IEResample(&video, Bitmap, rfNone, {}, nullptr);
    }
  }
  if (GrabFrames) IECopyFrameRows(rows.data(), int64_t(rows.size()), w, h, Bitmap);
}

void TIEDirectShow::SetFrameNotify(HWND Window, int32_t AFrameMessage, int32_t AEventMessage) {
  FFrameMessage = AFrameMessage;
  FEventMessage = AEventMessage;
  FNotifyWindow = Window;
}

void TIEDirectShow::SetNotifyNewFrames(bool Value) {
  if (!Value) FFramePosted = false;  // the receiver has taken the waiting message
  FNotifyFrames = Value;
}

void TIEDirectShow::FrameArrived() {
  // Frames are announced by the grabber, which only GrabFrames puts in place.
  const HWND w = FNotifyWindow.load();
  if (!w || !FGrabbing.load()) return;
  if (FNotifyFrames && !FFramePosted.exchange(true))
    if (!PostMessage(w, UINT(FFrameMessage), 0, NotifierKey())) FFramePosted = false;
}

void TIEDirectShow::SetVideoPosition(const TRect& Source, const TRect& Dest) {
  FVideoSource = Source;
  FVideoDest = Dest;
}

void TIEDirectShow::GetNativeVideoSize(Integer& Width, Integer& Height) {
  if (!WindowlessVideo || !IsConnected()) return;
  Width = FCapture->Width();
  Height = FCapture->Height();
}

void TIEDirectShow::RepaintVideo(HWND Window, HDC DC) {
  (void)Window;
  if (!WindowlessVideo || !DC) return;
  std::vector<uint8_t> rows;
  int w = 0, h = 0;
  int64_t time = 0;
  if (!FCapture->LastFrame(rows, w, h, time)) return;
  // Device-independent rows are padded to 32 bits.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> dib(stride * size_t(h));
  for (int y = 0; y < h; ++y) memcpy(&dib[size_t(y) * stride], &rows[size_t(y) * w * 3], size_t(w) * 3);
  BITMAPINFO info{};
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  const TRect src = FVideoSource.Width() > 0 && FVideoSource.Height() > 0 ? FVideoSource : TRect(0, 0, w, h);
  const TRect dst = FVideoDest.Width() > 0 && FVideoDest.Height() > 0 ? FVideoDest : TRect(0, 0, w, h);
  StretchDIBits(DC, dst.Left, dst.Top, dst.Width(), dst.Height(), src.Left, src.Top, src.Width(), src.Height(),
                dib.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}
