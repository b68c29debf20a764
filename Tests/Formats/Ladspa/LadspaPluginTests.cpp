// The LADSPA binary through the bare LADSPA C interface, as the simplest host drives it: the
// descriptor's fields, ports in place or apart or not connected, runs of any length, non-finite
// input, and no allocation in run. Every output is compared with the plain formula, bit for bit.
#include "AllocationCounter.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <gtest/gtest.h>

#include <ladspa.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

// Port indices in the order the descriptor lists them, which
// DescribesOnePluginWithItsPortsAndHints checks name by name.
constexpr unsigned long inLeft = 0, inRight = 1, outLeft = 2, outRight = 3, enablePort = 4, amountPort = 5;

// Opens the built binary and takes descriptor 0 from its entry point. RTLD_NOW resolves every
// symbol at load, so a missing one fails here. A failed dlopen keeps dlerror's text in error and
// leaves descriptor null; every test asserts on descriptor and prints that text. A missing entry
// point also leaves descriptor null, with error empty.
class LadspaBinary
{
public:
    LadspaBinary()
    {
        library = dlopen (TAVIMORE_LADSPA_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            error = dlerror();
            return;
        }
        entry = reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (library, "ladspa_descriptor"));
        if (entry != nullptr)
            descriptor = entry (0);
    }

    // The descriptor lives inside the library; each test declares its Instance after the binary,
    // so the instance is destroyed before dlclose runs.
    ~LadspaBinary()
    {
        if (library != nullptr)
            dlclose (library);
    }

    void* library = nullptr;
    LADSPA_Descriptor_Function entry = nullptr;
    const LADSPA_Descriptor* descriptor = nullptr;
    std::string error;
};

// Creates and activates a plug-in instance and, on destruction, deactivates it before cleanup.
// When instantiate returns null nothing else is called, and the tests assert the handle before
// connecting or running.
struct Instance
{
    Instance (const LADSPA_Descriptor& d, unsigned long rate) : descriptor (d)
    {
        handle = d.instantiate (&d, rate);
        if (handle != nullptr)
            d.activate (handle);
    }

    ~Instance()
    {
        if (handle != nullptr)
        {
            descriptor.deactivate (handle);
            descriptor.cleanup (handle);
        }
    }

    // May be called again between runs; the tests reconnect the audio ports at a new offset before
    // each run.
    void connect (unsigned long port, float* data) { descriptor.connect_port (handle, port, data); }
    void run (unsigned long frames) { descriptor.run (handle, frames); }

    const LADSPA_Descriptor& descriptor;
    LADSPA_Handle handle = nullptr;
};

// Uniform noise in [-1, 1) from a fixed seed, so each test's input is the same on every run; left
// and right use different seeds.
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// The first frame at which the output differs from the formula run over the same input with the
// amount of each run, or -1 when none does.
long firstDifference (const std::vector<float>& inL, const std::vector<float>& inR,
                      const float* outL, const float* outR, unsigned long rate,
                      const std::vector<unsigned long>& runs, const std::vector<float>& amounts)
{
    // A new reference at the same rate runs over every frame in order, and the amount of run r
    // applies to all of that run's frames. With runs {2, 3} and amounts {0.5, 1}, frames 0 and 1
    // use 0.5 and frames 2 to 4 use 1.
    ReferenceWidener ref ((double) rate);
    size_t i = 0;
    for (size_t r = 0; r < runs.size(); ++r)
        for (const size_t end = i + runs[r]; i < end; ++i)
        {
            double l, rr;
            ref.frame (inL[i], inR[i], amounts[r], l, rr);
            // The reference works in double and is rounded to float before the bit comparison.
            if (! sameBits (outL[i], (float) l) || ! sameBits (outR[i], (float) rr))
                return (long) i;
        }
    return -1;
}

} // namespace

