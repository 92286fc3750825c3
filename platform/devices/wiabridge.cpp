// The bridge from TWAIN to the image acquisition devices: a source that opens
// the device, lets its dialog choose the pictures, transfers each one in bands
// and hands the decoded pages over like any other source.
#include "platform/devices/wiabridge.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstring>

#include "platform/base/sysutils.h"

namespace {

// GtWiaBridgeSources makes one source for each device that has an id and a name, and a source
// keeps its root item, the chosen items with a cursor into them, and a queue of decoded pages.
// OpenDevice has to succeed before Enable, which fills the item list; NextPage then drains the
// queue and calls TransferItem on the next item when the queue is empty. TransferItem gives the
// device a TCollector, which assembles bands in memory and sends each finished page through
// GtWiaDecodePage into that same queue. A transfer that fails or is cancelled cuts the queue back
// to its earlier length.
TW_UINT32 GetU32(const uint8_t* P) {
  return TW_UINT32(P[0]) | TW_UINT32(P[1]) << 8 | TW_UINT32(P[2]) << 16 | TW_UINT32(P[3]) << 24;
}

// Room must be at least 1, or Room - 1 would wrap. Clearing the whole field first leaves a
// terminating zero however long the text is.
void CopyName(char* To, size_t Room, const WideString& Text) {
  const std::string s = WideToUtf8(Text);
  memset(To, 0, Room);
  memcpy(To, s.data(), std::min(s.size(), Room - 1));
}

// The picture items under Item, depth first in list order: the item itself
// when it is a picture, a folder's pictures, nothing else.
void CollectPictures(const std::shared_ptr<GtWiaItem>& Item, std::vector<std::shared_ptr<GtWiaItem>>& Out,
                     bool FirstOnly, int Depth = 0) {
  // Items at depths 0 to 32 are looked at, which bounds the recursion should a tree lead back to
  // itself. Out is shared by the whole walk, so with FirstOnly it must start empty.
  if (!Item || Depth > 32 || (FirstOnly && !Out.empty())) return;
  const int32_t type = Item->GetItemType();
  if (type & WiaItemTypeImage) {
    Out.push_back(Item);
    return;
  }
  // The root flag alone does not open an item: a root is searched only when it carries the folder
  // flag too.
  if (!(type & WiaItemTypeFolder)) return;
  for (const auto& child : Item->EnumChildItems()) CollectPictures(child, Out, FirstOnly, Depth + 1);
}

// A memory bitmap (the info header, its colour table and the rows) with the
// file header in front that BMP readers look for; empty when the info header
// does not fit the data.
QByteArray BmpFileOf(const uint8_t* Data, size_t Size) {
  if (Size < 12) return {};
  const uint32_t header = GetU32(Data);
  uint64_t table = 0;
  if (header == 12) {
    const unsigned bits = unsigned(Data[10] | Data[11] << 8);
    // The 12-byte header has 3-byte colour entries and no count of them: 8 bits give 256 * 3 = 768
    // bytes.
    table = bits <= 8 ? (uint64_t(1) << bits) * 3 : 0;
  } else {
    if (header < 40 || Size < 40) return {};
    const unsigned bits = unsigned(Data[14] | Data[15] << 8);
    const uint32_t compression = GetU32(Data + 16), used = GetU32(Data + 32);
    // A count of 0 means the full table for the depth: 8 bits give 256 * 4 = 1024 bytes, 24 bits
    // none.
    table = uint64_t(used ? used : bits <= 8 ? 1u << bits : 0) * 4;
    // Behind a 40-byte header the channel masks stand as separate words, three or four of 4 bytes;
    // longer headers hold them inside their own size.
    if (header == 40 && (compression == 3 || compression == 6)) table += compression == 3 ? 12 : 16;
  }
  const uint64_t offset = 14 + uint64_t(header) + table;
  // For a 40-byte header with 256 colours the rows start at 14 + 40 + 1024 = 1078. The sum is made
  // in 64 bits, so huge header or colour counts fail here instead of wrapping.
  if (offset > 14 + uint64_t(Size)) return {};
  QByteArray file(14, '\0');
  const uint32_t total = uint32_t(std::min<uint64_t>(14 + uint64_t(Size), UINT32_MAX));
  file[0] = 'B';
  file[1] = 'M';
  for (int i = 0; i < 4; ++i) file[2 + i] = char(total >> (8 * i)), file[10 + i] = char(offset >> (8 * i));
  file.append(reinterpret_cast<const char*>(Data), qsizetype(Size));
  return file;
}

// Accepts black and white in either order, ignoring alpha. Other two-colour images go on to the
// grey or RGB path of GtWiaDecodePage.
bool IsBlackAndWhite(const QImage& I) {
  if (I.depth() != 1 || I.colorCount() != 2) return false;
  const QRgb a = I.color(0) & 0xffffff, b = I.color(1) & 0xffffff;
  return (a == 0 && b == 0xffffff) || (a == 0xffffff && b == 0);
}

constexpr int64_t kReserveAtMost = int64_t(64) << 20;

// Collects the bands of a transfer, page by page, within the page limit.
class TCollector : public GtWiaDataCallback {
 public:
  // This is the source's own queue, so pages land in it before the transfer is known to succeed;
  // TransferItem takes them back if it does not.
  std::deque<GtTwainPage>& Pages;
  // Once set it stays set, even if good pages follow, so one bad page costs the whole item.
  bool Refused = false;  // the device sent something that is no picture
  explicit TCollector(std::deque<GtTwainPage>& Out) : Pages(Out) {}

