// Opening pictures into document windows: from a path, a drop or a second
// start, new and pasted pictures, reopening, pages, the recent-files list and
// the list of the pictures in a document's folder.
#include <algorithm>
#include <utility>

#include "app/dialogs/frmnew.h"
#include "app/dialogs/frmopen.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/registry/registry.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

namespace {

bool IsRawExtension(const WideString& Ext) {
  static const char16_t* const Raw[] = {u".crw", u".cr2", u".bay", u".raf", u".dcr", u".erf", u".mef",
                                        u".mrw", u".nef", u".orf", u".raw", u".pef", u".x3f", u".srf"};
  return std::any_of(std::begin(Raw), std::end(Raw), [&](const char16_t* E) { return Ext == E; });
}

// A pasted picture with fully transparent parts (the unselected part of a
// selection that was not a rectangle) keeps there what the view shows, its
// background, rather than pixels nobody selected: a file without alpha then
// holds what the window showed.
void ShowHiddenAsBackground(TZiduzUvView* V) {
  TIEBitmap* B = V->GetIEBitmap();
  if (!B->HasAlphaChannel() || B->PixelFormat() != ie24RGB) return;
  TIEBitmap* A = B->GetAlphaChannel();
  if (A->Full() || A->Width() != B->Width() || A->Height() != B->Height()) return;
  const Integer Back = ColorToRGB(V->Background());
  const TRGB Fill{static_cast<Byte>((Back >> 16) & 0xFF), static_cast<Byte>((Back >> 8) & 0xFF),
                  static_cast<Byte>(Back & 0xFF)};
  for (Integer Y = 0; Y < B->Height(); ++Y) {
    auto* Row = static_cast<TRGB*>(B->GetScanline(Y));
    const auto* Alpha = static_cast<const Byte*>(A->GetScanline(Y));
    for (Integer X = 0; X < B->Width(); ++X)
      if (Alpha[X] == 0) Row[X] = Fill;
  }
}

// The page or frame of its file that a record's picture is.
Integer PageIndexOf(const TIOParamsVals& P) {
  switch (P.FILETYPE) {
    case ieftTIFF: return P.TIFF_IMAGEINDEX;
    case ieftGIF: return P.GIF_IMAGEINDEX;
    case ieftDCX: return P.DCX_IMAGEINDEX;
    default: return P.IMAGEINDEX;
  }
}

}  // namespace

