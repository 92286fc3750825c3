// Frames rendered into bitmaps with a monochrome transparency mask, drawn
// stretched or tiled with or without their transparent colour, made from
// other graphics; the image's palette, bitmap form, progress and clipboard.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "imaging/formats/gif/giflib.h"
#include "imaging/formats/gif/giflib_reduce.h"
#include "platform/devices/metafile.h"
#include "platform/graphics/icon.h"
#include "platform/ui/exchange/clipbrd.h"

namespace giflib_render {
namespace {

// Gives null for a missing or empty map; otherwise the returned handle belongs to whoever stores
// it. The zeroed buffer has room for 256 entries besides the one LOGPALETTE already contains, so
// any count up to 256 fits.
HPALETTE ExportPalette(TGIFColorMap* Map) {
  if (!Map || Map->Count() == 0) return nullptr;
  std::vector<Byte> buf(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY), 0);
  auto* p = reinterpret_cast<LOGPALETTE*>(buf.data());
  p->palVersion = 0x300;
  p->palNumEntries = WORD(Map->Count());
  PALETTEENTRY* e = p->palPalEntry;
  for (Integer i = 0; i < Map->Count(); ++i) {
    const Byte* c = Map->Entry(i);
    e[i] = {c[0], c[1], c[2], 0};
  }
  return CreatePalette(p);
}

// The platform's MulDiv: rounds half away from zero.
Integer MulDivRound(int64_t A, int64_t B, int64_t C) {
  // A zero divisor is answered with -1 instead of a division fault, so callers for whom -1 would
  // be a wrong coordinate must test first, as ScaleRect does.
  if (C == 0) return -1;
  const int64_t n = A * B;
  const bool neg = (n < 0) != (C < 0);
  // Integer division truncates towards zero, so the rounding is done on magnitudes and the sign
  // put back afterwards. For -5 * 1 / 2 this is (5 + 1) / 2 = 3, returned as -3.
  const int64_t q = ((n < 0 ? -n : n) + (C < 0 ? -C : C) / 2) / (C < 0 ? -C : C);
  return Integer(neg ? -q : q);
}

// Progress reports of one operation: starting now, ending (100, or 0 when an
// exception passes) when it goes out of scope, asking for a redraw when the
// image's palette changed meanwhile.
class TProgressScope {
 public:
  // The number of exceptions already in flight is remembered here, so the destructor can tell one
  // that passes through this scope from one that was under way before it began.
  TProgressScope(TGIFImage* Image, TObject* Sender, const WideString& Msg)
      : FImage(Image), FSender(Sender), FMsg(Msg), FExceptions(std::uncaught_exceptions()) {
    if (FImage) FImage->Progress(FSender, psStarting, 0, false, TRect(0, 0, 0, 0), FMsg);
  }
  ~TProgressScope() {
    if (!FImage) return;
    const bool failing = std::uncaught_exceptions() > FExceptions || FFailed;
    try {
      FImage->Progress(FSender, psEnding, failing ? 0 : 100, FImage->PaletteModified(), TRect(0, 0, 0, 0), FMsg);
    } catch (...) {
      // A handler failing on the closing report must not end the process.
    }
  }
  void Running(Integer Percent, bool Redraw = false) {
    if (FImage) FImage->Progress(FSender, psRunning, Byte(Percent), Redraw, TRect(0, 0, 0, 0), FMsg);
  }
  // For an exception caught while the scope is still alive: by the time the destructor runs, the
  // exception count is back to its old value and would look like success. GetBitmap needs this for
  // EAbort.
  void Failed() { FFailed = true; }

 private:
  TGIFImage* FImage;
  TObject* FSender;
  WideString FMsg;
  int FExceptions;
  bool FFailed = false;
};

// The 1-bit transparency mask a render builds beside its pixels when asked
// to; the bitmap is made only if some pixel is really transparent. Mask rows
// are 16-bit aligned, bit 7 of a byte the leftmost pixel.
class TRenderMask {
 public:
  // A row takes whole 16-bit words: width 17 gives (17 + 15) / 16 * 2 = 4 bytes. Without Build the
  // bit buffer is empty, so Set may be called only when Building() is true.
  TRenderMask(bool Build, Integer Width, Integer Height)
      : FBuild(Build), FW(Width), FH(Height), FRow(int64_t((Width + 15) / 16) * 2),
        FBits(Build ? size_t(FRow * Height) : 0, 0) {}
  bool Building() const { return FBuild; }
  void Set(Integer X, Integer Y) {
    // For X = 10 this sets byte 1, bit 0x80 >> 2 = 0x20. A set bit means a transparent pixel.
    FBits[size_t(int64_t(Y) * FRow + X / 8)] |= Byte(0x80 >> (X % 8));
    FAny = true;
  }
  // Null means that no pixel was marked. A handle that is returned belongs to the caller, who
  // stores it in FTransparencyMask until FreeMask deletes it.
  HBITMAP Finish() const { return FAny ? CreateBitmap(FW, FH, 1, 1, FBits.data()) : nullptr; }

