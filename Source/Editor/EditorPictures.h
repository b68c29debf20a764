#pragma once

#include "KnobFrames.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The editor's pictures at two densities: 1 (one pixel per window unit) and 2. Each picture
// is decoded when a paint first needs it; a knob frame is drawn from up to three patches
// (see KnobFrames.h), decoded when a frame needs them, with the last few kept. Message thread
// only.
class EditorPictures
{
public:
    EditorPictures();

    // The density to draw with on a context of this physical pixel scale: 2 whenever a window
    // unit covers more than one physical pixel.
    static int densityFor (float physicalScale) noexcept;
    static int densityFor (juce::Graphics&);

    juce::Image background (int density);
    juce::Image litLamp (int density);

    // What to lay over the background's knob square, in order, to show one frame; positions
    // in pixels of the density.
    std::vector<KnobFrames::Patch> knobFrame (int density, int frame);

    int getNumKnobFrames() const noexcept { return readers[0].getNumFrames(); }

    // Draws a picture of the given density with its top left at 'topLeft' (window units): a
    // straight copy of its pixels when the context's scale is the density, resampled with
    // the better filter otherwise.
    static void draw (juce::Graphics&, const juce::Image&, int density, juce::Point<float> topLeft);

    // Draws the background as draw() would, but at a scale between the densities it
    // resamples the picture once per scale and then copies that, as every repaint needs it.
    void drawBackground (juce::Graphics&, juce::Point<float> topLeft);

    // Decoded pixels this editor holds right now, in bytes.
    size_t bytesHeld() const;

    // How many decoded patches are kept per density: a frame's three and a few more.
    static constexpr size_t patchesKept = 6;

private:
    struct KeptPatch
    {
        int index;
        KnobFrames::Patch patch;
    };

    KnobFrames::Patch patch (int slot, int index);

    KnobFrames::Reader readers[2];
    juce::Image backgrounds[2], lamps[2];
    juce::Image resampledBackground;   // at resampledScale physical pixels per unit
    float resampledScale = 0.0f;
    std::vector<KeptPatch> kept[2];   // most recently used last
};
