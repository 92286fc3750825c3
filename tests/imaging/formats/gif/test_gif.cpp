// The GIF codec: frames of hand-built files read with the indexes Pillow
// reads and the graphic control values giftext reports, comments, damaged
// and hostile files, the writer's palette and transparency read back by
// Pillow and gifsicle, frame removal, and animations composed through the
// I/O companion as Pillow composes them.
#include <gtest/gtest.h>

#include <set>

#include "../formats_test_util.h"
#include "imaging/core/base/iestreams.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/imagecounts.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ielimits.h"
#include "imaging/io/ielzw.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/strutils.h"
#include "tests/support/counting_stream.h"

using namespace fmt_test;

namespace gif_tests {
namespace {

// One image for MakeGif to encode. Indexes must hold W x H entries, as the compressor gets a bare
// pointer and no length. Disposal, Delay, TranspIndex and Transparent reach the file only when Gce
// is set.
struct Frame {
  int X = 0, Y = 0, W = 0, H = 0;
  Bytes Indexes;     // W x H, rows top to bottom
  Bytes LocalTable;  // R, G, B triples; empty: none
  bool Interlaced = false;
  int CodeBits = 0;  // LZW code size; 0: from the table
  bool Gce = false;
  int Disposal = 0, Delay = 0, TranspIndex = 0;
  bool Transparent = false;
  std::vector<std::string> CommentsBefore;
};

// A whole file for MakeGif. An empty GlobalTable leaves out the table and its flag, and Trailer =
// false ends the file right after the last block.
struct GifSpec {
  int W = 0, H = 0;
  Bytes GlobalTable;
  std::vector<Frame> Frames;
  std::vector<std::string> CommentsAfter;
  bool Trailer = true;
};

GifSpec Spec(int W, int H, Bytes GlobalTable, std::vector<Frame> Frames) {
  GifSpec s;
  s.W = W;
  s.H = H;
  s.GlobalTable = std::move(GlobalTable);
  s.Frames = std::move(Frames);
  return s;
}

// The smallest b of at least 1 with 2^b >= Entries: 5 entries give 3, and 0 or 1 give 1. A GIF
// states its table size only as a power of two and MakeGif does not pad, so tables passed to it
// need exactly 2, 4, 8 and so on entries.
int TableBits(size_t Entries) {
  int b = 1;
  while ((size_t(1) << b) < Entries) ++b;
  return b;
}

// Appends a comment extension. A sub-block's length is a single byte, so the text is cut into
// pieces of at most 255: 300 characters become 255 and 45. The closing zero ends the extension,
// and an empty text writes nothing but that zero.
void AddComment(Bytes& B, const std::string& Text) {
  B.insert(B.end(), {0x21, 0xFE});
  for (size_t at = 0; at < Text.size(); at += 255) {
    const size_t n = std::min<size_t>(255, Text.size() - at);
    B.push_back(Byte(n));
    B.insert(B.end(), Text.begin() + long(at), Text.begin() + long(at + n));
  }
  B.push_back(0);
}

// Lays out the blocks by hand so that the tests know each offset: 6 bytes of signature, 7 of
// screen descriptor, the global table, then for each frame its comments, graphic control,
// descriptor, local table and compressed data.
Bytes MakeGif(const GifSpec& S) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Add16(b, uint32_t(S.W));
  Add16(b, uint32_t(S.H));
  const int gbits = S.GlobalTable.empty() ? 1 : TableBits(S.GlobalTable.size() / 3);
  // 0x80 says a global table follows, 0x70 is the colour resolution field, and the low three bits
  // hold the table bits less one. Sixteen entries give 0xF3.
  b.push_back(S.GlobalTable.empty() ? 0 : Byte(0x80 | 0x70 | (gbits - 1)));
  // Background colour index 0 and no pixel aspect ratio; these two bytes complete the 13 that come
  // before the global table.
  b.insert(b.end(), {0, 0});
  AddBytes(b, S.GlobalTable);
  for (const Frame& f : S.Frames) {
    for (const std::string& c : f.CommentsBefore) AddComment(b, c);
    if (f.Gce) {
      // Disposal sits from bit 2 up and the transparency flag in bit 0, so disposal 2 with
      // transparency gives 9. The 4 is the size of the data that follows, not counting the closing
      // zero.
      b.insert(b.end(), {0x21, 0xF9, 4, Byte((f.Disposal << 2) | (f.Transparent ? 1 : 0))});
      Add16(b, uint32_t(f.Delay));
      b.insert(b.end(), {Byte(f.TranspIndex), 0});
    }
    b.push_back(0x2C);
    Add16(b, uint32_t(f.X));
    Add16(b, uint32_t(f.Y));
    Add16(b, uint32_t(f.W));
    Add16(b, uint32_t(f.H));
    const int lbits = f.LocalTable.empty() ? 0 : TableBits(f.LocalTable.size() / 3);
    // 0x80 marks a local table, 0x40 interlacing, and the low bits again hold the table bits less
    // one: eight entries without interlacing give 0x82.
    b.push_back(Byte((f.LocalTable.empty() ? 0 : 0x80 | (lbits - 1)) | (f.Interlaced ? 0x40 : 0)));
    AddBytes(b, f.LocalTable);
    TMemoryStream data;
    // An explicit CodeBits wins, then the local table's size, then the global one's. Setting it
    // above the table's size is how a test gets indexes that have no table entry.
    const int codeBits = f.CodeBits ? f.CodeBits : (lbits ? lbits : gbits);
    // Height comes before width here. The compressor's output has to start with the code size byte
    // and end with the sub-block terminator, because nothing else in this function writes them.
    IEGIFLZWCompress(&data, f.H, f.W, f.Interlaced, f.Indexes.data(), codeBits);
    AddBytes(b, Contents(data));
  }
  for (const std::string& c : S.CommentsAfter) AddComment(b, c);
  if (S.Trailer) b.push_back(0x3B);
  return b;
}

// A colour table of R, G, B triples whose values wrap at 256. Entry 0 is 0, 255, 3, and entry 7 is
// 3, 178, 38, its red being 259 - 256.
Bytes Ramp(int Entries) {
  Bytes t;
  for (int i = 0; i < Entries; ++i) t.insert(t.end(), {Byte(i * 37), Byte(255 - i * 11), Byte(i * 5 + 3)});
  return t;
}

// Indexes below Colors, shifted by one more on each row and by three for each step of Seed. With
// Colors 7 the i * 7 term vanishes, so each row has one value: width 6 and seed 1 give rows of 3,
// 4, 5 and 6.
Bytes Pattern(int W, int H, int Colors, int Seed = 1) {
  Bytes p;
  for (int i = 0; i < W * H; ++i) p.push_back(Byte((i * 7 + Seed * 3 + i / W) % Colors));
  return p;
}

// Everything one read hands back. The tests use a new one for each read so that no parameter or
// mask carries over. Count starts at -1, which tells an unset count from a count of zero.
struct Read {
  TIEBitmap B;
  TIOParamsVals P{nullptr};
  Progress Pr;
  Integer Count = -1;
  std::unique_ptr<TIEMask> Mask;
};

// Reads from memory; failure shows only in R.Pr.Aborting. Native = true keeps the palette indexes
// that IndexesOf needs, while false asks for colours, which the tests see as ie24RGB or, for a
// black and white table, ie1g.
void ReadGif(Read& R, const Bytes& File, Integer Index = 0, bool Native = true) {
  TIEMemStream s(File.data(), int64_t(File.size()));
  R.P.ISNATIVEPIXELFORMAT = Native;
  R.P.GIF_IMAGEINDEX = Index;
  IEReadGIF(&s, &R.B, R.Count, R.P, R.Pr.Rec, false, R.Mask, false);
}

// The indexes of a decoded frame, whatever pixel format it came in.
Bytes IndexesOf(TIEBitmap& B) {
  // Works on one-byte and one-bit pixels only, so the frame must come from a native read unless it
  // is bilevel.
  Bytes out;
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x) {
      const Byte* row = static_cast<const Byte*>(B.GetScanline(y));
      // Bilevel rows pack eight pixels to a byte, highest bit first: x = 10 is bit 5 of byte 1.
      out.push_back(B.PixelFormat() == ie1g ? Byte((row[x >> 3] >> (7 - (x & 7))) & 1) : row[x]);
    }
  return out;
}

