// The multi-image I/O's video and address sources: an AVI made by ffmpeg
// frame by frame against ffmpeg's own extraction, the frame delay rule, a
// media player that cannot count or time its frames, and downloads from a
// local server with the temporary copy kept private and removed.
#include <signal.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "dialogs_test_util.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/io/iemedia.h"
#include "imaging/io/ziduzuvio.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"

namespace test_mio_media {

using dialogs_test::DialogTest;
using dialogs_test::W;

TEST(MioMediaRules, FrameDelayFromRateAndScale) {
  struct Case {
    int64_t Rate, Scale;
    Integer Delay;
  } Cases[] = {{25, 1, 40}, {30000, 1001, 33}, {0, 1, 0}, {1, 0, 0}, {-25, 1, 0}, {1, 1, 1000}};
  for (const Case& C : Cases) EXPECT_EQ(IEAVIFrameDelay(C.Rate, C.Scale), C.Delay) << C.Rate << "/" << C.Scale;
}

class MioMediaTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Grid = new TZiduzUvMView(Form.get());
    Grid->SetParent(Form.get());
    Grid->SetBounds(0, 0, 300, 200);
    Grid->SetStoreType(ietNormal);
    Mio = Grid->GetZiduzUvMIO();
    Mio->OnFinishWork = [this](TObject*) { ++Finished; };
    OldPlayer = IECreateMediaFilePlayer;
  }
  void TearDown() override {
    IECreateMediaFilePlayer = OldPlayer;
    DialogTest::TearDown();
  }
  TZiduzUvMView* Grid = nullptr;
  TZiduzUvMIO* Mio = nullptr;
  Integer Finished = 0;
  std::unique_ptr<TIEMediaFilePlayer> (*OldPlayer)() = nullptr;
};

TEST_F(MioMediaTest, ADownloadsExtensionNeverLeavesTheTemporaryFolder) {
  struct Case {
    const char16_t* Response;
    TIEFileType Format;
    const char16_t* Ext;
  } Cases[] = {{u"jpeg", ieftJPEG, u".jpeg"}, {u"../x", ieftPNG, u".png"}, {u"a/b", 0, u""},
               {u"octet-stream", ieftPNG, u".png"}, {u"", 0, u""}, {u"PNG", 0, u".png"}};
  for (const Case& C : Cases) EXPECT_EQ(IEDownloadExtension(C.Response, C.Format), C.Ext) << WideToUtf8(C.Response);
  EXPECT_EQ(IEDownloadExtension(WideString(300, u'a'), 0), u"");
}

