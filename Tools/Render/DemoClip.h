#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A few seconds of mostly centred material with some panned elements, so the widening is
// audible and visible: a centred bass and lead, a centred snare, a hi-hat to the left and a
// plucked arpeggio to the right.
juce::AudioBuffer<float> makeDemoClip (double sampleRate, double seconds = 6.0);
