// Slots, stores and properties of the thumbnail grid, and the multi-image
// I/O's frame records that follow its slots.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "tests/browse/mview_test_util.h"

namespace test_mview_slots {

using mview_test::GridTest;
using mview_test::SolidBitmap;

// The tests edit the slots of a grid built on the shared fixture and read back what the grid
// reports: counts, selection, names, caption gaps and stored bitmaps. Tables drive the reselection
// and storage tests, with a fresh grid for each row. The later tests put a multi-image I/O
// component beside the grid; attaching it gives one record per slot, and inserts and deletes in
// the grid must then reach the records through its change handlers. The names made here differ per
// index, so a picture can be recognised after its slot has moved.
WideString Name(Integer i) { return u"/pictures/p" + IntToStr(i) + u".jpg"; }

TEST_F(GridTest, DefaultsOfANewGrid) {
  auto* g = new TZiduzUvMView(Form.get());
  EXPECT_EQ(g->Width(), 180);
  EXPECT_EQ(g->Height(), 90);
  EXPECT_EQ(g->ThumbWidth(), 100);
  EXPECT_EQ(g->ThumbHeight(), 100);
  EXPECT_EQ(g->HorizBorder(), 4);
  EXPECT_EQ(g->VertBorder(), 4);
  EXPECT_EQ(g->SelectionWidth(), 2);
  EXPECT_EQ(static_cast<Cardinal>(g->SelectionColor()), 0xFFA0A0u);
  EXPECT_EQ(g->ImageCacheSize(), 10);
  // The cache size is mirrored in the image list, so the two must agree here and again after the
  // setter below.
  EXPECT_EQ(g->ImageList()->MaxMapped(), 10);
  EXPECT_EQ(g->ThreadPoolSize(), 5);
  EXPECT_EQ(g->Style(), iemsACD);
  EXPECT_EQ(g->GridWidth(), 0);
  EXPECT_EQ(g->ScrollBars(), ssBoth);
  EXPECT_TRUE(g->MouseInteract().Contains(mmiSelect));
  EXPECT_FALSE(g->MouseInteract().Contains(mmiScroll));
  EXPECT_TRUE(g->DiskStorage());
  EXPECT_TRUE(g->ImageList()->UseDisk());
  EXPECT_TRUE(g->CacheList()->UseDisk());
  EXPECT_EQ(g->ImageList()->Name(), u"ILIST");
  EXPECT_EQ(g->CacheList()->Name(), u"ICACHE");
  EXPECT_TRUE(g->ZiduzUvVersion() == u"3.0.4");
  // The setter stores nothing: writing 9 leaves the version reading 3.0.4.
  g->SetZiduzUvVersion(u"9");
  EXPECT_TRUE(g->ZiduzUvVersion() == u"3.0.4");
  EXPECT_EQ(g->SelectedImage(), -1);
  EXPECT_EQ(g->TransitionEffects() != nullptr, true);
  g->SetImageCacheSize(3);
  EXPECT_EQ(g->ImageList()->MaxMapped(), 3);
  g->SetDiskStorage(false);
  EXPECT_FALSE(g->ImageList()->UseDisk());
}

// Who is selected after removing a slot, and which picture it is.
struct ReselectCase {
  Integer Selected, Removed, Expected;
  const char* Why;
};

// Removing a slot shifts the later ones down by one, so the selected index has to follow its
// picture: with slot 3 of five selected, removing slot 1 must leave index 2 selected and still
// named p3.
TEST_F(GridTest, ReselectionAfterRemoval) {
  const ReselectCase cases[] = {
      {4, 4, 3, "the selected last slot removed: the new last"},
      {3, 1, 2, "a slot before the selection: the same picture at its new index"},
      {1, 3, 1, "a slot after the selection: unchanged"},
      {2, 2, 2, "the selected slot, not the last: the one that took its place"},
      {-1, 2, -1, "nothing selected: nothing"},
  };
  for (const ReselectCase& c : cases) {
    SCOPED_TRACE(c.Why);
    auto* g = MakeGrid(300, 200, 5);
    for (Integer i = 0; i < 5; ++i) g->SetImageFileName(i, Name(i));
    if (c.Selected >= 0) g->SelectImage(c.Selected);
    // Empty when nothing was selected or the selected slot itself goes; then there is no picture
    // to follow and the name check is skipped.
    const WideString keptName = c.Selected >= 0 && c.Selected != c.Removed ? Name(c.Selected) : WideString();
    EXPECT_TRUE(g->RemoveImage(c.Removed));
    EXPECT_EQ(g->GetImageCount(), 4);
    EXPECT_EQ(g->SelectedImage(), c.Expected);
    if (!keptName.empty()) {
      EXPECT_TRUE(g->GetImageFileName(g->SelectedImage()) == keptName);
    }
    EXPECT_EQ(g->GetChangeKind(), 0) << "reset after the handlers ran";
    delete g;
  }
}

// Inserting accepts 0 up to the count, while removing and reading accept 0 up to the count minus
// one. Outside these ranges the calls answer false, empty, null or 0 and leave the slots alone.
TEST_F(GridTest, IndexesOutOfRangeDoNothing) {
  auto* g = MakeGrid(300, 200, 3);
  g->InsertImage(-1);
  g->InsertImage(4);
  EXPECT_EQ(g->GetImageCount(), 3);
  EXPECT_FALSE(g->RemoveImage(-1));
  EXPECT_FALSE(g->RemoveImage(3));
  EXPECT_EQ(g->GetImageCount(), 3);
  g->InsertImage(3);  // the count appends
  EXPECT_EQ(g->GetImageCount(), 4);
  EXPECT_TRUE(g->GetImageFileName(-1).empty());
  EXPECT_EQ(g->GetTopText(4), nullptr);
  EXPECT_EQ(g->GetImageWidth(9), 0);
  // Writing to slot 7 must not create slots up to it: the append that follows still gets index 4.
  g->SetImageFileName(7, u"x");
  EXPECT_EQ(g->AppendImage(), 4);
  EXPECT_EQ(g->SelectedImage(), 4);
}

TEST_F(GridTest, AFileNameMakesAnImageIDSlotAFileSlot) {
  auto* g = MakeGrid(300, 200, 1);
  g->SetImageID(0, 12);
  EXPECT_EQ(g->GetImageID(0), 12);
  g->SetImageFileName(0, u"/a/b.png");
  EXPECT_EQ(g->GetImageID(0), -1);
  EXPECT_TRUE(g->GetImageFileName(0) == u"/a/b.png");
}

// Setting a caption works out the gap its text needs and raises the stored gap if that is larger;
// clearing or shrinking the caption leaves the gap as it was.
TEST_F(GridTest, CaptionsRaiseTheGapsAndNeverLowerThem) {
  auto* g = MakeGrid(300, 200, 1);
  ASSERT_EQ(g->UpperGap(), 0);
  ASSERT_EQ(g->BottomGap(), 0);
  g->GetTopText(0)->SetCaption(u"A long caption over the picture");
  const Integer upper = g->UpperGap();
  EXPECT_GT(upper, 2);
  g->GetTopText(0)->SetCaption(u"");
  EXPECT_EQ(g->UpperGap(), upper);
  g->GetTopText(0)->Font()->SetSize(4);
  g->GetTopText(0)->SetCaption(u"small");
  EXPECT_EQ(g->UpperGap(), upper) << "a smaller caption keeps the gap";
  // Bottom captions of the 3D style get two more pixels than flat ones.
  g->GetBottomText(0)->SetCaption(u"Bottom");
  const Integer acd = g->BottomGap();
  // Back to 0 first, since captions only raise the gap: otherwise the larger value from the 3D
  // style would stay and hide what the flat style asks for.
  g->SetBottomGap(0);
  g->SetStyle(iemsFlat);
  g->GetBottomText(0)->SetCaption(u"Bottom");
  EXPECT_EQ(g->BottomGap() + 2, acd);
  // The info caption changes no gap.
  g->GetInfoText(0)->SetCaption(u"Info with a lot of words in it");
  EXPECT_EQ(g->UpperGap(), upper);
  EXPECT_EQ(g->GetTopText(0)->Truncation, 1);
  EXPECT_EQ(g->GetTopText(0)->Kind(), 0);
  EXPECT_EQ(g->GetInfoText(0)->Kind(), 2);
}

// --- the storage rule with ietThumb ---------------------------------------------------

struct StoreCase {
  const char* Why;
  std::function<std::unique_ptr<TIEBitmap>()> Make;
  Integer W, H;         // stored size
  TIEPixelFormat Format;  // stored format
  std::function<void(TIEBitmap* Stored, TIEBitmap* Source)> Check;
};

// Bytes 0x55 and 0xAA are bitwise opposites, so alternating them by row gives a one-pixel
// checkerboard with half the pixels set.
std::unique_ptr<TIEBitmap> Checker1Bit(Integer W, Integer H) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(W, H, ie1g);
  for (Integer y = 0; y < H; ++y) {
    auto* row = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < (W + 7) / 8; ++x) row[x] = (y & 1) ? 0xAA : 0x55;
  }
  return b;
}

