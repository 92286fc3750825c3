// The slideshow and album dialog: browsing for pictures, the show list and
// its file, previews, and starting a show in the full-screen window.
#include "app/dialogs/frmslideshow.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/dialogs/frmfs.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "browse/shell/shelllink.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/ziduzuvmview.h"
#include "controls/frames/fcprgres.h"
#include "controls/frames/fcsplit.h"
#include "controls/frames/fcstatus.h"
#include "imaging/core/geometry/ierotate.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ietransitions.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/classes.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/base/threads.h"
#include "platform/devices/sounds.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/itemviews/listview.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/winuser.h"

// Runs one dialog in two modes: Tag 2 prepares an album, other values a slideshow. Files picked in
// the folder tree and LV1 are appended to LV2, which is itself the show list: an item's caption is
// the path and its first subitem the rotation. CurrentFile and CurrentEntry remember the last
// selected rows for the status texts and previews, with -1 for none. FormShow sets up the mode, so
// Tag has to be set before showing, and FormHide stores the settings. Start either calls
// WriteAlbum or hands the form to the full-screen window, with ShowPosition as the starting entry.
WideString GtClampedEditText(const WideString& Text, Integer Min, Integer Max) {
  // Text that is no number leaves Min in place. With the delay's range of 1 to 3600, "0" gives
  // "1", "9999" gives "3600" and an empty box gives "1".
  Integer V = Min;
  try {
    V = std::clamp(StrToInt(Text), Min, Max);
  } catch (const Exception&) {
  }
  return IntToStr(V);
}

namespace {

// Both the starting size and the smallest size of the form; the fixed coordinates in BuildControls
// are laid out for it.
constexpr Integer DesignWidth = 830, DesignHeight = 590;

// Creates a control owned by the form, which frees it, but shown inside Parent, which may be a
// panel. Bounds are relative to Parent.
template <class T>
T* Make(TfrmSlideShow* Form, TWinControl* Parent, const char16_t* Name, Integer L, Integer T0, Integer W, Integer H) {
  auto* C = new T(Form);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(L, T0, W, H);
  return C;
}

// Turns a preview by an entry's rotation (counter-clockwise degrees).
void Rotate(TIEBitmap* B, Integer Degrees) {
  // EXIF orientation 8 is corrected by a quarter turn counter-clockwise, 3 by a half turn and 6 by
  // a quarter turn clockwise, which is 270 counter-clockwise. Other angles leave the bitmap as it
  // is.
  if (Degrees == 90) IEApplyExifOrientation(B, 8);
  else if (Degrees == 180) IEApplyExifOrientation(B, 3);
  else if (Degrees == 270) IEApplyExifOrientation(B, 6);
}

// The picture of a rotation button: an arrow pointing up, turned
// counter-clockwise by the button's angle, on a magenta background that the
// button leaves out.
void SetRotationGlyph(TSpeedButton* Button, Integer Degrees) {
  // The arrow up: a head widening by a pixel on each side per row, a stem.
  auto Up = [](Integer X, Integer Y) {
    // Row 1 allows |2X - 15| <= 1, so columns 7 and 8 form the tip; row 7 allows 13, so columns 1
    // to 14. The stem is columns 5 to 10 in rows 8 to 14.
    return (Y >= 1 && Y <= 7 && std::abs(2 * X - 15) <= 2 * Y - 1) || (Y >= 8 && Y <= 14 && X >= 5 && X <= 10);
  };
  TBitmap B;
  B.SetPixelFormat(pf24bit);
  B.SetSize(16, 16);
  for (Integer Y = 0; Y < 16; ++Y)
    for (Integer X = 0; X < 16; ++X) {
      // Where the pixel was before the turn: each quarter counter-clockwise
      // takes (x, y) to (y, 15 - x).
      Integer SX = X, SY = Y;
      // Runs the turn backwards once per quarter. At 90 degrees, target (1, 7) reads source (8,
      // 1), which is the tip, so the arrow points left.
      for (Integer Q = 0; Q < Degrees / 90; ++Q) {
        const Integer T = SX;
        SX = 15 - SY;
        SY = T;
      }
      B.Canvas()->SetPixels(X, Y, Up(SX, SY) ? clNavy : clFuchsia);
    }
  Button->SetGlyph(&B);
}

}  // namespace

TfrmSlideShow::TfrmSlideShow(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmSlideShow");
  SetBorderStyle(bsSizeable);
  SetKeyPreview(true);
  SetBounds(0, 0, DesignWidth, DesignHeight);
  MinWidth = DesignWidth;
  MinHeight = DesignHeight;
  BuildControls();
  OnShow = [this](TObject* S) { FormShow(S); };
  OnHide = [this](TObject* S) { FormHide(S); };
  OnKeyPress = [this](TObject* S, WideChar& K) { FormKeyPress(S, K); };
  // F1 asks for the help of the mode shown.
  OnKeyDown = [this](TObject*, Word& Key, TShiftState) {
    if (Key != VK_F1) return;
    Key = 0;
    if (HelpContextValue != 0) Application->HelpContext(HelpContextValue);  // 0: no page of its own
  };
  OnActivate = [](TObject*) { Application->ProcessMessages(); };
  OnClose = [](TObject*, TCloseAction&) {
    if (frmMain) frmMain->PlayClick(u"escclick.wav");
  };
  CurrentEntry = -1;
  CB1->SetItemIndex(0);
}

