// The settings of TWAIN acquisitions: the installed sources and the selected
// one, the capability values as the source last reported them or the caller
// changed them, the transfer options, the application's identity, the
// source's private settings and the last TWAIN error; and the negotiation
// that reads the capabilities from a source and writes the changed ones back.
#pragma once

#include <memory>
#include <vector>

#include "imaging/core/base/ielists.h"
#include "imaging/io/acquire/ietwain.h"
#include "platform/base/classes.h"
#include "platform/base/components.h"

class TIETWainParams : public TObject {
 public:
  // MultiImageOwner: the owner acquires several pages (the feeder and duplex
  // options then default to on).
  explicit TIETWainParams(TComponent* Owner, bool MultiImageOwner = false);
  ~TIETWainParams() override;
  TIETWainParams(const TIETWainParams&) = delete;
  TIETWainParams& operator=(const TIETWainParams&) = delete;

  TComponent* Owner = nullptr;
  bool ShowSourceDialog = true;
  bool SettingsDialogOnly = false;
  std::vector<TW_IDENTITY> SourceList;
  Integer SourceIndex = 0;
  bool SourceListFilled = false;
  bool CapsRead = false;
  Double Gamma = 2.2;
  Double PhysicalHeight = 0, PhysicalWidth = 0;
  Double AcquireFrameValues[4] = {0, 0, 0, 0};
  bool MemoryTransfer = true;
  bool TransferBuffersAsHandles = true;
  bool TransferThroughFile = false;
  bool FeederLoaded = false, Duplex = false, PaperDetectable = false;
  bool UndefinedImageSize = false;
  bool MinimalNegotiation = false;
  AnsiString AppVersionInfo, AppManufacturer, AppProductFamily, AppProductName;
  int16_t Language = -1;
  int16_t Country = 1;
  TMemoryStream CustomData;
  TIETWainShared Shared;
  int32_t LastReturnCode = 0;
  AnsiString LastReturnText;

  // The capability fields without reading the source (the engine's own access).
  TIEDoubleList FXResolution, FYResolution, FXScaling, FYScaling, FContrast, FBrightness, FThreshold, FRotation;
  TIEIntegerList FPixelType, FBitDepth, FOrientation, FSupportedSizes;
  bool FFeederEnabled = false, FAutoFeed = false, FDuplexEnabled = false, FShowIndicators = true;
  bool FAutomaticDeskew = false, FAutomaticBorderDetection = false, FAutoBright = false, FAutomaticRotate = false;
  bool FUseAcquireFrame = false;
  int32_t FAutoDiscardBlankPages = -2;
  Byte FFilter = 0;
  Double FHighlight = -1, FShadow = -1;

  void SetDefaultParams();
  void FillSourceList();
  // The product name of source Index; empty outside the list.
  void GetSourceName(Integer Index, AnsiString& Name);
  // The first source whose product name begins with Name (letter case
  // ignored) becomes the selected one; false when none does.
  bool SelectSourceByName(const AnsiString& Name);
  void SetSelectedSource(Integer Index);
  void ReadCapabilities();
  void EnsureCapabilities();
  // The parent window of every run: the owner's windowed ancestor, or none.
  HWND ParentWindow() const;

