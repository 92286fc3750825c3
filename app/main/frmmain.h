// The program's main window: the multiple-document frame with the menu bar,
// the tool bar and the status bar, the settings, the busy states, the
// command states and the window commands.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/settings.h"
#include "platform/ui/windows/forms.h"

class TTBDock;
class TTBToolbar;
class TTBCustomItem;
class TTBSubmenuItem;
class TTBMDIHandler;
class TTBMDIWindowItem;
class TTBImageList;
class TFcStatusBar;
class TFcStatusPane;
class TFcProgressBar;
class THelpRouter;
class TfrmChild;
class TfrmNew;
class TfrmRotate;
class TSaveZiduzUvDialog;
class TfrmResize;
class TfrmHistogram;
class TfrmAbout;
class TTextObjects;
class TfrmIPTC;
class TfrmFrames;
class TfrmOptions;
class TfrmMerge;
class TfrmPreviews;
class TfrmExif;
class TfrmPrint;
class TZiduzUvProc;
class TZiduzUvView;
class TASGScreenCapture;
class TIEBitmap;
class TZiduzUvIO;
class TNsBrowseForFolder;
class TfrmFS;
class TfrmOpen;
class TfrmSlideShow;

// What the command states depend on: the document windows and the active
// document's picture and file.
struct TDocumentState {
  bool AnyDocument = false;   // at least one document window
  bool Active = false;        // an active document window
  Integer Width = 0, Height = 0;
  bool TrueColor = true;      // the picture is 24-bit RGB
  bool HasExif = false;
  Integer FileType = 0;       // 0: not from a file
  bool FileExists = false;
  WideString Folder;          // the folder of the document's file
  bool FolderExists = false;
  bool Modified = false, IPTCModified = false;
  bool SecondViewVisible = false;  // IE2
  bool HasSelection = false;
  Integer CurrentLayer = 0;
  Integer PageIndex = 0, PageCount = 1;
  bool CanUndo = false;
  bool LoadFailed = false;    // the window's last load failed
};

// The states that follow from it, by item name.
struct TCommandStates {
  std::map<std::string, bool> Enabled;
  std::map<std::string, bool> Visible;
  WideString PageText;        // FcStatus6 ("" hides it)
  bool ClearQualityNote = false;
  bool SetLastDir = false;
};

// The command states of a document state, as the main window applies them.
// Save is offered only for a file type the format registry can write.
TCommandStates ComputeCommandStates(const TDocumentState& S);

// The pictures of a folder the program opens (open mask 0), full paths, in
// the order the shell's file list shows them.
std::vector<WideString> ListFolderPictures(const WideString& Folder);

// The median of a histogram: the first level at which the count still to
// come is at most the count so far; 0 for an empty histogram.
Integer HistogramMedian(const std::array<uint32_t, 256>& Counts);

// The 32 open-filter masks and the 13 save extensions.
extern const std::vector<WideString> OpenFilterMasks;
extern const std::vector<WideString> SaveExtensions;

class TfrmMain : public TForm {
 public:
  explicit TfrmMain(TComponent* AOwner);
  ~TfrmMain() override;

  // The settings tables and the entries by name.
  TSettings Ini;
  void Readini();
  void Writeini();

  // Busy states (no nesting: one HardFinished ends them all).
  void Wait(const WideString& Key = u"");
  void HardWait(const WideString& Key = u"");
  void Finished();
  void HardFinished();

  // Command states of the active document.
  void ActiveWinChanged(TObject* Sender);
  void ApplyCommandStates(const TCommandStates& C);
  // The document state the command states follow; the document windows of a
  // later part of the program give theirs here.
  std::function<TDocumentState()> DocumentState;

  // A system folder with a trailing "/", or "" ("temp", "mypictures"; the
  // Windows folders do not exist here).
  static void GetDir(const WideString& Key, WideString& Path);

  // Window commands.
  void mnuCloseClick(TObject* Sender);
  void mnuCloseAllClick(TObject* Sender);
  void mnuExitClick(TObject* Sender);
  void mnuCascadeWinClick(TObject* Sender);
  void mnuTileWinClick(TObject* Sender);
  void mnuArrangeWinClick(TObject* Sender);
  void mnuMinimizeWinClick(TObject* Sender);
  void mnuContentClick(TObject* Sender);

  // Languages.
  void SetSysLanguage();
  void ResetLanguage();
  void EnglishClick(TObject* Sender);
  void mnuLanguagePopup(TTBCustomItem* Sender, bool FromLink);

  // Hints and exceptions.
  void AppHint(TObject* Sender);
  void AppEventsException(TObject* Sender, Exception& E);

