// The image factory over the desktop's thumbnail cache. An entry is a PNG
// named after the MD5 of the file's URI, valid while its Thumb::URI and
// Thumb::MTime keys match the file; entries are written under a temporary
// name and renamed into place, so a reader never sees half a file.
#include "platform/shell/thumbcache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeDatabase>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/fileutils.h"
#include "platform/base/xdgdirs.h"

namespace {

std::mutex GHookLock;
TGtThumbnailDecoder GDecoder;
std::function<std::unique_ptr<IShellItemImageFactory>(PCItemIDList)> GFactoryHook;

TGtThumbnailDecoder Decoder() {
  std::lock_guard<std::mutex> g(GHookLock);
  return GDecoder;
}

// The cache's size folders and the largest side of their pictures.
struct TSizeFolder {
  Integer Size;
  const char* Name;
};
constexpr TSizeFolder kFolders[] = {{128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};

const TSizeFolder& FolderFor(Integer Size) {
  for (const TSizeFolder& f : kFolders)
    if (Size <= f.Size) return f;
  return kFolders[3];
}

std::string CacheRoot() { return NativeFileName(GtXdgCacheHome()) + "/thumbnails"; }

// The URI as the desktop's file-name-to-URI conversion writes it: letters,
// digits and -_.!~*'()/&=:@+$, stay, every other byte becomes %XX.
std::string Uri(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : Path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      (c != 0 && std::strchr("-_.!~*'()/&=:@+$,", c) != nullptr);
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Md5Name(const std::string& UriText) {
  return QCryptographicHash::hash(QByteArray::fromStdString(UriText), QCryptographicHash::Md5).toHex().toStdString() +
         ".png";
}

std::string FailFolder() { return CacheRoot() + "/fail/gimro-tal-" GT_PROGRAM_VERSION; }

// Creates the folders of Path below the cache root that are missing, each
// readable by the user only.
bool MakeFolders(const std::string& Path) {
  std::string built;
  size_t pos = 0;
  while (pos != std::string::npos) {
    const size_t next = Path.find('/', pos + 1);
    built = Path.substr(0, next);
    pos = next;
    if (built.empty()) continue;
    struct stat st;
    if (stat(built.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The file's facts the cache keys on; false when it is not a regular file.
struct TFileFacts {
  std::string Path, UriText, MTime, Size;
};
bool ReadFacts(const WideString& Path, TFileFacts& Facts) {
  Facts.Path = NativeFileName(Path);
  struct stat st;
  if (stat(Facts.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Facts.UriText = Uri(Facts.Path);
  Facts.MTime = std::to_string(int64_t(st.st_mtime));
  Facts.Size = std::to_string(int64_t(st.st_size));
  return true;
}

// The tEXt keys of a PNG held in Data that come before its pixel data.
std::map<std::string, std::string> TextKeys(const QByteArray& Data) {
  std::map<std::string, std::string> keys;
  const auto* d = reinterpret_cast<const uint8_t*>(Data.constData());
  const size_t size = size_t(Data.size());
  size_t pos = 8;
  while (pos + 12 <= size) {
    const uint32_t len = uint32_t(d[pos]) << 24 | uint32_t(d[pos + 1]) << 16 | uint32_t(d[pos + 2]) << 8 | d[pos + 3];
    const std::string type(reinterpret_cast<const char*>(d + pos + 4), 4);
    if (type == "IDAT" || type == "IEND" || len > size - pos - 12) break;
    if (type == "tEXt") {
      const std::string body(reinterpret_cast<const char*>(d + pos + 8), len);
      const size_t zero = body.find('\0');
      if (zero != std::string::npos) keys[body.substr(0, zero)] = body.substr(zero + 1);
    }
    pos += 12 + len;
  }
  return keys;
}

// The picture's size from the header chunk, which comes first in a PNG.
bool HeaderSize(const QByteArray& Data, uint32_t& Width, uint32_t& Height) {
  if (Data.size() < 8 + 8 + 13) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(Data.constData()) + 8;
  const auto be = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  if (be(d) != 13 || std::memcmp(d + 4, "IHDR", 4) != 0) return false;
  Width = be(d + 8);
  Height = be(d + 12);
  return true;
}

// The chunks of an entry the decoder needs for the picture (header,
// palette, transparency, pixel data, end), in order; empty when a chunk runs
// past the data or the end chunk is missing. The decoder never sees the text
// and other ancillary chunks, whose claimed lengths and compressed contents
// it would allocate for: a few hundred bytes could ask for gigabytes.
QByteArray PictureChunks(const QByteArray& Data) {
  static const char* const kKept[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
  const auto* d = reinterpret_cast<const uint8_t*>(Data.constData());
  const size_t size = size_t(Data.size());
  QByteArray out = Data.left(8);
  size_t pos = 8;
  while (pos + 12 <= size) {
    const uint32_t len = uint32_t(d[pos]) << 24 | uint32_t(d[pos + 1]) << 16 | uint32_t(d[pos + 2]) << 8 | d[pos + 3];
    if (len > size - pos - 12) return QByteArray();
    const char* type = reinterpret_cast<const char*>(d + pos + 4);
    for (const char* k : kKept)
      if (std::memcmp(type, k, 4) == 0) out.append(Data.constData() + pos, qsizetype(12 + len));
    pos += 12 + len;
    if (std::memcmp(type, "IEND", 4) == 0) return out;
  }
  return QByteArray();
}

// The picture of an entry held in Data when the entry belongs to the file
// whose URI and modification time are given and fits its size folder. The
// size is checked before decoding: a few kilobytes of another program's
// entry may claim a picture of gigabytes.
bool EntryImage(const QByteArray& Data, const std::string& UriText, const std::string& MTime, Integer MaxSide,
                QImage& Image) {
  if (Data.size() < 8 || !Data.startsWith("\x89PNG\r\n\x1a\n")) return false;
  uint32_t width = 0, height = 0;
  if (!HeaderSize(Data, width, height) || width < 1 || height < 1 || MaxSide < 1 || width > uint32_t(MaxSide) ||
      height > uint32_t(MaxSide))
    return false;
  const std::map<std::string, std::string> keys = TextKeys(Data);
  const auto uri = keys.find("Thumb::URI"), mtime = keys.find("Thumb::MTime");
  if (uri == keys.end() || uri->second != UriText) return false;
  if (mtime == keys.end() || mtime->second != MTime) return false;
  const QByteArray picture = PictureChunks(Data);
  return !picture.isEmpty() && Image.loadFromData(picture, "png") && Image.width() <= MaxSide &&
         Image.height() <= MaxSide;
}

// The entry at File when it belongs to the file as it is now.
bool ReadEntry(const std::string& File, const TFileFacts& Facts, Integer MaxSide, QImage& Image) {
  QFile in(QString::fromStdString(File));
  if (!in.open(QIODevice::ReadOnly)) return false;
  return EntryImage(in.readAll(), Facts.UriText, Facts.MTime, MaxSide, Image);
}

uint32_t Crc32(const uint8_t* Data, size_t Size, uint32_t Crc = 0xFFFFFFFFu) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < Size; ++i) Crc = table[(Crc ^ Data[i]) & 0xFF] ^ (Crc >> 8);
  return Crc;
}

void PutBigEndian(std::string& Out, uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) Out += char((V >> s) & 0xFF);
}

// An uncompressed text chunk: readers of the cache look for the keys in
// tEXt chunks only.
std::string TextChunk(const std::string& Key, const std::string& Value) {
  std::string body = "tEXt" + Key;
  body += '\0';
  body += Value;
  std::string chunk;
  PutBigEndian(chunk, uint32_t(body.size() - 4));
  chunk += body;
  PutBigEndian(chunk, Crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()) ^ 0xFFFFFFFFu);
  return chunk;
}

bool WriteEntry(const std::string& File, const TFileFacts& Facts, const QImage& Image) {
  const std::string folder = File.substr(0, File.rfind('/'));
  if (!MakeFolders(folder)) return false;
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(Image)) return false;
  }
  // The keys go right after the header chunk (8 bytes of signature, then
  // IHDR: 4 length, 4 type, 13 data, 4 CRC).
  constexpr size_t kAfterHeader = 8 + 25;
  if (size_t(png.size()) < kAfterHeader) return false;
  std::string text = TextChunk("Thumb::URI", Facts.UriText) + TextChunk("Thumb::MTime", Facts.MTime) +
                     TextChunk("Thumb::Size", Facts.Size);
  const std::string mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(Facts.Path)).name().toStdString();
  if (!mime.empty()) text += TextChunk("Thumb::Mimetype", mime);
  text += TextChunk("Software", "gimro-tal " GT_PROGRAM_VERSION);
  png.insert(qsizetype(kAfterHeader), text.data(), qsizetype(text.size()));
  std::string temp = folder + "/.gimro-tal-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  fchmod(fd, 0600);
  const char* p = png.constData();
  size_t left = size_t(png.size());
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= size_t(n);
    }
  }
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), File.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

QImage FromBitmap(TBitmap* Bitmap) {
  Bitmap->SetPixelFormat(pf24bit);
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  QImage img(w, h, QImage::Format_RGB888);
  for (Integer y = 0; y < h; ++y) {
    const auto* in = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
    uint8_t* out = img.scanLine(y);
    for (Integer x = 0; x < w; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return img;
}

TBitmap* ToBitmap(const QImage& Image) {
  const QImage src = Image.convertToFormat(QImage::Format_RGB888);
  auto* bmp = new TBitmap;
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(src.width(), src.height());
  for (Integer y = 0; y < src.height(); ++y) {
    const uint8_t* in = src.constScanLine(y);
    auto* out = static_cast<uint8_t*>(bmp->ScanLine(y));
    for (Integer x = 0; x < src.width(); ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return bmp;
}

// Whole pictures of the cache itself are not thumbnailed again.
bool InsideCache(const std::string& Path) {
  const std::string root = CacheRoot() + "/";
  return Path.compare(0, root.size(), root) == 0;
}

class TFileImageFactory : public IShellItemImageFactory {
 public:
  explicit TFileImageFactory(const WideString& Path) : FPath(Path) {}
  HRESULT GetImage(SIZE Size, UINT Flags, HBITMAP* Bitmap) override {
    if (!Bitmap) return E_INVALIDARG;
    *Bitmap = nullptr;
    if (Flags & SIIGBF_ICONONLY) return E_FAIL;
    std::unique_ptr<TBitmap> bmp(GtGetFileThumbnail(FPath, Size.cx, Size.cy));
    if (!bmp) return E_FAIL;
    *Bitmap = bmp->ReleaseHandle();
    return *Bitmap ? S_OK : E_FAIL;
  }

 private:
  WideString FPath;
};

}  // namespace

void GtSetThumbnailDecoder(TGtThumbnailDecoder Decoder) {
  std::lock_guard<std::mutex> g(GHookLock);
  GDecoder = std::move(Decoder);
}

bool GtHasThumbnailDecoder() { return bool(Decoder()); }

void GtSetImageFactoryHook(std::function<std::unique_ptr<IShellItemImageFactory>(PCItemIDList Pidl)> Hook) {
  std::lock_guard<std::mutex> g(GHookLock);
  GFactoryHook = std::move(Hook);
}

HRESULT SHCreateItemFromIDList(PCItemIDList Pidl, std::unique_ptr<IShellItemImageFactory>& Factory) {
  Factory.reset();
  std::function<std::unique_ptr<IShellItemImageFactory>(PCItemIDList)> hook;
  {
    std::lock_guard<std::mutex> g(GHookLock);
    hook = GFactoryHook;
  }
  if (hook) {
    Factory = hook(Pidl);
    return Factory ? S_OK : E_FAIL;
  }
  const std::string path = GtPidlToNativePath(Pidl);
  if (path.empty()) return E_INVALIDARG;
  Factory = std::make_unique<TFileImageFactory>(WideFileName(path));
  return S_OK;
}

WideString GtThumbnailUri(const WideString& Path) { return WideFileName(Uri(NativeFileName(Path))); }

WideString GtThumbnailCacheFile(const WideString& Path, Integer Size) {
  return WideFileName(CacheRoot() + "/" + FolderFor(Size).Name + "/" + Md5Name(Uri(NativeFileName(Path))));
}

WideString GtThumbnailFailFile(const WideString& Path) {
  return WideFileName(FailFolder() + "/" + Md5Name(Uri(NativeFileName(Path))));
}

TBitmap* GtGetFileThumbnail(const WideString& Path, Integer Width, Integer Height) {
  if (Width <= 0 || Height <= 0) return nullptr;
  TFileFacts facts;
  if (!ReadFacts(Path, facts)) return nullptr;
  const TSizeFolder& folder = FolderFor(std::max(Width, Height));
  const std::string name = Md5Name(facts.UriText);
  const std::string entry = CacheRoot() + "/" + folder.Name + "/" + name;
  const std::string failed = FailFolder() + "/" + name;
  QImage image;
  if (!ReadEntry(entry, facts, folder.Size, image)) {
    QImage none;
    if (ReadEntry(failed, facts, kFolders[3].Size, none)) return nullptr;
    const TGtThumbnailDecoder decode = Decoder();
    if (!decode || InsideCache(facts.Path)) return nullptr;
    std::unique_ptr<TBitmap> made;
    try {
      made.reset(decode(Path, folder.Size, folder.Size));
    } catch (...) {
      made.reset();
    }
    if (!made || made->Width() <= 0 || made->Height() <= 0) {
      QImage mark(1, 1, QImage::Format_ARGB32);
      mark.fill(Qt::transparent);
      WriteEntry(failed, facts, mark);
      return nullptr;
    }
    image = FromBitmap(made.get());
    WriteEntry(entry, facts, image);
  }
  if (image.isNull()) return nullptr;
  if (image.width() > Width || image.height() > Height)
    image = image.scaled(Width, Height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return ToBitmap(image);
}

TBitmap* GtReadThumbnailEntry(const std::string& Data, const std::string& UriText, const std::string& MTime,
                              Integer MaxSide) {
  QImage image;
  if (!EntryImage(QByteArray::fromStdString(Data), UriText, MTime, MaxSide, image) || image.isNull()) return nullptr;
  return ToBitmap(image);
}
