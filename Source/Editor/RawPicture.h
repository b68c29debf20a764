#pragma once

#include <juce_graphics/juce_graphics.h>

// A picture as the framework holds it once decoded: its format, size and pixel rows, stored
// as they are in memory. The build makes these from the PNGs with the framework's own decoder,
// so a raw picture is pixel for pixel the PNG it came from; loading one is a copy, where a PNG
// of the 2x background takes tens of milliseconds to inflate and unfilter.
namespace RawPicture
{
    // The raw form of an image: a 16-byte header (magic, format, width, height) and the rows.
    juce::MemoryBlock encode (const juce::Image&);

    // The image held in raw form, or an invalid image when the data is not one.
    juce::Image decode (const void* data, size_t size);
}