// Pillow's palette indexes of one frame ("P" mode kept while the palette
// stays the same); empty when Pillow refuses or changes mode.
Bytes PillowIndexes(const std::string& Path, int Frame) {
  // The loading strategy keeps a frame in palette mode until its palette differs from the earlier
  // one. Other modes exit with 3, which the caller sees as an empty result. Mode '1' is widened to
  // a byte per pixel, as its own bytes are packed bits.
  const std::string py =
      "import sys\n"
      "from PIL import Image, GifImagePlugin\n"
      "GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY\n"
      "im=Image.open(sys.argv[1])\n"
      "im.seek(int(sys.argv[2]))\n"
      "im.load()\n"
      "if im.mode not in ('P','L','1'): sys.exit(3)\n"
      "sys.stdout.buffer.write(im.tobytes() if im.mode != '1' else im.convert('L').point(lambda v: 1 if v else 0).tobytes())\n";
  TempDir dir("pilp");
  const std::string script = dir.File("p.py");
  gt_test::WriteFileBytes(script, Bytes(py.begin(), py.end()));
  int status = -1;
  const std::string out = Capture("/usr/bin/python3 '" + script + "' '" + Path + "' " + std::to_string(Frame), &status);
  if (status != 0) return {};
  return Bytes(out.begin(), out.end());
}

// giftext's graphic control values of each frame: disposal, delay,
// transparency flag and index.
struct GceValues {
  // Index stays -1 until an index has been read from the output.
  int Disposal = 0, Delay = 0, Transparent = 0, Index = -1;
  bool operator==(const GceValues&) const = default;
};
// Parses giftext's text line by line: a "graphics control" line opens a new entry and the lines
// after it fill that entry. The result has one entry per extension, not per frame, and is empty if
// giftext prints none.
std::vector<GceValues> GiftextGce(const std::string& Path) {
  const std::string out = Capture("giftext '" + Path + "' 2>/dev/null");
  std::vector<GceValues> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Leaves the target alone when the key is not on the line, so a field keeps its default until
    // its own line turns up. atoi stops at the first character after the number.
    auto value = [&](const char* Key, int& To) {
      const size_t at = line.find(Key);
      if (at != std::string::npos) To = std::atoi(line.c_str() + at + std::strlen(Key));
    };
    if (line.find("graphics control") != std::string::npos) v.emplace_back();
    // Skips the lines before the first extension, where v.back() would have no element to refer
    // to.
    if (v.empty()) continue;
    value("Disposal Mode: ", v.back().Disposal);
    value("DelayTime: ", v.back().Delay);
    value("Transparent Index: ", v.back().Index);
    if (line.find("Transparency on: yes") != std::string::npos) v.back().Transparent = 1;
  }
  return v;
}

