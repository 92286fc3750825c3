// Save and Save As of the active document.
#include "app/main/frmmain_save.h"

#include <algorithm>
#include <vector>

#include "app/dialogs/frmopen.h"
#include "app/dialogs/frmtext.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/textlayers.h"
#include "app/main/uitexts.h"
#include "browse/ieopensavedlg_save.h"
#include "browse/shell/shellcontrols_list.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/windows/winuser.h"

namespace {

// The open-filter mask each save type corresponds to, in the save dialog's order.
constexpr Integer TypeMask[13] = {24, 15, 18, 17, 16, 26, 30, -1, 21, 20, 22, 23, 29};
constexpr Integer TypeFile[13] = {ieftBMP, ieftGIF, ieftJ2K, ieftJP2, ieftJPEG, ieftICO, ieftPCX,
                                  ieftPDF, ieftPNG, ieftPXM, ieftTGA, ieftTIFF, ieftWBMP};
const char16_t* const TypeName[13] = {u"BMP", u"GIF", u"J2K", u"JP2", u"JPG", u"ICO", u"PCX",
                                      u"PDF", u"PNG", u"PXM", u"TGA", u"TIF", u"WBMP"};

bool InMask(const WideString& Ext, Integer Mask) {
  if (Mask < 0) return false;
  // Whole extensions of the mask ("*.jpg;*.jpeg"), so ".jp" matches none.
  const WideString M = OpenFilterMasks[static_cast<size_t>(Mask)] + u";";
  return M.find(u"*" + Ext + u";") != WideString::npos;
}

// The save dialog's rows: the 13 types in their order.
WideString SaveFilterText() {
  WideString Filter;
  for (Integer I = 0; I < 13; ++I) {
    if (I) Filter += u"|";
    const WideString Mask = TypeMask[I] < 0 ? WideString(u"*.pdf") : OpenFilterMasks[static_cast<size_t>(TypeMask[I])];
    Filter += WideString(TypeName[I]) + u" (" + Mask + u")|" + Mask;
  }
  return Filter;
}

}  // namespace

Integer SaveFilterIndex(const WideString& Extension) {
  if (Extension.empty()) return 1;
  // Checked in this order; a later match wins.
  static const std::pair<Integer, Integer> Order[] = {{15, 2},  {18, 3},  {17, 4},  {16, 5},  {26, 6}, {30, 7},
                                                      {21, 9},  {20, 10}, {22, 11}, {23, 12}, {29, 13}};
  Integer Index = 1;
  for (auto [Mask, I] : Order)
    if (OpenFilterMasks[static_cast<size_t>(Mask)].find(Extension) != WideString::npos) Index = I;
  return Index;
}

Integer SaveFileType(Integer FilterIndex) {
  return FilterIndex >= 1 && FilterIndex <= 13 ? TypeFile[FilterIndex - 1] : ieftBMP;
}

WideString SaveNameForType(const WideString& Name, Integer FilterIndex) {
  if (FilterIndex < 1 || FilterIndex > 13) FilterIndex = 1;
  const WideString Ext = LowerCase(ExtractFileExt(Name));
  const WideString Own = SaveExtensions[static_cast<size_t>(FilterIndex - 1)];
  if (!Ext.empty() && (Ext == Own || InMask(Ext, TypeMask[FilterIndex - 1]))) return Name;
  return Name + Own;
}

Integer SaveTypeOfName(const WideString& Name, Integer FilterIndex) {
  const WideString Ext = LowerCase(ExtractFileExt(Name));
  if (Ext.empty()) return FilterIndex;
  if (FilterIndex >= 1 && FilterIndex <= 13 &&
      (Ext == SaveExtensions[static_cast<size_t>(FilterIndex - 1)] || InMask(Ext, TypeMask[FilterIndex - 1])))
    return FilterIndex;
  for (Integer I = 1; I <= 13; ++I)
    if (Ext == SaveExtensions[static_cast<size_t>(I - 1)] || InMask(Ext, TypeMask[I - 1])) return I;
  return FilterIndex;
}

