#pragma once

// The host shared by the call-sequence fuzzers of the plug-in binaries with plain float ports
// (LadspaCallFuzzer.cpp, Lv2CallFuzzer.cpp; each states its interface's rules). The fuzzer's
// bytes are read as the calls a host makes on a binary it loaded with dlopen: instances
// created and destroyed (up to three alive at once), ports connected, reconnected, shared or
// left unconnected, control values of every kind, activation cycles and runs of 0 to 20,000
// frames. Only calls the interface allows where they are made are passed on; a call the rules
// forbid at that point is dropped. After every run:
//  - each connected output equals, bit for bit (a NaN for a NaN), the plain implementation in
//    ReferenceWidener.h fed the same audio with the control values the plug-in documents:
//    read at the start of the run; the switch on above 0; the amount clamped to 0..1 and kept
//    on its steps of 0.001, a NaN leaving it as it was; an unconnected control port leaving its
//    parameter as it was; an unconnected input read as silence. Switched off, the audio passes
//    untouched and the signal path stands still. An instance starts on, at amount 0, ready to
//    run; activate starts the signal path afresh and keeps the parameters;
//  - nothing else was written: no input (unless an output shares its memory), no control
//    value, no frame beyond the run, no memory handed to a port the plug-in does not have;
//  - nothing was read beyond the run's frames: under AddressSanitizer the rest of every buffer
//    is poisoned while the run lasts;
//  - run made no allocation (counted where the allocation counter works: without sanitizers).
//
// The interface is a class Calls with:
//   void* instantiate (FuzzInput&, double& rate)   reads its arguments, returns the handle
//   void connect (void*, uint32_t port, float*)
//   void connectBeyond (void*, uint8_t which, float*)  a port index the plug-in does not have
//   void activate (void*), run (void*, uint32_t), deactivate (void*), cleanup (void*)
//   void query (FuzzInput&)                        calls that need no instance, checked inside

#include "AllocationCounter.h"
#include "FuzzInput.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined (__SANITIZE_ADDRESS__)
 #define TAVIMORE_FUZZ_ASAN 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define TAVIMORE_FUZZ_ASAN 1
 #endif
#endif

#ifdef TAVIMORE_FUZZ_ASAN
 #include <sanitizer/asan_interface.h>
#endif

namespace PortCalls
{

// Marks memory the plug-in must not touch, where AddressSanitizer can tell.
inline void poison (const float* p, size_t n)
{
#ifdef TAVIMORE_FUZZ_ASAN
    __asan_poison_memory_region (p, n * sizeof (float));
#else
    (void) p, (void) n;
#endif
}

inline void unpoison (const float* p, size_t n)
{
#ifdef TAVIMORE_FUZZ_ASAN
    __asan_unpoison_memory_region (p, n * sizeof (float));
#else
    (void) p, (void) n;
#endif
}

// TAVIMORE_FUZZ_TRACE=1 prints each call passed on, to follow an input that failed.
inline void trace (const char* format, ...)
{
    static const bool on = std::getenv ("TAVIMORE_FUZZ_TRACE") != nullptr;
    if (! on)
        return;
    va_list args;
    va_start (args, format);
    std::vfprintf (stderr, format, args);
    va_end (args);
    std::fputc ('\n', stderr);
}

// The ports, in the order both interfaces give them.
constexpr uint32_t inLeft = 0, inRight = 1, outLeft = 2, outRight = 3, enablePort = 4, amountPort = 5, portCount = 6;

constexpr int instanceSlots = 3;
constexpr int bufferCount = 5;
constexpr int controlCount = 4;
constexpr uint32_t longestRun = 20000;

// Where each buffer's frames start in its memory, in floats: the odd ones are 4-byte aligned
// only. Every port on a buffer points at this start, so ports sharing memory share it exactly.
constexpr size_t bufferOffsets[bufferCount] = { 0, 1, 2, 3, 7 };

// Bounds on the work of one input, so that every input finishes well inside the time limit.
constexpr long frameBudget = 1 << 18;
constexpr int instantiationBudget = 24;

// The same bits, or both NaN.
inline bool equivalent (float a, float b)
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y || (std::isnan (a) && std::isnan (b));
}

