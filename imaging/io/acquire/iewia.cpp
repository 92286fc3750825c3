// The image acquisition client over the installed backend's device manager.
// Received data is held in one growing block whose size is checked against
// the acquisition limit before every band, in 64 bits, and a picture counts
// as acquired only when it decoded.
#include "imaging/io/acquire/iewia.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/base/iehelpers.h"
#include "imaging/core/base/ieprogress.h"
#include "imaging/core/base/iestreams.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/iejpeg.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/classes.h"
#include "platform/base/threads.h"
#include "platform/ui/windows/controls.h"

TIEWiaItemKind IEWiaItemKind(int32_t Flags) {
  const auto F = static_cast<uint32_t>(Flags);
  TIEWiaItemKind K = 0;
  // Flag bit n becomes kind bit n + 1: Flags 6 (bits 1 and 2) gives 12 from this loop. The removed
  // flag and the mask test follow on their own.
  for (unsigned Bit = 0; Bit <= 17; ++Bit)
    if (F & (1u << Bit)) K |= 1u << (Bit + 1);
  if (F & static_cast<uint32_t>(WiaItemTypeRemoved)) K |= 1u << iewiaRemoved;
  if (F & static_cast<uint32_t>(WiaItemTypeMask)) K |= 1u << iewiaAny;
  return K;
}

namespace {

// Depth-first search below Item; Item itself is not a candidate. An empty folder yields null and
// the search moves on. For image A followed by a folder with B and C, the first image is A and,
// with Last, the result is C.
TIEWiaItem* FindImage(TIEWiaItem* Item, bool Last) {
  if (!Item) return nullptr;
  const auto Visit = [&](TIEWiaItem* Sub) -> TIEWiaItem* {
    if (Sub->Has(iewiaImage)) return Sub;
    if (Sub->Has(iewiaFolder)) return FindImage(Sub, Last);
    return nullptr;
  };
  if (Last) {
    for (auto It = Item->SubItems.rbegin(); It != Item->SubItems.rend(); ++It)
      if (TIEWiaItem* Found = Visit(It->get())) return Found;
  } else {
    for (auto& Sub : Item->SubItems)
      if (TIEWiaItem* Found = Visit(Sub.get())) return Found;
  }
  return nullptr;
}

// Matches the braced form of 8-4-4-4-12 digits by length and by the places of braces and dashes:
// 38 characters, the closing brace at index 37.
bool IsGuidText(const WideString& T) {
  return T.size() >= 38 && T[0] == u'{' && T[9] == u'-' && T[14] == u'-' && T[19] == u'-' && T[24] == u'-' &&
         T[37] == u'}';
}

GUID ToPlatform(const TGUID& G) {
  GUID R;
  R.Data1 = G.D1;
  R.Data2 = G.D2;
  R.Data3 = G.D3;
  std::memcpy(R.Data4, G.D4, sizeof R.Data4);
  return R;
}

WideString GuidText(const GUID& G) {
  TGUID T;
  T.D1 = G.Data1;
  T.D2 = G.Data2;
  T.D3 = G.Data3;
  std::memcpy(T.D4, G.Data4, sizeof T.D4);
  WideString S;
  IEGUIDToStr(T, S);
  return S;
}

// Collects the bands of one transfer and hands each finished picture on.
class TDataCallBack : public GtWiaDataCallback {
 public:
  std::function<bool(const WIA_DATA_CALLBACK_HEADER&, const uint8_t*, int64_t)> OnComplete;
  TIEWia::TProgressCallback OnProgress;

