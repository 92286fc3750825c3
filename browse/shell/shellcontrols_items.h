// The items of the shell file list: each holds the PIDL of its object
// relative to the list's folder and a few attribute flags.
#pragma once

#include "platform/base/sysutils.h"
#include "platform/shell/shlobj.h"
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
