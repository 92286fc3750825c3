// Window centring, scroll bars, the clipboard helpers, the primary mouse
// button and the version answers, on the headless platform.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/base/ieplatformhelpers.h"
#include "imaging/core/base/iestartup.h"
#include "platform/graphics/globalmem.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/winuser.h"

namespace test_platform_helpers_tests {

namespace {

// A control that has nothing of its own to say about its scroll bars.
class TPlainControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

// Fixture that starts the library and shows one real form, so the tests have a live window handle
// to work on. SetUp takes one start-up count, so a test that calls IEShutdown itself has to call
// IEStartup again to leave TearDown a balanced count.
class PlatformHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    IEStartup();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(10, 10, 400, 300);
    Form->Show();
    GtTestPump(20);
  }
  // The form goes first, then its leftover messages are handled while the library is still up.
  // IEShutdown comes last and gives back the count taken in SetUp.
  void TearDown() override {
    Form.reset();
    Application->ProcessMessages();
    IEShutdown();
  }
  std::unique_ptr<TForm> Form;
};

// The caller must have the clipboard open. The size includes the closing zero, so "raw" takes 4
// bytes. Once SetClipboardData succeeds the block belongs to the clipboard, which is why nothing
// here frees it.
void PutBytes(UINT Format, const char* Text) {
  const size_t N = std::strlen(Text) + 1;
  HGLOBAL Mem = GlobalAlloc(GMEM_MOVEABLE, N);
  ASSERT_NE(Mem, nullptr);
  std::memcpy(GlobalLock(Mem), Text, N);
  GlobalUnlock(Mem);
  ASSERT_EQ(SetClipboardData(Format, Mem), Mem);
}

TEST_F(PlatformHelpers, StartUpRegistersThePrivateFormatsAndShutDownForgetsThem) {
  // Registering a name again returns the id it already has, so these calls look the ids up instead
  // of making new ones.
  EXPECT_EQ(IERawClipboardFormat, RegisterClipboardFormat(W("ziduzuv raw format")));
  EXPECT_EQ(IEVectClipboardFormat, RegisterClipboardFormat(W("ZIDUZUV VECT")));
  EXPECT_EQ(IETextMemoClipboardFormat, RegisterClipboardFormat(W("ZIDUZUV TEXTMEMO")));
  // Ids of registered formats start at 0xC000; standard formats lie below that.
  EXPECT_GE(IERawClipboardFormat, 0xC000u);
  EXPECT_NE(IERawClipboardFormat, IEVectClipboardFormat);
  EXPECT_NE(IEVectClipboardFormat, IETextMemoClipboardFormat);
  EXPECT_EQ(GtClipboardMimeType(IERawClipboardFormat), "application/x-ziduzuv-raw-format");
  // Brings the count from 1 to 0, which resets the ids. The IEStartup further down takes the count
  // back for TearDown.
  IEShutdown();
  EXPECT_EQ(IERawClipboardFormat, 0u);
  EXPECT_EQ(IETextMemoClipboardFormat, 0u);
  IEStartup();
  EXPECT_EQ(IEVectClipboardFormat, RegisterClipboardFormat(W("ZIDUZUV VECT")));
}

