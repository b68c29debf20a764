#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace HostSupport
{
    // Loads the VST3 bundle at the given path as a host would. Returns null and sets the
    // message when the bundle holds no loadable plug-in.
    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle,
                                                         double sampleRate, int blockSize,
                                                         juce::String& errorMessage);

    // Loads the LV2 bundle (a Tavimore.lv2 folder) at the given path through the framework's
    // LV2 hosting, which maps its control ports to parameters. Refused, with the reason, when
    // another copy of the plug-in in ~/.lv2, /usr/lib/lv2 or /usr/local/lib/lv2 would be
    // loaded in its place.
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle,
                                                        double sampleRate, int blockSize,
                                                        juce::String& errorMessage);

    // Either format, by the bundle's extension: .lv2 is LV2, anything else VST3.
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                           double sampleRate, int blockSize,
                                                           juce::String& errorMessage);

    // Opens the plug-in's editor in a real top-level window, lets it run for a moment and
    // returns what the screen shows of it. Needs an X display; null when there is none.
    juce::Image captureEditor (juce::AudioPluginInstance&, int settleMilliseconds = 1000);
}