  // Getters of the capabilities: the first one opens the selected source and reads them all.
  TIEDoubleList& XResolution() { EnsureCapabilities(); return FXResolution; }
  TIEDoubleList& YResolution() { EnsureCapabilities(); return FYResolution; }
  TIEDoubleList& XScaling() { EnsureCapabilities(); return FXScaling; }
  TIEDoubleList& YScaling() { EnsureCapabilities(); return FYScaling; }
  TIEDoubleList& Contrast() { EnsureCapabilities(); return FContrast; }
  TIEDoubleList& Brightness() { EnsureCapabilities(); return FBrightness; }
  TIEDoubleList& Threshold() { EnsureCapabilities(); return FThreshold; }
  TIEDoubleList& Rotation() { EnsureCapabilities(); return FRotation; }
  TIEIntegerList& PixelType() { EnsureCapabilities(); return FPixelType; }
  TIEIntegerList& BitDepth() { EnsureCapabilities(); return FBitDepth; }
  TIEIntegerList& Orientation() { EnsureCapabilities(); return FOrientation; }
  TIEIntegerList& SupportedSizes() { EnsureCapabilities(); return FSupportedSizes; }
  bool FeederEnabled() { EnsureCapabilities(); return FFeederEnabled; }
  void SetFeederEnabled(bool V) { FFeederEnabled = V; }
  bool AutoFeed() { EnsureCapabilities(); return FAutoFeed; }
  void SetAutoFeed(bool V) { FAutoFeed = V; }
  bool DuplexEnabled() { EnsureCapabilities(); return FDuplexEnabled; }
  void SetDuplexEnabled(bool V) { FDuplexEnabled = V; }
  bool ShowIndicators() { EnsureCapabilities(); return FShowIndicators; }
  void SetShowIndicators(bool V) { FShowIndicators = V; }
  bool AutomaticDeskew() { EnsureCapabilities(); return FAutomaticDeskew; }
  void SetAutomaticDeskew(bool V) { FAutomaticDeskew = V; }
  bool AutomaticBorderDetection() { EnsureCapabilities(); return FAutomaticBorderDetection; }
  void SetAutomaticBorderDetection(bool V) { FAutomaticBorderDetection = V; }
  bool AutoBright() { EnsureCapabilities(); return FAutoBright; }
  void SetAutoBright(bool V) { FAutoBright = V; }
  bool AutomaticRotate() { EnsureCapabilities(); return FAutomaticRotate; }
  void SetAutomaticRotate(bool V) { FAutomaticRotate = V; }
  bool UseAcquireFrame() { EnsureCapabilities(); return FUseAcquireFrame; }
  void SetUseAcquireFrame(bool V) { FUseAcquireFrame = V; }
  int32_t AutoDiscardBlankPages() { EnsureCapabilities(); return FAutoDiscardBlankPages; }
  void SetAutoDiscardBlankPages(int32_t V) { FAutoDiscardBlankPages = V; }
  Byte Filter() { EnsureCapabilities(); return FFilter; }
  void SetFilter(Byte V) { FFilter = V; }
  Double Highlight() { EnsureCapabilities(); return FHighlight; }
  void SetHighlight(Double V) { FHighlight = V; }
  Double Shadow() { EnsureCapabilities(); return FShadow; }
  void SetShadow(Double V) { FShadow = V; }
  // 0 left, 1 top, 2 right, 3 bottom (inches); 0 for any other index.
  Double AcquireFrame(Integer Index);
  void SetAcquireFrame(Integer Index, Double Value);

 private:
  bool FMultiImageOwner = false;
};

// --- negotiation --------------------------------------------------------------
// x x 65536 plus or minus 0.5, truncated; values beyond 16.16 are clamped.
TW_FIX32 IETW_DoubleToFix32(Double Value);
Double IETW_Fix32ToDouble(TW_FIX32 Value);
// Opens the selected source, reads every capability into Settings and closes
// it again. KeepFlags pushes the caller's changes first and keeps them marked.
bool IETW_ReadSourceCaps(TIETWainParams* Settings, bool KeepFlags, HWND ParentWindow, TIETWainShared* Shared);
// Pushes the settings to the open source of Context (always true).
bool IETW_SetCapabilities(TIETWainContext& Context, TIETWainParams* Settings);

// The container routines: true on success.
bool GetCapability(TIETWainContext& Context, TW_UINT16 Cap, TW_CAPABILITY& Result);
bool IETW_GetBoolCap(TIETWainContext& Context, bool& Value, TW_UINT16 Cap);
bool IETW_GetOneUINT16Cap(TIETWainContext& Context, int32_t& Value, TW_UINT16 Cap);
bool IETW_GetOneINT32Cap(TIETWainContext& Context, int32_t& Value, TW_UINT16 Cap);
bool GetOneFIX32asDouble(TIETWainContext& Context, Double& Value, TW_UINT16 Cap);
bool IETW_GetStringCap(TIETWainContext& Context, TW_UINT16 Cap);
bool GetFix32asDouble(TIETWainContext& Context, TIEDoubleList& List, TW_UINT16 Cap);
bool GetUINT16asInteger(TIETWainContext& Context, TIEIntegerList& List, TW_UINT16 Cap);
bool SetOnBoolCapability(TIETWainContext& Context, bool Value, TW_UINT16 Cap);
bool SetOneUINT16Capability(TIETWainContext& Context, int32_t Value, TW_UINT16 Cap);
bool SetOneINT32Capability(TIETWainContext& Context, int32_t Value, TW_UINT16 Cap);
bool SetOneDoubleAsFIX32Capability(TIETWainContext& Context, TW_UINT16 Cap, Double Value);
bool SetIntegerAsUINT16Capability(TIETWainContext& Context, TIEIntegerList& List, TW_UINT16 Cap);
bool SetDoubleAsFIX32Capability(TIETWainContext& Context, TIEDoubleList& List, TW_UINT16 Cap);
bool GetAcquireFrame(TIETWainContext& Context, Double& Left, Double& Top, Double& Right, Double& Bottom);
bool SetAcquireFrame(TIETWainContext& Context, Double Left, Double Top, Double Right, Double Bottom);
