// The rotate dialog: an angle, antialiasing and a background colour, with a
// preview on a reduced copy of the picture that always starts again from
// the unturned copy.
#pragma once

#include "platform/ui/windows/forms.h"

class TZiduzUvView;
class TEdit;
class TUpDown;
class TCheckBox;
class TLabel;
class TButton;
class TFcPanel;

// The size of a preview of a W x H picture inside a Cw x Ch control: as
// large as fits, both sides at least 1.
void RotatePreviewSize(Integer W, Integer H, Integer Cw, Integer Ch, Integer& PW, Integer& PH);

class TfrmRotate : public TForm {
 public:
  explicit TfrmRotate(TComponent* AOwner);

  TZiduzUvView* IE = nullptr;
  TEdit* E1 = nullptr;
  TUpDown* UpDown1 = nullptr;
  TCheckBox* CB1 = nullptr;
  TFcPanel* btnColor = nullptr;
  TLabel *L1 = nullptr, *L3 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr;
  TColor BackColor = 0x808080;

  // Shows Source reduced to fit the preview control.
  void SetPicture(TZiduzUvView* Source);
  void FormShow(TObject* Sender);
  // The angle or antialiasing changed: the preview turns the unturned copy.
  void E1Change(TObject* Sender);
  Integer Angle() const;
};
