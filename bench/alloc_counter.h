// Heap use of the benchmark process, counted by the replaced global operator new / delete.
#pragma once

#include <cstdint>

namespace qbench {

// Bytes now held through operator new, the most held since the last resetPeak, and the
// number of operator new calls so far. Counts the loaded plug-in too (it calls the
// process's operator new).
uint64_t heapBytes();
uint64_t heapPeak();
uint64_t allocationCount();
// Starts a new peak at the bytes held now.
void resetPeak();

}  // namespace qbench
