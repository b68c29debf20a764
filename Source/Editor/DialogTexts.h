#pragma once

#include <juce_core/juce_core.h>

// The texts of the about box and the update dialog, in English or Japanese.
namespace DialogTexts
{
    juce::String aboutTitle (bool japanese);
    juce::String aboutMessage (bool japanese);
    inline const char* const aboutButton = "  OK  ";

    juce::String updateTitle (bool japanese);
    juce::String updateMessage (bool japanese);
    juce::String updateAcceptButton (bool japanese);
    juce::String updateDeclineButton (bool japanese);
}
