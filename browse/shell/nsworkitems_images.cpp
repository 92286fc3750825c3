// The work items that make pictures for views: icon indexes and thumbnails.
// They live apart from the folder-size walk so that a program that only
// measures folders does not link the picture code they reach.
#include "browse/shell/nsworkitems.h"

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_icons.h"

// Both items take a PIDL to a worker, turn it into a picture there and hand the result to a viewer
// through DeliverProc. RunWork fills IconIndex or Bitmap and frees the PIDL; Deliver then asks
// WaitWhileHeld and drops the result when that returns true. An Exception during the work ends as
// index -1 or a null bitmap, which is still delivered.
TIconWorkItem::TIconWorkItem(PItemIDList APidl, Byte AKind, IIconViewer* AViewer, const void* AOwnerKey,
                             const void* AGroupKey)
    : Pidl(APidl), Viewer(AViewer), Kind(AKind) {
  OwnerKey = AOwnerKey;
  GroupKey = AGroupKey;
  DeliverProc = [this] { Deliver(); };
}

TIconWorkItem::~TIconWorkItem() { CoTaskMemFree(Pidl); }

void TIconWorkItem::RunWork() {
  try {
    if (Kind == 1) {
      // The overlay: symbolic links carry the link arrow.
      TShellNavigator nav(nullptr);
      nav.SetAbsoluteIDList(Pidl);
      IconIndex = nav.GetOverlayIndex();
    } else {
      IconIndex = TNsSystemImageList::GetIconIndexOfPidl(Pidl, si_small, Kind == 2);
    }
  } catch (const Exception&) {
    IconIndex = -1;
  }
  // Nulled after the free because the destructor frees the same field again.
  CoTaskMemFree(Pidl);
  Pidl = nullptr;
}

void TIconWorkItem::Deliver() {
  if (WaitWhileHeld()) return;
  if (Viewer) Viewer->IconReady(IconIndex, Kind, OwnerKey);
}

TThumbnailWorkItem::TThumbnailWorkItem(PCItemIDList APidl, Integer AWidth, Integer AHeight, IThumbnailViewer* AViewer,
                                       Integer AImageIndex, const void* AOwnerKey, const void* AGroupKey,
                                       bool AIconFallback)
    : Width(AWidth),
      Height(AHeight),
      Pidl(CopyPidl(APidl)),
      Viewer(AViewer),
      ImageIndex(AImageIndex),
      IconFallback(AIconFallback) {
  OwnerKey = AOwnerKey;
  GroupKey = AGroupKey;
  DeliverProc = [this] { Deliver(); };
}

TThumbnailWorkItem::~TThumbnailWorkItem() {
  CoTaskMemFree(Pidl);
  delete Bitmap;
}

void TThumbnailWorkItem::RunWork() {
  try {
    TShellNavigator nav(nullptr);
    nav.SetAbsoluteIDList(Pidl);
    // Once the navigator is set the list is no longer needed. Nulling it keeps the free at the end
    // and the one in the destructor harmless.
    CoTaskMemFree(Pidl);
    Pidl = nullptr;
    Bitmap = nav.GetThumbnail(Width, Height, IconFallback);
  } catch (const Exception&) {
    delete Bitmap;
    Bitmap = nullptr;
  }
  CoTaskMemFree(Pidl);
  Pidl = nullptr;
}

void TThumbnailWorkItem::Deliver() {
  if (WaitWhileHeld()) {
    delete Bitmap;
    Bitmap = nullptr;
    return;
  }
  TBitmap* bmp = Bitmap;
  // The field is cleared before the call, so the destructor cannot delete a bitmap that the viewer
  // now owns.
  Bitmap = nullptr;
  if (Viewer)
    Viewer->ThumbnailReady(bmp, ImageIndex, OwnerKey);
  else
    delete bmp;
}
