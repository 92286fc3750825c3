// The document window's making, its unsaved sign, closing, keys, wheel,
// mouse, the floating picture and the watcher of its folder.
#include "app/main/frmchild.h"

#include <algorithm>

#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "app/main/textlayers.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/menus/menus.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

Integer ClampFloatingEdge(Integer Pos, Integer ViewSize, Integer FloatSize) {
  Integer Lo = 0, Hi = ViewSize - FloatSize - 1;
  if (FloatSize >= ViewSize) {
    Lo = ViewSize - FloatSize;
    Hi = 0;
  }
  return std::clamp(Pos, Lo, Hi);
}

namespace {

WideString FolderOf(const WideString& Path) {
  WideString F = ExtractFilePath(Path);
  while (F.size() > 1 && F.back() == u'/') F.pop_back();
  return F;
}

// The main window's item, when it exists and is enabled.
TTBCustomItem* EnabledItem(const char* Name) {
  if (!frmMain) return nullptr;
  TTBCustomItem* It = frmMain->Item(Name);
  return It && It->Enabled() ? It : nullptr;
}

void ClickIfEnabled(const char* Name) {
  if (TTBCustomItem* It = EnabledItem(Name)) It->Click();
}

}  // namespace

Integer IndexOfExact(TStrings* List, const WideString& S) {
  if (!List) return -1;
  for (Integer I = 0; I < List->Count(); ++I)
    if (List->Strings(I) == S) return I;
  return -1;
}

bool DeletionConcernsDocument(const WideString& DocumentFile, const WideString& DeletedPath, TStrings* Listed) {
  if (DocumentFile.empty() || FolderOf(DeletedPath) != FolderOf(DocumentFile)) return false;
  return IndexOfExact(Listed, DeletedPath) >= 0;
}

TfrmChild::TfrmChild(TComponent* AOwner) : TForm(AOwner) {
  SetFormStyle(fsMDIChild);
  SetKeyPreview(true);
  SetBounds(0, 0, 400, 300);
  IE1 = new TZiduzUvView(this);
  IE1->SetName(u"IE1");
  IE1->SetParent(this);
  IE1->SetCursor(crCross);
  // The view's Tag keeps its tool's cursor, which the busy states give back.
  IE1->SetTag(crCross);
  // No frame: at 100 % the window shows the picture pixel for pixel.
  IE1->SetBorderStyle(bsNone);
  // A text object is taken by the mouse anywhere in its box, between its
  // letters too: its background is transparent, and its strokes alone are
  // too thin to be hit.
  IE1->SetSelectionOptions(IE1->SelectionOptions().Include(iesoSelectTranspLayers));
  IE2 = new TZiduzUvView(this);
  IE2->SetName(u"IE2");
  IE2->SetVisible(false);
  IE2->SetParent(IE1);
  IE2->SetBackground(clBlue);
  IE2->SetCursor(crSizeAll);
  IE2->SetBorderStyle(bsNone);
  IE2->SetScrollBars(ssNone);
  IE2->SetSelectionOptions(TIESelectionOptions{iesoAnimated, iesoCanScroll});
  FList = new TListBox(this);
  FList->SetName(u"FList");
  // Never shown: it only holds the folder's paths.
  FList->SetVisible(false);
  Notifier = new TNsShellChangeNotifier(this);
  Notifier->SetRecursive(false);
  Notifier->SetEventFilter(NeBit(neFileDelete));
  popMenu = new TPopupMenu(this);
  popInsert = new TMenuItem(this);
  popDelete = new TMenuItem(this);
  popMenu->Items()->Add(popInsert);
  popMenu->Items()->Add(popDelete);
  popInsert->OnClick = [this](TObject* S) { popInsertClick(S); };
  popDelete->OnClick = [this](TObject* S) { popDeleteClick(S); };
  IE2->SetPopupMenu(popMenu);

  OnShow = [this](TObject* S) { FormShow(S); };
  OnResize = [this](TObject* S) { FormResize(S); };
  OnCloseQuery = [this](TObject* S, bool& C) { FormCloseQuery(S, C); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { FormKeyDown(S, K, Sh); };
  OnMouseWheel = [this](TObject* S, TShiftState Sh, Integer D, TPoint P, bool& H) { FormMouseWheel(S, Sh, D, P, H); };
  IE1->OnMouseWheel = OnMouseWheel;
  IE1->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    IE1MouseDown(S, B, Sh, X, Y);
  };
  IE1->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    IE1MouseUp(S, B, Sh, X, Y);
  };
  IE1->OnMouseMove = [](TObject*, TShiftState, Integer, Integer) {};
  IE1->OnPaint = [this](TObject* S) { IE1Paint(S); };
  IE1->OnImageChange = [this](TObject* S) { IE1ImageChange(S); };
  IE2->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    IE2MouseDown(S, B, Sh, X, Y);
  };
  IE2->OnMouseMove = [this](TObject* S, TShiftState Sh, Integer X, Integer Y) { IE2MouseMove(S, Sh, X, Y); };
  IE2->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    IE2MouseUp(S, B, Sh, X, Y);
  };
  Notifier->OnChange = [this](TObject* S, TNotificationEvent E, const WideString& P1, const WideString& P2) {
    NotifierChange(S, E, P1, P2);
  };
  FormCreate();
}

