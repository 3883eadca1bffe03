// Checks inside fuzz targets: a broken promise prints its message and aborts, so that libFuzzer
// keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QUILLO_FUZZ_CHECK(condition, message)                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, message, \
                   #condition);                                                           \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)
