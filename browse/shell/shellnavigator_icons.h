// The system image list and the icon index of objects, paths and file types.
#pragma once

#include "platform/graphics/bitmap.h"
#include "platform/ui/itemviews/imglist.h"
#include "platform/shell/shlobj.h"

enum TNsImageListSize { si_small, si_large };

// Shares the process's system image list (16 or 32 pixels); the index of an
// icon is the same in both sizes.
class TNsSystemImageList : public TCustomImageList {
 public:
  explicit TNsSystemImageList(TComponent* AOwner);
  TNsImageListSize Size() const { return FSize; }
  void SetSize(TNsImageListSize Value);
  void SetShareImages(bool Value);

  static Integer GetIconIndexOfPidl(PCItemIDList Pidl, TNsImageListSize Size, bool Open);
  static Integer GetIconIndexOfPath(const WideString& Path, TNsImageListSize Size, bool ByAttributes, bool Open);
  // Ext with or without its dot; empty: a file without extension.
  static Integer GetIconIndexOfExtension(const WideString& Ext, TNsImageListSize Size, bool Open);
  // A path ending in "/" gets the folder icon; any other its extension's.
  static Integer GetIconIndexByName(const WideString& Path, TNsImageListSize Size, bool Open);
  static Integer GetIconIndexWithFallback(const WideString& Path, TNsImageListSize Size, bool Open);
  static Integer GetFolderIconIndex(bool Open);
  // A new Width x Height bitmap with the image centred, a border in
  // BorderColor unless it is clNone; nullptr on failure. The caller frees it.
  static TBitmap* IconToBitmap(Integer Height, Integer Width, Integer ImageIndex, TColor BorderColor, TColor BackColor);
  // A new 32-bit handle for the list (its images are not kept).
  static void MakeImageList32Bit(TCustomImageList* List);

 private:
  void AttachSystemList();
  TNsImageListSize FSize = si_small;
};
