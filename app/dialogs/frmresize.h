// The resize dialog: new width and height, optionally keeping the picture's
// proportions, and the resampling filter.
#pragma once

#include "platform/ui/windows/forms.h"

class TEdit;
class TCheckBox;
class TComboBox;
class TLabel;
class TButton;

// The other side of a W x H picture when one side becomes Value, rounded
// half to even; 0 for an empty picture.
Integer ProportionalSide(Integer Value, Integer Side, Integer OtherSide);

class TfrmResize : public TForm {
 public:
  explicit TfrmResize(TComponent* AOwner);

  TEdit *E1 = nullptr, *E2 = nullptr;
  TCheckBox* CB1 = nullptr;
  TComboBox* ComboBox1 = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr, *L3 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr;
  Integer OriginalWidth = 0, OriginalHeight = 0;
  bool Updating = false;

  void FormActivate(TObject* Sender);
  void E1Change(TObject* Sender);
  void E2Change(TObject* Sender);
};
