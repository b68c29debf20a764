// The committed pictures, at 1x and 2x, line up with each other and with the window's
// geometry, and what the plug-in embeds gives exactly those pictures.
#include "BinaryData.h"
#include "KnobFrames.h"
#include "PackedPicture.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{

juce::File resourceFile (const juce::String& name)
{
    // Files are read from the source tree when the test runs, not from the embedded data, so the
    // checks compare the committed files with what the binary holds.
    return juce::File (TAVIMORE_SOURCE_DIR).getChildFile ("Resources").getChildFile (name);
}

juce::MemoryBlock resourceBytes (const juce::String& name)
{
    juce::MemoryBlock bytes;
    // The load result is ignored: a missing file gives an empty block, which later checks then
    // fail on (headerOf returns all zeros).
    resourceFile (name).loadFileAsData (bytes);
    return bytes;
}

juce::Image decode (const void* data, size_t size)
{
    // Converting to ARGB lets pixels from PNGs of any stored format be compared with getPixelAt
    // alike.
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
    // Per the PNG layout, an 8-byte signature, the IHDR length and type (8), 13 data bytes and a
    // 4-byte CRC make 33 bytes. Width and height are big-endian at 16 and 20, bit depth at 24,
    // colour type at 25 and interlace at 28.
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
    // This multiplies every 1x coordinate and size used below.
    int scale;
    const char* suffix;
    const char* background; int backgroundSize;   // packed
    const char* lamp; int lampSize;
    const char* frames; int framesSize;

    // For example name ("background") at scale 2 gives "background_2x.png".
    juce::String name (const char* base) const { return juce::String (base) + suffix + ".png"; }
};

// A function rather than a table of globals: the embedded data's addresses are read when
// a test runs, not during static initialisation.
std::vector<Density> allDensities()
{
    return { { 1, "", BinaryData::background_packed, BinaryData::background_packedSize, BinaryData::lamp_png,
               BinaryData::lamp_pngSize, BinaryData::knob_frames_bin, BinaryData::knob_frames_binSize },
             { 2, "_2x", BinaryData::background_2x_packed, BinaryData::background_2x_packedSize, BinaryData::lamp_2x_png,
               BinaryData::lamp_2x_pngSize, BinaryData::knob_frames_2x_bin, BinaryData::knob_frames_2x_binSize } };
}

// Rows of two images of the same format and size that differ in their bytes.
int differingRows (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    int rows = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        rows += std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) != 0 ? 1 : 0;
    return rows;
}

// A picture of the format with this many colours (fewer for a single channel), each
// pixel's colour a step on from its left neighbour's, now and then two.
juce::Image testPicture (juce::Image::PixelFormat format, int width, int height, int colours)
{
    // The image starts cleared.
    juce::Image image (format, width, height, true);
    std::mt19937 random (7);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The step is the pixel's index plus 0 or 1 from a generator seeded with 7. For x = 2,
            // y = 1 at width 7 it is 9 or 10, the same on every run.
            const auto step = (juce::uint32) (y * width + x) + random() % 2;
            // Taking the step modulo colours caps the distinct values at colours.
            const auto colour = (step % (juce::uint32) colours) * 2654435761u;   // spread over the bytes
            juce::uint8* p = pixels.getPixelPointer (x, y);
            // Only pixelStride bytes are written: one for SingleChannel, which keeps only the low
            // byte and so fewer colours.
            for (int i = 0; i < pixels.pixelStride; ++i)
                p[i] = (juce::uint8) (colour >> (8 * i));
            if (format == juce::Image::ARGB)
                p[3] = 255;   // opaque, so that the bytes are a premultiplied pixel
        }
    return image;
}

} // namespace

