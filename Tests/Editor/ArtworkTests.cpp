// The committed pictures, at 1x and 2x, line up with each other and with the window's
// geometry, and what the plug-in embeds gives exactly those pictures.
#include "BinaryData.h"
#include "KnobFrames.h"
#include "RawPicture.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

juce::File resourceFile (const juce::String& name)
{
    return juce::File (TAVIMORE_SOURCE_DIR).getChildFile ("Resources").getChildFile (name);
}

juce::MemoryBlock resourceBytes (const juce::String& name)
{
    juce::MemoryBlock bytes;
    resourceFile (name).loadFileAsData (bytes);
    return bytes;
}

juce::Image decode (const void* data, size_t size)
{
    return juce::ImageFileFormat::loadFrom (data, size).convertedToFormat (juce::Image::ARGB);
}

juce::Image resource (const juce::String& name)
{
    const auto bytes = resourceBytes (name);
    return decode (bytes.getData(), bytes.getSize());
}

struct PngHeader { int width, height, bitDepth, colourType, interlace; };

PngHeader headerOf (const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() < 33)
        return {};
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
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

// One set of pictures: its file names' suffix, its scale, and what the plug-in embeds of it.
struct Density
{
    int scale;
    const char* suffix;
    const char* background; int backgroundSize;
    const char* lamp; int lampSize;
    const char* frames; int framesSize;

    juce::String name (const char* base) const { return juce::String (base) + suffix + ".png"; }
};

// A function rather than a table of globals: the embedded data's addresses are read when
// a test runs, not during static initialisation.
std::vector<Density> allDensities()
{
    return { { 1, "", BinaryData::background_png, BinaryData::background_pngSize, BinaryData::lamp_png, BinaryData::lamp_pngSize,
               BinaryData::knob_frames_bin, BinaryData::knob_frames_binSize },
             { 2, "_2x", BinaryData::background_2x_png, BinaryData::background_2x_pngSize, BinaryData::lamp_2x_png,
               BinaryData::lamp_2x_pngSize, BinaryData::knob_frames_2x_bin, BinaryData::knob_frames_2x_binSize } };
}

} // namespace

// The editor draws the backgrounds from their raw form, made at build time; it must hold
// exactly what decoding the PNG gives.
TEST (Artwork, RawBackgroundsAreThePngsPixelForPixel)
{
    struct Case { const char* png; int pngSize; const char* raw; int rawSize; };
    for (auto c : { Case { BinaryData::background_png, BinaryData::background_pngSize, BinaryData::background_raw, BinaryData::background_rawSize },
                    Case { BinaryData::background_2x_png, BinaryData::background_2x_pngSize, BinaryData::background_2x_raw, BinaryData::background_2x_rawSize } })
    {
        const auto expected = juce::ImageFileFormat::loadFrom (c.png, (size_t) c.pngSize);
        const auto raw = RawPicture::decode (c.raw, (size_t) c.rawSize);
        ASSERT_TRUE (expected.isValid());
        ASSERT_TRUE (raw.isValid());
        ASSERT_EQ (raw.getFormat(), expected.getFormat());
        ASSERT_EQ (raw.getWidth(), expected.getWidth());
        ASSERT_EQ (raw.getHeight(), expected.getHeight());

        const juce::Image::BitmapData a (raw, juce::Image::BitmapData::readOnly), b (expected, juce::Image::BitmapData::readOnly);
        int differingRows = 0;
        for (int y = 0; y < raw.getHeight(); ++y)
            differingRows += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (raw.getWidth() * a.pixelStride)) != 0 ? 1 : 0;
        EXPECT_EQ (differingRows, 0);
    }
}

TEST (Artwork, RawPicturesRoundTripAndRejectMalformedData)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        juce::Image image (format, 7, 5, true);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 30), (juce::uint8) (y * 50), (juce::uint8) (x + y), (juce::uint8) 255));
        const auto raw = RawPicture::encode (image);
        const auto pixelBytes = (size_t) juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).pixelStride;
        ASSERT_EQ (raw.getSize(), 16u + 7u * 5u * pixelBytes);
        const auto back = RawPicture::decode (raw.getData(), raw.getSize());
        ASSERT_EQ (back.getFormat(), format);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ (back.getPixelAt (x, y), image.getPixelAt (x, y)) << x << ", " << y;

        // Truncated, lengthened, with a wrong magic, format or size: refused.
        const auto* bytes = static_cast<const char*> (raw.getData());
        EXPECT_FALSE (RawPicture::decode (bytes, raw.getSize() - 1).isValid());
        juce::MemoryBlock longer (raw);
        longer.append ("x", 1);
        EXPECT_FALSE (RawPicture::decode (longer.getData(), longer.getSize()).isValid());
        for (auto [offset, value] : { std::pair { 0, 'X' }, std::pair { 4, '\x09' }, std::pair { 8, '\x00' }, std::pair { 15, '\x7f' } })
        {
            juce::MemoryBlock bad (raw);
            static_cast<char*> (bad.getData())[offset] = value;
            EXPECT_FALSE (RawPicture::decode (bad.getData(), bad.getSize()).isValid()) << offset;
        }
    }
    EXPECT_FALSE (RawPicture::decode (nullptr, 0).isValid());
    EXPECT_TRUE (RawPicture::encode ({}).isEmpty());
}

