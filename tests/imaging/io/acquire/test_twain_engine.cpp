// The TWAIN engine against scripted sources: the triplets of a whole
// acquisition and of each way it can fail, the texts of failures, the trace
// log, the modal loop and the quit request, enumeration and the chooser.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/ioparams.h"
#include "platform/base/strutils.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"
#include "tests/support/temp_dir.h"
#include "twain_test_util.h"

namespace test_twain_engine {
namespace {

using namespace twain_test;

class Engine : public TwainTest {
 protected:
  // One acquisition with the settings' source, native transfer unless asked.
  bool Acquire(TIETWainParams& S, TIEBitmap& B, TIOParamsVals* P = nullptr) {
    return IETW_Acquire(&B, false, &S, nullptr, nullptr, P, nullptr, &S.Shared, nullptr, false);
  }
};

const std::vector<std::string> kOpen = {"DG_CONTROL/DAT_PARENT/MSG_OPENDSM", "DG_CONTROL/DAT_IDENTITY/MSG_GETFIRST",
                                        "DG_CONTROL/DAT_IDENTITY/MSG_OPENDS"};

std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST_F(Engine, OneAcquisitionRunsTheStatesUpAndDownAgain) {
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(24, 21, 9));
  TIETWainParams S(nullptr);
  S.MemoryTransfer = false;
  S.ReadCapabilities();
  GtTwainClearTriplets();
  TIEBitmap B;
  TIOParamsVals P(nullptr);
  ASSERT_TRUE(Acquire(S, B, &P));
  EXPECT_EQ(Steps(), Join(kOpen, {"DG_CONTROL/DAT_USERINTERFACE/MSG_ENABLEDS", "DG_CONTROL/DAT_EVENT/MSG_PROCESSEVENT",
                                  "DG_IMAGE/DAT_IMAGEINFO/MSG_GET", "DG_IMAGE/DAT_IMAGENATIVEXFER/MSG_GET",
                                  "DG_CONTROL/DAT_PENDINGXFERS/MSG_ENDXFER", "DG_CONTROL/DAT_USERINTERFACE/MSG_DISABLEDS",
                                  "DG_CONTROL/DAT_IDENTITY/MSG_CLOSEDS", "DG_CONTROL/DAT_PARENT/MSG_CLOSEDSM"}));
  EXPECT_EQ(PatternMismatches(B, 24, false, 21, 9), 0);
  EXPECT_EQ(P.DPIX, 150);
  EXPECT_EQ(P.WIDTH, 21);
  EXPECT_EQ(P.HEIGHT, 9);
  // The manager stays loaded for the next run, released with the settings.
  EXPECT_NE(S.Shared.ManagerEntry, nullptr);
}

struct FailCase {
  const char* Name;
  std::function<void(GtTwainScriptedSource&)> Script;
  std::vector<std::string> After;  // triplets after opening the manager and the source
  const char* Text;                // LastReturnText afterwards (nil: whatever negotiation left)
};

TEST_F(Engine, EachFailurePointUnwindsAndSaysWhy) {
  const std::vector<FailCase> cases = {
      {"open fails",
       [](GtTwainScriptedSource& s) { s.Answers["DG_CONTROL/DAT_IDENTITY/MSG_OPENDS"] = {TWRC_FAILURE, TWCC_MAXCONNECTIONS}; },
       {"DG_CONTROL/DAT_STATUS/MSG_GET", "DG_CONTROL/DAT_PARENT/MSG_CLOSEDSM"},
       "Source is connected to maximum supported number of applications."},
      {"enable cancelled", [](GtTwainScriptedSource& s) { s.EnableAnswer = TWRC_CANCEL; },
       {"DG_CONTROL/DAT_USERINTERFACE/MSG_ENABLEDS", "DG_CONTROL/DAT_IDENTITY/MSG_CLOSEDS",
        "DG_CONTROL/DAT_PARENT/MSG_CLOSEDSM"},
       "Operation cancelled."},
      {"close requested before a transfer", [](GtTwainScriptedSource& s) { s.CloseRequestFirst = true; },
       {"DG_CONTROL/DAT_USERINTERFACE/MSG_ENABLEDS", "DG_CONTROL/DAT_EVENT/MSG_PROCESSEVENT",
        "DG_CONTROL/DAT_USERINTERFACE/MSG_DISABLEDS", "DG_CONTROL/DAT_IDENTITY/MSG_CLOSEDS",
        "DG_CONTROL/DAT_PARENT/MSG_CLOSEDSM"},
       nullptr},
      {"feeder jam",
       [](GtTwainScriptedSource& s) { s.Answers["DG_IMAGE/DAT_IMAGENATIVEXFER/MSG_GET"] = {TWRC_FAILURE, TWCC_PAPERJAM}; },
       {"DG_CONTROL/DAT_USERINTERFACE/MSG_ENABLEDS", "DG_CONTROL/DAT_EVENT/MSG_PROCESSEVENT",
        "DG_IMAGE/DAT_IMAGEINFO/MSG_GET", "DG_IMAGE/DAT_IMAGENATIVEXFER/MSG_GET", "DG_CONTROL/DAT_STATUS/MSG_GET",
        "DG_CONTROL/DAT_PENDINGXFERS/MSG_RESET", "DG_CONTROL/DAT_USERINTERFACE/MSG_DISABLEDS",
        "DG_CONTROL/DAT_IDENTITY/MSG_CLOSEDS", "DG_CONTROL/DAT_PARENT/MSG_CLOSEDSM"},
       "Transfer failed because of a feeder error"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Sources.clear();
    auto src = AddSource("Flatbed");
    src->Pages.push_back(PatternPage(8, 4, 4));
    TIETWainParams S(nullptr);
    S.MemoryTransfer = false;
    S.ReadCapabilities();
    c.Script(*src);
    GtTwainClearTriplets();
    TIEBitmap B;
    EXPECT_FALSE(Acquire(S, B));
    EXPECT_EQ(Steps(), Join(kOpen, c.After));
    if (c.Text) {
      EXPECT_EQ(S.LastReturnText, c.Text);
    }
    // A cancel is never reported as a missing source.
    EXPECT_NE(S.LastReturnText, "Source Manager unable to find the specified Source.");
  }
}

TEST_F(Engine, TheTraceLogNamesEveryStep) {
  gt_test::TempDir dir("twainlog");
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(24, 4, 3));
  TIETWainParams S(nullptr);
  S.MinimalNegotiation = true;
  S.ShowSourceDialog = false;
  S.ReadCapabilities();
  TWainTraceFileName = AnsiToWide(dir.File("trace.log"));
  TIEBitmap B;
  ASSERT_TRUE(Acquire(S, B));
  TWainTraceFileName.clear();
  // Every line: the date, a space, the time, " : " and the text.
  const auto texts = [&](const std::string& File) {
    std::ifstream in(dir.File(File));
    std::vector<std::string> out;
    const std::regex stamp(R"(^\S+ \S+ : (.*)$)");
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(l, m, stamp)) << l;
      out.push_back(m[1]);
    }
    return out;
  };
  std::vector<std::string> lines = texts("trace.log");
  // The proxy window and the source's event message are numbers of the run.
  for (std::string& l : lines) {
    l = std::regex_replace(l, std::regex("hParent=\\d+"), "hParent=H");
    l = std::regex_replace(l, std::regex("Loop : event.msg=\\$[0-9A-F]{4}"), "Loop : event.msg=$E");
  }
  const std::vector<std::string> want = {
      "IETW_Acquire", "CreateProxyWindow", "  CreateProxyWindow : already created", "IETW_LoadSourceManager",
      "  IETW_LoadSourceManager : already loaded", "IETW_OpenSourceManager", "  IETW_OpenSourceManager : Ok",
      "IETW_OpenSource", "  IETW_OpenSource : Ok", "IETW_SetCapabilities", "  IETW_SetCapabilities : end",
      "IETW_EnableSource", "  IETW_EnableSource : ShowUI=0 hParent=H ModalUI=-1", "  IETW_EnableSource : Ok",
      "IETW_ModalEventLoop", "IETW_ModalEventLoop : event.msg=$E", "IETW_MessageHook : state>=5",
      "IETW_MessageHook : event.msg=$0101", "IETW_XferReady", "IETW_XferReady.ImageInfo",
      "  IETW_XferReady.ImageInfo : end", "  IETW_XferReady : File transfer mode", "  IETW_XferReady : TWRC_XFERDONE",
      "IETW_AbortAllPendingXfers", "  IETW_AbortAllPendingXfers : Ok", "  IETW_XferReady : end",
      "  IETW_MessageHook : processed MSG_XFERREADY", "IETW_MessageHook : end", "  IETW_ModalEventLoop : Ok",
      "IETW_DisableSource", "  IETW_DisableSource : Ok", "IETW_CloseSource", "  IETW_CloseSource : Ok",
      "IETW_CloseSourceManager", "  IETW_CloseSourceManager : Ok", "IETW_UnloadSourceManager",
      "  IETW_UnloadSourceManager not Unloaded, for future uses", "DestroyProxyWindow",
      "  DestroyProxyWindow : not destroyed, for future uses", "  IETW_Acquire : end"};
  EXPECT_EQ(lines, want);
  // The first run of another settings object loads the manager: its entry
  // is found in the process.
  TIETWainParams fresh(nullptr);
  TWainTraceFileName = AnsiToWide(dir.File("load.log"));
  fresh.FillSourceList();
  TWainTraceFileName.clear();
  const std::vector<std::string> load = texts("load.log");
  EXPECT_EQ(std::count(load.begin(), load.end(), "  IETW_LoadSourceManager : Load OK"), 1);
}

