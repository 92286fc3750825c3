// The main window's making, first showing, painting, closing and its
// messages: dropped files and the hand-over from a second start.
#include "app/main/frmmain.h"

#include <algorithm>

#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/acquire/zudazovuve.h"

#include "app/main/frmmain_zoom.h"
#include "app/main/textlayers.h"
#include "app/main/uitexts.h"
#include "controls/common/helprouter.h"
#include "controls/frames/fcprgres.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbdock.h"
#include "controls/toolbar/tbimagelist.h"
#include "controls/toolbar/tbitem.h"
#include "controls/toolbar/tbmdi.h"
#include "controls/toolbar/tbtoolbar.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/acquire/zudazovuve.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ielzw.h"
#include "imaging/io/ielzwhooks.h"
#include "imaging/io/ieplugins.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/registry/registry.h"
#include "platform/devices/sounds.h"
#include "platform/graphics/resources.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/exchange/clipbrd.h"
#include "platform/ui/exchange/dragdrop.h"
#include "platform/ui/windows/crossprocess.h"
#include "platform/ui/windows/winuser.h"

// Set at the start of the constructor and reset by the destructor, so it is null before the window
// is made and after it is gone. Code that may run at such times tests it first, as
// TfrmChild::Insert does.
TfrmMain* frmMain = nullptr;

// Entry 0 is built from the others and matches the known picture types together; entries 1 to 30
// are one type each, and entry 31 takes all files. The list is made once, by the lambda called on
// the spot, while the program's globals are set up.
const std::vector<WideString> OpenFilterMasks = [] {
  std::vector<WideString> M = {u"",
                               u"*.dng",
                               u"*.crw;*.cr2",
                               u"*.bay",
                               u"*.erf",
                               u"*.raf",
                               u"*.dcr",
                               u"*.mef",
                               u"*.mrw",
                               u"*.nef",
                               u"*.orf",
                               u"*.raw;*.rw2",
                               u"*.pef",
                               u"*.x3f",
                               u"*.arw;*.sr2;*.srf",
                               u"*.gif",
                               u"*.jpg;*.jpeg;*.jpe;*.jfif;*.jif",
                               u"*.jp2",
                               u"*.j2c;*.j2k;*.jpc",
                               u"*.psd;*.pdd",
                               u"*.pbm;*.pgm;*.ppm;*.pxm",
                               u"*.png",
                               u"*.tga;*.vda;*.icb;*.vst",
                               u"*.tif;*.tiff;*.fax;*.g3n;*.g3f",
                               u"*.bmp;*.dib;*.rle",
                               u"*.cur",
                               u"*.ico",
                               u"*.wmf",
                               u"*.emf",
                               u"*.wbmp",
                               u"*.pcx;*.dcx",
                               u"*.*"};
  // Joins entries 1 to 30 into entry 0 as "*.dng;*.crw;*.cr2;...;*.pcx;*.dcx". The last one is
  // added apart so that no semicolon ends the list, and entry 31 stays out because "*.*" would let
  // everything through. A type added to the list moves these indices, so both bounds have to move
  // with it.
  for (int I = 1; I <= 29; ++I) M[0] += M[I] + u";";
  M[0] += M[30];
  return M;
}();

const std::vector<WideString> SaveExtensions = {u".bmp", u".gif", u".j2k", u".jp2", u".jpg", u".ico", u".pcx",
                                                u".pdf", u".png", u".pxm", u".tga", u".tif", u".wbmp"};