// Each case is built by MakeGif and read by ReadGif, then held against three witnesses: the
// indexes put in, Pillow's decoding and giftext's control values.
TEST(GifReader, FramesAgreeWithPillowAndGiftext) {
  struct Case {
    const char* Name;
    GifSpec Spec;
    int Index;
    int Count;
  };
  auto frame = [](int W, int H, int Colors, int Seed) {
    Frame f;
    f.W = W;
    f.H = H;
    f.Indexes = Pattern(W, H, Colors, Seed);
    return f;
  };
  std::vector<Case> cases;
  {
    GifSpec s = Spec(13, 11, Ramp(16), {frame(13, 11, 16, 1)});
    s.Frames[0].Interlaced = true;
    cases.push_back({"interlaced", s, 0, 1});
  }
  {
    GifSpec s = Spec(9, 5, Ramp(4), {frame(9, 5, 4, 1), frame(9, 5, 8, 2)});
    s.Frames[1].LocalTable = Ramp(8);
    // Ramp(8) starts with the same four entries as Ramp(4). Changing the red of entry 0 from 0 to
    // 200 makes a frame decoded with the global table show up as wrong.
    s.Frames[1].LocalTable[0] = 200;
    s.Frames[1].Gce = true;
    s.Frames[1].Delay = 33;
    s.Frames[1].Disposal = 1;
    cases.push_back({"local table of the second frame", s, 1, 2});
  }
  {
    GifSpec s = Spec(9, 3, {0, 0, 0, 255, 255, 255}, {frame(9, 3, 2, 1)});
    cases.push_back({"black and white", s, 0, 1});
  }
  {
    // The table has eight entries but the pattern uses only indexes 0 to 6, so index 7 can be
    // declared transparent without any pixel being so. The read must then report transparency and
    // still make no mask.
    GifSpec s = Spec(6, 4, Ramp(8), {frame(6, 4, 7, 1)});
    s.Frames[0].Gce = true;
    s.Frames[0].Transparent = true;
    s.Frames[0].TranspIndex = 7;  // no pixel uses it
    s.Frames[0].Delay = 250;
    cases.push_back({"transparent index unused", s, 0, 1});
  }
  {
    GifSpec s = Spec(7, 7, Ramp(4), {frame(7, 7, 4, 1)});
    s.Trailer = false;
    cases.push_back({"no trailer", s, 0, 1});
  }
  {
    GifSpec s = Spec(8, 6, Ramp(32), {});
    // Each frame gets its own delay and pattern, so values taken from a neighbour are noticed.
    // Frame 2, the one read, has delay 12 and disposal 2.
    for (int i = 0; i < 5; ++i) {
      s.Frames.push_back(frame(8, 6, 32, i + 1));
      s.Frames.back().Gce = true;
      s.Frames.back().Delay = 10 + i;
      s.Frames.back().Disposal = i % 3;
    }
    cases.push_back({"5 frames reading frame 2", s, 2, 5});
  }
  ASSERT_TRUE(HaveTool("giftext"));
  TempDir dir("gif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = MakeGif(c.Spec);
    const std::string path = dir.File("a.gif");
    ASSERT_TRUE(gt_test::WriteFileBytes(path, file));
    Read r;
    ReadGif(r, file, c.Index);
    ASSERT_FALSE(r.Pr.Aborting);
    EXPECT_EQ(r.Count, c.Count);
    EXPECT_EQ(r.P.GIF_IMAGECOUNT, c.Count);
    const Frame& f = c.Spec.Frames[size_t(c.Index)];
    ASSERT_EQ(r.B.Width(), f.W);
    ASSERT_EQ(r.B.Height(), f.H);
    // Pillow keeps indexes while the palette stays; a local table makes it
    // give colours.
    const Bytes pil = PillowIndexes(path, c.Index);
    // The changed palette moves Pillow out of palette mode, so there are no indexes to compare. A
    // second, non-native read gives colours to set against Pillow's instead.
    if (!f.LocalTable.empty()) {
      EXPECT_TRUE(pil.empty());
      Read rgb;
      ReadGif(rgb, file, c.Index, false);
      EXPECT_EQ(ToRgb(&rgb.B).Pixels, PillowRgb(path, std::to_string(c.Index)).Pixels);
    } else {
      EXPECT_EQ(IndexesOf(r.B), pil);
    }
    EXPECT_EQ(IndexesOf(r.B), f.Indexes);
    // The reader reports a transparent colour and not its index, so the index is only a
    // placeholder here. It is filled from giftext below, and the comparison then covers disposal,
    // delay and the flag.
    GceValues ours{r.P.GIF_DISPOSAL, r.P.GIF_DELAYTIME, r.P.GIF_TRANSPARENT ? 1 : 0, -1};
    if (f.Gce) {
      // giftext lists the extensions in file order; frames without one have none.
      int k = 0;
      // Counts the extensions before the chosen frame to find its entry in giftext's list. In the
      // local table case frame 0 has none, so frame 1 is entry 0.
      for (int i = 0; i < c.Index; ++i) k += c.Spec.Frames[size_t(i)].Gce ? 1 : 0;
      const std::vector<GceValues> peer = GiftextGce(path);
      ASSERT_LT(size_t(k), peer.size());
      ours.Index = peer[size_t(k)].Index;
      EXPECT_EQ(ours, peer[size_t(k)]);
      if (ours.Transparent) {
        const Bytes& t = f.LocalTable.empty() ? c.Spec.GlobalTable : f.LocalTable;
        const size_t at = size_t(peer[size_t(k)].Index) * 3;
        // The table holds red, green, blue but TRGB is initialised blue first, hence the reversed
        // offsets. Entry 7 of the ramp becomes {38, 178, 3}.
        EXPECT_EQ(r.P.GIF_TRANSPCOLOR, (TRGB{t[at + 2], t[at + 1], t[at]}));
      }
    } else {
      EXPECT_EQ(ours, (GceValues{0, 0, 0, -1}));
    }
    EXPECT_EQ(r.Mask, nullptr) << "no pixel is transparent";
  }
  // The black and white frame is bilevel; white then black is not.
  GifSpec bw = Spec(9, 1, {0, 0, 0, 255, 255, 255}, {frame(9, 1, 2, 1)});
  Read a;
  ReadGif(a, MakeGif(bw), 0, false);
  EXPECT_EQ(a.B.PixelFormat(), ie1g);
  // The same indexes with the two colours swapped. The reader must then give 24-bit colour, and
  // the first pixel, whose index is 1, must be black.
  bw.GlobalTable = {255, 255, 255, 0, 0, 0};
  Read b;
  ReadGif(b, MakeGif(bw), 0, false);
  EXPECT_EQ(b.B.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.B.GetPixelTriple(0, 0), bw.Frames[0].Indexes[0] ? TRGB{} : (TRGB{255, 255, 255}));
}

