#pragma once

#include "StereoAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// A bounded, evenly spaced selection of the frames that stream past, for the vectorscope:
// every frame until it is full, then every second one, every fourth, and so on.
class ScopePoints
{
public:
    explicit ScopePoints (int numChannels, int capacityFrames = 1 << 18);

    void add (const juce::AudioBuffer<float>&, int numFrames);
    juce::AudioBuffer<float> points() const;  // the kept frames, in order

private:
    juce::AudioBuffer<float> kept;
    int used = 0;
    juce::int64 stride = 1, seen = 0;
};

// Everything a render reports, gathered as the blocks go by.
struct StreamResult
{
    juce::String error;  // empty on success
    juce::int64 framesIn = 0, framesOut = 0;
    StereoAnalysis before, after;
    juce::AudioBuffer<float> beforePoints, afterPoints;

    bool ok() const { return error.isEmpty(); }
};

// Receives each processed block; returns false when it cannot take it.
using FrameSink = std::function<bool (const juce::AudioBuffer<float>&, int numFrames)>;
using StreamProgress = std::function<void (juce::int64 framesDone, juce::int64 framesTotal)>;

// Reads the whole of `reader` in chunks, runs them through `processor` (prepared by the caller)
// in blocks of at most `blockSize` frames, hands every chunk to `sink`, then does the same with
// `tailFrames` frames of silence. Memory does not depend on the length, which is 64-bit.
// A reader may lower its lengthInSamples while being read (a pipe that ends early); the input
// then ends there.
StreamResult streamThrough (juce::AudioFormatReader& reader, juce::AudioProcessor& processor, int blockSize,
                            juce::int64 tailFrames, const FrameSink& sink, const StreamProgress& progress = {});

// Frames of the reported tail at this rate, rounded up; -1 when it is endless or unusable.
juce::int64 tailFramesFor (double tailSeconds, double sampleRate);
