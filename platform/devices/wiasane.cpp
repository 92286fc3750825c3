// SANE scanners behind the image acquisition interfaces. Both items of a
// device share one opened SANE source: its dialog and its pages are the ones
// the TWAIN side uses, so a scanner gives the same picture by either path.
#include "platform/devices/wiasane.h"

#include <algorithm>
#include <cstring>

#include "platform/base/strutils.h"
#include "platform/devices/private/listchooser.h"
#include "platform/devices/sanesource.h"

using TSaneOptions = std::vector<std::pair<std::string, std::string>>;

namespace {

// Device identifiers of this manager: the SANE device name behind a prefix.
const std::u16string kIdPrefix = u"SANE:";
constexpr size_t kBand = 65536;

std::string ProductNameOf(const GtTwainSource& S) {
  return std::string(S.Identity.ProductName, strnlen(S.Identity.ProductName, sizeof(S.Identity.ProductName)));
}

GtWiaValue Text(const std::string& S) {
  GtWiaValue V;
  V.Type = VT_BSTR;
  V.Text = AnsiToWide(S);
  return V;
}

// A BMP file of a packed DIB (the 14-byte file header in front).
std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& Dib) {
  uint32_t colors = 0;
  memcpy(&colors, &Dib[32], 4);
  const uint32_t size = uint32_t(Dib.size() + 14), offset = 14 + 40 + colors * 4;
  std::vector<uint8_t> f(14);
  f[0] = 'B';
  f[1] = 'M';
  memcpy(&f[2], &size, 4);
  memcpy(&f[10], &offset, 4);
  f.insert(f.end(), Dib.begin(), Dib.end());
  return f;
}

}  // namespace

// One opened scanner.
class GtSaneWiaDevice {
 public:
  GtSaneWiaDevice(const std::string& Device, const std::string& Name, const TSaneOptions& Options)
      : Source(Device, Name) {
    Source.ExtraOptions = Options;
  }
  bool Open() {
    TW_UINT16 condition = TWCC_SUCCESS;
    return Source.OpenDevice(condition);
  }
  // The source's own dialog; its choice holds for the transfers that follow.
  HRESULT Dialog() {
    TW_UINT16 condition = TWCC_SUCCESS;
    const TW_UINT16 rc = Source.Enable(true, condition);
    return rc == TWRC_SUCCESS ? S_OK : rc == TWRC_CANCEL ? S_FALSE : E_FAIL;
  }
  bool Feeder() { return Source.Feeder(); }
  // Every page (a feeder's pages with MultiPage) as a memory bitmap or a BMP
  // file: each page its header and its bands, a new-page message between two
  // pages, and the termination; a client delivers a page at the message after it.
  HRESULT Transfer(GtWiaDataCallback& C, bool MultiPage, bool File) {
    Source.RestartPages();
    for (bool first = true;; first = false) {
      GtTwainPage page;
      TW_UINT16 condition = TWCC_SUCCESS;
      const TW_UINT16 rc = Source.NextPage(page, condition);
      if (rc == TWRC_CANCEL) return S_FALSE;
      if (rc != TWRC_SUCCESS) return condition == TWCC_PAPERJAM ? WIA_ERROR_PAPER_JAM : E_FAIL;
      std::vector<uint8_t> bytes = GtTwainPageDIB(page);
      if (bytes.empty()) return E_FAIL;
      if (File) bytes = BmpFile(bytes);
      if (bytes.size() > size_t(INT32_MAX)) return E_OUTOFMEMORY;
      if (!first && C.BandedDataCallback(IT_MSG_NEW_PAGE, IT_STATUS_TRANSFER_FROM_DEVICE, 0, 0, 0, nullptr) != S_OK)
        return S_FALSE;
      WIA_DATA_CALLBACK_HEADER h;
      h.lSize = sizeof(h);
      h.guidFormatID = File ? WiaImgFmt_BMP : WiaImgFmt_MEMORYBMP;
      h.lBufferSize = int32_t(bytes.size());
      h.lPageCount = MultiPage ? 0 : 1;
      if (C.BandedDataCallback(IT_MSG_DATA_HEADER, IT_STATUS_TRANSFER_FROM_DEVICE, 0, 0, sizeof(h),
                               reinterpret_cast<const uint8_t*>(&h)) != S_OK)
        return S_FALSE;
      for (size_t at = 0; at < bytes.size(); at += kBand) {
        const size_t n = std::min(kBand, bytes.size() - at);
        const int32_t percent = int32_t((at + n) * 100 / bytes.size());
        if (C.BandedDataCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, percent, int32_t(at), int32_t(n),
                                 bytes.data() + at) != S_OK)
          return S_FALSE;
      }
      if (!MultiPage || !Source.MorePages()) break;
    }
    C.BandedDataCallback(IT_MSG_TERMINATION, IT_STATUS_TRANSFER_TO_CLIENT, 100, 0, 0, nullptr);
    return S_OK;
  }

 private:
  GtSaneSource Source;
};