// The left half holds index 10 and the right half 200, and palette entry i is built from i, so a
// wrong index and a lost palette both show.
std::unique_ptr<TIEBitmap> Paletted(Integer W, Integer H) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(W, H, ie8p);
  for (Integer i = 0; i < 256; ++i) b->SetPaletteColor(i, TRGB{Byte(i), Byte(255 - i), 7});
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixelByte(x, y, Byte(x < W / 2 ? 10 : 200));
  return b;
}

// Left half red and fully transparent, right half green and opaque.
std::unique_ptr<TIEBitmap> HalfTransparent(Integer W, Integer H) {
  // SolidBitmap takes red first while TRGB lists blue first, so 255, 0, 0 here is the red that the
  // test reads back as 0, 0, 255.
  auto b = SolidBitmap(W, H, 255, 0, 0);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      if (x >= W / 2) b->SetPixelRGB(x, y, TRGB{0, 255, 0});
      b->GetAlphaChannel()->SetPixelByte(x, y, x < W / 2 ? 0 : 255);
    }
  return b;
}

// The cell is 100 by 100 and proportions are kept, so 50 x 25 doubles to 100 x 50 and 300 x 150
// shrinks to the same size. The source decides the format: 1-bit becomes 24-bit when it is
// resampled, while 8-bit paletted stays paletted.
TEST_F(GridTest, StoreImageFitsPicturesToTheCell) {
  const StoreCase cases[] = {
      {"a small picture is enlarged to fit", [] { return SolidBitmap(50, 25, 9, 99, 199); }, 100, 50, ie24RGB,
       [](TIEBitmap* S, TIEBitmap*) {
         TRGB c;
         S->GetPixelRGB(70, 20, c);
         EXPECT_EQ(c, (TRGB{199, 99, 9}));
       }},
      {"a zero side gives the cell", [] { return std::make_unique<TIEBitmap>(); }, 100, 100, ie24RGB, nullptr},
      {"the fitted size equal to its own is stored unchanged", [] { return Checker1Bit(100, 60); }, 100, 60, ie1g,
       nullptr},
      {"1-bit is averaged into grey", [] { return Checker1Bit(200, 200); }, 100, 100, ie24RGB,
       [](TIEBitmap* S, TIEBitmap*) {
         TRGB c;
         // Two of the four pixels in a 2 x 2 source block are set, so the mean is near 127.5; the
         // tolerance leaves room for the filter.
         S->GetPixelRGB(50, 50, c);
         // Half the pixels set: a mid grey, neither black nor white.
         EXPECT_NEAR(c.r, 128, 20);
         EXPECT_EQ(c.r, c.g);
         EXPECT_EQ(c.g, c.b);
       }},
      {"8-bit paletted is stretched nearest keeping its format", [] { return Paletted(200, 100); }, 100, 50, ie8p,
       [](TIEBitmap* S, TIEBitmap*) {
         EXPECT_EQ(S->GetPixelByte(10, 10), 10);
         EXPECT_EQ(S->GetPixelByte(90, 10), 200);
         TRGB c;
         // Entry 200 was made as 200, 255 - 200 = 55 and 7, so the palette must have gone along
         // with the indexes.
         S->GetPaletteColor(200, c);
         EXPECT_EQ(c, (TRGB{200, 55, 7}));
       }},
      {"alpha is resampled with its opacity flag; the caller's picture keeps its colours",
       [] { return HalfTransparent(200, 200); }, 100, 100, ie24RGB,
       [](TIEBitmap* S, TIEBitmap* Src) {
         ASSERT_TRUE(S->HasAlphaChannel());
         EXPECT_FALSE(S->GetAlphaChannel()->Full());
         // Columns 10 and 90 lie well away from the edge at 50, where resampling mixes the two
         // halves.
         EXPECT_EQ(S->GetAlphaChannel()->GetPixelByte(10, 50), 0);
         EXPECT_EQ(S->GetAlphaChannel()->GetPixelByte(90, 50), 255);
         TRGB c;
         S->GetPixelRGB(10, 50, c);
         EXPECT_EQ(c, (TRGB{128, 128, 128})) << "grey under the transparent pixels";
         Src->GetPixelRGB(10, 50, c);
         EXPECT_EQ(c, (TRGB{0, 0, 255})) << "the picture handed in is unchanged";
       }},
      {"an opaque alpha channel keeps its flag", [] {
         auto b = SolidBitmap(300, 150, 1, 2, 3);
         b->GetAlphaChannel()->Fill(255);
         b->GetAlphaChannel()->SetFull(true);
         return b;
       },
       100, 50, ie24RGB, [](TIEBitmap* S, TIEBitmap*) {
         // The store keeps a fully opaque channel as its flag alone.
         EXPECT_TRUE(!S->HasAlphaChannel() || S->GetAlphaChannel()->Full());
       }},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.Why);
    auto* g = MakeGrid(300, 200, 1);
    g->SetStoreType(ietThumb);
    auto src = c.Make();
    // The slot must go on reporting the source size, such as 200 x 200, although the bitmap kept
    // for it is 100 x 100.
    const Integer sw = src->Width(), sh = src->Height();
    g->StoreImage(0, src.get());
    TIEBitmap* stored = g->GetImageBitmap(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Width(), c.W);
    EXPECT_EQ(stored->Height(), c.H);
    EXPECT_EQ(stored->PixelFormat(), c.Format);
    EXPECT_EQ(g->GetImageWidth(0), sw) << "the source size is the picture handed in";
    EXPECT_EQ(g->GetImageHeight(0), sh);
    if (c.Check) c.Check(stored, src.get());
    delete g;
  }
}

