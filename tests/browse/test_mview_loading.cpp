// On-demand and background loading of the thumbnail grid: the queue in
// drawing order, loads that follow their slot through insertions and
// removals, frames of multi-frame files, the picture of a failed load,
// stopping and trimming.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "browse/iopreviews.h"
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/io/iepreviewsdialog.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "tests/browse/mview_test_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace test_mview_loading {

using mview_test::GridTest;

// A colour per index, far enough apart to survive JPEG.
void ColourOf(Integer i, Byte& R, Byte& G, Byte& B) {
  R = Byte((i * 67) % 5 * 60);
  G = Byte((i * 31) % 5 * 60);
  B = Byte(i % 5 * 60);
}

// Count JPEG files of distinct solid colours, made by one ImageMagick run.
std::vector<WideString> MakeJpegs(const gt_test::TempDir& Dir, Integer Count) {
  std::string cmd = "convert -size 64x48 -quality 95";
  std::vector<WideString> names;
  for (Integer i = 0; i < Count; ++i) {
    Byte r, g, b;
    ColourOf(i, r, g, b);
    char col[16];
    snprintf(col, sizeof col, "#%02x%02x%02x", r, g, b);
    const std::string f = Dir.File("p" + std::to_string(i) + ".jpg");
    cmd += " 'xc:" + std::string(col) + "' -write '" + f + "' +delete";
    names.push_back(Utf8ToWide(f));
  }
  int status = 0;
  gt_test::Capture(cmd + " xc:black null:", &status);
  EXPECT_EQ(status, 0);
  return names;
}

// The slot's stored picture has the colour of index i.
void ExpectColour(TZiduzUvMView* G, Integer Slot, Integer i) {
  TIEBitmap* b = G->GetImageBitmap(Slot);
  ASSERT_NE(b, nullptr) << "slot " << Slot;
  TRGB c;
  b->GetPixelAsRGB(b->Width() / 2, b->Height() / 2, c);
  Byte r, g, bl;
  ColourOf(i, r, g, bl);
  EXPECT_NEAR(c.r, r, 6) << "slot " << Slot << " picture " << i;
  EXPECT_NEAR(c.g, g, 6) << "slot " << Slot << " picture " << i;
  EXPECT_NEAR(c.b, bl, 6) << "slot " << Slot << " picture " << i;
  G->ImageList()->ReleaseBitmap(b, false);
}

// Holds background reads at their start until released.
struct Gate {
  std::mutex M;
  std::condition_variable C;
  bool Open = false;
  std::atomic<Integer> Waiting{0};
  void Wait() {
    std::unique_lock l(M);
    ++Waiting;
    C.wait(l, [&] { return Open; });
  }
  void Release() {
    std::lock_guard l(M);
    Open = true;
    C.notify_all();
  }
};

TEST(MViewFrameNames, SplitAtTheLastDigitSuffix) {
  struct Case {
    const char16_t* Name;
    bool Frame;
    const char16_t* Path;
    Integer N;
  };
  const Case cases[] = {
      {u"/a/x.gif::3", true, u"/a/x.gif", 3},
      {u"/a::b/x::y.gif::12", true, u"/a::b/x::y.gif", 12},
      {u"/a/x::b.gif", false, u"", 0},
      {u"/a/x.tif::", false, u"", 0},
      {u"/a/x.tif::1a", false, u"", 0},
      {u"/a/x.tif", false, u"", 0},
  };
  for (const Case& c : cases) {
    WideString path;
    Integer n = -1;
    EXPECT_EQ(IEMViewSplitFrameName(c.Name, path, n), c.Frame) << WideToUtf8(c.Name);
    if (c.Frame) {
      EXPECT_TRUE(path == c.Path);
      EXPECT_EQ(n, c.N);
    }
  }
}

