// The LV2 plug-in: the same processor as the VST3, driven through LV2 ports. Each run reads the
// two control ports into the processor's parameters and hands the audio to its processBlock, so
// both formats share one implementation of the block logic and give the same bits.

#include "Lv2Ports.h"
#include "PluginProcessor.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // Frames handed to the processor at once. Longer runs are split: the processor is prepared
    // for this many frames, so a run of any length processes without allocating, and the
    // split is invisible in the output (the control values are the same for the whole run).
    constexpr int framesPerStep = 4096;

    class Lv2Effect
    {
    public:
        explicit Lv2Effect (double rate) : sampleRate (rate)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, framesPerStep);
            scratch.setSize (2, framesPerStep);

            // Ready even for a host that runs before it activates.
            activate();
        }

        void connect (uint32_t port, void* data)
        {
            if (port < Lv2Ports::count)
                ports[port] = static_cast<float*> (data);
        }

        void activate()
        {
            processor.prepareToPlay (sampleRate, framesPerStep);
        }

        void deactivate()
        {
            processor.releaseResources();
        }

        void run (uint32_t numFrames)
        {
            readControls();

            for (uint32_t done = 0; done < numFrames;)
            {
                const int n = (int) std::min<uint32_t> (numFrames - done, framesPerStep);
                process (done, n);
                done += (uint32_t) n;
            }
        }

    private:
        // Control values apply from the start of the run. A port the host left unconnected
        // keeps the parameter as it is; a NaN amount is ignored, as a saved state's would be.
        void readControls()
        {
            if (const float* enable = ports[Lv2Ports::dbEnable])
            {
                const bool on = *enable > 0.0f;

                if (on != processor.dbEnable->get())
                    Lv2Ports::setSilently (*processor.dbEnable, on ? 1.0f : 0.0f);
            }

            if (const float* amount = ports[Lv2Ports::dbMain])
            {
                const float value = *amount;

                if (! std::isnan (value))
                    Lv2Ports::setSilently (*processor.dbMain, processor.dbMain->convertTo0to1 (std::clamp (value, 0.0f, 1.0f)));
            }
        }

        // Through a buffer of our own: the host may give the outputs the inputs' memory, or
        // leave a port unconnected.
        void process (uint32_t offset, int numFrames)
        {
            const uint32_t inputs[] { Lv2Ports::inLeft, Lv2Ports::inRight };
            const uint32_t outputs[] { Lv2Ports::outLeft, Lv2Ports::outRight };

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
        float* ports[Lv2Ports::count] {};
    };

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
    {
        // A host that offers no usable rate gets no instance rather than a broken one.
        if (! (rate > 0.0) || ! std::isfinite (rate))
            return nullptr;

        try
        {
            return new Lv2Effect (rate);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    Lv2Effect& effect (LV2_Handle handle) { return *static_cast<Lv2Effect*> (handle); }

    const LV2_Descriptor descriptor
    {
        TAVIMORE_LV2_URI,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data) { effect (h).connect (port, data); },
        [] (LV2_Handle h) { effect (h).activate(); },
        [] (LV2_Handle h, uint32_t numFrames) { effect (h).run (numFrames); },
        [] (LV2_Handle h) { effect (h).deactivate(); },
        [] (LV2_Handle h) { delete static_cast<Lv2Effect*> (h); },
        [] (const char*) -> const void* { return nullptr; }
    };
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
