#include "bench/bench_support.h"
namespace qbench {
void registerViewport() {}
}  // namespace qbench
