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
}