TEST_F(PlatformHelpers, ListsTheNamedFormatsOnTheClipboardWithTheirIds) {
  ASSERT_TRUE(IEOpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  PutBytes(IERawClipboardFormat, "raw");
  PutBytes(IETextMemoClipboardFormat, "memo");
  PutBytes(CF_UNICODETEXT, "t\0e\0x\0t\0\0");  // a standard format: no registered name
  ASSERT_TRUE(CloseClipboard());

  ASSERT_TRUE(IEOpenClipboard());
  std::unique_ptr<TStringList> L = IEListClipboardFormats();
  const UINT Vect = IEGetClipboardFormatByName(W("ZIDUZUV VECT"));
  // Spelled in another letter case than at registration: format names are matched without regard
  // to case.
  const UINT Raw = IEGetClipboardFormatByName(W("Ziduzuv Raw Format"));
  const UINT Memo = IEGetClipboardFormatByName(W("ZIDUZUV TEXTMEMO"));
  const UINT Png = IEGetClipboardFormatByName(W("PNG"));
  ASSERT_TRUE(CloseClipboard());

  ASSERT_NE(L, nullptr);
  const Integer RawAt = L->IndexOf(W("ZIDUZUV RAW FORMAT"));
  const Integer MemoAt = L->IndexOf(W("ZIDUZUV TEXTMEMO"));
  ASSERT_GE(RawAt, 0);
  ASSERT_GE(MemoAt, 0);
  // The object slot carries the format id as a pointer-sized integer, not an object, so it must
  // never be dereferenced or freed.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(L->Objects(RawAt)), IERawClipboardFormat);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(L->Objects(MemoAt)), IETextMemoClipboardFormat);
  for (Integer i = 0; i < L->Count(); ++i) {
    EXPECT_FALSE(L->Strings(i).empty());
    EXPECT_GE(reinterpret_cast<uintptr_t>(L->Objects(i)), 0xC000u) << "standard formats have no name";
  }
  EXPECT_EQ(Raw, IERawClipboardFormat);
  EXPECT_EQ(Memo, IETextMemoClipboardFormat);
  EXPECT_EQ(Vect, 0u);  // registered, but not on the clipboard
  EXPECT_EQ(Png, 0u);
}

TEST_F(PlatformHelpers, OpeningAClipboardHeldByAnotherWindowGivesUpAfterTenTries) {
  // The form's window holds the clipboard until the CloseClipboard below, so every try made by
  // IEOpenClipboard in between has to fail.
  ASSERT_TRUE(OpenClipboard(Form->Handle()));
  const auto Start = std::chrono::steady_clock::now();
  const bool Opened = IEOpenClipboard();
  const auto Ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
  EXPECT_FALSE(Opened);
  EXPECT_GE(Ms, 190);  // it did wait between its tries (how long at most is the benchmarks' business)
  EXPECT_EQ(GetOpenClipboardWindow(), Form->Handle());  // still held by its owner
  ASSERT_TRUE(CloseClipboard());
  EXPECT_TRUE(IEOpenClipboard());
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(PlatformHelpers, CentringPutsTheWindowMidwayAcrossAndAThirdDownTheWorkArea) {
  TRect Area;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &Area, 0));
  ASSERT_GT(Area.Width(), 0);
  // The second size is odd in both directions to pin down the truncating division. The third
  // leaves 101 pixels of width free, which puts the window 50 from the left edge of the work area.
  struct Case {
    Integer W, H;
  } Cases[] = {{400, 300}, {401, 301}, {Area.Width() - 101, 52}};
  for (const Case& C : Cases) {
    Form->SetBounds(5, 7, C.W, C.H);
    GtTestPump(10);
    // The expected position is worked out from the rectangle the window really has, not from the
    // size asked for, since the two may differ.
    TRect Before;
    ASSERT_TRUE(GetWindowRect(Form->Handle(), &Before));
    IECenterWindow(Form->Handle());
    GtTestPump(10);
    TRect R;
    ASSERT_TRUE(GetWindowRect(Form->Handle(), &R));
    EXPECT_EQ(R.Left, Area.Left + (Area.Width() - Before.Width()) / 2) << C.W;
    EXPECT_EQ(R.Top, Area.Top + (Area.Height() - Before.Height()) / 3) << C.H;
    EXPECT_EQ(R.Width(), Before.Width());
    EXPECT_EQ(R.Height(), Before.Height());
  }
  // Fixed numbers for the common 800 x 600 work area, free of the formula used above: (800 - 400)
  // / 2 = 200 and (600 - 300) / 3 = 100.
  if (Area.Width() == 800 && Area.Height() == 600) {
    Form->SetBounds(0, 0, 400, 300);
    IECenterWindow(Form->Handle());
    EXPECT_EQ(Form->Left(), 200);
    EXPECT_EQ(Form->Top(), 100);
  }
}

TEST_F(PlatformHelpers, ASetCentringHookPlacesTheWindowInstead) {
  Form->SetBounds(5, 7, 400, 300);
  std::vector<HWND> Calls;
  // The hook refers to the local Calls, so it must be gone before this test returns; the restart
  // at the end sees to that.
  IECenterWindowHook = [&](HWND Wnd) { Calls.push_back(Wnd); };
  IECenterWindow(Form->Handle());
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0], Form->Handle());
  TRect R;
  // Still at the 5, 7 set above: with a hook in place IECenterWindow does not move the window
  // itself.
  ASSERT_TRUE(GetWindowRect(Form->Handle(), &R));
  EXPECT_EQ(R.Left, 5);
  EXPECT_EQ(R.Top, 7);
  // Library start-up restores the default (no hook).
  IEShutdown();
  // The shutdown before this took the count to 0, so this start runs the steps again and does not
  // merely count. It also leaves TearDown its one count to release.
  IEStartup();
  EXPECT_FALSE(static_cast<bool>(IECenterWindowHook));
}

