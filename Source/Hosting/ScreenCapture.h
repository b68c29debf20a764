#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ScreenCapture
{
    // The whole X screen as an image, taken with xwd; a null image when that fails.
    juce::Image captureScreen();
}