TfrmSlideShow::~TfrmSlideShow() {
  // The lists are destroyed after this body has run. A selection event raised by their teardown
  // would otherwise reach handlers of a form that is already partly gone.
  LV1->OnSelectItem = nullptr;
  LV2->OnSelectItem = nullptr;
}

void TfrmSlideShow::BuildControls() {
  LeftPanel = Make<TPanel>(this, this, u"LeftPanel", 0, 0, 400, 300);
  LeftPanel->SetBevelOuter(bvNone);
  auto* TreeArea = Make<TPanel>(this, LeftPanel, u"TreeArea", 0, 20, 400, 280);
  TreeArea->SetBevelOuter(bvNone);
  FcSplitter1 = new TFcSplitter(this);
  FcSplitter1->SetName(u"FcSplitter1");
  FcSplitter1->SetParent(TreeArea);
  FcSplitter1->SetAlign(alClient);
  FcSplitter1->SetPosition(180);
  L1 = Make<TLabel>(this, this, u"L1", 4, 2, 170, 16);
  L2 = Make<TLabel>(this, this, u"L2", 190, 2, 200, 16);
  // The file list's label stays over the file list as the splitter moves.
  FcSplitter1->OnChange = [this](TObject* S) { FcSplitter1Change(S); };
  // The tree and the file list share this link, so choosing a folder in the tree also moves the
  // list to it.
  FLink = new TNsShellLink(this);
  FTree = Make<TNsShellTree>(this, FcSplitter1->Pane1(), u"FTree", 0, 0, 180, 280);
  FTree->SetAlign(alClient);
  FTree->SetFileSystemOnly(true);
  FTree->SetShellLink(FLink);
  LV1 = Make<TNsShellList>(this, FcSplitter1->Pane2(), u"LV1", 0, 0, 210, 280);
  LV1->SetAlign(alClient);
  LV1->SetShowFolders(false);
  LV1->SetMultiSelect(true);
  LV1->SetShellLink(FLink);
  E1 = Make<TEdit>(this, this, u"E1", 4, 304, 250, 22);
  CB1 = Make<TComboBox>(this, this, u"CB1", 260, 304, 140, 22);
  CB1->SetStyle(csDropDownList);
  // The entries keep the order of OpenFilterMasks, because CB1Change uses the chosen position
  // directly as an index into it.
  for (const WideString& M : OpenFilterMasks) CB1->Items()->Add(M);
  ChB1 = Make<TCheckBox>(this, this, u"ChB1", 4, 330, 200, 20);
  ImPreView1 = Make<TZiduzUvMView>(this, this, u"ImPreView1", 4, 352, 200, 150);
  FcP2 = Make<TFcStatusPane>(this, this, u"FcP2", 4, 506, 200, 20);
  // Lies exactly over the status pane FcP2; ShowPreview hides one while it shows the other. FcB11
  // and FcP22 share a place in the same way.
  FcB1 = Make<TFcProgressBar>(this, this, u"FcB1", 4, 506, 200, 20);
  FcB1->SetVisible(false);

  btnAdd = Make<TButton>(this, this, u"btnAdd", 410, 40, 90, 25);
  btnAddAll = Make<TButton>(this, this, u"btnAddAll", 410, 70, 90, 25);
  btnRemove = Make<TButton>(this, this, u"btnRemove", 410, 110, 90, 25);
  btnRemoveAll = Make<TButton>(this, this, u"btnRemoveAll", 410, 140, 90, 25);
  btnOpenS = Make<TButton>(this, this, u"btnOpenS", 410, 180, 90, 25);
  btnSaveS = Make<TButton>(this, this, u"btnSaveS", 410, 210, 90, 25);
  R1 = Make<TSpeedButton>(this, this, u"R1", 410, 250, 22, 22);
  R2 = Make<TSpeedButton>(this, this, u"R2", 433, 250, 22, 22);
  R3 = Make<TSpeedButton>(this, this, u"R3", 456, 250, 22, 22);
  R4 = Make<TSpeedButton>(this, this, u"R4", 479, 250, 22, 22);
  const Integer Tags[] = {0, 90, 180, 270};
  const char16_t* Glyphs[] = {u"0", u"90", u"180", u"270"};
  Integer I = 0;
  // One group, so a single button is down at a time. The Tag holds the angle that R1Click writes
  // to the selected entries. The buttons start disabled because no entry is selected yet.
  for (TSpeedButton* R : {R1, R2, R3, R4}) {
    R->SetGroupIndex(1);
    R->SetTag(Tags[I]);
    SetRotationGlyph(R, Tags[I]);
    R->SetCaption(Glyphs[I++]);
    R->SetEnabled(false);
    R->OnClick = [this](TObject* S) { R1Click(S); };
  }

  L3 = Make<TLabel>(this, this, u"L3", 510, 2, 300, 16);
  LV2 = Make<TListView>(this, this, u"LV2", 510, 20, 300, 280);
  LV2->SetViewStyle(vsReport);
  LV2->SetShowColumnHeaders(false);
  LV2->SetMultiSelect(true);
  LV2->SetRowSelect(true);
  LV2->Columns()->Add()->SetWidth(296);
  ChB2 = Make<TCheckBox>(this, this, u"ChB2", 510, 330, 200, 20);
  ImPreview2 = Make<TZiduzUvMView>(this, this, u"ImPreview2", 510, 352, 200, 150);
  FcP22 = Make<TFcStatusPane>(this, this, u"FcP22", 510, 506, 200, 20);
  FcB11 = Make<TFcProgressBar>(this, this, u"FcB11", 510, 506, 200, 20);
  FcB11->SetVisible(false);
  for (TZiduzUvMView* V : {ImPreView1, ImPreview2}) {
    V->SetDisplayMode(mdSingle);
    V->SetThumbWidth(V->Width());
    V->SetThumbHeight(V->Height());
    // ShowPreview has already turned the picture by its orientation when the grid gets it;
    // adjusting here as well could turn it twice.
    V->SetEnableAdjustOrientation(false);
    V->SetEnableLoadEXIFThumbnails(true);
  }

  Gr1 = Make<TPanel>(this, this, u"Gr1", 210, 330, 290, 120);
  RB1 = Make<TRadioButton>(this, Gr1, u"RB1", 8, 6, 130, 20);
  RB2 = Make<TRadioButton>(this, Gr1, u"RB2", 8, 28, 130, 20);
  RB3 = Make<TRadioButton>(this, Gr1, u"RB3", 8, 50, 130, 20);
  Loop = Make<TCheckBox>(this, Gr1, u"Loop", 150, 6, 130, 20);
  L4 = Make<TLabel>(this, Gr1, u"L4", 150, 32, 130, 16);
  Delay = Make<TEdit>(this, Gr1, u"Delay", 150, 50, 60, 22);
  // The name has to be the edit's name plus "UD": EditCheck finds the up-down for a box by that
  // rule.
  DelayUD = Make<TUpDown>(this, Gr1, u"DelayUD", 210, 50, 16, 22);
  DelayUD->SetMin(1);
  DelayUD->SetMax(3600);
  // The edit takes digits only: no thousands separator in what it shows.
  DelayUD->SetThousands(false);
  DelayUD->SetPosition(5);
  DelayUD->SetAssociate(Delay);
  Delay->OnExit = [this](TObject* S) { EditCheck(S); };
  Delay->OnKeyPress = [this](TObject* S, WideChar& K) { EditKeyPress(S, K); };
  // Takes the same rectangle as Gr1, so just one of the two panels may be visible.
  Gr2 = Make<TPanel>(this, this, u"Gr2", 210, 330, 290, 120);
  Gr2->SetVisible(false);
  LAlb = Make<TLabel>(this, Gr2, u"LAlb", 8, 6, 270, 16);
  EAlbName = Make<TEdit>(this, Gr2, u"EAlbName", 8, 24, 270, 22);
  LDir = Make<TLabel>(this, Gr2, u"LDir", 8, 52, 270, 16);
  EAlbDir = Make<TEdit>(this, Gr2, u"EAlbDir", 8, 70, 240, 22);
  btnDir = Make<TButton>(this, Gr2, u"btnDir", 252, 70, 26, 22);
  btnDir->SetCaption(u"...");

  btnAdv = Make<TButton>(this, this, u"btnAdv", 210, 470, 140, 25);
  btnStart = Make<TButton>(this, this, u"btnStart", 720, 470, 90, 25);
  btnCancel = Make<TButton>(this, this, u"btnCancel", 720, 500, 90, 25);

  // Binds a button to a member function, so that the table below needs no lambda for each button.
  auto On = [this](TButton* B, void (TfrmSlideShow::*H)(TObject*)) {
    B->OnClick = [this, H](TObject* S) { (this->*H)(S); };
  };
  On(btnAdd, &TfrmSlideShow::btnAddClick);
  On(btnAddAll, &TfrmSlideShow::btnAddAllClick);
  On(btnRemove, &TfrmSlideShow::btnRemoveClick);
  On(btnRemoveAll, &TfrmSlideShow::btnRemoveAllClick);
  On(btnOpenS, &TfrmSlideShow::btnOpenSClick);
  On(btnSaveS, &TfrmSlideShow::btnSaveSClick);
  On(btnStart, &TfrmSlideShow::btnStartClick);
  On(btnCancel, &TfrmSlideShow::btnCancelClick);
  On(btnAdv, &TfrmSlideShow::btnAdvClick);
  On(btnDir, &TfrmSlideShow::btnDirClick);
  LV1->OnDblClick = [this](TObject* S) { btnAddClick(S); };
  LV1->OnSelectItem = [this](TObject* S, TListItem* It, bool Sel) { LV1SelectItem(S, It, Sel); };
  LV2->OnSelectItem = [this](TObject* S, TListItem* It, bool Sel) { LV2SelectItem(S, It, Sel); };
  // The list's contents change with the folder or the filter, so the buttons that depend on them
  // are checked again after it has been filled.
  LV1->OnPopulated = [this](TObject*) { CheckList(); };
  // The remembered row belonged to the previous folder; keeping it would let ChB1Click preview an
  // unrelated file.
  FTree->OnChange = [this](TObject*, TTreeNode*) { CurrentFile = -1; };
  CB1->OnChange = [this](TObject* S) { CB1Change(S); };
  E1->OnChange = [this](TObject* S) { E1Change(S); };
  ChB1->OnClick = [this](TObject* S) { ChB1Click(S); };
  ChB2->OnClick = [this](TObject* S) { ChB2Click(S); };
  // Esc in the edits and the tree is the form's: the control never sees it;
  // while a name is edited in the tree or a list it ends the editing only.
  auto SwallowEscape = [this](TObject*, WideChar& K) {
    if (K == 27 && !EditingName()) K = 0;
  };
  E1->OnKeyPress = SwallowEscape;
  EAlbName->OnKeyPress = SwallowEscape;
  FTree->OnKeyPress = SwallowEscape;
}