// Checks the descriptor's fields, that index 1 yields no second plug-in, and each port's name,
// kind and hints. Bounds are compared only where a hint declares them. A rate of 0 gets no
// instance, while rates of 1 and 768000 do.
TEST (LadspaPlugin, DescribesOnePluginWithItsPortsAndHints)
{
    LadspaBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << binary.error;
    const LADSPA_Descriptor& d = *binary.descriptor;
    EXPECT_EQ (binary.entry (1), nullptr);

    EXPECT_EQ (d.UniqueID, (unsigned long) TAVIMORE_LADSPA_ID);
    EXPECT_STREQ (d.Label, "tavimore");
    EXPECT_STREQ (d.Name, "Tavimore");
    EXPECT_STREQ (d.Maker, "Quorvane");
    EXPECT_STRNE (d.Copyright, "");
    EXPECT_TRUE (LADSPA_IS_HARD_RT_CAPABLE (d.Properties));
    EXPECT_FALSE (LADSPA_IS_INPLACE_BROKEN (d.Properties));
    EXPECT_EQ (d.run_adding, nullptr);
    EXPECT_EQ (d.set_run_adding_gain, nullptr);

    struct Port { const char* name; LADSPA_PortDescriptor kind; LADSPA_PortRangeHintDescriptor hints; float lower, upper; };
    const Port expected[] {
        { "In Left", LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, 0, 0.0f, 0.0f },
        { "In Right", LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, 0, 0.0f, 0.0f },
        { "Out Left", LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO, 0, 0.0f, 0.0f },
        { "Out Right", LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO, 0, 0.0f, 0.0f },
        { "Enable", LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL, LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_1, 0.0f, 0.0f },
        { "HPF", LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL,
          LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_0, 0.0f, 1.0f },
    };
    ASSERT_EQ (d.PortCount, std::size (expected));
    for (unsigned long p = 0; p < d.PortCount; ++p)
    {
        SCOPED_TRACE (p);
        EXPECT_STREQ (d.PortNames[p], expected[p].name);
        EXPECT_EQ (d.PortDescriptors[p], expected[p].kind);
        EXPECT_EQ (d.PortRangeHints[p].HintDescriptor, expected[p].hints);
        if (expected[p].hints & LADSPA_HINT_BOUNDED_BELOW)
            EXPECT_EQ (d.PortRangeHints[p].LowerBound, expected[p].lower);
        if (expected[p].hints & LADSPA_HINT_BOUNDED_ABOVE)
            EXPECT_EQ (d.PortRangeHints[p].UpperBound, expected[p].upper);
    }

    // No instance at a rate of 0; the lowest and a very high rate work.
    EXPECT_EQ (d.instantiate (&d, 0), nullptr);
    for (unsigned long rate : { 1ul, 768000ul })
    {
        Instance plugin (d, rate);
        EXPECT_NE (plugin.handle, nullptr) << rate;
    }
}

