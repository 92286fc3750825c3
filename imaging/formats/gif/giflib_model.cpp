// The GIF object model's base: items and owning lists, colour tables with
// their sort by use, the header with the logical screen, and the stream and
// sub-block helpers every block reader shares.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "imaging/formats/gif/giflib.h"

void GIFError(const char* Msg) { throw GIFException(Msg); }

// Treats a short read as an error, so callers may use the whole buffer afterwards.
void ReadCheck(TStream* Stream, void* Buffer, int64_t Size) {
  if (Stream->Read(Buffer, Size) != Size) GIFError("Premature end of data");
}

// Returns -1 at the end of the stream, which keeps 0 usable as an ordinary byte. Callers test for
// a negative value.
Integer ReadByte(TStream* Stream) {
  Byte b = 0;
  return Stream->Read(&b, 1) == 1 ? Integer(b) : -1;
}

void WriteByte(TStream* Stream, Byte Value) { Stream->WriteBuffer(&Value, 1); }

// Cuts each string into blocks of a length byte and at most 255 characters, then ends the chain
// with a zero length. A string of 300 characters becomes blocks of 255 and 45. An empty string
// writes nothing, since a zero length would end the chain early.
void WriteSubBlockStrings(TStream* Stream, const std::vector<AnsiString>& Strings) {
  for (const AnsiString& s : Strings) {
    size_t at = 0;
    while (at < s.size()) {
      const size_t n = std::min<size_t>(255, s.size() - at);
      WriteByte(Stream, Byte(n));
      Stream->WriteBuffer(s.data() + at, int64_t(n));
      at += n;
    }
  }
  WriteByte(Stream, 0);
}

// Each block becomes one string, so a 300-character string written by WriteSubBlockStrings comes
// back as two. Both a zero length and the end of the stream stop the loop.
void ReadSubBlockStrings(TStream* Stream, std::vector<AnsiString>& Strings) {
  Strings.clear();
  Integer n = ReadByte(Stream);
  char buf[256];
  while (n > 0) {
    ReadCheck(Stream, buf, n);
    // Text ends at the first zero byte in the block, or at the block's length if there is none, as
    // the buffer itself is not terminated.
    Strings.emplace_back(buf, strnlen(buf, size_t(n)));
    n = ReadByte(Stream);
  }
}

// Finds the smallest number of bits, at least 1, whose power of two holds Count entries: 2 gives
// 1, 3 gives 2, 17 gives 5 and 256 gives 8.
Integer ColorBitsForCount(Integer Count) {
  if (Count <= 0) return 0;
  Integer b = 1;
  while ((Integer(1) << b) < Count && b < 31) ++b;
  return b;
}

// ---------------------------------------------------------------- items

void TGIFItem::Warning(Byte Severity, const WideString& Message) {
  if (FImage) FImage->Warning(this, Severity, Message);
}

void TGIFItem::SaveToFile(const WideString& FileName) {
  TFileStream s(FileName, fmCreate);
  SaveToStream(&s);
}

void TGIFItem::LoadFromFile(const WideString& FileName) {
  TFileStream s(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&s);
}

TGIFItem* TGIFList::GetItem(Integer Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)];
}

// The list takes ownership of Item: Delete and Clear free it, while Remove hands it back to the
// caller.
Integer TGIFList::Add(TGIFItem* Item) {
  FItems.push_back(Item);
  return GetCount() - 1;
}

// Takes the item out without freeing it and returns its former index, or -1 if it was not listed.
Integer TGIFList::Remove(TGIFItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return -1;
  const Integer i = Integer(it - FItems.begin());
  FItems.erase(it);
  return i;
}

void TGIFList::Delete(Integer Index) {
  TGIFItem* item = GetItem(Index);
  // The pointer leaves the list before the object dies, so code run by its destructor cannot find
  // it there.
  FItems.erase(FItems.begin() + Index);
  delete item;
}

void TGIFList::Clear() {
  while (!FItems.empty()) Delete(0);
}

void TGIFList::Warning(Byte Severity, const WideString& Message) {
  if (FImage) FImage->Warning(this, Severity, Message);
}

void TGIFList::SaveToStream(TStream* Stream) {
  for (TGIFItem* item : FItems) item->SaveToStream(Stream);
}

// The cast is unchecked and relies on nothing but extensions being added to this list.
TGIFExtension* TGIFExtensionList::GetExtension(Integer Index) const {
  return static_cast<TGIFExtension*>(GetItem(Index));
}

