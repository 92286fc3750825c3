// The open/browse window: the tree, the list and the grid kept in step, the
// preview, the file keys, drops on the tree and the tree's delete.
#include "app/dialogs/frmopen.h"

#include <algorithm>
#include <utility>

#include "app/dialogs/frmfs.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "browse/shell/nscontrols.h"
#include "browse/shell/nsdialogs.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/shell/shelllink.h"
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "controls/frames/fcprgres.h"
#include "controls/frames/fcstatus.h"
#include "imaging/core/geometry/ierotate.h"
#include "imaging/core/messages/iemessages.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/dateutils.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/itemviews/listview.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

WideString GtFileSizeText(int64_t Size) {
  if (Size < 1024) return IntToStr(Size) + u" Bytes";
  if (Size < 1048576) return IntToStr(Size / 1024) + u" KB (" + IntToStr(Size) + u" Bytes)";
  return IntToStr(Size / 1048576) + u" MB (" + IntToStr(Size) + u" Bytes)";
}

namespace {

template <class T>
T* Make(TComponent* Owner, TWinControl* Parent, const char16_t* Name, Integer L, Integer T0, Integer W, Integer H) {
  auto* C = new T(Owner);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(L, T0, W, H);
  return C;
}

WideString Lower(const WideString& S) { return LowerCase(S); }

// A double-null-terminated list of paths.
WideString PathList(const std::vector<WideString>& Paths) {
  WideString L;
  for (const WideString& P : Paths) {
    L += P;
    L.push_back(u'\0');
  }
  L.push_back(u'\0');
  return L;
}

}  // namespace

