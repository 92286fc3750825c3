// Frames of video files: AVI frames and media-file frames compared with what
// ffmpeg itself decodes from fixtures it makes, the frame arithmetic of the
// media player against a player of the test's own, and frame counts by name.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/base/iestartup.h"
#include "imaging/io/iedpi.h"
#include "imaging/io/iemedia.h"
#include "imaging/io/ziduzuvio.h"
#include "io_test_util.h"
#include "platform/base/sysutils.h"
#include "platform/devices/videofile.h"
#include "tests/support/process.h"

namespace media_tests {
namespace {

using namespace io_test;

constexpr int kW = 64, kH = 48, kFrames = 12;

// The fixtures, made once per test program by ffmpeg's own test source at 25
// frames per second: raw BGR frames in AVI (exact), MJPEG in AVI, and the
// same source in Matroska, which records no frame count.
class MediaFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TempDir;
    ASSERT_TRUE(gt_test::HaveTool("ffmpeg")) << "ffmpeg missing (scripts/install-deps.sh installs it)";
    const std::string src = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(kW) + "x" +
                            std::to_string(kH) + ":rate=25 -frames:v " + std::to_string(kFrames) + " ";
    // Each maker a plain command of its own, so that a run that keeps the
    // oracles' answers makes these once for all the test programs.
    for (const std::string& make : {src + "-c:v rawvideo -pix_fmt bgr24 " + Path("raw.avi"),
                                    src + "-c:v mjpeg -q:v 4 " + Path("mjpeg.avi"),
                                    src + "-c:v mjpeg -q:v 4 " + Path("clip.mkv"),
                                    // The second half of its frames is half the size its header declares.
                                    "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(kW / 2) + "x" +
                                        std::to_string(kH / 2) + ":rate=25 -frames:v " +
                                        std::to_string(kFrames / 2) + " -c:v mjpeg -q:v 4 " + Path("half.mkv")})
      ASSERT_EQ(Shell(make), 0) << make;
    ASSERT_EQ(Shell("cd '" + Dir->Path + "' && cp raw.avi disguised.mkv && echo not a video > text.avi && " +
                    "printf 'file clip.mkv\\nfile half.mkv\\n' > both.txt && " +
                    "ffmpeg -v error -y -f concat -i both.txt -c copy resized.mkv"),
              0);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string Path(const std::string& Name) { return Dir->File(Name); }

  // Frame K as ffmpeg decodes it: top-down BGR rows. Every frame of a file
  // is decoded in one run, once.
  static Bytes FfmpegFrame(const std::string& Name, int K) {
    const std::string out = Dir->File(Name + ".bgr");
    if (!std::filesystem::exists(out)) {
      EXPECT_EQ(Shell("ffmpeg -v error -y -i '" + Path(Name) + "' -f rawvideo -pix_fmt bgr24 '" + out + "'"), 0);
    }
    const Bytes all = ReadFile(out);
    const size_t frame = size_t(kW) * kH * 3;
    if (all.size() < frame * (K + 1)) return {};
    return Bytes(all.begin() + frame * K, all.begin() + frame * (K + 1));
  }

  static TempDir* Dir;
};
TempDir* MediaFiles::Dir = nullptr;

// The largest difference of one sample between the picture and the rows.
int MaxDiff(TIEBitmap* B, const Bytes& Rows) {
  if (B->PixelFormat() != ie24RGB || Rows.size() != size_t(B->Width()) * B->Height() * 3) return 256;
  int worst = 0;
  const size_t row = size_t(B->Width()) * 3;
  for (Integer y = 0; y < B->Height(); ++y) {
    const Byte* p = static_cast<const Byte*>(B->GetScanline(y));
    for (size_t i = 0; i < row; ++i) worst = std::max(worst, std::abs(int(p[i]) - int(Rows[row * y + i])));
  }
  return worst;
}

TEST_F(MediaFiles, AVIFramesEqualFfmpegsDecode) {
  struct Case {
    const char* File;
    int Tolerance;  // raw frames are exact; MJPEG allows the colour conversion's rounding
  } cases[] = {{"raw.avi", 0}, {"mjpeg.avi", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TZiduzUvIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(Utf8ToWide(Path(c.File))), kFrames);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().AVI_FRAMECOUNT, kFrames);
    EXPECT_EQ(io.Params().AVI_FRAMEDELAYTIME, 40);
    // Backwards, forwards, a repeat and a jump: each needs the right frame
    // whatever the decoder read before.
    for (int k : {7, 0, 1, 2, 2, 11, 5}) {
      SCOPED_TRACE(k);
      io.LoadAVIFrame(k);
      ASSERT_FALSE(io.Aborting());
      EXPECT_EQ(io.IEBitmap()->Width(), kW);
      EXPECT_EQ(io.IEBitmap()->Height(), kH);
      EXPECT_LE(MaxDiff(io.IEBitmap(), FfmpegFrame(c.File, k)), c.Tolerance);
    }
    EXPECT_EQ(io.Params().WIDTH, kW);
    EXPECT_EQ(io.Params().ORIGINALHEIGHT, kH);
    EXPECT_EQ(io.Params().BITSPERSAMPLE, 8);
    EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 3);
    io.CloseAVIFile();
  }
}

