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
#include "imaging/io/ioparams.h"
#include "platform/devices/wia.h"
#include "platform/devices/wiabridge.h"
#include "twain_test_util.h"

namespace test_wia {
namespace {

// A memory bitmap of 1 or 8 bits a pixel with its colour table (0x00RRGGBB
// entries), bottom-up rows, pixel (x, y) the entry Index(x, y).
std::vector<uint8_t> PalettedBmp(int W, int H, int Bits, const std::vector<uint32_t>& Table,
                                 const std::function<int(int, int)>& Index) {
  // Rows are padded to whole 4-byte groups: 11 pixels of 1 bit give (11 + 31) / 32 = 1 group, so 4
  // bytes, and 7 pixels of 8 bits give 87 / 32 = 2 groups, so 8 bytes.
  const int Stride = ((W * Bits + 31) / 32) * 4;
  // The pixels start behind the 40-byte header and the table, so 256 entries put them at 40 + 1024
  // = 1064.
  const size_t Bits0 = 40 + Table.size() * 4;
  std::vector<uint8_t> B(Bits0 + static_cast<size_t>(Stride * H), 0);
  // Copies the value in the machine's own byte order, so the result is a valid bitmap header on a
  // little-endian machine.
  const auto Put32 = [&](size_t At, uint32_t V) { std::memcpy(&B[At], &V, 4); };
  Put32(0, 40);
  Put32(4, uint32_t(W));
  Put32(8, uint32_t(H));
  B[12] = 1;
  // The plane and bit counts are 16-bit fields. Setting the low byte is enough because the vector
  // starts out zeroed.
  B[14] = uint8_t(Bits);
  // The number of colours used. The reader needs it to find the pixels when the table is shorter
  // than the depth allows.
  Put32(32, uint32_t(Table.size()));
  for (size_t I = 0; I < Table.size(); ++I) Put32(40 + I * 4, Table[I]);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      // Picture row 0 goes last in the buffer: with H = 4, Y = 0 lands in stored row 3.
      uint8_t* Row = &B[Bits0 + static_cast<size_t>((H - 1 - Y) * Stride)];
      const int V = Index(X, Y);
      // An index above 255 wraps here, so an expectation built from the same formula has to wrap
      // as well.
      if (Bits == 8) Row[X] = uint8_t(V);
      else if (V) Row[X / 8] |= uint8_t(0x80 >> (X % 8));
    }
  return B;
}

// A 24-bit memory bitmap (info header and bottom-up rows) of W x H whose
// pixel (x, y) is (x * 40, y * 60, 7).
std::vector<uint8_t> MemoryBmp(int W, int H) {
  // Rounds the row up to a multiple of 4: five pixels take 15 bytes, and (15 + 3) & ~3 gives 16.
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
      // Stored as blue, green, red. Up to 7 columns and 5 rows the products stay within a byte (6
      // * 40 and 4 * 60 are both 240); a larger picture would wrap and no longer match
      // ExpectPattern.
      P[0] = 7, P[1] = static_cast<uint8_t>(Y * 60), P[2] = static_cast<uint8_t>(X * 40);
    }
  return B;
}

// A scripted item that serves as root, folder or picture, depending on Type and Kids. A test sets
// the fields that steer the answers before it starts the client, then reads what the calls left in
// Written, Log, Transfers and BandsSent.
struct TFakeItem : GtWiaItem {
  int32_t Type = WiaItemTypeImage | WiaItemTypeFile;
  std::vector<std::shared_ptr<GtWiaItem>> Kids;
  GUID Format = WiaImgFmt_MEMORYBMP;
  std::vector<uint8_t> Data;
  // The default is larger than the pictures built here, so each goes in one message unless a test
  // lowers it. It must not be 0, since the sending loop would then never advance.
  size_t Band = 1 << 20;          // bytes per data message
  // Changes just the length passed along; the buffer behind it keeps its 28 bytes.
  int32_t HeaderLength = 28;      // what the header message claims
  bool RefuseMultiPage = false;
  // Holds accepted writes in order. A refused write leaves no entry.
  std::vector<GtWiaProperties> Written;
  // Not owned: the vector belongs to the test and must outlive the commands. Null means that
  // nothing is logged.
  std::vector<std::string>* Log = nullptr;
  // Runs inside DeviceCommand after the log entry. It may add to the tree, fire events or hand
  // back a new item; when it is unset, the command succeeds without a new item.
  std::function<void(const GUID&, std::shared_ptr<GtWiaItem>&)> Command;
  // Adds up over the item's life, unlike BandsSent, which starts again with each transfer that
  // gets past its header.
  int Transfers = 0;
  HRESULT DialogAnswer = S_OK;    // what the device's dialog answers
  int32_t OffsetShift = 0;        // added to every band's offset
  HRESULT TransferAnswer = S_OK;  // what a transfer that ran through ends with
  int BandsSent = 0;              // data messages of the last transfer

