// The hooked file dialog: the request handed to the platform's dialog, its
// notifications turned into the component's events, the names read back and
// the panels placed in the dialog.
#include "browse/ieopensavedlg.h"

#include <algorithm>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/color/ieicc.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ievect.h"
#include "platform/base/strutils.h"
#include "platform/graphics/resources.h"
#include "platform/ui/windows/forms.h"

namespace ieopensavedlg {
namespace {

// The zoom list's items after "Fit" (value 0), in percent.
constexpr Integer kZoomValues[] = {25, 50, 75, 100, 125, 150, 175, 200, 300, 400};

// Folds ASCII A to Z and leaves other characters alone, so the result does not depend on the
// locale. FilterIndexOfExtension and BuildFilter both use it, which lets extensions compare equal
// whatever their case.
WideString LowerText(const WideString& S) {
  WideString R = S;
  for (char16_t& c : R)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return R;
}

}  // namespace
}  // namespace ieopensavedlg

using namespace ieopensavedlg;

// ---------------------------------------------------------------------------
// Text helpers. Paths split at "/" only: ":" belongs to file names here.

WideString IEFilePart(const WideString& Path) {
  // A path that ends in "/" gives an empty string, since the cut then falls at its end.
  const size_t Slash = Path.find_last_of(u'/');
  return Slash == WideString::npos ? Path : Path.substr(Slash + 1);
}

// The folder is taken off first, so a dot in a folder name is not mistaken for an extension:
// "/a.b/c" gives nothing. The last dot counts: "x.tar.gz" gives ".gz", and ".profile" gives the
// whole name.
WideString IEFileExtWithDot(const WideString& Path) {
  const WideString Name = IEFilePart(Path);
  const size_t Dot = Name.find_last_of(u'.');
  return Dot == WideString::npos ? WideString() : Name.substr(Dot);
}

// Index is 1-based, as in the dialog, and the filter alternates descriptions and patterns. For
// "A|*.a|B|*.b" and Index 2, Wanted is 3: three bars are skipped and "*.b" is returned. An index
// below 1 or past the last row gives an empty string.
WideString IEFilterPattern(const WideString& Filter, Integer Index) {
  if (Index < 1) return {};
  // Field 2 * Index - 1 (0-based) of the "|"-separated text.
  const Integer Wanted = 2 * Index - 1;
  Integer Field = 0;
  size_t Start = 0;
  while (Field < Wanted) {
    const size_t Bar = Filter.find(u'|', Start);
    if (Bar == WideString::npos) return {};
    Start = Bar + 1;
    ++Field;
  }
  // The last pattern has no bar after it and runs to the end of the text.
  const size_t End = Filter.find(u'|', Start);
  return Filter.substr(Start, End == WideString::npos ? WideString::npos : End - Start);
}

// The dot is part of the result: "*.jpg;*.jpeg" gives ".jpg". "*.*" gives ".*", which is why both
// callers test the result for "*" before using it as a default extension.
WideString IEPatternFirstExt(const WideString& Pattern) {
  const size_t Dot = Pattern.find(u'.');
  if (Dot == WideString::npos) return {};
  const size_t Semi = Pattern.find(u';', Dot);
  return Pattern.substr(Dot, Semi == WideString::npos ? WideString::npos : Semi - Dot);
}

// Finds the row by counting the bars before the first place the extension occurs. Row n takes up
// fields 2n-2 and 2n-1, so in "A (*.a)|*.a|B (*.b)|*.b" the text ".b" first turns up after two
// bars, and 2 / 2 + 1 gives row 2; a hit in the pattern field, after three bars, gives the same. A
// name without an extension, or one not found, gives row 1. Only the name is lowered, so the
// filter has to be in lower case, as BuildFilter writes it.
Integer FilterIndexOfExtension(const WideString& Filter, const WideString& FileName) {
  const WideString Ext = LowerText(IEFileExtWithDot(FileName));
  if (Ext.empty()) return 1;
  const size_t At = Filter.find(Ext);
  if (At == WideString::npos) return 1;
  const auto Bars = std::count(Filter.begin(), Filter.begin() + static_cast<std::ptrdiff_t>(At), u'|');
  return static_cast<Integer>(Bars / 2 + 1);
}