TEST_F(PlatformHelpers, ScrollBarHelpersSetRangePageAndPositionOnTheWindow) {
  // The form is the owner and frees the control, so there is no delete here.
  auto* Control = new TPlainControl(Form.get());
  Control->SetBounds(0, 0, 200, 120);
  Control->SetParent(Form.get());
  HWND H = Control->Handle();
  for (bool Flat : {false, true}) {
    SCOPED_TRACE(Flat ? "flat" : "plain");
    // Range 0 to 99 with a page of 10 lets the position go up to 99 - 10 + 1 = 90, so 40 is stored
    // without clamping.
    IESetScrollInfo(H, SB_VERT, 0, 99, 10, 40, true, Flat);
    SCROLLINFO Out;
    Out.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(H, SB_VERT, &Out));
    EXPECT_EQ(Out.nMin, 0);
    EXPECT_EQ(Out.nMax, 99);
    EXPECT_EQ(Out.nPage, 10u);
    EXPECT_EQ(Out.nPos, 40);
    EXPECT_GT(GtTestScrollBarLength(H, SB_VERT), 0);

    IESetScrollPos(H, SB_VERT, 25, true, Flat);
    ASSERT_TRUE(GetScrollInfo(H, SB_VERT, &Out));
    EXPECT_EQ(Out.nPos, 25);
    EXPECT_EQ(Out.nMax, 99);  // the range is left alone
    EXPECT_EQ(Out.nPage, 10u);

    // Position 25 stays valid in the new range, whose highest position is 59 - 10 + 1 = 50. A
    // range that left it out would move the position and spoil the check below.
    IESetScrollRange(H, SB_VERT, 5, 59, true, Flat);
    ASSERT_TRUE(GetScrollInfo(H, SB_VERT, &Out));
    EXPECT_EQ(Out.nMin, 5);
    EXPECT_EQ(Out.nMax, 59);
    EXPECT_EQ(Out.nPage, 10u);  // the page is left alone
    EXPECT_EQ(Out.nPos, 25);

    IEShowScrollBar(H, SB_VERT, false, Flat);
    EXPECT_EQ(GtTestScrollBarLength(H, SB_VERT), 0);
    IEShowScrollBar(H, SB_VERT, true, Flat);
    EXPECT_GT(GtTestScrollBarLength(H, SB_VERT), 0);
    // Only shows that both calls can be made on a visible bar; their effect is not checked.
    IEEnableScrollBar(H, SB_VERT, ESB_DISABLE_BOTH, Flat);
    IEEnableScrollBar(H, SB_VERT, ESB_ENABLE_BOTH, Flat);

    SCROLLINFO In;
    // SIF_PAGE is left out, so nPage is not read and needs no value.
    In.fMask = SIF_RANGE | SIF_POS;
    In.nMin = 0;
    In.nMax = 199;
    In.nPos = 150;
    IEApplyScrollInfo(H, SB_HORZ, In, Flat, true);
    ASSERT_TRUE(GetScrollInfo(H, SB_HORZ, &Out));
    EXPECT_EQ(Out.nMax, 199);
    EXPECT_EQ(Out.nPos, 150);
    // Empties both bars so that the flat pass does not start from the values of the plain one.
    IESetScrollInfo(H, SB_HORZ, 0, 0, 0, 0, true, Flat);
    IESetScrollInfo(H, SB_VERT, 0, 0, 0, 0, true, Flat);
  }
}

TEST(PlatformVersion, VersionPartsMapToTheVersionByte) {
  // An expected 0 means that no known version matches. The platform number counts as much as the
  // version: 4.10 gives 2 on platform 1 but 0 on platform 2. Neighbours of known versions, such as
  // 5.3 after 5.2, must also give 0.
  struct Case {
    Cardinal Platform, Major, Minor;
    Byte Expected;
  } Cases[] = {
      {1, 4, 0, 1}, {1, 4, 10, 2}, {1, 4, 90, 3}, {1, 4, 1, 0},  {1, 5, 0, 0},  {2, 4, 0, 4},
      {2, 4, 10, 0}, {2, 5, 0, 5}, {2, 5, 1, 6},  {2, 5, 2, 7},  {2, 5, 3, 0},  {2, 6, 0, 8},
      {2, 6, 1, 9}, {2, 6, 2, 0},  {2, 10, 0, 0}, {0, 4, 0, 0},  {3, 6, 1, 0},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(IEWinVersionFromParts(C.Platform, C.Major, C.Minor), C.Expected)
        << C.Platform << " " << C.Major << "." << C.Minor;
}

TEST_F(PlatformHelpers, ThisSystemReportsNoKnownWindowsVersionAndALocalSession) {
  EXPECT_EQ(IEGetWinVersion(), 0);
  EXPECT_FALSE(IEIsRemoteSession());
}

TEST_F(PlatformHelpers, OnlyTheLeftButtonIsPrimaryWhenTheButtonsAreNotSwapped) {
  // With swapped buttons the expectations below would be reversed, so the test stops here in that
  // case.
  ASSERT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
  HWND H = Form->Handle();
  EXPECT_FALSE(IEIsPrimaryButtonDown());
  ASSERT_TRUE(GtTestMouse(H, gmaPress, gmbLeft, 20, 20));
  EXPECT_TRUE(IEIsPrimaryButtonDown());
  ASSERT_TRUE(GtTestMouse(H, gmaRelease, gmbLeft, 20, 20));
  EXPECT_FALSE(IEIsPrimaryButtonDown());
  ASSERT_TRUE(GtTestMouse(H, gmaPress, gmbRight, 20, 20));
  EXPECT_FALSE(IEIsPrimaryButtonDown());
  // Leaves no button held down for the tests that follow.
  ASSERT_TRUE(GtTestMouse(H, gmaRelease, gmbRight, 20, 20));
}

}  // namespace

}  // namespace test_platform_helpers_tests