// The control rules, as the plug-in documents them.
inline bool switchIsOn (float value) { return value > 0.0f; }

// The amount a control value sets: clamped to 0..1, then the nearest step of 0.001 (half-way
// rounds up), computed in float as the parameter keeps it.
inline float amountFor (float value)
{
    const float clamped = std::min (std::max (value, 0.0f), 1.0f);
    const float stepped = 0.001f * std::floor (clamped / 0.001f + 0.5f);
    return stepped <= 0.0f ? 0.0f : (stepped >= 1.0f ? 1.0f : stepped);
}

inline float specialSample (uint8_t which)
{
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 1.0e-8f, -1.0e-8f, 9.99e-9f,
                             1.0000001e-8f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1.0f, -1.0f,
                             1.0e37f, 3.0e38f };
    return values[which % std::size (values)];
}

inline float sampleValue (FuzzInput& in)
{
    switch (in.byte() & 7)
    {
        case 0: case 1: case 2: return (float) (int16_t) in.u16() / 32768.0f;
        case 3:  return in.floatBits();
        case 4:  return specialSample (in.byte());
        case 5:  return (float) (int16_t) in.u16() * 1.0e-12f;  // around the flush level
        case 6:  return (float) (int16_t) in.u16() * 1.0e3f;
        default: return (float) (int16_t) in.u16() * 1.0e34f;  // up to the top of the float range
    }
}

inline float controlValue (FuzzInput& in)
{
    const float special[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -0.0f, std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(), std::nextafter (1.0f, 2.0f),
                              std::nextafter (0.0f, -1.0f), 0.5f, 0.0005f, 0.0015f, 0.9995f,
                              std::nextafter (0.9995f, 0.0f), 2.0f, -1.0f, 1.0e-8f, 1.0e30f, 0.1f, 0.123f };
    const uint8_t how = in.byte();
    switch (how & 7)
    {
        case 0:  return 0.0f;
        case 1:  return 1.0f;
        case 2:  return (float) in.u16() / 65535.0f;
        case 3:  return (float) ((double) (in.u16() % 2001) * 0.0005);  // on a step or half-way between two
        case 4:  return special[in.byte() % std::size (special)];
        case 5:  return in.floatBits();
        case 6:  return (float) in.u16() / 16384.0f - 2.0f;
        default: return std::nextafter ((float) (in.byte() % 11) * 0.1f, (how & 8) != 0 ? 2.0f : -1.0f);
    }
}

// Up to 20,000 frames, often at the edges of the plug-in's steps of 4,096 frames and of the
// processor's runs of 64.
inline uint32_t runLength (FuzzInput& in)
{
    const uint8_t how = in.byte();
    uint32_t n = 0;
    switch (how & 7)
    {
        case 0:  n = 0; break;
        case 1:  n = 1 + (uint32_t) (how >> 3) % 8; break;
        case 2:  n = 1 + (uint32_t) in.byte(); break;
        case 3:  n = (uint32_t) (4096 + (int8_t) in.byte()); break;
        case 4:  n = (uint32_t) (4096 * (1 + (how >> 3) % 4) + (int8_t) in.byte()); break;
        case 5:  n = (uint32_t) in.u16() % (longestRun + 1); break;
        case 6:  n = longestRun; break;
        default: n = (uint32_t) std::max (0, 64 * (int) (in.byte() % 64) + (int) ((how >> 3) % 3) - 1); break;
    }
    return std::min (n, longestRun);
}