 private:
  bool FBuild;
  Integer FW, FH;
  int64_t FRow;
  std::vector<Byte> FBits;
  bool FAny = false;
};

// The tile grid: x from Start.X stepping by StepX while x < Limit.Right,
// for each x y from Start.Y stepping by StepY while y < Limit.Bottom.
template <class F>
void ForTiles(Integer X0, Integer Y0, Integer StepX, Integer StepY, const TRect& Limit, F&& Fn) {
  // A step of zero or less would never reach the limit and the loops would not end; a frame
  // without a screen size can lead here.
  if (StepX <= 0 || StepY <= 0) return;
  for (Integer x = X0; x < Limit.Right; x += StepX)
    for (Integer y = Y0; y < Limit.Bottom; y += StepY) Fn(x, y);
}

// A memory DC with one object selected; undone on every way out.
class TSelected {
 public:
  // The previous object is kept because GDI wants it selected back before the DC is deleted, and
  // because a bitmap cannot be deleted while a DC still holds it. The selected object itself
  // remains the caller's.
  TSelected(HDC Reference, HGDIOBJ Object) : FDC(CreateCompatibleDC(Reference)) {
    if (FDC) FOld = SelectObject(FDC, Object);
  }
  ~TSelected() {
    if (!FDC) return;
    SelectObject(FDC, FOld);
    DeleteDC(FDC);
  }
  HDC DC() const { return FDC; }

 private:
  HDC FDC;
  HGDIOBJ FOld = nullptr;
};

// A 24-bit copy of Source for reading colours without touching Source.
std::unique_ptr<TBitmap> Copy24(TBitmap* Source) {
  auto c = std::make_unique<TBitmap>();
  c->Assign(Source);
  c->SetPixelFormat(pf24bit);
  return c;
}

// The pixels a metafile leaves unpainted: drawn once on white and once on
// black, the two combined by exclusive or are 0 exactly where it painted.
std::unique_ptr<TBitmap> MetafileMask(TGraphic* Meta) {
  const Integer w = Meta->Width(), h = Meta->Height();
  auto white = std::make_unique<TBitmap>();
  TBitmap black;
  for (auto [b, colour] : {std::pair{white.get(), clWhite}, std::pair{&black, clBlack}}) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    b->Canvas()->Brush()->SetStyle(bsSolid);
    b->Canvas()->Brush()->SetColor(colour);
    b->Canvas()->FillRect(TRect(0, 0, w, h));
    b->Canvas()->Draw(0, 0, Meta);
  }
  // With this copy mode, drawing XORs the black version into the white one. An unpainted pixel
  // gives FFFFFF ^ 000000 = FFFFFF, a painted one c ^ c = 0, so non-zero means transparent, which
  // is what TransparencyFromMask expects.
  white->Canvas()->SetCopyMode(cmSrcInvert);
  white->Canvas()->Draw(0, 0, &black);
  return white;
}

}  // namespace
}  // namespace giflib_render

using namespace giflib_render;

// ------------------------------------------------------------------ frame

void TGIFSubImage::FreeBitmap() { FFrameBitmap.reset(); }

// Setting FMaskWanted makes the next render build a mask again. The mask is made only during a
// render, so a frame whose bitmap is still cached gets a new one through HasMask.
void TGIFSubImage::FreeMask() {
  if (FTransparencyMask) DeleteObject(FTransparencyMask);
  FTransparencyMask = nullptr;
  FMaskWanted = true;
}

// The mask is a by-product of rendering, so a cached bitmap is dropped to force a new render.
// Rendering clears FMaskWanted, which keeps a frame without any transparent pixel from being
// rendered again on every call. Bitmap pointers obtained before this call may be dangling after
// it.
bool TGIFSubImage::HasMask() {
  if (FMaskWanted && HasTransparency) {
    FreeBitmap();
    GetBitmap();
  }
  return FTransparencyMask != nullptr;
}

// Palettes are tried in order: that of the rendered bitmap, the frame's stored handle, the
// web-safe one when dithering, the image's, and last one built from the local map. Only handles
// created here are stored in FFramePalette; the image's is passed on without storing it, because
// SetPalette deletes whatever is stored.
HPALETTE TGIFSubImage::GetPalette() {
  if (FFrameBitmap && FFrameBitmap->PixelFormat() <= pf8bit && FFrameBitmap->PixelFormat() != pfDevice)
    if (HPALETTE p = FFrameBitmap->Palette()) return p;
  if (FFramePalette) return FFramePalette;
  if (FImage && FImage->DoDither()) return FFramePalette = CreateWebSafePalette();
  if (FLocalColorMap.Count() == 0) return FImage ? FImage->GetPalette() : nullptr;
  return FFramePalette = ExportPalette(&FLocalColorMap);
}

// The frame takes over Value and deletes the handle it held. An indexed rendering made with
// another palette is dropped, so the next GetBitmap renders with the new one.
void TGIFSubImage::SetPalette(HPALETTE Value) {
  if (Value == FFramePalette) return;
  if (FFramePalette) DeleteObject(FFramePalette);
  const bool stale = FFrameBitmap && FFrameBitmap->PixelFormat() <= pf8bit && FFrameBitmap->Palette() != Value;
  FFramePalette = Value;
  if (stale) {
    FreeBitmap();
    if (FImage) {
      FImage->SetPaletteModified(true);
      FImage->Changed(this);
    }
  }
}

