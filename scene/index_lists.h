// Adjacency lists in index form and the chunked counting sorts and list fills that make them
// in the full build; every one gives the lists of one loop however it is split (base/parallel.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/parallel.h"
#include "base/storage.h"
#include "scene/geometry.h"

namespace quillo {

// Writes offsets[i] = counts[0] + … + counts[i − 1] (modulo 2^32) for i < n and returns the
// total; offsets may be counts itself. A long list is summed in two chunked passes: each
// chunk's total, then each chunk's offsets from the totals of the chunks before it.
template <class Count>
uint32_t countsToOffsets(const Count* counts, size_t n, uint32_t* offsets) {
  auto offsetsFrom = [counts, offsets](size_t begin, size_t end, uint32_t total) {
    for (size_t i = begin; i < end; ++i) {
      const uint32_t c = static_cast<uint32_t>(counts[i]);
      offsets[i] = total;
      total += c;
    }
    return total;
  };
  const size_t chunks = chunkCount(n, kCheapLoop);
  if (chunks == 1) return offsetsFrom(0, n, 0);
  uint32_t chunkStart[kMostChunks];
  forEachChunkOf(n, chunks, [&](size_t c, size_t begin, size_t end) {
    uint32_t sum = 0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<uint32_t>(counts[i]);
    chunkStart[c] = sum;
  });
  uint32_t total = 0;
  for (size_t c = 0; c < chunks; ++c) {
    const uint32_t sum = chunkStart[c];
    chunkStart[c] = total;
    total += sum;
  }
  forEachChunkOf(n, chunks, [&](size_t c, size_t begin, size_t end) {
    offsetsFrom(begin, end, chunkStart[c]);
  });
  return total;
}

// Turns per-owner counts into start offsets (in place) and returns the total.
inline uint32_t countsToOffsets(QLPool<uint32_t>& counts) {
  return countsToOffsets(counts.data(), counts.size(), counts.data());
}

// Groups items by owner with a counting sort into `out`: owner i's items are
// out.items[out.start[i] .. out.start[i + 1]), in the order of their pairs. The pairs come
// from sources 0 .. sourceCount − 1: pairs(begin, end, emit) calls emit(owner, item) for the
// pairs of sources [begin, end), in order, the same way each time.
//
// placed(owner, item, k) is called once for each pair as it lands at out.items[k], in the
// order of the pairs on one chunk (so that what it reads of an item's source comes in order)
// and per range of owners on several; it may write entry k of a list beside `out`.
//
// With `counted`, out.start already holds each owner's count of pairs (and 0 at ownerCount),
// counted by the caller in a loop of its own over the sources; only a sort in one loop
// (groupsInOneLoop) takes them, the one loop then reading the pairs once instead of twice.
//
// On a big mesh the sort runs in chunks (in `scratch`), keeping that order: the sources' chunks
// first sort their pairs into ranges of owners (counting, then placing, each chunk after the chunks
// before it within a range), then each range sorts its own pairs by owner.
template <class Pairs, class Placed>
void groupByOwner(uint32_t ownerCount, size_t sourceCount, Pairs pairs, QLIndexLists& out,
                  QLGroupScratch& scratch, Placed placed, bool counted = false) {
  const size_t sourceChunks = chunkCount(sourceCount);
  size_t ranges = chunkCount(ownerCount);
  if (sourceChunks == 1 || ranges == 1) {
    if (!counted) {
      out.start.assign(static_cast<size_t>(ownerCount) + 1, 0);
      pairs(size_t{0}, sourceCount, [&](uint32_t owner, uint32_t) { ++out.start[owner]; });
    }
    out.items.resize(countsToOffsets(out.start));
    // start[i] serves as owner i's cursor; it ends at owner i + 1's start, so the starts are
    // then moved up by one.
    uint32_t* start = out.start.data();
    pairs(size_t{0}, sourceCount, [&](uint32_t owner, uint32_t item) {
      const uint32_t k = start[owner]++;
      out.items[k] = item;
      placed(owner, item, k);
    });
    for (size_t i = ownerCount; i > 0; --i) start[i] = start[i - 1];
    start[0] = 0;
    return;
  }
  // Owner range r holds the owners [r·2^shift, (r + 1)·2^shift), about `ranges` of them.
  uint32_t shift = 0;
  while ((static_cast<size_t>(ownerCount - 1) >> shift) + 1 > ranges) ++shift;
  ranges = (static_cast<size_t>(ownerCount - 1) >> shift) + 1;
  auto rangeOf = [shift](uint32_t owner) { return static_cast<size_t>(owner >> shift); };
  // at[c·ranges + r]: pairs of source chunk c in range r, then where they go in `byRange`.
  std::vector<size_t>& at = scratch.at;
  at.assign(sourceChunks * ranges, 0);
  forEachChunkOf(sourceCount, sourceChunks, [&](size_t c, size_t begin, size_t end) {
    size_t* counts = at.data() + c * ranges;
    pairs(begin, end, [&](uint32_t owner, uint32_t) { ++counts[rangeOf(owner)]; });
  });
  std::vector<size_t>& rangeStart = scratch.rangeStart;
  rangeStart.resize(ranges + 1);
  size_t total = 0;
  for (size_t r = 0; r < ranges; ++r) {
    rangeStart[r] = total;
    for (size_t c = 0; c < sourceChunks; ++c) {
      const size_t n = at[c * ranges + r];
      at[c * ranges + r] = total;
      total += n;
    }
  }
  rangeStart[ranges] = total;
  QLPool<QLGroupScratch::OwnedItem>& byRange = scratch.byRange;
  byRange.resize(total);
  forEachChunkOf(sourceCount, sourceChunks, [&](size_t c, size_t begin, size_t end) {
    size_t* next = at.data() + c * ranges;
    pairs(begin, end, [&](uint32_t owner, uint32_t item) {
      byRange[next[rangeOf(owner)]++] = {owner, item};
    });
  });
  out.start.resize(static_cast<size_t>(ownerCount) + 1);
  out.items.resize(total);
  QLPool<uint32_t>& next = scratch.next;
  next.resize(ownerCount);
  forEachChunkOf(ranges, ranges, [&](size_t r, size_t, size_t) {
    const size_t begin = r << shift, end = std::min<size_t>((r + 1) << shift, ownerCount);
    std::fill(out.start.begin() + begin, out.start.begin() + end, 0);
    for (size_t k = rangeStart[r]; k < rangeStart[r + 1]; ++k) ++out.start[byRange[k].owner];
    uint32_t offset = static_cast<uint32_t>(rangeStart[r]);
    for (size_t owner = begin; owner < end; ++owner) {
      const uint32_t n = out.start[owner];
      out.start[owner] = next[owner] = offset;
      offset += n;
    }
    for (size_t k = rangeStart[r]; k < rangeStart[r + 1]; ++k) {
      const QLGroupScratch::OwnedItem pair = byRange[k];
      const uint32_t slot = next[pair.owner]++;
      out.items[slot] = pair.item;
      placed(pair.owner, pair.item, slot);
    }
  });
  out.start[ownerCount] = static_cast<uint32_t>(total);
}

// Whether groupByOwner sorts the pairs of sourceCount sources by ownerCount owners in one
// loop (the calling thread's).
inline bool groupsInOneLoop(uint32_t ownerCount, size_t sourceCount) {
  return chunkCount(sourceCount) == 1 || chunkCount(ownerCount) == 1;
}

template <class Pairs>
void groupByOwner(uint32_t ownerCount, size_t sourceCount, Pairs pairs, QLIndexLists& out,
                  QLGroupScratch& scratch) {
  groupByOwner(ownerCount, sourceCount, pairs, out, scratch, [](uint32_t, uint32_t, uint32_t) {});
}

// Fills the lists of owners 0 .. count − 1 into `items`: owner i's list is
// items[start[i] .. start[i + 1]), the values that list(chunk, i, put) passes to put, in that
// order, chunk being that of forEachChunk. In one chunk, list runs once per owner and appends
// straight to `items` (whose capacity is kept between builds). In several, it runs twice per
// owner, once to count and once to fill, both times in the same chunks, and must put the same
// values both times: the chunks then write into place side by side, with no list of their own
// to allocate.
template <class Items, class List>
void fillLists(uint32_t count, QLPool<uint32_t>& start, Items& items, List list) {
  start.resize(static_cast<size_t>(count) + 1);
  if (chunkCount(count) == 1) {
    items.clear();
    for (uint32_t i = 0; i < count; ++i) {
      start[i] = static_cast<uint32_t>(items.size());
      list(size_t{0}, i, [&](const auto& item) { items.push_back(item); });
    }
    start[count] = static_cast<uint32_t>(items.size());
    return;
  }
  forEachChunk(count, [&](size_t c, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      uint32_t n = 0;
      list(c, static_cast<uint32_t>(i), [&](const auto&) { ++n; });
      start[i] = n;
    }
  });
  start[count] = 0;
  items.resize(countsToOffsets(start));
  forEachChunk(count, [&](size_t c, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      auto* out = items.data() + start[i];
      list(c, static_cast<uint32_t>(i), [&](const auto& item) { *out++ = item; });
    }
  });
}

}  // namespace quillo