TfrmOpen::TfrmOpen(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmOpen");
  SetKeyPreview(true);
  SetBounds(40, 40, 900, 620);
  BuildControls();
  OnShow = [this](TObject* S) { FormShow(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnHide = [this](TObject* S) { FormHide(S); };
  OnResize = [this](TObject* S) { FormResize(S); };
  OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { FormKeyDown(S, K, Sh); };
  OnClose = [this](TObject*, TCloseAction&) {
    if (frmMain && Visible()) frmMain->PlayClick(u"escclick.wav");
  };
  OnDragOver = [](TObject*, TObject* Source, Integer, Integer, TDragState, bool& Accept) {
    Accept = dynamic_cast<TZiduzUvMView*>(Source) != nullptr;
  };
  // The splitter limits: the preview's width on the left, the edit's
  // distance to OK's right edge on the right.
  MinSplit = ImPreview->Width();
  RightMargin = btnOK->Left() + btnOK->Width() - E1->Left() - E1->Width();
  LastSelected = -1;
  CB1->SetItemIndex(0);
  FList->SetFilter(OpenFilterMasks[0]);
  FTree->ShellContextMenu = true;
  // The grid keeps each picture fitted to its cell, read reduced or from the
  // file's EXIF thumbnail: a folder of camera pictures at full size would
  // fill memory and the grid's disk store.
  Thumb->SetStoreType(ietThumb);
  // Rows of as many cells as the grid's width holds, not one endless row.
  Thumb->SetGridWidth(-1);
  Thumb->SetEnableLoadEXIFThumbnails(true);
  Thumb->SetEnableAdjustOrientation(true);
  Thumb->SetThumbnailCaching(true);
  // The preview is fitted to its cell and read from the file's EXIF
  // thumbnail when it has one, else reduced; the window turns it itself,
  // exactly once, so the reader must not.
  ImPreview->SetStoreType(ietThumb);
  ImPreview->SetEnableLoadEXIFThumbnails(true);
  ImPreview->SetEnableAdjustOrientation(false);
}

TfrmOpen::~TfrmOpen() {
  // The controls outlive this part of the window: the list and the tree empty
  // themselves as they go, lose the focus, finish their fills and pending
  // work, and what they report then must not reach a window already half
  // gone (the grid's timer, the status panes, among others, may be freed by
  // then). Every handler of theirs that reaches the window lets go of it.
  FList->OnSelectItem = nullptr;
  FList->OnAddItem = nullptr;
  FList->OnDeletion = nullptr;
  FList->OnOperation = nullptr;
  FList->OnPopulated = nullptr;
  FList->OnDblClick = nullptr;
  FList->OnKeyDown = nullptr;
  FList->OnEnter = nullptr;
  FList->OnExit = nullptr;
  FTree->OnChange = nullptr;
  FTree->OnKeyPress = nullptr;
  FTree->OnDragOver = nullptr;
  FTree->OnDragDrop = nullptr;
  FTree->OnContextMenuSelect() = nullptr;
  Thumb->OnImageSelect = nullptr;
  Thumb->OnKeyDown = nullptr;
  Thumb->OnBeforeImageDraw = nullptr;
  Thumb->OnDblClick = nullptr;
  Thumb->OnMouseMove = nullptr;
  Thumb->OnMouseDown = nullptr;
  Thumb->OnMouseUp = nullptr;
  Thumb->OnMouseLeave = nullptr;
  Thumb->OnIOProgress = nullptr;
  ImPreview->OnIOProgress = nullptr;
  ShellChange->OnChange = nullptr;
  E1->OnChange = nullptr;
  E1->OnKeyPress = nullptr;
  ThumbSync->OnTimer = nullptr;
  OrientationRead->OnTimer = nullptr;
}

void TfrmOpen::BuildControls() {
  BottomPanel = Make<TPanel>(this, this, u"BottomPanel", 0, 520, 900, 100);
  BottomPanel->SetAlign(alBottom);
  BottomPanel->SetBevelOuter(bvNone);
  MPanel = Make<TPanel>(this, this, u"MPanel", 0, 0, 900, 520);
  MPanel->SetAlign(alClient);
  MPanel->SetBevelOuter(bvNone);
  LPanel = Make<TPanel>(this, MPanel, u"LPanel", 0, 0, 220, 520);
  LPanel->SetBevelOuter(bvNone);
  SPanel = Make<TPanel>(this, MPanel, u"SPanel", 220, 0, 5, 520);
  SPanel->SetCursor(crHSplit);
  RPanel = Make<TPanel>(this, MPanel, u"RPanel", 225, 0, 675, 520);
  RPanel->SetBevelOuter(bvNone);
  BPanel = Make<TPanel>(this, LPanel, u"BPanel", 0, 350, 220, 170);
  BPanel->SetAlign(alBottom);
  HPanel = Make<TPanel>(this, LPanel, u"HPanel", 0, 330, 220, 20);
  HPanel->SetAlign(alBottom);
  FLink = new TNsShellLink(this);
  FTree = Make<TNsShellTree>(this, LPanel, u"FTree", 0, 0, 220, 330);
  FTree->SetAlign(alClient);
  FTree->SetFileSystemOnly(true);
  FTree->SetShellLink(FLink);
  // Small enough that its cell (its client area less the gap after the
  // cell) stays within the size up to which the EXIF thumbnail is read
  // instead of the picture.
  ImPreview = Make<TZiduzUvMView>(this, BPanel, u"ImPreview", 8, 4, 196, 156);
  ImPreview->SetDisplayMode(mdSingle);
  FList = Make<TNsShellList>(this, RPanel, u"FList", 0, 0, 675, 520);
  FList->SetAlign(alClient);
  FList->SetShowFolders(false);
  FList->SetMultiSelect(true);
  FList->SetVisible(false);
  FList->SetShellLink(FLink);
  Thumb = Make<TZiduzUvMView>(this, RPanel, u"Thumb", 0, 0, 675, 520);
  Thumb->SetAlign(alClient);
  Thumb->SetEnableMultiSelect(true);
  // Pointing at a thumbnail shows its size, type, file size and time.
  Thumb->SetShowHint(true);
  L1 = Make<TLabel>(this, BottomPanel, u"L1", 8, 8, 100, 16);
  E1 = Make<TEdit>(this, BottomPanel, u"E1", 110, 6, 560, 22);
  L2 = Make<TLabel>(this, BottomPanel, u"L2", 8, 36, 100, 16);
  CB1 = Make<TComboBox>(this, BottomPanel, u"CB1", 110, 34, 300, 22);
  CB1->SetStyle(csDropDownList);
  for (const WideString& M : OpenFilterMasks) CB1->Items()->Add(M);
  CB_preview = Make<TCheckBox>(this, BottomPanel, u"CB_preview", 420, 36, 120, 20);
  CB_preview->SetChecked(true);
  CB_thumb = Make<TCheckBox>(this, BottomPanel, u"CB_thumb", 545, 36, 140, 20);
  CB_thumb->SetChecked(true);
  btnOK = Make<TButton>(this, BottomPanel, u"btnOK", 700, 5, 90, 25);
  btnOK->SetDefault(true);
  btnCancel = Make<TButton>(this, BottomPanel, u"btnCancel", 700, 33, 90, 25);
  FcStatus1 = Make<TFcStatusPane>(this, BottomPanel, u"FcStatus1", 0, 76, 120, 22);
  FcProgressBar = Make<TFcProgressBar>(this, BottomPanel, u"FcProgressBar", 122, 76, 120, 22);
  FcProgressBar->SetVisible(false);
  FcStatus2 = Make<TFcStatusPane>(this, BottomPanel, u"FcStatus2", 122, 76, 120, 22);
  FcStatus3 = Make<TFcStatusPane>(this, BottomPanel, u"FcStatus3", 244, 76, 480, 22);
  FcStatus4 = Make<TFcStatusPane>(this, BottomPanel, u"FcStatus4", 726, 76, 170, 22);
  ShellChange = new TNsShellChangeNotifier(this);
  ShellChange->SetEventFilter(NeBit(neFileCreate) | NeBit(neFileDelete) | NeBit(neDriveAdd) | NeBit(neDriveRemove));
  ZiduzUvIO1 = new TZiduzUvIO(this);
  InfoIO = new TZiduzUvIO(this);
  OrientationRead = new TTimer(this);
  OrientationRead->SetEnabled(false);
  OrientationRead->SetInterval(1);
  OrientationRead->OnTimer = [this](TObject*) { ReadPendingOrientations(); };

  btnOK->OnClick = [this](TObject* S) { btnOKClick(S); };
  btnCancel->OnClick = [this](TObject*) { Close(); };
  CB1->OnChange = [this](TObject* S) { CB1Change(S); };
  CB_thumb->OnClick = [this](TObject* S) { CB_thumbClick(S); };
  CB_preview->OnClick = [this](TObject* S) { CB_previewClick(S); };
  E1->OnChange = [this](TObject* S) { E1Change(S); };
  // Esc in the edit and the tree is the form's; while a folder's or a file's
  // name is edited it ends the editing only.
  auto SwallowEscape = [this](TObject*, WideChar& K) {
    if (K == 27 && !EditingName()) K = 0;
  };
  E1->OnKeyPress = SwallowEscape;
  FTree->OnKeyPress = SwallowEscape;
  FTree->OnChange = [this](TObject* S, TTreeNode*) { FTreeChange(S); };
  FTree->OnContextMenuSelect() = [this](const WideString& C, bool& E) { FTreeContextMenuSelect(C, E); };
  FTree->OnDragOver = [this](TObject* S, TObject* Src, Integer X, Integer Y, TDragState St, bool& A) {
    FTreeDragOver(S, Src, X, Y, St, A);
  };
  FTree->OnDragDrop = [this](TObject* S, TObject* Src, Integer X, Integer Y) { FTreeDragDrop(S, Src, X, Y); };
  FList->OnAddItem = [this](TNsShellListItem*, bool&) { ListItemsChanged(); };
  FList->OnDeletion = [this](TObject*, TListItem*) { ListItemsChanged(); };
  // The list follows the folder on disk by itself; the grid follows the
  // list once a burst of its changes is over.
  ThumbSync = new TTimer(this);
  ThumbSync->SetEnabled(false);
  ThumbSync->SetInterval(50);
  ThumbSync->OnTimer = [this](TObject*) {
    ThumbSync->SetEnabled(false);
    if (!Visible()) return;
    if (Thumb->Visible()) SyncThumbsToList();
    ShowFilePosition();
  };
  // A file renamed in the list keeps its place: the file-name box takes the
  // new name of the file it showed, and the grid the new path.
  FList->OnOperation = [this](TObject*, TNsShellOperations Ops, TStringList*, const WideString& Destination) {
    if (!(Ops & sopRename)) return;
    ListItemsChanged();
    if (LastSelected < 0 || LastSelected >= FList->Items()->Count() || E1->Focused()) return;
    if (FList->GetItemPathByIndex(LastSelected) == Destination)
      SetBoxText(FList->Items()->Item(LastSelected)->Caption());
  };
  FList->OnPopulated = [this](TObject* S) { FListPopulated(S); };
  FList->OnSelectItem = [this](TObject* S, TListItem* It, bool Sel) { FListSelectItem(S, It, Sel); };
  FList->OnDblClick = [this](TObject*) {
    if (FList->SelCount() > 0) btnOK->Click();
  };
  FList->OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { FListKeyDown(S, K, Sh); };
  FList->OnEnter = [this](TObject*) {
    SetStatus(FcStatus3, FList->Items()->Count() > 0 ? SetString("FList_Hint") : WideString());
  };
  FList->OnExit = [this](TObject*) { SetStatus(FcStatus3, u""); };
  Thumb->OnKeyDown = FList->OnKeyDown;
  Thumb->OnImageSelect = [this](TObject* S, Integer I) { ThumbImageSelect(S, I); };
  Thumb->OnBeforeImageDraw = [this](TObject* S, Integer I, Integer L, Integer T, TCanvas* C) {
    ThumbBeforeImageDraw(S, I, L, T, C);
  };
  Thumb->OnDblClick = [this](TObject*) { btnOK->Click(); };
  Thumb->OnMouseMove = [this](TObject* S, TShiftState Sh, Integer X, Integer Y) { ThumbMouseMove(S, Sh, X, Y); };
  Thumb->OnMouseDown = [this](TObject*, TMouseButton B, TShiftState, Integer, Integer) {
    if (B == mbLeft) Dragging = true;
  };
  Thumb->OnMouseUp = [this](TObject*, TMouseButton B, TShiftState, Integer, Integer) {
    if (B != mbLeft) return;
    Dragging = false;
    Thumb->SetCursor(crDefault);
  };
  Thumb->OnMouseLeave = [this](TObject*) {
    SetStatus(FcStatus3, u"");
    if (Dragging && Visible() && Thumb->GetSelectedImageCount() > 0) {
      Dragging = false;
      Thumb->BeginDrag(true);
    }
  };
  auto Progress = [this](TObject*, Integer Percent) {
    TControl* Bar = FcProgressBar;
    if (Percent >= 100) {
      FcProgressBar->SetPercent(100);
      Bar->SetVisible(false);
      FcStatus2->SetVisible(true);
      SetStatus(FcStatus1, SetString("OK"));
      return;
    }
    if (!Bar->Visible()) SetStatus(FcStatus1, SetString("Wait"));
    FcStatus2->SetVisible(false);
    Bar->SetVisible(true);
    FcProgressBar->SetPercent(Percent);
  };
  Thumb->OnIOProgress = Progress;
  ImPreview->OnIOProgress = Progress;
  ShellChange->OnChange = [this](TObject* S, TNotificationEvent E, const WideString& P1, const WideString&) {
    ShellChangeChange(S, E, P1);
  };
  SPanel->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    SPanelMouseDown(S, B, Sh, X, Y);
  };
  SPanel->OnMouseMove = [this](TObject* S, TShiftState Sh, Integer X, Integer Y) { SPanelMouseMove(S, Sh, X, Y); };
  SPanel->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    SPanelMouseUp(S, B, Sh, X, Y);
  };
}

