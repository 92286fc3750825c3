// The extensions page of the options dialog: which picture types open in the
// program from the file manager. An extension's "default value" is the
// default application of its MIME type for the current user; the program's
// own desktop entry reads as the box's file-type identifier. What an
// association replaced is kept in "plold" under the extension's key of the
// program's classes root, and given back when the box is cleared while the
// type is still ours.
#include <set>

#include "app/dialogs/frmoptions.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/xdgdirs.h"
#include "platform/registry/registry.h"
#include "platform/shell/fileassoc.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

constexpr const char16_t* RAW = u"Gimro-Tal.RAW";
constexpr const char16_t* BMPS = u"Gimro-Tal.Bitmaps";
constexpr const char16_t* JPEG = u"Gimro-Tal.JPEG";
constexpr const char16_t* J2K = u"Gimro-Tal.JPEG2000";
constexpr const char16_t* TGA = u"Gimro-Tal.TARGA";
constexpr const char16_t* TIFF = u"Gimro-Tal.TIFF";
constexpr const char16_t* PNM = u"Gimro-Tal.PortableBitmaps";
// Doubles as the marker for types the program cannot read: ExtensionUnreadable tests for this
// identifier, so a row that carries it gets a disabled, unchecked box that no association is
// written for.
constexpr const char16_t* SGI = u"Gimro-Tal.SGI";

// Ends in the dot of the extension, so appending Ext(B) completes the key: for the JPG box it ends
// in "\.jpg".
const WideString FileExtsKey = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.";

// Works because BuildExtensions gives each box its extension as its name.
WideString Ext(const TCheckBox* B) { return LowerCase(B->Name()); }

}  // namespace

