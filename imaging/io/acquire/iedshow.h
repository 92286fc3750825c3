// The capture object: live video from an input the caller names (a V4L2
// device of IEVideoCaptureDevices, an FFmpeg source such as
// "lavfi:testsrc=size=320x240:rate=25", or a file played in real time, with
// its length and seeking), its formats, the last frame on demand (with
// GrabFrames, or painted windowless), recording to ".avi" or ".asf", and the
// frame notification of a window while GrabFrames is set. The frame message
// carries no frame and no address: the receiver pulls the last frame, and a
// message that outlives the object finds nothing under its key. Tuners,
// crossbars, discs, a second audio path and the choice of reference clock
// do not exist here: the producer paces itself by the frames' times, and
// PlayAudio, ClockSource and ClockTolerance are kept and do nothing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/ieviewcontract.h"
#include "platform/base/classes.h"
#include "platform/base/lists.h"
#include "platform/graphics/gdi.h"
#include "platform/ui/windows/messages.h"

class GtVideoCapture;

// One format of the video input.
class TIEVideoFormat : public TObject {
 public:
  AnsiString SubtypeName;
  int32_t BitsPerSecond = 0;
  AnsiString StandardNames;
  Integer MinOutputWidth = 0, MinOutputHeight = 0, MaxOutputWidth = 0, MaxOutputHeight = 0;
  Integer OutputStepX = 0, OutputStepY = 0;
};

// The video capture devices of the system, as VideoInput takes them, with
// their descriptions.
void IEVideoCaptureDevices(std::vector<AnsiString>& Inputs, std::vector<AnsiString>& Descriptions);

class TIEDirectShow : public TObject, public TIEVideoNotifier {
 public:
  TIEDirectShow();
  ~TIEDirectShow() override;
  TIEDirectShow(const TIEDirectShow&) = delete;
  TIEDirectShow& operator=(const TIEDirectShow&) = delete;

  // Name lists for the caller; nothing here fills them.
  TStringList VideoDeviceNames, AudioDeviceNames, VideoCompressorNames, AudioCompressorNames;
  // The formats of the video input, filled by Connect.
  std::vector<std::unique_ptr<TIEVideoFormat>> FormatList;
  TStringList CrossbarInputNames;  // always empty: there is no crossbar
  // The input: a device, an FFmpeg source or a file; MediaFileName, when
  // set, is played instead.
  AnsiString VideoInput;
  WideString MediaFileName;
  // ".avi" or ".asf": every frame produced while connected is recorded.
  AnsiString RecordFileName;
  bool GrabFrames = false;
  bool WindowlessVideo = false;
  bool PlayAudio = false;
  Byte ClockSource = 0;
  int32_t ClockTolerance = -1;
  WideString DiscPath;

  void Connect();
  // Stops the producer and waits for it before anything is released.
  void Disconnect();
  bool IsConnected() override;
  void Run();
  void Pause();
  void Stop();
  // 0 stopped, 1 paused, 2 running.
  Byte GetState();
  // Media time (5), and for an input with a frame time frames (1), samples
  // (2, a video's samples are its frames) and fields (3, two a frame); bytes
  // (4), none (0) and other values change nothing.
  void SetTimeFormat(Byte Format);
  Byte GetTimeFormat();
  // A file's length in the current time format; 0 for a live input.
  int64_t GetDuration();
  // The time of the last frame in the current time format.
  int64_t GetPosition();
  // A file goes to the first frame at or after Position (in the current
  // time format), which becomes the current frame; a live input stays.
  void SetPosition(int64_t Position);
  // In 100-nanosecond units, as the input states it; otherwise measured
  // from the running input (media time, run, two frames' times apart,
  // paused), giving up (0) when no two frames come within a few seconds.
  int64_t GetAverageTimePerFrame();
  void GetVideoFormat(Integer& Width, Integer& Height, AnsiString& SubtypeName);
  // The last frame into Bitmap (ie24RGB of the video's size, reallocated
  // unless it is that); nothing before the first frame, and nothing without
  // GrabFrames or WindowlessVideo (there is then nothing that keeps frames).
  // Windowless, ResizeBack brings the picture back to Bitmap's size before
  // the call; with GrabFrames the grabbed frame follows and has the last word.
  void GetCurrentFrame(TIEBitmap* Bitmap, bool ResizeBack = false);

  // The window that hears of new frames (FrameMessage, at most one waiting
  // at a time, only while GrabFrames is set) and of the end of the input
  // (EventMessage).
  void SetFrameNotify(HWND Window, int32_t AFrameMessage, int32_t AEventMessage);
  HWND FrameNotifyWindow() const { return FNotifyWindow.load(); }
  int32_t FrameMessage() const { return FFrameMessage; }
  int32_t EventMessage() const { return FEventMessage; }
  // While false no frame message is posted; clearing it also tells that the
  // waiting message was taken.
  void SetNotifyNewFrames(bool Value) override;
  bool NotifyFrames() const { return FNotifyFrames.load(); }

  // Windowless video: the view paints the last frame into Dest of its window.
  void SetVideoPosition(const TRect& Source, const TRect& Dest);
  void GetNativeVideoSize(Integer& Width, Integer& Height);
  void RepaintVideo(HWND Window, HDC DC);

 private:
  void FrameArrived();
  // The frame time stated, else the last one measured; 0 without either.
  int64_t FrameTime();
  // Media time in the current time format.
  int64_t ToFormat(int64_t Time);
  std::unique_ptr<GtVideoCapture> FCapture;
  int64_t FMeasuredFrameTime = 0;
  std::atomic<bool> FGrabbing{false};
  std::atomic<HWND> FNotifyWindow{nullptr};
  int32_t FFrameMessage = 0, FEventMessage = 0;
  std::atomic<bool> FNotifyFrames{true};
  std::atomic<bool> FFramePosted{false};
  std::atomic<bool> FEndPosted{false};
  Byte FTimeFormat = 5;
  TRect FVideoSource, FVideoDest;
};