// ---- the show list

Integer TfrmSlideShow::EntryCount() { return LV2->Items()->Count(); }
WideString TfrmSlideShow::EntryPath(Integer Index) { return LV2->Items()->Item(Index)->Caption(); }

// A missing or unreadable subitem counts as not rotated, so callers always get a number. Index
// must be a valid row.
Integer TfrmSlideShow::EntryRotation(Integer Index) {
  TStrings* S = LV2->Items()->Item(Index)->SubItems();
  try {
    return S->Count() > 0 ? StrToInt(S->Strings(0)) : 0;
  } catch (const Exception&) {
    return 0;
  }
}

void TfrmSlideShow::AddEntry(const WideString& Path) {
  TListItem* It = LV2->Items()->Add();
  It->SetCaption(Path);
  // LV2 has a single column, so this rotation is stored with the item but not displayed.
  // SetEntryRotation and EntryRotation use the same slot 0.
  It->SubItems()->Add(u"0");
}

void TfrmSlideShow::AddEntries(const std::vector<WideString>& Paths) {
  LV2->Items()->BeginUpdate();
  for (const WideString& P : Paths) AddEntry(P);
  LV2->Items()->EndUpdate();
}

void TfrmSlideShow::SetEntryRotation(Integer Index, Integer Degrees) {
  TStrings* S = LV2->Items()->Item(Index)->SubItems();
  if (S->Count() == 0) S->Add(IntToStr(Degrees));
  else S->SetStrings(0, IntToStr(Degrees));
}

