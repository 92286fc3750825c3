// Image lists: the pixels of each image (0x00RRGGBB) and its transparency,
// drawn through the GDI stand-in with the classic AND-then-OR mask blits.
#include "platform/ui/itemviews/imglist.h"

#include <algorithm>
#include <memory>
#include <set>

#include "platform/base/sysutils.h"
#include "platform/graphics/bitmap.h"

// Stores same-sized images in memory, draws them through GDI calls, and wraps that in a component
// that reports changes. The ImageList_ functions check a handle against the set of live lists, cut
// added bitmaps into images and blit them back out. TCustomImageList makes its list on first use
// and sends its edits through Change, which tells the registered links and then its own handler.
// Pixels and Clear run in parallel, so code that adds, moves or removes an image must do the same
// to both.
struct _IMAGELIST {
  Integer Width = 0, Height = 0;
  UINT Flags = 0;
  COLORREF Bk = CLR_NONE;
  // One entry for each image, Width * Height values with the top row first.
  std::vector<std::vector<uint32_t>> Pixels;
  std::vector<std::vector<uint8_t>> Clear;  // 1 where the image is transparent
};

namespace {

// Lists live until ImageList_Destroy; the set itself for the whole run.
auto& g_Lists = *new std::set<HIMAGELIST>;

// Looks the pointer up without following it, so a destroyed list is recognised without reading
// freed memory. It has to come before any access through the handle.
bool Valid(HIMAGELIST L) { return L && g_Lists.count(L) != 0; }
bool IsMasked(HIMAGELIST L) { return (L->Flags & ILC_MASK) != 0; }

// A COLORREF has red in its low byte, the stored pixels have it in the third: 0x0000FF (red)
// becomes 0xFF0000.
uint32_t FromColorRef(COLORREF C) { return (uint32_t{GetRValue(C)} << 16) | (uint32_t{GetGValue(C)} << 8) | GetBValue(C); }

// The pixels of a bitmap, top row first; false for a handle that is not one.
bool ReadBitmap(HBITMAP B, Integer& Width, Integer& Height, std::vector<uint32_t>& Out) {
  BITMAP Info;
  if (!B || GetObjectW(B, sizeof(Info), &Info) == 0 || Info.bmWidth <= 0 || Info.bmHeight == 0) return false;
  Width = Info.bmWidth;
  // bmHeight may be negative for a top-down bitmap; only its size matters, since the rows are
  // asked for bottom-up below.
  Height = std::abs(Info.bmHeight);
  BITMAPINFO BI;
  BI.bmiHeader.biWidth = Width;
  BI.bmiHeader.biHeight = Height;  // bottom-up
  BI.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> Rows(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  HDC DC = CreateCompatibleDC(nullptr);
  const Integer Got = GetDIBits(DC, B, 0, static_cast<UINT>(Height), Rows.data(), &BI, DIB_RGB_COLORS);
  DeleteDC(DC);
  // A partial read counts as a failure, so Out is not filled with rows that were not delivered.
  if (Got != Height) return false;
  Out.resize(Rows.size());
  // Turns the rows over: with Height 3, output row 0 comes from row 2. The mask clears the top
  // byte, so pixels can be compared with plain RGB values.
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x)
      Out[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] =
          Rows[static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] & 0xFFFFFF;
  return true;
}

// Splits a strip into whole images of the list's size. Clear answers
// whether a pixel (of the strip, or of the mask strip) is transparent.
template <class TClearFn>
Integer AddStrip(HIMAGELIST L, const std::vector<uint32_t>& Strip, Integer SW, Integer SH, TClearFn ClearAt,
                 Integer MaxImages = -1) {
  // Another height, or not even one whole image, is refused rather than
  // leaving images made of what lies beyond the strip.
  if (SH != L->Height || SW < L->Width || L->Width <= 0) return -1;
  // Columns left over at the right are ignored: a strip 50 wide in a list of width 16 gives 3
  // images and drops 2 columns.
  Integer N = SW / L->Width;
  if (MaxImages >= 0) N = std::min(N, MaxImages);
  // The index of the first new image, which is what the caller gets back.
  const Integer First = static_cast<Integer>(L->Pixels.size());
  const size_t Size = static_cast<size_t>(L->Width) * static_cast<size_t>(L->Height);
  for (Integer i = 0; i < N; ++i) {
    std::vector<uint32_t> P(Size);
    std::vector<uint8_t> C(Size, 0);
    for (Integer y = 0; y < L->Height; ++y)
      for (Integer x = 0; x < L->Width; ++x) {
        // From counts in rows of the strip, To in rows of one image. With width 16 and a strip of
        // 48, image 1 at x = 2, y = 1 reads 48 + 18 = 66 and writes 18.
        const size_t From = static_cast<size_t>(y) * static_cast<size_t>(SW) + static_cast<size_t>(i * L->Width + x);
        const size_t To = static_cast<size_t>(y) * static_cast<size_t>(L->Width) + static_cast<size_t>(x);
        // Without ILC_MASK the test is not even called, and the new pixels are stored as opaque.
        const bool Clear = IsMasked(L) && ClearAt(From);
        C[To] = Clear ? 1 : 0;
        P[To] = Clear ? 0 : Strip[From];  // transparent pixels are kept black, as the mask blits need
      }
    L->Pixels.push_back(std::move(P));
    L->Clear.push_back(std::move(C));
  }
  return First;
}

// Reads a mask strip of the same size: light pixels are transparent.
bool ReadMask(HBITMAP Mask, Integer SW, Integer SH, std::vector<uint8_t>& Out) {
  std::vector<uint32_t> M;
  Integer MW = 0, MH = 0;
  // The mask may be wider than the image but must have the same height. It is read with its own
  // row length MW and stored with SW, so ClearAt can use the strip's index for both.
  if (!ReadBitmap(Mask, MW, MH, M) || MW < SW || MH != SH) return false;
  Out.assign(static_cast<size_t>(SW) * static_cast<size_t>(SH), 0);
  for (Integer y = 0; y < SH; ++y)
    for (Integer x = 0; x < SW; ++x) {
      const uint32_t P = M[static_cast<size_t>(y) * static_cast<size_t>(MW) + static_cast<size_t>(x)];
      const Integer Sum = static_cast<Integer>((P >> 16) & 0xFF) + static_cast<Integer>((P >> 8) & 0xFF) +
                          static_cast<Integer>(P & 0xFF);
      // Compares the sum of the channels with 384: grey 128 is transparent, grey 127 (381) is not,
      // and pure red (255) is not either.
      Out[static_cast<size_t>(y) * static_cast<size_t>(SW) + static_cast<size_t>(x)] = Sum >= 3 * 128 ? 1 : 0;
    }
  return true;
}

// A 32-bit bitmap of W x H pixels (top row first) selected into a memory DC.
struct TMemPixels {
  HDC DC = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ Old = nullptr;
  // Pixels must hold at least W * H values. If the bitmap cannot be made, Old stays null and the
  // destructor has nothing to select back.
  TMemPixels(Integer W, Integer H, const std::vector<uint32_t>& Pixels) {
    BITMAPINFO BI;
    BI.bmiHeader.biWidth = W;
    BI.bmiHeader.biHeight = H;
    BI.bmiHeader.biBitCount = 32;
    void* Bits = nullptr;
    DC = CreateCompatibleDC(nullptr);
    Bitmap = CreateDIBSection(DC, &BI, DIB_RGB_COLORS, &Bits, nullptr, 0);
    if (Bitmap && Bits) {
      auto* Out = static_cast<uint32_t*>(Bits);
      // The section is bottom-up because biHeight is positive, so row y is written to row H - 1 -
      // y.
      for (Integer y = 0; y < H; ++y)
        std::copy_n(Pixels.begin() + static_cast<std::ptrdiff_t>(y) * W, W,
                    Out + static_cast<std::ptrdiff_t>(H - 1 - y) * W);
    }
    if (Bitmap) Old = SelectObject(DC, Bitmap);
  }
  // The old bitmap is selected back first, since GDI does not delete a bitmap that is still
  // selected into a DC.
  ~TMemPixels() {
    if (Old) SelectObject(DC, Old);
    if (Bitmap) DeleteObject(Bitmap);
    DeleteDC(DC);
  }
};

// Draws the pixels whose Clear is 0 and leaves the others alone.
void DrawMasked(HDC DC, Integer X, Integer Y, Integer W, Integer H, Integer Stride, const uint32_t* Pixels,
                const uint8_t* Clear) {
  // Over a transparent pixel the destination is ANDed with 0xFFFFFF and ORed with 0, so it stays.
  // Over an opaque one it is ANDed with 0 and ORed with the pixel: 0x123456 becomes 0, then
  // 0xFF0000.
  std::vector<uint32_t> And(static_cast<size_t>(W) * static_cast<size_t>(H)), Or(And.size());
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      // Stride is the full row length of the source and W the part drawn, so a clipped draw still
      // starts each row at the right place.
      const size_t From = static_cast<size_t>(y) * static_cast<size_t>(Stride) + static_cast<size_t>(x);
      const size_t To = static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x);
      And[To] = Clear[From] ? 0xFFFFFF : 0;
      Or[To] = Clear[From] ? 0 : Pixels[From];
    }
  TMemPixels A(W, H, And), O(W, H, Or);
  // The order matters: the AND clears the opaque places that the OR then fills. The other way
  // round, the AND would wipe the image out again.
  BitBlt(DC, X, Y, W, H, A.DC, 0, 0, SRCAND);
  BitBlt(DC, X, Y, W, H, O.DC, 0, 0, SRCPAINT);
}

}  // namespace