// Runs of any length, in place or apart, at several rates, with the amount changing between
// runs: the output is the plain formula's, with the controls read at the start of each run.
TEST (LadspaPlugin, RunsOfAnyLengthGiveThePlainFormula)
{
    LadspaBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << binary.error;

    struct Case { const char* name; unsigned long rate; bool inPlace; std::vector<unsigned long> runs; };
    const Case cases[] {
        { "empty and single frames, apart", 44100, false, { 0, 1, 1, 0, 1, 2, 0, 3 } },
        { "odd lengths, apart", 48000, false, { 7, 333, 1001, 13, 4097, 9 } },
        { "odd lengths, in place", 48000, true, { 7, 333, 1001, 13, 4097, 9 } },
        { "longer than a step, in place", 96000, true, { 4096, 4097, 20000, 12289 } },
        { "longer than a step, apart", 22050, false, { 8191, 1, 30000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All runs share one buffer as long as their sum; for the odd lengths, 7 + 333 + 1001 + 13
        // + 4097 + 9 = 5460 frames.
        const size_t frames = std::accumulate (c.runs.begin(), c.runs.end(), size_t { 0 });
        const auto left = noise (frames, 1), right = noise (frames, 2);
        std::vector<float> amounts;
        for (size_t r = 0; r < c.runs.size(); ++r)
            amounts.push_back (r % 3 == 0 ? 0.5f : r % 3 == 1 ? 1.0f : 0.123f);

        Instance plugin (*binary.descriptor, c.rate);
        ASSERT_NE (plugin.handle, nullptr);
        float enable = 1.0f, amount = 0.0f;
        plugin.connect (enablePort, &enable);
        plugin.connect (amountPort, &amount);

        // Outputs start at 9.0, so a frame the plug-in never writes fails the comparison instead
        // of passing by chance.
        std::vector<float> inL (left), inR (right), outL (frames, 9.0f), outR (frames, 9.0f);
        // In place the outputs are the input buffers and get overwritten, which is why the
        // comparison reads the untouched copies left and right.
        float* outs[] { c.inPlace ? inL.data() : outL.data(), c.inPlace ? inR.data() : outR.data() };

        size_t at = 0;
        for (size_t r = 0; r < c.runs.size(); ++r)
        {
            // Set before the run, because the plug-in reads the controls at the start of each run.
            amount = amounts[r];
            // Each run is connected at its offset in the shared buffers, so the runs together
            // process one continuous signal and the filter state carries over from run to run.
            plugin.connect (inLeft, inL.data() + at);
            plugin.connect (inRight, inR.data() + at);
            plugin.connect (outLeft, outs[0] + at);
            plugin.connect (outRight, outs[1] + at);
            plugin.run (c.runs[r]);
            at += c.runs[r];
        }
        EXPECT_EQ (firstDifference (left, right, outs[0], outs[1], c.rate, c.runs, amounts), -1);
        if (! c.inPlace)
            EXPECT_TRUE (inL == left && inR == right) << "the inputs stay as they were";
    }
}

// Switched off, the audio passes untouched, whatever the amount.
TEST (LadspaPlugin, SwitchedOffPassesTheInputUntouched)
{
    LadspaBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << binary.error;
    Instance plugin (*binary.descriptor, 48000);
    ASSERT_NE (plugin.handle, nullptr);
    auto left = noise (10000, 3), right = noise (10000, 4);
    left[17] = 1e-30f; // below the flush level: untouched too
    std::vector<float> outL (left.size()), outR (right.size());
    float enable = 0.0f, amount = 1.0f;
    plugin.connect (enablePort, &enable);
    plugin.connect (amountPort, &amount);
    plugin.connect (inLeft, left.data());
    plugin.connect (inRight, right.data());
    plugin.connect (outLeft, outL.data());
    plugin.connect (outRight, outR.data());
    plugin.run (left.size());
    // Exact element equality: the off path must not change a single value.
    EXPECT_TRUE (outL == left && outR == right);
}

// Control values out of range are clamped and a NaN amount is ignored (the amount before it
// stays), as in the LV2; unconnected control ports keep the defaults: on, amount 0.
TEST (LadspaPlugin, ControlValuesAreClampedAndUnconnectedOnesKeepTheDefaults)
{
    LadspaBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << binary.error;

    struct Case { const char* name; bool connectControls; float amount; float expectedAmount; };
    const Case cases[] {
        { "unconnected", false, 0.0f, 0.0f },
        { "above the range", true, 7.0f, 1.0f },
        { "below the range", true, -3.0f, 0.0f },
        { "infinite", true, std::numeric_limits<float>::infinity(), 1.0f },
        { "NaN after 0.25", true, std::numeric_limits<float>::quiet_NaN(), 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance plugin (*binary.descriptor, 44100);
        ASSERT_NE (plugin.handle, nullptr);
        const auto left = noise (6000, 5), right = noise (6000, 6);
        std::vector<float> outL (6000), outR (6000);
        // Starts at 0.25, and the zero-frame run makes the plug-in read it before amount takes the
        // case's value. So a NaN that is ignored leaves 0.25 in force, while out-of-range values
        // clamp: 7 and infinity to 1, -3 to 0. Without connected controls the default amount 0
        // applies.
        float enable = 1.0f, amount = 0.25f;
        // connect takes a float pointer; input ports are only read.
        plugin.connect (inLeft, const_cast<float*> (left.data()));
        plugin.connect (inRight, const_cast<float*> (right.data()));
        plugin.connect (outLeft, outL.data());
        plugin.connect (outRight, outR.data());
        if (c.connectControls)
        {
            plugin.connect (enablePort, &enable);
            plugin.connect (amountPort, &amount);
            plugin.run (0); // reads 0.25
            amount = c.amount;
        }
        plugin.run (6000);
        EXPECT_EQ (firstDifference (left, right, outL.data(), outR.data(), 44100, { 6000 }, { c.expectedAmount }), -1);
    }
}

// Unconnected audio inputs read as silence and unconnected outputs are skipped.
TEST (LadspaPlugin, UnconnectedAudioPortsAreSafe)
{
    LadspaBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << binary.error;
    Instance plugin (*binary.descriptor, 48000);
    ASSERT_NE (plugin.handle, nullptr);
    // A run before any port is connected must neither crash nor write anywhere, and it advances
    // the filter by 256 frames of silence at the default amount.
    plugin.run (256);

    const auto left = noise (3000, 7);
    std::vector<float> outR (3000, 7.0f);
    float enable = 1.0f, amount = 1.0f;
    plugin.connect (enablePort, &enable);
    plugin.connect (amountPort, &amount);
    plugin.connect (inLeft, const_cast<float*> (left.data()));
    plugin.connect (outRight, outR.data());
    plugin.run (3000);

    // The right channel is the formula's over silence after the first run's 256 frames.
    ReferenceWidener ref (48000.0);
    // The reference mirrors that history: 256 silent frames at amount 0, then left against a
    // silent right input at amount 1. Only the right output is checked, because outLeft is never
    // connected.
    for (size_t i = 0; i < 256 + left.size(); ++i)
    {
        double l, r;
        ref.frame (i < 256 ? 0.0f : left[i - 256], 0.0f, i < 256 ? 0.0 : 1.0, l, r);
        if (i >= 256)
            ASSERT_TRUE (sameBits (outR[i - 256], (float) r)) << i;
    }
}

// A non-finite sample comes out on its own frame and the channel recovers, as in the VST3:
// everything around it follows the formula, which restarts the filter on such a value.
TEST (LadspaPlugin, NonFiniteInputRecoversAsInTheVst3)
{
    LadspaBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << binary.error;

    // The bad value goes into the left input at frame 700 and, negated, into the right input at
    // frame 2900, across ten runs of 512 frames.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        Instance plugin (*binary.descriptor, 48000);
        ASSERT_NE (plugin.handle, nullptr);
        auto left = noise (5120, 3), right = noise (5120, 4);
        left[700] = bad;
        right[2900] = -bad;
        std::vector<float> outL (5120), outR (5120);
        float enable = 1.0f, amount = 1.0f;
        plugin.connect (enablePort, &enable);
        plugin.connect (amountPort, &amount);
        const std::vector<unsigned long> runs (10, 512);
        for (size_t r = 0, at = 0; r < runs.size(); at += runs[r], ++r)
        {
            plugin.connect (inLeft, left.data() + at);
            plugin.connect (inRight, right.data() + at);
            plugin.connect (outLeft, outL.data() + at);
            plugin.connect (outRight, outR.data() + at);
            plugin.run (runs[r]);
        }
        EXPECT_EQ (firstDifference (left, right, outL.data(), outR.data(), 48000, runs, std::vector<float> (10, 1.0f)), -1);
        EXPECT_FALSE (std::isfinite (outL[700]));
        EXPECT_TRUE (std::isfinite (outL[700 + 1392])) << "the delayed copy of the bad frame is silence, not NaN";
        EXPECT_TRUE (std::isfinite (outL[5119]) && std::isfinite (outR[5119]));
    }
}

// run neither allocates nor frees, whatever its length, with the effect on or off.
TEST (LadspaPlugin, RunDoesNotAllocate)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted under sanitizers";

    LadspaBinary binary;
    ASSERT_NE (binary.descriptor, nullptr) << binary.error;
    Instance plugin (*binary.descriptor, 96000);
    ASSERT_NE (plugin.handle, nullptr);
    auto left = noise (20000, 5), right = noise (20000, 6);
    float enable = 1.0f, amount = 0.8f;
    plugin.connect (inLeft, left.data());
    plugin.connect (inRight, right.data());
    // The outputs share the input buffers, so the test runs in place and needs no output storage.
    plugin.connect (outLeft, left.data());
    plugin.connect (outRight, right.data());
    plugin.connect (enablePort, &enable);
    plugin.connect (amountPort, &amount);

    // Each length is run with the effect on, then off, then on again, and the amount alternates by
    // length between 0.8 and 0.3.
    for (float on : { 1.0f, 0.0f, 1.0f })
        for (unsigned long n : { 0ul, 1ul, 63ul, 4096ul, 4097ul, 20000ul })
        {
            enable = on;
            amount = n % 2 == 0 ? 0.8f : 0.3f;
            // The scope counts only allocations made while it lives, so only the run call is
            // measured.
            AllocationCounter::Scope scope;
            plugin.run (n);
            EXPECT_EQ (scope.count(), 0) << n << " frames, enable " << on;
        }
}
