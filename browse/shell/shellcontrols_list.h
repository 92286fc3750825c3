// The shell file list: a list view of the objects of one shell folder, with
// the shell's detail columns, system icons filled in as rows show, sorting
// by shell column, a history, and refresh after changes on disk. It reaches
// the shell only through a navigator of its own and keeps a folder tree and
// other lists in step through a TNsShellLink.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "browse/shell/nscontrols.h"
#include "browse/shell/nsselectionlist.h"
#include "browse/shell/nsworkitems.h"
#include "browse/shell/shellcontrols_items.h"
#include "browse/shell/shelllink.h"
#include "browse/shell/shellnavigator.h"
#include "browse/shell/shellnavigator_icons.h"
#include "platform/ui/exchange/dragdrop.h"
#include "platform/ui/menus/menus.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/windows/hints.h"

// What happened to files, as the list reports it.
enum TNsShellOperation : Cardinal {
  sopCopy = 1, sopMove = 2, sopDrag = 4, sopDrop = 8, sopCut = 16, sopPaste = 32, sopDelete = 64, sopRemove = 128,
  sopAdd = 256, sopRename = 512
};
using TNsShellOperations = Cardinal;

// Called with a thumbnail's picture before it is shown; the handler may draw on it.
using TOnThumbnailUpdated = std::function<void(TObject* Sender, Integer ImageIndex, TBitmap* ThumbnailBitmap)>;
// The drop effects a control offers: cmDefault copy, move and link (7).
enum TNsCopyMode { cmDefault, cmCopy, cmMove, cmLink };
DWORD NsCopyModeEffects(TNsCopyMode Mode);
// Asked before files dropped on DropTarget (an item or the control) are
// handed to the shell; ExecuteDrop starts true.
using TOnBeforeShellDropEvent = std::function<void(TObject* Sender, TObject* DropTarget, TStringList* DroppedFiles,
                                                   bool& ExecuteDrop, Integer KeyState)>;
// Where the list's background picture sits.
enum TNsBackgroundImageStyle { bisLeftTop, bisRightBottom, bisTiled };
using TOnAddItem = std::function<void(TNsShellListItem* Item, bool& CanAdd)>;
// A check box was toggled: the item (a list's item index, a tree's absolute
// node index), its path and its new state.
using TOnCheckStateChanged =
    std::function<void(TObject* Sender, Integer ItemIndex, const WideString& Path, TNsSelectionState CheckState)>;
// Asked of designers who switch check boxes on without a link.
extern const char16_t* const kNsCheckboxesNeedLink;
using TOnOperation =
    std::function<void(TObject* Sender, TNsShellOperations Operation, TStringList* Files, const WideString& Destination)>;

