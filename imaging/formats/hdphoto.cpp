// HD Photo reader and writer over the platform codec (platform/devices).
#include "imaging/formats/hdphoto.h"

#include <cstring>

#include "imaging/io/ieexif.h"
#include "imaging/io/ielimits.h"
#include "platform/base/sysutils.h"

namespace {

// 0..65535 to 0..255, rounded.
inline Byte Word8(uint16_t V) { return Byte((uint32_t(V) * 255 + 32767) / 65535); }

// Process colour of ink values (255 = full ink) without a colour profile.
inline Byte InkToColour(Byte Ink, Byte Black) { return Byte((255 - Ink) * (255 - Black) / 255); }

// One decoded row (in the frame's format) into one bitmap row.
void ConvertRow(THDPhotoPixelFormat Src, TIEPixelFormat Dst, const uint8_t* In, uint8_t* Out, int32_t Width) {
  // Src and Dst must be a pair that IEHDPhotoReadFormat allows. Where Dst is the matching native
  // format the samples keep their depth; otherwise the row becomes 24-bit with blue first. Out
  // must hold a full row of Dst.
  switch (Src) {
    case hdpfBlackWhite:  // only to ie1g
      // Eight pixels share a byte and a partial last byte counts whole: a width of 10 copies 2
      // bytes.
      std::memcpy(Out, In, size_t((Width + 7) / 8));
      return;
    case hdpf8bppGray:
      if (Dst == ie8g) {
        std::memcpy(Out, In, size_t(Width));
      } else {
        for (int32_t x = 0; x < Width; ++x) Out[3 * x] = Out[3 * x + 1] = Out[3 * x + 2] = In[x];
      }
      return;
    case hdpf16bppGray: {
      // The row is read as native 16-bit words, so In has to be aligned for uint16_t.
      const uint16_t* w = reinterpret_cast<const uint16_t*>(In);
      if (Dst == ie16g) {
        std::memcpy(Out, In, size_t(Width) * 2);
      } else {
        // Word8 rounds to the nearest step: 32768 becomes 128, and 65535 becomes 255.
        for (int32_t x = 0; x < Width; ++x) Out[3 * x] = Out[3 * x + 1] = Out[3 * x + 2] = Word8(w[x]);
      }
      return;
    }
    case hdpf48bppRGB: {
      const uint16_t* w = reinterpret_cast<const uint16_t*>(In);
      if (Dst == ieRGB48) {
        std::memcpy(Out, In, size_t(Width) * 6);
      } else {
        for (int32_t x = 0; x < Width; ++x) {
          // The frame has red first and the 24-bit bitmap blue first, so the outer two samples
          // change places. The native copy above keeps the frame's order.
          Out[3 * x] = Word8(w[3 * x + 2]);
          Out[3 * x + 1] = Word8(w[3 * x + 1]);
          Out[3 * x + 2] = Word8(w[3 * x]);
        }
      }
      return;
    }
    case hdpf32bppCMYK:
      if (Dst == ieCMYK) {
        // The bitmap keeps inks inverted (255 = no ink).
        for (int32_t i = 0; i < Width * 4; ++i) Out[i] = Byte(~In[i]);
      } else {
        for (int32_t x = 0; x < Width; ++x) {
          const uint8_t* p = In + 4 * x;
          // Blue comes from yellow ink, green from magenta and red from cyan, each darkened by
          // black. An ink of 51 with black 51 gives 204 * 204 / 255 = 163; full black gives 0
          // whatever the other inks are.
          Out[3 * x] = InkToColour(p[2], p[3]);
          Out[3 * x + 1] = InkToColour(p[1], p[3]);
          Out[3 * x + 2] = InkToColour(p[0], p[3]);
        }
      }
      return;
    case hdpf32bppBGRA:  // the alpha goes to the alpha channel (ReadFrame)
      // Takes the first three bytes of each four-byte pixel, which are already in the bitmap's
      // order.
      for (int32_t x = 0; x < Width; ++x) std::memcpy(Out + 3 * x, In + 4 * x, 3);
      return;
    default:  // 24-bit BGR, and everything the platform delivers as such
      std::memcpy(Out, In, size_t(Width) * 3);
      return;
  }
}

// The whole stream from its position, within the reader's limits.
bool ReadRest(TStream* Stream, std::vector<uint8_t>& Data) {
  // Every path below puts the stream back at its starting position, whether or not the read
  // succeeds. ReadFrame relies on the stream for the EXIF data later.
  const int64_t left = IEStreamBytesLeft(Stream);
  const int64_t start = Stream->Position();
  if (left >= 0) {
    // The size is tested before the buffer is made, so an oversized stream costs no memory. Eight
    // bytes or fewer are refused as well.
    if (left <= 8 || left > IEReadLimits.HDPhoto.MaxBytes) return false;
    Data.resize(size_t(left));
    const bool ok = Stream->Read(Data.data(), left) == left;
    Stream->SetPosition(start);
    return ok;
  }
  // A stream that cannot tell its size: read to its end, within the limit.
  constexpr int64_t kChunk = 1 << 16;
  for (;;) {
    const size_t at = Data.size();
    if (int64_t(at) >= IEReadLimits.HDPhoto.MaxBytes) {
      Stream->SetPosition(start);
      return false;
    }
    Data.resize(at + kChunk);
    const int64_t got = Stream->Read(Data.data() + at, kChunk);
    // Trims the buffer to what arrived; a negative read result counts as nothing.
    Data.resize(at + size_t(got > 0 ? got : 0));
    // A read shorter than the chunk is taken as the end of the stream.
    if (got < kChunk) break;
  }
  Stream->SetPosition(start);
  return Data.size() > 8;
}

}  // namespace

