#pragma once

// Reads a fuzzer's bytes as a stream of small numbers. Past the end every read gives zero, so
// any input, however short, describes a complete run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

class FuzzInput
{
public:
    FuzzInput (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool exhausted() const { return position >= size; }

    uint8_t byte() { return position < size ? data[position++] : 0; }

    uint16_t u16() { return (uint16_t) (byte() | (byte() << 8)); }

    uint32_t u32() { return (uint32_t) u16() | ((uint32_t) u16() << 16); }

    uint64_t u64() { return (uint64_t) u32() | ((uint64_t) u32() << 32); }

    float floatBits()
    {
        const uint32_t bits = u32();
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }

    double doubleBits()
    {
        const uint64_t bits = u64();
        double d;
        std::memcpy (&d, &bits, sizeof d);
        return d;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// Stops the run with a message; libFuzzer records the input that led here.
[[noreturn]] inline void fuzzFailure (const char* target, const char* what, long where = -1)
{
    std::fprintf (stderr, "%s: %s", target, what);
    if (where >= 0)
        std::fprintf (stderr, " (at %ld)", where);
    std::fprintf (stderr, "\n");
    std::abort();
}
