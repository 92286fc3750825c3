// Camera files read through the RAW format plug-in, as the grid and the
// viewer read them once the plug-in is loaded: the host's stream callbacks,
// the plug-in's decoder and the host's copy of what the plug-in hands back,
// for the parameters, the embedded preview ("-e") and the whole picture.
#include <cstdint>
#include <cstdlib>

#include "imaging/core/base/iestreams.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieplugins.h"
#include "imaging/io/ziduzuvio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TIEFileType Raw = [] {
    IEBuildFormatRegistry();
    return IELoadFormatPlugin(Utf8ToWide(GT_FUZZ_PLUGIN_DIR "/libgtrawplugin.so"));
  }();
  if (Raw == 0) std::abort();  // the plug-in must load, or the target tests nothing
  if (size < 1 || size > (1 << 20)) return 0;
  IEReadLimits.Native = {1 << 22, 1 << 25};
  IEReadLimits.JPEG = {1 << 22, 1 << 24};
  const bool Preview = data[0] & 1;
  TIEMemStream s(data + 1, static_cast<int64_t>(size - 1));
  TZiduzUvIO io(nullptr);
  try {
    io.ReadParamsFromStreamFormat(&s, Raw);
  } catch (const Exception&) {
  }
  s.SetPosition(0);
  io.Params().RAW_EXTRAPARAMS = Preview ? "-e" : "";
  try {
    io.LoadFromStreamFormat(&s, Raw);
  } catch (const Exception&) {
    return 0;
  }
  if (io.Aborting()) return 0;
  TIEBitmap* b = io.IEBitmap();
  if (b && !b->IsEmpty() && (b->Width() <= 0 || b->Height() <= 0)) std::abort();
  return 0;
}