  // Single-instance hand-over: opens a path another start handed over.
  void WMMypost(TMessage& Message);
  // Told of every file handed over, dropped or named on the command line,
  // before it opens.
  std::function<void(const WideString& Path)> OnOpenDirectly;
  void OpenDirectly(const WideString& Path);
  // The first argument of the command line, opened at the first paint.
  WideString StartFile;

  // The active document window, null when the active child is none.
  TfrmChild* ActiveChild();
  // The state of the active document for the command states.
  TDocumentState ActiveDocumentState();
  // The state of any document, as if it were the active one.
  TDocumentState DocumentStateOf(TfrmChild* C);
  // Whether Save (rather than Save As) serves that document: the save
  // questions of documents that are not active ask their own state, so that
  // one page of a multi-page file is never written over the whole file.
  bool SaveOffered(TfrmChild* C);
  // Save follows a change of the active picture at once.
  void UpdateSaveCommands();

  // Sizing, zoom, status and selection (frmmain_zoom.cpp).
  void ResizeChild(TForm* Child, bool KeepWindow, double Zoom);
  void UpdateStatus();
  void CheckZoom();
  void CheckQ(TZiduzUvView* View, bool WithMessage);
  void Progress(TObject* Sender, Integer Percent);
  void mnuZ10Click(TObject* Sender);
  void mnuZoomInClick(TObject* Sender);
  // The tool bar's 100 % and fitting buttons click their menu items.
  void btnZoom100Click(TObject* Sender);
  void btnAutoZoomClick(TObject* Sender);
  void mnuDeselectClick(TObject* Sender);
  void UpdateSelection();
  void FcStatus5Click(TObject* Sender);
  void mnuMEditClick(TObject* Sender);

  void mrud_read();

  // Clipboard and merge (frmmain_clip.cpp): the paste commands follow what
  // the clipboard holds.
  void CheckClipbrd();
  void mnuCutClick(TObject* Sender);
  void mnuCopyClick(TObject* Sender);
  void mnuPasteToImageClick(TObject* Sender);
  void mnuMergeClick(TObject* Sender);
  TfrmMerge* frmMerge = nullptr;

  // Saving (frmmain_save.cpp): true when the document was written; a failed
  // write or a cancelled dialog answers false and keeps the unsaved sign.
  bool mnuSaveClick(TObject* Sender);
  bool mnuSaveAsClick(TObject* Sender);
  // When set, asks for the name and type (1-based, in SaveExtensions'
  // order) in place of the save dialog; false when cancelled.
  std::function<bool(const WideString& InitialDir, WideString& FileName, Integer& FilterIndex)> SaveAsDialog;
  // Merges the document's text objects into its picture, cut to the
  // picture's size; Merge (the layer window's command) marks it changed.
  void FlattenDocument(TfrmChild* C, bool Merge);
  // The image save dialog SDlg1 over IO's saving options.
  bool RunSaveAsDialog(TZiduzUvIO* IO, const WideString& InitialDir, WideString& FileName, Integer& FilterIndex);
  TSaveZiduzUvDialog* SDlg1 = nullptr;

  // Opening (frmmain_open.cpp). Into names the window to open into in place
  // of the active one (without NewWindow). False when nothing was opened
  // and the window was left as it was: the file is missing, or the question
  // about unsaved changes was cancelled or its save failed.
  bool FileOpen(const WideString& Path, bool IsFile, bool NewWindow, bool KeepZoom, TfrmChild* Into = nullptr);
  // Lists the pictures of the document's folder into its FList and watches it.
  void FillFolderList(TfrmChild* C);
  // The smallest n from 1 such that no document's caption starts with Prefix + n.
  Integer NewNameNumber(const WideString& Prefix);
  void mnuNewClick(TObject* Sender);
  void mnuPasteToNewClick(TObject* Sender);
  // Scanning and capturing (frmmain_acquire.cpp): the picture opens as a new
  // document through HandedPicture, which the next generated opening takes.
  void mnuScanClick(TObject* Sender);
  void Capture(TObject* Sender);
  TASGScreenCapture* ASG1 = nullptr;
  std::unique_ptr<TIEBitmap> HandedPicture;
  void mnuReopenClick(TObject* Sender);
  void mnuNextPgClick(TObject* Sender);
  void mrud_write(const WideString& Path);
  void mrud1Click(TObject* Sender);
  void ClearRecentFiles();
  // The paths of the recent-files items mrud1 .. mrud5.
  std::array<WideString, 5> MRUPaths;
  // What the new-picture dialog chose last.
  Integer NewWidth = 200, NewHeight = 200;
  TColor NewColor = 0x808080;
  TfrmNew* frmNew = nullptr;
  // The page the next opening reads, -1 for the file's own choice.
  Integer PageToOpen = -1;