void TfrmOpen::SetStatus(TFcStatusPane* Pane, const WideString& Text) { Pane->SetCaption(Text); }

void TfrmOpen::SetBoxText(const WideString& Text) {
  const bool Was = SettingBoxText;
  SettingBoxText = true;
  E1->SetText(Text);
  SettingBoxText = Was;
}

WideString TfrmOpen::FilePositionText(Integer Index, Integer Count) {
  return SetString("FileOf") + u": " + IntToStr(Index + 1) + u"/" + IntToStr(Count);
}

void TfrmOpen::ShowFilePosition() {
  if (Thumb->Visible()) {
    const Integer I = Thumb->SelectedImage();
    const bool Shown = I >= 0 && I < Thumb->GetImageCount() && Thumb->IsSelected(I);
    SetStatus(FcStatus4, Shown ? FilePositionText(I, Thumb->GetImageCount()) : WideString());
    return;
  }
  // The file the position told may have moved up or gone: the focused
  // selected item, else the first selected one, is where it is now.
  TListItem* It = FList->ItemFocused();
  if (!It || !It->Selected()) It = FList->Selected();
  if (It) LastSelected = It->Index();
  SetStatus(FcStatus4, It ? FilePositionText(It->Index(), FList->Items()->Count()) : WideString());
}

std::vector<WideString> TfrmOpen::ListPaths() {
  std::vector<WideString> Paths;
  for (Integer I = 0; I < FList->Items()->Count(); ++I) Paths.push_back(FList->GetItemPathByIndex(I));
  return Paths;
}

void TfrmOpen::RereadList() {
  if (!FList->Path().empty() && DirectoryExists(FList->Path())) FList->RefreshIncremental();
}

std::vector<WideString> TfrmOpen::SelectedPaths() {
  std::vector<WideString> Paths;
  for (Integer I = 0; I < FList->Items()->Count(); ++I)
    if (FList->Items()->Item(I)->Selected()) Paths.push_back(FList->GetItemPathByIndex(I));
  return Paths;
}

void TfrmOpen::SelectPath(const WideString& Path) {
  const WideString Want = Lower(Path);
  TListItem* Found = nullptr;
  for (Integer I = 0; I < FList->Items()->Count(); ++I) {
    TListItem* It = FList->Items()->Item(I);
    const bool Match = !Found && Lower(FList->GetItemPathByIndex(I)) == Want;
    It->SetSelected(Match);
    if (Match) Found = It;
  }
  if (!Found) return;
  Found->SetFocused(true);
  Found->MakeVisible(false);
  if (FList->CanFocus()) FList->SetFocus();
}

WideString TfrmOpen::ListFolder() { return FList->Path(); }
Integer TfrmOpen::ListCount() { return FList->Items()->Count(); }
void TfrmOpen::SelectListItem(Integer Index, bool Selected) { FList->Items()->Item(Index)->SetSelected(Selected); }
void TfrmOpen::ShowFolder(const WideString& Folder) { FTree->SetSelectedFolder(ExcludeTrailingPathDelimiter(Folder)); }

bool TfrmOpen::ShowsFolder(const WideString& Folder) {
  const WideString Shown = FList->Path();
  return !Shown.empty() &&
         Lower(IncludeTrailingPathDelimiter(Shown)) == Lower(IncludeTrailingPathDelimiter(Folder));
}

