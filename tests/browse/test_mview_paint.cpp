// Painting of the thumbnail grid: cells, pictures scaled into them, captions,
// frames, the walk that asks for missing pictures and its events.
#include <gtest/gtest.h>

#include "browse/ziduzuvmview.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "tests/browse/mview_test_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace test_mview_paint {

using mview_test::GridTest;
using mview_test::SolidBitmap;

// The painted client area, read back as colour triples.
struct Painted {
  // Declared before Pixels, which wraps it: members are destroyed in reverse order, so the wrapper
  // goes before the bitmap it was given.
  TBitmap Bitmap;
  TIEBitmap Pixels;
  // Painting happens inside the constructor, so a test that only needs the effects of one paint
  // builds a Painted in a block of its own and never reads it.
  explicit Painted(TZiduzUvMView* G) {
    G->PaintToBitmap(&Bitmap);
    Pixels.EncapsulateTBitmap(&Bitmap, false);
  }
  TRGB At(Integer X, Integer Y) {
    TRGB c;
    Pixels.GetPixelAsRGB(X, Y, c);
    return c;
  }
};

// A TColor keeps blue in bits 16 to 23 and red in the low byte, and TRGB is initialised blue
// first, so the bytes pass over in that order: 0x0000FF, red, becomes {0, 0, 255}. The literal
// triples in the tests below read the same way.
TRGB Rgb(TColor C) {
  const Cardinal v = ColorToRGB(C);
  return TRGB{Byte(v >> 16), Byte(v >> 8), Byte(v)};
}

// The scale is the smaller of 100 / 50 and 100 / 25, so 50 x 25 doubles to 100 x 50, and the 50
// rows left over are split into 25 above and 25 below.
TEST_F(GridTest, ASmallPictureIsEnlargedAndCentredInItsCell) {
  auto* g = MakeGrid(300, 200, 1);
  g->SetThumbnailsBackground(static_cast<TColor>(0x00FF00));  // green cells
  auto pic = SolidBitmap(50, 25, 255, 0, 0);
  g->SetImage(0, pic.get());
  Painted p(g);
  // Cell at 4, 4; the picture 100 x 50 at y + 25.
  EXPECT_EQ(p.At(4 + 50, 4 + 25), (TRGB{0, 0, 255}));
  // The picture covers rows 29 to 78. This is its last pixel at the bottom right; the next two
  // checks take rows 28 and 79, just outside it, which must still be green.
  EXPECT_EQ(p.At(4 + 99, 4 + 74), (TRGB{0, 0, 255}));
  EXPECT_EQ(p.At(4 + 50, 4 + 24), (TRGB{0, 255, 0}));
  EXPECT_EQ(p.At(4 + 50, 4 + 75), (TRGB{0, 255, 0}));
  // No 3D frame with both gaps 0 and no info caption.
  EXPECT_EQ(p.At(4, 4), (TRGB{0, 255, 0}));
  // The rectangle has the drawn size but starts at 0, 0, not at the picture's place in the client
  // area, which is 4, 29.
  EXPECT_EQ(g->GetImageRect(0), TRect(0, 0, 100, 50));
  EXPECT_TRUE(g->HasThumbnail(0)) << "kept in ICACHE";
  // Drawn again from the cache, identically.
  Painted q(g);
  EXPECT_EQ(q.At(4 + 50, 4 + 25), (TRGB{0, 0, 255}));
  // An Update drops the cached thumbnails.
  g->Update();
  EXPECT_FALSE(g->HasThumbnail(0));
}

// A slot whose stored picture has no pixels draws an empty cell: nothing is
// scaled, rendered or cached for it.
TEST_F(GridTest, AnEmptyStoredPictureDrawsAnEmptyCell) {
  auto* g = MakeGrid(300, 200, 2);
  g->SetThumbnailsBackground(static_cast<TColor>(0x00FF00));
  TIEBitmap empty;
  g->SetImage(0, &empty);
  // The second slot is the control: it shows that the same paint does draw and cache a picture
  // that has pixels.
  auto pic = SolidBitmap(20, 20, 255, 0, 0);
  g->SetImage(1, pic.get());
  ASSERT_TRUE(g->HasImage(0)) << "stored, without pixels";
  Painted p(g);
  EXPECT_FALSE(g->HasThumbnail(0));
  EXPECT_TRUE(g->HasThumbnail(1));
  EXPECT_EQ(g->GetImageRect(0), TRect(0, 0, 0, 0));
  // Steps of 9 run 4, 13 and so on to 103, so the first and last row and column of the 100 pixel
  // cell are sampled too.
  for (Integer y = 4; y < 104; y += 9)
    for (Integer x = 4; x < 104; x += 9) ASSERT_EQ(p.At(x, y), (TRGB{0, 255, 0})) << x << "," << y;
  EXPECT_EQ(p.At(108 + 50, 4 + 50), (TRGB{0, 0, 255}));
}