// Pairs the bitmap format to allocate with the row layout to expect. Native keeps the depth and
// channels of the frame where the bitmap has a format for them; otherwise the picture becomes
// ie24RGB. A new pair here needs a matching branch in ConvertRow.
TIEHDPhotoReadFormat IEHDPhotoReadFormat(THDPhotoPixelFormat Frame, bool Native) {
  switch (Frame) {
    // The palette of an indexed source is not carried over.
    case hdpf1bppIndexed: return Native ? TIEHDPhotoReadFormat{ie8p, hdpf8bppIndexed} : TIEHDPhotoReadFormat{ie24RGB, hdpf24bppBGR};
    // Bilevel stays at one bit even when Native is false, because ConvertRow has no wider form for
    // it.
    case hdpfBlackWhite: return {ie1g, hdpfBlackWhite};
    case hdpf8bppGray: return {Native ? ie8g : ie24RGB, hdpf8bppGray};
    case hdpf16bppGray: return {Native ? ie16g : ie24RGB, hdpf16bppGray};
    case hdpf48bppRGB: return {Native ? ieRGB48 : ie24RGB, hdpf48bppRGB};
    case hdpf32bppCMYK: return {Native ? ieCMYK : ie24RGB, hdpf32bppCMYK};
    // The colour part is 24-bit in both modes; ReadFrame stores the alpha separately.
    case hdpf32bppBGRA: return {ie24RGB, hdpf32bppBGRA};
    default: return {ie24RGB, hdpf24bppBGR};
  }
}