void TfrmOpen::SetListEnabled(bool Value) { FList->SetEnabled(Value); }

// ---- showing, activating, hiding, layout

void TfrmOpen::FormShow(TObject*) {
  Thumb->UnlockPaint();
  // The preview's one cell and the gap the grid keeps after it lie inside
  // its client area, so the picture shows whole and no scroll bar appears.
  // Sized from the form's frame instead, the cell outgrew the preview
  // wherever the window manager draws the frame (a form as wide as its
  // client). The client area is the window's: its edge is known once the
  // window exists.
  ImPreview->HandleNeeded();
  ImPreview->SetThumbWidth(std::max<Integer>(1, ImPreview->ClientWidth() - ImPreview->HorizBorder()));
  ImPreview->SetThumbHeight(std::max<Integer>(1, ImPreview->ClientHeight() - ImPreview->VertBorder()));
  SetCaption(SetString("frmOpenCaption"));
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  CB_thumb->SetCaption(SetString("cb_thumb"));
  CB_preview->SetCaption(SetString("cb_preview"));
  L1->SetCaption(SetString("FileName") + u":");
  L2->SetCaption(SetString("FilesofType") + u":");
  SetStatus(FcStatus1, SetString("OK"));
  if (CB1->Items()->Strings(0) != SetString("AllGraphics")) {
    const Integer Index = CB1->ItemIndex();
    CB1->Items()->SetStrings(0, SetString("AllGraphics"));
    CB1->Items()->SetStrings(31, SetString("AllFiles"));
    CB1->SetItemIndex(Index);
  }
  CB1Change(CB1);
  if (DrivesChanged) FTree->Invalidate();
  DrivesChanged = false;
  FList->SetVisible(!CB_thumb->Checked());
  Thumb->SetVisible(CB_thumb->Checked());
  BPanel->SetVisible(CB_preview->Checked());
  // While the window was away, files may have come and gone in the folder
  // it shows (the program's own moves and deletions among them): the list
  // reads the folder again, and the grid follows it on activation.
  RereadList();
  // The folder to show is chosen on activation; a window manager may show
  // the window without activating it, so the choice is made here too.
  FolderChosen = false;
  FormActivate(this);
}

void TfrmOpen::FormActivate(TObject*) {
  FTree->Invalidate();
  Application->ProcessMessages();
  Dragging = false;
  if (ListChanged) {
    FList->Invalidate();
    ListChanged = false;
  }
  if (Thumb->Visible()) SyncThumbsToList();
  // The folder and the file are chosen once a showing. The window is
  // activated again as its own windows close (a message box, the folder
  // picker, a copy's progress; on a busy machine the window system's note
  // that the copy's short-lived progress came and went arrives late): the
  // user's choice since then stays, and OK opens it, not the active
  // picture's file.
  if (std::exchange(FolderChosen, true)) return;
  // The folder the window was shown for stands, while it shows, where the
  // active picture's folder would.
  if (!FolderAsked.empty() && DirectoryExists(FolderAsked)) {
    if (IncludeTrailingPathDelimiter(FTree->SelectedFolder()) != IncludeTrailingPathDelimiter(FolderAsked))
      ShowFolder(FolderAsked);
    return;
  }
  TfrmChild* C = frmMain ? frmMain->ActiveChild() : nullptr;
  const WideString DocFile = C ? C->FileName : WideString();
  const WideString DocFolder = ExtractFilePath(DocFile);
  if (C && C->CurrentPos != -1 && DirectoryExists(DocFolder)) {
    if (Lower(IncludeTrailingPathDelimiter(FTree->SelectedFolder())) != Lower(DocFolder))
      FTree->SetSelectedFolder(ExcludeTrailingPathDelimiter(DocFolder));
    Application->ProcessMessages();
    SelectPath(DocFile);
    if (Thumb->Visible()) SynchrListToThumb();
    return;
  }
  const WideString Last = frmMain ? frmMain->Ini.Str(u"LastDir") : WideString();
  WideString Target = Last;
  if (Last.empty() || !DirectoryExists(Last)) TfrmMain::GetDir(u"mypictures", Target);
  if (!Target.empty() &&
      Lower(IncludeTrailingPathDelimiter(FTree->SelectedFolder())) != Lower(IncludeTrailingPathDelimiter(Target)))
    FTree->SetSelectedFolder(ExcludeTrailingPathDelimiter(Target));
}

void TfrmOpen::FormHide(TObject*) {
  Dragging = false;
  FolderAsked.clear();
  FolderChosen = false;
  Thumb->LockPaint();
  Application->ProcessMessages();
  if (!frmMain) return;
  TSettings& Ini = frmMain->Ini;
  if (WindowState() != wsMaximized) {
    Ini.Int(u"OpenWidth") = Width();
    Ini.Int(u"OpenHeight") = Height();
    Ini.Int(u"OpenLeft") = Left();
    Ini.Int(u"OpenTop") = Top();
    Ini.Int(u"OpenSplit") = SPanel->Left();
  }
  Ini.Bool(u"OpenPreview") = CB_preview->Checked();
}

void TfrmOpen::FormResize(TObject*) {
  SPanel->SetHeight(RPanel->Height());
  LPanel->SetWidth(SPanel->Left());
  RPanel->SetLeft(SPanel->Left() + SPanel->Width());
  RPanel->SetWidth(MPanel->Width() - LPanel->Width() - SPanel->Width());
  LPanel->SetHeight(MPanel->Height());
  RPanel->SetHeight(MPanel->Height());
  SPanel->SetHeight(MPanel->Height());
  ImPreview->SetLeft((BPanel->Width() - ImPreview->Width() - 2) / 2);
}

void TfrmOpen::SPanelMouseDown(TObject*, TMouseButton Button, TShiftState, Integer X, Integer) {
  if (Button != mbLeft) return;
  SplitterDragging = true;
  GrabX = X;
}

void TfrmOpen::SPanelMouseMove(TObject*, TShiftState, Integer X, Integer) {
  if (!SplitterDragging) return;
  SPanel->SetLeft(std::clamp(X + SPanel->Left() - GrabX, MinSplit, std::max(MinSplit, MPanel->Width() - RightMargin)));
}

void TfrmOpen::SPanelMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  if (!SplitterDragging) return;
  SplitterDragging = false;
  FormResize(this);
  ImPreview->SetLeft((BPanel->Width() - ImPreview->Width()) / 2);
}