WideString NetpbmNameKeeping(const WideString& Name, bool Bilevel, bool Grey) {
  const WideString Ext = LowerCase(ExtractFileExt(Name));
  if ((Ext == u".pbm" && !Bilevel) || (Ext == u".pgm" && !Bilevel && !Grey))
    return ChangeFileExt(Name, Grey ? u".pgm" : u".ppm");
  return Name;
}

Integer SaveTypeOfFile(const WideString& FileName, Integer Own) {
  TIEFileFormatInfoRef Info = IEFindFormatInfoByExtension(ExtractFileExt(FileName));
  return Info && Info->WriteRoutine ? Info->FileType : Own;
}

bool SaveWithType(TZiduzUvIO* IO, const WideString& FileName, Integer FileType) {
  IO->SetAborting(false);
  try {
    switch (FileType) {
      case ieftBMP: IO->SaveToFileBMP(FileName); break;
      case ieftGIF: IO->SaveToFileGIF(FileName); break;
      case ieftJ2K: IO->SaveToFileJ2K(FileName); break;
      case ieftJP2: IO->SaveToFileJP2(FileName); break;
      case ieftJPEG: IO->SaveToFileJPEG(FileName); break;
      case ieftICO: IO->SaveToFileICO(FileName); break;
      case ieftPCX: IO->SaveToFilePCX(FileName); break;
      case ieftDCX: IO->SaveToFileDCX(FileName); break;
      case ieftPDF: IO->SaveToFilePDF(FileName); break;
      case ieftPNG: IO->SaveToFilePNG(FileName); break;
      case ieftPXM: IO->SaveToFilePXM(FileName); break;
      case ieftTGA: IO->SaveToFileTGA(FileName); break;
      case ieftTIFF: IO->SaveToFileTIFF(FileName); break;
      case ieftWBMP: IO->SaveToFileWBMP(FileName); break;
      case ieftPSD: IO->SaveToFilePSD(FileName); break;
      case ieftHDP: IO->SaveToFileHDP(FileName); break;
      default: IO->SaveToFile(FileName); break;
    }
  } catch (const std::exception&) {
    // Any failure, the library's own or another (memory running out), is
    // a write that failed.
    return false;
  }
  return !IO->Aborting();
}

void DescribeOwnFile(TIOParamsVals& P) {
  P.SetImageIndex(0);
  P.SetImageCount(1);
  P.TIFF_PAGENUMBER = P.TIFF_PAGECOUNT = -1;
}

void RenderFlattened(TZiduzUvView* V, TIEBitmap* Out) {
  if (V->LayersCount() <= 1) {
    Out->Assign(V->GetIEBitmap());
    return;
  }
  // As FlattenDocument does it, with every object's cut given back after.
  std::vector<bool> Cropped;
  for (Integer I = 1; I < V->LayersCount(); ++I) {
    Cropped.push_back(V->Layers(I)->Cropped);
    V->Layers(I)->Cropped = true;
  }
  const Integer W = V->Layers(0)->Bitmap->Width(), H = V->Layers(0)->Bitmap->Height();
  Out->Allocate(std::max(W, 1), std::max(H, 1), ie24RGB);
  Out->Fill(static_cast<double>(static_cast<Cardinal>(ColorToRGB(V->Background()))));
  V->RenderLayersTo(Out);
  Out->RemoveAlphaChannel(false, 0);
  for (Integer I = 1; I < V->LayersCount(); ++I) V->Layers(I)->Cropped = Cropped[static_cast<size_t>(I - 1)];
}

TIEBitmap* WholePicture(TZiduzUvView* V, TIEBitmap& Holder) {
  if (V->LayersCount() <= 1) return V->GetIEBitmap();
  RenderFlattened(V, &Holder);
  return &Holder;
}