// The editor draws the backgrounds from their packed form, made at build time; it must hold
// exactly what decoding the committed PNG gives, in less room than the PNG.
TEST (Artwork, PackedBackgroundsAreThePngsPixelForPixel)
{
    for (const auto& d : allDensities())
    {
        const auto png = resourceBytes (d.name ("background"));
        // This is not converted to ARGB, so the packed form must keep the loader's own format.
        const auto expected = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        const auto packed = PackedPicture::unpack (d.background, (size_t) d.backgroundSize);
        ASSERT_TRUE (expected.isValid());
        ASSERT_TRUE (packed.isValid());
        ASSERT_EQ (packed.getFormat(), expected.getFormat());
        ASSERT_EQ (packed.getWidth(), expected.getWidth());
        ASSERT_EQ (packed.getHeight(), expected.getHeight());
        EXPECT_EQ (differingRows (packed, expected), 0) << d.scale;
        // The packed form must also be smaller than the PNG file.
        EXPECT_LT ((size_t) d.backgroundSize, png.getSize()) << d.scale;
    }
}

TEST (Artwork, PackedPicturesRoundTripInEveryFormat)
{
    // Up to 256 colours (one byte a pixel), more (two), and more than a table holds (the
    // pixels' own bytes), in every pixel format, including sizes of one pixel, in one band,
    // two, three (rows not shared evenly) and more than there are rows (one a row, at most 64).
    struct Case { int width, height, colours; };
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
        for (auto c : { Case { 7, 5, 3 }, Case { 1, 1, 1 }, Case { 300, 200, 250 }, Case { 300, 200, 5000 }, Case { 400, 300, 100000 } })
            for (int bands : { 1, 2, 3, 100 })
            {
                const auto image = testPicture (format, c.width, c.height, c.colours);
                const auto packed = PackedPicture::pack (image, bands);
                ASSERT_FALSE (packed.isEmpty());
                // Bytes 20–23 hold the stored band count, which the packer clamps to min(bands,
                // height, 64). Height 5 with 100 bands stores 5, 300 × 200 with 100 stores 64, and
                // 1 × 1 stores 1.
                EXPECT_EQ ((int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (packed.getData()) + 20),
                           std::min ({ bands, c.height, 64 }));
                const auto back = PackedPicture::unpack (packed.getData(), packed.getSize());
                ASSERT_TRUE (back.isValid()) << c.colours << " " << bands;
                ASSERT_EQ (back.getFormat(), format);
                ASSERT_EQ (back.getBounds(), image.getBounds());
                EXPECT_EQ (differingRows (back, image), 0) << (int) format << " " << c.colours << " " << bands;
                // Packing is reproducible: the build's output depends on the picture alone.
                EXPECT_EQ (PackedPicture::pack (back, bands), packed);
            }

    // Packing a null image gives an empty block.
    EXPECT_TRUE (PackedPicture::pack ({}).isEmpty());
}

