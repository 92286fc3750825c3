// Image acquisition devices in the shape of the Windows Image Acquisition
// interfaces the acquisition client drives: a device manager that lists
// devices by their properties, creates a device's root item and shows a
// chooser; items with types, children, properties, a device dialog, device
// commands and banded data transfers; events. There is no such service on
// Linux: a program installs a backend (tests install scripted ones); without
// one the SANE scanners are the devices (platform/devices/wiasane.h), and
// without SANE there is no device manager and the client stays inert.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/ui/exchange/hresult.h"
#include "platform/ui/windows/winuser.h"

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  uint8_t Data4[8] = {};
  friend bool operator==(const GUID&, const GUID&) = default;
};

// Device information properties, item properties, media and formats.
enum : uint32_t {
  WIA_DIP_DEV_ID = 2, WIA_DIP_VEND_DESC = 3, WIA_DIP_DEV_TYPE = 5, WIA_DIP_PORT_NAME = 6, WIA_DIP_DEV_NAME = 7,
  WIA_DIP_SERVER_NAME = 8, WIA_DIP_DRIVER_VERSION = 15, WIA_IPA_FORMAT = 4106, WIA_IPA_TYMED = 4108,
};
enum : int32_t { TYMED_CALLBACK = 128, TYMED_MULTIPAGE_CALLBACK = 512 };
enum : int32_t { StiDeviceTypeScanner = 1, StiDeviceTypeDigitalCamera = 2, StiDeviceTypeStreamingVideo = 3 };
enum : int32_t { WIA_DEVINFO_ENUM_LOCAL = 16, WIA_SELECT_DEVICE_NODEFAULT = 1, WIA_DEVICE_DIALOG_USE_COMMON_UI = 4 };
// Item type flags: bit k of the first eighteen, and the removed flag.
enum : int32_t {
  WiaItemTypeImage = 0x1, WiaItemTypeFile = 0x2, WiaItemTypeFolder = 0x4, WiaItemTypeRoot = 0x8,
  WiaItemTypeRemoved = static_cast<int32_t>(0x80000000u), WiaItemTypeMask = static_cast<int32_t>(0x800FFFFFu),
};
// Messages of a banded transfer.
enum : int32_t { IT_MSG_DATA_HEADER = 1, IT_MSG_DATA = 2, IT_MSG_STATUS = 3, IT_MSG_TERMINATION = 4, IT_MSG_NEW_PAGE = 5 };
enum : int32_t { IT_STATUS_TRANSFER_FROM_DEVICE = 1, IT_STATUS_PROCESSING_DATA = 2, IT_STATUS_TRANSFER_TO_CLIENT = 4 };
// A transfer that ended because the feeder jammed.
constexpr HRESULT WIA_ERROR_PAPER_JAM = static_cast<HRESULT>(0x80210002u);
enum : uint16_t { VT_I4 = 3, VT_BSTR = 8, VT_CLSID = 72 };

extern const GUID WiaImgFmt_MEMORYBMP, WiaImgFmt_BMP, WiaImgFmt_JPEG;
extern const GUID WIA_CMD_SYNCHRONIZE, WIA_CMD_TAKE_PICTURE;
extern const GUID WIA_EVENT_ITEM_CREATED, WIA_EVENT_ITEM_DELETED, WIA_EVENT_TREE_UPDATED;

// A property value: a 32-bit integer, a text or a GUID.
struct GtWiaValue {
  uint16_t Type = VT_I4;
  int32_t Int = 0;
  WideString Text;
  GUID Guid;
};
using GtWiaProperties = std::map<uint32_t, GtWiaValue>;

// The 28 bytes that open a banded transfer.
#pragma pack(push, 4)
struct WIA_DATA_CALLBACK_HEADER {
  int32_t lSize = 0;
  GUID guidFormatID;
  int32_t lBufferSize = 0;
  int32_t lPageCount = 0;
};
#pragma pack(pop)
static_assert(sizeof(WIA_DATA_CALLBACK_HEADER) == 28, "the transfer header is 28 bytes");

class GtWiaDataCallback {
 public:
  virtual ~GtWiaDataCallback() = default;
  // One message of a transfer; Buffer holds Length bytes. S_FALSE cancels.
  virtual HRESULT BandedDataCallback(int32_t Message, int32_t Status, int32_t PercentComplete, int32_t Offset,
                                     int32_t Length, const uint8_t* Buffer) = 0;
};

class GtWiaItem {
 public:
  virtual ~GtWiaItem() = default;
  virtual int32_t GetItemType() = 0;
  virtual std::vector<std::shared_ptr<GtWiaItem>> EnumChildItems() = 0;
  // The device's own dialog on the root; Chosen the items the user took.
  // S_FALSE when the user cancelled.
  virtual HRESULT DeviceDlg(HWND Parent, int32_t Flags, int32_t Intent,
                            std::vector<std::shared_ptr<GtWiaItem>>& Chosen) = 0;
  // A command on the root; NewItem the item it made, when any.
  virtual HRESULT DeviceCommand(int32_t Flags, const GUID& Command, std::shared_ptr<GtWiaItem>& NewItem) = 0;
  virtual HRESULT DeleteItem(int32_t Flags) = 0;
  // False when the item has no property storage.
  virtual bool HasPropertyStorage() { return true; }
  virtual HRESULT WriteMultiple(const GtWiaProperties& Values) = 0;
  // False when the item has no data transfer.
  virtual bool HasDataTransfer() { return true; }
  // Calls Callback with the header, the data bands and the termination (or
  // a new-page message between pages) until the transfer ends; S_FALSE from
  // the callback cancels, and the answer is then S_FALSE.
  virtual HRESULT idtGetBandedData(GtWiaDataCallback& Callback) = 0;
};

using GtWiaEventCallback = std::function<void(const GUID& Event)>;

class GtWiaDevMgr {
 public:
  virtual ~GtWiaDevMgr() = default;
  // One entry per device, in the manager's order; none for a device whose
  // properties cannot be read.
  virtual std::vector<std::optional<GtWiaProperties>> EnumDeviceInfo(int32_t Flags) = 0;
  virtual HRESULT CreateDevice(const WideString& DeviceID, std::shared_ptr<GtWiaItem>& Root) = 0;
  // The chooser; S_FALSE when the user cancelled.
  virtual HRESULT SelectDeviceDlgID(HWND Parent, int32_t DeviceType, int32_t Flags, WideString& DeviceID) = 0;
  // Events of every device until the returned registration is dropped.
  virtual std::shared_ptr<void> RegisterEventCallbackInterface(const GUID& Event, GtWiaEventCallback Callback) = 0;
  // True when the devices are the SANE scanners, which the TWAIN manager
  // lists already.
  virtual bool ServesSaneScanners() const { return false; }
};

// The device manager of the installed backend, else of the SANE scanners;
// null when the backend gives none or SANE cannot be opened.
std::shared_ptr<GtWiaDevMgr> GtCreateWiaDevMgr();
// Installs a backend (null goes back to the SANE scanners).
void GtSetWiaBackend(std::function<std::shared_ptr<GtWiaDevMgr>()> Factory);