  // Called for each step of a transfer: a header, data bands, then a new-page or termination
  // message, which hands the picture on. S_FALSE asks the device to stop.
  HRESULT BandedDataCallback(int32_t Message, int32_t, int32_t PercentComplete, int32_t, int32_t Length,
                             const uint8_t* Buffer) override {
    HRESULT Answer = S_OK;
    switch (Message) {
      case IT_MSG_DATA_HEADER:
        // A header shorter than its 28 bytes is refused, never read past.
        if (!Buffer || Length < static_cast<int32_t>(sizeof(Header))) return S_FALSE;
        std::memcpy(&Header, Buffer, sizeof(Header));
        HeaderReceived = true;
        break;
      case IT_MSG_DATA: {
        if (Length < 0 || (Length > 0 && !Buffer)) return S_FALSE;
        const int64_t Needed = static_cast<int64_t>(Data.size()) + Length;
        if (Needed > IEReadLimits.Acquire.MaxBytes) return Drop();
        if (static_cast<int64_t>(Data.capacity()) < Needed)
          Data.reserve(static_cast<size_t>(
              IEGrowCapacity(static_cast<int64_t>(Data.capacity()), Needed, IEReadLimits.Acquire.MaxBytes)));
        Data.insert(Data.end(), Buffer, Buffer + Length);
        break;
      }
      case IT_MSG_NEW_PAGE:
        // Later pages may come without a header of their own. Header still holds the last one, so
        // setting the flag lets Deliver use it again.
        HeaderReceived = true;
        Answer = Deliver();
        break;
      case IT_MSG_TERMINATION:
        Answer = Deliver();
        break;
      default:
        break;
    }
    // When set, OnProgress decides the answer to the device; the refusals above have already
    // returned S_FALSE.
    if (OnProgress) return OnProgress(PercentComplete) ? S_OK : S_FALSE;
    return Answer;
  }

 private:
  HRESULT Deliver() {
    HRESULT Answer = S_OK;
    // Bands without a header are dropped, as their format is unknown. Because the flag is cleared
    // below, a termination right after a new-page message delivers nothing a second time.
    if (HeaderReceived && OnComplete && !OnComplete(Header, Data.data(), static_cast<int64_t>(Data.size())))
      Answer = S_FALSE;
    HeaderReceived = false;
    std::vector<uint8_t>().swap(Data);
    return Answer;
  }
  // Data beyond the limit ends the transfer; nothing of it is decoded.
  HRESULT Drop() {
    std::vector<uint8_t>().swap(Data);
    HeaderReceived = false;
    return S_FALSE;
  }

  WIA_DATA_CALLBACK_HEADER Header;
  std::vector<uint8_t> Data;
  bool HeaderReceived = false;
};

// A BMP file of a packed DIB: the 14-byte file header, then the data; empty
// when the info header does not fit the data.
std::vector<uint8_t> WithFileHeader(const uint8_t* Dib, int64_t Size) {
  // 40 bytes is the smallest info header accepted; it makes the fixed offsets read below, up to
  // 36, lie within the data.
  if (!Dib || Size < 40) return {};
  uint32_t HeaderSize = 0, Used = 0, Compression = 0;
  uint16_t Bits = 0;
  std::memcpy(&HeaderSize, Dib, 4);
  std::memcpy(&Bits, Dib + 14, 2);
  std::memcpy(&Compression, Dib + 16, 4);
  std::memcpy(&Used, Dib + 32, 4);
  if (HeaderSize < 40 || HeaderSize > Size) return {};
  // A colour count of zero means the full table for the depth: 8 bits give 256 entries, so the
  // pixels start at 14 + 40 + 1024 = 1078. At 24 bits with no table they start at 54.
  int64_t Colors = Used ? Used : Bits <= 8 ? (int64_t(1) << Bits) : 0;
  if (Colors > 256) return {};
  int64_t Offset = 14 + int64_t(HeaderSize) + Colors * 4;
  // A header longer than 40 bytes has room for the masks itself. After the short one they follow
  // as three 4-byte values: 14 + 40 + 12 = 66 for a 16-bit picture without a table.
  if (HeaderSize == 40 && Compression == 3) Offset += 12;  // the colour masks
  if (Offset - 14 > Size || Size + 14 > UINT32_MAX) return {};
  std::vector<uint8_t> File(static_cast<size_t>(Size) + 14);
  const uint32_t FileSize = static_cast<uint32_t>(Size + 14), Off = static_cast<uint32_t>(Offset);
  File[0] = 'B';
  File[1] = 'M';
  std::memcpy(&File[2], &FileSize, 4);
  std::memcpy(&File[10], &Off, 4);
  std::memcpy(&File[14], Dib, static_cast<size_t>(Size));
  return File;
}

}  // namespace