TEST (Artwork, PackedPicturesThatAreDamagedAreRefused)
{
    for (int colours : { 3, 5000, 100000 })
    {
        const auto good = PackedPicture::pack (testPicture (juce::Image::ARGB, 300, 200, colours), 2);
        ASSERT_TRUE (PackedPicture::unpack (good.getData(), good.getSize()).isValid());
        const auto* header = static_cast<const char*> (good.getData());
        // Header offsets as this test uses them: 0 magic, 4 format, 8 width, 12 height, 16 colour
        // count, 20 bands, 24 a 4-byte colour table, then a 4-byte length per stream, then the
        // streams.
        const auto numColours = (size_t) juce::ByteOrder::littleEndianInt (header + 16);
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (header + 20), 2u);   // bands
        // For example, 5000 colours over two bands give 4 streams, and 3 colours give 2.
        const auto numStreams = size_t (2) * (numColours > 256 ? 2 : 1);   // two bands, one stream a plane
        // With 3 colours the lengths start at 24 + 12 = 36, the last length sits at 40, and the
        // streams start at 44.
        const auto lengthsAt = 24 + 4 * numColours, lastAt = lengthsAt + 4 * (numStreams - 1), streamStart = lengthsAt + 4 * numStreams;
        const auto lastLength = juce::ByteOrder::littleEndianInt (header + lastAt);

        // This writes little-endian, matching how the header is read back.
        auto setInt = [] (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
        {
            for (size_t i = 0; i < 4; ++i)
                bytes[(int) (at + i)] = (char) ((value >> (8 * i)) & 0xff);
        };

        struct Case { const char* what; std::function<void (juce::MemoryBlock&)> damage; };
        // Each case breaks one rule: a byte moved from the first stream's length to the second
        // keeps the total but misplaces the boundary. Width 299 no longer fits what the streams
        // decode, and height 16385, 65537 colours, 0 or 1 band, or 201 bands over 200 rows must be
        // refused.
        for (const auto& c : { Case { "no header", [] (auto& b) { b.setSize (20); } },
                               Case { "wrong magic", [] (auto& b) { b[0] = 'X'; } },
                               Case { "unknown format", [&] (auto& b) { setInt (b, 4, 9); } },
                               Case { "no width", [&] (auto& b) { setInt (b, 8, 0); } },
                               Case { "too high", [&] (auto& b) { setInt (b, 12, 16385); } },
                               Case { "too many colours", [&] (auto& b) { setInt (b, 16, 65537); } },
                               Case { "no bands", [&] (auto& b) { setInt (b, 20, 0); } },
                               Case { "one band", [&] (auto& b) { setInt (b, 20, 1); } },
                               Case { "more bands than rows", [&] (auto& b) { setInt (b, 20, 201); } },
                               Case { "a stream ends early", [&] (auto& b) { setInt (b, lengthsAt, juce::ByteOrder::littleEndianInt (header + lengthsAt) - 1);
                                                                             setInt (b, lengthsAt + 4, juce::ByteOrder::littleEndianInt (header + lengthsAt + 4) + 1); } },
                               Case { "another width", [&] (auto& b) { setInt (b, 8, 299); } },
                               Case { "stream cut off", [&] (auto& b) { b.setSize (b.getSize() - 1); setInt (b, lastAt, lastLength - 1); } },
                               Case { "stream longer than the data", [&] (auto& b) { setInt (b, lastAt, lastLength + 1); } },
                               Case { "damaged first stream", [&] (auto& b) { b[(int) streamStart] ^= 0x55; } } })
        {
            auto bytes = good;
            c.damage (bytes);
            EXPECT_FALSE (PackedPicture::unpack (bytes.getData(), bytes.getSize()).isValid()) << colours << ": " << c.what;
        }

        juce::MemoryBlock longer (good);
        longer.append ("x", 1);
        // One trailing byte is refused too: the data must end exactly where the last stream does.
        EXPECT_FALSE (PackedPicture::unpack (longer.getData(), longer.getSize()).isValid()) << colours;

        // A table one colour short: the last colour's number points past it.
        if (numColours > 0)
        {
            // This drops the table's last 4-byte entry and lowers the count to match. With 3
            // colours, bytes 0–31 are followed by everything from 36 on.
            juce::MemoryBlock shorter (good.getData(), lengthsAt - 4);
            shorter.append (header + lengthsAt, good.getSize() - lengthsAt);
            setInt (shorter, 16, (juce::uint32) numColours - 1);
            EXPECT_FALSE (PackedPicture::unpack (shorter.getData(), shorter.getSize()).isValid()) << colours;
        }
    }
    EXPECT_FALSE (PackedPicture::unpack (nullptr, 0).isValid());
}

TEST (Artwork, PackedPicturesWithAnyByteDamagedUnpackSafely)
{
    // The streams carry no checksum (the data is the binary's own), so a damaged byte may
    // unpack into other pixels; but whatever a byte holds, unpacking stays inside the data, the
    // table and the image (the checked builds run this too), and gives either nothing or an
    // image of the stored size.
    for (int colours : { 40, 300 })
    {
        // Small and with default bands, because every byte is damaged three ways.
        const auto good = PackedPicture::pack (testPicture (juce::Image::ARGB, 23, 17, colours));
        ASSERT_FALSE (good.isEmpty());
        int refused = 0;

        for (size_t at = 0; at < good.getSize(); ++at)
            for (const juce::uint8 flip : { 0x01, 0x80, 0xff })
            {
                auto bytes = good;
                bytes[(int) at] = (char) (bytes[(int) at] ^ flip);
                const auto image = PackedPicture::unpack (bytes.getData(), bytes.getSize());
                if (! image.isValid())
                    ++refused;
                else
                    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (23, 17)) << at;
            }

        // At least one damaged byte must be refused, so the header checks are exercised.
        EXPECT_GT (refused, 0) << colours;
    }
}