bool TfrmOpen::EditingName() const { return FTree->IsEditing() || FList->IsEditing(); }

void TfrmOpen::FormKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_ESCAPE && !EditingName()) {
    btnCancel->Click();
    Key = 0;
  }
}

// ---- list and grid

void TfrmOpen::CB1Change(TObject*) {
  const Integer I = CB1->ItemIndex();
  if (I >= 0 && I < static_cast<Integer>(OpenFilterMasks.size())) FList->SetFilter(OpenFilterMasks[static_cast<size_t>(I)]);
}

void TfrmOpen::FTreeChange(TObject*) {
  SetBoxText(u"");
  if (CB_preview->Checked()) ShowPreview(u"");
}

void TfrmOpen::FListPopulated(TObject*) {
  ListChanged = false;
  ThumbsMatchList = false;
  SetStatus(FcStatus4, u"");
  // The folder is kept whole, whatever its length.
  if (frmMain) frmMain->Ini.Str(u"LastDir") = FList->Path();
  Application->ProcessMessages();
  if (Thumb->Visible()) UpdateThumbs();
}

void TfrmOpen::FListSelectItem(TObject*, TListItem* Item, bool Selected) {
  if (!Item) return;
  if (Selected) {
    LastSelected = Item->Index();
    if (!E1->Focused()) SetBoxText(Item->Caption());
    SetStatus(FcStatus4, FilePositionText(LastSelected, FList->Items()->Count()));
    Application->ProcessMessages();
  }
  if (PreviewSuppressed || !FList->Visible() || !CB_preview->Checked()) return;
  ShowPreview(Selected ? FList->GetItemPathByIndex(Item->Index()) : WideString());
}

void TfrmOpen::UpdateThumbs() {
  if (ThumbsMatchList) return;
  Thumb->Clear();
  Orientations.clear();
  OrientationsPending.clear();
  Thumb->SetThumbnailCaching(true);
  Thumb->SetDiskStorage(true);
  Thumb->SetEnableAdjustOrientation(true);
  TColor FN = 0, FNBack = 0;
  if (frmMain) {
    FN = frmMain->Ini.Int(u"ThFNCol");
    FNBack = frmMain->Ini.Int(u"ThFileBackgrCol");
  }
  for (const WideString& P : ListPaths()) {
    const Integer I = Thumb->AppendImage();
    Thumb->SetImageFileName(I, P);
    TIEMText* T = Thumb->GetBottomText(I);
    T->SetCaption(ExtractFileName(P));
    T->Font()->SetColor(FN);
    T->Background = FNBack;
  }
  Thumb->DeselectAll();
  ThumbsMatchList = true;
}

void TfrmOpen::ListItemsChanged() {
  ListChanged = true;
  ThumbsMatchList = false;
  if (ThumbSync) {
    ThumbSync->SetEnabled(false);
    ThumbSync->SetEnabled(true);
  }
}

void TfrmOpen::SyncThumbsToList() {
  if (ThumbsMatchList) return;
  const std::vector<WideString> Listed = ListPaths();
  TColor FN = 0, FNBack = 0;
  if (frmMain) {
    FN = frmMain->Ini.Int(u"ThFNCol");
    FNBack = frmMain->Ini.Int(u"ThFileBackgrCol");
  }
  Thumb->LockPaint();
  // The grid keeps the list's order: slot I shows list item I. A slot whose
  // file left the list goes; a listed file gets a slot where it is missing.
  Integer I = 0;
  for (; I < static_cast<Integer>(Listed.size()); ++I) {
    const WideString& P = Listed[static_cast<size_t>(I)];
    while (I < Thumb->GetImageCount() && Thumb->GetImageFileName(I) != P &&
           std::find(Listed.begin() + I, Listed.end(), Thumb->GetImageFileName(I)) == Listed.end())
      Thumb->DeleteImage(I);
    if (I < Thumb->GetImageCount() && Thumb->GetImageFileName(I) == P) continue;
    Orientations.erase(P);
    Thumb->InsertImage(I);
    Thumb->SetImageFileName(I, P);
    TIEMText* T = Thumb->GetBottomText(I);
    T->SetCaption(ExtractFileName(P));
    T->Font()->SetColor(FN);
    T->Background = FNBack;
  }
  while (Thumb->GetImageCount() > I) Thumb->DeleteImage(Thumb->GetImageCount() - 1);
  Thumb->UnlockPaint();
  ThumbsMatchList = true;
}

Integer TfrmOpen::ThumbBitCount(Integer Index) {
  // The grid stores reduced copies (24 bits whatever the file): the file's
  // own depth is in the record its read left.
  if (const TIOParamsVals* P = Thumb->GetZiduzUvMIO()->GetFrameParams(Index);
      P && P->FILETYPE != 0 && P->BITSPERSAMPLE > 0 && P->SAMPLESPERPIXEL > 0)
    return P->BITSPERSAMPLE * P->SAMPLESPERPIXEL;
  return Thumb->GetImageBitCount(Index);
}

WideString TfrmOpen::ThumbInfo(Integer Index) {
  // Nothing for a file not read yet or that could not be read: the grid
  // then holds a stand-in of its own size and depth, not the file's.
  const TIOParamsVals* P = Thumb->GetZiduzUvMIO()->GetFrameParams(Index);
  if (!P || P->FILETYPE == 0) return {};
  Integer W = Thumb->GetImageWidth(Index), H = Thumb->GetImageHeight(Index);
  if (W <= 0 || H <= 0) return {};
  const Integer Orientation = ThumbOrientation(Index);
  if (Orientation == 0) return {};
  if (Orientation >= 5 && Orientation <= 8) std::swap(W, H);
  return IntToStr(W) + u"x" + IntToStr(H) + u"x" + IntToStr(ThumbBitCount(Index)) + u"bit";
}

Integer TfrmOpen::ThumbOrientation(Integer Index) {
  // The grid turns JPEG and TIFF pictures upright as a document opens them;
  // the size it keeps is the file's. The reader leaves no trace of the turn
  // in what it hands back, so the file's orientation is read, once a file.
  // This runs inside the grid's paint, which reads no file: the read waits
  // for the timer.
  const TIOParamsVals* P = Thumb->GetZiduzUvMIO()->GetFrameParams(Index);
  if (!Thumb->EnableAdjustOrientation() || !P || (P->FILETYPE != ieftJPEG && P->FILETYPE != ieftTIFF)) return 1;
  const WideString Name = Thumb->GetImageFileName(Index);
  if (auto It = Orientations.find(Name); It != Orientations.end()) return It->second;
  OrientationsPending.insert(Name);
  OrientationRead->SetEnabled(true);
  return 0;
}

