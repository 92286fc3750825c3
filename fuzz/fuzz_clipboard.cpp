// The clipboard paste readers on hostile blocks: the raw image, DIBs and PNG
// files of any program. A failed read must leave the picture as it was. The
// same block is then handed to the GIF graphic as the clipboard's GIF and as
// its DIB: it either raises the graphic's own error or gives frames that
// save.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/core/base/iestartup.h"
#include "imaging/formats/gif/giflib.h"
#include "imaging/io/ielimits.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/graphics/globalmem.h"
#include "platform/ui/exchange/clipbrd.h"

namespace {

void GifFromClipboard(const uint8_t* Data, size_t Size, Word Format) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, Size ? Size : 1);
  if (!block) std::abort();
  if (Size) {
    std::memcpy(GlobalLock(block), Data, Size);
    GlobalUnlock(block);
  }
  TGIFImage image;
  try {
    image.LoadFromClipboardFormat(Format, block, nullptr);
    if (!image.Empty()) {
      TMemoryStream out;
      image.SaveToStream(&out);
    }
  } catch (const Exception&) {
    // Refused with the graphic's own error (GIF, palette or format).
  }
  if (GlobalFree(block) != nullptr) std::abort();  // the reader let go of the block
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // The file readers are registered at start-up: without it every PNG
  // block would fail before its reader saw a byte.
  static const bool started = (IEStartup(), true);
  (void)started;
  IEReadLimits.PNG = {1 << 22, 1 << 25};
  const std::vector<Byte> block(data, data + size);
  using TReader = bool (*)(const std::vector<Byte>&, TIEBitmap&);
  for (TReader read : {TReader(&IEClipboardReadRaw), TReader(&IEClipboardReadDIB), TReader(&IEClipboardReadPNG)}) {
    TIEBitmap b;
    if (!b.Allocate(3, 2, ie8g)) return 0;
    b.Fill(77);
    if (!read(block, b) && (b.Width() != 3 || b.Height() != 2 || b.GetPixelByte(2, 1) != 77)) std::abort();
  }
  IEReadLimits.Native = {1 << 22, 1 << 22};
  GifFromClipboard(data, size, CF_GIF());
  GifFromClipboard(data, size, CF_DIB);
  return 0;
}
