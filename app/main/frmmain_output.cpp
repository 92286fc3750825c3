// The commands that send the picture out: printing through the print
// dialog on a page turned to the picture's shape, and the HTML album from the
// slideshow dialog's show list.
#include <iterator>
#include <memory>

#include "app/dialogs/frmprint.h"
#include "app/dialogs/frmslideshow.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/frmmain_save.h"
#include "app/main/htmlalbum.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcprgres.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "browse/shell/shellcontrols_list.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/printers.h"
#include "platform/ui/itemviews/listview.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

void TfrmMain::mnuPrintClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  if (Printer()->Printers()->Count() == 0) {
    MessageBox(Handle(), SetString("NoPrinters"), u"Gimro-Tal", MB_ICONERROR);
    return;
  }
  // The page holds what saving writes: the picture with its objects. The
  // view's own I/O works on the current layer alone, so a picture of several
  // layers is printed from a flattened copy; the objects stay objects.
  TZiduzUvIO* Source = C->IE1->GetIO();
  TIEBitmap Flat;
  std::unique_ptr<TZiduzUvIO> FlatIO;
  if (C->IE1->LayersCount() > 1) {
    RenderFlattened(C->IE1, &Flat);
    FlatIO = TZiduzUvIO::CreateForBitmap(&Flat);
    FlatIO->Params().Assign(&Source->Params());
    // The size on paper follows the view's resolution, as for one layer.
    FlatIO->Params().SetDpiX(C->IE1->DpiX());
    FlatIO->Params().SetDpiY(C->IE1->DpiY());
    Source = FlatIO.get();
  }
  TIEBitmap* B = Source->IEBitmap();
  Printer()->SetOrientation(B->Width() > B->Height() ? poLandscape : poPortrait);
  if (!frmPrint) frmPrint = new TfrmPrint(this);
  frmPrint->SourceIO = Source;
  frmPrint->Units = 2;
  frmPrint->LocalizeCaptions(msSystem);
  frmPrint->Title = ExtractFileName(C->FileName);
  GtShowDialogForm(frmPrint);
  // The copy goes with this call; the dialog keeps no I/O of a document.
  frmPrint->SourceIO = frmPrint->PrintIO = nullptr;
}

void TfrmMain::WriteAlbum(TfrmSlideShow* D) {
  const Integer Count = D->EntryCount();
  if (Count == 0) return;
  std::vector<TAlbumEntry> Entries(static_cast<size_t>(Count));
  for (Integer I = 0; I < Count; ++I) {
    Entries[static_cast<size_t>(I)].FileName = D->EntryPath(I);
    Entries[static_cast<size_t>(I)].Rotation = IntToStr(D->EntryRotation(I));
  }
  THtmlAlbum Album(Ini);
  D->CancelRequest = false;
  // While the album is written, the lists and the controls that change them rest.
  TControl* const Kept[] = {D->R1, D->R2, D->R3, D->R4, D->btnAdd, D->btnAddAll, D->btnRemove, D->btnRemoveAll};
  TControl* const Freed[] = {D->btnStart, D->btnAdv, D->EAlbName, D->EAlbDir, D->btnDir, D->LV1, D->LV2};
  bool WasEnabled[std::size(Kept)] = {};
  Album.OnBusy = [&](bool Busy) {
    // The album shows itself running, Escape stopping it: a key typed now is
    // for it, not one typed ahead for what follows it.
    if (Busy) GtCommandTakesKeys();
    D->FcP22->SetCaption(Busy ? SetString("ESC") : WideString());
    for (size_t I = 0; I < std::size(Kept); ++I) {
      if (Busy) WasEnabled[I] = Kept[I]->Enabled();
      Kept[I]->SetEnabled(Busy ? false : WasEnabled[I]);
    }
    for (TControl* C : Freed) C->SetEnabled(!Busy);
    D->FcB1->SetVisible(Busy);
    D->FcB11->SetVisible(Busy);
  };
  Album.OnOverall = [D](Integer Percent) {
    D->FcB11->SetPercent(Percent);
    Application->ProcessMessages();
  };
  Album.OnPicture = [D](Integer Percent) {
    D->FcB1->SetPercent(Percent);
    Application->ProcessMessages();
  };
  Album.Cancelled = [D] {
    Application->ProcessMessages();
    return D->CancelRequest;
  };
  if (!Album.Run(D->EAlbDir->Text(), D->EAlbName->Text(), Entries)) {
    if (D->EAlbName->CanFocus()) D->EAlbName->SetFocus();
    return;
  }
  // The show list tells what became of each picture: its number and thumbnail size.
  for (Integer I = 0; I < Count; ++I) {
    const TAlbumEntry& E = Entries[static_cast<size_t>(I)];
    if (!E.Written) continue;
    TStrings* S = D->LV2->Items()->Item(I)->SubItems();
    const WideString Values[] = {E.Rotation, IntToStr(E.Number), IntToStr(E.ThumbWidth), IntToStr(E.ThumbHeight)};
    for (Integer K = 0; K < 4; ++K) {
      if (S->Count() > K)
        S->SetStrings(K, Values[K]);
      else
        S->Add(Values[K]);
    }
  }
}