void TfrmOpen::ReadPendingOrientations() {
  OrientationRead->SetEnabled(false);
  if (OrientationsPending.empty()) return;
  const std::set<WideString> Names = std::move(OrientationsPending);
  OrientationsPending.clear();
  for (const WideString& Name : Names) {
    Integer Orientation = 1;
    // Whatever a read raises leaves the picture unturned, never the window.
    try {
      InfoIO->ReadParamsFromFile(Name);
      if (!InfoIO->Aborting()) Orientation = InfoIO->Params().EXIF_ORIENTATION;
    } catch (...) {
    }
    // A file without the tag (0) stands as stored.
    Orientations[Name] = Orientation >= 1 && Orientation <= 8 ? Orientation : 1;
  }
  Thumb->Invalidate();
}

void TfrmOpen::ThumbBeforeImageDraw(TObject*, Integer Index, Integer, Integer, TCanvas*) {
  if (!frmMain) return;
  TSettings& Ini = frmMain->Ini;
  TIEMText* Top = Thumb->GetTopText(Index);
  TIEMText* Info = Thumb->GetInfoText(Index);
  Top->SetCaption(Ini.Bool(u"ShowTRow1") ? IntToStr(Index + 1) : WideString());
  Info->SetCaption(Ini.Bool(u"ShowTRow2") ? ThumbInfo(Index) : WideString());
  for (TIEMText* T : {Top, Info}) {
    T->Font()->SetColor(Ini.Int(u"ThInfoCol"));
    T->Background = Ini.Int(u"ThCellCol");
  }
}

void TfrmOpen::SynchrListToThumb() {
  Thumb->DeselectAll();
  Thumb->SetMultiSelecting(true);
  PreviewSuppressed = true;
  Integer KeptTop = -1;
  for (Integer I = 0; I < FList->Items()->Count() && I < Thumb->GetImageCount(); ++I) {
    if (!FList->Items()->Item(I)->Selected()) continue;
    if (I == LastSelected) {
      PreviewSuppressed = false;
      Thumb->SelectImage(I);
      ThumbImageSelect(Thumb, I);
      KeptTop = Thumb->GetImageTop(I);
      PreviewSuppressed = true;
    } else {
      Thumb->SelectImage(I);
    }
  }
  Thumb->SetMultiSelecting(false);
  PreviewSuppressed = false;
  if (KeptTop >= 0) Thumb->SetViewY(KeptTop - Thumb->VertBorder());
}

void TfrmOpen::SynchrThumbToList() {
  TListItems* Items = FList->Items();
  for (Integer J = 0; J < Items->Count(); ++J) Items->Item(J)->SetSelected(false);
  PreviewSuppressed = true;
  const Integer N = Thumb->GetSelectedImageCount();
  for (Integer K = 0; K < N; ++K) {
    const WideString Name = Thumb->GetImageFileName(Thumb->GetSelectedImageAt(K));
    bool Scrolled = false;
    for (Integer J = 0; J < Items->Count(); ++J) {
      if (FList->GetItemPathByIndex(J) != Name) continue;
      PreviewSuppressed = K != N - 1;
      Items->Item(J)->SetSelected(true);
      PreviewSuppressed = true;
      if (K == N - 1 && !Scrolled) {
        Items->Item(J)->MakeVisible(false);
        Scrolled = true;
      }
    }
  }
  PreviewSuppressed = false;
}

void TfrmOpen::CB_thumbClick(TObject*) {
  const bool Grid = CB_thumb->Checked();
  FList->SetVisible(!Grid);
  Thumb->SetVisible(Grid);
  if (Grid) {
    Thumb->UnlockPaint();
    UpdateThumbs();
    SynchrListToThumb();
    if (Thumb->CanFocus()) Thumb->SetFocus();
  } else {
    Thumb->LockPaint();
    Application->ProcessMessages();
    SynchrThumbToList();
  }
}

void TfrmOpen::ThumbImageSelect(TObject*, Integer Index) {
  if (Index < 0) return;
  SetStatus(FcStatus3, FList->Items()->Count() > 0 ? SetString("FList_Hint") : WideString());
  SetStatus(FcStatus4, FilePositionText(Index, Thumb->GetImageCount()));
  Application->ProcessMessages();
  const WideString Name = Thumb->GetImageFileName(Index);
  if (!E1->Focused()) SetBoxText(ExtractFileName(Name));
  if (!PreviewSuppressed && Thumb->Visible() && CB_preview->Checked()) ShowPreview(Name);
}

WideString TfrmOpen::ThumbHint(Integer Index) {
  const WideString Name = Thumb->GetImageFileName(Index);
  WideString H;
  try {
    ZiduzUvIO1->ReadParamsFromFile(Name);
  } catch (const Exception&) {
  }
  const TIOParamsVals& P = ZiduzUvIO1->Params();
  if (TIEFileFormatInfoRef Info = IEFindFormatInfo(P.FILETYPE); Info && P.FILETYPE != 0) {
    H += IEGetMessage(32, msSystem) + u" x " + IEGetMessage(33, msSystem) + u": " + IntToStr(P.WIDTH) + u" x " +
         IntToStr(P.HEIGHT) + u" " + SetString("pixels") + u"\n\r";
    H += SetString("FileType") + u": " + Info->FullName + u"\n\r";
  }
  H += SetString("FileSize") + u": " + GtFileSizeText(GetFileSize(Name)) + u"\n\r";
  TDateTime Time = 0;
  H += SetString("EXIF_DateTime");
  if (FileAge(Name, Time)) H += DateTimeToStr(Time);
  return H + u"|";
}

void TfrmOpen::ThumbMouseMove(TObject*, TShiftState, Integer X, Integer Y) {
  const Integer I = Thumb->ImageAtPos(X, Y);
  if (I < 0) {
    Application->CancelHint();
    static_cast<TControl*>(Thumb)->SetHint(u"");
  } else {
    static_cast<TControl*>(Thumb)->SetHint(ThumbHint(I));
  }
  if (Dragging && Thumb->GetSelectedImageCount() > 0) {
    const TCursor Cur = Thumb->GetSelectedImageCount() > 1 ? crMultiDrag : crDrag;
    Thumb->SetCursor(Cur);
    Thumb->SetDragCursor(Cur);
  }
}