std::vector<WideString> ListFolderPictures(const WideString& Folder) {
  std::vector<WideString> Names;
  const WideString Dir = IncludeTrailingPathDelimiter(Folder);
  WIN32_FIND_DATAW F;
  HANDLE_FIND H = FindFirstFileW(Dir + u"*", F);
  if (!H) return Names;
  do {
    if (F.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (MatchesFileMask(F.cFileName, OpenFilterMasks[0])) Names.push_back(F.cFileName);
  } while (FindNextFileW(H, F));
  FindClose(H);
  std::sort(Names.begin(), Names.end(), [](const WideString& A, const WideString& B) { return CompareLogical(A, B) < 0; });
  for (WideString& N : Names) N = Dir + N;
  return Names;
}

void TfrmMain::FillFolderList(TfrmChild* C) {
  C->FList->SetTag(1);
  Wait(u"DirReading");
  TStrings* L = C->FList->Items();
  L->Clear();
  // The open/browse window's list when it shows the folder (with the user's
  // filter and order), else the folder's pictures. The opened file is always
  // among them: without its place the document had no position and its
  // folder commands stayed off for good.
  std::vector<WideString> Paths;
  // The open/browse window's list is taken only when it holds the file.
  if (!FolderListFromOpenWindow(C->FileName, Paths)) {
    Paths = ListFolderPictures(ExtractFilePath(C->FileName));
    if (std::find(Paths.begin(), Paths.end(), C->FileName) == Paths.end()) {
      auto At = std::find_if(Paths.begin(), Paths.end(),
                             [&](const WideString& P) { return CompareLogical(P, C->FileName) > 0; });
      Paths.insert(At, C->FileName);
    }
  }
  for (const WideString& P : Paths) L->Add(P);
  C->FList->SetTag(0);
  TStrings* Dirs = C->Notifier->Directories();
  const WideString Folder = ExcludeTrailingPathDelimiter(ExtractFilePath(C->FileName));
  if (Dirs->Count() > 0) Dirs->SetStrings(0, Folder);
  else Dirs->Add(Folder);
  C->Notifier->SetTag(0);
  C->Notifier->SetEnabledValue(true);
  C->UpdateCurrentPosition();
}

Integer TfrmMain::NewNameNumber(const WideString& Prefix) {
  for (Integer N = 1;; ++N) {
    const WideString Head = Prefix + IntToStr(N);
    bool Taken = false;
    for (Integer I = 0; I < MDIChildCount() && !Taken; ++I)
      Taken = MDIChildren(I)->Caption().compare(0, Head.size(), Head) == 0;
    if (!Taken) return N;
  }
}

bool TfrmMain::FileOpen(const WideString& Path, bool IsFile, bool NewWindow, bool KeepZoom, TfrmChild* Into) {
  // The page asked for is this opening's alone: the save question's Save As
  // opens what it wrote from inside it, a file of its own from its first page.
  const Integer Page = std::exchange(PageToOpen, -1);
  if (IsFile && !FileExists(Path)) {
    ShowMessageF1("FileNotExist", Path, MB_OK | MB_ICONERROR);
    return false;
  }
  HardWait(u"FileReading");
  FcStatus5->SetCaption(u"");
  FcStatus5->SetTag(0);
  FcStatus5->SetCursor(crDefault);
  Item("mnuClose")->SetEnabled(false);
  TfrmChild* C = NewWindow ? nullptr : Into ? Into : ActiveChild();
  const bool Existing = C != nullptr;
  if (C) C->IE1->Deselect();
  else C = new TfrmChild(Application);
  if (Existing) {
    if (C->Modified || C->IPTCModified) {
      const Integer Answer =
          ShowMessageF1("SaveIt", ExtractFileName(C->FileName), MB_YESNOCANCEL | MB_ICONQUESTION);
      // A failed or cancelled save keeps the picture as it is.
      const bool Saved = Answer == IDYES && (SaveOffered(C) ? mnuSaveClick(C) : mnuSaveAsClick(C));
      if (Answer == IDCANCEL || (Answer == IDYES && !Saved)) {
        HardFinished();
        ActiveWinChanged(this);
        return false;
      }
    }
    while (C->IE1->LayersCount() > 1) C->IE1->RemoveLayer(C->IE1->LayersCount() - 1);
    if (TTBCustomItem* T = Item("btnText"); T && T->Checked())
      if (TTBCustomItem* R = Item("btnRect")) R->Click();
    if (CloseTextLayerWindow) CloseTextLayerWindow();
  }
  C->IE2->SetTag(IsFile ? 1 : 0);
  C->LoadFailed = false;
  FcStatus5->SetCaption(u"");
  TZiduzUvView* V = C->IE1;
  TZiduzUvIO* IO = V->GetIO();
  V->GetIEBitmap()->Allocate(0, 0, ie24RGB);
  V->Update();
  // What the record says of the picture shown before (its type, pages,
  // metadata) is not this file's: a read fills in only what the file holds.
  const Integer ShownPage = PageIndexOf(IO->Params());
  IO->Params().SetDefaultParams();
  if (IsFile) {
    // Another file starts at its first page; the same file keeps its page
    // unless a page command asks for one.
    if (Page >= 0) IO->Params().SetImageIndex(Page);
    else if (Path == C->FileName) IO->Params().SetImageIndex(ShownPage);
    C->FileName = Path;
    C->SetCaption(ExtractFileName(Path));
    Application->ProcessMessages();
    try {
      IO->ReadParamsFromFile(Path);
    } catch (const Exception&) {
    }
    const Integer Type = IO->Params().FILETYPE;
    IO->SetAutoAdjustDPI(Type == ieftTIFF);
    IO->Params().SetEnableAdjustOrientation(Type == ieftTIFF || Type == ieftJPEG);
    const WideString Ext = LowerCase(ExtractFileExt(Path));
    V->LockPaint();
    try {
      if (Ext == u".psd" || Ext == u".pdd") {
        V->SetLegacyBitmap(false);
        IO->LoadFromFile(Path);
        V->SetLegacyBitmap(true);
      } else {
        IO->LoadFromFile(Path);
      }
    } catch (const Exception&) {
      IO->SetAborting(true);
    }
    V->UnlockPaint();
    if (V->GetIEBitmap()->Width() == 0 || V->GetIEBitmap()->Height() == 0) {
      const char* Key = IsRawExtension(Ext) ? "ErrorReadingRAWFile" : "ErrorReadingFile";
      C->Changed(false);
      if (!C->LoadedOnce) {
        C->OnCloseQuery = nullptr;
        delete C;
        ShowMessageF1(Key, ExtractFileName(Path), MB_OK | MB_ICONERROR);
        HardFinished();
        ActiveWinChanged(this);
        return true;
      }
      C->LoadFailed = true;
      ShowMessageF1(Key, ExtractFileName(Path), MB_OK | MB_ICONERROR);
      C->Changed(false);
    } else {
      mrud_write(Path);
      mrud_read();
      if (!(OpenOrFullScreenVisible && OpenOrFullScreenVisible())) PlayClick(u"ctclick.wav");
      C->Changed(false);
    }
  } else {
    WideString Folder = Ini.Str(u"LastDir");
    if (Folder.empty() || !DirectoryExists(Folder)) Folder = ExtractFilePath(Application->ExeName());
    Folder = IncludeTrailingPathDelimiter(Folder);
    C->FileName = Folder + Path + IntToStr(NewNameNumber(Path)) + u".bmp";
    C->SetCaption(ExtractFileName(C->FileName));
    if (Path == u"new-") {
      V->GetIEBitmap()->Allocate(1, 1, ie24RGB);
      V->GetProc()->ImageResize(NewWidth, NewHeight, 0, 0, 255);
      // The swatch holds a platform colour (red in the low byte); the fill
      // takes blue there.
      const auto Col = static_cast<Cardinal>(NewColor);
      V->GetProc()->Fill(((Col & 0xFF) << 16) | (Col & 0xFF00) | ((Col >> 16) & 0xFF));
      C->Changed(false);
    } else {
      // A scan or capture hands its picture over itself, never through the
      // user's clipboard.
      const bool Handed = HandedPicture != nullptr;
      if (Handed) {
        V->GetIEBitmap()->Assign(HandedPicture.get());
        HandedPicture.reset();
      } else {
        V->GetProc()->PasteFromClipboard();
        ShowHiddenAsBackground(V);
      }
      V->Update();
      if (Path == u"scan-" && !Handed) {
        if (OpenClipboard(nullptr)) {
          EmptyClipboard();
          CloseClipboard();
        }
        CheckClipbrd();
      }
      C->Changed(true);
    }
    if (!(OpenOrFullScreenVisible && OpenOrFullScreenVisible())) PlayClick(u"ctclick.wav");
  }
  C->Show();
  ResizeChild(C, true, KeepZoom ? -2 : -1);
  if (V->GetIEBitmap()->Width() > 0 && V->GetIEBitmap()->Height() > 0) V->SetVisible(true);
  Application->ProcessMessages();
  if (IsFile && FileExists(Path) && !OpeningDirectly) FillFolderList(C);
  // The IPTC fields mirror what the file holds (nothing for a generated picture).
  if (!IsFile) IO->Params().IPTC_LIST.Clear();
  C->GetIPTC();
  C->LoadedOnce = true;
  V->GetProc()->ClearUndo();
  for (const char* N : {"mnuUndo", "btnUndo"}) Item(N)->SetEnabled(false);
  static_cast<TControl*>(V)->SetHint(ExtractFileName(C->FileName) + u"|");
  ActiveWinChanged(this);
  HardFinished();
  if (FullScreenVisible()) DisplayFX(V);
  return true;
}

void TfrmMain::OpenDirectly(const WideString& Path) {
  const WideString Full = ExpandFileName(Path);
  if (OnOpenDirectly) OnOpenDirectly(Full);
  // A folder is browsed: the open/browse window shows its pictures.
  if (DirectoryExists(Full)) {
    Ini.Str(u"LastDir") = IncludeTrailingPathDelimiter(Full);
    if (frmOpen && frmOpen->Visible()) {
      frmOpen->ShowFolder(Full);
    } else {
      OpenWindow()->FolderAsked = Full;
      mnuOpenClick(this);
    }
    return;
  }
  if (!FileExists(Full)) {
    ShowMessageF1("FileNotExist", Full, MB_OK | MB_ICONERROR);
    return;
  }
  {
    TFlagGuard Busy(OpeningDirectly);
    // A picture that arrives while the open/browse window is up ends its
    // browsing: the picture shows in the main window.
    if (frmOpen && frmOpen->Visible()) frmOpen->Close();
    FileOpen(Full, true, true, false);
    Wait();
  }
  if (TfrmChild* C = ActiveChild()) {
    Wait(u"DirReading");
    OpenWindow()->ShowFolder(ExtractFilePath(Full));
    Ini.Str(u"LastDir") = ExtractFilePath(Full);
    FillFolderList(C);
  }
  Finished();
}

void TfrmMain::mnuNewClick(TObject*) {
  if (!frmNew) frmNew = new TfrmNew(this);
  if (GtShowDialogForm(frmNew) != mrOk) return;
  NewWidth = frmNew->ImageWidth;
  NewHeight = frmNew->ImageHeight;
  NewColor = frmNew->Color();
  FileOpen(u"new-", false, true, false);
}

void TfrmMain::mnuPasteToNewClick(TObject*) { FileOpen(u"clipboard-", false, true, false); }

void TfrmMain::mnuReopenClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  const Integer W = C->IE1->GetIEBitmap()->Width(), H = C->IE1->GetIEBitmap()->Height();
  C->IE2->SetVisible(false);
  C->Changed(false);
  C->IPTC_Changed(false);
  FileOpen(C->FileName, true, false, true);
  if (C != ActiveChild()) return;
  if (C->IE1->GetIEBitmap()->Width() != W || C->IE1->GetIEBitmap()->Height() != H) ResizeChild(C, true, -1);
  C->IE1->GetProc()->ClearUndo();
  for (const char* N : {"mnuUndo", "btnUndo"}) Item(N)->SetEnabled(false);
}

