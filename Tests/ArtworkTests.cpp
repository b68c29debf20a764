// The embedded pictures line up with each other and with the window's geometry.
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

juce::Image decode (const void* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size).convertedToFormat (juce::Image::ARGB);
}

struct PngHeader { int width, height, bitDepth, colourType, interlace; };

PngHeader headerOf (const void* data)
{
    const auto* b = static_cast<const unsigned char*> (data);
    return { (int) juce::ByteOrder::bigEndianInt (b + 16), (int) juce::ByteOrder::bigEndianInt (b + 20), b[24], b[25], b[28] };
}

int nonOpaquePixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() != 255;
    return n;
}

} // namespace

TEST (Artwork, SizesAndFormat)
{
    struct Case { const char* name; const char* data; int size; int width; int height; };
    for (auto c : { Case { "background", BinaryData::background_png, BinaryData::background_pngSize, 620, 410 },
                    Case { "knob", BinaryData::knob_png, BinaryData::knob_pngSize, 238, 15232 },
                    Case { "lamp", BinaryData::lamp_png, BinaryData::lamp_pngSize, 50, 50 } })
    {
        const auto h = headerOf (c.data);
        EXPECT_EQ (h.width, c.width) << c.name;
        EXPECT_EQ (h.height, c.height) << c.name;
        EXPECT_EQ (h.bitDepth, 8) << c.name;
        EXPECT_EQ (h.colourType, 6) << c.name;  // RGBA
        EXPECT_EQ (h.interlace, 0) << c.name;
        EXPECT_EQ (nonOpaquePixels (decode (c.data, c.size)), 0) << c.name;
    }
}

TEST (Artwork, EveryKnobFrameJoinsTheBackgroundOutsideTheDial)
{
    const auto background = decode (BinaryData::background_png, BinaryData::background_pngSize);
    const auto strip = decode (BinaryData::knob_png, BinaryData::knob_pngSize);

    for (int frame = 0; frame < 64; ++frame)
    {
        int outside = 0, differing = 0, insideDiffersFromFrameZero = 0;
        for (int y = 0; y < 238; ++y)
            for (int x = 0; x < 238; ++x)
            {
                const auto pixel = strip.getPixelAt (x, 238 * frame + y);
                if (std::hypot (x + 0.5 - 119.0, y + 0.5 - 119.0) > 117.0)
                {
                    ++outside;
                    differing += pixel != background.getPixelAt (191 + x, 117 + y);
                }
                else
                {
                    insideDiffersFromFrameZero += pixel != strip.getPixelAt (x, y);
                }
            }
        ASSERT_GT (outside, 10000);
        EXPECT_EQ (differing, 0) << "frame " << frame;
        if (frame > 0)
            EXPECT_GT (insideDiffersFromFrameZero, 100) << "frame " << frame;
    }
}

TEST (Artwork, LitLampSitsInTheSocketOfTheBackground)
{
    const auto background = decode (BinaryData::background_png, BinaryData::background_pngSize);
    const auto lamp = decode (BinaryData::lamp_png, BinaryData::lamp_pngSize);
    int ringDiffers = 0, centreDiffers = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
        {
            const bool ring = x < 6 || y < 6 || x >= 44 || y >= 44;
            const bool same = lamp.getPixelAt (x, y) == background.getPixelAt (41 + x, 20 + y);
            (ring ? ringDiffers : centreDiffers) += ! same;
        }
    EXPECT_EQ (ringDiffers, 0);
    EXPECT_GT (centreDiffers, 1000);

    // Unlit a dim red, lit a bright red.
    const auto unlit = background.getPixelAt (66, 45), lit = lamp.getPixelAt (25, 25);
    EXPECT_NEAR (unlit.getRed(), 153, 25);
    EXPECT_NEAR (lit.getRed(), 232, 25);
    EXPECT_GT (lit.getPerceivedBrightness(), unlit.getPerceivedBrightness());
}
