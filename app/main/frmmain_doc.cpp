// The main window and its documents: the active document, its state for the
// command states, and the binding of the document commands to their items.
#include <map>

#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"

// Collects facts about a document into a plain TDocumentState, from which ComputeCommandStates
// decides which commands are enabled. DocumentStateOf reads one given child window, and
// ActiveDocumentState applies it to the active one. SaveOffered and UpdateSaveCommands both take
// their answer from those same rules, so they cannot disagree about a document.
// BindDocumentCommands connects the menu and toolbar items to their handlers and calls the binders
// of the other command groups.
TfrmChild* TfrmMain::ActiveChild() { return dynamic_cast<TfrmChild*>(ActiveMDIChild()); }

// Active is set again here because ActiveChild gives null for an active MDI window that is not a
// TfrmChild. Such a window counts as active, while the picture fields keep their defaults.
TDocumentState TfrmMain::ActiveDocumentState() {
  TDocumentState S = DocumentStateOf(ActiveChild());
  S.Active = ActiveMDIChild() != nullptr;
  return S;
}

// C need not be the active document: its own state goes through the full command rules.
bool TfrmMain::SaveOffered(TfrmChild* C) {
  if (!C) return false;
  const TCommandStates States = ComputeCommandStates(DocumentStateOf(C));
  return States.Enabled.at("mnuSave");
}

// With a null C only AnyDocument and Active are filled in, and the other fields keep their
// defaults.
TDocumentState TfrmMain::DocumentStateOf(TfrmChild* C) {
  TDocumentState S;
  S.AnyDocument = MDIChildCount() > 0;
  S.Active = C != nullptr;
  if (!C) return S;
  TIEBitmap* B = C->IE1->GetIEBitmap();
  S.Width = B->Width();
  S.Height = B->Height();
  S.TrueColor = B->PixelFormat() == ie24RGB;
  const TIOParamsVals& P = C->IE1->GetIO()->Params();
  S.HasExif = P.EXIF_HASEXIF;
  // A generated picture (IE2's Tag 0) has no file type yet.
  S.FileType = C->IE2->Tag() == 1 ? P.FILETYPE : 0;
  S.FileExists = !C->FileName.empty() && FileExists(C->FileName);
  S.Folder = ExtractFilePath(C->FileName);
  S.FolderExists = !S.Folder.empty() && DirectoryExists(S.Folder);
  S.Modified = C->Modified;
  S.IPTCModified = C->IPTCModified;
  S.SecondViewVisible = C->IE2->Visible();
  S.HasSelection = C->IE1->Selected();
  S.CurrentLayer = C->IE1->CurrentLayer();
  // The switch uses S.FileType, not P.FILETYPE, so page numbers left in the parameters of a
  // generated picture are not taken over. Other file types keep the default page fields.
  switch (S.FileType) {
    case ieftTIFF:
      S.PageIndex = P.TIFF_IMAGEINDEX;
      S.PageCount = P.TIFF_IMAGECOUNT;
      break;
    case ieftGIF:
      S.PageIndex = P.GIF_IMAGEINDEX;
      S.PageCount = P.GIF_IMAGECOUNT;
      break;
    case ieftDCX:
      S.PageIndex = P.DCX_IMAGEINDEX;
      S.PageCount = P.IMAGECOUNT;
      break;
    default: break;
  }
  S.CanUndo = C->IE1->GetProc()->CanUndo();
  S.LoadFailed = C->LoadFailed;
  return S;
}

void TfrmMain::UpdateSaveCommands() {
  const TCommandStates C = ComputeCommandStates(ActiveDocumentState());
  for (const char* N : {"mnuSave", "btnSave"})
    if (TTBCustomItem* It = Item(N)) It->SetEnabled(C.Enabled.at(N));
}

// Meant to run once: BindFolderCommands creates a new FBrowser and BindClipboardCommands registers
// a clipboard listener on each call.
void TfrmMain::BindDocumentCommands() {
  DocumentState = [this] { return ActiveDocumentState(); };
  // Handler is captured by value because the stored closures outlive this call. Names without an
  // item are skipped.
  auto Bind = [this](std::initializer_list<const char*> Names, void (TfrmMain::*Handler)(TObject*)) {
    for (const char* N : Names)
      if (TTBCustomItem* It = Item(N)) It->OnClick = [this, Handler](TObject* S) { (this->*Handler)(S); };
  };
  Bind({"mnuZ5", "mnuZ10", "mnuZ25", "mnuZ50", "mnuZ75", "mnuZ100", "mnuZ200", "mnuZ300", "mnuZ400", "mnuZ500",
        "mnuZAZ", "mnuAutoZoom", "mnuZoom100"},
       &TfrmMain::mnuZ10Click);
  Bind({"mnuZoomIn", "mnuZoomOut", "btnZoomIn", "btnZoomOut"}, &TfrmMain::mnuZoomInClick);
  Bind({"mnuSelectAll", "mnuInvert", "mnuDeselect"}, &TfrmMain::mnuDeselectClick);
  if (TTBCustomItem* B = Item("btnAutoZoom")) B->OnClick = [this](TObject* S) { btnAutoZoomClick(S); };
  if (TTBCustomItem* B = Item("btnZoom100")) B->OnClick = [this](TObject* S) { btnZoom100Click(S); };
  for (const char* M : {"mnuMEdit", "mnuMImage", "mnuMSelect"})
    Item(M)->OnPopup = [this](TTBCustomItem* S, bool) { mnuMEditClick(S); };
  Item("mnuAutoZoom")->SetTag(0);
  Item("mnuZoom100")->SetTag(100);
  Bind({"mnuNextPg", "mnuPrevPg", "btnNextPg", "btnPrevPg"}, &TfrmMain::mnuNextPgClick);
  Bind({"mnuNew"}, &TfrmMain::mnuNewClick);
  Bind({"mnuScan"}, &TfrmMain::mnuScanClick);
  // The four items share one handler, which tells them apart by Sender: mnuArea, for example,
  // leads to CaptureRect.
  Bind({"mnuDeskTop", "mnuWindow", "mnuArea", "mnuObject"}, &TfrmMain::Capture);
  Bind({"mnuPasteToNew"}, &TfrmMain::mnuPasteToNewClick);
  Bind({"mnuReopen"}, &TfrmMain::mnuReopenClick);
  BuildRecentItems();
  BindImageCommands();
  BindToolCommands();
  BindFolderCommands();
  BindEditorCommands();
  BindClipboardCommands();
  BindBrowseCommands();
  BindOutputCommands();
  FcStatus5->OnClick = [this](TObject* S) { FcStatus5Click(S); };
  Item("mnuSave")->OnClick = [this](TObject* S) { mnuSaveClick(S); };
  Item("btnSave")->OnClick = [this](TObject* S) { mnuSaveClick(S); };
  Item("mnuSaveAs")->OnClick = [this](TObject* S) { mnuSaveAsClick(S); };
  Item("btnSaveAs")->OnClick = [this](TObject* S) { mnuSaveAsClick(S); };
}