// A whole buffer of audio from a few bytes.
inline void generate (FuzzInput& in, std::vector<float>& out)
{
    const uint8_t kind = in.byte();
    uint32_t state = in.u32() | 1u;
    const long period = 1 + in.byte();
    const float level = (kind & 0x30) == 0x30 ? 1.0e-9f : ((kind & 0x30) == 0x20 ? 1.0e30f : ((kind & 0x30) == 0x10 ? 0.25f : 1.0f));
    for (size_t i = 0; i < out.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        switch (kind & 3)
        {
            case 0:  out[i] = 0.0f; break;
            case 1:  out[i] = level * ((float) (state >> 8) / 8388608.0f - 1.0f); break;
            case 2:  out[i] = (((long) i / period) & 1) != 0 ? level : -level; break;
            default: out[i] = level; break;
        }
    }
}

template <typename Calls>
class Host
{
public:
    Host (Calls& c, const char* name) : calls (c), target (name)
    {
        // Audio and control values to start from, so that short inputs reach the signal path:
        // noise at full scale and at -12 dB, a square wave, silence and a constant (made once);
        // the switch on, amounts 0.75 and 1, and 0.
        static const auto startingAudio = []
        {
            const uint8_t start[bufferCount][6] = { { 1, 1, 0, 0, 0, 1 }, { 0x11, 2, 0, 0, 0, 1 }, { 2, 3, 0, 0, 0, 40 },
                                                    { 0, 0, 0, 0, 0, 1 }, { 3, 4, 0, 0, 0, 1 } };
            std::vector<std::vector<float>> audio;
            for (int b = 0; b < bufferCount; ++b)
            {
                audio.emplace_back (bufferOffsets[b] + longestRun, 0.0f);
                FuzzInput generator (start[b], sizeof start[b]);
                generate (generator, audio.back());
            }
            return audio;
        }();
        for (int b = 0; b < bufferCount; ++b)
            buffers[b] = startingAudio[(size_t) b];
        controls.assign (2 * controlCount, 0.0f);
        control (0) = 1.0f;
        control (1) = 0.75f;
        control (2) = 1.0f;
        trap.assign (16, 0.0f);
        poison (trap.data(), trap.size());
    }

    ~Host()
    {
        unpoison (trap.data(), trap.size());
    }

    // Plays the input, then closes what it left open as a host does.
    void play (FuzzInput& in)
    {
        while (! in.exhausted())
            step (in);

        for (auto& instance : instances)
            close (instance);
    }

private:
    struct Connection
    {
        enum Kind { none, buffer, control } kind = none;
        int index = 0;
    };

    struct Instance
    {
        // Never activated instances run too: the plug-in is ready from instantiate on.
        enum State { absent, instantiated, active, inactive } state = absent;
        void* handle = nullptr;
        double rate = 0.0;
        Connection ports[portCount];
        std::unique_ptr<ReferenceWidener> reference;
        bool enabled = true;
        float amount = 0.0f;
    };

    void check (bool ok, const char* what, long where = -1)
    {
        if (! ok)
            fuzzFailure (target, what, where);
    }

    float* frames (int b) { return buffers[b].data() + bufferOffsets[b]; }

    // Each control value has 8 bytes to itself, the granule AddressSanitizer watches.
    float& control (int k) { return controls[2 * (size_t) k]; }

    float* address (const Connection& c)
    {
        switch (c.kind)
        {
            case Connection::buffer:  return frames (c.index);
            case Connection::control: return &control (c.index);
            default:                  return nullptr;
        }
    }

    int slotOf (const Instance& instance) const { return (int) (&instance - instances); }

