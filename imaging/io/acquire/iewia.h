// The image acquisition client: devices of the installed backend, a device's
// tree of folders and pictures, the device's own dialog, a picture taken
// first when asked, and a banded transfer decoded into a picture with its
// resolution, size and depth. Without a backend every call answers false,
// none or zero.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "imaging/core/bitmap/iebitmap.h"
#include "platform/base/components.h"
#include "platform/devices/wia.h"

class TIOParamsVals;

class TIEWiaDeviceInfo : public TObject {
 public:
  WideString DeviceName, DeviceID;
  Byte DeviceType = 0;  // 0 scanner, 1 camera, 2 video
  WideString DriverVersion, PortName, ServerName, VendorDescription;
};

// Members of an item's kind: flag bit k of the item type is member k + 1
// (k from 0 to 17), the removed flag member 19, and member 20 is set when any
// flag of the type mask is.
enum : Byte { iewiaImage = 1, iewiaFile = 2, iewiaFolder = 3, iewiaRemoved = 19, iewiaAny = 20 };
using TIEWiaItemKind = uint32_t;  // bit n: member n
TIEWiaItemKind IEWiaItemKind(int32_t Flags);

class TIEWiaItem : public TObject {
 public:
  std::shared_ptr<GtWiaItem> ItemInterface;
  std::vector<std::unique_ptr<TIEWiaItem>> SubItems;
  TIEWiaItemKind Kind = 0;
  bool Has(Byte Member) const { return (Kind >> Member) & 1u; }
};

// Writes one property of the item: a text in the 38-character GUID form
// ("{" first, "-" at 10, 15, 20, 25 and "}" at 38) is written as a GUID.
bool IEWiaWriteProperty(uint32_t PropId, const GtWiaValue& Value, GtWiaItem* Item);

class TIEWia : public TObject {
 public:
  using TImageCallback = std::function<void(TIEBitmap* Bitmap, TIOParamsVals*& Params)>;
  using TProgressCallback = std::function<bool(Integer Per)>;

  explicit TIEWia(TComponent* Owner);
  ~TIEWia() override;

  void ClearDevices();
  void FillDeviceList();
  TIEWiaDeviceInfo* GetDeviceInfo(Integer Index);
  Integer GetDeviceCount();
  void EnsureConnected();
  bool ConnectToDevice(Integer Index);
  bool SelectDevice();
  bool ShowAcquireDialog(bool CommonUI);
  void RefreshItems();
  bool Transfer(TIEWiaItem* Item, bool MultiPage);
  bool SetItemProperty(uint32_t PropId, const GtWiaValue& Value, TIEWiaItem* Item = nullptr);
  bool SetItemPropertyInt(uint32_t PropId, Integer Value, TIEWiaItem* Item = nullptr);
  void DoWiaEvent();
  // Decodes one received picture into TargetBitmap; always true.
  bool DecodeTransfer(const WIA_DATA_CALLBACK_HEADER& Header, const uint8_t* Buffer, int64_t Size);

  TIEWiaItem* Device() const { return FDevice.get(); }
  bool Available() const { return FDeviceManager != nullptr; }

  TComponent* Owner = nullptr;
  TImageCallback ImageCallback;
  TProgressCallback ProgressCallback;
  bool SnapshotFirst = true;
  bool DeleteSnapshot = false;
  WideString DumpFileName;
  Byte RequestedFormat = 0;  // 0 the device's choice, 1 memory bitmap, 2 JPEG
  Integer DeviceIndex = 0;
  TNotifyEvent OnWiaEvent;
  Byte LastEvent = 0;  // 1 tree updated, 2 item created, 3 item deleted
  TIEBitmap* TargetBitmap = nullptr;
  Integer LastDpiX = 0, LastDpiY = 0;
  // The pause between two synchronise commands of a camera (milliseconds).
  Integer SynchronizePause = 100;

 private:
  void FillItemTree(TIEWiaItem* Item);
  HWND OwnerWindow() const;

  std::shared_ptr<GtWiaDevMgr> FDeviceManager;
  std::vector<std::unique_ptr<TIEWiaDeviceInfo>> FDevices;
  std::unique_ptr<TIEWiaItem> FDevice;
  std::vector<std::shared_ptr<void>> FEventLinks;
  bool FLastDecoded = false;  // whether the last DecodeTransfer made a picture
};

// The first and the last picture item of a tree, depth first; null when none.
TIEWiaItem* IEWiaFirstImage(TIEWiaItem* Root);
TIEWiaItem* IEWiaLastImage(TIEWiaItem* Root);