namespace {

// The document's parameter record as it was before Save As: given back when
// the command is done with it, and in any case when the command ends, by a
// failure of any kind too.
class TRecordKeeper {
 public:
  explicit TRecordKeeper(TIOParamsVals& P) : FP(P), FOwn(nullptr) { FOwn.Assign(&P); }
  ~TRecordKeeper() {
    try {
      GiveBack();
    } catch (...) {
    }
  }
  TRecordKeeper(const TRecordKeeper&) = delete;
  TRecordKeeper& operator=(const TRecordKeeper&) = delete;
  void GiveBack() {
    if (FDone) return;
    FDone = true;
    FP.Assign(&FOwn);
  }

 private:
  TIOParamsVals& FP;
  TIOParamsVals FOwn;
  bool FDone = false;
};

TfrmChild* DocumentOf(TfrmMain* M, TObject* Sender) {
  if (auto* C = dynamic_cast<TfrmChild*>(Sender)) return C;
  return M->ActiveChild();
}

bool IsBilevel(TIEBitmap* B) { return B && B->PixelFormat() == ie1g; }

// A grey picture, also one held as true colour (a grey file loads so).
bool IsGrey(TIEBitmap* B) {
  if (!B) return false;
  if (B->PixelFormat() == ie8g || B->PixelFormat() == ie16g) return true;
  if (B->PixelFormat() != ie24RGB) return false;
  for (Integer Y = 0; Y < B->Height(); ++Y) {
    const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
    for (Integer X = 0; X < B->Width(); ++X)
      if (Row[X].r != Row[X].g || Row[X].g != Row[X].b) return false;
  }
  return true;
}

// Layers become the picture before a write; a single layer stays as it is,
// alpha channel and pixel format included.
void Flatten(TfrmMain* M, TfrmChild* C) { M->FlattenDocument(C, false); }

}  // namespace

void TfrmMain::FlattenDocument(TfrmChild* C, bool Merge) {
  TZiduzUvView* V = C->IE1;
  if (V->LayersCount() > 1) {
    // Objects are cut to the picture: one that reaches past its edge does
    // not make the picture larger.
    for (Integer I = 1; I < V->LayersCount(); ++I) V->Layers(I)->Cropped = true;
    V->FlattenLayers();
    if (Merge) C->Changed(true);
  }
  // The layer window has nothing left to merge.
  if (TextObjects && TextObjects->frmText) TextObjects->frmText->btnCompose->SetEnabled(false);
}

bool TfrmMain::RunSaveAsDialog(TZiduzUvIO* IO, const WideString& InitialDir, WideString& FileName,
                               Integer& FilterIndex) {
  if (!SDlg1) {
    SDlg1 = new TSaveZiduzUvDialog(this);
    SDlg1->SetName(u"SDlg1");
    SDlg1->SetAutoSetFilter(false);
    SDlg1->SetFilter(SaveFilterText());
    SDlg1->SetOptions(TOpenOptions{ofOverwritePrompt, ofHideReadOnly, ofExtensionDifferent, ofPathMustExist,
                                   ofEnableSizing});
    SDlg1->SetExOptions(TIESaveDlgOpt{sdShowPreview, sdShowAdvanced});
  }
  TSaveZiduzUvDialog* D = SDlg1;
  D->SetMsgLanguage(msSystem);
  D->SetFilterIndex(FilterIndex);
  if (!InitialDir.empty()) D->SetInitialDir(InitialDir);
  D->SetAttachedZiduzUvIO(IO);
  D->SetFileName(FileName);
  D->SetDefaultExt(SaveExtensions[static_cast<size_t>(FilterIndex - 1)].substr(1));
  // The dialog asks about the name it shows; a name that will grow the
  // type's extension is asked about here.
  const bool Bilevel = IsBilevel(IO->IEBitmap()), Grey = IsGrey(IO->IEBitmap());
  D->OnCanClose = [D, Bilevel, Grey](TObject*, bool& CanClose) {
    const WideString Name = D->FileName();
    const Integer Type = SaveTypeOfName(Name, D->FilterIndex());
    WideString Target = SaveNameForType(Name, Type);
    if (SaveFileType(Type) == ieftPXM) Target = NetpbmNameKeeping(Target, Bilevel, Grey);
    if (Target != Name && FileExists(Target))
      CanClose = MessageBox(nullptr, ExtractFileName(Target) + u" already exists.\nDo you want to replace it?",
                            D->Title(), MB_YESNO | MB_ICONWARNING) == IDYES;
  };
  if (!D->Execute()) return false;
  FileName = D->FileName();
  FilterIndex = D->FilterIndex();
  if (FilterIndex < 1 || FilterIndex > 13) FilterIndex = SaveFilterIndex(LowerCase(ExtractFileExt(FileName)));
  return true;
}

