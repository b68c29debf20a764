/*
 * Counts heap allocations made on the current thread while an AllocationCounter::Scope is alive,
 * by defining malloc, calloc and realloc so that each one records the request and then forwards to
 * the C library's __libc_ entry points. The counters are thread_local, so allocations made by
 * other threads are never counted. Under address or thread sanitizers the overrides are compiled
 * out and isAvailable reports false.
 */
#include "AllocationCounter.h"

#include <cstddef>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define TAVIMORE_UNDER_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define TAVIMORE_UNDER_SANITIZER 1
 #endif
#endif

#ifdef TAVIMORE_UNDER_SANITIZER
 // Sanitizers hook the allocator themselves, so here note is never reached and a scope's totals
 // stay at zero.
 #define TAVIMORE_COUNT_ALLOCATIONS 0
#else
 #define TAVIMORE_COUNT_ALLOCATIONS 1
#endif

namespace
{
    thread_local bool counting = false;
    thread_local long allocations = 0;
    thread_local std::size_t largestRequest = 0;

    inline void note (std::size_t bytes)
    {
        if (counting)
        {
            ++allocations;
            if (bytes > largestRequest)
                largestRequest = bytes;
        }
    }
}

#if TAVIMORE_COUNT_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    // The executable's definitions take the place of the C library's for the whole process.
    void* malloc (std::size_t size) { note (size); return __libc_malloc (size); }
    // calloc is recorded as a single request of n times size bytes.
    void* calloc (std::size_t n, std::size_t size) { note (n * size); return __libc_calloc (n, size); }
    void* realloc (void* p, std::size_t size) { note (size); return __libc_realloc (p, size); }
}
#endif

namespace AllocationCounter
{
    bool isAvailable() { return TAVIMORE_COUNT_ALLOCATIONS == 1; }
    // Resets both totals before switching counting on, so each scope reports only the requests
    // made during its own lifetime.
    Scope::Scope() { allocations = 0; largestRequest = 0; counting = true; }
    Scope::~Scope() { counting = false; }
    long Scope::count() const { return allocations; }
    unsigned long Scope::largest() const { return (unsigned long) largestRequest; }
}
