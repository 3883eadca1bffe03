// QLRootList: the root position of every line of the set a QuilloPoints node last read.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector.h"

namespace quillo {

// User data of a QuilloPoints node. Written only by its BeginEvaluate; its Evaluate calls of
// the same graph evaluation (possibly on several threads) only read it.
struct QLRootList {
  // Entry i is the position of the first point of line i of the set, (0, 0, 0) for a line
  // without points: lines starting at A, (none), C give {A, (0, 0, 0), C}. Element a that the
  // node generates receives entry a.
  std::vector<QLVector3> roots;
  // Number of roots, equal to the number of lines of the set last read (roots.size()).
  uint32_t rootCount = 0;
};

}  // namespace quillo