TEST_F(GridTest, TheQueueKeepsDrawingOrder) {
  auto* g = MakeGrid(500, 300, 6);
  g->SetThreadPoolSize(0);  // nothing leaves the queue
  for (Integer i = 0; i < 6; ++i) g->SetImageFileName(i, u"/nowhere/p" + IntToStr(i) + u".jpg");
  for (Integer i = 0; i < 4; ++i) EXPECT_TRUE(g->EnqueueLoad(i, i));
  EXPECT_EQ(g->QueuedSlotIndexes(), (std::vector<Integer>{0, 1, 2, 3})) << "the first cell is loaded first";
  EXPECT_TRUE(g->EnqueueLoad(2, 0));
  EXPECT_EQ(g->QueuedSlotIndexes(), (std::vector<Integer>{2, 0, 1, 3}));
  // Cells out of view leave the queue (slot 5 lies at 524..624).
  EXPECT_TRUE(g->EnqueueLoad(5, -1));
  EXPECT_TRUE(g->EnqueueLoad(4, -1));
  EXPECT_EQ(g->QueuedSlotIndexes(), (std::vector<Integer>{2, 0, 1, 3, 4}));
  // A slot without a file name, or answered by an ID request, loads now.
  g->InsertImage(0);
  EXPECT_FALSE(g->EnqueueLoad(0, -1));
  g->SetImageID(0, 3);
  g->OnImageIDRequestEx = [](TObject*, Integer, TIEBitmap*&) {};
  EXPECT_FALSE(g->EnqueueLoad(0, -1));
  EXPECT_EQ(g->RunningLoadCount(), 0) << "the loader thread stays asleep with no room";
}

TEST_F(GridTest, BackgroundLoadsFillEveryVisibleCellWithItsOwnPicture) {
  gt_test::TempDir dir("mview");
  const Integer n = 200;
  const auto names = MakeJpegs(dir, n);
  auto* g = MakeGrid(430, 330, 0);
  g->SetStoreType(ietThumb);
  g->SetThumbWidth(64);
  g->SetThumbHeight(48);
  g->SetGridWidth(-1);
  g->LockPaint();
  for (Integer i = 0; i < n; ++i) {
    g->InsertImage(i);
    g->SetImageFileName(i, names[size_t(i)]);
  }
  g->UnlockPaint();
  // Scrolled by the program a page at a time; the grid's own painting asks
  // for the cells it shows, and the workers read them.
  Integer mx, my;
  g->GetMaxViewXY(mx, my);
  Integer pages = 0;
  for (Integer y = 0;; y = std::min(y + 150, my)) {
    SCOPED_TRACE(y);
    g->SetViewY(y);
    g->Invalidate();
    std::vector<Integer> visible;
    for (Integer i = 0; i < n; ++i)
      if (g->IsImageVisible(i)) visible.push_back(i);
    ASSERT_FALSE(visible.empty());
    EXPECT_TRUE(GtTestPumpUntil(
        [&] {
          for (Integer i : visible)
            if (!g->HasImage(i)) return false;
          return true;
        },
        gt_test::kWaitMs));
    for (Integer i : visible) ExpectColour(g, i, i);
    ++pages;
    if (y == my) break;
  }
  EXPECT_GT(pages, 5);
  EXPECT_TRUE(GtTestPumpUntil([&] { return g->RunningLoadCount() == 0; }, gt_test::kWaitMs));
  for (Integer i = 0; i < n; ++i)
    if (g->HasImage(i)) {
      EXPECT_EQ(g->GetImageWidth(i), 64);
      EXPECT_TRUE(g->GetZiduzUvMIO()->GetFrameParams(i)->FILENAME == names[size_t(i)]);
    }
}

