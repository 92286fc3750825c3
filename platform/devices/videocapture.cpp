// Live video over FFmpeg: libavdevice opens V4L2 devices and FFmpeg's own
// sources, libavformat files; one producer thread reads, decodes and keeps
// the last frame, and writes a recording through FFmpeg's muxers. V4L2
// formats are read from the device itself.
#include "platform/devices/videocapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/dynlib.h"

namespace {

#define GT_CAPTURE_FUNCTIONS(X)                                                                                    \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) \
  X(av_rescale_q) X(av_log_set_level) X(av_read_frame) X(av_find_best_stream) X(av_find_input_format)              \
  X(av_dict_set) X(av_dict_free) X(av_get_pix_fmt_name) X(av_packet_rescale_ts) X(avformat_open_input)             \
  X(avformat_find_stream_info) X(avformat_close_input) X(avformat_alloc_output_context2) X(avformat_new_stream)    \
  X(avformat_write_header) X(av_interleaved_write_frame) X(av_write_trailer) X(avformat_free_context)              \
  X(avio_open) X(avio_closep) X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_parameters_to_context)  \
  X(avcodec_parameters_from_context) X(avcodec_open2) X(avcodec_find_encoder) X(avcodec_send_packet)              \
  X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet) X(sws_getCachedContext) X(sws_scale)   \
  X(sws_freeContext) X(avdevice_register_all) X(avdevice_list_input_sources) X(avdevice_free_list_devices)

#define GT_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

struct TCaptureLib : GtDynTable {
  GT_CAPTURE_FUNCTIONS(GT_DYN_POINTER)

  TCaptureLib() {
    Open({GT_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), GT_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
          GT_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), GT_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
          GT_SONAME(avdevice, LIBAVDEVICE_VERSION_MAJOR)});
    GT_CAPTURE_FUNCTIONS(GT_DYN_BIND)
    if (Ok()) {
      av_log_set_level(AV_LOG_QUIET);
      avdevice_register_all();
    }
  }
};

const TCaptureLib* Lib() { return GtDynLoad<TCaptureLib>(); }

// Frames larger than this on a side are refused: the size comes from the input.
constexpr int kMaxSide = 16384;
constexpr int64_t kUnitsPerSecond = 10000000;  // 100-nanosecond units

struct TSubtype {
  uint32_t Fourcc;
  const char* Pixfmt;  // FFmpeg's name of the same layout, or nil
  const char* Name;
};
// V4L2 codes and FFmpeg pixel formats under the names capture formats use.
constexpr TSubtype kSubtypes[] = {
    {v4l2_fourcc('Y', 'U', 'Y', 'V'), "yuyv422", "YUY2"}, {v4l2_fourcc('Y', 'U', 'Y', '2'), nullptr, "YUY2"},
    {v4l2_fourcc('U', 'Y', 'V', 'Y'), "uyvy422", "UYVY"}, {v4l2_fourcc('Y', 'V', 'Y', 'U'), "yvyu422", "YVYU"},
    {v4l2_fourcc('Y', 'U', '1', '2'), "yuv420p", "IYUV"}, {v4l2_fourcc('Y', 'V', '1', '2'), nullptr, "YV12"},
    {v4l2_fourcc('Y', 'V', 'U', '9'), nullptr, "YVU9"},   {v4l2_fourcc('Y', '4', '1', 'P'), "yuv411p", "Y41P"},
    {v4l2_fourcc('M', 'J', 'P', 'G'), "yuvj422p", "MJPG"}, {v4l2_fourcc('J', 'P', 'E', 'G'), nullptr, "MJPG"},
    {v4l2_fourcc('R', 'G', 'B', 'P'), "rgb565le", "RGB565"}, {v4l2_fourcc('R', 'G', 'B', 'O'), "rgb555le", "RGB555"},
    {v4l2_fourcc('B', 'G', 'R', '3'), "bgr24", "RGB24"}, {v4l2_fourcc('R', 'G', 'B', '3'), "rgb24", "RGB24"},
    {v4l2_fourcc('B', 'G', 'R', '4'), "bgra", "RGB32"},  {v4l2_fourcc('R', 'G', 'B', '4'), "rgba", "RGB32"},
    {v4l2_fourcc('A', 'Y', 'U', 'V'), nullptr, "AYUV"},   {v4l2_fourcc('d', 'v', 's', 'd'), nullptr, "DVSD"},
    {0, "bgr0", "RGB32"}, {0, "argb", "ARGB32"}, {0, "rgb8", "RGB8"}, {0, "monob", "RGB1"}, {0, "gray", "RGB8"},
};