namespace {

// The menu bar: each submenu with its items by name; "-" is a separator,
// names starting with ">" open a submenu of the last item.
struct TMenuEntry {
  // Serves as component name, as first caption and as the key under which Item() finds the entry,
  // so apart from "-" it must be unique, among the toolbar's names too.
  const char* Name;
  int Level;  // 1 menu bar, 2 item of a menu, 3 item of a submenu
  // Handed on to the item as its Tag. For the zoom percentages it also makes the caption: 25 gives
  // "25%". For the fixed rotations it holds the angle, 270 standing for a quarter turn
  // anticlockwise.
  intptr_t Tag;
  // Key code in the low byte with the modifier bits above it; 0 means no shortcut.
  TShortCut Key;
};

// Modifier bits, combined with a key code by OR: Ctrl | 'S' is 0x4000 | 0x53 = 0x4053.
constexpr TShortCut Ctrl = 0x4000, Shift = 0x2000;

// Page Up and Page Down are the document's page keys, never shortcuts of
// the folder's Previous and Next (Enter and Backspace step through the folder).
const TMenuEntry MenuEntries[] = {
    {"mnuMFile", 1, 0, 0},
    {"mnuNew", 2, 0, 0},            {"mnuOpen", 2, 0, Ctrl | 'O'},   {"mnuReopen", 2, 0, 0},
    {"mnuMerge", 2, 0, 0},          {"-", 2, 0, 0},                  {"mnuSave", 2, 0, Ctrl | 'S'},
    {"mnuSaveAs", 2, 0, 0},         {"mnuClose", 2, 0, 0},           {"mnuCloseAll", 2, 0, 0},
    {"-", 2, 0, 0},                 {"mnuFileCopy", 2, 0, 0x74},     {"mnuMove", 2, 0, 0x75},
    {"mnuRename", 2, 0, 0},         {"mnuDelete", 2, 0, 0},          {"-", 2, 0, 0},
    {"mnuScan", 2, 0, 0},           {"mnuPrint", 2, 0, Ctrl | 'P'},  {"mnuMail", 2, 0, 0},
    {"mnuSlide", 2, 0, 0},          {"mnuIndex", 2, 0, 0},           {"mnuWallPaper", 2, 0, 0},
    {"mnuCenter", 3, 0, 0},         {"mnuTile", 3, 0, 0},            {"mnuStretch", 3, 0, 0},
    {"mnuClear", 3, 0, 0},          {"mnuPreviousWallP", 3, 0, 0},   {"-", 2, 0, 0},
    {"mnuRecent", 2, -1, 0},        {"-", 2, 0, 0},                  {"mnuExit", 2, 0, 0},
    {"mnuMEdit", 1, 0, 0},
    {"mnuUndo", 2, 0, Ctrl | 'Z'},  {"-", 2, 0, 0},                  {"mnuCut", 2, 0, Ctrl | 'X'},
    {"mnuCopy", 2, 0, Ctrl | 'C'},  {"mnuPasteToNew", 2, 0, Ctrl | 'V'}, {"mnuPasteToImage", 2, 0, 0},
    {"-", 2, 0, 0},                 {"mnuCrop", 2, 0, 0},            {"-", 2, 0, 0},
    {"mnuProperties", 2, 0, 0},     {"mnuLanguage", 2, 0, 0},        {"English", 3, 0, 0},
    {"German", 3, 5, 0},            {"Russian", 3, 6, 0},
    {"mnuMImage", 1, 0, 0},
    {"mnuAdjust", 2, 0, 0},         {"mnuEffects", 2, 0, 0},         {"-", 2, 0, 0},
    {"mnuRotate", 2, 0, 0},         {"mnu90clock", 3, 90, 0},        {"mnu90anticlock", 3, 270, 0},
    {"mnu180", 3, 180, 0},          {"mnuAnyAngle", 3, 0, 0},        {"mnuFlip", 2, 0, 0},
    {"mnuMirror", 2, 0, 0},         {"-", 2, 0, 0},                  {"mnuNegative", 2, 0, 0},
    {"mnuEdge", 2, 0, 0},           {"mnuResize", 2, 0, 0},          {"mnuFrames", 2, 0, 0},
    {"mnuText", 2, 0, 0},           {"mnuRedEye", 2, 0, 0},          {"mnuBalance", 2, 0, 0},
    {"-", 2, 0, 0},                 {"mnuConvertTo24", 2, 0, 0},     {"mnuReduceColors", 2, 0, 0},
    {"mnuConvertToGray", 2, 0, 0},  {"mnuConvertToBW", 2, 0, 0},     {"-", 2, 0, 0},
    {"mnuHistogram", 2, 0, 0},      {"mnuGetHSV", 2, 0, 0},          {"mnuGetRGB", 2, 0, 0},
    {"mnuBackground", 2, 0, 0},     {"-", 2, 0, 0},                  {"mnuInformation", 2, 0, 0},
    {"mnuExif", 2, 0, 0},           {"mnuIPTC", 2, 0, 0},
    {"mnuMCapture", 1, 0, 0},
    {"mnuDeskTop", 2, 0, 0},        {"mnuWindow", 2, 0, 0},          {"mnuArea", 2, 0, 0},
    {"mnuObject", 2, 0, 0},
    {"mnuMSelect", 1, 0, 0},
    {"mnuSelectAll", 2, 0, Ctrl | 'A'}, {"mnuInvert", 2, 0, 0},      {"mnuDeselect", 2, 0, 0},
    {"mnuMView", 1, 0, 0},
    {"mnuFS", 2, 0, 0},             {"-", 2, 0, 0},                  {"mnuFirst", 2, 0, 0x24},
    {"mnuPrev", 2, 0, 0},           {"mnuNext", 2, 0, 0},            {"mnuLast", 2, 0, 0x23},
    {"-", 2, 0, 0},                 {"mnuAutoZoom", 2, 0, 0},        {"mnuZoom100", 2, 0, 0},
    {"mnuZoomIn", 2, 0, 0},         {"mnuZoomOut", 2, 0, 0},         {"mnuZoom", 2, 1, 0},
    {"mnuZ5", 3, 5, 0},             {"mnuZ10", 3, 10, 0},            {"mnuZ25", 3, 25, 0},
    {"mnuZ50", 3, 50, 0},           {"mnuZ75", 3, 75, 0},            {"mnuZ100", 3, 100, 0},
    {"mnuZ200", 3, 200, 0},         {"mnuZ300", 3, 300, 0},          {"mnuZ400", 3, 400, 0},
    {"mnuZ500", 3, 500, 0},         {"mnuZAZ", 3, 0, 0},             {"-", 2, 0, 0},
    {"mnuNextPg", 2, 0, 0},         {"mnuPrevPg", 2, 0, 0},
    {"mnuMWindow", 1, 0, 0},
    {"mnuCascadeWin", 2, 0, 0},     {"mnuTileWin", 2, 0, 0},         {"mnuArrangeWin", 2, 0, 0},
    {"mnuMinimizeWin", 2, 0, 0},
    {"mnuMHelp", 1, 0, 0},
    {"mnuContent", 2, 0, 0x70},     {"mnuAbout", 2, 0, 0},
};

// Items whose own items form a submenu (a TTBSubmenuItem on level 2).
bool IsSubmenu(const std::string& N) {
  // A level 2 entry followed by level 3 entries must be named here, or BuildMenus makes it a plain
  // item. mnuRecent is named as well, although the table gives it no entries of its own.
  return N == "mnuWallPaper" || N == "mnuRecent" || N == "mnuLanguage" || N == "mnuRotate" || N == "mnuZoom";
}

// The buttons from left to right. "-" is a nameless separator, "S26" a separator that can be
// looked up by name; the other names are also the keys by which BuildToolbar finds each button's
// image.
const char* const ToolButtons[] = {"btnOpen",  "btnSave",   "btnSaveAs",    "btnPrint",     "-",         "btnCut",
                                   "btnCopy",  "btnPaste",  "btnUndo",      "-",            "btnFirst",  "btnPrev",
                                   "btnNext",  "btnLast",   "-",            "btn90anticlock", "btn90clock", "btnEffects",
                                   "btnAdjust", "btnText",  "-",            "btnRect",      "btnCirc",   "btnPoly",
                                   "btnMagic", "btnHand",   "btnZoom",      "btnZoomIn",    "btnZoomOut", "btnZoom100",
                                   "btnAutoZoom", "btnFS",  "S26",
                                   "btnPrevPg", "btnNextPg"};

}  // namespace

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
  // Set before anything else is made, so that code called while the window is being built can
  // already reach it through the global.
  frmMain = this;
  SetName(u"frmMain");
  SetFormStyle(fsMDIForm);
  SetCaption(u"Gimro-Tal");
  SetBounds(0, 0, 1024, 700);
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  OnPaint = [this](TObject* S) { FormPaint(S); };
  // Runs last: the event handlers above are in place before the first window handle and the child
  // controls come into being.
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // These three handlers were set in FormCreate and capture this window. Screen and Application
  // live on after it, so a handler left in place would call into a destroyed object.
  Screen->OnActiveFormChange = nullptr;
  Application->OnHint = nullptr;
  Application->OnException = nullptr;
  // Ends the WM_CLIPBOARDUPDATE messages for this window. The test comes first so that a window
  // without a handle is not asked for one while it is being destroyed.
  if (HandleAllocated()) RemoveClipboardFormatListener(Handle());
  // The global is cleared only while it still points here; if another main window has taken it
  // over, that pointer is kept.
  if (frmMain == this) frmMain = nullptr;
}

