// The information window's texts: what the active picture is (file, sizes,
// compression, type, pages, colour model, dimensions, depth, date) and what
// its EXIF block says about the camera and the exposure.
#include "app/dialogs/frmexif.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/imageinfo.h"
#include "app/main/uitexts.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/messages/iemessages.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/dateutils.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

constexpr Integer TypeTIFF = 1, TypePCX = 4, TypeDCX = 19;

// A floating-point value in the general format with the locale's separator.
WideString General(double Value) { return FloatToStr(Value, LocaleDecimalSeparator()); }

}  // namespace

// Does nothing unless a document is active and the information form exists. Otherwise it refills
// the form's memo from the start, so it can be called again whenever the picture changes.
void TfrmMain::GetImageInfo() {
  TfrmChild* C = ActiveChild();
  if (!C || !frmExif) return;
  TStrings* Lines = frmExif->Memo1->Lines();
  Lines->Clear();
  const TIOParamsVals& P = C->IE1->GetIO()->Params();
  TIEBitmap* B = C->IE1->Layers(0)->Bitmap;
  // Without a bitmap both sizes are 0, and the memory size with them. They are 64 bits wide to
  // keep the product below from overflowing: 40000 x 30000 at 3 bytes is 3,600,000,000, above the
  // 32-bit limit of 2,147,483,647.
  const int64_t W = B ? B->Width() : 0, H = B ? B->Height() : 0;

  // A count of 0 or 1 leaves the single frame assumed here. Each later test overrides the earlier
  // ones.
  Integer Frames = 1;
  if (P.GIF_IMAGECOUNT > 1) Frames = P.GIF_IMAGECOUNT;
  if (P.TIFF_IMAGECOUNT > 1) Frames = P.TIFF_IMAGECOUNT;
  if (P.FILETYPE == TypeDCX && P.IMAGECOUNT > 1) Frames = P.IMAGECOUNT;
  const Integer Bytes = InfoBytesPerPixel(P.SAMPLESPERPIXEL, P.BITSPERSAMPLE, P.COLORMAPCOUNT > 0,
                                          B && B->PixelFormat() == ie1g, P.FILETYPE);
  // In 64 bits: a large picture's memory size does not fit 32.
  const int64_t Memory = int64_t(Bytes) * Frames * W * H;

  // Stays empty for a picture in memory or when the file's time cannot be read, and the date line
  // is then left out at the end.
  WideString Date;
  // FileOpen sets the tag to 1 for a picture read from a file and mnuResizeClick sets it to 0. The
  // file must also still exist, since its size and date are read from disk.
  const bool FromFile = C->IE2->Tag() == 1 && FileExists(C->FileName);
  if (FromFile) {
    const int64_t FileSize = GetFileSize(C->FileName);
    Lines->Add(SetString("FileName") + u": " + ExtractFileName(C->FileName));
    Lines->Add(SetString("Directory") + u": " + ExcludeTrailingPathDelimiter(ExtractFilePath(C->FileName)));
    Lines->Add(SetString("FileSize") + u": " + InfoSizeText(FileSize));
    Lines->Add(SetString("MemorySize") + u": " + InfoSizeText(Memory));
    Lines->Add(SetString("Compression") + u": " + InfoRatioText(Memory, FileSize, LocaleDecimalSeparator()));
    Lines->Add(SetString("FileType") + u": " + P.GetFileTypeStr());
    if (Frames > 1) Lines->Add(SetString("Pages") + u": " + IntToStr(Frames));
    const WideString Photometric = InfoPhotometricName(P.TIFF_PHOTOMETINTEPRET);
    if (P.FILETYPE == TypeTIFF && !Photometric.empty())
      Lines->Add(IEGetMessage(50, msSystem) + u": " + Photometric);
    TDateTime Modified{};
    if (FileAge(C->FileName, Modified)) Date = DateTimeToStr(Modified);
  } else {
    Lines->Add(SetString("FileName") + u": Not a file");
    Lines->Add(SetString("FileType") + u": Temporary memory Bitmap");
    Lines->Add(SetString("MemorySize") + u": " + InfoSizeText(Memory));
  }
  // The EXIF_ labels are joined straight to their values, while the others get ": " added here.
  // Their texts must therefore bring their own separator.
  Lines->Add(SetString("EXIF_ImageWidth") + IntToStr(W) + u" " + SetString("pixels"));
  Lines->Add(SetString("EXIF_ImageHeight") + IntToStr(H) + u" " + SetString("pixels"));
  // A resolution the file does not state (the default put in its place) is
  // not the file's: it is left out.
  if (!Item("mnuExif")->Enabled()) {
    // A stated value of 0 or 1 is dropped as well, and each axis is judged by itself.
    if (P.DPIX > 1 && !P.DPIX_DEFAULT) Lines->Add(SetString("EXIF_XResolution") + IntToStr(P.DPIX) + u" dpi");
    if (P.DPIY > 1 && !P.DPIY_DEFAULT) Lines->Add(SetString("EXIF_YResolution") + IntToStr(P.DPIY) + u" dpi");
  }
  Lines->Add(SetString("Bits") + u": " + InfoColorDepthText(P.SAMPLESPERPIXEL, P.BITSPERSAMPLE));
  if (!Date.empty()) Lines->Add(SetString("EXIF_DateTime") + Date);
}