TIEWiaItem* IEWiaFirstImage(TIEWiaItem* Root) { return FindImage(Root, false); }
TIEWiaItem* IEWiaLastImage(TIEWiaItem* Root) { return FindImage(Root, true); }

bool IEWiaWriteProperty(uint32_t PropId, const GtWiaValue& Value, GtWiaItem* Item) {
  if (!Item || !Item->HasPropertyStorage()) return false;
  GtWiaValue V = Value;
  // Format properties take a class identifier, so text in GUID form is converted on the copy V;
  // other text is written as it came.
  if (V.Type == VT_BSTR && IsGuidText(V.Text)) {
    TGUID G;
    IEStrToGUID(V.Text, G);
    V.Type = VT_CLSID;
    V.Guid = ToPlatform(G);
    V.Text.clear();
  }
  return Item->WriteMultiple({{PropId, V}}) == S_OK;
}

TIEWia::TIEWia(TComponent* AOwner) : Owner(AOwner), FDeviceManager(GtCreateWiaDevMgr()) {
  if (!FDeviceManager) return;
  const std::pair<GUID, Byte> Events[] = {
      {WIA_EVENT_ITEM_CREATED, 2}, {WIA_EVENT_ITEM_DELETED, 3}, {WIA_EVENT_TREE_UPDATED, 1}};
  // Each link keeps its registration, whose callback uses this object. The nonzero code stored in
  // LastEvent is what ends the wait in Transfer.
  for (const auto& [Event, Code] : Events)
    FEventLinks.push_back(FDeviceManager->RegisterEventCallbackInterface(Event, [this, C = Code](const GUID&) {
      LastEvent = C;
      DoWiaEvent();
    }));
}

TIEWia::~TIEWia() {
  // Links go first so that no event reaches a half-destroyed object; items are released before the
  // manager that made them.
  FEventLinks.clear();
  FDevice.reset();
  FDevices.clear();
  FDeviceManager.reset();
}

void TIEWia::ClearDevices() { FDevices.clear(); }

void TIEWia::FillDeviceList() {
  if (!FDeviceManager) return;
  std::vector<std::optional<GtWiaProperties>> Infos = FDeviceManager->EnumDeviceInfo(WIA_DEVINFO_ENUM_LOCAL);
  // Pointers from GetDeviceInfo end here, since the list owns the records.
  ClearDevices();
  const auto Text = [](const GtWiaProperties& P, uint32_t Id) {
    auto It = P.find(Id);
    return It == P.end() ? WideString() : It->second.Text;
  };
  for (const std::optional<GtWiaProperties>& P : Infos) {
    // Skipped entries take no index, so an index counts only the devices whose properties could be
    // read.
    if (!P) continue;
    auto D = std::make_unique<TIEWiaDeviceInfo>();
    D->DeviceID = Text(*P, WIA_DIP_DEV_ID);
    D->DeviceName = Text(*P, WIA_DIP_DEV_NAME);
    auto T = P->find(WIA_DIP_DEV_TYPE);
    // The device class sits in the upper 16 bits: 0x00020001 gives 2. The shift is unsigned so
    // that a set top bit is not spread.
    const int32_t High = T == P->end() ? 0 : static_cast<int32_t>(static_cast<uint32_t>(T->second.Int) >> 16);
    D->DeviceType = High == StiDeviceTypeDigitalCamera ? 1 : High == StiDeviceTypeStreamingVideo ? 2 : 0;
    D->DriverVersion = Text(*P, WIA_DIP_DRIVER_VERSION);
    D->PortName = Text(*P, WIA_DIP_PORT_NAME);
    D->ServerName = Text(*P, WIA_DIP_SERVER_NAME);
    D->VendorDescription = Text(*P, WIA_DIP_VEND_DESC);
    FDevices.push_back(std::move(D));
  }
}

