// The default memory budget: the least of the memory available, what RLIMIT_AS leaves and what
// the cgroup leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "host/runtime/cli.h"

namespace {

// Forks a child that caps its address space slightly above what it already uses, and learns from
// its exit status whether the default budget shrank to fit.
uint64_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(MemoryBudget, TheDefaultStaysWithinTheAddressSpaceLimit) {
  const uint64_t unlimited = qhost::availableMemory();
  ASSERT_GT(unlimited, 0u);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory leaves no room for an address space limit";
#endif
  const uint64_t room = 64 << 20;
  // The limit is lowered in a child, as it would otherwise bind the tests that follow in this
  // process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{addressSpace() + room, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const uint64_t budget = qhost::availableMemory();
    // Exit status 1 means a wrong budget, 2 a refused limit; up to 65 MiB passes, 1 MiB above the
    // room.
    _exit(budget > 0 && budget <= room + (1 << 20) && budget <= unlimited ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