TEST_F(GridTest, CaptionsAreShortenedToTheCell) {
  TBitmap b;
  b.SetSize(10, 10);
  TCanvas* c = b.Canvas();
  c->Font()->SetName(u"Arial");
  c->Font()->SetSize(10);
  const WideString text = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Room for eight letters and the dots, so the 26 letters can't fit and each case has to shorten.
  const Integer w = c->TextWidth(u"ABCDEFGH...");
  struct Case {
    Byte Truncation;
    bool Bottom;
  };
  for (const Case k : {Case{0, false}, Case{1, false}, Case{1, true}}) {
    const WideString s = IEMViewShortenCaption(text, k.Truncation, c, w, k.Bottom);
    SCOPED_TRACE(WideToUtf8(s));
    EXPECT_LT(s.size(), text.size());
    // A bottom caption gives up four pixels of the width, so its text has to fit in w - 4.
    EXPECT_LE(c->TextWidth(s) + (k.Bottom ? 4 : 0), w);
    if (k.Truncation == 0) {
      EXPECT_EQ(s.substr(0, 3), u"ABC");
      EXPECT_EQ(s.substr(s.size() - 3), u"...");
    } else {
      EXPECT_EQ(s.substr(0, 3), u"...");
      EXPECT_EQ(s.substr(s.size() - 3), u"XYZ") << "the end is kept";
    }
  }
  // The letter is wider than the one pixel allowed; shortening stops at a single character instead
  // of ending with nothing.
  EXPECT_TRUE(IEMViewShortenCaption(u"W", 0, c, 1, false) == u"W") << "one character is never shortened";
  EXPECT_TRUE(IEMViewShortenCaption(u"short", 1, c, 500, false) == u"short");
}

TEST_F(GridTest, SelectionFrameUnlessTheOwnerPlacesTheCell) {
  auto* g = MakeGrid(300, 200, 2);
  g->SetThumbnailsBackground(static_cast<TColor>(0x00FF00));
  g->SetSelectionColor(static_cast<TColor>(0x0000FF));  // red
  g->SelectImage(1);
  // Counts red pixels in the top row of the second cell, which spans x 108 to 207 (4 + 100 + 4 is
  // its left edge).
  auto count = [&](Painted& p) {
    Integer n = 0;
    for (Integer x = 108; x < 208; ++x)
      if (p.At(x, 4) == (TRGB{0, 0, 255})) ++n;
    return n;
  };
  {
    Painted p(g);
    EXPECT_GT(count(p), 80) << "the frame's top edge";
  }
  // The handler does nothing and slot 1 stays selected: its being assigned is enough to leave the
  // frame out.
  g->OnBeforeImageDrawEx = [](TObject*, Integer, Integer, Integer, TBitmap*, TRect&) {};
  {
    Painted p(g);
    EXPECT_EQ(count(p), 0);
  }
}

TEST_F(GridTest, ChessboardShowsOnlyUnderThePicture) {
  auto* g = MakeGrid(300, 200, 1);
  g->SetStyle(iemsFlat);
  g->SetThumbnailsBackground(static_cast<TColor>(0x00FF00));
  g->SetThumbnailsBackgroundStyle(iebsChessboard);
  g->SetChessboardStyle(4, bsSolid);
  // As wide as the cell and half as high, so it is drawn unscaled with a band of 25 rows of plain
  // cell above and below.
  auto pic = SolidBitmap(100, 50, 255, 0, 0);
  for (Integer y = 0; y < 50; ++y)
    for (Integer x = 0; x < 100; ++x) pic->GetAlphaChannel()->SetPixelByte(x, y, 0);  // all transparent
  g->SetImage(0, pic.get());
  Painted p(g);
  // Inside the picture (y 29..78) two colours alternate; outside only green.
  std::set<Cardinal> inside, outside;
  // Row 50 crosses the picture and row 10 the band above it. With squares of 4 pixels, a run of
  // 100 pixels meets both colours of the board.
  for (Integer x = 4; x < 104; ++x) {
    const TRGB a = p.At(x, 50), b = p.At(x, 10);
    inside.insert(Cardinal(a.r) << 16 | a.g << 8 | a.b);
    outside.insert(Cardinal(b.r) << 16 | b.g << 8 | b.b);
  }
  EXPECT_GE(inside.size(), 2u);
  EXPECT_EQ(outside, (std::set<Cardinal>{0x00FF00}));
}