// Reads extensions until an image (',') or the trailer (';') begins, then puts that byte back for
// the caller. A byte that is none of the three markers gets a warning and is put back too. At the
// end of the stream there is nothing to put back, so it just returns.
void TGIFExtensionList::LoadFromStream(TStream* Stream, TObject* Parent) {
  auto* frame = dynamic_cast<TGIFSubImage*>(Parent);
  if (!frame) throw EConvertError("Invalid class typecast");
  Integer b = ReadByte(Stream);
  if (b < 0) return;
  while (b != ',' && b != ';') {
    if (b != '!') {
      Warning(1, W("Invalid extension introducer"));
      break;
    }
    TGIFExtensionClass cls = TGIFExtension::FindExtensionClass(Stream);
    if (!cls) GIFError("Unknown extension type");
    Stream->Seek(-1, soCurrent);
    // The unique_ptr frees the extension if its load throws; it joins the list only once it is
    // complete.
    std::unique_ptr<TGIFExtension> ext(cls->Create(frame));
    ext->LoadFromStream(Stream);
    Add(ext.release());
    b = ReadByte(Stream);
    if (b < 0) return;
  }
  Stream->Seek(-1, soCurrent);
}

// ----------------------------------------------------------- colour maps

void TGIFColorMap::Clear() {
  FData.clear();
  FCount = 0;
  // FData must span 3 * FCapacity bytes. With the bytes gone the capacity has to fall to 0 too, or
  // SetCapacity would skip the resize and later writes would run past the buffer.
  FCapacity = 0;
  FOptimized = false;
}

// A TColor keeps red in its lowest byte, then green, then blue: 0x00FF8000 gives R 0, G 128, B
// 255. The top byte is ignored.
void TGIFColorMap::ColorToRGB(TColor Color, Byte& R, Byte& G, Byte& B) {
  R = Byte(Color);
  G = Byte(Color >> 8);
  B = Byte(Color >> 16);
}

// A bad index falls back to entry 0 after a warning, so reading a damaged picture can go on. With
// an empty table there is no entry 0 and it throws. SetColor and Delete throw on every bad index.
TColor TGIFColorMap::GetColor(Integer Index) {
  if (Index < 0 || Index >= FCount) {
    Warning(1, W("Invalid color index"));
    if (FCount == 0) GIFError("Color table is empty");
    Index = 0;
  }
  const Byte* e = Entry(Index);
  return RGBToColor(e[0], e[1], e[2]);
}

void TGIFColorMap::SetColor(Integer Index, TColor Color) {
  if (Index < 0 || Index >= FCount) GIFError("Invalid color index");
  ColorToRGB(Color, FData[size_t(3 * Index)], FData[size_t(3 * Index + 1)], FData[size_t(3 * Index + 2)]);
  Changed();
}

Integer TGIFColorMap::Add(TColor Color) {
  if (FCount > 255) GIFError("Color table overflow");
  if (FCount >= FCapacity) SetCapacity(FCount + 1);
  ColorToRGB(Color, FData[size_t(3 * FCount)], FData[size_t(3 * FCount + 1)], FData[size_t(3 * FCount + 2)]);
  // A colour appended at the end has no place in the order by use, so the table no longer counts
  // as sorted.
  FOptimized = false;
  ++FCount;
  Changed();
  return FCount - 1;
}

Integer TGIFColorMap::AddUnique(TColor Color) {
  const Integer i = IndexOf(Color);
  return i >= 0 ? i : Add(Color);
}

// Closes the gap in the table only. Pixel data is not renumbered here, so later entries move down
// by one under the pixels that name them.
void TGIFColorMap::Delete(Integer Index) {
  if (Index < 0 || Index >= FCount) GIFError("Invalid color index");
  --FCount;
  // FCount is already lowered, so FCount - Index is the number of entries behind the gap: deleting
  // index 1 of 5 moves 3 entries, 9 bytes. The ranges overlap, which memmove allows.
  std::memmove(FData.data() + 3 * Index, FData.data() + 3 * (Index + 1), size_t(3 * (FCount - Index)));
  FOptimized = false;
  Changed();
}

Integer TGIFColorMap::IndexOf(TColor Color) const {
  Byte r, g, b;
  ColorToRGB(Color, r, g, b);
  auto match = [&](Integer i) { return FData[size_t(3 * i)] == r && FData[size_t(3 * i + 1)] == g && FData[size_t(3 * i + 2)] == b; };
  // A sorted table holds the most used of equal colours first.
  if (FOptimized) {
    for (Integer i = 0; i < FCount; ++i)
      if (match(i)) return i;
  } else {
    // In an unsorted table the search runs from the end, so the last of several equal colours is
    // found.
    for (Integer i = FCount - 1; i >= 0; --i)
      if (match(i)) return i;
  }
  return -1;
}