// BuildExtensions creates one box per row in this order, and the other methods use one index for
// both lists, so the two must stay parallel. A Leader has to name a row whose own Leader is empty;
// the lookup of it is dereferenced without a null check. The leader may stand after its follower,
// as PSD does after PDD. A null Caption means the name is shown.
const std::vector<TExtensionInfo> ExtensionTable = {
    {u"BAY", nullptr, RAW, u"image/x-casio-bay", u""},
    {u"BMP", nullptr, BMPS, u"image/bmp", u""},
    {u"CRW", u"CRW, CR2", RAW, u"image/x-canon-crw", u""},
    {u"CUR", nullptr, u"Gimro-Tal.CUR", u"image/x-win-bitmap", u""},
    {u"ERF", nullptr, RAW, u"image/x-epson-erf", u""},
    {u"DCR", nullptr, RAW, u"image/x-kodak-dcr", u""},
    {u"DIB", nullptr, BMPS, u"image/bmp", u""},
    {u"DNG", nullptr, RAW, u"image/x-adobe-dng", u""},
    {u"EMF", nullptr, u"Gimro-Tal.EMF", u"image/emf", u""},
    {u"JFIF", u"JFIF, JIF", JPEG, u"image/jpeg", u""},
    {u"JPG", u"JPG, JPEG", JPEG, u"image/jpeg", u""},
    {u"JPC", nullptr, J2K, u"image/x-jp2-codestream", u""},
    {u"JP2", nullptr, J2K, u"image/jp2", u""},
    {u"J2C", u"J2C, J2K", J2K, u"image/x-jp2-codestream", u""},
    {u"ICO", nullptr, u"Gimro-Tal.ICO", u"image/vnd.microsoft.icon", u""},
    {u"ICB", nullptr, TGA, u"image/x-tga", u""},
    {u"GIF", nullptr, u"Gimro-Tal.GIF", u"image/gif", u""},
    {u"G3N", u"G3N, G3F", TIFF, u"image/g3fax", u""},
    {u"FAX", nullptr, TIFF, u"image/g3fax", u""},
    {u"PPM", nullptr, PNM, u"image/x-portable-pixmap", u""},
    {u"PNG", nullptr, u"Gimro-Tal.PNG", u"image/png", u""},
    {u"PGM", nullptr, PNM, u"image/x-portable-graymap", u""},
    {u"PEF", nullptr, RAW, u"image/x-pentax-pef", u""},
    {u"PCX", u"PCX, DCX", u"Gimro-Tal.PCX", u"image/vnd.zbrush.pcx", u""},
    {u"MEF", nullptr, RAW, u"image/x-mamiya-mef", u""},
    {u"PBM", nullptr, PNM, u"image/x-portable-bitmap", u""},
    {u"ORF", nullptr, RAW, u"image/x-olympus-orf", u""},
    {u"NEF", nullptr, RAW, u"image/x-nikon-nef", u""},
    {u"MRW", nullptr, RAW, u"image/x-minolta-mrw", u""},
    {u"JIF", nullptr, JPEG, u"image/jpeg", u"JFIF"},
    {u"PDD", nullptr, u"Gimro-Tal.Photoshop", u"image/vnd.adobe.photoshop", u"PSD"},
    {u"CR2", nullptr, RAW, u"image/x-canon-cr2", u"CRW"},
    {u"DCX", nullptr, u"Gimro-Tal.PCX", u"image/x-dcx", u"PCX"},
    {u"BW", nullptr, SGI, u"image/x-sgi", u"SGI"},
    {u"RGBA", nullptr, SGI, u"image/x-rgb", u"RGB"},
    {u"SRF", nullptr, RAW, u"image/x-sony-srf", u"ARW"},
    {u"ARW", u"SR2, SRF, ARW", RAW, u"image/x-sony-arw", u""},
    {u"SGI", u"SGI, BW", SGI, u"image/x-sgi", u""},
    {u"RLE", nullptr, BMPS, u"image/rle", u""},
    {u"RGB", u"RGB, RGBA", SGI, u"image/x-rgb", u""},
    {u"RAW", nullptr, RAW, u"image/x-panasonic-rw", u""},
    {u"RAF", nullptr, RAW, u"image/x-fuji-raf", u""},
    {u"PXM", nullptr, PNM, u"image/x-portable-anymap", u""},
    {u"RW2", nullptr, RAW, u"image/x-panasonic-rw2", u""},
    {u"PSD", u"PSD, PDD", u"Gimro-Tal.Photoshop", u"image/vnd.adobe.photoshop", u""},
    {u"TIFF", nullptr, TIFF, u"image/tiff", u"TIF"},
    {u"VST", nullptr, TGA, u"image/x-tga", u"VDA"},
    {u"SR2", nullptr, RAW, u"image/x-sony-sr2", u"ARW"},
    {u"X3F", nullptr, RAW, u"image/x-sigma-x3f", u""},
    {u"WBMP", nullptr, u"Gimro-Tal.WirelessBitmaps", u"image/vnd.wap.wbmp", u""},
    {u"VDA", u"VDA, VST", TGA, u"image/x-tga", u""},
    {u"TIF", u"TIF, TIFF", TIFF, u"image/tiff", u""},
    {u"TGA", nullptr, TGA, u"image/x-tga", u""},
    {u"WMF", nullptr, u"Gimro-Tal.WMF", u"image/wmf", u""},
    {u"G3F", nullptr, TIFF, u"image/g3fax", u"G3N"},
    {u"J2K", nullptr, J2K, u"image/x-jp2-codestream", u"J2C"},
    {u"JPEG", nullptr, JPEG, u"image/jpeg", u"JPG"},
    {u"JPE", nullptr, JPEG, u"image/jpeg", u"JPG"},
};

// The match is exact and case-sensitive. The pointer leads into the constant table, so nobody
// frees it; an unknown name gives null.
const TExtensionInfo* FindExtension(const WideString& Name) {
  for (const TExtensionInfo& E : ExtensionTable)
    if (Name == E.Name) return &E;
  return nullptr;
}

// The conversion to WideString makes this a comparison of text rather than of pointer values.
bool ExtensionUnreadable(const TExtensionInfo& E) { return WideString(E.Identifier) == SGI; }

