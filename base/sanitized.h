// Whether this build runs under a sanitizer (AddressSanitizer, ThreadSanitizer or
// MemorySanitizer), whose shadow memory and slower runs change what limits and sizes make sense.
#pragma once

namespace quillo {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace quillo
