// The icon cache. An index is handed out at once, under a lock, on any
// thread; its pictures join the image lists in index order on the main
// thread, so that a picture's place always equals its index.
#include "platform/shell/shellicons.h"

#include <sys/stat.h>

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/fileutils.h"
#include "platform/base/threads.h"
#include "platform/graphics/gdi.h"
#include "platform/shell/private/nsprivate.h"
#include "platform/ui/windows/private/window.h"

namespace {

// Names holds the icon names by index and Index maps a name back to its place; both grow together
// and nothing is removed, so an index once handed out stays valid. Lock guards these two and Made,
// while the list handles are set on the main thread without it.
struct TIconCache {
  std::mutex Lock;
  std::map<std::string, Integer> Index;
  std::vector<std::string> Names;
  Integer Made = 0;  // pictures in the lists (main thread)
  HIMAGELIST Small = nullptr, Large = nullptr;
};

TIconCache& Cache() {
  static TIconCache c;
  return c;
}

// Under the headless platform Qt searches no theme: the XDG data folders'
// icon folders are added, and Adwaita stands in when no theme is named.
void PrepareTheme() {
  static bool done = false;
  if (done) return;
  done = true;
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    if (!paths.contains(d + "/icons")) paths << d + "/icons";
  for (const char* d : {"/usr/share/icons", "/usr/local/share/icons"})
    if (!paths.contains(d)) paths << d;
  QIcon::setThemeSearchPaths(paths);
  // "hicolor" is the base theme that others fall back to, so having it as the current theme counts
  // as having none.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
  QIcon::setFallbackThemeName("hicolor");
}

QImage Picture(const std::string& Name, int Size) {
  QIcon icon = QIcon::fromTheme(QString::fromStdString(Name));
  if (icon.isNull()) icon = QIcon::fromTheme("text-x-generic");
  if (icon.isNull()) icon = QIcon::fromTheme("application-x-generic");
  QImage img(Size, Size, QImage::Format_ARGB32);
  // When no icon is found the picture stays fully transparent but is still added, so that later
  // pictures keep their places.
  img.fill(Qt::transparent);
  if (!icon.isNull()) {
    QImage p = icon.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32);
    // The aspect ratio is kept, so a 16 by 8 picture wanted at 32 becomes 32 by 16; it is copied
    // to the top left and the rows below stay transparent.
    if (p.width() != Size || p.height() != Size) p = p.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < p.height() && y < Size; ++y)
      std::memcpy(img.scanLine(y), p.constScanLine(y), size_t(std::min(p.width(), Size)) * 4);
  }
  return img;
}

// Makes either the colour bitmap or the mask of a picture. The caller owns the handle, which is
// null when the section could not be created.
HBITMAP Dib(const QImage& Img, bool Mask) {
  BITMAPINFO bi;
  bi.bmiHeader.biWidth = Img.width();
  // A negative height makes the bitmap top-down, so row y of the image is also row y of the bits.
  bi.bmiHeader.biHeight = -Img.height();
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h || !bits) return h;
  auto* out = static_cast<uint32_t*>(bits);
  for (int y = 0; y < Img.height(); ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(Img.constScanLine(y));
    for (int x = 0; x < Img.width(); ++x) {
      const uint32_t p = in[x];
      // Transparency becomes all or nothing: 0x80FF0000 gives the colour 0xFFFF0000 and the mask
      // 0, while 0x7FFF0000 gives the colour 0 and the mask 0x00FFFFFF.
      const bool clear = (p >> 24) < 128;
      // The mask is white where the icon is transparent.
      out[y * Img.width() + x] = Mask ? (clear ? 0x00FFFFFFu : 0u) : (clear ? 0u : (p | 0xFF000000u));
    }
  }
  return h;
}

void AddPicture(HIMAGELIST List, const std::string& Name, int Size) {
  const QImage img = Picture(Name, Size);
  HBITMAP image = Dib(img, false), mask = Dib(img, true);
  ImageList_Add(List, image, mask);
  // The bitmaps belong to this function and are deleted whether or not the list took them.
  DeleteObject(image);
  DeleteObject(mask);
}

// Makes the pictures of every index handed out so far (main thread).
void MakePictures() {
  TIconCache& c = Cache();
  if (!IsMainThread()) return;
  gtui::InitWindowing();
  PrepareTheme();
  if (!c.Small) {
    c.Small = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 64, 64);
    c.Large = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 64, 64);
  }
  // Takes one name per round and draws it without the lock, so other threads can go on asking for
  // indexes. The name is copied because a push_back elsewhere may move the strings. With Made at 2
  // and three names, index 2 is drawn and the next round returns.
  for (;;) {
    std::string name;
    {
      std::lock_guard<std::mutex> g(c.Lock);
      if (c.Made >= Integer(c.Names.size())) return;
      name = c.Names[size_t(c.Made)];
    }
    AddPicture(c.Small, name, 16);
    AddPicture(c.Large, name, 32);
    // Counted only once both lists have the picture, which keeps the small and large lists in
    // step.
    std::lock_guard<std::mutex> g(c.Lock);
    ++c.Made;
  }
}

