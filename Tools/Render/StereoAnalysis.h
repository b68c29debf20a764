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

// Builds the figures from audio that arrives block by block, in constant memory. Each sum runs
// in four lanes by frame position (so the additions can overlap) joined at the end; how the
// audio is split into blocks does not change a bit of the result.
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
    enum { sumL, sumR, sumLR, sumMid, sumSide, numSums };
    double sums[numSums][4] {};  // [what][frame position % 4]

    double total (int what) const { return (sums[what][0] + sums[what][1]) + (sums[what][2] + sums[what][3]); }
};

juce::String toDecibels (double linear);