void TfrmSlideShow::SelectEntry(Integer Index, bool Selected) { LV2->Items()->Item(Index)->SetSelected(Selected); }

// ---- showing and hiding

void TfrmSlideShow::SetFilterEntries() {
  // Entries 0 and 31 carry translated texts, so the list needs at least 32 entries. They are
  // rewritten only when the language has changed since the last time, and the selection is put
  // back because replacing an item can lose it.
  if (CB1->Items()->Strings(0) != SetString("AllGraphics")) {
    const Integer Index = CB1->ItemIndex();
    CB1->Items()->SetStrings(0, SetString("AllGraphics"));
    CB1->Items()->SetStrings(31, SetString("AllFiles"));
    CB1->SetItemIndex(Index);
  }
  // Called directly so that the filter reaches the file list even when no text was replaced.
  CB1Change(CB1);
}

void TfrmSlideShow::FormShow(TObject*) {
  // A cancel left over from an earlier album must not stop the next one.
  CancelRequest = false;
  // Each preview's one cell and the gap after it lie inside its client area,
  // so a picture shows whole and no scroll bar appears.
  for (TZiduzUvMView* V : {ImPreView1, ImPreview2}) {
    V->HandleNeeded();
    V->SetThumbWidth(std::max<Integer>(1, V->ClientWidth() - V->HorizBorder()));
    V->SetThumbHeight(std::max<Integer>(1, V->ClientHeight() - V->VertBorder()));
  }
  const bool Show = Tag() != 2;
  HelpContextValue = Show ? 10 : 2;
  SetCaption(SetString(Show ? "frmSlideShowCaption" : "frmIndexCaption"));
  L3->SetCaption(SetString(Show ? "SHFiles" : "INDXFiles"));
  if (Show) {
    RB1->SetCaption(SetString("Forward"));
    RB2->SetCaption(SetString("Backward"));
    RB3->SetCaption(SetString("Random"));
    Loop->SetCaption(SetString("Loop"));
    L4->SetCaption(SetString("DelaySH"));
  } else {
    LAlb->SetCaption(SetString("AlbName"));
    LDir->SetCaption(SetString("AlbDir"));
  }
  btnAdv->SetCaption(SetString(Show ? "FSProp" : "HTMLProp"));
  // The options page that btnAdvClick passes to ShowOptions: 6 for a show, 2 for an album.
  btnAdv->SetTag(Show ? 6 : 2);
  for (TSpeedButton* R : {R1, R2, R3, R4}) R->SetVisible(!Show);
  static_cast<TControl*>(R1)->SetHint(SetString("R1"));
  static_cast<TControl*>(R2)->SetHint(SetString("R2"));
  static_cast<TControl*>(R3)->SetHint(SetString("R3"));
  static_cast<TControl*>(R4)->SetHint(SetString("R4"));
  const std::pair<TButton*, const char*> Captions[] = {
      {btnStart, "btnStart"},   {btnCancel, "btnCancel"}, {btnAdd, "Add"},         {btnAddAll, "AddAll"},
      {btnOpenS, "OpenShow"},   {btnSaveS, "SaveShow"},   {btnRemove, "Remove"},   {btnRemoveAll, "RemoveAll"}};
  for (const auto& [B, Key] : Captions) B->SetCaption(SetString(Key));
  ChB1->SetCaption(SetString("cb_preview"));
  ChB2->SetCaption(SetString("cb_preview"));
  L1->SetCaption(SetString("Drive&Dir"));
  L2->SetCaption(SetString("Files"));
  SetFilterEntries();
  const WideString Last = frmMain ? frmMain->Ini.Str(u"LastDirShow") : WideString();
  // The last folder may have been deleted or its drive removed; the program's own folder is used
  // then.
  const WideString Folder = !Last.empty() && DirectoryExists(Last) ? Last : ExtractFilePath(Application->ExeName());
  // Both paths get a trailing delimiter first, so the same folder written with and without one
  // compares equal and the tree is not moved needlessly.
  if (IncludeTrailingPathDelimiter(LV1->Path()) != IncludeTrailingPathDelimiter(Folder))
    FTree->SetSelectedFolder(ExcludeTrailingPathDelimiter(Folder));
  CheckList();
}