// The last two arguments are ignored, as the vectors grow when needed. The caller owns the list
// and ends it with ImageList_Destroy.
HIMAGELIST ImageList_Create(Integer Width, Integer Height, UINT Flags, Integer, Integer) {
  if (Width <= 0 || Height <= 0) return nullptr;
  auto* L = new _IMAGELIST;
  L->Width = Width;
  L->Height = Height;
  L->Flags = Flags;
  g_Lists.insert(L);
  return L;
}

BOOL ImageList_Destroy(HIMAGELIST List) {
  if (!Valid(List)) return FALSE;
  g_Lists.erase(List);
  delete List;
  return TRUE;
}

// Answers -1 for a handle that is not a live list, so that it differs from an empty list.
Integer ImageList_GetImageCount(HIMAGELIST List) {
  return Valid(List) ? static_cast<Integer>(List->Pixels.size()) : -1;
}

BOOL ImageList_GetIconSize(HIMAGELIST List, Integer* Width, Integer* Height) {
  if (!Valid(List) || !Width || !Height) return FALSE;
  *Width = List->Width;
  *Height = List->Height;
  return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST List, Integer Width, Integer Height) {
  if (!Valid(List) || Width <= 0 || Height <= 0) return FALSE;
  List->Width = Width;
  List->Height = Height;
  // The stored pixels are laid out for the old size, so the images are dropped, even when the new
  // size equals the old one.
  List->Pixels.clear();
  List->Clear.clear();
  return TRUE;
}