  HRESULT BandedDataCallback(int32_t Message, int32_t, int32_t, int32_t Offset, int32_t Length,
                             const uint8_t* Buffer) override {
    switch (Message) {
      case IT_MSG_DATA_HEADER: {
        // A header that arrives while a page is still open closes that page first, so it is not
        // lost when the device sent no message between the two.
        Finish();
        WIA_DATA_CALLBACK_HEADER h;
        if (Length < int32_t(sizeof(h)) || !Buffer) return Refuse();
        memcpy(&h, Buffer, sizeof(h));
        FFormat = h.guidFormatID;
        FData.clear();
        // The size the device announces is a hint, not a promise: room for
        // at most a large scan is set aside before any data has come.
        if (h.lBufferSize > 0) FData.reserve(size_t(std::min<int64_t>(h.lBufferSize, kReserveAtMost)));
        FOpen = true;
        return S_OK;
      }
      case IT_MSG_DATA: {
        // Bands follow one another: one that starts past the data received
        // would have the page grow by what never came.
        if (!FOpen || Offset < 0 || Length < 0 || (Length > 0 && !Buffer) || size_t(Offset) > FData.size())
          return Refuse();
        // Summed in 64 bits, as two large 32-bit values could overflow. With 100 bytes received,
        // offset 100 and length 50 grow the page to 150, offset 40 and length 20 overwrite, and
        // offset 101 has been refused above.
        const int64_t end = int64_t(Offset) + Length;
        if (end > kGtWiaBridgeMaxPage) return Refuse();
        if (size_t(end) > FData.size()) FData.resize(size_t(end));
        if (Length > 0) memcpy(FData.data() + Offset, Buffer, size_t(Length));
        return S_OK;
      }
      case IT_MSG_NEW_PAGE:
      case IT_MSG_TERMINATION:
        // The page is closed from here on, so further bands are refused until another header opens
        // one.
        Finish();
        return Refused ? S_FALSE : S_OK;
      default:
        return S_OK;
    }
  }
  // The page in progress, when any, decoded.
  void Finish() {
    // Makes repeated calls harmless: after a termination message the extra call in TransferItem
    // finds nothing open.
    if (!FOpen) return;
    FOpen = false;
    GtTwainPage page;
    if (!GtWiaDecodePage(FFormat, FData.data(), FData.size(), page)) Refused = true;
    else Pages.push_back(std::move(page));
    FData.clear();
    FData.shrink_to_fit();
  }

 private:
  HRESULT Refuse() {
    Refused = true;
    // Closing the page keeps a later Finish from decoding the partial data, and makes further
    // bands fail too if the device goes on sending.
    FOpen = false;
    return S_FALSE;
  }
  bool FOpen = false;
  GUID FFormat;
  std::vector<uint8_t> FData;
};

}  // namespace

