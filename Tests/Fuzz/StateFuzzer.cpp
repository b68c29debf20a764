// Arbitrary bytes handed to setStateInformation, as from a damaged project file. Whatever comes
// in: no crash and no hang, both parameters stay on their ranges (the amount on its step, never
// NaN), the audio stays finite, and the state the processor then saves restores exactly into a
// fresh instance and saves again to the same bytes.
#include "FuzzInput.h"
#include "PluginProcessor.h"
#include "SampleCompare.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

const char* const target = "state fuzzer";

void check (bool ok, const char* what)
{
    if (! ok)
        fuzzFailure (target, what);
}

void checkParameters (TavimoreAudioProcessor& p)
{
    const float amount = p.dbMain->get();
    check (! std::isnan (amount), "amount is NaN");
    check (amount >= 0.0f && amount <= 1.0f, "amount outside 0 to 1");
    check (sameBits (p.dbMain->range.snapToLegalValue (amount), amount), "amount off its step");
    const float normalised = static_cast<juce::AudioProcessorParameter*> (p.dbMain)->getValue();
    check (normalised >= 0.0f && normalised <= 1.0f, "normalised amount outside 0 to 1");
    const float enable = static_cast<juce::AudioProcessorParameter*> (p.dbEnable)->getValue();
    check (enable == 0.0f || enable == 1.0f, "switch neither on nor off");
}

juce::MemoryBlock stateOf (TavimoreAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// One short block of full-scale audio through the restored settings must stay finite.
void checkAudio (TavimoreAudioProcessor& p)
{
    constexpr int frames = 64;
    p.setRateAndBufferSizeDetails (48000.0, frames);
    p.prepareToPlay (48000.0, frames);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample (0, i, (i & 1) != 0 ? 1.0f : -1.0f);
        buffer.setSample (1, i, (float) i / (float) frames);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            check (std::isfinite (buffer.getSample (c, i)), "non-finite audio after a restored state");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The host's interface counts in int.
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    TavimoreAudioProcessor p;
    p.dbMain->setValueNotifyingHost (0.25f);
    p.setStateInformation (data, (int) size);
    checkParameters (p);

    const auto saved = stateOf (p);

    // Restored into an instance that starts from the opposite settings, so that nothing can
    // pass by staying at its default.
    TavimoreAudioProcessor q;
    q.dbEnable->setValueNotifyingHost (p.dbEnable->get() ? 0.0f : 1.0f);
    q.dbMain->setValueNotifyingHost (p.dbMain->get() < 0.5f ? 0.9f : 0.1f);
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParameters (q);
    check (q.dbEnable->get() == p.dbEnable->get(), "switch not restored");
    check (sameBits (q.dbMain->get(), p.dbMain->get()), "amount not restored to the bit");
    check (stateOf (q) == saved, "restored state saves to other bytes");

    checkAudio (p);
    return 0;
}
