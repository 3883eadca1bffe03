// Storage a geometry keeps between builds: its element records and the pools of their
// adjacency lists in index form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/parallel.h"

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
    buildInRuns(
        count, [](size_t, size_t) {}, fill);
  }
  // As build, with prepare(begin, end) called in the chunk before the records of each run
  // [begin, end) of at most kRun consecutive elements are filled: work done for several
  // elements at once, whose results the fills then read while they are in the cache.
  static constexpr size_t kRun = 256;
  template <class Prepare, class Fill>
  void buildInRuns(size_t count, Prepare prepare, Fill fill) {
    clear();
    if (count > capacity_) {
      std::allocator<T>().deallocate(data_, capacity_);
      data_ = nullptr, capacity_ = 0;
      data_ = std::allocator<T>().allocate(count);
      capacity_ = count;
    }
    T* data = data_;
    forEachChunk(count, [&](size_t, size_t begin, size_t end) {
      for (size_t run = begin; run < end; run += kRun) {
        const size_t runEnd = std::min(run + kRun, end);
        prepare(run, runEnd);
        for (size_t i = run; i < runEnd; ++i) fill(i, *::new (static_cast<void*>(data + i)) T());
      }
    });
    size_ = count;
  }
  // Destroys the records; the capacity stays.
  void clear() {
    // The block holds T objects only: the qualified call skips a virtual destructor's
    // dispatch, so that an empty one costs nothing.
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (size_t i = 0; i < size_; ++i) data_[i].T::~T();
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// An allocator whose value-construction leaves the element unwritten (default-initialised):
// a pool is resized and then written once, element by element, by a chunked loop, so zeroing
// it first would be a second, serial pass over all of it. A plain aggregate (QLVector3) is
// left unwritten too, its default member initialisers not run: such an object needs no
// constructor to live in the allocated block.
template <class T>
struct QLUnwrittenAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = QLUnwrittenAllocator<U>;
  };
  QLUnwrittenAllocator() = default;
  template <class U>
  QLUnwrittenAllocator(const QLUnwrittenAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    if constexpr (!(std::is_aggregate_v<U> && std::is_trivially_copyable_v<U> &&
                    std::is_trivially_destructible_v<U>))
      ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// A pool of an adjacency list: a resize leaves the new entries to be written.
template <class T>
using QLPool = std::vector<T, QLUnwrittenAllocator<T>>;

// A geometry's list of its records (`points`, `edges`, `triangles`, `polygons`): the build
// resizes it and sets every entry in the chunked loop that makes the records.
template <class T>
using QLRecordList = std::vector<T*, QLUnwrittenAllocator<T*>>;

// Adjacency in index form: owner i's items are items[start[i] .. start[i + 1]). On the quad
// with segments 0-1, 1-2, 2-3, 3-0 the point-edge lists are start {0, 2, 4, 6, 8} and items
// {0, 3, 0, 1, 1, 2, 2, 3}.
struct QLIndexLists {
  QLPool<uint32_t> start;
  QLPool<uint32_t> items;
  const uint32_t* begin(uint32_t owner) const { return items.data() + start[owner]; }
  const uint32_t* end(uint32_t owner) const { return items.data() + start[owner + 1]; }
  void clear() {
    start.clear();
    items.clear();
  }
};

// Scratch of groupByOwner's chunked counting sort (scene/index_lists.h), shared by the sorts
// of one build.
struct QLGroupScratch {
  struct OwnedItem {
    uint32_t owner, item;
  };
  std::vector<size_t> at, rangeStart;
  QLPool<OwnedItem> byRange;
  QLPool<uint32_t> next;
  // Frees the pools that grow with the mesh: kept, they would add about 28 bytes per
  // triangle to what a built geometry holds.
  void release() {
    QLPool<OwnedItem>().swap(byRange);
    QLPool<uint32_t>().swap(next);
  }
};

}  // namespace quillo
