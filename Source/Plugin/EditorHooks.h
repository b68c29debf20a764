#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TavimoreAudioProcessor;

// What the processor needs from the editor. The VST3 and the LV2 link the editor's code
// (tavimore_editor: Editor/EditorHooks.cpp, the window, its pictures and the update check); a
// binary without a window, the LADSPA, links Plugin/NoEditor.cpp (tavimore_no_editor) instead,
// so none of that code reaches it.
namespace EditorHooks
{
    // Whether this binary has an editor.
    bool exists();

    // A new editor for the processor, or nullptr where there is none.
    juce::AudioProcessorEditor* create (TavimoreAudioProcessor&);

    // The module's last processor is gone: the editors' background work (update checks) is
    // stopped and waited for, so no thread of the plug-in is left when the host unloads it.
    void lastProcessorGone();
}