// Gives null for an unknown name, and unlike FItems[Name] adds no empty entry. Callers with a
// fixed name from the tables use the result directly; others, such as TfrmChild::Insert, test it
// first.
TTBCustomItem* TfrmMain::Item(const char* Name) const {
  auto It = FItems.find(Name);
  return It == FItems.end() ? nullptr : It->second;
}

// Names the item, enters it in FItems and appends it to Parent, so items appear in the order of
// the calls. Separators share the name "-" and therefore get neither a name nor an entry. The
// caption starts as the bare name, a placeholder until a text is set. A name used twice would
// leave only the later item to be found.
TTBCustomItem* TfrmMain::AddItem(TTBCustomItem* Parent, TTBCustomItem* It, const char* Name, intptr_t Tag) {
  if (std::string(Name) != "-") {
    It->SetName(Utf8ToWide(Name));
    It->SetCaption(Utf8ToWide(Name));
    FItems[Name] = It;
  }
  It->SetTag(Tag);
  Parent->Add(It);
  return It;
}

// Walks the table once, with Level1 and Level2 holding the latest menu and the latest item in it.
// The order of the table is thus the nesting: mnu90clock lands in mnuRotate because mnuRotate is
// the last level 2 item before it. TBDockT must exist by now, as the finished bar is docked there.
void TfrmMain::BuildMenus() {
  MenuToolBar = new TTBToolbar(this);
  MenuToolBar->SetName(u"MenuToolBar");
  MenuToolBar->SetCaption(u"Menu");
  MenuToolBar->SetMenuBar(true);
  TTBCustomItem *Level1 = nullptr, *Level2 = nullptr;
  for (const TMenuEntry& E : MenuEntries) {
    const std::string N = E.Name;
    TTBCustomItem* It;
    // A menu of the bar is always a submenu item and takes no shortcut. Level2 is not reset here,
    // so a level 3 entry must have a level 2 item of its own menu before it, or it would end up in
    // the previous menu.
    if (E.Level == 1) {
      It = Level1 = AddItem(MenuToolBar->Items(), new TTBSubmenuItem(this), E.Name, E.Tag);
      continue;
    }
    TTBCustomItem* Parent = E.Level == 2 ? Level1 : Level2;
    // Separators leave Level2 as it is, since nothing can be put into them.
    if (N == "-") {
      AddItem(Parent, new TTBSeparatorItem(this), "-");
      continue;
    }
    // The two classes share only a base, so one branch is cast to it to give the conditional
    // expression a common type.
    It = AddItem(Parent, E.Level == 2 && IsSubmenu(N) ? static_cast<TTBCustomItem*>(new TTBSubmenuItem(this))
                                                      : new TTBItem(this),
                 E.Name, E.Tag);
    It->SetShortCut(E.Key);
    if (E.Level == 2) Level2 = It;
  }
  // The zoom submenu's percentages keep the captions they are made with.
  for (const char* Z : {"mnuZ5", "mnuZ10", "mnuZ25", "mnuZ50", "mnuZ75", "mnuZ100", "mnuZ200", "mnuZ300", "mnuZ400",
                        "mnuZ500"})
    Item(Z)->SetCaption(IntToStr(Item(Z)->Tag()) + u"%");
  // The table makes this item with tag 1; from here on it carries 0.
  Item("mnuZoom")->SetTag(0);
  // Hidden items stay in the menu and in FItems, so a lookup by name still finds them.
  Item("mnuIndex")->SetVisible(false);
  // Nothing sends mail: the item is not offered.
  Item("mnuMail")->SetVisible(false);
  // One handler serves all the languages and is given nothing but the sender; the tags from the
  // table (0, 5 and 6) differ for each.
  for (const char* L : {"English", "German", "Russian"}) {
    Item(L)->SetRadioItem(true);
    Item(L)->OnClick = [this](TObject* S) { EnglishClick(S); };
  }
  Item("mnuLanguage")->OnPopup = [this](TTBCustomItem* S, bool F) { mnuLanguagePopup(S, F); };
  // The window list after a separator at the end of the Window menu.
  TTBCustomItem* WindowMenu = Item("mnuMWindow");
  WindowMenu->Add(new TTBSeparatorItem(this));
  TBMDIWindowItem1 = new TTBMDIWindowItem(this);
  TBMDIWindowItem1->SetName(u"TBMDIWindowItem1");
  TBMDIWindowItem1->SetForm(this);
  WindowMenu->Add(TBMDIWindowItem1);

  // Item() is used unchecked from here on: a name taken out of MenuEntries has to go from these
  // lines too, or a null pointer is used while the window starts.
  Item("mnuClose")->OnClick = [this](TObject* S) { mnuCloseClick(S); };
  Item("mnuCloseAll")->OnClick = [this](TObject* S) { mnuCloseAllClick(S); };
  Item("mnuExit")->OnClick = [this](TObject* S) { mnuExitClick(S); };
  Item("mnuCascadeWin")->OnClick = [this](TObject* S) { mnuCascadeWinClick(S); };
  Item("mnuTileWin")->OnClick = [this](TObject* S) { mnuTileWinClick(S); };
  Item("mnuArrangeWin")->OnClick = [this](TObject* S) { mnuArrangeWinClick(S); };
  Item("mnuMinimizeWin")->OnClick = [this](TObject* S) { mnuMinimizeWinClick(S); };
  Item("mnuContent")->OnClick = [this](TObject* S) { mnuContentClick(S); };
  // Docked last, when the bar already holds its items.
  MenuToolBar->SetCurrentDock(TBDockT);
}

