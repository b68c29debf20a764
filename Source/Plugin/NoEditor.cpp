// The editor hooks of a binary without a window (the LADSPA): there is no editor, and nothing
// runs in the background.
#include "EditorHooks.h"

namespace EditorHooks
{
    bool exists()                                                   { return false; }
    juce::AudioProcessorEditor* create (TavimoreAudioProcessor&)    { return nullptr; }
    void lastProcessorGone()                                        {}
}
