// The frame, page and picture counts a browser asks for before it loads a
// file: from a file, as the open dialog and the grid ask, and from a stream.
// Nothing may crash or read outside the data, and a count is never negative.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "imaging/core/base/iestreams.h"
#include "imaging/formats/dcx.h"
#include "imaging/formats/ico.h"
#include "imaging/formats/imagecounts.h"
#include "imaging/io/iedpi.h"
#include "imaging/io/ieformats.h"

namespace {

// One scratch file per process, rewritten for every input and removed when
// the process ends.
struct TScratch {
  std::string Path;
  TScratch() {
    char name[] = "/tmp/gt-fuzz-counts-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    Path = name;
  }
  ~TScratch() { unlink(Path.c_str()); }
};

const std::string& ScratchFile() {
  static const TScratch scratch;
  return scratch.Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool built = (IEBuildFormatRegistry(), true);
  (void)built;
  if (size > (1 << 20)) return 0;
  const std::string& path = ScratchFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  const WideString name = Utf8ToWide(path);
  try {
    FuzzCheck(IECountGIFFramesOfFile(name) >= 0);
    FuzzCheck(IECountTIFFImagesOfFile(name) >= 0);
    FuzzCheck(IECountDCXPagesOfFile(name) >= 0);
    FuzzCheck(IECountICOImagesOfFile(name) >= 0);
    FuzzCheck(IEGetFileImageCount(name) >= 0);
  } catch (const Exception&) {
    // A file the counts cannot open raises, as documented.
  }
  TIEMemStream s(data, static_cast<int64_t>(size));
  FuzzCheck(IECountICOImages(&s) >= 0);
  s.SetPosition(0);
  FuzzCheck(IECountDCXPages(&s) >= 0);
  return 0;
}
