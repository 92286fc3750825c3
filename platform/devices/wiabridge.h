// Image acquisition devices as TWAIN data sources: the manager lists each
// device of the installed acquisition backend as a source named "WIA-" + the
// device's name, and that source scans through the device's items. The SANE
// scanners are listed once, as SANE sources, and never again through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/devices/twainsource.h"
#include "platform/devices/wia.h"

// One bridge source per readable device of the installed backend, in the
// backend's order; none without a backend or when its devices are the SANE
// scanners.
GtTwainSourceList GtWiaBridgeSources();

// The largest picture one page of a transfer may bring, in bytes.
constexpr int64_t kGtWiaBridgeMaxPage = int64_t(1) << 30;

// The picture of one page a device sent (a memory bitmap, a BMP file, or any
// file the platform's image readers know by content, such as JPEG or PNG) as
// a TWAIN page: black and white pictures as bits, grey ones as grey, every
// other one as 24-bit colour. False when the data is no picture.
bool GtWiaDecodePage(const GUID& Format, const uint8_t* Data, size_t Size, GtTwainPage& Page);

class GtWiaBridgeSource : public GtTwainSourceBase {
 public:
  GtWiaBridgeSource(std::shared_ptr<GtWiaDevMgr> Manager, const WideString& DeviceID, const WideString& Name,
                    const WideString& Vendor);
  const WideString& DeviceID() const { return FDeviceID; }

 protected:
  bool OpenDevice(TW_UINT16& Condition) override;
  void CloseDevice() override;
  // With ShowUI the device's own dialog chooses the pictures; without it the
  // device's first picture is scanned.
  TW_UINT16 Enable(bool ShowUI, TW_UINT16& Condition) override;
  TW_UINT16 NextPage(GtTwainPage& Page, TW_UINT16& Condition) override;
  bool MorePages() override;
  // The device's settings are its own (its dialog sets them): the source
  // takes the transfer mechanism, the feeder and the indicators, and refuses
  // to change anything else.
  TW_UINT16 CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                   TW_UINT16& Condition) override;

 private:
  // Transfers one picture item; its pages join the pending ones.
  TW_UINT16 TransferItem(GtWiaItem& Item, TW_UINT16& Condition);
  std::shared_ptr<GtWiaDevMgr> FManager;
  WideString FDeviceID;
  std::shared_ptr<GtWiaItem> FRoot;
  std::vector<std::shared_ptr<GtWiaItem>> FItems;  // the pictures to scan, in order
  size_t FNextItem = 0;
  std::deque<GtTwainPage> FPending;
};
