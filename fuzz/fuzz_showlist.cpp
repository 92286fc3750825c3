// The slideshow's list file, which other programs and hands write too: any
// bytes, any line ends. Every line that can name a file must come back as
// the name the system spells with those bytes, and a list written from the
// paths must read back to the same paths.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dialogs/showlist.h"
#include "platform/base/fileutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<WideString> paths = GtParseShowList(text);
  // The lines as the file holds them: a CR before the line end is no part of
  // a name, and no name holds a NUL or is empty.
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.find('\0') == std::string::npos) names.push_back(line);
    start = end + 1;
  }
  if (paths.size() != names.size()) std::abort();
  for (size_t i = 0; i < paths.size(); ++i)
    if (NativeFileName(paths[i]) != names[i]) std::abort();
  if (GtParseShowList(GtShowListText(paths)) != paths) std::abort();
  return 0;
}