void TfrmOptions::BuildExtensions() {
  GrExtensions = new TGroupBox(this);
  GrExtensions->SetName(u"GrExtensions");
  GrExtensions->SetParent(Extensions);
  GrExtensions->SetBounds(6, 6, 544, 364);
  Integer Visible = 0;
  for (const TExtensionInfo& E : ExtensionTable) {
    auto* B = new TCheckBox(this);
    B->SetName(E.Name);
    B->SetParent(GrExtensions);
    B->SetCaption(E.Caption ? E.Caption : E.Name);
    B->SetHint(E.Identifier);
    // A box with a leader gets no bounds and takes no place in the grid; its state reaches the
    // user through the leader's caption, such as "JPG, JPEG".
    if (*E.Leader) {
      B->SetVisible(false);
    } else {
      // Fills columns of eleven from top to bottom. JP2 is the thirteenth visible box, so Visible
      // is 12, which gives column 1, row 1 and the position 146, 54. The 44 visible rows fill four
      // columns exactly; a 45th would start a fifth at x = 542, beyond the useful width of the 544
      // wide group.
      B->SetBounds(14 + (Visible / 11) * 132, 24 + (Visible % 11) * 30, 128, 22);
      ++Visible;
    }
    B->OnClick = [this](TObject* S) { BMPClick(S); };
    ExtensionBoxes.push_back(B);
  }
}

// Gives null for a name without a box. The callers that look up a leader rely on the table naming
// an existing row.
TCheckBox* TfrmOptions::ExtensionBox(const WideString& Name) const {
  for (TCheckBox* B : ExtensionBoxes)
    if (B->Name() == Name) return B;
  return nullptr;
}

void TfrmOptions::ReflectExtensions() {
  const bool CanWrite = frmMain && frmMain->Ini.CanWriteClassesRoot;
  // While this is set, BMPClick neither spreads a state to other boxes nor refreshes the button,
  // so each box can take its own value from the desktop.
  Bulk = true;
  for (size_t I = 0; I < ExtensionBoxes.size(); ++I) {
    const TExtensionInfo& E = ExtensionTable[I];
    TCheckBox* B = ExtensionBoxes[I];
    const bool Readable = !ExtensionUnreadable(E);
    B->SetEnabled(CanWrite && Readable);
    // Only the first entry of the default application counts: the box is ticked when that entry is
    // the program's own desktop entry, and stays clear when the program is merely listed further
    // down.
    B->SetChecked(Readable && GtFirstDesktopId(GtDefaultApplication(E.MimeType)) == GtDesktopId);
  }
  // A hidden box follows its visible box whatever the list order.
  for (size_t I = 0; I < ExtensionBoxes.size(); ++I)
    if (*ExtensionTable[I].Leader) ExtensionBoxes[I]->SetChecked(ExtensionBox(ExtensionTable[I].Leader)->Checked());
  Bulk = false;
  // The snapshot is taken after the hidden boxes have been aligned with their leaders. If CR2 is
  // ours but CRW is not, CR2 is recorded as clear, and the alignment does not pass for a change by
  // the user.
  FReflected.clear();
  for (TCheckBox* B : ExtensionBoxes) FReflected[B] = B->Checked();
  SetButton();
}

// Tag 1 means the next click ticks everything, 0 that it clears everything. Unreadable types are
// left out of the count, since their boxes stay clear and would otherwise hold the tag at 1 for
// good.
void TfrmOptions::SetButton() {
  bool AnyUnchecked = false;
  for (size_t I = 0; I < ExtensionBoxes.size(); ++I)
    if (!ExtensionUnreadable(ExtensionTable[I]) && !ExtensionBoxes[I]->Checked()) AnyUnchecked = true;
  btnSelectAll->SetTag(AnyUnchecked ? 1 : 0);
  btnSelectAll->SetCaption(AnyUnchecked ? SelectAllText : UnSelectAllText);
  btnSelectAll->SetEnabled(frmMain && frmMain->Ini.CanWriteClassesRoot);
}