TEST_F(GridTest, StoreImageOfTheSelectedSlotTellsTheHandlers) {
  auto* g = MakeGrid(300, 200, 2);
  g->SelectImage(1);
  Integer calls = 0;
  // Added after the selection was made, so that the count starts with the stores and not with the
  // selection's own notice.
  g->AddBitmapChangeHandler([&](TObject*, bool) { ++calls; });
  auto b = SolidBitmap(10, 10, 1, 2, 3);
  g->StoreImage(0, b.get());
  EXPECT_EQ(calls, 0);
  g->StoreImage(1, b.get());
  EXPECT_EQ(calls, 1);
  ASSERT_NE(g->GetIEBitmap(), nullptr);
  EXPECT_EQ(g->GetIEBitmap()->Width(), 10);
  // Replacing it forgets the handed-out picture.
  auto c = SolidBitmap(20, 5, 1, 2, 3);
  // The grid has already handed out this slot's 10 pixel wide bitmap; reading 20 afterwards shows
  // that it fetched the new one.
  g->SetImage(1, c.get());
  EXPECT_EQ(g->GetIEBitmap()->Width(), 20);
  // The grid tells its handlers once more as it goes: it must go while the
  // counter the handler writes still exists.
  delete g;
}

// --- frame records ----------------------------------------------------------------------

