// The acquisition client against scripted devices: no backend, a scanner
// whose take-picture gives nothing, a camera with its stored pictures and
// its synchronising, bands joined in order, a cancel on the first band,
// GUID texts written as GUIDs, item kinds and device types, and transfers
// that must not count: an unknown format, a header cut short, data above the
// limit.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "imaging/io/acquire/iewia.h"
#include "imaging/io/ielimits.h"
#include "platform/devices/wia.h"

namespace test_wia {
namespace {

// A 24-bit memory bitmap (info header and bottom-up rows) of W x H whose
// pixel (x, y) is (x * 40, y * 60, 7).
std::vector<uint8_t> MemoryBmp(int W, int H) {
  const int Stride = (W * 3 + 3) & ~3;
  std::vector<uint8_t> B(40 + static_cast<size_t>(Stride * H), 0);
  const auto Put32 = [&](size_t At, int32_t V) { std::memcpy(&B[At], &V, 4); };
  Put32(0, 40);
  Put32(4, W);
  Put32(8, H);
  B[12] = 1;
  B[14] = 24;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      uint8_t* P = &B[40 + static_cast<size_t>((H - 1 - Y) * Stride + X * 3)];
      P[0] = 7, P[1] = static_cast<uint8_t>(Y * 60), P[2] = static_cast<uint8_t>(X * 40);
    }
  return B;
}

struct TFakeItem : GtWiaItem {
  int32_t Type = WiaItemTypeImage | WiaItemTypeFile;
  std::vector<std::shared_ptr<GtWiaItem>> Kids;
  GUID Format = WiaImgFmt_MEMORYBMP;
  std::vector<uint8_t> Data;
  size_t Band = 1 << 20;          // bytes per data message
  int32_t HeaderLength = 28;      // what the header message claims
  bool RefuseMultiPage = false;
  std::vector<GtWiaProperties> Written;
  std::vector<std::string>* Log = nullptr;
  std::function<void(const GUID&, std::shared_ptr<GtWiaItem>&)> Command;
  int Transfers = 0;

  int32_t GetItemType() override { return Type; }
  std::vector<std::shared_ptr<GtWiaItem>> EnumChildItems() override { return Kids; }
  HRESULT DeviceDlg(HWND, int32_t, int32_t, std::vector<std::shared_ptr<GtWiaItem>>& Chosen) override {
    Chosen = Kids;
    return S_OK;
  }
  HRESULT DeviceCommand(int32_t, const GUID& C, std::shared_ptr<GtWiaItem>& NewItem) override {
    if (Log) Log->push_back(C == WIA_CMD_TAKE_PICTURE ? "take" : C == WIA_CMD_SYNCHRONIZE ? "sync" : "other");
    if (Command) Command(C, NewItem);
    return S_OK;
  }
  HRESULT DeleteItem(int32_t) override { return S_OK; }
  HRESULT WriteMultiple(const GtWiaProperties& V) override {
    auto T = V.find(WIA_IPA_TYMED);
    if (RefuseMultiPage && T != V.end() && T->second.Int == TYMED_MULTIPAGE_CALLBACK) return E_FAIL;
    Written.push_back(V);
    return S_OK;
  }
  HRESULT idtGetBandedData(GtWiaDataCallback& C) override {
    ++Transfers;
    WIA_DATA_CALLBACK_HEADER H;
    H.lSize = 28;
    H.guidFormatID = Format;
    uint8_t Raw[28];
    std::memcpy(Raw, &H, 28);
    if (C.BandedDataCallback(IT_MSG_DATA_HEADER, 0, 0, 0, HeaderLength, Raw) != S_OK) return S_FALSE;
    size_t Off = 0;
    HRESULT R = S_OK;
    while (Off < Data.size() && R == S_OK) {
      const size_t N = std::min(Band, Data.size() - Off);
      R = C.BandedDataCallback(IT_MSG_DATA, 0, static_cast<int32_t>(100 * (Off + N) / Data.size()),
                               static_cast<int32_t>(Off), static_cast<int32_t>(N), Data.data() + Off);
      Off += N;
    }
    C.BandedDataCallback(IT_MSG_TERMINATION, 0, 100, 0, 0, nullptr);
    return R;
  }
};

struct TFakeMgr : GtWiaDevMgr {
  std::vector<std::optional<GtWiaProperties>> Infos;
  std::map<WideString, std::shared_ptr<TFakeItem>> Roots;
  std::vector<std::pair<GUID, GtWiaEventCallback>> Events;

