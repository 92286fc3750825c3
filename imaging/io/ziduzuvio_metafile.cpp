// Metafiles rendered into the picture: the platform metafile draws itself at
// the size worked out here, once on the background and, for the alpha
// channel, once more on a key colour that no drawing of the metafile is
// likely to produce exactly. Both drawings go through one work buffer the
// size of the picture, so that a picture of the largest size costs that
// buffer beside the result.
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/core/base/iestreams.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/io/iemetafile.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/devices/metafile.h"

Integer IEMetafileMaxSize = 8000;

bool IEMetafileImportSize(int64_t MetaWidth, int64_t MetaHeight, Integer Width, Integer Height, Integer MaxSize,
                          Integer& OutWidth, Integer& OutHeight) {
  OutWidth = OutHeight = 0;
  if (MetaWidth <= 0 || MetaHeight <= 0 || Width == 0 || Height == 0) return false;
  int64_t w, h;
  if (Width > 0 && Height > 0) {
    w = Width;
    h = Height;
  } else if (Width < 0 && Height > 0) {
    w = Height * MetaWidth / MetaHeight;
    h = Height;
  } else if (Height < 0 && Width > 0) {
    w = Width;
    h = MetaHeight * Width / MetaWidth;
  } else {
    w = MetaWidth;
    h = MetaHeight;
  }
  if (MaxSize > 0 && (w > MaxSize || h > MaxSize)) {
    if (h > w) {
      w = w * MaxSize / h;
      h = MaxSize;
    } else {
      h = h * MaxSize / w;
      w = MaxSize;
    }
  }
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  OutWidth = static_cast<Integer>(w);
  OutHeight = static_cast<Integer>(h);
  return true;
}

namespace ziduzuvio_metafile {
namespace {

// The colour left where the metafile paints nothing (blue 1, green 2, red 3).
constexpr Byte kKeyB = 1, kKeyG = 2, kKeyR = 3;

// Fills Rows (W x H pixels of 24 bits, RowLen bytes a row) with one colour.
void FillRows(std::vector<Byte>& Rows, Integer W, Integer H, int64_t RowLen, TRGB Colour) {
  for (Integer y = 0; y < H; ++y) {
    Byte* p = Rows.data() + RowLen * y;
    for (Integer x = 0; x < W; ++x, p += 3) std::memcpy(p, &Colour, 3);
  }
}

// Whether the key-colour alpha of a rendered metafile is 0 everywhere.
bool NothingDrawn(TIEBitmap& Picture) {
  if (!Picture.HasAlphaChannel()) return false;
  TIEBitmap* alpha = Picture.GetAlphaChannel();
  for (Integer y = 0; y < alpha->Height(); ++y) {
    const Byte* a = static_cast<const Byte*>(alpha->GetScanline(y));
    for (Integer x = 0; x < alpha->Width(); ++x)
      if (a[x] != 0) return false;
  }
  return true;
}

}  // namespace
}  // namespace ziduzuvio_metafile

using namespace ziduzuvio_metafile;

