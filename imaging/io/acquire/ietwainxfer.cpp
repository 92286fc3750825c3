// TWAIN transfers. Everything the source reports about a strip (offsets,
// row length, byte counts) is checked against the strip's block and the
// picture before a byte is copied.
#include "imaging/io/acquire/ietwainxfer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/base/ieglobals.h"
#include "imaging/core/base/iestreams.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/color/iebitrows.h"
#include "imaging/core/render/iedib.h"
#include "imaging/core/render/iedibconvert.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"

namespace {

// A strip held back while the page size is unknown. Bytes is a copy because the transfer block is
// reused for the next strip; Head keeps the offsets and row length that CopyBuffer needs later.
struct TStoredStrip {
  TW_IMAGEMEMXFER Head;
  std::vector<uint8_t> Bytes;
};

// Frac counts 65536ths, so Whole 300 and Frac 32768 give 300.5.
double Fix(TW_FIX32 F) { return F.Whole + F.Frac / 65536.0; }

// Bits per pixel of the picture in memory, not of the source's data: a 48-bit scan that becomes
// ie24RGB counts as 24. The default covers ie24RGB, so a new format in IETW_PixelFormatFor needs
// its own case here.
int64_t PixelBits(TIEPixelFormat Format) {
  switch (Format) {
    case ie1g: return 1;
    case ie8g: return 8;
    case ie16g: return 16;
    case ieRGB48: return 48;
    default: return 24;
  }
}

// What one strip kept for later costs besides its bytes (its header and the
// vector's own record), so that strips of no bytes add up too.
constexpr int64_t kStripOverhead = int64_t(sizeof(TStoredStrip));

// BITSPERSAMPLE and SAMPLESPERPIXEL of the picture the transfer yields.
void SampleParams(const TW_IMAGEINFO& Info, bool Native, TIOParamsVals& P) {
  const int bpp = Info.BitsPerPixel;
  if (bpp >= 1 && bpp <= 8) {
    P.BITSPERSAMPLE = bpp;
    P.SAMPLESPERPIXEL = 1;
    if (bpp == 8 && !Native) P.SAMPLESPERPIXEL = 3;
  } else if (bpp == 16) {
    // Non-native 16-bit grey keeps the high byte alone and repeats it in three channels: 8 bits, 3
    // samples.
    P.BITSPERSAMPLE = Native ? 16 : 8;
    P.SAMPLESPERPIXEL = Native ? 1 : 3;
  } else if (bpp == 24 || bpp == 48) {
    P.BITSPERSAMPLE = bpp == 48 && Native ? 16 : 8;
    P.SAMPLESPERPIXEL = 3;
  }
}

void InfoParams(const TW_IMAGEINFO& Info, bool Native, TIOParamsVals& P) {
  SampleParams(Info, Native, P);
  P.SetDpiX(Integer(Round(Fix(Info.XResolution))));
  P.SetDpiY(Integer(Round(Fix(Info.YResolution))));
  P.WIDTH = P.ORIGINALWIDTH = Info.ImageWidth;
  P.HEIGHT = P.ORIGINALHEIGHT = Info.ImageLength;
  P.FreeColorMap();
}

// The transfer file: created exclusively in the temporary folder (never a
// name someone else made or a link), removed whatever the transfer gives.
struct TTransferFile {
  WideString Name;
  bool Make() {
    try {
      WideString folder = IETempFolder.empty() ? GetTempDir() : IETempFolder;
      const int fd = CreateTempFile(IncludeTrailingPathDelimiter(folder), u"ietwain", u".bmp", Name);
      close(fd);
    } catch (...) {
      Name.clear();
      return false;
    }
    // The length is that of the native form, which can have more bytes than the name has
    // characters. FileXfer copies it into a fixed field and would cut a longer one, which would
    // then name another file.
    if (NativeFileName(Name).size() > 254) {
      Remove();
      return false;
    }
    return true;
  }
  void Remove() {
    if (!Name.empty()) DeleteFile(Name);
    Name.clear();
  }
  ~TTransferFile() { Remove(); }
};

}  // namespace

TIEPixelFormat IETW_PixelFormatFor(const TW_IMAGEINFO& Info, bool Native) {
  if (Info.BitsPerPixel == 1) return ie1g;
  if (!Native) return ie24RGB;
  switch (Info.BitsPerPixel) {
    case 8: return ie8g;
    case 16: return ie16g;
    case 48: return ieRGB48;
    default: return ie24RGB;
  }
}