  int32_t GetItemType() override { return Type; }
  std::vector<std::shared_ptr<GtWiaItem>> EnumChildItems() override { return Kids; }
  // The children stand for the user's choice. With an answer other than S_OK, Chosen is left as it
  // was.
  HRESULT DeviceDlg(HWND, int32_t, int32_t, std::vector<std::shared_ptr<GtWiaItem>>& Chosen) override {
    if (DialogAnswer == S_OK) Chosen = Kids;
    return DialogAnswer;
  }
  HRESULT DeviceCommand(int32_t, const GUID& C, std::shared_ptr<GtWiaItem>& NewItem) override {
    if (Log) Log->push_back(C == WIA_CMD_TAKE_PICTURE ? "take" : C == WIA_CMD_SYNCHRONIZE ? "sync" : "other");
    if (Command) Command(C, NewItem);
    return S_OK;
  }
  HRESULT DeleteItem(int32_t) override { return S_OK; }
  // Refusing just the multi-page medium makes the client's second attempt visible: the refusal
  // comes before the write is recorded, so the first entry in Written is the medium that was
  // accepted.
  HRESULT WriteMultiple(const GtWiaProperties& V) override {
    auto T = V.find(WIA_IPA_TYMED);
    if (RefuseMultiPage && T != V.end() && T->second.Int == TYMED_MULTIPAGE_CALLBACK) return E_FAIL;
    Written.push_back(V);
    return S_OK;
  }
  // Plays one transfer to the callback: a header message, the data in bands of at most Band bytes,
  // then a termination message. An answer other than S_OK from the callback stops the data.
  HRESULT idtGetBandedData(GtWiaDataCallback& C) override {
    ++Transfers;
    WIA_DATA_CALLBACK_HEADER H;
    H.lSize = 28;
    H.guidFormatID = Format;
    uint8_t Raw[28];
    std::memcpy(Raw, &H, 28);
    // A refused header ends the transfer at once, with neither data nor a termination message.
    if (C.BandedDataCallback(IT_MSG_DATA_HEADER, 0, 0, 0, HeaderLength, Raw) != S_OK) return S_FALSE;
    size_t Off = 0;
    HRESULT R = S_OK;
    BandsSent = 0;
    while (Off < Data.size() && R == S_OK) {
      const size_t N = std::min(Band, Data.size() - Off);
      // Counted before the callback answers, so a refused band is included: a refusal of the very
      // first band leaves 1.
      ++BandsSent;
      // The percentage covers the band being sent: the first 16 of 88 bytes report 1600 / 88 = 18,
      // and the last band reports 100.
      R = C.BandedDataCallback(IT_MSG_DATA, 0, static_cast<int32_t>(100 * (Off + N) / Data.size()),
                               static_cast<int32_t>(Off) + OffsetShift, static_cast<int32_t>(N), Data.data() + Off);
      Off += N;
    }
    // The scripted failure applies once the callback has taken all the bands, and it skips the
    // termination message. If the callback stopped the transfer, its own answer is returned
    // instead.
    if (R == S_OK && TransferAnswer != S_OK) return TransferAnswer;
    C.BandedDataCallback(IT_MSG_TERMINATION, 0, 100, 0, 0, nullptr);
    return R;
  }
};