// ---------------------------------------------------------------------------

TIECommonDialog::TIECommonDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

// The platform's dialog for one run, reporting its events to the component.
class TOpenZiduzUvDialog::THookedDialog : public TOpenDialog {
 public:
  // Lives on the stack of the component's DoExecute for one run, so the raw Owner pointer outlives
  // it.
  explicit THookedDialog(TOpenZiduzUvDialog* AOwner) : TOpenDialog(nullptr), Owner(AOwner) {}
  bool Run(bool Save) { return DoExecute(Save); }

 protected:
  bool DoCanClose() override {
    // The names asked about are those of the confirmation; a veto leaves the
    // component as it was.
    const WideString OldName = Owner->FFileName;
    // Loads the dialog's current names into the component, so that an OnCanClose handler reads the
    // names about to be accepted.
    Owner->GetFileNames();
    bool CanClose = false;
    try {
      CanClose = Owner->DoCanClose();
    } catch (...) {
      Owner->FFiles->Clear();
      Owner->FFileName = OldName;
      throw;
    }
    // Undone after a yes as well as after a veto: DoExecute emptied the list before the run and
    // fills both fields again once the dialog has returned with OK.
    Owner->FFiles->Clear();
    Owner->FFileName = OldName;
    return CanClose;
  }
  void DoSelectionChange() override { Owner->DoSelectionChange(); }
  void DoFolderChange() override { Owner->DoFolderChange(); }
  // Goes through NoteTypeChange and not straight to DoTypeChange, so the default extension is up
  // to date before OnTypeChange fires. NoteShown stands before DoShow in the same way.
  void DoTypeChange() override { Owner->NoteTypeChange(); }
  void DoShow() override { Owner->NoteShown(); }
  void DoClose() override { Owner->DoClose(); }

 private:
  TOpenZiduzUvDialog* Owner;
};

