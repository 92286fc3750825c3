// Scanning through the SANE source with SANE's test backend, compared pixel
// for pixel with what scanimage writes for the same options. SANE reads its
// configuration from a folder of the test's own whose dll.conf names the
// test backend. Skipped where the test backend or scanimage is missing
// (Debian: libsane1, sane-utils).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/acquire/iewia.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/devices/private/saneremote.h"
#include "platform/devices/sanesource.h"
#include "platform/devices/wiabridge.h"
#include "platform/devices/wiasane.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/forms.h"
#include "tests/support/files.h"
#include "tests/support/pnm.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "twain_test_util.h"

namespace test_sane_twain {
namespace {

using namespace twain_test;
using Options = std::vector<std::pair<std::string, std::string>>;

// The test backend keeps option values between opens in one process: every
// scan states the unusual ones, after the mode, which makes some of them
// settable at all.
const Options kResets = {{"hand-scanner", "no"}, {"three-pass", "no"}, {"read-limit", "no"},
                         {"read-return-value", "Default"}, {"tl-x", "0"}, {"tl-y", "0"}, {"br-x", "80"},
                         {"br-y", "100"}};
Options Opts(Options More) {
  for (const auto& r : kResets)
    if (std::none_of(More.begin(), More.end(), [&](const auto& o) { return o.first == r.first; })) More.push_back(r);
  return More;
}

gt_test::TempDir* g_Config = nullptr;

class Sane : public TwainTest {
 protected:
  static void SetUpTestSuite() {
    g_Config = new gt_test::TempDir("saneconf");
    std::ofstream(g_Config->File("dll.conf")) << "test\n";
    // Before SANE is first opened in this process.
    setenv("SANE_CONFIG_DIR", g_Config->Path.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete g_Config;
    g_Config = nullptr;
  }
  void SetUp() override {
    TwainTest::SetUp();
    if (std::system("command -v scanimage >/dev/null 2>&1") != 0) GTEST_SKIP() << "scanimage missing (sane-utils)";
    if (!GtSaneAvailable()) GTEST_SKIP() << "SANE library missing (libsane1)";
    bool test = false;
    for (const auto& s : GtSaneSources())
      if (static_cast<GtSaneSource*>(s.get())->Device() == "test:0") test = true;
    if (!test) GTEST_SKIP() << "SANE's test backend missing";
    // The test backend ends each page by cancelling its reader thread, which
    // now and then leaves a C library lock held and the helper stuck for
    // good in the next page (scanimage below meets the same): a scan's calls
    // are bounded, so that such a helper is ended and the scan fails, where
    // it hung the test until its time ran out.
    GtSaneSetDataTimeout(kScanCallBoundMs);
  }
  void TearDown() override {
    GtSaneSetDataTimeout(-1);
    TwainTest::TearDown();
  }
  static constexpr int kScanCallBoundMs = 20000;
  // scanimage's picture for the options.
  gt_test::Pnm Oracle(const Options& O) {
    std::string cmd = "scanimage -d test:0 --format=pnm";
    // A fresh process: the backend's defaults need no stating.
    for (const auto& [k, v] : O)
      if (std::find(kResets.begin(), kResets.end(), std::make_pair(k, v)) == kResets.end())
        cmd += (k.size() == 1 ? " -" + k + " '" : " --" + k + "='") + v + "'";
    const std::string out = g_Config->File("oracle.pnm");
    // The test backend ends its reader thread by cancelling it at the end
    // of a page; now and then that leaves scanimage waiting for ever on a
    // lock the reader held. Such a run is ended and the scan made again (a
    // scan takes well under a second; twenty leave room for a loaded machine).
    int status = -1;
    for (int attempt = 0; attempt < 6 && (status == -1 || status == 124 || status == 137); ++attempt)
      status = gt_test::Shell("timeout -k 5 20 " + cmd + " > '" + out + "' 2>/dev/null");
    EXPECT_EQ(status, 0) << cmd;
    gt_test::Pnm p;
    EXPECT_TRUE(gt_test::ParsePnm(gt_test::ReadFileBytes(out), p)) << cmd;
    return p;
  }
  std::shared_ptr<GtSaneSource> Source(const Options& O) {
    auto s = std::make_shared<GtSaneSource>("test:0", "Test scanner");
    s->ExtraOptions = O;
    Sources = {s};
    GtTwainSetSources(Sources);
    return s;
  }
  // A scan with the settings' transfer, no dialog.
  // A scan that failed at the call bound met the stuck helper above, which
  // was ended: it is made again, as the oracle's scan is.
  bool Scan(const Options& O, bool Memory, bool Native, TIEBitmap& B, TIETWainParams* Given = nullptr) {
    for (int attempt = 1;; ++attempt) {
      Source(O);
      TIETWainParams own(nullptr);
      TIETWainParams& S = Given ? *Given : own;
      S.ShowSourceDialog = false;
      S.MemoryTransfer = Memory;
      const auto start = std::chrono::steady_clock::now();
      const bool ok = IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, Native);
      if (ok || attempt == 3 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kScanCallBoundMs))
        return ok;
    }
  }
};

// Pixels of B that differ from the PNM: colour, 16-bit grey (native) or bits.
int Differences(TIEBitmap& B, const gt_test::Pnm& P) {
  if (B.Width() != P.Width || B.Height() != P.Height) {
    ADD_FAILURE() << "picture " << B.Width() << "x" << B.Height() << ", scanimage " << P.Width << "x" << P.Height;
    return -1;
  }
  int bad = 0;
  for (int y = 0; y < P.Height; ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanline(y));
    for (int x = 0; x < P.Width; ++x) {
      if (P.Kind == '4') {
        const bool white = row[x / 8] & (0x80 >> (x % 8));
        bad += B.PixelFormat() != ie1g || white != (P.At(x, y) == 0);
      } else if (P.Kind == '5' && P.MaxVal == 65535) {
        uint16_t v;
        memcpy(&v, row + 2 * x, 2);
        bad += B.PixelFormat() != ie16g || v != P.At(x, y);
      } else if (P.Kind == '5') {
        bad += row[3 * x] != P.At(x, y) || row[3 * x + 1] != P.At(x, y) || row[3 * x + 2] != P.At(x, y);
      } else {
        bad += row[3 * x] != P.At(x, y, 2) || row[3 * x + 1] != P.At(x, y, 1) || row[3 * x + 2] != P.At(x, y, 0);
      }
    }
  }
  return bad;
}