Integer ImageList_Add(HIMAGELIST List, HBITMAP Image, HBITMAP Mask) {
  std::vector<uint32_t> Strip;
  Integer W = 0, H = 0;
  if (!Valid(List) || !ReadBitmap(Image, W, H, Strip)) return -1;
  std::vector<uint8_t> Clear;
  // A mask is looked at only if the list has one. A mask that does not fit refuses the whole call
  // before anything is added; with no mask, Clear stays empty and the pixels count as opaque.
  if (Mask && IsMasked(List) && !ReadMask(Mask, W, H, Clear)) return -1;
  return AddStrip(List, Strip, W, H, [&](size_t At) { return !Clear.empty() && Clear[At] != 0; });
}

// Takes transparency from a key colour, compared exactly with the strip's pixels. In a list
// without ILC_MASK the key has no effect, because AddStrip does not ask.
Integer ImageList_AddMasked(HIMAGELIST List, HBITMAP Image, COLORREF MaskColor) {
  std::vector<uint32_t> Strip;
  Integer W = 0, H = 0;
  if (!Valid(List) || !ReadBitmap(Image, W, H, Strip)) return -1;
  // CLR_NONE: no colour is transparent.
  const uint32_t Key = FromColorRef(MaskColor);
  return AddStrip(List, Strip, W, H, [&](size_t At) { return MaskColor != CLR_NONE && Strip[At] == Key; });
}