TIEWiaDeviceInfo* TIEWia::GetDeviceInfo(Integer Index) {
  if (FDevices.empty()) FillDeviceList();
  return Index >= 0 && Index < static_cast<Integer>(FDevices.size()) ? FDevices[static_cast<size_t>(Index)].get()
                                                                      : nullptr;
}

Integer TIEWia::GetDeviceCount() {
  EnsureConnected();
  if (FDevices.empty()) FillDeviceList();
  return static_cast<Integer>(FDevices.size());
}

void TIEWia::EnsureConnected() {
  if (!FDevice) ConnectToDevice(0);
}

void TIEWia::FillItemTree(TIEWiaItem* Item) {
  Item->Kind = IEWiaItemKind(Item->ItemInterface->GetItemType());
  for (std::shared_ptr<GtWiaItem>& Child : Item->ItemInterface->EnumChildItems()) {
    if (!Child) continue;
    auto Sub = std::make_unique<TIEWiaItem>();
    Sub->ItemInterface = std::move(Child);
    Sub->Kind = IEWiaItemKind(Sub->ItemInterface->GetItemType());
    // Taken before Sub is moved into the list; the item stays at the same address. Children are
    // appended, so a rebuild has to clear SubItems first, as RefreshItems does.
    TIEWiaItem* S = Sub.get();
    Item->SubItems.push_back(std::move(Sub));
    if (S->Has(iewiaFolder)) FillItemTree(S);
  }
}

bool TIEWia::ConnectToDevice(Integer Index) {
  if (!FDeviceManager) return false;
  // The old device goes first, so a failed connection leaves none, while DeviceIndex already names
  // the new one.
  FDevice.reset();
  DeviceIndex = Index;
  TIEWiaDeviceInfo* Info = GetDeviceInfo(Index);
  if (!Info) return false;
  auto Root = std::make_unique<TIEWiaItem>();
  if (FDeviceManager->CreateDevice(Info->DeviceID, Root->ItemInterface) != S_OK || !Root->ItemInterface) return false;
  // Overwritten at each connection: cameras (type 1) start with snapshots off, other devices with
  // them on.
  SnapshotFirst = Info->DeviceType != 1;
  FillItemTree(Root.get());
  FDevice = std::move(Root);
  return true;
}

HWND TIEWia::OwnerWindow() const {
  for (TComponent* C = Owner; C; C = C->Owner())
    if (auto* W = dynamic_cast<TWinControl*>(C); W && W->HandleAllocated()) return W->Handle();
  return nullptr;
}

bool TIEWia::SelectDevice() {
  if (!FDeviceManager) return false;
  // Dropped before the dialog, so cancelling leaves no device connected; a later EnsureConnected
  // then connects to device 0.
  FDevice.reset();
  WideString Id;
  if (FDeviceManager->SelectDeviceDlgID(OwnerWindow(), 0, WIA_SELECT_DEVICE_NODEFAULT, Id) != S_OK) return false;
  if (FDevices.empty()) FillDeviceList();
  for (size_t I = 0; I < FDevices.size(); ++I)
    if (FDevices[I]->DeviceID == Id) return ConnectToDevice(static_cast<Integer>(I));
  return false;
}

bool TIEWia::ShowAcquireDialog(bool CommonUI) {
  if (!FDeviceManager) return false;
  EnsureConnected();
  if (!FDevice) return false;
  // After the dialog the tree holds only what the user chose, so that IEWiaFirstImage in Transfer
  // finds the chosen picture. A cancelled dialog leaves it empty until RefreshItems.
  FDevice->SubItems.clear();
  std::vector<std::shared_ptr<GtWiaItem>> Chosen;
  if (FDevice->ItemInterface->DeviceDlg(OwnerWindow(), CommonUI ? WIA_DEVICE_DIALOG_USE_COMMON_UI : 0, 0, Chosen) !=
      S_OK)
    return false;
  for (std::shared_ptr<GtWiaItem>& I : Chosen) {
    if (!I) continue;
    auto Sub = std::make_unique<TIEWiaItem>();
    Sub->ItemInterface = std::move(I);
    Sub->Kind = IEWiaItemKind(Sub->ItemInterface->GetItemType());
    TIEWiaItem* S = Sub.get();
    FDevice->SubItems.push_back(std::move(Sub));
    if (S->Has(iewiaFolder)) FillItemTree(S);
  }
  return true;
}

