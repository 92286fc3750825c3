// An image acquisition device's transfer as the TWAIN bridge meets it: band
// messages whose kinds, offsets and lengths come from the bytes, then the
// decoding of what arrived. The bridge must refuse or read without reading or
// writing outside what it was given, and never hand over an empty picture.
//
// Layout: byte 0 picks the transfer (native, memory, file) and whether a
// feeder is asked for; then records of a message kind, an offset (32 bits),
// a length (16 bits) and that many bytes; a header record's bytes are the
// 28-byte transfer header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/base/iestartup.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/acquire/ietwain.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/ioparams.h"
#include "platform/devices/twaindsm.h"
#include "platform/devices/wiabridge.h"

namespace {

struct TBand {
  int32_t Message, Offset, Length;
  std::vector<uint8_t> Bytes;
};

class TItem : public GtWiaItem {
 public:
  std::vector<TBand> Bands;
  int32_t GetItemType() override { return WiaItemTypeImage; }
  std::vector<std::shared_ptr<GtWiaItem>> EnumChildItems() override { return {}; }
  HRESULT DeviceDlg(HWND, int32_t, int32_t, std::vector<std::shared_ptr<GtWiaItem>>&) override { return E_FAIL; }
  HRESULT DeviceCommand(int32_t, const GUID&, std::shared_ptr<GtWiaItem>&) override { return E_FAIL; }
  HRESULT DeleteItem(int32_t) override { return E_FAIL; }
  HRESULT WriteMultiple(const GtWiaProperties&) override { return S_OK; }
  HRESULT idtGetBandedData(GtWiaDataCallback& C) override {
    for (const TBand& b : Bands)
      if (C.BandedDataCallback(b.Message, 0, 0, b.Offset, b.Length, b.Bytes.empty() ? nullptr : b.Bytes.data()) != S_OK)
        return S_FALSE;
    return S_OK;
  }
};

class TRoot : public TItem {
 public:
  std::shared_ptr<TItem> Picture = std::make_shared<TItem>();
  int32_t GetItemType() override { return WiaItemTypeRoot | WiaItemTypeFolder; }
  std::vector<std::shared_ptr<GtWiaItem>> EnumChildItems() override { return {Picture}; }
};

class TManager : public GtWiaDevMgr {
 public:
  std::shared_ptr<TRoot> Root = std::make_shared<TRoot>();
  std::vector<std::optional<GtWiaProperties>> EnumDeviceInfo(int32_t) override { return {}; }
  HRESULT CreateDevice(const WideString&, std::shared_ptr<GtWiaItem>& R) override {
    R = Root;
    return S_OK;
  }
  HRESULT SelectDeviceDlgID(HWND, int32_t, int32_t, WideString&) override { return S_FALSE; }
  std::shared_ptr<void> RegisterEventCallbackInterface(const GUID&, GtWiaEventCallback) override {
    return std::make_shared<int>(0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (IEStartup(), true);
  (void)started;
  if (size < 1 || size > 1 << 16) return 0;
  const uint8_t mode = data[0];
  size_t at = 1;
  auto manager = std::make_shared<TManager>();
  while (at + 7 <= size) {
    TBand b;
    b.Message = 1 + data[at] % 5;
    uint32_t offset;
    memcpy(&offset, data + at + 1, 4);
    b.Offset = int32_t(offset);
    const size_t n = std::min<size_t>(size_t(data[at + 5] | data[at + 6] << 8), size - at - 7);
    b.Length = int32_t(n);
    b.Bytes.assign(data + at + 7, data + at + 7 + n);
    at += 7 + n;
    manager->Root->Picture->Bands.push_back(std::move(b));
  }
  GtTwainSetSources({std::make_shared<GtWiaBridgeSource>(manager, u"f", u"F", u"")});
  {
    TIETWainParams settings(nullptr);
    settings.ShowSourceDialog = false;
    settings.MemoryTransfer = mode % 3 == 1;
    settings.TransferThroughFile = mode % 3 == 2;
    settings.SetFeederEnabled((mode & 4) != 0);
    TIEBitmap picture;
    TIOParamsVals params(nullptr);
    if (IETW_Acquire(&picture, false, &settings, nullptr, nullptr, &params, nullptr, &settings.Shared, nullptr, false) &&
        (picture.Width() <= 0 || picture.Height() <= 0))
      std::abort();
  }
  GtTwainUseSystemSources();
  GtTwainClearTriplets();
  return 0;
}
