// A child process for work the host cannot trust: fork, limits, a thread with a large stack, the
// result read back through a pipe while the child's memory and time are watched.
#include "host/mesh/import_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/sanitized.h"

namespace qhost {

namespace {

using quillo::kSanitized;

// Exit codes of the child besides 0 (done).
constexpr int kExitFailed = 3;
// Kept apart from kExitFailed so that a std::bad_alloc caught inside the child reaches the parent
// as OutOfMemory instead of a plain failure.
constexpr int kExitNoMemory = 4;

// Field `field` (0: size, 1: resident) of /proc/<pid>/statm, in bytes; 0 when unknown.
uint64_t statmBytes(const std::string& pid, int field) {
  // The path names either a process number or "self", so the same helper measures the parent
  // before the fork and the child while it runs.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/statm", pid.c_str());
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // One byte less than the array is read, so the zero fill always leaves a terminator for sscanf.
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  // statm counts pages, so the chosen field is multiplied by the page size: 256 pages of 4096
  // bytes give 1 MiB.
  return (field == 0 ? size : resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Lives on the stack of childMain, which joins the thread before it reads `code`. The code starts
// as a failure, so only work that returned true can report 0.
struct ThreadWork {
  const std::function<bool(int)>* work;
  int fd;
  int code = kExitFailed;
};

// The thread's entry point. No exception may leave it, since that would end the child through
// std::terminate and be reported as a crash. An exception's text goes into the same pipe as the
// result; the parent takes it as the cause because the exit code says failed.
void* runWork(void* arg) {
  auto* t = static_cast<ThreadWork*>(arg);
  try {
    t->code = (*t->work)(t->fd) ? 0 : kExitFailed;
  } catch (const std::bad_alloc&) {
    t->code = kExitNoMemory;
  } catch (const std::exception& e) {
    writeFully(t->fd, e.what(), std::strlen(e.what()));
    t->code = kExitFailed;
  } catch (...) {
    t->code = kExitFailed;
  }
  return nullptr;
}

[[noreturn]] void childMain(const std::function<bool(int)>& work, const ChildLimits& limits, int fd,
                            pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal is armed only from the prctl call on. A parent that died between fork and
  // that call would send nothing, but the child would already have another parent process, which
  // this comparison notices.
  if (::getppid() != parent) ::_exit(kExitFailed);
  // Faults end the child plainly: no handler of the parent's (a sanitizer's, a fuzzer's) runs.
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGXCPU, SIGPIPE, SIGTERM})
    ::signal(s, SIG_DFL);
  // The soft limit raises SIGXCPU, which the parent reports as OutOfTime; the hard limit one
  // second later is a SIGKILL. With 60 seconds these are 60 and 61.
  rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
  if (limits.cpuSeconds > 0) ::setrlimit(RLIMIT_CPU, &cpu);
  if (!kSanitized && limits.memory > 0) {
    // RLIMIT_AS covers the whole address space, including what was inherited at the fork and the
    // mapping of the thread's stack. Both are added so that the work gets all of `limits.memory`
    // for itself.
    const uint64_t space = statmBytes("self", 0) + limits.memory + limits.stackBytes;
    rlimit as{space, space};
    ::setrlimit(RLIMIT_AS, &as);
  }
  ThreadWork t{&work, fd};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (::pthread_attr_init(&attr) == 0) {
    // When the size is refused or the thread cannot be created, `started` stays false and the work
    // runs on the current stack instead.
    started = ::pthread_attr_setstacksize(&attr, limits.stackBytes) == 0 &&
              ::pthread_create(&thread, &attr, runWork, &t) == 0;
    ::pthread_attr_destroy(&attr);
  }
  if (started)
    ::pthread_join(thread, nullptr);
  else
    runWork(&t);
  ::_exit(t.code);
}

std::string signalText(int s) {
  const char* name = ::strsignal(s);
  return "signal " + std::to_string(s) + (name ? std::string(", ") + name : std::string());
}

}  // namespace

// A write to a pipe may accept fewer bytes than asked, so the loop advances by what was taken and
// retries after an interrupting signal.
bool writeFully(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ChildResult runInChild(const std::function<bool(int fd)>& work, const ChildLimits& limits) {
  using Clock = std::chrono::steady_clock;
  ChildResult result;
  int fds[2];
  // Close-on-exec keeps both ends out of programs the process may start; an inherited write end
  // would hold back the end of file the read loop waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.cause = std::string("cannot start a process: ") + std::strerror(errno);
    return result;
  }
  // Measured before the fork because the child starts out sharing the parent's pages. Only growth
  // beyond this base counts against the memory limit.
  const uint64_t baseResident = statmBytes("self", 1);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.cause = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    ::close(fds[0]);
    childMain(work, limits, fds[1], parent);
  }
  ::close(fds[1]);
  const std::string pidText = std::to_string(pid);
  // Wall time also catches work that sleeps or blocks and so uses no processor time. With 60
  // seconds the deadline is 121 seconds after the fork.
  const auto deadline =
      Clock::now() + std::chrono::seconds(2 * static_cast<uint64_t>(limits.cpuSeconds) + 1);
  // The first reason is kept and later takes precedence over the exit status.
  ChildResult::End killedFor = ChildResult::End::Done;  // Done: not killed by us
  auto kill = [&](ChildResult::End why) {
    if (killedFor == ChildResult::End::Done) killedFor = why;
    ::kill(pid, SIGKILL);
  };
  char buffer[65536];
  for (bool open = true; open;) {
    pollfd p{fds[0], POLLIN, 0};
    // Waits at most 20 ms, so the memory and time checks below also run while the child writes
    // nothing.
    const int ready = ::poll(&p, 1, 20);
    if (ready > 0) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
        // Tested before appending, so the kept output never passes the limit: with a limit of
        // 100000 and 65536 bytes held, a read of 40000 ends the child.
        if (limits.output > 0 && result.output.size() + static_cast<size_t>(n) > limits.output) {
          kill(ChildResult::End::TooMuchOutput);
          break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // A read of 0 means that no write end is open any more, which is why the parent closed its
        // own copy after the fork. An interrupted read just goes round again.
        open = false;
      }
    }
    if (limits.memory > 0 && statmBytes(pidText, 1) > baseResident + limits.memory) {
      kill(ChildResult::End::OutOfMemory);
      break;
    }
    if (limits.cpuSeconds > 0 && Clock::now() > deadline) {
      kill(ChildResult::End::OutOfTime);
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  // Reaps the child on every path, killed or not, so that no zombie is left; an interrupted wait
  // is repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killedFor != ChildResult::End::Done) {
    result.end = killedFor;
    result.output.clear();
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.end = ChildResult::End::Done;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitFailed) {
    result.end = ChildResult::End::Failed;
    // What failed work wrote is its message, so it moves from the output to the cause.
    result.cause = result.output;
    result.output.clear();
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitNoMemory) {
    result.end = ChildResult::End::OutOfMemory;
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    result.end = ChildResult::End::OutOfTime;
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    // Not ours: the system's out-of-memory killer, most likely.
    result.end = ChildResult::End::OutOfMemory;
  } else {
    result.end = ChildResult::End::Crashed;
    result.cause = WIFSIGNALED(status) ? signalText(WTERMSIG(status))
                                       : "exit status " + std::to_string(WEXITSTATUS(status));
  }
  // Partial output of a crashed or limited child is discarded, so a caller sees output only
  // together with Done.
  if (result.end != ChildResult::End::Done) result.output.clear();
  return result;
}

}  // namespace qhost
