#include "HostSupport.h"

namespace HostSupport
{

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle,
                                                     double sampleRate, int blockSize,
                                                     juce::String& errorMessage)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        errorMessage = "no VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, errorMessage);
}

}
