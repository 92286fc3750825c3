// Moving through the pictures of a document's folder, and copying, moving,
// renaming and deleting the document's file through the shell's file
// operation (deletions go to the trash).
#include "app/dialogs/frmopen.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "browse/shell/nsdialogs.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

bool IsPlainFileName(const WideString& Name) {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  return Name.find_first_of(WideString(u"/\\\0", 3)) == WideString::npos;
}

WideString RenameRefusal(const WideString& Old, const WideString& Name) {
  const WideString Head = u"Cannot rename \"" + Old + u"\": ";
  if (Name.find(u'/') != WideString::npos) return Head + u"a file name can't contain \"/\".";
  return Head + u"\"" + Name + u"\" is not a valid file name.";
}

namespace {

bool ItemEnabled(TfrmMain* M, const char* Name) {
  TTBCustomItem* It = M->Item(Name);
  return It && It->Enabled();
}

void ClickEnabled(TfrmMain* M, const char* Name) {
  if (TTBCustomItem* It = M->Item(Name); It && It->Enabled()) It->Click();
}

// A path list of the shell operation: the path, its end and the list's end.
WideString PathList(const WideString& Path) {
  WideString L = Path;
  L.push_back(u'\0');
  L.push_back(u'\0');
  return L;
}

}  // namespace

void TfrmMain::BindFolderCommands() {
  for (const char* N : {"btnFirst", "btnPrev", "btnNext", "btnLast", "mnuFirst", "mnuPrev", "mnuNext", "mnuLast"})
    if (TTBCustomItem* It = Item(N)) It->OnClick = [this](TObject* S) { btnFirstClick(S); };
  Item("mnuDelete")->OnClick = [this](TObject* S) { mnuDeleteClick(S); };
  for (const char* N : {"mnuFileCopy", "mnuMove", "mnuRename"})
    Item(N)->OnClick = [this](TObject* S) { mnuFileCopyMoveRenameClick(S); };
  NextPrevMsg = [this](Word Key) { NextPrevKey(Key); };
  for (const char* N : {"mnuFS", "btnFS"})
    if (TTBCustomItem* It = Item(N)) It->OnClick = [this](TObject* S) { mnuFSClick(S); };
  for (const char* N : {"mnuSlide", "mnuIndex"}) Item(N)->OnClick = [this](TObject* S) { mnuSlideClick(S); };
  FBrowser = new TNsBrowseForFolder(this);
  FBrowser->SetName(u"FBrowser");
}

void TfrmMain::UpdateFilePosition() {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  C->CurrentPos = -1;
  const WideString Name = LowerCase(C->FileName);
  TStrings* L = C->FList->Items();
  for (Integer I = 0; I < L->Count(); ++I)
    if (LowerCase(L->Strings(I)) == Name) {
      C->CurrentPos = I;
      break;
    }
  UpdateStatus();
}

void TfrmMain::btnFirstClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  if (OpeningDirectly || !C || C->CurrentPos == -1) return;
  const Integer Count = C->FList->Items()->Count();
  Integer Target = C->CurrentPos;
  if (Sender == Item("btnFirst") || Sender == Item("mnuFirst")) Target = 0;
  else if (Sender == Item("btnPrev") || Sender == Item("mnuPrev")) Target = C->CurrentPos - 1;
  else if (Sender == Item("btnNext") || Sender == Item("mnuNext")) Target = C->CurrentPos + 1;
  else if (Sender == Item("btnLast") || Sender == Item("mnuLast")) Target = Count - 1;
  // The list may have shrunk since the commands were enabled.
  if (Target < 0 || Target >= Count) return;
  const Integer Was = C->CurrentPos;
  C->CurrentPos = Target;
  TFlagGuard Busy(OpeningDirectly);
  C->IE2->SetVisible(false);
  // The next file opens at its first page; the record keeps describing the
  // page shown until then (Save As names it, the status shows it).
  PageToOpen = 0;
  if (!FileOpen(C->FList->Items()->Strings(Target), true, false, false)) {
    // Nothing opened (the question about unsaved changes was cancelled): the
    // window keeps its place in the folder, and the commands follow it.
    C->CurrentPos = Was;
    ActiveWinChanged(this);
  }
  Application->ProcessMessages();
}