TEST(GifReader, TransparencyCommentsAndParameters) {
  GifSpec s = Spec(10, 8, Ramp(4), {});
  Frame f0;
  f0.W = 10;
  f0.H = 8;
  f0.Indexes = Pattern(10, 8, 4);
  // 300 characters do not fit one sub-block, and the reader is expected to return each sub-block
  // as a comment line of its own.
  f0.CommentsBefore = {"first", std::string(300, 'x')};
  Frame f1;
  f1.X = 3;
  f1.Y = 2;
  f1.W = 4;
  f1.H = 3;
  // Index 3, the transparent one, is at (3,0), (0,1) and (1,1); the mask must be 0 at those three
  // pixels and 255 at the others.
  f1.Indexes = {0, 1, 2, 3, 3, 3, 1, 0, 2, 2, 2, 2};
  f1.Gce = true;
  f1.Transparent = true;
  f1.TranspIndex = 3;
  f1.Disposal = 2;
  f1.Delay = 7;
  s.Frames = {f0, f1};
  s.CommentsAfter = {"after"};
  Bytes file = MakeGif(s);
  // An empty comment sub-block adds no line.
  Bytes empty = {0x21, 0xFE, 1, 0, 0};
  // Goes in just before the last byte, which is the trailer; after it the block would lie outside
  // the picture data the reader walks.
  file.insert(file.end() - 1, empty.begin(), empty.end());
  Read r;
  ReadGif(r, file, 1, false);
  ASSERT_FALSE(r.Pr.Aborting);
  std::vector<std::string> comments;
  for (Integer i = 0; i < r.P.GIF_COMMENTS.Count(); ++i) comments.push_back(WideToAnsi(r.P.GIF_COMMENTS.Strings(i)));
  EXPECT_EQ(comments, (std::vector<std::string>{"first", std::string(255, 'x'), std::string(45, 'x'), "after"}));
  EXPECT_EQ(r.P.GIF_XPOS, 3);
  EXPECT_EQ(r.P.GIF_YPOS, 2);
  // The width of the screen, not the 4 columns of the frame that was read.
  EXPECT_EQ(r.P.GIF_WINWIDTH, 10);
  EXPECT_EQ(r.P.GIF_DISPOSAL, 2);
  EXPECT_EQ(r.P.BITSPERSAMPLE, 2);
  EXPECT_EQ(r.P.COLORMAPCOUNT, 4);
  // Entry 3 of the ramp is red 111, green 222, blue 18, given here blue first.
  EXPECT_EQ(r.P.GIF_TRANSPCOLOR, (TRGB{Byte(3 * 5 + 3), Byte(255 - 33), Byte(3 * 37)}));
  ASSERT_NE(r.Mask, nullptr);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(r.Mask->GetPixel(i % 4, i / 4), f1.Indexes[size_t(i)] == 3 ? 0 : 255) << i;
  // Preview fills the parameters and decodes nothing.
  Read p;
  // Calls the reader directly because ReadGif passes false for the preview argument.
  TIEMemStream m(file.data(), int64_t(file.size()));
  p.P.GIF_IMAGEINDEX = 1;
  IEReadGIF(&m, &p.B, p.Count, p.P, p.Pr.Rec, true, p.Mask, true);
  EXPECT_FALSE(p.Pr.Aborting);
  EXPECT_EQ(p.Count, 2);
  EXPECT_EQ(p.P.WIDTH, 4);
  EXPECT_TRUE(p.B.IsEmpty());
  // An index past the frames decodes nothing and still counts them.
  Read q;
  // An index out of range is not an error: Aborting stays false and the bitmap stays empty, so a
  // caller has to look at both.
  ReadGif(q, file, 9);
  EXPECT_FALSE(q.Pr.Aborting);
  EXPECT_EQ(q.Count, 2);
  EXPECT_TRUE(q.B.IsEmpty());
}

// The reads a composed load of the last frame makes of an animation of
// Count frames (each a few LZW sub-blocks), with the frame count it reports.
std::pair<int64_t, Integer> ReadsOfLastComposedFrame(int Count) {
  // Builds Count full-size frames and composes the last through a stream that counts its reads.
  // The count is taken after the load, so it covers finding the frames as well as decoding them.
  GifSpec s = Spec(40, 40, Ramp(8), {});
  for (int i = 0; i < Count; ++i) {
    Frame f;
    f.W = f.H = 40;
    f.Indexes = Pattern(40, 40, 8, i);
    f.Gce = true;
    f.Delay = 5;
    s.Frames.push_back(f);
  }
  gt_test::TCountingStream stream(MakeGif(s));
  TIOParamsVals p(nullptr);
  p.GIF_IMAGEINDEX = Count - 1;
  Progress pr;
  TIEBitmap b;
  const Integer n = IEReadGIFComposed(&stream, &b, p, pr.Rec);
  EXPECT_FALSE(pr.Aborting);
  EXPECT_EQ(b.Width(), 40);
  return {stream.Reads, n};
}

