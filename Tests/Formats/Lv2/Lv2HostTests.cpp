// Loads the built Tavimore.lv2 through the framework's LV2 hosting, which maps its control ports
// to parameters and runs the plug-in once per block, as an LV2 host does.
#include "HostSupport.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

// The bundle this tree built, or another copy of it (an installed package's) named by
// TAVIMORE_TEST_LV2_BUNDLE.
juce::File bundle()
{
    const auto other = juce::SystemStats::getEnvironmentVariable ("TAVIMORE_TEST_LV2_BUNDLE", {});
    return juce::File (other.isNotEmpty() ? other : juce::String (TAVIMORE_LV2_BUNDLE));
}

std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto instance = HostSupport::loadLv2 (bundle(), rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioBuffer<float> noise (int frames, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> in (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            in.setSample (c, i, dist (rng));
    return in;
}

// Runs `in` through the plug-in in runs of the given lengths, in order, setting the amount
// before each run; returns what came out.
juce::AudioBuffer<float> runInRuns (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& in,
                                    const std::vector<int>& lengths, const std::vector<float>& amounts)
{
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    int start = 0;
    for (size_t r = 0; r < lengths.size(); ++r)
    {
        p.getParameters()[1]->setValueNotifyingHost (amounts[r]);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, lengths[r]);
        p.processBlock (view, midi);
        start += lengths[r];
    }
    return out;
}

// The plain formula over the same runs: frame i uses the amount of the run it falls in.
::testing::AssertionResult matchesFormula (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out,
                                           double rate, const std::vector<int>& lengths, const std::vector<float>& amounts)
{
    ReferenceWidener ref (rate);
    int i = 0;
    for (size_t r = 0; r < lengths.size(); ++r)
        for (int end = i + lengths[r]; i < end; ++i)
        {
            double l, rr;
            ref.frame (in.getSample (0, i), in.getSample (1, i), (double) amounts[r], l, rr);
            if (! sameBits (out.getSample (0, i), (float) l) || ! sameBits (out.getSample (1, i), (float) rr))
                return ::testing::AssertionFailure() << "frame " << i << " (run " << r << ") differs: "
                                                     << out.getSample (0, i) << " " << out.getSample (1, i)
                                                     << " expected " << (float) l << " " << (float) rr;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST (Lv2Bundle, DescribesItselfWithBothParameters)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Tavimore");
    EXPECT_EQ (found[0]->manufacturerName, "Quorvane");

    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (p->acceptsMidi());

    // The VST3's two, in its order, at its defaults; no host bypass of the wrapper's. The Enable
    // port is designated as the plug-in's enable switch, so the framework's LV2 hosting shows it
    // as the host's own "Bypass" parameter, inverted: 0 (not bypassed) for Enable's default 1.
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 2);
    EXPECT_EQ (params[0]->getName (100), "Bypass");
    EXPECT_EQ (params[1]->getName (100), "HPF");
    EXPECT_EQ (p->getBypassParameter(), params[0]);
    EXPECT_EQ (params[0]->getValue(), 0.0f);
    EXPECT_EQ (params[1]->getValue(), 0.0f);
    EXPECT_TRUE (params[0]->isBoolean());
}

// Amount and enable cases at several rates and block sizes, against the plain formula.
// Another copy of the plug-in with the same URI in a folder the framework's LV2 hosting loads
// first would take the place of the bundle asked for; the load is refused instead.
TEST (Lv2Bundle, AShadowingCopyIsRefusedNotSilentlyUsed)
{
    // A home of this test's own, so no other test meets the copy.
    const juce::TemporaryFile folder ("home");
    const auto home = folder.getFile();
    ASSERT_TRUE (home.getChildFile (".lv2").createDirectory());
    const auto shadow = home.getChildFile (".lv2/Tavimore.lv2");
    ASSERT_TRUE (bundle().copyDirectoryTo (shadow));
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::String error;
    auto refused = HostSupport::loadLv2 (bundle(), 48000.0, 512, error);
    EXPECT_EQ (refused, nullptr);
    EXPECT_TRUE (error.startsWith (shadow.getFullPathName() + " holds the same LV2 plug-in")) << error;

    auto named = HostSupport::loadLv2 (shadow, 48000.0, 512, error);
    EXPECT_NE (named, nullptr) << error;
    named.reset();

    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

TEST (Lv2Bundle, RendersExactlyThePlainFormula)
{
    struct Case { double rate; int block; float amount; bool enabled; };
    const Case cases[] {
        { 48000.0, 512, 0.5f, true },
        { 44100.0, 480, 1.0f, true },
        { 96000.0, 333, 0.25f, true },
        { 48000.0, 512, 0.0f, true },
        { 48000.0, 512, 0.75f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.block << ", amount " << c.amount
                                         << (c.enabled ? ", on" : ", off"));
        auto p = load (c.rate, c.block);
        ASSERT_NE (p, nullptr);
        // After preparing: the framework's LV2 hosting makes a new instance there, restored from
        // the port values of the last run.
        p->prepareToPlay (c.rate, c.block);
        // The host's bypass is the Enable port, inverted.
        p->getParameters()[0]->setValueNotifyingHost (c.enabled ? 0.0f : 1.0f);

        const int frames = 12 * c.block;
        const auto in = noise (frames, 11);
        const std::vector<int> lengths (12, c.block);
        const std::vector<float> amounts (12, c.amount);
        const auto out = runInRuns (*p, in, lengths, amounts);
        p->releaseResources();

        if (c.enabled)
            EXPECT_TRUE (matchesFormula (in, out, c.rate, lengths, amounts));
        else
            EXPECT_EQ (firstFrameDiffering (in, out, frames), frames) << "switched off, the audio passes untouched";
    }
}

// A control value holds for the whole run it was read at: a change between two runs lands on
// the first frame of the second, and runs of any length, longer than announced included, give
// the same bits as the formula.
TEST (Lv2Bundle, ControlChangesLandOnRunBoundariesForRunsOfAnyLength)
{
    struct Case { const char* name; std::vector<int> lengths; };
    const Case cases[] {
        { "boundary", { 256, 256 } },
        { "empty runs", { 0, 300, 0, 0, 300 } },
        { "single frames", { 1, 1, 1, 1, 1, 1, 1, 400 } },
        { "odd lengths", { 7, 333, 1001, 13, 4097 } },
        { "far longer than announced", { 9001, 100, 20000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = load (48000.0, 256);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (48000.0, 256);

        std::vector<float> amounts;
        for (size_t r = 0; r < c.lengths.size(); ++r)
            amounts.push_back (r % 2 == 0 ? 0.25f : 1.0f);

        int frames = 0;
        for (int n : c.lengths)
            frames += n;
        const auto in = noise (frames, 5);
        const auto out = runInRuns (*p, in, c.lengths, amounts);
        EXPECT_TRUE (matchesFormula (in, out, 48000.0, c.lengths, amounts));
        p->releaseResources();
    }
}

// A non-finite sample comes out on its own frame and the channel recovers, as in the VST3:
// everything around it follows the formula, which restarts the filter on such a value.
TEST (Lv2Bundle, NonFiniteInputRecoversAsInTheVst3)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        auto p = load (48000.0, 512);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (48000.0, 512);

        auto in = noise (512 * 10, 3);
        in.setSample (0, 700, bad);
        in.setSample (1, 2900, -bad);
        const std::vector<int> lengths (10, 512);
        const std::vector<float> amounts (10, 1.0f);
        const auto out = runInRuns (*p, in, lengths, amounts);
        EXPECT_TRUE (matchesFormula (in, out, 48000.0, lengths, amounts));
        EXPECT_TRUE (std::isfinite (out.getSample (0, 700 + 1392))) << "the delayed copy of the bad frame is silence, not NaN";
        EXPECT_TRUE (std::isfinite (out.getSample (0, 5119)));
        EXPECT_TRUE (std::isfinite (out.getSample (1, 5119)));
    }
}

// The LV2 and the VST3 give the same bits for the same input and settings.
TEST (Lv2Bundle, SoundsExactlyLikeTheVst3)
{
    juce::String error;
    auto vst3 = HostSupport::loadVst3 (juce::File (TAVIMORE_VST3_BUNDLE), 44100.0, 1024, error);
    ASSERT_NE (vst3, nullptr) << error;
    auto lv2 = load (44100.0, 1024);
    ASSERT_NE (lv2, nullptr);

    const auto in = noise (44100, 9);
    const std::vector<int> lengths (43, 1024);
    const std::vector<float> amounts (43, 0.637f);
    vst3->prepareToPlay (44100.0, 1024);
    lv2->prepareToPlay (44100.0, 1024);
    const auto a = runInRuns (*vst3, in, lengths, amounts);
    const auto b = runInRuns (*lv2, in, lengths, amounts);
    EXPECT_EQ (firstFrameDiffering (a, b, 43 * 1024), 43 * 1024);
}
