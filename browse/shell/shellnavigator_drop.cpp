// The file names of a drop, from its handle or its data object. They live
// apart so that a program that only lists or copies does not link the
// window layer's drag and drop.
#include <vector>

#include "browse/shell/shell_win32.h"
#include "browse/shell/shellnavigator_globals.h"
#include "platform/ui/exchange/dragdrop.h"

TStringList* DropListToStrings(void* DropHandle) {
  HDROP drop = static_cast<HDROP>(DropHandle);
  if (!drop) return nullptr;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count == 0) return nullptr;
  auto* list = new TStringList();
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) break;
    std::vector<WCHAR> buf(length + 1);
    if (DragQueryFileW(drop, i, buf.data(), length + 1) != length) break;
    list->Add(WideString(reinterpret_cast<const WideChar*>(buf.data()), length));
  }
  return list;
}

TStringList* GetFilenamesFromDataObject(IDataObject* DataObject) {
  if (!DataObject) return nullptr;
  auto* list = new TStringList();
  std::vector<WideString> names;
  if (GtFileNamesOfDataObject(DataObject, names))
    for (const auto& n : names) list->Add(n);
  return list;
}
