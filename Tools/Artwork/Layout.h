#pragma once

// Geometry shared with the editor, in window units (one unit is one pixel of the 1x pictures).

#include <juce_graphics/juce_graphics.h>

namespace Artwork::Layout
{
    constexpr int width = 620, height = 410;

    const juce::Rectangle<float> faceplate { 12.0f, 9.0f, 596.0f, 390.0f };
    constexpr float faceplateCorner = 12.0f;

    const juce::Rectangle<int> lampSocket { 41, 20, 50, 50 };
    constexpr int lampFrame = 6;

    const juce::Rectangle<float> namePlate { 337.0f, 22.0f, 258.0f, 44.0f };

    const juce::Point<float> knobCentre { 310.0f, 236.0f };
    const juce::Rectangle<int> knobSquare { 191, 117, 238, 238 };
    constexpr float knobCoverRadius = 117.0f;   // frames own everything inside this radius
    constexpr float knobDialRadius  = 116.5f;   // the dial's own edge
    constexpr float wellRadius      = 125.0f;   // wall of the recess around the dial
    constexpr float wellRimRadius   = 128.0f;   // outer edge of the chamfer into the recess
    constexpr float tickInner = 132.0f, tickMinorOuter = 138.0f, tickMajorOuter = 143.0f;
    constexpr float numberRadius = 155.0f;
    constexpr float startAngle = -135.0f, endAngle = 135.0f;
    constexpr int numFrames = 64;

    const juce::Point<float> grilleLeft  { 92.0f, 250.0f };
    const juce::Point<float> grilleRight { 528.0f, 250.0f };
    constexpr float grilleRadius = 64.0f;

    const juce::Point<float> screwLeft  { 32.0f, 381.0f };
    const juce::Point<float> screwRight { 588.0f, 381.0f };
}
