// The handle registry and the drawing objects: pens, brushes, fonts,
// bitmaps, palettes and regions.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/base/strutils.h"
#include "platform/graphics/gdi_private.h"

namespace gdi {

namespace {

// Lock guards the map alone, not the fields of the objects in it. The reference held in Map is
// what keeps a handle valid.
struct TRegistry {
  std::mutex Lock;
  // Keyed by the object's address, which is also the handle. SelectObject hands out the address of
  // the derived object, so that has to equal the address of its TObj base.
  std::unordered_map<const void*, std::shared_ptr<TObj>> Map;
};

TRegistry& Reg() {
  static TRegistry* r = new TRegistry;  // lives for the whole run, like the stock objects
  return *r;
}

// Largest pixel block a bitmap may take (bytes).
constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 34;

// Obj is indexed by the GetStockObject number, and slots without an object stay null. SysBrush is
// filled on demand by GetSysColorBrush. DefBitmap has no index of its own and is reached through
// DefaultBitmap.
struct TStock {
  HGDIOBJ Obj[DC_PEN + 1] = {};
  HGDIOBJ SysBrush[SystemColorCount] = {};
  std::shared_ptr<TBitmapObj> DefBitmap;
  std::shared_ptr<TPaletteObj> DefPalette;
};

// The flag is set before the object can be looked up. It makes DeleteObject leave the object in
// place and GtGdiObjectCount pass over it.
HGDIOBJ RegisterStock(std::shared_ptr<TObj> O) {
  O->Stock = true;
  return Register(std::move(O));
}

HGDIOBJ StockPen(DWORD Style, COLORREF Color) {
  auto p = std::make_shared<TPenObj>();
  p->Style = Style;
  p->Color = Color;
  return RegisterStock(p);
}

HGDIOBJ StockBrush(UINT Style, COLORREF Color) {
  auto b = std::make_shared<TBrushObj>();
  b->Style = Style;
  b->Color = Color;
  return RegisterStock(b);
}

HGDIOBJ StockFont(LONG Height, LONG Weight, const char16_t* Face) {
  auto f = std::make_shared<TFontObj>();
  f->Lf.lfHeight = Height;
  f->Lf.lfWeight = Weight;
  f->Lf.lfCharSet = DEFAULT_CHARSET;
  // Stops one short of the array so that the last element is left for the terminator.
  for (Integer i = 0; Face[i] && i < LF_FACESIZE - 1; ++i) f->Lf.lfFaceName[i] = Face[i];
  return RegisterStock(f);
}

// Entries are in red, green, blue, flags order, the reverse of the colours in an RGBQUAD, so
// CreateBitmap swaps them when it fills a colour table.
const PALETTEENTRY kDefaultPalette[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// Built on the first call and kept for the run. The builder must not call Stock() itself, not even
// indirectly, since re-entering the initialisation of a local static is undefined; it goes through
// Register, which needs only Reg().
TStock& Stock() {
  static TStock* s = [] {
    auto* st = new TStock;
    st->Obj[WHITE_BRUSH] = StockBrush(BS_SOLID, 0xFFFFFF);
    st->Obj[LTGRAY_BRUSH] = StockBrush(BS_SOLID, 0xC0C0C0);
    st->Obj[GRAY_BRUSH] = StockBrush(BS_SOLID, 0x808080);
    st->Obj[DKGRAY_BRUSH] = StockBrush(BS_SOLID, 0x404040);
    st->Obj[BLACK_BRUSH] = StockBrush(BS_SOLID, 0);
    st->Obj[NULL_BRUSH] = StockBrush(BS_NULL, 0);
    st->Obj[WHITE_PEN] = StockPen(PS_SOLID, 0xFFFFFF);
    st->Obj[BLACK_PEN] = StockPen(PS_SOLID, 0);
    st->Obj[NULL_PEN] = StockPen(PS_NULL, 0);
    st->Obj[OEM_FIXED_FONT] = StockFont(12, FW_NORMAL, u"Courier New");
    st->Obj[ANSI_FIXED_FONT] = StockFont(12, FW_NORMAL, u"Courier New");
    // A negative height asks for a character height and a positive one for a cell height, as in
    // any LOGFONT.
    st->Obj[ANSI_VAR_FONT] = StockFont(-11, FW_NORMAL, u"MS Sans Serif");
    st->Obj[SYSTEM_FONT] = StockFont(16, FW_BOLD, u"System");
    st->Obj[DEVICE_DEFAULT_FONT] = StockFont(16, FW_BOLD, u"System");
    st->Obj[SYSTEM_FIXED_FONT] = StockFont(15, FW_NORMAL, u"Courier New");
    st->Obj[DEFAULT_GUI_FONT] = StockFont(-11, FW_NORMAL, u"MS Shell Dlg");
    auto pal = std::make_shared<TPaletteObj>();
    pal->Entries.assign(kDefaultPalette, kDefaultPalette + 20);
    st->DefPalette = pal;
    st->Obj[DEFAULT_PALETTE] = RegisterStock(pal);
    auto bmp = std::make_shared<TBitmapObj>();
    bmp->Allocate(1, 1, 1, true);
    // Bit 0 is black and bit 1 is white, the same table that CreateBitmap gives its monochrome
    // bitmaps.
    bmp->Colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    st->DefBitmap = bmp;
    // Registered as well, so that the handle a memory DC reports for its first bitmap can be
    // looked up and selected again.
    RegisterStock(bmp);
    return st;
  }();
  return *s;
}

template <class T>
HGDIOBJ Add(std::shared_ptr<T> O) {
  return Register(std::static_pointer_cast<TObj>(std::move(O)));
}

// A template so that it serves both directions between the wide and the ANSI structure. The face
// name is left to the callers, because its character type differs.
template <class D, class S>
void CopyFontFields(D& A, const S& W) {
  A.lfHeight = W.lfHeight;
  A.lfWidth = W.lfWidth;
  A.lfEscapement = W.lfEscapement;
  A.lfOrientation = W.lfOrientation;
  A.lfWeight = W.lfWeight;
  A.lfItalic = W.lfItalic;
  A.lfUnderline = W.lfUnderline;
  A.lfStrikeOut = W.lfStrikeOut;
  A.lfCharSet = W.lfCharSet;
  A.lfOutPrecision = W.lfOutPrecision;
  A.lfClipPrecision = W.lfClipPrecision;
  A.lfQuality = W.lfQuality;
  A.lfPitchAndFamily = W.lfPitchAndFamily;
}

void FontWToA(const LOGFONTW& W, LOGFONTA& A) {
  CopyFontFields(A, W);
  WideString face;
  // The bound lets a name that fills the whole array without a terminator be read without running
  // past its end.
  for (Integer i = 0; i < LF_FACESIZE && W.lfFaceName[i]; ++i) face.push_back(W.lfFaceName[i]);
  AnsiString a = WideToAnsi(face);
  std::memset(A.lfFaceName, 0, sizeof(A.lfFaceName));
  // The converted name may have another length than the wide one, so the cut is made on its bytes.
  // The array was zeroed, and at most LF_FACESIZE - 1 bytes are copied, so a terminator remains.
  std::memcpy(A.lfFaceName, a.data(), std::min<size_t>(a.size(), LF_FACESIZE - 1));
}

void FontAToW(const LOGFONTA& A, LOGFONTW& W) {
  CopyFontFields(W, A);
  AnsiString a;
  for (Integer i = 0; i < LF_FACESIZE && A.lfFaceName[i]; ++i) a.push_back(A.lfFaceName[i]);
  WideString w = AnsiToWide(a);
  std::memset(W.lfFaceName, 0, sizeof(W.lfFaceName));
  // A name that is too long is cut here, and the zeroed last element ends it.
  for (size_t i = 0; i < w.size() && i < LF_FACESIZE - 1; ++i) W.lfFaceName[i] = w[i];
}

// Shared body of GetObjectA and GetObjectW; Wide matters only for fonts. Each case fills the
// record for its type from the object's fields and passes it to put.
Integer GetObjectImpl(HGDIOBJ Object, Integer Count, void* Buffer, bool Wide) {
  auto o = Lookup(Object);
  if (!o) return 0;
  // A null Buffer asks for the size needed. Otherwise as much as fits is copied and its length
  // answered: Count 4 for a LOGBRUSH copies its first 4 bytes and gives 4. A Count of zero or less
  // copies nothing.
  auto put = [&](const void* rec, Integer size) -> Integer {
    if (!Buffer) return size;
    Integer n = std::min(Count, size);
    if (n <= 0) return 0;
    std::memcpy(Buffer, rec, static_cast<size_t>(n));
    return n;
  };
  switch (o->Type) {
    case OBJ_PEN: {
      auto* p = static_cast<TPenObj*>(o.get());
      if (p->Geometric() || !p->UserStyle.empty()) {
        // Pens from ExtCreatePen answer with an EXTLOGPEN, as on Windows.
        EXTLOGPEN e;
        e.elpPenStyle = p->Style;
        e.elpWidth = static_cast<DWORD>(p->Width);
        e.elpBrushStyle = p->BrushStyle;
        e.elpColor = p->Color;
        e.elpNumEntries = static_cast<DWORD>(p->UserStyle.size());
        return put(&e, sizeof(EXTLOGPEN));
      }
      LOGPEN lp;
      lp.lopnStyle = p->Style;
      // A LOGPEN holds its width in the x part of a point; y is not used.
      lp.lopnWidth = TPoint(p->Width, 0);
      lp.lopnColor = p->Color;
      return put(&lp, sizeof(LOGPEN));
    }
    case OBJ_BRUSH: {
      auto* b = static_cast<TBrushObj*>(o.get());
      LOGBRUSH lb;
      lb.lbStyle = b->Style;
      lb.lbColor = b->Color;
      lb.lbHatch = static_cast<ULONG_PTR>(b->Hatch);
      return put(&lb, sizeof(LOGBRUSH));
    }
    case OBJ_FONT: {
      auto* f = static_cast<TFontObj*>(o.get());
      if (Wide) return put(&f->Lf, sizeof(LOGFONTW));
      LOGFONTA a;
      FontWToA(f->Lf, a);
      return put(&a, sizeof(LOGFONTA));
    }
    case OBJ_PAL: {
      auto* p = static_cast<TPaletteObj*>(o.get());
      // For a palette the record is just its number of entries; the colours come from
      // GetPaletteEntries.
      WORD n = static_cast<WORD>(p->Entries.size());
      return put(&n, sizeof(WORD));
    }
    case OBJ_BITMAP: {
      auto* b = static_cast<TBitmapObj*>(o.get());
      DIBSECTION ds;
      ds.dsBm.bmWidth = b->Width;
      ds.dsBm.bmHeight = b->Height;
      ds.dsBm.bmWidthBytes = static_cast<LONG>(b->RowBytes);
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = static_cast<WORD>(b->BitCount);
      // Only a DIB section exposes its pixels; for a device bitmap the pointer is null.
      ds.dsBm.bmBits = b->IsDIB ? b->Bits : nullptr;
      // A DIB section gives the full DIBSECTION only if Count has room for it, or when the size is
      // asked for. A caller with a plain BITMAP buffer falls through to the shorter record.
      if (b->IsDIB && (Count >= static_cast<Integer>(sizeof(DIBSECTION)) || !Buffer)) {
        ds.dsBmih.biWidth = b->Width;
        // The sign carries the row order: negative means the top row comes first in memory.
        ds.dsBmih.biHeight = b->TopDown ? -b->Height : b->Height;
        ds.dsBmih.biBitCount = static_cast<WORD>(b->BitCount);
        ds.dsBmih.biCompression = b->Compression;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(b->RowBytes * b->Height);
        ds.dsBmih.biClrUsed = static_cast<DWORD>(b->BitCount <= 8 ? b->Colors.size() : 0);
        std::memcpy(ds.dsBitfields, b->Masks, sizeof(ds.dsBitfields));
        return put(&ds, sizeof(DIBSECTION));
      }
      return put(&ds.dsBm, sizeof(BITMAP));
    }
  }
  return 0;
}

}  // namespace

// The address is taken before Obj is moved into the map, as the pointer is empty afterwards.
HGDIOBJ Register(std::shared_ptr<TObj> Obj) {
  void* h = Obj.get();
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Map[h] = std::move(Obj);
  return h;
}

// Never dereferences Handle, it only searches for it, so an arbitrary value gives null rather than
// a crash. The shared pointer keeps the object alive for the caller even if another thread
// unregisters it meanwhile.
std::shared_ptr<TObj> Lookup(const void* Handle) {
  if (!Handle) return nullptr;
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.Map.find(Handle);
  return it == r.Map.end() ? nullptr : it->second;
}

bool Unregister(const void* Handle) {
  // Declared before the lock guard on purpose. Locals are destroyed in reverse order, so the mutex
  // is released first, and a destructor that used the registry would not block on it.
  std::shared_ptr<TObj> keep;  // destroyed outside the lock
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.Map.find(Handle);
  if (it == r.Map.end()) return false;
  keep = std::move(it->second);
  r.Map.erase(it);
  return true;
}

// Answers a plain pointer, and the reference taken by Lookup ends here. The pointer is good only
// while the registry holds the DC, so it must not be used after Unregister.
TDCObj* LookupDC(HDC DC) {
  auto o = Lookup(DC);
  if (!o || (o->Type != OBJ_DC && o->Type != OBJ_MEMDC)) return nullptr;
  return static_cast<TDCObj*>(o.get());
}

std::shared_ptr<TBrushObj> LookupBrush(HBRUSH Brush) {
  auto b = LookupAs<TBrushObj>(Brush, OBJ_BRUSH);
  if (b) return b;
  // The window manager accepts a system colour index + 1 in place of a brush.
  uintptr_t v = reinterpret_cast<uintptr_t>(Brush);
  // The value 6, for example, means system colour 5. Zero is a null brush and is not accepted.
  // Real handles were tried first, so only values unknown to the registry get here.
  if (v >= 1 && v <= static_cast<uintptr_t>(SystemColorCount))
    return LookupAs<TBrushObj>(GetSysColorBrush(static_cast<Integer>(v - 1)), OBJ_BRUSH);
  return nullptr;
}

std::shared_ptr<TBitmapObj> DefaultBitmap() { return Stock().DefBitmap; }
std::shared_ptr<TPaletteObj> DefaultPalette() { return Stock().DefPalette; }

// Gives a DC its starting state: black pen, white brush, system font and default palette, plus the
// stock bitmap for a memory DC. The count of a bitmap selected earlier is not lowered, which suits
// NewDC, where none is.
void ResetDCState(TDCObj* DC) {
  TStock& st = Stock();
  DC->S = TDCState();
  DC->S.Pen = LookupAs<TPenObj>(st.Obj[BLACK_PEN], OBJ_PEN);
  DC->S.Brush = LookupAs<TBrushObj>(st.Obj[WHITE_BRUSH], OBJ_BRUSH);
  DC->S.Font = LookupAs<TFontObj>(st.Obj[SYSTEM_FONT], OBJ_FONT);
  DC->S.Palette = st.DefPalette;
  if (DC->Kind == TDCObj::dkMemory) {
    DC->S.Bitmap = st.DefBitmap;
    // Counted like any selection, so that SelectObject and DeleteDC can lower the count without a
    // special case.
    ++DC->S.Bitmap->SelectCount;
  }
}

// Describes the pixels so that row y, counted from the top, is at Row0 + y * Stride whatever the
// memory order. The view points into this bitmap's memory and colour table, so it lasts only as
// long as those do.
TGdiPixels TBitmapObj::Pixels() {
  TGdiPixels p;
  p.Width = Width;
  p.Height = Height;
  p.BitCount = BitCount;
  // Row0 stays null here, which TTarget takes to mean that there is nothing to draw on.
  if (!Bits || Width <= 0 || Height <= 0) return p;
  if (TopDown) {
    p.Row0 = Bits;
    p.Stride = RowBytes;
  } else {
    // In a bottom-up bitmap the top row is stored last. With 3 rows of 8 bytes, Row0 is Bits + 16
    // and Stride is -8, so row 2 is at Bits.
    p.Row0 = Bits + RowBytes * (Height - 1);
    p.Stride = -RowBytes;
  }
  if (BitCount <= 8) {
    p.Colors = Colors.data();
    p.ColorCount = static_cast<Integer>(Colors.size());
  }
  if (BitCount == 16) {
    p.RedMask = Masks[0];
    p.GreenMask = Masks[1];
    p.BlueMask = Masks[2];
  }
  p.MonoDDB = BitCount == 1 && !IsDIB;
  return p;
}

// Reserves zeroed pixels and sets the geometry. The fields change only after the memory has been
// obtained, so a failure leaves the bitmap as it was. The colour table and masks are the caller's
// job.
bool TBitmapObj::Allocate(Integer AWidth, Integer AHeight, Integer ABitCount, bool ATopDown) {
  if (AWidth <= 0 || AHeight <= 0) return false;
  // Rows are rounded up to whole 32-bit units: 10 pixels at 24 bits are 240 bits, which takes 8
  // units or 32 bytes. The sums are done in 64 bits so that large sizes reach the limit check
  // without wrapping.
  const uint64_t row = (static_cast<uint64_t>(AWidth) * static_cast<uint64_t>(ABitCount) + 31) / 32 * 4;
  const uint64_t total = row * static_cast<uint64_t>(AHeight);
  if (total > kMaxBitmapBytes || row > static_cast<uint64_t>(INT32_MAX)) return false;
  uint8_t* mem = new (std::nothrow) uint8_t[static_cast<size_t>(total)]();
  if (!mem) return false;
  Owned.reset(mem);
  Bits = mem;
  Width = AWidth;
  Height = AHeight;
  BitCount = ABitCount;
  RowBytes = static_cast<ptrdiff_t>(row);
  TopDown = ATopDown;
  return true;
}

}  // namespace gdi

using namespace gdi;

// Counts what callers have created and not yet deleted, device contexts included. A number that
// keeps growing points to handles that are not being released.
Integer GtGdiObjectCount() {
  auto& r = Reg();
  std::lock_guard<std::mutex> g(r.Lock);
  Integer n = 0;
  for (auto& kv : r.Map)
    if (!kv.second->Stock) ++n;
  return n;
}

// An index inside the range that has no stock object also gives null.
HGDIOBJ GetStockObject(Integer Index) {
  if (Index < 0 || Index > DC_PEN) return nullptr;
  return Stock().Obj[Index];
}

// Each index has one shared brush, made on first use, so repeated calls give the same handle. The
// mutex keeps two threads from both creating it.
HBRUSH GetSysColorBrush(Integer Index) {
  if (Index < 0 || Index >= SystemColorCount) return nullptr;
  TStock& st = Stock();
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  if (!st.SysBrush[Index]) st.SysBrush[Index] = StockBrush(BS_SOLID, GetSysColor(Index));
  // Follow a changed system colour (GtSetSysColor).
  auto b = LookupAs<TBrushObj>(st.SysBrush[Index], OBJ_BRUSH);
  // The brush object itself is recoloured, so a DC that already has it selected sees the new
  // colour too.
  if (b) b->Color = GetSysColor(Index);
  return static_cast<HBRUSH>(st.SysBrush[Index]);
}

// Pens share one stored type. A geometric pen or one with its own dash list is reported as
// extended, by the same test that makes GetObject answer with an EXTLOGPEN.
DWORD GetObjectType(HGDIOBJ Object) {
  auto o = Lookup(Object);
  if (!o) return 0;
  if (o->Type == OBJ_PEN && (static_cast<TPenObj*>(o.get())->Geometric() ||
                             !static_cast<TPenObj*>(o.get())->UserStyle.empty()))
    return OBJ_EXTPEN;
  return o->Type;
}

BOOL DeleteObject(HGDIOBJ Object) {
  auto o = Lookup(Object);
  if (!o) return FALSE;
  // Deleting a stock object reports success but does nothing, so callers need not know where a
  // handle came from.
  if (o->Stock) return TRUE;
  // A DC must go through DeleteDC, which also gives up its selected bitmap.
  if (o->Type == OBJ_DC || o->Type == OBJ_MEMDC) return FALSE;
  // A bitmap selected into a DC cannot be deleted; pens, brushes and fonts
  // stay alive in the DCs that hold them until they are deselected.
  if (o->Type == OBJ_BITMAP && static_cast<TBitmapObj*>(o.get())->SelectCount > 0) return FALSE;
  return Unregister(Object) ? TRUE : FALSE;
}

Integer GetObjectA(HGDIOBJ Object, Integer Count, void* Buffer) { return GetObjectImpl(Object, Count, Buffer, false); }
Integer GetObjectW(HGDIOBJ Object, Integer Count, void* Buffer) { return GetObjectImpl(Object, Count, Buffer, true); }

// ---------------------------------------------------------------- pens and brushes

HPEN CreatePen(Integer Style, Integer Width, COLORREF Color) {
  // User-defined dashes lie beyond this range and need ExtCreatePen, which takes the dash list.
  if (Style < 0 || Style > static_cast<Integer>(PS_INSIDEFRAME)) return nullptr;
  auto p = std::make_shared<TPenObj>();
  p->Style = static_cast<DWORD>(Style);
  p->Width = Width < 0 ? 0 : Width;
  p->Color = Color;
  return static_cast<HPEN>(Add(p));
}

HPEN CreatePenIndirect(const LOGPEN* Pen) {
  if (!Pen) return nullptr;
  return CreatePen(static_cast<Integer>(Pen->lopnStyle), Pen->lopnWidth.X, Pen->lopnColor);
}

HPEN ExtCreatePen(DWORD Style, DWORD Width, const LOGBRUSH* Brush, DWORD StyleCount, const DWORD* StyleEntries) {
  if (!Brush) return nullptr;
  // Style packs several fields into one value; the line style and the pen type are masked out
  // separately, while the pen keeps the whole value.
  const DWORD kind = Style & PS_STYLE_MASK;
  if (kind > PS_ALTERNATE) return nullptr;
  const bool geometric = (Style & PS_TYPE_MASK) == PS_GEOMETRIC;
  // A cosmetic pen must have width 1; only a geometric pen can be wider.
  if (!geometric && Width != 1) return nullptr;
  if (kind == PS_USERSTYLE && (StyleCount == 0 || StyleCount > 16 || !StyleEntries)) return nullptr;
  auto p = std::make_shared<TPenObj>();
  p->Style = Style;
  // The cap keeps the unsigned width inside the Integer range; a huge DWORD would otherwise turn
  // negative.
  p->Width = static_cast<Integer>(std::min<DWORD>(Width, 1u << 20));
  p->Color = Brush->lbColor;
  p->BrushStyle = Brush->lbStyle;
  // The dash lengths are copied, so the caller's array may go away after the call.
  if (kind == PS_USERSTYLE) p->UserStyle.assign(StyleEntries, StyleEntries + StyleCount);
  return static_cast<HPEN>(Add(p));
}

HBRUSH CreateSolidBrush(COLORREF Color) {
  auto b = std::make_shared<TBrushObj>();
  b->Style = BS_SOLID;
  b->Color = Color;
  return static_cast<HBRUSH>(Add(b));
}

HBRUSH CreateHatchBrush(Integer Hatch, COLORREF Color) {
  if (Hatch < HS_HORIZONTAL || Hatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<TBrushObj>();
  b->Style = BS_HATCHED;
  b->Color = Color;
  b->Hatch = Hatch;
  return static_cast<HBRUSH>(Add(b));
}

// The brush takes its own copy of the pixels, colours and masks, so the source bitmap can be
// redrawn or deleted afterwards without changing the brush.
HBRUSH CreatePatternBrush(HBITMAP Bitmap) {
  auto src = LookupAs<TBitmapObj>(Bitmap, OBJ_BITMAP);
  if (!src || !src->Bits) return nullptr;
  auto copy = std::make_shared<TBitmapObj>();
  if (!copy->Allocate(src->Width, src->Height, src->BitCount, src->TopDown)) return nullptr;
  // One block copy is enough because the copy was allocated with the same size, depth and row
  // order, and so has the same row length.
  std::memcpy(copy->Bits, src->Bits, static_cast<size_t>(src->RowBytes * src->Height));
  copy->IsDIB = src->IsDIB;
  copy->Colors = src->Colors;
  std::memcpy(copy->Masks, src->Masks, sizeof(copy->Masks));
  auto b = std::make_shared<TBrushObj>();
  b->Style = BS_PATTERN;
  b->Pattern = copy;
  return static_cast<HBRUSH>(Add(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* Brush) {
  if (!Brush) return nullptr;
  switch (Brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(Brush->lbColor);
    // Hands out the shared stock brush instead of a new object; DeleteObject on it does no harm.
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<Integer>(Brush->lbHatch), Brush->lbColor);
    // For a pattern, lbHatch carries the bitmap handle instead of a hatch number.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(Brush->lbHatch));
  }
  return nullptr;
}

// ---------------------------------------------------------------- fonts

HFONT CreateFontIndirectW(const LOGFONTW* Font) {
  if (!Font) return nullptr;
  auto f = std::make_shared<TFontObj>();
  f->Lf = *Font;
  // Forces an end to the name, since the caller's array may be full without a terminator.
  f->Lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(Add(f));
}

HFONT CreateFontIndirectA(const LOGFONTA* Font) {
  if (!Font) return nullptr;
  LOGFONTW w;
  // The ANSI form is widened first, so that fonts are stored in the wide form alone.
  FontAToW(*Font, w);
  return CreateFontIndirectW(&w);
}

HFONT CreateFontW(Integer Height, Integer Width, Integer Escapement, Integer Orientation, Integer Weight,
                  DWORD Italic, DWORD Underline, DWORD StrikeOut, DWORD CharSet, DWORD OutPrecision,
                  DWORD ClipPrecision, DWORD Quality, DWORD PitchAndFamily, const WCHAR* FaceName) {
  LOGFONTW lf;
  lf.lfHeight = Height;
  lf.lfWidth = Width;
  lf.lfEscapement = Escapement;
  lf.lfOrientation = Orientation;
  lf.lfWeight = Weight;
  lf.lfItalic = static_cast<BYTE>(Italic);
  lf.lfUnderline = static_cast<BYTE>(Underline);
  lf.lfStrikeOut = static_cast<BYTE>(StrikeOut);
  lf.lfCharSet = static_cast<BYTE>(CharSet);
  lf.lfOutPrecision = static_cast<BYTE>(OutPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(ClipPrecision);
  lf.lfQuality = static_cast<BYTE>(Quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(PitchAndFamily);
  // Stops at the terminator or one short of the array. A null FaceName copies nothing.
  for (Integer i = 0; FaceName && FaceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = FaceName[i];
  return CreateFontIndirectW(&lf);
}

// ---------------------------------------------------------------- bitmaps

HBITMAP CreateBitmap(Integer Width, Integer Height, UINT Planes, UINT BitCount, const void* Bits) {
  if (Planes != 1 || Width < 0 || Height < 0) return nullptr;
  if (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 16 && BitCount != 24 && BitCount != 32)
    return nullptr;
  if (Width == 0 || Height == 0) {
    // Windows hands back the 1 x 1 monochrome stock bitmap.
    return static_cast<HBITMAP>(static_cast<HGDIOBJ>(Stock().DefBitmap.get()));
  }
  auto b = std::make_shared<TBitmapObj>();
  if (!b->Allocate(Width, Height, static_cast<Integer>(BitCount), true)) return nullptr;
  // Colour 0 is black and colour 1 is white.
  if (BitCount == 1) b->Colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  if (BitCount == 16) {
    // Five bits each for red, green and blue, with the top bit unused.
    b->Masks[0] = 0x7C00;
    b->Masks[1] = 0x03E0;
    b->Masks[2] = 0x001F;
  }
  if (BitCount == 4 || BitCount == 8) {
    // A device bitmap of a palette depth takes the default palette's colours.
    const size_t n = size_t(1) << BitCount;
    // Starts all black, since only 20 default colours exist. A 4-bit bitmap takes the first 16 of
    // them; an 8-bit one takes all 20 and stays black from index 20 on.
    b->Colors.assign(n, RGBQUAD{});
    for (size_t i = 0; i < n && i < 20; ++i)
      b->Colors[i] = RGBQUAD{kDefaultPalette[i].peBlue, kDefaultPalette[i].peGreen, kDefaultPalette[i].peRed, 0};
  }
  if (Bits) {
    // Source rows are padded to 16 bits.
    const size_t srcRow = (static_cast<size_t>(Width) * BitCount + 15) / 16 * 2;
    // The source row is the shorter one or equal: 3 pixels at 24 bits take 10 bytes there and 12
    // here. Only the 10 are copied, and the remaining bytes keep the zeros from Allocate.
    const size_t n = std::min<size_t>(srcRow, static_cast<size_t>(b->RowBytes));
    for (Integer y = 0; y < Height; ++y)
      std::memcpy(b->Bits + b->RowBytes * y, static_cast<const uint8_t*>(Bits) + srcRow * y, n);
  }
  return static_cast<HBITMAP>(Add(b));
}

// Creates a bitmap whose pixels the caller can reach directly. Section and Offset are ignored: the
// memory is always the bitmap's own, never a mapped file.
HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO* Info, UINT Usage, void** Bits, void* Section, DWORD Offset) {
  (void)Section;
  (void)Offset;
  // Cleared first, so that after any failure below the caller finds null and not an old pointer.
  if (Bits) *Bits = nullptr;
  if (!Info) return nullptr;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  // INT32_MIN is refused because its positive counterpart does not fit an Integer, and the height
  // is negated below.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      h.biPlanes != 1)
    return nullptr;
  const Integer bc = h.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return nullptr;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 32))) return nullptr;
  auto b = std::make_shared<TBitmapObj>();
  const Integer height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // A negative height means top-down rows. The sign is turned into a flag, and the bitmap stores a
  // positive height.
  if (!b->Allocate(h.biWidth, height, bc, h.biHeight < 0)) return nullptr;
  b->IsDIB = true;
  b->Compression = h.biCompression;
  // The colours or masks follow the header, whose length is taken from biSize rather than from the
  // structure.
  const uint8_t* table = reinterpret_cast<const uint8_t*>(Info) + h.biSize;
  if (bc <= 8) {
    const size_t n = size_t(1) << bc;
    // Zero means a full table, and a larger number is cut to it. At 8 bits, 0 and 300 both give
    // 256, while 16 reads 16 colours and leaves the other 240 black.
    size_t used = h.biClrUsed ? std::min<size_t>(h.biClrUsed, n) : n;
    b->Colors.assign(n, RGBQUAD{});
    // In this mode the table holds 16-bit indexes into the DC's palette instead of colours.
    // Without a usable DC the default palette stands in.
    if (Usage == DIB_PAL_COLORS) {
      TDCObj* dc = LookupDC(DC);
      const std::vector<PALETTEENTRY>& pal = (dc && dc->S.Palette) ? dc->S.Palette->Entries : DefaultPalette()->Entries;
      const WORD* idx = reinterpret_cast<const WORD*>(table);
      for (size_t i = 0; i < used; ++i) {
        // An index past the end takes the last palette entry; an empty palette gives black.
        const PALETTEENTRY& e = pal.empty() ? PALETTEENTRY{} : pal[std::min<size_t>(idx[i], pal.size() - 1)];
        b->Colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      }
    } else {
      std::memcpy(b->Colors.data(), table, used * sizeof(RGBQUAD));
      for (auto& c : b->Colors) c.rgbReserved = 0;
    }
  } else if (bc == 16) {
    // Three 32-bit masks, red, green and blue, stand where the colour table would be.
    if (h.biCompression == BI_BITFIELDS) std::memcpy(b->Masks, table, 12);
    else {
      b->Masks[0] = 0x7C00;
      b->Masks[1] = 0x03E0;
      b->Masks[2] = 0x001F;
    }
  } else if (bc == 32) {
    if (h.biCompression == BI_BITFIELDS) std::memcpy(b->Masks, table, 12);
    else {
      b->Masks[0] = 0xFF0000;
      b->Masks[1] = 0xFF00;
      b->Masks[2] = 0xFF;
    }
  }
  // The pointer leads into memory that the bitmap owns, so the caller must not free it or use it
  // once the bitmap is gone.
  if (Bits) *Bits = b->Bits;
  return static_cast<HBITMAP>(Add(b));
}

// Picks the format from what the DC draws on: the selected bitmap for a memory DC, the reported
// depth for a surface, and otherwise 32 bits.
HBITMAP CreateCompatibleBitmap(HDC DC, Integer Width, Integer Height) {
  TDCObj* dc = LookupDC(DC);
  if (!dc || Width < 0 || Height < 0) return nullptr;
  if (Width == 0 || Height == 0) return CreateBitmap(0, 0, 1, 1, nullptr);
  if (dc->Kind == TDCObj::dkMemory && dc->S.Bitmap) {
    const TBitmapObj& sel = *dc->S.Bitmap;
    // A fresh memory DC holds the monochrome stock bitmap, so this gives a monochrome result until
    // a colour bitmap is selected.
    if (sel.BitCount == 1 && !sel.IsDIB) return CreateBitmap(Width, Height, 1, 1, nullptr);
    if (sel.IsDIB) {
      // A DIB section selected: a DIB section of the same layout.
      std::vector<uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
      // The buffer behind this has room for the header and the largest table, 256 colours, so each
      // depth fits.
      auto* bi = reinterpret_cast<BITMAPINFO*>(buf.data());
      bi->bmiHeader = BITMAPINFOHEADER();
      bi->bmiHeader.biWidth = Width;
      bi->bmiHeader.biHeight = sel.TopDown ? -Height : Height;
      bi->bmiHeader.biBitCount = static_cast<WORD>(sel.BitCount);
      bi->bmiHeader.biCompression = sel.Compression;
      if (sel.BitCount <= 8) {
        // The selected bitmap's present colours are passed on, so changes made by SetDIBColorTable
        // carry over to the new one.
        bi->bmiHeader.biClrUsed = static_cast<DWORD>(sel.Colors.size());
        std::memcpy(buf.data() + sizeof(BITMAPINFOHEADER), sel.Colors.data(), sel.Colors.size() * sizeof(RGBQUAD));
      } else if (sel.Compression == BI_BITFIELDS) {
        std::memcpy(buf.data() + sizeof(BITMAPINFOHEADER), sel.Masks, 12);
      }
      return CreateDIBSection(DC, bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    }
    return CreateBitmap(Width, Height, 1, static_cast<UINT>(sel.BitCount), nullptr);
  }
  if (dc->Kind == TDCObj::dkSurface && dc->Surface) {
    // A surface may report some other depth; anything not listed below falls through to 32 bits.
    Integer bits = dc->Surface->DeviceCaps(BITSPIXEL);
    if (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)
      return CreateBitmap(Width, Height, 1, static_cast<UINT>(bits), nullptr);
  }
  return CreateBitmap(Width, Height, 1, 32, nullptr);
}

HBITMAP CreateDIBitmap(HDC DC, const BITMAPINFOHEADER* Header, DWORD Init, const void* Bits, const BITMAPINFO* Info,
                       UINT Usage) {
  if (!Header) return nullptr;
  // The sign of the height only tells the row order of the source bits, so the new bitmap is sized
  // from its absolute value.
  const Integer h = Header->biHeight < 0 ? -Header->biHeight : Header->biHeight;
  HBITMAP bmp = DC ? CreateCompatibleBitmap(DC, Header->biWidth, h) : CreateBitmap(Header->biWidth, h, 1, 32, nullptr);
  if (!bmp) return nullptr;
  // The pixels are filled in only when the flag, the bits and their description are all given;
  // otherwise the new bitmap stays zeroed.
  if ((Init & CBM_INIT) && Bits && Info) SetDIBits(DC, bmp, 0, static_cast<UINT>(h), Bits, Info, Usage);
  return bmp;
}

// Works on the DIB section currently selected into a memory DC. Copying ends at Count or at the
// end of the table: with 16 colours, Start 10 and Count 20 give 6. A Start past the end gives 0.
UINT GetDIBColorTable(HDC DC, UINT Start, UINT Count, RGBQUAD* Colors) {
  TDCObj* dc = LookupDC(DC);
  if (!dc || dc->Kind != TDCObj::dkMemory || !dc->S.Bitmap || !Colors) return 0;
  const TBitmapObj& b = *dc->S.Bitmap;
  if (b.BitCount > 8 || !b.IsDIB) return 0;
  UINT n = 0;
  for (UINT i = Start; i < b.Colors.size() && n < Count; ++i, ++n) Colors[n] = b.Colors[i];
  return n;
}

// Pixels hold indexes, so changing an entry recolours each pixel that uses it without touching the
// pixel data. Entries past the end of the table are ignored and not counted.
UINT SetDIBColorTable(HDC DC, UINT Start, UINT Count, const RGBQUAD* Colors) {
  TDCObj* dc = LookupDC(DC);
  if (!dc || dc->Kind != TDCObj::dkMemory || !dc->S.Bitmap || !Colors) return 0;
  TBitmapObj& b = *dc->S.Bitmap;
  if (b.BitCount > 8 || !b.IsDIB) return 0;
  UINT n = 0;
  for (UINT i = Start; i < b.Colors.size() && n < Count; ++i, ++n) {
    b.Colors[i] = Colors[n];
    b.Colors[i].rgbReserved = 0;
  }
  return n;
}

// ---------------------------------------------------------------- palettes

HPALETTE CreatePalette(const LOGPALETTE* Palette) {
  if (!Palette || Palette->palVersion != 0x300 || Palette->palNumEntries == 0) return nullptr;
  auto p = std::make_shared<TPaletteObj>();
  p->Entries.assign(Palette->palPalEntry, Palette->palPalEntry + Palette->palNumEntries);
  return static_cast<HPALETTE>(Add(p));
}

UINT GetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, PALETTEENTRY* Entries) {
  auto p = LookupAs<TPaletteObj>(Palette, OBJ_PAL);
  if (!p) return 0;
  // Linked is a weak reference, so the palette does not keep the bitmap alive. Once the bitmap is
  // gone, the colours from the last read remain.
  if (auto bmp = p->Linked.lock()) {
    // A bitmap's palette reads the bitmap's current colour table.
    p->Entries.resize(bmp->Colors.size());
    for (size_t i = 0; i < bmp->Colors.size(); ++i)
      p->Entries[i] = PALETTEENTRY{bmp->Colors[i].rgbRed, bmp->Colors[i].rgbGreen, bmp->Colors[i].rgbBlue, 0};
  }
  // Without a buffer the answer is the total number of entries, whatever Start and Count say.
  if (!Entries) return static_cast<UINT>(p->Entries.size());
  UINT n = 0;
  for (UINT i = Start; i < p->Entries.size() && n < Count; ++i, ++n) Entries[n] = p->Entries[i];
  return n;
}

UINT SetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries) {
  auto p = LookupAs<TPaletteObj>(Palette, OBJ_PAL);
  // Stock palettes are shared by each DC that starts out with them and so must not change.
  if (!p || p->Stock || !Entries) return 0;
  auto bmp = p->Linked.lock();
  UINT n = 0;
  for (UINT i = Start; i < p->Entries.size() && n < Count; ++i, ++n) {
    p->Entries[i] = Entries[n];
    // Writes through to the linked bitmap, so its pixels take the new colours at once. The colour
    // order is swapped for RGBQUAD.
    if (bmp && i < bmp->Colors.size())
      bmp->Colors[i] = RGBQUAD{Entries[n].peBlue, Entries[n].peGreen, Entries[n].peRed, 0};
  }
  return n;
}

// Answers the previous palette for the caller to put back. A null or foreign handle changes
// nothing. The DC shares ownership, so the palette outlives a DeleteObject while selected.
HPALETTE SelectPalette(HDC DC, HPALETTE Palette, BOOL ForceBackground) {
  (void)ForceBackground;
  TDCObj* dc = LookupDC(DC);
  auto p = LookupAs<TPaletteObj>(Palette, OBJ_PAL);
  if (!dc || !p) return nullptr;
  HPALETTE old = reinterpret_cast<HPALETTE>(dc->S.Palette.get());
  dc->S.Palette = p;
  return old;
}

UINT RealizePalette(HDC DC) {
  // True-colour devices have no hardware palette to map.
  return LookupDC(DC) ? 0 : GDI_ERROR;
}

UINT GetSystemPaletteEntries(HDC DC, UINT Start, UINT Count, PALETTEENTRY* Entries) {
  (void)DC;
  (void)Start;
  (void)Count;
  (void)Entries;
  return 0;  // not a palette device
}

UINT GetNearestPaletteIndex(HPALETTE Palette, COLORREF Color) {
  auto p = LookupAs<TPaletteObj>(Palette, OBJ_PAL);
  if (!p || p->Entries.empty()) return CLR_INVALID;
  std::vector<RGBQUAD> q(p->Entries.size());
  // NearestIndex expects a bitmap colour table, so the entries are reordered into one. The mask
  // drops the top byte of Color, which is not part of the colour itself.
  for (size_t i = 0; i < q.size(); ++i) q[i] = RGBQUAD{p->Entries[i].peBlue, p->Entries[i].peGreen, p->Entries[i].peRed, 0};
  return NearestIndex(q.data(), static_cast<Integer>(q.size()), Color & 0xFFFFFF);
}

// ---------------------------------------------------------------- regions

namespace {

std::shared_ptr<TRgnObj> Rgn(HRGN R) { return LookupAs<TRgnObj>(R, OBJ_REGION); }

HRGN NewRgn(TRegion R) {
  auto o = std::make_shared<TRgnObj>();
  o->R = std::move(R);
  return static_cast<HRGN>(Add(o));
}

}  // namespace

HRGN CreateRectRgn(Integer Left, Integer Top, Integer Right, Integer Bottom) {
  return NewRgn(TRegion::FromRect(TRect(Left, Top, Right, Bottom)));
}

HRGN CreateRectRgnIndirect(const TRect* R) {
  return R ? CreateRectRgn(R->Left, R->Top, R->Right, R->Bottom) : nullptr;
}

// Turns the outline into pixel spans through FillPolygons. Fewer than three points enclose nothing
// and give a valid but empty region, not a failure.
HRGN CreatePolygonRgn(const TPoint* Points, Integer Count, Integer FillMode) {
  if (!Points || Count < 0) return nullptr;
  TPolyD poly;
  // Starts inside out so that the first point sets all four sides. With no points it stays that
  // way, which is why the short count returns before the box is used.
  TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (Integer i = 0; i < Count; ++i) {
    poly.push_back({static_cast<double>(Points[i].X), static_cast<double>(Points[i].Y)});
    box.Left = std::min(box.Left, Points[i].X);
    box.Top = std::min(box.Top, Points[i].Y);
    // Right and bottom are exclusive, hence the + 1: points from 0 to 10 give a box from 0 to 11.
    box.Right = std::max(box.Right, Points[i].X + 1);
    box.Bottom = std::max(box.Bottom, Points[i].Y + 1);
  }
  if (Count < 3) return NewRgn(TRegion());
  return NewRgn(TRegion::FromSpans(FillPolygons({poly}, FillMode == WINDING, box)));
}

// Points holds the polygons one after another, and Counts says how many belong to each, so p runs
// on across them. All are filled in one call, which lets FillMode decide where they overlap: with
// ALTERNATE, a square inside another leaves a hole.
HRGN CreatePolyPolygonRgn(const TPoint* Points, const Integer* Counts, Integer PolyCount, Integer FillMode) {
  if (!Points || !Counts || PolyCount < 0) return nullptr;
  std::vector<TPolyD> polys;
  TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  const TPoint* p = Points;
  for (Integer k = 0; k < PolyCount; ++k) {
    if (Counts[k] < 0) return nullptr;
    TPolyD poly;
    for (Integer i = 0; i < Counts[k]; ++i, ++p) {
      poly.push_back({static_cast<double>(p->X), static_cast<double>(p->Y)});
      box.Left = std::min(box.Left, p->X);
      box.Top = std::min(box.Top, p->Y);
      box.Right = std::max(box.Right, p->X + 1);
      box.Bottom = std::max(box.Bottom, p->Y + 1);
    }
    // Fewer than three points enclose nothing, as in CreatePolygonRgn.
    if (poly.size() >= 3) polys.push_back(std::move(poly));
  }
  if (polys.empty()) return NewRgn(TRegion());
  return NewRgn(TRegion::FromSpans(FillPolygons(polys, FillMode == WINDING, box)));
}

// Dest must be an existing region and receives the result; it may also be one of the sources,
// because the combination is finished before it is assigned. RGN_COPY does not look at Src2, so
// that may be null.
Integer CombineRgn(HRGN Dest, HRGN Src1, HRGN Src2, Integer Mode) {
  auto d = Rgn(Dest), a = Rgn(Src1);
  if (!d || !a || Mode < RGN_AND || Mode > RGN_COPY) return ERROR;
  if (Mode == RGN_COPY) {
    d->R = a->R;
    return d->R.Kind();
  }
  auto b = Rgn(Src2);
  if (!b) return ERROR;
  d->R = TRegion::Combine(a->R, b->R, Mode);
  return d->R.Kind();
}

Integer OffsetRgn(HRGN Region, Integer DX, Integer DY) {
  auto r = Rgn(Region);
  if (!r) return ERROR;
  r->R.Offset(DX, DY);
  return r->R.Kind();
}

Integer GetRgnBox(HRGN Region, TRect* R) {
  auto r = Rgn(Region);
  if (!r || !R) return ERROR;
  *R = r->R.Box();
  return r->R.Kind();
}

BOOL PtInRegion(HRGN Region, Integer X, Integer Y) {
  auto r = Rgn(Region);
  return r && r->R.Contains(X, Y) ? TRUE : FALSE;
}

// The corners are put in order first, so a rectangle given as (10, 10, 0, 0) is tested as (0, 0,
// 10, 10).
BOOL RectInRegion(HRGN Region, const TRect* R) {
  auto r = Rgn(Region);
  if (!r || !R) return FALSE;
  TRect n(std::min(R->Left, R->Right), std::min(R->Top, R->Bottom), std::max(R->Left, R->Right),
          std::max(R->Top, R->Bottom));
  return r->R.Intersects(n) ? TRUE : FALSE;
}

// Compares the shapes, not the handles, so two separate regions covering the same area are equal.
BOOL EqualRgn(HRGN A, HRGN B) {
  auto a = Rgn(A), b = Rgn(B);
  if (!a || !b) return ERROR;
  return a->R == b->R ? TRUE : FALSE;
}

// Replaces the shape behind an existing handle, so its holders need no new one. A DC that took its
// clip from this region earlier keeps the old shape.
BOOL SetRectRgn(HRGN Region, Integer Left, Integer Top, Integer Right, Integer Bottom) {
  auto r = Rgn(Region);
  if (!r) return FALSE;
  r->R = TRegion::FromRect(TRect(Left, Top, Right, Bottom));
  return TRUE;
}