BOOL ImageList_Replace(HIMAGELIST List, Integer Index, HBITMAP Image, HBITMAP Mask) {
  if (!Valid(List) || Index < 0 || Index >= static_cast<Integer>(List->Pixels.size())) return FALSE;
  std::vector<uint32_t> Strip;
  Integer W = 0, H = 0;
  if (!ReadBitmap(Image, W, H, Strip)) return FALSE;
  std::vector<uint8_t> Clear;
  if (Mask && IsMasked(List) && !ReadMask(Mask, W, H, Clear)) return FALSE;
  // Made at the end, then moved into place.
  if (AddStrip(List, Strip, W, H, [&](size_t At) { return !Clear.empty() && Clear[At] != 0; }, 1) < 0) return FALSE;
  // With 3 images and Index 1, AddStrip puts the new image at 3; it moves to 1 and the emptied
  // last entry is removed, so the count is 3 again. A failure before this point leaves the list as
  // it was.
  List->Pixels[static_cast<size_t>(Index)] = std::move(List->Pixels.back());
  List->Clear[static_cast<size_t>(Index)] = std::move(List->Clear.back());
  List->Pixels.pop_back();
  List->Clear.pop_back();
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST List, Integer Index) {
  if (!Valid(List)) return FALSE;
  // Index -1 empties the list. Removing a single image moves the later ones down by one, so
  // indexes kept by callers shift.
  if (Index == -1) {
    List->Pixels.clear();
    List->Clear.clear();
    return TRUE;
  }
  if (Index < 0 || Index >= static_cast<Integer>(List->Pixels.size())) return FALSE;
  List->Pixels.erase(List->Pixels.begin() + Index);
  List->Clear.erase(List->Clear.begin() + Index);
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST List, COLORREF Color) {
  if (!Valid(List)) return CLR_NONE;
  COLORREF Old = List->Bk;
  List->Bk = Color;
  return Old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST List) { return Valid(List) ? List->Bk : CLR_NONE; }

BOOL ImageList_DrawEx(HIMAGELIST List, Integer Index, HDC DC, Integer X, Integer Y, Integer Width, Integer Height,
                      COLORREF Bk, COLORREF, UINT Style) {
  if (!Valid(List) || !DC || Index < 0 || Index >= static_cast<Integer>(List->Pixels.size())) return FALSE;
  // Width and Height clip and do not scale: for an image 16 wide, 10 draws 10 columns, while 0 or
  // 40 draws 16.
  const Integer W = Width > 0 ? std::min(Width, List->Width) : List->Width;
  const Integer H = Height > 0 ? std::min(Height, List->Height) : List->Height;
  const std::vector<uint32_t>& P = List->Pixels[static_cast<size_t>(Index)];
  const std::vector<uint8_t>& C = List->Clear[static_cast<size_t>(Index)];
  std::vector<uint32_t> Out(static_cast<size_t>(W) * static_cast<size_t>(H));
  // Steps by the full image width, while Out is packed to the clipped width W.
  auto At = [&](Integer x, Integer y) { return static_cast<size_t>(y) * static_cast<size_t>(List->Width) + static_cast<size_t>(x); };
  if (Style & ILD_MASK) {
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) Out[static_cast<size_t>(y * W + x)] = C[At(x, y)] ? 0xFFFFFF : 0;
  } else {
    // Has to be settled before the test below, because the list's own background may be CLR_NONE
    // and then calls for the masked draw.
    if (Bk == CLR_DEFAULT) Bk = List->Bk;
    if (IsMasked(List) && (Bk == CLR_NONE || (Style & ILD_TRANSPARENT))) {
      DrawMasked(DC, X, Y, W, H, List->Width, P.data(), C.data());
      return TRUE;
    }
    // Bk can be CLR_NONE here only in a list without ILC_MASK. Pixels still marked transparent
    // from a time when it had the flag are then drawn black.
    const uint32_t Fill = Bk == CLR_NONE ? 0 : FromColorRef(Bk);
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) Out[static_cast<size_t>(y * W + x)] = C[At(x, y)] ? Fill : P[At(x, y)];
  }
  TMemPixels M(W, H, Out);
  BitBlt(DC, X, Y, W, H, M.DC, 0, 0, SRCCOPY);
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST List, Integer Index, HDC DC, Integer X, Integer Y, UINT Style) {
  return ImageList_DrawEx(List, Index, DC, X, Y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, Style);
}

// ---------------------------------------------------------------- class library

TChangeLink::~TChangeLink() {
  // Takes the link off the list, so the list does not keep a pointer to a link that is gone.
  if (FSender) FSender->UnRegisterChanges(this);
}

