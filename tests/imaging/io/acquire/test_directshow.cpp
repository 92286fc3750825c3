// The capture object with FFmpeg's test source and a real view: the formats,
// a grabbed frame against ffmpeg's own frame of the same time, a file's
// length and seeking against ffprobe and ffmpeg, a measured frame time, the
// flow of frame messages to a slow receiver, messages that outlive a
// disconnect or the object itself, and the companion's capture object and
// its window.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "imaging/io/acquire/iedshow.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace test_directshow {
namespace {

constexpr const char* kSource = "lavfi:testsrc=size=320x240:rate=25";

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(20, 20, 400, 300);
    Form->Show();
    View = new TZiduzUvView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 320, 240);
    View->HandleNeeded();
  }
  void TearDown() override {
    Form.reset();
    Application->ProcessMessages();
  }
  // A synchronous paint of the whole view.
  void Repaint() {
    InvalidateRect(View->Handle(), nullptr, FALSE);
    UpdateWindow(View->Handle());
  }
  std::unique_ptr<TForm> Form;
  TZiduzUvView* View = nullptr;
};

TEST_F(Capture, TheTestSourceHasOneFormatAndAGrabbedFrameIsFfmpegsFrameOfThatTime) {
  TIEDirectShow ds;
  ds.VideoInput = kSource;
  ds.GrabFrames = true;
  ds.Connect();
  ASSERT_TRUE(ds.IsConnected());
  ASSERT_EQ(ds.FormatList.size(), 1u);
  EXPECT_EQ(ds.FormatList[0]->SubtypeName, "RGB24");
  EXPECT_EQ(ds.FormatList[0]->MaxOutputWidth, 320);
  EXPECT_EQ(ds.FormatList[0]->MaxOutputHeight, 240);
  EXPECT_EQ(ds.FormatList[0]->MinOutputWidth, 320);
  EXPECT_EQ(ds.FormatList[0]->MinOutputHeight, 240);
  EXPECT_EQ(ds.FormatList[0]->BitsPerSecond, 320 * 240 * 24 * 25);
  Integer w = 0, h = 0;
  AnsiString subtype;
  ds.GetVideoFormat(w, h, subtype);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(subtype, "RGB24");
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);

  ds.Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return ds.GetPosition() >= 10 * 400000; }));
  ds.Stop();  // the producer has ended: the last frame stays
  EXPECT_EQ(ds.GetState(), 0);
  const int64_t index = ds.GetPosition() / 400000;
  ds.SetTimeFormat(1);
  EXPECT_EQ(ds.GetPosition(), index);
  TIEBitmap frame;
  ASSERT_TRUE(frame.Allocate(3, 3, ie8g));
  ds.GetCurrentFrame(&frame);
  ASSERT_EQ(frame.Width(), 320);
  ASSERT_EQ(frame.Height(), 240);
  ASSERT_EQ(frame.PixelFormat(), ie24RGB);
  int status = -1;
  const std::string raw = gt_test::Capture("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                                               std::to_string(index + 1) + " -pix_fmt bgr24 -f rawvideo -",
                                           &status);
  ASSERT_EQ(status, 0);
  const size_t size = 320 * 240 * 3;
  ASSERT_EQ(raw.size(), size * size_t(index + 1));
  int bad = 0;
  for (Integer y = 0; y < 240; ++y)
    bad += memcmp(frame.GetScanline(y), raw.data() + size * size_t(index) + size_t(y) * 960, 960) != 0;
  EXPECT_EQ(bad, 0);

  // Windowless video: the same frame painted into a device context, at the
  // video position, in the video's own size.
  Integer nw = 0, nh = 0;
  ds.GetNativeVideoSize(nw, nh);
  EXPECT_EQ(nw, 0);  // not windowless
  ds.WindowlessVideo = true;
  ds.GetNativeVideoSize(nw, nh);
  EXPECT_EQ(nw, 320);
  EXPECT_EQ(nh, 240);
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(330, 250);
  ds.SetVideoPosition(TRect(0, 0, 320, 240), TRect(10, 10, 330, 250));
  ds.RepaintVideo(nullptr, canvas.Canvas()->Handle());
  bad = 0;
  for (Integer y = 0; y < 240; y += 7) {
    const auto* painted = static_cast<const Byte*>(canvas.ScanLine(y + 10)) + 30;
    bad += memcmp(painted, frame.GetScanline(y), 960) != 0;
  }
  EXPECT_EQ(bad, 0);
}

