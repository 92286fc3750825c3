// The layer properties window: a small tool window that stays on top of the
// window that owns it and shows the values of the current text object;
// every change of a control goes to the main window's text objects, which
// rewrite and re-render it.
#pragma once

#include <functional>

#include "platform/ui/windows/forms.h"

class TEdit;
class TUpDown;
class TLabel;
class TButton;
class TCheckBox;
class TComboBox;
class TGroupBox;
class TFcPanel;
class TFontDialog;
class TColorDialog;

class TfrmText : public TForm {
 public:
  explicit TfrmText(TComponent* AOwner);

  TGroupBox* grText = nullptr;
  TEdit *E_Left2 = nullptr, *E_Top2 = nullptr, *E_Width2 = nullptr, *E_Height2 = nullptr, *E_Angle2 = nullptr,
        *E_Transp2 = nullptr, *E_FSize2 = nullptr, *E_Spacing2 = nullptr, *E_BorderW2 = nullptr, *E_Text2 = nullptr;
  TUpDown *UD_Left2 = nullptr, *UD_Top2 = nullptr, *UD_Width2 = nullptr, *UD_Height2 = nullptr, *UD_Angle2 = nullptr,
          *UD_Transp2 = nullptr, *UD_FSize2 = nullptr, *UD_Spacing2 = nullptr, *UD_BorderW2 = nullptr;
  TLabel *L_Left2 = nullptr, *L_Top2 = nullptr, *L_Width2 = nullptr, *L_Height2 = nullptr, *L_Angle2 = nullptr,
         *L_Transp2 = nullptr, *L_FSize2 = nullptr, *L_Spacing2 = nullptr, *L_Border2 = nullptr, *L_Fill2 = nullptr,
         *L_GradColStart2 = nullptr, *L_GradColEnd2 = nullptr, *L_Text2 = nullptr, *L_FColor2 = nullptr,
         *L_BorderCol2 = nullptr;
  TButton *BTN_Font2 = nullptr, *btnAdd = nullptr, *btnCompose = nullptr;
  TFcPanel *BTN_FColor2 = nullptr, *BTN_BorderCol2 = nullptr, *BTN_StartCol2 = nullptr, *BTN_EndCol2 = nullptr;
  TComboBox* CB_Fill2 = nullptr;
  TCheckBox *CHB_AutoSize2 = nullptr, *CHB_Antialiasing2 = nullptr, *CHB_Visible2 = nullptr;
  TFontDialog* FontDlg = nullptr;
  TColorDialog* ColDlg = nullptr;

  // Every control's change reaches this (the main window's change handler).
  std::function<void(TObject* Sender)> OnPropertiesChanged;
  std::function<void()> OnAdd;
  std::function<void()> OnCompose;

  void FormActivate(TObject* Sender);
  void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void E_Text2Change(TObject* Sender);
  // A colour button: the colour dialog at its colour; a choice recolours it.
  void Color(TObject* Sender);
  void BTN_Font2Click(TObject* Sender);
  void btnAddClick(TObject* Sender);
  void btnComposeClick(TObject* Sender);
  // The controls of grText, for enabling them together.
  void EnableControls(bool Enabled, TControl* Except);

 protected:
  // Owned by the form that owns the component: above it and its documents,
  // and below the dialogs it opens later (Save As, Open, the slideshow),
  // which a window above every other covered.
  void CreateParams(TCreateParams& Params) override;

 private:
  TEdit* NumberEdit(const char16_t* Name, Integer Left, Integer Top, Integer MaxLength, TUpDown*& UpDown, Integer Min,
                    Integer Max);
  TLabel* Label(const char16_t* Name, Integer Left, Integer Top);
  TFcPanel* ColorButton(const char16_t* Name, Integer Left, Integer Top);
};