// ---- the preview

void TfrmOpen::ShowPreview(const WideString& Path) {
  if (Path.empty() || !FileExists(Path)) {
    ImPreview->Clear();
    Previewed.clear();
    if (!E1->Focused() && !Path.empty()) SetBoxText(u"");
    return;
  }
  SetStatus(FcStatus1, SetString("Wait"));
  ImPreview->Clear();
  try {
    ZiduzUvIO1->ReadParamsFromFile(Path);
  } catch (const Exception&) {
  }
  TZiduzUvMIO* MIO = ImPreview->GetZiduzUvMIO();
  try {
    MIO->LoadFromFile(Path);
  } catch (const Exception&) {
    ImPreview->Clear();
  }
  if (ImPreview->GetImageCount() > 0) {
    Previewed = Path;
    // An EXIF thumbnail delivered in place of the picture is upright already;
    // anything else read from the file is turned here, once.
    const TIOParamsVals* P = MIO->GetFrameParams(0);
    const bool ShowsExifThumbnail = P && P->FILETYPE == ieftJPEG && P->JPEG_GETEXIFTHUMBNAIL && P->EXIF_THUMBNAIL &&
                                    !P->EXIF_THUMBNAIL->IsEmpty();
    const Integer Orientation = ZiduzUvIO1->Params().EXIF_ORIENTATION;
    TIEBitmap* B = ImPreview->GetImageBitmap(0);
    if (!ShowsExifThumbnail && B && B->Width() > 0 && B->Height() > 0 && Orientation >= 2 && Orientation <= 8) {
      TIEBitmap Turned;
      Turned.Assign(B);
      IEApplyExifOrientation(&Turned, Orientation);
      ImPreview->SetImage(0, &Turned);
    }
  }
  SetStatus(FcStatus1, SetString("OK"));
}

void TfrmOpen::CB_previewClick(TObject*) {
  BPanel->SetVisible(CB_preview->Checked());
  HPanel->SetVisible(CB_preview->Checked());
  ImPreview->SetLeft((BPanel->Width() - ImPreview->Width() - 2) / 2);
  Application->ProcessMessages();
  if (!CB_preview->Checked()) {
    ShowPreview(u"");
    return;
  }
  if (FList->Visible()) {
    const std::vector<WideString> Sel = SelectedPaths();
    if (!Sel.empty()) ShowPreview(Sel.front());
  } else if (Thumb->GetSelectedImageCount() > 0) {
    ShowPreview(Thumb->GetImageFileName(Thumb->GetSelectedImageAt(0)));
  }
}

// ---- search and OK

void TfrmOpen::E1Change(TObject*) {
  // Only what the user types searches; the window's own texts do not.
  if (!E1->Focused() || SettingBoxText) return;
  const WideString Typed = UpperCase(E1->Text());
  TListItems* Items = FList->Items();
  for (Integer I = 0; I < Items->Count(); ++I) {
    TListItem* It = Items->Item(I);
    It->SetSelected(false);
    if (UpperCase(It->Caption()).compare(0, Typed.size(), Typed) != 0) continue;
    for (Integer J = I + 1; J < Items->Count(); ++J) Items->Item(J)->SetSelected(false);
    It->SetSelected(true);
    It->MakeVisible(false);
    if (Thumb->Visible()) SynchrListToThumb();
    break;
  }
}

WideString TfrmOpen::TypedPath() {
  const WideString Typed = Trim(E1->Text());
  if (Typed.find(u'/') == WideString::npos) return {};
  return Typed[0] == u'/' ? Typed : IncludeTrailingPathDelimiter(FList->Path()) + Typed;
}

WideString TfrmOpen::TypedFolder() {
  const WideString Typed = Trim(E1->Text());
  if (Typed.empty()) return {};
  const WideString Path =
      ExpandFileName(Typed[0] == u'/' ? Typed : IncludeTrailingPathDelimiter(FList->Path()) + Typed);
  return DirectoryExists(Path) ? Path : WideString();
}

void TfrmOpen::btnOKClick(TObject*) {
  if (!Visible()) return;
  // A folder typed into the file-name box, by its path or by its name in
  // this folder, is browsed, as in file dialogs: the window stays and shows
  // it, and the box is emptied for the next name.
  if (const WideString Folder = TypedFolder(); !Folder.empty()) {
    ShowFolder(Folder);
    SetBoxText(u"");
    return;
  }
  if (frmMain) frmMain->Ini.Str(u"LastDir") = FTree->SelectedFolder();
  // A path typed into the file-name box names the file to open, in this
  // folder or another; the selection is only what the search made of it.
  // It is read first: the list's selection writes its names into the box.
  const WideString Typed = TypedPath();
  if (Thumb->Visible()) SynchrThumbToList();
  const std::vector<WideString> Files = Typed.empty() ? SelectedPaths() : std::vector<WideString>{Typed};
  // The typed path is used up, opened or refused: the next showing must
  // not start with it, or a path typed then would be added to it.
  if (!Typed.empty()) SetBoxText(u"");
  Hide();
  if (ModalResult() == mrNone && FormState().Contains(fsModal)) SetModalResult(mrOk);
  if (frmMain)
    for (const WideString& F : Files) frmMain->FileOpen(F, true, true, false);
}

// ---- the file keys

Integer TfrmOpen::FileOperationFL(UINT Operation, const WideString& Destination) {
  const std::vector<WideString> Sources = SelectedPaths();
  if (Sources.empty()) return 1;
  const WideString From = PathList(Sources), To = PathList({Destination});
  SHFILEOPSTRUCTW Op;
  Op.hwnd = Handle();
  Op.wFunc = Operation;
  Op.pFrom = From.c_str();
  Op.pTo = To.c_str();
  Op.fFlags = FOF_ALLOWUNDO;
  const Integer R = SHFileOperationW(&Op);
  if (Op.fAnyOperationsAborted) return 2;
  if (R != 0) return 1;
  if ((Operation == FO_MOVE || Operation == FO_DELETE) && !Previewed.empty())
    for (const WideString& S : Sources)
      if (Lower(S) == Lower(Previewed)) ShowPreview(u"");
  return 0;
}

