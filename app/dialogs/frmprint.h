// The print dialog: margins, one of nine positions, the size mode, the unit,
// gamma and copies, with a preview of the page. OK prints and leaves the
// dialog open; the values are kept in the "Pr*" settings.
#pragma once

#include "imaging/core/messages/iemessages.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/windows/forms.h"

class TEdit;
class TLabel;
class TButton;
class TComboBox;
class TRadioButton;
class TGroupBox;
class TUpDown;
class TSpeedButton;
class TZiduzUvView;
class TZiduzUvIO;


// A length or gamma as typed: the local decimal separator, else the other
// one; Default when the text is no number.
double PrintNumber(const WideString& Text, double Default);
// The shortest decimal text of a number with the local separator.
WideString PrintNumberText(double Value);
// A length converted between units: x 100 x Factor, halves to even, / 100.
WideString ConvertLengthText(const WideString& Text, double Factor);
// Margins kept inside the page: none below 0, and together they leave at
// least a quarter of each page side (inches).
void ClampPrintMargins(double PageWidth, double PageHeight, double& Left, double& Top, double& Right, double& Bottom);
// The smallest gamma the dialog prints with; lower values would divide by
// zero or wash the picture out.
constexpr double MinPrintGamma = 0.1;

class TfrmPrint : public TForm {
 public:
  explicit TfrmPrint(TComponent* AOwner);

  TZiduzUvIO* SourceIO = nullptr;
  TZiduzUvIO* PrintIO = nullptr;
  Byte Units = 2;  // 2 inches, 3 centimetres
  TMsgLanguage Language = msSystem;
  WideString Title;
  bool Loading = false;

  TEdit *E1 = nullptr, *E2 = nullptr, *E3 = nullptr, *E4 = nullptr, *E5 = nullptr, *E6 = nullptr, *E7 = nullptr,
        *E8 = nullptr;
  TUpDown *E1UD = nullptr, *E2UD = nullptr, *E3UD = nullptr, *E4UD = nullptr, *E5UD = nullptr, *E6UD = nullptr,
          *E7UD = nullptr, *E8UD = nullptr;
  TSpeedButton* SB[9] = {};
  TComboBox* CB1 = nullptr;
  TRadioButton *RB1 = nullptr, *RB2 = nullptr;
  TGroupBox *Gr1 = nullptr, *Gr2 = nullptr, *Gr3 = nullptr, *Gr5 = nullptr, *Gr6 = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr, *L3 = nullptr, *L4 = nullptr, *L5 = nullptr, *L6 = nullptr, *L7 = nullptr,
         *L8 = nullptr, *L9 = nullptr, *L10 = nullptr;
  TZiduzUvView* ZiduzUvView1 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr, *btnSetup = nullptr;

  void FormActivate(TObject* Sender);
  void FormHide(TObject* Sender);
  void printpreview(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void CB1Change(TObject* Sender);
  void CB2Change(TObject* Sender);
  void E7UDClick(TObject* Sender, TUDBtnType Button);
  void E8Exit(TObject* Sender);
  void btnSetupClick(TObject* Sender);
  void LocalizeCaptions(TMsgLanguage Lang);
  void UnitCaptions(TMsgLanguage Lang);
  void StepValue(TEdit* Edit, TUDBtnType Button);
  // The Tag of the position button that is down (5 when none is).
  Integer PositionTag() const;
};
