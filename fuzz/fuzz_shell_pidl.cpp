// Item identifier lists as they arrive from outside: a drop, the clipboard
// or a stored selection hands over a block whose counts may lie. The walk
// stays inside the block the allocator handed out, and what it accepts
// survives a copy item for item.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/shlobj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  auto* block = static_cast<PItemIDList>(CoTaskMemAlloc(size));
  if (!block) return 0;
  std::memcpy(block, data, size);
  std::vector<PCItemIDList> items;
  if (GtPidlItems(block, &items)) {
    for (PCItemIDList i : items) {
      if (GtItemCount(i) < 3) std::abort();
      (void)GtItemKind(i);
      (void)GtItemFlags(i);
      (void)GtItemName(i);
    }
    (void)GtPidlToNativePath(block);
    PItemIDList copy = GtJoinItems(items);
    std::vector<PCItemIDList> again;
    if (!copy || !GtPidlItems(copy, &again) || again.size() != items.size()) std::abort();
    for (size_t k = 0; k < items.size(); ++k)
      if (GtItemCount(again[k]) != GtItemCount(items[k]) ||
          std::memcmp(again[k], items[k], GtItemCount(items[k])) != 0)
        std::abort();
    CoTaskMemFree(copy);
  } else if (!GtPidlToNativePath(block).empty()) {
    std::abort();  // a list the walk refuses names no path
  }
  CoTaskMemFree(block);
  return 0;
}
