// The open/browse window: a folder tree with a preview under it, and the
// pictures of the chosen folder as a file list or a thumbnail grid; OK opens
// the selected pictures, and the file keys copy, move and delete them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/ui/windows/forms.h"

class TNsShellTree;
class TNsShellList;
class TNsShellLink;
class TNsShellChangeNotifier;
class TZiduzUvMView;
class TZiduzUvIO;
class TEdit;
class TComboBox;
class TCheckBox;
class TButton;
class TLabel;
class TPanel;
class TFcStatusPane;
class TFcProgressBar;
class TListItem;
class TTimer;

// A file size as the hint shows it: n " Bytes" below 1024, then
// "k KB (n Bytes)" and "m MB (n Bytes)".
WideString GtFileSizeText(int64_t Size);

class TfrmOpen : public TForm {
 public:
  explicit TfrmOpen(TComponent* AOwner);
  ~TfrmOpen() override;

  TPanel *MPanel = nullptr, *LPanel = nullptr, *SPanel = nullptr, *RPanel = nullptr, *BPanel = nullptr,
         *HPanel = nullptr, *BottomPanel = nullptr;
  TNsShellTree* FTree = nullptr;
  TNsShellList* FList = nullptr;
  TNsShellLink* FLink = nullptr;
  TZiduzUvMView *Thumb = nullptr, *ImPreview = nullptr;
  TNsShellChangeNotifier* ShellChange = nullptr;
  TZiduzUvIO* ZiduzUvIO1 = nullptr;
  TEdit* E1 = nullptr;
  TComboBox* CB1 = nullptr;
  TCheckBox *CB_preview = nullptr, *CB_thumb = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr;
  TFcStatusPane *FcStatus1 = nullptr, *FcStatus2 = nullptr, *FcStatus3 = nullptr, *FcStatus4 = nullptr;
  TFcProgressBar* FcProgressBar = nullptr;

  // Form state.
  bool Dragging = false;
  bool SplitterDragging = false;
  Integer GrabX = 0;
  Integer MinSplit = 0;
  Integer RightMargin = 0;
  Integer LastSelected = -1;
  // The path the preview shows ("" none).
  WideString Previewed;
  // The pending work the tags of the original controls carried.
  bool ListChanged = false;      // FList.Tag -1
  bool ThumbsMatchList = false;  // CB_thumb.Tag 1
  bool PreviewSuppressed = false;  // CB_preview.Tag 1
  bool DrivesChanged = false;    // FTree.Tag -1
  // The folder and file to show were chosen for this showing.
  bool FolderChosen = false;

  void FormShow(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormHide(TObject* Sender);
  void FormResize(TObject* Sender);
  void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void btnOKClick(TObject* Sender);
  void CB1Change(TObject* Sender);
  void CB_thumbClick(TObject* Sender);
  void CB_previewClick(TObject* Sender);
  void E1Change(TObject* Sender);
  void FTreeChange(TObject* Sender);
  void FTreeContextMenuSelect(const WideString& Command, bool& Execute);
  void FTreeDragOver(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept);
  void FTreeDragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y);
  // Copies the selected files into Folder through the shell operation,
  // which asks before replacing a file; files already there are left alone.
  void CopySelectedTo(const WideString& Folder);
  void FListPopulated(TObject* Sender);
  void FListSelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void FListKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void ThumbImageSelect(TObject* Sender, Integer Index);
  void ThumbBeforeImageDraw(TObject* Sender, Integer Index, Integer Left, Integer Top, TCanvas* Canvas);
  void ThumbMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void ShellChangeChange(TObject* Sender, Integer Event, const WideString& Path);
  void SPanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void SPanelMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void SPanelMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);

  void ShowPreview(const WideString& Path);
  void UpdateThumbs();
  // Brings the grid in line with the list after items came or went: slots
  // of files no longer listed go, listed files without a slot get one in
  // the list's place; the others keep their thumbnails.
  void SyncThumbsToList();
  // The bits per pixel the info row shows: the file's, from the slot's
  // record once read, else those of what the grid stored.
  Integer ThumbBitCount(Integer Index);
  // The information row of a thumbnail: the picture's size as it shows and
  // opens, and the file's bits per pixel; empty until the file was read, and
  // for a file that could not be.
  WideString ThumbInfo(Integer Index);
  // The EXIF orientation the grid turned the picture by (1 when it turns
  // none); 0 while it is not known yet: the file is then read soon after,
  // outside the grid's paint, and the grid drawn again.
  Integer ThumbOrientation(Integer Index);
  // Reads the orientations the info row waits for and redraws the grid.
  void ReadPendingOrientations();
  // The file OK opens for what was typed into the file-name box: a path
  // (it holds a "/"), the list's folder before a relative one; empty for a
  // bare name, which the search selected in the list.
  WideString TypedPath();
  // The folder typed into the file-name box (a path, or a name in the
  // list's folder); empty when the text names no folder.
  WideString TypedFolder();
  // "File: n/N" of the current file in the list or the grid, or nothing
  // without one; told again when files come or go while the window shows.
  void ShowFilePosition();
  void SynchrListToThumb();
  void SynchrThumbToList();
  // The hint of a thumbnail: its size and type, file size and time.
  WideString ThumbHint(Integer Index);
  // The shell operation on the selected files: 0 done, 1 failed, 2 aborted.
  Integer FileOperationFL(UINT Operation, const WideString& Destination);
  // The full paths of the list's items, in its order.
  std::vector<WideString> ListPaths();
  // Reads the list's folder again at once, keeping what stayed.
  void RereadList();
  std::vector<WideString> SelectedPaths();
  void SelectPath(const WideString& Path);
  // The list's folder, its item count, and selecting one of its items.
  WideString ListFolder();
  Integer ListCount();
  void SelectListItem(Integer Index, bool Selected);
  // Moves the tree (and with it the list) to Folder.
  void ShowFolder(const WideString& Folder);
  // The folder the next showing shows, whatever picture is active (a folder
  // handed to the program); forgotten when the window hides.
  WideString FolderAsked;
  // Whether the list shows Folder; the list's reaction to changes on and off.
  bool ShowsFolder(const WideString& Folder);
  void SetListEnabled(bool Value);
  // Whether the tree or the list is editing a name (Esc and Enter are its).
  bool EditingName() const;

 private:
  void BuildControls();
  void SetStatus(TFcStatusPane* Pane, const WideString& Text);
  static WideString FilePositionText(Integer Index, Integer Count);
  // Writes the file-name box without searching the list for its text.
  void SetBoxText(const WideString& Text);
  bool SettingBoxText = false;
  void RemoveVanishedThumbs();
  // Marks the grid as behind the list and has it follow soon after.
  void ListItemsChanged();
  TTimer* ThumbSync = nullptr;
  // The EXIF orientation of the files the grid turns, by path, and the
  // files whose orientation the info row waits for. They are read through
  // an I/O object of their own: the preview's record stays the preview's.
  std::map<WideString, Integer> Orientations;
  std::set<WideString> OrientationsPending;
  TTimer* OrientationRead = nullptr;
  TZiduzUvIO* InfoIO = nullptr;
};