    void step (FuzzInput& in)
    {
        const uint8_t op = in.byte();
        Instance& instance = instances[(op >> 4) % instanceSlots];
        ++operations;
        switch (op & 15)
        {
            case 0: case 1: case 2: run (instance, runLength (in)); break;
            case 3: case 4: connect (instance, in); break;
            case 5:  connectAll (instance, in); break;
            case 6:  setControl (in); break;
            case 7:  fill (in); break;
            case 8:  poke (in); break;
            case 9:  instantiate (instance, in); break;
            case 10: activate (instance); break;
            case 11: deactivate (instance); break;
            case 12: close (instance); break;
            case 13: calls.query (in); break;
            case 14:
                // The usual reset: deactivate and activate again.
                deactivate (instance);
                activate (instance);
                break;
            default:
            {
                // Several runs of one length, as a host's steady blocks.
                const int count = 1 + in.byte() % 8;
                const uint32_t n = runLength (in);
                for (int i = 0; i < count; ++i)
                    run (instance, n);
                break;
            }
        }
    }

    void instantiate (Instance& instance, FuzzInput& in)
    {
        if (instance.state != Instance::absent || instantiations >= instantiationBudget)
            return;
        ++instantiations;
        double rate = 0.0;
        void* handle = calls.instantiate (in, rate);
        trace ("instantiate [%d] at %.17g -> %s", slotOf (instance), rate, handle != nullptr ? "instance" : "none");

        // A rate above 0 and finite gets an instance; any other gets none.
        const bool usable = rate > 0.0 && std::isfinite (rate);
        check ((handle != nullptr) == usable, usable ? "no instance at a usable rate" : "an instance at an unusable rate");
        if (handle == nullptr)
            return;

        instance = Instance();
        instance.state = Instance::instantiated;
        instance.handle = handle;
        instance.rate = rate;
        instance.reference = std::make_unique<ReferenceWidener> (rate);
    }

    void activate (Instance& instance)
    {
        if (instance.state != Instance::instantiated && instance.state != Instance::inactive)
            return;
        trace ("activate [%d]", slotOf (instance));
        calls.activate (instance.handle);
        instance.state = Instance::active;
        instance.reference = std::make_unique<ReferenceWidener> (instance.rate);
    }

    void deactivate (Instance& instance)
    {
        if (instance.state != Instance::active)
            return;
        trace ("deactivate [%d]", slotOf (instance));
        calls.deactivate (instance.handle);
        instance.state = Instance::inactive;
    }

    // An active instance is deactivated first, as the interfaces require.
    void close (Instance& instance)
    {
        if (instance.state == Instance::absent)
            return;
        deactivate (instance);
        trace ("cleanup [%d]", slotOf (instance));
        calls.cleanup (instance.handle);
        instance = Instance();
    }

    void attach (Instance& instance, uint32_t port, Connection c)
    {
        trace ("connect [%d] port %u to %s %d", slotOf (instance), port,
               c.kind == Connection::buffer ? "buffer" : (c.kind == Connection::control ? "control" : "nothing"), c.index);
        instance.ports[port] = c;
        calls.connect (instance.handle, port, address (c));
    }

    // An output never shares memory with the instance's other output: which of the two the
    // memory would hold after the run is not defined.
    int bufferFor (const Instance& instance, uint32_t port, int choice)
    {
        int b = choice % bufferCount;
        if (port == outLeft || port == outRight)
        {
            const Connection& other = instance.ports[port == outLeft ? outRight : outLeft];
            if (other.kind == Connection::buffer && other.index == b)
                b = (b + 1) % bufferCount;
        }
        return b;
    }

    void connect (Instance& instance, FuzzInput& in)
    {
        const uint8_t p = in.byte();
        const uint8_t t = in.byte();
        if (instance.state == Instance::absent)
            return;

        // A port index the plug-in does not have, with memory it must never touch: ignored.
        if (p >= 0xf0)
        {
            trace ("connect [%d] a port beyond the last (%u)", slotOf (instance), p & 15);
            calls.connectBeyond (instance.handle, p & 15, (t & 1) != 0 ? trap.data() : nullptr);
            return;
        }

        const uint32_t port = p % portCount;
        Connection c;
        if (t % 8 != 0)
        {
            if (port <= outRight)
                c = { Connection::buffer, bufferFor (instance, port, t >> 3) };
            else
                c = { Connection::control, (t >> 3) % controlCount };
        }
        attach (instance, port, c);
    }