  std::vector<std::optional<GtWiaProperties>> EnumDeviceInfo(int32_t) override { return Infos; }
  HRESULT CreateDevice(const WideString& Id, std::shared_ptr<GtWiaItem>& Root) override {
    auto It = Roots.find(Id);
    if (It == Roots.end()) return E_FAIL;
    Root = It->second;
    return S_OK;
  }
  HRESULT SelectDeviceDlgID(HWND, int32_t, int32_t, WideString& Id) override {
    if (Roots.empty()) return S_FALSE;
    Id = Roots.begin()->first;
    return S_OK;
  }
  std::shared_ptr<void> RegisterEventCallbackInterface(const GUID& E, GtWiaEventCallback C) override {
    Events.emplace_back(E, std::move(C));
    return std::make_shared<int>(0);
  }
  void Fire(const GUID& E) {
    for (auto& [G, C] : Events)
      if (G == E) C(E);
  }
  void Add(const WideString& Id, const WideString& Name, int32_t StiType, std::shared_ptr<TFakeItem> Root) {
    GtWiaProperties P;
    P[WIA_DIP_DEV_ID].Text = Id;
    P[WIA_DIP_DEV_ID].Type = VT_BSTR;
    P[WIA_DIP_DEV_NAME].Text = Name;
    P[WIA_DIP_DEV_NAME].Type = VT_BSTR;
    P[WIA_DIP_DEV_TYPE].Int = StiType << 16;
    Infos.push_back(P);
    Root->Type = WiaItemTypeRoot | WiaItemTypeFolder;
    Roots[Id] = std::move(Root);
  }
};

class Wia : public ::testing::Test {
 protected:
  void SetUp() override {
    Mgr = std::make_shared<TFakeMgr>();
    GtSetWiaBackend([M = Mgr] { return M; });
    Saved = IEReadLimits.Acquire;
  }
  void TearDown() override {
    GtSetWiaBackend(nullptr);
    IEReadLimits.Acquire = Saved;
  }
  static std::shared_ptr<TFakeItem> Picture(int W, int H) {
    auto I = std::make_shared<TFakeItem>();
    I->Data = MemoryBmp(W, H);
    return I;
  }
  static void ExpectPattern(TIEBitmap& B, int W, int H) {
    ASSERT_EQ(B.Width(), W);
    ASSERT_EQ(B.Height(), H);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const auto* P = static_cast<const uint8_t*>(B.GetScanline(Y)) + X * 3;
        EXPECT_EQ(P[0], 7);
        EXPECT_EQ(P[1], Y * 60);
        EXPECT_EQ(P[2], X * 40);
      }
  }
  std::shared_ptr<TFakeMgr> Mgr;
  TIEReadLimit Saved{};
  TIEBitmap Target;
  std::vector<std::string> Log;
};

TEST(WiaNoBackend, EverythingAnswersNothing) {
  GtSetWiaBackend([] { return std::shared_ptr<GtWiaDevMgr>(); });
  TIEWia W(nullptr);
  EXPECT_FALSE(W.Available());
  EXPECT_EQ(W.GetDeviceCount(), 0);
  EXPECT_FALSE(W.Transfer(nullptr, false));
  EXPECT_FALSE(W.SelectDevice());
  EXPECT_FALSE(W.ShowAcquireDialog(true));
  EXPECT_EQ(W.GetDeviceInfo(0), nullptr);
  GtSetWiaBackend(nullptr);
}

