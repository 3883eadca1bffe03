#include "scene/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

// libstdc++ builds without a thread layer (mingw-w64's win32 thread model) have no
// std::thread: the passes then run on the calling thread.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define QUILLO_NO_THREADS 1
#else
#include <condition_variable>
#include <mutex>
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

#ifdef QUILLO_NO_THREADS

namespace detail {

void runTasks(size_t tasks, unsigned, void (*task)(void*, size_t), void* context) {
  for (size_t k = 0; k < tasks; ++k) task(context, k);
}

}  // namespace detail

void stopPassThreads() {}

#else

namespace {

// Worker threads kept between loops (starting threads for every loop would cost more than a
// small pass). One loop runs at a time; a loop started while another runs (another
// geometry's pass on another host thread, or a loop inside a chunk) runs on its own thread.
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (workers_.size() < helpers && !stopped_) {
        try {
          workers_.emplace_back([this, index = workers_.size()] { serve(index); });
        } catch (...) {
          break;  // no more threads to be had: the ones there and this one do the work
        }
      }
      task_ = task, context_ = context, tasks_ = tasks;
      next_.store(0, std::memory_order_relaxed);
      helpers_ = std::min(helpers, workers_.size());
      working_ = helpers_;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return working_ == 0; });
  }

  // Ends and joins the workers; a later loop starts new ones.
  void stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> run(runMutex_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        workers.swap(workers_);
      }
      wake_.notify_all();
      for (std::thread& t : workers) t.join();
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = false;
    }
  }

 private:
  void work() {
    for (size_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_;)
      task_(context_, k);
  }

  void serve(size_t index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopped_ || generation_ != seen; });
      if (stopped_) return;
      seen = generation_;
      if (index >= helpers_) continue;  // more workers than this loop asks for
      lock.unlock();
      work();
      lock.lock();
      if (--working_ == 0) done_.notify_one();
    }
  }

  std::mutex runMutex_;  // held for the length of a loop
  std::mutex mutex_;     // guards the fields below
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
  uint64_t generation_ = 0;
  size_t helpers_ = 0, working_ = 0;
  void (*task_)(void*, size_t) = nullptr;
  void* context_ = nullptr;
  size_t tasks_ = 0;
  std::atomic<size_t> next_{0};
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