bool GtWiaDecodePage(const GUID& Format, const uint8_t* Data, size_t Size, GtTwainPage& Page) {
  if (!Data || Size == 0 || Size > size_t(kGtWiaBridgeMaxPage)) return false;
  // Only the memory bitmap needs the file header added. For other formats the GUID is not used
  // further: Qt recognises the content.
  const QByteArray bytes = Format == WiaImgFmt_MEMORYBMP
                               ? BmpFileOf(Data, Size)
                               : QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size));
  QImage image;
  if (bytes.isEmpty() || !image.loadFromData(bytes) || image.isNull()) return false;
  const int w = image.width(), h = image.height();
  Page = GtTwainPage();
  TW_IMAGEINFO& info = Page.Final;
  int bits;
  // Tested before isGrayscale, which is also true for black and white and would widen the page to
  // 8 bits.
  if (IsBlackAndWhite(image)) {
    // TWAIN's bits are set for white.
    const bool invert = (image.color(1) & 0xffffff) != 0xffffff;
    image = image.convertToFormat(QImage::Format_Mono);
    bits = 1;
    // Rows are packed to whole bytes, while QImage pads its own to 4: 1001 pixels take 126 bytes
    // here and 128 there, hence the copy row by row.
    Page.BytesPerRow = uint32_t((w + 7) / 8);
    Page.Data.resize(size_t(Page.BytesPerRow) * size_t(h));
    for (int y = 0; y < h; ++y) {
      uint8_t* d = Page.Data.data() + size_t(y) * Page.BytesPerRow;
      memcpy(d, image.constScanLine(y), Page.BytesPerRow);
      if (invert)
        for (uint32_t i = 0; i < Page.BytesPerRow; ++i) d[i] = uint8_t(~d[i]);
    }
    info.PixelType = TWPT_BW;
  } else if (image.isGrayscale()) {
    const bool deep = image.format() == QImage::Format_Grayscale16;
    image = image.convertToFormat(deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    bits = deep ? 16 : 8;
    info.PixelType = TWPT_GRAY;
  } else {
    image = image.convertToFormat(QImage::Format_RGB888);
    bits = 24;
    info.PixelType = TWPT_RGB;
  }
  // A conversion gives a null image when memory runs out, and the rows below must not be read from
  // it.
  if (image.isNull()) return false;
  if (bits != 1) {
    Page.BytesPerRow = uint32_t(size_t(w) * size_t(bits) / 8);
    Page.Data.resize(size_t(Page.BytesPerRow) * size_t(h));
    for (int y = 0; y < h; ++y)
      memcpy(Page.Data.data() + size_t(y) * Page.BytesPerRow, image.constScanLine(y), Page.BytesPerRow);
  }
  // An inch is 0.0254 m, and adding 0.5 before truncation rounds: 11811 per metre gives 300.4994,
  // so 300. The clamp keeps the result within int16_t; an unset 0 stays 0.
  const auto dpi = [](int PerMeter) { return TW_FIX32{int16_t(std::clamp(PerMeter * 0.0254 + 0.5, 0.0, 32767.0)), 0}; };
  info.XResolution = dpi(image.dotsPerMeterX());
  info.YResolution = dpi(image.dotsPerMeterY());
  info.ImageWidth = w;
  info.ImageLength = h;
  info.SamplesPerPixel = bits == 24 ? 3 : 1;
  for (int i = 0; i < info.SamplesPerPixel; ++i) info.BitsPerSample[i] = int16_t(bits == 24 ? 8 : bits);
  info.BitsPerPixel = int16_t(bits);
  info.Planar = FALSE;
  info.Compression = TWCP_NONE;
  Page.Info = info;
  return true;
}

