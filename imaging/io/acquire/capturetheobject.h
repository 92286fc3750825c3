// The window of an object capture: it covers the screen with the frozen
// screen under its own cursor and ends at the first click; the capture then
// takes the window under that point.
#pragma once

#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/ui/windows/forms.h"

// The screen cursor slot the object capture's cursor ("CURSOR_1") is loaded into.
constexpr Integer crCaptureObject = -18;

class TCaptureObjectForm : public TForm {
 public:
  explicit TCaptureObjectForm(TComponent* AOwner);
  ~TCaptureObjectForm() override;

  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);

  std::unique_ptr<TBitmap> Screenshot;

 protected:
  void WndProc(TMessage& Message) override;
  void Paint() override;

 private:
  TPoint FDesk;
};
