// The multi-image I/O's opener of the save-parameters dialog.
#include <algorithm>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/io/iepreviewsdialog.h"
#include "platform/ui/windows/forms.h"

bool TZiduzUvMIO::DoPreviews(Integer Frame, TIEParamsDialogPages Pages) {
  if (OnDoPreviews) {
    bool Handled = false;
    OnDoPreviews(this, Handled);
    if (Handled) return true;
  }
  if (!FAttachedMView || !IEShowPreviewsDialog) return false;
  if (FAttachedMView->GetImageCount() > 0 && FAttachedMView->SelectedImage() < 0)
    FAttachedMView->SetSelectedImage(0);
  TIEBitmap* Selected = FAttachedMView->GetIEBitmap();
  TIOParamsVals* Params = GetFrameParams(std::max(Frame, 0));
  if (!Selected || Selected->Width() == 0 || Selected->Height() == 0 || !Params) return false;
  // The dialog shows and encodes a 24-bit copy; the grid's picture stays as it is.
  TIEBitmap Copy;
  Copy.Assign(Selected);
  if (Copy.PixelFormat() != ie24RGB && Copy.PixelFormat() != ie1g) Copy.ConvertToPixelFormat(ie24RGB);
  TIEPreviewsRequest R;
  R.Sender = this;
  R.Params = Params;
  R.Picture = &Copy;
  R.Pages = Pages;
  R.PreviewsParams = PreviewsParams;
  if (SimplifiedParamsDialogs) {
    // Not the I/O companion's heights: this opener's form is a little shorter.
    const Integer Ppi = Screen ? Screen->PixelsPerInch() : 96;
    R.PageControlHeight = static_cast<Integer>(Ppi * 1.2708333333333333334);
    R.FormHeight = static_cast<Integer>(Ppi * 3.4375);
  }
  R.MonoConversionMode = MonoConversionMode;
  R.Language = MsgLanguage;
  R.Font = PreviewFont();
  R.OnIOPreview = OnIOPreview;
  const bool Ok = IEShowPreviewsDialog(R);
  if (Frame < 0) CopyCompressionToAll();
  UpdateView();
  return Ok;
}
