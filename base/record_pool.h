// QLRecordPool: per-owner storage of fixed-address records, emptied and refilled without freeing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "base/heap_list.h"

namespace quillo {

// Records of one owner, handed out one by one from chunks that never move. `reset` makes every
// slot free again while keeping the chunks, so an owner that empties and rebuilds its records on
// each evaluation stops allocating once its chunks are large enough. Only `release` frees them.
//
// Slots are handed out in order: after a `reset` the first `take` returns the slot that the first
// `take` after the previous reset returned. A slot that held a record before (`fresh` false)
// still holds that record's bytes, which lets the owner keep storage a record refers to (a line's
// point list) instead of freeing and allocating it again.
//
// The pool is trivially copyable (a byte copy of the owning record copies only pointers and
// counts); the owner alone uses it.
template <class T>
class QLRecordPool {
  static_assert(std::is_trivially_destructible<T>::value,
                "records are dropped by reset without running a destructor");

 public:
  // The next free slot. `fresh` is true when the slot never held a record: the caller then
  // constructs one in it (placement new). Otherwise the slot holds the record it last held.
  T* take(bool& fresh) {
    if (chunk_ < chunks_.size() && offset_ == chunkCapacity(chunk_)) {
      ++chunk_;
      offset_ = 0;
    }
    if (chunk_ == chunks_.size()) {
      void* block = std::malloc(sizeof(T) * chunkCapacity(chunk_));
      if (!block) throw std::bad_alloc();
      chunks_.push_back(static_cast<T*>(block));
    }
    T* slot = chunks_[chunk_] + offset_++;
    fresh = used_ == made_;
    ++used_;
    if (fresh) made_ = used_;
    return slot;
  }

  // Every slot is free again; the chunks and the bytes of the records stay.
  void reset() { chunk_ = offset_ = used_ = 0; }

  // Calls f(record) for every slot that was ever given a record, in order.
  template <class F>
  void forEachMade(F f) {
    uint32_t left = made_;
    for (uint32_t c = 0; c < chunks_.size() && left > 0; ++c) {
      uint32_t n = chunkCapacity(c) < left ? chunkCapacity(c) : left;
      for (uint32_t i = 0; i < n; ++i) f(chunks_[c][i]);
      left -= n;
    }
  }

  // Frees every chunk. Records that own storage must have released it first (forEachMade).
  void release() {
    for (T* chunk : chunks_) std::free(chunk);
    chunks_.release();
    chunk_ = offset_ = used_ = made_ = 0;
  }

  // Number of records handed out since the last reset.
  uint32_t used() const { return used_; }

 private:
  // Chunks grow from 64 records to 16384 and stay at that size.
  static uint32_t chunkCapacity(uint32_t chunk) { return chunk < 8 ? 64u << chunk : 16384u; }

  QLHeapList<T*> chunks_;
  uint32_t chunk_ = 0;   // chunk of the next slot
  uint32_t offset_ = 0;  // slot within that chunk
  uint32_t used_ = 0;    // slots handed out since the last reset
  uint32_t made_ = 0;    // slots that ever held a record (the high-water mark of used_)
};

}  // namespace quillo