void TIEWia::RefreshItems() {
  if (!FDevice) return;
  FDevice->SubItems.clear();
  FillItemTree(FDevice.get());
}

bool TIEWia::Transfer(TIEWiaItem* Item, bool MultiPage) {
  if (!FDeviceManager) return false;
  EnsureConnected();
  TIEWiaItem* Found = Item ? Item : IEWiaFirstImage(FDevice.get());
  // Without an image item the transfer goes on only if a snapshot can make one.
  if (!Found && (!SnapshotFirst || !FDevice)) return false;
  if (Found) {
    GtWiaValue Tymed;
    Tymed.Int = MultiPage ? TYMED_MULTIPAGE_CALLBACK : TYMED_CALLBACK;
    if (!IEWiaWriteProperty(WIA_IPA_TYMED, Tymed, Found->ItemInterface.get()) && MultiPage) {
      Tymed.Int = TYMED_CALLBACK;
      IEWiaWriteProperty(WIA_IPA_TYMED, Tymed, Found->ItemInterface.get());
    }
  }
  // The shared pointer keeps the item alive when RefreshItems below destroys the tree; Found is
  // not to be used after that.
  std::shared_ptr<GtWiaItem> Target = Found ? Found->ItemInterface : nullptr;
  const bool Camera = GetDeviceInfo(DeviceIndex) && GetDeviceInfo(DeviceIndex)->DeviceType == 1;
  if (SnapshotFirst && FDevice) {
    LastEvent = 0;
    std::shared_ptr<GtWiaItem> Taken;
    FDevice->ItemInterface->DeviceCommand(0, WIA_CMD_TAKE_PICTURE, Taken);
    if (Camera) {
      // Waits for the event of the new picture, at most 50 rounds: with a pause of 100 ms that is
      // about five seconds plus the commands.
      for (int I = 0; I < 50; ++I) {
        std::shared_ptr<GtWiaItem> None;
        FDevice->ItemInterface->DeviceCommand(0, WIA_CMD_SYNCHRONIZE, None);
        if (LastEvent != 0) break;
        Sleep(static_cast<Cardinal>(std::max(0, SynchronizePause)));
      }
      RefreshItems();
      if (TIEWiaItem* Last = IEWiaLastImage(FDevice.get())) Target = Last->ItemInterface;
    }
    if (Taken) Target = Taken;
  }
  // Done after the snapshot because Target may be a different item by now. The format travels as
  // GUID text, which IEWiaWriteProperty turns into an identifier; 0 leaves the device's own
  // setting.
  if (Target && RequestedFormat != 0) {
    GtWiaValue F;
    F.Type = VT_BSTR;
    F.Text = GuidText(RequestedFormat == 1 ? WiaImgFmt_MEMORYBMP : WiaImgFmt_JPEG);
    IEWiaWriteProperty(WIA_IPA_FORMAT, F, Target.get());
  }
  if (!Target || !Target->HasDataTransfer()) return false;
  TDataCallBack Callback;
  int Decoded = 0;
  Callback.OnComplete = [&](const WIA_DATA_CALLBACK_HEADER& H, const uint8_t* Buffer, int64_t Size) {
    // DecodeTransfer returns true even when decoding failed, so FLastDecoded is what counts;
    // returning true lets the remaining pages come.
    if (DecodeTransfer(H, Buffer, Size) && FLastDecoded) ++Decoded;
    return true;
  };
  Callback.OnProgress = ProgressCallback;
  const HRESULT R = Target->idtGetBandedData(Callback);
  if (SnapshotFirst && DeleteSnapshot && Camera) Target->DeleteItem(0);
  // Only a picture that decoded counts as acquired.
  return R == S_OK && Decoded > 0;
}

