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

// Builds the same figures from audio that arrives block by block, in constant memory. The sums
// run in the same order as over one whole buffer, so the figures are identical.
class StereoAccumulator
{
public:
    explicit StereoAccumulator (int numChannels = 2) : channels (numChannels) {}

    void add (const juce::AudioBuffer<float>&, int numFrames);
    StereoAnalysis result (double sampleRate) const;
    juce::int64 frames() const { return count; }

private:
    int channels;
    juce::int64 count = 0;
    double peak[2] {};
    double sumL = 0, sumR = 0, sumLR = 0, sumMid = 0, sumSide = 0;
};

juce::String toDecibels (double linear);
