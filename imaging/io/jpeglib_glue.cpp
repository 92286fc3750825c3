// libjpeg glue: error manager, stream managers and guarded calls.
#include "imaging/io/jpeglib_glue.h"

#include <type_traits>

#include <jerror.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// libjpeg hands back the public part of each record; the extension is
// reached by a cast, which needs the public part first in a plain layout.
static_assert(std::is_standard_layout_v<TIEJpegErrorMgr>);
static_assert(std::is_standard_layout_v<TIEJpegSourceMgr>);
static_assert(std::is_standard_layout_v<TIEJpegDestMgr>);
static_assert(std::is_standard_layout_v<TIEJpegScanLimit>);

namespace {

// The classic message table ends here; later codes are the newer library's own.
constexpr Integer kLastClassicCode = 123;

// The code and text are copied into the record before the jump, because the caller behind the
// guarded call reads them after this frame is gone. Jump must have been set by a guarded call that
// is still running.
void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err);
  err->ErrorCode = err->pub.msg_code;
  IEJpegFormatMessage(cinfo, err->pub.msg_code, err->ErrorText, sizeof err->ErrorText);
  // "Too few scanlines" is what finishing after an early stop reports; the
  // caller that stopped early decides whether it matters.
  if (err->Aborting && err->pub.msg_code != JERR_TOO_LITTLE_DATA) err->Aborting->store(true);
  // libjpeg requires this routine never to return.
  longjmp(err->Jump, 1);
}

// Level -1 is libjpeg's level for warnings; trace messages come with 0 or more and are dropped.
// Warnings are counted in WarningCount, so the library's own num_warnings is not advanced here.
void EmitMessage(j_common_ptr cinfo, int msg_level) {
  auto* err = reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err);
  if (msg_level == -1) {
    ++err->WarningCount;
    err->LastWarningCode = err->pub.msg_code;
    if (err->pub.msg_code == JWRN_HIT_MARKER) err->DataRanShort = true;
  }
}

// The library's default prints to stderr; the empty body keeps it silent.
void OutputMessage(j_common_ptr) {}

// libjpeg calls this when it starts on a new image. ErrorCode, ErrorText and LastWarningCode are
// left alone, so they can still describe an earlier image.
void ResetErrorMgr(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err);
  err->WarningCount = 0;
  err->DataRanShort = false;
  err->pub.msg_code = 0;
}

// --- source ------------------------------------------------------------------

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<TIEJpegSourceMgr*>(cinfo->src)->StartOfFile = true; }

// Any positive count is accepted, so a partial read is not taken for the end. The result is always
// TRUE: FALSE would tell libjpeg to suspend, which the guarded calls do not handle. A raising Read
// is treated as the end of the data.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TIEJpegSourceMgr*>(cinfo->src);
  int64_t got = 0;
  try {
    got = src->Stream->Read(src->Buffer, sizeof src->Buffer);
  } catch (...) {
    got = 0;
  }
  if (got <= 0) {
    // StartOfFile is cleared after the first fill, so only a stream that yields nothing at all
    // aborts. One that stops later ends as a short picture with a warning.
    if (src->StartOfFile && src->Aborting) src->Aborting->store(true);
    // The decoder may ask again after the end. Each time it gets another marker, but the row and
    // the warning belong to the first time only.
    if (!src->RanDry) {
      src->RanDry = true;
      src->DryIMCURow = static_cast<Integer>(cinfo->input_iMCU_row);
      // The same warning the library's own sources give for a cut file, so
      // that a cut is always counted, also when it falls between two scans.
      WARNMS(cinfo, JWRN_JPEG_EOF);
    }
    // An EOI marker lets the decoder end cleanly on a short stream.
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    // Replaces the zero or negative result, so that bytes_in_buffer below counts the two marker
    // bytes.
    got = 2;
  }
  src->pub.next_input_byte = src->Buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  src->StartOfFile = false;
  return TRUE;
}

// Skips through the buffer, refilling as needed. With 100 bytes buffered and 70000 to skip, 69900
// remain after the first refill; if reads are full, a second refill leaves 4364, and the pointer
// moves that far into the buffer.
void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  auto* src = reinterpret_cast<TIEJpegSourceMgr*>(cinfo->src);
  size_t left = static_cast<size_t>(num_bytes);
  while (left > src->pub.bytes_in_buffer) {
    left -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
    // Past the end nothing is left to skip: the decoder must see the
    // supplied end-of-image marker, not skip it 2 bytes at a time.
    if (src->RanDry) return;
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}