namespace {

class TSanePicture : public GtWiaItem {
 public:
  explicit TSanePicture(std::shared_ptr<GtSaneWiaDevice> Device) : FDevice(std::move(Device)) {}
  int32_t GetItemType() override { return WiaItemTypeImage | WiaItemTypeFile; }
  std::vector<std::shared_ptr<GtWiaItem>> EnumChildItems() override { return {}; }
  HRESULT DeviceDlg(HWND, int32_t, int32_t, std::vector<std::shared_ptr<GtWiaItem>>&) override { return E_INVALIDARG; }
  HRESULT DeviceCommand(int32_t, const GUID&, std::shared_ptr<GtWiaItem>&) override { return E_INVALIDARG; }
  HRESULT DeleteItem(int32_t) override { return E_INVALIDARG; }
  // The medium (a callback, several pages only from a feeder) and the format
  // (a memory bitmap or a BMP file); nothing else is written.
  HRESULT WriteMultiple(const GtWiaProperties& Values) override {
    bool multi = FMultiPage, file = FFile;
    for (const auto& [id, v] : Values) {
      if (id == WIA_IPA_TYMED && v.Type == VT_I4 &&
          (v.Int == TYMED_CALLBACK || (v.Int == TYMED_MULTIPAGE_CALLBACK && FDevice->Feeder())))
        multi = v.Int == TYMED_MULTIPAGE_CALLBACK;
      else if (id == WIA_IPA_FORMAT && v.Type == VT_CLSID && (v.Guid == WiaImgFmt_MEMORYBMP || v.Guid == WiaImgFmt_BMP))
        file = v.Guid == WiaImgFmt_BMP;
      else
        return id == WIA_IPA_TYMED || id == WIA_IPA_FORMAT ? E_INVALIDARG : E_PROP_ID_UNSUPPORTED;
    }
    FMultiPage = multi;
    FFile = file;
    return S_OK;
  }
  HRESULT idtGetBandedData(GtWiaDataCallback& Callback) override {
    return FDevice->Transfer(Callback, FMultiPage, FFile);
  }

