#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

// libstdc++ builds without a thread layer (mingw-w64's win32 thread model) have no
// std::thread: the passes then run on the calling thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define QUILLO_NO_THREADS 1
#else
#include <condition_variable>
#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif
#include <mutex>
#include <thread>

#include "base/thread_setting.h"
#endif

namespace quillo {

namespace {

unsigned defaultThreads() {
#ifdef QUILLO_NO_THREADS
  return 1;
#else
  // Decided once: the hardware query reads system files.
  static const unsigned threads = threadSetting();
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
  g_threads.store(setting.threads == 0 ? defaultThreads() : std::min(setting.threads, kMostThreads),
                  std::memory_order_relaxed);
  g_grain.store(std::max<size_t>(setting.grain, 1), std::memory_order_relaxed);
}

size_t chunkCount(size_t count, size_t weight) {
  const QLParallelism p = passParallelism();
  const size_t grain = p.grain * std::max<size_t>(weight, 1);
  if (p.threads <= 1 || count < 2 * grain) return 1;
  // A few chunks per thread even out chunks of unequal cost.
  // Never more than kMostChunks, whatever the setting: callers size arrays by it.
  return std::min<size_t>(count / grain, kChunksPerThread * std::min(p.threads, kMostThreads));
}

#ifdef QUILLO_NO_THREADS

namespace detail {

void runTasks(size_t tasks, unsigned, void (*task)(void*, size_t), void* context) {
  for (size_t k = 0; k < tasks; ++k) task(context, k);
}

}  // namespace detail

void stopPassThreads() {}

#else

namespace {

// Waits a moment without giving up the processor.
inline void relax() {
#if defined(__x86_64__) || defined(_M_X64)
  _mm_pause();
#endif
}

// Worker threads kept between loops (starting threads for every loop would cost more than a
// small pass). A worker that has finished a loop watches for the next one for a moment before
// it sleeps, since a pass's loops come one after another. One loop runs at a time; a loop
// started while another runs (another geometry's pass on another host thread, or a loop
// inside a chunk) runs on its own thread.
class WorkerPool {
 public:
  ~WorkerPool() {
#ifdef _WIN32
    // At process exit Windows has ended the threads already, and a library being unloaded
    // must not wait for threads (XSIUnloadPlugin has stopped them).
    for (std::thread& t : workers_) t.detach();
#else
    stop();
#endif
  }

  void run(size_t tasks, unsigned threads, void (*task)(void*, size_t), void* context) {
    std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
    if (!busy.owns_lock() || threads <= 1) {
      for (size_t k = 0; k < tasks; ++k) task(context, k);
      return;
    }
    const size_t helpers = std::min<size_t>(threads, tasks) - 1;
    while (workers_.size() < helpers) {
      try {
        // A new worker waits for the loops after the last one published.
        const uint64_t last = job_.load(std::memory_order_acquire) >> kHelperBits;
        workers_.emplace_back([this, index = workers_.size(), last] { serve(index, last); });
      } catch (...) {
        break;  // no more threads to be had: the ones there and this one do the work
      }
    }
    // The loop's fields are published by the change of job_ (release, acquire): its
    // generation, and how many workers take part (those of index below that number).
    const size_t taking = std::min(helpers, workers_.size());
    task_ = task, context_ = context, tasks_ = tasks;
    next_.store(0, std::memory_order_relaxed);
    working_.store(taking, std::memory_order_relaxed);
    const uint64_t generation = (job_.load(std::memory_order_relaxed) >> kHelperBits) + 1;
    job_.store(generation << kHelperBits | taking, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
    work();
    for (int i = 0; i < kSpins && working_.load(std::memory_order_acquire) != 0; ++i) relax();
    if (working_.load(std::memory_order_acquire) != 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return working_.load(std::memory_order_acquire) == 0; });
    }
  }

  // Ends and joins the workers; a later loop starts new ones.
  void stop() {
    std::lock_guard<std::mutex> run(runMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_.store(true, std::memory_order_seq_cst);
      wake_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    stopped_.store(false, std::memory_order_seq_cst);
  }

 private:
  static constexpr int kSpins = 1000;  // some tens of microseconds

  void work() {
    for (size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_;)
      task_(context_, k);
  }

  void serve(size_t index, uint64_t seen) {
    for (;;) {
      uint64_t job = job_.load(std::memory_order_acquire);
      for (int i = 0;
           i < kSpins && (job >> kHelperBits) == seen && !stopped_.load(std::memory_order_relaxed);
           ++i) {
        relax();
        job = job_.load(std::memory_order_acquire);
      }
      if ((job >> kHelperBits) == seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        wake_.wait(lock, [&] {
          return stopped_.load(std::memory_order_seq_cst) ||
                 (job_.load(std::memory_order_seq_cst) >> kHelperBits) != seen;
        });
        sleeping_.fetch_sub(1, std::memory_order_relaxed);
        job = job_.load(std::memory_order_acquire);
      }
      if (stopped_.load(std::memory_order_acquire)) return;
      seen = job >> kHelperBits;
      // Only the workers the loop counted on take part; a loop cannot end, and the next one
      // cannot change the fields, before each of them has.
      if (index >= (job & kHelperMask)) continue;
      work();
      if (working_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::mutex runMutex_;  // held for the length of a loop, and by stop
  std::mutex mutex_;     // for sleeping and waking
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;  // changed only under runMutex_
  std::atomic<bool> stopped_{false};
  static constexpr int kHelperBits = 8;  // setPassParallelism allows at most 64 threads
  static constexpr uint64_t kHelperMask = (uint64_t{1} << kHelperBits) - 1;
  std::atomic<uint64_t> job_{0};  // generation << kHelperBits | workers taking part
  std::atomic<unsigned> sleeping_{0};
  std::atomic<size_t> working_{0};
  std::atomic<size_t> next_{0};
  // The loop at hand, written under runMutex_ before job_ changes.
  void (*task_)(void*, size_t) = nullptr;
  void* context_ = nullptr;
  size_t tasks_ = 0;
};

WorkerPool& pool() {
  static WorkerPool workers;
  return workers;
}

}  // namespace

namespace detail {

void runTasks(size_t tasks, unsigned threads, void (*task)(void*, size_t), void* context) {
  pool().run(tasks, threads, task, context);
}

}  // namespace detail

void stopPassThreads() {
  pool().stop();
}

#endif

}  // namespace quillo
