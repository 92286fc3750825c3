// Video files as the browser and the frame commands open them: the AVI path
// and the media-file player, both over the platform's video-file reader. The
// first byte picks the path and the frames asked for; the rest is the file.
// A frame that reads must be a whole picture of the size the file declares.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ziduzuvio.h"

namespace {

void CheckFrame(TZiduzUvIO& Io, TIEBitmap& B) {
  if (Io.Aborting()) return;
  if (B.Width() <= 0 || B.Height() <= 0 || B.PixelFormat() != ie24RGB) std::abort();
  if (Io.Params().WIDTH != B.Width() || Io.Params().HEIGHT != B.Height()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  IEReadLimits.Native = {1 << 22, 1 << 25};
  const uint8_t Mode = data[0];
  static const std::string Path = fuzz_file::Name("media", "avi");
  if (!fuzz_file::Write(Path, data + 1, size - 1)) return 0;
  TIEBitmap B;
  auto Io = TZiduzUvIO::CreateForBitmap(&B);
  const WideString Name = Utf8ToWide(Path);
  if (Mode & 1) {
    const Integer Count = Io->OpenMediaFile(Name);
    if (Count > 0) {
      Io->LoadMediaFileFrame(0);
      CheckFrame(*Io, B);
      Io->LoadMediaFileFrame((Mode >> 1) % Count);
      CheckFrame(*Io, B);
      Io->LoadMediaFileFrame(Count);  // one past the end
    }
    Io->CloseMediaFile();
  } else {
    const Integer Count = Io->OpenAVIFile(Name);
    if (Count > 0) {
      Io->LoadAVIFrame(0);
      CheckFrame(*Io, B);
      Io->LoadAVIFrame((Mode >> 1) % Count);
      CheckFrame(*Io, B);
      Io->LoadAVIFrame(-1);
    }
    Io->CloseAVIFile();
  }
  unlink(Path.c_str());
  return 0;
}