TEST_F(Capture, ASlowReceiverNeverHasMoreThanOneFrameMessageWaiting) {
  TIEDirectShow ds;
  ds.VideoInput = std::string(kSource) + ":duration=2";  // 50 frames, played in 2 s
  ds.GrabFrames = true;
  ds.SetFrameNotify(View->Handle(), IEM_NEWFRAME, IEM_EVENT);
  int handled = 0, alsoWaiting = 0, events = 0;
  TIEBitmap frame;
  View->OnDShowNewFrame = [&](TObject*) {
    ++handled;
    MSG m{};
    if (PeekMessage(&m, View->Handle(), IEM_NEWFRAME, IEM_NEWFRAME, PM_NOREMOVE)) ++alsoWaiting;
    ds.GetCurrentFrame(&frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(90));  // two frames' time and more
  };
  View->OnDShowEvent = [&](TObject*) { ++events; };
  ds.Connect();
  ds.Run();
  ASSERT_TRUE(GtTestPumpUntil([&] { return events == 1; }, gt_test::kWaitMs));
  GtTestPump(50);
  EXPECT_GE(handled, 1);
  EXPECT_EQ(alsoWaiting, 0);
  EXPECT_EQ(frame.Width(), 320);
}

TEST_F(Capture, AMessageThatOutlivesADisconnectOrTheObjectIsIgnored) {
  int frames = 0;
  View->OnDShowNewFrame = [&](TObject*) { ++frames; };
  auto ds = std::make_unique<TIEDirectShow>();
  ds->VideoInput = kSource;
  ds->GrabFrames = true;
  ds->SetFrameNotify(View->Handle(), IEM_NEWFRAME, IEM_EVENT);
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    ds->Connect();
    ds->Run();
    // Not pumped: the frame message waits in the queue.
    MSG m{};
    ASSERT_TRUE(gt_test::WaitUntil(
        [&] { return PeekMessage(&m, View->Handle(), IEM_NEWFRAME, IEM_NEWFRAME, PM_NOREMOVE) != FALSE; }));
    if (destroy)
      ds.reset();
    else
      ds->Disconnect();
    GtTestPump(20);
    EXPECT_EQ(frames, 0);
  }
}

// Raw frames of ffmpeg's own decoding of File from Seconds on, in blue,
// green, red rows: the frame ffmpeg's seek lands on first.
std::string FfmpegFrameAt(const std::string& File, const char* Seconds, int* Status) {
  return gt_test::Capture(std::string("ffmpeg -v error -ss ") + Seconds + " -i '" + File +
                              "' -frames:v 1 -pix_fmt bgr24 -f rawvideo -",
                          Status);
}

int RowsUnlike(TIEBitmap& Frame, const std::string& Raw, Integer W, Integer H) {
  int bad = 0;
  for (Integer y = 0; y < H; ++y)
    bad += memcmp(Frame.GetScanline(y), Raw.data() + size_t(y) * size_t(W) * 3, size_t(W) * 3) != 0;
  return bad;
}