// Builds the panels and their controls once; later runs use them again. They are owned by this
// component, so the destructor deletes nothing itself. The two panels get no parent here:
// DoExecute hands them to the platform's dialog as its hosted panel and strip.
TOpenZiduzUvDialog::TOpenZiduzUvDialog(TComponent* AOwner)
    : TIECommonDialog(AOwner), FFiles(std::make_unique<TStringList>()) {
  FInfoPanel = new TPanel(this);
  FInfoPanel->SetName(u"InfoPanel");
  FInfoPanel->SetCaption(u"");
  FInfoPanel->SetBevelOuter(bvNone);
  FInfoPanel->SetBorderWidth(0);
  FInfoPanel->SetTabOrder(1);
  FInfoPanel->SetVisible(false);
  FInfoPanel->SetBounds(0, 0, ScaleBy(440), ScaleBy(31));
  // Resizes that come while no dialog is open have no effect, since LayoutPanels returns at once
  // without one.
  FInfoPanel->OnResize = [this](TObject*) { LayoutPanels(); };

  FAdvancedButton = new TButton(this);
  FAdvancedButton->SetName(u"AdvancedButton");
  FAdvancedButton->SetParent(FInfoPanel);
  FAdvancedButton->SetBounds(0, ScaleBy(4), ScaleBy(93), ScaleBy(23));
  FAdvancedButton->SetVisible(false);

  FPicturePanel = new TPanel(this);
  FPicturePanel->SetName(u"PicturePanel");
  FPicturePanel->SetCaption(u"");
  FPicturePanel->SetBevelOuter(bvNone);
  FPicturePanel->SetBorderWidth(6);
  FPicturePanel->SetTabOrder(1);
  FPicturePanel->SetAlign(alLeft);
  FPicturePanel->SetVisible(false);
  FPicturePanel->SetBounds(0, 0, ScaleBy(248), ScaleBy(390));
  FPicturePanel->OnResize = [this](TObject*) { LayoutPanels(); };

  FPreviewCheck = new TCheckBox(this);
  FPreviewCheck->SetName(u"PreviewCheck");
  FPreviewCheck->SetParent(FPicturePanel);
  FPreviewCheck->SetBounds(ScaleBy(6), ScaleBy(258), ScaleBy(157), ScaleBy(23));
  FPreviewCheck->SetChecked(true);
  FPreviewCheck->SetVisible(false);

  auto Label = [this](const char16_t* Name, Integer Top) {
    auto* L = new TLabel(this);
    L->SetName(Name);
    L->SetParent(FPicturePanel);
    L->SetAutoSize(true);
    L->SetCaption(u"");
    L->SetBounds(ScaleBy(6), ScaleBy(Top), ScaleBy(157), ScaleBy(23));
    return L;
  };
  FInfoLabel2 = Label(u"InfoLabel2", 284);
  FPicLabel1 = Label(u"PicLabel1", 304);
  FPicLabel2 = Label(u"PicLabel2", 324);
  FPicLabel3 = Label(u"PicLabel3", 344);
  FInfoLabel1 = Label(u"InfoLabel1", 364);

  FPreviewButton = new TSpeedButton(this);
  FPreviewButton->SetName(u"PreviewButton");
  FPreviewButton->SetParent(FPicturePanel);
  FPreviewButton->SetBounds(80, ScaleBy(7), 23, 22);
  FPreviewButton->SetFlat(true);
  FPreviewButton->SetEnabled(false);
  FPreviewButton->SetShowHint(true);
  if (auto Glyph = GtResourceBitmap(u"IDB_PREVIEW")) FPreviewButton->SetGlyph(Glyph.get());

  FPlayButton = new TSpeedButton(this);
  FPlayButton->SetName(u"PlayButton");
  FPlayButton->SetParent(FPicturePanel);
  FPlayButton->SetBounds(85, 5, 23, 22);
  FPlayButton->SetFlat(true);
  FPlayButton->SetEnabled(false);
  // A group of its own together with AllowAllUp makes this a toggle: one click puts the button
  // down, the next lets it up again.
  FPlayButton->SetGroupIndex(1);
  FPlayButton->SetAllowAllUp(true);
  FPlayButton->SetVisible(false);
  FPlayButton->SetShowHint(true);
  if (auto Glyph = GtResourceBitmap(u"IDB_PLAY")) FPlayButton->SetGlyph(Glyph.get());

  FView = new TZiduzUvVect(this);
  FView->SetName(u"ZiduzUvView");
  FView->SetParent(FPicturePanel);
  FView->SetLegacyBitmap(false);
  FView->SetTabOrder(0);
  FView->SetCursor(crDefault);
  FView->SetCtl3D(true);
  FView->SetBounds(ScaleBy(6), ScaleBy(36), ScaleBy(230), ScaleBy(217));
  FView->SetCenter(true);
  FView->SetMouseInteract(TIEMouseInteract{miScroll});
  FView->SetZoomFilter(rfFastLinear);
  FView->SetDelayZoomFilter(false);
  FView->SetEnableAlphaChannel(true);
  FView->SetChessboardStyle(12, bsSolid);
  // A preview shows the file's own colours: no conversion to an output profile.
  FView->GetIO()->Params().GetOutputICCProfile()->Clear();
  FView->OnDblClick = [this](TObject*) { ShowPreviewForm(); };
  SetPreviewBorderStyle(iepsDefault);
  FGrid = new TZiduzUvMView(this);
  FGrid->SetName(u"ZiduzUvMView");
  FGrid->SetParent(FPicturePanel);
  FGrid->SetTabOrder(0);
  FGrid->SetCursor(crDefault);
  FGrid->SetBorderStyle(bsSingle);
  FGrid->SetCtl3D(true);
  FGrid->SetMouseInteract(TIEMMouseInteract{mmiScroll, mmiSelect});
  FGrid->SetScrollBars(ssHorizontal);
  FGrid->SetKeyInteract(TIEMKeyInteract{mkiMoveSelected});
  // The same rectangle as FView, so that either can stand in the other's place; the grid starts
  // hidden.
  FGrid->SetBounds(ScaleBy(6), ScaleBy(36), ScaleBy(230), ScaleBy(217));
  FGrid->SetThumbWidth(ScaleBy(175));
  FGrid->SetThumbHeight(ScaleBy(189));
  FGrid->SetHorizBorder(4);
  FGrid->SetVertBorder(4);
  FGrid->SetEnableAlphaChannel(true);
  FGrid->SetFillThumbnail(false);
  FGrid->SetStyle(iemsFlat);
  FGrid->SetChessboardStyle(12, bsSolid);
  FGrid->SetVisible(false);
  FGrid->OnImageSelect = [this](TObject*, Integer Index) {
    FSelectedIndex = Index;
    TZiduzUvMIO* Mio = FGrid->GetZiduzUvMIO();
    // A negative index means that nothing is selected and clears the labels. An index whose frame
    // parameters do not exist yet leaves them as they are; OnAllDisplayed below fills them in
    // later.
    if (Index < Mio->GetFrameParamsCount()) ShowInfo(Index >= 0 ? Mio->GetFrameParams(Index) : nullptr);
  };
  // Repeats the labels for the selected frame once the cells have been displayed, which covers a
  // selection made before its parameters were there.
  FGrid->OnAllDisplayed = [this](TObject*) {
    const Integer Index = FGrid->SelectedImage();
    TZiduzUvMIO* Mio = FGrid->GetZiduzUvMIO();
    if (Index >= 0 && Index < Mio->GetFrameParamsCount()) ShowInfo(Mio->GetFrameParams(Index));
  };
  FPreviewCheck->OnClick = [this](TObject*) { PreviewCheckClick(); };
  FPreviewButton->OnClick = [this](TObject*) { ShowPreviewForm(); };
  FPlayButton->OnClick = [this](TObject*) { Play(); };

  FProgressBar = new TProgressBar(this);
  FProgressBar->SetName(u"ProgressBar");
  FProgressBar->SetBounds(0, ScaleBy(90), ScaleBy(227), 19);
  FProgressBar->SetRange(0, 100);
  FProgressBar->SetVisible(false);
  // View and grid report to the same bar, whose range of 0 to 100 matches the percentages they
  // send.
  FView->SetOnProgress([this](TObject*, Integer Percent) { MoveProgress(Percent); });
  FGrid->SetOnProgress([this](TObject*, Integer Percent) { MoveProgress(Percent); });

  ApplyCaptions();
}