// A scripted device manager. Infos is what enumeration shows and Roots is what can be opened by
// id. Add fills both; a test that replaces its devices must clear both, or the old entries stay
// listed.
struct TFakeMgr : GtWiaDevMgr {
  // An empty entry stands for a device whose properties could not be read.
  std::vector<std::optional<GtWiaProperties>> Infos;
  std::map<WideString, std::shared_ptr<TFakeItem>> Roots;
  std::vector<std::pair<GUID, GtWiaEventCallback>> Events;
  bool Sane = false;  // stands for the SANE scanners' manager

  bool ServesSaneScanners() const override { return Sane; }
  std::vector<std::optional<GtWiaProperties>> EnumDeviceInfo(int32_t) override { return Infos; }
  // An unknown id fails and leaves Root untouched.
  HRESULT CreateDevice(const WideString& Id, std::shared_ptr<GtWiaItem>& Root) override {
    auto It = Roots.find(Id);
    if (It == Roots.end()) return E_FAIL;
    Root = It->second;
    return S_OK;
  }
  // Stands for a user who picks the device with the lowest id in map order. Without devices it
  // answers S_FALSE, as a cancelled dialog would.
  HRESULT SelectDeviceDlgID(HWND, int32_t, int32_t, WideString& Id) override {
    if (Roots.empty()) return S_FALSE;
    Id = Roots.begin()->first;
    return S_OK;
  }
  // The returned handle is just a non-null token. Dropping it does not take the callback out of
  // Events, so whatever the callback refers to must still exist whenever a test calls Fire.
  std::shared_ptr<void> RegisterEventCallbackInterface(const GUID& E, GtWiaEventCallback C) override {
    Events.emplace_back(E, std::move(C));
    return std::make_shared<int>(0);
  }
  // Calls the callbacks directly, so they have run by the time it returns. A callback must not
  // register another one, since Events could be reallocated while it is being walked.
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
    // The device type sits in the high word: type 1 is stored as 0x10000.
    P[WIA_DIP_DEV_TYPE].Int = StiType << 16;
    Infos.push_back(P);
    // Overrides whatever Type the test gave the item, and has to come before Root is moved from.
    Root->Type = WiaItemTypeRoot | WiaItemTypeFolder;
    Roots[Id] = std::move(Root);
  }
};

