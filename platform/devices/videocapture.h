// Live video through FFmpeg's input devices: V4L2 cameras, FFmpeg's own
// sources ("lavfi:testsrc=size=320x240:rate=25", which stand for a camera
// and are played at their own pace as a camera delivers) and files played
// in real time, which can also be measured and sought. A producer thread
// reads and decodes frames, keeps the last one as 24-bit rows, can write
// every frame to a recording, and tells the owner of each new frame. The
// libraries are opened the first time an input is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One format an input can deliver: the pixel layout by its four-character
// name ("YUY2", "MJPG", "RGB24"), the sizes it takes (the smallest, the
// largest and the steps between; one size has both ends equal and no
// steps), the bit rate (0 unknown) and the analogue video standards of the
// input ("PAL_B PAL_D", empty for a digital one).
struct GtCaptureFormat {
  std::string Subtype;
  int Width = 0, Height = 0;
  int64_t BitsPerSecond = 0;
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0, StepX = 0, StepY = 0;
  std::string Standards;
};

struct GtCaptureDevice {
  std::string Input;  // what Open takes ("v4l2:/dev/video0")
  std::string Description;
};

// False when FFmpeg's device library cannot be opened.
bool GtCaptureAvailable();
// The V4L2 devices of the system (none when there are none or no library).
std::vector<GtCaptureDevice> GtCaptureDevices();
// The name of a V4L2 FOURCC or an FFmpeg pixel format as the capture
// formats call it (YUYV and yuyv422 are "YUY2"); empty when it has none.
std::string GtCaptureSubtypeName(uint32_t Fourcc);
std::string GtCapturePixelFormatName(const std::string& FFmpegPixelFormat);
// The names of the analogue standards of a V4L2 standard set, in the
// capture formats' order and spelling ("NTSC_M PAL_B"); empty for none.
std::string GtCaptureStandardNames(uint64_t V4L2Standards);

class GtVideoCapture {
 public:
  GtVideoCapture();
  // Stops and joins the producer.
  ~GtVideoCapture();
  GtVideoCapture(const GtVideoCapture&) = delete;
  GtVideoCapture& operator=(const GtVideoCapture&) = delete;

  // Opens Input: "v4l2:DEVICE", "lavfi:GRAPH", or a file path. RecordFile,
  // when not empty, ends in ".avi" or ".asf" and receives every frame
  // produced (another extension records nothing). False with the reason in
  // Error when the input cannot be opened; nothing runs yet.
  bool Open(const std::string& Input, const std::string& RecordFile, std::string& Error);
  // Stops the producer and waits for it, then closes the input and finishes
  // the recording. OnFrame is never called after it returns.
  void Close();
  bool IsOpen() const;

  // 0 stopped, 1 paused, 2 running. Run starts the producer (or resumes
  // it); Pause holds it; Stop ends it (a later Run starts over where the
  // input is).
  void Run();
  void Pause();
  void Stop();
  int State() const;

  // A file has a length and a place to go to; a live input has neither.
  bool Seekable() const;
  // The input's length in 100-nanosecond units as the file states it; 0
  // for a live input.
  int64_t Duration() const;
  // Goes to Time (100-nanosecond units from the start): the last frame
  // becomes the first one at or after that time, and a running or paused
  // input goes on from there. False (nothing changed) for a live input.
  bool Seek(int64_t Time);

  int Width() const;
  int Height() const;
  // The input's pixel layout as a format name ("RGB24").
  std::string Subtype() const;
  // 100-nanosecond units per frame as the input states it (its average
  // frame rate); 0 when it states none.
  int64_t AverageTimePerFrame() const;
  const std::vector<GtCaptureFormat>& Formats() const;
  // Frames the producer has delivered since Open.
  int64_t FramesProduced() const;
  // The time in 100-nanosecond units between the last two frames the input
  // delivered one after the other; 0 before two have come.
  int64_t LastFrameStep() const;
  // True once the input has no more frames (a source of fixed length, a file).
  bool Ended() const;

  // The last frame: Height rows of Width x 3 bytes, blue, green, red, top
  // row first, and its time from the start in 100-nanosecond units. False
  // before the first frame.
  bool LastFrame(std::vector<uint8_t>& Bgr, int& Width, int& Height, int64_t& Time) const;

  // Called on the producer thread after each new frame is kept.
  std::function<void()> OnFrame;
  // Called on the producer thread when the input has no more frames.
  std::function<void()> OnEnd;

 private:
  struct Impl;
  std::unique_ptr<Impl> F;
};
