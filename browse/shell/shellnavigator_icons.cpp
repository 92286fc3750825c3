// System icons for the shell controls.
#include "browse/shell/shellnavigator_icons.h"

#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/base/fileutils.h"
#include "platform/shell/shellicons.h"

// Supplies the shell controls with system icons, either by sharing the process's image list or by
// copying its pictures into a list of its own. Changing the size or the sharing drops the handle
// and attaches again. The static lookups need no list object: they ask the shell for an index by
// PIDL, path or extension, and IconToBitmap draws such an index. The navigator's icon methods at
// the end use the same lookups.
TNsSystemImageList::TNsSystemImageList(TComponent* AOwner) : TCustomImageList(16, 16, AOwner) {
  // The base setter only records the flag; this class's own version would attach the list too, and
  // the next line does that.
  TCustomImageList::SetShareImages(true);
  AttachSystemList();
}

void TNsSystemImageList::AttachSystemList() {
  HIMAGELIST system = GtSystemImageList(FSize == si_large);
  if (ShareImages()) {
    SetHandle(system);
    return;
  }
  // A list of its own: a copy of the system images.
  const Integer side = FSize == si_large ? 32 : 16;
  SetHandle(ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 64, 64));
  for (Integer i = 0; i < ImageList_GetImageCount(system); ++i) {
    TBitmap* b = IconToBitmap(side, side, i, clNone, clWhite);
    // White is the mask colour, so white pixels become transparent. The list takes a copy of the
    // picture, and the bitmap is still freed here.
    if (b) AddMasked(b, clWhite);
    delete b;
  }
}

void TNsSystemImageList::SetSize(TNsImageListSize Value) {
  FSize = Value;
  SetHandle(nullptr);
  AttachSystemList();
}

void TNsSystemImageList::SetShareImages(bool Value) {
  // The handle is let go while the old flag still stands, because that flag tells whether the
  // images belong to this list or are shared. The new flag then decides what AttachSystemList
  // does.
  SetHandle(nullptr);
  TCustomImageList::SetShareImages(Value);
  AttachSystemList();
}

Integer TNsSystemImageList::GetIconIndexOfPidl(PCItemIDList Pidl, TNsImageListSize Size, bool Open) {
  SHFILEINFOW info;
  // Large icons are the shell's default and need no flag of their own.
  const UINT flags = SHGFI_SYSICONINDEX | SHGFI_PIDL | (Size == si_large ? 0u : UINT(SHGFI_SMALLICON)) | (Open ? UINT(SHGFI_OPENICON) : 0u);
  return SHGetFileInfoW({}, Pidl, 0, info, flags) ? info.iIcon : -1;
}

Integer TNsSystemImageList::GetIconIndexOfPath(const WideString& Path, TNsImageListSize Size, bool ByAttributes, bool Open) {
  SHFILEINFOW info;
  UINT flags = SHGFI_SYSICONINDEX | (Size == si_large ? 0u : UINT(SHGFI_SMALLICON)) | (Open ? UINT(SHGFI_OPENICON) : 0u);
  // With this flag the shell goes by the name and the attributes passed in, so the file need not
  // exist.
  if (ByAttributes) flags |= SHGFI_USEFILEATTRIBUTES;
  return SHGetFileInfoW(Path, nullptr, FILE_ATTRIBUTE_NORMAL, info, flags) ? info.iIcon : -1;
}

Integer TNsSystemImageList::GetIconIndexOfExtension(const WideString& Ext, TNsImageListSize Size, bool Open) {
  const WideString root = SystemDriveRoot();
  // "txt" and ".txt" both give "/test.txt", and an empty Ext gives "/test". The file is never
  // opened, as the lookup goes by attributes.
  const WideString name = Ext.empty() ? root + u"test" : Ext[0] == u'.' ? root + u"test" + Ext : root + u"test." + Ext;
  return GetIconIndexOfPath(name, Size, true, Open);
}