class Wia : public ::testing::Test {
 protected:
  void SetUp() override {
    Mgr = std::make_shared<TFakeMgr>();
    // The provider keeps its own shared pointer to the manager and so does not depend on the
    // fixture object.
    GtSetWiaBackend([M = Mgr] { return M; });
    // The limits are global. TearDown puts them back even when a failed ASSERT leaves a test
    // early.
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
  // Compares against MemoryBmp's pattern from the top row down, which also proves that the
  // bottom-up rows were turned. A size mismatch leaves just this helper, and the calling test goes
  // on.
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
  // A provider is set but hands out a null manager, so each call below has to cope without one.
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
  // The flag 0x20000 is bit 17 but belongs to member 18: a member's number is not simply the
  // position of its flag's bit.
  EXPECT_EQ(IEWiaItemKind(0x20000), (1u << 18) | (1u << iewiaAny));
  EXPECT_EQ(IEWiaItemKind(WiaItemTypeRemoved), (1u << iewiaRemoved) | (1u << iewiaAny));
  EXPECT_EQ(IEWiaItemKind(0x40000000), 0u) << "outside the mask and the list";
  auto Mgr = std::make_shared<TFakeMgr>();
  // Pairs of stored device type and expected DeviceType. The types 4 and 0 fall back to 0, the
  // same answer as for type 1.
  const std::pair<int32_t, int> Types[] = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {0, 0}};
  int N = 0;
  // The ids d0 to d4 must differ, because equal ids would share one entry in Roots.
  for (auto [Sti, Want] : Types) Mgr->Add(u"d" + std::u16string(1, char16_t(u'0' + N++)), u"x", Sti, std::make_shared<TFakeItem>());
  // Placed second, so a client that counted it would report 6 devices and shift the indexes after
  // the first.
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
  // The 88 bytes of this picture (40 of header, 3 rows of 16) come in 13 bands, which cut through
  // the header as well as the rows.
  Pic->Band = 7;  // many bands, joined in order
  Pic->RefuseMultiPage = true;
  auto Other = std::make_shared<TFakeItem>();
  Other->Type = WiaItemTypeFile;  // neither picture nor folder: skipped
  // The unsuitable item comes first, so the search has to pass over it instead of taking the
  // folder's first child.
  Folder->Kids = {Other, Pic};
  Root->Kids = {Folder};
  Mgr->Add(u"scan", u"Scanner", StiDeviceTypeScanner, Root);
  TIEWia W(nullptr);
  W.TargetBitmap = &Target;
  ASSERT_TRUE(W.ConnectToDevice(0));
  EXPECT_TRUE(W.SnapshotFirst);
  ASSERT_TRUE(W.Transfer(nullptr, true));
  // The picture was asked for before the transfer. Root has no Command, so no new item came back
  // and the client had to search the tree.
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
  // Captures Root by reference. A copy stored in the item's own Command would make the item own
  // itself and never be freed.
  Root->Command = [&](const GUID& C, std::shared_ptr<GtWiaItem>&) {
    // The new picture goes into the tree but NewItem stays empty, so the client can find it just
    // by synchronising and reading the children again.
    if (C == WIA_CMD_TAKE_PICTURE) Root->Kids.push_back(Picture(3, 2));
    // The event fires from within the third synchronise command, so the client must notice it
    // before sending a fourth.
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
  // With stored pictures and SnapshotFirst off, no command is sent to the camera.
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
  // No pause between the attempts, so that the full fifty rounds run quickly.
  W.SynchronizePause = 0;
  ASSERT_TRUE(W.ConnectToDevice(0));
  W.SnapshotFirst = true;
  ASSERT_TRUE(W.Transfer(nullptr, false));
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "sync"), 50);
}

TEST_F(Wia, ACancelOnTheFirstBandStopsAndStillDecodesWhatCame) {
  auto Root = std::make_shared<TFakeItem>();
  auto Pic = Picture(4, 4);
  // The first band is shorter than the 40-byte header, so no picture can come of it; Decoded
  // counts the callback's call, not a finished image.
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

// One item is spoiled in a different way at each step, and each step first undoes the one before.
// Decoded tells apart transfers that reached the decoding stage from those refused earlier.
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
  // The callback is called even though nothing could be decoded; the next two steps must not raise
  // the count.
  EXPECT_EQ(Decoded, 1);
  // A header message shorter than the header.
  Pic->Format = WiaImgFmt_MEMORYBMP;
  Pic->HeaderLength = 27;
  EXPECT_FALSE(W.Transfer(nullptr, false));
  EXPECT_EQ(Decoded, 1);
  // Data beyond the acquisition limit: refused before it is copied.
  Pic->HeaderLength = 28;
  Pic->Band = 20;
  // The bands end at 20, 40 and 60 bytes, so the third is the one that passes the limit of 50.
  IEReadLimits.Acquire.MaxBytes = 50;
  EXPECT_FALSE(W.Transfer(nullptr, false));
  EXPECT_EQ(Decoded, 1);
  // Bytes that are no picture.
  IEReadLimits.Acquire = Saved;
  Pic->Data.assign(100, 0xEE);
  EXPECT_FALSE(W.Transfer(nullptr, false));
  // And a good one still works afterwards.
  Pic->Data = MemoryBmp(4, 4);
  // The same client is used throughout, so nothing from the failed transfers may linger in it.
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
    // Cleared so that entry 0 below belongs to the current case.
    Item.Written.clear();
    ASSERT_TRUE(IEWiaWriteProperty(WIA_IPA_FORMAT, V, &Item));
    const GtWiaValue& W = Item.Written.at(0).at(WIA_IPA_FORMAT);
    EXPECT_EQ(W.Type, Type) << std::string(Text.begin(), Text.end());
    // The two matching texts spell the identifier of the memory bitmap format, which shows that
    // the digits are parsed and not merely the type changed.
    if (Type == VT_CLSID) {
      EXPECT_TRUE(W.Guid == WiaImgFmt_MEMORYBMP);
    }
  }
  EXPECT_FALSE(IEWiaWriteProperty(WIA_IPA_FORMAT, GtWiaValue(), nullptr));
}