  // Image commands (frmmain_image.cpp). RunOnPicture runs an operation on
  // the active document inside the hard busy state.
  void RunOnPicture(const std::function<void(TfrmChild* C, TZiduzUvProc* P)>& Operation);
  void mnu90clockClick(TObject* Sender);
  void mnuRotateClick(TObject* Sender);
  void mnuResizeClick(TObject* Sender);
  void mnuCropClick(TObject* Sender);
  void mnuBackGroundClick(TObject* Sender);
  void mnuUndoClick(TObject* Sender);
  void mnuHistogramClick(TObject* Sender);
  void mnuAboutClick(TObject* Sender);
  TfrmRotate* frmRotate = nullptr;
  TfrmResize* frmResize = nullptr;
  TfrmHistogram* frmHistogram = nullptr;
  TfrmAbout* frmAbout = nullptr;

  // The effects previews dialog's commands (frmmain_adjust.cpp).
  void mnuAdjustClick(TObject* Sender);
  void ApplyPreviews();
  void PutPreviews(TfrmChild* C);
  TfrmPreviews* frmPreviews = nullptr;
  // The information window and its texts, the album, the wallpaper and
  // printing (frmmain_info.cpp and beside it).
  void GetImageInfo();
  void GetExifInfo();
  void mnuExifClick(TObject* Sender);
  TfrmExif* frmExif = nullptr;
  void mnuCenterClick(TObject* Sender);
  void mnuPreviousWallPClick(TObject* Sender);
  void mnuPrintClick(TObject* Sender);
  // The album run of the slideshow dialog in album mode: its show list,
  // folder and name, its progress bars, cancel and controls.
  void WriteAlbum(TfrmSlideShow* Dialog);
  TfrmPrint* frmPrint = nullptr;
  // Shrinks the view's picture to fit the box with the "ZoomFilter" filter; never enlarges.
  void ResizeToWH(TZiduzUvView* View, Integer MaxWidth, Integer MaxHeight);

  // Mouse tools, white balance, red eye and channel split (frmmain_tools.cpp).
  void btnRectClick(TObject* Sender);
  void SetSelCursor();
  void WhiteBalance();
  void RedEyeReduction();
  void mnuGetRGBClick(TObject* Sender);
  void mnuGetHSVClick(TObject* Sender);
  // Adds a text object to the active document (the layer part of the
  // program puts its routine here); the text tool calls it.
  std::function<void()> TextLayer;
  // Text objects and their properties window (textlayers.cpp).
  TTextObjects* TextObjects = nullptr;

  // Folder navigation by key (Enter, Backspace, Delete, Home, End); the
  // folder commands put theirs here.
  std::function<void(Word Key)> NextPrevMsg;
  // Closes the layer properties window when it exists.
  std::function<void()> CloseTextLayerWindow;
  // Shows the layer properties window for the current layer again (the
  // layer part of the program puts its routine here).
  std::function<void()> ShowLayerProperties;

  // Folder navigation and file operations (frmmain_folder.cpp). The file
  // operations answer 0 done, 1 failed, 2 aborted by the user.
  void UpdateFilePosition();
  void btnFirstClick(TObject* Sender);
  void NextPrevKey(Word Key);
  Integer ChildFileOperation(UINT Operation, const WideString& From, const WideString& To);
  void mnuDeleteClick(TObject* Sender);
  void mnuFileCopyMoveRenameClick(TObject* Sender);
  // The folder picker of copy and move (also the open/browse window's).
  TNsBrowseForFolder* FBrowser = nullptr;
  // Whether the full-screen window is shown.
  bool FullScreenVisible();

  // Full screen and the slideshow dialog (frmmain_fs.cpp).
  void DisplayFX(TZiduzUvView* View);
  void mnuFSClick(TObject* Sender);
  void mnuSlideClick(TObject* Sender);
  // The full-screen window, made on first use (the entry routine makes it
  // at start).
  TfrmFS* FullScreen();
  TfrmFS* frmFS = nullptr;
  TfrmSlideShow* frmSlideShow = nullptr;
  // Opens the options dialog at a page (the options part of the program
  // puts its routine here).
  std::function<void(Integer Page)> ShowOptions;