// Maps the frame's place on the image's screen into Rect. With a screen 200 wide, a frame at left
// 50 and 100 wide, and a Rect from 10 to 410, the result runs from 10 + 100 = 110 to 10 + 300 =
// 310. Both edges are rounded, not the width, so frames that share an edge on the screen still
// share it when scaled.
TRect TGIFSubImage::ScaleRect(const TRect& Rect) const {
  const Integer sw = FImage ? FImage->Width() : Width(), sh = FImage ? FImage->Height() : Height();
  const Integer rw = Rect.Width(), rh = Rect.Height();
  // A zero screen would divide by zero: the frame then is the screen.
  const Integer w = sw > 0 ? sw : Left() + Width(), h = sh > 0 ? sh : Top() + Height();
  if (w <= 0 || h <= 0) return Rect;
  return TRect(Rect.Left + MulDivRound(Left(), rw, w), Rect.Top + MulDivRound(Top(), rh, h),
               Rect.Left + MulDivRound(Left() + Width(), rw, w), Rect.Top + MulDivRound(Top() + Height(), rh, h));
}

// Renders on first use and keeps the result, which the frame owns; FreeBitmap ends the life of the
// pointer. Callers must expect null, both for an empty frame and for a render given up by EAbort.
TBitmap* TGIFSubImage::GetBitmap() {
  if (FFrameBitmap || IsEmpty()) return FFrameBitmap.get();
  {
    TProgressScope progress(FImage, this, W("Rendering..."));
    auto bmp = std::make_unique<TBitmap>();
    try {
      if (FImage && FImage->DoDither())
        RenderDithered(bmp.get());
      else
        RenderPlain(bmp.get());
    } catch (const EAbort&) {
      // Nothing has been stored in FFrameBitmap yet, so a later call starts the render afresh.
      progress.Failed();
      return nullptr;
    }
    FFrameBitmap = std::move(bmp);
  }
  // After the closing report: whoever shows the image draws it again.
  if (FImage && FImage->PaletteModified()) FImage->Changed(this);
  return FFrameBitmap.get();
}

// The pixels are already palette indices, so rows are copied unchanged and the colours come from
// the palette given to the writer. Transparent pixels keep their index in the bitmap; only the
// mask tells them apart.
void TGIFSubImage::RenderPlain(TBitmap* Bitmap) {
  const Integer w = Width(), h = Height();
  TRenderMask mask(FMaskWanted && HasTransparency, w, h);
  // The mask object has already taken over the request. It counts as answered even if no
  // transparent pixel turns up, otherwise HasMask would render again each time.
  FMaskWanted = false;
  const Byte t = TransparentIndex();
  {
    // The writer has its own block because Bitmap receives the picture only when the writer is
    // destroyed.
    TDIBWriter writer(Bitmap, pf8bit, w, h, GetPalette());
    for (Integer y = 0; y < h; ++y) {
      // Every 32nd row reports progress: row 64 of 200 gives 32 percent. A handler may throw
      // EAbort here, which GetBitmap turns into a null result.
      if (y % 32 == 0 && FImage)
        FImage->Progress(this, psRunning, Byte(int64_t(y) * 100 / h), false, TRect(0, 0, 0, 0), W("Rendering..."));
      const Byte* src = PixelData.data() + int64_t(y) * w;
      std::memcpy(writer.ScanLine(y), src, size_t(w));
      if (!mask.Building()) continue;
      for (Integer x = 0; x < w; ++x)
        if (src[x] == t) mask.Set(x, y);
    }
  }
  if (HBITMAP m = mask.Finish()) FTransparencyMask = m;
}