QMimeDatabase& Mimes() {
  static QMimeDatabase db;
  return db;
}

}  // namespace

Integer GtIconIndex(const std::string& IconName) {
  TIconCache& c = Cache();
  Integer index;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> g(c.Lock);
    auto it = c.Index.find(IconName);
    if (it != c.Index.end()) return it->second;
    // The next free place in Names is the index: with two names known, a new one gets 2. Search
    // and insertion share one lock, so two threads asking for the same name get the same index.
    index = Integer(c.Names.size());
    c.Names.push_back(IconName);
    c.Index[IconName] = index;
    fresh = true;
  }
  // This must come after the lock is released, as MakePictures takes the same mutex, which is not
  // recursive. On another thread the index is returned before its picture exists; a queued call
  // that finds everything made already just returns.
  if (fresh) {
    if (IsMainThread())
      MakePictures();
    else
      TThread::Queue(nullptr, [] { MakePictures(); });
  }
  return index;
}

// The handle is the cache's own list, shared by all callers, so it must not be destroyed by them.
HIMAGELIST GtSystemImageList(bool Large) {
  MakePictures();
  return Large ? Cache().Large : Cache().Small;
}

std::string GtIconNameOfFile(const std::string& NativePath, bool IsFolder, bool MustExist, bool Open) {
  if (IsFolder) return Open ? "folder-open" : "folder";
  QMimeType t;
  const QString path = QString::fromLocal8Bit(NativePath.c_str());
  // For a file that need not exist only the name's extension is matched; otherwise Qt may look
  // into the file as well.
  if (MustExist)
    t = Mimes().mimeTypeForFile(path);
  else
    t = Mimes().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
  if (t.name() == "inode/directory") return Open ? "folder-open" : "folder";
  // The theme may lack the exact icon (image-jpeg): the generic one stands in.
  PrepareTheme();
  // For image/jpeg the exact name is "image-jpeg" and the generic one "image-x-generic".
  const QString exact = t.iconName();
  if (QIcon::hasThemeIcon(exact)) return exact.toStdString();
  return t.genericIconName().toStdString();
}

std::string GtIconNameOf(PCItemIDList Pidl, bool Open) {
  std::vector<PCItemIDList> items;
  if (!GtPidlItems(Pidl, &items)) return {};
  // A valid PIDL without items is the desktop itself; an invalid one has given an empty name
  // above, which SHGetFileInfoW turns into 0.
  if (items.empty()) return "user-desktop";
  switch (GtItemKind(items.back())) {
    case ikHome: return "user-home";
    case ikComputer: return "computer";
    case ikNetwork: return "network-workgroup";
    case ikTrash: return "user-trash";
    case ikVolume: return "drive-harddisk";
    case ikEntry: break;
  }
  const std::string path = GtPidlToNativePath(Pidl);
  struct stat st;
  // stat follows links, so a symbolic link to a folder gets the folder icon.
  const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return GtIconNameOfFile(path, folder, true, Open);
}

uintptr_t SHGetFileInfoW(const WideString& Path, PCItemIDList Pidl, Cardinal FileAttributes, SHFILEINFOW& Info,
                         UINT Flags) {
  std::string name;
  if (Flags & SHGFI_PIDL) {
    name = GtIconNameOf(Pidl, Flags & SHGFI_OPENICON);
    if (Flags & SHGFI_DISPLAYNAME) {
      std::vector<PCItemIDList> items;
      if (GtPidlItems(Pidl, &items)) {
        if (items.empty()) {
          Info.szDisplayName = u"Desktop";
        } else {
          // All items but the last name the parent; for a single item that is the empty list, the
          // desktop. Both joined PIDLs are owned here and freed once the name is read.
          PItemIDList parent = GtJoinItems(std::vector<PCItemIDList>(items.begin(), items.end() - 1));
          PItemIDList last = GtJoinItems({items.back()});
          TShellFolder folder(parent);
          Info.szDisplayName = folder.GetDisplayNameOf(last, SHGDN_NORMAL);
          CoTaskMemFree(parent);
          CoTaskMemFree(last);
        }
      }
    }
  } else {
    const std::string path = NativeFileName(Path);
    if (Flags & SHGFI_USEFILEATTRIBUTES) {
      name = GtIconNameOfFile(path, FileAttributes & FILE_ATTRIBUTE_DIRECTORY, false, Flags & SHGFI_OPENICON);
    } else {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) return 0;
      name = GtIconNameOfFile(path, S_ISDIR(st.st_mode), true, Flags & SHGFI_OPENICON);
    }
  }
  if (name.empty()) return 0;
  // Without a request for the index the result is only a yes, 1, and not a list handle.
  if (!(Flags & SHGFI_SYSICONINDEX)) return 1;
  Info.iIcon = GtIconIndex(name);
  // Off the main thread the index is all there is: the lists belong to it.
  if (!IsMainThread()) return 1;
  return reinterpret_cast<uintptr_t>(GtSystemImageList(!(Flags & SHGFI_SMALLICON)));
}