// Nothing is given back: bytes read ahead stay in Buffer, so Stream may stand beyond the end of
// the image.
void TermSource(j_decompress_ptr) {}

// --- destination -----------------------------------------------------------------

void WriteOut(TIEJpegDestMgr* dest, size_t Count) {
  // Nothing is pending when TermDestination runs with an empty buffer.
  if (Count == 0) return;
  bool shortWrite = false;
  try {
    shortWrite = dest->Stream->Write(dest->Buffer, static_cast<int64_t>(Count)) != static_cast<int64_t>(Count);
  } catch (...) {
    shortWrite = true;
  }
  // A failed write is not raised as a libjpeg error. Compression runs on and IEJpegFinishCompress
  // can still return 0, so the caller has to look at the flag.
  if (shortWrite && dest->Aborting) dest->Aborting->store(true);
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TIEJpegDestMgr*>(cinfo->dest);
  dest->pub.next_output_byte = dest->Buffer;
  dest->pub.free_in_buffer = sizeof dest->Buffer;
}

// libjpeg calls this when the buffer is full, and its contract is to write the whole buffer
// whatever free_in_buffer says at that moment.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TIEJpegDestMgr*>(cinfo->dest);
  WriteOut(dest, sizeof dest->Buffer);
  dest->pub.next_output_byte = dest->Buffer;
  dest->pub.free_in_buffer = sizeof dest->Buffer;
  return TRUE;
}

// Writes the tail: with 65000 of 65536 bytes free, 536 go out. jpeg_finish_compress leads here, so
// a compression dropped before that loses its last partial block.
void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TIEJpegDestMgr*>(cinfo->dest);
  WriteOut(dest, sizeof dest->Buffer - dest->pub.free_in_buffer);
  dest->pub.next_output_byte = dest->Buffer;
  dest->pub.free_in_buffer = sizeof dest->Buffer;
}

void ScanProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* limit = reinterpret_cast<TIEJpegScanLimit*>(cinfo->progress);
  // With MaxScans 100, scan 100 still decodes and the first call during scan 101 ends the
  // decoding.
  if (d->input_scan_number > limit->MaxScans) {
    // This message takes no values, so only the code is set before calling error_exit directly.
    // ErrorExit then jumps to the guarded call in progress.
    cinfo->err->msg_code = JERR_NOTIMPL;
    cinfo->err->error_exit(cinfo);
  }
}

// --- guarded calls -------------------------------------------------------------------

TIEJpegErrorMgr* ErrOf(j_common_ptr cinfo) { return reinterpret_cast<TIEJpegErrorMgr*>(cinfo->err); }

}  // namespace

jpeg_error_mgr* IEJpegInitErrorMgr(TIEJpegErrorMgr* Err, std::atomic<bool>* Aborting) {
  // Must come first: it fills in every routine and the message table, and the lines below replace
  // four of the routines. Jump is not set here, so libjpeg may only be called through a guard.
  jpeg_std_error(&Err->pub);
  Err->pub.error_exit = ErrorExit;
  Err->pub.emit_message = EmitMessage;
  Err->pub.output_message = OutputMessage;
  Err->pub.reset_error_mgr = ResetErrorMgr;
  Err->Aborting = Aborting;
  Err->WarningCount = 0;
  Err->LastWarningCode = 0;
  Err->DataRanShort = false;
  Err->ErrorCode = 0;
  Err->ErrorText[0] = 0;
  return &Err->pub;
}