// Each index is turned into its colour through the active map, then dithered to the 216 web-safe
// colours. The palette from GetPalette matches, since it is also the web-safe one while DoDither
// holds and no other palette was stored.
void TGIFSubImage::RenderDithered(TBitmap* Bitmap) {
  const Integer w = Width(), h = Height();
  TRenderMask mask(FMaskWanted && HasTransparency, w, h);
  FMaskWanted = false;
  const Byte t = TransparentIndex();
  TGIFColorMap* map = ActiveColorMap();
  // An index beyond the end of the map reads as black, so damaged pixel data cannot reach outside
  // the table.
  auto entry = [&](Byte P, Byte& R, Byte& G, Byte& B) {
    const Byte* e = P < map->Count() ? map->Entry(P) : nullptr;
    R = e ? e[0] : 0;
    G = e ? e[1] : 0;
    B = e ? e[2] : 0;
  };
  // Transparent pixels keep a placeholder near their own colour; the mask
  // hides them, so it need not be a valid web-safe index.
  Byte fill = 0;
  if (mask.Building()) {
    Byte r, g, b;
    entry(t, r, g, b);
    // A white transparent colour gives 180 + 30 + 5 + 1 = 216, one past the last web-safe index
    // 215; black gives 1.
    fill = Byte(MulDivRound(36, r, 51) + MulDivRound(6, g, 51) + b / 51 + 1);
  }
  TNetscapeColorLookup lookup;
  auto engine = MakeDitherEngine(ditFloydSteinberg, w, &lookup);
  TDIBWriter writer(Bitmap, pf8bit, w, h, GetPalette());
  for (Integer y = 0; y < h; ++y) {
    if (y % 32 == 0 && FImage)
      FImage->Progress(this, psRunning, Byte(int64_t(y) * 100 / h), false, TRect(0, 0, 0, 0), W("Rendering..."));
    const Byte* src = PixelData.data() + int64_t(y) * w;
    Byte* dst = static_cast<Byte*>(writer.ScanLine(y));
    // The whole row is filled beforehand, because the loop below steps over transparent pixels
    // without writing them.
    if (mask.Building()) std::memset(dst, fill, size_t(w));
    // The engine holds the column and walks rows in alternating directions, so the row is finished
    // when the column leaves either side. This loop moves it only past transparent pixels and
    // relies on Dither to move it after the others.
    while (engine->Column >= 0 && engine->Column < w) {
      const Integer x = engine->Column;
      if (mask.Building() && src[x] == t) {
        mask.Set(x, y);
        engine->NextColumn();
        continue;
      }
      Byte r, g, b, R, G, B;
      entry(src[x], r, g, b);
      dst[x] = engine->Dither(r, g, b, R, G, B);
    }
    // Must follow each row, since it readies the engine's column and direction for the next;
    // without it the loop above would find the column still outside.
    engine->NextLine();
  }
  if (HBITMAP m = mask.Finish()) FTransparencyMask = m;
}

// Stretched drawing scales the frame's screen position into Rect. Tiled drawing keeps the original
// size and repeats at the step of the whole screen, so a small frame keeps its offset within every
// tile.
void TGIFSubImage::Draw(TCanvas* ACanvas, const TRect& Rect, bool DoTransparent, bool DoTile) {
  if (!ACanvas || IsEmpty()) return;
  const TRect target = DoTile ? Rect : ScaleRect(Rect);
  const Integer sw = FImage ? FImage->Width() : Width(), sh = FImage ? FImage->Height() : Height();
  if (DoTransparent && HasTransparency && HasMask()) {
    // Fetched only after HasMask, which may free the bitmap and render a new one; a pointer taken
    // earlier could be stale.
    TBitmap* bmp = GetBitmap();
    if (!bmp) return;
    TSelected mask(ACanvas->Handle(), FTransparencyMask);
    HDC src = bmp->Canvas()->Handle();
    if (DoTile)
      ForTiles(target.Left + Left(), target.Top + Top(), sw, sh, target, [&](Integer x, Integer y) {
        MaskedStretchBlt(ACanvas->Handle(), x, y, Width(), Height(), src, 0, 0, Width(), Height(), mask.DC(), 0, 0);
      });
    else
      MaskedStretchBlt(ACanvas->Handle(), target.Left, target.Top, target.Width(), target.Height(), src, 0, 0, Width(),
                       Height(), mask.DC(), 0, 0);
    // The blits went straight to the device handle and not through a canvas drawing method, so the
    // change is announced here.
    if (ACanvas->OnChange) ACanvas->OnChange(ACanvas);
    return;
  }
  TBitmap* bmp = GetBitmap();
  if (!bmp) return;
  if (DoTile)
    ForTiles(target.Left + Left(), target.Top + Top(), sw, sh, target, [&](Integer x, Integer y) {
      ACanvas->StretchDraw(TRect(x, y, x + Width(), y + Height()), bmp);
    });
  else
    ACanvas->StretchDraw(target, bmp);
}