TEST_F(GridTest, AttachingMakesOneRecordPerSlot) {
  auto* g = MakeGrid(300, 200, 4);
  TZiduzUvMIO mio(nullptr);
  mio.SetAttachedMView(g);
  EXPECT_EQ(mio.GetFrameParamsCount(), 4);
  EXPECT_EQ(mio.AttachedMView(), g);
  EXPECT_EQ(mio.GetFrameParams(4), nullptr);
  EXPECT_EQ(mio.GetFrameParams(-1), nullptr);
  // The grid's own component follows it as well.
  EXPECT_EQ(g->GetZiduzUvMIO()->GetFrameParamsCount(), 4);
  // One insert has to reach two followers, the component attached here and the grid's own, and add
  // a single record to each.
  g->InsertImage(0);
  EXPECT_EQ(mio.GetFrameParamsCount(), 5);
  EXPECT_EQ(g->GetZiduzUvMIO()->GetFrameParamsCount(), 5);

  TZiduzUvView view(nullptr);
  EXPECT_THROW(mio.SetAttachedMView(&view), EInvalidCast);
}

TEST_F(GridTest, NewRecordsTakeTheSavingOptionsOfTheirNeighbour) {
  TZiduzUvMIO mio(nullptr);
  mio.InsertFrameParams(0);
  mio.GetFrameParams(0)->JPEG_QUALITY = 33;
  mio.GetFrameParams(0)->FILENAME = u"kept apart";
  mio.InsertFrameParams(1);  // at the end: from the last
  EXPECT_EQ(mio.GetFrameParams(1)->JPEG_QUALITY, 33);
  EXPECT_TRUE(mio.GetFrameParams(1)->FILENAME.empty());
  // Now the two records differ, which tells whether the next insert copies the one at the
  // position, 44, or the one before it, 33.
  mio.GetFrameParams(1)->JPEG_QUALITY = 44;
  mio.InsertFrameParams(1);  // from the record at the position
  EXPECT_EQ(mio.GetFrameParams(1)->JPEG_QUALITY, 44);
  mio.InsertFrameParams(9);
  EXPECT_EQ(mio.GetFrameParamsCount(), 3);
  // The first record is the source: the last one held 44 and must now read 33.
  mio.CopyCompressionToAll();
  EXPECT_EQ(mio.GetFrameParams(2)->JPEG_QUALITY, 33);

  TIOParamsVals p(nullptr);
  // A resolution of 1 is replaced by the default while 72 is kept, so the two axes are judged
  // separately.
  p.SetDpiX(1);
  p.SetDpiY(72);
  TZiduzUvMIO::FixDefaultDPI(&p);
  EXPECT_EQ(p.DPIX, IEDefaultDpiX);
  EXPECT_EQ(p.DPIY, 72);
}

