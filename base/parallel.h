// Chunked loops for the per-frame passes and the full build of large meshes. A loop splits
// its elements into consecutive chunks, works on each chunk on its own, and keeps per-chunk
// results (lists of records) that it joins in chunk order afterwards, so that every list comes
// out in the same order, and every field with the same value, as in one loop over all elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillo {

// How the passes split their loops: up to `threads` threads (the calling one included)
// over chunks of at least `grain` elements. A loop of fewer than 2·grain elements, or with
// threads = 1, runs in one chunk on the calling thread.
struct QLParallelism {
  unsigned threads = 1;
  size_t grain = 8192;
};

// The setting of the process: by default the QUILLO_THREADS environment variable (1 to 64)
// or else min(hardware threads, 8), and grain 8192.
QLParallelism passParallelism();
// Replaces the setting (threads 0: the default thread count, at most 64; grain 0: 1). For tests and
// hosts that want the passes on one thread.
void setPassParallelism(QLParallelism setting);

// The most threads a setting takes, and the most chunks a loop is split into (a few per
// thread).
constexpr unsigned kMostThreads = 64;
constexpr size_t kChunksPerThread = 4;
constexpr size_t kMostChunks = kChunksPerThread * kMostThreads;

// The number of chunks `count` elements are split into (1 for a short loop). A loop whose
// elements cost little each (a copy, a flag) passes a `weight` above 1: its chunks are that
// many times longer, so that it only splits where the threads pay off.
size_t chunkCount(size_t count, size_t weight = 1);
// The weight of a loop that only copies or sets a field per element.
constexpr size_t kCheapLoop = 8;

// Calls body(chunk, begin, end) for every chunk of [0, count), chunk = 0 .. chunkCount − 1,
// each on one of the threads, and returns when all have returned. Chunks must touch disjoint
// data (or only read shared data); body must not throw.
template <class Body>
void forEachChunk(size_t count, Body body, size_t weight = 1);

// As forEachChunk, in the given number of chunks (at least 1): for loops whose chunks must
// match those of another loop.
template <class Body>
void forEachChunkOf(size_t count, size_t chunks, Body body);

// Per-chunk lists of a pass that appends records, kept between calls so that their
// capacity is reused; `join` appends them to `out` in chunk order.
template <class T>
class QLChunkLists {
 public:
  // Empties `chunks` lists (creating them when needed) and returns them.
  std::vector<std::vector<T>>& reset(size_t chunks) {
    if (lists_.size() < chunks) lists_.resize(chunks);
    for (size_t c = 0; c < chunks; ++c) lists_[c].clear();
    used_ = chunks;
    return lists_;
  }
  // Appends to `out`, in index order, what fill(i, list) appends to `list` for each i of
  // [0, count), the indices taken in chunks (forEachChunk) with a list each.
  template <class Fill>
  void collect(size_t count, std::vector<T>& out, Fill fill) {
    std::vector<std::vector<T>>& lists = reset(chunkCount(count));
    forEachChunk(count, [&](size_t c, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) fill(i, lists[c]);
    });
    join(out);
  }
  void join(std::vector<T>& out) const {
    size_t total = out.size();
    for (size_t c = 0; c < used_; ++c) total += lists_[c].size();
    out.reserve(total);
    for (size_t c = 0; c < used_; ++c) out.insert(out.end(), lists_[c].begin(), lists_[c].end());
  }

 private:
  std::vector<std::vector<T>> lists_;
  size_t used_ = 0;
};

// Ends the worker threads the loops keep (the next loop starts them again). Called when the
// host unloads the plug-in, so that no thread of the library outlives it.
void stopPassThreads();

namespace detail {
// Runs task(k) for k = 0 .. tasks − 1 on up to `threads` threads, the calling one included.
void runTasks(size_t tasks, unsigned threads, void (*task)(void*, size_t), void* context);
}  // namespace detail

template <class Body>
void forEachChunkOf(size_t count, size_t chunks, Body body) {
  if (chunks <= 1) {
    body(size_t{0}, size_t{0}, count);
    return;
  }
  struct Context {
    Body* body;
    size_t count, chunks;
  } context{&body, count, chunks};
  detail::runTasks(
      chunks, passParallelism().threads,
      [](void* p, size_t c) {
        const Context& x = *static_cast<Context*>(p);
        // Chunk c covers [c·count/chunks, (c + 1)·count/chunks).
        const size_t begin = c * x.count / x.chunks, end = (c + 1) * x.count / x.chunks;
        (*x.body)(c, begin, end);
      },
      &context);
}

template <class Body>
void forEachChunk(size_t count, Body body, size_t weight) {
  forEachChunkOf(count, chunkCount(count, weight), body);
}

}  // namespace quillo