// The V4L2 formats and frame sizes of a device node.
std::vector<GtCaptureFormat> V4L2Formats(const std::string& Node) {
  std::vector<GtCaptureFormat> out;
  const int fd = ::open(Node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  for (uint32_t i = 0; i < 256; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (::ioctl(fd, VIDIOC_ENUM_FMT, &d) < 0) break;
    const std::string name = GtCaptureSubtypeName(d.pixelformat);
    for (uint32_t k = 0; k < 256; ++k) {
      v4l2_frmsizeenum s{};
      s.index = k;
      s.pixel_format = d.pixelformat;
      if (::ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &s) < 0) break;
      GtCaptureFormat f;
      f.Subtype = name;
      if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        f.Width = int(s.discrete.width);
        f.Height = int(s.discrete.height);
      } else {
        f.Width = int(s.stepwise.max_width);
        f.Height = int(s.stepwise.max_height);
      }
      out.push_back(f);
      if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

bool GtCaptureAvailable() { return Lib() != nullptr; }

std::string GtCaptureSubtypeName(uint32_t Fourcc) {
  for (const TSubtype& s : kSubtypes)
    if (s.Fourcc && s.Fourcc == Fourcc) return s.Name;
  return std::string();
}

std::string GtCapturePixelFormatName(const std::string& FFmpegPixelFormat) {
  for (const TSubtype& s : kSubtypes)
    if (s.Pixfmt && FFmpegPixelFormat == s.Pixfmt) return s.Name;
  return std::string();
}

std::vector<GtCaptureDevice> GtCaptureDevices() {
  std::vector<GtCaptureDevice> out;
  const TCaptureLib* L = Lib();
  if (!L) return out;
  AVDeviceInfoList* list = nullptr;
  const AVInputFormat* v4l2 = L->av_find_input_format("video4linux2");
  if (!v4l2 || L->avdevice_list_input_sources(v4l2, nullptr, nullptr, &list) < 0 || !list) return out;
  for (int i = 0; i < list->nb_devices; ++i) {
    const AVDeviceInfo* d = list->devices[i];
    if (!d || !d->device_name) continue;
    out.push_back({std::string("v4l2:") + d->device_name, d->device_description ? d->device_description : ""});
  }
  L->avdevice_free_list_devices(&list);
  return out;
}

struct GtVideoCapture::Impl {
  const TCaptureLib* L = nullptr;
  AVFormatContext* In = nullptr;
  AVCodecContext* Dec = nullptr;
  int Stream = -1;
  int64_t StartPts = AV_NOPTS_VALUE;
  bool RealTime = false;  // a file: frames are handed out at their time
  int W = 0, H = 0;
  std::string Subtype;
  int64_t TimePerFrame = 0;
  std::vector<GtCaptureFormat> Formats;

  // The recording.
  AVFormatContext* Out = nullptr;
  AVCodecContext* Enc = nullptr;
  AVStream* OutStream = nullptr;
  AVFrame* EncFrame = nullptr;
  SwsContext* EncScaler = nullptr;
  int64_t EncIndex = 0;

  // The producer.
  std::thread Producer;
  mutable std::mutex Lock;
  std::condition_variable Wake;
  bool StopFlag = false, Paused = false;
  std::atomic<int> StateValue{0};
  std::atomic<int64_t> Produced{0};
  std::atomic<bool> EndedFlag{false};
  SwsContext* Scaler = nullptr;  // producer only
  std::vector<uint8_t> Last;     // under Lock
  int LastW = 0, LastH = 0;
  int64_t LastTime = 0;
  bool HaveLast = false;

  bool OpenRecording(const std::string& Path, AVRational Rate, std::string& Error);
  void FinishRecording();
  void Record(const AVFrame* Frame);
  void Produce(GtVideoCapture* Owner);
  void Keep(const AVFrame* Frame, std::chrono::steady_clock::time_point Start);
  void StopProducer();
};

bool GtVideoCapture::Impl::OpenRecording(const std::string& Path, AVRational Rate, std::string& Error) {
  std::string ext = Path.size() >= 4 ? Path.substr(Path.size() - 4) : std::string();
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  if (ext != ".avi" && ext != ".asf") return true;  // records nothing
  if (L->avformat_alloc_output_context2(&Out, nullptr, ext == ".avi" ? "avi" : "asf", Path.c_str()) < 0 || !Out) {
    Error = "the recording cannot be set up";
    return false;
  }
  const AVCodec* codec = L->avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  Enc = codec ? L->avcodec_alloc_context3(codec) : nullptr;
  if (!Enc) {
    Error = "no video encoder for the recording";
    return false;
  }
  Enc->width = W;
  Enc->height = H;
  Enc->pix_fmt = AV_PIX_FMT_YUV420P;
  Enc->time_base = AVRational{Rate.den, Rate.num};
  Enc->framerate = Rate;
  Enc->bit_rate = 2000000;
  if (Out->oformat->flags & AVFMT_GLOBALHEADER) Enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  OutStream = L->avformat_new_stream(Out, nullptr);
  if (!OutStream || L->avcodec_open2(Enc, codec, nullptr) < 0 ||
      L->avcodec_parameters_from_context(OutStream->codecpar, Enc) < 0) {
    Error = "the recording's encoder cannot be opened";
    return false;
  }
  OutStream->time_base = Enc->time_base;
  EncFrame = L->av_frame_alloc();
  if (!EncFrame) return false;
  EncFrame->format = AV_PIX_FMT_YUV420P;
  EncFrame->width = W;
  EncFrame->height = H;
  if (L->av_frame_get_buffer(EncFrame, 0) < 0 || L->avio_open(&Out->pb, Path.c_str(), AVIO_FLAG_WRITE) < 0) {
    Error = "the recording file cannot be written";
    return false;
  }
  if (L->avformat_write_header(Out, nullptr) < 0) {
    L->avio_closep(&Out->pb);
    Error = "the recording file cannot be written";
    return false;
  }
  return true;
}

void GtVideoCapture::Impl::Record(const AVFrame* Frame) {
  if (!Enc || !EncFrame) return;
  if (Frame) {
    EncScaler = L->sws_getCachedContext(EncScaler, Frame->width, Frame->height, AVPixelFormat(Frame->format), W, H,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!EncScaler) return;
    L->sws_scale(EncScaler, Frame->data, Frame->linesize, 0, Frame->height, EncFrame->data, EncFrame->linesize);
    EncFrame->pts = EncIndex++;
  }
  if (L->avcodec_send_frame(Enc, Frame ? EncFrame : nullptr) < 0) return;
  AVPacket* p = L->av_packet_alloc();
  while (p && L->avcodec_receive_packet(Enc, p) == 0) {
    L->av_packet_rescale_ts(p, Enc->time_base, OutStream->time_base);
    p->stream_index = OutStream->index;
    L->av_interleaved_write_frame(Out, p);
  }
  L->av_packet_free(&p);
}

void GtVideoCapture::Impl::FinishRecording() {
  if (Out && Out->pb) {
    Record(nullptr);  // the frames the encoder still holds
    L->av_write_trailer(Out);
    L->avio_closep(&Out->pb);
  }
  if (Out) L->avformat_free_context(Out);
  Out = nullptr;
  OutStream = nullptr;
  if (Enc) L->avcodec_free_context(&Enc);
  if (EncFrame) L->av_frame_free(&EncFrame);
  if (EncScaler) L->sws_freeContext(EncScaler);
  EncScaler = nullptr;
  EncIndex = 0;
}

void GtVideoCapture::Impl::Keep(const AVFrame* Frame, std::chrono::steady_clock::time_point Start) {
  if (Frame->width != W || Frame->height != H) return;  // a size change mid-stream is not followed
  Scaler = L->sws_getCachedContext(Scaler, W, H, AVPixelFormat(Frame->format), W, H, AV_PIX_FMT_BGR24, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  if (!Scaler) return;
  std::vector<uint8_t> rows(size_t(W) * 3 * size_t(H));
  uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
  int stride[4] = {W * 3, 0, 0, 0};
  L->sws_scale(Scaler, Frame->data, Frame->linesize, 0, H, dst, stride);
  int64_t pts = Frame->best_effort_timestamp != AV_NOPTS_VALUE ? Frame->best_effort_timestamp : Frame->pts;
  int64_t time = 0;
  if (pts != AV_NOPTS_VALUE) {
    if (StartPts == AV_NOPTS_VALUE) StartPts = pts;
    time = L->av_rescale_q(pts - StartPts, In->streams[Stream]->time_base, AVRational{1, int(kUnitsPerSecond)});
  }
  if (RealTime) {
    // A file is played at its own pace, not as fast as it decodes.
    std::unique_lock hold(Lock);
    Wake.wait_until(hold, Start + std::chrono::microseconds(time / 10), [&] { return StopFlag; });
  }
  Record(Frame);
  {
    std::lock_guard hold(Lock);
    Last.swap(rows);
    LastW = W;
    LastH = H;
    LastTime = time;
    HaveLast = true;
  }
  ++Produced;
}

void GtVideoCapture::Impl::Produce(GtVideoCapture* Owner) {
  AVPacket* pkt = L->av_packet_alloc();
  AVFrame* frame = L->av_frame_alloc();
  const auto start = std::chrono::steady_clock::now();
  while (pkt && frame) {
    {
      std::unique_lock hold(Lock);
      Wake.wait(hold, [&] { return StopFlag || !Paused; });
      if (StopFlag) break;
    }
    const int r = L->av_read_frame(In, pkt);
    if (r == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (r < 0) {
      EndedFlag = true;
      if (Owner->OnEnd) Owner->OnEnd();
      break;
    }
    if (pkt->stream_index == Stream && L->avcodec_send_packet(Dec, pkt) >= 0) {
      while (L->avcodec_receive_frame(Dec, frame) == 0) {
        Keep(frame, start);
        if (Owner->OnFrame) Owner->OnFrame();
      }
    }
    L->av_packet_unref(pkt);
  }
  L->av_frame_free(&frame);
  L->av_packet_free(&pkt);
}

void GtVideoCapture::Impl::StopProducer() {
  {
    std::lock_guard hold(Lock);
    StopFlag = true;
  }
  Wake.notify_all();
  if (Producer.joinable()) Producer.join();
  std::lock_guard hold(Lock);
  StopFlag = false;
  Paused = false;
}

GtVideoCapture::GtVideoCapture() : F(std::make_unique<Impl>()) {}

GtVideoCapture::~GtVideoCapture() { Close(); }

bool GtVideoCapture::Open(const std::string& Input, const std::string& RecordFile, std::string& Error) {
  Close();
  Impl& d = *F;
  d.L = Lib();
  if (!d.L) {
    Error = "FFmpeg's device library is not available";
    return false;
  }
  const TCaptureLib& L = *d.L;
  const AVInputFormat* format = nullptr;
  std::string url = Input;
  std::string node;
  if (Input.rfind("lavfi:", 0) == 0) {
    format = L.av_find_input_format("lavfi");
    url = Input.substr(6);
  } else if (Input.rfind("v4l2:", 0) == 0) {
    format = L.av_find_input_format("video4linux2");
    url = node = Input.substr(5);
  } else {
    d.RealTime = true;
  }
  if (!d.RealTime && !format) {
    Error = "FFmpeg has no such input device";
    return false;
  }
  auto fail = [&](const char* Why) {
    Error = Why;
    Close();
    return false;
  };
  if (L.avformat_open_input(&d.In, url.c_str(), format, nullptr) < 0) return fail("the input cannot be opened");
  if (L.avformat_find_stream_info(d.In, nullptr) < 0) return fail("the input gives no stream information");
  const AVCodec* codec = nullptr;
  d.Stream = L.av_find_best_stream(d.In, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (d.Stream < 0 || !codec) return fail("the input has no video");
  AVStream* s = d.In->streams[d.Stream];
  d.Dec = L.avcodec_alloc_context3(codec);
  if (!d.Dec || L.avcodec_parameters_to_context(d.Dec, s->codecpar) < 0 || L.avcodec_open2(d.Dec, codec, nullptr) < 0)
    return fail("the video's decoder cannot be opened");
  d.W = s->codecpar->width;
  d.H = s->codecpar->height;
  if (d.W <= 0 || d.H <= 0 || d.W > kMaxSide || d.H > kMaxSide) return fail("the video's size is unusable");
  // The layout the input delivers: a raw stream's own, a compressed one's by codec.
  const char* pixName = s->codecpar->codec_id == AV_CODEC_ID_MJPEG ? "yuvj422p"
                                                                    : L.av_get_pix_fmt_name(AVPixelFormat(s->codecpar->format));
  if (s->codecpar->codec_id == AV_CODEC_ID_WRAPPED_AVFRAME || s->codecpar->codec_id == AV_CODEC_ID_RAWVIDEO ||
      s->codecpar->codec_id == AV_CODEC_ID_MJPEG)
    d.Subtype = pixName ? GtCapturePixelFormatName(pixName) : std::string();
  const AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate
                          : s->r_frame_rate.num > 0 && s->r_frame_rate.den > 0 ? s->r_frame_rate
                                                                               : AVRational{0, 0};
  d.TimePerFrame = rate.num > 0 ? int64_t(rate.den) * kUnitsPerSecond / rate.num : 0;
  d.Formats = node.empty() ? std::vector<GtCaptureFormat>{{d.Subtype, d.W, d.H, s->codecpar->bit_rate}}
                           : V4L2Formats(node);
  if (!RecordFile.empty() && !d.OpenRecording(RecordFile, rate.num > 0 ? rate : AVRational{25, 1}, Error)) {
    Close();
    return false;
  }
  return true;
}

void GtVideoCapture::Close() {
  Impl& d = *F;
  d.StopProducer();
  d.StateValue = 0;
  if (!d.L) return;
  d.FinishRecording();
  if (d.Scaler) d.L->sws_freeContext(d.Scaler);
  d.Scaler = nullptr;
  if (d.Dec) d.L->avcodec_free_context(&d.Dec);
  if (d.In) d.L->avformat_close_input(&d.In);
  d.Stream = -1;
  d.StartPts = AV_NOPTS_VALUE;
  d.RealTime = false;
  d.W = d.H = 0;
  d.Subtype.clear();
  d.TimePerFrame = 0;
  d.Formats.clear();
  d.Produced = 0;
  d.EndedFlag = false;
  std::lock_guard hold(d.Lock);
  d.Last.clear();
  d.HaveLast = false;
}

bool GtVideoCapture::IsOpen() const { return F->In != nullptr; }

void GtVideoCapture::Run() {
  Impl& d = *F;
  if (!d.In) return;
  {
    std::lock_guard hold(d.Lock);
    d.Paused = false;
  }
  d.Wake.notify_all();
  if (!d.Producer.joinable()) d.Producer = std::thread([this] { F->Produce(this); });
  d.StateValue = 2;
}

void GtVideoCapture::Pause() {
  Impl& d = *F;
  if (!d.In) return;
  {
    std::lock_guard hold(d.Lock);
    d.Paused = true;
  }
  if (!d.Producer.joinable()) d.Producer = std::thread([this] { F->Produce(this); });
  d.StateValue = 1;
}

void GtVideoCapture::Stop() {
  F->StopProducer();
  F->StateValue = 0;
}

int GtVideoCapture::State() const { return F->StateValue; }
int GtVideoCapture::Width() const { return F->W; }
int GtVideoCapture::Height() const { return F->H; }
std::string GtVideoCapture::Subtype() const { return F->Subtype; }
int64_t GtVideoCapture::AverageTimePerFrame() const { return F->TimePerFrame; }
const std::vector<GtCaptureFormat>& GtVideoCapture::Formats() const { return F->Formats; }
int64_t GtVideoCapture::FramesProduced() const { return F->Produced; }
bool GtVideoCapture::Ended() const { return F->EndedFlag; }

bool GtVideoCapture::LastFrame(std::vector<uint8_t>& Bgr, int& Width, int& Height, int64_t& Time) const {
  std::lock_guard hold(F->Lock);
  if (!F->HaveLast) return false;
  Bgr = F->Last;
  Width = F->LastW;
  Height = F->LastH;
  Time = F->LastTime;
  return true;
}
