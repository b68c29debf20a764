#pragma once

#include <juce_graphics/juce_graphics.h>

// A picture as the framework holds it once decoded (its format, size and pixels as they are in
// memory), packed losslessly. The build makes these from the PNGs with the framework's own
// decoder, so a packed picture is pixel for pixel the PNG it came from. Unpacking is faster
// than decoding the PNG: the artwork has few distinct colours (a few thousand), so each pixel
// is stored as its number in a table of those colours, and only these numbers, half the bytes
// of the pixels, are inflated; there is no filtering to undo and no conversion of the pixels.
// The rows can be packed in bands, unpacked at the same time by the calling thread and a helper
// thread for each further core, which take the bands in turn.
//
// Layout (integers little-endian, 32 bits): "TVPP", the framework's pixel format, width,
// height, number of colours, number of bands; the colours, each in the pixel's bytes, in order
// of brightness; the length of each band's streams; then the streams, band after band, each
// raw deflate (no zlib header or checksum). Band b holds rows height * b / bands up to
// height * (b + 1) / bands, in one stream a plane: the low bytes of its pixels' colour
// numbers, then, for more than 256 colours, their high bytes. A picture of more than 65536
// colours has no table (0 colours) and one plane, the pixels' bytes.
namespace PackedPicture
{
    // The packed form of an image, in this many bands (one for a small picture, where a thread
    // would cost more than it saves; at most one a row, and 64); empty for an invalid image or
    // one of an unknown format.
    juce::MemoryBlock pack (const juce::Image&, int bands = 1);

    // The image held in packed form, or an invalid image when the data is not one.
    juce::Image unpack (const void* data, size_t size);
}
