// Loads the built Tavimore.vst3 through the framework's VST3 hosting, as a DAW does.
#include "HostSupport.h"
#include "ReferenceWidener.h"
#include "SampleCompare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

// The bundle this tree built, or another copy of it (an installed package's) named by
// TAVIMORE_TEST_BUNDLE.
juce::File bundle()
{
    // An unset or empty TAVIMORE_TEST_BUNDLE falls back to the bundle path fixed at build time.
    const auto other = juce::SystemStats::getEnvironmentVariable ("TAVIMORE_TEST_BUNDLE", {});
    return juce::File (other.isNotEmpty() ? other : juce::String (TAVIMORE_VST3_BUNDLE));
}

// A failed load is recorded as a non-fatal failure that shows the host's error text, and null is
// returned, so callers assert before they dereference.
std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto instance = HostSupport::loadVst3 (bundle(), rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Gives nullptr when no parameter's name, as read with a 100-character limit, matches exactly.
juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

} // namespace

TEST (Vst3Bundle, HasTheLinuxLayoutAndModuleInfo)
{
    // The architecture folder macro joins the surrounding literals into one path at compile time.
    EXPECT_TRUE (bundle().getChildFile ("Contents/" TAVIMORE_VST3_ARCH_FOLDER "/Tavimore.so").existsAsFile());
    const auto info = juce::JSON::parse (bundle().getChildFile ("Contents/Resources/moduleinfo.json"));
    EXPECT_EQ (info["Name"].toString(), "Tavimore");
    EXPECT_EQ (info["Version"].toString(), "1.0.0");
}

TEST (Vst3Bundle, DescribesItselfAsAStereoEffect)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    // The file must describe exactly one plug-in type, so the first entry is the only one.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "Tavimore");
    EXPECT_EQ (d.manufacturerName, "Quorvane");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);

    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getBusCount (true), 1);
    EXPECT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
}

TEST (Vst3Bundle, ExposesBothParametersWithTheirTexts)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    // The framework's VST3 wrapper adds a host bypass of its own after the plug-in's two.
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 3);
    EXPECT_EQ (params[2], p->getBypassParameter());
    EXPECT_EQ (params[0]->getName (100), "Enable");
    EXPECT_EQ (params[1]->getName (100), "HPF");
    EXPECT_EQ (params[0]->getValue(), 1.0f);
    EXPECT_EQ (params[1]->getValue(), 0.0f);
    // The text shows two decimals: 0.0 gives "0.00" and 0.12345 gives "0.12".
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "0.00");
    params[1]->setValueNotifyingHost (0.12345f);
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "0.12");
    EXPECT_TRUE (params[0]->isAutomatable());
    EXPECT_TRUE (params[1]->isAutomatable());
}

TEST (Vst3Bundle, AcceptsOnlyMonoAndStereoPairs)
{
    using S = juce::AudioChannelSet;
    auto p = load();
    ASSERT_NE (p, nullptr);
    auto layout = [] (S in, S out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (S::stereo(), S::stereo())));
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (S::mono(), S::mono())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (S::stereo(), S::mono())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (S::mono(), S::stereo())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (S::create5point1(), S::create5point1())));
}

// Audio is rendered in 480-frame blocks at two rates, and every output sample is compared bit for
// bit with ReferenceWidener fed the same input and amount.
TEST (Vst3Bundle, RendersExactlyThePlainFormula)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int block = 480;
        auto p = load (rate, block);
        ASSERT_NE (p, nullptr);
        p->getParameters()[1]->setValueNotifyingHost (0.8f);
        // The reference gets the value read back from the parameter rather than 0.8f, so both
        // sides use the amount the plug-in holds.
        const double amount = (double) p->getParameters()[1]->getValue();
        p->prepareToPlay (rate, block);

        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        const int frames = 20000;
        juce::AudioBuffer<float> in (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                in.setSample (c, i, dist (rng));

        // The output starts as a copy of the input and is processed in place, block by block.
        juce::AudioBuffer<float> out (in);
        juce::MidiBuffer midi;
        // Only whole blocks run: 20000 / 480 gives 41 blocks, so 19680 frames are processed and
        // the last 320 stay as copied input.
        for (int start = 0; start + block <= frames; start += block)
        {
            // The view refers to out's channel memory starting at start, so processBlock writes
            // straight into out.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, block);
            p->processBlock (view, midi);
        }
        p->releaseResources();

        ReferenceWidener ref (rate);
        // The comparison stops at the processed length, 41 × 480 = 19680 frames, and skips the
        // unprocessed tail.
        for (int i = 0; i < frames / block * block; ++i)
        {
            double l, r;
            ref.frame (in.getSample (0, i), in.getSample (1, i), amount, l, r);
            // The frame index is printed, so the first sample that differs is named.
            ASSERT_TRUE (sameBits (out.getSample (0, i), (float) l)) << i;
            ASSERT_TRUE (sameBits (out.getSample (1, i), (float) r)) << i;
        }
    }
}

TEST (Vst3Bundle, StateRoundTripsThroughTheHost)
{
    // Two separate instances are loaded so that the state must carry the values across rather than
    // stay inside one plug-in.
    auto a = load();
    auto b = load();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    parameterNamed (*a, "Enable")->setValueNotifyingHost (0.0f);
    parameterNamed (*a, "HPF")->setValueNotifyingHost (0.637f);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    b->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (parameterNamed (*b, "Enable")->getValue(), 0.0f);
    // HPF is compared with a's read-back value instead of 0.637f, so the test checks only that the
    // state round trip changes no bits.
    EXPECT_TRUE (sameBits (parameterNamed (*b, "HPF")->getValue(), parameterNamed (*a, "HPF")->getValue()));
}
