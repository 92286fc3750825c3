// TWAIN settings and capability negotiation. Containers come from the
// source: their item counts and indexes are checked against the block before
// an item is read.
#include "imaging/io/acquire/ietwainparams.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imaging/core/base/iehelpers.h"
#include "platform/devices/twaindsm.h"
#include "platform/ui/windows/controls.h"

namespace {

// Turns typed TWAIN answers into plain numbers and lists, and packs changed settings back into
// containers for the source. Reads go through GetCapability, whose block a TLocked then owns and
// frees; writes first ask whether the source knows the capability, then go out through
// SendContainer. IETW_ReadSourceCaps runs a whole session: open, optionally push with
// IETW_SetCapabilities, read all, close. Settings and lists live in TIETWainParams, which reads
// them on first demand and remembers that in CapsRead. Units are set to inches before any length
// or resolution is exchanged, unless negotiation is minimal.
constexpr int kLists = 12;

// The mask keeps the low 16 bits, so the text is four digits plus the terminator and fits the
// buffer: 0x1101 gives "1101".
AnsiString Hex4(unsigned V) {
  char b[8];
  snprintf(b, sizeof b, "%04X", V & 0xffffu);
  return b;
}

// A container locked for reading, with its size.
struct TLocked {
  HGLOBAL H;
  const uint8_t* P = nullptr;
  size_t Size = 0;
  // Takes over the handle. P stays null for a null handle, an empty block or a failed lock, so
  // readers test P once before they look at Size.
  explicit TLocked(HGLOBAL Handle) : H(Handle) {
    Size = H ? GlobalSize(H) : 0;
    P = Size ? static_cast<const uint8_t*>(GlobalLock(H)) : nullptr;
  }
  // Unlocks before freeing, and frees the block even when it could not be locked. Pointers into P
  // are dead after this.
  ~TLocked() {
    if (P) GlobalUnlock(H);
    if (H) GlobalFree(H);
  }
};

// Copied byte by byte because container fields follow a 2-byte type and so are not aligned: the
// item count of a list starts at offset 2.
uint32_t U32(const uint8_t* P) { uint32_t v; memcpy(&v, P, 4); return v; }
uint16_t U16(const uint8_t* P) { uint16_t v; memcpy(&v, P, 2); return v; }

// An item of the container's type as a number; FIX32 as Whole + Frac / 65536.
Double ItemAsDouble(const uint8_t* P, TW_UINT16 Type) {
  // Every integer type here fits a double exactly, so one return type serves them all. A type not
  // listed gives 0. The caller must have checked that the item's bytes lie inside the block; FIX32
  // and the 32-bit types read four.
  switch (Type) {
    case TWTY_FIX32: { TW_FIX32 f; memcpy(&f, P, 4); return IETW_Fix32ToDouble(f); }
    case TWTY_INT8: return int8_t(P[0]);
    case TWTY_UINT8: return P[0];
    case TWTY_INT16: return int16_t(U16(P));
    case TWTY_UINT16: case TWTY_BOOL: return U16(P);
    case TWTY_INT32: return int32_t(U32(P));
    case TWTY_UINT32: return U32(P);
    default: return 0;
  }
}

// The items of an ARRAY or ENUMERATION, when the block holds all of them and
// (for an enumeration) the current index is one of them.
bool ListItems(const TLocked& L, TW_UINT16 ConType, TW_UINT16& Type, uint32_t& Count, uint32_t& Current,
               const uint8_t*& Items) {
  // An array's header is type (2 bytes) and count (4). An enumeration adds the current and default
  // indexes, 4 bytes each, which makes 14.
  const size_t head = ConType == TWON_ARRAY ? 6 : 14;
  if (!L.P || L.Size < head) return false;
  Type = U16(L.P);
  Count = U32(L.P + 2);
  Current = ConType == TWON_ENUMERATION ? U32(L.P + 6) : 0;
  const size_t item = TwainItemSize(Type);
  // Dividing the room left, rather than multiplying Count, keeps a huge count from overflowing. A
  // 20-byte enumeration of 2-byte items has (20 - 14) / 2 = 3 places, so a count of 4 is refused.
  // The zero test comes first because item is the divisor.
  if (item == 0 || Count > (L.Size - head) / item) return false;
  // An empty enumeration passes, since it has no index to check; callers must test Count before
  // they use Current.
  if (ConType == TWON_ENUMERATION && Count > 0 && Current >= Count) return false;
  Items = L.P + head;
  return true;
}

// Sends one packed container with MSG_SET. The block is still ours after the call, so it is freed
// whether the source accepted the value or not.
bool SendContainer(TIETWainContext& C, TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Bytes) {
  HGLOBAL h = GlobalAlloc(GHND, Bytes.size());
  if (!h) return false;
  if (void* p = GlobalLock(h)) {
    memcpy(p, Bytes.data(), Bytes.size());
    GlobalUnlock(h);
  }
  TW_CAPABILITY cap{Cap, ConType, h};
  const bool ok = IETW_CallSource(C, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
  GlobalFree(h);
  return ok;
}

// Whether the source knows the capability at all (the writers ask first).
bool Supported(TIETWainContext& C, TW_UINT16 Cap) {
  // Asks with a full MSG_GET and drops the answer, so each write that uses it costs an extra
  // exchange with the source. The container handed over on success has to be freed here.
  TW_CAPABILITY r{};
  if (!GetCapability(C, Cap, r)) return false;
  if (r.hContainer) GlobalFree(r.hContainer);
  return true;
}

// Low byte first, the order in which U16 and U32 read on the little-endian machines Windows runs
// on: 0x012C is stored as 2C 01.
void PutU16(std::vector<uint8_t>& B, uint16_t V) { B.push_back(uint8_t(V)); B.push_back(uint8_t(V >> 8)); }
void PutU32(std::vector<uint8_t>& B, uint32_t V) { for (int i = 0; i < 4; ++i) B.push_back(uint8_t(V >> (8 * i))); }
// Whole goes before Frac, as in TW_FIX32, four bytes in all.
void PutFix(std::vector<uint8_t>& B, Double V) {
  const TW_FIX32 f = IETW_DoubleToFix32(V);
  PutU16(B, uint16_t(f.Whole));
  PutU16(B, f.Frac);
}
// The 6-byte ONEVALUE layout: a 2-byte type and a 32-bit item. Narrower values sit in the low
// bytes of the item, where the readers look for them.
std::vector<uint8_t> OneValue(TW_UINT16 Type, uint32_t Item) {
  std::vector<uint8_t> b;
  PutU16(b, Type);
  PutU32(b, Item);
  return b;
}
// Packs a FIX32 so that PutU32 writes Whole first and Frac second. 1.5 has Whole 1 and Frac
// 0x8000, which gives 0x80000001 and the bytes 01 00 00 80. The inner cast to uint16_t stops a
// negative Whole from spreading its sign into the Frac half.
uint32_t FixBits(Double V) {
  const TW_FIX32 f = IETW_DoubleToFix32(V);
  return uint32_t(uint16_t(f.Whole)) | uint32_t(f.Frac) << 16;
}

// Logs the outcome and hands Ok back unchanged, so a routine can log and return in one expression.
bool Done(const AnsiString& Name, bool Ok, const char* OkText = "ok") {
  IETW_WriteLog("  " + Name + " : " + (Ok ? OkText : "FAILED!"));
  return Ok;
}

}  // namespace

// ---------------------------------------------------------------- FIX32

TW_FIX32 IETW_DoubleToFix32(Double Value) {
  // Values beyond what 16.16 holds are clamped (the conversion of an
  // out-of-range double to an integer is undefined).
  double v = Value * 65536.0 + (Value >= 0 ? 0.5 : -0.5);
  // The comparisons are negated so that NaN, for which every comparison is false, is caught too:
  // it becomes the upper limit. Both limits fit an int32_t, so the cast below is defined.
  if (!(v < 2147483647.0)) v = 2147483647.0;
  if (!(v > -2147483648.0)) v = -2147483648.0;
  const int32_t i = int32_t(v);
  TW_FIX32 f;
  // The shift rounds towards minus infinity and Frac is never negative. -1.5 becomes -98304, which
  // splits into Whole -2 and Frac 32768; IETW_Fix32ToDouble adds them back as -2 + 0.5.
  f.Whole = int16_t(i >> 16);
  f.Frac = uint16_t(uint32_t(i) & 0xffffu);
  return f;
}

Double IETW_Fix32ToDouble(TW_FIX32 Value) { return Value.Whole + Value.Frac / 65536.0; }

// ---------------------------------------------------------------- containers

bool GetCapability(TIETWainContext& C, TW_UINT16 Cap, TW_CAPABILITY& Result) {
  IETW_WriteLog("GetCapability : $" + Hex4(Cap));
  // TWON_DONTCARE16 leaves the container type to the source, which is why readers must look at
  // ConType before they interpret the block.
  Result = TW_CAPABILITY{Cap, TWON_DONTCARE16, nullptr};
  const bool ok = IETW_CallSource(C, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &Result);
  // A failed call leaves no container behind, so callers free one only after success. On success
  // the container belongs to the caller.
  if (!ok && Result.hContainer) {
    GlobalFree(Result.hContainer);
    Result.hContainer = nullptr;
  }
  IETW_WriteLog(ok ? "  GetCapability : Ok" : "  GetCapability : FAILED!");
  return ok;
}

// The item of a ONEVALUE answer.
static bool OneItem(TIETWainContext& C, TW_UINT16 Cap, TW_UINT16& Type, const uint8_t*& Item, std::unique_ptr<TLocked>& Hold) {
  TW_CAPABILITY r{};
  if (!GetCapability(C, Cap, r)) return false;
  // Hold takes the container before its shape is checked, so a refused answer is freed as well.
  // Item points into this block, so the caller must keep Hold alive as long as it reads Item.
  Hold = std::make_unique<TLocked>(TW_HANDLE(r.hContainer));
  // Six bytes are the type and a full 32-bit item, enough for any of the numeric reads made from
  // Item.
  if (r.ConType != TWON_ONEVALUE || !Hold->P || Hold->Size < 6) return false;
  Type = U16(Hold->P);
  Item = Hold->P + 2;
  return true;
}

// Any nonzero item counts as true. Value is untouched on failure, so the caller supplies the
// default.
bool IETW_GetBoolCap(TIETWainContext& C, bool& Value, TW_UINT16 Cap) {
  TW_UINT16 type;
  const uint8_t* item;
  std::unique_ptr<TLocked> hold;
  if (!OneItem(C, Cap, type, item, hold)) return false;
  Value = ItemAsDouble(item, type == TWTY_BOOL ? TW_UINT16(TWTY_UINT16) : type) != 0;
  return true;
}

// Takes the low 16 bits of the item without sign: 0xFFFF reads as 65535. Value is written only on
// success.
bool IETW_GetOneUINT16Cap(TIETWainContext& C, int32_t& Value, TW_UINT16 Cap) {
  TW_UINT16 type;
  const uint8_t* item;
  std::unique_ptr<TLocked> hold;
  if (!OneItem(C, Cap, type, item, hold)) return false;
  Value = U16(item);
  return true;
}

// Takes all 32 bits as a signed number, so 0xFFFFFFFE reads as -2.
bool IETW_GetOneINT32Cap(TIETWainContext& C, int32_t& Value, TW_UINT16 Cap) {
  TW_UINT16 type;
  const uint8_t* item;
  std::unique_ptr<TLocked> hold;
  if (!OneItem(C, Cap, type, item, hold)) return false;
  Value = int32_t(U32(item));
  return true;
}

bool GetOneFIX32asDouble(TIETWainContext& C, Double& Value, TW_UINT16 Cap) {
  IETW_WriteLog("GetOnFIX32asDouble");
  TW_UINT16 type;
  const uint8_t* item;
  std::unique_ptr<TLocked> hold;
  const bool ok = OneItem(C, Cap, type, item, hold);
  if (ok) {
    TW_FIX32 f;
    // Copied because the item starts at offset 2 of the block and is not aligned for a TW_FIX32.
    memcpy(&f, item, 4);
    Value = IETW_Fix32ToDouble(f);
  }
  return Done("GetOneFIX32asDouble", ok);
}

// Hands back no text: the container is freed unread, and the result only tells whether the source
// answered.
bool IETW_GetStringCap(TIETWainContext& C, TW_UINT16 Cap) {
  TW_CAPABILITY r{};
  if (!GetCapability(C, Cap, r)) return false;
  if (r.hContainer) GlobalFree(r.hContainer);
  return true;
}

bool GetFix32asDouble(TIETWainContext& C, TIEDoubleList& List, TW_UINT16 Cap) {
  IETW_WriteLog("GetFix32asDouble");
  TW_CAPABILITY r{};
  if (!GetCapability(C, Cap, r)) return Done("GetFix32asDouble", false);
  // L frees the container on every way out of the function. The list is cleared only after the
  // source has answered; when GetCapability fails it keeps its old content, and
  // IETW_ReadSourceCaps clears it instead.
  TLocked L(r.hContainer);
  List.Clear();
  bool ok = false;
  TW_UINT16 type = 0;
  uint32_t count = 0, cur = 0;
  const uint8_t* items = nullptr;
  switch (r.ConType) {
    case TWON_ARRAY:
    case TWON_ENUMERATION:
      if (!ListItems(L, r.ConType, type, count, cur, items)) break;
      // An enumeration without items has no current value to report, so it counts as a failure
      // here, unlike in GetUINT16asInteger.
      if (r.ConType == TWON_ENUMERATION && count == 0) break;
      for (uint32_t i = 0; i < count; ++i) List.Add(ItemAsDouble(items + size_t(i) * TwainItemSize(type), type));
      // ListItems has checked cur against count, and all items were added in order, so the
      // container's index is also the list's index. An array carries no current index and leaves
      // CurrentValue as it was after Clear.
      if (r.ConType == TWON_ENUMERATION) List.CurrentValue = List.GetItem(Integer(cur));
      ok = true;
      break;
    case TWON_ONEVALUE:
      if (!L.P || L.Size < 6) break;
      {
        Double v = ItemAsDouble(L.P + 2, U16(L.P));
        // A negative resolution is replaced by 300, so an INT16 item of 0xFFFF, which reads as -1,
        // is listed as 300. Other capabilities keep negative values.
        if ((Cap == ICAP_XRESOLUTION || Cap == ICAP_YRESOLUTION) && v < 0) v = 300;
        List.Add(v);
        List.CurrentValue = v;
      }
      ok = true;
      break;
    case TWON_RANGE:
      // A range is a 2-byte type and five 4-byte fields, 22 bytes: minimum at 2, maximum at 6,
      // step at 10, default at 14, current at 18. The default is not read, and no items are added
      // to the list.
      if (!L.P || L.Size < 22) break;
      type = U16(L.P);
      List.RangeMin = ItemAsDouble(L.P + 2, type);
      List.RangeMax = ItemAsDouble(L.P + 6, type);
      List.RangeStep = ItemAsDouble(L.P + 10, type);
      List.CurrentValue = ItemAsDouble(L.P + 18, type);
      ok = true;
      break;
    default:
      break;
  }
  return Done("GetFix32asDouble", ok);
}

// The integer counterpart of GetFix32asDouble. Items of any numeric type are converted through
// ItemAsDouble and lose their fraction: a FIX32 of 1.5 is listed as 1.
bool GetUINT16asInteger(TIETWainContext& C, TIEIntegerList& List, TW_UINT16 Cap) {
  IETW_WriteLog("GetUINT16asInteger");
  TW_CAPABILITY r{};
  if (!GetCapability(C, Cap, r)) return Done("GetUINT16asInteger", false);
  TLocked L(r.hContainer);
  List.Clear();
  bool ok = false;
  TW_UINT16 type = 0;
  uint32_t count = 0, cur = 0;
  const uint8_t* items = nullptr;
  switch (r.ConType) {
    case TWON_ARRAY:
    case TWON_ENUMERATION:
      if (!ListItems(L, r.ConType, type, count, cur, items)) break;
      for (uint32_t i = 0; i < count; ++i) List.Add(Integer(ItemAsDouble(items + size_t(i) * TwainItemSize(type), type)));
      // An empty enumeration is accepted as an empty list, so the count must be tested before the
      // current item is fetched.
      if (r.ConType == TWON_ENUMERATION && count > 0) List.CurrentValue = List.GetItem(Integer(cur));
      ok = true;
      break;
    case TWON_ONEVALUE:
      if (!L.P || L.Size < 6) break;
      List.Add(Integer(ItemAsDouble(L.P + 2, U16(L.P))));
      List.CurrentValue = List.GetItem(0);
      ok = true;
      break;
    case TWON_RANGE:
      if (!L.P || L.Size < 22) break;
      // The fields are read as signed 32-bit numbers at the same offsets as in GetFix32asDouble,
      // with the default at 14 skipped.
      List.RangeMin = int32_t(U32(L.P + 2));
      List.RangeMax = int32_t(U32(L.P + 6));
      List.RangeStep = int32_t(U32(L.P + 10));
      List.CurrentValue = int32_t(U32(L.P + 18));
      ok = true;
      break;
    default:
      break;
  }
  return Done("GetUINT16asInteger", ok);
}

bool SetOnBoolCapability(TIETWainContext& C, bool Value, TW_UINT16 Cap) {
  IETW_WriteLog("SetOnBoolCapability");
  // Supported comes first and short-circuits, so nothing is sent to a source that does not answer
  // for the capability.
  const bool ok = Supported(C, Cap) && SendContainer(C, Cap, TWON_ONEVALUE, OneValue(TWTY_BOOL, Value ? 1 : 0));
  return Done("SetOnBoolCapability", ok, "Ok");
}

bool SetOneUINT16Capability(TIETWainContext& C, int32_t Value, TW_UINT16 Cap) {
  IETW_WriteLog("SetOneUINT16Capability");
  // Only the low 16 bits of Value are sent.
  const bool ok = Supported(C, Cap) && SendContainer(C, Cap, TWON_ONEVALUE, OneValue(TWTY_UINT16, uint16_t(Value)));
  return Done("SetOneUINT16Capability", ok);
}

bool SetOneINT32Capability(TIETWainContext& C, int32_t Value, TW_UINT16 Cap) {
  IETW_WriteLog("SetOneINT32Capability");
  const bool ok = Supported(C, Cap) && SendContainer(C, Cap, TWON_ONEVALUE, OneValue(TWTY_INT32, uint32_t(Value)));
  return Done("SetOneINT32Capability", ok);
}

bool SetOneDoubleAsFIX32Capability(TIETWainContext& C, TW_UINT16 Cap, Double Value) {
  IETW_WriteLog("SetOneDoubleAsFIX32Capability");
  const bool ok = Supported(C, Cap) && SendContainer(C, Cap, TWON_ONEVALUE, OneValue(TWTY_FIX32, FixBits(Value)));
  return Done("SetOneDoubleAsFIX32Capability", ok);
}

// An enumeration container of a list's items. One whose current value is not
// among its items is no valid container: it is not sent.
template <typename TList, typename TPut>
static bool SendEnumeration(TIETWainContext& C, TW_UINT16 Cap, TW_UINT16 Type, TList& List, TPut Put) {
  // The container names its current value by position, so the value has to be found among the
  // items first. With items 100, 200, 300 and a current value of 200 the index sent is 1.
  const Integer cur = List.IndexOf(List.CurrentValue);
  if (cur < 0) return false;
  std::vector<uint8_t> b;
  PutU16(b, Type);
  PutU32(b, uint32_t(List.Count()));
  PutU32(b, uint32_t(cur));
  // The default index is always sent as the first item.
  PutU32(b, 0);
  for (Integer i = 0; i < List.Count(); ++i) Put(b, List.GetItem(i));
  return SendContainer(C, Cap, TWON_ENUMERATION, b);
}

bool SetIntegerAsUINT16Capability(TIETWainContext& C, TIEIntegerList& List, TW_UINT16 Cap) {
  IETW_WriteLog("SetIntegerAsUINT16Capability");
  bool ok = true;
  // With nothing marked as changed, nothing is asked or sent and the result is true.
  // IETW_SetCapabilities relies on this: an untouched pixel type counts as accepted.
  if (List.Changed && !Supported(C, Cap)) return Done("SetIntegerAsUINT16Capability", false);
  // Items go before the current value, each in its own container, so that the value is chosen
  // after the source has received the new set.
  if (List.Changed & ieclItems)
    ok = SendEnumeration(C, Cap, TWTY_UINT16, List, [](std::vector<uint8_t>& b, Integer v) { PutU16(b, uint16_t(v)); });
  if (List.Changed & ieclCurrentValue)
    ok = SendContainer(C, Cap, TWON_ONEVALUE, OneValue(TWTY_UINT16, uint16_t(List.CurrentValue)));
  return Done("SetIntegerAsUINT16Capability", ok);
}

// Works like SetIntegerAsUINT16Capability, with a range as a third kind of change.
bool SetDoubleAsFIX32Capability(TIETWainContext& C, TIEDoubleList& List, TW_UINT16 Cap) {
  IETW_WriteLog("SetDoubleAsFIX32Capability");
  bool ok = true;
  if (List.Changed && !Supported(C, Cap)) return Done("SetDoubleAsFIX32Capability", false);
  if (List.Changed & ieclItems)
    ok = SendEnumeration(C, Cap, TWTY_FIX32, List, [](std::vector<uint8_t>& b, Double v) { PutFix(b, v); });
  if (List.Changed & ieclCurrentValue) ok = SendContainer(C, Cap, TWON_ONEVALUE, OneValue(TWTY_FIX32, FixBits(List.CurrentValue)));
  if (List.Changed & ieclRange) {
    // Builds the 22-byte layout that GetFix32asDouble reads; the zero fills the default value's
    // place.
    std::vector<uint8_t> b;
    PutU16(b, TWTY_FIX32);
    PutFix(b, List.RangeMin);
    PutFix(b, List.RangeMax);
    PutFix(b, List.RangeStep);
    PutU32(b, 0);
    PutFix(b, List.CurrentValue);
    ok = SendContainer(C, Cap, TWON_RANGE, b);
  }
  return Done("SetDoubleAsFIX32Capability", ok);
}

// The four outputs are written only when the source answers. They are in the source's current
// units, hence inches once UnitsToInches has taken effect.
bool GetAcquireFrame(TIETWainContext& C, Double& Left, Double& Top, Double& Right, Double& Bottom) {
  IETW_WriteLog("GetAcquireFrame");
  TW_IMAGELAYOUT l{};
  const bool ok = IETW_CallSource(C, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &l);
  if (ok) {
    Left = IETW_Fix32ToDouble(l.Frame.Left);
    Top = IETW_Fix32ToDouble(l.Frame.Top);
    Right = IETW_Fix32ToDouble(l.Frame.Right);
    Bottom = IETW_Fix32ToDouble(l.Frame.Bottom);
  }
  return Done("GetAcquireFrame", ok);
}

// The edges are taken in the source's current units, so the units must be set beforehand. Fields
// of the layout other than the frame are sent as zero.
bool SetAcquireFrame(TIETWainContext& C, Double Left, Double Top, Double Right, Double Bottom) {
  IETW_WriteLog("SetAcquireFrame");
  TW_IMAGELAYOUT l{};
  l.Frame.Left = IETW_DoubleToFix32(Left);
  l.Frame.Top = IETW_DoubleToFix32(Top);
  l.Frame.Right = IETW_DoubleToFix32(Right);
  l.Frame.Bottom = IETW_DoubleToFix32(Bottom);
  const bool ok = IETW_CallSource(C, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &l);
  IETW_WriteLog("  SetAcquireFrame : end");
  return ok;
}

// ---------------------------------------------------------------- negotiation

static void Step(const char* Name) { IETW_WriteLog(AnsiString("  IETW_SetCapabilities : ") + Name); }

// Units to inches: every length and resolution is then in inches.
static void UnitsToInches(TIETWainContext& C) {
  TIEIntegerList units;
  if (GetUINT16asInteger(C, units, ICAP_UNITS) && units.CurrentValue != TWUN_INCHES) {
    // Clears the marks left by reading the list, so that only the current value is sent and not
    // the whole enumeration of units.
    units.Changed = 0;
    units.SetCurrentValue(TWUN_INCHES);
    SetIntegerAsUINT16Capability(C, units, ICAP_UNITS);
  }
}

// Pushes the settings to an open source in a fixed order: pixel type before bit depth, because the
// depths on offer depend on it, and units before resolutions and the frame, because those are
// measured in them. Leaves TransferMode and InvertBlackWhite in the context for the transfer that
// follows.
bool IETW_SetCapabilities(TIETWainContext& C, TIETWainParams* S) {
  IETW_WriteLog("IETW_SetCapabilities");
  // Minimal negotiation sends nothing at all and settles on mode 2, transfer through a file.
  if (S->MinimalNegotiation) {
    C.TransferMode = 2;
    IETW_WriteLog("  IETW_SetCapabilities : end");
    return true;
  }
  // Higher pixel types are brought down to 2, the value of TWPT_RGB: a current value of 5 is sent
  // as 2.
  if (S->FPixelType.CurrentValue > 2) S->FPixelType.SetCurrentValue(2);
  Step("ICAP_PIXELTYPE");
  // The result is kept because planar order and memory transfer below are negotiated only if the
  // pixel type was accepted.
  bool pixelTypeSet = SetIntegerAsUINT16Capability(C, S->FPixelType, ICAP_PIXELTYPE);
  if (S->FBitDepth.Changed) {
    Step("ICAP_BITDEPTH");
    SetIntegerAsUINT16Capability(C, S->FBitDepth, ICAP_BITDEPTH);
  }
  Step("ICAP_UNITS");
  UnitsToInches(C);
  if (S->FAutoBright) {
    Step("ICAP_AUTOBRIGHT");
    SetOnBoolCapability(C, true, ICAP_AUTOBRIGHT);
  }
  if (S->FBrightness.Changed) {
    Step("ICAP_BRIGHTNESS");
    SetDoubleAsFIX32Capability(C, S->FBrightness, ICAP_BRIGHTNESS);
  }
  if (S->UndefinedImageSize) {
    Step("ICAP_UNDEFINEDIMAGESIZE");
    SetOnBoolCapability(C, true, ICAP_UNDEFINEDIMAGESIZE);
  }
  if (S->FContrast.Changed) {
    Step("ICAP_CONTRAST");
    SetDoubleAsFIX32Capability(C, S->FContrast, ICAP_CONTRAST);
  }
  if (S->FFilter != 0) {
    Step("ICAP_FILTER");
    // FFilter holds the TWAIN value plus one so that 0 can mean "not set": a stored 3 is sent as
    // 2.
    SetOneUINT16Capability(C, S->FFilter - 1, ICAP_FILTER);
  }
  if (S->FThreshold.Changed) {
    Step("ICAP_THRESHOLD");
    SetDoubleAsFIX32Capability(C, S->FThreshold, ICAP_THRESHOLD);
  }
  if (S->FRotation.Changed) {
    Step("ICAP_ROTATION");
    SetDoubleAsFIX32Capability(C, S->FRotation, ICAP_ROTATION);
  }
  Step("ICAP_PIXELFLAVOR");
  SetOneUINT16Capability(C, TWPF_CHOCOLATE, ICAP_PIXELFLAVOR);
  {
    TIEIntegerList flavor;
    // The source may refuse the flavor asked for, so the answer is read back. Only a reported
    // TWPF_VANILLA turns inversion on; no answer leaves it off.
    C.InvertBlackWhite = GetUINT16asInteger(C, flavor, ICAP_PIXELFLAVOR) && flavor.CurrentValue == TWPF_VANILLA;
  }
  Step("ICAP_COMPRESSION");
  SetOneUINT16Capability(C, TWCP_NONE, ICAP_COMPRESSION);
  const std::pair<TIEDoubleList*, TW_UINT16> sizes[] = {{&S->FXResolution, ICAP_XRESOLUTION},
                                                        {&S->FYResolution, ICAP_YRESOLUTION},
                                                        {&S->FXScaling, ICAP_XSCALING},
                                                        {&S->FYScaling, ICAP_YSCALING}};
  const char* sizeNames[] = {"ICAP_XRESOLUTION", "ICAP_YRESOLUTION", "ICAP_XSCALING", "ICAP_YSCALING"};
  for (int i = 0; i < 4; ++i)
    if (sizes[i].first->Changed) {
      Step(sizeNames[i]);
      SetDoubleAsFIX32Capability(C, *sizes[i].first, sizes[i].second);
    }
  {
    TIEIntegerList planar;
    // Chunky order is requested only for RGB and only when the source reports another order. A
    // refusal clears pixelTypeSet, which also rules out memory transfer below.
    if (GetUINT16asInteger(C, planar, ICAP_PLANARCHUNKY) && planar.CurrentValue != TWPC_CHUNKY && pixelTypeSet &&
        S->FPixelType.CurrentValue == TWPT_RGB) {
      Step("TWPC_CHUNKY - ICAP_PLANARCHUNKY");
      pixelTypeSet = SetOneUINT16Capability(C, TWPC_CHUNKY, ICAP_PLANARCHUNKY);
    }
  }
  // Memory transfer has to be offered, accepted and then confirmed by reading the mechanism back.
  // If any of these fails, the mode falls back to 0.
  if (C.TransferMode == 1) {
    bool memory = false;
    if (pixelTypeSet) {
      TIEIntegerList mech;
      if (GetUINT16asInteger(C, mech, ICAP_XFERMECH) && mech.IndexOf(TWSX_MEMORY) >= 0) {
        Step("TWSX_MEMORY - ICAP_XFERMECH");
        if (SetOneUINT16Capability(C, TWSX_MEMORY, ICAP_XFERMECH)) {
          TIEIntegerList back;
          memory = GetUINT16asInteger(C, back, ICAP_XFERMECH) && back.CurrentValue == TWSX_MEMORY;
        }
      }
    }
    if (!memory) C.TransferMode = 0;
  }
  Step("CAP_FEEDERENABLED");
  // Sent whether on or off, and ahead of CAP_AUTOFEED, which TWAIN ties to an enabled feeder.
  SetOnBoolCapability(C, S->FFeederEnabled, CAP_FEEDERENABLED);
  const std::tuple<bool, TW_UINT16, const char*> trues[] = {
      {S->FAutoFeed, CAP_AUTOFEED, "CAP_AUTOFEED"},
      {S->FAutomaticDeskew, ICAP_AUTOMATICDESKEW, "ICAP_AUTOMATICDESKEW"},
      {S->FAutomaticBorderDetection, ICAP_AUTOMATICBORDERDETECTION, "ICAP_AUTOMATICBORDERDETECTION"},
      {S->FAutomaticRotate, ICAP_AUTOMATICROTATE, "ICAP_AUTOMATICROTATE"}};
  // These options are sent only when on; when off, the source keeps whatever setting it has.
  for (const auto& [on, cap, name] : trues)
    if (on) {
      Step(name);
      SetOnBoolCapability(C, true, cap);
    }
  // -2 here, and -1 for highlight and shadow below, mean "leave the source's value alone".
  // IETW_ReadSourceCaps stores the same numbers when the source does not answer, so an unknown
  // value is not pushed back.
  if (S->FAutoDiscardBlankPages != -2) {
    Step("ICAP_AUTODISCARDBLANKPAGES");
    SetOneINT32Capability(C, S->FAutoDiscardBlankPages, ICAP_AUTODISCARDBLANKPAGES);
  }
  if (S->FHighlight != -1) {
    Step("ICAP_HIGHLIGHT");
    SetOneDoubleAsFIX32Capability(C, ICAP_HIGHLIGHT, S->FHighlight);
  }
  if (S->FShadow != -1) {
    Step("ICAP_SHADOW");
    SetOneDoubleAsFIX32Capability(C, ICAP_SHADOW, S->FShadow);
  }
  if (S->FSupportedSizes.Changed) {
    Step("ICAP_SUPPORTEDSIZES");
    SetIntegerAsUINT16Capability(C, S->FSupportedSizes, ICAP_SUPPORTEDSIZES);
  }
  if (S->FOrientation.Changed) {
    Step("ICAP_ORIENTATION");
    SetIntegerAsUINT16Capability(C, S->FOrientation, ICAP_ORIENTATION);
  }
  Step("CAP_INDICATORS");
  SetOnBoolCapability(C, S->FShowIndicators, CAP_INDICATORS);
  Step("CAP_DUPLEXENABLED");
  SetOnBoolCapability(C, S->FDuplexEnabled, CAP_DUPLEXENABLED);
  if (S->FUseAcquireFrame) {
    Step("SETACQUIREFRAME");
    SetAcquireFrame(C, S->AcquireFrameValues[0], S->AcquireFrameValues[1], S->AcquireFrameValues[2],
                    S->AcquireFrameValues[3]);
  }
  IETW_WriteLog("  IETW_SetCapabilities : end");
  // Refusals are only logged: a source that lacks a capability goes on with its own value.
  return true;
}

bool IETW_ReadSourceCaps(TIETWainParams* S, bool KeepFlags, HWND ParentWindow, TIETWainShared* Shared) {
  TIETWainContext C;
  IETW_InitContext(C);
  C.Shared = Shared;
  C.Settings = S;
  C.ParentWindow = ParentWindow;
  // This changes the caller's settings as well, not just this session.
  if (S->MinimalNegotiation) S->TransferThroughFile = true;
  // File transfer wins over memory when both are set: 2 is file, 1 is memory, 0 is neither.
  C.TransferMode = S->TransferThroughFile ? 2 : S->MemoryTransfer ? 1 : 0;
  S->FillSourceList();
  // Off the main thread the conversation has a queue of its own, which goes
  // with this read whatever way it ends.
  struct TQueue {
    TIETWainContext& C;
    ~TQueue() {
      if (C.ThreadQueue) GtTwainCloseThreadQueue(C.ThreadQueue);
      C.ThreadQueue = nullptr;
    }
  } queue{C};
  CreateProxyWindow(C);
  // The same window must go to the opening and the closing of the source manager, so it is worked
  // out once.
  const HWND proxy = C.OffMainThread ? C.ThreadQueue : Shared ? Shared->ProxyWindow : nullptr;
  // Stops at the first step that fails; the closing calls then run in reverse order whichever step
  // it was.
  if (!IETW_LoadSourceManager(C) || !IETW_OpenSourceManager(C, proxy) || !IETW_OpenSource(C)) {
    IETW_CloseSourceManager(C, proxy);
    IETW_UnloadSourceManager(C, false);
    DestroyProxyWindow(C, false);
    return false;
  }
  // Pushed before anything is read, so the values read below are those the source made of the
  // caller's changes.
  if (KeepFlags) IETW_SetCapabilities(C, S);
  TIEList* lists[kLists] = {&S->FXResolution, &S->FYResolution, &S->FXScaling, &S->FYScaling,
                            &S->FContrast,    &S->FBrightness,  &S->FThreshold, &S->FRotation,
                            &S->FPixelType,   &S->FBitDepth,    &S->FOrientation, &S->FSupportedSizes};
  Byte flags[kLists];
  // The marks are saved now because the reads below clear and refill the lists.
  for (int i = 0; i < kLists; ++i) flags[i] = lists[i]->Changed;
  if (!S->MinimalNegotiation) UnitsToInches(C);
  if (!GetFix32asDouble(C, S->FXResolution, ICAP_XRESOLUTION)) S->FXResolution.Clear();
  if (!GetFix32asDouble(C, S->FYResolution, ICAP_YRESOLUTION)) S->FYResolution.Clear();
  if (!S->MinimalNegotiation) {
    for (TIEDoubleList* l : {&S->FXScaling, &S->FYScaling}) {
      // A source that does not answer for scaling gets a single entry of 1.0, meaning unscaled.
      // Most other lists are left empty in that case.
      if (!GetFix32asDouble(C, *l, l == &S->FXScaling ? ICAP_XSCALING : ICAP_YSCALING)) {
        l->Clear();
        l->Add(1.0);
      }
    }
    const std::pair<TIEDoubleList*, TW_UINT16> doubles[] = {{&S->FContrast, ICAP_CONTRAST},
                                                            {&S->FBrightness, ICAP_BRIGHTNESS},
                                                            {&S->FThreshold, ICAP_THRESHOLD},
                                                            {&S->FRotation, ICAP_ROTATION}};
    for (const auto& [l, cap] : doubles)
      if (!GetFix32asDouble(C, *l, cap)) l->Clear();
    if (!GetUINT16asInteger(C, S->FPixelType, ICAP_PIXELTYPE)) S->FPixelType.Clear();
    if (!GetUINT16asInteger(C, S->FBitDepth, ICAP_BITDEPTH)) S->FBitDepth.Clear();
    if (!GetOneFIX32asDouble(C, S->Gamma, ICAP_GAMMA)) S->Gamma = 2.2;
    if (!GetOneFIX32asDouble(C, S->PhysicalHeight, ICAP_PHYSICALHEIGHT)) S->PhysicalHeight = 0;
    if (!GetOneFIX32asDouble(C, S->PhysicalWidth, ICAP_PHYSICALWIDTH)) S->PhysicalWidth = 0;
    const std::pair<bool*, TW_UINT16> bools[] = {{&S->FFeederEnabled, CAP_FEEDERENABLED},
                                                 {&S->FAutoFeed, CAP_AUTOFEED},
                                                 {&S->FAutomaticDeskew, ICAP_AUTOMATICDESKEW},
                                                 {&S->FAutomaticBorderDetection, ICAP_AUTOMATICBORDERDETECTION},
                                                 {&S->FAutoBright, ICAP_AUTOBRIGHT},
                                                 {&S->FAutomaticRotate, ICAP_AUTOMATICROTATE}};
    for (const auto& [b, cap] : bools)
      if (!IETW_GetBoolCap(C, *b, cap)) *b = false;
    if (!IETW_GetOneINT32Cap(C, S->FAutoDiscardBlankPages, ICAP_AUTODISCARDBLANKPAGES)) S->FAutoDiscardBlankPages = -2;
    int32_t filter = 0;
    // Stored one higher than the source's value, matching the subtraction in IETW_SetCapabilities;
    // 0 stands for no answer.
    S->FFilter = IETW_GetOneUINT16Cap(C, filter, ICAP_FILTER) ? Byte(filter + 1) : 0;
    if (!GetOneFIX32asDouble(C, S->FHighlight, ICAP_HIGHLIGHT)) S->FHighlight = -1;
    if (!GetOneFIX32asDouble(C, S->FShadow, ICAP_SHADOW)) S->FShadow = -1;
    const std::pair<bool*, TW_UINT16> reads[] = {{&S->FeederLoaded, CAP_FEEDERLOADED},
                                                 {&S->PaperDetectable, CAP_PAPERDETECTABLE},
                                                 {&S->FDuplexEnabled, CAP_DUPLEXENABLED}};
    for (const auto& [b, cap] : reads)
      if (!IETW_GetBoolCap(C, *b, cap)) *b = false;
    int32_t duplex = 0;
    S->Duplex = IETW_GetOneUINT16Cap(C, duplex, CAP_DUPLEX) && duplex != 0;
    // Without an answer the list still offers one orientation, 0.
    if (!GetUINT16asInteger(C, S->FOrientation, ICAP_ORIENTATION)) {
      S->FOrientation.Clear();
      S->FOrientation.Add(0);
    }
    if (!GetUINT16asInteger(C, S->FSupportedSizes, ICAP_SUPPORTEDSIZES)) S->FSupportedSizes.Clear();
    if (!IETW_GetBoolCap(C, S->FShowIndicators, CAP_INDICATORS)) S->FShowIndicators = true;
    if (S->FUseAcquireFrame) {
      Double f[4];
      if (GetAcquireFrame(C, f[0], f[1], f[2], f[3]))
        for (int i = 0; i < 4; ++i) S->AcquireFrameValues[i] = f[i];
    }
    // Reading is not a change by the caller. With KeepFlags the earlier marks come back so the
    // changes are sent again later; otherwise all are cleared, so values just read are not written
    // back.
    for (int i = 0; i < kLists; ++i) lists[i]->Changed = KeepFlags ? flags[i] : 0;
  }
  IETW_CloseSource(C);
  IETW_CloseSourceManager(C, proxy);
  IETW_UnloadSourceManager(C, false);
  return true;
}

// ---------------------------------------------------------------- settings

TIETWainParams::TIETWainParams(TComponent* AOwner, bool MultiImageOwner)
    : Owner(AOwner), FMultiImageOwner(MultiImageOwner) {
  // FMultiImageOwner is already set by the initializer list, and SetDefaultParams takes the feeder
  // and duplex defaults from it.
  SetDefaultParams();
}

TIETWainParams::~TIETWainParams() {
  // ParentWindow walks the owner chain, so Owner must still be alive here.
  IETW_ReleaseShared(&Shared, ParentWindow());
  SetDefaultParams();
}

HWND TIETWainParams::ParentWindow() const {
  // The nearest windowed ancestor decides. If its handle does not exist yet the answer is null;
  // the search does not go on to a window further out.
  for (TComponent* c = Owner; c; c = c->Owner())
    if (auto* w = dynamic_cast<TWinControl*>(c)) return w->HandleAllocated() ? w->Handle() : nullptr;
  return nullptr;
}

// Clearing SourceListFilled and CapsRead means the next getter enumerates the sources and opens
// one again.
void TIETWainParams::SetDefaultParams() {
  ShowSourceDialog = true;
  SettingsDialogOnly = false;
  SourceList.clear();
  SourceIndex = 0;
  SourceListFilled = false;
  CapsRead = false;
  for (TIEList* l : std::initializer_list<TIEList*>{&FXResolution, &FYResolution, &FXScaling, &FYScaling, &FContrast,
                                                    &FBrightness, &FThreshold, &FRotation, &FPixelType, &FBitDepth,
                                                    &FOrientation, &FSupportedSizes})
    l->Clear();
  Gamma = 2.2;
  PhysicalHeight = PhysicalWidth = 0;
  FFeederEnabled = FDuplexEnabled = FAutoFeed = FMultiImageOwner;
  FShowIndicators = true;
  for (Double& v : AcquireFrameValues) v = 0;
  MemoryTransfer = true;
  TransferBuffersAsHandles = true;
  TransferThroughFile = false;
  FUseAcquireFrame = false;
  UndefinedImageSize = false;
  FAutomaticDeskew = FAutomaticBorderDetection = FAutoBright = FAutomaticRotate = false;
  FAutoDiscardBlankPages = -2;
  FFilter = 0;
  FHighlight = FShadow = -1;
  AppVersionInfo.clear();
  AppManufacturer.clear();
  AppProductFamily.clear();
  AppProductName.clear();
  MinimalNegotiation = false;
  Language = -1;
  Country = 1;
  CustomData.Clear();
  LastReturnCode = 0;
  LastReturnText.clear();
}

void TIETWainParams::FillSourceList() {
  // The sources are enumerated once; the list is kept until SetDefaultParams clears the flag.
  if (SourceListFilled) return;
  SourceList.clear();
  IETW_EnumSources(SourceList, &Shared, ParentWindow());
  SourceListFilled = true;
}

void TIETWainParams::GetSourceName(Integer Index, AnsiString& Name) {
  FillSourceList();
  Name = Index >= 0 && size_t(Index) < SourceList.size() ? IETW_ProductName(SourceList[size_t(Index)]) : AnsiString();
}

// Both names are upper-cased and only the first Name.size() characters compared, so "abc" selects
// "ABC 100". List order decides between several matches, and an empty Name matches the first
// source.
bool TIETWainParams::SelectSourceByName(const AnsiString& Name) {
  FillSourceList();
  const AnsiString want = IEUpperCaseA(Name);
  for (size_t i = 0; i < SourceList.size(); ++i) {
    const AnsiString product = IEUpperCaseA(IETW_ProductName(SourceList[i]));
    if (product.compare(0, want.size(), want) == 0 && product.size() >= want.size()) {
      if (Integer(i) != SourceIndex) SetSelectedSource(Integer(i));
      return true;
    }
  }
  return false;
}

// Choosing the current index again keeps the values already read. A new index drops them and opens
// that source at once, replacing the capability fields.
void TIETWainParams::SetSelectedSource(Integer Index) {
  if (Index == SourceIndex) return;
  SourceIndex = Index;
  CapsRead = false;
  EnsureCapabilities();
}

void TIETWainParams::ReadCapabilities() {
  IETW_ReadSourceCaps(this, false, ParentWindow(), &Shared);
  // Set whatever the read returned, so a source that cannot be opened is not tried again by every
  // getter. Selecting another source or SetDefaultParams allows a new attempt.
  CapsRead = true;
}

void TIETWainParams::EnsureCapabilities() {
  // The first read overwrites the capability fields and clears their change marks, so callers
  // should trigger it before they change values.
  if (!CapsRead) ReadCapabilities();
}

Double TIETWainParams::AcquireFrame(Integer Index) {
  EnsureCapabilities();
  return Index >= 0 && Index < 4 ? AcquireFrameValues[Index] : 0;
}

void TIETWainParams::SetAcquireFrame(Integer Index, Double Value) {
  // Stores the edge without opening the source, and ignores an index outside 0 to 3. The frame is
  // sent only when FUseAcquireFrame is on.
  if (Index >= 0 && Index < 4) AcquireFrameValues[Index] = Value;
}
