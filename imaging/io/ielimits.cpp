// Reader limits and data-availability checks.
#include "imaging/io/ielimits.h"

#include <algorithm>
#include <string>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/bitmap/iefilebuffer.h"
#include "platform/base/sysutils.h"

// Decides whether a picture may be decoded and records in words why not. The size checks all go
// through one overflow-guarded byte count, compared with a row of the shared limits table or, for
// file-backed bitmaps, with free disk space. The data checks compare the least coded bytes a
// picture needs with what the stream still holds. Refusals leave their reason in a per-thread slot
// and partial loads use a second one; taking a text empties its slot, so it must be taken on the
// thread that noted it.
TIEReadLimits IEReadLimits;

namespace ielimits {

// Bytes of a Width x Height picture of BitsPerPixel bits, or -1 for a size
// no picture can have. Each factor is below 2^32 for any size a file can
// declare; capping the pixel count first keeps the product below 2^63.
int64_t PictureBytes(int64_t Width, int64_t Height, int64_t BitsPerPixel) {
  if (Width <= 0 || Height <= 0 || BitsPerPixel <= 0) return -1;
  if (Width > INT32_MAX || Height > INT32_MAX || BitsPerPixel > 1024) return -1;
  const int64_t pixels = Width * Height;
  if (pixels > (int64_t(1) << 48)) return -1;
  // Whole groups of 8 pixels give exact bytes and only the remainder is rounded up: 10 x 3 at 1
  // bit is 30 pixels, 3 + (6 + 7) / 8 = 4 bytes. Rows are not padded to byte boundaries here.
  return (pixels / 8) * BitsPerPixel + ((pixels % 8) * BitsPerPixel + 7) / 8;
}

thread_local AnsiString tReadFailure;
thread_local AnsiString tIncompleteRead;

// Kept free in the temporary folder beside a picture stored there: the rest
// of the system and the saved result need room too.
constexpr int64_t kTemporaryReserve = int64_t(256) << 20;

}  // namespace ielimits

namespace ielimits {

bool Fits(const TIEReadLimit& Limit, int64_t Width, int64_t Height, int64_t BitsPerPixel) {
  const int64_t bytes = PictureBytes(Width, Height, BitsPerPixel);
  // The test for -1 must come first: it stops Width * Height from being evaluated for sizes that
  // could overflow.
  return bytes >= 0 && Width * Height <= Limit.MaxPixels && bytes <= Limit.MaxBytes;
}

AnsiString Size(int64_t Width, int64_t Height) { return std::to_string(Width) + " x " + std::to_string(Height); }

// The reason a size was refused: no picture at all, or which limit it passes.
void NoteRefusedSize(const TIEReadLimit& Limit, int64_t Width, int64_t Height, int64_t BitsPerPixel) {
  const int64_t bytes = PictureBytes(Width, Height, BitsPerPixel);
  // Callers come here only after a refusal, so once the first two cases are ruled out the byte
  // limit is the one passed.
  if (bytes < 0)
    IENoteReadFailure("declares " + Size(Width, Height) + ", which no picture can have");
  else if (Width * Height > Limit.MaxPixels)
    IENoteReadFailure("declares " + Size(Width, Height) + ", over the limit of " + std::to_string(Limit.MaxPixels) +
                      " pixels");
  else
    IENoteReadFailure("declares " + Size(Width, Height) + " (" + std::to_string(bytes) + " bytes), over the limit of " +
                      std::to_string(Limit.MaxBytes) + " bytes");
}

}  // namespace ielimits

bool IEPictureFits(const TIEReadLimit& Limit, int64_t Width, int64_t Height, int64_t BitsPerPixel) {
  if (ielimits::Fits(Limit, Width, Height, BitsPerPixel)) return true;
  ielimits::NoteRefusedSize(Limit, Width, Height, BitsPerPixel);
  return false;
}

bool IEPictureFitsBitmap(const TIEReadLimit& Limit, const TIEBitmap& Bitmap, int64_t Width, int64_t Height,
                         int64_t BitsPerPixel) {
  if (ielimits::Fits(Limit, Width, Height, BitsPerPixel)) return true;
  const int64_t bytes = ielimits::PictureBytes(Width, Height, BitsPerPixel);
  if (bytes >= 0 && Bitmap.StorageFor(bytes) == ieFile) {
    const int64_t free = IETemporaryFolderFreeBytes();
    // A 5 GiB picture needs 5.25 GiB free. With less free than the reserve the right side goes
    // negative and the picture is refused, as it is when the free space is unknown (negative).
    if (free >= 0 && bytes <= free - ielimits::kTemporaryReserve) return true;
  }
  ielimits::NoteRefusedSize(Limit, Width, Height, BitsPerPixel);
  return false;
}