// Copies the source where the mask bit is 0 and leaves the destination alone where it is 1.
// MaskBlt cannot stretch, so it serves equal sizes only; other sizes are composed from AND and OR
// blits. Returns FALSE when a bitmap cannot be made or a blit to the destination fails.
BOOL MaskedStretchBlt(HDC DstDC, Integer DstX, Integer DstY, Integer DstW, Integer DstH, HDC SrcDC, Integer SrcX,
                      Integer SrcY, Integer SrcW, Integer SrcH, HDC MaskDC, Integer MaskX, Integer MaskY) {
  if (SrcW == DstW && SrcH == DstH) {
    // The mask bitmap must leave its DC to be handed to MaskBlt.
    HBITMAP stand = CreateCompatibleBitmap(SrcDC, 1, 1);
    if (!stand) return FALSE;
    auto mask = static_cast<HBITMAP>(SelectObject(MaskDC, stand));
    const BOOL ok = MaskBlt(DstDC, DstX, DstY, DstW, DstH, SrcDC, SrcX, SrcY, mask, MaskX, MaskY, 0xCCAA0029);
    SelectObject(MaskDC, mask);
    DeleteObject(stand);
    return ok;
  }
  // Stretched: the source with its transparent pixels blackened is OR-ed
  // onto the destination after the mask has blackened the opaque area there.
  HBITMAP work = CreateCompatibleBitmap(DstDC, SrcW, SrcH);
  HBITMAP mono = CreateBitmap(SrcW, SrcH, 1, 1, nullptr);
  if (!work || !mono) {
    if (work) DeleteObject(work);
    if (mono) DeleteObject(mono);
    return FALSE;
  }
  BOOL ok = FALSE;
  {
    TSelected w(DstDC, work);
    TSelected m(DstDC, mono);
    // Inverts the mask, so opaque pixels become 1 and transparent ones 0. Copied into the colour
    // bitmap, 1 turns white and 0 black under the default colours of a new DC, and the AND with
    // the source then keeps opaque pixels and blackens the rest.
    BitBlt(m.DC(), 0, 0, SrcW, SrcH, MaskDC, MaskX, MaskY, NOTSRCCOPY);
    BitBlt(w.DC(), 0, 0, SrcW, SrcH, m.DC(), 0, 0, SRCCOPY);
    BitBlt(w.DC(), 0, 0, SrcW, SrcH, SrcDC, SrcX, SrcY, SRCAND);
    // A monochrome source takes its colours from the destination DC: 0 bits the text colour, 1
    // bits the background. Black and white are needed for the AND to work; the caller's colours
    // are put back below.
    const COLORREF text = SetTextColor(DstDC, 0), back = SetBkColor(DstDC, 0xFFFFFF);
    // For a destination pixel D and source pixel S, an opaque pixel becomes (D & 000000) | S = S
    // and a transparent one (D & FFFFFF) | 000000 = D.
    ok = StretchBlt(DstDC, DstX, DstY, DstW, DstH, MaskDC, MaskX, MaskY, SrcW, SrcH, SRCAND) &&
         StretchBlt(DstDC, DstX, DstY, DstW, DstH, w.DC(), 0, 0, SrcW, SrcH, SRCPAINT);
    SetTextColor(DstDC, text);
    SetBkColor(DstDC, back);
  }
  // The block above has ended and both DCs are gone, so the bitmaps are no longer selected and can
  // be deleted.
  DeleteObject(work);
  DeleteObject(mono);
  return ok;
}

void TGIFSubImage::AssignTo(TPersistent* Dest) {
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    b->Assign(GetBitmap());
    return;
  }
  TGIFItem::AssignTo(Dest);
}

