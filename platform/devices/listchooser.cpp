// The chooser form shared by the TWAIN manager and the image acquisition
// stand-in.
#include "platform/devices/private/listchooser.h"

#include <memory>

#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/forms.h"

// Puts Items in a centred dialog and hands back the index of the picked row. Chosen is written
// only when the result is true, so a cancel leaves the caller's value alone. The first row starts
// selected, so accepting at once gives 0; with no Items, the range check rejects whatever index
// comes back. The buttons go at 8 + 120 + 12 = 140, below the list.
bool GtChooseFromList(const WideString& Caption, const WideString& ListName, const std::vector<WideString>& Items,
                      size_t& Chosen) {
  constexpr Integer Margin = 8, Width = 280;
  std::unique_ptr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsDialog);
  Form->SetCaption(Caption);
  Form->SetPosition(poScreenCenter);
  auto* List = new TListBox(Form.get());
  List->SetName(ListName);
  List->SetParent(Form.get());
  List->SetBounds(Margin, Margin, Width - 2 * Margin, 120);
  for (const WideString& Item : Items) List->Items()->Add(Item);
  if (!Items.empty()) List->SetItemIndex(0);
  GtAddDialogButtons(Form.get(), List->Top() + List->Height() + 12, Width, u"Select");
  if (GtShowDialogForm(Form.get()) != mrOk) return false;
  const Integer I = List->ItemIndex();
  if (I < 0 || size_t(I) >= Items.size()) return false;
  Chosen = size_t(I);
  return true;
}
