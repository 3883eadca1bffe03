#include "scene/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

// libstdc++ builds without a thread layer (mingw-w64's win32 thread model) have no
// std::thread: the passes then run on the calling thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define QUILLO_NO_THREADS 1
#else
#include <thread>
#endif

namespace quillo {

namespace {

unsigned defaultThreads() {
#ifdef QUILLO_NO_THREADS
  return 1;
#else
  // Decided once (the hardware query reads system files): QUILLO_THREADS when it is a
  // number from 1 to 64, else the hardware threads, at most 8.
  static const unsigned threads = [] {
    if (const char* text = std::getenv("QUILLO_THREADS")) {
      char* end = nullptr;
      const long n = std::strtol(text, &end, 10);
      if (end != text && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  }();
  return threads;
#endif
}

// Read by every pass, written only by setPassParallelism (tests and set-up, never while a
// pass runs): relaxed atomics keep the reads free of a data race all the same.
std::atomic<unsigned> g_threads{0};  // 0: not set yet
std::atomic<size_t> g_grain{8192};

}  // namespace

QLParallelism passParallelism() {
  unsigned threads = g_threads.load(std::memory_order_relaxed);
  if (threads == 0) threads = defaultThreads();
  return {threads, g_grain.load(std::memory_order_relaxed)};
}

void setPassParallelism(QLParallelism setting) {
  g_threads.store(setting.threads == 0 ? defaultThreads() : setting.threads,
                  std::memory_order_relaxed);
  g_grain.store(std::max<size_t>(setting.grain, 1), std::memory_order_relaxed);
}

size_t chunkCount(size_t count) {
  const QLParallelism p = passParallelism();
  if (p.threads <= 1 || count < 2 * p.grain) return 1;
  // A few chunks per thread even out chunks of unequal cost.
  return std::min<size_t>(count / p.grain, 4 * static_cast<size_t>(p.threads));
}

namespace detail {

void runTasks(size_t tasks, unsigned threads, void (*task)(void*, size_t), void* context) {
#ifdef QUILLO_NO_THREADS
  (void)threads;
  for (size_t k = 0; k < tasks; ++k) task(context, k);
#else
  // Threads are started per call and joined before it returns, so that none outlives a pass
  // (or the library, when the host unloads it).
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) task(context, k);
  };
  const size_t helpers = std::min<size_t>(threads, tasks) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      pool.emplace_back(work);
    } catch (...) {
      break;  // no more threads to be had: the started ones and this one do the rest
    }
  }
  work();
  for (std::thread& t : pool) t.join();
#endif
}

}  // namespace detail

}  // namespace quillo
