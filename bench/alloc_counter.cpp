// Replacement of the global operator new / delete that counts allocations and bytes held.
#include "bench/alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Keeps three process-wide totals, which every operator new form here feeds through allocate and
// every operator delete form through release. Sizes are what the allocator really reserved, asked
// for again at release, so both sides use the same number without a header in front of the block.
// The counters are relaxed atomics: each total is exact, but the three do not change together as
// one step.
std::atomic<uint64_t> held{0};
std::atomic<uint64_t> peak{0};
std::atomic<uint64_t> calls{0};

void* allocate(size_t size, size_t alignment) {
  // malloc may answer a size of 0 with null, which the check below would take for failure.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
  } else {
    p = std::malloc(size);
  }
  if (!p) throw std::bad_alloc();
  // fetch_add returns the total before the addition, so the size is added once more.
  const uint64_t now =
      held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  uint64_t top = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads top, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
  calls.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void release(void* p) {
  if (!p) return;
  // The size has to be read before free, while p is still a live block.
  held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace qbench {

uint64_t heapBytes() {
  return held.load();
}
uint64_t heapPeak() {
  return peak.load();
}
uint64_t allocationCount() {
  return calls.load();
}
void resetPeak() {
  peak.store(held.load());
}

}  // namespace qbench

void* operator new(size_t size) {
  return allocate(size, 0);
}
void* operator new[](size_t size) {
  return allocate(size, 0);
}
void* operator new(size_t size, std::align_val_t a) {
  return allocate(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a) {
  return allocate(size, size_t(a));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, size_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