// The SANE source's dialog answered: grey, 50 dpi, the area 40 x 30 mm.
Integer ChooseGrey50(TForm* F) {
  auto* mode = dynamic_cast<TComboBox*>(F->FindComponent(u"Mode"));
  if (!mode) return Integer(mrCancel);
  mode->SetItemIndex(mode->Items()->IndexOf(u"Gray"));
  dynamic_cast<TEdit*>(F->FindComponent(u"Resolution"))->SetText(u"50");
  dynamic_cast<TEdit*>(F->FindComponent(u"Right"))->SetText(u"40");
  dynamic_cast<TEdit*>(F->FindComponent(u"Bottom"))->SetText(u"30");
  return Integer(mrOk);
}

const Options kColor = Opts({{"mode", "Color"}, {"depth", "8"}, {"resolution", "75"}, {"test-picture", "Color pattern"}});

TEST_F(Sane, ColourGreyAndBitsEqualScanimageByEveryTransfer) {
  const struct {
    const char* Name;
    Options O;
    bool Native;
  } cases[] = {{"colour", kColor, false},
               {"grey 16", Opts({{"mode", "Gray"}, {"depth", "16"}, {"resolution", "75"}, {"test-picture", "Grid"}}), true},
               {"grey 1", Opts({{"mode", "Gray"}, {"depth", "1"}, {"resolution", "75"}, {"test-picture", "Grid"}}), false}};
  for (const auto& c : cases) {
    const gt_test::Pnm want = Oracle(c.O);
    for (bool memory : {false, true}) {
      if (!memory && c.Native && std::string(c.Name) == "grey 16") continue;  // a DIB has 8 bits at most
      SCOPED_TRACE(std::string(c.Name) + (memory ? " memory" : " native"));
      TIEBitmap B;
      ASSERT_TRUE(Scan(c.O, memory, c.Native, B));
      EXPECT_EQ(Differences(B, want), 0);
    }
  }
}