void TChangeLink::Change() {
  if (OnChange) OnChange(FSender);
}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::TCustomImageList(Integer AWidth, Integer AHeight, TComponent* AOwner) : TComponent(AOwner) {
  // At least 1 by 1, because ImageList_Create refuses a size of zero or less.
  FWidth = std::max<Integer>(AWidth, 1);
  FHeight = std::max<Integer>(AHeight, 1);
}

TCustomImageList::~TCustomImageList() {
  // Links may outlive the list. With the sender cleared, their destructors do not call back into
  // it.
  for (TChangeLink* L : FLinks) L->SetSender(nullptr);
  FLinks.clear();
  FreeHandle();
}

void TCustomImageList::FreeHandle() {
  // A shared list is forgotten but not destroyed, as it belongs to someone else.
  if (FHandle && !FShareImages) ImageList_Destroy(FHandle);
  FHandle = nullptr;
}

// Makes the list when it is first needed, from the size, mask and background set so far. Setters
// called earlier therefore just store their value.
HIMAGELIST TCustomImageList::Handle() {
  if (!FHandle) {
    FHandle = ImageList_Create(FWidth, FHeight, ILC_COLOR32 | (FMasked ? UINT{ILC_MASK} : 0u), 4, 4);
    ImageList_SetBkColor(FHandle, FBkColor == clNone ? CLR_NONE : static_cast<COLORREF>(ColorToRGB(FBkColor)));
  }
  return FHandle;
}

// Takes over the list's size and mask flag. The handle is destroyed with this object unless
// FShareImages is set. A value that is not a live list leaves no handle, and the next call to
// Handle makes an empty list.
void TCustomImageList::SetHandle(HIMAGELIST Value) {
  if (Value == FHandle) return;
  FreeHandle();
  if (Valid(Value)) {
    FHandle = Value;
    FWidth = Value->Width;
    FHeight = Value->Height;
    FMasked = IsMasked(Value);
  }
  Change();
}

void TCustomImageList::SetSize(Integer AWidth, Integer AHeight) {
  AWidth = std::max<Integer>(AWidth, 1);
  AHeight = std::max<Integer>(AHeight, 1);
  // Returning early also protects the images, since ImageList_SetIconSize would drop them even for
  // the same size.
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  if (FHandle) ImageList_SetIconSize(FHandle, AWidth, AHeight);
  Change();
}

void TCustomImageList::SetMasked(bool Value) {
  if (Value == FMasked) return;
  FMasked = Value;
  // Changes the flag alone; pixels and transparency marks already stored stay as they are.
  if (FHandle) FHandle->Flags = Value ? (FHandle->Flags | ILC_MASK) : (FHandle->Flags & ~static_cast<UINT>(ILC_MASK));
  Change();
}

void TCustomImageList::SetBkColor(TColor Value) {
  if (Value == FBkColor) return;
  FBkColor = Value;
  if (FHandle) ImageList_SetBkColor(FHandle, Value == clNone ? CLR_NONE : static_cast<COLORREF>(ColorToRGB(Value)));
  Change();
}

// Does not create the list, so asking for the count costs nothing and a list not yet made counts
// as empty.
Integer TCustomImageList::Count() const { return FHandle ? ImageList_GetImageCount(FHandle) : 0; }

Integer TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) {
  if (!Image || Image->Empty()) return -1;
  // An empty mask bitmap is treated like no mask. Listeners are told only when something was
  // added.
  Integer I = ImageList_Add(Handle(), Image->Handle(), Mask && !Mask->Empty() ? Mask->Handle() : nullptr);
  if (I >= 0) Change();
  return I;
}

Integer TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  if (!Image || Image->Empty()) return -1;
  const COLORREF Key = MaskColor == clNone ? CLR_NONE : static_cast<COLORREF>(ColorToRGB(MaskColor));
  Integer I = ImageList_AddMasked(Handle(), Image->Handle(), Key);
  if (I >= 0) Change();
  return I;
}

void TCustomImageList::Replace(Integer Index, TBitmap* Image, TBitmap* Mask) {
  if (!Image || Image->Empty() ||
      !ImageList_Replace(Handle(), Index, Image->Handle(), Mask && !Mask->Empty() ? Mask->Handle() : nullptr))
    throw EInvalidOperation("Unable to replace image");
  Change();
}

