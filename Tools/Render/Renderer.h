#pragma once

#include "StereoAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

struct RenderOptions
{
    juce::File input, output, plugin;
    bool inputIsPipe = false, outputIsPipe = false;  // `-`: WAV on standard input / output
    double amount = 0.5;
    bool enable = true;
    int blockSize = 512;
    int bitsPerSample = 0;  // 0: 32-bit float where the format has it, else its deepest
    bool overwrite = false;
    bool tail = false;      // append the plug-in's reported tail after the input
};

struct RenderResult
{
    juce::String error;  // empty on success
    juce::StringArray notes;
    juce::String pluginFormat;  // "VST3" or "LV2": how the plug-in was loaded
    double sampleRate = 0.0;
    int bitsWritten = 0;
    juce::int64 framesIn = 0, framesOut = 0, tailFrames = 0;
    juce::AudioBuffer<float> before, after;  // a bounded selection of frames, for the picture
    StereoAnalysis beforeFigures, afterFigures;

    bool ok() const { return error.isEmpty(); }
};

// Renders one audio file through the plug-in, as a DAW would: loads the bundle (a VST3, or an LV2
// when its name ends in .lv2), sets its
// parameters and streams the file through it block by block. A file output is written to a
// temporary file beside the target and moved into place only when complete. The plug-in is
// created and prepared on the message thread; the audio runs on the calling thread, so several
// renders can run at once while the message thread dispatches.
RenderResult renderFile (const RenderOptions&, const std::function<void (double)>& progress = {});

// The plain-text report of a render, and the same figures as a JSON object.
juce::String describe (const RenderOptions&, const RenderResult&);
juce::var describeAsJson (const RenderOptions&, const RenderResult&);

// The bundle used when none is given: ~/.vst3/Tavimore.vst3, else /usr/lib/vst3/Tavimore.vst3,
// else, for a renderer run from its build tree, the bundle that tree built.
juce::File defaultPlugin();

// Deletes the temporary files of renders in progress; safe to call from a signal handler.
void removeUnfinishedOutputs();