TOpenZiduzUvDialog::~TOpenZiduzUvDialog() = default;

// Sizes are given for 96 dots per inch: 248 becomes 372 at 144. Without a Screen they stay as they
// are.
Integer TOpenZiduzUvDialog::ScaleBy(double Value) const {
  const Integer Ppi = Screen ? Screen->PixelsPerInch() : 96;
  return static_cast<Integer>(Round(Value * Ppi / 96.0));
}

// Called from the constructor and again at the start of Execute, so a message language changed in
// between shows in the next run.
void TOpenZiduzUvDialog::ApplyCaptions() {
  const WideString Preview = IEGetMessage(1, MsgLanguage());
  FPreviewButton->SetHint(Preview);
  FPreviewCheck->SetCaption(Preview);
  FAdvancedButton->SetCaption(IEGetMessage(46, MsgLanguage()) + u"...");
  FPlayButton->SetHint(IEGetMessage(88, MsgLanguage()));
}

bool TOpenZiduzUvDialog::Execute() {
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  struct TDestroyAtEnd {
    TOpenZiduzUvDialog* Self;
    // Runs on return and on an exception alike, so controls made by OnCreateCustomControls get
    // their matching event. If that first event throws, this object does not exist yet and the
    // second one does not fire. The handler must not let an exception out, since leaving a
    // destructor that way ends the program.
    ~TDestroyAtEnd() {
      if (Self->OnDestroyCustomControls) Self->OnDestroyCustomControls(Self);
    }
  } AtEnd{this};
  FTemplateName = u"IDD_IETEMPLATE";
  FPreviewShown = true;
  ApplyCaptions();
  FPreviewCheck->SetVisible(true);
  // With FAutoSetFilter on, a filter set by the caller is replaced at each run.
  if (FAutoSetFilter) FFilter = BuildFilter(false);
  return DoExecute(false);
}

