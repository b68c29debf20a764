// The LADSPA plug-in: the same processor as the VST3 and the LV2, driven through LADSPA ports
// (PortEffect), so all formats share one implementation of the block logic and give the same
// bits. One descriptor; its ports are the LV2's, in the same order: stereo audio in and out,
// then "Enable" and "HPF".

#include "PortEffect.h"

#include <ladspa.h>

namespace
{
    constexpr unsigned long portCount = PortEffect::portCount;

    const LADSPA_PortDescriptor portDescriptors[portCount]
    {
        LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
        LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
        LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
        LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
        LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL,
        LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL
    };

    const char* const portNames[portCount] { "In Left", "In Right", "Out Left", "Out Right", "Enable", "HPF" };

    // "Enable" is a switch that starts on. "HPF" is a plain linear 0..1 knob starting at 0:
    // LADSPA has no step size, and neither integer nor logarithmic fits 1001 even steps.
    const LADSPA_PortRangeHint portHints[portCount]
    {
        { 0, 0.0f, 0.0f },
        { 0, 0.0f, 0.0f },
        { 0, 0.0f, 0.0f },
        { 0, 0.0f, 0.0f },
        { LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_1, 0.0f, 0.0f },
        { LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_0, 0.0f, 1.0f }
    };

    static_assert (PortEffect::enable == 4 && PortEffect::amount == 5, "the tables above follow the shared port order");

    LADSPA_Handle instantiate (const LADSPA_Descriptor*, unsigned long rate)
    {
        if (! PortEffect::isUsableRate ((double) rate))
            return nullptr;

        try
        {
            return new PortEffect ((double) rate);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    PortEffect& effect (LADSPA_Handle handle) { return *static_cast<PortEffect*> (handle); }

    // Hosts compare these fields, so they stay fixed for the plug-in's life. The processing
    // takes no lock and makes no allocation, so the plug-in is hard real-time capable; its
    // outputs may share the inputs' memory.
    const LADSPA_Descriptor descriptor
    {
        TAVIMORE_LADSPA_ID,
        "tavimore",
        LADSPA_PROPERTY_HARD_RT_CAPABLE,
        "Tavimore",
        TAVIMORE_LADSPA_MAKER,
        TAVIMORE_LADSPA_COPYRIGHT,
        portCount,
        portDescriptors,
        portNames,
        portHints,
        nullptr,
        instantiate,
        [] (LADSPA_Handle h, unsigned long port, LADSPA_Data* data)
        {
            if (port < portCount)
                effect (h).connect ((uint32_t) port, data);
        },
        [] (LADSPA_Handle h) { effect (h).activate(); },
        [] (LADSPA_Handle h, unsigned long numFrames) { effect (h).run ((size_t) numFrames); },
        nullptr,
        nullptr,
        [] (LADSPA_Handle h) { effect (h).deactivate(); },
        [] (LADSPA_Handle h) { delete static_cast<PortEffect*> (h); }
    };
}

__attribute__ ((visibility ("default"))) const LADSPA_Descriptor* ladspa_descriptor (unsigned long index)
{
    return index == 0 ? &descriptor : nullptr;
}
