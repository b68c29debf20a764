/*
 * Converts a juce::Image to and from a flat byte form. The form is a 16-byte header holding a
 * four-byte tag and the format, width and height as little-endian 32-bit ints, followed by the
 * pixel rows packed with no padding. decode returns an invalid image unless the tag, format,
 * dimensions and exact total size all agree.
 */
#include "RawPicture.h"

#include <cstring>

namespace RawPicture
{
namespace
{
    constexpr char magic[4] = { 'T', 'V', 'R', 'P' };
    constexpr size_t headerSize = 16;

    // Returns 0 for an unknown format, which makes encode return an empty block.
    int bytesPerPixel (juce::Image::PixelFormat format)
    {
        switch (format)
        {
            case juce::Image::ARGB:          return 4;
            case juce::Image::RGB:           return 3;
            case juce::Image::SingleChannel: return 1;
            case juce::Image::UnknownFormat: break;
        }
        return 0;
    }

    // Bytes are stored lowest first on any host; for example, 620 (0x26C) is written as 6C 02 00
    // 00.
    void writeInt (char* p, int value)
    {
        const auto v = (juce::uint32) value;
        for (int i = 0; i < 4; ++i)
            p[i] = (char) ((v >> (8 * i)) & 0xff);
    }

    int readInt (const char* p)
    {
        juce::uint32 v = 0;
        // The cast through unsigned char stops bytes of 0x80 and above from sign-extending into
        // the higher bits.
        for (int i = 0; i < 4; ++i)
            v |= (juce::uint32) (unsigned char) p[i] << (8 * i);
        return (int) v;
    }
}

juce::MemoryBlock encode (const juce::Image& image)
{
    const int pixel = bytesPerPixel (image.getFormat());
    if (! image.isValid() || pixel == 0)
        return {};

    const int width = image.getWidth(), height = image.getHeight();
    // For example, a 620 by 410 ARGB image gives a row of 2480 bytes and a block of 16 + 2480 *
    // 410 = 1016816 bytes.
    const auto row = (size_t) width * (size_t) pixel;
    juce::MemoryBlock out (headerSize + row * (size_t) height);
    auto* p = static_cast<char*> (out.getData());
    std::memcpy (p, magic, 4);
    writeInt (p + 4, (int) image.getFormat());
    writeInt (p + 8, width);
    writeInt (p + 12, height);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    jassert (pixels.pixelStride == pixel);
    // Each line is copied at its packed length, so any line padding in the image's memory
    // (lineStride) is left out.
    for (int y = 0; y < height; ++y)
        std::memcpy (p + headerSize + row * (size_t) y, pixels.getLinePointer (y), row);

    return out;
}

juce::Image decode (const void* data, size_t size)
{
    const auto* p = static_cast<const char*> (data);
    if (data == nullptr || size < headerSize || std::memcmp (p, magic, 4) != 0)
        return {};

    // The stored format is checked as a number first: not every number is a PixelFormat.
    const int storedFormat = readInt (p + 4);
    if (storedFormat != juce::Image::ARGB && storedFormat != juce::Image::RGB && storedFormat != juce::Image::SingleChannel)
        return {};

    const auto format = (juce::Image::PixelFormat) storedFormat;
    const int width = readInt (p + 8), height = readInt (p + 12);
    const int pixel = bytesPerPixel (format);
    // The limits keep row * height within 16384 * 4 * 16384 bytes before the size check multiplies
    // them.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return {};

    const auto row = (size_t) width * (size_t) pixel;
    if (size != headerSize + row * (size_t) height)
        return {};

    // No clearing is needed because the loop below overwrites every byte.
    juce::Image image (format, width, height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // A pixel stride other than the stored one would misplace the rows, so decoding stops with an
    // invalid image.
    if (pixels.pixelStride != pixel)
        return {};

    for (int y = 0; y < height; ++y)
        std::memcpy (pixels.getLinePointer (y), p + headerSize + row * (size_t) y, row);

    return image;
}
}
