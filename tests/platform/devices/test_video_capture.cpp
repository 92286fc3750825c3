// Live video over FFmpeg with its test source: the formats an input offers,
// recording through the muxers (ffprobe counts the frames), the names of
// V4L2 layouts, and a close that waits for the producer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/devices/videocapture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace test_video_capture {
namespace {

constexpr const char* kSource = "lavfi:testsrc=size=320x240:rate=25";

TEST(VideoCapture, TheTestSourceOffersOneRgbFormatAndItsRate) {
  GtVideoCapture c;
  std::string why;
  ASSERT_TRUE(c.Open(kSource, "", why)) << why;
  ASSERT_EQ(c.Formats().size(), 1u);
  EXPECT_EQ(c.Formats()[0].Subtype, "RGB24");
  EXPECT_EQ(c.Formats()[0].Width, 320);
  EXPECT_EQ(c.Formats()[0].Height, 240);
  EXPECT_EQ(c.Subtype(), "RGB24");
  // A filter graph states no average rate (FFmpeg only guesses one from its
  // timestamps): the capture object above measures it from the frames.
  EXPECT_EQ(c.AverageTimePerFrame(), 0);
  EXPECT_EQ(c.State(), 0);
  std::vector<uint8_t> rows;
  int w = 0, h = 0;
  int64_t t = 0;
  EXPECT_FALSE(c.LastFrame(rows, w, h, t));
  c.Run();
  EXPECT_EQ(c.State(), 2);
  ASSERT_TRUE(gt_test::WaitUntil([&] { return c.FramesProduced() >= 3; }));
  c.Pause();
  EXPECT_EQ(c.State(), 1);
  ASSERT_TRUE(c.LastFrame(rows, w, h, t));
  EXPECT_EQ(rows.size(), size_t(320 * 240 * 3));
  c.Stop();
  EXPECT_EQ(c.State(), 0);
}

// A pause shows no further frame, not even the one already waiting for its
// time (at two frames a second it waited up to half a second and then came,
// after the pause); the run going on shows it at once.
TEST(VideoCapture, APausedSourceShowsNoFurtherFrameUntilItRunsAgain) {
  GtVideoCapture c;
  std::string why;
  ASSERT_TRUE(c.Open("lavfi:testsrc=size=32x24:rate=2", "", why)) << why;
  c.Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return c.FramesProduced() >= 2; }));
  c.Pause();
  const int64_t shown = c.FramesProduced();
  std::vector<uint8_t> rows;
  int w = 0, h = 0;
  int64_t at = -1, later = -1;
  ASSERT_TRUE(c.LastFrame(rows, w, h, at));
  EXPECT_FALSE(gt_test::WaitUntil([&] { return c.FramesProduced() > shown; }, 900)) << "a frame came after the pause";
  ASSERT_TRUE(c.LastFrame(rows, w, h, later));
  EXPECT_EQ(later, at);
  c.Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return c.FramesProduced() > shown; }));
  c.Stop();
}

TEST(VideoCapture, ABadInputSaysWhy) {
  GtVideoCapture c;
  std::string why;
  EXPECT_FALSE(c.Open("lavfi:nosuchfilter", "", why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(c.IsOpen());
}

TEST(VideoCapture, RecordingWritesEveryFrameThroughTheMuxer) {
  gt_test::TempDir dir("capture");
  struct Case {
    const char* Name;
    bool Written;
  };
  for (const Case& k : {Case{"two.avi", true}, Case{"two.ASF", true}, Case{"two.mp4", false}}) {
    SCOPED_TRACE(k.Name);
    const std::string out = dir.File(k.Name);
    GtVideoCapture c;
    std::string why;
    ASSERT_TRUE(c.Open(std::string(kSource) + ":duration=2", out, why)) << why;
    c.Run();
    ASSERT_TRUE(gt_test::WaitUntil([&] { return c.Ended(); }));
    EXPECT_EQ(c.FramesProduced(), 50);
    c.Close();
    if (!k.Written) {
      EXPECT_NE(access(out.c_str(), F_OK), 0);
      continue;
    }
    int status = -1;
    const std::string count = gt_test::Capture(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + out +
            "'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::stoi(count), 50);
  }
}

TEST(VideoCapture, CloseWaitsForTheProducer) {
  std::atomic<int> frames{0};
  std::atomic<bool> closed{false}, lateFrame{false};
  GtVideoCapture c;
  c.OnFrame = [&] {
    if (closed) lateFrame = true;
    ++frames;
  };
  std::string why;
  ASSERT_TRUE(c.Open(kSource, "", why)) << why;
  c.Run();
  ASSERT_TRUE(gt_test::WaitUntil([&] { return frames >= 5; }));
  c.Close();
  closed = true;
  const int seen = frames;
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.State(), 0);
  EXPECT_EQ(frames, seen);
  EXPECT_FALSE(lateFrame);
}

TEST(VideoCapture, LayoutsGoByTheirCaptureNames) {
  struct Case {
    uint32_t Fourcc;
    const char* Name;
  };
  auto cc = [](const char* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; };
  for (const Case& k : {Case{cc("YUYV"), "YUY2"}, Case{cc("MJPG"), "MJPG"}, Case{cc("UYVY"), "UYVY"},
                        Case{cc("RGB3"), "RGB24"}, Case{cc("ZZZZ"), ""}})
    EXPECT_EQ(GtCaptureSubtypeName(k.Fourcc), k.Name) << k.Name;
  EXPECT_EQ(GtCapturePixelFormatName("yuyv422"), "YUY2");
  EXPECT_EQ(GtCapturePixelFormatName("rgb24"), "RGB24");
  EXPECT_EQ(GtCapturePixelFormatName("p010le"), "");
}

}  // namespace
}  // namespace test_video_capture