TfrmChild::~TfrmChild() {
  Notifier->OnChange = nullptr;
  IE1->OnPaint = nullptr;
  IE1->OnImageChange = nullptr;
  // Once the window is gone the main window recomputes its commands and,
  // when no document is left, takes the keyboard itself.
  if (frmMain && frmMain->HandleAllocated()) PostMessage(frmMain->Handle(), WM_GT_DOCUMENTGONE, 0, 0);
}

void TfrmChild::FormCreate() {
  if (frmMain && frmMain->MDIChildCount() <= 1) {
    SetLeft(0);
    SetTop(0);
  }
  // The fields start as declared; the IPTC texts are empty.
  IE1->GetIO()->SetMsgLanguage(msSystem);
  IE1->OnMouseEnterScroll = [this](TObject* S) { IE1MouseEnterScroll(S); };
  IE1->OnMouseLeaveScroll = [this](TObject* S) { IE1MouseLeaveScroll(S); };
  if (frmMain) {
    auto Progress = [](TObject* S, Integer P) { frmMain->Progress(S, P); };
    IE1->SetOnProgress(Progress);
    IE2->SetOnProgress(Progress);
    IE1->GetProc()->OnProgress = Progress;
    IE2->GetProc()->OnProgress = Progress;
    IE1->GetIO()->OnProgress = Progress;
  }
  // One step of undo, saved by the processor before each of its operations.
  IE1->GetProc()->SetAutoUndo(true);
  for (TZiduzUvView* V : {IE1, IE2}) {
    V->SetLayersGripStyle(clBlack, clWhite, bsSolid, 4, 0);
    V->SetSelectionGripStyle(clBlack, clWhite, bsSolid, 4, true, 0);
  }
  IE1->MouseWheelParams()->Action = 0;
  IE1->OnLayerNotify = [](TObject* S, Integer Layer, TIELayerEvent Event) {
    if (frmMain && frmMain->TextObjects) frmMain->TextObjects->IE1LayerNotify(S, Layer, Event);
  };
}

void TfrmChild::FormShow(TObject*) {
  popInsert->SetCaption(SetString("btnCompose"));
  popDelete->SetCaption(SetString("mnuDelete"));
  static_cast<TControl*>(IE2)->SetHint(u"|" + SetString("LayerHint"));
}

// ---- the unsaved sign

void TfrmChild::UpdateSign() {
  WideString C = Caption();
  const size_t Star = C.find(u'*');
  const bool Shown = Star != WideString::npos && Star + 1 == C.size();
  if ((Modified || IPTCModified) && !Shown) C += u"*";
  else if (!Modified && !IPTCModified && Shown) C.pop_back();
  SetCaption(C);
}

void TfrmChild::Changed(bool Value) {
  Modified = Value;
  UpdateSign();
}

void TfrmChild::IPTC_Changed(bool Value) {
  IPTCModified = Value;
  UpdateSign();
}

// ---- closing

void TfrmChild::FormCloseQuery(TObject*, bool& CanClose) {
  CanClose = true;
  if (!Modified && !IPTCModified) return;
  const Integer Answer = ShowMessageF1("SaveIt", ExtractFileName(FileName), MB_YESNOCANCEL | MB_ICONQUESTION);
  if (Answer == IDCANCEL) {
    CanClose = false;
  } else if (Answer == IDYES && frmMain) {
    // A failed or cancelled save keeps the window and its picture. Save or
    // Save As follows this document, which need not be the active one.
    CanClose = frmMain->SaveOffered(this) ? frmMain->mnuSaveClick(this) : frmMain->mnuSaveAsClick(this);
  }
}