bool TfrmMain::mnuSaveClick(TObject* Sender) {
  TfrmChild* C = DocumentOf(this, Sender);
  if (!C) return false;
  const bool Watching = C->Notifier->Enabled();
  C->Notifier->SetEnabledValue(false);
  TZiduzUvIO* IO = C->IE1->GetIO();
  TIOParamsVals& P = IO->Params();
  P.JPEG_QUALITY = Ini.Int(u"JPEG_Q");
  P.J2000_RATE = Ini.Int(u"JPEG2000_R") / 1000.0;
  Flatten(this, C);
  bool Ok = true;
  const Integer Type = SaveTypeOfFile(C->FileName, P.FILETYPE);
  // Only the records of a file that is a JPEG already can be written alone.
  if (Type != ieftJPEG || C->Modified || P.FILETYPE != ieftJPEG) {
    C->SetIPTC();
    Ok = SaveWithType(IO, C->FileName, Type);
  } else if (C->IPTCModified) {
    C->SetIPTC();
    IO->SetAborting(false);
    Ok = IO->InjectJPEGIPTC(C->FileName);
  }
  if (!Ok) {
    Finished();
    ShowMessageF1("ErrorWritingFile", C->FileName, MB_OK | MB_ICONERROR);
  }
  Finished();
  // After a failed write the document still differs from its file.
  if (Ok) {
    C->IPTC_Changed(false);
    C->Changed(false);
  }
  ActiveWinChanged(this);
  C->Notifier->SetEnabledValue(Watching);
  return Ok;
}

