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
  X(sws_freeContext) X(avdevice_register_all) X(avdevice_list_input_sources) X(avdevice_free_list_devices)       \
  X(av_seek_frame) X(avcodec_flush_buffers)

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
// V4L2 codes and FFmpeg pixel formats under the names capture formats use:
// a four-character code stands for itself when it is one of those names;
// the packed RGB layouts take the names of their depth, and V4L2's YUYV
// (the layout cameras call YUY2) is YUY2.
constexpr TSubtype kSubtypes[] = {
    {v4l2_fourcc('Y', 'U', 'Y', 'V'), "yuyv422", "YUY2"}, {v4l2_fourcc('Y', 'U', 'Y', '2'), nullptr, "YUY2"},
    {v4l2_fourcc('U', 'Y', 'V', 'Y'), "uyvy422", "UYVY"}, {v4l2_fourcc('Y', 'V', 'Y', 'U'), "yvyu422", "YVYU"},
    {v4l2_fourcc('Y', 'U', '1', '2'), "yuv420p", "IYUV"}, {v4l2_fourcc('I', 'Y', 'U', 'V'), nullptr, "IYUV"},
    {v4l2_fourcc('I', '4', '2', '0'), nullptr, "IYUV"},   {v4l2_fourcc('Y', 'V', '1', '2'), nullptr, "YV12"},
    {v4l2_fourcc('Y', 'V', 'U', '9'), "yuv410p", "YVU9"}, {v4l2_fourcc('Y', '4', '1', 'P'), nullptr, "Y41P"},
    {v4l2_fourcc('Y', '4', '1', '1'), "uyyvyy411", "Y411"}, {v4l2_fourcc('Y', '2', '1', '1'), nullptr, "Y211"},
    {v4l2_fourcc('C', 'L', 'P', 'L'), nullptr, "CLPL"},   {v4l2_fourcc('C', 'L', 'J', 'R'), nullptr, "CLJR"},
    {v4l2_fourcc('I', 'F', '0', '9'), nullptr, "IF09"},   {v4l2_fourcc('C', 'P', 'L', 'A'), nullptr, "CPLA"},
    {v4l2_fourcc('M', 'J', 'P', 'G'), "yuvj422p", "MJPG"}, {v4l2_fourcc('J', 'P', 'E', 'G'), nullptr, "MJPG"},
    {v4l2_fourcc('T', 'V', 'M', 'J'), nullptr, "TVMJ"},   {v4l2_fourcc('W', 'A', 'K', 'E'), nullptr, "WAKE"},
    {v4l2_fourcc('C', 'F', 'C', 'C'), nullptr, "CFCC"},   {v4l2_fourcc('I', 'J', 'P', 'G'), nullptr, "IJPG"},
    {v4l2_fourcc('P', 'l', 'u', 'm'), nullptr, "Plum"},   {v4l2_fourcc('D', 'V', 'C', 'S'), nullptr, "DVCS"},
    {v4l2_fourcc('D', 'V', 'S', 'D'), nullptr, "DVSD"},   {v4l2_fourcc('d', 'v', 's', 'd'), nullptr, "DVSD"},
    {v4l2_fourcc('M', 'D', 'V', 'F'), nullptr, "MDVF"},   {v4l2_fourcc('A', 'Y', 'U', 'V'), nullptr, "AYUV"},
    {v4l2_fourcc('A', 'I', '4', '4'), nullptr, "AI44"},   {v4l2_fourcc('I', 'A', '4', '4'), nullptr, "IA44"},
    {v4l2_fourcc('R', 'G', 'B', 'P'), "rgb565le", "RGB565"}, {v4l2_fourcc('R', 'G', 'B', 'O'), "rgb555le", "RGB555"},
    {v4l2_fourcc('A', 'R', '1', '5'), nullptr, "ARGB1555"}, {v4l2_fourcc('A', 'R', '1', '2'), nullptr, "ARGB4444"},
    {v4l2_fourcc('B', 'G', 'R', '3'), "bgr24", "RGB24"},  {v4l2_fourcc('R', 'G', 'B', '3'), "rgb24", "RGB24"},
    {v4l2_fourcc('B', 'G', 'R', '4'), "bgr0", "RGB32"},   {v4l2_fourcc('X', 'R', '2', '4'), nullptr, "RGB32"},
    {v4l2_fourcc('R', 'G', 'B', '4'), "rgb0", "RGB32"},   {v4l2_fourcc('A', 'R', '2', '4'), "bgra", "ARGB32"},
    {v4l2_fourcc('R', 'G', 'B', '1'), "rgb8", "RGB8"},    {v4l2_fourcc('G', 'R', 'E', 'Y'), "gray", "RGB8"},
    {0, "pal8", "RGB8"}, {0, "rgba", "ARGB32"}, {0, "argb", "ARGB32"}, {0, "monob", "RGB1"},
    {0, "monow", "RGB1"}, {0, "rgb4_byte", "RGB4"}, {0, "bgr4_byte", "RGB4"}, {0, "bgr565le", "RGB565"},
    {0, "bgr555le", "RGB555"}, {0, "0rgb", "RGB32"}, {0, "bgr8", "RGB8"},
};

