// The editor hooks of the VST3 and the LV2: the window, made on request, and the update
// checks stopped when the last processor goes.
#include "EditorHooks.h"

#include "PluginEditor.h"
#include "UpdateCheck.h"

namespace EditorHooks
{
    bool exists()
    {
        return true;
    }

    juce::AudioProcessorEditor* create (TavimoreAudioProcessor& processor)
    {
        return new TavimoreAudioProcessorEditor (processor);
    }

    void lastProcessorGone()
    {
        UpdateCheck::cancelAllAndWait();
    }
}
