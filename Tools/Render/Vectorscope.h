#pragma once

#include "StereoAnalysis.h"

#include <juce_graphics/juce_graphics.h>

// Side-by-side goniometers of two stereo buffers: mid upwards, side across, so a centred
// source is a vertical line and a wide one spreads sideways.
juce::Image drawVectorscopes (const juce::AudioBuffer<float>& before, const StereoAnalysis& beforeFigures,
                              const juce::String& beforeTitle,
                              const juce::AudioBuffer<float>& after, const StereoAnalysis& afterFigures,
                              const juce::String& afterTitle);