TEST(WiaKinds, FlagsBecomeMembersAndDeviceTypesComeFromTheHighWord) {
  EXPECT_EQ(IEWiaItemKind(WiaItemTypeImage), (1u << iewiaImage) | (1u << iewiaAny));
  EXPECT_EQ(IEWiaItemKind(WiaItemTypeFolder), (1u << iewiaFolder) | (1u << iewiaAny));
  EXPECT_EQ(IEWiaItemKind(0x20000), (1u << 18) | (1u << iewiaAny));
  EXPECT_EQ(IEWiaItemKind(WiaItemTypeRemoved), (1u << iewiaRemoved) | (1u << iewiaAny));
  EXPECT_EQ(IEWiaItemKind(0x40000000), 0u) << "outside the mask and the list";
  auto Mgr = std::make_shared<TFakeMgr>();
  const std::pair<int32_t, int> Types[] = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {0, 0}};
  int N = 0;
  for (auto [Sti, Want] : Types) Mgr->Add(u"d" + std::u16string(1, char16_t(u'0' + N++)), u"x", Sti, std::make_shared<TFakeItem>());
  Mgr->Infos.insert(Mgr->Infos.begin() + 1, std::nullopt);  // properties that could not be read
  GtSetWiaBackend([Mgr] { return Mgr; });
  TIEWia W(nullptr);
  ASSERT_EQ(W.GetDeviceCount(), 5);
  for (int I = 0; I < 5; ++I) EXPECT_EQ(W.GetDeviceInfo(I)->DeviceType, Types[I].second) << I;
  GtSetWiaBackend(nullptr);
}

TEST_F(Wia, ScannerTakesAPictureFirstAndWithoutANewItemTransfersItsFirstImage) {
  auto Root = std::make_shared<TFakeItem>();
  Root->Log = &Log;
  auto Folder = std::make_shared<TFakeItem>();
  Folder->Type = WiaItemTypeFolder;
  auto Pic = Picture(5, 3);
  Pic->Band = 7;  // many bands, joined in order
  Pic->RefuseMultiPage = true;
  auto Other = std::make_shared<TFakeItem>();
  Other->Type = WiaItemTypeFile;  // neither picture nor folder: skipped
  Folder->Kids = {Other, Pic};
  Root->Kids = {Folder};
  Mgr->Add(u"scan", u"Scanner", StiDeviceTypeScanner, Root);
  TIEWia W(nullptr);
  W.TargetBitmap = &Target;
  ASSERT_TRUE(W.ConnectToDevice(0));
  EXPECT_TRUE(W.SnapshotFirst);
  ASSERT_TRUE(W.Transfer(nullptr, true));
  EXPECT_EQ(Log, std::vector<std::string>{"take"});
  ExpectPattern(Target, 5, 3);
  // Multi-page refused: the single-page medium instead.
  ASSERT_EQ(Pic->Written.size(), 1u);
  EXPECT_EQ(Pic->Written[0].at(WIA_IPA_TYMED).Int, TYMED_CALLBACK);
}

TEST_F(Wia, CameraTransfersItsFirstStoredPictureOrSynchronisesAfterTakingOne) {
  auto Root = std::make_shared<TFakeItem>();
  Root->Log = &Log;
  Root->Kids = {Picture(2, 2), Picture(4, 1)};
  int Syncs = 0;
  Root->Command = [&](const GUID& C, std::shared_ptr<GtWiaItem>&) {
    if (C == WIA_CMD_TAKE_PICTURE) Root->Kids.push_back(Picture(3, 2));
    if (C == WIA_CMD_SYNCHRONIZE && ++Syncs == 3) Mgr->Fire(WIA_EVENT_ITEM_CREATED);
  };
  Mgr->Add(u"cam", u"Camera", StiDeviceTypeDigitalCamera, Root);
  TIEWia W(nullptr);
  W.TargetBitmap = &Target;
  W.SynchronizePause = 1;
  int Events = 0;
  W.OnWiaEvent = [&](TObject*) { ++Events; };
  ASSERT_TRUE(W.ConnectToDevice(0));
  EXPECT_FALSE(W.SnapshotFirst);
  ASSERT_TRUE(W.Transfer(nullptr, false));
  ExpectPattern(Target, 2, 2);
  EXPECT_TRUE(Log.empty());
  W.SnapshotFirst = true;
  ASSERT_TRUE(W.Transfer(nullptr, false));
  EXPECT_EQ(Log, (std::vector<std::string>{"take", "sync", "sync", "sync"}));
  EXPECT_EQ(W.LastEvent, 2);
  EXPECT_EQ(Events, 1);
  ExpectPattern(Target, 3, 2);  // the last picture of the refreshed tree
}

TEST_F(Wia, CameraWithoutEventsSynchronisesFiftyTimes) {
  auto Root = std::make_shared<TFakeItem>();
  Root->Log = &Log;
  Root->Kids = {Picture(2, 2)};
  Mgr->Add(u"cam", u"Camera", StiDeviceTypeDigitalCamera, Root);
  TIEWia W(nullptr);
  W.TargetBitmap = &Target;
  W.SynchronizePause = 0;
  ASSERT_TRUE(W.ConnectToDevice(0));
  W.SnapshotFirst = true;
  ASSERT_TRUE(W.Transfer(nullptr, false));
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "sync"), 50);
}

