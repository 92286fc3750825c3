// What the small dialogs share: number edits that take only digits, the
// colour swatch that opens the colour dialog, and reading a number edit.
#pragma once

#include "platform/ui/windows/forms.h"

class TEdit;
class TWinControl;
class TFcPanel;
class TLabel;
class TButton;

// A number edit's key filter: digits, backspace and tab pass; any other key
// becomes character 10, which a single-line edit does not insert.
void FilterNumberKey(WideChar& Key);
// The edit's text as an integer; 0 when it is not a number.
Integer EditValue(TEdit* Edit);
// Whether the edit holds a number at all.
bool EditIsNumber(TEdit* Edit);

// Controls of a dialog, placed by the caller.
TEdit* MakeNumberEdit(TForm* Form, const char16_t* Name, Integer Left, Integer Top, Integer MaxLength);
TLabel* MakeLabel(TForm* Form, const char16_t* Name, Integer Left, Integer Top);
TButton* MakeButton(TForm* Form, const char16_t* Name, Integer Left, Integer Top, TModalResult Result);
// A swatch: a click opens the colour dialog at its colour and takes the
// choice; hovering raises its border. OnChosen runs after a choice.
TFcPanel* MakeColorSwatch(TForm* Form, Integer Left, Integer Top, TColor Color, std::function<void()> OnChosen = {});
// The same swatch named Name on Parent (a page or group box of Form).
TFcPanel* MakeColorSwatch(TForm* Form, const char16_t* Name, TWinControl* Parent, Integer Left, Integer Top,
                          TColor Color, std::function<void()> OnChosen = {});
// Plays the closing click when the setting asks for it.
void PlayCloseClick();