// The analogue standards by their V4L2 bits, in the order the names are listed.
struct TStandard {
  uint64_t Bits;
  const char* Name;
};
constexpr TStandard kStandards[] = {
    {V4L2_STD_NTSC_M, "NTSC_M"},   {V4L2_STD_NTSC_M_JP, "NTSC_M_J"}, {V4L2_STD_NTSC_443, "NTSC_433"},
    {V4L2_STD_PAL_B | V4L2_STD_PAL_B1, "PAL_B"}, {V4L2_STD_PAL_D | V4L2_STD_PAL_D1, "PAL_D"},
    {V4L2_STD_PAL_H, "PAL_H"},     {V4L2_STD_PAL_I, "PAL_I"},        {V4L2_STD_PAL_M, "PAL_M"},
    {V4L2_STD_PAL_N, "PAL_N"},     {V4L2_STD_PAL_60, "PAL_60"},      {V4L2_STD_SECAM_B, "SECAM_B"},
    {V4L2_STD_SECAM_D, "SECAM_D"}, {V4L2_STD_SECAM_G, "SECAM_G"},    {V4L2_STD_SECAM_H, "SECAM_H"},
    {V4L2_STD_SECAM_K, "SECAM_K"}, {V4L2_STD_SECAM_K1, "SECAM_K1"},  {V4L2_STD_SECAM_L, "SECAM_L"},
    {V4L2_STD_SECAM_LC, "SECAM_L1"}, {V4L2_STD_PAL_Nc, "PAL_N_COMBO"},
};

// Bits per pixel of the uncompressed layouts, for a format's bit rate.
int LayoutBits(const std::string& Name) {
  static const std::pair<const char*, int> Bits[] = {
      {"YUY2", 16}, {"UYVY", 16}, {"YVYU", 16}, {"IYUV", 12}, {"YV12", 12}, {"YVU9", 9}, {"Y41P", 12},
      {"Y411", 12}, {"Y211", 8},  {"CLPL", 12}, {"CLJR", 8},  {"IF09", 9},  {"AYUV", 32}, {"AI44", 8},
      {"IA44", 8},  {"RGB1", 1},  {"RGB4", 4},  {"RGB8", 8},  {"RGB565", 16}, {"RGB555", 16}, {"RGB24", 24},
      {"RGB32", 32}, {"ARGB1555", 16}, {"ARGB4444", 16}, {"ARGB32", 32}};
  for (const auto& [N, B] : Bits)
    if (Name == N) return B;
  return 0;  // compressed: the rate is not known before the data
}

