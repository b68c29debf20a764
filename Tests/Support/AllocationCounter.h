#pragma once

// Counts heap allocations (malloc, calloc, realloc and everything built on them, operator new
// included) made by the current thread while a Scope lives. Unavailable under sanitizers,
// which bring their own allocator.
namespace AllocationCounter
{
    bool isAvailable();

    struct Scope
    {
        Scope();
        ~Scope();
        long count() const;
        // The largest single request, in bytes.
        unsigned long largest() const;
    };
}