TEST_F(MioMediaTest, AviFramesAreFfmpegsFramesWithTheirDelay) {
  if (!gt_test::HaveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  const std::string Avi = Dir.File("clip.avi"), Png = Dir.File("f17.png");
  ASSERT_EQ(gt_test::Shell("ffmpeg -v error -f lavfi -i testsrc=rate=25:duration=2:size=64x48 -c:v rawvideo "
                           "-pix_fmt bgr24 '" + Avi + "'"), 0);
  ASSERT_EQ(gt_test::Shell("ffmpeg -v error -i '" + Avi + "' -vf 'select=eq(n\\,17)' -vframes 1 '" + Png + "'"), 0);
  Mio->LoadFromFile(W(Avi));
  EXPECT_FALSE(Mio->Aborting);
  EXPECT_EQ(Finished, 1);
  ASSERT_EQ(Grid->GetImageCount(), 50);
  EXPECT_EQ(Grid->GetImageDelay(0), 40);
  EXPECT_EQ(Mio->GetFrameParams(17)->FILETYPE, 15);
  EXPECT_EQ(Mio->GetFrameParams(17)->AVI_FRAMEDELAYTIME + Mio->GetFrameParams(17)->GIF_DELAYTIME, 40);
  TZiduzUvIO Io(nullptr);
  Io.LoadFromFile(W(Png));
  TIEBitmap* Theirs = Io.IEBitmap();
  TIEBitmap* Ours = Grid->GetImageBitmap(17);
  ASSERT_NE(Ours, nullptr);
  ASSERT_EQ(Ours->Width(), Theirs->Width());
  ASSERT_EQ(Ours->Height(), Theirs->Height());
  for (Integer y = 0; y < Ours->Height(); ++y)
    for (Integer x = 0; x < Ours->Width(); ++x) {
      TRGB O, T;
      Ours->GetPixelAsRGB(x, y, O);
      Theirs->GetPixelAsRGB(x, y, T);
      ASSERT_TRUE(O.r == T.r && O.g == T.g && O.b == T.b) << x << "," << y;
    }
}

// A player over a made-up source: Frames in frame time (equal to Duration
// when it cannot count), a frame time, and frames of 4 x 3.
class TFakePlayer : public TIEMediaFilePlayer {
 public:
  static inline int64_t Duration = 0, Frames = 0, FrameTime = 0;
  // Frames the source really holds, whatever it claims.
  static inline int64_t Readable = INT64_MAX;
  static inline std::vector<WideString> Played;
  bool Connect() override {
    Played.push_back(MediaFileName);
    return true;
  }
  void Disconnect() override {}
  void Pause() override {}
  void SetTimeFormat(Byte Format) override { FFormat = Format; }
  int64_t GetDuration() override { return FFormat == IETimeFormatFrame ? Frames : Duration; }
  int64_t GetAverageTimePerFrame() override { return FrameTime; }
  void SetPosition(int64_t Position) override { FPosition = Position; }
  bool GetCurrentFrame(TIEBitmap* Bitmap) override {
    const int64_t Step = Frames == Duration && FrameTime > 0 ? FrameTime : 1;
    return FPosition / Step < Readable && Bitmap->Allocate(4, 3, ie24RGB);
  }
  void GetVideoFormat(Integer& Width, Integer& Height) override {
    Width = 4;
    Height = 3;
  }

 private:
  Byte FFormat = IETimeFormatMediaTime;
  int64_t FPosition = 0;
};

TEST_F(MioMediaTest, APlayerThatCannotCountOrTimeItsFramesInsertsNothing) {
  IECreateMediaFilePlayer = [] { return std::unique_ptr<TIEMediaFilePlayer>(new TFakePlayer()); };
  TFakePlayer::Duration = 40'000'000;  // 4 s
  TFakePlayer::Frames = 40'000'000;    // no frame count
  TFakePlayer::FrameTime = 0;
  Mio->LoadFromMediaFile(u"/nowhere/clip.mpg");
  EXPECT_TRUE(Mio->Aborting);
  EXPECT_EQ(Grid->GetImageCount(), 0);
  EXPECT_EQ(Finished, 1);

  TFakePlayer::Frames = 100;
  Mio->LoadFromMediaFile(u"/nowhere/clip.mpg");
  EXPECT_FALSE(Mio->Aborting);
  ASSERT_EQ(Grid->GetImageCount(), 100);
  EXPECT_EQ(Grid->GetImageDelay(99), 40);
  EXPECT_EQ(Finished, 2);

  // Counted by the frame time when the source cannot count.
  Grid->Clear();
  TFakePlayer::Frames = 40'000'000;
  TFakePlayer::FrameTime = 1'000'000;  // 100 ms
  Mio->LoadFromMediaFile(u"/nowhere/clip.mpg");
  EXPECT_EQ(Grid->GetImageCount(), 40);
  EXPECT_EQ(Grid->GetImageDelay(0), 100);
}

// The store sets aside room for the frames after the first before they are
// read: never for more than the file can hold (a billion frames claimed in
// 2 KB), and at the size it stores them (the cell's with thumbnails).
TEST_F(MioMediaTest, TheRoomSetAsideIsBoundedByTheDataAndTheStoredSize) {
  IECreateMediaFilePlayer = [] { return std::unique_ptr<TIEMediaFilePlayer>(new TFakePlayer()); };
  const std::string Clip = Dir.File("claims.mpg");
  std::ofstream(Clip) << std::string(2048, 'x');
  TFakePlayer::FrameTime = 400'000;
  TFakePlayer::Readable = 3;
  const int64_t Empty = 262144;  // a new store
  struct TCase {
    int64_t Claimed;
    TIEStoreType Store;
    int64_t Reserved;  // frames set aside, and the bytes of each
    int64_t FrameBytes;
  } Cases[] = {{1'000'000'000, ietNormal, 2048 / 8, 3 * 12}, {100, ietThumb, 99, 75 * 300}};  // 4 x 3; 100 x 75
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Claimed);
    Grid->Clear();
    Grid->SetStoreType(C.Store);
    TFakePlayer::Frames = C.Claimed;
    TFakePlayer::Duration = C.Claimed * TFakePlayer::FrameTime;
    Mio->LoadFromMediaFile(W(Clip));
    EXPECT_EQ(Grid->GetImageCount(), 3);
    EXPECT_EQ(Grid->ImageList()->StoreSize(), Empty + C.Reserved * C.FrameBytes);
  }
  Grid->SetStoreType(ietNormal);
  TFakePlayer::Readable = INT64_MAX;
}

TEST_F(MioMediaTest, AnAviTheVideoReaderRefusesIsHandedToTheMediaPlayer) {
  if (!gt_test::HaveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  IECreateMediaFilePlayer = [] { return std::unique_ptr<TIEMediaFilePlayer>(new TFakePlayer()); };
  TFakePlayer::Duration = 40'000'000;
  TFakePlayer::Frames = 100;
  TFakePlayer::FrameTime = 400'000;
  TFakePlayer::Played.clear();
  // An AVI with a sound stream and no video: the video reader has nothing to
  // decode, the player is asked, and its frames load.
  const std::string Sound = Dir.File("sound.avi");
  ASSERT_EQ(gt_test::Shell("ffmpeg -v error -f lavfi -i sine=duration=1 -c:a pcm_s16le '" + Sound + "'"), 0);
  Mio->LoadFromFile(W(Sound));
  EXPECT_FALSE(Mio->Aborting);
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(TFakePlayer::Played, std::vector<WideString>{W(Sound)});
  ASSERT_EQ(Grid->GetImageCount(), 100);
  EXPECT_EQ(Grid->GetImageDelay(0), 40);

  // A file that is no AVI at all, or none, is not handed on.
  struct Case {
    const char* Name;
    bool Make;
  } Cases[] = {{"text.avi", true}, {"missing.avi", false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Make) Touch(C.Name);
    Grid->Clear();
    Finished = 0;
    TFakePlayer::Played.clear();
    Mio->LoadFromFile(InDir(C.Name));
    EXPECT_TRUE(Mio->Aborting);
    EXPECT_EQ(Finished, 1);
    EXPECT_TRUE(TFakePlayer::Played.empty());
    EXPECT_EQ(Grid->GetImageCount(), 0);
  }
}

class MioUrlTest : public MioMediaTest {
 protected:
  void SetUp() override {
    MioMediaTest::SetUp();
    if (!gt_test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    ASSERT_EQ(::mkdir(Dir.File("www").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Dir.File("tmp").c_str(), 0700), 0);
    Tmp = std::make_unique<gt_test::ScopedEnv>("TMPDIR", Dir.File("tmp").c_str());
    // A server of the test's own on a free port, which it writes into a file.
    const std::string PortFile = Dir.File("server.port");
    std::ofstream(Dir.File("serve.py")) << "import functools, http.server, os, sys\n"
                                           "H = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
                                           "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
                                           "open(sys.argv[2] + '.t', 'w').write(str(s.server_address[1]))\n"
                                           "os.rename(sys.argv[2] + '.t', sys.argv[2])\n"
                                           "s.serve_forever()\n";
    gt_test::Shell("python3 '" + Dir.File("serve.py") + "' '" + Dir.File("www") + "' '" + PortFile +
                   "' >/dev/null 2>&1 & echo $! > '" + Dir.File("server.pid") + "'");
    ASSERT_TRUE(GtTestPumpUntil([&] { return std::filesystem::exists(PortFile); }, gt_test::kWaitMs));
    std::ifstream(PortFile) >> Port;
    ASSERT_GT(Port, 0);
  }
  void TearDown() override {
    std::ifstream In(Dir.File("server.pid"));
    int Pid = 0;
    if (In >> Pid && Pid > 0) ::kill(Pid, SIGTERM);
    Tmp.reset();
    MioMediaTest::TearDown();
  }
  WideString Url(const std::string& Name) const {
    return W("http://127.0.0.1:" + std::to_string(Port) + "/" + Name);
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir.File("tmp"))) Names.push_back(E.path().filename());
    return Names;
  }
  std::unique_ptr<gt_test::ScopedEnv> Tmp;
  int Port = 0;
};

TEST_F(MioUrlTest, DownloadsLoadFromMemoryOrAPrivateCopyThatIsRemoved) {
  const std::string Www = Dir.File("www");
  ASSERT_EQ(gt_test::Shell("convert -size 6x4 xc:red xc:blue '" + Www + "/two.tif' && convert -size 6x4 xc:green '" +
                           Www + "/one.jpg' && convert -size 6x4 xc:navy 'png:" + Www + "/data'"), 0);
  std::ofstream(Www + "/bad.jpg") << "not a picture at all";

  Mio->LoadFromURL(Url("two.tif"));
  EXPECT_FALSE(Mio->Aborting);
  ASSERT_EQ(Grid->GetImageCount(), 2);
  EXPECT_EQ(Mio->GetFrameParams(0)->FILENAME, Url("two.tif"));  // read from memory
  EXPECT_TRUE(TempFiles().empty());

  Mio->LoadFromFile(Url("one.jpg"));
  ASSERT_EQ(Grid->GetImageCount(), 3);
  EXPECT_TRUE(TempFiles().empty());
  // Read through a private file in the temporary folder, named by the
  // response's type, and gone now.
  const std::string Via = WideToUtf8(Mio->GetFrameParams(2)->FILENAME);
  EXPECT_EQ(Via.rfind(Dir.File("tmp") + "/", 0), 0u) << Via;
  EXPECT_EQ(Via.substr(Via.size() - 5), ".jpeg") << Via;
  EXPECT_FALSE(std::filesystem::exists(Via));

  // Served as application/octet-stream: the content names the format.
  Mio->LoadFromURL(Url("data"));
  ASSERT_EQ(Grid->GetImageCount(), 4);
  EXPECT_TRUE(TempFiles().empty());

  Mio->LoadFromURL(Url("bad.jpg"));
  EXPECT_TRUE(TempFiles().empty());

  const Integer Before = Finished;
  Mio->LoadFromURL(Url("missing.png"));
  EXPECT_TRUE(Mio->Aborting);
  EXPECT_EQ(Finished, Before + 1);
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace test_mio_media
