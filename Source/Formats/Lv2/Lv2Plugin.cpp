// The LV2 plug-in: the same processor as the VST3, driven through LV2 ports (PortEffect), so
// both formats share one implementation of the block logic and give the same bits. The ports
// are PortEffect's, in its order, which the Turtle description follows.

#include "PortEffect.h"

#include <lv2/core/lv2.h>

namespace
{
    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
    {
        if (! PortEffect::isUsableRate (rate))
            return nullptr;

        try
        {
            return new PortEffect (rate);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    PortEffect& effect (LV2_Handle handle) { return *static_cast<PortEffect*> (handle); }

    const LV2_Descriptor descriptor
    {
        TAVIMORE_LV2_URI,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data) { effect (h).connect (port, static_cast<float*> (data)); },
        [] (LV2_Handle h) { effect (h).activate(); },
        [] (LV2_Handle h, uint32_t numFrames) { effect (h).run (numFrames); },
        [] (LV2_Handle h) { effect (h).deactivate(); },
        [] (LV2_Handle h) { delete static_cast<PortEffect*> (h); },
        [] (const char*) -> const void* { return nullptr; }
    };
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
