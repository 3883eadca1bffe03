// Memory estimates of scene geometries.
#include "host/scene/memory_budget.h"

#include <cstdio>

namespace qhost {

std::string bytesText(uint64_t bytes) {
  const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) value /= 1024, ++unit;
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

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
  used_ += bytes;
  if (limit_ != 0 && used_ > limit_) refuse(used_, at, what);
}

bool MemoryBudget::take(uint64_t bytes) {
  if (limit_ != 0 && (bytes > limit_ || used_ > limit_ - bytes)) return false;
  used_ += bytes;
  return true;
}

void MemoryBudget::give(uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

void MemoryBudget::refuse(uint64_t total, const ScenePath& at, const std::string& what) const {
  at.fail("the scene would need about " + bytesText(total) + " of memory with " + what +
          ", more than the " + bytesText(limit_) + " allowed (--max-memory)");
}

}  // namespace qhost