// Makes one item for each entry of ToolButtons and enters it in FItems beside the menu items. Like
// BuildMenus it needs TBDockT to exist.
void TfrmMain::BuildToolbar() {
  TBToolbar1 = new TTBToolbar(this);
  TBToolbar1->SetName(u"TBToolbar1");
  TBToolbar1->SetCaption(u"Tools");
  ImageList1 = new TTBImageList(this);
  ImageList1->SetName(u"ImageList1");
  ImageList1->SetSize(16, 16);
  // Fills the list and returns which index belongs to which button name. A button missing from the
  // map is still made, just without an image index set here.
  const std::map<std::string, Integer> Images = GtFillToolImages(ImageList1);
  TBToolbar1->SetImages(ImageList1);
  for (const char* B : ToolButtons) {
    const std::string N = B;
    if (N == "-" || N == "S26") {
      TTBCustomItem* S = AddItem(TBToolbar1->Items(), new TTBSeparatorItem(this), "-");
      // AddItem leaves separators without a name, so this one is named and entered in FItems by
      // hand; Item("S26") then finds it.
      if (N == "S26") {
        S->SetName(u"S26");
        FItems["S26"] = S;
      }
      continue;
    }
    TTBCustomItem* It = AddItem(TBToolbar1->Items(), new TTBItem(this), B);
    auto Image = Images.find(N);
    if (Image != Images.end()) It->SetImageIndex(Image->second);
  }
  // The short hints of the buttons are their tooltips.
  TBToolbar1->SetShowHint(true);
  // Nothing would bring the bar back once closed (no menu lists it, the docks
  // have no menu): floating, it shows no close button.
  TBToolbar1->SetCloseButton(false);
  // The row is chosen before docking, so the bar goes straight to row 1 of the top dock.
  TBToolbar1->SetDockRow(1);
  TBToolbar1->SetCurrentDock(TBDockT);
}