void TfrmMain::mnuNextPgClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  TIOParamsVals& P = C->IE1->GetIO()->Params();
  Integer Count = 0;
  switch (P.FILETYPE) {
    case ieftTIFF: Count = P.TIFF_IMAGECOUNT; break;
    case ieftGIF: Count = P.GIF_IMAGECOUNT; break;
    case ieftDCX: Count = P.IMAGECOUNT; break;
    default: return;
  }
  const Integer Index = PageIndexOf(P);
  const bool Next = Sender == Item("mnuNextPg") || Sender == Item("btnNextPg");
  const Integer Target = Next ? Index + 1 : Index - 1;
  if (Target < 0 || Target >= Count) return;
  const WideString File = C->FileName;
  // The page index survives the reading of the parameters that opening does.
  PageToOpen = Target;
  FileOpen(File, true, false, true);
}

// ---- recent files

namespace {

// A recent file as the settings hold it; a value of another type (a damaged
// or hand-edited file) reads as no file.
WideString RecentValue(TRegistry& R, Integer I) {
  try {
    return R.ReadString(u"MRUD" + IntToStr(I));
  } catch (const Exception&) {
    return WideString();
  }
}

}  // namespace

void TfrmMain::mrud_write(const WideString& Path) {
  // The list is a convenience: a store that cannot be written leaves it as
  // it is and the picture opens all the same.
  try {
    TRegistry R;
    if (!R.OpenKey(GtSettingsKey, true)) return;
    WideString V[6];
    for (Integer I = 1; I <= 5; ++I) {
      V[I] = RecentValue(R, I);
      if (V[I] == Path) return;  // a listed file keeps its place
    }
    for (Integer I = 4; I >= 1; --I) R.WriteString(u"MRUD" + IntToStr(I + 1), V[I]);
    R.WriteString(u"MRUD1", Path);
  } catch (const Exception& E) {
    ReportSettingsWriteFailure(E.what(), FirstPaintDone ? rwNow : rwFirstPaint);
  }
}

