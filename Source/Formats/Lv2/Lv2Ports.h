#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

// The LV2 plug-in's ports, in the order of its description: stereo audio in and out, then one
// control input per VST3 parameter, in the VST3's parameter order.
namespace Lv2Ports
{
    enum : uint32_t
    {
        inLeft,
        inRight,
        outLeft,
        outRight,
        dbEnable,
        dbMain,
        count
    };

    // The control port of a parameter index of the processor's parameter list.
    constexpr uint32_t forParameter (int parameterIndex) { return dbEnable + (uint32_t) parameterIndex; }

    // A port's value reaches a parameter without announcing it: it came from the host, so
    // telling the host again would only echo it. No lock, no allocation.
    inline void setSilently (juce::AudioProcessorParameter& parameter, float normalisedValue)
    {
        parameter.setValue (normalisedValue);
    }
}
