// An entry of the desktop's shared thumbnail cache, which any program of the
// desktop writes: a PNG whose text keys name the file it shows. The reader
// takes the entry only when the keys match, and never hands back (or
// decodes) a picture larger than the entry's size folder allows.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/shell/thumbcache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The keys of the seeds: the URI of a name with a blank, and a time.
  static const std::string kUri = "file:///home/user/Pictures/a%20b.jpg", kMTime = "1700000000";
  constexpr Integer kSide = 128;
  std::unique_ptr<TBitmap> picture(GtReadThumbnailEntry(bytes, kUri, kMTime, kSide));
  if (picture && (picture->Width() < 1 || picture->Height() < 1 || picture->Width() > kSide ||
                  picture->Height() > kSide))
    std::abort();
  return 0;
}
