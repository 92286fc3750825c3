// The about box: version, home page and support mail, the two addresses
// opened by the desktop.
#pragma once

#include "platform/ui/windows/forms.h"

class TImage;
class TLabel;
class TButton;

extern const char16_t* const GtHomePage;
extern const char16_t* const GtSupportMail;

class TfrmAbout : public TForm {
 public:
  explicit TfrmAbout(TComponent* AOwner);

  TImage* Im1 = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr, *L3 = nullptr, *L4 = nullptr, *L5 = nullptr, *L6 = nullptr;
  TButton* btnOK = nullptr;

  void FormShow(TObject* Sender);
  void L4Click(TObject* Sender);
  void L6Click(TObject* Sender);
};
