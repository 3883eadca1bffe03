// Work that cannot be trusted with the host process (a library reading a file we did not make)
// done in a child process of bounded memory, processor time, wall time and output, with a
// large stack of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qhost {

struct ChildLimits {
  // Memory the work may take beyond what the process held when it forked: the child's address
  // space is limited to that (RLIMIT_AS, not under the sanitizers, whose shadow memory it would
  // refuse) and the child is killed when its resident memory passes it. 0: no bound.
  uint64_t memory = 0;
  // Processor time (RLIMIT_CPU); the child is killed as well after twice as long of wall time.
  unsigned cpuSeconds = 60;
  // The stack of the thread the work runs on.
  size_t stackBytes = size_t(512) << 20;
  // Bytes the child may pass back; the child is killed beyond them. 0: no bound.
  uint64_t output = 0;
};

// How a child ended.
struct ChildResult {
  enum class End { Done, Failed, Crashed, OutOfMemory, OutOfTime, TooMuchOutput, NotStarted };
  End end = End::NotStarted;
  std::string output;  // what the work wrote, whole when `end` is Done
  std::string cause;   // for the ends but Done: "crashed (signal 11, Segmentation fault)", ...
};

// Runs `work` in a child process (fork) on a thread with `limits.stackBytes` of stack, the
// child's memory and time bounded as `limits` says. `work` writes its result to the file
// descriptor it is given and returns true, or returns false when it failed (what it wrote is
// then its message). The child ends with _exit, running no handlers of the parent. Waits for the
// child and reaps it; the child dies with the parent as well (PR_SET_PDEATHSIG).
ChildResult runInChild(const std::function<bool(int fd)>& work, const ChildLimits& limits);

// Writes all of `size` bytes to `fd`; false on an error.
bool writeFully(int fd, const void* data, size_t size);

}  // namespace qhost
