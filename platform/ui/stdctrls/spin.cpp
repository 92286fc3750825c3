// The spin edit over a Qt spin box.
#include "platform/ui/stdctrls/spin.h"

#include <QSpinBox>

#include <algorithm>
#include <climits>

#include "platform/ui/windows/private/native.h"

using namespace gtui;

// Keeps a whole number in FValue and its decimal text in FText, and mirrors the number into a Qt
// spin box once the window exists. Changes made by the program end in SetValue, which limits the
// number, pushes it out through SyncWidget and then fires OnChange; the user's changes come back
// through the handler connected in CreateWindowHandle. FSyncing tells the two apart, so a push to
// the widget is not taken for a change by the user.
TSpinEdit::TSpinEdit(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csCaptureMouse, csSetCaption, csDoubleClicks};
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  FText.assign(1, u'0');
  SetBounds(0, 0, 121, 22);
}

Integer TSpinEdit::CheckValue(Integer NewValue) const {
  if (FMaxValue != FMinValue) NewValue = std::clamp(NewValue, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
  return NewValue;
}

void TSpinEdit::SetMinValue(Integer Value) {
  FMinValue = Value;
  // The widget's range goes first, while FSyncing silences the handler: Qt may pull its own value
  // into the new range, and SetValue then limits FValue and reports that itself.
  SyncWidget();
  SetValue(FValue);
}

void TSpinEdit::SetMaxValue(Integer Value) {
  FMaxValue = Value;
  SyncWidget();
  SetValue(FValue);
}

void TSpinEdit::SetValue(Integer NewValue) {
  NewValue = CheckValue(NewValue);
  // The text is compared too: "007" typed over a value of 7 still has to be rewritten as "7".
  if (NewValue == FValue && FText == Utf8ToWide(std::to_string(FValue))) return;
  FValue = NewValue;
  FText = Utf8ToWide(std::to_string(FValue));
  SyncWidget();
  if (OnChange) OnChange(this);
}

void TSpinEdit::SetIncrement(Integer Value) {
  FIncrement = Value;
  SyncWidget();
}

void TSpinEdit::SetEditorEnabled(bool Value) {
  FEditorEnabled = Value;
  SyncWidget();
}

void TSpinEdit::SyncWidget() {
  auto* S = NativeOf<QSpinBox>(FHandle);
  if (!S) return;
  FSyncing = true;
  if (FMinValue == FMaxValue)
    S->setRange(INT_MIN, INT_MAX);
  else
    S->setRange(std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
  S->setSingleStep(FIncrement);
  S->setReadOnly(!FEditorEnabled);
  S->setValue(FValue);
  FSyncing = false;
}

void TSpinEdit::CreateWindowHandle(const TCreateParams& P) {
  auto* S = new QSpinBox();
  S->setKeyboardTracking(true);
  QObject::connect(S, QOverload<int>::of(&QSpinBox::valueChanged), S, [this](int V) {
    if (FSyncing) return;
    Guarded([this, V] {
      FValue = V;
      FText = Utf8ToWide(std::to_string(V));
      if (OnChange) OnChange(this);
    });
  });
  CreateNativeWindow(P, S, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  // Limits, step and value set before the window existed found no widget; they reach it here.
  SyncWidget();
}

WideString TSpinEdit::GetText() const { return FText; }

void TSpinEdit::TextChanged() {
  std::string Digits = WideToUtf8(FText);
  try {
    size_t Used = 0;
    long long V = std::stoll(Digits, &Used);
    SetValue(static_cast<Integer>(std::clamp<long long>(V, INT_MIN, INT_MAX)));
  } catch (const std::exception&) {
    // Not a number: the value stays; the text goes back to it.
    FText = Utf8ToWide(std::to_string(FValue));
  }
}

void TSpinEdit::Dispatch(TMessage& M) {
  if (M.Msg == WM_GETDLGCODE) {
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TWinControl::Dispatch(M);
}
