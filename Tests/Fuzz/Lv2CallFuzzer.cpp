// The built LV2 binary (Tavimore.lv2/Tavimore.so), loaded with dlopen as a host loads it,
// driven through lv2_descriptor by sequences of host calls read from the fuzzer's bytes;
// PortCallHost.h plays them and checks every run against the plain implementation. Only the
// plug-in's DSP interface: the window (lv2ui_descriptor) is not driven here.
//
// What a host may do, and so what is generated:
//  - lv2_descriptor (index) at any time: index 0 is the plug-in, any other index none;
//    extension_data (uri) at any time: the plug-in offers no extension (no state interface:
//    its state is its control ports), so every URI gives NULL;
//  - instantiate with the bundle's path and the features hosts pass (urid:map and unmap,
//    options with the rate and block lengths, the block-length promises, log, isLive, one the
//    plug-in does not know, none at all), or with a NULL list, which the plug-in tolerates as
//    it reads no feature; at any rate: above 0 and finite gives an instance (common rates from
//    8 to 768 kHz, fractional ones from 1 Hz to 2 MHz, 0.5 Hz, the smallest double), 0, -0,
//    negative, NaN and the infinities none; up to three instances at once;
//  - connect_port at any time between instantiate and cleanup, again and again: audio ports to
//    buffers at least as long as the runs that follow (4-byte aligned, not always 8), control
//    ports to single floats. Ports may share memory: an output on an input's buffer (in place,
//    or crossed), both inputs on one buffer, both controls on one value, instances on each
//    other's buffers. A port connected to NULL, or never connected, is tolerated as documented
//    (though the ports are not lv2:connectionOptional): an input reads silence, an output is
//    skipped, a control leaves its parameter as it was. A port index beyond the last, up to
//    UINT32_MAX, is ignored (PortEffect's check), whatever memory it comes with;
//  - control values of any bit pattern (NaN, infinities, out of range) at any time between runs;
//  - activate once after instantiate or after deactivate; deactivate after activate; run
//    (0 to 20,000 frames) after activate, or after instantiate before any activate (tolerated:
//    the plug-in is ready from instantiate on); cleanup, after deactivate if the instance was
//    activated.
//
// Left out as the host's fault: any call on an instance before instantiate or after cleanup;
// run after deactivate; activate twice in a row, deactivate without activate, cleanup of an
// active instance; a connected audio port whose memory is shorter than the run; two outputs of
// one instance on the same memory, or ports on memory that overlaps without being the same;
// audio and control data in the same memory; a bundle path other than the bundle's; calls from
// several threads at once. Rates above a few MHz are not generated: memory grows with the rate
// (29 ms of delay line); for absurd rates the instance fails to allocate, which instantiate
// turns into no instance.
#include "PortCallHost.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <dlfcn.h>

#include <string>

namespace
{

const char* const target = "lv2 call fuzzer";

// The log a host offers; what the plug-in would say is not shown.
int logPrintf (LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }

struct Lv2Calls
{
    Lv2Calls()
    {
        const std::string binary = TAVIMORE_PLUGIN_BINARY;
        bundle = binary.substr (0, binary.find_last_of ('/') + 1);

        library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            fuzzFailure (target, dlerror());
        entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
        if (entry == nullptr || (descriptor = entry (0)) == nullptr)
            fuzzFailure (target, "no lv2_descriptor, or no plug-in at index 0");

        map = { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Calls*> (h)->urid (uri); } };
        unmap = { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Lv2Calls*> (h)->uri (id); } };
        log = { this, logPrintf, [] (LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; } };

