// Pictures and selections to and from the clipboard: DIBs for every other
// program, the raw format that keeps pixel format, palette and alpha, and
// PNG from other programs. Everything read from the clipboard comes from
// any program: it is read with its block size into a picture of its own and
// reaches the document only when it was read whole.
#include <algorithm>

#include "imaging/core/base/ieplatformhelpers.h"
#include "imaging/core/base/iestartup.h"  // grey weights
#include "imaging/core/geometry/ieresample.h"
#include "imaging/core/render/iedib.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/graphics/globalmem.h"
#include "platform/ui/exchange/clipbrd.h"

namespace {

// Closes the clipboard on every way out.
struct TClipboardScope {
  // Create one only after IEOpenClipboard has succeeded, as it closes the clipboard without
  // checking.
  ~TClipboardScope() { CloseClipboard(); }
};

// Registers the format on first use and keeps its number in IERawClipboardFormat. Windows gives
// every program that registers the same name the same number. If registering fails, the value
// stays 0 and the next call tries again.
UINT RawFormat() {
  if (IERawClipboardFormat == 0) IERawClipboardFormat = RegisterClipboardFormat(u"ZIDUZUV RAW FORMAT");
  return IERawClipboardFormat;
}

// The bytes of a clipboard block, copied out while it is locked.
bool BlockBytes(HGLOBAL H, std::vector<Byte>& Out) {
  if (!H) return false;
  // GlobalSize may report more than was asked for at allocation, so the copy can end in padding
  // bytes.
  const size_t size = GlobalSize(H);
  const void* p = GlobalLock(H);
  if (!p) return false;
  // The copy lets callers close the clipboard before they parse the data. The block still belongs
  // to the clipboard and is not freed here.
  Out.assign(static_cast<const Byte*>(p), static_cast<const Byte*>(p) + size);
  GlobalUnlock(H);
  return true;
}

// Puts the raw image of B on the open clipboard; nothing when no block can
// be had or the clipboard refuses it.
void PutRaw(TIEBitmap* B) {
  const Integer size = B->GetRawSize();
  if (size <= 0) return;
  // The clipboard takes only movable memory blocks.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<size_t>(size));
  if (!h) return;
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return;
  }
  B->SaveRawToStream(p, nullptr);
  GlobalUnlock(h);
  // Once accepted, the block belongs to the system and must not be freed; only a refused one is
  // still ours.
  if (!SetClipboardData(RawFormat(), h)) GlobalFree(h);
}

// The clipboard's PNG format. Other programs offer it by its MIME type,
// which the list of formats names "image/png" unless "PNG" was registered
// before the list was first read; either name is the same data.
UINT PngFormat() {
  if (UINT f = IEGetClipboardFormatByName(u"PNG")) return f;
  return IEGetClipboardFormatByName(u"image/png");
}

// Takes over Dib in either case: the clipboard owns it on success, and it is freed on refusal.
bool PutDIB(HGLOBAL Dib) {
  if (!Dib) return false;
  if (SetClipboardData(CF_DIB, Dib)) return true;
  GlobalFree(Dib);
  return false;
}

}  // namespace

bool IEClipboardReadRaw(const std::vector<Byte>& Data, TIEBitmap& B) {
  TIEBitmap tmp;
  if (Data.empty() || !tmp.LoadRawFromStream(Data.data(), nullptr, static_cast<int64_t>(Data.size()))) return false;
  B.Assign(&tmp);
  // Keeps B from holding on to the alpha channel of its earlier picture when the new one has none.
  if (!tmp.HasAlphaChannel()) B.RemoveAlphaChannel(false, 0);
  return true;
}

bool IEClipboardReadDIB(const std::vector<Byte>& Data, TIEBitmap& B) {
  TIEBitmap tmp;
  if (Data.empty() || IEDIBToBitmapBlock(Data.data(), Data.size(), &tmp) == 0 || tmp.IsEmpty()) return false;
  B.Assign(&tmp);
  // A DIB pasted here never brings alpha, so any channel B had is dropped.
  B.RemoveAlphaChannel(false, 0);
  return true;
}