void IEJpegFormatMessage(j_common_ptr cinfo, Integer Code, char* Out, size_t OutSize) {
  if (OutSize == 0) return;
  size_t n = 0;
  auto put = [&](const char* s) {
    while (*s && n + 1 < OutSize) Out[n++] = *s++;
  };
  const jpeg_error_mgr* err = cinfo ? cinfo->err : nullptr;
  const char* fmt = nullptr;
  // The code must lie within both the classic range and the table the library really has. Without
  // a cinfo no table is reachable, and the text falls back to "Corrupted".
  if (Code >= 0 && Code <= kLastClassicCode && err && Code <= err->last_jpeg_message && err->jpeg_message_table)
    fmt = err->jpeg_message_table[Code];
  // Tested before the fallback, so these two codes come out empty even if the table has a text for
  // them.
  if (Code == 73 || Code == 74) {
    fmt = "";
  } else if (!fmt) {
    fmt = "Corrupted";
  }
  // The library keeps the values of its latest message only: they belong to
  // Code when it is that message, and are unknown ("?") otherwise.
  const bool ownValues = err && Code == err->msg_code;
  Integer next = 0;  // the next integer value to show
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      char one[2] = {*p, 0};
      put(one);
      continue;
    }
    if (p[1] == '%') {
      put("%");
      ++p;
      continue;
    }
    // A conversion: flags, width and precision (kept), a length (dropped:
    // every value is an int or the one string), then its letter.
    char spec[16] = "%";
    size_t k = 1;
    bool fits = true;
    // The test of *p is needed because strchr also finds the terminating zero. At most 13
    // characters are kept, leaving room in spec for the letter and the terminator; a longer
    // conversion shows "?".
    for (++p; *p && std::strchr("-+ #0123456789.", *p); ++p) {
      if (k + 2 < sizeof spec)
        spec[k++] = *p;
      else
        fits = false;
    }
    while (*p && std::strchr("lhLqjzt", *p)) ++p;
    // The text ended inside a conversion. Leaving the loop here keeps its ++p from stepping past
    // the terminator.
    if (!*p) {
      put("?");
      break;
    }
    const char letter = *p;
    // For "0x%02x" with the value 195, spec becomes "%02x" and the output "0xc3". A "%ld" becomes
    // "%d", which matches the int passed.
    spec[k++] = letter;
    spec[k] = 0;
    char value[96] = "?";
    if (!ownValues || !fits) {
      // Unknown: stays "?".
    } else if (letter == 's') {
      // The string may fill its whole array without a terminator.
      const size_t len = strnlen(err->msg_parm.s, JMSG_STR_PARM_MAX);
      // The string is copied without spec, so a width or precision given for it has no effect.
      const size_t keep = std::min(len, sizeof value - 1);
      std::memcpy(value, err->msg_parm.s, keep);
      value[keep] = 0;
    } else if (next < 8 && std::strchr("dic", letter)) {
      // msg_parm holds eight integers, so a ninth conversion stays "?". Only a conversion that is
      // really shown advances next.
      std::snprintf(value, sizeof value, spec, err->msg_parm.i[next++]);
    } else if (next < 8 && std::strchr("uxXo", letter)) {
      std::snprintf(value, sizeof value, spec, static_cast<unsigned>(err->msg_parm.i[next++]));
    }
    put(value);
  }
  Out[n] = 0;
}

std::string IEJpegMessageText(j_common_ptr cinfo, Integer Code) {
  char buf[256];
  IEJpegFormatMessage(cinfo, Code, buf, sizeof buf);
  return buf;
}

// setjmp gives 0 on the first pass and non-zero when ErrorExit jumps back. Err must be the record
// in cinfo->err. Jump is a single slot, so Fn must call libjpeg directly: a guarded call inside it
// would leave Jump pointing at a finished frame.
bool IEJpegGuard(TIEJpegErrorMgr* Err, void (*Fn)(void* Ctx), void* Ctx) {
  if (setjmp(Err->Jump)) return false;
  Fn(Ctx);
  return true;
}

void IEJpegInstallSource(j_decompress_ptr cinfo, TIEJpegSourceMgr* Src, TStream* Stream,
                         std::atomic<bool>* Aborting) {
  Src->pub.init_source = InitSource;
  Src->pub.fill_input_buffer = FillInputBuffer;
  Src->pub.skip_input_data = SkipInputData;
  Src->pub.resync_to_restart = jpeg_resync_to_restart;
  Src->pub.term_source = TermSource;
  Src->pub.next_input_byte = nullptr;
  // An empty buffer makes the first request for data call FillInputBuffer.
  Src->pub.bytes_in_buffer = 0;
  Src->Stream = Stream;
  Src->Aborting = Aborting;
  Src->StartOfFile = true;
  // Only installing clears RanDry; InitSource does not.
  Src->RanDry = false;
  Src->DryIMCURow = 0;
  cinfo->src = &Src->pub;
}