// A file played through the object: its length as ffprobe reads it in each
// time format, and a seek, also between two frames and from a running
// playback, to the frame ffmpeg's own seek gives (a coding with key frames
// every 12 frames and frames out of order, decoded losslessly in RGB).
TEST_F(Capture, AFileHasFfprobesLengthAndSeeksToFfmpegsFrame) {
  // A folder of its own: the same program may run beside itself (another
  // build's tests on the machine), and a shared name mixed their clips.
  const gt_test::TempDir dir("dshow-file");
  ASSERT_TRUE(dir.Ok());
  const std::string file = dir.File("clip.mkv");
  ASSERT_EQ(gt_test::Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 3 -c:v libx264rgb "
                           "-pix_fmt bgr24 -g 12 -bf 2 -qp 0 '" + file + "'"), 0);
  int status = -1;
  const std::string probed =
      gt_test::Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'", &status);
  ASSERT_EQ(status, 0);
  const int64_t length = int64_t(std::llround(std::stod(probed) * 1e7));

  TIEDirectShow ds;
  ds.MediaFileName = Utf8ToWide(file);
  ds.GrabFrames = true;
  ds.Connect();
  ASSERT_TRUE(ds.IsConnected());
  EXPECT_EQ(ds.GetDuration(), length);
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
  ds.SetTimeFormat(1);
  EXPECT_EQ(ds.GetTimeFormat(), 1);
  EXPECT_EQ(ds.GetDuration(), 75);
  ds.SetTimeFormat(3);
  EXPECT_EQ(ds.GetDuration(), 150);
  ds.SetTimeFormat(4);  // no byte addresses: fields stay
  EXPECT_EQ(ds.GetTimeFormat(), 3);

  TIEBitmap frame;
  // In frames: frame 31 (1.24 s); in media time between frames 30 and 31,
  // and, from a running playback, frame 61 (2.44 s).
  ds.SetTimeFormat(1);
  ds.SetPosition(31);
  EXPECT_EQ(ds.GetPosition(), 31);
  ds.GetCurrentFrame(&frame);
  ASSERT_EQ(frame.Width(), 160);
  std::string raw = FfmpegFrameAt(file, "1.24", &status);
  ASSERT_EQ(raw.size(), 160u * 120 * 3);
  EXPECT_EQ(RowsUnlike(frame, raw, 160, 120), 0);
  ds.SetTimeFormat(5);
  ds.SetPosition(12300000);
  EXPECT_EQ(ds.GetPosition(), 12400000);
  ds.GetCurrentFrame(&frame);
  EXPECT_EQ(RowsUnlike(frame, FfmpegFrameAt(file, "1.23", &status), 160, 120), 0);
  ds.Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return ds.GetPosition() > 12400000; }));
  ds.SetPosition(24400000);
  ds.Pause();
  const int64_t at = ds.GetPosition();
  EXPECT_GE(at, 24400000);
  ds.GetCurrentFrame(&frame);
  if (at == 24400000) {
    EXPECT_EQ(RowsUnlike(frame, FfmpegFrameAt(file, "2.44", &status), 160, 120), 0);
  }
  // Played on from there, not from the start.
  EXPECT_LT(at, 24400000 + 5000000);
  ds.Disconnect();

  // A live source has neither a length nor a place to go to.
  TIEDirectShow live;
  live.VideoInput = kSource;
  live.GrabFrames = true;
  live.Connect();
  EXPECT_EQ(live.GetDuration(), 0);
  live.Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return live.GetPosition() >= 3 * 400000; }));
  live.Pause();
  const int64_t was = live.GetPosition();
  live.SetPosition(0);
  EXPECT_EQ(live.GetPosition(), was);
}

