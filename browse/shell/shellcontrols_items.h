// The items of the shell file list: each holds the PIDL of its object
// relative to the list's folder and a few attribute flags; and the
// check-box pictures of the list and the tree.
#pragma once

#include "platform/base/sysutils.h"
#include "platform/shell/shlobj.h"
#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/ui/itemviews/imglist.h"
#include "platform/ui/itemviews/listview.h"

GT_DECLARE_EXCEPTION(EInvalidArgument, Exception)

class TNsShellList;

class TNsShellListItem : public TListItem {
 public:
  explicit TNsShellListItem(TListItems* AOwner);
  // Frees the PIDL and withdraws the icon and thumbnail work queued for the item.
  ~TNsShellListItem() override;

  PCItemIDList Pidl() const { return FPidl; }
  // Takes Pidl.
  void SetPidl(PItemIDList Pidl);
  // The list's full path of the item.
  WideString Path();
  TNsShellList* OwnerList() const;
  // The owning list's next item from this one; nullptr outside a shell list.
  TNsShellListItem* GetNextItem(TSearchDirection Direction, TItemStates States) const;

  virtual bool IsParentFolder() const { return FFlags & 0x01; }
  bool IsFolder() const { return FFlags & 0x02; }
  bool IsCompressed() const { return FFlags & 0x04; }
  bool IsEncrypted() const { return FFlags & 0x08; }
  void SetCompressed(bool Value) { SetFlag(0x04, Value); }
  void SetEncrypted(bool Value) { SetFlag(0x08, Value); }
  // Drops the cached path and the sub-items; the item is filled again on display.
  void Reset();

  // The flag an incremental refresh marks the items still present with.
  Integer Seen = 1;

 private:
  friend class TNsShellList;
  void SetFlag(Byte Bit, bool Value) { FFlags = Value ? Byte(FFlags | Bit) : Byte(FFlags & ~Bit); }
  PItemIDList FPidl = nullptr;
  WideString FPath;
  Byte FFlags = 0;
};

// The list's item collection handed out typed.
class TNsShellListItems {
 public:
  explicit TNsShellListItems(TListItems* Items) : FItems(Items) {}
  TNsShellListItem* GetItem(Integer Index) const { return static_cast<TNsShellListItem*>(FItems->Item(Index)); }
  TNsShellListItem* operator[](Integer Index) const { return GetItem(Index); }
  TNsShellListItem* Add() { return static_cast<TNsShellListItem*>(FItems->Add()); }
  Integer Count() const { return FItems->Count(); }
  TListItems* Items() const { return FItems; }

 private:
  TListItems* FItems;
};

// A 16 x 16 check box on Background: the desktop style's when themes are on
// and it draws one, else the classic frame control inset by 2 pixels at the
// top left and 1 at the bottom right.
std::unique_ptr<TBitmap> MakeCheckBitmap(bool Checked, bool Hot, TColor Background, bool Disabled);

// The check-box pictures as state images, indexed by the check state:
// 0 unchecked on white (never a state), 1 unchecked and disabled, 2 checked,
// 3 unchecked, 4 checked and disabled, each on the mask colour 0x0000FF.
class TNsSelectionStateImageList : public TImageList {
 public:
  explicit TNsSelectionStateImageList(TComponent* AOwner);
};