void TfrmSlideShow::FormHide(TObject*) {
  if (!frmMain) return;
  TSettings& Ini = frmMain->Ini;
  if (Tag() != 2) {
    // Stored as 1 forward, 2 backward, 3 random; forward is also the result when no button is
    // checked.
    Ini.Int(u"SlideShowDirection") = RB2->Checked() ? 2 : RB3->Checked() ? 3 : 1;
    Ini.Int(u"SlideShowDelay") = DelayUD->Position();
    Ini.Bool(u"SlideShowLoop") = Loop->Checked();
  } else {
    Ini.Str(u"AlbumDir") = EAlbDir->Text();
  }
  Ini.Str(u"LastDirShow") = LV1->Path();
  // The bounds of a maximized window are not kept, so the last normal size and position stay in
  // the settings.
  if (WindowState() != wsMaximized) {
    Ini.Int(u"SlideShowWidth") = Width();
    Ini.Int(u"SlideShowHeight") = Height();
    Ini.Int(u"SlideShowLeft") = Left();
    Ini.Int(u"SlideShowTop") = Top();
  }
}

bool TfrmSlideShow::EditingName() const { return FTree->IsEditing() || LV1->IsEditing() || LV2->IsEditing(); }

void TfrmSlideShow::FcSplitter1Change(TObject*) {
  // L2 sits on the form and the splitter two panels deeper. Adding up the lefts works because both
  // panels start at x = 0; moving either one would need its offset here too.
  L2->SetLeft(FcSplitter1->Left() + FcSplitter1->Position() + FcSplitter1->SplitterWidth());
}

void TfrmSlideShow::FormKeyPress(TObject*, WideChar& Key) {
  if (Key == 27 && !EditingName()) {
    btnCancel->Click();
    Key = 0;
  }
}

void TfrmSlideShow::btnCancelClick(TObject*) {
  // In album mode a visible progress bar means work is under way: the first press only raises
  // CancelRequest and the dialog stays open. Otherwise the button closes it.
  if (FcB11->Visible() && Tag() == 2) CancelRequest = true;
  else Close();
}

void TfrmSlideShow::CB1Change(TObject*) {
  const Integer I = CB1->ItemIndex();
  if (I >= 0 && I < static_cast<Integer>(OpenFilterMasks.size())) LV1->SetFilter(OpenFilterMasks[static_cast<size_t>(I)]);
}

// ---- selection, status and previews

