// The GIF library's extension blocks (graphic control, plain text, comment,
// application blocks with the loop extension and unknown ones kept raw), the
// registries that choose a class by label and identifier, the frame with its
// image descriptor, and the trailer.
#include <cstring>

#include "imaging/formats/gif/giflib.h"
#include "imaging/io/ielimits.h"

namespace giflib_blocks {
namespace {

// Words travel low byte first, and Get16 reads them back the same way: 300 is written as 2C 01 and
// returns as 0x2C | (0x01 << 8).
void Write16(TStream* S, Word V) {
  const Byte b[2] = {Byte(V), Byte(V >> 8)};
  S->WriteBuffer(b, 2);
}
Word Get16(const Byte* P) { return Word(P[0] | (P[1] << 8)); }

template <class T>
TGIFExtension* Make(TGIFSubImage* S) {
  return new T(S);
}

// Runs with the stream just behind the 0xFF label, so the first byte read is the block size. The
// position is put back only on the last path, since FindExtensionClass rewinds after the search
// anyway.
TGIFExtensionClass FindAppSubclass(TStream* Stream) {
  const int64_t start = Stream->Position();
  const Integer size = ReadByte(Stream);
  if (size < 0) return nullptr;
  Byte ident[11];
  if (size == 10) return Stream->Read(ident, 10) == 10 ? &TGIFUnknownAppExtension::Class : nullptr;
  // Blocks of 11 bytes or more carry an identifier in their first 11 bytes;
  // larger ones are kept raw like any unknown application block.
  if (size >= 11 && Stream->Read(ident, 11) == 11) {
    TGIFExtensionClass c = size == 11 ? AppExtensionRegistry().FindClass(ident) : nullptr;
    return c ? c : &TGIFUnknownAppExtension::Class;
  }
  // A size below 10 or an identifier cut short ends here. Returning the class the caller already
  // holds stops its loop, and LoadFromStream then meets the bad size itself.
  Stream->SetPosition(start);
  return &TGIFApplicationExtension::Class;
}

}  // namespace
}  // namespace giflib_blocks

using namespace giflib_blocks;

// A class with nothing to refine returns its own record from the last function; FindExtensionClass
// takes that as the sign to stop. Returning a different record would make it go on asking.
const TGIFExtensionClassRec TGIFGraphicControlExtension::Class = {
    "TGIFGraphicControlExtension", 0xF9, &Make<TGIFGraphicControlExtension>,
    [](TStream*) -> TGIFExtensionClass { return &TGIFGraphicControlExtension::Class; }};
const TGIFExtensionClassRec TGIFTextExtension::Class = {
    "TGIFTextExtension", 0x01, &Make<TGIFTextExtension>,
    [](TStream*) -> TGIFExtensionClass { return &TGIFTextExtension::Class; }};
const TGIFExtensionClassRec TGIFCommentExtension::Class = {
    "TGIFCommentExtension", 0xFE, &Make<TGIFCommentExtension>,
    [](TStream*) -> TGIFExtensionClass { return &TGIFCommentExtension::Class; }};
// The bare application class has no reader of its own; the refinement never
// stops at it with data to read (see FindAppSubclass), and making one gives
// an unknown application block.
const TGIFExtensionClassRec TGIFApplicationExtension::Class = {"TGIFApplicationExtension", 0xFF,
                                                               &Make<TGIFUnknownAppExtension>, &FindAppSubclass};
const TGIFExtensionClassRec TGIFUnknownAppExtension::Class = {
    "TGIFUnknownAppExtension", 0xFF, &Make<TGIFUnknownAppExtension>,
    [](TStream*) -> TGIFExtensionClass { return &TGIFUnknownAppExtension::Class; }};
const TGIFExtensionClassRec TGIFAppExtNSLoop::Class = {
    "TGIFAppExtNSLoop", 0xFF, &Make<TGIFAppExtNSLoop>,
    [](TStream*) -> TGIFExtensionClass { return &TGIFAppExtNSLoop::Class; }};

// Searches from the newest entry back, so a class added later for the same label replaces the
// earlier one without removing it.
TGIFExtensionClass TExtensionList::FindClass(Byte Label) const {
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->first == Label) return it->second;
  return nullptr;
}