// Runs twice: with RemoveCorrupted and no workers the paint reads the files itself and drops the
// failed slots; without it, workers read them and a failed slot stays, with the wrong-image
// picture.
TEST_F(GridTest, UnreadableFilesAreRemovedInTheFirstPaint) {
  gt_test::TempDir dir("mview");
  int status = 0;
  gt_test::Capture("cd '" + dir.Path + "' && for i in 0 1 2 3 4 5 6; do convert -size 8x8 xc:red p$i.png; done",
                   &status);
  ASSERT_EQ(status, 0);
  for (const bool removeCorrupted : {true, false}) {
    SCOPED_TRACE(removeCorrupted);
    // Ten cells need 4 + 10 * 104 = 1044 pixels, so all of them lie in one visible row and a
    // single paint reaches every slot.
    auto* g = MakeGrid(1100, 300, 10);
    g->SetGridWidth(-1);
    g->SetThreadPoolSize(removeCorrupted ? 0 : 5);
    g->SetRemoveCorrupted(removeCorrupted);
    Integer good = 0;
    for (Integer i = 0; i < 10; ++i) {
      // Removing slot 2 or 5 moves the later slots down by one, so a walk that simply stepped on
      // would miss the next picture; slot 9 tests removal at the very end.
      const bool bad = i == 2 || i == 5 || i == 9;
      // Only good slots use up a number, so the seven files p0 to p6 are enough: slot 3, after the
      // bad slot 2, gets p2.
      g->SetImageFileName(i, bad ? Utf8ToWide(dir.File("bad" + std::to_string(i) + ".png"))
                                 : Utf8ToWide(dir.File("p" + std::to_string(good++) + ".png")));
    }
    { Painted p(g); }
    if (removeCorrupted) {
      EXPECT_EQ(g->GetImageCount(), 7);
      for (Integer i = 0; i < 7; ++i) EXPECT_TRUE(g->HasImage(i));
      // Read while painting: nothing was queued and no worker ran.
      EXPECT_EQ(g->QueuedLoadCount(), 0);
      EXPECT_EQ(g->RunningLoadCount(), 0);
    } else {
      // Messages must be pumped here, because finished reads are stored on the grid's own thread.
      ASSERT_TRUE(GtTestPumpUntil(
          [&] {
            for (Integer i = 0; i < 10; ++i)
              if (!g->HasImage(i)) return false;
            return true;
          },
          gt_test::kWaitMs));
      EXPECT_EQ(g->GetImageCount(), 10);
      // Twice the cell size of 100, which tells it from the good files, 8 pixels wide.
      EXPECT_EQ(g->GetImageWidth(2), 200) << "the wrong-image picture";
    }
    delete g;
  }
}