void TfrmOpen::RemoveVanishedThumbs() {
  // By full path: captions may lack extensions.
  const std::vector<WideString> Listed = ListPaths();
  for (Integer I = Thumb->GetImageCount() - 1; I >= 0; --I)
    if (std::find(Listed.begin(), Listed.end(), Thumb->GetImageFileName(I)) == Listed.end() ||
        !FileExists(Thumb->GetImageFileName(I)))
      Thumb->DeleteImage(I);
}

void TfrmOpen::FListKeyDown(TObject* Sender, Word& Key, TShiftState) {
  if (Key != VK_F5 && Key != VK_F6 && Key != VK_F8 && Key != VK_DELETE) return;
  const bool FromThumb = Sender == Thumb;
  if (FromThumb) SynchrThumbToList();
  const std::vector<WideString> Sources = SelectedPaths();
  const WideString N = IntToStr(static_cast<Integer>(Sources.size()));
  if (N == u"0" || !frmMain) return;
  TNsBrowseForFolder* Picker = frmMain->FBrowser;
  const WideString LastBr = frmMain->Ini.Str(u"LastDirBr");
  Picker->SetPath(!LastBr.empty() && DirectoryExists(LastBr) ? LastBr : FList->Path());
  Picker->Title = u"\"Default=" + SetString("SelectDir") + u":\"";
  WideString Ok, Err;
  Integer Result = 255;
  if (Key == VK_DELETE || Key == VK_F8) {
    Ok = SetStringF1("OK_D", N);
    Err = SetStringF1("Err_D", N);
    Result = FileOperationFL(FO_DELETE, Picker->Path());
    if (Result != 2) SetStatus(FcStatus4, u"");
  } else {
    const bool Copy = Key == VK_F5;
    Ok = SetStringF1(Copy ? "OK_C" : "OK_M", N);
    Err = SetStringF1(Copy ? "Err_C" : "Err_M", N);
    Picker->Title = u"\"Default=" + SetString(Copy ? "SelectStr1_Copy" : "SelectStr1_Move") + u" " + N + u" " +
                    SetString("SelectStr2") + u"\"";
    if (Picker->Execute()) {
      Result = FileOperationFL(Copy ? FO_COPY : FO_MOVE, Picker->Path());
      frmMain->Ini.Str(u"LastDirBr") = Picker->Path();
    }
    if (!Copy) SetStatus(FcStatus4, u"");
  }
  if (FromThumb && Result == 0 && Key != VK_F5) {
    // The thumbnails of the files that went, by name: while the operation
    // ran, the grid may have followed the list, which moves its selection
    // onto a neighbour whose file stays.
    for (Integer I = Thumb->GetImageCount() - 1; I >= 0; --I) {
      const WideString Name = Thumb->GetImageFileName(I);
      if (std::find(Sources.begin(), Sources.end(), Name) != Sources.end() && !FileExists(Name)) Thumb->DeleteImage(I);
    }
    Thumb->DeselectAll();
    ShowPreview(u"");
    SetStatus(FcStatus4, u"");
  }
  if (Result == 0) MessageBox(Handle(), Ok, u"Gimro-Tal", MB_OK | MB_ICONINFORMATION);
  else if (Result == 1) MessageBox(Handle(), Err, u"Gimro-Tal", MB_OK | MB_ICONERROR);
  if (FromThumb && (Result == 1 || Result == 2 || (Key == VK_F6 && Result != 255))) {
    RemoveVanishedThumbs();
    Thumb->DeselectAll();
    ShowPreview(u"");
    SetStatus(FcStatus4, u"");
  }
  Key = 0;
}

// ---- drops on the tree and the tree's delete

void TfrmOpen::FTreeDragOver(TObject*, TObject* Source, Integer, Integer, TDragState, bool& Accept) {
  Accept = dynamic_cast<TZiduzUvMView*>(Source) != nullptr;
}

void TfrmOpen::FTreeDragDrop(TObject*, TObject* Source, Integer X, Integer Y) {
  if (!dynamic_cast<TZiduzUvMView*>(Source)) return;
  TNsShellTreeNode* Node = FTree->GetShellNodeAt(X, Y);
  if (!Node) return;
  if (Thumb->Visible()) SynchrThumbToList();
  CopySelectedTo(FTree->GetNodePath(Node));
}

void TfrmOpen::CopySelectedTo(const WideString& Folder) {
  const WideString Target = IncludeTrailingPathDelimiter(Folder);
  std::vector<WideString> Sources;
  // A file dropped on its own folder is already there: copying it onto itself
  // would empty it.
  for (const WideString& P : SelectedPaths())
    if (FileExists(P) && Lower(ExtractFilePath(P)) != Lower(Target)) Sources.push_back(P);
  if (Sources.empty()) return;
  const WideString From = PathList(Sources), To = PathList({Target});
  SHFILEOPSTRUCTW Op;
  Op.hwnd = Handle();
  Op.wFunc = FO_COPY;
  Op.pFrom = From.c_str();
  Op.pTo = To.c_str();
  Op.fFlags = FOF_ALLOWUNDO;
  SHFileOperationW(&Op);
}

void TfrmOpen::FTreeContextMenuSelect(const WideString& Command, bool& Execute) {
  if (LowerCase(Command) != u"delete") return;
  Execute = false;
  // The folder the verb names, as a whole: the list may still show another.
  const WideString Folder = ExcludeTrailingPathDelimiter(FTree->SelectedFolder());
  if (Folder.empty() || !DirectoryExists(Folder)) return;
  const WideString From = PathList({Folder});
  SHFILEOPSTRUCTW Op;
  Op.hwnd = Handle();
  Op.wFunc = FO_DELETE;
  Op.pFrom = From.c_str();
  Op.fFlags = FOF_ALLOWUNDO;
  SHFileOperationW(&Op);
  Application->ProcessMessages();
  if (!DirectoryExists(Folder)) FTree->RefreshFolders();
  FList->FullRefresh();
  Application->ProcessMessages();
}

// ---- change notifications

void TfrmOpen::ShellChangeChange(TObject*, Integer Event, const WideString& Path) {
  if (Event == neDriveAdd || Event == neDriveRemove) {
    if (FList->Path().find(Path) != WideString::npos) {
      FTree->Invalidate();
      DrivesChanged = false;
    } else {
      DrivesChanged = true;
    }
  } else if (Event == neFileCreate && Thumb->Visible()) {
    FList->FullRefresh();
    CB_thumbClick(CB_thumb);
  } else if (Event == neFileDelete && Thumb->Visible()) {
    CB_thumbClick(CB_thumb);
  }
}
