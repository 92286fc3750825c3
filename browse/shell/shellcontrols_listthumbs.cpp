// The file list's pictures: the thumbnail view, where each shown item first
// gets its large icon in a frame, then the object's thumbnail from a worker
// in the same slot; and the background picture behind the items.
#include <memory>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellcontrols_list.h"
#include "platform/ui/windows/forms.h"

void TNsShellList::SetThumbnails(bool Value) {
  if (Value == FThumbnails) return;
  if (Value) {
    TCustomListView::SetViewStyle(vsIcon);
    SetLargeImages(FThumbnailImageList.get());
  } else {
    SetLargeImages(FLargeImagesList.get());
  }
  FThumbnails = Value;
  FullRefresh();
}

void TNsShellList::SetViewStyle(TViewStyle Value) {
  TCustomListView::SetViewStyle(Value);
  UpdateSortArrows();
  if (!Loading() || Value != vsIcon) SetThumbnails(false);
}

void TNsShellList::SetThumbnailWidth(Integer Value) {
  FThumbnailImageList->SetWidth(Value);
  RelayoutThumbnails();
}

void TNsShellList::SetThumbnailHeight(Integer Value) {
  FThumbnailImageList->SetHeight(Value);
  RelayoutThumbnails();
}

void TNsShellList::SetThumbnailBorderColor(TColor Value) {
  FThumbnailBorderColor = Value;
  RelayoutThumbnails();
}

void TNsShellList::RelayoutThumbnails() {
  if (FInThumbnailReady) return;
  // Thumbnails still on their way were made for the old slots: withdrawn,
  // and the slots emptied, before the items are filled again.
  GlobalWorkerPool()->CancelWorkItems(nullptr, this, &WorkItemClassOf<TThumbnailWorkItem>);
  ImageList_Remove(FThumbnailImageList->Handle(), -1);
  if (!HandleAllocated()) return;
  if (FThumbnails) {
    SetLargeImages(nullptr);
    SetLargeImages(FThumbnailImageList.get());
  }
  for (Integer i = 0; i < Items()->Count(); ++i) Items()->Item(i)->SetImageIndex(-1);
  Arrange(arDefault);
}

void TNsShellList::FillThumbnail(TNsShellListItem* Item, PCItemIDList AbsPidl) {
  const Integer icon =
      Item->IsParentFolder() ? TNsSystemImageList::GetFolderIconIndex(false) : FNavigator->GetIconIndex();
  std::unique_ptr<TBitmap> picture(TNsSystemImageList::IconToBitmap(
      FThumbnailImageList->Height(), FThumbnailImageList->Width(), icon, FThumbnailBorderColor, clNone));
  if (!picture) return;
  const HIMAGELIST list = FThumbnailImageList->Handle();
  const Integer index = ImageList_Add(list, picture->Handle(), nullptr);
  Item->SetImageIndex(index);
  if (index < 0) return;
  if (OnThumbnailUpdated) {
    OnThumbnailUpdated(this, index, picture.get());
    ImageList_Replace(list, index, picture->Handle(), nullptr);
  }
  if (!Item->IsParentFolder())
    GlobalWorkerPool()->AddWorkItem(std::make_shared<TThumbnailWorkItem>(
        AbsPidl, picture->Width(), picture->Height(), this, index, Item, this, true));
}

void TNsShellList::ThumbnailReady(TBitmap* Bitmap, Integer ImageIndex, const void* OwnerKey) {
  std::unique_ptr<TBitmap> picture(Bitmap);
  // Only a slot that exists takes a picture.
  if (!picture || ImageIndex < 0 || ImageIndex >= ImageList_GetImageCount(FThumbnailImageList->Handle())) return;
  FInThumbnailReady = true;
  try {
    picture->Canvas()->Brush()->SetColor(clWindow);
    if (picture->Width() != ThumbnailWidth() || picture->Height() != ThumbnailHeight())
      picture->SetSize(ThumbnailWidth(), ThumbnailHeight());
    TCanvas* canvas = picture->Canvas();
    canvas->Pen()->SetColor(FThumbnailBorderColor);
    canvas->Brush()->SetStyle(bsClear);
    canvas->Rectangle(0, 0, picture->Width(), picture->Height());
    if (OnThumbnailUpdated) OnThumbnailUpdated(this, ImageIndex, picture.get());
    ImageList_Replace(FThumbnailImageList->Handle(), ImageIndex, picture->Handle(), nullptr);
  } catch (...) {
    FInThumbnailReady = false;
    throw;
  }
  FInThumbnailReady = false;
  if (const auto* item = static_cast<const TNsShellListItem*>(OwnerKey); item && item->Owner() == Items())
    UpdateItems(item->Index(), item->Index());
}

void TNsShellList::SetBackgroundImage(TBitmap* Value) {
  // The copy's change handler hands it to the list view.
  FBackgroundImage->Assign(Value);
}

void TNsShellList::SetBackgroundImageStyle(TNsBackgroundImageStyle Value) {
  FBackgroundImageStyle = Value;
  ApplyBackgroundImage();
}

void TNsShellList::ApplyBackgroundImage() {
  if (!HandleAllocated()) return;
  LVBKIMAGEW image;
  if (FBackgroundImage->Width() > 0) {
    // The list view copies the picture from memory: a file under a fixed
    // name in the shared temporary folder could be replaced by another user.
    SendMessage(Handle(), LVM_SETTEXTBKCOLOR, 0, LPARAM(CLR_NONE));
    image.ulFlags = LVBKIF_SOURCE_HBITMAP | (FBackgroundImageStyle == bisTiled ? LVBKIF_STYLE_TILE : 0u);
    image.hbm = FBackgroundImage->Handle();
    const Integer at = FBackgroundImageStyle == bisRightBottom ? 100 : 0;
    image.xOffsetPercent = at;
    image.yOffsetPercent = at;
  }
  SendMessage(Handle(), LVM_SETBKIMAGEW, 0, reinterpret_cast<LPARAM>(&image));
}