    // Every port at once, in one of the layouts hosts use.
    void connectAll (Instance& instance, FuzzInput& in)
    {
        const uint8_t how = in.byte();
        const uint8_t where = in.byte();
        if (instance.state == Instance::absent)
            return;

        const int a = where % bufferCount, b = (a + 1) % bufferCount, c = (a + 2) % bufferCount, d = (a + 3) % bufferCount;
        const int none = -1;
        int layout[4];
        switch (how & 7)
        {
            case 0:  layout[0] = a; layout[1] = b; layout[2] = c; layout[3] = d; break;        // apart
            case 1:  layout[0] = a; layout[1] = b; layout[2] = a; layout[3] = b; break;        // in place
            case 2:  layout[0] = a; layout[1] = b; layout[2] = b; layout[3] = a; break;        // in place, crossed
            case 3:  layout[0] = a; layout[1] = a; layout[2] = c; layout[3] = d; break;        // one input buffer
            case 4:  layout[0] = a; layout[1] = a; layout[2] = a; layout[3] = b; break;        // one buffer for both inputs and an output
            case 5:  layout[0] = a; layout[1] = none; layout[2] = c; layout[3] = none; break;  // left only
            case 6:  layout[0] = none; layout[1] = none; layout[2] = a; layout[3] = b; break;  // outputs only
            default: layout[0] = none; layout[1] = none; layout[2] = none; layout[3] = none; break;
        }
        for (uint32_t port = 0; port < 4; ++port)
            attach (instance, port, layout[port] == none ? Connection() : Connection { Connection::buffer, layout[port] });

        switch ((how >> 3) & 3)
        {
            case 0:
                attach (instance, enablePort, { Connection::control, 0 });
                attach (instance, amountPort, { Connection::control, 1 });
                break;
            case 1:
                attach (instance, enablePort, { Connection::control, 2 });
                attach (instance, amountPort, { Connection::control, 3 });
                break;
            case 2:  // one value for both
                attach (instance, enablePort, { Connection::control, 0 });
                attach (instance, amountPort, { Connection::control, 0 });
                break;
            default:
                attach (instance, enablePort, {});
                attach (instance, amountPort, {});
                break;
        }
    }

    void setControl (FuzzInput& in)
    {
        const int slot = in.byte() % controlCount;
        control (slot) = controlValue (in);
        trace ("control %d = %.9g", slot, (double) control (slot));
    }

    void fill (FuzzInput& in)
    {
        const int b = in.byte() % bufferCount;
        generate (in, buffers[b]);
        trace ("fill buffer %d", b);
    }

    void poke (FuzzInput& in)
    {
        const int b = in.byte() % bufferCount;
        const int count = 1 + in.byte() % 8;
        for (int i = 0; i < count; ++i)
        {
            const size_t at = in.u16() % longestRun;
            frames (b)[at] = sampleValue (in);
        }
        trace ("poke buffer %d, %d samples", b, count);
    }