// Copies exactly 11 bytes and looks for no terminator, so Ident must have at least that many
// readable bytes.
void TAppExtensionList::AddClass(const char* Ident, TGIFExtensionClass Class) {
  std::array<Byte, 11> id{};
  std::memcpy(id.data(), Ident, 11);
  FEntries.push_back({id, Class});
}

TGIFExtensionClass TAppExtensionList::FindClass(const Byte* Ident) const {
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (std::memcmp(it->first.data(), Ident, 11) == 0) return it->second;
  return nullptr;
}

// Function-local statics are built once, also when the first use races.
TExtensionList& ExtensionRegistry() {
  static TExtensionList list = [] {
    TExtensionList l;
    l.AddClass(0x01, &TGIFTextExtension::Class);
    l.AddClass(0xF9, &TGIFGraphicControlExtension::Class);
    l.AddClass(0xFE, &TGIFCommentExtension::Class);
    l.AddClass(0xFF, &TGIFApplicationExtension::Class);
    return l;
  }();
  // The caller gets the shared list itself, not a copy, so a class added through this reference is
  // seen by later FindClass calls.
  return list;
}

TAppExtensionList& AppExtensionRegistry() {
  static TAppExtensionList list = [] {
    TAppExtensionList l;
    l.AddClass("NETSCAPE2.0", &TGIFAppExtNSLoop::Class);
    l.AddClass("ANIMEXTS1.0", &TGIFAppExtNSLoop::Class);
    return l;
  }();
  return list;
}

// ------------------------------------------------------------ extension base

TGIFExtension::TGIFExtension(TGIFSubImage* ASubImage)
    : TGIFItem(ASubImage ? ASubImage->Image() : nullptr), FSubImage(ASubImage) {}

// Detaches the extension from its frame's list, so that deleting one directly leaves no dangling
// pointer there. An extension without a frame has nothing to detach from.
TGIFExtension::~TGIFExtension() {
  if (FSubImage) FSubImage->Extensions()->Remove(this);
}

// Only peeks: the stream must stand on the label, behind the '!', and is put back there. For 0xFF,
// size 11 and "NETSCAPE2.0", the steps are the application class, then TGIFAppExtNSLoop, which
// returns itself and ends the loop. An unregistered label gives nullptr.
TGIFExtensionClass TGIFExtension::FindExtensionClass(TStream* Stream) {
  const int64_t start = Stream->Position();
  const Integer label = ReadByte(Stream);
  if (label < 0) return nullptr;
  TGIFExtensionClass c = ExtensionRegistry().FindClass(Byte(label));
  while (c) {
    TGIFExtensionClass n = c->FindSubclass(Stream);
    if (n == c) break;
    c = n;
  }
  Stream->SetPosition(start);
  return c;
}

// Unlike FindExtensionClass, this starts at the '!' itself, so a caller that has peeked at the
// label must step back one byte before loading the extension.
Byte TGIFExtension::ReadIntroducer(TStream* Stream) {
  Byte b[2];
  ReadCheck(Stream, b, 2);
  if (b[0] != '!') GIFError("Invalid extension introducer");
  return b[1];
}

void TGIFExtension::SaveToStream(TStream* Stream) {
  const Byte b[2] = {'!', GetLabel()};
  Stream->WriteBuffer(b, 2);
}

// The derived loaders call this first; it leaves the stream on the byte after the label. A label
// that differs means the object was made from the wrong class record.
void TGIFExtension::LoadFromStream(TStream* Stream) {
  if (ReadIntroducer(Stream) != GetLabel()) GIFError("Internal error: Extension Instance does not match Extension Label");
}

// ----------------------------------------------------------- graphic control

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* ASubImage) : TGIFExtension(ASubImage) {
  // The first control extension made for a frame becomes the one TransparentIndex asks; later ones
  // leave it in place.
  if (FSubImage && !FSubImage->ControlExtension) FSubImage->ControlExtension = this;
}

// Runs before the base destructor, while the frame link still works, and takes back what this
// object set in the frame. The pointer is reset only if it refers to this object, not to another
// control extension.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (FSubImage) {
    if (GetTransparent()) FSubImage->HasTransparency = false;
    if (FSubImage->ControlExtension == this) FSubImage->ControlExtension = nullptr;
  }
}

