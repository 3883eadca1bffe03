#include "bench/bench_support.h"
namespace qbench {
void registerLines() {}
}  // namespace qbench
