// The data-source side of TWAIN shared by this platform's sources.
#include "platform/devices/twainsource.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/windows/winuser.h"

namespace {

// Implements the source side of TWAIN over a small set of virtual device calls. Entry checks each
// triplet against the state FState holds, from 3 (closed) through 4 (open), 5 (enabled) and 6
// (page ready) to 7 (transferring), and refuses those out of order. Capabilities are kept as the
// packed little-endian bytes of their TWAIN containers, which the builders here write and CapValue
// and CapSet read back. A page is fetched once through EnsurePage, then delivered in memory
// strips, as a bitmap handle or as a file, until MSG_ENDXFER drops it. A scripted source puts
// prepared answers and pages in front of the same machinery.
void PutU16(std::vector<uint8_t>& B, TW_UINT16 V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
void PutU32(std::vector<uint8_t>& B, TW_UINT32 V) {
  for (int i = 0; i < 4; ++i) B.push_back(uint8_t(V >> (8 * i)));
}
// Writes V in the width of its type: 300 as a 2-byte item gives 2c 01. Types wider than 4 bytes
// are filled up with zeros, and a type of no size writes nothing.
void PutItem(std::vector<uint8_t>& B, TW_UINT16 Type, TW_UINT32 V) {
  const TW_UINT32 n = TwainItemSize(Type);
  for (TW_UINT32 i = 0; i < n; ++i) B.push_back(i < 4 ? uint8_t(V >> (8 * i)) : 0);
}
TW_UINT32 GetU32(const uint8_t* P) { return TW_UINT32(P[0]) | TW_UINT32(P[1]) << 8 | TW_UINT32(P[2]) << 16 | TW_UINT32(P[3]) << 24; }
// Frames and strings do not fit the result and read as 0.
TW_UINT32 GetItem(const uint8_t* P, TW_UINT16 Type) {
  switch (TwainItemSize(Type)) {
    case 1: return P[0];
    case 2: return TW_UINT32(P[0]) | TW_UINT32(P[1]) << 8;
    case 4: return GetU32(P);
    default: return 0;
  }
}

// How many items a list container holds in full from byte Head on: the
// count it declares, bounded by its bytes. An item type of no size (one
// TWAIN does not define) holds none, whatever the count says.
TW_UINT32 ItemsHeld(const std::vector<uint8_t>& C, size_t Head, TW_UINT16 Type, TW_UINT32 Declared) {
  const TW_UINT32 size = TwainItemSize(Type);
  // The first test prevents a division by zero, the second an underflow in the subtraction below.
  // With Head 14, 20 bytes and 2-byte items, a declared count of 5 gives 3.
  if (size == 0 || C.size() < Head) return 0;
  return TW_UINT32(std::min<size_t>(Declared, (C.size() - Head) / size));
}

HGLOBAL ToGlobal(const std::vector<uint8_t>& Bytes) {
  // At least one byte is allocated, so that empty data still gets a real handle. FromGlobal then
  // reads it back as one zero byte, which is why custom data carries its own length.
  HGLOBAL h = GlobalAlloc(GHND, Bytes.empty() ? 1 : Bytes.size());
  if (!h) return nullptr;
  if (void* p = GlobalLock(h)) {
    if (!Bytes.empty()) memcpy(p, Bytes.data(), Bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

std::vector<uint8_t> FromGlobal(HGLOBAL H) {
  std::vector<uint8_t> out;
  const size_t n = GlobalSize(H);
  // A handle of size 0 is not locked and gives an empty result.
  const void* p = n ? GlobalLock(H) : nullptr;
  if (!p) return out;
  out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  GlobalUnlock(H);
  return out;
}

}  // namespace

// Six bytes: the type in 2, then the item in 4 whatever its own width, unlike list items, which
// PutItem writes in their own size.
std::vector<uint8_t> GtTwainOneValue(TW_UINT16 ItemType, TW_UINT32 Item) {
  std::vector<uint8_t> b;
  PutU16(b, ItemType);
  PutU32(b, Item);
  return b;
}

// Current and Default are indexes into Items, not values. The header is 14 bytes: type at 0, count
// at 2, current at 6, default at 10, and the items follow. CapValue and CapSet rely on these
// offsets.
std::vector<uint8_t> GtTwainEnumeration(TW_UINT16 ItemType, const std::vector<TW_UINT32>& Items, TW_UINT32 Current,
                                        TW_UINT32 Default) {
  std::vector<uint8_t> b;
  PutU16(b, ItemType);
  PutU32(b, TW_UINT32(Items.size()));
  PutU32(b, Current);
  PutU32(b, Default);
  for (TW_UINT32 v : Items) PutItem(b, ItemType, v);
  return b;
}

std::vector<uint8_t> GtTwainArray(TW_UINT16 ItemType, const std::vector<TW_UINT32>& Items) {
  std::vector<uint8_t> b;
  PutU16(b, ItemType);
  PutU32(b, TW_UINT32(Items.size()));
  for (TW_UINT32 v : Items) PutItem(b, ItemType, v);
  return b;
}

// Makes 22 bytes, with Default before Current. CapValue reads Current at offset 18, so the order
// of the fields must not change.
std::vector<uint8_t> GtTwainRange(TW_UINT16 ItemType, TW_UINT32 Min, TW_UINT32 Max, TW_UINT32 Step, TW_UINT32 Default,
                                  TW_UINT32 Current) {
  std::vector<uint8_t> b;
  PutU16(b, ItemType);
  for (TW_UINT32 v : {Min, Max, Step, Default, Current}) PutU32(b, v);
  return b;
}

TW_UINT32 GtTwainFix32(double Value) {
  // As the 4 bytes of a TW_FIX32 read as one little-endian item: Whole, then Frac.
  const int32_t v = int32_t(Value * 65536.0 + (Value >= 0 ? 0.5 : -0.5));
  return TW_UINT32(uint16_t(v >> 16)) | TW_UINT32(uint32_t(v) & 0xffffu) << 16;
}

// Builds a bitmap in memory: a 40-byte header, a grey palette for 1 and 8 bits, then the rows.
// Gives an empty result when the size is not positive or the rows are too short.
std::vector<uint8_t> GtTwainPageDIB(const GtTwainPage& Page) {
  const TW_IMAGEINFO& info = Page.Final;
  const int w = info.ImageWidth, h = info.ImageLength, bpp = info.BitsPerPixel;
  if (w <= 0 || h <= 0) return {};
  // Rows too short for their pixels (a device's own count of bytes per row
  // may be wrong) give no picture rather than reads past each row.
  if (Page.BytesPerRow < (uint64_t(w) * uint64_t(std::max(bpp, 0)) + 7) / 8) return {};
  // 16-bit grey is reduced to 8 bits and 48-bit colour to 24. A depth not handled below gets a
  // 24-bit picture whose pixels stay zero, which is black.
  const int outBits = bpp == 1 ? 1 : (bpp == 8 || bpp == 16) ? 8 : 24;
  const int colors = outBits == 1 ? 2 : outBits == 8 ? 256 : 0;
  // Bitmap rows are padded to 4 bytes: 10 pixels at 24 bits are 30 bytes and take 32.
  const size_t rowBytes = ((size_t(w) * outBits + 31) / 32) * 4;
  std::vector<uint8_t> dib(40 + size_t(colors) * 4 + rowBytes * size_t(h));
  BITMAPINFOHEADER hd{};
  hd.biSize = 40;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biPlanes = 1;
  hd.biBitCount = Word(outBits);
  hd.biSizeImage = DWORD(rowBytes * size_t(h));
  // Dots per inch become dots per metre, rounded: 300 gives 11811.
  hd.biXPelsPerMeter = LONG(info.XResolution.Whole / 0.0254 + 0.5);
  hd.biYPelsPerMeter = LONG(info.YResolution.Whole / 0.0254 + 0.5);
  hd.biClrUsed = DWORD(colors);
  memcpy(dib.data(), &hd, 40);
  for (int i = 0; i < colors; ++i) {
    // With two colours, index 0 is black and 1 is white; with 256, each index is its own grey
    // level.
    const uint8_t g = uint8_t(colors == 2 ? i * 255 : i);
    uint8_t* e = &dib[40 + size_t(i) * 4];
    e[0] = e[1] = e[2] = g;
  }
  uint8_t* bits = &dib[40 + size_t(colors) * 4];
  for (int y = 0; y < h; ++y) {
    const size_t srcOff = size_t(y) * Page.BytesPerRow;
    // When the data ends early the remaining rows stay zero, so the bottom of the picture is
    // black.
    if (srcOff + Page.BytesPerRow > Page.Data.size()) break;
    const uint8_t* s = Page.Data.data() + srcOff;
    // A positive height means the rows are stored bottom up, so the first scanned row goes last.
    uint8_t* d = bits + size_t(h - 1 - y) * rowBytes;
    for (int x = 0; x < w; ++x) switch (bpp) {
        // Eight pixels share a byte, so it is copied once, at the first of them.
        case 1: if (x % 8 == 0) d[x / 8] = s[x / 8]; break;
        case 8: d[x] = s[x]; break;
        // Takes the second byte of each sample, the high one in little-endian order.
        case 16: d[x] = s[2 * x + 1]; break;
        // Pages hold red, green, blue and bitmaps blue, green, red, so the outer bytes change
        // places.
        case 24: d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x]; break;
        case 48: d[3 * x] = s[6 * x + 5], d[3 * x + 1] = s[6 * x + 3], d[3 * x + 2] = s[6 * x + 1]; break;
        default: break;
      }
  }
  return dib;
}

// Gives the current value of a capability as raw bits, so a TWTY_FIX32 comes back as GtTwainFix32
// packs it. A missing capability, a container too short for its kind or an array gives Default.
TW_UINT32 GtTwainSourceBase::CapValue(TW_UINT16 Cap, TW_UINT32 Default) const {
  auto it = Caps.find(Cap);
  if (it == Caps.end() || it->second.Container.size() < 6) return Default;
  const std::vector<uint8_t>& c = it->second.Container;
  const TW_UINT16 type = TW_UINT16(c[0] | c[1] << 8);
  switch (it->second.ConType) {
    case TWON_ONEVALUE: return GetU32(&c[2]);
    case TWON_RANGE: return c.size() >= 22 ? GetU32(&c[18]) : Default;
    case TWON_ENUMERATION: {
      if (c.size() < 14) return Default;
      const TW_UINT32 cur = GetU32(&c[6]);
      // An index beyond the items really present must not be used as an offset.
      if (cur >= ItemsHeld(c, 14, type, GetU32(&c[2]))) return Default;
      return GetItem(&c[14 + size_t(cur) * TwainItemSize(type)], type);
    }
    default: return Default;
  }
}

void GtTwainSourceBase::Post(TW_UINT16 Message) {
  GtTwainPostEvent(FParent, Message, Identity.Id);
}

TW_UINT16 GtTwainSourceBase::CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                                    TW_UINT16& Condition) {
  auto it = Caps.find(Cap);
  if (it == Caps.end()) {
    Condition = TWCC_CAPUNSUPPORTED;
    return TWRC_FAILURE;
  }
  // A single value set on a list picks that item when the list has it.
  if (ConType == TWON_ONEVALUE && it->second.ConType == TWON_ENUMERATION && Container.size() >= 6 &&
      it->second.Container.size() >= 14) {
    std::vector<uint8_t>& c = it->second.Container;
    const TW_UINT16 type = TW_UINT16(c[0] | c[1] << 8);
    const TW_UINT32 n = ItemsHeld(c, 14, type, GetU32(&c[2])), sz = TwainItemSize(type), want = GetU32(&Container[2]);
    for (TW_UINT32 i = 0; i < n; ++i)
      if (GetItem(&c[14 + size_t(i) * sz], type) == (sz == 2 ? (want & 0xffff) : want)) {
        // Only the current index at offset 6 changes. The list stays whole, so the application can
        // still read the other choices.
        for (int k = 0; k < 4; ++k) c[6 + size_t(k)] = uint8_t(i >> (8 * k));
        return TWRC_SUCCESS;
      }
  }
  // Any other container replaces the stored one: 200 dpi, which a 75/150/300 list does not have,
  // leaves a single value in place of the list.
  it->second = TCap{ConType, Container};
  return TWRC_SUCCESS;
}

TW_UINT16 GtTwainSourceBase::Capability(TW_UINT16 MSG, TW_CAPABILITY* Cap) {
  if (!Cap) return Fail(TWCC_BADVALUE);
  if (MSG == MSG_SET) {
    const std::vector<uint8_t> sent = FromGlobal(Cap->hContainer);
    // Logged before CapSet decides, so refused settings are in the log too.
    SetLog.push_back({Cap->Cap, TCap{Cap->ConType, sent}});
    TW_UINT16 cond = TWCC_SUCCESS;
    const TW_UINT16 rc = CapSet(Cap->Cap, Cap->ConType, sent, cond);
    return rc == TWRC_SUCCESS ? rc : Fail(cond);
  }
  // All three get the same container, and the reader takes the current or default entry from it.
  if (MSG != MSG_GET && MSG != MSG_GETCURRENT && MSG != MSG_GETDEFAULT) return Fail(TWCC_CAPBADOPERATION);
  auto it = Caps.find(Cap->Cap);
  if (it == Caps.end()) return Fail(TWCC_CAPUNSUPPORTED);
  Cap->ConType = it->second.ConType;
  // A new block for each call, which the application frees as TWAIN requires.
  Cap->hContainer = ToGlobal(it->second.Container);
  return Cap->hContainer ? TW_UINT16(TWRC_SUCCESS) : Fail(TWCC_LOWMEMORY);
}

// Fetches the next page from the device unless one is held already, so asking for its size and
// then transferring it reads one sheet. Returns false with the code in rc when there is no page; a
// result other than TWRC_FAILURE, such as a cancel, is passed on without a condition.
bool GtTwainSourceBase::EnsurePage(TW_UINT16& rc) {
  rc = TWRC_SUCCESS;
  if (FHavePage) return true;
  TW_UINT16 cond = TWCC_SUCCESS;
  FPage = GtTwainPage();
  rc = NextPage(FPage, cond);
  if (rc != TWRC_SUCCESS) {
    if (rc == TWRC_FAILURE) LastCondition = cond;
    return false;
  }
  // A page that gives no final size has the same one as announced.
  if (FPage.Final.ImageWidth == 0 && FPage.Final.ImageLength == 0) FPage.Final = FPage.Info;
  FHavePage = true;
  FPageDone = false;
  FNextRow = 0;
  FNextStrip = 0;
  return true;
}

// Delivers one strip per call and returns TWRC_XFERDONE with the last. Strips prepared in the page
// are given out as they are; otherwise the page data is cut into as many whole rows as the buffer
// holds.
TW_UINT16 GtTwainSourceBase::MemXfer(TW_IMAGEMEMXFER* X) {
  if (!X) return Fail(TWCC_BADVALUE);
  TW_UINT16 rc;
  if (!EnsurePage(rc)) return rc;
  const bool handle = (X->Memory.Flags & TWMF_HANDLE) != 0;
  uint8_t* buf = static_cast<uint8_t*>(handle ? GlobalLock(X->Memory.TheMem) : X->Memory.TheMem);
  if (!buf) return Fail(TWCC_BADVALUE);
  // For a handle, the length claimed is bounded by the real size of the block.
  const size_t room = handle ? std::min<size_t>(X->Memory.Length, GlobalSize(X->Memory.TheMem)) : X->Memory.Length;
  FState = 7;
  bool last = false;
  if (!FPage.Strips.empty()) {
    if (FNextStrip >= FPage.Strips.size()) {
      if (handle) GlobalUnlock(X->Memory.TheMem);
      return Fail(TWCC_SEQERROR);
    }
    const GtTwainStrip& s = FPage.Strips[FNextStrip++];
    // Copying the strip's head would overwrite the application's buffer description, so that is
    // saved and put back.
    const TW_MEMORY mem = X->Memory;
    *X = s.Head;
    X->Memory = mem;
    const size_t n = std::min(room, s.Bytes.size());
    if (n) memcpy(buf, s.Bytes.data(), n);
    last = FNextStrip == FPage.Strips.size();
  } else {
    const uint32_t h = uint32_t(std::max(0, int32_t(FPage.Final.ImageLength)));
    const uint32_t bpr = FPage.BytesPerRow;
    // Whole rows only: a buffer of 10000 bytes with rows of 2550 takes 3.
    uint32_t rows = bpr ? uint32_t(room / bpr) : 0;
    if (FPage.StripRows) rows = std::min(rows, FPage.StripRows);
    // The inner minimum keeps the unsigned subtraction from wrapping when FNextRow has passed the
    // height.
    rows = std::min(rows, h - std::min(h, FNextRow));
    // Either the buffer is smaller than one row or no rows are left.
    if (rows == 0) {
      if (handle) GlobalUnlock(X->Memory.TheMem);
      return Fail(TWCC_BADVALUE);
    }
    X->Compression = TWCP_NONE;
    X->BytesPerRow = bpr;
    X->Columns = TW_UINT32(FPage.Final.ImageWidth);
    X->Rows = rows;
    X->XOffset = 0;
    X->YOffset = FNextRow;
    X->BytesWritten = bpr * rows;
    memcpy(buf, FPage.Data.data() + size_t(FNextRow) * bpr, size_t(bpr) * rows);
    FNextRow += rows;
    last = FNextRow >= h;
  }
  if (handle) GlobalUnlock(X->Memory.TheMem);
  if (!last) return TWRC_SUCCESS;
  // From here on DAT_IMAGEINFO reports the final size instead of the announced one.
  FPageDone = true;
  return TWRC_XFERDONE;
}

TW_UINT16 GtTwainSourceBase::Entry(TW_IDENTITY* Origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                   TW_MEMREF Data) {
  (void)Origin;
  if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET) {
    if (!Data) return TWRC_FAILURE;
    static_cast<TW_STATUS*>(Data)->ConditionCode = LastCondition;
    static_cast<TW_STATUS*>(Data)->Reserved = 0;
    // Reading the condition clears it.
    LastCondition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && DAT == DAT_IDENTITY) {
    if (MSG == MSG_OPENDS) {
      if (FState != 3) return Fail(TWCC_SEQERROR);
      TW_UINT16 cond = TWCC_SUCCESS;
      if (!OpenDevice(cond)) return Fail(cond);
      FState = 4;
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_CLOSEDS) {
      if (FState != 4) return Fail(TWCC_SEQERROR);
      CloseDevice();
      FState = 3;
      // A page left over from this session must not appear in the next one.
      FHavePage = false;
      return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
  }
  if (DG == DG_CONTROL && DAT == DAT_CAPABILITY) {
    // Settings are accepted only before the source is enabled; reading is not limited.
    if (FState > 4 && MSG == MSG_SET) return Fail(TWCC_SEQERROR);
    return Capability(MSG, static_cast<TW_CAPABILITY*>(Data));
  }
  if (DG == DG_CONTROL && DAT == DAT_CUSTOMDSDATA) {
    auto* cd = static_cast<TW_CUSTOMDSDATA*>(Data);
    if (!cd) return Fail(TWCC_BADVALUE);
    if (MSG == MSG_GET) {
      cd->InfoLength = TW_UINT32(CustomData.size());
      cd->hData = ToGlobal(CustomData);
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_SET) {
      std::vector<uint8_t> all = FromGlobal(cd->hData);
      // The block can be larger than the data put in it, so it is cut to the length the
      // application gave.
      all.resize(std::min<size_t>(all.size(), cd->InfoLength));
      CustomData = all;
      return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
  }
  if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE) {
    auto* ui = static_cast<TW_USERINTERFACE*>(Data);
    if (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY) {
      if (FState != 4 || !ui) return Fail(TWCC_SEQERROR);
      // Set before Post, which sends to this window or thread queue.
      FParent = static_cast<HWND>(ui->hParent);
      TW_UINT16 cond = TWCC_SUCCESS;
      const TW_UINT16 rc = Enable(ui->ShowUI != 0 || MSG == MSG_ENABLEDSUIONLY, cond);
      if (rc == TWRC_FAILURE) return Fail(cond);
      // A cancelled dialog ends here: the source stays in state 4 and no event is posted.
      if (rc != TWRC_SUCCESS) return rc;
      FState = 5;
      // With settings only there is no page to announce, so the application is told that the
      // dialog was accepted.
      Post(MSG == MSG_ENABLEDSUIONLY ? TW_UINT16(MSG_CLOSEDSOK) : FirstEvent());
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_DISABLEDS) {
      if (FState != 5) return Fail(TWCC_SEQERROR);
      FState = 4;
      return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
  }
  if (DG == DG_CONTROL && DAT == DAT_EVENT && MSG == MSG_PROCESSEVENT) {
    auto* ev = static_cast<TW_EVENT*>(Data);
    if (!ev) return Fail(TWCC_BADVALUE);
    // The global type must be named with its scope because the parameter MSG hides it.
    const ::MSG* msg = static_cast<const ::MSG*>(ev->pEvent);
    ev->TWMessage = MSG_NULL;
    // Both the message number and the Id must match, so several open sources can share one window.
    if (!msg || msg->message != GtTwainEventMessage() || TW_UINT32(msg->lParam) != Identity.Id) return TWRC_NOTDSEVENT;
    ev->TWMessage = TW_UINT16(msg->wParam);
    // A page counts as ready only once the application has handed this event back; until then the
    // image triplets fail with TWCC_SEQERROR.
    if (ev->TWMessage == MSG_XFERREADY) FState = 6;
    return TWRC_DSEVENT;
  }
  if (DG == DG_CONTROL && DAT == DAT_PENDINGXFERS) {
    auto* p = static_cast<TW_PENDINGXFERS*>(Data);
    if (!p) return Fail(TWCC_BADVALUE);
    if (MSG == MSG_ENDXFER) {
      if (FState < 6) return Fail(TWCC_SEQERROR);
      FHavePage = false;
      // 0xffff is TWAIN's way of saying that more pages follow, but not how many.
      p->Count = MorePages() ? TW_UINT16(0xffff) : 0;
      FState = p->Count ? 6 : 5;
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_RESET) {
      // Discards the pages still waiting. In state 7 the current transfer must first be ended with
      // MSG_ENDXFER.
      if (FState != 6) return Fail(TWCC_SEQERROR);
      FHavePage = false;
      p->Count = 0;
      FState = 5;
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_GET) {
      p->Count = FState >= 6 || MorePages() ? TW_UINT16(0xffff) : 0;
      return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
  }
  if (DG == DG_CONTROL && DAT == DAT_SETUPMEMXFER && MSG == MSG_GET) {
    auto* s = static_cast<TW_SETUPMEMXFER*>(Data);
    if (!s) return Fail(TWCC_BADVALUE);
    TW_UINT16 rc;
    // Once a page is ready it is fetched here, since the buffer sizes depend on its row length;
    // before that a row of 4096 bytes is assumed.
    if (FState >= 6 && !EnsurePage(rc)) return rc;
    const TW_UINT32 row = FHavePage ? std::max<TW_UINT32>(FPage.BytesPerRow, 1) : 4096;
    s->MinBufSize = row;
    // Rows of 2550 bytes give a maximum of 163200 and, with no Preferred set, a preferred size of
    // 20400. The maximum is not allowed to fall below Preferred.
    s->MaxBufSize = std::max(row * 64, Preferred);
    s->Preferred = Preferred ? Preferred : row * 8;
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && DAT == DAT_SETUPFILEXFER) {
    auto* f = static_cast<TW_SETUPFILEXFER*>(Data);
    if (!f) return Fail(TWCC_BADVALUE);
    if (MSG == MSG_GET || MSG == MSG_GETDEFAULT) {
      *f = FFile;
      if (!f->FileName[0]) strcpy(f->FileName, "TWAIN.TMP");
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_SET) {
      FFile = *f;
      // The name is later passed to open as a C string, so a terminator is forced.
      FFile.FileName[sizeof(FFile.FileName) - 1] = 0;
      return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
  }
  if (DG == DG_IMAGE && DAT == DAT_IMAGELAYOUT) {
    auto* l = static_cast<TW_IMAGELAYOUT*>(Data);
    if (!l) return Fail(TWCC_BADVALUE);
    if (MSG == MSG_GET) {
      *l = TW_IMAGELAYOUT{};
      l->Frame = Frame;
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_SET) {
      Frame = l->Frame;
      return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
  }
  if (DG == DG_IMAGE && DAT == DAT_IMAGEINFO && MSG == MSG_GET) {
    if (FState < 6 || !Data) return Fail(TWCC_SEQERROR);
    TW_UINT16 rc;
    if (!EnsurePage(rc)) return rc;
    *static_cast<TW_IMAGEINFO*>(Data) = FPageDone ? FPage.Final : FPage.Info;
    return TWRC_SUCCESS;
  }
  if (DG == DG_IMAGE && DAT == DAT_IMAGEMEMXFER && MSG == MSG_GET) {
    if (FState < 6) return Fail(TWCC_SEQERROR);
    return MemXfer(static_cast<TW_IMAGEMEMXFER*>(Data));
  }
  if (DG == DG_IMAGE && DAT == DAT_IMAGENATIVEXFER && MSG == MSG_GET) {
    if (FState < 6 || !Data) return Fail(TWCC_SEQERROR);
    TW_UINT16 rc;
    if (!EnsurePage(rc)) return rc;
    const std::vector<uint8_t> dib = GtTwainPageDIB(FPage);
    if (dib.empty()) return Fail(TWCC_BADVALUE);
    *static_cast<TW_HANDLE*>(Data) = ToGlobal(dib);
    FState = 7;
    FPageDone = true;
    return TWRC_XFERDONE;
  }
  if (DG == DG_IMAGE && DAT == DAT_IMAGEFILEXFER && MSG == MSG_GET) {
    if (FState < 6) return Fail(TWCC_SEQERROR);
    TW_UINT16 rc;
    if (!EnsurePage(rc)) return rc;
    // A page that brings a finished file is written as it is; otherwise a bitmap file is built.
    std::vector<uint8_t> bytes = FPage.FileBytes;
    if (bytes.empty()) {
      const std::vector<uint8_t> dib = GtTwainPageDIB(FPage);
      if (dib.empty()) return Fail(TWCC_BADVALUE);
      BITMAPFILEHEADER fh{};
      fh.bfType = 0x4d42;
      // The file header takes 14 bytes in front of the bitmap.
      fh.bfSize = DWORD(14 + dib.size());
      const auto* hd = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
      // The pixels start after both headers and the palette of 4-byte entries: at 1078 for 8 bits,
      // 62 for 1 bit and 54 for 24 bits.
      fh.bfOffBits = DWORD(14 + 40 + hd->biClrUsed * 4);
      bytes.resize(14);
      // Copying exactly 14 bytes relies on the header structure having no padding.
      memcpy(bytes.data(), &fh, 14);
      bytes.insert(bytes.end(), dib.begin(), dib.end());
    }
    // The application named the file; it may exist already (its own
    // exclusively created temporary file), and is written through, never replaced.
    const int fd = open(FFile.FileName, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(TWCC_DENIED);
    const bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    if (!ok) return Fail(TWCC_DENIED);
    FState = 7;
    FPageDone = true;
    return TWRC_XFERDONE;
  }
  return Fail(TWCC_BADPROTOCOL);
}

// ---------------------------------------------------------------- scripted

GtTwainScriptedSource::GtTwainScriptedSource(const std::string& ProductName) {
  Identity.Version.MajorNum = 1;
  Identity.ProtocolMajor = 1;
  Identity.ProtocolMinor = 9;
  Identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  strncpy(Identity.Manufacturer, "Gimro-Tal tests", sizeof(Identity.Manufacturer) - 1);
  strncpy(Identity.ProductFamily, "Scripted", sizeof(Identity.ProductFamily) - 1);
  // Copied without a forced terminator, so a long name can fill the array to its end; readers must
  // bound the length.
  memcpy(Identity.ProductName, ProductName.data(), std::min(ProductName.size(), sizeof(Identity.ProductName)));
}

TW_UINT16 GtTwainScriptedSource::Entry(TW_IDENTITY* Origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                       TW_MEMREF Data) {
  // A prepared answer skips the base class entirely, so neither FState nor the device changes. A
  // success scripted for MSG_ENABLEDS leaves the source in state 4, for example.
  auto it = Answers.find(GtTwainTripletName(DG, DAT, MSG));
  if (it != Answers.end()) {
    // Kept for the application's next status request.
    LastCondition = it->second.second;
    return it->second.first;
  }
  return GtTwainSourceBase::Entry(Origin, DG, DAT, MSG, Data);
}

TW_UINT16 GtTwainScriptedSource::Enable(bool ShowUI, TW_UINT16& Condition) {
  (void)ShowUI;
  Condition = TWCC_OPERATIONERROR;
  // These go out before Entry posts the source's own first event.
  if (EnableAnswer == TWRC_SUCCESS)
    for (const auto& p : PostDuringEnable) PostMessage(p.first, p.second, 0, 0);
  return EnableAnswer;
}

TW_UINT16 GtTwainScriptedSource::NextPage(GtTwainPage& Page, TW_UINT16& Condition) {
  // Pages are handed out in order, and asking past the last one is a failure.
  if (FNext >= Pages.size()) {
    Condition = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  Page = Pages[FNext++];
  return TWRC_SUCCESS;
}

TW_UINT16 GtTwainScriptedSource::CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                                        TW_UINT16& Condition) {
  // Checked before the base class, so a refused capability keeps its stored value.
  if (std::find(Refuse.begin(), Refuse.end(), Cap) != Refuse.end()) {
    Condition = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  return GtTwainSourceBase::CapSet(Cap, ConType, Container, Condition);
}

// The last two numbers of each list are indexes, current then default. Resolution therefore starts
// at 75 dpi.
void GtTwainAddFlatbedCaps(GtTwainSourceBase& S) {
  S.SetCap(ICAP_XRESOLUTION, TWON_ENUMERATION,
           GtTwainEnumeration(TWTY_FIX32, {GtTwainFix32(75), GtTwainFix32(150), GtTwainFix32(300)}, 0, 0));
  S.SetCap(ICAP_YRESOLUTION, TWON_ENUMERATION,
           GtTwainEnumeration(TWTY_FIX32, {GtTwainFix32(75), GtTwainFix32(150), GtTwainFix32(300)}, 0, 0));
  // Index 2 selects TWPT_RGB.
  S.SetCap(ICAP_PIXELTYPE, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, 2, 2));
  // Index 3 selects 24 bits, which goes with the colour mode above.
  S.SetCap(ICAP_BITDEPTH, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {1, 8, 16, 24, 48}, 3, 3));
  // The current unit is centimetres while the default is inches, so code that takes one for the
  // other gets a different result.
  S.SetCap(ICAP_UNITS, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {TWUN_INCHES, TWUN_CENTIMETERS}, 1, 0));
  S.SetCap(ICAP_XFERMECH, TWON_ENUMERATION,
           GtTwainEnumeration(TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, 0, 0));
  S.SetCap(ICAP_PIXELFLAVOR, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWPF_CHOCOLATE));
  S.SetCap(ICAP_COMPRESSION, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWCP_NONE));
  S.SetCap(ICAP_PLANARCHUNKY, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWPC_CHUNKY));
  S.SetCap(CAP_FEEDERENABLED, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 0));
  S.SetCap(CAP_INDICATORS, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 1));
  S.SetCap(CAP_DUPLEXENABLED, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 0));
  S.SetCap(ICAP_PHYSICALWIDTH, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(8.5)));
  S.SetCap(ICAP_PHYSICALHEIGHT, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(11.69)));
  S.SetCap(CAP_CAPTION, TWON_ONEVALUE, GtTwainOneValue(TWTY_STR255, 0));
}