void TfrmMain::mrud_read() {
  TRegistry R;
  TTBCustomItem* Recent = Item("mnuRecent");
  if (!Recent) return;
  const bool Open = R.OpenKey(GtSettingsKey, true);
  Recent->SetEnabled(false);
  for (Integer I = 1; I <= 5; ++I) {
    const WideString P = Open ? RecentValue(R, I) : WideString();
    MRUPaths[static_cast<size_t>(I - 1)] = P;
    TTBCustomItem* It = Item(("mrud" + std::to_string(I)).c_str());
    if (!It) continue;
    WideString Shown;
    for (WideChar Ch : P) Shown += Ch == u'&' ? WideString(u"&&") : WideString(1, Ch);
    It->SetCaption(u"&" + IntToStr(I) + u" " + Shown);
    It->SetVisible(!P.empty());
    if (!P.empty()) Recent->SetEnabled(true);
  }
}

void TfrmMain::mrud1Click(TObject* Sender) {
  auto* It = dynamic_cast<TTBCustomItem*>(Sender);
  if (!It) return;
  const auto I = static_cast<size_t>(It->Tag());
  if (I >= 1 && I <= 5 && !MRUPaths[I - 1].empty()) OpenDirectly(MRUPaths[I - 1]);
}

void TfrmMain::ClearRecentFiles() {
  try {
    TRegistry R;
    if (R.OpenKey(GtSettingsKey, true))
      for (Integer I = 1; I <= 5; ++I) R.WriteString(u"MRUD" + IntToStr(I), u"");
  } catch (const Exception& E) {
    ReportSettingsWriteFailure(E.what(), rwNow);
  }
  mrud_read();
}

void TfrmMain::BuildRecentItems() {
  TTBCustomItem* Recent = Item("mnuRecent");
  for (Integer I = 1; I <= 5; ++I) {
    const std::string N = "mrud" + std::to_string(I);
    TTBCustomItem* It = AddItem(Recent, new TTBItem(this), N.c_str(), I);
    It->SetVisible(false);
    It->OnClick = [this](TObject* S) { mrud1Click(S); };
  }
}