 private:
  std::shared_ptr<GtSaneWiaDevice> FDevice;
  bool FMultiPage = false, FFile = false;
};

class TSaneRoot : public GtWiaItem {
 public:
  explicit TSaneRoot(std::shared_ptr<GtSaneWiaDevice> Device)
      : FPicture(std::make_shared<TSanePicture>(Device)), FDevice(std::move(Device)) {}
  int32_t GetItemType() override { return WiaItemTypeRoot | WiaItemTypeFolder; }
  std::vector<std::shared_ptr<GtWiaItem>> EnumChildItems() override { return {FPicture}; }
  HRESULT DeviceDlg(HWND, int32_t, int32_t, std::vector<std::shared_ptr<GtWiaItem>>& Chosen) override {
    const HRESULT r = FDevice->Dialog();
    if (r == S_OK) Chosen = {FPicture};
    return r;
  }
  // A scanner takes no pictures and has nothing to synchronise.
  HRESULT DeviceCommand(int32_t, const GUID&, std::shared_ptr<GtWiaItem>&) override { return E_INVALIDARG; }
  HRESULT DeleteItem(int32_t) override { return E_INVALIDARG; }
  HRESULT WriteMultiple(const GtWiaProperties&) override { return E_PROP_ID_UNSUPPORTED; }
  bool HasDataTransfer() override { return false; }
  HRESULT idtGetBandedData(GtWiaDataCallback&) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<TSanePicture> FPicture;
  std::shared_ptr<GtSaneWiaDevice> FDevice;
};

class TSaneManager : public GtWiaDevMgr {
 public:
  explicit TSaneManager(TSaneOptions Options) : FOptions(std::move(Options)) {}
  bool ServesSaneScanners() const override { return true; }

  std::vector<std::optional<GtWiaProperties>> EnumDeviceInfo(int32_t) override {
    std::vector<std::optional<GtWiaProperties>> out;
    for (const auto& s : GtSaneSources()) {
      const std::string device = static_cast<GtSaneSource*>(s.get())->Device();
      GtWiaProperties p;
      p[WIA_DIP_DEV_ID] = Text("");
      p[WIA_DIP_DEV_ID].Text = kIdPrefix + AnsiToWide(device);
      p[WIA_DIP_DEV_NAME] = Text(ProductNameOf(*s));
      p[WIA_DIP_DEV_TYPE].Int = StiDeviceTypeScanner << 16;
      p[WIA_DIP_VEND_DESC] = Text(std::string(s->Identity.Manufacturer, strnlen(s->Identity.Manufacturer, 34)));
      p[WIA_DIP_PORT_NAME] = Text(device);
      p[WIA_DIP_SERVER_NAME] = Text("local");
      p[WIA_DIP_DRIVER_VERSION] = Text("1.0");
      out.push_back(std::move(p));
    }
    return out;
  }

  HRESULT CreateDevice(const WideString& DeviceID, std::shared_ptr<GtWiaItem>& Root) override {
    Root.reset();
    if (DeviceID.rfind(kIdPrefix, 0) != 0) return E_INVALIDARG;
    const std::string device = WideToAnsi(DeviceID.substr(kIdPrefix.size()));
    for (const auto& s : GtSaneSources()) {
      if (static_cast<GtSaneSource*>(s.get())->Device() != device) continue;
      auto d = std::make_shared<GtSaneWiaDevice>(device, ProductNameOf(*s), FOptions);
      if (!d->Open()) return E_FAIL;
      Root = std::make_shared<TSaneRoot>(std::move(d));
      return S_OK;
    }
    return E_INVALIDARG;
  }

  // The chooser: a list of the scanners, the first one selected.
  HRESULT SelectDeviceDlgID(HWND, int32_t, int32_t, WideString& DeviceID) override {
    std::vector<std::optional<GtWiaProperties>> devices = EnumDeviceInfo(WIA_DEVINFO_ENUM_LOCAL);
    if (devices.empty()) return S_FALSE;
    std::vector<WideString> names;
    for (const auto& d : devices) names.push_back(d->at(WIA_DIP_DEV_NAME).Text);
    size_t i = 0;
    if (!GtChooseFromList(u"Select Device", u"Devices", names, i)) return S_FALSE;
    DeviceID = devices[i]->at(WIA_DIP_DEV_ID).Text;
    return S_OK;
  }

  // Scanners send no events.
  std::shared_ptr<void> RegisterEventCallbackInterface(const GUID&, GtWiaEventCallback) override {
    return std::make_shared<int>(0);
  }

 private:
  TSaneOptions FOptions;
};

}  // namespace

std::shared_ptr<GtWiaDevMgr> GtSaneWiaDevMgr(TSaneOptions ExtraOptions) {
  return std::make_shared<TSaneManager>(std::move(ExtraOptions));
}