TEST(GifReader, AnAnimationIsWalkedOnceHoweverManyFramesItHas) {
  // Four times the frames may cost four times the reads, not sixteen: the
  // blocks are walked once and each frame is read from where it sits.
  const auto [few, fewCount] = ReadsOfLastComposedFrame(25);
  const auto [many, manyCount] = ReadsOfLastComposedFrame(100);
  EXPECT_EQ(fewCount, 25);
  EXPECT_EQ(manyCount, 100);
  // Linear work costs about four times the reads; the factor 5 leaves some slack but is far below
  // the sixteen of a walk that starts again for each frame.
  EXPECT_LE(many, 5 * few) << few << " reads for 25 frames, " << many << " for 100";
}

// Frames that reach past a 4 x 4 screen, the first to the right and the
// second further down but less far right: the canvas grows to hold both and
// never narrows, and each frame stands at its place.
TEST(GifReader, TheComposedCanvasGrowsInEachDirectionWithoutNarrowing) {
  // The wide frame covers columns 0 to 8 of rows 0 and 1, the tall one columns 1 and 2 of rows 0
  // to 6. The union is 9 x 7, a size neither frame has by itself.
  Frame wide, tall;
  wide.W = 9, wide.H = 2, wide.Indexes = Bytes(18, 1);
  tall.X = 1, tall.W = 2, tall.H = 7, tall.Indexes = Bytes(14, 2);
  wide.Gce = tall.Gce = true;
  const Bytes file = MakeGif(Spec(4, 4, Ramp(4), {wide, tall}));
  TIEMemStream stream(file.data(), int64_t(file.size()));
  TIOParamsVals p(nullptr);
  p.GIF_IMAGEINDEX = 1;
  Progress pr;
  TIEBitmap b;
  EXPECT_EQ(IEReadGIFComposed(&stream, &b, p, pr.Rec), 2);
  ASSERT_FALSE(pr.Aborting);
  ASSERT_EQ(b.Width(), 9);
  ASSERT_EQ(b.Height(), 7);
  TRGB first, second, corner;
  b.GetPixelAsRGB(8, 0, first);   // only the wide frame reaches here
  b.GetPixelAsRGB(1, 6, second);  // only the tall one here
  b.GetPixelAsRGB(8, 6, corner);  // neither: background
  EXPECT_NE(first, second);
  EXPECT_EQ(b.GetAlphaChannel()->GetPixelByte(8, 0), 255);
  EXPECT_EQ(b.GetAlphaChannel()->GetPixelByte(1, 6), 255);
  EXPECT_EQ(corner, p.GIF_BACKGROUND);
}