void TfrmMain::NextPrevKey(Word Key) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  const Integer Last = C->FList->Items()->Count() - 1;
  switch (Key) {
    case VK_RETURN:
      if (!ItemEnabled(this, "btnNext") && ItemEnabled(this, "btnFirst") && C->CurrentPos == Last) {
        if (ShowMessageF1("JumpToFirst", u"", MB_YESNO | MB_ICONQUESTION) == IDYES) ClickEnabled(this, "btnFirst");
        return;
      }
      ClickEnabled(this, "btnNext");
      break;
    case VK_BACK:
      if (!ItemEnabled(this, "btnPrev") && ItemEnabled(this, "btnLast") && C->CurrentPos == 0) {
        if (ShowMessageF1("JumpToLast", u"", MB_YESNO | MB_ICONQUESTION) == IDYES) ClickEnabled(this, "btnLast");
        return;
      }
      ClickEnabled(this, "btnPrev");
      break;
    case VK_DELETE:
    case VK_F8: ClickEnabled(this, "mnuDelete"); break;
    case VK_HOME: ClickEnabled(this, "btnFirst"); break;
    case VK_END: ClickEnabled(this, "btnLast"); break;
    default: break;
  }
}

Integer TfrmMain::ChildFileOperation(UINT Operation, const WideString& From, const WideString& To) {
  const WideString Sources = PathList(From), Target = PathList(To);
  SHFILEOPSTRUCTW Op;
  Op.hwnd = Handle();
  Op.wFunc = Operation;
  Op.pFrom = Sources.c_str();
  Op.pTo = Target.c_str();
  // "ConfirmDel" is about deleting: a copy, move or rename onto an existing
  // file is always asked about.
  Op.fFlags = FOF_ALLOWUNDO;
  if (Operation == FO_DELETE && !Ini.Bool(u"ConfirmDel")) Op.fFlags |= FOF_NOCONFIRMATION;
  const Integer R = SHFileOperationW(&Op);
  if (Op.fAnyOperationsAborted) return 2;
  return R != 0 ? 1 : 0;
}

void TfrmMain::mnuDeleteClick(TObject*) {
  TfrmChild* C = ActiveChild();
  if (OpeningDirectly || !C) return;
  TZiduzUvView* V = C->IE1;
  if (V->CurrentLayer() > 0) {
    try {
      V->RemoveLayer(V->CurrentLayer());
      if (V->LayersCount() == 1) {
        btnRectClick(Item("btnRect"));
        if (CloseTextLayerWindow) CloseTextLayerWindow();
      } else if (ShowLayerProperties) {
        ShowLayerProperties();
      }
    } catch (const Exception&) {
    }
    return;
  }
  if (!FileExists(C->FileName)) return;
  Integer Pos = C->CurrentPos;
  C->Notifier->SetEnabledValue(false);
  // The open/browse window's list follows the deletion itself when it shows
  // the folder; any other folder it shows has nothing to learn from it.
  if (frmOpen && !frmOpen->ShowsFolder(ExtractFilePath(C->FileName))) {
    frmOpen->SetListEnabled(false);
    ChildFileOperation(FO_DELETE, C->FileName, u"");
    Application->ProcessMessages();
    frmOpen->SetListEnabled(true);
  } else {
    ChildFileOperation(FO_DELETE, C->FileName, u"");
  }
  if (FileExists(C->FileName)) {
    // Refused or failed: everything stays as it was.
    C->Notifier->SetEnabledValue(true);
    return;
  }
  TFlagGuard Busy(OpeningDirectly);
  TStrings* L = C->FList->Items();
  C->FList->SetEnabled(false);
  // A file that was not listed (filtered out, or the list was reset) has no
  // entry to remove.
  if (Pos >= 0 && Pos < L->Count()) L->Delete(Pos);
  Application->ProcessMessages();
  C->FList->SetEnabled(true);
  if (Pos > L->Count() - 1) Pos = L->Count() - 1;
  C->CurrentPos = Pos;
  // The picture's file is gone by the user's wish: its unsaved changes go
  // with it, as when the window closes. A save question now would write the
  // deleted file back.
  C->Changed(false);
  C->IPTC_Changed(false);
  if (Ini.Bool(u"JumpToNext") && Pos >= 0) {
    FileOpen(L->Strings(Pos), true, false, false);
    Application->ProcessMessages();
    // The window may have gone while messages ran.
    if (ActiveChild() == C) C->Notifier->SetEnabledValue(true);
    return;
  }
  C->Close();
}