int64_t IEStreamBytesLeft(TStream* Stream) {
  if (!Stream) return -1;
  try {
    const int64_t pos = Stream->Position();
    const int64_t size = Stream->Size();
    if (pos < 0 || size < 0) return -1;
    // A position past the end counts as 0 bytes left, because -1 would mean unknown and switch the
    // data checks off.
    return size > pos ? size - pos : 0;
  } catch (...) {
    return -1;
  }
}

bool IEDataCanExplain(int64_t MinCodedBytes, int64_t Available) {
  if (Available < 0 || MinCodedBytes <= Available) return true;
  IENoteReadFailure("its " + std::to_string(Available) + " bytes of data cannot hold the picture it declares (at least " +
                    std::to_string(MinCodedBytes) + " needed)");
  return false;
}

int64_t IEDeflateMinInput(int64_t Expanded) { return Expanded <= 0 ? 0 : Expanded / IEDeflateMaxRatio; }

int64_t IELZWMinInput(int64_t Expanded) { return Expanded <= 0 ? 0 : Expanded / IELZWMaxRatio; }

int64_t IERunLengthMinInput(int64_t Expanded, int64_t MaxRun, int64_t RunBytes) {
  if (Expanded <= 0 || MaxRun <= 0) return 0;
  // Dividing first rounds down to whole runs, so the estimate stays low: 1000 bytes in runs of 128
  // at 2 bytes each give 7 * 2 = 14.
  return Expanded / MaxRun * RunBytes;
}

bool IEDeclaredPictureExplained(int64_t Width, int64_t Height, int64_t MinCodedBytes, int64_t Available) {
  // Bounding each side first keeps the product within 2^48.
  if (Width > 0 && Height > 0 && Width <= IEFreeAreaPixels && Height <= IEFreeAreaPixels &&
      Width * Height <= IEFreeAreaPixels)
    return true;
  if (Available < 0 || MinCodedBytes <= Available) return true;
  IENoteReadFailure("declares " + ielimits::Size(Width, Height) + ", more than its " + std::to_string(Available) +
                    " bytes of data can hold");
  return false;
}

int64_t IEGrowCapacity(int64_t Current, int64_t Needed, int64_t Cap) {
  if (Current >= Cap) return Current;
  // Comparing with half of Cap avoids doubling past it. Cap wins over Needed: Current 1000, Needed
  // 5000, Cap 4000 returns 4000, so callers must check the result.
  int64_t grown = Current > Cap / 2 ? Cap : std::max<int64_t>(Current * 2, 256);
  grown = std::max(grown, Needed);
  return std::min(grown, Cap);
}

void IENoteReadFailure(const AnsiString& Reason) { ielimits::tReadFailure = Reason; }

AnsiString IETakeReadFailure() {
  AnsiString r;
  r.swap(ielimits::tReadFailure);
  return r;
}

void IENoteIncompleteRead(const AnsiString& Reason) { ielimits::tIncompleteRead = "incomplete picture: " + Reason; }

AnsiString IETakeIncompleteRead() {
  AnsiString r;
  r.swap(ielimits::tIncompleteRead);
  return r;
}

bool IENoteCutAfterRow(int64_t Rows, int64_t Height, bool FromBottom, const AnsiString& More) {
  if (Rows <= 0 && Height > 0) {
    IENoteReadFailure("cut before its first row");
    return false;
  }
  IENoteIncompleteRead("cut after row " + std::to_string(Rows) + " of " + std::to_string(Height) +
                       (FromBottom ? ", from the bottom" : "") + More);
  return true;
}

void IENoteCurrentException() {
  try {
    // Rethrows the exception in flight to sort it by type; with none active this would terminate
    // the program. An unrecognised type leaves the earlier note in place.
    throw;
  } catch (const Exception& e) {
    IENoteReadFailure(WideToUtf8(e.Message()));
  } catch (const std::exception& e) {
    IENoteReadFailure(e.what());
  } catch (...) {
  }
}