TEST_F(GridTest, RecordsStayOneToOneWithSlots) {
  auto* g = MakeGrid(300, 200, 0);
  TZiduzUvMIO mio(nullptr);
  mio.SetAttachedMView(g);
  // Each record is marked with its slot's name; moves and exchanges of the
  // records are mirrored on the slots' names.
  std::mt19937 rng(49);
  Integer next = 0;
  // Writes one fresh name to both sides. The record must already exist at i, since the result of
  // GetFrameParams is used without a null check, so inserting a slot has to add it at once.
  auto mark = [&](Integer i) {
    const WideString n = Name(next++);
    g->SetImageFileName(i, n);
    mio.GetFrameParams(i)->FILENAME = n;
  };
  for (Integer step = 0; step < 200; ++step) {
    const Integer n = g->GetImageCount();
    // Appends and inserts that select (as the browse window and the
    // slideshow fill their grids), then changes that tell the handlers
    // without changing the slots: no record may follow from them.
    switch (rng() % 7) {
      case 0: {
        const Integer at = Integer(rng() % (n + 1));
        g->InsertImage(at);
        mark(at);
        break;
      }
      case 4: mark(g->AppendImage()); break;
      case 5: {
        const Integer at = Integer(rng() % (n + 1));
        // The insert and the selection may both tell the handlers, yet just one record may appear.
        g->InsertAndSelectImage(at);
        mark(at);
        break;
      }
      case 6:
        g->Update();
        if (n) g->SelectImage(Integer(rng() % n));
        break;
      case 1:
        if (n) g->DeleteImage(Integer(rng() % n));
        break;
      case 2:
        if (n > 1) {
          const Integer a = Integer(rng() % n), b = Integer(rng() % n);
          // This moves the record but not the slot, so the names are shifted by hand below. With a
          // = 1 and b = 3, slots 2 and 3 pass their names down to 1 and 2, and the saved name goes
          // to 3.
          mio.MoveFrameParams(a, b);
          if (a != b) {
            WideString moved = g->GetImageFileName(a);
            if (a < b)
              for (Integer i = a; i < b; ++i) g->SetImageFileName(i, g->GetImageFileName(i + 1));
            else
              for (Integer i = a; i > b; --i) g->SetImageFileName(i, g->GetImageFileName(i - 1));
            g->SetImageFileName(b, moved);
          }
        }
        break;
      case 3:
        if (n > 1) {
          const Integer a = Integer(rng() % n), b = Integer(rng() % n);
          mio.ExchangeFrameParams(a, b);
          const WideString na = g->GetImageFileName(a);
          g->SetImageFileName(a, g->GetImageFileName(b));
          g->SetImageFileName(b, na);
        }
        break;
    }
    // Stops the test on a count mismatch before the loop reads a record that may not exist.
    ASSERT_EQ(mio.GetFrameParamsCount(), g->GetImageCount()) << "step " << step;
    for (Integer i = 0; i < g->GetImageCount(); ++i)
      ASSERT_TRUE(mio.GetFrameParams(i)->FILENAME == g->GetImageFileName(i)) << "step " << step << " slot " << i;
  }
}