GtTwainSourceList GtWiaBridgeSources() {
  GtTwainSourceList out;
  const std::shared_ptr<GtWiaDevMgr> manager = GtCreateWiaDevMgr();
  // SANE scanners are left out because they would otherwise be listed twice.
  if (!manager || manager->ServesSaneScanners()) return out;
  for (const auto& device : manager->EnumDeviceInfo(WIA_DEVINFO_ENUM_LOCAL)) {
    if (!device) continue;
    const auto id = device->find(WIA_DIP_DEV_ID), name = device->find(WIA_DIP_DEV_NAME);
    if (id == device->end() || name == device->end() || name->second.Text.empty()) continue;
    const auto vendor = device->find(WIA_DIP_VEND_DESC);
    // Each source shares ownership of the manager, which therefore lives as long as the last of
    // them.
    out.push_back(std::make_shared<GtWiaBridgeSource>(manager, id->second.Text, name->second.Text,
                                                      vendor == device->end() ? WideString() : vendor->second.Text));
  }
  return out;
}

GtWiaBridgeSource::GtWiaBridgeSource(std::shared_ptr<GtWiaDevMgr> Manager, const WideString& DeviceID,
                                     const WideString& Name, const WideString& Vendor)
    : FManager(std::move(Manager)), FDeviceID(DeviceID) {
  Identity.Version.MajorNum = 1;
  Identity.ProtocolMajor = 1;
  Identity.ProtocolMinor = 9;
  Identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  CopyName(Identity.Manufacturer, sizeof(Identity.Manufacturer), Vendor);
  CopyName(Identity.ProductFamily, sizeof(Identity.ProductFamily), u"WIA");
  CopyName(Identity.ProductName, sizeof(Identity.ProductName), u"WIA-" + Name);
  SetCap(ICAP_XFERMECH, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, 0, 0));
  SetCap(ICAP_UNITS, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {TWUN_INCHES}, 0, 0));
  SetCap(ICAP_PIXELFLAVOR, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWPF_CHOCOLATE));
  SetCap(ICAP_COMPRESSION, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWCP_NONE));
  SetCap(ICAP_PLANARCHUNKY, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWPC_CHUNKY));
  // The feeder starts switched off; TransferItem reads this value to choose between single and
  // multipage transfer.
  SetCap(CAP_FEEDERENABLED, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 0));
  SetCap(CAP_INDICATORS, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 1));
  SetCap(CAP_DUPLEXENABLED, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 0));
}

bool GtWiaBridgeSource::OpenDevice(TW_UINT16& Condition) {
  FRoot.reset();
  if (!FManager || FManager->CreateDevice(FDeviceID, FRoot) != S_OK || !FRoot) {
    // Drops a root that may have been set despite a failing answer, so that Enable sees none.
    FRoot.reset();
    Condition = TWCC_OPERATIONERROR;
    return false;
  }
  Condition = TWCC_SUCCESS;
  return true;
}

void GtWiaBridgeSource::CloseDevice() {
  // Items are released before the root they came from, and pages not yet fetched are discarded.
  FItems.clear();
  FPending.clear();
  FNextItem = 0;
  FRoot.reset();
}

TW_UINT16 GtWiaBridgeSource::Enable(bool ShowUI, TW_UINT16& Condition) {
  FItems.clear();
  FPending.clear();
  FNextItem = 0;
  Condition = TWCC_OPERATIONERROR;
  if (!FRoot) return TWRC_FAILURE;
  if (ShowUI) {
    std::vector<std::shared_ptr<GtWiaItem>> chosen;
    const HRESULT r = FRoot->DeviceDlg(nullptr, WIA_DEVICE_DIALOG_USE_COMMON_UI, 0, chosen);
    if (r == S_FALSE) return TWRC_CANCEL;
    if (r != S_OK) return TWRC_FAILURE;
    // The user may have taken folders, which are replaced here by the pictures in them.
    for (const auto& item : chosen) CollectPictures(item, FItems, false);
  } else {
    // Without the dialog nothing has been chosen, so just the first picture found is taken.
    CollectPictures(FRoot, FItems, true);
  }
  if (FItems.empty()) return TWRC_FAILURE;
  Condition = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}

