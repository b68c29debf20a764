// The built LADSPA binary (Tavimore.so), loaded with dlopen as a host loads it, driven through
// ladspa_descriptor by sequences of host calls read from the fuzzer's bytes; PortCallHost.h
// plays them and checks every run against the plain implementation.
//
// What a host may do, and so what is generated:
//  - ladspa_descriptor (index) at any time: index 0 is the plug-in, any other index none;
//  - instantiate at any rate: 0 gives no instance, any other rate one (common rates from 8 to
//    768 kHz, and others from 1 Hz to 2 MHz); up to three instances at once;
//  - connect_port at any time between instantiate and cleanup, again and again: audio ports to
//    buffers at least as long as the runs that follow (4-byte aligned, not always 8), control
//    ports to single values. Ports may share memory: an output on an input's buffer (in place,
//    or crossed: the left output on the right input), both inputs on one buffer, both controls
//    on one value, instances on each other's buffers. A port connected to NULL, or never
//    connected, is tolerated as documented: an input reads silence, an output is skipped, a
//    control leaves its parameter as it was. A port index beyond the last, up to ULONG_MAX, is
//    ignored (the descriptor's own check), whatever memory it comes with;
//  - control values of any bit pattern (NaN, infinities, out of range) at any time between
//    runs;
//  - activate once after instantiate or after deactivate; deactivate after activate; run
//    (0 to 20,000 frames) after instantiate (the plug-in is ready then, before any activate)
//    or after activate; cleanup, after deactivate if the instance was activated.
//
// Left out as the host's fault: any call on an instance before instantiate or after cleanup;
// run after deactivate; activate twice in a row, deactivate without activate, cleanup of an
// active instance; a connected audio port whose memory is shorter than the run; two outputs of
// one instance on the same memory, or ports on memory that overlaps without being the same
// (which of the writes survives is not defined); audio and control data in the same memory;
// calls from several threads at once. Rates above a few MHz are not generated: the delay line
// alone takes 29 ms of frames, so memory grows with the rate (for absurd rates the instance
// fails to allocate, which instantiate turns into no instance).
#include "PortCallHost.h"

#include <ladspa.h>

#include <dlfcn.h>

#include <climits>

namespace
{

const char* const target = "ladspa call fuzzer";

struct LadspaCalls
{
    LadspaCalls()
    {
        library = dlopen (TAVIMORE_PLUGIN_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            fuzzFailure (target, dlerror());
        entry = reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (library, "ladspa_descriptor"));
        if (entry == nullptr || (descriptor = entry (0)) == nullptr)
            fuzzFailure (target, "no ladspa_descriptor, or no plug-in at index 0");
        if (descriptor->PortCount != PortCalls::portCount)
            fuzzFailure (target, "the descriptor has another number of ports");
    }

    void* instantiate (FuzzInput& in, double& rate)
    {
        const unsigned long common[] = { 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 64000,
                                         88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000 };
        const unsigned long odd[] = { 0, 1, 2, 34, 35, 1000, 7999, 8001, 44101, 96001, 767999, 768001, 1000000, 2000000 };
        const uint8_t how = in.byte();
        unsigned long r;
        if (how < 160)
            r = common[how % std::size (common)];
        else if (how < 224)
            r = 1 + in.u32() % 2000000;
        else
            r = odd[how % std::size (odd)];
        rate = (double) r;
        return descriptor->instantiate (descriptor, r);
    }

    void connect (void* h, uint32_t port, float* data) { descriptor->connect_port (h, port, data); }

    // Beyond the last port, including indices that are a real port's modulo 2^32.
    void connectBeyond (void* h, uint8_t which, float* data)
    {
        const unsigned long ports[] = { 6, 7, 255, 65536, 0x100000000ul + PortCalls::outLeft, 0x100000000ul + PortCalls::outRight,
                                        0x100000000ul + PortCalls::amountPort, ULONG_MAX, 1ul << 63 };
        descriptor->connect_port (h, ports[which % std::size (ports)], data);
    }

    void activate (void* h) { descriptor->activate (h); }
    void run (void* h, uint32_t n) { descriptor->run (h, n); }
    void deactivate (void* h) { descriptor->deactivate (h); }
    void cleanup (void* h) { descriptor->cleanup (h); }

    void query (FuzzInput& in)
    {
        const uint8_t how = in.byte();
        const unsigned long index = how < 128 ? how % 4 : (how < 192 ? ULONG_MAX - how % 4 : 0x100000000ul);
        PortCalls::trace ("ladspa_descriptor (%lu)", index);
        if (entry (index) != (index == 0 ? descriptor : nullptr))
            fuzzFailure (target, "ladspa_descriptor gave another answer", (long) how);
    }

    void* library = nullptr;
    LADSPA_Descriptor_Function entry = nullptr;
    const LADSPA_Descriptor* descriptor = nullptr;
};

// Loaded once for the process, as a host keeps a plug-in library open.
LadspaCalls& calls()
{
    static LadspaCalls c;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    calls();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzInput in (data, size);
    PortCalls::Host<LadspaCalls> host (calls(), target);
    host.play (in);
    return 0;
}
