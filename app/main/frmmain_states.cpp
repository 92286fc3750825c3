// Command states, busy states, hints, exceptions, folders and the window
// commands of the main window.
#include <algorithm>

#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/frmmain_zoom.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcprgres.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ieformats.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/xdgdirs.h"

namespace {

// Names switched on as soon as a document window exists, whatever it holds. ComputeCommandStates
// writes this table first, then the next two, and later tests overwrite single entries, so a name
// may stand in several tables and the last write wins.
const char* const WhenAny[] = {"btnFirst", "btnPrev", "btnNext", "btnLast", "mnuFirst", "mnuPrev",
                               "mnuNext", "mnuLast", "mnuCascadeWin", "mnuTileWin", "mnuArrangeWin",
                               "mnuMinimizeWin", "mnuDelete", "mnuFileCopy", "mnuRename", "mnuMove", "mnuMail"};
// Names that need a picture. They follow P in ComputeCommandStates, so they are off while the
// active window is empty.
const char* const WhenPicture[] = {
    "mnuClose", "mnuCloseAll", "mnuPrint", "btnPrint", "mnuSaveAs", "btnSaveAs", "mnuCut", "mnuCopy",
    "mnuInformation", "mnuExif", "mnuIPTC", "btnCut", "btnCopy", "btnPaste", "mnuEffects", "btnEffects",
    "mnuNegative", "mnuConvertToGray", "mnuRotate", "btn90clock", "btn90anticlock", "mnuFlip", "mnuMirror",
    "mnuUndo", "btnUndo", "mnuResize", "mnuText", "btnText", "btnAdjust", "btnRect", "btnHand", "btnZoom",
    "mnuCenter", "mnuTile", "mnuStretch", "mnuBackground", "btnFS", "mnuFS", "btnPoly", "btnCirc", "btnMagic",
    "mnuMerge", "mnuAdjust", "mnuHistogram", "mnuConvertToBW", "mnuReduceColors", "mnuGetHSV", "mnuGetRGB",
    "mnuEdge", "mnuFrames", "mnuBalance", "mnuSave", "btnSave", "mnuReopen", "mnuSelectAll"};
// Off only as a start value: each of these is switched on further down when its condition holds,
// such as a selection, a further page or a picture that is not true colour.
const char* const AlwaysOff[] = {"mnuConvertTo24", "mnuCrop", "mnuDeselect", "mnuRedEye", "mnuInvert",
                                 "mnuNextPg", "btnNextPg", "mnuPrevPg", "btnPrevPg"};
// This table only ever switches off. mnuPasteToImage stands in no other table, so
// ComputeCommandStates can disable it but leaves enabling it to others.
const char* const NeedTrueColor[] = {"mnuAdjust", "btnAdjust", "mnuEffects", "btnEffects", "mnuEdge",
                                     "mnuFrames", "mnuText", "btnText", "mnuBalance", "mnuReduceColors",
                                     "mnuConvertToGray", "mnuConvertToBW", "mnuHistogram", "mnuGetHSV",
                                     "mnuGetRGB", "mnuBackground", "mnuMerge", "mnuPasteToImage"};
// Commands on the file itself. They are on through WhenAny at first, then decided again by whether
// the document has a file on disk.
const char* const FileCommands[] = {"mnuDelete", "mnuFileCopy", "mnuRename", "mnuMove", "mnuMail"};

// An unknown type has no format record and counts as not writable; a known one needs a write
// routine.
bool CanWrite(Integer FileType) {
  TIEFileFormatInfoRef Info = IEFindFormatInfo(FileType);
  return Info && static_cast<bool>(Info->WriteRoutine);
}

}  // namespace

