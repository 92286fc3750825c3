// The information window: the active picture's general information (Tag 0)
// or its EXIF data (Tag 1) in a read-only memo, rebuilt each time the window
// becomes active.
#pragma once

#include "platform/ui/windows/forms.h"

class TMemo;
class TButton;

class TfrmExif : public TForm {
 public:
  explicit TfrmExif(TComponent* AOwner);

  TMemo* Memo1 = nullptr;
  TButton* btnOK = nullptr;

  void FormShow(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
};