    void run (Instance& instance, uint32_t n)
    {
        // Running an instance that was deactivated, or one that does not exist, is the host's fault.
        if (instance.state == Instance::absent || instance.state == Instance::inactive || framesRun + n > frameBudget)
            return;
        framesRun += n;
        trace ("run [%d] %u frames", slotOf (instance), n);

        for (int b = 0; b < bufferCount; ++b)
            before[b] = buffers[b];
        const std::vector<float> controlsBefore = controls;

        // What the plug-in reads at the start of the run.
        if (const auto& e = instance.ports[enablePort]; e.kind == Connection::control)
            instance.enabled = switchIsOn (control (e.index));
        if (const auto& a = instance.ports[amountPort]; a.kind == Connection::control && ! std::isnan (control (a.index)))
            instance.amount = amountFor (control (a.index));

        // Only the run's frames of the buffers on its audio ports, and the values on its control
        // ports, are there to be touched.
        for (int b = 0; b < bufferCount; ++b)
            poison (buffers[b].data(), buffers[b].size());
        poison (controls.data(), controls.size());
        for (uint32_t port = 0; port < portCount; ++port)
        {
            const Connection& c = instance.ports[port];
            if (c.kind == Connection::buffer)
                unpoison (frames (c.index), n);
            else if (c.kind == Connection::control)
                unpoison (&control (c.index), 1);
        }

        long allocations = 0;
        {
            AllocationCounter::Scope scope;
            calls.run (instance.handle, n);
            allocations = scope.count();
        }

        for (int b = 0; b < bufferCount; ++b)
            unpoison (buffers[b].data(), buffers[b].size());
        unpoison (controls.data(), controls.size());

        if (AllocationCounter::isAvailable())
            check (allocations == 0, "run allocated", operations);

        // The expected outputs, from the inputs as they were before the run.
        expected[0].assign (n, 0.0f);
        expected[1].assign (n, 0.0f);
        const Connection& l = instance.ports[inLeft];
        const Connection& r = instance.ports[inRight];
        for (uint32_t i = 0; i < n; ++i)
        {
            const float x[2] = { l.kind == Connection::buffer ? before[l.index][bufferOffsets[l.index] + i] : 0.0f,
                                 r.kind == Connection::buffer ? before[r.index][bufferOffsets[r.index] + i] : 0.0f };
            if (instance.enabled)
            {
                double yl, yr;
                instance.reference->frame ((double) x[0], (double) x[1], (double) instance.amount, yl, yr);
                expected[0][i] = (float) yl;
                expected[1][i] = (float) yr;
            }
            else
            {
                expected[0][i] = x[0];
                expected[1][i] = x[1];
            }
        }

        // Every buffer: the outputs where they are connected, the memory as it was elsewhere.
        for (int b = 0; b < bufferCount; ++b)
        {
            const std::vector<float>* wanted = nullptr;
            if (instance.ports[outLeft].kind == Connection::buffer && instance.ports[outLeft].index == b)
                wanted = &expected[0];
            else if (instance.ports[outRight].kind == Connection::buffer && instance.ports[outRight].index == b)
                wanted = &expected[1];

            const float* const now = buffers[b].data();
            const float* const was = before[b].data();
            const size_t start = bufferOffsets[b];
            const size_t end = wanted != nullptr ? start + n : start;
            check (std::memcmp (now, was, start * sizeof (float)) == 0
                       && std::memcmp (now + end, was + end, (buffers[b].size() - end) * sizeof (float)) == 0,
                   "memory outside the run's outputs was written", b);

            for (size_t i = 0; wanted != nullptr && i < n; ++i)
                if (! equivalent (now[start + i], (*wanted)[i]))
                {
                    trace ("frame %zu of the run: %.9g, expected %.9g (switch %s, amount %.9g, rate %.17g)", i,
                           (double) now[start + i], (double) (*wanted)[i], instance.enabled ? "on" : "off",
                           (double) instance.amount, instance.rate);
                    check (false, wanted == &expected[0] ? "left output differs from the reference"
                                                         : "right output differs from the reference",
                           (long) i);
                }
        }

        for (size_t k = 0; k < controls.size(); ++k)
            check (sameBits (controls[k], controlsBefore[k]), "a control input was written");
        // Under AddressSanitizer the memory is poisoned for good, which catches reads too.
#ifndef TAVIMORE_FUZZ_ASAN
        for (float t : trap)
            check (sameBits (t, 0.0f), "memory given to a port the plug-in does not have was written");
#endif
    }

    Calls& calls;
    const char* target;
    Instance instances[instanceSlots];
    std::vector<float> buffers[bufferCount];
    std::vector<float> before[bufferCount];
    std::vector<float> expected[2];
    std::vector<float> controls;
    std::vector<float> trap;
    long framesRun = 0;
    long operations = 0;
    int instantiations = 0;
};

} // namespace PortCalls