void TfrmOptions::btnSelectAllClick(TObject*) {
  Bulk = true;
  // Read before the loop, because SetButton below recomputes the tag from the new states and so
  // turns the button over for the next click.
  const bool Check = btnSelectAll->Tag() == 1;
  for (size_t I = 0; I < ExtensionBoxes.size(); ++I)
    if (!ExtensionUnreadable(ExtensionTable[I])) ExtensionBoxes[I]->SetChecked(Check);
  SetButton();
  Bulk = false;
}

// Handles the click of every extension box. A sender that is not a check box, or whose name is not
// in the table, is ignored.
void TfrmOptions::BMPClick(TObject* Sender) {
  auto* Box = dynamic_cast<TCheckBox*>(Sender);
  const TExtensionInfo* Info = Box ? FindExtension(Box->Name()) : nullptr;
  if (!Info) return;
  // Only a visible box clicked outside a bulk change spreads its state. Ticking JPG, for example,
  // also ticks its followers JPEG and JPE, and through the shared image/jpeg type JFIF and JIF.
  if (!*Info->Leader && !Bulk) {
    // Its hidden boxes follow, and so do the boxes of the same MIME type,
    // whose association is one and the same.
    const bool State = Box->Checked();
    const bool WasBulk = Bulk;
    // Keeps a click event raised by SetChecked below from spreading in its turn.
    Bulk = true;
    for (size_t I = 0; I < ExtensionBoxes.size(); ++I) {
      const TExtensionInfo& E = ExtensionTable[I];
      // A follower may have a MIME type of its own, as CR2 has beside CRW, so the type test alone
      // would miss it.
      const bool Follower = WideString(E.Leader) == Info->Name;
      const bool SameType = WideString(E.MimeType) == Info->MimeType;
      if (Follower || SameType) ExtensionBoxes[I]->SetChecked(State);
    }
    // Runs once all visible boxes are settled, so a hidden box ends with its leader's state even
    // if that leader was itself changed through its type.
    for (size_t I = 0; I < ExtensionBoxes.size(); ++I)
      if (*ExtensionTable[I].Leader)
        ExtensionBoxes[I]->SetChecked(ExtensionBox(ExtensionTable[I].Leader)->Checked());
    Bulk = WasBulk;
  }
  if (!Bulk) SetButton();
}

