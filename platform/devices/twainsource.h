// The common behaviour of this platform's TWAIN data sources: the source's
// states, capabilities kept as containers, the events posted to the
// application's window, and the three transfers (a packed DIB, memory strips
// of whole rows, a file) of pages held in memory. A device source supplies
// the pages; the scripted source of the tests supplies them from its script
// and can answer any triplet the way the script says.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/pages.h"
#include "platform/devices/twaindsm.h"
#include "platform/ui/windows/messages.h"

// One strip as a source hands it over: the header (Memory is ignored) and
// its bytes.
struct GtTwainStrip {
  TW_IMAGEMEMXFER Head{};
  std::vector<uint8_t> Bytes;
};

// One picture as the device gave it: top-down chunky rows as TWAIN sends them
// (1 bit per pixel most significant bit first, set bits white; 16-bit
// samples little-endian; colour in red, green, blue order).
struct GtTwainPage {
  TW_IMAGEINFO Info{};   // what DAT_IMAGEINFO answers until the transfer is done
  TW_IMAGEINFO Final{};  // and afterwards (the length an unknown-length page turned out to have)
  uint32_t BytesPerRow = 0;
  TZeroedPagesBytes Data;
  // Rows per memory strip (0: as many as the application's buffer holds).
  uint32_t StripRows = 0;
  // When not empty, the memory transfer hands over these strips instead.
  std::vector<GtTwainStrip> Strips;
  // When not empty, what a file transfer writes (else a BMP of the page).
  std::vector<uint8_t> FileBytes;
};

// Builders of capability containers (the bytes GlobalLock shows).
std::vector<uint8_t> GtTwainOneValue(TW_UINT16 ItemType, TW_UINT32 Item);
std::vector<uint8_t> GtTwainEnumeration(TW_UINT16 ItemType, const std::vector<TW_UINT32>& Items, TW_UINT32 Current,
                                        TW_UINT32 Default);
std::vector<uint8_t> GtTwainArray(TW_UINT16 ItemType, const std::vector<TW_UINT32>& Items);
std::vector<uint8_t> GtTwainRange(TW_UINT16 ItemType, TW_UINT32 Min, TW_UINT32 Max, TW_UINT32 Step, TW_UINT32 Default,
                                  TW_UINT32 Current);
// A TW_FIX32 as the item of a container (|Value| below 32768).
TW_UINT32 GtTwainFix32(double Value);
// A packed DIB of the page (1-bit, 8-bit grey or 24-bit), bottom-up, the high
// byte of 16-bit samples.
std::vector<uint8_t> GtTwainPageDIB(const GtTwainPage& Page);

class GtTwainSourceBase : public GtTwainSource {
 public:
  TW_UINT16 Entry(TW_IDENTITY* Origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override;

  struct TCap {
    TW_UINT16 ConType = TWON_ONEVALUE;
    std::vector<uint8_t> Container;
  };
  std::map<TW_UINT16, TCap> Caps;
  void SetCap(TW_UINT16 Cap, TW_UINT16 ConType, std::vector<uint8_t> Container) {
    Caps[Cap] = TCap{ConType, std::move(Container)};
  }
  // The current item of a capability (ONEVALUE, ENUMERATION or RANGE); Default without one.
  TW_UINT32 CapValue(TW_UINT16 Cap, TW_UINT32 Default) const;

  // Every MSG_SET of a capability received, in order: the capability and its container.
  std::vector<std::pair<TW_UINT16, TCap>> SetLog;
  std::vector<uint8_t> CustomData;
  TW_FRAME Frame{};
  TW_UINT16 LastCondition = TWCC_SUCCESS;
  TW_UINT32 Preferred = 0;  // strip buffer the source prefers (0: 8 rows)

 protected:
  // The device is opened with the source and closed with it.
  virtual bool OpenDevice(TW_UINT16& Condition) { Condition = TWCC_SUCCESS; return true; }
  virtual void CloseDevice() {}
  // Answer to MSG_ENABLEDS: TWRC_SUCCESS to start, TWRC_CANCEL when the user
  // cancelled the source's dialog (ShowUI), TWRC_FAILURE.
  virtual TW_UINT16 Enable(bool ShowUI, TW_UINT16& Condition) { (void)ShowUI; Condition = TWCC_SUCCESS; return TWRC_SUCCESS; }
  // Which message follows a successful MSG_ENABLEDS (MSG_XFERREADY or MSG_CLOSEDSREQ).
  virtual TW_UINT16 FirstEvent() { return MSG_XFERREADY; }
  // The next page: TWRC_SUCCESS, TWRC_CANCEL, or TWRC_FAILURE with the condition
  // (TWCC_PAPERJAM for a jammed feeder).
  virtual TW_UINT16 NextPage(GtTwainPage& Page, TW_UINT16& Condition) = 0;
  // Whether another page follows the current one.
  virtual bool MorePages() = 0;
  // A capability set by the application: TWRC_SUCCESS or TWRC_FAILURE with the condition.
  virtual TW_UINT16 CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                           TW_UINT16& Condition);