void TZiduzUvIO::ImportMetafile(TMetafile* Metafile, Integer Width, Integer Height, bool WithAlpha) {
  std::lock_guard op(FOperationLock);
  SetAborting(false);
  if (Metafile == nullptr || Metafile->Width() <= 0 || Metafile->Height() <= 0) {
    RefuseQuietly(W("the metafile gives no size"));
    return;
  }
  if (Width == 0 || Height == 0 || !PrepareBitmap()) return;
  FParams->ResetInfo();
  Integer w = 0, h = 0;
  if (!IEMetafileImportSize(Metafile->Width(), Metafile->Height(), Width, Height, IEMetafileMaxSize, w, h)) {
    RefuseQuietly(W("no picture size follows from the metafile's ") + IntToStr(Metafile->Width()) + W(" x ") +
                  IntToStr(Metafile->Height()));
    return;
  }
  FParams->FILENAME.clear();
  FParams->FILETYPE = Metafile->Enhanced() ? ieftEMF : ieftWMF;
  FParams->BITSPERSAMPLE = 8;
  FParams->SAMPLESPERPIXEL = 3;
  FParams->WIDTH = FParams->ORIGINALWIDTH = w;
  FParams->HEIGHT = FParams->ORIGINALHEIGHT = h;
  FParams->SetDefaultDpiX();
  FParams->SetDefaultDpiY();
  FParams->FreeColorMap();
  SyncViewDPI();

  // The background may be a system colour (a view's is the button face):
  // the unpainted pixels take the colour it stands for, which is what the
  // picture shows wherever its alpha is dropped (copied, saved without
  // alpha, printed).
  const TRGB back = IEColorToRGB(Background());
  const int64_t rowLen = int64_t(w) * 3;
  std::vector<Byte> rows(size_t(rowLen) * size_t(h));
  FillRows(rows, w, h, rowLen, back);
  TIEBitmap* target = IEBitmap();
  if (!Metafile->Draw(rows.data(), w, h, rowLen)) {
    RefuseQuietly(W("the metafile's records cannot be drawn"));
    return;
  }
  if (!target->Allocate(w, h, ie24RGB)) {
    RefuseQuietly(W("no memory for a picture of ") + IntToStr(w) + W(" x ") + IntToStr(h));
    return;
  }
  for (Integer y = 0; y < h; ++y) std::memcpy(target->GetScanline(y), rows.data() + rowLen * y, size_t(rowLen));
  target->RemoveAlphaChannel(false, clWhite);

  if (WithAlpha) {
    FillRows(rows, w, h, rowLen, TRGB{kKeyB, kKeyG, kKeyR});
    TIEBitmap* alpha = target->GetAlphaChannel();
    if (!alpha || !Metafile->Draw(rows.data(), w, h, rowLen)) {
      SetAborting(true);
    } else {
      for (Integer y = 0; y < h; ++y) {
        const Byte* k = rows.data() + rowLen * y;
        Byte* a = static_cast<Byte*>(alpha->GetScanline(y));
        for (Integer x = 0; x < w; ++x, k += 3)
          a[x] = (k[0] == kKeyB && k[1] == kKeyG && k[2] == kKeyR) ? 0 : 255;
      }
      alpha->SyncFull();
    }
  }
  UpdateAttachedView();
}

void TZiduzUvIO::LoadFromFileMetafile(const WideString& FileName, Integer Width, Integer Height, bool WithAlpha) {
  if (HandOver([this, FileName, Width, Height, WithAlpha] { LoadFromFileMetafile(FileName, Width, Height, WithAlpha); }))
    return;
  std::lock_guard op(FOperationLock);
  TPrivateDecode decode(*this);
  try {
    TMetafile meta;
    if (!meta.LoadMetafile(FileName)) {
      RefuseQuietly(W("not a metafile, or its header or records run past the end of the file"));
    } else {
      ImportMetafile(&meta, Width, Height, WithAlpha);
      FParams->FILENAME = FileName;
      // A metafile whose records paint nothing the renderer can draw would
      // open as a fully transparent picture reported as loaded: a file opened
      // as a picture refuses that, saying why.
      TIEBitmap* b = IEBitmap();
      if (WithAlpha && !Aborting() && b && !b->IsEmpty() && NothingDrawn(*b)) {
        b->FreeImage(true);
        RefuseQuietly(W("the metafile draws nothing: none of its records paints a pixel of the picture"));
      }
    }
  } catch (...) {
    RefuseQuietly(IECurrentExceptionText());
  }
  DoFinishWork();
}

void TZiduzUvIO::ReadMetafileParams(TStream* Stream) {
  std::lock_guard op(FOperationLock);
  SetAborting(true);
  if (Stream == nullptr) return;
  try {
    const int64_t avail = Stream->Size() - Stream->Position();
    if (avail <= 0 || avail > (int64_t(256) << 20)) return;
    std::vector<uint8_t> data(static_cast<size_t>(avail));
    if (Stream->Read(data.data(), avail) != avail) return;
    TMetafile meta;
    if (!meta.LoadFromBytes(std::move(data)) || meta.Width() <= 0) return;
    FParams->FILENAME.clear();
    FParams->FILETYPE = meta.Enhanced() ? ieftEMF : ieftWMF;
    FParams->BITSPERSAMPLE = 8;
    FParams->SAMPLESPERPIXEL = 3;
    FParams->WIDTH = FParams->ORIGINALWIDTH = meta.Width();
    FParams->HEIGHT = FParams->ORIGINALHEIGHT = meta.Height();
    FParams->SetDefaultDpiX();
    FParams->SetDefaultDpiY();
    FParams->FreeColorMap();
    SetAborting(false);
  } catch (...) {
    LogFailure(IECurrentExceptionText());
  }
}