void TfrmMain::GetExifInfo() {
  TfrmChild* C = ActiveChild();
  if (!C || !frmExif) return;
  TStrings* Lines = frmExif->Memo1->Lines();
  Lines->Clear();
  const TIOParamsVals& P = C->IE1->GetIO()->Params();
  // The memo has been cleared by now, so a picture without EXIF data shows an empty one rather
  // than the previous picture's values.
  if (!P.EXIF_HASEXIF) return;
  auto Text = [&](const char* Key, const AnsiString& Value) {
    if (!Value.empty()) Lines->Add(SetString(Key) + AnsiToWide(Value));
  };
  // The value is tested after formatting, so whatever prints as "0" counts as absent and gets no
  // line. Negative values are kept: -0.5 still shows.
  auto Number = [&](const char* Key, double Value, const WideString& After) {
    const WideString V = General(Value);
    if (V != u"0") Lines->Add(SetString(Key) + V + After);
  };
  // In EXIF, unit 2 is the inch and 3 the centimetre. With any other value the resolution is shown
  // as a bare number.
  WideString Unit;
  if (P.EXIF_RESOLUTIONUNIT == 2) Unit = u" dpi";
  if (P.EXIF_RESOLUTIONUNIT == 3) Unit = u" dots per cm";

  Text("EXIF_Make", P.EXIF_MAKE);
  Text("EXIF_Model", P.EXIF_IMAGEDESCRIPTION);
  Text("EXIF_ModelNr", P.EXIF_MODEL);
  Text("EXIF_Software", P.EXIF_SOFTWARE);
  Text("EXIF_Version", P.EXIF_EXIFVERSION);
  const WideString Pixels = u" " + SetString("pixels");
  if (P.EXIF_EXIFIMAGEWIDTH != 0) Lines->Add(SetString("EXIF_ImageWidth") + IntToStr(P.EXIF_EXIFIMAGEWIDTH) + Pixels);
  if (P.EXIF_EXIFIMAGEHEIGHT != 0)
    Lines->Add(SetString("EXIF_ImageHeight") + IntToStr(P.EXIF_EXIFIMAGEHEIGHT) + Pixels);
  // Without a resolution in the file the EXIF one holds the default put in
  // its place: it is not shown.
  if (!P.DPIX_DEFAULT) Number("EXIF_XResolution", P.EXIF_XRESOLUTION, Unit);
  if (!P.DPIY_DEFAULT) Number("EXIF_YResolution", P.EXIF_YRESOLUTION, Unit);
  const WideString Ratio = General(P.EXIF_COMPRESSEDBITSPERPIXEL);
  if (Ratio != u"0") Lines->Add(SetString("Compression") + u": " + Ratio + u":1");
  Number("EXIF_FocalLength", P.EXIF_FOCALLENGTH, u" mm");
  // The field is an array; only its first rating is shown, and 0 there means none was recorded.
  if (P.EXIF_ISOSPEEDRATINGS[0] != 0) Lines->Add(u"ISO: " + IntToStr(P.EXIF_ISOSPEEDRATINGS[0]));
  if (P.EXIF_EXPOSUREPROGRAM != 0)
    Lines->Add(SetString("EXIF_ExposurePr") + InfoExposureProgramText(P.EXIF_EXPOSUREPROGRAM));
  Number("EXIF_Aperture", P.EXIF_FNUMBER, u"");
  Number("EXIF_MaxAperture", P.EXIF_MAXAPERTUREVALUE, u"");
  // The label ends in "1/": the time is shown as its reciprocal.
  if (General(P.EXIF_EXPOSURETIME) != u"0")
    Lines->Add(SetString("EXIF_ExpTime") + General(1.0 / P.EXIF_EXPOSURETIME) + u" sec.");
  Number("EXIF_Brightness", P.EXIF_BRIGHTNESSVALUE, u" APEX");
  // Since Number drops zeros, a compensation of exactly 0 EV gives no line.
  Number("EXIF_Compensation", P.EXIF_EXPOSUREBIASVALUE, u" EV");
  Number("EXIF_Distance", P.EXIF_SUBJECTDISTANCE, u" m");
  // A block without a flash tag says nothing about a flash.
  if (P.EXIF_TAGSPRESENT.IndexOf(IETAG_FLASH) >= 0)
    Lines->Add(SetString("EXIF_Flash") + SetString(ExifFlashFired(P.EXIF_FLASH) ? "EXIF_FlashYes" : "EXIF_FlashNo"));
  // EXIF uses 1 for sRGB. The label is the whole line here, with no value after it, so other
  // colour spaces are not mentioned.
  if (P.EXIF_COLORSPACE == 1) Lines->Add(SetString("EXIF_ColorSpace"));
  Text("EXIF_SoundFile", P.EXIF_RELATEDSOUNDFILE);
  // Added as the text stored in the block, which EXIF writes as "YYYY:MM:DD HH:MM:SS", unlike the
  // file date in GetImageInfo, which goes through DateTimeToStr.
  Text("EXIF_DateTime", P.EXIF_DATETIME);
}