TEST(GifReader, HostileFilesFailCleanly) {
  // Indexes past a two-entry table (code size 8) read as black, and a frame
  // without any table reads as grey levels.
  GifSpec s = Spec(4, 1, {10, 20, 30, 40, 50, 60}, {});
  Frame f;
  f.W = 4;
  f.H = 1;
  f.Indexes = {0, 1, 200, 255};
  // Eight-bit codes let 200 and 255 into the data although the table has only entries 0 and 1.
  f.CodeBits = 8;
  s.Frames = {f};
  Read r;
  ReadGif(r, MakeGif(s), 0, false);
  ASSERT_FALSE(r.Pr.Aborting);
  EXPECT_EQ(r.B.GetPixelTriple(1, 0), (TRGB{60, 50, 40}));
  EXPECT_EQ(r.B.GetPixelTriple(2, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(r.B.GetPixelTriple(3, 0), (TRGB{0, 0, 0}));
  // With no table left, CodeBits still fixes the code size at 8, so the same indexes stay valid in
  // the stream and 200 comes out as grey 200.
  s.GlobalTable.clear();
  Read g;
  ReadGif(g, MakeGif(s), 0, false);
  ASSERT_FALSE(g.Pr.Aborting);
  EXPECT_EQ(g.B.GetPixelTriple(2, 0), (TRGB{200, 200, 200}));

  // 65535 x 65535 with a few bytes of data: beyond the picture limit.
  GifSpec big = Spec(1, 1, Ramp(2), {});
  Frame h;
  h.W = 1;
  h.H = 1;
  h.Indexes = {1};
  big.Frames = {h};
  Bytes huge = MakeGif(big);
  // 13 bytes of header and 6 of table come first, then the separator and the two position words
  // take 5 more. The width is therefore at 24 and, on the next line, the height at 26.
  gt_test::PutU16(huge, 13 + 6 + 5, 0xFFFF);
  gt_test::PutU16(huge, 13 + 6 + 7, 0xFFFF);
  Read x;
  ReadGif(x, huge);
  EXPECT_TRUE(x.Pr.Aborting);

  // In turn: a signature cut short, a wrong signature, and a good header with neither frame nor
  // trailer after it.
  const Bytes bad[] = {Bytes{'G', 'I', 'F'}, Bytes{'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
                       Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}};
  for (const Bytes& b : bad) {
    Read y;
    ReadGif(y, b);
    EXPECT_TRUE(y.Pr.Aborting);
  }
  // A code size the decoder refuses consumes nothing: the frame fails.
  Bytes wrongCode = MakeGif(big);
  // The image descriptor is 10 bytes long, so offset 29 holds the LZW code size.
  wrongCode[13 + 6 + 10] = 15;
  Read z;
  ReadGif(z, wrongCode);
  EXPECT_TRUE(z.Pr.Aborting);

  // Every cut of an ImageMagick animation either reads or fails, never more.
  ASSERT_TRUE(HaveTool("convert"));
  TempDir dir("gifcut");
  const std::string path = dir.File("m.gif");
  ASSERT_EQ(Shell("convert -size 20x12 gradient:red-blue -size 20x12 -seed 3 plasma:fractal -set delay 5 '" +
                  path + "' 2>/dev/null"),
            0);
  const Bytes whole = gt_test::ReadFileBytes(path);
  ASSERT_GT(whole.size(), 100u);
  // Starts at an empty file and goes up in steps of 7 bytes, so the cuts fall in headers, tables
  // and image data alike.
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    Bytes part(whole.begin(), whole.begin() + long(cut));
    for (Integer index : {0, 1}) {
      Read c;
      ReadGif(c, part, index, false);
      // Three outcomes are accepted: an abort, an empty bitmap, as when the cut leaves no second
      // frame, or a picture no wider than the original.
      if (!c.Pr.Aborting && !c.B.IsEmpty()) {
        EXPECT_LE(c.B.Width(), 20);
      }
    }
  }
}

// P is taken by reference because the writer changes it: the alpha test finds GIF_TRANSPARENT set
// afterwards.
Bytes WriteGif(TIEBitmap* B, TIOParamsVals& P) {
  TMemoryStream s;
  Progress pr;
  IEWriteGIF(&s, B, P, pr.Rec);
  EXPECT_FALSE(pr.Aborting);
  return Contents(s);
}

TEST(GifWriter, AlphaReservesTheLastEntry) {
  auto b = ManyColors(40, 30);
  TIEBitmap* a = b->GetAlphaChannel();
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x) a->SetPixelByte(x, y, (x + y) % 5 == 0 ? 0 : 255);
  TIOParamsVals p(nullptr);
  p.BITSPERSAMPLE = 8;
  const Bytes f = WriteGif(b.get(), p);
  EXPECT_TRUE(p.GIF_TRANSPARENT);
  // Header, 256-entry table and graphic control, checked first because the lines below index
  // straight into them.
  ASSERT_GT(f.size(), 13u + 768u + 8u);
  EXPECT_EQ(f[10], 0xF7) << "global table of 256 entries";
  EXPECT_EQ(Bytes(f.begin() + 13 + 768, f.begin() + 13 + 768 + 8), (Bytes{0x21, 0xF9, 4, 9, 0, 0, 255, 0}))
      << "transparent, with the default disposal 2";
  Read r;
  ReadGif(r, f);
  ASSERT_FALSE(r.Pr.Aborting);
  // The loop below checks both directions: transparent pixels have index 255, and opaque ones
  // never do, even where their colour would match it best.
  Bytes idx = IndexesOf(r.B);
  std::set<Byte> used(idx.begin(), idx.end());
  EXPECT_EQ(used.count(255), 1u);
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x) ASSERT_EQ(idx[size_t(y * 40 + x)] == 255, (x + y) % 5 == 0) << x << "," << y;
  TempDir dir("gifw");
  const std::string path = dir.File("a.gif");
  ASSERT_TRUE(gt_test::WriteFileBytes(path, f));
  const Rgb pil = PillowRgb(path);
  ASSERT_EQ(pil.W, 40);
  for (size_t i = 0; i < pil.Alpha.size(); ++i) EXPECT_EQ(pil.Alpha[i], (i % 40 + i / 40) % 5 == 0 ? 0 : 255);
}

TEST(GifWriter, SourcesAndDepthsReadBackInPeers) {
  ASSERT_TRUE(HaveTool("gifsicle"));
  struct Case {
    const char* Name;
    TIEPixelFormat Format;
    int Bits;
    int Colors;  // distinct colours of the source
  } cases[] = {
      {"24-bit, 8 bits, few colours exact", ie24RGB, 8, 50},
      {"palette of 40 into 4 bits", ie8p, 4, 40},
      {"grey into 8 bits", ie8g, 8, 0},
      {"two colours into 1 bit", ie24RGB, 1, 2},
      {"bilevel", ie1g, 1, 0},
  };
  TempDir dir("gifs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Colors 0 selects the many-coloured picture, which the grey and bilevel cases then reduce by
    // conversion.
    auto b = c.Colors ? FewColors(23, 9, c.Colors) : ManyColors(23, 9);
    if (c.Format != ie24RGB) {
      ASSERT_TRUE(b->ConvertToPixelFormat(c.Format));
    }
    // Taken after the conversion, so that what the conversion loses is not counted against the
    // writer.
    const Rgb source = ToRgb(b.get());
    TIOParamsVals p(nullptr);
    p.BITSPERSAMPLE = c.Bits;
    p.GIF_INTERLACED = c.Format == ie8g;
    const Bytes f = WriteGif(b.get(), p);
    const std::string path = dir.File("w.gif");
    ASSERT_TRUE(gt_test::WriteFileBytes(path, f));
    EXPECT_EQ(Shell("gifsicle --info '" + path + "' >/dev/null 2>&1"), 0);
    const Rgb pil = PillowRgb(path);
    ASSERT_EQ(pil.W, 23);
    Read r;
    ReadGif(r, f);
    ASSERT_FALSE(r.Pr.Aborting);
    Rgb ours = ToRgb(&r.B);
    EXPECT_EQ(ours.Pixels, pil.Pixels);
    EXPECT_EQ(f[10] & 7, c.Bits - 1);
    // Every index must fit the table that was asked for: below 2 at one bit, below 16 at four.
    for (Byte i : IndexesOf(r.B)) ASSERT_LT(i, 1 << c.Bits);
    // Exact where the colours fit the table.
    if (c.Format == ie24RGB || c.Format == ie1g) {
      EXPECT_EQ(ours.Pixels, source.Pixels);
    }
    if (c.Format == ie8g) {
      // Grey levels may move by up to 8. The case of 40 colours into 4 bits has no such check,
      // since 16 entries cannot hold them; there only the agreement with Pillow counts.
      for (size_t i = 0; i < ours.Pixels.size(); ++i) ASSERT_NEAR(ours.Pixels[i], source.Pixels[i], 8) << i;
    }
  }
}