void TfrmSlideShow::LV1SelectItem(TObject*, TListItem* Item, bool Selected) {
  // The event also comes for rows losing their selection; those leave CurrentFile and the preview
  // alone.
  if (!Item || !Selected) return;
  CurrentFile = Item->Index();
  // While the box has the focus, the selection comes from the name being typed in E1Change, and
  // writing the full name here would overwrite that typing.
  if (!E1->Focused()) E1->SetText(Item->Caption());
  Application->ProcessMessages();
  FcP2->SetCaption(SetString("FileOf") + u": " + IntToStr(CurrentFile + 1) + u"/" + IntToStr(LV1->Items()->Count()));
  if (ChB1->Checked()) ShowPreview(ImPreView1, LV1->GetItemPathByIndex(CurrentFile), 0);
}

void TfrmSlideShow::ShowEntryStatus() {
  FcP22->SetCaption(SetString("FileOf") + u": " + IntToStr(CurrentEntry + 1) + u"/" + IntToStr(EntryCount()));
}

void TfrmSlideShow::LV2SelectItem(TObject*, TListItem* Item, bool Selected) {
  // Everything is disabled first, so a deselected or missing item leaves no rotation button
  // usable; the code below enables what fits the selected entry.
  for (TSpeedButton* R : {R1, R2, R3, R4}) R->SetEnabled(false);
  btnRemove->SetEnabled(LV2->SelCount() > 0);
  if (!Item) return;
  if (!Selected) {
    for (TSpeedButton* R : {R1, R2, R3, R4}) R->SetDown(false);
    ImPreview2->Clear();
    FcP22->SetCaption(u"");
    return;
  }
  CurrentEntry = Item->Index();
  ShowEntryStatus();
  const Integer Rotation = EntryRotation(CurrentEntry);
  // An angle other than 90, 180 or 270 is shown as unrotated.
  TSpeedButton* Down = Rotation == 90 ? R2 : Rotation == 180 ? R3 : Rotation == 270 ? R4 : R1;
  Down->SetDown(true);
  R1->SetEnabled(true);
  Down->SetEnabled(true);
  // An unrotated entry may take any angle, a rotated one only its own or 0. Going from 90 to 180
  // therefore passes through R1. R1Click keeps to the same rule.
  if (Down == R1)
    for (TSpeedButton* R : {R2, R3, R4}) R->SetEnabled(true);
  if (ChB2->Checked()) ShowPreview(ImPreview2, EntryPath(CurrentEntry), Rotation);
}

void TfrmSlideShow::ChB1Click(TObject*) {
  if (!ChB1->Checked()) ImPreView1->Clear();
  else if (CurrentFile >= 0 && CurrentFile < LV1->Items()->Count())
    ShowPreview(ImPreView1, LV1->GetItemPathByIndex(CurrentFile), 0);
}

void TfrmSlideShow::ChB2Click(TObject*) {
  if (!ChB2->Checked()) ImPreview2->Clear();
  else if (CurrentEntry >= 0 && CurrentEntry < EntryCount())
    ShowPreview(ImPreview2, EntryPath(CurrentEntry), EntryRotation(CurrentEntry));
}

void TfrmSlideShow::ShowPreview(TZiduzUvMView* View, const WideString& Path, Integer Rotation) {
  // Clearing comes before the checks, so a file that no longer exists leaves an empty preview and
  // not the previous picture.
  View->Clear();
  if (Path.empty() || !FileExists(Path)) return;
  TFcStatusPane* Pane = View == ImPreView1 ? FcP2 : FcP22;
  TFcProgressBar* Bar = View == ImPreView1 ? FcB1 : FcB11;
  Pane->SetVisible(false);
  Bar->SetVisible(true);
  Bar->SetPercent(0);
  // The picture is read here and turned once by its orientation, then by the
  // entry's rotation; the grid only shows it.
  std::unique_ptr<TZiduzUvView> Work(new TZiduzUvView(nullptr));
  Work->GetIO()->OnProgress = [Bar](TObject*, Integer P) { Bar->SetPercent(P); };
  // A picture that cannot be read adds nothing to the grid, and the code after this block still
  // swaps the progress bar back for the status pane.
  if (GtLoadTurned(Work.get(), Path)) {
    Rotate(Work->GetIEBitmap(), Rotation);
    const Integer Index = View->AppendImage();
    View->SetImage(Index, Work->GetIEBitmap());
    View->SetImageFileName(Index, Path);
  }
  Bar->SetPercent(100);
  Bar->SetVisible(false);
  Pane->SetVisible(true);
}

// ---- adding and removing

void TfrmSlideShow::CheckList() {
  const bool Entries = EntryCount() > 0, Files = LV1->Items()->Count() > 0;
  btnRemoveAll->SetEnabled(Entries);
  btnSaveS->SetEnabled(Entries);
  btnAdd->SetEnabled(Files);
  btnAddAll->SetEnabled(Files);
  if (!Files) {
    FcP2->SetCaption(u"");
    E1->SetText(u"");
  }
  // Must stay ahead of the callers' own status text: with no current entry this blanks the pane,
  // and the remove handlers then write "0/n" into it.
  if (CurrentEntry == -1) FcP22->SetCaption(u"");
  else if (CurrentEntry < EntryCount()) ShowEntryStatus();
}

