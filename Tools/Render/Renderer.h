#pragma once

#include "StereoAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

struct RenderOptions
{
    juce::File input, output, plugin;
    double amount = 0.5;
    bool enable = true;
    int blockSize = 512;
    int bitsPerSample = 0;  // 0: 32-bit float where the format has it, else its deepest
    bool overwrite = false;
};

struct RenderResult
{
    juce::String error;  // empty on success
    juce::StringArray notes;
    double sampleRate = 0.0;
    int bitsWritten = 0;
    juce::AudioBuffer<float> before, after;
    StereoAnalysis beforeFigures, afterFigures;

    bool ok() const { return error.isEmpty(); }
};

// Renders one audio file through the VST3 plug-in, as a DAW would: loads the bundle, sets its
// parameters, processes the file in blocks and writes the result. The output is written to a
// temporary file beside the target and moved into place only when complete.
RenderResult renderFile (const RenderOptions&, const std::function<void (double)>& progress = {});

// The plain-text report of a render.
juce::String describe (const RenderOptions&, const RenderResult&);

// The bundle used when none is given: ~/.vst3/Tavimore.vst3, else /usr/lib/vst3/Tavimore.vst3,
// else the one this tree built.
juce::File defaultPlugin();