void TfrmMain::mnuExifClick(TObject* Sender) {
  if (!frmExif) frmExif = new TfrmExif(this);
  // One form serves both commands, so the tag is set at every opening: 1 for the EXIF texts, 0 for
  // the general information. The form has to exist first, because GetImageInfo and GetExifInfo
  // return at once without it.
  frmExif->SetTag(Sender == Item("mnuExif") ? 1 : 0);
  GtShowDialogForm(frmExif);
}

void TfrmMain::BindOutputCommands() {
  // Both items share a handler that tells them apart by the sender, so S must be passed on
  // unchanged.
  for (const char* N : {"mnuInformation", "mnuExif"}) Item(N)->OnClick = [this](TObject* S) { mnuExifClick(S); };
  for (const char* N : {"mnuCenter", "mnuTile", "mnuStretch", "mnuClear"})
    Item(N)->OnClick = [this](TObject* S) { mnuCenterClick(S); };
  Item("mnuPreviousWallP")->OnClick = [this](TObject* S) { mnuPreviousWallPClick(S); };
  for (const char* N : {"mnuPrint", "btnPrint"}) Item(N)->OnClick = [this](TObject* S) { mnuPrintClick(S); };
  // Made hidden with the menus; nothing else would lead to the album.
  Item("mnuIndex")->SetVisible(true);
}