void TGIFColorMap::SetCapacity(Integer Size) {
  if (Size < FCapacity) return;
  // Capacity is 16 at first, then grows in steps of 32 up to 256: 17 gives 32, 33 gives 64. New
  // bytes are zeroed.
  FCapacity = Size <= 16 ? 16 : std::min<Integer>(256, (Size + 31) / 32 * 32);
  FData.resize(size_t(3 * FCapacity), 0);
}

// An empty table writes nothing, which matches the header leaving its table flag unset.
void TGIFColorMap::SaveToStream(TStream* Stream) {
  if (FCount == 0) return;
  Stream->WriteBuffer(FData.data(), 3 * FCount);
  // The format can only state table sizes that are powers of two, so the rest is filled with
  // black. With 5 colours at 3 bits, three black entries follow.
  const Integer total = Integer(1) << GetBitsPerPixel();
  const Byte zero[3] = {0, 0, 0};
  for (Integer i = FCount; i < total; ++i) Stream->WriteBuffer(zero, 3);
}

void TGIFColorMap::LoadFromStream(TStream* Stream, Integer NumColors) {
  Clear();
  SetCapacity(NumColors);
  ReadCheck(Stream, FData.data(), 3 * NumColors);
  // The count is set only after the read succeeds, so a table cut short stays empty instead of
  // half filled.
  FCount = NumColors;
}

// Each source entry takes four bytes in the order blue, green, red and one that is skipped, while
// FData keeps three in the order red, green, blue. A count of zero or less just empties the table.
void TGIFColorMap::ImportColorTable(const void* Table, Integer NumColors) {
  Clear();
  if (NumColors <= 0) return;
  if (NumColors > 256) throw ERangeError("Range check error");
  SetCapacity(NumColors);
  const Byte* q = static_cast<const Byte*>(Table);
  for (Integer i = 0; i < NumColors; ++i) {
    FData[size_t(3 * i)] = q[4 * i + 2];
    FData[size_t(3 * i + 1)] = q[4 * i + 1];
    FData[size_t(3 * i + 2)] = q[4 * i];
  }
  FCount = NumColors;
  Changed();
}

void TGIFColorMap::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TGIFColorMap*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Must come before Clear, which would otherwise erase the colours to be copied.
  if (src == this) return;
  Clear();
  FCapacity = src->FCapacity;
  FCount = src->FCount;
  FOptimized = src->FOptimized;
  FData.assign(size_t(3 * FCapacity), 0);
  if (FCount > 0) std::memcpy(FData.data(), src->FData.data(), size_t(3 * FCount));
  Changed();
}