TEST_F(MediaFiles, AVIFrameCountAndRateAgreeWithFfprobe) {
  ASSERT_TRUE(gt_test::HaveTool("ffprobe"));
  const std::string probe = gt_test::Capture("ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames,r_frame_rate "
                                    "-of csv=p=0 '" + Path("raw.avi") + "'");
  EXPECT_EQ(probe.substr(0, probe.find_first_of("\r\n")), "25/1," + std::to_string(kFrames));
}

TEST_F(MediaFiles, FramesOutsideTheFileChangeNothing) {
  TZiduzUvIO io(nullptr);
  ASSERT_EQ(io.OpenAVIFile(Utf8ToWide(Path("raw.avi"))), kFrames);
  io.LoadAVIFrame(3);
  const Bytes third = FfmpegFrame("raw.avi", 3);
  int finishes = 0;
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  for (int k : {kFrames, -1, 1 << 30}) {
    io.LoadAVIFrame(k);
    EXPECT_FALSE(io.Aborting()) << k;
    EXPECT_EQ(MaxDiff(io.IEBitmap(), third), 0) << k;
  }
  EXPECT_EQ(finishes, 3);  // every call ends with the event
  // Closed, no frame is read either.
  io.CloseAVIFile();
  io.LoadAVIFrame(0);
  EXPECT_EQ(MaxDiff(io.IEBitmap(), third), 0);
}

TEST_F(MediaFiles, OnlyAVIFilesOpenAsAVI) {
  for (const char* name : {"text.avi", "clip.mkv", "missing.avi"}) {
    TZiduzUvIO io(nullptr);
    EXPECT_EQ(io.OpenAVIFile(Utf8ToWide(Path(name))), 0) << name;
    EXPECT_TRUE(io.Aborting()) << name;
    EXPECT_EQ(io.Params().AVI_FRAMECOUNT, 0);
    io.LoadAVIFrame(0);  // nothing open: nothing read
    EXPECT_EQ(io.IEBitmap()->Width(), 0) << name;
  }
}

TEST_F(MediaFiles, LoadingAnAVIByNameTakesTheImageIndex) {
  IEBuildFormatRegistry();
  TZiduzUvIO io(nullptr);
  io.Params().SetImageIndex(9);
  io.LoadFromFile(Utf8ToWide(Path("raw.avi")));
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(MaxDiff(io.IEBitmap(), FfmpegFrame("raw.avi", 9)), 0);
  EXPECT_EQ(io.Params().FILETYPE, ieftAVI);
  EXPECT_EQ(io.Params().FILENAME, Utf8ToWide(Path("raw.avi")));

  // A broken one fails with the finish event (nothing else would tell an
  // asynchronous caller that it is over).
  int finishes = 0;
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  io.LoadFromFile(Utf8ToWide(Path("text.avi")));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(finishes, 1);
  IEFreeFormatRegistry();
}

