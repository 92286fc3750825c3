// The new-picture dialog: width, height and background colour.
#pragma once

#include "platform/ui/windows/forms.h"

class TEdit;
class TLabel;
class TButton;
class TFcPanel;

class TfrmNew : public TForm {
 public:
  explicit TfrmNew(TComponent* AOwner);

  TEdit *E1 = nullptr, *E2 = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr, *L3 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr;
  TFcPanel* btnColor = nullptr;
  // The size confirmed last.
  Integer ImageWidth = 200, ImageHeight = 200;
  // The background colour chosen.
  TColor Color() const;

  void FormShow(TObject* Sender);
  // Takes the size when both edits hold 1 .. 15000; otherwise says so and
  // keeps the dialog open.
  void btnOKClick(TObject* Sender);
};