TW_UINT16 GtWiaBridgeSource::TransferItem(GtWiaItem& Item, TW_UINT16& Condition) {
  Condition = TWCC_OPERATIONERROR;
  if (!Item.HasPropertyStorage() || !Item.HasDataTransfer()) return TWRC_FAILURE;
  const auto write = [&](uint32_t Id, const GtWiaValue& V) { return Item.WriteMultiple({{Id, V}}) == S_OK; };
  GtWiaValue medium;
  medium.Int = TYMED_CALLBACK;
  if (CapValue(CAP_FEEDERENABLED, 0) != 0) {
    medium.Int = TYMED_MULTIPAGE_CALLBACK;
    // A device that refuses multipage transfer falls back to the single-page medium, written
    // below.
    if (!write(WIA_IPA_TYMED, medium)) medium.Int = TYMED_CALLBACK;
  }
  if (medium.Int == TYMED_CALLBACK && !write(WIA_IPA_TYMED, medium)) return TWRC_FAILURE;
  // A memory bitmap when the device gives one; else the device's own format,
  // known by its content.
  GtWiaValue format;
  format.Type = VT_CLSID;
  format.Guid = WiaImgFmt_MEMORYBMP;
  // A refusal here does not end the transfer, since pages are decoded by the format their header
  // names.
  write(WIA_IPA_FORMAT, format);
  const size_t before = FPending.size();
  TCollector collect(FPending);
  const HRESULT r = Item.idtGetBandedData(collect);
  // Decodes the last page of a device that ends without a termination message. It must come before
  // the check of Refused, which it can set.
  if (r == S_OK) collect.Finish();
  // Checked ahead of S_FALSE: the collector refuses data with that same code, and the transfer
  // would otherwise pass for a cancel by the user.
  if (collect.Refused) {
    FPending.resize(before);
    Condition = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  if (r == S_FALSE) {
    FPending.resize(before);
    return TWRC_CANCEL;
  }
  // A transfer that succeeds without delivering a page counts as a failure. After a paper jam the
  // pages already received from this item are dropped as well.
  if (r != S_OK || FPending.size() == before) {
    FPending.resize(before);
    Condition = r == WIA_ERROR_PAPER_JAM ? TW_UINT16(TWCC_PAPERJAM) : TW_UINT16(TWCC_OPERATIONERROR);
    return TWRC_FAILURE;
  }
  return TWRC_SUCCESS;
}

TW_UINT16 GtWiaBridgeSource::NextPage(GtTwainPage& Page, TW_UINT16& Condition) {
  Condition = TWCC_SUCCESS;
  while (FPending.empty()) {
    if (FNextItem >= FItems.size()) {
      Condition = TWCC_SEQERROR;
      return TWRC_FAILURE;
    }
    // The cursor moves on before the transfer, so an item that failed is not tried again and the
    // next call takes the one after it.
    const TW_UINT16 rc = TransferItem(*FItems[FNextItem++], Condition);
    if (rc != TWRC_SUCCESS) return rc;
  }
  Page = std::move(FPending.front());
  FPending.pop_front();
  return TWRC_SUCCESS;
}

// An item still to be transferred counts as a page, though its transfer may yet fail.
bool GtWiaBridgeSource::MorePages() { return !FPending.empty() || FNextItem < FItems.size(); }

TW_UINT16 GtWiaBridgeSource::CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                                    TW_UINT16& Condition) {
  if (Cap == ICAP_XFERMECH || Cap == CAP_FEEDERENABLED || Cap == CAP_INDICATORS)
    return GtTwainSourceBase::CapSet(Cap, ConType, Container, Condition);
  if (Caps.find(Cap) == Caps.end()) {
    Condition = TWCC_CAPUNSUPPORTED;
    return TWRC_FAILURE;
  }
  // What the source has already may be set again; nothing else.
  if (ConType == TWON_ONEVALUE && Container.size() >= 6 &&
      (GetU32(&Container[2]) & 0xffff) == (CapValue(Cap, ~TW_UINT32(0)) & 0xffff))
    return TWRC_SUCCESS;
  // Reached by containers other than a single value and by values that differ. The value sits
  // behind a 2-byte type, hence the 6 bytes asked for, and its low 16 bits are compared.
  Condition = TWCC_BADVALUE;
  return TWRC_FAILURE;
}