// Call it after IEJpegCreateDecompress, which clears the record. Limit is kept by address and must
// outlive the decoding.
void IEJpegLimitScans(j_decompress_ptr cinfo, TIEJpegScanLimit& Limit, Integer MaxScans) {
  Limit.pub.progress_monitor = ScanProgress;
  Limit.MaxScans = MaxScans;
  cinfo->progress = &Limit.pub;
}

// The buffer pointers are left to InitDestination, which libjpeg calls when compression starts.
void IEJpegInstallDest(j_compress_ptr cinfo, TIEJpegDestMgr* Dest, TStream* Stream, std::atomic<bool>* Aborting) {
  Dest->pub.init_destination = InitDestination;
  Dest->pub.empty_output_buffer = EmptyOutputBuffer;
  Dest->pub.term_destination = TermDestination;
  Dest->Stream = Stream;
  Dest->Aborting = Aborting;
  cinfo->dest = &Dest->pub;
}

bool IEJpegCreateDecompress(j_decompress_ptr cinfo, TIEJpegErrorMgr* Err) {
  // Set before creation, since creating the record can already report an error.
  cinfo->err = &Err->pub;
  if (setjmp(Err->Jump)) return false;
  jpeg_create_decompress(cinfo);
  return true;
}

bool IEJpegCreateCompress(j_compress_ptr cinfo, TIEJpegErrorMgr* Err) {
  cinfo->err = &Err->pub;
  if (setjmp(Err->Jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

Integer IEJpegReadHeader(j_decompress_ptr cinfo, bool RequireImage) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(cinfo))->Jump)) return -1;
  // With RequireImage a file that holds only tables is an error and gives -1.
  return jpeg_read_header(cinfo, RequireImage ? TRUE : FALSE);
}

bool IEJpegStartDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(cinfo))->Jump)) return false;
  // The result may be ignored: it is FALSE only for a suspended source, and FillInputBuffer never
  // suspends.
  jpeg_start_decompress(cinfo);
  return true;
}

bool IEJpegCalcOutputDimensions(j_decompress_ptr cinfo) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(cinfo))->Jump)) return false;
  jpeg_calc_output_dimensions(cinfo);
  return true;
}

// One call may deliver fewer rows than asked for, so callers loop. Count must not be negative, as
// it is cast to an unsigned type.
Integer IEJpegReadScanlines(j_decompress_ptr cinfo, JSAMPARRAY Rows, Integer Count) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(cinfo))->Jump)) return -1;
  return static_cast<Integer>(jpeg_read_scanlines(cinfo, Rows, static_cast<JDIMENSION>(Count)));
}

Integer IEJpegFinishDecompress(j_decompress_ptr cinfo) {
  TIEJpegErrorMgr* err = ErrOf(reinterpret_cast<j_common_ptr>(cinfo));
  // The -1 keeps an error whose code is 0 from looking like success.
  if (setjmp(err->Jump)) return err->ErrorCode != 0 ? err->ErrorCode : -1;
  jpeg_finish_decompress(cinfo);
  return 0;
}

bool IEJpegStartCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(cinfo))->Jump)) return false;
  // TRUE makes the library write all tables, so the stream is complete in itself.
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

// libjpeg accepts this only after IEJpegStartCompress and before the first row, with at most 65533
// bytes of data; otherwise the result is false.
bool IEJpegWriteMarker(j_compress_ptr cinfo, Integer Marker, const JOCTET* Data, unsigned Length) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(cinfo))->Jump)) return false;
  jpeg_write_marker(cinfo, Marker, Data, Length);
  return true;
}

// Rows beyond the image height are not taken, so the result can be below Count.
Integer IEJpegWriteScanlines(j_compress_ptr cinfo, JSAMPARRAY Rows, Integer Count) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(cinfo))->Jump)) return -1;
  return static_cast<Integer>(jpeg_write_scanlines(cinfo, Rows, static_cast<JDIMENSION>(Count)));
}

Integer IEJpegFinishCompress(j_compress_ptr cinfo) {
  TIEJpegErrorMgr* err = ErrOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (setjmp(err->Jump)) return err->ErrorCode != 0 ? err->ErrorCode : -1;
  jpeg_finish_compress(cinfo);
  return 0;
}

// Frees what the library allocated; the error, source and destination records stay the caller's.
void IEJpegDestroy(j_common_ptr cinfo) { jpeg_destroy(cinfo); }