void TfrmChild::FormClose(TObject*, TCloseAction& Action) {
  if (frmMain) {
    frmMain->PlayClick(u"escclick.wav");
    if (frmMain->CloseTextLayerWindow) frmMain->CloseTextLayerWindow();
  }
  Action = caFree;
}

void TfrmChild::WndProc(TMessage& Message) {
  if (Message.Msg == WM_SYSCOMMAND && (Message.WParam & 0xFFF0) == SC_MINIMIZE) {
    SetWindowState(wsMinimized);
    if (frmMain) frmMain->FcStatus1->SetCaption(SetString("OK"));
    return;
  }
  // The view takes no arrow keys of its own: here they scroll it instead of
  // moving the focus.
  if (Message.Msg == CM_DIALOGKEY && Message.WParam >= VK_LEFT && Message.WParam <= VK_DOWN) {
    Word Key = static_cast<Word>(Message.WParam);
    FormKeyDown(this, Key, {});
    Message.Result = 1;
    return;
  }
  TForm::WndProc(Message);
}

// ---- sizing and painting

void TfrmChild::FormResize(TObject*) {
  // A minimised window shows no picture: its zoom stays for when it comes back.
  if (WindowState() == wsMinimized) return;
  QualityRecheck = true;
  // This window's view, at its own zoom: the window that changed size need
  // not be the active one (a new window before it is activated, a window
  // arranged by Tile), and another's zoom must not follow it.
  if (frmMain && frmMain->AutoSizeAllowed) frmMain->ResizeChild(this, false, FitMode ? -1 : IE1->Zoom());
}

void TfrmChild::IE1Paint(TObject*) {
  if (!IE1->Visible() || !frmMain) return;
  frmMain->UpdateStatus();
  frmMain->CheckQ(IE1, QualityRecheck);
  QualityRecheck = false;
}

void TfrmChild::IE1ImageChange(TObject*) {
  Changed(true);
  if (!frmMain) return;
  if (frmMain->ActiveChild() == this) frmMain->UpdateSaveCommands();
  const bool Can = IE1->GetProc()->CanUndo();
  for (const char* N : {"mnuUndo", "btnUndo"})
    if (TTBCustomItem* It = frmMain->Item(N)) It->SetEnabled(Can);
}

// ---- scrolling

void TfrmChild::SpeedScroll() {
  if (!frmMain) return;
  if (frmMain->FcStatus5->Caption() == SetString("HQ") && IE1->GetIEBitmap()->PixelFormat() != ie1g)
    frmMain->FcStatus5Click(frmMain->FcStatus5);
}

void TfrmChild::ScrollBy(Integer DX, Integer DY) {
  Integer MaxX = 0, MaxY = 0;
  IE1->GetMaxViewXY(MaxX, MaxY);
  if ((DX != 0 && MaxX > 0) || (DY != 0 && MaxY > 0)) SpeedScroll();
  IE1->SetViewOrigin(IE1->ViewX() + DX, IE1->ViewY() + DY);
}

void TfrmChild::FormKeyDown(TObject*, Word& Key, TShiftState) {
  switch (Key) {
    case VK_ESCAPE:
      if (EnabledItem("mnuClose")) ClickIfEnabled("mnuClose");
      else IE1->GetIO()->SetAborting(true);
      break;
    case VK_UP: ScrollBy(0, -WheelStep); break;
    case VK_DOWN: ScrollBy(0, WheelStep); break;
    case VK_LEFT: ScrollBy(-WheelStep, 0); break;
    case VK_RIGHT: ScrollBy(WheelStep, 0); break;
    case VK_RETURN:
    case VK_BACK:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
      if (frmMain && frmMain->NextPrevMsg) frmMain->NextPrevMsg(Key);
      break;
    case VK_ADD: ClickIfEnabled("mnuZoomIn"); break;
    case VK_SUBTRACT: ClickIfEnabled("mnuZoomOut"); break;
    case VK_F3: ClickIfEnabled("mnuFS"); break;
    case VK_F5: ClickIfEnabled("mnuFileCopy"); break;
    case VK_F6: ClickIfEnabled("mnuMove"); break;
    case VK_F7: ClickIfEnabled("mnuRename"); break;
    case VK_F8: ClickIfEnabled("mnuDelete"); break;
    case VK_PRIOR: ClickIfEnabled("mnuNextPg"); break;
    case VK_NEXT: ClickIfEnabled("mnuPrevPg"); break;
    default: return;
  }
  Key = 0;
}