// On false, Format is left as it was, so the caller must not use it. WriteFrame turns that result
// into an exception.
bool IEHDPhotoWriteFormat(TIEPixelFormat Bitmap, THDPhotoPixelFormat& Format) {
  switch (Bitmap) {
    case ie1g: Format = hdpfBlackWhite; return true;
    case ie8g: Format = hdpf8bppGray; return true;
    case ie16g: Format = hdpf16bppGray; return true;
    case ie24RGB: Format = hdpf24bppBGR; return true;
    case ieRGB48: Format = hdpf48bppRGB; return true;
    case ieCMYK: Format = hdpf32bppCMYK; return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------

bool TIEWICReader::Open(TStream* Stream, Integer FileType) {
  // Dropping the old decoder first means that after a failed Open, ReadFrame aborts instead of
  // showing the previous file.
  FDecoder.reset();
  if (FileType != IEHDPhotoFileType || Stream == nullptr || !HDPhotoCodecAvailable()) return false;
  std::vector<uint8_t> data;
  // The stream is kept, not copied: ReadFrame returns to FStart for the EXIF data, so the stream
  // must outlive the reader's use.
  FStream = Stream;
  FStart = Stream->Position();
  if (!ReadRest(Stream, data)) return false;
  auto dec = std::make_unique<THDPhotoDecoder>();
  if (!dec->Open(std::move(data))) {
    IENoteReadFailure("the HD Photo data is cut short or damaged");
    return false;
  }
  FDecoder = std::move(dec);
  return true;
}

// With a null Bitmap nothing is decoded and only Params is filled; with null Params only the
// pixels are delivered. A failure aborts Progress and returns before Params is touched.
void TIEWICReader::ReadFrame(Integer Index, TIEBitmap* Bitmap, TIOParamsVals* Params, TIEProgressRec& Progress) {
  if (!FDecoder || Index < 0 || !FDecoder->SelectFrame(uint32_t(Index))) {
    Progress.Abort();
    return;
  }
  THDPhotoDecoder& d = *FDecoder;
  // A thumbnail is used only when it is asked for and present; otherwise the full frame is read.
  const bool thumb = Params && Params->GETTHUMBNAIL && d.HasThumbnail();
  const int32_t w = thumb ? d.ThumbnailWidth() : d.Width();
  const int32_t h = thumb ? d.ThumbnailHeight() : d.Height();
  // Without Params the native pixel format is assumed.
  const TIEHDPhotoReadFormat fmt = IEHDPhotoReadFormat(d.PixelFormat(), Params == nullptr || Params->ISNATIVEPIXELFORMAT);
  if (Bitmap) {
    // The platform never reports an indexed frame; were it to, its rows
    // would not be in the layout decoded here.
    if (fmt.Source == hdpf8bppIndexed || d.PixelFormat() == hdpf8bppIndexed) {
      Progress.Abort();
      return;
    }
    const TIEReadLimit& limit = IEReadLimits.HDPhoto;
    // The order matters: both limit checks come before Allocate, so an oversized picture is turned
    // away before memory is taken for it.
    if (!IEPictureFits(limit, w, h, d.DecodeBitsPerPixel()) ||
        !IEPictureFitsBitmap(limit, *Bitmap, w, h, IEPixelFormatBitCount(fmt.Bitmap)) ||
        !Bitmap->Allocate(w, h, fmt.Bitmap)) {
      Progress.Abort();
      return;
    }
    // A layout without a name of its own is handled as 24-bit BGR, in line with the default case
    // of IEHDPhotoReadFormat.
    const THDPhotoPixelFormat src = d.PixelFormat() == hdpfOther ? hdpf24bppBGR : d.PixelFormat();
    // A frame with alpha keeps it in the bitmap's alpha channel.
    TIEBitmap* alpha = src == hdpf32bppBGRA ? Bitmap->GetAlphaChannel() : nullptr;
    int32_t rows = 0;
    // The decoder hands over rows one by one with their index. Rows outside the picture are
    // ignored and not counted, so they can neither write past the bitmap nor make up for missing
    // ones.
    const bool ok = d.Decode(thumb, [&](int32_t Row, const uint8_t* Data) {
      if (Row < 0 || Row >= h) return;
      ConvertRow(src, fmt.Bitmap, Data, static_cast<uint8_t*>(Bitmap->GetScanline(Row)), w);
      if (alpha) {
        Byte* a = static_cast<Byte*>(alpha->GetScanline(Row));
        // Alpha is the fourth byte of each BGRA pixel, the one ConvertRow skips.
        for (int32_t x = 0; x < w; ++x) a[x] = Data[4 * x + 3];
      }
      ++rows;
    });
    if (alpha) alpha->SetFull(false);
    // Success from the decoder is not enough: a picture with fewer rows than its height is treated
    // as damaged.
    if (!ok || rows != h) {
      IENoteReadFailure("the HD Photo data is cut short or damaged");
      Progress.Abort();
      return;
    }
  }
  if (Params) {
    // The EXIF loader starts from the beginning of the container, so the stream is moved there and
    // afterwards returned to where it was.
    const int64_t pos = FStream->Position();
    FStream->SetPosition(FStart);
    IELoadEXIFFromTIFFStream(FStream, *Params);
    FStream->SetPosition(pos);
    const TIEPixelFormat pf = Bitmap ? Bitmap->PixelFormat() : fmt.Bitmap;
    // Bits per pixel divided by channels gives the sample depth: ieRGB48 has 48 / 3 = 16.
    Params->BITSPERSAMPLE = IEPixelFormatBitCount(pf) / IEPixelFormatChannelCount(pf);
    Params->SAMPLESPERPIXEL = IEPixelFormatChannelCount(pf);
    // The original size is that of the full frame even when a thumbnail was read; WIDTH and HEIGHT
    // below describe what was delivered.
    Params->ORIGINALWIDTH = d.Width();
    Params->ORIGINALHEIGHT = d.Height();
    Params->WIDTH = Bitmap ? Bitmap->Width() : w;
    Params->HEIGHT = Bitmap ? Bitmap->Height() : h;
    // Trunc, as the frame's resolution is a fraction; a file's nonsense
    // (negative, beyond an Integer) gives 0, which the loads replace by the
    // default.
    auto dpi = [](double R) { return R >= 0 && R < 2147483647.0 ? Integer(R) : 0; };
    // A resolution of 72.9 is stored as 72. A NaN fails the comparison in the helper and so gives
    // 0 too.
    Params->SetDpiX(dpi(d.ResolutionX()));
    Params->SetDpiY(dpi(d.ResolutionY()));
  }
}

// ---------------------------------------------------------------------------

std::vector<THDPhotoOption> IEHDPhotoPropertyBag(const TIEWICEncoderOptions& O) {
  using T = THDPhotoOption;
  std::vector<THDPhotoOption> bag;
  // A negative quality means unset, and the option is then left out of the bag. The detour through
  // float rounds the value to the precision of the option's type.
  if (O.ImageQuality >= 0) bag.push_back({"ImageQuality", T::Float, double(float(O.ImageQuality))});
  if (O.CompressionQuality >= 0) bag.push_back({"CompressionQuality", T::Float, double(float(O.CompressionQuality))});
  bag.push_back({"Lossless", T::Boolean, O.Lossless ? 1.0 : 0.0});
  // Quality, Overlap and Subsampling are passed only together with the switch that turns them on.
  if (O.UseCodecOptions) {
    bag.push_back({"UseCodecOptions", T::Boolean, 1.0});
    bag.push_back({"Quality", T::UInt8, double(O.Quality)});
    bag.push_back({"Overlap", T::UInt8, double(O.Overlap)});
    bag.push_back({"Subsampling", T::UInt8, double(O.Subsampling)});
  }
  bag.push_back({"HorizontalTileSlices", T::UInt16, double(O.HorizontalTileSlices)});
  bag.push_back({"VerticalTileSlices", T::UInt16, double(O.VerticalTileSlices)});
  bag.push_back({"FrequencyOrder", T::Boolean, O.FrequencyOrder ? 1.0 : 0.0});
  bag.push_back({"TiffCompressionMethod", T::UInt8, double(O.TiffCompressionMethod)});
  return bag;
}

// FStream is cleared first, so after a refused Open WriteFrame returns false instead of writing to
// an earlier stream.
bool TIEWICWriter::Open(TStream* Stream, Integer FileType) {
  FStream = nullptr;
  if (FileType != IEHDPhotoFileType || Stream == nullptr || !HDPhotoCodecAvailable()) return false;
  FStream = Stream;
  return true;
}

bool TIEWICWriter::WriteFrame(TIEBitmap* Bitmap, TIOParamsVals* Params) {
  if (!FStream || !Bitmap || Bitmap->IsEmpty()) return false;
  THDPhotoPixelFormat format;
  if (!IEHDPhotoWriteFormat(Bitmap->PixelFormat(), format))
    throw Exception("HD Photo cannot store this pixel format");
  // These values stay in FOptions, so a later call with null Params uses them again.
  if (Params) {
    FOptions.ResolutionX = Params->DPIX;
    FOptions.ResolutionY = Params->DPIY;
    FOptions.ImageQuality = Params->HDP_IMAGEQUALITY;
    FOptions.Lossless = Params->HDP_LOSSLESS;
  }
  // Quantizing one-bit samples can only flip them, in blocks: a bilevel
  // picture is always coded without loss.
  TIEWICEncoderOptions options = FOptions;
  // Changes only the local copy, so a bilevel frame does not make later frames lossless.
  if (format == hdpfBlackWhite) options.Lossless = true;
  // A resolution of zero or less is replaced by the default for that axis.
  const double rx = FOptions.ResolutionX > 0 ? FOptions.ResolutionX : IEDefaultDpiX;
  const double ry = FOptions.ResolutionY > 0 ? FOptions.ResolutionY : IEDefaultDpiY;
  const int32_t w = Bitmap->Width();
  const bool cmyk = format == hdpf32bppCMYK;
  // Only CMYK needs a buffer; other formats hand the bitmap's own rows to the encoder.
  std::vector<uint8_t> row(cmyk ? size_t(w) * 4 : 0);
  std::vector<uint8_t> out;
  const bool ok = HDPhotoEncode(w, Bitmap->Height(), format, rx, ry, IEHDPhotoPropertyBag(options),
                                [&](int32_t Y) -> const uint8_t* {
                                  const uint8_t* src = static_cast<const uint8_t*>(Bitmap->GetScanline(Y));
                                  if (!cmyk) return src;
                                  // Back to ink values (255 = full ink).
                                  for (size_t i = 0; i < row.size(); ++i) row[i] = Byte(~src[i]);
                                  return row.data();
                                },
                                out);
  if (!ok) return false;
  // A short write counts as failure.
  return FStream->Write(out.data(), int64_t(out.size())) == int64_t(out.size());
}

// ---------------------------------------------------------------------------

void IEReadHDPhoto(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress, bool) {
  // No exception leaves this routine: whatever is thrown while opening or decoding ends as an
  // aborted Progress.
  try {
    Progress.Report(0);
    // The preview flag is not used: the frame is always decoded.
    TIEWICReader reader;
    if (!reader.Open(Stream, IEHDPhotoFileType)) {
      Progress.Abort();
      return;
    }
    reader.ReadFrame(Params.IMAGEINDEX, Bitmap, &Params, Progress);
    Progress.Report(100);
  } catch (...) {
    Progress.Abort();
  }
}

void IEWriteHDPhoto(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  Progress.Report(0);
  // The container is made in memory and reaches the stream whole.
  TMemoryStream made;
  TIEWICWriter writer;
  // The writer works on the memory stream, so Stream is not touched before the container is
  // complete.
  if (Stream == nullptr || !writer.Open(&made, IEHDPhotoFileType)) {
    Progress.Abort();
    return;
  }
  bool written = false;
  try {
    written = writer.WriteFrame(Bitmap, &Params);
    if (written && Params.EXIF_HASEXIF) {
      // A picture whose EXIF data cannot be stored is still a whole picture:
      // the frame stays as written then.
      made.SetPosition(0);
      // The memory stream is both source and target, hence the rewind before the call.
      IEInjectEXIFTags(&made, &made, WideString(), WideString(), 0, Params);
    }
  } catch (const Exception&) {
    throw;  // a pixel format the writer refuses
  } catch (...) {
    written = false;
  }
  // The container is copied to a vector that HDPhotoTerminateTexts can work on. The test below
  // runs left to right, so Stream receives bytes only if the frame was written and the texts were
  // dealt with.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(made.Memory()),
                             static_cast<const uint8_t*>(made.Memory()) + made.Size());
  // Short texts of the injected tags would stop other readers.
  if (!written || !HDPhotoTerminateTexts(bytes) ||
      Stream->Write(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size())) {
    Progress.Abort();
    return;
  }
  Progress.Report(100);
}

// Returns 0 for every failure, including a missing codec or a file that cannot be opened, so 0
// does not tell the cases apart. Opening the reader loads the whole file into memory, under the
// same size limit as a normal read.
Integer IECountHDPhotoFrames(const WideString& FileName) {
  if (!HDPhotoCodecAvailable()) return 0;
  try {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    TIEWICReader reader;
    return reader.Open(&file, IEHDPhotoFileType) ? reader.FrameCount() : 0;
  } catch (...) {
    return 0;
  }
}

void IEHDPhotoReadRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                          bool Preview) {
  IEReadHDPhoto(Stream, Bitmap, Params, Progress, Preview);
}
void IEHDPhotoWriteRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  IEWriteHDPhoto(Stream, Bitmap, Params, Progress);
}
