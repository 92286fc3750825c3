// The image save dialog.
#include "browse/ieopensavedlg_save.h"

#include "browse/iopreviews.h"
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/sysutils.h"

namespace ieopensavedlg_save {
namespace {

// Runs the image save dialog on the saving options of one attached component. Execute backs those
// options up, prepares the filter and the buttons, and shows the dialog. While it shows, the timer
// and each type change look up the format of the current name and enable or disable the advanced
// button, which opens the parameters dialog on the same options. Cancel copies the backup over the
// live options, while a confirmed dialog keeps them and completes a name that has no extension. A
// component must be attached before Execute, and its free notification clears the pointer if it is
// destroyed first.
struct TDefaultRow {
  const char16_t* Name;
  const char16_t* Pattern;
};
// The rows used when AutoSetFilter is off; the GIF row only while GIF can be written.
constexpr TDefaultRow kDefaultRows[] = {
    {u"JPEG Bitmap (JPG)", u"*.jpg"},
    {u"CompuServe Bitmap (GIF)", u"*.gif"},
    {u"TIFF Bitmap (TIF)", u"*.tif"},
    {u"PaintBrush (PCX)", u"*.pcx"},
    {u"Portable Network Graphics (PNG)", u"*.png"},
    {u"Windows Bitmap (BMP)", u"*.bmp"},
    {u"OS/2 Bitmap (BMP)", u"*.bmp"},
    {u"Targa Bitmap (TGA)", u"*.tga"},
    {u"Portable PixMap (PXM)", u"*.pxm"},
    {u"Portable PixMap (PPM)", u"*.ppm"},
    {u"Portable GreyMap (PGM)", u"*.pgm"},
    {u"Portable Bitmap (PBM)", u"*.pbm"},
    {u"JPEG2000 (JP2)", u"*.jp2"},
    {u"JPEG2000 Code Stream (J2K)", u"*.j2k"},
    {u"Multipage PCX (DCX)", u"*.dcx"},
};

WideString DefaultFilter() {
  const TIEFileFormatInfoRef Gif = IEFindFormatInfo(ieftGIF);
  // A registered format may lack a writer, so finding GIF in the registry is not enough to offer
  // it for saving.
  const bool GifWritable = Gif && Gif->WriteRoutine;
  WideString Text;
  for (const TDefaultRow& R : kDefaultRows) {
    if (!GifWritable && WideString(R.Pattern) == u"*.gif") continue;
    // The bar goes before each row but the first, so the text has no empty entry at its end: "JPEG
    // Bitmap (JPG)|*.jpg|TIFF Bitmap (TIF)|*.tif|..." when GIF is left out.
    if (!Text.empty()) Text += u'|';
    Text += WideString(R.Name) + u"|" + R.Pattern;
  }
  return Text;
}

// The first extension of a pattern, or none when it names no particular one (*.*).
WideString PatternExt(const WideString& Pattern) {
  const WideString Ext = IEPatternFirstExt(Pattern);
  return Ext.find(u'*') == WideString::npos ? Ext : WideString();
}

}  // namespace
}  // namespace ieopensavedlg_save

using namespace ieopensavedlg_save;

WideString IEReplaceFileExt(const WideString& Name, const WideString& Ext) {
  const size_t Dot = Name.find_last_of(u'.');
  // A dot at position 0 belongs to the stem, so ".profile" with ".png" becomes ".profile.png" and
  // not just ".png".
  if (Dot == WideString::npos || Dot == 0) return Name + Ext;
  return Name.substr(0, Dot) + Ext;
}

TSaveZiduzUvDialog::TSaveZiduzUvDialog(TComponent* AOwner)
    : TOpenZiduzUvDialog(AOwner), FBackup(std::make_unique<TIOParamsVals>(nullptr)) {
  // The advanced button reaches the parameters dialog through an installed routine, so it has to
  // be in place before the first click.
  IEInstallPreviewsDialog();
  FPreviewShown = true;
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);
  FTimer->OnTimer = [this](TObject*) { UpdateAdvancedButton(); };
  SetFilter(DefaultFilter());
}