TEST_F(Engine, NoLogFileNoWrites) {
  gt_test::TempDir dir("twainlog");
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(8, 4, 3));
  TIETWainParams S(nullptr);
  TIEBitmap B;
  ASSERT_TRUE(Acquire(S, B));
  EXPECT_TRUE(gt_test::FolderEntries(dir.Path).empty());
}

TEST_F(Engine, AQuitRequestEndsTheLoopAndReachesTheOuterLoop) {
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(8, 4, 3));
  src->PostDuringEnable.push_back({nullptr, WM_QUIT});
  TIETWainParams S(nullptr);
  TIEBitmap B;
  EXPECT_FALSE(Acquire(S, B));
  bool quit = false;
  MSG m{};
  for (int i = 0; i < 100 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i)
    if (m.message == WM_QUIT) quit = true;
  EXPECT_TRUE(quit);
}

// The source manager's own draining of the queue (as it closes) takes what
// the manager and the sources post, never the keys typed after the command
// that reads the sources: those wait for what the command opens next. A
// Return typed at once after File > Scan on a machine without scanners
// stepped the document to the next file before the message saying so was up.
TEST_F(Engine, ReadingTheSourcesLeavesTheKeysTypedAheadQueued) {
  AddSource("Flatbed");
  TForm form(nullptr);
  form.SetBounds(10, 10, 200, 80);
  auto* box = new TEdit(&form);
  box->SetParent(&form);
  box->SetBounds(10, 10, 150, 24);
  form.Show();
  GtTestActivate(form.Handle());
  box->SetFocus();
  GtTestPump(10);
  ASSERT_EQ(GetFocus(), box->Handle());
  std::vector<std::string> log;
  box->OnKeyPress = [&](TObject*, WideChar& Key) { log.push_back(Key == 13 ? "return" : "key"); };
  TIETWainParams S(nullptr);
  // The command: the key comes while it runs, then it reads the sources.
  const HWND command = AllocateHWnd([&](TMessage& M) {
    if (M.Msg != WM_USER + 5) return;
    GtTestType(box->Handle(), {{VK_RETURN, 13}});
    S.FillSourceList();
    log.push_back(S.SourceList.size() == 1 ? "listed" : "not listed");
  });
  PostMessage(command, WM_USER + 5, 0, 0);
  GtTestPumpUntil([&] { return log.size() >= 2; }, 5000);
  GtTestPump(20);
  DeallocateHWnd(command);
  EXPECT_EQ(log, (std::vector<std::string>{"listed", "return"}));
}

