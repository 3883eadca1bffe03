// The element records of one kind that a geometry owns, in one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "scene/parallel.h"

namespace quillo {

// Records 0 .. size − 1 in one block whose capacity is kept between builds (so that a
// rebuild of the same mesh allocates nothing). Unlike a vector, `build` makes the records in
// chunks on the pass threads (forEachChunk), so a big mesh's records are written in parallel.
template <class T>
class QLRecordStore {
 public:
  QLRecordStore() = default;
  QLRecordStore(const QLRecordStore&) = delete;
  QLRecordStore& operator=(const QLRecordStore&) = delete;
  ~QLRecordStore() {
    clear();
    std::allocator<T>().deallocate(data_, capacity_);
  }

  // Destroys the records and makes `count` new ones: record i is value-initialised, then
  // fill(i, record) sets its fields. fill runs in chunks and must only write record i and
  // what belongs to element i alone; it must not throw.
  template <class Fill>
  void build(size_t count, Fill fill) {
    clear();
    if (count > capacity_) {
      std::allocator<T>().deallocate(data_, capacity_);
      data_ = nullptr, capacity_ = 0;
      data_ = std::allocator<T>().allocate(count);
      capacity_ = count;
    }
    T* data = data_;
    forEachChunk(count, [&](size_t, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) fill(i, *::new (static_cast<void*>(data + i)) T());
    });
    size_ = count;
  }
  // Destroys the records; the capacity stays.
  void clear() {
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (size_t i = 0; i < size_; ++i) data_[i].~T();
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  // Place of `record` in the store, or SIZE_MAX when it is not one of the records.
  size_t placeOf(const T* record) const {
    const size_t k = static_cast<size_t>(reinterpret_cast<uintptr_t>(record) -
                                         reinterpret_cast<uintptr_t>(data_)) /
                     sizeof(T);
    return k < size_ && record == data_ + k ? k : SIZE_MAX;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace quillo