// The same item as Wia::Picture makes, as a free function because the bridge's fixture does not
// derive from Wia.
std::shared_ptr<TFakeItem> PictureItem(int W, int H) {
  auto I = std::make_shared<TFakeItem>();
  I->Data = MemoryBmp(W, H);
  return I;
}

// The devices beside the SANE scanners as TWAIN sources named "WIA-" + the
// device's name, reached through the bridge source. The SANE scanners are
// stood in for by a scripted source, so that SANE itself is never opened.
class WiaBridge : public twain_test::TwainTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the backend and provider set here
    // lie within its lifetime.
    TwainTest::SetUp();
    Mgr = std::make_shared<TFakeMgr>();
    GtSetWiaBackend([M = Mgr] { return M; });
    auto Scanner = std::make_shared<GtTwainScriptedSource>("Scanner A");
    GtTwainSetSystemSourceProvider([Scanner] { return GtTwainSourceList{Scanner}; });
    GtTwainUseSystemSources();
  }
  void TearDown() override {
    GtSetWiaBackend(nullptr);
    GtTwainSetSystemSourceProvider(nullptr);
    TwainTest::TearDown();
  }
  // Uses new parameters on each call, so a test can change the backend between calls and see the
  // new list.
  static std::vector<std::string> Names() {
    TIETWainParams S(nullptr);
    S.FillSourceList();
    std::vector<std::string> Out;
    for (size_t I = 0; I < S.SourceList.size(); ++I) {
      AnsiString N;
      S.GetSourceName(Integer(I), N);
      Out.push_back(N);
    }
    return Out;
  }
  // A device "Device" whose root holds Kids.
  std::shared_ptr<TFakeItem> AddDevice(std::vector<std::shared_ptr<GtWiaItem>> Kids,
                                       int32_t Sti = StiDeviceTypeDigitalCamera) {
    auto Root = std::make_shared<TFakeItem>();
    Root->Kids = std::move(Kids);
    // The id is fixed, so a test that adds a device more than once clears Infos and Roots in
    // between.
    Mgr->Add(u"dev", u"Device", Sti, Root);
    return Root;
  }
  // A scan from "WIA-Device"; Mode 0 native, 1 memory asked for, 2 file.
  static bool Scan(TIEBitmap& B, int Mode, AnsiString* Text = nullptr, bool Dialog = false,
                   const TIETWainPageCallback& Pages = nullptr) {
    TIETWainParams S(nullptr);
    EXPECT_TRUE(S.SelectSourceByName("WIA-Device"));
    S.ShowSourceDialog = Dialog;
    S.MemoryTransfer = Mode == 1;
    S.TransferThroughFile = Mode == 2;
    // Several pages are asked for exactly when a page callback is given; otherwise the picture
    // goes into B.
    const bool Got = IETW_Acquire(&B, bool(Pages), &S, nullptr, Pages, nullptr, nullptr, &S.Shared, nullptr, false);
    if (Text) *Text = S.LastReturnText;
    return Got;
  }
  std::shared_ptr<TFakeMgr> Mgr;
};

