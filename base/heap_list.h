// QLHeapList: a growable list of plain values in one heap block, readable through a byte copy.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace quillo {

// A list of trivially copyable values kept in one heap block: pointer, count and capacity.
//
// The list is itself trivially copyable and has no destructor. A byte copy of a record that
// holds such a list reaches the same entries as the original and can be read without owning
// them; that is how a `QuilloLine` value shows the producer's lines. The owning record alone
// changes the list and frees its block with `release()`; a copy must never be released or
// grown (it would free or move the owner's block).
//
// Growing moves the block, so pointers to entries stay valid only until the next `push_back`,
// `insert`, `resize` or `reserve` beyond the capacity. `clear` keeps the block for reuse.
template <class T>
class QLHeapList {
  static_assert(std::is_trivially_copyable<T>::value,
                "QLHeapList moves its entries with realloc and memmove");

 public:
  uint32_t size() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return count_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }
  // Precondition for the accessors below: the index lies below `size()` (the list is not empty).
  T& operator[](uint32_t i) { return data_[i]; }
  const T& operator[](uint32_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[count_ - 1]; }
  const T& back() const { return data_[count_ - 1]; }

  void push_back(const T& value) {
    T copy = value;  // `value` may live in the block that growing moves
    if (count_ == capacity_) grow(count_ + 1);
    data_[count_++] = copy;
  }

  // Inserts before entry `position` (at most `size()`), moving the later entries up by one.
  void insert(uint32_t position, const T& value) {
    T copy = value;
    if (count_ == capacity_) grow(count_ + 1);
    std::memmove(static_cast<void*>(data_ + position + 1), data_ + position,
                 sizeof(T) * (count_ - position));
    data_[position] = copy;
    ++count_;
  }

  // New entries are value-initialised (zero vectors, null pointers, 0).
  void resize(uint32_t count) {
    if (count > capacity_) grow(count);
    for (uint32_t i = count_; i < count; ++i) data_[i] = T();
    count_ = count;
  }

  void reserve(uint32_t capacity) {
    if (capacity > capacity_) grow(capacity);
  }

  // Keeps the first `count` entries (no effect when the list is not longer).
  void truncate(uint32_t count) {
    if (count < count_) count_ = count;
  }

  // Empties the list and keeps its block.
  void clear() { count_ = 0; }

  // Frees the block; the list is empty with capacity 0 afterwards.
  void release() {
    std::free(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
  }

 private:
  void grow(uint32_t minimum) {
    uint64_t capacity = capacity_ < 4 ? 4 : uint64_t{capacity_} * 2;
    if (capacity < minimum) capacity = minimum;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    if (capacity < minimum || capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block =
        std::realloc(static_cast<void*>(data_), static_cast<size_t>(capacity) * sizeof(T));
    if (!block) throw std::bad_alloc();
    data_ = static_cast<T*>(block);
    capacity_ = static_cast<uint32_t>(capacity);
  }

  T* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace quillo