// Works out the states from S alone and touches no control; ApplyCommandStates carries them out.
// The order of the steps matters: general tables first, then exceptions for the active document,
// each overwriting what came before.
TCommandStates ComputeCommandStates(const TDocumentState& S) {
  TCommandStates C;
  auto& E = C.Enabled;
  const bool A = S.AnyDocument;
  // Only an active window of size 0 x 0 counts as having no picture. With documents open but none
  // active the size says nothing, so P stays true.
  const bool P = A && !(S.Active && S.Width == 0 && S.Height == 0);
  for (const char* N : WhenAny) E[N] = A;
  for (const char* N : WhenPicture) E[N] = P;
  for (const char* N : AlwaysOff) E[N] = false;
  for (const char* N : {"FcStatus6", "btnNextPg", "btnPrevPg", "S26"}) C.Visible[N] = false;
  if (!P) C.ClearQualityNote = true;
  // A window left empty by a failed load can still be closed (Escape
  // closes through Close too); while a load runs, Escape stops it instead.
  if (S.Active && S.LoadFailed) E["mnuClose"] = E["mnuCloseAll"] = true;
  // Without an active picture the rest of S describes nothing, so the table values stand as they
  // are.
  if (!P || !S.Active) return C;
  C.SetLastDir = S.FolderExists;
  if (!S.TrueColor) {
    E["mnuConvertTo24"] = true;
    for (const char* N : NeedTrueColor) E[N] = false;
  }
  E["mnuExif"] = S.HasExif;
  E["mnuIPTC"] = S.FileType == ieftJPEG || S.FileType == ieftTIFF;
  // Must follow the tables, which have just switched the text commands on.
  if (S.SecondViewVisible) E["mnuText"] = E["btnText"] = false;
  for (const char* N : {"mnuCrop", "mnuDeselect", "mnuRedEye", "mnuInvert"}) E[N] = S.HasSelection;
  // Type 0 or a vanished file means there is nothing on disk to act on: Save, Reopen and the file
  // commands go off, while Save As stays on. With a file, Save needs a change in the picture or in
  // its IPTC data.
  if (S.FileType != 0 && S.FileExists) {
    if (!S.Modified && !S.IPTCModified) E["mnuSave"] = E["btnSave"] = false;
    for (const char* N : FileCommands) E[N] = true;
  } else {
    E["mnuReopen"] = E["mnuSave"] = E["btnSave"] = false;
    for (const char* N : FileCommands) E[N] = false;
  }
  // Has to come after the file commands: with a layer above the first one current, mnuDelete is
  // available even when the document has no file.
  if (S.CurrentLayer > 0) E["mnuDelete"] = true;
  const bool MultiPage = (S.FileType == ieftTIFF || S.FileType == ieftGIF || S.FileType == ieftDCX) && S.PageCount > 1;
  if (MultiPage) {
    for (const char* N : {"btnNextPg", "btnPrevPg", "S26", "FcStatus6"}) C.Visible[N] = true;
    // PageIndex counts from 0. On the last of 3 pages it is 2, so 2 + 1 equals PageCount, next
    // goes off, previous stays on and the text ends in 3/3.
    E["mnuNextPg"] = E["btnNextPg"] = S.PageIndex + 1 != S.PageCount;
    E["mnuPrevPg"] = E["btnPrevPg"] = S.PageIndex != 0;
    // Overrides the modified test above: a file of several pages cannot be saved in place, even
    // after a change.
    E["mnuSave"] = E["btnSave"] = false;
    C.PageText = SetString("Page") + u": " + IntToStr(S.PageIndex + 1) + u"/" + IntToStr(S.PageCount);
  }
  // Save only where the format can be written; Save As offers the others.
  if (S.FileType == ieftWMF || S.FileType == ieftEMF || S.FileType == ieftCUR || S.FileType == ieftUSER ||
      (S.FileType != 0 && !CanWrite(S.FileType)))
    E["mnuSave"] = E["btnSave"] = false;
  // Replaces the value from WhenPicture, which had switched undo on for any picture.
  E["mnuUndo"] = E["btnUndo"] = S.CanUndo;
  return C;
}