bool IETW_XferReadyImageInfo(TIETWainContext& C, TIEBitmap* Bitmap, bool Multi) {
  const AnsiString name = Multi ? "IETW_XferReadyMulti.ImageInfo" : "IETW_XferReady.ImageInfo";
  IETW_WriteLog(name);
  try {
    // Reset on each call: a true result together with C.Deferred means the size is still unknown
    // and Bitmap was left alone. MemoryXfer therefore takes its own copy of the flag before it
    // calls here again.
    C.Deferred = false;
    if (!IETW_CallSource(C, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &C.ImageInfo)) {
      IETW_AbortAllPendingXfers(C);
      IETW_WriteLog(name + " : not available!");
      return false;
    }
    const TW_IMAGEINFO& info = C.ImageInfo;
    // CopyBuffer handles only interleaved, uncompressed black-and-white, grey or RGB rows, so
    // other layouts fall back to the native DIB. File transfers (mode 2) keep their mode because a
    // file reader does the decoding. The change stays in C for later pages.
    if (C.TransferMode != 2 && (info.PixelType > TWPT_RGB || info.Planar != 0 || info.Compression != TWCP_NONE))
      C.TransferMode = 0;
    // This runs before the size tests, so a negative size lands in Params as it is; the second
    // call after a deferred memory transfer overwrites it. Multi-page runs fill the page
    // callback's record instead.
    if (!Multi && C.Params) InfoParams(info, C.NativePixelFormat, *C.Params);
    // A negative size means that the source does not know it yet. Success is reported without
    // sizing Bitmap, and in a memory transfer the strips wait until the end of the page.
    if (info.ImageWidth < 0 || info.ImageLength < 0) {
      C.Deferred = true;
      IETW_WriteLog("  " + name + " : end");
      return true;
    }
    if (info.ImageWidth == 0 || info.ImageLength == 0) {
      IETW_AbortAllPendingXfers(C);
      return false;
    }
    const TIEPixelFormat pf = IETW_PixelFormatFor(info, C.NativePixelFormat);
    // The size is the source's word: a picture over the acquisition limits
    // is refused before anything is allocated for it, as the other devices' are.
    if (!IEPictureFits(IEReadLimits.Acquire, info.ImageWidth, info.ImageLength, PixelBits(pf))) {
      IETW_WriteLog("  " + name + " : " + IETakeReadFailure());
      IENoteReadFailure("the source declares " + std::to_string(info.ImageWidth) + " x " +
                        std::to_string(info.ImageLength) + " pixels of " + std::to_string(PixelBits(pf)) +
                        " bits, over the acquisition limits");
      IETW_AbortAllPendingXfers(C);
      return false;
    }
    if (Bitmap && (Bitmap->Width() != info.ImageWidth || Bitmap->Height() != info.ImageLength ||
                   Bitmap->PixelFormat() != pf)) {
      if (!Bitmap->Allocate(info.ImageWidth, info.ImageLength, pf)) {
        IETW_AbortAllPendingXfers(C);
        return false;
      }
    }
    IETW_WriteLog("  " + name + " : end");
    return true;
  } catch (...) {
    IETW_WriteLog("  " + name + " : exception!");
    IETW_AbortAllPendingXfers(C);
    return false;
  }
}