namespace {

// The first pane keeps its own width for "OK" and the busy texts, and widens
// for a longer note ("incomplete picture: cut after row 64 of 480") up to half
// the bar, so that the note's end is not cut off.
class TFirstStatusPane : public TFcStatusPane {
 public:
  // BuildStatusBar sets no width for this pane, unlike the others: automatic sizing takes it from
  // AutoWidth below.
  explicit TFirstStatusPane(TComponent* AOwner) : TFcStatusPane(AOwner) { SetAutoSize(true); }
  Integer AutoWidth(TCanvas* Canvas) override {
    // The larger of the two values keeps Room from falling below the minimum in a narrow window,
    // as std::clamp needs its lower bound not above its upper one. In a bar 1000 pixels wide Room
    // is 500, so a note needing 620 gets 500. Without a parent, as during construction, the pane
    // just has its minimum width.
    const Integer Room = Parent() ? std::max(FirstStatusPaneWidth, Parent()->ClientWidth() / 2) : FirstStatusPaneWidth;
    return std::clamp(TFcStatusPane::AutoWidth(Canvas), FirstStatusPaneWidth, Room);
  }
};

}  // namespace

void TfrmMain::BuildStatusBar() {
  StatusPanel = new TFcStatusBar(this);
  StatusPanel->SetName(u"StatusPanel");
  StatusPanel->SetParent(this);
  StatusPanel->SetAlign(alBottom);
  StatusPanel->SetHeight(22);
  // Makes a pane of fixed width. The form owns it and frees it, while StatusPanel is the parent it
  // is shown in.
  auto Pane = [this](const char16_t* Name, Integer Width, TAlign Align) {
    auto* P = new TFcStatusPane(this);
    P->SetName(Name);
    P->SetParent(StatusPanel);
    P->SetWidth(Width);
    P->SetAlign(Align);
    return P;
  };
  FcStatus1 = new TFirstStatusPane(this);
  FcStatus1->SetName(u"FcStatus1");
  FcStatus1->SetParent(StatusPanel);
  FcStatus1->SetAlign(alLeft);
  FcStatus1->SetCaption(u"OK");
  FcProgressBar = new TFcProgressBar(this);
  FcProgressBar->SetName(u"FcProgressBar");
  FcProgressBar->SetParent(StatusPanel);
  // The Left values 170, 300 and 430 put the left-aligned controls in order; where they finally
  // stand follows from the alignment and the widths of those before them.
  FcProgressBar->SetLeft(170);
  FcProgressBar->SetWidth(120);
  FcProgressBar->SetAlign(alLeft);
  FcProgressBar->SetVisible(false);
  FcStatus2 = Pane(u"FcStatus2", 120, alLeft);
  FcStatus2->SetLeft(300);
  FcStatus6 = Pane(u"FcStatus6", 100, alLeft);
  FcStatus6->SetLeft(430);
  FcStatus6->SetVisible(false);
  FcStatus4 = Pane(u"FcStatus4", 110, alRight);
  FcStatus5 = Pane(u"FcStatus5", 110, alRight);
  // Takes whatever room the panes aligned left and right leave over.
  FcStatus3 = Pane(u"FcStatus3", 100, alClient);
}