// The highest frame rate a V4L2 size offers, in frames per second (0
// unknown).
double V4L2MaxRate(int Fd, uint32_t Format, uint32_t Width, uint32_t Height) {
  double best = 0;
  for (uint32_t k = 0; k < 64; ++k) {
    v4l2_frmivalenum v{};
    v.index = k;
    v.pixel_format = Format;
    v.width = Width;
    v.height = Height;
    if (::ioctl(Fd, VIDIOC_ENUM_FRAMEINTERVALS, &v) < 0) break;
    const v4l2_fract f = v.type == V4L2_FRMIVAL_TYPE_DISCRETE ? v.discrete : v.stepwise.min;
    if (f.numerator > 0) best = std::max(best, double(f.denominator) / f.numerator);
    if (v.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
  }
  return best;
}

// The V4L2 formats of a device node: one entry per discrete size, or one
// with the range and steps of a stepwise or continuous one.
std::vector<GtCaptureFormat> V4L2Formats(const std::string& Node) {
  std::vector<GtCaptureFormat> out;
  const int fd = ::open(Node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  // The analogue standards of the current input (none on a digital camera).
  std::string standards;
  v4l2_std_id std = 0;
  if (::ioctl(fd, VIDIOC_G_STD, &std) == 0) standards = GtCaptureStandardNames(std);
  for (uint32_t i = 0; i < 256; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (::ioctl(fd, VIDIOC_ENUM_FMT, &d) < 0) break;
    const std::string name = GtCaptureSubtypeName(d.pixelformat);
    const int bits = LayoutBits(name);
    for (uint32_t k = 0; k < 256; ++k) {
      v4l2_frmsizeenum s{};
      s.index = k;
      s.pixel_format = d.pixelformat;
      if (::ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &s) < 0) break;
      GtCaptureFormat f;
      f.Subtype = name;
      f.Standards = standards;
      if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        f.Width = f.MinWidth = f.MaxWidth = int(s.discrete.width);
        f.Height = f.MinHeight = f.MaxHeight = int(s.discrete.height);
      } else {
        f.MinWidth = int(s.stepwise.min_width);
        f.MinHeight = int(s.stepwise.min_height);
        f.Width = f.MaxWidth = int(s.stepwise.max_width);
        f.Height = f.MaxHeight = int(s.stepwise.max_height);
        f.StepX = int(s.stepwise.step_width);
        f.StepY = int(s.stepwise.step_height);
      }
      const double rate = V4L2MaxRate(fd, d.pixelformat, uint32_t(f.MaxWidth), uint32_t(f.MaxHeight));
      if (bits > 0 && rate > 0) f.BitsPerSecond = int64_t(double(f.MaxWidth) * f.MaxHeight * bits * rate);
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

std::string GtCaptureStandardNames(uint64_t V4L2Standards) {
  std::string out;
  for (const TStandard& s : kStandards)
    if (V4L2Standards & s.Bits) out += std::string(out.empty() ? "" : " ") + s.Name;
  return out;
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
  bool RealTime = false;  // frames are handed out at their time (all but a device, which paces itself)
  bool File = false;      // a file: it has a length and can be sought
  int64_t Length = 0;     // 100-nanosecond units, files only
  // The pace: the frame of time ClockBase was due at ClockOrigin; set
  // again whenever production (re)starts, so that a pause or a seek does not
  // make the producer hurry to catch up.
  std::chrono::steady_clock::time_point ClockOrigin;
  int64_t ClockBase = 0;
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
  // The time between the last two frames decoded one after the other: a
  // seek starts the count again, as the frame after it follows no other.
  int64_t Step = 0;
  bool StepBase = false;

  bool OpenRecording(const std::string& Path, AVRational Rate, std::string& Error);
  void FinishRecording();
  void Record(const AVFrame* Frame);
  void Produce(GtVideoCapture* Owner);
  int64_t TimeOf(const AVFrame* Frame);
  void Keep(const AVFrame* Frame, bool Paced);
  void StopProducer();
  void StartProducer(GtVideoCapture* Owner);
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

// The frame's time from the start in 100-nanosecond units.
int64_t GtVideoCapture::Impl::TimeOf(const AVFrame* Frame) {
  const int64_t pts = Frame->best_effort_timestamp != AV_NOPTS_VALUE ? Frame->best_effort_timestamp : Frame->pts;
  if (pts == AV_NOPTS_VALUE) return 0;
  if (StartPts == AV_NOPTS_VALUE) StartPts = pts;
  return L->av_rescale_q(pts - StartPts, In->streams[Stream]->time_base, AVRational{1, int(kUnitsPerSecond)});
}

void GtVideoCapture::Impl::Keep(const AVFrame* Frame, bool Paced) {
  if (Frame->width != W || Frame->height != H) return;  // a size change mid-stream is not followed
  Scaler = L->sws_getCachedContext(Scaler, W, H, AVPixelFormat(Frame->format), W, H, AV_PIX_FMT_BGR24, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  if (!Scaler) return;
  std::vector<uint8_t> rows(size_t(W) * 3 * size_t(H));
  uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
  int stride[4] = {W * 3, 0, 0, 0};
  L->sws_scale(Scaler, Frame->data, Frame->linesize, 0, H, dst, stride);
  const int64_t time = TimeOf(Frame);
  if (Paced && RealTime) {
    // Played at the input's own pace, not as fast as it decodes. A pause
    // while the frame waits for its time holds it until the run goes on,
    // and then it is due at once: a paused capture shows no further frame.
    std::unique_lock hold(Lock);
    for (;;) {
      Wake.wait_until(hold, ClockOrigin + std::chrono::microseconds((time - ClockBase) / 10),
                      [&] { return StopFlag || Paused; });
      if (StopFlag || !Paused) break;  // stopped, or its time came
      Wake.wait(hold, [&] { return StopFlag || !Paused; });
      if (StopFlag) break;
      ClockOrigin = std::chrono::steady_clock::now();
      ClockBase = time;
    }
  }
  if (Paced) Record(Frame);  // frames passed over while seeking are not the recording's
  {
    std::lock_guard hold(Lock);
    Last.swap(rows);
    LastW = W;
    LastH = H;
    if (StepBase && time > LastTime) Step = time - LastTime;
    StepBase = true;
    LastTime = time;
    HaveLast = true;
  }
  if (Paced) ++Produced;
}

void GtVideoCapture::Impl::Produce(GtVideoCapture* Owner) {
  AVPacket* pkt = L->av_packet_alloc();
  AVFrame* frame = L->av_frame_alloc();
  bool wasPaused = true;
  while (pkt && frame) {
    {
      std::unique_lock hold(Lock);
      Wake.wait(hold, [&] { return StopFlag || !Paused; });
      if (StopFlag) break;
      if (wasPaused) {
        // Running (again): the next frame is due now.
        ClockOrigin = std::chrono::steady_clock::now();
        ClockBase = HaveLast ? LastTime : 0;
        wasPaused = false;
      }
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
        Keep(frame, true);
        if (Owner->OnFrame) Owner->OnFrame();
        std::lock_guard hold(Lock);
        if (Paused) wasPaused = true;
      }
    }
    L->av_packet_unref(pkt);
  }
  L->av_frame_free(&frame);
  L->av_packet_free(&pkt);
}

void GtVideoCapture::Impl::StartProducer(GtVideoCapture* Owner) {
  if (!Producer.joinable()) Producer = std::thread([this, Owner] { Produce(Owner); });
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
    d.File = true;
  }
  // A device delivers at its own pace; FFmpeg's sources, which stand for
  // one, and files would otherwise come as fast as they decode.
  d.RealTime = node.empty();
  if (!d.File && !format) {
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
  // The rate the input states; a rate FFmpeg only guessed from the first
  // timestamps is no statement (the caller measures then).
  const AVRational stated = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : AVRational{0, 0};
  d.TimePerFrame = stated.num > 0 ? int64_t(stated.den) * kUnitsPerSecond / stated.num : 0;
  if (d.File) {
    if (s->start_time != AV_NOPTS_VALUE) d.StartPts = s->start_time;
    if (d.In->duration > 0)
      d.Length = L.av_rescale_q(d.In->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, int(kUnitsPerSecond)});
    else if (s->duration > 0)
      d.Length = L.av_rescale_q(s->duration, s->time_base, AVRational{1, int(kUnitsPerSecond)});
  }
  // For a bit rate and a recording, a rate FFmpeg guessed will do.
  const AVRational guessed = stated.num > 0                                          ? stated
                             : s->r_frame_rate.num > 0 && s->r_frame_rate.den > 0 ? s->r_frame_rate
                                                                                  : AVRational{25, 1};
  if (node.empty()) {
    GtCaptureFormat f;
    f.Subtype = d.Subtype;
    f.Width = f.MinWidth = f.MaxWidth = d.W;
    f.Height = f.MinHeight = f.MaxHeight = d.H;
    f.BitsPerSecond = s->codecpar->bit_rate;
    const int bits = LayoutBits(d.Subtype);
    if (f.BitsPerSecond <= 0 && bits > 0)
      f.BitsPerSecond = int64_t(double(d.W) * d.H * bits * guessed.num / guessed.den);
    d.Formats = {f};
  } else {
    d.Formats = V4L2Formats(node);
  }
  if (!RecordFile.empty() && !d.OpenRecording(RecordFile, guessed, Error)) {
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
  d.File = false;
  d.Length = 0;
  d.W = d.H = 0;
  d.Subtype.clear();
  d.TimePerFrame = 0;
  d.Formats.clear();
  d.Produced = 0;
  d.EndedFlag = false;
  std::lock_guard hold(d.Lock);
  d.Last.clear();
  d.HaveLast = false;
  d.Step = 0;
  d.StepBase = false;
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
  d.StartProducer(this);
  d.StateValue = 2;
}

void GtVideoCapture::Pause() {
  Impl& d = *F;
  if (!d.In) return;
  {
    std::lock_guard hold(d.Lock);
    d.Paused = true;
  }
  d.Wake.notify_all();
  d.StartProducer(this);
  d.StateValue = 1;
}

void GtVideoCapture::Stop() {
  F->StopProducer();
  F->StateValue = 0;
}

int GtVideoCapture::State() const { return F->StateValue; }
bool GtVideoCapture::Seekable() const { return F->In && F->File; }
int64_t GtVideoCapture::Duration() const { return F->In && F->File ? F->Length : 0; }

bool GtVideoCapture::Seek(int64_t Time) {
  Impl& d = *F;
  if (!d.In || !d.File) return false;
  const int state = d.StateValue;
  d.StopProducer();
  AVStream* s = d.In->streams[d.Stream];
  const int64_t start = d.StartPts != AV_NOPTS_VALUE ? d.StartPts : 0;
  const int64_t target =
      start + d.L->av_rescale_q(std::max<int64_t>(Time, 0), AVRational{1, int(kUnitsPerSecond)}, s->time_base);
  bool ok = d.L->av_seek_frame(d.In, d.Stream, target, AVSEEK_FLAG_BACKWARD) >= 0;
  if (ok) {
    // From the key frame before it, decoded up to the first frame at or
    // after the time (the frame ffmpeg's own seek gives); the last frame
    // of a file when the time lies beyond it.
    d.L->avcodec_flush_buffers(d.Dec);
    d.EndedFlag = false;
    {
      std::lock_guard hold(d.Lock);
      d.StepBase = false;
    }
    AVPacket* pkt = d.L->av_packet_alloc();
    AVFrame* frame = d.L->av_frame_alloc();
    bool found = false;
    auto take = [&] {
      while (!found && d.L->avcodec_receive_frame(d.Dec, frame) == 0) {
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts == AV_NOPTS_VALUE || pts >= target) found = true;
        d.Keep(frame, false);
      }
    };
    while (pkt && frame && !found) {
      if (d.L->av_read_frame(d.In, pkt) < 0) {
        d.L->avcodec_send_packet(d.Dec, nullptr);  // the frames the decoder still holds
        take();
        break;
      }
      if (pkt->stream_index == d.Stream && d.L->avcodec_send_packet(d.Dec, pkt) >= 0) take();
      d.L->av_packet_unref(pkt);
    }
    // A drained decoder takes no more packets: it starts afresh for what follows.
    if (!found) d.L->avcodec_flush_buffers(d.Dec);
    d.L->av_frame_free(&frame);
    d.L->av_packet_free(&pkt);
  }
  if (state == 2) Run();
  if (state == 1) Pause();
  return ok;
}
int GtVideoCapture::Width() const { return F->W; }
int GtVideoCapture::Height() const { return F->H; }
std::string GtVideoCapture::Subtype() const { return F->Subtype; }
int64_t GtVideoCapture::AverageTimePerFrame() const { return F->TimePerFrame; }
const std::vector<GtCaptureFormat>& GtVideoCapture::Formats() const { return F->Formats; }
int64_t GtVideoCapture::FramesProduced() const { return F->Produced; }
int64_t GtVideoCapture::LastFrameStep() const {
  std::lock_guard hold(F->Lock);
  return F->Step;
}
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
