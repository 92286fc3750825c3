#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/base/fileutils.h"
#include "platform/shell/thumbcache.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace thumbcache_tests {

// The output of a shell command, its last line break removed.
std::string Sh(const std::string& Cmd) {
  std::string out = gt_test::Capture(Cmd);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Quote(const std::string& S) {
  std::string out = "'";
  for (char c : S) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A scratch folder that is also the cache home, and a decoder that counts
// its calls and answers a solid picture of the box (or nothing).
struct TCache : ::testing::Test {
  gt_test::TempDir Dir{"thumbs"};
  std::string Root = Dir.Path;
  gt_test::ScopedEnv Cache{"XDG_CACHE_HOME", (Dir.Path + "/cache").c_str()};
  std::atomic<int> Decodes{0};
  Integer PictureW = 400, PictureH = 200;
  bool Refuse = false;

  TCache() {
    GtSetThumbnailDecoder([this](const WideString&, Integer MaxW, Integer MaxH) -> TBitmap* {
      ++Decodes;
      if (Refuse) return nullptr;
      // The picture shrunk into the box, as a decoder gives it.
      Integer w = PictureW, h = PictureH;
      if (w > MaxW || h > MaxH) {
        const double s = std::min(double(MaxW) / w, double(MaxH) / h);
        w = std::max(1, int(w * s + 0.5));
        h = std::max(1, int(h * s + 0.5));
      }
      auto* b = new TBitmap;
      b->SetPixelFormat(pf24bit);
      b->SetSize(w, h);
      for (Integer y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->ScanLine(y));
        for (Integer x = 0; x < w; ++x) {
          row[3 * x] = 0x20;      // B
          row[3 * x + 1] = 0x80;  // G
          row[3 * x + 2] = 0xE0;  // R
        }
      }
      return b;
    });
  }
  ~TCache() override { GtSetThumbnailDecoder(nullptr); }
  std::string File(const std::string& Name) const {
    const std::string p = Root + "/" + Name;
    std::ofstream(p, std::ios::binary) << "not really a picture";
    return p;
  }
  static int Mode(const std::string& P) {
    struct stat st;
    return stat(P.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  }
  static void SetMTime(const std::string& P, time_t T) {
    utimbuf u{T, T};
    utime(P.c_str(), &u);
  }
};

TEST_F(TCache, UriAndEntryNamesFollowTheDesktopsSpelling) {
  EXPECT_EQ(NativeFileName(GtThumbnailUri(WideFileName("/tmp/a b!/Ärger #1;x.jpg"))),
            "file:///tmp/a%20b!/%C3%84rger%20%231%3Bx.jpg");
  // The MD5 of "file:///tmp/a.png".
  const std::string md5 = Sh("printf %s 'file:///tmp/a.png' | md5sum | cut -c1-32");
  EXPECT_EQ(NativeFileName(GtThumbnailCacheFile(u"/tmp/a.png", 96)), Root + "/cache/thumbnails/normal/" + md5 + ".png");
  struct {
    Integer Size;
    const char* Folder;
  } cases[] = {{128, "normal"}, {129, "large"}, {256, "large"}, {500, "x-large"}, {1024, "xx-large"}, {5000, "xx-large"}};
  for (const auto& c : cases)
    EXPECT_NE(NativeFileName(GtThumbnailCacheFile(u"/tmp/a.png", c.Size)).find(std::string("/") + c.Folder + "/"),
              std::string::npos)
        << c.Size;
}

// For names with blanks, "!" and letters outside ASCII the desktop's own
// file information finds our entry and judges it valid, and the entry's
// text chunks carry the URI and the modification time.
TEST_F(TCache, EntriesAreValidForTheDesktop) {
  for (const std::string name : {"plain.jpg", "with blank!.jpg", "Ärger ünd Straße.png"}) {
    const std::string path = File(name);
    SetMTime(path, 1700000000);
    std::unique_ptr<TBitmap> b(GtGetFileThumbnail(WideFileName(path), 96, 96));
    ASSERT_TRUE(b) << name;
    EXPECT_EQ(b->Width(), 96);
    EXPECT_EQ(b->Height(), 48);
    const std::string entry = NativeFileName(GtThumbnailCacheFile(WideFileName(path), 96));
    EXPECT_EQ(Mode(entry), 0600);
    EXPECT_EQ(Mode(Root + "/cache/thumbnails"), 0700);
    EXPECT_EQ(Mode(Root + "/cache/thumbnails/normal"), 0700);
    const std::string info = Sh("XDG_CACHE_HOME=" + Quote(Root + "/cache") +
                                " gio info -a thumbnail::path,thumbnail::is-valid " + Quote(path) + " 2>&1");
    EXPECT_NE(info.find("thumbnail::path: " + entry), std::string::npos) << info;
    EXPECT_NE(info.find("thumbnail::is-valid: TRUE"), std::string::npos) << info;
    const std::string chunks = Sh("pngcheck -t " + Quote(entry) + " 2>&1");
    EXPECT_NE(chunks.find("Thumb::URI:\n    " + NativeFileName(GtThumbnailUri(WideFileName(path)))), std::string::npos)
        << chunks;
    EXPECT_NE(chunks.find("Thumb::MTime:\n    1700000000"), std::string::npos) << chunks;
    EXPECT_NE(chunks.find("Software"), std::string::npos) << chunks;
  }
  // No temporary file is left beside the entries.
  EXPECT_EQ(Sh("ls -A " + Quote(Root + "/cache/thumbnails/normal") + " | grep -c '^\\.' || true"), "0");
}

TEST_F(TCache, CurrentEntriesAreReadAndStaleOnesRewritten) {
  const std::string path = File("a.jpg");
  SetMTime(path, 1600000000);
  std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 96, 96));
  std::unique_ptr<TBitmap> again(GtGetFileThumbnail(WideFileName(path), 100, 100));
  ASSERT_TRUE(again);
  EXPECT_EQ(Decodes, 1);  // the same size folder: read from the cache
  EXPECT_EQ(again->Width(), 100);
  // The colour survives the round trip through the PNG (B, G, R in the row).
  const auto* px = static_cast<const uint8_t*>(again->ScanLine(10));
  EXPECT_EQ(px[0], 0x20);
  EXPECT_EQ(px[1], 0x80);
  EXPECT_EQ(px[2], 0xE0);
  // Another size folder decodes once more.
  std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 200, 200));
  EXPECT_EQ(Decodes, 2);
  // A changed file makes the entry stale: decoded again, the new time written.
  SetMTime(path, 1600000100);
  std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 96, 96));
  EXPECT_EQ(Decodes, 3);
  const std::string entry = NativeFileName(GtThumbnailCacheFile(WideFileName(path), 96));
  EXPECT_NE(Sh("pngcheck -t " + Quote(entry)).find("Thumb::MTime:\n    1600000100"), std::string::npos);
  // A picture smaller than the box is not enlarged.
  PictureW = 40;
  PictureH = 30;
  const std::string small = File("small.png");
  std::unique_ptr<TBitmap> s(GtGetFileThumbnail(WideFileName(small), 96, 96));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Width(), 40);
  EXPECT_EQ(s->Height(), 30);
}