TEST (Artwork, SizesAndFormat)
{
    for (const auto& d : allDensities())
    {
        struct Case { const char* name; int width; int height; };
        for (auto c : { Case { "background", 620, 410 }, Case { "knob", 238, 238 * 64 }, Case { "lamp", 50, 50 } })
        {
            const auto file = d.name (c.name);
            const auto h = headerOf (resourceBytes (file));
            EXPECT_EQ (h.width, c.width * d.scale) << file;
            EXPECT_EQ (h.height, c.height * d.scale) << file;
            EXPECT_EQ (h.bitDepth, 8) << file;
            EXPECT_EQ (h.colourType, 6) << file;  // RGBA
            EXPECT_EQ (h.interlace, 0) << file;
            EXPECT_EQ (nonOpaquePixels (resource (file)), 0) << file;
        }
    }
}

TEST (Artwork, TheEmbeddedBackgroundAndLampAreTheCommittedFiles)
{
    for (const auto& d : allDensities())
    {
        EXPECT_EQ (resourceBytes (d.name ("background")), juce::MemoryBlock (d.background, (size_t) d.backgroundSize)) << d.scale;
        EXPECT_EQ (resourceBytes (d.name ("lamp")), juce::MemoryBlock (d.lamp, (size_t) d.lampSize)) << d.scale;
    }
}

TEST (Artwork, EveryKnobFrameJoinsTheBackgroundOutsideTheDial)
{
    for (const auto& d : allDensities())
    {
        const auto background = resource (d.name ("background"));
        const auto strip = resource (d.name ("knob"));
        const int size = 238 * d.scale;
        const auto half = size * 0.5, radius = 117.0 * d.scale;
        const juce::Point<int> square (191 * d.scale, 117 * d.scale);

        for (int frame = 0; frame < 64; ++frame)
        {
            int outside = 0, differing = 0, insideDiffersFromFrameZero = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const auto pixel = strip.getPixelAt (x, size * frame + y);
                    if (std::hypot (x + 0.5 - half, y + 0.5 - half) > radius)
                    {
                        ++outside;
                        differing += pixel != background.getPixelAt (square.x + x, square.y + y);
                    }
                    else
                    {
                        insideDiffersFromFrameZero += pixel != strip.getPixelAt (x, y);
                    }
                }
            ASSERT_GT (outside, 10000 * d.scale * d.scale);
            EXPECT_EQ (differing, 0) << "scale " << d.scale << " frame " << frame;
            if (frame > 0)
                EXPECT_GT (insideDiffersFromFrameZero, 100 * d.scale * d.scale) << "scale " << d.scale << " frame " << frame;
        }
    }
}

TEST (Artwork, EmbeddedKnobFramesOverTheBackgroundAreTheStrip)
{
    for (const auto& d : allDensities())
    {
        const auto background = decode (d.background, (size_t) d.backgroundSize);
        const auto strip = resource (d.name ("knob"));
        const int size = 238 * d.scale;
        const KnobFrames::Reader frames (d.frames, (size_t) d.framesSize);
        ASSERT_TRUE (frames.isValid());
        ASSERT_EQ (frames.getNumFrames(), 64);
        ASSERT_EQ (frames.getFrameSize(), size);

        for (int frame = 0; frame < 64; ++frame)
        {
            auto composed = background.getClippedImage ({ 191 * d.scale, 117 * d.scale, size, size }).createCopy();
            frames.drawFrame (frame, composed);
            int differing = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    differing += composed.getPixelAt (x, y) != strip.getPixelAt (x, size * frame + y);
            EXPECT_EQ (differing, 0) << "scale " << d.scale << " frame " << frame;
        }

        // Only what differs is stored: every patch stays inside the dial's radius.
        for (int i = 0; i < frames.getNumPatches(); ++i)
        {
            const auto patch = frames.decodePatch (i);
            ASSERT_TRUE (patch.image.isValid()) << i;
            EXPECT_TRUE (juce::Rectangle<int> (size, size).reduced (size / 2 - 117 * d.scale)
                             .contains (patch.image.getBounds() + patch.position)) << "scale " << d.scale << " patch " << i;
        }
    }
}