bool TfrmMain::mnuSaveAsClick(TObject* Sender) {
  TfrmChild* C = DocumentOf(this, Sender);
  if (!C) return false;
  TTBCustomItem* SaveItem = Item("mnuSave");
  const bool SaveWasEnabled = SaveItem->Enabled();
  const bool WasModified = C->Modified;
  Integer Index = SaveFilterIndex(LowerCase(ExtractFileExt(C->FileName)));
  TZiduzUvIO* IO = C->IE1->GetIO();
  IO->SetMsgLanguage(msSystem);
  IO->SetSimplifiedParamsDialogs(false);
  TIOParamsVals& P = IO->Params();
  // The dialog's options and the write work on the document's record; what
  // they leave there describes the copy, not the document's own file, which
  // the next Save writes: the record is given back afterwards.
  TRecordKeeper Own(P);
  WideString Name = ChangeFileExt(ExtractFileName(C->FileName), u"");
  if ((P.FILETYPE == ieftTIFF && P.TIFF_IMAGECOUNT > 1))
    Name += u"-" + SetString("Page") + IntToStr(P.TIFF_IMAGEINDEX + 1);
  else if (P.FILETYPE == ieftGIF && P.GIF_IMAGECOUNT > 1)
    Name += u"-" + SetString("Page") + IntToStr(P.GIF_IMAGEINDEX + 1);
  else if (P.FILETYPE == ieftDCX && P.IMAGECOUNT > 1)
    Name += u"-" + SetString("Page") + IntToStr(P.IMAGEINDEX + 1);
  P.JPEG_QUALITY = Ini.Int(u"JPEG_Q");
  P.J2000_RATE = Ini.Int(u"JPEG2000_R") / 1000.0;
  // A source whose samples hold fewer colours than the picture in memory (a
  // GIF, a palette or fewer than 8 bits a sample, while the picture is true
  // colour) would make the writer drop colours it never saw: 8 bits, 3 samples.
  if (P.FILETYPE == ieftGIF || (C->IE1->GetIEBitmap()->PixelFormat() == ie24RGB && P.SAMPLESPERPIXEL == 1 &&
                                (P.COLORMAPCOUNT > 0 || P.BITSPERSAMPLE < 8))) {
    P.BITSPERSAMPLE = 8;
    P.SAMPLESPERPIXEL = 3;
  }
  // The options pages offer the resolution for the copy saved here.
  P.DPIEditing = true;
  // Camera RAW and unknown files: the resolution the file itself states.
  if (FileExists(C->FileName)) {
    TZiduzUvIO Probe(nullptr);
    Probe.ReadParamsFromFile(C->FileName);
    const TIOParamsVals& Q = Probe.Params();
    if (Q.FILETYPE == ieftUSER || Q.FILETYPE == 0) {
      const Integer x = Q.EXIF_XRESOLUTION > 0 ? static_cast<Integer>(Round(Q.EXIF_XRESOLUTION)) : Q.DPIX;
      const Integer y = Q.EXIF_YRESOLUTION > 0 ? static_cast<Integer>(Round(Q.EXIF_YRESOLUTION)) : Q.DPIY;
      if (x > 0 && y > 0) {
        P.EXIF_XRESOLUTION = x;
        P.EXIF_YRESOLUTION = y;
        P.SetDpiX(x);
        P.SetDpiY(y);
      }
    }
  }
  bool Ok = false;
  WideString Chosen = Name;
  const WideString Folder = ExtractFilePath(C->FileName);
  if (!(SaveAsDialog ? SaveAsDialog(Folder, Chosen, Index) : RunSaveAsDialog(IO, Folder, Chosen, Index))) {
    C->Changed(WasModified);
    Own.GiveBack();
  } else {
    // An extension the user typed chooses its own type; a netpbm name keeps
    // the picture's colours.
    Index = SaveTypeOfName(Chosen, Index);
    WideString Target = SaveNameForType(Chosen, Index);
    if (SaveFileType(Index) == ieftPXM) {
      TIEBitmap* B = C->IE1->GetIEBitmap();
      const bool Bilevel = IsBilevel(B), Grey = IsGrey(B);
      Target = NetpbmNameKeeping(Target, Bilevel, Grey);
      // A ".pxm" name follows the parameters: they say what the picture is.
      P.BITSPERSAMPLE = Bilevel ? 1 : B->PixelFormat() == ieRGB48 || B->PixelFormat() == ie16g ? 16 : 8;
      P.SAMPLESPERPIXEL = Bilevel || Grey ? 1 : 3;
    }
    {
      Application->ProcessMessages();
      C->SetIPTC();
      Flatten(this, C);
      DescribeOwnFile(P);
      Ok = SaveWithType(IO, Target, SaveFileType(Index));
      if (Ok) {
        C->Changed(false);
      } else {
        Finished();
        ShowMessageF1("ErrorWritingFile", Target, MB_OK | MB_ICONERROR);
      }
      Finished();
      Ini.Int(u"JPEG_Q") = P.JPEG_QUALITY;
      Ini.Int(u"JPEG2000_R") = static_cast<Integer>(Round(P.J2000_RATE * 1000));
      Own.GiveBack();
      // The open/browse window shows the folder saved into, with the new file.
      if (frmOpen) {
        frmOpen->ShowFolder(ExtractFilePath(Target));
        frmOpen->FList->FullRefresh();
        frmOpen->ListChanged = false;
      }
      if (Ok && Index != 8) {
        // In the window that was saved, also when another became active
        // while the dialog was up (a file handed over by a second start).
        if (Ini.Int(u"OpenASave") == 1) FileOpen(Target, true, false, false, C);
        else if (Ini.Int(u"OpenASave") == 2) FileOpen(Target, true, true, false);
      }
    }
  }
  for (const char* N : {"mnuSave", "btnSave"})
    if (TTBCustomItem* It = Item(N)) It->SetEnabled(SaveWasEnabled);
  return Ok;
}