// Transparency is held twice, as bit 0 of the packed fields for the file and as HasTransparency in
// the frame for the decoder. Both are changed here to keep them in step.
void TGIFGraphicControlExtension::SetTransparent(bool Value) {
  if (FSubImage) FSubImage->HasTransparency = Value;
  ControlBlock.PackedFields = Byte((ControlBlock.PackedFields & ~1) | (Value ? 1 : 0));
}

// Checks against the frame's active colour map: with 16 entries, 15 is kept while 16 gives a
// warning and becomes 0. With no frame or an empty map there is nothing to compare with, and the
// value is stored as given.
void TGIFGraphicControlExtension::SetTransparentColorIndex(Byte Value) {
  TGIFColorMap* map = FSubImage ? FSubImage->ActiveColorMap() : nullptr;
  if (map && map->Count() > 0 && Value >= map->Count()) {
    Warning(1, W("Invalid color index"));
    Value = 0;
  }
  ControlBlock.TransparentColorIndex = Value;
}

void TGIFGraphicControlExtension::SaveToStream(TStream* Stream) {
  TGIFExtension::SaveToStream(Stream);
  const Byte b[6] = {ControlBlock.BlockSize, ControlBlock.PackedFields, Byte(ControlBlock.DelayTime),
                     Byte(ControlBlock.DelayTime >> 8), ControlBlock.TransparentColorIndex, ControlBlock.Terminator};
  Stream->WriteBuffer(b, 6);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  // The buffer starts with the current values, so a short read keeps the old ones for the missing
  // bytes. If three bytes arrive, the size, the packed fields and the low delay byte are new and
  // the rest stay.
  Byte b[6] = {ControlBlock.BlockSize, ControlBlock.PackedFields, Byte(ControlBlock.DelayTime),
               Byte(ControlBlock.DelayTime >> 8), ControlBlock.TransparentColorIndex, ControlBlock.Terminator};
  const int64_t got = Stream->Read(b, 6);
  ControlBlock = {b[0], b[1], Get16(b + 2), b[4], b[5]};
  if (got < 6) {
    Warning(1, W("Premature end of data"));
    return;
  }
  // The index is not compared with a colour map here, because the frame loads its extensions
  // before its descriptor and local map.
  if ((b[1] & 1) && FSubImage) FSubImage->HasTransparency = true;
}

// ------------------------------------------------------------- text, comment

void TGIFTextExtension::SaveToStream(TStream* Stream) {
  TGIFExtension::SaveToStream(Stream);
  const TGIFTextBlock& t = TextBlock;
  WriteByte(Stream, t.BlockSize);
  Write16(Stream, t.Left);
  Write16(Stream, t.Top);
  Write16(Stream, t.Width);
  Write16(Stream, t.Height);
  const Byte rest[4] = {t.CharWidth, t.CharHeight, t.ForegroundColorIndex, t.BackgroundColorIndex};
  Stream->WriteBuffer(rest, 4);
  WriteSubBlockStrings(Stream, TextLines);
}

void TGIFTextExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  Byte b[13];
  ReadCheck(Stream, b, 13);
  // The 13 bytes are the size, four 16-bit values at offsets 1, 3, 5 and 7, and four single bytes
  // from 9 on, in the order SaveToStream writes them.
  TextBlock = {b[0], Get16(b + 1), Get16(b + 3), Get16(b + 5), Get16(b + 7), b[9], b[10], b[11], b[12]};
  ReadSubBlockStrings(Stream, TextLines);
}

void TGIFCommentExtension::SaveToStream(TStream* Stream) {
  TGIFExtension::SaveToStream(Stream);
  WriteSubBlockStrings(Stream, CommentLines);
}

void TGIFCommentExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  ReadSubBlockStrings(Stream, CommentLines);
}

// ------------------------------------------------------- application blocks