TEST_F(Sane, UnknownLengthThreePassAndShortReadsGiveTheSamePicture) {
  // O with the values of More; an option O lacks goes after the others,
  // where the options it depends on are already set (the read limit's size
  // after the read limit: left out, the backend's default hands the picture
  // over a byte at a time).
  const auto with = [](const Options& O, const Options& More) {
    Options out;
    for (auto o : O) {
      for (const auto& m : More)
        if (m.first == o.first) o.second = m.second;
      out.push_back(o);
    }
    for (const auto& m : More)
      if (std::none_of(O.begin(), O.end(), [&](const auto& o) { return o.first == m.first; })) out.push_back(m);
    return out;
  };
  TIEBitmap plain;
  GtTwainClearTriplets();
  ASSERT_TRUE(Scan(kColor, true, false, plain));
  const auto count = [] {
    const auto t = GtTwainTriplets();
    return std::count(t.begin(), t.end(), "DG_IMAGE/DAT_IMAGEMEMXFER/MSG_GET");
  };
  const auto plainStrips = count();
  const struct {
    const char* Name;
    Options O;
  } cases[] = {{"hand scanner", with(kColor, {{"hand-scanner", "yes"}})},
               {"three pass", with(kColor, {{"three-pass", "yes"}})},
               {"read limit", with(kColor, {{"read-limit", "yes"}, {"read-limit-size", "1000"}})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const gt_test::Pnm want = Oracle(c.O);
    TIEBitmap B;
    GtTwainClearTriplets();
    ASSERT_TRUE(Scan(c.O, true, false, B));
    EXPECT_EQ(Differences(B, want), 0);
    if (std::string(c.Name) == "read limit") {
      EXPECT_GT(count(), plainStrips);
    }
  }
}

TEST_F(Sane, TheFeederGivesTenPagesThenStops) {
  Source(Opts({{"mode", "Gray"}, {"depth", "8"}, {"resolution", "50"}}));
  TIETWainParams S(nullptr, true);
  S.ShowSourceDialog = false;
  S.ReadCapabilities();
  S.SetFeederEnabled(true);
  int pages = 0;
  TIEBitmap B;
  IETW_Acquire(&B, true, &S, nullptr, [&](void*, TIEBitmap* Page, TIOParamsVals*&) { pages += !Page->IsEmpty(); },
               nullptr, nullptr, &S.Shared, nullptr, false);
  EXPECT_EQ(pages, 10);
}

TEST_F(Sane, TheSourcesOwnDialogSetsModeResolutionAndArea) {
  // scanimage's -x and -y: the width and height of the area from its top left corner.
  const Options grey = Opts({{"mode", "Gray"}, {"depth", "8"}, {"resolution", "50"}, {"test-picture", "Grid"},
                             {"x", "40"}, {"y", "30"}});
  const gt_test::Pnm want = Oracle(grey);
  Source(Opts({{"mode", "Color"}, {"depth", "8"}, {"resolution", "75"}, {"test-picture", "Grid"}}));
  std::vector<WideString> modes;
  GtSetDialogFormHook([&](TForm* F) {
    auto* mode = dynamic_cast<TComboBox*>(F->FindComponent(u"Mode"));
    auto* res = dynamic_cast<TEdit*>(F->FindComponent(u"Resolution"));
    auto* right = dynamic_cast<TEdit*>(F->FindComponent(u"Right"));
    auto* bottom = dynamic_cast<TEdit*>(F->FindComponent(u"Bottom"));
    if (!mode || !res || !right || !bottom) return Integer(mrCancel);
    for (Integer i = 0; i < mode->Items()->Count(); ++i) modes.push_back(mode->Items()->Strings(i));
    mode->SetItemIndex(mode->Items()->IndexOf(u"Gray"));
    res->SetText(u"50");
    right->SetText(u"40");
    bottom->SetText(u"30");
    return Integer(mrOk);
  });
  TIETWainParams S(nullptr);
  TIEBitmap B;
  ASSERT_TRUE(IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false));
  EXPECT_NE(std::find(modes.begin(), modes.end(), u"Color"), modes.end());
  EXPECT_EQ(Differences(B, want), 0);
  // Cancelled, the dialog ends the run without a picture.
  GtSetDialogFormHook([](TForm*) { return Integer(mrCancel); });
  TIEBitmap C;
  EXPECT_FALSE(IETW_Acquire(&C, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false));
  EXPECT_TRUE(C.IsEmpty());
}