TEST_F(TCache, FailuresAreRememberedUntilTheFileChanges) {
  Refuse = true;
  const std::string path = File("broken.jpg");
  SetMTime(path, 1500000000);
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 96, 96)));
  const std::string fail = NativeFileName(GtThumbnailFailFile(WideFileName(path)));
  EXPECT_NE(fail.find("/thumbnails/fail/gimro-tal-"), std::string::npos);
  EXPECT_EQ(Mode(fail), 0600);
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 96, 96)));
  EXPECT_EQ(Decodes, 1);
  Refuse = false;
  SetMTime(path, 1500000001);
  EXPECT_TRUE(std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 96, 96)));
  EXPECT_EQ(Decodes, 2);
}

// Another program's entry with the right keys but a picture far larger than
// its size folder allows (a few kilobytes that decode to tens of megabytes)
// is no thumbnail: it is made again, and the entry replaced.
TEST_F(TCache, EntriesLargerThanTheirFolderAreMadeAgain) {
  const std::string path = File("huge.jpg");
  SetMTime(path, 1700000000);
  const std::string entry = NativeFileName(GtThumbnailCacheFile(WideFileName(path), 96));
  const std::string uri = NativeFileName(GtThumbnailUri(WideFileName(path)));
  ASSERT_EQ(Sh("mkdir -p " + Quote(entry.substr(0, entry.rfind('/'))) + " && python3 -c " +
               Quote("import struct,zlib,sys\n"
                     "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
                     "w,h=3000,2000\n"
                     "raw=zlib.compress(bytes((w*3+1)*h))\n"
                     "k=[(b'Thumb::URI',sys.argv[2].encode()),(b'Thumb::MTime',b'1700000000')]\n"
                     "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
                     "+b''.join(c(b'tEXt',a+b'\\0'+v) for a,v in k)+c(b'IDAT',raw)+c(b'IEND',b''))\n") +
               " " + Quote(entry) + " " + Quote(uri) + " && echo ok"),
            "ok");
  ASSERT_NE(Sh("pngcheck " + Quote(entry)).find("(3000x2000,"), std::string::npos);
  std::unique_ptr<TBitmap> b(GtGetFileThumbnail(WideFileName(path), 96, 96));
  ASSERT_TRUE(b);
  EXPECT_EQ(Decodes, 1);
  EXPECT_EQ(b->Width(), 96);
  EXPECT_EQ(b->Height(), 48);
  EXPECT_NE(Sh("pngcheck " + Quote(entry)).find("(128x64,"), std::string::npos);
  // The reader of one entry says the same of those bytes; the fuzz target's
  // fixture is one such entry with its keys.
  std::ifstream in(entry, std::ios::binary);
  const std::string ours((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::unique_ptr<TBitmap>(GtReadThumbnailEntry(ours, uri, "1700000000", 128)));
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtReadThumbnailEntry(ours, uri, "1700000000", 100)));
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtReadThumbnailEntry(ours, uri + "x", "1700000000", 128)));
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtReadThumbnailEntry(ours, uri, "1700000001", 128)));
}

TEST_F(TCache, NothingForFoldersMissingFilesOrWithoutDecoder) {
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(Root), 96, 96)));
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(Root + "/gone.jpg"), 96, 96)));
  const std::string path = File("a.jpg");
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 0, 96)));
  GtSetThumbnailDecoder(nullptr);
  EXPECT_FALSE(std::unique_ptr<TBitmap>(GtGetFileThumbnail(WideFileName(path), 96, 96)));
  EXPECT_EQ(Decodes, 0);
  // The image factory of a PIDL answers through the same cache.
  PItemIDList pidl = GtPathToPidl(WideFileName(path));
  std::unique_ptr<IShellItemImageFactory> factory;
  EXPECT_EQ(SHCreateItemFromIDList(pidl, factory), S_OK);
  CoTaskMemFree(pidl);
  ASSERT_TRUE(factory);
  HBITMAP h = reinterpret_cast<HBITMAP>(1);
  EXPECT_EQ(factory->GetImage(SIZE(96, 96), SIIGBF_RESIZETOFIT, &h), E_FAIL);
  EXPECT_EQ(h, nullptr);
}

}  // namespace thumbcache_tests