void TGIFApplicationExtension::SaveToStream(TStream* Stream) {
  // Writes the shared header and leaves the sub-blocks and their terminator to the derived
  // SaveData. The header size is 11 whatever size was read.
  TGIFExtension::SaveToStream(Stream);
  WriteByte(Stream, 11);
  Stream->WriteBuffer(AppBlock.data(), 11);
  SaveData(Stream);
}

// Reads the size and identifier, brings the stream to the first sub-block and hands over to the
// derived LoadData. The closing seek is relative: size 10 moves back one byte, 11 stays, and 14
// moves on three.
void TGIFApplicationExtension::LoadFromStream(TStream* Stream) {
  TGIFExtension::LoadFromStream(Stream);
  const Integer size = ReadByte(Stream);
  if (size < 0) GIFError("Premature end of data");
  if (size < 10) GIFError("Unsupported Application Extension block size");
  if (size == 10) AppBlock.fill(0);
  ReadCheck(Stream, AppBlock.data(), 11);
  // A 10-byte block gave one byte too many; a longer one has bytes to skip.
  Stream->Seek(size - 11, soCurrent);
  LoadData(Stream);
}

// The size is stored in one byte, the most a sub-block length can hold, so values outside 0 to 255
// are refused before the buffer is made.
TGIFBlock::TGIFBlock(Integer Size) {
  if (Size < 0 || Size > 255) throw ERangeError("Range check error");
  BlockSize = Byte(Size);
  BlockData.assign(size_t(Size), 0);
}

// BlockSize must match the length of BlockData. A block of size 0 would be read back as the
// terminator and hide those after it; LoadData creates none.
void TGIFUnknownAppExtension::SaveData(TStream* Stream) {
  for (const TGIFBlock& b : Blocks) {
    WriteByte(Stream, b.BlockSize);
    Stream->WriteBuffer(b.BlockData.data(), b.BlockSize);
  }
  WriteByte(Stream, 0);
}

void TGIFUnknownAppExtension::LoadData(TStream* Stream) {
  Blocks.clear();
  // Both the terminator (0) and the end of the stream (negative) end the loop, so a missing
  // terminator is accepted here.
  for (Integer n = ReadByte(Stream); n > 0; n = ReadByte(Stream)) {
    TGIFBlock b(n);
    ReadCheck(Stream, b.BlockData.data(), n);
    Blocks.push_back(std::move(b));
  }
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* ASubImage) : TGIFApplicationExtension(ASubImage) {
  // This is the identifier for a newly made block. Loading overwrites it with the one in the file,
  // so a block read as "ANIMEXTS1.0" is saved under that name.
  std::memcpy(AppBlock.data(), "NETSCAPE2.0", 11);
}

// The first number of each sub-block is its length without the length byte: 3 for the id and a
// 16-bit count, 5 for the id and a 32-bit size. A buffer size of 0 is left out.
void TGIFAppExtNSLoop::SaveData(TStream* Stream) {
  const Byte loop[4] = {3, 1, Byte(LoopCount), Byte(LoopCount >> 8)};
  Stream->WriteBuffer(loop, 4);
  if (BufferBytes != 0) {
    const Byte buf[6] = {5, 2, Byte(BufferBytes), Byte(BufferBytes >> 8), Byte(BufferBytes >> 16),
                         Byte(BufferBytes >> 24)};
    Stream->WriteBuffer(buf, 6);
  }
  WriteByte(Stream, 0);
}

// n holds the bytes still unread in the current sub-block. For 3, 1, 5, 0 it goes from 3 to 2
// after the id and to 0 after the count, giving LoopCount 5. Leftover bytes and sub-blocks with
// other ids are skipped by that remainder.
void TGIFAppExtNSLoop::LoadData(TStream* Stream) {
  // The end of the stream ends the sub-blocks like a terminator.
  for (;;) {
    Integer n = ReadByte(Stream);
    if (n <= 0) return;
    const Integer id = ReadByte(Stream);
    if (id < 0) return;
    --n;
    if ((id & 7) == 1) {
      if (n < 2) GIFError("Invalid GIF data");
      Byte b[2];
      ReadCheck(Stream, b, 2);
      LoopCount = Get16(b);
      n -= 2;
    } else if ((id & 7) == 2) {
      if (n < 4) GIFError("Invalid GIF data");
      Byte b[4];
      ReadCheck(Stream, b, 4);
      // The top byte is widened to unsigned before the shift, since shifting it as a signed int
      // could run into the sign bit.
      BufferBytes = uint32_t(b[0] | (b[1] << 8) | (b[2] << 16)) | (uint32_t(b[3]) << 24);
      n -= 4;
    }
    if (n > 0) Stream->Seek(n, soCurrent);
  }
}

