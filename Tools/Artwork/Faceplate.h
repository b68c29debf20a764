#pragma once

// The unit's face on the desk: wood, the brushed plate and its shadow, loudspeaker grilles,
// legends, the logo, the name plate and the screws.

#include "Materials.h"

namespace Artwork
{
    void drawWood (Canvas&);
    void drawFaceplate (Canvas&);
    void drawGrille (Canvas&, juce::Point<float> centre);
    void drawLegends (Canvas&);
    void drawLogo (Canvas&);
    void drawNamePlate (Canvas&);
    void drawScrew (Canvas&, juce::Point<float> centre, float radius, float slotAngle);
}