// Each registered format that can be read, or written when saving, adds "|name
// (patterns)|patterns" to Text. Formats marked internal also give their first extension to the
// common pattern. Every row starts with a bar, which the two returns at the end rely on.
WideString TOpenZiduzUvDialog::BuildFilter(bool ForSaving) const {
  IEUpdateGIFFormatInfo();
  WideString Text, Common;
  auto AddCommon = [&](const WideString& Pattern) {
    if (!Common.empty()) Common += u';';
    Common += Pattern;
  };
  for (const TIEFileFormatInfoRef& F : IEFormatRegistrySnapshot()) {
    if (F->Extensions.empty()) continue;
    if (ForSaving ? !F->WriteRoutine : !F->ReadRoutine) continue;
    WideString Patterns, First;
    size_t Start = 0;
    // The "<=" lets the last extension through and then ends the loop. For "JPG;JPEG" Start goes
    // 0, 4, 9 against a size of 8, giving "*.jpg;*.jpeg". Empty parts, as after a trailing ";",
    // are skipped.
    while (Start <= F->Extensions.size()) {
      size_t Semi = F->Extensions.find(u';', Start);
      if (Semi == WideString::npos) Semi = F->Extensions.size();
      const WideString Ext = LowerText(F->Extensions.substr(Start, Semi - Start));
      if (!Ext.empty()) {
        if (!Patterns.empty()) Patterns += u';';
        Patterns += u"*." + Ext;
        if (First.empty()) First = u"*." + Ext;
      }
      Start = Semi + 1;
    }
    if (Patterns.empty()) continue;
    if (F->InternalFormat) AddCommon(First);
    Text += u"|" + F->FullName + u" (" + Patterns + u")|" + Patterns;
  }
  AddCommon(u"*.avi");
  Text += u"|" + IEGetMessage(126, MsgLanguage()) + u" (*.avi)|*.avi";
  if (!ForSaving) {
    AddCommon(u"*.mpg");
    AddCommon(u"*.wmv");
    Text += u"|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
  }
  // Drops the leading bar. Text is never empty here, as the AVI row has just been added.
  if (ForSaving) return Text.substr(1);
  // The open filter starts with the common formats as row 1 and all files as row 2; the leading
  // bar of Text joins the format rows on. Callers that set a fixed index, such as 2 for all files,
  // depend on this order.
  const WideString CommonRow = IEGetMessage(132, MsgLanguage()) + u" (" + Common + u")|" + Common;
  return CommonRow + u"|" + IEGetMessage(133, MsgLanguage()) + u" (*.*)|*.*" + Text;
}

// During a run this is the row now chosen in the dialog. FFilterIndex keeps its old value until
// the dialog is accepted.
Integer TOpenZiduzUvDialog::FilterIndex() const { return FDialog ? FLiveFilterIndex : FFilterIndex; }