// A source that states no frame rate (FFmpeg may still guess one) has its
// frame time measured from its frames; the subtype names follow the
// layouts, and a graph without its grabber announces no frames.
TEST_F(Capture, AnUnstatedRateIsMeasuredAndFramesAreAnnouncedOnlyWithTheGrabber) {
  // At 100 frames a second a frame comes every 10 ms, as often as anyone
  // looking at the last frame now and then could count them: asked again and
  // again, such a count would now and then take two frames for one.
  for (int rate : {25, 100}) {
    TIEDirectShow ds;
    ds.VideoInput = "lavfi:testsrc=size=64x48:rate=" + std::to_string(rate) + ",setpts=N/" + std::to_string(rate) + "/TB";
    ds.Connect();
    ASSERT_TRUE(ds.IsConnected()) << rate;
    for (int ask = 0; ask < (rate == 25 ? 1 : 100); ++ask) {
      const int64_t t = ds.GetAverageTimePerFrame();
      ASSERT_NEAR(double(t), 1e7 / rate, 1e6 / rate) << rate << " fps, asked " << ask + 1 << " times";
      EXPECT_EQ(ds.GetState(), 1) << rate;  // measured, then paused
    }
    ds.Disconnect();
  }

  const std::pair<const char*, const char*> Layouts[] = {
      {"yuyv422", "YUY2"}, {"uyvy422", "UYVY"}, {"yuv420p", "IYUV"}, {"bgr0", "RGB32"}, {"rgb565le", "RGB565"}};
  for (const auto& [fmt, name] : Layouts) {
    TIEDirectShow f;
    f.VideoInput = std::string("lavfi:testsrc=size=64x48:rate=25,format=") + fmt;
    f.Connect();
    ASSERT_EQ(f.FormatList.size(), 1u) << fmt;
    EXPECT_EQ(f.FormatList[0]->SubtypeName, name) << fmt;
  }

  int frames = 0;
  View->OnDShowNewFrame = [&](TObject*) { ++frames; };
  for (bool grab : {false, true}) {
    TIEDirectShow g;
    g.VideoInput = kSource;
    g.GrabFrames = grab;
    g.SetFrameNotify(View->Handle(), IEM_NEWFRAME, IEM_EVENT);
    g.Connect();
    g.Run();
    frames = 0;
    GtTestPump(400);
    if (grab)
      EXPECT_GT(frames, 0);
    else
      EXPECT_EQ(frames, 0);
    TIEBitmap b;
    g.GetCurrentFrame(&b);
    EXPECT_EQ(b.Width(), grab ? 320 : 0);
    g.Disconnect();
  }
  // Windowless, the picture comes back at the size the bitmap had when asked.
  TIEDirectShow w;
  w.VideoInput = kSource;
  w.WindowlessVideo = true;
  w.Connect();
  w.Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return w.GetPosition() > 0; }));
  TIEBitmap small;
  ASSERT_TRUE(small.Allocate(40, 30, ie24RGB));
  w.GetCurrentFrame(&small, true);
  EXPECT_EQ(small.Width(), 40);
  EXPECT_EQ(small.Height(), 30);
  w.GetCurrentFrame(&small, false);
  EXPECT_EQ(small.Width(), 320);
}

TEST_F(Capture, TheCompanionsCaptureObjectReportsToTheViewsWindow) {
  TZiduzUvIO io(nullptr);
  TIEDirectShow* ds = io.GetDirectShow();
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->FrameNotifyWindow(), nullptr);
  EXPECT_EQ(io.GetDirectShow(), ds);
  io.SetAttachedZiduzUv(View);
  io.SyncDirectShowWindow();
  EXPECT_EQ(ds->FrameNotifyWindow(), View->Handle());
  EXPECT_EQ(ds->FrameMessage(), IEM_NEWFRAME);
  EXPECT_EQ(ds->EventMessage(), IEM_EVENT);
  // A companion with its view from the start reports there at once.
  TIEDirectShow* viewDs = View->GetIO()->GetDirectShow();
  EXPECT_EQ(viewDs->FrameNotifyWindow(), View->Handle());
}