namespace giflib_model {
namespace {

// Largest count first; equal counts may change places.
void SortHistogram(TGIFHistogram& H, Integer L, Integer R) {
  // A quicksort that recurses into the left part and loops on the right one by moving L up to i.
  // It needs L <= R on entry.
  Integer i;
  do {
    i = L;
    Integer j = R;
    // The pivot count is copied because the swaps below may move the element it came from.
    const Integer p = H[size_t((L + R) / 2)].Count;
    do {
      while (H[size_t(i)].Count > p) ++i;
      while (H[size_t(j)].Count < p) --j;
      if (i <= j) {
        std::swap(H[size_t(i)], H[size_t(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (L < j) SortHistogram(H, L, j);
    L = i;
  } while (i < R);
}

}  // namespace
}  // namespace giflib_model

// Sorts the table by use and drops unused entries. With counts 2, 0, 5 the sorted order is old
// entries 2, 0, 1, so the map sends 2 to 0, 0 to 1 and 1 to 2. Pixels and colours are both moved
// by that map, so the picture looks the same, and the table shrinks to 2 entries. Returns false
// when there is nothing to sort.
bool TGIFColorMap::DoOptimize() {
  if (FCount <= 1) return false;
  FOptimized = true;
  TGIFHistogram h;
  // All 256 slots are set up, not just FCount, because any pixel byte may be counted, even one
  // beyond the table.
  for (Integer i = 0; i < 256; ++i) h[size_t(i)] = {0, i};
  BuildHistogram(h);
  // Only slots that name real table entries are sorted; counts for indexes beyond the table stay
  // outside.
  giflib_model::SortHistogram(h, 0, FCount - 1);
  // Entries that no sorted position names keep their index: pixels with an
  // index beyond the table stay as they are rather than taking a stale value.
  TGIFColorMapOptimized map;
  for (Integer i = 0; i < 256; ++i) map[size_t(i)] = Byte(i);
  for (Integer k = 0; k < FCount; ++k) map[size_t(h[size_t(k)].Index)] = Byte(k);
  MapImages(map);
  // Entries change places within FData, so they are read from a copy; otherwise one could be
  // overwritten before it was moved.
  const std::vector<Byte> old(FData.begin(), FData.begin() + 3 * FCount);
  for (Integer k = 0; k < FCount; ++k) std::memcpy(FData.data() + 3 * map[size_t(k)], old.data() + 3 * k, 3);
  // Counts now fall from front to back, so the first zero marks the end of the used entries and
  // the rest can be cut off.
  for (Integer k = 0; k < FCount; ++k)
    if (h[size_t(k)].Count == 0) {
      FCount = k;
      break;
    }
  Changed();
  return true;
}

// Every frame whose active table is this one.
namespace giflib_model {
namespace {
// Visits frames whose active table is Map and passes over those drawing with another one. Does
// nothing without an image.
template <class F>
void ForFramesUsing(TGIFImage* Image, TGIFColorMap* Map, F&& Fn) {
  if (!Image) return;
  for (Integer i = 0; i < Image->Images()->GetCount(); ++i) {
    TGIFSubImage* f = Image->Images()->GetFrame(i);
    if (f->ActiveColorMap() == Map) Fn(f);
  }
}

// Adds to the counts already there, so calling it for several frames gives their total.
void CountPixels(TGIFSubImage* F, TGIFHistogram& H) {
  for (Byte p : F->PixelData) ++H[p].Count;
}

// The transparent index moves with the pixels; if it kept its old number, a different colour would
// turn transparent.
void MapFrame(TGIFSubImage* F, const TGIFColorMapOptimized& Map) {
  for (Byte& p : F->PixelData) p = Map[p];
  if (F->HasTransparency && F->ControlExtension)
    F->ControlExtension->ControlBlock.TransparentColorIndex = Map[F->ControlExtension->ControlBlock.TransparentColorIndex];
}
}  // namespace
}  // namespace giflib_model

TGIFGlobalColorMap::~TGIFGlobalColorMap() = default;
void TGIFGlobalColorMap::Warning(Byte Severity, const WideString& Message) { FHeader->Warning(Severity, Message); }
void TGIFGlobalColorMap::BuildHistogram(TGIFHistogram& Histogram) {
  giflib_model::ForFramesUsing(FHeader->Image(), this, [&](TGIFSubImage* f) { giflib_model::CountPixels(f, Histogram); });
}
// Every frame that draws with the shared table must be renumbered together, or the ones left out
// would show wrong colours.
void TGIFGlobalColorMap::MapImages(const TGIFColorMapOptimized& Map) {
  giflib_model::ForFramesUsing(FHeader->Image(), this, [&](TGIFSubImage* f) { giflib_model::MapFrame(f, Map); });
}
bool TGIFGlobalColorMap::Optimize() {
  TGIFImage* image = FHeader->Image();
  // Without frames every count would be zero and DoOptimize would throw away the whole table.
  if (!image || image->Images()->GetCount() == 0) return false;
  return DoOptimize();
}
void TGIFGlobalColorMap::Changed() {
  // A palette made from the old colours is stale, so it is dropped. The header may have no image,
  // hence the test.
  if (FHeader->Image()) FHeader->Image()->SetPalette(nullptr);
}

TGIFLocalColorMap::~TGIFLocalColorMap() = default;
void TGIFLocalColorMap::Warning(Byte Severity, const WideString& Message) { FSubImage->Warning(Severity, Message); }
// A local table serves a single frame, so only that frame is counted and, in MapImages,
// renumbered.
void TGIFLocalColorMap::BuildHistogram(TGIFHistogram& Histogram) { giflib_model::CountPixels(FSubImage, Histogram); }
void TGIFLocalColorMap::MapImages(const TGIFColorMapOptimized& Map) { giflib_model::MapFrame(FSubImage, Map); }
bool TGIFLocalColorMap::Optimize() { return DoOptimize(); }
void TGIFLocalColorMap::Changed() { FSubImage->SetPalette(nullptr); }

// ---------------------------------------------------------------- header

TGIFHeader::TGIFHeader(TGIFImage* AImage) : TGIFItem(AImage) { Clear(); }

void TGIFHeader::Clear() {
  FColorMap.Clear();
  Descriptor = TGIFScreenDescriptor{};
}

// Accepts another header or a bare colour map. With a bare map the descriptor is reset first, so
// screen size and background index return to their defaults.
void TGIFHeader::Assign(TPersistent* Source) {
  if (auto* h = dynamic_cast<TGIFHeader*>(Source)) {
    FColorMap.Assign(&h->FColorMap);
    Descriptor = h->Descriptor;
  } else if (auto* m = dynamic_cast<TGIFColorMap*>(Source)) {
    Clear();
    FColorMap.Assign(m);
  } else {
    TGIFItem::Assign(Source);
  }
}

// The sort flag and the aspect ratio were introduced with GIF89a, so using either one asks for
// version 2.
Byte TGIFHeader::GetVersion() const { return (FColorMap.Optimized() || Descriptor.AspectRatio != 0) ? 2 : 1; }

// Builds the byte from its four parts: 0x80 for a table, 0x70 for the colour resolution, 0x08 for
// a sorted table and the low three bits for the table size as bits minus one. An unsorted 4-bit
// table with r = 7 gives 0x80 + 0x70 + 3 = 0xF3. It must run again after the table or the frames
// change.
void TGIFHeader::UpdatePackedFields() {
  Byte p = 0;
  if (FColorMap.Count() > 0) {
    p |= 0x80;
    if (FColorMap.Optimized()) p |= 0x08;
  }
  const Integer r = FImage ? FImage->GetColorResolution() : GetColorResolution();
  const Integer b = FImage ? FImage->GetBitsPerPixel() : GetBitsPerPixel();
  p |= Byte((r << 4) & 0x70);
  // The size field must describe the table that follows the descriptor: a
  // larger local table elsewhere must not make readers expect more entries.
  p |= Byte(((FColorMap.Count() > 0 ? GetBitsPerPixel() : b) - 1) & 7);
  Descriptor.PackedFields = p;
}

void TGIFHeader::SaveToStream(TStream* Stream) {
  // Version 0 means there is no image or no frame. The check comes before the first write, so the
  // stream is untouched when it throws.
  const Byte version = FImage ? FImage->GetVersion() : 0;
  if (version == 0) GIFError("Unsupported GIF version");
  Stream->WriteBuffer(version == 1 ? "GIF87a" : "GIF89a", 6);
  // Must come before the array below is filled, since that copies PackedFields, and the table flag
  // decides whether colours follow.
  UpdatePackedFields();
  // The 16-bit sizes go out low byte first, as the format demands, whatever the byte order of the
  // machine.
  Byte d[7] = {Byte(Descriptor.ScreenWidth), Byte(Descriptor.ScreenWidth >> 8), Byte(Descriptor.ScreenHeight),
               Byte(Descriptor.ScreenHeight >> 8), Descriptor.PackedFields, Descriptor.BackgroundColorIndex,
               Descriptor.AspectRatio};
  Stream->WriteBuffer(d, 7);
  if (Descriptor.PackedFields & 0x80) FColorMap.SaveToStream(Stream);
}

// Only the letters G, I, F are checked, in either case; the three version characters are read but
// not judged.
void TGIFHeader::LoadFromStream(TStream* Stream) {
  const int64_t start = Stream->Position();
  char sig[6];
  ReadCheck(Stream, sig, 6);
  auto isGif = [&] { return std::toupper(Byte(sig[0])) == 'G' && std::toupper(Byte(sig[1])) == 'I' && std::toupper(Byte(sig[2])) == 'F'; };
  if (!isGif()) {
    // Some writers put four bytes of their own in front of the signature.
    Stream->SetPosition(start + 4);
    ReadCheck(Stream, sig, 6);
    if (!isGif()) GIFError("Invalid GIF signature");
  }
  Byte d[7];
  ReadCheck(Stream, d, 7);
  Descriptor.ScreenWidth = Word(d[0] | (d[1] << 8));
  Descriptor.ScreenHeight = Word(d[2] | (d[3] << 8));
  Descriptor.PackedFields = d[4];
  Descriptor.BackgroundColorIndex = d[5];
  Descriptor.AspectRatio = d[6];
  // The low three bits give the entry count as 2 << n, so 0 means 2 colours and 7 means 256, which
  // never exceeds what the table can hold.
  if (d[4] & 0x80)
    FColorMap.LoadFromStream(Stream, 2 << (d[4] & 7));
  else
    FColorMap.Clear();
}