void TOpenZiduzUvDialog::SetInitialDir(const WideString& Value) {
  FInitialDir = Value;
  // Takes off one trailing slash but keeps "/" itself, which would otherwise become empty.
  if (FInitialDir.size() > 1 && FInitialDir.back() == u'/') FInitialDir.pop_back();
}

// FDialog is set only while a dialog runs. The getters here read from it then, and from the stored
// result between runs.
WideString TOpenZiduzUvDialog::FileName() const { return FDialog ? FDialog->FileName() : FFileName; }

WideString TOpenZiduzUvDialog::GetFilePath() const { return FDialog ? FDialog->FileName() : FFileName; }

// The folder is cut off only while the dialog is open; between runs the stored name comes back as
// it is.
WideString TOpenZiduzUvDialog::GetFileSpec() const {
  return FDialog ? IEFilePart(FDialog->FileName()) : FFileName;
}

WideString TOpenZiduzUvDialog::GetEditText() const {
  if (!FDialog) return FFileName;
  WideString Folder = FDialog->CurrentFolder();
  // The root folder already ends in a slash and must not get a second one.
  if (Folder.empty() || Folder.back() != u'/') Folder += u'/';
  return Folder + FDialog->EditText();
}

void TOpenZiduzUvDialog::SetEditBoxText(const WideString& Text) {
  if (FDialog) FDialog->SetEditText(Text);
}

// Sets up a platform dialog from the stored properties, runs it and copies the results back if it
// was accepted. After a cancel the name, options and filter row keep their former values; only the
// file list is left empty.
bool TOpenZiduzUvDialog::DoExecute(bool Save) {
  FPlayButton->SetVisible(false);
  FFiles->Clear();
  // A cancelled dialog leaves the stored row as it was, 0 included.
  const Integer Index = FFilterIndex == 0 ? FilterIndexOfExtension(FFilter, GetFilePath()) : FFilterIndex;
  FLiveFilterIndex = Index;

  THookedDialog D(this);
  D.SetOptions(FOptions);
  D.SetFilter(FFilter);
  D.SetFilterIndex(Index);
  // Only the text handed to the dialog is cut to this length; FFileName keeps its own.
  const size_t MaxName = FOptions.Contains(ofAllowMultiSelect) ? 65519 : 260;
  D.SetFileName(FFileName.substr(0, MaxName));
  D.SetInitialDir(FInitialDir);
  D.SetTitle(FTitle);
  // The caller's extension comes first, then that of the file name with the old-style option, then
  // the first one in the chosen filter row.
  WideString Ext = FDefaultExt;
  if (Ext.empty() && FOptions.Contains(ofOldStyleDialog)) {
    Ext = IEFileExtWithDot(FFileName);
    if (!Ext.empty()) Ext.erase(0, 1);
  }
  if (Ext.empty()) Ext = IEPatternFirstExt(IEFilterPattern(FFilter, Index));
  // A pattern such as *.* names no extension to add.
  if (Ext.find(u'*') != WideString::npos) Ext.clear();
  D.SetDefaultExt(Ext);

  // The panel is handed over even without a preview, one pixel wide, since LayoutPanels takes its
  // position from it.
  FPicturePanel->SetWidth(FPreviewShown ? ScaleBy(248) : 1);
  D.SetHostedPanel(FPicturePanel);
  D.SetHostedStrip(ExtendedDialog() ? FInfoPanel : nullptr);

  bool Ok = false;
  // Set before Run because the events raised inside it read the dialog through this pointer. Both
  // ways out clear it before D is destroyed; otherwise the getters would reach a dialog that no
  // longer exists.
  FDialog = &D;
  try {
    Ok = D.Run(Save);
  } catch (...) {
    FDialog = nullptr;
    FHandle = nullptr;
    throw;
  }
  FDialog = nullptr;
  FHandle = nullptr;
  if (!Ok) return false;
  FFiles->Assign(D.Files());
  FFileName = FFiles->Count() > 0 ? FFiles->Strings(0) : D.FileName();
  // These two flags are results of the run. Each is set or cleared to match, so one left from an
  // earlier run does not linger; the other options stay as the caller set them.
  if (D.Options().Contains(ofExtensionDifferent))
    FOptions.Include(ofExtensionDifferent);
  else
    FOptions.Exclude(ofExtensionDifferent);
  if (D.Options().Contains(ofReadOnly))
    FOptions.Include(ofReadOnly);
  else
    FOptions.Exclude(ofReadOnly);
  FFilterIndex = D.FilterIndex();
  return true;
}