        const LV2_URID floatType = urid ("http://lv2plug.in/ns/ext/atom#Float");
        const LV2_URID intType = urid ("http://lv2plug.in/ns/ext/atom#Int");
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &optionRate };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &nominalBlock };
        options[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        features[0] = { LV2_URID__map, &map };
        features[1] = { LV2_URID__unmap, &unmap };
        features[2] = { LV2_OPTIONS__options, options };
        features[3] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features[4] = { LV2_LOG__log, &log };
        features[5] = { LV2_CORE__isLive, nullptr };
        features[6] = { "urn:tavimore:fuzz:unknown-feature", unknownData };
        features[7] = { LV2_BUF_SIZE__powerOf2BlockLength, nullptr };
    }

    LV2_URID urid (const char* u)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == u)
                return (LV2_URID) i + 1;
        uris.emplace_back (u);
        return (LV2_URID) uris.size();
    }

    const char* uri (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    void* instantiate (FuzzInput& in, double& rate)
    {
        const double common[] = { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 64000.0,
                                  88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0, 705600.0, 768000.0 };
        const double odd[] = { 0.0, -0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                               1.0e-300, 0.5, 1.0, 34.48, 34.5, 44100.5, 47999.999, 768000.001, 1.0e6, 2.0e6 };
        const uint8_t how = in.byte();
        if (how < 160)
            rate = common[how % std::size (common)];
        else if (how < 224)
            rate = 1.0 + 2.0e6 * ((double) in.u32() / 4294967295.0);
        else
            rate = odd[how % std::size (odd)];

        // Which features the host offers; all bits set: a NULL list.
        const uint8_t which = in.byte();
        optionRate = (float) rate;
        size_t n = 0;
        for (size_t f = 0; f < std::size (features); ++f)
            if ((which >> f) & 1)
                list[n++] = &features[f];
        list[n] = nullptr;
        PortCalls::trace ("features %02x", which);
        return descriptor->instantiate (descriptor, rate, bundle.c_str(), which == 0xff ? nullptr : list);
    }

    void connect (void* h, uint32_t port, float* data) { descriptor->connect_port (h, port, data); }

    void connectBeyond (void* h, uint8_t which, float* data)
    {
        const uint32_t ports[] = { 6, 7, 255, 65536, 0x80000000u, 0xfffffffeu, 0xffffffffu };
        descriptor->connect_port (h, ports[which % std::size (ports)], data);
    }

    void activate (void* h) { descriptor->activate (h); }
    void run (void* h, uint32_t n) { descriptor->run (h, n); }
    void deactivate (void* h) { descriptor->deactivate (h); }
    void cleanup (void* h) { descriptor->cleanup (h); }

    void query (FuzzInput& in)
    {
        const uint8_t how = in.byte();
        if ((how & 1) == 0)
        {
            const char* const extensions[] = { LV2_STATE__interface, LV2_WORKER__interface, LV2_OPTIONS__interface,
                                               "http://lv2plug.in/ns/ext/data-access", "http://lv2plug.in/ns/ext/instance-access",
                                               LV2_URID__map, "", "urn:tavimore:fuzz:unknown-extension" };
            const char* const u = extensions[(how >> 1) % std::size (extensions)];
            PortCalls::trace ("extension_data (%s)", u);
            if (descriptor->extension_data (u) != nullptr)
                fuzzFailure (target, "extension_data offered an extension", (long) how);
        }
        else
        {
            const uint32_t index = how < 128 ? (uint32_t) (how >> 1) % 4 : 0xffffffffu - (how & 3);
            PortCalls::trace ("lv2_descriptor (%u)", index);
            if (entry (index) != (index == 0 ? descriptor : nullptr))
                fuzzFailure (target, "lv2_descriptor gave another answer", (long) how);
        }
    }

    void* library = nullptr;
    LV2_Descriptor_Function entry = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    std::string bundle;

    // What the features point at; they live as long as the process, as the instances may keep them.
    std::vector<std::string> uris;
    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};
    LV2_Log_Log log {};
    float optionRate = 0.0f;
    int32_t minBlock = 0, maxBlock = (int32_t) PortCalls::longestRun, nominalBlock = 4096;
    LV2_Options_Option options[5] {};
    char unknownData[16] {};
    LV2_Feature features[8] {};
    const LV2_Feature* list[9] {};
};

// Loaded once for the process, as a host keeps a plug-in library open.
Lv2Calls& calls()
{
    static Lv2Calls c;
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
    PortCalls::Host<Lv2Calls> host (calls(), target);
    host.play (in);
    return 0;
}
