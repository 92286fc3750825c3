// A large picture's fresh pages are backed by a helper thread while the PNG
// and TIFF strip readers fill its rows, where a second thread is allowed:
// the rows come out as on one thread, as the file holds them, also when a cut
// file ends the decoding early. (The JPEG reader's own check covers its
// reductions.)
#include <gtest/gtest.h>

#include <string>

#include "dispatch_test_util.h"
#include "imaging/core/base/ieparallel.h"
#include "imaging/core/bitmap/ieprefault.h"

namespace test_prefault_tests {

using io_test::Bytes;

namespace {

Bytes Rows(TIEBitmap& B) {
  Bytes r;
  for (Integer y = 0; y < B.Height(); ++y) {
    const Byte* p = static_cast<const Byte*>(B.GetScanline(y));
    r.insert(r.end(), p, p + size_t(B.Width()) * 3);
  }
  return r;
}

// Loads Data with Threads threads allowed; the rows, empty when nothing loaded.
Bytes Load(const Bytes& Data, Integer Threads) {
  IESetParallelThreads(Threads);
  TIEBitmap b;
  std::unique_ptr<TZiduzUvIO> io = TZiduzUvIO::CreateForBitmap(&b);
  TMemoryStream s;
  io_test::Fill(s, Data);
  io->LoadFromStream(&s);
  if (b.Width() <= 0) ADD_FAILURE() << WideToUtf8(io->LastError());
  return b.Width() > 0 ? Rows(b) : Bytes();
}

}  // namespace

using PrefaultBehind = dispatch_test::RegistryTest;

TEST_F(PrefaultBehind, PngAndTiffStripRowsAsOnOneThread) {
  const int64_t saved = IEPrefaultBytes;
  const Integer threads = IEParallelThreads();
  IEPrefaultBytes = 0;
  TIEBitmap src(1800, 1500, ie24RGB);
  for (Integer y = 0; y < src.Height(); ++y) {
    Byte* r = static_cast<Byte*>(src.GetScanline(y));
    for (Integer x = 0; x < src.Width() * 3; ++x) r[x] = Byte((x * 7 + y * 3) ^ (x * y >> 6));
  }
  const Bytes want = Rows(src);
  struct TCase {
    const char* Name;
    TIEFileType Type;
    Byte TiffCompression;  // the parameter's codes: 0 none, 5 LZW, 9 deflate
  } cases[] = {{"PNG", ieftPNG, 0}, {"TIFF none", ieftTIFF, 0}, {"TIFF LZW", ieftTIFF, 5},
               {"TIFF deflate", ieftTIFF, 9}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TZiduzUvIO> io = TZiduzUvIO::CreateForBitmap(&src);
    io->Params().TIFF_COMPRESSION = c.TiffCompression;
    TMemoryStream s;
    io->SaveToStream(&s, c.Type);
    const Bytes file = gt_test::StreamBytes(s);
    ASSERT_GT(file.size(), 1000u);
    EXPECT_EQ(Load(file, 2), want);
    if (c.Type == ieftPNG) {
      // Cut after about half its rows: the rows that arrived are the same.
      const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));
      const Bytes one = Load(cut, 1);
      ASSERT_EQ(one.size(), want.size());
      EXPECT_EQ(Load(cut, 2), one);
    }
  }
  IESetParallelThreads(threads);
  IEPrefaultBytes = saved;
}

}  // namespace test_prefault_tests