void TfrmSlideShow::btnAddClick(TObject*) {
  LV2->Items()->BeginUpdate();
  // Selected files are appended in list order. Paths already in the show are not looked for, so a
  // file can be added more than once.
  for (Integer I = 0; I < LV1->Items()->Count(); ++I)
    if (LV1->Items()->Item(I)->Selected()) AddEntry(LV1->GetItemPathByIndex(I));
  LV2->Items()->EndUpdate();
  CheckList();
}

void TfrmSlideShow::btnAddAllClick(TObject*) {
  LV2->Items()->BeginUpdate();
  for (Integer I = 0; I < LV1->Items()->Count(); ++I) AddEntry(LV1->GetItemPathByIndex(I));
  LV2->Items()->EndUpdate();
  CheckList();
}

void TfrmSlideShow::btnRemoveClick(TObject*) {
  TListItems* Items = LV2->Items();
  Items->BeginUpdate();
  for (Integer I = 0; I < Items->Count();) {
    if (Items->Item(I)->Selected()) Items->Delete(I);
    else ++I;
  }
  Items->EndUpdate();
  // Deleting shifts the rows, so the old index could point at another entry or past the end.
  CurrentEntry = -1;
  ImPreview2->Clear();
  CheckList();
  FcP22->SetCaption(SetString("FileOf") + u": 0/" + IntToStr(EntryCount()));
}

void TfrmSlideShow::btnRemoveAllClick(TObject*) {
  LV2->Items()->Clear();
  CurrentEntry = -1;
  ImPreview2->Clear();
  CheckList();
  FcP22->SetCaption(SetString("FileOf") + u": 0/0");
}

// ---- rotation, search and the delay

void TfrmSlideShow::R1Click(TObject* Sender) {
  auto* B = dynamic_cast<TSpeedButton*>(Sender);
  if (!B) return;
  B->SetDown(true);
  if (B == R1) {
    for (TSpeedButton* R : {R2, R3, R4}) R->SetEnabled(true);
  } else {
    for (TSpeedButton* R : {R1, R2, R3, R4}) R->SetEnabled(R == R1 || R == B);
  }
  const Integer Degrees = static_cast<Integer>(B->Tag());
  for (Integer I = 0; I < EntryCount(); ++I) {
    TListItem* It = LV2->Items()->Item(I);
    // Entries that already have this angle are skipped, which saves reading their pictures again.
    // With several rows selected, the preview ends on the last one changed.
    if (!It->Selected() || EntryRotation(I) == Degrees) continue;
    SetEntryRotation(I, Degrees);
    ShowPreview(ImPreview2, It->Caption(), Degrees);
  }
}

void TfrmSlideShow::E1Change(TObject*) {
  // Text set by LV1SelectItem or CheckList arrives here too; only typing by the user may search.
  if (!E1->Focused()) return;
  const WideString Typed = UpperCase(E1->Text());
  TListItems* Items = LV1->Items();
  for (Integer I = 0; I < Items->Count(); ++I) {
    TListItem* It = Items->Item(I);
    // A prefix test without regard to case: "im" finds "IMG_1.jpg". Rows before the first match
    // are deselected on the way and later ones below, so one row stays selected, or none when
    // nothing matches.
    if (UpperCase(It->Caption()).compare(0, Typed.size(), Typed) != 0) {
      It->SetSelected(false);
      continue;
    }
    It->SetSelected(true);
    for (Integer J = I + 1; J < Items->Count(); ++J) Items->Item(J)->SetSelected(false);
    It->MakeVisible(false);
    break;
  }
}

void TfrmSlideShow::EditCheck(TObject* Sender) {
  auto* E = dynamic_cast<TEdit*>(Sender);
  if (!E) return;
  auto* UD = dynamic_cast<TUpDown*>(FindComponent(E->Name() + u"UD"));
  if (!UD) return;
  // The text is made a valid number in range first; that is what lets the StrToInt on the next
  // line succeed.
  E->SetText(GtClampedEditText(E->Text(), UD->Min(), UD->Max()));
  UD->SetPosition(StrToInt(E->Text()));
}

void TfrmSlideShow::EditKeyPress(TObject*, WideChar& Key) {
  // Lets through digits, Backspace (8) and Tab (9). Pasted text does not pass here as digits, so
  // EditCheck still corrects the value on leaving the box.
  if (!((Key >= u'0' && Key <= u'9') || Key == 8 || Key == 9)) Key = 0;
}

// ---- the list file