TEST(GifWriter, CommentsVersionAndLayout) {
  TIEBitmap b(3, 2, ie24RGB);
  b.Fill(0);
  TIOParamsVals p(nullptr);
  p.BITSPERSAMPLE = 2;
  p.GIF_VERSION = "GIF8";
  p.GIF_DELAYTIME = 0x1234;
  p.GIF_DISPOSAL = 3;
  p.GIF_XPOS = 5;
  p.GIF_COMMENTS.Add(u"one");
  p.GIF_COMMENTS.Add(u"");
  p.GIF_COMMENTS.Add(Utf8ToWide(std::string(300, 'c')));
  const Bytes f = WriteGif(&b, p);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF89a");
  // The 13 header bytes and a table of four entries, 12 bytes, as two bits per sample were asked
  // for.
  const size_t gce = 13 + 12;
  // Disposal 3 without transparency gives 12, and the delay 0x1234 is stored low byte first.
  EXPECT_EQ(Bytes(f.begin() + long(gce), f.begin() + long(gce) + 8), (Bytes{0x21, 0xF9, 4, 12, 0x34, 0x12, 0, 0}));
  EXPECT_EQ(f[gce + 8], 0x2C);
  EXPECT_EQ(f.back(), 0x3B);
  Read r;
  ReadGif(r, f);
  ASSERT_FALSE(r.Pr.Aborting);
  std::vector<std::string> comments;
  for (Integer i = 0; i < r.P.GIF_COMMENTS.Count(); ++i) comments.push_back(WideToAnsi(r.P.GIF_COMMENTS.Strings(i)));
  // The empty comment leaves no line behind, and the one of 300 characters returns as two.
  EXPECT_EQ(comments, (std::vector<std::string>{"one", std::string(255, 'c'), std::string(45, 'c')}));
  EXPECT_EQ(r.P.GIF_XPOS, 5);
  TempDir dir("gifc");
  const std::string path = dir.File("c.gif");
  ASSERT_TRUE(gt_test::WriteFileBytes(path, f));
  const std::string info = Capture("gifsicle --info '" + path + "' 2>&1");
  EXPECT_NE(info.find("comment one"), std::string::npos) << info;
  EXPECT_EQ(info.find("warning"), std::string::npos) << info;
}