// Works in three stages: collect the changed boxes, install the desktop entry and MIME package if
// one of them is ticked, then write the associations. The early returns after an error leave
// FReflected untouched, so the same changes are still pending at the next call.
void TfrmOptions::ReWriteExtensions() {
  std::vector<size_t> Changed;
  bool AnyChecked = false;
  for (size_t I = 0; I < ExtensionBoxes.size(); ++I) {
    TCheckBox* B = ExtensionBoxes[I];
    const auto R = FReflected.find(B);
    // A box missing from FReflected was never reflected, so without a prior ReflectExtensions
    // nothing is written.
    if (ExtensionUnreadable(ExtensionTable[I]) || R == FReflected.end() || R->second == B->Checked()) continue;
    Changed.push_back(I);
    AnyChecked |= B->Checked();
  }
  if (Changed.empty()) return;
  // The program must be known to the desktop before a type names it.
  // Nothing is associated without them, and the user is told which file
  // failed rather than finding the boxes ticked and the desktop unchanged.
  if (AnyChecked) {
    // The name is appended without a separator, so DesktopTemplateDir must end in one.
    const WideString EntryFile = DesktopTemplateDir + u"gimro-tal.desktop.in";
    const WideString PackageFile = DesktopTemplateDir + u"gimro-tal.xml";
    const WideString Entry = GtReadTextFile(EntryFile);
    const WideString Package = GtReadTextFile(PackageFile);
    // An empty text stands for a failed read, so an empty file is reported in the same way.
    if (Entry.empty() || Package.empty()) {
      ShowMessageF1("ErrorReadingFile", Entry.empty() ? EntryFile : PackageFile, MB_OK | MB_ICONERROR);
      return;
    }
    // Serves only to name the target file in the two messages below.
    const WideString Data = GtXdgDataHome() + u"/";
    if (!GtInstallDesktopEntry(GtDesktopEntryText(Entry, Application->ExeName()))) {
      ShowMessageF1("ErrorWritingFile", Data + u"applications/" + GtDesktopId, MB_OK | MB_ICONERROR);
      return;
    }
    if (!GtInstallMimePackage(Package)) {
      ShowMessageF1("ErrorWritingFile", Data + u"mime/packages/gimro-tal.xml", MB_OK | MB_ICONERROR);
      return;
    }
  }
  // The classes root: the default application of each changed box's type.
  try {
    for (size_t I : Changed) {
      const TExtensionInfo& E = ExtensionTable[I];
      TRegistry Reg;
      Reg.SetRootKey(HKEY_CLASSES_ROOT);
      if (!Reg.OpenKey(u"\\." + Ext(ExtensionBoxes[I]), true)) continue;
      // Read afresh for each box, because boxes of one type change the same default. When JFIF and
      // JPG are ticked together, JFIF comes first, saves the old application and sets ours; JPG
      // then finds the type ours and is skipped. The old value therefore lies under ".jfif" alone.
      const WideString Current = GtDefaultApplication(E.MimeType);
      const bool Ours = GtFirstDesktopId(Current) == GtDesktopId;
      if (ExtensionBoxes[I]->Checked()) {
        // Without this test our own entry would be saved as the application to give back.
        if (Ours) continue;
        // Saved before the default is replaced, while the old value is still at hand.
        Reg.WriteString(u"plold", Current);
        if (!GtSetDefaultApplication(E.MimeType, GtDesktopId + u";")) break;
      } else {
        // Only a type that is still ours is given back; another program's
        // later choice stays.
        if (Ours && Reg.ValueExists(u"plold") && !GtSetDefaultApplication(E.MimeType, Reg.ReadString(u"plold")))
          break;
        // Reached only if giving back did not fail; the break above keeps the saved value in that
        // case.
        Reg.DeleteValue(u"plold");
      }
    }
  } catch (const Exception&) {
  }
  // The per-user file-type keys, where they exist; none is created.
  try {
    // Has its own try block, so an exception in the loop above does not stop this one. Here each
    // extension has its own ProgID, compared with the box's identifier instead of the desktop
    // entry.
    for (size_t I : Changed) {
      const WideString Id = ExtensionTable[I].Identifier;
      TRegistry Reg;
      Reg.SetRootKey(HKEY_CURRENT_USER);
      if (!Reg.KeyExists(FileExtsKey + Ext(ExtensionBoxes[I])) || !Reg.OpenKey(FileExtsKey + Ext(ExtensionBoxes[I]), false))
        continue;
      // A missing ProgID reads as empty text, and that is what gets saved in plold.
      const WideString Current = Reg.ValueExists(u"ProgID") ? Reg.ReadString(u"ProgID") : WideString();
      if (ExtensionBoxes[I]->Checked()) {
        if (Current == Id) continue;
        Reg.WriteString(u"plold", Current);
        Reg.WriteString(u"ProgID", Id);
      } else {
        // The old ProgID returns only while the present one is still ours; the saved value is
        // dropped either way.
        if (Current == Id && Reg.ValueExists(u"plold")) Reg.WriteString(u"ProgID", Reg.ReadString(u"plold"));
        Reg.DeleteValue(u"plold");
      }
    }
  } catch (const Exception&) {
  }
  // Makes the present states the new baseline, so a second call without further clicks finds
  // nothing changed and returns early.
  for (TCheckBox* B : ExtensionBoxes) FReflected[B] = B->Checked();
}
