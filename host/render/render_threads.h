// The picture code's own chunked loop: consecutive chunks of a range, one thread each.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace qhost {

// Calls body(chunk, begin, end) for consecutive chunks of [0, count), chunk = 0 .. chunks − 1,
// the chunks spread over up to `threads` threads (the calling one included), and returns when
// all have returned. A range of fewer than 2·minChunk elements runs in one chunk. Returns the
// number of chunks. Chunks must write disjoint data; body must not throw.
template <class Body>
size_t forChunks(size_t count, unsigned threads, size_t minChunk, Body body) {
  const size_t most = std::max<size_t>(1, count / std::max<size_t>(1, minChunk));
  const size_t chunks = std::max<size_t>(1, std::min<size_t>(most, size_t(threads) * 4));
  auto run = [&](size_t c) { body(c, c * count / chunks, (c + 1) * count / chunks); };
  if (chunks == 1 || threads <= 1) {
    for (size_t c = 0; c < chunks; ++c) run(c);
    return chunks;
  }
  // Each thread takes the next chunk not taken yet: a thread that starts late takes fewer.
  // What a chunk computes does not depend on the thread that runs it.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t c = next++; c < chunks; c = next++) run(c);
  };
  const unsigned used = static_cast<unsigned>(std::min<size_t>(threads, chunks));
  std::vector<std::thread> workers;
  workers.reserve(used - 1);
  for (unsigned k = 1; k < used; ++k) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  return chunks;
}

}  // namespace qhost