// Null clears the frame, another frame is copied, a picture is unwrapped, and any other graphic is
// converted. Conversion obtains a bitmap, reduces it if it is not indexed, fills PixelData and the
// local colour map from it, and finally marks transparent pixels by way of TransparencyFromMask.
// The old content is cleared before the new is read, so a failure does not bring it back.
void TGIFSubImage::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    Clear();
    return;
  }
  if (auto* src = dynamic_cast<TGIFSubImage*>(Source)) {
    Clear();
    // A frame of extensions only (a comment after the last image) keeps
    // them, so a copy saves the same blocks as its source.
    if (!src->IsEmpty()) {
      Descriptor = src->Descriptor;
      HasTransparency = src->HasTransparency;
      PixelData = src->PixelData;
      FLocalColorMap.Assign(src->LocalColorMap());
    }
    if (src->Extensions()->GetCount() > 0) {
      // Through the file form, so every kind is copied with its own rules
      // and the first control block becomes this frame's.
      TMemoryStream s;
      src->Extensions()->SaveToStream(&s);
      s.SetPosition(0);
      FExtensions.LoadFromStream(&s, this);
    }
    return;
  }
  if (auto* pic = dynamic_cast<TPicture*>(Source)) {
    // When the picture gives null, the nested call takes the null path and clears the frame.
    Assign(pic->Graphic());
    return;
  }
  auto* graphic = dynamic_cast<TGraphic*>(Source);
  if (!graphic) {
    TGIFItem::Assign(Source);
    return;
  }
  Clear();
  if (graphic->Empty()) return;
  auto* bmp = dynamic_cast<TBitmap*>(graphic);
  auto* icon = dynamic_cast<TIcon*>(graphic);
  auto* meta = dynamic_cast<TMetafile*>(graphic);
  std::unique_ptr<TBitmap> drawn;
  if (!bmp) {
    auto draw = [&] {
      drawn = std::make_unique<TBitmap>();
      drawn->SetPixelFormat(pf24bit);
      drawn->SetSize(graphic->Width(), graphic->Height());
      drawn->Canvas()->Draw(0, 0, graphic);
    };
    auto assign = [&] {
      drawn = std::make_unique<TBitmap>();
      drawn->Assign(graphic);
    };
    // Icons and metafiles draw themselves best; other graphics convert.
    if (icon || meta) {
      try {
        draw();
      } catch (const Exception&) {
        assign();
      }
    } else {
      try {
        assign();
      } catch (const Exception&) {
        draw();
      }
    }
    bmp = drawn.get();
    if (bmp->Empty()) return;
  }
  // The size must be set before AllocPixelData, as the row offsets below are computed from
  // Width().
  SetBoundsRect(Left(), Top(), bmp->Width(), bmp->Height());
  const TPixelFormat pf = bmp->PixelFormat();
  // Indexed bitmaps up to 8 bits already fit a GIF frame and skip the reduction, so their indices
  // and colour table survive unchanged.
  if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
    FFrameBitmap = std::make_unique<TBitmap>();
    FFrameBitmap->Assign(bmp);
  } else {
    // Reduction turns its source into 24 bits; the caller's bitmap stays as it is.
    auto work = Copy24(bmp);
    // A frame without an image has no settings to follow and uses the nearest web-safe colours.
    FFrameBitmap = ReduceColors(work.get(), TGIFReductionMethod(FImage ? FImage->ReductionMethod : Byte(crmWebSafe216)),
                                TGIFDitherKind(FImage ? FImage->DitherKind : Byte(ditNearest)),
                                FImage ? FImage->ReductionColorBits : 8, nullptr);
    // ReduceColors signals an unknown method or kind by an empty bitmap; here that becomes an
    // exception.
    if (!FFrameBitmap || FFrameBitmap->Empty()) {
      FFrameBitmap.reset();
      GIFError("Unsupported PixelFormat");
    }
  }
  AllocPixelData();
  {
    TProgressScope progress(FImage, this, W("Converting..."));
    TBitmap* fb = FFrameBitmap.get();
    const Integer w = Width(), h = Height();
    const TPixelFormat fpf = fb->PixelFormat();
    const bool indexed = fpf == pf1bit || fpf == pf4bit || fpf == pf8bit;
    if (indexed) {
      FLocalColorMap.Clear();
      for (Integer i = 0; i < fb->ColorTableSize() && i < 256; ++i) {
        const RGBQUAD q = fb->ColorTableEntry(i);
        // Plain Add keeps equal colours apart on purpose: pixel values are copied as they are, so
        // table entry i must stay entry i. Merging duplicates would shift every later index.
        FLocalColorMap.Add(TGIFColorMap::RGBToColor(q.rgbRed, q.rgbGreen, q.rgbBlue));
      }
    } else if (fpf != pf24bit) {
      // fpf keeps the old format, which is none of the indexed ones, so the loop below reads these
      // rows as 24-bit.
      fb->SetPixelFormat(pf24bit);
    }
    // A small ring of recent colours spares most table searches.
    struct TCacheEntry {
      uint32_t Colour;
      Integer Index;
    };
    TCacheEntry cache[8];
    Integer cacheUsed = 0, last = 7;
    for (Integer y = 0; y < h; ++y) {
      if (y % 32 == 0) progress.Running(Integer(int64_t(y) * 100 / h));
      const Byte* src = static_cast<const Byte*>(fb->ScanLine(y));
      Byte* dst = PixelData.data() + int64_t(y) * w;
      if (fpf == pf1bit) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        for (Integer x = 0; x < w; ++x) dst[x] = (src[x / 8] >> (7 - x % 8)) & 1;
      } else if (fpf == pf4bit) {
        // The left pixel of a pair is the high half of the byte: x = 2 is the upper four bits of
        // byte 1, x = 3 the lower four.
        for (Integer x = 0; x < w; ++x) dst[x] = (x % 2 == 0) ? src[x / 2] >> 4 : src[x / 2] & 15;
      } else if (fpf == pf8bit) {
        std::memcpy(dst, src, size_t(w));
      } else {
        for (Integer x = 0; x < w; ++x) {
          // Rows store blue, green, red, while TColor has red in the low byte. The bytes 10 20 30
          // (hex) become 0x102030.
          const uint32_t c = uint32_t(src[3 * x + 2]) | uint32_t(src[3 * x + 1]) << 8 | uint32_t(src[3 * x]) << 16;
          Integer found = -1;
          for (Integer k = 0, at = last; k < cacheUsed; ++k, at = (at + 7) % 8)
            if (cache[at].Colour == c) {
              found = cache[at].Index;
              last = at;
              break;
            }
          if (found < 0) {
            found = FLocalColorMap.AddUnique(TColor(c));
            last = (last + 1) % 8;
            cache[last] = {c, found};
            cacheUsed = std::min(cacheUsed + 1, Integer(8));
          }
          dst[x] = Byte(found);
        }
      }
    }
  }
  if (icon) {
    ICONINFO info;
    if (!GetIconInfo(icon->Handle(), &info)) return;
    // GetIconInfo creates both bitmaps for the caller. The colour one is not needed, as the icon's
    // pixels were read above. In the mask a set bit means that the background shows through, which
    // fits the non-zero rule of TransparencyFromMask.
    DeleteObject(info.hbmColor);
    TBitmap mask;
    mask.SetHandle(info.hbmMask);
    TransparencyFromMask(&mask);
    return;
  }
  if (meta) {
    TransparencyFromMask(MetafileMask(meta).get());
    return;
  }
  if (!graphic->Transparent()) return;
  // The transparent colour of the source marks the pixels to leave out.
  auto colours = Copy24(bmp);
  // Masking drops the flag byte above the three colour bytes; the key then has red lowest, while
  // the rows compared below start with blue.
  const TColor key = ColorToRGB(bmp->TransparentColor() & 0xFFFFFF);
  const Byte kr = Byte(key), kg = Byte(key >> 8), kb = Byte(key >> 16);
  TBitmap mask;
  mask.SetPixelFormat(pf8bit);
  mask.SetSize(colours->Width(), colours->Height());
  for (Integer y = 0; y < colours->Height(); ++y) {
    const Byte* src = static_cast<const Byte*>(colours->ScanLine(y));
    // These bytes are marks and not colours: 1 for a pixel that equals the key in all three
    // channels, else 0.
    Byte* dst = static_cast<Byte*>(mask.ScanLine(y));
    for (Integer x = 0; x < colours->Width(); ++x)
      dst[x] = src[3 * x] == kb && src[3 * x + 1] == kg && src[3 * x + 2] == kr ? 1 : 0;
  }
  TransparencyFromMask(&mask);
}