  // The IPTC editor and the frames dialog (frmmain_editors.cpp).
  void mnuIPTCClick(TObject* Sender);
  void mnuFramesClick(TObject* Sender);
  TfrmIPTC* frmIPTC = nullptr;
  TfrmFrames* frmFrames = nullptr;
  // The options dialog (frmmain_options.cpp); a push button as Sender opens
  // the page of its Tag.
  void mnuPropertiesClick(TObject* Sender);
  // The same at page Page (-1: the page shown last); ShowOptions runs it.
  void RunOptions(Integer Page);
  void LoadOptions();
  void StoreOptions();
  TfrmOptions* frmOptions = nullptr;
  // The open/browse window (frmmain_browse.cpp), made on first use (the
  // entry routine makes it at start).
  TfrmOpen* OpenWindow();
  TfrmOpen* frmOpen = nullptr;
  void mnuOpenClick(TObject* Sender);
  // The pictures the open/browse window lists for File's folder, in its
  // order; false when it shows another folder, or when even a fresh reading
  // of the folder does not list File (its type filter leaves it out).
  bool FolderListFromOpenWindow(const WideString& File, std::vector<WideString>& Paths);

  // Plays a click sound beside the program when the setting "Sound" is on.
  void PlayClick(const WideString& Name);

  // Components by name.
  TTBDock *TBDockT = nullptr, *TBDockL = nullptr, *TBDockR = nullptr, *TBDockB = nullptr;
  TTBToolbar* MenuToolBar = nullptr;
  TTBToolbar* TBToolbar1 = nullptr;
  TTBMDIHandler* TBMDIHandler1 = nullptr;
  TTBMDIWindowItem* TBMDIWindowItem1 = nullptr;
  TTBImageList* ImageList1 = nullptr;
  TFcStatusBar* StatusPanel = nullptr;
  TFcStatusPane *FcStatus1 = nullptr, *FcStatus2 = nullptr, *FcStatus3 = nullptr, *FcStatus4 = nullptr,
                *FcStatus5 = nullptr, *FcStatus6 = nullptr;
  TFcProgressBar* FcProgressBar = nullptr;
  std::unique_ptr<THelpRouter> HelpRouter;
  TTBCustomItem* Item(const char* Name) const;

  // Whether the open/browse or full-screen window is visible (help and some
  // commands stay quiet then); the dialogs of a later part set these.
  std::function<bool()> OpenOrFullScreenVisible;

  // Flags of the window.
  bool FirstPaintDone = false;
  bool PendingWriteFailure = false;
  bool OpeningDirectly = false;
  bool AutoSizeAllowed = true;
  bool DragSwitched = false;
  bool TextLayerWindowExists = false;
  bool SlideShowWindowExists = false;
  bool LayerRepaint = true;
  // A failed settings write is reported once per run: on the standard error,
  // and with a message box unless the program is closing; before the window
  // has painted, the box waits for the first paint.
  bool WriteFailureReported = false;
  enum TReportWhen { rwNow, rwFirstPaint, rwNoBox };
  void ReportSettingsWriteFailure(const std::string& Reason, TReportWhen When);

 protected:
  void WndProc(TMessage& Message) override;

 private:
  void FormCreate();
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormPaint(TObject* Sender);
  void BuildMenus();
  void BuildToolbar();
  void BuildStatusBar();
  void BindDocumentCommands();
  void BuildRecentItems();
  void BindImageCommands();
  void BindToolCommands();
  void BindFolderCommands();
  void BindEditorCommands();
  void BindAdjustCommands();
  void BindBrowseCommands();
  void BindOutputCommands();
  void SplitChannels(bool HSV);
  void BindClipboardCommands();
  void CopyOrCut(bool Cut);
  // Before a floating picture shows: the fast display, and Undo taking it away.
  void PrepareFloating(TfrmChild* C);
  // Shows the floating picture at the view's corner, at the view's zoom, selected.
  void ShowFloating(TfrmChild* C);
  void DropFiles(TMessage& Message);
  TTBCustomItem* AddItem(TTBCustomItem* Parent, TTBCustomItem* Item, const char* Name, intptr_t Tag = 0);
  std::map<std::string, TTBCustomItem*> FItems;
};

extern TfrmMain* frmMain;

// Posted to the main window by a document window that has gone.
constexpr UINT WM_GT_DOCUMENTGONE = 0x400 + 2;

// Sets a flag for the life of a scope and clears it however the scope ends,
// so that a failure inside a command never leaves the command dead.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagGuard() { FFlag = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
};

// Whether a name typed for a rename names a file in the same folder: not
// empty, not "." or "..", without a path separator or NUL.
bool IsPlainFileName(const WideString& Name);
// Why Rename refuses Name for the file Old (a name that is not plain).
WideString RenameRefusal(const WideString& Old, const WideString& Name);

class TCustomImageList;
// Draws the tool bar's pictures into List: the image index of each button by name.
std::map<std::string, Integer> GtFillToolImages(TCustomImageList* List);