// The order of the steps matters: the docks come before the bars that are docked in them, the menu
// bar before the MDI handler that uses it, and the menu and tool items before the commands are
// bound to them.
void TfrmMain::FormCreate() {
  LayerRepaint = true;
  // The built-in camera RAW reader gives way to the plug-in beside the program.
  IEUnregisterFormat(ieftRAW);
  // The path ends in a separator, so the plug-in folder is sought beside the program's own: a
  // program in /x/bin/ looks in /x/bin/../plugins/.
  const WideString ExeDir = ExtractFilePath(Application->ExeName());
  IELoadFormatPlugin(ExeDir + u"../plugins/" + IEGetRAWPluginName());
  // The handle is not kept: the named mutex lasts until the process ends, and by its name another
  // process can tell that the program is running.
  CreateMutex(nullptr, FALSE, u"Gimro-Tal");
  // Makes the system send WM_DROPFILES, which WndProc passes to DropFiles; FormClose turns it off
  // again.
  DragAcceptFiles(Handle(), TRUE);
  // Showing window contents while dragging is a setting of the whole desktop. It is switched off
  // only if it was on, and DragSwitched records that, so FormClose restores it only then. If the
  // query fails, Full stays FALSE and nothing is changed. The change is announced to other windows
  // but not written to the user's profile.
  BOOL Full = FALSE;
  SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &Full, 0);
  if (Full) {
    SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, 0, nullptr, SPIF_SENDCHANGE);
    DragSwitched = true;
  }
  // Slots in Screen's cursor table for the two hand cursors. A cursor whose resource cannot be
  // read leaves its slot unset and does not stop the start.
  const std::pair<Integer, const char16_t*> Cursors[] = {{5, u"HANDUP"}, {6, u"HANDDOWN"}};
  for (auto [Slot, Name] : Cursors) {
    TGtCursorImage Image;
    if (GtResourceCursor(Name, Image))
      Screen->SetCursors(Slot, GtCreateCursor(Image.Pixels.data(), Image.Width, Image.Height, Image.HotSpot.X,
                                              Image.HotSpot.Y));
  }
  AutoSizeAllowed = true;
  // FirstPaintDone has to be false before the window shows: Readini uses it to decide whether a
  // message must wait, and FormPaint to do its work once.
  OpeningDirectly = FirstPaintDone = TextLayerWindowExists = SlideShowWindowExists = false;
  // Installs the LZW routines through which GIF and TIFF data are packed and unpacked. This
  // happens before FormPaint can open the start file.
  IEGIFLZWDecompressProc = IEGIFLZWDecompress;
  IEGIFLZWCompressProc = IEGIFLZWCompress;
  IETIFFLZWDecompressProc = IETIFFLZWDecompress;
  IETIFFLZWCompressProc = IETIFFLZWCompress;

  // Each position is paired with the address of the member that receives its dock. DockNames runs
  // in the same order and is read by a counter, so the two lists must be changed together.
  const std::pair<TTBDockPosition, TTBDock**> Docks[] = {
      {dpTop, &TBDockT}, {dpLeft, &TBDockL}, {dpRight, &TBDockR}, {dpBottom, &TBDockB}};
  const char16_t* DockNames[] = {u"TBDockT", u"TBDockL", u"TBDockR", u"TBDockB"};
  int I = 0;
  for (auto [Position, Dock] : Docks) {
    *Dock = new TTBDock(this);
    (*Dock)->SetName(DockNames[I++]);
    (*Dock)->SetPosition(Position);
    (*Dock)->SetParent(this);
  }
  BuildMenus();
  BuildToolbar();
  BuildStatusBar();
  TBMDIHandler1 = new TTBMDIHandler(this);
  TBMDIHandler1->SetName(u"TBMDIHandler1");
  TBMDIHandler1->SetToolbar(MenuToolBar);
  HelpRouter = std::make_unique<THelpRouter>(nullptr);
  HelpRouter->SetHelpType(htHTMLhelp);

  Application->OnHint = [this](TObject* S) { AppHint(S); };
  Application->OnException = [this](TObject* S, Exception& E) { AppEventsException(S, E); };
  // Hooked up once the bars exist, since from here on a change of the active form calls
  // ActiveWinChanged at any time.
  Screen->OnActiveFormChange = [this](TObject* S) { ActiveWinChanged(S); };
  BindDocumentCommands();
  TextObjects = new TTextObjects(this);
}