TEST (Artwork, SizesAndFormat)
{
    for (const auto& d : allDensities())
    {
        struct Case { const char* name; int width; int height; };
        // The knob is a vertical strip of 64 frames, each 238 square: 15232 rows at 1x and 30464
        // at 2x.
        for (auto c : { Case { "background", 620, 410 }, Case { "knob", 238, 238 * 64 }, Case { "lamp", 50, 50 } })
        {
            const auto file = d.name (c.name);
            const auto h = headerOf (resourceBytes (file));
            EXPECT_EQ (h.width, c.width * d.scale) << file;
            EXPECT_EQ (h.height, c.height * d.scale) << file;
            EXPECT_EQ (h.bitDepth, 8) << file;
            EXPECT_EQ (h.colourType, 6) << file;  // RGBA
            EXPECT_EQ (h.interlace, 0) << file;
            // Every pixel is fully opaque even though the files carry alpha.
            EXPECT_EQ (nonOpaquePixels (resource (file)), 0) << file;
        }
    }
}

TEST (Artwork, TheEmbeddedLampsAreTheCommittedFiles)
{
    for (const auto& d : allDensities())
        EXPECT_EQ (resourceBytes (d.name ("lamp")), juce::MemoryBlock (d.lamp, (size_t) d.lampSize)) << d.scale;
}

