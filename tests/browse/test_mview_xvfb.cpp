// The thumbnail grid on a real X server (tests/browse/xvfb_checks.sh): a
// folder of files made by ImageMagick shown in full, the window's pixels
// against the grid's own painting, and the wheel and a click from xdotool.
#include <gtest/gtest.h>

#include "browse/ziduzuvmview.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "tests/browse/mview_test_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace test_mview_xvfb {

using mview_test::GridTest;

TEST_F(GridTest, XvfbAFolderShownInFullScrolledAndClicked) {
  if (!GtTestHasRealDisplay()) GTEST_SKIP() << "needs an X server (tests/browse/xvfb_checks.sh)";
  ASSERT_TRUE(gt_test::HaveTool("xdotool")) << "scripts/install-deps.sh";
  // 34 JPEGs, 3 PNGs with alpha, the 2 pages of a TIFF as "::" slots and a
  // JPEG cut after 40 % of its bytes: 40 slots.
  gt_test::TempDir dir("mview");
  std::string make = "cd '" + dir.Path + "' && convert -size 160x120 -quality 90";
  for (int i = 0; i < 34; ++i)
    make += " 'xc:rgb(" + std::to_string(i * 7 % 256) + "," + std::to_string(255 - i * 5) + ",90)' -write j" +
            std::to_string(i) + ".jpg +delete";
  make += " xc:black null: && for i in 0 1 2; do convert -size 90x60 xc:none -fill red -draw 'circle 45,30 45,5' "
          "a$i.png; done && convert -size 80x80 xc:blue xc:yellow pages.tif"
          " && convert -size 400x300 gradient:lime-navy -quality 95 whole.jpg"
          " && head -c $(( $(stat -c %s whole.jpg) * 4 / 10 )) whole.jpg > cut.jpg";
  int status = 0;
  gt_test::Capture(make, &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> names;
  for (int i = 0; i < 34; ++i) names.push_back(dir.File("j" + std::to_string(i) + ".jpg"));
  for (int i = 0; i < 3; ++i) names.push_back(dir.File("a" + std::to_string(i) + ".png"));
  names.push_back(dir.File("pages.tif") + "::0");
  names.push_back(dir.File("pages.tif") + "::1");
  names.push_back(dir.File("cut.jpg"));
  const Integer cut = 39;

  auto* g = MakeGrid(640, 440, 0);
  g->SetGridWidth(-1);
  Integer all = 0, selects = 0;
  g->OnAllDisplayed = [&](TObject*) { ++all; };
  g->OnImageSelect = [&](TObject*, Integer) { ++selects; };
  g->LockPaint();
  for (Integer i = 0; i < 40; ++i) {
    g->InsertImage(i);
    g->SetImageFileName(i, Utf8ToWide(names[size_t(i)]));
  }
  g->UnlockPaint();
  g->Invalidate();
  ASSERT_TRUE(GtTestPumpUntil([&] { return all >= 1; }, gt_test::kWaitMs));
  GtTestPump(100);

  // What the window shows is what the grid paints.
  std::vector<uint32_t> shown;
  Integer sw = 0, sh = 0;
  ASSERT_TRUE(GtTestGrabWindow(g->Handle(), shown, sw, sh));
  TBitmap painted;
  g->PaintToBitmap(&painted);
  TIEBitmap pixels;
  pixels.EncapsulateTBitmap(&painted, false);
  const Integer cw = g->ClientWidth(), ch = g->ClientHeight();
  ASSERT_GE(sw, cw);
  ASSERT_GE(sh, ch);
  Integer differ = 0;
  for (Integer y = 0; y < ch; ++y)
    for (Integer x = 0; x < cw; ++x) {
      TRGB c;
      pixels.GetPixelAsRGB(x, y, c);
      const uint32_t want = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
      if ((shown[size_t(y) * size_t(sw) + size_t(x)] & 0xFFFFFF) != want) ++differ;
    }
  EXPECT_EQ(differ, 0) << "of " << cw * ch << " pixels";

  // The cut file: its picture as far as it decodes (green at the top), or the "?".
  if (!g->HasImage(cut)) g->LoadImageNow(cut);
  TIEBitmap* b = g->GetImageBitmap(cut);
  ASSERT_NE(b, nullptr);
  TRGB top;
  b->GetPixelAsRGB(b->Width() / 2, 1, top);
  const bool partial = b->Width() == 400 && top.g > 200 && top.r < 60;
  const bool question = b->Width() == 200 && b->Height() == 200 && top == (TRGB{255, 255, 255});
  EXPECT_TRUE(partial || question) << b->Width() << " x " << b->Height();
  g->ImageList()->ReleaseBitmap(b, false);

  // One wheel notch moves the origin by one row pitch.
  TRect r;
  GetWindowRect(g->Handle(), &r);
  const Integer pitch = g->ThumbHeight() + g->VertBorder();
  ASSERT_EQ(g->ViewY(), 0);
  ASSERT_EQ(gt_test::Shell("xdotool mousemove " + std::to_string(r.Left + 50) + " " + std::to_string(r.Top + 50) +
                           " click 5"),
            0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return g->ViewY() != 0; }, gt_test::kWaitMs));
  GtTestPump(100);
  EXPECT_EQ(g->ViewY(), pitch);
  EXPECT_EQ(selects, 0);

  // A click selects the cell under it, once.
  const Integer target = 7;
  const Integer cx = g->GetImageLeft(target) - g->ViewX() + g->ThumbWidth() / 2;
  const Integer cy = g->VertBorder() + g->GetImageRow(target) * pitch - g->ViewY() + g->ThumbHeight() / 2;
  ASSERT_EQ(gt_test::Shell("xdotool mousemove " + std::to_string(r.Left + cx) + " " + std::to_string(r.Top + cy) +
                           " click 1"),
            0);
  ASSERT_TRUE(GtTestPumpUntil([&] { return selects > 0; }, gt_test::kWaitMs));
  GtTestPump(100);
  EXPECT_EQ(g->SelectedImage(), target);
  EXPECT_EQ(selects, 1);
}

}  // namespace test_mview_xvfb