  TW_UINT16 Fail(TW_UINT16 Condition) { LastCondition = Condition; return TWRC_FAILURE; }
  void Post(TW_UINT16 Message);
  int State() const { return FState; }

 private:
  TW_UINT16 Capability(TW_UINT16 MSG, TW_CAPABILITY* Cap);
  TW_UINT16 MemXfer(TW_IMAGEMEMXFER* X);
  bool EnsurePage(TW_UINT16& rc);
  int FState = 3;  // 3 closed, 4 open, 5 enabled, 6 transfer ready, 7 transferring
  HWND FParent = nullptr;
  bool FHavePage = false, FPageDone = false;
  GtTwainPage FPage;
  uint32_t FNextRow = 0;
  size_t FNextStrip = 0;
  TW_SETUPFILEXFER FFile{};
};

// A source that follows its script: the tests' stand-in for a device.
class GtTwainScriptedSource : public GtTwainSourceBase {
 public:
  explicit GtTwainScriptedSource(const std::string& ProductName);
  // Pages handed over in order; when they run out there is none pending.
  std::vector<GtTwainPage> Pages;
  // The answer to MSG_ENABLEDS (TWRC_CANCEL: the user closed the dialog).
  TW_UINT16 EnableAnswer = TWRC_SUCCESS;
  // Ask to be closed (MSG_CLOSEDSREQ) instead of offering a transfer.
  bool CloseRequestFirst = false;
  // Triplets answered by the script ("DG_CONTROL/DAT_SETUPMEMXFER/MSG_GET"):
  // the return code and the condition DAT_STATUS then reports.
  std::map<std::string, std::pair<TW_UINT16, TW_UINT16>> Answers;
  // Capabilities whose MSG_SET the source refuses.
  std::vector<TW_UINT16> Refuse;
  // Messages posted when the source is enabled, after its own event (the
  // tests' way to put something in the application's loop).
  std::vector<std::pair<HWND, UINT>> PostDuringEnable;

  TW_UINT16 Entry(TW_IDENTITY* Origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override;

 protected:
  TW_UINT16 Enable(bool ShowUI, TW_UINT16& Condition) override;
  TW_UINT16 FirstEvent() override { return CloseRequestFirst ? MSG_CLOSEDSREQ : MSG_XFERREADY; }
  TW_UINT16 NextPage(GtTwainPage& Page, TW_UINT16& Condition) override;
  bool MorePages() override { return FNext < Pages.size(); }
  TW_UINT16 CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                   TW_UINT16& Condition) override;

 private:
  size_t FNext = 0;
};

// The standard capabilities a plain flatbed answers (resolutions, pixel types,
// units, transfer mechanisms ...), for sources that start from them.
void GtTwainAddFlatbedCaps(GtTwainSourceBase& Source);