TEST (Artwork, EveryKnobFrameJoinsTheBackgroundOutsideTheDial)
{
    for (const auto& d : allDensities())
    {
        const auto background = resource (d.name ("background"));
        const auto strip = resource (d.name ("knob"));
        const int size = 238 * d.scale;
        // The frame's centre is at 119, and the dial radius is 117, scaled.
        const auto half = size * 0.5, radius = 117.0 * d.scale;
        const juce::Point<int> square (191 * d.scale, 117 * d.scale);

        for (int frame = 0; frame < 64; ++frame)
        {
            int outside = 0, differing = 0, insideDiffersFromFrameZero = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const auto pixel = strip.getPixelAt (x, size * frame + y);
                    // Pixel centres beyond the radius must match the background under the knob's
                    // square at (191, 117), scaled.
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
            // At 1x the outside is about 56644 − π·117² ≈ 13639 pixels, so more than 10000 shows
            // the region is not empty. The bound scales by the area at 2x.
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
        const auto background = resource (d.name ("background"));
        const auto strip = resource (d.name ("knob"));
        const int size = 238 * d.scale;
        const KnobFrames::Reader frames (d.frames, (size_t) d.framesSize);
        ASSERT_TRUE (frames.isValid());
        ASSERT_EQ (frames.getNumFrames(), 64);
        ASSERT_EQ (frames.getFrameSize(), size);

        for (int frame = 0; frame < 64; ++frame)
        {
            // createCopy detaches the crop from the background image, so drawing a frame cannot
            // alter the background that later frames are composed over.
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
            // The reduction is 119 − 117 = 2 pixels at 1x (4 at 2x). Each patch, placed at its
            // position, must lie in the square bounding the dial.
            EXPECT_TRUE (juce::Rectangle<int> (size, size).reduced (size / 2 - 117 * d.scale)
                             .contains (patch.image.getBounds() + patch.position)) << "scale " << d.scale << " patch " << i;
        }
    }
}

TEST (Artwork, PackedFramesThatAreDamagedAreRefused)
{
    // The committed frames (PNG patches) and the embedded ones (packed patches).
    for (const auto& good : { resourceBytes ("knob_frames.bin"),
                              juce::MemoryBlock (BinaryData::knob_frames_bin, (size_t) BinaryData::knob_frames_binSize) })
    {
        ASSERT_TRUE (KnobFrames::Reader (good.getData(), good.getSize()).isValid());

        struct Case { const char* what; size_t truncateTo; size_t byte; juce::uint8 value; };
        // The offsets assume a 20-byte header followed by 16 bytes per patch entry. The last case
        // damages a byte in the data after those entries.
        for (auto c : { Case { "no header", 8, 0, 0 }, Case { "entries cut off", 40, 0, 0 },
                        Case { "last patch cut off", good.getSize() - 1, 0, 0 }, Case { "wrong magic", good.getSize(), 0, 'X' },
                        Case { "unknown version", good.getSize(), 4, 9 }, Case { "offset past the end", good.getSize(), 20 + 11, 0x7f },
                        Case { "a frame names a missing patch", good.getSize(), 20 + 16 * (size_t) KnobFrames::Reader (good.getData(), good.getSize()).getNumPatches() + 1, 0x7f } })
        {
            auto bytes = good;
            // Cases that only change a byte keep the full size here.
            bytes.setSize (c.truncateTo);
            // A zero value means truncation only, so no case writes a zero byte.
            if (c.value != 0)
                bytes[c.byte] = (char) c.value;
            EXPECT_FALSE (KnobFrames::Reader (bytes.getData(), bytes.getSize()).isValid()) << c.what;
        }
    }
}

// The plug-in embeds the committed knob frames with each patch packed instead of a PNG: the
// same frames, the same patches in the same places, pixel for pixel, in less room.
TEST (Artwork, TheEmbeddedKnobFramesAreTheCommittedOnesPacked)
{
    for (const auto& d : allDensities())
    {
        const auto committedBytes = resourceBytes (juce::String ("knob_frames") + d.suffix + ".bin");
        const KnobFrames::Reader committed (committedBytes.getData(), committedBytes.getSize());
        const KnobFrames::Reader embedded (d.frames, (size_t) d.framesSize);
        ASSERT_TRUE (committed.isValid());
        ASSERT_TRUE (embedded.isValid());
        // The committed file stores its patches as PNGs and the embedded one stores them packed.
        EXPECT_EQ (committed.getStorage(), KnobFrames::Storage::png);
        EXPECT_EQ (embedded.getStorage(), KnobFrames::Storage::packed);
        EXPECT_LT ((size_t) d.framesSize, committedBytes.getSize()) << d.scale;
        ASSERT_EQ (embedded.getNumFrames(), committed.getNumFrames());
        ASSERT_EQ (embedded.getFrameSize(), committed.getFrameSize());
        ASSERT_EQ (embedded.getNumPatches(), committed.getNumPatches());

        for (int frame = 0; frame < committed.getNumFrames(); ++frame)
            EXPECT_EQ (embedded.getLayers (frame), committed.getLayers (frame)) << frame;

        for (int i = 0; i < committed.getNumPatches(); ++i)
        {
            const auto a = embedded.decodePatch (i), b = committed.decodePatch (i);
            ASSERT_TRUE (a.image.isValid() && b.image.isValid()) << i;
            EXPECT_EQ (a.position, b.position) << i;
            ASSERT_EQ (a.image.getFormat(), b.image.getFormat()) << i;
            ASSERT_EQ (a.image.getBounds(), b.image.getBounds()) << i;
            EXPECT_EQ (differingRows (a.image, b.image), 0) << "scale " << d.scale << " patch " << i;
        }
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
                // The outer ring, 6 pixels scaled, must match the background around the socket at
                // (41, 20), scaled. The centre must differ in more than 1000 pixels, scaled by
                // area.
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
        // Perceived brightness runs from 0 to 1, so the average error per 1x pixel must stay under
        // 0.03.
        EXPECT_LT (totalError / pixels, 0.03) << name;
        // If 2x were 1x blown up, every block would be uniform, so fewer than half may be.
        EXPECT_LT (uniformBlocks, pixels / 2) << name;
    }
}