Integer TNsSystemImageList::GetIconIndexByName(const WideString& Path, TNsImageListSize Size, bool Open) {
  if (!Path.empty() && Path.back() == PathDelim) return GetFolderIconIndex(Open);
  return GetIconIndexOfExtension(ExtractFileExt(Path), Size, Open);
}

Integer TNsSystemImageList::GetIconIndexWithFallback(const WideString& Path, TNsImageListSize Size, bool Open) {
  const Integer i = GetIconIndexOfPath(Path, Size, false, false);
  // A path the shell gives no index for still gets an icon from its name: the folder's if it ends
  // in "/", else its extension's.
  return i >= 0 ? i : GetIconIndexByName(Path, Size, Open);
}

Integer TNsSystemImageList::GetFolderIconIndex(bool Open) {
  static Integer cached = -1;  // the first call decides, as it always has
  // A negative result is not kept, so a failed lookup is tried again on the next call.
  if (cached < 0) cached = GtIconIndex(Open ? "folder-open" : "folder");
  return cached;
}

// Height comes before Width here, unlike in SetSize. Failure to draw and a raised Exception both
// end in nullptr, with the unfinished bitmap freed by its unique_ptr.
TBitmap* TNsSystemImageList::IconToBitmap(Integer Height, Integer Width, Integer ImageIndex, TColor BorderColor,
                                         TColor BackColor) {
  try {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(Width, Height);
    b->SetTransparent(true);
    if (BorderColor != clNone) {
      b->Canvas()->Pen()->SetColor(BorderColor);
      b->Canvas()->Rectangle(0, 0, Width, Height);
    }
    // The large pictures are used only when both sides reach 32. A 24 x 24 bitmap takes the
    // 16-pixel icon at offset (24 - 16) / 2 = 4; on a side below 16 the offset turns negative and
    // the icon is cropped evenly.
    HIMAGELIST list = GtSystemImageList(Width >= 32 && Height >= 32);
    Integer w = 0, h = 0;
    ImageList_GetIconSize(list, &w, &h);
    if (!ImageList_DrawEx(list, ImageIndex, b->Canvas()->Handle(), (Width - w) / 2, (Height - h) / 2, 0, 0,
                          COLORREF(ColorToRGB(BackColor)), CLR_NONE, ILD_TRANSPARENT))
      return nullptr;
    return b.release();
  } catch (const Exception&) {
    return nullptr;
  }
}

void TNsSystemImageList::MakeImageList32Bit(TCustomImageList* List) {
  if (!List) return;
  // Keeps the list's image size and masking but starts with no images. If creation fails, the
  // exception leaves the old handle in place.
  HIMAGELIST h = ImageList_Create(List->Width(), List->Height(), ILC_COLOR32 | (List->Masked() ? UINT(ILC_MASK) : 0u), 0, 4);
  if (!h) throw EInvalidOperation("invalid imagelist");
  List->SetHandle(h);
}

// The navigator's icons, and the desktop's name that comes with its icon,
// live here with the image lists, so that a program that only lists folders
// does not link the icon code and the window layer it draws with.
Integer TShellNavigator::GetIconIndex() {
  // The absolute PIDL is needed because the shell resolves it from the desktop, not from the
  // navigator's folder.
  return TNsSystemImageList::GetIconIndexOfPidl(GetAbsoluteIDList(), si_small, false);
}

Integer TShellNavigator::GetOpenIconIndex() {
  return TNsSystemImageList::GetIconIndexOfPidl(GetAbsoluteIDList(), si_small, true);
}

Integer TShellNavigator::GetDesktopIconIndex() {
  SHFILEINFOW info;
  return SHGetFileInfoW({}, DesktopPidl(), 0, info, SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_SMALLICON) ? info.iIcon : -1;
}

WideString TShellNavigator::GetDesktopName() {
  SHFILEINFOW info;
  SHGetFileInfoW({}, DesktopPidl(), 0, info, SHGFI_DISPLAYNAME | SHGFI_PIDL);
  return info.szDisplayName;
}
