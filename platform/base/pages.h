// Big zeroed blocks straight from the kernel, placed so that transparent huge
// pages can back them: a freshly decoded 24-megapixel picture then takes a few
// dozen page faults instead of eighteen thousand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// Blocks at least this big are worth mapping on their own.
constexpr size_t kLargePageBlock = size_t(4) << 20;

// A zero-filled block of Size bytes, aligned to 2 MiB, or nullptr when the
// system refuses it. The pages are not touched here: each is zeroed by the
// kernel when first written, so nothing is written twice.
void* AllocateZeroedPages(size_t Size);
// Gives the whole pages between byte offsets From and To of a block of
// AllocateZeroedPages back to the system while the block stays allocated:
// a work buffer's parts that a kernel has finished with stop counting
// towards the program's memory. Those bytes read as zero afterwards.
void ReleaseZeroedPages(void* Block, size_t From, size_t To);
// Has the kernel back the whole pages of Address .. Address + Size (private
// writable memory) now instead of at their first write, zeroing them on the
// calling thread. False when the system cannot: the pages then come as
// before, one fault at a time.
bool PrefaultPages(void* Address, size_t Size);
// Returns a block of AllocateZeroedPages; nullptr is ignored.
void FreeZeroedPages(void* Block);

// Owner of a block of AllocateZeroedPages, for kernels' big work buffers.
struct TZeroedPagesFree {
  void operator()(void* Block) const { FreeZeroedPages(Block); }
};
template <class T>
using TZeroedPages = std::unique_ptr<T[], TZeroedPagesFree>;

// An allocator whose big blocks come from AllocateZeroedPages and small ones
// from the heap: a byte vector that holds a whole scanned page or picture
// then costs a few huge-page faults instead of one fault per 4 KiB page.
template <class T>
struct TZeroedPagesAllocator {
  using value_type = T;
  TZeroedPagesAllocator() = default;
  template <class U>
  TZeroedPagesAllocator(const TZeroedPagesAllocator<U>&) {}
  T* allocate(size_t N) {
    if (N > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (N * sizeof(T) < kLargePageBlock) return static_cast<T*>(::operator new(N * sizeof(T)));
    void* p = AllocateZeroedPages(N * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* P, size_t N) {
    if (N * sizeof(T) < kLargePageBlock) ::operator delete(P);
    else FreeZeroedPages(P);
  }
  template <class U>
  bool operator==(const TZeroedPagesAllocator<U>&) const { return true; }
};
using TZeroedPagesBytes = std::vector<unsigned char, TZeroedPagesAllocator<unsigned char>>;
