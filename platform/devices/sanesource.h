// Scanners as TWAIN data sources: each SANE device is a source whose
// capabilities are the device's options (resolution, mode, depth,
// brightness, contrast, scan area, document source) and whose pages are
// read with sane_read. SANE is opened the first time a scanner is listed.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/twainsource.h"

// False when the SANE library cannot be opened (then there are no scanners).
bool GtSaneAvailable();

// The SANE devices as TWAIN sources, in SANE's order.
GtTwainSourceList GtSaneSources();

class GtSaneSource : public GtTwainSourceBase {
 public:
  // Device: a SANE device name ("test:0"); ProductName the name shown.
  GtSaneSource(const std::string& Device, const std::string& ProductName);
  ~GtSaneSource() override;
  const std::string& Device() const { return FDevice; }
  // Options of the device set, by name, after it is opened (text values as
  // scanimage takes them: "Color pattern", "yes", "1000"); for options no
  // capability stands for.
  std::vector<std::pair<std::string, std::string>> ExtraOptions;

 protected:
  bool OpenDevice(TW_UINT16& Condition) override;
  void CloseDevice() override;
  TW_UINT16 Enable(bool ShowUI, TW_UINT16& Condition) override;
  TW_UINT16 NextPage(GtTwainPage& Page, TW_UINT16& Condition) override;
  bool MorePages() override;
  TW_UINT16 CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                   TW_UINT16& Condition) override;

 private:
  // The image acquisition stand-in drives the device through the same calls.
  friend class GtSaneWiaDevice;
  struct TState;
  void BuildCaps();
  // Sets the mode, resolution and area the source's dialog chose (its text form).
  void ApplyChoice(const std::string& Choice);
  bool Feeder();
  // A new run of pages: the feeder counts from its first sheet again.
  void RestartPages();
  TW_UINT16 ReadPage(GtTwainPage& Page, TW_UINT16& Condition);
  std::string FDevice;
  std::unique_ptr<TState> F;
};