TEST_F(MediaFiles, MediaFramesEqualFfmpegsDecode) {
  struct Case {
    const char* File;
    int Tolerance;
  } cases[] = {
      {"raw.avi", 0},    // counts its frames: stepped by frame
      {"mjpeg.avi", 2},
      {"clip.mkv", 2},   // no frame count: stepped by the average frame time
      {"disguised.mkv", 0},  // the name does not matter, the content does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TZiduzUvIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(Utf8ToWide(Path(c.File))), kFrames);
    EXPECT_TRUE(io.IsMediaFileOpen());
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().MEDIAFILE_FRAMECOUNT, kFrames);
    EXPECT_EQ(io.Params().WIDTH, kW);
    EXPECT_EQ(io.Params().HEIGHT, kH);
    for (int k : {4, 0, 11, 10, 6}) {
      SCOPED_TRACE(k);
      io.LoadMediaFileFrame(k);
      ASSERT_FALSE(io.Aborting());
      EXPECT_EQ(io.Params().IMAGEINDEX, k);
      EXPECT_EQ(io.Params().MEDIAFILE_FRAMEDELAYTIME, 40);
      EXPECT_LE(MaxDiff(io.IEBitmap(), FfmpegFrame(c.File, k)), c.Tolerance);
    }
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsMediaFileOpen());
  }
}

TEST_F(MediaFiles, WhatCannotBePlayedOpensNothing) {
  // A picture is no video: FFmpeg's own icon reader took this one for an
  // entry of 1.6 GB and allocated it; FFmpeg's AVI reader allocated the
  // 1.6 GB a stream-name chunk declared (tests/data/regressions).
  const std::string regressions = std::string(GT_TEST_DATA_DIR) + "/regressions/";
  const std::string icon = regressions + "media_probe_icon_huge_packet.bin";
  for (const std::string& name :
       {Path("text.avi"), Path("missing.mkv"), icon, regressions + "avi_stream_name_huge_chunk.avi"}) {
    TZiduzUvIO io(nullptr);
    EXPECT_EQ(io.OpenMediaFile(Utf8ToWide(name)), 0) << name;
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.IsMediaFileOpen());
    io.LoadMediaFileFrame(0);
    EXPECT_EQ(io.IEBitmap()->Width(), 0);
  }
  // Refused before any demultiplexer read it, not for what it declared.
  GtVideoFile video;
  std::string why;
  EXPECT_FALSE(video.Open(icon, why));
  EXPECT_EQ(why, "the file cannot be opened as a video file");
  // Once the video reader has loaded FFmpeg, no FFmpeg allocation in the
  // process may exceed 512 MB, whatever a chunk declares.
  // The loaded copy is found by its path, whatever its version.
  std::string avutilPath;
  dl_iterate_phdr(
      [](dl_phdr_info* Info, size_t, void* Out) {
        const char* name = Info->dlpi_name ? Info->dlpi_name : "";
        if (!std::strstr(name, "/libavutil.so")) return 0;
        *static_cast<std::string*>(Out) = name;
        return 1;
      },
      &avutilPath);
  ASSERT_FALSE(avutilPath.empty()) << "the video reader has not loaded FFmpeg";
  void* avutil = dlopen(avutilPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(avutil, nullptr);
  auto avMalloc = reinterpret_cast<void* (*)(size_t)>(dlsym(avutil, "av_malloc"));
  auto avFree = reinterpret_cast<void (*)(void*)>(dlsym(avutil, "av_free"));
  ASSERT_TRUE(avMalloc && avFree);
  void* big = avMalloc((size_t(512) << 20) + 1);
  EXPECT_EQ(big, nullptr);
  avFree(big);
  void* frame = avMalloc(size_t(64) << 20);
  EXPECT_NE(frame, nullptr);
  avFree(frame);
  dlclose(avutil);
}

// A stream whose frames change size part-way: every frame comes at the size
// the file declared when it was opened, scaled as ffmpeg scales it, so the
// parameters and the picture always agree.
TEST_F(MediaFiles, FramesOfAStreamThatChangesSizeKeepTheDeclaredSize) {
  TZiduzUvIO io(nullptr);
  const Integer count = io.OpenMediaFile(Utf8ToWide(Path("resized.mkv")));
  ASSERT_GE(count, kFrames);
  for (int k : {0, kFrames + 2, 3, kFrames + kFrames / 2 - 1}) {
    SCOPED_TRACE(k);
    io.LoadMediaFileFrame(k);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.IEBitmap()->Width(), kW);
    EXPECT_EQ(io.IEBitmap()->Height(), kH);
    EXPECT_EQ(io.Params().WIDTH, io.IEBitmap()->Width());
    EXPECT_EQ(io.Params().HEIGHT, io.IEBitmap()->Height());
    EXPECT_LE(MaxDiff(io.IEBitmap(), FfmpegFrame("resized.mkv", k)), 12);
  }
  io.CloseMediaFile();
}