// Without an open dialog this only empties the list. With an empty selection FFileName keeps its
// value.
void TOpenZiduzUvDialog::GetFileNames() {
  FFiles->Clear();
  if (!FDialog) return;
  FFiles->Assign(FDialog->Files());
  if (FFiles->Count() > 0) FFileName = FFiles->Strings(0);
}

bool TOpenZiduzUvDialog::DoCanClose() {
  // Without a handler the dialog may close; a handler vetoes by setting the flag to false.
  bool CanClose = true;
  if (OnCanClose) OnCanClose(this, CanClose);
  return CanClose;
}

void TOpenZiduzUvDialog::DoSelectionChange() {
  // A selection change that arrives while a preview is loading is dropped whole, its event
  // included. The flag is down again before OnSelectionChange below, so a handler may change the
  // selection itself.
  if (FBusy) return;
  if (FPreviewShown) {
    FBusy = true;
    WideString Name = GetFilePath();
    if (FOptions.Contains(ofAllowMultiSelect)) {
      // Several quoted names: the first previews.
      const WideString Edit = GetEditText();
      const WideString Part = IEFilePart(Edit);
      // For the edit text /pics/"a.png" "b.png", Part starts at the first quote and Close is 6, so
      // First is a.png and Name becomes /pics/a.png. Without a closing quote the rest of the text
      // is taken; an empty pair of quotes leaves Name as it was.
      if (!Part.empty() && Part[0] == u'"') {
        const size_t Close = Part.find(u'"', 1);
        const WideString First = Part.substr(1, Close == WideString::npos ? WideString::npos : Close - 1);
        if (!First.empty()) Name = Edit.substr(0, Edit.size() - Part.size()) + First;
      }
    }
    // Cleared however the preview ends: left set, it would stop every later one.
    struct TBusyGuard {
      bool& Flag;
      ~TBusyGuard() { Flag = false; }
    } Busy{FBusy};
    bool Shown = false;
    const TCursor Cursor = Screen->Cursor();
    try {
      if (FPreviewCheck->Checked()) Screen->SetCursor(crHourGlass);
      Shown = PreviewFile(Name);
    } catch (...) {
      // An unreadable file shows as one that cannot be previewed, whatever
      // its decoder threw (a standard exception too, such as a failed
      // allocation).
      Shown = false;
    }
    // Stands after the catch, so the cursor comes back whether the preview worked, failed or
    // threw.
    Screen->SetCursor(Cursor);
    if (!Shown) ClearPreview();
  }
  if (OnSelectionChange) OnSelectionChange(this);
}

void TOpenZiduzUvDialog::DoFolderChange() {
  if (OnFolderChange) OnFolderChange(this);
}

void TOpenZiduzUvDialog::DoTypeChange() {
  if (OnTypeChange) OnTypeChange(this);
}

void TOpenZiduzUvDialog::NoteTypeChange() {
  if (!FDialog) return;
  const Integer Index = FDialog->FilterIndex();
  FCurrentPattern = IEFilterPattern(FFilter, Index);
  WideString Ext = IEPatternFirstExt(FCurrentPattern);
  if (Ext.find(u'*') != WideString::npos) Ext.clear();
  // Done before the index is compared, so the extension is refreshed even when the row turns out
  // to be the same.
  FDialog->SetDefaultExt(Ext);
  if (Index == FLiveFilterIndex) return;
  // Stored before the event, so that FilterIndex() gives the new row to an OnTypeChange handler.
  FLiveFilterIndex = Index;
  DoTypeChange();
}

