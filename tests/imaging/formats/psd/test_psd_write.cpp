// The PSD writer: layered documents that psd-tools and ImageMagick read with
// the same layers and composite, our own reader's round trip, resources,
// the transparent palette index, and PackBits rows.
#include <gtest/gtest.h>

#include <cstring>

#include "../formats_test_util.h"
#include "imaging/core/color/ieicc.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/psd/psdcommon.h"
#include "imaging/view/ziduzuvview.h"
#include "test_psd_util.h"

using namespace fmt_test;
using namespace psd_tests;

namespace psd_write_tests {
namespace {

// The layer takes over the bitmap through release(), so callers reach the pixels afterwards only
// through the layer's Bitmap.
std::unique_ptr<TIELayer> MakeLayer(std::unique_ptr<TIEBitmap> B, Integer X, Integer Y, const char* Name) {
  auto l = std::make_unique<TIELayer>(nullptr, B.release(), true, true);
  l->PosX = X;
  l->PosY = Y;
  l->Name = Name;
  return l;
}

// Runs the writer into memory and returns the whole stream. Without Aborted, an abort fails the
// test here; a caller that expects a refusal passes Aborted and judges it itself. The writer may
// change the bitmaps of the layers passed in, so compare against them only with that in mind.
Bytes Write(TIEBitmap* Merged, const std::vector<TIELayer*>& Layers, TIOParamsVals& P, bool* Aborted = nullptr) {
  TMemoryStream s;
  Progress pr;
  IEWritePSD(&s, P, pr.Rec, Merged, Layers);
  if (Aborted) {
    *Aborted = pr.Aborting;
  } else {
    EXPECT_FALSE(pr.Aborting);
  }
  return Contents(s);
}

// Searches at any offset, so a needle must be long enough not to turn up by chance in pixel data.
bool Contains(const Bytes& Hay, const Bytes& Needle) {
  return std::search(Hay.begin(), Hay.end(), Needle.begin(), Needle.end()) != Hay.end();
}

// Three layers: an opaque background with alpha, a hidden half-opaque
// layer with a user mask and a two-letter name, and a grey layer in an RGB
// document.
struct Stack {
  std::unique_ptr<TIEBitmap> Merged = ManyColors(9, 6, 5);
  // Owned keeps the layers alive; Layers holds the same objects in the same order, as the writer
  // wants them. The tests rely on the indexes: 0 "Back", 1 "ab", 2 its mask, 3 the grey layer.
  std::vector<std::unique_ptr<TIELayer>> Owned;
  std::vector<TIELayer*> Layers;
  Stack() {
    auto back = ManyColors(9, 6, 5);
    TIEBitmap* a = back->GetAlphaChannel();
    // Alpha grows along each row from 0 at x = 0 to 240 at x = 8, so both fully transparent and
    // partly transparent pixels are written.
    for (Integer y = 0; y < 6; ++y)
      for (Integer x = 0; x < 9; ++x) a->SetPixelByte(x, y, Byte(x * 30));
    Owned.push_back(MakeLayer(std::move(back), 0, 0, "Back"));
    auto mid = FewColors(4, 3, 5);
    mid->GetAlphaChannel()->Fill(200);
    Owned.push_back(MakeLayer(std::move(mid), 3, 2, "ab"));
    Owned.back()->Transparency = 128;
    Owned.back()->Visible = false;
    // The mask comes right after the layer it belongs to. Its box, x 4 to 6 and y 3 to 5, lies
    // inside that layer's, x 3 to 7 and y 2 to 5.
    auto mask = std::make_unique<TIEBitmap>(2, 2, ie8g);
    mask->SetPixelByte(1, 1, 77);
    mask->SetPixelByte(0, 1, 255);
    Owned.push_back(MakeLayer(std::move(mask), 4, 3, ""));
    Owned.back()->IsMask = true;
    // The round trip test compares Visible on masks too, so this value has to match what the
    // reader gives a mask.
    Owned.back()->Visible = false;
    auto grey = std::make_unique<TIEBitmap>(3, 2, ie8g);
    for (Integer x = 0; x < 3; ++x) grey->SetPixelByte(x, 1, Byte(60 * x));
    // Covers x -1 to 2 and y 5 to 7 of a 9 x 6 document, so it sticks out at the left and the
    // bottom. Its negative position and full size must survive.
    Owned.push_back(MakeLayer(std::move(grey), -1, 5, "xyz"));
    for (auto& l : Owned) Layers.push_back(l.get());
  }
};

TEST(PsdWrite, LayeredDocumentReadsTheSameInPsdToolsAndImageMagick) {
  ASSERT_TRUE(HaveTool("convert"));
  Stack st;
  TIOParamsVals p(nullptr);
  // The two resolutions differ so that swapped axes would show.
  p.SetDpiX(300);
  p.SetDpiY(150);
  const Bytes file = Write(st.Merged.get(), st.Layers, p);
  // The caller's grey layer now is RGB, as the document is.
  EXPECT_EQ(st.Layers[3]->Bitmap->PixelFormat(), ie24RGB);
  // The name "ab" is padded with one byte of value 1 to a multiple of 4.
  EXPECT_TRUE(Contains(file, {2, 'a', 'b', 1}));
  // No padding after three letters: the channel data follows at once.
  EXPECT_TRUE(Contains(file, {0, 0, 0, 0, 3, 'x', 'y', 'z', 0, 1}));
  TempDir dir("psdw");
  const std::string f = dir.File("ours.psd");
  ASSERT_TRUE(gt_test::WriteFileBytes(f, file));

  // psd-tools does not list a mask as a layer of its own, so the mask is left out before the lists
  // are compared by index.
  std::vector<TIELayer*> plain;
  for (TIELayer* l : st.Layers)
    if (!l->IsMask) plain.push_back(l);
  ExpectSameLayers(f, plain, st.Merged.get());
  // ImageMagick: the composite first, then one image per layer.
  EXPECT_EQ(ToRgb(st.Merged.get()), MagickRgb(f));
  // One number per image: the composite and three layers. The mask adds none.
  EXPECT_EQ(Capture("identify -format '%p ' '" + f + "' 2>/dev/null"), "0 1 2 3 ");
  EXPECT_EQ(Capture("identify -format '%x %y' '" + f + "[0]' 2>/dev/null"), "300 150");
}

TEST(PsdWrite, OurReaderGetsTheLayersAndMaskBack) {
  Stack st;
  TIOParamsVals p(nullptr);
  const Bytes file = Write(st.Merged.get(), st.Layers, p);
  Read r;
  ReadPsd(r, file, true, false);
  ASSERT_FALSE(r.Pr.Aborting);
  // Our reader returns the mask as its own entry, hence four here against three in psd-tools.
  ASSERT_EQ(r.L.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TIELayer& a = *st.Layers[i];
    const TIELayer& b = *r.L[i];
    EXPECT_EQ(b.IsMask, a.IsMask);
    EXPECT_EQ(b.PosX, a.PosX);
    EXPECT_EQ(b.PosY, a.PosY);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Visible, a.Visible);
    // Opacity is stored in the layer's record and not in its mask data, so it is compared for real
    // layers only.
    if (!a.IsMask) {
      EXPECT_EQ(b.Transparency, a.Transparency);
    }
    EXPECT_EQ(ToRgb(b.Bitmap), ToRgb(a.Bitmap));
  }
}

// With an empty layer list the writer stores the picture twice, as one layer and as the merged
// image. Both copies are read back in each format.
TEST(PsdWrite, PictureWithoutLayersIsItsOwnLayer) {
  struct Case {
    const char* Name;
    TIEPixelFormat Format;
  };
  const Case cases[] = {{"rgb", ie24RGB}, {"grey", ie8g}, {"grey16", ie16g}, {"rgb48", ieRGB48},
                        {"cmyk", ieCMYK}, {"lab", ieCIELab}, {"bitmap", ie1g}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto src = ManyColors(7, 5, 9);
    TIEBitmap b(7, 5, c.Format);
    b.CopyAndConvertFormat(src.get());
    TIOParamsVals p(nullptr);
    const Bytes file = Write(&b, {}, p);
    Read r;
    // Native reading keeps the file's pixel format; the raw row comparison below depends on it.
    ReadPsd(r, file, true, true);
    ASSERT_FALSE(r.Pr.Aborting);
    ASSERT_EQ(r.L.size(), 1u);
    EXPECT_EQ(r.L[0]->PosX, 0);
    EXPECT_EQ(r.L[0]->Transparency, 255);
    EXPECT_TRUE(r.L[0]->Visible);
    ASSERT_EQ(r.L[0]->Bitmap->PixelFormat(), c.Format);
    ASSERT_EQ(r.L[0]->Bitmap->Height(), 5);
    // Compares only the bytes that hold pixels, not the row's alignment padding: 7 pixels take (7
    // * 24 + 7) / 8 = 21 bytes at 24 bits and (7 + 7) / 8 = 1 byte at 1 bit.
    for (Integer y = 0; y < 5; ++y)
      EXPECT_EQ(std::memcmp(r.L[0]->Bitmap->GetScanline(y), b.GetScanline(y), size_t((7 * b.BitCount() + 7) / 8)),
                0);
    // Without layers the reader fills the bitmap from the merged image, the second copy.
    Read merged;
    ReadPsd(merged, file, false, true);
    ASSERT_EQ(merged.B.PixelFormat(), c.Format);
    for (Integer y = 0; y < 5; ++y)
      EXPECT_EQ(std::memcmp(merged.B.GetScanline(y), b.GetScanline(y), size_t((7 * b.BitCount() + 7) / 8)), 0);
  }
  // Formats the document cannot hold write nothing.
  TIEBitmap f(3, 3, ie32f);
  TIOParamsVals p(nullptr);
  bool aborted = false;
  EXPECT_TRUE(Write(&f, {}, p, &aborted).empty());
  EXPECT_TRUE(aborted);
}

TEST(PsdWrite, SixteenBitAlphaIsScaled) {
  // The alpha channel has 8 bits while the document has 16, so each value is multiplied by 257:
  // 255 becomes 65535 and 1 becomes 257. A plain shift by 8 would give 65280 and 256, and full
  // opacity would be lost.
  TIEBitmap b(3, 2, ieRGB48);
  b.GetAlphaChannel()->Fill(255);
  b.GetAlphaChannel()->SetPixelByte(0, 0, 1);
  TIOParamsVals p(nullptr);
  const Bytes file = Write(&b, {}, p);
  TempDir dir("psdw");
  const std::string f = dir.File("a16.psd");
  ASSERT_TRUE(gt_test::WriteFileBytes(f, file));
  // psd-tools gives samples as fractions of 65535.
  const std::string out = Capture(
      "/usr/bin/python3 -c \"from psd_tools import PSDImage;a=PSDImage.open('" + f +
      "')[0].numpy()[...,3];print(round(a.max()*65535), round(a.min()*65535))\" 2>/dev/null");
  EXPECT_EQ(out, "65535 257\n");
}

TEST(PsdWrite, TransparentIndexOnlyWhenThereIsTransparency) {
  TIEBitmap b(16, 16, ie8p);
  for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, TRGB{Byte(i), Byte(255 - i), Byte(i / 2)});
  // y * 16 + x runs from 0 to 255, so each index is used exactly once and none is free to mean
  // transparent.
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x) b.SetPixelByte(x, y, Byte(y * 16 + x));
  TIOParamsVals p(nullptr);
  // Every index is used, 255 among them: nothing is transparent after reload.
  {
    const Bytes file = Write(&b, {}, p);
    EXPECT_FALSE(Contains(file, {'8', 'B', 'I', 'M', 0x04, 0x17}));
    Read r;
    ReadPsd(r, file, false, false);
    const Rgb got = ToRgb(&r.B);
    // 256 is the number of pixels, 16 x 16, each with alpha 255.
    EXPECT_EQ(got.Alpha, Bytes(256, 255));
    EXPECT_EQ(got, ToRgb(&b));
  }
  // Transparent pixels on indexes that opaque pixels use too get a free one.
  TIEBitmap t(4, 1, ie8p);
  // Red equals the index and the other channels are 0, so a pixel's red value after reading tells
  // which index it had.
  for (int i = 0; i < 256; ++i) {
    TRGB c{};
    c.r = Byte(i);
    t.SetPaletteColor(i, c);
  }
  // Pixels 1 and 2 become transparent. Pixel 1 shares index 3 with the opaque pixel 0, so index 3
  // cannot be the transparent one.
  const Bytes idx = {3, 3, 7, 0};
  for (Integer x = 0; x < 4; ++x) t.SetPixelByte(x, 0, idx[size_t(x)]);
  t.GetAlphaChannel()->SetPixelByte(1, 0, 0);
  t.GetAlphaChannel()->SetPixelByte(2, 0, 0);
  const Bytes file = Write(&t, {}, p);
  // The resource has an empty padded name, length 2 and value 1: opaque pixels use 0 and 3, so 1
  // is the lowest free index.
  EXPECT_TRUE(Contains(file, {'8', 'B', 'I', 'M', 0x04, 0x17, 0, 0, 0, 0, 0, 2, 0, 1}));
  Read r;
  ReadPsd(r, file, false, false);
  const Rgb got = ToRgb(&r.B);
  EXPECT_EQ(got.Alpha, (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(got.Pixels[0], 3);
  // Three samples per pixel, so sample 9 is the red of pixel 3, which is opaque on index 0.
  EXPECT_EQ(got.Pixels[9], 0);
}

TEST(PsdWrite, ResourcesComeBack) {
  TIEBitmap b(4, 3, ie24RGB);
  TIOParamsVals p(nullptr);
  p.SetDpiX(240);
  p.SetDpiY(120);
  p.XMP_INFO = "<x:xmpmeta/>";
  // The first four bytes give the profile's length, 21, which is also the array's size. The odd
  // length means the resource needs a padding byte, which must not be counted when it is read
  // back.
  const Bytes icc = {0, 0, 0, 21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  p.GetInputICCProfile()->LoadFromBuffer(icc.data(), Integer(icc.size()));
  p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(5, 4, ie24RGB);
  p.EXIF_THUMBNAIL->Fill(double(0x2040C0));
  const Bytes file = Write(&b, {}, p);
  // Written at an offset into a stream that already holds more data: the
  // document is the same bytes wherever it lands.
  TMemoryStream s;
  const Bytes junk(700, 0xAB);
  s.WriteBuffer(junk.data(), int64_t(junk.size()));
  // An odd offset: padding worked out from the stream's start instead of the document's would
  // change the bytes. The same p is written a second time, so the first write must not have
  // altered what it stores.
  s.SetPosition(11);
  Progress pr;
  IEWritePSD(&s, p, pr.Rec, &b, {});
  ASSERT_FALSE(pr.Aborting);
  const Bytes all = Contents(s);
  // Not an equality, because old bytes may remain after a document that ends before them.
  ASSERT_GE(all.size(), 11 + file.size());
  EXPECT_EQ(Bytes(all.begin() + 11, all.begin() + 11 + std::ptrdiff_t(file.size())), file);

  Read r;
  ReadPsd(r, file, false, false);
  ASSERT_FALSE(r.Pr.Aborting);
  EXPECT_EQ(r.P.DPIX, 240);
  EXPECT_EQ(r.P.DPIY, 120);
  EXPECT_EQ(r.P.XMP_INFO, "<x:xmpmeta/>");
  ASSERT_TRUE(r.P.INPUTICCPROFILE);
  EXPECT_EQ(r.P.INPUTICCPROFILE->RawLength(), 21);
  ASSERT_TRUE(r.P.EXIF_THUMBNAIL);
  EXPECT_EQ(r.P.EXIF_THUMBNAIL->Width(), 5);
  EXPECT_EQ(r.P.EXIF_THUMBNAIL->Height(), 4);
}

TEST(PsdWrite, LayersAreShownSizeAfterWriting) {
  TIEBitmap merged(8, 8, ie24RGB);
  auto l = MakeLayer(ManyColors(4, 2), 1, 1, "big");
  // The bitmap is 4 x 2 but the layer is shown at 8 x 6. The writer resizes the caller's own
  // bitmap to that size and stores it. From position 1 the layer reaches x = 9, past the 8 pixel
  // wide document, and still is not cropped.
  l->Width = 8;
  l->Height = 6;
  TIOParamsVals p(nullptr);
  const Bytes file = Write(&merged, {l.get()}, p);
  EXPECT_EQ(l->Bitmap->Width(), 8);
  EXPECT_EQ(l->Bitmap->Height(), 6);
  Read r;
  ReadPsd(r, file, true, false);
  ASSERT_EQ(r.L.size(), 1u);
  EXPECT_EQ(r.L[0]->Bitmap->Width(), 8);
  EXPECT_EQ(r.L[0]->Bitmap->Height(), 6);
}

// In PackBits a header n up to 127 means n + 1 literal bytes follow, and one above 128 means the
// next byte repeats 257 - n times. So 0x81 is 128 copies and 0xB9 is 72, together 200.
TEST(PsdWrite, PackBitsRows) {
  struct Case {
    const char* Name;
    Bytes Row, Packed;
  };
  // Packs as four literals (header 3) that include the three 2s, then five 5s (0xFC, 257 - 252 =
  // 5), then the single 9 (header 0).
  Bytes mixed = {1, 2, 2, 2, 5, 5, 5, 5, 5, 9};
  const Case cases[] = {
      {"200 equal bytes are two runs", Bytes(200, 7), {0x81, 7, 0xB9, 7}},
      {"three equal bytes stay literal", {1, 2, 2, 2}, {3, 1, 2, 2, 2}},
      {"literals flushed before a run", mixed, {3, 1, 2, 2, 2, 0xFC, 5, 0, 9}},
      {"one byte", {4}, {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes out;
    psd_common::PackBits(c.Row.data(), c.Row.size(), out);
    EXPECT_EQ(out, c.Packed);
    // Prefilled with a value no row contains, so a byte that UnpackBits fails to write shows up.
    Bytes back(c.Row.size(), 0xEE);
    psd_common::UnpackBits(out.data(), out.size(), back.data(), back.size());
    EXPECT_EQ(back, c.Row);
  }
  // 300 different bytes: literal packets of at most 128.
  Bytes ramp(300);
  // Neighbours always differ, so no run forms. The 300 bytes split into 128 + 128 + 44 literals,
  // with headers 127, 127 and 43 at offsets 0, 129 and 258, making 303 bytes.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = Byte(i * 7);
  Bytes out;
  psd_common::PackBits(ramp.data(), ramp.size(), out);
  EXPECT_EQ(out.size(), 303u);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[129], 127);
  EXPECT_EQ(out[258], 43);
}

}  // namespace
}  // namespace psd_write_tests
