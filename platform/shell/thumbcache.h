// Thumbnails of shell items: the image factory of an item over the desktop's
// shared thumbnail cache ($XDG_CACHE_HOME/thumbnails), which other programs
// read and fill too. Pictures are decoded by a decoder the caller installs
// (this layer cannot read picture files of its own).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/windef.h"
#include "platform/shell/shlobj.h"

// Decodes the file at Path into a new 24-bit bitmap that fits in MaxWidth x
// MaxHeight (never larger than the file's own picture), turned upright;
// nullptr when the file is no picture it can read. Runs on worker threads.
using TGtThumbnailDecoder = std::function<TBitmap*(const WideString& Path, Integer MaxWidth, Integer MaxHeight)>;
// Installs the decoder; nullptr removes it (then no thumbnail is made).
void GtSetThumbnailDecoder(TGtThumbnailDecoder Decoder);
bool GtHasThumbnailDecoder();

// Flags of GetImage.
enum : UINT {
  SIIGBF_RESIZETOFIT = 0x0,
  SIIGBF_BIGGERSIZEOK = 0x1,
  SIIGBF_MEMORYONLY = 0x2,
  SIIGBF_ICONONLY = 0x4,
  SIIGBF_THUMBNAILONLY = 0x8,
  SIIGBF_INCACHEONLY = 0x10,
};

// The picture of one item.
class IShellItemImageFactory {
 public:
  virtual ~IShellItemImageFactory() = default;
  // A new 24-bit DIB (the caller frees it) of the item's thumbnail fitted
  // into Size, its sides in proportion; E_FAIL when there is none.
  virtual HRESULT GetImage(SIZE Size, UINT Flags, HBITMAP* Bitmap) = 0;
};

// The factory of the file an absolute PIDL names; E_INVALIDARG and nullptr
// for a PIDL that names no file-system object.
HRESULT SHCreateItemFromIDList(PCItemIDList Pidl, std::unique_ptr<IShellItemImageFactory>& Factory);
// While set, SHCreateItemFromIDList answers the hook's factory (tests).
void GtSetImageFactoryHook(std::function<std::unique_ptr<IShellItemImageFactory>(PCItemIDList Pidl)> Hook);

// The cache's names for a file: its URI as the desktop spells it
// ("file://" and the path, bytes outside the unreserved set escaped), the
// entry in the size folder for Size (128 normal, 256 large, 512 x-large,
// 1024 xx-large; the first that holds Size), and the program's failure
// entry.
WideString GtThumbnailUri(const WideString& Path);
WideString GtThumbnailCacheFile(const WideString& Path, Integer Size);
WideString GtThumbnailFailFile(const WideString& Path);
// The thumbnail of the file at Path fitted into Width x Height: the cache's
// entry when it is current, else decoded and written to the cache (a
// failure is written to the program's failure folder and not tried again
// until the file changes). nullptr when there is none. Any thread.
TBitmap* GtGetFileThumbnail(const WideString& Path, Integer Width, Integer Height);
// The picture of a cache entry whose bytes are Data (a PNG, as any program
// of the desktop may have written it), when its Thumb::URI and Thumb::MTime
// text keys equal UriText and MTime (whole seconds) and it fits the size
// folder of MaxSide; nullptr otherwise. The cache's own reader.
TBitmap* GtReadThumbnailEntry(const std::string& Data, const std::string& UriText, const std::string& MTime,
                              Integer MaxSide);