void CopyBuffer(TIETWainContext& C, TIEBitmap* Bitmap, const TW_IMAGEINFO& Info, const TW_IMAGEMEMXFER& S,
                const uint8_t* Data, size_t Size, int64_t YBase) {
  IETW_WriteLog("CopyBuffer compression=" + std::to_string(S.Compression) + " BytesPerRow=" +
                std::to_string(S.BytesPerRow) + " Columns=" + std::to_string(S.Columns) + " Rows=" +
                std::to_string(S.Rows) + " XOffset=" + std::to_string(S.XOffset) + " YOffset=" +
                std::to_string(S.YOffset) + " BytesWritten=" + std::to_string(S.BytesWritten));
  const int bpp = Info.BitsPerPixel;
  // A zero row length would divide by zero below. The format test ties the bytes written per pixel
  // to the scanline's real layout: 24-bit writes into an ie8g picture would run past the row.
  if (!Bitmap || !Data || S.BytesPerRow == 0 || Bitmap->PixelFormat() != IETW_PixelFormatFor(Info, C.NativePixelFormat))
    return;
  if (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 48) return;
  // Bytes the strip really holds: BytesWritten, within the block.
  size_t avail = Size;
  if (S.BytesWritten != TWON_DONTCARE32) avail = std::min<size_t>(avail, S.BytesWritten);
  // Whole rows only: with 1000 bytes, 300 per row and Rows 5, three rows are copied and the last
  // 100 bytes are ignored. A Rows of TWON_DONTCARE32 is cut to what the bytes hold.
  const int64_t rows = std::min<int64_t>(S.Rows, int64_t(avail / S.BytesPerRow));
  const int64_t width = Bitmap->Width(), height = Bitmap->Height();
  const int64_t x0 = S.XOffset;
  // Offsets are widened to 64 bits, so an XOffset left at TWON_DONTCARE32 is a huge positive
  // number and stops here instead of turning into -1.
  if (x0 >= width) return;
  // Columns within the picture and within one source row.
  int64_t cols = std::min<int64_t>(S.Columns, width - x0);
  const int64_t rowBits = int64_t(S.BytesPerRow) * 8;
  // A row of 300 bytes at 24 bits holds 2400 / 24 = 100 pixels, so a claimed 120 columns become
  // 100.
  cols = std::min<int64_t>(cols, rowBits / bpp);
  if (cols <= 0) return;
  for (int64_t r = 0; r < rows; ++r) {
    // With YBase 3300 and YOffset 3428, row 0 of the strip goes to picture row 128. Rows outside
    // the picture are skipped one at a time, because a strip that starts above it may still reach
    // into it.
    const int64_t y = int64_t(S.YOffset) - YBase + r;
    if (y < 0 || y >= height) continue;
    const uint8_t* s = Data + size_t(r) * S.BytesPerRow;
    auto* d = static_cast<uint8_t*>(Bitmap->GetScanline(Integer(y)));
    switch (bpp) {
      case 1:
        IECopyBits(d, s, Integer(x0), Integer(S.BytesPerRow), Integer(cols), 0);
        break;
      case 8:
        if (C.NativePixelFormat)
          memcpy(d + x0, s, size_t(cols));
        else
          for (int64_t x = 0; x < cols; ++x) d[3 * (x0 + x)] = d[3 * (x0 + x) + 1] = d[3 * (x0 + x) + 2] = s[x];
        break;
      case 16:
        // Samples are little-endian: 0xABCD arrives as CD AB, so without native formats s[2 * x +
        // 1] picks the high byte, AB.
        if (C.NativePixelFormat)
          memcpy(d + 2 * x0, s, size_t(cols) * 2);
        else
          for (int64_t x = 0; x < cols; ++x)
            d[3 * (x0 + x)] = d[3 * (x0 + x) + 1] = d[3 * (x0 + x) + 2] = s[2 * x + 1];
        break;
      case 24:
        IECopySwapRedBlue(d + 3 * x0, s, Integer(cols));
        break;
      case 48:
        if (C.NativePixelFormat)
          memcpy(d + 6 * x0, s, size_t(cols) * 6);
        else
          for (int64_t x = 0; x < cols; ++x) {
            // The high bytes are taken and the channels reversed: red 0x1234, green 0x5678, blue
            // 0x9ABC arrive as 34 12 78 56 BC 9A and become 9A 56 12.
            uint8_t* p = d + 3 * (x0 + x);
            p[0] = s[6 * x + 5];
            p[1] = s[6 * x + 3];
            p[2] = s[6 * x + 1];
          }
        break;
      default:
        break;
    }
  }
  IETW_WriteLog("CopyBuffer : Ok");
}