// A failed read and a read of the selected slot in the background: the
// worker only reads; the wrong-image picture, the store and the handlers
// of the selected picture run on the grid's thread.
TEST_F(GridTest, FinishedBackgroundLoadsAreStoredOnTheGridsThread) {
  gt_test::TempDir dir("mview");
  const auto names = MakeJpegs(dir, 1);
  auto* g = MakeGrid(800, 300, 2);
  g->SetImageFileName(0, u"/nowhere/missing.jpg");
  g->SetImageFileName(1, names[0]);
  g->SelectImage(1);
  const std::thread::id gridThread = std::this_thread::get_id();
  std::mutex m;
  std::vector<std::thread::id> wrong, handlers;
  std::map<WideString, std::vector<std::thread::id>> readers;  // background reads per file
  g->SetBeforeReadHook([&](const WideString& Name) {
    std::lock_guard l(m);
    readers[Name].push_back(std::this_thread::get_id());
  });
  g->OnWrongImage = [&](TObject*, TIEBitmap*, Integer, bool&) {
    std::lock_guard l(m);
    wrong.push_back(std::this_thread::get_id());
  };
  g->AddBitmapChangeHandler([&](TObject*, bool) {
    std::lock_guard l(m);
    handlers.push_back(std::this_thread::get_id());
  });
  auto readsOf = [&](const WideString& Name) {
    std::lock_guard l(m);
    return readers[Name].size();
  };
  // Slot 0 is read while the grid's thread handles no message: its picture
  // waits, read, for the grid's thread to store it. A paint asking for the
  // cell meanwhile does not queue it again.
  EXPECT_TRUE(g->EnqueueLoad(0, 0));
  for (Integer waited = 0; waited < gt_test::kWaitMs; waited += 5) {
    if (readsOf(u"/nowhere/missing.jpg") == 1 && g->QueuedLoadCount() == 0 && g->RunningLoadCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(g->RunningLoadCount(), 0) << "the read did not end";
  ASSERT_FALSE(g->HasImage(0)) << "stored only on the grid's thread";
  EXPECT_TRUE(g->EnqueueLoad(0, 0));
  EXPECT_EQ(g->QueuedLoadCount(), 0) << "read already, not queued again";
  EXPECT_TRUE(g->EnqueueLoad(1, 1));
  ASSERT_TRUE(GtTestPumpUntil([&] { return g->HasImage(0) && g->HasImage(1); }, gt_test::kWaitMs));
  EXPECT_TRUE(GtTestPumpUntil([&] { return g->RunningLoadCount() == 0; }, gt_test::kWaitMs));
  GtTestPump(50);
  EXPECT_EQ(g->GetImageWidth(0), 200) << "the question mark, the handler having left it";
  ExpectColour(g, 1, 0);
  // The grid goes while what its handlers write still exists.
  delete g;
  // The selected slot may have been read by a paint before its worker
  // started; no file is read twice in the background, though the grid
  // painted while the reads ran.
  ASSERT_EQ(readers[u"/nowhere/missing.jpg"].size(), 1u);
  EXPECT_LE(readers[names[0]].size(), 1u);
  for (const auto& [name, ids] : readers)
    for (const auto& id : ids) EXPECT_NE(id, gridThread) << "read on a worker";
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_EQ(wrong[0], gridThread);
  ASSERT_FALSE(handlers.empty());
  for (const auto& id : handlers) EXPECT_EQ(id, gridThread);
}

TEST_F(GridTest, SlotsInsertedAndRemovedDuringLoadsKeepTheirOwnPictures) {
  gt_test::TempDir dir("mview");
  const auto names = MakeJpegs(dir, 6);
  auto* g = MakeGrid(800, 300, 4);
  for (Integer i = 0; i < 4; ++i) g->SetImageFileName(i, names[size_t(i)]);
  Gate gate;
  g->SetBeforeReadHook([&](const WideString&) { gate.Wait(); });
  for (Integer i = 0; i < 4; ++i) EXPECT_TRUE(g->EnqueueLoad(i, i));
  ASSERT_TRUE(GtTestPumpUntil([&] { return gate.Waiting == 4; }, gt_test::kWaitMs));
  // Slot 1 goes and a new slot 0 arrives while all four are being read.
  g->DeleteImage(1);
  g->InsertImage(0);
  g->SetImageFileName(0, names[5]);
  gate.Release();
  ASSERT_TRUE(GtTestPumpUntil([&] { return g->HasImage(1) && g->HasImage(2) && g->HasImage(3); }, gt_test::kWaitMs));
  // The new slot may have been painted and queued meanwhile: its read, too,
  // ends (a loaded machine may take a while).
  EXPECT_TRUE(GtTestPumpUntil([&] { return g->RunningLoadCount() == 0; }, gt_test::kWaitMs));
  GtTestPump(50);
  // The new slot is read only if the grid painted it meanwhile, and then
  // with its own picture.
  if (g->HasImage(0)) ExpectColour(g, 0, 5);
  ExpectColour(g, 1, 0);
  ExpectColour(g, 2, 2);
  ExpectColour(g, 3, 3);
}

TEST_F(GridTest, StopLoadingWaitsTenTimesThenLeavesTheRestToTheThread) {
  gt_test::TempDir dir("mview");
  const auto names = MakeJpegs(dir, 3);
  auto* g = MakeGrid(800, 300, 3);
  for (Integer i = 0; i < 3; ++i) g->SetImageFileName(i, names[size_t(i)]);
  Gate gate;
  g->SetBeforeReadHook([&](const WideString&) { gate.Wait(); });
  Integer sleeps = 0;
  g->SetSleepProc([&](Integer Ms) {
    EXPECT_EQ(Ms, 100);
    ++sleeps;
  });
  for (Integer i = 0; i < 3; ++i) EXPECT_TRUE(g->EnqueueLoad(i, i));
  ASSERT_TRUE(GtTestPumpUntil([&] { return gate.Waiting == 3; }, gt_test::kWaitMs));
  g->StopLoading();
  EXPECT_EQ(sleeps, 10);
  EXPECT_EQ(g->RunningLoadCount(), 3);
  gate.Release();
  EXPECT_TRUE(GtTestPumpUntil([&] { return g->RunningLoadCount() == 0; },
                              gt_test::kWaitMs)) << "purged once they finish";
  GtTestPump(50);
  for (Integer i = 0; i < 3; ++i) EXPECT_FALSE(g->HasImage(i)) << "cancelled loads store nothing";
}

TEST_F(GridTest, AFailedLoadStoresTheQuestionMark) {
  auto* g = MakeGrid(300, 200, 1);
  g->SetImageFileName(0, u"/nowhere/missing.jpg");
  EXPECT_FALSE(g->LoadImageNow(0));
  TIEBitmap* b = g->GetImageBitmap(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 200);
  EXPECT_EQ(b->Height(), 200);
  TRGB c;
  b->GetPixelAsRGB(2, 2, c);
  EXPECT_EQ(c, (TRGB{255, 255, 255}));
  Integer blue = 0;
  for (Integer y = 0; y < 200; ++y)
    for (Integer x = 0; x < 200; ++x) {
      b->GetPixelAsRGB(x, y, c);
      if (c.b > 200 && c.r < 60 && c.g < 60) ++blue;
    }
  EXPECT_GT(blue, 200) << "a large blue question mark";
  g->ImageList()->ReleaseBitmap(b, false);
  EXPECT_EQ(g->GetZiduzUvMIO()->GetFrameParams(0)->FILETYPE, 0);
  // Fitted back to the cell with ietThumb; a tiny cell still gets a mark.
  g->SetStoreType(ietThumb);
  EXPECT_FALSE(g->LoadImageNow(0));
  EXPECT_EQ(g->GetImageWidth(0), 200);
  b = g->GetImageBitmap(0);
  EXPECT_EQ(b->Width(), 100);
  g->ImageList()->ReleaseBitmap(b, false);
  g->SetThumbHeight(8);
  g->SetThumbWidth(8);
  // Cells of 10 pixels and less still get a visible mark (a font of at
  // least one point, never a negative size).
  for (const Integer cell : {10, 8, 1}) {
    SCOPED_TRACE(cell);
    g->SetThumbHeight(cell);
    g->SetThumbWidth(cell);
    TIEBitmap mark;
    g->MakeWrongImage(&mark, 0);
    EXPECT_EQ(mark.Width(), 2 * cell);
    EXPECT_EQ(mark.Height(), 2 * cell);
    Integer notWhite = 0;
    for (Integer y = 0; y < mark.Height(); ++y)
      for (Integer x = 0; x < mark.Width(); ++x) {
        mark.GetPixelAsRGB(x, y, c);
        if (c != (TRGB{255, 255, 255})) ++notWhite;
      }
    if (cell >= 8) {
      EXPECT_GT(notWhite, 0) << "the mark is drawn";
    }
  }
  g->SetThumbHeight(8);
  g->SetThumbWidth(8);
  TIEBitmap wrong;
  g->MakeWrongImage(&wrong, 0);
  EXPECT_EQ(wrong.Width(), 16);
  // A handler takes over.
  g->OnWrongImage = [](TObject*, TIEBitmap* Out, Integer, bool& Handled) {
    Out->Fill(0x0000FF);
    Handled = true;
  };
  g->MakeWrongImage(&wrong, 0);
  EXPECT_EQ(wrong.Width(), 8);
  wrong.GetPixelAsRGB(1, 1, c);
  EXPECT_EQ(c, (TRGB{0, 0, 255}));
}

TEST_F(GridTest, FramesOfMultiFrameFilesShareOneReader) {
  gt_test::TempDir dir("mview");
  const std::string gif = dir.File("anim::x.gif");
  int status = 0;
  gt_test::Capture("convert -delay 7 -size 20x20 xc:red xc:lime xc:blue xc:white '" + gif + "'", &status);
  ASSERT_EQ(status, 0);
  auto* g = MakeGrid(600, 200, 2);
  g->SetImageFileName(0, Utf8ToWide(gif) + u"::3");
  g->SetImageFileName(1, Utf8ToWide(gif) + u"::2");
  EXPECT_FALSE(g->EnqueueLoad(0, 0)) << "frames are read synchronously";
  EXPECT_EQ(g->QueuedLoadCount(), 0);
  EXPECT_TRUE(g->LoadImageNow(0));
  EXPECT_TRUE(g->LoadImageNow(1));
  EXPECT_EQ(g->SourceReaderCount(), 1);
  EXPECT_EQ(g->GetImageDelay(0), 70);
  TIEBitmap* b = g->GetImageBitmap(0);
  ASSERT_NE(b, nullptr);
  TRGB c;
  b->GetPixelAsRGB(5, 5, c);
  EXPECT_EQ(c, (TRGB{255, 255, 255}));
  g->ImageList()->ReleaseBitmap(b, false);
  b = g->GetImageBitmap(1);
  b->GetPixelAsRGB(5, 5, c);
  EXPECT_EQ(c, (TRGB{255, 0, 0}));
  g->ImageList()->ReleaseBitmap(b, false);
}

TEST_F(GridTest, FillFromFileGivesOneSlotPerTiffPage) {
  gt_test::TempDir dir("mview");
  const std::string tif = dir.File("pages.tif");
  int status = 0;
  gt_test::Capture("convert -size 30x20 gradient:red-blue gradient:lime-navy pattern:checkerboard -compress lzw '" +
                       tif + "'",
                   &status);
  ASSERT_EQ(status, 0);
  auto* g = MakeGrid(600, 200, 0);
  g->FillFromFile(Utf8ToWide(tif));
  ASSERT_EQ(g->GetImageCount(), 3);
  for (Integer k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(g->GetImageFileName(k) == Utf8ToWide(tif) + u"::" + IntToStr(k));
    ASSERT_FALSE(g->HasImage(k)) << "frames are read when asked for";
    TIEBitmap* b = g->GetImageBitmap(k);
    ASSERT_NE(b, nullptr) << "asked for, the frame is read";
    // ImageMagick's own reading of the page, as plain RGB.
    const std::string ppm = dir.File("page" + std::to_string(k) + ".ppm");
    gt_test::Capture("convert '" + tif + "[" + std::to_string(k) + "]' -depth 8 -type TrueColor 'ppm:" + ppm + "'",
                     &status);
    ASSERT_EQ(status, 0);
    TZiduzUvIO io(nullptr);
    io.LoadFromFile(Utf8ToWide(ppm));
    TIEBitmap* theirs = io.IEBitmap();
    ASSERT_EQ(b->Width(), theirs->Width());
    ASSERT_EQ(b->Height(), theirs->Height());
    Integer differ = 0;
    for (Integer y = 0; y < b->Height(); ++y)
      for (Integer x = 0; x < b->Width(); ++x) {
        TRGB o, t;
        b->GetPixelAsRGB(x, y, o);
        theirs->GetPixelAsRGB(x, y, t);
        if (std::abs(o.r - t.r) > 1 || std::abs(o.g - t.g) > 1 || std::abs(o.b - t.b) > 1) ++differ;
      }
    EXPECT_EQ(differ, 0);
    g->ImageList()->ReleaseBitmap(b, false);
  }
  EXPECT_EQ(g->GetImageDelay(1), 0);
}

TEST_F(GridTest, TrimmingGivesBackPicturesFarFromTheVisibleOnes) {
  auto* g = MakeGrid(300, 200, 40);
  auto b = mview_test::SolidBitmap(10, 10, 1, 2, 3);
  for (Integer i = 0; i < 40; ++i) {
    g->SetImageFileName(i, u"/x/p" + IntToStr(i) + u".jpg");
    g->StoreImage(i, b.get());
  }
  g->SetImageFileName(25, u"");  // cannot be loaded again: kept
  g->TrimImageStore(0, 5);
  EXPECT_TRUE(g->HasImage(20));
  EXPECT_FALSE(g->HasImage(21)) << "16 cells past the last visible one";
  EXPECT_TRUE(g->HasImage(25));
  EXPECT_FALSE(g->HasImage(39));
}

TEST_F(GridTest, ScrollingAwayGivesBackStoredPicturesButKeepsThumbnails) {
  auto* g = MakeGrid(300, 200, 40);  // one row, cells 0..2 in view
  g->SetThreadPoolSize(0);           // the names lead nowhere: no reads in the background
  auto b = mview_test::SolidBitmap(150, 120, 1, 2, 3);
  for (Integer i = 0; i < 40; ++i) {
    g->SetImageFileName(i, u"/x/p" + IntToStr(i) + u".jpg");
    g->StoreImage(i, b.get());
  }
  TBitmap out;
  g->PaintToBitmap(&out);
  EXPECT_TRUE(g->HasThumbnail(0));
  EXPECT_TRUE(g->HasImage(17)) << "15 cells past the last visible one";
  EXPECT_FALSE(g->HasImage(18));
  Integer mx, my;
  g->GetMaxViewXY(mx, my);
  g->SetViewX(mx);
  ASSERT_TRUE(g->IsImageVisible(39));
  ASSERT_FALSE(g->IsImageVisible(2));
  g->PaintToBitmap(&out);
  EXPECT_FALSE(g->HasImage(0)) << "ILIST entry given back";
  EXPECT_TRUE(g->HasThumbnail(0)) << "ICACHE entry kept";
  EXPECT_EQ(g->GetImageWidth(0), 150) << "the cached thumbnail keeps the source size";
}

// A 25 fps video as "::" slots: each frame shows for 40 ms (the media delay is
// in milliseconds already), and both slots read through one source reader.
TEST_F(GridTest, VideoFramesTakeTheMediaDelayAsItIs) {
  gt_test::TempDir dir("mview");
  const std::string avi = dir.File("clip.avi");
  int status = 0;
  gt_test::Capture("ffmpeg -v error -f lavfi -i testsrc=rate=25:size=64x48 -t 1 -c:v mjpeg -y '" + avi + "'",
                   &status);
  ASSERT_EQ(status, 0);
  auto* g = MakeGrid(600, 200, 2);
  g->SetImageFileName(0, Utf8ToWide(avi) + u"::0");
  g->SetImageFileName(1, Utf8ToWide(avi) + u"::7");
  EXPECT_FALSE(g->EnqueueLoad(0, 0)) << "frames are read synchronously";
  EXPECT_TRUE(g->LoadImageNow(0));
  EXPECT_TRUE(g->LoadImageNow(1));
  EXPECT_EQ(g->SourceReaderCount(), 1);
  EXPECT_EQ(g->GetImageDelay(0), 40);
  EXPECT_EQ(g->GetImageDelay(1), 40);
  EXPECT_EQ(g->GetImageWidth(1), 64);
}

// With EXIF thumbnails read for small cells, the slot's source size is the
// picture's own, not the thumbnail's.
TEST_F(GridTest, TheSourceSizeIsThePicturesNotTheExifThumbnails) {
  gt_test::TempDir dir("mview");
  const std::string jpg = dir.File("photo.jpg"), thumb = dir.File("thumb.jpg");
  int status = 0;
  gt_test::Capture("convert -size 800x600 xc:blue -quality 90 '" + jpg + "' && convert -size 160x120 xc:red '" +
                       thumb + "' && exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb + "' '" + jpg + "'",
                   &status);
  ASSERT_EQ(status, 0);
  auto* g = MakeGrid(300, 200, 1);
  g->SetStoreType(ietThumb);
  g->SetImageFileName(0, Utf8ToWide(jpg));
  for (const bool exif : {true, false}) {
    SCOPED_TRACE(exif);
    g->SetEnableLoadEXIFThumbnails(exif);
    EXPECT_TRUE(g->LoadImageNow(0));
    TIEBitmap* b = g->GetImageBitmap(0);
    ASSERT_NE(b, nullptr);
    TRGB c;
    b->GetPixelAsRGB(b->Width() / 2, b->Height() / 2, c);
    EXPECT_EQ(c.r > 200, exif) << "the EXIF thumbnail (red) is what was read";
    EXPECT_EQ(b->Width(), 100);
    g->ImageList()->ReleaseBitmap(b, false);
    EXPECT_EQ(g->GetImageWidth(0), 800);
    EXPECT_EQ(g->GetImageHeight(0), 600);
  }
}

// The selected picture is the file's own, read when the store lacks it: never
// loaded (far from the visible cells) or given back by trimming. The
// save-parameters dialog on it then shows that picture with its record.
TEST_F(GridTest, TheSelectedPictureIsReadWhenTheStoreLacksIt) {
  gt_test::TempDir dir("mview");
  const std::vector<WideString> names = MakeJpegs(dir, 200);
  auto* g = MakeGrid(300, 200, 200);  // one row, cells 0..2 in view
  g->SetImageCacheSize(2);
  g->SetThreadPoolSize(0);  // painting reads the visible cells itself
  for (Integer i = 0; i < 200; ++i) g->SetImageFileName(i, names[size_t(i)]);
  TBitmap out;
  g->PaintToBitmap(&out);
  ASSERT_TRUE(g->HasImage(0));
  Integer mx, my;
  g->GetMaxViewXY(mx, my);
  g->SetViewX(mx);
  g->PaintToBitmap(&out);
  ASSERT_FALSE(g->HasImage(0)) << "trimmed";
  ASSERT_FALSE(g->HasImage(100)) << "never read";
  for (const Integer i : {0, 100}) {
    SCOPED_TRACE(i);
    g->SelectImage(i);
    TIEBitmap* b = g->GetIEBitmap();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 64);
    EXPECT_EQ(b->Height(), 48);
    TRGB c;
    b->GetPixelAsRGB(32, 24, c);
    Byte r, gr, bl;
    ColourOf(i, r, gr, bl);
    EXPECT_NEAR(c.r, r, 6);
    EXPECT_NEAR(c.g, gr, 6);
    EXPECT_NEAR(c.b, bl, 6);
    ASSERT_NE(g->GetBitmap(), nullptr);
  }
  TZiduzUvMIO* mio = g->GetZiduzUvMIO();
  struct TStandIn {
    bool (*Old)(const TIEPreviewsRequest&) = IEShowPreviewsDialog;
    ~TStandIn() { IEShowPreviewsDialog = Old; }
  } standIn;
  static Integer seenWidth, seenType;
  seenWidth = seenType = 0;
  IEShowPreviewsDialog = [](const TIEPreviewsRequest& R) {
    seenWidth = R.Picture ? R.Picture->Width() : 0;
    seenType = R.Params ? R.Params->FILETYPE : 0;
    return true;
  };
  g->SelectImage(150);
  EXPECT_TRUE(mio->DoPreviews(150, ieppJPEG));
  EXPECT_EQ(seenWidth, 64);
  EXPECT_EQ(seenType, ieftJPEG) << "the record the read filled";
}

}  // namespace test_mview_loading