// ------------------------------------------------------------------- frames

TGIFSubImage::TGIFSubImage(TGIFImage* AImage) : TGIFItem(AImage), FExtensions(AImage) {}

// The frame leaves the image's list before its content is torn down. Clear runs in the body, while
// the members it works on still exist.
TGIFSubImage::~TGIFSubImage() {
  if (FImage) FImage->Images()->Remove(this);
  Clear();
  if (FFramePalette) DeleteObject(FFramePalette);
}

// The extensions go first because the destructor of a control extension writes to HasTransparency
// and ControlExtension; the plain resets below then settle both. Left, Top and the packed fields
// keep their values.
void TGIFSubImage::Clear() {
  FExtensions.Clear();
  FLocalColorMap.Clear();
  FreePixelData();
  Descriptor.Height = 0;
  Descriptor.Width = 0;
  HasTransparency = false;
  ControlExtension = nullptr;
  FreeBitmap();
  FreeMask();
}

Byte TGIFSubImage::GetVersion() const {
  return (FLocalColorMap.Optimized() || FExtensions.GetCount() > 0) ? 2 : 1;
}

// Does not return null: without a usable local or global table the result is the empty local one,
// so callers have to look at Count().
TGIFColorMap* TGIFSubImage::ActiveColorMap() {
  if (FLocalColorMap.Count() > 0 || !FImage || FImage->GetGlobalColorMap()->Count() == 0) return &FLocalColorMap;
  return FImage->GetGlobalColorMap();
}

Byte TGIFSubImage::TransparentIndex() const {
  return ControlExtension ? ControlExtension->GetTransparentColorIndex() : 0;
}

void TGIFSubImage::SetInterlaced(bool Value) {
  Descriptor.PackedFields = Byte((Descriptor.PackedFields & ~0x40) | (Value ? 0x40 : 0));
}

// The product is taken in 64 bits because 65535 x 65535 does not fit in 32. At one byte per pixel
// the same number is held against both limits. A frame without area is left with no pixels, and
// new pixels start as index 0.
void TGIFSubImage::AllocPixelData() {
  FreePixelData();
  const int64_t n = int64_t(Width()) * Height();
  if (n == 0) return;
  if (n > IEReadLimits.Native.MaxPixels || n > IEReadLimits.Native.MaxBytes) GIFError("Image is too large");
  PixelData.assign(size_t(n), 0);
}

// The four values are checked before one is stored, so a range error leaves the descriptor as it
// was. Moving a frame keeps its pixels; a new size drops the bitmap, mask and pixels.
void TGIFSubImage::SetBoundsRect(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  for (Integer v : {ALeft, ATop, AWidth, AHeight})
    if (v < 0 || v > 65535) throw ERangeError("Range check error");
  const bool resized = AWidth != Width() || AHeight != Height();
  Descriptor.Left = Word(ALeft);
  Descriptor.Top = Word(ATop);
  Descriptor.Width = Word(AWidth);
  Descriptor.Height = Word(AHeight);
  if (resized) {
    FreeBitmap();
    FreeMask();
    AllocPixelData();
  }
  if (!FImage) return;
  bool warned = false;
  // The image grows to hold the frame and is not shrunk. With a width of 120, a frame at 50 that
  // is 100 wide gives a warning and sets 150; a width of 0 counts as not yet set and grows
  // silently.
  if (ALeft + AWidth > FImage->Width()) {
    if (FImage->Width() != 0) {
      Warning(1, W("Image width too small for contained frames"));
      warned = true;
    }
    FImage->SetWidth(ALeft + AWidth);
  }
  if (ATop + AHeight > FImage->Height()) {
    if (FImage->Height() != 0) {
      Warning(1, W("Image height too small for contained frames"));
      warned = true;
    }
    FImage->SetHeight(ATop + AHeight);
  }
  if (warned) Warning(1, W("Image exceeds Logical Screen size"));
}