TEST_F(GridTest, AllDisplayedFiresOnceEachTimeTheVisibleCellsComplete) {
  gt_test::TempDir dir("mview");
  int status = 0;
  gt_test::Capture("cd '" + dir.Path + "' && for i in $(seq 0 19); do convert -size 8x8 xc:red p$i.png; done",
                   &status);
  ASSERT_EQ(status, 0);
  auto* g = MakeGrid(430, 230, 20);
  g->SetGridWidth(-1);
  for (Integer i = 0; i < 20; ++i) g->SetImageFileName(i, Utf8ToWide(dir.File("p" + std::to_string(i) + ".png")));
  Integer all = 0, progress = 0;
  g->OnAllDisplayed = [&](TObject*) { ++all; };
  g->OnDrawProgress = [&](TObject*, Integer, Integer) { ++progress; };
  g->Invalidate();
  ASSERT_TRUE(GtTestPumpUntil([&] { return all == 1; }, gt_test::kWaitMs));
  // Gives a second event time to arrive; without the pumping the count below could pass too early.
  GtTestPump(100);
  g->Invalidate();
  GtTestPump(100);
  EXPECT_EQ(all, 1) << "not again while nothing new arrived";
  EXPECT_GT(progress, 0);
  Integer mx, my;
  g->GetMaxViewXY(mx, my);
  // The last rows come into view for the first time, so new files are read and the visible cells
  // complete once more.
  g->SetViewY(my);
  ASSERT_TRUE(GtTestPumpUntil([&] { return all == 2; }, gt_test::kWaitMs));
  // A single slot shown: no progress.
  g->SetDisplayMode(mdSingle);
  // Cleared after the mode change, so only the paint below is counted.
  progress = 0;
  { Painted p(g); }
  EXPECT_EQ(progress, 0);
}


// Three layouts painted by the grid and drawn again, independently, by a
// Pillow script from the same geometry (tests/browse/mview_golden.py).
struct GoldenCaptions {
  const char16_t *Top, *Info, *Bottom;
};

// Writes red first, whatever order TRGB stores its bytes in, since the script's colours are red,
// green, blue.
std::string Json(TRGB C) {
  return "[" + std::to_string(C.r) + "," + std::to_string(C.g) + "," + std::to_string(C.b) + "]";
}