TEST_F(WiaBridge, DevicesBesideTheSaneScannersAreListedOnceAsWiaSources) {
  Mgr->Add(u"a", u"Flatbed", StiDeviceTypeScanner, std::make_shared<TFakeItem>());
  Mgr->Add(u"b", u"Camera", StiDeviceTypeDigitalCamera, std::make_shared<TFakeItem>());
  Mgr->Add(u"c", u"", StiDeviceTypeScanner, std::make_shared<TFakeItem>());  // nameless: not listed
  Mgr->Infos.push_back(std::nullopt);                                        // unreadable: not listed
  EXPECT_EQ(Names(), (std::vector<std::string>{"Scanner A", "WIA-Flatbed", "WIA-Camera"}));
  // The backend's devices are the SANE scanners, which are listed already.
  Mgr->Sane = true;
  // Infos still holds the same devices; the manager's answer alone takes them off the list.
  EXPECT_EQ(Names(), std::vector<std::string>{"Scanner A"});
  GtSetWiaBackend([] { return std::shared_ptr<GtWiaDevMgr>(); });
  EXPECT_EQ(Names(), std::vector<std::string>{"Scanner A"});
}

TEST_F(WiaBridge, PicturesArriveAsTheDeviceSentThemByEveryTransfer) {
  std::vector<uint32_t> Grey, Tinted;
  for (uint32_t I = 0; I < 256; ++I) Grey.push_back(I * 0x010101u), Tinted.push_back(I << 16 | (255 - I) << 8 | 17);
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    // The expected values below list blue first, then green and red. The grey case reaches index 6
    // * 40 + 3 * 9 = 267, which wraps to 11 both in the bitmap and in the expectation.
    std::function<TRGB(int, int)> Want;
  } Cases[] = {
      {"colour", MemoryBmp(5, 3), [](int X, int Y) { return TRGB{7, uint8_t(Y * 60), uint8_t(X * 40)}; }},
      {"grey", PalettedBmp(7, 4, 8, Grey, [](int X, int Y) { return X * 40 + Y * 9; }),
       [](int X, int Y) { const uint8_t V = uint8_t(X * 40 + Y * 9); return TRGB{V, V, V}; }},
      {"black bits on white", PalettedBmp(11, 3, 1, {0xffffff, 0}, [](int X, int Y) { return (X + Y) % 3 == 0; }),
       [](int X, int Y) { const uint8_t V = (X + Y) % 3 == 0 ? 0 : 255; return TRGB{V, V, V}; }},
      {"colour table", PalettedBmp(6, 2, 8, Tinted, [](int X, int Y) { return X * 30 + Y; }),
       [](int X, int Y) { const int I = X * 30 + Y; return TRGB{17, uint8_t(255 - I), uint8_t(I)}; }},
  };
  for (const auto& C : Cases)
    for (int Mode : {0, 1, 2}) {
      SCOPED_TRACE(std::string(C.Name) + " by transfer " + std::to_string(Mode));
      Mgr->Infos.clear();
      Mgr->Roots.clear();
      auto Pic = std::make_shared<TFakeItem>();
      Pic->Data = C.Data;
      // Nine bytes a band split the header, the table and the rows at odd places.
      Pic->Band = 9;
      auto Folder = std::make_shared<TFakeItem>();
      Folder->Type = WiaItemTypeFolder;
      Folder->Kids = {Pic};
      AddDevice({Folder});
      TIEBitmap B;
      ASSERT_TRUE(Scan(B, Mode));
      // One picture, as a memory bitmap through the callback.
      EXPECT_EQ(Pic->Transfers, 1);
      ASSERT_FALSE(Pic->Written.empty());
      EXPECT_EQ(Pic->Written[0].at(WIA_IPA_TYMED).Int, TYMED_CALLBACK);
      EXPECT_TRUE(Pic->Written.back().at(WIA_IPA_FORMAT).Guid == WiaImgFmt_MEMORYBMP);
      TIEBitmap Rgb;
      // Compares a 24-bit copy, so that one loop serves all depths.
      Rgb.Assign(&B);
      Rgb.SetPixelFormat(ie24RGB);
      int32_t W = 0, H = 0;
      // The expected size is read from the bitmap header itself, width at byte 4 and height at
      // byte 8.
      std::memcpy(&W, &C.Data[4], 4);
      std::memcpy(&H, &C.Data[8], 4);
      ASSERT_EQ(Rgb.Width(), W);
      ASSERT_EQ(Rgb.Height(), H);
      int Bad = 0;
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          const TRGB Got = Rgb.GetPixelTriple(X, Y), Want = C.Want(X, Y);
          // Counts wrong pixels, so a bad picture gives one failure and not one per pixel.
          Bad += Got.r != Want.r || Got.g != Want.g || Got.b != Want.b;
        }
      EXPECT_EQ(Bad, 0);
    }
}

