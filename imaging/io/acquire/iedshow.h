// The capture object: live video from an input the caller names (a V4L2
// device of IEVideoCaptureDevices, an FFmpeg source such as
// "lavfi:testsrc=size=320x240:rate=25", or a file played in real time), its
// formats, the last frame on demand, recording to ".avi" or ".asf", and the
// frame notification of a window. The frame message carries no frame and no
// address: the receiver pulls the last frame, and a message that outlives
// the object finds nothing under its key. Tuners, crossbars, clocks and
// discs do not exist here; their settings are kept and do nothing.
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
  // Media time (5) and frames (1) are known; other formats change nothing.
  void SetTimeFormat(Byte Format);
  Byte GetTimeFormat();
  // Live inputs have no length and no seeking: 0, and SetPosition does nothing.
  int64_t GetDuration();
  // The time of the last frame in the current time format.
  int64_t GetPosition();
  void SetPosition(int64_t Position);
  // As the input states it, in 100-nanosecond units; 0 when it does not.
  int64_t GetAverageTimePerFrame();
  void GetVideoFormat(Integer& Width, Integer& Height, AnsiString& SubtypeName);
  // The last frame into Bitmap (ie24RGB of the video's size, reallocated
  // unless it is that); nothing before the first frame.
  void GetCurrentFrame(TIEBitmap* Bitmap, bool ResizeBack = false);

  // The window that hears of new frames (FrameMessage, at most one waiting
  // at a time) and of the end of the input (EventMessage).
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
  std::unique_ptr<GtVideoCapture> FCapture;
  std::atomic<HWND> FNotifyWindow{nullptr};
  int32_t FFrameMessage = 0, FEventMessage = 0;
  std::atomic<bool> FNotifyFrames{true};
  std::atomic<bool> FFramePosted{false};
  std::atomic<bool> FEndPosted{false};
  Byte FTimeFormat = 5;
  TRect FVideoSource, FVideoDest;
};