TEST_F(Sane, AChoiceOfASettingsOnlyRunHoldsForALaterRunWithoutDialog) {
  // What an asynchronous acquisition does: the dialog alone here, the scan
  // later without it, by a source opened afresh.
  const Options grey = Opts({{"mode", "Gray"}, {"depth", "8"}, {"resolution", "50"}, {"test-picture", "Grid"},
                             {"x", "40"}, {"y", "30"}});
  const gt_test::Pnm want = Oracle(grey);
  const Options colour = Opts({{"mode", "Color"}, {"depth", "8"}, {"resolution", "75"}, {"test-picture", "Grid"}});
  Source(colour);
  GtSetDialogFormHook(ChooseGrey50);
  TIETWainParams S(nullptr);
  S.SettingsDialogOnly = true;
  TIEBitmap B;
  EXPECT_FALSE(IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false));
  ASSERT_GT(S.CustomData.Size(), 0);
  GtSetDialogFormHook([](TForm*) { return Integer(mrCancel); });  // no dialog may show now
  S.SettingsDialogOnly = false;
  ASSERT_TRUE(Scan(colour, true, false, B, &S));
  EXPECT_EQ(Differences(B, want), 0);
}

// The dialog's choice as the application hands it back (settings it may
// have stored): what the device does not list or a word cannot hold is
// neither passed on as it is nor converted without a result.
TEST_F(Sane, AStoredChoiceIsHeldToWhatTheDeviceTakes) {
  const Options colour = Opts({{"mode", "Color"}, {"depth", "8"}, {"resolution", "75"}, {"test-picture", "Grid"}});
  const auto area = [](Options O) {
    O.push_back({"x", "10"});
    O.push_back({"y", "10"});
    return Opts(O);
  };
  const struct {
    const char* Name;
    std::string Choice;
    Options Want;
  } cases[] = {
      {"a mode the device does not list", std::string(300, 'C') + "\n50\n0\n0\n10\n10",
       area({{"mode", "Color"}, {"depth", "8"}, {"resolution", "50"}, {"test-picture", "Grid"}})},
      {"a resolution past every word", "Gray\n1e12\n0\n0\n10\n10",
       area({{"mode", "Gray"}, {"depth", "8"}, {"resolution", "1200"}, {"test-picture", "Grid"}})},
      {"lines missing", "Gray\n50", colour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const gt_test::Pnm want = Oracle(c.Want);
    TIETWainParams S(nullptr);
    S.CustomData.Write(c.Choice.data(), Integer(c.Choice.size()));
    TIEBitmap B;
    ASSERT_TRUE(Scan(colour, true, false, B, &S));
    EXPECT_EQ(Differences(B, want), 0);
  }
}

TEST_F(Sane, ColourOfOneBitIsRefusedNotOverrun) {
  TIETWainParams S(nullptr);
  TIEBitmap B;
  EXPECT_FALSE(Scan(Opts({{"mode", "Color"}, {"depth", "1"}, {"three-pass", "yes"}}), true, false, B, &S));
  EXPECT_EQ(S.LastReturnText, "Data parameter out of supported range.");
}

// What the device answers while the page is read: a jam is the feeder's
// error, a cancel is the user's, anything else a failure.
TEST_F(Sane, AJammedFeederACancelAndAFailureAreToldApart) {
  const struct {
    const char* Status;
    TW_UINT16 Code;
    const char* Text;
  } cases[] = {{"SANE_STATUS_JAMMED", TWRC_FAILURE, "Transfer failed because of a feeder error"},
               {"SANE_STATUS_CANCELLED", TWRC_CANCEL, "Operation cancelled."},
               {"SANE_STATUS_IO_ERROR", TWRC_FAILURE, "General failure. Unload Source immediately."}};
  for (const auto& c : cases)
    for (bool memory : {false, true}) {
      SCOPED_TRACE(std::string(c.Status) + (memory ? " memory" : " native"));
      TIETWainParams S(nullptr);
      TIEBitmap B;
      EXPECT_FALSE(Scan(Opts({{"mode", "Gray"}, {"depth", "8"}, {"read-return-value", c.Status}}), memory, false, B, &S));
      EXPECT_EQ(S.LastReturnCode, c.Code);
      EXPECT_EQ(S.LastReturnText, c.Text);
    }
}

// The scanner library runs in a helper process, so nothing a backend does
// to its threads or its memory reaches the program: a helper that stops
// answering a cancel is ended when the time allowed is up, one that dies in
// the middle of a page fails the page's calls as an I/O error, and after
// either the next scan starts a new helper and gives the right picture.
TEST_F(Sane, AHelperThatStopsAnsweringOrDiesIsEndedAndTheNextScanWorks) {
  const gt_test::Pnm want = Oracle(kColor);
  const auto scansRight = [&] {
    TIEBitmap B;
    return Scan(kColor, true, false, B) && Differences(B, want) == 0;
  };
  ASSERT_TRUE(scansRight());
  EXPECT_FALSE(gt_test::LibraryMapped("libsane")) << "SANE is loaded by the helper only";
  // The device is opened below by hand: the scan's source lets it go.
  Sources.clear();
  GtTwainSetSources(Sources);
  const GtSaneApi* api = GtSaneRemote();
  ASSERT_NE(api, nullptr);
  GtSaneSetStopTimeout(500);
  struct Restore {
    ~Restore() { GtSaneSetStopTimeout(10000); }
  } restore;

  SANE_Handle h = nullptr;
  ASSERT_EQ(api->open("test:0", &h), SANE_STATUS_GOOD);
  const pid_t stopped = GtSaneHelperPid();
  ASSERT_GT(stopped, 0);
  ASSERT_EQ(kill(stopped, SIGSTOP), 0);
  const auto t0 = std::chrono::steady_clock::now();
  api->cancel(h);
  api->close(h);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(GtSaneHelperPid(), 0);
  EXPECT_NE(kill(stopped, 0), 0) << "the stopped helper is ended";
  EXPECT_TRUE(scansRight()) << "after a helper that stopped answering";
  EXPECT_NE(GtSaneHelperPid(), stopped);

  ASSERT_EQ(api->open("test:0", &h), SANE_STATUS_GOOD);
  ASSERT_EQ(api->start(h), SANE_STATUS_GOOD);
  ASSERT_EQ(kill(GtSaneHelperPid(), SIGKILL), 0);
  SANE_Byte data[256];
  SANE_Int got = -1;
  EXPECT_EQ(api->read(h, data, SANE_Int(sizeof data), &got), SANE_STATUS_IO_ERROR);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(api->get_option_descriptor(h, 0), nullptr);
  SANE_Int count = 0;
  EXPECT_EQ(api->control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_IO_ERROR);
  SANE_Parameters p{};
  EXPECT_EQ(api->get_parameters(h, &p), SANE_STATUS_IO_ERROR);
  api->cancel(h);
  api->close(h);
  EXPECT_TRUE(scansRight()) << "after a helper that died";

  // A helper stuck in the middle of a page (SetUp bounds a scan's calls).
  GtSaneSetDataTimeout(500);
  ASSERT_EQ(api->open("test:0", &h), SANE_STATUS_GOOD);
  ASSERT_EQ(api->start(h), SANE_STATUS_GOOD);
  const pid_t stuck = GtSaneHelperPid();
  ASSERT_EQ(kill(stuck, SIGSTOP), 0);
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(api->read(h, data, SANE_Int(sizeof data), &got), SANE_STATUS_IO_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));
  EXPECT_NE(kill(stuck, 0), 0) << "the stuck helper is ended";
  api->close(h);
  GtSaneSetDataTimeout(kScanCallBoundMs);
  EXPECT_TRUE(scansRight()) << "after a helper stuck in a page";
}