TEST_F(WiaBridge, TheDevicesDialogChoosesThePicturesAndItsCancelBringsNone) {
  auto Folder = std::make_shared<TFakeItem>();
  Folder->Type = WiaItemTypeFolder;
  Folder->Kids = {PictureItem(4, 2), PictureItem(6, 3)};
  auto Root = AddDevice({Folder, PictureItem(2, 2)});
  // Kids is both what the dialog returns and what the tree holds. The dialog thus hands back a
  // folder, which has to be opened up into its pictures.
  Root->Kids = {Folder};  // what the dialog hands back: the folder's pictures, in order
  std::vector<int> Widths;
  TIEBitmap B;
  TIOParamsVals Own(nullptr);
  // The pages go to the callback, not to the picture.
  Scan(B, 0, nullptr, true, [&](void*, TIEBitmap* Page, TIOParamsVals*& P) {
    Widths.push_back(Page->Width());
    P = &Own;
  });
  EXPECT_EQ(Widths, (std::vector<int>{4, 6}));
  // Without the dialog, the device's first picture.
  Root->Kids = {PictureItem(3, 1), Folder};
  ASSERT_TRUE(Scan(B, 0));
  EXPECT_EQ(B.Width(), 3);
  Root->DialogAnswer = S_FALSE;
  AnsiString Text;
  // A new bitmap, because B already holds the picture of the previous scan and could not show that
  // none arrived.
  TIEBitmap None;
  EXPECT_FALSE(Scan(None, 0, &Text, true));
  EXPECT_EQ(Text, "Operation cancelled.");
  EXPECT_EQ(None.Width(), 0);
}

