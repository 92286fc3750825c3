// Thumbnails: the navigator's thumbnail of an object (decoded by the imaging
// library, judged against ImageMagick's own thumbnails), the work item, and
// the file list's thumbnail view.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/nsworkitems.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_list.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/shell/thumbcache.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/wait.h"

namespace shellthumbs_tests {

using namespace shelllist_fixture;
using shellfixture::Sh;

std::string Q(const std::string& S) { return "'" + S + "'"; }

// B, G, R of pixel (X, Y) of a 24-bit bitmap.
std::array<int, 3> Px(TBitmap* B, Integer X, Integer Y) {
  B->SetPixelFormat(pf24bit);
  const auto* row = static_cast<const uint8_t*>(B->ScanLine(Y));
  return {row[3 * X], row[3 * X + 1], row[3 * X + 2]};
}

// The peak signal-to-noise ratio of a bitmap against a picture file.
double Psnr(TBitmap* Ours, const std::string& File) {
  TIEBitmap ref;
  TZiduzUvIO::CreateForBitmap(&ref)->LoadFromFile(WideFileName(File));
  ref.SetPixelFormat(ie24RGB);
  if (ref.Width() != Ours->Width() || ref.Height() != Ours->Height()) return 0;
  double sum = 0;
  for (Integer y = 0; y < ref.Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(ref.GetScanline(y));
    const auto* b = static_cast<const uint8_t*>(Ours->ScanLine(y));
    for (Integer i = 0; i < ref.Width() * 3; ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  }
  const double mse = sum / (double(ref.Width()) * ref.Height() * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class Thumbnails : public TShellListTest {
 protected:
  void SetUp() override {
    IEStartup();
    TShellListTest::SetUp();
  }
  void TearDown() override {
    TShellListTest::TearDown();
    IEShutdown();
  }
  std::unique_ptr<TBitmap> Thumb(const std::string& Rel, Integer W, Integer H, bool IconFallback = false) {
    TShellNavigator nav(nullptr);
    PItemIDList p = GtPathToPidl(T.WPath(Rel));
    nav.SetAbsoluteIDList(p);
    CoTaskMemFree(p);
    return std::unique_ptr<TBitmap>(nav.GetThumbnail(W, H, IconFallback));
  }
};

// Pictures of every kind the library reads come out as ImageMagick's own
// thumbnails of them, JPEGs turned by their EXIF orientation.
TEST_F(Thumbnails, PicturesMatchImageMagicksThumbnails) {
  const std::string scene = "-size 320x200 gradient:yellow-navy -fill red -draw 'circle 100,100 100,150' "
                            "-fill white -draw 'rectangle 200,40 300,90'";
  Sh("convert " + scene + " -quality 95 " + Q(T.Path("photo.jpg")));
  Sh("convert " + scene + " " + Q(T.Path("drawing.png")));
  Sh("convert " + scene + " -compress lzw " + Q(T.Path("scan.tif")));
  Sh("convert " + scene + " " + Q(T.Path("old.bmp")));
  // Stored on its side: orientation 6 asks for a clockwise turn.
  Sh("convert " + scene + " -rotate -90 -quality 95 " + Q(T.Path("turned.jpg")) + " && exiv2 -q -M'set " +
     "Exif.Image.Orientation Short 6' " + Q(T.Path("turned.jpg")));
  for (const char* name : {"photo.jpg", "drawing.png", "scan.tif", "old.bmp", "turned.jpg"}) {
    Sh("convert " + Q(T.Path(name)) + " -auto-orient -thumbnail 96x96 " + Q(T.Path(std::string(name) + ".ref.png")));
    std::unique_ptr<TBitmap> b = Thumb(name, 96, 96);
    ASSERT_TRUE(b) << name;
    EXPECT_EQ(b->Width(), 96) << name;
    EXPECT_EQ(b->Height(), 60) << name;
    EXPECT_GT(Psnr(b.get(), T.Path(std::string(name) + ".ref.png")), 26.0) << name;
  }
  // Not a picture: no thumbnail, and nothing to try again until it changes.
  T.File("notes.txt", "hello");
  EXPECT_FALSE(Thumb("notes.txt", 96, 96));
  EXPECT_EQ(Sh("test -f " + Q(NativeFileName(GtThumbnailFailFile(T.WPath("notes.txt")))) + " && echo y"), "y");
}

// A factory that ignores the proportions is asked again for the side that
// fits; sizes of 0 ask for 200 x 200.
TEST_F(Thumbnails, TheNavigatorCorrectsAnswersOutOfProportion) {
  struct TFake : IShellItemImageFactory {
    std::vector<std::pair<Integer, Integer>>* Asked;
    std::pair<Integer, Integer> First;
    HRESULT GetImage(SIZE Size, UINT, HBITMAP* Bitmap) override {
      Asked->push_back({Size.cx, Size.cy});
      TBitmap b;
      b.SetPixelFormat(pf24bit);
      if (Asked->size() == 1)
        b.SetSize(First.first, First.second);
      else
        b.SetSize(Size.cx, Size.cy);
      *Bitmap = b.ReleaseHandle();
      return S_OK;
    }
  };
  struct {
    Integer W, H;
    std::pair<Integer, Integer> First;
    std::vector<std::pair<Integer, Integer>> Asked;
  } cases[] = {
      {200, 200, {400, 200}, {{200, 200}, {200, 100}}},
      {200, 200, {200, 400}, {{200, 200}, {100, 200}}},
      {200, 200, {210, 180}, {{200, 200}}},
      {0, 0, {200, 200}, {{200, 200}}},
  };
  T.File("a.jpg");
  for (const auto& c : cases) {
    std::vector<std::pair<Integer, Integer>> asked;
    GtSetImageFactoryHook([&](PCItemIDList) {
      auto f = std::make_unique<TFake>();
      f->Asked = &asked;
      f->First = c.First;
      return f;
    });
    std::unique_ptr<TBitmap> b = Thumb("a.jpg", c.W, c.H);
    GtSetImageFactoryHook(nullptr);
    EXPECT_EQ(asked, c.Asked) << c.First.first << "x" << c.First.second;
    ASSERT_TRUE(b);
  }
}

// The viewer that records what reaches it.
struct TViewer : IThumbnailViewer {
  std::vector<std::pair<Integer, Integer>> Got;  // index, width (0 for nullptr)
  void ThumbnailReady(TBitmap* Bitmap, Integer ImageIndex, const void*) override {
    Got.push_back({ImageIndex, Bitmap ? Bitmap->Width() : 0});
    delete Bitmap;
  }
};

TEST_F(Thumbnails, WorkItemsDeliverUnlessCancelled) {
  Sh("convert -size 50x40 xc:red " + Q(T.Path("r.png")));
  TViewer viewer;
  PItemIDList p = GtPathToPidl(T.WPath("r.png"));
  auto item = std::make_shared<TThumbnailWorkItem>(p, 96, 96, &viewer, 7, &viewer, &viewer, true);
  GlobalWorkerPool()->AddWorkItem(item);
  ASSERT_TRUE(GtTestPumpUntil([&] { return !viewer.Got.empty(); }, gt_test::kWaitMs));
  EXPECT_EQ(viewer.Got, (std::vector<std::pair<Integer, Integer>>{{7, 50}}));
  // Cancelled after it ran: the bitmap is freed and the viewer not called.
  auto late = std::make_shared<TThumbnailWorkItem>(p, 96, 96, &viewer, 8, &viewer, &viewer, true);
  late->RunWork();
  ASSERT_NE(late->Bitmap, nullptr);
  late->Cancel();
  late->DeliverProc();
  EXPECT_EQ(late->Bitmap, nullptr);
  EXPECT_EQ(viewer.Got.size(), 1u);
  CoTaskMemFree(p);
}

// The thumbnail view: every slot first shows the framed icon, then the
// picture in the same frame; each item gets its own picture, also when the
// size changes while thumbnails are on their way.
class ThumbnailView : public Thumbnails {
 protected:
  std::map<std::string, std::array<int, 3>> Colours = {
      {"a_red.png", {0, 0, 255}},    {"b_green.png", {0, 255, 0}},    {"c_blue.png", {255, 0, 0}},
      {"d_yellow.png", {0, 255, 255}}, {"e_cyan.png", {255, 255, 0}}, {"f_magenta.png", {255, 0, 255}}};
  TNsShellList* List = nullptr;
  std::vector<std::pair<Integer, std::array<int, 3>>> Updates;  // slot, frame pixel
  Integer Misplaced = 0;

  void SetUp() override {
    Thumbnails::SetUp();
    T.Dir("pics");
    const char* names[] = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF", "#FF00FF"};
    Integer i = 0;
    for (const auto& [file, bgr] : Colours)
      Sh("convert -size 120x80 'xc:" + std::string(names[i++]) + "' " + Q(T.Path("pics/" + file)));
    T.File("pics/g_notes.txt", "text");
    List = MakeList(vsIcon);
    List->SetThumbnailBorderColor(TColor(0x00808000));  // teal: R 0, G 0x80, B 0x80
    List->OnThumbnailUpdated = [this](TObject*, Integer Index, TBitmap* B) {
      Updates.push_back({Index, Px(B, 0, 0)});
      // A picture of one of the colours must go to the item of that colour.
      const auto shown = Px(B, B->Width() / 2, B->Height() / 4);
      for (Integer i = 0; i < List->Items()->Count(); ++i) {
        TListItem* it = List->Items()->Item(i);
        if (it->ImageIndex() != Index) continue;
        const auto own = Colours.find(N(it->Caption()));
        for (const auto& [file, bgr] : Colours)
          if (bgr == shown && (own == Colours.end() || own->second != shown)) ++Misplaced;
      }
    };
    List->SetThumbnails(true);
    List->SetPath(T.WPath("pics"));
  }
  // Every picture item's slot shows its own colour in the middle.
  bool AllShown() {
    for (Integer i = 0; i < List->Items()->Count(); ++i) {
      TListItem* it = List->Items()->Item(i);
      const auto c = Colours.find(N(it->Caption()));
      if (c == Colours.end()) continue;
      if (it->ImageIndex() < 0) return false;
      TBitmap b;
      if (!List->ThumbnailImageList()->GetBitmap(it->ImageIndex(), &b)) return false;
      if (Px(&b, b.Width() / 2, b.Height() / 4) != c->second) {
        return false;
      }
    }
    return true;
  }
};

TEST_F(ThumbnailView, SlotsShowTheFramedIconThenTheirOwnPicture) {
  EXPECT_EQ(List->ViewStyle(), vsIcon);
  EXPECT_EQ(List->LargeImages(), List->ThumbnailImageList());
  ASSERT_TRUE(GtTestPumpUntil([&] { return AllShown(); }, gt_test::kWaitMs));
  // Each slot was reported twice: the placeholder, then the picture, both
  // framed in the border colour.
  std::map<Integer, Integer> perSlot;
  for (const auto& [slot, frame] : Updates) {
    ++perSlot[slot];
    EXPECT_EQ(frame, (std::array<int, 3>{0x80, 0x80, 0})) << slot;
  }
  EXPECT_EQ(perSlot.size(), 7u);
  Integer twice = 0;
  for (const auto& [slot, n] : perSlot) twice += n == 2;
  EXPECT_EQ(twice, 6);  // the text file keeps its icon
  TBitmap b;
  ASSERT_TRUE(List->ThumbnailImageList()->GetBitmap(0, &b));
  EXPECT_EQ(b.Width(), 96);
  EXPECT_EQ(Px(&b, 0, 0), (std::array<int, 3>{0x80, 0x80, 0}));
  // The style setter turns thumbnails off; the large icons come back.
  List->SetViewStyle(vsIcon);
  EXPECT_FALSE(List->Thumbnails());
  EXPECT_NE(List->LargeImages(), List->ThumbnailImageList());
}

TEST_F(ThumbnailView, ASizeChangeWhileLoadingPutsNoPictureOnAnotherItem) {
  // The order flips between the changes, so that the slots are handed out
  // to the items in another order each time.
  for (Integer size : {64, 80, 48}) {
    GtTestPump(5);
    List->SetSortColumn(0);
    List->SetThumbnailWidth(size);
    List->SetThumbnailHeight(size);
  }
  ASSERT_TRUE(GtTestPumpUntil([&] { return AllShown(); }, gt_test::kWaitMs));
  GtTestPump(200);
  EXPECT_TRUE(AllShown());
  EXPECT_EQ(Misplaced, 0);
  TBitmap b;
  ASSERT_TRUE(List->ThumbnailImageList()->GetBitmap(0, &b));
  EXPECT_EQ(b.Width(), 48);
}

TEST_F(ThumbnailView, DeliveriesOutsideTheSlotsAreRefused) {
  ASSERT_TRUE(GtTestPumpUntil([&] { return AllShown(); }, gt_test::kWaitMs));
  const Integer count = List->ThumbnailImageList()->Count();
  const size_t before = Updates.size();
  for (Integer index : {count, count + 5, -1}) {
    auto* b = new TBitmap;
    b->SetSize(96, 96);
    List->ThumbnailReady(b, index, List->Items()->Item(0));
  }
  List->ThumbnailReady(nullptr, 0, List->Items()->Item(0));
  EXPECT_EQ(Updates.size(), before);
  EXPECT_EQ(List->ThumbnailImageList()->Count(), count);
  EXPECT_TRUE(AllShown());
}

// A picture rewritten on disk gets a new thumbnail at the list's next
// refresh (the notifier's delay): its slot shows the new colour.
TEST_F(ThumbnailView, APictureRewrittenOnDiskShowsItsNewThumbnail) {
  ASSERT_TRUE(GtTestPumpUntil([&] { return AllShown(); }, gt_test::kWaitMs));
  // A later time than the first picture's, whatever the clock's second:
  // the desktop's thumbnail cache keys its entries by it.
  const std::string file = T.Path("pics/a_red.png");
  Sh("convert -size 120x80 'xc:#0000FF' " + Q(file) + " && touch -d @" + std::to_string(time(nullptr) + 2) + " " +
     Q(file));
  auto shows = [&](const std::array<int, 3>& Colour) {
    for (Integer i = 0; i < List->Items()->Count(); ++i) {
      TListItem* it = List->Items()->Item(i);
      if (N(it->Caption()) != "a_red.png" || it->ImageIndex() < 0) continue;
      TBitmap b;
      return List->ThumbnailImageList()->GetBitmap(it->ImageIndex(), &b) &&
             Px(&b, b.Width() / 2, b.Height() / 4) == Colour;
    }
    return false;
  };
  EXPECT_TRUE(GtTestPumpUntil([&] { return shows({255, 0, 0}); }, gt_test::kWaitMs));
}

// The background picture reaches the list from memory, tiled or at a corner.
TEST_F(Thumbnails, TheBackgroundPictureShowsWithoutAFile) {
  TNsShellList* list = MakeList(vsIcon);
  list->SetPath(T.WPath(""));
  auto solid = [](Integer W, Integer H, uint8_t B, uint8_t G, uint8_t R) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(W, H);
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) {
        auto* p = static_cast<uint8_t*>(bmp->ScanLine(y)) + 3 * x;
        p[0] = B, p[1] = G, p[2] = R;
      }
    return bmp;
  };
  auto pixel = [&](Integer X, Integer Y) {
    std::vector<uint32_t> px;
    Integer w = 0, h = 0;
    GtTestPump(50);
    EXPECT_TRUE(GtTestGrab(list->Handle(), px, w, h));
    return X < w && Y < h ? px[size_t(Y * w + X)] & 0xFFFFFF : 0u;
  };
  const std::string before = Sh("ls " + Q(NativeFileName(GetTempDir())) + " | grep -c BackgroundImage || true");
  auto red = solid(8, 8, 0, 0, 255);
  list->SetBackgroundImage(red.get());  // tiled by default
  EXPECT_EQ(pixel(300, 250), 0xFF0000u);
  EXPECT_EQ(pixel(420, 20), 0xFF0000u);
  auto blue = solid(30, 30, 255, 0, 0);
  list->SetBackgroundImage(blue.get());
  list->SetBackgroundImageStyle(bisLeftTop);
  EXPECT_EQ(pixel(10, 10), 0x0000FFu);
  EXPECT_EQ(pixel(300, 250), 0xFFFFFFu);
  list->SetBackgroundImageStyle(bisRightBottom);
  EXPECT_EQ(pixel(10, 10), 0xFFFFFFu);
  list->SetBackgroundImage(nullptr);
  EXPECT_EQ(pixel(300, 250), 0xFFFFFFu);
  EXPECT_EQ(Sh("ls " + Q(NativeFileName(GetTempDir())) + " | grep -c BackgroundImage || true"), before);
}

}  // namespace shellthumbs_tests