void TfrmSlideShow::btnSaveSClick(TObject*) {
  if (EntryCount() == 0) return;
  TSaveDialog D(this);
  D.SetInitialDir(LV1->Path());
  D.SetOptions(TOpenOptions{ofOverwritePrompt, ofPathMustExist, ofHideReadOnly, ofEnableSizing});
  D.SetFilter(SetString("TextFiles") + u"|*.txt");
  D.SetFilterIndex(0);
  D.SetDefaultExt(u"txt");
  D.SetFileName(u"show1");
  if (!D.Execute()) return;
  // Only the paths go into the file. Entries read back by btnOpenSClick start unrotated, since
  // AddEntry stores 0.
  std::vector<WideString> Paths;
  for (Integer I = 0; I < EntryCount(); ++I) Paths.push_back(EntryPath(I));
  // A list that could not be written must not look saved.
  if (!GtWriteShowList(D.FileName(), Paths))
    ShowMessageF1("ErrorWritingFile", D.FileName(), MB_OK | MB_ICONERROR);
}

void TfrmSlideShow::btnOpenSClick(TObject*) {
  TOpenDialog D(this);
  D.SetInitialDir(LV1->Path());
  D.SetOptions(TOpenOptions{ofFileMustExist, ofHideReadOnly, ofEnableSizing});
  D.SetFilter(SetString("TextFiles") + u"|*.txt");
  D.SetDefaultExt(u"txt");
  D.SetFileName(u"");
  if (!D.Execute()) return;
  // The old list is dropped before the file is read, so a failed read leaves an empty list, and
  // CheckList then disables the buttons that need entries.
  LV2->Items()->Clear();
  CurrentEntry = -1;
  try {
    AddEntries(GtReadShowList(D.FileName()));
  } catch (const Exception&) {
    ShowMessageF1("ErrorReadingFile", D.FileName(), MB_OK | MB_ICONERROR);
  }
  CheckList();
}

// ---- the album's folder, options and Start

void TfrmSlideShow::btnDirClick(TObject*) {
  TGtBrowseInfo Info;
  Info.hwndOwner = Handle();
  Info.lpszTitle = SetString("SelectDir") + u":";
  Info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  // The picker starts at the folder in the box.
  const WideString Current = EAlbDir->Text();
  // Current is captured by reference; it outlives the callback because GtBrowseForFolder is called
  // within this function. A folder that does not exist is not preselected.
  Info.lpfn = [&Current](HWND Wnd, UINT Msg, LPARAM, LPARAM) {
    if (Msg == BFFM_INITIALIZED && DirectoryExists(Current))
      SendMessage(Wnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(&Current));
    return 0;
  };
  const WideString Chosen = GtBrowseForFolder(Info);
  // An empty result means no folder was chosen, and the box keeps its text.
  if (!Chosen.empty()) EAlbDir->SetText(Chosen);
}

void TfrmSlideShow::btnAdvClick(TObject*) {
  if (frmMain && frmMain->ShowOptions) frmMain->ShowOptions(static_cast<Integer>(btnAdv->Tag()));
}

void TfrmSlideShow::btnStartClick(TObject*) {
  if (Tag() == 2) {
    if (WriteAlbum) WriteAlbum();
    return;
  }
  const Integer Count = EntryCount();
  if (Count == 0 || !frmMain) return;
  TfrmFS* FS = frmMain->FullScreen();
  FS->SlideShow = this;
  // The delay is in seconds and the timer in milliseconds: 5 becomes 5000.
  FS->Timer1->SetInterval(static_cast<Cardinal>(DelayUD->Position()) * 1000);
  // Tag 1 marks the show as running. It goes back to 0 when no picture loads, and it is tested
  // again before the timer is enabled.
  FS->Timer1->SetTag(1);
  if (RB3->Checked()) {
    IESetRandSeed(GetTickCount());
    ShowPosition = IERandom(Count);
  } else {
    // Backward starts at the last entry: index 9 of 10.
    ShowPosition = RB2->Checked() ? Count - 1 : 0;
  }
  // The first entry that can be shown, one pass at most: a show whose first
  // picture cannot be read starts with the next one.
  if (FS->LoadFromPosition(false) != TfrmFS::srLoaded) {
    FS->Timer1->SetTag(0);
    ShowMessageF1("ErrorReadingFile", ExtractFileName(EntryPath(ShowPosition)), MB_OK | MB_ICONERROR);
    return;
  }
  // Read after loading, because the search for a readable picture may have moved ShowPosition.
  static_cast<TControl*>(FS->IE4)->SetHint(ExtractFileName(EntryPath(ShowPosition)));
  Application->ProcessMessages();
  // This dialog is modal: the full-screen window must be the newer modal
  // window to receive the keys of the show.
  const bool Modal = !FS->Visible();
  FS->ShowPending = Modal;
  frmMain->DisplayFX(FS->IE4);
  FS->ShowPending = false;
  Application->ProcessMessages();
  // Messages are handled during and after the transition, so the show may have been ended
  // meanwhile; the timer must not start then. Enabling it only now keeps it from ticking during
  // the first transition.
  if (FS->Timer1->Tag() != 1) return;
  FS->Timer1->SetEnabled(true);
  if (Modal) GtShowDialogForm(FS);
}