TEST_F(Engine, TheOtherWindowsAreDisabledWhileTheSourceIsEnabled) {
  auto src = AddSource("Flatbed");
  src->Pages.push_back(PatternPage(8, 4, 3));
  TForm form(nullptr);
  form.SetBounds(10, 10, 100, 80);
  form.Show();
  const HWND h = form.Handle();
  // A message the source posts when it is enabled looks at the form.
  int seen = -1;
  const HWND probe = AllocateHWnd([&](TMessage& M) {
    if (M.Msg == WM_USER + 77) seen = IsWindowEnabled(h) ? 1 : 0;
  });
  src->PostDuringEnable.push_back({probe, WM_USER + 77});
  TIETWainParams S(nullptr);
  TIEBitmap B;
  ASSERT_TRUE(Acquire(S, B));
  DeallocateHWnd(probe);
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(IsWindowEnabled(h));
}

TEST_F(Engine, EnumerationSkipsEmptyNamesAndBoundsNamesWithoutAZero) {
  AddSource("First");
  AddSource("");
  auto full = AddSource("x");
  memset(full->Identity.ProductName, 'N', sizeof full->Identity.ProductName);  // 34 bytes, no zero
  TIETWainParams S(nullptr);
  S.FillSourceList();
  ASSERT_EQ(S.SourceList.size(), 2u);
  AnsiString n;
  S.GetSourceName(0, n);
  EXPECT_EQ(n, "First");
  S.GetSourceName(1, n);
  EXPECT_EQ(n, std::string(34, 'N'));
  S.GetSourceName(2, n);
  EXPECT_EQ(n, "");
}