// Gives every marked pixel one new colour index and adds a control extension that declares this
// index transparent. PixelData and the local map must be filled before the call.
void TGIFSubImage::TransparencyFromMask(TBitmap* Mask) {
  FLocalColorMap.Optimize();
  // One free index is needed, and it must fit a byte. A map that still holds 256 colours after
  // Optimize leaves the frame opaque, while 255 colours have room for one more.
  if (FLocalColorMap.Count() == 0 || FLocalColorMap.Count() >= 256) return;
  const Integer index = FLocalColorMap.Add(0);
  bool changed = false;
  // Any non-zero byte of a pixel marks it, whatever the mask's format.
  const TPixelFormat pf = Mask->PixelFormat();
  const Integer bytes = pf == pf8bit ? 1 : 3;
  std::unique_ptr<TBitmap> wide;
  if (pf != pf8bit) {
    wide = Copy24(Mask);
    Mask = wide.get();
  }
  // A mask smaller than the frame leaves the pixels beyond it opaque.
  const Integer w = std::min(Width(), Mask->Width()), h = std::min(Height(), Mask->Height());
  for (Integer y = 0; y < h; ++y) {
    const Byte* src = static_cast<const Byte*>(Mask->ScanLine(y));
    Byte* dst = PixelData.data() + int64_t(y) * Width();
    for (Integer x = 0; x < w; ++x) {
      const Byte* m = src + int64_t(x) * bytes;
      // With three bytes per pixel this reads bytes 0, 2 and 1; with one byte all three subscripts
      // are 0.
      if (m[0] | m[bytes - 1] | m[bytes / 2]) {
        dst[x] = Byte(index);
        changed = true;
      }
    }
  }
  if (!changed) {
    // Nothing was marked, so the spare entry is taken out again and no extension is added.
    FLocalColorMap.Delete(index);
    return;
  }
  auto* gce = new TGIFGraphicControlExtension(this);
  FExtensions.Add(gce);
  gce->SetTransparent(true);
  gce->SetTransparentColorIndex(Byte(index));
  // Bitmap and mask may still show the pixels before marking. Dropping both also renews the
  // request for a mask.
  FreeBitmap();
  FreeMask();
}

// ------------------------------------------------------------------ image

bool PaletteDisplay() {
  // The display depth is measured once, at the first call, and kept for the rest of the process;
  // later changes of the display mode are not noticed. Without a DC the answer is false.
  static bool value = [] {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    const Integer bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    DeleteDC(dc);
    // Bits per pixel times planes, so 8 x 1 and 1 x 4 both count as palette displays, and 16 x 1
    // does not.
    return bits > 0 && bits < 9;
  }();
  return value;
}

Word CF_GIF() {
  static const Word format = Word(RegisterClipboardFormat(u"GIF Image"));
  return format;
}

bool TGIFImage::DoDither() const {
  return (PaintOptions & gpoDither) && (!(PaintOptions & gpoDitherOnPaletteDisplay) || PaletteDisplay());
}

