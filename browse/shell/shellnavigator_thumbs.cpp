// Thumbnails of the navigator's object: the platform's image factory over the
// desktop's thumbnail cache, with the imaging library as its decoder.
#include <algorithm>
#include <memory>
#include <mutex>

#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_icons.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/geometry/ieresample.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/core/render/iegeom.h"
#include "platform/base/fileutils.h"
#include "platform/base/threads.h"
#include "platform/shell/thumbcache.h"

namespace {

// Reads the file as a picture fitting Width x Height: JPEG decoded reduced,
// the EXIF thumbnail used for small sizes, turned by the EXIF orientation.
TBitmap* DecodeThumbnail(const WideString& Path, Integer Width, Integer Height) {
  TIEBitmap picture;
  std::unique_ptr<TZiduzUvIO> io = TZiduzUvIO::CreateForBitmap(&picture);
  TIOParamsVals& p = io->Params();
  p.JPEG_SCALE = 0;
  p.WIDTH = Width;
  p.HEIGHT = Height;
  p.JPEG_DCTMETHOD = 1;
  const bool exif = Width <= 200 && Height <= 200;
  p.SetGetThumbnail(exif);
  p.SetJPEGGetExifThumbnail(exif);
  p.SetRAWGetExifThumbnail(exif);
  p.SetEnableAdjustOrientation(true);
  io->LoadFromFileAuto(Path);
  if (io->Aborting() || picture.Width() <= 0 || picture.Height() <= 0) return nullptr;
  if (picture.PixelFormat() != ie24RGB) picture.SetPixelFormat(ie24RGB);
  if (picture.PixelFormat() != ie24RGB) return nullptr;
  // Transparent parts show white, as on the desktop's white lists.
  if (picture.HasAlphaChannel()) picture.RemoveAlphaChannel(true, clWhite);
  Integer w = picture.Width(), h = picture.Height();
  if (w > Width || h > Height) IEFitSizeInBox(picture.Width(), picture.Height(), Width, Height, w, h);
  w = std::max(w, 1);
  h = std::max(h, 1);
  TIEBitmap fitted;
  TIEBitmap* src = &picture;
  if (w != picture.Width() || h != picture.Height()) {
    fitted.Allocate(w, h, ie24RGB);
    IEResample(&picture, &fitted, rfTriangle);
    if (fitted.PixelFormat() != ie24RGB) fitted.SetPixelFormat(ie24RGB);
    src = &fitted;
  }
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(w, h);
  for (Integer y = 0; y < h; ++y)
    std::copy_n(static_cast<const uint8_t*>(src->GetScanline(y)), size_t(w) * 3,
                static_cast<uint8_t*>(bmp->ScanLine(y)));
  return bmp.release();
}

// A bitmap of the image factory's answer; nullptr on a failure.
TBitmap* FactoryImage(IShellItemImageFactory* Factory, Integer Width, Integer Height, UINT Flags) {
  HBITMAP handle = nullptr;
  if (FAILED(Factory->GetImage(SIZE(Width, Height), Flags, &handle)) || !handle) return nullptr;
  auto* bmp = new TBitmap;
  bmp->SetHandle(handle);
  return bmp;
}

}  // namespace

void NsInstallThumbnailDecoder() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!GtHasThumbnailDecoder()) GtSetThumbnailDecoder(&DecodeThumbnail);
  });
}

TBitmap* TShellNavigator::GetThumbnail(Integer Width, Integer Height, bool IconFallback) {
  if (Width <= 0 || Height <= 0) {
    Width = 200;
    Height = 200;
  }
  NsInstallThumbnailDecoder();
  std::unique_ptr<IShellItemImageFactory> factory;
  std::unique_ptr<TBitmap> bmp;
  if (SUCCEEDED(SHCreateItemFromIDList(GetAbsoluteIDList(), factory)) && factory) {
    const UINT flags = IconFallback ? SIIGBF_RESIZETOFIT : SIIGBF_THUMBNAILONLY;
    bmp.reset(FactoryImage(factory.get(), Width, Height, flags));
    // A factory that ignored the proportions is asked again for the side
    // that fits.
    if (bmp && bmp->Height() > 1.1 * Height) {
      const Integer w = Integer(Round(double(Height) / bmp->Height() * Width));
      if (TBitmap* again = FactoryImage(factory.get(), w, Height, flags)) bmp.reset(again);
    } else if (bmp && bmp->Width() > 1.1 * Width) {
      const Integer h = Integer(Round(double(Width) / bmp->Width() * Height));
      if (TBitmap* again = FactoryImage(factory.get(), Width, h, flags)) bmp.reset(again);
    }
  }
  // The icon stands in on the window thread, where the icon pictures are
  // made; a worker's caller keeps the icon it already shows.
  if (!bmp && IconFallback && IsMainThread()) {
    const Integer index = GetIconIndex();
    if (index >= 0) bmp.reset(TNsSystemImageList::IconToBitmap(Height, Width, index, clNone, clWindow));
  }
  return bmp.release();
}