TEST_F(Engine, AnUnknownSelectedNameOpensTheDefaultSource) {
  AddSource("Gone")->Pages.push_back(PatternPage(8, 3, 3));
  TIETWainParams S(nullptr);
  S.ShowSourceDialog = false;
  S.FillSourceList();
  // The list still names "Gone"; the system now has another source only.
  Sources.clear();
  auto other = AddSource("Other");
  other->Pages.push_back(PatternPage(8, 5, 2));
  S.CapsRead = true;
  TIEBitmap B;
  ASSERT_TRUE(Acquire(S, B));
  EXPECT_EQ(B.Width(), 5);
}

TEST_F(Engine, TheChooserListsTheSourcesAndReturnsTheChoice) {
  AddSource("Alpha");
  AddSource("Beta");
  TIETWainShared shared;
  std::vector<WideString> shown;
  GtSetDialogFormHook([&](TForm* F) {
    auto* list = dynamic_cast<TListBox*>(F->FindComponent(u"Sources"));
    if (!list) return Integer(mrCancel);
    for (Integer i = 0; i < list->Items()->Count(); ++i) shown.push_back(list->Items()->Strings(i));
    list->SetItemIndex(1);
    return Integer(mrOk);
  });
  AnsiString name;
  ASSERT_TRUE(IETW_ChooseSource(name, &shared, nullptr));
  EXPECT_EQ(name, "Beta");
  EXPECT_EQ(shown, (std::vector<WideString>{u"Alpha", u"Beta"}));
  GtSetDialogFormHook([](TForm*) { return Integer(mrCancel); });
  name = "unchanged";
  EXPECT_FALSE(IETW_ChooseSource(name, &shared, nullptr));
  EXPECT_EQ(name, "unchanged");
  IETW_ReleaseShared(&shared, nullptr);
  EXPECT_EQ(shared.ProxyWindow, nullptr);
  EXPECT_EQ(shared.ManagerEntry, nullptr);
}

TEST_F(Engine, SettingsOnlyRunKeepsTheSourcesPrivateSettings) {
  auto src = AddSource("Flatbed");
  src->CustomData = {1, 2, 3, 4, 5};
  TIETWainParams S(nullptr);
  S.SettingsDialogOnly = true;
  TIEBitmap B;
  EXPECT_FALSE(Acquire(S, B));
  ASSERT_EQ(S.CustomData.Size(), 5);
  // The next open gives them back to the source.
  src->CustomData.clear();
  S.SettingsDialogOnly = false;
  src->Pages.push_back(PatternPage(8, 2, 2));
  ASSERT_TRUE(Acquire(S, B));
  EXPECT_EQ(src->CustomData, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace test_twain_engine
