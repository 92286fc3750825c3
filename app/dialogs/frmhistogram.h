// The histogram dialog: one channel of the active picture at a time, the
// channel kept between openings.
#pragma once

#include "platform/ui/windows/forms.h"

class THistogramBox;
class TZiduzUvProc;
class TComboBox;
class TLabel;
class TButton;

class TfrmHistogram : public TForm {
 public:
  explicit TfrmHistogram(TComponent* AOwner);

  THistogramBox* HistogramBox1 = nullptr;
  TZiduzUvProc* ZiduzUvProc1 = nullptr;
  TComboBox* CB1 = nullptr;
  TLabel* L1 = nullptr;
  TButton* btnOK = nullptr;
  Integer Channel = 0;

  void FormShow(TObject* Sender);
  void CB1Change(TObject* Sender);
};
