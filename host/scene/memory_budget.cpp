// Memory estimates of scene geometries.
#include "host/scene/memory_budget.h"

namespace qhost {

// Keeps a running byte total against a limit in two styles. checkMesh and charge refuse by
// throwing through the scene path, while take answers false and give hands bytes back. A limit of
// 0 turns the tests off, but charge and take still count.
void MemoryBudget::checkMesh(uint64_t points, uint64_t triangles, const ScenePath& at,
                             const std::string& what) const {
  const uint64_t bytes =
      points * kMeshBytesPerPoint + triangles * (kMeshBytesPerTriangle + kTopologyBytesPerTriangle);
  if (limit_ != 0 && used_ + bytes > limit_)
    refuse(used_ + bytes, at,
           what + " (" + std::to_string(points) + " points, " + std::to_string(triangles) +
               " triangles and their topology)");
}

void MemoryBudget::charge(uint64_t bytes, const ScenePath& at, const std::string& what) {
  // The total is raised before the test and stays raised when refuse throws.
  used_ += bytes;
  if (limit_ != 0 && used_ > limit_) refuse(used_, at, what);
}

bool MemoryBudget::take(uint64_t bytes) {
  // Testing bytes > limit_ first keeps limit_ - bytes from going below zero, and subtracting
  // avoids a sum that could wrap.
  if (limit_ != 0 && (bytes > limit_ || used_ > limit_ - bytes)) return false;
  used_ += bytes;
  return true;
}

void MemoryBudget::give(uint64_t bytes) {
  // Giving back more than is used leaves 0 instead of wrapping the unsigned total.
  used_ -= bytes < used_ ? bytes : used_;
}

void MemoryBudget::refuse(uint64_t total, const ScenePath& at, const std::string& what) const {
  at.fail("the scene would need about " + bytesText(total) + " of memory with " + what +
          ", more than the " + bytesText(limit_) + " allowed (--max-memory)");
}

}  // namespace qhost
