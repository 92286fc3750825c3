// The items of the shell file list.
#include "browse/shell/shellcontrols_items.h"

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shellcontrols_list.h"

TNsShellListItem::TNsShellListItem(TListItems* AOwner) : TListItem(AOwner) {}

TNsShellListItem::~TNsShellListItem() {
  // A PIDL here comes from the shell's task allocator, so CoTaskMemFree is its matching release,
  // and it accepts null.
  CoTaskMemFree(FPidl);
  // No icon may reach the item once it is gone.
  GlobalWorkerPool()->CancelWorkItems(this, nullptr, nullptr);
}

// The item owns Pidl from here on and frees the one it held first, so never pass the PIDL it
// already has.
void TNsShellListItem::SetPidl(PItemIDList Pidl) {
  CoTaskMemFree(FPidl);
  FPidl = Pidl;
  FPath.clear();
}

TNsShellList* TNsShellListItem::OwnerList() const { return dynamic_cast<TNsShellList*>(ListView()); }

WideString TNsShellListItem::Path() {
  TNsShellList* list = OwnerList();
  return list ? list->GetItemPath(this) : WideString();
}

TNsShellListItem* TNsShellListItem::GetNextItem(TSearchDirection Direction, TItemStates States) const {
  TNsShellList* list = OwnerList();
  if (!list) return nullptr;
  return static_cast<TNsShellListItem*>(
      list->GetNextItem(const_cast<TNsShellListItem*>(this), Direction, States));
}

void TNsShellListItem::Reset() {
  FPath.clear();
  // TNsShellList::GetImageIndex takes a negative index as "not filled yet" and runs FillItem
  // again, which fetches column texts because the sub-items are empty.
  SetImageIndex(-1);
  SubItems()->Clear();
}
