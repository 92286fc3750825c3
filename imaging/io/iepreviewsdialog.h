// The save-parameters dialog as the I/O companions reach it: the browsing
// library, which holds the dialog, installs it here, since the imaging
// library cannot depend on it.
#pragma once

#include "imaging/core/messages/iemessages.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"

class TIEBitmap;
class TFont;
class TIOParamsVals;

// What an opener hands the dialog.
struct TIEPreviewsRequest {
  TObject* Sender = nullptr;          // the opener, for OnIOPreview
  TIOParamsVals* Params = nullptr;    // OK and Apply write the active page's fields here
  TIEBitmap* Picture = nullptr;       // shown and encoded; the dialog never changes it
  TIEParamsDialogPages Pages = 0;
  TIOPreviewsParams PreviewsParams = 0;
  // Non-zero: the page control's and the form's heights in pixels (the
  // shorter layout of SimplifiedParamsDialogs).
  Integer PageControlHeight = 0;
  Integer FormHeight = 0;
  Byte MonoConversionMode = 1;
  TMsgLanguage Language = msSystem;
  TFont* Font = nullptr;              // copied; nil keeps the form's own
  TIEIOPreviewEvent OnIOPreview;      // gets the form before it shows
};

// Shows the dialog modally; true when it closed with OK. Nil while no
// dialog is installed: the openers then answer false. Replaceable (tests).
extern bool (*IEShowPreviewsDialog)(const TIEPreviewsRequest& Request);