void TGIFImage::Progress(TObject* Sender, TProgressStage Stage, Byte PercentDone, bool RedrawNow, const TRect& R,
                         const WideString& Msg) {
  if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

HPALETTE TGIFImage::Palette() {
  // A frame without a local map asks the image for a palette, and the image may ask its first
  // frame. The flag breaks that circle with an error when neither has any colours.
  if (FInGetPalette) GIFError("No global or local color table defined");
  FInGetPalette = true;
  // The destructor resets the flag on every way out, exceptions included; a flag left set would
  // make all later calls fail.
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{FInGetPalette};
  if (FRenderBitmap && FRenderBitmap->PixelFormat() <= pf8bit && FRenderBitmap->PixelFormat() != pfDevice)
    if (HPALETTE p = FRenderBitmap->Palette()) return p;
  if (FPaletteHandle) return FPaletteHandle;
  if (DoDither()) return FPaletteHandle = CreateWebSafePalette();
  if (GetGlobalColorMap()->Count() > 0) return FPaletteHandle = ExportPalette(GetGlobalColorMap());
  // The frame keeps ownership of this handle, so it is not stored in FPaletteHandle, which
  // SetPalette deletes.
  if (FFrames.GetCount() > 0) return FFrames.GetFrame(0)->GetPalette();
  return nullptr;
}

// The image takes over Value and deletes the handle it held. Frames with a local map keep their
// bitmaps, because their GetPalette does not turn to the image.
void TGIFImage::SetPalette(HPALETTE Value) {
  if (Value == FPaletteHandle) return;
  if (FPaletteHandle) DeleteObject(FPaletteHandle);
  FPaletteHandle = Value;
  // Frames drawn with the old palette must render again.
  for (Integer i = 0; i < FFrames.GetCount(); ++i)
    if (FFrames.GetFrame(i)->LocalColorMap()->Count() == 0) FFrames.GetFrame(i)->FreeBitmap();
  if (FRenderBitmap) {
    FreeRenderBitmap();
    SetPaletteModified(true);
    Changed(this);
  }
}

// A first frame that covers the whole screen is copied with its palette form intact; any other is
// drawn at its offset into a 24-bit bitmap of screen size. The result is kept and belongs to the
// image.
TBitmap* TGIFImage::GetBitmap() {
  if (Empty()) return nullptr;
  if (FRenderBitmap) return FRenderBitmap.get();
  auto bmp = std::make_unique<TBitmap>();
  TGIFSubImage* f = FFrames.GetFrame(0);
  if (f->Width() == Width() && f->Height() == Height() && f->Left() == 0 && f->Top() == 0) {
    if (TBitmap* fb = f->GetBitmap()) bmp->Assign(fb);
  } else {
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(Width(), Height());
    // The rectangle equals the screen, so ScaleRect changes nothing and the frame lands at its own
    // Left and Top.
    f->Draw(bmp->Canvas(), TRect(0, 0, Width(), Height()), false, false);
  }
  FRenderBitmap = std::move(bmp);
  return FRenderBitmap.get();
}

void TGIFImage::AssignTo(TPersistent* Dest) {
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    b->Assign(GetBitmap());
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TGIFImage::LoadFromClipboardFormat(Word AFormat, HGLOBAL AData, HPALETTE APalette) {
  (void)APalette;
  // Without a handle from the caller the data is fetched from the clipboard, which must then be
  // open.
  if (!AData) AData = GetClipboardData(AFormat);
  if (AData && AFormat == CF_GIF()) {
    const size_t n = GlobalSize(AData);
    const void* p = GlobalLock(AData);
    try {
      TMemoryStream s;
      if (p && n > 0) s.WriteBuffer(p, int64_t(n));
      s.SetPosition(0);
      LoadFromStream(&s);
    } catch (...) {
      GlobalUnlock(AData);
      throw;
    }
    GlobalUnlock(AData);
    return;
  }
  if (AData && (AFormat == CF_BITMAP || AFormat == CF_DIB)) {
    // Bitmaps travel on this clipboard as packed DIBs.
    const size_t n = GlobalSize(AData);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(AData));
    std::vector<uint8_t> bmpFile;
    const bool ok = p && GtPackedDIBToBmpFile(p, n, bmpFile);
    // bmpFile holds its own copy by now, so the lock can go before the error check.
    GlobalUnlock(AData);
    if (!ok) throw EInvalidGraphic("Unsupported clipboard format");
    TBitmap bmp;
    TMemoryStream s;
    s.WriteBuffer(bmpFile.data(), int64_t(bmpFile.size()));
    s.SetPosition(0);
    bmp.LoadFromStream(&s);
    // The old picture is given up only once the bitmap has loaded, so unreadable data leaves it in
    // place.
    Clear();
    auto* frame = new TGIFSubImage(this);
    try {
      frame->Assign(&bmp);
    } catch (...) {
      // Until Add takes the frame, it belongs to this method.
      delete frame;
      throw;
    }
    Add(frame);
    return;
  }
  throw EInvalidGraphic("Unsupported clipboard format");
}

// Offers two forms: the packed DIB goes back through AFormat and AData for the caller to place,
// while the GIF is put on the clipboard here, which therefore must already be open. AData stays
// null if the DIB cannot be made. An empty image leaves all three parameters untouched.
void TGIFImage::SaveToClipboardFormat(Word& AFormat, HGLOBAL& AData, HPALETTE& APalette) {
  if (Empty()) return;
  // The bitmap form as a packed DIB (the form bitmaps take on this
  // clipboard), for readers that do not know GIF.
  TBitmap* b = GetBitmap();
  AFormat = CF_DIB;
  AData = nullptr;
  APalette = nullptr;
  if (b) {
    TMemoryStream s;
    b->SaveToStream(&s);
    std::vector<uint8_t> file(size_t(s.Size())), dib;
    s.SetPosition(0);
    s.ReadBuffer(file.data(), s.Size());
    if (GtBmpFileToPackedDIB(file.data(), file.size(), dib)) {
      AData = GlobalAlloc(GMEM_MOVEABLE, dib.size());
      if (void* p = AData ? GlobalLock(AData) : nullptr) {
        std::memcpy(p, dib.data(), dib.size());
        GlobalUnlock(AData);
      }
    }
  }
  TMemoryStream gif;
  SaveToStream(&gif);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size_t(gif.Size()));
  // Without memory for the GIF, the DIB alone is offered.
  if (!block) return;
  try {
    void* p = GlobalLock(block);
    gif.SetPosition(0);
    if (p) gif.ReadBuffer(p, gif.Size());
    GlobalUnlock(block);
    // After success the system owns the block and it must not be freed here. On failure GIFError
    // throws, and the handler below frees the block that is still ours.
    if (!SetClipboardData(CF_GIF(), block)) GIFError("Failed to store GIF on clipboard");
  } catch (...) {
    GlobalFree(block);
    throw;
  }
}