class TNsShellList : public TCustomListView,
                     public INsShellControl,
                     public IIconViewer,
                     public IThumbnailViewer,
                     public IDropTarget,
                     public IDropSource {
 public:
  explicit TNsShellList(TComponent* AOwner);
  ~TNsShellList() override;

  // The shown folder's file-system path (with its trailing "/").
  WideString Path();
  void SetPath(const WideString& Value);
  WideString Filter() const { return FNavigator->Filter(); }
  void SetFilter(const WideString& Value);
  // SF_DRIVES with a path reads as SF_FILESYSTEMFOLDER.
  TNsShellFolder SpecialFolder();
  void SetSpecialFolder(TNsShellFolder Value);
  bool FileSystemOnly() const { return FNavigator->FileSystemOnly; }
  void SetFileSystemOnly(bool Value);
  TNsShellLink* ShellLink() const { return FShellLink; }
  void SetShellLinkProperty(TNsShellLink* Value) { SetShellLink(Value); }
  bool AutomaticRefresh() const { return FAutomaticRefresh; }
  void SetAutomaticRefresh(bool Value);
  bool Details() const { return FDetails; }
  void SetDetails(bool Value);
  bool ShowFolders() const { return FShowFolders; }
  void SetShowFolders(bool Value);
  bool ShowParentFolder() const { return FShowParentFolder; }
  void SetShowParentFolder(bool Value);
  bool ShowOverlayIcons() const { return FShowOverlayIcons; }
  void SetShowOverlayIcons(bool Value);
  // Thumbnail view (shellcontrols_listthumbs.cpp): on, the list shows
  // icons of ThumbnailWidth x ThumbnailHeight with each object's thumbnail,
  // made on the worker pool. Choose the view style first: setting the style
  // turns thumbnails off.
  bool Thumbnails() const { return FThumbnails; }
  void SetThumbnails(bool Value);
  Integer ThumbnailWidth() const { return FThumbnailImageList->Width(); }
  void SetThumbnailWidth(Integer Value);
  Integer ThumbnailHeight() const { return FThumbnailImageList->Height(); }
  void SetThumbnailHeight(Integer Value);
  TColor ThumbnailBorderColor() const { return FThumbnailBorderColor; }
  void SetThumbnailBorderColor(TColor Value);
  TImageList* ThumbnailImageList() const { return FThumbnailImageList.get(); }
  void SetViewStyle(TViewStyle Value) override;
  // Check boxes (shellcontrols_checks.cpp) show and change what the link's
  // selection list holds; without a link they stay off.
  bool Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(bool Value);
  // Checks an unchecked or grayed item, unchecks a checked one; an item the
  // selection list cannot hold (state none) stays as it is.
  void ToggleCheck(TNsShellListItem* Item);
  TOnCheckStateChanged OnCheckStateChanged;
  // The picture behind the items: the list's own bitmap (empty for none),
  // handed to the list view from memory whenever it changes.
  TBitmap* BackgroundImage() const { return FBackgroundImage.get(); }
  // Copies Value (nullptr: none).
  void SetBackgroundImage(TBitmap* Value);
  TNsBackgroundImageStyle BackgroundImageStyle() const { return FBackgroundImageStyle; }
  void SetBackgroundImageStyle(TNsBackgroundImageStyle Value);

  // The option word: bits 0 to 8 in this order.
  enum TOption {
    loShowNethood, loShowRecycleBin, loShowErrorMessages, loShowHidden, loShowFiles, loShowContextMenuOnTop,
    loColorCompressed, loColorEncrypted, loNoFillOnStartup
  };
  Word Options() const { return FOptions; }
  void SetOptions(Word Value);
  bool Option(TOption O) const { return FOptions & (1u << O); }
  void SetOption(TOption O, bool Value);
  bool ShowNethood() const { return Option(loShowNethood); }
  void SetShowNethood(bool V) { SetOption(loShowNethood, V); }
  bool ShowRecycleBin() const { return Option(loShowRecycleBin); }
  void SetShowRecycleBin(bool V) { SetOption(loShowRecycleBin, V); }
  bool ShowErrorMessages() const { return Option(loShowErrorMessages); }
  void SetShowErrorMessages(bool V) { SetOption(loShowErrorMessages, V); }
  bool ShowHidden() const { return Option(loShowHidden); }
  void SetShowHidden(bool V) { SetOption(loShowHidden, V); }
  bool ShowFiles() const { return Option(loShowFiles); }
  void SetShowFiles(bool V) { SetOption(loShowFiles, V); }
  bool ShowContextMenuOnTop() const { return Option(loShowContextMenuOnTop); }
  void SetShowContextMenuOnTop(bool V) { SetOption(loShowContextMenuOnTop, V); }
  bool ColorCompressed() const { return Option(loColorCompressed); }
  void SetColorCompressed(bool V) { SetOption(loColorCompressed, V); }
  bool ColorEncrypted() const { return Option(loColorEncrypted); }
  void SetColorEncrypted(bool V) { SetOption(loColorEncrypted, V); }
  bool NoFillOnStartup() const { return Option(loNoFillOnStartup); }
  void SetNoFillOnStartup(bool V) { SetOption(loNoFillOnStartup, V); }
  WideString Version() const { return u"TNsShellList V6.4.0.500"; }
  void SetVersion(const WideString&) {}

  TNsShellListItems* GetItems() { return &FTypedItems; }
  // Empty for nullptr; made from the folder's and the item's PIDLs.
  WideString GetItemPath(TNsShellListItem* Item);
  WideString GetItemPathByIndex(Integer Index);
  // The names of the selected items (the list's own; do not free). Changing
  // it from outside selects the items of those names.
  TStringList* GetSelectedFiles();
  // The shown folder's absolute PIDL (the list's own).
  PCItemIDList FolderPidl();
  TShellNavigator* Navigator() const { return FNavigator.get(); }
  TPidlHistory* History() const { return FHistory.get(); }
  Integer SortColumn() const { return FSortColumn; }
  bool SortDescending() const { return FSortDescending; }
  // The same column again flips the direction; another sorts ascending.
  void SetSortColumn(Integer Column);
  // The number of shell columns shown (1 outside report view) and the shell
  // column behind each list column.
  Integer ColumnCount() const { return FColumnCount; }
  const std::vector<Integer>& ShellColumnMap() const { return FShellColumnMap; }
  TNsShellListItem* FindItemByPidl(PCItemIDList Pidl);
  void SelectByPidl(PCItemIDList Pidl);
  // Back for N below 0, forward otherwise.
  void NavigateHistory(Integer N);
  void RestartRefreshTimer();
  TTimer* RefreshTimer() const { return FRefreshTimer.get(); }
  TNsShellChangeNotifier* Notifier() const { return FNotifier.get(); }

  // INsShellControl.
  void SetShellLink(TNsShellLink* Link) override;
  TNsShellLink* GetShellLink() override { return FShellLink; }
  void FolderChanged(PCItemIDList FolderPidl) override;
  void ItemChanged(PCItemIDList FolderPidl, PCItemIDList ItemPidl) override;
  void SelectAll() override;
  void FullRefresh() override;
  void RefreshIncremental() override;
  bool GoUp() override;
  // IIconViewer: OwnerKey is the item.
  void IconReady(Integer ImageIndex, Byte Kind, const void* OwnerKey) override;
  // IThumbnailViewer: OwnerKey is the item; the list frees Bitmap.
  void ThumbnailReady(TBitmap* Bitmap, Integer ImageIndex, const void* OwnerKey) override;

  // Drag and drop (shellcontrols_listdrag.cpp): files dropped on a folder
  // item go into it, elsewhere into the shown folder; items dragged out
  // carry their paths.
  bool OleDragDrop() const { return FOleDragDrop; }
  void SetOleDragDrop(bool Value);
  TNsCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TNsCopyMode Value) { FCopyMode = Value; }
  // The names of the last drop, selected as their icons arrive (kept until
  // found or until the list changes folder).
  TStringList* DroppedNames();
  // IDropTarget and IDropSource; the list lives as long as its window's
  // registration, so the counts do nothing.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT DragEnter(IDataObject* Data, DWORD KeyState, TPoint Point, DWORD* Effect) override;
  HRESULT DragOver(DWORD KeyState, TPoint Point, DWORD* Effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* Data, DWORD KeyState, TPoint Point, DWORD* Effect) override;
  HRESULT QueryContinueDrag(BOOL EscapePressed, DWORD KeyState) override;
  HRESULT GiveFeedback(DWORD Effect) override;
  // Drags the selected items out (Right: the right button); true when a drag ran.
  bool BeginOleDrag(bool Right);
  TOnBeforeShellDropEvent OnBeforeShellDrop;

  // Commands (shellcontrols_listcmd.cpp): a verb on the selected items or
  // on the shown folder, with what it did reported through OnOperation.
  bool InvokeCommand(const WideString& Verb);
  bool BackgroundCommand(const WideString& Verb);
  bool ShowItemMenu(const TPoint& ScreenPoint, WideString& Verb);
  bool ShowBackgroundMenu(const TPoint& ScreenPoint);
  bool ShellContextMenu() const { return FShellContextMenu; }
  void SetShellContextMenu(bool Value) { FShellContextMenu = Value; }
  TPopupMenu* BackgroundPopupMenu() const { return FBackgroundPopupMenu; }
  void SetBackgroundPopupMenu(TPopupMenu* Value);
  TOnContextMenuSelectEvent& OnContextMenuSelect() { return FNavigator->OnContextMenuSelect; }
  TOnBeforeShellCommand& OnBeforeShellCommand() { return FNavigator->OnBeforeShellCommand; }

  TOnAddItem OnAddItem;
  TNotifyEvent OnPopulated;
  TNotifyEvent OnPathChanged;
  TNotifyEvent OnBeforeFullRefresh;
  TNotifyEvent OnCreateColumns;
  TOnOperation OnOperation;
  TOnThumbnailUpdated OnThumbnailUpdated;

 protected:
  void Loaded() override;
  void CreateWnd() override;
  TListItem* CreateListItem() override;
  void Change(TListItem* Item, Integer Change) override;
  void ColClick(TListColumn* Column) override;
  void GetImageIndex(TListItem* Item) override;
  // Compressed and encrypted names in their colours (shellcontrols_draw.cpp).
  bool IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage) override;
  bool CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage) override;
  virtual void CreateColumns();
  // The alignment and width of a shell column (0: not shown by default).
  virtual TAlignment GetShellColumnInfo(Integer Column, Integer& Width);
  // Fills an item on display: sub-items, a placeholder icon, and the real
  // icon and overlay queued on the worker pool.
  virtual void FillItem(TNsShellListItem* Item);
  // After the list changed its own folder: history, link.
  void NotifyFolderChanged();
  // Reports what happened to Files (taken and freed) and tells the link.
  void DoOperation(TNsShellOperations Ops, TStringList* Files, const WideString& Destination);
  bool Filling() const { return FFilling; }
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(WideChar& Key) override;
  void Dispatch(TMessage& Message) override;
  bool CanEdit(TListItem* Item) override;
  void Edit(const LVITEMW& Item) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool Loading() const { return ComponentState().Contains(csLoading); }
  bool AcceptsTreeObject();
  void AddCurrentObject(bool WithSubItems);
  void AddParentEntry();
  void SortItems();
  // The sort column's arrow: the header's own with themes on, a picture of
  // ours at the section's side without.
  void UpdateSortArrows();
  static std::unique_ptr<TBitmap> MakeHeaderArrow(bool Down);
  void ThemeChanged();
  // The hint of the item under the mouse: the list's path for the parent
  // entry, the object's tip for the others; false without one.
  bool ItemHint(THintInfo& Info);
  void ResetSelectedNames(TObject* Sender);
  void AutoRefreshChanged(TObject* Sender, TNotificationEvent Event, PCItemIDList Pidl1, PCItemIDList Pidl2);
  void DelayedRefresh(TObject* Sender);
  void CancelQueuedWork();
  // Thumbnail slots after a size or frame change: pending thumbnails are
  // withdrawn and every shown item is filled again.
  void RelayoutThumbnails();
  void FillThumbnail(TNsShellListItem* Item, PCItemIDList AbsPidl);
  void ReselectDropped();
  void ApplyBackgroundImage();
  // The item's state index from the selection list (with check boxes on).
  void UpdateCheckState(TNsShellListItem* Item, PCItemIDList AbsPidl);
  // The shell's drop target of an item (nullptr for the background: the
  // shown folder's, or the desktop folder's on the desktop).
  IDropTarget* GetDropTargetOf(TNsShellListItem* Item);
  void ReleaseDragState();
  void RegisterDropTarget();
  // The selected names become the navigator's MultiObjects; false for none.
  bool SelectedToNavigator();
  void StartRename();
  void ContextMenuAt(TMessage& Message);

  std::unique_ptr<TShellNavigator> FNavigator;
  std::unique_ptr<TNsSystemImageList> FSmallImagesList;
  std::unique_ptr<TNsSystemImageList> FLargeImagesList;
  std::unique_ptr<TPidlHistory> FHistory;
  std::unique_ptr<TNsShellChangeNotifier> FNotifier;
  std::unique_ptr<TTimer> FRefreshTimer;
  std::unique_ptr<TStringList> FSelectedNames;
  TNsShellListItems FTypedItems;
  TNsShellLink* FShellLink = nullptr;
  PItemIDList FFolderPidlCache = nullptr;
  WideString FStoredPath;
  Word FOptions = 0x13;
  bool FAutomaticRefresh = true, FDetails = true, FShowFolders = true, FShowParentFolder = false;
  bool FShowOverlayIcons = true;
  // Thumbnail view (vsIcon with thumbnails).
  bool FThumbnails = false;
  bool FInThumbnailReady = false;
  std::unique_ptr<TImageList> FThumbnailImageList;
  TColor FThumbnailBorderColor = clSilver;
  std::unique_ptr<TBitmap> FBackgroundImage = std::make_unique<TBitmap>();
  TNsBackgroundImageStyle FBackgroundImageStyle = bisTiled;
  bool FCheckboxes = false;
  std::unique_ptr<TNsSelectionStateImageList> FCheckImages;
  std::unique_ptr<TBitmap> FArrowUp = MakeHeaderArrow(false), FArrowDown = MakeHeaderArrow(true);
  // Drag and drop.
  bool FOleDragDrop = true;
  bool FDropRegistered = false;
  TNsCopyMode FCopyMode = cmDefault;
  std::unique_ptr<TStringList> FDroppedNames;
  IDataObject* FDragData = nullptr;
  IDropTarget* FBackgroundTarget = nullptr;
  IDropTarget* FItemTarget = nullptr;
  TNsShellListItem* FDropItem = nullptr;
  DWORD FDragKeyState = 0;
  DWORD FLastScroll = 0;
  DWORD FDragButton = 0;
  bool FShellContextMenu = true;
  TPopupMenu* FBackgroundPopupMenu = nullptr;
  bool FFilling = false, FSuppressChange = false, FNavigatingHistory = false, FWindowCreated = false;
  Integer FSortColumn = 0;
  bool FSortDescending = false;
  Integer FColumnCount = 1;
  std::vector<Integer> FShellColumnMap;
  // Column widths by known-folder kind and list column (0: none remembered).
  std::vector<std::array<Integer, 256>> FColumnWidthMemory;
  TNsShellFolder FColumnKind = SF_FILESYSTEMFOLDER;
};