// Writes a binary PPM, rows from the top. A failed ASSERT here leaves only this function; the
// caller carries on.
void WritePpm(TZiduzUvMView* G, const std::string& Name) {
  Painted p(G);
  FILE* f = fopen(Name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fprintf(f, "P6\n%d %d\n255\n", p.Bitmap.Width(), p.Bitmap.Height());
  for (Integer y = 0; y < p.Bitmap.Height(); ++y)
    for (Integer x = 0; x < p.Bitmap.Width(); ++x) {
      const TRGB c = p.At(x, y);
      const unsigned char px[3] = {c.r, c.g, c.b};
      fwrite(px, 1, 3, f);
    }
  fclose(f);
}

TEST_F(GridTest, PaintingMatchesAnIndependentDrawingOfTheSameGeometry) {
  gt_test::TempDir dir("mview");
  const std::string pic = dir.File("pic.png"), half = dir.File("half.png"), small = dir.File("small.png");
  int status = 0;
  gt_test::Capture("convert -size 80x60 'xc:#3070c0' '" + pic + "' && convert -size 60x40 xc:none -fill red -draw " +
                       "'rectangle 0,0 29,39' '" + half + "' && convert -size 50x25 xc:lime '" + small + "'",
                   &status);
  ASSERT_EQ(status, 0);
  const TColor area = static_cast<TColor>(0x404040), cellColour = static_cast<TColor>(0xC0C0C0),
               captionColour = static_cast<TColor>(0xE0FFFF);
  enum Kind { kAcdCaptions, kFlatChessboard, kRings };
  for (const Kind kind : {kAcdCaptions, kFlatChessboard, kRings}) {
    SCOPED_TRACE(kind);
    auto* g = MakeGrid(330, 150, 0);
    g->SetBackground(area);
    g->SetThumbnailsBackground(cellColour);
    // With no workers the paint reads the files itself, so the one paint in WritePpm already shows
    // all three pictures.
    g->SetThreadPoolSize(0);
    g->SetStyle(kind == kAcdCaptions ? iemsACD : iemsFlat);
    const GoldenCaptions caps[] = {
        {u"Top", u"80 x 60", u"left.png"}, {u"Middle", u"", u"mid.png"}, {u"", u"Info", u"right.png"}};
    std::string cells, extra;
    // Stay 0 for the layouts without captions and go to the script as they are.
    Integer topH = 0, infoH = 0, h2 = 0;
    for (Integer i = 0; i < 3; ++i) {
      g->InsertImage(i);
      const std::string file = kind == kAcdCaptions ? pic : kind == kFlatChessboard ? half : small;
      g->SetImageFileName(i, Utf8ToWide(file));
      std::string cell = "{\"picture\":\"" + file + "\"";
      if (kind == kAcdCaptions) {
        TIEMText* texts[] = {g->GetTopText(i), g->GetInfoText(i), g->GetBottomText(i)};
        const char16_t* words[] = {caps[i].Top, caps[i].Info, caps[i].Bottom};
        const char* keys[] = {"top", "info", "bottom_text"};
        Integer* heights[] = {&topH, &infoH, &h2};
        for (Integer k = 0; k < 3; ++k) {
          texts[k]->Font()->SetName(u"Arial");
          // A negative height gives the character size in pixels; it has to agree with font_px in
          // the parameters below.
          texts[k]->Font()->SetHeight(-13);
          texts[k]->Font()->SetColor(clBlack);
          texts[k]->Background = captionColour;
          texts[k]->SetCaption(words[k]);
          if (!*words[k]) continue;
          // Measured on the grid's own canvas in the caption's font, so the script places its text
          // with the heights the grid uses. All slots share one font, so a later slot overwriting
          // the value changes nothing.
          TCanvas* c = g->GetCanvas();
          c->Font()->Assign(texts[k]->Font());
          *heights[k] = c->TextHeight(words[k]);
          // The words go into the JSON unescaped, so a caption must not contain a quote or a
          // backslash.
          cell += std::string(",\"") + keys[k] + "\":\"" + WideToUtf8(words[k]) + "\"";
        }
        // Must name the same slot as the SelectImage call below.
        if (i == 1) cell += ",\"selected\":true";
      }
      if (kind == kFlatChessboard) cell += ",\"checker\":8";
      cells += (i ? "," : "") + cell + "}";
    }
    if (kind == kAcdCaptions) {
      g->SetFocus();
      ASSERT_TRUE(GtTestPumpUntil([&] { return g->Focused(); }, gt_test::kWaitMs));
      g->SelectImage(1);
      extra = ",\"selection_width\":2,\"selection_colour\":" + Json(Rgb(g->SelectionColor()));
    } else if (kind == kFlatChessboard) {
      g->SetThumbnailsBackgroundStyle(iebsChessboard);
      g->SetChessboardStyle(8, bsSolid);
    } else {
      g->SetThumbnailsBorderWidth(3);
      g->SetThumbnailsBorderColor(static_cast<TColor>(0xFF0000));
      g->SetThumbnailsInternalBorder(true);
      g->SetThumbnailsInternalBorderColor(static_cast<TColor>(0xFF00FF));
      // Starts with its own comma because it is appended right after the cells array. As a TColor
      // 0xFF0000 is blue, so the script receives [0,0,255].
      extra = ",\"rings\":3,\"ring_colour\":" + Json(Rgb(static_cast<TColor>(0xFF0000))) +
              ",\"internal_border\":" + Json(Rgb(static_cast<TColor>(0xFF00FF)));
    }
    const std::string ppm = dir.File("ours.ppm"), json = dir.File("params.json");
    WritePpm(g, ppm);
    // A file that failed to load must not have cost a slot, or the script would draw more cells
    // than the grid.
    EXPECT_EQ(g->GetImageCount(), 3);
    FILE* f = fopen(json.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The client size repeats the one given to MakeGrid, and the gaps are read from the grid after
    // the paint.
    fprintf(f,
            "{\"client\":[330,150],\"cell\":[%d,%d],\"border\":4,\"upper\":%d,\"bottom\":%d,\"info_h\":%d,"
            "\"h2\":%d,\"top_h\":%d,\"style\":\"%s\",\"font_px\":13,\"background\":%s,\"cell_colour\":%s,"
            "\"caption_bg\":%s,\"cells\":[%s]%s}",
            g->ThumbWidth(), g->ThumbHeight(), g->UpperGap(), g->BottomGap(), infoH, h2, topH,
            kind == kAcdCaptions ? "acd" : "flat", Json(Rgb(area)).c_str(), Json(Rgb(cellColour)).c_str(),
            Json(Rgb(captionColour)).c_str(), cells.c_str(), extra.c_str());
    fclose(f);
    // The script's exit status is the verdict; what it printed becomes the failure message.
    const std::string out = gt_test::Capture(
        "/usr/bin/python3 " GT_TEST_DATA_DIR "/../browse/mview_golden.py '" + json + "' '" + ppm + "'", &status);
    EXPECT_EQ(status, 0) << out;
    delete g;
  }
}

}  // namespace test_mview_paint
