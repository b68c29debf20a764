#pragma once

// The processor behind a plug-in interface of plain float ports (LV2, LADSPA): stereo audio in
// and out and one control input per VST3 parameter, in the VST3's order. Each run reads the
// controls into the processor's parameters and hands the audio to its processBlock, so every
// format shares one implementation of the block logic and gives the same bits.

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

class PortEffect
{
public:
    enum Port : uint32_t
    {
        inLeft,
        inRight,
        outLeft,
        outRight,
        enable,
        amount,
        portCount
    };

    // Frames handed to the processor at once. Longer runs are split: the processor is prepared
    // for this many frames, so a run of any length processes without allocating, and the
    // split is invisible in the output (the control values are the same for the whole run).
    static constexpr int framesPerStep = 4096;

    explicit PortEffect (double rate) : sampleRate (rate)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, framesPerStep);
        scratch.setSize (2, framesPerStep);

        // Ready even for a host that runs before it activates.
        activate();
    }

    // A host that offers no usable rate gets no instance rather than a broken one.
    static bool isUsableRate (double rate) { return rate > 0.0 && std::isfinite (rate); }

    void connect (uint32_t port, float* data)
    {
        if (port < portCount)
            ports[port] = data;
    }

    void activate()
    {
        processor.prepareToPlay (sampleRate, framesPerStep);
    }

    void deactivate()
    {
        processor.releaseResources();
    }

    void run (size_t numFrames)
    {
        readControls();

        for (size_t done = 0; done < numFrames;)
        {
            const int n = (int) std::min<size_t> (numFrames - done, framesPerStep);
            process (done, n);
            done += (size_t) n;
        }
    }

    // The control port of a parameter index of the processor's parameter list.
    static constexpr uint32_t controlPortFor (int parameterIndex) { return enable + (uint32_t) parameterIndex; }

    // A control port's value reaches its parameter without announcing it: it came from the
    // host, so telling the host again would only echo it. The switch is on above 0; the amount
    // is clamped to its range, and a NaN is ignored, as a saved state's would be. Other ports
    // change nothing. No lock, no allocation.
    static void applyControl (TavimoreAudioProcessor& target, uint32_t port, float value)
    {
        if (port == enable)
        {
            const bool on = value > 0.0f;

            if (on != target.dbEnable->get())
                setSilently (*target.dbEnable, on ? 1.0f : 0.0f);
        }
        else if (port == amount && ! std::isnan (value))
        {
            setSilently (*target.dbMain, target.dbMain->convertTo0to1 (std::clamp (value, 0.0f, 1.0f)));
        }
    }

private:
    // Through the base class, whose setValue is public: it neither notifies nor locks.
    static void setSilently (juce::AudioProcessorParameter& parameter, float normalisedValue)
    {
        parameter.setValue (normalisedValue);
    }

    // Control values apply from the start of the run. A port the host left unconnected
    // keeps the parameter as it is.
    void readControls()
    {
        for (const uint32_t port : { enable, amount })
            if (const float* value = ports[port])
                applyControl (processor, port, *value);
    }

    // Through a buffer of our own: the host may give the outputs the inputs' memory, or
    // leave a port unconnected.
    void process (size_t offset, int numFrames)
    {
        const uint32_t inputs[] { inLeft, inRight };
        const uint32_t outputs[] { outLeft, outRight };

        for (int ch = 0; ch < 2; ++ch)
        {
            float* const dest = scratch.getWritePointer (ch);

            if (const float* in = ports[inputs[ch]])
                std::memcpy (dest, in + offset, sizeof (float) * (size_t) numFrames);
            else
                std::fill (dest, dest + numFrames, 0.0f);
        }

        float* channels[] { scratch.getWritePointer (0), scratch.getWritePointer (1) };
        juce::AudioBuffer<float> block (channels, 2, numFrames);
        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            if (float* out = ports[outputs[ch]])
                std::memcpy (out + offset, scratch.getReadPointer (ch), sizeof (float) * (size_t) numFrames);
    }

    const double sampleRate;
    TavimoreAudioProcessor processor;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    float* ports[portCount] {};
};
