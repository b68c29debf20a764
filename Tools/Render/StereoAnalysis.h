#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Level and stereo-image figures of a buffer, for the renderer's report and picture.
struct StereoAnalysis
{
    int channels = 0;
    double seconds = 0.0;
    double peak[2] {};
    double rms[2] {};
    double midRms = 0.0, sideRms = 0.0;  // mid = (L + R) / 2, side = (L - R) / 2
    double correlation = 0.0;            // +1 mono, 0 unrelated, -1 out of phase; 0 for silence

    static StereoAnalysis of (const juce::AudioBuffer<float>&, double sampleRate);
};

juce::String toDecibels (double linear);