bool TIEWia::SetItemProperty(uint32_t PropId, const GtWiaValue& Value, TIEWiaItem* Item) {
  EnsureConnected();
  TIEWiaItem* I = Item ? Item : IEWiaFirstImage(FDevice.get());
  return I && IEWiaWriteProperty(PropId, Value, I->ItemInterface.get());
}

bool TIEWia::SetItemPropertyInt(uint32_t PropId, Integer Value, TIEWiaItem* Item) {
  GtWiaValue V;
  V.Int = Value;
  return SetItemProperty(PropId, V, Item);
}

void TIEWia::DoWiaEvent() {
  if (OnWiaEvent) OnWiaEvent(this);
}

bool TIEWia::DecodeTransfer(const WIA_DATA_CALLBACK_HEADER& Header, const uint8_t* Buffer, int64_t Size) {
  FLastDecoded = false;
  TIEMemStream Stream(Buffer, Size);
  TIOParamsVals Params(nullptr);
  std::atomic<bool> Abort{false};
  TIEProgressRec Progress(Abort);
  const GUID& F = Header.guidFormatID;
  const bool Jpeg = F == WiaImgFmt_JPEG;
  if (TargetBitmap && Size > 0) {
    try {
      if (F == WiaImgFmt_MEMORYBMP || F == WiaImgFmt_BMP) {
        const TIEBuiltInCodec Bmp = IEGetBuiltInCodec(ieftBMP);
        // A memory bitmap starts at its info header: the file header the BMP
        // reader expects is put in front of a copy.
        std::vector<uint8_t> File;
        if (F == WiaImgFmt_MEMORYBMP) File = WithFileHeader(Buffer, Size);
        // File must outlive Whole, which reads from it; a BMP that already has its file header is
        // read from Buffer directly.
        TIEMemStream Whole(File.empty() ? Buffer : File.data(), File.empty() ? Size : static_cast<int64_t>(File.size()));
        if (Bmp.Read && (F == WiaImgFmt_BMP || !File.empty())) {
          Bmp.Read(&Whole, TargetBitmap, Params, Progress, false);
          // A reader may stop by setting Abort instead of throwing, so both count as not decoded.
          FLastDecoded = !Abort.load();
        }
      } else if (Jpeg) {
        IEReadJPEG(&Stream, nullptr, TargetBitmap, Params, Progress, false, false, true, true, false, true, -1, false);
        FLastDecoded = !Abort.load();
      }
    } catch (const Exception&) {
      FLastDecoded = false;
    }
  }
  if (!DumpFileName.empty()) {
    // Each picture rewrites the file, so after several pages it holds the last one. The bytes are
    // dumped even when decoding failed.
    TFileStream Dump(DumpFileName, fmCreate);
    if (Size > 0) Dump.WriteBuffer(Buffer, Size);
  }
  const auto CopyRecord = [&](TIOParamsVals& To) {
    // A JPEG passes on its whole record; other formats pass on only size, depth and resolution and
    // leave the target's other fields as they were.
    if (Jpeg) {
      To.Assign(&Params);
      return;
    }
    To.SetDpiX(Params.DPIX);
    To.SetDpiY(Params.DPIY);
    To.BITSPERSAMPLE = Params.BITSPERSAMPLE;
    To.SAMPLESPERPIXEL = Params.SAMPLESPERPIXEL;
    To.WIDTH = Params.WIDTH;
    To.HEIGHT = Params.HEIGHT;
  };
  // The callback runs after a failed decode too; FLastDecoded tells the two cases apart.
  if (ImageCallback) {
    TIOParamsVals* Out = nullptr;
    ImageCallback(TargetBitmap, Out);
    if (Out) CopyRecord(*Out);
  }
  LastDpiX = Params.DPIX;
  LastDpiY = Params.DPIY;
  if (auto* IO = dynamic_cast<TZiduzUvIO*>(Owner)) CopyRecord(IO->Params());
  return true;
}