void TOpenZiduzUvDialog::NoteShown() {
  FHandle = FDialog ? FDialog->Handle() : nullptr;
  FCurrentPattern = IEFilterPattern(FFilter, FLiveFilterIndex);
  // Paired with DoClose, which stops the timer again.
  if (FTimer) FTimer->SetEnabled(true);
  DoShow();
}

void TOpenZiduzUvDialog::DoShow() {
  if (FPreviewShown) {
    // Made the first time a preview is shown and kept for later runs.
    if (!FZoomCombo) {
      FZoomCombo = new TComboBox(this);
      FZoomCombo->SetName(u"ZoomCombo");
      FZoomCombo->SetParent(FPicturePanel);
      FZoomCombo->SetStyle(csDropDownList);
      FZoomCombo->SetBounds(6, 8, 70, 21);
      FZoomCombo->SetHint(u"Zoom");
      FZoomCombo->SetParentShowHint(false);
      FZoomCombo->SetShowHint(true);
      FZoomCombo->OnChange = [this](TObject*) { ApplyZoom(); };
    }
    FZoomCombo->SetVisible(true);
    // Refilled at each showing, as the first text depends on the message language. Item 0 is "Fit"
    // and item i after it stands for kZoomValues[i - 1], so item 4 reads 100%. The two must keep
    // the same order.
    FZoomCombo->Items()->Clear();
    FZoomCombo->Items()->Add(IEGetMessage(148, MsgLanguage()));
    for (Integer V : kZoomValues) FZoomCombo->Items()->Add(IntToStr(V) + u"%");
    FZoomCombo->SetItemIndex(0);
    FPlayButton->SetDown(false);
    FPlayButton->SetEnabled(false);
  }
  const bool Strip = ExtendedDialog();
  FPicLabel1->SetVisible(Strip);
  FPicLabel2->SetVisible(Strip);
  FPicLabel3->SetVisible(Strip);
  // Overrides the SetVisible(true) above: the list shows only in an extended dialog that has a
  // preview.
  if (FZoomCombo) FZoomCombo->SetVisible(Strip && FPreviewShown);
  LayoutPanels();
  TIECommonDialog::DoShow();
}

void TOpenZiduzUvDialog::DoClose() {
  // The save dialog's timer writes the chosen type into the attached
  // parameters; after the dialog it would undo what Cancel restored.
  if (FTimer) FTimer->SetEnabled(false);
  // FDialog stays set until Run returns to DoExecute, so code called from here on can still read
  // the dialog's names.
  FHandle = nullptr;
  TIECommonDialog::DoClose();
  // The next run starts without the last preview, and without the labels
  // that described it, or a hint of its controls still up.
  StopPlaying();
  FGrid->Clear();
  FView->Blank();
  ShowInfo(nullptr);
  if (Application) Application->HideHint();
}

void TOpenZiduzUvDialog::LayoutPanels() {
  // Converting coordinates needs both windows to exist, and the panels' OnResize can call this
  // before they do.
  if (!FDialog || !FInfoPanel->HandleAllocated() || !FPicturePanel->HandleAllocated()) return;
  // The preview panel's left edge in the strip's coordinates: both sit in
  // windows of the dialog that the platform places.
  const TPoint PanelLeft = FInfoPanel->ScreenToClient(FPicturePanel->ClientToScreen(TPoint(0, 0)));
  // Puts the button's right edge 6 scaled units before the preview panel: with the panel at 400
  // and a width of 93, at 96 dots per inch, Left is 301.
  FAdvancedButton->SetLeft(PanelLeft.X - FAdvancedButton->Width() - ScaleBy(6));
}