TEST(GifRemoveFrame, KeepsCommentsAndApplicationBlocks) {
  ASSERT_TRUE(HaveTool("gifsicle") && HaveTool("convert"));
  TempDir dir("gifrm");
  const std::string path = dir.File("three.gif");
  ASSERT_EQ(Shell("convert -size 6x4 xc:red xc:lime xc:blue -set delay 9 -loop 0 '" + dir.File("m.gif") +
                  "' && gifsicle --comment kept '" + dir.File("m.gif") + "' -o '" + path + "'"),
            0);
  const Bytes before = gt_test::ReadFileBytes(path);
  // With index -1 and false as the last argument the call only counts; the file must stay the same
  // byte for byte.
  EXPECT_EQ(IEGIFRemoveFrame(Wide(path), -1, false), 3);
  EXPECT_EQ(gt_test::ReadFileBytes(path), before);
  EXPECT_EQ(IEGIFRemoveFrame(Wide(path), 1, true), 2);
  const std::string info = Capture("gifsicle --info '" + path + "' 2>&1");
  EXPECT_NE(info.find("2 images"), std::string::npos) << info;
  EXPECT_NE(info.find("comment kept"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_EQ(GiftextGce(path).size(), 2u) << "the removed frame's graphic control went with it";
  const Bytes after = gt_test::ReadFileBytes(path);
  EXPECT_EQ(std::string(after.begin(), after.begin() + 6), "GIF89a");
  Read r;
  ReadGif(r, after, 1, false);
  ASSERT_FALSE(r.Pr.Aborting);
  // TRGB starts with blue, so {255, 0, 0} is blue. It was the third frame and has moved up in
  // place of the removed one.
  EXPECT_EQ(r.B.GetPixelTriple(0, 0), (TRGB{255, 0, 0})) << "the blue frame is now the second";
  // Not a GIF: 0, and the file stays as it was.
  const std::string other = dir.File("x.gif");
  ASSERT_TRUE(gt_test::WriteFileBytes(other, Bytes(40, 'x')));
  EXPECT_EQ(IEGIFRemoveFrame(Wide(other), 0, true), 0);
  EXPECT_EQ(gt_test::ReadFileBytes(other), Bytes(40, 'x'));
}

// Every frame with a full 256-entry local table (tests/data/regressions):
// copying one needs the table and the code-size byte, 769 bytes. Counting
// and removing frames copy them whole.
TEST(GifRemoveFrame, FullLocalTablesAreCopiedWhole) {
  const std::string fixture = std::string(GT_TEST_DATA_DIR) + "/regressions/gif_full_local_table.gif";
  EXPECT_EQ(IECountGIFFramesOfFile(Wide(fixture)), 3);
  TempDir dir("gifrm");
  const std::string path = dir.File("t.gif");
  ASSERT_TRUE(gt_test::WriteFileBytes(path, gt_test::ReadFileBytes(fixture)));
  EXPECT_EQ(IEGIFRemoveFrame(Wide(path), 1, true), 2);
  const Bytes after = gt_test::ReadFileBytes(path);
  // The frame that was third is now second, with its own table intact.
  Read r;
  ReadGif(r, after, 1, false);
  ASSERT_FALSE(r.Pr.Aborting);
  // Blue first again: 253, 2, 82. A table copied short by even one byte would also shift the image
  // data behind it.
  EXPECT_EQ(r.B.GetPixelTriple(1, 1), (TRGB{255 - 2, 2, 80 + 2})) << "index 2 of the third frame's table";
}

TEST(GifThroughIO, AnimationComposesAsPillowShowsIt) {
  IEBuildFormatRegistry();
  ASSERT_TRUE(HaveTool("convert"));
  TempDir dir("gifio");
  const std::string path = dir.File("anim.gif");
  // A full first frame, a smaller opaque second frame at an offset, and a
  // third frame with transparency after a restore-to-background disposal.
  GifSpec s = Spec(12, 10, Ramp(8), {});
  Frame a;
  a.W = 12;
  a.H = 10;
  a.Indexes = Pattern(12, 10, 8);
  Frame b;
  b.X = 2;
  b.Y = 3;
  b.W = 5;
  b.H = 4;
  b.Indexes = Bytes(20, 6);
  b.Gce = true;
  // Disposal 1 leaves this frame on the canvas, so the third frame, which overlaps it, must show
  // it through its transparent pixels.
  b.Disposal = 1;
  Frame c;
  c.X = 4;
  c.Y = 1;
  c.W = 6;
  c.H = 5;
  c.Indexes = Pattern(6, 5, 4, 2);
  c.Gce = true;
  c.Transparent = true;
  c.TranspIndex = 0;
  s.Frames = {a, b, c};
  ASSERT_TRUE(gt_test::WriteFileBytes(path, MakeGif(s)));
  for (int index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    TZiduzUvIO io(nullptr);
    io.Params().GIF_IMAGEINDEX = index;
    // The return value is the number of frames in the file, whichever frame was asked for.
    EXPECT_EQ(io.LoadFromFileGIF(Wide(path)), 3);
    ASSERT_FALSE(io.Aborting());
    const Rgb pil = PillowRgb(path, std::to_string(index));
    ASSERT_EQ(pil.W, 12);
    const Rgb ours = ToRgb(io.IEBitmap());
    ASSERT_EQ(ours.W, 12);
    // Only pixels that Pillow shows as opaque are compared, and they must be opaque here too; the
    // colour beneath a transparent pixel is left open.
    for (size_t i = 0; i < pil.Alpha.size(); ++i)
      if (pil.Alpha[i] == 255) {
        ASSERT_EQ(ours.Alpha[i], 255) << i;
        ASSERT_EQ(Bytes(ours.Pixels.begin() + long(3 * i), ours.Pixels.begin() + long(3 * i + 3)),
                  Bytes(pil.Pixels.begin() + long(3 * i), pil.Pixels.begin() + long(3 * i + 3)))
            << i;
      }
    // The composed picture covers the whole screen, so its position is 0 even though frames 1 and
    // 2 are stored at an offset.
    EXPECT_EQ(io.Params().GIF_XPOS, 0);
    // Without a view the load leaves a background to draw on: the frame's
    // transparent colour (entry 0 of the table, 0, 255, 3), else the
    // screen's background colour.
    EXPECT_EQ(io.Params().GIF_TRANSPARENT, index == 2);
    const TRGB bg = io.Params().GIF_BACKGROUND;
    // TColor keeps red in the lowest byte, so red 0, green 255, blue 3 reads 0x03FF00.
    EXPECT_EQ(io.Background(), index == 2 ? TColor(0x03FF00) : TColor(bg.r | bg.g << 8 | bg.b << 16));
  }
  // Stream and buffer loads, and a save that Pillow reads back.
  const Bytes file = gt_test::ReadFileBytes(path);
  TZiduzUvIO io(nullptr);
  TIEMemStream m(file.data(), int64_t(file.size()));
  EXPECT_EQ(io.LoadFromStreamGIF(&m), 3);
  EXPECT_EQ(io.IEBitmap()->Width(), 12);
  TZiduzUvIO buf(nullptr);
  buf.LoadFromBuffer(file.data(), Integer(file.size()), ieftGIF);
  ASSERT_FALSE(buf.Aborting());
  EXPECT_EQ(buf.IEBitmap()->Width(), 12);
  const std::string saved = dir.File("saved.gif");
  auto pic = FewColors(17, 6, 30);
  // Thirty colours fit the 256 entries of an 8-bit table, which is why the saved file can be
  // compared for exact equality.
  io.IEBitmap()->Assign(pic.get());
  io.Params().BITSPERSAMPLE = 8;
  io.SaveToFile(Wide(saved));
  ASSERT_FALSE(io.Aborting());
  const Rgb back = PillowRgb(saved);
  EXPECT_EQ(back.Pixels, ToRgb(pic.get()).Pixels);
  IEFreeFormatRegistry();
}

}  // namespace
}  // namespace gif_tests