void TfrmMain::mnuFileCopyMoveRenameClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  if (FullScreenVisible() || !C) return;
  Integer Result = 255;
  const bool Copy = Sender == Item("mnuFileCopy"), Move = Sender == Item("mnuMove");
  WideString OkText, ErrText;
  if (Copy || Move) {
    WideString Folder = Ini.Str(u"LastDirBr");
    if (Folder.empty() || !DirectoryExists(Folder)) Folder = ExtractFilePath(C->FileName);
    FBrowser->SetPath(Folder);
    FBrowser->Title = SetString("SelectDir") + u":";
    const WideString Verb = SetString(Copy ? "SelectStr1_Copy" : "SelectStr1_Move");
    OkText = SetStringF1(Copy ? "OK_C" : "OK_M", u"1");
    ErrText = SetStringF1(Copy ? "Err_C" : "Err_M", u"1");
    FBrowser->SetWindowTitle(Verb + u" 1 " + SetString("SelectStr2"));
    if (FBrowser->Execute()) {
      const WideString Target = FBrowser->Path();
      if (Move) {
        C->Notifier->SetEnabledValue(false);
        Result = ChildFileOperation(FO_MOVE, C->FileName, Target);
        if (Result == 0) {
          C->FList->Items()->Clear();
          C->CurrentPos = -1;
          Application->ProcessMessages();
          ActiveWinChanged(this);
        } else {
          C->Notifier->SetEnabledValue(true);
        }
      } else {
        Result = ChildFileOperation(FO_COPY, C->FileName, Target);
      }
      Ini.Str(u"LastDirBr") = Target;
    }
  } else if (Sender == Item("mnuRename")) {
    WideString Name = ExtractFileName(C->FileName);
    if (!InputQuery(SetString("NewName"), u"", Name)) return;
    Application->ProcessMessages();
    // Only a name in the document's own folder: an empty name, "..", or one
    // with a separator would move the file elsewhere. Refused, it is said
    // why, as the shell's own rename failures are.
    if (!IsPlainFileName(Name)) {
      MessageBox(Handle(), RenameRefusal(ExtractFileName(C->FileName), Name), u"Gimro-Tal", MB_OK | MB_ICONERROR);
      return;
    }
    const WideString NewPath = ExtractFilePath(C->FileName) + Name;
    if (ChildFileOperation(FO_RENAME, C->FileName, NewPath) == 0) {
      C->FileName = NewPath;
      if (C->CurrentPos >= 0 && C->CurrentPos < C->FList->Items()->Count())
        C->FList->Items()->SetStrings(C->CurrentPos, NewPath);
      C->SetCaption(Name);
      C->Changed(C->Modified);
      static_cast<TControl*>(C->IE1)->SetHint(Name + u"|");
    }
    return;
  }
  if (Result == 0) MessageBox(Handle(), OkText, u"Gimro-Tal", MB_OK | MB_ICONINFORMATION);
  else if (Result == 1) MessageBox(Handle(), ErrText, u"Gimro-Tal", MB_OK | MB_ICONERROR);
}
