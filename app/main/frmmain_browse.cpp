// The open/browse window as the main window uses it: the Open command, the
// folder lists of the documents, and thumbnails dropped on the main window.
#include <algorithm>

#include "app/dialogs/frmopen.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "browse/ziduzuvmview.h"
#include "controls/toolbar/tbdock.h"
#include "controls/toolbar/tbitem.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

TfrmOpen* TfrmMain::OpenWindow() {
  if (!frmOpen) frmOpen = new TfrmOpen(this);
  return frmOpen;
}

void TfrmMain::BindBrowseCommands() {
  for (const char* N : {"mnuOpen", "btnOpen"})
    if (TTBCustomItem* It = Item(N)) It->OnClick = [this](TObject* S) { mnuOpenClick(S); };
  OnDragOver = [](TObject*, TObject* Source, Integer, Integer, TDragState, bool& Accept) {
    Accept = dynamic_cast<TZiduzUvMView*>(Source) != nullptr;
  };
  OnDragDrop = [this](TObject*, TObject* Source, Integer, Integer) {
    if (dynamic_cast<TZiduzUvMView*>(Source) && frmOpen && frmOpen->Visible()) frmOpen->btnOK->Click();
  };
  OpenOrFullScreenVisible = [this] { return FullScreenVisible() || (frmOpen && frmOpen->Visible()); };
}

void TfrmMain::mnuOpenClick(TObject*) {
  TfrmOpen* O = OpenWindow();
  const Integer B = (Width() - ClientWidth()) / 2;
  const Integer C = Height() - ClientHeight() - B;
  const Integer M = B + 20;
  if (Ini.Int(u"OpenWidth") == 0 && Ini.Int(u"OpenHeight") == 0) {
    O->SetBounds(Left() + M + TBDockL->Width(), Top() + C + TBDockT->Height() + 20,
                 Width() - 2 * M - TBDockL->Width() - TBDockR->Width(),
                 Height() - M - C - TBDockT->Height() - TBDockB->Height() - 22 - 20);
    O->SPanel->SetLeft(220);
  } else {
    O->SetBounds(Ini.Int(u"OpenLeft"), Ini.Int(u"OpenTop"), Ini.Int(u"OpenWidth"), Ini.Int(u"OpenHeight"));
    O->SPanel->SetLeft(Ini.Int(u"OpenSplit"));
  }
  O->FormResize(O);
  O->CB_preview->SetChecked(Ini.Bool(u"OpenPreview"));
  O->Thumb->SetBackground(Ini.Int(u"ThBackgrCol"));
  O->Thumb->SetThumbnailsBackground(Ini.Int(u"ThCellCol"));
  O->Thumb->SetSelectionColor(Ini.Int(u"ThSelCol"));
  O->Thumb->SetThumbWidth(Ini.Int(u"TSize"));
  O->Thumb->SetThumbHeight(Ini.Int(u"TSize"));
  GtShowDialogForm(O);
}

bool TfrmMain::FolderListFromOpenWindow(const WideString& File, std::vector<WideString>& Paths) {
  if (!frmOpen || !frmOpen->ShowsFolder(ExtractFilePath(File))) return false;
  auto Lists = [&] { return std::find(Paths.begin(), Paths.end(), File) != Paths.end(); };
  Paths = frmOpen->ListPaths();
  if (Lists()) return true;
  // A file that came just before it was opened (copied in, downloaded, a
  // camera's import) is not listed until the window hears of it, later: the
  // window reads its folder again now.
  frmOpen->RereadList();
  Paths = frmOpen->ListPaths();
  return Lists();
}
