// Shared fixture of the thumbnail grid's tests: a shown form holding a grid
// without a border, so that its client area is exactly the size it is given.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "browse/ziduzuvmview.h"
#include "imaging/core/base/iestartup.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"

namespace mview_test {

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IEStartup();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(20, 20, 900, 700);
    Form->Show();
    GtTestPump(10);
  }
  void TearDown() override {
    Form.reset();
    Application->ProcessMessages();
    IEShutdown();
  }
  // A grid of ClientW x ClientH client pixels (before scroll bars) on the
  // form, its window made, with Count empty slots.
  TZiduzUvMView* MakeGrid(Integer ClientW, Integer ClientH, Integer Count = 0) {
    auto* g = new TZiduzUvMView(Form.get());
    g->SetBorderStyle(bsNone);
    g->SetParent(Form.get());
    g->SetBounds(0, 0, ClientW, ClientH);
    g->HandleNeeded();
    g->LockPaint();
    for (Integer i = 0; i < Count; ++i) g->InsertImage(i);
    g->UnlockPaint();
    GtTestPump(5);
    return g;
  }
  std::unique_ptr<TForm> Form;
};

// A W x H picture of one colour (0x00BBGGRR as TColor would be, here as the
// three bytes red, green, blue).
inline std::unique_ptr<TIEBitmap> SolidBitmap(Integer W, Integer H, Byte R, Byte G, Byte B) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(W, H, ie24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixelRGB(x, y, TRGB{B, G, R});
  return b;
}

}  // namespace mview_test