// Passes the screen size and the window handle to the settings object and lets it read. A failed
// write met on the way does not throw but is left in WriteFailure(), which is empty when all went
// well.
void TfrmMain::Readini() {
  Ini.ScreenWidth = Screen->Width();
  Ini.ScreenHeight = Screen->Height();
  // Set before the reading starts, so that the settings object can call it during the reading.
  Ini.OnApplyLanguage = [this] { SetSysLanguage(); };
  Ini.Readini(reinterpret_cast<uintptr_t>(Handle()));
  // The first reading runs before the window shows: its message waits for
  // the first paint.
  if (!Ini.WriteFailure().empty())
    ReportSettingsWriteFailure(Ini.WriteFailure(), FirstPaintDone ? rwNow : rwFirstPaint);
}

// Turns a failed write into a report, so the caller carries on as if the settings had been saved.
void TfrmMain::Writeini() {
  try {
    Ini.Writeini();
  } catch (const Exception& E) {
    ReportSettingsWriteFailure(E.what(), rwNow);
  }
}

// Reports a failed write once in the window's life; later failures, whatever their reason, pass
// silently. The text always goes to stderr. Then rwNow shows a box at once, rwFirstPaint leaves it
// for FormPaint, and rwNoBox adds nothing.
void TfrmMain::ReportSettingsWriteFailure(const std::string& Reason, TReportWhen When) {
  if (WriteFailureReported) return;
  // Set before the box opens: a box handles messages while it waits, and a second failure in that
  // time must not open another.
  WriteFailureReported = true;
  std::fprintf(stderr, "Gimro-Tal: the settings cannot be written to %s: %s\n",
               WideToUtf8(GtRegistryFileName()).c_str(), Reason.c_str());
  if (When == rwFirstPaint) PendingWriteFailure = true;
  else if (When == rwNow) ShowMessageF1("ErrorWritingFile", GtRegistryFileName(), MB_OK | MB_ICONERROR);
}

// Runs at each showing and reads the settings again each time, but what FormPaint does is not
// repeated. The posted message comes back through WndProc after this handler has returned.
void TfrmMain::FormShow(TObject*) {
  Readini();
  ResetLanguage();
  mrud_read();
  ActiveWinChanged(this);
  // The frame itself is covered by its client and bars and gets no paint of
  // its own: the first paint is the first message after showing.
  PostMessage(Handle(), WM_USER + 1, 0, 0);
}

