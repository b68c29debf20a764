/*
 * Captures the X root window by running xwd and decoding its dump into an image. The child's whole
 * output is read, the header is checked, and each pixel's bytes are combined into one value. Red,
 * green and blue are then pulled out through the header's channel masks, and any failure gives a
 * null image.
 */
#include "ScreenCapture.h"

#include <juce_core/juce_core.h>


namespace ScreenCapture
{
namespace
{
    // Header fields are 32-bit big-endian words, and index counts words, so field 4 starts at byte
    // 16.
    juce::uint32 field (const juce::MemoryBlock& b, int index)
    {
        return juce::ByteOrder::bigEndianInt (static_cast<const char*> (b.getData()) + index * 4);
    }

    // Counts the zero bits below the mask's lowest set bit: 0xff0000 gives 16, and an empty mask
    // gives 0.
    int shiftOf (juce::uint32 mask)
    {
        int s = 0;
        while (mask != 0 && (mask & 1u) == 0) { mask >>= 1; ++s; }
        return s;
    }
}

juce::Image captureScreen()
{
    juce::ChildProcess xwd;
    if (! xwd.start ("xwd -root -silent", juce::ChildProcess::wantStdOut))
        return {};

    juce::MemoryOutputStream out;
    char buffer[65536];
    for (;;)
    {
        const int n = xwd.readProcessOutput (buffer, (int) sizeof buffer);
        if (n <= 0)
            break;
        out.write (buffer, (size_t) n);
    }
    xwd.waitForProcessToFinish (5000);
    const auto data = out.getMemoryBlock();

    // Dumps under 100 bytes, or with other values in header words 1, 2 or 11, are refused before
    // any other field is read.
    const auto bitsPerPixel = data.getSize() >= 100 ? field (data, 11) : 0;
    if (data.getSize() < 100 || field (data, 1) != 7 || field (data, 2) != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return {};

    const auto headerSize = field (data, 0);
    const int width = (int) field (data, 4), height = (int) field (data, 5);
    const bool lsbFirst = field (data, 7) == 0;
    const auto bytesPerLine = field (data, 12);
    const juce::uint32 masks[3] = { field (data, 14), field (data, 15), field (data, 16) };
    const size_t pixelsStart = headerSize + field (data, 19) * 12u;

    if (data.getSize() < pixelsStart + (size_t) height * bytesPerLine)
        return {};

    juce::Image image (juce::Image::RGB, width, height, false);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData()) + pixelsStart;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto* p = bytes + (size_t) y * bytesPerLine + (size_t) x * (bitsPerPixel / 8);
            juce::uint32 v = 0;
            for (juce::uint32 i = 0; i < bitsPerPixel / 8; ++i)
                v |= (juce::uint32) p[i] << (lsbFirst ? 8 * i : bitsPerPixel - 8 * (i + 1));
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((v & masks[0]) >> shiftOf (masks[0])),
                                                  (juce::uint8) ((v & masks[1]) >> shiftOf (masks[1])),
                                                  (juce::uint8) ((v & masks[2]) >> shiftOf (masks[2]))));
        }
    return image;
}
}
