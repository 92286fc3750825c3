// A main window in a private home with pictures made at test time by
// ImageMagick, and documents opened in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <memory>
#include <string>

#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/winuser.h"
#include "tests/app/main/app_fixture.h"
#include "tests/support/magick.h"
#include "tests/support/process.h"

namespace apptest {

// The RGB bytes of a picture file as ImageMagick reads it; empty on failure.
inline std::vector<uint8_t> MagickRGB(const std::string& File, int& W, int& H) {
  const gt_test::TMagickPixels m = gt_test::MagickPixels(File, "rgb");
  W = m.W;
  H = m.H;
  return std::vector<uint8_t>(m.Samples.begin(), m.Samples.end());
}

// The largest difference of one channel between a 24-bit picture and a
// file's pixels; -1 when the sizes differ or the file cannot be read.
inline int MaxDifference(TIEBitmap* B, const std::string& File) {
  int W = 0, H = 0;
  const std::vector<uint8_t> Ref = MagickRGB(File, W, H);
  if (Ref.empty() || B->Width() != W || B->Height() != H || B->PixelFormat() != ie24RGB) return -1;
  int Max = 0;
  for (int Y = 0; Y < H; ++Y) {
    const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
    for (int X = 0; X < W; ++X) {
      const uint8_t* R = &Ref[(size_t(Y) * W + X) * 3];
      Max = std::max({Max, std::abs(Row[X].r - R[0]), std::abs(Row[X].g - R[1]), std::abs(Row[X].b - R[2])});
    }
  }
  return Max;
}

// What a shell command prints on its standard output.
inline std::string Output(const std::string& Command) { return gt_test::Capture(Command + " 2>/dev/null"); }

// Runs a shell command; true when it ended with status 0.
inline bool Shell(const std::string& Command) { return gt_test::Shell(Command + " >/dev/null 2>&1") == 0; }

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IEStartup();
    Home = std::make_unique<PrivateHome>();
    Form = new TfrmMain(nullptr);
    Application->SetMainForm(Form);
    Form->SetBounds(0, 0, 1024, 768);
    Form->Show();
    GtTestPump(50);
    // No message box shows: each is counted and answered No unless a test says otherwise.
    GtSetMessageBoxHook([this](const WideString& Text, const WideString&, UINT) {
      Messages.push_back(Text);
      return Answer;
    });
  }
  void TearDown() override {
    GtSetMessageBoxHook(nullptr);
    // Documents close without questions.
    for (Integer I = Form->MDIChildCount() - 1; I >= 0; --I)
      if (auto* C = dynamic_cast<TfrmChild*>(Form->MDIChildren(I))) C->Modified = C->IPTCModified = false;
    Application->SetMainForm(nullptr);
    delete Form;
    Form = nullptr;
    Home.reset();
  }
  // A picture made by ImageMagick in the home folder; its full path.
  std::string Make(const std::string& Name, const std::string& Args) {
    const std::string P = Home->Dir.File(Name);
    EXPECT_TRUE(Shell("convert " + Args + " '" + P + "'")) << Args;
    return P;
  }
  TfrmChild* Open(const std::string& Path) {
    Form->FileOpen(Utf8ToWide(Path), true, true, false);
    GtTestPump(20);
    return Form->ActiveChild();
  }
  // Save As through a stand-in for the dialog that answers Name (in the
  // home folder, or a full path) and type Index (1-based, BMP 1 .. WBMP 13).
  bool SaveAs(TfrmChild* C, const std::string& Name, Integer Index) {
    const std::string Path = Name.rfind('/', 0) == 0 ? Name : Home->Dir.File(Name);
    Form->SaveAsDialog = [Path, Index](const WideString&, WideString& N, Integer& I) {
      N = Utf8ToWide(Path);
      I = Index;
      return true;
    };
    const bool Ok = Form->mnuSaveAsClick(C);
    Form->SaveAsDialog = nullptr;
    return Ok;
  }
  Integer Width(TfrmChild* C) { return C->IE1->GetIEBitmap()->Width(); }
  Integer Height(TfrmChild* C) { return C->IE1->GetIEBitmap()->Height(); }

  std::unique_ptr<PrivateHome> Home;
  TfrmMain* Form = nullptr;
  std::vector<WideString> Messages;
  Integer Answer = IDNO;
};

// A preview grid shows its picture whole: nothing to scroll to, no bar.
inline void ExpectNothingToScroll(TZiduzUvMView* P) {
  Integer MaxX = -1, MaxY = -1;
  P->GetMaxViewXY(MaxX, MaxY);
  EXPECT_EQ(MaxX, 0);
  EXPECT_EQ(MaxY, 0);
  EXPECT_EQ(GtTestScrollBarLength(P->Handle(), SB_HORZ), 0);
  EXPECT_EQ(GtTestScrollBarLength(P->Handle(), SB_VERT), 0);
}

}  // namespace apptest