void TfrmChild::FormMouseWheel(TObject*, TShiftState, Integer WheelDelta, TPoint, bool& Handled) {
  ScrollBy(0, WheelDelta < 1 ? WheelStep : -WheelStep);
  Handled = true;
}

void TfrmChild::IE1MouseEnterScroll(TObject*) {
  IE1->SetCursor(crDefault);
  SpeedScroll();
}

void TfrmChild::IE1MouseLeaveScroll(TObject*) { IE1->SetCursor(static_cast<TCursor>(IE1->Tag())); }

// ---- mouse on the picture

void TfrmChild::IE1MouseDown(TObject*, TMouseButton Button, TShiftState, Integer, Integer) {
  if (Button == mbLeft) LeftDown = true;
  if (IE1->Tag() == 1779) {
    if (Button == mbLeft) {
      ClickIfEnabled("mnuZoomOut");
      LeftDown = false;
    } else if (Button == mbRight) {
      ClickIfEnabled("mnuZoomIn");
    }
  } else if (IE1->Tag() == 5 && Button == mbLeft) {
    SpeedScroll();
    IE1->SetCursor(6);
    IE1->SetTag(6);
    HandDrag = true;
  }
  if (IE2->Visible() && Button == mbLeft) Insert();
}

void TfrmChild::IE1MouseUp(TObject*, TMouseButton Button, TShiftState, Integer, Integer) {
  if (Button == mbLeft) LeftDown = false;
  if (HandDrag) {
    HandDrag = false;
    IE1->SetCursor(5);
    IE1->SetTag(5);
    if (frmMain && frmMain->FcStatus5->Caption() == SetString("LQ")) frmMain->FcStatus5Click(frmMain->FcStatus5);
  }
  if (frmMain && IE1->Selected()) frmMain->Wait();
}

// ---- the floating picture

void TfrmChild::IE2MouseDown(TObject*, TMouseButton Button, TShiftState, Integer X, Integer Y) {
  if (Button == mbLeft) {
    FloatDrag = true;
    DragX = static_cast<int16_t>(X);
    DragY = static_cast<int16_t>(Y);
  } else if (Button == mbRight) {
    popMenu->SetTag(1);
  }
}

void TfrmChild::IE2MouseMove(TObject*, TShiftState, Integer X, Integer Y) {
  if (!FloatDrag) return;
  IE2->SetLeft(ClampFloatingEdge(IE2->Left() + X - DragX, IE1->Width(), IE2->Width()));
  IE2->SetTop(ClampFloatingEdge(IE2->Top() + Y - DragY, IE1->Height(), IE2->Height()));
}

void TfrmChild::IE2MouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) { FloatDrag = false; }

void TfrmChild::popInsertClick(TObject*) {
  if (popMenu->Tag() == 1) Insert();
}

void TfrmChild::popDeleteClick(TObject*) {
  if (popMenu->Tag() == 1) IE2->SetVisible(false);
  if (!frmMain) return;
  for (const char* N : {"mnuText", "btnText", "mnuMerge", "mnuPasteToImage"})
    if (TTBCustomItem* It = frmMain->Item(N)) It->SetEnabled(true);
}

// ---- the folder

void TfrmChild::UpdateCurrentPosition() {
  if (FList->Tag() == 1) return;
  CurrentPos = IndexOfExact(FList->Items(), FileName);
  if (frmMain) frmMain->UpdateStatus();
}

void TfrmChild::NotifierChange(TObject*, TNotificationEvent, const WideString& Path1, const WideString&) {
  if (!DeletionConcernsDocument(FileName, Path1, FList->Items()) || FileExists(Path1)) return;
  Notifier->SetTag(1);
  Notifier->SetEnabledValue(false);
  if (frmMain) frmMain->ActiveWinChanged(this);
}