// Carries out only what C lists; other items keep their state. A name without a tool bar item is
// skipped for Enabled, but for Visible it is looked up among the form's components, which is how
// FcStatus6 is reached. An empty PageText leaves the old caption.
void TfrmMain::ApplyCommandStates(const TCommandStates& C) {
  for (const auto& [Name, On] : C.Enabled)
    if (TTBCustomItem* It = Item(Name.c_str())) It->SetEnabled(On);
  for (const auto& [Name, On] : C.Visible) {
    if (TTBCustomItem* It = Item(Name.c_str())) It->SetVisible(On);
    else if (auto* Ctl = dynamic_cast<TControl*>(FindComponent(Utf8ToWide(Name)))) Ctl->SetVisible(On);
  }
  if (!C.PageText.empty()) FcStatus6->SetCaption(C.PageText);
}

// Brings the window in line with the active document, to be called whenever that document or its
// state changes. Without a DocumentState callback only the presence of documents and of an active
// one is filled in. The computed states are kept, as their flags also steer the steps after
// ApplyCommandStates.
void TfrmMain::ActiveWinChanged(TObject*) {
  TDocumentState S;
  if (DocumentState) {
    S = DocumentState();
  } else {
    S.AnyDocument = MDIChildCount() > 0;
    S.Active = ActiveMDIChild() != nullptr;
  }
  const TCommandStates C = ComputeCommandStates(S);
  ApplyCommandStates(C);
  UpdateSelection();
  UpdateStatus();
  CheckClipbrd();
  CheckZoom();
  if (C.ClearQualityNote) {
    FcStatus5->SetCaption(u"");
    FcStatus5->SetTag(0);
    FcStatus5->SetCursor(crDefault);
  }
  if (C.SetLastDir) Ini.Str(u"LastDir") = S.Folder;
  TfrmChild* Doc = ActiveChild();
  if (!Doc || C.ClearQualityNote || FullScreenVisible()) return;
  // The quality note, and the smoothing a picture opened behind the
  // full-screen or open/browse window did without while that was up.
  CheckQ(Doc->IE1, true);
  const Integer Filter = Ini.Int(u"ZoomFilter");
  // Only a view still without a filter gets the configured one; a filter already set is kept.
  if (Filter > 0 && Doc->IE1->ZoomFilter() == rfNone) {
    Application->ProcessMessages();
    // Handling messages may have closed the document or activated another, so Doc is compared with
    // the active child before it is used again.
    if (ActiveChild() == Doc) Doc->IE1->SetZoomFilter(static_cast<TResampleFilter>(Filter));
  }
}

// ---- busy states

namespace {

// A document's view with its tool's cursor again (kept in the view's Tag).
void GiveToolCursor(TfrmChild* C) {
  if (C) C->IE1->SetCursor(static_cast<TCursor>(C->IE1->Tag()));
}

}  // namespace

// The light busy state: it leaves the tag of FcStatus1 alone, so the next Finished ends it unless
// a HardWait is running.
void TfrmMain::Wait(const WideString& Key) {
  if (TfrmChild* C = ActiveChild(); C && C->IE1->Selected()) C->IE1->SetCursor(crHourGlass);
  Screen->SetCursor(crHourGlass);
  FcStatus1->SetCaption(SetString(WideToUtf8(Key.empty() ? u"Wait" : Key)));
  Application->ProcessMessages();
}

// The busy state for a whole command. Tag 1 on FcStatus1 makes it outlast any Finished called by
// steps inside the command; HardFinished has to end it on every path.
void TfrmMain::HardWait(const WideString& Key) {
  if (TfrmChild* C = ActiveChild()) C->IE1->SetCursor(crHourGlass);
  Screen->SetCursor(crHourGlass);
  FcStatus1->SetTag(1);
  FcStatus1->SetCaption(SetString(WideToUtf8(Key.empty() ? u"Wait" : Key)));
  Application->ProcessMessages();
}

void TfrmMain::Finished() {
  FcProgressBar->SetPercent(0);
  FcProgressBar->SetVisible(false);
  FcStatus2->SetVisible(true);
  // Within a HardWait only the progress bar is put away; caption and cursors stay busy until
  // HardFinished.
  if (FcStatus1->Tag() != 0) return;
  FcStatus1->SetCaption(IdleStatusText(ActiveChild()));
  GiveToolCursor(ActiveChild());
  Screen->SetCursor(crDefault);
}