// Pixels are allocated on first use; if there are still none afterwards, the frame has no area.
// The pointer is good only until the pixels are freed or reallocated.
Byte* TGIFSubImage::GetScanline(Integer Y) {
  if (PixelData.empty()) AllocPixelData();
  if (PixelData.empty()) GIFError("Image is empty");
  if (Y < 0 || Y >= Height()) GIFError("Invalid pixel coordinates");
  return PixelData.data() + int64_t(Y) * Width();
}

Byte TGIFSubImage::GetPixel(Integer X, Integer Y) {
  if (X < 0 || X >= Width()) GIFError("Invalid pixel coordinates");
  return GetScanline(Y)[X];
}

void TGIFSubImage::UpdatePackedFields() {
  if (FLocalColorMap.Count() == 0) {
    // The mask 0x58 keeps the interlace bit 0x40 and the bits 0x18, and drops the table flag 0x80,
    // the sort flag 0x20 and the three size bits, which mean nothing without a local table.
    Descriptor.PackedFields &= 0x58;
  } else {
    // A frame with its own table is written without interlacing.
    Descriptor.PackedFields = Byte(0x80 | (FLocalColorMap.Optimized() ? 0x20 : 0) | (GetColorResolution() & 7));
  }
}

// Extensions come before the descriptor, so HasTransparency and the transparent index are known
// when DecodeGIFData fills the pixels. The local table must be read before the image data, which
// follows it directly.
void TGIFSubImage::LoadFromStream(TStream* Stream) {
  Clear();
  FExtensions.LoadFromStream(Stream, this);
  const Integer next = ReadByte(Stream);
  if (next < 0) return;
  Stream->Seek(-1, soCurrent);
  // The trailer or a zero byte leaves an empty frame that may still hold extensions. The byte
  // stays unread for the caller.
  if (next == ';' || next == 0) return;
  Byte d[10];
  ReadCheck(Stream, d, 10);
  Descriptor = {d[0], Get16(d + 1), Get16(d + 3), Get16(d + 5), Get16(d + 7), d[9]};
  if (Descriptor.Width == 0 || Descriptor.Height == 0) {
    Descriptor.Height = FImage ? Word(FImage->Height()) : 0;
    Descriptor.Width = FImage ? Word(FImage->Width()) : 0;
    Warning(1, W("Image exceeds Logical Screen size"));
  }
  // The low three bits give the table size as a power of two: 0 means 2 entries, 3 means 16 and 7
  // means 256.
  if (d[9] & 0x80) FLocalColorMap.LoadFromStream(Stream, 2 << (d[9] & 7));
  DecodeGIFData(this, Stream);
}

void TGIFSubImage::SaveToStream(TStream* Stream) {
  FExtensions.SaveToStream(Stream);
  if (IsEmpty()) return;
  // Has to come before the descriptor is written and before EncodeGIFData, which takes the row
  // order from the same interlace bit; otherwise header and data could disagree.
  UpdatePackedFields();
  // A lenient read may have taken another byte for the separator; the file
  // written must carry the real one to stay readable.
  const Byte d[10] = {Byte(','), Byte(Descriptor.Left),  Byte(Descriptor.Left >> 8),
                      Byte(Descriptor.Top),  Byte(Descriptor.Top >> 8), Byte(Descriptor.Width),
                      Byte(Descriptor.Width >> 8), Byte(Descriptor.Height), Byte(Descriptor.Height >> 8),
                      Descriptor.PackedFields};
  Stream->WriteBuffer(d, 10);
  FLocalColorMap.SaveToStream(Stream);
  EncodeGIFData(this, Stream);
}

void TGIFTrailer::SaveToStream(TStream* Stream) { WriteByte(Stream, ';'); }

void TGIFTrailer::LoadFromStream(TStream* Stream) {
  const Integer b = ReadByte(Stream);
  // A stream that ends without a trailer is accepted silently, and a wrong byte only gives a
  // warning.
  if (b >= 0 && b != ';') Warning(1, W("Invalid Image trailer"));
}
