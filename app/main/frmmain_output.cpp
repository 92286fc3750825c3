// The commands that send the picture out: printing through the print
// dialog on a page turned to the picture's shape, and the HTML album.
#include "app/dialogs/frmprint.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/htmlalbum.h"
#include "app/main/uitexts.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/printers.h"
#include "platform/ui/windows/winuser.h"

void TfrmMain::mnuPrintClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  if (Printer()->Printers()->Count() == 0) {
    MessageBox(Handle(), SetString("NoPrinters"), u"Gimro-Tal", MB_ICONERROR);
    return;
  }
  TIEBitmap* B = C->IE1->GetIEBitmap();
  Printer()->SetOrientation(B->Width() > B->Height() ? poLandscape : poPortrait);
  if (!frmPrint) frmPrint = new TfrmPrint(this);
  frmPrint->SourceIO = C->IE1->GetIO();
  frmPrint->Units = 2;
  frmPrint->LocalizeCaptions(msSystem);
  frmPrint->Title = ExtractFileName(C->FileName);
  GtShowDialogForm(frmPrint);
}

// Until the slideshow and album dialog is there, the album is made of the
// pictures of the active document's folder, under the album folder of the
// settings, with a name asked for.
void TfrmMain::mnuIndexClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C || C->FileName.empty()) return;
  const WideString Folder = ExtractFilePath(C->FileName);
  WideString Name = ExtractFileName(ExcludeTrailingPathDelimiter(Folder));
  if (!InputQuery(SetString("frmIndexCaption"), SetString("AlbName"), Name)) return;
  std::vector<TAlbumEntry> Entries;
  for (const WideString& P : ListFolderPictures(Folder)) {
    Entries.emplace_back();
    Entries.back().FileName = P;
  }
  THtmlAlbum Album(Ini);
  Album.OnOverall = [this](Integer Percent) { Progress(this, Percent); };
  HardWait(u"ESC");
  Album.Run(Ini.Str(u"AlbumDir"), Name, Entries);
  Progress(this, 100);
  HardFinished();
}