TEST_F(MediaFiles, ImageCountsOfVideoFiles) {
  IEBuildFormatRegistry();
  EXPECT_EQ(IEGetFileImageCount(Utf8ToWide(Path("raw.avi"))), kFrames);
  EXPECT_EQ(IEGetFileImageCount(Utf8ToWide(Path("clip.mkv"))), kFrames);  // no registry entry: the player counts
  EXPECT_EQ(IEGetFileImageCount(Utf8ToWide(Path("text.avi"))), 0);
  IEFreeFormatRegistry();
}

// ---------------------------------------------------------------------------
// The media-file arithmetic against a player that answers as the test says

struct FakeSetting {
  int64_t Duration;  // media time
  int64_t Frames;    // -1: cannot count frames (stays in media time)
  int64_t Average;
  bool Connects;
};
struct FakeSource {
  FakeSetting Is;
  std::vector<int64_t> Positions;
  std::vector<Byte> FormatsAsked;
  int Disconnects = 0;
};
FakeSource* gSource = nullptr;


class FakePlayer final : public TIEMediaFilePlayer {
 public:
  bool Connect() override { return gSource->Is.Connects; }
  void Disconnect() override { ++gSource->Disconnects; }
  void Pause() override {}
  void SetTimeFormat(Byte Format) override {
    gSource->FormatsAsked.push_back(Format);
    if (Format == IETimeFormatMediaTime || (Format == IETimeFormatFrame && gSource->Is.Frames >= 0)) FFormat = Format;
  }
  int64_t GetDuration() override { return FFormat == IETimeFormatFrame ? gSource->Is.Frames : gSource->Is.Duration; }
  int64_t GetAverageTimePerFrame() override { return gSource->Is.Average; }
  void SetPosition(int64_t Position) override { gSource->Positions.push_back(Position); }
  bool GetCurrentFrame(TIEBitmap* Bitmap) override {
    const Bytes rows(2 * 2 * 3, Byte(gSource->Positions.size()));
    return IECopyFrameRows(rows.data(), int64_t(rows.size()), 2, 2, Bitmap);
  }
  void GetVideoFormat(Integer& Width, Integer& Height) override {
    Width = 320;
    Height = 240;
  }

 private:
  Byte FFormat = IETimeFormatMediaTime;
};