void TCustomImageList::Delete(Integer Index) {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation("Image index out of range");
  ImageList_Remove(FHandle, Index);
  Change();
}

void TCustomImageList::Clear() {
  if (Count() == 0) return;
  ImageList_Remove(FHandle, -1);
  Change();
}

bool TCustomImageList::GetBitmap(Integer Index, TBitmap* Image) {
  if (!Image || Index < 0 || Index >= Count()) return false;
  Image->SetPixelFormat(pf24bit);
  Image->SetSize(FWidth, FHeight);
  // Fills the background first because the masked draw leaves transparent places untouched. With
  // clNone they come out black.
  Image->Canvas()->Brush()->SetColor(FBkColor == clNone ? clBlack : FBkColor);
  Image->Canvas()->FillRect(TRect(0, 0, FWidth, FHeight));
  return ImageList_DrawEx(FHandle, Index, Image->Canvas()->Handle(), 0, 0, 0, 0, CLR_NONE, CLR_NONE,
                          ILD_TRANSPARENT) != FALSE;
}

void TCustomImageList::Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled) {
  if (!Canvas || Index < 0 || Index >= Count()) return;
  HDC DC = Canvas->Handle();
  if (Enabled) {
    ImageList_DrawEx(FHandle, Index, DC, X, Y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, ILD_NORMAL);
    return;
  }
  // The image's shape: every pixel that is neither transparent nor white.
  const std::vector<uint32_t>& P = FHandle->Pixels[static_cast<size_t>(Index)];
  const std::vector<uint8_t>& C = FHandle->Clear[static_cast<size_t>(Index)];
  std::vector<uint8_t> Off(P.size());
  // Off plays the part of Clear for DrawMasked: 1 leaves the destination alone. White counts as
  // background, so a white area of the picture disappears from the disabled look.
  for (size_t i = 0; i < P.size(); ++i) Off[i] = (C[i] || P[i] == 0xFFFFFF) ? 1 : 0;
  auto Shape = [&](TColor Color, Integer DX, Integer DY) {
    std::vector<uint32_t> Fill(P.size(), FromColorRef(static_cast<COLORREF>(ColorToRGB(Color))));
    DrawMasked(DC, X + DX, Y + DY, FWidth, FHeight, FWidth, Fill.data(), Off.data());
  };
  // The light shape goes down first, one pixel right and down, and the shadow covers it at the
  // normal place. What stays visible of the light one is an edge, which makes the image look
  // engraved.
  Shape(clBtnHighlight, 1, 1);
  Shape(clBtnShadow, 0, 0);
}

void TCustomImageList::BeginUpdate() { ++FUpdateCount; }

void TCustomImageList::EndUpdate() {
  // Calls may be nested and the last one reports: two BeginUpdate, two Add and two EndUpdate give
  // one notification. An EndUpdate too many is ignored, and FChanged is reset first so that
  // handlers can start a new batch.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) {
    FChanged = false;
    Change();
  }
}

void TCustomImageList::RegisterChanges(TChangeLink* Link) {
  if (!Link || std::find(FLinks.begin(), FLinks.end(), Link) != FLinks.end()) return;
  // A link has one sender at a time, so it leaves its old list first. That call clears the sender,
  // which is why SetSender comes after it.
  if (Link->Sender() && Link->Sender() != this) Link->Sender()->UnRegisterChanges(Link);
  Link->SetSender(this);
  FLinks.push_back(Link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* Link) {
  auto It = std::find(FLinks.begin(), FLinks.end(), Link);
  if (It == FLinks.end()) return;
  FLinks.erase(It);
  Link->SetSender(nullptr);
}

// Tells the links first and then the list's own OnChange. Inside BeginUpdate and EndUpdate it only
// notes that something changed.
void TCustomImageList::Change() {
  if (FUpdateCount > 0) {
    FChanged = true;
    return;
  }
  // Over a copy: a link's handler may unregister links.
  std::vector<TChangeLink*> Links = FLinks;
  // The second look in FLinks skips a link that an earlier handler took off or destroyed, since a
  // link's destructor unregisters it. Links added meanwhile are not in the copy and wait for the
  // next change.
  for (TChangeLink* L : Links)
    if (std::find(FLinks.begin(), FLinks.end(), L) != FLinks.end()) L->Change();
  if (OnChange) OnChange(this);
}