TSaveZiduzUvDialog::~TSaveZiduzUvDialog() {
  // Otherwise the attached component would later notify a dialog that is gone.
  if (FAttached) FAttached->RemoveFreeNotification(this);
}

// An unsupported value leaves the earlier attachment as it was. The two I/O kinds also pass their
// message language on to the dialog, while the two view kinds leave it unchanged.
void TSaveZiduzUvDialog::SetAttachedZiduzUvIO(TComponent* Value) {
  if (!Value) return;
  const bool Io = dynamic_cast<TZiduzUvIO*>(Value) != nullptr;
  const bool Mio = dynamic_cast<TZiduzUvMIO*>(Value) != nullptr;
  if (!Io && !Mio && !dynamic_cast<TZiduzUvMView*>(Value) && !dynamic_cast<TZiduzUvView*>(Value)) return;
  if (FAttached && FAttached != Value) FAttached->RemoveFreeNotification(this);
  FAttached = Value;
  FAttached->FreeNotification(this);
  if (Io) SetMsgLanguage(static_cast<TZiduzUvIO*>(Value)->MsgLanguage());
  if (Mio) SetMsgLanguage(static_cast<TZiduzUvMIO*>(Value)->MsgLanguage);
}

void TSaveZiduzUvDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TOpenZiduzUvDialog::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FAttached) FAttached = nullptr;
}

// Casting a null FAttached gives null, so a detached dialog falls through to nullptr. The record
// belongs to the attached component and is looked up again for each use, because the component may
// have gone while the dialog was open.
TIOParamsVals* TSaveZiduzUvDialog::AttachedParams() const {
  if (auto* Io = dynamic_cast<TZiduzUvIO*>(FAttached)) return &Io->Params();
  if (auto* Mio = dynamic_cast<TZiduzUvMIO*>(FAttached)) return Mio->GetFrameParams(0);
  if (auto* Grid = dynamic_cast<TZiduzUvMView*>(FAttached)) {
    TZiduzUvMIO* Mio = Grid->GetZiduzUvMIO();
    return Mio ? Mio->GetFrameParams(0) : nullptr;
  }
  if (auto* View = dynamic_cast<TZiduzUvView*>(FAttached)) return &View->GetIO()->Params();
  return nullptr;
}

bool TSaveZiduzUvDialog::Execute() {
  if (!FAttached) throw EInOutError(u"Cannot execute TSaveZiduzUvDialog with AttachedZiduzUvIO empty.");
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  // Runs on each way out from here on, early return, Cancel and exception included, so the custom
  // controls are taken down again.
  struct TDestroyAtEnd {
    TSaveZiduzUvDialog* Self;
    ~TDestroyAtEnd() {
      if (Self->OnDestroyCustomControls) Self->OnDestroyCustomControls(Self);
    }
  } AtEnd{this};
  FPreviewShown = FExOptions.Contains(sdShowPreview);
  FTemplateName = FPreviewShown ? u"IDD_IETEMPLATE" : u"IDD_IETEMPLATE1";
  if (AutoSetFilter()) SetFilter(BuildFilter(true));
  AdvancedButton()->OnClick = [this](TObject*) { AdvancedClick(); };
  AdvancedButton()->SetVisible(FExOptions.Contains(sdShowAdvanced));
  ApplyCaptions();
  PreviewCheck()->SetVisible(FPreviewShown);

  TIOParamsVals* Params = AttachedParams();
  if (!Params) return false;
  // The backup must come before UpdateAdvancedButton, which writes FILETYPE into the live record
  // of an attached TZiduzUvIO. Taken later, it would hold the new type and Cancel could not bring
  // back the old one.
  FBackup->Assign(Params);
  UpdateAdvancedButton();
  const bool Ok = DoExecute(true);
  if (!Ok) {
    // Undo what the advanced button changed; the record is the one backed up.
    if (TIOParamsVals* Same = AttachedParams()) Same->Assign(FBackup.get());
    return false;
  }
  const WideString Name = FileName();
  // With the pattern "*.jpg", "photo" becomes "photo.jpg"; with "*.*" nothing is appended and it
  // stays "photo".
  if (IEFileExtWithDot(Name).empty()) SetFileName(Name + PatternExt(CurrentFilterPattern()));
  return true;
}