// The video, internet and metafile libraries (and the hundred behind them)
// and the windowing system are opened by their first use, not by starting
// the library or by loading and saving pictures: only a fresh process shows what start-up loaded, so
// the checks run in a copy of this program.
TEST_F(MediaFiles, DeviceLibrariesOpenOnFirstUse) {
  if (std::getenv("GT_FIRST_USE_SIDE")) {
    const char* const onFirstUse[] = {"libavformat.so", "libcurl.so", "libwmf-0.2.so", "libemf2svg.so", "libsane.so",
                                      "libavdevice.so"};
    IEStartup();
    for (const char* lib : onFirstUse) EXPECT_FALSE(gt_test::LibraryMapped(lib)) << lib << " after start-up";
    {
      // An I/O object that never acquired leaves the windowing system (and
      // its platform plugin) unopened, its end included.
      TZiduzUvIO io(nullptr);
      ASSERT_TRUE(io.IEBitmap()->Allocate(8, 6, ie24RGB));
      io.SaveToFile(Utf8ToWide(Path("first.png")));
      ASSERT_FALSE(io.Aborting());
    }
    EXPECT_FALSE(gt_test::LibraryMapped("platforms/libq")) << "a platform plugin after an I/O object's life";
    {
      TZiduzUvIO io(nullptr);
      ASSERT_TRUE(io.IEBitmap()->Allocate(8, 6, ie24RGB));
      io.IEBitmap()->Fill(0x336699);
      io.SaveToFile(Utf8ToWide(Path("side.png")));
      io.LoadFromFile(Utf8ToWide(Path("side.png")));
      ASSERT_FALSE(io.Aborting());
      for (const char* lib : onFirstUse) EXPECT_FALSE(gt_test::LibraryMapped(lib)) << lib << " after a load and a save";
      ASSERT_EQ(io.OpenAVIFile(Utf8ToWide(Path("raw.avi"))), kFrames);
      io.LoadAVIFrame(3);
      EXPECT_FALSE(io.Aborting());
      io.CloseAVIFile();
    }
    EXPECT_TRUE(gt_test::LibraryMapped("libavformat.so")) << "after a video file";
    EXPECT_FALSE(gt_test::LibraryMapped("libcurl.so"));
    EXPECT_FALSE(gt_test::LibraryMapped("libavdevice.so")) << "a video file needs no capture devices";
    IEShutdown();
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The copy runs this one test whatever shard of the suite started it.
    unsetenv("GTEST_SHARD_INDEX");
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_STATUS_FILE");
    setenv("GT_FIRST_USE_SIDE", "1", 1);
    execl("/proc/self/exe", "test_imaging_io", "--gtest_filter=MediaFiles.DeviceLibrariesOpenOnFirstUse",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy's checks failed (its output is above)";
}

// Installs the fake player for one test and restores the real one and the
// source pointer however the test ends (a failed assertion returns early).
struct TFakePlayerScope {
  TFakePlayerScope() {
    IECreateMediaFilePlayer = [] { return std::unique_ptr<TIEMediaFilePlayer>(new FakePlayer); };
  }
  ~TFakePlayerScope() {
    IECreateMediaFilePlayer = IECreateVideoFilePlayer;
    gSource = nullptr;
  }
  TFakePlayerScope(const TFakePlayerScope&) = delete;
  TFakePlayerScope& operator=(const TFakePlayerScope&) = delete;
};

TEST(MediaFileArithmetic, FrameCountStepAndDelay) {
  struct Case {
    const char* What;
    FakeSetting Setting;
    Integer Count, Delay;
    int64_t PositionOfFrame10;
  } cases[] = {
      {"10 s, no frame count, 25 per second", {100000000, -1, 400000, true}, 250, 40, 4000000},
      {"10 s, counts 250 frames", {100000000, 250, 400000, true}, 250, 40, 10},
      {"no frame count, no frame time: media time units", {100000000, -1, 0, true}, 100000000, 0, 10},
      {"counts no frames at all: no delay", {100000000, 0, 0, true}, 0, 0, 10},
      {"a lying frame time larger than the whole", {100000000, -1, 300000000, true}, 0, 0, 3000000000},
  };
  TFakePlayerScope fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    FakeSource source{c.Setting, {}, {}, 0};
    gSource = &source;
    TZiduzUvIO io(nullptr);
    EXPECT_EQ(io.OpenMediaFile(u"video.any"), c.Count);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().MEDIAFILE_FRAMECOUNT, c.Count);
    EXPECT_EQ(io.Params().WIDTH, 320);
    EXPECT_EQ(io.Params().FILENAME, u"video.any");
    ASSERT_EQ(source.FormatsAsked, (std::vector<Byte>{IETimeFormatMediaTime, IETimeFormatFrame}));
    io.LoadMediaFileFrame(10);
    ASSERT_EQ(source.Positions, std::vector<int64_t>{c.PositionOfFrame10});
    EXPECT_EQ(io.Params().MEDIAFILE_FRAMEDELAYTIME, c.Delay);
    EXPECT_EQ(io.IEBitmap()->Width(), 2);
    io.CloseMediaFile();
    EXPECT_EQ(source.Disconnects, 1);
  }
}

TEST(MediaFileArithmetic, NoDurationOrNoConnectionIsNoMediaFile) {
  FakeSource none{{0, 0, 400000, true}, {}, {}, 0}, refused{{100000000, 250, 400000, false}, {}, {}, 0};
  TFakePlayerScope fake;
  for (FakeSource* s : {&none, &refused}) {
    gSource = s;
    TZiduzUvIO io(nullptr);
    EXPECT_EQ(io.OpenMediaFile(u"x"), 0);
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.IsMediaFileOpen());
  }
}

TEST(MediaFileArithmetic, FrameRowsMustCoverTheSize) {
  TIEBitmap b(3, 3, ie8g);
  const Bytes rows(4 * 2 * 3 - 1, 7);  // one byte short of 4 x 2
  EXPECT_FALSE(IECopyFrameRows(rows.data(), int64_t(rows.size()), 4, 2, &b));
  EXPECT_EQ(b.Width(), 3);  // untouched
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_FALSE(IECopyFrameRows(rows.data(), int64_t(rows.size()), 0, 2, &b));
  EXPECT_FALSE(IECopyFrameRows(rows.data(), int64_t(rows.size()), 2, -2, &b));
  EXPECT_TRUE(IECopyFrameRows(rows.data(), int64_t(rows.size()), 3, 2, &b));
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.Height(), 2);
}

}  // namespace
}  // namespace media_tests
