// The slideshow and album dialog: a folder tree and its file list on the
// left, the show list on the right, previews of both, the list file, the
// show's direction, loop and delay, and Start.
#pragma once

#include <functional>
#include <vector>

#include "app/dialogs/showlist.h"
#include "platform/ui/windows/forms.h"

class TNsShellTree;
class TNsShellList;
class TNsShellLink;
class TListView;
class TListItem;
class TZiduzUvMView;
class TZiduzUvIO;
class TEdit;
class TComboBox;
class TCheckBox;
class TRadioButton;
class TButton;
class TLabel;
class TPanel;
class TUpDown;
class TSpeedButton;
class TFcStatusPane;
class TFcProgressBar;
class TFcSplitter;

// The text an edit with an up-down shows after leaving it: its number
// clamped to Min..Max; no number gives Min.
WideString GtClampedEditText(const WideString& Text, Integer Min, Integer Max);

class TfrmSlideShow : public TForm {
 public:
  explicit TfrmSlideShow(TComponent* AOwner);
  ~TfrmSlideShow() override;

  TNsShellTree* FTree = nullptr;
  TNsShellList* LV1 = nullptr;
  TNsShellLink* FLink = nullptr;
  TListView* LV2 = nullptr;
  TZiduzUvMView *ImPreView1 = nullptr, *ImPreview2 = nullptr;
  TZiduzUvIO* IO = nullptr;
  TEdit *E1 = nullptr, *Delay = nullptr, *EAlbName = nullptr, *EAlbDir = nullptr;
  TUpDown* DelayUD = nullptr;
  TComboBox* CB1 = nullptr;
  TCheckBox *ChB1 = nullptr, *ChB2 = nullptr, *Loop = nullptr;
  TRadioButton *RB1 = nullptr, *RB2 = nullptr, *RB3 = nullptr;
  TPanel *Gr1 = nullptr, *Gr2 = nullptr, *LeftPanel = nullptr;
  TSpeedButton *R1 = nullptr, *R2 = nullptr, *R3 = nullptr, *R4 = nullptr;
  TButton *btnAdd = nullptr, *btnAddAll = nullptr, *btnRemove = nullptr, *btnRemoveAll = nullptr,
          *btnOpenS = nullptr, *btnSaveS = nullptr, *btnStart = nullptr, *btnCancel = nullptr,
          *btnAdv = nullptr, *btnDir = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr, *L3 = nullptr, *L4 = nullptr, *LAlb = nullptr, *LDir = nullptr;
  TFcStatusPane *FcP2 = nullptr, *FcP22 = nullptr;
  TFcProgressBar *FcB1 = nullptr, *FcB11 = nullptr;
  TFcSplitter* FcSplitter1 = nullptr;

  // The dialog state: the last selected file and entry (-1 none), the entry
  // the show is at, the album's folder and the album's cancel request.
  Integer CurrentFile = -1;
  Integer CurrentEntry = -1;
  Integer ShowPosition = 0;
  WideString AlbumFolder;
  bool CancelRequest = false;
  // The design size, the least the dialog is given.
  Integer MinWidth = 0, MinHeight = 0;
  // Writes the album (the album part of the program puts its routine here).
  std::function<void()> WriteAlbum;

  // The show list.
  Integer EntryCount();
  WideString EntryPath(Integer Index);
  Integer EntryRotation(Integer Index);
  void AddEntry(const WideString& Path);
  void AddEntries(const std::vector<WideString>& Paths);
  void SetEntryRotation(Integer Index, Integer Degrees);
  void SelectEntry(Integer Index, bool Selected);

  void FormShow(TObject* Sender);
  void FormHide(TObject* Sender);
  void FormKeyPress(TObject* Sender, WideChar& Key);
  // Places the file list's label at the splitter's bar.
  void FcSplitter1Change(TObject* Sender);
  // 10 in slideshow mode, 2 in album mode: what F1 asks the help for.
  Integer HelpContextValue = 10;
  // Whether the tree or a list is editing a name (Esc and Enter are its).
  bool EditingName() const;
  void btnCancelClick(TObject* Sender);
  void CB1Change(TObject* Sender);
  void LV1SelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void LV2SelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void btnAddClick(TObject* Sender);
  void btnAddAllClick(TObject* Sender);
  void btnRemoveClick(TObject* Sender);
  void btnRemoveAllClick(TObject* Sender);
  void CheckList();
  void ChB1Click(TObject* Sender);
  void ChB2Click(TObject* Sender);
  void ShowPreview(TZiduzUvMView* View, const WideString& Path, Integer Rotation);
  void R1Click(TObject* Sender);
  void E1Change(TObject* Sender);
  void EditCheck(TObject* Sender);
  void EditKeyPress(TObject* Sender, WideChar& Key);
  void btnSaveSClick(TObject* Sender);
  void btnOpenSClick(TObject* Sender);
  void btnDirClick(TObject* Sender);
  void btnAdvClick(TObject* Sender);
  void btnStartClick(TObject* Sender);

 private:
  void BuildControls();
  void ShowEntryStatus();
  void SetFilterEntries();
};