void TfrmMain::HardFinished() {
  // Pending messages run while the tag is still 1, so a Finished among them cannot end the busy
  // state early.
  Application->ProcessMessages();
  TfrmChild* Active = ActiveChild();
  // The active child may have changed since HardWait gave one view the hourglass, so every child
  // gets its tool's cursor back.
  for (Integer I = 0; I < MDIChildCount(); ++I)
    if (auto* C = dynamic_cast<TfrmChild*>(MDIChildren(I)); C && C != Active) GiveToolCursor(C);
  GiveToolCursor(Active);
  Screen->SetCursor(crDefault);
  FcStatus1->SetTag(0);
  FcProgressBar->SetPercent(0);
  FcProgressBar->SetVisible(false);
  FcStatus2->SetVisible(true);
  FcStatus1->SetCaption(IdleStatusText(ActiveChild()));
}

// ---- hints and exceptions

void TfrmMain::AppHint(TObject*) {
  const WideString H = GetLongHint(Application->Hint());
  // A hint holding this mark is not shown, and the caption before it stays.
  if (H.find(u"Gimro-Tal.") == WideString::npos) FcStatus3->SetCaption(H);
}

// An exception may have skipped the HardFinished of a running command. Without this call the tag
// would stay 1 and Finished could no longer restore the cursor and caption.
void TfrmMain::AppEventsException(TObject*, Exception&) { HardFinished(); }

// ---- folders

void TfrmMain::GetDir(const WideString& Key, WideString& Path) {
  // Cleared first, so an unknown key gives an empty path, as does a folder that does not exist.
  // Callers test for empty; any other result ends with a delimiter.
  Path.clear();
  if (Key == u"temp") Path = GetTempDir();
  else if (Key == u"mypictures") Path = GtXdgUserDir("PICTURES");
  else return;
  while (!Path.empty() && Path.back() == u' ') Path.pop_back();
  Path = IncludeTrailingPathDelimiter(Path);
  if (!DirectoryExists(Path)) Path.clear();
}

// ---- window commands

void TfrmMain::mnuCloseClick(TObject*) {
  if (TForm* C = ActiveMDIChild()) C->Close();
}

void TfrmMain::mnuCloseAllClick(TObject*) {
  // The list changes as windows close: work on a copy and stop at the first
  // window that refuses.
  std::vector<TForm*> Children;
  for (Integer I = 0; I < MDIChildCount(); ++I) Children.push_back(MDIChildren(I));
  for (TForm* C : Children) {
    // Close asks the window itself; its close handler runs only when it agreed.
    bool Closed = false;
    TCloseEvent Own = C->OnClose;
    // The handler refers to locals of this pass, so the window's own handler must be back in place
    // before the pass ends. It still runs from here, with its say over the close action.
    C->OnClose = [&Closed, &Own](TObject* S, TCloseAction& A) {
      Closed = true;
      if (Own) Own(S, A);
    };
    C->Close();
    C->OnClose = Own;
    if (!Closed) break;
  }
}

void TfrmMain::mnuExitClick(TObject*) { Close(); }
void TfrmMain::mnuCascadeWinClick(TObject*) { Cascade(); }

void TfrmMain::mnuTileWinClick(TObject*) {
  Tile();
  for (Integer I = MDIChildCount() - 1; I >= 0; --I) ResizeChild(MDIChildren(I), false, -1);
}

void TfrmMain::mnuArrangeWinClick(TObject*) { ArrangeIcons(); }

void TfrmMain::mnuMinimizeWinClick(TObject*) {
  // Minimising a window changes the order the list gives them in: the
  // windows are taken first, then minimised from the last to the first.
  std::vector<TForm*> Children;
  for (Integer I = 0; I < MDIChildCount(); ++I) Children.push_back(MDIChildren(I));
  for (auto It = Children.rbegin(); It != Children.rend(); ++It) (*It)->SetWindowState(wsMinimized);
}