TEST_F(Wia, ACancelOnTheFirstBandStopsAndStillDecodesWhatCame) {
  auto Root = std::make_shared<TFakeItem>();
  auto Pic = Picture(4, 4);
  Pic->Band = 16;
  Root->Kids = {Pic};
  Mgr->Add(u"scan", u"Scanner", StiDeviceTypeScanner, Root);
  TIEWia W(nullptr);
  W.TargetBitmap = &Target;
  int Calls = 0, Decoded = 0;
  W.ProgressCallback = [&](Integer) { return ++Calls != 2; };  // the header passes, the first band cancels
  W.ImageCallback = [&](TIEBitmap*, TIOParamsVals*&) { ++Decoded; };
  EXPECT_FALSE(W.Transfer(nullptr, false));
  EXPECT_EQ(Decoded, 1) << "the decoder sees the bytes received before the cancel";
}

TEST_F(Wia, TransfersThatMustNotCount) {
  auto Root = std::make_shared<TFakeItem>();
  auto Pic = Picture(4, 4);
  Root->Kids = {Pic};
  Mgr->Add(u"scan", u"Scanner", StiDeviceTypeScanner, Root);
  TIEWia W(nullptr);
  W.TargetBitmap = &Target;
  int Decoded = 0;
  W.ImageCallback = [&](TIEBitmap*, TIOParamsVals*&) { ++Decoded; };
  // A format nothing decodes.
  Pic->Format = GUID{1, 2, 3, {4}};
  EXPECT_FALSE(W.Transfer(nullptr, false));
  EXPECT_EQ(Decoded, 1);
  // A header message shorter than the header.
  Pic->Format = WiaImgFmt_MEMORYBMP;
  Pic->HeaderLength = 27;
  EXPECT_FALSE(W.Transfer(nullptr, false));
  EXPECT_EQ(Decoded, 1);
  // Data beyond the acquisition limit: refused before it is copied.
  Pic->HeaderLength = 28;
  Pic->Band = 20;
  IEReadLimits.Acquire.MaxBytes = 50;
  EXPECT_FALSE(W.Transfer(nullptr, false));
  EXPECT_EQ(Decoded, 1);
  // Bytes that are no picture.
  IEReadLimits.Acquire = Saved;
  Pic->Data.assign(100, 0xEE);
  EXPECT_FALSE(W.Transfer(nullptr, false));
  // And a good one still works afterwards.
  Pic->Data = MemoryBmp(4, 4);
  EXPECT_TRUE(W.Transfer(nullptr, false));
  ExpectPattern(Target, 4, 4);
}

TEST(WiaProperties, GuidTextsAreWrittenAsGuidsAndOtherTextsAsText) {
  TFakeItem Item;
  const WideString Guid = u"{b96b3caa-0728-11d3-9d7b-0000f81ef32e}";
  const std::pair<WideString, uint16_t> Cases[] = {
      {Guid, VT_CLSID},
      {Guid.substr(0, 37), VT_BSTR},                          // one character short
      {u"{b96b3caa+0728-11d3-9d7b-0000f81ef32e}", VT_BSTR},    // no dash at 10
      {u"{b96b3caa-0728-11d3-9d7b-0000f81ef32e)", VT_BSTR},    // no brace at 38
      {Guid + u"x", VT_CLSID},                                 // longer texts count by their first 38
  };
  for (const auto& [Text, Type] : Cases) {
    GtWiaValue V;
    V.Type = VT_BSTR;
    V.Text = Text;
    Item.Written.clear();
    ASSERT_TRUE(IEWiaWriteProperty(WIA_IPA_FORMAT, V, &Item));
    const GtWiaValue& W = Item.Written.at(0).at(WIA_IPA_FORMAT);
    EXPECT_EQ(W.Type, Type) << std::string(Text.begin(), Text.end());
    if (Type == VT_CLSID) {
      EXPECT_TRUE(W.Guid == WiaImgFmt_MEMORYBMP);
    }
  }
  EXPECT_FALSE(IEWiaWriteProperty(WIA_IPA_FORMAT, GtWiaValue(), nullptr));
}

}  // namespace
}  // namespace test_wia
