// The path line of a trash entry's .trashinfo file, written by any program
// that trashes files: percent escapes, broken escapes, any bytes. Whatever a
// name holds must come back unchanged through our own escaping.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shell/trash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = GtTrashDecodePath(text);
  if (decoded.size() > text.size()) std::abort();
  if (GtTrashDecodePath(GtTrashEncodePath(text)) != text) std::abort();
  if (GtTrashDecodePath(GtTrashEncodePath(decoded)) != decoded) std::abort();
  return 0;
}
