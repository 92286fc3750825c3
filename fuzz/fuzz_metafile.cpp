// Metafiles (WMF and EMF) on hostile bytes: the header sizes, then drawing at
// a small size, must end cleanly. What loads is then imported through the
// I/O companion as the program imports it (a width from the input's length,
// the height following the metafile's aspect, alpha on odd lengths), under a
// small side limit: the picture is the size the import reports.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/io/iemetafile.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/devices/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  TMetafile m;
  if (!m.LoadFromBytes(std::vector<uint8_t>(data, data + size))) return 0;
  std::vector<uint8_t> rows(32 * 24 * 3, 0x80);
  m.Draw(rows.data(), 32, 24, 32 * 3);
  IEMetafileMaxSize = 64;
  TIEBitmap picture;
  std::unique_ptr<TZiduzUvIO> io = TZiduzUvIO::CreateForBitmap(&picture);
  io->ImportMetafile(&m, Integer(8 + size % 56), -1, size % 2 == 1);
  if (!io->Aborting() && !picture.IsEmpty() &&
      (picture.Width() != io->Params().WIDTH || picture.Height() != io->Params().HEIGHT || picture.Width() > 64 ||
       picture.Height() > 64))
    std::abort();
  return 0;
}