void TSaveZiduzUvDialog::FormatOfCurrentName(TIEParamsDialogPages& Pages, TIEFileType& FileType) const {
  Pages = 0;
  FileType = 0;
  WideString Ext = IEFileExtWithDot(GetFilePath());
  // While the dialog shows, a name without one is completed with the chosen
  // type's extension, not with the DefaultExt the dialog started with.
  if (Ext.empty() && Showing()) Ext = PatternExt(CurrentFilterPattern());
  if (Ext.empty()) Ext = DefaultExt();
  if (TIEFileFormatInfoRef F = IEFindFormatInfoByExtension(Ext)) {
    Pages = F->DialogPages;
    FileType = F->FileType;
  }
  // An extension that no format knows falls back to the chosen pattern. Both values must be 0,
  // because a known format without option pages still has its file type and must not be replaced.
  if (Pages == 0 && FileType == 0 && !CurrentFilterPattern().empty()) {
    if (TIEFileFormatInfoRef F = IEFindFormatInfoByExtension(IEFileExtWithDot(CurrentFilterPattern()))) {
      Pages = F->DialogPages;
      FileType = F->FileType;
    }
  }
}

void TSaveZiduzUvDialog::UpdateAdvancedButton() {
  TIEParamsDialogPages Pages = 0;
  TIEFileType FileType = 0;
  FormatOfCurrentName(Pages, FileType);
  // Only a directly attached TZiduzUvIO takes the type here; a view's record gets it in
  // AdvancedClick.
  if (auto* Io = dynamic_cast<TZiduzUvIO*>(FAttached)) Io->Params().FILETYPE = FileType;
  AdvancedButton()->SetEnabled(Pages != 0);
}

void TSaveZiduzUvDialog::AdvancedClick() {
  TIEParamsDialogPages Pages = 0;
  TIEFileType FileType = 0;
  // The format is looked up afresh, since this public method can be called without the button and
  // before the next timer tick.
  FormatOfCurrentName(Pages, FileType);
  if (Pages == 0) return;
  TZiduzUvIO* Io = dynamic_cast<TZiduzUvIO*>(FAttached);
  // A view is served through its own I/O component, so both cases share the code below.
  if (auto* View = dynamic_cast<TZiduzUvView*>(FAttached)) Io = View->GetIO();
  if (Io) {
    Io->Params().FILETYPE = FileType;
    Io->DoPreviews(Pages);
    return;
  }
  TZiduzUvMIO* Mio = dynamic_cast<TZiduzUvMIO*>(FAttached);
  if (auto* Grid = dynamic_cast<TZiduzUvMView*>(FAttached)) Mio = Grid->GetZiduzUvMIO();
  if (Mio) Mio->DoPreviews(-1, Pages);
}

void TSaveZiduzUvDialog::ReplaceExtension() {
  if (!Showing()) return;
  const WideString Ext = PatternExt(CurrentFilterPattern());
  // Only the file part is used, because a dot in a folder name could otherwise be taken for the
  // start of the extension.
  const WideString Name = IEFilePart(GetEditText());
  if (Ext.empty() || Name.empty()) return;
  SetEditBoxText(IEReplaceFileExt(Name, Ext));
}

void TSaveZiduzUvDialog::DoTypeChange() {
  // The name gets its new extension first, since UpdateAdvancedButton derives the format from the
  // name before it looks at the chosen type.
  ReplaceExtension();
  UpdateAdvancedButton();
  TOpenZiduzUvDialog::DoTypeChange();
}