// Windowless video: the view paints the grabbed frame over the current
// layer's drawn rectangle, scaled from the part of the video the layer's
// visible part stands for, and its own copy leaves that rectangle alone;
// stopped, the picture shows again. A recreated window gets the messages.
TEST_F(Capture, WindowlessVideoIsPaintedOverTheLayerAndFollowsARecreatedWindow) {
  Form->SetBounds(20, 20, 440, 340);
  View->SetBounds(0, 0, 400, 300);
  TIEBitmap* pic = View->GetIEBitmap();
  ASSERT_TRUE(pic->Allocate(160, 120, ie24RGB));
  for (Integer y = 0; y < 120; ++y) {
    auto* row = static_cast<Byte*>(pic->GetScanline(y));
    for (Integer x = 0; x < 160; ++x) row[3 * x] = 3, row[3 * x + 1] = 2, row[3 * x + 2] = 1;
  }
  View->Update();
  TIEDirectShow* ds = View->GetIO()->GetDirectShow();
  ds->VideoInput = kSource;
  ds->WindowlessVideo = true;
  ds->GrabFrames = true;
  ds->Connect();
  ASSERT_TRUE(ds->IsConnected());
  ds->Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return ds->GetPosition() >= 2 * 400000; }));
  ds->Pause();  // the last frame holds still
  TIEBitmap frame;
  // The first paint places the video, the second draws it there. A frame
  // already on its way when the graph paused may still arrive after the
  // grab, on a loaded machine: grab and paint again until both agree.
  const auto grabAndPaint = [&] {
    Application->ProcessMessages();
    ds->GetCurrentFrame(&frame);
    Repaint();
    Repaint();
  };
  grabAndPaint();
  ASSERT_EQ(frame.Width(), 320);
  const Integer* d = View->GetCurrentLayer()->DrawnRect;
  ASSERT_EQ(d[2], 160);
  ASSERT_EQ(d[3], 120);
  HDC dc = View->Canvas()->Handle();
  const auto framePixel = [&](Integer X, Integer Y) {
    const Byte* p = static_cast<const Byte*>(frame.GetScanline(Y)) + 3 * X;
    return COLORREF(p[2] | p[1] << 8 | p[0] << 16);
  };
  // Each window pixel stands for a 2 x 2 block of the frame (the video at
  // half its size): its colour is the block's, within the smoothing.
  const auto nearBlock = [&](COLORREF C, Integer X, Integer Y) {
    for (int shift : {0, 8, 16}) {
      int sum = 0;
      for (Integer dy = 0; dy < 2; ++dy)
        for (Integer dx = 0; dx < 2; ++dx) sum += int(framePixel(X + dx, Y + dy) >> shift & 0xFF);
      if (std::abs(int(C >> shift & 0xFF) - sum / 4) > 12) return false;
    }
    return true;
  };
  const auto videoPixels = [&] {
    int video = 0;
    for (Integer j = 0; j < 120; j += 3)
      for (Integer i = 0; i < 160; i += 3) video += nearBlock(GetPixel(dc, d[0] + i, d[1] + j), 2 * i, 2 * j);
    return video;
  };
  int video = videoPixels();
  for (int attempt = 0; attempt < 5 && video <= 54 * 40 * 95 / 100; ++attempt) {
    grabAndPaint();
    video = videoPixels();
  }
  EXPECT_GT(video, 54 * 40 * 95 / 100) << "of 54 x 40 sampled pixels, the video's";
  // Beside the layer, the view's background.
  ASSERT_LT(d[0] + d[2] + 2, 400);
  EXPECT_EQ(GetPixel(dc, d[0] + d[2] + 2, d[1] + 10), ColorToRGB(View->Background()));
  // Stopped, the view shows its own picture.
  ds->Stop();
  Repaint();
  EXPECT_EQ(GetPixel(dc, d[0] + 80, d[1] + 60), COLORREF(0x030201));
  // A recreated window: the next paint points the messages at it.
  const HWND before = View->Handle();
  View->RecreateWnd();
  View->HandleNeeded();
  ASSERT_NE(View->Handle(), before);
  EXPECT_EQ(ds->FrameNotifyWindow(), before);
  Repaint();
  EXPECT_EQ(ds->FrameNotifyWindow(), View->Handle());
  ds->Disconnect();
}

}  // namespace
}  // namespace test_directshow
