// The I/O companion's opener of the save-parameters dialog.
#include <memory>

#include "imaging/io/iepreviewsdialog.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/ui/windows/forms.h"

bool (*IEShowPreviewsDialog)(const TIEPreviewsRequest& Request) = nullptr;

bool TZiduzUvIO::DoPreviews(TIEParamsDialogPages Pages) {
  if (OnDoPreviews) {
    bool Handled = false;
    OnDoPreviews(this, Handled);
    if (Handled) return true;
  }
  if (!IEShowPreviewsDialog || !PrepareBitmap()) return false;
  // The dialog shows and encodes 24-bit pictures (1-bit ones as they are).
  // It gets a copy: converting the document itself would reduce a paletted,
  // 16-bit, 48-bit, CMYK or Lab picture for good, even on Cancel.
  TIEBitmap Copy;
  Copy.Assign(IEBitmap());
  if (Copy.PixelFormat() != ie24RGB && Copy.PixelFormat() != ie1g) Copy.ConvertToPixelFormat(ie24RGB);
  TIEPreviewsRequest R;
  R.Sender = this;
  R.Params = FParams.get();
  R.Picture = &Copy;
  R.Pages = Pages;
  R.PreviewsParams = FPreviewsParams;
  if (FSimplifiedParamsDialogs) {
    const Integer Ppi = Screen ? Screen->PixelsPerInch() : 96;
    R.PageControlHeight = Ppi * 61 / 48;
    R.FormHeight = static_cast<Integer>(Ppi * 3.75);
  }
  R.MonoConversionMode = FMonoConversionMode;
  R.Language = FMsgLanguage;
  R.Font = FPreviewFont.get();
  R.OnIOPreview = OnIOPreview;
  return IEShowPreviewsDialog(R);
}
