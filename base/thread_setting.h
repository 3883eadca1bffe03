// The number of threads the environment asks for: header-only over the standard library, so
// that the plug-in's passes and the host program's own loops read QUILLO_THREADS the same way.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace quillo {

// QUILLO_THREADS when it is a number from 1 to 64, else the hardware threads, at most 8.
// Reads the environment and the hardware on every call: callers keep the result.
inline unsigned threadSetting() {
  if (const char* text = std::getenv("QUILLO_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
  }
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

}  // namespace quillo
