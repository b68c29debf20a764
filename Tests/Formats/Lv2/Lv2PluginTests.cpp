// The LV2 binary through the bare LV2 C API, as the simplest host drives it: no features at all,
// ports connected in place or apart or not at all, runs of any length, and no allocation in run.
#include "AllocationCounter.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <random>
#include <vector>

namespace
{

// The port indices these tests connect by: the two audio inputs, then the two audio outputs, then
// the enable and amount controls.
constexpr uint32_t inLeft = 0, inRight = 1, outLeft = 2, outRight = 3, enablePort = 4, amountPort = 5;

// Loads the bundle's shared object and asks it for the descriptor at index 0. On any failure the
// descriptor stays null, which each test checks before using it. The library stays open until
// destruction, so the descriptor's pointers stay valid as long as this object lives.
class Lv2Binary
{
public:
    Lv2Binary()
    {
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
        // mid-test; RTLD_LOCAL keeps the plugin's symbols out of the global namespace.
        library = dlopen (juce::File (TAVIMORE_LV2_BUNDLE).getChildFile ("Tavimore.so").getFullPathName().toRawUTF8(),
                          RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        if (auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor")))
            descriptor = entry (0);
    }

    ~Lv2Binary()
    {
        if (library != nullptr)
            dlclose (library);
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
};

// Holds a reference to the descriptor, so the Lv2Binary must outlive it. When instantiate returned
// null, connect and run must not be called, and the destructor does nothing.
struct Instance
{
    Instance (const LV2_Descriptor& d, double rate, const LV2_Feature* const* features) : descriptor (d)
    {
        handle = d.instantiate (&d, rate, TAVIMORE_LV2_BUNDLE "/", features);
    }

    ~Instance()
    {
        if (handle != nullptr)
        {
            // Deactivate comes before cleanup; each test activates the handle first.
            descriptor.deactivate (handle);
            descriptor.cleanup (handle);
        }
    }

    void connect (uint32_t port, void* data) { descriptor.connect_port (handle, port, data); }
    void run (uint32_t frames) { descriptor.run (handle, frames); }

    const LV2_Descriptor& descriptor;
    LV2_Handle handle = nullptr;
};

// Uniform noise in [-1, 1) from a seeded mt19937, so a seed gives the same samples on every run;
// distinct seeds keep the channels apart.
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// A feature list holding only its terminating null: the host offers no features at all.
const LV2_Feature* const noFeatures[] { nullptr };

} // namespace

TEST (Lv2Plugin, ExportsOnePluginAndRefusesUnusableRates)
{
    Lv2Binary binary;
    ASSERT_NE (binary.descriptor, nullptr) << dlerror();
    EXPECT_STREQ (binary.descriptor->URI, "https://www.quorvane.com/plugins/tavimore");
    auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (binary.library, "lv2_descriptor"));
    // Index 1 must give null, which is how a host ends its enumeration after the one plugin.
    EXPECT_EQ (entry (1), nullptr);

    // Zero, negative, NaN and infinite rates must each make instantiate return null.
    for (double rate : { 0.0, -48000.0, std::nan (""), HUGE_VAL })
        EXPECT_EQ (binary.descriptor->instantiate (binary.descriptor, rate, TAVIMORE_LV2_BUNDLE "/", noFeatures), nullptr) << rate;
}

// In place or apart, the output is the plain formula's, with the controls read at each run.
TEST (Lv2Plugin, InPlaceAndSeparateBuffersGiveThePlainFormula)
{
    Lv2Binary binary;
    ASSERT_NE (binary.descriptor, nullptr);
    // The lengths sum to 18746 frames and include an empty run, a single frame, and lengths on
    // both sides of 4096.
    const std::vector<uint32_t> runs { 0, 1, 37, 512, 4096, 4097, 10000, 3 };
    size_t frames = 0;
    for (auto n : runs)
        frames += n;
    const auto left = noise (frames, 1), right = noise (frames, 2);

    for (bool inPlace : { true, false })
    {
        SCOPED_TRACE (inPlace ? "in place" : "apart");
        Instance plugin (*binary.descriptor, 44100.0, noFeatures);
        ASSERT_NE (plugin.handle, nullptr);
        binary.descriptor->activate (plugin.handle);
        float enable = 1.0f, amount = 0.0f;
        plugin.connect (enablePort, &enable);
        plugin.connect (amountPort, &amount);

        std::vector<float> inL (left), inR (right), outL (frames), outR (frames);
        // In place, the outputs alias the input buffers, so the plugin overwrites what it reads;
        // apart, they point into separate zeroed buffers.
        float* outs[] { inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data() };

        ReferenceWidener ref (44100.0);
        size_t at = 0;
        for (size_t r = 0; r < runs.size(); ++r)
        {
            // The amount alternates between 0.5 and 1.0 without reconnecting its port, so a plugin
            // that read the control only once would fail.
            amount = r % 2 == 0 ? 0.5f : 1.0f;
            // Every port is reconnected at offset `at` before each run, so each run sees only its
            // own slice.
            plugin.connect (inLeft, inL.data() + at);
            plugin.connect (inRight, inR.data() + at);
            plugin.connect (outLeft, outs[0] + at);
            plugin.connect (outRight, outs[1] + at);
            plugin.run (runs[r]);

            for (size_t i = at; i < at + runs[r]; ++i)
            {
                double l, rr;
                // The reference reads the untouched copies, since in place inL and inR have been
                // overwritten. It is one instance fed every frame in the same order as the plugin.
                ref.frame (left[i], right[i], amount, l, rr);
                ASSERT_TRUE (sameBits (outs[0][i], (float) l) && sameBits (outs[1][i], (float) rr)) << "frame " << i;
            }
            at += runs[r];
        }
    }
}

// Unconnected control ports leave the parameters at their defaults (on, amount 0); unconnected
// inputs read as silence and unconnected outputs are skipped.
TEST (Lv2Plugin, UnconnectedPortsAreSafe)
{
    Lv2Binary binary;
    ASSERT_NE (binary.descriptor, nullptr);
    // Instantiated with a null feature pointer rather than the empty list, then run with no port
    // connected at all.
    Instance plugin (*binary.descriptor, 48000.0, nullptr);
    ASSERT_NE (plugin.handle, nullptr);
    binary.descriptor->activate (plugin.handle);
    plugin.run (256);

    auto in = noise (256, 4);
    // The output is prefilled with 7.0 so that any frame left unwritten shows.
    std::vector<float> out (256, 7.0f);
    plugin.connect (inLeft, in.data());
    plugin.connect (outLeft, out.data());
    plugin.run (256);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_TRUE (sameBits (out[i], std::fabs (in[i]) < 1e-8f ? 0.0f : in[i])) << i;
}

// run neither allocates nor frees, whatever its length, with the effect on or off.
TEST (Lv2Plugin, RunDoesNotAllocate)
{
    // The count is meaningless where the counter cannot hook allocation, so the test skips there.
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted under sanitizers";

    Lv2Binary binary;
    ASSERT_NE (binary.descriptor, nullptr);
    Instance plugin (*binary.descriptor, 96000.0, noFeatures);
    ASSERT_NE (plugin.handle, nullptr);
    binary.descriptor->activate (plugin.handle);
    auto left = noise (20000, 5), right = noise (20000, 6);
    float enable = 1.0f, amount = 0.8f;
    plugin.connect (inLeft, left.data());
    plugin.connect (inRight, right.data());
    // The outputs alias the inputs here, so every run processes the buffers in place.
    plugin.connect (outLeft, left.data());
    plugin.connect (outRight, right.data());
    plugin.connect (enablePort, &enable);
    plugin.connect (amountPort, &amount);

    // Enable goes on, off, on, so both paths and the switches between them run under the counter.
    // Lengths run from 0 up to the whole 20000-frame buffer.
    for (float on : { 1.0f, 0.0f, 1.0f })
        for (uint32_t n : { 0u, 1u, 64u, 4096u, 4097u, 20000u })
        {
            enable = on;
            // The scope opens just before run, so only allocations made inside run are counted.
            AllocationCounter::Scope scope;
            plugin.run (n);
            EXPECT_EQ (scope.count(), 0) << n << " frames, enable " << on;
        }
}