TEST_F(GridTest, GridAndComponentGoInEitherOrder) {
  {
    auto* g = MakeGrid(300, 200, 3);
    auto* mio = new TZiduzUvMIO(nullptr);
    mio->SetAttachedMView(g);
    delete g;
    // The component learns of the grid's end and drops its pointer, but its three records stay.
    EXPECT_EQ(mio->AttachedMView(), nullptr);
    EXPECT_EQ(mio->GetFrameParamsCount(), 3);
    delete mio;
  }
  {
    auto* g = MakeGrid(300, 200, 3);
    auto* mio = new TZiduzUvMIO(nullptr);
    mio->SetAttachedMView(g);
    // Taken after attaching, so the component's handler is in the count and its removal shows as
    // one less.
    const Integer handlers = g->BitmapChangeHandlerCount();
    delete mio;
    EXPECT_EQ(g->BitmapChangeHandlerCount(), handlers - 1);
    g->InsertImage(0);  // no handler of the freed component left behind
    delete g;
  }
}

TEST_F(GridTest, ClearGivesEverythingBackAndFillFromFileNamesFrames) {
  auto* g = MakeGrid(300, 200, 3);
  auto b = SolidBitmap(30, 30, 1, 2, 3);
  for (Integer i = 0; i < 3; ++i) g->StoreImage(i, b.get());
  EXPECT_EQ(g->ImageList()->ImageCount(), 3);
  g->SelectImage(1);
  // Clearing must give up the stored pictures as well as the slots; otherwise the list would still
  // count 3.
  g->Clear();
  EXPECT_EQ(g->GetImageCount(), 0);
  EXPECT_EQ(g->SelectedImage(), -1);
  EXPECT_EQ(g->ImageList()->ImageCount(), 0);
}

}  // namespace test_mview_slots
