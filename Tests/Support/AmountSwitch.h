#pragma once

// The amount moved while the audio thread is held inside a block, and where the output switches.

#include "FrameGate.h"
#include "PluginProcessor.h"
#include "SampleCompare.h"

#include <gtest/gtest.h>

#include <thread>

// Runs `in` as one block through a new processor at 48 kHz with the amount at `amountA`; while the
// audio thread is held at `gateFrame` (every earlier frame done), moves the amount to `amountB`.
// The output must follow `withA` up to one frame at or after the gate and `withB` from there to
// the end of the block; a processor that read the amount once per block would not switch at all.
template <typename Sample>
void expectAmountSwitchesAtOrAfterGate (const juce::AudioBuffer<Sample>& in, int gateFrame, float amountA, float amountB,
                                        const juce::AudioBuffer<Sample>& withA, const juce::AudioBuffer<Sample>& withB)
{
    const int frames = in.getNumSamples();
    TavimoreAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, frames);
    p.prepareToPlay (48000.0, frames);
    p.dbMain->setValueNotifyingHost (p.dbMain->convertTo0to1 (amountA));

    FrameGate<Sample> gate (in, gateFrame);
    ASSERT_TRUE (gate.ready()) << gate.error;
    auto block = gate.buffer();
    juce::MidiBuffer midi;
    std::thread audio ([&] { p.processBlock (block, midi); });
    const bool arrived = gate.waitForArrival();
    if (arrived)
        p.dbMain->setValueNotifyingHost (p.dbMain->convertTo0to1 (amountB));
    gate.open();
    audio.join();
    ASSERT_TRUE (arrived) << gate.error;
    ASSERT_TRUE (gate.error.empty()) << gate.error;
    EXPECT_EQ (gate.arrivedAtFrame(), gateFrame);

    const auto out = gate.contents();
    const int switchFrame = firstFrameDiffering (out, withA, frames);
    ASSERT_GE (switchFrame, gateFrame) << "the amount changed before the thread reached the gate";
    ASSERT_LT (switchFrame, frames) << "the amount change did not reach the block it was made in";
    for (int i = switchFrame; i < frames; ++i)
    {
        ASSERT_TRUE (sameBits (out.getSample (0, i), withB.getSample (0, i))) << i;
        ASSERT_TRUE (sameBits (out.getSample (1, i), withB.getSample (1, i))) << i;
    }
}