TEST (Artwork, PackedFramesThatAreDamagedAreRefused)
{
    const juce::MemoryBlock good (BinaryData::knob_frames_bin, (size_t) BinaryData::knob_frames_binSize);
    ASSERT_TRUE (KnobFrames::Reader (good.getData(), good.getSize()).isValid());

    struct Case { const char* what; size_t truncateTo; size_t byte; juce::uint8 value; };
    for (auto c : { Case { "no header", 8, 0, 0 }, Case { "entries cut off", 40, 0, 0 },
                    Case { "last PNG cut off", good.getSize() - 1, 0, 0 }, Case { "wrong magic", good.getSize(), 0, 'X' },
                    Case { "unknown version", good.getSize(), 4, 9 }, Case { "offset past the end", good.getSize(), 20 + 11, 0x7f },
                    Case { "a frame names a missing patch", good.getSize(), 20 + 16 * (size_t) KnobFrames::Reader (good.getData(), good.getSize()).getNumPatches() + 1, 0x7f } })
    {
        auto bytes = good;
        bytes.setSize (c.truncateTo);
        if (c.value != 0)
            bytes[c.byte] = (char) c.value;
        EXPECT_FALSE (KnobFrames::Reader (bytes.getData(), bytes.getSize()).isValid()) << c.what;
    }
}

TEST (Artwork, LitLampSitsInTheSocketOfTheBackground)
{
    for (const auto& d : allDensities())
    {
        const auto background = resource (d.name ("background"));
        const auto lamp = resource (d.name ("lamp"));
        const int size = 50 * d.scale, ring = 6 * d.scale;
        int ringDiffers = 0, centreDiffers = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const bool inRing = x < ring || y < ring || x >= size - ring || y >= size - ring;
                const bool same = lamp.getPixelAt (x, y) == background.getPixelAt (41 * d.scale + x, 20 * d.scale + y);
                (inRing ? ringDiffers : centreDiffers) += ! same;
            }
        EXPECT_EQ (ringDiffers, 0) << d.scale;
        EXPECT_GT (centreDiffers, 1000 * d.scale * d.scale) << d.scale;

        // Unlit a dim red, lit a bright red.
        const auto unlit = background.getPixelAt (66 * d.scale, 45 * d.scale), lit = lamp.getPixelAt (25 * d.scale, 25 * d.scale);
        EXPECT_NEAR (unlit.getRed(), 153, 25) << d.scale;
        EXPECT_NEAR (lit.getRed(), 232, 25) << d.scale;
        EXPECT_GT (lit.getPerceivedBrightness(), unlit.getPerceivedBrightness()) << d.scale;
    }
}

TEST (Artwork, TwoXIsTheSamePictureWithMoreDetail)
{
    // Each 2x picture shrunk by averaging 2 x 2 blocks stays close to the 1x one, and is not
    // the 1x one blown up: most 2 x 2 blocks hold more than one colour.
    for (const char* name : { "background", "lamp" })
    {
        const auto one = resource (juce::String (name) + ".png"), two = resource (juce::String (name) + "_2x.png");
        double totalError = 0.0;
        int uniformBlocks = 0;
        for (int y = 0; y < one.getHeight(); ++y)
            for (int x = 0; x < one.getWidth(); ++x)
            {
                const juce::Colour block[] = { two.getPixelAt (2 * x, 2 * y), two.getPixelAt (2 * x + 1, 2 * y),
                                               two.getPixelAt (2 * x, 2 * y + 1), two.getPixelAt (2 * x + 1, 2 * y + 1) };
                double mean = 0.0;
                for (auto c : block)
                    mean += c.getPerceivedBrightness() / 4.0;
                totalError += std::abs (mean - one.getPixelAt (x, y).getPerceivedBrightness());
                uniformBlocks += block[0] == block[1] && block[0] == block[2] && block[0] == block[3];
            }
        const auto pixels = one.getWidth() * one.getHeight();
        EXPECT_LT (totalError / pixels, 0.03) << name;
        EXPECT_LT (uniformBlocks, pixels / 2) << name;
    }
}
