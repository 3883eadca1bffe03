// Work in a child process: its result passed back whole, and every way it can end badly
// (a crash, memory, processor time, too much output, an exception) reported as such with the
// host process unharmed.
#include "host/mesh/import_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using End = qhost::ChildResult::End;

// Returns whether all of the text was written, which the cases below use as the result of their
// work.
bool say(int fd, const std::string& text) {
  return qhost::writeFully(fd, text.data(), text.size());
}

// Recurses `depth` levels with a frame of 1 KiB each.
int deep(int depth) {
  // The array is volatile and is read again after the inner call, so the compiler can neither drop
  // the frame nor turn the recursion into a loop.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth == 0 ? frame[0] : deep(depth - 1) + frame[0];
}

TEST(ChildProcess, EndsAreReportedAndTheResultComesBackWhole) {
  const std::string big(3 << 20, 'x');
  // The work returns true for success; when it returns false, the text it wrote is expected in the
  // cause.
  const struct Case {
    const char* label;
    std::function<bool(int)> work;
    qhost::ChildLimits limits;
    End end;
    std::string output;  // Done: the output; else a part of the cause
  } cases[] = {
      {"done", [&](int fd) { return say(fd, big); }, {}, End::Done, big},
      {"failed",
       [](int fd) { return say(fd, "no such thing") && false; },
       {},
       End::Failed,
       "no such thing"},
      {"exception",
       [](int) -> bool { throw std::runtime_error("thrown"); },
       {},
       End::Failed,
       "thrown"},
      {"crash", [](int) { return raise(SIGSEGV) == 0; }, {}, End::Crashed, "signal 11"},
      {"deep recursion on the large stack",
       [](int fd) { return say(fd, std::to_string(deep(100000) * 0 + 1)); },
       {},
       End::Done,
       "1"},
      {"stack overflow", [](int) { return deep(1 << 20) > 0; },
       [] {
         qhost::ChildLimits l;
         // Recursing 2^20 levels of 1 KiB needs about 1 GiB, far more than these 8 MiB.
         l.stackBytes = 8 << 20;
         return l;
       }(),
       End::Crashed, "signal 11"},
      {"memory",
       [](int) {
         std::vector<std::vector<char>> blocks;
         // Filling the blocks makes their memory really used; with 16 MiB each, the limit of 64
         // MiB is met by the fourth at the latest.
         for (;;) blocks.emplace_back(16 << 20, 'x');
         return true;
       },
       [] {
         qhost::ChildLimits l;
         l.memory = 64 << 20;
         return l;
       }(),
       End::OutOfMemory, ""},
      {"processor time",
       [](int) {
         // The volatile counter keeps the endless loop from being optimised away, so that it burns
         // processor time.
         for (volatile uint64_t i = 0;; ++i) {
         }
         return true;
       },
       [] {
         qhost::ChildLimits l;
         l.cpuSeconds = 1;
         return l;
       }(),
       End::OutOfTime, ""},
      {"output", [&](int fd) { return say(fd, big); },
       [] {
         qhost::ChildLimits l;
         // A third of the 3 MiB that the work writes.
         l.output = 1 << 20;
         return l;
       }(),
       End::TooMuchOutput, ""},
  };
  for (const Case& c : cases) {
    const qhost::ChildResult r = qhost::runInChild(c.work, c.limits);
    EXPECT_EQ(static_cast<int>(r.end), static_cast<int>(c.end)) << c.label << ": " << r.cause;
    if (c.end == End::Done) {
      EXPECT_EQ(r.output, c.output) << c.label;
    } else {
      // Output written before a bad end is not handed back as a result.
      EXPECT_EQ(r.output, "") << c.label;
      EXPECT_NE(r.cause.find(c.output), std::string::npos) << c.label << ": " << r.cause;
    }
  }
}

}  // namespace