// Reached by a real paint or by the message FormShow posts, whichever comes first; later calls
// return at once.
void TfrmMain::FormPaint(TObject*) {
  if (FirstPaintDone) return;
  // Set before the box and the opening below, since both can let further messages in, and the
  // posted one would otherwise start this work a second time.
  FirstPaintDone = true;
  if (PendingWriteFailure) {
    PendingWriteFailure = false;
    ShowMessageF1("ErrorWritingFile", GtRegistryFileName(), MB_OK | MB_ICONERROR);
  }
  // Opened only after the box is closed, so the message about the settings does not cover a
  // picture being loaded.
  if (!StartFile.empty()) OpenDirectly(StartFile);
}

void TfrmMain::FormClose(TObject*, TCloseAction&) {
  // Each step runs even when one before it fails: a settings file that cannot
  // be written must not keep the window from closing or the drag setting
  // from being restored.
  try {
    TRegistry Reg;
    // False means the key is not created when it is missing; then there is nothing to clear.
    if (Reg.OpenKey(GtSettingsKey, false)) {
      try {
        // The value is cleared only if it holds this window's handle, so one written by another
        // running window stays. Both sides are cut to 32 unsigned bits, because the registry
        // integer may read as negative where the handle does not. A missing value throws and is
        // passed over.
        if (static_cast<uint32_t>(Reg.ReadInteger(u"WH")) == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Handle())))
          Reg.WriteInteger(u"WH", 0);
      } catch (const ERegistryException&) {
      }
    }
  } catch (const Exception&) {
  }
  try {
    // Calls the settings object directly, since the window's own Writeini would report a failure
    // with a box.
    Ini.Writeini();
  } catch (const Exception& E) {
    // The window is closing: no message box holds it up.
    ReportSettingsWriteFailure(E.what(), rwNoBox);
  }
  DragAcceptFiles(Handle(), FALSE);
  if (DragSwitched) SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, 1, nullptr, SPIF_SENDCHANGE);
}

// The message carries the drop handle in WParam. DragFinish at the end releases it, also when the
// drop held no files.
void TfrmMain::DropFiles(TMessage& Message) {
  auto Drop = reinterpret_cast<HDROP>(Message.WParam);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT Count = DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
  // Only the first file is taken, at its full length.
  if (Count > 0) {
    // Without a buffer the call returns the length, not counting the closing zero. For "a.png"
    // that is 5: the buffer gets 6 characters so the zero fits, and is then cut back to 5.
    const UINT Len = DragQueryFileW(Drop, 0, nullptr, 0);
    std::u16string Name(Len + 1, u'\0');
    DragQueryFileW(Drop, 0, reinterpret_cast<WCHAR*>(Name.data()), Len + 1);
    Name.resize(Len);
    OpenDirectly(Name);
    SetFocus();
  }
  DragFinish(Drop);
}

// Messages handled here return without reaching TForm; all others go on to it unchanged.
void TfrmMain::WndProc(TMessage& Message) {
  if (Message.Msg == WM_DROPFILES) {
    DropFiles(Message);
    return;
  }
  // Both messages go to one handler, which has to tell them apart by Message.Msg.
  if (Message.Msg == WM_USER || Message.Msg == WM_COPYDATA) {
    WMMypost(Message);
    return;
  }
  // The message FormShow posts to stand in for the first paint.
  if (Message.Msg == WM_USER + 1) {
    FormPaint(this);
    return;
  }
  if (Message.Msg == WM_GT_DOCUMENTGONE) {
    ActiveWinChanged(this);
    // The keys went to the document that had the focus: with none left,
    // the frame takes them, so that its shortcuts and menus still answer.
    if (MDIChildCount() == 0 && Active()) SetFocus();
    return;
  }
  // Sent by the system to registered listeners when the clipboard changes, so the paste commands
  // follow what other programs copy.
  if (Message.Msg == WM_CLIPBOARDUPDATE) {
    CheckClipbrd();
    return;
  }
  TForm::WndProc(Message);
}

// Name is relative to the program's folder. The sound plays in the background and the call returns
// at once, so a click is not held up; with the Sound setting off nothing is played.
void TfrmMain::PlayClick(const WideString& Name) {
  if (Ini.Bool(u"Sound")) sndPlaySoundW(ExtractFilePath(Application->ExeName()) + Name, SND_ASYNC);
}