bool IEClipboardReadPNG(const std::vector<Byte>& Data, TIEBitmap& B) {
  // LoadFromBuffer takes the size as an Integer, which a larger block would overflow.
  if (Data.empty() || Data.size() > static_cast<size_t>(INT32_MAX)) return false;
  TIEBitmap tmp;
  auto io = TZiduzUvIO::CreateForBitmap(&tmp);
  io->LoadFromBuffer(Data.data(), static_cast<Integer>(Data.size()), 8);
  // A load that failed shows as an abort or as an empty picture; both leave B alone.
  if (io->Aborting() || tmp.IsEmpty()) return false;
  // The reader works on tmp, so it is released before tmp is handed on. On the early return it
  // also goes first, being declared after tmp.
  io.reset();
  B.Assign(&tmp);
  if (!tmp.HasAlphaChannel()) B.RemoveAlphaChannel(false, 0);
  return true;
}

// Gives the background in the units of the picture's pixel format: a grey level, a palette index
// or a packed colour. A double holds them all exactly except the 32-bit float fraction, which is
// rounded.
double IEBackgroundValue(TIEBitmap* Bitmap, TColor Background) {
  const TRGB c = IEColorToRGB(Background);
  const Integer gray = (c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100;
  switch (Bitmap->PixelFormat()) {
    case ie1g:
      return gray >= 128 ? 1 : 0;
    case ie8g:
      return std::clamp(gray, 0, 255);
    case ie16g:
      // 257 stretches 8 bits to the full 16: 255 * 257 = 65535.
      return std::clamp(gray, 0, 255) * 257.0;
    case ie32f:
      return std::clamp(gray, 0, 255) / 255.0;
    case ie8p: {
      // The nearest entry of the picture's own palette.
      Integer best = 0;
      int64_t bestDist = INT64_MAX;
      for (Integer i = 0; i < Bitmap->GetPaletteLength(); ++i) {
        TRGB p;
        Bitmap->GetPaletteColor(i, p);
        const int64_t d = int64_t(p.r - c.r) * (p.r - c.r) + int64_t(p.g - c.g) * (p.g - c.g) +
                          int64_t(p.b - c.b) * (p.b - c.b);
        // The strict comparison keeps the first of several equally near entries; an empty palette
        // gives index 0.
        if (d < bestDist) {
          bestDist = d;
          best = i;
        }
      }
      return best;
    }
    default:
      // Red goes into the low byte: (255, 128, 0) packs to 33023.
      return static_cast<double>(Integer(c.r) | Integer(c.g) << 8 | Integer(c.b) << 16);
  }
}

// Returns a DIB of the mask's bounding box, with the background colour where the mask leaves
// pixels out. The caller owns the handle; null means there was no selection or no memory.
HGLOBAL IESelectionToDIB(TIEBitmap* Bitmap, TIEMask* Mask, TColor Background, Integer DpiX, Integer DpiY) {
  if (!Bitmap || !Mask || Mask->IsEmpty()) return nullptr;
  TIEBitmap box;
  // The mask's X2 and Y2 are inside the selection, hence the + 1: 10 to 19 is 10 pixels wide.
  if (!box.Allocate(Mask->X2 - Mask->X1 + 1, Mask->Y2 - Mask->Y1 + 1, Bitmap->PixelFormat())) return nullptr;
  // With a palette format the fill value is an index into Bitmap's palette, so the box must have
  // the same one.
  Bitmap->CopyPaletteTo(&box);
  box.Fill(IEBackgroundValue(Bitmap, Background));
  Mask->CopyBitmap(&box, Bitmap, true, false, false);
  return _CopyBitmaptoDIBEx(&box, 0, 0, 0, 0, DpiX, DpiY);
}

void IEFillMasked(TIEBitmap* Bitmap, TIEMask* Mask, TColor Background) {
  if (!Bitmap || !Mask || Mask->IsEmpty()) return;
  TIEBitmap box;
  if (!box.Allocate(Mask->X2 - Mask->X1 + 1, Mask->Y2 - Mask->Y1 + 1, Bitmap->PixelFormat())) return;
  Bitmap->CopyPaletteTo(&box);
  box.Fill(IEBackgroundValue(Bitmap, Background));
  // The box is the source here and the picture the target, the other way round from
  // IESelectionToDIB.
  Mask->CopyBitmap(Bitmap, &box, false, true, false);
}

bool TZiduzUvProc::CopyToClipboard(bool WithRaw) {
  // The clipboard is opened last, so a picture that cannot be prepared leaves it untouched.
  if (!PrepareBitmap(0) || !IEOpenClipboard()) return false;
  TClipboardScope scope;
  EmptyClipboard();
  // The DIB decides the result; a raw block that cannot be placed does not turn success into
  // failure. The clipboard has been emptied by now, so a failure leaves it empty.
  if (!PutDIB(_CopyBitmaptoDIBEx(FIEBitmap, 0, 0, 0, 0, GetDpiX(), GetDpiY()))) return false;
  if (WithRaw) PutRaw(FIEBitmap);
  return true;
}

// The callers prepare the picture first. Without a mask the rectangle counts, with x2 and y2 just
// outside it.
bool TZiduzUvProc::CopySelection(bool WithRaw, Integer x1, Integer y1, Integer x2, Integer y2, TIEMask* Mask) {
  if (!IEOpenClipboard()) return false;
  TClipboardScope scope;
  EmptyClipboard();
  const bool masked = Mask && !Mask->IsEmpty();
  HGLOBAL dib = masked ? IESelectionToDIB(FIEBitmap, Mask, Background(), GetDpiX(), GetDpiY())
                       : _CopyBitmaptoDIBEx(FIEBitmap, x1, y1, x2, y2, GetDpiX(), GetDpiY());
  if (!PutDIB(dib)) return false;
  if (WithRaw) {
    TIEBitmap part;
    if (masked) {
      FIEBitmap->CopySelectionTo(&part, Mask);
    } else if (part.Allocate(x2 - x1, y2 - y1, FIEBitmap->PixelFormat())) {
      FIEBitmap->CopyPaletteTo(&part);
      FIEBitmap->CopyRectTo(&part, x1, y1, 0, 0, x2 - x1, y2 - y1);
      if (FIEBitmap->HasAlphaChannel())
        FIEBitmap->GetAlphaChannel()->CopyRectTo(part.GetAlphaChannel(), x1, y1, 0, 0, x2 - x1, y2 - y1);
    }
    // If the part could not be made, the raw format is left out and the DIB still stands.
    if (!part.IsEmpty()) PutRaw(&part);
  }
  return true;
}

bool TZiduzUvProc::SelCopyToClip(bool WithRaw) {
  if (!PrepareBitmap(0)) return false;
  Integer x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  // Without a selection the whole picture is copied, whereas SelCutToClip does nothing.
  if (!GetSelectionArea(x1, y1, x2, y2, mask)) return CopyToClipboard(WithRaw);
  return CopySelection(WithRaw, x1, y1, x2, y2, mask);
}

bool TZiduzUvProc::SelCutToClip(bool WithRaw) {
  if (!PrepareBitmap(0)) return false;
  Integer x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  if (!GetSelectionArea(x1, y1, x2, y2, mask)) return false;
  if (FAutoUndo) SaveUndoCaptioned(u"SelCutToClip", ieuImage);
  // The pixels are overwritten only once they are on the clipboard; otherwise a failed copy would
  // lose them.
  if (!CopySelection(WithRaw, x1, y1, x2, y2, mask)) return false;
  // FillRect includes its last column and row while the selection excludes them: x1 = 10 and x2 =
  // 20 fill columns 10 to 19.
  if (mask && !mask->IsEmpty())
    IEFillMasked(FIEBitmap, mask, Background());
  else
    FIEBitmap->FillRect(x1, y1, x2 - 1, y2 - 1, IEBackgroundValue(FIEBitmap, Background()));
  RefreshAttached();
  return true;
}

void TZiduzUvProc::PasteFromClipboard() {
  if (!PrepareBitmap(0) || !IEOpenClipboard()) return;
  std::vector<Byte> data;
  // 1 stands for raw, 2 for PNG and 3 for DIB; 0 means that nothing could be read.
  int kind = 0;
  {
    // The inner block closes the clipboard as soon as the bytes are copied, so decoding does not
    // keep other programs waiting.
    TClipboardScope scope;
    // Only the first format on offer is tried.
    if (IsClipboardFormatAvailable(RawFormat())) {
      kind = BlockBytes(GetClipboardData(RawFormat()), data) ? 1 : 0;
    } else if (UINT png = PngFormat()) {
      kind = BlockBytes(GetClipboardData(png), data) ? 2 : 0;
    } else if (IsClipboardFormatAvailable(CF_DIB)) {
      kind = BlockBytes(GetClipboardData(CF_DIB), data) ? 3 : 0;
    }
  }
  if (kind == 0) return;
  // Saved before the readers run, since they replace the picture directly. A reader that fails
  // leaves it as it was.
  if (FAutoUndo) SaveUndoCaptioned(u"PasteFromClipboard", ieuImage);
  if (kind == 1)
    IEClipboardReadRaw(data, *FIEBitmap);
  else if (kind == 2)
    IEClipboardReadPNG(data, *FIEBitmap);
  else
    IEClipboardReadDIB(data, *FIEBitmap);
  RefreshAttached();
}

void TZiduzUvProc::SelPasteFromClipStretch(bool MergeAlpha) {
  if (!PrepareBitmap(0)) return;
  Integer x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  if (!GetSelectionArea(x1, y1, x2, y2, mask)) {
    PasteFromClipboard();
    return;
  }
  // Opening the clipboard comes last in the test, as no scope exists yet to close it on this
  // return.
  if (x2 <= x1 || y2 <= y1 || !IEOpenClipboard()) return;
  std::vector<Byte> data;
  int kind = 0;
  {
    TClipboardScope scope;
    // Unlike PasteFromClipboard, this falls back to the DIB when the raw block cannot be read, and
    // PNG is not tried.
    if (IsClipboardFormatAvailable(RawFormat()) && BlockBytes(GetClipboardData(RawFormat()), data))
      kind = 1;
    else if (IsClipboardFormatAvailable(CF_DIB) && BlockBytes(GetClipboardData(CF_DIB), data))
      kind = 3;
  }
  if (kind == 0) return;
  if (FAutoUndo) SaveUndoCaptioned(u"SelPasteFromClipStretch", ieuImage);
  TIEBitmap a;
  if (kind == 1 ? IEClipboardReadRaw(data, a) : IEClipboardReadDIB(data, a))
    // Only the raw format keeps alpha and follows a shaped selection.
    PasteStretched(a, kind == 1 ? mask : nullptr, MergeAlpha, x1, y1, x2, y2);
  RefreshAttached();
}

void TZiduzUvProc::SelPasteBitmapStretch(TIEBitmap* Source, bool MergeAlpha) {
  if (!Source || Source->IsEmpty() || !PrepareBitmap(0)) return;
  Integer x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  if (!GetSelectionArea(x1, y1, x2, y2, mask) || x2 <= x1 || y2 <= y1) return;
  if (FAutoUndo) SaveUndoCaptioned(u"SelPasteBitmapStretch", ieuImage);
  // The mask is passed on whatever the source, so a shaped selection is always followed here.
  PasteStretched(*Source, mask, MergeAlpha, x1, y1, x2, y2);
  RefreshAttached();
}

// Scales a copy of Source to the selection's size, then pastes it through the mask or as a plain
// rectangle. Callers save the undo step and refresh the views.
void TZiduzUvProc::PasteStretched(TIEBitmap& Source, TIEMask* Mask, bool MergeAlpha, Integer x1, Integer y1,
                                  Integer x2, Integer y2) {
  TIEBitmap b;
  if (!b.Allocate(x2 - x1, y2 - y1, Source.PixelFormat())) return;
  IEStretchNearest(&Source, &b);
  if (Mask && !Mask->IsEmpty()) {
    // Alpha is carried along only with a mask; the plain rectangle below copies pixels alone.
    if (Source.HasAlphaChannel()) {
      IEStretchNearest(Source.GetAlphaChannel(), b.GetAlphaChannel());
      if (MergeAlpha) Mask->IntersectWithBitmap(b.GetAlphaChannel(), Mask->X1, Mask->Y1, false);
    }
    // The picture takes the pasted pixels in its own format.
    if (b.PixelFormat() != FIEBitmap->PixelFormat()) b.SetPixelFormat(FIEBitmap->PixelFormat());
    // The mask sets the position here; x1 and y1 served only for the size.
    b.PasteSelectionTo(FIEBitmap, Mask);
  } else {
    if (b.PixelFormat() != FIEBitmap->PixelFormat()) b.SetPixelFormat(FIEBitmap->PixelFormat());
    b.CopyRectTo(FIEBitmap, 0, 0, x1, y1, b.Width(), b.Height());
  }
}