// The image acquisition client over the SANE scanners: the same device, the
// same picture as scanimage's, through the device's dialog, the chooser and
// the feeder.
class SaneWia : public Sane {
 protected:
  void TearDown() override {
    GtSetWiaBackend(nullptr);
    GtSetDialogFormHook(nullptr);
    Sane::TearDown();
  }
  // A client connected to test:0, whose options are O.
  std::unique_ptr<TIEWia> Client(const Options& O) {
    GtSetWiaBackend([O] { return GtSaneWiaDevMgr(O); });
    auto w = std::make_unique<TIEWia>(nullptr);
    for (Integer i = 0; i < w->GetDeviceCount(); ++i)
      if (w->GetDeviceInfo(i)->PortName == u"test:0") {
        EXPECT_EQ(w->GetDeviceInfo(i)->DeviceType, 0) << "a scanner";
        EXPECT_TRUE(w->ConnectToDevice(i));
        return w;
      }
    ADD_FAILURE() << "test:0 is not listed";
    return w;
  }
};

TEST_F(SaneWia, EveryScannerIsListedAndScansLikeScanimage) {
  const struct {
    const char* Name;
    Options O;
    Byte Format;  // 0 the device's choice, 1 memory bitmap, 2 JPEG (refused: the device's choice stays)
  } cases[] = {{"colour", kColor, 0},
               {"colour, memory bitmap asked for", kColor, 1},
               {"colour, JPEG asked for", kColor, 2},
               {"bits", Opts({{"mode", "Gray"}, {"depth", "1"}, {"resolution", "75"}, {"test-picture", "Grid"}}), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const gt_test::Pnm want = Oracle(c.O);
    auto w = Client(c.O);
    TIEBitmap B;
    w->TargetBitmap = &B;
    w->RequestedFormat = c.Format;
    ASSERT_TRUE(w->Transfer(nullptr, false));
    EXPECT_EQ(Differences(B, want), 0);
    EXPECT_EQ(w->LastDpiX, 75);
  }
}

TEST_F(SaneWia, TheDevicesDialogAndTheChooserAreOurOwnForms) {
  const Options grey = Opts({{"mode", "Gray"}, {"depth", "8"}, {"resolution", "50"}, {"test-picture", "Color pattern"},
                             {"x", "40"}, {"y", "30"}});
  gt_test::Pnm want = Oracle(grey);
  auto w = Client(Opts({{"mode", "Color"}, {"depth", "8"}, {"resolution", "75"}, {"test-picture", "Color pattern"}}));
  // The chooser lists the scanners; the one chosen is connected.
  GtSetDialogFormHook([](TForm* F) {
    auto* list = dynamic_cast<TListBox*>(F->FindComponent(u"Devices"));
    if (!list || list->Items()->Count() < 1) return Integer(mrCancel);
    list->SetItemIndex(list->Items()->Count() - 1);
    return Integer(mrOk);
  });
  ASSERT_TRUE(w->SelectDevice());
  ASSERT_NE(w->GetDeviceInfo(w->DeviceIndex), nullptr);
  const Integer last = w->GetDeviceCount() - 1;
  EXPECT_EQ(w->DeviceIndex, last);
  const auto backToTest0 = [&] {
    for (Integer i = 0; i <= last; ++i)
      if (w->GetDeviceInfo(i)->PortName == u"test:0") return w->ConnectToDevice(i);
    return false;
  };
  ASSERT_TRUE(backToTest0());
  GtSetDialogFormHook([](TForm*) { return Integer(mrCancel); });
  EXPECT_FALSE(w->SelectDevice());
  ASSERT_TRUE(backToTest0());
  // The device's dialog: grey, 50 dpi, 40 x 30 mm, then the scan.
  GtSetDialogFormHook(ChooseGrey50);
  ASSERT_TRUE(w->ShowAcquireDialog(true));
  TIEBitmap B;
  w->TargetBitmap = &B;
  ASSERT_TRUE(w->Transfer(nullptr, false));
  EXPECT_EQ(Differences(B, want), 0);
  // Cancelled, the dialog chooses nothing.
  GtSetDialogFormHook([](TForm*) { return Integer(mrCancel); });
  EXPECT_FALSE(w->ShowAcquireDialog(true));
}

TEST_F(SaneWia, TheFeederGivesItsPagesInOneTransferAndFailuresAreReported) {
  const Options feeder =
      Opts({{"mode", "Gray"}, {"depth", "8"}, {"resolution", "50"}, {"source", "Automatic Document Feeder"}});
  std::unique_ptr<TIEWia> w;
  TIEBitmap B;
  int pages = 0;
  // Ten pages end ten reader threads: a helper stuck after one of them (see
  // SetUp) is ended by the bound, and the feeder is scanned again.
  bool fed = false;
  for (int attempt = 0; attempt < 3 && !fed; ++attempt) {
    w.reset();
    w = Client(feeder);
    w->TargetBitmap = &B;
    pages = 0;
    w->ImageCallback = [&](TIEBitmap* Page, TIOParamsVals*&) { pages += Page && !Page->IsEmpty(); };
    fed = w->Transfer(nullptr, true);
    if (!fed && GtSaneHelperPid() != 0) break;  // a failure of its own, not a stuck helper
  }
  ASSERT_TRUE(fed);
  EXPECT_EQ(pages, 10);
  // One page without the multi-page medium.
  pages = 0;
  ASSERT_TRUE(w->Transfer(nullptr, false));
  EXPECT_EQ(pages, 1);
  // A jammed feeder, and a transfer cancelled at its first band: no picture.
  // (A SANE device is opened by one client at a time.)
  w.reset();
  auto jammed = Client(Opts({{"mode", "Gray"}, {"depth", "8"}, {"read-return-value", "SANE_STATUS_JAMMED"}}));
  TIEBitmap J;
  jammed->TargetBitmap = &J;
  EXPECT_FALSE(jammed->Transfer(nullptr, false));
  EXPECT_TRUE(J.IsEmpty());
  jammed.reset();
  auto cancelled = Client(kColor);
  TIEBitmap C;
  cancelled->TargetBitmap = &C;
  cancelled->ProgressCallback = [](Integer) { return false; };
  EXPECT_FALSE(cancelled->Transfer(nullptr, false));
  EXPECT_TRUE(C.IsEmpty());
}

// The companion acquires through the client into its own picture, with the
// resolution and size in its parameters; a stop asked for from its progress
// event cancels the transfer.
TEST_F(SaneWia, TheCompanionAcquiresThroughTheClientAndItsStopCancels) {
  const gt_test::Pnm want = Oracle(kColor);
  TIEBitmap B;
  auto io = TZiduzUvIO::CreateForBitmap(&B);
  GtSetWiaBackend([] { return GtSaneWiaDevMgr(kColor); });
  TIEWia* w = io->GetWia();
  bool connected = false;
  for (Integer i = 0; i < w->GetDeviceCount() && !connected; ++i)
    if (w->GetDeviceInfo(i)->PortName == u"test:0") connected = w->ConnectToDevice(i);
  ASSERT_TRUE(connected);
  int reports = 0;
  io->OnProgress = [&](TObject*, Integer) { ++reports; };
  ASSERT_TRUE(io->Acquire(iakWia));
  EXPECT_EQ(Differences(B, want), 0);
  EXPECT_EQ(io->Params().DPIX, 75);
  EXPECT_EQ(io->Params().WIDTH, want.Width);
  EXPECT_EQ(io->Params().HEIGHT, want.Height);
  const int whole = reports;
  EXPECT_GT(whole, 2);
  reports = 0;
  io->OnProgress = [&](TObject*, Integer) {
    ++reports;
    io->SetAborting(true);
  };
  EXPECT_FALSE(io->Acquire(iakWia));
  // The answer to the first report cancels; the device says it has ended.
  EXPECT_LE(reports, 2);
}

// The SANE scanners' manager passed off as another backend's: its devices
// then come through the bridge as well, where the bridge's picture can be
// held against scanimage's.
class TOtherBackend : public GtWiaDevMgr {
 public:
  explicit TOtherBackend(std::shared_ptr<GtWiaDevMgr> In) : FIn(std::move(In)) {}
  std::vector<std::optional<GtWiaProperties>> EnumDeviceInfo(int32_t Flags) override {
    return FIn->EnumDeviceInfo(Flags);
  }
  HRESULT CreateDevice(const WideString& Id, std::shared_ptr<GtWiaItem>& Root) override {
    return FIn->CreateDevice(Id, Root);
  }
  HRESULT SelectDeviceDlgID(HWND Parent, int32_t Type, int32_t Flags, WideString& Id) override {
    return FIn->SelectDeviceDlgID(Parent, Type, Flags, Id);
  }
  std::shared_ptr<void> RegisterEventCallbackInterface(const GUID& Event, GtWiaEventCallback Callback) override {
    return FIn->RegisterEventCallbackInterface(Event, std::move(Callback));
  }

 private:
  std::shared_ptr<GtWiaDevMgr> FIn;
};

TEST_F(SaneWia, ThroughTheBridgeAScannerScansLikeScanimageAndIsOtherwiseListedOnce) {
  std::string name;
  for (const auto& s : GtSaneSources())
    if (static_cast<GtSaneSource*>(s.get())->Device() == "test:0")
      name = IETW_ProductName(s->Identity);
  ASSERT_FALSE(name.empty());
  // A product name holds 33 characters.
  const std::string bridged = ("WIA-" + name).substr(0, 33);
  GtTwainUseSystemSources();
  const auto listed = [](const std::string& Name) {
    TIETWainParams S(nullptr);
    S.FillSourceList();
    int n = 0;
    for (const TW_IDENTITY& id : S.SourceList) n += IETW_ProductName(id) == Name;
    return n;
  };
  // The SANE scanners' own manager: each scanner is listed once, as a SANE source.
  EXPECT_EQ(listed(name), 1);
  EXPECT_EQ(listed(bridged), 0);
  const struct {
    const char* Name;
    Options O;
    bool File;
  } cases[] = {{"colour", kColor, false},
               {"colour by file", kColor, true},
               {"bits", Opts({{"mode", "Gray"}, {"depth", "1"}, {"resolution", "75"}, {"test-picture", "Grid"}}), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const gt_test::Pnm want = Oracle(c.O);
    const Options o = c.O;
    GtSetWiaBackend([o] { return std::make_shared<TOtherBackend>(GtSaneWiaDevMgr(o)); });
    EXPECT_EQ(listed(name), 1);
    // Two test devices of one model whose names, cut to 33 characters, meet:
    // the first is test:0.
    ASSERT_GE(listed(bridged), 1);
    TIETWainParams S(nullptr);
    ASSERT_TRUE(S.SelectSourceByName(bridged));
    S.ShowSourceDialog = false;
    S.TransferThroughFile = c.File;
    TIEBitmap B;
    ASSERT_TRUE(IETW_Acquire(&B, false, &S, nullptr, nullptr, nullptr, nullptr, &S.Shared, nullptr, false));
    EXPECT_EQ(Differences(B, want), 0);
  }
}

}  // namespace
}  // namespace test_sane_twain