namespace {

// Native transfer: a packed DIB.
void NativeXfer(TIETWainContext& C, TIEBitmap* Bitmap, const AnsiString& P) {
  IETW_WriteLog(P + "Native transfer mode");
  TW_HANDLE dib = nullptr;
  IETW_CallSource(C, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
  // The switch reads the code of the last call, so no other call to the source may come between.
  // In the states set below, 7 means a transfer that still has to be ended and 6 means that none
  // took place.
  switch (C.LastReturnCode) {
    case TWRC_XFERDONE: {
      IETW_WriteLog(P + "TWRC_XFERDONE");
      const bool ok = dib && IEDIBToBitmap(dib, Bitmap, nullptr, false) != 0;
      // The handle belongs to the application once the transfer is done, so it is freed whether or
      // not the conversion worked.
      if (dib) GlobalFree(dib);
      C.State = 7;
      C.Acquired = ok;
      break;
    }
    case TWRC_FAILURE:
      IETW_WriteLog(P + "TWRC_FAILURE");
      C.State = 6;
      if (C.HideUI) C.CloseAfterTransfer = true;
      break;
    case TWRC_CANCEL:
      IETW_WriteLog(P + "TWRC_CANCEL");
      C.StopLoop = true;
      C.State = 7;
      if (C.HideUI) C.CloseAfterTransfer = true;
      break;
    default:
      C.State = 6;
      break;
  }
}

// File transfer: the picture is read by its content, whatever the name says.
void FileXfer(TIETWainContext& C, TIEBitmap* Bitmap, const AnsiString& P) {
  IETW_WriteLog(P + "File transfer mode");
  TW_SETUPFILEXFER f{};
  IETW_CallSource(C, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &f);
  TTransferFile file;
  if (!file.Make()) {
    C.State = 6;
    if (C.HideUI) C.CloseAfterTransfer = true;
    return;
  }
  const std::string native = NativeFileName(file.Name);
  memset(f.FileName, 0, sizeof f.FileName);
  memcpy(f.FileName, native.data(), std::min<size_t>(native.size(), sizeof f.FileName - 1));
  if (f.Format != TWFF_TIFF && f.Format != TWFF_BMP && f.Format != TWFF_JFIF && f.Format != TWFF_PNG) f.Format = TWFF_BMP;
  f.VRefNum = 0;
  IETW_CallSource(C, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &f);
  IETW_CallSource(C, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
  switch (C.LastReturnCode) {
    case TWRC_XFERDONE: {
      IETW_WriteLog(P + "TWRC_XFERDONE");
      auto io = TZiduzUvIO::CreateForBitmap(Bitmap);
      const TIEFileType ft = IEFindFileFormat(file.Name, false);
      bool ok = false;
      if (ft != ieftUnknown) {
        io->LoadFromFileFormat(file.Name, ft);
        ok = !io->Aborting() && !Bitmap->IsEmpty();
      }
      io.reset();
      file.Remove();
      C.State = 7;
      // Only a picture that loaded counts as acquired.
      C.Acquired = ok;
      break;
    }
    case TWRC_FAILURE:
      IETW_WriteLog(P + "TWRC_FAILURE");
      C.State = 6;
      if (C.HideUI) C.CloseAfterTransfer = true;
      break;
    case TWRC_CANCEL:
      IETW_WriteLog(P + "TWRC_CANCEL");
      C.StopLoop = true;
      C.State = 7;
      if (C.HideUI) C.CloseAfterTransfer = true;
      break;
    default:
      C.State = 6;
      break;
  }
}

// Memory transfer in strips. Multi: offsets relative to the page's first
// strip, no abort test between strips, a failure sets the abort flag.
void MemoryXfer(TIETWainContext& C, TIEBitmap*& Bitmap, const AnsiString& P, bool Multi) {
  IETW_WriteLog(P + "buffered transfer mode");
  std::vector<TStoredStrip> stored;
  // Copied now because IETW_XferReadyImageInfo resets C.Deferred when it is called again at the
  // end of the page.
  const bool deferred = C.Deferred;
  if (C.Progress) C.Progress->per1 = IEProgressStep(C.ImageInfo.ImageLength);
  TW_SETUPMEMXFER setup{};
  if (!IETW_CallSource(C, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) || setup.Preferred == 0) {
    // Without a buffer size from the source there is no safe block to give
    // it: the picture comes as a DIB instead.
    IETW_WriteLog(P + "DAT_SETUPMEMXFER FAILED!");
    // A DIB carries its own dimensions, so the size is no longer open.
    if (deferred) C.Deferred = false;
    NativeXfer(C, Bitmap, P);
    return;
  }
  IETW_WriteLog(P + "DAT_SETUPMEMXFER Ok");
  const bool handles = !C.Settings || C.Settings->TransferBuffersAsHandles;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, setup.Preferred);
  if (!block) {
    C.State = 6;
    return;
  }
  const size_t blockSize = GlobalSize(block);
  bool haveBase = false;
  int64_t yBase = 0;
  // Strips of a page whose size is not known yet are kept until its end; a
  // source that never ends the page is stopped at the acquisition limit
  // instead of taking all memory.
  int64_t kept = 0;
  for (;;) {
    TW_IMAGEMEMXFER x{};
    x.Compression = TWON_DONTCARE16;
    // Each round starts from don't-care values, so a field the source leaves alone is recognised
    // and not mistaken for the previous strip's.
    x.BytesPerRow = x.Columns = x.Rows = x.XOffset = x.YOffset = x.BytesWritten = TWON_DONTCARE32;
    x.Memory.Length = setup.Preferred;
    x.Memory.Flags = TWMF_APPOWNS | (handles ? TWMF_HANDLE : TWMF_POINTER);
    x.Memory.TheMem = handles ? block : GlobalLock(block);
    IETW_CallSource(C, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    if (!handles) GlobalUnlock(block);
    const int16_t rc = C.LastReturnCode;
    IETW_WriteLog(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE ? P + "DAT_IMAGEMEMXFER Ok"
                                                             : P + "DAT_IMAGEMEMXFER FAILED! (image terminated?)");
    if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
      IETW_WriteLog(rc == TWRC_SUCCESS ? P + "TWRC_SUCCESS begin" : P + "TWRC_XFERDONE begin");
      if (Multi && !haveBase) {
        haveBase = true;
        // A source may number rows through the whole run. If page two begins at YOffset 3300, that
        // becomes row 0.
        yBase = x.YOffset;
      }
      const auto* mem = static_cast<const uint8_t*>(GlobalLock(block));
      if (deferred) {
        const size_t n = x.BytesWritten == TWON_DONTCARE32 ? 0 : std::min<size_t>(x.BytesWritten, blockSize);
        kept += int64_t(n) + kStripOverhead;
        if (kept > IEReadLimits.Acquire.MaxBytes) {
          GlobalUnlock(block);
          const AnsiString why = "the source sent more than " + std::to_string(IEReadLimits.Acquire.MaxBytes) +
                                 " bytes for a picture of unknown size";
          IETW_WriteLog(P + why);
          IENoteReadFailure(why);
          std::vector<TStoredStrip>().swap(stored);
          C.Acquired = false;
          C.State = 7;  // mid-page: the transfer is ended, then what is pending
          IETW_AbortAllPendingXfers(C);
          if (C.HideUI) C.CloseAfterTransfer = true;
          if (Multi && C.Progress) C.Progress->Abort();
          break;
        }
        stored.push_back({x, std::vector<uint8_t>(mem, mem + n)});
      } else {
        CopyBuffer(C, Bitmap, C.ImageInfo, x, mem, blockSize, yBase);
      }
      GlobalUnlock(block);
      if (rc == TWRC_XFERDONE) {
        if (!IETW_GetStringCap(C, CAP_CAPTION) && C.Params) C.Params->FILENAME.clear();
        C.State = 7;
        C.Acquired = true;
        // Asking for the image information a second time sizes the picture. If the size is still
        // negative, C.Deferred comes back true and the page does not count as acquired.
        if (deferred) {
          // The size is known now; the strips go into the picture in order.
          if (IETW_XferReadyImageInfo(C, Bitmap, Multi) && !C.Deferred)
            for (const TStoredStrip& s : stored) CopyBuffer(C, Bitmap, C.ImageInfo, s.Head, s.Bytes.data(), s.Bytes.size(), yBase);
          else
            C.Acquired = false;
          IETW_EndXfer(C);
        }
        break;
      }
      IETW_WriteLog(P + "TWRC_SUCCESS or TWRC_XFERDONE end");
    } else if (rc == TWRC_FAILURE) {
      IETW_WriteLog(P + "TWRC_FAILURE");
      C.State = 6;
      if (C.HideUI) C.CloseAfterTransfer = true;
      if (Multi && C.Progress) C.Progress->Abort();
      break;
    } else if (rc == TWRC_CANCEL) {
      IETW_WriteLog(P + "TWRC_CANCEL");
      C.StopLoop = true;
      C.State = 7;
      if (C.HideUI) C.CloseAfterTransfer = true;
      break;
    }
    if (C.Progress) {
      // Don't-care values are excluded because their sum would pass as a row count far beyond the
      // picture.
      if (C.Progress->fOnProgress && x.YOffset != TWON_DONTCARE32 && x.Rows != TWON_DONTCARE32)
        C.Progress->fOnProgress(C.Progress->Sender,
                                IEProgressPercent(int64_t(x.YOffset) + int64_t(x.Rows), C.Progress->per1));
      // State 7 marks the half-sent page as still open, so the IETW_AbortAllPendingXfers call in
      // IETW_XferReady ends it. Acquired is not set.
      if (!Multi && C.Progress->Aborted()) {
        C.State = 7;
        if (C.HideUI) C.CloseAfterTransfer = true;
        break;
      }
    }
  }
  GlobalFree(block);
}

// Must follow IETW_XferReadyImageInfo, which may have switched the mode to 0.
void TransferPage(TIETWainContext& C, TIEBitmap*& Bitmap, const AnsiString& P, bool Multi) {
  switch (C.TransferMode) {
    case 0: NativeXfer(C, Bitmap, P); break;
    case 1: MemoryXfer(C, Bitmap, P, Multi); break;
    default: FileXfer(C, Bitmap, P); break;
  }
}

}  // namespace

void IETW_XferReady(TIETWainContext& C) {
  IETW_WriteLog("IETW_XferReady");
  if (!IETW_XferReadyImageInfo(C, C.Bitmap, false)) {
    C.CloseAfterTransfer = true;
    IETW_WriteLog("IETW_XferReady : ABORTED, image info not available!");
    return;
  }
  TransferPage(C, C.Bitmap, "  IETW_XferReady : ", false);
  C.StopLoop = true;
  IETW_AbortAllPendingXfers(C);
  IETW_WriteLog("  IETW_XferReady : end");
}

void IETW_XferReadyMulti(TIETWainContext& C) {
  IETW_WriteLog("IETW_XferReadyMulti");
  for (;;) {
    IETW_WriteLog("  IETW_XferReadyMulti : getting another image");
    // Also how a failed memory transfer ends the run: MemoryXfer sets the abort flag and it is
    // noticed here before another page is requested.
    if (C.Progress && C.Progress->Aborted()) {
      IETW_WriteLog("IETW_XferReadyMulti, ending : Aborting = true!");
      C.State = 5;
      IETW_AbortAllPendingXfers(C);
      return;
    }
    // The page belongs to this loop. The callback gets a plain pointer that is valid until
    // page.reset(), so a picture to be kept has to be copied there.
    auto page = std::make_unique<TIEBitmap>();
    TIEBitmap* pageBitmap = page.get();
    if (!IETW_XferReadyImageInfo(C, pageBitmap, true)) {
      IETW_WriteLog("IETW_XferReadyMulti, ending : ABORTED, image info not available!");
      C.State = 5;
      C.CloseAfterTransfer = true;
      return;
    }
    const TW_IMAGEINFO first = C.ImageInfo;
    // Cleared before the transfer because failure paths leave it alone; otherwise a page that
    // failed could pass for acquired.
    C.Acquired = false;
    TransferPage(C, pageBitmap, "  IETW_XferReadyMulti : ", true);
    const bool got = C.Acquired;
    C.Acquired = false;
    if (got) {
      if (pageBitmap->PixelFormat() == ie1g && C.InvertBlackWhite) IEInvertBitmapBits(pageBitmap);
      TIOParamsVals* params = nullptr;
      if (C.PageCallback) C.PageCallback(C.PageData, pageBitmap, params);
      if (params) {
        // If the size was unknown at first, the values read again at the end of the page are used.
        const TW_IMAGEINFO& info = C.Deferred || first.ImageLength < 0 ? C.ImageInfo : first;
        InfoParams(info, C.NativePixelFormat, *params);
        params->FILENAME.clear();
      }
    }
    page.reset();
    IETW_EndXfer(C);
    // State 6 after ending a transfer means that another image is waiting; a different state ends
    // the run.
    if (C.State != 6) {
      C.StopLoop = true;
      IETW_AbortAllPendingXfers(C);
      IETW_WriteLog("  IETW_XferReadyMulti : end");
      return;
    }
  }
}