TEST_F(WiaBridge, WhatIsNoPictureOrFailsGivesNoPicture) {
  const struct {
    const char* Name;
    // Applied to a good 4 x 4 picture before the scan, so each case differs from a working
    // transfer in just what it changes.
    std::function<void(TFakeItem&)> Spoil;
    const char* Text;  // LastReturnText afterwards (nil: any but a cancel)
  } Cases[] = {
      {"bytes in a format nothing reads", [](TFakeItem& P) { P.Format = GUID{1, 2, 3, {4}}, P.Data.assign(64, 0xEE); }, nullptr},
      {"a memory bitmap whose header does not fit", [](TFakeItem& P) { P.Data.resize(30); }, nullptr},
      {"a header message shorter than the header", [](TFakeItem& P) { P.HeaderLength = 27; }, nullptr},
      {"a band before the start", [](TFakeItem& P) { P.OffsetShift = -4; }, nullptr},
      {"a band past the page limit", [](TFakeItem& P) { P.OffsetShift = int32_t(kGtWiaBridgeMaxPage - 8); }, nullptr},
      {"a jammed feeder", [](TFakeItem& P) { P.TransferAnswer = WIA_ERROR_PAPER_JAM; },
       "Transfer failed because of a feeder error"},
      {"a device failure", [](TFakeItem& P) { P.TransferAnswer = E_FAIL; }, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Mgr->Infos.clear();
    Mgr->Roots.clear();
    auto Pic = PictureItem(4, 4);
    // With bands of 16 bytes, the case that starts 8 bytes before the page limit runs 8 bytes past
    // it.
    Pic->Band = 16;
    C.Spoil(*Pic);
    AddDevice({Pic});
    TIEBitmap B;
    AnsiString Text;
    EXPECT_FALSE(Scan(B, 0, &Text));
    EXPECT_EQ(B.Width(), 0);
    if (C.Text) {
      EXPECT_EQ(Text, C.Text);
    }
    // A failure must not be reported as the user's cancel.
    EXPECT_NE(Text, "Operation cancelled.");
  }
}

// A band placed far past the data received so far is refused when it
// comes, before the page grows to its offset.
TEST_F(WiaBridge, ABandThatLeavesAGapIsRefusedAtOnce) {
  auto Pic = PictureItem(4, 4);
  Pic->Band = 16;
  // Moves the first band 512 MB along, though the whole picture has just 88 bytes.
  Pic->OffsetShift = int32_t(1) << 29;
  AddDevice({Pic});
  TIEBitmap B;
  EXPECT_FALSE(Scan(B, 0));
  // The picture has six bands; a count of 1 shows that the first was refused as it came, not at
  // the end of the page.
  EXPECT_EQ(Pic->BandsSent, 1);
  EXPECT_EQ(B.Width(), 0);
}

TEST(WiaBridgeDecode, PagesAreBitsGreyOrColourByWhatTheyHold) {
  // The same page takes each decode in turn, so a decode has to replace what the last one left.
  GtTwainPage Page;
  // White bits on black come as they are; black on white turn round, since
  // TWAIN's set bits are white.
  const auto Bits = [](const std::vector<uint32_t>& Table) {
    // Nine pixels with the first and last set spill into a second byte, so each row reads 0x80
    // 0x80.
    return PalettedBmp(9, 2, 1, Table, [](int X, int) { return X == 0 || X == 8; });
  };
  std::vector<uint8_t> B = Bits({0, 0xffffff});
  ASSERT_TRUE(GtWiaDecodePage(WiaImgFmt_MEMORYBMP, B.data(), B.size(), Page));
  EXPECT_EQ(Page.Final.PixelType, TWPT_BW);
  // The bitmap's padding to 4 bytes is gone: nine bits need just 2 bytes.
  EXPECT_EQ(Page.BytesPerRow, 2u);
  EXPECT_EQ(Page.Data[0], 0x80);
  EXPECT_EQ(Page.Data[1], 0x80);
  B = Bits({0xffffff, 0});
  ASSERT_TRUE(GtWiaDecodePage(WiaImgFmt_MEMORYBMP, B.data(), B.size(), Page));
  EXPECT_EQ(Page.Data[0], 0x7f);
  // Only the top bit of the second byte is a pixel; the other seven are padding, whose value is
  // left open.
  EXPECT_EQ(Page.Data[1] & 0x80, 0);
  // Two colours that are not black and white are colour.
  B = Bits({0xff0000, 0x0000ff});
  ASSERT_TRUE(GtWiaDecodePage(WiaImgFmt_MEMORYBMP, B.data(), B.size(), Page));
  EXPECT_EQ(Page.Final.PixelType, TWPT_RGB);
  EXPECT_EQ(Page.Final.BitsPerPixel, 24);
  // Pixel 0 has index 1, the table's blue entry. A page stores red first, so its bytes are 0, 0,
  // 255.
  EXPECT_EQ(Page.Data[0], 0) << "red";
  EXPECT_EQ(Page.Data[2], 255) << "blue";
  // A BMP file is known by its content whatever the format says.
  B = MemoryBmp(3, 2);
  std::vector<uint8_t> File = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  // The 14-byte file header gives 54 as the start of the pixels, 14 + 40. Its size field stays 0,
  // so decoding must not depend on it.
  File.insert(File.end(), B.begin(), B.end());
  ASSERT_TRUE(GtWiaDecodePage(WiaImgFmt_BMP, File.data(), File.size(), Page));
  EXPECT_EQ(int32_t(Page.Final.ImageWidth), 3);
  EXPECT_EQ(int32_t(Page.Final.ImageLength), 2);
  // The page's rows run from the top, so pixel (2, 0) starts at byte 6 and its red is 2 * 40 = 80.
  EXPECT_EQ(Page.Data[3 * 2 + 0], 80) << "red of (2, 0)";
  EXPECT_FALSE(GtWiaDecodePage(WiaImgFmt_BMP, B.data(), B.size(), Page)) << "a memory bitmap is no file";
  EXPECT_FALSE(GtWiaDecodePage(WiaImgFmt_MEMORYBMP, B.data(), 0, Page));
}

}  // namespace
}  // namespace test_wia
