#pragma once

// The knob: its recess in the faceplate, the printed scale around it, and the dial itself,
// turned to each of the strip's frames.

#include "Materials.h"

#include <vector>

namespace Artwork
{
    void drawKnobWell (Canvas&);
    void drawScale (Canvas&);

    // Pointer angle (degrees clockwise from up) of one frame of the strip.
    float pointerAngleForFrame (int frame);

    // The dial turned to the given angle over a copy of 'square' (the background's knob
    // square). Pixels whose centre lies farther than knobCoverRadius units from the centre
    // are never touched.
    // Without its bar, the dial shows only its top and skirt.
    Canvas renderKnobFrame (const Canvas& square, float angleDegrees, bool withBar = true);

    // Every frame of the strip, over the given background.
    std::vector<juce::Image> renderKnobFrames (const Canvas& background);

    // The frames packed as the plug-in embeds them (see Source/Editor/KnobFrames.h): over the
    // background's knob square, the dial without its bar, then the skirt (shared by every
    // seventh frame), then what remains of the frame.
    juce::MemoryBlock packKnobFrames (const Canvas& background, const std::vector<juce::Image>& frames);
}
